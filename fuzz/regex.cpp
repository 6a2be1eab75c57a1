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
        // What a match cuts out is the text's own, every group within the
        // whole match, one entry per group.
        const Text t = fuzzText(text);
        const auto m = re->match(t);
        if (!m) continue;
        if (m->size() != re->groupCount() + 1) std::abort();
        if (!(*m)[0].isEmpty() && !t.contains((*m)[0])) std::abort();
        for (std::size_t i = 1; i < m->size(); ++i)
            if ((*m)[i].isPresent() && !(*m)[i].isEmpty() && !(*m)[0].contains((*m)[i])) std::abort();
    }
    return 0;
}
