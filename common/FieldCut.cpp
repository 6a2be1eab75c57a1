/*
 * Cuts a value out by pattern match or by scanning, starting from an empty text that a failed
 * match or early exit returns unchanged.
 */
#include "common/FieldCut.h"

#include "common/vCardParser.h"
#include "platform/foundation/Scanner.h"

Text cutField(const Text& page, const Text& anchors, const Text& stop, const FieldCutRule& rule) {
    Text value = Text::empty();
    if (vCardParser::containsSubstring(anchors, Text("(.+)"))) {
        // The same field patterns come with every page.
        if (auto re = RegExp::cached(anchors, rule.regexBytes)) {
            auto groups = re->match(page);
            if (groups && groups->size() > 1 && (*groups)[1].isPresent()) value = (*groups)[1];
        }
        return value;
    }
    Scanner p(page);
    if (!anchors.isEmpty()) {
        // Order matters, as the scanner only moves on: with anchors "a", "b" and stop "<",
        // "xa1b2<" gives "2".
        for (const Text& anchor : anchors.split(Text(rule.anchorSeparator))) {
            p.scanUpToString(anchor, nullptr);
            if (!p.scanString(anchor, nullptr) && rule.missingAnchorEndsCut) return value;
        }
    }
    p.scanUpToString(stop, &value);
    return value;
}
