/*
 * Drives a table view through loading, cell reuse, selection, accessory taps and deletion, against
 * data sources that differ in how much they answer. The main one, also the delegate, logs the
 * calls it hears, so tests can check what the table asks and in what order. A load asks for the
 * counts first and the cells after them, and later questions are answered from what was loaded.
 * Deletion runs the other way: the data source changes its rows, then tells the table, which
 * counts again. An observer collects the row total of each change.
 */
#include "platform/ui/UITableView.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/ViewEvent.h"
#include "ui/RaisedName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Writes a path as section, dot, row: section 2, row 0 becomes "2.0".
std::string at(NSIndexPath p) { return std::to_string(p.section) + "." + std::to_string(p.row); }

// Data source and delegate in one, as the app's screens are. Rows are texts
// per section; every call it hears goes into `calls`.
class TableScreen : public Object {
public:
    OBJC_CLASS(TableScreen, Object)
    std::vector<std::vector<Text>> sections{{"a", "b", "c"}};
    std::vector<std::string> calls;
    // Plain addresses of the cells built here, kept to tell a reused cell from a new one; they do
    // not keep the cells alive.
    std::vector<Object*> cellsMade;
    // Has three states: outer none answers the row asked about, an outer value holding none
    // refuses the selection, and an outer value holding a path sends the selection to that row.
    std::optional<std::optional<NSIndexPath>> willSelectAnswer;   // none: the asked row
    long editingStyle = UITableViewCellEditingStyleDelete;
    bool removeOnDelete = true;   // false: the data source forgets to update its rows

private:
    static TableScreen* me(id self) { return static_cast<TableScreen*>(self); }
    static long sectionCount(id self, SEL, id) {
        me(self)->calls.push_back("sections");
        return static_cast<long>(me(self)->sections.size());
    }
    // Counts the live rows at the moment of the call, so a test or `commit` can change `sections`
    // and the next load or check sees it.
    static long rowCount(id self, SEL, id, long section) {
        me(self)->calls.push_back("rows " + std::to_string(section));
        return static_cast<long>(me(self)->sections[static_cast<std::size_t>(section)].size());
    }
    // Asks for a waiting cell before writing its line, because the line tells whether one was
    // found. Text and accessory are set on both paths, since a reused cell may have served another
    // row.
    static Ref<Object> cell(id self, SEL, id table, NSIndexPath p) {
        Ref<Object> c = send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:", "row");
        me(self)->calls.push_back("cell " + at(p) + (c ? " reused" : " new"));
        if (!c) {
            c = makeObject<UITableViewCell>(UITableViewCellStyleDefault, Text("row"));
            me(self)->cellsMade.push_back(c.get());
        }
        const Text text = me(self)->sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)];
        send<void>(send<Ref<Object>>(c, "textLabel"), "setText:", text);
        send<void>(c, "setAccessoryType:", UITableViewCellAccessoryDetailDisclosureButton);
        return c;
    }
    // The row must leave `sections` before the table is told, because the table asks for the
    // counts again and compares. With three rows and one deleted it expects 2; if the row is still
    // there it hears 3 and raises.
    static void commit(id self, SEL, id table, long style, NSIndexPath p) {
        me(self)->calls.push_back("commit " + std::to_string(style) + " " + at(p));
        if (me(self)->removeOnDelete) {
            auto& rows = me(self)->sections[static_cast<std::size_t>(p.section)];
            rows.erase(rows.begin() + p.row);
        }
        send<void>(table, "deleteRowsAtIndexPaths:withRowAnimation:", std::vector<NSIndexPath>{p},
                   UITableViewRowAnimationFade);
    }
    static std::optional<NSIndexPath> willSelect(id self, SEL, id, NSIndexPath p) {
        me(self)->calls.push_back("willSelect " + at(p));
        // The star takes off the outer optional only, so an inner none goes out as the answer "no
        // row".
        return me(self)->willSelectAnswer ? *me(self)->willSelectAnswer : std::optional<NSIndexPath>(p);
    }
    static void didSelect(id self, SEL, id, NSIndexPath p) { me(self)->calls.push_back("didSelect " + at(p)); }
    static void accessory(id self, SEL, id, NSIndexPath p) { me(self)->calls.push_back("accessory " + at(p)); }
    static long style(id self, SEL, id, NSIndexPath) { return me(self)->editingStyle; }
};
void TableScreen::setUpClass(Class* c) {
    c->addMethod("numberOfSectionsInTableView:", &TableScreen::sectionCount);
    c->addMethod("tableView:numberOfRowsInSection:", &TableScreen::rowCount);
    c->addMethod("tableView:cellForRowAtIndexPath:", &TableScreen::cell);
    c->addMethod("tableView:commitEditingStyle:forRowAtIndexPath:", &TableScreen::commit);
    c->addMethod("tableView:willSelectRowAtIndexPath:", &TableScreen::willSelect);
    c->addMethod("tableView:didSelectRowAtIndexPath:", &TableScreen::didSelect);
    c->addMethod("tableView:accessoryButtonTappedForRowWithIndexPath:", &TableScreen::accessory);
    c->addMethod("tableView:editingStyleForRowAtIndexPath:", &TableScreen::style);
}

