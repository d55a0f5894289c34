#include "XpPixmapHelper.h"

#include <cstring>
#include <new>

#include "XpPathUtil.h"
#include "plat/Bitmap.h"

XpPixmapBase* XpPixmapHelper::LoadFromFile(const char*)
{
    return nullptr;
}

XpPixmapResource* XpPixmapHelper::LoadFromResource(void*, const char* name)
{
    // A name, not a path: nothing outside the resources folder is reached.
    if (!name || !*name || std::strchr(name, '/'))
        return nullptr;
    // Bundle images are PNG files; like the platform's named images, the name may leave out the
    // extension.
    const XpStringT<char> given(name);
    XpStringT<char> path;
    if (XpPathUtil::GetFileExt(given).IsEmpty())
        path = XpPathUtil::FindApplicationSpecifiedFile(given + ".png");
    if (path.IsEmpty())
        path = XpPathUtil::FindApplicationSpecifiedFile(given);
    if (path.IsEmpty())
        return nullptr;
    const std::unique_ptr<plat::Bitmap> bitmap = plat::LoadImageFile(path.GetBuffer());
    if (!bitmap)
        return nullptr;

    auto* pixmap = new (std::nothrow) XpPixmapResource;
    if (!pixmap)
        return nullptr;
    if (pixmap->Create(bitmap->Width(), bitmap->Height()) == 0)
    {
        const XpPixmapResource::Plane0Type* plane = pixmap->GetPlane0();
        for (long y = 0; y < bitmap->Height(); ++y)
            std::memcpy(plane->GetLine(y), bitmap->Data() + y * bitmap->RowBytes(),
                        static_cast<size_t>(plane->WidthBytes()));
    }
    return pixmap;
}
