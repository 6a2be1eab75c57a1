#include "platform/web/WebPage.h"

#include <curl/curl.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// ---------------------------------------------------------------- charsets

// Charset names that mean ISO Latin-1 to a browser.
constexpr std::string_view kLatin1Names[] = {"iso-8859-1", "iso8859-1", "latin1", "l1", "windows-1252",
                                             "cp1252", "us-ascii", "ascii"};

bool namesLatin1(const Text& charset) {
    const std::string c = charset.trimmed().lower().utf8();
    for (auto n : kLatin1Names)
        if (c == n) return true;
    return false;
}

// Texts out of the parser are UTF-8; a stray byte is read as Latin-1 rather
// than lost.
Text textOf(const char* s, std::size_t n) {
    if (!s) return Text();
    Text t = Text::fromUTF8(std::string_view(s, n));
    return t.isAbsent() ? Text::fromLatin1(std::string_view(s, n)) : t;
}
Text textOf(const char* s) { return s ? textOf(s, std::strlen(s)) : Text(); }

// ---------------------------------------------------------------- bounds

// The parser's time grows with the square of the open elements and of the
// attributes of one tag, so the page is first cut to bounds a browser keeps
// too, in one pass over its tags: at most kMaxOpenElements elements open, at
// most kMaxAttributes attributes a tag. Past the depth bound a container's
// start tag is dropped (its text stays, and so does its end tag's partner
// count, so the end tag goes too); what the user works with is always kept.
constexpr std::size_t kMaxOpenElements = 512;
constexpr std::size_t kMaxAttributes = 256;

// Elements that hold nothing, so never stay open.
constexpr std::string_view kVoidElements[] = {"area", "base", "basefont", "bgsound", "br", "col", "embed",
                                              "frame", "hr", "image", "img", "input", "keygen", "link",
                                              "meta", "param", "source", "track", "wbr"};
// Elements whose text runs to their own end tag, no tag inside: always kept,
// they close themselves. Inside <svg> or <math> they are ordinary, so once
// either was seen every tag is counted.
constexpr std::string_view kRawTextElements[] = {"script", "style", "textarea", "title",
                                                 "xmp", "iframe", "noembed", "noframes"};
// What the page's reader needs, kept past the depth bound. In HTML none of
// them nests in itself (a second one closes the first or is refused), so
// past the bound they are not counted as open; after <svg> or <math> they
// may, so there they count, up to twice the bound.
constexpr std::string_view kNeededElements[] = {"a", "area", "form", "input", "select", "option", "textarea",
                                                "button", "iframe", "frame", "meta", "base", "title"};

bool among(std::string_view name, const std::string_view* begin, const std::string_view* end) {
    for (auto it = begin; it != end; ++it)
        if (name == *it) return true;
    return false;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where "</name" (any case) starts at or after from, or npos.
std::size_t findEndTag(std::string_view s, std::size_t from, std::string_view name) {
    for (std::size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 2)) {
        std::size_t k = 0;
        while (k < name.size() && i + 2 + k < s.size() && lowered(s[i + 2 + k]) == name[k]) ++k;
        if (k == name.size()) return i;
    }
    return std::string_view::npos;
}

