// The platform's synchronous reading of what a URL holds (an app's "contents
// of URL"): one GET over a read stream, redirects followed, and the bytes
// handed back whole.
//
// The rule: a reading ends, and ends whole or not at all. A stall, the
// whole-transfer deadline, a failed read or a body past the size cap gives
// none, never a part of the bytes.
#pragma once

#include "platform/foundation/Text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct URLReadLimits {
    std::int32_t stallSeconds;      // read and write time-outs: no progress for that long
    std::int32_t transferSeconds;   // the whole transfer, however slowly it trickles
    std::size_t maxBytes;           // a longer body gives none
};

// The body's bytes (any HTTP status); none when the URL cannot be sent or
// the reading did not end whole within the limits.
std::optional<std::string> contentsOfURL(const Text& url, const URLReadLimits& limits);
