// The platform string: UTF-16 code units, absent distinct from empty.
//
// Operations on an absent text behave like messages to nothing: they answer
// 0, false or an absent text. An absent *argument* where a text is required
// raises an Exception named "NSInvalidArgumentException"; an index or range
// past the end raises "NSRangeException".
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Text;

// The platform's exception object: a name, a reason. Everything the platform
// raises is one of these.
class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason);
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }
    // "name: reason" as a text, the form logs print with %@.
    Text description() const;

private:
    std::string name_, reason_, what_;
};

[[noreturn]] void raiseRange(const char* what);
[[noreturn]] void raiseInvalidArgument(const char* what);

inline constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

struct TextRange {
    std::size_t location = NotFound;
    std::size_t length = 0;
    bool found() const { return location != NotFound; }
    std::size_t end() const { return location + length; }
};

enum class CharSet {
    Whitespace,             // tab and Unicode space separators
    WhitespaceAndNewline,   // the above plus LF, VT, FF, CR, NEL, LS, PS
};

bool isInCharSet(char16_t c, CharSet set);

// One unit's simple case folding, the form in which every comparison without
// regard to case compares units (surrogates stay as they are).
char16_t foldedUnit(char16_t c);

enum SearchOptions : unsigned {
    Literal = 0,
    CaseInsensitive = 1,
};

class Text {
public:
    Text() = default;                       // absent
    Text(const char* utf8);                 // nullptr gives absent; invalid UTF-8 raises
    Text(const std::string& utf8);
    Text(std::string_view utf8);
    explicit Text(std::u16string units);

    static Text absent() { return Text(); }
    static Text empty();   // one shared empty text: no allocation

    // Conversions that can fail answer an absent text / no bytes.
    static Text fromUTF8(std::string_view bytes);       // absent on bad UTF-8
    static Text fromLatin1(std::string_view bytes);     // never fails
    // Appends the units of UTF-8 bytes to `out`; on bad UTF-8 false, and
    // `out` is as it was.
    static bool appendUTF8(std::string_view bytes, std::u16string& out);
    std::optional<std::string> toLatin1() const;        // none when a unit is above U+00FF
    std::optional<std::string> toAscii() const;         // none when a unit is above U+007F
    std::optional<std::string> toUTF8Checked() const;   // none on a lone surrogate (or absent)
    // UTF-8 form; lone surrogates become U+FFFD; absent gives "".
    std::string utf8() const;

    bool isAbsent() const { return !s_; }
    bool isPresent() const { return static_cast<bool>(s_); }
    bool isEmpty() const { return !s_ || s_->empty(); }   // absent counts as empty
    std::size_t length() const { return s_ ? s_->size() : 0; }
    const std::u16string& units() const;    // empty for absent

    char16_t at(std::size_t i) const;       // throws past the end (absent: 0)
    Text substrFrom(std::size_t from) const;                 // from == length is ""
    Text substrTo(std::size_t to) const;
    Text substr(TextRange r) const;
    Text substr(std::size_t location, std::size_t length) const { return substr(TextRange{location, length}); }

    // Literal search; an empty needle is never found.
    TextRange find(const Text& needle, unsigned options = Literal, std::size_t from = 0) const;
    TextRange findLast(const Text& needle, unsigned options = Literal) const;
    bool contains(const Text& needle) const;        // false for absent receiver
    bool hasPrefix(const Text& p) const;
    bool hasSuffix(const Text& p) const;

    // One left-to-right pass; replacement text is not scanned again. An empty
    // target leaves the text as it is.
    Text replaceAll(const Text& target, const Text& with, unsigned options = Literal) const;
    // Splitting keeps empty pieces; an absent receiver gives no pieces.
    std::vector<Text> split(const Text& separator) const;
    static Text join(const std::vector<Text>& pieces, const Text& separator);

    Text trimmed(CharSet set = CharSet::WhitespaceAndNewline) const;
    Text lower() const;
    Text upper() const;
    Text appending(const Text& other) const;     // other absent raises

    // Leading integer after optional white space and sign; 0 when none.
    int intValue() const;
    long long longLongValue() const;
    double doubleValue() const;

    bool equals(const Text& other) const { return *this == other; }
    bool equalsIgnoringCase(const Text& other) const;
    // -1, 0, 1 without regard to case (simple case folding per unit).
    int caseInsensitiveCompare(const Text& other) const;
    // -1, 0, 1 with runs of ASCII digits compared by their value ("7.10" after
    // "7.9", "7" before "7.0"), every other unit by its code.
    int numericCompare(const Text& other) const;

    friend bool operator==(const Text& a, const Text& b);
    friend bool operator!=(const Text& a, const Text& b) { return !(a == b); }
    friend bool operator<(const Text& a, const Text& b);
    friend Text operator+(const Text& a, const Text& b) { return a.appending(b); }

private:
    std::shared_ptr<const std::u16string> s_;
};

using TextList = std::vector<Text>;

// Objects that print themselves for %@ (the object model's objects do).
class Describable {
public:
    virtual ~Describable() = default;
    virtual Text describe() const = 0;
};
