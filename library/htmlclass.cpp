/*
 * Fetches a page over HTTP and returns it as text, optionally decoding an encoded reply. Both
 * getStringfromURL forms end in fetch, which escapes the address, waits for a data connection,
 * reads through readPublicLine, retries empty pages and runs the result through the replacement
 * table. getPublicLine goes straight to readPublicLine, without the waiting, retries or
 * replacements. getDecodedStringfromURL builds on the fetched text and needs a reply marker. The
 * calls block their thread, sleeps included, and failures come back as empty or absent text.
 */
#include "htmlclass.h"

#include "LibraryTables.h"
#include "TelephonyManager.h"
#include "common/EncodedReply.h"
#include "common/PageReader.h"
#include "common/Replacements.h"
#include "common/Settings.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/net/HTTPStream.h"
#include "platform/objc/Runtime.h"

#include <cstdint>
#include <exception>
#include <string>

namespace {

// The stall time-out restarts with every byte: a page that drips would hold
// the process's only lookup worker for as long as the server likes. A whole
// transfer ends here, with what came so far.
constexpr std::int32_t kTransferSeconds = 20;
// Five waits of 6 s give up after about 30 s, not counting time spent in calls.
constexpr int kMaxWaits = 5;
constexpr int kMaxRetries = 2;

// The charset is picked from markers in the address, not from the server's answer; the first match
// wins and UTF-8 is the fallback.
Charset charsetFor(htmlclass& h, const Text& url) {
    if (h.containsSubstring(url, Text("C1251"))) return Charset::Windows1251;
    if (h.containsSubstring(url, Text("C1250"))) return Charset::Windows1250;
    if (h.containsSubstring(url, Text("8859"))) return Charset::Latin1;
    return Charset::UTF8;
}

}  // namespace

// ---------------------------------------------------------------- marker tests

bool htmlclass::containsSubstring(const Text& text, const Text& alternatives) {
    return containsAlternative(text, alternatives, Text(kStopMarkerSeparator));
}

// True as soon as one group matches. Absent groups match nothing, and an exception counts as no
// match, so the read simply goes on.
bool htmlclass::containsSubstrings(const Text& text, const Text& groups) {
    try {
        if (groups.isAbsent()) return false;
        for (const Text& group : groups.split(Text(kStopMarkerGroupSeparator))) {
            if (containsSubstring(text, group)) return true;
        }
        return false;
    } catch (const std::exception& e) {
        NSLog("error %@", describeException(e));
        return false;
    }
}

// ---------------------------------------------------------------- fetching

Text htmlclass::getStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty) {
    return fetch(url, stopMarkers, retryOnEmpty, Text(), ErrorAnswers::Read);
}

Text htmlclass::getStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty,
                                 const Text& serviceAddress) {
    // The service address is not fetched; it only picks the charset. This form also differs from
    // the shorter one in how error answers are treated.
    return fetch(url, stopMarkers, retryOnEmpty, serviceAddress, ErrorAnswers::NoPage);
}

