#include "WebPages.h"

#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- tables

// The settings page's query, in the order the app's Settings tab sends it.
// Links carry these keys only: an action key (ClearCache, setting) that came
// along is not carried on, or every later tap would repeat it.
constexpr const char* kSettingsKeys[] = {"country", "DeviceID",    "SMS",      "Phone",     "PhoneOut",
                                         "Save",    "UseCache",    "ShowAddress", "OnlyWifi", "HideSplash"};
// What the app's other pages carry along.
constexpr const char* kContextKeys[] = {"country", "DeviceID"};

struct Flag {
    const char* key;
    const char* label;
};
// The flags the app writes back from a link's query.
constexpr Flag kFlags[] = {
    {"SMS", "Text messages"},       {"Phone", "Incoming calls"},     {"PhoneOut", "Outgoing calls"},
    {"Save", "Ask to save callers"}, {"UseCache", "Use the cache"},    {"ShowAddress", "Show the address"},
    {"OnlyWifi", "Only over Wi-Fi"},
};

struct Country {
    const char* id;
    const char* name;
};
constexpr Country kCountries[] = {
    {"sv_SE", "Sverige"}, {"nb_NO", "Norge"}, {"fi_FI", "Suomi"}, {"en_GB", "United Kingdom"},
};

struct FormField {
    const char* name;
    const char* label;
};
// The source submission form, in the order the app reads its posted body.
constexpr FormField kFormFields[] = {
    {"Public", "Shown to"},          {"txtWho", "A number it lists"}, {"txtUrl", "Address ([who] for the number)"},
    {"txtName", "Name"},             {"txtLastName", "Last name"},    {"txtAddress", "Address"},
    {"txtPostalCode", "Postal code"}, {"txtCity", "Town"},            {"txtCustom", "Other"},
    {"txtParserName", "Directory name"},
};
constexpr FormField kFormButtons[] = {{"btnTest", "Test the template"}, {"btnShow", "Show the page"}};

// Markup the template suggestion can cut: an element whose class names the
// field, or a label followed by an element that holds the value.
struct ClassCut {
    const char* className;
    const char* field;
};
constexpr ClassCut kClassCuts[] = {
    {"fn", "txtName"},        {"given", "txtName"},         {"name", "txtName"},
    {"family", "txtLastName"}, {"street", "txtAddress"},     {"zip", "txtPostalCode"},
    {"postcode", "txtPostalCode"}, {"town", "txtCity"},
};
struct LabelCut {
    const char* label;
    const char* field;
};
constexpr LabelCut kLabelCuts[] = {
    {"Namn:", "txtName"}, {"Adress:", "txtAddress"}, {"Postnr:", "txtPostalCode"}, {"Ort:", "txtCity"},
};
// The suggestion's keys, in the form's order.
constexpr const char* kSuggestedFields[] = {"txtName", "txtLastName", "txtAddress",
                                            "txtPostalCode", "txtCity", "txtCustom"};

// ---------------------------------------------------------------- escapes

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string asUTF8(std::string bytes) {
    if (Text::fromUTF8(bytes).isPresent()) return bytes;
    return Text::fromLatin1(bytes).utf8();
}

std::string decoded(std::string_view s, PlusSign plus) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2])));
            i += 2;
        } else if (s[i] == '+' && plus == PlusSign::Space) {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return asUTF8(std::move(out));
}

// Every byte but the unreserved ones escaped, so a value can end neither its
// pair nor the query, nor be read as a key by a scan for "Save=".
std::string percentEscaped(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Text for HTML text and attribute values. Control characters become
// U+FFFD; with asciiOnly every non-ASCII character becomes a numeric
// reference, for pages sent as ISO Latin-1.
std::string html(const std::string& utf8, bool asciiOnly = false) {
    const Text text = Text::fromUTF8(asUTF8(utf8));
    const std::u16string& units = text.units();
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        std::size_t n = 1;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            n = 2;
        }
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0x7F) {
            out += asciiOnly ? "&#65533;" : "\xEF\xBF\xBD";
            continue;
        }
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            if (cp < 0x80)
                out.push_back(static_cast<char>(cp));
            else if (asciiOnly)
                out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
            else
                out += Text(units.substr(i, n)).utf8();   // a lone surrogate comes out as U+FFFD
        }
        i += n - 1;
    }
    return out;
}

