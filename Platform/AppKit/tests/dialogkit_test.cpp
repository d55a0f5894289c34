// The dialog kit: the y-up frame table of a panel, modal runs with their script (stop and abort codes,
// the depth counter, a run nobody scripted, a run left open, session tokens and the modal window), the
// close guard and the keys, the controls' own rules (radio cells, table data source and check boxes,
// selection and images, wrapped text height, file panels) and the desktop's file icons.

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plat/Alert.h"
#include "plat/Bitmap.h"
#include "plat/Application.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/ScrollBars.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "plat/Workspace.h"

namespace
{

using plat::ModalScript;
using plat::Panel;
using plat::ViewRect;

// The handle carries no widget type, so this cast is unchecked: the view must be one whose native
// handle really is a QWidget. Tests that need a more derived class, such as QTableView, cast the
// result once more.
QWidget* Widget(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle());
}

// Looks through the whole child tree of the running dialog for an object name and returns null
// when nothing carries it. The alert tests rely on that null to tell that a button was not built.
QWidget* Outlet(plat::ModalRun& run, const char* name)
{
    return static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>(QString::fromLatin1(name));
}

// A target that runs a function on "action:".
struct Action : plat::ControlTarget
{
    // Must be set before the control is pressed, since calling an empty std::function throws. The
    // lambdas put here capture test locals by reference, so the action may not be pressed after
    // its test has ended.
    std::function<void()> run;
    bool Perform(const char*) override
    {
        run();
        return true;
    }
};

// Gives each test an armed modal script and an empty failure list. Whatever the kit reports about
// a run lands in failures, so a test that expects an undisturbed run ends by checking that the
// list is empty, and one that provokes a report checks its exact text.
class DialogKit : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite: Qt widgets cannot be built until an
    // application object exists.
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        // The reporter captures this fixture, so it must not stay armed beyond the fixture's life.
        // TearDown disarms it before the object goes.
        ModalScript::Arm([this](const std::string& message) { failures.push_back(message); });
    }
    void TearDown() override
    {
        ModalScript::Disarm();
        // Objects handed to deleteLater wait for an event loop that these tests do not keep
        // running. Delivering the deferred deletes here ends such widgets with their own test
        // instead of inside a later one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<std::string> failures;
};

TEST_F(DialogKit, ChildFramesCountUpwardsFromTheContentBottom)
{
    auto panel = Panel::Create("FramePanel", {0, 0, 200, 100}, "Frames");
    // Frames are given from the content's bottom while Qt counts from the top, so the Qt y is
    // content height minus y minus height: 100 - 20 - 30 = 50. Frame() must turn this back into
    // the numbers passed in.
    auto field = plat::TextField::Create(panel->ContentView(), {10, 20, 50, 30}, false);
    EXPECT_EQ(Widget(field->View())->geometry(), QRect(10, 50, 50, 30));
    EXPECT_EQ(field->View().Frame(), (ViewRect{10, 20, 50, 30}));
    // A taller content keeps the child's distance from the bottom.
    panel->SetContentSize(200, 160);
    // The same sum with the new height: 160 - 20 - 30 = 110. The Qt position moves although the
    // frame in the panel's own terms does not.
    EXPECT_EQ(Widget(field->View())->geometry(), QRect(10, 110, 50, 30));
    EXPECT_EQ(panel->Frame().height, 160);
    // Autoresizing: a top-anchored child and a stretching one follow the content's height.
    auto top = plat::TextField::Create(panel->ContentView(), {10, 120, 50, 20}, false);
    auto list = plat::TextField::Create(panel->ContentView(), {10, 50, 50, 60}, false);
    // The content now goes from 200 x 160 to 230 x 130. The bottom margin of the first child gives
    // way, so y falls from 120 to 90. The second keeps y = 50 and takes the change in its size:
    // width 50 + 30 = 80, height 60 - 30 = 30. The field has no mask and keeps its distance from
    // the bottom.
    panel->SetAutoresizingMask(top->View(), Panel::kMinYMargin);
    panel->SetAutoresizingMask(list->View(), Panel::kHeightSizable | Panel::kWidthSizable);
    panel->SetContentSize(230, 130);
    EXPECT_EQ(top->View().Frame(), (ViewRect{10, 90, 50, 20}));
    EXPECT_EQ(list->View().Frame(), (ViewRect{10, 50, 80, 30}));
    EXPECT_EQ(field->View().Frame(), (ViewRect{10, 20, 50, 30}));
    // An empty frame means two things at once: the view reports itself hidden and its widget has
    // no size.
    field->SetEmptyFrame();
    EXPECT_TRUE(field->View().IsHidden());
    EXPECT_EQ(Widget(field->View())->geometry().size(), QSize(0, 0));
}

TEST_F(DialogKit, ScriptedRunAnswersTheStopCodeAndCountsItsDepth)
{
    auto panel = Panel::Create("ScriptedPanel", {0, 0, 200, 100}, "Run");
    auto view = plat::NativeControl::CreateView(plat::ControlKind::pushButton, &panel->ContentView(), nullptr,
                                                {10, 10, 80, 24});
    auto button = plat::NativeControl::Over(*view);
    // Registers the view under the name the script later asks for. Outlet() finds the widget by
    // this string, so the two spellings must agree.
    panel->AddOutlet("m_buttonOk", *view);
    Action action;
    action.run = [&] { panel->StopModal(7); };
    button->SetTarget(&action);
    // Starts at a value no depth can have, so a script that was not called shows up as a failure
    // and not as a plausible zero.
    int depthInside = -1;
    std::string builder;
    // The script has to be set before RunModal, which does not return until the run is ended. It
    // is called inside the run, where the click reaches the action, the action calls StopModal(7),
    // and that 7 becomes RunModal's result.
    ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            depthInside = Panel::ModalDepth();
            builder = run.Builder();
            QTest::mouseClick(Outlet(run, "m_buttonOk"), Qt::LeftButton);
        });
    EXPECT_EQ(panel->RunModal(), 7);
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(builder, "ScriptedPanel");
    EXPECT_EQ(Panel::ModalDepth(), 0);
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_TRUE(failures.empty());
    // The action is declared after the button and so is destroyed before it. Taking it off first
    // leaves the button no pointer to a dead target.
    button->SetTarget(nullptr);
}

// A dialog that hides while the application is inactive: off the screen then, back when the application
// is active again, its modal run going on meanwhile; and the floating level as the window manager's
// "above" state.
TEST_F(DialogKit, AFloatingPanelHidesWhileTheApplicationIsInactiveAndKeepsItsRun)
{
    auto panel = Panel::Create("HidingPanel", {0, 0, 200, 100}, "Hiding");
    EXPECT_FALSE(panel->IsFloating());
    panel->SetFloating(true);
    EXPECT_TRUE(panel->IsFloating());
    EXPECT_TRUE(static_cast<QWidget*>(panel->NativeHandle())->windowFlags() & Qt::WindowStaysOnTopHint);
    panel->SetHidesOnDeactivate(true);
    EXPECT_TRUE(panel->HidesOnDeactivate());

    // One snapshot of the panel: mapped says whether it is on the screen, visible whether it is
    // meant to be shown, running whether its modal run goes on. Hiding on deactivation must change
    // the first and leave the other two.
    struct Seen
    {
        bool mapped, visible, running;
    };
    std::vector<Seen> seen;
    const auto look = [&] { seen.push_back({panel->IsMapped(), panel->IsVisible(), panel->IsRunningModal()}); };
    ModalScript::Set(
        [&](plat::ModalRun&)
        {
            look();
            plat::Application::SetActiveOverride(false);
            // The timer can only fire from the event loop of the modal run, so its second snapshot
            // also proves that the loop keeps turning while the panel is off the screen. It stops
            // the run as its last step; without that the run would last until the time limit and
            // be reported as left open.
            QTimer::singleShot(20,
                               [&]
                               {
                                   look();
                                   plat::Application::SetActiveOverride(true);
                                   look();
                                   panel->StopModal(9);
                               });
        });
    EXPECT_EQ(panel->RunModal(), 9);
    // The override belongs to the application and not to this panel. Removing it keeps a pretended
    // state from reaching the tests that follow.
    plat::Application::SetActiveOverride(std::nullopt);
    // An assertion and not an expectation, because the lines below index the three snapshots.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].mapped && seen[0].running);
    EXPECT_FALSE(seen[1].mapped) << "on the screen while the application is inactive";
    EXPECT_TRUE(seen[1].visible && seen[1].running);
    EXPECT_TRUE(seen[2].mapped && seen[2].running);
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_TRUE(failures.empty());

    // Ordered out while inactive, it stays out when the application returns; shown while inactive, it
    // comes with the application.
    plat::Application::SetActiveOverride(false);
    // Shown while inactive, the panel counts as visible but is not mapped. Hide() then withdraws
    // that wish, so activation has nothing to bring back. The second Show() is not withdrawn, and
    // the next activation maps the panel.
    panel->Show();
    EXPECT_FALSE(panel->IsMapped());
    EXPECT_TRUE(panel->IsVisible());
    panel->Hide();
    plat::Application::SetActiveOverride(true);
    EXPECT_FALSE(panel->IsMapped());
    plat::Application::SetActiveOverride(false);
    panel->Show();
    plat::Application::SetActiveOverride(true);
    EXPECT_TRUE(panel->IsMapped());
    panel->Hide();
    plat::Application::SetActiveOverride(std::nullopt);
}

