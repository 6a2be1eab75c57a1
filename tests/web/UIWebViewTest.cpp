/*
 * Runs a web view against a small HTTP server in the same process and checks what its delegate
 * hears. The delegate writes each question, start, finish and failure into one list of strings,
 * and can refuse a request through a function the test sets. A test registers its pages, starts a
 * load, and then pumps the main loop until the expected number of events has arrived. Server
 * handlers run on other threads, while the web view and its delegate are used from the test's own.
 */
#include "platform/web/UIWebView.h"

#include "platform/web/WebFetch.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIScreen.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The pages of one test, served on 127.0.0.1. Handlers that must hang wait
// on hold(), which the destructor releases before stopping the server.
class PageServer {
public:
    // The port is bound before the thread starts, so url() gives a usable address as soon as the
    // constructor returns.
    PageServer() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
    }
    // The flag is set under the lock so that a handler about to wait can't miss it. The join comes
    // last, while the mutex and the condition that handlers use still exist.
    ~PageServer() {
        {
            std::lock_guard lock(mu_);
            released_ = true;
        }
        cv_.notify_all();
        server.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The handler owns its copy of the page, but keeps only the pointer to the type, which
    // therefore has to outlive the server, as a literal does.
    void page(const std::string& path, std::string html, const char* type = "text/html") {
        server.Get(path, [html = std::move(html), type](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, type);
        });
    }
    // Returns true when the limit ran out with the server still in use, and false once the
    // destructor has released it. The condition is checked again on each wake-up, so a spurious
    // one doesn't end the wait.
    bool hold(std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock lock(mu_);
        return !cv_.wait_for(lock, limit, [this] { return released_; });
    }

    httplib::Server server;

private:
    int port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
};

// Writes down what the web view tells it, with addresses relative to the
// server: "ask main /a other", "start", "finish", "fail 102".
class RecordingDelegate : public Object {
public:
    OBJC_CLASS(RecordingDelegate, Object)
    std::string origin;
    std::function<bool(NSURLRequest*)> decide;   // YES when unset
    std::vector<std::string> events;
    // Kept as references so that a test can look at the method and body after the load is over.
    std::vector<Ref<NSURLRequest>> asked;
    std::vector<NSError> errors;
    // Drops the records but keeps origin and decide, so a refusal rule set earlier still applies
    // to the next load.
    void clear() {
        events.clear();
        asked.clear();
        errors.clear();
    }

private:
    // Cuts the server's address off the front. Anything else, such as a mailto: address, stays
    // whole in the event.
    std::string path(const Text& url) const {
        std::string u = url.utf8();
        return u.rfind(origin, 0) == 0 ? u.substr(origin.size()) : u;
    }
    static bool shouldStart(id self, SEL, id, id request, long type) {
        auto* d = static_cast<RecordingDelegate*>(self);
        auto* r = static_cast<NSURLRequest*>(request);
        // Indexed by the navigation type, so the order has to match its values, from 0 for a link
        // to 5 for other.
        static const char* const types[] = {"link", "form", "back", "reload", "resubmit", "other"};
        // A request is for the main frame when it asks for the main document itself; a frame's
        // request names another URL.
        const bool main = r->url() == r->mainDocumentURL();
        d->events.push_back(std::string("ask ") + (main ? "main " : "frame ") + d->path(r->url()) + " " +
                            types[type]);
        d->asked.emplace_back(r);
        // The question is already recorded, so refused requests appear in the events as well.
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

void RecordingDelegate::setUpClass(Class* c) {
    c->addMethod("webView:shouldStartLoadWithRequest:navigationType:", &RecordingDelegate::shouldStart);
    c->addMethod("webViewDidStartLoad:", &RecordingDelegate::didStart);
    c->addMethod("webViewDidFinishLoad:", &RecordingDelegate::didFinish);
    c->addMethod("webView:didFailLoadWithError:", &RecordingDelegate::didFail);
}

using Events = std::vector<std::string>;

class WebViewTest : public ::testing::Test {
protected:
    WebViewTest() {
        delegate->origin = server.url("");
        send<void>(web, "setDelegate:", delegate);
    }

    void load(const std::string& path) {
        auto request = send<Ref<Object>>(NSURLRequest::cls(), "requestWithURL:", makeObject<NSURL>(Text(path)));
        send<void>(web, "loadRequest:", request);
    }
    void loadPath(const std::string& path) { load(server.url(path)); }

    // Pumps until the delegate has heard n things, then once more for strays.
    Events settle(std::size_t n) {
        // n counts from the last clear(). If fewer events come, the wait still ends, and the
        // shorter list fails the comparison. The limit is twice the web view's own, which leaves a
        // load time to report its timeout first.
        runMainLoopUntil([&] { return delegate->events.size() >= n; }, 2 * kWebLoadSeconds);
        // The condition never holds, so this pumps for its full 0.1 seconds and catches an event
        // too many.
        runMainLoopUntil([] { return false; }, 0.1);
        return delegate->events;
    }

    // Members are destroyed in reverse order: the web view goes first, then the delegate, and the
    // server last.
    PageServer server;
    Ref<RecordingDelegate> delegate = makeObject<RecordingDelegate>();
    Ref<UIWebView> web = makeObject<UIWebView>(CGRectMake(0, 0, 320, 408));
};

TEST_F(WebViewTest, MainFrameIsAskedThenStartsAndFinishes) {
    // The double space in the first link must collapse to one, and the relative address of the
    // second must resolve against the page.
    server.page("/", "<title>Home</title><a href='/next'>Next  page</a><a href='other.html'>Other</a>");
    loadPath("/");
    EXPECT_EQ(settle(3), (Events{"ask main / other", "start", "finish"}));
    auto docs = web->documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].title, Text("Home"));
    ASSERT_EQ(docs[0].links.size(), 2u);
    EXPECT_EQ(docs[0].links[0].text, Text("Next page"));
    EXPECT_EQ(docs[0].links[1].url, Text(server.url("/other.html")));
    EXPECT_FALSE(send<bool>(web, "isLoading"));
}

