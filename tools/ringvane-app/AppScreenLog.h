// What the app driver prints about the app's screen, one line per change:
//
//   window shown
//   screen: Hello_SOAPViewController "Ringvane"     a screen starts being shown
//   screen gone: RootViewController                 ... and stops
//   tab bar: Search (tag 1) | Contacts (tag 2)      a tab bar comes on screen: its tabs
//   tab: Search (index 0)                           a tab is selected
//   question: "Ringvane" "No internet connection" buttons "close"   an alert
//   question closed
//   rows: 2                                         a table (re)loaded or deleted rows
//   row 0: Ann Lee | 0701234567 | 2014-02-05 14:30  the texts of a row's labels
//   search bar: 0701234567
//   bubble: No access to addressbook
//   spinner on / spinner off
//   open URL: mailto:...                            the app hands a URL to the system
//   page started: http://...                        a web view's load of its page;
//   page finished: http://...                       "frame ..." for a sub-frame's,
//   page failed: http://... (error 102)             "ad page ..." for the own ad page's
//   ad page shown: (0 502; 320 48) / ad page removed
//   banner shown: (0 472; 320 50) / banner moved: (...) / banner hidden /
//   banner unhidden / banner removed
//   contact offered: Ann Lee                        the contact screen shows a person
//   contact saved: Ann Lee                          a person is saved to the address book
//   contact saved phone (main): 0701234567          ... one line per value, with its label
//   contact saved address (home): Street=Main Street 1 | City=Springfield
//   contact saved organisation: Lee & Co
//
// A table or search bar that is not on screen is printed with "off-screen "
// in front.
#pragma once

#include "platform/ui/ScreenLog.h"

#include <string>

// A person's name as the screen log prints it: first and last name.
std::string personName(Object* person);

class AppScreenLog : public ScreenLog {
public:
    using ScreenLog::ScreenLog;
    ~AppScreenLog() override;

    // The screen log's own observers, and those of the web views' loads and
    // of the address book's saves.
    void install();

protected:
    void describe(const ViewEvent& event) override;

private:
    void rows(Object* table);
    void tabBar(Object* controller);
    void person(const std::string& what, Object* person);
    void floating(const ViewEvent& event);
    bool installedHere_ = false;
};
