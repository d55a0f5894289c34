#include "plat/Bitmap.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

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
    auto* data = static_cast<unsigned char*>(std::malloc(bytes));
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
