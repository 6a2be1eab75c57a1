/*
 * Keeps an address book in an SQLite file behind the iOS address book calls. People and multi
 * values live in memory as objects; changes to them reach the file only through a save, which
 * writes one transaction and then updates the objects. One process-wide state holds the
 * connection, the access status and the waiting access requests, and its mutex guards them. The
 * lists a book keeps of its people lie outside that mutex, so a book and its people belong to one
 * thread at a time. From system version 6 on, reads and saves first need an authorized status.
 */
#include "platform/addressbook/AddressBook.h"

#include "platform/addressbook/AddressBookUI.h"

#include "platform/device/Device.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

// Ties a property to the one kind of value it takes. Both the check on setting a value and the
// reading of stored rows go by this table, so a property missing here can be neither set nor
// loaded.
struct PropertyInfo {
    ABPropertyID id;
    ABPropertyType type;
};

// Every property a person can hold, in the order a save writes them.
constexpr PropertyInfo kProperties[] = {
    {kABPersonFirstNameProperty, kABStringPropertyType},
    {kABPersonLastNameProperty, kABStringPropertyType},
    {kABPersonMiddleNameProperty, kABStringPropertyType},
    {kABPersonOrganizationProperty, kABStringPropertyType},
    {kABPersonJobTitleProperty, kABStringPropertyType},
    {kABPersonNoteProperty, kABStringPropertyType},
    {kABPersonPhoneProperty, kABMultiStringPropertyType},
    {kABPersonEmailProperty, kABMultiStringPropertyType},
    {kABPersonURLProperty, kABMultiStringPropertyType},
    {kABPersonAddressProperty, kABMultiDictionaryPropertyType},
};

// Texts go in as UTF-8, come out as UTF-8; NULL is an absent text.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS person (id INTEGER PRIMARY KEY AUTOINCREMENT);
CREATE TABLE IF NOT EXISTS value (
  person INTEGER NOT NULL, property INTEGER NOT NULL, text TEXT NOT NULL,
  PRIMARY KEY (person, property));
CREATE TABLE IF NOT EXISTS multi (
  id INTEGER PRIMARY KEY, person INTEGER NOT NULL, property INTEGER NOT NULL,
  position INTEGER NOT NULL, identifier INTEGER NOT NULL, label TEXT, text TEXT);
CREATE INDEX IF NOT EXISTS multi_person ON multi (person);
CREATE TABLE IF NOT EXISTS multi_field (
  entry INTEGER NOT NULL, key TEXT NOT NULL, text TEXT NOT NULL, PRIMARY KEY (entry, key));
CREATE TABLE IF NOT EXISTS access (app TEXT PRIMARY KEY, status INTEGER NOT NULL);
)sql";

// Messages of SQLite may quote outside texts: UTF-8 when they are, else bytes.
Text textFromBytes(const std::string& bytes) {
    // An absent result means the bytes were not valid UTF-8. Latin-1 gives a character to any
    // byte, so the message still comes out readable in its ASCII part.
    Text t = Text::fromUTF8(bytes);
    return t.isAbsent() ? Text::fromLatin1(bytes) : t;
}

NSError makeError(long long code, const std::string& why) {
    NSError e;
    e.domain = Text(ABAddressBookErrorDomain);
    e.code = code;
    e.userInfo[NSLocalizedDescriptionKey] = textFromBytes(why);
    return e;
}

// Callers may pass null when they do not want the reason; the error is then not even built.
void report(NSError* out, long long code, const std::string& why) {
    if (out) *out = makeError(code, why);
}

// The major number of the system version ("5.1.1" -> 5).
bool hasAccessStep() { return systemVersion().intValue() >= 6; }

// The access table is keyed by this text. A missing bundle identifier becomes the empty text,
// because an absent one would be bound as NULL and "app = ?" matches no row for NULL.
Text appKey() {
    Text id = bundleIdentifier();
    return id.isAbsent() ? Text("") : id;
}

