/*
 * Holds the application-wide state of the converter UI: it updates registered controls by tag,
 * queues file-open requests, filters key and mouse events, and decides when the program may quit.
 * Controls and validators register first; _checkCommandUI then asks the validators about each tag
 * and hands the answer to its controls. Open requests wait for modal sessions and reads to end,
 * while a quit waits for reads. Both are brought back by timers, so they run outside the call that
 * ended the wait.
 */
#include "HmApplication.h"

#include <algorithm>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfViewDevelopment.h"
#include "XfWholeView.h"
#include "XpSystemInfo.h"
#include "plat/Application.h"
#include "plat/ViewTypes.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"
#include "plat/Timer.h"

namespace
{

HmApplication* g_application = nullptr;

// While requests wait for a modal session to end, this often looks whether it has.
constexpr std::chrono::milliseconds kReplayPoll{50};

} // namespace

long HmFrameworkState::numberOfDocuments()
{
    // Without a manager the count is zero, which terminate takes as nothing left to close.
    HfDocumentManager* manager = HfGetDocumentManager();
    return manager ? manager->GetNumberOfDocuments() : 0;
}

long HmFrameworkState::editedDocSummaryCount()
{
    HfDocumentManager* manager = HfGetDocumentManager();
    return manager ? manager->GetEditedDocSummaryCount() : 0;
}

int HmFrameworkState::operationMode()
{
    HfApplication* application = HfGetApplication();
    return application ? static_cast<int>(application->GetOperationSettings()->GetOperationMode()) : 0;
}

void HmFrameworkState::setOperationMode(int mode)
{
    if (HfDocumentController* controller = HfGetDocumentController())
        controller->SetOperationMode(static_cast<hfOperationMode>(mode));
}

HmFrameworkState& HmFrameworkState::Real()
{
    // Built on the first call and shared by later callers.
    static HmFrameworkState real;
    return real;
}

HmApplication::HmApplication() : m_framework(&HmFrameworkState::Real())
{
    // Kept as a callable so that the last step of terminate can be exchanged without touching the
    // checks before it.
    m_inheritedTerminate = [] { return plat::Application::Terminate(); };
    g_application = this;
    HmSetApplicationServices(this);
}

HmApplication::~HmApplication()
{
    // Cleared just when it still points here, so a newer instance that has registered itself stays
    // reachable.
    if (HmGetApplicationServices() == this)
        HmSetApplicationServices(nullptr);
    if (g_application == this)
        g_application = nullptr;
    // Both hooks capture this, so they must be emptied before the object goes.
    if (m_keyRulesInstalled)
    {
        plat::SetApplicationKeyHook({});
        plat::SetInactiveWindowPressHook({});
    }
    m_replayTimer.reset();
    m_aboutPanel.reset();
    // After the dispatch under way, as every framework view goes.
    if (m_pViewDevelopment)
        m_pViewDevelopment->DelayDelete();
}

HmApplication* HmApplication::shared()
{
    return g_application;
}

void HmApplication::awakeFromNib()
{
    // A repeated call stops here and keeps the observers registered so far. The first call empties
    // both registries, so anything registered before it is lost.
    if (m_pViewDevelopment)
        return;
    m_pCheckCommandObservers.clear();
    m_pTaggedCommandObservers.clear();
    m_pViewDevelopment = new XfWhole<HfViewDevelopment>();
    XpSystemInfo::platformType kind{};
    long major = 0, minor = 0;
    XpSystemInfo::GetPlatformInfo(&kind, &major, &minor);
    m_isTiger = minor == 4;
}

void HmApplication::setMainWindow(HmMainWindowCommands* commands, HmMainWindowController* controller)
{
    m_mainWindowCommands = commands;
    m_mainWindowController = controller;
}

// The registry ---------------------------------------------------------------------------------------

void HmApplication::_addCommandObserver(HmCommandObserver& control)
{
    const long tag = control.tag();
    // Tags outside 1 to INT32_MAX are ignored, because the map key has 32 bits and the cast could
    // turn a larger tag into another one. A control with tag 0 thus takes no part in command
    // updates.
    if (tag <= 0 || tag > INT32_MAX)
        return;
    // The lifetime handle beside the raw pointer tells later passes whether the control still
    // exists; once it has expired the pointer must not be followed.
    m_pTaggedCommandObservers[static_cast<std::int32_t>(tag)].push_back({&control, control.lifetime()});
}

