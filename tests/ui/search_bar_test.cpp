/*
 * Puts two search bars under one parent view with one shared delegate and checks which messages
 * reach that delegate, and in what order. The delegate turns each call into a line such as "1
 * began", led by the tag of the bar that sent it, and the tests compare whole lists, so an extra
 * or misplaced call fails too. A test with several phases clears the list between them. The view
 * observer and the appearance values are set outside the bars, so teardown has to undo them for
 * the next test.
 */
#include "platform/ui/UISearchBar.h"

#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/ViewEvent.h"
#include "ui/RaisedName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hears every search bar call, with the bar's tag in front.
class SearchScreen : public Object {
public:
    OBJC_CLASS(SearchScreen, Object)
    std::vector<std::string> calls;

private:
    static void note(id self, id bar, const std::string& what) {
        static_cast<SearchScreen*>(self)->calls.push_back(std::to_string(send<long>(bar, "tag")) + " " + what);
    }
    static void began(id self, SEL, id bar) { note(self, bar, "began"); }
    static void changed(id self, SEL, id bar, Text text) { note(self, bar, "changed " + text.utf8()); }
    static void search(id self, SEL, id bar) { note(self, bar, "search"); }
    static void cancel(id self, SEL, id bar) { note(self, bar, "cancel"); }
    static void ended(id self, SEL, id bar) { note(self, bar, "ended"); }
};
// The selector strings must agree with the function signatures: after self and SEL comes one
// parameter for each colon, so "searchBar:textDidChange:" takes the bar and the text.
void SearchScreen::setUpClass(Class* c) {
    c->addMethod("searchBarTextDidBeginEditing:", &SearchScreen::began);
    c->addMethod("searchBar:textDidChange:", &SearchScreen::changed);
    c->addMethod("searchBarSearchButtonClicked:", &SearchScreen::search);
    c->addMethod("searchBarCancelButtonClicked:", &SearchScreen::cancel);
    c->addMethod("searchBarTextDidEndEditing:", &SearchScreen::ended);
}

class SearchBar : public ::testing::Test {
protected:
    void SetUp() override {
        screen = makeObject<SearchScreen>();
        // The tags are one ahead of the vector: bars[0] writes lines with "1" and bars[1] lines
        // with "2".
        for (long tag : {1L, 2L}) {
            auto bar = makeObject<UISearchBar>();
            send<void>(bar, "setTag:", tag);
            send<void>(bar, "setDelegate:", screen);
            send<void>(root, "addSubview:", bar);
            bars.push_back(bar);
        }
    }
    void TearDown() override {
        // Runs while the bars and the delegate still exist, so a bar left editing by the test can
        // still send its "ended".
        send<bool>(root, "endEditing:", true);
        // An observer set by a test may capture that test's locals, which are gone by now, so it
        // must not hear another event.
        setViewObserver(nullptr);
        UIAppearance::resetAll();
    }

    Ref<UIView> root = makeObject<UIView>();
    Ref<SearchScreen> screen;
    std::vector<Ref<UISearchBar>> bars;
};

TEST_F(SearchBar, TypingBeginsEditingOnceAndTellsEachText) {
    std::vector<std::string> shown;
    setViewObserver([&](const ViewEvent& e) {
        if (e.kind == ViewEvent::Kind::TextChanged) shown.push_back(e.text.utf8());
    });
    bars[0]->type("0701");
    // The argument is the whole new text, not keys to append: the bar then holds "070123", not
    // "0701070123".
    bars[0]->type("070123");
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"1 began", "1 changed 0701", "1 changed 070123"}));
    EXPECT_EQ(send<Text>(bars[0], "text"), Text("070123"));
    EXPECT_TRUE(send<bool>(bars[0], "isFirstResponder"));
    EXPECT_EQ(shown, (std::vector<std::string>{"0701", "070123"}));

    // Text set by code is shown, and the delegate hears nothing of it.
    screen->calls.clear();
    send<void>(bars[0], "setText:", Text());
    EXPECT_EQ(send<Text>(bars[0], "text"), Text::empty());
    EXPECT_TRUE(screen->calls.empty());
}

TEST_F(SearchBar, SearchKeyAndCancelButton) {
    bars[0]->tapSearchButton();   // editing begins first
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"1 began", "1 search"}));

    screen->calls.clear();
    EXPECT_FALSE(bars[0]->tapCancelButton());   // no cancel button shown
    send<void>(bars[0], "setShowsCancelButton:animated:", true, true);
    // The list below holds only "1 cancel": the tap alone does not end editing, or "1 ended" would
    // follow.
    EXPECT_TRUE(bars[0]->tapCancelButton());
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"1 cancel"}));

    send<void>(bars[1], "setHidden:", true);
    EXPECT_EQ(raisedName([&] { bars[1]->type("x"); }), "NSInternalInconsistencyException");
}

TEST_F(SearchBar, TheKeyboardMovesBetweenBarsAndEndEditingTakesIt) {
    bars[0]->type("a");
    // Typing in the second bar takes the keyboard from the first, whose "1 ended" comes before "2
    // began".
    bars[1]->type("b");
    EXPECT_EQ(screen->calls,
              (std::vector<std::string>{"1 began", "1 changed a", "1 ended", "2 began", "2 changed b"}));
    EXPECT_FALSE(send<bool>(bars[0], "isFirstResponder"));

    // A view that does not hold the bar leaves its editing alone.
    screen->calls.clear();
    auto elsewhere = makeObject<UIView>();
    EXPECT_TRUE(send<bool>(elsewhere, "endEditing:", true));
    EXPECT_TRUE(screen->calls.empty());
    EXPECT_TRUE(send<bool>(root, "endEditing:", true));
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"2 ended"}));
    EXPECT_FALSE(send<bool>(bars[1], "isFirstResponder"));
}

TEST_F(SearchBar, BarTintFollowsTheAppearanceUnlessTheBarSetsItsOwn) {
    EXPECT_FALSE(send<Ref<Object>>(bars[0], "barTintColor"));
    auto grey = makeObject<UIColor>(1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0);
    send<void>(send<Ref<Object>>(UISearchBar::cls(), "appearance"), "setBarTintColor:", grey);
    // Addresses are compared, so the very colour object must come back. This bar was made before
    // the appearance was set and follows it all the same.
    EXPECT_EQ(send<Ref<Object>>(bars[0], "barTintColor").get(), grey.get());
    auto own = makeObject<UIColor>(1.0, 0.0, 0.0, 1.0);
    send<void>(bars[1], "setBarTintColor:", own);
    EXPECT_EQ(send<Ref<Object>>(bars[1], "barTintColor").get(), own.get());
}

}  // namespace
