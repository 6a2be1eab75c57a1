/*
 * Serves three small classes by selector: a screen that reports the main screen's bounds, bundles
 * that look up files in a folder, and URLs that hold a string. Each setUpClass binds selectors to
 * static functions, which cast self to reach the object's const fields. The state that can change
 * is the main bundle's folder, kept behind a mutex; a host that wants its own folder has to set it
 * before mainBundle is asked.
 */
#include "platform/ui/UIScreen.h"

#include "platform/device/Device.h"
#include "platform/ui/UISupport.h"

#include <filesystem>
#include <mutex>
#include <system_error>

using namespace ui;

namespace {

// The main bundle's folder as the host set it. Allocated once and never
// freed, so that nothing is released while statics are torn down.
struct MainBundleState {
    // Held for each read and write of path, since one thread may set the folder while another asks
    // for the main bundle.
    std::mutex mu;
    Text path;
};

MainBundleState& mainBundleState() {
    static MainBundleState* const s = new MainBundleState;
    return *s;
}

// Follows Linux's link to the running program: "/opt/app/run" gives "/opt/app". If the link can't
// be read, the working directory stands in.
Text executableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Text(std::filesystem::current_path(ec).string());
    return Text(exe.parent_path().string());
}

}  // namespace

void registerScreenClasses() {
    UIScreen::cls();
    NSBundle::cls();
    NSURL::cls();
}

// ---------------------------------------------------------------- UIScreen

void UIScreen::setUpClass(Class* c) {
    c->addClassMethod("mainScreen", &UIScreen::mainScreen);
    c->addMethod("bounds", &UIScreen::bounds);
}

Ref<Object> UIScreen::mainScreen(Class*, SEL) {
    static UIScreen* const s = makeObject<UIScreen>().leakRef();
    return s;
}

CGRect UIScreen::bounds(id, SEL) { return mainScreenBounds(); }

// ---------------------------------------------------------------- NSBundle

NSBundle::NSBundle(Text path, bool isMain) : path_(std::move(path)), isMain_(isMain) {}

void NSBundle::setUpClass(Class* c) {
    c->addClassMethod("bundleWithPath:", &NSBundle::bundleWithPath);
    c->addClassMethod("mainBundle", &NSBundle::mainBundle);
    c->addMethod("pathForResource:ofType:", &NSBundle::pathForResourceOfType);
    c->addMethod("bundleIdentifier", &NSBundle::bundleIdentifierImpl);
    c->addMethod("bundlePath", &NSBundle::bundlePath);
    c->addMethod("description", &NSBundle::description);
}

// Bundles already handed out keep their const path; later mainBundle calls see the new one. An
// empty path brings back the program's own folder.
void NSBundle::setMainBundlePath(const Text& path) {
    std::lock_guard lock(mainBundleState().mu);
    mainBundleState().path = path;
}

namespace {
// "/data/app//" becomes "/data/app", so joining a file name with "/" gives no doubled slash. The
// length test keeps the root "/" from shrinking to nothing.
Text withoutTrailingSlash(Text path) {
    while (path.length() > 1 && path.hasSuffix("/")) path = path.substrTo(path.length() - 1);
    return path;
}
}  // namespace

Ref<Object> NSBundle::bundleWithPath(Class*, SEL, Text path) {
    if (path.isEmpty() || !isDirectory(path)) return nullptr;
    return makeObject<NSBundle>(withoutTrailingSlash(std::move(path)), false);
}

// Makes a new object on each call, so main bundles can't be compared by address.
Ref<Object> NSBundle::mainBundle(Class*, SEL) {
    Text path;
    {
        // The lock covers just the copy; the file system is consulted after its release.
        std::lock_guard lock(mainBundleState().mu);
        path = mainBundleState().path;
    }
    if (path.isEmpty()) path = executableFolder();
    return makeObject<NSBundle>(withoutTrailingSlash(std::move(path)), true);
}

// "<bundle>/<name>.<type>", or "<bundle>/<name>" without a type; absent
// unless such a file exists.
Text NSBundle::pathForResourceOfType(id self, SEL, Text name, Text type) {
    auto* b = static_cast<NSBundle*>(self);
    if (name.isEmpty()) return Text();
    // "icon" with type "png" gives "icon.png"; a name that already holds its extension comes with
    // an empty type.
    Text file = type.isEmpty() ? name : name + "." + type;
    Text path = b->path_ + "/" + file;
    return isFile(path) ? path : Text();
}

// Only the main bundle knows its identifier (the process's, from the device).
Text NSBundle::bundleIdentifierImpl(id self, SEL) {
    return static_cast<NSBundle*>(self)->isMain_ ? bundleIdentifier() : Text();
}

Text NSBundle::bundlePath(id self, SEL) { return static_cast<NSBundle*>(self)->path_; }

Text NSBundle::description(id self, SEL) {
    auto* b = static_cast<NSBundle*>(self);
    return Text("NSBundle <" + b->path_.utf8() + ">");
}

// ---------------------------------------------------------------- NSURL

NSURL::NSURL(Text string) : string_(std::move(string)) {}

void NSURL::setUpClass(Class* c) {
    c->addClassMethod("URLWithString:", &NSURL::URLWithString);
    c->addMethod("absoluteString", &NSURL::absoluteStringImpl);
    c->addMethod("description", &NSURL::description);
}

Ref<Object> NSURL::URLWithString(Class*, SEL, Text string) {
    // The string is kept as it came, without parsing; an absent one gives nil.
    if (string.isAbsent()) return nullptr;
    return makeObject<NSURL>(std::move(string));
}

Text NSURL::absoluteStringImpl(id self, SEL) { return static_cast<NSURL*>(self)->string_; }
Text NSURL::description(id self, SEL) { return static_cast<NSURL*>(self)->string_; }
