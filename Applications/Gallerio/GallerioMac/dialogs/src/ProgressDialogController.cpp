/*
 * Shows the progress of a document operation, with an optional log for batch runs, and closes
 * itself or offers Close when the work ends. A progress view follows the operation and reports to
 * ProgressLink, which may be called on other threads. The link turns each report into a post to
 * the main thread, where the controller updates its title, message, bar and log. After
 * _createWindow the caller runs _initialize, then its own settings, then _startProgress and the
 * modal run; _isAborted tells afterwards how it went.
 */
#include "ProgressDialogController.h"

#include <cstdio>

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentWriter.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfProgramKind.h"
#include "XfWholeView.h"
#include "XpPathUtil.h"
#include "nibs/ProgressDialogNib.h"
#include "plat/MainThreadQueue.h"

namespace
{

// One decimal and a percent sign: 12.34 becomes "12.3%".
std::string percentText(double percent)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1lf%%", percent);
    return text;
}

// The adapter target of the dialog's progress view. It lives as long as the view (the view may still
// call it during the delivery under way when the dialog goes), and reaches the dialog only by posts to
// the main thread, never by sends: a dispatch thread never waits for main.
class ProgressLink final : public GaUIAdapterTarget
{
public:
    ProgressLink(std::weak_ptr<ProgressDialogController> owner, bool converter)
        : m_owner(std::move(owner)), m_converter(converter)
    {
    }

    std::atomic<bool> m_batchMode{false};

    // May run on a dispatch thread, so no control or controller field is touched here; values go
    // along as copies inside the posts. True is returned for codes that are not handled too.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override
    {
        switch (notification->GetId())
        {
        case hfNotifyDocumentLoaded:
            // In a batch the notification carries the file's name. It is stored inside the post
            // because _updateControls reads m_batchFileName on the main thread.
            if (const auto* name = dynamic_cast<const HfData<XpStringT<char>>*>(notification->GetObject().get()))
            {
                post(
                    [name = name->m_value](ProgressDialogController& c)
                    {
                        c.m_batchFileName = name;
                        c._updateControls();
                    });
                break;
            }
            post([](ProgressDialogController& c) { c._updateControls(); });
            break;
        case hfNotifyProgressStep1:
        case hfNotifyProgressStep2:
            post([](ProgressDialogController& c) { c._updateControls(); });
            break;
        case hfNotifyProgressStep3:
        case hfNotifyWriteAborted:
        case hfNotifyProgressUpdate1:
            post([](ProgressDialogController& c) { c._endProgress(); });
            break;
        case hfNotifyBatchEnded:
            // In the converter the end of a batch does not end this dialog, and its log lines are
            // passed over below.
            if (!m_converter)
            {
                post([](ProgressDialogController& c) { c._endProgress(); });
            }
            break;
        case hfNotifyBatchLogLine:
            if (m_converter)
            {
                break;
            }
            if (const auto* line =
                    dynamic_cast<const HfData<XpStringT<char>>*>(notification->GetObject().get()))
            {
                // The record belongs to the post: freed whether or not the dialog is still there.
                auto entry = std::make_shared<appendLogData>(
                    appendLogData{line->m_value, notification->GetDocument()});
                post([entry](ProgressDialogController& c) { c._appendLog(entry.get()); });
            }
            break;
        default:
            break;
        }
        return true;
    }

    // Refreshes coalesce: one post waits at a time.
    void UpdateUI() override
    {
        // Only the caller that turns the flag from false to true posts, so a burst of updates
        // costs one refresh on the main thread.
        if (!m_refreshPending->exchange(true))
        {
            auto pending = m_refreshPending;
            post(
                [pending](ProgressDialogController& c)
                {
                    // Cleared before the progress is read: an update that comes during the refresh
                    // then queues another one, and the last value is not missed.
                    pending->store(false);
                    c._updateProgress();
                });
        }
    }

private:
    template <class Call>
    void post(Call call)
    {
        plat::MainThreadQueue::Instance().Post(
            [owner = m_owner, call]
            {
                // The lock keeps the controller alive for the whole call. If the dialog has gone
                // in the meantime, the post is dropped.
                if (const std::shared_ptr<ProgressDialogController> controller = owner.lock())
                {
                    call(*controller);
                }
            });
    }

    const std::weak_ptr<ProgressDialogController> m_owner;
    const bool m_converter;
    // Shared with the queued refresh, which may run after the link has been destroyed.
    std::shared_ptr<std::atomic<bool>> m_refreshPending = std::make_shared<std::atomic<bool>>(false);
};

// The progress view with its adapter target, so that the target goes with the view.
class GaProgressView : public HfViewProgress
{
public:
    explicit GaProgressView(std::unique_ptr<ProgressLink> link) : m_link(std::move(link)) {}
    std::unique_ptr<ProgressLink> m_link;
};

// The cast holds only because _createWindow makes the view as a GaProgressView. A view created in
// another way must not be passed in.
ProgressLink& linkOf(HfViewProgress* view)
{
    return *static_cast<GaProgressView*>(view)->m_link;
}

} // namespace

