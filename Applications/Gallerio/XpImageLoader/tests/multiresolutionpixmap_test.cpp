// Multi-resolution previews: the reduced and full JPEG decodes, the refusal of pictures too large to
// decode, what PaintTo paints from which picture, the shared load queue dropping an owner's queued
// steps, turning while a step runs, the disk-cached crop paged out and back in, and the loader's
// GetInstance.

#include "DevelopableZrw.h"
#include "HistoryFixture.h"
#include "NailFixture.h"
#include "PropertyFixture.h"
#include "RecordingPainter.h"
#include "XpDiskCache.h"
#include "XpDiskCachedPixmapBase.h"
#include "XpImageIoKXF_RAW.h"
#include "XpImageLoader.h"
#include "XpImageLoaderUtility.h"
#include "XpMultiResolutionPixmapJPG.h"
#include "XpMultiResolutionPixmapRAW.h"
#include "XpPeakMemory.h"
#include "XpRawRendererSource.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using rawfixture::Bytes;

namespace
{

// Bridges the standard strings used in the tests to the string type the loader takes. The text
// passes through c_str(), so it ends at the first zero byte.
XpStringT<char> Xp(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

typedef XpRectTemplate<long> Rect;
typedef XpSizeTemplate<long> Size;
// The cache settings changed in the paging test are static members of this type, so a change made
// there reaches the whole process.
typedef XpDiskCache<XpDiskCachedPixmapBase>::Manager CacheManager;

// Polls done on the calling thread, so the predicate may touch test locals without a lock. The
// condition is tested before the deadline, so one that already holds returns true at once. On a
// timeout the result is false and the caller decides how to fail.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    // The steady clock keeps the limit right even when the system time is changed during a wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the listener heard, in order.
struct Heard
{
    std::string path;
    long version;
};
// Guards g_heard: a step notifies from outside the test's own thread, while the test may be
// reading the list.
std::mutex g_heardLock;
std::vector<Heard> g_heard;

// A plain function without a context argument, which is why what it hears goes to globals and not
// into the fixture.
void Listen(const XpStringT<char>& path, long version)
{
    std::lock_guard<std::mutex> hold(g_heardLock);
    g_heard.push_back(Heard{path.GetBuffer(), version});
}

// Returns a copy made under the lock, so a test can index and count it while further notifications
// arrive.
std::vector<Heard> HeardSoFar()
{
    std::lock_guard<std::mutex> hold(g_heardLock);
    return g_heard;
}

// Every pixel says where it stands: red and green the low bytes of x and y, blue their high bits.
XpSharedPtr<XpPixmapBase> Numbered(long width, long height)
{
    // The raw pointer is owned by nobody until the return statement wraps it in the shared
    // pointer.
    XpPixmapCache* pixmap = XpNewPixmap<XpPixmapCache>(width, height);
    for (long y = 0; y < height; ++y)
    {
        auto* line = pixmap->GetPlane0()->GetLine(y);
        for (long x = 0; x < width; ++x)
        {
            line[x].r = static_cast<unsigned char>(x);
            line[x].g = static_cast<unsigned char>(y);
            // The high bits of x take the low half of the byte and those of y the high half. Pixel
            // (1500, 1000) gives red 220, green 232 and blue 5 | 3 << 4 = 53. Positions are unique
            // within 4096 x 4096; beyond that the two halves run into each other.
            line[x].b = static_cast<unsigned char>((x >> 8) | ((y >> 8) << 4));
            line[x].a = 255;
        }
    }
    return XpSharedPtr<XpPixmapBase>(pixmap);
}

// The pixel bytes of a rectangle of a display pixmap, row after row.
std::vector<unsigned char> PixelBytes(const XpSharedPtr<XpPixmapBase>& pixmap, Rect rect)
{
    // The cast to a reference throws std::bad_cast when the picture is of another kind, so a wrong
    // kind ends the test instead of comparing garbage. The pointer must not be null.
    const auto& display = dynamic_cast<const XpPixmapCache&>(*pixmap);
    std::vector<unsigned char> out;
    for (long y = rect.top; y < rect.bottom; ++y)
    {
        // Fetches each row by GetLine instead of stepping through memory, so padding between rows
        // never enters the comparison. A pixel is four bytes; right and bottom are exclusive, and
        // the rectangle must lie inside the picture.
        const auto* row = reinterpret_cast<const unsigned char*>(display.GetPlane0()->GetLine(y) + rect.left);
        out.insert(out.end(), row, row + 4 * rect.Width());
    }
    return out;
}

// The number thrown, 0 for none.
long Thrown(const std::function<void()>& work)
{
    // Preview errors are thrown as plain long numbers. An exception of another type is not caught
    // here and fails the test in the framework.
    try
    {
        work();
    }
    catch (long number)
    {
        return number;
    }
    return 0;
}

// A null picture counts as a wrong size, so callers can pass the result of a load without testing
// it first.
bool SameSize(const XpSharedPtr<XpPixmapBase>& pixmap, Size size)
{
    return pixmap && pixmap->Width() == size.w && pixmap->Height() == size.h;
}

// A preview kind whose pictures are made in memory: the high-resolution one a quarter of the full
// size, the full one at full size, both numbered. The high-resolution step can be held at a gate
// after it has begun, and every step is logged.
class MadePixmap : public XpMultiResolutionPixmap, public XpSelfSharedPtr<MadePixmap>
{
public:
    using XpMultiResolutionPixmap::LiveFullResolution;
    using XpMultiResolutionPixmap::LiveHighResolution;

    // Adds nothing to the common set-up. No code in this class opens the path, so it may name a
    // file that does not exist.
    bool Initialize(XpSharedPtr<XpMultiResolutionPixmap> self, const XpStringT<char>& path, XpFileType type,
                    long version, XpSizeTemplate<long> size, XpRotateDirection direction,
                    XpSharedPtr<XpPixmapBase> thumbnail) override
    {
        return InitializeCommon(self, path, type, version, size, direction, thumbnail);
    }

    // Takes two stages because Initialize wants the shared pointer to the object itself, which
    // exists only after CreateInstance. A failed Initialize is recorded as a test failure, but the
    // pixmap is returned all the same.
    static XpSharedPtr<MadePixmap> Make(Size size,
                                        XpSharedPtr<XpPixmapBase> thumbnail = XpSharedPtr<XpPixmapBase>(),
                                        const std::string& path = "made.jpg")
    {
        XpSharedPtr<MadePixmap> pixmap = CreateInstance();
        EXPECT_TRUE(pixmap->Initialize(pixmap, Xp(path), xpFileTypeJpeg, 0, size, xpRotateNone, thumbnail));
        return pixmap;
    }

    // May be called while a step runs; the step reads the atomic value once, just before it
    // sleeps.
    void SetStepDelay(std::chrono::microseconds delay) { m_delay = delay; }

    // Does its work in the order the turning tests depend on: take the starting state, log, wait,
    // then make and publish the picture. The signal and the rectangle are ignored.
    XpSharedPtr<XpPixmapBase> LoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal>, XpRectTemplate<long>) override
    {
        // Taken before the delay and the gate, so a turn made during either happens after the step
        // began. The picture is still made at the old size, and publishing gets start to see the
        // difference.
        const StepStart start = BeginStep();
        Log("high");
        std::this_thread::sleep_for(m_delay.load());
        {
            // m_entered is set even when the gate is open. While the step waits here the condition
            // variable gives up m_gateLock, so the test can still read the steps, and release the
            // gate. The block ends before publishing, so the gate lock is not held during calls
            // into the base class.
            std::unique_lock<std::mutex> hold(m_gateLock);
            m_entered = true;
            m_gateChanged.notify_all();
            m_gateChanged.wait(hold, [this] { return !m_held; });
        }
        // A quarter of the size the step began with: 400 x 200 gives 100 x 50. The published
        // picture is what gets returned, and it may be a turned one instead of the one made here.
        const XpSharedPtr<XpPixmapBase> pixmap =
            PublishHighResolution(Numbered(start.size.w / 4, start.size.h / 4), start);
        NotifyUpdatePreview(m_version);
        return pixmap;
    }

    // Has no gate, only the delay, so a test can stop a load before its full picture but not
    // inside it.
    XpSharedPtr<XpPixmapBase> LoadPixmap_ResolutionFull(XpSharedPtr<XpSignal>,
                                                        XpRectTemplate<long> rect) override
    {
        const StepStart start = BeginStep();
        Log("full");
        std::this_thread::sleep_for(m_delay.load());
        // The rectangle goes in by address and is used again for the crop below, so the crop is
        // registered with whatever rectangle publishing leaves behind.
        const XpSharedPtr<XpPixmapBase> pixmap =
            PublishFullResolution(Numbered(start.size.w, start.size.h), start, &rect);
        // Listeners are told before the crop is registered, so a paint made from a listener may
        // still find no crop.
        NotifyUpdatePreview(m_version);
        RegisterDiskCache(pixmap, rect);
        return pixmap;
    }

    // Pictures put in place as a step would.
    XpSharedPtr<XpPixmapBase> PutHigh(XpSharedPtr<XpPixmapBase> pixmap)
    {
        return PublishHighResolution(pixmap, BeginStep());
    }
    // Passes no rectangle, as there is no visible part to go with a picture put in place by hand,
    // and registers no crop.
    XpSharedPtr<XpPixmapBase> PutFull(XpSharedPtr<XpPixmapBase> pixmap)
    {
        return PublishFullResolution(pixmap, BeginStep(), nullptr);
    }

    // Lets go of the pictures, as the memory cache and the owners may, so that the next load makes them
    // again.
    void DropPictures(bool high, bool full)
    {
        // m_lock is the base class's lock over the picture pointers. These are weak: clearing them
        // makes the preview forget a picture even if somebody else still keeps it alive.
        std::lock_guard<std::mutex> hold(m_lock);
        if (high)
            m_pixmapHigh = XpWeakPtr<XpPixmapBase>();
        if (full)
            m_pixmapFull = XpWeakPtr<XpPixmapBase>();
    }

    // Call it before the load is begun; otherwise the step may already have passed the gate.
    void HoldHighStep()
    {
        std::lock_guard<std::mutex> hold(m_gateLock);
        m_held = true;
    }
    // Returns false after 30 seconds, so a step that never comes fails the test instead of hanging
    // it. m_entered is never reset, so true means that some high step of this pixmap has reached
    // the gate, not that one is there now.
    bool WaitHighStepEntered()
    {
        std::unique_lock<std::mutex> hold(m_gateLock);
        return m_gateChanged.wait_for(hold, std::chrono::seconds(30), [this] { return m_entered; });
    }
    // Harmless when the gate was never closed, which lets a test call it in all its cases.
    void ReleaseHighStep()
    {
        std::lock_guard<std::mutex> hold(m_gateLock);
        m_held = false;
        m_gateChanged.notify_all();
    }

    // A copy taken under the gate lock, since steps append to the list from another thread.
    std::vector<std::string> Steps() const
    {
        std::lock_guard<std::mutex> hold(m_gateLock);
        return m_steps;
    }

private:
    void Log(const char* step)
    {
        std::lock_guard<std::mutex> hold(m_gateLock);
        m_steps.push_back(step);
    }

    std::atomic<std::chrono::microseconds> m_delay{std::chrono::microseconds(0)};
    // Guards m_held, m_entered and m_steps; mutable so that the const Steps can take it.
    mutable std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    bool m_held = false;
    bool m_entered = false;
    std::vector<std::string> m_steps;
};

// Gives each test a fresh folder, disk cache and loader. The load queue and the listener lists are
// shared by the whole process, so tests wait for their own loads before they look at results.
class MultiResolutionPixmapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Makes the raw format known before a test asks the loader for a raw file.
        XpImageIoKXF_RAW::Register();
        // The cache folder has to exist before the disk cache is initialised on it. If that fails,
        // the assertion ends SetUp and the test body is not run.
        std::filesystem::create_directory(m_folder.Path("cache"));
        ASSERT_TRUE(XpDiskCachedPixmapBase::Initialize(Xp(m_folder.Path("cache"))));
        // The list is global and outlives a test, so leftovers of the previous one would upset the
        // counts.
        std::lock_guard<std::mutex> hold(g_heardLock);
        g_heard.clear();
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        propfixture::WriteBytes(path, bytes);
        return path;
    }

    // Gets the preview from the loader and attaches Listen to it. A missing preview is recorded as
    // a failure and returned as null, so callers assert on it before use.
    XpSharedPtr<XpMultiResolutionPixmap> Preview(const std::string& path, long version = 0)
    {
        XpSharedPtr<XpMultiResolutionPixmap> preview = m_loader->GetInstance(Xp(path), version);
        EXPECT_TRUE(preview) << path;
        if (preview)
            preview->AddListener(&Listen);
        return preview;
    }

    // Declared before m_loader and therefore destroyed after it: the folder is still there while
    // the loader goes.
    xptest::TempFolder m_folder{"mrpixmap"};
    XpSharedPtr<XpImageLoader> m_loader = XpImageLoader::CreateInstance();
};

