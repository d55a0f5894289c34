#include "XfNotification.h"

#include "XfApplication.h"
#include "XfApplicationMessage.h"
#include "XfNotificationManager.h"
#include "XpFileErrors.h"
#include "XpRegistry.h"
#include "XpSyncObject.h"
#include "XpThread.h"
#include "XpThreadErrors.h"

namespace
{
constexpr unsigned long kInfiniteLoopSleepMs = 10;
const char* const kCheckFlagsKey = "CheckFlags";
} // namespace

XfNotification::XfNotification(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender, long code,
                               XpSharedPtr<XfObject> object, bool waitable, bool notApplyable)
    : m_target(std::move(target)), m_sender(std::move(sender)), m_code(code), m_object(std::move(object)),
      m_waitable(waitable), m_notApplyable(notApplyable), m_applied(false), m_aborted(false),
      m_completed(false), m_completeCode(0),
      m_completeSemaphore(waitable ? std::make_unique<XpSemaphore>(0, 0xFFFFFFFF) : nullptr)
{
}

XfNotification::~XfNotification()
{
    m_completeSemaphore.reset();
    m_object.reset();
    m_sender.reset();
    m_target.reset();
}

long XfNotification::Apply(bool applied)
{
    m_applied.store(applied);
    return 0;
}

long XfNotification::Abort()
{
    m_aborted.store(true);
    return 0;
}

long XfNotification::Complete(long code)
{
    m_completed.store(true);
    m_completeCode.store(code);
    if (m_completeSemaphore)
    {
        m_completeSemaphore->Unlock();
    }
    return 0;
}

long XfNotification::Wait(unsigned long timeout)
{
    if (!m_waitable)
    {
        return xperrFileOther; // the catch-all code; there is nothing to wait for
    }
    // The answer could only come from a later delivery, which this thread's own delivery holds back.
    if (XfIsNotificationDispatchThread())
    {
        return m_completeSemaphore->Lock(0);
    }
    if (timeout != XP_INFINITE)
    {
        return m_completeSemaphore->Lock(timeout);
    }
    for (;;)
    {
        const long result = m_completeSemaphore->Lock(0);
        if (result != xperrTimeout)
        {
            return result;
        }
        XfWaitHelper::WaitMessageForInfiniteLoop();
        XpThreadSleep(kInfiniteLoopSleepMs);
    }
}

XfNotificationInternal::XfNotificationInternal(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender,
                                               long code, XpSharedPtr<XfObject> object, bool waitable,
                                               bool notApplyable)
    : XfNotification(std::move(target), std::move(sender), code, std::move(object), waitable, notApplyable)
{
}

long XfNotificationInternal::GetNotificationType() const
{
    return xfNotificationTypeInternal;
}

XfNotificationWithPrompt::XfNotificationWithPrompt(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender,
                                                   long code, XpSharedPtr<XfObject> object)
    : XfNotification(std::move(target), std::move(sender), code, std::move(object), true, false),
      m_promptType(xfPromptButtonOK), m_title(XfFindString("Strings/ApplicationName"))
{
}

void XfNotificationWithPrompt::SetPromptType(xfNotificationPromptType promptType)
{
    m_promptType = (promptType & ~xfNotificationPromptType(xfPromptSeverityMask)) |
                   (m_promptType & xfPromptSeverityMask);
}

bool XfNotificationWithPrompt::IsChecked() const
{
    if (m_checkSignature.IsEmpty())
    {
        return false;
    }
    XpRegistry* registry = XfOpenSubRegistry(kCheckFlagsKey);
    if (registry == nullptr)
    {
        return false;
    }
    const bool checked = registry->FindBool(m_checkSignature, false);
    XpDestroyRegistry(registry);
    return checked;
}

void XfNotificationWithPrompt::SetCheck(bool checked)
{
    if (m_checkSignature.IsEmpty())
    {
        return;
    }
    XpRegistry* registry = XfCreateSubRegistry(kCheckFlagsKey);
    if (registry == nullptr)
    {
        return;
    }
    registry->AddBool(m_checkSignature, checked);
    XpDestroyRegistry(registry);
}

XfNotificationWarning::XfNotificationWarning(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender,
                                             long code, XpSharedPtr<XfObject> object)
    : XfNotificationWithPrompt(std::move(target), std::move(sender), code, std::move(object))
{
    addSeverity(xfPromptSeverityWarning);
}

long XfNotificationWarning::GetNotificationType() const
{
    return xfNotificationTypeWarning;
}

XfNotificationError::XfNotificationError(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender, long code,
                                         XpSharedPtr<XfObject> object)
    : XfNotificationWithPrompt(std::move(target), std::move(sender), code, std::move(object))
{
    addSeverity(xfPromptSeverityError);
}

long XfNotificationError::GetNotificationType() const
{
    return xfNotificationTypeError;
}
