/*
 * Tests how the parser list is asked for and accepted: the values that go into the request, its
 * URL, the signature on the reply, and the choice between a held list, the first host and the
 * fallback host. Most list tests call obtainParserList() with a fake fetcher and a banner
 * recorder, then look at the returned step, the engine's dataString, the URLs and the banners. The
 * last test sends the same request through the real page fetcher to a local server. Device, locale
 * and preference values are process-wide, so tests set the ones they depend on first.
 */
#include "library/ParserRequest.h"
#include "library/UIDeviceHardware.h"
#include "library/data.h"
#include "library/htmlclass.h"
#include "platform/crypto/Hmac.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UIKit.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A call view the phone made from its own label class.
class TestCallLabel : public UILabel {
public:
    OBJC_CLASS(TestCallLabel, UILabel)
};
// Nothing is added to the class, because the CALL test needs only its descent from UILabel.
void TestCallLabel::setUpClass(Class*) {}

// Filled in by hand instead of through make(), so the URL does not depend on the device settings
// or the current day. The date reads as year 2014, month 02, day 36 of the year.
ParserRequest sampleRequest() {
    ParserRequest r;
    r.country = "sv_SE";
    r.device = "456789abcdef01234567910123";
    r.identifier = "ID";
    r.os = "7.1.2";
    r.ask = 1;
    r.call = "";
    r.date = "20140236";
    r.phone = "iPhone6,1";
    return r;
}

// Three different names let a test tell which one was used: the first is asked first, the second
// is the fallback, and the third appears only in the banner text.
const ServiceHosts kHosts{"service.test", "fallback.test", "lookup.test"};

// Stands in for the run's page fetcher: hands out its replies in order and
// keeps the URLs asked for.
struct FakeService {
    FakeService() = default;
    explicit FakeService(std::vector<Text> r) : replies(std::move(r)) {}
    std::vector<Text> replies;
    std::vector<Text> urls;
    ParserFetch fetch() {
        // The function holds a pointer to this object, so the FakeService must stay in place while
        // the function is in use. The URL is stored before the reply is picked, hence size() - 1:
        // the first call reads replies[0]. Once the replies run out the answer is an absent text,
        // as for a fetch that failed.
        return [this](const Text& url) {
            urls.push_back(url);
            return urls.size() <= replies.size() ? replies[urls.size() - 1] : Text();
        };
    }
};

struct Banners {
    std::vector<Text> shown;
    InfoBanner post() {
        return [this](const Text& t) { shown.push_back(t); };
    }
};

class ParserListRequest : public ::testing::Test {
protected:
    void SetUp() override { useTestSettings(); }
};

// The id is the last 20 characters, then "91", then the first four. Twenty characters is the
// shortest input that works, and there the tail is the whole text; 19 characters, an empty text
// and an absent one all throw.
TEST_F(ParserListRequest, DeviceIdIsTheTailNinetyOneAndTheHead) {
    EXPECT_EQ(deviceId("0123456789abcdef0123456789abcdef01234567"), Text("456789abcdef01234567910123"));
    EXPECT_EQ(deviceId("abcdefghijklmnopqrst"), Text("abcdefghijklmnopqrst91abcd"));
    for (const Text& shortUdid : {Text("abcdefghijklmnopqrs"), Text(""), Text()}) {
        try {
            deviceId(shortUdid);
            ADD_FAILURE() << "no exception for " << shortUdid.utf8();
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), "NSRangeException");
        }
    }
}

