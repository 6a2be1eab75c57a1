/*
 * Shows web pages in a tab or a pushed screen, and turns a card the web view cannot display into a
 * contact. Loading the view sizes it and requests the start address, so address, height and
 * initiator must be set before that. Each request then passes the filter, which notes per address
 * in servicePowers_ whether it has the service's powers; the failure callback reads that note
 * before it fetches a card. Start, finish and failure callbacks drive the waiting view and end a
 * running parser test. The page state is shared by all page screens, not kept per screen.
 */
#include "app/Profile.h"

#include "app/AppTables.h"
#include "app/ServiceAddress.h"
#include "common/vCardParser.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLContents.h"
#include "platform/net/URLParts.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/web/NSURLRequest.h"
#include "platform/web/WebErrors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

Profile* me(id self) { return static_cast<Profile*>(self); }

// The height depends on fullHeight_: 456 when it is set, 408 when it is not, so a tab's page is 48
// shorter.
constexpr double kPageWidth = 320, kFullHeight = 456, kTabHeight = 408;
constexpr std::int32_t kCardStallSeconds = 8;

// Only domain and code go into the text, as in "Error Domain=NSURLErrorDomain Code=-999"; the
// userInfo, which can hold the failing address, stays out of the log.
Text describeError(const NSError& e) {
    return format("Error Domain=%@ Code=%lld", e.domain, e.code);
}

// The card's text, read like any page the app fetches: bounded in time and
// size, failed or cut off gives nothing. Strict UTF-8 first, as ISO Latin-1
// decodes anything.
Text fetchCardText(const Text& address) {
    const std::optional<std::string> bytes =
        contentsOfURL(address, {kCardStallSeconds, kAppTransferDeadlineSeconds, static_cast<std::size_t>(kAppMaxPageBytes)});
    if (!bytes || bytes->empty()) return Text();
    // The order matters: the bytes C3 A5 are valid UTF-8 and give "å", while a lone E5 is not and
    // becomes "å" only through Latin-1. With Latin-1 first, C3 A5 would come out as two wrong
    // letters.
    const Text utf8 = Text::fromUTF8(*bytes);
    return utf8.isPresent() ? utf8 : Text::fromLatin1(*bytes);
}

}  // namespace

// The instance variable names must match the strings the setters at the end pass to
// object_setInstanceVariable. Each colon in a selector stands for one argument, so
// "getElementValue::::" takes four.
void Profile::setUpClass(Class* c) {
    addAlloc<Profile>(c);
    c->addIvar("webview", &Profile::webview_);
    c->addIvar("viewThink", &Profile::viewThink_);
    c->addIvar("searchBar", &Profile::searchBar_);
    c->addIvar("UDIDLabel", &Profile::UDIDLabel_);
    c->addIvar("LogButton", &Profile::LogButton_);
    c->addMethod("viewDidLoad", &Profile::viewDidLoad);
    c->addMethod("viewDidUnload", &Profile::viewDidUnload);
    c->addMethod("didReceiveMemoryWarning", &Profile::didReceiveMemoryWarning);
    c->addMethod("webView:shouldStartLoadWithRequest:navigationType:", &Profile::shouldStartLoad);
    c->addMethod("webViewDidStartLoad:", &Profile::webViewDidStartLoad);
    c->addMethod("webViewDidFinishLoad:", &Profile::webViewDidFinishLoad);
    c->addMethod("webView:didFailLoadWithError:", &Profile::webViewDidFailLoadWithError);
    c->addMethod("getElementValue::::", &Profile::getElementValueMethod);
    c->addMethod("containsSubstring::", &Profile::containsSubstring);
    c->addMethod("navigationBar:shouldPopItem:", &Profile::navigationBarShouldPopItem);
    c->addMethod("searchBarTextDidBeginEditing:", &Profile::searchBarTextDidBeginEditing);
    c->addMethod("searchBarTextDidEndEditing:", &Profile::searchBarTextDidEndEditing);
    c->addMethod("searchBarCancelButtonClicked:", &Profile::searchBarCancelButtonClicked);
    c->addMethod("searchBarSearchButtonClicked:", &Profile::searchBarSearchButtonClicked);
    c->addMethod("initWithFile:key:", &Profile::initWithFileKey);
    c->addMethod("GetScreenHeight", &Profile::GetScreenHeight);

    c->addMethod("webview", &Profile::webview);
    c->addMethod("setWebview:", &Profile::setWebview);
    c->addMethod("startUrl", &Profile::startUrl);
    c->addMethod("setStartUrl:", &Profile::setStartUrl);
    c->addMethod("viewThink", &Profile::viewThink);
    c->addMethod("setViewThink:", &Profile::setViewThink);
    c->addMethod("searchBar", &Profile::searchBar);
    c->addMethod("setSearchBar:", &Profile::setSearchBar);
    c->addMethod("UDIDLabel", &Profile::UDIDLabel);
    c->addMethod("setUDIDLabel:", &Profile::setUDIDLabel);
    c->addMethod("LogButton", &Profile::LogButton);
    c->addMethod("setLogButton:", &Profile::setLogButton);
    c->addMethod("fullHeight", &Profile::fullHeight);
    c->addMethod("setFullHeight:", &Profile::setFullHeight);
}