// Needs no fixture, as both rules are static functions of a size alone.
TEST(MultiResolutionPixmapRules, ShrinkRatioAndFullDecodeLimit)
{
    struct Ratio
    {
        Size size;
        long limit;
        long ratio;
    };
    // The ratio doubles until the longer side, in whole-number division, fits the limit. 3001 / 2
    // = 1500 fits, so the ratio is 2; 3002 / 2 = 1501 does not, so it is 4. With limit -1 nothing
    // fits: 100 goes 50, 25, 12, 6, 3, 1, 0, seven halvings, and stops at 128.
    const Ratio ratios[] = {
        {{6000, 4000}, 1500, 4}, {{4000, 6000}, 1500, 4}, {{1400, 900}, 1500, 1}, {{1500, 1000}, 1500, 1},
        {{1501, 10}, 1500, 2},   {{3001, 10}, 1500, 2},   {{3002, 10}, 1500, 4},  {{0, 0}, 1500, 1},
        {{100, 100}, -1, 128}, // halved down to nothing, never endlessly
    };
    for (const Ratio& r : ratios)
        EXPECT_EQ(XpMultiResolutionPixmap::CalcReasonableShrinkRatio(r.size, r.limit), r.ratio)
            << r.size.w << " x " << r.size.h << " within " << r.limit;

    struct Affordable
    {
        Size size;
        bool affordable;
    };
    // 20000 x 20000 is 400,000,000 pixels and still allowed; one more column makes 400,020,000 and
    // is refused. 65535 x 65535 is 4,294,836,225, which in signed 32-bit arithmetic would wrap to
    // -131071 and look small. An empty size is refused too.
    const Affordable sizes[] = {
        {{6000, 4000}, true},    {{20000, 20000}, true}, {{20001, 20000}, false},
        {{65535, 65535}, false}, {{0, 100}, false},
    };
    for (const Affordable& a : sizes)
        EXPECT_EQ(XpMultiResolutionPixmap::TestFullDecodeAffordable(a.size), a.affordable)
            << a.size.w << " x " << a.size.h;
}

