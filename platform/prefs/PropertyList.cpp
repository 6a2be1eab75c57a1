/*
 * Turns PlistValue trees into property-list XML and back with libplist, and moves them to and from
 * files. Reading runs from readPlistFile through plistFromBytes to fromNode, which copies the
 * libplist tree node by node; writing runs from writePlistFileAtomically through plistToXml to
 * toNode. Text that XML cannot carry is escaped on the way out and restored on the way in, so the
 * two directions must change together. A fault found while copying a tree is thrown as BadPlist
 * and becomes an error string in plistFromBytes.
 */
#include "PropertyList.h"

#include <plist/plist.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// An absent text leaves v_ at its default instead of storing a string.
PlistValue::PlistValue(const Text& t) {
    if (t.isPresent()) v_ = t;
}

PlistValue PlistValue::data(std::string bytes) {
    PlistValue v;
    v.v_ = Data{std::move(bytes)};
    return v;
}

Text PlistValue::text() const {
    if (auto* t = std::get_if<Text>(&v_)) return *t;
    return Text();
}

std::optional<long long> PlistValue::integer() const {
    if (auto* i = std::get_if<long long>(&v_)) return *i;
    return std::nullopt;
}

std::optional<double> PlistValue::real() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

std::optional<bool> PlistValue::boolean() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

const std::string* PlistValue::bytes() const {
    if (auto* d = std::get_if<Data>(&v_)) return &d->bytes;
    return nullptr;
}

const PlistValue::Array* PlistValue::array() const {
    auto* a = std::get_if<CopyOnWrite<Array>>(&v_);
    return a ? &a->get() : nullptr;
}
const PlistValue::Dictionary* PlistValue::dictionary() const {
    auto* d = std::get_if<CopyOnWrite<Dictionary>>(&v_);
    return d ? &d->get() : nullptr;
}
// Non-const access goes through mut() even when the caller only reads; code that just looks should
// hold a const value, as toNode and find do, and so stay on get().
PlistValue::Array* PlistValue::array() {
    auto* a = std::get_if<CopyOnWrite<Array>>(&v_);
    return a ? &a->mut() : nullptr;
}
PlistValue::Dictionary* PlistValue::dictionary() {
    auto* d = std::get_if<CopyOnWrite<Dictionary>>(&v_);
    return d ? &d->mut() : nullptr;
}
std::shared_ptr<const PlistValue::Array> PlistValue::sharedArray() const {
    auto* a = std::get_if<CopyOnWrite<Array>>(&v_);
    return a ? a->shared() : nullptr;
}

// Null means either that this is no dictionary or that the key is missing. The pointer refers into
// the dictionary itself, so it is no copy to keep.
const PlistValue* PlistValue::find(std::string_view key) const {
    const Dictionary* d = dictionary();
    if (!d) return nullptr;
    auto it = d->find(std::string(key));
    return it == d->end() ? nullptr : &it->second;
}

