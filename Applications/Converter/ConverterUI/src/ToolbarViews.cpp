/*
 * Puts the converter's toolbar controls on screen and lets a floating toolbar be dragged and
 * docked at the top of the screen. A left press on a menu view builds a fresh menu through
 * buildMenu, pops it up and hands the chosen tag to execute; history and document are looked up at
 * that moment and not kept. Toggle hosts wrap a button whose image and state they set. The content
 * view remembers the window's first width and switches between it and a width stretched to the
 * screen's right edge. Views that are a client of their native view detach in their destructor.
 */
#include "ToolbarViews.h"

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HmApplicationInterfaces.h"
#include "plat/DialogControls.h"
#include "plat/DrawingContext.h"
#include "plat/NamedImage.h"
#include "plat/Window.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

HmDocumentActions* Document()
{
    HmApplicationServices* services = HmGetApplicationServices();
    return services != nullptr ? services->currentDocument() : nullptr;
}

HfCommandHistory* ActiveHistory()
{
    HfDocumentManager* manager = HfGetDocumentManager();
    // The shared pointer ends with this function while the history goes back as a raw pointer, so
    // callers use it at once and look it up again for the next menu.
    const XpSharedPtr<HfDocument> document = manager != nullptr ? manager->GetActiveDocument() : XpSharedPtr<HfDocument>();
    return document ? document->GetCommandHistory() : nullptr;
}

// The entries of a history list, newest first, tagged with the steps they take. An entry that cannot be
// fetched, or a wrapper of an adjustment whose command is gone, is left out.
template <class Fetch>
void AddHistory(plat::Menu& menu, long count, Fetch fetch)
{
    // The tag is the index plus one, which is the number of steps to take. Skipped entries leave a
    // gap: if index 1 is left out, the neighbours keep tags 1 and 3, so the step count stays
    // right.
    for (long i = 0; i < count; ++i)
    {
        const XpSharedPtr<HfCommand> command = fetch(i);
        if (!command)
            continue;
        hfNotificationCode code = command->GetId();
        if (code == hfCommandIdUnfinished)
        {
            // An unfinished adjustment is listed under the code of the command it wraps. A failed
            // cast gives a null wrapped command and takes the same way out as a missing one.
            const auto* wrapper = dynamic_cast<const HfCommandUnfinished*>(command.get());
            const XpSharedPtr<HfCommand> wrapped = wrapper != nullptr ? wrapper->GetCommand() : XpSharedPtr<HfCommand>();
            if (!wrapped)
                continue;
            code = wrapped->GetId();
        }
        // The string table counts from 10000 downwards removed: code 10012 looks up key "12" in
        // "Commands".
        const std::string key = std::to_string(code - 10000);
        plat::MenuItem item = menu.InsertItem(menu.ItemCount(), HfFindString("Commands", key.c_str()).GetBuffer(), i + 1);
        item.SetEnabled(true);
    }
}

} // namespace

// ---- menu views ------------------------------------------------------------------------------------------

ToolbarMenuView::ToolbarMenuView(plat::NativeView& parent, const plat::ViewRect& frame)
{
    m_view = plat::NativeView::Create(&parent, this, frame);
    m_view->SetOpaque(false);
}

ToolbarMenuView::~ToolbarMenuView()
{
    // Detaching first keeps the native view from calling OnMouse or OnPaint on an object that is
    // being destroyed.
    m_view->SetClient(nullptr);
}

void ToolbarMenuView::validate(bool enable)
{
    // An unchanged state asks for no redraw, so m_redrawRequests counts real changes.
    if (enable == m_enable)
        return;
    m_enable = enable;
    ++m_redrawRequests;
    m_view->Invalidate();
}

void ToolbarMenuView::mouseDown()
{
    plat::Menu menu = plat::Menu::Create("mymenu");
    // With automatic enabling off, the enabled states that buildMenu sets are the ones shown.
    menu.SetAutoenablesItems(false);
    buildMenu(menu);
    // The target lives on the stack and its callback holds this, so it has to stay in scope until
    // the pop-up call below has returned.
    plat::MenuTarget target([this](long tag) { execute(tag); });
    for (long i = 0; i < menu.ItemCount(); ++i)
    {
        if (!menu.ItemAt(i).IsSeparator())
            target.Bind(menu.ItemAt(i));
    }
    // Just below the view (y down).
    plat::PopUpContextMenu(menu, m_view->MapToScreen({0, m_view->Frame().height}));
    menu.Destroy();
}

bool ToolbarMenuView::OnMouse(const plat::MouseEvent& event)
{
    if (event.kind == plat::MouseKind::press && event.button == 0)
        mouseDown();
    return true;
}

