// The history read of a raw file from its bytes: the read-only list in both modes and the editable
// manager's file path (versions, current index, version tags, screennail ranges).

#include "KxfContext.h"
#include "PictureVersion.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

std::string ScratchPath()
{
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/historyreader_fuzz." + std::to_string(getpid()) + ".ZRW";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::string path = ScratchPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;

    const XpStringT<char> name(path.c_str());
    {
        tavu_ostrel_utility::ReadOnlyPicVersionMgr browse(name, false, 0);
        for (unsigned int i = 0; i < browse.GetNumPicVersion(); ++i)
            delete browse.GetClonedScreennail(i);
        browse.RotateReadOnlyPicVersionMgr(xpRotateLeft);
    }
    {
        tavu_ostrel_utility::ReadOnlyPicVersionMgr one(name, true, data[size - 1] % 4);
    }
    {
        tavu_ostrel_utility::KXF context(false);
        tavu_ostrel_utility::PicVersionMgr mgr(context, name);
        mgr.InitializePicVersionMgr(nullptr, 0);
        mgr.GetCurrentVersion();
    }
    // libFuzzer may end the process without running destructors: leave nothing behind in shared memory.
    std::remove(path.c_str());
    return 0;
}
