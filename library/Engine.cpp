#include "Engine.h"

#include "Cache.h"
#include "Settings.h"
#include "vCardParser.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"


LookupEngine::LookupEngine(EngineKind kind) : kind_(kind) {}

void LookupEngine::setUpClass(Class*) {}

LookupEngine::~LookupEngine() = default;

bool LookupEngine::hasWorker() const {
    std::lock_guard<std::mutex> lock(workerMu_);
    return myThread_.isValid();
}

bool LookupEngine::startWorker(std::function<void()> body) {
    std::lock_guard<std::mutex> lock(workerMu_);
    if (myThread_.isValid()) return false;
    // Nothing waits for a worker; it ends by itself after its one lookup.
    myThread_ = Thread(std::move(body));
    myThread_.start();
    return true;
}

void LookupEngine::clearWorker() {
    std::lock_guard<std::mutex> lock(workerMu_);
    myThread_ = Thread();
}

void LookupEngine::killThread() {
    std::lock_guard<std::mutex> lock(workerMu_);
    if (myThread_.isValid()) myThread_.requestCancel();
}

bool LookupEngine::cancelRequested() const {
    std::lock_guard<std::mutex> lock(workerMu_);
    return myThread_.isValid() && myThread_.cancelRequested();
}

void LookupEngine::SetView(Object* view) {
    NSLog("SetNewView");
    testView = view;
}

void LookupEngine::StoppViewUpdate(const Text&) {
    if (smsViewOk) {
        NSLog("Close SMSview");
        smsViewOk = false;
    }
    if (viewisok) {
        NSLog("Close Phoneview1");
        viewisok = false;
    }
    if (outViewOk) {
        NSLog("Close Phoneview2");
        outViewOk = false;
    }
}

bool LookupEngine::containsSubstring(const Text& text, const Text& part) const {
    return vCardParser::containsSubstring(text, part);
}

bool LookupEngine::containsSubstrings(const Text& text, const Text& groups) const {
    try {
        for (const Text& piece : groups.split("|"))
            if (containsSubstring(text, piece)) return true;
    } catch (const Exception& e) {
        NSLog("error %@", e);
    }
    return false;
}

Text LookupEngine::getParam(const Text& text, const Text& name) const {
    TextRange at = text.find(name.appending("="));
    if (!at.found()) return Text();
    Text rest = text.substrFrom(at.end());
    TextRange semi = rest.find(";");
    return semi.found() ? rest.substrTo(semi.location) : rest;
}

Text LookupEngine::GetFromCache(const Text& number) const {
    try {
        const Text domain = settings().appDomain();
        auto value = CFPreferencesCopyAppValue("cacheList", domain);
        if (!value || !value->array()) return "";
        Text candidate;
        for (const PlistValue& v : *value->array()) {
            if (!v.isString()) continue;
            const auto f = cacheRecord::fields(v.text());
            if (f.size() < 2 || f[1] != number) continue;
            if (f[0].contains("null") || f[0].contains("Failure")) continue;
            // The last match in list order, the oldest, wins.
            candidate = f[0].replaceAll("&uuml;", "ü");
        }
        if (candidate.isAbsent() || containsSubstrings(candidate, cacheRecord::badNameList)) return "";
        return candidate.replaceAll("||", " ");
    } catch (const std::exception&) {
        return "";
    }
}

void LookupEngine::SaveName(const Text& name, const Text& number) const {
    const Text domain = settings().appDomain();
    CFPreferencesSetAppValue("lastNr", PlistValue(number), domain);
    CFPreferencesSetAppValue("lastName", name.isAbsent() ? std::nullopt : std::optional<PlistValue>(name), domain);
    CFPreferencesAppSynchronize(domain);
}

bool isLocked() { return false; }
bool isPasswordProteted() { return false; }