TEST_F(WebViewTest, SubFramesAreAskedAndLoadInsideTheMainLoad) {
    server.page("/framed", "<p>top</p><iframe src='/inner'></iframe><iframe src='/refused'></iframe>");
    server.page("/inner", "<a href='/deep'>In frame</a>");
    server.page("/deep", "<p>deeper</p>");
    delegate->decide = [](NSURLRequest* r) { return !r->url().contains(Text("refused")); };
    loadPath("/framed");
    // The accepted frame has a start and finish of its own inside those of the page. The refused
    // one is asked about but never starts, and the last finish belongs to the page.
    EXPECT_EQ(settle(7), (Events{"ask main /framed other", "start", "ask frame /inner other", "start", "finish",
                                 "ask frame /refused other", "finish"}));
    // The second question was for /inner, and it names the top page as its main document. That is
    // how a delegate can tell frames apart.
    EXPECT_EQ(delegate->asked[1]->mainDocumentURL(), Text(server.url("/framed")));
    auto docs = web->documents();
    // The top page and /inner: the refused frame leaves no document.
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[1].links.at(0).text, Text("In frame"));

    // A link in the frame navigates the frame: the top document stays.
    delegate->clear();
    web->tapLink(Text("In frame"));
    EXPECT_EQ(settle(3), (Events{"ask frame /deep link", "start", "finish"}));
    docs = web->documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].url, Text(server.url("/framed")));
    EXPECT_EQ(docs[1].url, Text(server.url("/deep")));
}

TEST_F(WebViewTest, RedirectsAreAskedForAndCanBeRefused) {
    server.server.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.page("/new", "<p>new</p>");
    loadPath("/old");
    // The redirect is asked about like a new request but belongs to the same load, so there is no
    // second start.
    EXPECT_EQ(settle(4), (Events{"ask main /old other", "start", "ask main /new other", "finish"}));
    EXPECT_EQ(web->documents().at(0).url, Text(server.url("/new")));

    delegate->clear();
    delegate->decide = [](NSURLRequest* r) { return !r->url().contains(Text("/new")); };
    loadPath("/old");
    // By the time the redirect is refused the load has started, so it must end with a failure,
    // -999 for cancelled. A request refused at the outset ends in silence.
    EXPECT_EQ(settle(4), (Events{"ask main /old other", "start", "ask main /new other", "fail -999"}));
}