TEST_F(MultiResolutionPixmapTest, JpegHighResolutionKeepsTheLongerSideWithin1500)
{
    struct Case
    {
        int width, height;
        Size high;
    };
    // 6000 needs the ratio 4 to come within 1500, which gives 1500 x 1000. 1400 fits already, so
    // that picture keeps its size instead of being enlarged.
    const Case cases[] = {{6000, 4000, {1500, 1000}}, {1400, 900, {1400, 900}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::string path =
            Write(std::to_string(c.width) + ".jpg", rawfixture::MakeJpeg(c.width, c.height));
        const XpSharedPtr<XpMultiResolutionPixmap> preview = Preview(path);
        ASSERT_TRUE(preview);
        // Called directly, without the queue, so the decode runs on the test's thread. The
        // variable high also keeps the picture alive, which the second request relies on.
        const XpSharedPtr<XpPixmapBase> high =
            preview->LoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal>(), Rect());
        EXPECT_TRUE(SameSize(high, c.high))
            << (high ? high->Width() : 0) << " x " << (high ? high->Height() : 0);
        // A second request takes the live picture.
        EXPECT_EQ(preview->LoadPixmap_ResolutionHigh(XpSharedPtr<XpSignal>(), Rect()).get(), high.get());
    }
}

TEST_F(MultiResolutionPixmapTest, FullDecodesBeyondTheLimitAreRefusedBeforeAnyAllocation)
{
    // A real 64 x 48 picture whose size a hostile header put at 65535 x 65535, or just above the limit.
    const std::string real = Write("real.jpg", rawfixture::MakeJpeg(64, 48));
    struct Case
    {
        std::string path;
        Size size;
    };
    // The false size is handed to Initialize directly, in place of one read from a header; the
    // file itself stays small and valid. The second size is the smallest step past the limit in
    // width.
    const Case cases[] = {{real, {65535, 65535}}, {real, {20001, 20000}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.path << " as " << c.size.w << " x " << c.size.h);
        const XpSharedPtr<XpMultiResolutionPixmapJPG> preview = XpMultiResolutionPixmapJPG::CreateInstance();
        ASSERT_TRUE(preview->Initialize(preview, Xp(c.path), xpFileTypeJpeg, 0, c.size, xpRotateNone,
                                        XpSharedPtr<XpPixmapBase>()));
        // Checks the error number first, without measuring. The visible rectangle is small on
        // purpose: the refusal depends on the whole picture's size, not on the part asked for.
        EXPECT_EQ(
            Thrown([&]
                   { preview->LoadPixmap_ResolutionFull(XpSharedPtr<XpSignal>(), Rect(0, 0, 100, 100)); }),
            xpPreviewErrorFullNotDecoded);
        // The memory measurement is left out under a sanitized heap; the refusal itself has been
        // checked by then.
        if (xptest::kSanitizedHeap)
            continue;
        // Repeats the refused call while the peak memory is measured. The expected number is
        // swallowed inside, so that the measurement can finish and return a value.
        const auto added = xptest::PeakMemoryAdded(
            [&]
            {
                try
                {
                    preview->LoadPixmap_ResolutionFull(XpSharedPtr<XpSignal>(), Rect(0, 0, 100, 100));
                }
                catch (long)
                {
                }
                return true;
            });
        ASSERT_TRUE(added.has_value());
        // The bound is 64 MiB. At four bytes a pixel, a 20001 x 20000 picture would take
        // 1,600,080,000 bytes, so even a part of such an allocation would show.
        EXPECT_LT(*added, std::size_t(64) << 20);
    }
}

