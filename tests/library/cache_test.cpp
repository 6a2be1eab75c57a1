/*
 * Exercises the stored list of names by number: composing a record, looking a number up, scanning
 * the list and writing it back. A record is one text whose fields are joined by ";!", name and
 * number first, and the list runs from newest to oldest. GetFromCache reads the stored list and
 * needs the number exactly as written, while scanCache works on a list its caller passes in,
 * treats "08-123" and "08123" as the same number and takes the hit out of that list.
 */
#include "library/Cache.h"
#include "library/data.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

namespace {

class Cache : public ::testing::Test {
protected:
    // Removes the three keys and synchronizes, so that no value left by an earlier test answers a
    // lookup here.
    void SetUp() override {
        domain = useTestSettings().appDomain();
        CFPreferencesSetAppValue("cacheList", std::nullopt, domain);
        CFPreferencesSetAppValue("lastNr", std::nullopt, domain);
        CFPreferencesSetAppValue("lastName", std::nullopt, domain);
        CFPreferencesAppSynchronize(domain);
    }
    void store(const TextList& list) { writeCacheList(list, domain); }
    // The default rest adds a date and five (null) fields, which makes a full record of eight.
    static Text rec(const char* name, const char* number, const char* rest = ";!d;!(null);!(null);!(null);!(null);!(null)") {
        return format("%s;!%s%s", name, number, rest);
    }
    Text domain;
    Ref<data> ref = makeObject<data>();
    data& engine = *ref;
    BlockFields fields;   // the run's result fields
};

TEST_F(Cache, RecordWritesNullForAbsentFields) {
    Text r = cacheRecord::compose("Anna||Lee", "0812345678", "2014-02-05 13:00", Text(), "Solna", Text(), Text(),
                                  "Acme");
    EXPECT_EQ(r.utf8(), "Anna||Lee;!0812345678;!2014-02-05 13:00;!(null);!Solna;!(null);!(null);!Acme");
    EXPECT_EQ(cacheRecord::fields(r).size(), 8u);
}

TEST_F(Cache, GetFromCacheMatchesTheNumberExactly) {
    store({rec("Anna||Lee", "0812345678"), rec("M&uuml;ller", "031123")});
    // The name comes back ready to show: "||" becomes a space, and an HTML entity as in
    // "M&uuml;ller" becomes its letter.
    EXPECT_EQ(engine.GetFromCache("0812345678"), Text("Anna Lee"));
    EXPECT_EQ(engine.GetFromCache("08-12345678"), Text(""));   // no normalisation here
    EXPECT_EQ(engine.GetFromCache("031123"), Text("Müller"));
    EXPECT_EQ(engine.GetFromCache("999"), Text(""));
}

TEST_F(Cache, GetFromCacheTakesTheOldestMatchAndRefusesBadNames) {
    store({rec("Anna", "0812"), rec("Bo", "0812")});
    EXPECT_EQ(engine.GetFromCache("0812"), Text("Bo"));
    // The oldest record matches but its name is refused, and the lookup does not fall back to the
    // newer Anna: the answer is empty.
    store({rec("Anna", "0812"), rec("Error 404", "0812")});
    EXPECT_EQ(engine.GetFromCache("0812"), Text(""));
    store({Text("broken"), rec("Anna", "0812")});
    EXPECT_EQ(engine.GetFromCache("0812"), Text("Anna"));
}

TEST_F(Cache, ScanMatchesByComparisonKeyAndTakesTheNewest) {
    TextList list{rec("Anna", "08-12345678"), rec("Bo", "0812345678")};
    CacheScan s = scanCache(engine, fields, list, "0812345678", false);
    EXPECT_TRUE(s.hit);
    EXPECT_TRUE(s.haveName);
    EXPECT_EQ(s.name, Text("Anna"));
    ASSERT_EQ(list.size(), 1u);   // the hit leaves the list; the result step writes it anew
    EXPECT_TRUE(list[0].hasPrefix("Bo;!"));
}

TEST_F(Cache, ScanDropsBadRecordsAndTakesLongFieldsOnly) {
    fields.adress = Text("kept");
    TextList list{rec("Error", "1"), rec("tempor", "2"),
                  Text("M&uuml;ller;!0812345678;!date;!(null);!Solna;!ab;!(null);!(null)")};
    CacheScan s = scanCache(engine, fields, list, "0812345678", true);
    // The two bad names go although their numbers do not match, and the third record goes as the
    // hit.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(s.name, Text("Müller"));
    EXPECT_EQ(fields.town, Text("Solna"));
    EXPECT_EQ(fields.adress, Text("kept"));     // "(null)" gives nothing
    EXPECT_TRUE(fields.custom.isAbsent());      // "ab" is too short
}

// What the scan keeps of known records gives the answers a first scan gives.
TEST_F(Cache, ASecondScanOfKnownRecordsAnswersAsTheFirst) {
    const TextList seen{rec("Error", "1"), Text("broken"), rec("Anna", "08-123"), rec("Bo", "0999")};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The scan takes records out of the list it is given, so each call starts from a fresh
        // copy.
        TextList list = seen;
        CacheScan s = scanCache(engine, fields, list, "08123", false);
        EXPECT_EQ(s.name, Text("Anna"));
        EXPECT_EQ(list, (TextList{Text("broken"), rec("Bo", "0999")}));
        list = seen;
        EXPECT_FALSE(scanCache(engine, fields, list, "0777", false).hit);
        EXPECT_EQ(list, (TextList{Text("broken"), rec("Anna", "08-123"), rec("Bo", "0999")}));
    }
}