// One object for all page screens, made on first use and not freed, so a callback late in the
// app's life still finds it.
Profile::PageState& Profile::pageState() {
    static PageState* const state = new PageState;
    return *state;
}

// Assigns into the existing object, so references already taken from pageState() stay valid and
// see the fresh values.
void Profile::resetPageState() { pageState() = PageState{}; }

// ---------------------------------------------------------------- helpers

// The application delegate, when the application has one; each of its
// operations is asked for before it is used.
Ref<Object> Profile::appDelegate() {
    Ref<Object> app = send<Ref<Object>>(UIApplication::cls(), "sharedApplication");
    if (!respondsToSelector(app.get(), "delegate")) return nullptr;
    return send<Ref<Object>>(app, "delegate");
}

// The title is looked up in the localized strings here, the message is shown as given; a caller
// that wants it translated does so first.
void Profile::showAlert(const char* title, const Text& message) {
    Ref<Object> alert = makeObject<UIAlertView>(NSLocalizedString(title, ""), message, nullptr,
                                                NSLocalizedString("close", ""), std::vector<Text>{});
    send<void>(alert, "show");
}

// A new request in this screen's web view; an address that is no URL loads
// nothing.
bool Profile::loadAddress(const Text& address, URLRequestInitiator initiator) {
    if (address.isAbsent() || !parseURL(address)) return false;
    Ref<Object> request = send<Ref<Object>>(NSMutableURLRequest::cls(), "requestWithURL:", makeObject<NSURL>(address));
    // The initiator has to be on the request before it is loaded, as the filter reads it to decide
    // whether the service started the load. A true result means only that the request was handed
    // over; the outcome arrives in the finish or failure callback.
    if (auto* r = dynamic_cast<NSURLRequest*>(request.get())) r->setInitiator(std::move(initiator));
    send<void>(webview_, "loadRequest:", request);
    return true;
}

// ---------------------------------------------------------------- the screen

void Profile::viewDidLoad(id self, SEL sel) {
    Profile* s = me(self);
    try {
        UIViewController::viewDidLoad(self, sel);
        // The selector exists from iOS 7 on, where content would otherwise extend under the bars;
        // sending it to an older system would raise an error.
        if (systemVersion().intValue() >= 7) send<void>(self, "setEdgesForExtendedLayout:", UIRectEdgeNone);
        pageState().urlLink = Text();

        const CGRect frame = CGRectMake(0, 0, kPageWidth, s->fullHeight_ ? kFullHeight : kTabHeight);
        send<void>(s->webview_, "setFrame:", frame);
        send<void>(s->viewThink_, "setFrame:", frame);
        send<void>(s->webview_, "setScalesPageToFit:", true);
        send<void>(send<Ref<Object>>(self, "navigationItem"), "setTitle:", send<Text>(self, "title"));

        // The next settings request fetches anew.
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(PlistValue(Text("0")), "urldate");
        defaults.synchronize();
        NSLog("Web3");

        if (s->startUrl_.isPresent() && parseURL(s->startUrl_)) {
            // A screen pushed from a page passes on that page's initiator, so opening a link in a
            // new screen gives it no more power than loading it in place.
            s->loadAddress(s->startUrl_, s->startInitiator_);
            NSLog("Web5");
        }
    } catch (const std::exception& e) {
        NSLog("Web6");
        s->showAlert("Ringvane", NSLocalizedString("No internet connection", ""));
    }
}

