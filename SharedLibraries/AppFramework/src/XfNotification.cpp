/*
 * Builds the notification kinds that observers receive and stores the check state of prompts.
 * Warnings and errors are prompts with a severity added, and their type decides how
 * XfPassOnAsLastObserver treats them. The check state lives in the application's registry under
 * one shared key, so it outlasts the notification object.
 */
#include "XfNotification.h"

#include "XfApplication.h"
#include "XpRegistry.h"

namespace
{
const char* const kCheckFlagsKey = "CheckFlags";
} // namespace

XfNotification::XfNotification(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender, long code,
                               XpSharedPtr<XfObject> object, bool waitable, bool notApplyable)
    : XfNotificationCore(code, waitable, notApplyable), m_target(std::move(target)), m_sender(std::move(sender)),
      m_object(std::move(object))
{
}

XfNotification::~XfNotification() = default;

long XfNotification::Wait(unsigned long timeout)
{
    return waitForCompletion(timeout, 0);
}

XfNotificationInternal::XfNotificationInternal(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender,
                                               long code, XpSharedPtr<XfObject> object, bool waitable,
                                               bool notApplyable)
    : XfNotification(std::move(target), std::move(sender), code, std::move(object), waitable, notApplyable)
{
}

// This type makes the last observer pass the notification to the user interface even when an
// earlier observer has applied it.
long XfNotificationInternal::GetNotificationType() const
{
    return xfNotificationTypeInternal;
}

// Prompts are created waitable and applyable. The title is looked up now, so it is empty if no
// application or matching text exists yet.
XfNotificationWithPrompt::XfNotificationWithPrompt(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender,
                                                   long code, XpSharedPtr<XfObject> object)
    : XfNotification(std::move(target), std::move(sender), code, std::move(object), true, false),
      m_promptType(xfPromptButtonOK), m_title(XfFindString("Strings/ApplicationName"))
{
}

void XfNotificationWithPrompt::SetPromptType(xfNotificationPromptType promptType)
{
    // Takes everything but the severity from the argument and keeps the severity already set. If
    // the mask were 0x30, an old 0x21 and a new 0x12 would give 0x22.
    m_promptType = (promptType & ~xfNotificationPromptType(xfPromptSeverityMask)) |
                   (m_promptType & xfPromptSeverityMask);
}

// An empty signature, an unavailable registry and a missing entry all count as not checked.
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

// Without a signature there is no entry name to store under, so the call does nothing; a registry
// that cannot be opened is passed over silently.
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
    // Set after the base constructor has chosen the OK button; later SetPromptType calls cannot
    // remove it.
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
