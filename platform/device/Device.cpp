/*
 * Answers questions about the device from two separate stores. Facts about the device sit in
 * memory, start from environment variables on first use, and are copied in and out under one mutex
 * by get and put; the locale alone is passed on to the date code. Identifiers per domain and key
 * are looked up in a map of this process, then in a file, and only then made at random, with a
 * lock file keeping processes from making two.
 */
#include "Device.h"

#include "platform/crypto/Hmac.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty variable counts as unset, as does one that Text::fromUTF8 turns into an absent text. A
// null fallback then gives an absent Text, not an empty one.
Text fromEnv(const char* name, const char* fallback) {
    const char* e = std::getenv(name);
    if (e && *e) {
        Text t = Text::fromUTF8(e);
        if (t.isPresent()) return t;
    }
    return fallback ? Text(fallback) : Text();
}

// "375x667" gives 375 by 667. A malformed value such as "375", "375x" or "375x667pt" falls back as
// a whole, so one good half is never used.
CGRect screenFromEnv() {
    const CGRect fallback = CGRectMake(0, 0, 320, 568);
    const char* e = std::getenv("RINGVANE_SCREEN");
    if (!e || !*e) return fallback;
    char* end = nullptr;
    double w = std::strtod(e, &end);
    if (end == e || (*end != 'x' && *end != 'X')) return fallback;
    const char* hs = end + 1;
    double h = std::strtod(hs, &end);
    // Written as !(w > 0) so that NaN, which strtod can return, is turned away along with zero and
    // negatives.
    if (end == hs || *end != '\0' || !(w > 0) || !(h > 0)) return fallback;
    return CGRectMake(0, 0, w, h);
}

// The initialisers run once, when facts() first builds the object, so later changes to the
// environment have no effect.
struct Facts {
    std::mutex mu;
    Text bundleId = fromEnv("RINGVANE_BUNDLE_ID", nullptr);
    Text version = fromEnv("RINGVANE_SYSTEM_VERSION", "7.1.2");
    Text udid = fromEnv("RINGVANE_DEVICE_UDID", "0123456789abcdef0123456789abcdef01234567");
    Text mgUdid = fromEnv("RINGVANE_MG_UDID", nullptr);
    std::string machine = fromEnv("RINGVANE_HW_MACHINE", "iPhone6,1").utf8();
    CGRect screen = screenFromEnv();
};

Facts& facts() {
    static Facts* f = new Facts;   // never destroyed: read by threads still running at exit
    return *f;
}

// Returns a copy made while the lock is held, so a put on another thread cannot change what the
// caller holds.
template <class T>
T get(T Facts::*field) {
    Facts& f = facts();
    std::lock_guard<std::mutex> lock(f.mu);
    return f.*field;
}

template <class T>
void put(T Facts::*field, const T& value) {
    Facts& f = facts();
    std::lock_guard<std::mutex> lock(f.mu);
    f.*field = value;
}

}  // namespace

Text bundleIdentifier() { return get(&Facts::bundleId); }

void setBundleIdentifier(const Text& identifier) {
    put(&Facts::bundleId, identifier);
    setStandardUserDefaultsDomain(identifier);
}

Text systemVersion() { return get(&Facts::version); }
void setSystemVersion(const Text& version) { put(&Facts::version, version); }

Text uniqueIdentifier() { return get(&Facts::udid); }
void setUniqueIdentifier(const Text& udid) { put(&Facts::udid, udid); }

Text MGCopyAnswer(const Text& key) {
    if (key != Text("UniqueDeviceID")) return Text();
    return get(&Facts::mgUdid);
}

void setMobileGestaltUniqueDeviceID(const Text& udid) { put(&Facts::mgUdid, udid); }

