// The search screen's signed settings request, against the stand-in service
// (its program, as the demo runs it) or a server of the test's own on the
// same ports: the request as the service sees it, the date rule, the one-off
// country, the reply check and what it stores.
#include "AppBundle.h"
#include "app/Hello_SOAPViewController.h"
#include "app/TextOperations.h"
#include "common/Identifiers.h"
#include "common/ServiceSignature.h"
#include "platform/crypto/Hmac.h"
#include "platform/device/Device.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UIAlertView.h"
#include "support/ServiceProgram.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUdid[] = "00112233445566778899aabbccddeeff00112233";
const char kGestaltUdid[] = "ffeeddccbbaa99887766554433221100ffeeddcc";
const char kSettingsError[] = "Error loading settings (No internet connection?) Please restart the application!";

int portOf(const Text& hostPort) {
    const std::string s = hostPort.utf8();
    return std::stoi(s.substr(s.rfind(':') + 1));
}

// A port nobody listens on now (and none the directory addresses would read
// as a charset marker).
int freePort() {
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        ::close(fd);
        const int p = ntohs(a.sin_port);
        if (bound && std::to_string(p).find("8859") == std::string::npos) return p;
    }
}

// The process's deployment: the service and fallback hosts are two ports of
// 127.0.0.1 that each test serves in its own way.
// Named again each time: a test before may have named other hosts.
const Settings& deployment() {
    static const std::string service = "127.0.0.1:" + std::to_string(freePort());
    static const std::string fallback = "127.0.0.1:" + std::to_string(freePort());
    return useTestSettings(service, fallback);
}

// The stand-in service program on the deployment's ports; its output is one
// line per request.
class StandIn {
public:
    explicit StandIn(const std::vector<std::string>& extra = {}) {
        const Settings& s = deployment();
        std::vector<std::string> args = {"--port", std::to_string(portOf(s.serviceHost())), "--fallback-port",
                                         std::to_string(portOf(s.fallbackHost())), "--settings", settingsPath()};
        args.insert(args.end(), extra.begin(), extra.end());
        // Another process may hold one of the ports for a moment.
        for (int attempt = 0; attempt < 5; ++attempt) {
            program_ = std::make_unique<ServiceProgram>(args);
            // Serving once it said so (after the fallback line).
            if (program_->line().rfind("lookup-service listening on", 0) == 0 &&
                program_->line().rfind("lookup-service fallback on", 0) == 0)
                return;
            program_.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the stand-in service did not start";
    }

    // The requests the service has logged so far: a request of the test's
    // own marks the end of them.
    std::vector<std::string> requests() {
        httplib::Client c("127.0.0.1", portOf(deployment().serviceHost()));
        c.Get("/end-of-requests");
        std::vector<std::string> out;
        if (!program_) return out;
        for (std::string l = program_->line(); !l.empty() && l.find("/end-of-requests") == std::string::npos;
             l = program_->line())
            out.push_back(l.substr(0, l.find(" | ")));
        return out;
    }

private:
    std::unique_ptr<ServiceProgram> program_;
};

// A settings service of the test's own on the service host's port.
class OwnService {
public:
    explicit OwnService(std::function<void(const httplib::Request&, httplib::Response&)> answer) {
        server_.Get(".*", std::move(answer));
        server_.set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        bool bound = false;
        for (int attempt = 0; attempt < 5 && !bound; ++attempt) {
            bound = server_.bind_to_port("127.0.0.1", portOf(deployment().serviceHost()));
            if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(bound);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~OwnService() {
        server_.stop();
        thread_.join();
    }

private:
    httplib::Server server_;
    std::thread thread_;
};

// The service's answer: marker, then base64 of the payload, "[KEY]" and a signature.
std::string encoded(const std::string& payload, const std::string& signature) {
    return settings().replyMarker().utf8() + base64Encode(payload + "[KEY]" + signature);
}
std::string signedAnswer(const std::string& payload) {
    auto mac = hmacSha256(settings().signingKey().utf8(), payload);
    return encoded(payload, hexUpper(mac.data(), mac.size()));
}

std::string fixturePayload(const std::string& country) {
    std::ifstream in(std::string(RINGVANE_SOURCE_DIR) + "/tools/lookup-service/fixtures/settings/" + country + ".txt");
    std::ostringstream out;
    out << in.rdbuf();
    std::string p;
    for (char c : out.str())
        if (c != '\n' && c != '\r') p.push_back(c);
    const std::string host = deployment().serviceHost().utf8();
    for (std::size_t at; (at = p.find("{HOST}")) != std::string::npos;) p.replace(at, 6, host);
    return p;
}

class SettingsRequest : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        deployment();
        setBundleIdentifier(settings().appDomain());
        setUniqueIdentifier(Text(kUdid));
        setMobileGestaltUniqueDeviceID(Text(kGestaltUdid));
        for (const char* key : {"urlstring", "urlstring2", "urldate", "urlcountry", "searchvalue"})
            defaults().removeObjectForKey(key);
        defaults().setObject(PlistValue(Text("sv_SE")), "countrySetting");
        screen = makeObject<Hello_SOAPViewController>();
    }
    void TearDown() override {
        pumpMainLoop();
        for (const auto& a : UIAlertView::visibleAlerts()) a->tapButton(0);
        screen.reset();
        AppBundle::TearDown();
    }

