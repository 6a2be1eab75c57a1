/*
 * Runs the search screen on the main thread: the list of cached lookups, the search bar and the
 * records handed over to it. The button, a row's accessory, a picked value or a handed-over record
 * leads to startSearchFromButton, whose short timer calls searchContact:, which sends startSearch
 * on a worker thread. The worker ends with finishSearch on the main thread, and that runs a
 * hand-over held back meanwhile. What both threads use lies in shared_ under sharedMu_. The list
 * is two parallel vectors: arrayColors_ holds the row texts, rowSources_ the stored entries behind
 * them.
 */
#include "app/Hello_SOAPViewController.h"

#include "app/TextOperations.h"
#include "common/Records.h"
#include "common/Settings.h"
#include "platform/device/Device.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSTimer.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

namespace {
Hello_SOAPViewController* me(id self) { return static_cast<Hello_SOAPViewController*>(self); }
}  // namespace

// Binds the C++ members to the names used at run time. Messages in this code are sent by string,
// so a method or field missing here, or spelled differently, is found out only when it is called.
void Hello_SOAPViewController::setUpClass(Class* c) {
    addAlloc<Hello_SOAPViewController>(c);
    // Fields are registered by name as well: setGreeting writes through "greeting", and the cell
    // code reads tblCell_ straight after loading an interface file.
    c->addIvar("search", &Hello_SOAPViewController::search_);
    c->addIvar("tblView", &Hello_SOAPViewController::tblView_);
    c->addIvar("viewThink", &Hello_SOAPViewController::viewThink_);
    c->addIvar("active", &Hello_SOAPViewController::active_);
    c->addIvar("tblCell", &Hello_SOAPViewController::tblCell_);
    c->addIvar("picker", &Hello_SOAPViewController::picker_);
    c->addIvar("greeting", &Hello_SOAPViewController::greeting_);

    c->addMethod("viewDidLoad", &Hello_SOAPViewController::viewDidLoad);
    c->addMethod("viewWillAppear:", &Hello_SOAPViewController::viewWillAppear);
    c->addMethod("fillList", &Hello_SOAPViewController::fillList);
    c->addMethod("tableView:numberOfRowsInSection:", &Hello_SOAPViewController::tableViewNumberOfRowsInSection);
    c->addMethod("tableView:cellForRowAtIndexPath:", &Hello_SOAPViewController::tableViewCellForRowAtIndexPath);
    c->addMethod("tableView:willSelectRowAtIndexPath:", &Hello_SOAPViewController::tableViewWillSelectRowAtIndexPath);
    c->addMethod("tableView:accessoryButtonTappedForRowWithIndexPath:",
                 &Hello_SOAPViewController::tableViewAccessoryButtonTappedForRowWithIndexPath);
    c->addMethod("tableView:editingStyleForRowAtIndexPath:",
                 &Hello_SOAPViewController::tableViewEditingStyleForRowAtIndexPath);
    c->addMethod("tableView:commitEditingStyle:forRowAtIndexPath:",
                 &Hello_SOAPViewController::tableViewCommitEditingStyleForRowAtIndexPath);
    c->addMethod("searchBarSearchButtonClicked:", &Hello_SOAPViewController::searchBarSearchButtonClicked);
    c->addMethod("searchContact:", &Hello_SOAPViewController::searchContact);
    c->addMethod("setText:", &Hello_SOAPViewController::setText);
    // Two colons with no word between them still mean two arguments; the name must be sent in just
    // this form.
    c->addMethod("containsSubstring::", &Hello_SOAPViewController::containsSubstring);
    c->addMethod("setAlert:", &Hello_SOAPViewController::setAlert);
    c->addMethod("buttonClick:", &Hello_SOAPViewController::buttonClick);
    c->addMethod("ShowLink:", &Hello_SOAPViewController::ShowLink);
    c->addMethod("scrollTap:", &Hello_SOAPViewController::scrollTap);
    c->addMethod("searchBarTextDidBeginEditing:", &Hello_SOAPViewController::searchBarTextDidBeginEditing);
    c->addMethod("searchBarTextDidEndEditing:", &Hello_SOAPViewController::searchBarTextDidEndEditing);
    c->addMethod("searchBarCancelButtonClicked:", &Hello_SOAPViewController::searchBarCancelButtonClicked);
    c->addMethod("shouldAutorotateToInterfaceOrientation:",
                 &Hello_SOAPViewController::shouldAutorotateToInterfaceOrientation);
    c->addMethod("didReceiveMemoryWarning", &Hello_SOAPViewController::didReceiveMemoryWarning);

    c->addMethod("greeting", &Hello_SOAPViewController::greeting);
    c->addMethod("setGreeting:", &Hello_SOAPViewController::setGreeting);
    c->addMethod("nameInput", &Hello_SOAPViewController::nameInput);
    c->addMethod("setNameInput:", &Hello_SOAPViewController::setNameInput);
    c->addMethod("webData", &Hello_SOAPViewController::webData);
    c->addMethod("setWebData:", &Hello_SOAPViewController::setWebData);
    c->addMethod("soapResults", &Hello_SOAPViewController::soapResults);
    c->addMethod("setSoapResults:", &Hello_SOAPViewController::setSoapResults);
    c->addMethod("xmlParser", &Hello_SOAPViewController::xmlParser);
    c->addMethod("setXmlParser:", &Hello_SOAPViewController::setXmlParser);
    c->addMethod("inCountry", &Hello_SOAPViewController::inCountry);
    c->addMethod("setInCountry:", &Hello_SOAPViewController::setInCountry);
    c->addMethod("countryName", &Hello_SOAPViewController::countryName);
    c->addMethod("setCountryName:", &Hello_SOAPViewController::setCountryName);
    c->addMethod("AutoShowPage", &Hello_SOAPViewController::AutoShowPage);
    c->addMethod("setAutoShowPage:", &Hello_SOAPViewController::setAutoShowPage);
    c->addMethod("tabBarController", &Hello_SOAPViewController::tabBarControllerOutlet);
    c->addMethod("setTabBarController:", &Hello_SOAPViewController::setTabBarController);

    c->addMethod("getSettings", &Hello_SOAPViewController::getSettings);
    c->addMethod("hmacForKeyAndData::", &Hello_SOAPViewController::hmacForKeyAndData);
    c->addMethod("DecodeString:", &Hello_SOAPViewController::DecodeString);
    c->addMethod("getSecureUdid", &Hello_SOAPViewController::getSecureUdid);
    // Registered on the class, not on its instances, so its first parameter is a Class pointer.
    c->addClassMethod("urlEncodeValue:", &Hello_SOAPViewController::urlEncodeValue);
    c->addMethod("startSearch", &Hello_SOAPViewController::startSearch);
    addContactsMethods(c);
}

