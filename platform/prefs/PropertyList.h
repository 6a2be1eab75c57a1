// Property-list values and their XML form (libplist).
#pragma once

#include "platform/foundation/Text.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// A value held behind a shared pointer and copied only when changed while
// shared: copying a long list or a whole domain costs one reference count.
template <class T>
class CopyOnWrite {
public:
    explicit CopyOnWrite(T value) : p_(std::make_shared<T>(std::move(value))) {}
    const T& get() const { return *p_; }
    T& mut() {
        if (p_.use_count() > 1) p_ = std::make_shared<T>(*p_);
        return *p_;
    }
    std::shared_ptr<const T> shared() const { return p_; }
    friend bool operator==(const CopyOnWrite& a, const CopyOnWrite& b) { return a.p_ == b.p_ || *a.p_ == *b.p_; }

private:
    std::shared_ptr<T> p_;
};

class PlistValue {
public:
    enum class Type { None, String, Integer, Real, Bool, Data, Array, Dictionary };
    using Array = std::vector<PlistValue>;
    // Keys are UTF-8.
    using Dictionary = std::map<std::string, PlistValue>;

    PlistValue() = default;    // none
    PlistValue(const Text& t);          // an absent text gives none
    PlistValue(const char* utf8) : PlistValue(Text(utf8)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    PlistValue(T v) : v_(static_cast<long long>(v)) {}
    PlistValue(double v) : v_(v) {}
    PlistValue(bool v) : v_(v) {}
    PlistValue(Array a) : v_(CopyOnWrite<Array>(std::move(a))) {}
    PlistValue(Dictionary d) : v_(CopyOnWrite<Dictionary>(std::move(d))) {}
    static PlistValue data(std::string bytes);

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNone() const { return type() == Type::None; }
    bool isString() const { return type() == Type::String; }

    // Typed views: absent / none / null when the value is of another type.
    Text text() const;
    std::optional<long long> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;
    const std::string* bytes() const;
    const Array* array() const;
    const Dictionary* dictionary() const;
    // The mutable views copy a list or dictionary that another value shares.
    Array* array();
    Dictionary* dictionary();
    // The list itself, shared: one list while nobody changes it, so a reader
    // can keep what it worked out from it until the list is another.
    std::shared_ptr<const Array> sharedArray() const;

    // A dictionary's entry, or null (also when this is not a dictionary).
    const PlistValue* find(std::string_view key) const;

    friend bool operator==(const PlistValue& a, const PlistValue& b) { return a.v_ == b.v_; }
    friend bool operator!=(const PlistValue& a, const PlistValue& b) { return !(a == b); }

private:
    struct Data {
        std::string bytes;
        friend bool operator==(const Data& a, const Data& b) { return a.bytes == b.bytes; }
    };
    std::variant<std::monostate, Text, long long, double, bool, Data, CopyOnWrite<Array>, CopyOnWrite<Dictionary>> v_;
};

// XML property list of the value. Entries that are none are left out of
// arrays and dictionaries. A top-level none gives "".
//
// Any text survives the XML form whole, and the file stays one that a
// standard XML 1.0 reader accepts. XML cannot carry NUL, the C0 controls
// other than tab, LF and CR, U+FFFE, U+FFFF or a lone surrogate, so in
// strings and keys each such UTF-16 unit is written as U+FDD0 followed by the
// unit's four upper-case hexadecimal digits (ESC is "\uFDD0" "001B"); U+FDD0
// itself, a noncharacter that real texts do not hold, is escaped the same
// way. CR is written as "&#13;", since a reader would turn a raw CR into LF.
// Every other text is written as it is.
std::string plistToXml(const PlistValue& value);

// Parses an XML (or binary) property list. None, with the reason in *error,
// when the bytes are not a valid property list or hold text that is not UTF-8.
// In XML, U+FDD0 and four upper-case hexadecimal digits read as that unit;
// a U+FDD0 without them stays as it is.
// Dates come back as reals (seconds since 2001-01-01), UIDs as integers.
std::optional<PlistValue> plistFromBytes(std::string_view bytes, std::string* error = nullptr);

enum class PlistFileStatus { Ok, Missing, Unreadable, Invalid };

struct PlistFileResult {
    PlistFileStatus status = PlistFileStatus::Missing;
    PlistValue value;         // set when Ok
    std::string error;        // why, when not Ok
};

PlistFileResult readPlistFile(const std::string& path);

// Writes the XML form to a temporary file beside path and renames it over
// path, so readers see the old or the new file, never a part. The file gets
// `mode` (owner-only by default). False (and errno) on failure.
bool writePlistFileAtomically(const std::string& path, const PlistValue& value, unsigned mode = 0600);
