// The matcher against glibc's regcomp/regexec, the engine it replaced, over
// generated patterns and texts with Latin-1 characters and characters beyond
// it (U+20AC, which the Latin-1 build matches as its substitute byte 0x81),
// and the table of the answers where the two differ, each with the reading
// the matcher is meant to give and glibc's answer kept beside it.
#include "common/RegExp.h"
#include "common/glibc_regex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kAbsent = "<absent>";
constexpr const char* kNoMatch = "<no match>";
// What a character beyond Latin-1 is to the Latin-1 build.
constexpr char kSubstitute = '\x81';

// Texts as the Latin-1 build sees them: kSubstitute stands for "€".
Text textOf(const std::string& bytes) {
    std::u16string units;
    for (char c : bytes) units.push_back(c == kSubstitute ? u'\u20AC' : static_cast<char16_t>(static_cast<unsigned char>(c)));
    return Text(units);
}

std::string bytesOf(const Text& t) {
    std::string out;
    for (char16_t c : t.units()) out.push_back(c == u'\u20AC' ? kSubstitute : static_cast<char>(c));
    return out;
}

std::vector<std::string> ours(const RegExp& re, const std::string& text) {
    const auto m = re.match(textOf(text));
    if (!m) return {kNoMatch};
    std::vector<std::string> out;
    for (const Text& t : *m) out.push_back(t.isAbsent() ? kAbsent : bytesOf(t));
    return out;
}

std::vector<std::string> glibcs(const GlibcAnswer& a, const std::string& text) {
    if (!a.matched) return {kNoMatch};
    std::vector<std::string> out;
    for (const auto& [so, eo] : a.slots) out.push_back(so < 0 ? kAbsent : text.substr(so, eo - so));
    return out;
}

std::string shown(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (s == kAbsent || s == kNoMatch ? s : "\"" + s + "\"") + " ";
    return out;
}

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}
    int pick(std::size_t n) { return static_cast<int>(rng_() % n); }

    std::string text() {
        static const char* const pieces[] = {"a", "b", "\xE4", "c", " ", "_", "\x81", "ab", "aa", "\xF6"};
        std::string t;
        for (int i = 0, n = pick(8); i < n; ++i) t += pieces[pick(std::size(pieces))];
        return t;
    }

protected:
    std::string atom() {
        static const char* const plain[] = {"a", "b", "\xE4", ".", "[ab]", "[^a]", "[a-c]", "[[:alpha:]]",
                                            "[^[:alpha:]]", "[\xE0-\xF6]", "[]a]", "[a-]", "\\w", "\\W", "_", " "};
        return plain[pick(std::size(plain))];
    }
    std::mt19937 rng_;
};

// Patterns of the kinds the service sends: characters, classes, brackets and
// repetitions of them, groups with alternatives (repeated only when they
// hold single characters), anchors and word starts and ends at the top.
class OrdinaryPatterns : public Generator {
public:
    using Generator::Generator;
    std::string pattern() {
        std::string s = (pick(4) == 0 ? "^" : "") + branch(0) + (pick(4) == 0 ? "$" : "");
        if (pick(5) == 0) s += "|" + branch(0);
        return s;
    }

private:
    std::string rep() {
        static const char* const reps[] = {"*", "+", "?", "{2}", "{0,2}", "{1,2}", "{2,}"};
        return pick(3) == 0 ? reps[pick(std::size(reps))] : "";
    }
    std::string branch(int depth) {
        std::string s;
        for (int i = 0, n = 1 + pick(4); i < n; ++i) {
            const int k = pick(8);
            if (k == 0 && depth < 2) {
                std::string inner = branch(depth + 1);
                for (int j = 0, m = pick(3); j < m; ++j) inner += "|" + branch(depth + 1);
                s += "(" + inner + ")";
            } else if (k == 1) {
                std::string inner = atom();
                for (int j = 0, m = pick(3); j < m; ++j) inner += "|" + atom();
                s += "(" + inner + ")" + rep();
            } else if (k == 2 && depth == 0) {
                s += pick(2) ? "\\<" : "\\>";
            } else {
                s += atom() + rep();
            }
        }
        return s;
    }
};

