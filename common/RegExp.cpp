#include "common/RegExp.h"

// TRE's own names only (tre_regcomp, ...): its regex_t and REG_* codes stand
// in for glibc's <regex.h>, which no file that includes this one may include.
#include <tre/tre.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>

// Where the leftmost-longest match lies, found by the pattern's own position
// automaton (the pattern written out, RegExp.h): one state per character of
// it, one transition per step, each with the assertions it passes. TRE finds
// the groups within that match only: its own choice among matches that begin
// at different places is not always the leftmost ("a*(.a|$)" on "b aaa"
// gives "aaa"), while within a match of known ends its groups are POSIX's.
struct RegExpAutomaton {
    struct Edge {
        int to;
        unsigned char assertions;   // bits of "^$<>bB" (assertionBit)
    };
    std::vector<std::bitset<256>> bytes;     // per state: the bytes it takes
    std::vector<std::vector<Edge>> follow;   // per state: the states that may come next
    std::vector<std::vector<unsigned char>> accept;   // per state: the assertions after which a match may end there
    std::vector<Edge> first;                 // the states a match may begin with
    std::vector<unsigned char> empty;        // the assertions of each way to match the empty text
    std::bitset<256> startBytes;             // the bytes a match may begin with
    unsigned char assertions = 0;            // every assertion it holds
};

struct CompiledRegExp {
    regex_t* tre = nullptr;            // zero-filled storage of its own, compiled by tre_regcomp
    std::size_t groups = 0;            // the pattern's groups, as glibc counts them
    std::vector<int> treGroup;         // for each group (index 1..groups), its group in `tre`; -1: none
    std::size_t treGroups = 0;         // the groups of `tre`
    std::string requiredLiteral;       // bytes every match holds; empty: none known
    double steps = 0;                  // the pattern's steps (RegExp.h)
    RegExpAutomaton automaton;
    std::string trePattern;            // what `tre` was compiled from
    // The pattern for a match of known ends, compiled on first use: "^" and
    // "$" around it, and "." for the character before it [1][.] and after it
    // [.][1] where there is one, so that its assertions see them.
    mutable regex_t* window[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    mutable std::once_flag windowOnce[2][2];

    CompiledRegExp() = default;
    CompiledRegExp(const CompiledRegExp&) = delete;
    CompiledRegExp& operator=(const CompiledRegExp&) = delete;
    ~CompiledRegExp() {
        for (auto& row : window)
            for (regex_t* w : row)
                if (w) {
                    tre_regfree(w);
                    std::free(w);
                }
        if (!tre) return;
        tre_regfree(tre);
        std::free(tre);
    }
};

namespace {

locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Makes this thread use the "C" locale for the scope, so that every byte is
// one character whatever the process locale says (TRE reads the pattern and
// the text as multibyte strings wherever the locale's characters have more
// than one byte).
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

// The units up to the first NUL, one byte per character.
TextBytes textBytes(std::u16string_view units, RegExpBytes bytes) {
    const ByteForm form = formOf(bytes);
    TextBytes out;
    // One pass without pairs, the usual text: each unit its byte.
    std::size_t plain = 0;
    out.bytes.resize(units.size());
    for (; plain < units.size(); ++plain) {
        const char16_t c = units[plain];
        if (c == u'\0' || isHighSurrogate(c)) break;
        out.bytes[plain] = static_cast<char>(c <= form.highest ? c : kSubstitute);
    }
    out.bytes.resize(plain);
    if (plain == units.size() || units[plain] == u'\0') return out;
    for (std::size_t i = plain; i < units.size() && units[i] != u'\0'; ++i) {
        const char16_t c = units[i];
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

// ---------------------------------------------------------------------------
// The pattern as glibc's regcomp reads an extended expression (its syntax
// RE_SYNTAX_POSIX_EXTENDED, the "C" locale: one byte per character, no
// collating elements of more than one character), with glibc's error codes,
// into a tree that is then written out for TRE in a form TRE reads only one
// way. TRE's own reading differs from glibc's in many corners ("\d", "a+?",
// "a**", "[[.a.]]", "{1}a", "(?:"), so it never sees the caller's text.

using ByteSet = std::bitset<256>;

// POSIX's codes: TRE's and glibc's agree on every one up to REG_BADRPT.
constexpr int kOK = REG_OK, kBADPAT = REG_BADPAT, kECOLLATE = REG_ECOLLATE, kECTYPE = REG_ECTYPE,
              kEESCAPE = REG_EESCAPE, kESUBREG = REG_ESUBREG, kEBRACK = REG_EBRACK, kEPAREN = REG_EPAREN,
              kEBRACE = REG_EBRACE, kBADBR = REG_BADBR, kERANGE = REG_ERANGE, kESPACE = REG_ESPACE,
              kBADRPT = REG_BADRPT;
// glibc's code for a repetition count above its RE_DUP_MAX (32767); TRE has none.
constexpr int kESIZE = 15;
constexpr int kGlibcDupMax = 0x7fff;
// POSIX's RE_DUP_MAX, TRE's bound.
constexpr int kDupMax = 255;

struct Node {
    enum Kind { Set, Assert, Group, Cat, Alt, Repeat } kind;
    ByteSet set;                         // Set: the bytes it matches (never NUL)
    char assertion = 0;                  // Assert: '^', '$', '<', '>', 'b', 'B'
    int group = 0;                       // Group: its index, from 1
    int min = 0, max = 0;                // Repeat: max -1 for no bound
    int height = 1;                      // groups and repetitions nested in it, itself included
    std::vector<std::unique_ptr<Node>> kids;   // a kid may be none: the empty text
};
using NodePtr = std::unique_ptr<Node>;

NodePtr setNode(const ByteSet& s) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Set;
    n->set = s;
    n->set.reset(0);
    return n;
}

// The classes of the "C" locale: ASCII only.
bool inClass(std::string_view name, int c, bool& known) {
    known = true;
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    const bool print = c >= 0x20 && c <= 0x7E;
    if (name == "alnum") return upper || lower || digit;
    if (name == "alpha") return upper || lower;
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < 0x20 || c == 0x7F;
    if (name == "digit") return digit;
    if (name == "graph") return print && c != ' ';
    if (name == "lower") return lower;
    if (name == "print") return print;
    if (name == "punct") return print && c != ' ' && !upper && !lower && !digit;
    if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == "upper") return upper;
    if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    known = false;
    return false;
}

ByteSet classSet(std::string_view name) {
    ByteSet s;
    bool known = true;
    for (int c = 0; c < 256; ++c)
        if (inClass(name, c, known)) s.set(c);
    return s;
}

class GlibcReader {
public:
    // substituteUnnamed: no bracket expression but a negated one holds the
    // substitute byte.
    GlibcReader(std::string_view p, bool substituteUnnamed) : p_(p), substituteUnnamed_(substituteUnnamed) {}

