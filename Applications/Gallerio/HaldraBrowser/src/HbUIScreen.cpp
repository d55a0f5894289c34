/*
 * Owns the pixmap a view is drawn on, and the default colors for background, selection and hot
 * items. SetSize makes a new pixmap and fills it with the background color.
 */
#include "HbUIScreen.h"

#include <cstring>
#include <new>

#include "XpBitmapImage.h"
#include "XpErrors.h"

const XpColor HbUIScreen::whiteColor(255, 255, 255, 255);
const XpColor HbUIScreen::selectColor(49, 106, 197, 255);
const XpColor HbUIScreen::selectTextColor(255, 255, 255, 255);
const XpColor HbUIScreen::hotColor(49, 106, 197, 255);
const XpColor HbUIScreen::unfocusedSelectColor(169, 190, 225, 255);
const XpColor HbUIScreen::unfocusedSelectTextColor(0, 0, 0, 255);

namespace
{

unsigned char premultiplied(long component, long alpha)
{
    // Adding 127 rounds to the nearest value instead of down: 200 at alpha 127 is 25400 / 255,
    // about 99.6, and gives 100.
    return static_cast<unsigned char>((component * alpha + 127) / 255);
}

void fill(const XpBitmapImage& image, const XpColor& color)
{
    const long alpha = color.GetIntAlpha();
    const unsigned char pixel[4] = {premultiplied(color.GetIntRed(), alpha),
                                    premultiplied(color.GetIntGreen(), alpha),
                                    premultiplied(color.GetIntBlue(), alpha), static_cast<unsigned char>(alpha)};
    for (int32_t y = 0; y < image.m_height; ++y)
    {
        // Rows are found by m_rowBytes, which may be more than four bytes times the width.
        unsigned char* row = image.m_data + static_cast<long>(y) * image.m_rowBytes;
        for (int32_t x = 0; x < image.m_width; ++x)
            std::memcpy(row + x * 4, pixel, 4);
    }
}

} // namespace

HbUIScreen::HbUIScreen()
    : m_backgroundColor(whiteColor), m_selectColor(selectColor), m_selectTextColor(selectTextColor),
      m_hotColor(hotColor)
{
}

HbUIScreen::~HbUIScreen() = default;

// The new pixmap is filled first and takes the place of the old one only at the end, so after an
// error the previous pixmap is still there.
long HbUIScreen::SetSize(long width, long height)
{
    std::unique_ptr<XpPixmapCache> pixmap(new (std::nothrow) XpPixmapCache);
    if (!pixmap)
        return xperrNoMemory;
    if (const long error = pixmap->CreateForOverwrite(width, height); error != 0)
        return error;
    fill(*static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle()), m_backgroundColor);
    m_pixmap = std::move(pixmap);
    return 0;
}
