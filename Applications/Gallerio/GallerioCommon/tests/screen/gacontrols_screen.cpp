// The bars' controls on a real display: one row holding every kind (colour panel, separator, text, icon
// buttons normal, on and disabled, a button with state backgrounds, a button of whole faces, the count
// display), and below it the preview toolbar and the information bar the preview view manager makes,
// each checked where it lies: fills exactly, images by the box of their pixels and texts by their ink,
// each to 1 px. Run under a virtual X server; on the offscreen platform the same checks run
// on the window's own rendering instead of a screen grab.

#include "BrowserContentCountDisplay.h"
#include "GaColorPanel.h"
#include "GaControlTestSupport.h"
#include "GaText.h"
#include "GaToggleControl.h"
#include "GfPanelTestSupport.h"
#include "GfTestApp.h"
#include "GfTextManager.h"
#include "HfApplication.h"
#include "PreviewInfoBar.h"
#include "PreviewTestSupport.h"
#include "PreviewToolbar.h"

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
    return "leak:libfontconfig.so\n";
}

namespace
{

using Rect = XpRectTemplate<long>;
using Size = XpSizeTemplate<long>;

// The neighbouring fills differ so that a displaced control fails twice: root colour shows inside
// the control's rectangle, and the control's colour shows outside the holes cut for it.
const XpColor kRootFill(40, 40, 40, 255);
const XpColor kPanelFill(60, 110, 170, 255);
const XpColor kTextFill(20, 60, 30, 255);
// textBox draws its reference caption in this ink too, but only the box of the drawn pixels is
// used from there, not their colour.
const XpColor kTextInk(240, 240, 200, 255);

// Any Qt platform plugin other than "offscreen" counts as a display, and the picture is then
// grabbed from the primary screen instead of rendered from the widget.
bool onScreen()
{
    return QGuiApplication::platformName() != "offscreen";
}

// The view's rectangle in the root's coordinates.
Rect inRoot(GfView& view)
{
    // getFullRect is relative to the parent, so the offsets of the ancestors are added up. The
    // loop stops before the topmost view, whose own offset is left out: a button at (10, 5) in a
    // toolbar at (0, 48) comes out at (10, 53), and a direct child of the root keeps its
    // rectangle.
    Rect rect = view.getFullRect();
    for (GfView* parent = view.getParent(); parent != nullptr && parent->getParent() != nullptr;
         parent = parent->getParent())
    {
        const Rect outer = parent->getFullRect();
        rect = Rect(rect.left + outer.left, rect.top + outer.top, rect.right + outer.left, rect.bottom + outer.top);
    }
    return rect;
}

std::string describe(const InkBox& box)
{
    return std::to_string(box.left) + "," + std::to_string(box.top) + " - " + std::to_string(box.right) + "," +
           std::to_string(box.bottom);
}

void expectNear(const InkBox& got, const InkBox& expected)
{
    // A negative left edge marks a box that never took in a pixel. The assertion leaves only this
    // helper, so the calling test goes on to its next check.
    ASSERT_GE(got.left, 0) << "nothing drawn";
    const std::string text = describe(got) + " expected " + describe(expected);
    // Each edge has its own tolerance of one pixel, which absorbs rounding in the placement. A box
    // may therefore also be up to two pixels wider or narrower than expected.
    EXPECT_LE(std::abs(got.left - expected.left), 1) << text;
    EXPECT_LE(std::abs(got.top - expected.top), 1) << text;
    EXPECT_LE(std::abs(got.right - expected.right), 1) << text;
    EXPECT_LE(std::abs(got.bottom - expected.bottom), 1) << text;
}

// Where an image of the resources has pixels, drawn at its own size with its top left at (left, top),
// cut to the control's rectangle.
InkBox imageBox(const char* name, long left, long top, const Rect& clip)
{
    // The conversion gives each image an alpha channel, so pictures stored without one count as
    // wholly opaque. An image that doesn't load has no rows, and the box then stays as it was
    // constructed.
    const QImage image =
        QImage(QStringLiteral(XP_BUILD_RESOURCES_DIR "/") + QString::fromLatin1(name)).convertToFormat(QImage::Format_RGBA8888);
    InkBox box;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const long sx = left + x;
            const long sy = top + y;
            // Only fully transparent pixels are skipped; a faint antialiased edge still counts.
            // The clip matters for images larger than their control, whose overhang is not
            // expected in the picture.
            if (image.pixelColor(x, y).alpha() == 0 || !clip.PtInRect(XpPointTemplate<long>(sx, sy)))
                continue;
            // A negative left or top means "not set yet", so this relies on root coordinates that
            // are zero or more. Right and bottom are the last pixel itself, not one past it: an
            // opaque image 4 wide at x = 10 gives 10 to 13.
            box.left = box.left < 0 ? sx : std::min(box.left, sx);
            box.top = box.top < 0 ? sy : std::min(box.top, sy);
            box.right = std::max(box.right, sx);
            box.bottom = std::max(box.bottom, sy);
        }
    }
    return box;
}

