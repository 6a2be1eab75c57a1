/*
 * Declares to the runtime which phone classes a process has and what messages they answer. A table
 * of process and version ranges drives both the name list and the registration, and each
 * setUpClass ties selector names to static functions that cast self back to the C++ object. The
 * LCD setters store their text in the view and then emit a Host event, which callLineOf turns back
 * into a CallLine for whoever observes. The alert display and the recents cell hold no text of
 * their own: they send it on to their subviews as messages.
 */
#include "platform/phone/PhoneClasses.h"

#include "platform/device/Device.h"

namespace {

// Which process has which class, from which major version to which.
struct ClassRow {
    const char* name;
    PhoneProcess process;
    int from, to;
    Class* (*cls)();
};

// Serves as an open upper end. Ranges are inclusive, so a row with it matches up to major version
// 99.
constexpr int kLater = 99;

// A class may stand in several rows, one per process: InCallLCDView is there from 4 to 7 in the
// phone application but only from 5 to 7 in the in-call service.
const ClassRow kClassRows[] = {
    {"SBTelephonyManager", PhoneProcess::HomeScreen, 4, kLater, &SBTelephonyManager::cls},
    {"TPLCDView", PhoneProcess::HomeScreen, 4, kLater, &TPLCDView::cls},
    {"SBCallAlert", PhoneProcess::HomeScreen, 4, 7, &SBCallAlert::cls},
    {"SBCallAlertDisplay", PhoneProcess::HomeScreen, 4, 7, &SBCallAlertDisplay::cls},
    {"InCallLCDView", PhoneProcess::PhoneApp, 4, 7, &InCallLCDView::cls},
    {"MPIncomingPhoneCallControllerLCDView", PhoneProcess::PhoneApp, 4, 7,
     &MPIncomingPhoneCallControllerLCDView::cls},
    {"CallBarMainLabel", PhoneProcess::PhoneApp, 4, 6, &CallBarMainLabel::cls},
    {"CallBarInfoLabel", PhoneProcess::PhoneApp, 4, 6, &CallBarInfoLabel::cls},
    {"PHRecentCall", PhoneProcess::PhoneApp, 7, kLater, &PHRecentCall::cls},
    {"PHRecentsCell", PhoneProcess::PhoneApp, 7, kLater, &PHRecentsCell::cls},
    {"InCallLCDView", PhoneProcess::InCallService, 5, 7, &InCallLCDView::cls},
    {"PHCallParticipantsView", PhoneProcess::InCallService, 8, kLater, &PHCallParticipantsView::cls},
    {"PHSingleCallParticipantLabelView", PhoneProcess::InCallService, 8, kLater,
     &PHSingleCallParticipantLabelView::cls},
};

// The cast is unchecked, so self must already be a T. The callers rely on being added to T's own
// class in its setUpClass.
template <class T>
T* as(id self) {
    return static_cast<T*>(self);
}

// The line travels as a plain number in hostKind under the general Host kind, so a reader has to
// go through callLineOf to get it back.
void emit(CallLine line, id view, const Text& text) {
    ViewEvent e(ViewEvent::Kind::Host, view, text);
    e.hostKind = static_cast<long>(line);
    emitViewEvent(e);
}

}  // namespace

// The range check needs the CallLine values to stay contiguous, from MainLine (1) to
// AlternateLabel (4): hostKind 0 or 5 gives none. A line added after AlternateLabel needs the
// upper bound moved too.
std::optional<CallLine> callLineOf(const ViewEvent& event) {
    if (event.kind != ViewEvent::Kind::Host) return std::nullopt;
    if (event.hostKind < static_cast<long>(CallLine::MainLine) ||
        event.hostKind > static_cast<long>(CallLine::AlternateLabel))
        return std::nullopt;
    return static_cast<CallLine>(event.hostKind);
}

