/*
 * Checks a tab bar controller with three recording screens, a delegate and a view observer that
 * all write into one journal, so the order of calls across them shows in a single list. A tab is
 * changed in two ways: by code through "setSelectedIndex:", which leaves the delegate out, and by
 * a user's tap, which asks the delegate first and tells it afterwards. Tests that follow
 * appearance calls begin with show(), which puts the controller in a window and empties the
 * journal. Whatever is written after that belongs to the step under test.
 */
#include "platform/ui/UITabBarController.h"

#include "platform/ui/UIClasses.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UserActions.h"
#include "platform/ui/ViewEvent.h"
#include "RaisedName.h"
#include "RecordingScreen.h"

#include <gtest/gtest.h>

namespace {

using Journal = std::vector<std::string>;

// A tab bar delegate that writes what it is asked and may refuse a tab.
class TabWatcher : public Object {
public:
    OBJC_CLASS(TabWatcher, Object)
    explicit TabWatcher(Journal* journal) : journal_(journal) {}
    // Compared by address with the screen asked about, and not retained. While it is null, every
    // tab is allowed.
    Object* refused = nullptr;

private:
    Journal* journal_;
    // Writes its line before answering, so a refused tap leaves a "should" line with no "did"
    // after it.
    static bool should(id self, SEL, id, id vc) {
        auto* w = static_cast<TabWatcher*>(self);
        w->journal_->push_back("should " + send<Text>(vc, "title").utf8());
        return vc != w->refused;
    }
    static void did(id self, SEL, id, id vc) {
        static_cast<TabWatcher*>(self)->journal_->push_back("did " + send<Text>(vc, "title").utf8());
    }
};
void TabWatcher::setUpClass(Class* c) {
    c->addMethod("tabBarController:shouldSelectViewController:", &TabWatcher::should);
    c->addMethod("tabBarController:didSelectViewController:", &TabWatcher::did);
}

// Hands back what the init call answers, not the object it was sent to. An item number the
// platform does not know raises here, as 99 does in a test below.
Ref<Object> systemItem(long item, long tag) {
    return send<Ref<Object>>(makeObject<UITabBarItem>(), "initWithTabBarSystemItem:tag:", item, tag);
}

class TabBar : public ::testing::Test {
protected:
    void SetUp() override {
        registerUIClasses();
        setViewObserver([this](const ViewEvent& e) {
            if (e.kind == ViewEvent::Kind::TabSelected)
                journal.push_back("tab " + e.text.utf8() + " " + std::to_string(e.index));
        });
        // Search (system item, tag 1), Contacts (system item, tag 2), Settings (own item, tag 0).
        for (const char* name : {"Search", "Contacts", "Settings"}) {
            // The name given here leads the screen's journal lines, while the title set next is
            // what the delegate reads. Both are the same word, so the lines of one screen can be
            // matched.
            Ref<RecordingScreen> s = makeObject<RecordingScreen>(name, &journal);
            send<void>(s, "setTitle:", Text(name));
            screens.push_back(s);
        }
        send<void>(screens[0], "setTabBarItem:", systemItem(UITabBarSystemItemSearch, 1));
        send<void>(screens[1], "setTabBarItem:", systemItem(UITabBarSystemItemContacts, 2));
        Ref<Object> gear = makeObject<UIImage>(Text("20-gear2.png"));
        send<void>(screens[2], "setTabBarItem:",
                   send<Ref<Object>>(makeObject<UITabBarItem>(), "initWithTitle:image:tag:", "Settings", gear, 0L));
        // A vector of screen references is not a vector of object references, so the range
        // constructor converts them one by one into the type the method takes.
        send<void>(tabs, "setViewControllers:", std::vector<Ref<Object>>(screens.begin(), screens.end()));
        send<void>(tabs, "setDelegate:", watcher);
    }
    // The observer captures the fixture, so it has to go before the fixture does.
    void TearDown() override { setViewObserver(nullptr); }

    // Clears the journal last, because bringing up the first tab writes lines of its own that the
    // tests do not want to count.
    void show() {
        send<void>(window, "setRootViewController:", tabs);
        send<void>(window, "makeKeyAndVisible");
        journal.clear();
    }

