#include "app/Hello_SOAPViewController.h"

#include "AppBundle.h"
#include "support/TestSettings.h"
#include "platform/addressbook/AddressBookUI.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/MessageBubble.h"
#include "platform/ui/UIAlertView.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The search screen at the root of the Search tab's navigation, handed
// cards as the manual search hands them over.
class ContactImport : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        setStandardUserDefaultsDomain(useTestSettings().appDomain());
        MessageBubble::clearShownMessages();
        screen = makeScreen(Hello_SOAPViewController::cls(), "Hello_SOAPViewController");
        shown.emplace(screen);
    }
    void TearDown() override {
        // A search a picked value started ends here, alert and all, not in
        // the next test.
        advanceClock(1);
        pumpMainLoop();
        runMainLoopUntil([this] { return !controller()->isSearching(); }, 60);
        pumpMainLoop();
        for (const Ref<UIAlertView>& a : UIAlertView::visibleAlerts()) a->tapButton(0);
        shown.reset();
        screen.reset();
        AppBundle::TearDown();
    }

    Hello_SOAPViewController* controller() const { return static_cast<Hello_SOAPViewController*>(screen.get()); }
    Ref<Object> top() const { return shown->top(); }
    ABUnknownPersonViewController* contactScreen() const {
        return dynamic_cast<ABUnknownPersonViewController*>(top().get());
    }

    // Offers the card and saves it as the user would; the person as stored.
    Ref<ABPerson> offerAndSave(const vCardParser& card) {
        send<void>(screen, "addContact:", card);
        ABUnknownPersonViewController* shown = contactScreen();
        if (!shown) return nullptr;
        if (!shown->tapCreateNewContact()) return nullptr;
        const auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate());
        return people.empty() ? nullptr : people.back();
    }

    static std::vector<std::string> bubbles() {
        std::vector<std::string> out;
        for (const Text& t : MessageBubble::shownMessages()) out.push_back(t.utf8());
        return out;
    }

    Ref<Object> screen;
    std::optional<ShownInNavigation> shown;
    LogCapture log;
};

// Each entry as "label: value", an address as "label: Key=value ..." in key order.
std::vector<std::string> entries(const Ref<ABPerson>& person, ABPropertyID property) {
    std::vector<std::string> out;
    const std::optional<ABMultiValue> multi = ABRecordCopyValue(person, property).multiValue();
    if (!multi) return out;
    for (long i = 0; i < multi->count(); ++i) {
        std::string line = multi->labelAt(i).utf8() + ":";
        if (multi->propertyType() == kABMultiDictionaryPropertyType)
            for (const auto& [key, value] : multi->dictionaryAt(i)) line += " " + key.utf8() + "=" + value.utf8();
        else
            line += " " + multi->textAt(i).utf8();
        out.push_back(line);
    }
    return out;
}

TEST_F(ContactImport, TheCardIsSavedWithItsLabels) {
    vCardParser card;
    card.setName("Anna");
    card.setLastName("Berg");
    card.setHomePhone(";081;;082;083;084");   // empty parts take no place
    card.setWorkPhone(";090");
    card.setCellPhone("0701");
    card.setAdress("Gatan 1");
    card.setCountry("Sweden");
    card.setWorkCity("Kista");
    card.setWorkCountry("Sweden");
    card.setWork("ACME");
    card.setEmail("anna@example.com");
    card.setUrl("http://anna.example");

    send<void>(screen, "addContact:", card);
    ASSERT_TRUE(contactScreen());
    EXPECT_EQ(send<Text>(top(), "title"), Text("Contact info"));
    EXPECT_TRUE(send<bool>(top(), "allowsAddingToAddressBook"));
    ASSERT_TRUE(contactScreen()->tapCreateNewContact());

    const auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate());
    ASSERT_EQ(people.size(), 1u);
    const Ref<ABPerson>& p = people[0];
    EXPECT_EQ(ABRecordCopyValue(p, kABPersonFirstNameProperty).text(), Text("Anna"));
    EXPECT_EQ(ABRecordCopyValue(p, kABPersonLastNameProperty).text(), Text("Berg"));
    EXPECT_EQ(ABRecordCopyValue(p, kABPersonOrganizationProperty).text(), Text("ACME"));
    EXPECT_EQ(entries(p, kABPersonPhoneProperty),
              (std::vector<std::string>{"main: 081", "main: 082", "main: 083", "main: 090", "mobile: 0701"}));
    // The work address joins the home one; neither gets keys it was not given.
    EXPECT_EQ(entries(p, kABPersonAddressProperty),
              (std::vector<std::string>{"home: Country=Sweden Street=Gatan 1", "work: City=Kista Country=Sweden"}));
    EXPECT_EQ(entries(p, kABPersonEmailProperty), std::vector<std::string>{"home: anna@example.com"});
    EXPECT_EQ(entries(p, kABPersonURLProperty), std::vector<std::string>{"home: http://anna.example"});

    // Saving resolves the screen: back to the search screen.
    EXPECT_EQ(top(), screen);
}

