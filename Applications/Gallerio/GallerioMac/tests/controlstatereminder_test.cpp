// Remembered control states: the unique name, and store/load of each kind of control.

#include "ControlStateReminder.h"

#include "DialogTestSupport.h"
#include "plat/Defaults.h"

namespace
{

using Reminder = DialogTest;

// The unique name joins the panel's title, the native class name and the frame as x, y, width and
// height, each in three hex digits: 20, 30, 100, 18 give 014, 01e, 064, 012. Settings are stored
// under this name, so a changed format no longer finds values stored before.
TEST_F(Reminder, UniqueNameIsTitleClassAndFrame)
{
    auto panel = plat::Panel::Create("Batch", {0, 0, 400, 300}, "Batch");
    auto button = GaMakeControl(*panel, plat::ControlKind::pushButton, "b", {20, 30, 100, 18});
    EXPECT_EQ(ControlStateReminder::_craeteUniqueName(&button->View()), "Batch-NSButton-01401e064012");
    // A width above 255 fills all three digits: 300 becomes 12c.
    auto matrix = plat::RadioMatrix::Create(panel->ContentView(), {1, 2, 300, 40}, 4, 3);
    EXPECT_EQ(ControlStateReminder::_craeteUniqueName(matrix.get()), "Batch-NSMatrix-00100212c028");
}

TEST_F(Reminder, EachKindRoundTrips)
{
    auto panel = plat::Panel::Create("Kinds", {0, 0, 400, 300}, "Kinds");
    // Each control has its own y position, so no two share a frame and hence a name.
    auto popUp = GaMakeControl(*panel, plat::ControlKind::popUpButton, "p", {10, 10, 100, 22});
    auto check = GaMakeControl(*panel, plat::ControlKind::checkBox, "c", {10, 40, 100, 22});
    auto combo = GaMakeControl(*panel, plat::ControlKind::comboBox, "o", {10, 70, 100, 22});
    auto field = plat::TextField::Create(panel->ContentView(), {10, 100, 100, 22}, true);
    auto matrix = plat::RadioMatrix::Create(panel->ContentView(), {10, 130, 100, 80}, 4, 3);
    for (const char* title : {"one", "two", "three"})
    {
        popUp->Control().AddItem(title);
    }
    // The last item is chosen so that a restored selection differs from the first-item fallback
    // checked further down.
    popUp->Control().SelectItem(2);
    check->Control().SetState(1);
    combo->Control().SetStringValue("typed");
    field->SetStringValue("field text");
    matrix->SelectCell(3, 2);
    const std::vector<ReminderControl> all = {&popUp->View(), &check->View(), &combo->View(), field.get(),
                                              matrix.get()};
    for (const ReminderControl& control : all)
    {
        ControlStateReminder::_store(control);
    }
    plat::Defaults& defaults = plat::Defaults::Standard();
    // A matrix packs its cell into one integer, column times 256 plus row: column 2 and row 3 give
    // 2 * 256 + 3 = 515.
    EXPECT_EQ(defaults.GetInt32(ControlStateReminder::_craeteUniqueName(matrix.get())), 515);
    // A pop-up is remembered by title, not by index.
    EXPECT_EQ(defaults.GetString(ControlStateReminder::_craeteUniqueName(&popUp->View())), "three");

    // Every control is moved off its stored value first, otherwise the checks below would pass
    // even if loading did nothing.
    popUp->Control().SelectItem(0);
    check->Control().SetState(0);
    combo->Control().SetStringValue("");
    field->SetStringValue("");
    matrix->SelectCell(0, 0);
    for (const ReminderControl& control : all)
    {
        ControlStateReminder::_load(control);
    }
    EXPECT_EQ(popUp->Control().SelectedIndex(), 2);
    EXPECT_EQ(check->Control().State(), 1);
    EXPECT_EQ(combo->Control().StringValue(), "typed");
    EXPECT_EQ(field->StringValue(), "field text");
    EXPECT_EQ(matrix->SelectedRow(), 3);
    EXPECT_EQ(matrix->SelectedColumn(), 2);

    // A stored title no longer listed selects the first item; a list without items is left alone.
    defaults.SetString(ControlStateReminder::_craeteUniqueName(&popUp->View()), "gone");
    ControlStateReminder::_load(&popUp->View());
    EXPECT_EQ(popUp->Control().SelectedIndex(), 0);
    // The title "gone" is still stored here, so loading has a value to look for but no item to
    // select.
    popUp->Control().RemoveAllItems();
    ControlStateReminder::_load(&popUp->View());
    EXPECT_EQ(popUp->Control().ItemCount(), 0);
}

TEST_F(Reminder, NothingStoredChangesNothing)
{
    // The field below has the same kind and frame as the one in the test above; only the panel
    // title keeps their names apart.
    auto panel = plat::Panel::Create("Fresh", {0, 0, 400, 300}, "Fresh");
    auto field = plat::TextField::Create(panel->ContentView(), {10, 100, 100, 22}, true);
    field->SetStringValue("kept");
    ControlStateReminder::_load(field.get());
    EXPECT_EQ(field->StringValue(), "kept");
}

} // namespace
