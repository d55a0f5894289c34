// The panel scene, its painter on a real view's backing bitmap and the bitmap font, with font strips and
// pictures generated here into a private resource folder.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RpBitmapText.h"
#include "RpObject.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/NativeView.h"
#include "plat/StandardFolders.h"

namespace fs = std::filesystem;
using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;

namespace
{

// Builds font strips and small pictures in a temporary folder, points the resource lookup there,
// and checks item states, mouse handling, blinking, painting and bitmap text against exact values.
// The environment has to run before the tests, because they fetch strips and pictures by name from
// that folder. Pixel tests paint through a surface onto a view's backing bitmap and read the same
// bitmap back against a blue ground. The resource folder is shared by the whole run, so a test
// that redirects it has to put it back.
constexpr long kStripHeight = 10;

// Glyph i of the character set is (2 + i % 3) pixels wide.
long GlyphWidth(long index)
{
    // Widths repeat 2, 3, 4, so neighbouring glyphs differ and a swapped or shifted glyph shows up
    // in the positions. The tests use "1" and "2" as glyphs 1 and 2, which are 3 and 4 pixels
    // wide.
    return 2 + index % 3;
}

// A strip in the panel's convention; `widths` gives each glyph's width (0: two markers side by side).
QImage MakeStrip(const std::vector<long>& widths)
{
    long total = 0;
    for (long w : widths)
    {
        // Each glyph takes its own columns plus one for its marker. Widths {3, 2, 0, 4} give 4 + 3
        // + 1 + 5 = 13 columns, with markers at 3, 6, 7 and 12.
        total += w + 1;
    }
    QImage strip(static_cast<int>(total), kStripHeight, QImage::Format_RGBA8888);
    strip.fill(QColor(0, 0, 0, 0));
    long x = 0;
    for (long w : widths)
    {
        for (long column = x; column < x + w; ++column)
        {
            // Row 0 is left to the markers, so ink covers rows 1 to 9. That is why text drawn with
            // its top at 10 is expected to show ink from row 11 up to, but not including, row 20.
            for (int y = 1; y < kStripHeight; ++y)
            {
                // White ink with varying alpha, as anti-aliased glyph edges have.
                strip.setPixelColor(static_cast<int>(column), y, QColor(255, 255, 255, y == 1 ? 128 : 255));
            }
        }
        strip.setPixelColor(static_cast<int>(x + w), 0, QColor(255, 0, 255, 255));
        x += w + 1;
    }
    return strip;
}

std::vector<long> FullWidths()
{
    std::vector<long> widths;
    // The count has to match the character set: the layout tests expect exactly 30 glyphs from a
    // full strip.
    for (long i = 0; i < 30; ++i)
    {
        widths.push_back(GlyphWidth(i));
    }
    return widths;
}

class PanelEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        plat::Application::Ensure();
        char pattern[] = "/tmp/remotepanel-XXXXXX";
        // mkdtemp replaces the X characters in the array itself, so the pattern has to be a
        // writable array and may be copied into s_root only after this call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_root = pattern;
        const fs::path images = fs::path(s_root) / "Tetherdesk" / "Images";
        fs::create_directories(images);
        ASSERT_TRUE(
            MakeStrip(FullWidths()).save(QString::fromStdString((images / "Text_18pt.png").string())));
        // The name is in upper case on purpose: the test that loads size 28 relies on strips being
        // found without regard to case.
        ASSERT_TRUE(
            MakeStrip(FullWidths()).save(QString::fromStdString((images / "TEXT_28PT.png").string())));
        // The third glyph is cut off by a second marker right after the second one.
        ASSERT_TRUE(
            MakeStrip({3, 2, 0, 4}).save(QString::fromStdString((images / "Text_30pt.png").string())));
        // The strip starts with its marker: no first glyph.
        ASSERT_TRUE(MakeStrip({0, 3, 3}).save(QString::fromStdString((images / "Text_31pt.png").string())));
        QImage picture(100, 50, QImage::Format_RGBA8888);
        picture.fill(QColor(0, 200, 0, 255));
        ASSERT_TRUE(picture.save(QString::fromStdString((images / "wide.png").string())));
        QImage icon(6, 4, QImage::Format_RGBA8888);
        icon.fill(QColor(255, 255, 255, 255));
        icon.setPixelColor(0, 0, QColor(255, 255, 255, 100)); // white, half covered
        icon.setPixelColor(1, 0, QColor(254, 255, 255, 255)); // nearly white stays
        icon.setPixelColor(2, 0, QColor(10, 20, 30, 255));
        ASSERT_TRUE(icon.save(QString::fromStdString((images / "icon.png").string())));
        plat::SetResourceFolderOverride(s_root);
        RpForgetBundleImages();
    }
    void TearDown() override
    {
        plat::SetResourceFolderOverride("");
        // With an error code passed in, remove_all reports a failure through it instead of
        // throwing, so a failed cleanup does not end the test run.
        std::error_code ignored;
        fs::remove_all(s_root, ignored);
    }
    static std::string s_root;
};
std::string PanelEnvironment::s_root;