void HmApplication::_removeCommandObserver(HmCommandObserver& control)
{
    const long tag = control.tag();
    if (tag <= 0 || tag > INT32_MAX)
        return;
    auto found = m_pTaggedCommandObservers.find(static_cast<std::int32_t>(tag));
    if (found == m_pTaggedCommandObservers.end())
        return;
    auto& list = found->second;
    // Comparing addresses is not enough: a new control may sit where a destroyed one was, and the
    // dead entry must not be taken for it.
    auto first = std::find_if(list.begin(), list.end(), [&](const Registration& r) {
        return r.control == &control && !r.lifetime.expired();
    });
    // One entry goes per call, so a control that was added twice needs two removals.
    if (first != list.end())
        list.erase(first);
}

void HmApplication::_addCheckCommandObserver(HmCommandValidator& validator)
{
    // Validators are asked in the order they were added. The raw pointer is kept, so a validator
    // must stay alive as long as it is listed.
    m_pCheckCommandObservers.push_back(&validator);
}

// Asks the validators about a tag until one takes it, then applies the answer to the controls
// under that tag. If none takes it, enabled is still true but taken is false, so the controls end
// up disabled.
void HmApplication::_checkCommandUI(void* sender)
{
    // A validator may register or drop controls while it answers: walk the tags by value.
    std::vector<std::int32_t> tags;
    tags.reserve(m_pTaggedCommandObservers.size());
    for (const auto& entry : m_pTaggedCommandObservers)
        tags.push_back(entry.first);
    for (const std::int32_t tag : tags)
    {
        bool enabled = true, checked = false, taken = false;
        // Walked by index with the size read again on each round, since a validator may add
        // another one while it answers and an iterator would then be invalid.
        for (std::size_t i = 0; i < m_pCheckCommandObservers.size() && !taken; ++i)
            taken = m_pCheckCommandObservers[i]->_validateCommandUI(sender, tag, &enabled, &checked);
        // Looked up again after the validators have run, because they may have removed the tag
        // from the map.
        auto found = m_pTaggedCommandObservers.find(tag);
        if (found == m_pTaggedCommandObservers.end())
            continue;
        auto& list = found->second;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const Registration& r) { return r.lifetime.expired(); }),
                   list.end());
        // Walked as a copy, because setState and setEnabled may run code that changes the
        // registry. The lifetime is tested before both calls, as the first may destroy the
        // control.
        const std::vector<Registration> controls = list;
        for (const Registration& registration : controls)
        {
            if (registration.lifetime.expired())
                continue;
            // Controls that are not plain buttons keep their own state and are just enabled or
            // disabled.
            if (registration.control->isPlainButton())
                registration.control->setState(checked ? 1 : 0);
            if (registration.lifetime.expired())
                continue;
            registration.control->setEnabled(taken && enabled);
        }
    }
    if (m_mainWindowCommands != nullptr)
        m_mainWindowCommands->validateVisibleToolbarItems();
}

std::size_t HmApplication::observerCount(long tag) const
{
    auto found = m_pTaggedCommandObservers.find(static_cast<std::int32_t>(tag));
    if (found == m_pTaggedCommandObservers.end())
        return 0;
    // Expired entries stay listed until the next _checkCommandUI pass, so they are left out of the
    // count here.
    return std::count_if(found->second.begin(), found->second.end(),
                         [](const Registration& r) { return !r.lifetime.expired(); });
}

// Modal state and open requests ---------------------------------------------------------------------

bool HmApplication::isModalRunning() const
{
    // One of three signs is enough: a prompt wait counted here, a modal window of the toolkit, or
    // a running panel session.
    return m_promptWaits > 0 || plat::ModalWindow() != nullptr || plat::Panel::ModalDepth() > 0;
}

void HmApplication::endPromptWait()
{
    // Stops at zero, so an unmatched call cannot make a later wait look finished too early.
    if (m_promptWaits > 0)
        --m_promptWaits;
    // The end of the last wait restarts the timer without delay, so queued requests need not sit
    // out the rest of the 50 ms poll.
    if (m_promptWaits == 0 && !m_pendingOpens.empty() && m_replayTimer)
        m_replayTimer->Start(std::chrono::milliseconds(0));
}

void HmApplication::endRead()
{
    if (m_reads > 0)
        --m_reads;
    // Reads may overlap: with two under way, the first call leaves the count at 1 and returns
    // here, and the second releases the queue and the quit.
    if (m_reads != 0)
        return;
    if (!m_pendingOpens.empty() && m_replayTimer)
        m_replayTimer->Start(std::chrono::milliseconds(0));
    if (m_quitAfterRead)
    {
        // Cleared before the timer fires, so the quit is tried once. If a new read has begun by
        // then, terminate sets the flag again.
        m_quitAfterRead = false;
        if (!m_quitTimer)
            m_quitTimer = plat::Timer::Create([this] { terminate(nullptr); });
        // Run from a timer rather than directly, so the caller of endRead returns before the
        // application may end.
        m_quitTimer->Start(std::chrono::milliseconds(0));
    }
}

