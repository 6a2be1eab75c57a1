// The result cache's reader on arbitrary records. Input: the number before
// the first NUL byte, then the cached records, one per line. The records are
// read field by field and scanned as a lookup scans them (both ShowAddress
// settings); then each line's pieces are composed into a record and read back.
#include "FuzzInput.h"
#include "library/Cache.h"
#include "library/LibraryTables.h"
#include "library/data.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

std::vector<Text> lines(std::string_view bytes) {
    std::vector<Text> out;
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        out.push_back(fuzzText(bytes.substr(0, nl)));
        bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    auto [numberBytes, recordBytes] = splitAtNul(bytes, size);
    const Text number = fuzzText(numberBytes);
    const TextList records = lines(recordBytes);

    for (const Text& r : records) {
        // Every separator makes one more field; the pieces keep the record whole.
        const std::vector<Text> f = cacheRecord::fields(r);
        if (f.empty() || Text::join(f, ";!") != r) std::abort();
    }

    Ref<data> engine = makeObject<data>();
    for (bool showAddress : {false, true}) {
        TextList list = records;
        BlockFields fields;
        const CacheScan scan = scanCache(*engine, fields, list, number, showAddress);
        if (list.size() > records.size() || (scan.haveName && !scan.hit)) std::abort();
        // A walk that found nothing went over every record and dropped each
        // one with a bad name.
        if (!scan.hit) {
            for (const Text& r : list) {
                const std::vector<Text> f = cacheRecord::fields(r);
                if (f.size() >= 2 && engine->containsSubstrings(f[0], cacheRecord::badNameList)) std::abort();
            }
        }
    }

    // Composed from fields that hold no separator, a record reads back as
    // those eight fields (an absent one as "(null)").
    std::vector<Text> parts = records.empty() ? std::vector<Text>() : cacheRecord::fields(records.front());
    parts.resize(8);
    bool plain = true;
    for (const Text& p : parts) plain = plain && !p.contains(";!");
    if (plain) {
        const Text record = cacheRecord::compose(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6],
                                                 parts[7]);
        const std::vector<Text> back = cacheRecord::fields(record);
        if (back.size() != 8) std::abort();
        for (std::size_t i = 0; i < 8; ++i)
            if (back[i] != (parts[i].isAbsent() ? Text("(null)") : parts[i])) std::abort();
    }
    return 0;
}