// The image's top left inside the control, centred on the client rectangle and shifted by dx.
XpPointTemplate<long> imageOrigin(GfView& control, const char* name, long dx)
{
    // The image is loaded only for its size, which places its top left corner; imageBox then works
    // out which of its pixels show.
    const QImage image(QStringLiteral(XP_BUILD_RESOURCES_DIR "/") + QString::fromLatin1(name));
    const Rect full = inRoot(control);
    const Rect c = control.getClientRect();
    // The client rectangle is relative to the control, hence the added root position. The two
    // halves are rounded down separately, so odd sizes must be computed in just this way: a 22
    // wide client and a 17 wide image give 11 - 8 = 3. An image wider than the client gets a
    // negative offset and is cut by the clip in imageBox.
    return XpPointTemplate<long>(full.left + ((c.left + c.right) >> 1) + dx - (image.width() >> 1),
                                 full.top + ((c.top + c.bottom) >> 1) - (image.height() >> 1));
}

// Where the text manager inks a caption laid out in rect with flags: its bearings in its natural box.
InkBox textBox(const char* text, long fontSize, const Rect& rect, long flags)
{
    GfTextManager& manager = *GfApplication::GetInstance()->GetTextManager();
    // The caption is measured and drawn by the same text manager the application uses, so the
    // expectation follows whatever font is installed instead of fixed numbers.
    const Size natural = manager.GetTextSize(XpStringT<char>(text), fontSize);
    // The 8 spare pixels each way keep ink that reaches past the right or bottom of the natural
    // box from being cut off. The row length is four bytes for each pixel of the widened bitmap.
    auto bitmap = plat::Bitmap::Create(natural.w + 8, natural.h + 8, (natural.w + 8) * 4, true);
    {
        // The context is current only inside this block, so drawing has ended before the bitmap's
        // ink is read.
        plat::DrawingContext context(*bitmap);
        const plat::CurrentContextScope current(&context);
        manager.Draw(nullptr, nullptr, XpStringT<char>(text), Rect(0, 0, natural.w, natural.h), fontSize, kTextInk,
                     kGfTextPointMode);
    }
    InkBox box = inkBox(*bitmap);
    // Without the right flag the text starts at the left edge. With it the natural box, not the
    // ink, ends at the right edge, so the last letter's bearing stays in the result.
    const long left = (flags & kGfTextRight) != 0 ? rect.right - natural.w : rect.left;
    // Vertical centring is applied whatever the flags say, so callers should pass only vertically
    // centred captions. For a rectangle from 8 to 40 and a natural height of 17, the top is 24 - 8
    // = 16.
    const long top = (rect.top + rect.bottom) / 2 - natural.h / 2;
    box.left += left;
    box.right += left;
    box.top += top;
    box.bottom += top;
    return box;
}

// The preview view manager makes the bars.
class GaControlsScreenTest : public gatest::PreviewBarsManagerTest
{
};