// ---------------------------------------------------------------- shared with the worker

Hello_SOAPViewController::GivenDetails Hello_SOAPViewController::givenDetails() const {
    // The copy is made while the lock is held, so the worker gets one consistent set of details
    // and keeps it for the whole search.
    std::lock_guard lock(sharedMu_);
    return shared_.given;
}

// Called by the worker once the contact is complete. finishSearch clears the details again, so a
// search that failed earlier leaves none to the next one.
void Hello_SOAPViewController::clearGivenDetails() {
    std::lock_guard lock(sharedMu_);
    shared_.given = GivenDetails{};
}

// The one-off country for the next settings request. Compare-and-clear must happen under a single
// lock, as getSettings does it; a call here followed by the setter could wipe a country that
// arrived in between.
Text Hello_SOAPViewController::inCountryValue() const {
    std::lock_guard lock(sharedMu_);
    return shared_.inCountry;
}

void Hello_SOAPViewController::setInCountryValue(const Text& country) {
    std::lock_guard lock(sharedMu_);
    shared_.inCountry = country;
}

Text Hello_SOAPViewController::countryNameValue() const {
    std::lock_guard lock(sharedMu_);
    return shared_.countryName;
}

void Hello_SOAPViewController::setCountryNameValue(const Text& name) {
    std::lock_guard lock(sharedMu_);
    shared_.countryName = name;
}

// True from searchContact: until finishSearch has run on the main thread, thus also for the short
// time after the worker's own work is over.
bool Hello_SOAPViewController::isSearching() const {
    std::lock_guard lock(sharedMu_);
    return shared_.myThread.isValid();
}

void Hello_SOAPViewController::finishSearch() {
    {
        // The block ends the lock before the held start runs below, because that start locks
        // sharedMu_ itself.
        std::lock_guard lock(sharedMu_);
        shared_.myThread = Thread();
        shared_.given = GivenDetails{};
    }
    // A timer still to fire starts (or joins) a search that the hand-over waits for too.
    if (searchTimerPending()) return;
    // The slot is emptied before the call, so a hand-over that arrives during it is kept, and the
    // running function is not replaced under its own feet.
    if (auto held = std::exchange(heldHandOver_, nullptr)) held();
}

