/*
 * Keeps a search bar's text and settings, and passes the keyboard focus between it and other
 * responders. The scripted user's methods act through the same selectors that code uses, then tell
 * the delegate what the user did. Focus is not a field here: it lives in the shared first
 * responder, so at most one object holds it. Callbacks run in the middle of these methods and may
 * change the delegate or release the bar, which is why references are taken and the delegate is
 * loaded anew.
 */
#include "platform/ui/UISearchBar.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAction.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UISupport.h"
#include "platform/ui/ViewEvent.h"

void registerSearchBarClasses() { UISearchBar::cls(); }

void UISearchBar::setUpClass(Class* c) {
    addAlloc<UISearchBar>(c);
    c->addClassMethod("appearance", &UIAppearance::appearance);
    c->addMethod("text", &UISearchBar::text);
    c->addMethod("setText:", &UISearchBar::setText);
    c->addMethod("delegate", &UISearchBar::delegate);
    c->addMethod("setDelegate:", &UISearchBar::setDelegate);
    c->addMethod("showsCancelButton", &UISearchBar::showsCancelButton);
    c->addMethod("setShowsCancelButton:", &UISearchBar::setShowsCancelButton);
    c->addMethod("setShowsCancelButton:animated:", &UISearchBar::setShowsCancelButtonAnimated);
    c->addMethod("autocorrectionType", &UISearchBar::autocorrectionType);
    c->addMethod("setAutocorrectionType:", &UISearchBar::setAutocorrectionType);
    c->addMethod("barStyle", &UISearchBar::barStyle);
    c->addMethod("setBarStyle:", &UISearchBar::setBarStyle);
    c->addMethod("barTintColor", &UISearchBar::barTintColor);
    c->addMethod("setBarTintColor:", &UISearchBar::setBarTintColor);
    c->addMethod("becomeFirstResponder", &UISearchBar::becomeFirstResponder);
    c->addMethod("resignFirstResponder", &UISearchBar::resignFirstResponder);
    c->addMethod("isFirstResponder", &UISearchBar::isFirstResponder);
}

// Sends a message whose one argument is the bar. The weak delegate is loaded into a strong
// reference, so it stays alive until its handler returns; a missing delegate or method is passed
// over.
void UISearchBar::tell(const char* selector) {
    const Ref<Object> delegate = delegate_.load();
    if (delegate && respondsToSelector(delegate.get(), selector)) send<void>(delegate, selector, static_cast<id>(this));
}

Text UISearchBar::text(id self, SEL) { return static_cast<UISearchBar*>(self)->text_; }

// An absent text shows as empty, as the platform's text entries do.
void UISearchBar::setText(id self, SEL, Text text) {
    auto* b = static_cast<UISearchBar*>(self);
    b->text_ = text.isAbsent() ? Text::empty() : std::move(text);
    // Reads the stored text because the argument may have been moved from. The event goes out even
    // when the new text equals the old one.
    emitViewEvent(ViewEvent(ViewEvent::Kind::TextChanged, self, b->text_));
}

Ref<Object> UISearchBar::delegate(id self, SEL) { return static_cast<UISearchBar*>(self)->delegate_.load(); }
void UISearchBar::setDelegate(id self, SEL, id delegate) { static_cast<UISearchBar*>(self)->delegate_ = delegate; }
bool UISearchBar::showsCancelButton(id self, SEL) { return static_cast<UISearchBar*>(self)->showsCancelButton_; }
void UISearchBar::setShowsCancelButton(id self, SEL, bool shows) {
    static_cast<UISearchBar*>(self)->showsCancelButton_ = shows;
}
void UISearchBar::setShowsCancelButtonAnimated(id self, SEL, bool shows, bool) {
    static_cast<UISearchBar*>(self)->showsCancelButton_ = shows;
}
long UISearchBar::autocorrectionType(id self, SEL) { return static_cast<UISearchBar*>(self)->autocorrectionType_; }
void UISearchBar::setAutocorrectionType(id self, SEL, long type) {
    static_cast<UISearchBar*>(self)->autocorrectionType_ = type;
}
long UISearchBar::barStyle(id self, SEL) { return static_cast<UISearchBar*>(self)->barStyle_; }
void UISearchBar::setBarStyle(id self, SEL, long style) { static_cast<UISearchBar*>(self)->barStyle_ = style; }

// The bar's own colour wins; without one, the value set on the appearance of the bar's class is
// returned.
Ref<Object> UISearchBar::barTintColor(id self, SEL) {
    auto* b = static_cast<UISearchBar*>(self);
    if (b->barTintColor_) return b->barTintColor_;
    return UIAppearance::objectFor(b->isa(), "barTintColor");
}

// Nil clears the bar's own colour, so the getter falls back to the appearance again.
void UISearchBar::setBarTintColor(id self, SEL, id color) {
    static_cast<UISearchBar*>(self)->barTintColor_ = ui::expectKind<UIColor>(color, "setBarTintColor:", "a UIColor");
}

// The keyboard moves here from whoever had it; that one's editing ends first.
bool UISearchBar::becomeFirstResponder(id self, SEL) {
    auto* b = static_cast<UISearchBar*>(self);
    const Ref<Object> previous = ui::firstResponder();
    // A bar that is already being edited succeeds here without a second begin message.
    if (previous.get() == self) return true;
    // Sent as a message so that the other responder's own resign code runs. If it refuses, the
    // focus stays there and this bar's delegate hears nothing.
    if (previous && !send<bool>(previous, "resignFirstResponder")) return false;
    // Set before the delegate is told, so a handler that asks isFirstResponder gets true.
    ui::setFirstResponder(self);
    b->tell("searchBarTextDidBeginEditing:");
    return true;
}

bool UISearchBar::resignFirstResponder(id self, SEL) {
    // A bar without the focus has nothing to end: it answers true and leaves the real holder
    // alone.
    if (ui::firstResponder().get() != self) return true;
    ui::setFirstResponder(nullptr);
    static_cast<UISearchBar*>(self)->tell("searchBarTextDidEndEditing:");
    return true;
}

bool UISearchBar::isFirstResponder(id self, SEL) { return ui::firstResponder().get() == self; }

// ---------------------------------------------------------------- scripted user

void UISearchBar::type(const Text& text) {
    // A delegate may drop the last other reference to the bar during these calls; this one keeps
    // it alive to the end.
    Ref<UISearchBar> keep(this);
    ui::requireTouchable(this, "type");
    send<bool>(this, "becomeFirstResponder");
    // The view observer sees the new text before the delegate hears of the typing.
    send<void>(this, "setText:", text);
    // Loaded after editing has begun, since the begin handler may have replaced the delegate.
    const Ref<Object> delegate = delegate_.load();
    if (delegate && respondsToSelector(delegate.get(), "searchBar:textDidChange:"))
        send<void>(delegate, "searchBar:textDidChange:", static_cast<id>(this), text_);
}

void UISearchBar::tapSearchButton() {
    Ref<UISearchBar> keep(this);
    ui::requireTouchable(this, "tapSearchButton");
    // Begins editing first if needed, so the delegate hears of the beginning before the search
    // key. Editing is not ended here.
    if (!send<bool>(this, "isFirstResponder")) send<bool>(this, "becomeFirstResponder");
    tell("searchBarSearchButtonClicked:");
}

bool UISearchBar::tapCancelButton() {
    Ref<UISearchBar> keep(this);
    ui::requireTouchable(this, "tapCancelButton");
    // Without a visible button there is nothing to tap, so the delegate is not told.
    if (!showsCancelButton_) return false;
    tell("searchBarCancelButtonClicked:");
    return true;
}