TEST_F(WebViewTest, ContentItDoesNotShowFailsWith102) {
    server.page("/card.vcf", "BEGIN:VCARD\nN:Doe;Jane\nEND:VCARD\n", "text/x-vcard");
    loadPath("/card.vcf");
    // The type is known only once the response arrives, so the question and the start come first.
    EXPECT_EQ(settle(3), (Events{"ask main /card.vcf other", "start", "fail 102"}));
    EXPECT_EQ(delegate->errors.at(0).domain, Text(WebKitErrorDomain));
}

TEST_F(WebViewTest, ANewLoadCancelsTheOneInProgressWithMinus999) {
    // The handler blocks in hold(), which keeps the load in progress for as long as the test needs
    // it.
    server.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        server.hold();
        res.set_content("late", "text/html");
    });
    server.page("/fast", "<p>fast</p>");
    loadPath("/slow");
    // After two events the slow load has started and hasn't finished, so the next one really
    // interrupts it.
    settle(2);
    loadPath("/fast");
    // The old load is cancelled only after the delegate has accepted the new one, and before the
    // new one starts. The count of 6 includes the two events from before.
    EXPECT_EQ(settle(6), (Events{"ask main /slow other", "start", "ask main /fast other", "fail -999", "start",
                                 "finish"}));
    EXPECT_EQ(web->documents().at(0).url, Text(server.url("/fast")));

    // stopLoading cancels as well; a refused new load leaves the old one.
    delegate->clear();
    loadPath("/slow");
    settle(2);
    send<void>(web, "stopLoading");
    EXPECT_EQ(settle(3), (Events{"ask main /slow other", "start", "fail -999"}));
}

TEST_F(WebViewTest, OnlyHttpAndHttpsLoad) {
    delegate->decide = [](NSURLRequest* r) { return !r->url().hasPrefix(Text("mailto:")); };
    load("file:///etc/passwd");
    // The delegate allowed this one, so it starts and then fails with -1002, the code for an
    // unsupported URL.
    EXPECT_EQ(settle(3), (Events{"ask main file:///etc/passwd other", "start", "fail -1002"}));
    EXPECT_TRUE(web->documents().empty());

    // The delegate still hears what it may hand to the system.
    delegate->clear();
    load("mailto:someone@example.com");
    // Refused at the first question, so neither a start nor a failure follows.
    EXPECT_EQ(settle(1), (Events{"ask main mailto:someone@example.com other"}));

    // Also after a redirect.
    delegate->clear();
    server.server.Get("/away", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1/file");
    });
    loadPath("/away");
    // The delegate is asked about the new address before its scheme makes the load fail.
    EXPECT_EQ(settle(4), (Events{"ask main /away other", "start", "ask main ftp://127.0.0.1/file other",
                                 "fail -1002"}));
}

TEST_F(WebViewTest, ScriptedUserTapsLinksAndPostsForms) {
    // The handler fills these on a server thread while the test reads them on its own, so both
    // sides take the lock.
    std::mutex mu;
    std::string body, contentType;
    server.page("/", "<a href='/form'>Submit a source</a>");
    server.page("/form",
                "<form method='post' action='/submit'>"
                "<input name='txtName' value=''><input type='hidden' name='Public' value='1'>"
                "<input type='checkbox' name='Agree'>"
                "<input type='submit' name='btnTest' value='Test'><input type='submit' name='btnShow' value='Show'>"
                "</form>");
    server.server.Post("/submit", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mu);
            body = req.body;
            contentType = req.get_header_value("Content-Type");
        }
        res.set_redirect("/done", 303);
    });
    server.page("/done", "<p>thanks</p>");

    loadPath("/");
    settle(3);
    delegate->clear();
    web->tapLink(Text("/form"));   // by its href
    EXPECT_EQ(settle(3), (Events{"ask main /form link", "start", "finish"}));

    delegate->clear();
    // Gives values for two fields and names the button to press. Public isn't mentioned, so the
    // value the page has for it must be sent.
    web->submitForm({{Text("txtName"), Text("A&B=c d")}, {Text("Agree"), Text("on")}}, Text("Test"));
    EXPECT_EQ(settle(4), (Events{"ask main /submit form", "start", "ask main /done other", "finish"}));
    // In A&B=c d the & becomes %26, the = becomes %3D and the space a plus sign. The fields follow
    // the order of the page, and of the two buttons only the pressed one is sent.
    const std::string expected = "txtName=A%26B%3Dc+d&Public=1&Agree=on&btnTest=Test";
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

