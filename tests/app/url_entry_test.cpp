// The "rvn://" URLs the system hands the app: what reaches the search
// screen, when the tab bar comes, and which service pages are fetched.
#include "app/RingvaneAppAppDelegate.h"

#include "LaunchedApp.h"
#include "common/Identifiers.h"
#include "common/Settings.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIApplicationMain.h"
#include "support/PageServer.h"
#include "support/TestSettings.h"

#include <string>
#include <vector>

namespace {

const char* const kUdid = "0123456789abcdef0123456789abcdef01234567";

// The process's lookup service: a server of the test's own on 127.0.0.1,
// named by the settings in each test. It answers every page
// with the query it was asked.
PageServer& service() {
    static PageServer* const server = new PageServer([](httplib::Server& s) {
        s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            std::string query;
            for (const auto& [k, v] : req.params) query += k + "=" + v + ";";
            res.set_content("page " + req.path + " " + query, "text/html");
        });
    });
    return *server;
}

class URLEntry : public LaunchedApp {
protected:
    void SetUp() override {
        useTestSettings(service().base().substr(std::string("http://").size()));
        seenBefore = service().requests().size();
        LaunchedApp::SetUp();
        setUniqueIdentifier(Text(kUdid));
    }

    static bool open(const std::string& url) { return openURLInApplication(Text(url)); }
    // The launch spinner, beside the home screen's own.
    static Ref<Object> spinner() {
        const Ref<Object> own = send<Ref<Object>>(homeScreen(), "spinningView");
        for (const Ref<Object>& v : send<std::vector<Ref<Object>>>(send<Ref<Object>>(homeScreen(), "view"), "subviews"))
            if (v->isa() == UIActivityIndicatorView::cls() && v != own) return v;
        return nullptr;
    }
    static std::string deviceIdentifier() { return deviceId(Text(kUdid)).utf8(); }
    // What the service got in this test.
    std::vector<SeenRequest> requests() const {
        const std::vector<SeenRequest> all = service().requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(seenBefore), all.end()};
    }

    std::size_t seenBefore = 0;

    LogCapture log;
};

struct HandedOver {
    const char* url;
    const char* text;   // what the search screen gets 1.1 s later
};

// Numbers and records reach the search screen as they came, without "%20"
// and without the prefix, whichever case it has when it is all upper or all
// lower; a prefix in mixed case stays part of the text.
TEST_F(URLEntry, NumbersAndRecordsReachTheSearchScreen) {
    const HandedOver cases[] = {
        {"rvn://0812345", "0812345"},
        {"rvn://08%2012%2034", "081234"},
        {"rvn://%20", ""},
        {"rvn://12345.sv_SE.08.Anna/Berg.St%252E/Eriksgatan/5.Stockholm.111/22.ACME",
         "12345.sv_SE.08.Anna/Berg.St%252E/Eriksgatan/5.Stockholm.111/22.ACME"},
        {"RVN://0812345", "0812345"},
        {"Rvn://0812345", "Rvn://0812345"},
        {"rvn://RVN://0812345rvn://", "0812345"},
    };
    launch();
    passTime(0.25);
    for (const HandedOver& c : cases) {
        SCOPED_TRACE(c.url);
        recording()->texts.clear();
        EXPECT_TRUE(open(c.url));
        EXPECT_TRUE(log.contains(std::string("URL ") + c.text));
        pumpMainLoop();
        EXPECT_TRUE(recording()->texts.empty());
        passTime(1.2);
        EXPECT_EQ(recording()->texts, std::vector<std::string>{c.text});
    }
}

TEST_F(URLEntry, ANumberAtAColdStartBuildsTheTabBarFirst) {
    launch();
    EXPECT_TRUE(open("rvn://0812345"));
    EXPECT_FALSE(send<bool>(spinner(), "isHidden"));   // shown again, though stopped
    EXPECT_FALSE(send<bool>(spinner(), "isAnimating"));
    passTime(0.6);
    EXPECT_TRUE(tabs());
    passTime(0.6);
    EXPECT_EQ(recording()->texts, std::vector<std::string>{"0812345"});
    // The search screen is the Search tab's, shown when the number comes.
    EXPECT_EQ(send<long>(tabs(), "selectedIndex"), 0);
}

// A bare "rvn://" at a cold start keeps the home screen in front for good; a
// later number still brings the tab bar.
TEST_F(URLEntry, AnEmptyLinkCancelsTheLaunchTimer) {
    launch();
    EXPECT_TRUE(open("rvn://"));
    EXPECT_TRUE(send<bool>(spinner(), "isHidden"));
    passTime(5);
    EXPECT_FALSE(tabs());
    EXPECT_EQ(stack().size(), 1u);
    EXPECT_TRUE(recording()->texts.empty());

    EXPECT_TRUE(open("rvn://0812345"));
    passTime(0.6);
    EXPECT_TRUE(tabs());
}

