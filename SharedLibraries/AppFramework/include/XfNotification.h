#pragma once

#include <cstdint>

#include "XfNotificationCore.h"
#include "XfObject.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// Buttons in bits 0 to 7 (the completion code of an answered prompt is the chosen button), severity in
// bits 12 to 15.
using xfNotificationPromptType = std::uint32_t;
enum : xfNotificationPromptType
{
    xfPromptButtonOK = 0x0001,
    xfPromptButtonCancel = 0x0002,
    xfPromptButtonYes = 0x0004,
    xfPromptButtonNo = 0x0008,
    xfPromptButtonYesToAll = 0x0010,
    xfPromptButtonMask = 0x00FF,

    xfPromptSeverityNone = 0x0000,
    xfPromptSeverityInformation = 0x1000,
    xfPromptSeverityWarning = 0x2000,
    xfPromptSeverityError = 0x3000,
    xfPromptSeverityMask = 0xF000,
};

// Type numbers returned by GetNotificationType.
enum : long
{
    xfNotificationTypeInternal = 0,
    xfNotificationTypeInformation = 1,
    xfNotificationTypeProgress = 2,
    xfNotificationTypeWarning = 3,
    xfNotificationTypeError = 4,
};

// A numbered event handed to the notification manager and delivered to every observer on the manager's
// threads. Observers may mark it applied or aborted; a waitable one is answered with Complete, which
// releases one Wait.
class XfNotification : public XfObject, public XfNotificationCore
{
public:
    XfNotification(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender, long code,
                   XpSharedPtr<XfObject> object, bool waitable, bool notApplyable);
    ~XfNotification() override;

    virtual long GetNotificationType() const = 0;

    XpSharedPtr<XfObject> GetTarget() const { return m_target; }
    XpSharedPtr<XfObject> GetSender() const { return m_sender; }
    XpSharedPtr<XfObject> GetObject() const { return m_object; }

    // 0 once a completion was taken; 0x8100 when not waitable; 0x8201 when the time (whole seconds) ran
    // out. 0xFFFFFFFF waits without limit and keeps serving the main thread's messages meanwhile. On a
    // notification dispatch thread it never blocks, since only a later delivery could bring the answer.
    long Wait(unsigned long timeout);

private:
    XpSharedPtr<XfObject> m_target;
    XpSharedPtr<XfObject> m_sender;
    XpSharedPtr<XfObject> m_object;
};

class XfNotificationInternal : public XfNotification
{
public:
    XfNotificationInternal(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender, long code,
                           XpSharedPtr<XfObject> object, bool waitable, bool notApplyable);
    long GetNotificationType() const override;
};

// A waitable notification that asks the user; the answer is the chosen button.
class XfNotificationWithPrompt : public XfNotification
{
public:
    XfNotificationWithPrompt(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender, long code,
                             XpSharedPtr<XfObject> object);

    xfNotificationPromptType GetPromptType() const { return m_promptType; }
    // Replaces the buttons; the severity set by the kind is kept.
    void SetPromptType(xfNotificationPromptType promptType);

    const XpStringT<char>& GetTitle() const { return m_title; }
    const XpStringT<char>& GetMessage() const { return m_message; }
    const XpStringT<char>& GetCheckMessage() const { return m_checkMessage; }
    const XpStringT<char>& GetCheckSignature() const { return m_checkSignature; }
    void SetTitle(const XpStringT<char>& title) { m_title = title; }
    void SetMessage(const XpStringT<char>& message) { m_message = message; }
    void SetCheckMessage(const XpStringT<char>& checkMessage) { m_checkMessage = checkMessage; }
    void SetCheckSignature(const XpStringT<char>& checkSignature) { m_checkSignature = checkSignature; }

    // The check box state lives in the application registry's "CheckFlags" sub-key, one boolean per
    // check signature; without a signature or a registry nothing is read or stored.
    bool IsChecked() const;
    void SetCheck(bool checked);

protected:
    void addSeverity(xfNotificationPromptType severity) { m_promptType |= severity; }

private:
    xfNotificationPromptType m_promptType;
    XpStringT<char> m_title;
    XpStringT<char> m_message;
    XpStringT<char> m_checkMessage;
    XpStringT<char> m_checkSignature;
};

class XfNotificationWarning : public XfNotificationWithPrompt
{
public:
    XfNotificationWarning(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender, long code,
                          XpSharedPtr<XfObject> object);
    long GetNotificationType() const override;
};

class XfNotificationError : public XfNotificationWithPrompt
{
public:
    XfNotificationError(XpSharedPtr<XfObject> target, XpSharedPtr<XfObject> sender, long code,
                        XpSharedPtr<XfObject> object);
    long GetNotificationType() const override;
};

// Wraps one value as a notification payload; observers read m_value after a dynamic downcast.
template <class T>
class XfData : public XfObject
{
public:
    explicit XfData(const T& value) : m_value(value) {}

    T m_value;
};

class IXfNotificationObserver
{
public:
    virtual ~IXfNotificationObserver() = default;
    // Runs on a dispatch thread of the notification manager; the observer may keep the pointer.
    virtual void Update(XpSharedPtr<XfNotification> notification) = 0;
};
