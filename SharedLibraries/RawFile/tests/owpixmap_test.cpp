/*
 * Checks OWPixmap, which presents three 16-bit engine planes as one image, and the OWAllocator
 * that owns planes made for it. Attach lets the pixmap view planes of the caller, while Create and
 * Clone give it planes of its own. Destroy ends either state, freeing just what is owned, and a
 * new Create or Attach may follow. Row distances are counted in samples and include padding, so
 * the tests compare them with PaddedWidth and not with the image width.
 */
#include "OWPixmap.h"

#include <gtest/gtest.h>

#include <memory>

using tavu_morvane::Plane;
using tavu_ostrel_utility::OWAllocator;
using tavu_ostrel_utility::OWPixmap;

namespace
{

// Padded row width of an engine plane: rows are multiples of 8 samples with 8 to 15 slack samples.
int PaddedWidth(int width, int margin)
{
    // Width 256 without margin gives 8 * (264 / 8) + 8 = 272. Width 37 with margin 6 gives 32 + 12
    // + 8 = 52, rounded down to 48, plus 8, which is 56.
    return 8 * ((8 * (width / 8) + 2 * margin + 8) / 8) + 8;
}

// The mask keeps values within 0 to 16383, so they are never negative in a short. The salt makes
// planes differ at the same position, which exposes swapped planes.
void FillPattern(Plane& plane, int salt)
{
    for (int y = 0; y < plane.Height(); ++y)
        for (int x = 0; x < plane.Width(); ++x)
            plane.SetPixel(x, y, short((x * 7 + y * 131 + salt) & 0x3FFF));
}

} // namespace

TEST(OWPixmap, EmptyPixmapDescribesThreeViews)
{
    // The three view objects exist from the start, but no engine plane stands behind them until
    // Create or Attach. An index outside 0 to 2 gives null or 0.
    OWPixmap pixmap;
    EXPECT_EQ(pixmap.GetPlaneCount(), 3);
    EXPECT_EQ(pixmap.Width(), 0);
    EXPECT_EQ(pixmap.m_data, nullptr);
    EXPECT_EQ(pixmap.GetPlane(0), pixmap.GetPlane0());
    EXPECT_EQ(pixmap.GetPlane(1), pixmap.GetPlane1());
    EXPECT_EQ(pixmap.GetPlane(2), pixmap.GetPlane2());
    EXPECT_EQ(pixmap.GetPlane(3), nullptr);
    EXPECT_EQ(pixmap.GetPlane(-1), nullptr);
    EXPECT_EQ(pixmap.GetOstrelPlane(3), nullptr);
    // One bit for each component, in plane order; the separate alpha plane below has the next bit,
    // 8.
    const long flags[3] = {1, 2, 4};
    for (long i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pixmap.GetPlaneDepth(i), 16);
        EXPECT_EQ(pixmap.GetPlaneComponentDepth(i), 16);
        EXPECT_EQ(pixmap.GetPlaneNumComponents(i), 1);
        EXPECT_EQ(pixmap.GetPlanePixelFlags(i), flags[i]);
        EXPECT_EQ(pixmap.GetOstrelPlane(i), nullptr);
    }
    EXPECT_EQ(pixmap.GetPlaneDepth(3), 0);
    EXPECT_EQ(pixmap.GetPrivateHandle(), nullptr);
    EXPECT_EQ(pixmap.GetPrivateHeader(), nullptr);
    tavu_ostrel_utility::OWPlane<tavu_ostrel_utility::OWPixelA> alpha;
    EXPECT_EQ(alpha.GetPlanePixelFlags(), 8);
}

TEST(OWPixmap, AttachViewsForeignPlanesInPlace)
{
    Plane r, g, b;
    ASSERT_EQ(r.Init(256, 20, 0), tavu_morvane::ErrorNone);
    ASSERT_EQ(g.Init(256, 20, 0), tavu_morvane::ErrorNone);
    ASSERT_EQ(b.Init(256, 20, 0), tavu_morvane::ErrorNone);
    OWPixmap pixmap;
    pixmap.Attach(&r, &g, &b);
    EXPECT_EQ(pixmap.Width(), 256);
    EXPECT_EQ(pixmap.Height(), 20);
    // The length counts visible samples at 2 bytes each, here 10240, and leaves out the padding of
    // the rows.
    EXPECT_EQ(pixmap.m_length, 256 * 20 * 2);
    EXPECT_EQ(pixmap.m_data, r.ImageTop());
    // In spite of its name the value is a number of samples: 272 is the padded row for a width of
    // 256.
    EXPECT_EQ(pixmap.GetPlane0()->WidthBytes(), 272);
    EXPECT_EQ(pixmap.GetOstrelPlane(0), &r);
    EXPECT_EQ(pixmap.GetOstrelPlane(1), &g);
    EXPECT_EQ(pixmap.GetOstrelPlane(2), &b);
    // Addresses are compared, not values, which proves that the view reads the foreign memory
    // itself and holds no copy.
    EXPECT_EQ(pixmap.GetPlane2()->GetPixel(5, 3), b.GetAddress(5, 3));
    EXPECT_EQ(pixmap.GetPlane1()->GetLine(4), g.GetAddress(0, 4));
    pixmap.Destroy(); // foreign planes are not freed
    EXPECT_EQ(pixmap.GetOstrelPlane(0), nullptr);
    EXPECT_TRUE(r.IsValid());
}

