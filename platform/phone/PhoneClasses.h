// The phone's own classes: the telephony manager, the incoming-call alert,
// the LCD call views, the call bar's labels, the recents cell and the iOS 8
// call-screen views. Each process has only the classes its (process,
// version) row lists; registerPhoneClasses makes exactly those known by name.
//
//   SBTelephonyManager   +"sharedTelephonyManager" "updateSpringBoard"
//                        "incomingCallExists" "inCall" "dataConnectionType"
//   SBCallAlertDisplay   "setAlert:" "stopRingingOrVibrating" "topBar"
//   TPLCDView            +"alloc" "initWithDefaultSize" and the LCD messages
//   InCallLCDView        the LCD messages: "setText:" "text" "setLabel:"
//                        "label" "setSecondLineText:" "secondLineText"
//                        "setAlternateLabel:" "alternateLabel" "_startAlternating"
//   PHRecentsCell        "setCall:"; ivars "_callerNameLabel" "_callerLabelLabel"
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIKit.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

// The phone's incoming-call code stays a frame of its own under its own
// symbol (not inlined, not cloned), since callers are told apart by it.
#if defined(__clang__)
#define PHONE_OWN_FRAME __attribute__((noinline))
#else
#define PHONE_OWN_FRAME __attribute__((noinline, noclone))
#endif

enum class PhoneProcess { HomeScreen, PhoneApp, InCallService, Other };

inline constexpr const char* kHomeScreenBundle = "com.apple.springboard";
inline constexpr const char* kPhoneAppBundle = "com.apple.mobilephone";
inline constexpr const char* kInCallServiceBundle = "com.apple.InCallService";

PhoneProcess phoneProcessFor(const Text& bundleIdentifier);
// The leading integer of a system version text ("8.1.2" gives 8).
int majorVersionOf(const Text& systemVersion);

// The phone classes a process has on a major version, by name.
std::vector<std::string> phoneClassNames(PhoneProcess process, int majorVersion);
// Makes the UI classes and exactly the listed phone classes known by name.
// A class the process lacks stays unknown to objc_getClass.
void registerPhoneClasses(PhoneProcess process, int majorVersion);

// What the LCD call views report through the view observer (as
// ViewEvent::Kind::Host, with the line in hostKind and its text in text).
enum class CallLine : long { MainLine = 1, LabelLine, SecondLine, AlternateLabel };

// The call line an event reports, or none for any other event.
std::optional<CallLine> callLineOf(const ViewEvent& event);

// ---------------------------------------------------------------- home screen

// Data connection types as dataConnectionType answers them.
inline constexpr int kDataConnectionNone = 0;
inline constexpr int kDataConnectionCellular = 2;
inline constexpr int kDataConnectionWiFi = 5;

// The home screen's view of the telephony state. Read from any thread (the
// lookup polls it from its worker); the call flow writes it.
class SBTelephonyManager : public Object {
public:
    OBJC_CLASS(SBTelephonyManager, Object)
    SBTelephonyManager() = default;

    static Ref<SBTelephonyManager> shared();

    void setCallState(bool incomingCallExists, bool inCall);
    void setDataConnectionType(int type) { dataType_.store(type); }
    bool incomingCallExists() const { return incoming_.load(); }
    bool inCall() const { return inCall_.load(); }
    int dataConnectionType() const { return dataType_.load(); }
    long updateCount() const { return updates_.load(); }

private:
    std::atomic<bool> incoming_{false};
    std::atomic<bool> inCall_{false};
    std::atomic<int> dataType_{kDataConnectionWiFi};
    std::atomic<long> updates_{0};

    static Ref<Object> sharedTelephonyManager(Class*, SEL);
    static void updateSpringBoard(id self, SEL);
    static bool incomingCallExistsImpl(id self, SEL);
    static bool inCallImpl(id self, SEL);
    static int dataConnectionTypeImpl(id self, SEL);
};

// ---------------------------------------------------------------- LCD call views

// What an LCD call view shows.
struct LCDState {
    Text text;           // main line
    Text label;          // label line
    Text secondLine;
    Text alternateLabel;
    bool alternating = false;
};

template <class V> struct LCDMessages;

// TelephonyUI's call view (the home screen's).
class TPLCDView : public UIView {
public:
    OBJC_CLASS(TPLCDView, UIView)
    TPLCDView() = default;
    explicit TPLCDView(CGRect frame) : UIView(frame) {}