TEST_F(DialogKit, RunsWithoutScriptOrLeftOpenFail)
{
    // The limit in force once SetUp has armed the script: ten seconds for a run that nobody ends.
    EXPECT_EQ(ModalScript::TimeLimit(), std::chrono::milliseconds(10000));
    auto panel = Panel::Create("Unscripted", {0, 0, 100, 80}, "");
    // With no script set the run does not wait for a user. It answers with the abort code at once
    // and reports the panel by its builder name.
    EXPECT_EQ(panel->RunModal(), plat::kModalResponseAbort);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "unexpected modal: Unscripted");
    EXPECT_FALSE(panel->IsVisible());

    failures.clear();
    // The script below returns without ending the run, so only the time limit can end it. Lowering
    // the limit to 200 ms keeps this test from waiting the full ten seconds.
    ModalScript::SetTimeLimit(std::chrono::milliseconds(200));
    ModalScript::Set([](plat::ModalRun&) {});
    EXPECT_EQ(panel->RunModal(), plat::kModalResponseAbort);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "modal run left open: Unscripted");
    EXPECT_EQ(Panel::ModalDepth(), 0);
}

TEST_F(DialogKit, CloseGuardAndKeys)
{
    auto panel = Panel::Create("Keys", {0, 0, 200, 100}, "");
    auto okView = plat::NativeControl::CreateView(plat::ControlKind::pushButton, &panel->ContentView(),
                                                  nullptr, {10, 10, 80, 24});
    auto ok = plat::NativeControl::Over(*okView);
    Action pressed;
    int presses = 0;
    pressed.run = [&] { ++presses; };
    ok->SetTarget(&pressed);
    panel->SetDefaultButton(okView.get());
    bool mayClose = false;
    int willClose = 0;
    std::vector<Panel::Key> keys;
    // The guard reads mayClose through a reference, so the script can change its answer between
    // two attempts to close within one run.
    panel->SetCloseGuard([&] { return mayClose; });
    panel->SetWillClose([&] { ++willClose; });
    panel->SetKeyHandler(
        [&](Panel::Key key)
        {
            keys.push_back(key);
            // Returning true marks the key as handled. Escape therefore stops here and does not
            // dismiss the dialog, while Return is passed on and presses the default button, which
            // is why presses ends at 1 although the handler saw both keys.
            return key == Panel::Key::escape;
        });
    ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            auto* dialog = static_cast<QDialog*>(run.NativeHandle());
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTest::keyClick(dialog, Qt::Key_Return);
            dialog->close(); // refused
            EXPECT_TRUE(panel->IsRunningModal());
            // The refused close left the run going and did not call the will-close hook. Now that
            // the guard agrees, the second close ends the run with the stop code, and the hook has
            // run exactly once.
            mayClose = true;
            dialog->close();
        });
    EXPECT_EQ(panel->RunModal(), plat::kModalResponseStop);
    EXPECT_EQ(keys, (std::vector<Panel::Key>{Panel::Key::escape, Panel::Key::returnKey}));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(willClose, 1);
    EXPECT_TRUE(failures.empty());
    ok->SetTarget(nullptr);
}

TEST_F(DialogKit, RadioMatrixCellsAreRowTimesColumnsPlusColumn)
{
    auto panel = Panel::Create("Radio", {0, 0, 200, 100}, "");
    // Four rows of three columns, twelve cells in all. By row times columns plus column, cell (3,
    // 2) is 3 * 3 + 2 = 11, the last one, and (4, 0) would be 12, just outside. No cell is
    // selected at first, which reads as row -1.
    auto matrix = plat::RadioMatrix::Create(panel->ContentView(), {10, 10, 120, 60}, 4, 3);
    EXPECT_EQ(matrix->SelectedRow(), -1);
    matrix->SelectCell(3, 2);
    EXPECT_EQ(matrix->SelectedRow(), 3);
    EXPECT_EQ(matrix->SelectedColumn(), 2);
    matrix->SelectCell(4, 0); // outside: kept
    EXPECT_EQ(matrix->SelectedRow(), 3);
    int actions = 0;
    matrix->SetAction([&] { ++actions; });
    // Each cell's button is named by its row and column. This one is row 1, column 0, so a click
    // on it has to move the selection from (3, 2) to (1, 0) and run the action once.
    auto* cell = Widget(matrix->View())->findChild<QRadioButton*>(QStringLiteral("cell1_0"));
    ASSERT_NE(cell, nullptr);
    cell->click();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(matrix->SelectedRow(), 1);
    EXPECT_EQ(matrix->SelectedColumn(), 0);
}

// Separate radio buttons: a click turns one on and reports; off only by code, so two may both be off.
TEST_F(DialogKit, RadioButtonsTurnOnByClickAndOffByCode)
{
    auto panel = Panel::Create("Radios", {0, 0, 200, 100}, "");
    auto view = plat::NativeControl::CreateView(plat::ControlKind::radioButton, &panel->ContentView(), nullptr,
                                                {10, 10, 150, 22});
    auto radio = plat::NativeControl::Over(*view);
    int actions = 0;
    Action action;
    action.run = [&] { ++actions; };
    radio->SetTarget(&action);
    EXPECT_EQ(radio->State(), 0);
    // Clicking through QAbstractButton takes the user's path, with a press and a release and the
    // action sent, unlike SetState, which changes the state silently.
    auto* button = static_cast<QAbstractButton*>(Widget(*view));
    button->click();
    button->click(); // a second click keeps it on
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(radio->State(), 1);
    // Setting the state by code may turn the button off, which a click cannot do, and sends no
    // action: the count stays at the two clicks.
    radio->SetState(0);
    EXPECT_EQ(radio->State(), 0);
    EXPECT_EQ(actions, 2);
    radio->SetTarget(nullptr);
}

// A table source whose "state" column holds the check boxes as long values and whose other columns
// hold text. The table keeps no copy that this test relies on: an edit is seen by looking into
// rows afterwards.
struct Rows : plat::TableDataSource
{
    std::vector<std::pair<bool, std::string>> rows;
    long NumberOfRows() override { return static_cast<long>(rows.size()); }
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override
    {
        // A row outside the data is answered with no value, so a question asked with an outdated
        // row number cannot index past the vector.
        if (row < 0 || row >= NumberOfRows())
        {
            return std::nullopt;
        }
        std::optional<plat::TableValue> value;
        if (column == "state")
        {
            // The alternative of the variant is named outright, so the flag is stored as a long
            // and is not left to overload resolution. SetObjectValue reads back the same
            // alternative, and std::get throws if the value holds another one.
            value.emplace(std::in_place_type<long>, rows[static_cast<size_t>(row)].first ? 1L : 0L);
        }
        else
        {
            value.emplace(std::in_place_type<std::string>, rows[static_cast<size_t>(row)].second);
        }
        return value;
    }
    void SetObjectValue(const std::string& column, long row, const plat::TableValue& value) override
    {
        // Only the check box column can be written; an edit of another column is dropped. The row
        // is used as it comes and must be one that exists.
        if (column == "state")
        {
            rows[static_cast<size_t>(row)].first = std::get<long>(value) != 0;
        }
    }
};

