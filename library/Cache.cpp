#include "Cache.h"

#include "Engine.h"
#include "LibraryTables.h"
#include "common/Settings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"

TextList readCacheList(const Text& domain) {
    TextList list;
    auto value = CFPreferencesCopyAppValue("cacheList", domain);
    if (!value || !value->array()) return list;
    for (const PlistValue& v : *value->array())
        if (v.isString()) list.push_back(v.text());
    return list;
}

void writeCacheList(const TextList& list, const Text& domain) {
    PlistValue::Array array;
    array.reserve(list.size());
    for (const Text& t : list) array.emplace_back(t);
    CFPreferencesSetAppValue("cacheList", PlistValue(std::move(array)), domain);
    CFPreferencesAppSynchronize(domain);
}

CacheScan scanCache(const LookupEngine& engine, BlockFields& fields, TextList& list, const Text& number,
                    bool showAddress) {
    CacheScan scan;
    // Both engines' rules make the same comparison key.
    const NumberRules& rules = engine.kind() == EngineKind::IOS8 ? kIOS8NumberRules : kDataNumberRules;
    const Text key = ReplaceOthers(number, rules);
    Text* targets[] = {&fields.adress, &fields.town, &fields.custom, &fields.postal, &fields.org};
    for (std::size_t i = 0; i < list.size();) {
        const auto f = cacheRecord::fields(list[i]);
        if (f.size() < 2) {
            ++i;
            continue;
        }
        if (engine.containsSubstrings(f[0], cacheRecord::badNameList)) {
            list.erase(list.begin() + static_cast<long>(i));
            continue;
        }
        if (ReplaceOthers(f[1], rules) != key) {
            ++i;
            continue;
        }
        scan.hit = true;
        scan.name = f[0].replaceAll("&uuml;", "ü");
        if (f.size() > 4) {
            for (std::size_t k = 3; k < f.size() && k < 8; ++k) {
                Text v = f[k].replaceAll("(null)", "");
                if (v.length() > 2) *targets[k - 3] = v;
            }
        }
        NSLog("RVN: Cache %@", list[i]);
        list.erase(list.begin() + static_cast<long>(i));
        if (f.size() > 4 || !showAddress) {
            scan.haveName = true;
            return scan;
        }
    }
    return scan;
}

void writeCacheRecord(const BlockFields& fields, TextList& list, const Text& name, const Text& number,
                      const Text& domain) {
    // An empty name (a cached record without one) would be re-dated at every
    // call instead of ageing out.
    if (name.isEmpty()) return;
    const Text date = formatShortDateTime(CFAbsoluteTimeGetCurrent(), currentLocaleIdentifier());
    list.insert(list.begin(), cacheRecord::compose(name, number, date, fields.adress, fields.town, fields.custom,
                                                   fields.postal, fields.org));
    // The app may have left a longer list: keep the 50 newest.
    if (list.size() > cacheRecord::maxRecords) list.resize(cacheRecord::maxRecords);
    writeCacheList(list, domain);
    NSLog("RVN: Cache done!");
}