TEST_F(ParserListRequest, RawIdentifierPrefersMobileGestalt) {
    setMobileGestaltUniqueDeviceID("ffffffffffffffffffffffffffffffffffffffff");
    EXPECT_EQ(rawDeviceIdentifier(), Text("ffffffffffffffffffffffffffffffffffffffff"));
    // An absent MobileGestalt value is what makes the lookup fall through to the device's unique
    // identifier.
    setMobileGestaltUniqueDeviceID(Text());
    setUniqueIdentifier("0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(rawDeviceIdentifier(), Text("0123456789abcdef0123456789abcdef01234567"));
}

// Gives seconds counted from the Core Foundation reference date, not from 1970, hence the
// subtraction. timegm() reads the fields as UTC whatever the local zone is, and tm counts years
// from 1900 and months from 0.
double noonUTC(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return static_cast<double>(timegm(&t)) - kCFAbsoluteTimeIntervalSince1970;
}

// The year is that of the week, the month has two digits, and the day of the year follows without
// padding, so the length varies. 5 February is day 31 + 5 = 36 and gives "2014", "02", "36"; 15
// October is day 288 and makes the stamp one character longer.
TEST_F(ParserListRequest, DateStampIsWeekYearMonthAndDayOfYear) {
    // Both are pinned because the locale decides where a week, and so the week's year, begins, and
    // the zone decides which day an instant falls on.
    setCurrentLocaleIdentifier("en_US");
    ASSERT_TRUE(setCurrentTimeZone("UTC"));
    EXPECT_EQ(dateStamp(noonUTC(2014, 2, 5)), Text("20140236"));
    EXPECT_EQ(dateStamp(noonUTC(2014, 10, 15)), Text("201410288"));
    EXPECT_EQ(dateStamp(noonUTC(2014, 12, 31)), Text("201512365"));   // already in week 1 of 2015
    setCurrentTimeZone(Text());
    setCurrentLocaleIdentifier(Text());
}

TEST_F(ParserListRequest, RequestURLCarriesEveryValueUnescaped) {
    setSystemVersion("7.1.2");
    setHardwareMachine("iPhone6,1");
    data engine;
    const Text udid = "0123456789abcdef0123456789abcdef01234567";
    const ParserRequest r = ParserRequest::make(engine, "sv_SE", udid, true);
    EXPECT_EQ(r.identifier, UDIDForDomainUsingKey(settings().appDomain(), settings().deviceIdentifierKey()));
    EXPECT_EQ(r.identifier.length(), 40u);
    // Computed, not written out, because make() stamps the request with the day the test runs.
    const Text date = dateStamp();
    EXPECT_EQ(r.url("host:81"),
              Text("http://host:81//parser2.aspx?country=sv_SE&device=456789abcdef01234567910123&identifier=") +
                  r.identifier + Text("&version=1.95&OS=7.1.2&ASK=1&CALL=&Date=") + date +
                  Text("&Phone=iPhone6,1"));

    // The last argument of make() becomes ASK, 1 or 0. An identifier under 20 characters cannot
    // form a device id, so make() throws instead of returning a partial request.
    EXPECT_EQ(ParserRequest::make(engine, "en_US", udid, false).ask, 0);
    EXPECT_THROW(ParserRequest::make(engine, "sv_SE", "short-udid", true), Exception);
}

// CALL depends on the class of the view alone. A UILabel or a subclass of it gives "c" even with
// viewisok false, while a plain UIView gives an empty value even when attached.
TEST_F(ParserListRequest, CallIsCForALabelViewEvenWhenDetached) {
    data engine;
    const Text udid = "0123456789abcdef0123456789abcdef01234567";
    EXPECT_EQ(ParserRequest::make(engine, "sv_SE", udid, true).call, Text(""));   // no view

    Ref<UILabel> label = makeObject<UILabel>();
    Ref<TestCallLabel> subclassed = makeObject<TestCallLabel>();
    Ref<UIView> plain = makeObject<UIView>();
    struct Case { Object* view; bool attached; const char* call; };
    for (const Case& c : {Case{label.get(), true, "c"}, Case{label.get(), false, "c"},
                          Case{subclassed.get(), false, "c"}, Case{plain.get(), true, ""}}) {
        engine.testView = c.view;
        engine.viewisok = c.attached;
        EXPECT_EQ(ParserRequest::make(engine, "sv_SE", udid, true).call, Text(c.call)) << className(c.view).utf8();
    }
}

TEST_F(ParserListRequest, HardwareModelComesFromTheKernel) {
    setHardwareMachine("iPhone7,2");
    Ref<UIDeviceHardware> hw = makeObject<UIDeviceHardware>();
    EXPECT_EQ(hw->platform(), Text("iPhone7,2"));
    // Asked by selector, platformString returns the raw machine name too, not a display name for
    // the model.
    EXPECT_EQ(send<Text>(hw, "platformString"), Text("iPhone7,2"));
    setHardwareMachine("iPhone6,1");
}

TEST_F(ParserListRequest, DeviceIdentifierIsKeptOnlyWhenAbsent) {
    const Text domain = settings().appDomain();
    const Text previousDefaults = standardUserDefaultsDomain();
    // The standard defaults get a domain of their own, so the "ID" and "device" copies are checked
    // in separate places. Both are removed first, since a value already there would be kept and
    // the first call would write nothing.
    setStandardUserDefaultsDomain(domain + Text(".defaults"));
    CFPreferencesSetAppValue("ID", std::nullopt, domain);
    NSUserDefaults::standardUserDefaults().removeObjectForKey("device");

    keepDeviceIdentifier("first-udid");
    keepDeviceIdentifier("second-udid");
    EXPECT_EQ(prefString("ID", domain), Text("first-udid"));
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("device"), Text("first-udid"));

    // Written through to the file, as another process would read it.
    PreferenceStore other(PreferenceStore::shared().directory());
    auto stored = other.copyValue("ID", domain);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->text(), Text("first-udid"));
    setStandardUserDefaultsDomain(previousDefaults);
}

