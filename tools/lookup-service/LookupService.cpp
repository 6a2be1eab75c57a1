/*
 * Runs a loopback HTTP service that answers from fixture files, on a main port and, if asked, a
 * fallback port, and can spoil its answers on demand. A request is recorded, then dispatch() picks
 * a route by path, builds the normal answer and passes it with the route's BadAnswer mode to
 * deliver(), which sends it or a spoiled form. Signature and marker faults are applied earlier,
 * while the answer is built. Both servers share one Impl: mu guards modes, timings and log, while
 * waitMu, waitCv and stopping cut waits short. stop() must wake those waits before it joins the
 * server threads.
 */
#include "LookupService.h"

#include "LenientServer.h"
#include "WebPages.h"

#include "common/Settings.h"
#include "platform/crypto/Hmac.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Escapes.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// Read in both directions. A mode without a row here has no name to be set by, and badAnswerName()
// reports it as "none".
const std::pair<BadAnswer, const char*> kModeNames[] = {
    {BadAnswer::None, "none"},
    {BadAnswer::WrongSignature, "wrong-signature"},
    {BadAnswer::NoMarker, "no-marker"},
    {BadAnswer::EmptyBody, "empty"},
    {BadAnswer::Slow, "slow"},
    {BadAnswer::Stalled, "stalled"},
    {BadAnswer::Drip, "drip"},
    {BadAnswer::Huge, "huge"},
    {BadAnswer::Endless, "endless"},
    {BadAnswer::RedirectHttp, "redirect"},
    {BadAnswer::RedirectScheme, "redirect-scheme"},
    {BadAnswer::RedirectLoop, "redirect-loop"},
    {BadAnswer::Html, "html"},
    {BadAnswer::FallbackOnly, "fallback-only"},
};

// Names that become file names: nothing that can climb out of the fixtures.
bool isPlainName(const std::string& s, std::size_t maxLength) {
    if (s.empty() || s.size() > maxLength) return false;
    // Dots and slashes are both refused, so callers add the extension themselves. The unsigned
    // char parameter keeps bytes above 127 within what isalnum accepts.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the placeholder
    // is not expanded again. `from` must not be empty, or the search would find a match at every
    // step.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Brings differently written numbers to one form: "0049 30-12" gives "493012". Text with no digit
// other than zero gives an empty string.
std::string digitsWithoutLeadingZeros(const std::string& s) {
    std::string d;
    for (unsigned char c : s)
        if (std::isdigit(c)) d.push_back(static_cast<char>(c));
    d.erase(0, d.find_first_not_of('0') == std::string::npos ? d.size() : d.find_first_not_of('0'));
    return d;
}

// Methods whose body httplib reads after routing starts: such a request is
// recorded by its handler, once the body is in.
bool carriesBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// A drip: one piece a clock second, so that no read ever waits long.
constexpr double kDripSeconds = 1;
const char kDripPiece[] = "<!-- . -->\n";

bool isPseudoHeader(const std::string& name) {
    // httplib files the peer's and its own address among the headers.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// A page of filler that holds none of the fixtures' markers.
const std::string& filler() {
    // Built once, on first use. A line is 80 bytes long, so 820 of them, 65600 bytes, are the
    // first to reach 64 KiB.
    static const std::string chunk = [] {
        const std::string line = "<p>" + std::string(72, '.') + "</p>\n";
        std::string s;
        while (s.size() < 64 * 1024) s += line;
        return s;
    }();
    return chunk;
}

const char* const kHtmlError =
    "<!DOCTYPE html>\n<html><head><title>Service Unavailable</title></head>\n"
    "<body><h1>Service Unavailable</h1><p>The server is temporarily unable to service your request.</p></body></html>\n";

const char* const kNotFound =
    "<!DOCTYPE html>\n<html><head><title>Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

// A port asked for as "any" that reads as a charset marker is passed over:
// the probe sockets stay bound until a good one is found, so the kernel does
// not hand the same port out again.
int pickFreePort() {
    // Sockets of refused ports, kept open until the search ends.
    std::vector<int> held;
    int port = -1;
    for (int attempt = 0; attempt < 32 && port < 0; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) break;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(fd);
            break;
        }
        int p = ntohs(a.sin_port);
        // The digits count at any position: 48859 is refused just as 8859 is.
        if (std::to_string(p).find("8859") == std::string::npos) {
            ::close(fd);
            // The port is free only at this moment, as the probe socket is closed again. The
            // caller has to bind it anew and be ready to fail. Without a usable port the function
            // returns -1.
            port = p;
        } else {
            held.push_back(fd);
        }
    }
    for (int fd : held) ::close(fd);
    return port;
}

}  // namespace

