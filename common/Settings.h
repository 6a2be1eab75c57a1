// The deployment settings: one property-list file (a dictionary of strings)
// shared by the library, the app and the stand-in service. Its path is
// $RINGVANE_SETTINGS, by default "<deviceHome>/settings.plist".
//
// The signing-key parts are secrets: nothing here logs or prints them, and
// error messages name the file and the key, never a value.
#pragma once

#include "platform/foundation/Text.h"
#include "platform/prefs/PropertyList.h"

#include <string>

class Settings {
public:
    // Reads and checks the file; throws Exception ("SettingsError") naming
    // the file and, where one is at fault, the key.
    static Settings load(const std::string& path);

    const Text& appDomain() const { return appDomain_; }
    const Text& appBundlePath() const { return appBundlePath_; }
    const Text& serviceHost() const { return serviceHost_; }
    const Text& fallbackHost() const { return fallbackHost_; }
    const Text& serviceDomain() const { return serviceDomain_; }
    const Text& enquiryHost() const { return enquiryHost_; }
    const Text& iconDirectoryHost() const { return iconDirectoryHost_; }
    const Text& iconDirectoryApiHost() const { return iconDirectoryApiHost_; }
    const Text& iconDirectoryImage() const { return iconDirectoryImage_; }
    const Text& adUnitIdentifier() const { return adUnitIdentifier_; }
    const Text& adPublisherIdentifier() const { return adPublisherIdentifier_; }
    const Text& replyMarker() const { return replyMarker_; }                  // 6 characters
    const Text& signingKeyFormat() const { return signingKeyFormat_; }        // 21 fixed + two "%@"
    const Text& signingKeyInfix() const { return signingKeyInfix_; }          // 11 characters
    const Text& signingKeyPart() const { return signingKeyPart_; }            // 43 characters
    const Text& deviceIdentifierKey() const { return deviceIdentifierKey_; }  // 27 characters

    // The format with its first "%@" filled by the infix and its second by
    // keyPart (a plain fill: the format is never used as a format string).
    Text signingKey(const Text& keyPart) const;
    // The 75-character key with the stored key part.
    Text signingKey() const { return signingKey(signingKeyPart_); }

    const std::string& path() const { return path_; }

private:
    Settings() = default;
    std::string path_;
    Text appDomain_, appBundlePath_, serviceHost_, fallbackHost_, serviceDomain_, enquiryHost_,
        iconDirectoryHost_, iconDirectoryApiHost_, iconDirectoryImage_, adUnitIdentifier_,
        adPublisherIdentifier_, replyMarker_, signingKeyFormat_, signingKeyInfix_, signingKeyPart_,
        deviceIdentifierKey_;
};

// $RINGVANE_SETTINGS, else "<deviceHome>/settings.plist".
std::string settingsPath();

// The process's settings, read from settingsPath() on first use (a failed
// read throws and is tried again on the next call).
const Settings& settings();
// Reads the file again, for a test that deploys other hosts between its
// cases. What settings() handed out before stays valid.
void reloadSettings();

// A complete settings dictionary for a test or demo deployment whose lookup
// service listens at serviceHostPort ("127.0.0.1:8080"); fallbackHostPort
// defaults to the same. The signing-key parts are made at random each time.
PlistValue::Dictionary sampleSettings(const std::string& serviceHostPort, const std::string& fallbackHostPort = {});

// Writes sampleSettings(...) to path (owner-only, atomically); throws
// Exception ("SettingsError") when it cannot.
void writeSampleSettings(const std::string& path, const std::string& serviceHostPort,
                         const std::string& fallbackHostPort = {});
void writeSettings(const std::string& path, const PlistValue::Dictionary& values);
