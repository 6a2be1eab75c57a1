#include "common/RegExp.h"

#include <algorithm>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Makes this thread use the "C" locale for the scope, so that every byte is
// one character whatever the process locale says.
class CLocaleScope {
public:
    CLocaleScope() : ok_(cLocale() != static_cast<locale_t>(nullptr)) {
        if (ok_) old_ = uselocale(cLocale());
    }
    ~CLocaleScope() {
        if (ok_) uselocale(old_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
    locale_t old_ = static_cast<locale_t>(nullptr);
};

std::optional<std::string> toBytes(const Text& text, RegExpBytes bytes) {
    return bytes == RegExpBytes::ASCII ? text.toAscii() : text.toLatin1();
}

// glibc's regcomp copies a repeated part once per repetition ("x+" is "xx*",
// "x{m,n}" n copies, the n - m optional ones nested), computes for every node
// the set of nodes reachable without consuming a character (quadratic in the
// size of a part that can match the empty text), and recurses once per group
// level. So a short pattern can exhaust the memory, the time or the stack of
// the process. Patterns whose compiled form would be that large are refused
// before regcomp sees them; ordinary patterns stay far below these bounds.
constexpr double kMaxCompiledBytes = 64.0 * 1024 * 1024;
constexpr int kMaxGroupDepth = 256;
// Its empty-path closure grows exponentially with the nesting of repetitions
// of parts that can match the empty text ("(a?)+++", "a???", "((a*)+)+").
constexpr int kMaxEmptyRepetitionNesting = 6;

class CompileSizeEstimate {
public:
    // regcomp reads up to the first NUL.
    explicit CompileSizeEstimate(const char* p) : p_(p) {}

    bool withinLimits() {
        Cost c = alternation(0);
        const double bytes = capped(c.bytes + kClosurePairBytes * maxEmptyRun_ * maxEmptyRun_);
        return ok_ && bytes <= kMaxCompiledBytes && c.emptyNesting <= kMaxEmptyRepetitionNesting;
    }

private:
    // Roughly what glibc spends per node, per pair of nested optional copies
    // and per pair of nodes joined by empty paths.
    static constexpr double kNodeBytes = 512;
    static constexpr double kOptionalPairBytes = 8;
    static constexpr double kClosurePairBytes = 16;
    static constexpr double kCap = 1e18;

    struct Cost {
        double nodes = 0;
        double bytes = 0;
        bool nullable = false;   // can match the empty text
        int emptyNesting = 0;    // repetitions of nullable parts, nested
    };

    static double capped(double v) { return v > kCap ? kCap : v; }
    static Cost leaf() { return {1, kNodeBytes, false}; }
    static Cost plus(Cost a, Cost b) {
        return {capped(a.nodes + b.nodes), capped(a.bytes + b.bytes), false, std::max(a.emptyNesting, b.emptyNesting)};
    }

    Cost alternation(int depth) {
        if (depth > kMaxGroupDepth) {
            ok_ = false;
            return {};
        }
        Cost total;
        bool branchNullable = true, anyNullable = false;
        double run = 0;   // nodes of the atoms in a row that can match empty
        while (ok_ && i_ < p_.size() && !(depth > 0 && p_[i_] == ')')) {
            if (p_[i_] == '|') {
                ++i_;
                total = plus(total, leaf());
                anyNullable = anyNullable || branchNullable;
                branchNullable = true;
                run = 0;
                continue;
            }
            Cost a = repeated(atom(depth));
            total = plus(total, a);
            branchNullable = branchNullable && a.nullable;
            run = a.nullable ? capped(run + a.nodes) : 0;
            maxEmptyRun_ = std::max(maxEmptyRun_, run);
        }
        total.nullable = anyNullable || branchNullable;
        return total;
    }

    Cost atom(int depth) {
        const char c = p_[i_++];
        if (c == '(') {
            Cost inner = alternation(depth + 1);
            if (i_ < p_.size() && p_[i_] == ')') ++i_;
            Cost g = plus(inner, leaf());
            g.nullable = inner.nullable;
            return g;
        }
        if (c == '[') skipBracket();
        else if (c == '\\' && i_ < p_.size()) ++i_;
        return leaf();
    }

    void skipBracket() {
        if (i_ < p_.size() && p_[i_] == '^') ++i_;
        if (i_ < p_.size() && p_[i_] == ']') ++i_;
        while (i_ < p_.size() && p_[i_] != ']') {
            if (p_[i_] == '[' && i_ + 1 < p_.size() && (p_[i_ + 1] == ':' || p_[i_ + 1] == '.' || p_[i_ + 1] == '=')) {
                const char kind = p_[i_ + 1];
                std::size_t close = p_.find(std::string{kind, ']'}, i_ + 2);
                i_ = close == std::string::npos ? p_.size() : close + 2;
                continue;
            }
            ++i_;
        }
        if (i_ < p_.size()) ++i_;
    }

    // Reads decimal digits at j; false when there are none.
    bool number(std::size_t& j, double& v) const {
        const std::size_t from = j;
        v = 0;
        while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') v = capped(v * 10 + (p_[j++] - '0'));
        return j > from;
    }

    // Applies the repetition operators that follow an atom.
    Cost repeated(Cost c) {
        while (i_ < p_.size()) {
            const char op = p_[i_];
            Cost r;
            if (op == '*' || op == '?') {
                ++i_;
                r = plus(c, leaf());
                r.nullable = true;
            } else if (op == '+') {
                ++i_;
                r = plus(plus(c, c), leaf());
                r.nullable = c.nullable;
            } else if (op == '{') {
                std::size_t j = i_ + 1;
                double lo = 0, hi = 0;
                if (!number(j, lo)) break;                 // not an interval: a plain character
                bool bounded = true;
                hi = lo;
                if (j < p_.size() && p_[j] == ',') {
                    ++j;
                    bounded = number(j, hi);
                }
                if (j >= p_.size() || p_[j] != '}') break;
                i_ = j + 1;
                const double copies = bounded ? std::max({lo, hi, 1.0}) : lo + 1;
                const double optional = bounded && hi > lo ? hi - lo : 0;
                r = {capped(c.nodes * copies), capped(c.bytes * copies), false, c.emptyNesting};
                r.bytes = capped(r.bytes + kOptionalPairBytes * optional * optional * c.nodes);
                r = plus(r, leaf());
                r.nullable = c.nullable || lo == 0;
            } else {
                break;
            }
            if (c.nullable) r.emptyNesting = c.emptyNesting + 1;
            c = r;
            // The repeated part is joined to itself by empty paths.
            if (c.nullable) maxEmptyRun_ = std::max(maxEmptyRun_, c.nodes);
        }
        return c;
    }

    const std::string p_;
    std::size_t i_ = 0;
    bool ok_ = true;
    double maxEmptyRun_ = 0;
};

}  // namespace

std::unique_ptr<RegExp> RegExp::RegExpWithString(const Text& pattern, std::optional<NSError>* error,
                                                  RegExpBytes bytes) {
    if (pattern.isAbsent()) return nullptr;
    std::optional<std::string> cpattern = toBytes(pattern, bytes);
    if (!cpattern) return nullptr;
    CLocaleScope c;
    if (!c.ok()) return nullptr;
    auto* storage = static_cast<regex_t*>(std::calloc(1, sizeof(regex_t)));
    if (!storage) return nullptr;
    const int rc = CompileSizeEstimate(cpattern->c_str()).withinLimits()
                       ? regcomp(storage, cpattern->c_str(), REG_EXTENDED)
                       : REG_ESPACE;
    if (rc == 0) return std::make_unique<RegExp>(storage, bytes);
    if (error) *error = errorFromRegExpError(storage, pattern, rc);
    // A failed compile leaves nothing to regfree.
    std::free(storage);
    return nullptr;
}

NSError RegExp::errorFromRegExpError(const regex_t* regex, const Text& pattern, long long code) {
    constexpr std::size_t kMessageSize = 1000;
    NSError e;
    e.domain = Text("regex.h");
    e.code = code;
    e.userInfo["NSRegExpPatternKey"] = pattern;
    char* buffer = static_cast<char*>(std::calloc(kMessageSize, 1));
    if (buffer) {
        {
            CLocaleScope c;
            regerror(static_cast<int>(code), regex, buffer, kMessageSize);
        }
        e.userInfo[NSLocalizedDescriptionKey] = Text::fromLatin1(buffer);
        std::free(buffer);
    }
    return e;
}

RegExp::RegExp(regex_t* parsed, RegExpBytes bytes) : c_regex(parsed), bytes_(bytes) {}

RegExp::~RegExp() {
    if (c_regex) {
        regfree(c_regex);
        std::free(c_regex);
    }
}

std::optional<std::vector<Text>> RegExp::match(const Text& text) const {
    if (text.isAbsent()) return std::nullopt;
    std::optional<std::string> ctext = toBytes(text, bytes_);
    if (!ctext) return std::nullopt;
    // Only the bytes before a NUL take part.
    const std::size_t len = ctext->find('\0') == std::string::npos ? ctext->size() : ctext->find('\0');
    const std::size_t slots = c_regex->re_nsub + 1;
    std::vector<regmatch_t> m(slots);
    int rc;
    {
        CLocaleScope c;
        if (!c.ok()) return std::nullopt;
        rc = regexec(c_regex, ctext->c_str(), slots, m.data(), 0);
    }
    if (rc != 0) return std::nullopt;
    std::vector<Text> out;
    out.reserve(slots);
    for (const regmatch_t& s : m) {
        if (s.rm_so < 0 || s.rm_eo < s.rm_so || static_cast<std::size_t>(s.rm_eo) > len) {
            out.emplace_back();
            continue;
        }
        out.push_back(Text::fromLatin1(std::string_view(*ctext).substr(s.rm_so, s.rm_eo - s.rm_so)));
    }
    return out;
}
