// What the simulated phone prints about its call screen: the phone's own
// lines, and what the library adds to the screen. One line per change:
//
//   main line: Ann Lee / label line: ... / call bar main line: ...   (the phone's)
//   label line: Searching Directory      the library's iOS 8 display label
//   banner: Searching overlay (0 434; 335 20)   label added to the overlay view
//   banner gone: Searching                      label taken out of the overlay view
//   logo shown (160 64; 72 19) / logo hidden    the logo view on screen or not
//   question: "Ringvane?" "Do you want ...?" buttons "Yes" "No"
//   pressed: "Yes" (button 0)
//   question closed
//   open URL: rvn://...
//
// A change to a view that is not on the process's screen (under its window)
// is printed with "off-screen " in front.
#pragma once

#include "platform/phone/PhoneScreenLog.h"

#include <optional>

class CallScreenLog : public PhoneScreenLog {
public:
    using PhoneScreenLog::PhoneScreenLog;
    ~CallScreenLog() override;

protected:
    void describe(const ViewEvent& event) override;
    const char* labelRole(Object* label) const override;

private:
    void checkLogo();

    WeakRef<Object> logo_;
    bool logoVisible_ = false;
};

// The user's answer to every question: "yes" taps button 0, "no" button 1,
// "none" leaves it open.
enum class AlertAnswer { Yes, No, None };
std::optional<long> buttonFor(AlertAnswer answer);
