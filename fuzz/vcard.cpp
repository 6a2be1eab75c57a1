// parseVCard on arbitrary text.
#include "FuzzInput.h"
#include "common/vCardParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vCardParser card;
    card.parseVCard(fuzzText(std::string_view(reinterpret_cast<const char*>(data), size)));
    // A second pass adds to what the first one set.
    card.parseVCard(fuzzText(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
