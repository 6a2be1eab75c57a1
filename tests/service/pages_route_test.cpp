// The stand-in service's own web pages as the app's web view reads them:
// the settings page and the queries its links carry, the More and user
// pages, the source submission form, the template suggestion, vCard
// downloads, the own ad page, and the bad answers switched for them.
#include "StartedService.h"
#include "tools/lookup-service/LookupService.h"
#include "tools/lookup-service/WebPages.h"

#include "common/Settings.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Text.h"
#include "platform/web/WebPage.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The tests compare whole query strings, so the order of the keys matters as much as their values.
// The country has to stay first, since one test replaces it by position.
const char kSettingsQuery[] =
    "country=sv_SE&DeviceID=456789abcdef01234567910123&SMS=1&Phone=1&PhoneOut=1&Save=1&UseCache=1"
    "&ShowAddress=0&OnlyWifi=0&HideSplash=HIDESPLASH";

// Reads in binary so that Latin-1 pages keep their bytes. A file that cannot be opened gives an
// empty string, not a failure.
std::string fixture(const std::string& relative) {
    std::ifstream in(fs::path(LookupService::builtInFixturesDir()) / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Cuts at the first "?" and keeps later ones: "/a?url=/b?c=1" gives "url=/b?c=1". An address
// without "?" gives "".
std::string queryOf(const Text& url) {
    const std::string u = url.utf8();
    const std::size_t at = u.find('?');
    return at == std::string::npos ? "" : u.substr(at + 1);
}

// The base class starts a new service in SetUp for each test, so logged requests and bad answers
// set in one test do not reach the next. Requests go through get or client; document parses an
// answer already at hand, for tests that also look at its status, headers or raw body, and page
// does both steps at once.
class PagesRoute : public StartedServiceTest {
protected:
    PagesRoute() : StartedServiceTest("pages-route-") {}

    httplib::Client client(bool fallback = false) {
        httplib::Client c("127.0.0.1", fallback ? service_->fallbackPort() : service_->port());
        // The drip answer sends a piece every second, so ten seconds without data means that the
        // service hangs, not that a page is slow.
        c.set_read_timeout(10, 0);
        c.set_url_encode(false);   // targets go out exactly as written
        return c;
    }
    // The result is empty when the request itself fails, so callers check it before they use "->".
    // An HTTP error status still counts as a result.
    httplib::Result get(const std::string& target, bool fallback = false) { return client(fallback).Get(target.c_str()); }

    // Has no slash at the end: a target can be appended as it is, and cutting base().size()
    // characters off a full address gives the target back.
    std::string base(bool fallback = false) const {
        return "http://" + (fallback ? service_->fallbackHostPort() : service_->hostPort());
    }
    // The page as the web view parses it.
    WebDocument document(const httplib::Result& r, const std::string& target, bool fallback = false) const {
        // ASSERT_TRUE returns without a value and so cannot be used here. The failure is recorded
        // and an empty document returned, which leaves it to the caller's own checks to stop the
        // test.
        EXPECT_TRUE(r);
        if (!r) return {};
        const std::string type = r->get_header_value("Content-Type");
        // For "text/html; charset=iso-8859-1" the match is at 11, and skipping the 8 characters of
        // "charset=" leaves "iso-8859-1". The rest of the header is taken whole, so the charset
        // has to be its last parameter. Without one, the parser gets an empty name.
        const std::size_t cs = type.find("charset=");
        return parseWebDocument(r->body, Text(base(fallback) + target),
                                cs == std::string::npos ? Text() : Text(type.substr(cs + 8)));
    }
    WebDocument page(const std::string& target, bool fallback = false) {
        return document(get(target, fallback), target, fallback);
    }
    // Looks for the path anywhere in the address, so links to another host name, such as
    // localhost, are included. Page order and duplicates are kept.
    static std::vector<std::string> linkQueries(const WebDocument& d, const std::string& path) {
        std::vector<std::string> out;
        for (const WebLink& l : d.links)
            if (l.url.utf8().find(path + "?") != std::string::npos) out.push_back(queryOf(l.url));
        return out;
    }
    // Gives the first match in page order, or null. The pointer leads into d.links, so the
    // document has to outlive it; a temporary document would leave it dangling.
    static const WebLink* linkTo(const WebDocument& d, const std::string& part) {
        for (const WebLink& l : d.links)
            if (l.url.utf8().find(part) != std::string::npos) return &l;
        return nullptr;
    }

};

TEST_F(PagesRoute, SettingsLinksCarryTheWholeQueryWithOneValueChanged) {
    const std::string target = std::string("/settings.aspx?") + kSettingsQuery;
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "fallback port" : "main port");
        const WebDocument d = page(target, fallback);
        const std::vector<std::string> queries = linkQueries(d, "/settings.aspx");
        // Compares the whole query, so a link that drops, reorders or re-escapes any other value
        // does not count.
        auto has = [&](const std::string& q) { return std::find(queries.begin(), queries.end(), q) != queries.end(); };
        // One link per flag, the flag flipped and everything else as given.
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"SMS=1", "SMS=0"}, {"&Phone=1", "&Phone=0"}, {"PhoneOut=1", "PhoneOut=0"}, {"Save=1", "Save=0"},
                 {"UseCache=1", "UseCache=0"}, {"ShowAddress=0", "ShowAddress=1"}, {"OnlyWifi=0", "OnlyWifi=1"}}) {
            std::string q = kSettingsQuery;
            // Each "from" text has to occur in kSettingsQuery: otherwise find gives npos and
            // replace throws. For the first pair, "&SMS=1&" becomes "&SMS=0&" and the rest stays
            // as it was.
            q.replace(q.find(from), from.size(), to);
            EXPECT_TRUE(has(q)) << to;
        }
        std::string norway = kSettingsQuery;
        // The 13 characters replaced are "country=sv_SE", 8 for the key with its "=" and 5 for the
        // value.
        norway.replace(0, 13, "country=nb_NO");
        EXPECT_TRUE(has(norway));
        // Actions are put in front of the unchanged query, a place the next test relies on to tell
        // them from values carried on.
        for (const std::string action : {"ClearCache=1", "setting=1", "AutoShowPage=1", "AutoShowPage=0"})
            EXPECT_TRUE(has(action + "&" + kSettingsQuery)) << action;

        ASSERT_TRUE(linkTo(d, "mailto:"));
        ASSERT_TRUE(linkTo(d, "/index_user.aspx?"));
        // The user page gets the country and the device only; the flags stay behind.
        EXPECT_EQ(queryOf(linkTo(d, "/index_user.aspx?")->url), "country=sv_SE&DeviceID=456789abcdef01234567910123");
        // Another host name for the same port, with placeholders for the app to fill.
        const int port = fallback ? service_->fallbackPort() : service_->port();
        ASSERT_TRUE(linkTo(d, "http://localhost:"));
        EXPECT_EQ(linkTo(d, "http://localhost:")->url.utf8(),
                  "http://localhost:" + std::to_string(port) + "/settings.aspx?Save=0&DeviceID=DEVICEID&country=COUNTRY&");
        ASSERT_TRUE(linkTo(d, "/vcard.aspx?id="));
    }
}

