#include <cstdio>
#include <mutex>

#include "HfApplication.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HmApplicationInterfaces.h"
#include "HmTabView.h"
#include "XpPixmap.h"
#include "XpSystemInfo.h"
#include "plat/Alert.h"
#include "plat/DialogControls.h"
#include "plat/Timer.h"

namespace
{

constexpr long kThumbnailBox = 30;
constexpr long kThumbnailOrigin = 5;
constexpr long kTileWidth = 12;

// The alerts about unreadable files, each waiting for its timer; a timer may be destroyed from inside its
// own call.
std::vector<std::unique_ptr<plat::Timer>>& PendingAlerts()
{
    static std::vector<std::unique_ptr<plat::Timer>> alerts;
    return alerts;
}

void delayedAlert(const std::string& name)
{
    const std::string message = HfFindStringWithArgs("Errors/DocumentRead/BrokenFile", name.c_str()).GetBuffer();
    plat::RunAlertPanel(HfFindString("Strings/ApplicationName").GetBuffer(), message, "", "", "");
}

void ScheduleDelayedAlert(const std::string& name)
{
    auto timer = std::make_shared<plat::Timer*>(nullptr);
    std::unique_ptr<plat::Timer> made = plat::Timer::Create([name, timer] {
        auto& alerts = PendingAlerts();
        // Taken out first: the alert's modal run may fire other timers.
        std::unique_ptr<plat::Timer> self;
        for (auto it = alerts.begin(); it != alerts.end(); ++it)
        {
            if (it->get() == *timer)
            {
                self = std::move(*it);
                alerts.erase(it);
                break;
            }
        }
        delayedAlert(name);
    });
    *timer = made.get();
    made->Start(std::chrono::milliseconds(500));
    PendingAlerts().push_back(std::move(made));
}

// On systems from 10.5 on, a tracking rectangle follows its view; the version is read once.
bool TrackingFollowsViews()
{
    static const bool follows = [] {
        long major = 0;
        long minor = 0;
        XpSystemInfo::GetPlatformInfo(nullptr, &major, &minor);
        return major > 10 || (major == 10 && minor >= 5);
    }();
    return follows;
}

bool ValidImage(const XpSharedPtr<XpPixmapCache>& image)
{
    return image && image->GetPrivateHandle() != nullptr && image->Width() > 0 && image->Height() > 0;
}

} // namespace

// ---- the close button ------------------------------------------------------------------------------------

HmTabSlipCloseButton::HmTabSlipCloseButton(plat::NativeView& tab, const plat::ViewRect& frame,
                                           std::function<void()> closeTab, std::function<std::string()> tabTitle)
    : m_closeTab(std::move(closeTab)), m_tabTitle(std::move(tabTitle))
{
    m_view = plat::NativeView::Create(&tab, this, frame);
    // Its own tracking, installed once it is in the tab.
    m_view->SetTrackEnterExit(true);
    m_tradkingTag = 1;
    m_view->SetToolTipProvider([this] { return toolTip(); });
}

HmTabSlipCloseButton::~HmTabSlipCloseButton()
{
    m_view->SetToolTipProvider(nullptr);
    m_view->SetClient(nullptr);
}

const char* HmTabSlipCloseButton::imageName() const
{
    static const char* const names[2][3] = {
        {"mac_closeBtn_normal", "mac_closeBtn_over", "mac_closeBtn_push"},
        {"mac_closeBtn_select_normal", "mac_closeBtn_select_over", "mac_closeBtn_select_push"}};
    return names[m_selected ? 1 : 0][m_look];
}

std::string HmTabSlipCloseButton::toolTip() const
{
    return HfFindStringWithArgs("Strings/ToolTips/TabClose", m_tabTitle().c_str()).GetBuffer();
}

void HmTabSlipCloseButton::mouseEntered()
{
    m_isMouseOver = true;
    m_look = m_dragging ? push : over;
    m_view->Invalidate();
}

void HmTabSlipCloseButton::mouseExited()
{
    m_isMouseOver = false;
    m_look = normal;
    m_view->Invalidate();
}

