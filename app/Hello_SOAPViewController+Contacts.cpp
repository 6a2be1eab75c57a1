/*
 * Carries contacts both ways between the search screen and the address book. Outward, addContact
 * turns a search result into an unsaved person, deals with the user's permission and pushes a
 * screen that offers to save it; once a person is saved there, the delegate method pops that
 * screen. Inward, showPicker opens the people picker with this controller as its delegate, and a
 * chosen value goes to searchPickedValue before the app delegate is asked for the first tab.
 */
#include "app/Hello_SOAPViewController.h"

#include "platform/addressbook/AddressBookUI.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/MessageBubble.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"

namespace {
Hello_SOAPViewController* me(id self) { return static_cast<Hello_SOAPViewController*>(self); }
}  // namespace

// The strings are the selectors the address book screens send to their delegate. The compiler does
// not compare them with the methods, so a missing colon would go unnoticed until a call fails to
// arrive.
void Hello_SOAPViewController::addContactsMethods(Class* c) {
    c->addMethod("addContact:", &Hello_SOAPViewController::addContact);
    c->addMethod("unknownPersonViewController:didResolveToPerson:",
                 &Hello_SOAPViewController::unknownPersonDidResolveToPerson);
    c->addMethod("unknownPersonViewController:shouldPerformDefaultActionForPerson:property:identifier:",
                 &Hello_SOAPViewController::unknownPersonShouldPerformDefaultAction);
    c->addMethod("unknownPersonViewController:didCompleteWithNewPerson:",
                 &Hello_SOAPViewController::unknownPersonDidCompleteWithNewPerson);
    c->addMethod("newPersonViewController:didCompleteWithNewPerson:",
                 &Hello_SOAPViewController::newPersonDidCompleteWithNewPerson);
    c->addMethod("peoplePickerNavigationController:shouldContinueAfterSelectingPerson:",
                 &Hello_SOAPViewController::pickerShouldContinueAfterSelectingPerson);
    c->addMethod("peoplePickerNavigationController:shouldContinueAfterSelectingPerson:property:identifier:",
                 &Hello_SOAPViewController::pickerShouldContinueAfterSelectingValue);
    c->addMethod("peoplePickerNavigationControllerDidCancel:", &Hello_SOAPViewController::pickerDidCancel);
    c->addMethod("navigationController:willShowViewController:animated:",
                 &Hello_SOAPViewController::navigationControllerWillShowViewController);
    c->addMethod("showPicker", &Hello_SOAPViewController::showPicker);
}

namespace {

// A phone field may hold several numbers joined by ";": the first three
// are kept, each under the field's label; an empty one is no number and
// takes no place.
void addNumbers(ABMultiValue& phones, const Text& field, const char* label) {
    if (field.isEmpty()) return;
    int kept = 0;
    for (const Text& number : field.split(";")) {
        if (number.isEmpty()) continue;
        phones.add(number, Text(label));
        // With "11;;22;33;44" the empty part is skipped, 11, 22 and 33 are added and the loop ends
        // before 44. The limit holds for one field, so a card's three phone fields give up to nine
        // numbers.
        if (++kept == 3) return;
    }
}

// An address dictionary of the fields given; nothing for an empty one.
ABDictionary addressOf(const Text& street, const Text& city, const Text& zip, const Text& country) {
    ABDictionary address;
    const std::pair<const char*, const Text*> entries[] = {{kABPersonAddressStreetKey, &street},
                                                            {kABPersonAddressCityKey, &city},
                                                            {kABPersonAddressZIPKey, &zip},
                                                            {kABPersonAddressCountryKey, &country}};
    for (const auto& [key, value] : entries)
        if (!value->isEmpty()) address[Text(key)] = *value;
    return address;
}

// The card as a new person; false when the address book refused a value.
bool fillPerson(const Ref<ABPerson>& person, const vCardParser& card) {
    bool ok = true;
    // A refused value lowers the flag but does not stop the work: the remaining properties are
    // still set, and the caller goes on with a partly filled person.
    auto set = [&](ABPropertyID property, const auto& value) {
        NSError error;
        if (!ABRecordSetValue(person, property, value, &error)) ok = false;
    };
    set(kABPersonFirstNameProperty, card.name());
    set(kABPersonLastNameProperty, card.lastName());

    ABMultiValue phones(kABMultiStringPropertyType);
    addNumbers(phones, card.homePhone(), kABPersonPhoneMainLabel);
    addNumbers(phones, card.workPhone(), kABPersonPhoneMainLabel);
    addNumbers(phones, card.cellPhone(), kABPersonPhoneMobileLabel);
    if (phones.count() > 0) set(kABPersonPhoneProperty, phones);

    // Home and work addresses side by side; a town or a postal code alone
    // is an address too. A country alone is not: the search fills it in for
    // every card, at home and at work.
    ABMultiValue addresses(kABMultiDictionaryPropertyType);
    // One filled field of the three is enough, and the country then goes along: city "Lund" with
    // country "Sweden" makes an address of two entries.
    if (!card.adress().isEmpty() || !card.city().isEmpty() || !card.postalCode().isEmpty())
        addresses.add(addressOf(card.adress(), card.city(), card.postalCode(), card.country()), Text(kABHomeLabel));
    if (!card.workadress().isEmpty() || !card.workcity().isEmpty() || !card.workpostalCode().isEmpty())
        addresses.add(addressOf(card.workadress(), card.workcity(), card.workpostalCode(), card.workcountry()),
                      Text(kABWorkLabel));
    if (addresses.count() > 0) set(kABPersonAddressProperty, addresses);

    if (!card.work().isEmpty()) set(kABPersonOrganizationProperty, card.work());
    // Email and URL are multi-value properties, so a single text is wrapped in a list of one.
    const std::pair<ABPropertyID, const Text*> single[] = {{kABPersonEmailProperty, &card.email()},
                                                           {kABPersonURLProperty, &card.url()}};
    for (const auto& [property, value] : single) {
        if (value->isEmpty()) continue;
        ABMultiValue one(kABMultiStringPropertyType);
        one.add(*value, Text(kABHomeLabel));
        set(property, one);
    }
    return ok;
}

void showNoAccess() {
    send<Ref<Object>>(MessageBubble::cls(), "showMessage:", NSLocalizedString("No access to addressbook", ""));
}

}  // namespace