TEST_F(ParserListRequest, SignatureIsUpperHexHmacOfTheWholeText) {
    const Text sig = serviceSignature("ABC");
    // The expected value is worked out separately from the key and the text. SHA-256 gives 32
    // bytes, hence 64 hex digits.
    const auto mac = hmacSha256(settings().signingKey().utf8(), "ABC");
    EXPECT_EQ(sig, Text(hexUpper(mac.data(), mac.size())));
    EXPECT_EQ(sig.length(), 64u);
    // Texts that are not plain ASCII cannot be signed; a NUL does not cut
    // the signed part short.
    EXPECT_FALSE(hmacForKeyAndData(settings().signingKeyPart(), Text(std::u16string(u"ABC\0XYZ", 7))).has_value());
    EXPECT_FALSE(hmacForKeyAndData(settings().signingKeyPart(), "Åby").has_value());
    EXPECT_TRUE(serviceSignature("Åby").isAbsent());
}

// A reply is the list, "[HKEY]" and the signature, which runs to the next "[HKEY]" or to the end.
// The comparison is exact: lower-case digits, a trailing line break or one extra character refuse
// the list.
TEST_F(ParserListRequest, ReplyCheckAcceptsOnlyTheExactSignature) {
    const Text sig = serviceSignature("ABC");
    const Text withNul(std::u16string(u"ABC\0XYZ", 7));
    struct Case {
        const char* what;
        Text reply;
        bool accepted;
    };
    const Case cases[] = {
        {"right", Text("ABC[HKEY]") + sig, true},
        {"second [HKEY] right after", Text("ABC[HKEY]") + sig + Text("[HKEY]tail"), true},
        {"lower case", Text("ABC[HKEY]") + sig.lower(), false},
        {"followed by a line break", Text("ABC[HKEY]") + sig + Text("\n"), false},
        {"trailing text before a second [HKEY]", Text("ABC[HKEY]") + sig + Text("x[HKEY]"), false},
        {"short", Text("ABC[HKEY]0123456789ABCDEF"), false},
        {"empty signature", Text("ABC[HKEY]"), false},
        {"NUL in the list", withNul + Text("[HKEY]") + sig, false},
        {"non-ASCII list", Text("ÅBC[HKEY]") + sig, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data engine;
        // The view counts as attached so that a refused reply can show its banner; with viewisok
        // false none would appear.
        engine.viewisok = true;
        FakeService service{{c.reply}};
        Banners banners;
        LogCapture log;
        const ParserListStep step = obtainParserList(engine, sampleRequest(), service.fetch(), banners.post(), kHosts);
        EXPECT_EQ(step.haveList, c.accepted);
        EXPECT_EQ(service.urls.size(), 1u);   // the reply held "HKEY": no second host
        // Only the part before "[HKEY]" is stored. A refused reply leaves dataString absent, so a
        // later lookup does not take it for a held list.
        if (c.accepted) {
            EXPECT_EQ(engine.dataString.get(), Text("ABC"));
            EXPECT_TRUE(banners.shown.empty());
        } else {
            EXPECT_TRUE(engine.dataString.get().isAbsent());
            EXPECT_TRUE(log.contains("false "));
            EXPECT_TRUE(log.contains("RVN: No parser"));
            EXPECT_EQ(banners.shown, std::vector<Text>{Text("Error reaching lookup.test")});
        }
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find(settings().signingKeyPart().utf8()), std::string::npos);
    }
}

