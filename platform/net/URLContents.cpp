/*
 * Drains one redirected GET through a 16 KB buffer into a string, which is handed out only after a
 * clean end.
 */
#include "platform/net/URLContents.h"

#include "platform/net/HTTPStream.h"

std::optional<std::string> contentsOfURL(const Text& url, const URLReadLimits& limits) {
    ReadStream stream(HTTPMessage("GET", url, kCFHTTPVersion1_1));
    stream.setProperty(kCFStreamPropertyHTTPShouldAutoredirect, true);
    stream.setProperty(kCFStreamPropertyReadTimeout, limits.stallSeconds);
    stream.setProperty(kCFStreamPropertyWriteTimeout, limits.stallSeconds);
    stream.setProperty(kReadStreamPropertyTransferDeadline, limits.transferSeconds);
    if (!stream.open()) return std::nullopt;
    std::string bytes;
    unsigned char buf[16 * 1024];
    for (;;) {
        const long n = stream.read(buf, sizeof buf);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        // Checked after the append, so memory passes the cap by one buffer at most: with maxBytes
        // 20000, reads of 16384 and 4000 bytes make 20384 and give none.
        if (bytes.size() > limits.maxBytes) return std::nullopt;
    }
    if (stream.errorDescription().isPresent()) return std::nullopt;   // cut off by the deadline
    return bytes;
}
