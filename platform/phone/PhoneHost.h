// What the simulated phone prints about its call screen, and the scripted
// user who answers its alerts. One line per change, for example
//
//   main line: Ann Lee                   an LCD call view or the iOS 8 name label
//   label line: Searching Directory      LCD label line, the iOS 8 label above the name
//   second line: Main Street 1
//   alternate label: Acme
//   call bar main line: ... / call bar label line: ...
//   banner:     Searching overlay (0 434; 335 20)   label added to the tag 999 view
//   logo shown (160 64; 72 19) / logo hidden        the tag 998 view on screen or not
//   question: "Ringvane?" "Do you want ...?" buttons "Yes" "No"
//   pressed: "Yes" (button 0)
//   question closed
//   open URL: rvn://...
//
// A change to a view that is not on the process's screen (under its window)
// is printed with "off-screen " in front.
#pragma once

#include "platform/objc/Runtime.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIKit.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// View tags the call screen is watched for.
inline constexpr long kOverlayTag = 999;
inline constexpr long kLogoTag = 998;
inline constexpr long kDisplayLabelTag = 996;

std::string frameText(const CGRect& frame);

class CallScreenLog {
public:
    using Sink = std::function<void(const std::string&)>;
    explicit CallScreenLog(Sink sink);
    ~CallScreenLog();
    CallScreenLog(const CallScreenLog&) = delete;
    CallScreenLog& operator=(const CallScreenLog&) = delete;

    // Views under the window count as on screen.
    void setWindow(const Ref<UIView>& window);
    // Becomes the process's view observer and URL opener (every URL opens).
    void install();
    void handle(const ViewEvent& event);
    // A line of the host's own, in order with the others.
    void note(const std::string& line);

private:
    bool onScreen(Object* view) const;
    std::string where(Object* view) const;
    void checkLogo();
    void out(const std::string& line);

    const Sink sink_;
    mutable std::recursive_mutex mu_;
    WeakRef<UIView> window_;
    WeakRef<Object> logo_;
    bool logoVisible_ = false;
    bool installed_ = false;
};

enum class AlertAnswer { Yes, No, None };

// Answers every alert shown: "yes" taps button 0, "no" button 1, after the
// delay (clock seconds); "none" leaves it open.
class ScriptedUser {
public:
    ScriptedUser(AlertAnswer answer, double delaySeconds, CallScreenLog& log);
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    void install();

private:
    void answer(const Ref<UIAlertView>& alert);

    const AlertAnswer answer_;
    const double delay_;
    CallScreenLog& log_;
    std::vector<TimerId> timers_;
    bool installed_ = false;
};
