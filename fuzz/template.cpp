// The template extractor: page before the first NUL byte, template after it.
#include "FuzzInput.h"
#include "common/vCardParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [page, fieldTemplate] = splitAtNul(data, size);
    vCardParser card;
    card.parseString(fuzzText(page), fuzzText(fieldTemplate));
    return 0;
}