// Anything: repetitions of repetitions and of groups within groups, empty
// groups and alternatives, anchors and boundaries anywhere.
class AnyPatterns : public Generator {
public:
    using Generator::Generator;
    std::string pattern() { return alt(0); }

private:
    std::string alt(int depth) {
        std::string s = branch(depth);
        for (int i = 0, n = pick(4) == 0 ? 1 + pick(2) : 0; i < n; ++i) s += "|" + (pick(6) ? branch(depth) : "");
        return s;
    }
    std::string branch(int depth) {
        std::string s;
        for (int i = 0, n = 1 + pick(3); i < n; ++i) s += piece(depth);
        return s;
    }
    std::string piece(int depth) {
        std::string a = any(depth);
        static const char* const reps[] = {"*", "+", "?", "{2}", "{0,2}", "{1,}", "{,2}", "{1,2}"};
        if (pick(3) == 0) a += reps[pick(std::size(reps))];
        if (pick(12) == 0) a += reps[pick(std::size(reps))];
        return a;
    }
    std::string any(int depth) {
        static const char* const anchors[] = {"^", "$", "\\b", "\\B", "\\<", "\\>"};
        const int k = pick(10);
        if (k < 6 || depth >= 3) return atom();
        if (k < 7) return anchors[pick(std::size(anchors))];
        return "(" + (pick(8) ? alt(depth + 1) : "") + ")";
    }
};

bool holdsAssertion(const std::string& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '^' && (i == 0 || p[i - 1] != '[')) return true;
        if (p[i] == '$') return true;
        if (p[i] == '\\' && i + 1 < p.size() && std::string("bB<>").find(p[i + 1]) != std::string::npos) return true;
    }
    return false;
}

// On the service's kinds of patterns the two engines find the same match
// everywhere, and the same groups but in the rare cases of the table below
// (a group beside another way to match the same characters).
TEST(RegExpDifferential, OrdinaryPatternsMatchAsGlibcMatches) {
    OrdinaryPatterns gen(20261218);
    int compared = 0, refused = 0, groupsDiffer = 0;
    for (int i = 0; i < 2500; ++i) {
        const std::string p = gen.pattern();
        const GlibcAnswer compiled = glibcMatch(p, "");
        ASSERT_EQ(compiled.code, 0) << p;
        std::optional<NSError> error;
        const auto re = RegExp::RegExpWithString(Text::fromLatin1(p), &error, RegExpBytes::Latin1);
        if (!re) {
            // Only a choice between matching nothing and passing an assertion
            // ("[ab]*|\w?\>": TRE follows one of the two).
            ASSERT_TRUE(error) << p;
            EXPECT_EQ(error->code, REG_ESPACE) << p;
            ++refused;
            continue;
        }
        EXPECT_EQ(re->groupCount(), compiled.groups) << p;
        for (int k = 0; k < 8; ++k) {
            const std::string t = gen.text();
            const std::vector<std::string> mine = ours(*re, t), reference = glibcs(glibcMatch(p, t), t);
            ++compared;
            ASSERT_EQ(mine.size(), reference.size()) << p << " on \"" << t << "\"";
            EXPECT_EQ(mine[0], reference[0]) << p << " on \"" << t << "\"";
            if (mine != reference) {
                ++groupsDiffer;
                std::printf("groups differ: %s on \"%s\": %s, glibc %s\n", p.c_str(), t.c_str(), shown(mine).c_str(),
                            shown(reference).c_str());
            }
        }
    }
    std::printf("%d matches compared, %d patterns refused, %d with other groups\n", compared, refused, groupsDiffer);
    EXPECT_LT(refused, 25);
    EXPECT_LT(groupsDiffer * 200, compared);   // under 0.5%
}

