/*
 * Checks bitmaps, layers, banded drawing, image loading and colour matching by comparing actual
 * bytes. Small bitmaps are painted through a drawing context and read back pixel by pixel, while
 * the banded draws are held against the same draw done by Qt in one piece on an identical image.
 * Painters are closed before their results are compared, and the profile test takes its expected
 * values from Little CMS directly.
 */
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QThreadPool>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

struct Rgba
{
    int r, g, b, a;
};

Rgba pixelAt(const plat::Bitmap& bitmap, long x, long y)
{
    // Steps by RowBytes and not by width, since rows may carry padding. The four bytes are read as
    // red, green, blue, alpha in memory order, with no conversion from premultiplied values.
    const unsigned char* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void expectPixel(const plat::Bitmap& bitmap, long x, long y, Rgba want)
{
    const Rgba got = pixelAt(bitmap, x, y);
    EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
        << "at " << x << "," << y << ": " << got.r << "," << got.g << "," << got.b << "," << got.a;
}

TEST(PlatBitmapTest, BadGeometryGivesNoBitmap)
{
    struct Case
    {
        long width, height, rowBytes;
    };
    // Empty and negative sizes, then rows of 7 and 6 bytes where two pixels need 8, then a width
    // whose byte count overflows a long. In the last case the row size is right, but 65536 rows of
    // 262144 bytes come to 16 GiB.
    const Case cases[] = {{0, 1, 4},
                          {1, 0, 4},
                          {-1, 1, 4},
                          {2, 1, 7},
                          {2, 1, 6},
                          {LONG_MAX, 1, LONG_MAX},
                          {1L << 16, 1L << 16, 1L << 18}};
    // Far smaller than the larger cases claim, which is fine as long as Wrap refuses them before
    // touching the memory.
    unsigned char buffer[16] = {};
    for (const Case& c : cases)
    {
        EXPECT_EQ(plat::Bitmap::Create(c.width, c.height, c.rowBytes, true), nullptr)
            << c.width << "x" << c.height;
        EXPECT_EQ(plat::Bitmap::Wrap(buffer, c.width, c.height, c.rowBytes, true), nullptr);
    }
    EXPECT_EQ(plat::Bitmap::Wrap(nullptr, 1, 1, 4, true), nullptr);
}

TEST(PlatBitmapTest, PaintingLandsInTheWrappedBufferTopRowFirst)
{
    // A row pitch wider than the pixels: the padding stays as it was.
    std::vector<unsigned char> buffer(3 * 16, 0x77);
    // The same buffer serves both alpha kinds, so it is refilled at the start of each round.
    for (bool premultiplied : {true, false})
    {
        SCOPED_TRACE(premultiplied);
        std::fill(buffer.begin(), buffer.end(), 0x77);
        auto bitmap = plat::Bitmap::Wrap(buffer.data(), 3, 3, 16, premultiplied);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->Data(), buffer.data());
        EXPECT_EQ(bitmap->RowBytes(), 16);
        EXPECT_EQ(bitmap->Premultiplied(), premultiplied);
        {
            // The block ends the context, and with it the painter, before the pixels are read.
            plat::DrawingContext context(*bitmap);
            ASSERT_TRUE(context.IsValid());
            // Source mode stores the colour as it is; the default mode would blend the
            // half-transparent white with the 0x77 bytes already there.
            context.Painter().setCompositionMode(QPainter::CompositionMode_Source);
            context.Painter().fillRect(0, 0, 3, 1, QColor(255, 0, 0, 255));
            // Half-transparent white: straight keeps 255, premultiplied stores about half.
            context.Painter().fillRect(0, 2, 3, 1, QColor(255, 255, 255, 128));
        }
        expectPixel(*bitmap, 0, 0, {255, 0, 0, 255});
        expectPixel(*bitmap, 2, 0, {255, 0, 0, 255});
        // Row 1 was not painted, so it shows that neither fill strayed into its neighbour.
        expectPixel(*bitmap, 1, 1, {0x77, 0x77, 0x77, 0x77});
        const Rgba half = pixelAt(*bitmap, 1, 2);
        EXPECT_EQ(half.a, 128);
        // Premultiplied white at alpha 128 is 255 * 128 / 255 = 128, with one step allowed for
        // rounding.
        if (premultiplied)
            EXPECT_NEAR(half.r, 128, 1);
        else
            EXPECT_EQ(half.r, 255);
        // Three pixels take bytes 0 to 11 of the 16-byte row, so byte 12 is the first one painting
        // must not touch.
        EXPECT_EQ(buffer[12], 0x77); // padding of row 0
    }
}

