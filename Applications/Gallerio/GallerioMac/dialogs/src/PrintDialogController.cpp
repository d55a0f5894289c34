/*
 * Runs the print dialog: a live preview, the page options, and the print job itself. The
 * controller feeds one preview view with a pixmap source, the shared print info and the fit or
 * fill choice, and the same view draws both the screen preview and the printed page. Option
 * handlers write to the print info or the preview and then mark it for redraw, while finished
 * conversions ask for a redraw through UpdateUI. initialize must come before doModal, as it
 * creates the source and reads the stored settings; closing the window stores them again.
 */
#include "PrintDialogController.h"

#include <cmath>
#include <cstdio>

#include <QPainter>

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfViewPrintPreview.h"
#include "ProgressDialogController.h"
#include "XpBitmapImage.h"
#include "XpPixmapDrawing.h"
#include "XpRegistry.h"
#include "nibs/PrintDialogNib.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/MainThreadQueue.h"

namespace
{

const char kSection[] = "Print";
const char kPrintType[] = "PrintType";
const char kColorManagement[] = "ColorManagement";
constexpr double kPreviewInset = 16.0;
// A difference up to this many points keeps the printable area's own extent.
constexpr long kSnap = 2;

// Lets a registry section be released through XpDestroyRegistry when it leaves scope. A null
// section is never passed on, since unique_ptr does not call its deleter for null.
struct RegistryCloser
{
    void operator()(XpRegistry* registry) const { XpDestroyRegistry(registry); }
};
using Registry = std::unique_ptr<XpRegistry, RegistryCloser>;

// Position and extent are cut to whole numbers separately, so the far edge is not the cut of the
// real one: x 10.7 with width 99.9 gives 10 to 109, not 110. The lower y goes in as the
// rectangle's top.
XpRectTemplate<long> Truncated(const plat::PrintRect& rect)
{
    const long left = static_cast<long>(rect.x);
    const long bottom = static_cast<long>(rect.y);
    return XpRectTemplate<long>(left, bottom, left + static_cast<long>(rect.width),
                                bottom + static_cast<long>(rect.height));
}

} // namespace

// --- preview view

void PrintDialogPreviewView::drawRect(const plat::PrintRect& rect)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr)
        return;
    // On paper only the image is drawn, in the print info's imageable bounds, and the rectangle
    // passed in is ignored. Background and sheet belong to the screen preview.
    if (context->IsPrinting())
    {
        if (m_pCurrentPrintInfo != nullptr)
            drawImage(m_pCurrentPrintInfo->ImageableBounds(), false);
        return;
    }
    drawBackground(rect);
    // A view of 400 by 300 leaves 368 by 268 for the sheet. The image goes into the printable part
    // that drawPaper returns, not into the whole sheet.
    const plat::PrintRect printable = drawPaper({rect.x + kPreviewInset, rect.y + kPreviewInset,
                                                 rect.width - 2 * kPreviewInset, rect.height - 2 * kPreviewInset});
    drawImage(printable, true);
}

void PrintDialogPreviewView::drawBackground(const plat::PrintRect& rect)
{
    GaDrawPreviewBackground(rect);
}

plat::PrintRect PrintDialogPreviewView::drawPaper(const plat::PrintRect& rect)
{
    return m_pCurrentPrintInfo != nullptr ? GaDrawPreviewPaper(*m_pCurrentPrintInfo, rect) : plat::PrintRect{};
}

