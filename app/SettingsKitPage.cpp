// The settings kit's web page screen, filled like the page screen: its
// request handler is replaced by a reduced twin of the page screen's filter
// that fills the placeholders of the service's addresses and nothing else
// (no write-back, no parser test, no pushing). The kit fills the device
// identifier with the device's own uniqueIdentifier.
#include "app/Profile.h"

#include "app/ServiceAddress.h"
#include "platform/device/Device.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UIScreen.h"
#include "platform/web/NSURLRequest.h"
#include "platform/web/SettingsKitWebViewController.h"

namespace {

using Handler = bool (*)(id, SEL, id, id, long);
Handler kitHandler = nullptr;

bool fillingHandler(id self, SEL, id, id request, long) {
    try {
        NSLog("ehejej");
        auto* r = dynamic_cast<NSURLRequest*>(request);
        if (!r || !isServiceAddress(r->url())) return true;
        const Text country = Profile::pageCountry(NSUserDefaults::standardUserDefaults().stringForKey("countrySetting"),
                                                  currentLocaleIdentifier());
        const Text filled = Profile::fillPlaceholders(r->url(), uniqueIdentifier(), country);
        if (filled == r->url() || !isServiceAddress(filled)) return true;
        NSLog("%@", r->url());   // as asked for: the device identifier stays out of the log
        Ref<Object> next = send<Ref<Object>>(NSURLRequest::cls(), "requestWithURL:", makeObject<NSURL>(filled));
        send<void>(send<Ref<Object>>(self, "webView"), "loadRequest:", next);
        NSLog("ehejej - not");
        return false;
    } catch (const std::exception& e) {
        NSLog("Error %@", e);
        return true;
    }
}

}  // namespace

void Profile::installSettingsKitPage() {
    static const bool installed = [] {
        registerWebClasses();
        MSHookMessageEx(SettingsKitWebViewController::cls(), "webView:shouldStartLoadWithRequest:navigationType:",
                        &fillingHandler, &kitHandler);
        return true;
    }();
    (void)installed;
}
