// The bars' panels and toolbar buttons: what they paint in each state, how clicks move their observed
// values, and which images their image sets pick.

#include "BrowserContentCountDisplay.h"
#include "GaColorPanel.h"
#include "GaControlTestSupport.h"
#include "GaText.h"
#include "GaToggleControl.h"
#include "GfPanelTestSupport.h"
#include "GfTestApp.h"
#include "GfTextManager.h"

#include <QTest>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XpPixmap.h"

// Text loads fontconfig, which keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its exact name, hence the C linkage. A leak whose stack
    // passes through the fontconfig library is then left out of the report, while leaks elsewhere
    // still fail the run.
    return "leak:libfontconfig.so\n";
}

namespace
{

using Rect = XpRectTemplate<long>;
using Size = XpSizeTemplate<long>;
using Point = XpPointTemplate<long>;
using gatest::paintedImage;

// Adds nothing to its base: the alias gives the tests below their suite name while GfTestApp does
// the application set-up that controls, text and windows need.
class ToolbarControlsTest : public GfTestApp
{
};

// Alpha is dropped and QColor fills in 255, so a comparison with an image pixel holds only where
// that pixel is opaque.
QColor qcolour(const XpColor& c)
{
    return QColor(int(c.GetIntRed()), int(c.GetIntGreen()), int(c.GetIntBlue()));
}

// The box of the pixels of one colour.
QRect boxOf(const QImage& image, const QColor& colour)
{
    // Starts as a null rectangle, which the union ignores, so the first match sets the box.
    // Without a match it stays null and isEmpty() is true. Stray pixels of the colour widen the
    // box, so comparing it with an exact rectangle also shows that nothing was painted outside.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Hands a message straight to the control, with no window or event loop, so its effect can be
// checked on the next line. Enter and exit go as plain messages; the other ids go as mouse
// messages at (5, 5), with the held buttons passed separately from the button the message is
// about.
void deliver(GfControl& control, GfBaseMessageID id, GfMouseButton held = GfMouseButton_None)
{
    if (id == GfBaseMessageID_MouseEnter || id == GfBaseMessageID_MouseExit)
    {
        GfBaseMessage message(id);
        control.deliverDirectMessage(&message);
        return;
    }
    GfMouseMessage message(id, GfMouseButton_Left, Point(5, 5), 1, Point(0, 0), held, GfOptionKey_None);
    control.deliverDirectMessage(&message);
}

// A left click as the framework delivers it: the drag starts before the press and ends before the release.
void click(GfControl& control)
{
    control.setDragging(GfMouseButton_Left);
    deliver(control, GfBaseMessageID_MouseLDown, GfMouseButton_Left);
    control.setDragging(GfMouseButton_None);
    deliver(control, GfBaseMessageID_MouseLUp);
}

// Wraps a control to count its background paints, then lets the control paint as usual. The
// inherited constructors let GfNew pass the wrapped control's own arguments. Tests compare the
// count before and after a change to see that a repaint took place.
template <class Button>
struct Counted : Button
{
    using Button::Button;
    int paints = 0;
    void paintBackground(GfPainter* painter) override
    {
        ++paints;
        Button::paintBackground(painter);
    }
    // Follows the handle and its view without checks, so call it only once the control stands in a
    // window and has its native view.
    QWidget* widget() const { return static_cast<QWidget*>(this->getHandle()->m_pView->NativeHandle()); }
};

// Each case builds a button in one state, paints it into an image and samples three places: the
// middle of the left edge for the frame, (3, 3) for the fill between frame and icon, and the icon
// itself.
TEST_F(ToolbarControlsTest, HighlightStatesPaintTheirFrameAndPlaceTheIcon)
{
    gatest::ImageFolder folder;
    folder.add("Red.PNG", 10, 10, QColor(255, 0, 0));
    const QColor control = qcolour(g_color_CONTROL);
    const QColor edge(77, 77, 77);
    // The greyed red at three quarters of its alpha over the panel colour.
    const QColor greyed(172, 172, 172);

    // The expected icon column follows from the sizes: a 10 pixel icon centred in 26 starts at (26
    // - 10) / 2 = 8, and the pressed look moves it one to the right, to 9. The row stays 8 in
    // either look.
    struct Case
    {
        const char* name;
        bool enabled, on, hover, dragging;
        QColor inner; // invalid: no frame
        int iconLeft;
        QColor icon;
    };
    // The last case sets on, hover and drag together and still expects neither frame nor shift, so
    // being disabled must win over the three other flags.
    const std::vector<Case> cases = {
        {"normal", true, false, false, false, QColor(), 8, QColor(255, 0, 0)},
        {"hover off", true, false, true, false, QColor(224, 224, 224), 8, QColor(255, 0, 0)},
        {"on", true, true, false, false, QColor(240, 240, 240), 9, QColor(255, 0, 0)},
        {"hover on", true, true, true, false, QColor(255, 255, 255), 9, QColor(255, 0, 0)},
        // The pointer left a pressed button: the pressed record lasts as long as the drag.
        {"drag", true, false, false, true, QColor(255, 255, 255), 9, QColor(255, 0, 0)},
        {"disabled", false, true, true, true, QColor(), 8, greyed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new button per case, so no hover, drag or value carries over from the case before.
        XpSharedPtr<GaToggleControl> button = GfNew<GaToggleControl>();
        // The file was added as "Red.PNG": the lookup must not depend on upper or lower case.
        button->SetImage_Icon("red.png");
        button->setFullRect(Rect(0, 0, 26, 26));
        button->m_value.set(c.on);
        if (c.hover)
            deliver(*button, GfBaseMessageID_MouseEnter);
        if (c.dragging)
        {
            // The drag has to be set before the exit arrives, since the pressed look is kept on
            // leaving only while a button is held.
            button->setDragging(GfMouseButton_Left);
            deliver(*button, GfBaseMessageID_MouseExit);
        }
        // Disabling comes last, so that the value, hover and drag have been given to a control
        // that was still enabled.
        button->setEnabled(c.enabled);
        const QImage image = paintedImage(*button, 26, 26);

        EXPECT_EQ(image.pixelColor(0, 13), c.inner.isValid() ? edge : control);
        EXPECT_EQ(image.pixelColor(0, 0), control); // the frame's corners stay open
        EXPECT_EQ(image.pixelColor(3, 3), c.inner.isValid() ? c.inner : control);
        // The greyed icon is translucent and blended with the panel, so its colour may be off by
        // rounding and boxOf, which needs exact matches, cannot find it. Instead one pixel is
        // checked to be grey within 2, and the icon's left edge is found by comparing columns 7
        // and 8 with the panel colour.
        if (c.icon == greyed)
        {
            const QColor drawn = image.pixelColor(12, 12);
            EXPECT_NEAR(drawn.red(), greyed.red(), 2);
            EXPECT_EQ(drawn.red(), drawn.green());
            EXPECT_EQ(drawn.red(), drawn.blue());
            EXPECT_EQ(image.pixelColor(c.iconLeft - 1, 12), control);
            EXPECT_NE(image.pixelColor(c.iconLeft, 12), control);
        }
        else
        {
            EXPECT_EQ(boxOf(image, c.icon), QRect(c.iconLeft, 8, 10, 10));
        }
    }
}

// Three buttons share one long, and each is on while that long equals its own value. A click
// writes the button's value to the shared long, and the other buttons follow from that change
// rather than from each other.
TEST_F(ToolbarControlsTest, ValueButtonsActAsRadioButtonsAndRedrawOncePerChange)
{
    // Real clicks and repaints need native widgets, so this test puts its buttons in a window
    // instead of using deliver().
    gftest::PanelWindow<gftest::FillPanel> window(120, 30, XpColor(30, 30, 30, 255));
    GfValue<long, false, true> mode(0);
    std::vector<long> changes;
    struct Recorder : GfObject
    {
        std::vector<long>* seen;
        void record(const long& v) { seen->push_back(v); }
    };
    // The delegate is given a raw pointer, so this shared pointer has to keep the recorder alive
    // for as long as the value may change.
    const XpSharedPtr<Recorder> recorder = GfNew<Recorder>();
    recorder->seen = &changes;
    mode.changeEvent().addLink(GfDelegate<Recorder, long, &Recorder::record>(recorder.get()));

    std::vector<XpSharedPtr<Counted<GaValueButton<GfValue<long, false, true>>>>> buttons;
    std::vector<bool> clicks;
    struct ClickRecorder : GfObject
    {
        std::vector<bool>* seen;
        void record(const bool& v) { seen->push_back(v); }
    };
    const XpSharedPtr<ClickRecorder> clickRecorder = GfNew<ClickRecorder>();
    clickRecorder->seen = &clicks;
    for (long value : {1L, 2L, 3L})
    {
        auto button = GfNew<Counted<GaValueButton<GfValue<long, false, true>>>>(value);
        // Linking to the shared value is what makes the group: 0 matches none of the values 1, 2
        // and 3, so all three start off.
        button->m_linkValue.share(mode, true);
        button->m_clicked.addLink(GfDelegate<ClickRecorder, bool, &ClickRecorder::record>(clickRecorder.get()));
        // Buttons are 26 pixels wide and 30 apart: value 2 gives left 4 + 30 = 34 and right 30 +
        // 30 = 60.
        button->setFullRect(Rect(4 + 30 * (value - 1), 2, 30 + 30 * (value - 1), 28));
        window.root->addChild(button);
        buttons.push_back(button);
    }
    window.root->validateLayout();
    // Waits for the first paint, then pumps a little longer so that paints still queued from
    // showing the window are not taken for the repaint after the click.
    ASSERT_TRUE(PumpUntil([&] { return buttons[2]->paints > 0; }));
    PumpFor(std::chrono::milliseconds(50));

    const auto states = [&] { return std::vector<bool>{buttons[0]->m_value.get(), buttons[1]->m_value.get(),
                                                       buttons[2]->m_value.get()}; };
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    // Taken before the click; a count read afterwards could already include the repaint and the
    // wait below would then never end in success.
    const int before = buttons[1]->paints;
    QTest::mouseClick(buttons[1]->widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(mode.get(), 2);
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(changes, (std::vector<long>{2}));
    EXPECT_EQ(clicks, (std::vector<bool>{true}));
    EXPECT_TRUE(PumpUntil([&] { return buttons[1]->paints > before; }));

    // Clicked again: nothing changes, but the click is still reported.
    QTest::mouseClick(buttons[1]->widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(changes, (std::vector<long>{2}));
    EXPECT_EQ(clicks, (std::vector<bool>{true, true}));

    // An owner's change moves the group.
    mode.set(3);
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true}));
}

// A button is on while its mask bit is set in the shared long, and a click flips that bit alone.
// From 5 (binary 101), mask 4 gives 1, mask 2 then gives 3, and mask 2 again gives 1.
TEST_F(ToolbarControlsTest, MaskButtonsFlipTheirBitsOncePerClick)
{
    GfValue<long, false, false> labels(5);
    auto blue = GfNew<GaValueMaskOnOffButton<GfValue<long, false, false>>>(4L);
    auto green = GfNew<GaValueMaskOnOffButton<GfValue<long, false, false>>>(2L);
    blue->m_linkValue.share(labels, true);
    green->m_linkValue.share(labels, true);
    EXPECT_TRUE(blue->m_value.get());
    EXPECT_FALSE(green->m_value.get());

    click(*blue);
    EXPECT_EQ(labels.get(), 1);
    EXPECT_FALSE(blue->m_value.get());
    click(*green);
    EXPECT_EQ(labels.get(), 3);
    EXPECT_TRUE(green->m_value.get());
    click(*green);
    EXPECT_EQ(labels.get(), 1);

    // Over a bool with the mask true: a plain switch.
    GfValue<bool, false, true> flag(false);
    auto toggle = GfNew<GaValueMaskOnOffButton<GfValue<bool, false, true>>>(true);
    toggle->m_linkValue.share(flag, true);
    // The third round shows that the switch can be turned on again after being turned off, with
    // the button's own value following the flag each time.
    for (bool expected : {true, false, true})
    {
        click(*toggle);
        EXPECT_EQ(flag.get(), expected);
        EXPECT_EQ(toggle->m_value.get(), expected);
    }
}

// Two ways for a click to leave the value alone: a disabled button neither changes its value nor
// reports the click, while a push button reports each click but stays off.
TEST_F(ToolbarControlsTest, DisabledOrPushButtonsDoNotToggle)
{
    int fired = 0;
    struct Counter : GfObject
    {
        int* count;
        void hit(const bool&) { ++*count; }
    };
    const XpSharedPtr<Counter> counter = GfNew<Counter>();
    counter->count = &fired;

    GfValue<bool, false, true> flag(false);
    auto toggle = GfNew<GaValueMaskOnOffButton<GfValue<bool, false, true>>>(true);
    toggle->m_linkValue.share(flag, true);
    toggle->m_clicked.addLink(GfDelegate<Counter, bool, &Counter::hit>(counter.get()));
    toggle->setEnabled(false);
    click(*toggle);
    EXPECT_FALSE(flag.get());
    EXPECT_EQ(fired, 0);

    auto push = GfNew<GaButton>();
    push->m_clicked.addLink(GfDelegate<Counter, bool, &Counter::hit>(counter.get()));
    click(*push);
    click(*push);
    EXPECT_FALSE(push->m_value.get());
    // Both buttons feed the same counter; it stood at 0 after the disabled one, so the 2 comes
    // from the push button's two clicks.
    EXPECT_EQ(fired, 2);
}

// Checks the choice of image without painting: the chosen image is recognised by its width and
// compared with a table of expected face numbers.
TEST_F(ToolbarControlsTest, ImageSetsPickTheirFacesByState)
{
    // Eight faces told apart by their widths, 11 to 18.
    gatest::ImageFolder folder;
    std::vector<XpStringT<char>> names;
    for (int i = 0; i < 8; ++i)
    {
        const std::string name = "Face" + std::to_string(i + 1) + ".PNG";
        folder.add(name, 11 + i, 20, QColor(10 * i, 0, 0));
        names.emplace_back(name.c_str());
    }
    // Turns an image back into its number: width 11 is face 1, width 18 is face 8. A null painter
    // gives 0, which the tables use for "no image".
    const auto face = [](const XpSharedPtr<GaUIPainter>& image) { return image ? int(image->Width()) - 10 : 0; };

    // Here the eight names are three off backgrounds, three on backgrounds (normal, hovered,
    // pressed in each), then the off icon and the on icon.
    ButtonImageMng_Icon_BG withIcons;
    withIcons.setPixmapsFromResource(names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]);
    // Here the same eight names are four off faces and four on faces, each normal, hovered,
    // pressed and disabled, and there is no foreground image.
    ButtonImageMng_Image whole;
    whole.setPixmapsFromResource(names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]);
    struct Case
    {
        bool enabled, pressed, hover, on;
        int background, foreground, image;
    };
    // On and hovered, for example, gives background 3 + 2 = 5 with icon 8, but whole image 4 + 2 =
    // 6. Pressed wins over hovered. Disabled picks its own face, 4 or 8, in the whole set; the set
    // with icons has no such face and keeps the background of the other flags.
    for (const Case& c : {Case{true, false, false, false, 1, 7, 1}, Case{true, false, true, false, 2, 7, 2},
                          Case{true, true, true, false, 3, 7, 3}, Case{false, false, false, false, 1, 7, 4},
                          Case{true, false, false, true, 4, 8, 5}, Case{true, false, true, true, 5, 8, 6},
                          Case{true, true, false, true, 6, 8, 7}, Case{false, true, true, true, 6, 8, 8}})
    {
        SCOPED_TRACE(testing::Message() << c.enabled << c.pressed << c.hover << c.on);
        EXPECT_EQ(face(withIcons.GetImageBG(c.enabled, c.pressed, c.hover, c.on)), c.background);
        EXPECT_EQ(face(withIcons.GetImageFG(c.enabled, c.pressed, c.hover, c.on)), c.foreground);
        EXPECT_EQ(face(whole.GetImageBG(c.enabled, c.pressed, c.hover, c.on)), c.image);
        EXPECT_EQ(face(whole.GetImageFG(c.enabled, c.pressed, c.hover, c.on)), 0);
    }
    // The set with icons takes its size from the fourth image, the normal on background, 14 wide;
    // the whole set takes it from the first, 11 wide.
    EXPECT_EQ(withIcons.GetButtonSize(), Size(14, 20));
    EXPECT_EQ(whole.GetButtonSize(), Size(11, 20));

