// Per-application preference domains and the user defaults over them.
//
// Each domain is one XML property-list file,
// <deviceHome>/Library/Preferences/<domain>.plist, shared by every process of
// the device. A process works on its cached copy of a domain (read lazily on
// first use) until it synchronises; synchronising takes an exclusive lock,
// re-reads the file, applies only the keys this process set or removed since
// its last synchronise, replaces the file atomically and makes the merged
// result the new cache. So two processes writing different keys lose neither.
//
// A damaged file is read as empty, moved aside to
// "<domain>.plist.damaged-<time>" and logged; the next synchronise writes the
// keys the cache holds. When the file cannot be written (read-only home),
// synchronise answers false and the cache keeps its values.
//
// Writing behind: a store may hand the file write to a writer thread of its
// own. The synchronise then takes the file lock itself, brings the cache up
// to date with the file and returns; the writer keeps the lock until the
// file is written. So a synchronise in another process (or another store)
// waits for that write and merges over it: every process sees the writes in
// the order the synchronises were made, and a late write never undoes a newer
// one. The process-wide store writes behind; flush() waits for the writer, and
// runs at exit. A forked child writes at once (its writer is not there).
//
// Domain names are bundle-identifier-like; a name that is empty or holds
// "/", ".." or NUL is refused: reads answer none, writes are dropped,
// synchronise answers false.
#pragma once

#include "PropertyList.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// One view of the preference files of a folder. The process-wide one
// (shared()) serves the calls below; tests open a second one on the same
// folder to play a second process.
enum class WriteBehind { Never, Always };

class PreferenceStore {
public:
    explicit PreferenceStore(std::string directory, WriteBehind policy = WriteBehind::Never);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // <deviceHome>/Library/Preferences; never destroyed.
    static PreferenceStore& shared();

    std::optional<PlistValue> copyValue(const Text& key, const Text& domain);
    // None removes the key.
    void setValue(const Text& key, const std::optional<PlistValue>& value, const Text& domain);
    // With the write behind, true once the write is handed over; a write
    // that then fails is logged and its changes wait for the next synchronise.
    bool synchronize(const Text& domain);
    // Waits until every write handed to the writer has landed.
    void flush();
    // Read-modify-write of one key under the file lock: `change` gets the
    // key's value as it is now (the file's, or this process's unsynchronised
    // one) and answers the new value (none removes), which is then
    // synchronised with the rest. False when the file cannot be locked or
    // read (nothing changed) or written (the change waits, as a set does).
    bool updateValue(const Text& key, const Text& domain,
                     const std::function<std::optional<PlistValue>(const std::optional<PlistValue>&)>& change);

    const std::string& directory() const { return dir_; }

private:
    struct Domain;
    Domain* domainFor(const Text& domain);   // null for a refused name; caller holds mu_
    void load(Domain& d);
    // `underLock` sees the file's values (before this process's changes) and
    // may add changes of its own; it runs only when the lock is held.
    bool writeMerged(Domain& d, const std::function<void(const PlistValue::Dictionary&)>& underLock = {});
    std::string moveAside(const std::string& path);
    bool writesBehind() const;
    // Takes the file lock and hands the write to the writer; false when it
    // cannot (the caller then writes at once). Caller holds mu_.
    bool writeBehind(Domain& d);
    void handOver(Domain& d);
    void waitForWriter(std::unique_lock<std::mutex>& lock, Domain& d);
    void writerLoop();
    friend struct StoreRegistry;
    void forkPrepare();
    void forkParent();
    void forkChild();

    std::string dir_;
    const WriteBehind policy_;
    const int creatorPid_;
    std::mutex mu_;
    std::condition_variable work_;      // the writer has a round to do
    std::condition_variable written_;   // a round has landed
    std::map<std::string, std::unique_ptr<Domain>> domains_;
    std::deque<Domain*> queue_;         // domains with a round to write
    std::thread* writer_ = nullptr;     // started on the first write behind
    bool stop_ = false;
};

std::optional<PlistValue> CFPreferencesCopyAppValue(const Text& key, const Text& domain);
void CFPreferencesSetAppValue(const Text& key, const std::optional<PlistValue>& value, const Text& domain);
bool CFPreferencesAppSynchronize(const Text& domain);

// The value under key when it is a string, else absent.
Text prefString(const Text& key, const Text& domain);

// The domain of standardUserDefaults(): the process's bundle identifier, set
// by the host; before that, $RINGVANE_BUNDLE_ID (absent when unset, and then
// the user defaults hold nothing).
void setStandardUserDefaultsDomain(const Text& domain);
Text standardUserDefaultsDomain();

class NSUserDefaults {
public:
    static NSUserDefaults& standardUserDefaults();

    std::optional<PlistValue> objectForKey(const Text& key) const;
    Text stringForKey(const Text& key) const;     // absent unless a string
    void setObject(const std::optional<PlistValue>& value, const Text& key);   // none removes
    void removeObjectForKey(const Text& key);
    bool synchronize();

private:
    NSUserDefaults() = default;
};