    static CGRect defaultFrame();
    const LCDState& lcd() const { return lcd_; }

private:
    friend struct LCDMessages<TPLCDView>;
    LCDState lcd_;
    static Ref<Object> alloc(Class*, SEL);
    static Ref<Object> initWithDefaultSize(id self, SEL);
};

// The call view of the phone application and the in-call service.
class InCallLCDView : public UIView {
public:
    OBJC_CLASS(InCallLCDView, UIView)
    InCallLCDView() = default;
    explicit InCallLCDView(CGRect frame) : UIView(frame) {}

    const LCDState& lcd() const { return lcd_; }

private:
    friend struct LCDMessages<InCallLCDView>;
    LCDState lcd_;
};

// The phone application's view for a ringing incoming call.
class MPIncomingPhoneCallControllerLCDView : public InCallLCDView {
public:
    OBJC_CLASS(MPIncomingPhoneCallControllerLCDView, InCallLCDView)
    MPIncomingPhoneCallControllerLCDView() = default;
    explicit MPIncomingPhoneCallControllerLCDView(CGRect frame) : InCallLCDView(frame) {}
};

// ---------------------------------------------------------------- incoming-call alert

// The call an alert is about.
class SBCallAlert : public Object {
public:
    OBJC_CLASS(SBCallAlert, Object)
    explicit SBCallAlert(Text callerText) : callerText_(std::move(callerText)) {}
    const Text& callerText() const { return callerText_; }

private:
    const Text callerText_;
};

// The home screen's incoming-call alert. Its top bar is an LCD call view
// that shows the caller once an alert is set.
class SBCallAlertDisplay : public UIView {
public:
    OBJC_CLASS(SBCallAlertDisplay, UIView)
    explicit SBCallAlertDisplay(CGRect frame);

    const Ref<TPLCDView>& topBarView() const { return topBar_; }
    bool isRinging() const { return ringing_; }

    // The phone's own setAlert: writes the caller into the top bar from here.
    PHONE_OWN_FRAME void showIncomingCallInTopBar(const Text& callerText);

private:
    Ref<TPLCDView> topBar_;
    Ref<SBCallAlert> alert_;
    bool ringing_ = false;

    static void setAlert(id self, SEL, id alert);
    static void stopRingingOrVibrating(id self, SEL);
    static Ref<Object> topBar(id self, SEL);
};

// ---------------------------------------------------------------- call bar

class CallBarMainLabel : public UILabel {
public:
    OBJC_CLASS(CallBarMainLabel, UILabel)
    CallBarMainLabel() = default;
    explicit CallBarMainLabel(CGRect frame) : UILabel(frame) {}
};

class CallBarInfoLabel : public UILabel {
public:
    OBJC_CLASS(CallBarInfoLabel, UILabel)
    CallBarInfoLabel() = default;
    explicit CallBarInfoLabel(CGRect frame) : UILabel(frame) {}
};

// ---------------------------------------------------------------- recents

// One entry of the call history.
class PHRecentCall : public Object {
public:
    OBJC_CLASS(PHRecentCall, Object)
    PHRecentCall(Text number, Text label) : number_(std::move(number)), label_(std::move(label)) {}
    const Text& number() const { return number_; }
    const Text& label() const { return label_; }

private:
    const Text number_, label_;
};

class PHRecentsCell : public UIView {
public:
    OBJC_CLASS(PHRecentsCell, UIView)
    explicit PHRecentsCell(CGRect frame);

    const Ref<UILabel>& callerNameLabel() const { return callerNameLabel_; }
    const Ref<UILabel>& callerLabelLabel() const { return callerLabelLabel_; }

private:
    Ref<UILabel> callerNameLabel_;
    Ref<UILabel> callerLabelLabel_;
    Ref<PHRecentCall> call_;

    static void setCall(id self, SEL, id call);
};

// ---------------------------------------------------------------- iOS 8 call screen

class PHCallParticipantsView : public UIView {
public:
    OBJC_CLASS(PHCallParticipantsView, UIView)
    explicit PHCallParticipantsView(CGRect frame) : UIView(frame) {}
};

class PHSingleCallParticipantLabelView : public UIView {
public:
    OBJC_CLASS(PHSingleCallParticipantLabelView, UIView)
    explicit PHSingleCallParticipantLabelView(CGRect frame) : UIView(frame) {}
};