std::optional<BadAnswer> badAnswerFromName(const std::string& name) {
    for (const auto& [mode, n] : kModeNames)
        if (name == n) return mode;
    return std::nullopt;
}

std::string badAnswerName(BadAnswer mode) {
    for (const auto& [m, n] : kModeNames)
        if (m == mode) return n;
    return "none";
}

std::string ServiceRequest::requestLine() const { return method + " " + target + " " + version; }

// Compares names without regard to case and returns the first match. A missing header and an empty
// one both give "".
std::string ServiceRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return v;
    return "";
}

std::string ServiceRequest::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? "" : it->second;
}

// Joins the parts with " | ", the request line first, then the headers and a body if there is one.
// Requests that came in on the fallback port start with "(fallback)".
std::string ServiceRequest::logLine() const {
    std::string line = fallback ? "(fallback) " : "";
    line += requestLine();
    for (const auto& [k, v] : headers) line += " | " + k + ": " + v;
    if (!body.empty()) line += " | body: " + body;
    // Whatever a client sends must not drive the terminal.
    return escapedControlBytes(line);
}

// The servers' handlers and the running content providers hold a plain pointer to this object, so
// the threads must be joined before it goes away.
struct LookupService::Impl {
    LookupServiceOptions options;
    std::string fixtures;   // absolute
    // The main server's port. Handlers read it without a lock, which works because start() sets it
    // before the first server thread runs.
    int port = -1;

    std::unique_ptr<LenientServer> mainServer, fallbackServer;
    std::thread mainThread, fallbackThread;

    mutable std::mutex mu;   // guards everything below
    BadAnswer parserMode = BadAnswer::None;
    BadAnswer pagesMode = BadAnswer::None;
    BadAnswer settingsMode = BadAnswer::None;
    BadAnswer webPagesMode = BadAnswer::None;
    double slowSeconds = 3;
    double stallSeconds = 30;
    std::size_t hugeBytes = 16u * 1024 * 1024;
    std::vector<ServiceRequest> log;

    std::mutex waitMu;
    std::condition_variable waitCv;
    // Set under waitMu, so that a wait cannot miss the wake-up between its check and its sleep. It
    // is atomic because the content providers also read it without the lock. Nothing sets it back.
    std::atomic<bool> stopping{false};

    // Waits clock seconds; false when the service stops meanwhile.
    bool pause(double clockSeconds) {
        std::unique_lock<std::mutex> lock(waitMu);
        // Bounded so that the deadline cannot overflow the clock.
        auto real = std::chrono::duration<double>(std::clamp(realSecondsFor(clockSeconds), 0.0, 1e7));
        // wait_for gives the predicate's last value, true once the service is stopping; hence the
        // negation.
        return !waitCv.wait_for(lock, real, [this] { return stopping.load(); });
    }

    using Answer = ServiceAnswer;

    // Keeps the target as the client sent it, but path and parameters as httplib parsed them.
    void record(const httplib::Request& req, bool fallback) {
        ServiceRequest r;
        r.fallback = fallback;
        r.method = req.method;
        r.target = LenientServer::targetAsSent(req);
        r.version = req.version;
        r.path = req.path;
        for (const auto& [k, v] : req.headers)
            if (!isPseudoHeader(k)) r.headers.emplace(k, v);
        for (const auto& [k, v] : req.params) r.params.emplace(k, v);
        r.body = req.body;
        // Called before the lock is taken, so the callback may itself ask for requests() or change
        // a mode. It runs on the thread that serves the request, and calls for parallel requests
        // can overlap.
        if (options.onRequest) options.onRequest(r);
        if (options.keepRequests) {
            std::lock_guard<std::mutex> lock(mu);
            log.push_back(std::move(r));
        }
    }

