// Both print dialogs on a real display: the preview's grey background, the paper fitted and centred in
// it less 16 points (±1 px), the printable area framed in (200, 200, 200), and the pictures where the
// layout puts them: the index print's first-sheet cells at their mapped rectangles, the print dialog's
// image at its destination. On the offscreen platform the same checks run on the dialog's own rendering.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cmath>

#include "HbContents.h"
#include "HfDocumentController.h"
#include "HfViewPrintPreview.h"
#include "IndexPrintDialogController.h"
#include "PrintDialogController.h"
#include "PrintTestSupport.h"
#include "XpBitmapImage.h"
#include "XpPixmapDrawing.h"

// Runs each print dialog modally while a script, called from inside that run, grabs the preview
// and compares single pixels with positions worked out in the test. checkPaper derives the paper's
// place from the size of the grab alone and hands back the printable rectangle; the print dialog
// test passes that to the view's own Destination to locate the image, while the index print test
// takes its cells from the controller's preview. Layout rectangles are y-up but image rows count
// from the top, so a y is subtracted from the image height before a pixel is read. The script has
// to be set before doModal, and it ends the run with StopModal.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

const hftest::Texts kStrings = {
    {"Messages/DocumentRead/OpenTIFFFileAtFirst", "TIFF opened"},
    {"IndexPrint/Vertical", "Down"},
    {"IndexPrint/Line", "Across"},
    {"IndexPrint/DisplayItem", "Lines..."},
    {"IndexPrint/IndexPrintSetting", "Sheet"},
};

QImage grabView(QWidget& view)
{
    // Offscreen there is no desktop to capture, so the widget renders itself. Otherwise the
    // screen's pixels are read at the view's global position, which is why callers first wait for
    // the dialog to be exposed.
    if (QGuiApplication::platformName() == "offscreen")
        return view.grab().toImage();
    const QPoint origin = view.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), view.width(), view.height()).toImage();
}

// Compares channel by channel, so a difference of up to the tolerance is allowed in red, green and
// blue at once.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class PrintScreen : public PrintDialogTest
{
protected:
    PrintScreen() : PrintDialogTest(kStrings) {}
    void SetUp() override
    {
        PrintDialogTest::SetUp();
        // The text is the one kStrings supplies for the TIFF message, so the two must change
        // together.
        m_answerer.Answer("TIFF opened", xfPromptButtonOK);
    }

    // The preview (height h, y-up inside) grabbed: background, paper and printable frame for paper
    // `paperW` x `paperH` with `margin`-point margins. Answers the printable rectangle (y-up).
    plat::PrintRect checkPaper(const QImage& image, double paperW, double paperH, double margin, const char* png)
    {
        image.save(QString::fromLatin1(XP_SCREENSHOT_DIR "/") + QString::fromLatin1(png));
        const int w = image.width();
        const int h = image.height();
        // Column 4 lies inside the 16-pixel border kept free around the paper, so it shows
        // background whatever the paper's shape.
        EXPECT_EQ(image.pixelColor(4, h / 2), QColor(198, 198, 198)) << png;
        // The paper fitted into the view less 16 on each side, centred.
        const double boxW = w - 32.0, boxH = h - 32.0;
        long fittedW = 0, fittedH = 0;
        // Cross-multiplied comparison of the two shapes: true when the paper is narrower than the
        // box, so that height limits it. For 842 x 595 paper in a 452 x 332 view the box is 420 x
        // 300; 842 * 300 = 252600 is not below 595 * 420 = 249900, so width limits and the fitted
        // size is 420 x 296.
        if (paperW * boxH < paperH * boxW)
        {
            fittedW = static_cast<long>(static_cast<long>(paperW) * static_cast<long>(boxH) / static_cast<long>(paperH));
            fittedH = static_cast<long>(boxH);
        }
        else
        {
            fittedW = static_cast<long>(boxW);
            fittedH = static_cast<long>(static_cast<long>(paperH) * static_cast<long>(boxW) / static_cast<long>(paperW));
        }
        // Whole-number arithmetic throughout, so halves are dropped: in the 452 x 332 example left
        // is 16 and bottom is 16 + (300 - 296) / 2 = 18.
        const long left = 16 + (static_cast<long>(boxW) - fittedW) / 2;
        const long bottom = 16 + (static_cast<long>(boxH) - fittedH) / 2;
        const int row = h - static_cast<int>(bottom) - 2; // just above the paper's lower edge
        // First and last exactly white pixels of the row give the paper's edges, since the
        // background is grey. With no white at all both stay -1 and the left edge check fails.
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (image.pixelColor(x, row) == QColor(Qt::white))
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        EXPECT_LE(std::abs(first - static_cast<int>(left)), 1) << png;
        // last is the final white column itself, so one is added to compare it with the exclusive
        // right edge.
        EXPECT_LE(std::abs(last + 1 - static_cast<int>(left + fittedW)), 1) << png;
        // Pixels per point, taken from the fitted width and used for both directions; the
        // truncated height can differ from it by less than a pixel.
        const double scale = static_cast<double>(fittedW) / paperW;
        const plat::PrintRect printable{margin * scale + left, margin * scale + bottom, (paperW - 2 * margin) * scale,
                                        (paperH - 2 * margin) * scale};
        // The frame's left edge just below its top, where no picture lies.
        const int frameX = static_cast<int>(std::floor(printable.x));
        const int frameY = h - static_cast<int>(printable.y + printable.height) + 3;
        bool framed = false;
        for (int x = frameX - 1; x <= frameX + 1; ++x)
            framed = framed || near(image.pixelColor(x, frameY), QColor(200, 200, 200), 2);
        EXPECT_TRUE(framed) << png << " frame at " << frameX;
        return printable;
    }

    XpSharedPtr<HfDocument> document;
};