std::string boundedPage(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::vector<std::string> open;               // the elements counted open, innermost last
    std::map<std::string, std::size_t> dropped;  // start tags dropped, by name, awaiting their end tags
    bool foreign = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, lt - i));
        i = lt;
        const bool end = lt + 1 < s.size() && s[lt + 1] == '/';
        const std::size_t nameAt = lt + (end ? 2 : 1);
        if (nameAt >= s.size() || !isAsciiLetter(s[nameAt])) {
            // Not a tag: a comment, a doctype or a bare '<', copied as it is.
            std::size_t stop;
            if (s.substr(lt).starts_with("<!--")) {
                // "<!-->" ends it too; so does "--!>".
                const std::size_t a = s.find("-->", lt + 2), b = s.find("--!>", lt + 2);
                stop = a < b ? a + 3 : b == std::string_view::npos ? s.size() : b + 4;
            } else if (nameAt < s.size() && (s[lt + 1] == '!' || s[lt + 1] == '?' || end)) {
                stop = s.find('>', lt);
                stop = stop == std::string_view::npos ? s.size() : stop + 1;
            } else {
                stop = lt + 1;
            }
            out.append(s.substr(lt, stop - lt));
            i = stop;
            continue;
        }
        std::size_t p = nameAt;
        std::string name;
        while (p < s.size() && !isTagSpace(s[p]) && s[p] != '/' && s[p] != '>') name += lowered(s[p++]);
        // The attributes, each kept while there are fewer than the bound.
        std::string tag(s.substr(lt, p - lt));
        std::size_t attributes = 0;
        while (p < s.size() && s[p] != '>') {
            if (isTagSpace(s[p]) || s[p] == '/') {
                tag += s[p++];
                continue;
            }
            const std::size_t from = p;
            while (p < s.size() && !isTagSpace(s[p]) && s[p] != '/' && s[p] != '>' && (p == from || s[p] != '=')) ++p;
            std::size_t q = p;
            while (q < s.size() && isTagSpace(s[q])) ++q;
            if (q < s.size() && s[q] == '=') {
                p = q + 1;
                while (p < s.size() && isTagSpace(s[p])) ++p;
                if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
                    const std::size_t close = s.find(s[p], p + 1);
                    p = close == std::string_view::npos ? s.size() : close + 1;
                } else {
                    while (p < s.size() && !isTagSpace(s[p]) && s[p] != '>') ++p;
                }
            }
            if (++attributes <= kMaxAttributes) tag.append(s.substr(from, p - from));
        }
        if (p < s.size()) {
            tag += '>';
            ++p;
        }
        i = p;
        if (end) {
            if (!open.empty() && open.back() == name) {
                open.pop_back();
            } else if (auto it = dropped.find(name); it != dropped.end()) {
                if (--it->second == 0) dropped.erase(it);
                continue;   // its start tag went
            }
            out += tag;
            continue;
        }
        if (name == "svg" || name == "math") foreign = true;
        const bool needed = among(name, std::begin(kNeededElements), std::end(kNeededElements));
        if (name == "plaintext" && !foreign) {
            out += tag;
            out.append(s.substr(i));
            break;
        }
        if (!foreign && among(name, std::begin(kRawTextElements), std::end(kRawTextElements))) {
            // Its text and its end tag go with it.
            const std::size_t stop = std::min(findEndTag(s, i, name), s.size());
            const std::size_t gt = stop < s.size() ? s.find('>', stop) : s.size();
            i = gt == std::string_view::npos ? s.size() : gt + 1;
            out += tag;
            out.append(s.substr(p, i - p));
            continue;
        }
        if (among(name, std::begin(kVoidElements), std::end(kVoidElements))) {
            out += tag;
            continue;
        }
        // A non-void element stays open even when written "<x/>".
        if (open.size() < kMaxOpenElements || (needed && foreign && open.size() < 2 * kMaxOpenElements)) {
            open.push_back(name);
            out += tag;
        } else if (needed && !foreign) {
            out += tag;
        } else {
            ++dropped[name];
        }
    }
    return out;
}

// ---------------------------------------------------------------- the tree

void* allocate(void*, std::size_t size) { return std::malloc(size); }
void deallocate(void*, void* p) { std::free(p); }

GumboOptions parserOptions() {
    GumboOptions o = kGumboDefaultOptions;
    o.allocator = &allocate;
    o.deallocator = &deallocate;
    o.max_errors = 100;   // the errors are not used; keep their list small
    return o;
}

