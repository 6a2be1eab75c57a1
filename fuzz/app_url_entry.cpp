// The URL entry on arbitrary "rvn://" URLs from other apps, through the
// application delegate's "application:openURL:sourceApplication:annotation:"
// with the search screen behind it (its search never starts). The input is
// the URL's text after "rvn://".
// What must hold: a service page is fetched only from the service's own
// host, as the fetcher sends the address; every other text reaches the
// search screen as a number or a record, whose one-off country (which goes
// into the signed request) is a locale identifier or nothing.
#include "AppFuzz.h"
#include "FuzzInput.h"
#include "app/RingvaneAppAppDelegate.h"
#include "app/ServiceAddress.h"
#include "app/htmlclass.h"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The service answers every page at once, so no fetch is retried.
    appFuzzSetUp("127.0.0.1:" + std::to_string(appFuzzServe()));
    static AppFuzzSearchScreen shown;
    static const Ref<Object> delegate = [] {
        Ref<Object> d = makeObject<RingvaneAppAppDelegate>();
        send<void>(d, "setSearchView:", shown.screen);
        return d;
    }();
    Hello_SOAPViewController* screen = shown.controller();
    screen->clearGivenDetails();
    screen->setInCountryValue(Text());

    const Text linkText = fuzzText(std::string_view(reinterpret_cast<const char*>(data), size));
    const Text page = RingvaneAppAppDelegate::servicePageAddress(linkText, Text("0123456789abcdef012391ffee"));
    if (page.isPresent() && !textGoesToService(htmlclass::sentAddress(page))) std::abort();
    // The judgement of addresses a web view sends as they stand.
    if (isServiceAddress(linkText) && !textGoesToService(linkText)) std::abort();

    const Ref<Object> url = send<Ref<Object>>(NSURL::cls(), "URLWithString:", Text("rvn://") + linkText);
    if (!url) return 0;
    send<bool>(delegate, "application:openURL:sourceApplication:annotation:", nullptr, url, Text(),
               static_cast<id>(nullptr));
    appFuzzSettle();
    const Text country = screen->inCountryValue();
    if (country.isPresent() && !country.isEmpty() && !fuzzIsLocaleIdentifier(country)) std::abort();
    return 0;
}