TEST(PlatBitmapTest, LayersCopyBothWaysAtTheOrigin)
{
    auto target = plat::Bitmap::Create(4, 2, 16, true, 0);
    ASSERT_NE(target, nullptr);
    plat::DrawingContext reference(*target);
    std::unique_ptr<plat::Layer> layer = reference.CreateLayer(4, 2);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Width(), 4);
    // A new layer starts fully transparent.
    expectPixel(layer->Pixels(), 3, 1, {0, 0, 0, 0});
    EXPECT_EQ(reference.CreateLayer(0, 2), nullptr);

    // Bitmap to layer: a copy with alpha, whatever transform the layer's painter holds.
    auto source = plat::Bitmap::Create(4, 2, 16, true, 0);
    unsigned char* p = source->Data();
    // Walks the 32 bytes of 4 × 2 pixels, with the byte offset as red, so each pixel is told apart
    // by its position: pixel (3, 1) starts at 16 + 12 = 28.
    for (int i = 0; i < 32; i += 4)
    {
        p[i] = static_cast<unsigned char>(i);
        p[i + 1] = 10;
        p[i + 2] = 20;
        p[i + 3] = 200;
    }
    // If DrawBitmap followed this transform, pixel (0, 0) would stay clear and the copy would
    // begin at (2, 1).
    layer->Context().Painter().translate(2, 1);
    layer->DrawBitmap(*source);
    expectPixel(layer->Pixels(), 0, 0, {0, 10, 20, 200});
    expectPixel(layer->Pixels(), 3, 1, {28, 10, 20, 200});

    // Paint in the layer, then copy it back into a bitmap over other pixels.
    layer->Context().Painter().resetTransform();
    // Without the reset above, this rectangle would land at (2, 1) and not at the origin.
    layer->Context().Painter().fillRect(0, 0, 1, 1, QColor(0, 0, 255, 255));
    // Filled with opaque white, so a blend would leave alpha 255 where a copy must leave 200.
    auto back = plat::Bitmap::Create(4, 2, 16, true, 0xFF);
    layer->CopyTo(*back);
    expectPixel(*back, 0, 0, {0, 0, 255, 255});
    expectPixel(*back, 3, 1, {28, 10, 20, 200});
}

