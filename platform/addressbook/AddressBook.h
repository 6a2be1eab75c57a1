// The address book: people with single values (names, organisation, note)
// and multi values (labelled phone numbers, e-mail addresses, URLs and
// addresses), kept in one SQLite file under the device home, and the app's
// access to it.
//
// The one rule: the file changes only in whole saves. Each save is one
// transaction, so a save that fails midway (or a crash) leaves every person
// saved before exactly as it was; and no value is ever part of an SQL text,
// every value travels as a bound parameter.
//
// A person is an object of the object model (it travels in delegate calls);
// its values are plain C++ values: a text, or a multi value whose entries
// each have an identifier, a label and a text or (for addresses) a
// dictionary of texts under the address keys below. People come back in the
// order they were first saved.
//
// Access: from system version 6 on, people are read and saved only while the
// app (its bundle identifier) is authorized; until then reads give no people
// and saves fail. The status is asked for once and answered by the user (the
// scripted user here); it is kept in the same file. Before version 6 there
// is no access step: every app may read and save.
//
// The store may be used from any thread; a person or a book handle belongs to
// one thread at a time.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using ABRecordID = std::int32_t;
using ABPropertyID = std::int32_t;
using ABMultiValueIdentifier = std::int32_t;

inline constexpr ABRecordID kABRecordInvalidID = -1;
inline constexpr ABMultiValueIdentifier kABMultiValueInvalidIdentifier = -1;

enum ABPropertyType {
    kABInvalidPropertyType = 0,
    kABStringPropertyType,
    kABMultiStringPropertyType,
    kABMultiDictionaryPropertyType,
};

// Single values (texts).
inline constexpr ABPropertyID kABPersonFirstNameProperty = 1;
inline constexpr ABPropertyID kABPersonLastNameProperty = 2;
inline constexpr ABPropertyID kABPersonMiddleNameProperty = 3;
inline constexpr ABPropertyID kABPersonOrganizationProperty = 4;
inline constexpr ABPropertyID kABPersonJobTitleProperty = 5;
inline constexpr ABPropertyID kABPersonNoteProperty = 6;
// Multi values of texts.
inline constexpr ABPropertyID kABPersonPhoneProperty = 20;
inline constexpr ABPropertyID kABPersonEmailProperty = 21;
inline constexpr ABPropertyID kABPersonURLProperty = 22;
// Multi value of dictionaries.
inline constexpr ABPropertyID kABPersonAddressProperty = 30;

// The property's type; kABInvalidPropertyType for an unknown property.
ABPropertyType ABPersonGetTypeOfProperty(ABPropertyID property);

// Labels.
inline constexpr const char* kABHomeLabel = "home";
inline constexpr const char* kABWorkLabel = "work";
inline constexpr const char* kABOtherLabel = "other";
inline constexpr const char* kABPersonPhoneMainLabel = "main";
inline constexpr const char* kABPersonPhoneMobileLabel = "mobile";
inline constexpr const char* kABPersonPhoneHomeFAXLabel = "home fax";
inline constexpr const char* kABPersonPhoneWorkFAXLabel = "work fax";

// Keys of an address dictionary.
inline constexpr const char* kABPersonAddressStreetKey = "Street";
inline constexpr const char* kABPersonAddressCityKey = "City";
inline constexpr const char* kABPersonAddressStateKey = "State";
inline constexpr const char* kABPersonAddressZIPKey = "ZIP";
inline constexpr const char* kABPersonAddressCountryKey = "Country";
inline constexpr const char* kABPersonAddressCountryCodeKey = "CountryCode";

// Errors the address book reports.
inline constexpr const char* ABAddressBookErrorDomain = "ABAddressBookErrorDomain";
inline constexpr long long kABOperationNotPermittedByStoreError = 0;   // wrong kind of value
inline constexpr long long kABOperationNotPermittedByUserError = 1;    // no access
inline constexpr long long kABStoreError = 2;                          // the file failed

using ABDictionary = std::map<Text, Text>;

// Labelled entries of one kind: texts or dictionaries. Identifiers are handed
// out in order and stay with their entry.
class ABMultiValue {
public:
    explicit ABMultiValue(ABPropertyType type = kABMultiStringPropertyType) : type_(type) {}

    ABPropertyType propertyType() const { return type_; }
    long count() const { return static_cast<long>(entries_.size()); }

    // An index past the entries raises "NSRangeException".
    Text labelAt(long index) const;
    Text textAt(long index) const;              // absent for a dictionary entry
    ABDictionary dictionaryAt(long index) const; // empty for a text entry
    ABMultiValueIdentifier identifierAt(long index) const;
    // -1 when no entry has the identifier.
    long indexForIdentifier(ABMultiValueIdentifier identifier) const;

