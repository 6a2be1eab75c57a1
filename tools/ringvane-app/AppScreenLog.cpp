/*
 * Turns what happens on the app's screen into printed lines. Three sources feed it: view events
 * reach describe(), and two observers set in install() hear web view loads and address book saves.
 * describe() sorts events by kind and hands the longer ones on: table rows, tab bars and people
 * have helpers of their own, while views added, removed, moved or hidden go to floating(), which
 * prints only those directly in a navigation controller's view. Both observers hold a pointer to
 * the log, so it must stay in place from install() until its destructor has cleared them.
 */
#include "AppScreenLog.h"

#include "platform/addressbook/AddressBook.h"
#include "platform/addressbook/AddressBookUI.h"
#include "platform/ads/AdBannerView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"
#include "platform/web/UIWebView.h"

#include <string>

namespace {

// The texts of the labels inside a view, in tree order.
void labelTexts(Object* view, std::string& out) {
    // A label with empty text adds nothing, not even a separator, so "Ann Lee", "" and
    // "0701234567" print as two texts with one " | " between them.
    if (dynamic_cast<UILabel*>(view)) {
        const Text t = send<Text>(view, "text");
        if (!t.isEmpty()) out += (out.empty() ? "" : " | ") + printedText(t);
    }
    // Labels are searched too, so a label nested in another comes right after its parent.
    for (const auto& s : send<std::vector<Ref<Object>>>(view, "subviews")) labelTexts(s.get(), out);
}

// Advertising floats above every screen: it lives right in a navigation
// controller's view, beside the screens' own views.
bool floatsAboveScreens(Object* superview) {
    // A null superview, as for a view that is in no tree, counts as not floating.
    return superview && dynamic_cast<UINavigationController*>(UIViewController::forView(superview).get());
}

// The page's place in the view tree decides, not its URL, and it is looked up anew for each load
// event.
bool isOwnAdPage(Object* webView) {
    return floatsAboveScreens(send<Ref<Object>>(webView, "superview").get());
}

// The address keys in the order an address is written.
constexpr const char* kAddressKeys[] = {kABPersonAddressStreetKey, kABPersonAddressZIPKey, kABPersonAddressCityKey,
                                        kABPersonAddressStateKey, kABPersonAddressCountryKey,
                                        kABPersonAddressCountryCodeKey};

// The known keys come first in their fixed order, whatever order the dictionary has, so equal
// addresses print alike: City and Street entries come out as "Street=Main Street 1 |
// City=Springfield".
std::string addressText(const ABDictionary& address) {
    std::string out;
    auto add = [&out](const Text& key, const Text& value) {
        out += (out.empty() ? "" : " | ") + key.utf8() + "=" + printedText(value);
    };
    for (const char* key : kAddressKeys)
        if (auto it = address.find(Text(key)); it != address.end()) add(it->first, it->second);
    // The second pass catches keys outside the table, in the dictionary's own order, so no entry
    // is dropped and none is printed twice.
    for (const auto& [key, value] : address) {
        bool known = false;
        for (const char* k : kAddressKeys) known = known || key == Text(k);
        if (!known) add(key, value);
    }
    return out;
}

}  // namespace

// A missing part leaves no stray space: a person with only the last name "Lee" gives "Lee", and
// one with neither name gives an empty string.
std::string personName(Object* p) {
    const Text first = ABRecordCopyValue(p, kABPersonFirstNameProperty).text();
    const Text last = ABRecordCopyValue(p, kABPersonLastNameProperty).text();
    std::string name = first.isEmpty() ? "" : first.utf8();
    if (!last.isEmpty()) name += (name.empty() ? "" : " ") + last.utf8();
    return name;
}

// The two observers are set through static calls and would outlive the log with a dangling
// pointer. They are cleared only if this log's install() ran, so destroying a log that was never
// installed leaves another's observers alone.
AppScreenLog::~AppScreenLog() {
    if (installedHere_) {
        UIWebView::setLoadObserver(nullptr);
        ABAddressBook::setSaveObserver(nullptr);
    }
    uninstall();
}

void AppScreenLog::install() {
    ScreenLog::install();
    installedHere_ = true;
    UIWebView::setLoadObserver([this](const WebLoadEvent& e) {
        using Kind = WebLoadEvent::Kind;
        // The ad page test comes first, so a load in a sub-frame of the ad page is also printed as
        // "ad page", not as "frame".
        std::string line = isOwnAdPage(e.webView) ? "ad page " : e.mainFrame ? "page " : "frame ";
        line += e.kind == Kind::Started ? "started: " : e.kind == Kind::Finished ? "finished: " : "failed: ";
        line += printedText(e.url);
        if (e.kind == Kind::Failed) line += " (error " + std::to_string(e.errorCode) + ")";
        out(line);
    });
    ABAddressBook::setSaveObserver([this](const Ref<ABPerson>& p) { person("contact saved", p.get()); });
}

