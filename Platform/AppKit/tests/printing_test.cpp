// Printing: paper bounds in y-up points, the virtual PDF printer, the scripted panels, the page loop on
// main and on a worker with its progress run, cancel, and what reaches the PDF (checked with poppler).

#include <QCoreApplication>
#include <QColor>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include "XpTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/Application.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/Printing.h"

namespace
{

using plat::ModalScript;
using plat::PageOrientation;
using plat::PrintInfo;
using plat::PrintRect;

// Prints small test views to a PDF in a temporary folder and inspects the file with poppler's
// command-line tools. The fixture installs a virtual PDF printer and arms a script that answers
// modal panels, with unexpected or unfinished runs collected as failure texts. The view draws a
// box and a page label at known places and records the thread and context of each drawing call, so
// that tests can compare both the file and the way it was made. Printer list and script are
// process-wide, so the fixture undoes both after each test.
std::string Shell(const std::string& command)
{
    return xptest::CommandOutput(command);
}

// Finds the line that starts with the key and a colon, so "Pages" cannot match "Page size". A line
// such as "Page size:   595 x 842 pts" gives "595 x 842 pts"; a missing file or key gives an empty
// string.
std::string InfoLine(const std::string& pdf, const std::string& key)
{
    std::istringstream lines(Shell("pdfinfo '" + pdf + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ":", 0) == 0)
        {
            const std::size_t at = line.find_first_not_of(' ', key.size() + 1);
            // A key with nothing but spaces after it has no start position, and substr would throw
            // on npos.
            return at == std::string::npos ? std::string() : line.substr(at);
        }
    return {};
}

// A view that fills one y-up rectangle per page in black and writes the page number in Courier.
struct BoxView : plat::PrintableView
{
    long pages = 1;
    // In y-up points the box reaches from 200 to 230 above the lower edge and from 100 to 150
    // across. The pixel checks further down depend on these numbers.
    PrintRect box{100, 200, 50, 30};
    PrintRect page{0, 0, 595, 842};
    // Pages count from 1, so 0 means that no page cancels.
    long cancelOnPage = 0;
    // Set after construction, because the operation itself takes the view in its constructor.
    plat::PrintOperation* operation = nullptr;
    std::vector<bool> printingFlags;
    std::vector<bool> onMain;

    bool KnowsPageRange(long& first, long& count) override
    {
        first = 1;
        count = pages;
        return true;
    }
    PrintRect RectForPage(long k) override
    {
        // DrawRect is not told its page number, so it relies on this call having come first for
        // the same page.
        current = k;
        return page;
    }
    void DrawRect(const PrintRect&) override
    {
        plat::DrawingContext* context = plat::CurrentContext();
        // Recorded before the null check, so a missing context shows as false and the list still
        // has one entry for each call.
        printingFlags.push_back(context != nullptr && context->IsPrinting());
        onMain.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        if (context == nullptr)
            return;
        // The cancel comes in the middle of a page, and that page is still drawn to its end.
        if (current == cancelOnPage && operation != nullptr)
            operation->Cancel();
        context->Painter().fillRect(context->YUpRect(box.x, box.y, box.width, box.height), Qt::black);
        plat::DrawTextInRect(*context, "page" + std::to_string(current), 300, 700, 200, 40, "Courier", 10);
    }
    std::string PrintJobTitle() override { return "Sheets.tmw"; }
    long current = 0;
};

class Printing : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        // The process id and the test name keep tests that run side by side out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() /
                 ("printing-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        output = (folder / "out.pdf").string();
        // With a fixed file the printer writes there without a save panel. The settings pick it by
        // the name "PDF" below.
        plat::PrinterList::InstallVirtualPdfPrinter(output);
        ModalScript::Arm([this](const std::string& message) { failures.push_back(message); });
        info.SetPrinterName("PDF");
    }
    void TearDown() override
    {
        // The armed callback captures this fixture, so it has to go before the fixture does.
        ModalScript::Disarm();
        plat::PrinterList::RemoveVirtualPrinters();
        std::filesystem::remove_all(folder);
    }
    // Names in the folder other than the output: temporaries left behind.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename() != "out.pdf")
                names.push_back(entry.path().filename().string());
        return names;
    }

    std::filesystem::path folder;
    std::string output;
    PrintInfo info;
    std::vector<std::string> failures;
};

