// The box of the pixels a drawing inked into a transparent bitmap, for tests that place text.
#pragma once

#include <algorithm>

#include "plat/Bitmap.h"

struct InkBox
{
    long left = -1, top = -1, right = -1, bottom = -1; // inclusive; -1 when nothing is painted
    bool operator==(const InkBox&) const = default;
};

inline InkBox inkBox(const plat::Bitmap& bitmap)
{
    InkBox box;
    for (long y = 0; y < bitmap.Height(); ++y)
    {
        for (long x = 0; x < bitmap.Width(); ++x)
        {
            if (bitmap.Data()[y * bitmap.RowBytes() + x * 4 + 3] == 0)
            {
                continue;
            }
            box.left = box.left < 0 ? x : std::min(box.left, x);
            box.top = box.top < 0 ? y : box.top;
            box.right = std::max(box.right, x);
            box.bottom = y;
        }
    }
    return box;
}