TEST_F(MultiResolutionPixmapTest, PaintsTheBestPictureScaledToItsPixelsAndSkipsOnesWiderThanTheImage)
{
    const Rect destination(0, 0, 300, 200);
    {
        // A preview with no picture at all, so the errors below come from the rectangles alone.
        // The source (5, 5, 5, 9) has a height but no width and counts as empty. Neither call may
        // leave a paint behind.
        const XpSharedPtr<MadePixmap> bare = MadePixmap::Make({6000, 4000});
        RecordingPainter painter;
        EXPECT_EQ(Thrown([&] { bare->PaintTo(painter, Rect(), Rect(0, 0, 10, 10)); }),
                  xpPreviewErrorEmptyDestination);
        EXPECT_EQ(Thrown([&] { bare->PaintTo(painter, destination, Rect(5, 5, 5, 9)); }),
                  xpPreviewErrorEmptySource);
        EXPECT_TRUE(painter.Calls().empty());
    }

    // One row gives the pictures a preview holds, the source asked for in full-size coordinates,
    // and the picture and rectangle that must reach the painter.
    struct Case
    {
        const char* what;
        Size size;
        Size thumbnail; // 0 x 0: none
        Size high;
        Size full;
        Rect source;
        int drawn; // 0 thumbnail, 1 high, 2 full, -1 black
        Rect expected;
    };
    // The source is scaled by picture size over image size, rounding down. For the thumbnail 6000
    // / 150 = 40, so 400 becomes 10 and 1600 becomes 40. For the high picture the factor is 4:
    // 1202 gives 300 and 1603 gives 400. A picture larger than the image on either side is passed
    // over for the next lower one, or for black when none is left.
    const Case cases[] = {
        {"nothing loaded", {6000, 4000}, {0, 0}, {0, 0}, {0, 0}, {0, 0, 6000, 4000}, -1, {}},
        {"thumbnail", {6000, 4000}, {150, 100}, {0, 0}, {0, 0}, {400, 800, 1200, 1600}, 0, {10, 20, 30, 40}},
        {"high",
         {6000, 4000},
         {150, 100},
         {1500, 1000},
         {0, 0},
         {400, 800, 1202, 1603},
         1,
         {100, 200, 300, 400}},
        {"full",
         {6000, 4000},
         {150, 100},
         {1500, 1000},
         {6000, 4000},
         {400, 800, 1200, 1600},
         2,
         {400, 800, 1200, 1600}},
        // A camera's screennail that is no whole fraction of the image: the whole image is the whole
        // screennail, not a part reaching past it.
        {"high of no whole shrink",
         {1500, 1000},
         {150, 100},
         {720, 480},
         {0, 0},
         {0, 0, 1500, 1000},
         1,
         {0, 0, 720, 480}},
        {"thumbnail wider than the image", {100, 100}, {160, 120}, {0, 0}, {0, 0}, {0, 0, 100, 100}, -1, {}},
        {"high taller than the image",
         {1000, 900},
         {100, 90},
         {1000, 1000},
         {0, 0},
         {0, 0, 1000, 900},
         0,
         {0, 0, 100, 90}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XpSharedPtr<XpPixmapBase> thumbnail =
            c.thumbnail.w ? Numbered(c.thumbnail.w, c.thumbnail.h) : XpSharedPtr<XpPixmapBase>();
        const XpSharedPtr<MadePixmap> preview = MadePixmap::Make(c.size, thumbnail);
        // Indexed by drawn. The array also holds strong references: the preview keeps the high and
        // full pictures weakly, so without it they could be gone before PaintTo runs.
        const XpSharedPtr<XpPixmapBase> pictures[3] = {
            thumbnail,
            c.high.w ? preview->PutHigh(Numbered(c.high.w, c.high.h)) : XpSharedPtr<XpPixmapBase>(),
            c.full.w ? preview->PutFull(Numbered(c.full.w, c.full.h)) : XpSharedPtr<XpPixmapBase>()};
        RecordingPainter painter;
        preview->PaintTo(painter, destination, c.source);
        const auto calls = painter.Calls();
        // A paint ends in exactly one call covering the whole destination, even when there is
        // nothing to show.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].destination == destination);
        if (c.drawn < 0)
        {
            EXPECT_TRUE(calls[0].fill);
            // The sum of the three components is 0 only for black. The alpha check below makes
            // sure the fill is opaque, so old screen contents do not show through.
            EXPECT_EQ(calls[0].colour.GetIntRed() + calls[0].colour.GetIntGreen() +
                          calls[0].colour.GetIntBlue(),
                      0);
            EXPECT_EQ(calls[0].colour.GetIntAlpha(), 255);
            continue;
        }
        EXPECT_FALSE(calls[0].fill);
        // Compares pointers, not pixels: the picture itself must be passed on, not a copy.
        EXPECT_EQ(calls[0].pixmap.get(), pictures[c.drawn].get());
        EXPECT_TRUE(calls[0].source == c.expected)
            << calls[0].source.left << ", " << calls[0].source.top << ", " << calls[0].source.right << ", "
            << calls[0].source.bottom;
    }
}

TEST_F(MultiResolutionPixmapTest, TheCropOfTheHeldRectangleIsPaintedWholeWhenAskedForExactly)
{
    const XpSharedPtr<MadePixmap> preview = MadePixmap::Make({640, 480});
    const XpSharedPtr<XpPixmapBase> full = preview->PutFull(Numbered(640, 480));
    // 420 - 100 = 320 wide and 290 - 50 = 240 high, the size of the destination used below.
    const Rect crop(100, 50, 420, 290);
    EXPECT_FALSE(preview->RegisterDiskCache(full, Rect(0, 0, 640, 480)))
        << "the whole picture is never cached";
    EXPECT_FALSE(preview->RegisterDiskCache(full, Rect(600, 0, 700, 100))) << "outside the picture";
    // Without a picture and with no crop held yet there is nothing to cut from, so the
    // registration fails. The same call succeeds further down, once the crop is held.
    EXPECT_FALSE(preview->RegisterDiskCache(XpSharedPtr<XpPixmapBase>(), crop));
    ASSERT_TRUE(preview->RegisterDiskCache(full, crop));
    EXPECT_TRUE(preview->RegisterDiskCache(XpSharedPtr<XpPixmapBase>(), crop)) << "already held";

    RecordingPainter painter;
    preview->PaintTo(painter, Rect(0, 0, 320, 240), crop);
    // One row more than the held rectangle, which is enough to miss the crop: the match must be
    // exact, not merely near.
    preview->PaintTo(painter, Rect(0, 0, 320, 240), Rect(100, 50, 420, 291));
    const auto calls = painter.Calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_TRUE(SameSize(calls[0].pixmap, {320, 240}));
    // The source is now in the crop's own coordinates, starting at 0, no longer in those of the
    // full picture.
    EXPECT_TRUE(calls[0].source == Rect(0, 0, 320, 240));
    EXPECT_EQ(PixelBytes(calls[0].pixmap, Rect(0, 0, 320, 240)), PixelBytes(full, crop));
    EXPECT_EQ(calls[1].pixmap.get(), full.get()) << "any other source comes from the full picture";
}

TEST_F(MultiResolutionPixmapTest, ALoadDropsTheQueuedStepsOfEveryPixmapOfTheSameOwner)
{
    const Rect visible(0, 0, 100, 100);
    // Occupies the shared queue: while its high step stands at the gate, the loads begun below
    // stay queued and none of their steps can start. Without it, first might run before next drops
    // it.
    const XpSharedPtr<MadePixmap> blocker = MadePixmap::Make({400, 400});
    blocker->HoldHighStep();
    blocker->BeginLoadFullResolution(false, visible, 9);
    ASSERT_TRUE(blocker->WaitHighStepEntered());

    // The last argument of the load is the owner. first and next share owner 1, so beginning next
    // removes what first had queued; other has owner 2 and blocker has 9, so both are left alone.
    const XpSharedPtr<MadePixmap> first = MadePixmap::Make({400, 400});
    const XpSharedPtr<MadePixmap> other = MadePixmap::Make({400, 400});
    const XpSharedPtr<MadePixmap> next = MadePixmap::Make({400, 400});
    first->BeginLoadFullResolution(false, visible, 1);
    other->BeginLoadFullResolution(false, visible, 2);
    next->BeginLoadFullResolution(false, visible, 1);
    // Must follow all three loads; released earlier, the queue could begin on first.
    blocker->ReleaseHighStep();

    ASSERT_TRUE(WaitUntil(
        [&] {
            return blocker->TestPixmapAvailable() && other->TestPixmapAvailable() &&
                   next->TestPixmapAvailable();
        }));
    const std::vector<std::string> both = {"high", "full"};
    EXPECT_EQ(blocker->Steps(), both);
    EXPECT_EQ(other->Steps(), both);
    EXPECT_EQ(next->Steps(), both);
    // An empty list shows that no step of first was even begun, not just that its result was
    // thrown away.
    EXPECT_TRUE(first->Steps().empty());
    EXPECT_FALSE(first->TestPixmapAvailable()) << "its last step went with the others";
}

TEST_F(MultiResolutionPixmapTest, ARequestForPicturesAlreadyHeldRunsNoStep)
{
    struct Case
    {
        const char* name;
        bool dropHigh;
        bool dropFull;
        bool queueBusy;
        bool loads;
    };
    // A missing picture, whichever it is, brings both steps back. So does a busy queue, even
    // though both pictures are still held.
    const Case cases[] = {
        {"all held", false, false, false, false},
        {"high gone", true, false, false, true},
        {"full gone", false, true, false, true},
        {"another load running", false, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const XpSharedPtr<MadePixmap> preview = MadePixmap::Make({400, 300});
        preview->AddListener(&Listen);
        preview->BeginLoadFullResolution(true, Rect(0, 0, 100, 100), 3);
        ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));
        const std::vector<std::string> loaded = {"high", "full"};
        ASSERT_EQ(preview->Steps(), loaded);
        preview->DropPictures(c.dropHigh, c.dropFull);
        // Made in each case but given a load only in the busy one. Its owner 8 differs from the
        // preview's 3 and 4, so neither load drops the other.
        const XpSharedPtr<MadePixmap> blocker = MadePixmap::Make({200, 200});
        if (c.queueBusy)
        {
            blocker->HoldHighStep();
            blocker->BeginLoadFullResolution(false, Rect(0, 0, 10, 10), 8);
            ASSERT_TRUE(blocker->WaitHighStepEntered());
        }
        // The list keeps growing from case to case, as it is cleared only in SetUp, so the check
        // below compares with this count.
        const size_t heard = HeardSoFar().size();

        // Scrolled elsewhere, and asked for by another pane.
        preview->BeginLoadFullResolution(true, Rect(60, 40, 160, 140), 4);
        // Looked at right after the request, without waiting: a queued step would show as
        // unavailable here.
        if (!c.loads)
        {
            EXPECT_TRUE(preview->TestPixmapAvailable()) << "nothing was queued";
        }
        blocker->ReleaseHighStep();
        ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable() && blocker->TestPixmapAvailable(); }));
        std::vector<std::string> steps = loaded;
        // A load runs both steps again, so the expected list becomes high, full, high, full.
        if (c.loads)
            steps.insert(steps.end(), loaded.begin(), loaded.end());
        EXPECT_EQ(preview->Steps(), steps);
        EXPECT_EQ(HeardSoFar().size() > heard, c.loads);
        EXPECT_TRUE(SameSize(preview->LiveFullResolution(), {400, 300}));
    }
}

