// The print dialog over a running document framework: where the image goes (fit, fill, the 2-point
// rule), the side from the image, stored settings, the page on the virtual PDF printer checked by poppler,
// the progress while the images are made and its abort, the Adobe RGB profile on the printed bitmap.

#include "PrintDialogController.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "HfConfiguration.h"
#include "HfConvertManager.h"
#include "HfImage.h"
#include "HfVersion.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfPixmap.h"
#include "HfViewPrintPreview.h"
#include "PrintTestSupport.h"
#include "XpBitmapImage.h"

namespace
{

const hftest::Texts kStrings = {
    {"Messages/DocumentRead/OpenTIFFFileAtFirst", "TIFF opened"},
    {"Messages/NotDisplayedAgain", "Do not show again"},
};

class PrintDialog : public PrintDialogTest
{
protected:
    PrintDialog() : PrintDialogTest(kStrings) {}
    void SetUp() override
    {
        PrintDialogTest::SetUp();
        m_answerer.Answer("TIFF opened", xfPromptButtonOK);
    }
    void TearDown() override
    {
        controller.reset();
        if (document)
            HfGetDocumentController()->CloseDocument(document);
        document = XpSharedPtr<HfDocument>();
        PrintDialogTest::TearDown();
    }
    void Open(long width, long height)
    {
        long error = 0;
        document = HfGetDocumentController()->OpenDocument(Tiff("print.tif", width, height).c_str(), error, nullptr);
        ASSERT_TRUE(document);
        controller = PrintDialogController::_createWindow();
        ASSERT_TRUE(controller);
        controller->_initialize(document, -1);
    }
    bool ImagesReady()
    {
        return PumpUntil([&] { return !controller->m_pViewPrintPreview->IsPixmapPending(); },
                         std::chrono::milliseconds(60000));
    }
    // Print with the print panel confirmed; whether the dialog closed.
    bool PrintConfirmed()
    {
        bool closed = false;
        controller->m_dialog->SetWillClose(
            [&closed, self = controller.get()]
            {
                closed = true;
                self->windowWillClose();
            });
        plat::ModalScript::Set(
            [](plat::ModalRun& run)
            {
                ASSERT_EQ(run.Builder(), "PrintPanel");
                run.AnswerPaths({});
            });
        controller->onPrint();
        return closed;
    }
    // The non-white box of the printed page at 72 dpi, y from the top.
    QRect InkBox()
    {
        const std::string png = m_folder + "/page";
        Shell("pdftoppm -r 72 -png -singlefile '" + output + "' '" + png + "'");
        const QImage page(QString::fromStdString(png + ".png"));
        QRect box;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixelColor(x, y) != QColor(Qt::white))
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    XpSharedPtr<HfDocument> document;
    std::shared_ptr<PrintDialogController> controller;
};

// Fit keeps the image inside and centred, fill covers and centres; an extent within 2 points of the
// rectangle's keeps the rectangle's own value.
TEST(PrintDialogPreviewView, DestinationFitsOrFillsWithTheTwoPointRule)
{
    using Rect = XpRectTemplate<long>;
    const plat::PrintRect r{10, 20, 300, 200};
    struct Case
    {
        Rect valid;
        bool fit;
        plat::PrintRect expected;
    } cases[] = {
        {Rect(0, 0, 600, 400), true, r},                          // same shape
        {Rect(0, 0, 400, 400), true, {60, 20, 200, 200}},         // narrower: width from the target
        {Rect(0, 0, 400, 400), false, {10, -30, 300, 300}},       // fill: height from the target
        {Rect(0, 0, 604, 400), true, r},                          // 2 points short in height: kept
        {Rect(0, 0, 616, 400), true, {10, 23, 300, 194}},         // 6 points short: taken
        {Rect(50, 80, 650, 480), true, r},                        // only the valid size counts
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.valid.Width() << " x " << c.valid.Height() << (c.fit ? " fit" : " fill"));
        EXPECT_EQ(PrintDialogPreviewView::Destination(r, c.valid, c.fit), c.expected);
    }
    // A fractional rectangle within 2 points keeps its fraction.
    EXPECT_EQ(PrintDialogPreviewView::Destination({0, 0, 300.6, 200.4}, Rect(0, 0, 600, 400), true),
              (plat::PrintRect{0, 0, 300.6, 200.4}));
}

