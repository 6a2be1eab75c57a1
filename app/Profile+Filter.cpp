// The page screen's request filter and the settings page protocol: which
// placeholders an address carries, which settings its query writes back, and
// where the request then goes (the system, a refilled load, this screen or a
// new one).
#include "app/Profile.h"

#include "app/Hello_SOAPViewController.h"
#include "app/ServiceAddress.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/web/NSURLRequest.h"
#include "platform/web/WebPage.h"

#include <string>

namespace {

Profile* me(id self) { return static_cast<Profile*>(self); }

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// The flags a page address may ask for, in the order they are filled, with
// the value an unset flag has. "DEVICEID" comes before them, "COUNTRY" after.
struct FlagPlaceholder {
    const char* placeholder;
    const char* setting;
    const char* fallback;
};
constexpr FlagPlaceholder kFlagPlaceholders[] = {
    {"SMSFLAG", "LookupSMS", "1"},        {"PHONEFLAG", "LookupPhone", "1"},   {"SAVEFLAG", "SaveContact", "1"},
    {"USECACHE", "UseCache", "1"},        {"ONLYWIFI", "OnlyWifi", "0"},       {"SHOWADDRESS", "ShowAddress", "0"},
    {"PHONEOUTFLAG", "LookupPhoneOut", "1"},
};

// What a query key writes back, in the order the rows are applied.
enum class WriteKind {
    Country,        // up to the next "&": countrySetting, urldate removed
    Flag,           // one character, stored as a text
    ClearCache,     // "1" removes cacheList
    AutoShowPage,   // "1" YES, anything else NO
};
struct WriteBackRow {
    const char* key;
    WriteKind kind;
    const char* setting;
};
constexpr WriteBackRow kWriteBack[] = {
    {"country=", WriteKind::Country, "countrySetting"},
    {"Save=", WriteKind::Flag, "SaveContact"},
    {"SMS=", WriteKind::Flag, "LookupSMS"},
    {"Phone=", WriteKind::Flag, "LookupPhone"},
    {"PhoneOut=", WriteKind::Flag, "LookupPhoneOut"},
    {"UseCache=", WriteKind::Flag, "UseCache"},
    {"ShowAddress=", WriteKind::Flag, "ShowAddress"},
    {"OnlyWifi=", WriteKind::Flag, "OnlyWifi"},
    {"ClearCache=", WriteKind::ClearCache, "cacheList"},
    {"setting=", WriteKind::Flag, "changed"},
    {"AutoShowPage=", WriteKind::AutoShowPage, "AutoShowPage"},
};

// Addresses that load in the screen that asked for them.
constexpr const char* kStayInPlace[] = {"settings.aspx", "more", "index_user.aspx", "iSubmitSource_addCopy.",
                                        "submitsource_add"};

// The body of a request as the form text: its bytes as ISO Latin-1, the
// percent escapes undone as ISO Latin-1. Absent when an escape is broken.
Text formText(const NSURLRequest& r) {
    return percentUnescape(Text::fromLatin1(r.body()), PercentCharset::Latin1);
}

bool staysInPlace(const Text& address) {
    for (const char* name : kStayInPlace)
        if (address.contains(name)) return true;
    return false;
}

// How many addresses a screen remembers the filter's word on; a page loads
// at most a few dozen frames at a time.
constexpr std::size_t kRememberedLoads = 256;

// Flags are the one-character texts the service sends.
bool isFlag(const Text& value) { return value == Text("0") || value == Text("1"); }

// A page's power comes from who started its load, not from where it goes:
// the page screen itself (its start address, a typed address, its own
// reloads) or a service page (the user's own tap or form on one, or one of
// its frames), every hop of a redirect on the service too.
bool startedByService(const NSURLRequest& r) {
    const URLRequestInitiator& from = r.initiator();
    if (from.document.isPresent() && !isServiceAddress(from.document)) return false;
    for (const Text& hop : from.redirects)
        if (!isServiceAddress(hop)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the protocol

Text Profile::pageCountry(const Text& stored, const Text& locale) {
    if (stored.isPresent()) return stored;
    if (!locale.isEmpty()) return locale;
    return Text("SV_SE");
}

Text Profile::fillPlaceholders(const Text& address, const Text& deviceIdentifier, const Text& country) {
    Text filled = address.replaceAll("DEVICEID", deviceIdentifier);
    for (const FlagPlaceholder& p : kFlagPlaceholders) {
        const Text stored = defaults().stringForKey(p.setting);
        filled = filled.replaceAll(p.placeholder, stored.isPresent() ? stored : Text(p.fallback));
    }
    return filled.replaceAll("COUNTRY", country);
}

bool Profile::writeBack(const Text& filled) {
    bool found = false;
    for (const WriteBackRow& row : kWriteBack) {
        const Text key(row.key);
        if (row.kind == WriteKind::Country) {
            const TextRange at = filled.find(key);
            if (!at.found()) continue;
            const TextRange end = filled.find("&", Literal, at.end());
            if (!end.found()) continue;
            found = true;
            const Text country = filled.substr(at.end(), end.location - at.end());
            // Only a locale identifier's form may reach the settings request.
            if (!Hello_SOAPViewController::isLocaleIdentifier(country)) continue;
            defaults().setObject(PlistValue(country), row.setting);
            defaults().removeObjectForKey("urldate");
            defaults().synchronize();
            continue;
        }
        const Text value = getElementValue(filled, key, Text(), 1);
        if (value.isEmpty()) continue;
        found = true;
        switch (row.kind) {
            case WriteKind::Flag:
                // "Save=&" would store "&", which every later settings
                // address would carry and write back again.
                if (isFlag(value)) defaults().setObject(PlistValue(value), row.setting);
                break;
            case WriteKind::ClearCache:
                if (value == Text("1")) defaults().removeObjectForKey(row.setting);
                break;
            case WriteKind::AutoShowPage:
                defaults().setObject(PlistValue(value == Text("1")), row.setting);
                break;
            case WriteKind::Country:
                break;
        }
    }
    if (found) defaults().synchronize();
    return found;
}

Text Profile::getElementValue(const Text& text, const Text& key, const Text& endMarker, long mode) {
    if (text.isAbsent()) return Text();
    const TextRange at = text.find(key);
    if (!at.found()) return Text::empty();
    const std::size_t start = at.end();
    if (mode == 1) return start < text.length() ? text.substr(start, 1) : Text::empty();
    const TextRange next = text.find(key, Literal, start);
    const Text stretch = text.substr(start, (next.found() ? next.location : text.length()) - start);
    const TextRange end = stretch.find(endMarker);
    return end.found() ? stretch.substrTo(end.location) : Text::empty();
}

Text Profile::getElementValueMethod(id, SEL, Text text, Text key, Text endMarker, long mode) {
    return getElementValue(text, key, endMarker, mode);
}

// ---------------------------------------------------------------- the filter

bool Profile::shouldStartLoad(id self, SEL, id, id request, long navigationType) {
    Ref<Object> keep(self);
    Profile* s = me(self);
    PageState& state = pageState();
    try {
        auto* r = dynamic_cast<NSURLRequest*>(request);
        if (!r) return true;
        const Text address = r->url();
        NSLog("indata ");
        const Text form = formText(*r);
        NSLog("indata 1");
        NSLog("indata : %@", form);

        // A reloaded filled address keeps the navigation type of the request
        // it came from.
        long type = navigationType;
        if (s->refilled_.isPresent() && address == s->refilled_) type = s->refilledType_;
        s->refilled_ = Text();

        const bool fromService = startedByService(*r);
        const bool toService = fromService && isServiceAddress(address);
        if (s->servicePowers_.size() >= kRememberedLoads) s->servicePowers_.clear();
        s->servicePowers_[address] = toService;   // what a failed load of it may do (a vCard)
        if (toService && !state.searching && (form.contains("btnTest") || form.contains("btnShow"))) {
            NSLog("indata 2");
            if (s->runParserTest(address, form)) return false;
        }
        NSLog("indata 2a");

        NSLog("indata 5");
        const Text udid = toService ? GetUDID() : Text();
        NSLog("indata 6");
        if (!state.adsShowing) {
            state.adsShowing = true;
            Ref<Object> delegate = appDelegate();
            if (respondsToSelector(delegate.get(), "setAdds:")) send<void>(delegate, "setAdds:", true);
        }
        NSLog("indata 7");
        state.urlLink = address;

        // Only the service's own pages are filled and write settings back;
        // the filled text must still go to the service.
        Text filled = address;
        if (toService) {
            NSLog("indata 8");
            const Text country = pageCountry(defaults().stringForKey("countrySetting"), currentLocaleIdentifier());
            NSLog("indata 81");
            filled = fillPlaceholders(address, udid, country);
            NSLog("indata 82");
            if (!isServiceAddress(filled)) filled = address;
            NSLog("indata 9");
            writeBack(filled);
        }

        const Text scheme = schemeOfURL(filled);
        if (scheme == Text("mailto") && fromService) {
            send<bool>(send<Ref<Object>>(UIApplication::cls(), "sharedApplication"), "openURL:",
                       makeObject<NSURL>(filled));
            state.searching = false;   // no load will end a test
            return false;
        }
        // What a page screen cannot show (tel:, a mailto: another page asked
        // for) opens nothing: no blank screen, no load that can only fail.
        if (scheme != Text("http") && scheme != Text("https")) {
            NSLog("link not opened %@", filled);
            state.searching = false;
            return false;
        }
        if (filled != address) {
            s->refilled_ = filled;
            s->refilledType_ = type;
            s->loadAddress(filled);
            return false;
        }
        if (state.oldUrl.isAbsent()) {
            state.oldUrl = filled;
            return true;
        }
        if (filled == state.oldUrl || staysInPlace(filled)) {
            state.oldUrl = Text::empty();
            return true;
        }

        NSLog("%d", static_cast<int>(type));
        NSLog("%d", 0);
        if (r->mainDocumentURL().isAbsent()) return true;
        if (address != r->mainDocumentURL()) return true;   // a sub-frame's page
        // Only the user's own taps open a new screen: redirects, scripts and
        // reloads load in place, and a posted form keeps its body here.
        const bool usersOwn = type == UIWebViewNavigationTypeLinkClicked ||
                              (type == UIWebViewNavigationTypeFormSubmitted && r->body().empty());
        if (!usersOwn) return true;
        // The device identifier stays out of the log.
        auto logged = [&udid](const Text& url) { return udid.isEmpty() ? url : url.replaceAll(udid, "DEVICEID"); };
        NSLog("%@", logged(address));
        NSLog("%@", logged(r->mainDocumentURL()));
        state.oldUrl = filled;
        s->pushPageScreen(filled, r->initiator());
        return false;
    } catch (const std::exception& e) {
        s->showAlert("Ringvane", Text("No internet connection"));
        NSLog("Error %@", e);
        return true;
    }
}

// A new page screen for the address, as tall as this one.
void Profile::pushPageScreen(const Text& address, const URLRequestInitiator& initiator) {
    Ref<Object> page =
        send<Ref<Object>>(send<Ref<Object>>(Profile::cls(), "alloc"), "initWithNibName:bundle:", Text("WebViewer"), nullptr);
    if (auto* pushed = dynamic_cast<Profile*>(page.get())) pushed->startInitiator_ = initiator;
    send<void>(page, "setStartUrl:", address);
    send<void>(page, "setFullHeight:", fullHeight_);
    send<void>(send<Ref<Object>>(static_cast<id>(this), "navigationController"), "pushViewController:animated:", page,
               true);
}
