/*
 * Turns text into pieces of a glyph strip and draws them through an RpPainter. CacheCharData scans
 * the white strip of a size for its marker columns and stores where each character lies; parseText
 * uses those layouts to turn marked-up text into a list of glyph rectangles and spacers. Draw
 * measures that list, aligns it in the target rectangle and copies each piece from the strip in
 * the wanted colour. Strips are kept per size and colour but layouts per size alone, since
 * recolouring moves no glyph.
 */
#include "RpBitmapText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plat/Bitmap.h"

namespace
{

// Alpha is left out: recolouring does not change it, and Draw applies it as opacity.
bool IsWhite(const XpColor& colour)
{
    return colour.GetIntRed() == 255 && colour.GetIntGreen() == 255 && colour.GetIntBlue() == 255;
}

// The strip's marker: opaque magenta in its own straight components.
bool IsMarker(const QImage& strip, int x)
{
    const QRgb pixel = strip.pixel(x, 0);
    return qRed(pixel) == 255 && qGreen(pixel) == 0 && qBlue(pixel) == 255 && qAlpha(pixel) == 255;
}

} // namespace

// The size sits above the 32 colour bits, so keys sort by size first. Size 12 in opaque white
// gives 0xCFFFFFFFF. Each component is cut to its low byte so that it cannot spill into its
// neighbour.
int64_t RpBitmapText::TextKey::hash() const
{
    const auto byte = [](long component) { return static_cast<uint64_t>(component) & 0xFF; };
    const uint64_t packed = byte(colour.GetIntAlpha()) << 24 | byte(colour.GetIntRed()) << 16 |
                            byte(colour.GetIntGreen()) << 8 | byte(colour.GetIntBlue());
    // Unsigned arithmetic wraps where a signed product would overflow; the pattern is the same.
    return static_cast<int64_t>((static_cast<uint64_t>(size) << 32) + packed);
}

const char* RpBitmapText::CharacterSet()
{
    // The order must match the pictures: CacheCharData gives the n-th segment of the strip to the
    // n-th character here.
    return "0123456789ABFHILOPSTUi/ %+-X\".";
}

RpImage RpBitmapText::LoadImageResource(long size, const XpColor& colour)
{
    const TextKey key{size, colour};
    if (auto found = m_images.find(key); found != m_images.end())
    {
        return found->second;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "Text_%ldpt", size);
    RpImage image = RpBundleImage(name);
    if (image && !IsWhite(colour))
    {
        image = RpRecolourWhite(*image, colour);
    }
    // A null picture is stored too. parseText asks again at each character of a size without a
    // strip, and this entry keeps it from going back to the bundle.
    m_images.emplace(key, image);
    return image;
}

bool RpBitmapText::CacheCharData(long size)
{
    const RpImage strip = LoadImageResource(size, g_whiteColor);
    if (!strip)
    {
        return false;
    }
    const QImage& image = strip->Image();
    const long width = image.width();
    const long height = image.height();
    std::map<char, XpSharedPtr<CharData>> layout;
    long start = 0;
    // Each marker column ends one glyph. With markers at columns 5 and 9 the first character gets
    // columns 0 to 4, the second 6 to 8, and the third starts at 10. Characters beyond the last
    // segment get no entry.
    for (const char* c = CharacterSet(); *c != '\0' && start < width; ++c)
    {
        long marker = start;
        while (marker < width && !IsMarker(image, static_cast<int>(marker)))
        {
            ++marker;
        }
        // A glyph with no marker after it ends one column before the strip's edge: start 90 in a
        // strip 100 wide gives width 9. Two adjacent markers give width 0, which ends the scan.
        const long glyphWidth = marker < width ? marker - start : width - start - 1;
        if (glyphWidth <= 0)
        {
            break;
        }
        auto glyph = XpSharedPtr<CharData>(new CharData{start, 0, glyphWidth, height});
        layout[*c] = glyph;
        start = marker + 1;
    }
    m_layouts[size] = std::move(layout);
    return true;
}

bool RpBitmapText::IsCached(long size, const XpColor&) const
{
    return m_layouts.count(size) != 0;
}

bool RpBitmapText::CacheText(long size, const XpColor& colour)
{
    // A true result promises a layout for the size, not the coloured strip, as CacheCharData loads
    // only the white one.
    if (IsCached(size, colour) && LoadImageResource(size, colour))
    {
        return true;
    }
    return CacheCharData(size);
}

