#pragma once

#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// Pages pixmaps out to files and in again for the disk cache of previews. A file holds the width,
// the height and the block length L (signed 32-bit, host byte order), then the L bytes of the
// pixel block as in memory; its size is L + 12.
class XpPixmapSerializer
{
public:
    // Writes the whole pixmap through a temporary file renamed over `path`; returns L + 12, or 0
    // when nothing was written (no pixels, or the file could not be written).
    static long Save(XpSharedPtr<XpPixmapBase>& pixmap, XpStringT<char> path);
    // Writes the part of a display pixmap (XpPixmapCache) inside `rect`, clamped to the pixmap;
    // 0 when that part is empty or cannot be cut.
    static long Save(const XpSharedPtr<XpPixmapBase>& pixmap, XpStringT<char> path,
                     XpRectTemplate<long> rect);
    // Reads a file into a new display pixmap held by `pixmap`. False, with `pixmap` unchanged, when
    // the file cannot be opened, its header does not describe an RGBA block of exactly the bytes
    // that follow, or the pixmap cannot be made.
    static bool Load(XpSharedPtr<XpPixmapBase>& pixmap, XpStringT<char> path);
};
