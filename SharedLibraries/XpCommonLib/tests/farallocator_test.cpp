/*
 * Drives an allocator that keeps the same pixels in a near bitmap and a far layer, and at each
 * lock decides which side to fill, mark stale or drop. A fake context and layer hold the far
 * pixels in plain memory and count copies, which is how the tests tell an update from a take. A
 * subclass opens the allocator's state so that a table of transitions can be started from any
 * state. A successful AllocateBySize has to come before the header is used, and farinit before a
 * far layer can exist.
 */
#include "XpFarAllocator.h"
#include "XpPixmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A layer in plain memory that counts the copies made through it.
struct Counts
{
    int layersMade = 0;
    int layersDeleted = 0;
    int nearToFar = 0;
    int farToNear = 0;
};

class FakeLayer : public XpDrawingLayer
{
public:
    // The counts are held by reference, so they can still be read after the layer itself is gone.
    FakeLayer(Counts& counts, long width, long height)
        : m_counts(counts), m_width(width), m_height(height), m_pixels(width * height * 4, 0)
    {
        ++m_counts.layersMade;
    }
    ~FakeLayer() override { ++m_counts.layersDeleted; }
    void* GetContext() override { return &m_context; }
    void DrawBitmap(const XpBitmapImage& bitmap) override
    {
        ++m_counts.nearToFar;
        // Rows are copied one by one because the layer is tightly packed, while the bitmap's
        // m_rowBytes may be larger than m_width * 4.
        for (long y = 0; y < m_height; ++y)
            std::memcpy(&m_pixels[y * m_width * 4], bitmap.m_data + y * bitmap.m_rowBytes, m_width * 4);
    }
    // The opposite direction to DrawBitmap: the layer's pixels go out into the bitmap passed in.
    void DrawInto(const XpBitmapImage& bitmap) override
    {
        ++m_counts.farToNear;
        for (long y = 0; y < m_height; ++y)
            std::memcpy(bitmap.m_data + y * bitmap.m_rowBytes, &m_pixels[y * m_width * 4], m_width * 4);
    }

    Counts& m_counts;
    long m_width, m_height;
    std::vector<unsigned char> m_pixels;
    // Only the address matters: it gives each live layer a context pointer of its own to compare
    // with PrivateHandle().
    int m_context = 0;
};

class FakeContext : public XpDrawingContext
{
public:
    explicit FakeContext(Counts& counts) : m_counts(counts) {}
    // The caller owns the new layer; PixelsTravelBetweenTheCaches checks that as many are deleted
    // as are made.
    XpDrawingLayer* CreateLayer(long width, long height) override
    {
        return new FakeLayer(m_counts, width, height);
    }
    Counts& m_counts;
};

// Opens the allocator's state to the test.
class FarAllocator : public XpFarAllocator
{
public:
    // Valid only after a successful allocation, as PrivateHeader() is null until then.
    Header& header() { return *static_cast<Header*>(PrivateHeader()); }
    _XpFarAllocatorDetail::_XpNearCache& nearCache() { return *m_nearCache; }
    _XpFarAllocatorDetail::_XpFarCache& farCache() { return *m_farCache; }
    long& state() { return m_state; }
    Memory memory() const { return m_memory; }
};

constexpr long W = 3;
constexpr long H = 2;

// What a lock should do to one of the caches. none leaves it alone, update makes it fresh by
// copying from the other side if it was stale, take makes it fresh without a copy, and giveUp
// drops its storage and leaves it stale.
enum Act
{
    none,
    update,
    take,
    giveUp,
};

// One transition: the first three fields are the state, memory and mode going in, the rest what
// must come out.
struct Row
{
    long state;
    XpFarAllocator::Memory memory;
    long mode;
    long newState;
    XpFarAllocator::Memory newMemory;
    Act far;
    Act near;
    // True where a write lock leaves the other side fresh instead of marking it stale.
    bool writeCleared;
};

constexpr auto N = XpFarAllocator::Near;
constexpr auto F = XpFarAllocator::Far;
// A mode outside the 0 to 2 used in the other rows, to cover the fallback behaviour.
constexpr long other = 7;

