// The result cache (`cacheList`: newest first, at most 50 records) and the
// hand-over keys `lastNr` / `lastName`, all in the app's preference domain.
#pragma once

#include "common/Records.h"
#include "platform/foundation/Text.h"

#include <vector>

class LookupEngine;
struct BlockFields;

// The library's limits on the cached records (the record itself: Records.h).
namespace cacheRecord {
inline constexpr std::size_t maxRecords = 50;
inline constexpr const char* badNameList = "null|FUCK |UNKNOWN|Failure|Error|tempor";
}  // namespace cacheRecord

// The run's own copy of `cacheList`: read once at the start of a lookup,
// written back whole only when a name was found.
TextList readCacheList(const Text& domain);
void writeCacheList(const TextList& list, const Text& domain);

struct CacheScan {
    bool hit = false;        // a name came from the cache
    bool haveName = false;   // ...and the lookup needs no directory
    Text name;               // the cached name ("&uuml;" made "ü")
};

// The cache scan before each directory query: drops records with a bad name,
// takes the first record whose comparison key matches the number (its
// address fields go to the run's result) and removes it from the list. What
// the scan works out from a record (readable, bad name, comparison key) is
// made once and kept while the record stays in the list.
CacheScan scanCache(const LookupEngine& engine, BlockFields& fields, TextList& list, const Text& number,
                    bool showAddress);

// What `GetFromCache:` shows before its bad-name test: the name field of the
// last (oldest) record of the process's `cacheList` whose number field is the
// number exactly and whose name holds neither "null" nor "Failure", "&uuml;"
// made "ü"; absent when none. Answered from an index by number, made again
// only when the list is another one.
Text cacheCandidate(const Text& number, const Text& domain);

// The cache write of a found name: the record goes to the top, the list keeps
// at most 50 records, and is written and synchronised. An empty name writes
// nothing.
void writeCacheRecord(const BlockFields& fields, TextList& list, const Text& name, const Text& number,
                      const Text& domain);
