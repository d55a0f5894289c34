/*
 * Owns the main window and its status line, and passes window, application and drag events on to
 * the workspace manager and the main frame. awakeFromNib registers the framework adapters, hands
 * this object to _GaMacMain and then shows the window; events arrive once registerWindowDelegate
 * has run. Opening, dropping and quitting share the workspace's m_lockCount: while it is held,
 * drags are refused and paths to open either wait on a timer or are ignored. Closing the window
 * and terminating the program both go through quitCheck. Prompts of the two frameworks pass
 * through one template, which answers the silenced ones without showing them.
 */
#include "MainFrameFragment.h"

#include "BatchDialogController.h"
#include "BrowserViewManager.h"
#include "GaBrowserView.h"
#include "GaDragDropData.h"
#include "GaMilestones.h"
#include "GaShellPalettes.h"
#include "GallerioAutotest.h"
#include "GallerioMac.h"
#include "GfApplication.h"
#include "GfConfiguration.h"
#include "GfMouse.h"
#include "GfTextManager.h"
#include "HfApplication.h"
#include "HfDocumentManager.h"
#include "HfNotification.h"
#include "HistogramController.h"
#include "ImageInformationController.h"
#include "MainFrame.h"
#include "MainWindowRules.h"
#include "MessageDialogController.h"
#include "ParametersViewController.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "XfNotification.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/Defaults.h"
#include "plat/DrawingContext.h"
#include "plat/Panel.h"

#include <cstdlib>

namespace
{

using Text = XpStringT<char>;

XpSharedPtr<WorkspaceManager> manager()
{
    return WorkspaceManager::GetInstance();
}

} // namespace

// Status line ------------------------------------------------------------------------------------------

CenteredTextView::CenteredTextView(plat::NativeView* parent, const plat::ViewRect& frame)
    : m_pText(std::make_unique<Text>())
{
    m_view = plat::NativeView::Create(parent, this, frame);
    m_view->SetOpaque(true);
}

// The native view was created with this object as its client, so the link is cut here; a view that
// lived on could otherwise call OnPaint on a destroyed object.
CenteredTextView::~CenteredTextView()
{
    if (m_view)
        m_view->SetClient(nullptr);
}

void CenteredTextView::setStringValue(const Text& text)
{
    *m_pText = text;
    m_view->Invalidate();
}

bool CenteredTextView::OnPaint(const plat::ViewRect&)
{
    drawRect();
    return true;
}

// Paints into the view's backing bitmap, and leaves it untouched when there is no text manager or
// no bitmap yet.
void CenteredTextView::drawRect()
{
    GfApplication* application = GfApplication::GetInstance();
    GfTextManager* texts = application != nullptr ? application->GetTextManager() : nullptr;
    plat::Bitmap* backing = m_view->Backing();
    if (texts == nullptr || backing == nullptr)
        return;
    plat::DrawingContext context(*backing);
    const plat::CurrentContextScope current(&context);
    const long width = backing->Width();
    const long height = backing->Height();
    // The view is declared opaque, so the whole area is filled first; without this the previous
    // text would show through the new one.
    plat::FillRectYUp(context, 0, 0, static_cast<double>(width), static_cast<double>(height),
                      g_color_CONTROL.GetIntRed(), g_color_CONTROL.GetIntGreen(), g_color_CONTROL.GetIntBlue());
    // The text keeps two units clear at each side: a bitmap 300 wide gives it 2 to 298.
    texts->Draw(nullptr, nullptr, *m_pText, XpRectTemplate<long>(2, 0, width - 2, height), kFontSize,
                XpColor(0, 0, 0, 255), kGfTextVCenter | kGfTextEllipsis);
}

// The fragment -----------------------------------------------------------------------------------------

namespace
{

// The window as its description has it; the frame is replaced at start-up.
constexpr plat::ViewRect kNibFrame{16, 16, 992, 736};

} // namespace

MainFrameFragment::MainFrameFragment()
{
    // The window has to exist first, because the status view is created as a child of its content
    // view. m_pMainWindow and m_pStatusText are plain aliases of the owned objects and last only
    // as long as those do.
    m_window = plat::Window::Create(kNibFrame, "");
    m_pMainWindow = m_window.get();
    const plat::ViewRect content = m_window->ContentView().Frame();
    m_statusText = std::make_unique<CenteredTextView>(&m_window->ContentView(),
                                                      plat::ViewRect{0, 0, content.width, kStatusHeight});
    m_pStatusText = m_statusText.get();
}

