#include "platform/net/HTTPStream.h"
#include "platform/net/URLParts.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

// How far the network may run ahead of the reader: libcurl takes at most
// this many bytes off the socket at a time, and the transfer pauses as soon
// as it hands over more while the reader still has some to take, so at most
// two such pieces are ever ahead of the reader (one here, one held by
// libcurl), under 16 KB: a fetcher that stops at a marker has taken little
// past it. Smaller pieces cost more rounds through libcurl per megabyte.
constexpr long kReceiveBytes = 7 * 1024;
constexpr int kMaxRedirects = 10;
constexpr std::int32_t kDefaultTimeout = 60;
// Longest real-time slice of one network wait. The stall time-out runs on the
// platform clock (scaled, and movable by tests), so it is checked after every
// slice.
constexpr double kMaxPollSlice = 0.05;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool validHeaderName(const Text& name) {
    if (name.isEmpty()) return false;
    for (char16_t c : name.units()) {
        if (c <= 0x20 || c >= 0x7f || c == u':') return false;
    }
    return true;
}

// The URL as an error text shows it: without a user part ("user:secret@"),
// which would reach a log. The authority runs from after "://" (or the
// start) to the first "/", "?" or "#"; its last "@" ends the user part.
Text withoutUserPart(const Text& url) {
    const std::u16string& u = url.units();
    const std::size_t scheme = u.find(u"://");
    const std::size_t from = scheme == std::u16string::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(u.find_first_of(u"/?#", from), u.size());
    const std::size_t at = u.rfind(u'@', end == 0 ? 0 : end - 1);
    if (at == std::u16string::npos || at < from || at >= end) return url;
    return Text(u.substr(0, from) + u.substr(at + 1));
}

bool validHeaderValue(const Text& value) {
    for (char16_t c : value.units()) {
        if (c == u'\r' || c == u'\n' || c == 0) return false;
    }
    return true;
}

}  // namespace

HTTPMessage::HTTPMessage(const Text& method, const Text& url, const Text& version)
    : method_(method), url_(url), version_(version) {}

bool HTTPMessage::setHeaderField(const Text& name, const Text& value) {
    if (!validHeaderName(name) || !validHeaderValue(value)) return false;
    auto it = std::find_if(headers_.begin(), headers_.end(),
                           [&](const auto& h) { return h.first.equalsIgnoringCase(name); });
    if (value.isAbsent()) {
        if (it != headers_.end()) headers_.erase(it);
    } else if (it != headers_.end()) {
        it->second = value;
    } else {
        headers_.emplace_back(name, value);
    }
    return true;
}

Text HTTPMessage::headerField(const Text& name) const {
    for (const auto& h : headers_) {
        if (h.first.equalsIgnoringCase(name)) return h.second;
    }
    return Text();
}

Text HTTPResponseHeader::headerField(const Text& name) const {
    for (const auto& f : fields) {
        if (f.first.equalsIgnoringCase(name)) return f.second;
    }
    return Text();
}

struct ReadStream::Impl {
    enum class State { NotOpen, Open, AtEnd, Failed, Closed };

    HTTPMessage request;
    bool autoredirect = false;
    std::int32_t readTimeout = kDefaultTimeout;
    std::int32_t writeTimeout = kDefaultTimeout;
    std::int32_t transferDeadline = 0;   // seconds; 0 for none

    State state = State::NotOpen;
    Text error;

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};

    std::string buffer;
    std::size_t offset = 0;
    bool paused = false;
    bool done = false;
    bool timedOut = false;
    CURLcode result = CURLE_OK;
    bool connected = false;
    double lastProgress = 0;
    std::optional<double> deadlineAt;   // on the platform clock
    bool pastDeadline = false;
    HTTPResponseHeader response;   // the response whose header is arriving
    bool responseComplete = false;

    explicit Impl(const HTTPMessage& r) : request(r) {}

    std::size_t available() const { return buffer.size() - offset; }

    void fail(const Text& why) {
        state = State::Failed;
        error = why;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<Impl*>(self);
        std::size_t n = size * count;
        s->lastProgress = CFAbsoluteTimeGetCurrent();
        if (s->available() > 0) {
            s->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        s->buffer.append(data, n);
        return n;
    }

    // One header line per call. A status line starts a new response (an
    // interim "100 Continue" or a followed redirect); the blank line ends it.
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<Impl*>(self);
        s->lastProgress = CFAbsoluteTimeGetCurrent();
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.substr(0, 5) == "HTTP/") {
            s->response = HTTPResponseHeader();
            s->responseComplete = false;
            if (std::size_t sp = line.find(' '); sp != std::string_view::npos)
                s->response.statusCode = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        } else if (line.empty()) {
            s->responseComplete = true;
        } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            s->response.fields.emplace_back(Text::fromLatin1(line.substr(0, colon)), Text::fromLatin1(value));
        }
        return size * count;
    }

    bool start();
    bool stopAtDeadline();
    void drive();
    void checkDone();
    void abortTransfer();
    void release();
};

