// Hands one file, folder or workspace to the running browser through its pipe, as the suite's other
// programs do: gallerio_send [--command N] [--version V] PATH
// Exit codes: 0 delivered, 1 no browser took it within the retry time (30 s), 2 bad arguments.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CommandEncode.h"
#include "MessageSender.h"

namespace
{

int usage()
{
    std::fprintf(stderr, "usage: gallerio_send [--command N] [--version V] PATH\n"
                         "  N: 1 adds or opens the path (default), 2 refreshes the preview of version V (default 0)\n");
    return 2;
}

bool parseNumber(const char* text, long& value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = parsed;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    long command = 1;
    long version = 0;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if ((argument == "--command" || argument == "--version") && i + 1 < argc)
        {
            if (!parseNumber(argv[++i], argument == "--command" ? command : version))
                return usage();
        }
        else if (argument == "--help" || argument == "-h")
        {
            usage();
            return 0;
        }
        else if (!path && (argument.empty() || argument[0] != '-' || argument == "-"))
        {
            path = argv[i];
        }
        else
        {
            return usage();
        }
    }
    if (!path || *path == '\0')
        return usage();
    // The browser ignores relative paths: they would name a file of its own working folder.
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error)
        return usage();
    const XpStringT<char> message = CommandEncode::ComposeMessage(absolute.c_str(), command, version);
    if (!SendMessageWithRetry(CommandEncode::PIPE_NAME, message, kBrowserSendPatience))
    {
        std::fprintf(stderr, "gallerio_send: no browser took the message\n");
        return 1;
    }
    return 0;
}
