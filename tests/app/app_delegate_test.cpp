/*
 * Launches the app inside the test process and checks what its delegate builds: the home screen
 * first, then a tab bar pushed on top of it, with its four tabs, their looks and the calls the
 * screens make back to the delegate. Objects are reached by message name through send, so the
 * tests see them as the app's own screens would. Stored defaults and the system version are set
 * before launch(); passTime(0.25) then carries the app to the point where tabs() exists. The last
 * test instead runs the whole program in a child process and judges it by its exit status and one
 * line of output.
 */
#include "app/RingvaneAppAppDelegate.h"

#include "LaunchedApp.h"
#include "app/RootViewController.h"
#include "common/Settings.h"
#include "platform/addressbook/AddressBookUI.h"
#include "platform/device/Device.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIApplicationMain.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UserActions.h"
#include "support/TestSettings.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

class AppDelegate : public LaunchedApp {
protected:
    // The test settings are chosen first, so they are already in place when the base fixture does
    // its own setup.
    void SetUp() override {
        useTestSettings();
        LaunchedApp::SetUp();
    }

    // The launch's spinners: those on the home screen beside its own.
    static std::vector<Ref<Object>> spinners() {
        // Looks at direct subviews only and compares the class exactly, so a nested spinner or one
        // of a subclass is not counted. The home screen's own spinner is left out by identity,
        // since its class is the same.
        std::vector<Ref<Object>> out;
        const Ref<Object> own = send<Ref<Object>>(homeScreen(), "spinningView");
        for (const Ref<Object>& v : send<std::vector<Ref<Object>>>(send<Ref<Object>>(homeScreen(), "view"), "subviews"))
            if (v->isa() == UIActivityIndicatorView::cls() && v != own) out.push_back(v);
        return out;
    }
    // Grey means equal red, green and blue, so one number checks all three. The tolerance of 1e-4
    // is ten units of the fifth decimal, the last one the callers write. A null or non-UIColor
    // object fails the cast, and the ASSERT then leaves this helper alone: the calling test goes
    // on.
    static void expectGrey(const Ref<Object>& colour, double grey, double alpha = 1.0) {
        auto* c = dynamic_cast<UIColor*>(colour.get());
        ASSERT_NE(c, nullptr);
        EXPECT_NEAR(c->red(), grey, 1e-4);
        EXPECT_NEAR(c->green(), grey, 1e-4);
        EXPECT_NEAR(c->blue(), grey, 1e-4);
        EXPECT_DOUBLE_EQ(c->alpha(), alpha);
    }
};

TEST_F(AppDelegate, LaunchShowsTheHomeScreenWithASpinnerUntilTheTabBar) {
    launch();
    // The home screen is in front; the settings date is reset for the next request.
    ASSERT_EQ(stack().size(), 1u);
    EXPECT_EQ(stack()[0]->isa(), RootViewController::cls());
    EXPECT_EQ(defaults().stringForKey("urldate"), Text(""));
    ASSERT_EQ(spinners().size(), 1u);
    // Kept for the checks below; the size check above must stay fatal, because indexing an empty
    // list would be undefined.
    const Ref<Object> spinner = spinners()[0];
    EXPECT_TRUE(send<bool>(spinner, "isAnimating"));
    EXPECT_EQ(send<CGRect>(spinner, "frame").origin.x, 20);
    EXPECT_EQ(send<long>(spinner, "activityIndicatorViewStyle"), UIActivityIndicatorViewStyleWhite);
    EXPECT_TRUE(send<bool>(window(), "isKeyWindow"));
    EXPECT_FALSE(tabs());

    // The assertion just before shows that no tab bar exists right after launch; it appears only
    // once time passes.
    passTime(0.25);
    ASSERT_TRUE(tabs());
    ASSERT_EQ(stack().size(), 2u);
    EXPECT_EQ(stack()[1], tabs());
    EXPECT_TRUE(send<bool>(rootNavigation(), "isNavigationBarHidden"));
    EXPECT_EQ(send<long>(application(), "statusBarStyle"), UIStatusBarStyleLightContent);
    EXPECT_TRUE(send<bool>(delegate(), "checkReady"));
    // No way back to the home screen.
    Ref<Object> item = send<Ref<Object>>(tabs(), "navigationItem");
    EXPECT_TRUE(send<bool>(item, "hidesBackButton"));
    EXPECT_TRUE(send<Ref<Object>>(send<Ref<Object>>(item, "leftBarButtonItem"), "customView"));
    EXPECT_FALSE(static_cast<UINavigationBar*>(send<Ref<Object>>(rootNavigation(), "navigationBar").get())->offersBack());
    // The spinner stays where it was; the URL entry no longer reaches it.
    EXPECT_EQ(spinners().size(), 1u);
    // The spinner is still animating after this call, which is how the test tells that opening a
    // URL no longer stops it.
    send<bool>(delegate(), "application:openURL:sourceApplication:annotation:", application(),
               makeObject<NSURL>(Text("rvn://")), Text(), static_cast<id>(nullptr));
    EXPECT_TRUE(send<bool>(spinners()[0], "isAnimating"));
}

