// A scanner that reads a text from front to back.
//
// Before every scan it skips the characters of its skip set (white space and
// newlines unless told otherwise). Comparisons ignore letter case unless
// setCaseSensitive(true). A scan that takes nothing answers false, leaves its
// output unchanged and leaves the scan location where it was.
#pragma once

#include "Text.h"

#include <cstddef>
#include <optional>

class Scanner {
public:
    explicit Scanner(const Text& text);

    const Text& string() const { return text_; }

    // No value: skip nothing.
    void setCharactersToBeSkipped(std::optional<CharSet> skip) { skip_ = skip; }
    std::optional<CharSet> charactersToBeSkipped() const { return skip_; }
    void setCaseSensitive(bool on) { caseSensitive_ = on; }
    bool caseSensitive() const { return caseSensitive_; }

    std::size_t scanLocation() const { return loc_; }
    // Raises a range exception past the end of the text.
    void setScanLocation(std::size_t location);

    // Takes the characters up to the next occurrence of stop, or to the end
    // when stop does not occur (an empty or absent stop never occurs); the
    // location stays in front of stop.
    bool scanUpToString(const Text& stop, Text* into);
    // Moves past s only when s stands at the current location.
    bool scanString(const Text& s, Text* into);
    // Optional sign, digits, optional fraction, optional exponent.
    bool scanDouble(double* value);
    // Only skip characters left.
    bool isAtEnd() const;

private:
    std::size_t skipped(std::size_t from) const;

    Text text_;
    std::optional<CharSet> skip_ = CharSet::WhitespaceAndNewline;
    bool caseSensitive_ = false;
    std::size_t loc_ = 0;
};
