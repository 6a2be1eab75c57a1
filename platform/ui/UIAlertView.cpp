/*
 * Shows an alert by adding it to one process-wide list and closes it by taking it out; being in
 * that list is what visible means. Showing reports the event and then calls the hook. A tap tells
 * the delegate first and closes afterwards, while a dismissal by code only closes. The lock covers
 * the list and the hook but is released before observers, hook or delegate run, so these may show
 * or close alerts themselves.
 */
#include "platform/ui/UIAlertView.h"

#include "platform/ui/ViewEvent.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Alerts on screen. Allocated once and never freed, so that nothing is
// released while statics are torn down.
struct AlertState {
    std::mutex mu;
    // Shared so that show() can copy it under the lock and call it afterwards; a handler replaced
    // meanwhile lives until that call returns.
    std::shared_ptr<const std::function<void(const Ref<UIAlertView>&)>> alertShown;
    std::vector<Ref<UIAlertView>> visibleAlerts;
};

AlertState& alertState() {
    static AlertState* const s = new AlertState;
    return *s;
}

}  // namespace

void registerAlertClasses() { UIAlertView::cls(); }

// ---------------------------------------------------------------- UIAlertView

UIAlertView::UIAlertView(Text title, Text message, id delegate, Text cancelButtonTitle,
                         std::vector<Text> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    // Absent titles are skipped and take no number. With "No" as cancel and "Yes" as other, No is
    // 0 and Yes is 1; without a cancel title, Yes is 0.
    if (cancelButtonTitle.isPresent()) buttons_.push_back(std::move(cancelButtonTitle));
    for (auto& t : otherButtonTitles)
        if (t.isPresent()) buttons_.push_back(std::move(t));
}

void UIAlertView::setUpClass(Class* c) {
    c->addMethod("show", &UIAlertView::show);
    c->addMethod("dismissWithClickedButtonIndex:animated:", &UIAlertView::dismissWithClickedButtonIndexAnimated);
    c->addMethod("title", &UIAlertView::title);
    c->addMethod("message", &UIAlertView::message);
    c->addMethod("numberOfButtons", &UIAlertView::numberOfButtons);
    c->addMethod("buttonTitleAtIndex:", &UIAlertView::buttonTitleAtIndex);
    c->addMethod("isVisible", &UIAlertView::isVisible);
    c->addMethod("delegate", &UIAlertView::delegate);
}

std::vector<Ref<UIAlertView>> UIAlertView::visibleAlerts() {
    std::lock_guard lock(alertState().mu);
    // The caller gets a copy that holds its alerts, so it can close them while going through it.
    return alertState().visibleAlerts;
}

void UIAlertView::setAlertShownHandler(std::function<void(const Ref<UIAlertView>&)> handler) {
    // An empty function is stored as null, so show() need only test the pointer.
    auto next = handler ? std::make_shared<const std::function<void(const Ref<UIAlertView>&)>>(std::move(handler))
                        : nullptr;
    std::lock_guard lock(alertState().mu);
    alertState().alertShown = std::move(next);
}

// A shown alert is held by the list of visible alerts until it closes.
void UIAlertView::show(id self, SEL) {
    Ref<UIAlertView> alert(static_cast<UIAlertView*>(self));
    std::shared_ptr<const std::function<void(const Ref<UIAlertView>&)>> hook;
    {
        std::lock_guard lock(alertState().mu);
        auto& list = alertState().visibleAlerts;
        // Showing an alert that is already visible does nothing: no second entry, event or hook
        // call.
        if (std::find(list.begin(), list.end(), alert) != list.end()) return;
        list.push_back(alert);
        hook = alertState().alertShown;
    }
    ViewEvent e(ViewEvent::Kind::AlertShown);
    e.view = self;
    e.text = alert->title_;
    // Goes out before the hook, so an observer hears of the alert before the scripted user can
    // react to it.
    emitViewEvent(e);
    if (hook) (*hook)(alert);
}

void UIAlertView::close(long index) {
    Ref<UIAlertView> keep(this);   // the list may hold the last reference
    {
        std::lock_guard lock(alertState().mu);
        auto& list = alertState().visibleAlerts;
        auto it = std::find(list.begin(), list.end(), keep);
        // Makes closing twice harmless and gives one closed event per showing. This happens when
        // the delegate dismisses the alert while handling the click and tapButton then closes it
        // again.
        if (it == list.end()) return;
        list.erase(it);
    }
    ViewEvent e(ViewEvent::Kind::AlertClosed);
    e.view = this;
    e.text = title_;
    // Passed on as given; only tapButton checks it against the buttons.
    e.index = index;
    emitViewEvent(e);
}

void UIAlertView::tapButton(long index) {
    Ref<UIAlertView> keep(this);
    // Both checks come before the delegate is told, so a refused tap changes nothing. With two
    // buttons, 0 and 1 pass and 2 raises.
    if (!send<bool>(this, "isVisible"))
        raise("NSInternalInconsistencyException", "tapButton: the alert is not showing");
    if (index < 0 || index >= static_cast<long>(buttons_.size()))
        raise("NSRangeException", "tapButton: no button " + std::to_string(index));
    static const SEL clicked = sel_registerName("alertView:clickedButtonAtIndex:");
    // Holds the delegate for the length of the call. If it is already gone, or does not implement
    // the method, the tap just closes the alert.
    Ref<Object> delegate = delegate_.load();
    try {
        if (delegate && respondsToSelector(delegate.get(), clicked))
            send<void>(delegate, clicked, static_cast<id>(this), index);
    } catch (...) {
        // A delegate that throws still gets its alert closed before the exception goes on to the
        // caller.
        close(index);
        throw;
    }
    close(index);
}

void UIAlertView::dismissWithClickedButtonIndexAnimated(id self, SEL, long index, bool) {
    // Closed by code: the delegate hears nothing.
    static_cast<UIAlertView*>(self)->close(index);
}

Text UIAlertView::title(id self, SEL) { return static_cast<UIAlertView*>(self)->title_; }
Text UIAlertView::message(id self, SEL) { return static_cast<UIAlertView*>(self)->message_; }
long UIAlertView::numberOfButtons(id self, SEL) {
    return static_cast<long>(static_cast<UIAlertView*>(self)->buttons_.size());
}

// Absent past the buttons.
Text UIAlertView::buttonTitleAtIndex(id self, SEL, long index) {
    auto* a = static_cast<UIAlertView*>(self);
    // A negative index must be caught before the cast below, which would turn it into a huge
    // position.
    if (index < 0 || index >= static_cast<long>(a->buttons_.size())) return Text();
    return a->buttons_[static_cast<std::size_t>(index)];
}

bool UIAlertView::isVisible(id self, SEL) {
    std::lock_guard lock(alertState().mu);
    const auto& list = alertState().visibleAlerts;
    return std::any_of(list.begin(), list.end(), [self](const Ref<UIAlertView>& a) { return a.get() == self; });
}

Ref<Object> UIAlertView::delegate(id self, SEL) { return static_cast<UIAlertView*>(self)->delegate_.load(); }