    // The icon set: the off image in slots 1 and 2, the on image in 3 and 4, no disabled image.
    ButtonImageMng_Icon icon;
    const XpSharedPtr<GaUIPainterXpPixmap> off(new GaUIPainterXpPixmap(names[0]));
    const XpSharedPtr<GaUIPainterXpPixmap> on(new GaUIPainterXpPixmap(names[1]));
    for (long slot : {1L, 2L})
        icon.setStatePixmap(slot, off);
    for (long slot : {3L, 4L})
        icon.setStatePixmap(slot, on);
    // Hovered but off keeps the off image; pressed shows the on image even while off. With no
    // disabled image set, the disabled state yields none at all.
    EXPECT_EQ(face(icon.GetImageBG(true, false, true, false)), 1);
    EXPECT_EQ(face(icon.GetImageBG(true, true, false, false)), 2);
    EXPECT_EQ(face(icon.GetImageBG(true, false, false, true)), 2);
    EXPECT_EQ(face(icon.GetImageBG(false, false, false, true)), 0);
    // Neither image is 22 pixels wide or high (they are 11 and 12 by 20), so this size does not
    // come from the images.
    EXPECT_EQ(icon.GetButtonSize(), Size(22, 22));

    // Missing images: empty painters, sizes 0 by 0, and the buttons still size themselves.
    ButtonImageMng_Image missing;
    missing.setPixmapsFromResource("a", "b", "c", "d", "e", "f", "g", "h");
    EXPECT_EQ(missing.GetButtonSize(), Size(0, 0));
    auto iconButton = GfNew<GaButton>();
    iconButton->SetImage_Icon("Absent.PNG");
    // With an image of 0 by 0, these 4 pixels each way are what the button adds by itself.
    EXPECT_EQ(iconButton->getPreferredSize(), Size(4, 4));
    auto faceButton = GfNew<GaToggleControl>();
    faceButton->SetImage_Icon_BG(names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]);
    faceButton->setMargins(Rect(1, 2, 3, 4));
    // Background size plus margins: 14 + 1 + 3 = 18 wide and 20 + 2 + 4 = 26 high.
    EXPECT_EQ(faceButton->getPreferredSize(), Size(18, 26));
}