namespace {

// plist_free releases a node with all its children, so only the root of a tree may be held in a
// Node.
struct NodeDeleter {
    void operator()(void* p) const {
        if (p) plist_free(static_cast<plist_t>(p));
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// The escape that lets the XML form carry what XML 1.0 cannot (see the header).
constexpr char16_t kEscape = 0xFDD0;
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Looks at the neighbouring units so that a proper surrogate pair passes and a lone half does not:
// D83D DE00 stays, D83D at the end of the text is escaped. The escape unit itself is escaped too,
// or a literal one followed by four hex digits would be decoded on reading. CR passes here because
// plistToXml deals with it.
bool mustEscape(const std::u16string& u, std::size_t i) {
    const char16_t c = u[i];
    if (c < 0x20) return c != u'\t' && c != u'\n' && c != u'\r';
    if (c == 0xFFFE || c == 0xFFFF || c == kEscape) return true;
    if (isHigh(c)) return i + 1 == u.size() || !isLow(u[i + 1]);
    if (isLow(c)) return i == 0 || !isHigh(u[i - 1]);
    return false;
}

// UTF-8 of the text with every unit XML cannot carry escaped.
std::string xmlSafeUtf8(const Text& t) {
    const std::u16string& u = t.units();
    std::size_t i = 0;
    while (i < u.size() && !mustEscape(u, i)) ++i;
    if (i == u.size()) return t.utf8();
    std::u16string out(u, 0, i);
    out.reserve(u.size() + 16);
    for (; i < u.size(); ++i) {
        if (!mustEscape(u, i)) {
            out += u[i];
            continue;
        }
        out += kEscape;
        // Four digits, highest first: unit 000B becomes the escape unit followed by "000B".
        for (int shift = 12; shift >= 0; shift -= 4) out += static_cast<char16_t>(kHexDigits[(u[i] >> shift) & 0xF]);
    }
    return Text(std::move(out)).utf8();
}

// Takes upper case only, which is all that kHexDigits produces; other digits leave the sequence
// undecoded.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

Text unescaped(const Text& t) {
    const std::u16string& u = t.units();
    if (u.find(kEscape) == std::u16string::npos) return t;
    std::u16string out;
    out.reserve(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        // An escape unit without four hex digits after it is ordinary text and is kept as it
        // stands.
        if (u[i] == kEscape && i + 4 < u.size()) {
            int unit = 0;
            for (std::size_t k = 1; k <= 4 && unit >= 0; ++k) {
                const int h = hexValue(u[i + k]);
                unit = h < 0 ? -1 : unit * 16 + h;
            }
            if (unit >= 0) {
                out += static_cast<char16_t>(unit);
                // With the loop's own step this passes all five units, so a decoded unit is never
                // taken for the start of another escape.
                i += 4;
                continue;
            }
        }
        out += u[i];
    }
    return Text(std::move(out));
}

// Keys are UTF-8 by contract; bytes that are not pass through as they are.
std::string xmlSafeKey(const std::string& key) {
    Text t = Text::fromUTF8(key);
    return t.isAbsent() ? key : xmlSafeUtf8(t);
}

// Builds a libplist node; null for none.
plist_t toNode(const PlistValue& v) {
    switch (v.type()) {
    case PlistValue::Type::None:
        return nullptr;
    case PlistValue::Type::String:
        // The call stops at the first NUL; a NUL inside the text has been escaped by now, so it
        // does not cut the string short.
        return plist_new_string(xmlSafeUtf8(v.text()).c_str());
    case PlistValue::Type::Integer:
        // libplist keeps integers as 64-bit patterns and prints negative ones signed.
        return plist_new_uint(static_cast<uint64_t>(*v.integer()));
    case PlistValue::Type::Real:
        return plist_new_real(*v.real());
    case PlistValue::Type::Bool:
        return plist_new_bool(*v.boolean() ? 1 : 0);
    case PlistValue::Type::Data: {
        const std::string* b = v.bytes();
        return plist_new_data(b->data(), b->size());
    }
    case PlistValue::Type::Array: {
        plist_t a = plist_new_array();
        // A None element gives no node and is left out, so later elements move down: three
        // elements with None in the middle are written as two.
        for (const PlistValue& e : *v.array())
            if (plist_t n = toNode(e)) plist_array_append_item(a, n);
        return a;
    }
    case PlistValue::Type::Dictionary: {
        plist_t d = plist_new_dict();
        for (const auto& [k, e] : *v.dictionary())
            if (plist_t n = toNode(e)) plist_dict_set_item(d, xmlSafeKey(k).c_str(), n);
        return d;
    }
    }
    return nullptr;
}

// Thrown at any depth of fromNode to give up the whole read; one bad value is not skipped.
struct BadPlist {
    std::string why;
};

Text textFromUtf8(const char* s) {
    Text t = Text::fromUTF8(s ? std::string_view(s) : std::string_view());
    if (t.isAbsent()) throw BadPlist{"a string is not valid UTF-8"};
    return t;
}

// The escape belongs to the XML form; binary lists carry any text as it is.
struct Reading {
    bool xml;
    Text text(const char* utf8) const {
        Text t = textFromUtf8(utf8);
        return xml ? unescaped(t) : t;
    }
};

PlistValue fromNode(plist_t n, const Reading& how, int depth) {
    // The root is depth 0, so values up to 512 levels below it are accepted. The limit bounds the
    // recursion on the stack.
    if (depth > 512) throw BadPlist{"nested too deeply"};
    switch (plist_get_node_type(n)) {
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        if (plist_get_node_type(n) == PLIST_STRING)
            plist_get_string_val(n, &s);
        else
            plist_get_key_val(n, &s);
        // libplist hands over an allocated copy; holding it here frees it even when how.text
        // throws.
        std::unique_ptr<char, decltype(&std::free)> hold(s, &std::free);
        return PlistValue(how.text(s));
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(n, &u);
        // Undoes the cast in toNode: -1 went in as 18446744073709551615 and comes back as -1.
        return PlistValue(static_cast<long long>(u));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(n, &u);
        return PlistValue(static_cast<long long>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(n, &d);
        return PlistValue(d);
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(n, &b);
        return PlistValue(b != 0);
    }
    // A date becomes a plain real, seconds plus fraction: 10 s and 500000 µs give 10.5. Written
    // again it is a real, not a date.
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(n, &sec, &usec);
        return PlistValue(static_cast<double>(sec) + usec / 1e6);
    }
    case PLIST_DATA: {
        char* b = nullptr;
        uint64_t len = 0;
        plist_get_data_val(n, &b, &len);
        std::unique_ptr<char, decltype(&std::free)> hold(b, &std::free);
        return PlistValue::data(b ? std::string(b, len) : std::string());
    }
    case PLIST_ARRAY: {
        PlistValue::Array a;
        uint32_t count = plist_array_get_size(n);
        a.reserve(count);
        for (uint32_t i = 0; i < count; ++i) a.push_back(fromNode(plist_array_get_item(n, i), how, depth + 1));
        return PlistValue(std::move(a));
    }
    case PLIST_DICT: {
        PlistValue::Dictionary d;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(n, &it);
        std::unique_ptr<void, decltype(&std::free)> holdIter(it, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(n, it, &key, &val);
            std::unique_ptr<char, decltype(&std::free)> hold(key, &std::free);
            // A null value marks the end of the dictionary. Otherwise the value still belongs to
            // the tree and must not be freed here, unlike the key.
            if (!val) break;
            d[how.text(key).utf8()] = fromNode(val, how, depth + 1);   // keys must be UTF-8 too
        }
        return PlistValue(std::move(d));
    }
    default:
        throw BadPlist{"unsupported value type"};
    }
}

}  // namespace

// Answers an empty string for None, which has no node to print.
std::string plistToXml(const PlistValue& value) {
    Node root(toNode(value));
    if (!root) return std::string();
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &len);
    std::string out;
    out.reserve(len);
    // Raw CR can only stand in a string or key here (the layout uses LF).
    for (uint32_t i = 0; xml && i < len; ++i) {
        // XML parsers read a raw CR as LF, so a string holding one would come back changed; the
        // character reference survives.
        if (xml[i] == '\r')
            out += "&#13;";
        else
            out += xml[i];
    }
    if (xml) plist_to_xml_free(xml);
    return out;
}

