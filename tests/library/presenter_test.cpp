/*
 * Runs the data engine's text, logo and banner setters against several kinds of call view and
 * checks what ends up in them. A test attaches a view through testView and viewisok, calls a
 * setter, and reads the view's state, its subviews or the log. Ringing decides whether the search
 * logo is made and whether its word in the text gives way to spaces, so tests set it before
 * calling SetDisplay. The banner goes into a subview tagged 999 and the logo carries tag 998.
 * Settings, ringing, screen bounds and the view observer lie outside the engine, so the fixture or
 * the test itself has to set them.
 */
#include "BannerCases.h"
#include "library/data.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/phone/PhoneClasses.h"
#include "support/PhoneManager.h"
#include "platform/ui/UIKit.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {



// A call view with a second line but no alternating label.
class TestTwoLineView : public UIView {
public:
    OBJC_CLASS(TestTwoLineView, UIView)
    Text line2;

private:
    static void setSecondLineText(id self, SEL, Text t) { static_cast<TestTwoLineView*>(self)->line2 = t; }
};
// This is the one selector the class adds to a plain UIView, so SetAlternateName finds no
// alternating label here and has to fall back to the second line.
void TestTwoLineView::setUpClass(Class* c) { c->addMethod("setSecondLineText:", &TestTwoLineView::setSecondLineText); }

// ---------------------------------------------------------------- helpers

Text textOf(const Ref<Object>& label) { return send<Text>(label, "text"); }
CGRect frameOf(const Ref<Object>& v) { return send<CGRect>(v, "frame"); }
std::vector<Ref<Object>> subviewsOf(const Ref<Object>& v) { return send<std::vector<Ref<Object>>>(v, "subviews"); }
Ref<Object> superviewOf(const Ref<Object>& v) { return send<Ref<Object>>(v, "superview"); }
bool hidden(const Ref<Object>& v) { return send<bool>(v, "isHidden"); }
void add(const Ref<Object>& parent, const Ref<Object>& child) { send<void>(parent, "addSubview:", child); }
void setTag(const Ref<Object>& v, long tag) { send<void>(v, "setTag:", tag); }

// Comparing frames as text makes a failure show all four numbers, to six decimals.
std::string str(const CGRect& r) {
    return std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + "," + std::to_string(r.size.width) + "," +
           std::to_string(r.size.height);
}

// The word has 9 characters and 18 spaces follow, 27 in all. The 18 include the space that stood
// before the logo word.
const Text kSearchingSpaces = Text("Söker via").appending(Text(std::string(18, ' ')));

// The app bundle with its logo, where the settings say it is.
void provideLogo() {
    const std::filesystem::path dir(settings().appBundlePath().utf8());
    std::filesystem::create_directories(dir);
    // The content is no real image, since the tests look at the file name alone. The temporary
    // stream closes at the end of the statement, so the file is complete before the engine looks
    // for it.
    if (!std::filesystem::exists(dir / "dirlogo.png")) std::ofstream(dir / "dirlogo.png") << "png";
}

class Presenter : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes first because provideLogo asks the settings for the bundle path.
        useTestSettings();
        ringing(false);
    }
    void TearDown() override {
        ringing(false);
        // An observer may capture a test's local variables by reference, so it must not stay set
        // after the test has returned.
        setViewObserver(nullptr);
    }

    // Hands the Ref back because the engine does not keep the view alive: a caller that dropped it
    // would be testing a freed view. The template keeps the concrete type, so tests can reach
    // members such as lcd() or line2.
    template <class V>
    Ref<V> attach(Ref<V> view) {
        engine->testView = view.get();
        engine->viewisok = true;
        return view;
    }

    Ref<data> engine = makeObject<data>();
};

// ---------------------------------------------------------------- lines

TEST_F(Presenter, EveryLineShowsTheNameSeparatorAsOneSpace) {
    auto lcd = attach(makeObject<InCallLCDView>());
    engine->SetDisplayName("Ann||Lee");
    engine->SetDisplayLine2("Main||Street 1");
    engine->SetAlternateName("Lee||AB");
    engine->SetDisplay("Ann||Lee");
    EXPECT_EQ(lcd->lcd().text, Text("Ann Lee"));
    EXPECT_EQ(lcd->lcd().secondLine, Text("Main Street 1"));
    EXPECT_EQ(lcd->lcd().alternateLabel, Text("Lee AB"));
    // Setting the alternate label also switches the alternation on; the test does not do that
    // itself.
    EXPECT_TRUE(lcd->lcd().alternating);
    EXPECT_EQ(lcd->lcd().label, Text("Ann Lee"));
}