// For example {2, F, 0, 3, F, update, giveUp}: in state 2 a far request with mode 0 brings the
// layer up to date, gives up the near bitmap and ends in state 3. No row leaves state 1, where
// even far requests end with near memory, and state 3 is kept by each far request.
const Row table[] = {
    {0, N, 0, 1, N, giveUp, take, false},
    {0, N, 1, 2, N, none, update, false},
    {0, N, 2, 2, N, none, take, false},
    {0, N, other, 2, N, none, take, false},
    {0, F, 0, 3, F, take, giveUp, false},
    {0, F, 1, 2, F, update, none, false},
    {0, F, 2, 2, F, take, none, false},
    {0, F, other, 2, F, take, none, false},
    {1, N, 0, 1, N, giveUp, take, false},
    {1, N, 1, 1, N, giveUp, take, false},
    {1, N, 2, 1, N, giveUp, take, false},
    {1, N, other, 1, N, giveUp, take, false},
    {1, F, 1, 1, N, update, take, true},
    {1, F, 0, 1, N, take, take, true},
    {1, F, 2, 1, N, take, take, true},
    {1, F, other, 1, N, take, take, true},
    {2, N, 0, 1, N, giveUp, update, false},
    {2, N, 1, 2, N, none, update, false},
    {2, N, 2, 2, N, none, take, false},
    {2, N, other, 2, N, none, none, false},
    {2, F, 0, 3, F, update, giveUp, false},
    {2, F, 1, 2, F, update, none, false},
    {2, F, 2, 2, F, take, none, false},
    {2, F, other, 2, F, none, none, false},
    {3, N, 0, 1, N, giveUp, update, false},
    {3, N, 1, 2, N, none, update, false},
    {3, N, 2, 2, N, none, take, false},
    {3, N, other, 3, N, none, none, false},
    {3, F, 0, 3, F, take, giveUp, false},
    {3, F, 1, 3, F, take, giveUp, false},
    {3, F, 2, 3, F, take, giveUp, false},
    {3, F, other, 3, F, take, giveUp, false},
    // A state outside 0 to 3 acts as 0.
    {9, F, 0, 3, F, take, giveUp, false},
    {-1, N, 1, 2, N, none, update, false},
};

// Both caches alive, with the layer made; `nearFresh` chooses which side holds the pixels, so
// that an update copies from it and a take does not.
void prepare(FarAllocator& allocator, Counts& counts, long state, bool nearFresh)
{
    allocator.header().farinit(XpSharedPtr<XpDrawingContext>(new FakeContext(counts)));
    allocator.farCache().initialize();
    // A failed ASSERT returns from this helper only; the calling test would go on.
    ASSERT_NE(allocator.farCache().m_layer, nullptr);
    allocator.nearCache().m_purged = false;
    allocator.nearCache().m_stale = !nearFresh;
    allocator.farCache().m_stale = nearFresh;
    allocator.state() = state;
    // Cleared last, so that making the layer above does not count towards the lock under test.
    counts = Counts();
}

