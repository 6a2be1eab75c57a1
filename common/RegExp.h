// One compiled POSIX extended regular expression matched against texts as
// single-byte strings, in time linear in the text. The pattern is read as
// glibc's regcomp reads an extended expression (its syntax and error codes);
// the leftmost-longest match is found by the pattern's own position
// automaton, which steps through the text once carrying every way the
// pattern can still go on, and TRE (also linear) finds the groups within that
// match. Matching never depends on the process locale: compiling and
// matching run under the "C" locale.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Text.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// How texts become bytes, one byte per character, the one difference between
// the deliverables' builds. Latin1: a character beyond ISO Latin-1 becomes
// U+0081, which no pattern may hold, so that the rest of the text is still
// matched and what is cut out comes back as it stood. ASCII: a text with a
// character beyond ASCII is never matched.
enum class RegExpBytes { Latin1, ASCII };

// The compiled pattern: its position automaton, TRE's regex_t in
// zero-filled storage of its own and the place of each of the pattern's
// groups in it. Defined in RegExp.cpp, the one place that sees TRE's header.
struct CompiledRegExp;

class RegExp {
public:
    // None for an absent pattern (error left untouched) or one without a
    // byte form; a pattern that does not compile, or that the bounds below
    // refuse, gives none and, when error is given, the compile error (domain
    // "regex.h"; REG_ESPACE for the refused ones but a count above 255).
    //
    // The bounds, on the pattern's text alone: no back-reference ("\1" to
    // "\9": every engine matches them by backtracking); no repetition count
    // above 255 (POSIX's RE_DUP_MAX, REG_BADBR); groups and repetitions
    // nested at most kMaxNesting deep; no part with two ways of matching
    // nothing that pass different assertions ("x(^|)a", "(^)?a": TRE follows
    // only one of them); at most kMaxParts characters, groups and assertions
    // written out (below); and at most kMaxSteps steps. The
    // steps of a pattern are counted on it written out, every repetition
    // copied as often as its count says ("(ab){3}" is "ababab", "a{0,3}" is
    // "a(a(a)?)?"): one step for each character the match can begin with and
    // one for each pair of characters of it that can follow one another
    // ("ab*c": a-b, a-c, b-b, b-c, and a at the start: 5). The matcher
    // tries each step at most once per character of the text, and carries
    // where every group stands along each one, so a step costs it more the
    // more groups the pattern has: steps times (1 + groups / 8) is what is
    // bounded.
    static std::unique_ptr<RegExp> RegExpWithString(const Text& pattern, std::optional<NSError>* error,
                                                     RegExpBytes bytes);
    // The same in this deliverable's byte form; each deliverable defines it
    // next to its own tables.
    static std::unique_ptr<RegExp> RegExpWithString(const Text& pattern, std::optional<NSError>* error);
    static constexpr int kMaxNesting = 256;
    static constexpr double kMaxParts = 4096;
    static constexpr double kMaxSteps = 256;

    // The compiled form of `pattern` from the process's cache, compiled on
    // first use; none where RegExpWithString gives none. A lookup or a
    // search meets the same few patterns on every page, and compiling costs
    // more than matching a page. A compiled pattern is lent to one holder at
    // a time and comes back when the last copy of the answer goes, so that it
    // is never matched by two threads at once (a second thread asking
    // meanwhile gets one of its own); threads that live for one search find
    // what the one before compiled. The cache keeps the most recently given
    // back, up to kCachedPatterns and kCachedSteps steps in all (a
    // compiled pattern's size grows with its steps).
    static std::shared_ptr<const RegExp> cached(const Text& pattern, RegExpBytes bytes);
    static constexpr std::size_t kCachedPatterns = 32;
    static constexpr double kCachedSteps = 4096;

    // The error object for a failed compile of `pattern` into `regex`.
    static NSError errorFromRegExpError(const CompiledRegExp* regex, const Text& pattern, long long code);

    // Takes ownership of a successfully compiled pattern.
    RegExp(std::unique_ptr<CompiledRegExp> parsed, RegExpBytes bytes);
    ~RegExp();
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    // The leftmost-longest match: entry 0 the whole match, entry k group k,
    // each group the longest it can be, the earlier groups first, and a
    // repeated group as it stood in the repetition's last round (POSIX's
    // rule); a group that took no part is an absent text. None when the text
    // is absent, has no byte form or does not match. Matching stops at a
    // NUL character, and looks at no more than the first kMaxMatchedUnits of
    // a text: the matcher's time is linear in the text, but pages come from
    // outside and may be 32 MB, and a pattern of many steps makes each
    // character dearer.
    std::optional<std::vector<Text>> match(const Text& text) const;
    static constexpr std::size_t kMaxMatchedUnits = 128 * 1024;

    std::size_t groupCount() const;
    // The pattern's steps (see RegExpWithString).
    double steps() const;

private:
    std::unique_ptr<CompiledRegExp> c_regex;
    RegExpBytes bytes_;
};
