// The page screen's reading of the service's addresses: "getElementValue::::"
// (sent to a page screen) and the write-back of an address's query into the
// shared settings, then the placeholders of the next address filled from
// what was written. Input, separated by NUL bytes: the address, the key, the
// end marker; the first byte is the mode.
// What must hold: a value is the text's own (one character in mode 1, else
// a stretch that stops before the end marker and the key's next occurrence); a write-back writes only its own
// keys, a flag as one character, a country only in a locale identifier's
// form, and clears the cache only when asked by "ClearCache=1".
#include "AppFuzz.h"
#include "FuzzInput.h"
#include "app/Profile.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

const char* const kFlags[] = {"SaveContact", "LookupSMS", "LookupPhone", "LookupPhoneOut",
                              "UseCache",    "ShowAddress", "OnlyWifi",  "changed"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    appFuzzSetUp();
    if (size == 0) return 0;
    const long mode = data[0] % 3;
    std::vector<Text> in = nulSeparated(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 3);
    in.resize(3, Text::empty());
    const Text &text = in[0], &key = in[1], &endMarker = in[2];

    static const Ref<Object> page = makeObject<Profile>();
    const Text value = send<Text>(page, "getElementValue::::", text, key, endMarker, mode);
    if (value != Profile::getElementValue(text, key, endMarker, mode)) std::abort();
    if (value.isAbsent()) std::abort();
    if (!value.isEmpty()) {
        if (!text.contains(value)) std::abort();
        // One character in mode 1; else a stretch that holds neither the key
        // nor the end marker.
        if (mode == 1 ? value.length() != 1
                      : (!key.isEmpty() && value.contains(key)) || (!endMarker.isEmpty() && value.contains(endMarker)))
            std::abort();
    }

    // The write-back of the address, over settings that each hold a marker.
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    for (const char* flag : kFlags) defaults.setObject(PlistValue(Text("before")), flag);
    defaults.setObject(PlistValue(Text("sv_SE")), "countrySetting");
    defaults.setObject(PlistValue(Text("20260101")), "urldate");
    defaults.setObject(PlistValue(Text("http;!kept")), "urlstring");
    defaults.setObject(PlistValue(PlistValue::Array{PlistValue(Text("Bo;!0701;!x"))}), "cacheList");
    Profile::writeBack(text);

    for (const char* flag : kFlags) {
        const Text stored = defaults.stringForKey(flag);
        if (stored != Text("before") && (stored.isAbsent() || stored.length() != 1)) std::abort();
    }
    const Text country = defaults.stringForKey("countrySetting");
    if (country != Text("sv_SE") && !fuzzIsLocaleIdentifier(country)) std::abort();
    if (country != Text("sv_SE") && defaults.stringForKey("urldate").isPresent()) std::abort();
    if (defaults.stringForKey("urlstring") != Text("http;!kept")) std::abort();
    if (!defaults.objectForKey("cacheList") && !text.contains("ClearCache=1")) std::abort();

    // The next address's placeholders, filled from what was written: a flag
    // adds one character, so no value carries a new query key.
    const Text filled = Profile::fillPlaceholders(text, Text("0123456789abcdef0123456791ffee"), Text("sv_SE"));
    if (filled.isAbsent()) std::abort();
    return 0;
}
