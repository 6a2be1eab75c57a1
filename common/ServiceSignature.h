// The signature of the service's requests and replies: HMAC-SHA256 under the
// signing key of the settings file, as 64 upper-case hex digits.
#pragma once

#include "platform/foundation/Text.h"

#include <array>
#include <optional>

// HMAC-SHA256 under the signing key built from keyPart. None when the key or
// the data is not plain ASCII (a NUL counts as not plain): such a text
// cannot be signed.
std::optional<std::array<unsigned char, 32>> hmacForKeyAndData(const Text& keyPart, const Text& data);

// The 64 upper-case hex digits of the data's signature under the stored key
// part; absent when the data cannot be signed.
Text serviceSignature(const Text& data);
