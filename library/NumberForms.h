// The text operations that turn what the call screen shows for a caller into
// the forms a lookup needs. Pure functions; the engines forward to them.
#pragma once

#include "platform/foundation/Text.h"

#include <cstddef>
#include <span>

// Which engine's variant: `data` (iOS 5 to 7) or `parserIOS8`.
enum class NumberRules { Data, IOS8 };

struct PrefixRow {
    const char16_t* prefix;
    const char16_t* replacement;   // national replacement, or locale identifier
};

// International prefix -> national replacement, applied in order.
std::span<const PrefixRow> prefixTable(NumberRules rules);
// International prefix -> locale identifier; the last row contained wins.
std::span<const PrefixRow> prefixLocaleTable();

// Every operation answers an absent text for an absent argument.

// The caller text without the characters that cannot belong to a number.
Text formatIdentificationNumber(const Text& text, NumberRules rules);
// Spaces at the ends removed (a few of them; with IOS8 every space) and no "q".
Text Trim(const Text& text, NumberRules rules);
// National form: an international prefix becomes "0" or nothing, then the
// start of the text is cleaned.
Text ReplaceCountryNr(const Text& number, NumberRules rules);
// Comparison key: separators, spaces and "+" gone, leading zeros reduced.
// The same in both engines.
Text ReplaceOthers(const Text& number);
// Locale identifier of the country whose prefix the number contains, or an
// absent text when no row matches. The same in both engines.
Text GetCountryCode(const Text& number);