    // The code glibc's regcomp would return, or a refusal: REG_ESPACE (a
    // back-reference, nesting too deep) or REG_BADBR (a count above 255).
    int read(NodePtr& root) {
        fetch();
        root = regExp(0);
        if (err_ == kOK && refused_ != kOK) err_ = refused_;
        return err_;
    }
    int groups() const { return groups_; }

private:
    enum Type {
        CHARACTER, ANY, OPEN_SUBEXP, CLOSE_SUBEXP, ALT, DUP_ASTERISK, DUP_PLUS, DUP_QUESTION, OPEN_DUP_NUM,
        CLOSE_DUP_NUM, OPEN_BRACKET, ANCHOR, BACK_REF, WORD, NOTWORD, SPACE, NOTSPACE, BACK_SLASH, END_OF_RE,
        // inside brackets
        CHARSET_RANGE, CLOSE_BRACKET, NON_MATCH_LIST, OPEN_COLL_ELEM, OPEN_EQUIV_CLASS, OPEN_CHAR_CLASS,
    };
    struct Token {
        Type type = END_OF_RE;
        unsigned char c = 0;
        std::size_t len = 0;
    };

    // The next character as a plain one, or the pattern's end.
    Token charToken() const {
        Token t;
        if (i_ >= p_.size()) return t;
        t.c = static_cast<unsigned char>(p_[i_]);
        t.len = 1;
        t.type = CHARACTER;
        return t;
    }

    Token peek() const {
        Token t = charToken();
        if (t.type == END_OF_RE) return t;
        const unsigned char c = t.c;
        if (c == '\\') {
            if (i_ + 1 >= p_.size()) {
                t.type = BACK_SLASH;
                return t;
            }
            const auto c2 = static_cast<unsigned char>(p_[i_ + 1]);
            t.c = c2;
            t.len = 2;
            if (c2 >= '1' && c2 <= '9') t.type = BACK_REF;
            else if (std::string_view("<>bB`'").find(static_cast<char>(c2)) != std::string_view::npos) t.type = ANCHOR;
            else if (c2 == 'w') t.type = WORD;
            else if (c2 == 'W') t.type = NOTWORD;
            else if (c2 == 's') t.type = SPACE;
            else if (c2 == 'S') t.type = NOTSPACE;
            return t;
        }
        switch (c) {
            case '|': t.type = ALT; break;
            case '*': t.type = DUP_ASTERISK; break;
            case '+': t.type = DUP_PLUS; break;
            case '?': t.type = DUP_QUESTION; break;
            case '{': t.type = OPEN_DUP_NUM; break;
            case '}': t.type = CLOSE_DUP_NUM; break;
            case '(': t.type = OPEN_SUBEXP; break;
            case ')': t.type = CLOSE_SUBEXP; break;
            case '[': t.type = OPEN_BRACKET; break;
            case '.': t.type = ANY; break;
            case '^': case '$': t.type = ANCHOR; break;
            default: break;
        }
        return t;
    }
    void fetch() {
        tok_ = peek();
        i_ += tok_.len;
    }

    bool fail(int code) {
        if (err_ == kOK) err_ = code;
        return false;
    }
    // Nesting too deep to read on: stops at once.
    bool nested(const Node& n) { return n.height <= RegExp::kMaxNesting || fail(kESPACE); }

    NodePtr regExp(int nest) {
        NodePtr branch = this->branch(nest);
        if (err_ != kOK || tok_.type != ALT) return branch;
        auto alt = std::make_unique<Node>();
        alt->kind = Node::Alt;
        alt->kids.push_back(std::move(branch));
        while (tok_.type == ALT) {
            fetch();
            if (tok_.type != ALT && tok_.type != END_OF_RE && (nest == 0 || tok_.type != CLOSE_SUBEXP)) {
                alt->kids.push_back(this->branch(nest));
                if (err_ != kOK) return nullptr;
            } else {
                alt->kids.push_back(nullptr);
            }
        }
        for (const NodePtr& k : alt->kids)
            if (k) alt->height = std::max(alt->height, k->height);
        return alt;
    }

    NodePtr branch(int nest) {
        NodePtr first = expression(nest);
        if (err_ != kOK) return nullptr;
        NodePtr cat;
        while (tok_.type != ALT && tok_.type != END_OF_RE && (nest == 0 || tok_.type != CLOSE_SUBEXP)) {
            NodePtr next = expression(nest);
            if (err_ != kOK) return nullptr;
            if (!next) continue;
            if (!first && !cat) {
                first = std::move(next);
                continue;
            }
            if (!cat) {
                cat = std::make_unique<Node>();
                cat->kind = Node::Cat;
                cat->height = first->height;
                cat->kids.push_back(std::move(first));
            }
            cat->height = std::max(cat->height, next->height);
            cat->kids.push_back(std::move(next));
        }
        return cat ? std::move(cat) : std::move(first);
    }