// Eight distinct colours show which background and which icon were painted, and where. The button
// is exactly as large as its background, so a shift of one pixel uncovers the panel colour at the
// left edge.
TEST_F(ToolbarControlsTest, FaceButtonsShowTheirStateOnlyThroughTheirImages)
{
    gatest::ImageFolder folder;
    const std::array<QColor, 8> colours = {QColor(200, 0, 0),   QColor(0, 200, 0),  QColor(0, 0, 200),
                                           QColor(200, 200, 0), QColor(0, 200, 200), QColor(200, 0, 200),
                                           QColor(20, 20, 20),  QColor(250, 250, 250)};
    std::vector<XpStringT<char>> names;
    for (int i = 0; i < 8; ++i)
    {
        const std::string name = "Base" + std::to_string(i) + ".PNG";
        // The icons are smaller than the backgrounds and drawn from the same top left.
        folder.add(name, i < 6 ? 20 : 6, i < 6 ? 18 : 4, colours[std::size_t(i)]);
        names.emplace_back(name.c_str());
    }
    auto button = GfNew<GaToggleControl>();
    button->m_value.set(true);
    button->SetImage_Icon_BG(names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]);
    EXPECT_EQ(button->getPreferredSize(), Size(20, 18));
    button->setFullRect(Rect(0, 0, 20, 18));
    deliver(*button, GfBaseMessageID_MouseEnter);

    // On and hovered: the on-hovered background with the on icon at its top left, both one pixel to the
    // right as the pressed record has it, and no frame.
    const QImage image = paintedImage(*button, 20, 18);
    // The icon's box starts at column 1 and row 0, so the shift is sideways only. The samples
    // below agree: column 0 shows the panel, while the last row and last column still show the
    // background.
    EXPECT_EQ(boxOf(image, colours[7]), QRect(1, 0, 6, 4));
    EXPECT_EQ(image.pixelColor(0, 9), qcolour(g_color_CONTROL));
    EXPECT_EQ(image.pixelColor(1, 17), colours[4]);
    EXPECT_EQ(image.pixelColor(19, 0), colours[4]);

    // Hovered while off: the hover record no longer shifts.
    button->m_value.set(false);
    // The pointer is still over the button, since no exit was delivered, so the hovered off
    // background is expected, now starting at column 0.
    const QImage off = paintedImage(*button, 20, 18);
    EXPECT_EQ(boxOf(off, colours[6]), QRect(0, 0, 6, 4));
    EXPECT_EQ(off.pixelColor(0, 17), colours[1]);
}