TEST_F(PagesRoute, SettingsActionsAreShownButNotCarriedOn) {
    // All three actions are asked for at once, so that any of them leaking into the page's own
    // links would have something to leak.
    auto r = get(std::string("/settings.aspx?ClearCache=1&setting=1&AutoShowPage=0&") + kSettingsQuery);
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("The cache is cleared."), std::string::npos);
    EXPECT_NE(r->body.find("fetched anew."), std::string::npos);
    EXPECT_NE(r->body.find("opens by itself: off."), std::string::npos);
    const WebDocument d = document(r, "/settings.aspx");
    for (const std::string& q : linkQueries(d, "/settings.aspx")) {
        // Only its own link repeats an action, and only at the front.
        const std::size_t clear = q.find("ClearCache="), setting = q.find("setting=");
        // A link that carried on both actions would begin "ClearCache=1&setting=1&". ClearCache at
        // 0 would pass here, but setting at 13 fails the next check, so the two are needed
        // together.
        EXPECT_TRUE(clear == std::string::npos || clear == 0) << q;
        EXPECT_TRUE(setting == std::string::npos || setting == 0) << q;
    }
}

TEST_F(PagesRoute, EchoedValuesCannotAddLinksMarkupOrKeys) {
    // Tries each way out of an echoed value: the quote and bracket end an attribute and its tag,
    // then come a link, a script tag, and two more query keys set off by "&".
    const std::string evil = "x\"><a href=\"http://evil.example/\">x</a><script>&Save=0&country=xx&";
    // The same text percent-encoded, so that it arrives as one value and is turned back into the
    // raw text by the service.
    const std::string escaped =
        "x%22%3E%3Ca%20href%3D%22http%3A%2F%2Fevil.example%2F%22%3Ex%3C%2Fa%3E%3Cscript%3E%26Save%3D0%26country%3Dxx%26";
    const std::string q = "country=" + escaped + "&DeviceID=" + escaped + "&Save=1";
    for (const std::string& target : {"/settings.aspx?" + q, "/index_user.aspx?" + q, "/more.aspx?" + q,
                                      "/iSubmitSource_addCopy.aspx?" + q + "&txtName=" + escaped}) {
        SCOPED_TRACE(target.substr(0, 30));
        auto r = get(target);
        ASSERT_TRUE(r);
        // Checked on the raw body, as the parsed document might hide markup that a more lenient
        // reader would accept.
        EXPECT_EQ(r->body.find("<script"), std::string::npos);
        EXPECT_EQ(r->body.find("<a href=\"http://evil"), std::string::npos);
        const WebDocument d = document(r, target);
        // As many links, forms and fields as with a harmless value.
        std::string plain = target;
        // Swaps every copy of the value for "abc" to get the same request without the markup. The
        // loop ends because "abc" does not contain the text searched for. The pages are then
        // compared by count, so no fixed number of links has to be kept up to date here.
        for (std::size_t at; (at = plain.find(escaped)) != std::string::npos;) plain.replace(at, escaped.size(), "abc");
        const WebDocument harmless = page(plain);
        EXPECT_EQ(d.links.size(), harmless.links.size());
        // Has to stop the test on a mismatch, since forms[0] is read from both documents below.
        ASSERT_EQ(d.forms.size(), harmless.forms.size());
        if (!d.forms.empty()) {
            EXPECT_EQ(d.forms[0].controls.size(), harmless.forms[0].controls.size());
        }
        for (const WebLink& l : d.links) {
            // The app reads "Save=" and "country=" anywhere in an address.
            const std::string u = l.url.utf8();
            // With start 0, rfind can match only at the front, so this asks whether the address
            // begins with the text. The same call compared with 0 elsewhere means that it does
            // begin with it.
            EXPECT_EQ(u.rfind("http://evil", 0), std::string::npos) << u;
            // Inside a value the "&" and "=" have to stay escaped, as in
            // "Save%3D0%26country%3Dxx"; unescaped they would read as two keys of their own.
            EXPECT_EQ(u.find("Save=0&country=xx"), std::string::npos) << u;
            const QueryPairs pairs = parseQueryText(queryOf(l.url), PlusSign::Plus);
            const std::string device = queryValue(pairs, "DeviceID");
            // Passes over links without a device and the one with the DEVICEID placeholder. In the
            // others the value has to decode to exactly what was sent: escaped, not shortened or
            // stripped.
            if (!device.empty() && device != "DEVICEID") {
                EXPECT_EQ(device, evil) << u;
            }
        }
        for (const WebForm& f : d.forms)
            for (const WebFormControl& c : f.controls)
                if (c.name == Text("txtName")) {
                    // The parser has undone the HTML escaping here, so an equal value shows that
                    // the field holds the whole text and nothing of it ended the attribute early.
                    EXPECT_EQ(c.value.utf8(), evil);
                }
    }
}

