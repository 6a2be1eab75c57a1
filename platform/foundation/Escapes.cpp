/*
 * Turns text and bytes into escaped forms and back: percent escapes, base64 and control bytes made
 * printable. The percent functions first take the text's bytes in the chosen character set through
 * bytesOf, then work byte by byte with isLegalURLChar or hexValue. Input that cannot be converted
 * gives an absent Text or nullopt, with no partial result. Nothing here keeps state between calls.
 */
#include "Escapes.h"

#include <cstring>

namespace {

bool isLegalURLChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero, so a NUL byte has to be ruled out first or it would
    // count as legal.
    return c != 0 && std::strchr("-_.!~*'();/?:@&=+$,", c) != nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string escapedControlBytes(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    // The bytes are read as unsigned char: as signed ones, UTF-8 bytes from 0x80 up would be
    // negative and pass for control bytes. A line feed, 0x0a, comes out as \x0a.
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The alphabet's ranges, in its order.
int base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

namespace {

// The text's bytes in the given form: UTF-8, or ISO Latin-1 (none for a
// character outside it).
std::optional<std::string> bytesOf(const Text& text, PercentCharset charset) {
    return charset == PercentCharset::UTF8 ? text.toUTF8Checked() : text.toLatin1();
}

}  // namespace

Text percentEscapeLegalURL(const Text& text, PercentCharset charset) {
    if (text.isAbsent()) return Text();
    std::optional<std::string> bytes = bytesOf(text, charset);
    if (!bytes) return Text();
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes->size());
    // One escape per byte, not per character: U+00E9 gives %C3%A9 in UTF-8 and %E9 in Latin-1.
    for (unsigned char c : *bytes) {
        if (isLegalURLChar(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return Text(out);
}

Text percentUnescape(const Text& text, PercentCharset charset) {
    if (text.isAbsent()) return Text();
    std::optional<std::string> bytes = bytesOf(text, charset);
    if (!bytes) return Text();
    const std::string& in = *bytes;
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        // Both digits must lie inside the text: in "%4" i is 0 and the size 2, so 2 >= 2 refuses
        // it, while "%41" has size 3 and gives 0x41.
        if (i + 2 >= in.size()) return Text();
        int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return Text();
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
    }
    return charset == PercentCharset::UTF8 ? Text::fromUTF8(out) : Text::fromLatin1(out);
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kBase64Alphabet[v >> 18]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(kBase64Alphabet[(v >> 6) & 63]);
        out.push_back(kBase64Alphabet[v & 63]);
    }
    std::size_t rest = bytes.size() - i;
    // One or two bytes are left over. "M" (0x4D) makes v 0x4D0000, whose top six-bit groups are 19
    // and 16, giving "TQ" and two "=" to fill the group.
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kBase64Alphabet[v >> 18]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is looked for at the end of the last group alone; an "=" in another place
        // reaches base64Value, gets -1 and ends the decoding.
        int pad = 0;
        if (last) {
            if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        }
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            int d = k < 4 - pad ? base64Value(text[i + k]) : 0;
            if (d < 0) return std::nullopt;
            v = v << 6 | static_cast<unsigned>(d);
        }
        out.push_back(static_cast<char>(v >> 16));
        // Each "=" takes away one output byte: "TQ==" has pad 2 and yields the single byte 0x4D.
        if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}
