/*
 * Turns the scripted user's taps into delegate questions and then into screen changes, saves or
 * opened URLs. In the picker, selectPerson pushes a details screen and selectValue later reads the
 * person back from whatever is on top, so a person has to be opened before a value can be chosen.
 * Both screens share one path for a value: chosenValue resolves the tap, askDelegate puts the
 * question, and performDefaultAction builds a URL for the application. Delegates are held weakly
 * and loaded when needed, so a screen also works with none.
 */
#include "platform/addressbook/AddressBookUI.h"

#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UISupport.h"

namespace {

// The identifier stays kABMultiValueInvalidIdentifier (-1) for a single value, and that is what
// the delegate then receives.
struct ChosenValue {
    ABMultiValueIdentifier identifier = kABMultiValueInvalidIdentifier;
    Text text;   // absent for an address
};

// The value of a person the user taps: any text of a single value, the
// entry whose text or label it is of a multi value.
ChosenValue chosenValue(const Ref<ABPerson>& person, ABPropertyID property, const Text& value) {
    const ABPropertyValue v = ABRecordCopyValue(person, property);
    // A single value is not compared with the tapped text: whatever the person holds for the
    // property is the choice.
    if (v.text().isPresent()) return ChosenValue{kABMultiValueInvalidIdentifier, v.text()};
    if (const std::optional<ABMultiValue> m = v.multiValue()) {
        // The first match in entry order wins. With two numbers both labelled "home", tapping
        // "home" picks the earlier one; tapping the second number's own text reaches the second.
        // An address entry has no text, so it is found by its label and returns an absent text
        // with its identifier.
        for (long i = 0; i < m->count(); ++i)
            if (m->textAt(i) == value || m->labelAt(i) == value) return ChosenValue{m->identifierAt(i), m->textAt(i)};
    }
    // Reached when the property is unset as well as when no entry matches.
    raise("NSInvalidArgumentException", "the person has no value " + value.utf8() + " of property " +
                                             std::to_string(property));
}

// What tapping a value does by default: a call, a mail, the browser.
void performDefaultAction(ABPropertyID property, const ChosenValue& chosen) {
    // Stays absent when there is nothing to open: a name, a note, an address, an empty mail text
    // or a number without digits. The check further down then ends the action quietly.
    Text url;
    if (property == kABPersonPhoneProperty) {
        std::u16string dial;
        // Spaces, brackets and dashes are dropped, so "+1 (555) 010-2000" becomes
        // "tel:+15550102000".
        for (char16_t c : chosen.text.units())
            if ((c >= u'0' && c <= u'9') || c == u'+') dial += c;
        if (!dial.empty()) url = Text("tel:") + Text(std::move(dial));
    } else if (property == kABPersonEmailProperty && !chosen.text.isEmpty()) {
        url = Text("mailto:") + chosen.text;
    } else if (property == kABPersonURLProperty && !chosen.text.isEmpty()) {
        url = chosen.text;
    }
    if (url.isAbsent()) return;
    send<bool>(send<Ref<Object>>(UIApplication::cls(), "sharedApplication"), "openURL:", makeObject<NSURL>(url));
}

// Asks a delegate; YES when it does not answer.
template <class... A>
bool askDelegate(const WeakRef<Object>& delegate, SEL sel, A... args) {
    // The strong reference keeps the delegate alive until the call has returned, even if its last
    // owner lets go of it meanwhile.
    Ref<Object> d = delegate.load();
    if (!d || !respondsToSelector(d.get(), sel)) return true;
    return send<bool>(d, sel, args...);
}

}  // namespace

// Adds no selectors, not even "alloc": selectPerson creates this screen directly with its person,
// and selectValue reads it through person().
void ABPersonDetailsViewController::setUpClass(Class*) {}

// ---------------------------------------------------------------- picker

ABPeoplePickerNavigationController::ABPeoplePickerNavigationController() : list_(makeObject<UIViewController>()) {
    send<void>(list_, "setTitle:", Text("All Contacts"));
    auto cancelButton = makeObject<UIButton>(UIButtonTypeCustom);
    send<void>(cancelButton, "setTitle:forState:", Text("Cancel"), UIControlStateNormal);
    // The picker itself is the target, so a tap on the button arrives in cancel below.
    send<void>(cancelButton, "addTarget:action:forControlEvents:", static_cast<id>(this),
               sel_registerName("cancel:"), UIControlEventTouchUpInside);
    // The button travels as the item's custom view, which is where tapCancel looks for it.
    Ref<Object> item = send<Ref<Object>>(makeObject<UIBarButtonItem>(), "initWithCustomView:", cancelButton);
    send<void>(send<Ref<Object>>(list_, "navigationItem"), "setRightBarButtonItem:", item);
    send<Ref<Object>>(static_cast<id>(this), "initWithRootViewController:", list_);
}

