/*
 * Loads interface files, which are property lists of objects and connections, and checks the
 * objects made from them. Small helpers build the entries and file() turns them into XML, which is
 * either written as a .nib into a temporary bundle or passed straight to the loader as bytes. The
 * tests follow properties, subviews, outlets and actions into live objects, check who keeps them
 * alive, run through faulty files, and end with view controllers that load their view from a file
 * on demand.
 */
#include "platform/ui/InterfaceFile.h"

#include "platform/prefs/PropertyList.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "RaisedName.h"
#include "RecordingScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using Dict = PlistValue::Dictionary;
using Array = PlistValue::Array;

// An owner with one outlet set through its setter and one held in an
// instance variable only, and a view that counts its wake-ups.
class TestOwner : public Object {
public:
    OBJC_CLASS(TestOwner, Object)
    Ref<Object> mainView;
    Ref<UILabel> label;
    // Bare pointers, compared by address only; the senders are kept alive by the loaded views.
    std::vector<Object*> presses;

private:
    static void setMainView(id self, SEL, id v) { static_cast<TestOwner*>(self)->mainView = v; }
    static void pressed(id self, SEL, id sender) { static_cast<TestOwner*>(self)->presses.push_back(sender); }
};
void TestOwner::setUpClass(Class* c) {
    c->addMethod("setMainView:", &TestOwner::setMainView);
    c->addMethod("buttonEvent:", &TestOwner::pressed);
    // There is no setLabel: method, so the outlet can be filled only through this entry.
    c->addIvar("label", &TestOwner::label);
}

class WakingView : public UIView {
public:
    OBJC_CLASS(WakingView, UIView)
    int wakes = 0;

private:
    static void awakeFromNib(id self, SEL) { ++static_cast<WakingView*>(self)->wakes; }
};
void WakingView::setUpClass(Class* c) {
    // Needed for a file to name this class, as the loader accepts only a class with its own
    // +alloc.
    addAlloc<WakingView>(c);
    c->addMethod("awakeFromNib", &WakingView::awakeFromNib);
}

// A class that only inherits its superclass's +alloc.
class NoOwnAlloc : public WakingView {
public:
    OBJC_CLASS(NoOwnAlloc, WakingView)
};
// Left empty so that the only +alloc is the inherited one, which was set up for WakingView and not
// for this class; the loader has to refuse it.
void NoOwnAlloc::setUpClass(Class*) {}

// Subviews are given as ids of other entries in the same list, not as nested objects. Empty
// properties and subviews are left out altogether, so the files also cover entries without those
// keys.
Dict object(const char* name, const char* cls, Dict properties = {}, Array subviews = {}) {
    Dict d{{"id", name}, {"class", cls}};
    if (!properties.empty()) d["properties"] = properties;
    if (!subviews.empty()) d["subviews"] = subviews;
    return d;
}

Dict link(const char* object, const char* outlet, const char* target) {
    return Dict{{"object", object}, {"outlet", outlet}, {"target", target}};
}

// Differs from link() by the key "action" in place of "outlet": the control sends the selector to
// the target when pressed, and no member is set.
Dict action(const char* control, const char* selector, const char* target) {
    return Dict{{"object", control}, {"action", selector}, {"target", target}};
}

std::string file(Array objects, Array connections = {}) {
    return plistToXml(PlistValue(Dict{{"objects", objects}, {"connections", connections}}));
}

// The root names "title" and "go" before either is listed, so ids have to be resolved over the
// whole file. "File's Owner" stands for the object passed in by the caller and appears only in
// connections.
const std::string kScreen = file(
    {object("root", "WakingView", {{"frame", Array{0, 20, 320, 460.5}}, {"tag", 7}}, {"title", "go"}),
     object("title", "UILabel", {{"text", "Hello"}, {"hidden", true}}), object("go", "UIButton")},
    {link("File's Owner", "mainView", "root"), link("File's Owner", "label", "title"),
     action("go", "buttonEvent:", "File's Owner")});

class InterfaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        registerUIClasses();
        TestOwner::cls();
        NoOwnAlloc::cls();
        RecordingScreen::cls();
        // The process id keeps test processes that run at once out of each other's files.
        dir_ = std::filesystem::temp_directory_path() / ("nib-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        // A bundle made for this directory, so the main bundle of the process is left alone.
        bundle_ = send<Ref<Object>>(NSBundle::cls(), "bundleWithPath:", Text(dir_.string()));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Adds the extension that callers leave out when they load by name: "Screen" is read from
    // Screen.nib.
    void write(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / (name + ".nib")) << bytes; }

    std::filesystem::path dir_;
    Ref<Object> bundle_;
};

TEST_F(InterfaceFile, MakesObjectsWithTheirPropertiesSubviewsAndOutlets) {
    write("Screen", kScreen);
    Ref<TestOwner> owner = makeObject<TestOwner>();
    const auto top = send<std::vector<Ref<Object>>>(bundle_, "loadNibNamed:owner:options:", "Screen", owner, nullptr);

    ASSERT_EQ(top.size(), 1u);   // the label is a subview, not top level
    auto* root = dynamic_cast<WakingView*>(top[0].get());
    ASSERT_TRUE(root);
    EXPECT_EQ(send<CGRect>(root, "frame"), CGRectMake(0, 20, 320, 460.5));
    EXPECT_EQ(send<long>(root, "tag"), 7);
    // Woken exactly once, although the root is both an object of the file and the target of a
    // connection.
    EXPECT_EQ(root->wakes, 1);
    EXPECT_EQ(owner->mainView.get(), root);
    // Filled through the instance variable, while mainView above went through its setter.
    ASSERT_TRUE(owner->label);
    EXPECT_EQ(send<Text>(owner->label, "text"), Text("Hello"));
    EXPECT_TRUE(send<bool>(owner->label, "isHidden"));
    EXPECT_EQ(send<Ref<Object>>(owner->label, "superview").get(), root);

    auto subviews = send<std::vector<Ref<Object>>>(root, "subviews");
    // Subviews keep the order of the file, so index 1 is the button and index 0 the label.
    ASSERT_EQ(subviews.size(), 2u);
    auto* go = dynamic_cast<UIButton*>(subviews[1].get());
    ASSERT_TRUE(go);
    go->tap();
    // The tap went through the file's action connection, and the owner got the button itself as
    // the sender.
    EXPECT_EQ(owner->presses, std::vector<Object*>{go});
}

TEST_F(InterfaceFile, WhatNothingHoldsGoesWithTheList) {
    WeakRef<Object> loose;
    {
        // With no owner and no connections, the returned list holds the only strong reference. The
        // inner block ends the list's life, and the weak reference outside it shows that the view
        // went too.
        const auto top = loadInterfaceFileBytes(file({object("loose", "UIView")}), "Loose", nullptr);
        ASSERT_EQ(top.size(), 1u);
        loose = top[0].get();
        EXPECT_TRUE(loose.load());
    }
    EXPECT_FALSE(loose.load());
}