// One prepared statement; values bound by position, never spliced in.
class Statement {
public:
    // A statement that fails to prepare stays null: binds then do nothing, step() gives
    // SQLITE_ERROR and run() gives false. Callers can therefore chain binds and check only the
    // final result.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    // Parameter positions start at 1, while the columns read by integer() and text() start at 0.
    Statement& bind(int i, long long v) {
        if (stmt_) sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, const Text& t) {
        if (!stmt_) return *this;
        if (t.isAbsent()) {
            sqlite3_bind_null(stmt_, i);
        } else {
            const std::string s = t.utf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once. That is needed because s is
            // gone at the end of this block, before the statement is stepped.
            sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // For statements that return no rows: a SELECT that finds something stops at SQLITE_ROW and
    // would count as a failure here.
    bool run() { return step() == SQLITE_DONE; }
    // Meaningful only while the last step() gave SQLITE_ROW; the same goes for text().
    long long integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    Text text(int col) const {
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return Text();
        // The text is fetched before its length: sqlite3_column_text may convert the value to
        // UTF-8, and the byte count must be that of the converted form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        return textFromBytes(std::string(p ? p : "", static_cast<std::size_t>(n)));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Process-wide state, never freed (see UI state).
struct BookState {
    std::mutex mu;   // guards everything below, and every use of db
    // Null until the first use, and also after an opening that failed.
    sqlite3* db = nullptr;
    // The app's status as the open store last answered or took it. The
    // system ends an app whose access the user changes in the settings, so a
    // running process sees only its own changes: the store is asked once.
    std::optional<ABAuthorizationStatus> knownStatus;
    // Tells that opening was tried, not that it worked; a null db with this set means the reason
    // is in openError.
    bool opened = false;
    std::string path;   // empty: the device home's
    std::string openError;
    bool requestPending = false;
    // Completions of requests made while the status was undetermined. One answer takes them all.
    std::vector<std::function<void(bool, std::optional<NSError>)>> waiting;
    // Shared and const, so a save can copy the pointer under the lock and call the observer after
    // releasing it, even if another one is set meanwhile.
    std::shared_ptr<const std::function<void(const Ref<ABPerson>&)>> saveObserver;
};

BookState& state() {
    static BookState* const s = new BookState;
    return *s;
}

std::string defaultStorePath() { return deviceHomePath() + "/Library/AddressBook/AddressBook.sqlite"; }

// The open database, or null (with the reason in openError). Caller holds mu.
sqlite3* database(BookState& s) {
    // The outcome of the first attempt stands, good or bad. A failed opening is not tried again
    // until useStoreAt() resets the state.
    if (s.opened) return s.db;
    s.opened = true;
    const std::string path = s.path.empty() ? defaultStorePath() : s.path;
    std::error_code ec;
    // An error here is not examined: if the folder is really missing, the opening below fails and
    // reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close. SQLite usually
        // hands back a handle even when opening fails, and that handle must be closed too.
        s.openError = db ? sqlite3_errmsg(db) : "cannot open the address book";
        sqlite3_close(db);
        NSLog("address book: cannot open %@: %@", textFromBytes(path), textFromBytes(s.openError));
        return nullptr;
    }
    // Waits up to 5000 milliseconds for a lock held by another connection before a statement fails
    // as busy. The caller holds mu meanwhile, so other threads needing the store wait as well.
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    // The schema uses IF NOT EXISTS throughout, so running it on an existing store leaves its rows
    // alone.
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
        s.openError = err ? err : "cannot create the address book";
        sqlite3_free(err);
        sqlite3_close(db);
        NSLog("address book: %@", textFromBytes(s.openError));
        return nullptr;
    }
    // Set only once the tables exist, so a non-null db is ready for the queries below.
    s.db = db;
    return db;
}

// Caller holds mu.
ABAuthorizationStatus storedStatus(BookState& s) {
    if (s.knownStatus) return *s.knownStatus;
    sqlite3* db = database(s);
    if (!db) return kABAuthorizationStatusNotDetermined;
    Statement q(db, "SELECT status FROM access WHERE app = ?");
    q.bind(1, appKey());
    const int step = q.step();
    // A store that could not be read (locked, damaged) is asked again.
    if (step != SQLITE_ROW && step != SQLITE_DONE) return kABAuthorizationStatusNotDetermined;
    // No row for this app gives -1, which ends up as not determined, like a stored number outside
    // the known range. Both results are remembered, unlike a failed read.
    const long long v = step == SQLITE_ROW ? q.integer(0) : -1;
    s.knownStatus = v >= kABAuthorizationStatusNotDetermined && v <= kABAuthorizationStatusAuthorized
                        ? static_cast<ABAuthorizationStatus>(v)
                        : kABAuthorizationStatusNotDetermined;
    return *s.knownStatus;
}

// Caller holds mu.
bool storeStatus(BookState& s, ABAuthorizationStatus status) {
    sqlite3* db = database(s);
    if (!db) return false;
    Statement q(db, "INSERT OR REPLACE INTO access (app, status) VALUES (?, ?)");
    q.bind(1, appKey()).bind(2, static_cast<long long>(status));
    if (!q.run()) return false;
    // The remembered status changes only after the row was written, so the two stay in step when
    // the write fails.
    s.knownStatus = status;
    return true;
}

// Caller holds mu.
bool mayUseStore(BookState& s) {
    return !hasAccessStep() || storedStatus(s) == kABAuthorizationStatusAuthorized;
}

ABAddressBook* bookOf(Receiver r) {
    return objc_detail::checkedCast<ABAddressBook>(r.object, "ABAddressBook");
}

ABPerson* personOf(Receiver r) { return objc_detail::checkedCast<ABPerson>(r.object, "ABPerson"); }

}  // namespace

// ---------------------------------------------------------------- values

ABPropertyType ABPersonGetTypeOfProperty(ABPropertyID property) {
    // An id outside the table yields kABInvalidPropertyType, which setValue() refuses and
    // readAll() skips.
    for (const auto& p : kProperties)
        if (p.id == property) return p.type;
    return kABInvalidPropertyType;
}

// The shared bounds check of the accessors below. With three entries, 0 to 2 pass; -1 and 3 go to
// raiseRange().
const ABMultiValue::Entry& ABMultiValue::entry(long index) const {
    if (index < 0 || index >= count()) raiseRange("ABMultiValue: index past the entries");
    return entries_[static_cast<std::size_t>(index)];
}

Text ABMultiValue::labelAt(long index) const { return entry(index).label; }

// An entry that holds a dictionary gives the absent text rather than an error; dictionaryAt()
// likewise gives an empty dictionary for a text entry.
Text ABMultiValue::textAt(long index) const {
    const auto* t = std::get_if<Text>(&entry(index).value);
    return t ? *t : Text();
}

ABDictionary ABMultiValue::dictionaryAt(long index) const {
    const auto* d = std::get_if<ABDictionary>(&entry(index).value);
    return d ? *d : ABDictionary();
}

ABMultiValueIdentifier ABMultiValue::identifierAt(long index) const { return entry(index).identifier; }

// Turns a lasting identifier into the current position, or -1 if no entry has it. The two can
// differ: entries loaded with identifiers 0 and 4 sit at positions 0 and 1.
long ABMultiValue::indexForIdentifier(ABMultiValueIdentifier identifier) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].identifier == identifier) return static_cast<long>(i);
    return -1;
}

