#include "XpMutex.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>

namespace
{
constexpr int kProjectId = 0x31;
// Only the user's own processes may open the set: another user could otherwise hold it for ever.
constexpr int kPermissions = 0600;

union SemControl
{
    int val;
    semid_ds* buf;
    unsigned short* array;
};
} // namespace

XpMutex::XpMutex(const XpStringT<char>& name) : m_semId(-1)
{
    initImpl(name);
}

XpMutex::~XpMutex()
{
    uninitImpl();
}

void XpMutex::initImpl(const XpStringT<char>& name)
{
    m_semId = -1;
    const key_t key = ftok(name.GetBuffer(), kProjectId);
    if (key == -1)
    {
        return;
    }
    int id = semget(key, 1, kPermissions);
    if (id < 0)
    {
        id = semget(key, 1, IPC_CREAT | IPC_EXCL | kPermissions);
        if (id >= 0)
        {
            SemControl value{};
            value.val = 1;
            if (semctl(id, 0, SETVAL, value) != 0)
            {
                // A set nobody can ever take would hang every user of the name.
                semctl(id, 0, IPC_RMID);
                return;
            }
            m_semId = id;
            return;
        }
        // Another process created it in between.
        id = semget(key, 1, kPermissions);
        if (id < 0)
        {
            return;
        }
    }
    // Give the creating process time to set the initial value.
    usleep(200000);
    m_semId = id;
}

bool XpMutex::isBusy() const
{
    return m_owner.m_count > 0 && !m_owner.isSameThread(pthread_self());
}

long XpMutex::Lock(unsigned long timeout)
{
    if (timeout != 0 && timeout != XP_INFINITE)
    {
        return xperrInvalidArgument;
    }
    bool firstLevel;
    {
        XpSingleLock lock(&m_cs);
        while (isBusy())
        {
            long err = waitCondition(timeout);
            if (err != 0)
            {
                return err;
            }
        }
        ++m_owner.m_count;
        m_owner.setThreadId(pthread_self());
        firstLevel = m_owner.m_count == 1;
    }
    if (!firstLevel)
    {
        return 0;
    }
    // Outside m_cs: the other threads of this process queue on the condition, not in semop.
    long err = lockImpl(timeout);
    if (err != 0)
    {
        XpSingleLock lock(&m_cs);
        m_owner.m_count = 0;
        m_owner.clearThreadId();
        signalCondition();
    }
    return err;
}

long XpMutex::lockImpl(unsigned long timeout)
{
    if (m_semId < 0)
    {
        return xperrNoSystemSemaphore;
    }
    sembuf operation{};
    operation.sem_num = 0;
    operation.sem_op = -1;
    operation.sem_flg = static_cast<short>(SEM_UNDO | (timeout == 0 ? IPC_NOWAIT : 0));
    while (semop(m_semId, &operation, 1) != 0)
    {
        switch (errno)
        {
        case EINTR:
            continue; // a signal is no reason to give up the wait
        case EAGAIN:
            return xperrTimeout;
        case EIDRM:  // removed while waiting
        case EINVAL: // removed before the call
            return xperrNoSystemSemaphore;
        default:
            return xperrThreadFailure;
        }
    }
    return 0;
}

void XpMutex::unlockImpl()
{
    if (m_semId < 0)
    {
        return;
    }
    sembuf operation{};
    operation.sem_num = 0;
    operation.sem_op = 1;
    operation.sem_flg = SEM_UNDO;
    while (semop(m_semId, &operation, 1) != 0 && errno == EINTR)
    {
    }
}

long XpMutex::Unlock()
{
    XpSingleLock lock(&m_cs);
    if (m_owner.m_count > 0 && m_owner.isSameThread(pthread_self()))
    {
        --m_owner.m_count;
        if (m_owner.m_count == 0)
        {
            unlockImpl();
            m_owner.clearThreadId();
            signalCondition();
        }
    }
    return 0;
}