TEST_F(MultiResolutionPixmapTest, ATurnWhileAStepRunsTurnsThatStepsPictureBeforeItIsPublished)
{
    // The thumbnail is a tenth of the image, so its turned size can be told apart from the other
    // pictures.
    const XpSharedPtr<MadePixmap> preview = MadePixmap::Make({400, 200}, Numbered(40, 20));
    preview->AddListener(&Listen);
    preview->HoldHighStep();
    preview->BeginLoadFullResolution(false, Rect(0, 0, 100, 100), 4);
    ASSERT_TRUE(preview->WaitHighStepEntered());
    // The high step is standing at the gate with 400 x 200 as its starting size. The size, the
    // direction and the thumbnail must change at once, without waiting for that step.
    preview->SetRotateDirection(true);
    EXPECT_EQ(preview->GetRotateDirection().Get(), xpRotateRight);
    EXPECT_TRUE(preview->GetSizeFullResolution() == Size(200, 400));
    EXPECT_TRUE(SameSize(preview->GetThumbnailPixmap(), {20, 40}));
    preview->ReleaseHighStep();
    ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));

    // Begun at 400 x 200, published turned: the pixel (0, 0) of the turned picture came from its
    // bottom-left corner.
    const XpSharedPtr<XpPixmapBase> high = preview->LiveHighResolution();
    // Made as 100 x 50 from the old size and turned on publishing. The full step begins after the
    // turn, so it starts from 200 x 400 and needs no turning.
    ASSERT_TRUE(SameSize(high, {50, 100}));
    EXPECT_EQ(PixelBytes(high, Rect(0, 0, 1, 1)), PixelBytes(Numbered(100, 50), Rect(0, 49, 1, 50)));
    EXPECT_TRUE(SameSize(preview->LiveFullResolution(), {200, 400}));

    // Two more turns the other way: back to 400 x 200, direction 1.
    preview->SetRotateDirection(false);
    // The first left turn undoes the right one and gives 400 x 200; this second one leads to the
    // left direction, with the sides swapped again to 200 x 400. The high picture follows: 50 x
    // 100, 100 x 50, 50 x 100.
    preview->SetRotateDirection(false);
    EXPECT_EQ(preview->GetRotateDirection().Get(), xpRotateLeft);
    EXPECT_TRUE(preview->GetSizeFullResolution() == Size(200, 400));
    EXPECT_TRUE(SameSize(preview->LiveHighResolution(), {50, 100}));
    const auto heard = HeardSoFar();
    // Notifications of a turn carry version -1, one for each of the three turns, while those of
    // the steps carry the pixmap's own version, here 0.
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const Heard& h) { return h.version == -1; }), 3);
}