void HmTabSlipCloseButton::mouseDown()
{
    m_dragging = true;
    m_look = push;
    m_view->Invalidate();
}

void HmTabSlipCloseButton::mouseUp(bool inside)
{
    m_dragging = false;
    m_look = m_isMouseOver ? over : normal;
    m_view->Invalidate();
    if (inside)
        m_closeTab(); // may destroy this button
}

bool HmTabSlipCloseButton::OnMouse(const plat::MouseEvent& event)
{
    if (event.button != 0)
        return true;
    if (event.kind == plat::MouseKind::press)
    {
        mouseDown();
    }
    else if (event.kind == plat::MouseKind::release)
    {
        const plat::ViewRect bounds = m_view->Bounds();
        mouseUp(event.point.x >= 0 && event.point.y >= 0 && event.point.x < bounds.width &&
                event.point.y < bounds.height);
    }
    return true;
}

bool HmTabSlipCloseButton::OnView(plat::ViewEvent event)
{
    if (event == plat::ViewEvent::mouseEnter)
        mouseEntered();
    else if (event == plat::ViewEvent::mouseExit)
        mouseExited();
    return false;
}

bool HmTabSlipCloseButton::OnPaint(const plat::ViewRect&)
{
    if (plat::Bitmap* backing = m_view->Backing())
    {
        const unsigned char grey = m_look == push ? 90 : m_look == over ? 140 : 170;
        plat::FillBitmapRect(*backing, m_view->Bounds(), grey, grey, grey, 255);
    }
    return true;
}

// ---- the tab ---------------------------------------------------------------------------------------------

std::unique_ptr<HmTabSlipView> HmTabSlipView::initWithFrame(HmTabView& strip, const plat::ViewRect& frame,
                                                            XpSharedPtr<HfDocSummary> summary)
{
    if (!summary)
        return nullptr;
    if (!summary->m_thumbnail)
    {
        ScheduleDelayedAlert(summary->m_name.GetBuffer() != nullptr ? summary->m_name.GetBuffer() : "");
        return nullptr;
    }
    return std::unique_ptr<HmTabSlipView>(new HmTabSlipView(strip, frame, std::move(summary)));
}

HmTabSlipView::HmTabSlipView(HmTabView& strip, const plat::ViewRect& frame, XpSharedPtr<HfDocSummary> summary)
    : m_image(summary->m_thumbnail), m_pDocSummary(std::move(summary)), m_strip(strip)
{
    m_view = plat::NativeView::Create(&strip.view(), this, frame);
    // A new tab waits hidden for the rearrangement that places it.
    m_view->SetHidden(true);
    m_view->SetToolTipProvider([this] { return toolTip(); });
    m_view->SetTrackEnterExit(true);
    m_tradkingTag = 1;
    m_closeButton = std::make_unique<HmTabSlipCloseButton>(
        *m_view, plat::ViewRect{kWidth - kCloseButtonSize - 3, kHeight - kCloseButtonSize - 3, kCloseButtonSize, kCloseButtonSize},
        [this] { closeTab(); }, [this] { return std::string(getTitle().GetBuffer()); });
}

HmTabSlipView::~HmTabSlipView()
{
    m_closeButton.reset();
    m_view->SetTrackEnterExit(false);
    m_view->SetToolTipProvider(nullptr);
    m_view->SetClient(nullptr);
}

XpStringT<char> HmTabSlipView::getOrgPath() const
{
    return m_pDocSummary->m_orgPath;
}

XpStringT<char> HmTabSlipView::getTitle() const
{
    return m_pDocSummary->m_name;
}

std::string HmTabSlipView::labelText() const
{
    const std::string name = getTitle().GetBuffer() != nullptr ? getTitle().GetBuffer() : "";
    return m_pDocSummary->m_isModified ? "*" + name : name;
}

void HmTabSlipView::setSelection(bool selected, bool readFile)
{
    if (selected && !m_Selected)
        m_strip._changeSelection(this, readFile);
    m_Selected = selected;
    if (m_closeButton)
        m_closeButton->setSelected(selected);
    placeCloseButton();
    m_view->Invalidate();
}

