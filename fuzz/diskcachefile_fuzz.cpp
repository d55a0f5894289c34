// The disk cache's file reader on arbitrary bytes, given as the file through an anonymous memory
// file. Besides not crashing: a file is taken only when its header is exactly right, and then the
// pixmap holds the header's sides and the bytes that follow it.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "XpDiskCacheFile.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = ::memfd_create("diskcachefile-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    XpSharedPtr<XpPixmapBase> pixmap;
    const bool read = XpDiskCacheFile::ReadDescriptor(fd, pixmap);
    uint32_t header[3] = {0, 0, 0};
    const bool whole = size >= sizeof header;
    if (whole)
        std::memcpy(header, data, sizeof header);
    Check(read == (whole && XpDiskCacheFile::IsHeaderValid(header[0], header[1], header[2], size)));
    if (read)
    {
        Check(pixmap && pixmap->m_width == static_cast<int32_t>(header[0]) &&
              pixmap->m_height == static_cast<int32_t>(header[1]) &&
              pixmap->m_length == static_cast<int32_t>(header[2]));
        Check(std::memcmp(pixmap->m_data, data + sizeof header, header[2]) == 0);
    }
    return 0;
}
