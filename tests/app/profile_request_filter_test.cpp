// The page screen's request filter with real loads: filling and write-back
// for the service only, staying in place or pushing a new screen, the
// system's links, the address entry and the error alerts.
#include "ProfileScreen.h"

#include "app/Hello_SOAPViewController.h"
#include "platform/device/Device.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class ProfileRequestFilter : public ProfileScreenTest {
protected:
    void SetUp() override {
        ProfileScreenTest::SetUp();
        const std::string other = sites().otherUrl("/settings.aspx?Save=0&DeviceID=DEVICEID&country=COUNTRY&");
        sites().page("/settings.aspx",
                     "<a href='/settings.aspx?country=sv_SE&Save=0&'>Flip</a>"
                     "<a href='/about.aspx'>About</a>"
                     "<a href='/jump'>Jump</a>"
                     "<a href='/loop'>Loop</a>"
                     "<a href='mailto:info@example.com'>Mail</a>"
                     "<a href='tel:+1900123?mailto'>Dial</a>"
                     "<a href='/about.aspx?id=DEVICEID'>Mine</a>"
                     "<a href='" + other + "'>Other</a>"
                     "<form method='post' action='/about.aspx'><input name='q'>"
                     "<input type='submit' name='go' value='Go'></form>");
        sites().page("/about.aspx", "<a href='/furthermore.aspx'>Further</a><iframe src='/inner.aspx'></iframe>");
        sites().page("/inner.aspx", "<p>inside</p>");
        sites().page("/furthermore.aspx", "<p>further</p>");
        sites().page("/elsewhere.aspx", "<p>elsewhere</p>");
        sites().route("/jump", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/about.aspx"); });
        sites().route("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    }

    // The Settings tab's page, loaded.
    void openSettings() {
        open(sites().serviceUrl("/settings.aspx?country=COUNTRY&Save=SAVEFLAG&"), true);
        ASSERT_TRUE(waitForLoad("/settings.aspx?country=sv_SE&Save=1&"));
        settle();
        clearEvents();
        sites().forgetRequests();
    }
    void tap(const char* link) {
        web()->tapLink(Text(link));
        settle();
    }
};

const char* const kSettingsStart =
    "/settings.aspx?country=COUNTRY&DeviceID=DEVICEID&SMS=SMSFLAG&Phone=PHONEFLAG&PhoneOut=PHONEOUTFLAG&Save=SAVEFLAG"
    "&UseCache=USECACHE&ShowAddress=SHOWADDRESS&OnlyWifi=ONLYWIFI&HideSplash=HIDESPLASH";

TEST_F(ProfileRequestFilter, TheSettingsStartAddressIsFilledAndWrittenBack) {
    defaults().setObject(PlistValue(Text("20260101")), "urldate");
    open(sites().serviceUrl(kSettingsStart), true);
    ASSERT_TRUE(waitForLoad("HideSplash"));
    settle();

    const std::string filled = "/settings.aspx?country=sv_SE&DeviceID=" + GetUDID().utf8() +
                               "&SMS=1&Phone=1&PhoneOut=1&Save=1&UseCache=1&ShowAddress=0&OnlyWifi=0&HideSplash=HIDESPLASH";
    // Only the filled address reaches the service, once.
    EXPECT_EQ(requestLines(sites().serviceRequests()), std::vector<std::string>{"GET " + filled + " HTTP/1.1"});
    EXPECT_EQ(shownUrl(), sites().serviceUrl(filled));
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"countrySetting", "sv_SE"}, {"LookupSMS", "1"}, {"LookupPhone", "1"}, {"LookupPhoneOut", "1"},
             {"SaveContact", "1"}, {"UseCache", "1"}, {"ShowAddress", "0"}, {"OnlyWifi", "0"}})
        EXPECT_EQ(text(key), value) << key;
    EXPECT_FALSE(has("urldate"));   // set to "0" by the view, removed by the country

    // The first request of the process starts the advertising, once.
    EXPECT_EQ(delegate->adsCalls, 1);
    EXPECT_TRUE(send<bool>(send<Ref<Object>>(screen, "viewThink"), "isHidden"));
    EXPECT_EQ(send<CGRect>(send<Ref<Object>>(screen, "webview"), "frame"), CGRectMake(0, 0, 320, 456));
    EXPECT_TRUE(send<bool>(send<Ref<Object>>(screen, "webview"), "scalesPageToFit"));
    EXPECT_EQ(send<Text>(send<Ref<Object>>(screen, "navigationItem"), "title"), Text("Settings"));
    EXPECT_TRUE(log.contains("Web3") && log.contains("Web5"));
}

