/*
 * Loads pages and their frames for a web view, and plays a scripted user's link taps and form
 * submissions. A navigation is queued to the main thread, put to the delegate, and then replaces
 * whatever was loading. A worker thread fetches or parses the page and posts the result back; the
 * page's frames are then loaded one at a time on a stack above it, and the page finishes after
 * them. Delegate and observer calls may stop or replace loads from inside, so counters tell the
 * loader afterwards whether to go on.
 */
#include "platform/web/UIWebView.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UISupport.h"
#include "platform/web/SettingsKitWebViewController.h"
#include "platform/web/WebFetch.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace {

// How far frames nest, and how many one page may load, before the rest stay
// empty: a page cannot make the view load without end.
constexpr std::size_t kMaxFrameDepth = 4;
constexpr std::size_t kMaxFramesPerPage = 32;

// One observer serves all web views; the mutex guards replacing it against reading it.
struct WebState {
    std::mutex mu;
    std::shared_ptr<const std::function<void(const WebLoadEvent&)>> observer;
};

WebState& state() {
    // Never freed, so an event sent while the program's statics are torn down still finds a live
    // mutex.
    static WebState* const s = new WebState;
    return *s;
}

void emit(const WebLoadEvent& e) {
    std::shared_ptr<const std::function<void(const WebLoadEvent&)>> observer;
    {
        std::lock_guard lock(state().mu);
        observer = state().observer;
    }
    // Called outside the lock, as an observer that replaces itself would otherwise wait on a mutex
    // its own thread holds. The shared pointer keeps the function alive until the call returns.
    if (observer) (*observer)(e);
}

NSError webError(long long code, const Text& url, const Text& why) {
    NSError e;
    // The interrupted-load code belongs to WebKit's domain; the other codes used here are URL
    // loading errors.
    e.domain = Text(code == WebKitErrorFrameLoadInterruptedByPolicyChange ? WebKitErrorDomain : NSURLErrorDomain);
    e.code = code;
    e.userInfo[NSLocalizedDescriptionKey] = why;
    e.userInfo["NSErrorFailingURLStringKey"] = url;
    return e;
}

bool isWebScheme(const Text& url) {
    const Text s = schemeOfURL(url);
    return s == Text("http") || s == Text("https");
}

// Leaves the main document and the initiator unset: both callers work out new ones. Working on a
// copy also keeps the delegate's changes out of the request the app handed in.
Ref<NSMutableURLRequest> copyRequest(const NSURLRequest& r, const Text& url) {
    auto c = makeObject<NSMutableURLRequest>(url);
    send<void>(c, "setHTTPMethod:", r.method());
    send<void>(c, "setHTTPBody:", r.body());
    for (const auto& [name, value] : r.headerFields()) send<void>(c, "setValue:forHTTPHeaderField:", value, name);
    return c;
}

struct Frame {
    // Loads and navigations name a frame by this number, not by pointer, because replacing a page
    // destroys the Frame objects below it.
    std::uint64_t serial = 0;
    Text name;
    Text src;          // where the page that holds it says it comes from
    Text url;          // what it shows
    WebDocument document;
    std::vector<Frame> children;
};

}  // namespace

// Everything a web view knows about its loads. Main thread only; workers see
// nothing of it but the gate of their load.
struct UIWebView::Loader {
    struct Navigation {
        std::uint64_t frame;
        Ref<NSURLRequest> request;
        long type;
        // Set when the page is given as text. An empty string is still a page; no value means the
        // address must be fetched.
        std::optional<std::string> html;
        URLRequestInitiator initiator;   // none: the app's own load
    };
    // One frame's load. active[0] is the load a navigation started; each
    // later one loads a frame of the page before it.
    struct Load {
        std::uint64_t frame = 0;
        Ref<NSURLRequest> request;
        std::optional<std::string> html;
        bool started = false;
        // The page is in its frame, and what remains is loading the frames it holds.
        bool committed = false;
        int redirects = 0;
        std::size_t nextChild = 0;
        std::uint64_t fetch = 0;   // the worker's answer awaited, 0 for none
        // Shared with the worker, which may outlive this load and must still find the gate.
        std::shared_ptr<WebLoadGate> cancel = std::make_shared<WebLoadGate>();
        TimerId deadline = 0;
    };

