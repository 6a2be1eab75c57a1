// The text operations that turn a caller's number into the forms a lookup
// needs: the national form, the comparison key, the country. Pure functions
// of the text and a `NumberRules` value; every table and character set is
// data of the deliverable (or engine) that hands the rules in.
#pragma once

#include "platform/foundation/Text.h"

#include <cstddef>
#include <span>
#include <string_view>

// One row of an ordered lookup table: a prefix (or a contained text) and
// what it gives (a national replacement, a locale identifier, a name).
struct PrefixRow {
    const char16_t* prefix;
    const char16_t* replacement;
};

// A literal replace-all step. With onlyWithPlus the step runs only when the
// original number holds a "+".
struct ReplaceStep {
    const char16_t* from;
    const char16_t* to;
    bool onlyWithPlus = false;
};

// Which characters formatIdentificationNumber keeps: only those of the set,
// or all but those of the set.
struct CharacterFilter {
    std::u16string_view set;
    bool keepOnly;
};

struct NumberRules {
    // International prefix -> national replacement, applied in order.
    std::span<const PrefixRow> prefixTable;
    // International prefix -> locale identifier; the last row contained wins.
    std::span<const PrefixRow> prefixLocaleTable;
    // ReplaceCountryNr: the steps on "q" + the number after the prefixes.
    std::span<const ReplaceStep> countryCleanup;
    // ReplaceOthers: on the number, then on "q" + it, then on " " + it.
    std::span<const ReplaceStep> othersSeparators;
    std::span<const ReplaceStep> othersLeading;
    std::span<const ReplaceStep> othersFinal;
    CharacterFilter identification;
    // Trim: the steps on "q" + text + "q".
    std::span<const ReplaceStep> trimSteps;
    // Whether an absent number contains every row's text (so the last row
    // wins) or gives an absent answer.
    bool absentContainsAll;
};

// Unless said otherwise, every operation answers an absent text for an
// absent argument.

// The caller text without the characters that cannot belong to a number.
Text formatIdentificationNumber(const Text& text, const NumberRules& rules);
// Spaces at the ends removed and no "q".
Text Trim(const Text& text, const NumberRules& rules);
// National form: an international prefix becomes "0" or nothing, then the
// start of the text is cleaned.
Text ReplaceCountryNr(const Text& number, const NumberRules& rules);
// Comparison key: separators, spaces and "+" gone, leading zeros reduced.
Text ReplaceOthers(const Text& number, const NumberRules& rules);
// Locale identifier of the country whose prefix the number contains, or an
// absent text when no row matches.
Text GetCountryCode(const Text& number, const NumberRules& rules);

// The answer of the last row whose text `text` contains, or absent; an
// absent text contains every row when absentContainsAll says so.
Text lastContainedRow(const Text& text, std::span<const PrefixRow> rows, bool absentContainsAll);
