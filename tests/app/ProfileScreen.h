// Page screens under test: the lookup service's pages served on 127.0.0.1
// by a server of the process's own (the settings name it as serviceHost),
// a second server that is some other host, an application delegate of the
// test's own, and a page screen shown in a navigation controller as a tab
// shows it.
#pragma once

#include "app/Profile.h"

#include "AppBundle.h"
#include "support/PageServer.h"
#include "support/TestSettings.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIApplicationMain.h"
#include "platform/web/UIWebView.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Both servers answer from one route table that each test fills; a path
// without a route answers 404. They live as long as the process, so the
// settings file can name the service's port once.
class PageSites {
public:
    static PageSites& shared() {
        static PageSites* const sites = new PageSites;
        return *sites;
    }

    void route(const std::string& path, Handler handler) {
        std::lock_guard lock(mu_);
        routes_[path] = std::move(handler);
    }
    void page(const std::string& path, std::string body, std::string type = "text/html; charset=utf-8") {
        route(path, [body = std::move(body), type = std::move(type)](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, type);
        });
    }
    void clear() {
        {
            std::lock_guard lock(mu_);
            routes_.clear();
        }
        forgetRequests();
    }
    // The requests so far count as seen.
    void forgetRequests() {
        std::lock_guard lock(mu_);
        serviceSeenBefore_ = service.requests().size();
        otherSeenBefore_ = other.requests().size();
    }

    // Request lines the service (or the other host) got since clear().
    std::vector<SeenRequest> serviceRequests() const { return since(service, serviceSeenBefore_); }
    std::vector<SeenRequest> otherRequests() const { return since(other, otherSeenBefore_); }

    std::string serviceUrl(const std::string& path) const { return service.base() + path; }
    std::string otherUrl(const std::string& path) const { return other.base() + path; }
    std::string serviceHost() const { return service.base().substr(7); }

    PageServer service{[this](httplib::Server& s) { serve(s); }};
    PageServer other{[this](httplib::Server& s) { serve(s); }};

private:
    PageSites() { useTestSettings(serviceHost()); }

    void serve(httplib::Server& s) {
        auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
            Handler h;
            {
                std::lock_guard lock(mu_);
                auto it = routes_.find(req.path);
                if (it != routes_.end()) h = it->second;
            }
            if (h)
                h(req, res);
            else
                res.status = 404;
        };
        s.Get(".*", dispatch);
        s.Post(".*", dispatch);
    }
    static std::vector<SeenRequest> since(const PageServer& server, std::size_t from) {
        std::vector<SeenRequest> all = server.requests();
        return std::vector<SeenRequest>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    }

    mutable std::mutex mu_;
    std::map<std::string, Handler> routes_;
    std::size_t serviceSeenBefore_ = 0, otherSeenBefore_ = 0;
};

// The application delegate's part the page screen calls.
class PagesAppDelegate : public Object {
public:
    OBJC_CLASS(PagesAppDelegate, Object)
    int adsCalls = 0;
    int firstTabCalls = 0;
    Ref<Object> searchScreen;

private:
    static void setAdds(id self, SEL, bool on) {
        if (on) ++static_cast<PagesAppDelegate*>(self)->adsCalls;
    }
    static void setFirstTab(id self, SEL) { ++static_cast<PagesAppDelegate*>(self)->firstTabCalls; }
    static Ref<Object> searchView(id self, SEL) { return static_cast<PagesAppDelegate*>(self)->searchScreen; }
};

inline void PagesAppDelegate::setUpClass(Class* c) {
    c->addMethod("setAdds:", &PagesAppDelegate::setAdds);
    c->addMethod("setFirstTab", &PagesAppDelegate::setFirstTab);
    c->addMethod("searchView", &PagesAppDelegate::searchView);
}