// The side follows the converted full-size image (a square one, and one not converted yet, print landscape); stored settings come back, a width
// without height gives a frame of height 0 at (0, 0); closing stores them.
TEST_F(PrintDialog, SideFromTheImageAndStoredSettings)
{
    Store("Print", {{"ColorManagement", 1}, {"NormalPosition_Width", 500}});
    {
        XpRegistry* section = HfCreateSubRegistry("Print");
        section->AddBool("PrintType", true);
        XpDestroyRegistry(section);
    }
    Open(400, 400);
    EXPECT_EQ(plat::PrintInfo::Shared().Orientation(), plat::PageOrientation::landscape);
    EXPECT_EQ(controller->m_radioPaperOrientation->SelectedColumn(), 1);
    EXPECT_EQ(controller->m_radioPrintType->SelectedRow(), 0);
    EXPECT_TRUE(controller->m_viewPreview->printType());
    EXPECT_EQ(controller->m_colorSpaceForPrint, 2);
    // Origin (0, 0) leaves the place to the window manager.
    EXPECT_EQ(controller->m_dialog->Frame().width, 500);
    EXPECT_EQ(controller->m_dialog->Frame().height, 0);
    controller->m_radioPrintType->SelectCell(1, 0);
    controller->onPrintType();
    controller->onCancel();
    XpRegistry* section = HfOpenSubRegistry("Print");
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->FindBool("PrintType", true));
    XpDestroyRegistry(section);
    EXPECT_EQ(Stored("Print", "ColorManagement"), 1);
    EXPECT_EQ(Stored("Print", "NormalPosition_Width"), 500);
    EXPECT_FALSE(controller->m_pViewPrintPreview->GetPixmapCache(false));

    // A tall image: landscape until its full-size image is converted, then portrait.
    controller.reset();
    HfGetDocumentController()->CloseDocument(document);
    Open(400, 600);
    ASSERT_TRUE(ImagesReady());
    controller->initDialog();
    EXPECT_EQ(plat::PrintInfo::Shared().Orientation(), plat::PageOrientation::portrait);
}

// The printed page: the image where the rectangle rule puts it on the imageable area, fitted or filling;
// a success closes the dialog and stores; colour management puts the Adobe RGB profile on the bitmap.
TEST_F(PrintDialog, PrintedPageHoldsTheImageAtItsDestination)
{
    struct Case
    {
        long width, height;
        bool fit, colourManaged;
        const char* paper;
        QRect ink;
    } cases[] = {
        // Landscape A4 less 18 points: 806 x 559 from (18, 18); a square fits 559 wide, centred.
        {400, 400, true, false, "842 x 595 pts", QRect(141, 18, 559, 559)},
        {600, 400, false, true, "842 x 595 pts", QRect(18, 18, 806, 559)},
        // Portrait: 559 x 806; 400 x 600 fits 537 wide.
        {400, 600, true, false, "595 x 842 pts", QRect(29, 18, 537, 806)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.fit ? " fit" : " fill"));
        std::filesystem::remove(output);
        controller.reset();
        if (document)
            HfGetDocumentController()->CloseDocument(document);
        Store("Print", {{"ColorManagement", c.colourManaged ? 1 : 0}});
        Open(c.width, c.height);
        controller->m_viewPreview->setPrintType(c.fit);
        ASSERT_TRUE(ImagesReady());
        controller->initDialog(); // the side from the converted image
        EXPECT_TRUE(PrintConfirmed());
        const std::string info = Shell("pdfinfo '" + output + "'");
        EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
        EXPECT_NE(info.find(c.paper), std::string::npos) << info;
        const QRect ink = InkBox();
        EXPECT_NEAR(ink.left(), c.ink.left(), 1);
        EXPECT_NEAR(ink.top(), c.ink.top(), 1);
        EXPECT_NEAR(ink.width(), c.ink.width(), 1);
        EXPECT_NEAR(ink.height(), c.ink.height(), 1);
        const XpSharedPtr<HfPixmap> print = controller->m_pViewPrintPreview->GetPixmapCache(true);
        EXPECT_FALSE(print); // removed at close
        EXPECT_EQ(Stored("Print", "ColorManagement"), c.colourManaged ? 1 : 0);
    }
}

