// A list screen without function: five rows that read "hejejej". No screen
// of the app opens it.
//
// The rule: every row is a plain cell under the reuse identifier "ejej",
// reused when the table has one waiting.
//
//   +"alloc" "viewDidLoad" "tableView:numberOfRowsInSection:" (always 5)
//   "tableView:cellForRowAtIndexPath:"
//   ("initWithNibName:bundle:", "didReceiveMemoryWarning", "viewDidUnload" and
//   the portrait-only "shouldAutorotateToInterfaceOrientation:" are the
//   platform's)
#pragma once

#include "app/CallLog.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewController.h"

#include <optional>

// The process-wide call history, apart from any CallLog's own: the five-row
// list starts it afresh when its view loads, and nothing reads it. Main
// thread only.
extern std::optional<CallLogEntries> callHistory;

class CallLogView : public UITableViewController {
public:
    OBJC_CLASS(CallLogView, UITableViewController)
    CallLogView() = default;

    static constexpr long kRows = 5;
    static constexpr const char* kReuseIdentifier = "ejej";
    static constexpr const char* kRowText = "hejejej";

private:
    static void viewDidLoad(id self, SEL sel);
    static long tableViewNumberOfRowsInSection(id self, SEL, id table, long section);
    static Ref<Object> tableViewCellForRowAtIndexPath(id self, SEL, id table, NSIndexPath path);
};