std::optional<PlistValue> plistFromBytes(std::string_view bytes, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<PlistValue> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (bytes.empty()) return fail("empty file");
    // libplist takes a 32-bit length, and the casts below would cut a larger one.
    if (bytes.size() > UINT32_MAX) return fail("too large");
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    // Owns the tree from here on, so it is freed when fromNode throws as well as after a full
    // copy.
    Node root(raw);
    if (!root) return fail("not a property list");
    try {
        const Reading how{plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size())) == 0};
        return fromNode(raw, how, 0);
    } catch (const BadPlist& b) {
        return fail(b.why);
    }
}

// Only a file that does not exist is Missing; other open or read errors are Unreadable, and
// contents that do not parse, including an empty file, are Invalid.
PlistFileResult readPlistFile(const std::string& path) {
    PlistFileResult r;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        r.status = e == ENOENT ? PlistFileStatus::Missing : PlistFileStatus::Unreadable;
        r.error = std::strerror(e);
        return r;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.status = PlistFileStatus::Unreadable;
            // Taken before the close, which may change errno.
            r.error = std::strerror(errno);
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    std::optional<PlistValue> v = plistFromBytes(bytes, &r.error);
    if (!v) {
        r.status = PlistFileStatus::Invalid;
        return r;
    }
    r.status = PlistFileStatus::Ok;
    r.value = std::move(*v);
    return r;
}

// Writes a temporary file and renames it over the path, so a reader sees the old contents or the
// new, never a part. On failure the temporary is removed, the path is untouched and errno tells
// the cause.
bool writePlistFileAtomically(const std::string& path, const PlistValue& value, unsigned mode) {
    const std::string xml = plistToXml(value);
    // Beside the target, because rename cannot cross file systems. mkstemp puts the real name into
    // this string, which the later calls use.
    std::string tmpl = path + ".tmp.XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    auto abandon = [&] {
        int e = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        errno = e;
        return false;
    };
    // mkstemp creates the file for its owner only; fchmod sets the wanted mode regardless of the
    // umask.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return abandon();
    size_t done = 0;
    while (done < xml.size()) {
        ssize_t n = ::write(fd, xml.data() + done, xml.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (n <= 0) return abandon();
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0) return abandon();
    // abandon() would close the descriptor a second time, so from here on failures only unlink.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        errno = e;
        return false;
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        errno = e;
        return false;
    }
    return true;
}