// The initialiser registers the environment before main runs. GoogleTest takes ownership of it and
// deletes it, so it must be created with new and never freed here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PanelEnvironment);

// A view of its own with the painter over its backing bitmap.
class Canvas
{
public:
    explicit Canvas(long width = 120, long height = 60)
        : m_view(plat::NativeView::Create(nullptr, nullptr, plat::ViewRect{0, 0, width, height})),
          m_surface(m_view.get())
    {
        Clear();
    }
    RpPainter Painter() { return RpPainter(&m_surface); }
    plat::Bitmap& Pixels() { return *m_view->Backing(); }
    // Blue is the ground that Ink() measures against, so anything a test draws in exactly this
    // colour counts as not drawn.
    void Clear() { Pixels().Image().fill(QColor(0, 0, 255, 255)); }
    QColor At(long x, long y)
    {
        return Pixels().Image().pixelColor(static_cast<int>(x), static_cast<int>(y));
    }
    // Alpha is not compared, only the three colour channels.
    bool Is(long x, long y, int r, int g, int b)
    {
        const QColor c = At(x, y);
        return c.red() == r && c.green() == g && c.blue() == b;
    }
    // The bounding box of the pixels that differ from the blue ground.
    Rect Ink()
    {
        // The box starts inside out, with left and top beyond the canvas sizes used here and right
        // and bottom at -1, so the first differing pixel sets all four sides. Right and bottom are
        // exclusive: a single pixel at (10, 11) gives Rect(10, 11, 11, 12). If right is still -1
        // at the end, nothing was drawn and the result is the zero rectangle.
        Rect box(1 << 20, 1 << 20, -1, -1);
        for (long y = 0; y < Pixels().Height(); ++y)
        {
            for (long x = 0; x < Pixels().Width(); ++x)
            {
                if (!Is(x, y, 0, 0, 255))
                {
                    box.SetRect(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                                std::max(box.bottom, y + 1));
                }
            }
        }
        return box.right < 0 ? Rect(0, 0, 0, 0) : box;
    }

private:
    // The order of these two members matters: the surface is built from the view's pointer, so the
    // view has to be constructed first and destroyed last.
    std::unique_ptr<plat::NativeView> m_view;
    RpNSViewSurface m_surface;
};

// Fills its rectangle whatever its state, so the colour of a pixel tells which item was painted
// last there.
class Box : public RpObject
{
public:
    Box(long id, long state, const Rect& rect, QColor colour = Qt::red)
        : RpObject(id, state), m_colour(colour)
    {
        SetRect(rect);
    }
    void Draw(RpPainter& painter) override
    {
        painter.FillRect(GetRect(), XpColor(m_colour.red(), m_colour.green(), m_colour.blue(), 255));
    }

private:
    QColor m_colour;
};

// The returned pointer refers to the same item the view was given, so a test can change the item's
// state and compare it with what the view returns. The order of the calls matters: for hits the
// earlier item wins, in drawing the later one ends on top.
XpSharedPtr<RpObject> AddBox(RpView& view, long id, long state, const Rect& rect, QColor colour = Qt::red)
{
    XpSharedPtr<RpObject> box(new Box(id, state, rect, colour));
    view.AddObject(box);
    return box;
}

} // namespace

// The return value reports the net effect, not whether bits were named. Setting and clearing 0x1
// on a state of 0x0 ends at 0x0 and returns false, and so does setting a bit that 0x10001 already
// has.
TEST(RpObjectTest, ModifyStateClearWinsOverSetAndReportsOnlyChanges)
{
    struct Case
    {
        long before, set, clear, toggle, after;
        bool changed;
    };
    const Case cases[] = {
        {0x1, 0x1, 0x1, 0, 0x0, true},  // clear wins over set
        {0x0, 0x1, 0x1, 0, 0x0, false}, // nothing was set: no change
        {0x0, 0, 0, 0x8, 0x8, true},    // toggles to hidden
        {0x8, 0, 0, 0x8, 0x0, true},    // and back
        {0x10001, 0x1, 0, 0, 0x10001, false},
    };
    for (const Case& c : cases)
    {
        Box item(1, c.before, Rect());
        EXPECT_EQ(item.ModifyState(c.set, c.clear, c.toggle), c.changed) << std::hex << c.before;
        EXPECT_EQ(item.GetState(), c.after) << std::hex << c.before;
    }
    Box item(1, 0, Rect());
    item.SetVisible(false);
    EXPECT_FALSE(item.IsVisible());
    item.Select(true);
    EXPECT_TRUE(item.IsSelected());
    EXPECT_TRUE(item.CheckState(0x9));
}

