/*
 * Holds text as UTF-16 units in a shared constant string; a null pointer means an absent text,
 * which is kept apart from an empty one. Bytes come in through a strict UTF-8 decoder or as
 * Latin-1 and go out through the matching encoders. Forward searches, replacing and splitting all
 * run on findUnits, which tests eight places at a time where SSE2 is present. Case is ignored by
 * folding one unit at a time, so lengths and positions stay those of the source. Bad positions,
 * and absent arguments where one is required, raise an Exception.
 */
#include "Text.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <charconv>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// what_ is built from the members because the parameters have been moved from by then. Members are
// initialised in the order of their declaration, so name_ and reason_ must stay declared before
// what_.
Exception::Exception(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

Text Exception::description() const { return Text(what_); }

void raiseRange(const char* what) { throw Exception("NSRangeException", what); }
void raiseInvalidArgument(const char* what) { throw Exception("NSInvalidArgumentException", what); }

namespace {

const std::u16string kEmptyUnits;

// Appends; on bad UTF-8 answers false with part of the text appended.
bool decodeUTF8(std::string_view in, std::u16string& out) {
    // Room grows by doubling, so appending piece by piece stays linear.
    if (const std::size_t need = out.size() + in.size(); need > out.capacity())
        out.reserve(std::max(need, 2 * out.capacity()));
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            // Most text is ASCII: a run of it goes over in one step.
            const auto* run = p;
            while (run < end && *run < 0x80) ++run;
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(run - p));
            std::copy(p, run, out.begin() + static_cast<std::ptrdiff_t>(at));
            p = run;
            continue;
        }
        int extra;
        unsigned cp;
        // The smallest code point that needs this many bytes. It serves to refuse overlong forms:
        // C0 AF decodes to 0x2F, which is below 0x80.
        unsigned min;
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
        else return false;
        // The sequence takes extra + 1 bytes, so one cut off by the end of the input fails here
        // before p[i] could read past it.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            unsigned cc = p[i];
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += extra + 1;
        if (cp >= 0x10000) {
            // Beyond 0xFFFF a code point becomes a surrogate pair. U+1F600 leaves 0xF600, whose
            // upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

// Writes one code point in one to four bytes, six bits in each byte after the first: U+00E9
// becomes C3 A9. It checks nothing; encodeUTF8 has to deal with surrogates before it calls this.
void appendUTF8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Encodes UTF-16 as UTF-8; a lone surrogate gives U+FFFD, or failure when strict.
bool encodeUTF8(const std::u16string& in, std::string& out, bool strict) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        unsigned c = in[i];
        if (c < 0x80) {
            // A run of ASCII goes over in one step.
            std::size_t run = i;
            while (run < in.size() && in[run] < 0x80) ++run;
            const std::size_t at = out.size();
            out.resize(at + (run - i));
            std::copy(in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(run),
                      out.begin() + static_cast<std::ptrdiff_t>(at));
            // The loop's own ++i then lands on the first unit after the run.
            i = run - 1;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // Joins the pair back into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The low half is used up here, hence the extra ++i.
            unsigned cp = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            appendUTF8(out, cp);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Leaves the part encoded so far in out, so a strict caller must discard it on
            // failure.
            if (strict) return false;
            appendUTF8(out, 0xFFFD);
        } else {
            appendUTF8(out, c);
        }
    }
    return true;
}

// Maps one unit to exactly one unit. Halves of surrogate pairs stay as they are, so letters beyond
// 0xFFFF still differ by case, and a sharp s does not match "ss". Comparisons and searches must
// all use this same folding, or they would disagree about what is equal.
inline char16_t fold(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    return f <= 0xFFFF ? static_cast<char16_t>(f) : c;
}

// The answer refers to the units held by t and is good only as long as those live. An empty text
// passes; only an absent one raises.
const std::u16string& need(const Text& t, const char* what) {
    if (t.isAbsent()) raiseInvalidArgument(what);
    return t.units();
}

// The caller must make sure that needle.size() units can be read from at; there is no check here.
bool matchesAt(const char16_t* at, const std::u16string& needle, bool ci) {
    if (!ci) return std::memcmp(at, needle.data(), needle.size() * sizeof(char16_t)) == 0;
    for (std::size_t k = 0; k < needle.size(); ++k)
        if (fold(at[k]) != fold(needle[k])) return false;
    return true;
}