TEST_F(Printing, PaperAndImageableBoundsFollowTheSide)
{
    EXPECT_EQ(info.PaperBounds(), (PrintRect{0, 0, 595, 842}));
    // The default margins are 18 points on each side: 595 - 36 = 559 and 842 - 36 = 806.
    EXPECT_EQ(info.ImageableBounds(), (PrintRect{18, 18, 559, 806}));
    info.SetOrientation(PageOrientation::landscape);
    info.SetMargins(10, 20, 30, 40);
    EXPECT_EQ(info.PaperBounds(), (PrintRect{0, 0, 842, 595}));
    // The margins go in as left, bottom, right and top: the origin is (10, 20), the width 842 - 10
    // - 30 = 802 and the height 595 - 20 - 40 = 535.
    EXPECT_EQ(info.ImageableBounds(), (PrintRect{10, 20, 802, 535}));
    // The size is given as for portrait even though the orientation is still landscape.
    info.SetPaperSize(612, 792);
    EXPECT_NE(info.LocalizedPaperName().find("Letter"), std::string::npos) << info.LocalizedPaperName();
}

TEST_F(Printing, TheVirtualPrinterComesFirstAndGoesWhenRemoved)
{
    const std::vector<std::string> names = plat::PrinterList::Names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "PDF");
    plat::PrinterList::RemoveVirtualPrinters();
    for (const std::string& name : plat::PrinterList::Names())
        EXPECT_NE(name, "PDF");
}

// Without a fixed file the PDF printer's job asks for one in a save panel, which adds the extension; a
// cancelled panel prints nothing.
TEST_F(Printing, WithoutAFixedFileTheJobAsksForItsPdfInASavePanel)
{
    // An empty path takes the place of the fixed file set up by the fixture.
    plat::PrinterList::InstallVirtualPdfPrinter("");
    ASSERT_TRUE(plat::PrinterList::IsVirtualPdfPrinter("PDF"));
    const std::string chosen = (folder / "chosen").string();
    std::vector<std::string> asked;
    ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            // Noted before it is answered, so a panel of another kind is cancelled and still fails
            // the comparison below.
            asked.push_back(run.Builder());
            if (run.Builder() == "SavePanel")
                run.AnswerPaths({chosen});
            else
                run.Cancel();
        });
    BoxView view;
    view.pages = 2;
    plat::PrintOperation operation(view, info);
    ASSERT_TRUE(operation.Run());
    EXPECT_EQ(asked, std::vector<std::string>{"SavePanel"});
    EXPECT_EQ(InfoLine(chosen + ".pdf", "Pages"), "2");
    EXPECT_FALSE(std::filesystem::exists(output));

    // The first run's file has to go, or the checks after the cancelled run would find it.
    std::filesystem::remove(chosen + ".pdf");
    ModalScript::Set([](plat::ModalRun& run) { run.Cancel(); });
    EXPECT_FALSE(operation.Run());
    EXPECT_FALSE(std::filesystem::exists(chosen + ".pdf"));
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(Printing, PageLayoutPanelIsAnsweredByTheScriptOnly)
{
    // No script is set yet, so the run is refused and reported as a failure instead of waiting for
    // a user.
    EXPECT_FALSE(plat::PageLayoutPanel::RunModal(info));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "unexpected modal: PageLayout");

    ModalScript::Set(
        [](plat::ModalRun& run)
        {
            EXPECT_EQ(run.Builder(), "PageLayout");
            // The panel's handle is the settings being edited. Once the run is answered the
            // changes are seen in info, where 612 by 792 turned to landscape reads as 792 by 612.
            auto* edited = static_cast<PrintInfo*>(run.NativeHandle());
            edited->SetPaperSize(612, 792);
            edited->SetOrientation(PageOrientation::landscape);
            // An empty list of paths still counts as a confirmed panel, since this one has no file
            // to choose.
            run.AnswerPaths({});
        });
    EXPECT_TRUE(plat::PageLayoutPanel::RunModal(info));
    EXPECT_EQ(info.PaperBounds(), (PrintRect{0, 0, 792, 612}));
    ModalScript::Set([](plat::ModalRun& run) { run.Cancel(); });
    EXPECT_FALSE(plat::PageLayoutPanel::RunModal(info));
    // A script that neither answers nor cancels leaves this run open, which counts as a refusal
    // and adds a failure text.
    ModalScript::Set([](plat::ModalRun&) {});
    EXPECT_FALSE(plat::PageLayoutPanel::RunModal(info));
    EXPECT_EQ(failures.back(), "modal run left open: PageLayout");
}

