/*
 * Loads the deployment settings and hands one object to the whole process. load() turns a property
 * list into a Settings object and throws at the first entry that is absent or of the wrong type or
 * form, so signingKey() can rely on the format. settings() publishes the object through an atomic
 * pointer, and reloadSettings() swaps in a newer one under the same mutex. The sample functions at
 * the end build and write values that pass these checks.
 */
#include "common/Settings.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Escapes.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/random.h>

namespace {

bool isBase64Char(char16_t c) { return base64Value(c) >= 0 || c == u'='; }

// True for an empty text as well, so a caller that needs content must check the length too. "="
// passes at any position.
bool allBase64(const Text& t) {
    for (char16_t c : t.units())
        if (!isBase64Char(c)) return false;
    return true;
}

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw Exception("SettingsError", "settings file " + path + ": " + what);
}

[[noreturn]] void failKey(const std::string& path, const char* key, const std::string& what) {
    fail(path, std::string("key \"") + key + "\" " + what);
}

// Checks presence and type only: an empty string passes here.
Text stringFor(const PlistValue& dict, const std::string& path, const char* key) {
    const PlistValue* v = dict.find(key);
    if (!v) failKey(path, key, "is missing");
    if (!v->isString()) failKey(path, key, "is not a string");
    return v->text();
}

Text fixedLength(const PlistValue& dict, const std::string& path, const char* key, std::size_t length) {
    Text t = stringFor(dict, path, key);
    if (t.length() != length) failKey(path, key, "must have " + std::to_string(length) + " characters");
    return t;
}

Text keyMaterial(const PlistValue& dict, const std::string& path, const char* key, std::size_t length) {
    // The length comes first, since an empty text would pass the alphabet check.
    Text t = fixedLength(dict, path, key, length);
    if (!allBase64(t)) failKey(path, key, "must hold base64 characters only");
    return t;
}

std::string randomKeyText(std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the
        // loop goes on from got until the buffer is full. Any other failure throws rather than
        // leave zero bytes in a key.
        ssize_t n = ::getrandom(bytes.data() + got, length - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Exception("SettingsError", std::string("no random bytes: ") + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes) out.push_back(kBase64Alphabet[b & 63]);   // 256 is a multiple of 64: uniform
    return out;
}

}  // namespace

Settings Settings::load(const std::string& path) {
    PlistFileResult r = readPlistFile(path);
    switch (r.status) {
    case PlistFileStatus::Missing:
    case PlistFileStatus::Unreadable:
        fail(path, "cannot be read (" + r.error + ")");
    case PlistFileStatus::Invalid:
        fail(path, "is not a valid property list (" + r.error + ")");
    case PlistFileStatus::Ok:
        break;
    }
    const PlistValue& d = r.value;
    if (!d.dictionary()) fail(path, "does not hold a dictionary");

    Settings s;
    s.path_ = path;
    s.appDomain_ = stringFor(d, path, "appDomain");
    s.appBundlePath_ = stringFor(d, path, "appBundlePath");
    s.serviceHost_ = stringFor(d, path, "serviceHost");
    s.fallbackHost_ = stringFor(d, path, "fallbackHost");
    s.serviceDomain_ = stringFor(d, path, "serviceDomain");
    s.enquiryHost_ = stringFor(d, path, "enquiryHost");
    s.iconDirectoryHost_ = stringFor(d, path, "iconDirectoryHost");
    s.iconDirectoryApiHost_ = stringFor(d, path, "iconDirectoryApiHost");
    s.iconDirectoryImage_ = stringFor(d, path, "iconDirectoryImage");
    s.adUnitIdentifier_ = stringFor(d, path, "adUnitIdentifier");
    s.adPublisherIdentifier_ = stringFor(d, path, "adPublisherIdentifier");
    s.replyMarker_ = fixedLength(d, path, "replyMarker", 6);
    s.signingKeyFormat_ = stringFor(d, path, "signingKeyFormat");
    s.signingKeyInfix_ = keyMaterial(d, path, "signingKeyInfix", 11);
    s.signingKeyPart_ = keyMaterial(d, path, "signingKeyPart", 43);
    s.deviceIdentifierKey_ = fixedLength(d, path, "deviceIdentifierKey", 27);

    // The preference domain becomes a file name.
    const std::string domain = s.appDomain_.utf8();
    // A slash or ".." could lead out of the intended directory, and a NUL would end the path early
    // in a C call. "a..b" is refused too.
    if (domain.empty() || domain.find('/') != std::string::npos || domain.find("..") != std::string::npos ||
        domain.find('\0') != std::string::npos)
        failKey(path, "appDomain", "must be a bundle-identifier-like name");

    // Replies carry base64; the marker must be told apart from it.
    if (allBase64(s.replyMarker_)) failKey(path, "replyMarker", "must hold a character outside the base64 alphabet");

    // Two markers split the format into exactly three pieces, and 21 fixed characters plus two
    // markers of 2 make 25. Pieces may be empty: a format that ends in "%@%@" gives one piece of
    // 21 characters and two empty ones.
    const std::vector<Text> fixed = s.signingKeyFormat_.split(Text("%@"));
    if (fixed.size() != 3 || s.signingKeyFormat_.length() != 25)
        failKey(path, "signingKeyFormat", "must have 21 fixed characters and two \"%@\"");
    for (const Text& piece : fixed)
        if (!allBase64(piece)) failKey(path, "signingKeyFormat", "must hold base64 characters besides the two \"%@\"");
    return s;
}