TEST(PlatBitmapTest, DrawingAnAreaGivesQtsOwnPixels)
{
    // Opaque, clear and half-covered pixels, premultiplied; a width that is no multiple of 4 and a height
    // that is no multiple of the bands.
    auto bitmap = plat::Bitmap::Create(301, 83, 301 * 4, true);
    ASSERT_NE(bitmap, nullptr);
    for (long y = 0; y < 83; ++y)
    {
        for (long x = 0; x < 301; ++x)
        {
            unsigned char* p = bitmap->Data() + y * bitmap->RowBytes() + x * 4;
            // One diagonal in three is opaque, one is clear, and the rest vary. The colours below
            // are scaled by alpha so that none exceeds it, as premultiplied pixels require: at
            // (300, 2) alpha is 2102 % 256 = 54 and red is 300 * 54 / 301 = 53.
            const int alpha = (x + y) % 3 == 0 ? 255 : ((x + y) % 3 == 1 ? 0 : (x * 7 + y) % 256);
            p[0] = static_cast<unsigned char>(x * alpha / 301);
            p[1] = static_cast<unsigned char>(y * alpha / 83);
            p[2] = static_cast<unsigned char>((x ^ y) % 256 * alpha / 255);
            p[3] = static_cast<unsigned char>(alpha);
        }
    }
    struct Case
    {
        QImage::Format target;
        QPainter::CompositionMode mode;
        bool holedClip;
        QPoint offset;
        QRect area;
    };
    // The third area reaches past both the 301 × 83 source and the 320 × 100 target, so it also
    // covers the handling of the overhang. The fourth leaves a one-pixel border of the source out.
    const Case cases[] = {
        {QImage::Format_RGB32, QPainter::CompositionMode_SourceOver, false, {0, 0}, {0, 0, 301, 83}},
        {QImage::Format_ARGB32_Premultiplied, QPainter::CompositionMode_SourceOver, true, {7, 5}, {3, 2, 290, 70}},
        {QImage::Format_RGB32, QPainter::CompositionMode_SourceOver, true, {0, 0}, {250, 40, 200, 200}},
        {QImage::Format_ARGB32_Premultiplied, QPainter::CompositionMode_Source, false, {0, 0}, {1, 1, 299, 81}},
    };
    for (const Case& c : cases)
    {
        // Packs the area's corner into one number that names the failing case: (3, 2) shows as
        // 3002.
        SCOPED_TRACE(c.area.x() * 1000 + c.area.y());
        QImage expected(320, 100, c.target);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                expected.setPixel(x, y, qRgba(x % 256, y * 2, 90, c.target == QImage::Format_RGB32 ? 255 : 200));
        // A deep copy, so that the two painters never share pixels.
        QImage drawn = expected.copy();
        for (QImage* image : {&expected, &drawn})
        {
            QPainter painter(image);
            painter.translate(c.offset);
            painter.setCompositionMode(c.mode);
            // The clip is set after the translation and therefore moves with it: at offset (7, 5)
            // the hole starts at (107, 15).
            if (c.holedClip)
                painter.setClipRegion(QRegion(0, 0, 320, 100).subtracted(QRegion(100, 10, 30, 60)));
            // The two runs differ in this call alone; painter state and target pixels are the same
            // for both.
            if (image == &expected)
                painter.drawImage(c.area, bitmap->Image(), c.area);
            else
                plat::DrawBitmapArea(painter, bitmap->Image(), c.area);
        }
        EXPECT_TRUE(drawn == expected);
    }
}

// Scaled draws a band at a time give Qt's own pixels for one draw: smooth and not, smaller and larger,
// a fractional source, a translated painter and a clip with a hole.
TEST(PlatBitmapTest, DrawingScaledInBandsGivesQtsOwnPixels)
{
    auto bitmap = plat::Bitmap::Create(257, 171, 257 * 4, true);
    ASSERT_NE(bitmap, nullptr);
    for (long y = 0; y < 171; ++y)
        for (long x = 0; x < 257; ++x)
        {
            // Red and blue are slow ramps while green changes by 13 a pixel and wraps around, so a
            // sample taken slightly off at a band's edge gives another colour.
            unsigned char* p = bitmap->Data() + y * bitmap->RowBytes() + x * 4;
            p[0] = static_cast<unsigned char>(x * 255 / 257);
            p[1] = static_cast<unsigned char>((x * 13 + y * 7) % 256);
            p[2] = static_cast<unsigned char>(y * 255 / 171);
            p[3] = 255;
        }
    struct Case
    {
        bool smooth;
        bool holedClip;
        QPoint offset;
        QRectF target;
        QRectF source;
    };
    // The first two shrink the whole bitmap, with and without smoothing. The third enlarges 120.75
    // × 80 source units to 300 × 190.5 from fractional corners, and the last enlarges 40 × 26 to
    // 310 × 200 without smoothing.
    const Case cases[] = {
        {true, false, {0, 0}, {0, 0, 100, 67}, {0, 0, 257, 171}},
        {false, false, {0, 0}, {3, 1, 100, 67}, {0, 0, 257, 171}},
        {true, true, {5, 9}, {0.5, 2.25, 300, 190.5}, {10.5, 3.25, 120.75, 80}},
        {false, false, {0, 0}, {0, 0, 310, 200}, {1, 1, 40, 26}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target.width() * 1000 + c.target.height());
        QImage expected(320, 210, QImage::Format_RGBA8888_Premultiplied);
        expected.fill(qRgba(20, 40, 60, 255));
        QImage drawn = expected.copy();
        for (QImage* image : {&expected, &drawn})
        {
            QPainter painter(image);
            painter.translate(c.offset);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, c.smooth);
            // Source mode replaces the background, so a target pixel written twice, where two
            // bands meet, would not show as a double blend.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (c.holedClip)
                painter.setClipRegion(QRegion(0, 0, 320, 210).subtracted(QRegion(40, 30, 50, 90)));
            if (image == &expected)
                painter.drawImage(c.target, bitmap->Image(), c.source);
            else
                plat::DrawImageInBands(painter, c.target, bitmap->Image(), c.source);
        }
        EXPECT_TRUE(drawn == expected);
    }
}