ProgressDialogController::ProgressDialogController()
    : m_pBaseKey(std::make_unique<XpStringT<char>>()),
      m_converter(HfGetProgramKind() == HfProgramKind::Converter)
{
}

std::shared_ptr<ProgressDialogController> ProgressDialogController::_createWindow()
{
    // The shared pointer has to exist before the link is made, since the link's weak owner is
    // taken from it.
    std::shared_ptr<ProgressDialogController> controller(new ProgressDialogController);
    if (!nib_progress::Build(*controller))
    {
        return nullptr;
    }
    // init: the view and its adapters.
    auto* view =
        new XfWhole<GaProgressView>(std::make_unique<ProgressLink>(controller, controller->m_converter));
    controller->m_pViewProgress = view;
    // The adapter target is the link and not the controller, so a late call from the view never
    // lands on a destroyed dialog.
    view->SetAdapterPointers(&PostNotificationProxy, &UpdateUIProxy, view->m_link.get());
    controller->awakeFromNib();
    return controller;
}

void ProgressDialogController::awakeFromNib()
{
    // The frames are kept as built, before _initialize and _endProgress change them.
    m_windowRect = m_window->Frame();
    m_logRect = m_tableLog->View().Frame();
    m_abortRect = m_buttonAbort->View().Frame();
    m_tableLog->SetDataSource(this);
    // The operation ends the dialog; a close box would leave it running unseen.
    m_window->SetCloseGuard([] { return false; });
}

ProgressDialogController::~ProgressDialogController()
{
    // The table and the view are both missing when the nib could not be built, hence the tests.
    // The table is cut off first so that it cannot ask a dying controller for rows.
    if (m_tableLog)
    {
        m_tableLog->SetDataSource(nullptr);
    }
    if (m_pViewProgress != nullptr)
    {
        m_pViewProgress->DelayDelete();
    }
}

// Sets the default patterns and the default text key, so a caller's own _setProgressPattern and
// _setStringsBaseKey must come after it or they are overwritten.
void ProgressDialogController::_initialize()
{
    m_createdThread = std::this_thread::get_id();
    const HfViewProgress::ProgressPattern defaults[] = {
        {hfNotifyConversionProgress, hfNotifyConversionComplete, 10.0},
        {hfNotifyWrite, hfNotifyDocumentSaved, 1.0}};
    m_pViewProgress->SetProgressPattern(defaults, 2);
    *m_pBaseKey = "Messages/DocumentWrite";
    if (m_showLog)
    {
        m_window->SetFrame(m_windowRect);
    }
    else
    {
        m_tabLog->SelectPage(1);
        // Without the log the window loses the log's height: 400 with a log of 150 becomes 250.
        // Starting from the stored frame keeps a second call from shrinking it again.
        m_window->SetFrame(
            {m_windowRect.x, m_windowRect.y, m_windowRect.width, m_windowRect.height - m_logRect.height});
    }
    m_buttonClose->SetEmptyFrame();
    m_buttonAbort->View().SetEnabled(true);
    m_tableLog->SizeToFit();
}

void ProgressDialogController::_setCommandType(hfNotificationCode code)
{
    m_pViewProgress->SetCommandType(code);
}

void ProgressDialogController::_setDocument(const XpSharedPtr<HfDocument>* document)
{
    m_pViewProgress->SetDocument(document != nullptr ? *document : XpSharedPtr<HfDocument>());
}

void ProgressDialogController::_setLoopCount(long count)
{
    m_pViewProgress->SetLoopCount(count);
}

// Has no effect in the converter. Elsewhere it decides whether the dialog stays open when the work
// ends.
void ProgressDialogController::_setBatchMode(bool on)
{
    if (!m_converter)
    {
        m_batchMode = on;
        linkOf(m_pViewProgress).m_batchMode = on;
    }
}

void ProgressDialogController::_setProgressPattern(const HfViewProgress::ProgressPattern* patterns,
                                                   long count)
{
    m_pViewProgress->SetProgressPattern(patterns, count);
}

void ProgressDialogController::_setStringsBaseKey(const char* key)
{
    *m_pBaseKey = key != nullptr ? key : "";
}

void ProgressDialogController::_startProgress()
{
    m_pViewProgress->StratProgress(m_batchMode);
    _updateControls();
}

// An error counts as an abort here, so a caller cannot tell the two apart by this result.
bool ProgressDialogController::_isAborted() const
{
    return m_pViewProgress->WasAborted() || m_pViewProgress->WasRaisedError();
}

void ProgressDialogController::receiveAbort()
{
    // Disabled at once so that the abort is asked for only once. The window stays open until the
    // operation reports its end and _endProgress closes it.
    m_buttonAbort->View().SetEnabled(false);
    if (m_abortAction)
    {
        m_abortAction();
    }
    m_pViewProgress->Abort();
}

