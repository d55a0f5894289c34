// The index print's page layout: cells on the page, what can print (the once-per-shape answer held
// against laying out every page), the page range and the first item of each page, the preview on
// screen, and the sheets printed to a PDF with each file name in its cell.

#include "IndexPrintDialogPreviewView.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "XpTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "HbContents.h"
#include "XpBitmapImage.h"
#include "XpPixmapDrawing.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

namespace
{

using Rect = XpRectTemplate<long>;

XpSharedPtr<XpPixmapBase> Picture(long width, long height)
{
    XpSharedPtr<XpPixmapBase> pixmap(XpNewPixmap<XpPixmapCache>(width, height));
    XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle()))->Image().fill(QColor(40, 90, 160));
    return pixmap;
}

std::string Shell(const std::string& command)
{
    return xptest::CommandOutput(command);
}

class IndexPrintPreview : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        output = m_folder + "/sheets.pdf";
        plat::PrinterList::InstallVirtualPdfPrinter(output);
        info.SetPrinterName("PDF");
        view.setCurrentPrintInfo(&info);
        view.setContents(&objects);
    }
    void TearDown() override
    {
        plat::PrinterList::RemoveVirtualPrinters();
        DialogTest::TearDown();
    }
    // `count` items IMG_0000.JPG … with thumbnails of `width` x `height` (none when 0).
    void MakeItems(long count, long width = 160, long height = 120)
    {
        objects.clear();
        for (long i = 0; i < count; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04ld.JPG", i);
            XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>(name), XpSharedPtr<HbContents>(),
                                                        XpStringT<char>((m_folder + "/" + name).c_str())));
            item->SetVersionCount(1);
            item->SetVersionCurrent(0);
            if (width > 0)
            {
                pictures.push_back(Picture(width, height));
                item->SetThumbnail(pictures.back(), 0);
            }
            objects.push_back(XpSharedPtr<HbUIObjectContents>(new HbUIObjectContents(item)));
        }
        view.setContents(&objects);
    }
    void Counts(long across, long down)
    {
        view.setIndexCountX(across);
        view.setIndexCountY(down);
    }
    // Every page laid out as a printed page would be, with the thumbnails: does every cell print?
    bool EveryPageCanPrint()
    {
        if (view.getIndexCountX() * view.getIndexCountY() == 0)
            return false;
        IndexPrintDialogPreviewView::ItemVector page;
        bool all = true;
        for (long first = 0; first < static_cast<long>(objects.size()); first += static_cast<long>(page.size()))
        {
            view.calcIndexRect(&page, info.ImageableBounds(), true, first, false);
            for (const auto& cell : page)
                all = all && cell->CanPrint();
        }
        return all;
    }

    std::string output;
    plat::PrintInfo info;
    IndexPrintDialogPreviewView view;
    IndexPrintDialogPreviewView::ContentsVector objects;
    std::vector<XpSharedPtr<XpPixmapBase>> pictures; // the items hold them weakly
};

