// Message authentication and digests (OpenSSL).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// HMAC-SHA256 of data under key, both taken as raw bytes.
std::array<unsigned char, 32> hmacSha256(std::string_view key, std::string_view data);

// SHA-256 of the bytes.
std::array<unsigned char, 32> sha256(std::string_view bytes);

// Two upper-case hexadecimal digits per byte, first byte first, no separators.
std::string hexUpper(const unsigned char* bytes, std::size_t count);

// Equality whose time does not depend on where the texts differ. Texts of
// different lengths are unequal; their contents are still walked in full.
bool constantTimeEquals(std::string_view a, std::string_view b);
