/*
 * Exercises the view tree, labels, colours, bundles, images, alerts and URL opening through the
 * same messages an application would send. Small helpers build tagged views, list subviews as
 * plain pointers and turn a raised exception into its name, so each test can compare simple
 * values. The view observer, the visible alerts, the handlers and the list of opened URLs are
 * shared by the whole process, so the fixture resets them after each test.
 */
#include "platform/ui/UIKit.h"

#include "platform/device/Device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// An empty result means that f returned normally. Exceptions of another type aren't caught here
// and fail the test through the framework.
std::string raisedName(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.name();
    }
    return "";
}

// The tag is a long because setTag: raises on an int. Callers can still pass plain literals, which
// convert here.
Ref<UIView> view(long tag, CGRect frame = {}) {
    auto v = makeObject<UIView>(frame);
    send<void, long>(v, "setTag:", tag);
    return v;
}

void add(const Ref<UIView>& parent, const Ref<UIView>& child) { send<void>(parent, "addSubview:", child); }

// Gives the subviews in tree order for identity checks. The references in the list are dropped on
// return, so the pointers stay valid just as long as the tree or the test holds the views.
std::vector<Object*> children(const Ref<UIView>& v) {
    std::vector<Object*> out;
    for (const auto& s : send<std::vector<Ref<Object>>>(v, "subviews")) out.push_back(s.get());
    return out;
}

class TestAlertDelegate : public Object {
public:
    OBJC_CLASS(TestAlertDelegate, Object)
    std::vector<std::pair<Object*, long>> clicks;
    // Sampled inside the callback, because once the tap has returned the alert is closed and the
    // order can't be seen any more.
    bool alertVisibleDuringClick = false;

private:
    static void clicked(id self, SEL, id alert, long index) {
        auto* d = static_cast<TestAlertDelegate*>(self);
        d->clicks.emplace_back(alert, index);
        d->alertVisibleDuringClick = send<bool>(alert, "isVisible");
    }
};
void TestAlertDelegate::setUpClass(Class* c) {
    c->addMethod("alertView:clickedButtonAtIndex:", &TestAlertDelegate::clicked);
}

class UIKit : public ::testing::Test {
protected:
    // What is reset here is static and would leak into the next test. Dismissing an alert by code
    // doesn't send its delegate a click, so no record changes at this point.
    void TearDown() override {
        for (auto& a : UIAlertView::visibleAlerts())
            send<void>(a, "dismissWithClickedButtonIndex:animated:", 0L, false);
        setViewObserver(nullptr);
        UIAlertView::setAlertShownHandler(nullptr);
        UIApplication::setOpenURLHandler(nullptr);
        UIApplication::clearOpenedURLs();
    }
};

TEST_F(UIKit, TagSearchFindsSelfFirstThenDepthFirstInSubviewOrder) {
    auto root = view(7);
    // The tree is root(7) with a(1) and b(5); a holds a1(5), and a1 holds deep(7). The repeated
    // tags 5 and 7 make the search order visible: a breadth-first search for 5 would return b.
    auto a = view(1), a1 = view(5), b = view(5), deep = view(7);
    add(root, a);
    add(a, a1);
    add(root, b);
    add(a1, deep);

    EXPECT_EQ(send<Ref<Object>>(root, "viewWithTag:", 7L).get(), root.get());    // self first
    EXPECT_EQ(send<Ref<Object>>(root, "viewWithTag:", 5L).get(), a1.get());      // a's child before b
    // The search goes down from the receiver only, so root, which also has tag 7, isn't
    // considered.
    EXPECT_EQ(send<Ref<Object>>(a, "viewWithTag:", 7L).get(), deep.get());
    EXPECT_FALSE(send<Ref<Object>>(root, "viewWithTag:", 42L));
}

TEST_F(UIKit, AddSubviewMovesAndRemoveDetaches) {
    auto p1 = view(1), p2 = view(2), c = view(3), other = view(4);
    add(p1, c);
    // A second child shows that moving c away takes nothing else out of p1.
    add(p1, other);
    // c is still in p1 at this point: adding it elsewhere has to detach it first, without an
    // explicit removal.
    add(p2, c);
    EXPECT_EQ(children(p1), std::vector<Object*>{other.get()});
    EXPECT_EQ(children(p2), std::vector<Object*>{c.get()});
    EXPECT_EQ(send<Ref<Object>>(c, "superview").get(), p2.get());

    // Adding again to the same superview puts the view last, once.
    add(p2, other);
    // p2 holds c and then other. Adding c again takes it out of its first place and appends it,
    // which gives other, c.
    add(p2, c);
    EXPECT_EQ(children(p2), (std::vector<Object*>{other.get(), c.get()}));

    send<void>(c, "removeFromSuperview");
    EXPECT_FALSE(send<Ref<Object>>(c, "superview"));
    EXPECT_EQ(children(p2), std::vector<Object*>{other.get()});
    send<void>(c, "removeFromSuperview");   // nothing to leave: no-op

    send<void>(p2, "addSubview:", nullptr);   // none: no-op
    EXPECT_EQ(children(p2).size(), 1u);
}

