/*
 * Cuts the marker out of a reply, then decodes the remainder in one pass. Each base64 character
 * adds 6 bits to a small accumulator, which gives up a byte as soon as it holds 8. The bytes are
 * read as UTF-8 only at the end, so a bad character gives an absent text and no partial result.
 */
#include "common/EncodedReply.h"

#include "platform/foundation/Escapes.h"

#include <algorithm>
#include <cstdint>

namespace {

bool isReplySpace(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
}

std::u16string withoutMarker(const std::u16string& reply, const Text& marker, const ReplyMarkerRule& rule) {
    const std::u16string& m = marker.units();
    if (m.empty()) return reply;
    // The search sees just the leading part, so a marker that straddles the limit stays. Offsets
    // in this prefix are also offsets in the reply.
    const Text head(reply.substr(0, std::min(rule.within, reply.size())));
    std::u16string out;
    std::size_t from = 0;
    for (;;) {
        TextRange r = head.find(marker, rule.anyCase ? CaseInsensitive : Literal, from);
        if (!r.found()) break;
        out.append(reply, from, r.location - from);
        from = r.end();
    }
    out.append(reply, from, std::u16string::npos);
    return out;
}

}  // namespace

Text decodeEncodedReply(const Text& reply, const Text& replyMarker, const ReplyMarkerRule& rule) {
    if (reply.isAbsent()) return Text();
    const std::u16string rest = withoutMarker(reply.units(), replyMarker, rule);

    std::string bytes;
    bytes.reserve(rest.size() * 3 / 4);
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t n = 0;   // alphabet characters taken
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char16_t c = rest[i];
        if (c > 0x7F) return Text();
        if (const int v = base64Value(c); v >= 0) {
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            bitCount += 6;
            ++n;
            if (bitCount >= 8) {
                bitCount -= 8;
                bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
            }
            // Keeps just the bits not yet written, at most 6. For "TWE=" the 18 bits give "Ma" and
            // the last 2 are dropped.
            bits &= (1u << bitCount) - 1;
        } else if (isReplySpace(c)) {
            continue;
        } else if (c == u'=') {
            // One character of a group holds no whole byte: the padding
            // after it can only be a damaged reply.
            const bool nextIsPad = i + 1 < rest.size() && rest[i + 1] == u'=';
            if (n % 4 == 1 && !nextIsPad) return Text();
        } else {
            return Text();
        }
    }
    return Text::fromUTF8(bytes);
}
