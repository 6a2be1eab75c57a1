// The library's page fetcher: one web page over HTTP GET, handed back as
// text, on the reader both deliverables share. Calls block the calling worker
// thread (connection wait, sleeps, network reads); one instance per lookup,
// never used from the main thread.
#pragma once

#include "common/PageReader.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/Text.h"

class htmlclass {
public:
    // The reply marker comes from the deployment settings.
    htmlclass() = default;
    // Tests (and tools) pass their own reply marker.
    explicit htmlclass(Text replyMarker) : replyMarker_(std::move(replyMarker)) {}

    // The page text after the replacement table; the empty text when nothing
    // could be fetched.
    Text getStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty);
    // A directory page: the same, with the charset markers looked for in the
    // address as the service wrote it rather than in the URL, into which a
    // caller's number ("…8859…") and a page's value were filled; and an
    // answer that is no success (2xx, redirects followed) is no page: the
    // empty text, retried as one.
    Text getStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty, const Text& serviceAddress);
    // The decoded text of an encoded service reply; absent when the answer is
    // not a valid one.
    Text getDecodedStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty);
    // The raw page text, or absent after a failure.
    Text getPublicLine(const Text& url, const Text& stopMarkers);

    // Alternatives separated by ";!": yes when the first alternative (in
    // order) that occurs in the text first occurs after its first character.
    bool containsSubstring(const Text& text, const Text& alternatives);
    // Groups separated by "|": yes when containsSubstring answers yes for one.
    bool containsSubstrings(const Text& text, const Text& groups);

    // The decoding of an encoded reply (marker, then base64 of UTF-8) without
    // fetching: absent when invalid.
    static Text decodeEncodedReply(const Text& reply, const Text& replyMarker);
    // The fixed entity / escape replacement table, row by row.
    static Text applyReplacementTable(const Text& text);

private:
    // serviceAddress absent: the markers are the URL's.
    Text fetch(const Text& url, const Text& stopMarkers, bool retryOnEmpty, const Text& serviceAddress,
               ErrorAnswers errorAnswers);
    Text readPublicLine(const Text& url, const Text& stopMarkers, Charset charset, ErrorAnswers errorAnswers);

    Text replyMarker_;   // absent: from the settings
};
