#include "Preferences.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

// A domain's lock file, open, and which file it is.
struct LockFile {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Which file a path names, and its state (a replace makes a new inode).
struct FileStamp {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};

struct PreferenceStore::Domain {
    std::string file;                 // "<dir>/<name>.plist"
    bool loaded = false;
    PlistValue::Dictionary cache;
    // Keys set (value) or removed (none) since the last synchronise.
    std::map<std::string, std::optional<PlistValue>> changed;
    // The file as the cache last saw it under the lock; while it is still
    // that file and nothing changed here, synchronising has nothing to do.
    FileStamp seen;
    // That file, held open: its inode number cannot go to a later file
    // meanwhile, so a replaced file never looks like the one seen.
    int seenFd = -1;
    LockFile lockFile;   // "<file>.lock", kept open (FileLock)
    ~Domain() {
        if (seenFd >= 0) ::close(seenFd);
    }
    // Takes the file as it is now as the one seen (or none).
    void see(bool now);
    // What that file holds (while seen is valid).
    PlistValue::Dictionary fileValues;

    // Writing behind. While heldLock is set (the lock file) the writer holds the
    // file lock for this domain, so the cache is what the file is about to be.
    int heldLock = -1;
    std::optional<PlistValue::Dictionary> snapshot;   // the next round to write
    // Changes the rounds not yet written carry: they wait again when a round
    // fails.
    std::map<std::string, std::optional<PlistValue>> inFlight;
    unsigned long rounds = 0, roundsWritten = 0;
    bool lastRoundOk = true;
};

namespace {

// Bundle-identifier-like names only; nothing that leaves the folder.
std::optional<std::string> fileNameFor(const Text& domain) {
    if (domain.isEmpty()) return std::nullopt;
    std::optional<std::string> s = domain.toUTF8Checked();
    if (!s || s->find('/') != std::string::npos || s->find('\0') != std::string::npos ||
        s->find("..") != std::string::npos)
        return std::nullopt;
    return *s + ".plist";
}

// A flock on "<file>.lock" (exclusive unless said), released on destruction.
// The lock file stays open in its domain, so a lock costs a stat and a flock;
// it is opened again when the path names another file by now. A shared lock
// does not make the lock file: without it nobody is writing. Only one lock of
// a domain at a time: two on the one open file would not exclude each other.
class FileLock {
public:
    FileLock(LockFile& lf, const std::string& file, int mode = LOCK_EX) : lf_(lf) {
        const std::string path = file + ".lock";
        struct stat named {};
        const bool exists = ::stat(path.c_str(), &named) == 0;
        if (lf.fd >= 0 && (!exists || named.st_dev != lf.dev || named.st_ino != lf.ino)) lf.close();
        if (lf.fd < 0) {
            int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (mode == LOCK_EX ? O_CREAT : 0), 0600);
            if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat opened {};
            if (fd < 0) return;
            if (::fstat(fd, &opened) != 0) {
                ::close(fd);
                return;
            }
            lf.fd = fd;
            lf.dev = opened.st_dev;
            lf.ino = opened.st_ino;
        }
        while (::flock(lf.fd, mode) != 0)
            if (errno != EINTR) return;
        held_ = true;
    }
    ~FileLock() {
        if (held_) ::flock(lf_.fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return held_; }
    // The lock goes to the caller, who unlocks the domain's lock file.
    int release() {
        held_ = false;
        return lf_.fd;
    }

private:
    LockFile& lf_;
    bool held_ = false;
};

// Whether applying the changes would leave the values as they are.
bool changesNothing(const PlistValue::Dictionary& values,
                    const std::map<std::string, std::optional<PlistValue>>& changed) {
    for (const auto& [k, v] : changed) {
        auto it = values.find(k);
        if (v ? (it == values.end() || it->second != *v) : it != values.end()) return false;
    }
    return true;
}

void applyChanges(PlistValue::Dictionary& into, const std::map<std::string, std::optional<PlistValue>>& changed) {
    for (const auto& [k, v] : changed) {
        if (v)
            into[k] = *v;
        else
            into.erase(k);
    }
}

bool isDictionary(const PlistFileResult& r) {
    return r.status == PlistFileStatus::Ok && r.value.dictionary();
}

// Paths and reasons as log arguments, whatever their bytes.
Text shown(const std::string& s) {
    Text t = Text::fromUTF8(s);
    return t.isAbsent() ? Text::fromLatin1(s) : t;
}

bool isDamaged(const PlistFileResult& r) {
    return r.status == PlistFileStatus::Invalid || (r.status == PlistFileStatus::Ok && !r.value.dictionary());
}

}  // namespace

// The stores of the process, so that a fork finds no store's state half
// changed and its child leaves the parent's writes to the parent.
struct StoreRegistry {
    std::mutex mu;
    std::vector<PreferenceStore*> stores;