    void serve(const httplib::Request& req, httplib::Response& res, bool fallback) {
        dispatch(req.path, req, res, fallback, true);
    }

    // Folds leading slashes only: "//dir/x" becomes "/dir/x", and an empty path or "///" becomes
    // "/".
    static std::string normalised(const std::string& path) {
        std::size_t first = path.find_first_not_of('/');
        return "/" + (first == std::string::npos ? std::string() : path.substr(first));
    }

    // The routing table: each route answers normally; bad answers are laid
    // over the normal answer afterwards.
    void dispatch(const std::string& rawPath, const httplib::Request& req, httplib::Response& res, bool fallback,
                  bool badAllowed) {
        const std::string path = normalised(rawPath);
        static const std::string moved = "/moved/";
        if (path.compare(0, moved.size(), moved) == 0) {
            // Keeps the last slash of the prefix, so "/moved/dir/x" is routed as "/dir/x". Bad
            // answers are off from here on, which is what lets a client that follows the
            // RedirectHttp answer reach the normal page.
            dispatch(path.substr(moved.size() - 1), req, res, fallback, false);
            return;
        }
        if (path == "/parser2.aspx") {
            // The mode is read once and given to both steps: the builder applies signature and
            // marker faults, deliver() the rest. Two reads could differ if the mode were changed
            // in between.
            BadAnswer mode = badAllowed ? modeFor(ServiceRoute::Parser) : BadAnswer::None;
            deliver(mode, parserAnswer(req, fallback, mode), req, res);
            return;
        }
        if (path == "/vcard_iphone.aspx") {
            BadAnswer mode = badAllowed ? modeFor(ServiceRoute::Settings) : BadAnswer::None;
            deliver(mode, settingsAnswer(req, fallback, mode), req, res);
            return;
        }
        // Tested before the check on the method, so that posted forms reach the web pages too.
        if (isWebPagePath(path)) {
            BadAnswer mode = badAllowed ? modeFor(ServiceRoute::WebPages) : BadAnswer::None;
            const WebPageRequest page{req.method, path, LenientServer::targetAsSent(req), req.body, req.local_port};
            deliver(mode, webPageAnswer(page, fixtures), req, res);
            return;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 404;
            res.set_content(kNotFound, "text/html; charset=utf-8");
            return;
        }
        static const std::string dir = "/dir/";
        if (path.compare(0, dir.size(), dir) == 0) {
            BadAnswer mode = badAllowed ? modeFor(ServiceRoute::Pages) : BadAnswer::None;
            deliver(mode, pageAnswer(path.substr(dir.size()), req), req, res);
            return;
        }
        res.status = 404;
        res.set_content(kNotFound, "text/html; charset=utf-8");
    }

    BadAnswer modeFor(ServiceRoute route) const {
        std::lock_guard<std::mutex> lock(mu);
        // The cast only serves to share modeSlot() with the setter. The value is copied out while
        // the lock is held.
        return const_cast<Impl*>(this)->modeSlot(route);
    }

    // The caller must hold mu for as long as it uses the reference.
    BadAnswer& modeSlot(ServiceRoute route) {
        switch (route) {
        case ServiceRoute::Parser: return parserMode;
        case ServiceRoute::Settings: return settingsMode;
        case ServiceRoute::WebPages: return webPagesMode;
        case ServiceRoute::Pages: break;
        }
        return pagesMode;
    }

    std::string hostPort() const { return std::string(kLoopback) + ":" + std::to_string(port); }

    // The country comes from the query and becomes part of a path, hence the check on the name. A
    // refused name or a missing fixture gives an empty list, which is still signed and sent.
    // {HOST} becomes the main server's address, also for requests on the fallback port.
    std::string parserList(const std::string& country) const {
        if (!isPlainName(country, 32)) return "";
        std::optional<std::string> text = readFixtureFile(fs::path(fixtures) / "parsers" / (country + ".txt"));
        if (!text) return "";
        replaceAll(*text, "{HOST}", hostPort());
        return *text;
    }