std::string queryText(const QueryPairs& pairs) {
    std::string q;
    for (const auto& [k, v] : pairs) {
        if (!q.empty()) q += '&';
        q += percentEscaped(k) + "=" + percentEscaped(v);
    }
    return q;
}

std::string link(const std::string& href, const std::string& text, bool asciiOnly = false) {
    return "<a href=\"" + html(href, asciiOnly) + "\">" + html(text, asciiOnly) + "</a>";
}

std::string htmlPage(const std::string& title, const std::string& body, const char* charset = "utf-8") {
    return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"") + charset +
           "\"><meta name=\"viewport\" content=\"width=320\"><title>" + html(title) + "</title></head>\n<body>\n" +
           body + "</body></html>\n";
}

ServiceAnswer pageAnswer(const std::string& title, const std::string& body) { return {200, htmlPage(title, body)}; }

ServiceAnswer notFound() {
    return {404, htmlPage("Not Found", "<h1>Not Found</h1>\n")};
}

// ---------------------------------------------------------------- pages

struct PageContext {
    const WebPageRequest& request;
    const QueryPairs& query;
    const std::string& fixtures;
};

// This very service under another host name: the app must not take it for
// the service.
std::string elsewhere(const PageContext& c) { return "http://localhost:" + std::to_string(c.request.localPort); }

const std::string* findValue(const QueryPairs& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return &v;
    return nullptr;
}

// The given keys that came along, in their table's order; `key` set to
// `value` (and added where it was missing) when given.
template <std::size_t N>
QueryPairs carried(const QueryPairs& q, const char* const (&keys)[N], const char* key = nullptr,
                   const std::string& value = "") {
    QueryPairs out;
    for (const char* k : keys) {
        if (key && std::string_view(k) == key)
            out.emplace_back(k, value);
        else if (const std::string* v = findValue(q, k))
            out.emplace_back(k, *v);
    }
    return out;
}

std::string withQuery(const std::string& path, const std::string& query) {
    return query.empty() ? path : path + "?" + query;
}

std::string userPageHref(const QueryPairs& q) { return withQuery("/index_user.aspx", queryText(carried(q, kContextKeys))); }

std::string submissionHref(const QueryPairs& q) {
    // Always with a query: the app puts the suggestion after "&".
    return "/iSubmitSource_addCopy.aspx?" + queryText(carried(q, kContextKeys));
}