TEST_F(URLEntry, AnEmptyLinkChangesNothingOnceTheTabBarStands) {
    launch();
    passTime(0.25);
    Ref<Object> built = tabs();
    EXPECT_TRUE(open("rvn://"));
    passTime(2);
    EXPECT_EQ(tabs(), built);
    EXPECT_EQ(stack().size(), 2u);
    EXPECT_TRUE(recording()->texts.empty());
}

// Both timers hand the text that was last given.
TEST_F(URLEntry, TwoNumbersWithinTheHandOverDelay) {
    launch();
    passTime(0.25);
    EXPECT_TRUE(open("rvn://0811111"));
    EXPECT_TRUE(open("rvn://0822222"));
    passTime(1.2);
    EXPECT_EQ(recording()->texts, (std::vector<std::string>{"0822222", "0822222"}));
}

TEST_F(URLEntry, ANilURLIsRefusedAfterTheSpinnerStops) {
    launch();
    ASSERT_TRUE(send<bool>(spinner(), "isAnimating"));
    EXPECT_FALSE(send<bool>(delegate(), "application:openURL:sourceApplication:annotation:", application(),
                            static_cast<id>(nullptr), Text(), static_cast<id>(nullptr)));
    EXPECT_FALSE(send<bool>(spinner(), "isAnimating"));
    EXPECT_TRUE(send<bool>(spinner(), "isHidden"));
    // The older entry answers the same.
    EXPECT_FALSE(send<bool>(delegate(), "application:handleOpenURL:", application(), static_cast<id>(nullptr)));
    EXPECT_TRUE(send<bool>(delegate(), "application:handleOpenURL:", application(),
                           makeObject<NSURL>(Text("rvn://0812345"))));
    passTime(1.2);
    EXPECT_EQ(recording()->texts, std::vector<std::string>{"0812345"});
}

TEST_F(URLEntry, AServicePageIsFetchedAndShownInAnAlert) {
    launch();
    passTime(0.25);
    EXPECT_TRUE(open("rvn://SOURCE/added.aspx?id=DEVICEID&name=Anna"));
    const std::vector<SeenRequest> seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, "GET /added.aspx?id=" + deviceIdentifier() + "&name=Anna HTTP/1.1");
    const auto alerts = UIAlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(send<Text>(alerts[0], "title"), Text("Ringvane"));
    EXPECT_EQ(send<Text>(alerts[0], "message"), Text("page /added.aspx id=" + deviceIdentifier() + ";name=Anna;"));
    ASSERT_EQ(send<long>(alerts[0], "numberOfButtons"), 1);
    EXPECT_EQ(send<Text>(alerts[0], "buttonTitleAtIndex:", 0L), Text("close"));
    passTime(1.2);
    EXPECT_TRUE(recording()->texts.empty());
    // The address is logged as handed in, the identifier left out.
    EXPECT_TRUE(log.contains("http://" + settings().serviceHost().utf8() + "/added.aspx?id=DEVICEID&name=Anna"));
    EXPECT_FALSE(log.containsPart(deviceIdentifier()));
}

// A link whose "SOURCE" would not lead to the service is a number or record
// like any other: nothing is fetched, and the device identifier goes nowhere.
TEST_F(URLEntry, ALinkLeavingTheServiceIsNoServicePage) {
    const char* const links[] = {
        "SOURCE?UTF8=1@evil.example/?id=DEVICEID",
        "SOURCE.evil.example/?id=DEVICEID",
        "SOURCE:1@evil.example/?id=DEVICEID",
        "0812345.sv_SE..SOURCE/Anna",
    };
    launch();
    passTime(0.25);
    for (const char* link : links) {
        SCOPED_TRACE(link);
        recording()->texts.clear();
        EXPECT_TRUE(open(std::string("rvn://") + link));
        passTime(1.2);
        EXPECT_EQ(recording()->texts, std::vector<std::string>{link});
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(UIAlertView::visibleAlerts().empty());
    EXPECT_FALSE(log.containsPart(deviceIdentifier()));
}

TEST_F(URLEntry, TheServicePageAddressIsJudgedAsItIsSent) {
    const std::string host = settings().serviceHost().utf8();
    const Text id("ID42");
    EXPECT_EQ(RingvaneAppAppDelegate::servicePageAddress(Text("SOURCE/p.aspx?d=DEVICEID"), id),
              Text("http://" + host + "/p.aspx?d=ID42"));
    EXPECT_EQ(RingvaneAppAppDelegate::servicePageAddress(Text("SOURCE?UTF8=1@evil.example/"), id), Text());
    EXPECT_EQ(RingvaneAppAppDelegate::servicePageAddress(Text("0812345"), id), Text());
}

// A device identifier too short for its form: the URL is still taken.
TEST_F(URLEntry, AnExceptionWhileHandlingIsLoggedAndTheURLTaken) {
    launch();
    passTime(0.25);
    setUniqueIdentifier(Text("short"));
    EXPECT_TRUE(open("rvn://SOURCE/p.aspx?id=DEVICEID"));
    EXPECT_TRUE(log.containsPart("Exception NSRangeException"));
    EXPECT_TRUE(UIAlertView::visibleAlerts().empty());
    EXPECT_TRUE(requests().empty());
}

}  // namespace