// The match is exact. Other has no row in kClassRows, so such a process gets the UI classes and no
// phone class.
PhoneProcess phoneProcessFor(const Text& bundleIdentifier) {
    if (bundleIdentifier == Text(kHomeScreenBundle)) return PhoneProcess::HomeScreen;
    if (bundleIdentifier == Text(kPhoneAppBundle)) return PhoneProcess::PhoneApp;
    if (bundleIdentifier == Text(kInCallServiceBundle)) return PhoneProcess::InCallService;
    return PhoneProcess::Other;
}

int majorVersionOf(const Text& systemVersion) { return systemVersion.intValue(); }

// Names come in table order. The phone application on 7 gives InCallLCDView,
// MPIncomingPhoneCallControllerLCDView, PHRecentCall and PHRecentsCell, as the call bar rows end
// at 6. The condition must stay the same as in registerPhoneClasses, or the list and the
// registered classes drift apart.
std::vector<std::string> phoneClassNames(PhoneProcess process, int majorVersion) {
    std::vector<std::string> names;
    for (const ClassRow& row : kClassRows)
        if (row.process == process && majorVersion >= row.from && majorVersion <= row.to)
            names.emplace_back(row.name);
    return names;
}

// cls() is called for its effect of making the class known; the returned Class* is not needed.
void registerPhoneClasses(PhoneProcess process, int majorVersion) {
    registerUIClasses();
    for (const ClassRow& row : kClassRows)
        if (row.process == process && majorVersion >= row.from && majorVersion <= row.to) row.cls();
}

// ---------------------------------------------------------------- SBTelephonyManager

void SBTelephonyManager::setUpClass(Class* c) {
    c->addClassMethod("sharedTelephonyManager", &SBTelephonyManager::sharedTelephonyManager);
    c->addMethod("updateSpringBoard", &SBTelephonyManager::updateSpringBoard);
    c->addMethod("incomingCallExists", &SBTelephonyManager::incomingCallExistsImpl);
    c->addMethod("inCall", &SBTelephonyManager::inCallImpl);
    c->addMethod("dataConnectionType", &SBTelephonyManager::dataConnectionTypeImpl);
}

Ref<SBTelephonyManager> SBTelephonyManager::shared() {
    // Never freed: the lookup's worker may still ask it while the process ends.
    static SBTelephonyManager* const manager = makeObject<SBTelephonyManager>().leakRef();
    // leakRef leaves one reference that no Ref owns, so the Refs handed out here can all go
    // without destroying the manager.
    return Ref<SBTelephonyManager>(manager);
}

// The flags are two separate atomics, so a reader can meet a state between the stores, and the
// order decides which. Answering a call goes from incoming true, inCall false to incoming false,
// inCall true; storing inCall first passes through true, true instead of false, false. This holds
// for one writer at a time, as no lock joins the two stores.
void SBTelephonyManager::setCallState(bool incomingCallExists, bool inCall) {
    // inCall first, so that a reader never sees a live call as over between
    // the two stores.
    if (inCall) {
        inCall_.store(true);
        incoming_.store(incomingCallExists);
    } else {
        // When no call is active, inCall is cleared last, so a call that ends still reads as
        // active until the incoming flag has its final value.
        incoming_.store(incomingCallExists);
        inCall_.store(false);
    }
}

Ref<Object> SBTelephonyManager::sharedTelephonyManager(Class*, SEL) { return shared(); }
// Only counts, so that updateCount() tells how often the message was sent.
void SBTelephonyManager::updateSpringBoard(id self, SEL) { as<SBTelephonyManager>(self)->updates_.fetch_add(1); }
bool SBTelephonyManager::incomingCallExistsImpl(id self, SEL) { return as<SBTelephonyManager>(self)->incomingCallExists(); }
bool SBTelephonyManager::inCallImpl(id self, SEL) { return as<SBTelephonyManager>(self)->inCall(); }
int SBTelephonyManager::dataConnectionTypeImpl(id self, SEL) {
    return as<SBTelephonyManager>(self)->dataConnectionType();
}