    static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    static std::string stored(const char* key) {
        Text t = defaults().stringForKey(key);
        return t.isAbsent() ? "<absent>" : t.utf8();
    }
    void getSettings() {
        send<void>(screen, "getSettings");
        pumpMainLoop();   // the alerts it sent
    }
    Hello_SOAPViewController* controller() const { return static_cast<Hello_SOAPViewController*>(screen.get()); }
    static std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const auto& a : UIAlertView::visibleAlerts())
            out.push_back(send<Text>(a, "title").utf8() + ": " + send<Text>(a, "message").utf8());
        return out;
    }
    // The request the app sends for a country, as the service logs it.
    static std::string expectedRequest(const std::string& country) {
        const std::string query = "/vcard_iphone.aspx?country=" + country + "&device=" + deviceId(Text(kUdid)).utf8() +
                                  "&oldDeviceId=" + deviceId(Text(kGestaltUdid)).utf8() +
                                  "&identifier=" + getSecureUdid().utf8() + "&version=1.88";
        const Text signedText = Text("http://") + settings().serviceHost() + Text(query);
        return "GET " + query + "&HKey=" + serviceSignature(signedText).utf8() + " HTTP/1.1";
    }

    Ref<Object> screen;
    LogCapture log;
};

TEST_F(SettingsRequest, AGenuineReplyIsStoredAndTheSameDaySendsNoRequest) {
    StandIn service;
    getSettings();
    const std::string request = expectedRequest("sv_SE");
    EXPECT_EQ(service.requests(), std::vector<std::string>{request});

    const std::string payload = fixturePayload("sv_SE");
    const std::string host = settings().serviceHost().utf8();
    std::string list = payload.substr(std::string("[ADD]").size());
    list = list.substr(0, list.find("[URL]"));
    EXPECT_EQ(stored("urlstring"), list);
    EXPECT_EQ(stored("urlstring2"), "http://" + host + "/reklam.aspx?country=sv_SE");
    EXPECT_EQ(stored("urldate"), dateStamp().utf8());
    EXPECT_EQ(stored("countrySetting"), "sv_SE");
    EXPECT_EQ(defaults().objectForKey("searchvalue"), PlistValue(true));
    EXPECT_EQ(controller()->countryNameValue(), GetCountry("sv_SE"));
    EXPECT_TRUE(alerts().empty());

    // The same day: nothing is sent or changed, the country name still set.
    controller()->setCountryNameValue(Text());
    defaults().setObject(PlistValue(Text("kept")), "urlstring");
    getSettings();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(stored("urlstring"), "kept");
    EXPECT_EQ(controller()->countryNameValue(), GetCountry("sv_SE"));

    // No identifier and no signature reaches the log.
    const std::string secrets[] = {kUdid, kGestaltUdid, deviceId(Text(kUdid)).utf8(),
                                   deviceId(Text(kGestaltUdid)).utf8(), getSecureUdid().utf8(),
                                   request.substr(request.find("&HKey=") + 6, 64),
                                   settings().signingKeyInfix().utf8(), settings().signingKeyPart().utf8()};
    for (const std::string& line : log.lines())
        for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_TRUE(log.contains("Hämtar parser"));
}