// With every worker of Qt's pool held, a large scaled draw in bands still ends: it never waits for them.
TEST(PlatBitmapTest, DrawingScaledInBandsNeedsNoWorkerThread)
{
#if defined(__SANITIZE_THREAD__)
    // Qt's pool hands its tasks over by locks the race checker does not see (Qt is not built for it), so
    // every read of the tasks' captures would be reported.
    GTEST_SKIP() << "Qt's pool is not instrumented";
#endif
    QImage source(257, 171, QImage::Format_RGBA8888_Premultiplied);
    source.fill(qRgba(200, 100, 50, 255));
    // Many times larger than the source, to give the draw enough work to be worth splitting.
    QImage target(900, 600, QImage::Format_RGBA8888_Premultiplied);
    QThreadPool& pool = *QThreadPool::globalInstance();
    std::mutex mutex;
    std::condition_variable changed;
    // These counters and flags are guarded by the mutex, and the one condition variable announces
    // changes to all of them.
    int held = 0;
    bool drawn = false, released = false, releasedBeforeDrawn = false;
    // Each task occupies one worker until released is set. Waiting gives up the mutex, so the
    // other tasks can get in and count themselves too.
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start(
            [&]
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++held;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The draw must not start until every worker is taken; otherwise a free one could serve it
        // and the test would prove nothing.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return held == pool.maxThreadCount(); }));
    }
    // A watchdog on a thread of its own, outside the pool. If the draw did wait for a worker, this
    // would free them after 10 seconds, so the test fails and doesn't hang.
    std::thread releaser(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            // wait_for returns the predicate's value, so false means that the time ran out with
            // the draw still going.
            releasedBeforeDrawn = !changed.wait_for(lock, std::chrono::seconds(10), [&] { return drawn; });
            released = true;
            changed.notify_all();
        });
    {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        plat::DrawImageInBands(painter, QRectF(0, 0, 900, 600), source, QRectF(0, 0, 257, 171));
    }
    {
        // Set under the lock, so the releaser can't miss the change between testing the flag and
        // going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        drawn = true;
    }
    changed.notify_all();
    releaser.join();
    // The tasks hold references to the locals above, so they have to finish before this function
    // returns.
    pool.waitForDone();
    EXPECT_FALSE(releasedBeforeDrawn);
    // The source has a single colour, so any correct scaling gives exactly that colour in the
    // middle.
    EXPECT_EQ(target.pixel(450, 300), source.pixel(0, 0));
}