TEST_F(MultiResolutionPixmapTest, TurnsDuringLoadsLeaveEveryPictureInTheCurrentDirection)
{
    // The steps take a while, so the turns land before, during and after them.
    const XpSharedPtr<MadePixmap> preview = MadePixmap::Make({360, 200}, Numbered(36, 20));
    // 500 microseconds for each of the two steps, against pauses of 0 to 600 microseconds before
    // each turn.
    preview->SetStepDelay(std::chrono::microseconds(500));
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        // Without this the request would find both pictures held from the last round and run no
        // step.
        preview->DropPictures(true, true);
        preview->BeginLoadFullResolution(true, Rect(0, 0, 64, 64), 5);
        // One to four turns a round, clockwise except in every third round. The cycles of 4, 5 and
        // 3 have no common factor, so 40 rounds bring 40 different combinations of count, pause
        // and direction.
        for (int turn = 0; turn < round % 4 + 1; ++turn)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(150 * (round % 5)));
            preview->SetRotateDirection(round % 3 != 0);
        }
        // The turns are made by this thread, so once the load is done the size can no longer
        // change, and the pictures can be compared with it.
        ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));
        const Size size = preview->GetSizeFullResolution();
        EXPECT_TRUE(SameSize(preview->LiveFullResolution(), size));
        // The quarter and the tenth hold either way round: 360 x 200 gives 90 x 50 and 36 x 20,
        // and 200 x 360 gives 50 x 90 and 20 x 36.
        EXPECT_TRUE(SameSize(preview->LiveHighResolution(), Size(size.w / 4, size.h / 4)));
        EXPECT_TRUE(SameSize(preview->GetThumbnailPixmap(), Size(size.w / 10, size.h / 10)));
    }
}

