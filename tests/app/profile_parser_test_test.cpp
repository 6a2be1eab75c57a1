// The parser test of the service's source submission form: the source page
// fetched and cut by a template made of the form, the page shown, or the
// service's suggestion loaded into the form.
#include "ProfileScreen.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Opens the submission form as the shown page and submits it through the web view. The tests then
// judge the outcome by the requests each of the two hosts received, the alerts and the searching
// flag.
class ProfileParserTest : public ProfileScreenTest {
protected:
    void SetUp() override {
        ProfileScreenTest::SetUp();
        // The action's "?src=1" sets posts and reloads apart from the first load. No test fills in
        // the hidden Public field, yet its value has to turn up in the reload address.
        sites().page("/iSubmitSource_addCopy.aspx",
                     "<form method='post' action='/iSubmitSource_addCopy.aspx?src=1'>"
                     "<input name='txtWho'><input name='txtUrl'><input name='txtName'><input name='txtLastName'>"
                     "<input name='txtAddress'><input name='txtPostalCode'><input name='txtCity'>"
                     "<input name='txtCustom'><input type='hidden' name='Public' value='1'>"
                     "<input name='txtParserName'>"
                     "<input type='submit' name='btnTest' value='Test'><input type='submit' name='btnShow' value='Show'>"
                     "</form>");
        sites().page("/dir/0812345", "<p>Namn: <b>Anna</b> <i>Berg</i></p>", "text/html; charset=iso-8859-1");
        open(sites().serviceUrl("/iSubmitSource_addCopy.aspx"));
        EXPECT_TRUE(waitForLoad("/iSubmitSource_addCopy.aspx"));
        settle();
        // Forgetting the form's first load makes the first recorded line the first request that a
        // submission causes.
        sites().forgetRequests();
    }

    // The "[who]" in the address is replaced by txtWho when the page is fetched, so 0812345 gives
    // /dir/0812345. Both patterns may be empty, and the button's name picks between testing and
    // showing.
    void submit(const char* name, const char* lastName, const char* button) {
        web()->submitForm({{Text("txtWho"), Text("0812345")},
                           {Text("txtUrl"), Text(sites().otherUrl("/dir/[who]"))},
                           {Text("txtName"), Text(name)},
                           {Text("txtLastName"), Text(lastName)},
                           {Text("txtCity"), Text("ab")},
                           {Text("txtParserName"), Text("Dir")}},
                          Text(button));
        settle();
    }
    // The source page lives on the other host, so an empty list means that no parser test fetched
    // it.
    std::vector<std::string> directoryRequests() const { return requestLines(sites().otherRequests()); }
};

TEST_F(ProfileParserTest, TestShowsTheFieldsTheFormCutsOut) {
    submit("<b>(.+)</b>", "<i>(.+)</i>", "Test");
    EXPECT_EQ(directoryRequests(), std::vector<std::string>{"GET /dir/0812345 HTTP/1.1"});
    EXPECT_EQ(alerts(), std::vector<std::string>{"Matches: name: Anna\nlastName: Berg"});
    // Each "(.+)" of the form becomes "[s]" in the template: "<b>(.+)</b>" turns into
    // "<b>[s]</b>", which cuts "Anna" out of the page. The city "ab" adds no entry.
    EXPECT_TRUE(log.contains("search : [tag]name[etag]<b>[s]</b>[e]lastname[etag]<i>[s]</i>[e][endlank]"));
    // The form itself still posts and loads in place; its finish ends the test.
    EXPECT_EQ(depth(), 1u);
    EXPECT_FALSE(Profile::pageState().searching);
}

TEST_F(ProfileParserTest, ShowShowsTheSourcePage) {
    submit("", "", "Show");
    EXPECT_EQ(alerts(), std::vector<std::string>{"Response from Server: <p>Namn: <b>Anna</b> <i>Berg</i></p>"});
}