// The expected numbers fit a grey value halved and raised by 127: black gives 127, white gives 127
// + 127 = 254, and pure red, with a grey of about 76, gives 127 + 38 = 165. Alpha is cut to three
// quarters, rounded down: 255 becomes 191, 200 becomes 150. A fully transparent pixel still has
// its colour converted.
TEST_F(ToolbarControlsTest, GreyedCopyHalvesContrastAndAlpha)
{
    auto* pixmap = new XpPixmapResource;
    ASSERT_EQ(pixmap->Create(4, 1), 0);
    const XpSharedPtr<XpPixmapBase> source(pixmap);
    const std::array<std::array<int, 4>, 4> in = {{{255, 0, 0, 255}, {0, 0, 0, 0}, {255, 255, 255, 200}, {10, 200, 30, 100}}};
    const std::array<std::array<int, 4>, 4> out = {{{165, 165, 165, 191}, {127, 127, 127, 0}, {254, 254, 254, 150},
                                                    {189, 189, 189, 75}}};
    // Writes four bytes per pixel straight into the plane. The image has a single row, so no row
    // stride is needed.
    auto* p = static_cast<unsigned char*>(source->GetPlane(0)->m_data);
    for (std::size_t i = 0; i < in.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
            p[i * 4 + k] = static_cast<unsigned char>(in[i][k]);

    const XpSharedPtr<GaUIPainterXpPixmap> original(new GaUIPainterXpPixmap(source));
    const XpSharedPtr<GaUIPainterXpPixmap> greyed = ButtonImageMng_Icon::createGreyedDisabledPixmap(original);
    ASSERT_TRUE(greyed);
    // Keep this pointer until the comparison is done, because q points into the pixels it holds.
    const XpSharedPtr<XpPixmapBase> result = greyed->ClonePixmap();
    const auto* q = static_cast<const unsigned char*>(result->GetPlane(0)->m_data);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(q[i * 4 + k], out[i][k]) << i << "," << k;
    EXPECT_EQ(p[0], 255); // the source is left alone

    // No painter, or a painter without a pixmap, gives a null result instead of an empty image, so
    // callers have to check what they get.
    EXPECT_FALSE(ButtonImageMng_Icon::createGreyedDisabledPixmap(XpSharedPtr<GaUIPainterXpPixmap>()));
    EXPECT_FALSE(ButtonImageMng_Icon::createGreyedDisabledPixmap(
        XpSharedPtr<GaUIPainterXpPixmap>(new GaUIPainterXpPixmap())));
}

// A panel or text given a pointer reads the colour when it paints, so changing the variable
// afterwards shows at the next paint; a panel given a colour keeps its own. Variables passed by
// pointer must outlive the control, which is why they are declared first here.
TEST_F(ToolbarControlsTest, PanelsAndTextsPaintTheColoursTheyPointAt)
{
    XpColor live(10, 20, 30, 255);
    auto panel = GfNew<GaColorPanel>(&live);
    auto own = GfNew<GaColorPanel>(XpColor(40, 50, 60, 255));
    for (auto* p : {panel.get(), own.get()})
        p->setFullRect(Rect(0, 0, 8, 6));
    live = XpColor(90, 80, 70, 255);
    // The image is two pixels larger each way than the panel, so a box of exactly 8 by 6 also
    // shows that the fill stops at the panel's edge.
    EXPECT_EQ(boxOf(paintedImage(*panel, 10, 8), QColor(90, 80, 70)), QRect(0, 0, 8, 6));
    EXPECT_EQ(boxOf(paintedImage(*own, 10, 8), QColor(40, 50, 60)), QRect(0, 0, 8, 6));

    auto separator = GfNew<GaSeparatorPanel>(Rect(0, 0, 2, 15));
    EXPECT_EQ(separator->getFullRect(), Rect(0, 0, 2, 15));
    EXPECT_EQ(separator->getPreferredSize(), Size(2, -1));
    const QImage lines = paintedImage(*separator, 4, 16);
    // The separator is two lines side by side, each one pixel wide: dark in column 0 and white in
    // column 1, over the full height of 15.
    EXPECT_EQ(boxOf(lines, qcolour(g_color_3DDARK)), QRect(0, 0, 1, 15));
    EXPECT_EQ(boxOf(lines, QColor(255, 255, 255)), QRect(1, 0, 1, 15));

    XpColor ink(250, 0, 0, 255);
    XpColor paper(0, 0, 90, 255);
    auto text = GfNew<GaText>("Hg", 14, kGfTextVCenter, &ink, Rect(2, 0, 2, 0), false, &paper);
    text->setFullRect(Rect(0, 0, 40, 20));
    ink = XpColor(0, 250, 0, 255);
    paper = XpColor(90, 0, 0, 255);
    EXPECT_EQ(text->getColor().GetIntGreen(), 250);
    const QImage drawn = paintedImage(*text, 40, 20);
    EXPECT_EQ(drawn.pixelColor(0, 0), QColor(90, 0, 0));
    // Glyph edges are usually blended with the background, so the test asks only that some pixel
    // has the pure ink colour, not where the letters lie.
    EXPECT_FALSE(boxOf(drawn, QColor(0, 250, 0)).isEmpty());
}

// A press on the panel passes the keyboard focus to the view it points at. The panel has to hold
// the focus first, or the later wait could succeed without the press having done anything.
TEST_F(ToolbarControlsTest, PressOnAColourPanelFocusesItsTarget)
{
    gftest::PanelWindow<gftest::FillPanel> window(100, 40, XpColor(30, 30, 30, 255));
    auto panel = GfNew<GaColorPanel>(&g_color_CONTROL);
    auto target = GfNew<gftest::FillPanel>(XpColor(1, 2, 3, 255));
    panel->setFullRect(Rect(0, 0, 50, 40));
    target->setFullRect(Rect(50, 0, 100, 40));
    window.root->addChild(panel);
    window.root->addChild(target);
    window.root->validateLayout();
    // A panel takes the focus when it is made: the panel made last holds it.
    panel->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return panel->isFocus(); }));

    // The panel holds its target weakly: it does not keep the view alive and has to cope with its
    // disappearance.
    panel->m_focusTarget = XpWeakPtr<GfView>(XpSharedPtr<GfView>(target));
    deliver(*panel, GfBaseMessageID_MouseRDown, GfMouseButton_Right);
    EXPECT_TRUE(PumpUntil([&] { return target->isFocus(); }));

    // A target that is gone: the press does nothing.
    window.root->removeChild(XpSharedPtr<GfView>(target));
    // Taken out of the window, stripped of its native view and finally released here, the target
    // leaves the panel with an expired pointer. No expectation follows the last press: the test
    // passes if the delivery returns normally.
    target->forceNativeDestroy();
    target.reset();
    deliver(*panel, GfBaseMessageID_MouseLDown, GfMouseButton_Left);
}

