// Stands in for the browser in the hand-off tests: appends to $STANDIN_RECORD its process id, its
// arguments, its open descriptors, then every message read from the suite's pipe. Ends after
// $STANDIN_SECONDS (30 s when not set).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CommandEncode.h"
#include "MessageReader.h"

namespace
{

void Append(const std::string& line)
{
    const char* record = std::getenv("STANDIN_RECORD");
    if (record == nullptr)
        return;
    if (FILE* file = std::fopen(record, "a"))
    {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                fds += std::string(fds.empty() ? "" : ",") + entry->d_name;
        ::closedir(dir);
    }
    Append("pid " + std::to_string(::getpid()));
    for (int i = 0; i < argc; ++i)
        Append("arg " + std::string(argv[i]));
    Append("fds " + fds);

    MessageReader reader(CommandEncode::PIPE_NAME);
    const char* seconds = std::getenv("STANDIN_SECONDS");
    const long lifetime = seconds != nullptr && std::atol(seconds) > 0 ? std::atol(seconds) : 30;
    std::thread(
        [stop = reader.GetStopHandle(), lifetime]
        {
            std::this_thread::sleep_for(std::chrono::seconds(lifetime));
            stop.Stop();
        })
        .detach();
    Append("listening");
    for (;;)
    {
        std::vector<XpStringT<char>> messages;
        if (reader.ReadMessage(messages) != 0)
            break;
        for (const auto& message : messages)
            Append("msg " + std::string(static_cast<const char*>(message)));
    }
    return 0;
}