TEST_F(PrintDialog, ProfileOnThePrintedBitmapFollowsColourManagement)
{
    Open(600, 400);
    for (int on : {1, 0})
    {
        SCOPED_TRACE(on);
        controller->m_checkUseColorManagement->Control().SetState(on);
        controller->onUseColorManagement();
        ASSERT_TRUE(ImagesReady());
        plat::ModalScript::Set([](plat::ModalRun& run) { run.Cancel(); });
        controller->onPrint();
        const XpSharedPtr<HfPixmap> print = controller->m_pViewPrintPreview->GetPixmapCache(true);
        ASSERT_TRUE(print);
        EXPECT_EQ(print->GetColorSpace(), on ? hfColorSpaceAdobeRGB : hfColorSpaceSRGB);
        const auto* native = static_cast<const XpBitmapImage*>(print->GetPixmap()->GetPrivateHandle());
        EXPECT_EQ(static_cast<bool>(native->m_profileData), on == 1);
        // A cancelled print panel leaves the dialog open and writes nothing.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// A desktop without a print queue still prints: the PDF printer the programs start with is among the
// dialog's printers, and after the print panel the job asks for its file in a save panel.
TEST_F(PrintDialog, WithoutAPrintQueueThePageGoesToAPdfFileTheUserNames)
{
    plat::PrinterList::InstallVirtualPdfPrinter(""); // as the programs start: no file fixed
    Open(400, 300);
    ASSERT_TRUE(ImagesReady());
    EXPECT_GE(controller->m_comboPrinter->Control().IndexOfTitle("PDF"), 0);
    const std::string chosen = m_folder + "/named";
    std::vector<std::string> asked;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            asked.push_back(run.Builder());
            run.AnswerPaths(run.Builder() == "SavePanel" ? std::vector<std::string>{chosen} : std::vector<std::string>{});
        });
    controller->onPrint();
    EXPECT_EQ(asked, (std::vector<std::string>{"PrintPanel", "SavePanel"}));
    output = chosen + ".pdf";
    const std::string info = Shell("pdfinfo '" + output + "'");
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_FALSE(InkBox().isEmpty());
}

// Print while the images are still being made shows the progress; aborting it prints nothing and
// keeps the dialog.
// On a busy machine the images can be finished before the progress window's first event, which then
// ends it unseen and goes on to the print panel: that run is cancelled there and made again on a dialog
// opened anew.
TEST_F(PrintDialog, AbortedProgressPrintsNothing)
{
    bool progressShown = false;
    for (int attempt = 0; attempt < 5 && !progressShown; ++attempt)
    {
        SCOPED_TRACE(attempt);
        if (attempt > 0)
        {
            controller.reset();
            HfGetDocumentController()->CloseDocument(document);
            document = XpSharedPtr<HfDocument>();
        }
        Open(3000, 2000);
        bool closed = false;
        controller->m_dialog->SetWillClose([&closed] { closed = true; });
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                if (run.Builder() == "PrintPanel")
                {
                    run.Cancel();
                    return;
                }
                ASSERT_EQ(run.Builder(), "ProgressDialog");
                progressShown = true;
                Click(run, "m_buttonAbort");
            });
        controller->onPrint();
        if (progressShown)
        {
            EXPECT_FALSE(closed);
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
    EXPECT_TRUE(progressShown);
}

// The converter's build: the dialog takes the live document alone and prints its current development at
// the converter's full-size level.
class ConverterPrintDialog : public PrintDialogTest
{
protected:
    ConverterPrintDialog() : PrintDialogTest({{"Common/Name", "x"}}, HfProgramKind::Converter) {}
    void TearDown() override
    {
        controller.reset();
        if (document)
            HfGetDocumentController()->CloseDocument(document);
        document = XpSharedPtr<HfDocument>();
        PrintDialogTest::TearDown();
    }

    // The document's main image at the full-size level as the display shows it, within its valid area.
    QImage Displayed()
    {
        HfDocumentController::hfNeedPixmapParameters request;
        request.m_resolution = hfImageResolutionConverterFull;
        request.m_singleResolution = true;
        request.m_effectFlags = 3;
        HfGetDocumentController()->NeedPixmap(document, request, false);
        HfGetConvertManager()->WaitUntilIdle();
        HfImage* image = document->GetImage(hfImageTypeMain);
        const XpSharedPtr<HfPixmap> display = image->GetPixmap(hfPixmapTypeCache7, hfImageResolutionConverterFull);
        if (!display || !display->GetTileArray().IsValid())
            return QImage();
        const XpRectTemplate<long> valid = image->GetValidImageRect(hfPixmapTypeCache7, hfImageResolutionConverterFull);
        const auto* bitmap = static_cast<const XpBitmapImage*>(display->GetPixmap()->GetPrivateHandle());
        const QImage whole(bitmap->m_data, bitmap->m_width, bitmap->m_height, bitmap->m_rowBytes,
                           QImage::Format_RGBA8888_Premultiplied);
        return whole.copy(int(valid.left), int(valid.top), int(valid.Width()), int(valid.Height()))
            .convertToFormat(QImage::Format_RGB888);
    }

