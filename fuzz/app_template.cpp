// The app's template extractor on arbitrary pages and templates: page
// before the first NUL byte, field template after it. The app's build never
// answers yes, and every field of the card stays a text.
#include "FuzzInput.h"
#include "common/vCardParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [page, fieldTemplate] = splitAtNul(data, size);
    vCardParser card;
    if (card.parseString(fuzzText(page), fuzzText(fieldTemplate))) std::abort();
    const Text* fields[] = {&card.name(),     &card.lastName(),     &card.city(),        &card.adress(),
                            &card.postalCode(), &card.workcountry(), &card.workcity(),    &card.workadress(),
                            &card.workpostalCode(), &card.workPhone(), &card.work(),      &card.homemail(),
                            &card.fax(),       &card.email(),        &card.url(),         &card.custom(),
                            &card.cellPhone(), &card.homePhone(),    &card.country()};
    for (const Text* f : fields)
        if (f->isAbsent()) std::abort();
    // A taken value had its line breaks removed.
    for (const Text* f : {&card.name(), &card.lastName(), &card.city(), &card.adress(), &card.postalCode(),
                          &card.work()})
        if (f->contains("\n") || f->contains("\r")) std::abort();
    return 0;
}
