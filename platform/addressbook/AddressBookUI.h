// The address book's screens: the people picker (a navigation controller
// whose first screen lists everybody, with a Cancel button, and whose second
// shows the chosen person's values) and the screen for a person not yet in
// the address book, which offers to add it. Main-thread objects, driven by
// the scripted user's calls below.
//
// The rule: the delegate decides each step as the user makes it — whether a
// chosen person opens, whether a chosen value gets its default action (a
// call for a number, mail for an address, the browser for a URL, through
// the application's "openURL:") — and hears the outcome; the screens change
// only as the delegate's answers say.
//
//   +"alloc" "peoplePickerDelegate" "setPeoplePickerDelegate:"
//                                            (ABPeoplePickerNavigationController)
//   +"alloc" "displayedPerson" "setDisplayedPerson:" "addressBook"
//   "setAddressBook:" "allowsAddingToAddressBook" "setAllowsAddingToAddressBook:"
//   "unknownPersonViewDelegate" "setUnknownPersonViewDelegate:"
//                                                (ABUnknownPersonViewController)
//
// The people-picker delegate (not retained) may answer, each optional:
//   "peoplePickerNavigationController:shouldContinueAfterSelectingPerson:"
//       bool (id picker, id person)                               YES: show the person
//   "peoplePickerNavigationController:shouldContinueAfterSelectingPerson:property:identifier:"
//       bool (id picker, id person, ABPropertyID, ABMultiValueIdentifier)   YES: default action
//   "peoplePickerNavigationControllerDidCancel:"  void (id picker)
// The unknown-person delegate (not retained) may answer:
//   "unknownPersonViewController:didResolveToPerson:"    void (id screen, id person)
//   "unknownPersonViewController:shouldPerformDefaultActionForPerson:property:identifier:"
//       bool (id screen, id person, ABPropertyID, ABMultiValueIdentifier)   YES: default action
#pragma once

#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"

#include <vector>

// The picker's second screen: one person's values.
class ABPersonDetailsViewController : public UIViewController {
public:
    OBJC_CLASS(ABPersonDetailsViewController, UIViewController)
    explicit ABPersonDetailsViewController(Ref<ABPerson> person = nullptr) : person_(std::move(person)) {}

    const Ref<ABPerson>& person() const { return person_; }

private:
    Ref<ABPerson> person_;
};

class ABPeoplePickerNavigationController : public UINavigationController {
public:
    OBJC_CLASS(ABPeoplePickerNavigationController, UINavigationController)
    ABPeoplePickerNavigationController();

    // The scripted user. Everybody the list shows, in stored order (none
    // without access to the address book).
    std::vector<Ref<ABPerson>> people() const;
    // Chooses a person of the list: the delegate decides whether the
    // person's values are shown. Raises "NSRangeException" past the list.
    void selectPerson(long index);
    // Chooses a value of the person shown: the entry of the property whose
    // text or label is `value` (any text for a single value). Raises
    // "NSInternalInconsistencyException" when no person is shown and
    // "NSInvalidArgumentException" when the person has no such value.
    void selectValue(ABPropertyID property, const Text& value);
    // Taps the list's Cancel button; raises when the list has none (its
    // navigation item lost the button).
    void tapCancel();

private:
    WeakRef<Object> pickerDelegate_;
    Ref<UIViewController> list_;

    static Ref<Object> peoplePickerDelegate(id self, SEL);
    static void setPeoplePickerDelegate(id self, SEL, id delegate);
    static void cancel(id self, SEL, id sender);
};

class ABUnknownPersonViewController : public UIViewController {
public:
    OBJC_CLASS(ABUnknownPersonViewController, UIViewController)
    ABUnknownPersonViewController() = default;

    // The scripted user. "Create New Contact": saves the person into the
    // screen's address book (a new handle when it has none) and tells the
    // delegate. False, telling nobody, when adding is not allowed or the save
    // fails (no access, say).
    bool tapCreateNewContact();
    // Taps one of the person's values, as selectValue does in the picker.
    void tapValue(ABPropertyID property, const Text& value);

private:
    Ref<ABPerson> person_;
    Ref<ABAddressBook> book_;
    WeakRef<Object> delegate_;
    bool allowsAdding_ = false;

    static Ref<Object> displayedPerson(id self, SEL);
    static void setDisplayedPerson(id self, SEL, id person);
    static Ref<Object> addressBook(id self, SEL);
    static void setAddressBook(id self, SEL, id book);
    static bool allowsAddingToAddressBook(id self, SEL);
    static void setAllowsAddingToAddressBook(id self, SEL, bool allows);
    static Ref<Object> unknownPersonViewDelegate(id self, SEL);
    static void setUnknownPersonViewDelegate(id self, SEL, id delegate);
};
