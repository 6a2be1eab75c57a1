#include "app/Hello_SOAPViewController.h"

#include "AppBundle.h"
#include "support/TestSettings.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UserActions.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The search screen in a window, as the Search tab shows it, over a
// cacheList of the test's choosing. The clock does not move unless the test
// moves it, so a pressed search waits for its 0.3-second timer.
class SearchScreen : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        domain = useTestSettings().appDomain();
        setStandardUserDefaultsDomain(domain);
        defaults().removeObjectForKey("cacheList");
        defaults().synchronize();
    }
    void TearDown() override {
        // A search a tap left pending starts on its timer and ends here, so
        // its worker never runs into the next test (nor does one it held).
        if (screen)
            for (int round = 0; round < 3; ++round) {
                advanceClock(0.3);
                pumpMainLoop();
                EXPECT_TRUE(runMainLoopUntil([&] { return !controller()->isSearching(); }, 600));
            }
        shown.reset();
        screen.reset();
        AppBundle::TearDown();
    }

    static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

    // Another process (the library in a phone process) writes the cache.
    void libraryWrites(const std::vector<std::string>& entries) {
        PreferenceStore other(PreferenceStore::shared().directory());
        PlistValue::Array list;
        for (const auto& e : entries) list.push_back(PlistValue(Text(e)));
        other.setValue("cacheList", PlistValue(list), domain);
        ASSERT_TRUE(other.synchronize(domain));
    }
    std::vector<std::string> storedCache() {
        PreferenceStore other(PreferenceStore::shared().directory());
        std::vector<std::string> out;
        const std::optional<PlistValue> v = other.copyValue("cacheList", domain);
        if (v && v->array())
            for (const PlistValue& e : *v->array()) out.push_back(e.text().utf8());
        return out;
    }

    void show() {
        screen = makeScreen(Hello_SOAPViewController::cls(), "Hello_SOAPViewController");
        shown.emplace(screen);
    }

    Hello_SOAPViewController* controller() const { return static_cast<Hello_SOAPViewController*>(screen.get()); }
    Ref<Object> outlet(const char* name) const { return object_getInstanceVariable(screen.get(), name); }
    UITableView* table() const { return static_cast<UITableView*>(outlet("tblView").get()); }
    Text searchText() const { return send<Text>(outlet("search"), "text"); }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const Text& t : controller()->rows()) out.push_back(t.utf8());
        return out;
    }
    long editingStyle(long row) const {
        return send<long>(screen, "tableView:editingStyleForRowAtIndexPath:", table(),
                          NSIndexPath::indexPathForRowInSection(row, 0));
    }

    Text domain;
    Ref<Object> screen;
    std::optional<ShownInNavigation> shown;
    LogCapture log;
};

TEST_F(SearchScreen, AnEmptyCacheShowsOneRowThatCannotBeDeleted) {
    show();
    EXPECT_EQ(rows(), std::vector<std::string>{"Ready for searching.."});
    EXPECT_EQ(editingStyle(0), UITableViewCellEditingStyleNone);
    EXPECT_TRUE(log.contains("loaded searchview"));
    EXPECT_EQ(send<Text>(send<Ref<Object>>(screen, "navigationItem"), "title"), Text("Ringvane"));
}

TEST_F(SearchScreen, FailedLookupsArePrunedAndShortEntriesStayStored) {
    libraryWrites({"Failure;!0812345;!12:00", "Anna||Berg;!0812345;!12:01;!Gatan 1", "short;!2", "(null);!0700;!13:00"});
    show();
    EXPECT_EQ(rows(), std::vector<std::string>{"Anna||Berg;!0812345;!12:01;!Gatan 1"});
    EXPECT_EQ(editingStyle(0), UITableViewCellEditingStyleDelete);
    // Only the failures leave the file; what the list could not show stays.
    EXPECT_EQ(storedCache(), (std::vector<std::string>{"Anna||Berg;!0812345;!12:01;!Gatan 1", "short;!2"}));

    libraryWrites({"Failure;!0812345;!12:00"});
    send<void>(screen, "viewWillAppear:", false);
    EXPECT_EQ(rows(), std::vector<std::string>{"Ready for searching.."});
    EXPECT_TRUE(storedCache().empty());
}

