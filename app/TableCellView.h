// The row of the result lists (the search screen's cached results and the
// call log): a table cell from the interface file "TableCellView" with three
// labels — the main text, a second text and the time.
//
// The rule: each setter writes its own label and nothing else; the cell owns
// its labels and they go with it.
//
//   +"alloc" "setLabelText:" "setParcelText:" "setTime:"
//   outlets "cellText" "cellParcelID" "cellTime" "tblCell"
//   ("initWithFrame:reuseIdentifier:" and "setSelected:animated:" are the
//   platform cell's)
#pragma once

#include "platform/objc/Runtime.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"

class TableCellView : public UITableViewCell {
public:
    OBJC_CLASS(TableCellView, UITableViewCell)
    TableCellView() = default;

    // The reuse identifier the interface file gives the cell; both lists
    // look for a reusable cell under it.
    static constexpr const char* kReuseIdentifier = "tblCellView";

private:
    Ref<UILabel> cellText_;
    Ref<UILabel> cellParcelID_;
    Ref<UILabel> cellTime_;
    Ref<UITableViewCell> tblCell_;   // an outlet nothing connects

    static void setLabelText(id self, SEL, Text text);
    static void setParcelText(id self, SEL, Text text);
    static void setTime(id self, SEL, Text text);
};