// ---------------------------------------------------------------- LCD views

template <class V>
struct LCDMessages {
    // lcd_ is private, so a view class that uses these messages must name LCDMessages<V> as its
    // friend.
    static LCDState& lcd(id self) { return as<V>(self)->lcd_; }

    // The state is stored before the event goes out, so an observer that reads the view back finds
    // the new text. There is no comparison with the old text: setting the same text again emits
    // again. The other setters work alike.
    static void setText(id self, SEL, Text t) {
        lcd(self).text = t;
        emit(CallLine::MainLine, self, t);
    }
    static Text text(id self, SEL) { return lcd(self).text; }
    static void setLabel(id self, SEL, Text t) {
        lcd(self).label = t;
        emit(CallLine::LabelLine, self, t);
    }
    static Text label(id self, SEL) { return lcd(self).label; }
    static void setSecondLineText(id self, SEL, Text t) {
        lcd(self).secondLine = t;
        emit(CallLine::SecondLine, self, t);
    }
    static Text secondLineText(id self, SEL) { return lcd(self).secondLine; }
    static void setAlternateLabel(id self, SEL, Text t) {
        lcd(self).alternateLabel = t;
        emit(CallLine::AlternateLabel, self, t);
    }
    static Text alternateLabel(id self, SEL) { return lcd(self).alternateLabel; }
    // Sets the flag without an event, so observers are not told.
    static void startAlternating(id self, SEL) { lcd(self).alternating = true; }

    // Each V gets its own instantiation, so the view classes answer the same selectors, each over
    // its own lcd_.
    static void addTo(Class* c) {
        c->addMethod("setText:", &setText);
        c->addMethod("text", &text);
        c->addMethod("setLabel:", &setLabel);
        c->addMethod("label", &label);
        c->addMethod("setSecondLineText:", &setSecondLineText);
        c->addMethod("secondLineText", &secondLineText);
        c->addMethod("setAlternateLabel:", &setAlternateLabel);
        c->addMethod("alternateLabel", &alternateLabel);
        c->addMethod("_startAlternating", &startAlternating);
    }
};

void TPLCDView::setUpClass(Class* c) {
    LCDMessages<TPLCDView>::addTo(c);
    c->addClassMethod("alloc", &TPLCDView::alloc);
    c->addMethod("initWithDefaultSize", &TPLCDView::initWithDefaultSize);
}

// Computed on each call from the main screen: a width of 320 gives (0 0; 320 96).
CGRect TPLCDView::defaultFrame() { return CGRectMake(0, 0, mainScreenBounds().size.width, 96); }

// The C++ object is complete here but was given no frame; that comes with initWithDefaultSize.
Ref<Object> TPLCDView::alloc(Class*, SEL) { return makeObject<TPLCDView>(); }

// Returns the object it was sent to, not a new one.
Ref<Object> TPLCDView::initWithDefaultSize(id self, SEL) {
    send<void>(self, "setFrame:", defaultFrame());
    return Ref<Object>(self);
}

void InCallLCDView::setUpClass(Class* c) { LCDMessages<InCallLCDView>::addTo(c); }
// Adds nothing, since the LCD messages come from InCallLCDView, whose lcd_ this class inherits.
void MPIncomingPhoneCallControllerLCDView::setUpClass(Class*) {}

// ---------------------------------------------------------------- SBCallAlertDisplay

void SBCallAlert::setUpClass(Class*) {}

// The top bar takes the default LCD frame, as wide as the screen, whatever frame the display is
// given.
SBCallAlertDisplay::SBCallAlertDisplay(CGRect frame)
    : UIView(frame), topBar_(makeObject<TPLCDView>(TPLCDView::defaultFrame())) {
    send<void>(this, "addSubview:", topBar_);
}

