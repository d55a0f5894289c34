// The folder of one benchmark run: its sources, resources, a home of its own and its targets.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchsupport
{

// Made once under /tmp from `prefix`; empty when it cannot be made. The name lives in static storage
// without a destructor, so the folder is removed at exit after every other static is gone.
inline std::string RunFolder(const char* prefix)
{
    static char name[96];
    static const std::string folder = [prefix] {
        std::snprintf(name, sizeof name, "/tmp/%s_XXXXXX", prefix);
        if (::mkdtemp(name) == nullptr)
        {
            name[0] = '\0';
            return std::string();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        });
        return std::string(name);
    }();
    return folder;
}

} // namespace benchsupport
