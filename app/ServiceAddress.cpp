#include "app/ServiceAddress.h"

#include "app/htmlclass.h"
#include "common/Settings.h"
#include "platform/net/URLParts.h"

#include <optional>

namespace {

Text lowered(const Text& t) {
    std::u16string u = t.units();
    for (char16_t& c : u)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return Text(std::move(u));
}

}  // namespace

bool isServiceAddress(const Text& sentUrl) {
    const std::optional<URLParts> parts = parseURL(sentUrl);
    if (!parts || parts->hasUserPart) return false;
    if (parts->scheme != Text("http") && parts->scheme != Text("https")) return false;
    const Text host = parts->hostAndPort();
    for (const Text& own : {settings().serviceHost(), settings().fallbackHost()})
        if (own.isPresent() && !own.isEmpty() && host == lowered(own)) return true;
    return false;
}

bool isServiceAddressForFetcher(const Text& url) { return isServiceAddress(htmlclass::sentAddress(url)); }
