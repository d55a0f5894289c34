// Document pixmaps of every kind: their initial state in the browser and the converter, sizing and
// re-sizing, clones (pixels, shared conversion source, fresh invalid tiles; no copy from a raw
// pixmap's placeholder), turns of the display cache, detaching, and an engine-output pixmap that views
// planes of the raw layer and keeps them alive through the raw layer's allocator count.

#include "HfPixmap.h"
#include "HfPixmapFactory.h"
#include "HfProgramKind.h"
#include "OWPixmap.h"
#include "Plane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using tavu_morvane::Plane;
using tavu_ostrel_utility::OWAllocator;
using tavu_ostrel_utility::OWPixmap;

namespace
{

typedef XpRectTemplate<long> Rect;

struct Kind
{
    const char* name;
    std::function<HfPixmap*()> make;
    hfPixmapType type;
    hfColorSpace colorSpace;
};

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"RGB_8", [] { return new HfPixmapRGB_8; }, hfPixmapTypeRGB8, hfColorSpaceSRGB},
        {"RGB_16", [] { return new HfPixmapRGB_16; }, hfPixmapTypeRGB16, hfColorSpaceSRGB},
        {"KXF", [] { return new HfPixmapKXF; }, hfPixmapTypeKXF, hfColorSpaceSRGB},
        {"Ostrel", [] { return new HfPixmapOstrel; }, hfPixmapTypeOstrel, hfColorSpaceWideGamutRGBD50},
        {"YCbCr444_8", [] { return new HfPixmapYCbCr444_8; }, hfPixmapTypeYCbCr, hfColorSpaceSRGB},
        {"Cache7", [] { return new HfPixmapCache(hfPixmapTypeCache7); }, hfPixmapTypeCache7, hfColorSpaceSRGB},
        {"Cache10", [] { return new HfPixmapCache(hfPixmapTypeCache10); }, hfPixmapTypeCache10, hfColorSpaceSRGB},
    };
    return kinds;
}

void FillBytes(HfPixmap& pixmap)
{
    auto* bytes = static_cast<unsigned char*>(pixmap.GetBuffer());
    for (long i = 0; i < pixmap.GetBufferBytes(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
}

void FillPlane(Plane& plane, int salt)
{
    for (int y = 0; y < plane.Height(); ++y)
        for (int x = 0; x < plane.Width(); ++x)
            plane.SetPixel(x, y, short((x * 5 + y * 97 + salt) & 0x3FFF));
}

class ProgramKindScope
{
public:
    explicit ProgramKindScope(HfProgramKind kind) : m_old(HfGetProgramKind()) { HfSetProgramKind(kind); }
    ~ProgramKindScope() { HfSetProgramKind(m_old); }

private:
    HfProgramKind m_old;
};

} // namespace

TEST(HfPixmap, NewPixmapsAreEmptyOriginalsAtTheProgramsFullSizeLevel)
{
    struct Program
    {
        HfProgramKind kind;
        hfImageResolution fullSize;
    };
    for (const Program program : {Program{HfProgramKind::Browser, hfImageResolution(3)},
                                  Program{HfProgramKind::Converter, hfImageResolution(2)}})
    {
        const ProgramKindScope scope(program.kind);
        for (const Kind& kind : Kinds())
        {
            XpSharedPtr<HfPixmap> pixmap(kind.make());
            SCOPED_TRACE(kind.name);
            EXPECT_EQ(pixmap->GetPixmapType(), kind.type);
            EXPECT_TRUE(pixmap->IsOriginal());
            EXPECT_EQ(pixmap->GetResolution(), program.fullSize);
            EXPECT_EQ(pixmap->GetRotateDirection(), hfRotateNone);
            EXPECT_EQ(pixmap->GetColorSpace(), kind.colorSpace);
            EXPECT_EQ(pixmap->GetPixmap(), nullptr);
            EXPECT_EQ(pixmap->GetBuffer(), nullptr);
            EXPECT_EQ(pixmap->Width(), 0);
            EXPECT_EQ(pixmap->GetBufferBytes(), 0);
            EXPECT_TRUE(pixmap->GetTileArray().empty());
            pixmap->Rotate(hfRotateQuarterLeft); // nothing to turn
            EXPECT_EQ(pixmap->GetRotateDirection(), hfRotateNone);
        }
    }
}

TEST(HfPixmap, CreateSizesEachKindAndReplacesOnlyThePixelObject)
{
    const long bytesPerPixel[] = {3, 6, 2, 2, 3, 4, 4};
    ASSERT_EQ(Kinds().size(), std::size(bytesPerPixel));
    for (size_t k = 0; k < Kinds().size(); ++k)
    {
        const Kind& kind = Kinds()[k];
        SCOPED_TRACE(kind.name);
        XpSharedPtr<HfPixmap> pixmap(kind.make());
        XpSharedPtr<HfPixmap> source(new HfPixmapRGB_8);
        ASSERT_EQ(pixmap->Create(30, 20), 0);
        EXPECT_EQ(pixmap->Width(), 30);
        EXPECT_EQ(pixmap->Height(), 20);
        EXPECT_EQ(pixmap->GetBufferBytes(), 30 * 20 * bytesPerPixel[k]);
        EXPECT_NE(pixmap->GetBuffer(), nullptr);
        ASSERT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(16, 16), pixmap->GetTileArray(), 0), 0);
        pixmap->SetConvertSource(source);
        pixmap->SetRotateDirection(hfRotateHalf);
        pixmap->SetColorSpace(hfColorSpaceAdobeRGB);
        pixmap->SetResolution(hfImageResolutionThumbnail);

        ASSERT_EQ(pixmap->Create(8, 9), 0);
        EXPECT_EQ(pixmap->Width(), 8);
        EXPECT_EQ(pixmap->Height(), 9);
        EXPECT_EQ(pixmap->GetTileArray().size(), 4u); // cut for 30 x 20, not re-cut
        EXPECT_EQ(pixmap->GetConvertSource(), source);
        EXPECT_EQ(pixmap->GetRotateDirection(), hfRotateHalf);
        EXPECT_EQ(pixmap->GetColorSpace(), hfColorSpaceAdobeRGB);
        EXPECT_EQ(pixmap->GetResolution(), hfImageResolutionThumbnail);

        EXPECT_NE(pixmap->Create(0, 9), 0);
        EXPECT_EQ(pixmap->GetPixmap(), nullptr);
        EXPECT_EQ(pixmap->GetTileArray().size(), 4u);
    }
}