TEST_F(SettingsRequest, AOneOffCountryIsSentOnceWhateverTheDate) {
    StandIn service;
    defaults().setObject(PlistValue(dateStamp()), "urldate");
    defaults().setObject(PlistValue(Text("http://old")), "urlstring2");
    controller()->setInCountryValue(Text("nb_NO"));
    getSettings();
    EXPECT_EQ(service.requests(), std::vector<std::string>{expectedRequest("nb_NO")});
    EXPECT_EQ(stored("urlstring"), fixturePayload("nb_NO"));
    EXPECT_EQ(stored("urlcountry"), "nb_NO");
    EXPECT_EQ(stored("urlstring2"), "<absent>");
    EXPECT_EQ(defaults().objectForKey("searchvalue"), PlistValue(false));
    EXPECT_EQ(stored("countrySetting"), "sv_SE");
    EXPECT_EQ(stored("urldate"), "");   // the next request is the user's own country's
    EXPECT_TRUE(controller()->inCountryValue().isAbsent());
    EXPECT_EQ(controller()->countryNameValue(), GetCountry("nb_NO"));

    // Not a locale identifier: the user's own country goes out instead, and
    // the handed-over text is dropped.
    for (const char* handedOver : {"nb_NO&country=xx_XX", "", "nb_NO/../x", "nb_", "_NO", "nb_NO ", "nb1_NO"}) {
        SCOPED_TRACE(handedOver);
        defaults().setObject(PlistValue(Text("")), "urldate");
        controller()->setInCountryValue(Text(handedOver));
        getSettings();
        EXPECT_EQ(service.requests(), std::vector<std::string>{expectedRequest("sv_SE")});
        EXPECT_TRUE(controller()->inCountryValue().isAbsent());
        EXPECT_EQ(stored("urldate"), dateStamp().utf8());
    }

    // The user's own country as a one-off: dropped, and the date rule decides.
    controller()->setInCountryValue(Text("sv_SE"));
    getSettings();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(controller()->inCountryValue().isAbsent());
}

TEST_F(SettingsRequest, TheFallbackHostGetsTheSameRequestOnce) {
    StandIn service({"--bad-settings", "fallback-only"});
    getSettings();
    const std::string request = expectedRequest("sv_SE");
    EXPECT_EQ(service.requests(), (std::vector<std::string>{request, "(fallback) " + request}));
    EXPECT_EQ(stored("urldate"), dateStamp().utf8());
    EXPECT_NE(stored("urlstring"), "<absent>");
    EXPECT_TRUE(alerts().empty());
}