#if defined(__SSE2__)
// What a search looks for at one place of the needle: one unit; without
// regard to case an ASCII letter in either case or any unit beyond ASCII
// (some fold onto ASCII letters, the Kelvin sign onto "k"); or any unit
// beyond ASCII. Candidates are then compared whole.
enum class UnitClass { One, Letter, Beyond };

// One tested place: its offset in the needle, and the two values to compare with, repeated over
// all eight lanes. The values differ only for a Letter: for "k" they are "k" and "K".
struct Probe {
    std::size_t at;
    __m128i a, b;
};

Probe probeOf(const std::u16string& needle, std::size_t at, bool ci, UnitClass& kind) {
    const char16_t f = ci ? fold(needle[at]) : needle[at];
    // A unit that folds beyond ASCII can only match units beyond ASCII, as ASCII folds to ASCII.
    // The classes may let through too much but must never miss a match, since places they reject
    // are not looked at again.
    kind = !ci ? UnitClass::One : f >= 0x80 ? UnitClass::Beyond : (f >= 'a' && f <= 'z') ? UnitClass::Letter : UnitClass::One;
    const char16_t other = kind == UnitClass::Letter ? static_cast<char16_t>(f - 32) : f;
    return {at, _mm_set1_epi16(static_cast<short>(f)), _mm_set1_epi16(static_cast<short>(other))};
}

template <UnitClass K>
inline __m128i inClass(__m128i v, const Probe& p) {
    // Beyond ASCII: above 0x7F, compared as signed after moving 0x8000 to 0.
    auto beyond = [&] {
        // SSE2 compares 16-bit lanes only as signed numbers. Flipping the top bit keeps the
        // unsigned order: 0x7F becomes 0x807F, and 0x80 becomes 0x8080, which is greater.
        return _mm_cmpgt_epi16(_mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000))),
                               _mm_set1_epi16(static_cast<short>(0x807F)));
    };
    if constexpr (K == UnitClass::One) return _mm_cmpeq_epi16(v, p.a);
    else if constexpr (K == UnitClass::Letter)
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, p.a), _mm_cmpeq_epi16(v, p.b)), beyond());
    else return beyond();
}

// Looks at places i.. eight at a time while all eight are at or before
// `last`; returns the match or NotFound, and leaves i where it stopped.
template <UnitClass K0, UnitClass K1>
std::size_t scanBlocks(const std::u16string& hay, const std::u16string& needle, bool ci, const Probe& p0,
                       const Probe& p1, std::size_t last, std::size_t& i) {
    const char16_t* h = hay.data();
    // This bound also keeps the loads inside the text: the furthest unit read is i + 7 + at, which
    // is at most last + needle.size() - 1, the final unit of hay.
    for (; i + 7 <= last; i += 8) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + p0.at));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + p1.at));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(inClass<K0>(v0, p0), inClass<K1>(v1, p1))));
        while (mask) {
            // The mask has two bits for each unit, so the place is bit / 2 and both bits are
            // cleared after a miss. A mask of 0x30 gives bit 4, which is place i + 2. Taking the
            // lowest bit first makes the answer the earliest match.
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (matchesAt(h + i + bit / 2, needle, ci)) return i + bit / 2;
            mask &= ~(3u << bit);
        }
    }
    return NotFound;
}

// Turns the second class, known only at run time, into a template argument, so that the inner loop
// has no branch on the class.
template <UnitClass K0>
std::size_t scanBlocks(UnitClass k1, const std::u16string& hay, const std::u16string& needle, bool ci,
                       const Probe& p0, const Probe& p1, std::size_t last, std::size_t& i) {
    switch (k1) {
        case UnitClass::One: return scanBlocks<K0, UnitClass::One>(hay, needle, ci, p0, p1, last, i);
        case UnitClass::Letter: return scanBlocks<K0, UnitClass::Letter>(hay, needle, ci, p0, p1, last, i);
        default: return scanBlocks<K0, UnitClass::Beyond>(hay, needle, ci, p0, p1, last, i);
    }
}
#endif