bool ReadStream::Impl::start() {
    const bool post = request.method() == Text("POST");
    if (request.method() != Text("GET") && !post) {
        fail(format("HTTP stream: unsupported method %@", request.method()));
        return false;
    }
    if (request.version() != Text(kCFHTTPVersion1_1)) {
        fail(format("HTTP stream: unsupported HTTP version %@", request.version()));
        return false;
    }
    // A URL is ASCII; anything else was never escaped and is refused, as
    // the platform refuses to make a URL of it.
    std::optional<std::string> url = request.url().toAscii();
    if (!url) {
        fail(format("HTTP stream: not a valid URL: %@", withoutUserPart(request.url())));
        return false;
    }
    const std::optional<URLParts> parts = parseURL(request.url());
    if (!parts || (parts->scheme != Text("http") && parts->scheme != Text("https"))) {
        fail(format("HTTP stream: not an http or https URL: %@", withoutUserPart(request.url())));
        return false;
    }

    initCurlOnce();
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (!easy || !multi) {
        fail(Text("HTTP stream: out of memory"));
        release();
        return false;
    }

    bool callerAccept = false;
    for (const auto& [name, value] : request.headerFields()) {
        if (name.equalsIgnoringCase(Text("Accept"))) callerAccept = true;
        std::string line = name.utf8();
        // curl's way of sending a header with an empty value is "Name;".
        line += value.isEmpty() ? ";" : ": " + value.utf8();
        headerList = curl_slist_append(headerList, line.c_str());
    }
    // Only what the caller set goes out: no default Accept line.
    if (!callerAccept) headerList = curl_slist_append(headerList, "Accept:");
    // A body goes at once, without waiting for "100 Continue".
    if (post) headerList = curl_slist_append(headerList, "Expect:");

    curl_easy_setopt(easy, CURLOPT_URL, url->c_str());
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body().size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body().data());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, autoredirect ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    // No authentication at all: curl would otherwise answer a URL's
    // user:secret@ (or a redirect's) with a Basic Authorization header.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_NONE));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        fail(Text("HTTP stream: cannot start the transfer"));
        release();
        return false;
    }
    state = State::Open;
    lastProgress = CFAbsoluteTimeGetCurrent();
    if (transferDeadline > 0) deadlineAt = lastProgress + transferDeadline;
    return true;
}

// Ends a transfer that outlived its deadline; true when it did.
bool ReadStream::Impl::stopAtDeadline() {
    if (done || !deadlineAt || CFAbsoluteTimeGetCurrent() < *deadlineAt) return false;
    done = true;
    pastDeadline = true;
    result = CURLE_OPERATION_TIMEDOUT;
    abortTransfer();
    return true;
}

void ReadStream::Impl::checkDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            done = true;
            result = msg->data.result;
        }
    }
}

void ReadStream::Impl::abortTransfer() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
}

// Runs the transfer until body bytes are buffered, it ends, or it stalls.
void ReadStream::Impl::drive() {
    lastProgress = CFAbsoluteTimeGetCurrent();
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            done = true;
            result = CURLE_RECV_ERROR;
            std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
            abortTransfer();
            return;
        }
        checkDone();
        if (done || available() > 0 || stopAtDeadline()) return;

        if (!connected) {
            curl_off_t connectTime = 0;
            if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK &&
                connectTime > 0) {
                connected = true;
                lastProgress = CFAbsoluteTimeGetCurrent();
            }
        }
        // Connecting and sending the request count as writing.
        std::int32_t limit = connected ? readTimeout : writeTimeout;
        const double now = CFAbsoluteTimeGetCurrent();
        double idle = now - lastProgress;
        if (idle >= limit) {
            done = true;
            timedOut = true;
            result = CURLE_OPERATION_TIMEDOUT;
            abortTransfer();
            return;
        }
        double wait = limit - idle;
        if (deadlineAt) wait = std::min(wait, *deadlineAt - now);
        double slice = std::clamp(realSecondsFor(wait), 0.001, kMaxPollSlice);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(slice * 1000), nullptr);
    }
}