TEST_F(PrintScreen, IndexPrintPreviewShowsThePaperAndTheFirstSheetsCells)
{
    IndexPrintDialogPreviewView::ContentsVector objects;
    std::vector<XpSharedPtr<XpPixmapBase>> thumbnails;
    // Five items for a sheet of two by two: the fifth does not fit, so exactly four cells are
    // expected below.
    for (int i = 0; i < 5; ++i)
    {
        XpSharedPtr<HbContents> item(new HbContents(XpStringT<char>("IMG.JPG"), XpSharedPtr<HbContents>(),
                                                    XpStringT<char>("/nowhere/IMG.JPG")));
        item->SetVersionCount(1);
        item->SetVersionCurrent(0);
        XpSharedPtr<XpPixmapBase> thumbnail(XpNewPixmap<XpPixmapCache>(160, 120));
        // One flat colour, so that any point within a drawn thumbnail can be recognised even after
        // scaling.
        XpWrapBitmapImage(static_cast<const XpBitmapImage*>(thumbnail->GetPrivateHandle()))->Image().fill(QColor(40, 90, 160));
        thumbnails.push_back(thumbnail);
        item->SetThumbnail(thumbnail, 0);
        objects.push_back(XpSharedPtr<HbUIObjectContents>(new HbUIObjectContents(item)));
    }
    // Stored before the controller is created, so the layout is already in place when the dialog
    // is set up.
    Store("IndexPrint", {{"ImagesAcross", 2}, {"ImagesDown", 2}});
    auto controller = IndexPrintDialogController::_createWindow();
    ASSERT_TRUE(controller);
    controller->_initialize(&objects);
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            auto* dialog = static_cast<QWidget*>(run.NativeHandle());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 30000));
            QWidget* preview = Outlet(run, "m_viewPreview");
            ASSERT_NE(preview, nullptr);
            // Painted at once, then pending events are handled, so the grab finds the finished
            // preview.
            preview->repaint();
            QCoreApplication::processEvents();
            const QImage image = grabView(*preview);
            checkPaper(image, 842, 595, 18, "indexprint.png");
            const auto& cells = controller->m_viewPreview->PreviewItems();
            ASSERT_EQ(cells.size(), 4u);
            for (const auto& cell : cells)
            {
                XpRectTemplate<long> valid;
                cell->GetParts().back()->GetValidPartsRect(valid);
                // Starts at the thumbnail's own size and is fitted into the rectangle of the
                // cell's last part, giving the place where the picture should be drawn.
                XpRectTemplate<long> picture(0, 0, 160, 120);
                picture.FitInsideAndArrangeCenter(valid);
                const int x = static_cast<int>((picture.left + picture.right) / 2);
                // The midpoint is the same whichever of top and bottom is larger, so only the turn
                // from y-up to image rows matters.
                const int y = image.height() - static_cast<int>((picture.top + picture.bottom) / 2);
                EXPECT_TRUE(near(image.pixelColor(x, y), QColor(40, 90, 160), 2)) << x << "," << y;
                // Just outside the picture's left edge: the paper.
                EXPECT_EQ(image.pixelColor(static_cast<int>(picture.left) - 2, y), QColor(Qt::white));
            }
            run.GetPanel()->StopModal();
        });
    controller->doModal();
}

TEST_F(PrintScreen, PrintPreviewShowsThePaperAndTheImageAtItsDestination)
{
    long error = 0;
    document = HfGetDocumentController()->OpenDocument(Tiff("screen.tif", 600, 400).c_str(), error, nullptr);
    ASSERT_TRUE(document);
    auto controller = PrintDialogController::_createWindow();
    ASSERT_TRUE(controller);
    controller->_initialize(document, -1);
    // The preview's pixmap is not ready as soon as the controller is initialised; grabbing while
    // it is pending could miss the image.
    ASSERT_TRUE(PumpUntil([&] { return !controller->m_pViewPrintPreview->IsPixmapPending(); }));
    controller->m_viewPreview->setPrintType(true);
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            auto* dialog = static_cast<QWidget*>(run.NativeHandle());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 30000));
            QWidget* preview = Outlet(run, "m_viewPreview");
            ASSERT_NE(preview, nullptr);
            preview->repaint();
            QCoreApplication::processEvents();
            const QImage image = grabView(*preview);
            const plat::PrintRect printable = checkPaper(image, 842, 595, 18, "print.png");
            // The final true matches the setPrintType(true) above, and the source rectangle
            // matches the 600 x 400 TIFF; change either pair together.
            const plat::PrintRect destination =
                PrintDialogPreviewView::Destination(printable, XpRectTemplate<long>(0, 0, 600, 400), true);
            const int x = static_cast<int>(destination.x + destination.width / 2);
            const int y = image.height() - static_cast<int>(destination.y + destination.height / 2);
            EXPECT_TRUE(near(image.pixelColor(x, y), QColor(40, 100, 160), 2)) << image.pixelColor(x, y).name().toStdString();
            // Fitted by width: the paper shows above and below the image.
            const int above = image.height() - static_cast<int>(destination.y + destination.height) - 2;
            EXPECT_EQ(image.pixelColor(x, above), QColor(Qt::white));
            run.GetPanel()->StopModal();
        });
    controller->doModal();
    // The controller was given the document, so it is released before the document is closed.
    controller.reset();
    HfGetDocumentController()->CloseDocument(document);
}

} // namespace