TEST_F(AppDelegate, ALaunchWithSettingsOfTheDayHasNoSpinner) {
    // Stored before launch(), because the launch both depends on this entry and empties it. With a
    // value here no spinner is added, yet the entry reads as empty afterwards just as in the test
    // above.
    defaults().setObject(PlistValue(Text("20261218")), "urldate");
    launch();
    EXPECT_TRUE(spinners().empty());
    EXPECT_EQ(defaults().stringForKey("urldate"), Text(""));
}

TEST_F(AppDelegate, TheTabBarHasItsFourTabs) {
    launch();
    // Taken before the tab bar is built, so the later comparisons show that the tabs use this very
    // object and not a second screen of the same kind.
    Ref<Object> search = recorder;
    passTime(0.25);
    const std::vector<Ref<Object>> screens = send<std::vector<Ref<Object>>>(tabs(), "viewControllers");
    ASSERT_EQ(screens.size(), 4u);

    // Tags do not follow positions: Settings stands at index 2 with tag 0, and More at index 3
    // with tag 5. The two titles are separate because one is read from the tab bar item and the
    // other from the navigation item.
    struct Tab {
        const char* title;
        long tag;
        const char* ownTitle;
    } const expected[] = {{"Search", 1, "Search"}, {"Contacts", 2, "Contacts"}, {"Settings", 0, "Settings"}, {"More", 5, "More"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].title);
        Ref<Object> item = send<Ref<Object>>(screens[i], "tabBarItem");
        EXPECT_EQ(send<Text>(item, "title"), Text(expected[i].title));
        EXPECT_EQ(send<long>(item, "tag"), expected[i].tag);
        EXPECT_EQ(send<Text>(send<Ref<Object>>(screens[i], "navigationItem"), "title"), Text(expected[i].ownTitle));
        EXPECT_EQ(send<long>(send<Ref<Object>>(screens[i], "navigationBar"), "barStyle"), UIBarStyleDefault);
    }
    auto* gear = dynamic_cast<UIImage*>(send<Ref<Object>>(send<Ref<Object>>(screens[2], "tabBarItem"), "image").get());
    ASSERT_NE(gear, nullptr);
    EXPECT_TRUE(gear->path().hasSuffix("/20-gear2.png"));
    EXPECT_EQ(send<long>(send<Ref<Object>>(tabs(), "tabBar"), "barStyle"), UIBarStyleBlack);
    EXPECT_EQ(send<long>(tabs(), "selectedIndex"), 0);

    // Search: the search screen. Contacts: the picker, which reports to it.
    EXPECT_EQ(send<Ref<Object>>(screens[0], "topViewController"), search);
    // The picker is itself a navigation controller, so it stands directly in the tab, and both of
    // its delegate properties must lead to the search screen.
    ASSERT_EQ(screens[1]->isa(), ABPeoplePickerNavigationController::cls());
    EXPECT_EQ(send<Ref<Object>>(screens[1], "peoplePickerDelegate"), search);
    EXPECT_EQ(send<Ref<Object>>(screens[1], "delegate"), search);
    auto* tint = dynamic_cast<UIColor*>(send<Ref<Object>>(send<Ref<Object>>(screens[1], "navigationBar"), "tintColor").get());
    ASSERT_NE(tint, nullptr);
    // The tolerance here is one unit of the fifth decimal, tighter than the one in expectGrey.
    EXPECT_NEAR(tint->red(), 0.20392, 1e-5);
    EXPECT_NEAR(tint->green(), 0.19607, 1e-5);
    EXPECT_NEAR(tint->blue(), 0.61176, 1e-5);

    // Settings and More: the service's pages, placeholders still in them.
    const std::string host = "http://" + settings().serviceHost().utf8();
    Ref<Object> settingsPage = send<Ref<Object>>(screens[2], "topViewController");
    Ref<Object> morePage = send<Ref<Object>>(screens[3], "topViewController");
    ASSERT_EQ(settingsPage->isa(), Profile::cls());
    ASSERT_EQ(morePage->isa(), Profile::cls());
    EXPECT_EQ(send<Text>(settingsPage, "startUrl"),
              Text(host + "/settings.aspx?country=COUNTRY&DeviceID=DEVICEID&SMS=SMSFLAG&Phone=PHONEFLAG"
                          "&PhoneOut=PHONEOUTFLAG&Save=SAVEFLAG&UseCache=USECACHE&ShowAddress=SHOWADDRESS"
                          "&OnlyWifi=ONLYWIFI&HideSplash=HIDESPLASH"));
    EXPECT_EQ(send<Text>(morePage, "startUrl"), Text(host + "/more.aspx?country=COUNTRY&DeviceID=DEVICEID"));
    // Both pages share one class, so this flag, the title and the start address are what tell them
    // apart.
    EXPECT_TRUE(send<bool>(settingsPage, "fullHeight"));
    EXPECT_FALSE(send<bool>(morePage, "fullHeight"));
    EXPECT_EQ(send<Text>(settingsPage, "title"), Text("Settings"));
    EXPECT_EQ(send<Text>(morePage, "title"), Text("More"));
    EXPECT_EQ(send<Text>(settingsPage, "nibName"), Text("WebViewer"));
}