TEST_F(UIKit, AddingAViewIntoItselfRaisesAndLeavesTheTree) {
    auto root = view(1), mid = view(2), leaf = view(3);
    add(root, mid);
    add(mid, leaf);
    // A superview owns its subviews, so a view inside itself, or root below its own descendant
    // leaf, would form a ring of references that is never freed.
    EXPECT_EQ(raisedName([&] { add(mid, mid); }), "NSInvalidArgumentException");
    EXPECT_EQ(raisedName([&] { add(leaf, root); }), "NSInvalidArgumentException");
    // The refusal must come before anything is detached: mid is still in root, and leaf is still
    // in mid.
    EXPECT_EQ(send<Ref<Object>>(mid, "superview").get(), root.get());
    EXPECT_EQ(children(mid), std::vector<Object*>{leaf.get()});
}

TEST_F(UIKit, SuperviewOwnsSubviewsAndTheLinkBackIsWeak) {
    auto parent = view(1);
    WeakRef<UIView> child;
    {
        // This reference ends with the block, which leaves the superview's as the only one.
        auto c = view(2);
        child = c;
        add(parent, c);
    }
    ASSERT_TRUE(child.load());   // kept by the superview
    // load() returns a temporary reference that keeps the view alive while the message runs. It
    // ends with the statement, so the next check sees the view gone.
    send<void>(child.load(), "removeFromSuperview");
    EXPECT_FALSE(child.load());   // removal dropped the last reference

    auto kept = view(3);
    add(parent, kept);
    // The subview outlives its superview here, so its link back must read as none and not point at
    // a freed view.
    parent.reset();
    EXPECT_FALSE(send<Ref<Object>>(kept, "superview"));
}

TEST_F(UIKit, ReleasingATreeOnAnotherThreadLeavesHeldSubviewsIntact) {
    // The outcome depends on how the two threads interleave, so the race is run many times.
    for (int round = 0; round < 50; ++round) {
        auto parent = view(1);
        auto held = view(2);
        add(parent, held);
        add(held, view(3));
        // leakRef gives up the reference without releasing it. The worker's release is then the
        // last one, and the parent is destroyed on that thread.
        Object* p = parent.leakRef();
        std::thread worker([p] { p->release(); });
        // Meanwhile the main thread keeps working with the subview.
        for (int i = 0; i < 20; ++i) {
            // The answer may be the parent or nothing, depending on how far the worker is, so it
            // is not checked. What matters is that asking during the destruction is allowed.
            send<Ref<Object>>(held, "superview");
            send<void, CGRect>(held, "setFrame:", CGRectMake(i, 0, 1, 1));
        }
        // After the join the parent is certainly gone, so the checks below have one right answer.
        worker.join();
        EXPECT_FALSE(send<Ref<Object>>(held, "superview"));
        EXPECT_EQ(children(held).size(), 1u);
        // The last pass of the loop had i = 19, and its frame must have survived the parent's
        // destruction.
        EXPECT_EQ(send<CGRect>(held, "frame"), CGRectMake(19, 0, 1, 1));
        send<void>(held, "removeFromSuperview");
    }
}