bool ToolbarMenuView::OnPaint(const plat::ViewRect&)
{
    plat::Bitmap* backing = m_view->Backing();
    if (backing == nullptr)
        return true;
    backing->Image().fill(0);
    // Not flipped: the image's bottom-left corner at the view's origin.
    if (const std::shared_ptr<const plat::Bitmap> image = plat::NamedImage(imageName()))
    {
        plat::DrawingContext context(*backing);
        // The y axis runs down here, so the image is pushed to the bottom: a view 32 high with an
        // image 24 high draws at y 8.
        plat::DrawImageAt(context, *image, 0, static_cast<double>(m_view->Bounds().height - image->Height()));
    }
    return true;
}

std::unique_ptr<ToolbarUndoView> ToolbarUndoView::initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame)
{
    return std::unique_ptr<ToolbarUndoView>(new ToolbarUndoView(parent, frame));
}

void ToolbarUndoView::buildMenu(plat::Menu& menu)
{
    if (HfCommandHistory* history = ActiveHistory())
        AddHistory(menu, history->GetUndoCommandCount(), [history](long i) { return history->GetUndoCommandByIndex(i); });
}

void ToolbarUndoView::executeUndo(long tag)
{
    // The tag is a step count, so choosing the third entry undoes three commands in one call.
    if (HmDocumentActions* document = Document())
        document->_executeMultiUndo(tag);
}

std::unique_ptr<ToolbarRedoView> ToolbarRedoView::initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame)
{
    return std::unique_ptr<ToolbarRedoView>(new ToolbarRedoView(parent, frame));
}

void ToolbarRedoView::buildMenu(plat::Menu& menu)
{
    if (HfCommandHistory* history = ActiveHistory())
        AddHistory(menu, history->GetRedoCommandCount(), [history](long i) { return history->GetRedoCommandByIndex(i); });
}

void ToolbarRedoView::executeRedo(long tag)
{
    if (HmDocumentActions* document = Document())
        document->_executeMultiRedo(tag);
}

std::unique_ptr<ToolbarSaveView> ToolbarSaveView::initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame)
{
    return std::unique_ptr<ToolbarSaveView>(new ToolbarSaveView(parent, frame));
}

void ToolbarSaveView::buildMenu(plat::Menu& menu)
{
    HfCommandHistory* history = ActiveHistory();
    // Without an active history the menu stays empty, so Save As is not offered either.
    if (history == nullptr)
        return;
    // The positions 0, 1 and 2 are fixed, so the three insertions have to run in this order.
    plat::MenuItem save = menu.InsertItem(0, HfFindString("Menu/FileSave").GetBuffer(), kSaveTag);
    save.SetEnabled(history->HasSavableCommand());
    menu.InsertSeparator(1);
    plat::MenuItem saveAs = menu.InsertItem(2, HfFindString("Menu/FileSaveAs").GetBuffer(), kSaveAsTag);
    saveAs.SetEnabled(true);
}

void ToolbarSaveView::executeSave(long tag)
{
    HmDocumentActions* document = Document();
    if (document == nullptr)
        return;
    HmApplicationServices* services = HmGetApplicationServices();
    // A missing services object leaves the controller null, and the save call is still made with
    // that null.
    void* controller = services != nullptr ? services->mainWindowController() : nullptr;
    if (tag == kSaveTag)
        document->saveDocument(controller);
    else if (tag == kSaveAsTag)
        document->saveDocumentAs(controller);
}

// ---- toggle hosts ----------------------------------------------------------------------------------------

ToolbarToggleView::ToolbarToggleView(plat::NativeView& parent, const plat::ViewRect& frame, const char* image)
{
    // The host has no client of its own: its button does the drawing and takes the clicks, which
    // is why the destructor has nothing to detach.
    m_view = plat::NativeView::Create(&parent, nullptr, frame);
    // The host draws nothing: the toolbar's band shows around the button.
    m_view->SetOpaque(false);
    m_button = HmControl::Create(HmControlKind::toggleButton, *m_view, {0, 0, frame.width, frame.height});
    m_button->setImage(image);
}

ToolbarToggleView::~ToolbarToggleView() = default;

void ToolbarToggleView::setEnable(bool enable)
{
    m_button->setEnabled(enable);
}

std::unique_ptr<ToolbarInformationView> ToolbarInformationView::initWithFrame(plat::NativeView& parent,
                                                                              const plat::ViewRect& frame)
{
    return std::unique_ptr<ToolbarInformationView>(
        new ToolbarInformationView(parent, frame, "MRCKX_toolicon_information"));
}

void ToolbarInformationView::setStatus(bool shown)
{
    m_button->setState(shown ? 1 : 0);
}

std::unique_ptr<ToolbarPalettesView> ToolbarPalettesView::initWithFrame(plat::NativeView& parent,
                                                                        const plat::ViewRect& frame)
{
    return std::unique_ptr<ToolbarPalettesView>(new ToolbarPalettesView(parent, frame, "MRCKX_toolicon_palettes"));
}

void ToolbarPalettesView::setStatus(bool hidden)
{
    // The argument is the reverse of the one in ToolbarInformationView: hidden palettes show the
    // button as off, visible ones as on.
    m_button->setState(hidden ? 0 : 1);
}

