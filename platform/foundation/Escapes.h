// Percent escapes for URLs, and base64.
#pragma once

#include "Text.h"

#include <optional>
#include <string>
#include <string_view>

// Makes a legal URL out of text: every character other than the ASCII letters
// and digits and - _ . ! ~ * ' ( ) ; / ? : @ & = + $ , becomes "%XX" (upper-case
// hex) per UTF-8 byte. A "%" already present is escaped as well. Absent in,
// absent out; a text holding a lone surrogate has no UTF-8 form and gives
// absent too.
Text percentEscapeLegalURL(const Text& text);

// Undoes percent escapes: "%" and two hex digits stand for one byte, every other
// character for its own UTF-8 bytes. Absent when a "%" is not followed by two
// hex digits, when the bytes are not valid UTF-8, or when the input is absent.
Text percentUnescapeUTF8(const Text& text);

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