TEST_F(UIKit, ViewPropertiesColoursAndDescription) {
    auto v = view(999, CGRectMake(0, 546, 335, 20));
    // These are the defaults of a new view: visible, opaque and without a background colour.
    EXPECT_FALSE(send<bool>(v, "isHidden"));
    EXPECT_TRUE(send<bool>(v, "isOpaque"));
    EXPECT_FALSE(send<Ref<Object>>(v, "backgroundColor"));
    send<void>(v, "setHidden:", true);
    send<void>(v, "setOpaque:", false);
    EXPECT_TRUE(send<bool>(v, "isHidden"));
    EXPECT_FALSE(send<bool>(v, "isOpaque"));
    EXPECT_TRUE(send<bool>(v, "isUserInteractionEnabled"));
    EXPECT_EQ(send<unsigned long>(v, "autoresizingMask"), UIViewAutoresizingNone);
    send<void>(v, "setUserInteractionEnabled:", false);
    send<void>(v, "setAutoresizingMask:", UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin);
    EXPECT_FALSE(send<bool>(v, "isUserInteractionEnabled"));
    // Flexible left margin is 1 and flexible top margin is 8, so the combined mask is 9.
    EXPECT_EQ(send<unsigned long>(v, "autoresizingMask"), 9ul);

    auto clear = send<Ref<Object>>(UIColor::cls(), "clearColor");
    // Returns a new colour with the same components and another alpha. Clear is 0 0 0 0, so the
    // result is 0 0 0 0.5.
    auto half = send<Ref<Object>>(clear, "colorWithAlphaComponent:", 0.5);
    send<void>(v, "setBackgroundColor:", half);
    auto* c = dynamic_cast<UIColor*>(send<Ref<Object>>(v, "backgroundColor").get());
    // The cast gives null for an object of another class, so the test has to stop here before c is
    // used.
    ASSERT_TRUE(c);
    EXPECT_EQ(std::vector<double>({c->red(), c->green(), c->blue(), c->alpha()}),
              std::vector<double>({0, 0, 0, 0.5}));
    EXPECT_EQ(static_cast<UIColor*>(clear.get())->alpha(), 0);   // the shared colour is unchanged
    auto gray = send<Ref<Object>>(send<Ref<Object>>(UIColor::cls(), "darkGrayColor"), "colorWithAlphaComponent:", 0.1);
    // Dark gray is one third of white, printed with six digits. The alpha of 0.1 replaces the
    // original one.
    EXPECT_EQ(gray->describe().utf8(), "UIColor(0.333333 0.333333 0.333333 0.1)");
    EXPECT_EQ(send<Ref<Object>>(UIColor::cls(), "whiteColor")->describe().utf8(), "UIColor(1 1 1 1)");

    const std::string d = v->describe().utf8();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The address after it differs from run to run, so the text is checked in two parts.
    EXPECT_EQ(d.rfind("<UIView: 0x", 0), 0u) << d;
    EXPECT_NE(d.find("; frame = (0 546; 335 20); tag = 999>"), std::string::npos) << d;
    auto info = makeObject<UILabel>(CGRectMake(1.5, 2, 3, 4));
    // The description names the object's own class, not the base class whose format it shares.
    EXPECT_NE(info->describe().utf8().find("<UILabel: 0x"), std::string::npos);
    EXPECT_NE(info->describe().utf8().find("frame = (1.5 2; 3 4); tag = 0>"), std::string::npos);

    EXPECT_EQ(send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds"), mainScreenBounds());
}

TEST_F(UIKit, LabelDefaultsAndSizeToFit) {
    // sizeToFit must replace the 300 by 100 size but keep the origin at 10, 20.
    auto l = makeObject<UILabel>(CGRectMake(10, 20, 300, 100));
    auto font = send<Ref<Object>>(l, "font");
    EXPECT_EQ(send<Text>(font, "fontName"), Text("Helvetica"));
    EXPECT_EQ(send<double>(font, "pointSize"), 17.0);
    // A text that was never set is absent, which is not the same as an empty one.
    EXPECT_TRUE(send<Text>(l, "text").isAbsent());

    // The expected width is 0.6 times the point size for each UTF-16 unit, and the height is 1.2
    // times the point size, both rounded up. Seven units at 14 points give 7 * 8.4 = 58.8, so 59.
    // Where the product is a whole number, a tiny floating-point excess must not add another
    // point.
    struct Case {
        double size;
        const char* text;
        double width, height;
    } cases[] = {
        {14, "    abc", 59, 17},     // 58.8 -> 59, 16.8 -> 17
        {14, "0123456789", 84, 17},  // exactly 84, not 85
        {15, "", 0, 18},
        {5, "ab", 6, 6},             // 1.2 * 5 is 6, not 7
        {18, "Anna Berg", 98, 22},   // UTF-16 units: 9 -> 97.2 -> 98
    };
    for (const auto& k : cases) {
        send<void>(l, "setFont:", send<Ref<Object>>(UIFont::cls(), "fontWithName:size:", "Verdana", k.size));
        send<void>(l, "setText:", Text(k.text));
        send<void>(l, "sizeToFit");
        EXPECT_EQ(send<CGRect>(l, "frame"), CGRectMake(10, 20, k.width, k.height)) << k.text << " @" << k.size;
    }
    // The font is still 18 points from the last case, so three units give 3 * 10.8 = 32.4.
    // Counting the six UTF-8 bytes instead would give 65.
    send<void>(l, "setText:", Text(u"\u00e5\u00e4\u00f6"));   // three units
    send<void>(l, "sizeToFit");
    EXPECT_EQ(send<CGRect>(l, "frame").size.width, 33);   // 32.4 at 18 points

    send<void>(l, "setTextAlignment:", NSTextAlignmentCenter);
    EXPECT_EQ(send<long>(l, "textAlignment"), NSTextAlignmentCenter);
    send<void>(l, "setTextColor:", send<Ref<Object>>(UIColor::cls(), "whiteColor"));
    EXPECT_EQ(static_cast<UIColor*>(send<Ref<Object>>(l, "textColor").get())->red(), 1);
}

TEST_F(UIKit, ObserverHearsTextTreeHiddenAndFrameChanges) {
    std::vector<ViewEvent::Kind> kinds;
    std::vector<std::string> texts;
    // Both lists grow together, so an index means the same event in each.
    setViewObserver([&](const ViewEvent& e) {
        kinds.push_back(e.kind);
        texts.push_back(e.text.utf8());
    });
    // The observer is already set here, yet creating the views and setting a tag must not show up
    // in the list expected below.
    auto parent = view(1);
    auto l = makeObject<UILabel>();
    add(parent, l);
    send<void>(l, "setText:", "Anna");
    send<void>(l, "setHidden:", true);
    send<void, CGRect>(l, "setFrame:", CGRectMake(1, 2, 3, 4));
    send<void>(l, "removeFromSuperview");
    using K = ViewEvent::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::SubviewAdded, K::TextChanged, K::HiddenChanged, K::FrameChanged,
                                     K::RemovedFromSuperview}));
    // Index 1 is the TextChanged event, whose text is the label's new content.
    EXPECT_EQ(texts[1], "Anna");
}

