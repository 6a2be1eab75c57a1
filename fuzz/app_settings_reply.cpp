// The settings request's reply on arbitrary replies and payloads, through
// the search screen's reply parser; "DecodeString:" sent on its own as well.
// The first byte chooses how the rest is made a reply:
//   0  a payload, signed whole as the service signs it;
//   1  the same with the signature in lower case (never genuine);
//   2  the rest as the reply itself (no signature that holds).
// What must hold: only a genuine reply gives anything to store, and what it
// gives is its own split: the source list, the advertising address and the
// flag, nothing more and nothing of a part the signature did not cover.
#include "AppFuzz.h"
#include "FuzzInput.h"
#include "platform/crypto/Hmac.h"
#include "platform/foundation/Escapes.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// The service's own signing: every byte of the payload counts.
std::string signWhole(const std::string& payload) {
    const std::string key = settings().signingKey().utf8();
    const auto mac = hmacSha256(key, payload);
    return hexUpper(mac.data(), mac.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Settings& config = appFuzzSetUp();
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Text payload = fuzzText(rest);
    const std::string payloadBytes = payload.utf8();
    const std::string marker = config.replyMarker().utf8();

    std::string reply;
    if (mode == 2) {
        reply = std::string(rest);
    } else {
        std::string signature = signWhole(payloadBytes);
        if (mode == 1)
            for (char& c : signature) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply = marker + base64Encode(payloadBytes + "[KEY]" + signature);
    }
    static AppFuzzSearchScreen shown;

    // Decoding alone: what decodes comes back the same through the standard form.
    const Text decoded = send<Text>(shown.screen, "DecodeString:", fuzzText(rest));
    if (decoded.isPresent()) {
        const Text again = send<Text>(shown.screen, "DecodeString:",
                                      config.replyMarker() + Text(base64Encode(decoded.utf8())));
        if (again != decoded) std::abort();
    }

    using Reply = Hello_SOAPViewController::SettingsReply;
    Reply got;
    bool raised = false;
    try {
        got = Hello_SOAPViewController::parseSettingsReply(Text::fromUTF8(reply));   // as the fetch reads it
    } catch (const std::exception&) {
        raised = true;
    }

    // What a genuine reply stores: its payload split at "[URL]" with every
    // "[ADD]" gone; a payload holding "[KEY]" is cut there, and so its
    // signature fails. Outside ASCII (or with a NUL) a payload cannot be
    // signed at all.
    bool signable = true;
    for (char c : payloadBytes) signable = signable && c != '\0' && static_cast<unsigned char>(c) < 0x80;
    const bool genuine = mode == 0 && signable && !payload.contains("[KEY]");
    const std::vector<Text> pieces = payload.replaceAll("[ADD]", "").split("[URL]");
    const bool stores = genuine && payload.contains("http") && !pieces[0].isEmpty();

    // A reply of the service's own making always decodes and has its "[KEY]".
    if (raised && mode != 2) std::abort();
    if (stores) {
        if (raised || got.kind != Reply::Kind::Store || got.sourceList != pieces[0]) std::abort();
        const Text ad = pieces.size() >= 2 ? pieces[1] : Text();
        if (got.adPage != ad || got.advertising != payload.contains("[ADD]")) std::abort();
    } else if (!raised) {
        if (got.kind == Reply::Kind::Store) std::abort();
        // A genuine reply that stores nothing still ends the request.
        if ((got.kind == Reply::Kind::NoSettings) != genuine) std::abort();
    }
    return 0;
}