// Only what a data source must answer: one section, plain cells without an
// identifier, no deleting.
class PlainRows : public Object {
public:
    OBJC_CLASS(PlainRows, Object)
    long rows = 2;
    bool giveNoCell = false;

private:
    static long rowCount(id self, SEL, id, long) { return static_cast<PlainRows*>(self)->rows; }
    static Ref<Object> cell(id self, SEL, id, NSIndexPath) {
        if (static_cast<PlainRows*>(self)->giveNoCell) return nullptr;
        return makeObject<UITableViewCell>(UITableViewCellStyleDefault, Text());
    }
};
// No section count is added, and the table then takes it as one section. No commit method is added
// either.
void PlainRows::setUpClass(Class* c) {
    c->addMethod("tableView:numberOfRowsInSection:", &PlainRows::rowCount);
    c->addMethod("tableView:cellForRowAtIndexPath:", &PlainRows::cell);
}

// A row cell as an interface file gives it: identifier, accessory button and
// a tagged label, handed to the owner's outlet "tblCell".
const char* const kRowFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>objects</key><array>
    <dict><key>id</key><string>cell</string><key>class</key><string>UITableViewCell</string>
      <key>properties</key><dict>
        <key>reuseIdentifier</key><string>tblCellView</string>
        <key>accessoryType</key><integer>2</integer>
      </dict>
      <key>subviews</key><array><string>label</string></array></dict>
    <dict><key>id</key><string>label</string><key>class</key><string>UILabel</string>
      <key>properties</key><dict><key>tag</key><integer>1</integer></dict></dict>
  </array>
  <key>connections</key><array>
    <dict><key>object</key><string>File's Owner</string><key>outlet</key><string>tblCell</string>
      <key>target</key><string>cell</string></dict>
  </array>
</dict></plist>)";

// Gets its cells from the interface file above. When no cell waits for reuse, it loads the file
// with itself as owner, the file's connection puts the new cell into the outlet, and the cell
// method takes it from there. `filesLoaded` thus counts the cells made.
class FileRows : public Object {
public:
    OBJC_CLASS(FileRows, Object)
    int filesLoaded = 0;

private:
    // Overwritten by each load, so it holds just the newest cell and has to be read straight after
    // loading.
    Ref<UITableViewCell> tblCell_;
    static long rowCount(id, SEL, id, long) { return 2; }
    static Ref<Object> cell(id self, SEL, id table, NSIndexPath p) {
        auto* me = static_cast<FileRows*>(self);
        // Must be the same text as the file's reuseIdentifier; otherwise no cell would be found
        // and every reload would load the file again.
        Ref<Object> c = send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:", "tblCellView");
        if (!c) {
            loadInterfaceFileBytes(kRowFile, "row.nib", self);
            ++me->filesLoaded;
            c = me->tblCell_;
        }
        // Finds the label by the tag 1 the file gives it. This runs for reused cells too, so a
        // cell that moves to another row gets the right number.
        send<void>(send<Ref<Object>>(c, "viewWithTag:", 1L), "setText:", Text("row " + std::to_string(p.row)));
        return c;
    }
};
void FileRows::setUpClass(Class* c) {
    c->addMethod("tableView:numberOfRowsInSection:", &FileRows::rowCount);
    c->addMethod("tableView:cellForRowAtIndexPath:", &FileRows::cell);
    // The name must match the outlet named in the file, "tblCell", without the underscore of the
    // C++ member.
    c->addIvar("tblCell", &FileRows::tblCell_);
}

