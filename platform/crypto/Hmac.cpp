#include "Hmac.h"

#include "platform/foundation/Text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace {

// OpenSSL wants a pointer even for no bytes (and reads a null key as "the
// last key again").
const unsigned char kNoBytes = 0;

// OpenSSL looks an algorithm up by name on every call that names it, which
// costs far more than hashing a short text: both are looked up once per
// process and kept (never freed: a worker may still sign while the process
// exits).
const EVP_MD* sha256Digest() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// An HMAC context with its digest chosen and no key yet; a key is set on a
// copy of it, so that it is only ever read.
const EVP_MAC_CTX* hmacTemplate() {
    static EVP_MAC_CTX* const ctx = [] {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* c = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        EVP_MAC_free(mac);   // the context holds its own reference
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (c && !EVP_MAC_CTX_set_params(c, params)) {
            EVP_MAC_CTX_free(c);
            c = nullptr;
        }
        return c;
    }();
    return ctx;
}

// The callers sign under one key again and again, and often the same text
// (a day's settings request): a context keyed with the key used last, copied
// for each call, saves setting the key up each time, and the last text's
// signature is kept.
struct KeyedContext {
    std::mutex mu;
    std::string key;                 // guarded by mu
    EVP_MAC_CTX* keyed = nullptr;    // guarded by mu; only ever copied
    std::optional<std::pair<std::string, std::array<unsigned char, 32>>> last;   // guarded by mu; under `key`
};

KeyedContext& keyedContext() {
    static KeyedContext* const k = new KeyedContext;   // never freed, like the template
    return *k;
}

// A context ready for the data, keyed with `key`; null when OpenSSL fails.
EVP_MAC_CTX* contextFor(std::string_view key) {
    KeyedContext& k = keyedContext();
    std::lock_guard<std::mutex> lock(k.mu);
    if (!k.keyed || k.key != key) {
        const EVP_MAC_CTX* shared = hmacTemplate();
        EVP_MAC_CTX* fresh = shared ? EVP_MAC_CTX_dup(shared) : nullptr;
        const unsigned char* bytes = key.empty() ? &kNoBytes : reinterpret_cast<const unsigned char*>(key.data());
        if (!fresh || !EVP_MAC_init(fresh, bytes, key.size(), nullptr)) {
            EVP_MAC_CTX_free(fresh);
            return nullptr;
        }
        EVP_MAC_CTX_free(k.keyed);
        k.keyed = fresh;
        k.key.assign(key);
        k.last.reset();
    }
    return EVP_MAC_CTX_dup(k.keyed);
}

}  // namespace

std::array<unsigned char, 32> hmacSha256(std::string_view key, std::string_view data) {
    if (key.size() > static_cast<std::size_t>(INT_MAX)) throw Exception("CryptoError", "HMAC key too long");
    std::array<unsigned char, 32> out{};
    KeyedContext& k = keyedContext();
    {
        std::lock_guard<std::mutex> lock(k.mu);
        if (k.keyed && k.key == key && k.last && k.last->first == data) return k.last->second;
    }
    const unsigned char* d = data.empty() ? &kNoBytes : reinterpret_cast<const unsigned char*>(data.data());
    EVP_MAC_CTX* ctx = contextFor(key);
    std::size_t len = 0;
    const bool ok = ctx && EVP_MAC_update(ctx, d, data.size()) && EVP_MAC_final(ctx, out.data(), &len, out.size());
    EVP_MAC_CTX_free(ctx);
    if (!ok || len != out.size()) throw Exception("CryptoError", "HMAC-SHA256 failed");
    {
        std::lock_guard<std::mutex> lock(k.mu);
        if (k.keyed && k.key == key) k.last.emplace(std::string(data), out);
    }
    return out;
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> out{};
    unsigned int len = 0;
    const EVP_MD* md = sha256Digest();
    if (!md || !EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, md, nullptr) || len != out.size())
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
