#pragma once

#include <QImage>

class QPainter;
class QRect;

#include <memory>
#include <string>
#include <vector>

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

    // The ICC profile the pixels are in (the profile-data property); none: sRGB.
    void SetProfileData(std::shared_ptr<const std::vector<unsigned char>> profile) { m_profile = std::move(profile); }
    const std::shared_ptr<const std::vector<unsigned char>>& ProfileData() const { return m_profile; }
    // What to draw where the output keeps no attached profile (Qt's PDF writer drops it): a copy of a
    // profiled bitmap's pixels matched to sRGB, perceptual; the image itself without a profile, or
    // when the profile cannot be used.
    QImage ImageInSRGB() const;

private:
    Bitmap(unsigned char* data, bool owned, long width, long height, long rowBytes, bool premultiplied);

    unsigned char* m_data;
    bool m_owned;
    QImage m_image;
    std::shared_ptr<const std::vector<unsigned char>> m_profile;
};

// Draws the area of an image over a bitmap's buffer (R, G, B, A bytes, premultiplied) onto the painter at
// the same place, with the painter's composition mode, exactly as painter.drawImage(area, image, area)
// would. Qt would hand the rows of a large area to its worker threads and wait for them; this draws on
// the calling thread.
void DrawBitmapArea(QPainter& painter, const QImage& image, const QRect& area);

// Draws the source part of an image into the target rectangle, scaled, exactly as
// painter.drawImage(target, image, source) would, but a band of rows at a time on the calling thread:
// Qt hands a draw of more than about a hundred rows to its worker threads and waits for them, which on
// a busy machine holds the caller far longer than the drawing itself.
void DrawImageInBands(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source);

// Reads an image file (PNG and the other formats Qt reads) into a bitmap of straight (not
// premultiplied) RGBA, whatever the file's own pixel layout; images without alpha come out opaque.
// Null when the file cannot be read.
std::unique_ptr<Bitmap> LoadImageFile(const std::string& path);

} // namespace plat
