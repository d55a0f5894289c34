/*
 * Builds a panel that stacks a version palette inside a titled container and keeps it in step with
 * the current development view. Create makes the native view, floating window, container and
 * palette; _initialize then puts the container in the stack and hands it the palette, and
 * _reinitialize connects the development view through the adapter link. Refresh requests are
 * folded into one task on the main thread, guarded by the link's liveness token. Frame changes of
 * the panel are passed down to the container by stretch.
 */
#include "HmVersionPanelView.h"

#include <algorithm>
#include <cmath>

#include "DevVersionPaletteView.h"
#include "HfApplication.h"
#include "HfViewDevelopment.h"
#include "HmAdapters.h"
#include "HmApplicationInterfaces.h"
#include "HmWidgetWindow.h"
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"
#include "plat/MainThreadQueue.h"
#include "plat/NamedImage.h"

namespace
{

constexpr const char* kTitleKey = "Strings/PaletteTitle/VersionStack";

// Turns a grey level from 0 to 1 into a byte, clamping first so that out-of-range input cannot
// leave 0 to 255: 0.5 gives 127.5 and rounds to 128, and 1.2 gives 255.
int Grey(double g)
{
    return static_cast<int>(std::lround(std::clamp(g, 0.0, 1.0) * 255.0));
}

} // namespace

// ---- the container ---------------------------------------------------------------------------------------

void HmVersionWidgetView::drawRect(const plat::ViewRect& dirty)
{
    // The base class paints first, so that the box and chevron end up on top of it.
    HmWidgetView::drawRect(dirty);
    plat::Bitmap* backing = view().Backing();
    if (backing == nullptr)
    {
        return;
    }
    const double h = height();
    plat::DrawingContext context(*backing);
    context.SetYUpHeight(h);
    const int fill = Grey(0.9);
    const int line = Grey(0.3);
    // The box hangs 5 points below the top edge: with a height of 255 it runs from 235 to 250,
    // counted upwards.
    plat::FillRectYUp(context, 5, h - 20, 13, 15, fill, fill, fill);
    plat::FrameRectYUp(context, 5, h - 20, 13, 15, 1.0, line, line, line);
    // Composited with the image's bottom-left corner at the point (y-up).
    const bool closed = isClose();
    m_chevron = closed ? "chevron_icon_up" : "chevron_icon_down";
    if (const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage(m_chevron))
    {
        const double x = closed ? 4 : 3;
        const double y = closed ? h - 20 : h - 21;
        // Turns the y-up bottom edge into the y-down top edge that DrawImageAt is given. The
        // height cancels out, so the chevron keeps its distance from the top: a closed container
        // puts a 10-pixel-high image at 20 - 10 = 10.
        plat::DrawImageAt(context, *image, x, h - y - static_cast<double>(image->Height()));
    }
}

// ---- the panel -------------------------------------------------------------------------------------------

std::unique_ptr<HmVersionPanelView> HmVersionPanelView::Create(plat::NativeView& parent,
                                                               const plat::ViewRect& frame)
{
    std::unique_ptr<HmVersionPanelView> panel(new HmVersionPanelView);
    panel->m_view = plat::NativeView::Create(&parent, panel.get(), frame);
    // It draws nothing of its own: what lies under it shows beside the container.
    panel->m_view->SetOpaque(false);
    panel->m_floatingWindow = std::make_unique<HmWidgetWindow>(
        plat::ViewRect{100, 100, 294, 255}, HmWidgetWindow::AutosaveNameForTitleKey(kTitleKey));
    panel->m_container = std::make_unique<HmVersionWidgetView>(*panel->m_view, plat::ViewRect{0, 0, 310, 255},
                                                               panel->m_floatingWindow.get());
    panel->m_container->setContainer(panel.get());
    panel->m_palette = DevVersionPaletteView::Create(nullptr, {0, 0});
    panel->m_link = std::make_unique<HmAdapterLink>(*panel);
    // Plain pointers to the palette and container held by m_palette and m_container; they are
    // valid only as long as those members are.
    panel->m_Version = panel->m_palette.get();
    panel->m_VersionView = panel->m_container.get();
    return panel;
}

HmVersionPanelView::~HmVersionPanelView()
{
    // The link is cut first, while the panel's members still exist. After that the native view
    // forgets its client, so no frame event can reach stretch once the stack is being emptied.
    m_link->Cut(m_plugged);
    m_view->SetClient(nullptr);
    m_subviews.clear();
    m_container->setContainer(nullptr);
}

