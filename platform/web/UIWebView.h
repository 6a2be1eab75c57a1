// The headless web view: loads a request (GET, or a form POST with its
// body) or an HTML string, and follows the links and forms a scripted user
// taps. Pages come over HTTP on a worker thread, so the main run loop keeps
// running; the view and its delegate hear everything on the main thread.
//
// The rule: the delegate decides every request before anything loads — the
// main frame's, each sub-frame's (iframes), every redirect's — and each load
// it lets start ends exactly once, finished or failed:
//
//   should start (main)  ->  did start  ->  [page]  ->  for each frame of the
//   page: should start (frame)  ->  did start  ->  did finish | did fail
//   ->  did finish (main)
//
// Each request the delegate is asked about says who started it (see
// NSURLRequest.h): the document of a tapped link or a sent form (the user's
// own action), the page that holds a frame, the hops of a redirect; for
// loadRequest: what the request carries (none: the app's own load).
//
// Failures: 102 (WebKitErrorDomain) for content a web view does not show,
// told by the response's content type (a vCard download, say); -999 for a
// load that a newer allowed load, a refused redirect or "stopLoading"
// cancelled; -1002 for a scheme other than http and https (the delegate
// still hears the request first, so it can hand "mailto:" to the system);
// -1001, -1103 when a page takes longer or is larger than a web view allows;
// other NSURLErrorDomain codes for the network. Redirects are asked for like
// any request (navigation type "other"); a 301, 302 or 303 after a POST
// goes on as a GET.
//
// Loads are queued: "loadRequest:" returns at once and the delegate is asked
// on a later turn of the main loop, so a delegate may start a new load from
// inside its own answer.
//
//   +"alloc" "delegate" "setDelegate:" "loadRequest:" "loadHTMLString:baseURL:"
//   "stopLoading" "isLoading" "scalesPageToFit" "setScalesPageToFit:"   (UIWebView)
//
// The delegate (not retained) may answer, each optional:
//   "webView:shouldStartLoadWithRequest:navigationType:"  bool (id webView, id request, long type)
//   "webViewDidStartLoad:"                                void (id webView)
//   "webViewDidFinishLoad:"                               void (id webView)
//   "webView:didFailLoadWithError:"                       void (id webView, NSError error)
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"
#include "platform/web/NSURLRequest.h"
#include "platform/web/WebErrors.h"
#include "platform/web/WebPage.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Navigation types ("webView:shouldStartLoadWithRequest:navigationType:").
inline constexpr long UIWebViewNavigationTypeLinkClicked = 0, UIWebViewNavigationTypeFormSubmitted = 1,
                      UIWebViewNavigationTypeBackForward = 2, UIWebViewNavigationTypeReload = 3,
                      UIWebViewNavigationTypeFormResubmitted = 4, UIWebViewNavigationTypeOther = 5;

// What a host hears about loads, for every web view (on the main thread).
struct WebLoadEvent {
    enum class Kind { Started, Finished, Failed };
    Kind kind;
    id webView = nullptr;   // valid during the call only
    Text url;
    bool mainFrame = true;
    long long errorCode = 0;   // Failed
};

class UIWebView : public UIView {
public:
    OBJC_CLASS(UIWebView, UIView)
    UIWebView();
    explicit UIWebView(CGRect frame);
    ~UIWebView() override;

    // The scripted user. The pages on show: the main frame's first, then its
    // frames', depth first.
    std::vector<WebDocument> documents() const;
    // Taps the first link whose text, href or address is the given text.
    // Raises "NSInvalidArgumentException" when no page on show has one.
    void tapLink(const Text& textOrHref);
    // Fills in and submits the first form on show that has every field named
    // and the button (its name, value or text; empty: none pressed). Raises
    // "NSInvalidArgumentException" when no form fits.
    void submitForm(const std::map<Text, Text>& values, const Text& button);

    static void setLoadObserver(std::function<void(const WebLoadEvent&)> observer);

private:
    struct Loader;
    std::unique_ptr<Loader> loader_;
    WeakRef<Object> delegate_;
    bool scalesPageToFit_ = false;

    static Ref<Object> delegate(id self, SEL);
    static void setDelegate(id self, SEL, id delegate);
    static void loadRequest(id self, SEL, id request);
    static void loadHTMLStringBaseURL(id self, SEL, Text html, id baseURL);
    static void stopLoading(id self, SEL);
    static bool isLoading(id self, SEL);
    static bool scalesPageToFit(id self, SEL);
    static void setScalesPageToFit(id self, SEL, bool scales);
};

// Makes the classes of this part (the kit's page screen too) known by name.
void registerWebClasses();