    // The largest difference of one channel's mean over blocks of 10 x 10 pixels: the printed image
    // comes back from the PDF through a lossy encoding.
    static int BlockDistance(const QImage& a, const QImage& b)
    {
        const QImage left = a.convertToFormat(QImage::Format_RGB888);
        const QImage right = b.convertToFormat(QImage::Format_RGB888);
        int worst = 0;
        for (int by = 0; by + 10 <= left.height(); by += 10)
            for (int bx = 0; bx + 10 <= left.width(); bx += 10)
            {
                int sums[2][3] = {};
                for (int y = by; y < by + 10; ++y)
                    for (int x = bx; x < bx + 10; ++x)
                        for (int side = 0; side < 2; ++side)
                        {
                            const QColor c = (side == 0 ? left : right).pixelColor(x, y);
                            sums[side][0] += c.red();
                            sums[side][1] += c.green();
                            sums[side][2] += c.blue();
                        }
                for (int channel = 0; channel < 3; ++channel)
                    worst = std::max(worst, std::abs(sums[0][channel] - sums[1][channel]) / 100);
            }
        return worst;
    }

    XpSharedPtr<HfDocument> document;
    std::shared_ptr<PrintDialogController> controller;
};

TEST_F(ConverterPrintDialog, ACameraFileWithVersionsPrintsItsCurrentDevelopment)
{
    const std::string path = m_folder + "/DSC00001.ZRW";
    const rawfixture::Bytes camera = hftest::ThreeVersionZrw(600, 400);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(camera.begin(), camera.end())));
    long error = -1;
    document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
    ASSERT_TRUE(document);
    ASSERT_EQ(error, 0);
    const std::string current = hftest::S(document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetName());

    controller = PrintDialogController::_createWindow();
    ASSERT_TRUE(controller);
    controller->_initialize(document);
    ASSERT_TRUE(PumpUntil([&] { return !controller->m_pViewPrintPreview->IsPixmapPending(); },
                          std::chrono::milliseconds(60000)));
    const XpSharedPtr<HfPixmap> print = controller->m_pViewPrintPreview->GetPixmapCache(true);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->GetResolution(), hfImageResolutionConverterFull);
    const XpRectTemplate<long> valid =
        document->GetImage(hfImageTypeMain)->GetValidImageRect(hfPixmapTypeCache8, hfImageResolutionConverterFull);
    // Landscape from the full-size level's image.
    EXPECT_EQ(plat::PrintInfo::Shared().Orientation(), plat::PageOrientation::landscape);

    bool closed = false;
    controller->m_dialog->SetWillClose(
        [&closed, self = controller.get()]
        {
            closed = true;
            self->windowWillClose();
        });
    plat::ModalScript::Set([](plat::ModalRun& run) { run.AnswerPaths({}); });
    controller->onPrint();
    EXPECT_TRUE(closed);

    // One image on the page, at the full-size level's size.
    const std::string list = Shell("pdfimages -list '" + output + "'");
    int images = 0;
    long width = 0, height = 0;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string page, number, type;
        if (fields >> page >> number >> type && type == "image" && fields >> width >> height)
            ++images;
    }
    EXPECT_EQ(images, 1) << list;
    EXPECT_EQ(width, valid.Width()) << list;
    EXPECT_EQ(height, valid.Height()) << list;

    // Its pixels are the current development's, which the document keeps; another version's differ.
    const std::string prefix = m_folder + "/printed";
    Shell("pdfimages -png '" + output + "' '" + prefix + "'");
    const QImage printed = QImage(QString::fromStdString(prefix + "-000.png"));
    EXPECT_EQ(hftest::S(document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetName()), current);
    const QImage developed = Displayed();
    ASSERT_EQ(printed.size(), developed.size());
    const int toCurrent = BlockDistance(printed, developed);
    EXPECT_LE(toCurrent, 16);

    for (unsigned long other : {0ul, 1ul})
    {
        document->WriteLock();
        const XpSharedPtr<HfVersionData> version = document->GetVersionManager()->GetVersionByIndex(other);
        HfImage* image = document->GetImage(hfImageTypeMain);
        if (version)
            image->SetDevelopmentParameters(version->GetDevelopmentParameters());
        image->InvalidateAllTypes();
        document->WriteUnlock();
        ASSERT_TRUE(version);
        EXPECT_GT(BlockDistance(printed, Displayed()), 40) << other;
    }
}

} // namespace