TEST_F(DialogKit, TableAsksItsSourceAndWritesCheckBoxesBack)
{
    auto panel = Panel::Create("Table", {0, 0, 300, 200}, "");
    auto table = plat::TableView::Create(panel->ContentView(), {0, 0, 300, 60});
    // The last argument makes this a check box column. Its cells are read and written through Qt's
    // check state role, while the other column offers its text.
    table->AddColumn("state", 20, true);
    table->AddColumn("item", 100);
    table->SetColumnTitle("item", "Item");
    Rows rows;
    for (int i = 0; i < 40; ++i)
    {
        // Even rows start checked, so row 0 is on and can be switched off below.
        rows.rows.push_back({i % 2 == 0, "row " + std::to_string(i)});
    }
    table->SetDataSource(&rows);
    EXPECT_EQ(table->NumberOfRows(), 40);
    auto* view = static_cast<QTableView*>(Widget(table->View()));
    EXPECT_EQ(view->model()->data(view->model()->index(3, 1)).toString(), QStringLiteral("row 3"));
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Item"));
    EXPECT_EQ(table->ColumnTitle("item"), "Item");
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    // Takes the way an edit in the view takes: the model turns the check state into a value and
    // hands it to SetObjectValue, so the change must appear in the source's own row.
    view->model()->setData(view->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(rows.rows[0].first);
    panel->Show();
    // The table is 60 high, header included, and so shows only a few of its 40 rows. Bringing row
    // 39 into view must therefore push the first visible row beyond 30. The panel is shown first
    // so that the table has a real layout to scroll.
    table->ScrollRowToVisible(39);
    EXPECT_GT(table->FirstVisibleRow(), 30);
    // Eighty wide letters make the minimum larger than the width the column was given. Fitting the
    // columns to the table afterwards must not squeeze the column below that minimum.
    table->SetColumnMinWidth("item", table->MeasureText(std::string(80, 'W')));
    table->SizeToFit();
    EXPECT_GE(table->ColumnWidth("item"), table->ColumnMinWidth("item"));
    panel->Hide();
}

// Image and text cells by column identifier, for the row-height, image and input tests.
struct Pictures : plat::TableDataSource
{
    // The row count comes from this vector alone, so texts must have at least as many entries. A
    // null image is allowed and gives a cell without a value.
    std::vector<std::shared_ptr<const plat::Bitmap>> images;
    std::vector<std::string> texts;
    long NumberOfRows() override { return static_cast<long>(images.size()); }
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override
    {
        if (row < 0 || row >= NumberOfRows())
            return std::nullopt;
        // Both arms of the conditional need one common type, so the image is wrapped in the
        // optional explicitly. Otherwise the arm with the shared pointer and the arm with nullopt
        // would not match.
        if (column == "image")
            return images[static_cast<size_t>(row)] ? std::optional<plat::TableValue>(images[static_cast<size_t>(row)])
                                                     : std::nullopt;
        return plat::TableValue(texts[static_cast<size_t>(row)]);
    }
};

std::shared_ptr<const plat::Bitmap> Solid(long width, long height, unsigned char r, unsigned char g, unsigned char b)
{
    // Makes a bitmap filled with one colour. Rows are stepped by the bitmap's own RowBytes and
    // pixels by four bytes. Only the first three bytes of a pixel are written; the fourth stays as
    // Create left it.
    std::unique_ptr<plat::Bitmap> image = plat::Bitmap::Create(width, height, width * 4, true, 255);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            unsigned char* p = image->Data() + y * image->RowBytes() + x * 4;
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    return std::shared_ptr<const plat::Bitmap>(std::move(image));
}

TEST_F(DialogKit, TableDrawsImageCellsCentredInTallRowsAndKeepsItsSelectionOverAReload)
{
    auto panel = Panel::Create("Pictures", {0, 0, 300, 200}, "");
    auto table = plat::TableView::Create(panel->ContentView(), {0, 0, 300, 200});
    table->AddColumn("image", 80);
    table->AddColumn("text", 60);
    table->SetRowHeight(50);
    Pictures rows;
    // One image smaller than its cell, one much larger and one missing, so that each way of
    // drawing an image cell occurs in a single table.
    rows.images = {Solid(20, 20, 255, 0, 0), Solid(400, 200, 0, 0, 255), nullptr};
    rows.texts = {"one", "two words that wrap", "three"};
    table->SetDataSource(&rows);
    panel->Show();
    auto* view = static_cast<QTableView*>(Widget(table->View()));
    EXPECT_EQ(table->RowHeight(), 50);
    // Row 1 starts at 52 although the row height is 50: two more pixels lie between one row and
    // the next.
    EXPECT_EQ(view->rowViewportPosition(1), 52);

    const QImage shot = view->viewport()->grab().toImage();
    // The 20 x 20 image sits in the middle of an 80 wide cell and reaches 10 pixels from the
    // centre. The centre is red, and a point 15 to the left is already outside the image.
    const QRect small = view->visualRect(view->model()->index(0, 0));
    EXPECT_EQ(shot.pixelColor(small.center()), QColor(255, 0, 0));
    EXPECT_NE(shot.pixelColor(small.center() - QPoint(15, 0)), QColor(255, 0, 0)); // drawn at its size
    // A larger image is scaled into the cell, keeping its shape: 80 wide, 40 high.
    const QRect large = view->visualRect(view->model()->index(1, 0));
    EXPECT_EQ(shot.pixelColor(large.center() + QPoint(-38, 0)), QColor(0, 0, 255));
    EXPECT_NE(shot.pixelColor(large.center() + QPoint(0, 23)), QColor(0, 0, 255));

    // Wrapping is the column's: a wrapping cell needs more than one line for a long text, a cell that
    // does not wrap needs one.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = QRect(0, 0, 60, 50);
    const QModelIndex text = view->model()->index(1, 1);
    table->SetCellWraps("text", false);
    const int oneLine = view->itemDelegate()->sizeHint(option, text).height();
    table->SetCellWraps("text", true);
    EXPECT_GT(view->itemDelegate()->sizeHint(option, text).height(), oneLine);

    table->SelectRow(1);
    EXPECT_EQ(table->SelectedRow(), 1);
    table->ReloadData();
    EXPECT_EQ(table->SelectedRow(), 1);
    // There are three rows, so row 7 does not exist. Selecting it clears the selection instead of
    // keeping row 1.
    table->SelectRow(7);
    EXPECT_EQ(table->SelectedRow(), -1);
    table->SelectRow(2);
    // Both vectors shrink together because the count comes from one and the text from the other.
    // Row 2 was selected and no longer exists after this, so the reload must drop the selection
    // and not move it to another row.
    rows.images.resize(1);
    rows.texts.resize(1);
    table->ReloadData();
    EXPECT_EQ(table->SelectedRow(), -1); // the row is gone
    panel->Hide();
}

TEST_F(DialogKit, TableHookRunsAfterTheTablesOwnSelectionForEveryPressAndKey)
{
    auto panel = Panel::Create("Hooked", {0, 0, 300, 200}, "");
    auto table = plat::TableView::Create(panel->ContentView(), {0, 0, 300, 200});
    table->AddColumn("text", 200);
    table->SetRowHeight(30);
    Pictures rows;
    // Five null images: they give the table five rows, since the row count is taken from this
    // vector, while the only column shows text.
    rows.images.resize(5);
    rows.texts = {"a", "b", "c", "d", "e"};
    table->SetDataSource(&rows);
    std::vector<std::pair<plat::TableView::InputKind, long>> seen;
    std::vector<long> doubled;
    // Reading the selection inside the hook is what tests the order. If the hook ran before the
    // table handled the press, the first entry would hold -1 instead of 2, and the key press would
    // still show 2 instead of 3.
    table->SetInputHook([&](plat::TableView::InputKind kind) { seen.push_back({kind, table->SelectedRow()}); });
    table->SetDoubleAction([&](long row) { doubled.push_back(row); });
    panel->Show();
    auto* view = static_cast<QTableView*>(Widget(table->View()));
    const QPoint row2 = view->visualRect(view->model()->index(2, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row2); // the same row again still reaches the hook
    QTest::keyClick(view, Qt::Key_Down);
    using K = plat::TableView::InputKind;
    const std::vector<std::pair<K, long>> expected = {{K::mouseDown, 2}, {K::mouseDown, 2}, {K::keyDown, 3}};
    EXPECT_EQ(seen, expected);
    seen.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(4, 0)).center());
    // Only the real double click counts. The two single clicks on row 2 before it did not run the
    // double action.
    EXPECT_EQ(doubled, std::vector<long>{4});
    ASSERT_FALSE(seen.empty());
    // A double click is made of several mouse events, and how many of them reach the hook is left
    // open. Only the last call is checked: a press, with row 4 already selected.
    EXPECT_EQ(seen.back(), std::make_pair(K::mouseDown, 4L));
    panel->Hide();
}

