#include "StartGate.h"

#include "common/Settings.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unordered_map>

void removeLastNrIfPresent() {
    const Text& domain = settings().appDomain();
    if (CFPreferencesCopyAppValue("lastNr", domain)) CFPreferencesSetAppValue("lastNr", std::nullopt, domain);
    CFPreferencesAppSynchronize(domain);
}

namespace {

// The file name under which the call stack shows this library's own code:
// the module that holds this function.
const std::string& ownFileNameBytes() {
    static const std::string name = [] {
        Dl_info info{};
        std::string n = "libringvane.so";
        if (dladdr(reinterpret_cast<void*>(&ownFileNameBytes), &info) && info.dli_fname) {
            n = info.dli_fname;
            auto slash = n.rfind('/');
            if (slash != std::string::npos) n = n.substr(slash + 1);
        }
        return n;
    }();
    return name;
}

// What the caller check learns about a return address: whether it lies in
// this library, and the caller text a replacement forms from its symbol line.
// Neither changes within a process, and the code addresses are few, so each
// is worked out once (dladdr and backtrace_symbols are slow).
struct FrameKey {
    const char* replacement;
    void* address;
    bool operator==(const FrameKey&) const = default;
};
struct FrameKeyHash {
    std::size_t operator()(const FrameKey& k) const {
        return std::hash<const void*>()(k.replacement) ^ (std::hash<void*>()(k.address) << 1);
    }
};

class FrameAnswers {
public:
    bool inOwnFile(void* address) {
        std::lock_guard<std::mutex> lock(mu_);
        auto [it, fresh] = own_.try_emplace(address, false);
        if (fresh) it->second = lookUpOwnFile(address);
        return it->second;
    }
    Text callerText(const char* replacement, void* address) {
        std::lock_guard<std::mutex> lock(mu_);
        auto [it, fresh] = callers_.try_emplace(FrameKey{replacement, address});
        if (fresh) {
            char** lines = backtrace_symbols(&address, 1);
            it->second = lines ? format("%s: caller: %s", replacement, lines[0]) : Text("");
            std::free(lines);
        }
        return it->second;
    }

private:
    static bool lookUpOwnFile(void* address) {
        Dl_info info{};
        if (!dladdr(address, &info) || !info.dli_fname) return false;
        const std::string f = info.dli_fname;
        const std::string& own = ownFileNameBytes();
        return f.size() >= own.size() && f.compare(f.size() - own.size(), std::string::npos, own) == 0;
    }

    std::mutex mu_;
    std::unordered_map<void*, bool> own_;
    std::unordered_map<FrameKey, Text, FrameKeyHash> callers_;
};

FrameAnswers& frameAnswers() {
    static FrameAnswers* answers = new FrameAnswers;   // replacements may run during exit
    return *answers;
}

}  // namespace

const Text& ownFileName() {
    static const Text name(ownFileNameBytes());
    return name;
}

Text callerTextOf(const char* replacement, void* const* frames, int count) {
    // The sender is the frame after the replacement's own.
    int own = 0;
    while (own < count - 1 && !frameAnswers().inOwnFile(frames[own])) ++own;
    if (count > own + 1) return frameAnswers().callerText(replacement, frames[own + 1]);
    NSLog("%s: *** Failed to generate backtrace.", replacement);
    return "";
}

void StartGate::reset(bool homeScreen) {
    homeScreen_ = homeScreen;
    searching = false;
    lastFrameStartTime = 0;
}

bool StartGate::callerAllows(const Text& caller) const {
    if (homeScreen_ && !caller.contains("IncomingCall")) {
        NSLog("Skipping2");
        return false;
    }
    if (caller.contains(ownFileName())) {
        NSLog("Skipping4");
        return false;
    }
    return true;
}

bool StartGate::startIsRecent(double now) {
    const double last = lastFrameStartTime;
    if (last == 0) return false;
    if (static_cast<float>(now - last) < 10.0f) return true;
    searching = false;
    return false;
}

bool StartGate::recentElseDropHandOver(double now) {
    const bool recent = startIsRecent(now);
    if (!recent) removeLastNrIfPresent();
    return recent;
}

bool StartGate::take(const Text& text, double now) {
    if (!text.isPresent() || searching) return false;
    searching = true;
    lastFrameStartTime = now;
    return true;
}