TEST_F(PagesRoute, MoreAndUserPagesLinkWhereTheAppExpects) {
    const WebDocument more = page("/more.aspx?country=nb_NO&DeviceID=abc");
    ASSERT_TRUE(linkTo(more, "/index_user.aspx?"));
    // Both values come from the request, unlike the settings link on the user page below, which
    // holds placeholders even though a country and a device were given.
    EXPECT_EQ(queryOf(linkTo(more, "/index_user.aspx?")->url), "country=nb_NO&DeviceID=abc");
    ASSERT_TRUE(linkTo(more, "/iSubmitSource_addCopy.aspx?"));
    ASSERT_TRUE(linkTo(more, "/reklam.aspx"));
    // A page the app opens on a new screen: none of its stay-in-place names.
    const WebLink* about = linkTo(more, "/about.aspx");
    ASSERT_TRUE(about);
    // The names are looked for anywhere in the address, so even a query value with "more" in it
    // would count.
    for (const char* name : {"settings.aspx", "more", "index_user.aspx", "iSubmitSource_addCopy.", "submitsource_add"})
        EXPECT_EQ(about->url.utf8().find(name), std::string::npos) << name;
    auto aboutPage = get("/about.aspx");
    ASSERT_TRUE(aboutPage);
    EXPECT_EQ(aboutPage->status, 200);

    const WebDocument user = page("/index_user.aspx?country=nb_NO&DeviceID=abc");
    ASSERT_TRUE(linkTo(user, "/settings.aspx?"));
    EXPECT_NE(linkTo(user, "/settings.aspx?")->url.utf8().find("country=COUNTRY&DeviceID=DEVICEID&SMS=SMSFLAG"),
              std::string::npos);
    ASSERT_EQ(user.frames.size(), 1u);
    // The frame's address comes out of the parser in full, while get takes a target, so the host
    // part is cut off first.
    auto frame = get(user.frames[0].url.utf8().substr(base().size()));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 200);
}

