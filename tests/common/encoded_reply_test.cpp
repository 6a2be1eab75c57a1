#include "common/EncodedReply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The marker rule decides which occurrences go; the decoding is the same.
TEST(EncodedReply, MarkerRule) {
    const Text marker("RV#ENC");
    const ReplyMarkerRule head{12, true}, anywhere{std::string::npos, false};
    struct Case {
        const char* reply;
        const char* head;       // nullptr: no result
        const char* anywhere;
    };
    const Case cases[] = {
        {"RV#ENCaGVq", "hej", "hej"},
        {"rv#encaGVq", "hej", nullptr},           // other letter case
        {"aGVqaGVqaGVqRV#ENC", nullptr, "hejhejhej"},   // past the head
        {"aGVq RV#ENC", "hej", "hej"},
        {"aGVq", "hej", "hej"},                   // no marker at all
    };
    for (const Case& c : cases) {
        const Text h = decodeEncodedReply(Text(c.reply), marker, head);
        const Text a = decodeEncodedReply(Text(c.reply), marker, anywhere);
        EXPECT_EQ(h.isAbsent() ? "(none)" : h.utf8(), c.head ? c.head : "(none)") << c.reply;
        EXPECT_EQ(a.isAbsent() ? "(none)" : a.utf8(), c.anywhere ? c.anywhere : "(none)") << c.reply;
    }
}

}  // namespace