TEST_F(Presenter, AbsentTexts) {
    auto lcd = attach(makeObject<InCallLCDView>());
    // Old values make the two outcomes distinguishable: a line that is left alone keeps its text,
    // a cleared one becomes absent.
    send<void>(lcd, "setText:", Text("old name"));
    send<void>(lcd, "setSecondLineText:", Text("old line"));
    send<void>(lcd, "setLabel:", Text("old label"));
    // For the label line and the alternate name an absent text means no change, so the alternation
    // is not switched on either.
    engine->SetDisplay(Text());
    engine->SetAlternateName(Text());
    EXPECT_EQ(lcd->lcd().label, Text("old label"));
    EXPECT_FALSE(lcd->lcd().alternating);
    // The name and the second line are cleared by an absent text.
    engine->SetDisplayName(Text());
    engine->SetDisplayLine2(Text());
    EXPECT_TRUE(lcd->lcd().text.isAbsent());
    EXPECT_TRUE(lcd->lcd().secondLine.isAbsent());
}

TEST_F(Presenter, NothingIsWrittenWithoutAWritableView) {
    // Ringing and a logo file are what the logo needs, so in these cases nothing but the view
    // check can keep it away.
    ringing(true);
    provideLogo();
    struct Case {
        const char* what;
        bool attachView, viewisok, freeView;
    };
    for (const Case& c : {Case{"no view", false, true, false}, Case{"viewisok off", true, false, false},
                          Case{"view freed", true, true, true}}) {
        SCOPED_TRACE(c.what);
        // A new engine for each case starts without a view and without a logo, so nothing carries
        // over from the case before.
        Ref<data> e = makeObject<data>();
        int events = 0;
        {
            Ref<InCallLCDView> lcd = makeObject<InCallLCDView>();
            auto overlay = makeObject<UIView>();
            setTag(overlay, 999);
            add(lcd, overlay);
            if (c.attachView) e->testView = lcd.get();
            e->viewisok = c.viewisok;
            // Set after the overlay was added, so that building the view is not counted as an
            // event.
            setViewObserver([&](const ViewEvent&) { ++events; });
            // In the freed case the calls are left out here, so that the engine meets the view for
            // the first time after it is gone.
            if (!c.freeView) {
                e->SetDisplayName("Ann");
                e->SetDisplay("Söker via dirlogo");
                e->SetInfo("***banner");
                EXPECT_TRUE(subviewsOf(overlay).empty());
                // The one subview is the overlay added above.
                EXPECT_TRUE(subviewsOf(lcd).size() == 1);   // no logo either
            }
        }
        // The block has ended and released the view, so these calls run without a live view in all
        // three cases.
        e->SetDisplayName("Ann");
        e->SetDisplayLine2("line");
        e->SetAlternateName("alt");
        e->SetDisplay("Söker via dirlogo");
        e->SetInfo("banner");
        EXPECT_EQ(events, 0);
        setViewObserver(nullptr);
        // Not even the logo view is made when there is no view to put it in.
        EXPECT_FALSE(e->imageView.get());
    }
}

TEST_F(Presenter, AlternateNameFallsBackToTheSecondLine) {
    auto view = attach(makeObject<TestTwoLineView>());
    LogCapture log;
    engine->SetAlternateName("Org||AB");
    EXPECT_EQ(view->line2, Text("Org AB"));
    EXPECT_TRUE(log.containsPart("RVN: Alternate -- "));

    // A plain label has neither; nothing is shown and nothing escapes.
    auto label = attach(makeObject<UILabel>());
    engine->SetAlternateName("Org");
    engine->SetDisplayLine2("line");
    // The fallback does not end up in the label's main text, which would overwrite the caller's
    // name.
    EXPECT_TRUE(textOf(label).isAbsent());
}

// ---------------------------------------------------------------- label line and logo

TEST_F(Presenter, LabelKindWritesTheInfoSiblings) {
    auto bar = makeObject<UIView>();
    auto main = makeObject<CallBarMainLabel>();
    auto info1 = makeObject<CallBarInfoLabel>();
    auto other = makeObject<UILabel>();
    auto info2 = makeObject<CallBarInfoLabel>();
    // One info label stands before the main label and one after it, so the search has to cover
    // siblings on both sides and skip the plain label.
    for (const Ref<Object>& v : std::vector<Ref<Object>>{info1, main, other, info2}) add(bar, v);
    send<void>(main, "setText:", Text("+46 8 123"));
    attach(main);

    engine->SetDisplay("Searching||Eniro");
    EXPECT_EQ(textOf(info1), Text("Searching Eniro"));
    EXPECT_EQ(textOf(info2), Text("Searching Eniro"));
    EXPECT_TRUE(textOf(other).isAbsent());
    // The attached label shows the number, and SetDisplay must not write over it.
    EXPECT_EQ(textOf(main), Text("+46 8 123"));

    // In the home screen during a call the text stays as it is on a label,
    // and the logo is shown all the same.
    ringing(true);
    provideLogo();
    engine->SetDisplay("Söker via dirlogo");
    // The logo word stays readable here, whereas the LCD view shows spaces in its place.
    EXPECT_EQ(textOf(info1), Text("Söker via dirlogo"));
    Ref<Object> logo = engine->imageView.get();
    ASSERT_TRUE(logo);
    // The text goes to the siblings but the logo goes into the attached view itself.
    EXPECT_TRUE(superviewOf(logo) == main);
    EXPECT_FALSE(hidden(logo));
}