    UIWebView* view;
    Frame main;
    std::vector<Load> active;
    // The main frame is 1. Numbers are not reused, so one left over from a replaced page finds no
    // frame.
    std::uint64_t nextSerial = 2;
    std::uint64_t nextFetch = 1;
    std::uint64_t operation = 0;   // changes whenever the active loads are dropped
    // A new navigation changes only `operation`, so others still in the queue get their turn;
    // stopLoading changes both.
    std::uint64_t epoch = 0;       // changes on stopLoading: queued navigations are dropped
    std::size_t framesThisPage = 0;

    explicit Loader(UIWebView* v) : view(v) { main.serial = 1; }

    // Ends quietly: the gates and timers are closed, but no delegate or observer hears of loads
    // that die with the view.
    ~Loader() {
        for (auto& l : active) {
            l.cancel->end();
            cancelTimer(l.deadline);
        }
    }

    // The pointer is good only until the frame tree changes, so it must not be kept across a
    // delegate call.
    Frame* find(std::uint64_t serial) {
        std::vector<Frame*> pending{&main};
        while (!pending.empty()) {
            Frame* f = pending.back();
            pending.pop_back();
            if (f->serial == serial) return f;
            for (auto& c : f->children) pending.push_back(&c);
        }
        return nullptr;
    }