TEST_F(PagesRoute, OwnAdPageHasAWebLinkAndAnotherScheme) {
    for (const std::string target : {"/reklam.aspx", "/reklam.aspx?failed=true"}) {
        const WebDocument d = page(target);
        std::vector<std::string> schemes;
        for (const WebLink& l : d.links) schemes.push_back(schemeOfURL(l.url).utf8());
        // Compares the whole list, so the order and the number of links count too: one web link,
        // then one phone link, whether or not the ad failed.
        EXPECT_EQ(schemes, (std::vector<std::string>{"http", "tel"})) << target;
    }
    auto failed = get("/reklam.aspx?failed=true");
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->body.find("No ad right now"), std::string::npos);
}

TEST_F(PagesRoute, SubmissionFormKeepsItsFieldOrderAndFillsGivenValues) {
    const std::string context = "/iSubmitSource_addCopy.aspx?country=sv_SE&DeviceID=abc";
    // The app's reload: the suggestion unescaped, "+" a plus, non-ASCII as UTF-8.
    const std::string target = context + "&txtName=.+%3Cb%20class=%22name%22%3E(.+)%3C/b%3E&txtCity=Malm%C3%B6&Public=0";
    auto r = get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=iso-8859-1");
    const WebDocument d = document(r, target);
    ASSERT_EQ(d.forms.size(), 1u);
    const WebForm& form = d.forms[0];
    EXPECT_EQ(form.method.utf8(), "POST");
    // The action keeps the country and the device but none of the field values. After a submission
    // the fields can therefore be filled only from the posted body.
    EXPECT_EQ(form.action.utf8(), base() + context);
    std::vector<std::string> names;
    for (const WebFormControl& c : form.controls) names.push_back(c.name.utf8());
    // The indexes used below rest on this order: 0 is Public, 2 txtUrl, 3 txtName and 7 txtCity.
    // So does the start of the submitted body.
    EXPECT_EQ(names, (std::vector<std::string>{"Public", "txtWho", "txtUrl", "txtName", "txtLastName", "txtAddress",
                                               "txtPostalCode", "txtCity", "txtCustom", "txtParserName", "btnTest",
                                               "btnShow"}));
    EXPECT_EQ(form.controls[0].value.utf8(), "0");
    // In the address "+" stands for itself and %20 for the space. Read as form data, ".+" would
    // turn into ". " and break the pattern.
    EXPECT_EQ(form.controls[3].value.utf8(), ".+<b class=\"name\">(.+)</b>");
    EXPECT_EQ(form.controls[7].value.utf8(), "Malm\u00f6");

    // Submitted as the web view does: the body the app reads, then the form again.
    Text problem;
    // Two fields are typed in and the others go out with the values the page gave them. d.latin1
    // passes on the page's charset, which decides how non-ASCII letters are written in the body.
    auto sent = submitWebForm(form, {{Text("txtWho"), Text("0846500400")}, {Text("txtUrl"), Text("http://x/?who=[who]")}},
                              Text("btnTest"), d.latin1, &problem);
    ASSERT_TRUE(sent) << problem.utf8();
    EXPECT_EQ(sent->body.rfind("Public=0&txtWho=0846500400&txtUrl=", 0), 0u) << sent->body;
    // A form body has the opposite rule to the address above: a plus is written %2B and a space
    // "+", so ".+<b class" becomes ".%2B%3Cb+class".
    EXPECT_NE(sent->body.find("&txtName=.%2B%3Cb+class"), std::string::npos) << sent->body;
    EXPECT_NE(sent->body.find("&txtCity=Malm%F6&"), std::string::npos) << sent->body;   // ISO Latin-1
    // Drops the GET that fetched the form, so that the log checked below holds the POST alone.
    service_->clearRequests();
    auto posted = client().Post(context.c_str(), sent->body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    const WebDocument again = document(posted, context);
    ASSERT_EQ(again.forms.size(), 1u);
    EXPECT_EQ(again.forms[0].controls[2].value.utf8(), "http://x/?who=[who]");
    EXPECT_EQ(again.forms[0].controls[3].value.utf8(), ".+<b class=\"name\">(.+)</b>");
    // The letter came in as UTF-8 (C3 B6), went out as Latin-1 (F6) and has to be the same letter
    // again, so the service must decode a posted body differently from an address.
    EXPECT_EQ(again.forms[0].controls[7].value.utf8(), "Malm\u00f6");

    // The POST is logged with its body.
    auto log = service_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body, sent->body);
    EXPECT_NE(log[0].logLine().find(" | body: Public=0&txtWho="), std::string::npos);
    // Other pages take no POST.
    auto refused = client().Post("/settings.aspx", "a=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
}

TEST_F(PagesRoute, TemplateSuggestionForPagesItCanCut) {
    struct Case {
        std::string page;
        std::string name;   // the suggested txtName, "" for no suggestion
    };
    // The fixture in Latin-1 is converted first, because the address is built as UTF-8 text. The
    // last two cases are a page without a match and no page at all; both have to be answered
    // without a suggestion.
    const Case cases[] = {
        {fixture("dir/marchbank/02079460123.html"), "<b class=\"name\">(.+)</b>"},
        {fixture("dir/solsken/0313900601.html"), "<span class=\"given\">(.+)</span>"},
        {Text::fromLatin1(fixture("dir/kvarteret/0980319201.html")).utf8(), "Namn:.+<td>(.+)</td>"},
        {fixture("dir/solsken/none.html"), ""},
        {"", ""},
    };
    // Holds a "?" and a "=" of its own, which stay unescaped in the request and must not confuse
    // the service about where the url value begins.
    const std::string source = "http://" + service_->hostPort() + "/dir/marchbank?who=02079460123";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As the app asks: page and source address put in as they are, the
        // whole address escaped as a URL ("?", "&" and "=" stay as they are).
        const std::string url = percentEscapeLegalURL(Text(base() + "/TryParse2.aspx?Response=" + c.page + "&url=" + source)).utf8();
        auto r = get(url.substr(base().size()));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        if (c.name.empty()) {
            // No suggestion is still a normal answer with status 200; only the missing txtName
            // tells the two apart.
            EXPECT_EQ(r->body.find("txtName"), std::string::npos) << r->body;
            continue;
        }
        ASSERT_EQ(r->body.rfind("txtName=", 0), 0u) << r->body;
        EXPECT_NE(r->body.find("&txtLastName="), std::string::npos);
        EXPECT_EQ(r->body.find(' '), std::string::npos);
        // The app unescapes the suggestion into the form's address and loads
        // that as it stands; the form shows the template.
        const std::string sent = "/iSubmitSource_addCopy.aspx?country=sv_SE&" +
                                 percentUnescapeUTF8(Text(r->body)).utf8() + "&Public=1&txtWho=02079460123";
        // After one round of unescaping there may be no space, quote or angle bracket left, as the
        // target goes out just as written. The suggestion therefore has to be escaped twice: a "<"
        // sent as %253C becomes %3C here and "<" in the form.
        ASSERT_EQ(sent.find_first_of(" \"<>"), std::string::npos) << sent;
        const WebDocument d = document(get(sent), sent);
        ASSERT_EQ(d.forms.size(), 1u);
        EXPECT_EQ(d.forms[0].controls[3].value.utf8(), c.name);
    }
    // The request is logged as sent, a second "?" and all.
    const auto log = service_->requests();
    ASSERT_FALSE(log.empty());
    // The first entry is the request for the first case; the form requests made in the loop are
    // logged after it.
    EXPECT_NE(log.front().target.find("&url=http://" + service_->hostPort() + "/dir/marchbank?who="), std::string::npos);
}

