#pragma once

#include <QImage>

#include <memory>
#include <string>

namespace plat
{

// An 8-bit RGBA bitmap: R, G, B, A bytes per pixel, rows top first and `RowBytes()` apart, with
// colour premultiplied by alpha or not. Its buffer is addressed directly by whoever holds it, and
// `Image()` is a drawable image over that same buffer: nothing is copied to show or paint it.
class Bitmap
{
public:
    // A bitmap with a buffer of its own, filled with `fill`. Null when width or height is below 1,
    // rowBytes holds fewer than `width` pixels, or the memory cannot be had.
    static std::unique_ptr<Bitmap> Create(long width, long height, long rowBytes, bool premultiplied,
                                          unsigned char fill = 0);
    // A bitmap over `data`, which the caller keeps alive and frees; null for a bad size.
    static std::unique_ptr<Bitmap> Wrap(unsigned char* data, long width, long height, long rowBytes,
                                        bool premultiplied);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    unsigned char* Data() const { return m_data; }
    long Width() const { return m_image.width(); }
    long Height() const { return m_image.height(); }
    long RowBytes() const { return static_cast<long>(m_image.bytesPerLine()); }
    bool Premultiplied() const { return m_image.format() == QImage::Format_RGBA8888_Premultiplied; }

    // The drawable image over the buffer. Do not assign to it: that would detach it from the buffer.
    QImage& Image() { return m_image; }
    const QImage& Image() const { return m_image; }

private:
    Bitmap(unsigned char* data, bool owned, long width, long height, long rowBytes, bool premultiplied);

    unsigned char* m_data;
    bool m_owned;
    QImage m_image;
};

// Reads an image file (PNG and the other formats Qt reads) into a bitmap of straight (not
// premultiplied) RGBA, whatever the file's own pixel layout; images without alpha come out opaque.
// Null when the file cannot be read.
std::unique_ptr<Bitmap> LoadImageFile(const std::string& path);

} // namespace plat