TEST_F(MultiResolutionPixmapTest, AJpegLoadsItsPicturesAndPagesItsCropOutAndBackIn)
{
    // Static settings shared with the tests that follow, remembered here so they can be put back.
    const long span = CacheManager::m_stSpanTime_TestPageOut.load();
    const unsigned long start = CacheManager::m_stCacheStateMemory_Start.load();
    const unsigned long stop = CacheManager::m_stCacheStateMemory_Stop.load();
    CacheManager::m_stSpanTime_TestPageOut = 10;

    const std::string path = Write("paged.jpg", rawfixture::MakeJpeg(1600, 1200));
    const XpSharedPtr<XpMultiResolutionPixmap> preview = Preview(path);
    ASSERT_TRUE(preview);
    // 712 - 200 = 512 and 484 - 100 = 384, the destination's size. The crop is thus 512 wide and
    // the full picture 1600, and the width alone tells below which one was painted.
    const Rect visible(200, 100, 712, 484);
    const Rect destination(0, 0, 512, 384);
    preview->BeginLoadFullResolution(false, visible, 7);
    ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));
    const auto heard = HeardSoFar();
    ASSERT_EQ(heard.size(), 2u) << "the high and the full picture";
    EXPECT_EQ(heard[0].path, path);
    EXPECT_EQ(heard[1].version, 0);

    RecordingPainter painter;
    preview->PaintTo(painter, destination, visible);
    // A copy of the call, since the painter records many more paints before the test ends.
    const RecordingPainter::Call cached = painter.Last();
    ASSERT_TRUE(SameSize(cached.pixmap, {512, 384}));
    // The bytes are copied out while the crop is in memory; after the paging they are the
    // reference for what comes back.
    const std::vector<unsigned char> pixels = PixelBytes(cached.pixmap, Rect(0, 0, 512, 384));

    // Every image in memory is paged out: the crop is gone from memory, the full picture is painted.
    CacheManager::m_stCacheStateMemory_Stop = 0;
    // Stop is lowered before Start, and below Start is restored before Stop. If Stop is not above
    // Start to begin with, it is never above it in between either, whenever the cache happens to
    // read them.
    CacheManager::m_stCacheStateMemory_Start = 0;
    // Paging out happens in the background with no notification, so the test paints until the crop
    // is no longer used.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            preview->PaintTo(painter, destination, visible);
            return painter.Last().pixmap->Width() == 1600;
        }));
    CacheManager::m_stCacheStateMemory_Start = start;
    CacheManager::m_stCacheStateMemory_Stop = stop;

    // The next load pages it back in before anything else.
    preview->BeginLoadFullResolution(false, visible, 7);
    // The load's steps include reading the crop back, so painting before they finish could still
    // show the full picture.
    ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));
    painter.Clear();
    preview->PaintTo(painter, destination, visible);
    const RecordingPainter::Call back = painter.Last();
    ASSERT_TRUE(SameSize(back.pixmap, {512, 384}));
    // Equal bytes show that the trip to disk and back lost nothing, not merely that a picture of
    // the right size returned.
    EXPECT_EQ(PixelBytes(back.pixmap, Rect(0, 0, 512, 384)), pixels);
    CacheManager::m_stSpanTime_TestPageOut = span;
}

// What the raw source had rendered at each notification of a raw preview.
struct RawHeard
{
    long version;
    bool visibleDone; // every tile meeting the visible rectangle
    bool wholeDone;   // every tile
};
// Guards g_raw alone. g_visible and g_whole are read without it: the test sets them before it
// begins the first load and does not write them again.
std::mutex g_rawLock;
std::vector<RawHeard> g_raw;
Rect g_visible;
Rect g_whole;

// Runs at the moment of the notification, so it catches the state between the two passes, which
// would be gone by the time the test looks. The source lists the tiles still to be rendered; an
// empty list means that rectangle is done. The lock is taken only after those queries.
void ListenRaw(const XpStringT<char>&, long version)
{
    std::vector<long> visibleLeft;
    std::vector<long> wholeLeft;
    st_pRawRendererSource->GetNeedRenderTileArray(g_visible, visibleLeft);
    st_pRawRendererSource->GetNeedRenderTileArray(g_whole, wholeLeft);
    std::lock_guard<std::mutex> hold(g_rawLock);
    g_raw.push_back(RawHeard{version, visibleLeft.empty(), wholeLeft.empty()});
}

std::vector<RawHeard> RawHeardSoFar()
{
    std::lock_guard<std::mutex> hold(g_rawLock);
    return g_raw;
}

TEST_F(MultiResolutionPixmapTest, ARawPreviewShowsItsScreennailFittedAndRendersTheVisibleTilesFirstWhenZoomed)
{
    // A raw file that can be developed, with an embedded 640 x 480 JPEG as its screennail.
    const Bytes file =
        rawfixture::AddCameraExtras(rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(1024, 768)),
                                    rawfixture::SolidJpeg(640, 480, {90, 120, 150}), "2025:01:02 03:04:05");
    const std::string path = Write("develop.ZRW", file);
    const XpSharedPtr<XpMultiResolutionPixmap> preview = Preview(path);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(dynamic_cast<XpMultiResolutionPixmapRAW*>(preview.get()));
    // Added beside Listen, which Preview has already attached.
    preview->AddListener(&ListenRaw);
    const Size size = preview->GetSizeFullResolution();
    // Both rectangles must be in place before the load below, because ListenRaw reads them as soon
    // as a picture is announced.
    g_whole = Rect(0, 0, size.w, size.h);
    g_visible = Rect(100, 60, 400, 300);

    // Fitted: the screennail only.
    preview->BeginLoadFullResolution(false, g_visible, 11);
    ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));
    ASSERT_EQ(RawHeardSoFar().size(), 1u);
    RecordingPainter painter;
    preview->PaintTo(painter, Rect(0, 0, 200, 150), g_whole);
    const RecordingPainter::Call screennail = painter.Last();
    ASSERT_FALSE(screennail.fill);
    // Something other than black was painted, and it is not the thumbnail, so the screennail has
    // been used.
    EXPECT_NE(screennail.pixmap.get(), preview->GetThumbnailPixmap().get());

    // Zoomed: the visible tiles, their crop kept, then all the others.
    preview->BeginLoadFullResolution(true, g_visible, 11);
    ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));
    const auto heard = RawHeardSoFar();
    // One notification from the fitted load and two from the zoomed one: heard[1] follows the
    // visible tiles and heard[2] the rest.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_TRUE(heard[1].visibleDone);
    EXPECT_FALSE(heard[1].wholeDone) << "the first pass renders only the tiles of the visible rectangle";
    EXPECT_TRUE(heard[2].wholeDone);
    EXPECT_EQ(heard[2].version, 0);

    painter.Clear();
    // The first source is exactly the held rectangle and brings the crop; the second, the whole
    // image, brings the full picture.
    preview->PaintTo(painter, Rect(0, 0, 300, 240), g_visible);
    preview->PaintTo(painter, Rect(0, 0, 300, 240), g_whole);
    const auto calls = painter.Calls();
    ASSERT_EQ(calls.size(), 2u);
    const XpSharedPtr<XpPixmapBase> crop = calls[0].pixmap;
    const XpSharedPtr<XpPixmapBase> full = calls[1].pixmap;
    ASSERT_TRUE(SameSize(crop, g_visible.Size()));
    ASSERT_TRUE(full);
    // These two make sure the visible rectangle lies inside the full picture before PixelBytes
    // reads its rows.
    ASSERT_GE(full->Width(), g_visible.right);
    ASSERT_GE(full->Height(), g_visible.bottom);
    EXPECT_EQ(PixelBytes(crop, Rect(0, 0, crop->Width(), crop->Height())), PixelBytes(full, g_visible))
        << "the crop of the first pass is what the whole picture shows there";

    // Asked again for the held rectangle: nothing is rendered anew.
    const long completed = st_pRawRendererSource->GetCompletedTileCount();
    preview->BeginLoadFullResolution(true, g_visible, 11);
    ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));
    EXPECT_EQ(st_pRawRendererSource->GetCompletedTileCount(), completed);
}

