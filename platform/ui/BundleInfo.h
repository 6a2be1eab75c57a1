// What a bundle says of itself: its info file and its localisation tables.
//
// The info file is "Info.plist" in the bundle's folder, an XML property list
// dictionary:
//
//   "MainInterfaceFile"   text: the interface file UIApplicationMain loads
//   "URLSchemes"          array of texts: the URL schemes the app takes
//                         ("notes" takes every "notes://…" URL, in any case)
//
// A localisation table is "<language>.lproj/<table>.strings" in the bundle's
// folder, an XML property list dictionary from the English text to the text
// shown. The rule: the device's language is looked in first, then English;
// a text no table holds shows as the value given, else as the key itself.
//
//   "localizedStringForKey:value:table:"   (NSBundle; added by this family)
#pragma once

#include "platform/foundation/Text.h"

#include <vector>

struct BundleInfo {
    Text mainInterfaceFile;        // absent: none
    std::vector<Text> urlSchemes;
};

// The info of the bundle in `bundlePath`. A missing file is an empty info; a
// damaged one raises "NSInternalInconsistencyException".
BundleInfo readBundleInfo(const Text& bundlePath);

// Whether the info declares the scheme of `url` (the text before its first
// ":"), compared without regard to case.
bool declaresSchemeOf(const BundleInfo& info, const Text& url);

// The main bundle's text for `key` in its table "Localizable".
Text NSLocalizedString(const Text& key, const Text& comment);

// Makes this family known by name.
void registerBundleInfoClasses();
