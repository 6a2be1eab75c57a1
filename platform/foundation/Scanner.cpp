/*
 * Reads tokens off a text by keeping one location, loc_, which a caller may set and a successful
 * scan moves on. A scan first works out where the skip characters end, matches from there and
 * stores the new location last, so a failed scan leaves even the skipped characters untaken.
 * Searching and comparing are left to Text; numbers are copied out as ASCII and converted in the
 * "C" locale.
 */
#include "Scanner.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Numbers are read with "." as the decimal point whatever the process locale.
locale_t cLocale() {
    // Made once and kept for the whole process. newlocale may answer null; scanDouble then uses
    // plain strtod.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

Scanner::Scanner(const Text& text) : text_(text) {}

void Scanner::setScanLocation(std::size_t location) {
    // The end itself is allowed: with 5 units, 5 is accepted and 6 raises.
    if (location > text_.length()) raiseRange("setScanLocation: location beyond end of string");
    loc_ = location;
}

std::size_t Scanner::skipped(std::size_t from) const {
    if (!skip_) return from;
    const std::u16string& u = text_.units();
    while (from < u.size() && isInCharSet(u[from], *skip_)) ++from;
    return from;
}

bool Scanner::isAtEnd() const { return skipped(loc_) >= text_.length(); }

bool Scanner::scanUpToString(const Text& stop, Text* into) {
    const std::size_t start = skipped(loc_);
    const std::size_t len = text_.length();
    if (start >= len) return false;
    std::size_t end = len;
    if (!stop.isEmpty()) {
        TextRange r = text_.find(stop, caseSensitive_ ? Literal : CaseInsensitive, start);
        if (r.found()) end = r.location;
    }
    // Standing right at stop takes nothing, so a loop must move past stop with scanString before
    // it calls this again.
    if (end == start) return false;
    if (into) *into = text_.substr(start, end - start);
    loc_ = end;
    return true;
}

bool Scanner::scanString(const Text& s, Text* into) {
    if (s.isEmpty()) return false;
    const std::size_t start = skipped(loc_);
    const std::size_t n = s.length();
    if (start > text_.length() || n > text_.length() - start) return false;
    Text here = text_.substr(start, n);
    if (caseSensitive_ ? here != s : !here.equalsIgnoringCase(s)) return false;
    // Hands out the text's own spelling, which may differ from s in case.
    if (into) *into = here;
    loc_ = start + n;
    return true;
}

bool Scanner::scanDouble(double* value) {
    const std::u16string& u = text_.units();
    std::size_t i = skipped(loc_);
    std::string ascii;
    if (i < u.size() && (u[i] == '+' || u[i] == '-')) ascii.push_back(static_cast<char>(u[i++]));
    std::size_t digits = 0;
    while (i < u.size() && isDigit(u[i])) { ascii.push_back(static_cast<char>(u[i++])); ++digits; }
    if (i < u.size() && u[i] == '.') {
        // The fraction is read ahead with j and kept only if there is a digit on either side:
        // "12." and ".5" are taken whole, a lone "." is not.
        std::size_t j = i + 1, frac = 0;
        std::string part = ".";
        while (j < u.size() && isDigit(u[j])) { part.push_back(static_cast<char>(u[j++])); ++frac; }
        if (digits + frac > 0) {
            ascii += part;
            digits += frac;
            i = j;
        }
    }
    if (digits == 0) return false;
    if (i < u.size() && (u[i] == 'e' || u[i] == 'E')) {
        // Read ahead again: "3em" gives 3 and stops in front of "e".
        std::size_t j = i + 1;
        std::string part = "e";
        if (j < u.size() && (u[j] == '+' || u[j] == '-')) part.push_back(static_cast<char>(u[j++]));
        std::size_t expDigits = 0;
        while (j < u.size() && isDigit(u[j])) { part.push_back(static_cast<char>(u[j++])); ++expDigits; }
        if (expDigits > 0) {
            ascii += part;
            i = j;
        }
    }
    if (value) {
        locale_t c = cLocale();
        *value = c ? strtod_l(ascii.c_str(), nullptr, c) : std::strtod(ascii.c_str(), nullptr);
    }
    loc_ = i;
    return true;
}
