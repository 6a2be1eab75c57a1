/*
 * Splits a URL with libcurl's own parser and copies the pieces out in lower case, so that scheme
 * and host compare as plain text.
 */
#include "platform/net/URLParts.h"

#include <curl/curl.h>

#include <memory>

namespace {

using Handle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The part in lower case; absent when the URL has none.
Text part(CURLU* h, CURLUPart which) {
    char* out = nullptr;
    // Flags of 0 fill in no default port: an https URL that names none leaves the port absent, not
    // 443.
    if (curl_url_get(h, which, &out, 0) != CURLUE_OK || !out) return Text();
    std::string s(out);
    // The string belongs to curl's allocator, so it is copied first and released here.
    curl_free(out);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Text::fromLatin1(s);
}

}  // namespace

Text URLParts::hostAndPort() const { return port.isPresent() ? host + ":" + port : host; }

std::optional<URLParts> parseURL(const Text& url) {
    const std::optional<std::string> ascii = url.toAscii();
    if (!ascii) return std::nullopt;
    Handle h(curl_url(), &curl_url_cleanup);
    // Schemes libcurl cannot transfer still parse, leaving that choice to the caller; text without
    // a scheme fails.
    if (!h || curl_url_set(h.get(), CURLUPART_URL, ascii->c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) !=
                  CURLUE_OK)
        return std::nullopt;
    URLParts parts;
    parts.scheme = part(h.get(), CURLUPART_SCHEME);
    parts.host = part(h.get(), CURLUPART_HOST);
    parts.port = part(h.get(), CURLUPART_PORT);
    parts.hasUserPart = part(h.get(), CURLUPART_USER).isPresent() || part(h.get(), CURLUPART_PASSWORD).isPresent();
    if (parts.scheme.isAbsent() || parts.host.isAbsent()) return std::nullopt;
    return parts;
}
