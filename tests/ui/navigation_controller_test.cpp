/*
 * Pushes and pops screens on a navigation controller and checks the exact order of calls that
 * screens and delegate receive. Screens and NavigationWatcher write into one journal, so a
 * comparison covers how their calls interleave. Nothing appears until the window has the
 * controller as its root and is made visible; show() does this and then clears the journal, so
 * tests that use it see only what they cause. The last tests turn to the back button, to stacks
 * that refuse or give up a screen, and to the look shared by all bars.
 */
#include "platform/ui/UINavigationController.h"

#include "platform/ui/UIClasses.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UserActions.h"
#include "RaisedName.h"
#include "RecordingScreen.h"

#include <gtest/gtest.h>

namespace {

using Journal = std::vector<std::string>;

// Writes the navigation delegate's calls into the screens' journal.
class NavigationWatcher : public Object {
public:
    OBJC_CLASS(NavigationWatcher, Object)
    explicit NavigationWatcher(Journal* journal) : journal_(journal) {}

private:
    // Not owned; it is the fixture's journal, the same one the screens write to.
    Journal* journal_;
    static void note(id self, const char* what, id shown, bool animated) {
        // Gives entries such as "willShow B YES", named by the screen's title.
        static_cast<NavigationWatcher*>(self)->journal_->push_back(
            std::string(what) + " " + send<Text>(shown, "title").utf8() + (animated ? " YES" : " NO"));
    }
    static void willShow(id self, SEL, id, id shown, bool animated) { note(self, "willShow", shown, animated); }
    static void didShow(id self, SEL, id, id shown, bool animated) { note(self, "didShow", shown, animated); }
};
void NavigationWatcher::setUpClass(Class* c) {
    c->addMethod("navigationController:willShowViewController:animated:", &NavigationWatcher::willShow);
    c->addMethod("navigationController:didShowViewController:animated:", &NavigationWatcher::didShow);
}

class Navigation : public ::testing::Test {
protected:
    void SetUp() override {
        registerUIClasses();
        // The look set for all bars belongs to the process, so it is reset before and after each
        // test.
        UIAppearance::resetAll();
        nav = makeObject<UINavigationController>();
        watcher = makeObject<NavigationWatcher>(&journal);
        send<void>(nav, "setDelegate:", watcher);
    }
    void TearDown() override { UIAppearance::resetAll(); }

    Ref<RecordingScreen> screen(const char* name) {
        // The name is used twice: the screen writes it before its own calls, and as the title it
        // is what the watcher writes, so entries from both match.
        Ref<RecordingScreen> s = makeObject<RecordingScreen>(name, &journal);
        send<void>(s, "setTitle:", Text(name));
        return s;
    }
    // The navigation controller on screen with `root` at the bottom.
    void show(const Ref<RecordingScreen>& root) {
        send<Ref<Object>>(nav, "initWithRootViewController:", root);
        send<void>(window, "setRootViewController:", nav);
        send<void>(window, "makeKeyAndVisible");
        journal.clear();
    }
    Ref<UINavigationBar> bar() {
        return Ref<UINavigationBar>(static_cast<UINavigationBar*>(send<Ref<Object>>(nav, "navigationBar").get()));
    }