bool hasChildren(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

// The parser frees a tree recursively, so a page nested a million deep would
// overflow the stack. Every node is made a child of the document first, which
// leaves nothing deeper than two levels to free.
void destroyFlat(const GumboOptions& options, GumboOutput* out) {
    GumboNode* doc = out->document;
    std::vector<GumboNode*> all, pending;
    GumboVector& top = doc->v.document.children;
    for (unsigned i = 0; i < top.length; ++i) pending.push_back(static_cast<GumboNode*>(top.data[i]));
    while (!pending.empty()) {
        GumboNode* n = pending.back();
        pending.pop_back();
        all.push_back(n);
        if (!hasChildren(n)) continue;
        GumboVector& kids = n->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) pending.push_back(static_cast<GumboNode*>(kids.data[i]));
        kids.length = 0;   // its array is still freed with it
    }
    if (!all.empty()) {
        auto** data = static_cast<void**>(allocate(nullptr, all.size() * sizeof(void*)));
        if (data) {
            for (std::size_t i = 0; i < all.size(); ++i) data[i] = all[i];
            deallocate(nullptr, top.data);
            top.data = data;
            top.length = top.capacity = static_cast<unsigned>(all.size());
        }
    }
    gumbo_destroy_output(&options, out);
}

struct Tree {
    GumboOptions options = parserOptions();
    std::string bytes;   // the tree points into it
    GumboOutput* out = nullptr;
    explicit Tree(std::string_view b) : bytes(boundedPage(b)) {
        out = gumbo_parse_with_options(&options, bytes.data(), bytes.size());
    }
    ~Tree() {
        if (out) destroyFlat(options, out);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

Text attribute(const GumboNode* n, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a ? textOf(a->value) : Text();
}

bool hasAttribute(const GumboNode* n, const char* name) {
    return gumbo_get_attribute(&n->v.element.attributes, name) != nullptr;
}

// Visits the subtree in document order without recursion.
template <class F>
void walk(const GumboNode* root, F&& visit) {
    std::vector<const GumboNode*> pending{root};
    while (!pending.empty()) {
        const GumboNode* n = pending.back();
        pending.pop_back();
        if (!visit(n) || !hasChildren(n)) continue;
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = kids.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(kids.data[i]));
    }
}

bool isTag(const GumboNode* n, GumboTag tag) { return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == tag; }

// The text below a node, its runs of white space made one space.
Text collapsedText(const GumboNode* root) {
    std::string raw;
    walk(root, [&raw](const GumboNode* n) {
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA)
            raw += n->v.text.text;
        return true;
    });
    std::string out;
    bool space = false;
    for (char c : raw) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return textOf(out.data(), out.size());
}

// The charset a <meta> names, or absent.
Text metaCharset(const GumboNode* root) {
    Text found;
    walk(root, [&found](const GumboNode* n) {
        if (found.isPresent()) return false;
        if (!isTag(n, GUMBO_TAG_META)) return true;
        if (hasAttribute(n, "charset")) {
            found = attribute(n, "charset");
        } else if (attribute(n, "http-equiv").equalsIgnoringCase(Text("content-type"))) {
            Text content = attribute(n, "content");
            TextRange r = content.find(Text("charset="), CaseInsensitive);
            if (r.found()) found = content.substrFrom(r.end()).split(Text(";"))[0].trimmed();
        }
        return true;
    });
    return found;
}