    NodePtr expression(int nest) {
        NodePtr tree;
        switch (tok_.type) {
            case CHARACTER:
            case CLOSE_SUBEXP:   // outside any group: an ordinary character
            case CLOSE_DUP_NUM: {
                ByteSet s;
                s.set(tok_.c);
                tree = setNode(s);
                break;
            }
            case OPEN_SUBEXP:
                tree = subExp(nest + 1);
                if (err_ != kOK) return nullptr;
                break;
            case OPEN_BRACKET:
                tree = bracket();
                if (err_ != kOK) return nullptr;
                break;
            case BACK_REF:
                if (!(completedGroups_ & (1u << (tok_.c - '1')))) {
                    fail(kESUBREG);
                    return nullptr;
                }
                // Read on as if it were a character, for the errors after it.
                refused_ = kESPACE;
                tree = setNode(ByteSet().set('x'));
                break;
            case OPEN_DUP_NUM:
            case DUP_ASTERISK:
            case DUP_PLUS:
            case DUP_QUESTION:
                fail(kBADRPT);   // a repetition of nothing
                return nullptr;
            case ANCHOR: {
                tree = std::make_unique<Node>();
                tree->kind = Node::Assert;
                const char c = static_cast<char>(tok_.c);
                // "\`" and "\'" are the text's start and end, which is what
                // "^" and "$" are here.
                tree->assertion = c == '`' ? '^' : c == '\'' ? '$' : c;
                // An anchor takes no repetition: one after it is read as a
                // repetition of nothing.
                fetch();
                return tree;
            }
            case ANY:
                tree = setNode(ByteSet().set());
                break;
            case WORD:
            case NOTWORD: {
                ByteSet s = classSet("alnum");
                s.set('_');
                tree = setNode(tok_.type == WORD ? s : ~s);
                break;
            }
            case SPACE:
            case NOTSPACE: {
                const ByteSet s = classSet("space");
                tree = setNode(tok_.type == SPACE ? s : ~s);
                break;
            }
            case ALT:
            case END_OF_RE:
                return nullptr;
            case BACK_SLASH:
                fail(kEESCAPE);
                return nullptr;
            default:
                fail(kBADPAT);
                return nullptr;
        }
        fetch();
        while (tok_.type == DUP_ASTERISK || tok_.type == DUP_PLUS || tok_.type == DUP_QUESTION ||
               tok_.type == OPEN_DUP_NUM) {
            tree = dup(std::move(tree));
            if (err_ != kOK) return nullptr;
        }
        return tree;
    }

    NodePtr subExp(int nest) {
        auto g = std::make_unique<Node>();
        g->kind = Node::Group;
        g->group = ++groups_;
        g->height = nest;
        if (!nested(*g)) return nullptr;
        fetch();
        NodePtr inner;
        if (tok_.type != CLOSE_SUBEXP) {
            inner = regExp(nest);
            if (err_ == kOK && tok_.type != CLOSE_SUBEXP) fail(kEPAREN);
            if (err_ != kOK) return nullptr;
        }
        if (g->group <= 9) completedGroups_ |= 1u << (g->group - 1);
        g->height = 1 + (inner ? inner->height : 0);
        g->kids.push_back(std::move(inner));
        return g;
    }

    // glibc's fetch_number: -1 none, -2 not a number.
    int number() {
        int num = -1;
        for (;;) {
            fetch();
            if (tok_.type == END_OF_RE) return -2;
            if (tok_.type == CLOSE_DUP_NUM || tok_.c == ',') break;
            const unsigned char c = tok_.c;
            num = (tok_.type != CHARACTER || c < '0' || c > '9' || num == -2) ? -2
                  : num == -1                                                ? c - '0'
                                                                             : std::min(kGlibcDupMax + 1, num * 10 + c - '0');
        }
        return num;
    }

    NodePtr dup(NodePtr elem) {
        int start = 0, end = 0;
        if (tok_.type == OPEN_DUP_NUM) {
            start = number();
            if (start == -1) {
                if (tok_.type == CHARACTER && tok_.c == ',') {
                    start = 0;   // "{,m}" is "{0,m}"
                } else {
                    fail(kBADBR);   // "{}"
                    return nullptr;
                }
            }
            if (start != -2)
                end = tok_.type == CLOSE_DUP_NUM                 ? start
                      : (tok_.type == CHARACTER && tok_.c == ',') ? number()
                                                                  : -2;
            if (start == -2 || end == -2) {
                fail(tok_.type == END_OF_RE ? kEBRACE : kBADBR);
                return nullptr;
            }
            if ((end != -1 && start > end) || tok_.type != CLOSE_DUP_NUM) {
                fail(kBADBR);
                return nullptr;
            }
            const int most = end == -1 ? start : end;
            if (most > kGlibcDupMax) {
                fail(kESIZE);
                return nullptr;
            }
            if (most > kDupMax) refused_ = refused_ == kOK ? kBADBR : refused_;
        } else {
            start = tok_.type == DUP_PLUS ? 1 : 0;
            end = tok_.type == DUP_QUESTION ? 1 : -1;
        }
        fetch();
        if (!elem) return nullptr;
        // "x{0}" is nothing at all, its groups included.
        if (start == 0 && end == 0) return nullptr;
        if (start == 1 && end == 1) return elem;
        auto r = std::make_unique<Node>();
        r->kind = Node::Repeat;
        r->min = start;
        r->max = end;
        r->height = elem->height + 1;
        r->kids.push_back(std::move(elem));
        if (!nested(*r)) return nullptr;
        return r;
    }

    // ---- bracket expressions ----

    Token peekBracket() const {
        Token t = charToken();
        if (t.type == END_OF_RE) return t;
        const unsigned char c = t.c;
        if (c == '[') {
            const unsigned char c2 = i_ + 1 < p_.size() ? static_cast<unsigned char>(p_[i_ + 1]) : 0;
            if (c2 == '.' || c2 == '=' || c2 == ':') {
                t.c = c2;
                t.len = 2;
                t.type = c2 == '.' ? OPEN_COLL_ELEM : c2 == '=' ? OPEN_EQUIV_CLASS : OPEN_CHAR_CLASS;
            }
            return t;
        }
        if (c == '-') t.type = CHARSET_RANGE;
        else if (c == ']') t.type = CLOSE_BRACKET;
        else if (c == '^') t.type = NON_MATCH_LIST;
        return t;
    }

    struct Element {
        enum Kind { Char, CollSym, EquivClass, CharClass } kind = Char;
        unsigned char c = 0;
        std::string name;
    };

    // glibc's parse_bracket_element; the token is the one peeked.
    bool element(Element& e, const Token& t, bool acceptHyphen) {
        i_ += t.len;
        if (t.type == OPEN_COLL_ELEM || t.type == OPEN_EQUIV_CLASS || t.type == OPEN_CHAR_CLASS) {
            if (i_ >= p_.size()) return fail(kEBRACK);
            for (std::size_t k = 0;; ++k) {
                if (k >= 32) return fail(kEBRACK);
                const unsigned char ch = static_cast<unsigned char>(p_[i_++]);
                if (i_ >= p_.size()) return fail(kEBRACK);
                if (ch == t.c && p_[i_] == ']') break;
                e.name.push_back(static_cast<char>(ch));
            }
            ++i_;
            e.kind = t.type == OPEN_COLL_ELEM ? Element::CollSym
                     : t.type == OPEN_EQUIV_CLASS ? Element::EquivClass
                                                  : Element::CharClass;
            return true;
        }
        // A "-" that is neither first, last nor a range's end.
        if (t.type == CHARSET_RANGE && !acceptHyphen && peekBracket().type != CLOSE_BRACKET) return fail(kERANGE);
        e.kind = Element::Char;
        e.c = t.c;
        return true;
    }

