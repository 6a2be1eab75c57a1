// The app's matcher (ASCII bytes): pattern before the first NUL byte, text
// after it. A pattern or a text outside ASCII never matches; what a match
// gives is the text's own.
#include "FuzzInput.h"
#include "common/RegExp.h"

#include <cstdlib>

namespace {
bool isASCII(const Text& t) {
    for (char16_t c : t.units())
        if (c > 0x7F) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [patternBytes, textBytes] = splitAtNul(data, size);
    const Text pattern = fuzzText(patternBytes);
    const Text text = fuzzText(textBytes);
    std::optional<NSError> error;
    std::unique_ptr<RegExp> re = RegExp::RegExpWithString(pattern, &error);
    if (!re) return 0;
    if (!isASCII(pattern)) std::abort();
    const auto m = re->match(text);
    if (!m) return 0;
    if (!isASCII(text) || m->empty()) std::abort();
    // The whole match stands in the text, every group in the whole match.
    const Text& whole = (*m)[0];
    if (!whole.isEmpty() && !text.contains(whole)) std::abort();
    for (std::size_t i = 1; i < m->size(); ++i)
        if ((*m)[i].isPresent() && !(*m)[i].isEmpty() && !whole.contains((*m)[i])) std::abort();
    return 0;
}
