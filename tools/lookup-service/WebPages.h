// The lookup service's own web pages, the ones the app shows in its page
// screens: the settings page and its links that carry the new settings, the
// More page, the user page, the source submission form, the own advertising
// page, the template suggestion and vCard downloads.
//
// The one rule: a value a request brings reaches a page only escaped — HTML
// escapes in text and attributes, percent escapes inside a link's query — so
// it cannot add a link, a field, markup or a query key of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the service sends back for one request, before a bad answer bends it.
struct ServiceAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    std::string location = {};   // a redirect's (status 302)
};

// A query or form text, decoded, in the order sent; a key may repeat.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// How a "+" reads. The app writes its page addresses by hand, unencoded, so
// a "+" there is a plus (templates hold ".+"); a form body is encoded by the
// web view, which writes a space as "+".
enum class PlusSign { Plus, Space };

// Splits at "&", then each pair at its first "="; percent escapes undone
// (a "%" without two hex digits stays as it is). Bytes that are not UTF-8
// are read as ISO Latin-1, so every value comes out as UTF-8.
QueryPairs parseQueryText(std::string_view text, PlusSign plus);
// The first value of the key; "" when missing.
std::string queryValue(const QueryPairs& pairs, std::string_view key);

struct WebPageRequest {
    std::string method;   // "GET" or "POST"
    std::string path;     // decoded, one leading slash
    std::string target;   // as sent
    std::string body;     // a POST's
    int localPort = 0;    // the port it arrived at
};

// A fixture's bytes; none when it is not a readable file.
std::optional<std::string> readFixtureFile(const std::filesystem::path& path);

// Whether the path is one of the web pages (any method).
bool isWebPagePath(const std::string& path);
// The page's answer; 405 for a method the page does not take.
ServiceAnswer webPageAnswer(const WebPageRequest& request, const std::string& fixturesDir);