TEST_F(MultiResolutionPixmapTest, TheLoaderTurnsPreviewsOnlyWhenNoneIsLoading)
{
    const std::string path = Write("turn.jpg", rawfixture::MakeJpeg(96, 64));
    const XpSharedPtr<XpMultiResolutionPixmap> preview = Preview(path);
    ASSERT_TRUE(preview);
    const XpSharedPtr<XpImageProperty> property = m_loader->GetImageProperty(Xp(path));
    // Kept for a comparison by pointer: an unchanged pointer means the thumbnail was left alone, a
    // new one that it was replaced.
    const XpSharedPtr<XpPixmapBase> thumbnail = property->GetPixmap(0);
    ASSERT_TRUE(thumbnail);

    // Its load waits behind a step held at a gate.
    const XpSharedPtr<MadePixmap> blocker = MadePixmap::Make({400, 400});
    blocker->HoldHighStep();
    blocker->BeginLoadFullResolution(false, Rect(0, 0, 10, 10), 30);
    ASSERT_TRUE(blocker->WaitHighStepEntered());
    // The owner differs from the blocker's, so this load stays queued behind the held step and the
    // preview counts as loading.
    preview->BeginLoadFullResolution(false, Rect(0, 0, 10, 10), 31);
    // A refused turn must change nothing: neither the thumbnail in the property nor the direction
    // of the preview.
    EXPECT_FALSE(m_loader->Rotate(Xp(path), true));
    EXPECT_EQ(property->GetPixmap(0).get(), thumbnail.get());
    EXPECT_EQ(preview->GetRotateDirection().Get(), xpRotateNone);
    blocker->ReleaseHighStep();
    ASSERT_TRUE(WaitUntil([&] { return preview->TestPixmapAvailable(); }));

    // Two clockwise turns: direction 2, the size as it was.
    EXPECT_TRUE(m_loader->Rotate(Xp(path), true));
    // 96 x 64 becomes 64 x 96 and then 96 x 64 again, so the direction, not the size, shows that
    // both turns were made.
    EXPECT_TRUE(m_loader->Rotate(Xp(path), true));
    EXPECT_EQ(preview->GetRotateDirection().Get(), xpRotateHalf);
    EXPECT_TRUE(preview->GetSizeFullResolution() == Size(96, 64));
    EXPECT_NE(property->GetPixmap(0).get(), thumbnail.get());
}

TEST_F(MultiResolutionPixmapTest, GetInstanceMakesTheKindOfTheFileOnce)
{
    propfixture::Exif upright;
    // Exif orientation 6 calls for a quarter turn clockwise, so the 64 x 48 picture is expected as
    // 48 x 64 with direction right.
    upright.orientation = 6;
    const std::string turned = Write(
        "turned.jpg", propfixture::WithApp1(rawfixture::MakeJpeg(64, 48), propfixture::ExifTiff(upright)));
    const std::string tiff = Write("strip.tif", propfixture::StoredTiff(40, 30, 8));
    const std::string text = m_folder.Path("notes.txt");
    ASSERT_TRUE(xptest::WriteFile(text, "not an image"));
    rawfixture::NailFile nail;
    // Exif orientation 8 is the quarter turn the other way, expected as direction left.
    nail.orientation = 8;
    nail.makerSize[0] = 2000;
    nail.makerSize[1] = 3000;
    nail.thumbnail = rawfixture::SolidJpeg(160, 120, {0, 200, 0});
    const std::string raw = Write("nail.KX2", rawfixture::MakeNailFile(nail));

    struct Case
    {
        std::string path;
        long version;
        bool made;
        Size size;
        xpRotateDirection direction;
        bool raw = false;
    };
    // The TIFF is expected in the JPG kind, as raw is false for it. The text file gives no preview
    // at all: a null pointer, not an exception.
    const Case cases[] = {
        {turned, -3, true, {48, 64}, xpRotateRight},
        {tiff, 0, true, {40, 30}, xpRotateNone},
        {raw, 0, true, {2000, 3000}, xpRotateLeft, true},
        {text, 0, false, {}, xpRotateNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const XpSharedPtr<XpMultiResolutionPixmap> preview = m_loader->GetInstance(Xp(c.path), c.version);
        ASSERT_EQ(bool(preview), c.made);
        if (!c.made)
            continue;
        if (c.raw)
            EXPECT_TRUE(dynamic_cast<XpMultiResolutionPixmapRAW*>(preview.get()));
        else
            EXPECT_TRUE(dynamic_cast<XpMultiResolutionPixmapJPG*>(preview.get()));
        EXPECT_TRUE(preview->GetSizeFullResolution() == c.size);
        EXPECT_EQ(preview->GetRotateDirection().Get(), c.direction);
        EXPECT_TRUE(preview->GetThumbnailPixmap());
        // Asked with version 0 although the first case was made with -3: a different version does
        // not produce a second preview while the first is held.
        EXPECT_EQ(m_loader->GetInstance(Xp(c.path), 0).get(), preview.get()) << "kept";
    }
}

} // namespace