TEST_F(Presenter, LogoFollowsTheProgressTextDuringAnIncomingCall) {
    ringing(true);
    provideLogo();
    auto lcd = attach(makeObject<InCallLCDView>());

    engine->SetDisplay("Söker via dirlogo");
    EXPECT_EQ(lcd->lcd().label, kSearchingSpaces);
    EXPECT_EQ(kSearchingSpaces.length(), 27u);
    // This Ref is used to the end of the test to check that the same logo object is reused.
    Ref<Object> logo = engine->imageView.get();
    ASSERT_TRUE(logo);
    EXPECT_TRUE(superviewOf(logo) == lcd);
    EXPECT_EQ(send<long>(logo, "tag"), 998);
    EXPECT_EQ(str(frameOf(logo)), str(CGRectMake(160, 64, 72, 19)));
    EXPECT_FALSE(hidden(logo));
    Ref<Object> image = send<Ref<Object>>(logo, "image");
    ASSERT_TRUE(image);
    // The image's description ends with its path, which tells which file was loaded.
    EXPECT_TRUE(format("%@", image.get()).hasSuffix("dirlogo.png>"));

    // A text without the logo: taken out and, still ringing, put back hidden.
    engine->SetDisplay("Ann Lee");
    EXPECT_EQ(lcd->lcd().label, Text("Ann Lee"));
    EXPECT_TRUE(superviewOf(logo) == lcd);
    EXPECT_TRUE(hidden(logo));
    // Taking the logo out before putting it back keeps it from being there twice.
    EXPECT_EQ(subviewsOf(lcd).size(), 1u);

    // The logo is made once and moves into the next call view.
    auto next = attach(makeObject<InCallLCDView>());
    engine->SetDisplay("Söker via dirlogo");
    // Moving one object means that its hidden state travels along, so SetDisplay has to show it
    // again here.
    EXPECT_TRUE(engine->imageView.get() == logo);
    EXPECT_TRUE(superviewOf(logo) == next);
    EXPECT_FALSE(hidden(logo));

    // After the call: "" removes the logo and leaves the label line alone.
    ringing(false);
    engine->SetDisplay("");
    EXPECT_EQ(next->lcd().label, kSearchingSpaces);
    EXPECT_FALSE(superviewOf(logo));
    EXPECT_TRUE(hidden(logo));
}

// The progress texts of the four message languages, each with the logo
// standing in the spaces after its own word.
TEST_F(Presenter, TheLogoKeepsTheProgressWordOfTheMessageLanguage) {
    ringing(true);
    provideLogo();
    const std::string spaces(18, ' ');
    // The number of spaces is fixed, not the total length: "Søker" gives 5 + 18 = 23 characters
    // and "Searching" 9 + 18 = 27.
    for (const char* word : {"Söker via", "Søker", "Søger via", "Searching"}) {
        SCOPED_TRACE(word);
        auto lcd = attach(makeObject<InCallLCDView>());
        engine->SetDisplay(Text(std::string(word) + " dirlogo"));
        EXPECT_EQ(lcd->lcd().label, Text(word + spaces));
        EXPECT_FALSE(hidden(engine->imageView.get()));
    }
}

// While ringing, the logo view is made on the first SetDisplay whatever the text says. The text
// then decides whether it is visible.
TEST_F(Presenter, ALogoMadeForATextWithoutItStaysHidden) {
    ringing(true);
    provideLogo();
    auto lcd = attach(makeObject<InCallLCDView>());
    engine->SetDisplay("Söker via Solsken");
    EXPECT_EQ(lcd->lcd().label, Text("Söker via Solsken"));
    Ref<Object> logo = engine->imageView.get();
    ASSERT_TRUE(logo);
    EXPECT_TRUE(hidden(logo));
}

// Without ringing SetDisplay passes the text through unchanged, logo word included, and makes no
// logo view.
TEST_F(Presenter, NoLogoAndNoSpacesWhileThePhoneIsNotRinging) {
    auto lcd = attach(makeObject<InCallLCDView>());
    engine->SetDisplay("Söker via dirlogo");
    EXPECT_EQ(lcd->lcd().label, Text("Söker via dirlogo"));
    EXPECT_FALSE(engine->imageView.get());
    EXPECT_TRUE(subviewsOf(lcd).empty());
}