TEST(OWPixmap, AttachWithANullPlaneLeavesAllViewsDetached)
{
    Plane r, g, b;
    ASSERT_EQ(r.Init(40, 30, 4), tavu_morvane::ErrorNone);
    ASSERT_EQ(g.Init(40, 30, 4), tavu_morvane::ErrorNone);
    ASSERT_EQ(b.Init(40, 30, 4), tavu_morvane::ErrorNone);
    OWPixmap pixmap;
    pixmap.Attach(&r, &g, &b);
    // Attaching over an owning or attached pixmap starts from Destroy.
    const Plane* sets[3][3] = {{&r, &g, nullptr}, {nullptr, &g, &b}, {&r, nullptr, &b}};
    // Each set lacks a different plane, so a null must be noticed wherever it stands and not after
    // some views were already attached.
    for (auto& set : sets)
    {
        // Gives the pixmap planes of its own first, so that Attach has something to release even
        // when it then refuses the set.
        ASSERT_EQ(pixmap.Create(8, 8), 0);
        pixmap.Attach(set[0], set[1], set[2]);
        EXPECT_EQ(pixmap.GetPlaneCount(), 3);
        EXPECT_EQ(pixmap.Width(), 0);
        EXPECT_EQ(pixmap.Height(), 0);
        EXPECT_EQ(pixmap.m_data, nullptr);
        for (long i = 0; i < 3; ++i)
        {
            EXPECT_EQ(pixmap.GetOstrelPlane(i), nullptr);
            EXPECT_EQ(pixmap.GetPlane(i)->WidthBytes(), 0);
        }
    }
}

TEST(OWPixmap, CreatedViewsStepByThePaddedWidth)
{
    // The widths lie below, on and above multiples of 8. Width 7 gives rows of 16 samples and
    // width 8 rows of 24.
    for (long w : {1L, 7L, 8L, 100L, 256L, 333L})
    {
        OWPixmap pixmap;
        ASSERT_EQ(pixmap.Create(w, 5), 0) << w;
        EXPECT_EQ(pixmap.Width(), w);
        EXPECT_EQ(pixmap.Height(), 5);
        EXPECT_EQ(pixmap.m_length, w * 5 * 2);
        const long stride = PaddedWidth(int(w), 0);
        EXPECT_GT(stride, w);
        for (long i = 0; i < 3; ++i)
        {
            EXPECT_EQ(pixmap.GetPlane(i)->WidthBytes(), stride) << w;
            EXPECT_EQ(pixmap.GetOstrelPlane(i)->Margin(), 0);
        }
        // The difference of two sample pointers counts samples, so it can be compared with the
        // stride directly.
        EXPECT_EQ(pixmap.GetPlane0()->GetLine(1) - pixmap.GetPlane0()->GetLine(0), stride) << w;
        EXPECT_EQ(pixmap.GetPlane1()->GetLine(1) - pixmap.GetPlane1()->GetLine(0), stride) << w;
        EXPECT_EQ(pixmap.GetPlane2()->GetLine(3) - pixmap.GetPlane2()->GetLine(0), 3 * stride) << w;
        EXPECT_EQ(pixmap.GetPlane0()->GetBuffer(), pixmap.GetOstrelPlane(0)->ImageTop());
        EXPECT_EQ(pixmap.GetPlane1()->GetBuffer(), pixmap.GetOstrelPlane(1)->ImageTop());
        EXPECT_EQ(pixmap.GetPlane2()->GetBuffer(), pixmap.GetOstrelPlane(2)->ImageTop());
        EXPECT_NE(pixmap.GetOstrelPlane(0), pixmap.GetOstrelPlane(1));
        EXPECT_EQ(pixmap.m_data, pixmap.GetPlane0()->GetBuffer());
    }
}

TEST(OWPixmap, CreateRefusesImpossibleSizes)
{
    OWPixmap pixmap;
    // Covers zero and negative sides, a side too large for a 32-bit int, and 70000 x 70000, where
    // each side fits but the product of 4.9 billion does not.
    for (auto size : {std::pair<long, long>{0, 10}, {10, 0}, {-5, 10}, {1L << 40, 2}, {70000, 70000}})
    {
        EXPECT_EQ(pixmap.Create(size.first, size.second), 0x8401);
        // After a refusal the pixmap must look empty, with no view left half set up.
        EXPECT_EQ(pixmap.m_data, nullptr);
        EXPECT_EQ(pixmap.GetOstrelPlane(0), nullptr);
        EXPECT_EQ(pixmap.GetPlane0()->WidthBytes(), 0);
    }
}

