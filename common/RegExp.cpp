#include "common/RegExp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>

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

// What one byte per character can hold in each build, and what becomes of a
// character beyond it in a text to match: with a substitute it becomes that
// one byte, which no pattern may hold (so none can mean it but "." and
// negations), and the text is still matched; without one the text has no
// byte form.
struct ByteForm {
    char16_t highest;
    bool substituteBeyond;
};
constexpr ByteForm formOf(RegExpBytes bytes) {
    return bytes == RegExpBytes::ASCII ? ByteForm{0x7F, false} : ByteForm{0xFF, true};
}
// U+0081, a C1 control without any meaning.
constexpr unsigned char kSubstitute = 0x81;

std::optional<std::string> patternBytes(const Text& pattern, RegExpBytes bytes) {
    const ByteForm form = formOf(bytes);
    std::string out;
    out.reserve(pattern.length());
    for (char16_t c : pattern.units()) {
        if (c > form.highest || (form.substituteBeyond && c == kSubstitute)) return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A text as the matcher sees it: one byte per character, and where each
// byte's character starts in the text, so that a match is cut out of the
// text itself (a substituted character comes back as it was).
struct TextBytes {
    std::string bytes;
    bool parted = false;               // a character of two units came: unitAt holds the map
    std::vector<std::size_t> unitAt;   // then bytes.size() + 1 entries; else byte i is unit i

    std::size_t unit(std::size_t byte) const { return parted ? unitAt[byte] : byte; }
};

std::optional<TextBytes> textBytes(std::u16string_view units, RegExpBytes bytes) {
    const ByteForm form = formOf(bytes);
    TextBytes out;
    out.bytes.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c > form.highest && !form.substituteBeyond) return std::nullopt;
        // A character beyond the BMP is two units and one byte: from there on
        // bytes and units part ways.
        const bool pair = isHighSurrogate(c) && i + 1 < units.size() && isLowSurrogate(units[i + 1]);
        if (pair && !out.parted) {
            out.parted = true;
            out.unitAt.resize(out.bytes.size());
            std::iota(out.unitAt.begin(), out.unitAt.end(), std::size_t{0});
        }
        if (out.parted) out.unitAt.push_back(i);
        out.bytes.push_back(static_cast<char>(c <= form.highest ? c : kSubstitute));
        if (pair) ++i;
    }
    if (out.parted) out.unitAt.push_back(units.size());
    return out;
}

// glibc's regcomp copies a repeated part once per repetition ("x+" is "xx*",
// "x{m,n}" n copies, the n - m optional ones nested), computes for every node
// the set of nodes reachable without consuming a character (quadratic in the
// size of a part that can match the empty text), and recurses once per group
// level. So a short pattern can exhaust the memory, the time or the stack of
// the process. Patterns whose compiled form would be that large are refused
// before regcomp sees them; ordinary patterns stay far below these bounds.
// Back-references are refused too: regexec matches them by backtracking, in
// time and memory exponential in the text.
constexpr double kMaxCompiledBytes = 64.0 * 1024 * 1024;
constexpr int kMaxGroupDepth = 256;
// Its empty-path closure grows exponentially with the nesting of repetitions
// of parts that can match the empty text ("(a?)+++", "a???", "((a*)+)+"),
// and with the product of a repeated part's copies (each of which reaches
// its end by empty paths) and the empty-matching parts right behind it
// ("#++++++++++++++(|a)++++++": seconds).
constexpr int kMaxEmptyRepetitionNesting = 6;
// Each such nesting level multiplies the closure by about the number of ways
// the repeated part has to match the empty text ("(a||||||||)+++++": seconds),
// and an anchor or word boundary in the pattern makes every level dearer
// still ("^d*+++++", "^(a||||||||)+++": many seconds). The closure estimate
// is the product of the levels' factors; an interval's copies multiply it
// by the part's own ("^.*(#**{25}a)": a minute).
constexpr double kMaxEmptyClosure = 2e4;
constexpr double kMaxAnchoredEmptyClosure = 16;

class CompileSizeEstimate {
public:
    // regcomp reads up to the first NUL.
    // emptyNestingLimit: how deep repetitions of parts that can match the
    // empty text may nest.
    CompileSizeEstimate(const char* p, int emptyNestingLimit = kMaxEmptyRepetitionNesting)
        : p_(p), emptyNestingLimit_(emptyNestingLimit) {}