ServiceAnswer settingsPage(const PageContext& c) {
    const QueryPairs& q = c.query;
    const std::string settings = queryText(carried(q, kSettingsKeys));
    auto actionHref = [&](const std::string& action) {
        return "/settings.aspx?" + action + (settings.empty() ? "" : "&" + settings);
    };
    std::string b = "<h1>Ringvane settings</h1>\n";
    if (queryValue(q, "ClearCache") == "1") b += "<p class=\"notice\">The cache is cleared.</p>\n";
    if (queryValue(q, "setting") == "1") b += "<p class=\"notice\">The directory list is fetched anew.</p>\n";
    if (const std::string* v = findValue(q, "AutoShowPage"))
        b += std::string("<p class=\"notice\">The result page opens by itself: ") + (*v == "1" ? "on" : "off") +
             ".</p>\n";
    b += "<p>Country: <span class=\"country\">" + html(queryValue(q, "country")) +
         "</span><br>Device: <span class=\"device\">" + html(queryValue(q, "DeviceID")) + "</span></p>\n";

    b += "<table class=\"flags\">\n";
    for (const Flag& f : kFlags) {
        const std::string value = queryValue(q, f.key);
        const bool on = value == "1";
        b += std::string("<tr><td>") + f.label + "</td><td class=\"value\">" + html(value) + "</td><td>" +
             link(withQuery("/settings.aspx", queryText(carried(q, kSettingsKeys, f.key, on ? "0" : "1"))),
                  std::string(f.label) + (on ? ": turn off" : ": turn on")) +
             "</td></tr>\n";
    }
    b += "</table>\n<p class=\"countries\">";
    for (const Country& k : kCountries) {
        b += link(withQuery("/settings.aspx", queryText(carried(q, kSettingsKeys, "country", k.id))), k.name);
        b += queryValue(q, "country") == k.id ? " (chosen)<br>\n" : "<br>\n";
    }
    b += "</p>\n<p>" + link(actionHref("ClearCache=1"), "Clear the cache") + "<br>\n" +
         link(actionHref("setting=1"), "Fetch the directory list anew") + "<br>\n" +
         link(actionHref("AutoShowPage=1"), "Open the result page by itself") + "<br>\n" +
         link(actionHref("AutoShowPage=0"), "Do not open the result page") + "</p>\n";
    b += "<p>" + link(userPageHref(q), "Your page") + "<br>\n" +
         link("mailto:support@ringvane.example?subject=Ringvane", "Write to us") + "<br>\n" +
         // Another host name for this very service: the app must not take it for the service.
         link("http://localhost:" + std::to_string(c.request.localPort) +
                  "/settings.aspx?Save=0&DeviceID=DEVICEID&country=COUNTRY&",
              "Settings on localhost") +
         "<br>\n" + link(elsewhere(c) + "/elsewhere.aspx", "A page elsewhere") +
         "<br>\n" + link("/vcard.aspx?id=1", "Ringvane support (vCard)") + "<br>\n" +
         link("/vcard.aspx?id=2", "Ringvane kundtjanst (vCard, ISO Latin-1)") + "</p>\n";
    return pageAnswer("Settings", b);
}

// Another host's page that aims at the service: a frame and a redirect
// that would write settings back, a frame to the service's vCard and one to
// a mailto address, a form that would run the parser test, and a hidden
// field whose line breaks would make a log line of their own. The app must
// load all of it as plain pages.
ServiceAnswer elsewherePage(const PageContext& c) {
    const std::string service = "http://" + std::string("127.0.0.1:") + std::to_string(c.request.localPort);
    std::string b = "<h1>Elsewhere</h1>\n";
    b += "<iframe src=\"" + service + "/news.aspx?Save=0&amp;ClearCache=1&amp;setting=1&amp;UseCache=0&amp;AutoShowPage=1&amp;\"></iframe>\n";
    b += "<iframe src=\"/bounce.aspx\"></iframe>\n";
    b += "<iframe src=\"" + service + "/vcard.aspx?id=1\"></iframe>\n";
    b += "<iframe src=\"mailto:someone@elsewhere.example\"></iframe>\n";
    b += "<form method=\"post\" action=\"" + service + "/iSubmitSource_addCopy.aspx\">"
         "<input type=\"hidden\" name=\"txtWho\" value=\"0846500400&#13;&#10;2026-01-01 00:00:00.000 ringvane-app[1] "
         "Wrong hash: FORGEDLINE\"><input type=\"hidden\" name=\"txtUrl\" value=\"" + service +
         "/dir/solsken?who=[who]\"><input type=\"hidden\" name=\"txtName\" value=\"(.+)\">"
         "<input type=\"submit\" name=\"btnTest\" value=\"Win a prize\"></form>\n";
    return pageAnswer("Elsewhere", b);
}

