/*
 * Plays one phone call as a single process would show it, driven by timers on the run loop.
 * start() schedules the steps by clock time: the call coming in, the ringing ending, the call
 * ending, perhaps the recents list, and last the finished flag. Each step picks its work by
 * process and version, either updating the shared telephony manager or building and removing views
 * under one window. Steps can run after the views they deal with are gone, so the view references
 * double as the record of what is on screen and are tested before use.
 */
#include "platform/phone/CallFlow.h"

#include "platform/device/Device.h"

#include <utility>

namespace {

// The second write of the caller text follows the first by this much.
constexpr double kRedrawDelay = 0.5;
// The recents list comes up this long after the call.
constexpr double kRecentsDelay = 1.0;

// An absent text is reported as "(null)", which keeps it apart from an empty one in the notes.
std::string utf8(const Text& t) { return t.isAbsent() ? "(null)" : t.utf8(); }

}  // namespace

PhoneCallFlow::PhoneCallFlow(PhoneProcess process, int majorVersion, CallScenario scenario,
                             std::function<void(const std::string&)> note)
    : process_(process), version_(majorVersion), scenario_(std::move(scenario)), note_(std::move(note)) {
    window_ = makeObject<UIView>(mainScreenBounds());
}

PhoneCallFlow::~PhoneCallFlow() {
    // The timer callbacks hold a bare `this`, so none may be left pending once the object is gone.
    // Ids of timers that have already fired are still in the list and are cancelled along with the
    // rest.
    for (TimerId t : timers_) cancelTimer(t);
}

void PhoneCallFlow::say(const std::string& line) const {
    // The note function may be empty, and calling an empty std::function throws.
    if (note_) note_(line);
}

void PhoneCallFlow::after(double seconds, void (PhoneCallFlow::*step)()) {
    timers_.push_back(scheduleTimer(seconds, false, [this, step] { (this->*step)(); }));
}

// With the default scenario this is 1 + 8 + 10 = 19 seconds, or 1 + 8 = 9 for a missed call. The
// recents list adds one more second, under the same condition that start() uses to schedule it;
// the two must stay alike, or the flow would finish before the list is shown.
double PhoneCallFlow::duration() const {
    double d = scenario_.startDelay + scenario_.ringSeconds;
    if (scenario_.answered) d += scenario_.callSeconds;
    if (scenario_.showRecents && process_ == PhoneProcess::PhoneApp && version_ >= 7) d += kRecentsDelay;
    return d;
}

void PhoneCallFlow::start() {
    // A second call would schedule every step twice, so only the first one counts.
    if (started_) return;
    started_ = true;
    if (process_ == PhoneProcess::HomeScreen) {
        SBTelephonyManager::shared()->setDataConnectionType(scenario_.dataConnectionType);
        SBTelephonyManager::shared()->setCallState(false, false);
        // The home screen looks at the telephony state every second as well,
        // which is when a change written by another process is taken up.
        timers_.push_back(scheduleTimer(1.0, true, [this] { updateSpringBoard(); }));
    }
    // Any other process hears nothing of the call; it only runs as long.
    if (process_ == PhoneProcess::Other) {
        after(duration() + 0.05, &PhoneCallFlow::finish);
        return;
    }
    const double t0 = scenario_.startDelay;
    const double ringEnd = t0 + scenario_.ringSeconds;
    // All these delays count from start(), not from the step before.
    after(t0, &PhoneCallFlow::incoming);
    after(ringEnd, &PhoneCallFlow::ringingEnded);
    // A missed call gets no timer for its end; ringingEnded() does that work itself.
    if (scenario_.answered) after(ringEnd + scenario_.callSeconds, &PhoneCallFlow::ended);
    if (scenario_.showRecents && process_ == PhoneProcess::PhoneApp && version_ >= 7)
        after(duration(), &PhoneCallFlow::showRecents);
    // Just after the last step, whose timer may be due at the same moment.
    after(duration() + 0.05, &PhoneCallFlow::finish);
}

void PhoneCallFlow::updateSpringBoard() { send<void>(SBTelephonyManager::shared(), "updateSpringBoard"); }

void PhoneCallFlow::finish() { finished_ = true; }

void PhoneCallFlow::remove(Ref<UIView> view) {
    // A null view is skipped, so ended() can pass all its views without knowing which of them this
    // process and version put up.
    if (view) send<void>(view, "removeFromSuperview");
}

