// The app's page fetcher: one web page over HTTP GET (http and https only),
// read in the character set its URL's flags choose, stopped early at a stop
// marker, retried while the reply is short, and handed back with its entities
// and "\u" escapes turned into letters. It keeps nothing between calls but
// its rule for error answers, and every call blocks its caller's thread (the
// waits and the reads) — also the main thread, where the page screens call
// it; so each fetch is bounded in size and in time.
#pragma once

#include "common/PageReader.h"
#include "platform/foundation/Text.h"

class htmlclass {
public:
    // What a fetch makes of an answer that is no success (2xx, redirects
    // followed): the service's replies are read whatever their status; for
    // a directory page (NoPage) it is the empty text, retried as one.
    explicit htmlclass(ErrorAnswers errorAnswers = ErrorAnswers::Read) : errorAnswers_(errorAnswers) {}

    // The page text after the replacements; never absent ("" when nothing
    // could be read). stopMarkers: alternatives separated by "||", empty or
    // absent reads the whole page. Only retryOnEmpty fetches a short reply
    // (up to 4 characters, but "0") again, twice at most.
    Text getStringfromURL(const Text& url, const Text& stopMarkers, bool retryOnEmpty);
    // The address a call with this URL sends: escaped, its flags removed.
    static Text sentAddress(const Text& url);
    // The raw page as read so far, possibly empty, for an already escaped
    // URL; absent after an exception.
    Text getPublicLine(const Text& url, const Text& stopMarkers);
    // Every "\u" with four characters behind it becomes the code unit those
    // four give read as hexadecimal (0 when they hold no digit).
    static Text unescapeBackslashes(const Text& text);
    // What a call hands back for the text read: the entity list, then the
    // "\u" escapes.
    static Text pageLetters(const Text& text);
    // Alternatives separated by "||": yes when the first alternative (in
    // order) that occurs in the text first occurs after its first character.
    static bool containsSubstring(const Text& text, const Text& alternatives);

private:
    ErrorAnswers errorAnswers_;
};