// The delegate links are cut first, so that no event reaches a half-destroyed fragment, and the
// application's delegate is cleared only if it is still this object. The drop target, the
// controllers and the status view go before the window.
MainFrameFragment::~MainFrameFragment()
{
    if (plat::Application::Delegate() == this)
        plat::Application::SetDelegate(nullptr);
    if (m_window)
        m_window->SetDelegate(nullptr);
    m_dropTarget.reset();
    m_ctlrImageInfo.reset();
    m_ctlrDevParam.reset();
    m_ctlrHistogram.reset();
    m_statusText.reset();
    m_window.reset();
}

void MainFrameFragment::awakeFromNib()
{
    // The autotest's state carries the start-up milestones; without it nothing is stamped.
    if (const char* autotest = std::getenv("GALLERIO_AUTOTEST"); autotest != nullptr && *autotest != '\0')
    {
        GaMilestones::Enable();
        m_pMainWindow->NotifyWhenExposed([] { GaMilestones::Mark(GaMilestone::mapped); });
    }
    m_pMainWindow->SetMinSize({900, 600});
    HfInitializeApplication();
    // The proxies get this pointer back as void* and cast it to GaUIAdapterTarget*, so it has to
    // be exactly that type when it is handed over; with several base classes a plain this could
    // have a different address.
    if (HfApplication* documents = HfGetApplication())
        documents->SetAdapterPointers(&PostNotificationProxy, &UpdateUIProxy, static_cast<GaUIAdapterTarget*>(this));
    _GaMacMain(this);
    // The window is visible at launch whatever the first operation does.
    m_pMainWindow->Show();
}

// Keeps a plain pointer to the main frame. The window is made the palettes' owner before the three
// controllers are created. m_DlgSync starts as true here, and quitCheck clears it while a quit is
// being decided.
void MainFrameFragment::setOwnerMainFrame(MainFrame* owner)
{
    m_owner = owner;
    GaInstallPaletteFlagHook();
    GaInstallBatchSettingFileChooser();
    plat::Panel::SetPaletteOwner(m_pMainWindow->NativeHandle());
    m_ctlrImageInfo = ImageInformationController::init();
    m_ctlrDevParam = ParametersViewController::init();
    m_ctlrHistogram = HistogramController::init();
    m_DlgSync = true;
}

// Needs the window. The destructor undoes each of the three links made here.
void MainFrameFragment::registerWindowDelegate()
{
    m_pMainWindow->SetDelegate(this);
    m_dropTarget = std::make_unique<plat::DropTarget>(m_pMainWindow->ContentView(), static_cast<plat::DropClient*>(this));
    plat::Application::SetDelegate(this);
}

void MainFrameFragment::getInnerClientRect(XpRectTemplate<long>* rect)
{
    XP_ASSERT(rect != nullptr);
    if (rect == nullptr)
        return;
    const plat::ViewRect content = m_pMainWindow->ContentView().Frame();
    const long status = m_pStatusText != nullptr ? m_pStatusText->View().Frame().height : 0;
    rect->SetRect(0, status, content.width, content.height);
}

void MainFrameFragment::setStatusText(const Text* text)
{
    XP_ASSERT(text != nullptr);
    if (text != nullptr && m_pStatusText != nullptr)
        m_pStatusText->setStringValue(*text);
}

// Window delegate --------------------------------------------------------------------------------------

plat::ViewSize MainFrameFragment::WindowWillResize(plat::Window&, plat::ViewSize proposed)
{
    const XpSizeTemplate<long> size = GaClampWindowSize(XpSizeTemplate<long>(proposed.width, proposed.height));
    return {size.w, size.h};
}

// Only the width of the status line follows the window. It is adjusted before updateLayout, so the
// frame lays itself out with the status line already in its new state.
void MainFrameFragment::WindowDidResize(plat::Window& window)
{
    if (m_pStatusText != nullptr)
    {
        plat::ViewRect frame = m_pStatusText->View().Frame();
        frame.width = window.ContentView().Frame().width;
        m_pStatusText->View().SetFrame(frame);
    }
    if (m_owner != nullptr)
        m_owner->updateLayout();
}

// Returns whether the program may quit. A 2 from checkChangedWorkspace means no: m_DlgSync is set
// again, the lock is released and the caller gets false. Otherwise m_isTerminating is set, so a
// termination that follows a closed window passes at once and does not ask a second time. Both
// paths that take the lock release it.
bool MainFrameFragment::quitCheck()
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    if (!workspace)
        return true;
    m_DlgSync = false;
    if (!workspace->m_isTerminating)
    {
        // Held while checkChangedWorkspace runs, so that drags are refused and no files are opened
        // until the answer is known.
        workspace->m_lockCount.Lock();
        if (workspace->checkChangedWorkspace() == 2)
        {
            if (m_owner != nullptr)
                m_owner->getWindowRect();
            workspace->leaveConfiguration();
            m_DlgSync = true;
            workspace->m_lockCount.Unlock();
            return false;
        }
        if (m_owner != nullptr)
            m_owner->getWindowRect();
        workspace->leaveConfiguration();
        workspace->m_isTerminating = true;
        workspace->m_lockCount.Unlock();
    }
    return true;
}