// Refuses a dictionary-typed multi value and an absent text, using up no identifier. A missing
// label is accepted and stored as NULL.
ABMultiValueIdentifier ABMultiValue::add(const Text& value, const Text& label) {
    if (type_ != kABMultiStringPropertyType || value.isAbsent()) return kABMultiValueInvalidIdentifier;
    entries_.push_back(Entry{nextIdentifier_, label, value});
    // Returns the number just given to the entry, then moves on: the first call on a counter at 0
    // returns 0 and leaves 1.
    return nextIdentifier_++;
}

// Accepts an empty dictionary; such an entry is saved as a row without fields and read back as an
// empty dictionary.
ABMultiValueIdentifier ABMultiValue::add(const ABDictionary& value, const Text& label) {
    if (type_ != kABMultiDictionaryPropertyType) return kABMultiValueInvalidIdentifier;
    entries_.push_back(Entry{nextIdentifier_, label, value});
    return nextIdentifier_++;
}

Text ABPropertyValue::text() const {
    const auto* t = std::get_if<Text>(&v_);
    return t ? *t : Text();
}

// Hands out a copy, so a change to it reaches the person only when it is set again with
// ABRecordSetValue().
std::optional<ABMultiValue> ABPropertyValue::multiValue() const {
    const auto* m = std::get_if<ABMultiValue>(&v_);
    return m ? std::optional<ABMultiValue>(*m) : std::nullopt;
}

