/*
 * Keeps the rows of a headless table and plays the user who touches them. A load fetches every
 * cell from the data source into rows_, and that one array then answers counts, lookups, picks,
 * swipes and deletes until the next load. Cells that leave rows_ go to reusable_ under their
 * identifier, where the data source can dequeue them while it builds the new rows. A delete edits
 * rows_ in place instead of loading again, once the data source's counts agree with it. Data
 * source and delegate may run code in the middle of a method, so the longer methods hold a
 * reference to the table.
 */
#include "platform/ui/UITableView.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAction.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/ViewEvent.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

void registerTableClasses() {
    UITableViewCell::cls();
    UITableView::cls();
}

namespace {

// Numbers are zero-based as stored: section 1, row 0 reads "row 0 in section 1".
std::string place(NSIndexPath p) {
    return "row " + std::to_string(p.row) + " in section " + std::to_string(p.section);
}

// Walks depth first, so a label's own text comes before the texts of labels nested in it, and
// earlier subviews come before later ones.
void collectLabelTexts(const Ref<Object>& view, std::vector<Text>& out) {
    if (dynamic_cast<UILabel*>(view.get())) out.push_back(send<Text>(view, "text"));
    for (const auto& s : send<std::vector<Ref<Object>>>(view, "subviews")) collectLabelTexts(s, out);
}

}  // namespace

// ---------------------------------------------------------------- UITableViewCell

UITableViewCell::UITableViewCell(long, Text reuseIdentifier)
    : UITableViewCell(CGRectMake(0, 0, 320, 44), std::move(reuseIdentifier)) {}

UITableViewCell::UITableViewCell(CGRect frame, Text reuseIdentifier)
    : UIView(frame), reuseIdentifier_(std::move(reuseIdentifier)) {}

// Each selector is bound to a static function that takes the receiver and the selector, then one
// argument per colon.
void UITableViewCell::setUpClass(Class* c) {
    addAlloc<UITableViewCell>(c);
    c->addMethod("initWithFrame:reuseIdentifier:", &UITableViewCell::initWithFrameReuseIdentifier);
    c->addMethod("reuseIdentifier", &UITableViewCell::reuseIdentifier);
    c->addMethod("setReuseIdentifier:", &UITableViewCell::setReuseIdentifier);
    c->addMethod("textLabel", &UITableViewCell::textLabel);
    c->addMethod("imageView", &UITableViewCell::imageView);
    c->addMethod("accessoryType", &UITableViewCell::accessoryType);
    c->addMethod("setAccessoryType:", &UITableViewCell::setAccessoryType);
    c->addMethod("isSelected", &UITableViewCell::isSelected);
    c->addMethod("setSelected:animated:", &UITableViewCell::setSelectedAnimated);
    c->addMethod("prepareForReuse", &UITableViewCell::prepareForReuse);
}

std::vector<Text> UITableViewCell::shownTexts() {
    std::vector<Text> out;
    collectLabelTexts(Ref<Object>(this), out);
    return out;
}

// Fills in an object that already exists and answers that same object. The frame goes by message,
// so it takes the usual path of a frame change, including its report to the observer.
Ref<Object> UITableViewCell::initWithFrameReuseIdentifier(id self, SEL, CGRect frame, Text identifier) {
    send<void>(self, "setFrame:", frame);
    static_cast<UITableViewCell*>(self)->reuseIdentifier_ = std::move(identifier);
    return Ref<Object>(self);
}

Text UITableViewCell::reuseIdentifier(id self, SEL) { return static_cast<UITableViewCell*>(self)->reuseIdentifier_; }

// For interface files, which name a cell's identifier after making it.
void UITableViewCell::setReuseIdentifier(id self, SEL, Text identifier) {
    static_cast<UITableViewCell*>(self)->reuseIdentifier_ = std::move(identifier);
}

// A cell never asked for its label has none, and shownTexts then finds nothing for it. The label
// fits the default 320 by 44 cell: 10 points free on each side and one at the bottom.
Ref<Object> UITableViewCell::textLabel(id self, SEL) {
    auto* c = static_cast<UITableViewCell*>(self);
    if (!c->textLabel_) {
        c->textLabel_ = makeObject<UILabel>(CGRectMake(10, 0, 300, 43));
        send<void>(c, "addSubview:", c->textLabel_);
    }
    return c->textLabel_;
}

