// Compile and match: pattern before the first NUL byte, text after it.
#include "FuzzInput.h"
#include "common/RegExp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [pattern, text] = splitAtNul(data, size);
    std::optional<NSError> error;
    for (RegExpBytes bytes : {RegExpBytes::Latin1, RegExpBytes::ASCII}) {
        std::unique_ptr<RegExp> re = RegExp::RegExpWithString(fuzzText(pattern), &error, bytes);
        if (re) re->match(fuzzText(text));
    }
    return 0;
}
