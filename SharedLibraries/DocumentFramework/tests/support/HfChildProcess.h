// A program of the suite run as a child, to be stopped or killed in the middle of a save, and the
// temporaries its writers leave beside their targets.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "XpTestSupport.h"
#include "plat/AtomicFile.h"

extern char** environ;

namespace hftest
{

// The raw writer's "tmp_…ZRWtmp" or the atomic helper's temporary.
inline bool IsWriterTemporary(const std::string& name)
{
    return plat::IsTemporaryName(name) || (name.starts_with("tmp_") && name.ends_with(".ZRWtmp"));
}

inline std::set<std::string> WriterTemporaries(const std::string& folder)
{
    std::set<std::string> found;
    for (const std::string& name : xptest::Names(folder))
        if (IsWriterTemporary(name))
            found.insert(name);
    return found;
}

// The program with its arguments, its standard output dropped and its standard error into a file.
class ChildProcess
{
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& errors)
    {
        std::vector<std::string> all = {program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess()
    {
        if (m_pid > 0 && !m_status)
        {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The wait status once it ended; none while it runs.
    std::optional<int> Poll()
    {
        if (!m_status && m_pid > 0)
        {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
        }
        return m_status;
    }
    std::optional<int> Wait()
    {
        if (!m_status && m_pid > 0)
        {
            int status = 0;
            if (::waitpid(m_pid, &status, 0) == m_pid)
                m_status = status;
        }
        return m_status;
    }
    // The exit status, -1 when it did not end by itself within the limit (it is killed then).
    int Finish(std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Poll() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!m_status)
            return -1;
        return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : -1;
    }
    void Signal(int signal) { ::kill(m_pid, signal); }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Kills the child while one of its writers' temporaries in the folder holds data: it is stopped as soon
// as one does, and killed when one still does. False when the save ended first (the caller runs it
// again); the child has ended either way unless the limit passed first.
inline bool KillWhileWriting(ChildProcess& child, const std::string& folder, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!child.Poll() && std::chrono::steady_clock::now() < end)
    {
        bool writing = false;
        for (const std::string& name : WriterTemporaries(folder))
        {
            std::error_code error;
            writing = writing || std::filesystem::file_size(folder + "/" + name, error) > 0;
        }
        if (!writing)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        child.Signal(SIGSTOP);
        const bool killed = !WriterTemporaries(folder).empty();
        child.Signal(killed ? SIGKILL : SIGCONT);
        child.Wait();
        return killed;
    }
    return false;
}

} // namespace hftest