// Scales the valid image area, centred, inside the rectangle for fit or around it for fill. Take a
// rectangle of 600 by 400 at the origin and an image of 4000 by 2000: fit gives 600 by 300 at y
// 50, and fill gives 800 by 400 at x -100, which the caller's clip cuts off.
plat::PrintRect PrintDialogPreviewView::Destination(const plat::PrintRect& rect, const XpRectTemplate<long>& valid,
                                                    bool fit)
{
    XpRectTemplate<long> target(0, 0, valid.Width(), valid.Height());
    if (fit)
        target.FitInsideAndArrangeCenter(Truncated(rect));
    else
        target.FitOutsideAndArrangeCenter(Truncated(rect));
    plat::PrintRect destination = rect;
    // Each axis is judged alone. The scaled size is in whole units, so an extent that should match
    // the rectangle can miss it slightly; keeping the rectangle's own value then avoids a thin gap
    // at the edge.
    if (std::fabs(static_cast<double>(target.Width()) - rect.width) > kSnap)
    {
        destination.x = static_cast<double>(target.left);
        destination.width = static_cast<double>(target.Width());
    }
    if (std::fabs(static_cast<double>(target.Height()) - rect.height) > kSnap)
    {
        destination.y = static_cast<double>(target.top);
        destination.height = static_cast<double>(target.Height());
    }
    return destination;
}

void PrintDialogPreviewView::drawImage(const plat::PrintRect& rect, bool toScreen)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr || !context->IsValid() || m_pViewPrintPreview == nullptr)
        return;
    // The screen and the printer have separate caches. Either may still be empty, and then no
    // image is drawn.
    const XpSharedPtr<HfPixmap> pixmap = m_pViewPrintPreview->GetPixmapCache(!toScreen);
    if (!pixmap)
        return;
    const XpPixmapBase* pixels = pixmap->GetPixmap();
    const std::unique_ptr<plat::Bitmap> bitmap =
        pixels != nullptr ? XpWrapBitmapImage(static_cast<const XpBitmapImage*>(pixels->GetPrivateHandle()))
                          : nullptr;
    if (!bitmap)
    {
        std::fprintf(stderr, "PrintDialogPreviewView: the image has no native image\n");
        return;
    }
    const XpSharedPtr<HfDocument> document = m_pViewPrintPreview->GetDocument();
    HfImage* image = document ? document->GetImage(hfImageTypeMain) : nullptr;
    if (image == nullptr)
        return;
    // Asked for with this pixmap's own type and resolution, so that the result is in the pixels of
    // the bitmap drawn below.
    const XpRectTemplate<long> valid = image->GetValidImageRect(pixmap->GetPixmapType(), pixmap->GetResolution());
    const plat::PrintRect destination = Destination(rect, valid, m_bInscribe);
    QPainter& painter = context->Painter();
    painter.save();
    // In fill mode the destination reaches beyond the printable area, and this clip holds the
    // image inside it. Intersecting keeps a clip that was already set, and save and restore keep
    // these settings from later drawing.
    painter.setClipRect(context->YUpRect(rect.x, rect.y, rect.width, rect.height), Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The valid rectangle in the bitmap's own rows (top first): its lower edge counted from the bottom in
    // y-up terms is the same rectangle.
    painter.drawImage(context->YUpRect(destination.x, destination.y, destination.width, destination.height),
                      bitmap->ImageInSRGB(),
                      QRectF(static_cast<double>(valid.left), static_cast<double>(valid.top),
                             static_cast<double>(valid.Width()), static_cast<double>(valid.Height())));
    painter.restore();
}

// The image is always a single page, numbered from 1.
bool PrintDialogPreviewView::knowsPageRange(long& first, long& count)
{
    first = 1;
    count = 1;
    return true;
}

// The page is the imageable area, the same rectangle that drawRect fills when printing. The page
// number plays no part, as there is only one.
plat::PrintRect PrintDialogPreviewView::rectForPage(long)
{
    return m_pCurrentPrintInfo != nullptr ? m_pCurrentPrintInfo->ImageableBounds() : plat::PrintRect{};
}

// Puts the page at the lower left of the imageable area instead of letting it be placed elsewhere
// on the sheet.
std::pair<double, double> PrintDialogPreviewView::locationOfPrintRect(const plat::PrintRect&) const
{
    if (m_pCurrentPrintInfo == nullptr)
        return {0.0, 0.0};
    const plat::PrintRect page = m_pCurrentPrintInfo->ImageableBounds();
    return {page.x, page.y};
}

