/*
 * Draws histogram curves, blended over a white background with an optional dotted grid, into a
 * pixmap held by the object. The counts come from CalcHistogramForPixmapCache or, in the converter
 * program, from the source document's image at the time of drawing. m_order decides both which
 * curves appear and how they stack: its first visible entry is painted last and strongest. Create
 * must succeed before anything is drawn. Apart from the white fill, pixel writes pass through
 * pixelAt, which drops points outside the pixmap.
 */
#include "HfHistogramImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "HfDocument.h"
#include "HfImage.h"
#include "HfProgramKind.h"
#include "XpErrors.h"

namespace
{

constexpr unsigned char kGridGrey = 200;
constexpr unsigned char kFrontAlpha = 128;
constexpr unsigned char kBackAlpha = 64;

unsigned char blendComponent(unsigned char under, unsigned char colour, unsigned char alpha)
{
    // The difference is signed: the shift must round toward minus infinity, as the picture expects.
    const int difference = static_cast<int>(colour) - static_cast<int>(under);
    // Mixes in alpha / 256 of the difference. Black over white at alpha 128 gives -255 * 128 >> 8
    // = -128, hence 127; a division would truncate to -127 and give 128.
    return static_cast<unsigned char>(static_cast<int>(under) +
                                      ((difference * static_cast<int>(alpha)) >> 8));
}

} // namespace

HfHistogramImage::HfHistogramImage() : m_pixmap(hfPixmapTypeCache7)
{
}

HfHistogramImage::~HfHistogramImage() = default;

long HfHistogramImage::Create(long width, long height)
{
    const long result = m_pixmap.Create(width, height);
    // A new pixmap is cleared at once, so it shows the background and grid even before the first
    // Draw.
    if (result == 0)
    {
        Clear();
    }
    return result;
}

bool HfHistogramImage::IsValid() const
{
    return m_pixmap.GetBuffer() != nullptr;
}

void HfHistogramImage::AddHistogramType(xpHistogramType type, unsigned char r, unsigned char g,
                                        unsigned char b)
{
    // Entries are appended, so the type added first starts out in front.
    m_order.push_back(OrderEntry{true, type, r, g, b});
}

// Changes only the first entry of the type; a type that was not added is ignored.
void HfHistogramImage::VisibleHistogramType(xpHistogramType type, bool visible)
{
    for (OrderEntry& entry : m_order)
    {
        if (entry.type == type)
        {
            entry.visible = visible;
            return;
        }
    }
}

bool HfHistogramImage::IsVisibleHistogramType(xpHistogramType type) const
{
    for (const OrderEntry& entry : m_order)
    {
        if (entry.type == type)
        {
            return entry.visible;
        }
    }
    return false;
}

void HfHistogramImage::RaiseHistogramType(xpHistogramType type)
{
    auto found =
        std::find_if(m_order.begin(), m_order.end(), [type](const OrderEntry& e) { return e.type == type; });
    if (found != m_order.end())
    {
        // Brings the entry to the front and moves those before it back by one in unchanged order:
        // raising C in A, B, C gives C, A, B.
        std::rotate(m_order.begin(), found, found + 1);
    }
}

long HfHistogramImage::CalcHistogramForPixmapCache(const XpPixmapCache& pixmap)
{
    // The old counts go before the plane is checked, so after an error the histograms are empty
    // rather than left from an earlier pixmap.
    for (XpHistogram& histogram : m_histograms)
    {
        histogram.Clear();
    }
    const XpPixmapCache::Plane0Type* plane = pixmap.GetPlane0();
    if (plane == nullptr || plane->m_data == nullptr)
    {
        return xperrGeneric;
    }
    for (long y = 0; y < plane->m_height; ++y)
    {
        const XpPixelRGBA<unsigned char>* pixel = plane->GetLine(y);
        for (long x = 0; x < plane->m_width; ++x, ++pixel)
        {
            // Types 0 to 2 count the red, green and blue components, and type 3 counts a weighted
            // sum of them. Its weights add up to 1023, so a white pixel gives 1023 * 255 >> 10 =
            // 254 and the class stays within a byte.
            m_histograms[xpHistogramType0].Increment(pixel->r);
            m_histograms[xpHistogramType1].Increment(pixel->g);
            m_histograms[xpHistogramType2].Increment(pixel->b);
            m_histograms[xpHistogramType3].Increment((306u * pixel->r + 600u * pixel->g + 117u * pixel->b) >>
                                                     10);
        }
    }
    return 0;
}

// Returns null for a point outside the plane or when there is no pixel data. blend and setPixel
// take null as nothing to do, so the line routines can run over the edge without checks of their
// own.
XpPixelRGBA<unsigned char>* HfHistogramImage::pixelAt(long x, long y)
{
    XpPixmapCache* pixmap = m_pixmap.GetPixmap();
    if (pixmap == nullptr || pixmap->GetPlane0() == nullptr || pixmap->GetPlane0()->m_data == nullptr)
    {
        return nullptr;
    }
    const XpPixmapCache::Plane0Type* plane = pixmap->GetPlane0();
    if (x < 0 || y < 0 || x >= plane->m_width || y >= plane->m_height)
    {
        return nullptr;
    }
    return plane->GetLine(y) + x;
}

