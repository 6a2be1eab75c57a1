/*
 * Checks HMAC-SHA256, plain SHA-256, the upper-case hex form and the equality test against known
 * answers. Digests are compared as hex text, so a failure prints something readable. Because the
 * last signature is remembered between calls, the tests also vary the order of keys and texts and
 * repeat them from several threads.
 */
#include "platform/crypto/Hmac.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::string hex(const std::array<unsigned char, 32>& a) { return hexUpper(a.data(), a.size()); }

TEST(Hmac, KnownVectorsAsUpperCaseHex) {
    struct Case {
        std::string key, data, expected;
    };
    const Case cases[] = {
        // RFC 4231, test case 2
        {"Jefe", "what do ya want for nothing?",
         "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        // RFC 4231, test case 1
        {std::string(20, '\x0b'), "Hi There", "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {"", "", "B613679A0814D9EC772F95D778C35FC5FF1697C493715653C6C712144292C5AD"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(hmacSha256(c.key, c.data)), c.expected) << c.data;
    // The last signature is kept: the same text again, the same text under
    // another key, another text under the same key.
    for (const Case& c : cases) {
        // The first call differs from the one before it in key and text, so it must be computed
        // anew; the second repeats it exactly and may use the kept result. Both must give the
        // known value.
        EXPECT_EQ(hex(hmacSha256(c.key, c.data)), c.expected) << c.data;
        EXPECT_EQ(hex(hmacSha256(c.key, c.data)), c.expected) << c.data;
    }
    EXPECT_EQ(hex(hmacSha256("Jefe", "Hi There")), hex(hmacSha256("Jefe", std::string("Hi There"))));
    // A kept result matched by text alone would make these two equal.
    EXPECT_NE(hex(hmacSha256("Jefe", "Hi There")), hex(hmacSha256(std::string(20, '\x0b'), "Hi There")));
    EXPECT_EQ(hex(hmacSha256(std::string(20, '\x0b'), "Hi There")), cases[1].expected);
    // One added character under the same key must not bring back the kept signature.
    EXPECT_NE(hex(hmacSha256(std::string(20, '\x0b'), "Hi There!")), cases[1].expected);
}

// The algorithms are looked up once and shared: workers sign at once.
TEST(Hmac, TheSameAnswersFromSeveralThreadsAtOnce) {
    // The expected values are computed before any thread starts, so the threads have fixed answers
    // to compare with.
    const std::string want = hex(hmacSha256("Jefe", "what do ya want for nothing?"));
    const std::string empty = hex(hmacSha256("", ""));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread alternates between two keys, so a signature kept by one thread and
            // handed to another would show up as a wrong answer.
            for (int i = 0; i < 200; ++i) {
                if (hex(hmacSha256("Jefe", "what do ya want for nothing?")) != want) ++wrong;
                if (hex(hmacSha256("", "")) != empty) ++wrong;
                if (hex(sha256("abc")) != "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD") ++wrong;
            }
        });
    // The threads use local variables by reference, so they must end before the count is read and
    // those variables go away.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Hmac, DigestAndHexForm) {
    EXPECT_EQ(hex(sha256("abc")), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    // 0x00 and 0x0f show that each byte gives two digits, with its leading zero.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hexUpper(bytes, 4), "000FA0FF");
    EXPECT_EQ(hexUpper(bytes, 0), "");
}

TEST(Hmac, ConstantTimeEquality) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The last two rows give the length because a string built from the bare literal would stop at
    // the NUL: both would be "A", and the differing third byte would go unseen.
    const Case cases[] = {
        {"", "", true},
        {"ABC", "ABC", true},
        {"ABC", "abc", false},
        {"ABC", "ABD", false},
        {"ABC", "ABCD", false},
        {"ABCD", "ABC", false},
        {"", "A", false},
        {std::string("A\0B", 3), std::string("A\0C", 3), false},
        {std::string("A\0B", 3), std::string("A\0B", 3), true},
    };
    for (const Case& c : cases) EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
