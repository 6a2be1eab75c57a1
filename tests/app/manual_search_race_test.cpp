// The search screen through a long session: 200 manual searches in a row
// against the stand-in lookup service (its own process, on 127.0.0.1), each
// started by the search button, while the main thread keeps asking for the
// settings the way a page screen's first request does (the application
// delegate's setAdds: YES). Every search must end as its number says, the
// screen must come back idle each time, no settings request may fail, and
// ThreadSanitizer (in CI) must find no race between the two callers.
#include "app/AppBundle.h"
#include "app/Hello_SOAPViewController.h"
#include "app/RingvaneAppAppDelegate.h"
#include "app/StandInService.h"
#include "common/Settings.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/MessageBubble.h"
#include "platform/ui/UIAlertView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSearches = 200;

// The stand-in's Swedish chain ends on this caller's vCard; the other number
// is in no directory, so its search ends without a match and forgets the
// day's settings (the next search asks again).
const char* const kListed = "08-465 004 00";
const char* const kUnlisted = "0812345670";
const char* const kListedName = "RVN: Vcard name: Linnea";

class ManualSearchRace : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        service_ = std::make_unique<StandInService>();
        ASSERT_TRUE(service_->running());
        setStandardUserDefaultsDomain(settings().appDomain());
        setBundleIdentifier(settings().appDomain());
        setUniqueIdentifier(Text("00112233445566778899aabbccddeeff00112233"));
        NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
        for (const char* key : {"urlstring", "urlstring2", "urldate", "urlcountry", "searchvalue"})
            d.removeObjectForKey(key);
        d.setObject(PlistValue(Text("sv_SE")), "countrySetting");
        d.synchronize();
        MessageBubble::clearShownMessages();
        screen_ = makeScreen(Hello_SOAPViewController::cls(), "Hello_SOAPViewController");
        send<Ref<Object>>(screen_, "view");
    }
    void TearDown() override {
        pumpMainLoop();
        for (const auto& a : UIAlertView::visibleAlerts()) a->tapButton(0);
        screen_.reset();
        service_.reset();
        AppBundle::TearDown();
    }

    Hello_SOAPViewController* controller() const { return static_cast<Hello_SOAPViewController*>(screen_.get()); }
    Ref<Object> outlet(const char* name) const { return object_getInstanceVariable(screen_.get(), name); }

    std::unique_ptr<StandInService> service_;
    Ref<Object> screen_;
    LogCapture log_;
};

TEST_F(ManualSearchRace, TwoHundredSearchesWhileThePageScreenAsksForSettings) {
    // A page screen opens: it forces a new settings request ("0") and its
    // first request has the application delegate ask the search screen for
    // the settings (setAdds: YES), on the main thread, while a search may be
    // running.
    Ref<Object> delegate = send<Ref<Object>>(RingvaneAppAppDelegate::cls(), "alloc");
    send<void>(delegate, "setSearchView:", screen_);
    std::atomic<int> pageRequests{0};
    const TimerId pageScreen = scheduleTimer(0.7, true, [&] {
        NSUserDefaults::standardUserDefaults().setObject(PlistValue(Text("0")), "urldate");
        send<void>(delegate, "setAdds:", true);
        ++pageRequests;
    });

    int unlisted = 0;
    for (int i = 0; i < kSearches; ++i) {
        const bool listed = i % 5 != 4;
        unlisted += !listed;
        send<void>(outlet("search"), "setText:", Text(listed ? kListed : kUnlisted));
        send<void>(screen_, "searchBarSearchButtonClicked:", outlet("search"));
        ASSERT_TRUE(runMainLoopUntil([&] { return controller()->isSearching(); }, 60)) << "search " << i;
        ASSERT_TRUE(runMainLoopUntil([&] { return !controller()->isSearching(); }, 600))
            << "search " << i << " never ended";
        pumpMainLoop();
        ASSERT_FALSE(send<bool>(outlet("active"), "isAnimating")) << "search " << i;
        ASSERT_TRUE(send<bool>(outlet("viewThink"), "isHidden")) << "search " << i;
    }
    cancelTimer(pageScreen);
    pumpMainLoop();

    // Every search ended as its number says: the listed caller was offered
    // for saving each time, the other one was reported as not found.
    EXPECT_EQ(log_.count(kListedName), static_cast<std::size_t>(kSearches - unlisted));
    EXPECT_EQ(log_.count("after addContact 1"), static_cast<std::size_t>(kSearches - unlisted));
    std::size_t noMatch = 0;
    for (const Text& m : MessageBubble::shownMessages()) {
        EXPECT_EQ(m.utf8(), std::string("No match for ") + kUnlisted);
        ++noMatch;
    }
    EXPECT_EQ(noMatch, static_cast<std::size_t>(unlisted));
    // No settings request failed, and both callers really asked.
    EXPECT_TRUE(UIAlertView::visibleAlerts().empty());
    EXPECT_FALSE(log_.containsPart("error "));
    EXPECT_GT(pageRequests.load(), 0);
    EXPECT_GT(service_->count("/vcard_iphone.aspx?"), static_cast<std::size_t>(unlisted));
    EXPECT_GE(service_->count("GET /dir/"), static_cast<std::size_t>(3 * (kSearches - unlisted)));
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("countrySetting").utf8(), "sv_SE");
}

}  // namespace
