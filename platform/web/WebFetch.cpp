/*
 * Fetches one resource through a read stream, or takes HTML at hand, and sorts the outcome into a
 * page, a redirect, a type not shown or a failure. The response header is judged once, after the
 * first read that does not fail, so redirects and unshown types return before the body is
 * gathered. What remains is collected under the byte limit and parsed inside the load's gate. The
 * gate is the only state shared with the load: it is polled before each read and held during the
 * parse.
 */
#include "platform/web/WebFetch.h"

#include "platform/foundation/Clock.h"
#include "platform/net/HTTPStream.h"
#include "platform/web/WebErrors.h"

#include <string_view>
#include <tuple>

namespace {

// What a web view shows; anything else ends its load with 102.
constexpr std::string_view kShownTypes[] = {
    "text/html", "application/xhtml+xml", "text/plain", "text/xml", "application/xml",
    "image/png", "image/jpeg", "image/gif",
};
// Of those, what is read as a page.
constexpr std::string_view kPageTypes[] = {"text/html", "application/xhtml+xml"};

constexpr long kRedirectStatuses[] = {301, 302, 303, 307, 308};

// The match is exact and case-sensitive, so the type must already be lower case and without
// parameters, as splitContentType leaves it.
bool listed(const Text& type, const std::string_view* begin, const std::string_view* end) {
    const std::string t = type.utf8();
    for (auto it = begin; it != end; ++it)
        if (t == *it) return true;
    return false;
}

// "text/html; charset=ISO-8859-1" -> the media type and the charset (absent
// when not given). No header at all counts as a page, as browsers sniff it.
std::pair<Text, Text> splitContentType(const Text& header) {
    if (header.isEmpty()) return {Text("text/html"), Text()};
    std::vector<Text> parts = header.split(Text(";"));
    Text charset;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        Text p = parts[i].trimmed();
        // The prefix is tested on a lowered copy but the value is cut from the original, 8 being
        // the length of "charset=": Charset="UTF-8" gives UTF-8. If the parameter is repeated, the
        // last one wins.
        if (p.lower().hasPrefix(Text("charset="))) charset = p.substrFrom(8).replaceAll(Text("\""), Text("")).trimmed();
    }
    return {parts[0].trimmed().lower(), charset};
}

WebFetchResult failed(long long code, Text why) {
    WebFetchResult r;
    r.kind = WebFetchResult::Kind::Failed;
    r.errorCode = code;
    r.errorText = std::move(why);
    return r;
}

WebFetchResult page(std::string_view bytes, const Text& url, const Text& mediaType, const Text& charset,
                    WebLoadGate& gate) {
    WebFetchResult r;
    r.kind = WebFetchResult::Kind::Page;
    r.contentType = mediaType;
    r.document.url = url;
    // Images, plain text and XML still count as pages, with a document that holds only its URL.
    if (!listed(mediaType, std::begin(kPageTypes), std::end(kPageTypes))) return r;
    if (!gate.parseIfLive([&] { r.document = parseWebDocument(bytes, url, charset); }))
        return failed(NSURLErrorCancelled, Text("cancelled"));
    return r;
}

}  // namespace

bool webViewShows(const Text& mediaType) {
    return listed(mediaType, std::begin(kShownTypes), std::end(kShownTypes));
}

WebFetchResult pageFromHTML(const std::string& html, const Text& url, WebLoadGate& gate) {
    // Naming the charset stops the parser from guessing it from the bytes or obeying a <meta> that
    // says Latin-1.
    WebFetchResult r = page(html, url, Text("text/html"), Text("utf-8"), gate);
    if (r.kind != WebFetchResult::Kind::Page) return r;
    r.statusCode = 200;
    return r;
}

WebFetchResult fetchForWebView(const WebFetchRequest& request, WebLoadGate& gate) {
    HTTPMessage message(request.method, request.url, Text(kCFHTTPVersion1_1));
    for (const auto& [name, value] : request.headers) message.setHeaderField(name, value);
    if (request.method == Text("POST")) message.setBody(request.body);
    ReadStream stream(message);
    // With this off a redirect's own response arrives here, so the delegate can be asked before
    // the next hop.
    stream.setProperty(kCFStreamPropertyHTTPShouldAutoredirect, false);
    stream.setProperty(kCFStreamPropertyReadTimeout, kWebStallSeconds);
    stream.setProperty(kCFStreamPropertyWriteTimeout, kWebStallSeconds);
    stream.setProperty(kReadStreamPropertyTransferDeadline, static_cast<std::int32_t>(kWebLoadSeconds));
    if (!stream.open()) return failed(NSURLErrorBadURL, stream.errorDescription());

    std::string body;
    unsigned char buf[16 * 1024];
    double lastProgress = CFAbsoluteTimeGetCurrent();
    bool checked = false;
    Text mediaType, charset;
    for (;;) {
        if (gate.ended()) return failed(NSURLErrorCancelled, Text("cancelled"));
        const long n = stream.read(buf, sizeof buf);
        if (n < 0) {
            const bool answered = stream.responseHeader().has_value();
            const bool stalled = CFAbsoluteTimeGetCurrent() - lastProgress >= kWebStallSeconds;
            // The stall is tested first, so 30 seconds without a successful read is a timeout
            // whether or not a header came. A failure 5 seconds after the last read gives -1005 if
            // the server had answered, -1004 if not.
            return failed(stalled    ? NSURLErrorTimedOut
                          : answered ? NSURLErrorNetworkConnectionLost
                                     : NSURLErrorCannotConnectToHost,
                          stream.errorDescription());
        }
        lastProgress = CFAbsoluteTimeGetCurrent();
        // This comes before the end-of-body test, so a redirect with an empty body (n is 0 on the
        // first read) is still recognised.
        if (!checked) {
            checked = true;
            const HTTPResponseHeader header = stream.responseHeader().value_or(HTTPResponseHeader());
            const Text location = header.headerField(Text("Location"));
            for (long status : kRedirectStatuses) {
                // A redirect status without a Location is treated as ordinary content and judged
                // by its type.
                if (header.statusCode != status || location.isEmpty()) continue;
                WebFetchResult r;
                r.kind = WebFetchResult::Kind::Redirect;
                r.statusCode = status;
                r.location = resolveURL(request.url, location);
                if (r.location.isAbsent()) return failed(NSURLErrorBadURL, Text("the redirect is not a URL"));
                return r;
            }
            std::tie(mediaType, charset) = splitContentType(header.headerField(Text("Content-Type")));
            if (!webViewShows(mediaType)) {
                WebFetchResult r;
                r.kind = WebFetchResult::Kind::NotShown;
                r.statusCode = header.statusCode;
                r.contentType = mediaType;
                return r;   // the stream closes: the file itself is not downloaded
            }
        }
        if (n == 0) {
            // The deadline ends a transfer as if the body ended there.
            if (stream.errorDescription().isPresent()) return failed(NSURLErrorTimedOut, stream.errorDescription());
            break;
        }
        // Tested before appending, so the body never outgrows the limit; exactly 4 MiB still
        // passes.
        if (body.size() + static_cast<std::size_t>(n) > kWebPageByteLimit)
            return failed(NSURLErrorDataLengthExceedsMaximum, Text("the page is larger than a web view takes"));
        body.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    WebFetchResult r = page(body, request.url, mediaType, charset, gate);
    if (r.kind != WebFetchResult::Kind::Page) return r;
    // An HTTP error status is no failure: a 404 with an HTML body comes back as a parsed page
    // carrying 404.
    r.statusCode = stream.responseHeader() ? stream.responseHeader()->statusCode : 0;
    return r;
}
