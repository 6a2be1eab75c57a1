// The app's own tables and rules: the values it hands to the algorithms it
// shares with the library (number forms, the replacement pass, the reply
// decoder, the page reader, the template extractor). They are the app's
// alone; the library's tables never enter the app.
#pragma once

#include "common/EncodedReply.h"
#include "common/NumberForms.h"
#include "common/Replacements.h"
#include "common/vCardParser.h"

#include <cstdint>
#include <span>
#include <string>

// The search screen's number rules. An absent number contains every row, so
// the last row answers for it.
extern const NumberRules kAppNumberRules;

// Locale identifier -> display name; the last row the identifier contains wins.
extern const std::span<const PrefixRow> kCountryNameTable;

// ReplaceCharacters: entities, percent and "=" escapes, "\u" escapes and
// mis-decoded UTF-8, all exact case, in order.
extern const std::span<const Replacement> kCharacterReplacements;

// The page fetcher's entity table, in order (row 31 "&amp;" feeds 32-34).
extern const std::span<const Replacement> kAppPageReplacements;

// The fetcher's URL flags, removed from the URL that is sent, in this order.
extern const std::span<const Replacement> kSentURLRemovals;

// The reply marker counts in exact case, anywhere in the reply.
inline constexpr ReplyMarkerRule kAppReplyMarkerRule{std::string::npos, false};

// Stop markers: alternatives separated by "||", tested after every chunk.
inline constexpr const char* kAppStopMarkerSeparator = "||";
// No page may hold the app for long or fill its memory: a page ends at this
// size, and a whole transfer at this many seconds however slowly it trickles.
inline constexpr long kAppMaxPageBytes = 8L * 1024 * 1024;
inline constexpr std::int32_t kAppTransferDeadlineSeconds = 30;

// Patterns and texts are matched as ASCII bytes, in the matcher and in the
// template extractor alike.
inline constexpr RegExpBytes kAppRegExpBytes = RegExpBytes::ASCII;

extern const TemplateRules kAppTemplateRules;