    template <class F>
    void eachFrame(F&& visit) const {
        std::vector<const Frame*> pending{&main};
        while (!pending.empty()) {
            const Frame* f = pending.back();
            pending.pop_back();
            if (!visit(*f)) return;
            // Pushed in reverse so that they come off in page order: a page with frames A (holding
            // A1) and B is visited as main, A, A1, B. A visitor ends the walk by returning false.
            for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) pending.push_back(&*it);
        }
    }

    // ------------------------------------------------ the delegate

    Ref<Object> delegate() const { return view->delegate_.load(); }

    // YES when nobody answers. A delegate that raises refuses.
    bool ask(const Ref<NSURLRequest>& request, long type) {
        static const SEL sel = sel_registerName("webView:shouldStartLoadWithRequest:navigationType:");
        Ref<Object> d = delegate();
        if (!d || !respondsToSelector(d.get(), sel)) return true;
        try {
            return send<bool>(d, sel, static_cast<id>(view), request, type);
        } catch (const std::exception& e) {
            NSLog("web view: the delegate raised %@", e);
            return false;
        }
    }

    void tell(const Load& l, WebLoadEvent::Kind kind, const NSError* error) {
        static const SEL started = sel_registerName("webViewDidStartLoad:");
        static const SEL finished = sel_registerName("webViewDidFinishLoad:");
        static const SEL failed = sel_registerName("webView:didFailLoadWithError:");
        // Nothing is read through `l` once the event is built, since a handler may drop the loads,
        // and with them the entry that start() passes by reference. The observer hears first, and
        // hears even when no delegate answers.
        WebLoadEvent e{kind, view, l.request->url(), l.frame == main.serial, error ? error->code : 0};
        emit(e);
        Ref<Object> d = delegate();
        const SEL sel = kind == WebLoadEvent::Kind::Started ? started : kind == WebLoadEvent::Kind::Finished ? finished : failed;
        if (!d || !respondsToSelector(d.get(), sel)) return;
        try {
            if (error)
                send<void>(d, sel, static_cast<id>(view), *error);
            else
                send<void>(d, sel, static_cast<id>(view));
        } catch (const std::exception& e) {
            NSLog("web view: the delegate raised %@", e);
        }
    }

    // ------------------------------------------------ navigations

    void queue(Navigation nav) {
        WeakRef<UIWebView> weak(view);
        // Taken when queuing: a navigation queued at epoch 3 is dropped if stopLoading has made it
        // 4 by the time its turn comes. The weak reference lets the view go away in between.
        const std::uint64_t e = epoch;
        performOnMain(
            [weak, e, nav = std::move(nav)]() mutable {
                Ref<UIWebView> v = weak.load();
                if (v && v->loader_->epoch == e) v->loader_->decide(std::move(nav));
            },
            false);
    }

    void decide(Navigation nav) {
        // The delegate may release the last outside reference to the view, which would destroy
        // this loader in the middle of the method.
        Ref<UIWebView> keep(view);
        const Frame* f = find(nav.frame);
        if (!f) return;   // the frame went with its page
        Ref<NSMutableURLRequest> request = copyRequest(*nav.request, nav.request->url());
        request->setInitiator(std::move(nav.initiator));
        // For the main frame the top document is the page about to load; for an inner frame it is
        // the page already showing.
        const Text top = nav.frame == main.serial ? nav.request->url() : main.url;
        send<void>(request, "setMainDocumentURL:", makeObject<NSURL>(top));
        const std::uint64_t e = epoch;
        // The old loads are cancelled only after a yes, so a refusal leaves them running. A
        // delegate that calls stopLoading while being asked drops this navigation even if it then
        // answers yes.
        if (!ask(request, nav.type) || epoch != e) return;
        cancelActive();
        // Cancelling tells the delegate about each failure, which is another chance for it to call
        // stopLoading.
        if (epoch != e) return;
        // Only a new main page resets the count; navigations inside its frames go on drawing from
        // the same allowance.
        if (nav.frame == main.serial) framesThisPage = 0;
        Load l;
        l.frame = nav.frame;
        l.request = request;
        l.html = std::move(nav.html);
        active.push_back(std::move(l));
        start();
    }

    // Every load in progress fails with -999, the innermost first.
    void cancelActive() {
        std::vector<Load> old;
        // The list is emptied and `operation` raised before anyone is told, so handlers find
        // nothing loading and callers further up the stack can see that their load is gone.
        old.swap(active);
        ++operation;
        for (auto& l : old) {
            l.cancel->end();
            cancelTimer(l.deadline);
        }
        for (auto it = old.rbegin(); it != old.rend(); ++it) {
            // A failure is reported only for a load whose start was reported.
            if (!it->started) continue;
            const NSError error = webError(NSURLErrorCancelled, it->request->url(), Text("cancelled"));
            tell(*it, WebLoadEvent::Kind::Failed, &error);
        }
    }

    void start() {
        // Marked before telling, so that a delegate which stops the load from
        // "webViewDidStartLoad:" still hears it fail.
        active.back().started = true;
        const std::uint64_t op = operation;
        tell(active.back(), WebLoadEvent::Kind::Started, nullptr);
        if (op == operation) fetchTop();
    }

    // Runs for the first request and again for each redirect hop. Each run takes a new fetch
    // number and a full new deadline.
    void fetchTop() {
        Load& l = active.back();
        const Text url = l.request->url();
        // A page given as text needs no fetch, so its address may be "about:blank". The delegate
        // has been asked before this point, so it can take over an address of another scheme by
        // refusing it.
        if (!l.html && !isWebScheme(url)) {
            failTop(webError(NSURLErrorUnsupportedURL, url, Text("unsupported URL")));
            return;
        }
        const std::uint64_t fetch = nextFetch++;
        l.fetch = fetch;
        WeakRef<UIWebView> weak(view);
        // Called on the worker. It carries only a number and a weak reference; whether the result
        // is still wanted is decided on the main thread, in fetched().
        auto deliver = [weak, fetch](WebFetchResult r) {
            performOnMain(
                [weak, fetch, r = std::move(r)]() mutable {
                    if (Ref<UIWebView> v = weak.load()) v->loader_->fetched(fetch, std::move(r));
                },
                false);
        };
        l.deadline = scheduleTimer(kWebLoadSeconds, false, [weak, fetch] {
            if (Ref<UIWebView> v = weak.load()) v->loader_->timedOut(fetch);
        });
        // Whatever goes wrong on the worker still ends the load.
        auto guarded = [deliver](auto work) {
            return [deliver, work = std::move(work)] {
                try {
                    deliver(work());
                } catch (const std::exception& e) {
                    WebFetchResult r;
                    r.errorCode = NSURLErrorUnknown;
                    r.errorText = Text::fromLatin1(e.what());
                    deliver(std::move(r));
                }
            };
        };
        Thread worker;
        if (l.html) {
            worker = Thread(guarded([html = std::move(*l.html), url, cancel = l.cancel] {
                return pageFromHTML(html, url, *cancel);
            }));
            // Moving from the string leaves the optional still holding one; the reset marks the
            // text as used up.
            l.html.reset();
        } else {
            // The worker gets its own values, so the request object itself stays on the main
            // thread.
            WebFetchRequest r{url, l.request->method(), l.request->body(), l.request->headerFields()};
            worker = Thread(guarded([r = std::move(r), cancel = l.cancel] { return fetchForWebView(r, *cancel); }));
        }
        worker.start();
    }

    void timedOut(std::uint64_t fetch) {
        // A timer whose load has ended or moved on to another hop no longer matches and does
        // nothing.
        if (active.empty() || active.back().fetch != fetch) return;
        active.back().deadline = 0;
        failTop(webError(NSURLErrorTimedOut, active.back().request->url(), Text("the page took too long")));
    }

    void fetched(std::uint64_t fetch, WebFetchResult r) {
        if (active.empty() || active.back().fetch != fetch) return;   // cancelled or timed out meanwhile
        Ref<UIWebView> keep(view);
        Load& l = active.back();
        // Fetch numbers start at 1, so 0 matches neither a late timeout nor a second answer.
        l.fetch = 0;
        cancelTimer(l.deadline);
        l.deadline = 0;
        const Text url = l.request->url();
        switch (r.kind) {
            case WebFetchResult::Kind::Redirect:
                redirect(r);
                return;
            case WebFetchResult::Kind::NotShown:
                failTop(webError(WebKitErrorFrameLoadInterruptedByPolicyChange, url, Text("Frame load interrupted")));
                return;
            case WebFetchResult::Kind::Failed:
                failTop(webError(r.errorCode, url, r.errorText));
                return;
            case WebFetchResult::Kind::Page:
                break;
        }
        Frame* f = find(l.frame);
        if (!f) {
            failTop(webError(NSURLErrorCancelled, url, Text("cancelled")));
            return;
        }
        f->url = url;
        f->document = std::move(r.document);
        // The old page's inner frames go, and navigations queued for them will find no frame. The
        // new ones start without an address, which keeps them out of documents() until their pages
        // arrive.
        f->children.clear();
        for (const auto& element : f->document.frames)
            f->children.push_back(Frame{nextSerial++, element.name, element.url, Text(), WebDocument(), {}});
        l.committed = true;
        advance();
    }

    void redirect(const WebFetchResult& r) {
        Load& l = active.back();
        // Counted before the test: with a limit of N, hops 1 to N are followed and the next one
        // fails.
        if (++l.redirects > kWebRedirectLimit) {
            failTop(webError(NSURLErrorHTTPTooManyRedirects, l.request->url(), Text("too many redirects")));
            return;
        }
        Ref<NSMutableURLRequest> next = copyRequest(*l.request, r.location);
        // The hop keeps who started the request it answers.
        URLRequestInitiator initiator = l.request->initiator();
        initiator.redirects.push_back(l.request->url());
        next->setInitiator(std::move(initiator));
        const bool keepsMethod = r.statusCode == 307 || r.statusCode == 308;
        // 307 and 308 repeat the request as it was. 303 turns any method into GET, while other
        // redirects do so only for POST: a POST answered with 302 becomes a GET, a PUT stays a
        // PUT.
        if (!keepsMethod && (r.statusCode == 303 || l.request->method() == Text("POST"))) {
            send<void>(next, "setHTTPMethod:", Text("GET"));
            send<void>(next, "setHTTPBody:", std::string());
            // The absent value removes the field, which described the body just dropped.
            send<void>(next, "setValue:forHTTPHeaderField:", Text(), Text("Content-Type"));
        }
        const Text top = l.frame == main.serial ? r.location : main.url;
        send<void>(next, "setMainDocumentURL:", makeObject<NSURL>(top));
        const std::uint64_t op = operation;
        const bool yes = ask(next, UIWebViewNavigationTypeOther);
        // The delegate dropped the loads while being asked, so `l` no longer refers to anything
        // and the failure has already been reported.
        if (op != operation) return;
        // Unlike a refused navigation, which ends silently, a refused hop belongs to a load
        // already reported as started, so it must end with a failure.
        if (!yes) {
            failTop(webError(NSURLErrorCancelled, r.location, Text("cancelled")));
            return;
        }
        active.back().request = next;
        fetchTop();
    }

    void failTop(const NSError& error) {
        // Taken off the stack before anyone is told, so a handler no longer sees it as loading.
        Load done = std::move(active.back());
        active.pop_back();
        done.cancel->end();
        cancelTimer(done.deadline);
        const std::uint64_t op = operation;
        tell(done, WebLoadEvent::Kind::Failed, &error);
        // A failed frame does not fail the page around it: that page goes on with its next frame.
        if (op == operation) advance();
    }

    // Loads the next frame of the innermost page, or finishes it.
    void advance() {
        // With frames A and B that load, the order heard is: main starts, A starts, A finishes, B
        // starts, B finishes, main finishes.
        while (!active.empty()) {
            Load& top = active.back();
            // Still waiting for its worker; fetched() will come back here.
            if (!top.committed) return;
            const Frame* f = find(top.frame);
            if (f && top.nextChild < f->children.size()) {
                // Moved on before any test, so a frame that is skipped or refused is not tried
                // again.
                const Frame& child = f->children[top.nextChild++];
                // The stack size includes the page at the bottom: with four loads on it, a frame
                // inside the fourth stays empty.
                if (child.src.isEmpty() || active.size() >= kMaxFrameDepth || framesThisPage >= kMaxFramesPerPage)
                    continue;
                // Counted before the delegate is asked, so refused frames use up the allowance as
                // well.
                ++framesThisPage;
                const std::uint64_t serial = child.serial;
                auto request = makeObject<NSMutableURLRequest>(child.src);
                send<void>(request, "setMainDocumentURL:", makeObject<NSURL>(main.url));
                request->setInitiator(URLRequestInitiator{f->url, {}, false});   // the page that holds the frame
                const std::uint64_t op = operation;
                const bool yes = ask(request, UIWebViewNavigationTypeOther);
                if (op != operation) return;
                if (!yes) continue;
                Load l;
                l.frame = serial;
                l.request = request;
                active.push_back(std::move(l));
                start();
                // The remaining frames wait; this loop resumes when the child's load has finished
                // or failed.
                return;
            }
            Load done = std::move(active.back());
            active.pop_back();
            const std::uint64_t op = operation;
            tell(done, WebLoadEvent::Kind::Finished, nullptr);
            if (op != operation) return;
        }
    }

    void stop() {
        // Raised before the cancelling, so a load that a handler asks for on hearing the failure
        // is queued under the new epoch and survives.
        ++epoch;
        cancelActive();
    }

    // ------------------------------------------------ the scripted user

    // The frame a link's target names: the top for "_top", "_blank" and
    // "_parent", a frame by its name, else the frame that holds the link.
    std::uint64_t targetOf(const Text& target, std::uint64_t holder) const {
        if (target.isEmpty() || target == Text("_self")) return holder;
        if (target == Text("_top") || target == Text("_blank") || target == Text("_parent")) return main.serial;
        std::uint64_t named = holder;
        // When several frames share the name, the first in page order is taken.
        eachFrame([&](const Frame& f) {
            if (f.serial != main.serial && f.name == target) {
                named = f.serial;
                return false;
            }
            return true;
        });
        return named;
    }
};

