#include "common/PageReader.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

Text describeException(const std::exception& e) {
    if (const auto* ex = dynamic_cast<const Exception*>(&e)) return ex->description();
    return Text(std::string(e.what()));
}

namespace {

const char* const kMobileUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
    "Version/5.1 Mobile/9A334 Safari/7534.48.3/CFNetwork";
const char* const kPlainUserAgent = "Mozilla/5.0/CFNetwork";
constexpr std::int32_t kStallSeconds = 8;

}  // namespace

HTTPMessage pageRequest(const Text& address, bool mobileAgent) {
    HTTPMessage request(Text("GET"), address, Text(kCFHTTPVersion1_1));
    request.setHeaderField(Text("User-Agent"), Text(mobileAgent ? kMobileUserAgent : kPlainUserAgent));
    return request;
}

void setPageStreamProperties(ReadStream& stream, std::int32_t transferSeconds) {
    if (!stream.setProperty(kCFStreamPropertyHTTPShouldAutoredirect, true)) NSLog("RVN: redirection fault");
    if (!stream.setProperty(kCFStreamPropertyReadTimeout, kStallSeconds))
        NSLog("RVN:  error  _kCFStreamPropertyReadTimeou");
    if (!stream.setProperty(kCFStreamPropertyWriteTimeout, kStallSeconds))
        NSLog("RVN:  error  _kCFStreamPropertyWriteTimeout");
    if (!stream.setProperty(kReadStreamPropertyTransferDeadline, transferSeconds))
        NSLog("RVN:  error  transfer deadline");
}

bool containsAlternative(const Text& text, const Text& alternatives, const Text& separator) {
    try {
        if (alternatives.isEmpty() || text.isAbsent()) return false;
        if (separator.isAbsent()) raiseInvalidArgument("componentsSeparatedByString: nil separator");
        // The pieces are looked for where they stand (an empty one is never
        // found); an empty separator leaves one piece.
        const std::u16string_view all(alternatives.units()), sep(separator.units()), in(text.units());
        for (std::size_t from = 0;;) {
            const std::size_t end = sep.empty() ? all.size() : std::min(all.find(sep, from), all.size());
            const std::u16string_view piece = all.substr(from, end - from);
            if (!piece.empty()) {
                const std::size_t at = in.find(piece);
                if (at != std::u16string_view::npos) return at >= 1;
            }
            if (end == all.size()) return false;
            from = end + sep.size();
        }
    } catch (const std::exception& e) {
        NSLog("my ERROR = %@", describeException(e));
        return false;
    }
}

MarkerWatch::MarkerWatch(const Text& alternatives, const Text& separator) {
    if (alternatives.isEmpty()) return;
    for (const Text& piece : alternatives.split(separator)) {
        if (piece.isEmpty()) continue;
        Alternative a;
        a.needle = piece.units();
        a.fallback.assign(a.needle.size(), 0);
        for (std::size_t i = 1, k = 0; i < a.needle.size(); ++i) {
            while (k > 0 && a.needle[i] != a.needle[k]) k = a.fallback[k - 1];
            if (a.needle[i] == a.needle[k]) ++k;
            a.fallback[i] = k;
        }
        alternatives_.push_back(std::move(a));
    }
}

namespace {

// The first unit equal to c at or after `from` (n when none), four units at
// a time: between two candidates the matcher has nothing to do.
std::size_t nextUnit(const char16_t* t, std::size_t from, std::size_t n, char16_t c) {
    constexpr std::uint64_t kOnes = 0x0001000100010001ULL, kHighs = 0x8000800080008000ULL;
    const std::uint64_t pattern = kOnes * c;
    std::size_t i = from;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t w;
        std::memcpy(&w, t + i, sizeof w);
        const std::uint64_t x = w ^ pattern;
        if ((x - kOnes) & ~x & kHighs) break;   // some unit of the four is c
    }
    for (; i < n; ++i)
        if (t[i] == c) return i;
    return n;
}

}  // namespace

bool MarkerWatch::test(const std::u16string& text) {
    const char16_t* t = text.data();
    const std::size_t n = text.size();
    for (Alternative& a : alternatives_) {
        const std::size_t m = a.needle.size();
        for (std::size_t i = a.scanned; i < n && a.first == std::u16string::npos; ++i) {
            // Without a partial match only the needle's first unit can start one.
            if (a.matched == 0 && (i = nextUnit(t, i, n, a.needle[0])) == n) break;
            while (a.matched > 0 && t[i] != a.needle[a.matched]) a.matched = a.fallback[a.matched - 1];
            if (t[i] == a.needle[a.matched]) ++a.matched;
            if (a.matched == m) a.first = i + 1 - m;
        }
        a.scanned = n;
        // The first alternative in order that occurs decides; the ones after
        // it can never decide again, so they need no more scanning.
        if (a.first != std::u16string::npos) return a.first >= 1;
    }
    return false;
}

PageRead readPage(ReadStream& stream, CharsetDecoder& decoder, const StopTest& stop, long maxPageBytes) {
    // The page grows in a plain buffer; a Text is made of it only where a
    // test needs one, so long pages cost linear time.
    PageRead r;
    unsigned char buf[kPageChunkBytes];
    bool first = true;
    for (;;) {
        const long n = stream.read(buf, sizeof buf);
        if (n < 0) {
            r.readFailed = true;
            break;
        }
        if (n == 0) break;
        r.bytes += n;
        // A page that never ends would hold the worker and grow without
        // bound: what came so far is the page.
        if (r.bytes > maxPageBytes) {
            r.tooLong = true;
            break;
        }
        // Decoded onto the end of the page, without a text of its own.
        const std::size_t added =
            decoder.feed(std::string_view(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)), r.page);
        r.anyChunk = true;
        const bool wasFirst = first;
        first = false;
        if (stop && stop(r.page, added, wasFirst)) {
            r.stopped = true;
            r.stoppedAtFirst = wasFirst;
            break;
        }
    }
    decoder.finish();
    if (const std::optional<HTTPResponseHeader> header = stream.responseHeader()) r.status = header->statusCode;
    return r;
}

void applyErrorAnswers(PageRead& read, ErrorAnswers rule) {
    if (rule == ErrorAnswers::Read || (read.status >= 200 && read.status < 300)) return;
    if (read.anyChunk) NSLog("RVN: no page, HTTP status %d", read.status);
    read.page.clear();
}