// ---------------------------------------------------------------- the store

// Reads and writes the private parts of people, books and multi values.
class ABStoreAccess {
public:
    // All or nothing: on false, neither the store nor the people have changed and why holds
    // SQLite's message. The caller holds mu.
    static bool save(sqlite3* db, const std::vector<Ref<ABPerson>>& people, std::string& why);
    static std::vector<Ref<ABPerson>> readAll(sqlite3* db);

    static ABRecordID& recordID(ABPerson* p) { return p->recordID_; }
    static std::map<ABPropertyID, ABPropertyValue>& values(ABPerson* p) { return p->values_; }
    static bool& changed(ABPerson* p) { return p->changed_; }
    static std::vector<Ref<ABPerson>>& added(ABAddressBook* b) { return b->added_; }
    static std::vector<WeakRef<ABPerson>>& read(ABAddressBook* b) { return b->read_; }

    // The people of this book whose changes a save writes.
    static std::vector<Ref<ABPerson>> unsaved(ABAddressBook* b) {
        // Added people go in whether or not a value was set, so an empty person can be saved.
        // People read from the store go in only if they still exist and were changed.
        std::vector<Ref<ABPerson>> out = b->added_;
        for (const auto& w : b->read_)
            if (Ref<ABPerson> p = w.load(); p && p->changed_ && p->recordID_ != kABRecordInvalidID) out.push_back(p);
        return out;
    }

private:
    static bool writePerson(sqlite3* db, ABRecordID id, const ABPerson& p);
    static bool writeMulti(sqlite3* db, ABRecordID id, ABPropertyID property, const ABMultiValue& m);
};

// Inserts entries without removing old ones; save() has cleared the person's rows before. A multi
// value with no entries writes no rows, so it is read back as no value.
bool ABStoreAccess::writeMulti(sqlite3* db, ABRecordID id, ABPropertyID property, const ABMultiValue& m) {
    for (std::size_t i = 0; i < m.entries_.size(); ++i) {
        const ABMultiValue::Entry& e = m.entries_[i];
        const auto* text = std::get_if<Text>(&e.value);
        Statement ins(db, "INSERT INTO multi (person, property, position, identifier, label, text) "
                          "VALUES (?, ?, ?, ?, ?, ?)");
        ins.bind(1, id).bind(2, property).bind(3, static_cast<long long>(i)).bind(4, e.identifier);
        // For a dictionary entry the text column stays NULL; its contents go to multi_field.
        ins.bind(5, e.label).bind(6, text ? *text : Text());
        if (!ins.run()) return false;
        // Taken before the field inserts below, since those change the last inserted row id. All
        // fields of the entry refer to this number.
        const long long entry = sqlite3_last_insert_rowid(db);
        if (const auto* dict = std::get_if<ABDictionary>(&e.value)) {
            for (const auto& [key, value] : *dict) {
                // Both columns are NOT NULL, so an absent key or value would make the insert fail
                // and undo the whole save; such a pair is left out.
                if (key.isAbsent() || value.isAbsent()) continue;
                Statement f(db, "INSERT INTO multi_field (entry, key, text) VALUES (?, ?, ?)");
                f.bind(1, entry).bind(2, key).bind(3, value);
                if (!f.run()) return false;
            }
        }
    }
    return true;
}

// Only inserts. A leftover row would clash with the primary key (person, property), so an existing
// person's rows must be deleted first, as save() does.
bool ABStoreAccess::writePerson(sqlite3* db, ABRecordID id, const ABPerson& p) {
    for (const auto& info : kProperties) {
        auto it = p.values_.find(info.id);
        if (it == p.values_.end()) continue;
        if (info.type == kABStringPropertyType) {
            Statement ins(db, "INSERT INTO value (person, property, text) VALUES (?, ?, ?)");
            ins.bind(1, id).bind(2, info.id).bind(3, it->second.text());
            if (!ins.run()) return false;
        } else if (const std::optional<ABMultiValue> m = it->second.multiValue()) {
            if (!writeMulti(db, id, info.id, *m)) return false;
        }
    }
    return true;
}