    // The deployment settings, read anew for each signed answer; none (and a
    // 500 answer) when they cannot be read.
    std::optional<Settings> signingSettings(Answer& a) const {
        // Set before loading, so that the 500 answer has a content type as well. On nullopt
        // callers return the answer as it stands.
        a.contentType = "text/plain; charset=us-ascii";
        try {
            return Settings::load(options.settingsPath.empty() ? settingsPath() : options.settingsPath);
        } catch (const Exception& e) {
            // The reason names the file and the key at fault, never a value.
            std::cerr << "lookup-service: " << e.reason() << std::endl;
            a.status = 500;
            a.body = "settings unavailable\n";
            return std::nullopt;
        }
    }

    // HMAC-SHA256 over the text, keyed with the settings' signing key and written as 64 uppercase
    // hex digits.
    static std::string signatureOf(const Settings& s, const std::string& text) {
        const auto mac = hmacSha256(s.signingKey().utf8(), text);
        return hexUpper(mac.data(), mac.size());
    }

    // What a signed answer looks like on the wire, and how a bad answer bends it.
    struct SignedForm {
        std::string separator;   // between the payload and its signature
        bool withSignature = true;
        bool withMarker = true;
        bool wrongSignature = false;
    };

    // The reply is the marker in plain text, then the Base64 of payload, separator and signature.
    // The signature covers the payload alone, without the separator.
    static std::string encodedReply(const Settings& s, const std::string& payload, const SignedForm& form) {
        std::string signature = signatureOf(s, payload);
        // Changes the last digit to one it cannot have been: "0" turns into "1", anything else
        // into "0". Length and alphabet stay valid, so only the comparison of signatures can fail.
        if (form.wrongSignature) signature.back() = signature.back() == '0' ? '1' : '0';
        std::string reply = payload;
        if (form.withSignature) reply += form.separator + signature;
        return (form.withMarker ? s.replyMarker().utf8() : std::string()) + base64Encode(reply);
    }

    Answer parserAnswer(const httplib::Request& req, bool fallback, BadAnswer mode) const {
        Answer a;
        std::optional<Settings> s = signingSettings(a);
        if (!s) return a;
        SignedForm form{"[HKEY]"};
        form.wrongSignature = mode == BadAnswer::WrongSignature;
        // In FallbackOnly mode the main server leaves out separator and signature, while the
        // fallback server signs as usual.
        form.withSignature = !(mode == BadAnswer::FallbackOnly && !fallback);
        form.withMarker = mode != BadAnswer::NoMarker;
        a.body = encodedReply(*s, parserList(req.get_param_value("country")), form);
        return a;
    }

    // The app's settings request is signed over its own text: "http://" and
    // the service host (also when it reaches the fallback port), then the
    // target as sent up to "&HKey=". The signature must end the target.
    static bool requestSigned(const Settings& s, const std::string& target) {
        static const std::string key = "&HKey=";
        const std::size_t at = target.find(key);
        if (at == std::string::npos) return false;
        const std::string expected = signatureOf(s, "http://" + s.serviceHost().utf8() + target.substr(0, at));
        return constantTimeEquals(expected, target.substr(at + key.size()));
    }

    // The fixture's lines make one payload; a country without one has no source.
    std::string settingsPayload(const std::string& country) const {
        if (!isPlainName(country, 32)) return "http";
        std::optional<std::string> text = readFixtureFile(fs::path(fixtures) / "settings" / (country + ".txt"));
        if (!text) return "http";
        std::string payload;
        for (char c : *text)
            if (c != '\n' && c != '\r') payload.push_back(c);
        // Done after the line breaks are gone and before the payload is signed, so the signature
        // covers the real address.
        replaceAll(payload, "{HOST}", hostPort());
        return payload;
    }

    Answer settingsAnswer(const httplib::Request& req, bool fallback, BadAnswer mode) const {
        Answer a;
        std::optional<Settings> s = signingSettings(a);
        if (!s) return a;
        // A wrongly signed request is turned away before the fixtures are read, and the refusal
        // carries neither marker nor signature. deliver() may still lay a bad answer over it.
        if (!requestSigned(*s, LenientServer::targetAsSent(req))) {
            a.status = 403;
            a.body = "no settings\n";
            return a;
        }
        SignedForm form{"[KEY]"};
        form.wrongSignature = mode == BadAnswer::WrongSignature;
        // The app turns to its fallback host when the marker is missing.
        form.withMarker = mode != BadAnswer::NoMarker && !(mode == BadAnswer::FallbackOnly && !fallback);
        a.body = encodedReply(*s, settingsPayload(req.get_param_value("country")), form);
        return a;
    }

