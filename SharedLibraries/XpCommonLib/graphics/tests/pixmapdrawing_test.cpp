/*
 * Checks that painting and pixmap memory stay in step for three kinds of pixmap: one with its own
 * drawing context, the display pixmap, and one that moves between a near bitmap and a far platform
 * layer. The tests paint through the private handle and read the pixmap's bytes, or write bytes
 * and look at what was drawn. For the far pixmap the lock calls do the moving, so they must come
 * before the side they ask for is used.
 */
#include "XpCGBitmapAllocator.h"
#include "XpFarAllocator.h"
#include "XpPixmap.h"
#include "XpPixmapDrawing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

namespace
{

typedef XpPixmap<XpPixmapDesc<XpCGBitmapAllocator, XpPlaneDesc<XpPixelRGBA<unsigned char>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>,
                              XpNullPlaneDesc<unsigned char>>>
    ContextPixmap;
typedef XpPixmap<XpPixmapDesc<XpFarAllocator, XpPlaneDesc<XpPixelRGBA<unsigned char>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>,
                              XpNullPlaneDesc<unsigned char>>>
    FarPixmap;

const XpPixelRGBA<unsigned char>&
at(const XpPlane<XpPlaneDesc<XpPixelRGBA<unsigned char>, 1ul, 1ul, 1ul>>* plane, long x, long y)
{
    return plane->GetLine(y)[x];
}

TEST(PixmapDrawingTest, ContextAllocatorDrawsTopRowFirstIntoThePixmap)
{
    ContextPixmap pixmap;
    EXPECT_EQ(pixmap.GetPrivateHandle(), nullptr);
    ASSERT_EQ(pixmap.Create(4, 3), 0);
    auto* context = static_cast<plat::DrawingContext*>(pixmap.GetPrivateHandle());
    ASSERT_NE(context, nullptr);
    // The context has to paint straight into the pixmap's memory, not into a copy.
    EXPECT_EQ(context->Target().Data(), pixmap.m_data);
    EXPECT_TRUE(context->Target().Premultiplied());

    // The new block is uninitialised. Source mode stores the transparent colour as it is, while
    // the painter's default mode would blend it and leave the old bytes in place.
    context->Painter().setCompositionMode(QPainter::CompositionMode_Source);
    context->Painter().fillRect(0, 0, 4, 3, QColor(0, 0, 0, 0));
    // Covers columns 1 and 2 of row 0 only, so column 0 and the bottom row must stay clear.
    context->Painter().fillRect(1, 0, 2, 1, QColor(0, 255, 0, 255));
    const auto* plane = pixmap.GetPlane0();
    EXPECT_EQ(at(plane, 1, 0).g, 255);
    EXPECT_EQ(at(plane, 2, 0).a, 255);
    EXPECT_EQ(at(plane, 0, 0).a, 0);
    EXPECT_EQ(at(plane, 1, 2).g, 0); // the bottom row stays clear

    // A clone is a pixmap of its own with a context of its own.
    std::unique_ptr<XpPixmapBase> copy(pixmap.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetPrivateHandle(), pixmap.GetPrivateHandle());
    EXPECT_EQ(std::memcmp(copy->m_data, pixmap.m_data, pixmap.m_length), 0);

    pixmap.Destroy();
    EXPECT_EQ(pixmap.GetPrivateHandle(), nullptr);
    // 46341 squared is 2147488281, just above the largest 32-bit signed number, 2147483647.
    EXPECT_EQ(pixmap.Create(46341, 46341), 0x8401);
    EXPECT_EQ(pixmap.Create(0, 3), 0x8000);

    XpCGBitmapAllocator allocator;
    EXPECT_EQ(allocator.AllocateBySize(2, 2, 6), nullptr); // rows must hold whole pixels on 4 bytes
    EXPECT_EQ(allocator.PrivateHandle(), nullptr);
}

TEST(PixmapDrawingTest, DisplayPixmapsDrawThroughTheirBitmapImage)
{
    XpPixmapCache pixmap;
    ASSERT_EQ(pixmap.Create(3, 2), 0);
    std::unique_ptr<plat::Bitmap> image =
        XpWrapBitmapImage(static_cast<XpBitmapImage*>(pixmap.GetPrivateHandle()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Data(), pixmap.m_data);
    {
        // The inner block destroys the context, and with it ends the painting, before the pixels
        // are read.
        plat::DrawingContext context(*image);
        context.Painter().fillRect(2, 1, 1, 1, QColor(10, 20, 30));
    }
    EXPECT_EQ(at(pixmap.GetPlane0(), 2, 1).r, 10);
    EXPECT_EQ(at(pixmap.GetPlane0(), 0, 0).r, 255); // still the white of a new pixmap

    // Drawing the pixmap shows its pixels.
    auto canvas = plat::Bitmap::Create(3, 2, 12, true, 0);
    {
        plat::DrawingContext context(*canvas);
        context.Painter().drawImage(0, 0, image->Image());
    }
    // Byte 22 is the blue of column 2 in row 1: 12 bytes for the first row, 8 for two pixels and 2
    // for red and green.
    EXPECT_EQ(canvas->Data()[(1 * 3 + 2) * 4 + 2], 30);
    EXPECT_EQ(XpWrapBitmapImage(nullptr), nullptr);
}

TEST(PixmapDrawingTest, FarPixmapMovesBetweenBitmapAndPlatformLayer)
{
    // The reference context's bitmap outlives the pixmap that keeps the context.
    auto window = plat::Bitmap::Create(5, 4, 20, true, 0);
    FarPixmap pixmap;
    ASSERT_EQ(pixmap.Create(5, 4), 0);
    auto& header = *static_cast<XpFarAllocator::Header*>(pixmap.GetPrivateHeader());
    auto reference = std::make_shared<plat::DrawingContext>(*window);
    header.farinit(XpSharedPtr<XpDrawingContext>(new XpPlatformDrawingContext(reference)));
    ASSERT_NE(header.GetFarReferenceContext(), nullptr);

    // Near first: pixels written in memory.
    EXPECT_EQ(header.lock(XpFarAllocator::Near, XpFarAllocator::ShareUpdate), 2);
    auto* bytes = static_cast<unsigned char*>(pixmap.m_data);
    for (long i = 0; i < pixmap.m_length; i += 4)
    {
        bytes[i] = 40;
        bytes[i + 1] = 50;
        bytes[i + 2] = 60;
        bytes[i + 3] = 255;
    }
    // Far, updated: the layer receives them and becomes the private handle.
    EXPECT_EQ(header.lock(XpFarAllocator::Far, XpFarAllocator::ShareUpdate), 2);
    // The cast holds only because the reference context installed above is an
    // XpPlatformDrawingContext, whose CreateLayer makes this type.
    auto* layer = static_cast<XpPlatformDrawingLayer*>(header.GetFarSurface());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(pixmap.GetPrivateHandle(), &layer->Layer().Context());
    // Byte 77 is the green of the last pixel, column 4 of row 3, so the copy reached the far
    // corner.
    EXPECT_EQ(layer->Layer().Pixels().Data()[(3 * 5 + 4) * 4 + 1], 50);

    // Paint in the layer, then bring the near bitmap up to date.
    auto* context = static_cast<plat::DrawingContext*>(pixmap.GetPrivateHandle());
    context->Painter().fillRect(0, 3, 1, 1, QColor(255, 0, 0));
    // Without this the near bitmap would still hold the bytes from before the red pixel was
    // painted.
    EXPECT_EQ(header.readlock(XpFarAllocator::Near, XpFarAllocator::ShareUpdate), 2);
    const auto* plane = pixmap.GetPlane0();
    EXPECT_EQ(at(plane, 0, 3).r, 255);
    EXPECT_EQ(at(plane, 0, 3).g, 0);
    // The neighbour keeps its old red of 40, so the layer came back with its earlier contents and
    // not only the new paint.
    EXPECT_EQ(at(plane, 1, 3).r, 40);
    // With the near side locked, the private handle is the bitmap image again and no longer the
    // layer's context.
    EXPECT_EQ(static_cast<XpBitmapImage*>(pixmap.GetPrivateHandle())->m_data, pixmap.m_data);
}

} // namespace
