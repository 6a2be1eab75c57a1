// The parser-list reader: the whole input is the list; every block it yields
// gets its header read, its URL filled and a fixed page treated.
#include "FuzzInput.h"
#include "library/SourceBlocks.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text list = fuzzText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (bool showAddress : {false, true}) {
        SourceBlocks blocks(list, showAddress);
        if (!blocks.readFirstBlock()) continue;
        std::size_t n = 0;
        do {
            if (!blocks.readHeader()) break;
            Text area("8 "), number("12345678");
            blocks.requestURL("812345678", area, number);
            blocks.stopMarkers();
            BlockFields fields;
            blocks.treatPage(page(n), fields);
        } while (++n < 100000 && blocks.readNextBlock());
    }
    return 0;
}
