#include "app/TableCellView.h"

#include "AppBundle.h"
#include "platform/ui/InterfaceFile.h"

#include <string>
#include <vector>

namespace {

// Whoever loads the row's interface file: it receives the cell in tblCell.
class RowOwner : public Object {
public:
    OBJC_CLASS(RowOwner, Object)
    Ref<TableCellView> tblCell;
};
void RowOwner::setUpClass(Class* c) { c->addIvar("tblCell", &RowOwner::tblCell); }

using TableCell = AppBundle;

Text labelText(const Ref<TableCellView>& cell, const char* outlet) {
    return send<Text>(object_getInstanceVariable(cell.get(), outlet), "text");
}

TEST_F(TableCell, TheInterfaceFileGivesTheOwnerACellWithThreeLabels) {
    auto owner = makeObject<RowOwner>();
    loadInterfaceFile(nullptr, Text("TableCellView"), owner.get());
    ASSERT_TRUE(owner->tblCell);
    EXPECT_EQ(send<Text>(owner->tblCell, "reuseIdentifier"), Text("tblCellView"));
    for (const char* outlet : {"cellText", "cellParcelID", "cellTime"})
        EXPECT_TRUE(dynamic_cast<UILabel*>(object_getInstanceVariable(owner->tblCell.get(), outlet))) << outlet;

    // The labels go with the cell.
    WeakRef<Object> label(object_getInstanceVariable(owner->tblCell.get(), "cellTime"));
    owner.reset();
    EXPECT_FALSE(label.load());
}

TEST_F(TableCell, EachSetterChangesOnlyItsOwnLabel) {
    struct Case {
        const char* setter;
        const char* outlet;
    };
    const Case cases[] = {
        {"setLabelText:", "cellText"}, {"setParcelText:", "cellParcelID"}, {"setTime:", "cellTime"}};
    const char* outlets[] = {"cellText", "cellParcelID", "cellTime"};
    for (const Case& c : cases) {
        auto owner = makeObject<RowOwner>();
        loadInterfaceFile(nullptr, Text("TableCellView"), owner.get());
        const Ref<TableCellView> cell = owner->tblCell;
        for (const char* outlet : outlets)
            send<void>(object_getInstanceVariable(cell.get(), outlet), "setText:", "before");
        send<void>(cell, c.setter, "Anna Svensson");
        for (const char* outlet : outlets)
            EXPECT_EQ(labelText(cell, outlet), Text(std::string(outlet) == c.outlet ? "Anna Svensson" : "before"))
                << c.setter << " / " << outlet;
    }
}

}  // namespace