// Equal counts show one number, different counts show "found of total". The text follows a change
// of either value at once, while the repaint comes later through the event loop, so the text is
// compared directly and the paint is waited for.
TEST_F(ToolbarControlsTest, CountDisplayShowsOneOrTwoCountsAtAFixedWidth)
{
    gatest::WithStringTables tables(XP_BUILD_RESOURCES_DIR);
    GfValue<long, false, true> found(12);
    GfValue<long, false, true> total(12);
    auto display = GfNew<Counted<BrowserContentCountDisplay>>(found, total);
    // Nothing is formatted before the control exists.
    EXPECT_EQ(std::string(display->getText().GetBuffer()), "");

    GfTextManager& manager = *GfApplication::GetInstance()->GetTextManager();
    // The preferred size is that of this sample text at the default font size plus 4 each way,
    // whatever the counts are. A layout around the display therefore does not move as the numbers
    // change.
    Size fixed = manager.GetTextSize("9999 of 9999 items", manager.m_defaultFontSize);
    fixed.w += 4;
    fixed.h += 4;
    EXPECT_EQ(display->getPreferredSize(), fixed);

    gftest::PanelWindow<gftest::FillPanel> window(300, 40, XpColor(30, 30, 30, 255));
    display->setFullRect(Rect(10, 5, 10 + fixed.w, 5 + fixed.h));
    window.root->addChild(display);
    window.root->validateLayout();
    ASSERT_TRUE(display->isValid());
    EXPECT_EQ(std::string(display->getText().GetBuffer()), "12 items     ");
    ASSERT_TRUE(PumpUntil([&] { return display->paints > 0; }));

    struct Case
    {
        long found, total;
        const char* text;
    };
    // Each case differs from the one before in at least one count, the first from the starting 12
    // and 12, so a repaint is due every time. The last text is longer than the measured sample,
    // and the preferred size must still not grow.
    for (const Case& c : {Case{3, 12, "3 of 12 items"}, Case{12, 12, "12 items     "}, Case{0, 0, "0 items     "},
                          Case{9999, 10000, "9999 of 10000 items"}})
    {
        SCOPED_TRACE(c.text);
        const int paints = display->paints;
        total.set(c.total);
        found.set(c.found);
        EXPECT_EQ(std::string(display->getText().GetBuffer()), c.text);
        EXPECT_EQ(display->getPreferredSize(), fixed);
        // Repainted after the change, by the message it posted to itself.
        EXPECT_TRUE(PumpUntil([&] { return display->paints > paints; }));
    }
}