// The index by number follows the list: set here, or read again after
// another process wrote it.
TEST_F(Cache, GetFromCacheFollowsTheListAsItChanges) {
    store({rec("Anna", "0812")});
    EXPECT_EQ(engine.GetFromCache("0812"), Text("Anna"));
    PreferenceStore other(PreferenceStore::shared().directory());
    other.setValue("cacheList", PlistValue(PlistValue::Array{Text("Bo;!0812"), Text("Cy;!")}), domain);
    // The order matters: the second store has to write its value to the files before the shared
    // one synchronizes to read it.
    ASSERT_TRUE(other.synchronize(domain));
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    EXPECT_EQ(engine.GetFromCache("0812"), Text("Bo"));   // a record of two fields
    // "Cy;!" has an empty number, which an empty number finds; an absent one finds nothing.
    EXPECT_EQ(engine.GetFromCache(""), Text("Cy"));
    EXPECT_EQ(engine.GetFromCache(Text()), Text(""));
}

TEST_F(Cache, ShortRecordWithShowAddressStillAsksTheDirectory) {
    TextList list{Text("Anna;!0812345678;!date;!Storgatan 1"), rec("Bo", "0999")};
    CacheScan s = scanCache(engine, fields, list, "0812345678", true);
    EXPECT_TRUE(s.hit);
    // With four fields the record is too short when the last argument is true: it counts as a hit
    // and leaves the list, but gives no name. With false the same record is enough.
    EXPECT_FALSE(s.haveName);
    EXPECT_EQ(list.size(), 1u);
    TextList again{Text("Anna;!0812345678;!date;!Storgatan 1")};
    EXPECT_TRUE(scanCache(engine, fields, again, "0812345678", false).haveName);
}

TEST_F(Cache, WriteKeepsAtMostFiftyNewestFirst) {
    TextList list;
    for (int i = 0; i < 55; ++i) list.push_back(rec("Old", std::to_string(i).c_str()));
    fields.town = Text("Solna");
    writeCacheRecord(fields, list, "Anna||Lee", "0812345678", domain);
    TextList stored = readCacheList(domain);
    // The new record and 49 of the 55 old ones.
    ASSERT_EQ(stored.size(), 50u);
    auto f = cacheRecord::fields(stored[0]);
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[0], Text("Anna||Lee"));
    EXPECT_EQ(f[4], Text("Solna"));
    EXPECT_EQ(f[3], Text("(null)"));
    EXPECT_EQ(f[1], Text("0812345678"));
}

TEST_F(Cache, SaveNameWritesTheHandOverKeys) {
    // Nothing here synchronizes after SaveName, so it has to bring both keys to the files itself.
    engine.SaveName("Anna||Lee", "0812345678");
    // A second process on the same files sees both keys.
    PreferenceStore other(PreferenceStore::shared().directory());
    EXPECT_EQ(other.copyValue("lastNr", domain)->text(), Text("0812345678"));
    EXPECT_EQ(other.copyValue("lastName", domain)->text(), Text("Anna||Lee"));
    // An absent name removes lastName, so that the new number cannot be read together with the
    // name saved before.
    engine.SaveName(Text(), "0812");
    PreferenceStore third(PreferenceStore::shared().directory());
    EXPECT_EQ(third.copyValue("lastNr", domain)->text(), Text("0812"));
    EXPECT_FALSE(third.copyValue("lastName", domain).has_value());
}

}  // namespace
