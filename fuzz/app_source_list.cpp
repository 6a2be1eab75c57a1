// The manual search's source list on arbitrary lists, pages and numbers.
// Input, separated by NUL bytes: the searched number, the source list, then
// the pages the directories answer with, in turn (none: every page empty).
// Both stages run as a search runs them, the card is completed, and no
// request leaves the process: the fetch is the input's.
#include "FuzzInput.h"
#include "app/SourceList.h"
#include "common/RegExp.h"
#include "platform/foundation/Escapes.h"

#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

namespace {

bool isASCII(const Text& t) {
    for (char16_t c : t.units())
        if (c > 0x7F) return false;
    return true;
}

bool matches(const char* pattern, const Text& text) {
    auto re = RegExp::RegExpWithString(Text(pattern), nullptr);
    return re && re->match(text).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Text> in = nulSeparated(std::string_view(reinterpret_cast<const char*>(data), size));
    in.resize(std::max<std::size_t>(in.size(), 2));
    const Text& searchText = in[0].isAbsent() ? Text::empty() : in[0];
    const Text& sourceList = in[1].isAbsent() ? Text::empty() : in[1];
    const std::vector<Text> pages(in.begin() + 2, in.end());

    // The number is one query value, whatever it holds.
    const NumberForms number = NumberForms::of(searchText);
    for (char16_t c : number.escapedKey.units())
        if (std::u16string_view(u";/?:@&=+$,# [").find(c) != std::u16string_view::npos) std::abort();
    if (number.key.isPresent() && percentUnescapeUTF8(number.escapedKey) != number.key &&
        percentEscapeLegalURL(number.key).isPresent())
        std::abort();

    std::size_t fetches = 0, firstStageFetches = 0;
    bool inFirstStage = true;
    SearchIO io;
    io.fetch = [&](const Text& url, const Text&) -> Text {
        ++fetches;
        if (inFirstStage) {
            ++firstStageFetches;
            // A step address with a tag left or two addresses in one is
            // never fetched (the matcher reads ASCII addresses only).
            if (isASCII(url) && (matches("http.*http", url) || matches("DATA|REUSE", url))) std::abort();
        }
        return pages.empty() ? Text::empty() : pages[(fetches - 1) % pages.size()];
    };
    io.showProgress = [](const Text&) {};
    io.appendRow = [](const Text&) {};

    const std::size_t records = sourceList.split(";!").size();
    vCardParser card;
    try {
        FirstStage first(sourceList, number, io);
        const SecondStage second = first.run();
        // One fetch per step record at most.
        if (firstStageFetches > records) std::abort();
        inFirstStage = false;
        runSecondStage(second, number, Text("Sweden"), true, Text("dir.example"), io, card);
        // A value the chain carried is one address: one fetch at most.
        const std::size_t parserRecords = second.vCardMode ? 1 : second.text.split("[endlank]").size();
        if (fetches - firstStageFetches > parserRecords) std::abort();
    } catch (const std::exception&) {
        // A step record without ";;" ends the search; the screen catches it.
    }
    completeCard(card, number.key, Text("Sweden"), Hello_SOAPViewController::GivenDetails{});
    if (card.country().isEmpty()) std::abort();
    return 0;
}
