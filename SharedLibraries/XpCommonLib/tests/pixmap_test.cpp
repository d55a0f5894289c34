/*
 * Checks how the pixmap types arrange their planes in one block of memory, and how they behave
 * when created, refused, destroyed, cloned and copied; pixel setters and rectangle rotation are
 * covered at the end. Two function templates take the pixmap type, so that the same checks run
 * over several pixel formats. For the layout test, layoutOf creates a pixmap and reduces it to
 * plain numbers, which are compared with literal tables after the pixmap is gone. The only state
 * that outlives a test is the static call counter of RefusingAllocator, which its test resets
 * first.
 */
#include "XpPixmap.h"
#include "XpRotateDirection.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

// A snapshot of one plane in plain numbers, holding no pointer into the pixmap, so it stays valid
// after the pixmap is destroyed.
struct PlaneLayout
{
    long offset; // from m_data
    // Width and height count pixels, rowBytes counts bytes.
    long width, height, rowBytes;
    // Both depths are in bits, and depth is componentDepth times components: 48 = 16 * 3 for
    // 16-bit RGB.
    long depth, componentDepth, components, flags;
};

// The vectors of planes are compared through this operator, so a field added to PlaneLayout goes
// unchecked until it is compared here too.
bool operator==(const PlaneLayout& a, const PlaneLayout& b)
{
    return a.offset == b.offset && a.width == b.width && a.height == b.height && a.rowBytes == b.rowBytes &&
           a.depth == b.depth && a.componentDepth == b.componentDepth && a.components == b.components &&
           a.flags == b.flags;
}

// Lets gtest print a mismatching plane in readable form; it has to stay in the namespace of
// PlaneLayout to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const PlaneLayout& p)
{
    return out << "{offset " << p.offset << ", " << p.width << "x" << p.height << ", rowBytes " << p.rowBytes
               << ", depth " << p.depth << "/" << p.componentDepth << ", components " << p.components
               << ", flags " << p.flags << "}";
}

struct Layout
{
    long result = -1;
    long length = 0;
    long planeCount = 0;
    std::vector<PlaneLayout> planes;
};

// Works on a local pixmap and copies out all that the caller compares, since the planes and their
// memory end with this function.
template <class P>
Layout layoutOf(long width, long height)
{
    P pixmap;
    Layout layout;
    layout.result = pixmap.Create(width, height);
    layout.length = pixmap.m_length;
    layout.planeCount = pixmap.GetPlaneCount();
    // Asks for all four slots, not just the first GetPlaneCount of them, so that the unused ones
    // are recorded as well. A slot that gives null is skipped, which leaves the vector shorter
    // than the four planes each row expects.
    for (long i = 0; i < 4; ++i)
    {
        const XpPlaneBase* plane = pixmap.GetPlane(i);
        if (!plane)
            continue;
        // The plane answers the same traits as the pixmap does for its index.
        EXPECT_EQ(plane->GetPlaneDepth(), pixmap.GetPlaneDepth(i));
        EXPECT_EQ(plane->GetPlanePixelFlags(), pixmap.GetPlanePixelFlags(i));
        EXPECT_EQ(plane->WidthBytes(), plane->m_rowBytes);
        // The offset is computed on integers because m_data is not always a real address: raw
        // geometry pixmaps hold the value 1 there, and pointer arithmetic on it would be
        // undefined.
        layout.planes.push_back(PlaneLayout{static_cast<long>(reinterpret_cast<uintptr_t>(plane->m_data) -
                                                              reinterpret_cast<uintptr_t>(pixmap.m_data)),
                                            plane->m_width, plane->m_height, plane->m_rowBytes,
                                            plane->GetPlaneDepth(), plane->GetPlaneComponentDepth(),
                                            plane->GetPlaneNumComponents(), plane->GetPlanePixelFlags()});
    }
    return layout;
}

