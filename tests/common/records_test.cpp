#include "common/Records.h"

#include "platform/foundation/Escapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

contactRecord::Fields withAddress(const Text& adress) {
    contactRecord::Fields f;
    f.phoneNR = "123456";
    f.country = "sv_SE";
    f.phoneArea = "8";
    f.firstName = "Ann||Lee";
    f.adress = adress;
    f.town = "Stockholm";
    f.postal = "11346";
    f.org = "Acme AB";
    return f;
}

// Addresses with the record's own separator, its space mark and its escape
// character: the record keeps eight fields and gives each back as written,
// also through the launch URL's escaping and the app's undoing of it.
TEST(ContactRecord, EveryFieldComesBackAsWritten) {
    struct Row {
        const char* adress;
        const char* written;   // the address field in the record
    };
    const Row rows[] = {
        {"St. Eriksgatan 5", "St%2E/Eriksgatan/5"},
        {"Vesterbrogade 3. tv.", "Vesterbrogade/3%2E/tv%2E"},
        {"c/o Lee, Box 7", "c%2Fo/Lee,/Box/7"},
        {"100% Bygg", "100%25/Bygg"},
        {"%2E and %2F as text", "%252E/and/%252F/as/text"},
        {"a%", "a%25"},
        {"...", "%2E%2E%2E"},
        {"//", "%2F%2F"},
        {"Plain 1", "Plain/1"},
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.adress);
        const contactRecord::Fields f = withAddress(r.adress);
        const Text record = contactRecord::compose(f);
        const std::vector<Text> written = record.split(".");
        ASSERT_EQ(written.size(), 8u) << record.utf8();
        EXPECT_EQ(written[4], Text(r.written));

        const Text launched = percentEscapeLegalURL(record);
        for (const Text& read : {record, percentUnescapeUTF8(launched)}) {
            const std::vector<Text> back = contactRecord::fields(read);
            ASSERT_EQ(back.size(), 8u);
            EXPECT_EQ(back, (std::vector<Text>{f.phoneNR, f.country, f.phoneArea, f.firstName, f.adress, f.town,
                                               f.postal, f.org}));
        }
    }
}

TEST(ContactRecord, AbsentFieldsAndNullComeBackEmpty) {
    contactRecord::Fields f;
    f.phoneNR = "12.34";   // the first three keep their spaces; a dot is escaped in every field
    f.firstName = "Bo (null)Ek";
    const Text record = contactRecord::compose(f);
    EXPECT_EQ(record.utf8(), "12%2E34...Bo/Ek....");
    EXPECT_EQ(contactRecord::fields(record),
              (std::vector<Text>{"12.34", "", "", "Bo Ek", "", "", "", ""}));
    EXPECT_EQ(contactRecord::fields("0701234567"), std::vector<Text>{"0701234567"});   // a bare number
}

}  // namespace
