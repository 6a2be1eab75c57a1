// The application delegate: the app's shell. At launch it makes the home
// screen and the search screen, lets the home screen set up advertising and,
// 0.2 seconds later, pushes the tab bar (Search, Contacts, Settings, More)
// over the home screen. It also takes the "rvn://" URLs the library opens: a
// number or contact record goes to the search screen, a page of the lookup
// service is shown in an alert, and a bare "rvn://" only keeps the tab bar
// away.
//
// The rule: an "rvn://" URL is outside input. A service page is fetched only
// when the address it builds is the service's own as the fetcher sends it;
// anything else is a number or contact record for the search screen, which
// reads it as such. Everything here runs on the main thread, the timers on
// the main run loop.
//
//   +"alloc" "applicationDidFinishLaunching:" "applicationWillTerminate:"
//   "application:openURL:sourceApplication:annotation:" "application:handleOpenURL:"
//   "showSearch" "setAdds:" "setSearch" "setFirstTab" "checkReady" "requestNewAdd"
//   accessor pairs "window" "rootView" "navigationController" "searchView"
//   "countries" "tabBarController"
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIActivityIndicatorView.h"

#include <vector>

class RingvaneAppAppDelegate : public Object {
public:
    OBJC_CLASS(RingvaneAppAppDelegate, Object)
    RingvaneAppAppDelegate() = default;

    // What the URL entry makes of a link text (the URL without its "rvn://"
    // and "RVN://" prefixes): the service page's address when the text asks
    // for one that is the service's own, else absent.
    static Text servicePageAddress(const Text& linkText, const Text& deviceIdentifier);

private:
    Ref<Object> window_;                 // UIWindow, from the main interface file
    Ref<Object> navigationController_;   // the window's root, from the main interface file
    Ref<Object> rootView_;               // RootViewController
    Ref<Object> searchView_;             // Hello_SOAPViewController
    Ref<Object> tabBarController_;
    Ref<Object> refreshTimer_;           // the pending launch timer
    Ref<Object> linkTimer_;              // the last timer aimed at setSearch
    Ref<UIActivityIndicatorView> activityIndicator_;   // the launch spinner
    std::vector<Ref<Object>> countries_;
    Text number_;                        // the last number or record a URL gave
    bool ready_ = false;                 // the tab bar stands

    void cancelLaunchTimer();
    Ref<Object> makeTabs(long barStyle);
    bool openLinkText(const Text& linkText);

    static void applicationDidFinishLaunching(id self, SEL, id application);
    static void applicationWillTerminate(id self, SEL, id application);
    static bool openURL(id self, SEL, id application, id url, Text sourceApplication, id annotation);
    static bool handleOpenURL(id self, SEL, id application, id url);
    static void showSearch(id self, SEL);
    static void setAdds(id self, SEL, bool on);
    static void setSearch(id self, SEL);
    static void setFirstTab(id self, SEL);
    static bool checkReady(id self, SEL);
    static void requestNewAdd(id self, SEL);

    static Ref<Object> window(id self, SEL);
    static void setWindow(id self, SEL, id window);
    static Ref<Object> rootView(id self, SEL);
    static void setRootView(id self, SEL, id screen);
    static Ref<Object> navigationController(id self, SEL);
    static void setNavigationController(id self, SEL, id controller);
    static Ref<Object> searchView(id self, SEL);
    static void setSearchView(id self, SEL, id screen);
    static std::vector<Ref<Object>> countries(id self, SEL);
    static void setCountries(id self, SEL, std::vector<Ref<Object>> countries);
    static Ref<Object> tabBarController(id self, SEL);
    static void setTabBarController(id self, SEL, id controller);
};
