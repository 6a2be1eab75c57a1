#include "common/Replacements.h"

#include <string>

Text applyReplacements(const Text& text, std::span<const Replacement> table) {
    Text out = text;
    for (const Replacement& r : table) {
        out = out.replaceAll(Text(std::u16string(r.search)), Text(std::u16string(r.with)),
                             r.anyCase ? CaseInsensitive : Literal);
    }
    return out;
}
