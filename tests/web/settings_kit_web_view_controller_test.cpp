/*
 * Swaps the request handler of SettingsKitWebViewController at run time and checks that the
 * swapped-in function takes part in real page loads. The handler is hooked first, then a kit
 * controller loads a page from a local server, and two links on it are tapped. Requests pass
 * through the replacement, which notes their addresses, refuses one itself and hands the others to
 * the handler it displaced.
 */
#include "platform/web/SettingsKitWebViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "support/PageServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// Global because the replacement is a plain function pointer and cannot capture anything.
std::vector<Text> asked;
// Filled in by MSHookMessageEx, so the hook has to be in place before the first load.
bool (*kitHandler)(id, SEL, id, id, long) = nullptr;

// The app's kind of replacement: it sees every request, lets the kit's
// handler decide the rest.
bool replacement(id self, SEL sel, id webView, id request, long type) {
    auto* r = static_cast<NSURLRequest*>(request);
    asked.push_back(r->url());
    if (r->url().contains(Text("blocked"))) return false;
    return kitHandler(self, sel, webView, request, type);
}

TEST(SettingsKitWebViewController, ItsRequestHandlerIsReplaceable) {
    std::atomic<int> served{0};
    PageServer server([&](httplib::Server& s) {
        s.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
            ++served;
            res.set_content("<a href='/blocked'>Blocked</a><a href='mailto:a@b.se'>Mail</a>", "text/html");
        });
    });
    const std::string origin = server.base();

    MSHookMessageEx(SettingsKitWebViewController::cls(), "webView:shouldStartLoadWithRequest:navigationType:",
                    &replacement, &kitHandler);
    auto kit = makeObject<SettingsKitWebViewController>();
    send<Ref<Object>>(kit, "initWithFile:key:", Text(origin + "/page"), Text("Help"));
    auto web = send<Ref<Object>>(kit, "webView");   // loads the view, which loads the page
    auto* view = dynamic_cast<UIWebView*>(web.get());
    ASSERT_TRUE(view);
    EXPECT_EQ(send<Ref<Object>>(kit, "view"), web);
    runMainLoopUntil([&] { return !view->documents().empty(); }, 30);
    EXPECT_EQ(served.load(), 1);

    UIApplication::clearOpenedURLs();
    view->tapLink(Text("Blocked"));
    view->tapLink(Text("Mail"));
    runMainLoopUntil([&] { return asked.size() >= 3; }, 30);
    EXPECT_EQ(asked, (std::vector<Text>{Text(origin + "/page"), Text(origin + "/blocked"), Text("mailto:a@b.se")}));
    // Refusing /blocked never reaches the kit's handler, so only the mailto address is handed to
    // the application.
    EXPECT_EQ(UIApplication::openedURLs(), (std::vector<Text>{Text("mailto:a@b.se")}));
    EXPECT_EQ(view->documents().at(0).url, Text(origin + "/page"));
}

}  // namespace
