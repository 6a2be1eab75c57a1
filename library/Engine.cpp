#include "Engine.h"

#include "Cache.h"
#include "ViewTags.h"
#include "common/Settings.h"
#include "common/vCardParser.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"

#include <condition_variable>
#include <thread>


// The worker thread and its one job at a time. The thread shares this state,
// so it may outlive the engine (when the last reference goes on the worker).
struct LookupEngine::WorkerLoop {
    std::mutex mu;
    std::condition_variable cv;
    std::function<void()> job;   // the lookup waiting to run
    bool busy = false;           // a lookup was started and has not cleared it
    bool cancel = false;
    bool stop = false;
    std::thread thread;

    static void run(std::shared_ptr<WorkerLoop> self) {
        std::unique_lock<std::mutex> lock(self->mu);
        for (;;) {
            self->cv.wait(lock, [&] { return self->stop || self->job; });
            if (self->stop) return;
            std::function<void()> job = std::move(self->job);
            self->job = nullptr;
            lock.unlock();
            try {
                job();
            } catch (const std::exception& e) {
                NSLog("RVN error = %@", e);
            }
            job = nullptr;   // its references go before the next wait
            lock.lock();
        }
    }
};

LookupEngine::LookupEngine(EngineKind kind) : kind_(kind), worker_(std::make_shared<WorkerLoop>()) {
    worker_->thread = std::thread(&WorkerLoop::run, worker_);
}

void LookupEngine::setUpClass(Class*) {}

LookupEngine::~LookupEngine() {
    {
        std::lock_guard<std::mutex> lock(worker_->mu);
        worker_->stop = true;
    }
    worker_->cv.notify_all();
    if (worker_->thread.get_id() == std::this_thread::get_id())
        worker_->thread.detach();
    else if (worker_->thread.joinable())
        worker_->thread.join();
}

bool LookupEngine::hasWorker() const {
    std::lock_guard<std::mutex> lock(worker_->mu);
    return worker_->busy;
}

bool LookupEngine::startWorker(std::function<void()> body) {
    // The starter's lines reach the log before the worker's.
    LogBatch::flushThisThread();
    {
        std::lock_guard<std::mutex> lock(worker_->mu);
        if (worker_->busy) return false;
        worker_->busy = true;
        worker_->cancel = false;
        worker_->job = std::move(body);
    }
    worker_->cv.notify_one();
    return true;
}

void LookupEngine::clearWorker() {
    std::lock_guard<std::mutex> lock(worker_->mu);
    worker_->busy = false;
}

void LookupEngine::killThread() {
    std::lock_guard<std::mutex> lock(worker_->mu);
    if (worker_->busy) worker_->cancel = true;
}

bool LookupEngine::cancelRequested() const {
    std::lock_guard<std::mutex> lock(worker_->mu);
    return worker_->busy && worker_->cancel;
}

void LookupEngine::SetView(Object* view) {
    NSLog("SetNewView");
    attachView(view);
}

void LookupEngine::attachView(Object* view) {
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
