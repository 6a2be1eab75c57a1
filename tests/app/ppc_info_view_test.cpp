/*
 * Checks a card screen loaded from its interface file, working through messages as the app would.
 * Text setters must each reach one label, outlet setters must refuse an object of the wrong kind,
 * and the log must show the screen's last events in order. Each test loads its own card, so
 * nothing carries over between them.
 */
#include "app/PPCInfoView.h"

#include "AppBundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

#include <string>

namespace {

using PPCInfoScreen = AppBundle;

// The view is asked for only for its effect: as in UIKit, the first request loads the interface,
// and the labels read later depend on that.
Ref<Object> loadedCard() {
    Ref<Object> card = makeScreen(PPCInfoView::cls(), PPCInfoView::kInterfaceFile);
    send<Ref<Object>>(card, "view");
    return card;
}

Text textOf(const Ref<Object>& card, const char* label) {
    return send<Text>(send<Ref<Object>>(card, label), "text");
}

TEST_F(PPCInfoScreen, EachTextSetterWritesItsOwnLabel) {
    struct Case {
        const char* setter;
        const char* label;
    };
    const Case cases[] = {{"SetPPCLabel:", "PPCLabel"},
                          {"SetAddress:", "Address"},
                          {"SetPostalCode:", "PostalCode"},
                          {"SetTown:", "Town"},
                          {"SetOpenTime:", "OpenTime"}};
    for (const Case& c : cases) {
        // A fresh card per setter keeps earlier text from hiding a wrong target: after "SetTown:"
        // only Town may hold the text, and the other four must read empty.
        Ref<Object> card = loadedCard();
        send<void>(card, c.setter, "Storgatan 1");
        for (const Case& other : cases)
            EXPECT_EQ(textOf(card, other.label).utf8(), std::string(&other == &c ? "Storgatan 1" : ""))
                << c.setter << " / " << other.label;
        EXPECT_TRUE(dynamic_cast<UILabel*>(object_getInstanceVariable(card.get(), "PPCAddress")));
    }
}

TEST_F(PPCInfoScreen, TheOutletSettersTakeOnlyTheirKind) {
    Ref<Object> card = loadedCard();
    auto label = makeObject<UILabel>();
    // Case matters here: "setTown:" replaces the label object, while "SetTown:" above writes text
    // into it.
    send<void>(card, "setTown:", label);
    EXPECT_EQ(send<Ref<Object>>(card, "Town"), Ref<Object>(label));
    EXPECT_THROW(send<void>(card, "setLogButton:", label), Exception);
    EXPECT_TRUE(dynamic_cast<UIButton*>(send<Ref<Object>>(card, "LogButton").get()));
}

TEST_F(PPCInfoScreen, LogsItsMemoryWarningUnloadAndEnd) {
    LogCapture log;
    {
        // The inner scope drops the card before the log is compared, otherwise "viewdealloc" would
        // be missing.
        Ref<Object> card = loadedCard();
        send<void>(card, "didReceiveMemoryWarning");
        send<void>(card, "viewDidUnload");
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"didReceiveMemoryWarning", "viewDidUnload", "viewdealloc"}));
}

}  // namespace
