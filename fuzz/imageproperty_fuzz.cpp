// The browser's image properties on arbitrary bytes: the first byte chooses the file's extension
// (JPEG, TIFF, ZRW, KX2), the rest is the file. The JPEG APP1 walk, the TIFF and raw IFD walks, the
// thumbnails of every version and the turns run on it. Besides not crashing: a property that was
// analysed has no negative side, and four turns each way leave the orientation as it was. The
// helpers' error numbers (thrown as long for a picture of no size) are answers, not faults.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "XpImageProperty.h"

namespace
{

// One file per process, rewritten for each input: the properties read by path.
const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/imageproperty-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const kExtensions[] = {".jpg", ".tif", ".ZRW", ".KX2"};
    const std::string path = ScratchFolder() + "/input" + kExtensions[data[0] % 4];
    if (!WriteFile(path, data + 1, size - 1))
        return 0;

    XpImageProperty property;
    bool analysed = false;
    try
    {
        analysed = property.Initialize(path.c_str());
    }
    catch (long)
    {
    }
    if (analysed)
    {
        const XpSizeTemplate<long> size2 = property.GetMainDimention(false);
        Check(size2.w >= 0 && size2.h >= 0);
        (void)property.GetRate();
        (void)property.GetTime();
        (void)property.GetModelName();
        (void)property.GetLenzCode();
        (void)property.GetLenzNameMakerNote();
        (void)property.GetZRWv2Version();
        try
        {
            if (property.InitializePixmap(path.c_str()))
            {
                for (long i = -1; i < 4; ++i)
                    (void)property.GetPixmap(i);
            }
        }
        catch (long)
        {
        }
        const long orientation = property.GetOrientation();
        for (int turn = 0; turn < 4; ++turn)
            property.Rotate(true);
        Check(property.GetOrientation() == orientation);
        for (int turn = 0; turn < 4; ++turn)
            property.Rotate(false);
        Check(property.GetOrientation() == orientation);
    }
    ::unlink(path.c_str());
    return 0;
}
