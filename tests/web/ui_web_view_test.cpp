/*
 * Drives a UIWebView against a local HTTP server and compares what its delegate hears, as short
 * strings in order, with the expected sequence. The fixture ties the parts together: serve starts
 * the routes, load sends a request, and settle pumps the main loop until enough events have come
 * in. Server handlers run off the main thread, so a test that must hold a response back uses Gate,
 * and shared results sit behind a mutex. Event counts run on from the last clear of the delegate,
 * so a test that does not clear must count the earlier loads too.
 */
#include "platform/web/UIWebView.h"

#include "platform/web/WebFetch.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIScreen.h"
#include "support/PageServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Lets a handler hang until the test ends.
class Gate {
public:
    // True when the time ran out with the gate still shut.
    bool wait(std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock lock(mu_);
        // wait_for returns the predicate's value, true once the gate is open. The negation
        // therefore gives true for a timeout and false for an opened gate.
        return !cv_.wait_for(lock, limit, [this] { return open_; });
    }
    void open() {
        {
            // The flag changes under the lock so that a waiter cannot check it, find it shut and
            // then miss the notification before it sleeps.
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    // Nothing shuts the gate again, so once it is open later waits return false at once.
    bool open_ = false;
};

// The HTML is moved into the handler because the handler outlives this call. The content type is
// kept as a bare pointer, so pass a string literal or something else that lives as long as the
// server.
void page(httplib::Server& s, const std::string& path, std::string html, const char* type = "text/html") {
    s.Get(path, [html = std::move(html), type](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, type);
    });
}

// Writes down what the web view tells it, with addresses relative to the
// server: "ask main /a other", "start", "finish", "fail 102".
class RecordingDelegate : public Object {
public:
    OBJC_CLASS(RecordingDelegate, Object)
    std::string origin;
    std::function<bool(NSURLRequest*)> decide;   // YES when unset
    std::vector<std::string> events;
    // Holding references lets a test inspect the requests after the callbacks have returned.
    std::vector<Ref<NSURLRequest>> asked;
    std::vector<NSError> errors;
    // Forgets what was heard but keeps origin and decide, so a refusal rule set earlier still
    // applies to the next load.
    void clear() {
        events.clear();
        asked.clear();
        errors.clear();
    }

private:
    std::string path(const Text& url) const {
        std::string u = url.utf8();
        // rfind with position 0 can match only at the start, which makes it a prefix test. An
        // address outside the server, such as a mailto one, is written in full.
        return u.rfind(origin, 0) == 0 ? u.substr(origin.size()) : u;
    }
    static bool shouldStart(id self, SEL, id, id request, long type) {
        auto* d = static_cast<RecordingDelegate*>(self);
        auto* r = static_cast<NSURLRequest*>(request);
        // Indexed directly by the navigation type, so the order matters and the type must lie
        // between 0 and 5: 0 gives "link", 5 gives "other".
        static const char* const types[] = {"link", "form", "back", "reload", "resubmit", "other"};
        // A request for the top page is its own main document. One for a frame carries the address
        // of the page around it, so the two differ.
        const bool main = r->url() == r->mainDocumentURL();
        d->events.push_back(std::string("ask ") + (main ? "main " : "frame ") + d->path(r->url()) + " " +
                            types[type]);
        // Both lists are filled before decide runs, so a refused request is recorded as well.
        d->asked.emplace_back(r);
        return d->decide ? d->decide(r) : true;
    }
    static void didStart(id self, SEL, id) { static_cast<RecordingDelegate*>(self)->events.push_back("start"); }
    static void didFinish(id self, SEL, id) { static_cast<RecordingDelegate*>(self)->events.push_back("finish"); }
    static void didFail(id self, SEL, id, NSError error) {
        auto* d = static_cast<RecordingDelegate*>(self);
        d->events.push_back("fail " + std::to_string(error.code));
        d->errors.push_back(error);
    }
};

// The selector strings must match what the web view sends, since the static functions above are
// reached only through them.
void RecordingDelegate::setUpClass(Class* c) {
    c->addMethod("webView:shouldStartLoadWithRequest:navigationType:", &RecordingDelegate::shouldStart);
    c->addMethod("webViewDidStartLoad:", &RecordingDelegate::didStart);
    c->addMethod("webViewDidFinishLoad:", &RecordingDelegate::didFinish);
    c->addMethod("webView:didFailLoadWithError:", &RecordingDelegate::didFail);
}

using Events = std::vector<std::string>;

class WebView : public ::testing::Test {
protected:
    // The members below are already constructed when this body runs, so web and delegate can be
    // used here.
    WebView() { send<void>(web, "setDelegate:", delegate); }
    ~WebView() override {
        // Opening the gate first lets a handler that still waits return, instead of sitting out
        // its five-second limit while the server is taken down.
        gate.open();
        server.reset();
    }

