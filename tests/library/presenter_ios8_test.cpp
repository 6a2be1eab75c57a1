/*
 * Runs the iOS 8 engine's display, name and banner setters against a call screen built from plain
 * views. A test builds a view tree, attaches one view through testView and viewisok, calls a
 * setter, and reads the result back by sending selectors to the views. The engine starts from the
 * attached view and finds its targets by tag, on that view or on an ancestor. The fixture switches
 * ringing off before and after a test, since that state lives outside the engine and changes the
 * geometry.
 */
#include "BannerCases.h"
#include "library/parserIOS8.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/phone/PhoneClasses.h"
#include "support/PhoneManager.h"
#include "platform/ui/UIKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {



Text textOf(const Ref<Object>& label) { return send<Text>(label, "text"); }
CGRect frameOf(const Ref<Object>& v) { return send<CGRect>(v, "frame"); }
std::vector<Ref<Object>> subviewsOf(const Ref<Object>& v) { return send<std::vector<Ref<Object>>>(v, "subviews"); }
void add(const Ref<Object>& parent, const Ref<Object>& child) { send<void>(parent, "addSubview:", child); }

// Frames are compared as text so that a failure prints all four numbers. std::to_string keeps six
// decimals, so smaller differences do not count.
std::string str(const CGRect& r) {
    return std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + "," + std::to_string(r.size.width) + "," +
           std::to_string(r.size.height);
}

// The iOS 8 call screen as the name-label replacement leaves it: the name
// label four levels below `top`, the display label (996) and the overlay
// (999) on its third ancestor.
struct CallScreen {
    Ref<UIView> top = makeObject<UIView>(CGRectMake(8, 20, 320, 300));
    Ref<UIView> third = makeObject<UIView>(CGRectMake(0, 0, 320, 300));
    Ref<UIView> second = makeObject<UIView>();
    Ref<UIView> first = makeObject<UIView>();
    Ref<UILabel> name = makeObject<UILabel>();
    Ref<UILabel> display = makeObject<UILabel>();
    Ref<UIView> overlay = makeObject<UIView>();

    explicit CallScreen(bool prepared = true) {
        add(top, third);
        add(third, second);
        add(second, first);
        add(first, name);
        // A colour of its own on the name label lets a test see that the display label took it
        // over.
        send<void>(name, "setTextColor:", send<Ref<Object>>(UIColor::cls(), "darkGrayColor"));
        // Without preparation the display label and the overlay exist, but have no tag and no
        // parent.
        if (!prepared) return;
        send<void>(display, "setTag:", 996L);
        send<void>(overlay, "setTag:", 999L);
        add(third, display);
        add(third, overlay);
    }
};

class PresenterIOS8 : public ::testing::Test {
protected:
    void SetUp() override {
        ringing(false);
    }
    void TearDown() override {
        ringing(false);
    }

    // The engine gets a bare pointer and does not keep the view alive. The test must hold a Ref
    // for as long as the setters should find the view.
    void attach(const Ref<Object>& view) {
        engine->testView = view.get();
        engine->viewisok = true;
    }

    Ref<parserIOS8> engine = makeObject<parserIOS8>();
};

// Ringing moves the display label from y 40 to y 0, while x 8, width 319 and height 160 stay the
// same.
TEST_F(PresenterIOS8, DisplayLabelGeometryByProcess) {
    struct Case {
        const char* what;
        bool incoming;
        double y;
    };
    for (const Case& c : {Case{"not ringing (or in the in-call service)", false, 40}, Case{"ringing", true, 0}}) {
        SCOPED_TRACE(c.what);
        ringing(c.incoming);
        CallScreen screen;
        attach(screen.name);
        LogCapture log;
        engine->SetDisplay("Ann||Lee");
        EXPECT_TRUE(log.contains("RVN: Found our view for info"));
        EXPECT_EQ(str(frameOf(screen.display)), str(CGRectMake(8, c.y, 319, 160)));
        EXPECT_EQ(textOf(screen.display), Text("Ann Lee"));
        Ref<Object> font = send<Ref<Object>>(screen.display, "font");
        EXPECT_EQ(send<Text>(font, "fontName"), Text("Verdana"));
        EXPECT_EQ(send<double>(font, "pointSize"), 19);
        EXPECT_EQ(send<long>(screen.display, "textAlignment"), NSTextAlignmentCenter);
        // The dark grey set in CallScreen comes back here, so the colour is taken from the name
        // label and is not a fixed one.
        EXPECT_TRUE(send<Ref<Object>>(screen.display, "textColor") == send<Ref<Object>>(screen.name, "textColor"));
        EXPECT_EQ(static_cast<UIColor*>(send<Ref<Object>>(screen.display, "backgroundColor").get())->alpha(), 0);
        EXPECT_TRUE(send<bool>(screen.display, "adjustsFontSizeToFitWidth"));
        // SetDisplay writes to the tagged label and leaves the attached name label without a text.
        EXPECT_TRUE(textOf(screen.name).isAbsent());
    }
}