TEST(OWPixmap, CloneOfAMarginedPlaneKeepsTheRowLayout)
{
    const int width = 37, height = 11, margin = 6;
    Plane r, g, b;
    ASSERT_EQ(r.Init(width, height, margin), tavu_morvane::ErrorNone);
    ASSERT_EQ(g.Init(width, height, margin), tavu_morvane::ErrorNone);
    ASSERT_EQ(b.Init(width, height, margin), tavu_morvane::ErrorNone);
    FillPattern(r, 1);
    FillPattern(g, 2);
    FillPattern(b, 3);
    OWPixmap source;
    source.Attach(&r, &g, &b);
    // The margin tells here: with it the row has 56 samples, while a clone made without it would
    // have 48.
    const long stride = PaddedWidth(width, margin);
    ASSERT_EQ(source.GetPlane0()->WidthBytes(), stride);

    // The caller owns the clone, so the base pointer goes into a unique_ptr at once. The cast
    // below is valid because an OWPixmap was cloned.
    std::unique_ptr<XpPixmapBase> base(source.Clone());
    ASSERT_TRUE(base);
    auto* clone = static_cast<OWPixmap*>(base.get());
    EXPECT_EQ(clone->Width(), width);
    EXPECT_EQ(clone->Height(), height);
    EXPECT_EQ(clone->m_length, source.m_length);
    EXPECT_EQ(clone->GetPlane0()->WidthBytes(), stride);
    EXPECT_EQ(clone->GetPlane2()->WidthBytes(), stride);
    EXPECT_EQ(clone->m_data, clone->GetPlane0()->GetBuffer());
    for (long i = 0; i < 3; ++i)
        EXPECT_NE(clone->GetOstrelPlane(i), source.GetOstrelPlane(i));
    // Visible samples alone are compared, not margins or padding. The fatal check stops at the
    // first mismatch instead of reporting hundreds.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            ASSERT_EQ(clone->GetPlane0()->GetLine(y)[x], r.GetPixel(x, y)) << x << "," << y;
            ASSERT_EQ(clone->GetPlane1()->GetLine(y)[x], g.GetPixel(x, y));
            ASSERT_EQ(clone->GetPlane2()->GetLine(y)[x], b.GetPixel(x, y));
        }
    // The clone owns its copy.
    r.SetPixel(0, 0, 1234);
    // The pattern had put 1 at this place, so 1234 could appear here only if the clone shared
    // memory with r.
    EXPECT_NE(clone->GetPlane0()->GetLine(0)[0], 1234);

    OWPixmap empty;
    // With nothing to copy, Clone gives null and not an empty pixmap.
    EXPECT_EQ(empty.Clone(), nullptr);
}

// Double frees and leaks show under the sanitizer build.
TEST(OWPixmap, OwnedPlanesAreFreedOnceByTheLastReference)
{
    {
        OWPixmap pixmap;
        ASSERT_EQ(pixmap.Create(64, 64), 0);
        ASSERT_EQ(pixmap.Create(32, 16), 0); // the first allocator goes with its planes
        pixmap.Destroy();
        // A second Destroy must find nothing left to free, and the pixmap must still accept a new
        // Create.
        pixmap.Destroy();
        ASSERT_EQ(pixmap.Create(16, 16), 0);
    } // destructor releases the last one

    // A new allocator starts with one reference, which belongs to this test. It is given back
    // through _release at the end and not through delete.
    OWAllocator* allocator = new OWAllocator();
    EXPECT_EQ(allocator->Allocate(100), nullptr);
    EXPECT_EQ(allocator->PrivateHandle(), nullptr);
    EXPECT_EQ(allocator->PrivateHeader(), allocator);
    Plane** planes = allocator->AllocateBySize(20, 10, 999);
    ASSERT_NE(planes, nullptr);
    Plane* red = planes[0];
    EXPECT_EQ(red->Width(), 20);
    // The margin is 0 although the third argument was 999.
    EXPECT_EQ(red->Margin(), 0);
    EXPECT_EQ(allocator->AllocateBySize(0, 10, 0), nullptr); // frees what it held first
    ASSERT_NE(allocator->AllocateBySize(20, 10, 0), nullptr);
    // The count goes from 1 to 2 and back to 1, so this release must not free the planes.
    allocator->_add_ref();
    allocator->_release();
    planes[2]->Fill(short(7)); // still alive at count 1
    EXPECT_EQ(planes[2]->GetPixel(19, 9), 7);
    allocator->_release();
}