TEST_F(DialogKit, FlatScrollBarsShowOnlyTheirTrackColour)
{
    auto window = plat::Window::Create({0, 0, 300, 200}, "flat");
    std::unique_ptr<plat::ScrollBars> bars = plat::ScrollBars::Create(window->ContentView(), {0, 0, 300, 200}, nullptr);
    ASSERT_NE(bars, nullptr);
    bars->SetHasScrollers(true, true);
    // The document is larger than the 300 x 200 area both ways, so each bar has a range to scroll
    // over and would normally draw a knob.
    bars->SetDocumentSize(2000, 2000);
    bars->SetPosition({500, 500});
    bars->SetFlatLook(252, 251, 251);
    window->Show();
    for (void* handle : {bars->HorizontalHandle(), bars->VerticalHandle()})
    {
        auto* bar = static_cast<QScrollBar*>(handle);
        const QImage shot = bar->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // Counts the pixels that differ from the track colour. A single one would mean that some
        // part of the bar is still drawn over the track.
        long other = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                other += shot.pixelColor(x, y) != QColor(252, 251, 251) ? 1 : 0;
        EXPECT_EQ(other, 0) << "knob, arrows or frame drawn";
        EXPECT_EQ(bar->value(), 500); // still a working bar
    }
    window->Hide();
}

// A palette with one button that counts its clicks.
struct CountingPalette
{
    // The panel is made first because the button is placed in its content view. The action
    // captures this, which holds because the object cannot be relocated: its unique_ptr members
    // rule out copying and the declared destructor suppresses an implicit move.
    explicit CountingPalette(const char* builder) : panel(Panel::CreatePalette(builder, {0, 0, 160, 60}, builder))
    {
        view = plat::NativeControl::CreateView(plat::ControlKind::pushButton, &panel->ContentView(), nullptr,
                                               {10, 10, 80, 24});
        button = plat::NativeControl::Over(*view);
        action.run = [this] { ++clicks; };
        button->SetTarget(&action);
    }
    // Members go in reverse order, the action before the button, so the target is taken off while
    // both still exist.
    ~CountingPalette() { button->SetTarget(nullptr); }
    // Qt creates the window handle together with the native window, so this is null until the
    // panel has been brought to the screen. Call OrderFront first.
    QWindow* Window() const { return static_cast<QWidget*>(panel->NativeHandle())->windowHandle(); }

    std::unique_ptr<Panel> panel;
    std::unique_ptr<plat::NativeView> view;
    std::unique_ptr<plat::NativeControl> button;
    Action action;
    int clicks = 0;
};

TEST_F(DialogKit, PalettesFloatOverTheirOwnerAndOnlyWorkingOnesOverAModalRun)
{
    auto owner = plat::Window::Create({100, 100, 400, 300}, "Owner");
    owner->Show();
    // The owner is shared by all palettes, so it is set back to null at the end, before a later
    // test could meet a palette tied to a window that is gone.
    Panel::SetPaletteOwner(owner->NativeHandle());
    CountingPalette usable("Usable");
    CountingPalette plain("Plain");
    // The one difference between the two palettes. Everything the modal run below does to them is
    // the same, so the click counts show the effect of this setting alone.
    usable.panel->SetWorksWhenModal(true);
    auto* dialog = static_cast<QDialog*>(plain.panel->NativeHandle());
    EXPECT_TRUE(plain.panel->IsPalette());
    EXPECT_FALSE(dialog->isModal());
    // The mask leaves only the window type bits, so hints that are set besides the type do not
    // disturb the comparison.
    EXPECT_EQ(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    plain.panel->OrderFront();
    EXPECT_TRUE(plain.panel->IsVisible());
    EXPECT_EQ(plain.Window()->transientParent(), static_cast<QWidget*>(owner->NativeHandle())->windowHandle());
    int closes = 0;
    plain.panel->SetWillClose([&] { ++closes; });
    dialog->close(); // the close box
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(plain.panel->IsVisible());

    auto modal = Panel::Create("Modal", {0, 0, 200, 100}, "");
    ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            for (CountingPalette* palette : {&usable, &plain})
            {
                palette->panel->OrderFront();
                // Through the window, as the display delivers it: Qt drops clicks on a blocked window.
                auto* button = static_cast<QWidget*>(palette->view->NativeHandle());
                QTest::mouseClick(palette->Window(), Qt::LeftButton, {},
                                  button->mapTo(button->window(), button->rect().center()));
            }
            // During a run the working palette hangs on the run's dialog and not on the owner
            // window, which keeps it above the dialog. The last part of the test checks that it
            // returns to the owner once the run is over.
            EXPECT_EQ(usable.Window()->transientParent(), static_cast<QWidget*>(run.NativeHandle())->windowHandle());
            run.GetPanel()->StopModal(1);
        });
    EXPECT_EQ(modal->RunModal(), 1);
    EXPECT_EQ(usable.clicks, 1);
    EXPECT_EQ(plain.clicks, 0); // blocked by the run
    // Outside a run it floats over the owner again.
    usable.panel->OrderFront();
    EXPECT_EQ(usable.Window()->transientParent(), static_cast<QWidget*>(owner->NativeHandle())->windowHandle());
    usable.panel->OrderOut();
    EXPECT_FALSE(usable.panel->IsVisible());
    Panel::SetPaletteOwner(nullptr);
    EXPECT_TRUE(failures.empty());
}

TEST_F(DialogKit, WrappedTextHeightGrowsWithItsLines)
{
    auto panel = Panel::Create("Text", {0, 0, 300, 200}, "");
    auto field = plat::TextField::Create(panel->ContentView(), {0, 0, 200, 40}, false);
    field->SetStringValue("one line");
    const long one = field->MeasureHeight(200);
    std::string twelve = "1";
    // Twelve short lines joined by eleven newlines, so the height comes from the line count and
    // not from wrapping at 200.
    for (int i = 2; i <= 12; ++i)
    {
        twelve += "\n" + std::to_string(i);
    }
    field->SetStringValue(twelve);
    // Eleven times and not twelve: a margin that a measurement adds once is contained in every
    // "one" but only once in the tall text.
    EXPECT_GE(field->MeasureHeight(200), 11 * one);

    auto bar = plat::ProgressBar::Create(panel->ContentView(), {0, 0, 100, 10});
    // Values are kept to one decimal and inside 0 to 100: 33.34 becomes 33.3, -5 becomes 0 and
    // 100.04 becomes 100.
    for (const auto& [in, out] :
         std::vector<std::pair<double, double>>{{33.34, 33.3}, {-5, 0}, {100.04, 100}})
    {
        bar->SetValue(in);
        EXPECT_DOUBLE_EQ(bar->Value(), out) << in;
    }
}

// A progress step is painted with the loop's next paint, never inside the call that sets it.
TEST_F(DialogKit, ProgressStepsPaintOnTheLoopsNextPaint)
{
    auto panel = Panel::Create("Progress", {0, 0, 300, 100}, "");
    auto bar = plat::ProgressBar::Create(panel->ContentView(), {10, 10, 200, 16});
    panel->Show();
    auto* widget = static_cast<QWidget*>(bar->View().NativeHandle());
    // Before the window is exposed there may be no paints at all, and the paint of its first
    // appearance must not be taken for one caused by a step. Counting starts only after this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // The filter only watches. Returning false lets the event go on to the widget, which
            // still paints itself.
            return false;
        }
    } counter;
    widget->installEventFilter(&counter);
    // Twenty steps of 5 reach 100 without a return to the event loop. A count above zero inside
    // the loop would mean that setting a value had painted synchronously.
    for (int step = 1; step <= 20; ++step)
    {
        bar->SetValue(step * 5.0);
        EXPECT_EQ(counter.paints, 0) << step;
    }
    EXPECT_DOUBLE_EQ(bar->Value(), 100.0);
    // The quiet during the steps must not have been bought by switching the widget's updates off.
    // The wait below then serves the loop until the paint for these steps arrives, for five
    // seconds at most.
    EXPECT_TRUE(widget->updatesEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));
    widget->removeEventFilter(&counter);
    panel->Hide();
}

