// One compiled POSIX extended regular expression (glibc regcomp/regexec)
// matched against texts as single-byte strings. Matching never depends on the
// process locale: compiling and matching run under the "C" locale.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Text.h"

#include <memory>
#include <optional>
#include <regex.h>
#include <vector>

// How texts become bytes, the one difference between the deliverables'
// builds: ISO Latin-1 or ASCII. A text without that form is never matched.
enum class RegExpBytes { Latin1, ASCII };

class RegExp {
public:
    // None for an absent pattern (error left untouched) or one without a
    // byte form; a pattern that does not compile gives none and, when error
    // is given, the compile error (domain "regex.h").
    static std::unique_ptr<RegExp> RegExpWithString(const Text& pattern, std::optional<NSError>* error,
                                                     RegExpBytes bytes);
    // The same in this deliverable's byte form; each deliverable defines it
    // next to its own tables.
    static std::unique_ptr<RegExp> RegExpWithString(const Text& pattern, std::optional<NSError>* error);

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
    // no byte form or does not match. Matching stops at a NUL character.
    std::optional<std::vector<Text>> match(const Text& text) const;

    std::size_t groupCount() const { return c_regex->re_nsub; }

private:
    regex_t* c_regex;
    RegExpBytes bytes_;
};