TEST(PixmapTest, EveryTypeLaysOutItsPlanesInOneBlock)
{
    // An unused slot has no size and no flags but still reports the depth of its component type,
    // hence one template for 8 and one for 16 bits.
    const PlaneLayout null8 = {0, 0, 0, 0, 8, 8, 1, 0};
    const PlaneLayout null16 = {0, 0, 0, 0, 16, 16, 1, 0};
    // Takes the plane by value, so the two templates keep their offset of 0.
    auto at = [](PlaneLayout p, long offset)
    {
        p.offset = offset;
        return p;
    };
    struct Case
    {
        const char* name;
        Layout layout;
        long length;
        long planeCount;
        std::vector<PlaneLayout> planes;
    };
    // Rows are packed without padding: 7 RGBA pixels take 28 bytes, and 3 rows take 84. Planes
    // follow each other directly, and unused slots point to the end of the block. For 4:2:0 at 5 x
    // 3, Y takes 15 bytes and each chroma plane is halved and rounded down to 2 x 1, so the chroma
    // planes start at 15 and 17 and the length is 19.
    const Case cases[] = {
        {"display RGBA",
         layoutOf<XpPixmapCache>(7, 3),
         84,
         1,
         {{0, 7, 3, 28, 32, 8, 4, 0x0F}, at(null8, 84), at(null8, 84), at(null8, 84)}},
        {"resource RGBA",
         layoutOf<XpPixmapResource>(7, 3),
         84,
         1,
         {{0, 7, 3, 28, 32, 8, 4, 0x0F}, at(null8, 84), at(null8, 84), at(null8, 84)}},
        {"RGB 8",
         layoutOf<XpPixmapRGB8>(5, 2),
         30,
         1,
         {{0, 5, 2, 15, 24, 8, 3, 0x07}, at(null8, 30), at(null8, 30), at(null8, 30)}},
        {"RGB 16",
         layoutOf<XpPixmapRGB16>(5, 2),
         60,
         1,
         {{0, 5, 2, 30, 48, 16, 3, 0x07}, at(null16, 60), at(null16, 60), at(null16, 60)}},
        {"YCbCr 4:4:4",
         layoutOf<XpPixmapYCbCr444>(5, 2),
         30,
         1,
         {{0, 5, 2, 15, 24, 8, 3, 0x70}, at(null8, 30), at(null8, 30), at(null8, 30)}},
        {"CrCbY 16",
         layoutOf<XpPixmapCrCbY16>(5, 2),
         60,
         1,
         {{0, 5, 2, 30, 48, 16, 3, 0x70}, at(null16, 60), at(null16, 60), at(null16, 60)}},
        {"YCbCr 4:2:0",
         layoutOf<XpPixmapYUV420>(5, 3),
         19,
         3,
         {{0, 5, 3, 5, 8, 8, 1, 0x10},
          {15, 2, 1, 2, 8, 8, 1, 0x20},
          {17, 2, 1, 2, 8, 8, 1, 0x40},
          at(null8, 19)}},
        // A 1-pixel-wide 4:2:0 pixmap has empty chroma planes; the block is the Y plane alone.
        {"YCbCr 4:2:0 narrow",
         layoutOf<XpPixmapYUV420>(1, 1),
         1,
         3,
         {{0, 1, 1, 1, 8, 8, 1, 0x10},
          {1, 0, 0, 0, 8, 8, 1, 0x20},
          {1, 0, 0, 0, 8, 8, 1, 0x40},
          at(null8, 1)}},
        {"raw geometry",
         layoutOf<XpPixmapRawGeometry>(4, 2),
         16,
         1,
         {{0, 4, 2, 8, 16, 16, 1, 0}, at(null16, 16), at(null16, 16), at(null16, 16)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layout.result, 0);
        EXPECT_EQ(c.layout.length, c.length);
        EXPECT_EQ(c.layout.planeCount, c.planeCount);
        EXPECT_EQ(c.layout.planes, c.planes);
    }
}

TEST(PixmapTest, TraitsAreAnsweredWithoutPixelsAndBadIndexesGiveNothing)
{
    XpPixmapYUV420 pixmap;
    // Count, flags and depth come from the type and need no Create; a plane is handed out only
    // once there is a block.
    EXPECT_EQ(pixmap.GetPlaneCount(), 3);
    EXPECT_EQ(pixmap.GetPlanePixelFlags(1), 0x20);
    EXPECT_EQ(pixmap.GetPlaneDepth(0), 8);
    EXPECT_EQ(pixmap.GetPlane(0), nullptr);
    EXPECT_EQ(pixmap.GetPlane0(), nullptr);
    ASSERT_EQ(pixmap.Create(4, 4), 0);
    // The slots run from 0 to 3, so 4 and -1 are the nearest indexes outside on either side.
    EXPECT_EQ(pixmap.GetPlane(4), nullptr);
    EXPECT_EQ(pixmap.GetPlane(-1), nullptr);
    EXPECT_EQ(pixmap.GetPlaneDepth(4), 0);
}

TEST(PixmapTest, NewPlatformImagePixmapsAreOpaqueWhiteAndShowTheirBitmap)
{
    XpPixmapCache display;
    XpPixmapResource resource;
    ASSERT_EQ(display.Create(13, 5), 0);
    ASSERT_EQ(resource.Create(13, 5), 0);
    // The casts give both elements the same pointer type, without which the braced list has no
    // deducible type.
    for (XpPixmapBase* pixmap : {static_cast<XpPixmapBase*>(&display), static_cast<XpPixmapBase*>(&resource)})
    {
        // Reads the whole block, 13 * 4 * 5 = 260 bytes; the ASSERT in the loop stops at the first
        // wrong byte rather than reporting each one.
        const auto* bytes = static_cast<const unsigned char*>(pixmap->m_data);
        for (long i = 0; i < pixmap->m_length; ++i)
            ASSERT_EQ(bytes[i], 0xFF) << "byte " << i;
        // The private handle describes the pixmap's own memory, not a copy: its data pointer is
        // the same, and its row is 13 * 4 = 52 bytes.
        const auto* image = static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->m_data, pixmap->m_data);
        EXPECT_EQ(image->m_width, 13);
        EXPECT_EQ(image->m_height, 5);
        EXPECT_EQ(image->m_rowBytes, 52);
        EXPECT_EQ(pixmap->GetPrivateHeader(), nullptr);
    }
    // The two types share the RGBA layout and differ here in whether the bitmap is marked as
    // premultiplied.
    EXPECT_TRUE(static_cast<const XpBitmapImage*>(display.GetPrivateHandle())->m_premultiplied);
    EXPECT_FALSE(static_cast<const XpBitmapImage*>(resource.GetPrivateHandle())->m_premultiplied);
}

