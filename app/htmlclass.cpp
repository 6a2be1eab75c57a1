#include "app/htmlclass.h"

#include "app/AppTables.h"
#include "common/PageReader.h"
#include "common/Replacements.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/net/HTTPStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr int kMaxRepeats = 2;
constexpr std::size_t kShortReply = 4;
constexpr double kRepeatPause = 0.7;

struct CharsetMarker {
    const char* marker;
    Charset charset;
};
// The first flag the URL holds chooses; none of them: ISO Latin-1.
constexpr CharsetMarker kCharsetMarkers[] = {
    {"C1251", Charset::Windows1251},
    {"C1250", Charset::Windows1250},
    {"UTF8", Charset::UTF8},
};

// Test addresses answer after a pause, without a request; "sleepL" first,
// as it holds "sleep".
struct TestAddress {
    Text marker;
    double seconds;
};
const TestAddress kTestAddresses[] = {{"sleepL", 5.5}, {"sleep", 3.5}};

Charset charsetFor(const Text& url) {
    for (const CharsetMarker& m : kCharsetMarkers)
        if (htmlclass::containsSubstring(url, Text(m.marker))) return m.charset;
    return Charset::Latin1;
}

// What four characters give read the way strtol reads base 16: white space,
// a sign and "0x" allowed in front, 0 when no digit comes.
char16_t hexCodeUnit(std::u16string_view four) {
    std::string bytes;
    for (char16_t c : four) bytes.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return static_cast<char16_t>(std::strtol(bytes.c_str(), nullptr, 16));
}

// Hands the text on in order, each "\u" with four characters behind it read
// as the unit they give; put(units, length) never reads back what it wrote.
template <class Put>
void unescapeEach(const std::u16string& s, Put put) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t i = s.find(u"\\u", pos);
        // A "\u" without four characters behind it stays as it stands.
        if (i == std::u16string::npos || s.size() <= i + 5) {
            put(s.data() + pos, s.size() - pos);
            return;
        }
        put(s.data() + pos, i - pos);
        const char16_t unit = hexCodeUnit(std::u16string_view(s).substr(i + 2, 4));
        put(&unit, 1);
        pos = i + 6;
    }
}

}  // namespace

bool htmlclass::containsSubstring(const Text& text, const Text& alternatives) {
    return containsAlternative(text, alternatives, Text(kAppStopMarkerSeparator));
}

Text htmlclass::unescapeBackslashes(const Text& text) {
    if (text.isPresent() && text.units().find(u"\\u") == std::u16string::npos) return text;
    // Never longer than the text: one allocation, also for a long page.
    std::u16string out;
    out.reserve(text.length());
    unescapeEach(text.units(), [&](const char16_t* units, std::size_t n) { out.append(units, n); });
    return Text(std::move(out));
}

Text htmlclass::pageLetters(const Text& text) {
    // One page-sized allocation for both steps: the escapes are read in
    // place, each written at or before where it was read.
    std::u16string s = replacedUnits(text, kAppPageReplacements);
    std::size_t to = 0;
    unescapeEach(s, [&](const char16_t* units, std::size_t n) {
        char16_t* at = s.data() + to;
        if (at != units) std::memmove(at, units, n * sizeof(char16_t));
        to += n;
    });
    s.resize(to);
    return Text(std::move(s));
}

Text htmlclass::sentAddress(const Text& url) {
    return applyReplacements(percentEscapeLegalURL(url), kSentURLRemovals);
}

Text htmlclass::getStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty) {
    Text text = Text::empty();
    try {
        const Text escaped = percentEscapeLegalURL(url);
        for (int repeats = 0;; ++repeats) {
            text = Text();
            for (const TestAddress& t : kTestAddresses) {
                if (containsSubstring(escaped, t.marker)) {
                    sleepFor(t.seconds);
                    text = Text("this is ok");
                    break;
                }
            }
            if (text.isAbsent()) text = getPublicLine(escaped, stopMarkers);
            if (text.isAbsent()) text = Text::empty();
            const bool shortReply = text.length() <= kShortReply && text != Text("0");
            if (!retryOnEmpty || repeats >= kMaxRepeats || !shortReply) break;
            sleepFor(kRepeatPause);
            NSLog("Try agin...");
        }
    } catch (const std::exception& e) {
        NSLog("Fel vid html... %@", describeException(e));
        text = Text::empty();
    }
    return pageLetters(text);
}

Text htmlclass::getPublicLine(const Text& url, const Text& stopMarkers) {
    NSLog("RVN: GetData");
    ReadStream stream(pageRequest(applyReplacements(url, kSentURLRemovals), containsSubstring(url, Text("RVNMOB"))));
    setPageStreamProperties(stream, kAppTransferDeadlineSeconds);

    Text result;
    try {
        Text page = Text::empty();
        // A URL the platform cannot send (not http or https, say) reads nothing.
        if (stream.open()) {
            CharsetDecoder decoder(charsetFor(url));
            // Every chunk only grows the page, which the watch follows in
            // linear time.
            MarkerWatch watch(stopMarkers, Text(kAppStopMarkerSeparator));
            const StopTest stop = [&](const std::u16string& text, std::size_t, bool) { return watch.test(text); };
            PageRead read = readPage(stream, decoder, stop, kAppMaxPageBytes);
            // Past the first chunk: why the page ended early, and its size.
            if (read.anyChunk && !read.stoppedAtFirst) {
                if (stream.errorDescription().isPresent()) NSLog("error %@", stream.errorDescription());
                if (read.tooLong) NSLog("RVN: page too long, %d bytes read", read.bytes);
                NSLog("Storlek %d", read.bytes);
            }
            applyErrorAnswers(read, errorAnswers_);
            page = Text(std::move(read.page));
        }
        result = page;
    } catch (const std::exception& e) {
        NSLog("RVN: DataError %@", describeException(e));
    }
    stream.close();
    NSLog("RVN: DataReady");
    return result;
}