    bool withinLimits() {
        Cost c = alternation(0);
        const double closurePairs = std::max(maxEmptyRun_ * maxEmptyRun_, maxNestedClosurePairs_);
        bytes_ = capped(c.bytes + kClosurePairBytes * closurePairs + kTailPairBytes * maxTailPairs_);
        const double closureLimit = anchored_ ? kMaxAnchoredEmptyClosure : kMaxEmptyClosure;
        return ok_ && bytes_ <= kMaxCompiledBytes && c.emptyNesting <= emptyNestingLimit_ &&
               c.emptyClosure <= closureLimit;
    }
    // The compiled size withinLimits estimated.
    double bytes() const { return bytes_; }

private:
    // Roughly what glibc spends per node, per pair of nested optional copies
    // and per pair of nodes joined by empty paths.
    static constexpr double kNodeBytes = 512;
    static constexpr double kOptionalPairBytes = 8;
    static constexpr double kClosurePairBytes = 16;
    // A repeated part's copies and the empty-matching parts behind it are
    // joined far more often than the parts of one run.
    static constexpr double kTailPairBytes = 128;
    static constexpr double kCap = 1e18;

    struct Cost {
        double nodes = 0;
        double bytes = 0;
        bool nullable = false;   // can match the empty text
        int emptyNesting = 0;    // repetitions of nullable parts, nested
        double tail = 0;         // nodes that reach the part's end by empty paths
        double emptyClosure = 1; // the factors of its nested nullable repetitions
        double emptyBranches = 0;   // alternatives that can match the empty text
        bool emptyInterval = false; // holds an interval of a part that can match empty
        bool consumingBranch = false;   // an alternative that cannot match the empty text
    };

    static double capped(double v) { return v > kCap ? kCap : v; }
    static Cost leaf() { return {1, kNodeBytes, false, 0, 1}; }
    static Cost plus(Cost a, Cost b) {
        return {capped(a.nodes + b.nodes), capped(a.bytes + b.bytes), false, std::max(a.emptyNesting, b.emptyNesting),
                0, std::max(a.emptyClosure, b.emptyClosure), 0, a.emptyInterval || b.emptyInterval};
    }

    Cost alternation(int depth) {
        if (depth > kMaxGroupDepth) {
            ok_ = false;
            return {};
        }
        Cost total;
        bool branchNullable = true, anyNullable = false;
        double emptyBranches = 0;
        double run = 0;        // nodes of the atoms in a row that can match empty
        double lastTail = 0;   // the tail of the branch's last atom that cannot
        double branchTails = 0;
        double branches = 1;
        while (ok_ && i_ < p_.size() && !(depth > 0 && p_[i_] == ')')) {
            if (p_[i_] == '|') {
                ++i_;
                total = plus(total, leaf());
                if (branchNullable) emptyBranches += 1;
                branches += 1;
                anyNullable = anyNullable || branchNullable;
                branchNullable = true;
                branchTails = capped(branchTails + lastTail + run);
                run = 0;
                lastTail = 0;
                continue;
            }
            Cost a = repeated(atom(depth));
            total = plus(total, a);
            branchNullable = branchNullable && a.nullable;
            run = a.nullable ? capped(run + a.nodes) : 0;
            if (!a.nullable) lastTail = a.tail;
            maxEmptyRun_ = std::max(maxEmptyRun_, run);
            maxTailPairs_ = std::max(maxTailPairs_, capped(lastTail * run));
        }
        total.nullable = anyNullable || branchNullable;
        total.tail = capped(branchTails + lastTail + run);
        total.emptyBranches = emptyBranches + (branchNullable ? 1 : 0);
        total.consumingBranch = total.emptyBranches < branches;
        return total;
    }

    Cost atom(int depth) {
        const char c = p_[i_++];
        if (c == '(') {
            Cost inner = alternation(depth + 1);
            if (i_ < p_.size() && p_[i_] == ')') ++i_;
            Cost g = plus(inner, leaf());
            g.nullable = inner.nullable;
            g.tail = capped(inner.tail + 1);
            g.emptyBranches = inner.emptyBranches;
            g.consumingBranch = inner.consumingBranch;
            return g;
        }
        if (c == '[') {
            skipBracket();
        } else if (c == '\\' && i_ < p_.size()) {
            if (p_[i_] >= '1' && p_[i_] <= '9') ok_ = false;   // a back-reference
            const bool assertion = std::string_view("bB<>`'").find(p_[i_]) != std::string_view::npos;
            ++i_;
            if (assertion) return anchor();
        } else if (c == '^' || c == '$') {
            return anchor();
        }
        return leaf();
    }