// Gives one string per shown cell, in the table's order, with all the texts of a cell joined
// without a gap: a cell showing "a" and "b" would give "ab".
std::vector<std::string> rowTexts(const Ref<UITableView>& table) {
    std::vector<std::string> out;
    for (const auto& cell : table->shownCells()) {
        std::string row;
        for (const Text& t : cell->shownTexts()) row += t.utf8();
        out.push_back(row);
    }
    return out;
}

class TableView : public ::testing::Test {
protected:
    void SetUp() override {
        registerUIClasses();   // interface files make their objects by class name
        table = makeObject<UITableView>(CGRectMake(0, 0, 320, 400));
        screen = makeObject<TableScreen>();
        send<void>(table, "setDataSource:", screen);
        send<void>(table, "setDelegate:", screen);
        setViewObserver([this](const ViewEvent& e) {
            // The index of this event is the number of rows in the whole table, not a position:
            // sections of 2, 0 and 1 rows report 3.
            if (e.kind == ViewEvent::Kind::RowsChanged) rowEvents.push_back(e.index);
        });
    }
    // The observer captures the fixture, so it is removed before the fixture goes.
    void TearDown() override { setViewObserver(nullptr); }

    Ref<UITableView> table;
    // Held here because the table does not retain its data source; without this reference the
    // table would be left with none.
    Ref<TableScreen> screen;
    std::vector<long> rowEvents;
};

TEST_F(TableView, LoadAsksForSectionsThenEveryCountThenEveryCellInOrder) {
    screen->sections = {{"a", "b"}, {}, {"c"}};
    send<void>(table, "reloadData");

    // Every section is counted before the first cell is asked for. The empty section 1 is counted
    // but asked for no cell, which makes 1 + 3 + 3 = 7 calls.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"sections", "rows 0", "rows 1", "rows 2", "cell 0.0 new",
                                                       "cell 0.1 new", "cell 2.0 new"}));
    EXPECT_EQ(rowTexts(table), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(send<long>(table, "numberOfSections"), 3);
    EXPECT_EQ(send<long>(table, "numberOfRowsInSection:", 1L), 0);
    EXPECT_EQ(rowEvents, (std::vector<long>{3}));
    // Asking again loads nothing more.
    EXPECT_EQ(send<long>(table, "numberOfRowsInSection:", 0L), 2);
    EXPECT_EQ(screen->calls.size(), 7u);
}

TEST_F(TableView, FirstNeedLoadsAndANewDataSourceLoadsAgain) {
    EXPECT_TRUE(screen->calls.empty());   // setting the data source asks nothing yet
    EXPECT_EQ(send<long>(table, "numberOfRowsInSection:", 0L), 3);
    auto plain = makeObject<PlainRows>();
    send<void>(table, "setDataSource:", plain);
    EXPECT_EQ(send<long>(table, "numberOfRowsInSection:", 0L), 2);
    // One entry per load: three rows from the first data source, two from the second.
    EXPECT_EQ(rowEvents, (std::vector<long>{3, 2}));
    // The data source is not retained.
    WeakRef<PlainRows> weak(plain);
    // Drops the last strong reference. The table then answers null for its data source instead of
    // a dead object.
    plain.reset();
    EXPECT_FALSE(weak.load());
    EXPECT_FALSE(send<Ref<Object>>(table, "dataSource"));
}