std::string PrintDialogPreviewView::printJobTitle() const
{
    const XpSharedPtr<HfDocument> document =
        m_pViewPrintPreview != nullptr ? m_pViewPrintPreview->GetDocument() : XpSharedPtr<HfDocument>();
    return document ? GaStdString(document->GetName()) : std::string();
}

// --- controller

PrintDialogController::PrintDialogController() = default;

// The host goes first, before the pixmap source behind the preview is given up. The source is null
// if initialize was never called.
PrintDialogController::~PrintDialogController()
{
    m_viewPreviewHost.reset();
    if (m_pViewPrintPreview != nullptr)
        m_pViewPrintPreview->DelayDelete();
}

// The controller has to be held by a shared pointer, because UpdateUI takes a weak pointer to it.
// awakeFromNib needs m_dialog, so it runs only after the nib has been built.
std::shared_ptr<PrintDialogController> PrintDialogController::_createWindow()
{
    std::shared_ptr<PrintDialogController> controller(new PrintDialogController);
    if (!nib_print::Build(*controller))
        return nullptr;
    controller->awakeFromNib();
    return controller;
}

void PrintDialogController::awakeFromNib()
{
    m_viewPreview = std::make_unique<PrintDialogPreviewView>();
    PrintDialogController* self = this;
    m_dialog->SetWillClose([self] { self->windowWillClose(); });
}

void PrintDialogController::_initialize(const XpSharedPtr<HfDocument>& document, long versionIndex)
{
    initialize(document, &versionIndex);
}

void PrintDialogController::_initialize(const XpSharedPtr<HfDocument>& document)
{
    initialize(document, nullptr);
}

// A null index leaves the source's version as it is. The stored print type and check box state are
// read before initDialog, which uses both; without a stored section the controls keep their
// present state.
void PrintDialogController::initialize(const XpSharedPtr<HfDocument>& document, const long* versionIndex)
{
    m_pViewPrintPreview = new XfWhole<HfViewPrintPreview>();
    if (versionIndex != nullptr)
        m_pViewPrintPreview->SetVersionIndex(*versionIndex);
    m_pViewPrintPreview->SetAdapterPointers(&PostNotificationProxy, &UpdateUIProxy,
                                            static_cast<GaUIAdapterTarget*>(this));
    m_pViewPrintPreview->SetDocument(document);
    m_viewPreview->setView(m_pViewPrintPreview);
    if (Registry section{HfOpenSubRegistry(kSection)})
    {
        m_viewPreview->setPrintType(section->FindBool(kPrintType, false));
        m_checkUseColorManagement->Control().SetState(section->FindInt32(kColorManagement, 0) != 0 ? 1 : 0);
        GaRestorePanelFrame(*m_dialog, *section);
    }
    initDialog();
}

void PrintDialogController::doModal()
{
    m_dialog->SetHidesOnDeactivate(true);
    m_dialog->RunModal();
}

// The printer step comes first because it sets m_nsPrintInfo, which the rest writes to and reads.
// The page is turned to suit the image: 3000 by 2000 gives landscape and 2000 by 3000 portrait,
// while a square image, or none at all, gives landscape.
void PrintDialogController::initDialog()
{
    initComboPrinter();
    bool landscape = true;
    const XpSharedPtr<HfDocument> document = m_pViewPrintPreview->GetDocument();
    if (HfImage* image = document ? document->GetImage(hfImageTypeMain) : nullptr)
    {
        if (const XpSharedPtr<HfPixmap> renderer = image->GetRendererPixmap(HfFullSizeResolution()))
        {
            const XpRectTemplate<long> valid =
                image->GetValidImageRect(renderer->GetPixmapType(), renderer->GetResolution());
            landscape = valid.Width() >= valid.Height();
        }
    }
    m_nsPrintInfo->SetOrientation(landscape ? plat::PageOrientation::landscape : plat::PageOrientation::portrait);
    initAllPrinterSettings();
}