    // An anchor or word boundary matches the empty text, and makes every
    // empty-path closure dearer.
    Cost anchor() {
        anchored_ = true;
        Cost a = leaf();
        a.nullable = true;
        return a;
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
            double closureCopies = 1;   // an interval's copies each carry the part's closure
            bool loops = op == '*' || op == '+';   // no upper bound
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
                // glibc reads "{,n}" as "{0,n}".
                if (!number(j, lo) && !(j < p_.size() && p_[j] == ',')) break;   // no interval: regcomp refuses it
                bool bounded = true;
                hi = lo;
                if (j < p_.size() && p_[j] == ',') {
                    ++j;
                    bounded = number(j, hi);
                }
                if (j >= p_.size() || p_[j] != '}') break;
                i_ = j + 1;
                loops = !bounded;
                const double copies = bounded ? std::max({lo, hi, 1.0}) : lo + 1;
                const double optional = bounded && hi > lo ? hi - lo : 0;
                closureCopies = copies;
                r = {capped(c.nodes * copies), capped(c.bytes * copies), false, c.emptyNesting};
                r.bytes = capped(r.bytes + kOptionalPairBytes * optional * optional * c.nodes);
                r = plus(r, leaf());
                r.nullable = c.nullable || lo == 0;
            } else {
                break;
            }
            // Copies of nested optional copies of an empty-matching part are
            // past any bound ("a*{,9}{,7}+": minutes).
            const bool copied = op == '+' || (op == '{' && closureCopies >= 2);
            if (c.nullable && c.emptyInterval && copied) ok_ = false;
            // regexec, asked for sub-matches, runs for minutes if it returns at
            // all on a match of a loop over a group with two empty-matching
            // alternatives beside one that is not ("(||a|)+" on "a").
            if (loops && c.emptyBranches >= 2 && c.consumingBranch) ok_ = false;
            r.emptyInterval = c.emptyInterval || (c.nullable && op == '{' && closureCopies >= 2);
            if (c.nullable) {
                r.emptyNesting = c.emptyNesting + 1;
                r.emptyClosure = capped(std::pow(c.emptyClosure, closureCopies) *
                                        std::max(2.0, 1.4 * (c.emptyBranches + 1)));
            } else {
                r.emptyClosure = c.emptyClosure;
            }
            r.emptyBranches = c.emptyBranches;
            r.consumingBranch = c.consumingBranch;
            // Every copy loops back through its end.
            r.tail = r.nodes;
            c = r;
            // The repeated part is joined to itself by empty paths.
            // Each nullable repetition around it walks those paths again
            // ("a*{1000}**": seconds).
            if (c.nullable) {
                maxEmptyRun_ = std::max(maxEmptyRun_, c.nodes);
                maxNestedClosurePairs_ =
                    std::max(maxNestedClosurePairs_, capped(c.nodes * c.nodes * std::max(1, c.emptyNesting)));
            }
        }
        return c;
    }

    const std::string p_;
    const int emptyNestingLimit_;
    std::size_t i_ = 0;
    bool ok_ = true;
    double maxEmptyRun_ = 0;
    double maxTailPairs_ = 0;
    double maxNestedClosurePairs_ = 0;
    bool anchored_ = false;
    double bytes_ = 0;
};

// Whether the units hold the bytes, each byte standing for the unit of its
// value.
bool holdsBytes(std::u16string_view units, const std::string& bytes) {
    const auto first = static_cast<char16_t>(static_cast<unsigned char>(bytes[0]));
    for (std::size_t at = units.find(first); at != std::u16string_view::npos; at = units.find(first, at + 1)) {
        if (units.size() - at < bytes.size()) return false;
        std::size_t k = 1;
        while (k < bytes.size() && units[at + k] == static_cast<char16_t>(static_cast<unsigned char>(bytes[k]))) ++k;
        if (k == bytes.size()) return true;
    }
    return false;
}

