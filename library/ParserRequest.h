// The lookup service's parser list: the request that identifies the device,
// the signed reply and its check, and the identifiers the request carries.
#pragma once

#include "common/Identifiers.h"
#include "common/ServiceSignature.h"
#include "platform/foundation/Text.h"

#include <array>
#include <functional>
#include <optional>

class LookupEngine;
class Object;

// ---------------------------------------------------------------- identifiers

// MobileGestalt's "UniqueDeviceID", else the device's uniqueIdentifier.
Text rawDeviceIdentifier();

// Keeps the UDID under "ID" in the app's domain and under "device" in the
// process's user defaults, each written only when absent.
void keepDeviceIdentifier(const Text& udid);

// The service wants to know whether the lookup writes into a label.
bool isLabelView(Object* view);

// ---------------------------------------------------------------- request

struct ParserRequest {
    Text country;      // lookupCountry
    Text device;       // deviceId
    Text identifier;   // getSecureUdid
    Text os;           // system version
    int ask = 1;       // 1 unless SaveContact is "0"
    Text call;         // "c" for a label call view, else ""
    Text date;         // dateStamp
    Text phone;        // hardware model

    // The values of one lookup. The CALL flag looks at the attached view
    // whether or not it may still be written. Raises for a short UDID.
    static ParserRequest make(const LookupEngine& engine, const Text& lookupCountry, const Text& udid, bool ask);

    // "http://<host>//parser2.aspx?..." with every value as it stands; the
    // page fetcher escapes the whole URL.
    Text url(const Text& host) const;
};

// ---------------------------------------------------------------- reply

// The reply check: the received signature must be longer than 20 characters
// and equal the computed one exactly (compared in constant time).
bool signatureAccepted(const Text& list, const Text& receivedSignature);

// The decoded reply of the service (absent when the answer was no valid
// reply), fetched with no stop markers and retrying an empty page.
using ParserFetch = std::function<Text(const Text& url)>;
// Shows a banner through SetInfo: on the main thread, not waiting.
using InfoBanner = std::function<void(const Text& text)>;

// Where the request goes: serviceHost, its fallbackHost, and the serviceDomain
// the error banner names.
struct ServiceHosts {
    Text host, fallbackHost, domain;
    static ServiceHosts fromSettings();
};

struct ParserListStep {
    bool haveList = false;   // the engine holds a list (it may be empty)
    bool noResult = false;   // no list while on the LCD call view: hand the number over at the end
};

// Makes sure the engine holds a verified parser list: a held list is used
// (pausing 0.2 s on a call view other than the LCD one); otherwise it is
// requested at the service host and, when that reply carries no "HKEY", once
// at the fallback host, then checked. A reply without "[HKEY]" raises
// (NSRangeException) for the run's outer guard.
ParserListStep obtainParserList(LookupEngine& engine, const ParserRequest& request, const ParserFetch& fetch,
                                const InfoBanner& banner, const ServiceHosts& hosts = ServiceHosts::fromSettings());