TEST_F(WebViewTest, ScriptedUserCannotUseWhatThePageLacks) {
    server.page("/", "<form action='/s'><input name='q'><button name='go'>Go</button></form><a href='/a'>A</a>");
    loadPath("/");
    settle(3);
    auto raises = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.name();
        }
        return std::string();
    };
    // Each of the three calls asks for something the page doesn't have: a link, a field and a
    // button.
    EXPECT_EQ(raises([&] { web->tapLink(Text("B")); }), "NSInvalidArgumentException");
    EXPECT_EQ(raises([&] { web->submitForm({{Text("nope"), Text("1")}}, Text("go")); }), "NSInvalidArgumentException");
    EXPECT_EQ(raises([&] { web->submitForm({{Text("q"), Text("1")}}, Text("stop")); }), "NSInvalidArgumentException");

    // A GET form puts its pairs into the action's query.
    delegate->clear();
    // The button is given by its label here. Its name goes into the query, and since it has no
    // value, the pair ends as go=.
    web->submitForm({{Text("q"), Text("x y")}}, Text("Go"));
    // Only the question is checked, because the server has no page at /s.
    settle(1);
    EXPECT_EQ(delegate->events.at(0), "ask main /s?q=x+y&go= form");
}

TEST_F(WebViewTest, HTMLStringsLoadWithTheirBaseURL) {
    server.page("/dir/inner", "<p>frame</p>");
    // The base ends in a slash, so x.html and inner resolve inside /dir/ and not beside it.
    send<void>(web, "loadHTMLString:baseURL:", Text("<a href='x.html'>X</a><iframe src='inner'></iframe>"),
               makeObject<NSURL>(Text(server.url("/dir/"))));
    // The page itself comes from the string, and the base address stands in for it in the
    // question. Only the frame is fetched from the server.
    EXPECT_EQ(settle(6), (Events{"ask main /dir/ other", "start", "ask frame /dir/inner other", "start", "finish",
                                 "finish"}));
    EXPECT_EQ(web->documents().at(0).links.at(0).url, Text(server.url("/dir/x.html")));

    // Without a base the page is about:blank and its links stay unresolved.
    delegate->clear();
    send<void>(web, "loadHTMLString:baseURL:", Text("<a href='x.html'>X</a>"), nullptr);
    EXPECT_EQ(settle(3), (Events{"ask main about:blank other", "start", "finish"}));
    EXPECT_TRUE(web->documents().at(0).links.at(0).url.isAbsent());
}

TEST_F(WebViewTest, APageCannotTakeMoreThanTheLimits) {
    // One byte over the limit, the smallest page that has to fail.
    server.page("/big", std::string(kWebPageByteLimit + 1, 'x'));
    loadPath("/big");
    EXPECT_EQ(settle(3), (Events{"ask main /big other", "start", "fail -1103"}));

    // A page that trickles in forever fails on the clock.
    server.server.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
        // Sends one byte about every 20 ms, so the response keeps moving but never completes. When
        // the server shuts down, hold() returns false, and the provider ends the response.
        res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
            if (!server.hold(20ms)) return false;
            return sink.write(".", 1);
        });
    });
    delegate->clear();
    loadPath("/trickle");
    // The load has to be under way before the clock jumps, so that the whole jump counts against
    // its time limit.
    settle(2);
    // Moves the test clock past the limit, so the timeout, -1001, comes without waiting that long.
    advanceClock(kWebLoadSeconds);
    EXPECT_EQ(settle(3), (Events{"ask main /trickle other", "start", "fail -1001"}));
}

}  // namespace
