// The index print dialog over a running document framework: stored settings and their limits, the
// warning when a cell has no room and the Print button, the display items, the printed images developed
// from the items' files (a file that cannot be opened, a development that never succeeds, prompts of
// other threads), and the sheets on the virtual PDF printer.

#include "IndexPrintDialogController.h"

#include <QImage>
#include <QTableView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PrintTestSupport.h"
#include "HbContents.h"
#include "HfConfiguration.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfNotificationManager.h"
#include "XpBitmapImage.h"
#include "XpPixmapDrawing.h"
#include "XpTestSupport.h"
#include "plat/MainThreadQueue.h"

namespace
{

using Rect = XpRectTemplate<long>;


const hftest::Texts kStrings = {
    {"Menu/New/05", "Cells too small"},
    {"Messages/DocumentRead/OpenTIFFFileAtFirst", "TIFF opened"},
    {"Messages/NotDisplayedAgain", "Do not show again"},
    {"DisplayItem/FileName", "File name"},
    {"DisplayItem/AsShotDay", "Date"},
    {"DisplayItem/ModelName", "Model"},
    {"DisplayItem/LensName", "Lens"},
    {"DisplayItem/Rating", "Rating"},
    {"DisplayItem/ColorLabel", "Label"},
    {"DisplayItem/IndexPrint_Info", "Lines under each image"},
    {"IndexPrint/Vertical", "Down"},
    {"IndexPrint/Line", "Across"},
    {"IndexPrint/DisplayItem", "Lines..."},
    {"IndexPrint/IndexPrintSetting", "Sheet"},
};

class IndexPrintDialog : public PrintDialogTest
{
protected:
    IndexPrintDialog() : PrintDialogTest(kStrings) {}
    void SetUp() override
    {
        PrintDialogTest::SetUp();
        m_answerer.Answer("Cells too small", xfPromptButtonOK);
    }
    void TearDown() override
    {
        controller.reset();
        PrintDialogTest::TearDown();
    }

    // Items over the given files, each with a 160 x 120 thumbnail.
    void MakeItems(const std::vector<std::string>& paths)
    {
        objects.clear();
        for (const std::string& path : paths)
        {
            const std::string name = std::filesystem::path(path).filename().string();
            XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>(name.c_str()), XpSharedPtr<HbContents>(),
                                                        XpStringT<char>(path.c_str())));
            item->SetVersionCount(1);
            item->SetVersionCurrent(0);
            XpSharedPtr<XpPixmapBase> thumbnail(XpNewPixmap<XpPixmapCache>(160, 120));
            XpWrapBitmapImage(static_cast<const XpBitmapImage*>(thumbnail->GetPrivateHandle()))
                ->Image()
                .fill(QColor(40, 90, 160));
            thumbnails.push_back(thumbnail);
            item->SetThumbnail(thumbnail, 0);
            objects.push_back(XpSharedPtr<HbUIObjectContents>(new HbUIObjectContents(item)));
        }
    }
    void Store(const std::vector<std::pair<const char*, long>>& values) { PrintDialogTest::Store("IndexPrint", values); }
    long Stored(const char* name) { return PrintDialogTest::Stored("IndexPrint", name); }
    void Open()
    {
        controller = IndexPrintDialogController::_createWindow();
        ASSERT_TRUE(controller);
        controller->_initialize(&objects);
    }
    // Warnings 10004 the user was asked so far.
    long Warnings()
    {
        long count = 0;
        for (const auto& seen : m_answerer.Seen())
            count += seen->GetId() == hfNotifyIndexPrintWarning;
        return count;
    }
    bool PrintEnabled() { return controller->m_buttonPrint->Control().IsEnabled(); }
    void Choose(GaControlOutlet& popUp, const char* title)
    {
        popUp.Control().SelectItem(popUp.Control().IndexOfTitle(title));
    }

    IndexPrintDialogPreviewView::ContentsVector objects;
    std::vector<XpSharedPtr<XpPixmapBase>> thumbnails; // the items hold them weakly
    std::shared_ptr<IndexPrintDialogController> controller;
};