// Pages are searched whole, a few times per field: two units of the needle
// are looked for eight places at a time (the first and the last, or without
// regard to case two that are no letters where there are), and only where
// both fit is the needle compared.
std::size_t findUnits(const std::u16string& hay, const std::u16string& needle, bool ci, std::size_t from) {
    // An empty needle is never found. from is checked before the subtraction, which would
    // otherwise wrap round.
    if (needle.empty() || from > hay.size() || needle.size() > hay.size() - from) return NotFound;
    const std::size_t last = hay.size() - needle.size();
    std::size_t i = from;
#if defined(__SSE2__)
    if (needle.size() >= 2) {
        std::size_t at0 = 0, at1 = needle.size() - 1;
        // A letter's class also lets through the other case and everything beyond ASCII, so units
        // that can match only themselves are better filters. With several of them the first and
        // the last are used: in "<br>" these are "<" at 0 and ">" at 3.
        if (ci) {
            auto plain = [&](std::size_t k) {
                const char16_t f = fold(needle[k]);
                return f < 0x80 && !(f >= 'a' && f <= 'z');
            };
            std::size_t first = needle.size(), lastPlain = needle.size();
            for (std::size_t k = 0; k < needle.size(); ++k) {
                if (!plain(k)) continue;
                if (first == needle.size()) first = k;
                lastPlain = k;
            }
            if (first != needle.size() && lastPlain != first) {
                at0 = first;
                at1 = lastPlain;
            } else if (first != needle.size()) {
                (first == 0 ? at1 : at0) = first;
            }
        }
        UnitClass k0, k1;
        const Probe p0 = probeOf(needle, at0, ci, k0), p1 = probeOf(needle, at1, ci, k1);
        std::size_t found;
        switch (k0) {
            case UnitClass::One: found = scanBlocks<UnitClass::One>(k1, hay, needle, ci, p0, p1, last, i); break;
            case UnitClass::Letter: found = scanBlocks<UnitClass::Letter>(k1, hay, needle, ci, p0, p1, last, i); break;
            default: found = scanBlocks<UnitClass::Beyond>(k1, hay, needle, ci, p0, p1, last, i); break;
        }
        if (found != NotFound) return found;
    }
#endif
    // Every place before i is ruled out by now. What follows searches the places that no longer
    // fill a block of eight, or all of them for a needle of one unit or without SSE2.
    if (!ci) {
        auto pos = hay.find(needle, i);
        return pos == std::u16string::npos ? NotFound : pos;
    }
    const char16_t first = fold(needle[0]);
    for (; i <= last; ++i) {
        if (fold(hay[i]) != first) continue;
        if (matchesAt(hay.data() + i, needle, ci)) return i;
    }
    return NotFound;
}

// Reads an optional sign and digits after leading white space and stops at the first other
// character: " 42abc" gives 42, and no digits give 0. A number out of range gives lo or hi instead
// of overflowing.
template <class T>
T leadingInteger(const std::u16string& s, T lo, T hi) {
    std::size_t i = 0;
    while (i < s.size() && isInCharSet(s[i], CharSet::WhitespaceAndNewline)) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    // Accumulate negatively so that the lowest value fits.
    T v = 0;
    bool clamped = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        if (!clamped) {
            // Tests whether v * 10 - d would fall below lo, without computing it. For int and v =
            // -214748364, the digit 8 has the limit -214748364 and fits exactly; the digit 9 has
            // the limit -214748363 and clamps.
            if (v < (lo + d) / 10) {
                clamped = true;
            } else {
                v = static_cast<T>(v * 10 - d);
            }
        }
    }
    if (clamped) return neg ? lo : hi;
    if (neg) return v;
    // lo has no positive counterpart, so negating it would overflow: 2147483648 read as an int
    // gives 2147483647.
    return v == lo ? hi : static_cast<T>(-v);
}

}  // namespace

char16_t foldedUnit(char16_t c) { return fold(c); }

// Tab and space belong to either set, line breaks only to WhitespaceAndNewline. Beyond ASCII,
// ICU's space separators count too, so a no-break space is skipped and trimmed like a plain one.
bool isInCharSet(char16_t c, CharSet set) {
    if (c == '\t' || c == ' ') return true;
    if (set == CharSet::WhitespaceAndNewline &&
        ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029))
        return true;
    if (c < 0x80) return false;
    return u_charType(c) == U_SPACE_SEPARATOR;
}