// The fallback depends on the marker, not on whether the signature is right. In the third row the
// good second reply is never fetched, because the first one already had a marker.
TEST_F(ParserListRequest, FallbackHostIsAskedOnceWhenTheFirstReplyHasNoMarker) {
    const Text good = Text("ABC[HKEY]") + serviceSignature("ABC");
    struct Case {
        const char* what;
        std::vector<Text> replies;
        std::size_t fetches;
        bool accepted;
    };
    const Case cases[] = {
        {"no marker, then a good one", {Text("<html>busy</html>"), good}, 2, true},
        {"no reply, then a good one", {Text(), good}, 2, true},
        {"marker but bad signature: no fallback", {Text("ABC[HKEY]00"), good}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data engine;
        FakeService service{c.replies};
        Banners banners;
        LogCapture log;
        const ParserListStep step = obtainParserList(engine, sampleRequest(), service.fetch(), banners.post(), kHosts);
        EXPECT_EQ(step.haveList, c.accepted);
        // Fatal on a mismatch, because the lines below index into urls.
        ASSERT_EQ(service.urls.size(), c.fetches);
        EXPECT_EQ(service.urls[0], sampleRequest().url("service.test"));
        if (c.fetches == 2) {
            EXPECT_EQ(service.urls[1], sampleRequest().url("fallback.test"));
            EXPECT_TRUE(log.contains("RVN: No parser found"));
            EXPECT_TRUE(log.contains("RVN: GetOtherparser"));
        }
        EXPECT_EQ(engine.dataString.get().isPresent(), c.accepted);
    }
}

// These replies end in an exception, not in a step with haveList false. "HKEY" without its
// brackets is not enough, and an absent last reply throws as well, unlike the empty one in the
// next test.
TEST_F(ParserListRequest, ReplyWithoutHkeyEndsTheLookupWithoutBanner) {
    for (const std::vector<Text>& replies :
         {std::vector<Text>{Text("ABC HKEY 00"), Text()}, std::vector<Text>{Text(), Text()},
          std::vector<Text>{Text("nothing"), Text("still nothing")}}) {
        data engine;
        engine.viewisok = true;
        FakeService service{replies};
        Banners banners;
        try {
            obtainParserList(engine, sampleRequest(), service.fetch(), banners.post(), kHosts);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), "NSRangeException");
        }
        // An upper bound and not an exact count, since the three reply lists need not take the
        // same number of fetches.
        EXPECT_LE(service.urls.size(), 2u);
        EXPECT_TRUE(banners.shown.empty());
        EXPECT_TRUE(engine.dataString.get().isAbsent());
    }
}

