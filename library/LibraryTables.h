// The library's own tables and rules: the values it hands to the algorithms
// it shares with the app (number forms, the page replacement pass, the reply
// decoder, the page reader, field cutting, the template extractor).
#pragma once

#include "common/EncodedReply.h"
#include "common/FieldCut.h"
#include "common/NumberForms.h"
#include "common/Replacements.h"
#include "common/vCardParser.h"

#include <span>

// The `data` engine's (iOS 5 to 7) and the iOS 8 engine's number rules.
// They differ in the prefix table ("+852"), the characters a number keeps and
// the trimming; the comparison key and the locale table are the same.
extern const NumberRules kDataNumberRules;
extern const NumberRules kIOS8NumberRules;

// The page fetcher's entity and escape table, in order.
extern const std::span<const Replacement> kPageReplacements;

// The reply marker counts in any letter case, within the reply's head.
inline constexpr ReplyMarkerRule kReplyMarkerRule{12, true};

// Stop markers: alternatives separated by ";!"; the fetcher's first test also
// takes groups separated by "|".
inline constexpr const char* kStopMarkerSeparator = ";!";
inline constexpr const char* kStopMarkerGroupSeparator = "|";
// A page that never ends stops here.
inline constexpr long kMaxPageBytes = 32L * 1024 * 1024;

// The source blocks' anchors are separated by ";!", and one missing on the
// page leaves the value empty.
inline constexpr FieldCutRule kSourceBlockCut{";!", true, RegExpBytes::Latin1};

extern const TemplateRules kLibraryTemplateRules;
