// The card-to-person conversion for the address book on arbitrary cards,
// through the search screen's "addContact:", and the person saved as the
// user would save it. The first byte chooses the card:
//   even  the rest's NUL bytes separate the 19 fields (name, last name,
//         city, address, postal code, work country, work city, work address,
//         work postal code, work phone, organisation, home mail, fax,
//         e-mail, URL, custom, mobile, home phone, country), each with its
//         "\u" escapes undone as the page fetcher undoes them (so any code
//         unit, a lone surrogate too, can reach a field);
//   odd   the rest is a vCard.
// What must hold: the person shown holds the card's values and nothing
// else (a phone entry is one non-empty piece of a phone field, never a
// ";"), and the person saved reads back as it was shown (a lone surrogate,
// which has no UTF-8 form, as U+FFFD).
#include "AppFuzz.h"
#include "FuzzInput.h"
#include "app/htmlclass.h"
#include "platform/addressbook/AddressBookUI.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

const ABPropertyID kProperties[] = {kABPersonFirstNameProperty, kABPersonLastNameProperty,
                                    kABPersonOrganizationProperty, kABPersonPhoneProperty,
                                    kABPersonEmailProperty,     kABPersonURLProperty,
                                    kABPersonAddressProperty};

vCardParser cardOf(std::string_view bytes, bool fields) {
    vCardParser card;
    if (!fields) {
        card.parseVCard(fuzzText(bytes));
        return card;
    }
    using Setter = void (vCardParser::*)(const Text&);
    static const Setter setters[] = {
        &vCardParser::setName,      &vCardParser::setLastName,       &vCardParser::setCity,
        &vCardParser::setAdress,    &vCardParser::setPostalCode,     &vCardParser::setWorkCountry,
        &vCardParser::setWorkCity,  &vCardParser::setWorkAdress,     &vCardParser::setWorkPostalCode,
        &vCardParser::setWorkPhone, &vCardParser::setWork,           &vCardParser::setHomeMail,
        &vCardParser::setFax,       &vCardParser::setEmail,          &vCardParser::setUrl,
        &vCardParser::setCustom,    &vCardParser::setCellPhone,      &vCardParser::setHomePhone,
        &vCardParser::setCountry};
    const std::vector<Text> values = nulSeparated(bytes, std::size(setters));
    for (std::size_t i = 0; i < values.size(); ++i) (card.*setters[i])(htmlclass::unescapeBackslashes(values[i]));
    return card;
}

bool isPieceOf(const Text& entry, const vCardParser& card) {
    if (entry.isEmpty() || entry.contains(";")) return false;
    for (const Text* field : {&card.homePhone(), &card.workPhone(), &card.cellPhone()})
        for (const Text& piece : field->split(";"))
            if (piece == entry) return true;
    return false;
}

bool isCardValue(const Text& value, const vCardParser& card) {
    for (const Text* field : {&card.adress(), &card.city(), &card.postalCode(), &card.country(), &card.workadress(),
                              &card.workcity(), &card.workpostalCode(), &card.workcountry()})
        if (!value.isEmpty() && value == *field) return true;
    return false;
}

// What the file holds of a text: its UTF-8 form, where a lone surrogate
// (which has none) stands as U+FFFD.
std::string stored(const Text& t) { return t.isAbsent() ? std::string("(absent)") : t.utf8(); }

std::vector<std::string> stored(const ABPropertyValue& v) {
    std::vector<std::string> out;
    if (v.isNone()) return out;
    out.push_back(stored(v.text()));
    if (const auto multi = v.multiValue()) {
        for (long i = 0; i < multi->count(); ++i) {
            out.push_back(stored(multi->labelAt(i)) + "=" + stored(multi->textAt(i)));
            for (const auto& [key, value] : multi->dictionaryAt(i)) out.push_back(stored(key) + ":" + stored(value));
        }
    }
    return out;
}

// A fresh store for each input, on a memory file system where there is one.
void freshStore() {
    static const std::string path =
        (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm") : deviceHomePath()) + "/rv-fuzz-ab-" +
        std::to_string(getpid()) + ".sqlite";
    ABAddressBook::useStoreAt(deviceHomePath() + "/rv-fuzz-ab-none");
    std::filesystem::remove(path);
    ABAddressBook::useStoreAt(path);
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    appFuzzSetUp();
    if (size == 0) return 0;
    static AppFuzzSearchScreen shown;
    freshStore();
    const vCardParser card =
        cardOf(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] % 2 == 0);

    send<void>(shown.screen, "addContact:", card);
    auto* contact = dynamic_cast<ABUnknownPersonViewController*>(shown.top().get());
    if (!contact) std::abort();
    const Ref<Object> person = send<Ref<Object>>(shown.top(), "displayedPerson");
    if (!person) std::abort();

    if (ABRecordCopyValue(person, kABPersonFirstNameProperty).text() != card.name() ||
        ABRecordCopyValue(person, kABPersonLastNameProperty).text() != card.lastName())
        std::abort();
    const Text org = ABRecordCopyValue(person, kABPersonOrganizationProperty).text();
    if (card.work().isEmpty() ? org.isPresent() : org != card.work()) std::abort();
    if (const auto phones = ABRecordCopyValue(person, kABPersonPhoneProperty).multiValue()) {
        if (phones->count() > 9) std::abort();
        for (long i = 0; i < phones->count(); ++i)
            if (!isPieceOf(phones->textAt(i), card)) std::abort();
    }
    if (const auto addresses = ABRecordCopyValue(person, kABPersonAddressProperty).multiValue()) {
        if (addresses->count() > 2) std::abort();
        for (long i = 0; i < addresses->count(); ++i)
            for (const auto& [key, value] : addresses->dictionaryAt(i))
                if (!isCardValue(value, card)) std::abort();
    }

    // Saved as the user saves it, the person reads back from the file as shown.
    if (!contact->tapCreateNewContact()) std::abort();
    const auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate());
    if (people.size() != 1) std::abort();
    for (ABPropertyID property : kProperties) {
        const ABPropertyValue a = ABRecordCopyValue(person, property), b = ABRecordCopyValue(people[0], property);
        if (a.isNone() != b.isNone() || stored(a) != stored(b)) std::abort();
    }
    appFuzzSettle();
    if (shown.top() != shown.screen) std::abort();
    return 0;
}
