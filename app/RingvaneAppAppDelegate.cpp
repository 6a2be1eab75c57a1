/*
 * Builds the app's screens at launch, pushes the tab bar over the home screen once, and turns an
 * incoming URL into a fetched service page or a value for the search screen. Launch leaves the tab
 * bar to a one-shot timer aimed at showSearch, which sets ready_ so that later calls build nothing
 * again. A URL with a number stores it in number_, and a longer timer has setSearch pass it on
 * once the tab bar has had time to appear. The tabs, the home screen and the URL entry share one
 * search screen, searchView_.
 */
#include "app/RingvaneAppAppDelegate.h"

#include "app/Hello_SOAPViewController.h"
#include "app/RootViewController.h"
#include "app/ServiceAddress.h"
#include "app/htmlclass.h"
#include "common/Identifiers.h"
#include "common/Settings.h"
#include "platform/addressbook/AddressBookUI.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSTimer.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIApplicationMain.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBarController.h"

#include <string>

namespace {

RingvaneAppAppDelegate* me(id self) { return static_cast<RingvaneAppAppDelegate*>(self); }

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// In seconds. For a URL that arrives before the tab bar stands, the order matters: the tab bar is
// pushed after 0.5 at the latest and the number handed over after 1.1, which leaves 0.6 for the
// push animation.
constexpr double kLaunchDelay = 0.2, kLateTabBarDelay = 0.5, kHandOverDelay = 1.1;

// The tabs, in their order. The page tabs' addresses follow the service host;
// their upper-case placeholders are filled by the page screen.
struct PageTab {
    const char* title;   // localized
    // Starts with a slash, because pageScreen joins it directly to the host name.
    const char* path;
    // Passed on only when true; the page screen starts with false.
    bool fullHeight;
};
// The upper-case words are matched as plain text by the page screen, so a word changed here must
// change in its placeholder table too.
const PageTab kSettingsTab{"Settings",
                           "/settings.aspx?country=COUNTRY&DeviceID=DEVICEID&SMS=SMSFLAG&Phone=PHONEFLAG"
                           "&PhoneOut=PHONEOUTFLAG&Save=SAVEFLAG&UseCache=USECACHE&ShowAddress=SHOWADDRESS"
                           "&OnlyWifi=ONLYWIFI&HideSplash=HIDESPLASH",
                           true};
const PageTab kMoreTab{"More", "/more.aspx?country=COUNTRY&DeviceID=DEVICEID", false};

// Tags only label the tab items and say nothing about position: Settings has tag 0 but is the
// third tab. Code that selects a tab goes by its index in makeTabs.
constexpr long kSearchTag = 1, kContactsTag = 2, kSettingsTag = 0, kMoreTag = 5;

Ref<Object> rgb(double grey, double alpha = 1.0) { return makeObject<UIColor>(grey, grey, grey, alpha); }

// The run loop keeps a scheduled timer alive, so a caller may drop the result; it needs to keep it
// only to cancel the timer later. The selector must be one registered in setUpClass, without
// arguments here.
Ref<Object> scheduleOnce(id target, double seconds, const char* selector) {
    return send<Ref<Object>>(NSTimer::cls(), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:",
                             seconds, target, sel_registerName(selector), nullptr, false);
}

// Gives a root screen a navigation stack of its own, so that screens pushed in one tab leave the
// other tabs as they are.
Ref<Object> navigationFor(const Ref<Object>& root, const Text& title, long barStyle) {
    Ref<Object> navigation = send<Ref<Object>>(send<Ref<Object>>(UINavigationController::cls(), "alloc"),
                                               "initWithRootViewController:", root);
    send<void>(send<Ref<Object>>(navigation, "navigationItem"), "setTitle:", title);
    send<void>(send<Ref<Object>>(navigation, "navigationBar"), "setBarStyle:", barStyle);
    return navigation;
}

// For tabs whose title and icon the system supplies.
Ref<Object> systemItem(long item, long tag) {
    return send<Ref<Object>>(send<Ref<Object>>(UITabBarItem::cls(), "alloc"), "initWithTabBarSystemItem:tag:", item,
                             tag);
}

// A page screen of the service, as the page screens make each other.
Ref<Object> pageScreen(const PageTab& tab) {
    // The class is looked up by name at run time, so this file needs no header of the page screen.
    Ref<Object> page = send<Ref<Object>>(send<Ref<Object>>(objc_getClass("Profile"), "alloc"),
                                         "initWithNibName:bundle:", Text("WebViewer"), nullptr);
    // The host is read when the screen is made; a host that changes in the settings later does not
    // alter the start address of a tab that already exists.
    send<void>(page, "setStartUrl:", Text("http://") + settings().serviceHost() + tab.path);
    if (tab.fullHeight) send<void>(page, "setFullHeight:", true);
    send<void>(page, "setTitle:", NSLocalizedString(tab.title, ""));
    return page;
}

Ref<Object> bundleImage(const char* name, const char* type) {
    const Text path = send<Text>(send<Ref<Object>>(NSBundle::cls(), "mainBundle"), "pathForResource:ofType:",
                                 Text(name), Text(type));
    return send<Ref<Object>>(UIImage::cls(), "imageWithContentsOfFile:", path);
}

// The app's own exceptions carry a description; other standard ones have only what(). The cast
// tells them apart without a second catch block.
Text exceptionText(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->description();
    return Text(std::string(e.what()));
}

}  // namespace