    // Stands before the other members because the watcher's initializer takes its address. Members
    // are destroyed in reverse order, so the journal also outlives the watcher and the screens
    // that point to it.
    Journal journal;
    std::vector<Ref<RecordingScreen>> screens;
    Ref<UITabBarController> tabs = makeObject<UITabBarController>();
    Ref<TabWatcher> watcher = makeObject<TabWatcher>(&journal);
    Ref<UIWindow> window = makeObject<UIWindow>();
};

TEST_F(TabBar, SystemItemsBringTheirTitlesAndKeepTheirTags) {
    // The tab bar has its items as soon as the controllers are set; this test shows no window.
    const auto items = send<std::vector<Ref<Object>>>(send<Ref<Object>>(tabs, "tabBar"), "items");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(send<Text>(items[0], "title"), Text("Search"));
    EXPECT_EQ(send<long>(items[0], "tag"), 1);
    EXPECT_EQ(send<Text>(items[1], "title"), Text("Contacts"));
    EXPECT_EQ(send<long>(items[1], "tag"), 2);
    EXPECT_EQ(send<long>(items[2], "tag"), 0);
    EXPECT_TRUE(send<Ref<Object>>(items[2], "image"));
    send<void>(items[0], "setTitle:", "Find");   // a system item keeps its own
    EXPECT_EQ(send<Text>(items[0], "title"), Text("Search"));
    EXPECT_EQ(send<Text>(systemItem(UITabBarSystemItemMore, 5), "title"), Text("More"));
    EXPECT_EQ(raisedName([] { systemItem(99, 0); }), "NSInvalidArgumentException");
}

TEST_F(TabBar, TheFirstTabShowsAndTheOthersLoadWhenFirstSelected) {
    EXPECT_EQ(send<long>(tabs, "selectedIndex"), 0);
    show();
    EXPECT_FALSE(send<bool>(screens[1], "isViewLoaded"));
    send<void>(tabs, "setSelectedIndex:", 1L);
    // The outgoing screen is told first, the incoming one loads its view only now, and both "did"
    // calls follow the two "will" calls. The observer's line comes last. There is no "should" or
    // "did Contacts", since code made the change.
    EXPECT_EQ(journal, (Journal{"Search viewWillDisappear:NO", "Contacts viewDidLoad", "Contacts viewWillAppear:NO",
                                "Search viewDidDisappear:NO", "Contacts viewDidAppear:NO", "tab Contacts 1"}));
    journal.clear();
    send<void>(tabs, "setSelectedIndex:", 7L);   // past the tabs: nothing
    send<void>(tabs, "setSelectedIndex:", 1L);   // already selected: nothing
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(send<Ref<Object>>(screens[1], "tabBarController").get(), tabs.get());
}

TEST_F(TabBar, AUsersTapAsksTheDelegateWhichMayKeepTheTab) {
    show();
    watcher->refused = screens[2].get();
    user::tapTab("Settings");
    // The refusal stops everything after the question: no appearance call, no tab event, and the
    // index stays 0.
    EXPECT_EQ(journal, (Journal{"should Settings"}));
    EXPECT_EQ(send<long>(tabs, "selectedIndex"), 0);

    journal.clear();
    // The text "2" is matched with the item's tag, which gives Contacts. Taken as an index it
    // would have been Settings.
    user::tapTab("2");   // by tag
    // Just the ends are checked, as the appearance calls and the tab event lie between the
    // question and the news.
    EXPECT_EQ(journal.front(), "should Contacts");
    EXPECT_EQ(journal.back(), "did Contacts");
    EXPECT_EQ(send<long>(tabs, "selectedIndex"), 1);

    journal.clear();
    user::tapTab("Contacts");   // the selected tab again: asked and told, nothing shown anew
    EXPECT_EQ(journal, (Journal{"should Contacts", "did Contacts"}));
    EXPECT_EQ(raisedName([] { user::tapTab("Music"); }), "NSInternalInconsistencyException");
}

TEST_F(TabBar, ANewListKeepsTheSelectedScreenWhenItStays) {
    show();
    send<void>(tabs, "setSelectedIndex:", 2L);
    journal.clear();
    // Settings was selected at index 2 and stands at 0 in the new list. The selection follows the
    // screen, not the number, and the empty journal shows that it was neither hidden nor shown
    // again. Contacts is left out and so loses its tab bar controller.
    send<void>(tabs, "setViewControllers:", std::vector<Ref<Object>>{screens[2], screens[0]});
    EXPECT_EQ(send<long>(tabs, "selectedIndex"), 0);
    EXPECT_EQ(send<Ref<Object>>(tabs, "selectedViewController").get(), screens[2].get());
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(send<Ref<Object>>(screens[1], "tabBarController"));
}

TEST_F(TabBar, ATabOfANavigationControllerTellsItsTopScreen) {
    Ref<RecordingScreen> root = makeObject<RecordingScreen>("Root", &journal);
    Ref<UINavigationController> nav = makeObject<UINavigationController>();
    send<Ref<Object>>(nav, "initWithRootViewController:", root);
    send<void>(tabs, "setViewControllers:", std::vector<Ref<Object>>{screens[0], nav});
    show();
    send<void>(tabs, "setSelectedIndex:", 1L);
    // Searched for rather than compared as a whole list, since other screens write lines around
    // it.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Root viewWillAppear:NO"), journal.end());
    // The root screen is not itself in the tab list; it finds the tab bar controller through the
    // navigation controller that holds it.
    EXPECT_EQ(send<Ref<Object>>(root, "tabBarController").get(), tabs.get());
    EXPECT_EQ(send<Ref<Object>>(root, "navigationController").get(), nav.get());
}

TEST_F(TabBar, TabBarsShowTheLookSetForAll) {
    // This fixture's teardown leaves appearance values alone, so the test clears them both before
    // and after its own use.
    UIAppearance::resetAll();
    Ref<Object> dark = makeObject<UIColor>(0.06667, 0.06667, 0.06667, 1.0);
    send<void>(send<Ref<Object>>(UITabBar::cls(), "appearance"), "setBarTintColor:", dark);
    EXPECT_EQ(send<Ref<Object>>(send<Ref<Object>>(tabs, "tabBar"), "barTintColor").get(), dark.get());
    EXPECT_FALSE(send<Ref<Object>>(makeObject<UINavigationBar>(), "barTintColor"));   // other bars keep theirs
    UIAppearance::resetAll();
}

}  // namespace