Text Settings::signingKey(const Text& keyPart) const {
    // at() finds all three pieces because load() accepted the format. With the stored key part the
    // lengths add up to 21 + 11 + 43 = 75; an absent part counts as empty and leaves 32.
    const std::vector<Text> fixed = signingKeyFormat_.split(Text("%@"));
    return fixed.at(0) + signingKeyInfix_ + fixed.at(1) + (keyPart.isAbsent() ? Text::empty() : keyPart) +
           fixed.at(2);
}

std::string settingsPath() {
    const char* e = std::getenv("RINGVANE_SETTINGS");
    // A variable that is set but empty counts as not set.
    if (e && *e) return e;
    return deviceHomePath() + "/settings.plist";
}

namespace {
std::mutex loadMu;
std::atomic<const Settings*> current{nullptr};
}  // namespace

// Each read is kept for the life of the process, so no reference dangles.
const Settings& settings() {
    // The acquire load pairs with the store that published the pointer, so a reader without the
    // lock sees a fully built object.
    if (const Settings* s = current.load(std::memory_order_acquire)) return *s;
    std::lock_guard lock(loadMu);
    // Another thread may have stored an object while this one waited for the lock, hence the
    // second test. If load() throws, the pointer stays null.
    if (!current.load(std::memory_order_relaxed)) current.store(new Settings(Settings::load(settingsPath())));
    return *current.load(std::memory_order_acquire);
}

void reloadSettings() {
    std::lock_guard lock(loadMu);
    // The file is read before the pointer changes, so a failed read throws and leaves the former
    // settings in use.
    current.store(new Settings(Settings::load(settingsPath())), std::memory_order_release);
}

PlistValue::Dictionary sampleSettings(const std::string& serviceHostPort, const std::string& fallbackHostPort) {
    PlistValue::Dictionary d;
    d["appDomain"] = "com.example.ringvane";
    d["appBundlePath"] = Text(deviceHomePath() + "/Applications/RingvaneApp.app");
    d["serviceHost"] = Text(serviceHostPort);
    d["fallbackHost"] = Text(fallbackHostPort.empty() ? serviceHostPort : fallbackHostPort);
    d["serviceDomain"] = "lookup.example";
    d["enquiryHost"] = "enquiry.example";
    d["iconDirectoryHost"] = "icondirectory.example";
    d["iconDirectoryApiHost"] = "api.icondirectory.example";
    d["iconDirectoryImage"] = "icondirectory.png";
    d["adUnitIdentifier"] = "sample-ad-unit";
    d["adPublisherIdentifier"] = "sample-publisher";
    // Six characters, with "#" as the one outside the base64 alphabet that load() asks for.
    d["replyMarker"] = "RV#ENC";
    d["signingKeyFormat"] = Text(randomKeyText(21) + "%@%@");
    d["signingKeyInfix"] = Text(randomKeyText(11));
    d["signingKeyPart"] = Text(randomKeyText(43));
    d["deviceIdentifierKey"] = "RingvaneDeviceIdentifierKey";
    return d;
}

void writeSettings(const std::string& path, const PlistValue::Dictionary& values) {
    if (!writePlistFileAtomically(path, PlistValue(values), 0600))
        fail(path, std::string("cannot be written (") + std::strerror(errno) + ")");
}

void writeSampleSettings(const std::string& path, const std::string& serviceHostPort,
                         const std::string& fallbackHostPort) {
    writeSettings(path, sampleSettings(serviceHostPort, fallbackHostPort));
}
