/*
 * Shows a short message as a view near the foot of the screen and takes it away after a delay.
 * showMessage makes a bubble and calls show, which lists it, adds it to the key window, emits an
 * event and sets the timer that calls hide. Two process-wide lists under one mutex record the
 * texts shown and the bubbles now visible.
 */
#include "platform/ui/MessageBubble.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewEvent.h"

#include <algorithm>
#include <mutex>

void registerMessageBubbleClasses() { MessageBubble::cls(); }

namespace {

// Allocated once and never freed, so that nothing is released while the
// program's statics are being torn down.
struct Bubbles {
    // Guards both lists. The accessors return copies, so callers can go through them without the
    // lock.
    std::mutex mu;
    std::vector<Text> shown;
    std::vector<Ref<MessageBubble>> visible;
};

Bubbles& bubbles() {
    static Bubbles* const b = new Bubbles;
    return *b;
}

// A strip near the foot of the screen, inset from its sides.
CGRect bubbleFrame() {
    const CGRect screen = send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds");
    // On a screen of 320 by 480 this is x 20, y 360, width 280, height 40. The clamps keep y and
    // width from going negative on a very small screen.
    return CGRectMake(20, std::max(0.0, screen.size.height - 120), std::max(0.0, screen.size.width - 40), 40);
}

}  // namespace

MessageBubble::MessageBubble(Text text)
    : UIView(bubbleFrame()), text_(text.isAbsent() ? Text::empty() : std::move(text)) {}

void MessageBubble::setUpClass(Class* c) {
    c->addClassMethod("showMessage:", &MessageBubble::showMessage);
    c->addMethod("text", &MessageBubble::text);
}

std::vector<Text> MessageBubble::shownMessages() {
    std::lock_guard lock(bubbles().mu);
    return bubbles().shown;
}

void MessageBubble::clearShownMessages() {
    std::lock_guard lock(bubbles().mu);
    bubbles().shown.clear();
}

std::vector<Ref<MessageBubble>> MessageBubble::visibleBubbles() {
    std::lock_guard lock(bubbles().mu);
    return bubbles().visible;
}

Ref<Object> MessageBubble::showMessage(Class*, SEL, Text text) {
    auto bubble = makeObject<MessageBubble>(std::move(text));
    bubble->show();
    return bubble;
}

// Held by the list of visible bubbles, and by its timer, until it hides.
void MessageBubble::show() {
    Ref<MessageBubble> self(this);
    {
        // The lock ends with this block, before any message or event goes out, so a listener can
        // call shownMessages or visibleBubbles without deadlocking.
        std::lock_guard lock(bubbles().mu);
        bubbles().shown.push_back(text_);
        bubbles().visible.push_back(self);
    }
    // Without a key window the bubble is still listed, announced and timed, but is in no window.
    if (const Ref<UIWindow> window = UIWindow::keyWindow()) send<void>(window, "addSubview:", self);
    emitViewEvent(ViewEvent(ViewEvent::Kind::BubbleShown, this, text_));
    scheduleTimer(kShowSeconds, false, [self] { self->hide(); });
}

void MessageBubble::hide() {
    // Erasing from the list and leaving the superview may drop the last other references; this one
    // keeps the object alive until the event has been emitted.
    Ref<MessageBubble> keep(this);
    {
        std::lock_guard lock(bubbles().mu);
        auto& list = bubbles().visible;
        list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    }
    send<void>(this, "removeFromSuperview");
    emitViewEvent(ViewEvent(ViewEvent::Kind::BubbleHidden, this, text_));
}

Text MessageBubble::text(id self, SEL) { return static_cast<MessageBubble*>(self)->text_; }
