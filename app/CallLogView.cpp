/*
 * Draws a fixed number of identical rows: the count is a constant, so callHistory, which
 * viewDidLoad replaces with an empty list, has no part in what the table shows.
 */
#include "app/CallLogView.h"

#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceFile.h"

std::optional<CallLogEntries> callHistory;

void CallLogView::setUpClass(Class* c) {
    addAlloc<CallLogView>(c);
    c->addMethod("viewDidLoad", &CallLogView::viewDidLoad);
    c->addMethod("tableView:numberOfRowsInSection:", &CallLogView::tableViewNumberOfRowsInSection);
    c->addMethod("tableView:cellForRowAtIndexPath:", &CallLogView::tableViewCellForRowAtIndexPath);
}

void CallLogView::viewDidLoad(id self, SEL sel) {
    UITableViewController::viewDidLoad(self, sel);
    callHistory.emplace();
    NSLog("CALL HISTORY");
    NSLog("CALL HISTORY");
}

long CallLogView::tableViewNumberOfRowsInSection(id, SEL, id, long) { return kRows; }

Ref<Object> CallLogView::tableViewCellForRowAtIndexPath(id, SEL, id table, NSIndexPath) {
    Ref<Object> cell = send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:", Text(kReuseIdentifier));
    // The new cell gets the identifier that was just asked for; without it the table could not
    // hand the cell out again.
    if (!cell)
        cell = send<Ref<Object>>(send<Ref<Object>>(UITableViewCell::cls(), "alloc"), "initWithFrame:reuseIdentifier:",
                                 CGRect{}, Text(kReuseIdentifier));
    send<void>(send<Ref<Object>>(cell, "textLabel"), "setText:", Text(kRowText));
    return cell;
}
