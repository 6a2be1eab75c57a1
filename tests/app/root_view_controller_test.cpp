// The home screen's advertising over the launch, on the clock: the banner,
// the service's own page, the failure page, and the own page's links.
#include "app/RootViewController.h"

#include "LaunchedApp.h"
#include "common/Settings.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIApplicationMain.h"
#include "platform/web/UIWebView.h"
#include "support/PageServer.h"
#include "support/TestSettings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The main screen is 320 by 568 points.
constexpr double kScreenHeight = 568;

class RootScreen : public LaunchedApp {
protected:
    void SetUp() override {
        useTestSettings();
        LaunchedApp::SetUp();
        setMainScreenBounds(CGRectMake(0, 0, 320, kScreenHeight));
        UIWebView::setLoadObserver([this](const WebLoadEvent& e) {
            if (e.kind == WebLoadEvent::Kind::Started) started.push_back(e.url.utf8());
        });
    }
    void TearDown() override {
        UIWebView::setLoadObserver(nullptr);
        LaunchedApp::TearDown();
    }

    // What the settings request stored before this launch.
    void stored(std::optional<std::string> ownPage, bool banner) {
        if (ownPage) defaults().setObject(PlistValue(Text(*ownPage)), "urlstring2");
        defaults().setObject(PlistValue(banner), "searchvalue");
        defaults().synchronize();
    }
    static std::vector<Ref<Object>> banners() { return floating(AdBannerView::cls()); }
    static std::vector<Ref<Object>> ownPages() { return floating(UIWebView::cls()); }
    static double y(const Ref<Object>& view) { return send<CGRect>(view, "frame").origin.y; }
    bool startedPage(const std::string& url) const {
        return std::find(started.begin(), started.end(), url) != started.end();
    }
    // Clock seconds from `since` until no own page shows, moving the clock
    // half a second at a time (at most a minute). The clock also runs on its
    // own while the test works, so a timer comes due no earlier than its
    // interval after `since`, and a little later than that at most.
    static double untilNoOwnPage(double since) {
        for (int i = 0; i < 120 && !ownPages().empty(); ++i) passTime(0.5);
        return CFAbsoluteTimeGetCurrent() - since;
    }
    static long loads(const Ref<Object>& banner) { return static_cast<AdBannerView*>(banner.get())->loadCount(); }

    std::vector<std::string> started;   // every page a web view started
    LogCapture log;
};

TEST_F(RootScreen, TheBannerAloneStaysWhereItIs) {
    stored(std::nullopt, true);
    launch();
    ASSERT_EQ(banners().size(), 1u);
    const Ref<Object> banner = banners()[0];
    EXPECT_EQ(y(banner), kScreenHeight - 96);
    EXPECT_EQ(send<CGRect>(banner, "frame").size.width, 320);
    EXPECT_EQ(send<Text>(banner, "adUnitID"), settings().adUnitIdentifier());
    EXPECT_EQ(send<Ref<Object>>(banner, "delegate"), homeScreen());
    EXPECT_EQ(send<Ref<Object>>(banner, "rootViewController"), homeScreen());
    EXPECT_EQ(loads(banner), 1);
    pumpMainLoop();
    EXPECT_TRUE(log.contains("Ad loaded"));
    EXPECT_EQ(send<Text>(banner, "publisherId"), settings().adPublisherIdentifier());
    EXPECT_TRUE(ownPages().empty());

    // The 13-second refresh leaves it in place and stops.
    passTime(14);
    passTime(2);
    EXPECT_EQ(y(banner), kScreenHeight - 96);
    passTime(60);
    EXPECT_EQ(banners().size(), 1u);
    EXPECT_EQ(loads(banner), 1);
}

