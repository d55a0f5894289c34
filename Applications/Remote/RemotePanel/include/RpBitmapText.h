#pragma once

// Text in the panel's bitmap font: glyphs cut from one font strip per size ("Text_<size>pt"), recoloured
// once per colour, with a small markup ("#<n>s" changes the size that places the following characters,
// "#<n>w" inserts a spacer of n pixels). Main thread.

#include <cstdint>
#include <map>
#include <vector>

#include "RpPainter.h"
#include "XpSharedPtr.h"

class RpBitmapText
{
public:
    // Escape numbers stop growing here, so a long run of digits neither overflows nor places glyphs
    // out of all reach.
    static constexpr long kMaxEscapeNumber = 4096;

    struct TextKey
    {
        long size = 0;
        XpColor colour;

        int64_t hash() const;
        bool operator<(const TextKey& other) const { return hash() < other.hash(); }
    };

    struct CharData
    {
        long x = 0;
        long y = 0;
        long width = 0;
        long height = 0;
    };

    RpBitmapText() = default;
    ~RpBitmapText() = default;
    RpBitmapText(const RpBitmapText&) = delete;
    RpBitmapText& operator=(const RpBitmapText&) = delete;

    // The strip of that size in that colour; null when the bundle has none (kept as null).
    RpImage LoadImageResource(long size, const XpColor& colour);
    bool CacheCharData(long size);
    bool IsCached(long size, const XpColor& colour) const;
    bool CacheText(long size, const XpColor& colour);
    bool parseText(const XpStringT<char>& text, long size, const XpColor& colour,
                   std::vector<XpSharedPtr<CharData>>& out);
    static XpSizeTemplate<long> getTextSize(const std::vector<XpSharedPtr<CharData>>& items);
    XpSizeTemplate<long> getTextSize(const XpStringT<char>& text, long size, const XpColor& colour);
    bool Draw(RpPainter* painter, const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size,
              long flags, const XpColor& colour);

    // The glyphs of a size, by character (empty when the size is not cached).
    std::map<char, XpSharedPtr<CharData>> Layout(long size) const;
    std::size_t CachedImageCount() const { return m_images.size(); }

    // The 30 characters of a strip, in strip order.
    static const char* CharacterSet();

private:
    std::map<TextKey, RpImage> m_images;
    std::map<long, std::map<char, XpSharedPtr<CharData>>> m_layouts;
};
