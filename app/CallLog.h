// The call-log screen: a list of fixed sample calls, each row named from the
// address book by its phone number; choosing a row slides the information
// card (PPCInfoView) in over the list. The screen's view is the table of its
// interface file "CallLog", which it feeds and hears. No screen of the app
// opens it.
//
// The rule: a number names a person only when one of the person's phone
// numbers is the same text, unit for unit; the first such person in the
// address book's order wins, and without one the row reads "No Name".
//
//   +"alloc" "initWithStyle:" "viewDidLoad" "collectContacts:" (text -> text)
//   "numberOfSectionsInTableView:" "tableView:numberOfRowsInSection:"
//   "tableView:cellForRowAtIndexPath:" "tableView:willSelectRowAtIndexPath:"
//   "tableView:didSelectRowAtIndexPath:"    outlet "tblCell"
//   (the appearance calls, "viewDidUnload", "didReceiveMemoryWarning" and the
//   portrait-only "shouldAutorotateToInterfaceOrientation:" are the platform's)
#pragma once

#include "app/PPCInfoView.h"
#include "app/TableCellView.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

#include <map>
#include <optional>
#include <vector>

// One call: "name" (row and card), "date" (the row's time), "address" (the
// row's second text) and "ROWID" (the phone number).
using CallLogEntry = std::map<Text, Text>;
using CallLogEntries = std::vector<CallLogEntry>;

class CallLog : public UIViewController {
public:
    OBJC_CLASS(CallLog, UIViewController)
    CallLog() = default;

    static constexpr const char* kInterfaceFile = "CallLog";
    static constexpr const char* kNoName = "No Name";

private:
    std::optional<CallLogEntries> callHistory_;   // made once, when the view loads
    Ref<TableCellView> tblCell_;                 // the cell the latest "TableCellView" load made
    // The cards shown over the list. The button does not hold its card, so
    // the screen does; a closed card goes when the next one opens.
    std::vector<Ref<PPCInfoView>> cards_;

    static Ref<Object> initWithStyle(id self, SEL, long style);
    static void viewDidLoad(id self, SEL sel);
    static Text collectContacts(id self, SEL, Text number);
    static long numberOfSectionsInTableView(id self, SEL, id table);
    static long tableViewNumberOfRowsInSection(id self, SEL, id table, long section);
    static Ref<Object> tableViewCellForRowAtIndexPath(id self, SEL, id table, NSIndexPath path);
    static std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(id self, SEL, id table, NSIndexPath path);
    static void tableViewDidSelectRowAtIndexPath(id self, SEL, id table, NSIndexPath path);

    const CallLogEntry& entryAt(long row) const;
    void showCard(const CallLogEntry& entry);
};
