/*
 * Stacks the palettes' widgets from top to bottom in a scroll view and picks which ones show by
 * document type. _initialize fills the stack and creates the development view; _reinitialize then
 * restacks for a type and hands that view to each palette, so it has to run second. Both end their
 * stacking with _resize, which lays out m_subviews in order and grows the panel to fit.
 * Notifications and UpdateUI lead to _updatePalettes, which posts refreshes to the main queue. A
 * palette or widget may be null, and the loops here skip it.
 */
#include "HmEditPanelView.h"

#include <algorithm>
#include <cmath>

#include "DevPaletteView.h"
#include "HfNotificationCodes.h"
#include "HfStringsManager.h"
#include "HfViewDevelopment.h"
#include "HmAdapters.h"
#include "HmApplicationInterfaces.h"
#include "HmNavigatorPanel.h"
#include "HmSidePanelView.h"
#include "HmWidgetView.h"
#include "XfWholeView.h"
#include "plat/Bitmap.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"

namespace
{

constexpr long kClipWidth = 325;

// A missing buffer becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string Text(const char* key)
{
    const XpStringT<char> text = HfFindString(key);
    return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

} // namespace

// Entry i titles entry i of Stacking(), because _initialize walks both with one index. A change of
// order in one needs the same change in the other.
const std::array<const char*, 12>& HmEditPanelView::TitleKeys()
{
    static const std::array<const char*, 12> keys = {
        "Strings/PaletteTitle/Exposure",    "Strings/PaletteTitle/WhiteBalance",
        "Strings/PaletteTitle/Picturemood", "Strings/PaletteTitle/Contrast",
        "Strings/PaletteTitle/TRE",         "Strings/PaletteTitle/HighColor",
        "Strings/PaletteTitle/ColorTaste",  "Strings/PaletteTitle/Shading",
        "Strings/PaletteTitle/Sharpness",   "Strings/PaletteTitle/NR",
        "Strings/PaletteTitle/ToneCurve",   "Strings/PaletteTitle/DisplayControl"};
    return keys;
}

HmEditPanelView::HmEditPanelView(HmEditScrollView& scrollView, const plat::ViewRect& frame)
    : m_scrollView(scrollView),
      m_view(plat::NativeView::Create(&scrollView.scrollView().ClipView(), this, frame)),
      m_link(std::make_unique<HmAdapterLink>(*this))
{
    scrollView.setDocumentView(this);
}

std::unique_ptr<HmEditPanelView> HmEditPanelView::Create(HmEditScrollView& scrollView,
                                                         const plat::ViewRect& frame)
{
    return std::unique_ptr<HmEditPanelView>(new HmEditPanelView(scrollView, frame));
}

// Widgets are not deleted here, only told that they have no container, so none keeps a pointer to
// a destroyed panel. The link is cut from the development view before that view is handed to its
// delayed deletion.
HmEditPanelView::~HmEditPanelView()
{
    for (HmWidgetView* widget : m_subviews)
    {
        widget->setContainer(nullptr);
    }
    m_link->Cut(m_pViewDevelopment);
    if (m_pViewDevelopment != nullptr)
    {
        m_pViewDevelopment->DelayDelete();
    }
    // The scroll view may have been given another document view since; only this panel's own
    // registration is cleared.
    if (m_scrollView.documentView() == this)
    {
        m_scrollView.setDocumentView(nullptr);
    }
    m_view->SetClient(nullptr);
}

// The order seen on screen, top to bottom, when all palettes are shown. It pairs by index with
// TitleKeys().
std::array<HmEditPanelView::Member, 12> HmEditPanelView::Stacking() const
{
    return {{{m_Exposure, m_ExposureView},
             {m_WhiteBalance, m_WhiteBalanceView},
             {m_Picturemood, m_PicturemoodView},
             {m_Contrast, m_ContrastView},
             {m_TRE, m_TREView},
             {m_HiColor, m_HiColorView},
             {m_Color, m_ColorView},
             {m_Shading, m_ShadingView},
             {m_Sharpness, m_SharpnessView},
             {m_NR, m_NRView},
             {m_ToneCurve, m_ToneCurveView},
             {m_DisplayControl, m_DisplayControlView}}};
}

// The same twelve pairs in another order, used where the screen position does not matter. The
// flags in m_refreshQueued are indexed by this order, not by that of Stacking().
std::array<HmEditPanelView::Member, 12> HmEditPanelView::Declared() const
{
    return {{{m_DisplayControl, m_DisplayControlView},
             {m_Picturemood, m_PicturemoodView},
             {m_HiColor, m_HiColorView},
             {m_TRE, m_TREView},
             {m_WhiteBalance, m_WhiteBalanceView},
             {m_Color, m_ColorView},
             {m_Shading, m_ShadingView},
             {m_Sharpness, m_SharpnessView},
             {m_NR, m_NRView},
             {m_ToneCurve, m_ToneCurveView},
             {m_Exposure, m_ExposureView},
             {m_Contrast, m_ContrastView}}};
}

// Null and already stacked widgets are ignored, so _reinitialize can call this for an unchanged
// stack without moving or showing anything again. New widgets go to the end; the caller runs
// _resize afterwards.
void HmEditPanelView::addSubview(HmWidgetView* widget)
{
    if (widget == nullptr || std::find(m_subviews.begin(), m_subviews.end(), widget) != m_subviews.end())
    {
        return;
    }
    m_subviews.push_back(widget);
    widget->setContainer(this);
    widget->view().SetHidden(false);
}

void HmEditPanelView::removeSubview(HmWidgetView* widget)
{
    const auto found = std::find(m_subviews.begin(), m_subviews.end(), widget);
    if (found == m_subviews.end())
    {
        return;
    }
    m_subviews.erase(found);
    // Out of the panel: the widget keeps its palette and its floating window, and asks nobody to lay out.
    widget->setContainer(nullptr);
    widget->view().SetHidden(true);
}

void HmEditPanelView::_initialize()
{
    const std::array<Member, 12> stacking = Stacking();
    for (std::size_t i = 0; i < stacking.size(); ++i)
    {
        HmWidgetView* widget = stacking[i].widget;
        if (widget == nullptr)
        {
            continue;
        }
        addSubview(widget);
        widget->setView(stacking[i].palette);
        widget->setTitle(Text(TitleKeys()[i]));
    }
    // The information view gets its title here but never joins m_subviews, so _resize does not
    // place it.
    if (m_InformationView != nullptr)
    {
        m_InformationView->_initialize();
        m_InformationView->setTitle(Text(kInformationTitleKey));
    }
    // The panel's development view lives as long as the panel: a second call keeps the first.
    if (m_pViewDevelopment == nullptr)
    {
        m_pViewDevelopment = new XfWhole<HfViewDevelopment>();
        m_link->Install(*m_pViewDevelopment);
    }
    _resize();
}

// Without an application or a main window controller the answer is false, so callers go on to
// change the floating palettes.
bool HmEditPanelView::hiddenPalettesStatus() const
{
    HmApplicationServices* application = HmGetApplicationServices();
    HmMainWindowController* controller =
        application != nullptr ? application->mainWindowController() : nullptr;
    return controller != nullptr && controller->_hiddenPalettesStatus();
}

// The shading, tone curve and display control widgets count as common, the other nine as raw. For
// example (true, false, true) hides the nine if they float and leaves the three untouched.
void HmEditPanelView::setHiddenIfFloating(bool raw, bool common, bool hide)
{
    const std::array<Member, 12> stacking = Stacking();
    for (std::size_t i = 0; i < stacking.size(); ++i)
    {
        const bool isCommon = stacking[i].widget == m_ShadingView || stacking[i].widget == m_ToneCurveView ||
                              stacking[i].widget == m_DisplayControlView;
        if (stacking[i].widget != nullptr && (isCommon ? common : raw))
        {
            stacking[i].widget->setHiddenIfFloating(hide);
        }
    }
}

// Types 2 and 3 show the three common palettes and type 1 shows all twelve. Any other type leaves
// the stack empty, though the palettes are still initialized.
void HmEditPanelView::_reinitialize(int type)
{
    m_doctype = type;
    std::vector<HmWidgetView*> stack;
    if (type == 2 || type == 3)
    {
        stack = {m_ShadingView, m_ToneCurveView, m_DisplayControlView};
    }
    else if (type == 1)
    {
        for (const Member& member : Stacking())
        {
            stack.push_back(member.widget);
        }
    }
    // m_subviews never holds a null, so a null left here would make the comparison below differ on
    // every call and force a restack.
    stack.erase(std::remove(stack.begin(), stack.end(), nullptr), stack.end());
    // A stack that is already the type's stays: taking every container down and putting it back hides
    // and shows each one, and each of those asks the display server where the pointer is.
    const bool restack = stack != m_subviews;
    if (restack)
    {
        // Everything is taken out, not just the unwanted widgets, because addSubview appends.
        // Going from three palettes to twelve, a shading widget left in place would stay first and
        // exposure would land below it.
        for (const Member& member : Stacking())
        {
            removeSubview(member.widget);
        }
    }
    if (type == 2 || type == 3)
    {
        for (HmWidgetView* widget : stack)
        {
            addSubview(widget);
        }
        if (!hiddenPalettesStatus())
        {
            // A widget taken out of the panel keeps its floating window, so the nine raw palettes
            // have to be hidden separately. This is skipped while the palettes are hidden as a
            // whole.
            setHiddenIfFloating(true, false, true);
        }
    }
    else if (type == 1)
    {
        for (HmWidgetView* widget : stack)
        {
            addSubview(widget);
        }
        if (!hiddenPalettesStatus())
        {
            setHiddenIfFloating(true, false, false);
        }
    }
    _resize();
    for (const Member& member : Declared())
    {
        if (member.palette != nullptr)
        {
            member.palette->_initialize(nullptr, m_pViewDevelopment);
        }
    }
}

void HmEditPanelView::_enable(bool enable, int)
{
    for (const Member& member : Declared())
    {
        if (member.palette != nullptr)
        {
            member.palette->_enableControls(enable);
        }
    }
}

// The as-shot version disables the controls and hides floating palettes; an edited one reverses
// both. While all palettes are hidden by the window controller, only the controls change, so that
// a version switch does not bring them back.
void HmEditPanelView::_enableByAsShot(bool asShot)
{
    _enable(!asShot, 0);
    if (!hiddenPalettesStatus())
    {
        for (const Member& member : Declared())
        {
            if (member.widget != nullptr)
            {
                member.widget->setHiddenIfFloating(asShot);
            }
        }
    }
}

void HmEditPanelView::_updatePalettes()
{
    const std::array<Member, 12> declared = Declared();
    for (std::size_t i = 0; i < declared.size(); ++i)
    {
        DevPaletteView* palette = declared[i].palette;
        // exchange returns the old flag while setting it, so of several requests made before the
        // refresh runs only the first posts a job. A null palette is tested first and leaves its
        // flag alone.
        if (palette == nullptr || m_refreshQueued[i].exchange(true))
        {
            continue; // one already on its way covers this request
        }
        plat::MainThreadQueue::Instance().Post(
            [alive = std::weak_ptr<const bool>(m_link->Alive()), self = this, palette, i]
            {
                // The job holds a plain pointer and may run after the panel is gone, so the link's
                // token is checked before self or the palette is touched.
                if (!HmAdapterLink::IsAlive(alive))
                {
                    return;
                }
                // Cleared before the update, so a request that arrives while the controls are
                // being refreshed queues another pass instead of being lost.
                self->m_refreshQueued[i].store(false);
                palette->_updateControls();
            });
    }
}

void HmEditPanelView::UpdateUI()
{
    _updatePalettes();
}

// The copy keeps the notification alive during the call. The result is false even for the codes
// acted on here.
bool HmEditPanelView::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    const XpSharedPtr<HfNotification> held = notification;
    if (!held)
    {
        return false;
    }
    switch (held->GetId())
    {
    case hfNotifyDocumentLoaded:
    case hfNotifyActiveDocumentChanged:
    case hfNotifyVersionsChanged:
        UpdateUI();
        break;
    default:
        break;
    }
    return false;
}