TEST_F(SettingsRequest, UnusableAnswersStoreNothingAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::size_t requests;
        std::vector<std::string> alerts;
        bool endStepRan;   // the one-off country used up
    };
    const std::vector<std::string> settingsAlert{std::string("Ringvane: ") + kSettingsError};
    const Case cases[] = {
        {{"--bad-settings", "wrong-signature"}, 1, {}, false},
        {{"--bad-settings", "no-marker"}, 2, settingsAlert, false},
        {{"--bad-settings", "empty"}, 2, settingsAlert, false},
        {{"--bad-settings", "html"}, 2, settingsAlert, false},
        // Stalled: no text at all, so no second host; the end step runs.
        {{"--bad-settings", "stalled", "--stall-seconds", "1000"}, 1, settingsAlert, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        StandIn service(c.args);
        defaults().setObject(PlistValue(Text("0")), "urldate");
        defaults().setObject(PlistValue(Text("old list")), "urlstring");
        defaults().setObject(PlistValue(Text("nb_NO")), "urlcountry");
        controller()->setInCountryValue(Text("nb_NO"));
        log.clear();
        getSettings();
        EXPECT_EQ(service.requests().size(), c.requests);
        EXPECT_EQ(alerts(), c.alerts);
        EXPECT_EQ(stored("urlstring"), "old list");
        EXPECT_EQ(stored("urldate"), c.endStepRan ? "" : "0");
        EXPECT_EQ(controller()->inCountryValue().isAbsent(), c.endStepRan);
        for (const auto& a : UIAlertView::visibleAlerts()) a->tapButton(0);
        if (c.args[1] == "wrong-signature") {
            // The signature the app computed would sign the payload for any reader of the log.
            EXPECT_TRUE(log.containsPart("Wrong hash: "));
            EXPECT_FALSE(log.containsPart(serviceSignature(Text(fixturePayload("nb_NO"))).utf8()));
        }
    }
}

// What a genuine payload stores, through a service of the test's own.
TEST_F(SettingsRequest, TheReplyIsSplitIntoListAdvertisingPageAndFlag) {
    std::mutex mu;
    std::string answer;   // guarded by mu
    auto setAnswer = [&](std::string a) {
        std::lock_guard lock(mu);
        answer = std::move(a);
    };
    OwnService service([&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu);
        res.set_content(answer, "text/plain");
    });
    const std::string none = "<absent>";
    struct Case {
        std::string payload, urlstring, urlstring2;
        std::optional<bool> searchvalue;
    };
    const Case cases[] = {
        {"[ADD]http://a;;b[URL]http://ad", "http://a;;b", "http://ad", true},
        {"http://a;;b", "http://a;;b", none, false},
        {"http://a[ADD][URL]http://ad[URL]more", "http://a", "http://ad", true},
        {"http;!No source here", "http;!No source here", none, false},
        {"[URL]http://ad", "old", "oldad", std::nullopt},        // no source list
        {"[ADD]no address in it", "old", "oldad", std::nullopt},  // no "http"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        defaults().setObject(PlistValue(Text("old")), "urlstring");
        defaults().setObject(PlistValue(Text("oldad")), "urlstring2");
        defaults().removeObjectForKey("searchvalue");
        defaults().removeObjectForKey("urldate");
        setAnswer(signedAnswer(c.payload));
        getSettings();
        EXPECT_EQ(stored("urlstring"), c.urlstring);
        EXPECT_EQ(stored("urlstring2"), c.urlstring2);
        if (c.searchvalue)
            EXPECT_EQ(defaults().objectForKey("searchvalue"), PlistValue(*c.searchvalue));
        else
            EXPECT_FALSE(defaults().objectForKey("searchvalue").has_value());
        // Only a stored list stamps the day.
        EXPECT_EQ(stored("urldate"), c.searchvalue ? dateStamp().utf8() : none);
        EXPECT_TRUE(alerts().empty());
    }

    // Signatures that are not exactly right, and replies that are no reply.
    auto mac = hmacSha256(settings().signingKey().utf8(), "http://a");
    std::string lower = hexUpper(mac.data(), mac.size());
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto nonAscii = hmacSha256(settings().signingKey().utf8(), "http://\xC3\xA5");
    struct Bad {
        std::string answer, alert;
    };
    const Bad bad[] = {
        {encoded("http://a", lower), ""},
        {encoded("http://a", ""), ""},
        {encoded("http://\xC3\xA5", hexUpper(nonAscii.data(), nonAscii.size())), ""},   // cannot be signed here
        {settings().replyMarker().utf8() + base64Encode("http://a"), "Ringvane: No internet connection"},
        {settings().replyMarker().utf8() + "not base64!", "Ringvane: No internet connection"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.answer);
        defaults().setObject(PlistValue(Text("old")), "urlstring");
        defaults().removeObjectForKey("urldate");
        setAnswer(b.answer);
        getSettings();
        EXPECT_EQ(stored("urlstring"), "old");
        EXPECT_EQ(stored("urldate"), none);
        EXPECT_EQ(alerts(), b.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{b.alert});
        for (const auto& a : UIAlertView::visibleAlerts()) a->tapButton(0);
    }
}

