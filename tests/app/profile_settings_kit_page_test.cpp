// The settings kit's web page screen under the app: its pages are filled
// like the page screen's, with the device's own identifier, and only when
// they are the service's.
#include "ProfileScreen.h"

#include "platform/device/Device.h"
#include "platform/web/SettingsKitWebViewController.h"

#include <string>
#include <vector>

namespace {

using ProfileSettingsKitPage = ProfileScreenTest;

TEST_F(ProfileSettingsKitPage, OnlyTheServicesPagesAreFilledWithTheDeviceIdentifier) {
    sites().page("/help.aspx", "<p>help</p>");
    defaults().setObject(PlistValue(Text("0")), "ShowAddress");
    const std::string query = "/help.aspx?DeviceID=DEVICEID&ShowAddress=SHOWADDRESS&country=COUNTRY";
    for (const std::string& address : {sites().serviceUrl(query), sites().otherUrl(query)}) {
        auto kit = makeObject<SettingsKitWebViewController>();
        send<Ref<Object>>(kit, "initWithFile:key:", Text(address), Text("Help"));
        auto* view = static_cast<UIWebView*>(send<Ref<Object>>(kit, "webView").get());
        ASSERT_TRUE(runMainLoopUntil([&] { return !view->documents().empty(); }, 200));
        settle();
    }
    EXPECT_EQ(requestLines(sites().serviceRequests()),
              std::vector<std::string>{"GET /help.aspx?DeviceID=" + uniqueIdentifier().utf8() +
                                       "&ShowAddress=0&country=sv_SE HTTP/1.1"});
    EXPECT_EQ(requestLines(sites().otherRequests()), std::vector<std::string>{"GET " + query + " HTTP/1.1"});
    EXPECT_TRUE(log.contains("ehejej - not"));
    // The kit's page writes nothing back.
    EXPECT_FALSE(has("countrySetting"));
}

}  // namespace