// ---------------------------------------------------------------- the screen

namespace {

const Text kCacheList("cacheList");
// Between the fields of a cached entry. By their use below: 0 name or link, 1 number, 2 time, 3
// address, 4 city, 6 postal, 7 org.
const Text kFieldSeparator(";!");

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// The entries the list never shows and removes from the cache: failed
// lookups the library stored.
bool namesFailure(const std::vector<Text>& fields) {
    // The size is tested first: an entry with fewer than three fields gets no row but is no
    // failure, so it stays in the stored list.
    return fields.size() >= 3 && (fields[0].contains("Failure") || fields[0].contains("null"));
}

// A field of a handed-over record: the launch URL's escapes undone, then
// the record's own ("%2E" and the like inside a field; in the detail
// fields "/" for a space). A field whose escapes do not decode stays as it
// came when it is a number field and is not given when it is a detail.
Text handedOverField(const Text& raw, bool detail) {
    // A detail "Main%20St/5" becomes "Main St/5" here and "Main St 5" after the next step.
    Text t = percentUnescapeUTF8(raw);
    if (t.isAbsent()) return detail ? t : raw;
    // Comes after the unescaping, so an escaped slash, "%2F", turns into a space as well.
    if (detail) t = t.replaceAll("/", " ");
    // The field is already cut out of the record: a "." that the URL
    // smuggled in stays inside it.
    return Text::join(contactRecord::fields(t), ".");
}

Ref<Object> bundleImage(const Text& name) {
    // No type is passed, so the name must carry the file's extension.
    const Text path = send<Text>(send<Ref<Object>>(NSBundle::cls(), "mainBundle"), "pathForResource:ofType:", name,
                                 Text());
    return send<Ref<Object>>(UIImage::cls(), "imageWithContentsOfFile:", path);
}

}  // namespace

void Hello_SOAPViewController::viewDidLoad(id self, SEL sel) {
    UIViewController::viewDidLoad(self, sel);
    auto* s = me(self);
    // A tap on the list hides the keyboard.
    Ref<Object> tap = send<Ref<Object>>(send<Ref<Object>>(UITapGestureRecognizer::cls(), "alloc"),
                                        "initWithTarget:action:", self, sel_registerName("scrollTap:"));
    // The recognizer reports to scrollTap:, which has to be registered in setUpClass under that
    // name.
    send<void>(s->tblView_, "addGestureRecognizer:", tap);
    s->arrayColors_.clear();
    s->rowSources_.clear();
    send<void>(self, "fillList");
    NSLog("loaded searchview");

    // The info button at the top right leads to buttonClick:, which opens the service's own page.
    Ref<Object> info = send<Ref<Object>>(UIButton::cls(), "buttonWithType:", UIButtonTypeInfoLight);
    send<void>(info, "addTarget:action:forControlEvents:", self, sel_registerName("buttonClick:"),
               UIControlEventTouchUpInside);
    Ref<Object> item = send<Ref<Object>>(send<Ref<Object>>(UIBarButtonItem::cls(), "alloc"), "initWithCustomView:", info);
    Ref<Object> navigationItem = send<Ref<Object>>(self, "navigationItem");
    send<void>(navigationItem, "setRightBarButtonItem:", item);
    // The outlet may be unconnected; then there is no tab bar whose delegate this screen could be.
    if (s->tabBarController_) send<void>(s->tabBarController_, "setDelegate:", self);
    send<void>(navigationItem, "setTitle:", Text("Ringvane"));
    // True is the resting state, in which a new search clears the list. An accessory tap sets
    // false for one search, and the worker's last step restores true.
    s->setShowLinks(true);
}

void Hello_SOAPViewController::viewWillAppear(id self, SEL sel, bool animated) {
    UIViewController::viewWillAppear(self, sel, animated);
    auto* s = me(self);
    // Only an appearance without animation rebuilds the list. Coming back from a pushed page is
    // animated and keeps the rows, including those a search has added.
    if (!animated) {
        send<void>(self, "fillList");
        send<void>(s->tblView_, "reloadData");
    }
    Ref<UIColor> grey = makeObject<UIColor>(85.0 / 255, 85.0 / 255, 85.0 / 255, 1.0);
    // The appearance proxy colours the app's search bars in general, not just this screen's.
    send<void>(send<Ref<Object>>(UISearchBar::cls(), "appearance"), "setBarTintColor:", grey);
    // Compared as numbers: as plain text "10.0" would sort before "7.0" and be taken for an older
    // system.
    if (systemVersion().numericCompare(Text("7.0")) < 0) send<void>(s->search_, "setBarStyle:", 1L);
}

