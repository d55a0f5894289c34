#pragma once

#include <utility>

#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// Helpers of the previews and the preview pane.

// What part of an image (source, in image pixels) to paint where (destination, in view pixels). ratio 0
// fits the whole image centred into the view; otherwise ratio is image pixels per view pixel (1 / zoom)
// and point the scroll position in image pixels. An empty rectangle comes out inflated by 1 on every
// side.
std::pair<XpRectTemplate<long>, XpRectTemplate<long>> GetCropRect(XpSizeTemplate<long> image,
                                                                  XpSizeTemplate<long> view,
                                                                  XpPointTemplate<long> point, double ratio);

// A new display pixmap turned by a quarter turn; empty for an empty pixmap, one of another pixel type,
// or when the new one cannot be made.
XpSharedPtr<XpPixmapBase> RotatePixmap(XpSharedPtr<XpPixmapBase> pixmap, bool clockwise);

// The preview of a raw file: with picture versions, the version's own screennail decoded at `scale`
// (1, 2, 4 or 8) and turned upright; otherwise the file's screennail. The reader centres it on a
// canvas of the target's proportions (longer side first). Empty when the file, its tags or the
// version cannot be read.
XpSharedPtr<XpPixmapCache> LoadScreennail(const XpStringT<char>& path, long version, long scale,
                                          XpSizeTemplate<long> target);