    // Declared first and so destroyed last, as the watcher and the screens hold pointers to it.
    Journal journal;
    Ref<UINavigationController> nav;
    Ref<NavigationWatcher> watcher;
    Ref<UIWindow> window = makeObject<UIWindow>();
};

TEST_F(Navigation, AppearingShowsTheTopScreenAndTellsTheDelegate) {
    Ref<RecordingScreen> a = screen("A");
    send<Ref<Object>>(nav, "initWithRootViewController:", a);
    EXPECT_TRUE(journal.empty());   // nothing loads before the navigation controller's view does
    send<void>(window, "setRootViewController:", nav);
    // Becoming the window's root loads the view but does not make it appear; that waits for
    // makeKeyAndVisible.
    EXPECT_EQ(journal, (Journal{"A viewDidLoad"}));
    send<void>(window, "makeKeyAndVisible");
    EXPECT_EQ(journal, (Journal{"A viewDidLoad", "willShow A NO", "A viewWillAppear:NO", "A viewDidAppear:NO",
                                "didShow A NO"}));
}

TEST_F(Navigation, PushAndPopTellEachScreenInOrder) {
    Ref<RecordingScreen> a = screen("A");
    show(a);
    Ref<RecordingScreen> b = screen("B");
    send<void>(nav, "pushViewController:animated:", b, true);
    // B's view is loaded only in the middle of the push, after A has been told that it will go.
    // The delegate's two calls enclose all the others.
    EXPECT_EQ(journal, (Journal{"willShow B YES", "A viewWillDisappear:YES", "B viewDidLoad", "B viewWillAppear:YES",
                                "A viewDidDisappear:YES", "B viewDidAppear:YES", "didShow B YES"}));
    // Noted by the screen during viewWillAppear:, because a look after the push could not tell
    // whether the controller was already set at that moment.
    EXPECT_TRUE(b->navigationControllerDuringWillAppear);
    EXPECT_EQ(send<Ref<Object>>(nav, "topViewController").get(), b.get());
    EXPECT_EQ(send<Ref<Object>>(send<Ref<Object>>(b, "view"), "superview").get(), send<Ref<Object>>(nav, "view").get());
    // A stays on the stack, but its view leaves the view tree while it is covered.
    EXPECT_FALSE(send<Ref<Object>>(send<Ref<Object>>(a, "view"), "superview"));
    EXPECT_EQ(send<std::vector<Ref<Object>>>(bar(), "items").size(), 2u);

    journal.clear();
    Ref<Object> popped = send<Ref<Object>>(nav, "popViewControllerAnimated:", false);
    EXPECT_EQ(popped.get(), b.get());
    // A's view was kept while covered, so there is no second viewDidLoad.
    EXPECT_EQ(journal, (Journal{"willShow A NO", "B viewWillDisappear:NO", "A viewWillAppear:NO",
                                "B viewDidDisappear:NO", "A viewDidAppear:NO", "didShow A NO"}));
    EXPECT_FALSE(send<Ref<Object>>(b, "navigationController"));
    EXPECT_FALSE(send<Ref<Object>>(nav, "popViewControllerAnimated:", false));   // the root stays
}

TEST_F(Navigation, ScreensPushedWhileHiddenAppearOnlyWhenShown) {
    Ref<RecordingScreen> a = screen("A");
    Ref<RecordingScreen> b = screen("B");
    send<Ref<Object>>(nav, "initWithRootViewController:", a);
    send<void>(nav, "pushViewController:animated:", b, true);
    EXPECT_TRUE(journal.empty());
    send<void>(window, "setRootViewController:", nav);
    send<void>(window, "makeKeyAndVisible");
    // Only the top screen is loaded and told. The push asked for animation, but the screen appears
    // together with the controller, so the calls say NO. The view also loads before willShow here,
    // unlike in a push on screen, because setting the root loads it.
    EXPECT_EQ(journal, (Journal{"B viewDidLoad", "willShow B NO", "B viewWillAppear:NO", "B viewDidAppear:NO",
                                "didShow B NO"}));
    EXPECT_FALSE(send<bool>(a, "isViewLoaded"));
}

TEST_F(Navigation, TheBackButtonAsksTheTopScreen) {
    Ref<RecordingScreen> a = screen("A");
    show(a);
    Ref<RecordingScreen> b = screen("B");
    send<void>(nav, "pushViewController:animated:", b, false);
    // Makes the screen refuse the pop when the bar asks it.
    b->keepOnBack = true;
    journal.clear();
    // Takes no controller and works on the bar that is on screen, so show() has to come first.
    user::tapBack();
    EXPECT_EQ(journal, (Journal{"B navigationBar:shouldPopItem:"}));
    EXPECT_EQ(send<Ref<Object>>(nav, "topViewController").get(), b.get());

    b->keepOnBack = false;
    journal.clear();
    user::tapBack();
    // Only the first entry is compared: the question must come before the calls of the pop it
    // allows.
    EXPECT_EQ(journal.front(), "B navigationBar:shouldPopItem:");
    EXPECT_EQ(send<Ref<Object>>(nav, "topViewController").get(), a.get());
    EXPECT_EQ(send<std::vector<Ref<Object>>>(bar(), "items").size(), 1u);
}

TEST_F(Navigation, NoBackButtonWhereTheItemOrTheBarTakesItAway) {
    Ref<RecordingScreen> a = screen("A");
    show(a);
    EXPECT_EQ(raisedName([] { user::tapBack(); }), "NSInternalInconsistencyException");   // the root has none

    Ref<RecordingScreen> b = screen("B");
    send<void>(nav, "pushViewController:animated:", b, false);
    Ref<Object> item = send<Ref<Object>>(b, "navigationItem");
    send<void>(item, "setHidesBackButton:", true);
    EXPECT_EQ(raisedName([] { user::tapBack(); }), "NSInternalInconsistencyException");

    send<void>(item, "setHidesBackButton:", false);
    // A custom view of no width and height shows nothing, yet as the left item it still takes the
    // back button's place.
    Ref<Object> empty = send<Ref<Object>>(makeObject<UIBarButtonItem>(), "initWithCustomView:",
                                          makeObject<UIView>(CGRectMake(10, 10, 0, 0)));
    send<void>(item, "setLeftBarButtonItem:", empty);
    EXPECT_EQ(raisedName([] { user::tapBack(); }), "NSInternalInconsistencyException");

    // Takes the left item away again, so that the hidden bar is the only thing left to prevent the
    // tap.
    send<void>(item, "setLeftBarButtonItem:", nullptr);
    send<void>(nav, "setNavigationBarHidden:animated:", true, false);
    EXPECT_TRUE(send<bool>(nav, "isNavigationBarHidden"));
    EXPECT_EQ(raisedName([] { user::tapBack(); }), "NSInternalInconsistencyException");   // no bar on screen
    send<void>(nav, "setNavigationBarHidden:", false);
    user::tapBack();
    EXPECT_EQ(send<Ref<Object>>(nav, "topViewController").get(), a.get());
}

TEST_F(Navigation, AScreenLivesOnOneStackAndANavigationControllerOnNone) {
    Ref<RecordingScreen> a = screen("A");
    show(a);
    Ref<UINavigationController> other = makeObject<UINavigationController>();
    Ref<RecordingScreen> x = screen("X");
    Ref<RecordingScreen> b = screen("B");
    // A second stack that is never put in a window; pushing and giving up screens works there too.
    send<Ref<Object>>(other, "initWithRootViewController:", x);
    send<void>(other, "pushViewController:animated:", b, false);
    send<void>(nav, "pushViewController:animated:", b, false);   // moves over
    EXPECT_EQ(send<Ref<Object>>(other, "topViewController").get(), x.get());
    EXPECT_EQ(send<Ref<Object>>(b, "navigationController").get(), nav.get());
    // Takes B off again, leaving only A for the count at the end.
    send<Ref<Object>>(nav, "popViewControllerAnimated:", false);

    // A is already on this very stack, which is refused, whereas B on another stack was simply
    // moved.
    EXPECT_EQ(raisedName([&] { send<void>(nav, "pushViewController:animated:", a, false); }),
              "NSInvalidArgumentException");
    EXPECT_EQ(raisedName([&] { send<void>(nav, "pushViewController:animated:", makeObject<UINavigationController>(), false); }),
              "NSInvalidArgumentException");
    EXPECT_EQ(raisedName([&] { send<void>(nav, "pushViewController:animated:", nullptr, false); }),
              "NSInvalidArgumentException");
    // The three refused pushes left the stack as it was, with the root alone.
    EXPECT_EQ(send<std::vector<Ref<Object>>>(nav, "viewControllers").size(), 1u);
}

TEST_F(Navigation, BarsShowTheLookSetForAllBarsUnlessTheyHaveTheirOwn) {
    Ref<Object> proxy = send<Ref<Object>>(UINavigationBar::cls(), "appearance");
    Ref<Object> grey = makeObject<UIColor>(0.26667, 0.26667, 0.26667, 1.0);
    Ref<Object> white = send<Ref<Object>>(UIColor::cls(), "whiteColor");
    send<void>(proxy, "setBarTintColor:", grey);
    send<void>(proxy, "setTitleTextAttributes:",
               TextAttributes{white, nullptr, CGSize{1, 1}, send<Ref<Object>>(UIFont::cls(), "fontWithName:size:",
                                                                             "HelveticaNeue-CondensedBlack", 21.0)});
    Ref<UINavigationBar> own = bar();
    EXPECT_EQ(send<Ref<Object>>(own, "barTintColor").get(), grey.get());
    EXPECT_EQ(send<TextAttributes>(own, "titleTextAttributes").shadowOffset.width, 1);
    // Set neither on the bar nor for all bars, so there is no value; it does not take over
    // barTintColor.
    EXPECT_FALSE(send<Ref<Object>>(own, "tintColor"));

    // The bar's own colour wins over the shared one without changing it: the new bar below still
    // answers grey.
    send<void>(own, "setBarTintColor:", white);
    EXPECT_EQ(send<Ref<Object>>(own, "barTintColor").get(), white.get());
    EXPECT_EQ(send<Ref<Object>>(makeObject<UINavigationBar>(), "barTintColor").get(), grey.get());
    // The same proxy comes back each time, so settings made through it at different places add up
    // on one object.
    EXPECT_EQ(send<Ref<Object>>(UINavigationBar::cls(), "appearance").get(), proxy.get());
}

}  // namespace
