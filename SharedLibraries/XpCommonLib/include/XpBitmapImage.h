#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The platform-neutral description of an 8-bit RGBA bitmap (R, G, B, A bytes per pixel, rows
// top first, `m_rowBytes` apart) whose buffer a pixmap addresses directly. It owns nothing: the
// allocator that made the buffer frees it. The drawing platform (XpCommonLibGraphics) wraps it as
// a drawable image for painting, so the pixels are never copied to be shown.
struct XpBitmapImage
{
    unsigned char* m_data = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_rowBytes = 0;
    // Colour components already multiplied by alpha, as drawing contexts keep them.
    bool m_premultiplied = true;
    // The ICC profile the pixels are in, when one was attached (a print image's Adobe RGB); none: sRGB.
    std::shared_ptr<const std::vector<unsigned char>> m_profileData;
};