TEST_F(SettingsRequest, WhatChangedDuringTheFetchWins) {
    // The user picks another country on the Settings tab while the request
    // for the old one is on its way.
    std::atomic<bool> failNext{false};
    OwnService service([&](const httplib::Request&, httplib::Response& res) {
        if (failNext) {
            res.status = 500;
            return;
        }
        defaults().setObject(PlistValue(Text("nb_NO")), "countrySetting");
        defaults().removeObjectForKey("urldate");
        res.set_content(signedAnswer("http://list-for-sweden"), "text/plain");
    });
    getSettings();
    EXPECT_EQ(stored("countrySetting"), "nb_NO");
    EXPECT_EQ(stored("urldate"), "<absent>");   // so the new country is fetched next
    EXPECT_EQ(stored("urlstring"), "http://list-for-sweden");
    EXPECT_EQ(stored("urlcountry"), "sv_SE");

    // That fetch fails: the search must not run Sweden's list for Norway.
    failNext = true;
    getSettings();
    EXPECT_EQ(stored("urlstring"), "<absent>");
    EXPECT_EQ(alerts(), std::vector<std::string>{std::string("Ringvane: ") + kSettingsError});
}

TEST_F(SettingsRequest, TheMainThreadNeverWaitsForARunningRequest) {
    std::mutex mu;
    std::condition_variable cv;
    bool arrived = false, release = false;
    int requests = 0;
    OwnService service([&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mu);
        ++requests;
        arrived = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        res.set_content(signedAnswer("http://a"), "text/plain");
    });
    Thread worker([s = screen] { send<void>(s, "getSettings"); });
    worker.start();
    bool running;
    {
        std::unique_lock lock(mu);
        running = cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived; });
    }
    EXPECT_TRUE(running);
    getSettings();   // on the main thread, while the worker's request runs: skipped
    EXPECT_TRUE(log.contains("settings request already running"));
    {
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(runMainLoopUntil([&] { return worker.isFinished(); }, 600));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(stored("urlstring"), "http://a");
}

TEST(SettingsHelpers, DecodeStringRemovesTheExactMarkerAnywhere) {
    deployment();
    Ref<Object> screen = makeObject<Hello_SOAPViewController>();
    const std::string marker = settings().replyMarker().utf8();
    std::string otherCase = marker;
    for (char& c : otherCase) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    const std::string b64 = base64Encode("Hej \xC3\xA5\xC3\xA4\xC3\xB6");
    struct Case {
        std::string in;
        Text out;
    };
    const Case cases[] = {
        {marker + b64, Text("Hej åäö")},
        {b64.substr(0, 4) + marker + b64.substr(4) + marker, Text("Hej åäö")},
        {otherCase + b64, Text()},
        {marker + b64 + "\xC3\xA5", Text()},
    };
    for (const Case& c : cases) EXPECT_EQ(send<Text>(screen, "DecodeString:", Text(c.in)), c.out) << c.in;

    setMobileGestaltUniqueDeviceID(Text());
    setUniqueIdentifier(Text("0123456789abcdefghijklmnopqrstuvwxyzABCD"));
    EXPECT_EQ(GetUDID(), Text("klmnopqrstuvwxyzABCD910123"));
    EXPECT_EQ(send<Text>(Hello_SOAPViewController::cls(), "urlEncodeValue:", Text("a b&c=d/é’")),
              Text("a%20b%26c%3Dd%2F%C3%A9%E2%80%99"));
}

}  // namespace