TEST(PixmapTest, DestroyEmptiesThePixmapAndCanBeRepeated)
{
    XpPixmapCache pixmap;
    ASSERT_EQ(pixmap.Create(3, 2), 0);
    ASSERT_NE(pixmap.GetPrivateHandle(), nullptr);
    // The second round destroys a pixmap that is already empty and must find the same state.
    for (int round = 0; round < 2; ++round)
    {
        pixmap.Destroy();
        EXPECT_EQ(pixmap.Width(), 0);
        EXPECT_EQ(pixmap.Height(), 0);
        EXPECT_EQ(pixmap.m_data, nullptr);
        EXPECT_EQ(pixmap.m_length, 0);
        EXPECT_EQ(pixmap.GetPrivateHandle(), nullptr);
        EXPECT_EQ(pixmap.GetPlane(0), nullptr);
    }
    // Create again after Destroy, and re-create over a live block.
    EXPECT_EQ(pixmap.Create(2, 2), 0);
    // Both sizes need 16 bytes, so the width is what shows that the new size took over.
    EXPECT_EQ(pixmap.Create(4, 1), 0);
    EXPECT_EQ(pixmap.Width(), 4);
    EXPECT_EQ(pixmap.m_length, 16);
}

// Tries sizes that Create must refuse. A dimension of zero or less gives 0x8000, and one that is
// too large gives 0x8401. The sign is judged before the size: LONG_MIN by LONG_MIN must give the
// first code although its product overflows. The shift by 33 requires a 64-bit long.
template <class P>
void expectBadSizesRefused(const char* name)
{
    struct Case
    {
        long width, height, result;
    };
    const Case cases[] = {
        {0, 5, 0x8000},
        {5, 0, 0x8000},
        {-1, 5, 0x8000},
        {5, -3, 0x8000},
        {LONG_MIN, LONG_MIN, 0x8000},
        {46341, 46341, 0x8401}, // 46341^2 passes 2^31
        {1L << 20, 1L << 12, 0x8401},
        {INT32_MAX, 2, 0x8401}, // 2^32 bytes even at one byte a pixel
        {1L << 33, 1, 0x8401},  // wider than the 32-bit width
        {LONG_MAX, LONG_MAX, 0x8401},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << name << " " << c.width << " x " << c.height);
        P pixmap;
        // Starts from a live block, so the checks below also prove that a refused Create drops the
        // old pixels instead of keeping them.
        ASSERT_EQ(pixmap.Create(2, 2), 0);
        EXPECT_EQ(pixmap.Create(c.width, c.height), c.result);
        EXPECT_EQ(pixmap.m_data, nullptr);
        EXPECT_EQ(pixmap.m_length, 0);
        EXPECT_EQ(pixmap.Width(), 0);
        EXPECT_EQ(pixmap.GetPlane(0), nullptr);
    }
}

