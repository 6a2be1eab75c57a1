// The page fetchers' reading: the pull-read loop over an HTTP read stream
// with the charset decoding (UTF-8 characters split between two reads are
// held back whole), and the stop-marker test that may end it early. What the
// deliverables' fetchers differ in — the separator of the alternatives, the
// test after each chunk, the bound on a page — is handed in.
#pragma once

#include "platform/foundation/Charset.h"
#include "platform/foundation/Text.h"
#include "platform/net/HTTPStream.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

// Anything thrown below a fetcher, in the form its log prints.
Text describeException(const std::exception& e);

// The GET request both fetchers send: HTTP/1.1 and one User-Agent, the
// phone's browser's when the URL asks for it; no other header.
HTTPMessage pageRequest(const Text& address, bool mobileAgent);
// Redirects followed, 8-second stall time-outs for reading and writing, and
// a bound on the whole transfer. A property the stream refuses is logged and
// the read goes on without it.
void setPageStreamProperties(ReadStream& stream, std::int32_t transferSeconds);

// Alternatives separated by `separator`: yes when the first alternative (in
// order) that occurs in the text first occurs after its first character. An
// empty alternative is never found; an exception is logged and answers no.
bool containsAlternative(const Text& text, const Text& alternatives, const Text& separator);

// containsAlternative over a text that only grows at its end, at a cost
// linear in what was added: each alternative's first occurrence, once seen,
// never moves, and a matcher per alternative carries its partial match from
// one call to the next, so every unit is looked at once.
class MarkerWatch {
public:
    MarkerWatch(const Text& alternatives, const Text& separator);
    // `text` must extend the text of the previous call.
    bool test(const std::u16string& text);

private:
    struct Alternative {
        std::u16string needle;
        std::vector<std::size_t> fallback;   // longest proper border of each prefix
        std::size_t matched = 0;             // length of the partial match so far
        std::size_t scanned = 0;             // units of the text fed to the matcher
        std::size_t first = std::u16string::npos;   // first occurrence, once found
    };
    std::vector<Alternative> alternatives_;
};

// Both fetchers read at most this many bytes at a time.
inline constexpr std::size_t kPageChunkBytes = 300;

// Asked after each chunk that was read: the page so far, how many units the
// chunk added to it and whether it was the first chunk. Yes ends the reading.
using StopTest = std::function<bool(const std::u16string& page, std::size_t added, bool first)>;

struct PageRead {
    std::u16string page;
    long bytes = 0;           // bytes read in all
    bool anyChunk = false;    // a read brought bytes
    bool readFailed = false;  // the last read failed (stream.errorDescription() says why)
    bool tooLong = false;     // ended at the bound
    bool stopped = false;     // the stop test ended it
    bool stoppedAtFirst = false;
    long status = 0;          // the final answer's HTTP status (redirects followed); 0 when none came
};

// Reads the opened stream until it ends, fails, passes the bound or the stop
// test says so. Bytes still held back at the end are dropped. Exceptions of
// the stream or the test pass through.
// maxPageBytes: the read that passes it ends the page before its bytes.
PageRead readPage(ReadStream& stream, CharsetDecoder& decoder, const StopTest& stop, long maxPageBytes);

// What a fetch makes of an answer that is not a success (no 2xx status after
// the redirects, or no answer at all). A directory's error page is no page:
// its text ("<h1>Service Unavailable</h1>") would be cut as the caller's
// name. The service's own replies are read whatever their status.
enum class ErrorAnswers { Read, NoPage };
// Under NoPage, a read whose answer was no success keeps no page (logged).
void applyErrorAnswers(PageRead& read, ErrorAnswers rule);
