#include "XpSyncObject.h"

#include <cerrno>

long xperrFromPthreadErr(int err)
{
    switch (err)
    {
    case 0:
        return 0;
    case EBUSY:
    case ETIMEDOUT:
        return xperrTimeout;
    case EPERM:
        return xperrNotPermitted;
    case EINVAL:
        return xperrInvalidArgument;
    default:
        return xperrThreadFailure;
    }
}

pthread_t XpGetCurrentNativeThreadID()
{
    return pthread_self();
}

XpCriticalSection::XpCriticalSection()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // Error checking is implied by the recursive type: an unlock by a non-owner returns EPERM.
    pthread_mutex_init(&m_pthreadMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

XpCriticalSection::~XpCriticalSection()
{
    pthread_mutex_destroy(&m_pthreadMutex);
}

long XpCriticalSection::Lock()
{
    return xperrFromPthreadErr(pthread_mutex_lock(&m_pthreadMutex));
}

long XpCriticalSection::Unlock()
{
    return xperrFromPthreadErr(pthread_mutex_unlock(&m_pthreadMutex));
}

long XpCriticalSection::TryLock()
{
    return xperrFromPthreadErr(pthread_mutex_trylock(&m_pthreadMutex));
}