// No frame is set here, so placing the image is left to the caller.
Ref<Object> UITableViewCell::imageView(id self, SEL) {
    auto* c = static_cast<UITableViewCell*>(self);
    if (!c->imageView_) {
        c->imageView_ = makeObject<UIImageView>();
        send<void>(c, "addSubview:", c->imageView_);
    }
    return c->imageView_;
}

long UITableViewCell::accessoryType(id self, SEL) { return static_cast<UITableViewCell*>(self)->accessoryType_; }
void UITableViewCell::setAccessoryType(id self, SEL, long type) { static_cast<UITableViewCell*>(self)->accessoryType_ = type; }
bool UITableViewCell::isSelected(id self, SEL) { return static_cast<UITableViewCell*>(self)->selected_; }
// The animated flag is ignored. Only the cell's own flag changes; the table's selected_ is set by
// pickRow, so sending this to a cell does not move the table's selection.
void UITableViewCell::setSelectedAnimated(id self, SEL, bool selected, bool) {
    static_cast<UITableViewCell*>(self)->selected_ = selected;
}
// Clears nothing but the selection: texts, image and accessory type stay from the row the cell
// served before, so the data source has to set them again.
void UITableViewCell::prepareForReuse(id self, SEL) { static_cast<UITableViewCell*>(self)->selected_ = false; }

// ---------------------------------------------------------------- UITableView

void UITableView::setUpClass(Class* c) {
    addAlloc<UITableView>(c);
    c->addMethod("dataSource", &UITableView::dataSource);
    c->addMethod("setDataSource:", &UITableView::setDataSource);
    c->addMethod("delegate", &UITableView::delegate);
    c->addMethod("setDelegate:", &UITableView::setDelegate);
    c->addMethod("reloadData", &UITableView::reloadData);
    c->addMethod("numberOfSections", &UITableView::numberOfSections);
    c->addMethod("numberOfRowsInSection:", &UITableView::numberOfRowsInSection);
    c->addMethod("cellForRowAtIndexPath:", &UITableView::cellForRowAtIndexPath);
    c->addMethod("dequeueReusableCellWithIdentifier:", &UITableView::dequeueReusableCellWithIdentifier);
    c->addMethod("indexPathForSelectedRow", &UITableView::indexPathForSelectedRow);
    c->addMethod("deleteRowsAtIndexPaths:withRowAnimation:", &UITableView::deleteRowsAtIndexPathsWithRowAnimation);
}

namespace {

// Without a source the answer is one section, and rowsOf gives it no rows, so such a table has one
// empty section rather than none. A negative answer counts as 0, which keeps the cast to an
// unsigned size in load within range.
long sectionsOf(id table, const Ref<Object>& source) {
    if (!source) return 1;
    if (!respondsToSelector(source.get(), "numberOfSectionsInTableView:")) return 1;
    return std::max(0L, send<long>(source, "numberOfSectionsInTableView:", table));
}

// Unlike the section count, this message is required, so it is sent without asking first whether
// the source answers it. An answer of -2 counts as 0 rows.
long rowsOf(id table, const Ref<Object>& source, long section) {
    if (!source) return 0;
    return std::max(0L, send<long>(source, "tableView:numberOfRowsInSection:", table, section));
}

}  // namespace

// A cell without an identifier is not kept, since no dequeue could name it. The caller still has
// to take the cell out of rows_.
void UITableView::makeReusable(const Ref<UITableViewCell>& cell) {
    const Text identifier = send<Text>(cell, "reuseIdentifier");
    if (!identifier.isEmpty()) reusable_[identifier].push_back(cell);
}

