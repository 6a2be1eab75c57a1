// The search screen, root of the Search tab: a search bar for a number, a
// busy overlay, and the list of earlier results that the library cached. It
// also holds the settings request, the manual search on its worker and the
// address-book import, each in a file of its own:
//   Hello_SOAPViewController.cpp            the screen and the result list
//   Hello_SOAPViewController+Settings.cpp   the signed settings request
//   Hello_SOAPViewController+Search.cpp     the manual search (worker)
//   Hello_SOAPViewController+Contacts.cpp   the address-book import, pickers
//
// The rule: views and the row list are the main thread's; what the worker
// shares with it (the given details, the one-off country, the country name,
// the running worker) sits behind `shared_` and is only touched through the
// helpers below. One search runs at a time; a hand-over that arrives from a
// search's timer on is held and starts when the search ends (finishSearch).
//
//   +"alloc" "viewDidLoad" "viewWillAppear:" "fillList"
//   "tableView:numberOfRowsInSection:" "tableView:cellForRowAtIndexPath:"
//   "tableView:willSelectRowAtIndexPath:" "tableView:accessoryButtonTappedForRowWithIndexPath:"
//   "tableView:editingStyleForRowAtIndexPath:" "tableView:commitEditingStyle:forRowAtIndexPath:"
//   "searchBarSearchButtonClicked:" "searchContact:" "setText:" "containsSubstring::"
//   "setAlert:" "buttonClick:" "ShowLink:" "scrollTap:" "searchBarTextDidBeginEditing:"
//   "searchBarTextDidEndEditing:" "searchBarCancelButtonClicked:"
//   "shouldAutorotateToInterfaceOrientation:" "didReceiveMemoryWarning"
//   accessor pairs "greeting" "nameInput" "webData" "soapResults" "xmlParser"
//   "inCountry" "countryName" "AutoShowPage" "tabBarController"
//   "getSettings" "hmacForKeyAndData::" "DecodeString:" "getSecureUdid"
//   +"urlEncodeValue:"                                           (+Settings)
//   "startSearch"                                                (+Search)
//   "addContact:" "unknownPersonViewController:didResolveToPerson:"
//   "unknownPersonViewController:shouldPerformDefaultActionForPerson:property:identifier:"
//   "unknownPersonViewController:didCompleteWithNewPerson:"
//   "newPersonViewController:didCompleteWithNewPerson:"
//   "peoplePickerNavigationController:shouldContinueAfterSelectingPerson:"
//   "peoplePickerNavigationController:shouldContinueAfterSelectingPerson:property:identifier:"
//   "peoplePickerNavigationControllerDidCancel:"
//   "navigationController:willShowViewController:animated:" "showPicker"   (+Contacts)
//
#pragma once

#include "app/TableCellView.h"
#include "common/vCardParser.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Thread.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// deviceId of the device's UDID (MobileGestalt's answer, else uniqueIdentifier).
Text GetUDID();

class Hello_SOAPViewController : public UIViewController {
public:
    OBJC_CLASS(Hello_SOAPViewController, UIViewController)
    Hello_SOAPViewController() = default;
    ~Hello_SOAPViewController() override;   // "dealloc searchview"

    // The details a hand-over gives the next search; absent when not given.
    struct GivenDetails {
        Text name, address, city, postal, org;
        bool hasName() const { return name.isPresent(); }
    };

    // ---- shared with the search worker (any thread)
    GivenDetails givenDetails() const;
    void clearGivenDetails();
    Text inCountryValue() const;
    void setInCountryValue(const Text& country);
    Text countryNameValue() const;
    void setCountryNameValue(const Text& name);
    bool showLinks() const { return showLinks_.load(); }
    void setShowLinks(bool on) { showLinks_.store(on); }
    bool isSearching() const;

    // Letters, "_", letters: the only form in which a country from outside
    // (a hand-over, a settings page) may reach the signed request.
    static bool isLocaleIdentifier(const Text& country);

    // What a settings reply (the fetched text, still encoded) says to store:
    // nothing (a wrong signature; the end step does not run), no settings
    // (the end step runs), or the settings. Raises for a reply that does not
    // decode or has no "[KEY]". Reads nothing but the deployment settings.
    struct SettingsReply {
        enum class Kind { WrongHash, NoSettings, Store };
        Kind kind = Kind::WrongHash;
        Text received;      // the signature the reply carried
        Text sourceList;    // Store: the payload before "[URL]", "[ADD]" removed
        Text adPage;        // Store: the address after "[URL]", none without one
        bool advertising = false;   // Store: the payload held "[ADD]"
    };
    static SettingsReply parseSettingsReply(const Text& reply);

    // ---- main thread
    // The search's last end step: lets the worker go, forgets the given
    // details, and starts a hand-over held while the search ran.
    void finishSearch();
    // The row list the search appends its label row to (main thread).
    std::vector<Text>& rows() { return arrayColors_; }

private:
    // Interface-file outlets.
    Ref<UISearchBar> search_;
    Ref<UITableView> tblView_;
    Ref<UIView> viewThink_;
    Ref<UIActivityIndicatorView> active_;
    Ref<UILabel> greeting_;
    Ref<TableCellView> tblCell_;        // set by each load of "TableCellView"
    Ref<Object> tabBarController_;      // may stay unconnected
    Ref<Object> picker_;                // the last contact screen created

