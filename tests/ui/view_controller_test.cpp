/*
 * Checks which appearance messages screens receive, and in what order, as a window shows them,
 * swaps them or covers one with another. Each recording screen writes its callbacks into the
 * fixture's journal, and the view observer separately collects the names of the screens shown.
 * Tests clear the journal between steps, so each comparison covers one action.
 */
#include "platform/ui/UIViewController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewEvent.h"
#include "RecordingScreen.h"

#include <gtest/gtest.h>

namespace {

using Journal = std::vector<std::string>;

class ViewController : public ::testing::Test {
protected:
    void SetUp() override {
        registerUIClasses();
        RecordingScreen::cls();
        // The handler captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        setViewObserver([this](const ViewEvent& e) {
            if (e.kind == ViewEvent::Kind::ScreenShown) shown.push_back(e.text.utf8());
        });
    }
    void TearDown() override { setViewObserver(nullptr); }

    Ref<RecordingScreen> screen(const char* name) {
        // The screen writes through this pointer. The journal is a fixture member, so it outlives
        // the screens a test holds in local variables.
        Ref<RecordingScreen> s = makeObject<RecordingScreen>(name, &journal);
        // Title and name are equal, so the journal and the list of shown screens use the same
        // labels.
        send<void>(s, "setTitle:", Text(name));
        return s;
    }

    Journal journal;
    std::vector<std::string> shown;
};

TEST_F(ViewController, TheWindowShowsItsRootWhenItBecomesVisibleAndSwapsItLater) {
    Ref<UIWindow> window = makeObject<UIWindow>();
    Ref<RecordingScreen> a = screen("A");
    send<void>(window, "setRootViewController:", a);
    EXPECT_EQ(journal, (Journal{"A viewDidLoad"}));   // the view is in the window, not yet on screen

    send<void>(window, "makeKeyAndVisible");
    // The window is already visible, so the repeat must not send the appearance messages again.
    send<void>(window, "makeKeyAndVisible");
    EXPECT_EQ(journal, (Journal{"A viewDidLoad", "A viewWillAppear:NO", "A viewDidAppear:NO"}));
    EXPECT_TRUE(send<bool>(window, "isKeyWindow"));
    EXPECT_FALSE(send<bool>(window, "isHidden"));

    journal.clear();
    Ref<RecordingScreen> b = screen("B");
    send<void>(window, "setRootViewController:", b);
    // The exchange is interleaved: the old screen hears that it will go before the new view is
    // loaded, and each did message follows both will messages.
    EXPECT_EQ(journal, (Journal{"A viewWillDisappear:NO", "B viewDidLoad", "B viewWillAppear:NO",
                                "A viewDidDisappear:NO", "B viewDidAppear:NO"}));
    EXPECT_FALSE(send<Ref<Object>>(send<Ref<Object>>(a, "view"), "superview"));
    EXPECT_EQ(shown, (std::vector<std::string>{"A", "B"}));
}

TEST_F(ViewController, AScreenAddedToTheWindowDirectlyAppearsWithIt) {
    Ref<UIWindow> window = makeObject<UIWindow>();
    Ref<RecordingScreen> a = screen("A");
    // Asking for the view loads it, which already writes viewDidLoad. Clearing the journal
    // afterwards leaves only what the window causes. No root controller is set here, so the
    // messages have to reach the screen through its view.
    send<void>(window, "addSubview:", send<Ref<Object>>(a, "view"));
    journal.clear();
    send<void>(window, "makeKeyAndVisible");
    EXPECT_EQ(journal, (Journal{"A viewWillAppear:NO", "A viewDidAppear:NO"}));
}

TEST_F(ViewController, APresentedScreenCoversTheShownOneUntilDismissed) {
    Ref<UIWindow> window = makeObject<UIWindow>();
    Ref<RecordingScreen> a = screen("A");
    send<void>(window, "setRootViewController:", a);
    send<void>(window, "makeKeyAndVisible");
    journal.clear();

    Ref<RecordingScreen> m = screen("M");
    send<void>(a, "presentModalViewController:animated:", m, true);
    // The covered screen A gets no disappearance messages. YES is the animated flag, passed on to
    // both appearance callbacks.
    EXPECT_EQ(journal, (Journal{"M viewDidLoad", "M viewWillAppear:YES", "M viewDidAppear:YES"}));
    EXPECT_EQ(send<Ref<Object>>(a, "modalViewController").get(), m.get());
    EXPECT_EQ(send<Ref<Object>>(m, "presentingViewController").get(), a.get());
    // The presented view goes into the window itself, beside A's view and not inside it.
    EXPECT_EQ(send<Ref<Object>>(send<Ref<Object>>(m, "view"), "superview").get(), window.get());

    journal.clear();
    send<void>(m, "dismissModalViewControllerAnimated:", true);   // sent to the presented screen itself
    EXPECT_EQ(journal, (Journal{"M viewWillDisappear:YES", "M viewDidDisappear:YES"}));
    EXPECT_FALSE(send<Ref<Object>>(a, "modalViewController"));
    EXPECT_FALSE(send<Ref<Object>>(send<Ref<Object>>(m, "view"), "superview"));
    // This must simply return: A has no presented screen any more.
    send<void>(a, "dismissModalViewControllerAnimated:", true);   // nothing left to dismiss
}

TEST_F(ViewController, NothingIsPresentedOverAScreenOutsideAWindow) {
    // Has to exist before the message is sent, because the refusal is only logged and raises
    // nothing.
    LogCapture log;
    Ref<RecordingScreen> a = screen("A");
    Ref<RecordingScreen> m = screen("M");
    send<void>(a, "presentModalViewController:animated:", m, false);
    EXPECT_FALSE(send<Ref<Object>>(a, "modalViewController"));
    EXPECT_TRUE(log.containsPart("whose view is not in the window hierarchy"));
}

TEST_F(ViewController, TheTitleNamesTheScreenInItsItemsAndDefaultsHold) {
    Ref<RecordingScreen> a = screen("Search");
    EXPECT_EQ(send<Text>(send<Ref<Object>>(a, "navigationItem"), "title"), Text("Search"));
    EXPECT_EQ(send<Text>(send<Ref<Object>>(a, "tabBarItem"), "title"), Text("Search"));
    send<void>(a, "setTitle:", "Found");
    // The items follow the controller's title, so a change made after they were first read must
    // reach them as well.
    EXPECT_EQ(send<Text>(send<Ref<Object>>(a, "tabBarItem"), "title"), Text("Found"));
    EXPECT_TRUE(send<bool>(a, "shouldAutorotateToInterfaceOrientation:", UIInterfaceOrientationPortrait));
    EXPECT_FALSE(send<bool>(a, "shouldAutorotateToInterfaceOrientation:", UIInterfaceOrientationLandscapeLeft));
    EXPECT_FALSE(send<Ref<Object>>(a, "navigationController"));
    EXPECT_FALSE(send<Ref<Object>>(a, "tabBarController"));
}

}  // namespace
