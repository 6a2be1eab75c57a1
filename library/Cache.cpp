#include "Cache.h"

#include "Engine.h"
#include "LibraryTables.h"
#include "common/Settings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

struct TextHash {
    std::size_t operator()(const Text& t) const { return std::hash<std::u16string_view>()(t.units()); }
};

// What the scan needs of a record, by the record's text: the list a lookup
// reads is mostly the one the last lookup wrote, so its records are known.
struct RecordFacts {
    bool readable = false;   // at least two fields
    bool badName = false;
    Text key;                // comparison key of field 1
};

class ComparisonKeys {
public:
    // Guards the facts; held for one scan.
    std::mutex mu;

    const RecordFacts& of(const Text& record, const LookupEngine& engine, const NumberRules& rules) {
        if (rules_ != &rules) {
            facts_.clear();
            rules_ = &rules;
        }
        if (auto it = facts_.find(record); it != facts_.end()) return it->second;
        const auto f = cacheRecord::fields(record);
        RecordFacts r;
        r.readable = f.size() >= 2;
        if (r.readable) {
            r.badName = engine.containsSubstrings(f[0], cacheRecord::badNameList);
            if (!r.badName) r.key = ReplaceOthers(f[1], rules);
        }
        return facts_.emplace(record, std::move(r)).first->second;
    }

    // Records that left the list go once they outnumber it.
    void keepOnly(const TextList& list) {
        if (facts_.size() <= 2 * list.size() + 64) return;
        std::unordered_map<Text, RecordFacts, TextHash> kept;
        for (const Text& t : list)
            if (auto it = facts_.find(t); it != facts_.end()) kept.insert(facts_.extract(it));
        facts_.swap(kept);
    }

private:
    const NumberRules* rules_ = nullptr;
    std::unordered_map<Text, RecordFacts, TextHash> facts_;
};

ComparisonKeys& comparisonKeys() {
    static ComparisonKeys* keys = new ComparisonKeys;
    return *keys;
}

// The records of one `cacheList` by their number field, for GetFromCache:.
// The index holds the list it was made from; the views point into it.
class NumberIndex {
public:
    std::mutex mu;

    // The record that answers `number`, or null.
    const Text* find(const std::shared_ptr<const PlistValue::Array>& list, const Text& number) {
        if (list != list_) make(list);
        auto it = byNumber_.find(std::u16string_view(number.units()));
        return it == byNumber_.end() ? nullptr : &it->second.record;
    }

private:
    struct Entry {
        Text record;
        std::size_t nameEnd;
    };

    void make(const std::shared_ptr<const PlistValue::Array>& list) {
        byNumber_.clear();
        list_ = list;
        const std::u16string_view separator(u";!");
        for (const PlistValue& v : *list) {
            if (!v.isString()) continue;
            const Text record = v.text();
            const std::u16string_view r(record.units());
            const std::size_t nameEnd = r.find(separator);
            if (nameEnd == std::u16string_view::npos) continue;   // fewer than two fields
            const std::size_t from = nameEnd + separator.size();
            const std::size_t to = std::min(r.find(separator, from), r.size());
            const std::u16string_view name = r.substr(0, nameEnd);
            if (name.find(u"null") != std::u16string_view::npos || name.find(u"Failure") != std::u16string_view::npos)
                continue;
            // A later record replaces an earlier one: the oldest wins.
            byNumber_.insert_or_assign(r.substr(from, to - from), Entry{record, nameEnd});
        }
    }

    std::shared_ptr<const PlistValue::Array> list_;
    std::unordered_map<std::u16string_view, Entry> byNumber_;
};

NumberIndex& numberIndex() {
    static NumberIndex* index = new NumberIndex;
    return *index;
}

}  // namespace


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
    ComparisonKeys& keys = comparisonKeys();
    std::lock_guard<std::mutex> lock(keys.mu);
    struct Tidy {
        ComparisonKeys& keys;
        const TextList& list;
        ~Tidy() { keys.keepOnly(list); }
    } tidy{keys, list};
    for (std::size_t i = 0; i < list.size();) {
        const RecordFacts& r = keys.of(list[i], engine, rules);
        if (!r.readable) {
            ++i;
            continue;
        }
        if (r.badName) {
            list.erase(list.begin() + static_cast<long>(i));
            continue;
        }
        if (r.key != key) {
            ++i;
            continue;
        }
        const auto f = cacheRecord::fields(list[i]);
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

Text cacheCandidate(const Text& number, const Text& domain) {
    if (number.isAbsent()) return Text();
    const auto value = CFPreferencesCopyAppValue("cacheList", domain);
    if (!value || !value->array()) return Text();
    NumberIndex& index = numberIndex();
    std::lock_guard<std::mutex> lock(index.mu);
    const Text* record = index.find(value->sharedArray(), number);
    if (!record) return Text();
    const std::size_t nameEnd = record->units().find(u";!");
    return record->substrTo(nameEnd).replaceAll("&uuml;", "ü");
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