    // Call this before url or loadPath, which read the server's address. It also gives the
    // delegate the prefix to strip from addresses.
    void serve(const std::function<void(httplib::Server&)>& routes) {
        server = std::make_unique<PageServer>(routes);
        delegate->origin = server->base();
    }
    std::string url(const std::string& path) const { return server->base() + path; }

    // Takes a full address, so that tests can try other schemes; loadPath is the variant for paths
    // on the server.
    void load(const std::string& path) {
        // The mutable kind, as apps build them; the class method is inherited.
        auto request = send<Ref<Object>>(NSMutableURLRequest::cls(), "requestWithURL:", makeObject<NSURL>(Text(path)));
        EXPECT_TRUE(dynamic_cast<NSMutableURLRequest*>(request.get()));
        send<void>(web, "loadRequest:", request);
    }
    void loadPath(const std::string& path) { load(url(path)); }

    // Pumps until the delegate has heard n things, then once more for strays.
    Events settle(std::size_t n) {
        // n is the total since the last clear, not the number of new events. The wait is twice the
        // load limit, which leaves room for a load that ends by timing out.
        runMainLoopUntil([&] { return delegate->events.size() >= n; }, 2 * kWebLoadSeconds);
        // The condition is never true, so this pumps for the full tenth of a second. A surplus
        // event lands in the list and makes the caller's comparison fail.
        runMainLoopUntil([] { return false; }, 0.1);
        return delegate->events;
    }

    Gate gate;
    std::unique_ptr<PageServer> server;
    Ref<RecordingDelegate> delegate = makeObject<RecordingDelegate>();
    Ref<UIWebView> web = makeObject<UIWebView>(CGRectMake(0, 0, 320, 408));
};

// A load's end waits for the parse under way, and no parse starts after it:
// nothing of a load runs on once the load has failed.
TEST(WebLoadGate, NoParseRunsOnAfterTheLoadEnds) {
    WebLoadGate gate;
    std::atomic<bool> inside{false}, ending{false}, parsed{false};
    std::thread worker([&] {
        gate.parseIfLive([&] {
            // Tells the main thread that the parse is under way; only then may it try to end the
            // load.
            inside = true;
            while (!ending) std::this_thread::yield();
            // Gives end() time to return too early, if it did not wait: parsed would then still be
            // false at the check below.
            for (int i = 0; i < 1000; ++i) std::this_thread::yield();
            parsed = true;
        });
    });
    while (!inside) std::this_thread::yield();
    // Must come before end(). The worker spins until this is set and end() waits for the worker,
    // so the other order would hang.
    ending = true;
    gate.end();
    // Checked before the join, because afterwards the worker would be done whether or not end()
    // had waited.
    EXPECT_TRUE(parsed);
    worker.join();

    bool ran = false;
    EXPECT_FALSE(gate.parseIfLive([&] { ran = true; }));
    EXPECT_FALSE(ran);
    // The gate has already ended, so even a good page gives a failed result with no links in it.
    const WebFetchResult r = pageFromHTML("<a href=/x>x</a>", Text("http://127.0.0.1/"), gate);
    EXPECT_EQ(r.kind, WebFetchResult::Kind::Failed);
    EXPECT_TRUE(r.document.links.empty());
}

TEST_F(WebView, MainFrameIsAskedThenStartsAndFinishes) {
    serve([](httplib::Server& s) {
        page(s, "/", "<title>Home</title><a href='/next'>Next  page</a><a href='other.html'>Other</a>");
    });
    loadPath("/");
    EXPECT_EQ(settle(3), (Events{"ask main / other", "start", "finish"}));
    auto docs = web->documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].title, Text("Home"));
    ASSERT_EQ(docs[0].links.size(), 2u);
    // The page has two spaces between the words; runs of white space in link text collapse to one.
    EXPECT_EQ(docs[0].links[0].text, Text("Next page"));
    EXPECT_EQ(docs[0].links[1].url, Text(url("/other.html")));
    EXPECT_FALSE(send<bool>(web, "isLoading"));
}