TEST_F(TableView, ReloadReusesTheCellsShownBeforeByIdentifier) {
    send<void>(table, "reloadData");
    const std::vector<Object*> first = screen->cellsMade;
    ASSERT_EQ(first.size(), 3u);
    // Selects a row so that the reload below has a selection to clear, both in the table and on
    // the reused cell.
    ASSERT_TRUE(table->pickRow({0, 1}));
    screen->calls.clear();

    screen->sections = {{"x", "y"}};
    send<void>(table, "reloadData");
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"sections", "rows 0", "cell 0.0 reused", "cell 0.1 reused"}));
    EXPECT_EQ(screen->cellsMade.size(), 3u);   // none made
    for (const auto& cell : table->shownCells()) {
        EXPECT_NE(std::find(first.begin(), first.end(), cell.get()), first.end());
        EXPECT_FALSE(send<bool>(cell, "isSelected"));   // reuse clears the selection
    }
    EXPECT_EQ(rowTexts(table), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(send<std::optional<NSIndexPath>>(table, "indexPathForSelectedRow"));
    // Three cells were made and two are in use, so one is left over, but its identifier is "row"
    // and it is not given out under another.
    EXPECT_FALSE(send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:", "other"));

    // Cells without an identifier are never handed out again.
    auto plain = makeObject<PlainRows>();
    send<void>(table, "setDataSource:", plain);
    // Reloads twice, because cells could become free for reuse only when the second load replaces
    // those of the first.
    send<void>(table, "reloadData");
    send<void>(table, "reloadData");
    EXPECT_FALSE(send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:", ""));
}

TEST_F(TableView, CellsFromAnInterfaceFileAreReusedUnderTheirIdentifier) {
    auto rows = makeObject<FileRows>();
    send<void>(table, "setDataSource:", rows);
    send<void>(table, "reloadData");
    send<void>(table, "reloadData");
    EXPECT_EQ(rows->filesLoaded, 2);   // the second load reused both cells
    EXPECT_EQ(rowTexts(table), (std::vector<std::string>{"row 0", "row 1"}));
    EXPECT_TRUE(table->tapAccessory({0, 1}));   // the file gave the accessory button
    // The data source was replaced but the delegate was not, so the tap still reaches `screen`.
    // Its list holds no counts or cells, as those questions went to `rows`.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"accessory 0.1"}));
}

TEST_F(TableView, PickingARowSelectsWhatWillSelectAnswers) {
    struct Case {
        const char* name;
        std::optional<std::optional<NSIndexPath>> answer;
        bool selected;
        std::vector<std::string> calls;
        std::optional<NSIndexPath> selection;
    };
    // The first and last answers look alike but differ: std::nullopt leaves the outer optional
    // empty, so the asked row is used, while an empty optional path fills the outer one with none
    // and refuses.
    const Case cases[] = {
        {"the row asked", std::nullopt, true, {"willSelect 0.1", "didSelect 0.1"}, NSIndexPath{0, 1}},
        {"another row", std::optional<NSIndexPath>(NSIndexPath{0, 2}), true, {"willSelect 0.1", "didSelect 0.2"},
         NSIndexPath{0, 2}},
        {"no row", std::optional<NSIndexPath>(), false, {"willSelect 0.1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the selection left by the case before. The call list is emptied after this, since
        // the reload writes to it.
        send<void>(table, "reloadData");
        screen->calls.clear();
        screen->willSelectAnswer = c.answer;
        EXPECT_EQ(table->pickRow({0, 1}), c.selected);
        EXPECT_EQ(screen->calls, c.calls);
        const auto selection = send<std::optional<NSIndexPath>>(table, "indexPathForSelectedRow");
        EXPECT_EQ(selection, c.selection);
        // Checks all three rows, so a second cell left selected would fail. With no selection the
        // right side is false for each row.
        for (long r = 0; r < 3; ++r)
            EXPECT_EQ(send<bool>(send<Ref<Object>>(table, "cellForRowAtIndexPath:", NSIndexPath{0, r}), "isSelected"),
                      c.selection && c.selection->row == r);
    }
}

TEST_F(TableView, AccessoryTapReachesTheDelegateOnlyWhereTheCellHasTheButton) {
    send<void>(table, "reloadData");
    screen->calls.clear();
    EXPECT_TRUE(table->tapAccessory({0, 2}));
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"accessory 0.2"}));

    // Changes the shown cell directly, without a reload, which would set the button again. The
    // indicator is only a mark, so the tap answers false and the delegate hears nothing.
    send<void>(send<Ref<Object>>(table, "cellForRowAtIndexPath:", NSIndexPath{0, 0}), "setAccessoryType:",
               UITableViewCellAccessoryDisclosureIndicator);
    EXPECT_FALSE(table->tapAccessory({0, 0}));
    EXPECT_EQ(screen->calls.size(), 1u);
}

TEST_F(TableView, SwipeDeleteRunsTheRowCountCheck) {
    send<void>(table, "reloadData");
    // Selects the last row so that deleting row 0 has a selection to shift, from 0.2 to 0.1.
    ASSERT_TRUE(table->pickRow({0, 2}));
    screen->calls.clear();
    rowEvents.clear();

    // Consistent: the data source dropped the row before deleting it.
    EXPECT_TRUE(table->swipeToDelete({0, 0}));
    // The 1 is the delete style. The data source goes from 3 rows to 2, as the table expects after
    // one deletion. No "cell" line follows: the remaining rows keep their cells.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"commit 1 0.0", "sections", "rows 0"}));
    EXPECT_EQ(rowTexts(table), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(rowEvents, (std::vector<long>{2}));
    // The selection moves with its row.
    EXPECT_EQ(send<std::optional<NSIndexPath>>(table, "indexPathForSelectedRow"), (NSIndexPath{0, 1}));
    // The deleted row's cell waits for reuse.
    EXPECT_TRUE(send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:", "row"));

    // Inconsistent: the data source still counts the row; the table keeps its rows.
    screen->removeOnDelete = false;
    // The table shows 2 rows and expects 1 after the deletion, but the data source still counts 2.
    // The check fails before anything changes, so texts and row events stay as they were.
    EXPECT_EQ(raisedName([&] { table->swipeToDelete({0, 1}); }), "NSInternalInconsistencyException");
    EXPECT_EQ(rowTexts(table), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(rowEvents, (std::vector<long>{2}));

    // Deleting a row the table does not show raises as well.
    EXPECT_EQ(raisedName([&] {
                  // Sent straight to the table, without a swipe or `commit`. Just rows 0 and 1 are
                  // left, so row 5 is out of range.
                  send<void>(table, "deleteRowsAtIndexPaths:withRowAnimation:", std::vector<NSIndexPath>{{0, 5}},
                             UITableViewRowAnimationFade);
              }),
              "NSInternalInconsistencyException");
}

TEST_F(TableView, RowsWithoutADeleteStyleOrCommitOfferNoDeletion) {
    send<void>(table, "reloadData");
    screen->calls.clear();
    // The delegate is asked for the style before the data source is told to commit, so the answer
    // "none" ends the swipe with no call logged.
    screen->editingStyle = UITableViewCellEditingStyleNone;
    EXPECT_FALSE(table->swipeToDelete({0, 0}));
    EXPECT_TRUE(screen->calls.empty());

    auto plain = makeObject<PlainRows>();
    send<void>(table, "setDataSource:", plain);
    EXPECT_FALSE(table->swipeToDelete({0, 0}));
    EXPECT_EQ(send<long>(table, "numberOfRowsInSection:", 0L), 2);
}

TEST_F(TableView, MistakesRaise) {
    // A row the table does not show.
    EXPECT_EQ(raisedName([&] { table->pickRow({0, 3}); }), "NSRangeException");
    // There is one section, 0, so section 1 is out of range whatever the row.
    EXPECT_EQ(raisedName([&] { table->tapAccessory({1, 0}); }), "NSRangeException");
    // Asking for a cell out of range answers null; touching such a row raises.
    EXPECT_FALSE(send<Ref<Object>>(table, "cellForRowAtIndexPath:", NSIndexPath{0, 3}));
    // A hidden table cannot be touched.
    send<void>(table, "setHidden:", true);
    // Row 0 exists, so it is the hidden state that raises here, under a different name from the
    // range error.
    EXPECT_EQ(raisedName([&] { table->pickRow({0, 0}); }), "NSInternalInconsistencyException");
    send<void>(table, "setHidden:", false);
    // A data source that gives no cell.
    auto plain = makeObject<PlainRows>();
    plain->giveNoCell = true;
    send<void>(table, "setDataSource:", plain);
    EXPECT_EQ(raisedName([&] { send<void>(table, "reloadData"); }), "NSInternalInconsistencyException");
    plain->giveNoCell = false;
    // The load that raised does not count as done, so this question loads again with no reload
    // sent and finds both rows.
    EXPECT_EQ(send<long>(table, "numberOfRowsInSection:", 0L), 2);   // the next need loads again
}

}  // namespace