TEST_F(ProfileRequestFilter, LinksStayInPlaceOrOpenANewScreen) {
    openSettings();
    tap("Flip");   // holds "settings.aspx"
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(text("SaveContact"), "0");
    EXPECT_EQ(shownUrl(), sites().serviceUrl("/settings.aspx?country=sv_SE&Save=0&"));

    tap("About");
    ASSERT_EQ(depth(), 2u);
    EXPECT_TRUE(send<bool>(top(), "fullHeight"));
    EXPECT_EQ(send<Text>(top(), "startUrl"), Text(sites().serviceUrl("/about.aspx")));
    EXPECT_EQ(shownUrl(), sites().serviceUrl("/about.aspx"));
    // Its frame loads inside it; a page holding "more" stays in place.
    EXPECT_EQ(web()->documents().size(), 2u);
    tap("Further");
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(shownUrl(), sites().serviceUrl("/furthermore.aspx"));
    EXPECT_EQ(delegate->adsCalls, 1);

    // A tapped link that needs filling is still the user's: it opens a new
    // screen with the filled address.
    send<Ref<Object>>(shown->navigation, "popViewControllerAnimated:", false);
    settle();
    tap("Mine");
    ASSERT_EQ(depth(), 2u);
    EXPECT_EQ(shownUrl(), sites().serviceUrl("/about.aspx?id=" + GetUDID().utf8()));
    EXPECT_FALSE(log.containsPart(GetUDID().utf8()));
}

// A new screen would load the form's address without its fields.
TEST_F(ProfileRequestFilter, APostedFormLoadsInPlaceWithItsFields) {
    openSettings();
    web()->submitForm({{Text("q"), Text("x")}}, Text("Go"));
    settle();
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(requestLines(sites().serviceRequests()).at(0), "POST /about.aspx HTTP/1.1");
}

// Redirects and loads the page starts itself are no taps of the user's: a
// redirect loop ends in an error, with one new screen for the one tap.
TEST_F(ProfileRequestFilter, RedirectsAndScriptLoadsNeverPush) {
    openSettings();
    tap("Jump");
    ASSERT_EQ(depth(), 2u);
    EXPECT_EQ(shownUrl(), sites().serviceUrl("/about.aspx"));

    Ref<Object> request = send<Ref<Object>>(NSURLRequest::cls(), "requestWithURL:",
                                            makeObject<NSURL>(Text(sites().serviceUrl("/elsewhere.aspx"))));
    send<void>(web(), "loadRequest:", request);
    settle();
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(shownUrl(), sites().serviceUrl("/elsewhere.aspx"));

    send<Ref<Object>>(shown->navigation, "popViewControllerAnimated:", false);
    settle();
    tap("Loop");
    EXPECT_EQ(depth(), 2u);
    EXPECT_EQ(alerts(), std::vector<std::string>{
                            "Ringvane: Error loading page (No internet connection?) Please restart the application!"});
}

TEST_F(ProfileRequestFilter, OnlyAMailtoSchemeGoesToTheSystem) {
    openSettings();
    tap("Mail");
    EXPECT_EQ(UIApplication::openedURLs(), std::vector<Text>{Text("mailto:info@example.com")});
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(shownUrl(), sites().serviceUrl("/settings.aspx?country=sv_SE&Save=1&"));

    // "mailto" inside another address is only a word in it; a scheme the
    // page screen cannot load opens no blank screen.
    tap("Dial");
    EXPECT_EQ(UIApplication::openedURLs().size(), 1u);
    EXPECT_EQ(depth(), 1u);
    EXPECT_TRUE(log.contains("link not opened tel:+1900123?mailto"));
    EXPECT_TRUE(alerts().empty());
}