// Rectangles include their left and top edges but not their right and bottom ones: an item from 10
// to 30 is hit at 29 and missed at 30.
TEST(RpObjectTest, HitTestEdgesAndOrder)
{
    RpView view(1.0, 1.0, 0);
    auto first = AddBox(view, 1, 0, Rect(10, 10, 30, 20));
    auto second = AddBox(view, 2, 0, Rect(20, 15, 40, 25));
    long part = 0;
    struct Case
    {
        long x, y;
        RpObject* hit;
    };
    const Case cases[] = {
        {10, 10, first.get()},  {29, 19, first.get()}, {30, 12, nullptr}, // right edge of the first misses it
        {12, 20, nullptr},      {9, 12, nullptr},      {12, 9, nullptr},  // bottom, left, above
        {25, 17, first.get()}, // the overlap goes to the earlier item
        {35, 22, second.get()}, {40, 22, nullptr},     {35, 25, nullptr},
    };
    for (const Case& c : cases)
    {
        // Reset in each round, so that a part number left by the previous hit cannot pass for this
        // one's result. A hit is expected to give 1 and a miss to leave 0.
        part = 0;
        EXPECT_EQ(view.HitTest(Point(c.x, c.y), part), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(part, c.hit != nullptr ? 1 : 0);
    }
    // A hidden item takes no part in hit testing, so the overlap now belongs to the second item.
    first->SetVisible(false);
    EXPECT_EQ(view.HitTest(Point(25, 17), part), second.get());
}

TEST(RpObjectTest, MouseOverMovesInOneStepAndPressKeepsSelection)
{
    RpView view(1.0, 1.0, 0);
    auto a = AddBox(view, 1, RpState::clickable, Rect(0, 0, 10, 10));
    auto b = AddBox(view, 2, RpState::clickable, Rect(20, 0, 30, 10));
    auto plain = AddBox(view, 3, 0, Rect(40, 0, 50, 10));
    // The redraw request is cleared before each step whose request is checked; otherwise one left
    // from an earlier step would hide a missing one.
    view.RequireRedraw(false);

    view.MouseMove(Point(5, 5), 0);
    EXPECT_TRUE(a->CheckState(RpState::mouseOver));
    EXPECT_TRUE(view.IsNeedRedraw());
    view.RequireRedraw(false);
    view.MouseMove(Point(6, 6), 0); // inside the same item
    EXPECT_FALSE(view.IsNeedRedraw());
    view.MouseMove(Point(25, 5), 0);
    EXPECT_FALSE(a->CheckState(RpState::mouseOver));
    EXPECT_TRUE(b->CheckState(RpState::mouseOver));
    EXPECT_TRUE(view.IsNeedRedraw());
    view.RequireRedraw(false);
    view.MouseMove(Point(45, 5), 0); // an item that takes no mouse-over clears the mark
    EXPECT_FALSE(b->CheckState(RpState::mouseOver));
    EXPECT_TRUE(view.IsNeedRedraw());
    view.RequireRedraw(false);
    view.MouseMove(Point(100, 5), 0); // nothing marked, nothing to redraw
    EXPECT_FALSE(view.IsNeedRedraw());

    // Pressing an item that is not clickable neither selects it nor gives it the focus.
    view.MouseLButtonDown(Point(45, 5), 0); // not clickable
    EXPECT_FALSE(plain->IsSelected());
    EXPECT_FALSE(view.GetFocusedObject());
    view.MouseLButtonDown(Point(5, 5), 0);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(view.IsNeedRedraw());
    // Releasing the button drops the pressed item but keeps the focused one.
    view.MouseLButtonUp(Point(5, 5), 0);
    EXPECT_FALSE(view.GetPressedObject());
    EXPECT_EQ(view.GetFocusedObject(), a);

    // Select() acts on the item alone, so a stays selected beside b. The press that follows finds
    // b already selected: it does not deselect a and asks for no redraw, yet the pressed and
    // focused items both move to b.
    b->Select(true); // both selected: pressing one already selected changes nothing
    view.RequireRedraw(false);
    view.MouseLButtonDown(Point(25, 5), 0);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(view.IsNeedRedraw());
    EXPECT_EQ(view.GetPressedObject(), b);
    EXPECT_EQ(view.GetFocusedObject(), b);
    view.InitializeFocusedObject();
    EXPECT_FALSE(view.GetFocusedObject());
    EXPECT_EQ(view.findObject(b.get()), b);
    // Item 1 exists, but it is a plain Box and not a text item, so the lookup by id gives null.
    EXPECT_FALSE(view.GetTextObject(1));
}

TEST(RpObjectTest, BlinkKeepsPhaseAndIgnoresNonPositiveIntervals)
{
    RpView view(1.0, 1.0, 0);
    auto blinking = AddBox(view, 1, RpState::blinking, Rect(0, 0, 5, 5));
    auto zero = AddBox(view, 2, RpState::blinking, Rect(0, 0, 5, 5));
    auto negative = AddBox(view, 3, RpState::blinking, Rect(0, 0, 5, 5));
    blinking->SetBlinkInterval(300);
    negative->SetBlinkInterval(-5);
    EXPECT_TRUE(view.HasBlinkingObject());
    view.RequireRedraw(false);

    // The blink time moves to the last whole multiple of the interval, not to the current time:
    // with 300 and a call at 1000 it becomes 900. The next change is therefore due at 1200, and
    // late timer calls do not shift the rhythm.
    EXPECT_TRUE(view.UpdateTimer(1000));
    EXPECT_EQ(blinking->GetLastBlinkTime(), 900);
    EXPECT_FALSE(blinking->IsVisible());
    EXPECT_TRUE(view.IsNeedRedraw());
    view.RequireRedraw(false);
    EXPECT_FALSE(view.UpdateTimer(1199)); // 900 + 300 not reached
    EXPECT_FALSE(view.IsNeedRedraw());
    EXPECT_TRUE(view.UpdateTimer(1200));
    EXPECT_TRUE(blinking->IsVisible());
    // The times first jump back behind the last call and then far ahead. Items without a positive
    // interval have to stay visible through all of them.
    for (long now : {0L, 1L, 5000L, 1L << 40})
    {
        view.UpdateTimer(now);
    }
    EXPECT_TRUE(zero->IsVisible());
    EXPECT_TRUE(negative->IsVisible());
}

TEST(RpPainterTest, FillsAndFramesArePixelExact)
{
    Canvas canvas;
    RpPainter painter = canvas.Painter();
    const Rect r(10, 10, 20, 16);
    // The fill leaves out the four corner pixels only. The bounding box still equals r, because
    // the pixels next to the corners reach each edge.
    painter.FillRoundRect(r, g_whiteColor);
    EXPECT_EQ(canvas.Ink(), r);
    for (auto [x, y] : {std::pair{10L, 10L}, {19L, 10L}, {10L, 15L}, {19L, 15L}})
    {
        EXPECT_TRUE(canvas.Is(x, y, 0, 0, 255)) << x << "," << y;
    }
    EXPECT_TRUE(canvas.Is(11, 10, 255, 255, 255));
    EXPECT_TRUE(canvas.Is(10, 11, 255, 255, 255));

    canvas.Clear();
    // The frame lies inside the rectangle and is one pixel thick: (10, 13) is inked, while (11,
    // 11) is still ground.
    painter.FrameRect(r, g_orangeColor);
    EXPECT_EQ(canvas.Ink(), r);
    EXPECT_TRUE(canvas.Is(10, 13, 255, 89, 15));
    EXPECT_TRUE(canvas.Is(19, 15, 255, 89, 15));
    EXPECT_TRUE(canvas.Is(11, 11, 0, 0, 255));

    canvas.Clear();
    // This frame lies outside the rectangle and is two pixels thick, so 10 to 20 across becomes 8
    // to 22, here with its corners filled.
    painter.RoundRect(r, g_orangeColor);
    EXPECT_EQ(canvas.Ink(), Rect(8, 8, 22, 18));
    EXPECT_TRUE(canvas.Is(8, 8, 255, 89, 15));
    EXPECT_TRUE(canvas.Is(21, 17, 255, 89, 15));
    EXPECT_TRUE(canvas.Is(10, 10, 0, 0, 255)); // the rectangle itself stays untouched

    canvas.Clear();
    const RpImage picture = RpBundleImage("WIDE"); // by name without regard to case
    ASSERT_TRUE(picture);
    // Three empty cases: zero width in the first set of coordinates, zero width in the second, and
    // a rectangle whose left equals its right. Each has to leave the canvas untouched.
    painter.DrawImage(picture.get(), 0, 0, 0, 10, 0, 0, 10, 10, 255);
    painter.DrawImage(picture.get(), 0, 0, 10, 10, 0, 0, 0, 10, 255);
    painter.DrawImage(picture.get(), Rect(5, 5, 5, 40), 255, false);
    EXPECT_EQ(canvas.Ink(), Rect(0, 0, 0, 0));
    EXPECT_FALSE(RpBundleImage("missing"));
}

TEST(RpPainterTest, ViewDrawsGroundBandAndItemsInOrder)
{
    Canvas canvas(120, 60);
    RpView view(1.0, 1.5, 7);
    view.SetRect(Rect(0, 0, 120, 60));
    AddBox(view, 1, 0, Rect(10, 5, 40, 20), QColor(255, 0, 0));
    AddBox(view, 2, 0, Rect(30, 10, 50, 25), QColor(0, 255, 0));
    RpPainter painter = canvas.Painter();
    // Drawing also clears the redraw request, which is why the second Draw below paints nothing on
    // the cleared canvas.
    view.Draw(painter);
    EXPECT_FALSE(view.IsNeedRedraw());
    // 1.5 * 29 is 43.5 and the cast cuts it to 43, so the band starts at row 60 - 43 = 17 and runs
    // to the bottom row, 59.
    const long band = 60 - static_cast<long>(1.5 * 29); // 43 rows black above the band
    EXPECT_TRUE(canvas.Is(0, band - 1, 0, 0, 0));
    EXPECT_TRUE(canvas.Is(0, band, 67, 67, 67));
    EXPECT_TRUE(canvas.Is(119, 59, 67, 67, 67));
    EXPECT_TRUE(canvas.Is(35, 15, 0, 255, 0)); // the later item on top
    EXPECT_TRUE(canvas.Is(15, 15, 255, 0, 0));

    canvas.Clear();
    view.Draw(painter); // nothing asked for a redraw
    EXPECT_EQ(canvas.Ink(), Rect(0, 0, 0, 0));
}

TEST(RpPainterTest, ImageItemPlacement)
{
    Canvas canvas;
    RpPainter painter = canvas.Painter();
    struct Case
    {
        long state;
        Rect rect, drawn;
    };
    // The picture is 100 by 50. Fitted into 40 by 40 it keeps its proportions and becomes 40 by
    // 20, centred with 10 rows free above and below, hence 15 to 35. Stretched, it fills the
    // rectangle. At its own size it is centred on (30, 25), which gives -20 to 80 across and 0 to
    // 50 down.
    const Case cases[] = {
        {RpState::fitted, Rect(10, 5, 50, 45), Rect(10, 15, 50, 35)},
        {RpState::stretched, Rect(10, 5, 50, 45), Rect(10, 5, 50, 45)},
        {0, Rect(10, 5, 50, 45), Rect(0, 0, 80, 50)}, // own size, centred: from x -20, clipped by the view
    };
    for (const Case& c : cases)
    {
        canvas.Clear();
        RpObjectImage item(1, c.state);
        item.SetRect(c.rect);
        item.SetPixmap(0, "wide");
        // A name that cannot be found leaves null under its own key and does not disturb the
        // picture under key 0.
        item.SetPixmap(1, "no such picture");
        EXPECT_FALSE(item.GetPixmap(1));
        item.Draw(painter);
        EXPECT_EQ(canvas.Ink(), c.drawn) << std::hex << c.state;
    }
    canvas.Clear();
    RpObjectImage item(1, RpState::selected); // the selected picture (key | 0x10) is missing
    item.SetRect(Rect(0, 0, 40, 40));
    item.SetPixmap(0, "wide");
    // There is no fallback to the normal picture: a selected item without its selected picture
    // draws nothing, although key 0 is filled.
    item.Draw(painter);
    EXPECT_EQ(canvas.Ink(), Rect(0, 0, 0, 0));
}

TEST(RpPainterTest, TextItemIconSelectionAndHiddenState)
{
    RpObjectText item(5, RpState::clickable);
    EXPECT_EQ(item.GetFontSize(), 12);
    EXPECT_EQ(item.GetTextAlign(), 5);
    item.SetPixmap("icon");
    ASSERT_TRUE(item.GetIconImage());
    // Converted to a format without premultiplied alpha, so that the colour of the half covered
    // pixel can be compared exactly. Only pure white turns orange, and it keeps its alpha, here
    // 100.
    const QImage selected = item.GetSelectedIconImage()->Image().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(selected.pixelColor(0, 0), QColor(255, 89, 15, 100));
    EXPECT_EQ(selected.pixelColor(1, 0), QColor(254, 255, 255, 255));
    EXPECT_EQ(selected.pixelColor(2, 0), QColor(10, 20, 30, 255));
    EXPECT_EQ(selected.pixelColor(3, 3), QColor(255, 89, 15, 255));

    Canvas canvas;
    RpPainter painter = canvas.Painter();
    item.SetRect(Rect(20, 20, 100, 40));
    item.SetText("12");
    item.SetFontSize(18);
    item.SetTextAlign(0); // top left, right after the icon
    item.Select(true);
    item.Draw(painter);
    // The frame reaches two pixels beyond the item on each side: 20 - 2 = 18 and 100 + 2 = 102
    // across, 18 to 42 down.
    EXPECT_EQ(canvas.Ink(), Rect(18, 18, 102, 42)); // the selection frame outside the rectangle
    EXPECT_TRUE(canvas.Is(26, 29, 255, 89, 15));    // the recoloured icon at left + 4
    EXPECT_TRUE(canvas.Is(25, 28, 254, 255, 255));  // its nearly white pixel kept, at (left + 4, top + 8)
    EXPECT_TRUE(canvas.Is(21, 20, 59, 21, 3));      // the selection fill
    EXPECT_TRUE(canvas.Is(20, 20, 0, 0, 255));      // without its corner pixels
    EXPECT_TRUE(canvas.Is(38, 22, 255, 89, 15));    // the first glyph at left + icon width + 8

    canvas.Clear();
    item.Select(false);
    item.SetVisible(false);
    item.Draw(painter);
    // No icon, but the text is still drawn, now from the rectangle's left.
    EXPECT_EQ(canvas.Ink(), Rect(20, 21, 20 + GlyphWidth(1) + GlyphWidth(2), 30));
    // Row 22 is checked rather than 21, because the first ink row is half transparent and blends
    // with the blue; the second one is opaque and gives pure white.
    EXPECT_TRUE(canvas.Is(20, 22, 255, 255, 255));
}

// --- bitmap font ------------------------------------------------------------------------------------

namespace
{

// Where the glyphs of `text` land when drawn top-left at (0, 0) at 18 in white: their x positions.
std::vector<long> GlyphXs(const char* text)
{
    // A new font for each call, so no case depends on what an earlier one cached.
    RpBitmapText font;
    std::vector<XpSharedPtr<RpBitmapText::CharData>> items;
    font.parseText(text, 18, g_whiteColor, items);
    std::vector<long> xs;
    long x = 0;
    for (const auto& item : items)
    {
        // Spacers have height 0. They move x forward but are not listed, so "1#5w2" gives the
        // positions 0 and 3 + 5 = 8.
        if (item->height > 0)
        {
            xs.push_back(x);
        }
        x += item->width;
    }
    return xs;
}

} // namespace

TEST(RpBitmapTextTest, MarkupTable)
{
    const long w1 = GlyphWidth(1);
    const long w2 = GlyphWidth(2);
    struct Case
    {
        const char* text;
        std::vector<long> xs;
    };
    // A number before w gives the width of a gap; without one the gap is 0. Large numbers stop at
    // 4096, even with forty digits, where a plain conversion would overflow. The limit applies to
    // the value and not to the number of digits, so a long run of zeros before a 9 still gives 9.
    // An escape that the text ends in, as in "12#12", yields no glyph.
    const Case cases[] = {
        {"12", {0, w1}},
        {"#18s12", {0, w1}},
        {"1#w2", {0, w1}},
        {"1#0w2", {0, w1}},
        {"1#5w2", {0, w1 + 5}},
        {"12#12", {0, w1}},
        {"##5", {0}},
        {"1\xC3\xA9!2", {0, w1}}, // characters outside the set are skipped
        {"1#5q2", {0, w1}},       // an unknown escape is consumed
        {"1#9999999999999999999999999999999999999999w2", {0, w1 + 4096}},
        {"1#0000000000000000000000000000000000000009w2", {0, w1 + 9}},
        {"1#999999999w2", {0, w1 + 4096}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GlyphXs(c.text), c.xs) << c.text;
    }
    RpBitmapText font;
    // The measured height is that of the whole strip, marker row included, so "12" is 3 + 4 = 7
    // wide and 10 high although its ink is only 9 high.
    EXPECT_EQ(font.getTextSize("12", 18, g_whiteColor), XpSizeTemplate<long>(w1 + w2, kStripHeight));
    EXPECT_EQ(font.getTextSize("12", 19, g_whiteColor), XpSizeTemplate<long>(0, 0));
    std::vector<XpSharedPtr<RpBitmapText::CharData>> items;
    // The gap adds to the width, 3 + 7 = 10, but with a spacer at the end the height comes out as
    // 0, even though a glyph stands before it.
    EXPECT_TRUE(font.parseText("1#7w", 18, g_whiteColor, items));
    EXPECT_EQ(RpBitmapText::getTextSize(items), XpSizeTemplate<long>(w1 + 7, 0));
}

TEST(RpBitmapTextTest, DrawingPlacesGlyphsAndFallsBack)
{
    Canvas canvas(120, 60);
    RpPainter painter = canvas.Painter();
    RpBitmapText font;
    const Rect rect(10, 10, 110, 50);
    const long w = GlyphWidth(1) + GlyphWidth(2);
    struct Case
    {
        long flags;
        Rect ink;
    };
    // The text is 7 by 10 in an area of 100 by 40. Centred, it starts at 10 + 93 / 2 = 56 across
    // and 10 + 30 / 2 = 25 down; at the bottom it starts at 50 - 10 = 40. Ink begins one row lower
    // each time, hence 26 and 41.
    const Case cases[] = {
        {0x0, Rect(10, 11, 10 + w, 20)},
        {0x2, Rect(110 - w, 11, 110, 20)},
        {0x1 | 0x4, Rect(10 + (100 - w) / 2, 26, 10 + (100 - w) / 2 + w, 35)},
        {0x8, Rect(10, 41, 10 + w, 50)},
    };
    for (const Case& c : cases)
    {
        canvas.Clear();
        EXPECT_TRUE(font.Draw(&painter, "12", rect, 18, c.flags, g_whiteColor));
        EXPECT_EQ(canvas.Ink(), c.ink) << c.flags;
    }
    // "#18s" at 18 draws exactly as without it.
    canvas.Clear();
    font.Draw(&painter, "12", rect, 18, 5, g_orangeColor);
    // A deep copy, because the canvas is cleared and painted again before the two pictures are
    // compared.
    const QImage plain = canvas.Pixels().Image().copy();
    canvas.Clear();
    font.Draw(&painter, "#18s12", rect, 18, 5, g_orangeColor);
    EXPECT_EQ(canvas.Pixels().Image(), plain);
    EXPECT_TRUE(canvas.Is(canvas.Ink().left, 27, 255, 89, 15));

    // A trailing spacer measures height 0: centred vertically it starts at top + height / 2.
    canvas.Clear();
    EXPECT_TRUE(font.Draw(&painter, "1#3w", rect, 18, 0x4, g_whiteColor));
    EXPECT_EQ(canvas.Ink(), Rect(10, 31, 10 + GlyphWidth(1), 40));

    // Nothing drawable: no bitmap text, the system font draws it instead.
    canvas.Clear();
    // One text has no character in the set, the other has no strip at its size. Both return false
    // and leave the canvas untouched, so the caller can still draw the text another way.
    EXPECT_FALSE(font.Draw(&painter, "qqq", rect, 18, 5, g_whiteColor));
    EXPECT_FALSE(font.Draw(&painter, "12", rect, 19, 5, g_whiteColor));
    EXPECT_EQ(canvas.Ink(), Rect(0, 0, 0, 0));
    painter.DrawBitmapText("qqq", rect, 18, 5, g_whiteColor);
    const Rect ink = canvas.Ink();
    // The system font's shapes differ between machines, so only the presence of ink and its left
    // and right limits are checked.
    EXPECT_GT(ink.Width(), 0);
    EXPECT_GE(ink.left, rect.left);
    EXPECT_LE(ink.right, rect.right);
}

TEST(RpBitmapTextTest, CachesAndLayouts)
{
    RpBitmapText font;
    // Images are cached by size and colour. White hands out the shared strip itself, while another
    // colour gets a recoloured image of its own, which the same request returns again. A failed
    // lookup takes an entry too, so the count goes 1, 2, 3.
    const RpImage white = font.LoadImageResource(18, g_whiteColor);
    ASSERT_TRUE(white);
    EXPECT_EQ(white, RpBundleImage("Text_18pt")); // the strip itself, not a copy
    EXPECT_EQ(font.CachedImageCount(), 1u);
    const RpImage orange = font.LoadImageResource(18, g_orangeColor);
    EXPECT_NE(orange, white);
    EXPECT_EQ(font.LoadImageResource(18, g_orangeColor), orange);
    EXPECT_EQ(font.CachedImageCount(), 2u);
    const QImage recoloured = orange->Image().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(recoloured.pixelColor(0, 1), QColor(255, 89, 15, 128));
    EXPECT_EQ(recoloured.pixelColor(GlyphWidth(0), 0), QColor(255, 0, 255, 255)); // markers stay

    // No strip for a size: null, kept as null.
    EXPECT_FALSE(font.LoadImageResource(19, g_whiteColor));
    EXPECT_EQ(font.CachedImageCount(), 3u);
    EXPECT_FALSE(font.CacheCharData(19));
    EXPECT_FALSE(font.IsCached(19, g_whiteColor));

    ASSERT_TRUE(font.CacheCharData(28));
    // True although orange was never loaded at this size: the call above is given only a size, and
    // the glyph boxes do not depend on the colour.
    EXPECT_TRUE(font.IsCached(28, g_orangeColor));
    const auto layout = font.Layout(28);
    ASSERT_EQ(layout.size(), 30u);
    long x = 0;
    const char* set = RpBitmapText::CharacterSet();
    // Each glyph starts one column after the previous glyph's marker: the first at 0, then 0 + 2 +
    // 1 = 3, 3 + 3 + 1 = 7 and 7 + 4 + 1 = 12.
    for (long i = 0; i < 30; ++i)
    {
        const auto& glyph = layout.at(set[i]);
        EXPECT_EQ(glyph->x, x) << set[i];
        EXPECT_EQ(glyph->width, GlyphWidth(i)) << set[i];
        EXPECT_EQ(glyph->height, kStripHeight);
        x += GlyphWidth(i) + 1;
    }

    // The layout stops at the glyph of width 0, so the 4 pixel glyph behind it is not reached. "2"
    // would be the third glyph, which is why parsing it at this size fails below.
    ASSERT_TRUE(font.CacheCharData(30)); // adjacent markers end the layout
    EXPECT_EQ(font.Layout(30).size(), 2u);
    // The result tells whether the strip was found, not whether it holds glyphs, so an empty
    // layout still counts as success.
    ASSERT_TRUE(font.CacheCharData(31)); // no first glyph: an empty layout
    EXPECT_TRUE(font.Layout(31).empty());
    std::vector<XpSharedPtr<RpBitmapText::CharData>> items;
    EXPECT_FALSE(font.parseText("2", 30, g_whiteColor, items));
}

TEST(RpBitmapTextTest, KeysOrderBySizeThenColour)
{
    using Key = RpBitmapText::TextKey;
    const Key small{18, XpColor(255, 255, 255, 255)};
    const Key large{28, XpColor(0, 0, 0, 0)};
    EXPECT_TRUE(small < large);
    EXPECT_FALSE(large < small);
    // The size sits above the lower 32 bits that hold the colour, so it decides first: 28 with a
    // colour of all zeros still sorts after 18 with white. At equal size the colour decides, as
    // the alpha values 128 and 255 show below.
    EXPECT_EQ(small.hash(), (int64_t{18} << 32) + 0xFFFFFFFFll);
    EXPECT_TRUE((Key{18, XpColor(0, 0, 0, 128)} < Key{18, XpColor(0, 0, 0, 255)}));
}

TEST(RpBitmapTextTest, GeneratedStripsGiveTheGlyphBoxesTheToolDrew)
{
    QFile file(QStringLiteral(XP_BUILD_RESOURCES_DIR "/Tetherdesk/Images/Text_glyphs.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject boxes = QJsonDocument::fromJson(file.readAll()).object();
    // From here the font reads the strips made by the build instead of the generated ones. The
    // glyph list above is opened by its full path and does not depend on this setting.
    plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    RpForgetBundleImages();
    RpBitmapText font;
    for (long size : {12L, 18L, 28L})
    {
        const QJsonArray glyphs = boxes.value(QStringLiteral("Text_%1pt").arg(size)).toArray();
        // This also catches a size missing from the list: Qt then gives an empty array, whose size
        // is 0.
        ASSERT_EQ(glyphs.size(), 30) << size;
        ASSERT_TRUE(font.CacheCharData(size)) << size;
        const auto layout = font.Layout(size);
        ASSERT_EQ(layout.size(), 30u) << size;
        for (const QJsonValue& value : glyphs)
        {
            const QJsonObject glyph = value.toObject();
            const char c = glyph.value("char").toString().toLatin1().at(0);
            const auto& data = layout.at(c);
            EXPECT_EQ(data->x, glyph.value("x").toInt()) << size << c;
            EXPECT_EQ(data->width, glyph.value("width").toInt()) << size << c;
            EXPECT_EQ(data->height, glyph.value("height").toInt()) << size << c;
        }
    }
    // The tests that follow expect the generated pictures, so the private folder is set again and
    // the images loaded from the build's folder are forgotten.
    plat::SetResourceFolderOverride(PanelEnvironment::s_root);
    RpForgetBundleImages();
}

// A zero compensation is written with the sign "X": its glyph is a plus-minus sign, whose lowest ink is
// one bar across (a letter X ends in two legs).
TEST(RpBitmapTextTest, TheZeroSignGlyphIsAPlusMinus)
{
    QFile file(QStringLiteral(XP_BUILD_RESOURCES_DIR "/Tetherdesk/Images/Text_glyphs.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject boxes = QJsonDocument::fromJson(file.readAll()).object();
    for (int size : {18, 28})
    {
        // Read straight from the file and not through the resource lookup, so the folder override
        // plays no part here.
        const QImage strip(QStringLiteral(XP_BUILD_RESOURCES_DIR "/Tetherdesk/Images/Text_%1pt.png").arg(size));
        ASSERT_FALSE(strip.isNull()) << size;
        QJsonObject sign;
        for (const QJsonValue& value : boxes.value(QStringLiteral("Text_%1pt").arg(size)).toArray())
            if (value.toObject().value("char").toString() == QStringLiteral("X"))
                sign = value.toObject();
        ASSERT_FALSE(sign.isEmpty()) << size;
        const int left = sign.value("x").toInt();
        const int width = sign.value("width").toInt();
        // Pixels less than half covered do not count, so faint edges cannot add a row below the
        // sign or join two separate strokes.
        const auto inked = [&](int x, int y) { return qAlpha(strip.pixel(left + x, y)) >= 128; };
        int bottom = -1;
        // Rows are read from top to bottom and each inked pixel overwrites the value, so it ends
        // at the lowest inked row, or stays -1 if there is none.
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < width; ++x)
                if (inked(x, y))
                    bottom = y;
        ASSERT_GE(bottom, 0) << size;
        int runs = 0;
        int longest = 0;
        int run = 0;
        // The loop goes one column past the glyph so that a run touching its right edge is closed
        // and counted as well. The test for x < width comes first and keeps that extra step from
        // reading the column behind the glyph.
        for (int x = 0; x <= width; ++x)
        {
            if (x < width && inked(x, bottom))
                ++run;
            else if (run > 0)
            {
                ++runs;
                longest = std::max(longest, run);
                run = 0;
            }
        }
        // A single run means one stroke, where two legs would give two. It must also cover at
        // least half the width; doubling the run avoids rounding, so with a width of 5 a run of 3
        // passes (6 >= 5) and a run of 2 does not.
        EXPECT_EQ(runs, 1) << size;
        EXPECT_GE(longest * 2, width) << size;
    }
}
