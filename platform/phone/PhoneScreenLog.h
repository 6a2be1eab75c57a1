// What the phone itself shows on its call screen, as the host prints it. One
// line per change:
//
//   main line: Ann Lee            an LCD call view or the iOS 8 name label
//   label line: incoming call     an LCD call view's label line
//   second line: Main Street 1
//   alternate label: Acme
//   call bar main line: ... / call bar label line: ...
//
// A change to a view that is not on the process's screen (under its window)
// is printed with "off-screen " in front. Alerts print as the screen log's.
#pragma once

#include "platform/ui/ScreenLog.h"

class PhoneScreenLog : public ScreenLog {
public:
    using ScreenLog::ScreenLog;
    ~PhoneScreenLog() override;

protected:
    void describe(const ViewEvent& event) override;
    // What a label's text is on the call screen, or null for labels not watched.
    virtual const char* labelRole(Object* label) const;
};
