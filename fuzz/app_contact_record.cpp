// The app's reading of a handed-over contact record, through the search
// screen's "setText:" as the URL entry hands it on. The first byte chooses:
//   even  the rest's NUL bytes separate up to eight fields, which are
//         written as the library writes them (the record, then the launch
//         URL's escapes) and handed over as the URL entry does ("%20"
//         removed): every field must come back as written;
//   odd   the rest is the link text itself, as any other app may send it:
//         the one-off country that reaches the signed request is a locale
//         identifier or nothing.
#include "AppFuzz.h"
#include "FuzzInput.h"
#include "common/Records.h"
#include "platform/foundation/Escapes.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// A field the way a number field arrives: without "(null)", its spaces gone
// with the launch URL's "%20".
Text numberField(const Text& f) { return f.isAbsent() ? Text::empty() : f.replaceAll("(null)", "").replaceAll(" ", ""); }
Text detailField(const Text& f) { return f.isAbsent() ? Text::empty() : f.replaceAll("(null)", ""); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    appFuzzSetUp();
    if (size == 0) return 0;
    static AppFuzzSearchScreen shown;
    Hello_SOAPViewController* screen = shown.controller();
    screen->clearGivenDetails();
    screen->setInCountryValue(Text());

    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2) {
        send<void>(shown.screen, "setText:", fuzzText(rest));
        appFuzzSettle();
        const Text country = screen->inCountryValue();
        if (country.isPresent() && !country.isEmpty() && !fuzzIsLocaleIdentifier(country)) std::abort();
        return 0;
    }

    std::vector<Text> f = nulSeparated(rest, 8);
    f.resize(8);
    const Text record = contactRecord::compose({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
    const Text url = percentEscapeLegalURL(Text("rvn://") + record);
    if (url.isAbsent()) std::abort();
    const Text linkText = url.replaceAll("rvn://", "").replaceAll("%20", "");
    send<void>(shown.screen, "setText:", linkText);
    appFuzzSettle();

    const Text number = numberField(f[0]), area = numberField(f[2]);
    const Text searchText = area.isEmpty() ? number : Text("(") + area + Text(")") + number;
    if (shown.searchText() != searchText) std::abort();
    const Text country = numberField(f[1]);
    const Text expectedCountry = country.isEmpty() || fuzzIsLocaleIdentifier(country) ? country : Text();
    if (screen->inCountryValue() != expectedCountry) std::abort();

    const Hello_SOAPViewController::GivenDetails given = screen->givenDetails();
    const Text* got[] = {&given.name, &given.address, &given.city, &given.postal, &given.org};
    for (std::size_t i = 0; i < 5; ++i) {
        const Text want = detailField(f[3 + i]);
        // An empty field gives nothing; every other comes back as written.
        if (want.isEmpty() ? got[i]->isPresent() : *got[i] != want) std::abort();
    }
    return 0;
}