void SBCallAlertDisplay::setUpClass(Class* c) {
    c->addMethod("setAlert:", &SBCallAlertDisplay::setAlert);
    c->addMethod("stopRingingOrVibrating", &SBCallAlertDisplay::stopRingingOrVibrating);
    c->addMethod("topBar", &SBCallAlertDisplay::topBar);
}

// Goes through the setText: message, so the text is both kept in the top bar and reported as a
// MainLine event.
void SBCallAlertDisplay::showIncomingCallInTopBar(const Text& callerText) {
    send<void>(topBar_, "setText:", callerText);
}

// A null alert is allowed and clears the display: no ringing and no caller. An object of another
// class raises before anything is changed, so the former alert stays in place.
void SBCallAlertDisplay::setAlert(id self, SEL, id alert) {
    auto* display = as<SBCallAlertDisplay>(self);
    auto* callAlert = dynamic_cast<SBCallAlert*>(alert);
    if (alert && !callAlert) raise("NSInvalidArgumentException", "setAlert: expects an SBCallAlert");
    display->alert_ = callAlert;
    // Set before the texts are sent, so an observer of those events already sees the new ringing
    // state.
    display->ringing_ = callAlert != nullptr;
    display->showIncomingCallInTopBar(callAlert ? callAlert->callerText() : Text());
    send<void>(display->topBar_, "setLabel:", Text(callAlert ? "incoming call" : ""));
}

// Ends only the ringing; the alert and the texts in the top bar stay.
void SBCallAlertDisplay::stopRingingOrVibrating(id self, SEL) { as<SBCallAlertDisplay>(self)->ringing_ = false; }

Ref<Object> SBCallAlertDisplay::topBar(id self, SEL) { return as<SBCallAlertDisplay>(self)->topBar_; }

// ---------------------------------------------------------------- call bar, recents

void CallBarMainLabel::setUpClass(Class*) {}
// The class adds no messages; the screen logs tell such a label from other UILabels by its class
// name.
void CallBarInfoLabel::setUpClass(Class*) {}
void PHRecentCall::setUpClass(Class*) {}

// Both labels keep 15 points free on either side: a frame 320 wide gives labels 290 wide, at
// heights 6 to 30 and 32 to 50. The widths are worked out once, from the frame given here.
PHRecentsCell::PHRecentsCell(CGRect frame)
    : UIView(frame),
      callerNameLabel_(makeObject<UILabel>(CGRectMake(15, 6, frame.size.width - 30, 24))),
      callerLabelLabel_(makeObject<UILabel>(CGRectMake(15, 32, frame.size.width - 30, 18))) {
    send<void>(this, "addSubview:", callerNameLabel_);
    send<void>(this, "addSubview:", callerLabelLabel_);
}

void PHRecentsCell::setUpClass(Class* c) {
    c->addMethod("setCall:", &PHRecentsCell::setCall);
    // Makes the private labels reachable by ivar name, so these strings must match what callers
    // look up.
    c->addIvar("_callerNameLabel", &PHRecentsCell::callerNameLabel_);
    c->addIvar("_callerLabelLabel", &PHRecentsCell::callerLabelLabel_);
}

// The type check comes before any change, as in setAlert. A null call sends absent texts, so a
// cell used again does not keep showing the previous call.
void PHRecentsCell::setCall(id self, SEL, id call) {
    auto* cell = as<PHRecentsCell>(self);
    auto* recent = dynamic_cast<PHRecentCall*>(call);
    if (call && !recent) raise("NSInvalidArgumentException", "setCall: expects a PHRecentCall");
    cell->call_ = recent;
    send<void>(cell->callerNameLabel_, "setText:", recent ? recent->number() : Text());
    send<void>(cell->callerLabelLabel_, "setText:", recent ? recent->label() : Text());
}

// ---------------------------------------------------------------- iOS 8 call screen

void PHCallParticipantsView::setUpClass(Class*) {}
// Needs no messages, but its name matters: the screen logs take a label for the main line when its
// third ancestor has this class.
void PHSingleCallParticipantLabelView::setUpClass(Class*) {}
