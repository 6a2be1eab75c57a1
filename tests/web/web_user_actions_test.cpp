/*
 * Drives user::tapLink and user::submitForm against live web views and judges them by the page
 * that loads, the body that is posted or the exception that is raised. The fixture serves small
 * pages from a PageServer, loads one into each of three stacked views, and only then lets a test
 * act. settle() pumps the main loop until a view has arrived at a path, so it must follow an
 * action before its effect is checked.
 */
#include "platform/web/WebUserActions.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIWindow.h"
#include "platform/web/UIWebView.h"
#include "support/PageServer.h"
#include "ui/RaisedName.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

// Three web views in a key window: the back one, the front one, and a hidden
// one in front of both; each shows a page of its own.
class WebUserActions : public ::testing::Test {
protected:
    // The third view is hidden only after its page has loaded. Its link therefore exists in front
    // of the others, and a miss in a test comes from visibility alone.
    WebUserActions() {
        server = std::make_unique<PageServer>([this](httplib::Server& s) {
            page(s, "/back", "<a href='/next'>Shared</a><a href='/back-only'>Back only</a>"
                             "<form method='post' action='/post'><input name='who'>"
                             "<input type='submit' name='btnTest' value='Test'></form>");
            page(s, "/front", "<a href='/front-next'>Shared</a>");
            page(s, "/hidden", "<a href='/secret'>Hidden only</a>");
            for (const char* p : {"/next", "/back-only", "/front-next", "/secret"}) page(s, p, "<p>there</p>");
            s.Post("/post", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mu);
                posted = req.body;
                res.set_content("<p>posted</p>", "text/html");
            });
        });
        send<void>(window, "makeKeyAndVisible");
        for (const auto& [view, path] : {std::pair{back, "/back"}, {front, "/front"}, {hidden, "/hidden"}}) {
            send<void>(window, "addSubview:", view);
            open(view, path);
        }
        send<void>(hidden, "setHidden:", true);
    }
    // Takes the window off screen, where its pages no longer answer user actions, before the next
    // test builds its own.
    ~WebUserActions() override { send<void>(window, "setHidden:", true); }

    static void page(httplib::Server& s, const std::string& path, std::string html) {
        s.Get(path, [html = std::move(html)](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html");
        });
    }
    void open(const Ref<UIWebView>& view, const std::string& path) {
        send<void>(view, "loadRequest:", makeObject<NSURLRequest>(server->url(path)));
        settle(view, path);
    }
    // Pumps until the view shows the page at `path`.
    bool settle(const Ref<UIWebView>& view, const std::string& path) {
        return runMainLoopUntil(
            [&] {
                // The URL is compared as well as isLoading: just after a tap the old page may
                // still be shown and not loading.
                auto docs = view->documents();
                return !send<bool>(view, "isLoading") && !docs.empty() && docs[0].url == server->url(path);
            },
            10);
    }

    std::unique_ptr<PageServer> server;
    std::mutex mu;
    std::string posted;
    Ref<UIWindow> window = makeObject<UIWindow>();
    Ref<UIWebView> back = makeObject<UIWebView>(CGRectMake(0, 0, 320, 408));
    Ref<UIWebView> front = makeObject<UIWebView>(CGRectMake(0, 360, 320, 48));
    Ref<UIWebView> hidden = makeObject<UIWebView>(CGRectMake(0, 0, 320, 408));
};

TEST_F(WebUserActions, TheFrontmostPageThatHasTheLinkTakesTheTap) {
    // Both visible pages have this link, with different targets, so the path reached tells which
    // view took the tap.
    user::tapLink(Text("Shared"));
    EXPECT_TRUE(settle(front, "/front-next"));
    user::tapLink(Text("Back only"));
    EXPECT_TRUE(settle(back, "/back-only"));
}

TEST_F(WebUserActions, FormsAreFilledAndPostedWithTheButtonPressed) {
    // The space and the ampersand check the encoding: they arrive as "+" and "%26". The pressed
    // button's own name and value follow the field.
    user::submitForm({{Text("who"), Text("Ann & Lee")}}, Text("btnTest"));
    EXPECT_TRUE(settle(back, "/post"));
    std::lock_guard lock(mu);
    EXPECT_EQ(posted, "who=Ann+%26+Lee&btnTest=Test");
}

TEST_F(WebUserActions, WhatNoVisiblePageOffersIsMissing) {
    EXPECT_EQ(raisedName([] { user::tapLink(Text("Hidden only")); }), "NSInternalInconsistencyException");
    // Here the field exists but the button does not; the next check turns that round.
    EXPECT_EQ(raisedName([] { user::submitForm({{Text("who"), Text("x")}}, Text("btnShow")); }),
              "NSInternalInconsistencyException");
    EXPECT_EQ(raisedName([] { user::submitForm({{Text("nobody"), Text("x")}}, Text("btnTest")); }),
              "NSInternalInconsistencyException");
    send<void>(window, "setHidden:", true);
    EXPECT_EQ(raisedName([] { user::tapLink(Text("Shared")); }), "NSInternalInconsistencyException");
    EXPECT_EQ(server->requests().size(), 3u);   // only the three pages opened
}

}  // namespace
