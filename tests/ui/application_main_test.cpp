/*
 * Takes an application through launch, URL opening, text lookup and termination, using a bundle
 * written afresh into a temporary directory. The fixture writes the property lists and makes that
 * directory the main bundle. Delegates and host append each call they get to one shared list,
 * which tests compare as a whole, so order counts as much as content. URL and text tests run in
 * the test process; the two that call UIApplicationMain run in a death-test child, whose exit
 * status carries the result.
 */
#include "platform/ui/UIApplicationMain.h"

#include "platform/foundation/Dates.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/PropertyList.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "RaisedName.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Dict = PlistValue::Dictionary;
using Array = PlistValue::Array;

// The delegates' methods are static and the host knows no fixture, so they share this list
// instead. SetUp must clear it, as it lasts for the whole process.
std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

// A delegate that answers the URL entries it is made with.
class URLDelegate : public Object {
public:
    OBJC_CLASS(URLDelegate, Object)
    Ref<Object> window;

private:
    static bool openURL(id, SEL, id app, id url, Text source, id annotation) {
        calls().push_back("openURL " + send<Text>(url, "absoluteString").utf8() + " from " +
                          (source.isAbsent() ? "(none)" : source.utf8()) + (annotation ? " with" : "") +
                          (app == send<Ref<Object>>(UIApplication::cls(), "sharedApplication").get() ? "" : " ?app"));
        return true;
    }
    static void launched(id self, SEL, id) {
        calls().push_back("applicationDidFinishLaunching:");
        // The window must be connected by now; it is filled only from the outlet connection in
        // Main.nib.
        send<void>(static_cast<URLDelegate*>(self)->window, "makeKeyAndVisible");
    }
    static void terminates(id, SEL, id) { calls().push_back("applicationWillTerminate:"); }
};
void URLDelegate::setUpClass(Class* c) {
    // The interface file makes this delegate by class name and refuses a class without its own
    // +alloc. OlderURLDelegate is made only with makeObject and does without.
    addAlloc<URLDelegate>(c);
    c->addMethod("application:openURL:sourceApplication:annotation:", &URLDelegate::openURL);
    c->addMethod("applicationDidFinishLaunching:", &URLDelegate::launched);
    c->addMethod("applicationWillTerminate:", &URLDelegate::terminates);
    // The connection from delegate to window in Main.nib finds the member under this name.
    c->addIvar("window", &URLDelegate::window);
}

class OlderURLDelegate : public Object {
public:
    OBJC_CLASS(OlderURLDelegate, Object)

private:
    static bool handleOpenURL(id, SEL, id, id url) {
        calls().push_back("handleOpenURL " + send<Text>(url, "absoluteString").utf8());
        // openURLInApplication hands this answer back, so a false result alone does not mean that
        // the URL went undelivered; the recorded call tells the two apart.
        return false;
    }
};
void OlderURLDelegate::setUpClass(Class* c) { c->addMethod("application:handleOpenURL:", &OlderURLDelegate::handleOpenURL); }

// Terminates the app once it has launched, and tells what it saw.
class EndAtOnce : public ApplicationHost {
public:
    void willLaunch(int argc, char**) override { calls().push_back("willLaunch " + std::to_string(argc)); }
    void didLaunch() override {
        calls().push_back("didLaunch");
        // Runs from the run loop half a second after launch, so the URL meets a running
        // application. Its result is recorded before termination starts, which fixes its place in
        // the expected list.
        scheduleTimer(0.5, false, [] {
            calls().push_back(openURLInApplication("notes://launch") ? "URL taken" : "URL refused");
            terminateApplication();
        });
    }
    void willTerminate() override { calls().push_back("willTerminate"); }
    // Becomes the result of UIApplicationMain. It differs from the 1 of a faulty launch and from
    // 0, so liveOnce can tell that it came from the host.
    int exitStatus() const override { return 7; }
};

class ApplicationMain : public ::testing::Test {
protected:
    void SetUp() override {
        registerUIClasses();
        // Main.nib names its classes only as text, so they have to be set up before a launch looks
        // them up.
        URLDelegate::cls();
        OlderURLDelegate::cls();
        calls().clear();
        // The process id keeps test processes that run at once apart; a death-test child has its
        // own id and so its own bundle.
        dir_ = std::filesystem::temp_directory_path() / ("app-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "en.lproj");
        std::filesystem::create_directories(dir_ / "sv.lproj");
        writePlist("Info.plist", Dict{{"MainInterfaceFile", "Main"}, {"URLSchemes", Array{"notes"}}});
        writePlist("en.lproj/Localizable.strings", Dict{{"Settings", "Settings"}, {"More", "More"}});
        // "More" is left out here, so looking it up in Swedish has to fall through to the English
        // table.
        writePlist("sv.lproj/Localizable.strings", Dict{{"Settings", "Inställningar"}});
        // The first connection gives the application, which is the file's owner at launch, its
        // delegate; the second gives that delegate its window.
        writePlist("Main.nib",
                   Dict{{"objects", Array{Dict{{"id", "delegate"}, {"class", "URLDelegate"}},
                                          Dict{{"id", "window"}, {"class", "UIWindow"}}}},
                        {"connections", Array{Dict{{"object", "File's Owner"}, {"outlet", "delegate"}, {"target", "delegate"}},
                                              Dict{{"object", "delegate"}, {"outlet", "window"}, {"target", "window"}}}}});
        NSBundle::setMainBundlePath(Text(dir_.string()));
    }
    void TearDown() override {
        // The application object outlives the test and does not retain its delegate, so the next
        // test must not find this one.
        send<void, id>(app(), "setDelegate:", nullptr);
        NSBundle::setMainBundlePath(Text());
        setCurrentLocaleIdentifier(Text());
        std::filesystem::remove_all(dir_);
    }

    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    void writePlist(const std::string& name, const Dict& d) { std::ofstream(dir_ / name) << plistToXml(PlistValue(d)); }
    static Ref<Object> app() { return send<Ref<Object>>(UIApplication::cls(), "sharedApplication"); }

    std::filesystem::path dir_;
};

TEST_F(ApplicationMain, URLsOfTheDeclaredSchemeReachTheNewerEntryFirst) {
    Ref<URLDelegate> d = makeObject<URLDelegate>();
    send<void, id>(app(), "setDelegate:", d.get());
    EXPECT_TRUE(openURLInApplication("notes://0701234567", "com.example.mail"));
    EXPECT_TRUE(openURLInApplication("NOTES://x"));   // schemes know no case
    // Neither this scheme nor a text without a colon gets as far as the delegate, as the two
    // recorded calls below show.
    EXPECT_FALSE(openURLInApplication("http://example.com/"));
    EXPECT_FALSE(openURLInApplication("notes"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"openURL notes://0701234567 from com.example.mail",
                                                 "openURL NOTES://x from (none)"}));
}

