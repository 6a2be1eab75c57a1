// Field extraction on arbitrary pages and blocks. Input: a page before the
// first NUL byte, a block after it. The page is treated by every block of a
// fixed parser list (both ShowAddress settings); the block, when there is
// one, treats two fixed pages (an HTML page and a vCard).
#include "FuzzInput.h"
#include "library/SourceBlocks.h"

#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

const Text kList(
    "http://dir.test/solsken?who=[who]&RVNMOB=1[lank]\n"
    "Solsken[text]\n"
    "<div class=\"noresult\">[not]\n"
    "<!--/hit-->!!-!</address>[find]\n"
    "Solsken Katalogen[tag]name[etag]<span class=\"fn\">[s]</span>[e]\n"
    "[tag]name[etag]<span class=\"given\">[s]</span>[e]\n"
    "[tag]lastname[etag]<span class=\"family\">[s]</span>[e]\n"
    "[tag]adress[etag]<span class=\"street\">[s]</span>[e]\n"
    "[tag]adressA[etag]<span class=\"co\">[s]</span>[e]\n"
    "[tag]postal[etag]<span class=\"zip\">(.+)</span><span class=\"town\">[s]</span>[e]\n"
    "[tag]city[etag]<span class=\"town\">[s]</span>[e]\n"
    "[tag]citya[etag]<span class=\"area\">[s]</span>[e]\n"
    "[tag]org[etag]<span class=\"org\">[s]</span>[e]\n"
    "[tag]custom[etag]id=[s];[e]\n"
    "[tag]data[etag]ref=\"[s]\"[e]\n"
    "[endlank]\n"
    "http://dir.test/kvarteret?id=[DATA]&cs=8859[lank]\n"
    "Kvarteret[text]\n"
    "class=\"tom\"[not]\n"
    "</table>[find]\n"
    "[tag]name[etag]Namn:;!<td>[s]</td>[e]\n"
    "[tag]adress[etag]Adress:;!<td>[s]</td>[e]\n"
    "[tag]postal[etag]Postnr:;!<td>[s]</td>[e]\n"
    "[tag]city[etag]Ort:;!<td>[s]</td>[e]\n"
    "[endlank]\n");

const Text kPages[] = {
    Text("<html><span class=\"fn\">Anna Svensson</span><span class=\"street\">Storgatan  1</span>"
         "<span class=\"zip\">17000</span><span class=\"town\">Solna</span> id=4711; ref=\"77\" "
         "<td>Namn:</td><td>Bo%20Ek</td><td>Ort:</td><td>V%E4xj%F6</td></table><!--/hit--></html>"),
    Text("BEGIN:VCARD\r\nN:Svensson;Karin;;;\r\nADR;HOME:;;Storgatan 1;Solna;;17000;SE\r\nORG:Acme\r\n"
         "END:VCARD\r\n"),
};

// Every block of the list on the page, as a lookup walks them.
void treatAll(const Text& list, const Text& page, bool showAddress) {
    SourceBlocks blocks(list, showAddress);
    if (!blocks.readFirstBlock()) return;
    std::size_t n = 0;
    do {
        if (!blocks.readHeader()) return;
        Text area("8 "), number("12345678");
        blocks.requestURL("812345678", area, number);
        blocks.stopMarkers();
        BlockFields fields;
        try {
            const BlockResult r = blocks.treatPage(page, fields);
            // A cut value never carries the cache record's separator, nor
            // (outside a vCard, which is not cleaned) a NUL or a tag.
            const bool card = page.contains("BEGIN:");
            const Text* values[] = {&r.foundName,  &r.dataCarry,     &fields.adress, &fields.town,
                                    &fields.postal, &fields.custom, &fields.org};
            for (const Text* v : values) {
                if (v->contains(";!")) std::abort();
                if (!card && (v->contains(Text(std::u16string(1, u'\0'))) || v->contains("<"))) std::abort();
            }
        } catch (const std::exception&) {
            // The lookup's guard takes platform failures; only memory faults count here.
        }
    } while (++n < 1000 && blocks.readNextBlock());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [pageBytes, blockBytes] = splitAtNul(data, size);
    const Text page = fuzzText(pageBytes);
    for (bool showAddress : {false, true}) treatAll(kList, page, showAddress);
    if (pageBytes.size() != size) {
        const Text block = fuzzText(blockBytes);
        for (const Text& fixed : kPages) treatAll(block + Text("[endlank]"), fixed, false);
    }
    return 0;
}