void HmTabSlipView::placeCloseButton()
{
    if (!m_closeButton)
        return;
    const long below = m_Selected ? 3 : 5;
    m_closeButton->view().SetFrame(
        {kWidth - kCloseButtonSize - 3, kHeight - kCloseButtonSize - below, kCloseButtonSize, kCloseButtonSize});
}

void HmTabSlipView::reloadThumbnail()
{
    HfDocumentManager* manager = HfGetDocumentManager();
    const XpSharedPtr<HfDocSummary> summary =
        manager != nullptr ? manager->GetDocSummaryByPath(getOrgPath()) : XpSharedPtr<HfDocSummary>();
    if (summary)
        m_image = summary->m_thumbnail;
    m_view->Invalidate();
}

void HmTabSlipView::closeTab()
{
    HfDocumentManager* manager = HfGetDocumentManager();
    const XpSharedPtr<HfDocument> active = manager != nullptr ? manager->GetActiveDocument() : XpSharedPtr<HfDocument>();
    if (active && active->GetDocSummary().get() == m_pDocSummary.get())
    {
        if (HmDocumentActions* document = m_strip.document())
            document->receiveClose(this);
        return;
    }
    m_strip._deleteTab(this);
}

void HmTabSlipView::resetTrackinRect()
{
    if (TrackingFollowsViews())
        return;
    m_view->SetTrackEnterExit(false);
    m_view->SetTrackEnterExit(true);
}

std::vector<long> HmTabSlipView::tileToRect(long right)
{
    std::vector<long> tiles;
    for (long x = kTileWidth; x < right; x += kTileWidth)
    {
        if (x + kTileWidth > right)
        {
            tiles.push_back(right - kTileWidth);
            break;
        }
        tiles.push_back(x);
    }
    return tiles;
}

std::vector<std::string> HmTabSlipView::lookImages() const
{
    const std::string look = m_Selected ? "select_" : m_isMouseOver ? "over_" : "";
    return {"mac_tab_" + look + "center", "mac_tab_" + look + "left", "mac_tab_" + look + "right"};
}

HmTabSlipView::Layout HmTabSlipView::layout() const
{
    Layout layout;
    long width = kThumbnailBox;
    long height = 0;
    if (ValidImage(m_image))
    {
        const long w = m_image->Width();
        const long h = m_image->Height();
        if (h < w)
        {
            height = kThumbnailBox * h / w;
        }
        else
        {
            width = kThumbnailBox * w / h;
            height = kThumbnailBox;
        }
    }
    else
    {
        std::fprintf(stderr, "MyTabSlipView:drawRect  ---- not inited.\n");
    }
    layout.thumbnail = {kThumbnailOrigin, kThumbnailOrigin, width, height};
    layout.labelX = kThumbnailOrigin + width + 5;
    layout.tiles = tileToRect(12 + 126);
    return layout;
}

void HmTabSlipView::mouseUp()
{
    setSelection(true, true);
    m_view->Invalidate();
}

void HmTabSlipView::mouseEntered()
{
    m_isMouseOver = true;
    m_view->Invalidate();
}

void HmTabSlipView::mouseExited()
{
    m_isMouseOver = false;
    m_view->Invalidate();
}

bool HmTabSlipView::OnMouse(const plat::MouseEvent& event)
{
    if (event.button == 0 && event.kind == plat::MouseKind::release)
        mouseUp();
    return true;
}

bool HmTabSlipView::OnView(plat::ViewEvent event)
{
    if (event == plat::ViewEvent::mouseEnter)
        mouseEntered();
    else if (event == plat::ViewEvent::mouseExit)
        mouseExited();
    return false;
}

bool HmTabSlipView::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
        return true;
    // The three looks in flat tones until the tab images ship.
    const unsigned char grey = m_Selected ? 250 : m_isMouseOver ? 225 : 205;
    plat::FillBitmapRect(*backing, {0, 0, kWidth, kHeight}, grey, grey, grey, 255);
    const Layout where = layout();
    if (where.thumbnail.height > 0)
        plat::FillBitmapRect(*backing, where.thumbnail, 120, 120, 120, 255);
    return true;
}
