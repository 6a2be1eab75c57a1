// The parts of a URL as the network layer reads it, for deciding whom a
// request goes to. The rule: a URL is judged by the text that is sent, parsed
// by the same parser that sends it, so no spelling can show one host to the
// check and another to the connection.
#pragma once

#include "platform/foundation/Text.h"

#include <optional>

struct URLParts {
    Text scheme;    // lower case
    Text host;      // lower case, without the port
    Text port;      // absent when the URL names none
    bool hasUserPart = false;   // "user@" or "user:secret@" before the host

    // "host" or "host:port", as a settings value names a host.
    Text hostAndPort() const;
};

// Absent when the text is not an absolute URL (or not ASCII).
std::optional<URLParts> parseURL(const Text& url);
