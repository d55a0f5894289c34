#pragma once

#include <cstdint>

#include "XpGeometry.h"
#include "XpPixmap.h"

class XpAbstractFile;

// The four channels of a histogram set; which channel each one counts is the pixel converters' choice.
enum xpHistogramType : int32_t
{
    xpHistogramType0 = 0,
    xpHistogramType1 = 1,
    xpHistogramType2 = 2,
    xpHistogramType3 = 3,
    xpHistogramTypeCount = 4,
};

// A 256-class histogram of luminance values (306 R + 600 G + 117 B) >> 10.
class XpHistogram
{
public:
    enum : unsigned long
    {
        classCount = 256,
        blockBytes = classCount * 4, // the saved block: the counts in host byte order, class 0 first
    };

    XpHistogram() { Clear(); }
    XpHistogram(const XpHistogram& other);
    XpHistogram& operator=(const XpHistogram& other);
    virtual ~XpHistogram() = default;

    void Clear();
    // Adds 1 to class `index`; an index beyond the classes is ignored.
    void Increment(unsigned long index)
    {
        if (index < classCount)
            ++m_classes[index];
    }
    unsigned long GetMaxClass() const { return classCount; }
    // Sum of classes first up to end - 1 (end is capped at 256); 0 for an empty range.
    unsigned long GetFrequency(unsigned long first, unsigned long end) const;
    // Largest count among classes first up to end - 1 (end is capped at 256); 0 for an empty range.
    unsigned long GetMaxFrequency(unsigned long first, unsigned long end) const;
    // Adds class by class; the 32-bit counts wrap.
    void AddHistogram(const XpHistogram& other);

    // Writes or reads the 1024-byte block at the file's position; the file's code. A short read
    // leaves the counts unchanged.
    long Save(XpAbstractFile* file) const;
    long Load(XpAbstractFile* file);

    // Counts the luminance of every pixel of a display pixmap (alpha ignored); xperrGeneric, with
    // the histogram cleared, for a pixmap without pixels.
    static long CalcHistogramForPixmapCache(const XpPixmapCache& pixmap, XpHistogram& histogram);
    // A bar chart of size.w x size.h that the caller owns: grey bars (154, 154, 154) on white,
    // scaled to three times the square root of the total; null when the pixmap cannot be made.
    static XpPixmapCache* HistogramByXpHistogram(const XpHistogram& histogram, XpSizeTemplate<long> size);

protected:
    uint32_t m_classes[classCount];
};
