/*
 * Turns view events, opened URLs and alerts into text lines for a sink, and can press alert
 * buttons after a delay. Once installed, CallScreenLog gets the events in handle(), finds out by
 * climbing the superviews whether the view is under the window, and passes the finished line to
 * out(). The logo is handled as a state, so a line appears only when its visibility flips.
 * ScriptedUser holds a reference to the log and writes its presses there, so the log has to
 * outlive it.
 */
#include "platform/phone/PhoneHost.h"

#include "platform/foundation/Text.h"

#include <cstdio>

namespace {

std::string num(double v) {
    char buf[32];
    // Negative zero also equals 0 and is replaced here, since %g would print it as "-0".
    std::snprintf(buf, sizeof buf, "%g", v == 0 ? 0.0 : v);
    return buf;
}

// Keeps an absent text apart from an empty one in the output.
std::string utf8(const Text& t) { return t.isAbsent() ? "(null)" : t.utf8(); }

std::string quoted(const Text& t) { return "\"" + utf8(t) + "\""; }

bool isClass(Object* o, const char* name) { return o && className(o) == Text(name); }

Ref<Object> superviewOf(Object* view) { return send<Ref<Object>>(view, "superview"); }

// The class name of the superview of the superview's superview, or absent.
Text thirdAncestorClass(Object* view) {
    Ref<Object> v(view);
    // With fewer than three ancestors v becomes null early, the loop stops and the result is the
    // absent text.
    for (int i = 0; i < 3 && v; ++i) v = superviewOf(v.get());
    return v ? className(v.get()) : Text();
}

const char* lineName(ViewEvent::Kind kind) {
    switch (kind) {
    case ViewEvent::Kind::MainLine: return "main line";
    case ViewEvent::Kind::LabelLine: return "label line";
    case ViewEvent::Kind::SecondLine: return "second line";
    case ViewEvent::Kind::AlternateLabel: return "alternate label";
    // handle() calls this only for the four line kinds, so the null never gets into its string
    // concatenation.
    default: return nullptr;
    }
}

// What a label's text is on the call screen, or null for labels not watched.
const char* labelRole(Object* label) {
    if (isClass(label, "CallBarMainLabel")) return "call bar main line";
    if (isClass(label, "CallBarInfoLabel")) return "call bar label line";
    // The first match wins: a label with this tag is a label line even inside a
    // PHSingleCallParticipantLabelView.
    if (send<long>(label, "tag") == kDisplayLabelTag) return "label line";
    if (thirdAncestorClass(label) == Text("PHSingleCallParticipantLabelView")) return "main line";
    return nullptr;
}

}  // namespace

std::string frameText(const CGRect& f) {
    return "(" + num(f.origin.x) + " " + num(f.origin.y) + "; " + num(f.size.width) + " " + num(f.size.height) + ")";
}

// ---------------------------------------------------------------- CallScreenLog

CallScreenLog::CallScreenLog(Sink sink) : sink_(std::move(sink)) {}

CallScreenLog::~CallScreenLog() {
    // The handlers capture this, so they must go before the object does. A log that was never
    // installed leaves handlers set by others alone.
    if (installed_) {
        setViewObserver(nullptr);
        UIApplication::setOpenURLHandler(nullptr);
    }
}

void CallScreenLog::setWindow(const Ref<UIView>& window) {
    std::lock_guard lock(mu_);
    window_ = window;
}

void CallScreenLog::install() {
    installed_ = true;
    setViewObserver([this](const ViewEvent& e) { handle(e); });
    UIApplication::setOpenURLHandler([this](const Text& url) {
        out("open URL: " + utf8(url));
        return true;
    });
}

void CallScreenLog::note(const std::string& line) { out(line); }

// The mutex is recursive because handle() already holds it when it gets here. The sink runs under
// the lock, so lines from several threads come out one at a time.
void CallScreenLog::out(const std::string& line) {
    std::lock_guard lock(mu_);
    if (sink_) sink_(line);
}

// The climb starts at the view itself, so the window counts as on screen. The window is held
// weakly: when it is unset or gone, every view is off-screen.
bool CallScreenLog::onScreen(Object* view) const {
    Ref<UIView> window = window_.load();
    if (!window) return false;
    for (Ref<Object> v(view); v; v = superviewOf(v.get()))
        if (v.get() == window.get()) return true;
    return false;
}

std::string CallScreenLog::where(Object* view) const { return onScreen(view) ? "" : "off-screen "; }