    Answer pageAnswer(const std::string& name, const httplib::Request& req) const {
        Answer a;
        const fs::path dir = fs::path(fixtures) / "dir" / name;
        std::error_code ec;
        // The name is checked first, so a refused one never reaches the file system. The
        // error_code overload turns a failed lookup into the same 404 instead of an exception.
        if (!isPlainName(name, 64) || !fs::is_directory(dir, ec)) {
            a.status = 404;
            a.body = kNotFound;
            return a;
        }
        std::string charset = "utf-8";
        // Only the first line of the file counts. One that is no plain name leaves the charset at
        // utf-8, which keeps stray characters out of the header.
        if (std::optional<std::string> c = readFixtureFile(dir / "charset")) {
            std::string first = c->substr(0, c->find_first_of("\r\n"));
            if (isPlainName(first, 32)) charset = first;
        }
        const std::string wanted = digitsWithoutLeadingZeros(req.get_param_value("who"));
        fs::path found;
        if (!wanted.empty()) {
            for (const auto& entry : fs::directory_iterator(dir, ec)) {
                const std::string stem = entry.path().stem().string();
                const std::string ext = entry.path().extension().string();
                // The stem must be digits throughout, so none.html is not taken for a number. Both
                // sides are compared without leading zeros: "0049301" finds 49301.html. Directory
                // order is not defined, so a number should have one file only.
                if ((ext == ".html" || ext == ".vcf") && isPlainName(stem, 32) &&
                    std::all_of(stem.begin(), stem.end(), [](unsigned char c) { return std::isdigit(c); }) &&
                    digitsWithoutLeadingZeros(stem) == wanted) {
                    found = entry.path();
                    break;
                }
            }
        }
        // Reached for an unknown number and also when the request has no usable digits. If this
        // page is missing too, the answer is a 404.
        if (found.empty()) found = dir / "none.html";
        std::optional<std::string> body = readFixtureFile(found);
        if (!body) {
            a.status = 404;
            a.body = kNotFound;
            return a;
        }
        a.body = std::move(*body);
        a.contentType = (found.extension() == ".vcf" ? "text/x-vcard; charset=" : "text/html; charset=") + charset;
        // A directory that answers every page with an error status (its
        // error page as the body).
        if (std::optional<std::string> st = readFixtureFile(dir / "status")) {
            // "503" followed by a newline gives 503. Text that is no number reads as 0, falls
            // outside the range and leaves the status alone.
            const int status = std::atoi(st->substr(0, 3).c_str());
            if (status >= 100 && status <= 599) a.status = status;
        }
        return a;
    }

