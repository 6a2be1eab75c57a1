// Turns fuzz bytes into texts: UTF-8 when they are valid UTF-8, else each
// byte as one Latin-1 character (so every input reaches the code).
#pragma once

#include "platform/foundation/Text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

inline Text fuzzText(std::string_view bytes) {
    Text t = Text::fromUTF8(bytes);
    return t.isPresent() ? t : Text::fromLatin1(bytes);
}

// The parts before and after the first NUL byte (no NUL: all, and empty).
inline std::pair<std::string_view, std::string_view> splitAtNul(const uint8_t* data, size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t nul = all.find('\0');
    if (nul == std::string_view::npos) return {all, std::string_view()};
    return {all.substr(0, nul), all.substr(nul + 1)};
}

// The pieces between NUL bytes, at most `most` of them (the rest dropped);
// no input, no pieces.
inline std::vector<Text> nulSeparated(std::string_view bytes, std::size_t most = std::string_view::npos) {
    std::vector<Text> out;
    while (out.size() < most && !bytes.empty()) {
        const std::size_t nul = bytes.find('\0');
        out.push_back(fuzzText(bytes.substr(0, nul)));
        bytes = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
    }
    return out;
}
