// Helpers the test programs share: a private temporary folder, environment variables set for one test,
// whole-file reads and writes, work on other threads. Standard library and POSIX only, so every layer's
// tests can use it. The bodies live in XpTestSupport.cpp (the library xp_test_support): compiled inline,
// the templates they use were instantiated again in every test source that includes this header.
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
bool WriteFile(const std::string& path, std::string_view bytes);

// The whole file; empty when it is missing or unreadable.
std::string ReadFile(const std::string& path);

// Names of the entries of a folder, in order. Throws when the folder cannot be listed.
std::set<std::string> Names(const std::string& folder);

// A fresh folder in parent, or else under TMPDIR (/tmp when that is unset or relative), removed with all
// it holds on destruction. Folders a test made read-only are opened again first, so nothing is left
// behind. Throws when the folder cannot be made.
class TempFolder
{
public:
    explicit TempFolder(const std::string& prefix = "xptest", std::string parent = std::string());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    std::set<std::string> Names() const { return xptest::Names(m_root); }

private:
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
    ScopedEnv(std::initializer_list<Setting> settings);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::string& name, const std::string& value) { Apply(name, value); }
    void Unset(const std::string& name) { Apply(name, std::nullopt); }

private:
    void Apply(const std::string& name, const std::optional<std::string>& value);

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
void RunThreads(int count, const std::function<void(int)>& body);

// A bound on a stretch of a test that could hang (a read of a FIFO, a shutdown): when the guard still
// lives `seconds` after it was made, the program names what hung and aborts, rather than stalling the
// whole run until ctest's time-out. Bounds are generous: this is no timing check.
class HangGuard
{
public:
    HangGuard(std::string what, int seconds);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_over = false;
    std::thread m_watch;
};

// True when the shell finds the program (the Debian tools that check our files independently).
bool HaveTool(const char* name);

// The standard output of a shell command; the command redirects its error output itself when that is
// wanted. ok, when given, tells whether the command exited with 0.
std::string CommandOutput(const std::string& command, bool* ok = nullptr);

// Another process that runs `make` (which makes something, a locked temporary say, and says whether it
// did), then holds on to it until Release, Kill or the object's end: a writer that is still alive. The
// constructor returns once `make` has run; Made() tells its answer.
class HoldingProcess
{
public:
    explicit HoldingProcess(const std::function<bool()>& make);
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;
    ~HoldingProcess() { Release(); }

    bool Made() const { return m_made; }
    pid_t Pid() const { return m_pid; }

    // Lets it end, and waits for it.
    void Release();
    // Ends it at once, as a crash or a kill -9 would, and waits for it.
    void Kill();

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_made = false;
};

} // namespace xptest