// Stored counts outside 1 to 6 open as 3; the colour management and the frame come back; closing
// stores what the dialog shows.
TEST_F(IndexPrintDialog, StoredSettingsOpenWithinTheirLimitsAndAreStoredAtClose)
{
    MakeItems({"/nowhere/a.tif"});
    struct Case
    {
        long across, down, expectAcross, expectDown;
    } cases[] = {{0, 7, 3, 3}, {2, 5, 2, 5}, {-1, 6, 3, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.across << " x " << c.down);
        Store({{"ImagesAcross", c.across}, {"ImagesDown", c.down}, {"ColorManagement", 1},
               {"NormalPosition_Width", 700}});
        Open();
        EXPECT_EQ(controller->m_viewPreview->getIndexCountX(), c.expectAcross);
        EXPECT_EQ(controller->m_viewPreview->getIndexCountY(), c.expectDown);
        EXPECT_EQ(controller->m_PopIndexCountX->Control().SelectedTitle(), std::to_string(c.expectAcross));
        EXPECT_EQ(controller->m_PopIndexCountY->Control().SelectedTitle(), std::to_string(c.expectDown));
        EXPECT_EQ(controller->m_PopIndexCountX->Control().ItemCount(), 6);
        EXPECT_EQ(controller->m_checkUseColorManagement->Control().State(), 1);
        EXPECT_EQ(controller->m_colorSpaceForPrint, 2);
        // Opened in landscape, whatever the print info had.
        EXPECT_EQ(controller->m_radioPaperOrientation->SelectedColumn(), 1);
        EXPECT_EQ(plat::PrintInfo::Shared().Orientation(), plat::PageOrientation::landscape);
        const plat::ViewRect frame = controller->m_dialog->Frame();
        EXPECT_EQ(frame.width, 700);
        EXPECT_EQ(frame.height, 0);
        controller->m_checkUseColorManagement->Control().SetState(0);
        controller->onCancel();
        EXPECT_EQ(Stored("ColorManagement"), 0);
        EXPECT_EQ(Stored("ImagesAcross"), c.expectAcross);
        EXPECT_EQ(Stored("ImagesDown"), c.expectDown);
        EXPECT_EQ(Stored("NormalPosition_Width"), controller->m_dialog->Frame().width);
    }
}

// Six rows of every line on a postcard leave no room for the images: the user is warned and Print is
// disabled until a change makes every cell printable; choosing the count already shown re-checks nothing.
TEST_F(IndexPrintDialog, ACellWithoutRoomWarnsAndDisablesPrint)
{
    MakeItems({"/nowhere/a.tif", "/nowhere/b.tif", "/nowhere/c.tif", "/nowhere/d.tif", "/nowhere/e.tif",
               "/nowhere/f.tif"});
    Store({{"ImagesAcross", 1}, {"ImagesDown", 2}});
    plat::PrintInfo::Shared().SetPaperSize(283, 420);
    Open(); // landscape, the image alone in each cell
    EXPECT_TRUE(PrintEnabled());
    EXPECT_EQ(Warnings(), 0);
    // Portrait: cells of 163 points hold all six lines and the image.
    controller->m_viewPreview->setDrawContentsMode(63);
    controller->m_radioPaperOrientation->SelectCell(0, 0);
    controller->onPaperOrientation();
    EXPECT_EQ(plat::PrintInfo::Shared().Orientation(), plat::PageOrientation::portrait);
    EXPECT_TRUE(PrintEnabled());
    EXPECT_EQ(Warnings(), 0);

    Choose(*controller->m_PopIndexCountY, "6");
    controller->onSelectIndexCountY();
    EXPECT_EQ(controller->m_viewPreview->getIndexCountY(), 6);
    EXPECT_FALSE(PrintEnabled());
    EXPECT_EQ(Warnings(), 1);
    XpSharedPtr<HfNotification> warning;
    for (const auto& seen : m_answerer.Seen())
        if (seen->GetId() == hfNotifyIndexPrintWarning)
            warning = seen;
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->GetDocument());
    EXPECT_EQ(static_cast<HfNotificationWithPrompt*>(warning.get())->GetPromptType() & 0xFFu, 1u);

    controller->onSelectIndexCountY(); // the same count: nothing happens
    EXPECT_EQ(Warnings(), 1);

    Choose(*controller->m_PopIndexCountY, "2");
    controller->onSelectIndexCountY();
    EXPECT_TRUE(PrintEnabled());
    EXPECT_EQ(Warnings(), 1);
}

