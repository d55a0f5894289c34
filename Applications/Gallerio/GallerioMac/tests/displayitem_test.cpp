// The display item dialog: the height that shows exactly its rows, the nib size from eight rows, states
// read back by name (the first of equal names), the check boxes, and the ends that answer false.

#include "DisplayItemDialog.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QTableView>

#include "DialogTestSupport.h"
#include "nibs/DisplayItemNib.h"

namespace
{

using DisplayItem = DialogTest;

std::unique_ptr<DisplayItemDialog> withRows(int rows)
{
    auto dialog = DisplayItemDialog::_createWindow();
    for (int i = 0; i < rows; ++i)
    {
        const XpStringT<char> name(("row " + std::to_string(i)).c_str());
        dialog->SetDisplayItem(&name, i % 2 == 0);
    }
    return dialog;
}

TEST_F(DisplayItem, HeightShowsExactlyTheRowsUpToSeven)
{
    for (const int rows : {1, 5, 7, 8, 12})
    {
        auto dialog = withRows(rows);
        long height = 0, list = 0, info = 0;
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                height = run.GetPanel()->Frame().height;
                list = dialog->m_List_DisplayItem->View().Frame().height;
                info = height - dialog->m_static_Information->View().Frame().y;
                Click(run, "m_BtnCancel");
            });
        EXPECT_FALSE(dialog->doModal());
        const long rowHeight = dialog->m_List_DisplayItem->RowHeight();
        const long expected = rows <= 7 ? nib_display_item::kContent.height - nib_display_item::kList.height +
                                              rows * rowHeight + 2 * rows + 7
                                        : nib_display_item::kContent.height;
        EXPECT_EQ(height, expected) << rows;
        // The list holds the rows, the text stays at the top.
        EXPECT_EQ(list, rows <= 7 ? rows * (rowHeight + 2) + 7 : nib_display_item::kList.height) << rows;
        EXPECT_EQ(info, nib_display_item::kContent.height - nib_display_item::kInformation.y) << rows;
    }
}

TEST_F(DisplayItem, StatesReadBackByNameAfterOk)
{
    auto dialog = DisplayItemDialog::_createWindow();
    const XpStringT<char> model("Camera model"), lens("Lens"), missing("Missing");
    dialog->SetDisplayItem(&model, true);
    dialog->SetDisplayItem(&lens, false);
    dialog->SetDisplayItem(&model, false); // the first of equal names answers
    EXPECT_TRUE(dialog->GetDisplayItem(&model));
    EXPECT_FALSE(dialog->GetDisplayItem(&missing));
    EXPECT_EQ(dialog->objectValue("state", 0), plat::TableValue(1L));
    EXPECT_EQ(dialog->objectValue("item", 1), plat::TableValue(std::string("Lens")));
    EXPECT_EQ(dialog->objectValue("other", 0), std::nullopt);
    EXPECT_EQ(dialog->objectValue("item", 3), std::nullopt);
    // The user turns every row off through the check boxes, then OK.
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            auto* table = static_cast<QTableView*>(Outlet(run, "m_List_DisplayItem"));
            for (int row = 0; row < 3; ++row)
            {
                table->model()->setData(table->model()->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
            }
            Click(run, "m_BtnOK");
        });
    EXPECT_TRUE(dialog->doModal());
    EXPECT_FALSE(dialog->GetDisplayItem(&model));
    EXPECT_FALSE(dialog->GetDisplayItem(&lens));
    // The close box answers false, as Cancel does.
    plat::ModalScript::Set([](plat::ModalRun& run) { static_cast<QDialog*>(run.NativeHandle())->close(); });
    EXPECT_FALSE(dialog->doModal());
}

TEST_F(DisplayItem, FailingBuilder)
{
    GaSetNibFails("SelectDisplayItemDialog.nib", true);
    EXPECT_FALSE(DisplayItemDialog::_createWindow());
    GaSetNibFails("SelectDisplayItemDialog.nib", false);
}

} // namespace