WebFormControl controlOf(const GumboNode* n) {
    WebFormControl c;
    c.name = attribute(n, "name");
    c.disabled = hasAttribute(n, "disabled");
    switch (n->v.element.tag) {
        case GUMBO_TAG_INPUT: {
            Text type = attribute(n, "type").lower();
            if (type.isEmpty()) type = Text("text");
            c.type = type;
            c.value = attribute(n, "value");
            if (type == Text("submit") || type == Text("image") || type == Text("button") || type == Text("reset")) {
                c.kind = WebFormControl::Kind::Button;
                c.submits = type == Text("submit") || type == Text("image");
                c.label = c.value.isPresent() ? c.value : attribute(n, "alt");
            } else if (type == Text("checkbox") || type == Text("radio")) {
                c.kind = WebFormControl::Kind::Check;
                c.checked = hasAttribute(n, "checked");
                if (c.value.isAbsent()) c.value = Text("on");
            }
            break;
        }
        case GUMBO_TAG_BUTTON: {
            Text type = attribute(n, "type").lower();
            c.type = type.isEmpty() ? Text("submit") : type;
            c.kind = WebFormControl::Kind::Button;
            c.submits = c.type == Text("submit");
            c.value = attribute(n, "value");
            c.label = collapsedText(n);
            break;
        }
        case GUMBO_TAG_TEXTAREA:
            c.type = Text("textarea");
            c.value = collapsedText(n);
            break;
        case GUMBO_TAG_SELECT: {
            c.type = Text("select");
            Text first, chosen;
            walk(n, [&](const GumboNode* o) {
                if (!isTag(o, GUMBO_TAG_OPTION)) return true;
                Text v = hasAttribute(o, "value") ? attribute(o, "value") : collapsedText(o);
                if (first.isAbsent()) first = v;
                if (chosen.isAbsent() && hasAttribute(o, "selected")) chosen = v;
                return false;
            });
            c.value = chosen.isPresent() ? chosen : first;
            break;
        }
        default:
            break;
    }
    if (c.value.isAbsent() && c.kind != WebFormControl::Kind::Button) c.value = Text("");
    return c;
}

void readDocument(const GumboNode* root, WebDocument& doc) {
    Text base = doc.url;
    walk(root, [&](const GumboNode* n) {
        if (isTag(n, GUMBO_TAG_BASE) && hasAttribute(n, "href")) {
            if (Text b = resolveURL(doc.url, attribute(n, "href")); b.isPresent() && base == doc.url) base = b;
            return false;
        }
        return !isTag(n, GUMBO_TAG_BODY);
    });
    // Each node with the form it sits in (forms do not nest), or -1.
    std::vector<std::pair<const GumboNode*, long>> pending{{root, -1}};
    while (!pending.empty()) {
        auto [n, form] = pending.back();
        pending.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT) {
            if (n->type == GUMBO_NODE_TEMPLATE) {
                const GumboVector& kids = n->v.element.children;
                for (unsigned i = kids.length; i-- > 0;)
                    pending.emplace_back(static_cast<const GumboNode*>(kids.data[i]), form);
            }
            continue;
        }
        bool descend = true;
        switch (n->v.element.tag) {
            case GUMBO_TAG_TITLE:
                if (doc.title.isAbsent()) doc.title = collapsedText(n);
                descend = false;
                break;
            case GUMBO_TAG_A:
            case GUMBO_TAG_AREA:
                if (hasAttribute(n, "href")) {
                    Text href = attribute(n, "href");
                    Text text = collapsedText(n);
                    if (text.isEmpty()) text = attribute(n, "alt");
                    doc.links.push_back(WebLink{text, href, resolveURL(base, href), attribute(n, "target")});
                }
                break;
            case GUMBO_TAG_IFRAME:
            case GUMBO_TAG_FRAME: {
                Text src = attribute(n, "src");
                doc.frames.push_back(WebFrameElement{attribute(n, "name"), src,
                                                     src.isEmpty() ? Text() : resolveURL(base, src)});
                descend = false;
                break;
            }
            case GUMBO_TAG_FORM: {
                WebForm f;
                f.name = attribute(n, "name");
                f.id = attribute(n, "id");
                Text action = attribute(n, "action");
                f.action = resolveURL(base, action.isAbsent() ? Text("") : action);
                f.method = attribute(n, "method").equalsIgnoringCase(Text("post")) ? Text("POST") : Text("GET");
                form = static_cast<long>(doc.forms.size());
                doc.forms.push_back(std::move(f));
                break;
            }
            case GUMBO_TAG_INPUT:
            case GUMBO_TAG_BUTTON:
            case GUMBO_TAG_TEXTAREA:
            case GUMBO_TAG_SELECT:
                if (form >= 0) doc.forms[static_cast<std::size_t>(form)].controls.push_back(controlOf(n));
                descend = isTag(n, GUMBO_TAG_BUTTON);
                break;
            default:
                break;
        }
        if (!descend) continue;
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = kids.length; i-- > 0;) pending.emplace_back(static_cast<const GumboNode*>(kids.data[i]), form);
    }
}

