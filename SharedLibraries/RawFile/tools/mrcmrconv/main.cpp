// mrcmrconv SOURCE TARGET: converts a first-generation ZRW file of the profile in README into a KX2
// file, printing "+" per 1/32 of the rows, then "C", or "E" and a three-digit error number.

#include "Convert.h"

#include <csignal>
#include <cstdio>

namespace
{

void Mark(char c)
{
    std::fputc(c, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit a write must fail (a full disk, reported) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that went away must not end the program between the temporary and the rename.
    std::signal(SIGPIPE, SIG_IGN);
    const int report = argc == 3 ? mrcmrconv::Convert(argv[1], argv[2], Mark) : 102; // as a missing source
    if (report == 0)
        Mark('C');
    else
        std::printf("E%03d", report), std::fflush(stdout);
    return 0;
}