void ReadStream::Impl::release() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headerList) curl_slist_free_all(headerList);
    easy = nullptr;
    multi = nullptr;
    headerList = nullptr;
    std::string().swap(buffer);
    offset = 0;
}

ReadStream::ReadStream(const HTTPMessage& request) : impl_(std::make_unique<Impl>(request)) {}

ReadStream::~ReadStream() { close(); }

bool ReadStream::setProperty(const std::string& name, bool value) {
    if (impl_->state != Impl::State::NotOpen) return false;
    if (name == kCFStreamPropertyHTTPShouldAutoredirect) {
        impl_->autoredirect = value;
        return true;
    }
    return false;
}

bool ReadStream::setProperty(const std::string& name, std::int32_t value) {
    if (impl_->state != Impl::State::NotOpen || value <= 0) return false;
    if (name == kCFStreamPropertyReadTimeout) {
        impl_->readTimeout = value;
        return true;
    }
    if (name == kCFStreamPropertyWriteTimeout) {
        impl_->writeTimeout = value;
        return true;
    }
    if (name == kReadStreamPropertyTransferDeadline) {
        impl_->transferDeadline = value;
        return true;
    }
    return false;
}

bool ReadStream::open() {
    LogBatch::flushThisThread();   // no line waits unwritten on the network
    if (impl_->state != Impl::State::NotOpen) return false;
    return impl_->start();
}

long ReadStream::read(unsigned char* buf, std::size_t max) {
    Impl& s = *impl_;
    switch (s.state) {
        case Impl::State::NotOpen:
            s.error = Text("HTTP stream: not open");
            return -1;
        case Impl::State::Closed:
            s.error = Text("HTTP stream: closed");
            return -1;
        case Impl::State::Failed:
            return -1;
        case Impl::State::AtEnd:
            return 0;
        case Impl::State::Open:
            break;
    }
    if (max == 0) return 0;

    // A page that keeps arriving never waits, so the deadline is checked here too.
    s.stopAtDeadline();
    LogBatch::flushThisThread();
    for (;;) {
        if (std::size_t avail = s.available(); avail > 0) {
            std::size_t n = std::min(avail, max);
            std::memcpy(buf, s.buffer.data() + s.offset, n);
            s.offset += n;
            if (s.offset == s.buffer.size()) {
                s.buffer.clear();
                s.offset = 0;
            }
            return static_cast<long>(n);
        }
        if (s.done) {
            if (s.result == CURLE_OK) {
                s.state = Impl::State::AtEnd;
                return 0;
            }
            if (s.pastDeadline) {
                s.state = Impl::State::AtEnd;
                s.error = format("HTTP stream: the transfer timed out (longer than %d s in all)",
                                 static_cast<int>(s.transferDeadline));
                return 0;
            }
            if (s.timedOut) {
                s.fail(format("HTTP stream error %d: the request timed out (no progress for %d s)",
                              static_cast<int>(s.result),
                              static_cast<int>(s.connected ? s.readTimeout : s.writeTimeout)));
            } else {
                const char* why = s.errbuf[0] ? s.errbuf : curl_easy_strerror(s.result);
                s.fail(format("HTTP stream error %d: %s", static_cast<int>(s.result), why));
            }
            return -1;
        }
        // Drained: let the held-back data come (curl may hand it over at once).
        if (s.paused) {
            s.paused = false;
            curl_easy_pause(s.easy, CURLPAUSE_CONT);
            if (s.available() > 0) continue;
        }
        s.drive();
    }
}

void ReadStream::close() {
    if (!impl_ || impl_->state == Impl::State::Closed) return;
    impl_->release();
    impl_->state = Impl::State::Closed;
}

Text ReadStream::errorDescription() const { return impl_->error; }

std::optional<HTTPResponseHeader> ReadStream::responseHeader() const {
    if (!impl_->responseComplete) return std::nullopt;
    return impl_->response;
}