bool ABStoreAccess::save(sqlite3* db, const std::vector<Ref<ABPerson>>& people, std::string& why) {
    // IMMEDIATE takes the write lock at the start, so a store busy elsewhere is noticed here and
    // not halfway through the people.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db);
        return false;
    }
    // New ids are gathered here and given to the people only after the commit. After a rollback a
    // new person thus still counts as new, and a later save inserts it again.
    std::vector<ABRecordID> ids;
    bool ok = true;
    for (const auto& p : people) {
        ABRecordID id = p->recordID_;
        if (id == kABRecordInvalidID) {
            ok = Statement(db, "INSERT INTO person DEFAULT VALUES").run();
            // Read straight after the insert, before writePerson() adds rows of its own. If the
            // insert failed, the number is stale, but ok is false and it goes unused.
            id = static_cast<ABRecordID>(sqlite3_last_insert_rowid(db));
        } else {
            // An existing person is replaced as a whole: old rows out, current values in. The
            // fields must go first, because they are found through the person's rows in multi,
            // which the next statement deletes.
            ok = Statement(db, "DELETE FROM multi_field WHERE entry IN (SELECT id FROM multi WHERE person = ?)")
                     .bind(1, id)
                     .run() &&
                 Statement(db, "DELETE FROM multi WHERE person = ?").bind(1, id).run() &&
                 Statement(db, "DELETE FROM value WHERE person = ?").bind(1, id).run();
        }
        ok = ok && writePerson(db, id, *p);
        if (!ok) break;
        ids.push_back(id);
    }
    // A failed COMMIT falls through to the rollback like a failed insert. Only after a successful
    // one do ids and cleared change marks reach the objects.
    if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        for (std::size_t i = 0; i < people.size(); ++i) {
            people[i]->recordID_ = ids[i];
            people[i]->changed_ = false;
        }
        return true;
    }
    // Copied before the ROLLBACK, which would replace the connection's message with its own
    // result.
    why = sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Builds new objects on each call, so two calls give separate copies of one person. Values go
// straight into values_, past setValue(), so the people come back unmarked as changed.
std::vector<Ref<ABPerson>> ABStoreAccess::readAll(sqlite3* db) {
    std::vector<Ref<ABPerson>> people;
    Statement q(db, "SELECT id FROM person ORDER BY id");
    while (q.step() == SQLITE_ROW) {
        auto p = makeObject<ABPerson>();
        p->recordID_ = static_cast<ABRecordID>(q.integer(0));
        people.push_back(p);
    }
    for (const auto& p : people) {
        Statement v(db, "SELECT property, text FROM value WHERE person = ?");
        v.bind(1, p->recordID_);
        while (v.step() == SQLITE_ROW) {
            const auto property = static_cast<ABPropertyID>(v.integer(0));
            // Rows whose property is unknown or takes multi values are passed over.
            if (ABPersonGetTypeOfProperty(property) == kABStringPropertyType) p->values_[property] = v.text(1);
        }
        Statement m(db, "SELECT id, property, identifier, label, text FROM multi WHERE person = ? "
                        "ORDER BY property, position");
        m.bind(1, p->recordID_);
        // Collects the multi values by property while their rows arrive; they are moved into the
        // person once the query is done.
        std::map<ABPropertyID, ABMultiValue> multis;
        while (m.step() == SQLITE_ROW) {
            const auto property = static_cast<ABPropertyID>(m.integer(1));
            const ABPropertyType type = ABPersonGetTypeOfProperty(property);
            if (type != kABMultiStringPropertyType && type != kABMultiDictionaryPropertyType) continue;
            // The first row of a property creates its multi value and later rows find the same
            // one. Two phone rows thus become one multi value with two entries, in position order.
            ABMultiValue& multi = multis.try_emplace(property, type).first->second;
            ABMultiValue::Entry e;
            e.identifier = static_cast<ABMultiValueIdentifier>(m.integer(2));
            e.label = m.text(3);
            if (type == kABMultiStringPropertyType) {
                e.value = m.text(4);
            } else {
                ABDictionary dict;
                Statement f(db, "SELECT key, text FROM multi_field WHERE entry = ?");
                f.bind(1, m.integer(0));
                while (f.step() == SQLITE_ROW) dict[f.text(0)] = f.text(1);
                e.value = std::move(dict);
            }
            // Keeps new identifiers clear of the stored ones: after loading 0 and 4 the next is 5,
            // even though there are only two entries.
            multi.nextIdentifier_ = std::max(multi.nextIdentifier_, e.identifier + 1);
            multi.entries_.push_back(std::move(e));
        }
        for (auto& [property, multi] : multis) p->values_[property] = std::move(multi);
    }
    return people;
}

