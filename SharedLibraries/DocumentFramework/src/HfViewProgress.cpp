/*
 * Follows a job through a table of weighted steps, repeated for a number of loops, and turns the
 * notifications it sees into a percentage and into notices for the plug. Update is the centre: a
 * step's progress code moves the percentage through calcProgress, and its complete code moves on
 * through nextPattern. The table, the position and the percentage are guarded by m_lock, while the
 * running, batch and abort flags are atomics. Table and loop count have to be set before
 * notifications arrive, since without them the percentage stays at 0.
 */
#include "HfViewProgress.h"

#include "HfApplication.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfProgramKind.h"

namespace
{

// The converter follows no batch: no batch mode, and 20037 passes through like 20032.
bool isConverter()
{
    return HfGetProgramKind() == HfProgramKind::Converter;
}

XpSharedPtr<HfNotification> internalNotification(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                                 XpSharedPtr<HfObject> object)
{
    return XpSharedPtr<HfNotification>(new HfNotificationInternal(std::move(document), code, std::move(object),
                                                                  false, true));
}

// In the converter program HfZRWConverter posts this same code when its conversion finishes, so
// Update must not take it for the end of a batch there.
constexpr hfNotificationCode kRunEnded = hfNotifyBatchEnded;
constexpr hfNotificationCode kFileNotCompleted = hfNotifyBatchFileNotCompleted;

} // namespace

HfViewProgress::HfViewProgress() = default;

HfViewProgress::~HfViewProgress() = default;

// Copies the table, so the caller's array need not outlive the call. A null pointer keeps the old
// table, while a count of 0 empties it.
void HfViewProgress::SetProgressPattern(const ProgressPattern* patterns, long count)
{
    if (patterns == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_patterns.clear();
    m_totalWeight = 0.0;
    for (long i = 0; i < count; ++i)
    {
        m_patterns.push_back(patterns[i]);
        m_totalWeight += patterns[i].weight;
    }
}

void HfViewProgress::SetLoopCount(long count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_loopCount = count;
}

long HfViewProgress::GetLoopCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_loopCount;
}

// Update matches errors and warnings against this code, with -1 matching none, and Abort sends it
// along with its notice.
void HfViewProgress::SetCommandType(hfNotificationCode code)
{
    m_commandType.store(code);
}

long HfViewProgress::GetCurrentPattern() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_currentPattern;
}

long HfViewProgress::GetCurrentLoop() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_currentLoop;
}

double HfViewProgress::GetProgress() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_progress;
}

long HfViewProgress::GetProgressPatternCode(long index) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= static_cast<long>(m_patterns.size()))
        return -1;
    return m_patterns[static_cast<size_t>(index)].progressCode;
}

// Batch mode lets Update take over each document as it is loaded. The start notice therefore
// carries no document.
void HfViewProgress::StratProgress(bool batchMode)
{
    if (isConverter())
        batchMode = false;
    m_running.store(true);
    m_batchMode.store(batchMode);
    if (batchMode)
        HfPostNotify(internalNotification(XpSharedPtr<HfDocument>(), hfNotifyProgressStarted, XpSharedPtr<HfObject>()));
}

void HfViewProgress::StratProgress()
{
    m_running.store(true);
    m_batchMode.store(false);
}

void HfViewProgress::StopProgress()
{
    m_running.store(false);
    m_batchMode.store(false);
}

void HfViewProgress::Abort()
{
    // Once the flag is set, further calls post nothing.
    if (m_aborted.load())
        return;
    m_running.store(false);
    m_batchMode.store(false);
    HfPostNotify(internalNotification(GetDocument(), hfNotifyProgressAborted,
                                      XpSharedPtr<HfObject>(new HfData<hfNotificationCode>(m_commandType.load()))));
    m_aborted.store(true);
}

// Needs m_lock held by the caller. With weights 1 and 3 and two loops, the second step of the
// second loop at 50 percent gives a base of 1/2 and a share of (1 + 1.5) / 4 / 2 = 0.3125, so the
// progress is 81.25.
void HfViewProgress::calcProgress(long percent)
{
    // An empty table, no loops or no weight would divide by zero: nothing is done then.
    if (m_loopCount <= 0 || m_totalWeight <= 0.0 || m_currentPattern < 0 ||
        m_currentPattern >= static_cast<long>(m_patterns.size()))
    {
        m_progress = 0.0;
        return;
    }
    const double base = static_cast<double>(m_currentLoop) / static_cast<double>(m_loopCount);
    double done = 0.0;
    for (long i = 0; i < m_currentPattern; ++i)
        done += m_patterns[static_cast<size_t>(i)].weight;
    const double share = (done + percent * m_patterns[static_cast<size_t>(m_currentPattern)].weight * 0.01) /
                         m_totalWeight / static_cast<double>(m_loopCount);
    m_progress = (base + share) * 100.0;
}

