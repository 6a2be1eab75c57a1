/*
 * Drives the people picker and the unknown-person screen through their own methods and checks what
 * their delegate hears, what gets stored and which tel: addresses are opened. ScreenDelegate logs
 * its callbacks as strings in one ordered list, and its two flags are the answers the screens get
 * back, so a test flips a flag and repeats a step to see both branches. The store path, the
 * authorization status and the opened URLs are set through static calls and would carry over
 * between tests, so the fixture resets them before each one.
 */
#include "platform/addressbook/AddressBookUI.h"

#include "platform/device/Device.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/UIApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Hears both screens; answers as told.
class ScreenDelegate : public Object {
public:
    OBJC_CLASS(ScreenDelegate, Object)
    std::vector<std::string> events;
    // Returned when a person is selected: false leaves the picker on its list, true lets it push
    // the details screen.
    bool openPerson = true;
    // Returned by both value callbacks; only when it is true do the tests expect a phone number to
    // be opened.
    bool defaultAction = false;

private:
    static ScreenDelegate* me(id self) { return static_cast<ScreenDelegate*>(self); }
    // Reads the last name alone, so a person used in these tests needs one to be recognizable in
    // the log.
    static std::string name(id person) {
        return ABRecordCopyValue(person, kABPersonLastNameProperty).text().utf8();
    }
    static bool selectedPerson(id self, SEL, id, id person) {
        me(self)->events.push_back("person " + name(person));
        return me(self)->openPerson;
    }
    // The picker passes an identifier, not a position, so it is turned into an index first.
    // Logging the text found there shows which value was chosen, even when the test picked it by
    // label.
    static bool selectedValue(id self, SEL, id, id person, ABPropertyID property, ABMultiValueIdentifier identifier) {
        const std::optional<ABMultiValue> m = ABRecordCopyValue(person, property).multiValue();
        me(self)->events.push_back("value " + m->textAt(m->indexForIdentifier(identifier)).utf8());
        return me(self)->defaultAction;
    }
    static void cancelled(id self, SEL, id) { me(self)->events.push_back("cancel"); }
    // The person may be null, which is logged as "none" so that it stays distinct from a named
    // result.
    static void resolved(id self, SEL, id, id person) {
        me(self)->events.push_back("resolved " + (person ? name(person) : std::string("none")));
    }
    static bool tapped(id self, SEL, id, id, ABPropertyID, ABMultiValueIdentifier) {
        me(self)->events.push_back("tapped");
        return me(self)->defaultAction;
    }
};

// The screens find these functions by selector string, so each string must match the callback
// exactly, and each function takes self and SEL before the selector's own arguments.
void ScreenDelegate::setUpClass(Class* c) {
    c->addMethod("peoplePickerNavigationController:shouldContinueAfterSelectingPerson:", &ScreenDelegate::selectedPerson);
    c->addMethod("peoplePickerNavigationController:shouldContinueAfterSelectingPerson:property:identifier:",
                 &ScreenDelegate::selectedValue);
    c->addMethod("peoplePickerNavigationControllerDidCancel:", &ScreenDelegate::cancelled);
    c->addMethod("unknownPersonViewController:didResolveToPerson:", &ScreenDelegate::resolved);
    c->addMethod("unknownPersonViewController:shouldPerformDefaultActionForPerson:property:identifier:",
                 &ScreenDelegate::tapped);
}

class AddressBookUI : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path =
            deviceHomePath() + "/ui-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite";
        // Runs before the store is opened: a file left by an earlier run under the same test name
        // would add people and upset the exact counts below.
        std::filesystem::remove(path);
        ABAddressBook::useStoreAt(path);
        ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
        UIApplication::clearOpenedURLs();
    }

    // The person exists only in memory until store() or a screen saves it.
    static Ref<ABPerson> person(const char* last, const char* phone) {
        Ref<ABPerson> p = ABPersonCreate();
        ABRecordSetValue(p, kABPersonLastNameProperty, Text(last), nullptr);
        ABMultiValue phones(kABMultiStringPropertyType);
        phones.add(Text(phone), Text(kABPersonPhoneMobileLabel));
        ABRecordSetValue(p, kABPersonPhoneProperty, phones, nullptr);
        return p;
    }
    // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper; the
    // calling test still goes on.
    static void store(const Ref<ABPerson>& p) {
        Ref<ABAddressBook> book = ABAddressBookCreate();
        ABAddressBookAddRecord(book, p, nullptr);
        ASSERT_TRUE(ABAddressBookSave(book, nullptr));
    }

    // A new fixture is built for each test, so the event list starts empty and both flags have
    // their defaults.
    Ref<ScreenDelegate> delegate = makeObject<ScreenDelegate>();
};