    bool add(ByteSet& s, const Element& e) {
        switch (e.kind) {
            case Element::Char: s.set(e.c); return true;
            case Element::CollSym:
            case Element::EquivClass:
                // The "C" locale has no element of more than one character.
                if (e.name.size() != 1) return fail(kECOLLATE);
                s.set(static_cast<unsigned char>(e.name[0]));
                return true;
            case Element::CharClass: {
                bool known = true;
                inClass(e.name, 0, known);
                if (!known) return fail(kECTYPE);
                s |= classSet(e.name);
                return true;
            }
        }
        return true;
    }

    bool range(ByteSet& s, const Element& from, const Element& to) {
        for (const Element* e : {&from, &to})
            if (e->kind == Element::EquivClass || e->kind == Element::CharClass) return fail(kERANGE);
        for (const Element* e : {&from, &to})
            if (e->kind == Element::CollSym && e->name.size() > 1) return fail(kECOLLATE);
        auto low = [](const Element& e) -> int {
            if (e.kind == Element::Char) return e.c;
            return e.name.empty() ? 0 : static_cast<unsigned char>(e.name[0]);
        };
        const int a = low(from), b = low(to);
        if (a > b) return fail(kERANGE);
        for (int c = a; c <= b; ++c) s.set(c);
        return true;
    }

    NodePtr bracket() {
        ByteSet s;
        bool nonMatch = false;
        Token t = peekBracket();
        if (t.type == END_OF_RE) {
            fail(kBADPAT);
            return nullptr;
        }
        if (t.type == NON_MATCH_LIST) {
            nonMatch = true;
            i_ += t.len;
            t = peekBracket();
            if (t.type == END_OF_RE) {
                fail(kBADPAT);
                return nullptr;
            }
        }
        // The first "]" is a member.
        if (t.type == CLOSE_BRACKET) t.type = CHARACTER;
        bool first = true;
        for (;;) {
            Element from;
            if (!element(from, t, first)) return nullptr;
            first = false;
            t = peekBracket();
            bool isRange = false;
            Token t2;
            if (from.kind != Element::CharClass && from.kind != Element::EquivClass) {
                if (t.type == END_OF_RE) {
                    fail(kEBRACK);
                    return nullptr;
                }
                if (t.type == CHARSET_RANGE) {
                    i_ += t.len;
                    t2 = peekBracket();
                    if (t2.type == END_OF_RE) {
                        fail(kEBRACK);
                        return nullptr;
                    }
                    if (t2.type == CLOSE_BRACKET) {
                        // A last "-" is a member.
                        i_ -= t.len;
                        t.type = CHARACTER;
                    } else {
                        isRange = true;
                    }
                }
            }
            if (isRange) {
                Element to;
                if (!element(to, t2, true)) return nullptr;
                t = peekBracket();
                if (!range(s, from, to)) return nullptr;
            } else if (!add(s, from)) {
                return nullptr;
            }
            if (t.type == END_OF_RE) {
                fail(kEBRACK);
                return nullptr;
            }
            if (t.type == CLOSE_BRACKET) break;
        }
        i_ += t.len;
        if (nonMatch) s.flip();
        else if (substituteUnnamed_) s.reset(kSubstitute);
        return setNode(s);
    }