// ---------------------------------------------------------------- classes

void registerAddressBookClasses() {
    ABPerson::cls();
    ABAddressBook::cls();
    ABPersonDetailsViewController::cls();
    ABPeoplePickerNavigationController::cls();
    ABUnknownPersonViewController::cls();
}

void ABPerson::setUpClass(Class* c) { c->addMethod("description", &ABPerson::description); }

// Values that are not set show as "(null)": a person with id 3, first name Ann and no last name
// gives "<ABPerson 3: Ann (null)>".
Text ABPerson::description(id self, SEL) {
    auto* p = static_cast<ABPerson*>(self);
    auto name = [p](ABPropertyID property) {
        auto it = p->values_.find(property);
        return it == p->values_.end() ? std::string("(null)") : it->second.text().utf8();
    };
    return Text("<ABPerson " + std::to_string(p->recordID_) + ": " + name(kABPersonFirstNameProperty) + " " +
                name(kABPersonLastNameProperty) + ">");
}

void ABAddressBook::setUpClass(Class*) {}

std::string ABAddressBook::storePath() {
    {
        // The lock ends with this block; the default path needs nothing that mu guards.
        std::lock_guard lock(state().mu);
        if (!state().path.empty()) return state().path;
    }
    return defaultStorePath();
}

// Closes the present store and forgets its status and error; the new file is opened at its first
// use, not here. An empty path leads back to the default store.
void ABAddressBook::useStoreAt(const std::string& path) {
    BookState& s = state();
    std::lock_guard lock(s.mu);
    sqlite3_close(s.db);
    s.db = nullptr;
    s.knownStatus.reset();
    s.opened = false;
    s.openError.clear();
    s.path = path;
}

// Stores a status for this app directly. A pending request stays pending and its completions are
// not called; that is the work of answerAccessRequest().
void ABAddressBook::setAuthorizationStatus(ABAuthorizationStatus status) {
    BookState& s = state();
    std::lock_guard lock(s.mu);
    storeStatus(s, status);
}

bool ABAddressBook::isAccessRequestPending() {
    std::lock_guard lock(state().mu);
    return state().requestPending;
}

// Settles all waiting requests with one answer. Returns false, changing nothing, when no request
// is pending, so a second answer has no effect.
bool ABAddressBook::answerAccessRequest(bool granted) {
    BookState& s = state();
    std::vector<std::function<void(bool, std::optional<NSError>)>> waiting;
    {
        std::lock_guard lock(s.mu);
        if (!s.requestPending) return false;
        s.requestPending = false;
        storeStatus(s, granted ? kABAuthorizationStatusAuthorized : kABAuthorizationStatusDenied);
        // Moved out under the lock and handed on after it is released: a completion may call the
        // address book again, and mu cannot be locked twice by one thread.
        waiting.swap(s.waiting);
    }
    std::optional<NSError> error;
    if (!granted) error = makeError(kABOperationNotPermittedByUserError, "access to the address book was refused");
    for (auto& done : waiting)
        performOnMain([done = std::move(done), granted, error] { done(granted, error); }, false);
    return true;
}

// An empty function removes the observer. It is stored as null, which is what ABAddressBookSave()
// tests.
void ABAddressBook::setSaveObserver(std::function<void(const Ref<ABPerson>&)> observer) {
    auto next = observer ? std::make_shared<const std::function<void(const Ref<ABPerson>&)>>(std::move(observer))
                         : nullptr;
    std::lock_guard lock(state().mu);
    state().saveObserver = std::move(next);
}

// ---------------------------------------------------------------- the calls