TEST_F(AddressBookUI, PickerAsksItsDelegateAtEachStep) {
    store(person("Berg", "070 12 34"));
    store(person("Ek", "08-55"));
    auto picker = makeObject<ABPeoplePickerNavigationController>();
    send<void>(picker, "setPeoplePickerDelegate:", delegate);
    ASSERT_EQ(picker->people().size(), 2u);

    // The refusal is still logged as an event, but the list stays the only controller on the
    // stack.
    delegate->openPerson = false;
    picker->selectPerson(0);
    EXPECT_EQ(send<std::vector<Ref<Object>>>(picker, "viewControllers").size(), 1u);
    delegate->openPerson = true;
    picker->selectPerson(0);
    EXPECT_TRUE(dynamic_cast<ABPersonDetailsViewController*>(send<Ref<Object>>(picker, "topViewController").get()));

    // Found by its text; the delegate answers false here, so nothing is opened.
    picker->selectValue(kABPersonPhoneProperty, Text("070 12 34"));
    EXPECT_TRUE(UIApplication::openedURLs().empty());
    // The same number is now found by its label and the default action allowed. The address drops
    // the spaces: "070 12 34" becomes "tel:0701234".
    delegate->defaultAction = true;
    picker->selectValue(kABPersonPhoneProperty, Text(kABPersonPhoneMobileLabel));   // by its label
    EXPECT_EQ(UIApplication::openedURLs(), (std::vector<Text>{Text("tel:0701234")}));
    // This person has no e-mail, and index 2 is one past the two people. Both calls throw before
    // the delegate is asked, which is why the list below holds just four events.
    EXPECT_THROW(picker->selectValue(kABPersonEmailProperty, Text("x")), Exception);
    EXPECT_THROW(picker->selectPerson(2), Exception);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"person Berg", "person Berg", "value 070 12 34",
                                                          "value 070 12 34"}));
}

TEST_F(AddressBookUI, PickerCancelsOnlyWhileItOffersCancel) {
    auto picker = makeObject<ABPeoplePickerNavigationController>();
    send<void>(picker, "setPeoplePickerDelegate:", delegate);
    picker->tapCancel();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"cancel"}));
    // With the list's right bar button taken away, tapCancel throws instead of telling the
    // delegate.
    Ref<Object> list = send<Ref<Object>>(picker, "topViewController");
    send<void>(send<Ref<Object>>(list, "navigationItem"), "setRightBarButtonItem:", nullptr);
    EXPECT_THROW(picker->tapCancel(), Exception);
}

TEST_F(AddressBookUI, UnknownPersonIsSavedByCreateNewContact) {
    auto screen = makeObject<ABUnknownPersonViewController>();
    // Not stored by the test, so the one person counted at the end can only come from the screen's
    // own save.
    Ref<ABPerson> p = person("Ny", "031-1");
    send<void>(screen, "setTitle:", Text("New person"));
    send<void>(screen, "setDisplayedPerson:", p);
    send<void>(screen, "setUnknownPersonViewDelegate:", delegate);
    send<void>(screen, "setAddressBook:", ABAddressBookCreate());
    EXPECT_FALSE(screen->tapCreateNewContact());   // adding not allowed yet
    send<void>(screen, "setAllowsAddingToAddressBook:", true);

    // Adding is allowed by now, so the denied authorization alone makes this tap fail. Neither
    // failed tap reaches the delegate.
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
    EXPECT_FALSE(screen->tapCreateNewContact());
    EXPECT_TRUE(delegate->events.empty());

    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    EXPECT_TRUE(screen->tapCreateNewContact());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"resolved Ny"}));
    // Counts through a newly created book, which shows that the person was saved and not merely
    // added to the screen's book.
    EXPECT_EQ(ABAddressBookGetPersonCount(ABAddressBookCreate()), 1);

    delegate->defaultAction = true;
    screen->tapValue(kABPersonPhoneProperty, Text("031-1"));
    // The dash is dropped as well: "031-1" becomes "tel:0311".
    EXPECT_EQ(UIApplication::openedURLs(), (std::vector<Text>{Text("tel:0311")}));
}

}  // namespace