// A null pointer leaves the text absent, whereas "" makes an empty one.
Text::Text(const char* utf8) {
    if (!utf8) return;
    *this = Text(std::string_view(utf8));
}

Text::Text(const std::string& utf8) : Text(std::string_view(utf8)) {}

Text::Text(std::string_view utf8) {
    std::u16string u;
    // Raises on bad bytes; input that may be malformed should go through fromUTF8, which answers
    // an absent text instead.
    if (!decodeUTF8(utf8, u)) raiseInvalidArgument("text is not valid UTF-8");
    s_ = std::make_shared<const std::u16string>(std::move(u));
}

Text::Text(std::u16string units) : s_(std::make_shared<const std::u16string>(std::move(units))) {}

Text Text::empty() {
    // Never destroyed: a worker may still make one while the process exits.
    static const Text* const e = new Text(std::u16string());
    return *e;
}

Text Text::fromUTF8(std::string_view bytes) {
    std::u16string u;
    if (!decodeUTF8(bytes, u)) return Text();
    return Text(std::move(u));
}

bool Text::appendUTF8(std::string_view bytes, std::u16string& out) {
    const std::size_t before = out.size();
    if (decodeUTF8(bytes, out)) return true;
    // The decoder may have appended the part before the bad byte; cutting back leaves the caller's
    // units as they were.
    out.resize(before);
    return false;
}

Text Text::fromLatin1(std::string_view bytes) {
    std::u16string u(bytes.size(), u'\0');
    // Latin-1 bytes are their own code points. The cast to unsigned stops a signed char from being
    // sign-extended: 0xE9 must become 0x00E9, not 0xFFE9.
    for (std::size_t i = 0; i < bytes.size(); ++i) u[i] = static_cast<unsigned char>(bytes[i]);
    return Text(std::move(u));
}

std::optional<std::string> Text::toLatin1() const {
    if (!s_) return std::nullopt;
    std::string out(s_->size(), '\0');
    for (std::size_t i = 0; i < s_->size(); ++i) {
        if ((*s_)[i] > 0xFF) return std::nullopt;
        out[i] = static_cast<char>((*s_)[i]);
    }
    return out;
}

std::optional<std::string> Text::toAscii() const {
    if (!s_) return std::nullopt;
    std::string out(s_->size(), '\0');
    for (std::size_t i = 0; i < s_->size(); ++i) {
        if ((*s_)[i] > 0x7F) return std::nullopt;
        out[i] = static_cast<char>((*s_)[i]);
    }
    return out;
}

// Answers no value for an absent text or a lone surrogate, where utf8() gives an empty string or
// U+FFFD and so hides the difference.
std::optional<std::string> Text::toUTF8Checked() const {
    if (!s_) return std::nullopt;
    std::string out;
    if (!encodeUTF8(*s_, out, true)) return std::nullopt;
    return out;
}

std::string Text::utf8() const {
    std::string out;
    if (s_) encodeUTF8(*s_, out, false);
    return out;
}

// An absent text reads as empty here, so code that must tell the two apart has to ask isAbsent()
// first.
const std::u16string& Text::units() const { return s_ ? *s_ : kEmptyUnits; }

char16_t Text::at(std::size_t i) const {
    // An absent text answers 0 for any index; the range check applies only to a present one.
    if (!s_) return 0;
    if (i >= s_->size()) raiseRange("characterAtIndex: index beyond bounds");
    return (*s_)[i];
}

Text Text::substrFrom(std::size_t from) const {
    if (!s_) return Text();
    if (from > s_->size()) raiseRange("substringFromIndex: index beyond end of string");
    return Text(s_->substr(from));
}

Text Text::substrTo(std::size_t to) const {
    if (!s_) return Text();
    if (to > s_->size()) raiseRange("substringToIndex: index beyond end of string");
    return Text(s_->substr(0, to));
}

Text Text::substr(TextRange r) const {
    if (!s_) return Text();
    // Compares the length with what is left after location, because location + length could wrap
    // and pass.
    if (r.location > s_->size() || r.length > s_->size() - r.location)
        raiseRange("substringWithRange: range beyond end of string");
    return Text(s_->substr(r.location, r.length));
}

