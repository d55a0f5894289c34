#include "ZrwProgressDialog.h"

#include <mutex>

#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfViewProgress.h"
#include "HmAdapters.h"
#include "XfWholeView.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"

namespace
{

// The plug's context: reaches the dialog until the dialog cuts it. It goes with the progress view, so a
// call that took it before the cut still finds it.
class ZrwLink final : public GaUIAdapterTarget
{
public:
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override
    {
        // Held across the dialog's wait for the main thread; the wait gives up once the dialog is being
        // destroyed, so the destructor's cut is never kept waiting for long.
        std::lock_guard<std::mutex> hold(lock);
        return dialog != nullptr ? dialog->PostNotification(notification) : false;
    }
    void UpdateUI() override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (dialog != nullptr)
        {
            dialog->UpdateUI();
        }
    }

    std::mutex lock;
    ZrwProgressDialog* dialog = nullptr;
};

class ZrwProgressView : public HfViewProgress
{
public:
    ZrwLink m_link;
};

ZrwLink& LinkOf(HfViewProgress* view)
{
    return static_cast<ZrwProgressView*>(view)->m_link;
}

// The window's builder: a frameless panel holding the bar, its outlets named after the fields.
bool BuildZrwProgressDialog(ZrwProgressDialog& owner, std::unique_ptr<plat::ProgressBar>& bar)
{
    owner.m_window = PanelWithoutTitle::Create("ZrwProgressDialog", {0, 0, 320, 48});
    if (!owner.m_window)
    {
        return false;
    }
    bar = plat::ProgressBar::Create(owner.m_window->ContentView(), {20, 16, 280, 16});
    if (!bar)
    {
        return false;
    }
    owner.m_progress = bar.get();
    owner.m_window->AddOutlet("m_progress", bar->View());
    // Only the conversion ends the window.
    owner.m_window->SetCloseGuard([] { return false; });
    owner.m_window->SetKeyHandler([](plat::Panel::Key) { return true; });
    return true;
}

} // namespace

std::unique_ptr<plat::Panel> PanelWithoutTitle::Create(const std::string& builder,
                                                       const plat::ViewRect& contentRect)
{
    std::unique_ptr<plat::Panel> panel = plat::Panel::Create(builder, contentRect, "");
    if (panel)
    {
        panel->SetKind(kKind);
        panel->SetFrameless(true);
    }
    return panel;
}

bool PanelWithoutTitle::IsKindOf(const plat::Panel* panel)
{
    return panel != nullptr && panel->Kind() == kKind;
}

std::shared_ptr<ZrwProgressDialog> ZrwProgressDialog::_createWindow()
{
    std::shared_ptr<ZrwProgressDialog> dialog(new ZrwProgressDialog);
    if (!BuildZrwProgressDialog(*dialog, dialog->m_progressControl))
    {
        return nullptr;
    }
    return dialog;
}

ZrwProgressDialog::~ZrwProgressDialog()
{
    if (m_pViewProgress != nullptr)
    {
        {
            std::lock_guard<std::mutex> hold(LinkOf(m_pViewProgress).lock);
            LinkOf(m_pViewProgress).dialog = nullptr;
        }
        m_pViewProgress->SetAdapterPointers(nullptr, nullptr, nullptr);
        m_pViewProgress->DelayDelete();
        m_pViewProgress = nullptr;
    }
    m_progressControl.reset();
    m_window.reset();
}

void ZrwProgressDialog::_initialize()
{
    if (m_pViewProgress != nullptr || !m_window)
    {
        return;
    }
    m_pViewProgress = new XfWhole<ZrwProgressView>();
    ZrwLink& link = LinkOf(m_pViewProgress);
    link.dialog = this;
    m_pViewProgress->SetAdapterPointers(&PostNotificationProxy, &UpdateUIProxy, &link);
    const HfViewProgress::ProgressPattern pattern[] = {
        {hfNotifyProgressStarted, hfNotifyProgressStarted, 1.0}};
    m_pViewProgress->SetProgressPattern(pattern, 1);
    m_createdThread = std::this_thread::get_id();
    m_session = m_window->Session();
    m_pViewProgress->StratProgress();
    // An end posted before the view followed was missed: without this the window would stay for ever.
    const HfDocumentManager* manager = HfGetDocumentManager();
    if (manager == nullptr || !manager->IsZRWConversionRunning())
    {
        _endProgressImpl(nullptr);
    }
}

void ZrwProgressDialog::UpdateUI()
{
    if (m_pViewProgress == nullptr || m_pViewProgress->WasAborted() || m_pViewProgress->WasRaisedError())
    {
        return;
    }
    plat::MainThreadQueue::Instance().Post(
        [weak = weak_from_this()]
        {
            if (const std::shared_ptr<ZrwProgressDialog> dialog = weak.lock())
            {
                dialog->_updateProgressImpl(nullptr);
            }
        });
}

bool ZrwProgressDialog::PostNotification(const XpSharedPtr<HfNotification>& notification)
{
    const XpSharedPtr<HfNotification> held = notification;
    if (held && held->GetId() == hfNotifyBatchEnded)
    {
        const std::weak_ptr<ZrwProgressDialog> weak = weak_from_this();
        plat::MainThreadQueue::Instance().Send(
            [weak]
            {
                if (const std::shared_ptr<ZrwProgressDialog> dialog = weak.lock())
                {
                    dialog->_endProgressImpl(nullptr);
                }
            },
            [weak] { return !weak.expired(); });
    }
    return true;
}

void ZrwProgressDialog::_updateProgressImpl(void* /*unused*/)
{
    if (m_pViewProgress != nullptr && m_progress != nullptr)
    {
        m_progress->SetValue(m_pViewProgress->GetProgress());
    }
}

void ZrwProgressDialog::_endProgressImpl(void* /*unused*/)
{
    if (m_ended || m_pViewProgress == nullptr)
    {
        return;
    }
    m_ended = true;
    m_pViewProgress->StopProgress();
    m_pViewProgress->SetAdapterPointers(nullptr, nullptr, &LinkOf(m_pViewProgress));
    // This run only: an alert on top of it stays until answered, then the run returns.
    plat::Panel::Stop(m_session, plat::kModalResponseAbort);
    m_window->Close();
}

long HmRunZrwProgressModal()
{
    std::shared_ptr<ZrwProgressDialog> dialog = ZrwProgressDialog::_createWindow();
    if (!dialog)
    {
        return plat::kModalResponseAbort;
    }
    dialog->_initialize();
    const long answer = dialog->window()->RunModal();
    dialog.reset();
    return answer;
}
