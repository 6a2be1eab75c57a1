/*
 * Keeps whether a spinner is running and adjusts its hidden state to match. Starting and stopping
 * both go through setAnimating(), which touches hidden only while hidesWhenStopped_ is set and
 * then reports the change. Animating is just a flag here; no timer or drawing stands behind it.
 * The style matters only for the size, through sideFor().
 */
#include "platform/ui/UIActivityIndicatorView.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/ViewEvent.h"

void registerActivityIndicatorClasses() { UIActivityIndicatorView::cls(); }

namespace {
// Any style other than the large one gets 20, unknown numbers included.
double sideFor(long style) { return style == UIActivityIndicatorViewStyleWhiteLarge ? 37.0 : 20.0; }
}  // namespace

UIActivityIndicatorView::UIActivityIndicatorView(long style)
    : UIView(CGRectMake(0, 0, sideFor(style), sideFor(style))), style_(style) {
    // Brings hidden in line with the starting fields, stopped and hiding when stopped. No stop
    // event is sent, as nothing was running.
    send<void>(this, "setHidden:", true);
}

UIActivityIndicatorView::UIActivityIndicatorView(CGRect frame)
    : UIView(frame), style_(UIActivityIndicatorViewStyleWhite) {
    // The given frame stays as it is; the white style counts only if sizeToFit is sent later.
    send<void>(this, "setHidden:", true);
}

void UIActivityIndicatorView::setUpClass(Class* c) {
    addAlloc<UIActivityIndicatorView>(c);
    c->addMethod("startAnimating", &UIActivityIndicatorView::startAnimating);
    c->addMethod("stopAnimating", &UIActivityIndicatorView::stopAnimating);
    c->addMethod("isAnimating", &UIActivityIndicatorView::isAnimating);
    c->addMethod("hidesWhenStopped", &UIActivityIndicatorView::hidesWhenStopped);
    c->addMethod("setHidesWhenStopped:", &UIActivityIndicatorView::setHidesWhenStopped);
    c->addMethod("activityIndicatorViewStyle", &UIActivityIndicatorView::activityIndicatorViewStyle);
    c->addMethod("setActivityIndicatorViewStyle:", &UIActivityIndicatorView::setActivityIndicatorViewStyle);
    c->addMethod("sizeToFit", &UIActivityIndicatorView::sizeToFit);
}

void UIActivityIndicatorView::setAnimating(bool on) {
    // A repeated start or stop sends no second event and leaves hidden alone, so starting a
    // running spinner does not show one that was hidden by hand.
    if (animating_ == on) return;
    animating_ = on;
    // Done before the event, so an observer that asks finds the new hidden state.
    if (hidesWhenStopped_) send<void>(this, "setHidden:", !on);
    emitViewEvent(ViewEvent(on ? ViewEvent::Kind::ActivityStarted : ViewEvent::Kind::ActivityStopped, this));
}

void UIActivityIndicatorView::startAnimating(id self, SEL) { static_cast<UIActivityIndicatorView*>(self)->setAnimating(true); }
void UIActivityIndicatorView::stopAnimating(id self, SEL) { static_cast<UIActivityIndicatorView*>(self)->setAnimating(false); }
bool UIActivityIndicatorView::isAnimating(id self, SEL) { return static_cast<UIActivityIndicatorView*>(self)->animating_; }
bool UIActivityIndicatorView::hidesWhenStopped(id self, SEL) { return static_cast<UIActivityIndicatorView*>(self)->hidesWhenStopped_; }

// Takes effect at once: a stopped indicator hides (or stays as it is when
// the flag is cleared).
void UIActivityIndicatorView::setHidesWhenStopped(id self, SEL, bool hides) {
    auto* a = static_cast<UIActivityIndicatorView*>(self);
    a->hidesWhenStopped_ = hides;
    // A running indicator is left showing; the new flag then takes effect when it stops.
    if (hides && !a->animating_ && !send<bool>(a, "isHidden")) send<void>(a, "setHidden:", true);
}

long UIActivityIndicatorView::activityIndicatorViewStyle(id self, SEL) { return static_cast<UIActivityIndicatorView*>(self)->style_; }
void UIActivityIndicatorView::setActivityIndicatorViewStyle(id self, SEL, long style) {
    // The frame keeps its old size until sizeToFit: going from white to large leaves 20 by 20
    // until then.
    static_cast<UIActivityIndicatorView*>(self)->style_ = style;
}

void UIActivityIndicatorView::sizeToFit(id self, SEL) {
    auto* a = static_cast<UIActivityIndicatorView*>(self);
    // Only the size changes, so the view grows from its origin and its centre moves: (10 10; 20
    // 20) in the large style becomes (10 10; 37 37).
    CGRect f = send<CGRect>(a, "frame");
    f.size.width = f.size.height = sideFor(a->style_);
    send<void>(a, "setFrame:", f);
}