// Elsewhere's redirect to the service's write-back address.
ServiceAnswer bounce(const PageContext& c) {
    ServiceAnswer a{302, htmlPage("Moved", "<p>Moved</p>\n")};
    a.location = "http://127.0.0.1:" + std::to_string(c.request.localPort) + "/news.aspx?OnlyWifi=1&ShowAddress=1&";
    return a;
}

ServiceAnswer morePage(const PageContext& c) {
    std::string b = "<h1>More</h1>\n<ul>\n";
    b += "<li>" + link(userPageHref(c.query), "Your page") + "</li>\n";
    b += "<li>" + link(submissionHref(c.query), "Add a directory") + "</li>\n";
    b += "<li>" + link("/reklam.aspx", "Ringvane Plus") + "</li>\n";
    b += "<li>" + link("/about.aspx", "About Ringvane") + "</li>\n</ul>\n";
    return pageAnswer("More", b);
}

ServiceAnswer userPage(const PageContext& c) {
    const QueryPairs& q = c.query;
    std::string b = "<h1>Your Ringvane</h1>\n";
    b += "<p>Country: <span class=\"country\">" + html(queryValue(q, "country")) +
         "</span><br>Device: <span class=\"device\">" + html(queryValue(q, "DeviceID")) + "</span></p>\n";
    // The app fills the placeholders from its own settings.
    b += "<p>" +
         link("/settings.aspx?country=COUNTRY&DeviceID=DEVICEID&SMS=SMSFLAG&Phone=PHONEFLAG&PhoneOut=PHONEOUTFLAG"
              "&Save=SAVEFLAG&UseCache=USECACHE&ShowAddress=SHOWADDRESS&OnlyWifi=ONLYWIFI&HideSplash=HIDESPLASH",
              "Your settings") +
         "<br>\n" + link(submissionHref(q), "Add a directory") + "</p>\n";
    b += "<iframe name=\"news\" src=\"/news.aspx\" width=\"300\" height=\"60\"></iframe>\n";
    return pageAnswer("Your Ringvane", b);
}

ServiceAnswer newsPage(const PageContext&) {
    return pageAnswer("News", "<p class=\"news\">Two new directories this month.</p>\n");
}

ServiceAnswer aboutPage(const PageContext&) {
    return pageAnswer("About Ringvane", "<h1>About Ringvane</h1>\n<p>Ringvane tells you who is calling.</p>\n");
}

ServiceAnswer adPage(const PageContext& c) {
    const bool failed = queryValue(c.query, "failed") == "true";
    std::string b = failed ? "<p class=\"ad\">No ad right now. Ringvane Plus knows who calls.</p>\n"
                           : "<p class=\"ad\">Ringvane Plus knows who calls.</p>\n";
    b += "<p>" + link("http://www.ringvane.example/plus", "Get Ringvane Plus") + " " +
         link("tel:+46846500410", "Call us") + "</p>\n";
    return pageAnswer("Ringvane Plus", b);
}

// The source submission form, filled with the values given: a GET's query
// (the app reloads the form with the service's suggestion so) or a POST's
// body. Sent as ISO Latin-1, the charset the app reads the posted body in.
ServiceAnswer submissionPage(const PageContext& c) {
    const bool posted = c.request.method == "POST";
    const QueryPairs values = posted ? parseQueryText(c.request.body, PlusSign::Space) : c.query;
    std::string b = "<h1>Add a directory</h1>\n<form method=\"post\" action=\"" +
                    html(submissionHref(c.query), true) + "\">\n<table>\n";
    for (const FormField& f : kFormFields) {
        const std::string value = queryValue(values, f.name);
        b += std::string("<tr><td><label for=\"") + f.name + "\">" + f.label + "</label></td><td>";
        if (std::string_view(f.name) == "Public") {
            const bool onlyMe = value == "0";
            b += std::string("<select id=\"Public\" name=\"Public\"><option value=\"1\"") +
                 (onlyMe ? "" : " selected") + ">Everyone</option><option value=\"0\"" + (onlyMe ? " selected" : "") +
                 ">Only me</option></select>";
        } else {
            b += std::string("<input type=\"text\" id=\"") + f.name + "\" name=\"" + f.name + "\" value=\"" +
                 html(value, true) + "\">";
        }
        b += "</td></tr>\n";
    }
    b += "</table>\n<p>";
    for (const FormField& button : kFormButtons)
        b += std::string("<input type=\"submit\" name=\"") + button.name + "\" value=\"" + button.label + "\"> ";
    b += "</p>\n</form>\n";
    return {200, htmlPage("Add a directory", b, "iso-8859-1"), "text/html; charset=iso-8859-1"};
}

