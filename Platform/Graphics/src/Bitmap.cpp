#include "plat/Bitmap.h"

#include "plat/ColourProfile.h"
#include "plat/ColourWorld.h"
#include "plat/PixelMemory.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace plat
{

namespace
{
// Qt needs rows on 4-byte boundaries and int sizes; the suite keeps blocks within 32 bits.
bool validGeometry(long width, long height, long rowBytes)
{
    if (width < 1 || height < 1 || width > INT_MAX / 4 || height > INT_MAX || rowBytes < width * 4 ||
        rowBytes % 4 != 0)
        return false;
    long bytes = 0;
    return !__builtin_mul_overflow(rowBytes, height, &bytes) && bytes <= INT_MAX;
}

QImage::Format formatOf(bool premultiplied)
{
    return premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
}

// Copies count pixels, exchanging the first and third byte of each: R, G, B, A bytes become the order of
// a little-endian 0xAARRGGBB word.
#if defined(__x86_64__)
__attribute__((target("avx2"))) int swapRedBlueWide(const quint32* from, quint32* to, int count)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                           4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int x = 0;
    for (; x + 8 <= count; x += 8)
    {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_shuffle_epi8(pixels, order));
    }
    return x;
}
#endif

void swapRedBlue(const quint32* from, quint32* to, int count)
{
    int x = 0;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        x = swapRedBlueWide(from, to, count);
#endif
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; x + 4 <= count; x += 4)
    {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i swapped =
            _mm_or_si128(_mm_and_si128(pixels, keep),
                         _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pixels, low), 16),
                                      _mm_and_si128(_mm_srli_epi32(pixels, 16), low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), swapped);
    }
#endif
    for (; x < count; ++x)
    {
        const quint32 pixel = from[x];
        to[x] = (pixel & 0xFF00FF00u) | ((pixel & 0xFFu) << 16) | ((pixel >> 16) & 0xFFu);
    }
}
} // namespace

Bitmap::Bitmap(unsigned char* data, bool owned, long width, long height, long rowBytes, bool premultiplied)
    : m_data(data), m_owned(owned), m_image(data, static_cast<int>(width), static_cast<int>(height),
                                            static_cast<qsizetype>(rowBytes), formatOf(premultiplied))
{
}

Bitmap::~Bitmap()
{
    // The image goes before the buffer it looks at.
    m_image = QImage();
    if (m_owned)
        std::free(m_data);
}

std::unique_ptr<Bitmap> Bitmap::Create(long width, long height, long rowBytes, bool premultiplied,
                                       unsigned char fill)
{
    if (!validGeometry(width, height, rowBytes))
        return nullptr;
    const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    // A window's backing is copied into and out of at every frame.
    auto* data = static_cast<unsigned char*>(AllocatePixelBlock(bytes));
    if (!data)
        return nullptr;
    std::memset(data, fill, bytes);
    std::unique_ptr<Bitmap> bitmap(new (std::nothrow)
                                       Bitmap(data, true, width, height, rowBytes, premultiplied));
    if (!bitmap)
        std::free(data);
    return bitmap;
}

std::unique_ptr<Bitmap> Bitmap::Wrap(unsigned char* data, long width, long height, long rowBytes,
                                     bool premultiplied)
{
    if (!data || !validGeometry(width, height, rowBytes))
        return nullptr;
    return std::unique_ptr<Bitmap>(new (std::nothrow)
                                       Bitmap(data, false, width, height, rowBytes, premultiplied));
}

QImage Bitmap::ImageInSRGB() const
{
    if (!m_profile || m_profile->empty())
        return m_image;
    ColourProfile input = ColourProfile::OpenMemory(m_profile->data(), m_profile->size());
    const ColourProfile output = ColourProfile::SRGB();
    if (!input.IsOpen() || !output.IsOpen())
        return m_image;
    input.SetRenderingIntent(0);
    ColourWorld world;
    if (world.Build(input, output) != colourOk)
        return m_image;
    QImage converted = m_image.copy();
    if (converted.isNull())
        return m_image;
    // Opaque pixels read the same premultiplied or not, and a print image is opaque.
    if (world.MatchRGBA8(converted.bits(), static_cast<std::uint32_t>(converted.width()),
                         static_cast<std::uint32_t>(converted.height()),
                         static_cast<std::size_t>(converted.bytesPerLine())) != colourOk)
        return m_image;
    return converted;
}

void DrawBitmapArea(QPainter& painter, const QImage& image, const QRect& area)
{
    const bool premultiplied = image.format() == QImage::Format_RGBA8888_Premultiplied;
    const QRect clipped = area & image.rect();
    if (!premultiplied || clipped.isEmpty())
    {
        painter.drawImage(area, image, area);
        return;
    }
    // Qt blends R, G, B, A bytes onto a window's pixels only through its general path, which hands the
    // rows to its thread pool and waits for them. In Qt's own pixel order the same blend is one direct
    // routine: swap red and blue a band at a time, so the band is still in the cache when drawn. Where
    // child views cut the clip into pieces Qt keeps to its general path, which uses the pool from about
    // a hundred row pieces: 16 rows keep even such a band on this thread.
    constexpr int kBandRows = 16;
    static thread_local QImage band;
    if (band.width() < clipped.width())
        band = QImage(clipped.width(), kBandRows, QImage::Format_ARGB32_Premultiplied);
    const int width = clipped.width();
    for (int top = clipped.top(); top <= clipped.bottom(); top += kBandRows)
    {
        const int rows = std::min(kBandRows, clipped.bottom() + 1 - top);
        for (int row = 0; row < rows; ++row)
        {
            swapRedBlue(reinterpret_cast<const quint32*>(image.constScanLine(top + row)) + clipped.left(),
                        reinterpret_cast<quint32*>(band.scanLine(row)), width);
        }
        painter.drawImage(QPoint(clipped.left(), top), band, QRect(0, 0, width, rows));
    }
}

void DrawImageInBands(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source)
{
    // Whole rows per band: each row's pixels are sampled as in one draw, so the result is the same.
    constexpr int kBandRows = 32;
    const QTransform& transform = painter.worldTransform();
    if (transform.type() > QTransform::TxTranslate)
    {
        painter.drawImage(target, image, source);
        return;
    }
    const QRect rows = transform.mapRect(target).toAlignedRect();
    if (rows.height() <= kBandRows)
    {
        painter.drawImage(target, image, source);
        return;
    }
    for (int top = rows.top(); top <= rows.bottom(); top += kBandRows)
    {
        const QRectF band(rows.left(), top, rows.width(), std::min(kBandRows, rows.bottom() + 1 - top));
        painter.save();
        painter.setClipRect(transform.inverted().mapRect(band), Qt::IntersectClip);
        painter.drawImage(target, image, source);
        painter.restore();
    }
}

std::unique_ptr<Bitmap> LoadImageFile(const std::string& path)
{
    QImage decoded(QString::fromStdString(path));
    if (decoded.isNull())
        return nullptr;
    const QImage straight = decoded.convertToFormat(QImage::Format_RGBA8888);
    if (straight.isNull())
        return nullptr;
    const long width = straight.width();
    const long height = straight.height();
    std::unique_ptr<Bitmap> bitmap = Bitmap::Create(width, height, width * 4, false);
    if (!bitmap)
        return nullptr;
    for (long y = 0; y < height; ++y)
        std::memcpy(bitmap->Data() + y * bitmap->RowBytes(), straight.constScanLine(static_cast<int>(y)),
                    static_cast<size_t>(width) * 4);
    return bitmap;
}

} // namespace plat