std::unique_ptr<ToolbarCursorView> ToolbarCursorView::initWithFrame(plat::NativeView& parent,
                                                                    const plat::ViewRect& frame)
{
    return std::unique_ptr<ToolbarCursorView>(new ToolbarCursorView(parent, frame));
}

ToolbarCursorView::ToolbarCursorView(plat::NativeView& parent, const plat::ViewRect& frame)
{
    m_view = plat::NativeView::Create(&parent, nullptr, frame);
}

std::unique_ptr<HmToolbar> HmToolbar::initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame)
{
    return std::unique_ptr<HmToolbar>(new HmToolbar(plat::Toolbar::Create(parent, frame)));
}

std::unique_ptr<HmToolbar> HmToolbar::initWithIdentifier(const std::string& identifier)
{
    return std::unique_ptr<HmToolbar>(new HmToolbar(plat::Toolbar::Create(identifier)));
}

// ---- the floating toolbar --------------------------------------------------------------------------------

namespace
{

// Screen coordinates run upwards here, so the top edge is y plus height: y 100 and height 40 give
// 140.
long Top(const plat::ViewRect& rect)
{
    return rect.y + rect.height;
}

long Right(const plat::ViewRect& rect)
{
    return rect.x + rect.width;
}

} // namespace

std::unique_ptr<ToolbarContentView> ToolbarContentView::initWithFrame(plat::Window& window)
{
    return std::unique_ptr<ToolbarContentView>(new ToolbarContentView(window));
}

ToolbarContentView::ToolbarContentView(plat::Window& window) : m_window(window)
{
    const plat::ViewRect frame = window.Frame();
    m_view = plat::NativeView::Create(&window.ContentView(), this, {0, 0, frame.width, frame.height});
}

ToolbarContentView::~ToolbarContentView()
{
    m_view->SetClient(nullptr);
}

void ToolbarContentView::awakeFromNib()
{
    // Taken before any stretching, because this width is the least the toolbar may have and the
    // one it returns to when dragged off the top.
    m_originalFrame = m_window.Frame();
    const plat::ViewRect visible = plat::MainScreenVisibleFrame();
    const plat::ViewRect frame = m_window.Frame();
    // The left edge is clamped first and the right edge second. With a visible area from 0 to
    // 1440, a frame at 1300 and 300 wide moves to 1140.
    long x = std::max(frame.x, visible.x);
    if (x + frame.width > Right(visible))
        x = Right(visible) - frame.width;
    long width = frame.width;
    // A toolbar that touches the top of the visible area is docked and reaches to the right edge
    // of the full screen: x 100 on a screen 1440 wide gives 1340.
    if (Top(frame) == Top(visible))
        width = std::max(m_originalFrame.width, Right(plat::MainScreenFrame()) - x);
    m_window.SetFrame({x, frame.y, width, frame.height});
    m_view->SetFrame({0, 0, width, frame.height});
    m_view->Invalidate();
}

void ToolbarContentView::mouseDown(double x, double y)
{
    m_offset.x = x;
    m_offset.y = y;
    // A drag starts from the grip strip at the left end; a press further right clears the flag
    // left by an earlier drag.
    m_dragging = x < kGripWidth;
}

void ToolbarContentView::mouseDragged(double x, double y)
{
    if (!m_dragging)
        return;
    const plat::ViewRect visible = plat::MainScreenVisibleFrame();
    const plat::ViewRect frame = m_window.Frame();
    // The point is relative to the window, which moves along, so the difference is the distance
    // still to go: pressed at 5, now at 12, frame at 200 gives 207.
    const long newX = std::lround(frame.x + (x - m_offset.x));
    long newY = std::max(std::lround(frame.y + (y - m_offset.y)), visible.y);
    long width = m_originalFrame.width;
    // Reaching the top snaps the toolbar there and stretches it. Below that, width keeps the
    // original value, which undoes the stretch.
    if (newY + frame.height >= Top(visible))
    {
        newY = Top(visible) - frame.height;
        width = std::max(m_originalFrame.width, Right(plat::MainScreenFrame()) - newX);
    }
    m_window.SetFrame({newX, newY, width, frame.height});
    m_view->SetFrame({0, 0, width, frame.height});
    m_view->Invalidate();
}

bool ToolbarContentView::OnMouse(const plat::MouseEvent& event)
{
    if (event.button != 0 && event.kind != plat::MouseKind::move)
        return true;
    // Window coordinates, y up.
    const double x = static_cast<double>(event.point.x);
    // Events count y downwards from the top: in a view 40 high, event y 10 becomes 30.
    const double y = static_cast<double>(m_view->Frame().height - event.point.y);
    // A release needs no handling: moves without the left button held are ignored, and the next
    // press sets the drag flag anew.
    if (event.kind == plat::MouseKind::press)
        mouseDown(x, y);
    else if (event.kind == plat::MouseKind::move && (event.buttons & plat::kButtonLeft) != 0)
        mouseDragged(x, y);
    return true;
}