Ref<ABAddressBook> ABAddressBookCreate() { return makeObject<ABAddressBook>(); }

// Below system version 6 there is no access step, so the answer is authorized without opening the
// store.
ABAuthorizationStatus ABAddressBookGetAuthorizationStatus() {
    if (!hasAccessStep()) return kABAuthorizationStatusAuthorized;
    BookState& s = state();
    std::lock_guard lock(s.mu);
    return storedStatus(s);
}

// Asks only while the status is undetermined: the completion then waits for answerAccessRequest().
// Once decided, it is handed to performOnMain() with the known answer and no request is raised.
void ABAddressBookRequestAccessWithCompletion(Receiver book,
                                              std::function<void(bool, std::optional<NSError>)> completion) {
    bookOf(book);
    // This call takes mu and releases it again, so the lock below must come after it, not around
    // it.
    const ABAuthorizationStatus status = ABAddressBookGetAuthorizationStatus();
    if (status == kABAuthorizationStatusNotDetermined) {
        std::lock_guard lock(state().mu);
        // Set even without a completion, so the question can still be answered and the status
        // stored.
        state().requestPending = true;
        if (completion) state().waiting.push_back(std::move(completion));
        return;
    }
    if (!completion) return;
    const bool granted = status == kABAuthorizationStatusAuthorized;
    std::optional<NSError> error;
    if (!granted) error = makeError(kABOperationNotPermittedByUserError, "access to the address book was refused");
    performOnMain([completion = std::move(completion), granted, error] { completion(granted, error); }, false);
}

// An unopened store, missing access and an empty store all give an empty list. People added to the
// book but not yet saved are not included.
std::vector<Ref<ABPerson>> ABAddressBookCopyArrayOfAllPeople(Receiver book) {
    ABAddressBook* b = bookOf(book);
    if (!b) return {};
    std::vector<Ref<ABPerson>> people;
    {
        BookState& s = state();
        std::lock_guard lock(s.mu);
        sqlite3* db = database(s);
        if (!db || !mayUseStore(s)) return {};
        people = ABStoreAccess::readAll(db);
    }
    auto& read = ABStoreAccess::read(b);
    // Drops entries whose person is gone, so repeated calls do not pile up dead references.
    std::erase_if(read, [](const WeakRef<ABPerson>& w) { return !w.load(); });
    // The book holds these people weakly. A caller must keep a changed person alive until the
    // save, or the change is lost with the object.
    for (const auto& p : people) read.emplace_back(p);
    return people;
}

// Counts the stored rows, so added but unsaved people are left out; without access the count is 0.
long ABAddressBookGetPersonCount(Receiver book) {
    if (!bookOf(book)) return 0;
    BookState& s = state();
    std::lock_guard lock(s.mu);
    sqlite3* db = database(s);
    if (!db || !mayUseStore(s)) return 0;
    Statement q(db, "SELECT COUNT(*) FROM person");
    return q.step() == SQLITE_ROW ? static_cast<long>(q.integer(0)) : 0;
}

// Only puts the person on the book's list, which keeps it alive; nothing is written until
// ABAddressBookSave().
bool ABAddressBookAddRecord(Receiver book, Receiver person, NSError* error) {
    ABAddressBook* b = bookOf(book);
    ABPerson* p = personOf(person);
    if (!b || !p) {
        report(error, kABOperationNotPermittedByStoreError, "no address book or no person");
        return false;
    }
    // A valid record id means the person was read or saved before; its changes are saved as an
    // update, not by adding it.
    if (ABStoreAccess::recordID(p) != kABRecordInvalidID) {
        report(error, kABOperationNotPermittedByStoreError, "the person is in the address book already");
        return false;
    }
    auto& added = ABStoreAccess::added(b);
    // Adding the same object twice succeeds but lists it once, so the save does not insert it
    // twice.
    if (std::find(added.begin(), added.end(), p) == added.end()) added.emplace_back(p);
    return true;
}

bool ABAddressBookHasUnsavedChanges(Receiver book) {
    ABAddressBook* b = bookOf(book);
    return b && !ABStoreAccess::unsaved(b).empty();
}