TEST_F(ContactImport, OnlyGivenAddressFieldsAreStored) {
    struct Case {
        const char *postal, *workPostal, *country;
        std::vector<std::string> addresses;
    };
    // The search fills the country in at home and at work; alone it is no address.
    const Case cases[] = {
        {"", "", "", {}},                                       // no empty home entry
        {"11122", "", "", {"home: ZIP=11122"}},                 // a postal code alone keeps its code
        {"11122", "", "Sweden", {"home: Country=Sweden ZIP=11122"}},
        {"", "16440", "Sweden", {"work: Country=Sweden ZIP=16440"}},
        {"", "", "Sweden", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postal + std::string("|") + c.workPostal + "|" + c.country);
        vCardParser card;
        card.setName("Bo");
        card.setPostalCode(c.postal);
        card.setWorkPostalCode(c.workPostal);
        card.setCountry(c.country);
        card.setWorkCountry(c.country);
        const Ref<ABPerson> p = offerAndSave(card);
        ASSERT_TRUE(p);
        EXPECT_EQ(entries(p, kABPersonAddressProperty), c.addresses);
        EXPECT_TRUE(ABRecordCopyValue(p, kABPersonEmailProperty).isNone());
        EXPECT_TRUE(ABRecordCopyValue(p, kABPersonOrganizationProperty).isNone());
    }
}

TEST_F(ContactImport, NoAccessIsSaidAndNothingIsShown) {
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
    vCardParser card;
    card.setName("Bo");
    send<void>(screen, "addContact:", card);
    EXPECT_EQ(top(), screen);
    EXPECT_TRUE(log.contains("no addresbook"));
    EXPECT_EQ(bubbles(), std::vector<std::string>{"No access to addressbook"});
}

// On first use the question and the screen show together; a "Don't allow"
// tells the user the contact cannot be saved and takes the screen away.
TEST_F(ContactImport, RefusedAccessQuestionIsToldToTheUser) {
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusNotDetermined);
    vCardParser card;
    card.setName("Bo");
    send<void>(screen, "addContact:", card);
    ASSERT_TRUE(contactScreen());
    ASSERT_TRUE(ABAddressBook::isAccessRequestPending());
    EXPECT_TRUE(bubbles().empty());

    Ref<Object> contact = top();
    ASSERT_TRUE(ABAddressBook::answerAccessRequest(false));
    pumpMainLoop();
    EXPECT_EQ(bubbles(), std::vector<std::string>{"No access to addressbook"});
    // The screen goes, as after a save: no save is offered that must fail.
    EXPECT_EQ(top(), screen);
    EXPECT_FALSE(static_cast<ABUnknownPersonViewController*>(contact.get())->tapCreateNewContact());
}

// The Contacts tab's picker: a chosen value is searched as it is written.
TEST_F(ContactImport, PickedValuesAreSearchedAsTheyAre) {
    Ref<ABPerson> person = ABPersonCreate();
    ABRecordSetValue(person, kABPersonFirstNameProperty, Text("Eva"), nullptr);
    ABMultiValue phones(kABMultiStringPropertyType);
    phones.add(Text("01.23.45.67.89"), Text(kABPersonPhoneMobileLabel));
    ABRecordSetValue(person, kABPersonPhoneProperty, phones, nullptr);
    ABMultiValue addresses(kABMultiDictionaryPropertyType);
    addresses.add(ABDictionary{{Text(kABPersonAddressCityKey), Text("Lund")}}, Text(kABHomeLabel));
    ABRecordSetValue(person, kABPersonAddressProperty, addresses, nullptr);
    Ref<ABAddressBook> book = ABAddressBookCreate();
    ASSERT_TRUE(ABAddressBookAddRecord(book, person, nullptr));
    ASSERT_TRUE(ABAddressBookSave(book, nullptr));

    Ref<ABPeoplePickerNavigationController> picker = makeObject<ABPeoplePickerNavigationController>();
    send<void>(picker, "setPeoplePickerDelegate:", screen);
    send<void>(picker, "setDelegate:", screen);
    picker->selectPerson(0);
    Ref<Object> search = object_getInstanceVariable(screen.get(), "search");

    // An address is no search text: nothing happens.
    picker->selectValue(kABPersonAddressProperty, Text(kABHomeLabel));
    EXPECT_EQ(send<Text>(search, "text"), Text(""));

    picker->selectValue(kABPersonPhoneProperty, Text("01.23.45.67.89"));
    EXPECT_EQ(send<Text>(search, "text"), Text("01.23.45.67.89"));
    EXPECT_EQ(controller()->inCountryValue(), Text());
    EXPECT_FALSE(controller()->givenDetails().hasName());
    EXPECT_FALSE(send<bool>(object_getInstanceVariable(screen.get(), "viewThink"), "isHidden"));
}

// The Contacts tab's picker offers no Cancel button.
TEST_F(ContactImport, PickerLosesItsCancelButton) {
    Ref<ABPeoplePickerNavigationController> picker = makeObject<ABPeoplePickerNavigationController>();
    send<void>(picker, "setDelegate:", screen);
    send<void>(picker, "setPeoplePickerDelegate:", screen);
    send<void>(screen, "presentModalViewController:animated:", picker, false);
    pumpMainLoop();
    EXPECT_ANY_THROW(picker->tapCancel());
}

}  // namespace
