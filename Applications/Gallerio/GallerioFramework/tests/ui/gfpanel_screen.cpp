// A panel tree on a real display: a table layout places a toolbar row, two columns and a status line,
// and the screen shows each panel's fill exactly at its rectangle and each caption where its alignment
// puts it. Run under a virtual X server; on the offscreen platform the same checks run on the window's
// own rendering instead of a screen grab.

#include "GfPanelTestSupport.h"
#include "GfTableLayout.h"
#include "GfTestApp.h"
#include "GfText.h"
#include "GfTextManager.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatInkTestSupport.h"
#include "ScreenCheckSupport.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook at run time and leaves out the leaks whose stack matches the
    // pattern, so leaks that never pass through that library are still reported.
    return "leak:libfontconfig.so\n";
}

using gftest::FillPanel;

namespace
{

using Rect = XpRectTemplate<long>;
using Size = XpSizeTemplate<long>;

// Shared by the captions in the window and by naturalInk, which must draw at the same size or the
// expected bearings would not match.
constexpr long kFontSize = 14;
const XpColor kInk(250, 250, 250, 255);

class GfPanelScreenTest : public GfTestApp
{
};

// Decides where the picture comes from: a grab of the screen when this is true, the widget's own
// rendering when it is false.
bool onScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

// Builds a table of one row and one cell that holds the view. The layout only places the view, so
// the caller still adds it to the panel as a child.
XpSharedPtr<GfTableLayout> oneCellLayout(const XpSharedPtr<GfView>& view)
{
    XpSharedPtr<GfTableLayout> layout(new GfTableLayout);
    GfTableLayoutEditor* e = layout->editLayout();
    e->tr().td().setAsLeafView(view).tdEnd().trEnd();
    // Each editLayout is paired with an endEditLayout on the same editor before the layout is
    // attached to a panel.
    layout->endEditLayout(e);
    return layout;
}

// Gives the row being built a fixed height instead of a share of the free space. It is called
// while a cell of that row is open, so it acts on the editor's current position.
void fixRowStyle(GfTableLayoutEditor* e, long height)
{
    auto row = e->createRowStyle();
    row->m_flexible = false;
    row->m_fixed = true;
    row->m_fixedSize = height;
}

// The control's rectangle in the root's coordinates.
Rect inRoot(GfView& view, GfView& root)
{
    // A full rectangle is relative to the view's parent, so the offsets of the ancestors below
    // root are added on the way up. The toolbar's caption at (4, 4, 392, 28) inside a toolbar at
    // (2, 2) becomes (6, 6, 394, 30). Root's own offset is left out, because root's corner is the
    // picture's origin.
    Rect rect = view.getFullRect();
    for (GfView* parent = view.getParent(); parent != nullptr && parent != &root; parent = parent->getParent())
    {
        rect.Offset(parent->getFullRect().left, parent->getFullRect().top);
    }
    return rect;
}

// The ink of the caption drawn at (0, 0) at its natural width: its bearings inside its natural box.
InkBox naturalInk(const char* text, Size* natural)
{
    // Needs a live GfApplication, since measuring and drawing both go through its text manager.
    GfTextManager& manager = *GfApplication::GetInstance()->GetTextManager();
    *natural = manager.GetTextSize(XpStringT<char>(text), kFontSize);
    // The 8 spare pixels each way keep ink that reaches past the measured box inside the bitmap.
    // The third argument is the row length in bytes, at four bytes a pixel.
    auto bitmap = plat::Bitmap::Create(natural->w + 8, natural->h + 8, (natural->w + 8) * 4, true);
    plat::DrawingContext context(*bitmap);
    // Draw is handed no reference to this context, so making it current is what sends the text
    // into the bitmap. The scope must last until Draw has returned.
    const plat::CurrentContextScope current(&context);
    manager.Draw(nullptr, nullptr, XpStringT<char>(text), Rect(0, 0, natural->w, natural->h), kFontSize, kInk,
                 kGfTextPointMode);
    return inkBox(*bitmap);
}

// One caption with what checkCaption needs to predict its place. The string, flags and fill repeat
// what the GfText was built with, and the two sets must agree or the check measures against the
// wrong expectation.
struct Caption
{
    const char* name;
    XpSharedPtr<GfText> text;
    const char* caption;
    long flags;
    XpColor fill;
};

std::string describe(const InkBox& box)
{
    return std::to_string(box.left) + "," + std::to_string(box.top) + " - " + std::to_string(box.right) + "," +
           std::to_string(box.bottom);
}

// Checks the caption's ink in the picture against its alignment inside its text rectangle, to 1 px.
void checkCaption(const QImage& picture, GfView& root, const Caption& c, const Rect& margins)
{
    // Names the caption in each failure below, since the same checks run for all the captions.
    SCOPED_TRACE(c.name);
    const Rect full = inRoot(*c.text, root);
    const Rect inner(full.left + margins.left, full.top + margins.top, full.right - margins.right,
                     full.bottom - margins.bottom);
    // The search covers the full rectangle and not just the inner one, so ink that strays into the
    // margins is found and fails the edge checks. A negative left means that nothing but the fill
    // was found.
    const InkBox ink = inkIn(picture, full, rgbOf(c.fill));
    ASSERT_GE(ink.left, 0) << "no caption";

    Size natural;
    // The expected edges come from the same text drawn alone, so no glyph measurements are written
    // into the test and a change of font moves both sides together.
    const InkBox bearing = naturalInk(c.caption, &natural);
    ASSERT_GE(bearing.left, 0);
    // With the toolbar caption's inner rectangle from 6 to 30 and a natural height of, say, 17,
    // the text box starts at 18 - 8 = 10.
    const long top = (inner.top + inner.bottom) / 2 - natural.h / 2; // vertically centred
    long left = inner.left;
    if ((c.flags & kGfTextRight) != 0)
    {
        // The right caption's inner rectangle runs from 216 to 382, so a text 80 wide would start
        // at 302.
        left = inner.right - natural.w;
    }
    else if ((c.flags & kGfTextCenter) != 0)
    {
        // The centred caption's inner rectangle runs from 18 to 184, 166 wide, so a text 80 wide
        // would start at 18 + 43 = 61.
        left = inner.left + (inner.Width() - natural.w) / 2;
    }
    const std::string got = describe(ink);
    EXPECT_LE(std::abs(ink.top - (top + bearing.top)), 1) << got;
    EXPECT_LE(std::abs(ink.bottom - (top + bearing.bottom)), 1) << got;
    // This holds for the elided caption too, because a line cut at its end still begins with the
    // same glyph.
    EXPECT_LE(std::abs(ink.left - (left + bearing.left)), 1) << got;
    // An elided line ends wherever the cut falls, so its right edge can't be worked out from the
    // natural ink and is only bounded. If the whole text fitted, nothing would be cut and the case
    // would prove nothing, hence the width check first.
    if ((c.flags & kGfTextEllipsis) != 0)
    {
        // Cut to the rectangle: the line ends inside it, most of it inked.
        ASSERT_GT(natural.w, inner.Width());
        // The status line's inner rectangle ends at 392, so its ink must end above 372 and no
        // further than 392.
        EXPECT_LE(ink.right, inner.right) << got;
        EXPECT_GT(ink.right, inner.right - 20) << got;
    }
    else
    {
        EXPECT_LE(std::abs(ink.right - (left + bearing.right)), 1) << got;
    }
}

// Builds the tree, checks the rectangles the layout computes, then checks the painted pixels
// against those same rectangles. A wrong layout therefore shows up in the rectangle checks before
// any picture is taken.
TEST_F(GfPanelScreenTest, PanelTreeShowsItsFillsAndCaptions)
{
    const XpColor rootFill(40, 40, 40, 255);
    const XpColor toolbarFill(60, 90, 160, 255);
    const XpColor leftFill(30, 130, 60, 255);
    const XpColor rightFill(150, 50, 50, 255);
    const XpColor captionFill(20, 20, 90, 255);
    const XpColor statusFill(90, 70, 20, 255);
    const Rect textMargins(6, 0, 6, 0);
    const auto makeText = [&](const char* caption, long flags, const XpColor& fill)
    { return GfNew<GfText>(XpStringT<char>(caption), kFontSize, flags, kInk, textMargins, false, fill); };

    gftest::PanelWindow<FillPanel> w(400, 300, rootFill);
    FillPanel& root = *w.root;
    root.setMargins(Rect(2, 2, 2, 2));
    auto toolbar = GfNew<FillPanel>(toolbarFill);
    auto left = GfNew<FillPanel>(leftFill);
    auto right = GfNew<FillPanel>(rightFill);
    // The toolbar's caption has a fill of its own, while the two column captions share their
    // column's fill.
    const std::vector<Caption> captions = {
        {"left", makeText("Toolbar", kGfTextVCenter, captionFill), "Toolbar", kGfTextVCenter, captionFill},
        {"centred", makeText("Hello World", kGfTextCenter | kGfTextVCenter, leftFill), "Hello World",
         kGfTextCenter | kGfTextVCenter, leftFill},
        {"right", makeText("Hello World", kGfTextRight | kGfTextVCenter, rightFill), "Hello World",
         kGfTextRight | kGfTextVCenter, rightFill},
        {"elided", makeText("A status line much too long to be shown whole in this window's width",
                            kGfTextEllipsis | kGfTextVCenter, statusFill),
         "A status line much too long to be shown whole in this window's width", kGfTextEllipsis | kGfTextVCenter,
         statusFill},
    };
    // A reference into the vector is sound because the vector is const and never reallocates.
    const XpSharedPtr<GfText>& status = captions[3].text;

    root.addChild(toolbar);
    root.addChild(left);
    root.addChild(right);
    root.addChild(status);
    toolbar->setMargins(Rect(4, 4, 4, 4));
    toolbar->addChild(captions[0].text);
    toolbar->attachLayout(oneCellLayout(captions[0].text));
    // The pairs hold copies of the shared pointers, so the loop works on the same views as the
    // vector and the locals.
    for (const auto& [column, caption] : {std::pair{left, captions[1].text}, std::pair{right, captions[2].text}})
    {
        column->setMargins(Rect(10, 10, 10, 10));
        column->addChild(caption);
        column->attachLayout(oneCellLayout(caption));
    }
    XpSharedPtr<GfTableLayout> layout(new GfTableLayout);
    GfTableLayoutEditor* e = layout->editLayout();
    e->tr().td();
    fixRowStyle(e, 32);
    e->setAsLeafView(toolbar).tdEnd().trEnd();
    // The middle row's single cell opens a row of its own, which puts the two columns side by side
    // without splitting the toolbar and status rows. This row gets no fixed style, so it takes the
    // height the other two leave.
    e->tr().td().tr();
    e->td().setAsLeafView(left).tdEnd();
    e->td().setAsLeafView(right).tdEnd();
    e->trEnd().tdEnd().trEnd();
    e->tr().td();
    fixRowStyle(e, 22);
    e->setAsLeafView(status).tdEnd().trEnd();
    layout->endEditLayout(e);
    root.attachLayout(layout);

    // Set up just before the layout runs, so the two checks after it concern what validateLayout
    // reports.
    xptest::RecordingDebugSink sink;
    root.validateLayout();
    EXPECT_TRUE(sink.Assertions().empty());
    EXPECT_TRUE(sink.Traces().empty());
    // Margins of 2 leave 396 by 296. The fixed rows take 32 and 22, the middle row keeps the other
    // 242, from 34 to 276, and the two columns share the width at 198 each.
    EXPECT_EQ(toolbar->getFullRect(), Rect(2, 2, 398, 34));
    EXPECT_EQ(left->getFullRect(), Rect(2, 34, 200, 276));
    EXPECT_EQ(right->getFullRect(), Rect(200, 34, 398, 276));
    EXPECT_EQ(status->getFullRect(), Rect(2, 276, 398, 298));
    // Relative to the parent panel: the toolbar is 396 by 32 with margins of 4, and each column is
    // 198 by 242 with margins of 10.
    EXPECT_EQ(captions[0].text->getFullRect(), Rect(4, 4, 392, 28));
    EXPECT_EQ(captions[1].text->getFullRect(), Rect(10, 10, 188, 232));
    EXPECT_EQ(captions[2].text->getFullRect(), Rect(10, 10, 188, 232));

    QWidget* rootWidget = static_cast<QWidget*>(root.peer()->NativeHandle());
    // Until the window is exposed a screen grab could show whatever was there before, so the test
    // stops here if that does not happen within 30 seconds.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rootWidget->window(), 30000));
    root.validateImmediately();
    // A few turns of the event loop let work that is still queued run before the picture is taken.
    for (int turn = 0; turn < 3; ++turn)
    {
        plat::Application::ProcessEvents();
    }

    QImage picture;
    if (onScreen())
    {
        // The screen grab uses desktop coordinates and the window may lie anywhere, so the panel's
        // origin is mapped first.
        const QPoint origin = rootWidget->mapToGlobal(QPoint(0, 0));
        picture = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), 400, 300).toImage();
        EXPECT_TRUE(picture.save(QStringLiteral(XP_SCREENSHOT_DIR "/gfpanel_screen.png")));
    }
    else
    {
        picture = rootWidget->grab().toImage();
    }
    picture = picture.convertToFormat(QImage::Format_RGB32);
    // An image's size counts device pixels, so this also fails if the display scales the window,
    // which would put each rectangle below in the wrong place.
    ASSERT_EQ(picture.size(), QSize(400, 300));

    // Each fill exactly where its panel lies, around its children.
    const auto rectOf = [&](GfView& view) { return inRoot(view, root); };
    // The four children tile the area inside the margins, so what is left to compare with the
    // root's fill is a frame 2 pixels wide.
    EXPECT_EQ(offFill(picture, Rect(0, 0, 400, 300), {rectOf(*toolbar), rectOf(*left), rectOf(*right), rectOf(*status)},
                      rgbOf(rootFill)),
              0);
    // Captions are left out because their ink differs from any fill. What remains is a frame of 4
    // pixels in the toolbar and of 10 in each column.
    EXPECT_EQ(offFill(picture, rectOf(*toolbar), {rectOf(*captions[0].text)}, rgbOf(toolbarFill)), 0);
    EXPECT_EQ(offFill(picture, rectOf(*left), {rectOf(*captions[1].text)}, rgbOf(leftFill)), 0);
    EXPECT_EQ(offFill(picture, rectOf(*right), {rectOf(*captions[2].text)}, rgbOf(rightFill)), 0);
    for (const Caption& c : captions)
    {
        checkCaption(picture, root, c, textMargins);
    }
}

} // namespace