TextRange Text::find(const Text& needle, unsigned options, std::size_t from) const {
    // The needle is checked before the text, so an absent needle raises even when the text itself
    // is absent.
    const auto& n = need(needle, "rangeOfString: nil argument");
    if (!s_) return {};
    if (from > s_->size()) raiseRange("rangeOfString: range beyond end of string");
    std::size_t pos = findUnits(*s_, n, options & CaseInsensitive, from);
    if (pos == NotFound) return {};
    return {pos, n.size()};
}

TextRange Text::findLast(const Text& needle, unsigned options) const {
    const auto& n = need(needle, "rangeOfString: nil argument");
    if (!s_ || n.empty() || n.size() > s_->size()) return {};
    if (!(options & CaseInsensitive)) {
        auto pos = s_->rfind(n);
        if (pos == std::u16string::npos) return {};
        return {pos, n.size()};
    }
    // The decrement happens in the test, which lets an unsigned i reach 0 and then stop. With 5
    // units and a needle of 2, i starts at 4 and the body sees 3, 2, 1, 0.
    for (std::size_t i = s_->size() - n.size() + 1; i-- > 0;) {
        std::size_t k = 0;
        while (k < n.size() && fold((*s_)[i + k]) == fold(n[k])) ++k;
        if (k == n.size()) return {i, n.size()};
    }
    return {};
}

bool Text::contains(const Text& needle) const { return find(needle).found(); }

bool Text::hasPrefix(const Text& p) const {
    const auto& n = need(p, "hasPrefix: nil argument");
    // An empty prefix answers false, in line with find, which never finds an empty needle.
    if (!s_ || n.empty() || n.size() > s_->size()) return false;
    return s_->compare(0, n.size(), n) == 0;
}

bool Text::hasSuffix(const Text& p) const {
    const auto& n = need(p, "hasSuffix: nil argument");
    if (!s_ || n.empty() || n.size() > s_->size()) return false;
    return s_->compare(s_->size() - n.size(), n.size(), n) == 0;
}

Text Text::replaceAll(const Text& target, const Text& with, unsigned options) const {
    const auto& t = need(target, "stringByReplacingOccurrencesOfString: nil target");
    const auto& w = need(with, "stringByReplacingOccurrencesOfString: nil replacement");
    if (!s_) return Text();
    if (t.empty()) return *this;
    const bool ci = options & CaseInsensitive;
    std::size_t pos = findUnits(*s_, t, ci, 0);
    if (pos == NotFound) return *this;
    std::u16string out;
    out.reserve(s_->size());
    std::size_t from = 0;
    while (pos != NotFound) {
        out.append(*s_, from, pos - from);
        out.append(w);
        // The search goes on in the source behind the match, so replacements are not searched
        // again and matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
        from = pos + t.size();
        pos = findUnits(*s_, t, ci, from);
    }
    out.append(*s_, from, std::u16string::npos);
    return Text(std::move(out));
}

// Separators at the ends or side by side give empty pieces: ",a," splits at "," into "", "a" and
// "". An empty text gives one empty piece, an absent one gives none.
std::vector<Text> Text::split(const Text& separator) const {
    const auto& sep = need(separator, "componentsSeparatedByString: nil separator");
    std::vector<Text> out;
    if (!s_) return out;
    if (sep.empty()) {
        out.push_back(*this);
        return out;
    }
    std::size_t from = 0;
    for (;;) {
        std::size_t pos = findUnits(*s_, sep, false, from);
        if (pos == NotFound) {
            out.emplace_back(s_->substr(from));
            return out;
        }
        out.emplace_back(s_->substr(from, pos - from));
        from = pos + sep.size();
    }
}

// Absent pieces and an absent separator count as empty, and the answer is present even when there
// are no pieces.
Text Text::join(const std::vector<Text>& pieces, const Text& separator) {
    std::u16string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator.units();
        out += pieces[i].units();
    }
    return Text(std::move(out));
}

Text Text::trimmed(CharSet set) const {
    if (!s_) return Text();
    std::size_t b = 0, e = s_->size();
    while (b < e && isInCharSet((*s_)[b], set)) ++b;
    while (e > b && isInCharSet((*s_)[e - 1], set)) --e;
    if (b == 0 && e == s_->size()) return *this;
    return Text(s_->substr(b, e - b));
}

