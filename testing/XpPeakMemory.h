// The peak resident memory that a piece of work adds, for the tests and benchmarks that bound or
// report it. Linux only: it reads /proc/self/status.
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>

namespace xptest
{

// A sanitizer's allocator keeps freed memory in quarantine and adds its own: peaks measured under
// it say nothing about the code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif
#else
constexpr bool kSanitizedHeap = false;
#endif

// This process's resident memory now and at its peak so far, in bytes.
inline bool ResidentMemory(std::size_t& current, std::size_t& peak)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
    {
        return false;
    }
    int found = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
    {
        unsigned long kib = 0;
        if (std::sscanf(line, "VmRSS: %lu kB", &kib) == 1)
        {
            current = std::size_t{kib} << 10;
            ++found;
        }
        else if (std::sscanf(line, "VmHWM: %lu kB", &kib) == 1)
        {
            peak = std::size_t{kib} << 10;
            ++found;
        }
    }
    std::fclose(status);
    return found == 2;
}

// Runs `work` in a child process and answers the resident memory it added at its peak, in bytes:
// a child's peak starts at what it has when forked, so no earlier work of this process hides it.
// Nothing when the work answers false or the memory cannot be read.
inline std::optional<std::size_t> PeakMemoryAdded(const std::function<bool()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
    {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(fds[0]);
        // Memory the parent freed but kept would take the work's allocations unseen.
        ::malloc_trim(0);
        // The peak starts at what the child had when forked, before the trim: start it afresh, so
        // that memory the parent kept is not counted as the work's.
        if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w"))
        {
            std::fputs("5", refs);
            std::fclose(refs);
        }
        long long added = -1;
        std::size_t before = 0;
        std::size_t after = 0;
        std::size_t peak = 0;
        if (ResidentMemory(before, peak) && work() && ResidentMemory(after, peak))
        {
            added = peak > before ? static_cast<long long>(peak - before) : 0;
        }
        const bool sent = ::write(fds[1], &added, sizeof added) == static_cast<ssize_t>(sizeof added);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    long long added = -1;
    if (pid < 0 || ::read(fds[0], &added, sizeof added) != static_cast<ssize_t>(sizeof added))
    {
        added = -1;
    }
    ::close(fds[0]);
    if (pid > 0)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    if (added < 0)
    {
        return std::nullopt;
    }
    return static_cast<std::size_t>(added);
}

} // namespace xptest