TEST_F(WebView, SubFramesAreAskedAndLoadInsideTheMainLoad) {
    serve([](httplib::Server& s) {
        page(s, "/framed", "<p>top</p><iframe src='/inner'></iframe><iframe src='/refused'></iframe>");
        page(s, "/inner", "<a href='/deep'>In frame</a>");
        page(s, "/deep", "<p>deeper</p>");
    });
    delegate->decide = [](NSURLRequest* r) { return !r->url().contains(Text("refused")); };
    loadPath("/framed");
    // The frames load between the main page's start and its finish. The refused frame is asked for
    // but gets no start or finish, so the last "finish" belongs to the main page: 2 events, then 3
    // for /inner, then 1 for /refused, then 1 makes 7.
    EXPECT_EQ(settle(7), (Events{"ask main /framed other", "start", "ask frame /inner other", "start", "finish",
                                 "ask frame /refused other", "finish"}));
    EXPECT_EQ(delegate->asked[1]->mainDocumentURL(), Text(url("/framed")));
    auto docs = web->documents();
    // The top page and /inner; the refused frame leaves no document behind.
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[1].links.at(0).text, Text("In frame"));

    // A link in the frame navigates the frame: the top document stays.
    delegate->clear();
    web->tapLink(Text("In frame"));
    // Still "frame", because the main document's address stays /framed while the frame moves on.
    EXPECT_EQ(settle(3), (Events{"ask frame /deep link", "start", "finish"}));
    docs = web->documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].url, Text(url("/framed")));
    EXPECT_EQ(docs[1].url, Text(url("/deep")));
}

TEST_F(WebView, RedirectsAreAskedForAndCanBeRefused) {
    serve([](httplib::Server& s) {
        s.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
        page(s, "/new", "<p>new</p>");
    });
    loadPath("/old");
    // The redirect target is asked for separately, but the load goes on as the same one, so there
    // is no second "start".
    EXPECT_EQ(settle(4), (Events{"ask main /old other", "start", "ask main /new other", "finish"}));
    EXPECT_EQ(web->documents().at(0).url, Text(url("/new")));

    delegate->clear();
    delegate->decide = [](NSURLRequest* r) { return !r->url().contains(Text("/new")); };
    loadPath("/old");
    // The load had already started when the redirect was refused, so it has to end with a failure.
    // A request refused at the outset gives only its "ask".
    EXPECT_EQ(settle(4), (Events{"ask main /old other", "start", "ask main /new other", "fail -999"}));
}

TEST_F(WebView, ContentItDoesNotShowFailsWith102) {
    serve([](httplib::Server& s) { page(s, "/card.vcf", "BEGIN:VCARD\nN:Doe;Jane\nEND:VCARD\n", "text/x-vcard"); });
    loadPath("/card.vcf");
    EXPECT_EQ(settle(3), (Events{"ask main /card.vcf other", "start", "fail 102"}));
    EXPECT_EQ(delegate->errors.at(0).domain, Text(WebKitErrorDomain));
}

TEST_F(WebView, ANewLoadCancelsTheOneInProgressWithMinus999) {
    serve([this](httplib::Server& s) {
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Keeps the response back so that the load is still in progress when the next one
            // comes.
            gate.wait();
            res.set_content("late", "text/html");
        });
        page(s, "/fast", "<p>fast</p>");
    });
    loadPath("/slow");
    // Waits for "ask" and "start", which makes sure there is a running load to cancel.
    settle(2);
    loadPath("/fast");
    // The new request is asked for before the old load fails, and starts only after that. The list
    // was not cleared, so the count is 2 events for /slow plus 4 more.
    EXPECT_EQ(settle(6), (Events{"ask main /slow other", "start", "ask main /fast other", "fail -999", "start",
                                 "finish"}));
    EXPECT_EQ(web->documents().at(0).url, Text(url("/fast")));

    // stopLoading cancels as well; a refused new load leaves the old one.
    delegate->clear();
    // The gate is still shut, so this load hangs just like the first.
    loadPath("/slow");
    settle(2);
    send<void>(web, "stopLoading");
    EXPECT_EQ(settle(3), (Events{"ask main /slow other", "start", "fail -999"}));
}