TEST_F(PresenterIOS8, DisplayNeedsThePreparedScreen) {
    CallScreen bare(false);
    // A label in reach but without the tag is not ours.
    add(bare.third, bare.display);
    attach(bare.name);
    engine->SetDisplay("Searching Eniro");
    EXPECT_TRUE(textOf(bare.display).isAbsent());
    // The label was made without a frame, so all zeros means that its geometry was not touched
    // either.
    EXPECT_EQ(str(frameOf(bare.display)), str(CGRectMake(0, 0, 0, 0)));

    // Absent text or a freed view: nothing.
    CallScreen screen;
    attach(screen.name);
    engine->SetDisplay(Text());
    EXPECT_TRUE(textOf(screen.display).isAbsent());
    {
        // The block holds the last Ref, so the label is freed at its end. viewisok stays true,
        // which leaves the lost view as the one reason for the setters below to do nothing.
        Ref<UILabel> gone = makeObject<UILabel>();
        attach(gone);
    }
    engine->SetDisplay("x");
    engine->SetDisplayName("x");
    engine->SetInfo("x");
    // This screen was attached before the freed label. Its empty views show that the engine does
    // not fall back to an earlier view.
    EXPECT_TRUE(textOf(screen.display).isAbsent());
    EXPECT_TRUE(subviewsOf(screen.overlay).empty());
}

TEST_F(PresenterIOS8, NameLineTwoAndAlternate) {
    CallScreen screen;
    attach(screen.name);
    engine->SetDisplayName("Ann||Lee");
    EXPECT_EQ(textOf(screen.name), Text("Ann Lee"));
    // The name label has no second line and no alternating label.
    engine->SetDisplayLine2("Main Street 1");
    engine->SetAlternateName("Org");
    EXPECT_EQ(textOf(screen.name), Text("Ann Lee"));
    EXPECT_TRUE(textOf(screen.display).isAbsent());

    // The view is still alive and attached here, so the flag alone stops the write.
    engine->viewisok = false;
    engine->SetDisplayName("Other");
    EXPECT_EQ(textOf(screen.name), Text("Ann Lee"));
}

TEST_F(PresenterIOS8, BannerFramesByScreenHeightAndMarker) {
    // The screen bounds are shared by the whole process, so they are kept here and put back after
    // the loop.
    const CGRect before = mainScreenBounds();
    for (const BannerCase& c : kBannerCases) {
        SCOPED_TRACE(std::to_string(c.screenHeight) + " " + c.text);
        setMainScreenBounds(CGRectMake(0, 0, 320, c.screenHeight));
        CallScreen screen;
        attach(screen.name);
        LogCapture log;
        engine->SetInfo(c.text);
        EXPECT_TRUE(log.contains("Infoc"));   // found on the third ancestor
        EXPECT_EQ(str(frameOf(screen.overlay)), str(c.overlay));
        const auto* background = static_cast<UIColor*>(send<Ref<Object>>(screen.overlay, "backgroundColor").get());
        ASSERT_TRUE(background);
        // The iOS 8 overlay is fully clear, whereas the data engine gives its overlay a grey of
        // alpha 0.1.
        EXPECT_EQ(background->alpha(), 0);
        ASSERT_EQ(subviewsOf(screen.overlay).size(), 1u);
        Ref<Object> label = subviewsOf(screen.overlay)[0];
        EXPECT_EQ(textOf(label), Text(c.shown));
        EXPECT_EQ(send<double>(send<Ref<Object>>(label, "font"), "pointSize"), c.fontSize);
        EXPECT_EQ(frameOf(label).origin.x, 0);
        EXPECT_EQ(frameOf(label).origin.y, 0);
    }
    setMainScreenBounds(before);
}

TEST_F(PresenterIOS8, BannerResetClearsEarlierTextsAndPrefersTheViewsOwnOverlay) {
    setMainScreenBounds(CGRectMake(0, 0, 320, 568));
    CallScreen screen;
    attach(screen.name);
    // The leading asterisks raise the overlay: on a screen 568 high it sits at y 334, and at y 434
    // for a text without them.
    engine->SetInfo("***Eniro");
    EXPECT_EQ(str(frameOf(screen.overlay)), str(CGRectMake(0, 334, 335, 20)));
    // The empty banner at the end of a run moves the overlay back and takes
    // the earlier text with it.
    engine->SetInfo("");
    auto labels = subviewsOf(screen.overlay);
    ASSERT_EQ(labels.size(), 1u);
    // A banner text is shown behind four spaces, so an empty text still leaves a label holding
    // just those four.
    EXPECT_EQ(textOf(labels[0]), Text("    "));
    EXPECT_EQ(str(frameOf(screen.overlay)), str(CGRectMake(0, 434, 335, 20)));

    // A call view that holds its own overlay (the alert's, the call bar's).
    auto view = makeObject<UIView>();
    auto own = makeObject<UIView>();
    send<void>(own, "setTag:", 999L);
    add(view, own);
    // Placed under first, the view has third as its own third ancestor. Both overlays are
    // therefore in reach and the test can tell which one wins.
    add(screen.first, view);
    attach(view);
    LogCapture log;
    engine->SetInfo("own");
    // This log line belongs to the search on the third ancestor, so its absence shows that the
    // view's own overlay was found first.
    EXPECT_FALSE(log.contains("Infoc"));
    EXPECT_EQ(subviewsOf(own).size(), 1u);
    // The one label here is the blank one left by the reset above.
    EXPECT_EQ(subviewsOf(screen.overlay).size(), 1u);

    engine->viewisok = false;
    engine->SetInfo("off");
    EXPECT_EQ(subviewsOf(own).size(), 1u);
}

}  // namespace