TEST(PixmapTest, BadSizesGiveTheirCodesAndAnEmptyPixmap)
{
    // These types differ in bytes per pixel, in plane count and in whether they own memory, yet
    // the codes must be the same for each.
    expectBadSizesRefused<XpPixmapCache>("display");
    expectBadSizesRefused<XpPixmapRGB16>("RGB 16");
    expectBadSizesRefused<XpPixmapYUV420>("4:2:0");
    expectBadSizesRefused<XpPixmapRawGeometry>("raw geometry");
}

// Hands out nothing by byte count and counts the allocations by size it is asked for.
class RefusingAllocator : public XpDefaultAllocator
{
public:
    // Static because the test passes only the allocator's type to the pixmap and has no allocator
    // object to ask.
    static inline int bySizeCalls = 0;
    // The null result makes Create fall back on AllocateBySize, the path under test.
    void* Allocate(long) { return nullptr; }
    void* AllocateBySize(long width, long height, long rowBytes)
    {
        ++bySizeCalls;
        return XpDefaultAllocator::AllocateBySize(width, height, rowBytes);
    }
};

TEST(PixmapTest, AllocationBySizeServesOnlySinglePlaneBlocks)
{
    typedef XpPixmap<XpPixmapDesc<RefusingAllocator, XpPlaneDesc<XpPixelRGB<unsigned char>, 1ul, 1ul, 1ul>,
                                  XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>,
                                  XpNullPlaneDesc<unsigned char>>>
        SinglePlane;
    typedef XpPixmap<
        XpPixmapDesc<RefusingAllocator, XpPlaneDesc<XpPixelY<unsigned char>, 1ul, 1ul, 1ul>,
                     XpPlaneDesc<XpPixelCb<unsigned char>, 1ul, 2ul, 2ul>,
                     XpPlaneDesc<XpPixelCr<unsigned char>, 1ul, 2ul, 2ul>, XpNullPlaneDesc<unsigned char>>>
        ThreePlanes;

    // Reset here so that the exact counts below also hold when the test is repeated in one
    // process.
    RefusingAllocator::bySizeCalls = 0;
    SinglePlane single;
    EXPECT_EQ(single.Create(6, 4), 0);
    EXPECT_EQ(RefusingAllocator::bySizeCalls, 1);
    // 6 * 4 pixels of 3 bytes each.
    EXPECT_EQ(single.m_length, 72);

    // The chroma planes would lie beyond a block sized for the Y plane alone.
    ThreePlanes planar;
    EXPECT_EQ(planar.Create(6, 4), 0x8401);
    // Still 1: the planar Create gave up without trying an allocation by size.
    EXPECT_EQ(RefusingAllocator::bySizeCalls, 1);
    EXPECT_EQ(planar.m_data, nullptr);
}