TEST_F(UIKit, BundleResourcesAndImages) {
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    const auto dir = std::filesystem::path(RINGVANE_BINARY_DIR) / "test-home" / "ui" /
                     ("bundle-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "sub");
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before it is looked up.
    std::ofstream(dir / "dirlogo.png") << "png";
    std::ofstream(dir / "README") << "x";
    const Text path(dir.string());

    auto bundle = send<Ref<Object>>(NSBundle::cls(), "bundleWithPath:", path);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(send<Text>(bundle, "bundlePath"), path);
    // Name and type are joined with a dot. With an absent type, as for README below, the name is
    // used as it stands.
    const Text logo = send<Text>(bundle, "pathForResource:ofType:", "dirlogo", "png");
    EXPECT_EQ(logo, Text((dir / "dirlogo.png").string()));
    EXPECT_EQ(send<Text>(bundle, "pathForResource:ofType:", "README", Text()), Text((dir / "README").string()));
    EXPECT_TRUE(send<Text>(bundle, "pathForResource:ofType:", "dirlogo", "jpg").isAbsent());
    EXPECT_TRUE(send<Text>(bundle, "pathForResource:ofType:", "sub", Text()).isAbsent());   // a folder
    EXPECT_TRUE(send<Text>(bundle, "pathForResource:ofType:", Text(), "png").isAbsent());
    // A trailing slash is dropped, so both spellings of the folder give the same bundlePath.
    EXPECT_EQ(send<Text>(send<Ref<Object>>(NSBundle::cls(), "bundleWithPath:", path + "/"), "bundlePath"), path);

    EXPECT_FALSE(send<Ref<Object>>(NSBundle::cls(), "bundleWithPath:", path + "/missing"));
    EXPECT_FALSE(send<Ref<Object>>(NSBundle::cls(), "bundleWithPath:", logo));   // a file, not a folder
    EXPECT_FALSE(send<Ref<Object>>(NSBundle::cls(), "bundleWithPath:", Text()));

    auto image = send<Ref<Object>>(UIImage::cls(), "imageWithContentsOfFile:", logo);
    ASSERT_TRUE(image);
    EXPECT_EQ(static_cast<UIImage*>(image.get())->path(), logo);
    EXPECT_FALSE(send<Ref<Object>>(UIImage::cls(), "imageWithContentsOfFile:", path + "/none.png"));
    EXPECT_FALSE(send<Ref<Object>>(UIImage::cls(), "imageWithContentsOfFile:", Text()));
    auto iv = makeObject<UIImageView>(image);
    EXPECT_EQ(send<Ref<Object>>(iv, "image").get(), image.get());
    auto empty = makeObject<UIImageView>(nullptr);
    EXPECT_FALSE(send<Ref<Object>>(empty, "image"));

    // The identifier belongs to the main bundle. The one opened by path has no identifier and must
    // not borrow this one.
    setBundleIdentifier("com.example.phone");
    auto main = send<Ref<Object>>(NSBundle::cls(), "mainBundle");
    EXPECT_EQ(send<Text>(main, "bundleIdentifier"), Text("com.example.phone"));
    EXPECT_TRUE(send<Text>(bundle, "bundleIdentifier").isAbsent());
    std::filesystem::remove_all(dir);
}

TEST_F(UIKit, AlertTapTellsTheDelegateThenCloses) {
    auto delegate = makeObject<TestAlertDelegate>();
    std::vector<Object*> shown;
    // Called once for each alert that really comes up, which is how the second show is seen to do
    // nothing.
    UIAlertView::setAlertShownHandler([&](const Ref<UIAlertView>& a) { shown.push_back(a.get()); });
    std::vector<ViewEvent::Kind> kinds;
    setViewObserver([&](const ViewEvent& e) { kinds.push_back(e.kind); });

    WeakRef<UIAlertView> weak;
    {
        auto alert = makeObject<UIAlertView>(Text("Ringvane?"), Text("Add Anna?"), delegate.get(), Text("Yes"),
                                             std::vector<Text>{"No"});
        // Lets the test see when the alert is freed without keeping it alive.
        weak = alert;
        EXPECT_EQ(send<long>(alert, "numberOfButtons"), 2);
        EXPECT_EQ(send<Text>(alert, "buttonTitleAtIndex:", 0L), Text("Yes"));   // the cancel button is 0
        EXPECT_EQ(send<Text>(alert, "buttonTitleAtIndex:", 1L), Text("No"));
        EXPECT_TRUE(send<Text>(alert, "buttonTitleAtIndex:", 2L).isAbsent());
        EXPECT_EQ(send<Text>(alert, "title"), Text("Ringvane?"));
        EXPECT_EQ(send<Text>(alert, "message"), Text("Add Anna?"));
        EXPECT_EQ(send<Ref<Object>>(alert, "delegate").get(), delegate.get());
        EXPECT_FALSE(send<bool>(alert, "isVisible"));
        send<void>(alert, "show");
        send<void>(alert, "show");   // once
    }
    // Showing keeps the alert alive until it closes.
    auto visible = UIAlertView::visibleAlerts();
    // The local list holds a reference of its own, so the alert can still be asked about after it
    // has closed. Clearing the list at the end drops the last one.
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(shown, std::vector<Object*>{visible[0].get()});
    // The alert has buttons 0 and 1, so 2 is out of range. The failed tap leaves the alert open,
    // and the next one still works.
    EXPECT_EQ(raisedName([&] { visible[0]->tapButton(2); }), "NSRangeException");

    visible[0]->tapButton(1);
    ASSERT_EQ(delegate->clicks.size(), 1u);
    EXPECT_EQ(delegate->clicks[0].first, visible[0].get());
    EXPECT_EQ(delegate->clicks[0].second, 1);
    EXPECT_TRUE(delegate->alertVisibleDuringClick);   // told before it closes
    EXPECT_FALSE(send<bool>(visible[0], "isVisible"));
    EXPECT_TRUE(UIAlertView::visibleAlerts().empty());
    // Index 0 is valid, so the different exception comes from the alert being closed already.
    EXPECT_EQ(raisedName([&] { visible[0]->tapButton(0); }), "NSInternalInconsistencyException");
    EXPECT_EQ(kinds, (std::vector<ViewEvent::Kind>{ViewEvent::Kind::AlertShown, ViewEvent::Kind::AlertClosed}));
    visible.clear();
    EXPECT_FALSE(weak.load());
}

TEST_F(UIKit, AlertDismissedByCodeSkipsTheDelegateAndDoesNotRetainIt) {
    auto delegate = makeObject<TestAlertDelegate>();
    auto alert = makeObject<UIAlertView>(Text("T"), Text("M"), delegate.get(), Text("Yes"), std::vector<Text>{"No"});
    // Counted after the alert got its delegate, so the later comparison covers just what show and
    // dismissal add or drop.
    const auto refsBefore = delegate->retainCount();
    send<void>(alert, "show");
    send<void>(alert, "dismissWithClickedButtonIndex:animated:", 0L, false);
    EXPECT_FALSE(send<bool>(alert, "isVisible"));
    EXPECT_TRUE(delegate->clicks.empty());
    EXPECT_EQ(delegate->retainCount(), refsBefore);

    // A delegate that went away: the tap still closes the alert.
    send<void>(alert, "show");
    // This was the only strong reference. Had the alert kept one of its own, its delegate would
    // still be found on the next line.
    delegate.reset();
    EXPECT_FALSE(send<Ref<Object>>(alert, "delegate"));
    alert->tapButton(0);
    EXPECT_FALSE(send<bool>(alert, "isVisible"));
}

TEST_F(UIKit, OpenURLIsRecordedAndHandedToTheHandler) {
    auto app = send<Ref<Object>>(UIApplication::cls(), "sharedApplication");
    EXPECT_EQ(app.get(), send<Ref<Object>>(UIApplication::cls(), "sharedApplication").get());
    auto url = send<Ref<Object>>(NSURL::cls(), "URLWithString:", "rvn://123.sv_SE.8.Anna%7C%7CBerg....");
    ASSERT_TRUE(url);
    EXPECT_FALSE(send<Ref<Object>>(NSURL::cls(), "URLWithString:", Text()));

    // Without a handler the answer is NO, but the URL is recorded all the same: it is the first of
    // the two entries checked below.
    EXPECT_FALSE(send<bool>(app, "openURL:", url));   // nothing opens URLs yet
    std::vector<std::string> handed;
    UIApplication::setOpenURLHandler([&](const Text& u) {
        handed.push_back(u.utf8());
        return true;
    });
    EXPECT_TRUE(send<bool>(app, "openURL:", url));
    // With no URL the handler isn't called and nothing is recorded, so the lists below don't grow.
    EXPECT_FALSE(send<bool>(app, "openURL:", nullptr));
    // The handler gets the address as it was written, with %7C still escaped.
    EXPECT_EQ(handed, std::vector<std::string>{"rvn://123.sv_SE.8.Anna%7C%7CBerg...."});
    EXPECT_EQ(UIApplication::openedURLs(),
              (std::vector<Text>{"rvn://123.sv_SE.8.Anna%7C%7CBerg....", "rvn://123.sv_SE.8.Anna%7C%7CBerg...."}));
}

TEST_F(UIKit, WrongMessagesAndArgumentsRaise) {
    auto l = makeObject<UILabel>();
    auto v = makeObject<UIView>();
    // The cases fall into two groups. An argument or result of the wrong C++ type raises
    // NSInternalInconsistencyException: a plain 5 is an int where setTag: takes a long. An unknown
    // selector, or an object of the wrong class, raises NSInvalidArgumentException.
    struct Case {
        const char* what;
        std::function<void()> send;
        const char* exception;
    } cases[] = {
        {"int for a long", [&] { send<void>(v, "setTag:", 5); }, "NSInternalInconsistencyException"},
        {"number for a text", [&] { send<void>(l, "setText:", 5L); }, "NSInternalInconsistencyException"},
        {"wrong result type", [&] { send<int>(l, "textAlignment"); }, "NSInternalInconsistencyException"},
        {"label has no second line", [&] { send<void>(l, "setSecondLineText:", "x"); }, "NSInvalidArgumentException"},
        {"colour that is a view", [&] { send<void>(v, "setBackgroundColor:", l); }, "NSInvalidArgumentException"},
        {"subview that is a colour",
         [&] { send<void>(v, "addSubview:", send<Ref<Object>>(UIColor::cls(), "blackColor")); },
         "NSInvalidArgumentException"},
        {"URL that is a view",
         [&] { send<bool>(send<Ref<Object>>(UIApplication::cls(), "sharedApplication"), "openURL:", v); },
         "NSInvalidArgumentException"},
    };
    // A case that raises nothing gives an empty name and so fails too.
    for (const auto& c : cases) EXPECT_EQ(raisedName(c.send), c.exception) << c.what;
    // The explicit long converts the same literal before it is sent, so the message that failed in
    // the table now goes through.
    send<void, long>(v, "setTag:", 5);
    EXPECT_EQ(send<long>(v, "tag"), 5);
}

}  // namespace