// The counts come first, all of them, then the cells; a data source that
// fails leaves the table empty and the next need loads again.
void UITableView::load() {
    // The data source runs inside this method and may let go of the last other reference to the
    // table.
    Ref<UITableView> keep(this);
    // Only what was on screen until now waits for reuse; older leftovers go.
    reusable_.clear();
    // The old cells must be in the pool before the data source is asked for new ones, because it
    // dequeues from there during the loops below.
    for (const auto& section : rows_)
        for (const auto& cell : section) makeReusable(cell);
    rows_.clear();
    // A path picked among the old rows may mean another row now, so the selection ends here,
    // without a message to the delegate.
    selected_.reset();
    // Set before the data source is called: if it asks the table for its rows meanwhile, it sees
    // an empty table, where ensureLoaded would otherwise start a load inside this one.
    loaded_ = true;
    try {
        const Ref<Object> source = dataSource_.load();
        std::vector<long> counts(static_cast<std::size_t>(sectionsOf(this, source)));
        for (std::size_t s = 0; s < counts.size(); ++s) counts[s] = rowsOf(this, source, static_cast<long>(s));
        // Filled aside and moved into rows_ only when complete, so a failure halfway shows no
        // partial table. Counts of 2, 0 and 1 ask for row 0 and row 1 of section 0, then row 0 of
        // section 2.
        std::vector<std::vector<Ref<UITableViewCell>>> rows(counts.size());
        for (std::size_t s = 0; s < counts.size(); ++s) {
            for (long r = 0; r < counts[s]; ++r) {
                const NSIndexPath path{static_cast<long>(s), r};
                Ref<Object> cell = send<Ref<Object>>(source, "tableView:cellForRowAtIndexPath:", this, path);
                // The cast gives null both for an empty answer and for an object of another kind,
                // so either one raises.
                auto* c = dynamic_cast<UITableViewCell*>(cell.get());
                if (!c)
                    raise("NSInternalInconsistencyException",
                          "tableView:cellForRowAtIndexPath: gave no table cell for " + place(path));
                rows[s].push_back(Ref<UITableViewCell>(c));
            }
        }
        rows_ = std::move(rows);
        // A cell the data source kept and gave again is shown, not waiting.
        std::unordered_set<const UITableViewCell*> shown;
        // Such a cell went into the pool at the start of this load and did not leave it through a
        // dequeue. Left there, it could later be handed out for a second row while still on
        // screen.
        for (const auto& section : rows_)
            for (const auto& c : section) shown.insert(c.get());
        for (auto& [identifier, cells] : reusable_)
            std::erase_if(cells, [&](const Ref<UITableViewCell>& c) { return shown.count(c.get()) > 0; });
    } catch (...) {
        loaded_ = false;
        throw;
    }
    // Reached only after a full load, and outside the try block, so an observer that throws does
    // not mark the rows as unloaded.
    reportRows();
}

void UITableView::ensureLoaded() {
    if (!loaded_) load();
}

// Counts what rows_ holds now and does not load: sections of 2, 0 and 3 rows give 5.
long UITableView::rowCount() const {
    long n = 0;
    for (const auto& section : rows_) n += static_cast<long>(section.size());
    return n;
}

// The event's index carries the total number of rows here, not a position.
void UITableView::reportRows() {
    ViewEvent e(ViewEvent::Kind::RowsChanged, this);
    e.index = rowCount();
    emitViewEvent(e);
}

// Sections holding A and B, nothing, and C give A, B, C. The result holds its own references, so
// the cells outlive a later reload.
std::vector<Ref<UITableViewCell>> UITableView::shownCells() {
    ensureLoaded();
    std::vector<Ref<UITableViewCell>> out;
    for (const auto& section : rows_) out.insert(out.end(), section.begin(), section.end());
    return out;
}

// The section is checked before it is used to reach the rows. With sections of 3 and 1 rows, row 1
// in section 1 raises, and the text starts with the caller's name given in what.
Ref<UITableViewCell> UITableView::shownCell(NSIndexPath path, const char* what) {
    ensureLoaded();
    if (path.section < 0 || path.section >= static_cast<long>(rows_.size()) || path.row < 0 ||
        path.row >= static_cast<long>(rows_[static_cast<std::size_t>(path.section)].size()))
        raise("NSRangeException", std::string(what) + ": the table shows no " + place(path));
    return rows_[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)];
}

Ref<Object> UITableView::dataSource(id self, SEL) { return static_cast<UITableView*>(self)->dataSource_.load(); }

// A new data source means new rows, loaded when next needed.
void UITableView::setDataSource(id self, SEL, id dataSource) {
    auto* t = static_cast<UITableView*>(self);
    t->dataSource_ = dataSource;
    // Only the flag drops. The old cells stay in rows_, so that the coming load can still offer
    // them for reuse. Setting the same source again also forces a load.
    t->loaded_ = false;
}

Ref<Object> UITableView::delegate(id self, SEL) { return static_cast<UITableView*>(self)->delegate_.load(); }
void UITableView::setDelegate(id self, SEL, id delegate) { static_cast<UITableView*>(self)->delegate_ = delegate; }

// Loads at once even when the rows are current; a failure in the data source reaches the sender.
void UITableView::reloadData(id self, SEL) { static_cast<UITableView*>(self)->load(); }

// Answers from the last load, so a change in the data source's own data shows only after a reload
// or a delete.
long UITableView::numberOfSections(id self, SEL) {
    auto* t = static_cast<UITableView*>(self);
    t->ensureLoaded();
    return static_cast<long>(t->rows_.size());
}