    const std::string_view p_;
    const bool substituteUnnamed_;
    std::size_t i_ = 0;
    Token tok_;
    int err_ = kOK;
    int refused_ = kOK;
    int groups_ = 0;
    unsigned completedGroups_ = 0;   // groups 1 to 9 already closed, for back-references
};

// ---------------------------------------------------------------------------
// The bounds: the pattern written out.

struct Size {
    double parts = 0;    // characters of the written-out pattern
    double first = 0;    // of them, those a match can begin with
    double last = 0;     // those a match can end with
    double steps = 0;    // pairs that can follow one another
    bool nullable = true;
    double nodes = 0;    // characters, groups and assertions of the written-out pattern
};

constexpr double kCap = 1e30;
double capped(double v) { return v > kCap ? kCap : v; }

Size followedBy(const Size& a, const Size& b) {
    Size s;
    s.parts = capped(a.parts + b.parts);
    s.steps = capped(a.steps + b.steps + a.last * b.first);
    s.first = capped(a.first + (a.nullable ? b.first : 0));
    s.last = capped(b.last + (b.nullable ? a.last : 0));
    s.nullable = a.nullable && b.nullable;
    s.nodes = capped(a.nodes + b.nodes);
    return s;
}

Size optional(Size s) {
    s.nullable = true;
    return s;
}

// Any number of rounds of s: each end leads back to each beginning.
Size looped(Size s) {
    s.steps = capped(s.steps + s.last * s.first);
    s.nullable = true;
    return s;
}

Size sizeOf(const Node* n) {
    if (!n) return {};
    switch (n->kind) {
        case Node::Set: return {1, 1, 1, 0, false, 1};
        case Node::Assert: return {0, 0, 0, 0, true, 1};
        case Node::Group: {
            Size s = sizeOf(n->kids[0].get());
            s.nodes = capped(s.nodes + 1);
            return s;
        }
        case Node::Cat: {
            Size s;
            for (const NodePtr& k : n->kids) s = followedBy(s, sizeOf(k.get()));
            return s;
        }
        case Node::Alt: {
            Size s{0, 0, 0, 0, false, 0};
            for (const NodePtr& k : n->kids) {
                const Size b = k ? sizeOf(k.get()) : Size{};
                s = {capped(s.parts + b.parts), capped(s.first + b.first), capped(s.last + b.last),
                     capped(s.steps + b.steps), s.nullable || b.nullable, capped(s.nodes + b.nodes)};
            }
            return s;
        }
        case Node::Repeat: {
            const Size x = sizeOf(n->kids[0].get());
            // Written out as TRE writes it: "x*", "x+" and "x?" are x once;
            // "x{m,n}" is m copies, then n - m optional ones, each within the
            // one before ("a{1,3}": "a(a(a)?)?"); "x{m,}" m copies and a loop.
            if (n->max < 0 && n->min <= 1) {
                Size s = looped(x);
                s.nullable = n->min == 0 || x.nullable;
                return s;
            }
            if (n->max == 1) return n->min == 0 ? optional(x) : x;
            Size s;
            for (int i = 0; i < n->min; ++i) s = followedBy(s, x);
            if (n->max < 0) return followedBy(s, looped(x));
            Size rest;
            for (int i = n->min; i < n->max; ++i) rest = optional(followedBy(x, rest));
            return followedBy(s, rest);
        }
    }
    return {};
}

// The ways a part can match the empty text, each the set of assertions it
// then passes ("(^|)": two ways, "^" and none). TRE follows only one of two
// ways of matching nothing between the same two characters, whatever their
// assertions ("x(^|)a" does not match "xa", "(^)?a" only at the start), so a
// part with two such ways of different assertions is refused.
using EmptyWays = std::bitset<64>;   // bit m: the ways whose assertions are mask m, one bit per kind below

int assertionBit(char a) { return static_cast<int>(std::string_view("^$<>bB").find(a)); }

EmptyWays joined(const EmptyWays& a, const EmptyWays& b) {
    EmptyWays out;
    for (int i = 0; i < 64; ++i)
        if (a.test(i))
            for (int j = 0; j < 64; ++j)
                if (b.test(j)) out.set(i | j);
    return out;
}

// Sets `ambiguous` when some part has two ways that differ.
EmptyWays emptyWays(const Node* n, bool& ambiguous) {
    EmptyWays w;
    if (!n) return w.set(0);
    switch (n->kind) {
        case Node::Set: break;
        case Node::Assert: w.set(std::size_t{1} << assertionBit(n->assertion)); break;
        case Node::Group: w = emptyWays(n->kids[0].get(), ambiguous); break;
        case Node::Cat:
            w.set(0);
            for (const NodePtr& k : n->kids) w = joined(w, emptyWays(k.get(), ambiguous));
            break;
        case Node::Alt:
            for (const NodePtr& k : n->kids) w |= emptyWays(k.get(), ambiguous);
            break;
        case Node::Repeat: {
            const EmptyWays k = emptyWays(n->kids[0].get(), ambiguous);
            w.set(0);
            for (int i = 0; i < n->min && i < 7; ++i) w = joined(w, k);
            if (n->max < 0 || n->max > n->min) {
                EmptyWays more;   // any number of further rounds, none included
                more.set(0);
                for (EmptyWays next = joined(more, k) | more; next != more; next = joined(more, k) | more) more = next;
                w = joined(w, more);
            }
            break;
        }
    }
    if (w.count() > 1) ambiguous = true;
    return w;
}

// ---------------------------------------------------------------------------
// The tree written out for TRE: every character, class and group in the one
// form TRE reads as meant.

// Characters TRE reads as operators; "\<" and "\>" are assertions to TRE, so
// "<" and ">" stay as they are.
bool treOperator(unsigned char c) { return std::string_view(".[]()*+?{}|^$\\").find(static_cast<char>(c)) != std::string_view::npos; }

void writeChar(std::string& out, unsigned char c) {
    if (treOperator(c)) out.push_back('\\');
    out.push_back(static_cast<char>(c));
}

// A set as a bracket expression of single characters and ranges: "]" first,
// "^" never first, "-" last, "[" never before ".", ":" or "=".
void writeSet(std::string& out, const ByteSet& s) {
    const std::size_t n = s.count();
    if (n == 255) {
        out.push_back('.');
        return;
    }
    if (n == 0) {
        out += "[^\x01-\xff]";   // nothing in a text without NUL
        return;
    }
    if (n == 1) {
        for (int c = 1; c < 256; ++c)
            if (s.test(c)) writeChar(out, static_cast<unsigned char>(c));
        return;
    }
    const std::string_view special = "]-^[";
    auto plain = [&](int c) { return s.test(c) && special.find(static_cast<char>(c)) == std::string_view::npos; };
    std::string body;
    if (s.test(']')) body.push_back(']');
    for (int c = 1; c < 256;) {
        if (!plain(c)) {
            ++c;
            continue;
        }
        int e = c;
        while (e + 1 < 256 && plain(e + 1)) ++e;
        if (e - c >= 2) {
            body.push_back(static_cast<char>(c));
            body.push_back('-');
            body.push_back(static_cast<char>(e));
        } else {
            for (int k = c; k <= e; ++k) body.push_back(static_cast<char>(k));
        }
        c = e + 1;
    }
    if (s.test('[')) body.push_back('[');
    if (s.test('^')) {
        if (body.empty()) body.push_back('-');   // only "^" and "-": "[-^]"
        body.push_back('^');
    }
    if (s.test('-') && body.find('-') == std::string::npos) body.push_back('-');
    out.push_back('[');
    out += body;
    out.push_back(']');
}

bool holdsGroup(const Node* n) {
    if (!n) return false;
    if (n->kind == Node::Group) return true;
    return std::any_of(n->kids.begin(), n->kids.end(), [](const NodePtr& k) { return holdsGroup(k.get()); });
}

class TreWriter {
public:
    std::string pattern;
    std::vector<int> treGroup;   // our group -> TRE's; -1: none
    int treGroups = 0;

    explicit TreWriter(int groups) : treGroup(static_cast<std::size_t>(groups) + 1, -1) {}