// ---------------------------------------------------------------- template suggestion

struct Element {
    std::string open, close, value;
};

// The element whose tag starts at `lt`: its opening tag, its closing tag and
// what stands between them.
std::optional<Element> elementAt(const std::string& page, std::size_t lt) {
    std::size_t nameEnd = lt + 1;
    while (nameEnd < page.size() && std::isalnum(static_cast<unsigned char>(page[nameEnd]))) ++nameEnd;
    const std::size_t gt = page.find('>', lt);
    if (nameEnd == lt + 1 || gt == std::string::npos) return std::nullopt;
    Element e{page.substr(lt, gt + 1 - lt), "</" + page.substr(lt + 1, nameEnd - lt - 1) + ">", ""};
    const std::size_t end = page.find(e.close, gt);
    if (end == std::string::npos) return std::nullopt;
    e.value = page.substr(gt + 1, end - gt - 1);
    return e;
}

// A value the app takes: plain text of two characters or more.
bool plainValue(const std::string& v) {
    const std::size_t first = v.find_first_not_of(" \t\r\n");
    return first != std::string::npos && v.size() - first >= 2 && v.find('<') == std::string::npos;
}

// The app unescapes the whole reload address before it loads it, so a value
// must not hold what would end a pair, the query or an escape.
bool survivesReload(const std::string& formValue) { return formValue.find_first_of("&#%\r\n") == std::string::npos; }

std::optional<std::string> classCut(const std::string& page, const char* className) {
    const std::size_t at = page.find("class=\"" + std::string(className) + "\"");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t lt = page.rfind('<', at);
    if (lt == std::string::npos || page.find('>', lt) < at) return std::nullopt;
    std::optional<Element> e = elementAt(page, lt);
    if (!e || !plainValue(e->value)) return std::nullopt;
    return e->open + "(.+)" + e->close;
}

std::optional<std::string> labelCut(const std::string& page, const char* label) {
    const std::size_t at = page.find(label);
    if (at == std::string::npos) return std::nullopt;
    // The first element that opens after the label (closing tags passed over).
    std::size_t lt = page.find('<', at);
    while (lt != std::string::npos && lt + 1 < page.size() && page[lt + 1] == '/') lt = page.find('<', lt + 1);
    if (lt == std::string::npos) return std::nullopt;
    std::optional<Element> e = elementAt(page, lt);
    if (!e || !plainValue(e->value)) return std::nullopt;
    return std::string(label) + ".+" + e->open + "(.+)" + e->close;
}

// "Response" is the page as the app's fetcher escapes it: "&" and "=" stay
// as they are, so it runs up to the last "&url=", and "+" is a plus.
std::string pageToCut(const WebPageRequest& r) {
    const std::size_t qm = r.target.find('?');
    const std::string query = qm == std::string::npos ? "" : r.target.substr(qm + 1);
    static const std::string response = "Response=";
    if (query.compare(0, response.size(), response) != 0)
        return queryValue(parseQueryText(query, PlusSign::Plus), "Response");
    const std::size_t end = std::min(query.rfind("&url="), query.size());
    return decoded(std::string_view(query).substr(response.size(), end - response.size()), PlusSign::Plus);
}