// Binds selector names to the static functions below. Timers, screens and the system call by these
// names, and each colon stands for one argument after self and the selector, so a name and its
// function's parameters must change together.
void RingvaneAppAppDelegate::setUpClass(Class* c) {
    addAlloc<RingvaneAppAppDelegate>(c);
    c->addMethod("applicationDidFinishLaunching:", &RingvaneAppAppDelegate::applicationDidFinishLaunching);
    c->addMethod("applicationWillTerminate:", &RingvaneAppAppDelegate::applicationWillTerminate);
    c->addMethod("application:openURL:sourceApplication:annotation:", &RingvaneAppAppDelegate::openURL);
    c->addMethod("application:handleOpenURL:", &RingvaneAppAppDelegate::handleOpenURL);
    c->addMethod("showSearch", &RingvaneAppAppDelegate::showSearch);
    c->addMethod("setAdds:", &RingvaneAppAppDelegate::setAdds);
    c->addMethod("setSearch", &RingvaneAppAppDelegate::setSearch);
    c->addMethod("setFirstTab", &RingvaneAppAppDelegate::setFirstTab);
    c->addMethod("checkReady", &RingvaneAppAppDelegate::checkReady);
    c->addMethod("requestNewAdd", &RingvaneAppAppDelegate::requestNewAdd);

    c->addMethod("window", &RingvaneAppAppDelegate::window);
    c->addMethod("setWindow:", &RingvaneAppAppDelegate::setWindow);
    c->addMethod("rootView", &RingvaneAppAppDelegate::rootView);
    c->addMethod("setRootView:", &RingvaneAppAppDelegate::setRootView);
    c->addMethod("navigationController", &RingvaneAppAppDelegate::navigationController);
    c->addMethod("setNavigationController:", &RingvaneAppAppDelegate::setNavigationController);
    c->addMethod("searchView", &RingvaneAppAppDelegate::searchView);
    c->addMethod("setSearchView:", &RingvaneAppAppDelegate::setSearchView);
    c->addMethod("countries", &RingvaneAppAppDelegate::countries);
    c->addMethod("setCountries:", &RingvaneAppAppDelegate::setCountries);
    c->addMethod("tabBarController", &RingvaneAppAppDelegate::tabBarController);
    c->addMethod("setTabBarController:", &RingvaneAppAppDelegate::setTabBarController);
}

// ---------------------------------------------------------------- launch

