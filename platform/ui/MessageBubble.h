// The transient message bubble: a short text over the window that hides
// itself after a few seconds on the clock, from the main run loop. Each
// bubble is on its own; several may show at once. Every text shown is
// recorded, and showing and hiding are reported to the view observer
// (BubbleShown, BubbleHidden).
//
//   +"showMessage:" (Text; answers the bubble) "text"         (MessageBubble)
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

#include <vector>

class MessageBubble : public UIView {
public:
    OBJC_CLASS(MessageBubble, UIView)
    explicit MessageBubble(Text text);

    // How long a bubble shows, in clock seconds.
    static constexpr double kShowSeconds = 2.0;

    // Every text shown, in order.
    static std::vector<Text> shownMessages();
    static void clearShownMessages();
    // The bubbles showing now, oldest first.
    static std::vector<Ref<MessageBubble>> visibleBubbles();

private:
    const Text text_;

    void show();
    void hide();

    static Ref<Object> showMessage(Class*, SEL, Text text);
    static Text text(id self, SEL);
};

// Makes this family known by name.
void registerMessageBubbleClasses();