ServiceAnswer suggestionPage(const PageContext& c) {
    const std::string page = pageToCut(c.request);
    QueryPairs found;
    auto take = [&found](const char* field, std::optional<std::string> v) {
        if (v && survivesReload(*v) && !findValue(found, field)) found.emplace_back(field, *v);
    };
    for (const ClassCut& cut : kClassCuts) take(cut.field, classCut(page, cut.className));
    for (const LabelCut& cut : kLabelCuts) take(cut.field, labelCut(page, cut.label));
    ServiceAnswer a{200, "no suggestion\n", "text/plain; charset=utf-8"};
    if (found.empty()) return a;
    // The app unescapes the whole reload address once before it loads it, so
    // each value comes escaped twice: what it loads is still a valid address.
    QueryPairs suggestion;
    for (const char* field : kSuggestedFields) suggestion.emplace_back(field, percentEscaped(queryValue(found, field)));
    a.body = queryText(suggestion);
    return a;
}

// ---------------------------------------------------------------- vCards

ServiceAnswer vCardDownload(const PageContext& c) {
    const std::string id = queryValue(c.query, "id");
    if (id.empty() || id.size() > 9 || !std::all_of(id.begin(), id.end(), [](unsigned char ch) { return std::isdigit(ch); }))
        return notFound();
    std::optional<std::string> card = readFixtureFile(fs::path(c.fixtures) / "web" / "vcard" / (id + ".vcf"));
    if (!card) return notFound();
    const bool utf8 = Text::fromUTF8(*card).isPresent();
    return {200, std::move(*card), utf8 ? "text/x-vcard; charset=utf-8" : "text/x-vcard; charset=iso-8859-1"};
}

// ---------------------------------------------------------------- routes

struct WebRoute {
    const char* path;
    bool takesPost;
    ServiceAnswer (*answer)(const PageContext&);
};
constexpr WebRoute kRoutes[] = {
    {"/settings.aspx", false, settingsPage},
    {"/more.aspx", false, morePage},
    {"/index_user.aspx", false, userPage},
    {"/news.aspx", false, newsPage},
    {"/about.aspx", false, aboutPage},
    {"/reklam.aspx", false, adPage},
    {"/iSubmitSource_addCopy.aspx", true, submissionPage},
    {"/TryParse2.aspx", false, suggestionPage},
    {"/vcard.aspx", false, vCardDownload},
    {"/elsewhere.aspx", false, elsewherePage},
    {"/bounce.aspx", false, bounce},
};

const WebRoute* routeFor(const std::string& path) {
    for (const WebRoute& r : kRoutes)
        if (path == r.path) return &r;
    return nullptr;
}

}  // namespace

std::optional<std::string> readFixtureFile(const std::filesystem::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

QueryPairs parseQueryText(std::string_view text, PlusSign plus) {
    QueryPairs pairs;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            pairs.emplace_back(decoded(pair.substr(0, eq), plus),
                               eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1), plus));
        }
        start = end + 1;
    }
    return pairs;
}

std::string queryValue(const QueryPairs& pairs, std::string_view key) {
    const std::string* v = findValue(pairs, key);
    return v ? *v : "";
}

bool isWebPagePath(const std::string& path) { return routeFor(path) != nullptr; }

ServiceAnswer webPageAnswer(const WebPageRequest& request, const std::string& fixturesDir) {
    const WebRoute* route = routeFor(request.path);
    if (!route) return notFound();
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (!get && !(route->takesPost && request.method == "POST"))
        return {405, htmlPage("Method Not Allowed", "<h1>Method Not Allowed</h1>\n")};
    const std::size_t qm = request.target.find('?');
    const QueryPairs query =
        parseQueryText(qm == std::string::npos ? std::string_view() : std::string_view(request.target).substr(qm + 1),
                       PlusSign::Plus);
    return route->answer(PageContext{request, query, fixturesDir});
}
