// The entity / escape replacement table on arbitrary page text.
#include "FuzzInput.h"
#include "library/htmlclass.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text page = fuzzText(std::string_view(reinterpret_cast<const char*>(data), size));
    const Text out = htmlclass::applyReplacementTable(page);
    // Every row puts one letter (or nothing) in place of a longer text, and
    // only texts with "&" or "\" are touched at all.
    if (out.length() > page.length()) std::abort();
    if (!page.contains(Text("&")) && !page.contains(Text("\\")) && out != page) std::abort();
    return 0;
}