// A list that shows no result says that it is ready, whatever the cache
// holds that no row can show, and that row is never deleted: not after a
// delete emptied the list, not after a refill found nothing to show.
TEST_F(SearchScreen, TheReadyRowStandsForEveryListWithoutResults) {
    libraryWrites({"Anna||Berg;!0812345;!12:01", "short;!2"});
    show();
    ASSERT_EQ(rows(), std::vector<std::string>{"Anna||Berg;!0812345;!12:01"});
    user::deleteRow(0);
    EXPECT_EQ(rows(), std::vector<std::string>{"Ready for searching.."});
    EXPECT_EQ(table()->shownCells().size(), 1u);
    EXPECT_EQ(editingStyle(0), UITableViewCellEditingStyleNone);
    EXPECT_EQ(storedCache(), std::vector<std::string>{"short;!2"});

    for (const std::vector<std::string>& cache : {std::vector<std::string>{"short;!2"}, std::vector<std::string>{}}) {
        send<void>(screen, "viewWillAppear:", false);
        EXPECT_EQ(rows(), std::vector<std::string>{"Ready for searching.."});
        EXPECT_EQ(editingStyle(0), UITableViewCellEditingStyleNone);
        EXPECT_THROW(user::deleteRow(0), Exception);
        libraryWrites(cache);
    }
    send<void>(screen, "viewWillAppear:", false);
    EXPECT_EQ(rows(), std::vector<std::string>{"Ready for searching.."});
    EXPECT_THROW(user::deleteRow(0), Exception);
}

// A tap on the list hides the keyboard; the rows are still picked.
TEST_F(SearchScreen, ATapOnTheListHidesTheKeyboard) {
    libraryWrites({"Anna||Berg;!0812345;!12:01"});
    show();
    user::typeText("0700");
    ASSERT_TRUE(send<bool>(outlet("search"), "isFirstResponder"));
    user::tapList();
    EXPECT_FALSE(send<bool>(outlet("search"), "isFirstResponder"));
    EXPECT_EQ(searchText(), Text("0700"));
    user::pickRow(0);
    EXPECT_EQ(searchText(), Text("0812345"));
}

// The search bar's style compares the system version with "7.0" numerically.
TEST_F(SearchScreen, TheSearchBarIsBlackBeforeSeven) {
    for (const auto& [version, style] : {std::pair{"6.1.4", 1L}, std::pair{"7", 1L}, std::pair{"7.0", 0L},
                                         std::pair{"10.0", 0L}}) {
        setSystemVersion(Text(version));
        show();
        send<void>(screen, "viewWillAppear:", false);
        EXPECT_EQ(send<long>(outlet("search"), "barStyle"), style) << version;
        shown.reset();
        screen.reset();
    }
}

// The library caches a call while the list is open: the list shows it at
// the next appearance, and a delete keeps it.
TEST_F(SearchScreen, DeleteRemovesOneEntryFromTheFreshList) {
    libraryWrites({"A;!01;!10:00", "B;!02;!11:00", "B;!02;!11:00"});
    show();
    ASSERT_EQ(rows().size(), 3u);
    libraryWrites({"C;!03;!12:00", "A;!01;!10:00", "B;!02;!11:00", "B;!02;!11:00"});

    user::deleteRow(1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"A;!01;!10:00", "B;!02;!11:00"}));
    EXPECT_EQ(storedCache(), (std::vector<std::string>{"C;!03;!12:00", "A;!01;!10:00", "B;!02;!11:00"}));

    send<void>(screen, "viewWillAppear:", true);   // an animated appearance keeps the list
    EXPECT_EQ(rows().size(), 2u);
    send<void>(screen, "viewWillAppear:", false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"C;!03;!12:00", "A;!01;!10:00", "B;!02;!11:00"}));

    for (int i = 0; i < 3; ++i) user::deleteRow(0);
    EXPECT_TRUE(storedCache().empty());
    EXPECT_NE(defaults().objectForKey("cacheList"), std::nullopt);   // an empty list, not a removed key
}

