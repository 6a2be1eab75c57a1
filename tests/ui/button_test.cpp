/*
 * Sends UIButton the messages an application would and taps it with tap(), then reads what the
 * targets recorded. Each ButtonTarget keeps its own list, so a test can tell which target was
 * reached and with what. The tests cover the order and lifetime of targets, taps that must do
 * nothing or raise, and the choice of title for a state.
 */
#include "platform/ui/UIButton.h"

#include "ui/RaisedName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ButtonTarget : public Object {
public:
    OBJC_CLASS(ButtonTarget, Object)
    std::vector<std::string> calls;

private:
    static void click(id self, SEL, id sender) {
        static_cast<ButtonTarget*>(self)->calls.push_back("click " + std::to_string(send<long>(sender, "tag")));
    }
    // Takes no sender, as its selector "close" has no colon; "buttonClick:" has one and gets the
    // button.
    static void plain(id self, SEL) { static_cast<ButtonTarget*>(self)->calls.push_back("plain"); }
};
void ButtonTarget::setUpClass(Class* c) {
    c->addMethod("buttonClick:", &ButtonTarget::click);
    c->addMethod("close", &ButtonTarget::plain);
}

TEST(Button, TapSendsEachActionInOrderWithOrWithoutTheSender) {
    auto button = send<Ref<Object>>(UIButton::cls(), "buttonWithType:", UIButtonTypeInfoLight);
    ASSERT_TRUE(button);
    EXPECT_EQ(send<long>(button, "buttonType"), UIButtonTypeInfoLight);
    EXPECT_EQ(send<CGRect>(button, "frame"), CGRectMake(0, 0, 22, 22));
    // The target reads this back from the sender, which gives "click 7" and so proves that the
    // button passed itself.
    send<void>(button, "setTag:", 7L);

    auto first = makeObject<ButtonTarget>(), second = makeObject<ButtonTarget>();
    send<void>(button, "addTarget:action:forControlEvents:", first, sel_registerName("buttonClick:"),
               UIControlEventTouchUpInside);
    send<void>(button, "addTarget:action:forControlEvents:", second, sel_registerName("close"),
               UIControlEventTouchUpInside);
    // The same pair again is still one action.
    send<void>(button, "addTarget:action:forControlEvents:", first, sel_registerName("buttonClick:"),
               UIControlEventTouchUpInside);
    static_cast<UIButton*>(button.get())->tap();
    EXPECT_EQ(first->calls, (std::vector<std::string>{"click 7"}));
    EXPECT_EQ(second->calls, (std::vector<std::string>{"plain"}));

    // Targets are not retained: a freed one hears nothing.
    WeakRef<ButtonTarget> weak(first);
    // This was the last strong reference. Had the button kept one, the weak reference would still
    // load.
    first.reset();
    EXPECT_FALSE(weak.load());
    static_cast<UIButton*>(button.get())->tap();
    // One call from each tap: the dead target before it in the list is skipped without stopping
    // the later action.
    EXPECT_EQ(second->calls.size(), 2u);
}

TEST(Button, ActionsOfOtherEventsAndHiddenButtonsAreNotTapped) {
    auto button = makeObject<UIButton>();
    auto target = makeObject<ButtonTarget>();
    // An event that a tap does not raise, so the action is registered but stays silent.
    send<void>(button, "addTarget:action:forControlEvents:", target, sel_registerName("close"), 1ul << 12);
    button->tap();
    EXPECT_TRUE(target->calls.empty());

    auto holder = makeObject<UIView>();
    send<void>(holder, "addSubview:", button);
    // Only the superview is hidden, which is enough to make a tap on the button raise.
    send<void>(holder, "setHidden:", true);
    EXPECT_EQ(raisedName([&] { button->tap(); }), "NSInternalInconsistencyException");
    // An action of more than one argument is refused where it is set up.
    EXPECT_EQ(raisedName([&] {
                  send<void>(button, "addTarget:action:forControlEvents:", target, sel_registerName("a:b:"),
                             UIControlEventTouchUpInside);
              }),
              "NSInvalidArgumentException");
}

TEST(Button, StatesWithoutATitleShowTheNormalOne) {
    auto button = makeObject<UIButton>(UIButtonTypeRoundedRect);
    EXPECT_TRUE(send<Text>(button, "currentTitle").isAbsent());
    send<void>(button, "setTitle:forState:", "Close", UIControlStateNormal);
    send<void>(button, "setTitle:forState:", "Closing", UIControlStateHighlighted);
    // Selected has no title of its own and falls back to "Close", while highlighted keeps
    // "Closing". currentTitle follows the state the button is in, here the normal one.
    EXPECT_EQ(send<Text>(button, "titleForState:", UIControlStateSelected), Text("Close"));
    EXPECT_EQ(send<Text>(button, "titleForState:", UIControlStateHighlighted), Text("Closing"));
    EXPECT_EQ(send<Text>(button, "currentTitle"), Text("Close"));
}

}  // namespace