// The display-item dialog shows the preview's mask in the table's order; confirming the same mask
// changes nothing and checks nothing; a new mask is taken and checked again (here: warned).
TEST_F(IndexPrintDialog, DisplayItemsChangeTheMaskOnlyWhenTheyDiffer)
{
    MakeItems({"/nowhere/a.tif"});
    Store({{"ImagesAcross", 1}, {"ImagesDown", 6}});
    plat::PrintInfo::Shared().SetPaperSize(283, 420);
    Open();
    controller->m_viewPreview->setDrawContentsMode(1 | 16);
    // Rows to check before OK; none: confirm as shown.
    std::vector<int> turnOn;
    std::vector<std::string> states;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            ASSERT_EQ(run.Builder(), "SelectDisplayItemDialog");
            auto* table = static_cast<QTableView*>(Outlet(run, "m_List_DisplayItem"));
            ASSERT_NE(table, nullptr);
            states.clear();
            for (int row = 0; row < table->model()->rowCount(); ++row)
                states.push_back(table->model()->index(row, 1).data().toString().toStdString() + "=" +
                                 std::to_string(table->model()->index(row, 0).data(Qt::CheckStateRole).toInt()));
            for (int row : turnOn)
                table->model()->setData(table->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
            Click(run, "m_BtnOK");
        });
    const long warnings = Warnings();
    controller->onDisplayItemButton();
    EXPECT_EQ(states, (std::vector<std::string>{"File name=2", "Date=0", "Model=0", "Lens=0", "Rating=2",
                                                "Label=0"}));
    EXPECT_EQ(controller->m_viewPreview->getDrawContentsMode(), 1 | 16);
    EXPECT_EQ(Warnings(), warnings);

    turnOn = {1, 2, 3, 5};
    controller->onDisplayItemButton();
    EXPECT_EQ(controller->m_viewPreview->getDrawContentsMode(), 63);
    EXPECT_EQ(Warnings(), warnings + 1);
    EXPECT_FALSE(PrintEnabled());
}

// Printed images come from the items' files at the screen-preview level; the Adobe RGB profile is named
// only over Adobe RGB pixels; a file that cannot be opened gives no image (its read error reaches the
// user after the read).
TEST_F(IndexPrintDialog, PrintedImagesAreDevelopedFromTheItemsFiles)
{
    MakeItems({Tiff("a.tif", 600, 400), m_folder + "/missing.tif"});
    m_answerer.Answer("TIFF opened", xfPromptButtonOK);
    m_answerer.Answer("", xfPromptButtonOK);
    IndexPrintDialogPreviewView view;
    view.setContents(&objects);
    XpSharedPtr<XpPixmapBase> pixmap;
    Rect rect;
    struct Case
    {
        long colorSpace;
        bool monitorProfile;
        bool profiled;
    } cases[] = {{1, false, false}, {2, false, false}, {2, true, true}, {1, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "colour space " << c.colorSpace << " monitor " << c.monitorProfile);
        HfGetApplication()->GetConfiguration()->UseMonitorProfile(c.monitorProfile);
        view.setColorSpaceForPrint(c.colorSpace);
        ASSERT_TRUE(view.ReadPixmapForPrint(0, pixmap, rect));
        ASSERT_TRUE(pixmap);
        EXPECT_GT(pixmap->Width(), 0);
        EXPECT_FALSE(rect.IsEmpty());
        EXPECT_LE(rect.Width(), pixmap->Width());
        EXPECT_NEAR(static_cast<double>(rect.Width()) / static_cast<double>(rect.Height()), 1.5, 0.05);
        const auto* native = static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle());
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(static_cast<bool>(native->m_profileData), c.profiled);
        if (c.profiled)
        {
            EXPECT_EQ(native->m_profileData->size(),
                      std::filesystem::file_size(std::string(XP_PROFILES_DIR) + "/Tavu_AdobeRGB_1998.icc"));
        }
    }
    EXPECT_FALSE(view.ReadPixmapForPrint(1, pixmap, rect));
    EXPECT_FALSE(pixmap);
    EXPECT_TRUE(rect.IsEmpty());
}

