/*
 * Parses an address and compares its host and port with the two configured in the settings; the
 * fetcher variant first runs it through htmlclass::sentAddress.
 */
#include "app/ServiceAddress.h"

#include "app/htmlclass.h"
#include "common/Settings.h"
#include "platform/net/URLParts.h"

#include <optional>

bool isServiceAddress(const Text& sentUrl) {
    const std::optional<URLParts> parts = parseURL(sentUrl);
    if (!parts || parts->hasUserPart) return false;
    if (parts->scheme != Text("http") && parts->scheme != Text("https")) return false;
    const Text host = parts->hostAndPort();
    // An absent or empty setting is skipped, so it cannot match an address whose host is empty.
    for (const Text& own : {settings().serviceHost(), settings().fallbackHost()})
        if (own.isPresent() && !own.isEmpty() && host == own.lower()) return true;
    return false;
}

bool isServiceAddressForFetcher(const Text& url) { return isServiceAddress(htmlclass::sentAddress(url)); }