// An empty text is a reply, unlike an absent one, so the call returns normally after asking both
// hosts. The banner comes twice on an attached view and not at all otherwise; noResult is set only
// in the row where outViewOk is true too.
TEST_F(ParserListRequest, EmptyReplyShowsTwoBannersOnAnAttachedView) {
    struct Case { bool viewisok, outViewOk; std::size_t banners; bool noResult; };
    for (const Case& c : {Case{true, false, 2, false}, Case{true, true, 2, true}, Case{false, false, 0, false}}) {
        data engine;
        engine.viewisok = c.viewisok;
        engine.outViewOk = c.outViewOk;
        FakeService service{{Text(""), Text("")}};
        Banners banners;
        const ParserListStep step = obtainParserList(engine, sampleRequest(), service.fetch(), banners.post(), kHosts);
        EXPECT_FALSE(step.haveList);
        EXPECT_EQ(step.noResult, c.noResult);
        EXPECT_EQ(service.urls.size(), 2u);
        EXPECT_EQ(banners.shown.size(), c.banners);
        for (const Text& b : banners.shown) EXPECT_EQ(b, Text("Error reaching lookup.test"));
    }
}

// A list already in dataString is used as it stands, with no fetch and no signature check on its
// text. The 0.2 second wait occurs only with an attached view and outViewOk false. No banner is
// due on this path, so a null banner function can be passed.
TEST_F(ParserListRequest, HeldListIsUsedWithoutRequest) {
    struct Case { bool viewisok, outViewOk; std::vector<double> sleeps; };
    for (const Case& c : {Case{true, false, {0.2}}, Case{true, true, {}}, Case{false, false, {}}}) {
        data engine;
        engine.dataString = Text("held list text");
        engine.viewisok = c.viewisok;
        engine.outViewOk = c.outViewOk;
        FakeService service;
        SleepRecorder sleeps;
        const ParserListStep step = obtainParserList(engine, sampleRequest(), service.fetch(), nullptr, kHosts);
        EXPECT_TRUE(step.haveList);
        EXPECT_TRUE(service.urls.empty());
        EXPECT_EQ(sleeps.sleeps(), c.sleeps);
        EXPECT_EQ(engine.dataString.get(), Text("held list text"));
    }
}

// The request as it reaches a service on 127.0.0.1 through the page
// fetcher, and the signed reply coming back.
TEST_F(ParserListRequest, RequestAndSignedReplyOverHttp) {
    httplib::Server server;
    // The handler runs on the server's threads, so its writes to targets are guarded.
    std::mutex mu;
    std::vector<std::string> targets;
    // On the wire the signed text is Base64 behind the reply marker; getDecodedStringfromURL() has
    // to undo both before the signature can match.
    const std::string body = settings().replyMarker().utf8() +
                             base64Encode((Text("LIST[HKEY]") + serviceSignature("LIST")).utf8());
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mu);
        // The target is the path and query as received, which shows that the double slash and the
        // comma in "iPhone6,1" arrive unescaped.
        targets.push_back(req.target);
        res.set_content(body, "text/plain");
    });
    // The system picks a free port, and listening goes to a thread of its own because
    // listen_after_bind() blocks until the server is stopped.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    // A stop before the accept loop runs would never end it.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Text host("127.0.0.1:" + std::to_string(port));

    data engine;
    htmlclass fetcher;
    const ParserFetch fetch = [&](const Text& url) { return fetcher.getDecodedStringfromURL(url, Text(), true); };
    // Both hosts point to this server, so an unwanted fallback request would show up as a second
    // entry in targets.
    const ParserListStep step =
        obtainParserList(engine, sampleRequest(), fetch, nullptr, ServiceHosts{host, host, "lookup.test"});
    // Stopped and joined before the checks: afterwards no handler can touch targets, so it is read
    // without the lock, and a failing ASSERT cannot leave the function with the thread still
    // joinable, which would end the process.
    server.stop();
    thread.join();

    EXPECT_TRUE(step.haveList);
    EXPECT_EQ(engine.dataString.get(), Text("LIST"));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0],
              "//parser2.aspx?country=sv_SE&device=456789abcdef01234567910123&identifier=ID&version=1.95&OS=7.1.2"
              "&ASK=1&CALL=&Date=20140236&Phone=iPhone6,1");
}

}  // namespace