TEST(HfPixmap, ClonesCopyPixelsAndParametersWithFreshInvalidTiles)
{
    for (const Kind& kind : Kinds())
    {
        SCOPED_TRACE(kind.name);
        XpSharedPtr<HfPixmap> pixmap(kind.make());
        XpSharedPtr<HfPixmap> source(new HfPixmapKXF);
        ASSERT_EQ(pixmap->Create(4, 2), 0);
        // The raw pixmap's block is a placeholder: nothing may be written or copied through it.
        if (kind.type != hfPixmapTypeKXF)
            FillBytes(*pixmap);
        ASSERT_EQ(HfTileManager::CreateTileArray(pixmap, XpSizeTemplate<long>(3, 1), pixmap->GetTileArray(), 0), 0);
        pixmap->GetTileArray().Validate();
        pixmap->SetConvertSource(source);
        pixmap->SetResolution(hfImageResolutionIcon);
        pixmap->SetRotateDirection(hfRotateQuarterRight);
        pixmap->SetColorSpace(hfColorSpaceWideGamutRGBD65);

        XpSharedPtr<HfPixmap> clone = pixmap->Clone();
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->GetPixmapType(), kind.type);
        EXPECT_EQ(clone->Width(), 4);
        EXPECT_EQ(clone->Height(), 2);
        EXPECT_NE(clone->GetPixmap(), pixmap->GetPixmap());
        if (kind.type != hfPixmapTypeKXF)
        {
            EXPECT_EQ(std::memcmp(clone->GetBuffer(), pixmap->GetBuffer(), size_t(pixmap->GetBufferBytes())), 0);
        }
        EXPECT_EQ(clone->GetBufferBytes(), pixmap->GetBufferBytes());
        EXPECT_EQ(clone->GetConvertSource().get(), source.get());
        EXPECT_EQ(clone->GetResolution(), hfImageResolutionIcon);
        EXPECT_EQ(clone->GetRotateDirection(), hfRotateQuarterRight);
        EXPECT_EQ(clone->GetColorSpace(), hfColorSpaceWideGamutRGBD65);
        const HfTileArray& tiles = clone->GetTileArray();
        ASSERT_EQ(tiles.size(), pixmap->GetTileArray().size());
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            EXPECT_EQ(tiles[i]->GetRect(), pixmap->GetTileArray()[i]->GetRect());
            EXPECT_FALSE(tiles[i]->IsValid());
            EXPECT_EQ(tiles[i]->GetPixmap().lock(), clone);
        }
        EXPECT_TRUE(pixmap->GetTileArray().IsValid());
    }

    // A pixmap without pixels has nothing to copy: the clone cannot be sized.
    XpSharedPtr<HfPixmap> empty(new HfPixmapRGB_16);
    EXPECT_FALSE(empty->Clone());
}