// An unknown section raises here, whereas cellForRowAtIndexPath answers none for it.
long UITableView::numberOfRowsInSection(id self, SEL, long section) {
    auto* t = static_cast<UITableView*>(self);
    t->ensureLoaded();
    if (section < 0 || section >= static_cast<long>(t->rows_.size()))
        raise("NSRangeException", "numberOfRowsInSection: no section " + std::to_string(section));
    return static_cast<long>(t->rows_[static_cast<std::size_t>(section)].size());
}

// None for a row the table does not show.
Ref<Object> UITableView::cellForRowAtIndexPath(id self, SEL, NSIndexPath path) {
    auto* t = static_cast<UITableView*>(self);
    t->ensureLoaded();
    if (path.section < 0 || path.section >= static_cast<long>(t->rows_.size())) return nullptr;
    const auto& section = t->rows_[static_cast<std::size_t>(path.section)];
    if (path.row < 0 || path.row >= static_cast<long>(section.size())) return nullptr;
    return section[static_cast<std::size_t>(path.row)];
}

// Does not load, since the data source calls it during a load. The cell retired last comes out
// first: a pool of A, B, C gives C. It leaves the pool at once, so no second dequeue gets it, and
// null tells the data source to make a new cell.
Ref<Object> UITableView::dequeueReusableCellWithIdentifier(id self, SEL, Text identifier) {
    auto* t = static_cast<UITableView*>(self);
    auto it = t->reusable_.find(identifier);
    if (it == t->reusable_.end() || it->second.empty()) return nullptr;
    Ref<UITableViewCell> cell = std::move(it->second.back());
    it->second.pop_back();
    send<void>(cell, "prepareForReuse");
    return cell;
}

// Reads the stored path without loading; it is empty after a reload until a row is picked.
std::optional<NSIndexPath> UITableView::indexPathForSelectedRow(id self, SEL) {
    return static_cast<UITableView*>(self)->selected_;
}

void UITableView::deleteRowsAtIndexPathsWithRowAnimation(id self, SEL, std::vector<NSIndexPath> paths, long) {
    static_cast<UITableView*>(self)->deleteRows(std::move(paths));
}

// Every check on paths and counts comes before the first change to rows_, so a refused delete
// leaves rows and selection as they were.
void UITableView::deleteRows(std::vector<NSIndexPath> paths) {
    Ref<UITableView> keep(this);
    // The rows need to be loaded before the data source drops its own. If 3 rows were already cut
    // to 2, a first load here counts 2 as before, expects 1 after one delete, and raises on the
    // answer 2.
    ensureLoaded();
    // The set sorts by section, then row, and drops repeats, so a path given twice counts as one
    // deletion.
    const std::set<NSIndexPath> doomed(paths.begin(), paths.end());
    std::vector<long> before;
    for (const auto& section : rows_) before.push_back(static_cast<long>(section.size()));
    std::vector<long> deleted(before.size(), 0);
    for (const NSIndexPath& p : doomed) {
        if (p.section < 0 || p.section >= static_cast<long>(before.size()) || p.row < 0 ||
            p.row >= before[static_cast<std::size_t>(p.section)])
            raise("NSInternalInconsistencyException",
                  "deleteRowsAtIndexPaths: cannot delete " + place(p) + ", which the table does not show");
        // With 3 and 2 rows before, deleting rows 0 and 2 of section 0 and row 1 of section 1
        // makes this 2 and 1, so the data source must answer 1 and 1.
        ++deleted[static_cast<std::size_t>(p.section)];
    }

    // The data source must already tell the new counts.
    const Ref<Object> source = dataSource_.load();
    // A row delete never removes a section: one that loses its last row stays as an empty section
    // and must still be counted.
    const long sections = sectionsOf(this, source);
    if (sections != static_cast<long>(before.size()))
        raise("NSInternalInconsistencyException",
              "invalid update: the table had " + std::to_string(before.size()) + " sections and deleted none, "
              "but the data source now answers " + std::to_string(sections));
    for (std::size_t s = 0; s < before.size(); ++s) {
        const long after = rowsOf(this, source, static_cast<long>(s));
        if (after != before[s] - deleted[s])
            raise("NSInternalInconsistencyException",
                  "invalid update: section " + std::to_string(s) + " had " + std::to_string(before[s]) +
                      " rows and " + std::to_string(deleted[s]) + " were deleted, but the data source now answers " +
                      std::to_string(after));
    }

    // Back to front, so that the places still hold while removing.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        // From rows A, B, C with 0 and 2 deleted, C goes first, then A, and B is left.
        auto& section = rows_[static_cast<std::size_t>(it->section)];
        // Must come before the erase, which drops the table's own reference to the cell.
        makeReusable(section[static_cast<std::size_t>(it->row)]);
        section.erase(section.begin() + it->row);
    }
    if (selected_) {
        if (doomed.count(*selected_)) {
            selected_.reset();
        } else {
            // Only deleted rows above the selected one in its own section move it: with row 4
            // selected and rows 1, 3 and 6 deleted, the shift is 2 and the selection becomes row
            // 2.
            const long shift = std::count_if(doomed.begin(), doomed.end(), [&](const NSIndexPath& p) {
                return p.section == selected_->section && p.row < selected_->row;
            });
            selected_->row -= shift;
        }
    }
    reportRows();
}