// A waitable prompt that another thread raises while a printed image is read is left to its own
// answerer; the read's own prompts are answered with 0.
TEST_F(IndexPrintDialog, ReadingAnswersOnlyItsOwnPrompts)
{
    MakeItems({Tiff("a.tif", 600, 400)});
    m_answerer.Answer("elsewhere", xfPromptButtonYes);
    IndexPrintDialogPreviewView view;
    view.setContents(&objects);
    // Raised on a thread of its own and posted while the read listens for prompts: the read serves the
    // main thread's calls while it waits (for its own prompts' answers, for the image), and the first
    // such call posts the prompt and holds the read there until the delivery has passed every observer.
    XpSharedPtr<HfNotification> other;
    std::thread([&] {
        auto* warning = new HfNotificationWarning(XpSharedPtr<HfDocument>(), 20099, XpSharedPtr<HfObject>());
        warning->SetMessage("elsewhere");
        other = XpSharedPtr<HfNotification>(warning);
    }).join();
    struct Raise
    {
        XpSharedPtr<HfNotification> notification;
        bool reading = true;
        bool posted = false;
        bool answered = false;
    };
    const auto raise = std::make_shared<Raise>();
    raise->notification = other;
    plat::MainThreadQueue::Instance().Post(
        [weak = std::weak_ptr<Raise>(raise)]
        {
            const auto raise = weak.lock();
            if (!raise || !raise->reading)
                return;
            raise->posted = true;
            HfPostNotify(raise->notification);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!raise->notification->WasCompleted() && std::chrono::steady_clock::now() < limit)
            {
                plat::MainThreadQueue::Instance().DispatchOne();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            raise->answered = raise->notification->WasCompleted();
        });
    XpSharedPtr<XpPixmapBase> pixmap;
    Rect rect;
    EXPECT_TRUE(view.ReadPixmapForPrint(0, pixmap, rect));
    raise->reading = false;
    ASSERT_TRUE(raise->posted);
    EXPECT_TRUE(raise->answered);
    ASSERT_TRUE(PumpUntil([&] { return other->WasCompleted(); }));
    EXPECT_EQ(other->GetCompleteCode(), xfPromptButtonYes);
    // The read's own "TIFF opened" never reached the user's answerer.
    for (const auto& seen : m_answerer.Seen())
    {
        if (auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen.get()))
        {
            EXPECT_NE(std::string(prompt->GetMessage().GetBuffer()), "TIFF opened");
        }
    }
}

// Print: the print panel answered, the sheets go to the PDF with one image per item at the printed
// image's size, and the dialog closes; a cancelled print panel keeps it open and writes nothing.
TEST_F(IndexPrintDialog, PrintWritesOneImagePerItemAndCloses)
{
    MakeItems({Tiff("a.tif", 600, 400), Tiff("b.tif", 400, 600), m_folder + "/missing.tif"});
    m_answerer.Answer("TIFF opened", xfPromptButtonOK);
    m_answerer.Answer("", xfPromptButtonOK);
    Store({{"ImagesAcross", 2}, {"ImagesDown", 2}});
    Open();
    controller->m_viewPreview->mapForPreview({0, 0, 300, 400});

    plat::ModalScript::Set(
        [](plat::ModalRun& run)
        {
            if (run.Builder() == "PrintPanel")
                run.Cancel();
        });
    controller->onPrint();
    EXPECT_FALSE(std::filesystem::exists(output));

    bool closed = false;
    controller->m_dialog->SetWillClose([&closed] { closed = true; });
    plat::ModalScript::Set(
        [](plat::ModalRun& run)
        {
            if (run.Builder() == "PrintPanel")
                run.AnswerPaths({});
        });
    controller->onPrint();
    EXPECT_TRUE(closed);
    ASSERT_TRUE(std::filesystem::exists(output));
    const std::string info = Shell("pdfinfo '" + output + "'");
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("842 x 595 pts"), std::string::npos) << info;
    // One image per item that could be opened; what Qt's writer makes of them (colour, encoding) is
    // recorded with the test.
    const std::string images = Shell("pdfimages -list '" + output + "' | tail -n +3");
    std::vector<std::pair<long, long>> sizes;
    std::istringstream lines(images);
    std::string line;
    while (std::getline(lines, line))
    {
        long page = 0, number = 0, width = 0, height = 0;
        char type[16] = {}, colour[16] = {}, encoding[16] = {};
        int comp = 0, bpc = 0;
        if (std::sscanf(line.c_str(), "%ld %ld %15s %ld %ld %15s %d %d %15s", &page, &number, type, &width, &height,
                        colour, &comp, &bpc, encoding) == 9)
        {
            sizes.emplace_back(width, height);
            ::testing::Test::RecordProperty("pdf_image_" + std::to_string(number),
                                            std::string(colour) + " " + encoding);
        }
    }
    ASSERT_EQ(sizes.size(), 2u) << images;
    EXPECT_GT(sizes[0].first, sizes[0].second);
    EXPECT_LT(sizes[1].first, sizes[1].second);
}

} // namespace