TEST(PixmapTest, CloneCopiesTypeAndContent)
{
    XpPixmapYUV420 source;
    ASSERT_EQ(source.Create(5, 3), 0);
    // Writes the whole block, chroma included. The 19 bytes run from 0 to 126 in steps of 7 and
    // are all different, so a shifted or shortened copy cannot match.
    for (long i = 0; i < source.m_length; ++i)
        static_cast<unsigned char*>(source.m_data)[i] = static_cast<unsigned char>(i * 7);

    // The caller owns the clone, hence the unique_ptr.
    std::unique_ptr<XpPixmapBase> copy(source.Clone());
    ASSERT_NE(copy, nullptr);
    // Clone returns the base type, so the cast is what proves that the concrete type was kept.
    ASSERT_NE(dynamic_cast<XpPixmapYUV420*>(copy.get()), nullptr);
    EXPECT_NE(copy->m_data, source.m_data);
    EXPECT_EQ(copy->Width(), 5);
    EXPECT_EQ(copy->Height(), 3);
    // Must stop the test on a mismatch, because memcmp below reads this many bytes from both
    // blocks.
    ASSERT_EQ(copy->m_length, source.m_length);
    EXPECT_EQ(std::memcmp(copy->m_data, source.m_data, source.m_length), 0);

    XpPixmapCache empty;
    // An empty source gives null, not an empty clone, so callers have to check the result.
    EXPECT_EQ(empty.Clone(), nullptr);
}

TEST(PixmapTest, RawGeometryPixmapsHoldOnlyAMarkerAndCloneWithoutCopying)
{
    XpPixmapRawGeometry raw;
    ASSERT_EQ(raw.Create(6, 2), 0);
    // The marker is not null but must not be dereferenced. Since m_length still reports 6 * 2 * 2
    // = 24, neither field tells whether there are pixels; XpPixmapHoldsPixels does.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(raw.m_data), 1u);
    EXPECT_EQ(raw.m_length, 24);
    EXPECT_FALSE(XpPixmapHoldsPixels(raw));
    std::unique_ptr<XpPixmapBase> copy(raw.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Width(), 6);
    EXPECT_EQ(copy->m_length, 24);
    XpPixmapRawGeometry target;
    ASSERT_EQ(target.Create(6, 2), 0);
    // The sizes match and the origin is 0, 0, so the refusal comes from the absence of pixels.
    EXPECT_FALSE(CopyPixmap(raw, target, XpPointTemplate<long>(0, 0)));
}

// Stores each pixel's own coordinates in r and g, so that a copied pixel tells where it came from.
// This holds only while both stay below 256. The alpha of 200 sets the pattern apart from the 255
// of a new pixmap.
void fillPattern(XpPixmapCache& pixmap)
{
    for (long y = 0; y < pixmap.Height(); ++y)
        for (long x = 0; x < pixmap.Width(); ++x)
        {
            XpPixelRGBA<unsigned char>& p = pixmap.GetPlane0()->GetLine(y)[x];
            p.SetR(static_cast<unsigned char>(x)).SetG(static_cast<unsigned char>(y)).SetB(7);
            p.a = 200;
        }
}