// The cast is unchecked, so the caller must pass a table view. Row numbers count from 0 through
// the cells shownCells() returns, and a cell without label text still gets its line.
void AppScreenLog::rows(Object* table) {
    auto* t = static_cast<UITableView*>(table);
    const std::vector<Ref<UITableViewCell>> cells = t->shownCells();
    out(where(table) + "rows: " + std::to_string(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string texts;
        labelTexts(cells[i].get(), texts);
        out(where(table) + "row " + std::to_string(i) + ": " + texts);
    }
}

void AppScreenLog::tabBar(Object* controller) {
    std::string line;
    for (const auto& item : send<std::vector<Ref<Object>>>(send<Ref<Object>>(controller, "tabBar"), "items"))
        line += (line.empty() ? "" : " | ") + printedText(send<Text>(item, "title")) + " (tag " +
                std::to_string(send<long>(item, "tag")) + ")";
    out("tab bar: " + line);
}

// The person's name, then one line per value: phones, e-mail addresses,
// URLs and addresses with their labels, and the organisation.
void AppScreenLog::person(const std::string& what, Object* p) {
    // The contact screen may have no person to display; that prints "contact offered: none" and
    // keeps the null pointer away from the record calls below.
    if (!p) {
        out(what + ": none");
        return;
    }
    out(what + ": " + personName(p));
    const std::pair<ABPropertyID, const char*> multi[] = {{kABPersonPhoneProperty, "phone"},
                                                          {kABPersonEmailProperty, "email"},
                                                          {kABPersonURLProperty, "URL"},
                                                          {kABPersonAddressProperty, "address"}};
    for (const auto& [property, label] : multi) {
        // A property that holds no multi-value gives an empty optional, which ends the loop before
        // its first pass, so no line is printed for it.
        const std::optional<ABMultiValue> values = ABRecordCopyValue(p, property).multiValue();
        for (long i = 0; values && i < values->count(); ++i) {
            // Address values are dictionaries and need addressText(); the other three properties
            // hold plain texts.
            const std::string value = property == kABPersonAddressProperty ? addressText(values->dictionaryAt(i))
                                                                           : printedText(values->textAt(i));
            out(what + " " + label + " (" + printedText(values->labelAt(i)) + "): " + value);
        }
    }
    const Text org = ABRecordCopyValue(p, kABPersonOrganizationProperty).text();
    if (org.isPresent()) out(what + " organisation: " + printedText(org));
}

// The banner and the own ad page, which live above the screens.
void AppScreenLog::floating(const ViewEvent& e) {
    using Kind = ViewEvent::Kind;
    const bool banner = dynamic_cast<AdBannerView*>(e.view) != nullptr;
    if (!banner && !dynamic_cast<UIWebView*>(e.view)) return;
    const std::string name = banner ? "banner" : "ad page";
    switch (e.kind) {
    case Kind::SubviewAdded:
        // Adding and removing use the superview carried by the event, since a removed view can no
        // longer be asked where it was. The frame and hidden cases below ask the view itself.
        if (floatsAboveScreens(e.superview)) out(name + " shown: " + frameText(send<CGRect>(e.view, "frame")));
        break;
    case Kind::RemovedFromSuperview:
        if (floatsAboveScreens(e.superview)) out(name + " removed");
        break;
    case Kind::FrameChanged:
        // Only the banner's moves and hiding are printed; a web view changing its frame prints
        // nothing.
        if (banner && floatsAboveScreens(send<Ref<Object>>(e.view, "superview").get()))
            out("banner moved: " + frameText(e.frame));
        break;
    case Kind::HiddenChanged:
        if (banner && floatsAboveScreens(send<Ref<Object>>(e.view, "superview").get()))
            out(e.hidden ? "banner hidden" : "banner unhidden");
        break;
    default:
        break;
    }
}

void AppScreenLog::describe(const ViewEvent& e) {
    using Kind = ViewEvent::Kind;
    switch (e.kind) {
    case Kind::HiddenChanged:
        // A window counts as shown when its hidden flag turns off, and it then becomes the log's
        // window. Windows being hidden print nothing here.
        if (auto* w = dynamic_cast<UIWindow*>(e.view); w && !e.hidden) {
            setWindow(Ref<UIView>(w));
            out("window shown");
        }
        floating(e);
        break;
    case Kind::SubviewAdded:
    case Kind::RemovedFromSuperview:
    case Kind::FrameChanged:
        floating(e);
        break;
    case Kind::ScreenShown:
    case Kind::ScreenHidden: {
        const bool shown = e.kind == Kind::ScreenShown;
        std::string line = (shown ? "screen: " : "screen gone: ") + className(e.view).utf8();
        if (!e.text.isEmpty()) line += " " + quotedText(e.text);
        out(line);
        // The tabs and the offered person follow the "screen:" line and are printed only on
        // showing, not when the screen goes.
        if (shown && dynamic_cast<UITabBarController*>(e.view)) tabBar(e.view);
        if (shown && dynamic_cast<ABUnknownPersonViewController*>(e.view))
            person("contact offered", send<Ref<Object>>(e.view, "displayedPerson").get());
        break;
    }
    case Kind::TabSelected:
        out("tab: " + printedText(e.text) + " (index " + std::to_string(e.index) + ")");
        break;
    case Kind::RowsChanged:
        rows(e.view);
        break;
    case Kind::TextChanged:
        // Text changes in views other than a search bar are dropped without a line.
        if (dynamic_cast<UISearchBar*>(e.view)) out(where(e.view) + "search bar: " + printedText(e.text));
        break;
    case Kind::BubbleShown:
        out("bubble: " + printedText(e.text));
        break;
    case Kind::ActivityStarted:
        out(where(e.view) + "spinner on");
        break;
    case Kind::ActivityStopped:
        out(where(e.view) + "spinner off");
        break;
    default:
        ScreenLog::describe(e);   // alerts
        break;
    }
}
