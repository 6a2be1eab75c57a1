// The ordered replacement pass: a table of find/replace rows applied in
// order, each row to the whole result of the row before. The tables are
// data of each deliverable; the pass is one.
#pragma once

#include "platform/foundation/Text.h"

#include <span>

struct Replacement {
    const char16_t* search;
    bool anyCase;   // search without regard to letter case
    const char16_t* with;
};

// Every occurrence of each row's text, row by row; an absent text stays absent.
// A table is prepared on its first use and kept for the next, as long as its
// rows read the same.
Text applyReplacements(const Text& text, std::span<const Replacement> table);
// The same result as units of the caller's own, to go on editing in place.
std::u16string replacedUnits(const Text& text, std::span<const Replacement> table);
