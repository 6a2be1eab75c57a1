// The lines the phone host prints about its call screen, and the scripted
// user's answers to a question.
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/phone/PhoneClasses.h"
#include "platform/ui/ScreenLog.h"

#include "CallScreenLog.h"
#include "library/ViewTags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The question's delegate: a yes opens a URL, as the library's does.
class QuestionDelegate : public Object {
public:
    OBJC_CLASS(QuestionDelegate, Object)
    QuestionDelegate() = default;
    // -1 means that no button was reported, since 0 is already the index of "Yes".
    long clicked = -1;

private:
    // The parameter types have to match those the alert sends, with the alert itself as an id
    // (unused here) and the index as a long.
    static void clickedButton(id self, SEL, id, long index) {
        static_cast<QuestionDelegate*>(self)->clicked = index;
        if (index != 0) return;
        Ref<Object> url = send<Ref<Object>>(NSURL::cls(), "URLWithString:", Text("rvn://123.sv_SE"));
        Ref<Object> app = send<Ref<Object>>(UIApplication::cls(), "sharedApplication");
        send<bool>(app, "openURL:", url);
    }
};
void QuestionDelegate::setUpClass(Class* c) { c->addMethod("alertView:clickedButtonAtIndex:", &clickedButton); }

class HostOutput : public testing::Test {
protected:
    void SetUp() override {
        // Comes first because the window made on the next line is already one of the phone's
        // classes.
        registerPhoneClasses(PhoneProcess::PhoneApp, 4);
        window_ = makeObject<UIView>(CGRectMake(0, 0, 320, 568));
        log_.setWindow(window_);
        log_.install();
    }
    // Hands over the lines so far and leaves the list empty, so each expectation covers only what
    // was printed since the previous take().
    Lines take() { return std::exchange(lines_, {}); }

    Lines lines_;
    // The callback writes to lines_, which is declared earlier and so is built before the log and
    // destroyed after it. Keep that order.
    CallScreenLog log_{[this](const std::string& l) { lines_.push_back(l); }};
    Ref<UIView> window_;
};

TEST_F(HostOutput, CallViewLinesAndWatchedLabels) {
    Ref<InCallLCDView> lcd = makeObject<InCallLCDView>(CGRectMake(0, 20, 320, 96));
    send<void>(window_, "addSubview:", lcd);
    send<void>(lcd, "setText:", "Ann Lee");
    send<void>(lcd, "setLabel:", "Searching Directory");
    send<void>(lcd, "setSecondLineText:", "Main Street 1");
    send<void>(lcd, "setAlternateLabel:", "Acme");
    // An absent Text is still printed, as "(null)".
    send<void>(lcd, "setText:", Text());

    // Never added to the window, which is why its line is marked "off-screen".
    Ref<InCallLCDView> offScreen = makeObject<InCallLCDView>();
    send<void>(offScreen, "setText:", "+4681234");

    Ref<UIView> bar = makeObject<UIView>(CGRectMake(0, 116, 320, 44));
    send<void>(window_, "addSubview:", bar);
    Ref<CallBarMainLabel> main = makeObject<CallBarMainLabel>();
    Ref<CallBarInfoLabel> info = makeObject<CallBarInfoLabel>();
    // Both are ordinary UILabels in the same bar. Only the one with kDisplayLabelTag is printed,
    // so "00:01" is missing from the expected lines, while the two call bar labels need no tag.
    Ref<UILabel> plain = makeObject<UILabel>();
    Ref<UILabel> display = makeObject<UILabel>();
    send<void>(display, "setTag:", kDisplayLabelTag);
    for (const Ref<UILabel>& l : {Ref<UILabel>(main), Ref<UILabel>(info), plain, display}) send<void>(bar, "addSubview:", l);
    send<void>(main, "setText:", "Ann Lee");
    send<void>(info, "setText:", "Solna");
    send<void>(plain, "setText:", "00:01");
    send<void>(display, "setText:", "Searching");

    EXPECT_EQ(take(), (Lines{"main line: Ann Lee", "label line: Searching Directory", "second line: Main Street 1",
                             "alternate label: Acme", "main line: (null)", "off-screen main line: +4681234",
                             "call bar main line: Ann Lee", "call bar label line: Solna", "label line: Searching"}));
}