    // Main thread only.
    std::vector<Text> arrayColors_;
    bool editable_ = false;
    Ref<Object> refreshTimer_;             // the latest search timer; it fires after the others
    std::function<void()> heldHandOver_;   // arrived while a search was pending or ran
    bool autoShowPage_ = false;
    Text nameInput_;
    Ref<Object> webData_, soapResults_, xmlParser_;

    std::atomic<bool> showLinks_{false};

    struct Shared {
        Text inCountry, countryName;
        GivenDetails given;
        Thread myThread;
    };
    mutable std::mutex sharedMu_;
    Shared shared_;   // guarded by sharedMu_

    // Where a shown result row came from: its place in cacheList and the
    // entry as stored there. Rows past the end (label rows) have none.
    struct RowSource {
        std::size_t index;
        Text stored;
    };
    std::vector<RowSource> rowSources_;   // main thread only

    // Runs `start` now, or holds it (the latest wins) from a search's timer
    // to its end.
    void whenIdle(std::function<void()> start);
    bool searchTimerPending() const;
    void startSearchFromButton();
    void readHandOver(const Text& text);
    // A value picked in the Contacts tab: searched as it is, never as a record.
    void searchPickedValue(const Text& value);
    void pushPageScreen(const Text& url);
    // The one row of an empty list, "Ready for searching..", never deletable.
    void showReadyRow();
    void pruneCacheList();
    void removeCachedEntry(const RowSource& source);

    // The screen and the result list.
    static void viewDidLoad(id self, SEL sel);
    static void viewWillAppear(id self, SEL sel, bool animated);
    static void fillList(id self, SEL);
    static long tableViewNumberOfRowsInSection(id self, SEL, id table, long section);
    static Ref<Object> tableViewCellForRowAtIndexPath(id self, SEL, id table, NSIndexPath path);
    static std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(id self, SEL, id table, NSIndexPath path);
    static void tableViewAccessoryButtonTappedForRowWithIndexPath(id self, SEL, id table, NSIndexPath path);
    static long tableViewEditingStyleForRowAtIndexPath(id self, SEL, id table, NSIndexPath path);
    static void tableViewCommitEditingStyleForRowAtIndexPath(id self, SEL, id table, long style, NSIndexPath path);
    static void searchBarSearchButtonClicked(id self, SEL, id bar);
    static void searchContact(id self, SEL, id timer);
    static void setText(id self, SEL, Text text);
    static bool containsSubstring(id self, SEL, Text text, Text part);
    static void setAlert(id self, SEL, Text message);
    static void buttonClick(id self, SEL, id sender);
    static void ShowLink(id self, SEL, Text url);
    static void scrollTap(id self, SEL, id gesture);
    static void searchBarTextDidBeginEditing(id self, SEL, id bar);
    static void searchBarTextDidEndEditing(id self, SEL, id bar);
    static void searchBarCancelButtonClicked(id self, SEL, id bar);
    static bool shouldAutorotateToInterfaceOrientation(id self, SEL, long orientation);
    static void didReceiveMemoryWarning(id self, SEL sel);

    static Ref<Object> greeting(id self, SEL);
    static void setGreeting(id self, SEL, id label);
    static Text nameInput(id self, SEL);
    static void setNameInput(id self, SEL, Text text);
    static Ref<Object> webData(id self, SEL);
    static void setWebData(id self, SEL, id data);
    static Ref<Object> soapResults(id self, SEL);
    static void setSoapResults(id self, SEL, id results);
    static Ref<Object> xmlParser(id self, SEL);
    static void setXmlParser(id self, SEL, id parser);
    static Text inCountry(id self, SEL);
    static void setInCountry(id self, SEL, Text country);
    static Text countryName(id self, SEL);
    static void setCountryName(id self, SEL, Text name);
    static bool AutoShowPage(id self, SEL);
    static void setAutoShowPage(id self, SEL, bool on);
    static Ref<Object> tabBarControllerOutlet(id self, SEL);
    static void setTabBarController(id self, SEL, id controller);

    // The settings request (+Settings.cpp).
    static void getSettings(id self, SEL);
    static std::vector<unsigned char> hmacForKeyAndData(id self, SEL, Text keyPart, Text data);
    static Text DecodeString(id self, SEL, Text text);
    static Text getSecureUdid(id self, SEL);
    static Text urlEncodeValue(Class* cls, SEL, Text text);

    // The manual search (+Search.cpp).
    static void startSearch(id self, SEL);

    // The address-book import and the pickers (+Contacts.cpp).
    static void addContact(id self, SEL, vCardParser card);
    static void unknownPersonDidResolveToPerson(id self, SEL, id screen, id person);
    static bool unknownPersonShouldPerformDefaultAction(id self, SEL, id screen, id person, ABPropertyID property,
                                                        ABMultiValueIdentifier identifier);
    static void unknownPersonDidCompleteWithNewPerson(id self, SEL, id screen, id person);
    static void newPersonDidCompleteWithNewPerson(id self, SEL, id screen, id person);
    static bool pickerShouldContinueAfterSelectingPerson(id self, SEL, id picker, id person);
    static bool pickerShouldContinueAfterSelectingValue(id self, SEL, id picker, id person, ABPropertyID property,
                                                        ABMultiValueIdentifier identifier);
    static void pickerDidCancel(id self, SEL, id picker);
    static void navigationControllerWillShowViewController(id self, SEL, id navigation, id screen, bool animated);
    static void showPicker(id self, SEL);
    static void addContactsMethods(Class* c);
};
