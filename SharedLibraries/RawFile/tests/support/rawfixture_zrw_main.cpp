// Writes one developable version-4 ZRW of the given size showing a colour chart, with a camera preview
// and a shooting date, as a demonstration and benchmark input: rawfixture_zrw WIDTH HEIGHT PATH

#include "ChartZrw.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "XpTestSupport.h"

using namespace rawfixture;

namespace
{

// A whole positive number not above the limit, else 0.
int Dimension(const char* text, int limit)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > limit)
        return 0;
    return int(value);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: rawfixture_zrw WIDTH HEIGHT PATH\n");
        return 2;
    }
    // Even sizes: the colour filter repeats every two pixels. The picture area leaves a border of 8
    // columns and 4 rows on each side.
    const int width = Dimension(argv[1], 12000);
    const int height = Dimension(argv[2], 12000);
    if (width < 64 || height < 64 || width % 2 != 0 || height % 2 != 0)
    {
        std::fprintf(stderr, "rawfixture_zrw: the width and height must be even, from 64 to 12000\n");
        return 2;
    }
    const Bytes bytes = ChartZrwFile(width, height);
    if (!xptest::WriteFile(argv[3], std::string(bytes.begin(), bytes.end())))
    {
        std::fprintf(stderr, "rawfixture_zrw: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
