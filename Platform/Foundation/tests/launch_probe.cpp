// A program for the launcher's tests: it writes what it was started with into the file that
// LAUNCH_PROBE_RECORD names (through a temporary, renamed at the end, so a reader sees it whole) and
// exits. Lines: "arg <argument>" for each argument, "fd <number> <target>" for each open descriptor,
// "session <1 when it leads its own session>".

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* record = std::getenv("LAUNCH_PROBE_RECORD");
    if (record == nullptr)
        return 2;
    std::string text;
    for (int i = 0; i < argc; ++i)
        text += std::string("arg ") + argv[i] + "\n";
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return 3;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder))
    {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        text += std::string("fd ") + entry->d_name + " " + (size > 0 ? target : "?") + "\n";
    }
    ::closedir(folder);
    text += std::string("session ") + (::getsid(0) == ::getpid() ? "1" : "0") + "\n";

    const std::string temporary = std::string(record) + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr)
        return 4;
    std::fputs(text.c_str(), out);
    std::fclose(out);
    return std::rename(temporary.c_str(), record) == 0 ? 0 : 5;
}
