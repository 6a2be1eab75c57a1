// One call as a phone process lives it, on the main run loop's clock.
//
// The call comes in `startDelay` seconds after start(), rings for
// `ringSeconds`, is answered or not, lasts `callSeconds` when answered and
// ends; the phone application may then show the recents list. What each
// process shows follows its (process, version):
//
//   home screen      telephony state over the call's life; updateSpringBoard on
//                    every change and every second; on iOS 4-7 the incoming-call
//                    alert (setAlert:, caller in its top bar), stopped ringing
//                    and released when the ringing ends
//   phone app 4-7    the ringing call's LCD view (MPIncomingPhoneCall...), kept
//                    while the call lasts; the call bar's labels on 4-6 once
//                    answered; the recents list on 7 and later
//   in-call 5-7      an InCallLCDView for the call
//   in-call 8        the participants view with the name label three levels
//                    below a PHSingleCallParticipantLabelView
//
// Call views get the caller text from functions whose names say IncomingCall
// (the library tells the phone's own writes from its own by the caller's
// symbol). Before iOS 5 and in the call bar the phone writes the caller a
// second time once the screen has settled, so a text set before is there.
// A scenario may have the phone write the caller into its LCD call view once
// more later on, or put up a new LCD call view in place of the first (which
// leaves the screen and is released). When the call ends the call views
// leave the screen and are released.
#pragma once

#include "platform/phone/PhoneClasses.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <string>
#include <vector>

struct CallScenario {
    Text number;
    double startDelay = 1.0;
    double ringSeconds = 8.0;
    bool answered = true;
    double callSeconds = 10.0;
    bool showRecents = false;
    std::vector<Text> moreRecents;   // recents entries after the call's own
    int dataConnectionType = kDataConnectionWiFi;
    // Seconds after the call came in; 0: never. For the LCD call views of
    // the phone application (up to iOS 7) and the in-call service (iOS 5-7).
    double redrawAfter = 0;        // the caller written into the call view again
    double newCallViewAfter = 0;   // a new call view in place of the first
};

class PhoneCallFlow {
public:
    // `note` hears the flow's own steps ("call: incoming +4681234", ...).
    PhoneCallFlow(PhoneProcess process, int majorVersion, CallScenario scenario,
                  std::function<void(const std::string&)> note);
    ~PhoneCallFlow();
    PhoneCallFlow(const PhoneCallFlow&) = delete;
    PhoneCallFlow& operator=(const PhoneCallFlow&) = delete;

    // Schedules the call on the main loop; call on the main thread.
    void start();
    // Clock seconds from start() to the flow's last step.
    double duration() const;
    bool finished() const { return finished_; }

    // The screen every call view of the process sits in.
    const Ref<UIView>& window() const { return window_; }

    // The views of the call, while they are on screen (tests).
    const Ref<SBCallAlertDisplay>& callAlert() const { return alertDisplay_; }
    const Ref<InCallLCDView>& callView() const { return callView_; }
    const Ref<CallBarMainLabel>& callBarLabel() const { return callBarMain_; }
    const Ref<UILabel>& nameLabel() const { return nameLabel_; }
    const std::vector<Ref<PHRecentsCell>>& recentsCells() const { return recentsCells_; }

    // The steps, public so that their symbols name them in a call stack.
    PHONE_OWN_FRAME void presentIncomingCallAlert();
    PHONE_OWN_FRAME void showIncomingCallScreen();
    PHONE_OWN_FRAME void redrawIncomingCallScreen();
    PHONE_OWN_FRAME void replaceIncomingCallScreen();
    PHONE_OWN_FRAME void showIncomingCallParticipant();
    PHONE_OWN_FRAME void showIncomingCallBar();
    PHONE_OWN_FRAME void redrawIncomingCallBar();

private:
    void incoming();
    void writeCallerAgain();
    void ringingEnded();
    void ended();
    void showRecents();
    void finish();
    void updateSpringBoard();
    // Runs the step that many clock seconds from now.
    void after(double seconds, void (PhoneCallFlow::*step)());
    void remove(Ref<UIView> view);
    void say(const std::string& line) const;

    const PhoneProcess process_;
    const int version_;
    const CallScenario scenario_;
    const std::function<void(const std::string&)> note_;

    Ref<UIView> window_;
    Ref<SBCallAlertDisplay> alertDisplay_;
    Ref<InCallLCDView> callView_;
    Ref<UIView> callBar_;
    Ref<CallBarMainLabel> callBarMain_;
    Ref<UIView> participants_;   // the iOS 8 call screen's top view
    Ref<UILabel> nameLabel_;
    Ref<UIView> recentsList_;
    std::vector<Ref<PHRecentsCell>> recentsCells_;

    std::vector<TimerId> timers_;
    bool started_ = false;
    bool finished_ = false;
};