// Both sides and Letter: the PDF's page size, the page count, the box where the y-up rectangle says
// (pdftoppm at 72 dpi: one pixel per point, rows from the top) and the Courier text in its mapped font.
TEST_F(Printing, PagesReachThePdfAtTheirPlaceOnMain)
{
    // Width and height are the portrait ones and the side turns them, so 595 by 842 in landscape
    // is expected as "842 x 595 pts".
    struct Case
    {
        double width, height;
        PageOrientation side;
        const char* size;
    } cases[] = {{595, 842, PageOrientation::portrait, "595 x 842 pts"},
                 {595, 842, PageOrientation::landscape, "842 x 595 pts"},
                 {612, 792, PageOrientation::portrait, "612 x 792 pts"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        info.SetPaperSize(c.width, c.height);
        info.SetOrientation(c.side);
        BoxView view;
        view.pages = 2;
        plat::PrintOperation operation(view, info);
        ASSERT_TRUE(operation.Run());
        EXPECT_NE(InfoLine(output, "Page size").find(c.size), std::string::npos) << InfoLine(output, "Page size");
        EXPECT_EQ(InfoLine(output, "Pages"), "2");
        EXPECT_EQ(InfoLine(output, "Title"), "Sheets.tmw");
        EXPECT_EQ(view.printingFlags, (std::vector<bool>{true, true}));
        // Checked before the page image is made, because that image goes into the same folder.
        EXPECT_TRUE(Leftovers().empty());

        const std::string png = (folder / "page").string();
        Shell("pdftoppm -r 72 -gray -f 1 -l 1 -png '" + output + "' '" + png + "'");
        QImage image;
        // pdftoppm adds a page number and extension to the given prefix, so the image is found by
        // its extension.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".png")
                image.load(QString::fromStdString(entry.path().string()));
        ASSERT_FALSE(image.isNull());
        const double paperHeight = info.PaperBounds().height;
        // Inside and just outside the box, whose lower edge lies 200 points above the paper's.
        const int top = static_cast<int>(paperHeight - 200 - 30);
        // The box's first row is the paper height less 230: 612 for 842, 365 for 595 and 562 for
        // 792. The first probe is the middle of the box, and the other four lie about two pixels
        // beyond its upper, lower, left and right edges.
        EXPECT_LT(qGray(image.pixel(125, top + 15)), 50);
        EXPECT_GT(qGray(image.pixel(125, top - 2)), 200);
        EXPECT_GT(qGray(image.pixel(125, top + 32)), 200);
        EXPECT_GT(qGray(image.pixel(98, top + 15)), 200);
        EXPECT_GT(qGray(image.pixel(152, top + 15)), 200);
        // An image left here could be loaded in place of the next case's page and would be listed
        // as a leftover.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".png")
                std::filesystem::remove(entry.path());
    }
    // The output now holds the last case, Letter in portrait, and the text positions below are
    // worked out for that paper.
    EXPECT_NE(Shell("pdffonts '" + output + "'").find("DejaVuSansMono"), std::string::npos);
    // Letter portrait: the text's rectangle starts 792 - 740 = 52 points below the top; 10-point glyphs.
    const std::string words = Shell("pdftotext -f 2 -l 2 -bbox '" + output + "' -");
    const std::size_t word = words.find(">page2<");
    ASSERT_NE(word, std::string::npos) << words;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // Searches backwards from the text to the tag that opens it, so the numbers read are those of
    // this word.
    const std::size_t open = words.rfind("<word", word);
    ASSERT_EQ(std::sscanf(words.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin,
                          &yMin, &xMax, &yMax),
              4);
    EXPECT_NEAR(xMin, 300, 1);
    EXPECT_NEAR(yMin, 52, 1);
    // The height is that of the font's line box, a little more than the 10-point size.
    EXPECT_NEAR(yMax - yMin, 12, 2.5);
    EXPECT_NEAR(xMax - xMin, 5 * 6.02, 2); // five monospaced advances
    EXPECT_TRUE(failures.empty());
}

TEST_F(Printing, WorkerDrawsThePagesWhileTheProgressRunWaits)
{
    BoxView view;
    view.pages = 5;
    plat::PrintOperation operation(view, info);
    operation.SetCanSpawnSeparateThread(true, "IndexPrint");
    std::vector<std::string> builders;
    // The script only notes the run and leaves it open. The progress run ends with the worker, so
    // unlike the page layout panel it adds no failure.
    ModalScript::Set([&](plat::ModalRun& run) { builders.push_back(run.Builder()); });
    ASSERT_TRUE(operation.Run());
    EXPECT_EQ(builders, (std::vector<std::string>{"PrintProgress"}));
    EXPECT_EQ(InfoLine(output, "Pages"), "5");
    // One entry for each of the five pages, none of them drawn on the main thread.
    EXPECT_EQ(view.onMain, std::vector<bool>(5, false));
    EXPECT_TRUE(failures.empty());
}

// A cancel on page 2 of 5, on main and on the worker: no file at the output path, none beside it, and
// a file that was there before stays as it was.
TEST_F(Printing, CancelLeavesNothingAtTheOutputPath)
{
    for (bool worker : {false, true})
    {
        SCOPED_TRACE(worker ? "worker" : "main");
        for (bool existing : {false, true})
        {
            // Each round starts from a known state, without the file that the round before may
            // have left.
            std::filesystem::remove(output);
            if (existing)
                std::ofstream(output) << "old";
            BoxView view;
            view.pages = 5;
            view.cancelOnPage = 2;
            plat::PrintOperation operation(view, info);
            view.operation = &operation;
            operation.SetCanSpawnSeparateThread(worker, "IndexPrint");
            // Leaves a progress run unanswered, so the only cancel is the one from the view.
            ModalScript::Set([](plat::ModalRun&) {});
            EXPECT_FALSE(operation.Run());
            // The page that cancels counts as done, while pages 3 to 5 do not.
            EXPECT_EQ(operation.PagesDone(), 2);
            if (existing)
            {
                std::ifstream in(output);
                std::string text;
                in >> text;
                // Shows that the old file was neither replaced nor emptied by the cancelled job.
                EXPECT_EQ(text, "old");
            }
            else
            {
                EXPECT_FALSE(std::filesystem::exists(output));
            }
            EXPECT_TRUE(Leftovers().empty());
        }
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(Printing, APrintPanelCancelPrintsNothing)
{
    BoxView view;
    plat::PrintOperation operation(view, info);
    operation.SetShowsPrintPanel(true);
    ModalScript::Set(
        [](plat::ModalRun& run)
        {
            EXPECT_EQ(run.Builder(), "PrintPanel");
            run.Cancel();
        });
    EXPECT_FALSE(operation.Run());
    // Each drawing call adds an entry, so an empty list proves that no page was drawn.
    EXPECT_TRUE(view.printingFlags.empty());
    EXPECT_FALSE(std::filesystem::exists(output));
}

} // namespace