    static StoreRegistry& get() {
        static StoreRegistry* r = [] {
            auto* made = new StoreRegistry;
            ::pthread_atfork(
                [] {
                    StoreRegistry& r = get();
                    r.mu.lock();
                    for (PreferenceStore* s : r.stores) s->forkPrepare();
                },
                [] {
                    StoreRegistry& r = get();
                    for (PreferenceStore* s : r.stores) s->forkParent();
                    r.mu.unlock();
                },
                [] {
                    StoreRegistry& r = get();
                    for (PreferenceStore* s : r.stores) s->forkChild();
                    r.mu.unlock();
                });
            return made;
        }();
        return *r;
    }
};

PreferenceStore::PreferenceStore(std::string directory, WriteBehind policy)
    : dir_(std::move(directory)), policy_(policy), creatorPid_(static_cast<int>(::getpid())) {
    StoreRegistry& r = StoreRegistry::get();
    std::lock_guard<std::mutex> lock(r.mu);
    r.stores.push_back(this);
}

PreferenceStore::~PreferenceStore() {
    {
        StoreRegistry& r = StoreRegistry::get();
        std::lock_guard<std::mutex> lock(r.mu);
        r.stores.erase(std::remove(r.stores.begin(), r.stores.end(), this), r.stores.end());
    }
    flush();
    std::thread* writer = nullptr;
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        writer = writer_;
        writer_ = nullptr;
    }
    work_.notify_all();
    if (writer) {
        writer->join();
        delete writer;
    }
}

PreferenceStore& PreferenceStore::shared() {
    // Never destroyed: preferences may be touched while the process exits.
    static PreferenceStore* store = [] {
        auto* s = new PreferenceStore(deviceHomePath() + "/Library/Preferences", WriteBehind::Always);
        std::atexit([] { shared().flush(); });
        return s;
    }();
    return *store;
}

bool PreferenceStore::writesBehind() const {
    return policy_ == WriteBehind::Always && static_cast<int>(::getpid()) == creatorPid_;
}

void PreferenceStore::forkPrepare() { mu_.lock(); }
void PreferenceStore::forkParent() { mu_.unlock(); }

void PreferenceStore::forkChild() {
    // The parent's writer writes what it holds; the child starts from a
    // cache that already shows it, and synchronises at once from now on.
    for (auto& [name, d] : domains_) {
        // The lock file is the parent's open file: unlocking it here would
        // unlock the parent's write. The child opens its own.
        d->lockFile.close();
        d->heldLock = -1;
        d->snapshot.reset();
        d->inFlight.clear();
        d->roundsWritten = d->rounds;
        d->see(false);
    }
    queue_.clear();
    writer_ = nullptr;   // that thread is not in this process
    mu_.unlock();
}

PreferenceStore::Domain* PreferenceStore::domainFor(const Text& domain) {
    std::optional<std::string> name = fileNameFor(domain);
    if (!name) {
        NSLog("Preferences: refusing domain name %@", domain);
        return nullptr;
    }
    std::unique_ptr<Domain>& d = domains_[*name];
    if (!d) {
        d = std::make_unique<Domain>();
        d->file = dir_ + "/" + *name;
    }
    return d.get();
}

std::string PreferenceStore::moveAside(const std::string& path) {
    const std::string base = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string target = base;
    struct stat st;
    for (int n = 1; ::lstat(target.c_str(), &st) == 0; ++n) target = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0) return std::string();
    return target;
}