TEST(HfPixmapCache, TurnsPixelsAndTilesToAnAbsoluteDirection)
{
    XpSharedPtr<HfPixmap> cache(new HfPixmapCache(hfPixmapTypeCache8));
    ASSERT_EQ(cache->Create(300, 200), 0);
    ASSERT_EQ(HfTileManager::CreateTileArray(cache, XpSizeTemplate<long>(256, 256), cache->GetTileArray(), 0), 0);
    cache->GetTileArray()[1]->Validate();
    auto* typed = static_cast<HfPixmapCache*>(cache.get());
    typed->GetPixmap()->GetPlane0()->GetLine(0)[0].r = 77; // top-left goes to bottom-left on a left turn

    cache->Rotate(hfRotateQuarterLeft);
    EXPECT_EQ(cache->GetRotateDirection(), hfRotateQuarterLeft);
    EXPECT_EQ(cache->Width(), 200);
    EXPECT_EQ(cache->Height(), 300);
    EXPECT_EQ(cache->GetTileArray()[0]->GetRect(), Rect(0, 44, 200, 300));
    EXPECT_EQ(cache->GetTileArray()[1]->GetRect(), Rect(0, 0, 200, 44));
    EXPECT_FALSE(cache->GetTileArray()[0]->IsValid());
    EXPECT_TRUE(cache->GetTileArray()[1]->IsValid());
    EXPECT_EQ(typed->GetPixmap()->GetPlane0()->GetLine(299)[0].r, 77);

    const XpPixmapBase* before = cache->GetPixmap();
    cache->Rotate(hfRotateQuarterLeft);
    cache->Rotate(static_cast<hfRotateDirection>(5)); // the same direction modulo 4
    EXPECT_EQ(cache->GetPixmap(), before);

    cache->Rotate(hfRotateQuarterRight); // from 1: a half turn
    EXPECT_EQ(cache->GetRotateDirection(), hfRotateQuarterRight);
    EXPECT_EQ(cache->Width(), 200);
    EXPECT_EQ(typed->GetPixmap()->GetPlane0()->GetLine(0)[199].r, 77);
    EXPECT_EQ(cache->GetTileArray()[0]->GetRect(), Rect(0, 0, 200, 256));
    EXPECT_EQ(cache->GetTileArray()[1]->GetRect(), Rect(0, 256, 200, 300));

    // Other kinds never turn.
    XpSharedPtr<HfPixmap> rgb(new HfPixmapRGB_8);
    ASSERT_EQ(rgb->Create(300, 200), 0);
    rgb->Rotate(hfRotateQuarterLeft);
    EXPECT_EQ(rgb->GetRotateDirection(), hfRotateNone);
    EXPECT_EQ(rgb->Width(), 300);
}

// A cache replaced by a newer one leaves its memory to the next cache of its size once its last holder
// lets go; one merely dropped, or still written by someone, keeps it to itself.
TEST(HfPixmapCache, ARetiredCacheLeavesItsMemoryToTheNextOfItsSize)
{
    const auto spare = std::make_shared<HfPixmapCacheSpare>();
    bool reused = false;
    auto made = [&](long width, long height) {
        XpSharedPtr<HfPixmap> cache(new HfPixmapCache(hfPixmapTypeCache7));
        EXPECT_EQ(static_cast<HfPixmapCache&>(*cache).CreateFromSpare(width, height, spare, reused), 0);
        return cache;
    };

    XpSharedPtr<HfPixmap> old = made(40, 30);
    FillBytes(*old);
    const std::vector<unsigned char> pixels(static_cast<unsigned char*>(old->GetBuffer()),
                                            static_cast<unsigned char*>(old->GetBuffer()) + old->GetBufferBytes());
    const XpPixmapBase* memory = old->GetPixmap();
    static_cast<HfPixmapCache&>(*old).RetireInto(spare);
    XpSharedPtr<HfPixmap> holder = old; // a conversion still writing into it
    old.reset();
    XpSharedPtr<HfPixmap> early = made(40, 30);
    EXPECT_FALSE(reused);
    EXPECT_NE(early->GetPixmap(), memory);
    // A fresh cache is opaque white.
    EXPECT_EQ(static_cast<unsigned char*>(early->GetBuffer())[early->GetBufferBytes() - 1], 0xFF);
    holder.reset();
    // So is one large enough to be made white in bands, at the bands' seams and its odd end too.
    {
        XpSharedPtr<HfPixmap> large = made(2101, 1103);
        EXPECT_FALSE(reused);
        const auto* bytes = static_cast<const unsigned char*>(large->GetBuffer());
        EXPECT_EQ(std::count(bytes, bytes + large->GetBufferBytes(), 0xFF), large->GetBufferBytes());
    }

    XpSharedPtr<HfPixmap> other = made(30, 40); // a turned picture: another size
    EXPECT_FALSE(reused);
    XpSharedPtr<HfPixmap> next = made(40, 30);
    EXPECT_TRUE(reused);
    EXPECT_EQ(next->GetPixmap(), memory);
    EXPECT_EQ(next->Width(), 40);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), static_cast<unsigned char*>(next->GetBuffer())));

    // Not retired, or retired after its alpha was changed: freed as always, nothing kept.
    next.reset();
    XpSharedPtr<HfPixmap> masked = made(40, 30);
    static_cast<HfPixmapCache&>(*masked).RetireInto(spare);
    static_cast<HfPixmapCache&>(*masked).MarkAlphaChanged();
    masked.reset();
    XpPixmapCache* kept = spare->Take(40, 30);
    EXPECT_EQ(kept, nullptr);
    delete kept;

    // The spare going first frees what dies later as usual (the address sanitizer sees a leak or a
    // double free).
    {
        auto gone = std::make_shared<HfPixmapCacheSpare>();
        XpSharedPtr<HfPixmap> last(new HfPixmapCache(hfPixmapTypeCache7));
        ASSERT_EQ(last->Create(8, 8), 0);
        static_cast<HfPixmapCache&>(*last).RetireInto(gone);
        gone.reset();
    }
}