// Rebuilds both row vectors from the stored list. Entries that are too short are passed over,
// failures are passed over and then pruned, and with no row left the ready row stands in.
void Hello_SOAPViewController::fillList(id self, SEL) {
    auto* s = me(self);
    // The library caches results from the phone's processes: read the file,
    // not this process's old copy.
    defaults().synchronize();
    // Must live as long as the loop: the array pointer taken from it points into this value.
    const std::optional<PlistValue> stored = defaults().objectForKey(kCacheList);
    s->arrayColors_.clear();
    s->rowSources_.clear();
    // Null when nothing is stored or the value is no array; the loop then does not run and the
    // ready row appears.
    const PlistValue::Array* list = stored ? stored->array() : nullptr;
    bool dropped = false;
    for (std::size_t i = 0; list && i < list->size(); ++i) {
        const Text entry = (*list)[i].text();
        const std::vector<Text> fields = entry.split(kFieldSeparator);
        if (fields.size() < 3) continue;
        if (namesFailure(fields)) {
            dropped = true;
            continue;
        }
        // The row shows the converted text, while its source keeps the entry exactly as stored,
        // since a deletion looks it up by that text. Both are added together so that the same
        // index fits both vectors.
        s->arrayColors_.push_back(ReplaceCharacters(entry));
        s->rowSources_.push_back({i, entry});
    }
    // Left until the loop is over, and done only if a failure was seen, so an ordinary fill does
    // not rewrite the preferences.
    if (dropped) s->pruneCacheList();
    // Entries that no row can show (too few fields, failures) leave the list
    // as empty as no entries: the one row that says so, which no one deletes.
    s->editable_ = true;
    // Must follow the line that sets editable_, because showReadyRow turns it off again.
    if (s->arrayColors_.empty()) s->showReadyRow();
}

// The ready row has a text but no source, so rowSources_ is shorter than arrayColors_ here and
// needs its own bounds check. The table is not reloaded; that is left to the caller.
void Hello_SOAPViewController::showReadyRow() {
    arrayColors_.assign(1, NSLocalizedString("Ready for searching..", ""));
    rowSources_.clear();
    editable_ = false;
}

// Only the failed entries go, from the list as it is in the file now; the
// rest stays exactly as stored.
void Hello_SOAPViewController::pruneCacheList() {
    // The failure test is repeated on the current value instead of using positions noted by
    // fillList, which may have shifted since.
    PreferenceStore::shared().updateValue(
        kCacheList, standardUserDefaultsDomain(), [](const std::optional<PlistValue>& current) {
            const PlistValue::Array* list = current ? current->array() : nullptr;
            // No array, nothing to prune: the value goes back unchanged.
            if (!list) return current;
            PlistValue::Array kept;
            for (const PlistValue& entry : *list)
                if (!namesFailure(entry.text().split(kFieldSeparator))) kept.push_back(entry);
            return std::optional<PlistValue>(PlistValue(std::move(kept)));
        });
}

// One entry goes: the one the row came from, found again in the fresh list
// (the library may have added entries since the list was filled).
void Hello_SOAPViewController::removeCachedEntry(const RowSource& source) {
    PreferenceStore::shared().updateValue(
        kCacheList, standardUserDefaultsDomain(), [&](const std::optional<PlistValue>& current) {
            const PlistValue::Array* list = current ? current->array() : nullptr;
            if (!list) return current;
            PlistValue::Array fresh = *list;
            std::size_t at = source.index;
            // The remembered position is tried first, then the text. Say the file held good,
            // failed, good: the second row has index 2, but after pruning only two entries are
            // left. Index 2 is out of range, and the search by text finds the entry at 1.
            if (at >= fresh.size() || fresh[at].text() != source.stored) {
                // The size stands for "not found". If the entry has gone in the meantime, it stays
                // so and nothing is erased.
                at = fresh.size();
                for (std::size_t i = 0; i < fresh.size(); ++i)
                    if (fresh[i].text() == source.stored) {
                        at = i;
                        break;
                    }
            }
            if (at < fresh.size()) fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(at));
            return std::optional<PlistValue>(PlistValue(std::move(fresh)));
        });
}