    void deliver(BadAnswer mode, Answer answer, const httplib::Request& req, httplib::Response& res) {
        double slow, stall;
        std::size_t huge;
        {
            // Copies the timings, so that the lock is not held during a pause that can last many
            // seconds.
            std::lock_guard<std::mutex> lock(mu);
            slow = slowSeconds;
            stall = stallSeconds;
            huge = hugeBytes;
        }
        // Uses the port the request came in on, so that redirects stay on the same server, main or
        // fallback.
        const std::string self = "http://" + std::string(kLoopback) + ":" + std::to_string(req.local_port);
        switch (mode) {
        case BadAnswer::EmptyBody:
            res.status = 200;
            res.set_content("", answer.contentType);
            return;
        case BadAnswer::Html:
            res.status = 200;
            res.set_content(kHtmlError, "text/html; charset=utf-8");
            return;
        case BadAnswer::Slow:
            // Holds up this request's thread, then sends the normal answer by the common path
            // below. A stop only cuts the wait short.
            pause(slow);
            break;
        case BadAnswer::RedirectHttp:
            // "/dir/x?who=1" is sent on to "/moved/dir/x?who=1", which dispatch() answers without
            // a bad mode.
            redirect(res, self + "/moved" + req.target);
            return;
        case BadAnswer::RedirectScheme:
            redirect(res, "file://" + (fs::path(fixtures) / "redirect-target.txt").string());
            return;
        case BadAnswer::RedirectLoop:
            // Points back at the same URL, which meets the same mode again for as long as it is
            // set.
            redirect(res, self + req.target);
            return;
        case BadAnswer::Huge:
            res.status = 200;
            res.set_content_provider(huge, "text/html; charset=utf-8",
                                     [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         if (stopping) return false;
                                         const std::string& f = filler();
                                         // httplib calls this again with a growing offset until
                                         // the announced length is out. The filler repeats: offset
                                         // 65000 yields at most the 600 bytes left in the block,
                                         // and offset 65600 starts again at its beginning.
                                         std::size_t at = offset % f.size();
                                         std::size_t n = std::min(length, f.size() - at);
                                         return sink.write(f.data() + at, n);
                                     });
            return;
        case BadAnswer::Endless:
            res.status = 200;
            // Chunked, since no length can be announced. The provider never reports an end, so the
            // body stops only when a write fails or the service stops.
            res.set_chunked_content_provider("text/html; charset=utf-8",
                                             [this](std::size_t, httplib::DataSink& sink) {
                                                 if (stopping) return false;
                                                 return sink.write(filler().data(), filler().size());
                                             });
            return;
        case BadAnswer::Stalled: {
            // The provider runs after deliver() has returned, so the lambda shares ownership of
            // the body.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            const std::size_t part = body->size() / 2;
            res.status = answer.status;
            // Announces the full length but sends half: of 101 bytes the client gets 50, then a
            // pause, then a closed connection. The next call arrives with the offset at `part` and
            // goes straight to the pause.
            res.set_content_provider(body->size(), answer.contentType,
                                     [this, body, part, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset < part) return sink.write(body->data() + offset, part - offset);
                                         pause(stall);
                                         return false;   // drops the connection, the rest unsent
                                     });
            return;
        }
        case BadAnswer::Drip: {
            auto body = std::make_shared<std::string>(std::move(answer.body));
            const std::size_t part = body->size() / 2;
            res.status = answer.status;
            // Sends the first half of the body, then one filler piece after each pause. It too
            // goes on until a write fails or the service stops, hence the chunked form.
            res.set_chunked_content_provider(answer.contentType, [this, body, part](std::size_t offset,
                                                                                     httplib::DataSink& sink) {
                if (offset < part) return sink.write(body->data() + offset, part - offset);
                if (!pause(kDripSeconds)) return false;
                // The array's size includes the terminating zero, which is not sent.
                return sink.write(kDripPiece, sizeof kDripPiece - 1);
            });
            return;
        }
        // These modes, as far as they apply to a route, already took effect when the answer was
        // built, so it goes out as it is.
        case BadAnswer::None:
        case BadAnswer::WrongSignature:
        case BadAnswer::NoMarker:
        case BadAnswer::FallbackOnly:
            break;
        }
        if (!answer.location.empty()) res.set_header("Location", answer.location);
        res.status = answer.status;
        res.set_content(answer.body, answer.contentType);
    }

    static void redirect(httplib::Response& res, const std::string& location) {
        res.status = 302;
        res.set_header("Location", location);
        res.set_content("<html><body>Moved</body></html>\n", "text/html; charset=utf-8");
    }

    // Writes `bound` only on success and throws when no port could be had. The server returned is
    // bound but does not accept connections until run().
    std::unique_ptr<LenientServer> makeServer(int wanted, int& bound, bool fallback) {
        auto server = std::make_unique<LenientServer>();
        server->set_keep_alive_timeout(1);   // idle connections must not hold up stop()
        // httplib's default also shares the port (SO_REUSEPORT): a second
        // service on a busy port would quietly split the requests with it.
        server->set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // Runs for a request before its route is looked up, with the body still unread for methods
        // that carry one. This check and its opposite in the handler together record a request
        // once. Unhandled lets the routing go on.
        server->set_pre_routing_handler([this, fallback](const httplib::Request& req, httplib::Response&) {
            if (!carriesBody(req.method)) record(req, fallback);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto handler = [this, fallback](const httplib::Request& req, httplib::Response& res) {
            if (carriesBody(req.method)) record(req, fallback);
            serve(req, res, fallback);
        };
        // Matches any path, as dispatch() does the real routing. httplib answers HEAD through the
        // GET handlers too.
        server->Get(".*", handler);
        server->Post(".*", handler);
        server->Put(".*", handler);
        server->Patch(".*", handler);
        server->Delete(".*", handler);
        // Asking for port 0 allows up to eight probes; a fixed port is tried once.
        for (int attempt = 0; attempt < 8; ++attempt) {
            int p = wanted == 0 ? pickFreePort() : wanted;
            if (p > 0 && server->bind_to_port(kLoopback, p)) {
                bound = p;
                return server;
            }
            if (wanted != 0) break;   // another process may have taken the probed port: try another
        }
        throw std::runtime_error("lookup-service: cannot listen on " + std::string(kLoopback) + ":" +
                                 std::to_string(wanted));
    }

    static std::thread run(LenientServer& server) {
        // The thread refers to the server without owning it, so the server has to outlive the
        // join.
        std::thread t([&server] { server.listen_after_bind(); });
        // stop() only reaches a server that is running.
        for (int i = 0; i < 2000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return t;
    }
};

LookupService::LookupService(LookupServiceOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    std::string dir = impl_->options.fixturesDir.empty() ? builtInFixturesDir() : impl_->options.fixturesDir;
    std::error_code ec;
    // Made absolute once, so that a later change of working directory does no harm. If that fails,
    // the path is used as given.
    fs::path abs = fs::absolute(dir, ec);
    impl_->fixtures = ec ? dir : abs.lexically_normal().string();
    fixturesDir_ = impl_->fixtures;
}

LookupService::~LookupService() { stop(); }

void LookupService::start() {
    // Also refuses a start after stop(), which keeps the old server object. An Impl runs once.
    if (impl_->mainServer) throw std::runtime_error("lookup-service: already started");
    impl_->mainServer = impl_->makeServer(impl_->options.port, port_, false);
    impl_->port = port_;
    impl_->mainThread = Impl::run(*impl_->mainServer);
    // A negative port means no fallback server; 0 picks a free one.
    if (impl_->options.fallbackPort >= 0) {
        try {
            impl_->fallbackServer = impl_->makeServer(impl_->options.fallbackPort, fallbackPort_, true);
        } catch (...) {
            stop();   // only a running server lets go of its socket
            throw;
        }
        impl_->fallbackThread = Impl::run(*impl_->fallbackServer);
    }
}

void LookupService::stop() {
    {
        // Comes before the servers are stopped: a server thread ends only when its running answers
        // do, and a stalled one could otherwise hold up the join for its full pause. A second call
        // finds nothing left to join, so the destructor may follow an explicit stop().
        std::lock_guard<std::mutex> lock(impl_->waitMu);
        impl_->stopping = true;
    }
    impl_->waitCv.notify_all();
    if (impl_->mainServer) impl_->mainServer->stop();
    if (impl_->fallbackServer) impl_->fallbackServer->stop();
    if (impl_->mainThread.joinable()) impl_->mainThread.join();
    if (impl_->fallbackThread.joinable()) impl_->fallbackThread.join();
}

std::string LookupService::hostPort() const { return std::string(kLoopback) + ":" + std::to_string(port_); }

std::string LookupService::fallbackHostPort() const {
    return fallbackPort_ < 0 ? "" : std::string(kLoopback) + ":" + std::to_string(fallbackPort_);
}

// Counts for requests dispatched from now on; one already being answered keeps the mode it has
// read.
void LookupService::setBadAnswer(ServiceRoute route, BadAnswer mode) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->modeSlot(route) = mode;
}

BadAnswer LookupService::badAnswer(ServiceRoute route) const { return impl_->modeFor(route); }

// Clock seconds, converted to real time by pause(). Read when an answer is about to be sent, so a
// pause under way keeps its length.
void LookupService::setSlowSeconds(double seconds) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->slowSeconds = seconds;
}

void LookupService::setStallSeconds(double seconds) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stallSeconds = seconds;
}

void LookupService::setHugeBytes(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->hugeBytes = bytes;
}

std::vector<ServiceRequest> LookupService::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Returns a copy, which the caller can go through while new requests are being logged.
    return impl_->log;
}

void LookupService::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->log.clear();
}

// The path is a macro fixed at compile time and is used when the options name no directory.
std::string LookupService::builtInFixturesDir() { return LOOKUP_SERVICE_FIXTURES; }