// Only what no tile covers is made white: the margin left out of the grid; tiles that are no plain grid
// give a wholly white cache.
TEST(HfPixmapCache, OnlyPixelsOutsideTheTilesAreMadeWhite)
{
    XpSharedPtr<HfPixmap> cache(new HfPixmapCache(hfPixmapTypeCache7));
    auto& typed = static_cast<HfPixmapCache&>(*cache);
    ASSERT_EQ(cache->Create(100, 80), 0);
    const auto fill = [&] { std::memset(cache->GetBuffer(), 0x11, static_cast<size_t>(cache->GetBufferBytes())); };
    const auto whiteOutside = [&](const Rect& inner) {
        std::vector<std::string> wrong;
        for (long y = 0; y < 80; ++y)
            for (long x = 0; x < 100; ++x)
            {
                const XpPixelRGBA<unsigned char>& p = typed.GetPixmap()->GetPlane0()->GetLine(y)[x];
                const bool in = x >= inner.left && x < inner.right && y >= inner.top && y < inner.bottom;
                const unsigned char want = in ? 0x11 : 0xFF;
                if (p.r != want || p.g != want || p.b != want || p.a != want)
                    wrong.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        return wrong;
    };

    fill();
    ASSERT_EQ(HfTileManager::CreateTileArray(cache, XpSizeTemplate<long>(32, 32), cache->GetTileArray(), 3), 0);
    HfPixmapFactory::WhitenOutsideTiles(typed);
    EXPECT_EQ(whiteOutside(Rect(3, 3, 97, 77)), std::vector<std::string>());

    fill();
    cache->GetTileArray().clear();
    cache->GetTileArray().push_back(XpSharedPtr<HfTile>(new HfTile(cache, Rect(0, 0, 60, 80))));
    cache->GetTileArray().push_back(XpSharedPtr<HfTile>(new HfTile(cache, Rect(40, 0, 100, 80))));
    HfPixmapFactory::WhitenOutsideTiles(typed);
    EXPECT_EQ(whiteOutside(Rect()), std::vector<std::string>());
}

TEST(HfPixmap, ADetachedPixelObjectOutlivesItsPixmap)
{
    XpPixmapBase* detached = nullptr;
    {
        XpSharedPtr<HfPixmap> pixmap(new HfPixmapRGB_8);
        ASSERT_EQ(pixmap->Create(5, 5), 0);
        detached = pixmap->DetachPixmapBase();
        EXPECT_EQ(pixmap->GetPixmap(), detached);
        // A new pixel object belongs to the pixmap again; the detached one is not freed by it.
        ASSERT_EQ(pixmap->Create(6, 6), 0);
        EXPECT_NE(pixmap->GetPixmap(), detached);
    }
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->Width(), 5);
    std::memset(detached->m_data, 1, size_t(detached->m_length));
    delete detached;

    XpSharedPtr<HfPixmap> released(new HfPixmapCache(hfPixmapTypeCache9));
    ASSERT_EQ(released->Create(5, 5), 0);
    released->releaseBuffer();
    EXPECT_EQ(released->GetPixmap(), nullptr);
}