void PrintDialogController::initComboPrinter()
{
    // This is the shared print info and not a copy, so orientation and page changes made here are
    // seen by its other users.
    m_nsPrintInfo = &plat::PrintInfo::Shared();
    m_nsPrinter = m_nsPrintInfo->PrinterName();
    GaFillPrinterCombo(m_comboPrinter->Control(), m_nsPrinter);
    m_viewPreview->setCurrentPrintInfo(m_nsPrintInfo);
}

void PrintDialogController::initAllPrinterSettings()
{
    initPaperSize();
    initPaperOrientation();
    initPrintType();
    // The check box stands for colour space 2 and its absence for 1, as in onUseColorManagement
    // and onPrint; the three must agree. The result of NeedPixmap is not needed here, since
    // onPrint asks again before it prints.
    m_colorSpaceForPrint = m_checkUseColorManagement->Control().State() != 0 ? 2 : 1;
    m_pViewPrintPreview->NeedPixmap(static_cast<hfColorSpace>(m_colorSpaceForPrint));
}

void PrintDialogController::initPaperSize()
{
    m_textPaperSize->SetStringValue(m_nsPrintInfo->LocalizedPaperName());
}

void PrintDialogController::initPaperOrientation()
{
    m_radioPaperOrientation->SelectCell(0, m_nsPrintInfo->Orientation() == plat::PageOrientation::landscape ? 1 : 0);
}

void PrintDialogController::initPrintType()
{
    const bool fit = m_viewPreview->printType();
    // Row 0 is fit and row 1 is fill, the reverse of the bool's numeric value. onPrintType reads
    // the rows the same way.
    m_radioPrintType->SelectCell(fit ? 0 : 1, 0);
    m_viewPreview->setPrintType(fit);
    markPreview();
}

void PrintDialogController::markPreview()
{
    m_viewPreviewHost->SetNeedsDisplay();
}

bool PrintDialogController::PostNotification(const XpSharedPtr<HfNotification>&)
{
    return false;
}

void PrintDialogController::UpdateUI()
{
    // Conversions finish on dispatch threads: one pending redraw at a time reaches main.
    if (m_redrawPosted.exchange(true))
        return;
    // The post may run after the dialog is gone, so it holds a weak pointer and then does nothing.
    std::weak_ptr<PrintDialogController> weak = weak_from_this();
    plat::MainThreadQueue::Instance().Post(
        [weak]
        {
            if (const std::shared_ptr<PrintDialogController> self = weak.lock())
            {
                // Cleared before the redraw is marked, so an update that arrives from now on posts
                // again and is not lost.
                self->m_redrawPosted.store(false);
                self->markPreview();
            }
        });
}

void PrintDialogController::onPageSetup()
{
    // A confirmed page layout may have changed paper and orientation, so the controls are all read
    // again from the print info.
    if (GaRunPageLayout(*m_dialog, *m_nsPrintInfo))
    {
        m_viewPreview->setCurrentPrintInfo(m_nsPrintInfo);
        initAllPrinterSettings();
    }
    markPreview();
}

void PrintDialogController::onPaperOrientation()
{
    m_nsPrintInfo->SetOrientation(m_radioPaperOrientation->SelectedColumn() != 0 ? plat::PageOrientation::landscape
                                                                                 : plat::PageOrientation::portrait);
    markPreview();
}

void PrintDialogController::onPrintType()
{
    m_viewPreview->setPrintType(m_radioPrintType->SelectedRow() == 0);
    markPreview();
}