class ProfileScreenTest : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        useTestSettings(sites().serviceHost());   // whatever the test before named
        sites().clear();
        registerApplicationMainClasses();
        registerWebClasses();
        domain = settings().appDomain();
        setStandardUserDefaultsDomain(domain);
        for (const char* key : {"countrySetting", "urldate", "cacheList", "changed", "AutoShowPage", "SaveContact",
                                "LookupSMS", "LookupPhone", "LookupPhoneOut", "UseCache", "ShowAddress", "OnlyWifi"})
            defaults().removeObjectForKey(key);
        defaults().synchronize();
        setCurrentLocaleIdentifier(Text("sv_SE"));
        Profile::resetPageState();
        UIApplication::clearOpenedURLs();
        for (const Ref<UIAlertView>& a : UIAlertView::visibleAlerts()) a->tapButton(0);
        send<void>(application(), "setDelegate:", delegate);
        UIWebView::setLoadObserver([this](const WebLoadEvent& e) {
            std::lock_guard lock(eventsMu);
            events.push_back(e);
        });
    }
    void TearDown() override {
        UIWebView::setLoadObserver(nullptr);
        shown.reset();
        screen.reset();
        send<void>(application(), "setDelegate:", nullptr);
        setCurrentLocaleIdentifier(Text());
        AppBundle::TearDown();
    }

    static PageSites& sites() { return PageSites::shared(); }
    static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    static Ref<Object> application() { return send<Ref<Object>>(UIApplication::cls(), "sharedApplication"); }

    // A page screen for the address, shown as a tab's root; its view loads
    // and so does its page.
    void open(const std::string& address, bool fullHeight = false) {
        screen = makeScreen(Profile::cls(), "WebViewer");
        send<void>(screen, "setStartUrl:", Text(address));
        send<void>(screen, "setFullHeight:", fullHeight);
        send<void>(screen, "setTitle:", Text("Settings"));
        shown.emplace(screen);
    }

    Ref<Object> top() const { return shown->top(); }
    std::size_t depth() const { return send<std::vector<Ref<Object>>>(shown->navigation, "viewControllers").size(); }
    static UIWebView* webOf(const Ref<Object>& page) {
        return static_cast<UIWebView*>(send<Ref<Object>>(page, "webview").get());
    }
    UIWebView* web() const { return webOf(top()); }
    // The address the top screen shows.
    std::string shownUrl() const {
        const auto docs = web()->documents();
        return docs.empty() ? std::string() : docs[0].url.utf8();
    }

    // Pumps until `done`, or until loads are over for a while.
    bool waitFor(const std::function<bool()>& done) { return runMainLoopUntil(done, 200); }
    // Pumps until a main-frame load of an address holding `part` ended.
    bool waitForLoad(const std::string& part) {
        return waitFor([&] {
            std::lock_guard lock(eventsMu);
            for (const WebLoadEvent& e : events)
                if (e.mainFrame && e.kind != WebLoadEvent::Kind::Started && e.url.utf8().find(part) != std::string::npos)
                    return true;
            return false;
        });
    }
    // Lets whatever is queued run out.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            runMainLoopUntil([] { return false; }, 0.5);
        }
    }
    void clearEvents() {
        std::lock_guard lock(eventsMu);
        events.clear();
    }

    static std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const Ref<UIAlertView>& a : UIAlertView::visibleAlerts())
            out.push_back(send<Text>(a, "title").utf8() + ": " + send<Text>(a, "message").utf8());
        return out;
    }
    static std::vector<std::string> requestLines(const std::vector<SeenRequest>& seen) {
        std::vector<std::string> out;
        for (const SeenRequest& r : seen) out.push_back(r.line);
        return out;
    }
    static std::string text(const char* key) { return defaults().stringForKey(key).utf8(); }
    static bool has(const char* key) { return defaults().objectForKey(key).has_value(); }

    Text domain;
    Ref<PagesAppDelegate> delegate = makeObject<PagesAppDelegate>();
    Ref<Object> screen;
    std::optional<ShownInNavigation> shown;
    std::mutex eventsMu;
    std::vector<WebLoadEvent> events;
    LogCapture log;
};
