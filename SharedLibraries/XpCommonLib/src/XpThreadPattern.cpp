#include "XpThreadPattern.h"

#include "XpThread.h"

XpThreadPattern::XpThreadPattern()
    : m_pThread(nullptr), m_signalTerminate(XpSelfSharedPtr<XpSignal>::CreateInstance()), m_threadID(0)
{
}

XpThreadPattern::~XpThreadPattern()
{
    // Destroyed by its own worker (a call released the last owner): Finalize could not join, and the
    // worker leaves its loop without touching this object again, so it is let go instead.
    if (m_pThread != nullptr && XpThreadDetachSelf(m_pThread) == 0)
    {
        m_pThread = nullptr;
    }
}

void* XpThreadPattern::threadMain(void* param)
{
    XpThreadPattern* self = static_cast<XpThreadPattern*>(param);
    self->m_threadID = XpGetCurrentNativeThreadID();
    // A pass may destroy the pattern (a call released its last owner): only this copy is read then.
    const XpSharedPtr<XpSignal> terminate = self->m_signalTerminate;
    while (!terminate->TestActive())
    {
        if (!self->ThreadProcedure())
        {
            break;
        }
    }
    return nullptr;
}

pthread_t XpThreadPattern::Initialize(XpStringT<char> name)
{
    XpSingleLock lock(&m_cs);
    m_name = name;
    Finalize();
    // Without a thread the pattern simply has no worker, and Finalize has nothing to stop.
    m_pThread = XpThreadAllocAndBegin(&XpThreadPattern::threadMain, this);
    return m_threadID;
}

void XpThreadPattern::Finalize()
{
    XpSingleLock lock(&m_cs);
    if (m_pThread == nullptr)
    {
        return;
    }
    m_signalTerminate->Activate();
    if (XpThreadJoinAndFree(m_pThread) == xperrJoinSelf)
    {
        // Called from the worker itself: it ends after this pass, and the next Finalize from another
        // thread joins it.
        return;
    }
    m_pThread = nullptr;
    m_signalTerminate->Passivize();
}

XpCommandQueueCore::XpCommandQueueCore() : m_pfnOnIdle(nullptr)
{
    XpSingleLock lock(&m_cs);
    m_signalNotEmpty = XpSelfSharedPtr<XpSignal>::CreateInstance();
    m_signalIdle = XpSelfSharedPtr<XpSignal>::CreateInstance();
    m_signalResume = XpSelfSharedPtr<XpSignal>::CreateInstance();
    m_signalResume->Activate();
    m_signalSuspend = m_signalResume->GetReverseSignal();
    m_signalWaiting = XpSelfSharedPtr<XpSignal>::CreateInstance();
}

void XpCommandQueueCore::Suspend(bool wait)
{
    m_signalResume->Passivize();
    if (wait)
    {
        m_signalWaiting->WaitActive();
    }
}

void XpCommandQueueCore::Resume()
{
    m_signalResume->Activate();
}

bool XpCommandQueueCore::waitForWork()
{
    XpActiveScope waiting(m_signalWaiting);
    // Terminate is listed first so that it wins over resume and not-empty.
    if (XpSignal::WaitActiveOne(m_signalTerminate, m_signalResume) == 0)
    {
        return false;
    }
    return XpSignal::WaitActiveOne(m_signalTerminate, m_signalNotEmpty) != 0;
}

void XpCommandQueueCore::queueRanDry()
{
    m_signalNotEmpty->Passivize();
    m_signalIdle->Activate();
    if (m_pfnOnIdle != nullptr)
    {
        m_pfnOnIdle();
    }
}

void XpCommandQueueCore::entryAdded()
{
    m_signalNotEmpty->Activate();
    m_signalIdle->Passivize();
}

void XpCommandQueueCore::prepareStart(void (*onIdle)())
{
    m_pfnOnIdle = onIdle;
    m_signalIdle->Activate();
}

void XpCommandQueueCore::releaseSignals()
{
    m_signalNotEmpty.reset();
    m_signalIdle.reset();
    m_signalResume.reset();
    m_signalSuspend.reset();
    m_signalWaiting.reset();
}

XpStringT<char> XpCommandQueueCore::memberName(const XpStringT<char>& name, unsigned long index)
{
    XpStringT<char> result;
    result.Format("%s [%02d]", static_cast<const char*>(name), static_cast<int>(index));
    return result;
}
