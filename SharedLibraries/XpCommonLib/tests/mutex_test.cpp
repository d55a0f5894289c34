#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "XpMutex.h"
#include "XpTestSupport.h"
#include "XpThread.h"

namespace
{
constexpr int kProjectId = 0x31;

int setOf(const std::string& path)
{
    const key_t key = ftok(path.c_str(), kProjectId);
    return key == -1 ? -1 : semget(key, 1, 0);
}

void removeSet(const std::string& path)
{
    const int id = setOf(path);
    if (id >= 0)
    {
        semctl(id, 0, IPC_RMID);
    }
}

// A temporary file whose path names the mutex; the system semaphore keyed by it is removed on both ends.
class MutexName
{
public:
    MutexName()
    {
        if (xptest::WriteFile(m_folder.Path("mutex"), ""))
        {
            m_path = m_folder.Path("mutex");
        }
        removeSet(m_path); // a set left by a crashed earlier run
    }
    ~MutexName() { removeSet(m_path); }
    const std::string& Path() const { return m_path; }
    XpStringT<char> Name() const { return XpStringT<char>(m_path.c_str()); }
    int SemValue() const { return semctl(setOf(m_path), 0, GETVAL); }
    int Waiters() const { return semctl(setOf(m_path), 0, GETNCNT); }
    // Returns once a thread or process waits in the system semaphore.
    void AwaitWaiter() const
    {
        while (Waiters() < 1)
        {
            XpThreadSleep(1);
        }
    }

private:
    xptest::TempFolder m_folder{"xpmutex-test"};
    std::string m_path;
};

// Takes the mutex on a thread of its own, waiting as long as it takes, and gives it back at once.
std::thread lockOnNewThread(XpMutex& mutex, long& result)
{
    return std::thread(
        [&mutex, &result]
        {
            result = mutex.Lock(XP_INFINITE);
            if (result == 0)
            {
                mutex.Unlock();
            }
        });
}

// A child process that holds the named mutex until told to let go, by a byte on a pipe.
class HoldingChild
{
public:
    // unlockBeforeExit false: the child dies holding it.
    HoldingChild(const std::string& path, bool unlockBeforeExit)
    {
        int held[2];
        int release[2];
        if (pipe(held) != 0 || pipe(release) != 0)
        {
            return;
        }
        m_pid = fork();
        if (m_pid == 0)
        {
            close(held[0]);
            close(release[1]);
            int status = 0;
            {
                XpMutex mutex(XpStringT<char>(path.c_str()));
                status = mutex.Lock(XP_INFINITE) == 0 ? 0 : 1;
                char byte = 'h';
                if (write(held[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1)
                {
                    status = 2;
                }
                if (unlockBeforeExit)
                {
                    mutex.Unlock();
                }
            }
            _exit(status);
        }
        close(held[1]);
        close(release[0]);
        m_release = release[1];
        char byte = 0;
        m_holding = m_pid > 0 && read(held[0], &byte, 1) == 1;
        close(held[0]);
    }
    ~HoldingChild() { Finish(); }
    bool Holding() const { return m_holding; }
    // Lets the child go and returns its exit status (0 when all went well).
    int Finish()
    {
        if (m_pid <= 0)
        {
            return -1;
        }
        char byte = 'r';
        if (write(m_release, &byte, 1) != 1)
        {
            kill(m_pid, SIGKILL);
        }
        close(m_release);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};
} // namespace

TEST(Mutex, NestsWithinAThreadAndHoldsTheSystemSemaphoreOnce)
{
    MutexName name;
    ASSERT_FALSE(name.Path().empty());
    XpMutex mutex(name.Name());
    ASSERT_EQ(name.SemValue(), 1);
    ASSERT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(name.SemValue(), 0);
    ASSERT_EQ(mutex.TryLock(), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(name.SemValue(), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(name.SemValue(), 1);
    // More unlocks than locks change nothing.
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(name.SemValue(), 1);
}

TEST(Mutex, OnlyZeroAndInfiniteTimeouts)
{
    MutexName name;
    XpMutex mutex(name.Name());
    const unsigned long invalid[] = {1, 5, 0xFFFFFFFE, 0x100000000UL};
    for (unsigned long timeout : invalid)
    {
        EXPECT_EQ(mutex.Lock(timeout), 0x8206) << timeout;
    }
    EXPECT_EQ(name.SemValue(), 1);
}

TEST(Mutex, NameThatIsNoFileHasNoSystemSemaphore)
{
    XpMutex mutex(XpStringT<char>("/nonexistent/xp-mutex-name"));
    EXPECT_EQ(mutex.Lock(0), 0x8204);
    EXPECT_EQ(mutex.Lock(), 0x8204);
    EXPECT_EQ(mutex.Unlock(), 0);
    // The failed lock left nothing held for the other threads.
    EXPECT_EQ(xptest::OnOtherThread([&] { return mutex.Lock(0); }), 0x8204);
}

TEST(Mutex, SecondThreadWaitsOnTheProcessNotOnTheSystem)
{
    MutexName name;
    XpMutex mutex(name.Name());
    ASSERT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(xptest::OnOtherThread([&] { return mutex.Lock(0); }), 0x8201);
    EXPECT_EQ(xptest::OnOtherThread([&] { return mutex.Unlock(); }), 0); // not the holder: no effect
    EXPECT_EQ(name.SemValue(), 0);

    long waited = -1;
    std::thread waiter = lockOnNewThread(mutex, waited);
    XpThreadSleep(100);
    EXPECT_EQ(name.Waiters(), 0); // queued on the condition, not in semop
    EXPECT_EQ(mutex.Unlock(), 0);
    waiter.join();
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(name.SemValue(), 1);
}

TEST(Mutex, ExcludesThreadsUnderLoad)
{
    MutexName name;
    XpMutex mutex(name.Name());
    long counter = 0;
    xptest::RunThreads(4,
                       [&](int)
                       {
                           for (int i = 0; i < 200; ++i)
                           {
                               XpSingleLock lock(&mutex);
                               XpSingleLock nested(&mutex);
                               ++counter;
                           }
                       });
    EXPECT_EQ(counter, 800);
    EXPECT_EQ(name.SemValue(), 1);
}

TEST(MutexAcrossProcesses, HeldByAnotherProcess)
{
    MutexName name;
    XpMutex mutex(name.Name());
    HoldingChild child(name.Path(), true);
    ASSERT_TRUE(child.Holding());

    EXPECT_EQ(mutex.Lock(0), 0x8201);
    // The failed attempt left the mutex free for this process: another thread reaches the system too.
    EXPECT_EQ(xptest::OnOtherThread([&] { return mutex.Lock(0); }), 0x8201);

    long waited = -1;
    std::thread waiter = lockOnNewThread(mutex, waited);
    name.AwaitWaiter();
    EXPECT_EQ(child.Finish(), 0);
    waiter.join();
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(mutex.Lock(0), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(name.SemValue(), 1);
}

TEST(MutexAcrossProcesses, ReleasedWhenTheHolderDies)
{
    MutexName name;
    XpMutex mutex(name.Name());
    {
        HoldingChild child(name.Path(), false);
        ASSERT_TRUE(child.Holding());
        EXPECT_EQ(mutex.Lock(0), 0x8201);
        EXPECT_EQ(child.Finish(), 0);
    }
    EXPECT_EQ(mutex.Lock(0), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(MutexAcrossProcesses, RemovedSetEndsWaitsWithNoSemaphore)
{
    MutexName name;
    XpMutex mutex(name.Name());
    HoldingChild child(name.Path(), true);
    ASSERT_TRUE(child.Holding());
    long waited = -1;
    std::thread waiter = lockOnNewThread(mutex, waited);
    name.AwaitWaiter();
    removeSet(name.Path());
    waiter.join();
    EXPECT_EQ(waited, 0x8204);
    EXPECT_EQ(mutex.Lock(0), 0x8204);
    EXPECT_EQ(child.Finish(), 0);
}
