// The parser-list reader: the whole input is the list; every block it yields
// gets its header read, its URL filled and a fixed page treated. What it reads
// stays within the list: each block's parts are pieces of it, the walk takes
// no more blocks than the list has, and what a page gives holds neither the
// record separator, a tag nor a control character.
#include "FuzzInput.h"
#include "library/SourceBlocks.h"

#include <cstdlib>
#include <string_view>

namespace {

const Text& page(std::size_t i) {
    static const Text pages[] = {
        Text("<html><td>Namn: Anna Svensson</td><td>Ort: Solna</td> id=4711; Adress: Storgatan 1 | "
             "N=Anna%20Lee; C=V%E4xj%F6; Karta</html>"),
        Text("BEGIN:VCARD\r\nN:Svensson;Karin;;;\r\nADR;HOME:;;Storgatan 1;Solna;;17000;SE\r\nORG:Acme\r\n"
             "END:VCARD\r\n"),
    };
    return pages[i % 2];
}

void check(bool holds) {
    if (!holds) std::abort();
}

bool pieceOf(const Text& list, const Text& part) { return part.isEmpty() || list.contains(part); }

// A value a page gave: what the cache record and the preferences can keep.
bool clean(const Text& value) {
    if (value.contains(";!") || value.contains("<")) return false;
    for (char16_t c : value.units())
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F) return false;
    return true;
}

// Blocks end at "[endlank]", which the reader finds regardless of case.
std::size_t mostBlocks(const Text& list) {
    const std::u16string& u = list.units();
    const std::u16string_view marker = u"[endlank]";
    std::size_t n = 1;
    for (std::size_t i = 0; i + marker.size() <= u.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; same && k < marker.size(); ++k) {
            char16_t c = u[i + k];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            same = c == marker[k];
        }
        n += same;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text list = fuzzText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::size_t most = mostBlocks(list);
    for (bool showAddress : {false, true}) {
        SourceBlocks blocks(list, showAddress);
        if (!blocks.readFirstBlock()) continue;
        std::size_t n = 0;
        do {
            check(n < most);
            if (!blocks.readHeader()) break;
            const parserBlock& b = blocks.block();
            for (const Text* part : {&b.requestTemplate, &b.displayText, &b.noEntryMarker, &b.resultMarker, &b.infoText})
                check(pieceOf(list, *part));
            check(blocks.stopMarkers() == b.resultMarker + Text(";!") + b.noEntryMarker);

            Text area("8 "), number("12345678");
            const Text url = blocks.requestURL("812345678", area, number);
            check(!url.contains("+"));
            check((area == Text("8 ") && number == Text("12345678")) || (area.isEmpty() && number.isEmpty()));

            BlockFields fields;
            const BlockResult r = blocks.treatPage(page(n), fields);
            check(!r.pageEmpty);
            if (n % 2 == 0) {   // the vCard page decides its fields itself
                for (const Text* f : {&fields.adress, &fields.town, &fields.postal, &fields.custom, &fields.org})
                    check(clean(*f));
                check(clean(r.foundName));
            }
            check(r.dataCarry.isAbsent() || clean(r.dataCarry));
        } while (++n < 100000 && blocks.readNextBlock());
    }
    return 0;
}
