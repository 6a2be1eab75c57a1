/*
 * Builds the request for the parser list, fetches the list and keeps it on the engine once its
 * signature matches. ParserRequest::make gathers the values, url() puts them into the query, and
 * obtainParserList asks the main host first and the fallback host if the reply lacks the marker.
 * The shared state is engine.dataString: while it holds a list, calls return without fetching.
 * Separate helpers read a device identifier and store it in the preferences.
 */
#include "ParserRequest.h"

#include "Engine.h"
#include "common/Settings.h"
#include "UIDeviceHardware.h"
#include "platform/crypto/Hmac.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/objc/Runtime.h"
#include "platform/prefs/Preferences.h"

#include <string>

Text rawDeviceIdentifier() {
    Text udid = MGCopyAnswer("UniqueDeviceID");
    if (udid.isAbsent()) udid = uniqueIdentifier();
    return udid;
}

// Each store is written once and checked by itself: a value already there is left alone, even if
// the other store is still empty and gets filled now. An absent udid writes nothing.
void keepDeviceIdentifier(const Text& udid) {
    if (udid.isAbsent()) return;
    const Text domain = settings().appDomain();
    if (!CFPreferencesCopyAppValue("ID", domain)) {
        CFPreferencesSetAppValue("ID", PlistValue(udid), domain);
        CFPreferencesAppSynchronize(domain);
    }
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    if (!defaults.objectForKey("device")) {
        defaults.setObject(PlistValue(udid), "device");
        defaults.synchronize();
    }
}

bool isLabelView(Object* view) {
    Class* label = objc_getClass("UILabel");
    // objc_getClass gives null when UILabel is not registered; the answer is then false, as it is
    // for a null view.
    return view && label && isKindOfClass(view, label);
}

ParserRequest ParserRequest::make(const LookupEngine& engine, const Text& lookupCountry, const Text& udid,
                                  bool ask) {
    ParserRequest r;
    r.country = lookupCountry;
    r.device = deviceId(udid);
    r.identifier = getSecureUdid();
    r.os = systemVersion();
    r.ask = ask ? 1 : 0;
    Ref<Object> view = engine.testView.load();
    r.call = isLabelView(view.get()) ? Text("c") : Text("");
    r.date = dateStamp();
    Ref<UIDeviceHardware> hardware = makeObject<UIDeviceHardware>();
    r.phone = hardware->platformString();
    return r;
}

// The arguments must keep the order of the placeholders, with ask as the one integer for %d. The
// host is joined outside format, so a percent sign in it is not read as a placeholder.
Text ParserRequest::url(const Text& host) const {
    return Text("http://") + host +
           format("//parser2.aspx?country=%@&device=%@&identifier=%@&version=1.95&OS=%@&ASK=%d&CALL=%@&Date=%@"
                  "&Phone=%@",
                  country, device, identifier, os, ask, call, date, phone);
}

bool signatureAccepted(const Text& list, const Text& receivedSignature) {
    const Text computed = serviceSignature(list);
    if (computed.isAbsent() || receivedSignature.length() <= 20) return false;
    return constantTimeEquals(computed.utf8(), receivedSignature.utf8());
}

ServiceHosts ServiceHosts::fromSettings() {
    const Settings& s = settings();
    return {s.serviceHost(), s.fallbackHost(), s.serviceDomain()};
}

namespace {

void errorBanner(const LookupEngine& engine, const InfoBanner& banner, const ServiceHosts& hosts) {
    if (engine.viewisok && banner) banner(Text("Error reaching ") + hosts.domain);
}

}  // namespace

ParserListStep obtainParserList(LookupEngine& engine, const ParserRequest& request, const ParserFetch& fetch,
                                const InfoBanner& banner, const ServiceHosts& hosts) {
    ParserListStep step;
    if (engine.dataString.get().isPresent()) {
        if (engine.viewisok && !engine.outViewOk) sleepFor(0.2);
        step.haveList = true;
        return step;
    }

    NSLog("RVN: Getparser");
    Text reply = fetch(request.url(hosts.host));
    // No reply at all counts as one without the marker.
    if (reply.isAbsent() || !engine.containsSubstring(reply, "HKEY")) {
        NSLog("RVN: No parser found");
        NSLog("RVN: GetOtherparser");
        // This reply replaces the first one, whatever that contained.
        reply = fetch(request.url(hosts.fallbackHost));
    }

    if (reply.isPresent() && reply.length() == 0) {
        errorBanner(engine, banner, hosts);
    } else {
        // "LIST[HKEY]SIG" splits into the list and its signature; further pieces are ignored. The
        // size check has to come before pieces[1] is read.
        const std::vector<Text> pieces = reply.split("[HKEY]");
        if (pieces.size() < 2) raiseRange("parser reply without [HKEY]");
        if (signatureAccepted(pieces[0], pieces[1]))
            engine.dataString = pieces[0];
        else
            NSLog("false ");
    }

    // Reading the engine again also covers a refused signature: dataString was absent on entry and
    // is set above only after acceptance.
    if (engine.dataString.get().isAbsent()) {
        errorBanner(engine, banner, hosts);
        NSLog("RVN: No parser");
        if (engine.outViewOk) step.noResult = true;
        return step;
    }
    step.haveList = true;
    return step;
}
