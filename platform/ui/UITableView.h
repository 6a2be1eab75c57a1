// Tables: a table view shows the rows its data source gives, one cell per
// row, and tells its delegate about selection, accessory taps and editing.
// Headless, every row is on screen: a load asks the data source for the
// sections, then every section's row count, then every row's cell, in order.
//
// The one rule is the platform's row-count check: after a delete the data
// source must answer, section by section, the count before minus the rows
// deleted; otherwise the delete raises "NSInternalInconsistencyException"
// and the table keeps its rows.
//
// A table loads at "reloadData", or the first time its rows are needed. The
// cells it showed before a load (or that a delete took away) wait for reuse
// under their reuse identifier until the next load; a cell from an
// interface file carries the identifier the file gave it. Data source and
// delegate are not retained. Every load and delete is reported to the view
// observer (RowsChanged).
//
//   +"alloc" "dataSource" "setDataSource:" "delegate" "setDelegate:" "reloadData"
//   "numberOfSections" "numberOfRowsInSection:" "cellForRowAtIndexPath:"
//   "dequeueReusableCellWithIdentifier:" "indexPathForSelectedRow"
//   "deleteRowsAtIndexPaths:withRowAnimation:"                 (UITableView)
//   +"alloc" "initWithFrame:reuseIdentifier:" "reuseIdentifier"
//   "setReuseIdentifier:" "textLabel" "imageView"
//   "accessoryType" "setAccessoryType:" "isSelected" "setSelected:animated:"
//   "prepareForReuse"                                       (UITableViewCell)
//
// What the table sends (optional ones only when answered):
//   data source: "numberOfSectionsInTableView:" (optional, else 1),
//     "tableView:numberOfRowsInSection:", "tableView:cellForRowAtIndexPath:",
//     "tableView:commitEditingStyle:forRowAtIndexPath:" (optional; without
//     it no row offers deletion)
//   delegate: "tableView:willSelectRowAtIndexPath:" (an empty answer stops
//     the selection), "tableView:didSelectRowAtIndexPath:",
//     "tableView:accessoryButtonTappedForRowWithIndexPath:",
//     "tableView:editingStyleForRowAtIndexPath:" (else delete)
// Index paths travel by value (NSIndexPath): "willSelect" answers a
// std::optional<NSIndexPath>, a delete takes a std::vector<NSIndexPath>.
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

#include <map>
#include <optional>
#include <vector>

// A row's place: plain data, passed by value.
struct NSIndexPath {
    long section = 0;
    long row = 0;
    static NSIndexPath indexPathForRowInSection(long row, long section) { return NSIndexPath{section, row}; }
    friend bool operator==(const NSIndexPath& a, const NSIndexPath& b) {
        return a.section == b.section && a.row == b.row;
    }
    friend bool operator<(const NSIndexPath& a, const NSIndexPath& b) {
        return a.section != b.section ? a.section < b.section : a.row < b.row;
    }
};

inline constexpr long UITableViewCellStyleDefault = 0, UITableViewCellStyleValue1 = 1,
                      UITableViewCellStyleValue2 = 2, UITableViewCellStyleSubtitle = 3;
inline constexpr long UITableViewCellAccessoryNone = 0, UITableViewCellAccessoryDisclosureIndicator = 1,
                      UITableViewCellAccessoryDetailDisclosureButton = 2, UITableViewCellAccessoryCheckmark = 3;
inline constexpr long UITableViewCellEditingStyleNone = 0, UITableViewCellEditingStyleDelete = 1,
                      UITableViewCellEditingStyleInsert = 2;
inline constexpr long UITableViewRowAnimationFade = 0, UITableViewRowAnimationRight = 1,
                      UITableViewRowAnimationLeft = 2, UITableViewRowAnimationTop = 3,
                      UITableViewRowAnimationBottom = 4, UITableViewRowAnimationNone = 5,
                      UITableViewRowAnimationMiddle = 6, UITableViewRowAnimationAutomatic = 100;

class UITableViewCell : public UIView {
public:
    OBJC_CLASS(UITableViewCell, UIView)
    // A row-sized cell (320 x 44); every style shows its text label alike.
    UITableViewCell() : UITableViewCell(UITableViewCellStyleDefault, Text()) {}
    UITableViewCell(long style, Text reuseIdentifier);
    UITableViewCell(CGRect frame, Text reuseIdentifier);

    // What the row shows: the texts of the labels in the cell, in tree order.
    std::vector<Text> shownTexts();

private:
    Text reuseIdentifier_;
    Ref<UIView> textLabel_;   // made on first use, as a subview
    Ref<UIView> imageView_;   // made on first use, as a subview
    long accessoryType_ = UITableViewCellAccessoryNone;
    bool selected_ = false;

    static Ref<Object> initWithFrameReuseIdentifier(id self, SEL, CGRect frame, Text identifier);
    static Text reuseIdentifier(id self, SEL);
    static void setReuseIdentifier(id self, SEL, Text identifier);
    static Ref<Object> textLabel(id self, SEL);
    static Ref<Object> imageView(id self, SEL);
    static long accessoryType(id self, SEL);
    static void setAccessoryType(id self, SEL, long type);
    static bool isSelected(id self, SEL);
    static void setSelectedAnimated(id self, SEL, bool selected, bool animated);
    static void prepareForReuse(id self, SEL);
};

class UITableView : public UIView {
public:
    OBJC_CLASS(UITableView, UIView)
    UITableView() = default;
    explicit UITableView(CGRect frame) : UIView(frame) {}

    // The scripted user. Each loads the rows when needed, raises
    // "NSRangeException" for a row the table does not show and
    // "NSInternalInconsistencyException" when the table is hidden.
    // Picks a row: true when it ends up selected.
    bool pickRow(NSIndexPath path);
    // Taps the row's accessory button: false when the row's cell has none.
    bool tapAccessory(NSIndexPath path);
    // Swipes the row and taps its delete button: false when the row offers
    // no deletion. The data source's delete (and its check) runs inside.
    bool swipeToDelete(NSIndexPath path);

    // The cells shown, section by section, row by row.
    std::vector<Ref<UITableViewCell>> shownCells();

private:
    WeakRef<Object> dataSource_;
    WeakRef<Object> delegate_;
    bool loaded_ = false;
    std::vector<std::vector<Ref<UITableViewCell>>> rows_;   // per section
    std::map<Text, std::vector<Ref<UITableViewCell>>> reusable_;
    std::optional<NSIndexPath> selected_;

    void load();
    void ensureLoaded();
    void makeReusable(const Ref<UITableViewCell>& cell);
    long rowCount() const;
    void reportRows();
    Ref<UITableViewCell> shownCell(NSIndexPath path, const char* what);
    void deleteRows(std::vector<NSIndexPath> paths);

    static Ref<Object> dataSource(id self, SEL);
    static void setDataSource(id self, SEL, id dataSource);
    static Ref<Object> delegate(id self, SEL);
    static void setDelegate(id self, SEL, id delegate);
    static void reloadData(id self, SEL);
    static long numberOfSections(id self, SEL);
    static long numberOfRowsInSection(id self, SEL, long section);
    static Ref<Object> cellForRowAtIndexPath(id self, SEL, NSIndexPath path);
    static Ref<Object> dequeueReusableCellWithIdentifier(id self, SEL, Text identifier);
    static std::optional<NSIndexPath> indexPathForSelectedRow(id self, SEL);
    static void deleteRowsAtIndexPathsWithRowAnimation(id self, SEL, std::vector<NSIndexPath> paths, long animation);
};

// Makes this family known by name.
void registerTableClasses();
