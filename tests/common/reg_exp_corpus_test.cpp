// The fuzz corpora's patterns (fuzz/corpus/regex, fuzz/corpus/app_regex: the
// hostile ones found against glibc's engine among them) are each refused by
// the bounds or matched quickly, on their own text and on pages of 128 K
// characters made of their text or of the pattern itself.
#include "common/RegExp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// As fuzz/FuzzInput.h: UTF-8 when valid, else each byte a Latin-1 character.
Text fuzzText(const std::string& bytes) {
    Text t = Text::fromUTF8(bytes);
    return t.isPresent() ? t : Text::fromLatin1(bytes);
}

Text page(const Text& piece) {
    std::u16string out;
    const std::u16string& units = piece.units();
    if (units.empty()) return Text(std::u16string(RegExp::kMaxMatchedUnits, u'a'));
    while (out.size() < RegExp::kMaxMatchedUnits) out += units;
    out.resize(RegExp::kMaxMatchedUnits);
    return Text(out);
}

TEST(RegExpCorpus, EveryPatternIsRefusedOrMatchedQuickly) {
    double worstMs = 0;
    std::string worst;
    int inputs = 0, compiled = 0;
    for (const char* corpus : {"fuzz/corpus/regex", "fuzz/corpus/app_regex"}) {
        const std::filesystem::path dir = std::filesystem::path(RINGVANE_SOURCE_DIR) / corpus;
        ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::size_t nul = bytes.find('\0');
            const Text pattern = fuzzText(bytes.substr(0, nul));
            const Text text = fuzzText(nul == std::string::npos ? std::string() : bytes.substr(nul + 1));
            ++inputs;
            for (RegExpBytes form : {RegExpBytes::Latin1, RegExpBytes::ASCII}) {
                const auto re = RegExp::RegExpWithString(pattern, nullptr, form);
                if (!re) continue;
                ++compiled;
                for (const Text& t : {text, page(text), page(pattern)}) {
                    const auto t0 = std::chrono::steady_clock::now();
                    const auto m = re->match(t);
                    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    if (m) {
                        ASSERT_EQ(m->size(), re->groupCount() + 1);
                    }
                    if (ms > worstMs) {
                        worstMs = ms;
                        worst = entry.path().filename().string();
                    }
                }
            }
        }
    }
    std::printf("%d inputs, %d compiled forms; the slowest match: %.1f ms (%s)\n", inputs, compiled, worstMs, worst.c_str());
    EXPECT_GT(compiled, inputs / 2);
    // Far below a second even in a sanitizer build; glibc took seconds to
    // minutes on some of these.
    EXPECT_LT(worstMs, 2000);
}

}  // namespace
