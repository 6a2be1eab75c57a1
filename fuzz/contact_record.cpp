// The contact record builder on arbitrary fields: the input's NUL bytes
// separate up to eight fields; a field the input does not reach is absent.
#include "FuzzInput.h"
#include "library/Engine.h"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<Text> fields;
    while (fields.size() < 8 && !rest.empty()) {
        const std::size_t nul = rest.find('\0');
        fields.push_back(fuzzText(rest.substr(0, nul)));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    fields.resize(8);
    const LookupEngine::ContactFields f{fields[0], fields[1], fields[2], fields[3],
                                        fields[4], fields[5], fields[6], fields[7]};
    const Text record = LookupEngine::contactRecord(f);
    // The record's own seven separators always survive the "(null)" removal.
    std::size_t dots = 0;
    for (char16_t c : record.units()) dots += c == u'.';
    if (record.isAbsent() || dots < 7) std::abort();
    // The last five fields never keep a space.
    const std::vector<Text> parts = record.split(".");
    if (parts.size() == 8)
        for (std::size_t i = 3; i < 8; ++i)
            if (parts[i].contains(" ")) std::abort();
    return 0;
}