bool isAsciiPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// The text every match of an extended pattern holds: the plain characters it
// begins with (after a "^"), the last one dropped when a repetition follows
// it; none when an alternative at the top level could match without it.
// Escaped punctuation stands for itself; an escaped letter or digit (a word
// class, a boundary, a back-reference) ends the run.
std::string requiredLiteral(const std::string& pattern) {
    int depth = 0;
    bool inBracket = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (inBracket) {
            // "[:digit:]", "[.a.]", "[=e=]" end at their own ":]", ".]", "=]".
            if (c == '[' && i + 1 < pattern.size() && std::string_view(":.=").find(pattern[i + 1]) != std::string_view::npos) {
                const std::size_t end = pattern.find(std::string{pattern[i + 1], ']'}, i + 2);
                if (end == std::string::npos) return {};
                i = end + 1;
            } else if (c == ']') {
                inBracket = false;
            }
            continue;
        }
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            inBracket = true;
            // "]" right after "[" or "[^" is a member, not the end.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '|' && depth <= 0) {
            return {};
        }
    }
    static const std::string special = ".[]()*+?{}|^$\\";
    std::string literal;
    std::size_t i = pattern.size() > 0 && pattern[0] == '^' ? 1 : 0;
    for (; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size() && isAsciiPunctuation(pattern[i + 1])) {
            literal.push_back(pattern[++i]);
            continue;
        }
        if (special.find(c) != std::string::npos) break;
        literal.push_back(c);
    }
    if (i < pattern.size() && std::string_view("*+?{").find(pattern[i]) != std::string_view::npos && !literal.empty())
        literal.pop_back();
    return literal;
}

// regexec tries every start in turn and scans on from each as far as the
// pattern could still match, so a text without a match costs time quadratic
// in its length ("(.+)x", or a page that repeats a pattern's head without its
// end: minutes for a megabyte). Anchored and without sub-matches, "^.*(P)"
// answers whether P matches anywhere in one pass, stopping at the first end
// of a match. None when it does not compile; then there is no such test.
// The leading ".*" makes the empty-path closure of nested repetitions of
// empty-matching parts far costlier still, so those get no test.
constexpr int kExistenceTestEmptyNesting = 3;
// Texts up to this many bytes are matched without the test: their quadratic
// cost is small.
constexpr std::size_t kShortTextBytes = 128;

// `bytes` gets the estimated compiled size of the test.
regex_t* compileExistenceTest(const std::string& pattern, double& bytes) {
    const std::string test = "^.*(" + pattern + ")";
    CompileSizeEstimate estimate(test.c_str(), kExistenceTestEmptyNesting);
    if (!estimate.withinLimits()) return nullptr;
    bytes = estimate.bytes();
    auto* storage = static_cast<regex_t*>(std::calloc(1, sizeof(regex_t)));
    if (!storage) return nullptr;
    if (regcomp(storage, test.c_str(), REG_EXTENDED | REG_NOSUB) == 0) return storage;
    std::free(storage);
    return nullptr;
}

}  // namespace

std::unique_ptr<RegExp> RegExp::RegExpWithString(const Text& pattern, std::optional<NSError>* error,
                                                  RegExpBytes bytes) {
    if (pattern.isAbsent()) return nullptr;
    std::optional<std::string> cpattern = patternBytes(pattern, bytes);
    if (!cpattern) return nullptr;
    CLocaleScope c;
    if (!c.ok()) return nullptr;
    auto* storage = static_cast<regex_t*>(std::calloc(1, sizeof(regex_t)));
    if (!storage) return nullptr;
    CompileSizeEstimate estimate(cpattern->c_str());
    const int rc = estimate.withinLimits() ? regcomp(storage, cpattern->c_str(), REG_EXTENDED) : REG_ESPACE;
    if (rc == 0) {
        auto re = std::make_unique<RegExp>(storage, bytes);
        double testBytes = 0;
        // regcomp reads up to the first NUL.
        re->existenceTest_ = compileExistenceTest(std::string(cpattern->c_str()), testBytes);
        re->requiredLiteral_ = requiredLiteral(std::string(cpattern->c_str()));
        re->compiledBytes_ = estimate.bytes() + testBytes;
        return re;
    }
    if (error) *error = errorFromRegExpError(storage, pattern, rc);
    // A failed compile leaves nothing to regfree.
    std::free(storage);
    return nullptr;
}