TEST_F(AppDelegate, BarsTakeTheAppsLook) {
    launch();
    passTime(0.25);
    // Read from the appearance registered for the bar class, not from a bar on screen. The
    // optional is empty if nothing was registered, so it is asserted before use.
    const std::optional<TextAttributes> title = UIAppearance::titleTextAttributesFor(UINavigationBar::cls());
    ASSERT_TRUE(title);
    expectGrey(title->textColor, 0.96078);
    expectGrey(title->shadowColor, 0, 0.8);
    EXPECT_EQ(title->shadowOffset.width, 1);
    EXPECT_EQ(title->shadowOffset.height, 1);
    auto* font = dynamic_cast<UIFont*>(title->font.get());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fontName(), Text("HelveticaNeue-CondensedBlack"));
    EXPECT_EQ(font->pointSize(), 21);
    expectGrey(UIAppearance::objectFor(UINavigationBar::cls(), "tintColor"), 1);
    expectGrey(UIAppearance::objectFor(UINavigationBar::cls(), "barTintColor"), 0.26667);
    expectGrey(UIAppearance::objectFor(UITabBar::cls(), "tintColor"), 1);
    expectGrey(UIAppearance::objectFor(UITabBar::cls(), "barTintColor"), 0.06667);
}

struct VersionStyle {
    const char* version;
    long barStyle;
};
// Lets the test framework print the version in parameter descriptions; without it the struct would
// be shown as raw bytes.
std::ostream& operator<<(std::ostream& o, const VersionStyle& v) { return o << v.version; }

// Adds the parameter to the fixture so the TEST_P can use its helpers. The TEST_F tests of
// AppDelegate are not repeated for each version.
class AppDelegateBarStyle : public AppDelegate, public ::testing::WithParamInterface<VersionStyle> {};

// Black before "7.0", compared numerically: "7" stands before it, "10.0" after.
TEST_P(AppDelegateBarStyle, TheTabsNavigationBarsAreBlackBeforeSeven) {
    // Must come before launch(), so that the bars are built under this version.
    setSystemVersion(Text(GetParam().version));
    launch();
    passTime(0.25);
    for (const Ref<Object>& screen : send<std::vector<Ref<Object>>>(tabs(), "viewControllers"))
        EXPECT_EQ(send<long>(send<Ref<Object>>(screen, "navigationBar"), "barStyle"), GetParam().barStyle);
}

// Compared as text, "10.0" would sort before "7.0" and come out black; by number, 10 is above 7,
// so it gets the default style. "7" has fewer parts than "7.0" and so counts as earlier.
INSTANTIATE_TEST_SUITE_P(Versions, AppDelegateBarStyle,
                         ::testing::Values(VersionStyle{"6.1.4", UIBarStyleBlack}, VersionStyle{"7", UIBarStyleBlack},
                                           VersionStyle{"7.0", UIBarStyleDefault},
                                           VersionStyle{"10.0", UIBarStyleDefault}));

TEST_F(AppDelegate, TheTabBarIsBuiltOnce) {
    launch();
    passTime(0.25);
    Ref<Object> first = tabs();
    // Shows the bar again by hand, so that finding it hidden at the end proves the second
    // showSearch hid it and not the first.
    send<void>(rootNavigation(), "setNavigationBarHidden:", false);
    send<void>(delegate(), "showSearch");
    EXPECT_EQ(tabs(), first);
    EXPECT_EQ(stack().size(), 2u);
    // Only the last step is repeated.
    EXPECT_TRUE(send<bool>(rootNavigation(), "isNavigationBarHidden"));
}

