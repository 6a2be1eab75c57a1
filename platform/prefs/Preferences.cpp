#include "Preferences.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// An exclusive flock on "<file>.lock", released on destruction.
class FileLock {
public:
    explicit FileLock(const std::string& file) {
        const std::string path = file + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);   // closing drops the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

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

PreferenceStore::PreferenceStore(std::string directory) : dir_(std::move(directory)) {}
PreferenceStore::~PreferenceStore() = default;

PreferenceStore& PreferenceStore::shared() {
    // Never destroyed: preferences may be touched while the process exits.
    static PreferenceStore* store = new PreferenceStore(deviceHomePath() + "/Library/Preferences");
    return *store;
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
    PlistFileResult r = readPlistFile(d.file);
    if (isDamaged(r)) {
        // Look again under the lock: another process may have replaced it.
        FileLock lock(d.file);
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
FileStamp stampOf(const std::string& file) {
    FileStamp st;
    struct stat sb {};
    if (::stat(file.c_str(), &sb) != 0) return st;
    st.valid = true;
    st.dev = sb.st_dev;
    st.ino = sb.st_ino;
    st.size = sb.st_size;
    st.mtimeSec = sb.st_mtim.tv_sec;
    st.mtimeNsec = sb.st_mtim.tv_nsec;
    return st;
}
}  // namespace

bool PreferenceStore::writeMerged(Domain& d, const std::function<void(const PlistValue::Dictionary&)>& underLock) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    FileLock lock(d.file);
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
    d.seen = {};
    if (isDictionary(r)) {
        d.seen = stampOf(d.file);
        merged = std::move(*r.value.dictionary());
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
    applyChanges(merged, d.changed);
    if (mustWrite && !writePlistFileAtomically(d.file, PlistValue(merged))) {
        d.cache = std::move(merged);    // changes stay pending for the next try
        return false;
    }
    if (mustWrite) d.seen = stampOf(d.file);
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
    std::lock_guard<std::mutex> lock(mu_);
    Domain* d = domainFor(domain);
    if (!d) return false;
    load(*d);
    if (d->changed.empty() && d->seen.valid && stampOf(d->file) == d->seen) return true;
    return writeMerged(*d);
}

bool PreferenceStore::updateValue(
    const Text& key, const Text& domain,
    const std::function<std::optional<PlistValue>(const std::optional<PlistValue>&)>& change) {
    if (key.isAbsent()) return false;
    std::lock_guard<std::mutex> lock(mu_);
    Domain* d = domainFor(domain);
    if (!d) return false;
    load(*d);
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
