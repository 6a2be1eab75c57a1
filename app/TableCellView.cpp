/*
 * Registers the cell's class with the runtime, its outlets by name and its setters by selector;
 * each setter then hands its text to one label.
 */
#include "app/TableCellView.h"

#include "platform/ui/InterfaceFile.h"

namespace {
// Unchecked cast: self must be a TableCellView, as it is for the selectors registered below.
TableCellView* me(id self) { return static_cast<TableCellView*>(self); }
}  // namespace

void TableCellView::setUpClass(Class* c) {
    addAlloc<TableCellView>(c);
    // These names are what the interface file's outlets connect by, so both must change together.
    c->addIvar("cellText", &TableCellView::cellText_);
    c->addIvar("cellParcelID", &TableCellView::cellParcelID_);
    c->addIvar("cellTime", &TableCellView::cellTime_);
    c->addIvar("tblCell", &TableCellView::tblCell_);
    c->addMethod("setLabelText:", &TableCellView::setLabelText);
    c->addMethod("setParcelText:", &TableCellView::setParcelText);
    c->addMethod("setTime:", &TableCellView::setTime);
}

void TableCellView::setLabelText(id self, SEL, Text text) { send<void>(me(self)->cellText_, "setText:", text); }
void TableCellView::setParcelText(id self, SEL, Text text) { send<void>(me(self)->cellParcelID_, "setText:", text); }
void TableCellView::setTime(id self, SEL, Text text) { send<void>(me(self)->cellTime_, "setText:", text); }