    // The new entry's identifier; kABMultiValueInvalidIdentifier (nothing
    // added) when the value does not fit the type or the text is absent.
    ABMultiValueIdentifier add(const Text& value, const Text& label);
    ABMultiValueIdentifier add(const ABDictionary& value, const Text& label);

    friend bool operator==(const ABMultiValue&, const ABMultiValue&) = default;

private:
    friend class ABStoreAccess;
    struct Entry {
        ABMultiValueIdentifier identifier = kABMultiValueInvalidIdentifier;
        Text label;
        std::variant<Text, ABDictionary> value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    const Entry& entry(long index) const;

    ABPropertyType type_;
    std::vector<Entry> entries_;
    ABMultiValueIdentifier nextIdentifier_ = 0;
};

// What a property holds: nothing, a text or a multi value.
class ABPropertyValue {
public:
    ABPropertyValue() = default;
    ABPropertyValue(Text text) : v_(std::move(text)) {}
    ABPropertyValue(ABMultiValue multi) : v_(std::move(multi)) {}

    bool isNone() const { return v_.index() == 0; }
    Text text() const;                              // absent unless a text
    std::optional<ABMultiValue> multiValue() const; // none unless a multi value

private:
    std::variant<std::monostate, Text, ABMultiValue> v_;
};

enum ABAuthorizationStatus {
    kABAuthorizationStatusNotDetermined = 0,
    kABAuthorizationStatusRestricted,
    kABAuthorizationStatusDenied,
    kABAuthorizationStatusAuthorized,
};

class ABPerson : public Object {
public:
    OBJC_CLASS(ABPerson, Object)
    ABPerson() = default;

private:
    friend class ABStoreAccess;
    ABRecordID recordID_ = kABRecordInvalidID;
    std::map<ABPropertyID, ABPropertyValue> values_;
    bool changed_ = false;   // set since it was read or saved

    static Text description(id self, SEL);
};

// A handle on the store. People added to it go into the file on the next
// save, together with the changes of the people read through it.
class ABAddressBook : public Object {
public:
    OBJC_CLASS(ABAddressBook, Object)
    ABAddressBook() = default;

    // The file: <deviceHome>/Library/AddressBook/AddressBook.sqlite, unless
    // a host or test said otherwise (the open file is closed then).
    static std::string storePath();
    static void useStoreAt(const std::string& path);

    // The user's privacy settings, as the host sets them (for this app).
    static void setAuthorizationStatus(ABAuthorizationStatus status);
    // The scripted user: whether the access question is showing, and its
    // answer (stores the status and runs every waiting completion on the main
    // loop). Answers false when no question is showing.
    static bool isAccessRequestPending();
    static bool answerAccessRequest(bool granted);

    // Hears every person saved (on the saving thread, after the commit).
    static void setSaveObserver(std::function<void(const Ref<ABPerson>&)> observer);

private:
    friend class ABStoreAccess;
    std::vector<Ref<ABPerson>> added_;
    std::vector<WeakRef<ABPerson>> read_;
};

// Makes the classes of this part (its screens too) known by name.
void registerAddressBookClasses();

// ---------------------------------------------------------------- the calls

Ref<ABAddressBook> ABAddressBookCreate();
ABAuthorizationStatus ABAddressBookGetAuthorizationStatus();
// Asks the user once; later calls answer at once. The completion runs on the
// main loop with the answer (and an error when access was refused).
void ABAddressBookRequestAccessWithCompletion(Receiver book,
                                              std::function<void(bool granted, std::optional<NSError> error)> completion);

// Every saved person, in stored order; none without access.
std::vector<Ref<ABPerson>> ABAddressBookCopyArrayOfAllPeople(Receiver book);
long ABAddressBookGetPersonCount(Receiver book);
bool ABAddressBookAddRecord(Receiver book, Receiver person, NSError* error);
bool ABAddressBookHasUnsavedChanges(Receiver book);
// One transaction: on failure nothing of this save is in the file, the
// people keep their unsaved state, and the error says why.
bool ABAddressBookSave(Receiver book, NSError* error);

Ref<ABPerson> ABPersonCreate();
ABRecordID ABRecordGetRecordID(Receiver person);
ABPropertyValue ABRecordCopyValue(Receiver person, ABPropertyID property);
// False (with the error) for an unknown property or a value of the wrong
// kind: a text for a single value, a multi value of the property's type.
// An absent text removes the value.
bool ABRecordSetValue(Receiver person, ABPropertyID property, const Text& value, NSError* error);
bool ABRecordSetValue(Receiver person, ABPropertyID property, const ABMultiValue& value, NSError* error);
bool ABRecordRemoveValue(Receiver person, ABPropertyID property, NSError* error);