TEST(PixmapTest, CopyPixmapCopiesWhatTheSourceHasFromTheOrigin)
{
    struct Case
    {
        long ox, oy;
    };
    // Near the right edge, near the bottom, before the top-left, and wholly outside.
    const Case cases[] = {{0, 0}, {8, 1}, {3, 4}, {-2, -1}, {10, 0}, {0, -7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "origin " << c.ox << ", " << c.oy);
        XpPixmapCache source;
        XpPixmapCache target;
        ASSERT_EQ(source.Create(10, 6), 0);
        ASSERT_EQ(target.Create(4, 3), 0);
        fillPattern(source);
        // The result is true even where nothing overlaps, as for origin 10, 0 in a source 10 wide:
        // no pixel to copy is not a failure.
        EXPECT_TRUE(CopyPixmap(source, target, XpPointTemplate<long>(c.ox, c.oy)));
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 4; ++x)
            {
                const XpPixelRGBA<unsigned char>& p = target.GetPlane0()->GetLine(y)[x];
                // Target pixel x, y takes the source pixel at origin plus x, y. With origin 8, 1
                // the target columns 0 and 1 take source columns 8 and 9, and columns 2 and 3 stay
                // white; with -2, -1 the source's first pixel lands at 2, 1.
                const long sx = c.ox + x;
                const long sy = c.oy + y;
                if (sx >= 0 && sx < 10 && sy >= 0 && sy < 6)
                {
                    EXPECT_EQ(p.r, sx);
                    EXPECT_EQ(p.g, sy);
                    EXPECT_EQ(p.a, 200);
                }
                else
                {
                    // Untouched: still the white of a new pixmap.
                    EXPECT_EQ(p.r, 255);
                    EXPECT_EQ(p.a, 255);
                }
            }
    }
    XpPixmapCache empty;
    XpPixmapCache target;
    ASSERT_EQ(target.Create(2, 2), 0);
    EXPECT_FALSE(CopyPixmap(empty, target, XpPointTemplate<long>(0, 0)));
}

TEST(PixmapTest, PixelSettersStoreOneComponent)
{
    XpPixelYCbCr<unsigned char> ycc = {1, 2, 3};
    ycc.SetCb(200);
    EXPECT_EQ(ycc.y, 1);
    EXPECT_EQ(ycc.cb, 200);
    EXPECT_EQ(ycc.cr, 3);
    XpPixelRGB<unsigned short> rgb = {1, 2, 3};
    // Chaining works only if a setter returns a reference to the pixel: with a copy, the 9 would
    // be lost and r would stay 1. The value 0xFFFF shows that all 16 bits are stored.
    rgb.SetB(0xFFFF).SetR(9);
    EXPECT_EQ(rgb.r, 9);
    EXPECT_EQ(rgb.g, 2);
    EXPECT_EQ(rgb.b, 0xFFFF);
}

TEST(RotateDirectionTest, RotatesOnlyForTheThreeTurns)
{
    // The four numbers are edges: x from 1 to 4 and y from 2 to 3. A quarter turn left keeps the y
    // range as the new x range, 2 to 3, and mirrors x in the width of 10, giving y from 10 - 4 = 6
    // to 10 - 1 = 9.
    const XpRectTemplate<long> rect(1, 2, 4, 3);
    const XpSizeTemplate<long> size(10, 6);
    // Values other than the three turns, negative ones included, must return the rectangle
    // unchanged.
    for (long value : {0L, 4L, -1L, 7L})
    {
        const XpRotateDirection direction(static_cast<xpRotateDirection>(value));
        EXPECT_EQ(direction.GetRotatedRect(rect, size), rect) << value;
    }
    for (xpRotateDirection value : {xpRotateLeft, xpRotateHalf, xpRotateRight})
    {
        XpRectTemplate<long> expected = rect;
        // RotateRect is given the frame size from before the turn. This loop only shows that both
        // ways agree; the literal rectangle below fixes the actual numbers.
        expected.RotateRect(value, size.w, size.h);
        EXPECT_EQ(XpRotateDirection(value).GetRotatedRect(rect, size), expected) << value;
    }
    // A quarter turn left of a 10 x 6 frame puts the rectangle in a 6 x 10 frame.
    EXPECT_EQ(XpRotateDirection(xpRotateLeft).GetRotatedRect(rect, size), XpRectTemplate<long>(2, 6, 3, 9));
}

} // namespace
