// Helpers the test programs share: a private temporary folder, environment variables set for one test,
// whole-file reads and writes, work on other threads. Standard library and POSIX only, so every layer's
// tests can use it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace xptest
{

// Writes the bytes as the whole file, replacing what was there. False when the file cannot be written.
inline bool WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// The whole file; empty when it is missing or unreadable.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names of the entries of a folder, in order. Throws when the folder cannot be listed.
inline std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A fresh folder in parent, or else under TMPDIR (/tmp when that is unset or relative), removed with all
// it holds on destruction. Folders a test made read-only are opened again first, so nothing is left
// behind. Throws when the folder cannot be made.
class TempFolder
{
public:
    explicit TempFolder(const std::string& prefix = "xptest", std::string parent = std::string())
    {
        if (parent.empty())
        {
            const char* base = std::getenv("TMPDIR");
            parent = base != nullptr && *base == '/' ? base : "/tmp";
        }
        std::string pattern = parent + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("cannot make a temporary folder from " + pattern + ": " +
                                     std::strerror(errno));
        }
        m_root = pattern;
    }
    ~TempFolder()
    {
        MakeRemovable(m_root);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    std::set<std::string> Names() const { return xptest::Names(m_root); }

private:
    // Links are not followed: a link out of the folder must not change what it points at.
    static void MakeRemovable(const std::filesystem::path& folder)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        {
            std::error_code ignored;
            if (it->symlink_status(ignored).type() == fs::file_type::directory)
            {
                MakeRemovable(it->path());
            }
        }
    }

    std::string m_root;
};

// Sets or unsets environment variables and puts every variable it touched back as it was on
// destruction, including those the test changed itself in between. Changes of TZ take effect at once.
class ScopedEnv
{
public:
    // A value of std::nullopt unsets the variable.
    using Setting = std::pair<std::string, std::optional<std::string>>;

    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const std::optional<std::string>& value) { Apply(name, value); }
    ScopedEnv(std::initializer_list<Setting> settings)
    {
        for (const Setting& setting : settings)
        {
            Apply(setting.first, setting.second);
        }
    }
    ~ScopedEnv()
    {
        bool timeZone = false;
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        {
            Put(it->first, it->second);
            timeZone = timeZone || it->first == "TZ";
        }
        if (timeZone)
        {
            ::tzset();
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::string& name, const std::string& value) { Apply(name, value); }
    void Unset(const std::string& name) { Apply(name, std::nullopt); }

private:
    void Apply(const std::string& name, const std::optional<std::string>& value)
    {
        bool known = false;
        for (const Setting& saved : m_saved)
        {
            known = known || saved.first == name;
        }
        if (!known)
        {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        }
        Put(name, value);
        if (name == "TZ")
        {
            ::tzset();
        }
    }

    static void Put(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
        {
            ::setenv(name.c_str(), value->c_str(), 1);
        }
        else
        {
            ::unsetenv(name.c_str());
        }
    }

    std::vector<Setting> m_saved;
};

// What f answers when called on a thread of its own.
template <class Function>
std::invoke_result_t<Function&> OnOtherThread(Function f)
{
    std::invoke_result_t<Function&> result{};
    std::thread([&] { result = f(); }).join();
    return result;
}

// Runs body(index) for index 0 to count - 1, each on a thread of its own, all at once; returns when all
// have ended.
inline void RunThreads(int count, const std::function<void(int)>& body)
{
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
    {
        threads.emplace_back(body, index);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}

// A bound on a stretch of a test that could hang (a read of a FIFO, a shutdown): when the guard still
// lives `seconds` after it was made, the program names what hung and aborts, rather than stalling the
// whole run until ctest's time-out. Bounds are generous: this is no timing check.
class HangGuard
{
public:
    HangGuard(std::string what, int seconds)
        : m_watch(
              [this, what = std::move(what), seconds]
              {
                  std::unique_lock<std::mutex> lock(m_lock);
                  if (!m_changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_over; }))
                  {
                      std::fprintf(stderr, "%s: still running after %d s\n", what.c_str(), seconds);
                      std::abort();
                  }
              })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_over = true;
        }
        m_changed.notify_all();
        m_watch.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_over = false;
    std::thread m_watch;
};

// True when the shell finds the program (the Debian tools that check our files independently).
inline bool HaveTool(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The standard output of a shell command; the command redirects its error output itself when that is
// wanted. ok, when given, tells whether the command exited with 0.
inline std::string CommandOutput(const std::string& command, bool* ok = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        if (ok != nullptr)
            *ok = false;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (ok != nullptr)
        *ok = status == 0;
    return out;
}

// Another process that runs `make` (which makes something, a locked temporary say, and says whether it
// did), then holds on to it until Release, Kill or the object's end: a writer that is still alive. The
// constructor returns once `make` has run; Made() tells its answer.
class HoldingProcess
{
public:
    explicit HoldingProcess(const std::function<bool()>& make)
    {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release, O_CLOEXEC) != 0)
        {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::close(release[1]);
            const char made = make() ? 'y' : 'n';
            char c = 0;
            if (::write(ready[1], &made, 1) == 1)
                (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char made = 0;
        m_made = m_pid > 0 && ::read(ready[0], &made, 1) == 1 && made == 'y';
        ::close(ready[0]);
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;
    ~HoldingProcess() { Release(); }

    bool Made() const { return m_made; }
    pid_t Pid() const { return m_pid; }

    // Lets it end, and waits for it.
    void Release()
    {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        reap();
    }
    // Ends it at once, as a crash or a kill -9 would, and waits for it.
    void Kill()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        Release();
    }

private:
    void reap()
    {
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_release = -1;
    bool m_made = false;
};

} // namespace xptest