TEST_F(HostOutput, BannersWithTheirOverlayAndTheLogoAsItShowsAndGoes) {
    Ref<InCallLCDView> lcd = makeObject<InCallLCDView>(CGRectMake(0, 20, 320, 96));
    send<void>(window_, "addSubview:", lcd);
    Ref<UIView> overlay = makeObject<UIView>(CGRectMake(0, 546, 335, 20));
    send<void>(overlay, "setTag:", kOverlayTag);
    send<void>(lcd, "addSubview:", overlay);
    // The overlay is moved from 546 to 434 before the banner goes in. The expected line has 434,
    // so the frame must be read when the banner appears, not when the overlay was added.
    send<void>(overlay, "setFrame:", CGRectMake(0, 434, 335, 20));
    Ref<UILabel> banner = makeObject<UILabel>();
    // The four leading spaces are part of the text and are printed unchanged after "banner: ".
    send<void>(banner, "setText:", "    Searching Directory");
    send<void>(overlay, "addSubview:", banner);
    send<void>(banner, "removeFromSuperview");

    Ref<UIImageView> logo = makeObject<UIImageView>();
    send<void>(logo, "setFrame:", CGRectMake(160, 64, 72, 19.5));
    // Frame and tag are set before the view is added, because adding it is what prints "logo
    // shown" with that frame.
    send<void>(logo, "setTag:", kLogoTag);
    send<void>(lcd, "addSubview:", logo);
    send<void>(logo, "setHidden:", false);   // no change: nothing printed
    send<void>(logo, "setHidden:", true);
    // Already hidden, so neither taking it out nor putting it back prints anything. The next line
    // comes when it is unhidden.
    send<void>(logo, "removeFromSuperview");
    send<void>(lcd, "addSubview:", logo);   // back, still hidden
    send<void>(logo, "setHidden:", false);
    // The logo stays inside its parent here, yet it must be reported as hidden because the parent
    // left the window.
    send<void>(lcd, "removeFromSuperview");   // the whole call view leaves the screen

    EXPECT_EQ(take(), (Lines{"banner:     Searching Directory overlay (0 434; 335 20)",
                             "banner gone:     Searching Directory", "logo shown (160 64; 72 19.5)", "logo hidden",
                             "logo shown (160 64; 72 19.5)", "logo hidden"}));
}

TEST_F(HostOutput, ScriptedUserAnswersTheQuestion) {
    struct Case {
        AlertAnswer answer;
        long clicked;
        Lines lines;
    };
    const Lines question{"question: \"Ringvane?\" \"Do you want to add Ann Lee to your contacts?\" buttons \"Yes\" \"No\""};
    // The order of the lines is checked too: the URL opened by the delegate comes between the
    // press and the closing, so the delegate is told before the question closes.
    const Case cases[] = {
        {AlertAnswer::Yes, 0, {"pressed: \"Yes\" (button 0)", "open URL: rvn://123.sv_SE", "question closed"}},
        {AlertAnswer::No, 1, {"pressed: \"No\" (button 1)", "question closed"}},
        {AlertAnswer::None, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        ScriptedUser user(buttonFor(c.answer), 1.0, log_);
        user.install();
        Ref<QuestionDelegate> delegate = makeObject<QuestionDelegate>();
        Ref<UIAlertView> alert = makeObject<UIAlertView>(Text("Ringvane?"), Text("Do you want to add Ann Lee to your contacts?"),
                                                         delegate.get(), Text("Yes"), std::vector<Text>{Text("No")});
        send<void>(alert, "show");
        // The question is printed by "show" itself, before the main loop has run.
        EXPECT_EQ(take(), question);
        pumpMainLoop();
        EXPECT_TRUE(take().empty());   // the user takes a second
        // Just past the 1.0 second given to ScriptedUser, so the answer is due at the next pump.
        advanceClock(1.1);
        pumpMainLoop();
        EXPECT_EQ(take(), c.lines);
        EXPECT_EQ(delegate->clicked, c.clicked);
        // With AlertAnswer::None nobody presses a button and the alert stays up, so it is closed
        // by hand before the next case. The take() below throws away whatever that prints.
        if (send<bool>(alert, "isVisible")) send<void>(alert, "dismissWithClickedButtonIndex:animated:", 1L, false);
        take();
    }
}

TEST_F(HostOutput, FramesPrintLikeDescriptions) {
    EXPECT_EQ(frameText(CGRectMake(0, 434, 335, 20)), "(0 434; 335 20)");
    // Negative zero prints as "0", and fractions keep only the digits they need.
    EXPECT_EQ(frameText(CGRectMake(-0.0, 12.5, 0.25, 568)), "(0 12.5; 0.25 568)");
}

}  // namespace
