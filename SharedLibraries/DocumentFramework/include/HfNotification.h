#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "HfObject.h"
#include "HfTypes.h"
#include "XfNotification.h"
#include "XfNotificationCore.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HfDocument;

// Buttons and severity bits as the application framework's prompts have them (xfPromptButton…,
// xfPromptSeverity…); the type numbers of GetNotificationType are its xfNotificationType… as well.
using hfNotificationPromptType = xfNotificationPromptType;

// The document framework's notification: the application framework's states and wait about a document
// instead of a target and a sender.
class HfNotification : public HfObject, public XfNotificationCore
{
public:
    HfNotification(XpSharedPtr<HfDocument> document, hfNotificationCode code, XpSharedPtr<HfObject> object,
                   bool waitable, bool notApplyable);
    ~HfNotification() override;

    virtual long GetNotificationType() const = 0;

    XpSharedPtr<HfDocument> GetDocument() const { return m_document; }
    XpSharedPtr<HfObject> GetObject() const { return m_object; }
    // The thread that made it: an observer that answers only what its own thread asked can tell.
    std::thread::id GetRaisingThread() const { return m_raisedOn; }

    // As XfNotification::Wait, after a first sleep of HfNotificationFirstWaitSleep() milliseconds, also
    // when the notification is not waitable or was completed long ago (not on a dispatch thread).
    long Wait(unsigned long timeout);

private:
    XpSharedPtr<HfDocument> m_document;
    XpSharedPtr<HfObject> m_object;
    std::thread::id m_raisedOn;
};

// The first sleep of HfNotification::Wait: 200 ms in the browser, none in the converter.
unsigned long HfNotificationFirstWaitSleep();

class HfNotificationInternal : public HfNotification
{
public:
    HfNotificationInternal(XpSharedPtr<HfDocument> document, hfNotificationCode code, XpSharedPtr<HfObject> object,
                           bool waitable, bool notApplyable);
    long GetNotificationType() const override;
};

// A waitable, applyable notification that asks the user; the answer is the chosen button. The check
// message and signature are carried for the user interface, which keeps the check box's state itself.
class HfNotificationWithPrompt : public HfNotification
{
public:
    HfNotificationWithPrompt(XpSharedPtr<HfDocument> document, hfNotificationCode code, XpSharedPtr<HfObject> object);

    hfNotificationPromptType GetPromptType() const { return m_promptType; }
    // Replaces the buttons; the severity set by the kind is kept.
    void SetPromptType(hfNotificationPromptType promptType);

    const XpStringT<char>& GetTitle() const { return m_title; }
    const XpStringT<char>& GetMessage() const { return m_message; }
    const XpStringT<char>& GetCheckMessage() const { return m_checkMessage; }
    const XpStringT<char>& GetCheckSignature() const { return m_checkSignature; }
    void SetTitle(const XpStringT<char>& title) { m_title = title; }
    void SetMessage(const XpStringT<char>& message) { m_message = message; }
    void SetCheckMessage(const XpStringT<char>& checkMessage) { m_checkMessage = checkMessage; }
    void SetCheckSignature(const XpStringT<char>& checkSignature) { m_checkSignature = checkSignature; }

protected:
    void addSeverity(hfNotificationPromptType severity) { m_promptType |= severity; }

private:
    hfNotificationPromptType m_promptType;
    XpStringT<char> m_title;
    XpStringT<char> m_message;
    XpStringT<char> m_checkMessage;
    XpStringT<char> m_checkSignature;
};

class HfNotificationInformation : public HfNotificationWithPrompt
{
public:
    HfNotificationInformation(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                              XpSharedPtr<HfObject> object);
    long GetNotificationType() const override;
};

// Not waitable and not applyable: every observer sees it; an observer may Abort it to ask the
// operation to stop.
class HfNotificationProgress : public HfNotification
{
public:
    HfNotificationProgress(XpSharedPtr<HfDocument> document, hfNotificationCode code, XpSharedPtr<HfObject> object);
    long GetNotificationType() const override;

    long GetProgress() const { return m_progress.load(); }
    void SetProgress(long percent) { m_progress.store(percent); }
    std::int64_t GetStartTime() const { return m_startTime; }
    // Whole seconds since construction.
    std::int64_t GetElapsedTime() const;
    // -1 while the progress is 0, else elapsed × (100 − progress) ÷ progress, truncated.
    std::int64_t GetEstimatedRemainingTime() const;
    // The same for a given elapsed time, so the arithmetic can be checked without a clock.
    static std::int64_t EstimateRemainingTime(std::int64_t elapsed, long progress);

private:
    std::atomic<long> m_progress{0}; // set by the operation's thread, read by the dispatch threads
    std::int64_t m_startTime;
};

class HfNotificationWarning : public HfNotificationWithPrompt
{
public:
    HfNotificationWarning(XpSharedPtr<HfDocument> document, hfNotificationCode code, XpSharedPtr<HfObject> object);
    long GetNotificationType() const override;
};

class HfNotificationError : public HfNotificationWithPrompt
{
public:
    HfNotificationError(XpSharedPtr<HfDocument> document, hfNotificationCode code, XpSharedPtr<HfObject> object);
    long GetNotificationType() const override;
};

class IHfNotificationObserver
{
public:
    virtual ~IHfNotificationObserver() = default;
    // Runs on a dispatch thread of the notification manager; the observer may keep the pointer.
    virtual void Update(XpSharedPtr<HfNotification> notification) = 0;
};
