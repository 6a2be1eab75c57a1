// The search screen's settings request: one signed GET to the lookup
// service, at most once per date stamp (or once for a one-off country), whose
// signed reply carries the source list of the manual search.
//
// The rule: nothing is stored unless the reply's signature is right, and
// nothing is stored over what changed while the request was blocked on the
// network. The request runs once at a time in the process: the search worker
// waits its turn; the main thread never waits for it (the worker may itself
// be waiting for the main thread) and skips its request instead.
#include "app/AppTables.h"
#include "app/Hello_SOAPViewController.h"
#include "app/TextOperations.h"
#include "common/EncodedReply.h"
#include "common/Identifiers.h"
#include "common/ServiceSignature.h"
#include "common/Settings.h"
#include "platform/crypto/Hmac.h"
#include "platform/device/Device.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/URLContents.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/UIAlertView.h"

#include <mutex>
#include <optional>
#include <string>

namespace {

Hello_SOAPViewController* me(id self) { return static_cast<Hello_SOAPViewController*>(self); }

const char* const kSettingsError = "Error loading settings (No internet connection?) Please restart the application!";
const char* const kNoConnection = "No internet connection";

// The country a stored source list was fetched for: a list is one country's.
const char* const kListCountryKey = "urlcountry";

// A stalled service must not hold the search (or the main thread) for long.
constexpr std::int32_t kSettingsStallSeconds = 15;

std::mutex& settingsRequestMutex() {
    static std::mutex mu;
    return mu;
}

// Identifiers stay out of the log: only whether there is one, and its size.
Text identifierForLog(const Text& identifier) {
    if (identifier.isAbsent()) return Text("(null)");
    return format("<%d characters>", static_cast<int>(identifier.length()));
}

// The platform's synchronous fetch of a text in UTF-8: none when the request
// fails, stalls or runs out of time, or when the bytes are no UTF-8.
Text fetchText(const Text& url) {
    const std::optional<std::string> bytes = contentsOfURL(
        url, {kSettingsStallSeconds, kAppTransferDeadlineSeconds, static_cast<std::size_t>(kAppMaxPageBytes)});
    return bytes ? Text::fromUTF8(*bytes) : Text();
}

// Alerts belong to the main thread; the request does not wait for them.
void showAlert(id self, const char* message) {
    performOnMain(
        [screen = Ref<Object>(self), text = Text(message)] {
            Ref<Object> alert = makeObject<UIAlertView>(Text("Ringvane"), NSLocalizedString(text, ""), screen.get(),
                                                        NSLocalizedString("close", ""), std::vector<Text>{});
            send<void>(alert, "show");
        },
        false);
}

// The request's query, signed: "&HKey=" and the service signature of the
// whole address up to it, scheme and host included.
Text signedSettingsQuery(const Settings& config, const Text& country, const Text& device, const Text& identifier) {
    const Text query = format("/vcard_iphone.aspx?country=%@&device=%@&oldDeviceId=%@&identifier=%@&version=1.88",
                              country, device, GetUDID(), identifier);
    const auto mac = hmacForKeyAndData(config.signingKeyPart(), Text("http://") + config.serviceHost() + query);
    if (!mac) raise("NSInvalidArgumentException", "settings request cannot be signed");
    return format("%@&HKey=%@", query, Text(hexUpper(mac->data(), mac->size())));
}

// The reply's text, from the fallback host when the service's holds no reply
// marker; none when there is no usable text. The end step still runs when
// the first fetch gave no text at all.
struct FetchedReply {
    Text text;
    bool endStep = false;
};

FetchedReply fetchSettingsReply(const Settings& config, const Text& signedQuery) {
    NSLog("Hämtar parser");
    Text reply = fetchText(Text("http://") + config.serviceHost() + signedQuery);
    if (reply.isAbsent()) return {Text(), true};
    const Text markerHead = config.replyMarker().substrTo(5);
    if (!reply.contains(markerHead)) reply = fetchText(Text("http://") + config.fallbackHost() + signedQuery);
    if (reply.isAbsent() || !reply.contains(markerHead)) return {};
    return {reply, false};
}

// What the request read before it blocked on the network.
struct RequestStart {
    Text country, userCountry, storedCountry, storedDate, today;
};

// A genuine reply's settings, stored; what was changed while the request was
// blocked (a country picked, a request forced) wins.
void storeSettings(NSUserDefaults& defaults, const Hello_SOAPViewController::SettingsReply& reply,
                   const RequestStart& at) {
    defaults.setObject(PlistValue(reply.sourceList), "urlstring");
    defaults.setObject(PlistValue(at.country), kListCountryKey);
    defaults.setObject(reply.adPage.isPresent() ? std::optional<PlistValue>(PlistValue(reply.adPage)) : std::nullopt,
                       "urlstring2");
    const bool countryKept = defaults.stringForKey("countrySetting") == at.storedCountry;
    if (countryKept && defaults.stringForKey("urldate") == at.storedDate)
        defaults.setObject(PlistValue(at.today), "urldate");
    if (countryKept) defaults.setObject(PlistValue(at.userCountry), "countrySetting");
    defaults.setObject(PlistValue(reply.advertising), "searchvalue");
}

}  // namespace

