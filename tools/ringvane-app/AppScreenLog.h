// What the app driver prints about the app's screen, one line per change:
//
//   window shown
//   screen: Hello_SOAPViewController "Ringvane"     a screen starts being shown
//   screen gone: RootViewController                 ... and stops
//   tab: Search (index 0)
//   question: "Ringvane" "No internet connection" buttons "close"   an alert
//   question closed
//   rows: 2                                         a table (re)loaded or deleted rows
//   row 0: Ann Lee | 0701234567 | 2014-02-05 14:30  the texts of a row's labels
//   search bar: 0701234567
//   bubble: No access to addressbook
//   spinner on / spinner off
//   open URL: mailto:...                            the app hands a URL to the system
//
// A table or search bar that is not on screen is printed with "off-screen "
// in front.
#pragma once

#include "platform/ui/ScreenLog.h"

class AppScreenLog : public ScreenLog {
public:
    using ScreenLog::ScreenLog;
    ~AppScreenLog() override;

protected:
    void describe(const ViewEvent& event) override;

private:
    void rows(Object* table);
};