TEST_F(InterfaceFile, FaultyFilesRaiseBeforeAnythingIsMade) {
    // `what` is printed when a case fails, and `name` is the exception the bytes must raise.
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
    };
    // Each case breaks one rule. NSUnknownKeyException is for a well-formed file that asks an
    // object for something it lacks: a property, an outlet, or an action on a plain view. The rest
    // raise NSInternalInconsistencyException, as does a known property given a value of the wrong
    // type, such as the text "seven" for a tag.
    const Case cases[] = {
        {"not a property list", "<plist><dict>", "NSInternalInconsistencyException"},
        {"not a dictionary", plistToXml(PlistValue(Array{1})), "NSInternalInconsistencyException"},
        {"an object without a class", file({Dict{{"id", "a"}}}), "NSInternalInconsistencyException"},
        {"an id used twice", file({object("a", "UIView"), object("a", "UIView")}), "NSInternalInconsistencyException"},
        {"an object named File's Owner", file({object("File's Owner", "UIView")}), "NSInternalInconsistencyException"},
        {"an unknown subview", file({object("a", "UIView", {}, {"b"})}), "NSInternalInconsistencyException"},
        {"a subview placed twice",
         file({object("a", "UIView", {}, {"c"}), object("b", "UIView", {}, {"c"}), object("c", "UIView")}),
         "NSInternalInconsistencyException"},
        {"a frame of three numbers", file({object("a", "UIView", {{"frame", Array{1, 2, 3}}})}),
         "NSInternalInconsistencyException"},
        {"a connection to nothing", file({object("a", "UIView")}, {link("a", "superview", "b")}),
         "NSInternalInconsistencyException"},
        {"an unknown class", file({object("a", "NoSuchView")}), "NSInternalInconsistencyException"},
        {"a class with an inherited +alloc", file({object("a", "NoOwnAlloc")}), "NSInternalInconsistencyException"},
        {"a property the object lacks", file({object("a", "UIView", {{"colour", "red"}})}), "NSUnknownKeyException"},
        {"an outlet the object lacks", file({object("a", "UIView"), object("b", "UIView")}, {link("a", "buddy", "b")}),
         "NSUnknownKeyException"},
        {"a value of the wrong type", file({object("a", "UIView", {{"tag", "seven"}})}),
         "NSInternalInconsistencyException"},
        {"an action on what is no control", file({object("a", "UIView")}, {action("a", "go:", "a")}),
         "NSUnknownKeyException"},
    };
    for (const Case& c : cases) {
        WakingView::cls();
        EXPECT_EQ(raisedName([&] { loadInterfaceFileBytes(c.bytes, "Faulty", nullptr); }), c.name) << c.what;
    }
    // A file that is not there raises just as a malformed one does.
    EXPECT_EQ(raisedName([&] { loadInterfaceFile(bundle_.get(), "Missing", nullptr); }),
              "NSInternalInconsistencyException");
}

TEST_F(InterfaceFile, AScreensViewLoadsFromItsFileWhenFirstAskedFor) {
    // The screen is the file's owner here, and this link to its "view" outlet is what gives it a
    // view.
    write("Card", file({object("card", "UIView", {{"tag", 3}})}, {link("File's Owner", "view", "card")}));
    std::vector<std::string> journal;
    // The screen writes to the journal through a pointer, so the journal is declared first and
    // destroyed last.
    Ref<RecordingScreen> screen = makeObject<RecordingScreen>("card", &journal);
    send<Ref<Object>>(screen, "initWithNibName:bundle:", "Card", bundle_);
    EXPECT_FALSE(send<bool>(screen, "isViewLoaded"));
    EXPECT_TRUE(journal.empty());

    Ref<Object> view = send<Ref<Object>>(screen, "view");
    EXPECT_EQ(send<long>(view, "tag"), 3);
    // The second request returns the same view, and the single viewDidLoad in the journal shows
    // that the file was loaded once.
    EXPECT_EQ(send<Ref<Object>>(screen, "view").get(), view.get());
    EXPECT_EQ(journal, std::vector<std::string>{"card viewDidLoad"});
    EXPECT_EQ(UIViewController::forView(view.get()).get(), screen.get());
}

TEST_F(InterfaceFile, AScreenWithoutAFileGetsAPlainViewAndAFileWithoutItsViewRaises) {
    Ref<Object> plain = send<Ref<Object>>(makeObject<UIViewController>(), "init");
    const CGRect screenBounds = send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds");
    // With neither file nor frame to go by, the view takes the size of the main screen.
    EXPECT_EQ(send<CGRect>(send<Ref<Object>>(plain, "view"), "frame"), screenBounds);

    // The file itself is well formed, but no connection fills the owner's "view", so the fault
    // shows only when the view is asked for.
    write("Viewless", file({object("other", "UIView")}));
    Ref<Object> broken = send<Ref<Object>>(makeObject<UIViewController>(), "initWithNibName:bundle:", "Viewless", bundle_);
    EXPECT_EQ(raisedName([&] { send<Ref<Object>>(broken, "view"); }), "NSInternalInconsistencyException");
    // The failed load leaves the controller without a view, not half loaded.
    EXPECT_FALSE(send<bool>(broken, "isViewLoaded"));
}

}  // namespace
