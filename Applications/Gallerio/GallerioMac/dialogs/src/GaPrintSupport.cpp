/*
 * Supports the print dialog: the printer list, the page preview, the stored panel size and a
 * colour profile's bytes. GaPreviewHost turns a paint request into a y-up drawing context, makes
 * it current and calls its draw callback. GaDrawPreviewBackground and GaDrawPreviewPaper fetch
 * that current context themselves and draw nothing when there is none, so they have to run while a
 * context is current.
 */
#include "GaPrintSupport.h"

#include <fstream>
#include <iterator>

#include "XpGeometry.h"
#include "XpPathUtil.h"
#include "XpRegistry.h"
#include "plat/Controls.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

namespace
{

const char kWidth[] = "NormalPosition_Width";
const char kHeight[] = "NormalPosition_Height";

} // namespace

void GaFillPrinterCombo(plat::NativeControl& combo, const std::string& selected)
{
    // Emptied first, so that refilling the combo does not list the printers twice.
    combo.RemoveAllItems();
    for (const std::string& name : plat::PrinterList::Names())
        combo.AddItem(name);
    const long index = combo.IndexOfTitle(selected);
    if (index >= 0)
        combo.SelectItem(index);
    // Set even when no item matched, so the combo's text is the requested name although the
    // printer is not in the list.
    combo.SetStringValue(selected);
}

bool GaRunPageLayout(plat::Panel&, plat::PrintInfo& info)
{
    // The panel's window level has no form here: the page-layout panel is modal above it anyway.
    return plat::PageLayoutPanel::RunModal(info);
}

void GaDrawPreviewBackground(const plat::PrintRect& rect)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr)
        return;
    plat::FillRectYUp(*context, rect.x, rect.y, rect.width, rect.height, 198, 198, 198);
    plat::FrameRectYUp(*context, rect.x, rect.y, rect.width, rect.height, 1.5, 155, 155, 155);
}

plat::PrintRect GaDrawPreviewPaper(const plat::PrintInfo& info, const plat::PrintRect& rect)
{
    plat::DrawingContext* context = plat::CurrentContext();
    if (context == nullptr)
        return {};
    const plat::PrintRect paperBounds = info.PaperBounds();
    XpRectTemplate<long> paper(0, 0, static_cast<long>(paperBounds.width), static_cast<long>(paperBounds.height));
    const long left = static_cast<long>(rect.x);
    const long bottom = static_cast<long>(rect.y);
    // The rectangle's lower edge is passed in the top slot, so after the fit paper.top is the
    // paper's lower edge in y-up points. The casts drop fractions: an x of 10.9 becomes 10.
    paper.FitInsideAndArrangeCenter(XpRectTemplate<long>(left, bottom, left + static_cast<long>(rect.width),
                                                         bottom + static_cast<long>(rect.height)));
    // Screen points per paper point, taken from the fitted width. A paper 600 wide fitted to 300
    // gives 0.5, so a printable area starting at x 20 is drawn 10 points right of paper.left. A
    // zero-width paper gives 0 instead of a division by zero.
    const double scale = paperBounds.width != 0.0 ? static_cast<double>(paper.Width()) / paperBounds.width : 0.0;
    plat::FillRectYUp(*context, static_cast<double>(paper.left), static_cast<double>(paper.top),
                      static_cast<double>(paper.Width()), static_cast<double>(paper.Height()), 255, 255, 255);
    const plat::PrintRect imageable = info.ImageableBounds();
    const plat::PrintRect printable{imageable.x * scale + static_cast<double>(paper.left),
                                    imageable.y * scale + static_cast<double>(paper.top), imageable.width * scale,
                                    imageable.height * scale};
    plat::FrameRectYUp(*context, printable.x, printable.y, printable.width, printable.height, 1.0, 200, 200, 200);
    // The caller gets the printable area in preview coordinates, already scaled and offset;
    // without a context it gets an empty rectangle.
    return printable;
}

GaPreviewHost::GaPreviewHost(plat::NativeView& parent, const plat::ViewRect& frame,
                             std::function<void(const plat::PrintRect&)> draw)
    : m_draw(std::move(draw))
{
    m_view = plat::NativeView::Create(&parent, this, frame);
    m_view->SetOpaque(true);
}

GaPreviewHost::~GaPreviewHost()
{
    // The view holds this host as its client, so the link is cut before the host is gone.
    m_view->SetClient(nullptr);
}

void GaPreviewHost::SetNeedsDisplay()
{
    m_view->Invalidate();
}

bool GaPreviewHost::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr || !m_draw)
        return true;
    plat::DrawingContext context(*backing);
    if (!context.IsValid())
        return true;
    const plat::ViewRect bounds = m_view->Bounds();
    // Makes y count upwards from the view's bottom edge, as the y-up drawing helpers and the
    // callback's rectangle expect.
    context.SetYUpHeight(static_cast<double>(bounds.height));
    // Current just for the callback. Declared after the context, the scope is destroyed before it,
    // so the current pointer does not outlast what it points to.
    plat::CurrentContextScope current(&context);
    m_draw({0.0, 0.0, static_cast<double>(bounds.width), static_cast<double>(bounds.height)});
    return true;
}

void GaRestorePanelFrame(plat::Panel& dialog, const XpRegistry& section)
{
    // The width key stands for a stored size; without it the panel keeps the frame it has.
    if (!section.IsExists(kWidth))
        return;
    const long width = section.FindInt32(kWidth, 0);
    const long height = section.FindInt32(kHeight, 0);
    dialog.SetFrame({0, 0, width, height});
}

void GaStorePanelFrame(const plat::Panel& dialog, XpRegistry& section)
{
    const plat::ViewRect frame = dialog.Frame();
    section.AddInt32(kWidth, static_cast<long>(frame.width));
    section.AddInt32(kHeight, static_cast<long>(frame.height));
}

std::shared_ptr<const std::vector<unsigned char>> GaAdobeRgbProfileData()
{
    const XpStringT<char> path = XpPathUtil::FindApplicationSpecifiedFile(XpStringT<char>("Tavu_AdobeRGB_1998.icc"));
    if (path.IsEmpty())
        return nullptr;
    std::ifstream file(path.GetBuffer(), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be opened yields no bytes, so the empty test covers that case as well
    // as an empty file.
    if (file.bad() || bytes.empty())
        return nullptr;
    return std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
}
