/*
 * Tests how GfTextManager measures, draws and aligns text, how its two caches behave and how it
 * copes with several threads. drawText draws into a fresh bitmap, and inkBox turns the pixels into
 * a box that can be compared. Cache use is read from counters, taken as differences, and from the
 * sizes and entries of the info cache for measurements and the data cache for layouts. The last
 * test does without the fixture because it must end the application while a measurement is under
 * way.
 */
#include "GfApplication.h"
#include "GfTextManager.h"
#include "PlatInkTestSupport.h"
#include "XpDebugTestSupport.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Fontconfig keeps its configuration for the life of the process, and the application is never torn down
// in a test program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using Rect = XpRectTemplate<long>;
using Size = XpSizeTemplate<long>;

const XpColor kBlack(0, 0, 0, 255);

// GfInitialize and GfUninitialize enclose each test, and the tests that check cache sizes count on
// starting with empty caches. The fixture only borrows m_manager.
class GfTextManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GfInitialize();
        m_manager = GfApplication::GetInstance()->GetTextManager();
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override { GfUninitialize(); }

    _GfTextCache::Counters counters() { return m_manager->cache().counters(); }

    GfTextManager* m_manager = nullptr;
};

// Draws through the manager into a fresh 320 x 60 bitmap made current on this thread.
std::unique_ptr<plat::Bitmap> drawText(GfTextManager& manager, const char* text, const Rect& rect, long flags,
                                       long* result = nullptr)
{
    auto bitmap = plat::Bitmap::Create(320, 60, 320 * 4, true);
    plat::DrawingContext context(*bitmap);
    // Draw finds its target through the current context of the calling thread, so several threads
    // can call this at once, each with its own bitmap.
    const plat::CurrentContextScope current(&context);
    const long answer = manager.Draw(nullptr, nullptr, text, rect, 14, kBlack, flags);
    if (result != nullptr)
    {
        *result = answer;
    }
    return bitmap;
}

// Empty text and sizes of 0 or less measure 0 x 0 and are answered without asking the info cache,
// so only the first case adds a lookup. Draw answers 1 for empty text and 0 for the other calls
// here.
TEST_F(GfTextManagerTest, MeasuresTheNaturalSizeAndSkipsTheCacheForNothing)
{
    struct Case
    {
        const char* text;
        long size;
        Size expected;
        bool cached;
    };
    const Case cases[] = {
        {"Hello World", 14, Size(80, 17), true},
        {"", 14, Size(0, 0), false},
        {"Hello World", 0, Size(0, 0), false},
        {"Hello World", -2, Size(0, 0), false},
    };
    for (const Case& c : cases)
    {
        const unsigned long before = counters().infoLookups;
        const Size size = m_manager->GetTextSize(c.text, c.size);
        EXPECT_EQ(size.w, c.expected.w) << c.text << " at " << c.size;
        EXPECT_EQ(size.h, c.expected.h) << c.text << " at " << c.size;
        EXPECT_EQ(counters().infoLookups - before, c.cached ? 1u : 0u) << c.text << " at " << c.size;
    }
    EXPECT_EQ(m_manager->m_defaultFontSize, 14);

    long result = -1;
    const unsigned long before = counters().infoLookups;
    EXPECT_EQ(inkBox(*drawText(*m_manager, "", Rect(0, 0, 200, 20), 0, &result)), InkBox{});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(inkBox(*drawText(*m_manager, "Hello", Rect(0, 0, 200, 20), 0, &result)).left >= 0, true);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_manager->Draw(nullptr, nullptr, "Hello", Rect(0, 0, 200, 20), 0, kBlack, 0), 0);
    EXPECT_EQ(counters().infoLookups - before, 1u); // only the text with a size and a context
}