namespace {

struct CachedPattern {
    std::u16string pattern;
    RegExpBytes bytes;
    std::unique_ptr<RegExp> compiled;   // none: the pattern gives none
    double compiledBytes;
};

// The compiled patterns no caller holds, least recently given back first.
// Never destroyed: a worker may hand one back while the process exits.
struct PatternPool {
    std::mutex mu;
    std::vector<CachedPattern> idle;
};

PatternPool& patternPool() {
    static PatternPool* const pool = new PatternPool;
    return *pool;
}

// Keeps the most recently given back, within the pool's bounds.
void giveBack(CachedPattern entry) {
    PatternPool& pool = patternPool();
    std::lock_guard<std::mutex> lock(pool.mu);
    std::vector<CachedPattern>& idle = pool.idle;
    double total = entry.compiledBytes;
    for (const CachedPattern& p : idle) total += p.compiledBytes;
    auto keep = idle.begin();
    while (keep != idle.end() &&
           (static_cast<std::size_t>(idle.end() - keep) >= RegExp::kCachedPatterns || total > RegExp::kCachedBytes)) {
        total -= keep->compiledBytes;
        ++keep;
    }
    idle.erase(idle.begin(), keep);
    idle.push_back(std::move(entry));
}

// The caller's hold on a lent pattern: letting go gives it back.
std::shared_ptr<const RegExp> lend(CachedPattern entry) {
    if (!entry.compiled) {
        giveBack(std::move(entry));   // a pattern that gives none is known as such
        return nullptr;
    }
    auto* held = new CachedPattern(std::move(entry));
    return std::shared_ptr<const RegExp>(held->compiled.get(), [held](const RegExp*) {
        giveBack(std::move(*held));
        delete held;
    });
}

}  // namespace

std::shared_ptr<const RegExp> RegExp::cached(const Text& pattern, RegExpBytes bytes) {
    if (pattern.isAbsent()) return nullptr;
    {
        PatternPool& pool = patternPool();
        std::lock_guard<std::mutex> lock(pool.mu);
        // The most recently given back first.
        for (auto it = pool.idle.rbegin(); it != pool.idle.rend(); ++it) {
            if (it->bytes != bytes || it->pattern != pattern.units()) continue;
            // One that gives none stays for the next caller.
            if (!it->compiled) return nullptr;
            CachedPattern entry = std::move(*it);
            pool.idle.erase(std::next(it).base());
            return lend(std::move(entry));
        }
    }
    std::unique_ptr<RegExp> re = RegExpWithString(pattern, nullptr, bytes);
    const double size = re ? re->compiledBytes_ : 0;
    if (size > kCachedBytes) return std::shared_ptr<const RegExp>(std::move(re));
    return lend(CachedPattern{pattern.units(), bytes, std::move(re), size});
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
    for (regex_t* r : {c_regex, existenceTest_}) {
        if (!r) continue;
        regfree(r);
        std::free(r);
    }
}

std::optional<std::vector<Text>> RegExp::match(const Text& text) const {
    if (text.isAbsent()) return std::nullopt;
    const std::u16string_view units = std::u16string_view(text.units()).substr(0, kMaxMatchedUnits);
    // A text without the plain text every match holds does not match: the
    // usual answer for most of a page's pieces, found before any copy. Only
    // the part before a NUL takes part; a character is its byte (what has no
    // byte, or becomes U+0081, never stands in the text looked for).
    if (!requiredLiteral_.empty() && !holdsBytes(units.substr(0, units.find(u'\0')), requiredLiteral_))
        return std::nullopt;
    std::optional<TextBytes> ctext = textBytes(units, bytes_);
    if (!ctext) return std::nullopt;
    // Only the bytes before a NUL take part.
    const std::size_t len = std::min(ctext->bytes.find('\0'), ctext->bytes.size());
    const std::size_t slots = c_regex->re_nsub + 1;
    std::vector<regmatch_t> m(slots);
    int rc;
    {
        CLocaleScope c;
        if (!c.ok()) return std::nullopt;
        // On a short text (an address, a page's piece) the quadratic cost is
        // small and the test only doubles the work.
        if (existenceTest_ && len > kShortTextBytes &&
            regexec(existenceTest_, ctext->bytes.c_str(), 0, nullptr, 0) != 0)
            return std::nullopt;
        rc = regexec(c_regex, ctext->bytes.c_str(), slots, m.data(), 0);
    }
    if (rc != 0) return std::nullopt;
    std::vector<Text> out;
    out.reserve(slots);
    for (const regmatch_t& s : m) {
        if (s.rm_so < 0 || s.rm_eo < s.rm_so || static_cast<std::size_t>(s.rm_eo) > len) {
            out.emplace_back();
            continue;
        }
        const std::size_t from = ctext->unit(static_cast<std::size_t>(s.rm_so));
        out.push_back(text.substr(from, ctext->unit(static_cast<std::size_t>(s.rm_eo)) - from));
    }
    return out;
}
