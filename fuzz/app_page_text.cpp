// The app fetcher's work on a page once it is read: the entity table and
// the "\u" pass, and the stop-marker test after every chunk. Input: the
// page before the first NUL byte, the stop markers after it ("||" between
// alternatives). No network: the page is handed in as the reader would.
#include "FuzzInput.h"
#include "app/AppTables.h"
#include "app/htmlclass.h"
#include "common/PageReader.h"
#include "common/Replacements.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [pageBytes, markerBytes] = splitAtNul(data, size);
    const Text page = fuzzText(pageBytes);
    const Text markers = fuzzText(markerBytes);

    // The entity rows each put one letter in place of a longer text; only a
    // page with "&" is touched.
    const Text letters = applyReplacements(page, kAppPageReplacements);
    if (letters.isAbsent() || letters.length() > page.length()) std::abort();
    if (!page.contains("&") && letters != page) std::abort();

    // Each "\u" with four characters behind it becomes one code unit; a
    // page without "\u" stays as it is.
    const Text out = htmlclass::unescapeBackslashes(letters);
    if (out.isAbsent() || out.length() > letters.length()) std::abort();
    if (!letters.contains("\\u") && out != letters) std::abort();
    // The fetcher's one-allocation form of the two steps gives the same.
    if (htmlclass::pageLetters(page) != out) std::abort();
    // The escape of a code unit reads back as that unit.
    if (!page.isEmpty()) {
        static const char hex[] = "0123456789abcdef";
        const char16_t unit = page.units()[0];
        std::u16string escaped = u"\\u";
        for (int shift = 12; shift >= 0; shift -= 4) escaped.push_back(static_cast<char16_t>(hex[(unit >> shift) & 15]));
        const Text back = htmlclass::unescapeBackslashes(Text(escaped));
        if (back.length() != 1 || back.units()[0] != unit) std::abort();
    }

    // The stop test: the watch that follows the page chunk by chunk answers
    // as the whole-text test does on every prefix it is shown, and once it
    // answers yes it stays so. Chunks are cut as the page's own bytes say.
    MarkerWatch watch(markers, Text(kAppStopMarkerSeparator));
    const std::u16string& units = page.units();
    std::size_t end = 0;
    bool stopped = false;
    while (end < units.size()) {
        end = std::min(units.size(), end + 1 + units[end] % 37);
        const std::u16string prefix = units.substr(0, end);
        const bool now = watch.test(prefix);
        if (now != htmlclass::containsSubstring(Text(prefix), markers)) std::abort();
        if (stopped && !now) std::abort();
        stopped = now;
    }
    return 0;
}