TEST(FarAllocatorTest, EveryTransitionOfTheTable)
{
    for (const Row& row : table)
    {
        const Row& r = row;
        for (int pass = 0; pass < 3; ++pass)
        {
            // 0: near holds the pixels, read lock; 1: far holds them, read lock; 2: near holds them, lock.
            const bool nearFresh = pass != 1;
            const bool write = pass == 2;
            SCOPED_TRACE(testing::Message() << "state " << r.state << " memory " << r.memory << " mode "
                                            << r.mode << " pass " << pass);
            // Declared before the allocator so that it is destroyed after it: the layer's
            // destructor still writes to it.
            Counts counts;
            FarAllocator allocator;
            ASSERT_NE(allocator.AllocateBySize(W, H, W * 4), nullptr);
            prepare(allocator, counts, r.state, nearFresh);

            const auto memory = static_cast<XpFarAllocator::Memory>(r.memory);
            const auto mode = static_cast<XpFarAllocator::Mode>(r.mode);
            const long result =
                write ? allocator.header().lock(memory, mode) : allocator.header().readlock(memory, mode);

            EXPECT_EQ(result, r.newState);
            EXPECT_EQ(allocator.state(), r.newState);
            EXPECT_EQ(allocator.memory(), r.newMemory);
            EXPECT_EQ(allocator.PrivateHandle(), r.newMemory == F
                                                     ? allocator.farCache().m_layerContext
                                                     : static_cast<void*>(allocator.nearCache().m_context));
            auto& nearCache = allocator.nearCache();
            auto& farCache = allocator.farCache();

            // Far side: a give-up drops the layer; an update copies the fresh near pixels in.
            EXPECT_EQ(farCache.m_layer == nullptr, r.far == giveUp);
            // In pass 1 the layer already holds the pixels, so even an update copies nothing.
            EXPECT_EQ(counts.nearToFar, r.far == update && nearFresh ? 1 : 0);
            // Near side: a give-up purges it; an update copies the fresh far pixels back.
            EXPECT_EQ(nearCache.m_purged, r.near == giveUp);
            const bool farFreshForNear = !nearFresh || r.far == update || r.far == take;
            EXPECT_EQ(counts.farToNear, r.near == update && !nearFresh && farFreshForNear ? 1 : 0);

            // Staleness afterwards.
            bool nearStale = r.near == none ? !nearFresh : r.near == giveUp;
            // A side left alone keeps the staleness that prepare() gave it, a given-up side is
            // stale, and one updated or taken is fresh.
            bool farStale = r.far == none ? nearFresh : r.far == giveUp;
            // A write lock makes the side not in use stale, as its pixels are about to fall
            // behind. In pass 2 of {2, F, 2, 2, F, take, none} the near side starts fresh and is
            // left alone, yet ends stale.
            if (write && !r.writeCleared)
            {
                if (r.newMemory == F)
                    nearStale = true;
                else
                    farStale = true;
            }
            EXPECT_EQ(nearCache.m_stale, nearStale);
            EXPECT_EQ(farCache.m_stale, farStale);
        }
    }
}

TEST(FarAllocatorTest, FarRequestsWithoutAReferenceContextStayNear)
{
    FarAllocator allocator;
    ASSERT_NE(allocator.AllocateBySize(W, H, W * 4), nullptr);
    EXPECT_EQ(allocator.header().GetFarReferenceContext(), nullptr);

    // State 0, far, exclusive: memory stays near, the near bitmap is taken, not given up.
    EXPECT_EQ(allocator.header().lock(F, XpFarAllocator::Exclusive), 3);
    EXPECT_EQ(allocator.memory(), N);
    EXPECT_FALSE(allocator.nearCache().m_purged);
    EXPECT_FALSE(allocator.nearCache().m_stale);
    EXPECT_EQ(allocator.header().GetFarSurface(), nullptr);
    EXPECT_EQ(allocator.PrivateHandle(), allocator.nearCache().m_context);

    // With a reference context the same request makes the layer and gives up the near bitmap.
    Counts counts;
    FarAllocator second;
    ASSERT_NE(second.AllocateBySize(W, H, W * 4), nullptr);
    second.header().farinit(XpSharedPtr<XpDrawingContext>(new FakeContext(counts)));
    EXPECT_EQ(second.header().lock(F, XpFarAllocator::Exclusive), 3);
    EXPECT_EQ(second.memory(), F);
    EXPECT_NE(second.header().GetFarSurface(), nullptr);
    EXPECT_EQ(counts.layersMade, 1);
    EXPECT_TRUE(second.nearCache().m_purged);
    EXPECT_EQ(second.PrivateHandle(), second.farCache().m_layerContext);
}