TEST_F(ProfileParserTest, NoMatchAsksTheServiceAndReloadsTheFormWithItsSuggestion) {
    // The suggestion is itself a query text: its "Namn%3A" arrives in the reload address as
    // "Namn:". The pattern submitted below looks for a <u> element, which the page lacks, so
    // nothing matches.
    sites().page("/TryParse2.aspx", "txtName=Namn%3A&txtLastName=", "text/plain");
    submit("<u>(.+)</u>", "", "Test");
    std::vector<std::string> lines = requestLines(sites().serviceRequests());
    ASSERT_GE(lines.size(), 2u);
    // The service is asked before anything else reaches it, with the fetched page escaped in
    // Response. Only the start of the line is compared, and the url is checked just up to its
    // port.
    EXPECT_EQ(lines[0].rfind("GET /TryParse2.aspx?Response=%3Cp%3ENamn:%20%3Cb%3EAnna", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("&url=http://127.0.0.1:"), std::string::npos) << lines[0];
    // The reload address is the form's action, then the suggestion, then the form's own Public,
    // txtWho, txtUrl and txtParserName. Here "[who]" stays a placeholder, merely escaped, so the
    // form gets back the address as it was typed.
    const std::string reload = "GET /iSubmitSource_addCopy.aspx?src=1&txtName=Namn:&txtLastName=&Public=1"
                               "&txtWho=0812345&txtUrl=" + sites().otherUrl("/dir/%5Bwho%5D") + "&txtParserName=Dir HTTP/1.1";
    EXPECT_NE(std::find(lines.begin(), lines.end(), reload), lines.end());
    EXPECT_TRUE(alerts().empty());

    // Without a suggestion: "No match".
    sites().page("/TryParse2.aspx", "no suggestion", "text/plain");
    // A set flag would make the next submission only post, so it is cleared before the second
    // test.
    Profile::pageState().searching = false;
    submit("<u>(.+)</u>", "", "Test");
    EXPECT_EQ(alerts(), std::vector<std::string>{"Matches: No match"});
}

// The form's own values go into the reload escaped: a "%" or a letter beyond
// ASCII still gives an address that loads, and the test ends with its load.
TEST_F(ProfileParserTest, TheSuggestionReloadCarriesAnyFormValue) {
    sites().page("/TryParse2.aspx", "txtName=Namn%3A&txtLastName=", "text/plain");
    web()->submitForm({{Text("txtWho"), Text("S\u00f6derhamn")},
                       {Text("txtUrl"), Text(sites().otherUrl("/dir/[who]"))},
                       {Text("txtName"), Text("<u>(.+)</u>")},
                       {Text("txtParserName"), Text("100% s\u00e4ker")}},
                      Text("Test"));
    settle();
    // The form text is read as ISO Latin-1, and its "+" stays a "+".
    const std::vector<std::string> lines = requestLines(sites().serviceRequests());
    // "ö" is posted as the bytes C3 B6. Read as Latin-1 they are two letters, and escaping those
    // as UTF-8 gives %C3%83%C2%B6. The "%" becomes %25, and the space, posted as "+", remains one.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               // Matching the start and a later part leaves out the other host's
                               // address, which stands between them.
                               return l.rfind("GET /iSubmitSource_addCopy.aspx?src=1&txtName=Namn:&txtLastName=&Public=1"
                                              "&txtWho=S%C3%83%C2%B6derhamn&txtUrl=",
                                              0) == 0 &&
                                      l.find("/dir/%5Bwho%5D&txtParserName=100%25+s%C3%83%C2%A4ker HTTP/1.1") !=
                                          std::string::npos;
                           }),
              lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(Profile::pageState().searching);
}

TEST_F(ProfileParserTest, ASecondSubmissionWhileATestRunsOnlyPosts) {
    // Setting the flag by hand stands for a test still under way, without having to time two
    // submissions.
    Profile::pageState().searching = true;
    submit("<b>(.+)</b>", "", "Test");
    EXPECT_TRUE(directoryRequests().empty());
    EXPECT_TRUE(alerts().empty());
    const std::vector<std::string> lines = requestLines(sites().serviceRequests());
    // The post must still go through exactly once, since the flag holds back the test and not the
    // form.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /iSubmitSource_addCopy.aspx?src=1 HTTP/1.1"), 1);
}

// A form posted anywhere but to the service tests nothing.
TEST_F(ProfileParserTest, OnlyAFormPostedToTheServiceIsTested) {
    // The path resembles the service's own and the button is again btnTest, so the host is what
    // sets this form apart.
    sites().page("/form.aspx", "<form method='post' action='" + sites().otherUrl("/submitsource_add") +
                                   "'><input name='txtUrl'><input type='submit' name='btnTest' value='Test'></form>");
    open(sites().serviceUrl("/form.aspx"));
    ASSERT_TRUE(waitForLoad("/form.aspx"));
    settle();
    web()->submitForm({{Text("txtUrl"), Text(sites().otherUrl("/dir"))}}, Text("Test"));
    settle();
    // The form's own post is the sole request; a parser test would have added a GET for /dir.
    EXPECT_EQ(directoryRequests(), std::vector<std::string>{"POST /submitsource_add HTTP/1.1"});
    EXPECT_TRUE(alerts().empty());
}

}  // namespace