// A page on another host that frames, redirects, posts or links to the
// service gets none of the service's powers; a service page's own frame
// keeps them.
TEST_F(ProfileRequestFilter, OnlyTheServicesOwnNavigationsHaveItsPowers) {
    const std::string news = sites().serviceUrl("/news.aspx?Save=0&ClearCache=1&setting=1&UseCache=0&AutoShowPage=1&");
    sites().page("/hostile.aspx",
                 "<iframe src='" + news + "'></iframe>"
                 "<iframe src='/bounce'></iframe>"
                 "<iframe src='mailto:x@example.com'></iframe>"
                 "<a href='" + sites().serviceUrl("/news.aspx?ShowAddress=1&id=DEVICEID") + "'>Flip it</a>"
                 "<form method='post' action='" + sites().serviceUrl("/submitsource_add") + "'>"
                 "<input name='txtUrl' value='" + sites().otherUrl("/dir") + "'><input name='txtName' value='(.+)'>"
                 "<input type='submit' name='btnTest' value='Test'></form>");
    sites().route("/bounce", [news](const httplib::Request&, httplib::Response& res) { res.set_redirect(news); });
    sites().page("/news.aspx", "<p>news</p>");
    sites().page("/dir", "<p>page</p>");
    sites().page("/framing.aspx", "<iframe src='/news.aspx?OnlyWifi=1&'></iframe>");
    defaults().setObject(PlistValue(Text("Anna;!0812345")), "cacheList");
    defaults().synchronize();
    openSettings();

    // The user's tap on the service page takes them to the other host's page.
    sites().page("/settings.aspx", "<a href='" + sites().otherUrl("/hostile.aspx") + "'>Away</a>");
    tap("Flip");
    tap("Away");
    ASSERT_EQ(depth(), 2u);
    EXPECT_EQ(shownUrl(), sites().otherUrl("/hostile.aspx"));
    tap("Flip it");   // a new screen, as the user's taps open, but a plain page
    send<Ref<Object>>(shown->navigation, "popViewControllerAnimated:", false);
    settle();
    web()->submitForm({}, Text("Test"));
    settle();

    for (const char* key : {"changed", "AutoShowPage", "OnlyWifi", "UseCache", "ShowAddress"})
        EXPECT_FALSE(has(key)) << key;
    EXPECT_EQ(text("SaveContact"), "0");   // the user's own "Flip" on the service page
    EXPECT_EQ(text("cacheList"), "Anna;!0812345");
    EXPECT_TRUE(UIApplication::openedURLs().empty());
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(Profile::pageState().searching);
    const std::vector<std::string> other = requestLines(sites().otherRequests());
    EXPECT_EQ(std::count(other.begin(), other.end(), "GET /dir HTTP/1.1"), 0);   // no parser test
    const std::vector<std::string> service = requestLines(sites().serviceRequests());
    // Loaded as plain pages: nothing filled in.
    EXPECT_NE(std::find(service.begin(), service.end(), "GET /news.aspx?ShowAddress=1&id=DEVICEID HTTP/1.1"),
              service.end());
    EXPECT_EQ(std::count(service.begin(), service.end(),
                         "GET /news.aspx?Save=0&ClearCache=1&setting=1&UseCache=0&AutoShowPage=1& HTTP/1.1"),
              2);   // the frame and the redirect's hop

    // A frame of the service's own page writes back.
    send<std::vector<Ref<Object>>>(shown->navigation, "popToRootViewControllerAnimated:", false);
    settle();
    send<void>(web(), "loadRequest:",
               send<Ref<Object>>(NSURLRequest::cls(), "requestWithURL:",
                                 makeObject<NSURL>(Text(sites().serviceUrl("/framing.aspx")))));
    settle();
    EXPECT_EQ(text("OnlyWifi"), "1");
}

TEST_F(ProfileRequestFilter, AnotherHostLoadsUnfilledAndWritesNothing) {
    openSettings();
    tap("Other");
    ASSERT_EQ(requestLines(sites().otherRequests()),
              std::vector<std::string>{"GET /settings.aspx?Save=0&DeviceID=DEVICEID&country=COUNTRY& HTTP/1.1"});
    EXPECT_EQ(text("SaveContact"), "1");   // as the settings page left it
    EXPECT_EQ(text("countrySetting"), "sv_SE");
    // The web view sends no Referer, so the filled address stays with the service.
    for (const SeenRequest& r : sites().otherRequests())
        EXPECT_EQ(std::count(r.headerNames.begin(), r.headerNames.end(), "Referer"), 0);

    // A start address on another host: the same.
    defaults().removeObjectForKey("countrySetting");
    shown.reset();
    open(sites().otherUrl("/settings.aspx?country=COUNTRY&DeviceID=DEVICEID"));
    ASSERT_TRUE(waitForLoad("DeviceID=DEVICEID"));
    EXPECT_FALSE(has("countrySetting"));
}

TEST_F(ProfileRequestFilter, TypedAddressesLoadAsWebAddresses) {
    openSettings();
    Ref<Object> bar = send<Ref<Object>>(screen, "searchBar");
    ASSERT_TRUE(bar);
    const std::string host = sites().serviceHost();
    send<void>(bar, "setText:", Text(host + "/about.aspx"));
    send<void>(screen, "searchBarSearchButtonClicked:", bar);
    settle();
    EXPECT_EQ(shownUrl(), "http://" + host + "/about.aspx");

    send<void>(bar, "setText:", Text("Http://" + host + "/furthermore.aspx"));
    send<void>(screen, "searchBarSearchButtonClicked:", bar);
    settle();
    EXPECT_EQ(shownUrl(), "Http://" + host + "/furthermore.aspx");
    EXPECT_EQ(depth(), 1u);
}

TEST_F(ProfileRequestFilter, AFailureInTheFilterLoadsTheRequestUnfilled) {
    setMobileGestaltUniqueDeviceID(Text("short"));   // no device identifier can be made of it
    open(sites().serviceUrl("/settings.aspx?DeviceID=DEVICEID&"));
    const bool loaded = waitForLoad("DeviceID=DEVICEID");
    setMobileGestaltUniqueDeviceID(Text());
    EXPECT_TRUE(loaded);
    EXPECT_EQ(alerts(), std::vector<std::string>{"Ringvane: No internet connection"});
}

}  // namespace
