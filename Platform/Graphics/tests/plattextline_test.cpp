/*
 * Checks measuring, cutting and drawing of single text lines against fixed sizes and real ink.
 * Lines are drawn black into a fresh bitmap, and the ink's bounds or the raw bytes are then
 * compared. The expected numbers belong to the DejaVu Sans font that TextLine asks for, so another
 * font in its place would change them.
 */
#include "GuiTestEnvironment.h"
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"
#include "plat/TextLine.h"
#include "PlatInkTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Registered while globals are initialised, so before the tests run; GoogleTest owns the object
// and deletes it.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment("plattextline"));

std::unique_ptr<plat::Bitmap> drawn(const plat::TextLine& line, double x, double y)
{
    auto bitmap = plat::Bitmap::Create(200, 40, 800, true);
    {
        // The block closes the painter before the bitmap is handed out.
        plat::DrawingContext context(*bitmap);
        line.Draw(context, x, y, 0, 0, 0);
    }
    return bitmap;
}

TEST(PlatTextLineTest, NaturalSizeIsTheAdvanceAndTheLineHeight)
{
    const plat::TextLine::Size hello = plat::TextLine::NaturalSize("Hello World", 14);
    // Sizes are fractional, so they are rounded up to the whole pixels a box would need.
    EXPECT_EQ(std::ceil(hello.width), 80);
    EXPECT_EQ(std::ceil(hello.height), 17);
    const plat::TextLine::Size big = plat::TextLine::NaturalSize("Hello World", 28);
    EXPECT_NEAR(big.width, 2 * hello.width, 1.0); // no hinting: the advance scales with the size

    // Empty text and sizes of zero or less must give an empty line, not an error.
    for (const auto& [text, size] : std::vector<std::pair<std::string, long>>{{"", 14}, {"Hello", 0}, {"Hello", -3}})
    {
        const plat::TextLine::Size none = plat::TextLine::NaturalSize(text, size);
        EXPECT_EQ(none.width, 0) << text << " " << size;
        EXPECT_EQ(none.height, 0);
        EXPECT_EQ(plat::TextLine(text, size, 100, plat::TextLine::Cut::WordBoundary).Length(), 0);
    }
}

TEST(PlatTextLineTest, CutsAtAWordOrElidesTheTail)
{
    struct Case
    {
        const char* text;
        double width;
        plat::TextLine::Cut cut;
        long length; // -1: shorter than the text, more than 0
    };
    // At 200 the text fits, so both cuts leave all 11 characters. At 60 the word cut keeps the
    // space after "Hello" in its count, which makes 6.
    const Case cases[] = {
        {"Hello World", 200, plat::TextLine::Cut::WordBoundary, 11},
        {"Hello World", 200, plat::TextLine::Cut::ElideTail, 11},
        {"Hello World", 60, plat::TextLine::Cut::WordBoundary, 6},         // "Hello "
        {"Hello World", 60, plat::TextLine::Cut::ElideTail, -1},           // "Hello W…"
        {"IMG_0001_FINAL.ZRW", 50, plat::TextLine::Cut::WordBoundary, -1}, // one word: cut anywhere
    };
    for (const Case& c : cases)
    {
        const plat::TextLine line(c.text, 14, c.width, c.cut);
        // The texts are plain ASCII, so bytes and characters are equal in number. An elided text
        // counts its ellipsis as one character, which still leaves "Hello W…" at 8 of 11.
        const long whole = static_cast<long>(std::strlen(c.text));
        if (c.length >= 0)
        {
            EXPECT_EQ(line.Length(), c.length) << c.text << " in " << c.width;
        }
        else
        {
            EXPECT_GT(line.Length(), 0) << c.text << " in " << c.width;
            EXPECT_LT(line.Length(), whole) << c.text << " in " << c.width;
        }
        EXPECT_LE(line.Width(), c.width) << c.text << " in " << c.width;
        EXPECT_EQ(std::ceil(line.Height()), 17);
    }
}

TEST(PlatTextLineTest, DrawsInsideItsBoxAtThePointGiven)
{
    const plat::TextLine line("Hello World", 14, 200, plat::TextLine::Cut::WordBoundary);
    const InkBox at0 = inkBox(*drawn(line, 0, 0));
    ASSERT_GE(at0.left, 0);
    EXPECT_LE(at0.right, std::ceil(line.Width()));
    EXPECT_LE(at0.bottom, std::ceil(line.Height()));
    const InkBox moved = inkBox(*drawn(line, 30, 10));
    // A shift by whole pixels must move the ink by just that much, with the same shape.
    EXPECT_EQ(moved, (InkBox{at0.left + 30, at0.top + 10, at0.right + 30, at0.bottom + 10}));
}

TEST(PlatTextLineTest, ThreadsDrawIntoTheirOwnBitmapsAsMainDoes)
{
    const plat::TextLine reference("Hello World", 14, 200, plat::TextLine::Cut::WordBoundary);
    const std::unique_ptr<plat::Bitmap> expected = drawn(reference, 5, 5);
    // Sized before the threads start, so no slot moves while they write; each thread writes to its
    // own slot only.
    std::vector<std::unique_ptr<plat::Bitmap>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        threads.emplace_back([&results, i] {
            for (int round = 0; round < 20; ++round)
            {
                // Every round builds its own line, so layout runs concurrently as well as drawing.
                const plat::TextLine line("Hello World", 14, 200, plat::TextLine::Cut::WordBoundary);
                results[i] = drawn(line, 5, 5);
            }
        });
    }
    // Draws on this thread while the others are at work, to make them overlap.
    for (int round = 0; round < 20; ++round)
    {
        drawn(reference, 5, 5);
    }
    for (std::thread& thread : threads)
    {
        // The results may be read only after all threads have ended.
        thread.join();
    }
    for (const auto& result : results)
    {
        ASSERT_NE(result, nullptr);
        // Compares all 40 rows of 800 bytes, so even one differing pixel fails.
        EXPECT_EQ(std::memcmp(result->Data(), expected->Data(), 800 * 40), 0);
    }
}

} // namespace