TEST_F(GaControlsScreenTest, EveryControlKindShowsWhereItLies)
{
    constexpr long kWidth = 800;
    // Three strips on top of each other: 48 for the row of single controls, 39 for the toolbar (48
    // to 87) and 23 for the information bar (87 to 110). The rectangles set below repeat these
    // sums and must change with them.
    constexpr long kHeight = 48 + 39 + 23;
    gftest::PanelWindow<gftest::FillPanel> w(kWidth, kHeight, kRootFill);
    gftest::FillPanel& root = *w.root;

    auto panel = GfNew<GaColorPanel>(kPanelFill);
    auto separator = GfNew<GaSeparatorPanel>(Rect(0, 0, 2, 32));
    // The margins of 3 left and right come back in the expected text rectangle further down.
    auto text = GfNew<GaText>("Caption", 14, kGfTextVCenter, &kTextInk, Rect(3, 0, 3, 0), false, &kTextFill);
    auto plain = GfNew<GaButton>();
    auto on = GfNew<GaToggleControl>();
    auto disabled = GfNew<GaButton>();
    for (GaToggleControl* button : {static_cast<GaToggleControl*>(plain.get()), on.get(), static_cast<GaToggleControl*>(disabled.get())})
        button->SetImage_Icon("ButtonZoomIn.PNG");
    on->m_value.set(true);
    disabled->setEnabled(false);
    // The shared value equals the button's own 2, which is what puts this button in its on state
    // for the "state background, on" check.
    GfValue<long, false, true> panes(2);
    auto face = GfNew<GaValueButton<GfValue<long, false, true>>>(2L);
    face->SetImage_Icon_BG("ButtonBase_Off_Normal.PNG", "ButtonBase_Off_Over.PNG", "ButtonBase_Off_Push.PNG",
                           "ButtonBase_On_Normal.PNG", "ButtonBase_On_Over.PNG", "ButtonBase_On_Push.PNG",
                           "ButtonPreview2_Off.PNG", "ButtonPreview2_On.PNG");
    face->m_linkValue.share(panes, true);
    // 4 and the button's 1 have no bit in common, so the button is expected to show its off face.
    GfValue<long, false, false> labels(4);
    auto label = GfNew<GaValueMaskOnOffButton<GfValue<long, false, false>>>(1L);
    label->SetImage_Image("ButtonLabelRed_Off_Normal.PNG", "ButtonLabelRed_Off_Over.PNG",
                          "ButtonLabelRed_Off_Push.PNG", "ButtonLabelRed_Off_Disable.PNG",
                          "ButtonLabelRed_On_Normal.PNG", "ButtonLabelRed_On_Over.PNG", "ButtonLabelRed_On_Push.PNG",
                          "ButtonLabelRed_On_Disable.PNG");
    label->m_linkValue.share(labels, true);
    // These two numbers must agree with the "3 of 12 items" caption expected below.
    GfValue<long, false, true> found(3);
    GfValue<long, false, true> total(12);
    auto count = GfNew<BrowserContentCountDisplay>(found, total);
    // The width depends on the font, so the count display stands last in the row, where its size
    // moves no other control.
    const Size countSize = count->getPreferredSize();

    // Neighbours are kept 8 pixels apart so that root fill shows between them and a control
    // painting outside its rectangle is caught by the root check.
    panel->setFullRect(Rect(8, 8, 48, 40));
    separator->setFullRect(Rect(56, 8, 58, 40));
    text->setFullRect(Rect(66, 8, 156, 40));
    plain->setFullRect(Rect(164, 12, 186, 34));
    on->setFullRect(Rect(194, 12, 216, 34));
    disabled->setFullRect(Rect(224, 12, 246, 34));
    face->setFullRect(Rect(254, 8, 280, 32));
    label->setFullRect(Rect(288, 9, 310, 31));
    count->setFullRect(Rect(318, 8, 318 + countSize.w, 8 + countSize.h));
    const std::vector<XpSharedPtr<GfView>> row = {panel, separator, text, plain, on, disabled, face, label, count};
    for (const XpSharedPtr<GfView>& view : row)
        root.addChild(view);
    const XpSharedPtr<PreviewToolbar> toolbar = manager->createPreviewToolbar();
    const XpSharedPtr<PreviewInfoBar> infoBar = manager->createPreviewInformationBar();
    // Stops here if either bar is missing, since both are dereferenced from now on.
    ASSERT_TRUE(toolbar && infoBar);
    toolbar->setFullRect(Rect(0, 48, kWidth, 87));
    infoBar->setFullRect(Rect(0, 87, kWidth, kHeight));
    root.addChild(toolbar);
    constexpr long kShownPanes = 3;
    // The toolbar's pane-count buttons take their state from this setting; the third must be the
    // one that is on.
    settings->m_viewMode.set(kShownPanes);
    root.addChild(infoBar);
    // No pane shows an item: the bar's texts are empty and its buttons undrawn, but for one text set here.
    const char* const kShownName = "pane.jpg";
    infoBar->m_texts[0]->setText(XpStringT<char>(kShownName));
    const std::vector<XpSharedPtr<GfView>> bars = {toolbar, infoBar};

    // Layout comes before painting, and the native widget is fetched from the root's peer
    // afterwards.
    root.validateLayout();
    QWidget* rootWidget = static_cast<QWidget*>(root.peer()->NativeHandle());
    // A window not yet exposed has nothing on the display to grab. The wait ends as soon as it is
    // exposed and fails the test after 30 seconds.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rootWidget->window(), 30000));
    root.validateImmediately();
    for (const XpSharedPtr<GfView>& view : row)
        view->validateImmediately();
    for (const XpSharedPtr<GfView>& bar : bars)
    {
        // The bars place their children during layout. This has to come before their painting and
        // before inRoot is asked for the children's rectangles.
        bar->validateLayout();
        bar->validateImmediately();
    }
    // Several turns let events posted while handling earlier ones run as well before the picture
    // is taken.
    for (int turn = 0; turn < 3; ++turn)
        plat::Application::ProcessEvents();

    QImage picture;
    if (onScreen())
    {
        // Window id 0 grabs from the whole screen, so the root's corner has to be given in global
        // coordinates.
        const QPoint origin = rootWidget->mapToGlobal(QPoint(0, 0));
        picture = QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), kWidth, kHeight).toImage();
        EXPECT_TRUE(picture.save(QStringLiteral(XP_SCREENSHOT_DIR "/gacontrols_screen.png")));
    }
    else
    {
        picture = rootWidget->grab().toImage();
    }
    picture = picture.convertToFormat(QImage::Format_RGB32);
    // The checks use root coordinates directly as pixel indices. A display scaled by a device
    // pixel ratio other than 1 would yield a picture of another size and stops the test here.
    ASSERT_EQ(picture.size(), QSize(int(kWidth), int(kHeight)));

    std::vector<Rect> holes;
    for (const XpSharedPtr<GfView>& view : row)
        holes.push_back(inRoot(*view));
    for (const XpSharedPtr<GfView>& bar : bars)
        holes.push_back(inRoot(*bar));
    // offFill is given the controls and bars as holes, so the expected 0 covers the gaps and
    // margins; the insides are checked one by one below.
    EXPECT_EQ(offFill(picture, Rect(0, 0, kWidth, kHeight), holes, rgbOf(kRootFill)), 0);
    EXPECT_EQ(offFill(picture, inRoot(*panel), {}, rgbOf(kPanelFill)), 0);
    // The separator is two pixels wide: column 56 is the dark line and column 57 the white one.
    EXPECT_EQ(offFill(picture, Rect(56, 8, 57, 40), {}, rgbOf(g_color_3DDARK)), 0);
    EXPECT_EQ(offFill(picture, Rect(57, 8, 58, 40), {}, rgbOf(g_color_WHITE)), 0);

    {
        // The trace names the control in a failure message, since the checks inside expectNear are
        // shared by many controls.
        SCOPED_TRACE("text");
        const Rect full = inRoot(*text);
        const InkBox expected = textBox("Caption", 14, Rect(full.left + 3, full.top, full.right - 3, full.bottom),
                                        kGfTextVCenter);
        // Ink is whatever differs from the given fill. A wrong background therefore turns up as
        // ink too and stretches the box beyond the expected one.
        const InkBox ink = inkIn(picture, full, rgbOf(kTextFill));
        expectNear(ink, expected);
    }
    {
        SCOPED_TRACE("count");
        const Rect full = inRoot(*count);
        // The inset of 2 moves the right edge the text is aligned to; being equal above and below,
        // it leaves the vertical centre where it was.
        const InkBox expected = textBox("3 of 12 items", 14, Rect(full.left + 2, full.top + 2, full.right - 2, full.bottom - 2),
                                        kGfTextRight | kGfTextVCenter);
        expectNear(inkIn(picture, full, rgbOf(g_color_CONTROL)), expected);
    }
    {
        SCOPED_TRACE("icon, normal and disabled");
        // Disabling changes the icon's colours but not its place, so both buttons are held to the
        // same box with no shift.
        for (GfView* button : {static_cast<GfView*>(plain.get()), static_cast<GfView*>(disabled.get())})
        {
            const auto at = imageOrigin(*button, "ButtonZoomIn.PNG", 0);
            expectNear(inkIn(picture, inRoot(*button), rgbOf(g_color_CONTROL)),
                       imageBox("ButtonZoomIn.PNG", at.x, at.y, inRoot(*button)));
        }
        // Disabled: grey only.
        const Rect r = inRoot(*disabled);
        for (long y = r.top; y < r.bottom; ++y)
            for (long x = r.left; x < r.right; ++x)
            {
                const QRgb p = picture.pixel(int(x), int(y));
                // The button's background is tested along with the icon, so this also needs the
                // control colour to be a grey. The first coloured pixel ends the whole test.
                ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
            }
    }
    {
        SCOPED_TRACE("icon, on");
        const Rect r = inRoot(*on);
        // The hot frame: its edge line with open corners, its fill inside, the icon one pixel right.
        EXPECT_EQ(offFill(picture, Rect(r.left, r.top + 1, r.left + 1, r.bottom - 1), {}, rgbOf(g_color_BUTTON_HOT_HIGHLIGHTEDGE)), 0);
        EXPECT_EQ(offFill(picture, Rect(r.left + 1, r.top, r.right - 1, r.top + 1), {}, rgbOf(g_color_BUTTON_HOT_HIGHLIGHTEDGE)), 0);
        EXPECT_EQ(picture.pixel(int(r.left), int(r.top)) & 0xFFFFFF, rgbOf(g_color_CONTROL) & 0xFFFFFF);
        // The frame would itself count as ink, so the search is limited to the inside. The icon's
        // origin still comes from the full button; only its clip is the inner rectangle.
        const Rect inner(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
        const auto at = imageOrigin(*on, "ButtonZoomIn.PNG", 1);
        expectNear(inkIn(picture, inner, rgbOf(g_color_BUTTON_HOT_HIGHLIGHTINNER)),
                   imageBox("ButtonZoomIn.PNG", at.x, at.y, inner));
    }
    {
        SCOPED_TRACE("state background, on");
        // The expected box is that of the background alone, so the icon drawn on top must not
        // reach more than a pixel beyond it.
        const auto at = imageOrigin(*face, "ButtonBase_On_Normal.PNG", 1);
        expectNear(inkIn(picture, inRoot(*face), rgbOf(g_color_CONTROL)),
                   imageBox("ButtonBase_On_Normal.PNG", at.x, at.y, inRoot(*face)));
    }
    {
        SCOPED_TRACE("whole face, off");
        const auto at = imageOrigin(*label, "ButtonLabelRed_Off_Normal.PNG", 0);
        expectNear(inkIn(picture, inRoot(*label), rgbOf(g_color_CONTROL)),
                   imageBox("ButtonLabelRed_Off_Normal.PNG", at.x, at.y, inRoot(*label)));
    }

    {
        SCOPED_TRACE("preview toolbar");
        // The toolbar's children become the holes, leaving its bare background to be compared with
        // the control colour.
        std::vector<Rect> controls;
        for (long i = 0; i < toolbar->getChildCount(); ++i)
            controls.push_back(inRoot(*toolbar->getChild(i)));
        EXPECT_EQ(offFill(picture, inRoot(*toolbar), controls, rgbOf(g_color_CONTROL)), 0);
        const std::pair<GaButton*, const char*> icons[] = {{toolbar->m_zoomInButton.get(), "ButtonZoomIn.PNG"},
                                                           {toolbar->m_zoomOutButton.get(), "ButtonZoomOut.PNG"},
                                                           {toolbar->m_windowFitButton.get(), "ButtonPreviewFitInside.PNG"},
                                                           {toolbar->m_pixelFitButton.get(), "ButtonPreviewZoom.PNG"}};
        for (const auto& [button, image] : icons)
        {
            SCOPED_TRACE(image);
            const auto at = imageOrigin(*button, image, 0);
            expectNear(inkIn(picture, inRoot(*button), rgbOf(g_color_CONTROL)),
                       imageBox(image, at.x, at.y, inRoot(*button)));
        }
        // The pane-count buttons: the shown count's is on, its face one pixel right, told apart by its fill.
        const PreviewToolbar::PaneButton* panes[] = {toolbar->m_preview1Button.get(), toolbar->m_preview2Button.get(),
                                                     toolbar->m_preview3Button.get(), toolbar->m_preview4Button.get()};
        for (long n = 1; n <= 4; ++n)
        {
            SCOPED_TRACE("pane button " + std::to_string(n));
            // The cast is needed only because inRoot and imageOrigin take a non-const view; the
            // button is not changed.
            GfView& button = *const_cast<PreviewToolbar::PaneButton*>(panes[n - 1]);
            const char* base = n == kShownPanes ? "ButtonBase_On_Normal.PNG" : "ButtonBase_Off_Normal.PNG";
            const auto at = imageOrigin(button, base, n == kShownPanes ? 1 : 0);
            expectNear(inkIn(picture, inRoot(button), rgbOf(g_color_CONTROL)),
                       imageBox(base, at.x, at.y, inRoot(button)));
            // The box shows only where a face lies, so one pixel tells on from off: the middle
            // column of the face's second row. That pixel has to be opaque in the image and clear
            // of the icon. With a face 26 wide it is column 13, counted from the shifted origin.
            const QImage face(QStringLiteral(XP_BUILD_RESOURCES_DIR "/") + QString::fromLatin1(base));
            const int fx = face.width() / 2;
            EXPECT_EQ(picture.pixel(int(at.x) + fx, int(at.y) + 1) & 0xFFFFFF, face.pixel(fx, 1) & 0xFFFFFF);
        }
    }
    {
        SCOPED_TRACE("information bar");
        const Rect full = inRoot(*infoBar);
        const Rect text = inRoot(*infoBar->m_texts[0]);
        // The bar's top row, y = 87, is a white line; the black area checked next starts one row
        // lower.
        EXPECT_EQ(offFill(picture, Rect(full.left, full.top, full.right, full.top + 1), {}, qRgb(255, 255, 255)), 0);
        // Everything else black: the empty texts and the undrawn buttons leave no pixel.
        EXPECT_EQ(offFill(picture, Rect(full.left, full.top + 1, full.right, full.bottom), {text}, qRgb(0, 0, 0)), 0);
        // The bar's texts use the text manager's default size, so it is read here instead of being
        // written as a number like the 14 above.
        const long fontSize = GfApplication::GetInstance()->GetTextManager()->m_defaultFontSize;
        expectNear(inkIn(picture, text, qRgb(0, 0, 0)),
                   textBox(kShownName, fontSize, Rect(text.left + 3, text.top, text.right - 3, text.bottom),
                           kGfTextVCenter));
    }
}

} // namespace
