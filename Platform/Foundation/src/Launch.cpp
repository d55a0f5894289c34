#include "plat/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace plat
{

namespace
{

// Reaps the launched programs: one thread for the whole process, started with the first launch. It
// waits on a process descriptor per child, so it never takes a child that someone else waits for.
class Reaper
{
public:
    static Reaper& Instance()
    {
        // Never destroyed: children may outlive every other object of the program.
        static Reaper* reaper = new Reaper();
        return *reaper;
    }

    void Add(pid_t pid)
    {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        std::lock_guard lock(m_mutex);
        if (pidfd < 0)
        {
            m_polled.push_back(pid); // no process descriptors: looked at on a timer
        }
        else
        {
            ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
            m_watched.push_back({pid, pidfd});
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }

private:
    struct Child
    {
        pid_t pid;
        int pidfd;
    };

    Reaper() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        std::thread([this] { Run(); }).detach();
    }

    void Run()
    {
        // Named, so that a program's count of the threads it left at its end can tell this one.
        ::pthread_setname_np(::pthread_self(), "plat-reaper");
        for (;;)
        {
            std::vector<pollfd> fds{{m_wake, POLLIN, 0}};
            bool polled = false;
            {
                std::lock_guard lock(m_mutex);
                for (const Child& child : m_watched)
                    fds.push_back({child.pidfd, POLLIN, 0});
                polled = !m_polled.empty();
            }
            if (::poll(fds.data(), fds.size(), polled ? 100 : -1) < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(m_wake, &count, sizeof count);

            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < m_watched.size();)
            {
                if (::waitpid(m_watched[i].pid, nullptr, WNOHANG) != 0)
                {
                    ::close(m_watched[i].pidfd);
                    m_watched.erase(m_watched.begin() + static_cast<long>(i));
                }
                else
                {
                    ++i;
                }
            }
            for (std::size_t i = 0; i < m_polled.size();)
            {
                if (::waitpid(m_polled[i], nullptr, WNOHANG) != 0)
                    m_polled.erase(m_polled.begin() + static_cast<long>(i));
                else
                    ++i;
            }
        }
    }

    const int m_wake;
    std::mutex m_mutex;
    std::vector<Child> m_watched;
    std::vector<pid_t> m_polled;
};

} // namespace

pid_t LaunchDetached(const std::string& program, const std::vector<std::string>& argv)
{
    if (program.empty() || program.front() != '/' || argv.empty())
    {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Whatever this process holds open (the pipe, locks, sockets) must not live on in the child.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
    {
        errno = result;
        return -1;
    }
    Reaper::Instance().Add(pid);
    return pid;
}

} // namespace plat