// ---------------------------------------------------------------- UIWebView

UIWebView::UIWebView() : UIWebView(CGRect{}) {}
// The loader keeps a plain pointer back to the view, which is sound because the view owns it.
UIWebView::UIWebView(CGRect frame) : UIView(frame), loader_(std::make_unique<Loader>(this)) {}
// Defined here because destroying the loader needs its full type, which is declared only above.
UIWebView::~UIWebView() = default;

void registerWebClasses() {
    NSURLRequest::cls();
    NSMutableURLRequest::cls();
    UIWebView::cls();
    SettingsKitWebViewController::cls();
}

void UIWebView::setUpClass(Class* c) {
    addAlloc<UIWebView>(c);
    c->addMethod("delegate", &UIWebView::delegate);
    c->addMethod("setDelegate:", &UIWebView::setDelegate);
    c->addMethod("loadRequest:", &UIWebView::loadRequest);
    c->addMethod("loadHTMLString:baseURL:", &UIWebView::loadHTMLStringBaseURL);
    c->addMethod("stopLoading", &UIWebView::stopLoading);
    c->addMethod("isLoading", &UIWebView::isLoading);
    c->addMethod("scalesPageToFit", &UIWebView::scalesPageToFit);
    c->addMethod("setScalesPageToFit:", &UIWebView::setScalesPageToFit);
}

