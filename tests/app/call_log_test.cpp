/*
 * Drives the call log screen through its message names and checks the contact lookup, the table
 * rows and the card that slides in over them. The lookup tests save people first, then ask a new
 * screen for the name behind a number. The row and card tests share a fixture that saves one
 * person, starts a log capture and loads the screen, in that order, so the captured lines include
 * those written while the screen loads.
 */
#include "app/CallLog.h"

#include "AppBundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"

#include <optional>
#include <set>
#include <vector>

namespace {

using CallLogNames = AppBundle;

// Each call makes a new screen, so no case sees state an earlier one left in it.
Text collect(const Text& number) {
    return send<Text>(makeScreen(CallLog::cls(), "CallLog"), "collectContacts:", number);
}

TEST_F(CallLogNames, CollectContactsNamesTheFirstPersonWithExactlyThatNumber) {
    EXPECT_EQ(collect(Text("12345")), Text("No Name"));   // no people at all
    savePerson("Nils", "Nilsson", {"123 45", "0701"});
    savePerson("Anna", "Berg", {"0702", "12345"});
    savePerson("Bo", "Berg", {"12345"});
    savePerson("Eva", nullptr, {"555"});
    savePerson(nullptr, "Ek", {"556"});
    struct Case {
        const char* number;
        const char* name;
    };
    const Case cases[] = {
        {"12345", "Anna Berg"},   // not "123 45"; the first of two holders; her second number
        {"123 45", "Nils Nilsson"},
        {"0701", "Nils Nilsson"},
        {"555", "Eva "},          // a first name only
        {"556", " Ek"},
        {"1234", "No Name"},      // no part matches
        {"", "No Name"},
    };
    for (const Case& c : cases) EXPECT_EQ(collect(Text(c.number)), Text(c.name)) << c.number;
}

TEST_F(CallLogNames, CollectContactsLogsEachPersonAndNumberOnTheWay) {
    savePerson("Anna", nullptr, {"0702", "0703"});
    savePerson("Bo", "Berg", {"0702"});
    // The capture starts after the people are saved, so the exact comparison below covers the
    // lookup alone.
    LogCapture log;
    EXPECT_EQ(collect(Text("0703")), Text("Anna "));
    // Full equality shows both the order and the stop: 0702 is tried before 0703, and Bo, saved
    // second, is not reached. The absent last name is logged as "(null)" but adds nothing to the
    // returned "Anna ".
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Firstname : Anna (null)", "phoneNumber : 0702 ", "phoneNumber : 0703 "}));
}

// A name from outside cannot start a line of its own in the log.
TEST_F(CallLogNames, TheRowLogKeepsANameFromTheAddressBookOnOneLine) {
    savePerson("Anna\n\"x\"", "Berg", {"0701234567"});
    LogCapture log;
    Ref<Object> callLog = makeScreen(CallLog::cls(), "CallLog");
    // The cells are dropped; the call is made for the log lines the rows write.
    static_cast<UITableView*>(send<Ref<Object>>(callLog, "view").get())->shownCells();
    EXPECT_EQ(log.count("callhost {ROWID = 0701234567; address = \"Anna Svensson\"; date = \"2011-05-12 14:32\"; "
                        "name = \"Anna\\n\\\"x\\\" Berg\"; }"),
              3u);
}

class CallLogScreen : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        savePerson("Anna", "Berg", {"0701234567"});
        log.emplace();
        callLog = makeScreen(CallLog::cls(), "CallLog");
        table = static_cast<UITableView*>(send<Ref<Object>>(callLog, "view").get());
        ASSERT_TRUE(dynamic_cast<UITableView*>(table.get()));
    }

    // Finds cards by the controller behind each subview and skips other subviews. The table's
    // subview order is kept.
    std::vector<Ref<Object>> cards() {
        std::vector<Ref<Object>> out;
        for (const auto& v : send<std::vector<Ref<Object>>>(table, "subviews"))
            if (isKindOfClass(UIViewController::forView(v.get()).get(), PPCInfoView::cls())) out.push_back(v);
        return out;
    }

    // Optional, so that SetUp decides when capturing begins.
    std::optional<LogCapture> log;
    Ref<Object> callLog;
    Ref<UITableView> table;
};

