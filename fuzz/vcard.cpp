// parseVCard on arbitrary text. Every field it sets is one piece of one of
// the card's lines: no field holds a colon, and none but the phones (which
// join their numbers) a semicolon; each of the others stands in the text as
// read. The same text on a fresh card gives the same card.
#include "FuzzInput.h"
#include "common/vCardParser.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

std::array<Text, 14> plainFields(const vCardParser& c) {
    return {c.name(),     c.lastName(),     c.city(),    c.adress(), c.postalCode(), c.country(), c.work(),
            c.workcity(), c.workadress(), c.workpostalCode(), c.workcountry(), c.email(), c.url(), c.custom()};
}

std::array<Text, 3> phones(const vCardParser& c) { return {c.homePhone(), c.cellPhone(), c.workPhone()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text text = fuzzText(std::string_view(reinterpret_cast<const char*>(data), size));
    // The reader takes "; " as ";" before it splits.
    const Text read = text.replaceAll(Text("; "), Text(";"));
    vCardParser card;
    card.parseVCard(text);
    for (const Text& f : plainFields(card))
        if (f.contains(":") || f.contains(";") || !(f.isEmpty() || read.contains(f))) std::abort();
    for (const Text& p : phones(card))
        if (p.contains(":")) std::abort();

    vCardParser fresh;
    fresh.parseVCard(text);
    if (plainFields(fresh) != plainFields(card) || phones(fresh) != phones(card)) std::abort();

    // A second pass adds to what the first one set.
    card.parseVCard(text);
    for (const Text& p : phones(card))
        if (p.contains(":")) std::abort();
    return 0;
}