TEST_F(DialogKit, FilePanelsAreAnsweredByTheScript)
{
    // The file panels follow the same rule as Panel runs: without a script they report an
    // unexpected run, here under a fixed builder name, and answer as if cancelled.
    EXPECT_FALSE(plat::OpenPanel::RunModal({}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "unexpected modal: OpenPanel");
    failures.clear();
    // One script serves both panels and tells them apart by builder name. It hands over a list of
    // paths either way; the save panel returns the single path and the open panel the list.
    ModalScript::Set([](plat::ModalRun& run)
                     { run.AnswerPaths({run.Builder() == "SavePanel" ? "/tmp/out.jpg" : "/tmp/in.jpg"}); });
    EXPECT_EQ(plat::SavePanel::RunModal({}), std::optional<std::string>("/tmp/out.jpg"));
    EXPECT_EQ(plat::OpenPanel::RunModal({}), (std::optional<std::vector<std::string>>({"/tmp/in.jpg"})));
    ModalScript::Set([](plat::ModalRun& run) { run.Cancel(); });
    EXPECT_FALSE(plat::SavePanel::RunModal({}));
    EXPECT_TRUE(failures.empty());
}

// The accessory lies in the dialog while it runs (a script finds its controls there) and leaves it alive,
// hidden and without a parent; the required extension is added to an answer that lacks it, also when it
// changed during the run.
TEST_F(DialogKit, SavePanelCarriesItsAccessoryTitleAndRequiredExtension)
{
    // Created without a parent, because the test owns the view and the panel only borrows it for
    // the length of a run. The end of the loop checks that it is handed back in the same
    // condition.
    auto accessory = plat::NativeView::Create(nullptr, nullptr, {0, 0, 300, 60});
    auto label = plat::Label::Create(*accessory, {10, 10, 100, 20});
    // Outlet() searches by Qt object name, and this label is not registered through AddOutlet, so
    // it gets its name directly.
    Widget(label->View())->setObjectName(QStringLiteral("m_labelType"));
    plat::SavePanel panel;
    panel.SetTitle("Export");
    panel.SetRequiredFileType("jpg");
    panel.SetAccessoryView(accessory.get());
    // Keeps the result from depending on whether a file of that name happens to lie in the folder.
    panel.SetConfirmOverwrite(false);
    struct Case
    {
        std::string answer;
        std::string switchTo; // required type set by the script during the run; empty: unchanged
        std::optional<std::string> result;
    };
    // A missing extension is added. One in capitals counts as present, so out.JPG stays as it is.
    // Switching to tif during the run adds to the old name and does not replace its ending, giving
    // out.jpg.tif. An empty answer stands for cancelling and yields no path.
    const Case cases[] = {{"/tmp/out", "", "/tmp/out.jpg"},
                          {"/tmp/out.JPG", "", "/tmp/out.JPG"},
                          {"/tmp/out.jpg", "tif", "/tmp/out.jpg.tif"},
                          {"", "", std::nullopt}};
    for (const Case& c : cases)
    {
        // One panel serves every case, and the third changes the required type, so each round
        // starts from jpg again.
        panel.SetRequiredFileType("jpg");
        bool sawAccessory = false;
        std::string title;
        ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                sawAccessory = Outlet(run, "m_labelType") != nullptr && Widget(*accessory)->isVisible();
                title = static_cast<QWidget*>(run.NativeHandle())->windowTitle().toStdString();
                if (!c.switchTo.empty())
                    panel.SetRequiredFileType(c.switchTo);
                if (c.answer.empty())
                    run.Cancel();
                else
                    run.AnswerPaths({c.answer});
            });
        EXPECT_EQ(panel.Run({}), c.result) << c.answer;
        EXPECT_TRUE(sawAccessory);
        EXPECT_EQ(title, "Export");
        ASSERT_TRUE(accessory->IsAlive());
        EXPECT_EQ(Widget(*accessory)->parentWidget(), nullptr);
        EXPECT_FALSE(accessory->IsVisible());
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(DialogKit, AnOpenSheetReturnsAtOnceAndAnswersThroughItsCompletion)
{
    auto window = plat::Window::Create({100, 100, 300, 200}, "owner");
    window->Show();
    std::vector<std::optional<std::vector<std::string>>> answers;
    // BeginSheet returns before the answer exists, so the answer arrives here later. The lambda
    // refers to answers, which therefore has to outlive each sheet that was begun.
    auto done = [&answers](std::optional<std::vector<std::string>> paths) { answers.push_back(std::move(paths)); };
    auto settle = [&answers](std::size_t count)
    {
        // Serves the loop until the wanted number of answers is there, bounded at 200 rounds of up
        // to 10 ms. A missing answer thus ends in a failed size check and not in a hanging test.
        for (int i = 0; i < 200 && answers.size() < count; ++i)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };
    plat::FilePanelOptions options;
    options.chooseFolders = true;

    ModalScript::Set([](plat::ModalRun& run) { run.AnswerPaths({"/tmp/chosen"}); });
    plat::OpenPanel::BeginSheet(options, *window, done);
    EXPECT_TRUE(answers.empty()); // no loop of its own
    EXPECT_EQ(plat::Panel::ModalDepth(), 0);
    settle(1);
    // The first sheet has been settled before the script changes, so each answer can be matched to
    // the one script that was set for it.
    ModalScript::Set([](plat::ModalRun& run) { run.Cancel(); });
    plat::OpenPanel::BeginSheet(options, *window, done);
    settle(2);
    ModalScript::Clear();
    plat::OpenPanel::BeginSheet(options, *window, done); // unexpected: answered as cancelled
    settle(3);

    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], (std::optional<std::vector<std::string>>({"/tmp/chosen"})));
    EXPECT_FALSE(answers[1]);
    EXPECT_FALSE(answers[2]);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "unexpected modal: OpenPanel");
}