void PreferenceStore::load(Domain& d) {
    if (d.loaded) return;
    d.loaded = true;
    PlistFileResult r;
    {
        // A write another process handed to its writer lands first.
        FileLock shared(d.lockFile, d.file, LOCK_SH);
        r = readPlistFile(d.file);
    }
    if (isDamaged(r)) {
        // Look again under the lock: another process may have replaced it.
        FileLock lock(d.lockFile, d.file);
        if (lock.held()) r = readPlistFile(d.file);
        if (isDamaged(r)) {
            const std::string why = r.status == PlistFileStatus::Invalid ? r.error : "not a dictionary";
            const std::string aside = lock.held() ? moveAside(d.file) : std::string();
            if (aside.empty())
                NSLog("Preferences: damaged file %@ read as empty (%@); could not move it aside", shown(d.file),
                      shown(why));
            else
                NSLog("Preferences: damaged file %@ read as empty (%@), moved aside to %@", shown(d.file), shown(why),
                      shown(aside));
        }
    } else if (r.status == PlistFileStatus::Unreadable) {
        NSLog("Preferences: cannot read %@ (%@)", shown(d.file), shown(r.error));
    }
    if (isDictionary(r)) d.cache = std::move(*r.value.dictionary());
}

namespace {
FileStamp stampFrom(const struct stat& sb) {
    FileStamp st;
    st.valid = true;
    st.dev = sb.st_dev;
    st.ino = sb.st_ino;
    st.size = sb.st_size;
    st.mtimeSec = sb.st_mtim.tv_sec;
    st.mtimeNsec = sb.st_mtim.tv_nsec;
    return st;
}

FileStamp stampOf(const std::string& file) {
    struct stat sb {};
    if (::stat(file.c_str(), &sb) != 0) return FileStamp{};
    return stampFrom(sb);
}

// The file held open and its stamp; -1 (and no stamp) when it cannot be.
int openStamped(const std::string& file, FileStamp& stamp) {
    stamp = {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat sb {};
    if (fd < 0) return -1;
    if (::fstat(fd, &sb) != 0) {
        ::close(fd);
        return -1;
    }
    stamp = stampFrom(sb);
    return fd;
}
}  // namespace

void PreferenceStore::Domain::see(bool now) {
    if (seenFd >= 0) ::close(seenFd);
    seenFd = -1;
    seen = {};
    if (now) seenFd = openStamped(file, seen);
}

bool PreferenceStore::writeMerged(Domain& d, const std::function<void(const PlistValue::Dictionary&)>& underLock) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    FileLock lock(d.lockFile, d.file);
    PlistFileResult r = readPlistFile(d.file);
    if (!lock.held()) {
        // Cannot lock, so cannot write either; still show what others wrote.
        if (isDictionary(r)) {
            PlistValue::Dictionary merged = std::move(*r.value.dictionary());
            applyChanges(merged, d.changed);
            d.cache = std::move(merged);
        }
        return false;
    }
    PlistValue::Dictionary merged;
    bool mustWrite = !d.changed.empty();
    d.see(false);
    if (isDictionary(r)) {
        d.see(true);
        merged = std::move(*r.value.dictionary());
        d.fileValues = merged;
    } else if (isDamaged(r)) {
        const std::string why = r.status == PlistFileStatus::Invalid ? r.error : "not a dictionary";
        const std::string aside = moveAside(d.file);
        NSLog("Preferences: damaged file %@ (%@) moved aside to %@; writing this process's values", shown(d.file),
              shown(why), aside.empty() ? Text("(nowhere)") : shown(aside));
        merged = d.cache;     // everything this process knows, its changes included
        mustWrite = true;
    } else if (r.status == PlistFileStatus::Unreadable) {
        // Writing now would throw away whatever the file holds.
        NSLog("Preferences: cannot read %@ (%@); not synchronised", shown(d.file), shown(r.error));
        return false;
    }
    if (underLock) {
        underLock(merged);
        mustWrite = mustWrite || !d.changed.empty();
    }
    // A synchronise that changes nothing writes nothing.
    if (mustWrite && isDictionary(r) && changesNothing(merged, d.changed)) mustWrite = false;
    applyChanges(merged, d.changed);
    if (mustWrite && !writePlistFileAtomically(d.file, PlistValue(merged))) {
        d.cache = std::move(merged);    // changes stay pending for the next try
        return false;
    }
    if (mustWrite) d.see(true);
    if (d.seen.valid) d.fileValues = merged;
    d.cache = std::move(merged);
    d.changed.clear();
    return true;
}

std::optional<PlistValue> PreferenceStore::copyValue(const Text& key, const Text& domain) {
    if (key.isAbsent()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mu_);
    Domain* d = domainFor(domain);
    if (!d) return std::nullopt;
    load(*d);
    auto it = d->cache.find(key.utf8());
    if (it == d->cache.end()) return std::nullopt;
    return it->second;
}