// A layout is shared as long as the width does not shape it. Hello World is 80 wide and fits into
// 200 and 300, so one layout serves both; the long caption fits neither and needs one for each. In
// point mode the width sets no limit, hence a single layout.
TEST_F(GfTextManagerTest, TextsThatFitShareOneLayoutWhateverTheWidth)
{
    struct Case
    {
        const char* text;
        long flags;
        unsigned long layouts; // made for the 200 and the 300 wide rectangle together
    };
    const Case cases[] = {
        {"Hello World", 0, 1},
        {"Hello World", kGfTextCenter, 1},
        {"Hello World", kGfTextRight | kGfTextBottom, 1}, // vertical flags are not part of a layout
        {"A caption far too long to fit into three hundred pixels of width", 0, 2},
        {"A caption far too long to fit into three hundred pixels of width", kGfTextEllipsis, 2},
        {"A caption far too long to fit into three hundred pixels of width", kGfTextPointMode, 1},
    };
    for (const Case& c : cases)
    {
        const unsigned long before = counters().dataMisses;
        drawText(*m_manager, c.text, Rect(0, 0, 200, 20), c.flags);
        drawText(*m_manager, c.text, Rect(10, 0, 310, 20), c.flags);
        drawText(*m_manager, c.text, Rect(0, 0, 200, 20), c.flags);
        EXPECT_EQ(counters().dataMisses - before, c.layouts) << c.text << " flags " << c.flags;
    }
}

// The info cache holds 512 texts. Names 0 to 511 fill it, and asking for 0 again makes 1 the
// oldest. Adding 512 then drops 1 and adding 513 drops 2, while 0 and 3 stay.
TEST_F(GfTextManagerTest, TheLeastRecentlyUsedTextGoesFirst)
{
    const auto name = [](int i) { return "IMG_" + std::to_string(10000 + i) + ".ZRW"; };
    const auto cached = [this](const std::string& text) {
        // Looks at the entries directly, since asking GetTextSize would insert the name or make it
        // the most recent.
        return m_manager->cache().infoCache().entries().find(_textInfoKey{text.c_str(), 14}) !=
               m_manager->cache().infoCache().entries().end();
    };
    for (int i = 0; i < 512; ++i)
    {
        m_manager->GetTextSize(name(i).c_str(), 14);
    }
    m_manager->GetTextSize(name(0).c_str(), 14); // a hit: now the most recent
    m_manager->GetTextSize(name(512).c_str(), 14);
    EXPECT_EQ(m_manager->cache().infoCache().size(), 512u);
    EXPECT_TRUE(cached(name(0)));
    EXPECT_FALSE(cached(name(1)));
    m_manager->GetTextSize(name(513).c_str(), 14);
    EXPECT_FALSE(cached(name(2)));
    EXPECT_TRUE(cached(name(0)));
    EXPECT_TRUE(cached(name(3)));
}

TEST_F(GfTextManagerTest, AlignsInTheRectangleItIsDrawnIn)
{
    // Each flagged drawing must land where the plain one does at the position the flags imply.
    struct Case
    {
        long flags;
        Rect rect;
        long dx, dy;
    };
    const Rect box(0, 0, 100, 40);
    // The text is 80 x 17 in a box of 100 x 40. Right alignment in the full box would shift it by
    // 100 - 80 = 20; in point mode it must not move.
    const Case cases[] = {
        {kGfTextBottom, box, 0, 23},                   // 40 - 17
        {kGfTextVCenter, box, 0, 12},                  // 20 - 17 / 2
        {kGfTextBottom | kGfTextVCenter, box, 0, 23},  // bottom wins
        {kGfTextPointMode | kGfTextRight, box, 0, 0},  // the container is the text's own width
    };
    const InkBox plain = inkBox(*drawText(*m_manager, "Hello World", box, 0));
    ASSERT_GE(plain.left, 0);
    for (const Case& c : cases)
    {
        EXPECT_EQ(inkBox(*drawText(*m_manager, "Hello World", c.rect, c.flags)),
                  (InkBox{plain.left + c.dx, plain.top + c.dy, plain.right + c.dx, plain.bottom + c.dy}))
            << "flags " << c.flags;
    }
}