// Needs m_lock held by the caller. Answers Step1 for the next step of the same loop, Step2 for a
// new loop and Step3 at the end: two steps in two loops give Step1, Step2, Step1, Step3. With
// force the rest of the loop is skipped.
hfNotificationCode HfViewProgress::nextPattern(bool force)
{
    hfNotificationCode outcome = hfNotifyProgressStep1;
    ++m_currentPattern;
    if (m_currentPattern >= static_cast<long>(m_patterns.size()) || force)
    {
        m_currentPattern = 0;
        ++m_currentLoop;
        if (m_currentLoop < m_loopCount)
        {
            outcome = hfNotifyProgressStep2;
        }
        else
        {
            m_running.store(false);
            m_batchMode.store(false);
            m_progress = 100.0;
            outcome = hfNotifyProgressStep3;
        }
    }
    if (outcome == hfNotifyProgressStep3)
        return outcome; // calcProgress(0) would give 100 again, when the table allows it at all
    calcProgress(0);
    return outcome;
}

// Works in three stages: batch events first, then what concerns the view's own document, then the
// end of a batch and its log lines, which count whatever document they name. One notification can
// pass through several stages.
void HfViewProgress::Update(XpSharedPtr<HfNotification> notification)
{
    const long code = notification->GetId();
    const XpSharedPtr<HfDocument> document = notification->GetDocument();
    // What goes to the plug is handed over after the lock is let go: its adapter may call back.
    std::vector<XpSharedPtr<HfNotification>> forPlug;
    bool updateUI = false;
    const bool converter = isConverter();
    // Takes m_lock itself, and a std::mutex cannot be locked twice by one thread, so it may be
    // called only where the lock is not held.
    auto step = [&](bool force) {
        std::lock_guard<std::mutex> lock(m_lock);
        forPlug.push_back(internalNotification(GetDocument(), nextPattern(force), XpSharedPtr<HfObject>()));
    };

    if (m_batchMode.load())
    {
        if (code == hfNotifyDocumentLoaded)
        {
            // Done before the comparison below, so the same notification already counts as the
            // view's own and can also complete the current step.
            SetDocument(document);
            forPlug.push_back(notification);
        }
        else if (code == kFileNotCompleted)
        {
            // The remaining steps of a file that was not completed will not come, so its whole
            // loop is counted as done.
            step(true);
        }
    }

    // Two empty pointers also match: a view without a document gets the notices that carry none,
    // such as those of HfZRWConverter.
    if (document.get() == GetDocument().get())
    {
        if (notification->GetNotificationType() == xfNotificationTypeProgress)
        {
            if (m_running.load())
            {
                if (m_aborted.load())
                    notification->Abort();
                std::lock_guard<std::mutex> lock(m_lock);
                // Progress of a step other than the current one leaves the percentage as it is.
                if (m_currentPattern >= 0 && m_currentPattern < static_cast<long>(m_patterns.size()) &&
                    code == m_patterns[static_cast<size_t>(m_currentPattern)].progressCode)
                {
                    if (const auto* progress = dynamic_cast<const HfNotificationProgress*>(notification.get()))
                    {
                        calcProgress(progress->GetProgress());
                        updateUI = m_running.load();
                    }
                }
            }
            notification->Apply(true);
        }
        else
        {
            // The codes are copied out under the lock and compared after its release, because step
            // locks again; -1 stands for no code.
            long current = -1;
            long last = -1;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_currentPattern >= 0 && m_currentPattern < static_cast<long>(m_patterns.size()))
                    current = m_patterns[static_cast<size_t>(m_currentPattern)].completeCode;
                if (!m_patterns.empty())
                    last = m_patterns.back().completeCode;
            }
            const long commandType = m_commandType.load();
            if (current != -1 && code == current)
            {
                step(false);
                notification->Apply(true);
            }
            else if (last != -1 && code == last)
            {
                // The last step's code while an earlier step is current means that steps were left
                // out. In a table of three at position 0, the next loop starts at position 0
                // instead of moving to 1.
                step(true);
                notification->Apply(true);
            }
            else if (commandType != -1 && code == commandType)
            {
                const long type = notification->GetNotificationType();
                if (type == xfNotificationTypeError)
                {
                    m_raisedError.store(true);
                    // The original notification travels as the object of the new one, so the
                    // receiver can still read its details.
                    forPlug.push_back(internalNotification(GetDocument(), hfNotifyProgressUpdate1, notification));
                }
                else if (type == xfNotificationTypeWarning)
                {
                    forPlug.push_back(internalNotification(GetDocument(), hfNotifyProgressUpdate2, notification));
                }
            }
            else if (code == hfNotifyWriteAborted ||
                     code == (converter ? kRunEnded : hfNotifyRawVariantConversionFinished))
            {
                forPlug.push_back(notification);
                notification->Apply(true);
            }
        }
    }

    if (!converter && code == kRunEnded)
    {
        m_running.store(false);
        m_batchMode.store(false);
        forPlug.push_back(notification);
    }
    else if (!converter && code == hfNotifyBatchLogLine)
    {
        forPlug.push_back(notification);
        notification->Apply(true);
    }

    for (const XpSharedPtr<HfNotification>& each : forPlug)
        PostNotification(each);
    // Runs without m_lock, since drawing code that asks for GetProgress would otherwise block on
    // it.
    if (updateUI)
        UpdateUI();
}
