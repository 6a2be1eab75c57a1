// The stand-in lookup service and directory site, for the demo and the tests.
//
// One instance listens on 127.0.0.1 (port 0: a free one) and, when asked, on
// a second "fallback" port. It answers:
//
//   GET //parser2.aspx?country=..&...   (one leading slash works too)
//       marker + base64(parserList "[HKEY]" HMAC-SHA256 hex), where the list is
//       fixtures/parsers/<country>.txt with "{HOST}" replaced by
//       "127.0.0.1:<main port>". A country without a fixture (or one that is
//       not a plain locale identifier) gets the empty list, still signed.
//   GET /vcard_iphone.aspx?country=..&...&HKey=<signature>
//       the app's settings: marker + base64(payload "[KEY]" HMAC-SHA256 hex),
//       where the payload is fixtures/settings/<country>.txt with its line
//       breaks removed and "{HOST}" replaced as above; a country without a
//       fixture gets "http" (no source). Only a request whose HKey is the
//       upper-case signature of "http://" + serviceHost + the target before
//       "&HKey=" (exactly as sent) gets settings; any other gets 403.
//   GET /dir/<name>?who=<number>
//       fixtures/dir/<name>/<number>.html or .vcf, served as stored bytes; the
//       number is compared by its digits, leading zeros ignored. No such
//       number: fixtures/dir/<name>/none.html (the directory's no-entry page).
//       A file "charset" in the directory names the pages' character set.
//   GET /moved/<any target>
//       what <any target> answers, without any bad answer (redirect target).
//   the web pages the app shows (WebPages.h): settings.aspx, more.aspx,
//       index_user.aspx, reklam.aspx, iSubmitSource_addCopy.aspx (GET and
//       POST), TryParse2.aspx, vcard.aspx?id=N, and what they link to.
//
// The marker and the signing key are read from the settings file at every
// parser request, so a test may write the file after it has learnt the port.
//
// Bad answers are switched per route. Modes that only make sense for a
// signed reply (wrong signature, no marker, fallback only) leave directory
// and web pages as they are. Pauses are in clock seconds (RINGVANE_TIME_SCALE).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class BadAnswer {
    None,
    WrongSignature,   // a 64-digit signature that does not match the list
    NoMarker,         // the base64 text alone
    EmptyBody,        // 200 with no body
    Slow,             // the normal answer after slowSeconds
    Stalled,          // half of the normal answer, then nothing for stallSeconds, then the connection drops
    Drip,             // half of the normal answer, then a few bytes every clock second, without end
    Huge,             // hugeBytes of filler without any marker, streamed
    Endless,          // filler without end (until the client leaves or the service stops)
    RedirectHttp,     // 302 to http://127.0.0.1:<port>/moved<target>, which answers normally
    RedirectScheme,   // 302 to a file: URL
    RedirectLoop,     // 302 to the very URL that was asked for
    Html,             // an HTML error page instead of a reply
    FallbackOnly,     // the main port answers without "[HKEY]" (settings: without the marker); the fallback port answers normally
};

// The kinds of request a bad answer can be switched for: parser replies,
// directory pages, the app's signed settings, and the service's own web pages.
enum class ServiceRoute { Parser, Pages, Settings, WebPages };

// "wrong-signature", "no-marker", "empty", "slow", "stalled", "drip", "huge",
// "endless", "redirect", "redirect-scheme", "redirect-loop", "html",
// "fallback-only", "none".
std::optional<BadAnswer> badAnswerFromName(const std::string& name);
std::string badAnswerName(BadAnswer mode);

struct ServiceRequest {
    bool fallback = false;   // arrived at the fallback port
    std::string method, target, version;   // target exactly as sent
    std::string path;                      // percent-decoded path
    std::multimap<std::string, std::string> headers;   // names as sent
    std::multimap<std::string, std::string> params;    // decoded query
    std::string body;                                  // as sent (a POST's form)

    std::string requestLine() const;   // "GET //parser2.aspx?... HTTP/1.1"
    std::string header(const std::string& name) const;   // name without regard to case; "" when missing
    std::string param(const std::string& name) const;    // "" when missing
    // The request line, the headers and a body that was sent, on one line,
    // control bytes escaped.
    std::string logLine() const;
};

struct LookupServiceOptions {
    int port = 0;              // 0: a free one
    int fallbackPort = -1;     // -1: no fallback port; 0: a free one
    std::string settingsPath;  // the deployment settings (marker, signing key); empty: settingsPath() at each request
    std::string fixturesDir;   // empty: the fixtures that come with the service
    bool keepRequests = true;  // keep every request in memory (requests())
    // Called for every request, on the server's thread.
    std::function<void(const ServiceRequest&)> onRequest;
};

class LookupService {
public:
    explicit LookupService(LookupServiceOptions options);
    ~LookupService();   // stops
    LookupService(const LookupService&) = delete;
    LookupService& operator=(const LookupService&) = delete;

    // Binds and starts serving; throws std::runtime_error when a port cannot
    // be bound. A free port is never one whose digits hold "8859", which
    // would read as a charset marker in the directory addresses.
    void start();
    // Ends every answer in progress (stalled and endless ones too) and joins
    // the server threads. Safe to call twice.
    void stop();

    int port() const { return port_; }
    int fallbackPort() const { return fallbackPort_; }   // -1 without one
    std::string hostPort() const;          // "127.0.0.1:<port>"
    std::string fallbackHostPort() const;  // "127.0.0.1:<fallback port>", "" without one
    const std::string& fixturesDir() const { return fixturesDir_; }

    void setBadAnswer(ServiceRoute route, BadAnswer mode);
    BadAnswer badAnswer(ServiceRoute route) const;
    void setSlowSeconds(double seconds);     // default 3
    void setStallSeconds(double seconds);    // default 30
    void setHugeBytes(std::size_t bytes);    // default 16 MB

    std::vector<ServiceRequest> requests() const;
    void clearRequests();

    // The fixture folder that comes with the service's sources.
    static std::string builtInFixturesDir();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = -1;
    int fallbackPort_ = -1;
    std::string fixturesDir_;
};