long Hello_SOAPViewController::tableViewNumberOfRowsInSection(id self, SEL, id, long) {
    return static_cast<long>(me(self)->arrayColors_.size());
}

// Chooses between two kinds of cell: an entry with at least three fields and no "http" gets the
// three-label cell, everything else, the ready row included, a plain one.
Ref<Object> Hello_SOAPViewController::tableViewCellForRowAtIndexPath(id self, SEL, id table, NSIndexPath path) {
    auto* s = me(self);
    const Text row = s->arrayColors_.at(static_cast<std::size_t>(path.row));
    // The "||" becomes a space for display only; the row itself keeps it.
    const std::vector<Text> shown = row.replaceAll("||", " ").split(kFieldSeparator);
    if (shown.size() >= 3 && !row.contains("http")) {
        Ref<Object> cell = send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:",
                                             Text(TableCellView::kReuseIdentifier));
        if (!cell) {
            loadInterfaceFile(nullptr, "TableCellView", self);
            // Loading the file with this screen as owner is what fills tblCell_, so it must be
            // read right after the load.
            cell = s->tblCell_;
        }
        send<void>(cell, "setLabelText:", shown[0]);
        send<void>(cell, "setParcelText:", shown[1]);
        send<void>(cell, "setTime:", shown[2]);
        // The button that searches the entry again to save it as a contact.
        send<void>(cell, "setAccessoryType:", UITableViewCellAccessoryDetailDisclosureButton);
        return cell;
    }

    const Text identifier("MyIdentifierOld");
    Ref<Object> cell = send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:", identifier);
    if (!cell)
        cell = send<Ref<Object>>(send<Ref<Object>>(UITableViewCell::cls(), "alloc"), "initWithFrame:reuseIdentifier:",
                                 CGRect{}, identifier);
    const Settings& config = settings();
    const std::vector<Text> fields = row.split(kFieldSeparator);
    Text text = fields.empty() ? Text::empty() : fields[0];
    if (fields.size() < 3) {
        // A link to the enquiry host is shown as the bare host, without the rest of its address.
        if (text.contains(config.enquiryHost())) text = Text("http://") + config.enquiryHost();
    } else {
        // The third field leads: "A;!B;!C" is shown as "C  -   A".
        text = format("%@  -   %@", fields[2], fields[0]);
    }
    Ref<Object> label = send<Ref<Object>>(cell, "textLabel");
    send<void>(label, "setText:", text);
    send<void>(label, "setFont:", send<Ref<Object>>(UIFont::cls(), "fontWithName:size:", Text("Helvetica"), 15.0));
    if (text.contains(config.iconDirectoryHost()))
        send<void>(send<Ref<Object>>(cell, "imageView"), "setImage:", bundleImage(config.iconDirectoryImage()));
    return cell;
}

// Puts the row's number into the search bar without starting a search, and opens a page if the row
// has a link. The path is returned even after an error, so the selection always goes ahead.
std::optional<NSIndexPath> Hello_SOAPViewController::tableViewWillSelectRowAtIndexPath(id self, SEL, id,
                                                                                       NSIndexPath path) {
    auto* s = me(self);
    try {
        const Text row = s->arrayColors_.at(static_cast<std::size_t>(path.row));
        NSLog("%@", row);
        const std::vector<Text> fields = row.split(kFieldSeparator);
        if (fields.size() >= 2) send<void>(s->search_, "setText:", fields[1]);
        // The first field is preferred as the link; the third is tried only when the first holds
        // no "http".
        Text link = fields.at(0);
        if (!link.contains("http") && fields.size() >= 3) link = fields[2];
        if (link.contains("http")) {
            const Text& enquiry = settings().enquiryHost();
            // As in the cell, an enquiry link is cut down to the host before it is opened.
            s->pushPageScreen(link.contains(enquiry) ? Text("http://") + enquiry : link);
        }
    } catch (...) {
        // A row that cannot be read leaves everything as it was.
    }
    return path;
}