// A cached layout has to be placed anew for each width. In 200 the gaps should be about (200 - 80)
// / 2 = 60 on either side; a difference of 2 is allowed because ink and measured width need not
// match exactly.
TEST_F(GfTextManagerTest, ACaptionIsCentredInEveryWidthItIsReusedFor)
{
    for (const long width : {200L, 300L, 200L})
    {
        const InkBox ink = inkBox(*drawText(*m_manager, "Hello World", Rect(10, 0, 10 + width, 20), kGfTextCenter));
        ASSERT_GE(ink.left, 0);
        const long leftGap = ink.left - 10;
        // The right edge of an ink box is its last inked column, so ink reaching column 209 in a
        // width of 200 gives a gap of 0.
        const long rightGap = 10 + width - 1 - ink.right;
        EXPECT_LE(std::abs(leftGap - rightGap), 2) << "in " << width << ": " << leftGap << " | " << rightGap;

        const InkBox right = inkBox(*drawText(*m_manager, "Hello World", Rect(10, 0, 10 + width, 20), kGfTextRight));
        EXPECT_GE(right.right, 10 + width - 3) << "in " << width;
        EXPECT_LT(right.right, 10 + width) << "in " << width;
    }
    EXPECT_EQ(m_manager->cache().dataCache().size(), 2u); // one centred and one right-aligned layout
}

// A null handle is answered with the pointer value 1, the other one comes back as it is. Nothing
// is drawn during the collection, so no text is found at the point.
TEST_F(GfTextManagerTest, ToolTipCollections)
{
    EXPECT_EQ(m_manager->StartCollectingToolTipText(nullptr), reinterpret_cast<void*>(1));
    void* handle = reinterpret_cast<void*>(0x40);
    EXPECT_EQ(m_manager->StartCollectingToolTipText(handle), handle);
    EXPECT_FALSE(m_manager->GetTextDataAtPoint(handle, XpPointTemplate<long>(1, 1)));
    m_manager->EndCollectingToolTipText(handle);
}

// The rounds mix new captions, which have to be measured and laid out, with Hello World, whose
// layout the threads share. Its pixels must equal the drawing made before the threads started.
TEST_F(GfTextManagerTest, ThreadsMeasureAndDrawIntoTheirOwnBitmapsWhileMainDraws)
{
    const std::unique_ptr<plat::Bitmap> expected = drawText(*m_manager, "Hello World", Rect(5, 5, 205, 30), 0);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // t is copied because the loop changes it. expected and mismatches are held by reference,
        // so the threads must be joined before these go out of scope.
        threads.emplace_back([this, t, &expected, &mismatches] {
            for (int round = 0; round < 30; ++round)
            {
                const std::string other = "thread " + std::to_string(t) + " caption " + std::to_string(round);
                if (m_manager->GetTextSize(other.c_str(), 12).w <= 0)
                {
                    ++mismatches;
                }
                drawText(*m_manager, other.c_str(), Rect(0, 0, 100, 20), kGfTextCenter);
                const auto bitmap = drawText(*m_manager, "Hello World", Rect(5, 5, 205, 30), 0);
                if (std::memcmp(bitmap->Data(), expected->Data(), 320 * 4 * 60) != 0)
                {
                    ++mismatches;
                }
            }
        });
    }
    for (int round = 0; round < 30; ++round)
    {
        drawText(*m_manager, ("main " + std::to_string(round)).c_str(), Rect(0, 0, 300, 20), kGfTextRight);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(m_manager->UseCount(), 0);
}

TEST(GfTextManagerShutdownTest, EndingWithAMeasurementUnderWayAssertsAndKeepsTheManager)
{
    xptest::RecordingDebugSink sink;
    GfInitialize();
    GfTextManager* manager = GfApplication::GetInstance()->GetTextManager();
    std::thread worker;
    {
        // The held lock stops the worker inside GetTextSize with the use count raised, which is
        // the state the shutdown has to meet. The block must end before join, because the worker
        // needs this lock to finish.
        XpSingleLock hold(&manager->cache().m_lock);
        worker = std::thread([manager] { manager->GetTextSize("late caption", 14); });
        while (manager->UseCount() == 0)
        {
            std::this_thread::yield();
        }
        GfUninitialize();
    }
    worker.join(); // the worker finishes on a manager that is still there
    EXPECT_EQ(manager->UseCount(), 0);
    const std::vector<std::string> assertions = sink.Assertions();
    ASSERT_EQ(assertions.size(), 1u);
    EXPECT_NE(assertions[0].find("UseCount() == 0"), std::string::npos);
    // The shutdown left the manager alive because it was in use, so the test deletes it, and only
    // after the worker has finished.
    delete manager;
}

} // namespace