void UIWebView::setLoadObserver(std::function<void(const WebLoadEvent&)> observer) {
    // An empty function is stored as null, so emit() skips it; calling an empty std::function
    // would throw.
    auto next = observer ? std::make_shared<const std::function<void(const WebLoadEvent&)>>(std::move(observer))
                         : nullptr;
    std::lock_guard lock(state().mu);
    state().observer = std::move(next);
}

Ref<Object> UIWebView::delegate(id self, SEL) { return static_cast<UIWebView*>(self)->delegate_.load(); }
void UIWebView::setDelegate(id self, SEL, id delegate) { static_cast<UIWebView*>(self)->delegate_ = delegate; }

void UIWebView::loadRequest(id self, SEL, id request) {
    auto* v = static_cast<UIWebView*>(self);
    NSURLRequest* r = ui::expectKind<NSURLRequest>(request, "loadRequest:", "an NSURLRequest");
    // A request without an address is ignored: nobody is asked or told, and a load in progress
    // goes on.
    if (!r || r->url().isAbsent()) return;
    // The app's own load, unless the app says which page it loads it for.
    v->loader_->queue(Loader::Navigation{v->loader_->main.serial, Ref<NSURLRequest>(r), UIWebViewNavigationTypeOther,
                                         std::nullopt, r->initiator()});
}