// Each widget keeps its height and starts where the previous one ends: heights 100, 40 and 60 give
// y 0, 100 and 140, and a total of 200. In a clip area 500 high the panel then becomes 500, so it
// always fills the visible part.
void HmEditPanelView::_resize()
{
    long y = 0;
    for (HmWidgetView* widget : m_subviews)
    {
        plat::ViewRect frame = widget->view().Frame();
        frame.y = y;
        widget->view().SetFrame(frame);
        y += frame.height;
    }
    plat::ScrollView& scroll = m_scrollView.scrollView();
    plat::ViewRect own = m_view->Frame();
    own.height = std::max(y, scroll.ClipFrame().height);
    m_view->SetFrame(own);
    // Read after the new height is set, since that height can decide whether the scroller is
    // needed. The widgets are visited only when the state differs from the one last applied.
    const bool hidden = scroll.IsVerticalScrollerHidden();
    if (hidden != m_bFloatingButtonIsRight)
    {
        _setFloatingButtons(hidden);
    }
    scroll.SetClipWidth(kClipWidth);
}

void HmEditPanelView::_setFloatingButtons(bool right)
{
    m_bFloatingButtonIsRight = right;
    for (const Member& member : Declared())
    {
        if (member.widget != nullptr)
        {
            member.widget->_setFloatingButton(right);
        }
    }
}

