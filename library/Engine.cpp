/*
 * Holds what the main thread and the worker share: the single worker slot, the attached call view
 * with its flags, and the cached and handed-over names. A lookup enters through startWorker, and
 * its body ends with clearWorker. The text tests serve both the run, which picks languages and
 * countries with them, and GetFromCache, which rejects bad names.
 */
#include "Engine.h"

#include "Cache.h"
#include "ViewTags.h"
#include "common/Settings.h"
#include "common/vCardParser.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"

LookupEngine::LookupEngine(EngineKind kind) : kind_(kind) {}

void LookupEngine::setUpClass(Class*) {}

LookupEngine::~LookupEngine() = default;

bool LookupEngine::hasWorker() const { return worker_.isBusy(); }

// A std::exception that leaves the body is logged and goes no further, but the catch does not
// clear the worker, so the body has to reach clearWorker itself, as LookupRun::finish does.
bool LookupEngine::startWorker(std::function<void()> body) {
    // The starter's lines reach the log before the worker's.
    LogBatch::flushThisThread();
    return worker_.tryStart([body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& e) {
            NSLog("RVN error = %@", e);
        }
    });
}

void LookupEngine::clearWorker() { worker_.finish(); }

void LookupEngine::killThread() { worker_.requestCancel(); }

bool LookupEngine::cancelRequested() const { return worker_.cancelRequested(); }

void LookupEngine::SetView(Object* view) {
    NSLog("SetNewView");
    attachView(view);
}

void LookupEngine::attachView(Object* view) {
    // A null view skips the tag query and makes the answer false.
    const bool holds = view && send<Ref<Object>, long>(view, "viewWithTag:", kHandOverTag);
    testViewHoldsHandOver = holds;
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

// For "a=1;b=2" the name "a" gives "1" and "b" gives "2": the last value needs no ";" after it.
Text LookupEngine::getParam(const Text& text, const Text& name) const {
    TextRange at = text.find(name.appending("="));
    if (!at.found()) return Text();
    Text rest = text.substrFrom(at.end());
    TextRange semi = rest.find(";");
    return semi.found() ? rest.substrTo(semi.location) : rest;
}

Text LookupEngine::GetFromCache(const Text& number) const {
    try {
        // One record is already chosen before the full bad-name list is tried, so a rejected
        // candidate gives "" and no other record is considered.
        const Text candidate = cacheCandidate(number, settings().appDomain());
        if (candidate.isAbsent() || containsSubstrings(candidate, cacheRecord::badNameList)) return "";
        return candidate.replaceAll("||", " ");
    } catch (const std::exception&) {
        return "";
    }
}

void LookupEngine::SaveName(const Text& name, const Text& number) const {
    const Text domain = settings().appDomain();
    CFPreferencesSetAppValue("lastNr", PlistValue(number), domain);
    // nullopt deletes the key; otherwise the previous caller's name would stand beside the new
    // number.
    CFPreferencesSetAppValue("lastName", name.isAbsent() ? std::nullopt : std::optional<PlistValue>(name), domain);
    CFPreferencesAppSynchronize(domain);
}

bool isLocked() { return false; }
bool isPasswordProteted() { return false; }
