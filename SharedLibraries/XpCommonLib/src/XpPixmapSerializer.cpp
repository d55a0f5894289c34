#include "XpPixmapSerializer.h"

#include "XpPixmapTools.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <unistd.h>

#include "XpFile.h"
#include "plat/AtomicFile.h"

namespace
{
enum : long
{
    headerBytes = 12,
    shareNoLock = 2, // any share value but 0 takes no advisory lock
};
} // namespace

long XpPixmapSerializer::Save(XpSharedPtr<XpPixmapBase>& pixmap, XpStringT<char> path)
{
    if (!pixmap || !XpPixmapHoldsPixels(*pixmap) || pixmap->m_length <= 0 || path.IsEmpty())
        return 0;
    const int32_t header[3] = {pixmap->m_width, pixmap->m_height, pixmap->m_length};

    // A new file in the same folder, renamed over the target once complete, so a reader never
    // meets half a file.
    std::string temporary;
    int descriptor = -1;
    if (plat::CreateTemporaryBeside(path.GetBuffer(), temporary, descriptor) != 0)
        return 0;
    ::close(descriptor);

    XpFile file(XpStringT<char>(temporary.c_str()));
    long result = file.Open(XpAbstractFile::modeWrite, shareNoLock);
    if (result == 0)
        result = file.Write(header, headerBytes, nullptr);
    if (result == 0)
        result = file.Write(pixmap->m_data, pixmap->m_length, nullptr);
    if (result == 0)
        result = file.Flush();
    const long closed = file.Close();
    if (result == 0)
        result = closed;
    if (result == 0 && std::rename(temporary.c_str(), path.GetBuffer()) != 0)
        result = xperrGeneric;
    if (result != 0)
    {
        ::unlink(temporary.c_str());
        return 0;
    }
    return headerBytes + pixmap->m_length;
}

long XpPixmapSerializer::Save(const XpSharedPtr<XpPixmapBase>& pixmap, XpStringT<char> path,
                              XpRectTemplate<long> rect)
{
    const auto* display = dynamic_cast<const XpPixmapCache*>(pixmap.get());
    if (!display)
        return 0;
    XpPixmapCache* part = XpPixmapTools::ClippedPixmap(*display, rect);
    if (!part)
        return 0;
    XpSharedPtr<XpPixmapBase> clipped(part);
    return Save(clipped, path);
}

bool XpPixmapSerializer::Load(XpSharedPtr<XpPixmapBase>& pixmap, XpStringT<char> path)
{
    XpFile file(path);
    if (file.Open(XpAbstractFile::modeRead, shareNoLock) != 0)
        return false;
    int32_t header[3] = {0, 0, 0};
    long long done = 0;
    if (file.Read(header, headerBytes, &done) != 0 || done != headerBytes)
        return false;
    const long width = header[0];
    const long height = header[1];
    const long length = header[2];
    // Only an RGBA block of exactly the bytes that follow is taken: a short or lying file must
    // neither size a huge pixmap nor be read past its block.
    if (width < 1 || height < 1)
        return false;
    const long expected = XpPixmapBlockBytes(XpPixmapBlockBytes(width, 4), height);
    if (expected <= 0 || length != expected || file.GetSize() != headerBytes + length)
        return false;

    auto* loaded = new (std::nothrow) XpPixmapCache;
    if (!loaded || loaded->Create(width, height) != 0 || loaded->m_length != length ||
        file.Read(loaded->m_data, length, &done) != 0 || done != length)
    {
        delete loaded;
        return false;
    }
    pixmap = XpSharedPtr<XpPixmapBase>(loaded);
    return true;
}