void HfHistogramImage::blend(long x, long y, unsigned char r, unsigned char g, unsigned char b,
                             unsigned char alpha)
{
    if (XpPixelRGBA<unsigned char>* pixel = pixelAt(x, y))
    {
        pixel->r = blendComponent(pixel->r, r, alpha);
        pixel->g = blendComponent(pixel->g, g, alpha);
        pixel->b = blendComponent(pixel->b, b, alpha);
        pixel->a = 255;
    }
}

void HfHistogramImage::setPixel(long x, long y, unsigned char r, unsigned char g, unsigned char b)
{
    if (XpPixelRGBA<unsigned char>* pixel = pixelAt(x, y))
    {
        pixel->r = r;
        pixel->g = g;
        pixel->b = b;
        pixel->a = 255;
    }
}

void HfHistogramImage::Clear()
{
    if (!IsValid())
    {
        return;
    }
    const XpPixmapCache::Plane0Type* plane = m_pixmap.GetPixmap()->GetPlane0();
    for (long y = 0; y < plane->m_height; ++y)
    {
        // Four bytes of 0xFF make one opaque white pixel. Going through GetLine for each row
        // avoids assuming that rows follow each other without a gap.
        std::memset(plane->GetLine(y), 0xFF, static_cast<std::size_t>(plane->m_width) * 4);
    }
    if ((m_drawFlag & drawGrid) == 0)
    {
        return;
    }
    const long width = plane->m_width;
    const long height = plane->m_height;
    // The vertical lines divide the same width - 2 columns, starting at x = 1, that the filled
    // curves use. A width of 258 puts them at 65, 129 and 193.
    for (unsigned long i = 1; i <= 3; ++i)
    {
        // Unsigned on purpose: a pixmap narrower than 2 puts the lines outside, where nothing is drawn.
        const long x = static_cast<long>((i * static_cast<unsigned long>(width - 2)) / 4 + 1);
        drawDotLine(x, 0, x, height - 1, kGridGrey, kGridGrey, kGridGrey);
    }
    for (unsigned long i = 1; i <= 3; ++i)
    {
        const long y = static_cast<long>((i * static_cast<unsigned long>(height)) / 4);
        drawDotLine(0, y, width - 3, y, kGridGrey, kGridGrey, kGridGrey);
    }
}

void HfHistogramImage::SetSource(XpSharedPtr<HfDocument> document, hfImageType imageType, bool selectedArea)
{
    m_sourceDocument = std::move(document);
    m_sourceImageType = imageType;
    m_sourceSelectedArea = selectedArea;
}

long HfHistogramImage::Draw()
{
    if (!IsValid())
    {
        return 0;
    }
    const XpHistogram* histograms = m_histograms;
    XpHistogram sourceCounts[xpHistogramTypeCount];
    // The converter reads counts from the source image; other program kinds use the ones gathered
    // by CalcHistogramForPixmapCache.
    if (HfGetProgramKind() == HfProgramKind::Converter)
    {
        HfImage* image = m_sourceDocument && m_sourceDocument->IsValid()
                             ? m_sourceDocument->GetImage(m_sourceImageType)
                             : nullptr;
        // Leaving before Clear keeps the picture that was drawn last.
        if (image == nullptr)
        {
            return 0;
        }
        // Copies under the image's own histogram lock: the conversion workers may still be adding.
        for (int type = 0; type < xpHistogramTypeCount; ++type)
        {
            const auto histogramType = static_cast<xpHistogramType>(type);
            sourceCounts[type] = m_sourceSelectedArea ? image->CopySelectedAreaHistogram(histogramType)
                                                      : image->CopyHistogram(histogramType);
        }
        histograms = sourceCounts;
    }
    Clear();
    // Finds the topmost visible curve, which gets the stronger alpha. With no visible entry it
    // stays -1 and only the background is drawn.
    long front = -1;
    for (std::size_t i = 0; i < m_order.size(); ++i)
    {
        if (m_order[i].visible)
        {
            front = static_cast<long>(i);
            break;
        }
    }
    // Goes from back to front, so that entry 0 is blended over the others.
    for (long j = static_cast<long>(m_order.size()) - 1; j >= 0; --j)
    {
        const OrderEntry& entry = m_order[static_cast<std::size_t>(j)];
        if (entry.visible)
        {
            draw(histograms[entry.type], entry.r, entry.g, entry.b, j == front ? kFrontAlpha : kBackAlpha);
        }
    }
    return 0;
}