// On any pattern: what compiles and what does not is glibc's, with glibc's
// error codes, but for the refusals; and for a pattern without assertions
// the match found is one glibc agrees is a match of the whole pattern.
TEST(RegExpDifferential, AnyPatternCompilesAsGlibcCompiles) {
    AnyPatterns gen(1218);
    int refused = 0, checked = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string p = gen.pattern();
        const GlibcAnswer compiled = glibcMatch(p, "");
        std::optional<NSError> error;
        const auto re = RegExp::RegExpWithString(Text::fromLatin1(p), &error, RegExpBytes::Latin1);
        if (!re) {
            ASSERT_TRUE(error) << p;
            if (compiled.code == 0) {
                EXPECT_EQ(error->code, REG_ESPACE) << p;
                ++refused;
            } else {
                EXPECT_EQ(error->code, compiled.code) << p;
            }
            continue;
        }
        ASSERT_EQ(compiled.code, 0) << p;
        EXPECT_EQ(re->groupCount(), compiled.groups) << p;
        if (holdsAssertion(p)) continue;
        for (int k = 0; k < 4; ++k) {
            const std::string t = gen.text();
            const std::vector<std::string> mine = ours(*re, t);
            if (mine[0] == kNoMatch) {
                EXPECT_FALSE(glibcMatch(p, t).matched) << p << " on \"" << t << "\"";
                continue;
            }
            ++checked;
            EXPECT_TRUE(glibcMatch("^(" + p + ")$", mine[0]).matched) << p << " on \"" << t << "\": " << mine[0];
        }
    }
    std::printf("%d patterns refused, %d matches checked\n", refused, checked);
    EXPECT_LT(refused, 300);
}

// Bracket expressions hold the bytes glibc's hold, each tried alone; and
// every syntax error is glibc's.
TEST(RegExpDifferential, BracketsAndErrorsAreGlibcs) {
    Generator gen(77);
    const std::string soup = "[]^-:.=a\xE4z0(){}|*+?\\,1$";
    for (int i = 0; i < 6000; ++i) {
        std::string p;
        for (int k = 0, n = 1 + gen.pick(7); k < n; ++k) p.push_back(soup[gen.pick(soup.size())]);
        if (gen.pick(2)) p = "[" + p;
        if (p.find("\\1") != std::string::npos) continue;   // a back-reference: refused
        const GlibcAnswer compiled = glibcMatch(p, "");
        std::optional<NSError> error;
        const auto re = RegExp::RegExpWithString(Text::fromLatin1(p), &error, RegExpBytes::Latin1);
        if (!re) {
            ASSERT_TRUE(error) << p;
            if (compiled.code != 0) EXPECT_EQ(error->code, compiled.code) << p;
            else EXPECT_EQ(error->code, REG_ESPACE) << p;
            continue;
        }
        ASSERT_EQ(compiled.code, 0) << p;
        if (p[0] != '[' || p.find(']') == std::string::npos) continue;
        const std::string bracket = p.substr(0, p.find(']', p[1] == ']' || (p[1] == '^' && p[2] == ']') ? 3 : 1) + 1);
        const auto one = RegExp::RegExpWithString(Text::fromLatin1("^" + bracket + "$"), nullptr, RegExpBytes::Latin1);
        if (!one) continue;
        for (int c = 1; c < 256; ++c) {
            if (c == 0x81) continue;   // the substitute: see the table
            const std::string t(1, static_cast<char>(c));
            EXPECT_EQ(ours(*one, t)[0] != kNoMatch, glibcMatch("^" + bracket + "$", t).matched) << bracket << " on " << c;
        }
    }
}

