#include "htmlclass.h"

#include "Settings.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/net/HTTPStream.h"
#include "platform/objc/Runtime.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

namespace {

const char* const kMobileUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
    "Version/5.1 Mobile/9A334 Safari/7534.48.3/CFNetwork";
const char* const kPlainUserAgent = "Mozilla/5.0/CFNetwork";

constexpr std::size_t kReadSize = 300;
constexpr std::int32_t kStallSeconds = 8;
constexpr int kMaxWaits = 5;
constexpr int kMaxRetries = 2;

// Anything thrown below us, in the form the log prints.
Text describe(const std::exception& e) {
    if (const auto* ex = dynamic_cast<const Exception*>(&e)) return ex->description();
    return Text(std::string(e.what()));
}

struct Replacement {
    const char16_t* search;
    bool anyCase;
    const char16_t* with;
};

// Entities, "\u" escapes as they stand in pages, and the escapes of UTF-8
// letters that were read as single bytes; order matters (row 31 feeds 32).
const Replacement kReplacements[] = {
    {u"&#246;", true, u"\u00F6"},     {u"&#228;", true, u"\u00E4"},
    {u"&#229;", true, u"\u00E5"},     {u"&#214;", true, u"\u00D6"},
    {u"&#196;", true, u"\u00C4"},     {u"&#197;", true, u"\u00C5"},
    {u"&#233;", true, u"\u00E9"},     {u"&#201;", true, u"\u00C9"},
    {u"&eacute;", false, u"\u00E9"},  {u"&Eacute;", true, u"\u00C9"},
    {u"&#198;", true, u"\u00C6"},     {u"&#230;", true, u"\u00E6"},
    {u"&#216;", true, u"\u00D8"},     {u"&#248;", true, u"\u00F8"},
    {u"&AElig;", false, u"\u00C6"},   {u"&aelig;", true, u"\u00E6"},
    {u"&oslash;", false, u"\u00F8"},  {u"&Oslash;", true, u"\u00D8"},
    {u"&#252;", true, u"\u00FC"},     {u"&#220;", true, u"\u00DC"},
    {u"&uuml;", false, u"\u00FC"},    {u"&Uuml;", true, u"\u00DC"},
    {u"&#180;", true, u"\u00B4"},     {u"&#39;", true, u"'"},
    {u"&acute;", true, u"\u00B4"},    {u"&apos;", true, u"'"},
    {u"&nbsp;", true, u" "},          {u"&ouml;", false, u"\u00F6"},
    {u"&auml;", false, u"\u00E4"},    {u"&aring;", false, u"\u00E5"},
    {u"&amp;", true, u"&"},           {u"&Ouml;", true, u"\u00D6"},
    {u"&Auml;", true, u"\u00C4"},     {u"&Aring;", true, u"\u00C5"},
    {u"\\u00c3", true, u""},          {u"\\u00d6", true, u"\u00D6"},
    {u"\\u00c5", true, u"\u00C5"},    {u"\\u00c4", true, u"\u00C4"},
    {u"\\u00fc", true, u"\u00FC"},    {u"\\u00dc", true, u"\u00DC"},
    {u"\\u00f6", true, u"\u00F6"},    {u"\\u00b6", true, u"\u00F6"},
    {u"\\u00e5", true, u"\u00E5"},    {u"\\u00e4", true, u"\u00E4"},
    {u"\\u00e9", true, u"\u00E9"},    {u"\\u00c9", true, u"\u00C9"},
    {u"\\u00c6", true, u"\u00C6"},    {u"\\u00e6", true, u"\u00E6"},
    {u"\\u00d8", true, u"\u00D8"},    {u"\\u00f8", true, u"\u00F8"},
    {u"\\u201E", true, u"\u00C4"},    {u"\\u2026", true, u"\u00C5"},
    {u"\\u2013", true, u"\u00D6"},    {u"\\u00a6", true, u"\u00E6"},
    {u"\\u00a5", true, u"\u00E5"},    {u"\\u00a4", true, u"\u00E4"},
};
static_assert(sizeof(kReplacements) / sizeof(kReplacements[0]) == 56);

int base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

bool isReplySpace(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
}

// The marker is looked for only in the reply's head, where the service puts it.
std::u16string withoutMarker(const std::u16string& reply, const Text& marker) {
    const std::u16string& m = marker.units();
    if (m.empty()) return reply;
    const Text head(reply.substr(0, std::min<std::size_t>(12, reply.size())));
    std::u16string out;
    std::size_t from = 0;
    for (;;) {
        TextRange r = head.find(marker, CaseInsensitive, from);
        if (!r.found()) break;
        out.append(reply, from, r.location - from);
        from = r.end();
    }
    out.append(reply, from, std::u16string::npos);
    return out;
}

// The home screen's telephony manager, or none in processes without it.
Ref<Object> telephonyManager() {
    Class* cls = objc_getClass("SBTelephonyManager");
    if (!cls) return Ref<Object>();
    return send<Ref<Object>>(cls, "sharedTelephonyManager");
}

Charset charsetFor(htmlclass& h, const Text& url) {
    if (h.containsSubstring(url, Text("C1251"))) return Charset::Windows1251;
    if (h.containsSubstring(url, Text("C1250"))) return Charset::Windows1250;
    if (h.containsSubstring(url, Text("8859"))) return Charset::Latin1;
    return Charset::UTF8;
}

}  // namespace