// A4 portrait less 18-point margins: 559 x 806 points from (18, 18); 3 x 3 cells of 167 x 249.
TEST_F(IndexPrintPreview, CellsRunLeftToRightFromTheTopOfThePage)
{
    MakeItems(5);
    Counts(3, 3);
    view.setDrawContentsMode(63);
    IndexPrintDialogPreviewView::ItemVector cells;
    view.calcIndexRect(&cells, info.ImageableBounds(), true, 0, false);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0]->m_rectItem, Rect(46, 546, 46 + 167, 546 + 249));
    EXPECT_EQ(cells[1]->m_rectItem, Rect(213, 546, 213 + 167, 546 + 249));
    EXPECT_EQ(cells[3]->m_rectItem, Rect(46, 297, 46 + 167, 297 + 249));
    // From the lower edge: label, rating, lens, model, date, file name, then the image inset by 14.
    const auto& parts = cells[0]->GetParts();
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_NE(dynamic_cast<IndexPrintItemPartsLabel*>(parts[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<IndexPrintItemPartsRanking*>(parts[1].get()), nullptr);
    EXPECT_EQ(parts[0]->m_rectParts, Rect(46, 546, 213, 560));
    EXPECT_EQ(parts[5]->m_rectParts, Rect(46, 616, 213, 630));
    Rect image;
    parts[6]->GetValidPartsRect(image);
    EXPECT_EQ(image, Rect(60, 644, 199, 781));

    // Mapped into a preview rectangle at half scale: part height 7, font 5.
    const plat::PrintRect page = info.ImageableBounds();
    view.calcIndexRect(&cells, {100, 50, page.width / 2, page.height / 2}, false, 0, false);
    EXPECT_EQ(cells[0]->m_rectItem, Rect(114, 314, 114 + 83, 314 + 124));
    EXPECT_EQ(cells[0]->GetParts()[0]->m_rectParts.Height(), 7);

    // Display items off: the image alone, inset by the part height on every side.
    view.setDrawContentsMode(0);
    view.calcIndexRect(&cells, page, true, 3, false);
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(cells[0]->GetParts().size(), 1u);
    cells[0]->GetParts()[0]->GetValidPartsRect(image);
    EXPECT_EQ(image, Rect(60, 560, 199, 781));
}

// The answer given from one cell shape and each thumbnail's size is the one every page's layout gives.
TEST_F(IndexPrintPreview, CanPrintAgreesWithLayingOutEveryPage)
{
    struct Paper
    {
        const char* name;
        double width, height;
    } papers[] = {{"A4", 595, 842}, {"postcard", 283, 420}};
    struct Items
    {
        long count, width, height;
    } sets[] = {{13, 160, 120}, {7, 4000, 1}, {3, 0, 0}, {0, 160, 120}};
    for (const Paper& paper : papers)
        for (const Items& set : sets)
            for (long mask : {0L, 63L})
                for (long across : {0L, 1L, 3L, 6L})
                    for (long down : {1L, 2L, 6L})
                    {
                        SCOPED_TRACE(testing::Message() << paper.name << " items " << set.count << " w " << set.width
                                                        << " mask " << mask << " " << across << "x" << down);
                        info.SetPaperSize(paper.width, paper.height);
                        MakeItems(set.count, set.width, set.height);
                        view.setDrawContentsMode(mask);
                        Counts(across, down);
                        const bool literal = EveryPageCanPrint();
                        EXPECT_EQ(view.CanPrint(), literal);
                    }
    // The cases the sheet's sizes make: six rows of every display item do not fit on a postcard.
    info.SetPaperSize(283, 420);
    MakeItems(6);
    view.setDrawContentsMode(63);
    Counts(1, 6);
    EXPECT_FALSE(view.CanPrint());
    Counts(1, 2);
    EXPECT_TRUE(view.CanPrint());
    Counts(0, 2);
    EXPECT_FALSE(view.CanPrint());
}

TEST_F(IndexPrintPreview, PagesStartAtTheFirstItemOfEachPage)
{
    MakeItems(13);
    Counts(3, 2);
    long first = 0, count = 0;
    // Before the preview has laid out its first page: one cell per page, no division by zero.
    ASSERT_TRUE(view.knowsPageRange(first, count));
    EXPECT_EQ(count, 13);
    view.mapForPreview({0, 0, 300, 400});
    ASSERT_EQ(view.PreviewItems().size(), 6u);
    ASSERT_TRUE(view.knowsPageRange(first, count));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 3);
    // Fewer items than cells: one page.
    MakeItems(4);
    view.mapForPreview({0, 0, 300, 400});
    ASSERT_TRUE(view.knowsPageRange(first, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(view.rectForPage(1), info.ImageableBounds());
    EXPECT_EQ(view.locationOfPrintRect({}), (std::pair<double, double>(18, 18)));
}

// The sheets on the virtual printer: three pages, each of the 13 file names inside its cell
// (pdftotext counts y from the top). Without a readable file the cells print without image.
TEST_F(IndexPrintPreview, PrintedSheetsPutEachNameInItsCell)
{
    MakeItems(13);
    Counts(3, 2);
    view.setDrawContentsMode(IndexPrintDialogPreviewView::kDrawFileName);
    view.mapForPreview({0, 0, 300, 400});
    plat::PrintOperation operation(view, info);
    operation.SetCanSpawnSeparateThread(true, "IndexPrint");
    plat::ModalScript::Set([](plat::ModalRun&) {});
    ASSERT_TRUE(operation.Run());
    EXPECT_NE(Shell("pdfinfo '" + output + "'").find("Pages:           3"), std::string::npos);
    EXPECT_EQ(Shell("pdfimages -list '" + output + "' | tail -n +3 | wc -l"), "0\n");

    // Cells of 3 x 2 on A4 portrait: 167 x 374, the top row's lower edge at 18 + 806 - 28.35 - 374.
    const std::string words = Shell("pdftotext -bbox '" + output + "' -");
    for (long i = 0; i < 13; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, ">IMG_%04ld.JPG<", i);
        SCOPED_TRACE(name);
        const std::size_t at = words.find(name);
        ASSERT_NE(at, std::string::npos);
        const std::size_t open = words.rfind("<word", at);
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        ASSERT_EQ(std::sscanf(words.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin,
                              &yMin, &xMax, &yMax),
                  4);
        const long cell = i % 6;
        const double left = 46 + (cell % 3) * 167;
        const long lowerEdge = static_cast<long>(18 + 806 - 28.346457 - 374 - (cell / 3) * 374);
        // The name sits in the cell's lowest part (14 points), at its left edge.
        EXPECT_NEAR(xMin, left, 1.0);
        EXPECT_LE(xMax, left + 167);
        const double topFromAbove = 842 - (lowerEdge + 14);
        EXPECT_NEAR(yMin, topFromAbove, 1.5);
        EXPECT_LE(yMax, 842 - lowerEdge + 0.5);
    }
}

// On screen: grey background, the paper fitted and centred in the view less 16 points, the printable
// rectangle framed in (200, 200, 200), the first page's cells inside it.
TEST_F(IndexPrintPreview, PreviewShowsThePaperFittedAndCentred)
{
    MakeItems(2);
    Counts(1, 1);
    auto bitmap = plat::Bitmap::Create(400, 400, 400 * 4, true, 0);
    {
        plat::DrawingContext context(*bitmap);
        context.SetYUpHeight(400);
        plat::CurrentContextScope current(&context);
        view.drawRect({0, 0, 400, 400});
    }
    const QImage& image = bitmap->Image();
    // 368 x 368 inside: A4 portrait is 368 high and 260 wide, from x = 16 + 54 = 70.
    EXPECT_EQ(image.pixelColor(40, 200), QColor(198, 198, 198));
    EXPECT_EQ(image.pixelColor(72, 200), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(68, 200), QColor(198, 198, 198));
    EXPECT_EQ(image.pixelColor(332, 200), QColor(198, 198, 198));
    EXPECT_EQ(image.pixelColor(327, 200), QColor(255, 255, 255));
    // The printable frame: 18 points at scale 260 / 595 lie 7.9 pixels inside the paper.
    const double scale = 260.0 / 595.0;
    const int frameX = static_cast<int>(70 + 18 * scale);
    EXPECT_EQ(image.pixelColor(frameX, 200), QColor(200, 200, 200)) << frameX;
    ASSERT_EQ(view.PreviewItems().size(), 1u);
    // The one cell's picture (blue) is drawn inside the printable rectangle.
    EXPECT_EQ(image.pixelColor(200, 200), QColor(40, 90, 160));
}

} // namespace