// ---------------------------------------------------------------- the call's steps

void PhoneCallFlow::incoming() {
    say("call: incoming " + utf8(scenario_.number));
    switch (process_) {
    case PhoneProcess::HomeScreen:
        // The first flag is true only while the call rings, the second only while an answered call
        // lasts. The state is set before updateSpringBoard so that the update sees the new values.
        SBTelephonyManager::shared()->setCallState(true, false);
        updateSpringBoard();
        if (version_ <= 7) presentIncomingCallAlert();
        break;
    case PhoneProcess::PhoneApp:
    case PhoneProcess::InCallService:
        // Tested first because the in-call condition below, version 5 or later, would also take
        // version 8. The phone application from version 8 on matches neither branch and shows
        // nothing here.
        if (process_ == PhoneProcess::InCallService && version_ >= 8) {
            showIncomingCallParticipant();
        } else if ((process_ == PhoneProcess::PhoneApp && version_ <= 7) ||
                   (process_ == PhoneProcess::InCallService && version_ >= 5)) {
            showIncomingCallScreen();
            // Only the phone application can get here with a version below 5, as the in-call
            // service needs at least 5.
            if (version_ < 5) after(kRedrawDelay, &PhoneCallFlow::redrawIncomingCallScreen);
            // These two delays count from the moment the call comes in: with a start delay of 1, a
            // value of 3 fires 4 seconds after start().
            if (scenario_.redrawAfter > 0) after(scenario_.redrawAfter, &PhoneCallFlow::writeCallerAgain);
            if (scenario_.newCallViewAfter > 0)
                after(scenario_.newCallViewAfter, &PhoneCallFlow::replaceIncomingCallScreen);
        }
        break;
    case PhoneProcess::Other:
        break;
    }
}

void PhoneCallFlow::presentIncomingCallAlert() {
    alertDisplay_ = makeObject<SBCallAlertDisplay>(send<CGRect>(window_, "frame"));
    send<void>(window_, "addSubview:", alertDisplay_);
    Ref<SBCallAlert> alert = makeObject<SBCallAlert>(scenario_.number);
    send<void>(alertDisplay_, "setAlert:", alert);
}

void PhoneCallFlow::showIncomingCallScreen() {
    const double width = send<CGRect>(window_, "frame").size.width;
    const CGRect frame = CGRectMake(0, 20, width, 96);
    if (process_ == PhoneProcess::PhoneApp)
        callView_ = makeObject<MPIncomingPhoneCallControllerLCDView>(frame);
    else
        callView_ = makeObject<InCallLCDView>(frame);
    send<void>(window_, "addSubview:", callView_);
    send<void>(callView_, "setText:", scenario_.number);
    send<void>(callView_, "setLabel:", Text("mobile"));
}

void PhoneCallFlow::redrawIncomingCallScreen() {
    if (callView_) send<void>(callView_, "setText:", scenario_.number);
}

void PhoneCallFlow::writeCallerAgain() {
    // The delay may outlast the call. With the default times the call ends at 19 seconds, so a
    // redrawAfter of 20 fires at 21 and finds no view.
    if (!callView_) return;
    say("call: caller written again");
    // Goes through the redraw function so that the write comes from a function with IncomingCall
    // in its name.
    redrawIncomingCallScreen();
}

void PhoneCallFlow::replaceIncomingCallScreen() {
    if (!callView_) return;
    say("call: new call view");
    remove(callView_);
    // Dropped before the new view is built, so the old one is not kept alive by this reference;
    // the new view then gets its number and label afresh.
    callView_.reset();
    showIncomingCallScreen();
}

void PhoneCallFlow::showIncomingCallParticipant() {
    const double width = send<CGRect>(window_, "frame").size.width;
    participants_ = makeObject<PHCallParticipantsView>(CGRectMake(0, 40, width, 200));
    Ref<UIView> single = makeObject<PHSingleCallParticipantLabelView>(CGRectMake(0, 0, width, 80));
    Ref<UIView> holder = makeObject<UIView>(CGRectMake(0, 0, width, 60));
    Ref<UIView> marquee = makeObject<UIView>(CGRectMake(10, 10, width - 20, 40));
    nameLabel_ = makeObject<UILabel>(CGRectMake(0, 0, width - 20, 40));
    send<void>(marquee, "addSubview:", nameLabel_);
    send<void>(holder, "addSubview:", marquee);
    send<void>(single, "addSubview:", holder);
    send<void>(participants_, "addSubview:", single);
    send<void>(window_, "addSubview:", participants_);
    // The text is set last, when the label already has its whole chain of parents up to the
    // window.
    send<void>(nameLabel_, "setText:", scenario_.number);
}

