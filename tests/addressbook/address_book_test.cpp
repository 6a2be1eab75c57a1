/*
 * Exercises the address book API against a real SQLite file that the fixture makes anew for each
 * test. People are saved through one ABAddressBook and read back through another, so what is
 * compared has passed through the store. Raw SQL on a connection of its own plays another program,
 * or makes the store refuse a row. The store in use, the access status and the system version
 * outlive a single book, so SetUp sets all three before a test body runs.
 */
#include "platform/addressbook/AddressBook.h"

#include "platform/device/Device.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

// Each test on a file of its own, the app authorized unless it says otherwise.
class AddressBook : public ::testing::Test {
protected:
    void SetUp() override {
        setSystemVersion(Text("7.1.2"));
        // The running test's name is part of the file name, so two tests of this fixture never
        // meet in one file.
        path = deviceHomePath() + "/ab-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite";
        // The removal comes before the store is opened: a file left by an earlier run would add
        // its people to the counts and orders checked below.
        std::filesystem::remove(path);
        ABAddressBook::useStoreAt(path);
        ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    }
    // The access test ends with the version at 5.1.1; without this, tests outside the fixture
    // would inherit it.
    void TearDown() override { setSystemVersion(Text("7.1.2")); }

    // Runs SQL of the test's own on the file, as another program would.
    void sql(const char* statement) {
        sqlite3* db = nullptr;
        // ASSERT leaves only this helper when the open fails; the calling test runs on, marked as
        // failed.
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }

    // The person belongs to no book yet and has no stored record until a book it was added to is
    // saved.
    static Ref<ABPerson> person(const char* first, const char* last) {
        Ref<ABPerson> p = ABPersonCreate();
        EXPECT_TRUE(ABRecordSetValue(p, kABPersonFirstNameProperty, Text(first), nullptr));
        EXPECT_TRUE(ABRecordSetValue(p, kABPersonLastNameProperty, Text(last), nullptr));
        return p;
    }

    // A failed save says why, so that a store the machine refuses shows.
    static ::testing::AssertionResult saved(Receiver book, NSError* error = nullptr) {
        // Stands in when the caller wants no error, so the failure text always has a code and
        // description to print.
        NSError local;
        NSError* out = error ? error : &local;
        if (ABAddressBookSave(book, out)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "not saved (" << out->code << "): " << out->userInfo[NSLocalizedDescriptionKey].utf8();
    }

    // Adds the people to a new book in the order given and saves once. The adds use EXPECT because
    // ASSERT works only in functions returning void.
    static ::testing::AssertionResult save(const std::vector<Ref<ABPerson>>& people, NSError* error = nullptr) {
        Ref<ABAddressBook> book = ABAddressBookCreate();
        for (const auto& p : people) EXPECT_TRUE(ABAddressBookAddRecord(book, p, nullptr));
        return saved(book, error);
    }

    // Reads through a new book, so unsaved changes held by another book don't show. The list is
    // empty when access isn't granted.
    static std::vector<Text> lastNames() {
        std::vector<Text> out;
        for (const auto& p : ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate()))
            out.push_back(ABRecordCopyValue(p, kABPersonLastNameProperty).text());
        return out;
    }

    std::string path;
};