// ---------------------------------------------------------------- scripted user

bool UITableView::pickRow(NSIndexPath path) {
    Ref<UITableView> keep(this);
    // Called for its load and range check; the cell itself is fetched again below.
    shownCell(path, "pickRow");
    ui::requireTouchable(this, "pickRow");
    const Ref<Object> delegate = delegate_.load();
    if (delegate && respondsToSelector(delegate.get(), "tableView:willSelectRowAtIndexPath:")) {
        const auto answer = send<std::optional<NSIndexPath>>(delegate, "tableView:willSelectRowAtIndexPath:",
                                                             static_cast<id>(this), path);
        // A refusal leaves the earlier selection in place.
        if (!answer) return false;
        // The delegate may send the pick to another row by answering its path.
        path = *answer;
    }
    // Looked up only now, because the delegate may have changed the path or reloaded the table. An
    // unknown row raises under the delegate message's name, which points to its answer.
    const Ref<UITableViewCell> cell = shownCell(path, "tableView:willSelectRowAtIndexPath:");
    if (selected_ && !(*selected_ == path))
        if (Ref<Object> previous = cellForRowAtIndexPath(this, nullptr, *selected_))
            send<void>(previous, "setSelected:animated:", false, false);
    // Stored before the delegate hears of it, so indexPathForSelectedRow already gives the new row
    // inside didSelect. Picking the selected row again skips the deselection but still sends both
    // messages below.
    selected_ = path;
    send<void>(cell, "setSelected:animated:", true, false);
    if (delegate && respondsToSelector(delegate.get(), "tableView:didSelectRowAtIndexPath:"))
        send<void>(delegate, "tableView:didSelectRowAtIndexPath:", static_cast<id>(this), path);
    return true;
}

bool UITableView::tapAccessory(NSIndexPath path) {
    Ref<UITableView> keep(this);
    const Ref<UITableViewCell> cell = shownCell(path, "tapAccessory");
    ui::requireTouchable(this, "tapAccessory");
    // Of the accessory types only the detail disclosure one acts as a button; for the others the
    // delegate hears nothing. With a button the answer is true even when no delegate listens.
    if (send<long>(cell, "accessoryType") != UITableViewCellAccessoryDetailDisclosureButton) return false;
    const Ref<Object> delegate = delegate_.load();
    if (delegate && respondsToSelector(delegate.get(), "tableView:accessoryButtonTappedForRowWithIndexPath:"))
        send<void>(delegate, "tableView:accessoryButtonTappedForRowWithIndexPath:", static_cast<id>(this), path);
    return true;
}

bool UITableView::swipeToDelete(NSIndexPath path) {
    Ref<UITableView> keep(this);
    shownCell(path, "swipeToDelete");
    ui::requireTouchable(this, "swipeToDelete");
    const Ref<Object> source = dataSource_.load();
    if (!source || !respondsToSelector(source.get(), "tableView:commitEditingStyle:forRowAtIndexPath:")) return false;
    const Ref<Object> delegate = delegate_.load();
    // Stands when the delegate does not answer the style question; a style of none or insert from
    // it ends the swipe with false.
    long style = UITableViewCellEditingStyleDelete;
    if (delegate && respondsToSelector(delegate.get(), "tableView:editingStyleForRowAtIndexPath:"))
        style = send<long>(delegate, "tableView:editingStyleForRowAtIndexPath:", static_cast<id>(this), path);
    if (style != UITableViewCellEditingStyleDelete) return false;
    // Nothing is removed here by the table itself. The row goes when the data source sends a
    // delete or a reload, so true means the request was delivered, not that the row is gone.
    send<void>(source, "tableView:commitEditingStyle:forRowAtIndexPath:", static_cast<id>(this), style, path);
    return true;
}
