#include "HmSidePanelView.h"

#include <cmath>

#include "HmEditPanelView.h"
#include "plat/Bitmap.h"
#include "plat/DialogControls.h"
#include "plat/DrawingContext.h"

namespace
{

int Grey(double value)
{
    return static_cast<int>(std::lround(value * 255.0));
}

} // namespace

HmSidePanelView::HmSidePanelView(plat::NativeView* parent, const plat::ViewRect& frame)
    : m_view(plat::NativeView::Create(parent, this, frame))
{
    m_view->SetOpaque(false);
}

std::unique_ptr<HmSidePanelView> HmSidePanelView::Create(plat::NativeView* parent,
                                                         const plat::ViewRect& frame)
{
    return std::unique_ptr<HmSidePanelView>(new HmSidePanelView(parent, frame));
}

HmSidePanelView::~HmSidePanelView()
{
    m_view->SetClient(nullptr);
}

bool HmSidePanelView::OnPaint(const plat::ViewRect&)
{
    bool reallocated = false;
    plat::Bitmap* backing = m_view->Backing(&reallocated);
    if (backing == nullptr)
    {
        return false;
    }
    // The frame depends on the size alone: a backing of the same size holds it already. Drawn again at
    // every paint, its full-height edges cost a paint of the panel (each slider step asks for one)
    // several times the slider's own drawing.
    if (!reallocated)
    {
        return true;
    }
    const plat::ViewRect bounds = m_view->Bounds();
    plat::FillBitmapRect(*backing, {0, 0, bounds.width, bounds.height}, 0, 0, 0, 0);
    plat::DrawingContext context(*backing);
    if (!context.IsValid())
    {
        return false;
    }
    // Half-point insets put lines between pixels: they blend as on the screen they were drawn for.
    context.Painter().setRenderHint(QPainter::Antialiasing, true);
    context.SetYUpHeight(static_cast<double>(bounds.height));
    struct Edge
    {
        double inset;
        double red, green, blue;
    };
    // Each rectangle overhangs the view above and below: only the long edges show.
    const Edge edges[] = {
        {0.0, 1.0, 1.0, 1.0}, {1.5, 0.62, 0.62, 0.60}, {3.0, 0.644, 0.644, 0.625}, {4.0, 0.82, 0.82, 0.80}};
    for (const Edge& edge : edges)
    {
        plat::FrameRectYUp(context, edge.inset, -10.0 + edge.inset,
                           static_cast<double>(bounds.width) - 2 * edge.inset,
                           static_cast<double>(bounds.height) + 20.0 - 2 * edge.inset, 1.0, Grey(edge.red),
                           Grey(edge.green), Grey(edge.blue));
    }
    return true;
}

HmEditScrollView::HmEditScrollView(std::unique_ptr<plat::ScrollView> scroll) : m_scroll(std::move(scroll))
{
}

std::unique_ptr<HmEditScrollView> HmEditScrollView::Create(plat::NativeView& parent,
                                                           const plat::ViewRect& frame)
{
    std::unique_ptr<plat::ScrollView> scroll = plat::ScrollView::Create(parent, frame);
    if (!scroll)
    {
        return nullptr;
    }
    return std::unique_ptr<HmEditScrollView>(new HmEditScrollView(std::move(scroll)));
}

plat::ViewSize HmEditScrollView::contentSizeForFrameSize(plat::ViewSize frameSize, bool, bool, int)
{
    return frameSize;
}

void HmEditScrollView::setDocumentView(HmEditPanelView* panel)
{
    m_document = panel;
    m_scroll->SetDocumentView(panel != nullptr ? &panel->view() : nullptr);
}

void HmEditScrollView::_resize()
{
    if (m_document != nullptr)
    {
        m_document->_resize();
    }
}