void Hello_SOAPViewController::addContact(id self, SEL, vCardParser card) {
    auto* s = me(self);
    try {
        Ref<ABUnknownPersonViewController> screen = makeObject<ABUnknownPersonViewController>();
        s->picker_ = screen;
        send<void>(screen, "setTitle:", Text("Contact info"));

        Ref<ABPerson> person = ABPersonCreate();
        if (!fillPerson(person, card)) NSLog("error while creating..");

        // From iOS 6 on the user decides whether an app may read the address book; older systems
        // have no such question to ask.
        if (systemVersion().intValue() >= 6) {
            Ref<ABAddressBook> book = ABAddressBookCreate();
            if (ABAddressBookGetAuthorizationStatus() == kABAuthorizationStatusNotDetermined) {
                // Not awaited: the screen shows beside the question. A "no"
                // must not leave the user believing the contact can be
                // saved: it is said, and the screen goes as after a save.
                ABAddressBookRequestAccessWithCompletion(
                    book, [search = WeakRef<Object>(self), contact = WeakRef<Object>(screen.get())](
                              bool granted, std::optional<NSError>) {
                        // The answer may come long after the push, so both screens are held weakly
                        // and looked up at this point. If the contact screen is gone, nothing is
                        // popped.
                        if (granted) return;
                        showNoAccess();
                        const Ref<Object> shown = contact.load();
                        const Ref<Object> navigation = send<Ref<Object>>(search.load(), "navigationController");
                        // Popping takes the top screen whatever it is, so it is done just when
                        // that is still the contact screen; otherwise the user would lose a
                        // different one.
                        if (shown && send<Ref<Object>>(navigation, "topViewController") == shown)
                            send<Ref<Object>>(navigation, "popViewControllerAnimated:", false);
                    });
            }
            // Asked again after the request. If the question is still open, the status is neither
            // of the two below and the screen is shown meanwhile; a refusal ends here, before the
            // push.
            const ABAuthorizationStatus status = ABAddressBookGetAuthorizationStatus();
            if (status == kABAuthorizationStatusDenied || status == kABAuthorizationStatusRestricted) {
                NSLog("no addresbook");
                showNoAccess();
                return;
            }
        }

        send<void>(screen, "setDisplayedPerson:", person);
        send<void>(screen, "setAllowsAddingToAddressBook:", true);
        send<void>(screen, "setAddressBook:", ABAddressBookCreate());
        // Set before the push, so that the outcome of the contact screen reaches the methods
        // below.
        send<void>(screen, "setUnknownPersonViewDelegate:", self);
        send<void>(send<Ref<Object>>(self, "navigationController"), "pushViewController:animated:", screen, true);
    } catch (const Exception& e) {
        NSLog("AddContact error");
        NSLog("exception:%@", e.description());
    } catch (const std::exception& e) {
        NSLog("AddContact error");
        // Latin-1 has a character for each byte value, so the message can be turned into text
        // whatever its encoding.
        NSLog("exception:%@", Text::fromLatin1(e.what()));
    }
}