void HmVersionPanelView::_initialize()
{
    // A repeated call must not add the container twice, since _resize would then count its height
    // twice: 510 instead of 255.
    if (std::find(m_subviews.begin(), m_subviews.end(), m_VersionView) == m_subviews.end())
    {
        m_subviews.push_back(m_VersionView);
    }
    m_VersionView->setView(m_Version);
    const XpStringT<char> title = HfFindString(kTitleKey);
    // A string without a buffer becomes an empty title, because setTitle is not to be handed a
    // null pointer.
    m_VersionView->setTitle(title.GetBuffer() != nullptr ? title.GetBuffer() : "");
    _resize();
}

void HmVersionPanelView::_reinitialize()
{
    HmApplicationServices* application = HmGetApplicationServices();
    HfViewDevelopment* view = application != nullptr ? application->getHfViewDevelopment() : nullptr;
    // The palette is told of the view even when there is none; only the link work below needs a
    // real one.
    m_Version->_initialize(nullptr, view);
    if (view == nullptr)
    {
        return;
    }
    if (m_plugged != nullptr && m_plugged != view)
    {
        // Another view than before: the old one no longer reaches the panel.
        m_plugged->SetAdapterPointers(nullptr, nullptr, nullptr);
    }
    m_link->Install(*view);
    // Remembered so that a later switch can unplug this view and the destructor can pass it to
    // Cut.
    m_plugged = view;
}

// Stacks the containers from y = 0 downwards in list order, keeping their x, width and height,
// then makes the panel exactly as high as their sum. The callback runs last, when the panel's new
// frame is in place.
void HmVersionPanelView::_resize()
{
    long y = 0;
    for (HmVersionWidgetView* subview : m_subviews)
    {
        const plat::ViewRect frame = subview->view().Frame();
        subview->view().SetFrame({frame.x, y, frame.width, frame.height});
        y += frame.height;
    }
    const plat::ViewRect own = m_view->Frame();
    m_view->SetFrame({own.x, own.y, own.width, y});
    if (m_didResize)
        m_didResize();
}

void HmVersionPanelView::resizeVersionList()
{
    const plat::ViewRect own = m_view->Frame();
    for (HmVersionWidgetView* subview : m_subviews)
    {
        subview->view().SetFrame(own);
    }
}

// Null until _initialize has filled the stack, which is why stretch checks the result.
HmVersionWidgetView* HmVersionPanelView::versionView()
{
    return m_subviews.empty() ? nullptr : m_subviews.front();
}

bool HmVersionPanelView::PostNotification(const XpSharedPtr<HfNotification>&)
{
    return true;
}

void HmVersionPanelView::UpdateUI()
{
    // Only the first request of a burst posts a task; the others return while the flag is still
    // up.
    if (m_refreshQueued->exchange(true))
    {
        return;
    }
    // The palette is touched on the main thread only, and only while the panel lives.
    std::weak_ptr<const bool> alive = m_link->Alive();
    // The task holds its own share of the flag, because it may run after the panel is gone and
    // still has to write to it.
    std::shared_ptr<std::atomic<bool>> queued = m_refreshQueued;
    HmVersionPanelView* self = this;
    plat::MainThreadQueue::Instance().Post(
        [alive, queued, self]
        {
            // Lowered before the refresh, so that a request made during _updateControls queues
            // another task instead of being lost.
            queued->store(false);
            if (HmAdapterLink::IsAlive(alive))
            {
                self->m_Version->_updateControls();
            }
        });
}

void HmVersionPanelView::_updatePalettes()
{
    UpdateUI();
}

void HmVersionPanelView::_enable(bool enable, int)
{
    m_Version->_enableControls(enable);
}

void HmVersionPanelView::_setHiddenPalettes(bool hidden)
{
    m_VersionView->setHiddenIfFloating(hidden);
}

void HmVersionPanelView::_resetPalettes()
{
    m_VersionView->resetPalette();
}

// Gives the container the panel's height and leaves its x, y and width alone. The frame is set
// only when it differs, but strecth runs either way, so the contents are laid out even if the
// container already had the right size.
void HmVersionPanelView::stretch()
{
    HmVersionWidgetView* container = versionView();
    if (container == nullptr)
    {
        return;
    }
    const plat::ViewRect bounds = m_view->Bounds();
    const plat::ViewRect frame = container->view().Frame();
    const plat::ViewRect stretched{frame.x, frame.y, frame.width, bounds.height};
    if (frame != stretched)
    {
        container->view().SetFrame(stretched);
    }
    container->strecth(stretched);
}

bool HmVersionPanelView::OnView(plat::ViewEvent event)
{
    // The view reports its first frame while it is being made.
    if (event == plat::ViewEvent::frameChanged && m_view)
    {
        stretch();
    }
    return false;
}

bool HmVersionPanelView::OnPaint(const plat::ViewRect&)
{
    // Laid out on frame changes and when the container comes: nothing to draw of its own.
    return false;
}
