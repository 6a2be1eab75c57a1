// The page screen: shows one of the lookup service's web pages (the
// Settings and More tabs, the user page, the pages they open) and filters
// every request its web view is about to load. The filter is the app's side
// of the settings page protocol: upper-case placeholders in an address are
// filled from the shared settings, and settings keys in an address's query
// are written back into the app's domain, where the library reads them. It
// also runs the parser test of the service's source submission form, hands
// "mailto:" links to the system, opens the user's further pages on new page
// screens and turns a vCard download into a contact through the search
// screen. Each part lives in a file of its own:
//   Profile.cpp              the screen, its load callbacks, the vCard download
//   Profile+Filter.cpp       the request filter and the settings page protocol
//   Profile+ParserTest.cpp   the parser test of the source submission form
//   SettingsKitPage.cpp      the settings kit's page screen's reduced twin
//
// The rule: only the service's own navigations get the device identifier
// and the flags, write settings back, run the parser test, deliver a vCard
// or hand a "mailto:" to the system: a request to the service (serviceHost
// or fallbackHost, judged on the address as it is sent) that the page screen
// started itself or a service page started (the user's tap or form on one,
// one of its frames), with every redirect hop on the service. Everything
// else loads as a plain page and changes nothing. Everything here is
// main-thread work, the process-wide values too.
//
//   +"alloc" "viewDidLoad" "viewDidUnload" "didReceiveMemoryWarning"
//   "webView:shouldStartLoadWithRequest:navigationType:" "webViewDidStartLoad:"
//   "webViewDidFinishLoad:" "webView:didFailLoadWithError:"
//   "getElementValue::::" "containsSubstring::" "navigationBar:shouldPopItem:"
//   "searchBarTextDidBeginEditing:" "searchBarTextDidEndEditing:"
//   "searchBarCancelButtonClicked:" "searchBarSearchButtonClicked:"
//   "initWithFile:key:" "GetScreenHeight"
//   accessor pairs "webview" "startUrl" "viewThink" "searchBar" "UDIDLabel"
//   "LogButton" "fullHeight"
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/web/UIWebView.h"

#include <map>

class Profile : public UIViewController {
public:
    OBJC_CLASS(Profile, UIViewController)
    Profile() = default;
    ~Profile() override;

    // The values all page screens share, as at process start.
    struct PageState {
        bool searching = false;    // a parser test is under way
        bool adsShowing = false;   // the app delegate was told to show ads
        Text oldUrl;               // absent until the first top-level page
        Text urlLink;              // the last request any filter saw
    };
    static PageState& pageState();
    static void resetPageState();

    // ---- the settings page protocol
    // The country the pages are told: the stored one, else the locale's,
    // else "SV_SE".
    static Text pageCountry(const Text& stored, const Text& locale);
    // Every placeholder of the address filled, in table order, from the
    // flags in the user defaults (each with its default) and the two given
    // values.
    static Text fillPlaceholders(const Text& address, const Text& deviceIdentifier, const Text& country);
    // The write-back table applied to a service address; true when any key
    // was followed by a value (the defaults were then synchronized).
    static bool writeBack(const Text& filled);
    // The value after the first `key`: one character in mode 1, else up to
    // `endMarker` within the stretch before the key's next occurrence; ""
    // when there is none, absent for an absent text.
    static Text getElementValue(const Text& text, const Text& key, const Text& endMarker, long mode);

    // Installs the settings kit's twin filter, once (SettingsKitPage.cpp).
    static void installSettingsKitPage();

private:
    // Interface-file outlets.
    Ref<UIWebView> webview_;
    Ref<UIView> viewThink_;
    Ref<UISearchBar> searchBar_;
    Ref<UILabel> UDIDLabel_;
    Ref<UIButton> LogButton_;

    Text startUrl_;
    bool fullHeight_ = false;
    // The filled form of a request this screen reloads, and the navigation
    // type of the request it came from: a user's link tap stays one.
    Text refilled_;
    long refilledType_ = UIWebViewNavigationTypeOther;
    // The filter's last word on each address it let load: whether the load
    // had the service's powers (a vCard it turns out to be may be imported).
    std::map<Text, bool> servicePowers_;
    bool loadEnded_ = false;   // a load of this screen finished or failed
    URLRequestInitiator startInitiator_;   // none: the screen's own start address

    static Ref<Object> appDelegate();
    // False when the address is no URL and nothing loads.
    bool loadAddress(const Text& address, URLRequestInitiator initiator = {});
    // A new screen for a request the filter let go elsewhere; its start
    // load keeps the request's initiator.
    void pushPageScreen(const Text& address, const URLRequestInitiator& initiator);
    void showAlert(const char* title, const Text& message);
    // True when the card became a contact.
    bool downloadVCard(const Text& address);
    // Pops this screen when it was pushed and is on top.
    void leaveIfPushed();
    // The parser test of a form posted to the service; true ends the filter
    // with NO (the form was reloaded with the service's suggestion).
    bool runParserTest(const Text& address, const Text& form);

    // The screen (Profile.cpp).
    static void viewDidLoad(id self, SEL sel);
    static void viewDidUnload(id self, SEL sel);
    static void didReceiveMemoryWarning(id self, SEL sel);
    static void webViewDidStartLoad(id self, SEL, id webView);
    static void webViewDidFinishLoad(id self, SEL, id webView);
    static void webViewDidFailLoadWithError(id self, SEL, id webView, NSError error);
    static bool containsSubstring(id self, SEL, Text text, Text part);
    static bool navigationBarShouldPopItem(id self, SEL, id bar, id item);
    static void searchBarTextDidBeginEditing(id self, SEL, id bar);
    static void searchBarTextDidEndEditing(id self, SEL, id bar);
    static void searchBarCancelButtonClicked(id self, SEL, id bar);
    static void searchBarSearchButtonClicked(id self, SEL, id bar);
    static Ref<Object> initWithFileKey(id self, SEL, Text file, Text key);
    static double GetScreenHeight(id self, SEL);

    static Ref<Object> webview(id self, SEL);
    static void setWebview(id self, SEL, id view);
    static Text startUrl(id self, SEL);
    static void setStartUrl(id self, SEL, Text url);
    static Ref<Object> viewThink(id self, SEL);
    static void setViewThink(id self, SEL, id view);
    static Ref<Object> searchBar(id self, SEL);
    static void setSearchBar(id self, SEL, id bar);
    static Ref<Object> UDIDLabel(id self, SEL);
    static void setUDIDLabel(id self, SEL, id label);
    static Ref<Object> LogButton(id self, SEL);
    static void setLogButton(id self, SEL, id button);
    static bool fullHeight(id self, SEL);
    static void setFullHeight(id self, SEL, bool on);

    // The request filter (Profile+Filter.cpp).
    static bool shouldStartLoad(id self, SEL, id webView, id request, long navigationType);
    static Text getElementValueMethod(id self, SEL, Text text, Text key, Text endMarker, long mode);
};