void RingvaneAppAppDelegate::applicationDidFinishLaunching(id self, SEL, id) {
    // Needs window_ and navigationController_ to be set already, since both come from the main
    // interface file and are used here without being created.
    auto* s = me(self);
    defaults().synchronize();
    s->rootView_ = send<Ref<Object>>(send<Ref<Object>>(RootViewController::cls(), "alloc"), "initWithNibName:bundle:",
                                     Text("RootViewController"), nullptr);
    // Its view loads when its tab is first shown.
    s->searchView_ = send<Ref<Object>>(send<Ref<Object>>(Hello_SOAPViewController::cls(), "alloc"),
                                       "initWithNibName:bundle:", Text("Hello_SOAPViewController"), nullptr);
    send<void>(s->navigationController_, "pushViewController:animated:", s->rootView_, false);

    // No settings fetched yet for this country: the spinner shows until the
    // tab bar or a URL takes over.
    if (!defaults().objectForKey("urldate")) {
        Ref<UIActivityIndicatorView> spinner = makeObject<UIActivityIndicatorView>(CGRectMake(20, 20, 15, 15));
        send<void>(spinner, "setActivityIndicatorViewStyle:", UIActivityIndicatorViewStyleWhite);
        send<void>(spinner, "setAutoresizingMask:",
                   UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                       UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
        send<void>(spinner, "sizeToFit");
        send<void>(spinner, "setHidesWhenStopped:", true);
        send<void>(spinner, "startAnimating");
        // Asking for the view makes the home screen load it now, before viewDidLoadAfterSettings
        // runs.
        send<void>(send<Ref<Object>>(s->rootView_, "view"), "addSubview:", spinner);
        s->activityIndicator_ = spinner;
    }

    // Must stay behind the test of "urldate" above: this call stores an empty text under that key,
    // after which the key would count as present and the spinner would not be made.
    send<void>(s->rootView_, "viewDidLoadAfterSettings");

    // With the tab bar already standing, showSearch has nothing left to build and no timer is
    // needed.
    if (!s->ready_) {
        send<void>(s->window_, "addSubview:", send<Ref<Object>>(s->navigationController_, "view"));
        s->refreshTimer_ = scheduleOnce(self, kLaunchDelay, "showSearch");
    }
    send<void>(s->window_, "makeKeyAndVisible");
}

void RingvaneAppAppDelegate::applicationWillTerminate(id, SEL, id) {}

// The move empties the field before the timer is told to stop, so a second call finds nothing to
// do. Invalidating a one-shot timer that has already fired is harmless, which lets showSearch call
// this from the timer itself.
void RingvaneAppAppDelegate::cancelLaunchTimer() {
    if (Ref<Object> timer = std::move(refreshTimer_)) send<void>(timer, "invalidate");
}

// ---------------------------------------------------------------- the tab bar

Ref<Object> RingvaneAppAppDelegate::makeTabs(long barStyle) {
    Ref<Object> tabs = send<Ref<Object>>(send<Ref<Object>>(UITabBarController::cls(), "alloc"), "init");

    // Wraps the search screen made at launch, not a new one, so the text that setSearch sends
    // arrives in the screen this tab shows.
    Ref<Object> search = navigationFor(searchView_, Text("Search"), barStyle);
    send<void>(search, "setTabBarItem:", systemItem(UITabBarSystemItemSearch, kSearchTag));

    // The people picker is itself a navigation controller, so it goes into the tab bar without
    // navigationFor around it.
    Ref<Object> contacts = send<Ref<Object>>(send<Ref<Object>>(ABPeoplePickerNavigationController::cls(), "alloc"),
                                             "init");
    // The search screen is both delegates: the first hears which contact was picked, the second
    // hears of the screens the picker shows.
    send<void>(contacts, "setPeoplePickerDelegate:", searchView_);
    send<void>(contacts, "setDelegate:", searchView_);
    send<void>(send<Ref<Object>>(contacts, "navigationItem"), "setTitle:", Text("Contacts"));
    send<void>(contacts, "setTabBarItem:", systemItem(UITabBarSystemItemContacts, kContactsTag));
    Ref<Object> contactsBar = send<Ref<Object>>(contacts, "navigationBar");
    // A colour set on the bar itself wins over the appearance defaults from showSearch, so this
    // bar keeps its own tint, about 52, 50, 156 out of 255.
    send<void>(contactsBar, "setTintColor:", makeObject<UIColor>(0.20392, 0.19607, 0.61176, 1.0));
    send<void>(contactsBar, "setBarStyle:", barStyle);

    const Text settingsTitle = NSLocalizedString(kSettingsTab.title, "");
    Ref<Object> settingsTab = navigationFor(pageScreen(kSettingsTab), settingsTitle, barStyle);
    // The system has no ready-made settings item, so this tab brings its own title and image.
    send<void>(settingsTab, "setTabBarItem:",
               send<Ref<Object>>(send<Ref<Object>>(UITabBarItem::cls(), "alloc"), "initWithTitle:image:tag:",
                                 settingsTitle, bundleImage("20-gear2", "png"), kSettingsTag));

    Ref<Object> more = navigationFor(pageScreen(kMoreTab), NSLocalizedString(kMoreTab.title, ""), barStyle);
    send<void>(more, "setTabBarItem:", systemItem(UITabBarSystemItemMore, kMoreTag));

    // This order is the order on screen and the index setFirstTab uses: 0 search, 1 contacts, 2
    // settings, 3 more.
    send<void>(tabs, "setViewControllers:", std::vector<Ref<Object>>{search, contacts, settingsTab, more});
    return tabs;
}

// Puts the tab bar up on the first call. Later calls, such as the late timer of openLinkText after
// the launch timer has fired, only set the status bar style and hide the outer navigation bar
// again.
void RingvaneAppAppDelegate::showSearch(id self, SEL) {
    auto* s = me(self);
    s->cancelLaunchTimer();   // fired, or overtaken by this call
    if (!s->ready_) {
        defaults().synchronize();
        s->activityIndicator_ = nullptr;   // it stays in the home screen's view
        send<void>(s->window_, "makeKeyAndVisible");

        // The comparison is by number: as plain text "10.0" would sort before "7.0" and a newer
        // system would get the black style.
        const long barStyle = systemVersion().numericCompare(Text("7.0")) < 0 ? UIBarStyleBlack : UIBarStyleDefault;

        // Appearance settings reach only bars that enter a window afterwards, so they have to be
        // made before the tabs are pushed.
        Ref<Object> navigationBars = send<Ref<Object>>(UINavigationBar::cls(), "appearance");
        TextAttributes title;
        title.textColor = rgb(245.0 / 255);
        title.shadowColor = rgb(0, 0.8);
        title.shadowOffset = CGSize{1, 1};
        title.font = send<Ref<Object>>(UIFont::cls(), "fontWithName:size:", Text("HelveticaNeue-CondensedBlack"), 21.0);
        send<void>(navigationBars, "setTitleTextAttributes:", title);
        send<void>(navigationBars, "setTintColor:", send<Ref<Object>>(UIColor::cls(), "whiteColor"));
        send<void>(navigationBars, "setBarTintColor:", rgb(68.0 / 255));
        Ref<Object> tabBars = send<Ref<Object>>(UITabBar::cls(), "appearance");
        send<void>(tabBars, "setTintColor:", send<Ref<Object>>(UIColor::cls(), "whiteColor"));
        send<void>(tabBars, "setBarTintColor:", rgb(17.0 / 255));

        s->tabBarController_ = s->makeTabs(barStyle);
        // The tab bar is black on old and new systems alike; barStyle goes to the navigation bars
        // only.
        send<void>(send<Ref<Object>>(s->tabBarController_, "tabBar"), "setBarStyle:", UIBarStyleBlack);

        // No way back to the home screen below.
        send<void>(s->navigationController_, "pushViewController:animated:", s->tabBarController_, true);
        Ref<Object> item = send<Ref<Object>>(s->tabBarController_, "navigationItem");
        send<void>(item, "setHidesBackButton:", true);
        // An empty view fills the left place as well, so no button shows there.
        send<void>(item, "setLeftBarButtonItem:",
                   send<Ref<Object>>(send<Ref<Object>>(UIBarButtonItem::cls(), "alloc"), "initWithCustomView:",
                                     makeObject<UIView>()));
    }
    send<void>(send<Ref<Object>>(UIApplication::cls(), "sharedApplication"), "setStatusBarStyle:",
               UIStatusBarStyleLightContent);
    // Set only after the push. If something above throws, it stays false and a later call builds
    // the tabs again.
    s->ready_ = true;
    // Each tab brings its own navigation bar; with the outer one visible, two bars would stand one
    // above the other.
    send<void>(s->navigationController_, "setNavigationBarHidden:animated:", true, false);
}

// ---------------------------------------------------------------- called by the screens

void RingvaneAppAppDelegate::setAdds(id self, SEL, bool on) {
    // Switching off only hides a banner, and switching on lets the home screen show it again if
    // the stored flag still allows it. The search screen is asked for its settings before that.
    auto* s = me(self);
    if (on) {
        send<void>(s->searchView_, "getSettings");
        send<void>(s->rootView_, "showAd");
    } else {
        send<void>(s->rootView_, "removeAd");
    }
}

// Does nothing until a URL has given a number. The number is not cleared, so a further call hands
// over the same one again.
void RingvaneAppAppDelegate::setSearch(id self, SEL) {
    auto* s = me(self);
    if (s->number_.isPresent()) send<void>(s->searchView_, "setText:", s->number_);
}

// Index 0 is the search tab, the first entry in makeTabs.
void RingvaneAppAppDelegate::setFirstTab(id self, SEL) {
    send<void>(me(self)->tabBarController_, "setSelectedIndex:", 0L);
}

bool RingvaneAppAppDelegate::checkReady(id self, SEL) { return me(self)->ready_; }

void RingvaneAppAppDelegate::requestNewAdd(id, SEL) {}

// ---------------------------------------------------------------- the URL entry

Text RingvaneAppAppDelegate::servicePageAddress(const Text& linkText, const Text& deviceIdentifier) {
    if (!linkText.contains("SOURCE")) return Text();
    const Text address = linkText.replaceAll("SOURCE", Text("http://") + settings().serviceHost())
                             .replaceAll("DEVICEID", deviceIdentifier);
    // Judged as the fetcher sends it: "SOURCE?UTF8=1@evil.example/" is not the service.
    return isServiceAddressForFetcher(address) ? address : Text();
}

bool RingvaneAppAppDelegate::openURL(id self, SEL, id, id url, Text, id) {
    auto* s = me(self);
    try {
        if (s->activityIndicator_) {
            send<void>(s->activityIndicator_, "stopAnimating");
            send<void>(s->activityIndicator_, "setHidden:", true);
        }
        // The one case answered with false; openLinkText returns true on each of its paths.
        if (!url) return false;
        const Text linkText = send<Text>(url, "absoluteString").replaceAll("RVN://", "").replaceAll("rvn://", "");
        return s->openLinkText(linkText);
    } catch (const std::exception& e) {
        NSLog("Exception %@", exceptionText(e));
        // The URL counts as taken even though its handling failed, and no exception leaves for the
        // system code that called.
        return true;
    } catch (...) {
        NSLog("Exception %@", Text("unknown"));
        return true;
    }
}

// Tries three readings in order: a service page, then an empty text, then a number or record. A
// text with SOURCE whose address is refused falls through to the last one, with its placeholders
// unfilled.
bool RingvaneAppAppDelegate::openLinkText(const Text& linkText) {
    if (linkText.contains("SOURCE")) {
        const Text address = servicePageAddress(linkText, deviceId(uniqueIdentifier()));
        if (address.isPresent()) {
            // Any app can hand this URL in: the identifier stays out of the log.
            NSLog("%@", servicePageAddress(linkText, Text("DEVICEID")));
            htmlclass fetcher;
            // The page comes back as the return value, so the alert is made only after the fetch
            // has ended.
            const Text page = fetcher.getStringfromURL(address, Text("djdjdj"), true);
            Ref<UIAlertView> alert = makeObject<UIAlertView>(Text("Ringvane"), page, nullptr, Text("close"),
                                                             std::vector<Text>{});
            send<void>(alert, "show");
            // number_ and the timers stay untouched, so a pending launch timer still brings up the
            // tab bar behind the alert.
            return true;
        }
        // Another host: the text is read as a number or a record, as it came.
    }

    // Stops only a launch timer that is still waiting, which keeps the home screen in front; a tab
    // bar that already stands is not taken down.
    if (linkText.isEmpty()) {
        cancelLaunchTimer();
        send<void>(activityIndicator_, "setHidden:", true);
        return true;
    }

    // number_ is filled further down, which is early enough: the timer needs the run loop and so
    // cannot fire before this method returns. setSearch reads the field when it fires, so after
    // two quick URLs both timers hand over the second number.
    linkTimer_ = scheduleOnce(this, kHandOverDelay, "setSearch");
    if (!ready_) {
        send<void>(activityIndicator_, "setHidden:", false);
        // This timer is not kept, so cancelLaunchTimer does not reach it. If the launch timer
        // fires first, showSearch finds ready_ set here and builds nothing twice.
        scheduleOnce(this, kLateTabBarDelay, "showSearch");
    }
    // The URL's text is still percent-encoded, so spaces inside a number arrive as "%20":
    // "070%20123" becomes "070123". Other escapes are left as they are.
    number_ = linkText.replaceAll("%20", "");
    NSLog("URL %@", number_);
    return true;
}

// The older form of the URL call, without a source application. It goes through the selector with
// an absent source and no annotation, so both forms share one path.
bool RingvaneAppAppDelegate::handleOpenURL(id self, SEL, id application, id url) {
    return send<bool>(self, "application:openURL:sourceApplication:annotation:", application, url, Text(),
                      static_cast<id>(nullptr));
}

// ---------------------------------------------------------------- accessor pairs

Ref<Object> RingvaneAppAppDelegate::window(id self, SEL) { return me(self)->window_; }
void RingvaneAppAppDelegate::setWindow(id self, SEL, id window) { me(self)->window_ = window; }
Ref<Object> RingvaneAppAppDelegate::rootView(id self, SEL) { return me(self)->rootView_; }
void RingvaneAppAppDelegate::setRootView(id self, SEL, id screen) { me(self)->rootView_ = screen; }
Ref<Object> RingvaneAppAppDelegate::navigationController(id self, SEL) { return me(self)->navigationController_; }
void RingvaneAppAppDelegate::setNavigationController(id self, SEL, id controller) {
    me(self)->navigationController_ = controller;
}
Ref<Object> RingvaneAppAppDelegate::searchView(id self, SEL) { return me(self)->searchView_; }
void RingvaneAppAppDelegate::setSearchView(id self, SEL, id screen) { me(self)->searchView_ = screen; }
// Returns a copy of the list holding the same objects; adding to the result does not change the
// delegate's list.
std::vector<Ref<Object>> RingvaneAppAppDelegate::countries(id self, SEL) { return me(self)->countries_; }
// The delegate only stores this list and bases no decision of its own on it.
void RingvaneAppAppDelegate::setCountries(id self, SEL, std::vector<Ref<Object>> countries) {
    me(self)->countries_ = std::move(countries);
}
Ref<Object> RingvaneAppAppDelegate::tabBarController(id self, SEL) { return me(self)->tabBarController_; }
void RingvaneAppAppDelegate::setTabBarController(id self, SEL, id controller) {
    me(self)->tabBarController_ = controller;
}