// The engine side's planes belong to an allocator of the raw layer; the pixmap keeps a reference, so
// the engine letting go first leaves the pixmap's views readable, and the last of the two frees them.
// Under the address sanitizer a view outliving its planes, a double free or a leak fails.
TEST(HfPixmapOstrel, ViewedEnginePlanesLiveAsLongAsThePixmap)
{
    OWAllocator* engine = new OWAllocator();
    Plane** planes = engine->AllocateBySize(40, 24, 0);
    ASSERT_NE(planes, nullptr);
    for (int i = 0; i < 3; ++i)
        FillPlane(*planes[i], i * 1000);

    XpSharedPtr<HfPixmap> pixmap(new HfPixmapOstrel);
    auto* ostrel = static_cast<HfPixmapOstrel*>(pixmap.get());
    EXPECT_NE(ostrel->AttachPlanes(planes[0], planes[1], planes[2], engine), 0); // no engine pixmap yet
    ASSERT_EQ(pixmap->Create(40, 24), 0);
    ASSERT_EQ(ostrel->AttachPlanes(planes[0], planes[1], planes[2], engine), 0);
    EXPECT_EQ(ostrel->GetPixmap()->GetOstrelPlane(1), planes[1]);
    EXPECT_EQ(pixmap->Width(), 40);
    EXPECT_EQ(pixmap->GetBuffer(), planes[0]->ImageTop());
    engine->_release(); // the engine is done with them

    EXPECT_EQ(ostrel->GetPixmap()->GetPlane2()->GetPixel(39, 23)[0], short((39 * 5 + 23 * 97 + 2000) & 0x3FFF));

    // A clone owns a deep copy and needs neither the pixmap nor the engine's planes.
    XpSharedPtr<HfPixmap> clone = pixmap->Clone();
    ASSERT_TRUE(clone);
    auto* copy = static_cast<HfPixmapOstrel*>(clone.get());
    EXPECT_NE(copy->GetPixmap()->GetOstrelPlane(0), planes[0]);
    EXPECT_EQ(clone->GetColorSpace(), hfColorSpaceWideGamutRGBD50);
    pixmap.reset(); // frees the planes

    EXPECT_EQ(copy->GetPixmap()->GetPlane0()->GetPixel(10, 5)[0], short((10 * 5 + 5 * 97) & 0x3FFF));
    EXPECT_EQ(copy->GetPixmap()->GetPlane1()->GetPixel(39, 23)[0], short((39 * 5 + 23 * 97 + 1000) & 0x3FFF));
}

TEST(HfPixmapOstrel, ReattachingOrReCreatingLetsThePreviousPlanesGo)
{
    OWAllocator* first = new OWAllocator();
    Plane** a = first->AllocateBySize(8, 8, 0);
    OWAllocator* second = new OWAllocator();
    Plane** b = second->AllocateBySize(16, 4, 0);
    ASSERT_TRUE(a && b);

    HfPixmapOstrel pixmap;
    ASSERT_EQ(pixmap.Create(8, 8), 0);
    ASSERT_EQ(pixmap.AttachPlanes(a[0], a[1], a[2], first), 0);
    first->_release();
    ASSERT_EQ(pixmap.AttachPlanes(b[0], b[1], b[2], second), 0); // frees the first planes
    EXPECT_EQ(pixmap.Width(), 16);
    ASSERT_EQ(pixmap.AttachPlanes(b[0], b[1], b[2], second), 0); // the same owner twice holds one reference
    EXPECT_NE(pixmap.AttachPlanes(b[0], nullptr, b[2], second), 0); // no planes, no reference
    EXPECT_EQ(pixmap.Width(), 0);
    b[1]->Fill(short(3)); // still held by the engine's reference
    ASSERT_EQ(pixmap.AttachPlanes(b[0], b[1], b[2], second), 0);
    second->_release();
    ASSERT_EQ(pixmap.Create(4, 4), 0); // its own planes now; the second allocator goes
    EXPECT_EQ(pixmap.Width(), 4);
    EXPECT_EQ(pixmap.GetPixmap()->GetOstrelPlane(0)->Width(), 4);

    // An engine pixmap given at construction is adopted.
    OWPixmap* owned = new OWPixmap;
    ASSERT_EQ(owned->Create(3, 3), 0);
    HfPixmapOstrel adopted(owned);
    EXPECT_EQ(adopted.GetPixmap(), owned);
    EXPECT_EQ(adopted.GetColorSpace(), hfColorSpaceWideGamutRGBD50);
}
