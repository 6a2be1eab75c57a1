/*
 * Signs text with HMAC-SHA256 under the key that the settings build from a key part; a key or text
 * without plain ASCII bytes yields no signature.
 */
#include "common/ServiceSignature.h"

#include "common/Settings.h"
#include "platform/crypto/Hmac.h"

#include <string>

namespace {

// Plain ASCII without NUL, the only texts the signature covers whole.
std::optional<std::string> signableBytes(const Text& t) {
    std::optional<std::string> bytes = t.toAscii();
    if (bytes && bytes->find('\0') != std::string::npos) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::array<unsigned char, 32>> hmacForKeyAndData(const Text& keyPart, const Text& data) {
    // The built key is checked like the data, so one non-ASCII letter in keyPart gives none even
    // for plain data.
    const std::optional<std::string> key = signableBytes(settings().signingKey(keyPart));
    const std::optional<std::string> bytes = signableBytes(data);
    if (!key || !bytes) return std::nullopt;
    return hmacSha256(*key, *bytes);
}

Text serviceSignature(const Text& data) {
    const auto mac = hmacForKeyAndData(settings().signingKeyPart(), data);
    if (!mac) return Text();
    return Text(hexUpper(mac->data(), mac->size()));
}
