// Compile and match: pattern before the first NUL byte, text after it.
#include "FuzzInput.h"
#include "common/RegExp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [pattern, text] = splitAtNul(data, size);
    std::optional<NSError> error;
    for (RegExpBytes bytes : {RegExpBytes::Latin1, RegExpBytes::ASCII}) {
        std::unique_ptr<RegExp> re = RegExp::RegExpWithString(fuzzText(pattern), &error, bytes);
        if (!re) continue;
        // What a match cuts out is the text's own.
        const Text t = fuzzText(text);
        if (auto m = re->match(t); m && !(*m)[0].isEmpty() && !t.contains((*m)[0])) std::abort();
    }
    return 0;
}