TEST_F(SearchScreen, RowsShowResultsLinksAndTheEnquiryHost) {
    const Settings& config = settings();
    const std::string enquiry = config.enquiryHost().utf8();
    libraryWrites({"Anna||Berg;!0812345;!12:01"});
    show();
    controller()->rows().push_back(Text("Label;!x;!http://127.0.0.1:9/p"));
    controller()->rows().push_back(Text("see http://" + enquiry + "/about"));
    send<void>(table(), "reloadData");

    const auto cells = table()->shownCells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(send<Text>(cells[0], "reuseIdentifier"), Text("tblCellView"));
    EXPECT_EQ(cells[0]->shownTexts(), (std::vector<Text>{Text("Anna Berg"), Text("0812345"), Text("12:01")}));
    EXPECT_EQ(cells[1]->shownTexts(), std::vector<Text>{Text("http://127.0.0.1:9/p  -   Label")});
    EXPECT_EQ(cells[2]->shownTexts(), std::vector<Text>{Text("http://" + enquiry)});

    // A result row hands its number to the search bar; a link row opens its
    // link on a page screen pushed over the list.
    user::pickRow(0);
    EXPECT_EQ(searchText(), Text("0812345"));
    user::pickRow(1);
    const Ref<Object> page = shown->top();
    ASSERT_NE(page.get(), screen.get());
    EXPECT_TRUE(isKindOfClass(page.get(), objc_getClass("Profile")));
    EXPECT_EQ(send<Text>(page, "startUrl"), Text("http://127.0.0.1:9/p"));
    EXPECT_EQ(searchText(), Text("x"));
}

struct HandOver {
    const char* text;
    const char* search;
    const char* country;   // nullptr: not set
    const char* name;
    const char* address;
    const char* postal;
};

// What a contactRecord from the URL entry gives the next search.
TEST_F(SearchScreen, HandedOverRecordsFillTheSearch) {
    const HandOver cases[] = {
        {"0812345", "0812345", nullptr, nullptr, nullptr, nullptr},
        {"0812345..", "0812345", "", nullptr, nullptr, nullptr},
        {"01%252E23%252E45.sv_SE", "01.23.45", "sv_SE", nullptr, nullptr, nullptr},   // "." inside the number
        {"12345.sv_SE.08.Anna/Berg.St%252E/Eriksgatan/5.Stockholm.111/22.ACME", "(08)12345", "sv_SE", "Anna Berg",
         "St. Eriksgatan 5", "111 22"},
        {"12345.sv_SE..Ren%C3%A9e.Gatan/1", "12345", "sv_SE", "Renée", nullptr, nullptr},   // five fields: no address
        {"12345.c%252Fo.0.Lee%252F%2525", "(0)12345", nullptr, "Lee/%", nullptr, nullptr},
        // A country that is no locale identifier never reaches the request.
        {"12345.sv_SE&HKey=00..Bo", "12345", nullptr, "Bo", nullptr, nullptr},
    };
    show();
    for (const HandOver& c : cases) {
        SCOPED_TRACE(c.text);
        controller()->setInCountryValue(Text());
        controller()->clearGivenDetails();
        send<void>(screen, "setText:", Text(c.text));
        EXPECT_EQ(searchText(), Text(c.search));
        EXPECT_EQ(controller()->inCountryValue(), c.country ? Text(c.country) : Text());
        const Hello_SOAPViewController::GivenDetails given = controller()->givenDetails();
        EXPECT_EQ(given.name, c.name ? Text(c.name) : Text());
        EXPECT_EQ(given.address, c.address ? Text(c.address) : Text());
        EXPECT_EQ(given.postal, c.postal ? Text(c.postal) : Text());
        // Each starts a search: overlay up, spinner on, no deletion.
        EXPECT_FALSE(send<bool>(outlet("viewThink"), "isHidden"));
        EXPECT_TRUE(send<bool>(outlet("active"), "isAnimating"));
        // The next hand-over would wait for this search's end.
        advanceClock(0.3);
        ASSERT_TRUE(runMainLoopUntil([&] { return send<bool>(outlet("viewThink"), "isHidden"); }, 600));
    }
}