void Profile::viewDidUnload(id self, SEL sel) {
    NSLog("viewDidUnload");
    UIViewController::viewDidUnload(self, sel);
}

void Profile::didReceiveMemoryWarning(id self, SEL sel) {
    NSLog("didReceiveMemoryWarning");
    UIViewController::didReceiveMemoryWarning(self, sel);
}

void Profile::webViewDidStartLoad(id self, SEL, id) { send<void>(me(self)->viewThink_, "setHidden:", false); }

void Profile::webViewDidFinishLoad(id self, SEL, id) {
    // While this shared flag is set, the filter starts no further parser test, so both the finish
    // and the failure callback must clear it.
    pageState().searching = false;
    me(self)->loadEnded_ = true;
    send<void>(me(self)->viewThink_, "setHidden:", true);
}

void Profile::webViewDidFailLoadWithError(id self, SEL, id, NSError error) {
    // Leaving the navigation stack further down can drop the last outside reference to this
    // screen; this one keeps it alive until the method returns.
    Ref<Object> keep(self);
    Profile* s = me(self);
    try {
        NSLog("rvn didFailLoadWithError %@", describeError(error));
        pageState().searching = false;
        // Read before the flag is set on the next line, or no load would count as the first. It
        // stays true only if this screen has had no earlier finish or failure.
        const bool firstLoad = !s->loadEnded_;
        s->loadEnded_ = true;
        // WebKit reports this code when a load is broken off by a policy decision, for instance
        // for a content type it does not display, such as a card. It gets no alert.
        if (error.code == WebKitErrorFrameLoadInterruptedByPolicyChange) {
            send<void>(s->viewThink_, "setHidden:", true);
            // The card comes from the address that failed, and only from a
            // load with the service's powers.
            const auto failing = error.userInfo.find("NSErrorFailingURLStringKey");
            if (failing == error.userInfo.end()) return;
            // The filter fills this map under the address it was asked about. An address without
            // an entry is treated like one marked false: no card is fetched.
            const auto powers = s->servicePowers_.find(failing->second);
            if (powers == s->servicePowers_.end() || !powers->second) return;
            // A screen pushed only to load the card has nothing to show.
            if (s->downloadVCard(failing->second) && firstLoad) s->leaveIfPushed();
            return;
        }
        // A load that is stopped or replaced by a newer one ends with this code, which is no error
        // to show the user.
        if (error.code == NSURLErrorCancelled) return;
        s->showAlert("Ringvane",
                     NSLocalizedString("Error loading page (No internet connection?) Please restart the application!", ""));
    } catch (const std::exception& e) {
        s->showAlert("Ringvane", NSLocalizedString("Error in webview", ""));
    }
}

// Fetches the address again, on the calling thread, and hands the parsed card to the search view
// before switching to the first tab. True means that a card with a name was read; it does not
// depend on the delegate or search view answering the messages.
bool Profile::downloadVCard(const Text& address) {
    if (!isServiceAddress(address)) return false;
    const Text text = fetchCardText(address);
    if (text.isEmpty()) return false;
    vCardParser card;
    card.parseVCard(text);
    // One of the two names is enough: a card with only a last name passes, a text that yields
    // neither is not taken as a card.
    if (card.name().isEmpty() && card.lastName().isEmpty()) return false;
    Ref<Object> delegate = appDelegate();
    Ref<Object> searchView =
        respondsToSelector(delegate.get(), "searchView") ? send<Ref<Object>>(delegate, "searchView") : nullptr;
    if (respondsToSelector(searchView.get(), "addContact:")) send<void>(searchView, "addContact:", card);
    if (respondsToSelector(delegate.get(), "setFirstTab")) send<void>(delegate, "setFirstTab");
    return true;
}