// The page's address is the base URL, "about:blank" without one.
void UIWebView::loadHTMLStringBaseURL(id self, SEL, Text html, id baseURL) {
    auto* v = static_cast<UIWebView*>(self);
    NSURL* base = ui::expectKind<NSURL>(baseURL, "loadHTMLString:baseURL:", "an NSURL");
    Text url = base && base->absoluteString().isPresent() ? base->absoluteString() : Text("about:blank");
    // Absent text becomes an empty string, giving an empty page; passing no value would make the
    // loader fetch the base address.
    v->loader_->queue(Loader::Navigation{v->loader_->main.serial, makeObject<NSURLRequest>(url),
                                         UIWebViewNavigationTypeOther, html.isAbsent() ? std::string() : html.utf8(), {}});
}

void UIWebView::stopLoading(id self, SEL) {
    auto* v = static_cast<UIWebView*>(self);
    Ref<UIWebView> keep(v);
    v->loader_->stop();
}

// Counts loads the delegate has let through; a navigation still in the queue does not make this
// true.
bool UIWebView::isLoading(id self, SEL) { return !static_cast<UIWebView*>(self)->loader_->active.empty(); }
bool UIWebView::scalesPageToFit(id self, SEL) { return static_cast<UIWebView*>(self)->scalesPageToFit_; }
void UIWebView::setScalesPageToFit(id self, SEL, bool scales) { static_cast<UIWebView*>(self)->scalesPageToFit_ = scales; }

std::vector<WebDocument> UIWebView::documents() const {
    std::vector<WebDocument> out;
    loader_->eachFrame([&out](const Frame& f) {
        // The address is set when a page arrives, so frames that were skipped, refused or are
        // still loading are left out.
        if (f.url.isPresent()) out.push_back(f.document);
        return true;
    });
    return out;
}

void UIWebView::tapLink(const Text& textOrHref) {
    std::optional<Loader::Navigation> nav;
    loader_->eachFrame([&](const Frame& f) {
        for (const auto& link : f.document.links) {
            if (link.text != textOrHref && link.href != textOrHref && link.url != textOrHref) continue;
            // Passed over, so that a later link with the same text can still match.
            if (link.url.isAbsent()) continue;
            nav = Loader::Navigation{loader_->targetOf(link.target, f.serial), makeObject<NSURLRequest>(link.url),
                                     UIWebViewNavigationTypeLinkClicked, std::nullopt,
                                     URLRequestInitiator{f.url, {}, true}};
            return false;
        }
        return true;
    });
    if (!nav) raise("NSInvalidArgumentException", "tapLink: no link " + textOrHref.utf8() + " on the page");
    // Queued only after the walk, and put to the delegate like any other navigation.
    loader_->queue(std::move(*nav));
}

void UIWebView::submitForm(const std::map<Text, Text>& values, const Text& button) {
    std::optional<Loader::Navigation> nav;
    Text problem;
    loader_->eachFrame([&](const Frame& f) {
        for (const auto& form : f.document.forms) {
            if (!webFormMatches(form, values, button)) continue;
            std::optional<WebFormSubmission> s = submitWebForm(form, values, button, f.document.latin1, &problem);
            // The first form that fits settles the matter: if it cannot be submitted the search
            // ends, and its reason goes into the exception below.
            if (!s) return false;
            auto request = makeObject<NSMutableURLRequest>(s->url);
            send<void>(request, "setHTTPMethod:", s->method);
            // Only a POST gets a body and the content type that describes it.
            if (s->method == Text("POST")) {
                send<void>(request, "setHTTPBody:", s->body);
                send<void>(request, "setValue:forHTTPHeaderField:", Text("application/x-www-form-urlencoded"),
                           Text("Content-Type"));
            }
            // The answer is loaded into the frame that holds the form.
            nav = Loader::Navigation{f.serial, request, UIWebViewNavigationTypeFormSubmitted, std::nullopt,
                                     URLRequestInitiator{f.url, {}, true}};
            return false;
        }
        return true;
    });
    if (!nav)
        raise("NSInvalidArgumentException",
              "submitForm: " + (problem.isPresent() ? problem.utf8() : std::string("no form on the page fits")));
    loader_->queue(std::move(*nav));
}
