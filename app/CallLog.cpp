/*
 * Fills a table with one sample call repeated, and slides a card over it when a row is chosen.
 * viewDidLoad looks the number up through collectContacts and stores finished entries in
 * callHistory_; the row count, the cells and the card then draw on that list, the latter two
 * through entryAt, which checks the row. A cell comes from the table's reuse queue or from an
 * interface file load that delivers it in tblCell_. Cards stay in cards_ until they are closed and
 * another one opens.
 */
#include "app/CallLog.h"

#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"

#include <algorithm>
#include <exception>
#include <string>

namespace {

// The fixed sample call every row shows.
struct SampleCall {
    const char* person;   // shown as the row's second text
    const char* date;
    const char* number;   // named from the address book
    int rows;
};
constexpr SampleCall kSample{"Anna Svensson", "2011-05-12 14:32", "0701234567", 3};

// The card's way in: from the right, then over the list.
const CGRect kCardStart = CGRectMake(400, 0, 420, 335);
// The slide moves x from 400 to 0 and also lets the height grow from 335 to 435.
const CGRect kCardShown = CGRectMake(0, 0, 420, 435);
constexpr double kCardSlideSeconds = 0.5;

constexpr const char* kRowImage = "20-gear2.png";

CallLog* me(id self) { return static_cast<CallLog*>(self); }

// An entry without the key gives a default Text; operator[] would insert the key and does not work
// on a const map.
Text valueOf(const CallLogEntry& entry, const char* key) {
    auto it = entry.find(Text(key));
    return it == entry.end() ? Text() : it->second;
}

// A value the log can carry on one line: bare when it is letters and digits,
// else quoted with \, " and control characters escaped.
std::string quoted(const Text& value) {
    const std::u16string& units = value.units();
    // An empty value is not bare, so it prints as "" and stays visible in the log. "0701234567" is
    // bare; "Anna Svensson" has a space and is quoted.
    const bool bare = !units.empty() && std::all_of(units.begin(), units.end(), [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    });
    if (bare) return value.utf8();
    std::u16string out = u"\"";
    for (char16_t c : units) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c < 0x20 || c == 0x7f) {
            out += u"\\u00";
            out += static_cast<char16_t>(u"0123456789abcdef"[c >> 4]);
            out += static_cast<char16_t>(u"0123456789abcdef"[c & 0xf]);
        } else {
            out += c;
        }
    }
    out += u'"';
    return Text(std::move(out)).utf8();
}

// An entry as logs print it, on one line: {key = value; ...}.
Text describeEntry(const CallLogEntry& entry) {
    std::string out = "{";
    // The map is walked in key order, not in the order the pairs were given. The date comes out as
    // date = "2011-05-12 14:32"; and an empty entry as {}.
    for (const auto& [key, value] : entry) out += quoted(key) + " = " + quoted(value) + "; ";
    return Text(out + "}");
}

Ref<Object> rowImage() {
    const Text path = send<Text>(send<Ref<Object>>(NSBundle::cls(), "mainBundle"), "pathForResource:ofType:",
                                 Text(kRowImage), Text());
    return send<Ref<Object>>(UIImage::cls(), "imageWithContentsOfFile:", path);
}

}  // namespace

void CallLog::setUpClass(Class* c) {
    addAlloc<CallLog>(c);
    c->addIvar("tblCell", &CallLog::tblCell_);
    c->addMethod("initWithStyle:", &CallLog::initWithStyle);
    c->addMethod("viewDidLoad", &CallLog::viewDidLoad);
    c->addMethod("collectContacts:", &CallLog::collectContacts);
    c->addMethod("numberOfSectionsInTableView:", &CallLog::numberOfSectionsInTableView);
    c->addMethod("tableView:numberOfRowsInSection:", &CallLog::tableViewNumberOfRowsInSection);
    c->addMethod("tableView:cellForRowAtIndexPath:", &CallLog::tableViewCellForRowAtIndexPath);
    c->addMethod("tableView:willSelectRowAtIndexPath:", &CallLog::tableViewWillSelectRowAtIndexPath);
    c->addMethod("tableView:didSelectRowAtIndexPath:", &CallLog::tableViewDidSelectRowAtIndexPath);
}

// A leftover of a table screen: nothing calls it, and the screen's table
// comes from its interface file.
Ref<Object> CallLog::initWithStyle(id self, SEL, long) { return UIViewController::init(self, nullptr); }

void CallLog::viewDidLoad(id self, SEL sel) {
    UIViewController::viewDidLoad(self, sel);
    CallLog* log = me(self);
    // If the view loads again, the list stays and the address book is not searched a second time.
    if (log->callHistory_) return;
    log->callHistory_.emplace();
    NSLog("CALL HISTORY");
    NSLog("CALL HISTORY1");
    // Looked up once, before the loop, as the rows share the same number.
    const Text name = send<Text>(self, "collectContacts:", Text(kSample.number));
    for (int i = 0; i < kSample.rows; ++i) {
        log->callHistory_->push_back(CallLogEntry{{Text("address"), Text(kSample.person)},
                                                  {Text("date"), Text(kSample.date)},
                                                  {Text("ROWID"), Text(kSample.number)},
                                                  {Text("name"), name}});
    }
}