TEST(FarAllocatorTest, PixelsTravelBetweenTheCaches)
{
    typedef XpPixmap<XpPixmapDesc<FarAllocator, XpPlaneDesc<XpPixelRGBA<unsigned char>, 1ul, 1ul, 1ul>,
                                  XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>,
                                  XpNullPlaneDesc<unsigned char>>>
        FarPixmap;
    Counts counts;
    FarPixmap pixmap;
    ASSERT_EQ(pixmap.Create(W, H), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pixmap.m_data) % 4096, 0u); // page-aligned
    auto& header = *static_cast<XpFarAllocator::Header*>(pixmap.GetPrivateHeader());
    header.farinit(XpSharedPtr<XpDrawingContext>(new FakeContext(counts)));
    auto* bytes = static_cast<unsigned char*>(pixmap.m_data);

    // Share near, write the pixels there.
    EXPECT_EQ(header.lock(N, XpFarAllocator::ShareUpdate), 2);
    // The fills 0x11, 0x22 and 0x33 differ from each other and from the zeros of a new layer, so a
    // byte shows which write it came from.
    std::memset(bytes, 0x11, pixmap.m_length);

    // In state 2, a lock of far with mode 1 updates the layer from the near bitmap.
    EXPECT_EQ(header.lock(F, XpFarAllocator::ShareUpdate), 2);
    auto* layer = static_cast<FakeLayer*>(header.GetFarSurface());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(counts.nearToFar, 1);
    EXPECT_EQ(layer->m_pixels[0], 0x11);

    // Drawing in the layer: a take of far marks the near bitmap stale ...
    EXPECT_EQ(header.lock(F, XpFarAllocator::ShareTake), 2);
    // This writes behind the allocator's back; only the stale mark set by the lock above makes the
    // near side fetch the change.
    std::memset(layer->m_pixels.data(), 0x22, layer->m_pixels.size());
    // ... and a later read lock of near with mode 1 draws the layer back into it.
    EXPECT_EQ(header.readlock(N, XpFarAllocator::ShareUpdate), 2);
    EXPECT_EQ(counts.farToNear, 1);
    EXPECT_EQ(bytes[0], 0x22);
    // With two rows, the first and the last byte lie in different rows, so both rows were copied.
    EXPECT_EQ(bytes[pixmap.m_length - 1], 0x22);
    header.unlock();

    // Near only: far requests update the layer but the memory stays near and nothing goes stale.
    EXPECT_EQ(header.lock(N, XpFarAllocator::Exclusive), 1);
    EXPECT_EQ(header.GetFarSurface(), nullptr);
    std::memset(bytes, 0x33, pixmap.m_length);
    EXPECT_EQ(header.lock(F, XpFarAllocator::ShareUpdate), 1);
    // The exclusive lock of near dropped the first layer, so the old pointer is dead and the new
    // layer has to be fetched.
    layer = static_cast<FakeLayer*>(header.GetFarSurface());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->m_pixels[0], 0x33);
    auto* nearImage = static_cast<XpBitmapImage*>(pixmap.GetPrivateHandle());
    ASSERT_NE(nearImage, nullptr);
    EXPECT_EQ(nearImage->m_data, pixmap.m_data);

    // The reference header must not be used from here on, as the pixmap gives up its private
    // header.
    pixmap.Destroy();
    EXPECT_EQ(pixmap.GetPrivateHeader(), nullptr);
    EXPECT_EQ(counts.layersDeleted, counts.layersMade);
}

TEST(FarAllocatorTest, BadSizesAllocateNothing)
{
    // A row of 3 pixels needs 12 bytes, so 8 is too short, just as zero and negative lengths are
    // refused.
    for (long rowBytes : {0L, -4L, 8L})
    {
        FarAllocator allocator;
        EXPECT_EQ(allocator.AllocateBySize(W, H, rowBytes), nullptr) << rowBytes;
        EXPECT_EQ(allocator.PrivateHeader(), nullptr);
    }
    FarAllocator allocator;
    // The row length fits the width here, so it is the total of 2^42 bytes that is refused.
    EXPECT_EQ(allocator.AllocateBySize(1L << 20, 1L << 20, 4L << 20), nullptr);
    EXPECT_EQ(allocator.Allocate(64), nullptr);
}

} // namespace