// Where the answers differ, and which one is meant. The matcher gives the
// leftmost match "by the POSIX rule" and a group that took no part as the
// null marker; the matcher's answers are POSIX's (TRE's groups within the
// leftmost-longest match), glibc's are kept beside them.
TEST(RegExpDifferential, WhereTheAnswersDiffer) {
    struct Row {
        const char* why;
        std::string pattern;
        std::string text;
        std::vector<std::string> meant;   // {} when refused
        std::vector<std::string> glibc;
    };
    const std::string A = kAbsent, N = kNoMatch;
    const Row rows[] = {
        // POSIX: a group in a repetition stands as in the last round, and one
        // that took no part in that round took no part.
        {"last round", "((a)|b)+", "ab", {"ab", "b", A}, {"ab", "b", "a"}},
        {"last round", "((([[:alpha:]][^a])){1,}|[[:alpha:]])*", "abaa", {"abaa", "a", A, A}, {"abaa", "a", "ab", "ab"}},
        // POSIX: no more rounds than the match needs; glibc adds an empty
        // one ("(a*){0,2}" on "b": no round; "(a*)*" takes one in both).
        {"no empty round", "([ab]*){,2}c", "abc", {"abc", "ab"}, {"abc", ""}},
        {"no empty round", "a(){,2}", "a", {"a", A}, {"a", ""}},
        // Two ways to match the same characters: the first alternative.
        {"first alternative", "[a-][ab]$|(a)[a-c]", "ab", {"ab", A}, {"ab", "a"}},
        // glibc misses the leftmost match, or lets "\\>" hold between two
        // word characters inside a repetition.
        {"leftmost", ".+(\\W^.+|[[:alpha:]]{1,}){2}", "bab ca\xE4", {"bab ca", "a"}, {"b ca", "a"}},
        {"word end", "[^a]*((\\w{1,}\\>[a-c]{2})+){1,}{0,2}", "bab", {"b", A, A}, {"bab", "bab", "bab"}},
        {"word end", "(((\\w+||[]a]+.)\\>[]a])[ab]){0,2}", "caa", {"", A, A, A}, {"caa", "caa", "ca", "c"}},
        // "\b" and "\B" are GNU's, not POSIX's: at the text's start and end
        // TRE's "\b" holds and its "\B" does not, whatever stands beside.
        {"\\b at the end", "_*\\b", "", {""}, {N}},
        {"\\b at the start", "\\b ", " ", {" "}, {N}},
        {"\\B at the start", "\\B\\W+", " ", {N}, {" "}},
        {"\\B in an empty text", "\\B", "", {N}, {""}},
        // The Latin-1 build: no bracket names the substitute for a character
        // beyond Latin-1, a range around it neither; glibc's range holds it.
        {"substitute", "[\x80-\x82]", "\x81", {N}, {"\x81"}},
        // Refused (REG_BADBR): a count above POSIX's RE_DUP_MAX, 255; glibc's is 32767.
        {"count", "a{256}", "a", {}, {N}},
        // Refused (REG_ESPACE): a choice between matching nothing and
        // matching nothing after an assertion, which TRE follows only one way of.
        {"empty choice", "x(^|)a", "xa", {}, {"xa", ""}},
        {"empty choice", "(^)?a", "ba", {}, {"a", A}},
        // Refused (REG_ESPACE): back-references.
        {"back-reference", "(a)\\1", "aa", {}, {"aa", "a"}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(glibcs(glibcMatch(r.pattern, r.text), r.text), r.glibc) << r.why << ": " << r.pattern;
        std::optional<NSError> error;
        const auto re = RegExp::RegExpWithString(Text::fromLatin1(r.pattern), &error, RegExpBytes::Latin1);
        if (r.meant.empty()) {
            EXPECT_FALSE(re) << r.why << ": " << r.pattern;
            continue;
        }
        ASSERT_TRUE(re) << r.why << ": " << r.pattern;
        EXPECT_EQ(ours(*re, r.text), r.meant) << r.why << ": " << r.pattern;
    }
}

}  // namespace
