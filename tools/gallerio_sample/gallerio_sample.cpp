// Writes the sample folder the browser is tried on: JPEG with and without an Exif thumbnail, TIFF of 8
// and 16 bits, KX2 and ZRW files with one to three picture versions, each its own colour gradient.
//
//   gallerio_sample FOLDER
// Exit codes: 0 written, 1 a file could not be made or written, 2 bad arguments.

#include <cstdio>
#include <cstring>
#include <string>

#include "SampleFolder.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '\0')
    {
        std::fprintf(stderr, "usage: gallerio_sample FOLDER\n");
        return 2;
    }
    const std::string failure = gallerio_sample::Write(argv[1]);
    if (!failure.empty())
    {
        std::fprintf(stderr, "gallerio_sample: %s\n", failure.c_str());
        return 1;
    }
    std::printf("gallerio_sample: %zu files in %s\n", gallerio_sample::SampleFiles().size(), argv[1]);
    return 0;
}