void Hello_SOAPViewController::tableViewAccessoryButtonTappedForRowWithIndexPath(id self, SEL, id,
                                                                                NSIndexPath path) {
    auto* s = me(self);
    try {
        const std::vector<Text> fields = s->arrayColors_.at(static_cast<std::size_t>(path.row)).split(kFieldSeparator);
        if (fields.size() < 2) return;
        // The fields are captured by value, as the rows may be cleared before a held start runs.
        // The start is held in the screen itself, so the pointer s stays good.
        s->whenIdle([s, fields] {
            send<void>(s->search_, "setText:", fields[1]);
            {
                std::lock_guard lock(s->sharedMu_);
                GivenDetails& given = s->shared_.given;
                // With a name given, startSearch leaves out the source list and builds the contact
                // from these details. The size checks admit shorter entries: one with seven fields
                // sets address, city and postal but no org.
                given.name = fields[0];
                if (fields.size() > 3) given.address = fields[3];
                if (fields.size() > 4) given.city = fields[4];
                if (fields.size() > 6) given.postal = fields[6];
                if (fields.size() > 7) given.org = fields[7];
            }
            // Keeps the list on screen during this search; otherwise startSearchFromButton would
            // clear it.
            s->setShowLinks(false);
            s->startSearchFromButton();
        });
    } catch (...) {
    }
}

long Hello_SOAPViewController::tableViewEditingStyleForRowAtIndexPath(id self, SEL, id, NSIndexPath) {
    // Deleting is off from the start of a search until fillList runs again, and while the ready
    // row is shown.
    return me(self)->editable_ ? UITableViewCellEditingStyleDelete : UITableViewCellEditingStyleNone;
}

void Hello_SOAPViewController::tableViewCommitEditingStyleForRowAtIndexPath(id self, SEL, id table, long style,
                                                                           NSIndexPath path) {
    if (style != UITableViewCellEditingStyleDelete) return;
    auto* s = me(self);
    const auto row = static_cast<std::size_t>(path.row);
    // The sign is tested on the path itself, because the unsigned copy of a negative row would be
    // a huge number.
    if (path.row < 0 || row >= s->arrayColors_.size()) return;
    std::optional<RowSource> source;
    // A row without a source, such as one beyond the filled list, disappears from the screen only.
    if (row < s->rowSources_.size()) {
        source = s->rowSources_[row];
        s->rowSources_.erase(s->rowSources_.begin() + path.row);
    }
    s->arrayColors_.erase(s->arrayColors_.begin() + path.row);
    // The vectors are already shorter at this point: the table view asks for the row count again
    // and requires it to match the deletion.
    send<void>(table, "deleteRowsAtIndexPaths:withRowAnimation:", std::vector<NSIndexPath>{path},
               UITableViewRowAnimationFade);
    if (source) s->removeCachedEntry(*source);
    // The last row gone: the list says that it is empty, as a fresh one does.
    if (s->arrayColors_.empty()) {
        // Not before the deletion above: the added row would keep the count at 1 where the table
        // expects 0. The reload then makes the new row known.
        s->showReadyRow();
        send<void>(table, "reloadData");
    }
}

void Hello_SOAPViewController::searchBarSearchButtonClicked(id self, SEL, id) { me(self)->startSearchFromButton(); }

// Every search starts here, and the search bar must hold its text by then, since the worker reads
// the number from it.
void Hello_SOAPViewController::startSearchFromButton() {
    editable_ = false;
    send<void>(active_, "startAnimating");
    send<void>(viewThink_, "setHidden:", false);
    // Both vectors are cleared together, and the reload follows at once so that the table does not
    // ask for rows that are gone.
    if (showLinks()) {
        arrayColors_.clear();
        rowSources_.clear();
    }
    send<void>(tblView_, "reloadData");
    // Fires once, after 0.3 seconds. In that time no thread exists yet, which is why whenIdle
    // looks at the timer too.
    refreshTimer_ = send<Ref<Object>>(NSTimer::cls(), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:",
                                      0.3, static_cast<id>(this), sel_registerName("searchContact:"), search_, false);
    send<bool>(search_, "resignFirstResponder");
}

void Hello_SOAPViewController::searchContact(id self, SEL, id) {
    auto* s = me(self);
    Thread worker;
    {
        std::lock_guard lock(s->sharedMu_);
        // Two quick presses set two timers; the later one finds the search running and does
        // nothing.
        if (s->shared_.myThread.isValid()) return;
        // The thread holds a reference to the screen, which therefore outlives the search. Storing
        // the handle before the start makes isSearching() true from here on.
        s->shared_.myThread = Thread([screen = Ref<Object>(self)] { send<void>(screen, "startSearch"); });
        worker = s->shared_.myThread;
    }
    // Started outside the lock, because startSearch soon takes the same lock. The local handle
    // stays usable even if the shared one is reset.
    worker.start();
}