TEST_F(PagesRoute, VCardsComeAsFilesTheWebViewDoesNotShow) {
    struct Case {
        std::string id, charset, name;
    };
    // Each name is given in the bytes of its own charset: the first letter is C3 85 in UTF-8, D6
    // in Latin-1. The literal is split after \xd6 because the b and e of "berg" are hex digits and
    // would be taken into the escape.
    for (const Case& c : {Case{"1", "utf-8", "N:Lindqvist;\xc3\x85sa;"}, Case{"2", "iso-8859-1", "N:\xd6" "berg;Bj\xf6rn;"}}) {
        auto r = get("/vcard.aspx?id=" + c.id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/x-vcard; charset=" + c.charset);
        EXPECT_EQ(r->body.rfind("BEGIN:VCARD", 0), 0u);
        EXPECT_NE(r->body.find(c.name), std::string::npos) << c.id;
    }
    // An unknown number, an empty id, a path leading out of the folder (%2F is a slash) and a
    // number with a letter after it. The id has to match as a whole: "1x" must not be served as
    // card 1.
    for (const std::string id : {"3", "", "..%2F..%2Fparsers%2Fsv_SE", "1x"}) {
        auto r = get("/vcard.aspx?id=" + id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << id;
        EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    }
}

TEST_F(PagesRoute, BadAnswersForWebPagesLeaveTheOtherRoutesAlone) {
    const std::string target = std::string("/settings.aspx?") + kSettingsQuery;
    service_->setBadAnswer(ServiceRoute::WebPages, BadAnswer::RedirectLoop);
    auto loop = get(target);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->status, 302);
    // The redirect leads to the very address that was asked for, query included, so a client that
    // follows it never arrives.
    EXPECT_EQ(loop->get_header_value("Location"), base() + target);
    auto dirPage = get("/dir/solsken?who=0846500400");   // directory pages answer normally
    ASSERT_TRUE(dirPage);
    EXPECT_NE(dirPage->body.find("Linnea"), std::string::npos);

    // Setting a mode replaces the earlier one for that route, so the steps of this test need no
    // reset in between.
    service_->setBadAnswer(ServiceRoute::WebPages, BadAnswer::RedirectScheme);
    auto scheme = get("/more.aspx");
    ASSERT_TRUE(scheme);
    EXPECT_EQ(scheme->get_header_value("Location").rfind("file://", 0), 0u);

    service_->setBadAnswer(ServiceRoute::WebPages, BadAnswer::Huge);
    service_->setHugeBytes(256 * 1024);
    auto huge = get("/index_user.aspx");
    ASSERT_TRUE(huge);
    // The size has to be exactly the 262144 bytes set above, and the check after it shows that the
    // filler holds no links.
    EXPECT_EQ(huge->body.size(), 256u * 1024);
    EXPECT_EQ(huge->body.find("<a "), std::string::npos);

    // A drip: the first half of the page, then a piece every clock second, without end.
    service_->setBadAnswer(ServiceRoute::WebPages, BadAnswer::Drip);
    // Switched on together with the drip, so that both routes have a bad answer of a different
    // kind at the same time.
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::Html);
    std::string got;
    int pieces = 0;
    // Returning false ends the transfer, which would otherwise go on for good. Until the heading
    // has arrived the first half of the condition is true and nothing is counted. From then on
    // each call adds one: 1 to 5 go on, the sixth makes 6 < 6 false and stops. The result of Get
    // is ignored, since a transfer broken off this way is reported as failed.
    client().Get(target.c_str(), [&](const char* data, size_t n) {
        got.append(data, n);
        return got.find("<h1>Ringvane settings</h1>") == std::string::npos || ++pieces < 6;
    });
    EXPECT_GE(pieces, 6);
    EXPECT_NE(got.find("<!-- . -->"), std::string::npos);
    // The closing tag belongs to the second half of the page, which a drip does not reach.
    EXPECT_EQ(got.find("</html>"), std::string::npos);
    // The pages' mode is not the web pages' one.
    auto html = get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(html);
    // The same address gave this name earlier in the test, so its absence comes from the mode set
    // for Pages, not from the drip.
    EXPECT_EQ(html->body.find("Linnea"), std::string::npos);
}

}  // namespace