bool HmApplication::deferQuitWhileReading()
{
    if (!isReading())
        return false;
    m_quitAfterRead = true;
    return true;
}

bool HmApplication::_doOpenFiles(const std::vector<std::string>& paths)
{
    if (isModalRunning() || isReading() || !m_pendingOpens.empty())
    {
        // Kept in order behind any request still waiting; opened once the session has ended.
        m_pendingOpens.push_back(paths);
        if (!m_replayTimer)
            m_replayTimer = plat::Timer::Create([this] { replayPendingOpens(); });
        // A timer already running is left alone; restarting it would push the replay back with
        // each further request.
        if (!m_replayTimer->IsActive())
            m_replayTimer->Start(kReplayPoll);
        // False here means postponed, the same value that a failed open gives.
        return false;
    }
    if (m_documentController == nullptr)
        return false;
    HmCurrentDocumentPort* before = m_documentController->current_doc();
    // The old tab count is also the index of the first new tab: with 3 tabs open, new ones start
    // at index 3, and that one is selected below.
    const long tabCount = before ? before->_getTabCount() : 0;
    // Zero for the length of openFiles, then set to 1 whatever it was before.
    g_readOnOpen = 0;
    const bool result = m_documentController->openFiles(paths);
    g_readOnOpen = 1;
    // Asked for again, since opening may have made another document current.
    if (HmCurrentDocumentPort* document = m_documentController->current_doc())
    {
        if (document->_getTabCount() > tabCount)
            document->_changeSelectionByIndex(tabCount, true);
    }
    return result;
}

void HmApplication::replayPendingOpens()
{
    if (isModalRunning() || isReading())
    {
        m_replayTimer->Start(kReplayPoll);
        return;
    }
    while (!m_pendingOpens.empty() && !isModalRunning() && !isReading())
    {
        std::vector<std::string> paths = std::move(m_pendingOpens.front());
        // The whole queue is emptied before the call, because _doOpenFiles would queue the request
        // again if others were still waiting. With A, B and C queued, A is tried while B and C sit
        // in rest; if A is postponed, it is back in the queue before they are appended, so the
        // order holds.
        m_pendingOpens.erase(m_pendingOpens.begin());
        // Opening may itself prompt; what is still queued waits for that too.
        std::vector<std::vector<std::string>> rest = std::move(m_pendingOpens);
        m_pendingOpens.clear();
        _doOpenFiles(paths);
        for (auto& request : rest)
            m_pendingOpens.push_back(std::move(request));
    }
    // Something is left when a modal session or a read stopped the loop, so polling goes on.
    if (!m_pendingOpens.empty())
        m_replayTimer->Start(kReplayPoll);
}

// Events ----------------------------------------------------------------------------------------------

bool HmApplication::sendEvent(const Event& event)
{
    // True tells the caller to dispatch the event as usual, false that it has been used up. A
    // press in a window that is not key is used up by making that window key.
    if (event.type == Event::leftMouseDown && event.window && m_events && !m_events->isKeyWindow(event.window))
    {
        m_events->makeKeyAndSend(event.window);
        return false;
    }
    if (event.type != Event::keyDown)
        return true;
    // Tab hides the palettes when no modal session or sheet is in the way, but the key is passed
    // on in either case.
    if (event.keyCode == kKeyCodeTab)
    {
        const bool sheet = m_mainWindowCommands && m_mainWindowCommands->hasAttachedSheet();
        if (!isModalRunning() && !sheet && m_delegate)
            m_delegate->receivePaletteHidePalettes(this);
        return true;
    }
    // Escape held with a modifier falls through to the checks below; on its own it clears the
    // selected area and is still passed on.
    if (event.keyCode == kKeyCodeEscape && (event.modifierFlags & kDeviceIndependentModifiers) == 0)
    {
        if (m_documentController)
            if (HmCurrentDocumentPort* document = m_documentController->current_doc())
                document->receiveUnselectArea(this);
        return true;
    }
    if ((event.modifierFlags & kCommandKeyMask) && m_events && !event.charactersIgnoringModifiers.empty())
    {
        // With nothing selected, copy and cut do no work but still return false, so the shortcut
        // is not taken as a command elsewhere while a text field has the keys.
        if (HmEventEnvironment::TextResponder* text = m_events->keyTextResponder())
        {
            switch (event.charactersIgnoringModifiers[0])
            {
            case 'C':
            case 'c':
                if (text->selectedLength() != 0)
                    text->copy();
                return false;
            case 'X':
            case 'x':
                if (text->selectedLength() != 0)
                    text->cut();
                return false;
            case 'V':
            case 'v':
                text->paste();
                return false;
            default:
                break;
            }
        }
    }
    return true;
}

