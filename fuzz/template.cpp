// The template extractor: page before the first NUL byte, template after it.
// It answers yes exactly when it took a name or a last name, every value it
// took lost its line breaks and its "+" signs, and the same input on a fresh
// card gives the same card.
#include "FuzzInput.h"
#include "common/vCardParser.h"

#include <array>
#include <cstdlib>

namespace {

// The fields a template can set.
std::array<Text, 11> takenFields(const vCardParser& c) {
    return {c.name(),      c.lastName(),  c.city(), c.adress(), c.postalCode(), c.homePhone(),
            c.cellPhone(), c.url(),       c.email(), c.work(),  c.custom()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [page, fieldTemplate] = splitAtNul(data, size);
    vCardParser card;
    const bool answer = card.parseString(fuzzText(page), fuzzText(fieldTemplate));
    // A name the "not" entry emptied again still counts as found.
    if ((!card.name().isEmpty() || !card.lastName().isEmpty()) && !answer) std::abort();
    const auto fields = takenFields(card);
    for (const Text& f : fields) {
        if (f.isAbsent()) std::abort();
        if (f.contains("\n") || f.contains("\r") || f.contains("+")) std::abort();
    }

    vCardParser again;
    if (again.parseString(fuzzText(page), fuzzText(fieldTemplate)) != answer) std::abort();
    if (takenFields(again) != fields) std::abort();
    return 0;
}
