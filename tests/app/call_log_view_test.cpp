/*
 * Checks that the list screen shows five rows of one fixed text while the shared call history is
 * empty, and that a reload hands out cells already made.
 */
#include "app/CallLogView.h"

#include "AppBundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UITableView.h"

#include <set>

namespace {

using CallLogViewRows = AppBundle;

TEST_F(CallLogViewRows, FiveReusedRowsReadHejejej) {
    // Cleared first, so the empty but present history found below must come from making the screen
    // and loading its view.
    callHistory.reset();
    LogCapture log;
    Ref<Object> list = makeScreen(CallLogView::cls(), nullptr);
    auto* table = dynamic_cast<UITableView*>(send<Ref<Object>>(list, "view").get());
    ASSERT_TRUE(table);
    EXPECT_EQ(log.count("CALL HISTORY"), 2u);
    ASSERT_TRUE(callHistory);
    EXPECT_TRUE(callHistory->empty());

    const auto cells = table->shownCells();
    ASSERT_EQ(cells.size(), 5u);
    std::set<UITableViewCell*> made;
    for (const auto& cell : cells) {
        EXPECT_EQ(send<Text>(cell, "reuseIdentifier"), Text("ejej"));
        EXPECT_EQ(cell->shownTexts(), std::vector<Text>{Text("hejejej")});
        made.insert(cell.get());
    }
    send<void>(table, "reloadData");
    for (const auto& cell : table->shownCells()) EXPECT_TRUE(made.count(cell.get()));
}

}  // namespace