bool MainFrameFragment::WindowShouldClose(plat::Window&)
{
    return quitCheck();
}

void MainFrameFragment::WindowWillClose(plat::Window& window)
{
    window.SetDelegate(nullptr);
}

// Application delegate ---------------------------------------------------------------------------------

void MainFrameFragment::ApplicationWillFinishLaunching()
{
    // Before the files named at the start are read: a folder's questions are the test hook's to answer.
    GaStartAutotest(m_owner);
}

void MainFrameFragment::ApplicationDidFinishLaunching()
{
    if (m_owner != nullptr)
        m_owner->OnFinishLaunching();
}

bool MainFrameFragment::ApplicationShouldTerminate()
{
    // Stamped before the check, so the request is recorded even when the quit is then refused.
    GaMilestones::Mark(GaMilestone::quitRequested);
    if (!quitCheck())
        return false;
    // Comes after quitCheck has agreed, since a refused quit must leave the workspace running.
    if (manager())
        WorkspaceManager::PrepareTerminateApplication();
    return true;
}

void MainFrameFragment::ApplicationWillTerminate()
{
    // While the main frame still exists: the test hook's state of a quit that came from elsewhere.
    GaEndAutotest();
    _GaMacExiting();
}

void MainFrameFragment::ApplicationOpenFiles(const std::vector<std::string>& paths)
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    if (!workspace || workspace->m_isOperationSelecting.load())
        return;
    if (workspace->m_lockCount.IsLock())
    {
        // At launch the pipe reader may be inserting a file a second start handed over: the files named on the
        // command line wait for it rather than being lost, and no start-up choice is offered meanwhile.
        if (m_owner != nullptr && (!m_owner->isLaunched() || !m_heldOpens.empty()))
        {
            // Once this is set, the first half of the test above no longer holds, and it is the
            // non-empty queue that lets further paths join the same wait. With an empty queue
            // after launch, paths that meet a lock are ignored.
            m_owner->setLaunched();
            m_heldOpens.push_back(paths);
            if (!m_openRetry)
                m_openRetry = plat::Timer::Create([this] { retryHeldOpens(); });
            if (!m_openRetry->IsActive())
                m_openRetry->Start(std::chrono::milliseconds(20));
        }
        return;
    }
    openFiles(paths);
}

// Runs on the timer and starts it again for 20 ms as long as the lock stays. Counted from zero,
// the 250th look gives up, after about five seconds.
void MainFrameFragment::retryHeldOpens()
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    // A few seconds at the most: after that the browser is busy with something the user started.
    constexpr int kMostRetries = 250;
    if (workspace && workspace->m_lockCount.IsLock() && ++m_openRetries < kMostRetries)
    {
        m_openRetry->Start(std::chrono::milliseconds(20));
        return;
    }
    std::vector<std::vector<std::string>> held;
    // Taken out of the member first, so the queue is already empty while openFiles runs. If the
    // workspace is still busy, the held paths are given up with the local list.
    held.swap(m_heldOpens);
    if (!workspace || workspace->m_isOperationSelecting.load() || workspace->m_lockCount.IsLock())
        return;
    for (const std::vector<std::string>& paths : held)
        openFiles(paths);
}

// Hands all paths to the workspace as one drop, then queues a preview selection for the files.
// Nothing is selected when DropPaths returns zero or less, or when it opened a workspace.
void MainFrameFragment::openFiles(const std::vector<std::string>& paths)
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    if (!workspace)
        return;
    if (m_pMainWindow->IsMiniaturized())
        m_pMainWindow->Deminiaturize();
    if (m_owner != nullptr)
        m_owner->setLaunched();
    std::vector<Text> files;
    for (const std::string& path : paths)
        files.emplace_back(path.c_str());
    bool workspaceOpened = false;
    if (workspace->DropPaths(files, workspaceOpened) <= 0 || workspaceOpened)
        return;
    for (const Text& path : files)
    {
        // A path without a known document type gets no command. For the others the order of the
        // tasks counts: the select task comes before the focus task.
        if (!HfDocumentManager::GetDocumentTypeByPath(path))
            continue;
        auto command = XpSharedPtr<GaDelayCmd>(new GaDelayCmd);
        command->m_tasks.push_back(XpSharedPtr<GaDTask>(new GaDSelectTask(PreviewKey(HbCTP(path), 0), -1, true)));
        command->m_tasks.push_back(XpSharedPtr<GaDTask>(new GaDNextFocusTask));
        workspace->SetDelayCmd(command);
    }
    if (const XpSharedPtr<BrowserViewManager> browser = workspace->getBrowserViewManager())
        browser->clearSelectedContents();
}

