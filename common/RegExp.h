// One compiled POSIX extended regular expression (glibc regcomp/regexec)
// matched against texts as single-byte strings. Matching never depends on the
// process locale: compiling and matching run under the "C" locale.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Text.h"

#include <memory>
#include <optional>
#include <string>
#include <regex.h>
#include <vector>

// How texts become bytes, one byte per character, the one difference between
// the deliverables' builds. Latin1: a character beyond ISO Latin-1 becomes
// U+0081, which no pattern may hold, so that the rest of the text is still
// matched and what is cut out comes back as it stood. ASCII: a text with a
// character beyond ASCII is never matched.
enum class RegExpBytes { Latin1, ASCII };

class RegExp {
public:
    // None for an absent pattern (error left untouched) or one without a
    // byte form; a pattern that does not compile, or whose compiling or
    // matching would be unbounded (a back-reference, a huge repetition),
    // gives none and, when error is given, the compile error (domain
    // "regex.h"; REG_ESPACE for the refused ones).
    static std::unique_ptr<RegExp> RegExpWithString(const Text& pattern, std::optional<NSError>* error,
                                                     RegExpBytes bytes);
    // The same in this deliverable's byte form; each deliverable defines it
    // next to its own tables.
    static std::unique_ptr<RegExp> RegExpWithString(const Text& pattern, std::optional<NSError>* error);

    // The compiled form of `pattern` from the process's cache, compiled on
    // first use; none where RegExpWithString gives none. A lookup or a
    // search meets the same few patterns on every page, and compiling (with
    // the matching tables glibc builds anew for each compiled pattern) costs
    // far more than matching a page. A compiled pattern is lent to one
    // holder at a time and comes back when the last copy of the answer goes,
    // so that it is never matched by two threads at once (a second thread
    // asking meanwhile gets one of its own); threads that live for one search
    // find what the one before compiled. The cache keeps the most recently
    // given back, up to kCachedPatterns and kCachedBytes of compiled size; a
    // larger pattern is compiled for the one caller.
    static std::shared_ptr<const RegExp> cached(const Text& pattern, RegExpBytes bytes);
    static constexpr std::size_t kCachedPatterns = 32;
    static constexpr double kCachedBytes = 4.0 * 1024 * 1024;

    // The error object for a failed compile of `pattern` into `regex`.
    static NSError errorFromRegExpError(const regex_t* regex, const Text& pattern, long long code);

    // Takes ownership of a successfully compiled pattern in heap storage
    // allocated with calloc.
    RegExp(regex_t* parsed, RegExpBytes bytes);
    ~RegExp();
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    // The leftmost match: entry 0 the whole match, entry k group k; a group
    // that took no part is an absent text. None when the text is absent, has
    // no byte form or does not match. Matching stops at a NUL character, and
    // looks at no more than the first kMaxMatchedUnits of a text: pages come
    // from outside, and regexec's time and memory grow with the text (its
    // time quadratically, at worst, on a page made to match late).
    std::optional<std::vector<Text>> match(const Text& text) const;
    static constexpr std::size_t kMaxMatchedUnits = 128 * 1024;

    std::size_t groupCount() const { return c_regex->re_nsub; }

private:
    regex_t* c_regex;
    regex_t* existenceTest_ = nullptr;   // "^.*(pattern)" without sub-matches, or none
    std::string requiredLiteral_;          // bytes every match holds; empty: none known
    double compiledBytes_ = 0;           // estimated size of both compiled forms
    RegExpBytes bytes_;
};