TEST_F(RootScreen, TheOwnPageComesFirstThenTheBannerHigher) {
    stored("http://127.0.0.1:9/ad.aspx", true);
    const double launched = CFAbsoluteTimeGetCurrent();
    launch();
    EXPECT_TRUE(banners().empty());
    ASSERT_EQ(ownPages().size(), 1u);
    const Ref<Object> page = ownPages()[0];
    EXPECT_EQ(send<CGRect>(page, "frame").origin.y, kScreenHeight - 66);
    EXPECT_EQ(send<CGRect>(page, "frame").size.height, 48);
    EXPECT_FALSE(send<bool>(page, "isOpaque"));
    EXPECT_TRUE(runMainLoopUntil([&] { return startedPage("http://127.0.0.1:9/ad.aspx"); }, 2));

    const double shown = untilNoOwnPage(launched);
    EXPECT_GE(shown, 20);
    EXPECT_LT(shown, 25);
    EXPECT_TRUE(send<bool>(page, "isHidden"));
    ASSERT_EQ(banners().size(), 1u);
    EXPECT_EQ(y(banners()[0]), kScreenHeight - 100);
    // No refresh is pending any more: it stays there.
    passTime(60);
    EXPECT_EQ(banners().size(), 1u);
    EXPECT_EQ(y(banners()[0]), kScreenHeight - 100);
}

// A failed ad is replaced by the service's page for 10 seconds.
TEST_F(RootScreen, AFailedAdShowsTheFailurePageForTenSeconds) {
    AdBannerView::setScriptedOutcome(AdOutcome::Failed);
    stored(std::nullopt, true);
    launch();
    const double failed = CFAbsoluteTimeGetCurrent();
    pumpMainLoop();   // the failure
    pumpMainLoop();   // the page it queued
    EXPECT_TRUE(log.contains("ad failed"));
    ASSERT_EQ(ownPages().size(), 1u);
    EXPECT_EQ(y(ownPages()[0]), kScreenHeight - 66);
    const std::string failurePage = "http://" + settings().serviceHost().utf8() + "/reklam.aspx?failed=true";
    EXPECT_TRUE(runMainLoopUntil([&] { return startedPage(failurePage); }, 2));

    const double shown = untilNoOwnPage(failed);
    EXPECT_GE(shown, 10);
    EXPECT_LT(shown, 15);
    EXPECT_EQ(banners().size(), 1u);
}

// A failure while the own page shows adds no second page, but the refresh
// comes 10 seconds after it instead of 20 after the launch.
TEST_F(RootScreen, AFailureDuringTheOwnPageOnlyShortensItsTime) {
    stored("http://127.0.0.1:9/ad.aspx", false);
    launch();
    passTime(5);
    const double failed = CFAbsoluteTimeGetCurrent();
    send<void>(homeScreen(), "adView:didFailToReceiveAdWithError:", static_cast<id>(nullptr), NSError{});
    pumpMainLoop();
    EXPECT_EQ(ownPages().size(), 1u);
    const double shown = untilNoOwnPage(failed);
    EXPECT_GE(shown, 10);
    EXPECT_LT(shown, 15);
}

struct Stored {
    const char* ownPage;   // nullptr: none
    bool banner;
    bool pageShown;
    bool bannerShown;
};

TEST_F(RootScreen, WhatTheLaunchShows) {
    const Stored cases[] = {
        {"http://a.b", true, false, true},     // 10 characters count as none
        {"http://a.bc", true, true, false},    // 11 are shown
        {nullptr, false, false, false},
        {"http://a.bc", false, true, false},
    };
    for (const Stored& c : cases) {
        SCOPED_TRACE(c.ownPage ? c.ownPage : "(none)");
        defaults().removeObjectForKey("urlstring2");
        stored(c.ownPage ? std::optional<std::string>(c.ownPage) : std::nullopt, c.banner);
        launch();
        EXPECT_EQ(ownPages().size(), c.pageShown ? 1u : 0u);
        EXPECT_EQ(banners().size(), c.bannerShown ? 1u : 0u);
        EXPECT_EQ(defaults().stringForKey("urldate"), Text(""));
        for (const Ref<Object>& v : send<std::vector<Ref<Object>>>(send<Ref<Object>>(rootNavigation(), "view"),
                                                                   "subviews"))
            send<void>(v, "removeFromSuperview");
        objects.clear();
    }
}