TEST_F(ApplicationMain, TheOlderEntryServesADelegateWithoutTheNewer) {
    Ref<OlderURLDelegate> older = makeObject<OlderURLDelegate>();
    send<void, id>(app(), "setDelegate:", older.get());
    EXPECT_FALSE(openURLInApplication("notes://1"));   // its own answer
    EXPECT_EQ(calls(), std::vector<std::string>{"handleOpenURL notes://1"});
    send<void, id>(app(), "setDelegate:", makeObject<UIView>().get());
    EXPECT_FALSE(openURLInApplication("notes://2"));   // answers neither entry
    older.reset();
    EXPECT_FALSE(send<Ref<Object>>(app(), "delegate"));   // not retained
}

TEST_F(ApplicationMain, TextsComeFromTheDevicesLanguageThenEnglishThenTheKey) {
    setCurrentLocaleIdentifier("sv_SE");
    EXPECT_EQ(NSLocalizedString("Settings", Text()), Text("Inställningar"));
    EXPECT_EQ(NSLocalizedString("More", Text()), Text("More"));
    EXPECT_EQ(NSLocalizedString("Ready for searching..", Text()), Text("Ready for searching.."));
    Ref<Object> bundle = send<Ref<Object>>(NSBundle::cls(), "mainBundle");
    // A fallback given by the caller comes before the key itself.
    EXPECT_EQ(send<Text>(bundle, "localizedStringForKey:value:table:", "Nope", "Fallback", Text()), Text("Fallback"));
}

TEST_F(ApplicationMain, ADamagedInfoFileRaises) {
    // Replaces the good file from SetUp with an unclosed element. Damage raises, while a directory
    // that is not there reads as a bundle that declares nothing.
    std::ofstream(dir_ / "Info.plist") << "<plist>";
    EXPECT_EQ(raisedName([&] { readBundleInfo(Text(dir_.string())); }), "NSInternalInconsistencyException");
    EXPECT_TRUE(readBundleInfo(Text((dir_ / "nowhere").string())).urlSchemes.empty());
}

// The whole life runs once per process, so it runs in a child, which exits
// 0 when the life went as it should.
[[noreturn]] void liveOnce() {
    // Registered by address, so it has to live until the process ends; std::exit leaves without
    // destroying this function's locals.
    EndAtOnce host;
    setApplicationHost(&host);
    char name[] = "app";
    char* argv[] = {name, nullptr};
    const int status = UIApplicationMain(1, argv, Text(), Text());
    // The host hears of the launch before and after the delegate does, but of the end only before
    // it.
    const std::vector<std::string> expected{"willLaunch 1", "applicationDidFinishLaunching:", "didLaunch",
                                            "openURL notes://launch from (none)", "URL taken", "willTerminate",
                                            "applicationWillTerminate:"};
    // The death test shows the child's standard error when the status is wrong, so this tells
    // which call was out of place.
    for (const auto& c : calls()) std::fprintf(stderr, "%s\n", c.c_str());
    std::exit(calls() == expected && UIWindow::keyWindow() && status == 7 ? 0 : 1);
}

[[noreturn]] void launchFaultily() {
    char name[] = "app";
    char* argv[] = {name, nullptr};
    std::exit(UIApplicationMain(1, argv, Text(), Text()));
}

TEST_F(ApplicationMain, LaunchesFromTheMainInterfaceFileAndEndsWhenTheHostSays) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(liveOnce(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ApplicationMain, AFaultyLaunchEndsTheAppWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs this test again from its start in the child, so the child also
    // writes the faulty file into its own bundle before it launches.
    writePlist("Main.nib", Dict{{"objects", Array{Dict{{"id", "x"}, {"class", "NoSuchClass"}}}}});
    EXPECT_EXIT(launchFaultily(), ::testing::ExitedWithCode(1),
                "Terminating app due to uncaught exception 'NSInternalInconsistencyException'");
}

}  // namespace
