/*
 * Draws and runs one tab of the document strip, with its thumbnail, its label and a small close
 * button. A mouse release on the tab asks the strip to change the selection, and the strip can
 * refuse. The close button knows its tab only through two callbacks, one to close it and one to
 * fetch its title for the tool tip. Closing goes through the document's own close action when the
 * tab shows the active document, and straight to the strip otherwise. A summary without a
 * thumbnail gets no tab but a delayed alert instead.
 */
#include <cmath>
#include <cstdio>
#include <mutex>

#include "HfApplication.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HmApplication.h"
#include "HmApplicationInterfaces.h"
#include "HmTabView.h"
#include "XpPixmap.h"
#include "XpPixmapDrawing.h"
#include "XpSystemInfo.h"
#include "plat/Alert.h"
#include "plat/DialogControls.h"
#include "plat/DrawingContext.h"
#include "plat/NamedImage.h"
#include "plat/TextLine.h"
#include "plat/Timer.h"

namespace
{

constexpr long kThumbnailBox = 30;
constexpr long kThumbnailOrigin = 5;
constexpr long kTileWidth = 12;
constexpr long kLabelWidth = 100;
constexpr long kLabelPointSize = 11;
constexpr long kCloseButtonInset = 3;

// The level must lie within 0 to 1, as nothing is clamped here; 0.2 gives 51.
int Grey(double level)
{
    return static_cast<int>(std::lround(level * 255));
}

// Composites the image with its bottom-left corner at (x, bottom) of the y-down tab, as a point drawing
// does in a flipped view: the image stays upright and reaches up from `bottom`.
void DrawFromBottomLeft(plat::DrawingContext& context, const std::string& name, double x, double bottom)
{
    // A missing image is skipped. An image 40 high with its bottom at 45 is drawn from 5
    // downwards.
    if (const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage(name))
        plat::DrawImageAt(context, *image, x, bottom - static_cast<double>(image->Height()));
}

// The alerts about unreadable files, each waiting for its timer; a timer may be destroyed from inside its
// own call.
std::vector<std::unique_ptr<plat::Timer>>& PendingAlerts()
{
    // The list owns the timers from scheduling until each one takes itself out.
    static std::vector<std::unique_ptr<plat::Timer>> alerts;
    return alerts;
}

void delayedAlert(const std::string& name)
{
    const std::string message = HfFindStringWithArgs("Errors/DocumentRead/BrokenFile", name.c_str()).GetBuffer();
    plat::RunAlertPanel(HfFindString("Strings/ApplicationName").GetBuffer(), message, "", "", "");
}

// Shows the alert about half a second later from a timer, so the caller is not held up by a modal
// panel.
void ScheduleDelayedAlert(const std::string& name)
{
    // The callback has to find its own timer, whose address is known only after Create returns.
    // The shared cell is captured empty and filled in afterwards.
    auto timer = std::make_shared<plat::Timer*>(nullptr);
    std::unique_ptr<plat::Timer> made = plat::Timer::Create([name, timer] {
        auto& alerts = PendingAlerts();
        // Taken out first: the alert's modal run may fire other timers.
        std::unique_ptr<plat::Timer> self;
        // Finds this timer by address and moves it into self. That keeps the timer, and with it
        // the running callback and its captured name, alive until the alert has been closed.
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
        // 10.4 gives false, 10.5 and 11.0 give true. If the version can't be read and stays 0, the
        // answer is false and the tracking is set up again by hand.
        return major > 10 || (major == 10 && minor >= 5);
    }();
    return follows;
}

// Also requires positive sizes, because layout() divides by the width or the height.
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
    m_view->SetOpaque(false);
    // Its own tracking, installed once it is in the tab.
    m_view->SetTrackEnterExit(true);
    m_tradkingTag = 1;
    // The provider captures this, so the destructor must remove it before the button goes away.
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
    // The row is chosen by selection and the column by m_look, so the order of the names must
    // match the values of normal, over and push.
    return names[m_selected ? 1 : 0][m_look];
}

std::string HmTabSlipCloseButton::toolTip() const
{
    return HfFindStringWithArgs("Strings/ToolTips/TabClose", m_tabTitle().c_str()).GetBuffer();
}

void HmTabSlipCloseButton::mouseEntered()
{
    m_isMouseOver = true;
    // Coming back with the button still held shows the pushed look again, since m_dragging
    // outlasts the exit.
    m_look = m_dragging ? push : over;
    m_view->Invalidate();
}

void HmTabSlipCloseButton::mouseExited()
{
    m_isMouseOver = false;
    // Leaving shows the normal look even during a press; m_dragging stays set, so the press is not
    // forgotten.
    m_look = normal;
    m_view->Invalidate();
}

void HmTabSlipCloseButton::mouseDown()
{
    m_dragging = true;
    m_look = push;
    m_view->Invalidate();
}

// The state and look are settled before the callback, because after it the members may no longer
// exist. Nothing may be added behind that call that touches this object.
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
        // The right and bottom edges are exclusive. Releasing outside the button cancels the
        // close.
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
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
        return true;
    // The view is not opaque, so the old pixels are cleared to transparent before the image is
    // drawn.
    backing->Image().fill(0);
    if (const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage(imageName()))
    {
        plat::DrawingContext context(*backing);
        plat::DrawImageAt(context, *image, 0, 0);
    }
    return true;
}

