/*
 * Tests a text control's preferred size, layout invalidation and painting, with GfTextManager as
 * the reference for measures and glyph positions. The drawing tests put the control into a
 * PanelWindow, validate the layout, paint between beginPaint and endPaint, and then read the
 * backing bitmap. The caption test reduces that bitmap and a drawing made by the manager to ink
 * boxes and compares the two.
 */
#include "GfPanelTestSupport.h"
#include "GfTestApp.h"
#include "GfText.h"
#include "GfTextManager.h"

#include <array>
#include <cstdlib>

#include <gtest/gtest.h>

#include "PlatInkTestSupport.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/MainThreadQueue.h"

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its name; the pattern hides leaks whose call stack
    // passes through that library.
    return "leak:libfontconfig.so\n";
}

using gftest::PanelWindow;

namespace
{

using Rect = XpRectTemplate<long>;
using Size = XpSizeTemplate<long>;

const XpColor kInk(10, 20, 200, 255);
const XpColor kPaper(240, 230, 90, 255);
// kPaper in the form pixelAt returns, so the two must change together.
const std::array<int, 4> kPaperPixel{240, 230, 90, 255};

class GfTextTest : public GfTestApp
{
};

// Opens nativeView() to the tests, which need the backing bitmap behind the control.
class ProbeText : public GfText
{
public:
    using GfText::GfText;
    plat::NativeView* peer() const { return nativeView(); }
};

XpSharedPtr<ProbeText> makeText(const char* text, long flags, const Rect& margins, bool transparent = false)
{
    return GfNew<ProbeText>(XpStringT<char>(text), 14, flags, kInk, margins, transparent, kPaper);
}

GfTextManager& textManager()
{
    return *GfApplication::GetInstance()->GetTextManager();
}

std::array<int, 4> pixelAt(const plat::Bitmap& bitmap, long x, long y)
{
    // Rows are stepped by RowBytes, which need not be four bytes times the width. x and y are not
    // range-checked.
    const unsigned char* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The box of the pixels that differ from the paper colour.
InkBox inkOverPaper(const plat::Bitmap& bitmap)
{
    // An opaque panel has full alpha all over, so its ink cannot be found by alpha. The mask gives
    // paper alpha 0 and every other pixel, however faintly tinted, 255 before inkBox measures it.
    auto mask = plat::Bitmap::Create(bitmap.Width(), bitmap.Height(), bitmap.Width() * 4, true);
    for (long y = 0; y < bitmap.Height(); ++y)
    {
        for (long x = 0; x < bitmap.Width(); ++x)
        {
            const bool paper = pixelAt(bitmap, x, y) == kPaperPixel;
            mask->Data()[y * mask->RowBytes() + x * 4 + 3] = paper ? 0 : 255;
        }
    }
    return inkBox(*mask);
}

// Where the text manager itself inks the caption in that rectangle, on a transparent bitmap.
InkBox referenceInk(const char* text, const Rect& rect, long flags, long width, long height)
{
    auto bitmap = plat::Bitmap::Create(width, height, width * 4, true);
    plat::DrawingContext context(*bitmap);
    // Draw gets null for its first two arguments, so it is the current context that leads it to
    // the bitmap. The scope is declared after the context and therefore ends before it.
    const plat::CurrentContextScope current(&context);
    textManager().Draw(nullptr, nullptr, XpStringT<char>(text), rect, 14, kInk, flags);
    return inkBox(*bitmap);
}

bool within(const InkBox& got, const InkBox& expected, long tolerance)
{
    return std::abs(got.left - expected.left) <= tolerance && std::abs(got.top - expected.top) <= tolerance &&
           std::abs(got.right - expected.right) <= tolerance && std::abs(got.bottom - expected.bottom) <= tolerance;
}

// A fixed size counts only if it has a width. Otherwise the margins are added to the natural size,
// 80 + 8 + 5 = 93 by 17 + 2 + 2 = 21, and empty text leaves just 13 x 4.
TEST_F(GfTextTest, PreferredSize)
{
    const Size natural = textManager().GetTextSize(XpStringT<char>("Hello World"), 14);
    ASSERT_EQ(natural, Size(80, 17));
    struct Case
    {
        const char* name;
        const char* text;
        Size fixed;
        Size expected;
    };
    const Case cases[] = {
        {"fixed", "Hello World", Size(80, 0), Size(80, 0)},
        {"none: natural and the insets", "Hello World", Size(0, 0), Size(93, 21)},
        {"a fixed height alone is none", "Hello World", Size(0, 30), Size(93, 21)},
        {"empty text: the insets", "", Size(0, 0), Size(13, 4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto text = makeText(c.text, 0, Rect(8, 2, 5, 2));
        text->setFixedSize(c.fixed);
        EXPECT_EQ(text->getPreferredSize(), c.expected);
    }
}

TEST_F(GfTextTest, ChangingTheTextInvalidatesTheLayoutOnlyOnAChange)
{
    PanelWindow<> w(200, 40);
    auto text = makeText("Hello World", 0, Rect(0, 0, 0, 0));
    text->setFullRect(Rect(0, 0, 200, 40));
    w.root->addChild(text);
    w.root->validateLayout();
    // Work queued while the control was added has to run out first, so that the layout flag below
    // reflects setText alone.
    ASSERT_TRUE(PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; }));
    EXPECT_EQ(text->getText(), XpStringT<char>("Hello World"));
    ASSERT_FALSE(text->isLayoutInvalidated());

    text->setText(XpStringT<char>("Hello World"));
    EXPECT_FALSE(text->isLayoutInvalidated());

    text->setText(XpStringT<char>("Hi"));
    EXPECT_EQ(text->getText(), XpStringT<char>("Hi"));
    EXPECT_TRUE(text->isLayoutInvalidated());
    EXPECT_EQ(text->getPreferredSize(), textManager().GetTextSize(XpStringT<char>("Hi"), 14));
    // There is no validateLayout call here: the change itself must have scheduled the layout pass
    // that clears the flag.
    ASSERT_TRUE(PumpUntil([&] { return !text->isLayoutInvalidated(); }));
}

TEST_F(GfTextTest, CaptionsAreDrawnWhereTheFlagsSay)
{
    struct Case
    {
        const char* name;
        const char* text;
        long flags;
    };
    const Case cases[] = {
        {"left", "Hello World", kGfTextVCenter},
        {"centred", "Hello World", kGfTextCenter | kGfTextVCenter},
        {"right", "Hello World", kGfTextRight | kGfTextBottom},
        {"elided", "A caption much too long for its narrow panel", kGfTextEllipsis},
    };
    const Rect margins(8, 2, 5, 2);
    const Rect full(10, 5, 190, 35);
    // The room for the caption in the control's own coordinates. The panel is 180 x 30, so this
    // runs from 8, 2 to 175, 28.
    const Rect inner(margins.left, margins.top, full.Width() - margins.right, full.Height() - margins.bottom);
    PanelWindow<> w(200, 40);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto text = makeText(c.text, c.flags, margins);
        text->setFullRect(full);
        w.root->addChild(text);
        w.root->validateLayout();
        GfPaintInfo info;
        GfPainter* painter = text->beginPaint(&info);
        ASSERT_NE(painter, nullptr);
        text->paint(painter);
        text->endPaint();
        plat::Bitmap* backing = text->peer()->Backing();
        ASSERT_NE(backing, nullptr);
        ASSERT_EQ(backing->Width(), full.Width());

        EXPECT_EQ(pixelAt(*backing, 0, 0), kPaperPixel);
        const InkBox ink = inkOverPaper(*backing);
        const InkBox expected = referenceInk(c.text, inner, c.flags, full.Width(), full.Height());
        // Makes sure the reference has ink, since two blank drawings would agree as well.
        ASSERT_GE(expected.left, 0);
        EXPECT_TRUE(within(ink, expected, 1)) << "ink " << ink.left << "," << ink.top << " " << ink.right << ","
                                               << ink.bottom << " expected " << expected.left << ","
                                               << expected.top << " " << expected.right << "," << expected.bottom;
        EXPECT_GE(ink.left, inner.left);
        EXPECT_LT(ink.right, inner.right);
        w.root->removeChild(text);
    }
}

TEST_F(GfTextTest, TransparentTextDrawsNoBackground)
{
    PanelWindow<> w(200, 40);
    auto text = makeText("Hello World", 0, Rect(0, 0, 0, 0), true);
    text->setFullRect(Rect(0, 0, 200, 40));
    w.root->addChild(text);
    w.root->validateLayout();
    EXPECT_TRUE(text->isPaintTransparent());
    GfPaintInfo info;
    GfPainter* painter = text->beginPaint(&info);
    ASSERT_NE(painter, nullptr);
    // Black goes in first, so that paper painted by the control would show. The text is about 80 x
    // 17 and starts at the top left, so it does not reach the corner at 199, 39 that is read
    // below.
    painter->fillAll(XpColor(0, 0, 0, 255));
    text->paint(painter);
    text->endPaint();
    const plat::Bitmap& backing = *text->peer()->Backing();
    EXPECT_EQ(pixelAt(backing, 199, 39), (std::array<int, 4>{0, 0, 0, 255}));
}

} // namespace
