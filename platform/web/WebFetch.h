// The network half of a web view: one resource fetched over HTTP and, when it
// is a page, parsed, all on the calling (worker) thread. A redirect is not
// followed here: the web view asks its delegate first.
//
// The one rule: a fetch ends. It stops at the byte limit, when a read stalls,
// at the time limit and soon after it is cancelled; its parse, linear in
// the page, starts only while the load lasts, and the load's end waits for
// a parse under way, so none runs on after it.
#pragma once

#include "platform/foundation/Text.h"
#include "platform/web/WebPage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What one page (or frame) may take.
inline constexpr std::size_t kWebPageByteLimit = 4 * 1024 * 1024;
inline constexpr std::int32_t kWebStallSeconds = 30;    // no byte for that long fails the fetch
inline constexpr double kWebLoadSeconds = 60;           // a fetch and its parse, on the clock
inline constexpr int kWebRedirectLimit = 10;

struct WebFetchRequest {
    Text url;
    Text method;          // "GET" or "POST"
    std::string body;
    std::vector<std::pair<Text, Text>> headers;
};

struct WebFetchResult {
    enum class Kind { Page, Redirect, NotShown, Failed };
    Kind kind = Kind::Failed;
    long statusCode = 0;
    Text contentType;     // the media type, lower case ("text/html")
    Text location;        // Redirect: where to, resolved
    WebDocument document; // Page: the parsed page (empty for what is not HTML)
    long long errorCode = 0;   // Failed: an NSURLErrorDomain code
    Text errorText;
};

// What a load and its worker share. The load ends it (from any thread);
// the worker parses only inside it.
class WebLoadGate {
public:
    bool ended() const { return ended_.load(); }
    // From here on nothing is parsed; returns once a parse under way is done.
    void end() {
        ended_.store(true);
        std::lock_guard<std::mutex> wait(parsing_);
    }
    // Runs parse unless the load has ended, holding the load's end meanwhile.
    template <class F>
    bool parseIfLive(F&& parse) {
        std::lock_guard<std::mutex> hold(parsing_);
        if (ended_.load()) return false;
        parse();
        return true;
    }

private:
    std::atomic<bool> ended_{false};
    std::mutex parsing_;
};

WebFetchResult fetchForWebView(const WebFetchRequest& request, WebLoadGate& gate);

// A page from bytes at hand (an HTML string).
WebFetchResult pageFromHTML(const std::string& html, const Text& url, WebLoadGate& gate);

// Whether a web view shows content of that media type (it does not show a
// vCard, for one).
bool webViewShows(const Text& mediaType);
