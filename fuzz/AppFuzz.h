// The companion app's screens for a fuzz target: a settings file of the
// process's own (its service on 127.0.0.1, at a port the target chooses),
// the app's bundle as the main bundle, every class known by name, a device
// with identifiers, and a search screen whose worker never starts.
//
// The one rule: nothing an input leaves behind reaches the next input.
// Timers are run off, alerts closed and the main queue emptied after each.
#pragma once

#include "app/AppClasses.h"
#include "app/Hello_SOAPViewController.h"
#include "common/Settings.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/objc/Runtime.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "support/ShownInNavigation.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// A web server of the process's own on 127.0.0.1, for the service's
// address: every GET gets the answer's text for its path. Started on the
// first call, which sets the answer; its port.
inline int appFuzzServe(std::function<std::string(const std::string& path)> answer = {}) {
    static httplib::Server server;
    static const int port = [&answer] {
        auto page = [answer](const httplib::Request& req, httplib::Response& res) {
            res.set_content(answer ? answer(req.path) : std::string("a page of the service"), "text/plain");
        };
        server.Get(".*", page);
        // A request the server cannot take gets the page as well, so that no
        // fetch waits to try again.
        server.set_error_handler(page);
        const int p = server.bind_to_any_port("127.0.0.1");
        std::thread([] { server.listen_after_bind(); }).detach();
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return p;
    }();
    return port;
}

// Once per process: the settings (service and fallback at serviceHostPort),
// the classes and the device. Later calls change nothing.
inline const Settings& appFuzzSetUp(const std::string& serviceHostPort = "127.0.0.1:9") {
    static const bool done = [&] {
        const std::string pid = std::to_string(getpid());
        const std::string path = deviceHomePath() + "/fuzz-settings-" + pid + ".plist";
        auto values = sampleSettings(serviceHostPort, serviceHostPort);
        values["appDomain"] = PlistValue(Text("com.ringvane.fuzz" + pid));
        writeSettings(path, values);
        setenv("RINGVANE_SETTINGS", path.c_str(), 1);
        setStandardUserDefaultsDomain(settings().appDomain());
        registerUIClasses();
        registerAddressBookClasses();
        registerAppClasses();
        NSBundle::setMainBundlePath(Text(RINGVANE_SOURCE_DIR "/app/RingvaneApp.app"));
        setSystemVersion(Text("7.1.2"));
        setUniqueIdentifier(Text("00112233445566778899aabbccddeeff00112233"));
        setMobileGestaltUniqueDeviceID(Text("ffeeddccbbaa99887766554433221100ffeeddcc"));
        ABAddressBook::useStoreAt(deviceHomePath() + "/fuzz-ab-" + pid + ".sqlite");
        ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
        return true;
    }();
    (void)done;
    return settings();
}

// Whether a sent address, read as text, goes to the service's host and port
// (serviceHost; the fallback host is the same here) and nowhere else: a
// scheme of http or https, "://", the host exactly, then the end or "/",
// "?" or "#".
inline bool textGoesToService(const Text& sent) {
    const std::u16string& u = sent.units();
    const std::size_t colon = u.find(u':');
    if (colon == std::u16string::npos) return false;
    std::u16string scheme = u.substr(0, colon);
    for (char16_t& c : scheme)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (scheme != u"http" && scheme != u"https") return false;
    const std::u16string head = u"://" + Text(settings().serviceHost()).units();
    if (u.compare(colon, head.size(), head) != 0) return false;
    const std::size_t after = colon + head.size();
    return after == u.size() || u[after] == u'/' || u[after] == u'?' || u[after] == u'#';
}

// The only form a country from outside may take on its way to the signed
// request: letters, "_", letters.
inline bool fuzzIsLocaleIdentifier(const Text& t) {
    const std::vector<Text> parts = t.split("_");
    if (parts.size() != 2) return false;
    for (const Text& p : parts) {
        if (p.isEmpty()) return false;
        for (char16_t c : p.units())
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    }
    return true;
}

// Runs what an input scheduled: timers come due, queued work runs, alerts
// are closed (their delegate reacts to no button).
inline void appFuzzSettle() {
    for (int i = 0; i < 4; ++i) {
        advanceClock(5);
        pumpMainLoop();
    }
    for (const Ref<UIAlertView>& alert : UIAlertView::visibleAlerts()) alert->tapButton(0);
    pumpMainLoop();
}

// The search screen at the root of a navigation controller in the key
// window, its view loaded, as the Search tab shows it. The search it would
// start on its worker (a timer after each hand-over) does nothing here: the
// hand-over itself is what is fuzzed, not the network behind it.
struct AppFuzzSearchScreen : ShownInNavigation {
    AppFuzzSearchScreen() : ShownInNavigation(searchScreen()) {}

    static Ref<Object> searchScreen() {
        static const bool hooked = [] {
            using SearchContact = void (*)(id, SEL, id);
            static SearchContact original = nullptr;
            MSHookMessageEx(Hello_SOAPViewController::cls(), sel_registerName("searchContact:"),
                            static_cast<SearchContact>([](id, SEL, id) {}), &original);
            return true;
        }();
        (void)hooked;
        return send<Ref<Object>>(send<Ref<Object>>(Hello_SOAPViewController::cls(), "alloc"),
                                 "initWithNibName:bundle:", Text("Hello_SOAPViewController"), nullptr);
    }

    Hello_SOAPViewController* controller() const { return static_cast<Hello_SOAPViewController*>(screen.get()); }
    Text searchText() const { return send<Text>(object_getInstanceVariable(screen.get(), "search"), "text"); }
};