TEST(PlatBitmapTest, ImageFilesLoadAsStraightRgba)
{
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/platgraphics-XXXXXX";
    // mkdtemp replaces the X's inside dir itself, so from here on dir holds the real name.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);

    // A semi-transparent pixel keeps its colour, and a greyscale file comes out opaque RGBA.
    QImage rgba(2, 1, QImage::Format_RGBA8888);
    rgba.setPixelColor(0, 0, QColor(200, 100, 50, 64));
    rgba.setPixelColor(1, 0, QColor(1, 2, 3, 255));
    ASSERT_TRUE(rgba.save(QString::fromStdString(dir + "/rgba.png"), "PNG"));
    QImage grey(1, 2, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(90, 90, 90));
    grey.setPixel(0, 1, qRgb(250, 250, 250));
    ASSERT_TRUE(grey.save(QString::fromStdString(dir + "/grey.png"), "PNG"));
    // A link to nowhere: the name exists in the directory, yet opening it fails.
    ASSERT_EQ(::symlink("/nonexistent", (dir + "/broken.png").c_str()), 0);

    auto loaded = plat::LoadImageFile(dir + "/rgba.png");
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->Premultiplied());
    EXPECT_EQ(loaded->Width(), 2);
    // Premultiplied by alpha 64, this colour would read about (50, 25, 13), so the check tells the
    // two forms apart.
    expectPixel(*loaded, 0, 0, {200, 100, 50, 64});
    expectPixel(*loaded, 1, 0, {1, 2, 3, 255});
    auto greyLoaded = plat::LoadImageFile(dir + "/grey.png");
    ASSERT_NE(greyLoaded, nullptr);
    expectPixel(*greyLoaded, 0, 1, {250, 250, 250, 255});
    EXPECT_EQ(plat::LoadImageFile(dir + "/broken.png"), nullptr);
    EXPECT_EQ(plat::LoadImageFile(dir + "/missing.png"), nullptr);

    // rmdir removes only empty directories, so the files go first.
    for (const char* name : {"/rgba.png", "/grey.png", "/broken.png"})
        ::unlink((dir + name).c_str());
    ::rmdir(dir.c_str());
}

// A profiled bitmap is drawn as its pixels matched to sRGB (perceptual), what Little CMS gives directly;
// without a profile, or with bytes that are no profile, the image is the bitmap's own.
TEST(PlatBitmap, ImageInSRGBMatchesAProfiledBitmap)
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // With no buffer, the call only reports the size needed; the second call fills the buffer.
    ASSERT_TRUE(cmsSaveProfileToMem(wide, nullptr, &size));
    auto profile = std::make_shared<std::vector<unsigned char>>(size);
    ASSERT_TRUE(cmsSaveProfileToMem(wide, profile->data(), &size));

    const unsigned char pixels[] = {200, 30, 40, 255, 10, 220, 30, 255, 128, 128, 128, 255};
    std::vector<unsigned char> expected(std::begin(pixels), std::end(pixels));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(wide, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    // Converts three pixels in place. Little CMS leaves the alpha channel alone unless told to
    // copy it, so the 255s already in the buffer remain.
    cmsDoTransform(transform, expected.data(), expected.data(), 3);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(wide);
    cmsFreeToneCurve(gamma);

    auto bitmap = plat::Bitmap::Create(3, 1, 12, true);
    ASSERT_TRUE(bitmap);
    // Rows are exactly 12 bytes with no padding, so one copy fills the bitmap.
    std::memcpy(bitmap->Data(), pixels, sizeof pixels);
    // Equal addresses show that the pixels are shared and not merely equal.
    EXPECT_EQ(bitmap->ImageInSRGB().constBits(), bitmap->Image().constBits());

    bitmap->SetProfileData(profile);
    const QImage converted = bitmap->ImageInSRGB();
    ASSERT_EQ(converted.size(), QSize(3, 1));
    EXPECT_NE(converted.constBits(), bitmap->Image().constBits());
    EXPECT_EQ(std::vector<unsigned char>(converted.constBits(), converted.constBits() + 12), expected);
    // The bitmap itself is untouched, and the green lay outside sRGB: the match moved it.
    EXPECT_EQ(std::memcmp(bitmap->Data(), pixels, sizeof pixels), 0);
    EXPECT_NE(expected[4], pixels[4]);

    // These 64 bytes replace the real profile and can't be parsed as one, so the image must fall
    // back to the bitmap's own pixels.
    bitmap->SetProfileData(std::make_shared<std::vector<unsigned char>>(64, 7));
    EXPECT_EQ(bitmap->ImageInSRGB().constBits(), bitmap->Image().constBits());
}

} // namespace