void Hello_SOAPViewController::unknownPersonDidResolveToPerson(id self, SEL, id, id person) {
    // No person means the user left without saving, and then nothing is popped here.
    if (!person) return;
    send<Ref<Object>>(send<Ref<Object>>(self, "navigationController"), "popViewControllerAnimated:", false);
}

bool Hello_SOAPViewController::unknownPersonShouldPerformDefaultAction(id, SEL, id, id, ABPropertyID,
                                                                       ABMultiValueIdentifier) {
    return true;
}

void Hello_SOAPViewController::unknownPersonDidCompleteWithNewPerson(id self, SEL, id, id) {
    send<void>(self, "dismissModalViewControllerAnimated:", true);
}

void Hello_SOAPViewController::newPersonDidCompleteWithNewPerson(id, SEL, id, id) {}

// Going on opens the person's details, where one value can be chosen; that choice arrives in the
// next method.
bool Hello_SOAPViewController::pickerShouldContinueAfterSelectingPerson(id, SEL, id, id) { return true; }

// The value is searched as the user sees it: a number (or an address), never
// read as a handed-over record. A value that is no text is not searchable.
bool Hello_SOAPViewController::pickerShouldContinueAfterSelectingValue(id self, SEL, id, id person,
                                                                       ABPropertyID property,
                                                                       ABMultiValueIdentifier identifier) {
    const ABPropertyValue value = ABRecordCopyValue(person, property);
    Text picked = value.text();
    if (const std::optional<ABMultiValue> multi = value.multiValue()) {
        // The identifier is not a position and has to be turned into one. A negative index means
        // the entry was not found, and picked stays what text() gave.
        const long index = multi->indexForIdentifier(identifier);
        if (index >= 0) picked = multi->textAt(index);
    }
    if (picked.isAbsent()) return false;
    me(self)->searchPickedValue(picked);
    Ref<Object> app = send<Ref<Object>>(UIApplication::cls(), "sharedApplication");
    Ref<Object> delegate = send<Ref<Object>>(app, "delegate");
    // The search is handed over before the tab changes; a delegate without setFirstTab is left
    // alone and the search still stands.
    if (delegate && respondsToSelector(delegate.get(), "setFirstTab")) send<void>(delegate, "setFirstTab");
    // False tells the picker not to act on the value itself, for instance by dialling the number:
    // the search has taken it over.
    return false;
}

void Hello_SOAPViewController::pickerDidCancel(id self, SEL, id picker) {
    // The picker is shown modally, so the controller that presented it takes it down; the first
    // tab is selected afterwards.
    send<void>(send<Ref<Object>>(picker, "presentingViewController"), "dismissModalViewControllerAnimated:", true);
    send<void>(me(self)->tabBarController_, "setSelectedIndex:", 0L);
}

void Hello_SOAPViewController::navigationControllerWillShowViewController(id, SEL, id navigation, id screen, bool) {
    // A view of zero size makes a button item that shows nothing, which takes the place of the
    // screen's right button.
    Ref<UIView> empty = makeObject<UIView>(CGRectMake(10, 10, 0, 0));
    Ref<Object> item = send<Ref<Object>>(send<Ref<Object>>(UIBarButtonItem::cls(), "alloc"), "initWithCustomView:", empty);
    send<void>(send<Ref<Object>>(screen, "navigationItem"), "setRightBarButtonItem:animated:", item, false);
    // In the people picker the top screen's right item is then removed altogether, not just
    // replaced by an empty one.
    if (dynamic_cast<ABPeoplePickerNavigationController*>(navigation)) {
        Ref<Object> top = send<Ref<Object>>(navigation, "topViewController");
        send<void>(send<Ref<Object>>(top, "navigationItem"), "setRightBarButtonItem:", nullptr);
    }
}

void Hello_SOAPViewController::showPicker(id self, SEL) {
    Ref<ABPeoplePickerNavigationController> picker = makeObject<ABPeoplePickerNavigationController>();
    // Makes a choice or a cancel in the picker come back to the methods above.
    send<void>(picker, "setPeoplePickerDelegate:", self);
    send<void>(self, "presentModalViewController:animated:", picker, true);
}