bool ABAddressBookSave(Receiver book, NSError* error) {
    ABAddressBook* b = bookOf(book);
    if (!b) {
        report(error, kABOperationNotPermittedByStoreError, "no address book");
        return false;
    }
    const std::vector<Ref<ABPerson>> people = ABStoreAccess::unsaved(b);
    // With nothing to write the save succeeds, even if the store cannot be opened or access is
    // denied.
    if (people.empty()) return true;
    std::shared_ptr<const std::function<void(const Ref<ABPerson>&)>> observer;
    {
        BookState& s = state();
        std::lock_guard lock(s.mu);
        sqlite3* db = database(s);
        if (!db) {
            report(error, kABStoreError, s.openError);
            return false;
        }
        if (!mayUseStore(s)) {
            report(error, kABOperationNotPermittedByUserError, "no access to the address book");
            return false;
        }
        std::string why;
        if (!ABStoreAccess::save(db, people, why)) {
            NSLog("address book: save failed: %@", textFromBytes(why));
            report(error, kABStoreError, why);
            return false;
        }
        // Copied while mu is held and called further down without it, so the observer may itself
        // use the address book.
        observer = s.saveObserver;
    }
    auto& added = ABStoreAccess::added(b);
    // Saved people move from the strong list to the weak one: later changes are still found by the
    // next save, but the book no longer keeps them alive.
    for (const auto& p : added) ABStoreAccess::read(b).emplace_back(p);
    added.clear();
    if (observer)
        for (const auto& p : people) (*observer)(p);
    return true;
}

Ref<ABPerson> ABPersonCreate() { return makeObject<ABPerson>(); }

ABRecordID ABRecordGetRecordID(Receiver person) {
    ABPerson* p = personOf(person);
    return p ? ABStoreAccess::recordID(p) : kABRecordInvalidID;
}

// Gives a copy, and an empty value both for no person and for a property that is not set.
ABPropertyValue ABRecordCopyValue(Receiver person, ABPropertyID property) {
    ABPerson* p = personOf(person);
    if (!p) return {};
    auto& values = ABStoreAccess::values(p);
    auto it = values.find(property);
    return it == values.end() ? ABPropertyValue() : it->second;
}

namespace {
// The one way the setters and the removal change a person. The value's kind must match the
// property's: a multi string fits the phone property but is refused for the first name, leaving
// the person untouched.
bool setValue(Receiver person, ABPropertyID property, ABPropertyValue value, ABPropertyType wanted,
              NSError* error) {
    ABPerson* p = personOf(person);
    const ABPropertyType type = ABPersonGetTypeOfProperty(property);
    if (!p || type == kABInvalidPropertyType || type != wanted) {
        report(error, kABOperationNotPermittedByStoreError,
               "property " + std::to_string(property) + " does not take this kind of value");
        return false;
    }
    auto& values = ABStoreAccess::values(p);
    // Setting nothing, or an absent text, removes the entry. This keeps absent texts out of
    // values_, which matters because the text column in value is NOT NULL.
    if (value.isNone() || (type == kABStringPropertyType && value.text().isAbsent()))
        values.erase(property);
    else
        values[property] = std::move(value);
    // Marks the person even if the new value equals the old one; the next save then rewrites all
    // its rows.
    ABStoreAccess::changed(p) = true;
    return true;
}
}  // namespace

bool ABRecordSetValue(Receiver person, ABPropertyID property, const Text& value, NSError* error) {
    return setValue(person, property, ABPropertyValue(value), kABStringPropertyType, error);
}

// Passes the multi value's own type as the wanted one, so a multi string offered for the address
// property is refused.
bool ABRecordSetValue(Receiver person, ABPropertyID property, const ABMultiValue& value, NSError* error) {
    return setValue(person, property, ABPropertyValue(value), value.propertyType(), error);
}

bool ABRecordRemoveValue(Receiver person, ABPropertyID property, NSError* error) {
    const ABPropertyType type = ABPersonGetTypeOfProperty(property);
    // Passing the property's own type lets the removal through the kind check. An unknown property
    // gets the string type only as a filler, since setValue() refuses it by its invalid type
    // first.
    return setValue(person, property, ABPropertyValue(), type == kABInvalidPropertyType ? kABStringPropertyType : type,
                    error);
}