TEST_F(SearchScreen, AccessoryResearchesTheCachedEntryWithItsDetails) {
    libraryWrites({"Anna||Berg;!0812345;!12:01;!Gatan 1;!Ort;!custom;!11122;!ACME"});
    show();
    user::tapAccessory(0);
    EXPECT_EQ(searchText(), Text("0812345"));
    const Hello_SOAPViewController::GivenDetails given = controller()->givenDetails();
    EXPECT_EQ(given.name, Text("Anna||Berg"));
    EXPECT_EQ(given.address, Text("Gatan 1"));
    EXPECT_EQ(given.city, Text("Ort"));
    EXPECT_EQ(given.postal, Text("11122"));
    EXPECT_EQ(given.org, Text("ACME"));
    EXPECT_FALSE(controller()->showLinks());
    EXPECT_EQ(rows().size(), 1u);   // the list stays while the entry is searched again
    EXPECT_EQ(editingStyle(0), UITableViewCellEditingStyleNone);
}

// A hand-over that arrives while a search runs waits for it, so the
// running search never sees another caller's details.
TEST_F(SearchScreen, HandOverDuringASearchStartsWhenItEnds) {
    show();
    user::typeText("0812345");
    user::pressSearch();
    EXPECT_FALSE(controller()->isSearching());   // 0.3 s until the worker starts
    advanceClock(0.3);
    pumpMainLoop();
    ASSERT_TRUE(controller()->isSearching());

    send<void>(screen, "setText:", Text("0999.sv_SE..Bo"));
    EXPECT_EQ(searchText(), Text("0812345"));
    EXPECT_FALSE(controller()->givenDetails().hasName());

    ASSERT_TRUE(runMainLoopUntil([&] { return searchText() == Text("0999"); }, 600));
    EXPECT_EQ(controller()->givenDetails().name, Text("Bo"));
    EXPECT_EQ(controller()->inCountryValue(), Text("sv_SE"));
    // The held search starts like any other once its timer fires.
    advanceClock(0.3);
    ASSERT_TRUE(runMainLoopUntil([&] { return !controller()->isSearching() && !controller()->givenDetails().hasName(); },
                                 600));
}

// Held from the search's timer on: a bare number handed over before the
// worker starts neither takes over the re-search's details nor changes its
// number, and is searched on its own afterwards.
TEST_F(SearchScreen, HandOverBeforeTheWorkerStartsWaitsToo) {
    libraryWrites({"Ann||Lee;!0701234567;!12:00;!Main Street 1"});
    show();
    user::tapAccessory(0);
    ASSERT_FALSE(controller()->isSearching());
    send<void>(screen, "setText:", Text("0999"));
    EXPECT_EQ(searchText(), Text("0701234567"));
    EXPECT_EQ(controller()->givenDetails().name, Text("Ann||Lee"));

    advanceClock(0.3);
    ASSERT_TRUE(runMainLoopUntil([&] { return searchText() == Text("0999"); }, 600));
    EXPECT_FALSE(controller()->givenDetails().hasName());
    advanceClock(0.3);
    ASSERT_TRUE(runMainLoopUntil([&] { return !controller()->isSearching(); }, 600));
}

}  // namespace