// ---------------------------------------------------------------- marker tests

bool htmlclass::containsSubstring(const Text& text, const Text& alternatives) {
    try {
        if (alternatives.isEmpty() || text.isAbsent()) return false;
        for (const Text& piece : alternatives.split(Text(";!"))) {
            TextRange r = text.find(piece);
            if (r.found()) return r.location >= 1;
        }
        return false;
    } catch (const std::exception& e) {
        NSLog("my ERROR = %@", describe(e));
        return false;
    }
}

bool htmlclass::containsSubstrings(const Text& text, const Text& groups) {
    try {
        if (groups.isAbsent()) return false;
        for (const Text& group : groups.split(Text("|"))) {
            if (containsSubstring(text, group)) return true;
        }
        return false;
    } catch (const std::exception& e) {
        NSLog("error %@", describe(e));
        return false;
    }
}

htmlclass::MarkerWatch::MarkerWatch(const Text& alternatives) {
    if (alternatives.isEmpty()) return;
    for (const Text& piece : alternatives.split(Text(";!"))) {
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

bool htmlclass::MarkerWatch::test(const std::u16string& text) {
    for (Alternative& a : alternatives_) {
        const std::size_t m = a.needle.size();
        for (std::size_t i = a.scanned; i < text.size() && a.first == std::u16string::npos; ++i) {
            while (a.matched > 0 && text[i] != a.needle[a.matched]) a.matched = a.fallback[a.matched - 1];
            if (text[i] == a.needle[a.matched]) ++a.matched;
            if (a.matched == m) a.first = i + 1 - m;
        }
        a.scanned = text.size();
        // The first alternative in order that occurs decides; the ones after
        // it can never decide again, so they need no more scanning.
        if (a.first != std::u16string::npos) return a.first >= 1;
    }
    return false;
}

// ---------------------------------------------------------------- fetching

Text htmlclass::getStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty) {
    Text text = Text::empty();
    try {
        const Text escaped = percentEscapeLegalURL(url);
        Ref<Object> manager = telephonyManager();
        NSLog("dataconnection");

        bool pauseMade = false;
        // False when the connection wait gave up.
        auto waitForConnection = [&]() -> bool {
            for (;;) {
                int waits = 0;
                while (manager && send<int>(manager, "dataConnectionType") == 0 && waits < kMaxWaits) {
                    sleepFor(6);
                    ++waits;
                    while (send<bool>(manager, "incomingCallExists") || send<bool>(manager, "inCall"))
                        sleepFor(3);
                }
                if (waits == kMaxWaits) return false;
                if (waits >= 1 && !pauseMade) {
                    sleepFor(0.4);
                    pauseMade = true;
                    continue;
                }
                return true;
            }
        };

        int retries = 0;
        bool gaveUp = false;
        for (;;) {
            if (!waitForConnection()) {
                gaveUp = true;
                text = Text::empty();
                break;
            }
            if (containsSubstring(escaped, Text("sleepL"))) {
                sleepFor(5.5);
                text = Text("this is ok");
            } else if (containsSubstring(escaped, Text("sleep"))) {
                sleepFor(3.5);
                text = Text("this is ok");
            } else if (containsSubstring(escaped, Text("notsupported"))) {
                sleepFor(1.5);
                text = Text("<name>not supported</name>");
            } else {
                text = getPublicLine(escaped, stopMarkers);
                if (text.isAbsent()) text = Text::empty();
            }
            NSLog("RVN: Data collected");
            if (text.isEmpty() && retryOnEmpty && retries < kMaxRetries) {
                sleepFor(0.7);
                ++retries;
                NSLog("Try agin...");
                continue;
            }
            break;
        }
        if (!gaveUp) NSLog("RVN: H\u00E4mtar dataslut");
    } catch (const std::exception& e) {
        NSLog("Fel vid html... %@", describe(e));
        text = Text::empty();
    }
    text = applyReplacementTable(text);
    NSLog("RVN: H\u00E4mtar dataslut 2");
    return text;
}

Text htmlclass::getPublicLine(const Text& url, const Text& stopMarkers) {
    NSLog("RVN: GetData");
    const Text address = url.isPresent() ? url.replaceAll(Text("&RVNMOB=1"), Text("")) : url;
    HTTPMessage request(Text("GET"), address, Text(kCFHTTPVersion1_1));
    request.setHeaderField(Text("User-Agent"), Text(containsSubstring(url, Text("RVNMOB")) ? kMobileUserAgent
                                                                                             : kPlainUserAgent));
    ReadStream stream(request);
    if (!stream.setProperty(kCFStreamPropertyHTTPShouldAutoredirect, true)) NSLog("RVN: redirection fault");
    if (!stream.setProperty(kCFStreamPropertyReadTimeout, kStallSeconds))
        NSLog("RVN:  error  _kCFStreamPropertyReadTimeou");
    if (!stream.setProperty(kCFStreamPropertyWriteTimeout, kStallSeconds))
        NSLog("RVN:  error  _kCFStreamPropertyWriteTimeout");

    try {
        // The page grows in a plain buffer; a Text is made of it only where
        // a test needs one, so long pages cost linear time.
        std::u16string page;
        stream.open();
        CharsetDecoder decoder(charsetFor(*this, url));
        MarkerWatch watch(stopMarkers);

        unsigned char buf[kReadSize];
        constexpr long kMaxPageBytes = 32L * 1024 * 1024;
        long total = 0;
        bool first = true;
        bool firstBroughtBytes = false;
        bool stoppedByFirstTest = false;
        for (;;) {
            const long n = stream.read(buf, sizeof buf);
            if (n < 0) {
                // A failure on the very first read means nothing came at all
                // (refused, bad redirect, unreachable); say why as well.
                NSLog("error %@", stream.errorDescription());
                break;
            }
            if (n == 0) break;
            total += n;
            // A page that never ends would hold the worker and grow without
            // bound: what came so far is the page.
            if (total > kMaxPageBytes) {
                NSLog("RVN: page too long, %d bytes read", total);
                break;
            }
            const Text piece = decoder.feed(std::string_view(reinterpret_cast<const char*>(buf),
                                                             static_cast<std::size_t>(n)));
            page += piece.units();
            if (first) {
                first = false;
                firstBroughtBytes = true;
                if (!piece.isEmpty() && containsSubstrings(Text(page), stopMarkers)) {
                    stoppedByFirstTest = true;
                    break;
                }
            } else if (watch.test(page)) {
                break;
            }
        }
        decoder.finish();
        if (firstBroughtBytes && !stoppedByFirstTest) NSLog("RVN Size %d", total);

        stream.close();
        NSLog("RVN: DataReady");
        return Text(std::move(page));
    } catch (const std::exception& e) {
        NSLog("RVN: DataError %@", describe(e));
        stream.close();
        return Text();
    }
}

// ---------------------------------------------------------------- decoding

Text htmlclass::getDecodedStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty) {
    const Text reply = getStringfromURL(url, stopMarkers, retryOnEmpty);
    Text marker = replyMarker_;
    if (marker.isAbsent()) {
        try {
            marker = settings().replyMarker();
        } catch (const std::exception& e) {
            NSLog("RVN: no reply marker %@", describe(e));
            return Text();
        }
    }
    const Text decoded = decodeEncodedReply(reply, marker);
    if (decoded.isAbsent()) NSLog("RVN: not a valid reply");
    return decoded;
}

Text htmlclass::decodeEncodedReply(const Text& reply, const Text& replyMarker) {
    if (reply.isAbsent()) return Text();
    const std::u16string rest = withoutMarker(reply.units(), replyMarker);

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

Text htmlclass::applyReplacementTable(const Text& text) {
    Text out = text;
    for (const Replacement& r : kReplacements) {
        out = out.replaceAll(Text(std::u16string(r.search)), Text(std::u16string(r.with)),
                             r.anyCase ? CaseInsensitive : Literal);
    }
    return out;
}
