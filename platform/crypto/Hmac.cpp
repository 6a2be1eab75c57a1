#include "Hmac.h"

#include "platform/foundation/Text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

std::array<unsigned char, 32> hmacSha256(std::string_view key, std::string_view data) {
    static const unsigned char none = 0;   // OpenSSL wants a pointer even for an empty key
    if (key.size() > static_cast<std::size_t>(INT_MAX)) throw Exception("CryptoError", "HMAC key too long");
    std::array<unsigned char, 32> out{};
    unsigned int len = 0;
    const unsigned char* k = key.empty() ? &none : reinterpret_cast<const unsigned char*>(key.data());
    const unsigned char* d = data.empty() ? &none : reinterpret_cast<const unsigned char*>(data.data());
    if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), d, data.size(), out.data(), &len) || len != out.size())
        throw Exception("CryptoError", "HMAC-SHA256 failed");
    return out;
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> out{};
    unsigned int len = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) || len != out.size())
        throw Exception("CryptoError", "SHA-256 failed");
    return out;
}

std::string hexUpper(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    const bool sameLength = a.size() == b.size();
    // On a length mismatch compare a with itself, so the time still follows a's length only.
    const char* other = sameLength ? b.data() : a.data();
    const int diff = a.empty() ? 0 : CRYPTO_memcmp(a.data(), other, a.size());
    return sameLength && diff == 0;
}