void ABPeoplePickerNavigationController::setUpClass(Class* c) {
    addAlloc<ABPeoplePickerNavigationController>(c);
    c->addMethod("peoplePickerDelegate", &ABPeoplePickerNavigationController::peoplePickerDelegate);
    c->addMethod("setPeoplePickerDelegate:", &ABPeoplePickerNavigationController::setPeoplePickerDelegate);
    c->addMethod("cancel:", &ABPeoplePickerNavigationController::cancel);
}

Ref<Object> ABPeoplePickerNavigationController::peoplePickerDelegate(id self, SEL) {
    return static_cast<ABPeoplePickerNavigationController*>(self)->pickerDelegate_.load();
}

void ABPeoplePickerNavigationController::setPeoplePickerDelegate(id self, SEL, id delegate) {
    static_cast<ABPeoplePickerNavigationController*>(self)->pickerDelegate_ = delegate;
}

std::vector<Ref<ABPerson>> ABPeoplePickerNavigationController::people() const {
    // A new handle is made for each call and no list is cached here, so an index refers to the
    // people stored at that moment.
    return ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate());
}

void ABPeoplePickerNavigationController::selectPerson(long index) {
    // The delegate may drop the last outside reference to the picker while it answers; this one
    // keeps the object valid until the method returns.
    Ref<ABPeoplePickerNavigationController> keep(this);
    const std::vector<Ref<ABPerson>> everybody = people();
    // With three people, 0 to 2 pass while -1 and 3 raise. An empty list, which is also what
    // missing access gives, refuses each index.
    if (index < 0 || index >= static_cast<long>(everybody.size())) raiseRange("selectPerson: no such person");
    const Ref<ABPerson>& person = everybody[static_cast<std::size_t>(index)];
    static const SEL sel = sel_registerName("peoplePickerNavigationController:shouldContinueAfterSelectingPerson:");
    // A NO leaves the list on top, so a following selectValue finds no details screen and raises.
    if (!askDelegate(pickerDelegate_, sel, static_cast<id>(this), static_cast<id>(person.get()))) return;
    send<void>(static_cast<id>(this), "pushViewController:animated:", makeObject<ABPersonDetailsViewController>(person),
               true);
}

void ABPeoplePickerNavigationController::selectValue(ABPropertyID property, const Text& value) {
    Ref<ABPeoplePickerNavigationController> keep(this);
    // The cast gives null while the list, or another kind of screen, is on top.
    auto* details = dynamic_cast<ABPersonDetailsViewController*>(
        send<Ref<Object>>(static_cast<id>(this), "topViewController").get());
    if (!details) raise("NSInternalInconsistencyException", "selectValue: no person is shown");
    // A copy of the reference, not a view into the details screen: the delegate may pop that
    // screen during the question, and the person is still needed for the call.
    const Ref<ABPerson> person = details->person();
    // Resolved before the delegate is asked, so a value the person lacks raises without a
    // question, and the action uses the value as it was when tapped.
    const ChosenValue chosen = chosenValue(person, property, value);
    static const SEL sel =
        sel_registerName("peoplePickerNavigationController:shouldContinueAfterSelectingPerson:property:identifier:");
    if (askDelegate(pickerDelegate_, sel, static_cast<id>(this), static_cast<id>(person.get()), property,
                    chosen.identifier))
        performDefaultAction(property, chosen);
}

void ABPeoplePickerNavigationController::tapCancel() {
    // Starts from the kept list_ rather than the top screen, so the button is found even while a
    // person's values are showing.
    Ref<Object> item = send<Ref<Object>>(send<Ref<Object>>(list_, "navigationItem"), "rightBarButtonItem");
    auto* button = dynamic_cast<UIControl*>(send<Ref<Object>>(item, "customView").get());
    if (!button) raise("NSInternalInconsistencyException", "tapCancel: the list has no Cancel button");
    // Goes through the control instead of calling cancel directly, so the target and action set in
    // the constructor are exercised too.
    button->tap();
}

// The picker does not close itself or change its screens here; it just reports. Without a delegate
// that answers the selector, the tap has no effect.
void ABPeoplePickerNavigationController::cancel(id self, SEL, id) {
    static const SEL sel = sel_registerName("peoplePickerNavigationControllerDidCancel:");
    Ref<Object> d = static_cast<ABPeoplePickerNavigationController*>(self)->pickerDelegate_.load();
    if (d && respondsToSelector(d.get(), sel)) send<void>(d, sel, self);
}

// ---------------------------------------------------------------- unknown person