// ---------------------------------------------------------------- URLs

bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// What a URL may hold as it is; everything else goes as %XX of its UTF-8.
bool keptInURL(unsigned char b) {
    if (b <= 0x20 || b >= 0x7f) return false;
    switch (b) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return false;
        default:
            return true;
    }
}

std::string escapedForURL(const Text& reference) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : reference.utf8()) {
        if (b == '\t' || b == '\n' || b == '\r') continue;   // as browsers drop them
        if (keptInURL(b)) {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

Text withoutFragment(const Text& url) {
    TextRange r = url.find(Text("#"));
    return r.found() ? url.substrTo(r.location) : url;
}

bool isWebScheme(const Text& scheme) { return scheme == Text("http") || scheme == Text("https"); }

// The URL as curl reads it (host lower-cased, dot segments gone), or absent.
Text normalized(const std::string& base, const std::string& reference) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
    if (!h) return Text();
    if (!base.empty() && curl_url_set(h.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return Text();
    if (curl_url_set(h.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return Text();
    char* out = nullptr;
    if (curl_url_get(h.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return Text();
    Text t = Text::fromLatin1(out);
    curl_free(out);
    return t;
}

// ---------------------------------------------------------------- forms

// The bytes of a text in the form's charset. In Latin-1 a character beyond
// it goes as a numeric character reference, as browsers send it.
std::string formBytes(const Text& t, bool latin1) {
    if (!latin1) return t.utf8();
    std::string out;
    const std::u16string& u = t.units();
    for (std::size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        if (c <= 0xFF)
            out += static_cast<char>(c);
        else
            out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    }
    return out;
}

void appendEncoded(std::string& out, const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
            b == '.' || b == '_') {
            out += static_cast<char>(b);
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
}

const WebFormControl* findButton(const WebForm& form, const Text& button) {
    for (const auto& c : form.controls) {
        if (c.kind != WebFormControl::Kind::Button || !c.submits || c.disabled) continue;
        if (c.name == button || c.value == button || c.label == button) return &c;
    }
    return nullptr;
}

// The first value that names no field or choice of the form; absent when all do.
Text unknownValue(const WebForm& form, const std::map<Text, Text>& values) {
    for (const auto& [name, value] : values) {
        bool found = false;
        for (const auto& c : form.controls) {
            if (c.name != name || c.kind == WebFormControl::Kind::Button) continue;
            if (c.kind == WebFormControl::Kind::Field || c.value == value) found = true;
        }
        if (!found) return name;
    }
    return Text();
}

}  // namespace

// ---------------------------------------------------------------- documents

WebDocument parseWebDocument(std::string_view bytes, const Text& url, const Text& charset) {
    WebDocument doc;
    doc.url = url;
    bool latin1 = charset.isPresent() ? namesLatin1(charset) : Text::fromUTF8(bytes).isAbsent();
    auto utf8Of = [bytes](bool asLatin1) {
        return asLatin1 ? Text::fromLatin1(bytes).utf8() : std::string(bytes);
    };
    auto tree = std::make_unique<Tree>(utf8Of(latin1));
    if (!tree->out) return doc;
    if (charset.isAbsent() && !latin1) {
        // A page that says it is Latin-1 is read as such (its forms go so too).
        Text meta = metaCharset(tree->out->root);
        if (meta.isPresent() && namesLatin1(meta)) {
            latin1 = true;
            tree = std::make_unique<Tree>(utf8Of(true));
            if (!tree->out) return doc;
        }
    }
    doc.latin1 = latin1;
    readDocument(tree->out->root, doc);
    return doc;
}

Text schemeOfURL(const Text& url) {
    const Text u = url.trimmed();
    const std::u16string& s = u.units();
    if (s.empty() || !isAsciiAlpha(s[0])) return Text();
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u':') return u.substrTo(i).lower();
        if (!isAsciiAlpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return Text();
    }
    return Text();
}

Text resolveURL(const Text& base, const Text& reference) {
    if (reference.isAbsent()) return Text();
    const Text ref = reference.trimmed();
    const Text scheme = schemeOfURL(ref);
    if (scheme.isPresent()) return isWebScheme(scheme) ? normalized("", escapedForURL(ref)) : ref;
    if (!isWebScheme(schemeOfURL(base))) return Text();
    const std::string b = escapedForURL(base);
    // curl drops the base's path and query for these two.
    if (ref.isEmpty()) return normalized("", escapedForURL(withoutFragment(base)));
    if (ref.hasPrefix(Text("#"))) return normalized("", escapedForURL(withoutFragment(base) + ref));
    return normalized(b, escapedForURL(ref));
}

// ---------------------------------------------------------------- forms

bool webFormMatches(const WebForm& form, const std::map<Text, Text>& values, const Text& button) {
    return unknownValue(form, values).isAbsent() && (button.isEmpty() || findButton(form, button));
}

std::optional<WebFormSubmission> submitWebForm(const WebForm& form, const std::map<Text, Text>& values,
                                               const Text& button, bool latin1, Text* problem) {
    auto fail = [problem](Text why) -> std::optional<WebFormSubmission> {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    if (Text name = unknownValue(form, values); name.isPresent())
        return fail(Text("the form has no field or choice for ") + name);
    const WebFormControl* pressed = nullptr;
    if (button.isPresent() && !button.isEmpty()) {
        pressed = findButton(form, button);
        if (!pressed) return fail(Text("the form has no button ") + button);
    }
    if (form.action.isAbsent()) return fail(Text("the form's action is not a URL"));

    std::string pairs;
    auto add = [&pairs, latin1](const Text& name, const Text& value) {
        if (!pairs.empty()) pairs += '&';
        appendEncoded(pairs, formBytes(name, latin1));
        pairs += '=';
        appendEncoded(pairs, formBytes(value, latin1));
    };
    for (const auto& c : form.controls) {
        if (c.disabled) continue;
        auto given = values.find(c.name);
        switch (c.kind) {
            case WebFormControl::Kind::Button:
                if (&c != pressed) break;
                if (c.type == Text("image")) {
                    const Text prefix = c.name.isEmpty() ? Text("") : c.name + ".";
                    add(prefix + "x", Text("0"));
                    add(prefix + "y", Text("0"));
                } else if (!c.name.isEmpty()) {
                    add(c.name, c.value.isAbsent() ? Text("") : c.value);
                }
                break;
            case WebFormControl::Kind::Check:
                if (c.name.isEmpty()) break;
                if (given != values.end() ? given->second == c.value : c.checked) add(c.name, c.value);
                break;
            case WebFormControl::Kind::Field:
                if (c.name.isEmpty()) break;
                add(c.name, given != values.end() ? given->second : c.value);
                break;
        }
    }

    WebFormSubmission s;
    s.method = form.method;
    if (form.method == Text("POST")) {
        s.url = form.action;
        s.body = std::move(pairs);
    } else {
        Text action = withoutFragment(form.action);
        TextRange q = action.find(Text("?"));
        if (q.found()) action = action.substrTo(q.location);
        s.url = action + "?" + Text::fromLatin1(pairs);
    }
    return s;
}
