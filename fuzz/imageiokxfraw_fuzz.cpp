// The raw image-IO object's reads of a hostile file: generation tests, image size, screennail and
// thumbnail loads, the current version's index and the tag manager. Nothing here writes to the file.
// Seeds are generated files (imageiokxfraw_test writes them when XP_WRITE_SEEDS names a folder).

#include "XpImageIoKXF_RAW.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// A private folder, removed at exit, so parallel runs never share a file.
struct Scratch
{
    std::string folder;
    std::string path;
    std::string kxfPath; // the same file under a first-generation name
    Scratch()
    {
        std::string pattern =
            std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/imageiokxfraw_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
        {
            folder = pattern;
            path = folder + "/input.ZRW";
            kxfPath = folder + "/input.KXF";
        }
    }
    ~Scratch()
    {
        if (!folder.empty())
        {
            unlink(path.c_str());
            unlink(kxfPath.c_str());
            rmdir(folder.c_str());
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static Scratch scratch;
    if (scratch.path.empty())
        return 0;
    FILE* file = std::fopen(scratch.path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;

    const XpStringT<char> name(scratch.path.c_str());
    XpImageIoKXF_RAW::IsZRW_v1(name);
    XpImageIoKXF_RAW::IsZRW_v2(name);

    XpImageIoKXF_RAW io; // learns the type from the name
    XpSizeTemplate<long> extent;
    io.GetMainImageDimensionByPathname(name, &extent);
    io.GetMainImageDimensionIgnoreOrientationTagByPathname(name, &extent);
    delete io.LoadByPathname(name, 1, nullptr, true, true);
    delete io.LoadByPathname(name, XpSizeTemplate<long>(64, 48), nullptr, false, false);
    delete io.LoadThumbnailByPathname(name);

    // A hard link: the size checks of short first-generation files see the same bytes.
    unlink(scratch.kxfPath.c_str());
    if (link(scratch.path.c_str(), scratch.kxfPath.c_str()) == 0)
    {
        const XpStringT<char> kxfName(scratch.kxfPath.c_str());
        XpImageIoKXF_RAW first;
        first.checkKX1File(kxfName);
        delete first.LoadByPathname(kxfName, 2, nullptr, true, false);
        delete first.LoadThumbnailByPathname(kxfName);
        first.GetTiffTagManagerByPathname(kxfName);
    }

    unsigned long index = 0;
    XpImageIoKXF_RAW::GetCurrentVersionIndex(name, &index);

    // The maker note parsed (ZRW, KX2) and, under the other hint, kept as bytes.
    io.GetTiffTagManagerByPathname(name);
    XpImageIoKXF_RAW kxf(xpFileTypeKxf);
    kxf.GetTiffTagManagerByPathname(name);
    return 0;
}