// Every person is logged on the way, as far as the search goes.
Text CallLog::collectContacts(id, SEL, Text number) {
    const Ref<ABAddressBook> book = ABAddressBookCreate();
    for (const Ref<ABPerson>& person : ABAddressBookCopyArrayOfAllPeople(book)) {
        const Text first = ABRecordCopyValue(person, kABPersonFirstNameProperty).text();
        const Text last = ABRecordCopyValue(person, kABPersonLastNameProperty).text();
        NSLog("Firstname : %@ %@", first, last);
        // The list may be missing, so it is tested before its count is read.
        const std::optional<ABMultiValue> list = ABRecordCopyValue(person, kABPersonPhoneProperty).multiValue();
        for (long i = 0; list && i < list->count(); ++i) {
            const Text phone = list->textAt(i);
            NSLog("phoneNumber : %@ ", phone);
            // The presence test keeps an absent entry from matching an absent number. A missing
            // name part counts as empty but the space stays, so a last name Svensson alone gives "
            // Svensson".
            if (phone.isPresent() && phone == number)
                return (first.isPresent() ? first : Text::empty()) + " " + (last.isPresent() ? last : Text::empty());
        }
    }
    return Text(kNoName);
}

long CallLog::numberOfSectionsInTableView(id, SEL, id) { return 1; }

long CallLog::tableViewNumberOfRowsInSection(id self, SEL, id, long) {
    const CallLog* log = me(self);
    return log->callHistory_ ? static_cast<long>(log->callHistory_->size()) : 0;
}

// A row past the list raises "NSRangeException".
const CallLogEntry& CallLog::entryAt(long row) const {
    if (!callHistory_ || row < 0 || row >= static_cast<long>(callHistory_->size()))
        raise("NSRangeException", "the call log has no row " + std::to_string(row));
    // The reference points into callHistory_ and holds until the list changes; both callers take a
    // copy.
    return (*callHistory_)[static_cast<std::size_t>(row)];
}

Ref<Object> CallLog::tableViewCellForRowAtIndexPath(id self, SEL, id table, NSIndexPath path) {
    CallLog* log = me(self);
    NSLog("hello2");
    NSLog("hello21");
    NSLog("hello22");
    NSLog("hello23");
    // Read first, so that a bad row raises before a cell is taken from the table.
    const CallLogEntry entry = log->entryAt(path.row);
    Ref<Object> cell = send<Ref<Object>>(table, "dequeueReusableCellWithIdentifier:",
                                         Text(TableCellView::kReuseIdentifier));
    if (!cell) {
        NSLog("hello24");
        loadInterfaceFile(nullptr, Text("TableCellView"), self);
        NSLog("hello25");
        // The load had this screen as owner and put the new cell into tblCell_; the next load
        // overwrites that member, so the cell is picked up at once.
        cell = log->tblCell_;
    }
    // A reused cell still carries its former row's texts, so image and labels are set for new and
    // reused cells alike.
    send<void>(send<Ref<Object>>(cell, "imageView"), "setImage:", rowImage());
    NSLog("callhost %@", describeEntry(entry));
    send<void>(cell, "setLabelText:", valueOf(entry, "name"));
    send<void>(cell, "setTime:", valueOf(entry, "date"));
    send<void>(cell, "setParcelText:", valueOf(entry, "address"));
    return cell;
}

void CallLog::showCard(const CallLogEntry& entry) {
    const Ref<Object> screenView = send<Ref<Object>>(this, "view");
    // Closed cards have left the list; they go now.
    std::erase_if(cards_, [](const Ref<PPCInfoView>& card) {
        return !send<Ref<Object>>(send<Ref<Object>>(card, "view"), "superview");
    });
    const Ref<Object> card = send<Ref<Object>>(send<Ref<Object>>(PPCInfoView::cls(), "alloc"),
                                               "initWithNibName:bundle:", Text(PPCInfoView::kInterfaceFile), nullptr);
    // From here the screen shares ownership, which keeps the card alive after this method returns.
    cards_.emplace_back(static_cast<PPCInfoView*>(card.get()));
    const Ref<Object> cardView = send<Ref<Object>>(card, "view");
    // The start frame is set before the view is added, so the card enters from the right and does
    // not first show up at another frame.
    send<void>(cardView, "setFrame:", kCardStart);
    send<void>(cardView, "setAlpha:", 1.0);
    send<void>(screenView, "addSubview:", cardView);   // the last subview is the frontmost
    send<void, double, UIAnimations>(UIView::cls(), "animateWithDuration:animations:", kCardSlideSeconds,
                                     [&] { send<void>(cardView, "setFrame:", kCardShown); });
    send<void>(card, "SetPPCLabel:", valueOf(entry, "name"));
}

// Whatever fails on the way, the row is selected.
std::optional<NSIndexPath> CallLog::tableViewWillSelectRowAtIndexPath(id self, SEL, id, NSIndexPath path) {
    try {
        NSLog("hhhh");
        const CallLogEntry entry = me(self)->entryAt(path.row);
        NSLog("%@", describeEntry(entry));
        me(self)->showCard(entry);
    } catch (const std::exception&) {
    }
    // Also reached after a caught exception; an empty optional would tell the table to refuse the
    // selection.
    return path;
}

void CallLog::tableViewDidSelectRowAtIndexPath(id, SEL, id, NSIndexPath) {}
