/*
 * Checks that a table view controller made in code, with no interface file, supplies a table as
 * its view and makes itself that table's data source and delegate. The subclass adds just the row
 * count and the cell method.
 */
#include "platform/ui/UITableViewController.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UITableView.h"

#include <gtest/gtest.h>

namespace {

// A table screen of five plain rows, as a list screen without a file is.
class FiveRows : public UITableViewController {
public:
    OBJC_CLASS(FiveRows, UITableViewController)

private:
    static long rowCount(id, SEL, id, long) { return 5; }
    static Ref<Object> cell(id, SEL, id table, NSIndexPath) {
        // Answers null while no cell waits for reuse. The new cell must carry the same identifier,
        // or it could not be found here later.
        Ref<Object> c = send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:", "five");
        if (!c) c = makeObject<UITableViewCell>(UITableViewCellStyleDefault, Text("five"));
        send<void>(send<Ref<Object>>(c, "textLabel"), "setText:", "row");
        return c;
    }
};
void FiveRows::setUpClass(Class* c) {
    // Lets the class answer "alloc", which the test sends before "initWithStyle:".
    addAlloc<FiveRows>(c);
    c->addMethod("tableView:numberOfRowsInSection:", &FiveRows::rowCount);
    c->addMethod("tableView:cellForRowAtIndexPath:", &FiveRows::cell);
}

TEST(TableViewController, WithoutAFileItsViewIsATableItFeeds) {
    Ref<Object> screen = send<Ref<Object>>(send<Ref<Object>>(FiveRows::cls(), "alloc"), "initWithStyle:", 0L);
    Ref<Object> table = send<Ref<Object>>(screen, "tableView");
    ASSERT_TRUE(dynamic_cast<UITableView*>(table.get()));
    EXPECT_EQ(send<Ref<Object>>(screen, "view").get(), table.get());
    EXPECT_EQ(send<Ref<Object>>(table, "dataSource").get(), screen.get());
    EXPECT_EQ(send<Ref<Object>>(table, "delegate").get(), screen.get());
    // No reload is sent: asking for the count is enough to make the table load its five rows.
    EXPECT_EQ(send<long>(table, "numberOfRowsInSection:", 0L), 5);
    EXPECT_EQ(static_cast<UITableView*>(table.get())->shownCells().size(), 5u);
}

}  // namespace