void PhoneCallFlow::showIncomingCallBar() {
    const double width = send<CGRect>(window_, "frame").size.width;
    // Starts at 116, right below the LCD view, which covers 20 to 20 + 96.
    callBar_ = makeObject<UIView>(CGRectMake(0, 116, width, 44));
    callBarMain_ = makeObject<CallBarMainLabel>(CGRectMake(10, 2, width - 20, 22));
    Ref<CallBarInfoLabel> info = makeObject<CallBarInfoLabel>(CGRectMake(10, 24, width - 20, 18));
    send<void>(callBar_, "addSubview:", callBarMain_);
    send<void>(callBar_, "addSubview:", info);
    send<void>(window_, "addSubview:", callBar_);
    send<void>(callBarMain_, "setText:", scenario_.number);
    send<void>(info, "setText:", Text("00:00"));
}

void PhoneCallFlow::redrawIncomingCallBar() {
    // The bar is already gone if the answered call lasted less than the redraw delay.
    if (callBarMain_) send<void>(callBarMain_, "setText:", scenario_.number);
}

void PhoneCallFlow::ringingEnded() {
    say(scenario_.answered ? "call: answered" : "call: missed");
    switch (process_) {
    case PhoneProcess::HomeScreen:
        // A missed call gives false for both flags, which is already the idle state, so the home
        // screen needs no further step.
        SBTelephonyManager::shared()->setCallState(false, scenario_.answered);
        if (alertDisplay_) {
            send<void>(alertDisplay_, "stopRingingOrVibrating");
            remove(alertDisplay_);
            alertDisplay_.reset();
        }
        updateSpringBoard();
        break;
    case PhoneProcess::PhoneApp:
    case PhoneProcess::InCallService:
        if (!scenario_.answered) {
            // Takes the call views down at once, since no later step would do it for a missed
            // call.
            ended();
        } else if (process_ == PhoneProcess::PhoneApp && version_ <= 6) {
            showIncomingCallBar();
            after(kRedrawDelay, &PhoneCallFlow::redrawIncomingCallBar);
        }
        break;
    case PhoneProcess::Other:
        break;
    }
}

void PhoneCallFlow::ended() {
    // ringingEnded() also comes here for a missed call, which has already been noted as missed.
    if (scenario_.answered) say("call: ended");
    if (process_ == PhoneProcess::HomeScreen) {
        SBTelephonyManager::shared()->setCallState(false, false);
        updateSpringBoard();
        return;
    }
    // The call's views go; the phone keeps no reference to them.
    remove(callView_);
    callView_.reset();
    remove(callBar_);
    callBar_.reset();
    callBarMain_.reset();
    remove(participants_);
    participants_.reset();
    nameLabel_.reset();
}

void PhoneCallFlow::showRecents() {
    const CGRect screen = send<CGRect>(window_, "frame");
    recentsList_ = makeObject<UIView>(CGRectMake(0, 64, screen.size.width, screen.size.height - 64));
    send<void>(window_, "addSubview:", recentsList_);
    // The call just made comes first, then the scenario's further entries in their given order.
    std::vector<Text> numbers{scenario_.number};
    numbers.insert(numbers.end(), scenario_.moreRecents.begin(), scenario_.moreRecents.end());
    say("recents: " + std::to_string(numbers.size()) + (numbers.size() == 1 ? " call" : " calls"));
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Rows are 60 high and placed relative to the list, so the third one starts at 120.
        Ref<PHRecentsCell> cell =
            makeObject<PHRecentsCell>(CGRectMake(0, 60.0 * static_cast<double>(i), screen.size.width, 60));
        send<void>(recentsList_, "addSubview:", cell);
        Ref<PHRecentCall> call = makeObject<PHRecentCall>(numbers[i], Text("mobile"));
        send<void>(cell, "setCall:", call);
        recentsCells_.push_back(cell);
        // The texts are read back from the cell's labels after setCall:, so the note tells what
        // the row shows rather than what was passed in.
        say("recents " + std::to_string(i) + ": " + utf8(send<Text>(cell->callerNameLabel(), "text")) + " | " +
            utf8(send<Text>(cell->callerLabelLabel(), "text")));
    }
}
