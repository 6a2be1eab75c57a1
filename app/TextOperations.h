// The search screen's five text operations: a number's national form and
// comparison key, the letters behind a page's entities and escapes, and the
// country of a number or of a locale identifier. Pure functions over the
// app's own tables; none changes its argument.
#pragma once

#include "platform/foundation/Text.h"

// An international prefix becomes "0" or nothing; then what the prefix left
// at the start goes, and every "(" too. Absent stays absent.
Text ReplaceCountryNr(const Text& number);
// Digits and other characters in their order, without separators, spaces and
// "+"; a leading "00" becomes "0". Absent stays absent.
Text ReplaceOthers(const Text& number);
// Entities, percent and "=" escapes, "\u" escapes and mis-decoded UTF-8 of
// the Nordic letters and a few others, exact case.
Text ReplaceCharacters(const Text& text);
// The locale identifier of the last prefix row the number contains; absent
// when none does. An absent number contains every row.
Text GetCountryCode(const Text& number);
// The display name of the last row the identifier contains; absent when none
// does. An absent identifier contains every row.
Text GetCountry(const Text& localeIdentifier);