TEST_F(DialogKit, APanelSheetReturnsAtOnceBlocksOnlyItsParentAndEndsWithItsCode)
{
    auto window = plat::Window::Create({100, 100, 300, 200}, "owner");
    window->Show();
    auto sheet = plat::Panel::Create("SheetBuilder", {120, 120, 200, 100}, "sheet");
    std::vector<long> codes;
    // Armed without a script: a sheet is no modal run, so nothing is reported as unexpected.
    ModalScript::Clear();
    // The sheet is shown without waiting, and its code comes later through the callback. A second
    // BeginSheet on a sheet that is already up is refused with false and leaves the first one in
    // place.
    ASSERT_TRUE(sheet->BeginSheet(*window, [&](long code) { codes.push_back(code); }));
    EXPECT_FALSE(sheet->BeginSheet(*window)); // already shown
    EXPECT_TRUE(sheet->IsSheet());
    EXPECT_TRUE(sheet->IsVisible());
    EXPECT_EQ(plat::Panel::ModalDepth(), 0);
    EXPECT_FALSE(sheet->IsRunningModal());
    auto* dialog = static_cast<QWidget*>(sheet->NativeHandle());
    // Window modality blocks only the parent window, unlike a modal run. That fits the checks
    // above: the depth stays at 0 and the panel does not count as running.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), static_cast<QWidget*>(window->NativeHandle()));
    // The dialog has a widget parent and still is a window of its own, not a child drawn inside
    // the owner.
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(sheet->Frame(), (plat::ViewRect{120, 120, 200, 100}));

    // Events go on being served while it shows; a frame change lands exactly.
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    for (int i = 0; i < 50 && !served; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(served);
    // The sheet shrinks to a strip with its far edge in place: 120 + 100 and 208 + 12 both make
    // 220. The frame must come back with exactly these numbers, small height included.
    sheet->SetFrame({120, 208, 200, 12});
    EXPECT_EQ(sheet->Frame(), (plat::ViewRect{120, 208, 200, 12}));

    // The first call ends the sheet and delivers 7. The second finds no sheet and delivers
    // nothing, which is why 8 is missing from the codes compared at the end.
    sheet->EndSheet(7);
    sheet->EndSheet(8); // no sheet any more: nothing
    EXPECT_FALSE(sheet->IsVisible());
    EXPECT_FALSE(sheet->IsSheet());
    // Shown again, then closed by its close box: the sheet ends with the stop code.
    ASSERT_TRUE(sheet->BeginSheet(*window, [&](long code) { codes.push_back(code); }));
    // The panel can be used as a sheet again after it has ended. Closing it counts as an end too,
    // so the second callback runs and gets the stop code.
    sheet->Close();
    EXPECT_EQ(codes, (std::vector<long>{7, plat::kModalResponseStop}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(DialogKit, AlertPanelsAnswerByButtonAndShowTheMessageAsItStands)
{
    struct Case
    {
        const char* outlet;
        long answer;
    };
    for (const Case c : {Case{"default", plat::kAlertDefaultReturn}, Case{"alternate", plat::kAlertAlternateReturn},
                         Case{"other", plat::kAlertOtherReturn}})
    {
        std::string message;
        std::vector<std::string> titles;
        ModalScript::Set([&](plat::ModalRun& run) {
            EXPECT_EQ(run.Builder(), plat::kAlertBuilder);
            // The name may belong to the label itself or to a widget that holds it, so the text is
            // looked for in both places.
            QWidget* shown = Outlet(run, "message");
            QLabel* label = qobject_cast<QLabel*>(shown);
            if (label == nullptr && shown != nullptr)
                label = shown->findChild<QLabel*>();
            message = label != nullptr ? label->text().toStdString() : "";
            for (const char* button : {"default", "alternate", "other"})
            {
                auto* widget = qobject_cast<QAbstractButton*>(Outlet(run, button));
                // A dash stands for a button that was not built. That differs from a button with
                // an empty title, which would give an empty string.
                titles.push_back(widget != nullptr ? widget->text().toStdString() : "-");
            }
            QTest::mouseClick(Outlet(run, c.outlet), Qt::LeftButton);
        });
        // The text contains percent signs on purpose: it has to appear unchanged and must not be
        // treated as a format. The titles follow in the order default, alternate, other.
        EXPECT_EQ(plat::RunAlertPanel("Title", "50%s of %d", "Yes", "Cancel", "No"), c.answer) << c.outlet;
        EXPECT_EQ(message, "50%s of %d");
        EXPECT_EQ(titles, (std::vector<std::string>{"Yes", "Cancel", "No"}));
    }
    // Only the default button, titled OK when no title is given; a run ended otherwise answers as the
    // alternate button would.
    std::vector<std::string> titles;
    ModalScript::Set([&](plat::ModalRun& run) {
        for (const char* button : {"default", "alternate", "other"})
        {
            auto* widget = qobject_cast<QAbstractButton*>(Outlet(run, button));
            titles.push_back(widget != nullptr ? widget->text().toStdString() : "-");
        }
        // Ends the run without a button. The caller still gets one of the alert's own answers, the
        // alternate one, although no such button was shown.
        run.GetPanel()->AbortModal();
    });
    EXPECT_EQ(plat::RunAlertPanel("Title", "text", "", "", ""), plat::kAlertAlternateReturn);
    EXPECT_EQ(titles, (std::vector<std::string>{"OK", "-", "-"}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(DialogKit, AnAlertShowsItsWholeMessageAndEscapeAnswersItsCancel)
{
    const std::string message = "This picture is shown at half size. To save it, it is read again at full size, "
                                "which may take a while. Continue?";
    long shownHeight = 0;
    // Starts below zero, which is also what Qt returns for a widget whose height does not depend
    // on its width. The height comparison alone would pass in that case, so a separate check
    // demands a positive value.
    long wanted = -1;
    ModalScript::Set([&](plat::ModalRun& run) {
        auto* label = qobject_cast<QLabel*>(Outlet(run, "message"));
        // A failed assertion here leaves only the script and not the test. The run then goes on
        // until its time limit, which reports it as left open.
        ASSERT_NE(label, nullptr);
        // Applies the style and its font before measuring, so that the wanted height belongs to
        // the text as it is drawn.
        label->ensurePolished();
        shownHeight = label->height();
        wanted = label->heightForWidth(label->width());
        // Escape where the keyboard is, on a button of the panel.
        QWidget* button = Outlet(run, "default");
        ASSERT_NE(button, nullptr);
        // Sent to the button and not to the dialog, so the key has to find its way from the
        // focused control up to the panel. It answers as Cancel does, the alternate button.
        QTest::keyClick(button, Qt::Key_Escape);
    });
    EXPECT_EQ(plat::RunAlertPanel("Title", message, "", "Cancel", ""), plat::kAlertAlternateReturn);
    EXPECT_GE(shownHeight, wanted);
    EXPECT_GT(wanted, 0);
    EXPECT_TRUE(failures.empty());
}

TEST_F(DialogKit, ViewAnimationStepsFramesWithoutServingTheQueue)
{
    std::unique_ptr<Panel> panel = Panel::Create("Animated", {100, 100, 400, 100}, "animated");
    panel->Show();
    std::unique_ptr<plat::NativeView> moving = plat::NativeView::Create(&panel->ContentView(), nullptr, {0, 0, 50, 20});
    std::unique_ptr<plat::NativeView> appearing = plat::NativeView::Create(&panel->ContentView(), nullptr, {0, 0, 50, 20});
    appearing->SetHidden(true);
    bool ran = false;
    // A probe for the main thread queue. It may not run during the blocking animation, which draws
    // its steps without serving the queue; ProcessEvents at the end then runs it.
    plat::MainThreadQueue::Instance().Post([&] { ran = true; });
    // Each record gives a view, its start frame, its end frame and a flag. The second view begins
    // hidden and has the flag set, and it must be showing when the animation is over.
    const std::vector<plat::ViewAnimationRecord> records{{moving.get(), {0, 0, 50, 20}, {300, 40, 80, 20}, false},
                                                         {appearing.get(), {0, 0, 50, 20}, {100, 0, 50, 20}, true}};
    // A step at most every 16 ms: 10 or more in 0.2 s. A loaded machine may hold the thread past a step
    // or two, so the best of three runs counts.
    int steps = 0;
    // 0.2 s divided by 16 ms leaves room for about twelve steps, so ten allows for little delay.
    // Every repetition begins at the start frames again, so the runs are alike.
    for (int run = 0; run < 3 && steps < 10; ++run)
        steps = std::max(steps, plat::AnimateViewFrames(records, 0.2));
    EXPECT_GE(steps, 10);
    EXPECT_FALSE(ran);
    EXPECT_EQ(moving->Frame(), (ViewRect{300, 40, 80, 20}));
    EXPECT_EQ(appearing->Frame(), (ViewRect{100, 0, 50, 20}));
    EXPECT_FALSE(appearing->IsHidden());

    // With the instant setting no step is drawn: the call puts the view on its end frame and
    // returns 0, whatever the duration. The setting is global, hence the reset right after the
    // call.
    plat::SetViewAnimationInstant(true);
    EXPECT_EQ(plat::AnimateViewFrames({{moving.get(), {300, 40, 80, 20}, {10, 10, 50, 20}, false}}, 0.5), 0);
    plat::SetViewAnimationInstant(false);
    EXPECT_EQ(moving->Frame(), (ViewRect{10, 10, 50, 20}));
    plat::Application::ProcessEvents();
    EXPECT_TRUE(ran);
}

TEST_F(DialogKit, LoopAnimationStepsFramesWhileTheLoopRuns)
{
    std::unique_ptr<Panel> panel = Panel::Create("Animated", {100, 100, 400, 100}, "animated");
    panel->Show();
    std::unique_ptr<plat::NativeView> moving = plat::NativeView::Create(&panel->ContentView(), nullptr, {0, 0, 50, 20});
    std::unique_ptr<plat::NativeView> appearing = plat::NativeView::Create(&panel->ContentView(), nullptr, {0, 0, 50, 20});
    appearing->SetHidden(true);
    // Runs the loop until the animation is done. The limit of thirty seconds turns an animation
    // that does not end into a failed check instead of a hang.
    const auto settle = [](plat::ViewFramesAnimation& animation) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        plat::Application::ProcessEventsUntil(
            [&] { return !animation.IsRunning() || std::chrono::steady_clock::now() > limit; });
    };
    // -1 means no report yet, which is distinct from the 0 steps that an instant animation reports
    // at the end of the test.
    int finishedSteps = -1;
    int finishes = 0;
    const auto finished = [&](int steps, double) {
        finishedSteps = steps;
        ++finishes;
    };
    bool ran = false;
    plat::MainThreadQueue::Instance().Post([&] { ran = true; });
    {
        // Lives in its own block because its destruction is part of the test: the last animation
        // is still running when the block ends.
        plat::ViewFramesAnimation animation;
        animation.Start({{moving.get(), {0, 0, 50, 20}, {300, 40, 80, 20}, false},
                         {appearing.get(), {0, 0, 50, 20}, {100, 0, 50, 20}, true}},
                        0.2, finished);
        // Back at once: the first step drawn, the rest left to the loop, which serves the queue between.
        EXPECT_TRUE(animation.IsRunning());
        EXPECT_FALSE(appearing->IsHidden());
        EXPECT_EQ(moving->Frame(), (ViewRect{0, 0, 50, 20}));
        settle(animation);
        EXPECT_TRUE(ran);
        EXPECT_EQ(finishes, 1);
        // A step at most every 16 ms; the best of three runs counts, as a loaded machine may hold the loop
        // past a step or two.
        for (int again = 0; again < 2 && finishedSteps < 10; ++again)
        {
            // The repeated runs report through another callback that leaves finishes alone, so the
            // later checks can still expect exactly one finished animation.
            animation.Start({{moving.get(), {0, 0, 50, 20}, {300, 40, 80, 20}, false}}, 0.2,
                            [&](int steps, double) { finishedSteps = std::max(finishedSteps, steps); });
            settle(animation);
        }
        EXPECT_GE(finishedSteps, 10);
        EXPECT_EQ(moving->Frame(), (ViewRect{300, 40, 80, 20}));
        EXPECT_EQ(appearing->Frame(), (ViewRect{100, 0, 50, 20}));

        // Stopped halfway: the view stays where it stands and nobody is told.
        animation.Start({{moving.get(), {300, 40, 80, 20}, {0, 40, 80, 20}, false}}, 5.0, finished);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        plat::Application::ProcessEventsUntil(
            [&] { return moving->Frame().x < 300 || std::chrono::steady_clock::now() > limit; });
        animation.Stop();
        const ViewRect stood = moving->Frame();
        EXPECT_LT(stood.x, 300);
        EXPECT_GT(stood.x, 0);
        // A step still waiting in the loop would show itself here. Neither the frame nor the
        // finish count may change after Stop.
        plat::Application::ProcessEvents();
        EXPECT_EQ(moving->Frame(), stood);
        EXPECT_EQ(finishes, 1);

        // Destroyed while running: the view is never touched again.
        animation.Start({{moving.get(), stood, {0, 40, 80, 20}, false}}, 5.0, finished);
    }
    const ViewRect left = moving->Frame();
    // 60 ms is more than three steps of 16 ms, so an animation that had outlived its object would
    // have moved the view by then.
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    plat::Application::ProcessEventsUntil([&] { return std::chrono::steady_clock::now() > later; });
    EXPECT_EQ(moving->Frame(), left);
    EXPECT_EQ(finishes, 1);

    // No time, or the instant clock: the end frames and the report before the return.
    plat::SetViewAnimationInstant(true);
    plat::ViewFramesAnimation instant;
    // Start finishes the whole animation before it returns, so the instant setting may be taken
    // back on the next line. The report counts as a normal finish, with 0 steps.
    instant.Start({{moving.get(), left, {10, 10, 50, 20}, false}}, 0.5, finished);
    plat::SetViewAnimationInstant(false);
    EXPECT_FALSE(instant.IsRunning());
    EXPECT_EQ(moving->Frame(), (ViewRect{10, 10, 50, 20}));
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(finishedSteps, 0);
}

// Counts its paints.
struct PaintCounter : plat::ViewClient
{
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const ViewRect&) override
    {
        ++paints;
        return true;
    }
    int paints = 0;
};

TEST_F(DialogKit, EveryAnimatedViewIsPaintedAtEveryStepInEachWindow)
{
    std::unique_ptr<Panel> first = Panel::Create("First", {100, 100, 400, 100}, "first");
    std::unique_ptr<Panel> second = Panel::Create("Second", {100, 300, 400, 100}, "second");
    first->Show();
    second->Show();
    // The counters are not in the order of the views: the last one belongs to the hidden view,
    // which is the first record, and the other three to the views that move.
    PaintCounter counters[4];
    std::vector<std::unique_ptr<plat::NativeView>> views;
    // The first record's view stays hidden: never painted, and the others still are.
    views.push_back(plat::NativeView::Create(&first->ContentView(), &counters[3], {0, 60, 50, 20}));
    views.push_back(plat::NativeView::Create(&first->ContentView(), &counters[0], {0, 0, 50, 20}));
    views.push_back(plat::NativeView::Create(&first->ContentView(), &counters[1], {0, 30, 50, 20}));
    views.push_back(plat::NativeView::Create(&second->ContentView(), &counters[2], {0, 0, 50, 20}));
    views[0]->SetHidden(true);
    // Lets the paints of the first appearance happen, so that the reset below leaves only those of
    // the animation to be counted.
    plat::Application::ProcessEvents();
    for (PaintCounter& counter : counters)
        counter.paints = 0;
    std::vector<plat::ViewAnimationRecord> records;
    for (const auto& view : views)
    {
        const ViewRect from = view->Frame();
        records.push_back({view.get(), from, {from.x + 200, from.y, from.width, from.height}, false});
    }
    const int steps = plat::AnimateViewFrames(records, 0.15);
    ASSERT_GE(steps, 5);
    // At least one paint for each step and view, in both windows: steps may not be merged into one
    // later paint, and the hidden view at the front of the list may not hold up those behind it.
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(counters[i].paints, steps) << i;
    EXPECT_EQ(counters[3].paints, 0);
    for (auto& view : views)
        view->SetClient(nullptr);
}

TEST_F(DialogKit, ToolTipProvidersAreAskedEachTimeATipShows)
{
    std::unique_ptr<Panel> panel = Panel::Create("Tips", {100, 100, 200, 100}, "tips");
    panel->Show();
    std::unique_ptr<plat::NativeView> view = plat::NativeView::Create(&panel->ContentView(), nullptr, {10, 10, 50, 20});
    auto* widget = static_cast<QWidget*>(view->NativeHandle());
    std::string name = "first";
    int asked = 0;
    view->SetToolTipProvider([&] {
        ++asked;
        return "tip " + name;
    });
    // Delivers the tool tip event synchronously, as if the pointer had rested on the view, and
    // then reads the text that the widget has been given.
    const auto show = [&] {
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(widget, &event);
        return widget->toolTip().toStdString();
    };
    EXPECT_EQ(show(), "tip first");
    // The provider reads the name through a reference, so the new text can only appear if it is
    // asked again and the first answer is not reused.
    name = "second";
    EXPECT_EQ(show(), "tip second");
    EXPECT_EQ(asked, 2);
    // Without a provider nothing is asked any more, and the last text stays on the widget.
    view->SetToolTipProvider(nullptr);
    EXPECT_EQ(show(), "tip second");
    EXPECT_EQ(asked, 2);
}

} // namespace

// A stop by token ends its own run even under a nested one: the inner run goes on, the outer returns
// with the code once the inner has; the modal window is the innermost run with its kind. A spent token
// stops nothing; a token of a run not yet started ends that run as it starts.
TEST_F(DialogKit, SessionTokensStopTheirOwnRunOnly)
{
    auto outer = Panel::Create("Outer", {0, 0, 200, 100}, "");
    auto inner = Panel::Create("Inner", {0, 0, 100, 60}, "");
    outer->SetKind("Progress");
    outer->SetFrameless(true);
    EXPECT_EQ(plat::ModalWindow(), nullptr);
    // The token is taken before the run starts and stays valid through it, which lets the script
    // name the outer run while the inner one is on top.
    const Panel::SessionToken outerToken = outer->Session();
    std::vector<std::string> seen;
    bool innerRanOnAfterStop = false;
    long innerCode = 0;
    ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            seen.push_back(run.Builder() + ":" + (plat::ModalWindow() != nullptr ? plat::ModalWindow()->Kind() : "-"));
            if (run.Builder() == "Outer")
            {
                // The script is called for both runs. For the outer one it starts the inner run
                // and waits in it, so the two are nested when the token is used; the builder name
                // tells the two calls apart.
                innerCode = inner->RunModal();
                return;
            }
            EXPECT_EQ(plat::ModalWindow(), inner.get());
            // The outer panel disappears at once, but its RunModal can only return after the inner
            // run has unwound. The inner run therefore has to be stopped separately, with its own
            // code 3.
            EXPECT_TRUE(Panel::Stop(outerToken, plat::kModalResponseAbort));
            EXPECT_FALSE(outer->IsVisible());
            innerRanOnAfterStop = inner->IsRunningModal();
            inner->StopModal(3);
        });
    EXPECT_EQ(outer->RunModal(), plat::kModalResponseAbort);
    EXPECT_EQ(seen, (std::vector<std::string>{"Outer:Progress", "Inner:"}));
    EXPECT_TRUE(innerRanOnAfterStop);
    EXPECT_EQ(innerCode, 3);
    EXPECT_EQ(plat::ModalWindow(), nullptr);
    EXPECT_TRUE(static_cast<QWidget*>(outer->NativeHandle())->windowFlags().testFlag(Qt::FramelessWindowHint));

    // The end of a run uses its token up and the panel gets a new one. A late stop with the old
    // token cannot hit the next run by mistake.
    EXPECT_NE(outer->Session(), outerToken);
    EXPECT_FALSE(Panel::Stop(outerToken, 9)) << "a spent token";
    // The stop comes before the run and is kept for it: RunModal returns 5 without calling the
    // script, which would add a failure.
    EXPECT_TRUE(Panel::Stop(outer->Session(), 5));
    ModalScript::Set([&](plat::ModalRun&) { ADD_FAILURE() << "a run stopped before it began"; });
    EXPECT_EQ(outer->RunModal(), 5);
    EXPECT_EQ(Panel::ModalDepth(), 0);
    EXPECT_TRUE(failures.empty());
}

// The icon of a file, a folder and a path that is gone (the missing-file icon, which no file has).
TEST_F(DialogKit, WorkspaceIconsForFilesFoldersAndMissingPaths)
{
    const std::string folder = QDir::tempPath().toStdString();
    // The process number in the name keeps test runs that go on at the same time from using one
    // another's file.
    const std::string file = folder + "/plat-icon-" + std::to_string(QCoreApplication::applicationPid());
    {
        // The file object lives only in this block, so the empty file exists on disk and is closed
        // before its icon is asked for.
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    const auto fileIcon = plat::Workspace::IconForFile(file);
    const auto folderIcon = plat::Workspace::IconForFile(folder);
    const auto missing = plat::Workspace::IconForFile(file + ".gone");
    ASSERT_TRUE(fileIcon && folderIcon && missing);
    EXPECT_EQ(fileIcon->Width(), 32);
    // Compares the returned bitmaps as objects: a missing path and an empty one both get the one
    // shared missing-file icon and not a copy of it.
    EXPECT_EQ(missing, plat::Workspace::MissingFileIcon());
    EXPECT_EQ(plat::Workspace::IconForFile(""), plat::Workspace::MissingFileIcon());
    EXPECT_NE(fileIcon->Image(), missing->Image());
    EXPECT_NE(folderIcon->Image(), missing->Image());
    QFile::remove(QString::fromStdString(file));
}

// Images in cells, one selected row with its delegate (not run by a reload), the double action, and
// wrapped text cells with their row height.
TEST_F(DialogKit, TableSelectsOneRowShowsImagesAndAnswersDoubleClicks)
{
    struct Icons : plat::TableDataSource
    {
        std::shared_ptr<const plat::Bitmap> icon = plat::Workspace::MissingFileIcon();
        long NumberOfRows() override { return 3; }
        std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override
        {
            if (column == "icon")
                return plat::TableValue(icon);
            return plat::TableValue("name " + std::to_string(row));
        }
    } source;
    auto panel = Panel::Create("Icons", {0, 0, 300, 200}, "");
    auto table = plat::TableView::Create(panel->ContentView(), {0, 0, 300, 150});
    table->AddColumn("icon", 40);
    table->AddColumn("name", 200);
    table->SetDataSource(&source);
    table->SetTextCellsWrap(true);
    table->SetRowHeight(34);
    EXPECT_TRUE(table->TextCellsWrap());
    EXPECT_EQ(table->RowHeight(), 34);
    auto* view = static_cast<QTableView*>(Widget(table->View()));
    // A cell offers either an image or text: the image comes under the decoration role and its
    // display role is empty, and for the name column it is the other way round.
    const QVariant image = view->model()->data(view->model()->index(1, 0), Qt::DecorationRole);
    EXPECT_EQ(image.value<QImage>().size(), QSize(32, 32));
    EXPECT_FALSE(view->model()->data(view->model()->index(1, 0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(view->model()->data(view->model()->index(1, 1), Qt::DecorationRole).isValid());

    int changes = 0;
    int doubles = 0;
    table->SetSelectionDelegate([&] { ++changes; });
    table->SetDoubleAction([&](long) { ++doubles; });
    EXPECT_EQ(table->SelectedRow(), -1);
    // A selection made by code runs the delegate too, unlike a reload, which is checked further
    // down.
    table->SelectRow(2);
    EXPECT_EQ(table->SelectedRow(), 2);
    EXPECT_EQ(changes, 1);
    panel->Show();
    const QRect cell = view->visualRect(view->model()->index(0, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(table->SelectedRow(), 0);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(doubles, 1);
    // The count is read at this point because the number of changes the clicks caused is not fixed
    // by the test. Only the difference over the reload matters.
    const int before = changes;
    // A reload keeps the selected row and is no change for the delegate.
    table->ReloadData();
    EXPECT_EQ(table->SelectedRow(), 0);
    EXPECT_EQ(changes, before);
    table->SelectRow(7);
    EXPECT_EQ(table->SelectedRow(), -1);
    panel->Hide();
}

TEST_F(DialogKit, ColumnMinimumWidthHoldsAgainstResizesThatAreReported)
{
    auto panel = Panel::Create("MinWidth", {0, 0, 300, 200}, "");
    auto table = plat::TableView::Create(panel->ContentView(), {0, 0, 300, 150});
    table->AddColumn("name", 40);
    table->AddColumn("value", 60);
    table->SetColumnTitle("name", "Name");
    std::vector<std::string> resized;
    table->SetColumnResizeDelegate([&](const std::string& identifier) { resized.push_back(identifier); });
    auto* view = static_cast<QTableView*>(Widget(table->View()));

    // A minimum above the width widens the column at once; one below it, or negative, leaves it.
    table->SetColumnMinWidth("name", 90);
    EXPECT_EQ(table->ColumnWidth("name"), 90);
    EXPECT_EQ(resized, std::vector<std::string>{"name"});
    table->SetColumnMinWidth("value", -5);
    EXPECT_EQ(table->ColumnMinWidth("value"), 0);
    EXPECT_EQ(table->ColumnWidth("value"), 60);

    // The header's resize (what a drag of its edge does) cannot go below the minimum.
    resized.clear();
    // 30 is below the minimum, so the width returns to 90. The attempt still gives one report,
    // which is the first "name" in the list below; the second comes from the resize to 120.
    view->horizontalHeader()->resizeSection(0, 30);
    EXPECT_EQ(table->ColumnWidth("name"), 90);
    view->horizontalHeader()->resizeSection(0, 120);
    EXPECT_EQ(table->ColumnWidth("name"), 120);
    // This column's minimum is 0, so it can be closed completely.
    view->horizontalHeader()->resizeSection(1, 0);
    EXPECT_EQ(table->ColumnWidth("value"), 0);
    EXPECT_EQ(resized, (std::vector<std::string>{"name", "name", "value"}));
    // Lowering the minimum only lifts the limit. The column keeps the width of 120 it has.
    table->SetColumnMinWidth("name", 0);
    EXPECT_EQ(table->ColumnWidth("name"), 120);
}