bool HmEditPanelView::_informationStatus() const
{
    return m_InformationView != nullptr && m_InformationView->isVisible();
}

// The information view is ordered in and out by itself, so the stack needs no new layout.
void HmEditPanelView::_toggleInformationVisible()
{
    if (m_InformationView == nullptr)
    {
        return;
    }
    if (m_InformationView->isVisible())
    {
        m_InformationView->orderOut(this);
    }
    else
    {
        m_InformationView->orderFront(this);
    }
}

void HmEditPanelView::_setHiddenPalettes(bool hidden)
{
    for (const Member& member : Declared())
    {
        if (member.widget != nullptr)
        {
            member.widget->setHiddenIfFloating(hidden);
        }
    }
}

void HmEditPanelView::_resetPalettes()
{
    for (const Member& member : Declared())
    {
        if (member.widget != nullptr)
        {
            member.widget->resetPalette();
        }
    }
}

bool HmEditPanelView::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
    {
        return false;
    }
    // Grey 0.9 over the whole panel (the fill's overhang above and below lies outside the view).
    const plat::ViewRect bounds = m_view->Bounds();
    // 0.9 * 255 is 229.5, which lround takes away from zero to 230.
    const auto grey = static_cast<unsigned char>(std::lround(0.9 * 255.0));
    plat::FillBitmapRect(*backing, {0, 0, bounds.width, bounds.height}, grey, grey, grey);
    return true;
}