// Drops on the window ----------------------------------------------------------------------------------

unsigned MainFrameFragment::dragging(const plat::DropInfo& info, bool entered)
{
    // Serves both entering and moving. The lock and the data type are tested before the previews
    // are asked.
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    if (!workspace || workspace->m_lockCount.IsLock())
        return plat::kDragOperationNone;
    GaDragDropData data(info.data, false);
    if (!data.IsSupportData())
        return plat::kDragOperationNone;
    if (const XpSharedPtr<PreviewViewManager> panes = workspace->getPreviewViewManager())
    {
        const PreviewViewManager::Point point = GfMouse::GetScreenPoint();
        if (entered ? panes->OnDragEnter(data, point) : panes->OnDragOver(data, point))
            return plat::kDragOperationCopy;
    }
    // Where no preview takes the drag, data with contents is refused and other supported data is
    // accepted as a copy.
    return data.hasContents ? plat::kDragOperationNone : plat::kDragOperationCopy;
}

void MainFrameFragment::OnDragLeave()
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    if (const XpSharedPtr<PreviewViewManager> panes = workspace ? workspace->getPreviewViewManager() : XpSharedPtr<PreviewViewManager>())
        panes->OnDragLeave();
}

bool MainFrameFragment::OnDrop(const plat::DropInfo& info)
{
    const XpSharedPtr<WorkspaceManager> workspace = manager();
    // Tests the lock and the data again, because the workspace may have been locked since the last
    // move of the drag.
    if (!workspace || workspace->m_lockCount.IsLock() || !GaDragDropData(info.data, false).IsSupportData())
        return false;
    // The drag's picture has nowhere to slide to here.
    const XpSharedPtr<BrowserViewManager> browser = workspace->getBrowserViewManager();
    const XpSharedPtr<GaBrowserView> view = browser ? browser->getView() : XpSharedPtr<GaBrowserView>();
    if (view)
    {
        // The message owns this data and is handled later, so the pointer's position is recorded
        // now rather than read then.
        auto data = std::make_unique<GaDragDropData>(info.data, true);
        data->dropPoint = GfMouse::GetScreenPoint();
        view->postMessage(XpSharedPtr<GfMessage>(new GaDropMessage(std::move(data))));
    }
    return true;
}

// The document framework's prompts ---------------------------------------------------------------------

namespace
{

// A prompt of either framework: answered at once when its "do not ask again" box was ticked, else shown.
template <class Prompt, class Notification, class Show>
void ShowUnlessSilenced(const XpSharedPtr<Notification>& notification, Show show)
{
    // A null notification counts as type 0 and is ignored, as are types outside 3 to 5 and objects
    // that are not of the Prompt class.
    const long type = notification ? notification->GetNotificationType() : 0;
    auto* prompt = dynamic_cast<Prompt*>(notification.get());
    if (type < 3 || type > 5 || prompt == nullptr)
        return;
    // With an empty signature, or a flag that was never stored, the prompt is shown. A silenced
    // one is still completed, so that its sender gets an answer.
    const Text& signature = prompt->GetCheckSignature();
    if (!signature.IsEmpty() &&
        plat::Defaults::Standard().GetBool(MessageDialogController::CheckFlagsKey(signature)).value_or(false))
    {
        notification->Complete(GaSilencedPromptAnswer(prompt->GetPromptType()));
        return;
    }
    show(notification);
}

} // namespace

// The result is false whether the prompt was shown, answered or ignored; a silenced prompt's
// answer travels through Complete instead.
bool MainFrameFragment::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    ShowUnlessSilenced<HfNotificationWithPrompt>(notification, GaShowFrameworkPrompt);
    return false;
}

bool GaApplicationPromptProxy(XpSharedPtr<XfNotification> notification, void*)
{
    ShowUnlessSilenced<XfNotificationWithPrompt>(notification, GaShowApplicationPrompt);
    return false;
}

// The browser's adapter pair. Weak, so that a test program's recording pair takes their place.
__attribute__((weak)) bool PostNotificationProxy(XpSharedPtr<HfNotification> notification, void* controller)
{
    return static_cast<GaUIAdapterTarget*>(controller)->PostNotification(notification);
}

__attribute__((weak)) void UpdateUIProxy(void* controller)
{
    static_cast<GaUIAdapterTarget*>(controller)->UpdateUI();
}