void PreferenceStore::setValue(const Text& key, const std::optional<PlistValue>& value, const Text& domain) {
    if (key.isAbsent()) return;
    std::lock_guard<std::mutex> lock(mu_);
    Domain* d = domainFor(domain);
    if (!d) return;
    load(*d);
    const std::string k = key.utf8();
    std::optional<PlistValue> v = value && !value->isNone() ? value : std::nullopt;
    if (v)
        d->cache[k] = *v;
    else
        d->cache.erase(k);
    d->changed[k] = std::move(v);
}

bool PreferenceStore::synchronize(const Text& domain) {
    std::unique_lock<std::mutex> lock(mu_);
    Domain* d = domainFor(domain);
    if (!d) return false;
    load(*d);
    if (d->heldLock >= 0) {
        // Our writer holds the file: nobody else can have written it, and
        // the new changes go in the writer's next round.
        if (d->changed.empty()) return true;
        handOver(*d);
        if (writesBehind()) return true;
        const unsigned long round = d->rounds;
        written_.wait(lock, [&] { return d->roundsWritten >= round; });
        return d->lastRoundOk;
    }
    if (!d->changed.empty() && writesBehind() && writeBehind(*d)) return true;
    if (d->changed.empty() && d->seen.valid) {
        // Nothing to write: the file is read again only when it changed. A
        // write another process handed to its writer lands first.
        FileLock shared(d->lockFile, d->file, LOCK_SH);
        if (stampOf(d->file) == d->seen) return true;
    }
    return writeMerged(*d);
}

bool PreferenceStore::writeBehind(Domain& d) {
    FileLock lock(d.lockFile, d.file);
    if (!lock.held()) return false;   // the plain synchronise makes the folder, or says why not
    const FileStamp now = stampOf(d.file);
    if (!d.seen.valid || now != d.seen) {
        // Another writer came in between: take its values now, so that this
        // process reads them at once, as after any synchronise.
        PlistFileResult r = readPlistFile(d.file);
        PlistValue::Dictionary merged;
        if (isDictionary(r))
            merged = std::move(*r.value.dictionary());
        else if (r.status != PlistFileStatus::Missing)
            return false;   // damaged or unreadable: the plain synchronise deals with it
        const bool nothing = r.status == PlistFileStatus::Ok && changesNothing(merged, d.changed);
        if (r.status == PlistFileStatus::Ok) d.fileValues = merged;
        applyChanges(merged, d.changed);
        d.cache = std::move(merged);
        if (nothing) {
            d.changed.clear();
            d.see(true);
            return true;
        }
    } else if (changesNothing(d.fileValues, d.changed)) {
        d.changed.clear();
        return true;
    }
    d.heldLock = lock.release();
    handOver(d);
    return true;
}

void PreferenceStore::handOver(Domain& d) {
    for (auto& [k, v] : d.changed) d.inFlight[k] = std::move(v);
    d.changed.clear();
    const bool queued = d.snapshot.has_value();
    d.snapshot = d.cache;
    ++d.rounds;
    if (!queued) queue_.push_back(&d);
    if (!writer_) writer_ = new std::thread(&PreferenceStore::writerLoop, this);
    work_.notify_one();
}

void PreferenceStore::writerLoop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Domain& d = *queue_.front();
        queue_.pop_front();
        if (!d.snapshot) continue;
        PlistValue content(std::move(*d.snapshot));
        d.snapshot.reset();
        const unsigned long round = d.rounds;
        std::map<std::string, std::optional<PlistValue>> carried = std::move(d.inFlight);
        d.inFlight.clear();
        lock.unlock();
        const bool ok = writePlistFileAtomically(d.file, content);
        // The file lock is still ours: the file just written is the one to
        // see, opened before the store's lock is taken again.
        FileStamp writtenStamp;
        const int written = ok ? openStamped(d.file, writtenStamp) : -1;
        lock.lock();
        int replaced = -1;
        if (ok) {
            replaced = std::exchange(d.seenFd, written);
            d.seen = writtenStamp;
            d.fileValues.swap(*content.dictionary());   // the old values go below
        } else {
            NSLog("Preferences: cannot write %@; the changes wait for the next synchronise", shown(d.file));
            for (auto& [k, v] : carried) d.changed.emplace(k, std::move(v));   // later changes win
            d.see(false);
        }
        d.lastRoundOk = ok;
        d.roundsWritten = round;
        if (!d.snapshot && d.heldLock >= 0) {
            ::flock(d.heldLock, LOCK_UN);   // the file is written: others may go on
            d.heldLock = -1;
        }
        written_.notify_all();
        // What the round replaced goes while nobody waits for the store: the
        // values the file held, the changes carried, the file seen before.
        lock.unlock();
        content = PlistValue();
        carried.clear();
        if (replaced >= 0) ::close(replaced);
        lock.lock();
    }
}