TEST_F(Presenter, LogoRemovalEndsOnAViewThatCarriesTheLogoTagItself) {
    ringing(true);
    provideLogo();
    auto lcd = attach(makeObject<InCallLCDView>());
    setTag(lcd, 998);
    engine->SetDisplay("Söker via dirlogo");
    Ref<Object> logo = engine->imageView.get();
    ASSERT_TRUE(logo);
    // The search by tag finds the call view first; the loop must still end.
    ringing(false);
    // With ringing off the logo is not put back after its removal. Its missing superview therefore
    // shows that the removal got past the call view to the logo.
    engine->SetDisplay("Ann Lee");
    EXPECT_EQ(lcd->lcd().label, Text("Ann Lee"));
    EXPECT_FALSE(superviewOf(logo));
}

// ---------------------------------------------------------------- banner

TEST_F(Presenter, BannerFramesByScreenHeightAndMarker) {
    // Kept so that the process-wide screen bounds can be restored after the loop.
    const CGRect before = mainScreenBounds();
    for (const BannerCase& c : kBannerCases) {
        SCOPED_TRACE(std::to_string(c.screenHeight) + " " + c.text);
        setMainScreenBounds(CGRectMake(0, 0, 320, c.screenHeight));
        auto lcd = attach(makeObject<InCallLCDView>());
        auto overlay = makeObject<UIView>();
        setTag(overlay, 999);
        add(lcd, overlay);
        // The height is read from the bounds set just above, and the banner's position depends on
        // it.
        EXPECT_EQ(engine->GetScreenHeight(), c.screenHeight);

        engine->SetInfo(c.text);
        EXPECT_EQ(str(frameOf(overlay)), str(c.overlay));
        Ref<Object> background = send<Ref<Object>>(overlay, "backgroundColor");
        ASSERT_TRUE(background);
        const auto* grey = static_cast<UIColor*>(background.get());
        EXPECT_DOUBLE_EQ(grey->alpha(), 0.1);
        // The grey is one third, which a double cannot hold exactly, hence the tolerance.
        EXPECT_NEAR(grey->red(), 1.0 / 3, 1e-9);

        ASSERT_EQ(subviewsOf(overlay).size(), 1u);
        Ref<Object> label = subviewsOf(overlay)[0];
        EXPECT_EQ(textOf(label), Text(c.shown));
        Ref<Object> font = send<Ref<Object>>(label, "font");
        EXPECT_EQ(send<Text>(font, "fontName"), Text("Verdana"));
        EXPECT_EQ(send<double>(font, "pointSize"), c.fontSize);
        const auto* colour = static_cast<UIColor*>(send<Ref<Object>>(label, "textColor").get());
        // With components between 0 and 1 the sum reaches 4 only if all four are 1, so this checks
        // full opacity as well.
        EXPECT_EQ(colour->red() + colour->green() + colour->blue() + colour->alpha(), 4.0);   // white
        EXPECT_FALSE(send<bool>(label, "isOpaque"));
        const CGRect f = frameOf(label);
        EXPECT_EQ(f.origin.x, 0);
        EXPECT_EQ(f.origin.y, 0);
        EXPECT_GT(f.size.width, 0);   // sized to its text
    }
    setMainScreenBounds(before);
}

TEST_F(Presenter, EachBannerReplacesTheLastAndNeedsTheOverlay) {
    setMainScreenBounds(CGRectMake(0, 0, 320, 568));
    auto lcd = attach(makeObject<InCallLCDView>());
    {
        LogCapture log;
        engine->SetInfo("no overlay yet");
        // The first message is logged before the overlay is looked for and the second after it was
        // found, so this pair shows where SetInfo stopped.
        EXPECT_TRUE(log.contains("Info1"));
        EXPECT_FALSE(log.contains("Info2a"));
    }
    auto overlay = makeObject<UIView>();
    setTag(overlay, 999);
    add(lcd, overlay);
    // Two directories' banners in one lookup: the clear labels would show
    // the first text through the second.
    engine->SetInfo("***first");
    engine->SetInfo("second");
    auto labels = subviewsOf(overlay);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(textOf(labels[0]), Text("    second"));
    // The first banner carried the asterisks and the second does not. The frame at y 434 shows
    // that the position is worked out anew for each banner.
    EXPECT_EQ(str(frameOf(overlay)), str(CGRectMake(0, 434, 335, 20)));

    // SetInfo without a text shows info, which nothing ever sets.
    engine->SetInfo();
    // With info absent the call changes nothing, so the last banner stays.
    EXPECT_EQ(textOf(subviewsOf(overlay).back()), Text("    second"));
    engine->info = Text("kept");
    engine->SetInfo();
    // Once info holds a text it is shown like a passed one, behind the same four spaces.
    EXPECT_EQ(textOf(subviewsOf(overlay).back()), Text("    kept"));
}

}  // namespace