bool RpBitmapText::parseText(const XpStringT<char>& text, long size, const XpColor& colour,
                             std::vector<XpSharedPtr<CharData>>& out)
{
    const std::size_t before = out.size();
    const char* p = text;
    const long length = text.Length();
    long current = size;
    const std::map<char, XpSharedPtr<CharData>>* layout = nullptr;
    long layoutSize = 0;
    for (long i = 0; i < length;)
    {
        const char c = p[i++];
        if (c == '#')
        {
            long number = 0;
            while (i < length && p[i] >= '0' && p[i] <= '9')
            {
                // Capped after each digit, so the product stays small: 9999 goes 9, 99, 999, 4096,
                // and further digits leave it there.
                number = std::min(number * 10 + (p[i] - '0'), kMaxEscapeNumber);
                ++i;
            }
            if (i >= length)
            {
                break;
            }
            const char end = p[i++];
            if (end == 's')
            {
                // Both "#0s" and "#s" go back to the size the caller asked for.
                current = number == 0 ? size : number;
            }
            else if (end == 'w')
            {
                out.push_back(XpSharedPtr<CharData>(new CharData{0, 0, number, 0}));
            }
            // An escape with another end letter is swallowed whole and places nothing.
            continue;
        }
        // The layout of a size is looked up once per run of characters at that size.
        if (layout == nullptr || layoutSize != current)
        {
            CacheText(current, colour);
            // Looked up only after CacheText, which can store a new layout. The pointer stays good
            // while other sizes are added, because std::map does not move its nodes.
            auto found = m_layouts.find(current);
            layout = found == m_layouts.end() ? nullptr : &found->second;
            layoutSize = current;
        }
        if (layout == nullptr)
        {
            continue;
        }
        if (auto glyph = layout->find(c); glyph != layout->end())
        {
            out.push_back(glyph->second);
        }
    }
    // Compares with the count on entry, since the caller's list may already hold items. A lone
    // spacer is enough for true.
    return out.size() > before;
}

XpSizeTemplate<long> RpBitmapText::getTextSize(const std::vector<XpSharedPtr<CharData>>& items)
{
    long width = 0;
    for (const auto& item : items)
    {
        width += item->width;
    }
    return XpSizeTemplate<long>(width, items.empty() ? 0 : items.back()->height);
}

XpSizeTemplate<long> RpBitmapText::getTextSize(const XpStringT<char>& text, long size, const XpColor& colour)
{
    if (!CacheText(size, colour))
    {
        return XpSizeTemplate<long>(0, 0);
    }
    // CacheText has succeeded, so the entry exists and the index operator adds no empty one.
    const auto& layout = m_layouts[size];
    std::vector<XpSharedPtr<CharData>> items;
    const char* p = text;
    for (long i = 0; i < text.Length(); ++i)
    {
        if (auto glyph = layout.find(p[i]); glyph != layout.end())
        {
            items.push_back(glyph->second);
        }
    }
    return getTextSize(items);
}

// Each false return comes before the first DrawImage, so the caller can fall back to another font
// without painting over half a line.
bool RpBitmapText::Draw(RpPainter* painter, const XpStringT<char>& text, const XpRectTemplate<long>& rect,
                        long size, long flags, const XpColor& colour)
{
    std::vector<XpSharedPtr<CharData>> items;
    if (!parseText(text, size, colour, items))
    {
        return false;
    }
    const XpSizeTemplate<long> measured = getTextSize(items);
    long x = rect.left;
    // Right wins over centre, and below, 0x8 wins over 0x4. Text 40 wide, centred between 10 and
    // 110, starts at 10 + 30 = 40.
    if ((flags & 0x2) != 0)
    {
        x = rect.right - measured.w;
    }
    else if ((flags & 0x1) != 0)
    {
        x = rect.left + (rect.Width() - measured.w) / 2;
    }
    long y = rect.top;
    if ((flags & 0x8) != 0)
    {
        y = rect.bottom - measured.h;
    }
    else if ((flags & 0x4) != 0)
    {
        y = rect.top + (rect.Height() - measured.h) / 2;
    }
    const RpImage strip = LoadImageResource(size, colour);
    if (!strip)
    {
        return false;
    }
    // Clamped because the cast alone would wrap: 256 would become 0 and hide the text.
    const auto alpha = static_cast<unsigned char>(std::clamp<long>(colour.GetIntAlpha(), 0, 255));
    for (const auto& item : items)
    {
        // A spacer has height 0, so DrawImage drops it and only x moves on.
        if (painter != nullptr)
        {
            painter->DrawImage(strip.get(), x, y, item->width, item->height, item->x, item->y, item->width,
                               item->height, alpha);
        }
        x += item->width;
    }
    return true;
}

std::map<char, XpSharedPtr<RpBitmapText::CharData>> RpBitmapText::Layout(long size) const
{
    auto found = m_layouts.find(size);
    return found == m_layouts.end() ? std::map<char, XpSharedPtr<CharData>>() : found->second;
}