// Called with the lock held. A destroyed logo loads as null from the weak reference and counts as
// hidden; the null test must come first, before the messages to it. Only the logo's own hidden
// flag is asked, not those of its ancestors.
void CallScreenLog::checkLogo() {
    Ref<Object> logo = logo_.load();
    const bool visible = logo && !send<bool>(logo, "isHidden") && onScreen(logo.get());
    if (visible == logoVisible_) return;
    logoVisible_ = visible;
    out(visible ? "logo shown " + frameText(send<CGRect>(logo, "frame")) : "logo hidden");
}

void CallScreenLog::handle(const ViewEvent& e) {
    std::lock_guard lock(mu_);
    switch (e.kind) {
    case ViewEvent::Kind::MainLine:
    case ViewEvent::Kind::LabelLine:
    case ViewEvent::Kind::SecondLine:
    case ViewEvent::Kind::AlternateLabel:
        out(where(e.view) + lineName(e.kind) + ": " + utf8(e.text));
        break;
    case ViewEvent::Kind::TextChanged:
        if (const char* role = labelRole(e.view)) out(where(e.view) + role + ": " + utf8(e.text));
        break;
    case ViewEvent::Kind::SubviewAdded:
        // Subclasses of UILabel count here too, unlike in isClass, which compares the exact class
        // name.
        if (e.superview && send<long>(e.superview, "tag") == kOverlayTag && isKindOfClass(e.view, UILabel::cls()))
            out(where(e.view) + "banner: " + utf8(send<Text>(e.view, "text")) + " overlay " +
                frameText(send<CGRect>(e.superview, "frame")));
        if (send<long>(e.view, "tag") == kLogoTag) logo_ = e.view;
        // Checked after each added view, not just the logo, because adding one of its ancestors to
        // the window also brings it on screen.
        checkLogo();
        break;
    case ViewEvent::Kind::RemovedFromSuperview:
    case ViewEvent::Kind::HiddenChanged:
        // The view concerned may be an ancestor of the logo, so the state is worked out afresh
        // whichever view it was.
        checkLogo();
        break;
    case ViewEvent::Kind::AlertShown: {
        std::string line = "question: " + quoted(send<Text>(e.view, "title")) + " " +
                           quoted(send<Text>(e.view, "message")) + " buttons";
        const long n = send<long>(e.view, "numberOfButtons");
        for (long i = 0; i < n; ++i) line += " " + quoted(send<Text>(e.view, "buttonTitleAtIndex:", i));
        out(line);
        break;
    }
    case ViewEvent::Kind::AlertClosed:
        out("question closed");
        break;
    case ViewEvent::Kind::FrameChanged:
        break;
    }
}

// ---------------------------------------------------------------- ScriptedUser

ScriptedUser::ScriptedUser(AlertAnswer answer, double delaySeconds, CallScreenLog& log)
    : answer_(answer), delay_(delaySeconds), log_(log) {}

// The shown handler goes first, so that no new timer is added while the old ones are cancelled;
// both capture this.
ScriptedUser::~ScriptedUser() {
    if (installed_) UIAlertView::setAlertShownHandler(nullptr);
    for (TimerId t : timers_) cancelTimer(t);
}

void ScriptedUser::install() {
    installed_ = true;
    UIAlertView::setAlertShownHandler([this](const Ref<UIAlertView>& alert) {
        if (answer_ == AlertAnswer::None) return;
        // The timer holds a reference to the alert, which keeps it alive until it is answered,
        // even if it was closed before.
        timers_.push_back(scheduleTimer(delay_, false, [this, alert] { this->answer(alert); }));
    });
}

void ScriptedUser::answer(const Ref<UIAlertView>& alert) {
    if (!send<bool>(alert, "isVisible")) return;   // closed meanwhile
    // None cannot arrive here, as the handler sets no timer for it.
    const long index = answer_ == AlertAnswer::Yes ? 0 : 1;
    try {
        // Logged before the tap, so that the press stands ahead of the lines the tap itself
        // causes. An Exception from the title lookup or the tap ends as a log line and does not
        // leave the timer's callback.
        log_.note("pressed: " + quoted(send<Text>(alert, "buttonTitleAtIndex:", index)) + " (button " +
                  std::to_string(index) + ")");
        alert->tapButton(index);
    } catch (const Exception& ex) {
        log_.note("tap failed: " + ex.reason());
    }
}
