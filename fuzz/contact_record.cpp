// The contact record's writer and reader on arbitrary fields: the input's NUL
// bytes separate up to eight fields; a field the input does not reach is
// absent.
#include "FuzzInput.h"
#include "library/Engine.h"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Text> fields = nulSeparated(std::string_view(reinterpret_cast<const char*>(data), size), 8);
    fields.resize(8);
    const LookupEngine::ContactFields f{fields[0], fields[1], fields[2], fields[3],
                                        fields[4], fields[5], fields[6], fields[7]};
    const Text record = LookupEngine::contactRecord(f);
    // Always eight fields, the last five without a space.
    const std::vector<Text> parts = record.split(".");
    if (record.isAbsent() || parts.size() != 8) std::abort();
    for (std::size_t i = 3; i < 8; ++i)
        if (parts[i].contains(" ")) std::abort();
    // The reader gives every field back as written, "(null)" removed.
    const std::vector<Text> back = contactRecord::fields(record);
    for (std::size_t i = 0; i < 8; ++i)
        if (back[i] != (fields[i].isAbsent() ? Text::empty() : fields[i].replaceAll("(null)", ""))) std::abort();
    return 0;
}