// ---- the tab ---------------------------------------------------------------------------------------------

std::unique_ptr<HmTabSlipView> HmTabSlipView::initWithFrame(HmTabView& strip, const plat::ViewRect& frame,
                                                            XpSharedPtr<HfDocSummary> summary)
{
    // Returns null for a missing summary and for one without a thumbnail; only the second case
    // schedules an alert. Callers must be ready for a null tab.
    if (!summary)
        return nullptr;
    if (!summary->m_thumbnail)
    {
        ScheduleDelayedAlert(summary->m_name.GetBuffer() != nullptr ? summary->m_name.GetBuffer() : "");
        return nullptr;
    }
    return std::unique_ptr<HmTabSlipView>(new HmTabSlipView(strip, frame, std::move(summary)));
}

// The summary is read for m_image and then moved away, so m_image has to be declared before
// m_pDocSummary in the class: members are initialised in declaration order, whatever the order
// written here.
HmTabSlipView::HmTabSlipView(HmTabView& strip, const plat::ViewRect& frame, XpSharedPtr<HfDocSummary> summary)
    : m_image(summary->m_thumbnail), m_pDocSummary(std::move(summary)), m_strip(strip)
{
    m_view = plat::NativeView::Create(&strip.view(), this, frame);
    // The tab's rounded ends show the strip through.
    m_view->SetOpaque(false);
    // A new tab waits hidden for the rearrangement that places it.
    m_view->SetHidden(true);
    m_view->SetToolTipProvider([this] { return toolTip(); });
    m_view->SetTrackEnterExit(true);
    m_tradkingTag = 1;
    // Without its image the tab has no close button.
    if (const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage("mac_closeBtn_normal"))
    {
        const long width = image->Width();
        const long height = image->Height();
        // Placed in the bottom right corner, as y runs down. Both callbacks capture this tab, so
        // the button must not outlive it.
        m_closeButton = std::make_unique<HmTabSlipCloseButton>(
            *m_view,
            plat::ViewRect{kWidth - width - kCloseButtonInset, kHeight - height - kCloseButtonInset, width,
                           height},
            [this] { closeTab(); }, [this] { return std::string(getTitle().GetBuffer()); });
    }
}

HmTabSlipView::~HmTabSlipView()
{
    // The button goes first: it is a child of m_view and its callbacks point back here. The tab's
    // own callbacks are then withdrawn before its members are destroyed.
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
    // A modified document is marked with a leading asterisk, which appears in the label but not in
    // getTitle.
    return m_pDocSummary->m_isModified ? "*" + name : name;
}

// The strip is asked only when an unselected tab is to become selected. If it refuses, neither the
// flag nor the look changes. Deselecting, or selecting a tab that is already selected, goes
// through without asking.
void HmTabSlipView::setSelection(bool selected, bool readFile)
{
    if (selected && !m_Selected && !m_strip._changeSelection(this, readFile))
        return;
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
    // The gap below the button is 3 when selected and 5 otherwise, so the button moves by 2 as the
    // selection changes.
    const long below = m_Selected ? 3 : 5;
    const plat::ViewRect frame = m_closeButton->view().Frame();
    m_closeButton->view().SetFrame({kWidth - frame.width - kCloseButtonInset, kHeight - frame.height - below,
                                    frame.width, frame.height});
}

void HmTabSlipView::reloadThumbnail()
{
    HfDocumentManager* manager = HfGetDocumentManager();
    const XpSharedPtr<HfDocSummary> summary =
        manager != nullptr ? manager->GetDocSummaryByPath(getOrgPath()) : XpSharedPtr<HfDocSummary>();
    // With no manager or no summary for the path, the old image stays. A summary that was found
    // may bring an empty image, which layout() handles.
    if (summary)
        m_image = summary->m_thumbnail;
    m_view->Invalidate();
}