TEST_F(CallLogScreen, ShowsThreeIdenticalRowsNamedFromTheAddressBook) {
    EXPECT_EQ(send<long>(table, "numberOfSections"), 1);
    const auto cells = table->shownCells();
    ASSERT_EQ(cells.size(), 3u);
    for (const auto& cell : cells) {
        ASSERT_TRUE(dynamic_cast<TableCellView*>(cell.get()));
        // The two names differ on purpose: "Anna Berg" is found in the address book by 0701234567,
        // while "Anna Svensson" is the row's own address text.
        EXPECT_EQ(cell->shownTexts(), (std::vector<Text>{Text("Anna Berg"), Text("Anna Svensson"),
                                                          Text("2011-05-12 14:32")}));
        EXPECT_TRUE(send<Ref<Object>>(send<Ref<Object>>(cell, "imageView"), "image"));
    }
    EXPECT_TRUE(log->contains("CALL HISTORY"));
    EXPECT_TRUE(log->contains("CALL HISTORY1"));
    EXPECT_EQ(log->count("hello24"), 3u);
    EXPECT_TRUE(log->contains(
        "callhost {ROWID = 0701234567; address = \"Anna Svensson\"; date = \"2011-05-12 14:32\"; "
        "name = \"Anna Berg\"; }"));

    // A reload takes the cells waiting under "tblCellView" instead of loading the file.
    log->clear();
    send<void>(table, "reloadData");
    const auto again = table->shownCells();
    // Compared as sets, because a reused cell may come back in another row. The first vector still
    // holds its cells, so an equal address cannot be a new object.
    EXPECT_EQ(std::set<UITableViewCell*>({again[0].get(), again[1].get(), again[2].get()}),
              std::set<UITableViewCell*>({cells[0].get(), cells[1].get(), cells[2].get()}));
    EXPECT_EQ(log->count("hello2"), 3u);
    EXPECT_EQ(log->count("hello24"), 0u);
}

TEST_F(CallLogScreen, WithoutAccessToTheAddressBookTheRowsReadNoName) {
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);   // the book shows no people
    // A second screen is made after the denial, since the one from SetUp was loaded while Anna
    // Berg could still be read.
    Ref<Object> other = makeScreen(CallLog::cls(), "CallLog");
    auto* otherTable = static_cast<UITableView*>(send<Ref<Object>>(other, "view").get());
    for (const auto& cell : otherTable->shownCells()) EXPECT_EQ(cell->shownTexts().front(), Text("No Name"));
}

TEST_F(CallLogScreen, ChoosingARowSlidesTheCardInAndItsButtonTakesItAway) {
    EXPECT_TRUE(table->pickRow(NSIndexPath{0, 1}));
    EXPECT_EQ(send<std::optional<NSIndexPath>>(table, "indexPathForSelectedRow"), (NSIndexPath{0, 1}));
    EXPECT_TRUE(log->contains("hhhh"));

    auto shown = cards();
    ASSERT_EQ(shown.size(), 1u);
    const Ref<Object> card = shown[0];
    EXPECT_EQ(send<std::vector<Ref<Object>>>(table, "subviews").back(), card);   // in front
    EXPECT_EQ(send<double>(card, "alpha"), 1.0);
    EXPECT_EQ(send<CGRect>(card, "frame"), CGRectMake(400, 0, 420, 335));
    const Ref<Object> controller = UIViewController::forView(card.get());
    EXPECT_EQ(send<Text>(send<Ref<Object>>(controller, "PPCLabel"), "text"), Text("Anna Berg"));

    // The clock must pass the slide's duration before the loop is pumped. The card then has moved
    // from x 400 to 0 and grown from 335 to 435 high.
    advanceClock(0.5);
    pumpMainLoop();
    EXPECT_EQ(send<CGRect>(card, "frame"), CGRectMake(0, 0, 420, 435));

    static_cast<UIButton*>(send<Ref<Object>>(controller, "LogButton").get())->tap();
    EXPECT_FALSE(send<Ref<Object>>(card, "superview"));
    EXPECT_TRUE(cards().empty());
}

TEST_F(CallLogScreen, ACardLivesWhileShownAndGoesOnceClosed) {
    EXPECT_TRUE(table->pickRow(NSIndexPath{0, 0}));
    // A weak reference, so the test does not itself keep the controller alive.
    WeakRef<Object> first(UIViewController::forView(cards()[0].get()).get());
    EXPECT_TRUE(table->pickRow(NSIndexPath{0, 2}));
    ASSERT_EQ(cards().size(), 2u);
    ASSERT_TRUE(first.load());   // nothing but the screen holds it

    static_cast<UIButton*>(send<Ref<Object>>(first.load(), "LogButton").get())->tap();
    EXPECT_TRUE(table->pickRow(NSIndexPath{0, 0}));   // the next card: the closed one goes
    EXPECT_FALSE(first.load());
    EXPECT_EQ(log->count("viewdealloc"), 1u);
    // Three cards were opened and one closed, which leaves two.
    EXPECT_EQ(cards().size(), 2u);

    // The cards still shown go with the screen.
    table.reset();
    // Both fixture references have to go before the count: one card was freed earlier and two go
    // now, making 3.
    callLog.reset();
    EXPECT_EQ(log->count("viewdealloc"), 3u);
}

// Sends the delegate method directly with row 7, though the table has rows 0 to 2. Returning the
// path is what lets a table go on and select the row.
TEST_F(CallLogScreen, AFailingCardStillSelectsTheRow) {
    // A row the list does not have: nothing is shown, the answer is the row.
    const auto answer = send<std::optional<NSIndexPath>>(callLog, "tableView:willSelectRowAtIndexPath:",
                                                         table.get(), NSIndexPath{0, 7});
    EXPECT_EQ(answer, (NSIndexPath{0, 7}));
    EXPECT_TRUE(cards().empty());
}

}  // namespace
