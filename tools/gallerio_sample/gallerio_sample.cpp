// Writes the sample folder the browser is tried on: JPEG with and without an Exif thumbnail, TIFF of 8
// and 16 bits, KX2 and ZRW files with one to three picture versions, each its own colour gradient. With
// a count, a camera's card instead: that many JPEG files with Exif thumbnails and ZRW files.
//
//   gallerio_sample [--jpeg N] [--zrw N] FOLDER
// Exit codes: 0 written, 1 a file could not be made or written, 2 bad arguments.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SampleFolder.h"

namespace
{

constexpr long kMaxCount = 100000;

bool ParseCount(const char* text, int& count)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > kMaxCount)
        return false;
    count = static_cast<int>(value);
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: gallerio_sample [--jpeg N] [--zrw N] FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int jpegs = 0, zrws = 0;
    bool card = false;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--jpeg" || argument == "--zrw")
        {
            if (i + 1 >= argc || !ParseCount(argv[i + 1], argument == "--jpeg" ? jpegs : zrws))
                return Usage();
            card = true;
            ++i;
        }
        else if (argument.empty() || argument[0] == '-' || folder != nullptr)
        {
            return Usage();
        }
        else
        {
            folder = argv[i];
        }
    }
    if (folder == nullptr)
        return Usage();
    const std::string failure = card ? gallerio_sample::WriteCard(folder, jpegs, zrws) : gallerio_sample::Write(folder);
    if (!failure.empty())
    {
        std::fprintf(stderr, "gallerio_sample: %s\n", failure.c_str());
        return 1;
    }
    const std::size_t count = card ? static_cast<std::size_t>(jpegs) + static_cast<std::size_t>(zrws)
                                   : gallerio_sample::SampleFiles().size();
    std::printf("gallerio_sample: %zu files in %s\n", count, folder);
    return 0;
}