void HfHistogramImage::draw(const XpHistogram& histogram, unsigned char r, unsigned char g, unsigned char b,
                            unsigned char alpha)
{
    if (!IsValid())
    {
        return;
    }
    // Two columns are held back: the fill runs from x = 1 to x = width - 2.
    const long columns = m_pixmap.Width() - 2;
    const long height = m_pixmap.Height();
    const long classes = static_cast<long>(histogram.GetMaxClass());
    // The curve is scaled so that the largest class reaches one row above the top.
    const long long top = static_cast<long long>(histogram.GetMaxFrequency(0, histogram.GetMaxClass())) - 1;
    // top is the divisor in rowOf, and it is 0 or less when no class counts more than one.
    if (columns <= 0 || top <= 0)
    {
        return;
    }
    // Each column takes the largest count of the classes that fall into it, not their sum. With
    // 256 classes and 128 columns, classes 10 and 11 both land in column 5.
    std::vector<unsigned long> counts(static_cast<std::size_t>(columns), 0);
    for (long c = 0; c < classes; ++c)
    {
        unsigned long& column = counts[static_cast<std::size_t>((c * columns) / classes)];
        column = std::max(
            column, histogram.GetFrequency(static_cast<unsigned long>(c), static_cast<unsigned long>(c) + 1));
    }
    // 64 bits: a 24-megapixel picture's counts times the height overflow 32.
    auto rowOf = [&](long i)
    {
        // With height 50 and top 100, a count of 0 gives row 50, just below the pixmap, a count of
        // 50 gives row 25, and the peak of 101 gives -50 / 100, truncated to 0. Where top does not
        // exceed the height the peak's row is negative, so the callers limit it.
        return static_cast<long>(static_cast<long long>(height) *
                                 (top - static_cast<long long>(counts[static_cast<std::size_t>(i)])) / top);
    };
    if ((m_drawFlag & drawFill) != 0)
    {
        for (long i = 0; i < columns; ++i)
        {
            for (long y = std::max(rowOf(i), 0L); y < height; ++y)
            {
                blend(i + 1, y, r, g, b, alpha);
            }
        }
    }
    if ((m_drawFlag & drawOutline) != 0)
    {
        long previous = height - 1;
        // The outline starts from the bottom row and follows the curve with a vertical stroke in
        // each column, from the previous column's row to its own.
        for (long i = 1; i < columns; ++i)
        {
            const long y = std::clamp(rowOf(i), 0L, height - 1);
            drawLine(i, previous, i, y, r, g, b, alpha);
            previous = y;
        }
    }
}

// Steps one pixel at a time along the longer axis and lets an error term decide when the other
// coordinate moves. From (0,0) to (4,2) the error starts at 1 and the points are (0,0), (1,0),
// (2,1) and (3,1); the end point itself is left out.
template <class Plot>
void HfHistogramImage::walkLine(long x0, long y0, long x1, long y1, Plot plot)
{
    const bool alongX = std::labs(x1 - x0) >= std::labs(y1 - y0);
    long majorStart = alongX ? x0 : y0;
    long majorEnd = alongX ? x1 : y1;
    long minor = alongX ? y0 : x0;
    long minorEnd = alongX ? y1 : x1;
    // The loop only counts upward, so a reversed line has its ends exchanged. The point left out
    // is then the caller's start: (2,9) to (2,5) plots rows 5 to 8.
    if (majorStart > majorEnd)
    {
        std::swap(majorStart, majorEnd);
        std::swap(minor, minorEnd);
    }
    const long majorDifference = majorEnd - majorStart;
    const long minorDifference = minorEnd - minor;
    long error = minorDifference / 2;
    for (long major = majorStart; major < majorEnd; ++major)
    {
        if (alongX)
            plot(major, minor);
        else
            plot(minor, major);
        error += minorDifference;
        // The minor difference is never larger than the major one, so a single correction brings
        // the error back within range.
        if (error >= majorDifference)
        {
            ++minor;
            error -= majorDifference;
        }
        else if (error <= -majorDifference)
        {
            --minor;
            error += majorDifference;
        }
    }
}

void HfHistogramImage::drawLine(long x0, long y0, long x1, long y1, unsigned char r, unsigned char g,
                                unsigned char b, unsigned char alpha)
{
    if (!IsValid())
    {
        return;
    }
    // walkLine plots nothing when both ends coincide, so a single point is set directly.
    if (x0 == x1 && y0 == y1)
    {
        setPixel(x0, y0, r, g, b);
        return;
    }
    walkLine(x0, y0, x1, y1, [&](long x, long y) { blend(x, y, r, g, b, alpha); });
}

void HfHistogramImage::drawDotLine(long x0, long y0, long x1, long y1, unsigned char r, unsigned char g,
                                   unsigned char b)
{
    if (!IsValid())
    {
        return;
    }
    if (x0 == x1 && y0 == y1)
    {
        setPixel(x0, y0, r, g, b);
        return;
    }
    unsigned char step = 0; // wraps; bit value 4 gives three off, then four on and four off
    walkLine(x0, y0, x1, y1,
             [&](long x, long y)
             {
                 ++step;
                 // The pattern repeats every 8 steps and 256 is a multiple of 8, so the wrap of
                 // the counter does not disturb it.
                 if ((step & 4) != 0)
                     setPixel(x, y, r, g, b);
             });
}