// A one-shot timer is valid until its fire has returned.
bool Hello_SOAPViewController::searchTimerPending() const {
    // Null until the first search has been started.
    return refreshTimer_ && send<bool>(refreshTimer_, "isValid");
}

void Hello_SOAPViewController::whenIdle(std::function<void()> start) {
    // The timer is valid until searchContact: has returned, and by then the thread handle is set,
    // so no gap opens between the two tests. There is one slot only: a later hand-over replaces
    // one still waiting.
    if (searchTimerPending() || isSearching()) {
        heldHandOver_ = std::move(start);
        return;
    }
    start();
}

void Hello_SOAPViewController::setText(id self, SEL, Text text) {
    auto* s = me(self);
    s->whenIdle([s, text] { s->readHandOver(text); });
}

// Reads a record of dot-separated fields: number, country, prefix, name, address, city, postal,
// org. "123456.sv_SE.08.Main/Office" sets the country "sv_SE" and the name "Main Office", and
// searches for "(08)123456".
void Hello_SOAPViewController::readHandOver(const Text& text) {
    // Split before any unescaping, so an escaped dot does not cut its field in two.
    const std::vector<Text> fields = text.split(".");
    send<void>(tblView_, "reloadData");
    if (fields.empty()) return;
    const Text number = handedOverField(fields[0], false);
    Text searchText = number;
    {
        std::lock_guard lock(sharedMu_);
        if (fields.size() >= 2) {
            const Text country = handedOverField(fields[1], false);
            // A value that is neither empty nor letters_letters, such as "46", becomes absent.
            // While it is absent, startSearch may derive the country from a number with "+".
            shared_.inCountry = country.isEmpty() || isLocaleIdentifier(country) ? country : Text();
        }
        if (fields.size() >= 3 && !fields[2].isEmpty())
            searchText = format("(%@)%@", handedOverField(fields[2], false), number);
        GivenDetails& given = shared_.given;
        auto take = [&](std::size_t i, Text& into) {
            // A missing or empty field leaves the detail as it was.
            if (fields.size() > i && !fields[i].isEmpty()) into = handedOverField(fields[i], true);
        };
        if (fields.size() >= 4) take(3, given.name);
        // Address and city are taken only as a pair: a record of five fields gives a name but no
        // address.
        if (fields.size() >= 6) {
            take(4, given.address);
            take(5, given.city);
        }
        take(6, given.postal);
        take(7, given.org);
    }
    // Set after the lock is released and before the search starts, which takes its number from the
    // bar.
    send<void>(search_, "setText:", searchText);
    startSearchFromButton();
}

void Hello_SOAPViewController::searchPickedValue(const Text& value) {
    // Gives no details, so this search goes through the source list.
    whenIdle([this, value] {
        send<void>(tblView_, "reloadData");
        send<void>(search_, "setText:", value);
        startSearchFromButton();
    });
}

bool Hello_SOAPViewController::containsSubstring(id, SEL, Text text, Text part) {
    return vCardParser::containsSubstring(text, part);
}

void Hello_SOAPViewController::setAlert(id, SEL, Text message) {
    // Without a delegate, closing the alert is reported to no one.
    Ref<UIAlertView> alert = makeObject<UIAlertView>(Text("Ringvane"), message, nullptr, Text("OK"), std::vector<Text>{});
    send<void>(alert, "show");
}

void Hello_SOAPViewController::buttonClick(id self, SEL, id) {
    // COUNTRY and DEVICEID go to the page screen as these very words; nothing here puts values in
    // their place.
    me(self)->pushPageScreen(Text("http://") + settings().serviceHost() +
                             "/index_user.aspx?country=COUNTRY&DeviceID=DEVICEID");
}

void Hello_SOAPViewController::ShowLink(id self, SEL, Text url) { me(self)->pushPageScreen(url); }

// The page screen is a class of its own; until the app has it, opening a
// page is logged and nothing else happens.
void Hello_SOAPViewController::pushPageScreen(const Text& url) {
    // Looked up by name at run time, so the screen builds without the class; null means that it is
    // not registered.
    Class* profile = objc_getClass("Profile");
    if (!profile || !respondsToSelector(profile, "alloc")) {
        NSLog("No page screen for %@", url);
        return;
    }
    Ref<Object> page = send<Ref<Object>>(send<Ref<Object>>(profile, "alloc"), "initWithNibName:bundle:",
                                         Text("WebViewer"), nullptr);
    // Set before the push, so the address is there when the page's view loads.
    send<void>(page, "setStartUrl:", url);
    send<void>(send<Ref<Object>>(static_cast<id>(this), "navigationController"), "pushViewController:animated:", page,
               true);
}