    void write(const Node* n) {
        if (!n) return;
        switch (n->kind) {
            case Node::Set: writeSet(pattern, n->set); break;
            case Node::Assert:
                if (n->assertion == '^' || n->assertion == '$') pattern.push_back(n->assertion);
                else pattern += std::string("\\") + n->assertion;
                break;
            case Node::Group: {
                treGroup[static_cast<std::size_t>(n->group)] = ++treGroups;
                const Node* inner = n->kids[0].get();
                pattern.push_back('(');
                write(inner);
                // A group that can only match the empty text, in an
                // alternative the match does not take ("ab|()", "ab|c(^)"),
                // comes back from TRE as matched at the match's end, unless
                // it holds an alternation: so it gets one of itself.
                if (sizeOf(inner).parts == 0 && !holdsGroup(inner)) {
                    pattern.push_back('|');
                    write(inner);
                }
                pattern.push_back(')');
                break;
            }
            case Node::Cat:
                for (const NodePtr& k : n->kids) write(k.get());
                break;
            case Node::Alt:
                for (std::size_t i = 0; i < n->kids.size(); ++i) {
                    if (i) pattern.push_back('|');
                    write(n->kids[i].get());
                }
                break;
            case Node::Repeat: {
                // Its kid is a character, a class, a group or a repetition
                // (glibc's "a**").
                const Node* k = n->kids[0].get();
                const bool wrap = k->kind != Node::Set && k->kind != Node::Group;
                if (wrap) pattern += "(?:";
                write(k);
                if (wrap) pattern.push_back(')');
                if (n->min == 0 && n->max == -1) pattern.push_back('*');
                else if (n->min == 1 && n->max == -1) pattern.push_back('+');
                else if (n->min == 0 && n->max == 1) pattern.push_back('?');
                else if (n->max == -1) pattern += "{" + std::to_string(n->min) + ",}";
                else if (n->min == n->max) pattern += "{" + std::to_string(n->min) + "}";
                else pattern += "{" + std::to_string(n->min) + "," + std::to_string(n->max) + "}";
                break;
            }
        }
    }
};

// The characters every match begins with (after its anchors), when the
// pattern is one run of them, perhaps followed by more: a text without them
// cannot match.
std::string requiredLiteral(const Node* root) {
    std::string out;
    if (!root) return out;
    auto single = [](const Node* n) -> int {
        if (!n || n->kind != Node::Set || n->set.count() != 1) return -1;
        for (int c = 1; c < 256; ++c)
            if (n->set.test(c)) return c;
        return -1;
    };
    if (root->kind != Node::Cat) {
        const int c = single(root);
        if (c > 0) out.push_back(static_cast<char>(c));
        return out;
    }
    for (const NodePtr& k : root->kids) {
        if (k && k->kind == Node::Assert && out.empty()) continue;
        const int c = single(k.get());
        if (c < 0) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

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

// The position automaton of the tree, every repetition written out as
// TRE writes it (sizeOf). The tree holds no part with two ways of matching
// nothing (emptyWays), so each part's `empty` has at most one entry.
class AutomatonBuilder {
public:
    explicit AutomatonBuilder(RegExpAutomaton& a) : a_(a) {}

    void build(const Node* root) {
        const Frag f = frag(root);
        a_.first = f.first;
        a_.empty = f.empty;
        a_.accept.resize(a_.bytes.size());
        for (const RegExpAutomaton::Edge& e : f.last) a_.accept[static_cast<std::size_t>(e.to)].push_back(e.assertions);
        for (const RegExpAutomaton::Edge& e : f.first) a_.startBytes |= a_.bytes[static_cast<std::size_t>(e.to)];
        for (const auto& edges : a_.follow)
            for (const Edge& e : edges) a_.assertions |= e.assertions;
        for (const auto& masks : a_.accept)
            for (unsigned char m : masks) a_.assertions |= m;
        for (const Edge& e : a_.first) a_.assertions |= e.assertions;
        for (unsigned char m : a_.empty) a_.assertions |= m;
    }

private:
    using Edge = RegExpAutomaton::Edge;
    struct Frag {
        std::vector<Edge> first, last;   // last: the state, and the assertions from it to the part's end
        std::vector<unsigned char> empty;
    };

    static void addUnique(std::vector<Edge>& v, Edge e) {
        for (const Edge& x : v)
            if (x.to == e.to && x.assertions == e.assertions) return;
        v.push_back(e);
    }
    static std::vector<unsigned char> joinedEmpty(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        std::vector<unsigned char> out;
        for (unsigned char x : a)
            for (unsigned char y : b) {
                const auto m = static_cast<unsigned char>(x | y);
                if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
            }
        return out;
    }
    static void withNone(std::vector<unsigned char>& e) {
        if (std::find(e.begin(), e.end(), 0) == e.end()) e.push_back(0);
    }

    void link(const std::vector<Edge>& from, const std::vector<Edge>& to) {
        for (const Edge& l : from)
            for (const Edge& f : to)
                addUnique(a_.follow[static_cast<std::size_t>(l.to)],
                          {f.to, static_cast<unsigned char>(l.assertions | f.assertions)});
    }

    Frag followedBy(Frag a, const Frag& b) {
        link(a.last, b.first);
        Frag out;
        out.first = a.first;
        for (unsigned char e : a.empty)
            for (const Edge& f : b.first) addUnique(out.first, {f.to, static_cast<unsigned char>(e | f.assertions)});
        out.last = b.last;
        for (unsigned char e : b.empty)
            for (const Edge& l : a.last) addUnique(out.last, {l.to, static_cast<unsigned char>(e | l.assertions)});
        out.empty = joinedEmpty(a.empty, b.empty);
        return out;
    }

    static Frag nothing() {
        Frag f;
        f.empty.push_back(0);
        return f;
    }

    Frag frag(const Node* n) {
        if (!n) return nothing();
        switch (n->kind) {
            case Node::Set: {
                const int p = static_cast<int>(a_.bytes.size());
                a_.bytes.push_back(n->set);
                a_.follow.emplace_back();
                Frag f;
                f.first.push_back({p, 0});
                f.last.push_back({p, 0});
                return f;
            }
            case Node::Assert: {
                Frag f;
                f.empty.push_back(static_cast<unsigned char>(1u << assertionBit(n->assertion)));
                return f;
            }
            case Node::Group: return frag(n->kids[0].get());
            case Node::Cat: {
                Frag f = nothing();
                for (const NodePtr& k : n->kids) f = followedBy(std::move(f), frag(k.get()));
                return f;
            }
            case Node::Alt: {
                Frag f;
                for (const NodePtr& k : n->kids) {
                    const Frag b = frag(k.get());
                    for (const Edge& e : b.first) addUnique(f.first, e);
                    for (const Edge& e : b.last) addUnique(f.last, e);
                    for (unsigned char e : b.empty)
                        if (std::find(f.empty.begin(), f.empty.end(), e) == f.empty.end()) f.empty.push_back(e);
                }
                return f;
            }
            case Node::Repeat: {
                const Node* k = n->kids[0].get();
                auto looped = [&](Frag f, bool none) {
                    link(f.last, f.first);
                    if (none) withNone(f.empty);
                    return f;
                };
                if (n->max < 0 && n->min <= 1) return looped(frag(k), n->min == 0);
                if (n->max == 1) {
                    Frag f = frag(k);
                    if (n->min == 0) withNone(f.empty);
                    return f;
                }
                Frag f = nothing();
                for (int i = 0; i < n->min; ++i) f = followedBy(std::move(f), frag(k));
                if (n->max < 0) return followedBy(std::move(f), looped(frag(k), true));
                Frag rest = nothing();
                for (int i = n->min; i < n->max; ++i) {
                    rest = followedBy(frag(k), rest);
                    withNone(rest.empty);
                }
                return followedBy(std::move(f), rest);
            }
        }
        return nothing();
    }

    RegExpAutomaton& a_;
};

bool isWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The assertions that hold between bytes i - 1 and i, as TRE reads them:
// "\b" holds at the text's start and end, "\B" never there.
// Only those of `used` are looked at.
unsigned char assertionsAt(std::string_view t, std::size_t i, unsigned char used) {
    const std::size_t n = t.size();
    unsigned char a = 0;
    auto set = [&](char kind) { a = static_cast<unsigned char>(a | (1u << assertionBit(kind))); };
    if (i == 0) set('^');
    if (i == n) set('$');
    if (!(used & ~3u)) return a;   // no word assertions
    const bool wp = i > 0 && isWordByte(static_cast<unsigned char>(t[i - 1]));
    const bool wn = i < n && isWordByte(static_cast<unsigned char>(t[i]));
    if (!wp && wn) set('<');
    if (wp && !wn) set('>');
    if (i == 0 || i == n || wp != wn) set('b');
    if (i != 0 && i != n && wp == wn) set('B');
    return a;
}

bool passes(unsigned char needed, unsigned char holding) { return (needed & ~holding) == 0; }

// The leftmost match's start and its longest end, or none: one pass over the
// text, carrying for each state the earliest start that reached it.
std::optional<std::pair<std::size_t, std::size_t>> leftmostLongest(const RegExpAutomaton& a, std::string_view t) {
    const std::size_t states = a.bytes.size();
    // Kept per thread from one match to the next: most are of a few states
    // on a short text.
    struct Scratch {
        std::vector<std::size_t> startNow, startNext, seen;
        std::vector<int> now, next;
    };
    thread_local Scratch scratch;
    Scratch& sc = scratch;
    std::vector<std::size_t>&startNow = sc.startNow, &startNext = sc.startNext, &seen = sc.seen;
    std::vector<int>&now = sc.now, &next = sc.next;
    startNow.resize(states);
    startNext.resize(states);
    seen.assign(states, static_cast<std::size_t>(-1));
    now.clear();
    next.clear();
    std::optional<std::pair<std::size_t, std::size_t>> best;
    auto found = [&](std::size_t from, std::size_t to) {
        if (!best || from < best->first) best = {from, to};
        else if (from == best->first && to > best->second) best->second = to;
    };
    const std::size_t n = t.size();
    for (std::size_t i = 0;; ++i) {
        if (now.empty() && !best && a.empty.empty()) {
            // Nothing under way: on to the next byte a match can begin with.
            while (i < n && !a.startBytes.test(static_cast<unsigned char>(t[i]))) ++i;
            if (i >= n) return best;
        }
        const unsigned char holding = a.assertions ? assertionsAt(t, i, a.assertions) : 0;
        for (int p : now)
            for (unsigned char m : a.accept[static_cast<std::size_t>(p)])
                if (passes(m, holding)) found(startNow[static_cast<std::size_t>(p)], i);
        if (!best)
            for (unsigned char m : a.empty)
                if (passes(m, holding)) found(i, i);
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(t[i]);
        next.clear();
        auto reach = [&](int q, std::size_t from) {
            const auto k = static_cast<std::size_t>(q);
            if (!a.bytes[k].test(c)) return;
            if (seen[k] != i) {
                seen[k] = i;
                startNext[k] = from;
                next.push_back(q);
            } else if (from < startNext[k]) {
                startNext[k] = from;
            }
        };
        for (int p : now) {
            const std::size_t from = startNow[static_cast<std::size_t>(p)];
            if (best && from > best->first) continue;
            for (const RegExpAutomaton::Edge& e : a.follow[static_cast<std::size_t>(p)])
                if (passes(e.assertions, holding)) reach(e.to, from);
        }
        // New starts only where they may still be the leftmost (an empty
        // match found here begins here too).
        if (!best || best->first == i)
            for (const RegExpAutomaton::Edge& e : a.first)
                if (passes(e.assertions, holding)) reach(e.to, i);
        std::swap(now, next);
        std::swap(startNow, startNext);
        if (best && std::none_of(now.begin(), now.end(), [&](int p) {
                return startNow[static_cast<std::size_t>(p)] <= best->first;
            }))
            break;
    }
    return best;
}

// What a step costs beside the pattern's groups: the matcher carries each
// group's start and end along every step it takes.
constexpr double kGroupsPerStep = 8;

}  // namespace

std::unique_ptr<RegExp> RegExp::RegExpWithString(const Text& pattern, std::optional<NSError>* error,
                                                  RegExpBytes bytes) {
    if (pattern.isAbsent()) return nullptr;
    std::optional<std::string> cpattern = patternBytes(pattern, bytes);
    if (!cpattern) return nullptr;
    CLocaleScope c;
    if (!c.ok()) return nullptr;
    auto compiled = std::make_unique<CompiledRegExp>();
    compiled->tre = static_cast<regex_t*>(std::calloc(1, sizeof(regex_t)));
    if (!compiled->tre) return nullptr;
    // regcomp reads up to the first NUL.
    const std::string_view text(cpattern->c_str());
    GlibcReader reader(text, formOf(bytes).substituteBeyond);
    NodePtr root;
    int rc = reader.read(root);
    if (rc == kOK) {
        const Size size = sizeOf(root.get());
        compiled->steps = capped(size.steps + size.first);
        // Parts that match nothing still count: "(){255}{255}{255}" is
        // 16 million groups written out.
        if (size.nodes > kMaxParts) rc = kESPACE;
        compiled->groups = static_cast<std::size_t>(reader.groups());
        bool ambiguous = false;
        emptyWays(root.get(), ambiguous);
        if (ambiguous) rc = kESPACE;
        if (compiled->steps * (1 + static_cast<double>(compiled->groups) / kGroupsPerStep) > kMaxSteps) rc = kESPACE;
    }
    if (rc == kOK) {
        TreWriter w(reader.groups());
        w.write(root.get());
        rc = tre_regcomp(compiled->tre, w.pattern.c_str(), REG_EXTENDED);
        if (rc == kOK) {
            compiled->treGroup = std::move(w.treGroup);
            compiled->treGroups = static_cast<std::size_t>(w.treGroups);
            compiled->requiredLiteral = requiredLiteral(root.get());
            compiled->trePattern = std::move(w.pattern);
            AutomatonBuilder(compiled->automaton).build(root.get());
            return std::make_unique<RegExp>(std::move(compiled), bytes);
        }
    }
    if (error) *error = errorFromRegExpError(compiled.get(), pattern, rc);
    // A failed compile leaves nothing to regfree.
    std::free(compiled->tre);
    compiled->tre = nullptr;
    return nullptr;
}

namespace {

struct CachedPattern {
    std::u16string pattern;
    RegExpBytes bytes;
    std::unique_ptr<RegExp> compiled;   // none: the pattern gives none
    double steps;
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
    double total = entry.steps;
    for (const CachedPattern& p : idle) total += p.steps;
    auto keep = idle.begin();
    while (keep != idle.end() &&
           (static_cast<std::size_t>(idle.end() - keep) >= RegExp::kCachedPatterns || total > RegExp::kCachedSteps)) {
        total -= keep->steps;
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
    const double steps = re ? re->steps() : 0;
    return lend(CachedPattern{pattern.units(), bytes, std::move(re), steps});
}

NSError RegExp::errorFromRegExpError(const CompiledRegExp* regex, const Text& pattern, long long code) {
    constexpr std::size_t kMessageSize = 1000;
    NSError e;
    e.domain = Text("regex.h");
    e.code = code;
    e.userInfo["NSRegExpPatternKey"] = pattern;
    char* buffer = static_cast<char*>(std::calloc(kMessageSize, 1));
    if (buffer) {
        {
            CLocaleScope c;
            // glibc's code for a count beyond its own bound; TRE names none.
            if (code == kESIZE) std::snprintf(buffer, kMessageSize, "Regular expression too big");
            else tre_regerror(static_cast<int>(code), regex ? regex->tre : nullptr, buffer, kMessageSize);
        }
        e.userInfo[NSLocalizedDescriptionKey] = Text::fromLatin1(buffer);
        std::free(buffer);
    }
    return e;
}

RegExp::RegExp(std::unique_ptr<CompiledRegExp> parsed, RegExpBytes bytes) : c_regex(std::move(parsed)), bytes_(bytes) {}

RegExp::~RegExp() = default;

std::size_t RegExp::groupCount() const { return c_regex->groups; }

double RegExp::steps() const { return c_regex->steps; }

namespace {

// The window pattern [before][after] of `c`, compiled on first use; none when
// it does not compile.
const regex_t* windowPattern(const CompiledRegExp& c, int before, int after) {
    std::call_once(c.windowOnce[before][after], [&] {
        const std::string p =
            std::string("^") + (before ? "." : "") + "(?:" + c.trePattern + ")" + (after ? "." : "") + "$";
        auto* storage = static_cast<regex_t*>(std::calloc(1, sizeof(regex_t)));
        if (!storage) return;
        if (tre_regcomp(storage, p.c_str(), REG_EXTENDED) == 0) c.window[before][after] = storage;
        else std::free(storage);
    });
    return c.window[before][after];
}

}  // namespace

std::optional<std::vector<Text>> RegExp::match(const Text& text) const {
    if (text.isAbsent()) return std::nullopt;
    const std::u16string_view whole = text.units();
    // The app's build: a text with a character beyond ASCII anywhere, past
    // the matched head too, has no byte form.
    if (!formOf(bytes_).substituteBeyond &&
        std::any_of(whole.begin(), whole.end(), [&](char16_t c) { return c > formOf(bytes_).highest; }))
        return std::nullopt;
    std::u16string_view units = whole.substr(0, kMaxMatchedUnits);
    // Only the part before a NUL takes part.
    units = units.substr(0, units.find(u'\0'));
    // A text without the plain text every match holds does not match: the
    // usual answer for most of a page's pieces, found before any copy. A
    // character is its byte (what has no byte, or becomes U+0081, never
    // stands in the text looked for).
    const std::string& literal = c_regex->requiredLiteral;
    if (!literal.empty() && !holdsBytes(units, literal)) return std::nullopt;
    const TextBytes ctext = textBytes(units, bytes_);
    const std::string_view bytes = ctext.bytes;
    const std::optional<std::pair<std::size_t, std::size_t>> at = leftmostLongest(c_regex->automaton, bytes);
    if (!at) return std::nullopt;
    // TRE on the match and the characters beside it: its groups, offsets
    // within that window.
    const auto [from, to] = *at;
    std::vector<Text> out;
    out.reserve(c_regex->groups + 1);
    auto cut = [&](std::size_t so, std::size_t eo) {
        const std::size_t u = ctext.unit(so);
        return text.substr(u, ctext.unit(eo) - u);
    };
    out.push_back(cut(from, to));
    if (c_regex->groups == 0) return out;
    const int before = from > 0 ? 1 : 0, after = to < bytes.size() ? 1 : 0;
    const std::size_t windowStart = from - static_cast<std::size_t>(before);
    std::vector<regmatch_t> m(c_regex->treGroups + 1);
    int rc = REG_NOMATCH;
    {
        CLocaleScope c;
        if (!c.ok()) return std::nullopt;
        if (const regex_t* w = windowPattern(*c_regex, before, after))
            rc = tre_regnexec(w, bytes.data() + windowStart, to + static_cast<std::size_t>(after) - windowStart, m.size(),
                              m.data(), 0);
    }
    for (std::size_t k = 1; k <= c_regex->groups; ++k) {
        const int g = c_regex->treGroup[k];
        const regmatch_t* s = rc != 0 || g < 0 ? nullptr : &m[static_cast<std::size_t>(g)];
        if (!s || s->rm_so < 0 || s->rm_eo < s->rm_so) {
            out.emplace_back();
            continue;
        }
        const std::size_t so = windowStart + static_cast<std::size_t>(s->rm_so);
        const std::size_t eo = windowStart + static_cast<std::size_t>(s->rm_eo);
        if (so < from || eo > to) {
            out.emplace_back();
            continue;
        }
        out.push_back(cut(so, eo));
    }
    return out;
}