// The root locale keeps the result independent of the user's language, such as Turkish with its
// dotless i. Unlike fold(), full case mapping can change the length (upper() turns a sharp s into
// "SS"), so positions do not carry over to the result.
Text Text::lower() const {
    if (!s_) return Text();
    icu::UnicodeString u(s_->data(), static_cast<int32_t>(s_->size()));
    u.toLower(icu::Locale::getRoot());
    return Text(std::u16string(u.getBuffer(), u.getBuffer() + u.length()));
}

Text Text::upper() const {
    if (!s_) return Text();
    icu::UnicodeString u(s_->data(), static_cast<int32_t>(s_->size()));
    u.toUpper(icu::Locale::getRoot());
    return Text(std::u16string(u.getBuffer(), u.getBuffer() + u.length()));
}

Text Text::appending(const Text& other) const {
    const auto& o = need(other, "stringByAppendingString: nil argument");
    if (!s_) return Text();
    return Text(*s_ + o);
}

int Text::intValue() const {
    if (!s_) return 0;
    return leadingInteger<int>(*s_, INT_MIN, INT_MAX);
}

long long Text::longLongValue() const {
    if (!s_) return 0;
    return leadingInteger<long long>(*s_, LLONG_MIN, LLONG_MAX);
}

double Text::doubleValue() const {
    if (!s_) return 0;
    std::size_t i = 0;
    while (i < s_->size() && isInCharSet((*s_)[i], CharSet::WhitespaceAndNewline)) ++i;
    std::string ascii;
    for (; i < s_->size() && (*s_)[i] < 0x80; ++i) ascii.push_back(static_cast<char>((*s_)[i]));
    const char* b = ascii.c_str();
    // from_chars accepts a minus sign but no plus. It is used because it takes "." as the decimal
    // point in any locale.
    if (*b == '+') ++b;
    double v = 0;
    auto r = std::from_chars(b, ascii.c_str() + ascii.size(), v);
    // Also catches numbers out of range, so "1e999" gives 0 and not infinity.
    if (r.ec != std::errc()) return 0;
    return v;
}

int Text::caseInsensitiveCompare(const Text& other) const {
    const auto& a = units();
    const auto& b = other.units();
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Compares runs of digits by their value and everything else unit by unit, so "file9" comes before
// "file10". Runs may be of any length, as they are never turned into numbers. An answer of 0 does
// not mean equal texts: "a07" and "a7" compare as equal.
int Text::numericCompare(const Text& other) const {
    const auto& a = units();
    const auto& b = other.units();
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (!digit(a[i]) || !digit(b[j])) {
            if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            ++i, ++j;
            continue;
        }
        // Leading zeros aside, the longer run is the greater number.
        while (i < a.size() && a[i] == u'0') ++i;
        while (j < b.size() && b[j] == u'0') ++j;
        std::size_t ei = i, ej = j;
        while (ei < a.size() && digit(a[ei])) ++ei;
        while (ej < b.size() && digit(b[ej])) ++ej;
        // With the zeros gone, runs of equal length can be compared digit by digit from the left.
        if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
        for (; i < ei; ++i, ++j)
            if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    }
    const std::size_t restA = a.size() - i, restB = b.size() - j;
    if (restA == restB) return 0;
    return restA < restB ? -1 : 1;
}

bool Text::equalsIgnoringCase(const Text& other) const {
    // An absent text equals nothing here, not even another absent one, unlike operator==.
    if (isAbsent() || other.isAbsent()) return false;
    return caseInsensitiveCompare(other) == 0;
}

bool operator==(const Text& a, const Text& b) {
    if (a.isAbsent() || b.isAbsent()) return a.isAbsent() && b.isAbsent();
    return a.units() == b.units();
}

bool operator<(const Text& a, const Text& b) {
    // Absent texts sort before all present ones, the empty text included. Two absent ones go on to
    // compare empty units and answer false, which an ordering needs for equal keys.
    if (a.isAbsent() != b.isAbsent()) return a.isAbsent();
    return a.units() < b.units();
}
