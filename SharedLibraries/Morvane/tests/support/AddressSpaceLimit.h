#ifndef MORVANE_TESTS_ADDRESSSPACELIMIT_H
#define MORVANE_TESTS_ADDRESSSPACELIMIT_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a forked child whose address space may grow by `headroom` bytes beyond what it maps
// already, so that larger allocations fail the way they do on an exhausted machine. The child's exit
// code is body's result (0 for success); -1 when the child could not be run.
//
// AddressSanitizer and ThreadSanitizer reserve their shadow up front and abort instead of failing an
// allocation, so these checks only run in builds without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVANE_ADDRESS_LIMIT_USABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVANE_ADDRESS_LIMIT_USABLE 0
#endif
#endif
#ifndef MORVANE_ADDRESS_LIMIT_USABLE
#define MORVANE_ADDRESS_LIMIT_USABLE 1
#endif

inline int RunWithAddressSpaceLimit(size_t headroom, std::function<int()> const& body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        // Memory that earlier tests of the process freed may still be mapped, which an allocation would
        // take without growing the address space: hand it back first, and map large blocks anew as a
        // fresh process does.
        malloc_trim(0);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        size_t pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r"))
        {
            if (std::fscanf(statm, "%zu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages == 0)
            _exit(100);
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
        struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0)
            _exit(101);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

#endif
