// The lookup service's encoded reply: the reply marker, then the base64 form
// of a UTF-8 text. The deliverables differ only in where and how they look
// for the marker, which they hand in as a `ReplyMarkerRule`.
#pragma once

#include "platform/foundation/Text.h"

#include <cstddef>
#include <string>

struct ReplyMarkerRule {
    // Only occurrences that lie within this many leading characters are
    // removed; npos: anywhere.
    std::size_t within;
    bool anyCase;
};

// The decoded text: the marker's occurrences removed, then base64 (white
// space skipped) of UTF-8. Absent for an absent reply, a character outside
// ASCII or outside the alphabet, a misplaced "=", or bytes that are not UTF-8.
Text decodeEncodedReply(const Text& reply, const Text& replyMarker, const ReplyMarkerRule& rule);