TEST_F(AddressBook, PeopleComeBackWithEveryValueInStoredOrder) {
    Ref<ABPerson> p = person("", "Andersson");   // an empty name is a value too
    // Quotes, a semicolon and SQL words must come back character for character; a statement pasted
    // together from the value would break here.
    ABRecordSetValue(p, kABPersonOrganizationProperty, Text("Bygg AB; \"x\" ' DROP TABLE person"), nullptr);
    ABRecordSetValue(p, kABPersonNoteProperty, Text("r\xC3\xA4tt"), nullptr);
    ABMultiValue phones(kABMultiStringPropertyType);
    phones.add(Text("08-123 45"), Text(kABPersonPhoneMainLabel));
    // Same label as the entry before and an empty text: neither may cause entries to be merged or
    // dropped.
    phones.add(Text(""), Text(kABPersonPhoneMainLabel));
    const ABMultiValueIdentifier mobile = phones.add(Text("070-1"), Text(kABPersonPhoneMobileLabel));
    ABRecordSetValue(p, kABPersonPhoneProperty, phones, nullptr);
    ABMultiValue addresses(kABMultiDictionaryPropertyType);
    addresses.add(ABDictionary{{Text(kABPersonAddressStreetKey), Text("Storgatan 1")},
                               {Text(kABPersonAddressCityKey), Text("G\xC3\xB6teborg")},
                               {Text(kABPersonAddressZIPKey), Text("411 01")},
                               {Text(kABPersonAddressCountryKey), Text("Sverige")}},
                  Text(kABWorkLabel));
    addresses.add(ABDictionary{}, Text(kABHomeLabel));   // an entry without fields
    ABRecordSetValue(p, kABPersonAddressProperty, addresses, nullptr);
    ABMultiValue urls(kABMultiStringPropertyType);
    // An absent label is accepted, while an absent value is refused (see the next test).
    urls.add(Text("http://x.se"), Text());
    ABRecordSetValue(p, kABPersonURLProperty, urls, nullptr);

    ASSERT_TRUE(save({person("Bo", "Berg")}));
    // Berg was saved earlier, so the expected order Berg, Andersson, Cederlund is that of storing;
    // sorting by name would put Andersson first.
    ASSERT_TRUE(save({p, person("Cia", "Cederlund")}));
    // Saving gives the caller's own object its record ID.
    EXPECT_NE(ABRecordGetRecordID(p), kABRecordInvalidID);

    Ref<ABAddressBook> book = ABAddressBookCreate();
    EXPECT_EQ(ABAddressBookGetPersonCount(book), 3);
    auto people = ABAddressBookCopyArrayOfAllPeople(book);
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(lastNames(), (std::vector<Text>{Text("Berg"), Text("Andersson"), Text("Cederlund")}));
    const Ref<ABPerson>& back = people[1];
    EXPECT_EQ(ABRecordCopyValue(back, kABPersonFirstNameProperty).text(), Text(""));
    EXPECT_EQ(ABRecordCopyValue(back, kABPersonOrganizationProperty).text(),
              Text("Bygg AB; \"x\" ' DROP TABLE person"));
    EXPECT_EQ(ABRecordCopyValue(back, kABPersonNoteProperty).text(), Text("r\xC3\xA4tt"));
    // A property never set reads as none, unlike the first name above, which was set to empty
    // text.
    EXPECT_TRUE(ABRecordCopyValue(back, kABPersonEmailProperty).isNone());
    ASSERT_TRUE(ABRecordCopyValue(back, kABPersonPhoneProperty).multiValue());
    const ABMultiValue gotPhones = *ABRecordCopyValue(back, kABPersonPhoneProperty).multiValue();
    EXPECT_EQ(gotPhones, phones);
    // The identifier handed out by add before the save still finds the same entry after reading
    // back.
    EXPECT_EQ(gotPhones.textAt(gotPhones.indexForIdentifier(mobile)), Text("070-1"));
    EXPECT_EQ(*ABRecordCopyValue(back, kABPersonAddressProperty).multiValue(), addresses);
    EXPECT_EQ(*ABRecordCopyValue(back, kABPersonURLProperty).multiValue(), urls);
    EXPECT_TRUE(ABRecordCopyValue(people[0], kABPersonPhoneProperty).isNone());

    // A person read back and changed is written again in place.
    ABRecordSetValue(back, kABPersonLastNameProperty, Text("Ahl"), nullptr);
    EXPECT_TRUE(ABAddressBookHasUnsavedChanges(book));
    ASSERT_TRUE(saved(book));
    // Ahl keeps the second place and the count stays three, so the save neither appended a new
    // record nor sorted the names.
    EXPECT_EQ(lastNames(), (std::vector<Text>{Text("Berg"), Text("Ahl"), Text("Cederlund")}));
}

TEST_F(AddressBook, ValuesOfTheWrongKindAreRefused) {
    Ref<ABPerson> p = ABPersonCreate();
    ABMultiValue texts(kABMultiStringPropertyType);
    EXPECT_EQ(texts.add(ABDictionary{}, Text(kABHomeLabel)), kABMultiValueInvalidIdentifier);
    EXPECT_EQ(texts.add(Text(), Text(kABHomeLabel)), kABMultiValueInvalidIdentifier);
    EXPECT_EQ(texts.count(), 0);
    NSError error;
    // The phone property takes a multi-value, so a plain text is refused even though its entries
    // are texts.
    EXPECT_FALSE(ABRecordSetValue(p, kABPersonPhoneProperty, Text("070"), &error));
    EXPECT_EQ(error.domain, Text(ABAddressBookErrorDomain));
    EXPECT_FALSE(ABRecordSetValue(p, kABPersonAddressProperty, texts, nullptr));   // wants dictionaries
    EXPECT_FALSE(ABRecordSetValue(p, kABPersonFirstNameProperty, texts, nullptr));
    EXPECT_FALSE(ABRecordSetValue(p, 999, Text("x"), nullptr));
    // The list is still empty, so index 0 is out of range, and that throws instead of returning a
    // failure value.
    EXPECT_THROW(texts.labelAt(0), Exception);
}