// ---------------------------------------------------------------- identifiers

Text GetUDID() {
    const Text answer = MGCopyAnswer("UniqueDeviceID");
    NSLog("Value: %@", identifierForLog(answer));
    const Text id = deviceId(answer.isPresent() ? answer : uniqueIdentifier());
    NSLog("Value: %@", identifierForLog(id));
    return id;
}

Text Hello_SOAPViewController::getSecureUdid(id, SEL) { return ::getSecureUdid(); }

std::vector<unsigned char> Hello_SOAPViewController::hmacForKeyAndData(id, SEL, Text keyPart, Text data) {
    const auto mac = ::hmacForKeyAndData(keyPart, data);
    if (!mac) return {};
    return std::vector<unsigned char>(mac->begin(), mac->end());
}

Text Hello_SOAPViewController::DecodeString(id, SEL, Text text) {
    return decodeEncodedReply(text, settings().replyMarker(), kAppReplyMarkerRule);
}

Text Hello_SOAPViewController::urlEncodeValue(Class*, SEL, Text text) {
    const Text legal = percentEscapeLegalURL(text);
    if (legal.isAbsent()) return legal;
    // What a legal URL keeps but a query value must not carry. (The list's
    // apostrophe is U+2019, which the first pass has escaped already.)
    static const std::u16string reserved = u"!*();/?:@&=+$,";
    std::u16string out;
    for (char16_t c : legal.units()) {
        if (reserved.find(c) == std::u16string::npos) {
            out.push_back(c);
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        out.push_back(u'%');
        out.push_back(static_cast<char16_t>(hex[(c >> 4) & 15]));
        out.push_back(static_cast<char16_t>(hex[c & 15]));
    }
    return Text(std::move(out));
}

// ---------------------------------------------------------------- the request

bool Hello_SOAPViewController::isLocaleIdentifier(const Text& t) {
    const std::u16string& u = t.units();
    const std::size_t bar = u.find(u'_');
    if (bar == std::u16string::npos || bar == 0 || bar + 1 == u.size()) return false;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char16_t c = u[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (i != bar && !letter) return false;
    }
    return true;
}

Hello_SOAPViewController::SettingsReply Hello_SOAPViewController::parseSettingsReply(const Text& reply) {
    const Text decoded = DecodeString(nullptr, nullptr, reply);
    if (decoded.isAbsent() || !decoded.contains("[KEY]")) raiseRange("settings reply without [KEY]");
    const std::vector<Text> parts = decoded.split("[KEY]");
    const Text& payload = parts[0];
    SettingsReply out;
    out.received = parts[1];
    const Text computed = serviceSignature(payload);
    if (computed.isAbsent() || !constantTimeEquals(computed.utf8(), out.received.utf8())) return out;

    out.kind = SettingsReply::Kind::NoSettings;
    if (!payload.contains("http")) return out;
    const std::vector<Text> pieces = payload.replaceAll("[ADD]", "").split("[URL]");
    if (pieces[0].isEmpty()) return out;
    out.kind = SettingsReply::Kind::Store;
    out.sourceList = pieces[0];
    out.adPage = pieces.size() >= 2 ? pieces[1] : Text();
    out.advertising = payload.contains("[ADD]");
    return out;
}

void Hello_SOAPViewController::getSettings(id self, SEL) {
    std::unique_lock<std::mutex> turn(settingsRequestMutex(), std::defer_lock);
    if (isMainThread()) {
        if (!turn.try_lock()) {
            NSLog("settings request already running");
            return;
        }
    } else {
        turn.lock();
    }

    try {
        Hello_SOAPViewController* screen = me(self);
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        const Settings& config = settings();

        const Text storedCountry = defaults.stringForKey("countrySetting");
        const Text userCountry = storedCountry.isPresent() ? storedCountry : currentLocaleIdentifier();
        const Text device = deviceId(uniqueIdentifier());
        const Text identifier = ::getSecureUdid();

        // A one-off country handed over while this request was blocked is the
        // next request's: only the one this request took is forgotten.
        auto forget = [screen](const Text& used) {
            std::lock_guard lock(screen->sharedMu_);
            if (screen->shared_.inCountry == used) screen->shared_.inCountry = Text();
        };
        Text oneOff = screen->inCountryValue();
        if (oneOff.isPresent()) {
            NSLog("%@", oneOff);
            if (oneOff == userCountry || !isLocaleIdentifier(oneOff)) {
                forget(oneOff);
                oneOff = Text();
            }
        }
        const Text country = oneOff.isPresent() ? oneOff : userCountry;
        // The end step: a one-off country is used up, and the next request
        // fetches the user's own country again.
        auto end = [&] {
            if (oneOff.isPresent()) {
                forget(oneOff);
                defaults.setObject(PlistValue(Text("")), "urldate");
            }
            defaults.synchronize();
        };

        const Text signedQuery = signedSettingsQuery(config, country, device, identifier);

        const Text today = dateStamp();
        screen->setCountryNameValue(GetCountry(country));

        // A list is one country's: one left from another country (a one-off
        // reply, a country picked during a request) is fetched anew, and it
        // must not outlive a request that fails.
        const Text listCountry = defaults.stringForKey(kListCountryKey);
        const bool otherCountrysList = listCountry.isPresent() && listCountry != country;
        const Text storedDate = defaults.stringForKey("urldate");
        if (oneOff.isAbsent() && storedDate == today && !otherCountrysList) return;
        if (otherCountrysList) {
            defaults.removeObjectForKey("urlstring");
            defaults.removeObjectForKey(kListCountryKey);
        }

        const FetchedReply fetched = fetchSettingsReply(config, signedQuery);
        if (fetched.text.isAbsent()) {
            showAlert(self, kSettingsError);
            if (fetched.endStep) end();
            return;
        }

        const SettingsReply reply = parseSettingsReply(fetched.text);
        if (reply.kind == SettingsReply::Kind::WrongHash) {
            // The computed signature would sign this payload for any reader of the log.
            NSLog("Wrong hash: %@", reply.received);
            return;
        }
        if (reply.kind == SettingsReply::Kind::Store)
            storeSettings(defaults, reply, {country, userCountry, storedCountry, storedDate, today});
        end();
    } catch (const std::exception& e) {
        NSLog("%@", Text(std::string(e.what())));
        showAlert(self, kNoConnection);
    } catch (...) {
        showAlert(self, kNoConnection);
    }
}
