// The service reply decoder on arbitrary replies. Input: marker NUL reply,
// or (without a NUL) a reply under a fixed marker.
#include "FuzzInput.h"
#include "library/htmlclass.h"
#include "platform/foundation/Escapes.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [first, second] = splitAtNul(data, size);
    const bool ownMarker = first.size() != size;
    const Text marker = ownMarker ? fuzzText(first) : Text("RV#ENC");
    const Text reply = fuzzText(ownMarker ? second : first);

    const Text decoded = htmlclass::decodeEncodedReply(reply, marker);
    if (decoded.isPresent()) {
        // Whatever decodes must come back the same through the standard form.
        const Text again = htmlclass::decodeEncodedReply(
            Text("RV#ENC") + Text(base64Encode(decoded.utf8())), Text("RV#ENC"));
        if (again != decoded) std::abort();
    }
    return 0;
}