TEST_F(AddressBook, ASaveThatFailsMidwayLeavesWhatWasSaved) {
    ASSERT_TRUE(save({person("Bo", "Berg")}));
    // The file refuses one phone entry: the person row and names are written
    // by then.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON multi WHEN NEW.label = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    Ref<ABPerson> p = person("Eva", "Ek");
    ABMultiValue phones(kABMultiStringPropertyType);
    phones.add(Text("1"), Text("boom"));
    ABRecordSetValue(p, kABPersonPhoneProperty, phones, nullptr);
    Ref<ABAddressBook> book = ABAddressBookCreate();
    // Dan has nothing the trigger objects to and is added first, so his absence afterwards shows
    // that the whole save was undone.
    ABAddressBookAddRecord(book, person("Dan", "Dahl"), nullptr);
    ABAddressBookAddRecord(book, p, nullptr);
    NSError error;
    EXPECT_FALSE(ABAddressBookSave(book, &error));
    EXPECT_EQ(error.code, kABStoreError);
    EXPECT_EQ(lastNames(), (std::vector<Text>{Text("Berg")}));
    // A failed save must leave no ID on the person, since no stored record would match it.
    EXPECT_EQ(ABRecordGetRecordID(p), kABRecordInvalidID);
    EXPECT_TRUE(ABAddressBookHasUnsavedChanges(book));

    // Once the file takes it, the same book saves both.
    sql("DROP TRIGGER refuse;");
    ASSERT_TRUE(saved(book));
    EXPECT_EQ(lastNames(), (std::vector<Text>{Text("Berg"), Text("Dahl"), Text("Ek")}));
}

// The system ends an app whose access the user changes, so a running app
// reads its status from the store once and then knows its own changes.
TEST_F(AddressBook, TheStatusIsReadOncePerProcessAndFollowsItsOwnChanges) {
    EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), kABAuthorizationStatusAuthorized);
    sql("UPDATE access SET status = 2");   // denied, by another program
    // The value 2 is in the file by now, but the status already read still answers.
    EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), kABAuthorizationStatusAuthorized);
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
    EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), kABAuthorizationStatusDenied);
    sql("UPDATE access SET status = 3");
    // The next process (the store opened anew) reads what the store holds.
    ABAddressBook::useStoreAt(path);
    EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), kABAuthorizationStatusAuthorized);
}

TEST_F(AddressBook, AccessIsAskedOnceAndGuardsTheStore) {
    ASSERT_TRUE(save({person("Bo", "Berg")}));
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusNotDetermined);
    EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), kABAuthorizationStatusNotDetermined);
    EXPECT_TRUE(lastNames().empty());
    NSError error;
    // Adding to the book still succeeds without access; it is the save that is refused.
    EXPECT_FALSE(save({person("Eva", "Ek")}, &error));
    EXPECT_EQ(error.code, kABOperationNotPermittedByUserError);

    std::vector<std::pair<bool, bool>> answers;   // granted, with an error
    // The callback writes to answers by reference while the main loop is pumped, so answers must
    // outlive each request.
    auto request = [&answers] {
        ABAddressBookRequestAccessWithCompletion(ABAddressBookCreate(), [&answers](bool granted, std::optional<NSError> e) {
            answers.emplace_back(granted, e.has_value());
        });
    };
    request();
    // Asked while the first question is open, this request joins it: one answer below serves both
    // callbacks.
    request();
    EXPECT_TRUE(ABAddressBook::isAccessRequestPending());
    pumpMainLoop();
    EXPECT_TRUE(answers.empty());   // nothing before the user answers
    EXPECT_TRUE(ABAddressBook::answerAccessRequest(false));
    EXPECT_FALSE(ABAddressBook::answerAccessRequest(true));   // no question showing any more
    pumpMainLoop();
    // One refusal reaches both requests, each as not granted and with an error.
    EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
    EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), kABAuthorizationStatusDenied);
    EXPECT_TRUE(lastNames().empty());

    // A later request answers at once, from the stored status.
    answers.clear();
    request();
    EXPECT_FALSE(ABAddressBook::isAccessRequestPending());
    pumpMainLoop();
    EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>>{{false, true}}));

    // Granted: the people are there again.
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusNotDetermined);
    answers.clear();
    request();
    ABAddressBook::answerAccessRequest(true);
    pumpMainLoop();
    EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>>{{true, false}}));
    // Only Berg is there: the save refused earlier left nothing behind for Eva.
    EXPECT_EQ(lastNames(), (std::vector<Text>{Text("Berg")}));

    // Before system version 6 there is no access step.
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
    setSystemVersion(Text("5.1.1"));
    // The stored status is denied, yet under 5.1.1 it reads as authorized, and the save and read
    // below work too.
    EXPECT_EQ(ABAddressBookGetAuthorizationStatus(), kABAuthorizationStatusAuthorized);
    EXPECT_TRUE(save({person("Eva", "Ek")}));
    EXPECT_EQ(lastNames().size(), 2u);
}

}  // namespace