void Hello_SOAPViewController::scrollTap(id self, SEL, id) {
    // Works on the whole view, so the screen need not know which field has the keyboard.
    send<bool>(send<Ref<Object>>(self, "view"), "endEditing:", true);
}

void Hello_SOAPViewController::searchBarTextDidBeginEditing(id, SEL, id bar) {
    send<void>(bar, "setShowsCancelButton:animated:", true, true);
    // Autocorrection would otherwise change a number or name while it is typed.
    send<void>(bar, "setAutocorrectionType:", UITextAutocorrectionTypeNo);
}

void Hello_SOAPViewController::searchBarTextDidEndEditing(id, SEL, id bar) {
    send<void>(bar, "setShowsCancelButton:animated:", false, true);
}

// Empties the bar and closes the keyboard; a search already running goes on.
void Hello_SOAPViewController::searchBarCancelButtonClicked(id, SEL, id bar) {
    send<void>(bar, "setText:", Text(""));
    send<bool>(bar, "resignFirstResponder");
}

bool Hello_SOAPViewController::shouldAutorotateToInterfaceOrientation(id, SEL, long orientation) {
    return orientation == UIInterfaceOrientationPortrait;
}

void Hello_SOAPViewController::didReceiveMemoryWarning(id self, SEL sel) {
    UIViewController::didReceiveMemoryWarning(self, sel);
}

// Cannot run during a search, as the worker holds references to the screen until it ends.
Hello_SOAPViewController::~Hello_SOAPViewController() { NSLog("dealloc searchview"); }

// ---------------------------------------------------------------- accessor pairs

Ref<Object> Hello_SOAPViewController::greeting(id self, SEL) { return me(self)->greeting_; }
// Goes through the field's registered name, so it depends on the "greeting" entry in setUpClass.
void Hello_SOAPViewController::setGreeting(id self, SEL, id label) { object_setInstanceVariable(self, "greeting", label); }
Text Hello_SOAPViewController::nameInput(id self, SEL) { return me(self)->nameInput_; }
void Hello_SOAPViewController::setNameInput(id self, SEL, Text text) { me(self)->nameInput_ = text; }
Ref<Object> Hello_SOAPViewController::webData(id self, SEL) { return me(self)->webData_; }
void Hello_SOAPViewController::setWebData(id self, SEL, id data) { me(self)->webData_ = data; }
Ref<Object> Hello_SOAPViewController::soapResults(id self, SEL) { return me(self)->soapResults_; }
void Hello_SOAPViewController::setSoapResults(id self, SEL, id results) { me(self)->soapResults_ = results; }
Ref<Object> Hello_SOAPViewController::xmlParser(id self, SEL) { return me(self)->xmlParser_; }
void Hello_SOAPViewController::setXmlParser(id self, SEL, id parser) { me(self)->xmlParser_ = parser; }
// Country and country name use the locked accessors because the worker reads and writes them; the
// other pairs touch their fields without a lock.
Text Hello_SOAPViewController::inCountry(id self, SEL) { return me(self)->inCountryValue(); }
void Hello_SOAPViewController::setInCountry(id self, SEL, Text country) { me(self)->setInCountryValue(country); }
Text Hello_SOAPViewController::countryName(id self, SEL) { return me(self)->countryNameValue(); }
void Hello_SOAPViewController::setCountryName(id self, SEL, Text name) { me(self)->setCountryNameValue(name); }
bool Hello_SOAPViewController::AutoShowPage(id self, SEL) { return me(self)->autoShowPage_; }
void Hello_SOAPViewController::setAutoShowPage(id self, SEL, bool on) { me(self)->autoShowPage_ = on; }
Ref<Object> Hello_SOAPViewController::tabBarControllerOutlet(id self, SEL) { return me(self)->tabBarController_; }
// Must be set before the view loads to have an effect on the delegate, which viewDidLoad assigns.
void Hello_SOAPViewController::setTabBarController(id self, SEL, id controller) {
    me(self)->tabBarController_ = controller;
}