void HmTabSlipView::closeTab()
{
    // The tabs stay as they are while a file is read into the document.
    if (HmApplication* application = HmApplication::shared(); application != nullptr && application->isReading())
        return;
    HfDocumentManager* manager = HfGetDocumentManager();
    const XpSharedPtr<HfDocument> active = manager != nullptr ? manager->GetActiveDocument() : XpSharedPtr<HfDocument>();
    // Compares the summary objects themselves, not paths or names. For the active document the
    // close action decides what happens to the tab, so this method returns without deleting it.
    if (active && active->GetDocSummary().get() == m_pDocSummary.get())
    {
        if (HmDocumentActions* document = m_strip.document())
            document->receiveClose(this);
        return;
    }
    // The tab may be gone after this call, so nothing follows it.
    m_strip._deleteTab(this);
}

// Where tracking doesn't follow the view, switching it off and on installs it again at the present
// place.
void HmTabSlipView::resetTrackinRect()
{
    if (TrackingFollowsViews())
        return;
    m_view->SetTrackEnterExit(false);
    m_view->SetTrackEnterExit(true);
}

// Returns the left edges of the 12-wide centre tiles between the left cap and right. If the last
// tile would stick out, it is moved back to end exactly at right and overlaps the one before. For
// 138 the edges are 12, 24 and so on to 120, then 126 instead of 132.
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
    // Selection takes precedence over the mouse being over the tab. OnPaint relies on the order
    // centre, left, right.
    const std::string look = m_Selected ? "select_" : m_isMouseOver ? "over_" : "";
    return {"mac_tab_" + look + "center", "mac_tab_" + look + "left", "mac_tab_" + look + "right"};
}

// Scales the longer side of the image to 30 and the other in proportion. A 200 by 100 image
// becomes 30 by 15 with the label at 40, and a 100 by 200 one becomes 15 by 30 with the label at
// 25. Without a valid image the height stays 0, so no thumbnail is drawn, but its full width is
// still reserved.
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
    // On a tab that is already selected this doesn't ask the strip again; it only refreshes the
    // look.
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
    // The tab acts on the release of the main button, not on the press.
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

// Paints from back to front: transparent ground, centre tiles, the two end caps, thumbnail, label.
// Changing the order would let the caps or tiles cover what belongs above them.
bool HmTabSlipView::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
        return true;
    backing->Image().fill(0);
    plat::DrawingContext context(*backing);
    const std::vector<std::string> images = lookImages();
    const Layout where = layout();
    if (const std::shared_ptr<const plat::Bitmap> centre = plat::NamedImage(images[0]))
    {
        for (const long x : where.tiles)
            plat::DrawImageAt(context, *centre, static_cast<double>(x),
                              kHeight - static_cast<double>(centre->Height()));
    }
    DrawFromBottomLeft(context, images[1], 0, kHeight);
    DrawFromBottomLeft(context, images[2], kWidth - kTileWidth, kHeight);
    // A height above 0 comes only from a valid image, so m_image can be dereferenced here.
    if (where.thumbnail.height > 0)
    {
        const std::unique_ptr<plat::Bitmap> thumbnail =
            XpWrapBitmapImage(static_cast<const XpBitmapImage*>(m_image->GetPrivateHandle()));
        if (thumbnail)
        {
            QPainter& painter = context.Painter();
            painter.save();
            // Source mode replaces the pixels beneath, transparency included, instead of blending
            // with the tab. The save and restore around it keep this mode and the smoothing from
            // affecting the label.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(static_cast<double>(where.thumbnail.x),
                                     static_cast<double>(where.thumbnail.y),
                                     static_cast<double>(where.thumbnail.width),
                                     static_cast<double>(where.thumbnail.height)),
                              thumbnail->Image());
            painter.restore();
        }
    }
    // A light pass one point below the dark one.
    const plat::TextLine label(labelText(), kLabelPointSize, kLabelWidth, plat::TextLine::Cut::ElideMiddle);
    // A selected tab uses greys 230 and 51, the others 204 and 26.
    const int light = Grey(m_Selected ? 0.9 : 0.8);
    const int dark = Grey(m_Selected ? 0.2 : 0.1);
    label.Draw(context, static_cast<double>(where.labelX), 9, light, light, light);
    // Drawn second so that the dark text lies over the light copy and only the light lower rim
    // shows.
    label.Draw(context, static_cast<double>(where.labelX), 8, dark, dark, dark);
    return true;
}