void PrintDialogController::onSelectPrinter()
{
    // The job's printer is chosen in the print panel; the combo keeps showing the print info's.
    plat::PrintInfo* shared = &plat::PrintInfo::Shared();
    if (shared != m_nsPrintInfo)
    {
        m_nsPrintInfo = shared;
        m_viewPreview->setCurrentPrintInfo(m_nsPrintInfo);
        initAllPrinterSettings();
    }
    GaFillPrinterCombo(m_comboPrinter->Control(), m_nsPrinter);
}

void PrintDialogController::onUseColorManagement()
{
    m_colorSpaceForPrint = m_checkUseColorManagement->Control().State() != 0 ? 2 : 1;
    m_pViewPrintPreview->NeedPixmap(static_cast<hfColorSpace>(m_colorSpaceForPrint));
}

// Blocks until the conversion for print has ended. True means it ended without an abort or an
// error; a progress window that cannot be built counts as false, and the print is then given up.
bool PrintDialogController::showProgress()
{
    const std::shared_ptr<ProgressDialogController> progress = ProgressDialogController::_createWindow();
    if (!progress)
        return false;
    progress->_initialize();
    progress->_setCommandType(10004);
    const XpSharedPtr<HfDocument> document = m_pViewPrintPreview->GetDocument();
    progress->_setDocument(&document);
    progress->_setLoopCount(1);
    const HfViewProgress::ProgressPattern pattern{20009, 20025, 10.0};
    progress->_setProgressPattern(&pattern, 1);
    progress->_setStringsBaseKey("Messages/DocumentPrint");
    // Started before the modal run without a risk of missing the end: the progress dialog gets its
    // notifications through the main thread queue, and this thread is busy until RunModal.
    progress->_startProgress();
    progress->window()->RunModal();
    return !progress->_isAborted();
}

void PrintDialogController::onPrint()
{
    m_colorSpaceForPrint = m_checkUseColorManagement->Control().State() != 0 ? 2 : 1;
    // True from NeedPixmap means the print image is still to be made, so the progress dialog waits
    // for it. An abort or an error returns to the open print dialog.
    if (m_pViewPrintPreview->NeedPixmap(static_cast<hfColorSpace>(m_colorSpaceForPrint)) && !showProgress())
        return;
    const XpSharedPtr<HfPixmap> print = m_pViewPrintPreview->GetPixmapCache(true);
    auto* native = print && print->GetPixmap() != nullptr
                       ? static_cast<XpBitmapImage*>(print->GetPixmap()->GetPrivateHandle())
                       : nullptr;
    if (native == nullptr)
    {
        std::fprintf(stderr, "PrintDialogController: no print image\n");
        return;
    }
    // Set in both cases, because the cached image may carry the profile of an earlier print made
    // with the other choice.
    native->m_profileData = m_colorSpaceForPrint == 2 ? GaAdobeRgbProfileData() : nullptr;
    // The preview view supplies the page: the operation asks it for the page range and rectangle,
    // and drawRect takes its printing branch.
    plat::PrintOperation operation(*m_viewPreview, *m_nsPrintInfo);
    operation.SetShowsPrintPanel(true);
    // The panel's window level has no form here.
    if (operation.Run())
        onCancel();
}

// Also the way out after a successful print. A print that was not carried out leaves the dialog
// open for another try.
void PrintDialogController::onCancel()
{
    m_dialog->Close();
    m_dialog->StopModal();
}

// Runs however the window is closed, so the settings are stored after a cancel as well as after a
// print. The section is created if it does not exist yet, whereas initialize only opens it.
void PrintDialogController::windowWillClose()
{
    if (Registry section{HfCreateSubRegistry(kSection)})
    {
        section->AddBool(kPrintType, m_viewPreview->printType());
        section->AddInt32(kColorManagement, m_checkUseColorManagement->Control().State() != 0 ? 1 : 0);
        GaStorePanelFrame(*m_dialog, *section);
    }
    // The image made for print is dropped with the dialog and has to be made again for the next
    // one.
    m_pViewPrintPreview->RemovePixmapCacheForPrint();
    m_dialog->StopModal();
}