TEST_F(RootScreen, OnEightOneOneTheBannerAsksForNoAd) {
    for (const char* version : {"8.1.1", "8.1.2"}) {
        SCOPED_TRACE(version);
        setSystemVersion(Text(version));
        stored(std::nullopt, true);
        launch();
        ASSERT_EQ(banners().size(), 1u);
        EXPECT_EQ(loads(banners()[0]), 0);
        send<void>(banners()[0], "removeFromSuperview");
        objects.clear();
    }
}

// A link tapped in the own page leaves the app for the web and the store
// only; the page itself stays.
TEST_F(RootScreen, OwnPageLinksOpenOutsideByScheme) {
    PageServer server([](httplib::Server& s) {
        s.Get("/ad.aspx", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>"
                            "<a href='http://shop.example/plus'>web</a>"
                            "<a href='HTTPS://shop.example/plus'>secure</a>"
                            "<a href='itms-apps://itunes.example/app/1'>store</a>"
                            "<a href='itms://itunes.example/app/2'>old store</a>"
                            "<a href='/more.aspx'>here</a>"
                            "<a href='tel:+46846500410'>call</a>"
                            "<a href='file:///etc/passwd'>file</a>"
                            "<a href='rvn://SOURCE/x?id=DEVICEID'>app</a>"
                            "</body></html>",
                            "text/html");
        });
    });
    launch();
    send<void>(homeScreen(), "ShowOwnAdd:", server.url("/ad.aspx"));
    ASSERT_EQ(ownPages().size(), 1u);
    auto* page = static_cast<UIWebView*>(ownPages()[0].get());
    ASSERT_TRUE(runMainLoopUntil([&] { return !page->documents().empty() && !send<bool>(page, "isLoading"); }, 500));

    for (const char* link : {"web", "secure", "store", "old store", "here", "call", "file", "app"}) page->tapLink(Text(link));
    pumpMainLoop();
    const std::string base = server.base();
    std::vector<std::string> opened;
    for (const Text& url : UIApplication::openedURLs()) opened.push_back(url.utf8());
    EXPECT_EQ(opened, (std::vector<std::string>{"http://shop.example/plus", "https://shop.example/plus",
                                                "itms-apps://itunes.example/app/1", "itms://itunes.example/app/2",
                                                base + "/more.aspx"}));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(ownPages().size(), 1u);
}

TEST_F(RootScreen, TheLinkSchemesThatLeaveTheApp) {
    for (const char* yes : {"http://a.example/", "https://a.example/", "itms://a.example/", "ITMS-APPS://a.example/"})
        EXPECT_TRUE(RootViewController::opensOutside(Text(yes))) << yes;
    for (const char* no : {"tel:+4612345", "javascript:alert(1)", "file:///etc/passwd", "rvn://0812345", "mailto:a@b.example",
                           "sms:123", "", "//a.example/"})
        EXPECT_FALSE(RootViewController::opensOutside(Text(no))) << no;
}

// The home screen's button brings the search screen when no tab bar covers
// it (the app was started by a bare "rvn://").
TEST_F(RootScreen, TheButtonPushesTheSearchScreen) {
    launch();
    ASSERT_TRUE(openURLInApplication(Text("rvn://")));
    send<void>(homeScreen(), "buttonEvent:", static_cast<id>(nullptr));
    ASSERT_EQ(stack().size(), 2u);
    EXPECT_EQ(stack()[1], recorder);
    EXPECT_FALSE(send<bool>(rootNavigation(), "isNavigationBarHidden"));
    send<void>(homeScreen(), "handleBack:", static_cast<id>(nullptr));
    pumpMainLoop();
    EXPECT_EQ(stack().size(), 1u);
    EXPECT_TRUE(send<bool>(rootNavigation(), "isNavigationBarHidden"));
}

}  // namespace