void HmApplication::installKeyRules()
{
    m_keyRulesInstalled = true;
    // The toolkit hands a press in an inactive window to its control already; the rule adds the key.
    plat::SetInactiveWindowPressHook([this](void* window) {
        // An environment for this one press: it reports the window as not key, so sendEvent takes
        // its first branch and makes it key.
        struct Press final : HmEventEnvironment
        {
            bool isKeyWindow(void*) override { return false; }
            void makeKeyAndSend(void* pressed) override { plat::MakeKeyNativeWindow(pressed); }
            HmEventEnvironment::TextResponder* keyTextResponder() override { return nullptr; }
        } press;
        Event event;
        event.type = Event::leftMouseDown;
        event.window = window;
        // The environment lives on the stack, so the earlier pointer must be put back before the
        // hook returns.
        HmEventEnvironment* previous = m_events;
        m_events = &press;
        sendEvent(event);
        m_events = previous;
    });
    plat::SetApplicationKeyHook([this](const plat::AppKeyEvent& key) {
        Event event;
        event.type = Event::keyDown;
        event.keyCode = static_cast<int>(key.keyCode);
        event.charactersIgnoringModifiers = key.characters;
        // The toolkit's modifiers are translated into the flag bits that sendEvent tests.
        if (key.modifiers & plat::kModifierShift)
            event.modifierFlags |= 0x20000;
        if (key.modifiers & plat::kModifierControl)
            event.modifierFlags |= 0x40000;
        if (key.modifiers & plat::kModifierOption)
            event.modifierFlags |= 0x80000;
        if (key.modifiers & plat::kModifierCommand)
            event.modifierFlags |= kCommandKeyMask;
        // The text input performs its own copy, cut and paste once the rule keeps the key for it.
        struct NativeText final : HmEventEnvironment, HmEventEnvironment::TextResponder
        {
            long selection = 0;
            bool isText = false;
            bool isKeyWindow(void*) override { return true; }
            void makeKeyAndSend(void*) override {}
            HmEventEnvironment::TextResponder* keyTextResponder() override { return isText ? this : nullptr; }
            long selectedLength() override { return selection; }
            void copy() override {}
            void cut() override {}
            void paste() override {}
        } text;
        // Keys of another kind get a null text responder, so their command letters pass through
        // sendEvent untouched.
        text.isText = key.kind == plat::AppKeyEvent::Kind::textShortcut;
        text.selection = key.textSelectionLength;
        HmEventEnvironment* previous = m_events;
        m_events = &text;
        const bool passOn = sendEvent(event);
        m_events = previous;
        // The two results are opposite: sendEvent returns false for a used-up key, while the hook
        // returns true for it.
        return !passOn;
    });
}

// Quit and about -------------------------------------------------------------------------------------

bool HmApplication::terminate(void* /*sender*/)
{
    // Tested before the documents are told to close, so none is closed in the middle of a read.
    if (deferQuitWhileReading())
        return false;
    if (m_delegate)
        m_delegate->receiveCloseAllDocuments(this);
    // A document still open after the close request stops the quit.
    if (m_framework->numberOfDocuments() != 0)
        return false;
    return m_inheritedTerminate ? m_inheritedTerminate() : false;
}

void HmApplication::orderFrontStandardAboutPanel(void* /*sender*/)
{
    const std::string name = HfFindString("Strings/ApplicationName").GetBuffer();
    // The panel is made once and kept. If creation fails, the next call tries again.
    if (!m_aboutPanel)
    {
        m_aboutPanel = plat::Panel::CreatePalette("StandardAboutPanel", plat::ViewRect{0, 0, 280, 90}, name);
        if (!m_aboutPanel)
            return;
        auto text = plat::TextField::Create(m_aboutPanel->ContentView(), plat::ViewRect{20, 35, 240, 20}, false);
        if (text)
        {
            text->SetStringValue(name);
            m_aboutPanel->AddOutlet("applicationName", text->View());
            // Moved last, since the outlet above still needs the pointer; the member then keeps
            // the field alive along with the panel.
            m_aboutName = std::move(text);
        }
    }
    m_aboutPanel->SetTitle(name);
    m_aboutPanel->OrderFront();
}