int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t /*newlen*/) {
    if (!name || std::strcmp(name, "hw.machine") != 0) {
        errno = ENOENT;
        return -1;
    }
    if (newp) {
        errno = EPERM;
        return -1;
    }
    if (!oldlenp) {
        errno = EINVAL;
        return -1;
    }
    // One copy serves both the size and the bytes, so they agree even if setHardwareMachine runs
    // meanwhile.
    const std::string machine = get(&Facts::machine);
    const std::size_t needed = machine.size() + 1;
    if (!oldp) {
        *oldlenp = needed;
        return 0;
    }
    // "iPhone6,1" needs 10 bytes with its NUL. Given room for 4, "iPho" is copied without a NUL,
    // *oldlenp becomes 4 and the call ends in ENOMEM.
    const std::size_t n = *oldlenp < needed ? *oldlenp : needed;
    std::memcpy(oldp, machine.c_str(), n);
    *oldlenp = n;
    if (n < needed) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

void setHardwareMachine(const Text& machine) { put(&Facts::machine, machine.utf8()); }

CGRect mainScreenBounds() { return get(&Facts::screen); }
void setMainScreenBounds(const CGRect& bounds) { put(&Facts::screen, bounds); }

Text deviceLocaleIdentifier() { return currentLocaleIdentifier(); }
void setDeviceLocaleIdentifier(const Text& localeId) { setCurrentLocaleIdentifier(localeId); }

// ---- persistent device-identifier store

namespace {

constexpr std::size_t kIdentifierDigits = 40;

bool isIdentifier(const std::string& s) {
    if (s.size() != kIdentifierDigits) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<std::string> randomIdentifier() {
    unsigned char bytes[kIdentifierDigits / 2];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted or return fewer bytes than asked for, so the loop goes on
        // from what it already has.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    std::string hex = hexUpper(bytes, sizeof bytes);
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

std::optional<std::string> readIdentifier(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Larger than the 41 bytes writeIdentifier stores, so stray text right after the digits is
    // read too and fails isIdentifier.
    char buf[64];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::string s(buf, static_cast<std::size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!isIdentifier(s)) return std::nullopt;
    return s;
}

// Writes a temporary file beside the target and renames it over, so a reader without the lock
// never meets a half-written identifier. The fsync comes first so that the name is not switched to
// data that has yet to reach the disk.
bool writeIdentifier(const std::string& path, const std::string& id) {
    std::string tmpl = path + ".tmp.XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    const std::string line = id + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    // close stands before ok so that the descriptor is closed even after a failed write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

struct IdentifierStore {
    std::mutex mu;
    std::map<std::string, std::string> known;   // the names as hashed -> identifier
};

IdentifierStore& identifierStore() {
    static IdentifierStore* s = new IdentifierStore;
    return *s;
}

}  // namespace

Text UDIDForDomainUsingKey(const Text& domain, const Text& key) {
    if (domain.isAbsent() || key.isAbsent()) return Text();
    // The names never reach the path: the file is named by a digest of both.
    const std::string d = domain.utf8(), k = key.utf8();
    // The length keeps pairs apart: "ab" with "c" gives "2:abc", "a" with "bc" gives "1:abc".
    // Changing this form would change the file names and orphan stored identifiers.
    const std::string names = std::to_string(d.size()) + ":" + d + k;

    IdentifierStore& store = identifierStore();
    // Held through the disk work too, so threads asking for the same new pair get one identifier.
    std::lock_guard<std::mutex> guard(store.mu);
    if (auto it = store.known.find(names); it != store.known.end()) return Text(it->second);
    const auto digest = sha256(names);
    const std::string fileName = hexUpper(digest.data(), digest.size());

    const std::string dir = deviceHomePath() + "/Library/Identifiers";
    const std::string path = dir + "/" + fileName;
    std::optional<std::string> id = readIdentifier(path);
    if (!id) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // The lock has its own file because rename replaces the identifier file, and a lock on
        // that would stay with the old one.
        int lockFd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0) {
            NSLog("Identifiers: cannot open the store (%s)", std::strerror(errno));
            return Text();
        }
        int rc;
        do {
            rc = ::flock(lockFd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        // Another process may have made it while we waited.
        id = readIdentifier(path);
        if (!id) {
            id = randomIdentifier();
            if (!id || !writeIdentifier(path, *id)) {
                NSLog("Identifiers: cannot write the store (%s)", std::strerror(errno));
                ::close(lockFd);
                return Text();
            }
        }
        ::close(lockFd);
    }
    // Reached only with an identifier in hand, so a failed attempt is tried afresh on the next
    // call.
    store.known[names] = *id;
    return Text(*id);
}
