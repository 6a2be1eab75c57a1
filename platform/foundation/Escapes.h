// Percent escapes for URLs, and base64.
#pragma once

#include "Text.h"

#include <optional>
#include <string>
#include <string_view>

// The character set whose bytes the escapes stand for.
enum class PercentCharset { UTF8, Latin1 };

// Makes a legal URL out of text: every character other than the ASCII letters
// and digits and - _ . ! ~ * ' ( ) ; / ? : @ & = + $ , becomes "%XX" (upper-case
// hex) per byte of the character set. A "%" already present is escaped as
// well. Absent in, absent out; a text without a form in the character set (a
// lone surrogate; for Latin-1 any character above U+00FF) gives absent too.
Text percentEscapeLegalURL(const Text& text, PercentCharset charset = PercentCharset::UTF8);

// Undoes percent escapes: "%" and two hex digits stand for one byte, every
// other character for its own bytes in the character set. Absent when a "%" is
// not followed by two hex digits, when the bytes are not valid in the
// character set (UTF-8), when the text has no form in it, or when the input is
// absent.
Text percentUnescape(const Text& text, PercentCharset charset);
inline Text percentUnescapeUTF8(const Text& text) { return percentUnescape(text, PercentCharset::UTF8); }

// Bytes for one line of a log or a terminal: every control byte (below 0x20,
// and 0x7f) becomes "\xNN" (lower-case hex) and the rest stay, so a text
// from outside can neither break the line nor drive the terminal.
std::string escapedControlBytes(std::string_view bytes);

// The base64 alphabet (RFC 4648); a character's index is its value.
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The value of an alphabet character, or -1 for any other.
int base64Value(char16_t c);

// Standard base64 (RFC 4648 alphabet, "=" padding).
std::string base64Encode(std::string_view bytes);
// Strict: the length must be a multiple of four, "=" may only pad the last
// group, and any other character (white space included) gives none.
std::optional<std::string> base64Decode(std::string_view text);