Text htmlclass::fetch(const Text& url, const Text& stopMarkers, bool retryOnEmpty, const Text& serviceAddress,
                      ErrorAnswers errorAnswers) {
    Text text = Text::empty();
    try {
        const Text escaped = percentEscapeLegalURL(url);
        Ref<Object> manager = telephonyManager();
        NSLog("dataconnection");

        // Declared outside the lambda, so the settling pause below happens at most once per fetch,
        // even across retries.
        bool pauseMade = false;
        // False when the connection wait gave up.
        auto waitForConnection = [&]() -> bool {
            for (;;) {
                int waits = 0;
                // Without a manager this loop is skipped and the read starts at once.
                while (manager && send<int>(manager, "dataConnectionType") == 0 && waits < kMaxWaits) {
                    sleepFor(6);
                    ++waits;
                    // A call in progress holds the fetch here, checked every 3 s, without adding
                    // to waits.
                    while (send<bool>(manager, "incomingCallExists") || send<bool>(manager, "inCall"))
                        sleepFor(3);
                }
                if (waits == kMaxWaits) return false;
                // A connection that has just come back gets 0.4 s to settle and is then checked
                // again with waits at 0. After two waits, for example: pause, recheck, and if it
                // still holds, return true.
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
            // "sleepL" must be tested before "sleep", which it contains. These three branches
            // answer with fixed text after a delay and never touch the network.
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
                text = readPublicLine(escaped, stopMarkers,
                                      charsetFor(*this, serviceAddress.isPresent() ? serviceAddress : escaped),
                                      errorAnswers);
                // A failed read is absent; made empty, it meets the same retry test as a blank
                // page.
                if (text.isAbsent()) text = Text::empty();
            }
            NSLog("RVN: Data collected");
            // With retryOnEmpty there are at most three reads: the first and two more, each after
            // 0.7 s and a new connection wait.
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
        NSLog("Fel vid html... %@", describeException(e));
        text = Text::empty();
    }
    // Applied to whatever the loop left, fixed answers and the empty text of a failure included.
    // It stands outside the try, so an exception here reaches the caller.
    text = applyReplacementTable(text);
    NSLog("RVN: H\u00E4mtar dataslut 2");
    return text;
}

Text htmlclass::getPublicLine(const Text& url, const Text& stopMarkers) {
    // The address is used as given, unescaped, and a failed read stays absent here instead of
    // turning empty.
    return readPublicLine(url, stopMarkers, charsetFor(*this, url), ErrorAnswers::Read);
}

Text htmlclass::readPublicLine(const Text& url, const Text& stopMarkers, Charset charset,
                               ErrorAnswers errorAnswers) {
    NSLog("RVN: GetData");
    // "&RVNMOB=1" is a switch for this code and is cut from the address requested. The request's
    // flag is therefore tested on url, since address no longer holds it.
    const Text address = url.isPresent() ? url.replaceAll(Text("&RVNMOB=1"), Text("")) : url;
    ReadStream stream(pageRequest(address, containsSubstring(url, Text("RVNMOB"))));
    setPageStreamProperties(stream, kTransferSeconds);

    try {
        stream.open();
        CharsetDecoder decoder(charset);
        MarkerWatch watch(stopMarkers, Text(kStopMarkerSeparator));
        // The first chunk is tested for groups as well; later ones only grow
        // the page, which the watch follows in linear time.
        const StopTest stop = [&](const std::u16string& page, std::size_t added, bool first) {
            if (first) return added > 0 && containsSubstrings(Text(page), stopMarkers);
            // The watch is consulted from the second chunk on, so it has to take in the whole page
            // so far, not just the added part.
            return watch.test(page);
        };
        PageRead read = readPage(stream, decoder, stop, kMaxPageBytes);
        // A failure on the very first read means nothing came at all
        // (refused, bad redirect, unreachable); say why as well, and when
        // the deadline cut the page.
        if (read.readFailed || stream.errorDescription().isPresent()) NSLog("error %@", stream.errorDescription());
        if (read.tooLong) NSLog("RVN: page too long, %d bytes read", read.bytes);
        if (read.anyChunk && !read.stoppedAtFirst) NSLog("RVN Size %d", read.bytes);
        // Must come before the return, which moves the page out of read.
        applyErrorAnswers(read, errorAnswers);

        stream.close();
        NSLog("RVN: DataReady");
        return Text(std::move(read.page));
    } catch (const std::exception& e) {
        NSLog("RVN: DataError %@", describeException(e));
        stream.close();
        // Absent rather than empty, so a caller can tell an exception from a page without content.
        return Text();
    }
}

// ---------------------------------------------------------------- decoding

Text htmlclass::getDecodedStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty) {
    const Text reply = getStringfromURL(url, stopMarkers, retryOnEmpty);
    Text marker = replyMarker_;
    // A marker set on this object wins; the settings are asked only without one. If they throw,
    // the fetched reply is dropped and the answer is absent.
    if (marker.isAbsent()) {
        try {
            marker = settings().replyMarker();
        } catch (const std::exception& e) {
            NSLog("RVN: no reply marker %@", describeException(e));
            return Text();
        }
    }
    const Text decoded = decodeEncodedReply(reply, marker);
    if (decoded.isAbsent()) NSLog("RVN: not a valid reply");
    return decoded;
}

Text htmlclass::decodeEncodedReply(const Text& reply, const Text& replyMarker) {
    // The leading :: is needed: without it, name lookup would stop at this member instead of
    // finding the free function.
    return ::decodeEncodedReply(reply, replyMarker, kReplyMarkerRule);
}

Text htmlclass::applyReplacementTable(const Text& text) { return applyReplacements(text, kPageReplacements); }
