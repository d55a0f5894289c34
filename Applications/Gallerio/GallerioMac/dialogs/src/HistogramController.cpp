/*
 * Runs the histogram palette. HistogramController::init builds the window, initialises its
 * HistogramView and shows or hides the palette by its stored flag. A pixmap then goes from the
 * controller to the view, whose framework view counts it and draws a picture; invalidating the
 * view leads to drawRect, which just copies that picture. The pop-up and the buttons change the
 * visible or front histogram and take the same route of redrawing the picture, then invalidating.
 */
#include "HistogramController.h"

#include <iterator>

#include "HfDevelopmentParameters.h"
#include "HfViewHistogram.h"
#include "ParametersToneCurveView.h"
#include "XfWholeView.h"
#include "nibs/HistogramNib.h"
#include "plat/Bitmap.h"

namespace
{

// The framework view with its adapter target, so that the target goes with the view.
class GaViewHistogram : public HfViewHistogram
{
public:
    explicit GaViewHistogram(HistogramView* palette) : m_link(palette) {}
    GaPaletteLink<HistogramView> m_link;
};

// The row order is the pop-up's item order, because _initialize adds the titles and then sets the
// tags by the same index.
constexpr struct
{
    const char* key;
    long tag;
} kColorTypes[] = {
    {"Strings/Histogram/ColorType/All", HistogramView::kTagAll},
    {"Strings/Histogram/ColorType/RGB", HistogramView::kTagRGB},
    {"Strings/Histogram/ColorType/Y", HistogramView::kTagY},
};

} // namespace

HistogramView::HistogramView(std::unique_ptr<plat::ImageView> view) : m_view(std::move(view))
{
    m_view->SetPaintHandler([this](plat::Bitmap& target) { drawRect(target); });
}

HistogramView::~HistogramView()
{
    // The handler captures this, so it is removed before the members it would use are destroyed.
    m_view->SetPaintHandler(nullptr);
    if (m_pViewHistogram != nullptr)
    {
        // Deletion is deferred, so the framework view and the link inside it can outlive this
        // object; the link is detached first.
        m_link->Detach();
        m_pViewHistogram->DelayDelete();
    }
}

void HistogramView::_initialize()
{
    // A repeated call replaces the earlier framework view, which is released in the same way as in
    // the destructor.
    if (m_pViewHistogram != nullptr)
    {
        m_link->Detach();
        m_pViewHistogram->DelayDelete();
    }
    auto* view = new XfWhole<GaViewHistogram>(this);
    m_pViewHistogram = view;
    m_link = &view->m_link;
    view->SetAdapterPointers(&PostNotificationProxy, &UpdateUIProxy, m_link);
    const plat::ViewRect bounds = m_view->View().Bounds();
    m_pViewHistogram->CreateHistogramImage(bounds.width, bounds.height);
    plat::NativeControl& popup = m_popupColorType->Control();
    popup.RemoveAllItems();
    for (const auto& item : kColorTypes)
    {
        popup.AddItem(GaText(item.key));
    }
    for (long i = 0; i < static_cast<long>(std::size(kColorTypes)); ++i)
    {
        popup.SetItemTag(i, kColorTypes[i].tag);
    }
}

void HistogramView::CalcHistogramForPixmapCache(const XpPixmapCache* pixmap)
{
    if (m_pViewHistogram == nullptr)
    {
        return;
    }
    // A failed count has emptied the histograms: the picture follows, rather than showing the last one.
    XpPixmapCache none;
    if (m_pViewHistogram->CalcHistogramForPixmapCache(pixmap != nullptr ? *pixmap : none) != 0)
    {
        m_pViewHistogram->DrawHistogramImage();
    }
}

void HistogramView::drawRect(plat::Bitmap& target)
{
    HfPixmapCache* picture = m_pViewHistogram != nullptr ? m_pViewHistogram->GetPixmapCache() : nullptr;
    if (picture == nullptr || picture->GetPixmap() == nullptr)
    {
        return;
    }
    GaCopyPixmapInto(*picture->GetPixmap(), target);
}

void HistogramView::raise(long type)
{
    if (m_pViewHistogram == nullptr)
    {
        return;
    }
    m_pViewHistogram->RaiseHistogramType(static_cast<xpHistogramType>(type));
    // The picture has to be redrawn before the view is invalidated, since painting copies the
    // picture and does not compose it.
    m_pViewHistogram->DrawHistogramImage();
    m_view->View().Invalidate();
}

void HistogramView::onPopupColorType()
{
    plat::NativeControl& popup = m_popupColorType->Control();
    // A negative index means that nothing is selected, so there is no tag to read.
    const long selected = popup.SelectedIndex();
    if (selected < 0 || m_pViewHistogram == nullptr)
    {
        return;
    }
    const long tag = popup.ItemTag(selected);
    for (long type = 0; type < 4; ++type)
    {
        // Bit n of the tag decides type n. With tag 7, types 0 to 2 give 1, 2 and 4 and are shown,
        // while type 3 tests 7 & 8, gets 0 and is hidden.
        m_pViewHistogram->VisibleHistogramType(static_cast<xpHistogramType>(type), (tag & (1L << type)) != 0);
    }
    m_pViewHistogram->DrawHistogramImage();
    m_view->View().Invalidate();
    _updateControls();
}

void HistogramView::_updateControls()
{
    plat::NativeControl& popup = m_popupColorType->Control();
    const long selected = popup.SelectedIndex();
    if (selected < 0)
    {
        return;
    }
    const long tag = popup.ItemTag(selected);
    // The order has to match the histogram type numbers, because the loop uses one index for both
    // the button and the tag bit. With tag 8 just m_buttonY stays enabled, so a hidden histogram
    // cannot be raised from its button.
    GaControlOutlet* buttons[] = {m_buttonR.get(), m_buttonG.get(), m_buttonB.get(), m_buttonY.get()};
    for (long type = 0; type < 4; ++type)
    {
        buttons[type]->Control().SetEnabled((tag & (1L << type)) != 0);
    }
}

void HistogramView::UpdateUI()
{
    _updateControls();
    m_view->View().Invalidate();
}

std::unique_ptr<HistogramController> HistogramController::init()
{
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<HistogramController> controller(new HistogramController);
    if (!nib_histogram::Build(*controller))
    {
        return nullptr;
    }
    // Runs after Build, since it needs the view and the pop-up to exist already.
    controller->m_viewHistogram->_initialize();
    if (GaReadPaletteFlag(kFlag))
    {
        controller->showWindow();
    }
    else
    {
        controller->hideWindow();
    }
    return controller;
}

HistogramController::~HistogramController() = default;

void HistogramController::CalcHistogramForPixmapCache(const XpPixmapCache* pixmap)
{
    m_viewHistogram->CalcHistogramForPixmapCache(pixmap);
    // The view's own count updates the picture without asking for a repaint, so the controller
    // does that here.
    m_viewHistogram->View().View().Invalidate();
}

void HistogramController::clearData()
{
    const HfDevelopmentParameters fresh;
    setDataSet(&fresh);
}

void HistogramController::showWindow()
{
    m_window->OrderFront();
}

void HistogramController::hideWindow()
{
    m_window->OrderOut();
}

void HistogramController::windowWillClose()
{
    // Hiding alone would not be enough: init() reads this flag to decide whether the palette is
    // shown.
    GaClearPaletteFlag(kFlag);
    hideWindow();
}