void PreferenceStore::waitForWriter(std::unique_lock<std::mutex>& lock, Domain& d) {
    written_.wait(lock, [&] { return d.heldLock < 0; });
}

void PreferenceStore::flush() {
    std::unique_lock<std::mutex> lock(mu_);
    written_.wait(lock, [&] {
        for (const auto& [name, d] : domains_)
            if (d->heldLock >= 0) return false;
        return true;
    });
}

bool PreferenceStore::updateValue(
    const Text& key, const Text& domain,
    const std::function<std::optional<PlistValue>(const std::optional<PlistValue>&)>& change) {
    if (key.isAbsent()) return false;
    std::unique_lock<std::mutex> lock(mu_);
    Domain* d = domainFor(domain);
    if (!d) return false;
    load(*d);
    // The file lock is our writer's until it is done.
    waitForWriter(lock, *d);
    const std::string k = key.utf8();
    bool changed = false;
    const bool written = writeMerged(*d, [&](const PlistValue::Dictionary& fresh) {
        std::optional<PlistValue> current;
        if (auto own = d->changed.find(k); own != d->changed.end())
            current = own->second;
        else if (auto it = fresh.find(k); it != fresh.end())
            current = it->second;
        std::optional<PlistValue> next = change(current);
        if (next && next->isNone()) next.reset();
        d->changed[k] = std::move(next);
        changed = true;
    });
    return written && changed;
}

std::optional<PlistValue> CFPreferencesCopyAppValue(const Text& key, const Text& domain) {
    return PreferenceStore::shared().copyValue(key, domain);
}

void CFPreferencesSetAppValue(const Text& key, const std::optional<PlistValue>& value, const Text& domain) {
    PreferenceStore::shared().setValue(key, value, domain);
}

bool CFPreferencesAppSynchronize(const Text& domain) {
    return PreferenceStore::shared().synchronize(domain);
}

Text prefString(const Text& key, const Text& domain) {
    std::optional<PlistValue> v = CFPreferencesCopyAppValue(key, domain);
    return v ? v->text() : Text();
}

namespace {

struct StandardDomain {
    std::mutex mu;
    Text domain = [] {
        const char* e = std::getenv("RINGVANE_BUNDLE_ID");
        return e && *e ? Text::fromUTF8(e) : Text();
    }();
};

StandardDomain& standardDomain() {
    static StandardDomain* s = new StandardDomain;
    return *s;
}

}  // namespace

void setStandardUserDefaultsDomain(const Text& domain) {
    StandardDomain& s = standardDomain();
    std::lock_guard<std::mutex> lock(s.mu);
    s.domain = domain;
}

Text standardUserDefaultsDomain() {
    StandardDomain& s = standardDomain();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.domain;
}

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
    static NSUserDefaults* defaults = new NSUserDefaults;
    return *defaults;
}

std::optional<PlistValue> NSUserDefaults::objectForKey(const Text& key) const {
    const Text domain = standardUserDefaultsDomain();
    if (domain.isAbsent()) return std::nullopt;
    return CFPreferencesCopyAppValue(key, domain);
}

Text NSUserDefaults::stringForKey(const Text& key) const {
    std::optional<PlistValue> v = objectForKey(key);
    return v ? v->text() : Text();
}

void NSUserDefaults::setObject(const std::optional<PlistValue>& value, const Text& key) {
    const Text domain = standardUserDefaultsDomain();
    if (domain.isAbsent()) return;
    CFPreferencesSetAppValue(key, value, domain);
}

void NSUserDefaults::removeObjectForKey(const Text& key) { setObject(std::nullopt, key); }

bool NSUserDefaults::synchronize() {
    const Text domain = standardUserDefaultsDomain();
    if (domain.isAbsent()) return false;
    return CFPreferencesAppSynchronize(domain);
}