// Loads each listed image through two painter classes, compares both sizes with the family's, then
// draws one of them to check that it has visible pixels and differs from the images before it.
TEST(BarFaces, EveryNamedFaceIsDrawnAtItsBarsSize)
{
    plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    struct Family
    {
        std::vector<std::string> names;
        Size size;
    };
    // The loops below add names by position: index 2 is the 12 by 12 family, 3 the 26 by 24 one
    // and 4 the 22 by 22 one. Reordering these entries would check names against the wrong size.
    std::vector<Family> families = {
        {{"ButtonZoomIn.PNG", "ButtonZoomOut.PNG", "ButtonPreviewFitInside.PNG", "ButtonPreviewZoom.PNG"}, Size(18, 18)},
        {{"RateStar.PNG", "RateDot.PNG"}, Size(16, 16)},
        {{}, Size(12, 12)},
        {{}, Size(26, 24)},
        {{}, Size(22, 22)},
    };
    // Fills the three open families: 2 × 3 = 6 colour labels, 2 × 3 × 4 = 24 label buttons, and 2
    // × (3 + 6) = 18 bases and preview icons. With the 6 names given above, 54 images are checked.
    for (const char* state : {"_Off", "_On"})
    {
        for (const char* colour : {"Red", "Green", "Blue"})
        {
            families[2].names.push_back(std::string("ColorLabel_") + colour + state + ".PNG");
            for (const char* face : {"_Normal", "_Over", "_Push", "_Disable"})
                families[4].names.push_back(std::string("ButtonLabel") + colour + state + face + ".PNG");
        }
        for (const char* face : {"_Normal", "_Over", "_Push"})
            families[3].names.push_back(std::string("ButtonBase") + state + face + ".PNG");
        for (const char* icon : {"1", "2", "3", "4", "LayoutVert", "LayoutHorz"})
            families[3].names.push_back(std::string("ButtonPreview") + icon + state + ".PNG");
    }

    std::vector<QImage> seen;
    for (const Family& family : families)
    {
        for (const std::string& name : family.names)
        {
            SCOPED_TRACE(name);
            // Looked up whatever the case, as the program's other images are.
            const std::string lower = QString::fromStdString(name).toLower().toStdString();
            GaUIPainterXpPixmap program(XpStringT<char>(lower.c_str()));
            GaUIPainterPixmap native(XpStringT<char>(name.c_str()));
            EXPECT_EQ(program.Size(), family.size);
            EXPECT_EQ(native.Size(), family.size);

            auto bitmap = plat::Bitmap::Create(family.size.w, family.size.h, family.size.w * 4, true, 0);
            {
                gatest::BitmapPainter painter(*bitmap);
                program.Draw(&painter, 0, 0, family.size.w, family.size.h, 255);
            }
            // The painter's scope has ended by now, so drawing is finished. The deep copy lets the
            // image stay in the list after this round's bitmap is gone.
            const QImage image = bitmap->Image().copy();
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inked += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
            // Counts pixels that are not fully transparent; a blank or almost blank image fails
            // here even if its size is right.
            EXPECT_GT(inked, 6);
            // No two faces alike: each state shows.
            for (const QImage& other : seen)
                EXPECT_NE(image, other);
            seen.push_back(image);
        }
    }
    // The checks above are EXPECTs, which do not leave the test on failure, so this line is
    // reached and the override does not carry over to later tests.
    plat::SetResourceFolderOverride(std::string());
}

} // namespace
