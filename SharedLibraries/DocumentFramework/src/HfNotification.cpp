/*
 * Builds notifications, each holding a code, a document and an object, together with two flags
 * that its class fixes or its creator passes in. The information, warning and error kinds share
 * one prompt base that makes them waitable and starts them with an OK button, and each then adds
 * its own severity. The progress kind is not waitable and measures time from its own construction
 * instead. GetNotificationType tells the concrete kinds apart, and a caller that needs the outcome
 * blocks in Wait.
 */
#include "HfNotification.h"

#include "HfApplication.h"
#include "HfProgramKind.h"
#include "XpSystemInfo.h"

namespace
{
// The browser lets a prompt's dialog come up before its poster starts to wait.
constexpr unsigned long kBrowserFirstWaitSleepMs = 200;
} // namespace

unsigned long HfNotificationFirstWaitSleep()
{
    // Wait passes this on as its first sleep: 200 ms in the browser, 0 in any other program kind.
    return HfGetProgramKind() == HfProgramKind::Browser ? kBrowserFirstWaitSleepMs : 0;
}

// The id of the constructing thread is recorded, so construct the notification on the thread that
// raises it.
HfNotification::HfNotification(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                               XpSharedPtr<HfObject> object, bool waitable, bool notApplyable)
    : XfNotificationCore(code, waitable, notApplyable), m_document(std::move(document)), m_object(std::move(object)),
      m_raisedOn(std::this_thread::get_id())
{
}

HfNotification::~HfNotification() = default;

long HfNotification::Wait(unsigned long timeout)
{
    return waitForCompletion(timeout, HfNotificationFirstWaitSleep());
}

HfNotificationInternal::HfNotificationInternal(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                               XpSharedPtr<HfObject> object, bool waitable, bool notApplyable)
    : HfNotification(std::move(document), code, std::move(object), waitable, notApplyable)
{
}

long HfNotificationInternal::GetNotificationType() const
{
    return xfNotificationTypeInternal;
}

HfNotificationWithPrompt::HfNotificationWithPrompt(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                                   XpSharedPtr<HfObject> object)
    : HfNotification(std::move(document), code, std::move(object), true, false), m_promptType(xfPromptButtonOK),
      m_title(HfFindString("Strings/ApplicationName"))
{
}

void HfNotificationWithPrompt::SetPromptType(hfNotificationPromptType promptType)
{
    // Bits under the severity mask survive a change of buttons, so a severity set earlier is not
    // lost. Severity bits inside promptType are ORed in and do not replace the old ones.
    m_promptType = promptType | (m_promptType & xfPromptSeverityMask);
}

HfNotificationInformation::HfNotificationInformation(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                                     XpSharedPtr<HfObject> object)
    : HfNotificationWithPrompt(std::move(document), code, std::move(object))
{
    addSeverity(xfPromptSeverityInformation);
}

long HfNotificationInformation::GetNotificationType() const
{
    return xfNotificationTypeInformation;
}

HfNotificationProgress::HfNotificationProgress(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                               XpSharedPtr<HfObject> object)
    : HfNotification(std::move(document), code, std::move(object), false, true),
      m_startTime(XpSystemInfo::GetCurrentTime())
{
}

long HfNotificationProgress::GetNotificationType() const
{
    return xfNotificationTypeProgress;
}

std::int64_t HfNotificationProgress::GetElapsedTime() const
{
    return XpSystemInfo::GetCurrentTime() - m_startTime;
}

std::int64_t HfNotificationProgress::GetEstimatedRemainingTime() const
{
    return EstimateRemainingTime(GetElapsedTime(), GetProgress());
}

// Assumes a constant rate: 10 units elapsed at progress 25 gives 10 * 75 / 25 = 30 units left, and
// progress 100 gives 0. Multiplying before dividing keeps the precision that an integer quotient
// would drop.
std::int64_t HfNotificationProgress::EstimateRemainingTime(std::int64_t elapsed, long progress)
{
    if (progress == 0)
    {
        // No rate is known yet, and the division below would be by zero; callers must treat -1 as
        // unknown.
        return -1;
    }
    return elapsed * (100 - std::int64_t{progress}) / progress;
}

HfNotificationWarning::HfNotificationWarning(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                             XpSharedPtr<HfObject> object)
    : HfNotificationWithPrompt(std::move(document), code, std::move(object))
{
    addSeverity(xfPromptSeverityWarning);
}

long HfNotificationWarning::GetNotificationType() const
{
    return xfNotificationTypeWarning;
}

HfNotificationError::HfNotificationError(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                         XpSharedPtr<HfObject> object)
    : HfNotificationWithPrompt(std::move(document), code, std::move(object))
{
    addSeverity(xfPromptSeverityError);
}

long HfNotificationError::GetNotificationType() const
{
    return xfNotificationTypeError;
}