// Within reach only after a finished batch: _initialize gives the button an empty frame, and
// _endProgress puts it in Abort's place.
void ProgressDialogController::receiveClose()
{
    m_window->StopModal();
    m_window->Close();
}

void ProgressDialogController::_updateControls()
{
    // An empty base key leaves title and message alone. With "Messages/DocumentWrite" the title
    // comes from "Messages/DocumentWrite/Progress/Title", and the message from ".../Progress/0",
    // or ".../Progress/1" while the file is being written.
    if (!m_pBaseKey->IsEmpty())
    {
        const std::string base = GaStdString(*m_pBaseKey);
        m_window->SetTitle(GaText((base + "/Progress/Title").c_str()));
        std::string message;
        if (const XpSharedPtr<HfDocument> document = m_pViewProgress->GetDocument())
        {
            XpStringT<char> name = m_batchMode ? m_batchFileName : document->GetName();
            int number = 0;
            const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
            // During the write pattern the message names the output file instead of the source
            // document. Without a writer it stays with the document's name and number 0.
            if (m_pViewProgress->GetProgressPatternCode(m_pViewProgress->GetCurrentPattern()) ==
                    hfNotifyWrite &&
                writer)
            {
                name = XpPathUtil::GetFileFullNameForDisplay(writer->GetOutputFileName());
                number = 1;
            }
            const std::string key = base + "/Progress/" + std::to_string(number);
            message = GaStdString(
                HfFindStringWithArgs(key.c_str(), name.GetBuffer() != nullptr ? name.GetBuffer() : ""));
        }
        m_textMessage->SetStringValue(message);
    }
    _updateProgress();
}

void ProgressDialogController::_updateProgress()
{
    // After an abort or an error the bar and the percentage stay at their last values.
    if (_isAborted())
    {
        return;
    }
    const double progress = m_pViewProgress->GetProgress();
    m_progress->SetValue(progress);
    m_textProgress->SetStringValue(percentText(progress));
}

void ProgressDialogController::_endProgress()
{
    // Ends posted from several notifications (20030 then 20037, say) find the work done.
    if (m_ended)
    {
        return;
    }
    // A single operation, the converter and an aborted batch close the window by themselves. A
    // batch that ran to its end goes on below and keeps the window open, so that its log can be
    // read.
    if (m_converter || !m_batchMode || m_pViewProgress->WasAborted())
    {
        // Marked first, so that end posts still waiting in the queue return at the test above. The
        // adapters are then detached before the document is released and the window closed, so the
        // view sends no more reports.
        m_ended = true;
        m_pViewProgress->StopProgress();
        m_pViewProgress->SetAdapterPointers(nullptr, nullptr, nullptr);
        m_pViewProgress->SetDocument(XpSharedPtr<HfDocument>());
        m_window->AbortModal();
        m_window->Close();
        return;
    }
    m_buttonAbort->View().SetHidden(true);
    m_buttonAbort->View().SetEnabled(false);
    // Close takes the place that Abort had when the window was built. m_ended is not set on this
    // path, but running it again gives the same state.
    m_buttonClose->View().SetFrame(m_abortRect);
    m_buttonClose->View().SetHidden(false);
    m_buttonClose->View().SetEnabled(true);
    m_progress->SetValue(100.0);
    m_textProgress->SetStringValue(percentText(100.0));
    m_buttonClose->View().SetFocus();
    m_textMessage->SetStringValue("");
}

void ProgressDialogController::_appendLog(const appendLogData* entry)
{
    if (entry == nullptr || !m_showLog)
    {
        return;
    }
    std::string line = GaStdString(entry->m_text);
    // A line that belongs to a document is set off with "- "; general lines stay plain.
    if (entry->m_document)
    {
        line = "- " + line;
    }
    m_log.push_back(line);
    m_tableLog->ReloadData();
    // Rows count from 0, so the newest line is at size - 1 and is kept in view.
    m_tableLog->ScrollRowToVisible(static_cast<long>(m_log.size()) - 1);
    const long width = m_tableLog->MeasureText(line);
    // The column only ever widens, to fit the longest line so far; a shorter line does not narrow
    // it.
    if (width > m_tableLog->ColumnMinWidth(kLogColumn))
    {
        m_tableLog->SetColumnMinWidth(kLogColumn, width);
    }
    m_tableLog->SizeToFit();
}

// A negative row or one past the end gives no value instead of reading outside m_log.
std::optional<std::string> ProgressDialogController::objectValueForRow(long row)
{
    if (row < 0 || row >= static_cast<long>(m_log.size()))
    {
        return std::nullopt;
    }
    return m_log[static_cast<size_t>(row)];
}

// The column is ignored, as each row holds a single text, and a row without a line is passed on as
// no value.
std::optional<plat::TableValue> ProgressDialogController::ObjectValue(const std::string& /*column*/, long row)
{
    std::optional<std::string> line = objectValueForRow(row);
    if (!line)
    {
        return std::nullopt;
    }
    return plat::TableValue(std::move(*line));
}