TEST_F(WebView, OnlyHttpAndHttpsLoad) {
    serve([](httplib::Server& s) {
        s.Get("/away", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/file"); });
    });
    // Refuses mailto only. The file and ftp requests below are allowed by the delegate, so their
    // failures come from the web view itself.
    delegate->decide = [](NSURLRequest* r) { return !r->url().hasPrefix(Text("mailto:")); };
    load("file:///etc/passwd");
    EXPECT_EQ(settle(3), (Events{"ask main file:///etc/passwd other", "start", "fail -1002"}));
    EXPECT_TRUE(web->documents().empty());

    // The delegate still hears what it may hand to the system.
    delegate->clear();
    load("mailto:someone@example.com");
    // Refused before it began, so neither "start" nor "fail" follows; the extra pumping in settle
    // would bring them to light.
    EXPECT_EQ(settle(1), (Events{"ask main mailto:someone@example.com other"}));

    // Also after a redirect.
    delegate->clear();
    loadPath("/away");
    EXPECT_EQ(settle(4), (Events{"ask main /away other", "start", "ask main ftp://127.0.0.1/file other",
                                 "fail -1002"}));
}

TEST_F(WebView, ScriptedUserTapsLinksAndPostsForms) {
    // The handler writes these on a server thread and the test reads them on its own, so both
    // sides take the lock.
    std::mutex mu;
    std::string body, contentType;
    serve([&](httplib::Server& s) {
        page(s, "/", "<a href='/form'>Open the form</a>");
        page(s, "/form",
             "<form method='post' action='/submit'>"
             "<input name='who' value=''><input type='hidden' name='public' value='1'>"
             "<input type='checkbox' name='agree'>"
             "<input type='submit' name='check' value='Check'><input type='submit' name='show' value='Show'>"
             "</form>");
        s.Post("/submit", [&](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mu);
                body = req.body;
                contentType = req.get_header_value("Content-Type");
            }
            // A 303 tells the client to fetch the target with GET, whatever the method of the
            // request it answers.
            res.set_redirect("/done", 303);
        });
        page(s, "/done", "<p>thanks</p>");
    });

    loadPath("/");
    settle(3);
    delegate->clear();
    web->tapLink(Text("/form"));   // by its href
    EXPECT_EQ(settle(3), (Events{"ask main /form link", "start", "finish"}));

    delegate->clear();
    web->submitForm({{Text("who"), Text("A&B=c d")}, {Text("agree"), Text("on")}}, Text("Check"));
    EXPECT_EQ(settle(4), (Events{"ask main /submit form", "start", "ask main /done other", "finish"}));
    // The pairs follow the order of the controls in the page, not that of the call. The & and = in
    // the value become %26 and %3D and its space a +, so they cannot pass for separators. The
    // hidden field goes along by itself, and of the two buttons only the pressed one is sent.
    const std::string expected = "who=A%26B%3Dc+d&public=1&agree=on&check=Check";
    {
        std::lock_guard lock(mu);
        EXPECT_EQ(body, expected);
        EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
    }
    EXPECT_EQ(delegate->asked[0]->method(), Text("POST"));
    EXPECT_EQ(delegate->asked[0]->body(), expected);
    // The 303 goes on as a GET without the body.
    EXPECT_EQ(delegate->asked[1]->method(), Text("GET"));
    EXPECT_TRUE(delegate->asked[1]->body().empty());
}

TEST_F(WebView, ScriptedUserCannotUseWhatThePageLacks) {
    serve([](httplib::Server& s) {
        page(s, "/", "<form action='/s'><input name='q'><button name='go'>Go</button></form><a href='/a'>A</a>");
    });
    loadPath("/");
    settle(3);
    // Returns the name of the exception raised, or an empty string if there was none, so a call
    // that wrongly succeeds fails the comparison.
    auto raises = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.name();
        }
        return std::string();
    };
    // In turn: no link B, no field "nope", no button "stop". The other argument of each form call
    // is valid, so the raise comes from the one that is missing.
    EXPECT_EQ(raises([&] { web->tapLink(Text("B")); }), "NSInvalidArgumentException");
    EXPECT_EQ(raises([&] { web->submitForm({{Text("nope"), Text("1")}}, Text("go")); }), "NSInvalidArgumentException");
    EXPECT_EQ(raises([&] { web->submitForm({{Text("q"), Text("1")}}, Text("stop")); }), "NSInvalidArgumentException");

    // A GET form puts its pairs into the action's query.
    delegate->clear();
    web->submitForm({{Text("q"), Text("x y")}}, Text("Go"));
    settle(1);
    // The button is found by its label "Go" but sent under its name, and as it has no value the
    // pair is "go=".
    EXPECT_EQ(delegate->events.at(0), "ask main /s?q=x+y&go= form");
}

