/*
 * Turns view events into printed lines, and plays a user who presses one chosen alert button. Once
 * installed, the log gets events through handle(), which holds the lock while describe() builds
 * the lines and out() passes them to the sink. ScriptedUser hooks the showing of alerts, waits on
 * a timer, then notes the press and taps.
 */
#include "platform/ui/ScreenLog.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UISupport.h"

std::string frameText(const CGRect& f) {
    using ui::describeNumber;
    return "(" + describeNumber(f.origin.x) + " " + describeNumber(f.origin.y) + "; " +
           describeNumber(f.size.width) + " " + describeNumber(f.size.height) + ")";
}

std::string printedText(const Text& t) { return t.isAbsent() ? "(null)" : t.utf8(); }

// An absent text keeps the quotes around its "(null)".
std::string quotedText(const Text& t) { return "\"" + printedText(t) + "\""; }

// ---------------------------------------------------------------- ScreenLog

ScreenLog::ScreenLog(Sink sink) : sink_(std::move(sink)) {}

ScreenLog::~ScreenLog() { uninstall(); }

void ScreenLog::setWindow(const Ref<UIView>& window) {
    std::lock_guard lock(mu_);
    window_ = window;
}

void ScreenLog::install() {
    installed_ = true;
    // Both handlers capture this log, so they must be cleared before it goes.
    setViewObserver([this](const ViewEvent& e) { handle(e); });
    UIApplication::setOpenURLHandler([this](const Text& url) {
        out("open URL: " + printedText(url));
        return true;
    });
}

void ScreenLog::uninstall() {
    // A log that was never installed leaves the process's handlers alone, and a second call does
    // nothing.
    if (!installed_) return;
    installed_ = false;
    setViewObserver(nullptr);
    UIApplication::setOpenURLHandler(nullptr);
}

void ScreenLog::note(const std::string& line) { out(line); }

void ScreenLog::out(const std::string& line) {
    // Often taken a second time on the same thread, since describe() already runs under handle()'s
    // lock; the mutex has to be recursive.
    std::lock_guard lock(mu_);
    if (sink_) sink_(line);
}

bool ScreenLog::onScreen(Object* view) const {
    Ref<UIView> window = window_.load();
    if (!window) return false;
    // The walk starts at the view itself, so the window counts as on screen. Without a living
    // window nothing does.
    for (Ref<Object> v(view); v; v = send<Ref<Object>>(v.get(), "superview"))
        if (v.get() == window.get()) return true;
    return false;
}

std::string ScreenLog::where(Object* view) const { return onScreen(view) ? "" : "off-screen "; }

void ScreenLog::handle(const ViewEvent& e) {
    std::lock_guard lock(mu_);
    describe(e);
}

void ScreenLog::describe(const ViewEvent& e) {
    switch (e.kind) {
    case ViewEvent::Kind::AlertShown: {
        std::string line = "question: " + quotedText(send<Text>(e.view, "title")) + " " +
                           quotedText(send<Text>(e.view, "message")) + " buttons";
        const long n = send<long>(e.view, "numberOfButtons");
        for (long i = 0; i < n; ++i) line += " " + quotedText(send<Text>(e.view, "buttonTitleAtIndex:", i));
        out(line);
        break;
    }
    case ViewEvent::Kind::AlertClosed:
        out("question closed");
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- ScriptedUser

ScriptedUser::ScriptedUser(std::optional<long> button, double delaySeconds, ScreenLog& log)
    : button_(button), delay_(delaySeconds), log_(log) {}

ScriptedUser::~ScriptedUser() {
    if (installed_) UIAlertView::setAlertShownHandler(nullptr);
    // A waiting callback holds a bare pointer to this user, so it must not outlive it.
    for (TimerId t : timers_) cancelTimer(t);
}

void ScriptedUser::install() {
    installed_ = true;
    UIAlertView::setAlertShownHandler([this](const Ref<UIAlertView>& alert) {
        if (!button_) return;
        // The callback holds the alert, so the later isVisible question is put to a living object
        // even if the alert has closed.
        timers_.push_back(scheduleTimer(delay_, false, [this, alert] { this->answer(alert); }));
    });
}

void ScriptedUser::answer(const Ref<UIAlertView>& alert) {
    if (!send<bool>(alert, "isVisible")) return;   // closed meanwhile
    const long index = *button_;
    try {
        // Noted before the tap, so this line precedes whatever the delegate causes. With button 2
        // on a two-button alert it prints "(null)", then tapButton raises, the failure is noted
        // and the alert stays open.
        log_.note("pressed: " + quotedText(send<Text>(alert, "buttonTitleAtIndex:", index)) + " (button " +
                  std::to_string(index) + ")");
        alert->tapButton(index);
    } catch (const Exception& ex) {
        log_.note("tap failed: " + ex.reason());
    }
}