void ABUnknownPersonViewController::setUpClass(Class* c) {
    addAlloc<ABUnknownPersonViewController>(c);
    c->addMethod("displayedPerson", &ABUnknownPersonViewController::displayedPerson);
    c->addMethod("setDisplayedPerson:", &ABUnknownPersonViewController::setDisplayedPerson);
    c->addMethod("addressBook", &ABUnknownPersonViewController::addressBook);
    c->addMethod("setAddressBook:", &ABUnknownPersonViewController::setAddressBook);
    c->addMethod("allowsAddingToAddressBook", &ABUnknownPersonViewController::allowsAddingToAddressBook);
    c->addMethod("setAllowsAddingToAddressBook:", &ABUnknownPersonViewController::setAllowsAddingToAddressBook);
    c->addMethod("unknownPersonViewDelegate", &ABUnknownPersonViewController::unknownPersonViewDelegate);
    c->addMethod("setUnknownPersonViewDelegate:", &ABUnknownPersonViewController::setUnknownPersonViewDelegate);
}

namespace {
// The cast is unchecked. It relies on setUpClass registering these methods on this class, so that
// self is one of its instances.
ABUnknownPersonViewController* unknown(id self) { return static_cast<ABUnknownPersonViewController*>(self); }
}  // namespace

bool ABUnknownPersonViewController::tapCreateNewContact() {
    Ref<ABUnknownPersonViewController> keep(this);
    // Both conditions are tested before a book is touched, so a refused tap leaves the store and
    // the handle unchanged.
    if (!allowsAdding_ || !person_) return false;
    // A handle made here is local and is not kept in book_. With the caller's own book, the save
    // below also writes the other additions and changes pending in it.
    Ref<ABAddressBook> book = book_ ? book_ : ABAddressBookCreate();
    NSError error;
    // A failed add skips the save, and error then describes whichever of the two steps failed.
    if (!ABAddressBookAddRecord(book, person_, &error) || !ABAddressBookSave(book, &error)) {
        NSLog("new contact not saved: %@", error.userInfo[NSLocalizedDescriptionKey]);
        return false;
    }
    static const SEL sel = sel_registerName("unknownPersonViewController:didResolveToPerson:");
    Ref<Object> d = delegate_.load();
    // Sent after the save has succeeded, so the person is already stored when the delegate hears
    // of it. The result is true whether or not a delegate answers.
    if (d && respondsToSelector(d.get(), sel)) send<void>(d, sel, static_cast<id>(this), static_cast<id>(person_.get()));
    return true;
}

void ABUnknownPersonViewController::tapValue(ABPropertyID property, const Text& value) {
    Ref<ABUnknownPersonViewController> keep(this);
    if (!person_) raise("NSInternalInconsistencyException", "tapValue: no person is shown");
    // The delegate may set another displayed person while it answers; this copy keeps the tapped
    // one alive and in use.
    const Ref<ABPerson> person = person_;
    const ChosenValue chosen = chosenValue(person, property, value);
    static const SEL sel =
        sel_registerName("unknownPersonViewController:shouldPerformDefaultActionForPerson:property:identifier:");
    if (askDelegate(delegate_, sel, static_cast<id>(this), static_cast<id>(person.get()), property, chosen.identifier))
        performDefaultAction(property, chosen);
}

Ref<Object> ABUnknownPersonViewController::displayedPerson(id self, SEL) { return unknown(self)->person_; }
void ABUnknownPersonViewController::setDisplayedPerson(id self, SEL, id person) {
    unknown(self)->person_ = ui::expectKind<ABPerson>(person, "setDisplayedPerson:", "an ABPerson");
}
Ref<Object> ABUnknownPersonViewController::addressBook(id self, SEL) { return unknown(self)->book_; }
void ABUnknownPersonViewController::setAddressBook(id self, SEL, id book) {
    // The book is held strongly, unlike the delegate, so pending additions in it live on between
    // taps.
    unknown(self)->book_ = ui::expectKind<ABAddressBook>(book, "setAddressBook:", "an ABAddressBook");
}
bool ABUnknownPersonViewController::allowsAddingToAddressBook(id self, SEL) { return unknown(self)->allowsAdding_; }
void ABUnknownPersonViewController::setAllowsAddingToAddressBook(id self, SEL, bool allows) {
    unknown(self)->allowsAdding_ = allows;
}
Ref<Object> ABUnknownPersonViewController::unknownPersonViewDelegate(id self, SEL) {
    return unknown(self)->delegate_.load();
}
void ABUnknownPersonViewController::setUnknownPersonViewDelegate(id self, SEL, id delegate) {
    unknown(self)->delegate_ = delegate;
}