// Pops only when this screen is on top with another beneath it: [list, this] pops, while [this]
// alone or [list, this, other] stays. The pop is not animated. The caller must hold a reference,
// as the stack may have held the last one.
void Profile::leaveIfPushed() {
    Ref<Object> navigation = send<Ref<Object>>(static_cast<id>(this), "navigationController");
    if (!navigation) return;
    const auto stack = send<std::vector<Ref<Object>>>(navigation, "viewControllers");
    if (stack.size() < 2 || stack.back().get() != this) return;
    send<Ref<Object>>(navigation, "popViewControllerAnimated:", false);
}

bool Profile::containsSubstring(id, SEL, Text text, Text part) { return vCardParser::containsSubstring(text, part); }

bool Profile::navigationBarShouldPopItem(id, SEL, id, id) { return true; }

void Profile::searchBarTextDidBeginEditing(id, SEL, id bar) {
    send<void>(bar, "setShowsCancelButton:animated:", true, true);
    send<void>(bar, "setAutocorrectionType:", UITextAutocorrectionTypeNo);
}

void Profile::searchBarTextDidEndEditing(id, SEL, id bar) {
    send<void>(bar, "setShowsCancelButton:animated:", false, true);
}

// Giving up the keyboard ends editing, and the end-of-editing callback then hides the cancel
// button, so that is not done here.
void Profile::searchBarCancelButtonClicked(id, SEL, id bar) {
    send<void>(bar, "setText:", Text(""));
    send<bool>(bar, "resignFirstResponder");
}

// A typed address without a scheme is a web address.
void Profile::searchBarSearchButtonClicked(id self, SEL, id bar) {
    Text address = send<Text>(bar, "text");
    if (!address.find("HTTP", CaseInsensitive).found()) address = Text("http://") + address;
    me(self)->loadAddress(address);
    send<bool>(bar, "resignFirstResponder");
}

// Made without an interface file; nothing calls it.
Ref<Object> Profile::initWithFileKey(id self, SEL, Text file, Text) {
    UIViewController::init(self, "init");
    pageState().urlLink = file;
    NSLog("Web1");
    return Ref<Object>(self);
}

// The height of the whole screen in points, unlike the fixed heights viewDidLoad gives the page.
double Profile::GetScreenHeight(id, SEL) {
    return send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds").size.height;
}

// The web view can outlive this screen if something else holds it. The delegate goes first, as
// stopping a load can report a cancellation, which must not reach an object being destroyed.
Profile::~Profile() {
    if (webview_) {
        send<void>(webview_, "setDelegate:", nullptr);
        send<void>(webview_, "stopLoading");
    }
}

// ---------------------------------------------------------------- accessors

Ref<Object> Profile::webview(id self, SEL) { return me(self)->webview_; }
// Goes through the named instance variable, as the other outlet setters below do, so the runtime
// can check the type of the view; a plain assignment from id would skip that.
void Profile::setWebview(id self, SEL, id view) { object_setInstanceVariable(self, "webview", view); }
Text Profile::startUrl(id self, SEL) { return me(self)->startUrl_; }
// Only stores the address; viewDidLoad reads it, so a change after the view has loaded starts no
// load.
void Profile::setStartUrl(id self, SEL, Text url) { me(self)->startUrl_ = url; }
Ref<Object> Profile::viewThink(id self, SEL) { return me(self)->viewThink_; }
void Profile::setViewThink(id self, SEL, id view) { object_setInstanceVariable(self, "viewThink", view); }
Ref<Object> Profile::searchBar(id self, SEL) { return me(self)->searchBar_; }
void Profile::setSearchBar(id self, SEL, id bar) { object_setInstanceVariable(self, "searchBar", bar); }
Ref<Object> Profile::UDIDLabel(id self, SEL) { return me(self)->UDIDLabel_; }
void Profile::setUDIDLabel(id self, SEL, id label) { object_setInstanceVariable(self, "UDIDLabel", label); }
Ref<Object> Profile::LogButton(id self, SEL) { return me(self)->LogButton_; }
void Profile::setLogButton(id self, SEL, id button) { object_setInstanceVariable(self, "LogButton", button); }
bool Profile::fullHeight(id self, SEL) { return me(self)->fullHeight_; }
// Also read in viewDidLoad, so it does not resize a view already loaded; a screen pushed from this
// one inherits the value.
void Profile::setFullHeight(id self, SEL, bool on) { me(self)->fullHeight_ = on; }