TEST_F(AppDelegate, ScreensReachTheShell) {
    defaults().setObject(PlistValue(true), "searchvalue");
    launch();
    passTime(0.25);

    // setSearch before any URL hands nothing.
    send<void>(delegate(), "setSearch");
    EXPECT_TRUE(recording()->texts.empty());

    // setFirstTab: back to Search from any tab.
    send<void>(tabs(), "setSelectedIndex:", 3L);
    send<void>(delegate(), "setFirstTab");
    EXPECT_EQ(send<long>(tabs(), "selectedIndex"), 0);

    // setAdds: NO hides the banner; YES asks for the settings, then shows it again.
    const std::vector<Ref<Object>> banners = floating(AdBannerView::cls());
    // The banner found here is held through both calls, so the test follows one object from hidden
    // to shown again.
    ASSERT_EQ(banners.size(), 1u);
    send<void>(delegate(), "setAdds:", false);
    EXPECT_TRUE(send<bool>(banners[0], "isHidden"));
    EXPECT_EQ(recording()->settingsRequests, 0);
    send<void>(delegate(), "setAdds:", true);
    EXPECT_EQ(recording()->settingsRequests, 1);
    EXPECT_FALSE(send<bool>(banners[0], "isHidden"));
}

// The page tabs' screens tell the shell to start advertising, once.
TEST_F(AppDelegate, AServicePageTabStartsTheAdvertising) {
    launch();
    passTime(0.25);
    user::tapTab(Text("Settings"));
    EXPECT_TRUE(runMainLoopUntil([&] { return recording()->settingsRequests > 0; }, 5));
    user::tapTab(Text("More"));
    // The condition is never true, so the loop runs for its full limit and gives a second settings
    // request the chance to turn up before the count is checked.
    runMainLoopUntil([] { return false; }, 1);
    EXPECT_EQ(recording()->settingsRequests, 1);
}

// The whole start as the system runs it: the program's loop, the main
// interface file, the launch, a URL. What it saw is one line on stderr.
class EndAfterTheTabBar : public ApplicationHost {
public:
    // A one-shot timer, set a little beyond the 0.25 the other tests wait, so the tab bar has had
    // time to appear. It must end with terminateApplication(), which lets UIApplicationMain return
    // to liveOnce.
    void didLaunch() override {
        scheduleTimer(0.3, false, [this] {
            const Ref<Object> app = send<Ref<Object>>(UIApplication::cls(), "sharedApplication");
            const Ref<Object> d = send<Ref<Object>>(app, "delegate");
            const Ref<Object> window = send<Ref<Object>>(d, "window");
            seen = std::string("delegate ") + (d ? d->isa()->name() : "none");
            // The null check matters: with no window at all, both sides would be null and compare
            // as equal.
            seen += window && window == send<Ref<Object>>(app, "keyWindow") ? ", its window the key window" : ", no key window";
            seen += send<Ref<Object>>(d, "tabBarController") ? ", a tab bar" : ", no tab bar";
            seen += openURLInApplication(Text("rvn://")) ? ", rvn:// taken" : ", rvn:// refused";
            seen += openURLInApplication(Text("notes://0812345")) ? ", notes:// taken" : ", notes:// refused";
            terminateApplication();
        });
    }
    // Stays as it is if the timer never fires, so the printed line then says so and fails to
    // match.
    std::string seen = "never launched";
};

// The whole life runs once per process, so it runs in a child.
[[noreturn]] void liveOnce() {
    // Lives on the stack until the process ends: std::exit does not unwind it, so the pointer
    // given to the application stays valid even during exit handlers.
    EndAfterTheTabBar host;
    setApplicationHost(&host);
    char name[] = "RingvaneApp";
    char* argv[] = {name, nullptr};
    const int status = UIApplicationMain(1, argv, Text(), Text());
    std::fprintf(stderr, "%s\n", host.seen.c_str());
    std::exit(status);
}

TEST_F(AppDelegate, TheProgramStartsThroughTheMainInterfaceFile) {
    // In this style the child starts the test binary afresh and runs this one test up to the
    // EXPECT_EXIT, rather than going on from a fork of a process that may hold threads and earlier
    // app state. Both the exit status of 0 and the text on stderr must match.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No delegate class is named: the interface file makes the delegate and its window.
    EXPECT_EXIT(liveOnce(), ::testing::ExitedWithCode(0),
                "delegate RingvaneAppAppDelegate, its window the key window, a tab bar, rvn:// taken, "
                "notes:// refused\n");
}

}  // namespace
