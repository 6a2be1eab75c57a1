/*
 * Answers localised texts and the contents of a bundle's Info.plist, both read through
 * readPlistFile. A text lookup enters through the NSBundle method added at registration, takes its
 * table from a process-wide cache and falls back from the device's language to English.
 * readBundleInfo goes to the disk on each call and raises on a damaged file, where a damaged table
 * merely counts as empty.
 */
#include "platform/ui/BundleInfo.h"

#include "platform/foundation/Dates.h"
#include "platform/prefs/PropertyList.h"
#include "platform/ui/UIScreen.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// Tables by file, read once: a bundle does not change while the app runs.
// Allocated once and never freed.
struct TableCache {
    std::mutex mu;
    std::map<std::string, PlistValue::Dictionary> tables;
};

TableCache& cache() {
    static TableCache* const c = new TableCache;
    return *c;
}

// A missing or damaged table holds nothing.
const PlistValue::Dictionary& table(const std::string& path) {
    // The lock is held across the file read, so two threads asking for one path read it once. The
    // returned reference stays usable after unlocking because map nodes do not move and nothing
    // here erases them. A failed read is stored too, as an empty table, so that path is not tried
    // again.
    std::lock_guard lock(cache().mu);
    auto it = cache().tables.find(path);
    if (it != cache().tables.end()) return it->second;
    PlistValue::Dictionary d;
    PlistFileResult r = readPlistFile(path);
    if (r.status == PlistFileStatus::Ok && r.value.dictionary()) d = *r.value.dictionary();
    return cache().tables.emplace(path, std::move(d)).first->second;
}

Text localizedStringForKeyValueTable(id self, SEL, Text key, Text value, Text tableName) {
    if (key.isEmpty()) return value.isEmpty() ? Text::empty() : value;
    const std::string bundle = send<Text>(self, "bundlePath").utf8();
    const std::string file = (tableName.isEmpty() ? std::string("Localizable") : tableName.utf8()) + ".strings";
    const std::string locale = currentLocaleIdentifier().utf8();
    // Cuts at the first underscore: "en_GB" gives "en". Without one, find gives npos and the whole
    // identifier is kept.
    const std::string language = locale.substr(0, locale.find('_'));
    for (const std::string& lang : {language, std::string("en")}) {
        if (lang.empty()) continue;
        const auto& t = table(bundle + "/" + lang + ".lproj/" + file);
        auto found = t.find(key.utf8());
        // An entry that is not a string counts as not found, so the search goes on to English.
        if (found != t.end() && found->second.isString()) return found->second.text();
    }
    return value.isEmpty() ? key : value;
}

}  // namespace

BundleInfo readBundleInfo(const Text& bundlePath) {
    BundleInfo info;
    const std::string path = bundlePath.utf8() + "/Info.plist";
    PlistFileResult r = readPlistFile(path);
    if (r.status == PlistFileStatus::Missing) return info;
    if (r.status != PlistFileStatus::Ok || !r.value.dictionary())
        raise("NSInternalInconsistencyException", path + " is not an info dictionary: " + r.error);
    if (const PlistValue* main = r.value.find("MainInterfaceFile")) {
        if (!main->isString()) raise("NSInternalInconsistencyException", path + ": MainInterfaceFile must be a text");
        info.mainInterfaceFile = main->text();
    }
    if (const PlistValue* schemes = r.value.find("URLSchemes")) {
        if (!schemes->array()) raise("NSInternalInconsistencyException", path + ": URLSchemes must be an array");
        // Entries that are empty or not strings are skipped without an error; only a value that is
        // no array raises.
        for (const PlistValue& s : *schemes->array())
            if (s.isString() && !s.text().isEmpty()) info.urlSchemes.push_back(s.text());
    }
    return info;
}

bool declaresSchemeOf(const BundleInfo& info, const Text& url) {
    const TextRange colon = url.find(Text(":"));
    if (!colon.found()) return false;
    const Text scheme = url.substrTo(colon.location);
    for (const Text& s : info.urlSchemes)
        if (s.equalsIgnoringCase(scheme)) return true;
    return false;
}

Text NSLocalizedString(const Text& key, const Text&) {
    return send<Text>(send<Ref<Object>>(NSBundle::cls(), "mainBundle"), "localizedStringForKey:value:table:", key,
                      Text(), Text());
}

void registerBundleInfoClasses() {
    static const bool added = [] {
        NSBundle::cls()->addMethod("localizedStringForKey:value:table:", &localizedStringForKeyValueTable);
        return true;
    }();
    (void)added;
}
