/*
 * Counts a pixmap's pixels by brightness class, and can merge, query, store, reload and chart
 * those counts. CalcHistogramForPixmapCache fills the classes, and HistogramByXpHistogram turns
 * them into a bar chart through the two range queries. Save and Load move the class array as one
 * raw block in memory order.
 */
#include "XpHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "XpAbstractFile.h"
#include "XpErrors.h"
#include "XpFileErrors.h"

XpHistogram::XpHistogram(const XpHistogram& other)
{
    std::memcpy(m_classes, other.m_classes, sizeof(m_classes));
}

XpHistogram& XpHistogram::operator=(const XpHistogram& other)
{
    // memcpy must not be given overlapping ranges, so self-assignment is skipped.
    if (this != &other)
        std::memcpy(m_classes, other.m_classes, sizeof(m_classes));
    return *this;
}

void XpHistogram::Clear()
{
    std::memset(m_classes, 0, sizeof(m_classes));
}

unsigned long XpHistogram::GetFrequency(unsigned long first, unsigned long end) const
{
    // The range is half-open and cut at classCount; when first is not below end the result is 0.
    end = std::min<unsigned long>(end, classCount);
    unsigned long sum = 0;
    for (unsigned long i = first; i < end; ++i)
        sum += m_classes[i];
    return sum;
}

unsigned long XpHistogram::GetMaxFrequency(unsigned long first, unsigned long end) const
{
    end = std::min<unsigned long>(end, classCount);
    unsigned long most = 0;
    for (unsigned long i = first; i < end; ++i)
        most = std::max<unsigned long>(most, m_classes[i]);
    return most;
}

void XpHistogram::AddHistogram(const XpHistogram& other)
{
    for (unsigned long i = 0; i < classCount; ++i)
        m_classes[i] += other.m_classes[i];
}

long XpHistogram::Save(XpAbstractFile* file) const
{
    if (!file)
        return xperrGeneric;
    return file->Write(m_classes, sizeof(m_classes), nullptr);
}

long XpHistogram::Load(XpAbstractFile* file)
{
    if (!file)
        return xperrGeneric;
    // Reading into a local array keeps the current counts intact when the read fails or comes up
    // short.
    uint32_t classes[classCount];
    long long done = 0;
    long result = file->Read(classes, sizeof(classes), &done);
    // Some files report a read that meets the end as a success with a shorter count.
    if (result == 0 && done != static_cast<long long>(sizeof(classes)))
        result = xperrFileEndOfFile;
    if (result == 0)
        std::memcpy(m_classes, classes, sizeof(m_classes));
    return result;
}

long XpHistogram::CalcHistogramForPixmapCache(const XpPixmapCache& pixmap, XpHistogram& histogram)
{
    // Clearing comes before the checks, so a pixmap without data leaves an empty histogram along
    // with the error.
    histogram.Clear();
    const XpPixmapCache::Plane0Type* plane = pixmap.GetPlane0();
    if (!pixmap.m_data || !plane)
        return xperrGeneric;
    for (long y = 0; y < plane->m_height; ++y)
    {
        const XpPixelRGBA<unsigned char>* pixel = plane->GetLine(y);
        // The weights add up to 1023, not 1024, so pure white gives 1023 * 255 >> 10 = 254 and
        // never reaches class 255.
        for (long x = 0; x < plane->m_width; ++x, ++pixel)
            ++histogram.m_classes[((306 * pixel->r + 600 * pixel->g + 117 * pixel->b) >> 10) & 0xFF];
    }
    return 0;
}

XpPixmapCache* XpHistogram::HistogramByXpHistogram(const XpHistogram& histogram, XpSizeTemplate<long> size)
{
    const long width = size.w;
    const long height = size.h;
    auto* chart = XpNewPixmap<XpPixmapCache>(width, height);
    if (!chart)
        return nullptr;

    // Class 255 is left out of the total.
    const unsigned long total = histogram.GetFrequency(0, classCount - 1);
    // This count fills the full chart height: for a total of 10000 it is 300, so a class holding
    // 300 or more pixels gives a full column.
    uint32_t scale = static_cast<uint32_t>(3.0 * std::floor(std::sqrt(static_cast<double>(total))));
    if (scale == 0)
        scale = 1;
    // Classes per column in 1/256; a single column is the last one and shows no class.
    const unsigned long step = width > 1 ? 0xFF00ul / static_cast<unsigned long>(width - 1) : 0;

    const XpPixelRGBA<unsigned char> white = {255, 255, 255, 255};
    const XpPixelRGBA<unsigned char> grey = {154, 154, 154, 255};
    const XpPixmapCache::Plane0Type* plane = chart->GetPlane0();
    unsigned long accumulator = 0;
    for (long x = 0; x < width; ++x)
    {
        const unsigned long start = accumulator >> 8;
        accumulator += step;
        const unsigned long end = x == width - 1 ? start : accumulator >> 8;
        const unsigned long most = histogram.GetMaxFrequency(start, end);
        // 64-bit, so a tall chart of a large count cannot wrap into a short bar.
        const uint64_t bar = static_cast<uint64_t>(height - 1) * most / scale;
        // Rows from height - bar - 1 down are grey: an empty column still shows its bottom row.
        const long firstGrey =
            bar >= static_cast<uint64_t>(height - 1) ? 0 : height - 1 - static_cast<long>(bar);
        for (long y = 0; y < height; ++y)
            plane->GetLine(y)[x] = y < firstGrey ? white : grey;
    }
    return chart;
}