TEST_F(WebView, HTMLStringsLoadWithTheirBaseURL) {
    serve([](httplib::Server& s) { page(s, "/dir/inner", "<p>frame</p>"); });
    send<void>(web, "loadHTMLString:baseURL:", Text("<a href='x.html'>X</a><iframe src='inner'></iframe>"),
               makeObject<NSURL>(Text(url("/dir/"))));
    // The string is asked for under its base address although the server has no route for /dir/;
    // only the frame is fetched. The frame's "finish" comes first, the page's last.
    EXPECT_EQ(settle(6), (Events{"ask main /dir/ other", "start", "ask frame /dir/inner other", "start", "finish",
                                 "finish"}));
    EXPECT_EQ(web->documents().at(0).links.at(0).url, Text(url("/dir/x.html")));

    // Without a base the page is about:blank and its links stay unresolved.
    delegate->clear();
    send<void>(web, "loadHTMLString:baseURL:", Text("<a href='x.html'>X</a>"), nullptr);
    EXPECT_EQ(settle(3), (Events{"ask main about:blank other", "start", "finish"}));
    EXPECT_TRUE(web->documents().at(0).links.at(0).url.isAbsent());
}

TEST_F(WebView, APageCannotTakeMoreThanTheLimits) {
    serve([this](httplib::Server& s) {
        // One byte over the limit, the smallest page that must fail.
        page(s, "/big", std::string(kWebPageByteLimit + 1, 'x'));
        s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
                // Each call waits 20 ms and then writes one dot, since wait returns true on a
                // timeout. Opening the gate makes it return false, which ends the response.
                return gate.wait(20ms) && sink.write(".", 1);
            });
        });
    });
    loadPath("/big");
    EXPECT_EQ(settle(3), (Events{"ask main /big other", "start", "fail -1103"}));

    // A page that trickles in forever fails on the clock.
    delegate->clear();
    loadPath("/trickle");
    // The load has to be running before the clock is moved, or there would be no time limit to
    // exceed.
    settle(2);
    // Moves the clock ahead by the whole limit, so the test need not wait for it in real time.
    advanceClock(kWebLoadSeconds);
    EXPECT_EQ(settle(3), (Events{"ask main /trickle other", "start", "fail -1001"}));
}

}  // namespace

namespace {

// Each request says who started it: nobody for the app's own load, the page
// that holds a frame, the same with the earlier hop for a redirect, the
// page of a link the user tapped.
TEST_F(WebView, EveryRequestSaysWhoStartedIt) {
    serve([](httplib::Server& s) {
        page(s, "/framed", "<iframe src='/jump'></iframe>");
        s.Get("/jump", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/inner"); });
        page(s, "/inner", "<a href='/deep'>In frame</a>");
        page(s, "/deep", "<p>deeper</p>");
    });
    loadPath("/framed");
    // Seven events: ask and start for /framed, ask and start for /jump, ask for /inner, then the
    // two finishes.
    settle(7);
    web->tapLink(Text("In frame"));
    // The list was not cleared, so the three events of the tapped link bring the total to 10.
    settle(10);
    ASSERT_EQ(delegate->asked.size(), 4u);
    const URLRequestInitiator& own = delegate->asked[0]->initiator();
    EXPECT_TRUE(own.document.isAbsent());
    EXPECT_TRUE(own.redirects.empty());
    EXPECT_FALSE(own.userAction);
    EXPECT_EQ(delegate->asked[1]->initiator().document, Text(url("/framed")));
    EXPECT_FALSE(delegate->asked[1]->initiator().userAction);
    EXPECT_EQ(delegate->asked[2]->initiator().document, Text(url("/framed")));
    // The redirected request keeps the page that holds the frame as its document, and lists /jump
    // as the hop it came through.
    EXPECT_EQ(delegate->asked[2]->initiator().redirects, std::vector<Text>{Text(url("/jump"))});
    // The document is the frame's own page, which holds the link, and not the top page /framed.
    EXPECT_EQ(delegate->asked[3]->initiator().document, Text(url("/inner")));
    EXPECT_TRUE(delegate->asked[3]->initiator().userAction);
}

}  // namespace
