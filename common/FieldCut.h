// Cutting one field's value out of a page: the step the source blocks and
// the template extractor share. The anchors are either a regular expression
// holding "(.+)", whose group 1 is the value, or texts to step over one after
// the other, after which the value runs up to the stop text.
#pragma once

#include "common/RegExp.h"
#include "platform/foundation/Text.h"

struct FieldCutRule {
    const char* anchorSeparator;   // between the anchors: ";!" or "!!"
    bool missingAnchorEndsCut;     // an anchor not on the page leaves the value empty
    RegExpBytes regexBytes;
};

// The value, or the empty text when nothing was cut.
Text cutField(const Text& page, const Text& anchors, const Text& stop, const FieldCutRule& rule);
