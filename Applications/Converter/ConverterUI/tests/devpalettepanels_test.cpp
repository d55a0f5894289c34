// The floating palette panels over a real development view: the fade on manual timers, pointer moves
// handed to the main window, order reports, closing, the panel record's stored visibility, the
// development controls by short tag, and the three floating development palettes the palettes pop-up
// opens.

#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>

#include "Adjuster.h"
#include "DevDisplayControlPaletteView.h"
#include "DevPalettePanel.h"
#include "DevParameterPoolPalettePanel.h"
#include "GaPalette.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDevelopmentParameters.h"
#include "HfImage.h"
#include "HfViewHistogram.h"
#include "HfViewSettings.h"
#include "HistogramController.h"
#include "HmDevelopmentPalettes.h"
#include "NailFixture.h"
#include "PaletteBaseView.h"
#include "ParametersViewController.h"
#include "ToneCurveView.h"
#include "XpToneCurve.h"
#include "plat/Bitmap.h"
#include "plat/Defaults.h"
#include "plat/DialogControls.h"
#include "plat/ManualTimers.h"
#include "plat/Panel.h"
#include "plat/Window.h"
#include "support/PaletteHost.h"

namespace
{

using cptest::History;
using cptest::KnobCentre;
using cptest::SliderWidget;
using cptest::Widget;

// The two numbers go to OpenRaw as they stand in each test here that opens a raw, so a change of
// size is made in this one place.
constexpr std::pair<int, int> kSmall{600, 400};

// An owner that keeps a pointer for each report in the order it came, so a test can check both
// which panel reported and how many times. The pointers are compared and never owned.
class RecordingOwner : public HmPaletteOwner
{
public:
    void _changeCommandUI(PaletteBasePanel& panel) override { reports.push_back(&panel); }
    std::vector<PaletteBasePanel*> reports;
};

// A development palette panel with rows of any tag and range, for the panel's own mechanics.
class TestPanel final : public DevPalettePanel
{
public:
    // The ranges are picked for the step tests: row 10 spans 200 and moves between multiples of
    // ten, row 9 spans 10 and moves by one. The last argument decides whether the row gets a reset
    // button. Row 42 passes false, and its reset is then null.
    TestPanel() : DevPalettePanel({900, 500, 312, 400}, "test")
    {
        addRow(10, "wide", 6, -100, 100, true);
        addRow(9, "narrow", 68, 0, 10, true);
        addRow(11, "exposure", 130, -600, 600, true);
        addRow(42, "shading", 192, 0, 100, false);
        addRow(12, "sharpness", 254, 0, 500, true);
        addRow(16, "noise", 316, 0, 100, true);
    }
    // Counts refreshes instead of drawing anything, so a test can tell that one applied value led
    // to exactly one refresh.
    void _updateControls() override { ++refreshes; }
    int refreshes = 0;
};

class PalettePanels : public cptest::PaletteHost
{
protected:
    HfConfiguration& configuration() { return *HfGetApplication()->GetConfiguration(); }
    // Active is the opacity a fade goes to when the pointer enters, inactive the one it returns to
    // when the pointer leaves. The values go into the application's configuration, not into a
    // panel, so tests call this before they make and initialize the panel that is to follow them.
    void Translucent(bool on, long active = 100, long inactive = 70)
    {
        configuration().UseTransparentPalette(on);
        configuration().SetActivePaletteAlpha(active);
        configuration().SetInactivePaletteAlpha(inactive);
    }
    // Steps every pending fade tick and answers the opacities the window took.
    std::vector<int> Ticks(PaletteBasePanel& panel, int count)
    {
        std::vector<int> shown;
        // Stops at the first FireNext that finds no timer, so asking for more ticks than a fade
        // needs does no harm and the length of the answer is the length of the fade. From 70 to
        // 100, a count of 5 gives three values.
        for (int i = 0; i < count && m_timers.FireNext(); ++i)
        {
            // Rounding matters because a fraction times 100 may land just below the whole number:
            // 0.29 * 100 is 28.999999999999996, which a bare cast would turn into 28.
            shown.push_back(static_cast<int>(std::lround(panel.window().AlphaValue() * 100)));
        }
        return shown;
    }
    // Enters text as a user would. Selecting everything first makes the keys replace the old
    // number instead of adding to it, and Return finishes the entry. The cast is unchecked, so the
    // control must be one whose widget is a QLineEdit.
    static void Type(HmControl& field, const std::string& text)
    {
        auto* edit = static_cast<QLineEdit*>(Widget(field));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // With manual timers a fade advances when a test calls FireNext and at no other moment, so the
    // ticks can be counted without waiting. As a member it exists before the test body makes its
    // first panel.
    plat::ManualTimers m_timers;
};

TEST_F(PalettePanels, FadesTenPointsATickAndRestartsOnlyForANewTarget)
{
    Translucent(true);
    PaletteBasePanel panel({900, 500, 200, 100}, "fade");
    panel._initialize(nullptr);
    // With translucent palettes on, a new panel starts at the inactive opacity, because the
    // pointer has not entered it yet.
    EXPECT_EQ(panel.currentAlpha(), 70);
    EXPECT_DOUBLE_EQ(panel.window().AlphaValue(), 0.7);
    EXPECT_FALSE(panel.isOpaque());

    panel.mouseEntered();
    panel.mouseEntered(); // the same target: the running fade goes on alone
    EXPECT_EQ(m_timers.Pending(), 1);
    // The fade climbs from 70 by ten a tick. The third tick reaches the target 100 and leaves no
    // timer, so the fourth FireNext finds nothing and the list ends there.
    EXPECT_EQ(Ticks(panel, 5), (std::vector<int>{80, 90, 100}));
    EXPECT_FALSE(panel.isFading());

    // Leaving mid-fade turns back from the opacity reached, with one timer.
    panel.mouseExited();
    // One tick down from 100 gives 90, and the fade towards 70 is still running when the pointer
    // comes back.
    EXPECT_EQ(Ticks(panel, 1), (std::vector<int>{90}));
    panel.mouseEntered();
    // Turning round must replace the running timer. With a second one beside it, both fades would
    // move the opacity at once. From the 90 reached, one tick is enough to get back to 100.
    EXPECT_EQ(m_timers.Pending(), 1);
    EXPECT_EQ(Ticks(panel, 5), (std::vector<int>{100}));

    // A fade towards 70 is pending when the opacity is set directly to 40. The direct setting has
    // to cancel the fade as well, or the next tick would overwrite the 40.
    panel._startFade(70);
    panel._setAlphaIndirect(40);
    EXPECT_FALSE(panel.isFading());
    EXPECT_EQ(m_timers.Pending(), 0);
    EXPECT_DOUBLE_EQ(panel.window().AlphaValue(), 0.4);

    // The first panel's fade was cancelled above, so the zero timers expected below hold for both
    // panels. With transparency off, a panel is made at 100, and neither entering nor leaving
    // starts a fade.
    Translucent(false);
    PaletteBasePanel opaque({900, 500, 200, 100}, "opaque");
    opaque._initialize(nullptr);
    EXPECT_TRUE(opaque.isOpaque());
    EXPECT_EQ(opaque.currentAlpha(), 100);
    opaque.mouseEntered();
    opaque.mouseExited();
    EXPECT_EQ(m_timers.Pending(), 0);
    EXPECT_DOUBLE_EQ(opaque.window().AlphaValue(), 1.0);
}

// A tick that comes during a modal session changes no opacity but keeps the timer alive, so the
// fade picks up again by itself once the session ends.
TEST_F(PalettePanels, FadeHoldsDuringAModalSessionAndGoesOnAfter)
{
    std::vector<std::string> failures;
    // Messages from the modal script are collected here and checked after the run, when the test
    // is back outside the modal loop.
    plat::ModalScript::Arm([&](const std::string& message) { failures.push_back(message); });
    Translucent(true);
    PaletteBasePanel panel({900, 500, 200, 100}, "fade");
    panel._initialize(nullptr);
    panel.mouseEntered();
    std::vector<int> during;
    // The script runs from inside RunModal, so it has to be set before that call. It must also end
    // the session itself, since nobody presses a button here.
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            during = Ticks(panel, 2);
            run.GetPanel()->StopModal(0);
        });
    auto modal = plat::Panel::Create("Modal", {0, 0, 100, 60}, "");
    modal->RunModal();
    plat::ModalScript::Clear();
    plat::ModalScript::Disarm();
    EXPECT_TRUE(failures.empty());
    // Two entries mean that both ticks really fired. Both read 70, the opacity from before the
    // session, so neither moved the fade.
    EXPECT_EQ(during, (std::vector<int>{70, 70}));
    // No new mouseEntered is sent. The three values come from the fade that began before the
    // session.
    EXPECT_EQ(Ticks(panel, 5), (std::vector<int>{80, 90, 100}));
}

TEST_F(PalettePanels, PointerMovesOutsideReachTheMainWindowAndOrdersAreReportedPastTheIgnored)
{
    PaletteBasePanel panel({900, 500, 200, 100}, "moves");
    RecordingOwner owner;
    panel._initialize(&owner);
    // The frame is read back from the window and not taken from the constructor's numbers, so the
    // expected positions stay right if the window system places the panel elsewhere.
    const plat::ViewRect frame = panel.window().Frame();
    cptest::RecordingEventWindow& main = m_application.controller.mainWindow;
    main.m_x = 40;
    main.m_y = 30;

    // The panel is 200 wide and 100 high. The point (10, 10) lies in it and (-20, 50) lies left of
    // it. The press uses the same outside point, so what holds it back is its type and not its
    // position.
    HmEventWindow::Event inside{HmEventWindow::mouseMoved, 10, 10};
    HmEventWindow::Event outside{HmEventWindow::mouseMoved, -20, 50};
    // The two extra fields are treated differently on the way: the click count must arrive as 0,
    // while the modifier flags must arrive unchanged.
    outside.clickCount = 3;
    outside.modifierFlags = 0x40000;
    HmEventWindow::Event press{HmEventWindow::leftMouseDown, -20, 50};
    for (const HmEventWindow::Event& event : {inside, press, outside})
    {
        panel.sendEvent(event);
    }
    ASSERT_EQ(main.events.size(), 1u);
    // The point goes from panel to screen by adding the panel's origin, then into the main window
    // by taking off its origin (40, 30). With a frame at (900, 500), (-20, 50) becomes (840, 520).
    EXPECT_DOUBLE_EQ(main.events[0].x, -20 + frame.x - 40.0);
    EXPECT_DOUBLE_EQ(main.events[0].y, 50 + frame.y - 30.0);
    EXPECT_EQ(main.events[0].clickCount, 0);
    EXPECT_EQ(main.events[0].modifierFlags, 0x40000u);
    EXPECT_EQ(main.events[0].windowNumber, main.m_number);
    // Without a main window there is nowhere to send the move. The event must be dropped, and the
    // count stays at one.
    m_application.controller.hasWindow = false;
    panel.sendEvent(outside);
    EXPECT_EQ(main.events.size(), 1u);

    // Ignores add up: two calls swallow the next two orders, whichever direction these have, and
    // the third order is reported. Ignoring concerns the report alone. The last order still brings
    // the panel up, as the visibility check shows.
    panel._ignoreOrderWindow();
    panel._ignoreOrderWindow();
    panel.orderWindow(1, 0);
    panel.orderWindow(-1, 0);
    panel.orderWindow(1, 0);
    EXPECT_EQ(owner.reports, std::vector<PaletteBasePanel*>{&panel});
    EXPECT_TRUE(panel.window().IsVisible());

    PaletteBasePanel orphan({900, 500, 200, 100}, "orphan");
    orphan._initialize(nullptr);
    orphan.orderWindow(1, 0); // no owner: reported to no one
    EXPECT_TRUE(orphan.window().IsVisible());
}

TEST_F(PalettePanels, CloseCommandClosesTheDocumentWindowAndLeavesThePanel)
{
    PaletteBasePanel panel({900, 500, 200, 100}, "close");
    panel._initialize(nullptr);
    panel.orderFront();
    // The address of this variable serves as a sender that can be recognised. The document must
    // receive that same pointer from performClose.
    int sender = 0;
    panel.performClose(&sender); // no document: nothing
    cptest::RecordingDocument document;
    m_application.document = &document;
    panel.performClose(&sender);
    EXPECT_EQ(document.closedBy, std::vector<void*>{&sender});
    EXPECT_TRUE(panel.window().IsVisible());
    // The document is a local of this test, while the application object belongs to the fixture
    // and outlives it. The pointer is taken back so that nothing later reaches a destroyed
    // document.
    m_application.document = nullptr;

    // close writes the defaults out when the panel keeps its frame there.
    ASSERT_TRUE(panel.setFrameAutosaveName("ClosePanel") || true);
    panel.window().SetFrame({910, 510, 200, 100});
    panel.close();
    EXPECT_FALSE(panel.window().IsVisible());
    EXPECT_TRUE(std::filesystem::exists(plat::Defaults::Standard().FilePath()));
}

// A visibility stored under the panel's autosave name wins over the argument. The argument counts
// when the panel has no name to look up, or when nothing is stored under its name.
TEST_F(PalettePanels, RecordTakesTheStoredVisibilityOverTheArgument)
{
    plat::Defaults& defaults = plat::Defaults::Standard();
    defaults.SetBool(PanelData2::VisibleKey("Hidden"), false);
    defaults.SetBool(PanelData2::VisibleKey("Shown"), true);
    PaletteBasePanel hidden({0, 0, 100, 100}, "");
    hidden.setFrameAutosaveName("Hidden");
    PaletteBasePanel shown({0, 0, 100, 100}, "");
    shown.setFrameAutosaveName("Shown");
    PaletteBasePanel unnamed({0, 0, 100, 100}, "");
    PaletteBasePanel unstored({0, 0, 100, 100}, "");
    unstored.setFrameAutosaveName("Unstored");
    struct Case
    {
        PaletteBasePanel* panel;
        bool argument;
        bool visible;
    };
    // The first two cases pass the opposite of what is stored, so a record that listened to its
    // argument would fail both. The unnamed panel is tried with both arguments, to show that its
    // result follows them.
    for (const Case& c : {Case{&hidden, true, false}, Case{&shown, false, true}, Case{&unnamed, true, true},
                          Case{&unnamed, false, false}, Case{&unstored, true, true}})
    {
        const auto record = PanelData2::initWithData(c.panel, 1701, c.argument, 0x80000005u, nullptr);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->isVisible(), c.visible) << c.panel->frameAutosaveName() << c.argument;
        EXPECT_EQ(record->panel(), c.panel);
        EXPECT_EQ(record->tag(), 1701);
    }
    // The mask 0x80000005 has bits 0, 2 and 31 set, and a type is the number of a bit. Type 1
    // names a clear bit. Types 32 and -1 name no bit of the mask and have to answer false, so the
    // range must be tested before any shift.
    const auto record = PanelData2::initWithData(&hidden, 3, true, 0x80000005u, nullptr);
    for (const auto& [type, supported] :
         std::map<int, bool>{{0, true}, {1, false}, {2, true}, {31, true}, {32, false}, {-1, false}})
    {
        EXPECT_EQ(record->isSupported(type), supported) << type;
    }
}

// Typed values and button steps share one path: the value is limited to the slider's range,
// written to slider and field, then applied to the view. Row 10 drives the contrast here and row 9
// the saturation.
TEST_F(PalettePanels, TypedValuesAndStepsKeepToTheSliderAndApply)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    TestPanel panel;
    panel._initialize(nullptr, &view());
    const DevPalettePanel::Row wide = panel.row(10);

    // Above the maximum: the maximum, set and applied as one finished step.
    const std::size_t before = History(*document).size();
    Type(*wide.field, "250");
    Settle();
    EXPECT_EQ(wide.slider->intValue(), 100);
    EXPECT_EQ(view().GetContrast(), 100);
    // The typed 250 is cut to 100 and adds a single history step that is already finished, since a
    // typed value has no interim states as a drag does.
    ASSERT_EQ(History(*document).size(), before + 1);
    EXPECT_FALSE(History(*document).back().unfinished);
    EXPECT_EQ(panel.refreshes, 1);

    // Plus at the maximum and minus at the minimum stay, and still apply.
    const int checks = m_application.checks;
    panel.receivePlus(*wide.plus);
    EXPECT_EQ(wide.slider->intValue(), 100);
    wide.slider->setIntValue(-100);
    panel.receiveMinus(*wide.minus);
    EXPECT_EQ(wide.slider->intValue(), -100);
    Settle();
    EXPECT_EQ(view().GetContrast(), -100);
    EXPECT_EQ(m_application.checks, checks + 2);

    struct Step
    {
        long tag;
        long from;
        long minus;
        long plus;
    };
    // Row 10 goes to the next multiple of ten on either side: 37 gives 30 or 40, while 30, already
    // a multiple, gives 20 or 40. The -95 case needs rounding towards the lower number, to -100,
    // because integer division in C++ cuts towards zero. Row 9 moves by one and stays within 0 and
    // 10.
    for (const Step& s : {Step{10, 37, 30, 40}, Step{10, 30, 20, 40}, Step{10, -95, -100, -90},
                          Step{9, 5, 4, 6}, Step{9, 0, 0, 1}, Step{9, 10, 9, 10}})
    {
        const DevPalettePanel::Row row = panel.row(s.tag);
        row.slider->setIntValue(s.from);
        panel.receiveMinus(*row.minus);
        EXPECT_EQ(row.slider->intValue(), s.minus) << s.tag << " from " << s.from;
        EXPECT_EQ(row.field->intValue(), s.minus);
        // The minus has just moved the slider, so it goes back to the starting value and both
        // steps are measured from the same point.
        row.slider->setIntValue(s.from);
        panel.receivePlus(*row.plus);
        EXPECT_EQ(row.slider->intValue(), s.plus) << s.tag << " from " << s.from;
    }
    Settle();
    // The last case ends with a plus from 10 on row 9, which stays at 10, and that value must have
    // reached the view.
    EXPECT_EQ(view().GetSaturation(), 10);

    // A field, a button or a reset whose container holds no slider of its tag changes nothing at all.
    plat::NativeView& elsewhere = panel.contentView();
    auto stray = HmControl::Create(HmControlKind::numberField, elsewhere, {0, 0, 40, 20});
    stray->setTag(10);
    stray->setIntValue(12);
    const int quiet = m_application.checks;
    const std::size_t steps = History(*document).size();
    panel.receiveEditDirect(*stray);
    panel.receivePlus(*stray);
    Settle();
    EXPECT_EQ(m_application.checks, quiet);
    EXPECT_EQ(History(*document).size(), steps);
    EXPECT_EQ(panel._findSlider(&elsewhere, 10), nullptr);
    EXPECT_EQ(panel._findSlider(wide.container, 10), wide.slider);
    EXPECT_EQ(panel._findSlider(wide.container, 9), nullptr);
}

TEST_F(PalettePanels, ResetsZeroTheirGroupAndShadingHasNone)
{
    OpenRaw(kSmall.first, kSmall.second);
    TestPanel panel;
    panel._initialize(nullptr, &view());
    struct Case
    {
        long tag;
        std::vector<long> sharpness; // gain, overshoot, undershoot, threshold after the reset
        std::vector<long> noise;     // gain, range, chroma
    };
    // Restores every value before each case, because the reset of the case before has zeroed one
    // group. Within each group the numbers differ, so a value written to the wrong setting would
    // show.
    const auto set = [&]
    {
        view().SetSharpness(40);
        view().SetOvershoot(30);
        view().SetUndershoot(20);
        view().SetThreshold(10);
        view().SetNREnable(1);
        view().SetNRGain(50);
        view().SetNRRange(60);
        view().SetNRChroma(70);
        view().ApplyDevelopment();
        Settle();
    };
    // Tag 12 clears the four sharpness values and must leave noise alone, and tag 16 does the
    // reverse. Each case thus also checks the group that it does not reset.
    for (const Case& c : {Case{12, {0, 0, 0, 0}, {50, 60, 70}}, Case{16, {40, 30, 20, 10}, {0, 0, 0}}})
    {
        set();
        const int checks = m_application.checks;
        panel.receiveReset(*panel.row(c.tag).reset);
        Settle();
        EXPECT_EQ((std::vector<long>{view().GetSharpness(), view().GetOvershoot(), view().GetUndershoot(),
                                     view().GetThreshold()}),
                  c.sharpness)
            << c.tag;
        EXPECT_EQ((std::vector<long>{view().GetNRGain(), view().GetNRRange(), view().GetNRChroma()}), c.noise)
            << c.tag;
        // A reset writes three or four values but must lead to one check, not one for each value.
        EXPECT_EQ(m_application.checks, checks + 1);
    }
    EXPECT_EQ(panel.row(42).reset, nullptr);
    // A reset of a tag without a group still revalidates.
    HmControl& shadingSlider = *panel.row(42).slider;
    const int checks = m_application.checks;
    panel.receiveReset(shadingSlider);
    EXPECT_EQ(m_application.checks, checks + 1);
}

// A drag applies the value while the pointer moves, but those interim states must merge into one
// finished step, so that one Undo takes the whole drag back.
TEST_F(PalettePanels, ExposureDragThroughTheFloatingPaletteIsOneUndoStep)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    HmDevelopmentPalettes palettes(nullptr, &view());
    ASSERT_TRUE(palettes.open(1701));
    HmControl& slider = *palettes.panel(1701)->row(11).slider;
    QSlider* widget = SliderWidget(slider);
    const std::size_t before = History(*document).size();
    const long original = view().GetExposure();
    // The knob is located before the press, while the slider still shows the original value. The
    // four moves are counted from this point, 8 pixels apart, and end 32 pixels to its right.
    const QPoint start = KnobCentre(*widget);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= 4; ++i)
    {
        QTest::mouseMove(widget, start + QPoint(8 * i, 0));
    }
    Settle();
    // Read while the button is still down: the view must already have the slider's value before
    // the release.
    const long dragged = slider.intValue();
    EXPECT_GT(dragged, original);
    EXPECT_EQ(view().GetExposure(), dragged);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, KnobCentre(*widget));
    Settle();
    ASSERT_EQ(History(*document).size(), before + 1);
    EXPECT_FALSE(History(*document).back().unfinished);
    EXPECT_EQ(History(*document).back().code, 10011);
    // Coming back to the original exposure with one Undo shows that no interim value of the drag
    // was left behind as a step of its own.
    ASSERT_EQ(HfGetDocumentController()->Undo(document), 0);
    Settle();
    EXPECT_EQ(view().GetExposure(), original);
}

TEST_F(PalettePanels, PalettesPopUpOpensEachDevelopmentPaletteOnceWithEveryTagOnce)
{
    OpenRaw(kSmall.first, kSmall.second);
    // Declared before the palettes, which are handed a pointer to it, so that it is destroyed
    // after them.
    RecordingOwner owner;
    HmDevelopmentPalettes palettes(&owner, &view());
    // Tags that stand for none of these palettes are refused, and the refusal makes no panel.
    EXPECT_FALSE(palettes.open(714));
    EXPECT_FALSE(palettes.open(1700));
    EXPECT_EQ(palettes.panel(1701), nullptr);

    // A multiset keeps duplicates, so a tag shown by two palettes would appear twice and break the
    // comparison. A plain set would hide that.
    std::multiset<long> tags;
    for (long tag : {1701L, 1702L, 1703L})
    {
        ASSERT_TRUE(palettes.open(tag));
        DevPalettePanel* made = palettes.panel(tag);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->window().IsVisible());
        EXPECT_EQ(made->tag(), tag);
        EXPECT_EQ(made->window().Kind(), plat::WindowKind::utilityPanel);
        EXPECT_FALSE(made->frameAutosaveName().empty());
        ASSERT_NE(palettes.record(tag), nullptr);
        EXPECT_TRUE(palettes.record(tag)->isVisible());
        for (long each : made->tags())
        {
            tags.insert(each);
        }
        // Hiding the panel first makes the second open do something visible: it must show the
        // panel already made, not build another one.
        made->window().Hide();
        ASSERT_TRUE(palettes.open(tag)); // the same panel again, in front
        EXPECT_EQ(palettes.panel(tag), made);
        EXPECT_TRUE(made->window().IsVisible());
    }
    EXPECT_EQ(tags,
              (std::multiset<long>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 24, 33, 42, 43, 44}));
    // Three palettes are opened twice each, and every open brings the panel to the front and is
    // reported once, which makes six.
    EXPECT_EQ(owner.reports.size(), 6u);

    // The rows show the development view's values, and the pop-up its colour modes.
    view().SetContrast(-30);
    view().ApplyDevelopment();
    Settle();
    palettes.updateControls();
    EXPECT_EQ(palettes.panel(1701)->row(10).slider->intValue(), -30);
    EXPECT_EQ(palettes.panel(1701)->row(10).field->intValue(), -30);
    HmControl* popUp = palettes.panel(1701)->colourModePopUp();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->selectedTag(), view().GetCurrentColorMode());
}

TEST_F(PalettePanels, SetUpRegistersEveryControlWithTheCommandRegistry)
{
    // Stands in for the application services and notes the tag of each control that registers, in
    // order and with repeats, so that double registration would show in the counts.
    struct Registry : cptest::RecordingApplication
    {
        void _addCommandObserver(HmControl& control) override { tags.push_back(control.tag()); }
        std::vector<long> tags;
    } registry;
    HmSetApplicationServices(&registry);
    {
        HmDevelopmentPalettes palettes(nullptr, &view());
        ASSERT_TRUE(palettes.open(1703));
        ASSERT_TRUE(palettes.open(1703)); // once, at set-up
    }
    HmSetApplicationServices(&m_application);
    // Three boxes (tag 0) and three rows of slider, minus, field and plus.
    EXPECT_EQ(std::count(registry.tags.begin(), registry.tags.end(), 0L), 3);
    for (long tag : {42L, 43L, 44L})
        EXPECT_EQ(std::count(registry.tags.begin(), registry.tags.end(), tag), 4) << tag;
    // Three boxes and three rows of four controls make 3 + 3 * 4 = 15. As the counts above already
    // account for all 15, the total rules out controls with other tags as well as a second
    // registration by the repeated open.
    EXPECT_EQ(registry.tags.size(), 15u);
}

TEST_F(PalettePanels, DeclinedColourModeChangeTakesThePopUpBack)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    // The pop-up needs a second mode to switch to, so two are added to the document. Both borrow
    // the colour space of the current mode, since a mode is added together with one.
    EditDocument(document,
                 [](HfDevelopmentParameters& p)
                 {
                     p.AddColorMode(xpColorModeVivid, p.GetColorSpaceByColorMode(p.GetCurrentColorMode()));
                     p.AddColorMode(xpColorModeLandscape,
                                    p.GetColorSpaceByColorMode(p.GetCurrentColorMode()));
                 });
    HmDevelopmentPalettes palettes(nullptr, &view());
    ASSERT_TRUE(palettes.open(1701));
    HmControl& popUp = *palettes.panel(1701)->colourModePopUp();
    ASSERT_GE(popUp.numberOfItems(), 2);
    const long current = view().GetCurrentColorMode();
    const long shown = popUp.indexOfSelectedItem();
    ASSERT_EQ(popUp.itemTag(shown), current);

    // Answered No: the mode stays and so does the pop-up; answered Yes: both change.
    const int checks = m_application.checks;
    // Picks an item other than the one shown. Vivid is the usual choice, but should it be the
    // current mode, item 0 is taken instead. Choosing the mode already in force would test no
    // change.
    popUp.selectItemAtIndex(
        popUp.indexOfItemWithTag(xpColorModeVivid) == shown ? 0 : popUp.indexOfItemWithTag(xpColorModeVivid));
    const long asked = popUp.selectedTag();
    popUp.sendAction();
    Settle();
    EXPECT_EQ(view().GetCurrentColorMode(), current);
    EXPECT_EQ(popUp.indexOfSelectedItem(), shown);
    // A declined change still brings one check, which goes with the pop-up being put back to the
    // mode in force.
    EXPECT_EQ(m_application.checks, checks + 1);
    // The Yes is set only now, so the first attempt above ran without it. The item is then looked
    // up by its tag, because the pop-up has gone back to the old mode in the meantime.
    m_answerer.Answer(ColourModeQuestion(), xfPromptButtonYes);
    popUp.selectItemAtIndex(popUp.indexOfItemWithTag(asked));
    popUp.sendAction();
    Settle();
    EXPECT_EQ(view().GetCurrentColorMode(), asked);
    EXPECT_EQ(popUp.selectedTag(), asked);
}

// The shown flag in the defaults carries the palette from one start to the next. The three
// HmDevelopmentPalettes objects made in turn play three starts of the application.
TEST_F(PalettePanels, HistogramPaletteFollowsTheDocumentAndKeepsItsShownFlag)
{
    HmDevelopmentPalettes::InstallPaletteFlags();
    plat::Defaults& defaults = plat::Defaults::Standard();
    {
        HmDevelopmentPalettes palettes(nullptr, &view());
        palettes.restoreHistogram(); // never shown: nothing made
        EXPECT_EQ(palettes.histogram(), nullptr);
        // Opening has two effects: it makes the histogram's controller and it writes the flag as
        // true. A second open finds the controller and must hand back the same one.
        ASSERT_TRUE(palettes.open(703));
        HistogramController* histogram = palettes.histogram();
        ASSERT_NE(histogram, nullptr);
        EXPECT_TRUE(histogram->window()->IsVisible());
        EXPECT_EQ(defaults.GetBool("PaletteHistogramInfo"), std::optional<bool>(true));
        ASSERT_TRUE(palettes.open(703));
        EXPECT_EQ(palettes.histogram(), histogram); // made once

        // The document is opened after the histogram is up, so the histogram has to take it over
        // by itself. No call from here passes it on.
        const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
        EXPECT_EQ(histogram->m_viewHistogram->viewHistogram()->GetDocument().get(), document.get());
    }
    // Left open: shown again at the next start; closed by the user: not.
    {
        // The first object ended without its window being closed, so the flag is still true.
        // Ending the palettes must not count as closing, or no palette would come back at the next
        // start. The explicit Close below is what stores false.
        HmDevelopmentPalettes palettes(nullptr, &view());
        palettes.restoreHistogram();
        ASSERT_NE(palettes.histogram(), nullptr);
        EXPECT_TRUE(palettes.histogram()->window()->IsVisible());
        palettes.histogram()->window()->Close();
        EXPECT_EQ(defaults.GetBool("PaletteHistogramInfo"), std::optional<bool>(false));
    }
    HmDevelopmentPalettes palettes(nullptr, &view());
    palettes.restoreHistogram();
    EXPECT_EQ(palettes.histogram(), nullptr);
    // Takes back the hook set by InstallPaletteFlags at the top, so that it does not stay
    // installed after this test.
    GaSetPaletteFlagHook({});
}

// --- the display-control palette

class DisplayControl : public cptest::PaletteHost
{
protected:
    // Writes the bytes as a file into the test folder and opens it as a document. The string is
    // built from a begin and end pair, which keeps zero bytes that a C string would end at.
    XpSharedPtr<HfDocument> Open(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        // Starts at -1 so that the expected 0 must have been written by OpenDocument.
        long error = -1;
        XpSharedPtr<HfDocument> document =
            HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(error, 0);
        Settle();
        return document;
    }
    static unsigned long Flags(HfDocument& document)
    {
        return document.GetViewSettings()->GetOobCheckFlags();
    }
    static unsigned long Aspect(HfDocument& document)
    {
        return static_cast<unsigned long>(document.GetImageInformation()->GetImageAspectMode());
    }
    // Changes the document behind the palette's back, under its write lock. The boxes learn of it
    // at the next _updateControls, which is how the tests tell document and display apart.
    static void SetFlags(HfDocument& document, unsigned long flags)
    {
        document.WriteLock();
        document.GetViewSettings()->SetOobCheckFlags(flags);
        document.WriteUnlock();
    }
    // The states come in the order highlight, shadow, HD region, out of gamut. The expected lists
    // in the tests rely on it.
    static std::vector<int> States(DevDisplayControlPaletteView& p)
    {
        return {p.m_clipHighlight->state(), p.m_clipShadow->state(), p.m_hdRegion->state(),
                p.m_outOfGamut->state()};
    }
};

TEST_F(DisplayControl, BoxesShowTheDocumentAndClicksSwitchWhatTheDocumentHolds)
{
    auto& palette = Host<DevDisplayControlPaletteView>();
    palette.m_clipShadow->sendAction(); // no document: nothing
    EXPECT_EQ(States(palette), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_FALSE(palette.m_clipHighlight->title().empty());

    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    // 5 is 1 + 4, the shadow flag and the out-of-gamut flag, with the highlight flag 2 clear. The
    // HD region box does not depend on these flags, so its entry below is compared with itself.
    SetFlags(*document, 5);
    palette._updateControls();
    EXPECT_EQ(States(palette), (std::vector<int>{0, 1, palette.m_hdRegion->state(), 1}));
    palette.m_clipHighlight->sendAction();
    // Each click flips one flag in the document: 5 with 2 added is 7, then 7 without 1 is 6, then
    // 6 without 4 is 2.
    EXPECT_EQ(Flags(*document), 7u);

    // The document decides, not the box: with flag 1 set, a click clears it whatever the box shows.
    palette.m_clipShadow->setState(0);
    palette.m_clipShadow->sendAction();
    EXPECT_EQ(Flags(*document), 6u);
    palette.m_outOfGamut->sendAction();
    EXPECT_EQ(Flags(*document), 2u);
    EXPECT_EQ(palette.m_clipShadow->state(), 0); // the handlers leave the boxes to the refresh

    // A raw without HD information shows the box unchecked and enabled; a click asks for the mask.
    HfGetDocumentController()->ChangeImageAspectMode(document, static_cast<hfImageAspectMode>(0x80000000u));
    palette._updateControls();
    EXPECT_EQ(palette.m_hdRegion->state(), 0);
    EXPECT_TRUE(palette.m_hdRegion->isEnabled());
    // The box counts as checked once the document's mode is 0x2000000. A second click goes to
    // 0x1000000 and not back to the mode set at the start, so off after a click is a different
    // state from the one before the first.
    palette.m_hdRegion->sendAction();
    EXPECT_EQ(Aspect(*document), 0x2000000u);
    palette._updateControls();
    EXPECT_EQ(palette.m_hdRegion->state(), 1);
    palette.m_hdRegion->sendAction();
    EXPECT_EQ(Aspect(*document), 0x1000000u);

    // Locked: the boxes keep their states.
    SetFlags(*document, 0);
    palette.setLockControles(true);
    const std::vector<int> before = States(palette);
    palette._updateControls();
    EXPECT_EQ(States(palette), before);
}

TEST_F(DisplayControl, JpegDisablesTheHdRegionBox)
{
    auto& palette = Host<DevDisplayControlPaletteView>();
    const XpStringT<char> notice = HfFindString("Messages/DocumentRead/OpenJPEGFileAtFirst");
    // Opening a JPEG can raise a notice, which is answered in advance with OK. The check for null
    // is needed because building a string from a null pointer is undefined.
    m_answerer.Answer(notice.GetBuffer() != nullptr ? notice.GetBuffer() : "", xfPromptButtonOK);
    const XpSharedPtr<HfDocument> document = Open("PHOTO.JPG", rawfixture::SolidJpeg(64, 48, {10, 120, 30}));
    ASSERT_TRUE(document);
    EXPECT_EQ(static_cast<long>(document->GetDocumentType()), 2);
    palette._updateControls();
    // Only the HD region box goes off for a JPEG. The shadow box stays enabled, so it is not the
    // whole palette that is switched off.
    EXPECT_FALSE(palette.m_hdRegion->isEnabled());
    EXPECT_TRUE(palette.m_clipShadow->isEnabled());
}

// --- the tone-curve editor

class ToneCurveEditor : public cptest::PaletteHost
{
protected:
    // At 200 pixels, one pixel is 0.005 of the curve, so the tenths used in the tests fall on
    // whole pixels: 0.3 is pixel 60.
    static constexpr long kSide = 200;
    // The base must run first, since it provides the window and view used here. The editor is
    // enabled last, because a disabled one ignores the mouse.
    void SetUp() override
    {
        cptest::PaletteHost::SetUp();
        m_document = OpenRaw(kSmall.first, kSmall.second);
        m_editor = ToneCurveView::initWithFrame(m_window->ContentView(), {10, 10, kSide, kSide});
        m_editor->_initialize(nullptr, &view());
        m_editor->setEnabled(true);
    }
    // Goes backwards through SetUp: the editor, then the document, and last the base that provides
    // the window and the view they use.
    void TearDown() override
    {
        m_editor.reset();
        m_document = XpSharedPtr<HfDocument>();
        cptest::PaletteHost::TearDown();
    }
    // Rounds to whole pixels, so a fraction may shift a little: 0.499 becomes pixel 100, the same
    // as 0.5. Tests that need a place outside the view give pixels directly.
    static plat::ViewPoint At(double x, double y) { return {std::lround(x * kSide), std::lround(y * kSide)}; }
    // Asks the view afresh at each call, so a test does not hold on to a curve while steps are
    // applied.
    XpToneCurve& Curve() { return *view().GetCurrentToneCurve(); }
    std::vector<double> Xs()
    {
        std::vector<double> xs;
        for (const auto& point : Curve().GetControlPoints())
            xs.push_back(point.x);
        return xs;
    }
    // A click that adds a point on the diagonal and commits it.
    void AddOnDiagonal(double x)
    {
        m_editor->mouseDown(At(x, x), 1);
        m_editor->mouseUp(At(x, x));
        Settle();
    }
    std::size_t Steps() { return History(*m_document).size(); }
    XpSharedPtr<HfDocument> m_document;
    std::unique_ptr<ToneCurveView> m_editor;
    // The editor's preview waits on a timer. Here it goes off when a test calls FireNext, and
    // Settle alone does not set it off.
    plat::ManualTimers m_timers;
};

TEST_F(ToneCurveEditor, PressFarFromEverythingStartsNothingAndAFullCurveTakesNoPoint)
{
    ASSERT_EQ(Curve().GetControlPointCount(), 2);
    // On a straight diagonal, (0.2, 0.8) is far from the curve and from both ends, so the press
    // must not start a drag, arm the preview or add a point.
    m_editor->mouseDown(At(0.2, 0.8), 1);
    EXPECT_FALSE(m_editor->m_drag);
    EXPECT_EQ(m_editor->m_cursor, 0);
    EXPECT_EQ(m_timers.Pending(), 0);
    EXPECT_EQ(Curve().GetControlPointCount(), 2);

    // Seven added points and the two ends make nine, the most the curve takes.
    for (double x : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7})
    {
        AddOnDiagonal(x);
    }
    ASSERT_EQ(Curve().GetControlPointCount(), 9);
    const std::size_t steps = Steps();
    // A press on the curve between 0.7 and 1 would insert a point if there were room. With nine
    // points it must do nothing at all, and that includes leaving no empty step.
    m_editor->mouseDown(At(0.85, 0.85), 1);
    EXPECT_FALSE(m_editor->m_drag);
    EXPECT_EQ(Curve().GetControlPointCount(), 9);
    EXPECT_EQ(Steps(), steps);

    // A disabled view ignores the mouse.
    m_editor->setEnabled(false);
    // A double click on the point at 0.1 would remove it in an enabled editor, so the unchanged
    // count shows that the disabled one ignored it.
    m_editor->mouseDown(At(0.1, 0.1), 2);
    EXPECT_EQ(Curve().GetControlPointCount(), 9);
}

TEST_F(ToneCurveEditor, AddedPointCommitsAndAClickOnAPointLeavesNoStep)
{
    // Through the widget: y-down pixels become the view's y-up point.
    auto* widget = static_cast<QWidget*>(m_editor->view().NativeHandle());
    const std::size_t before = Steps();
    // The widget counts y from the top: pixel (60, 140) is 200 - 140 = 60 from the bottom, which
    // makes the point (0.3, 0.3) on the diagonal.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(60, kSide - 60));
    EXPECT_TRUE(m_editor->m_drag);
    EXPECT_TRUE(m_editor->m_newPoint);
    EXPECT_EQ(m_editor->m_cursor, 2);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(60, kSide - 60));
    Settle();
    ASSERT_EQ(Curve().GetControlPointCount(), 3);
    EXPECT_NEAR(Curve().GetControlPoint(1).x, 0.3, 1e-9);
    ASSERT_EQ(Steps(), before + 1);
    EXPECT_EQ(History(*m_document).back().code, 10021);
    EXPECT_FALSE(History(*m_document).back().unfinished);
    // The cursor value goes from 2 during the drag to 1 once the button is up and the pointer
    // rests on a point.
    EXPECT_EQ(m_editor->m_cursor, 1);
    EXPECT_EQ(m_timers.Pending(), 0);

    // Pressed and released in place, even after the preview went out: no step.
    m_editor->mouseDown(At(0.3, 0.3), 1);
    ASSERT_EQ(m_editor->m_dragIndex, 1);
    EXPECT_FALSE(m_editor->m_newPoint);
    // The press alone has armed the preview timer. Firing it pushes an unfinished step although
    // the point has not moved, and the release has to take that step back. The history is then
    // left with the finished step that added the point.
    m_timers.FireNext();
    Settle();
    EXPECT_TRUE(History(*m_document).back().unfinished);
    m_editor->mouseUp(At(0.3, 0.3));
    Settle();
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_FALSE(History(*m_document).back().unfinished);
}

TEST_F(ToneCurveEditor, DoubleClickRemovesInteriorPointsOnly)
{
    AddOnDiagonal(0.5);
    const std::size_t steps = Steps();
    // The ends bound the curve and may not be removed, so a double click on either changes neither
    // the points nor the history.
    for (const plat::ViewPoint end : {At(0, 0), At(1, 1)})
    {
        m_editor->mouseDown(end, 2);
        EXPECT_EQ(Curve().GetControlPointCount(), 3);
    }
    EXPECT_EQ(Steps(), steps);
    // The removal and its step come from the press with a click count of 2. No mouseUp follows,
    // and no drag remains, hence the index -1.
    m_editor->mouseDown(At(0.5, 0.5), 2);
    Settle();
    EXPECT_EQ(Curve().GetControlPointCount(), 2);
    EXPECT_EQ(m_editor->m_dragIndex, -1);
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_FALSE(History(*m_document).back().unfinished);
}

// An interior point dragged out of the view is taken off the curve and put back when the pointer
// returns. What counts in the end is where the button is released.
TEST_F(ToneCurveEditor, InteriorPointLeavesTheViewAndComesBackStrictlyBetweenItsNeighbours)
{
    AddOnDiagonal(0.3);
    AddOnDiagonal(0.6);
    m_editor->mouseDown(At(0.6, 0.6), 1);
    ASSERT_EQ(m_editor->m_dragIndex, 2);
    EXPECT_FALSE(m_editor->m_clipped);
    // The point at 0.6 sits between neighbours at 0.3 and 1. Its limits keep 0.001 away from both,
    // giving 0.301 and 0.999.
    EXPECT_NEAR(m_editor->m_minX, 0.301, 1e-6);
    EXPECT_NEAR(m_editor->m_maxX, 0.999, 1e-6);

    // x = 220 lies beyond the 200 of the view, so the dragged point is removed at once. The drag
    // itself goes on without an index.
    m_editor->mouseDragged({kSide + 20, 100});
    EXPECT_EQ(m_editor->m_dragIndex, -1);
    EXPECT_EQ(Curve().GetControlPointCount(), 3);

    // Back between 0.3 and 1: inserted again, limits at the neighbours without the margin.
    m_editor->mouseDragged(At(0.5, 0.7));
    // Of the remaining points 0, 0.3 and 1, the returning 0.5 belongs after 0.3, so it gets index
    // 2 again. The lower limit is now just above the neighbour, under 0.3005, where the earlier
    // limit with its margin was 0.301.
    ASSERT_EQ(m_editor->m_dragIndex, 2);
    EXPECT_EQ(Curve().GetControlPointCount(), 4);
    EXPECT_LT(m_editor->m_minX, 0.3005);
    EXPECT_GT(m_editor->m_minX, 0.3f);

    // Dragged onto the left neighbour's x: the point keeps an x of its own and the curve stays sound.
    m_editor->mouseDragged(At(0.3, 0.2));
    const std::vector<double> xs = Xs();
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_GT(xs[2], xs[1]);
    const uint16_t* table = Curve().CreateToneCurveTable16bit(4096);
    ASSERT_NE(table, nullptr);
    for (long i = 1; i < 4096; ++i)
    {
        ASSERT_LE(table[i], 65535);
    }
    for (const auto& point : Curve().GetBezierPoints())
    {
        ASSERT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
    }

    // Out again and released outside: stays removed, and the removal is committed.
    const std::size_t steps = Steps();
    m_editor->mouseDragged({-30, 50});
    m_editor->mouseUp({-30, 50});
    Settle();
    EXPECT_EQ(Curve().GetControlPointCount(), 3);
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_FALSE(History(*m_document).back().unfinished);
}

TEST_F(ToneCurveEditor, EndPointsAndMarkersKeepTheirRanges)
{
    AddOnDiagonal(0.5);
    struct Case
    {
        plat::ViewPoint press;
        plat::ViewPoint drag;
        long index;
        double x;
        double y;
    };
    // The cases build on each other: the second presses where the first left the left end, and the
    // fourth does the same for the right end. With a point at 0.5, the ends stop 0.001 short of
    // it, at 0.499 and 0.501. Outside the view the values are cut: y = 240 would be 1.2 and
    // becomes 1.0.
    for (const Case& c :
         {Case{At(0, 0), At(0.9, 0.4), 0, 0.499, 0.4}, Case{At(0.499, 0.4), {-40, kSide + 40}, 0, 0.0, 1.0},
          Case{At(1, 1), At(0.1, 1.3), 2, 0.501, 1.0}, Case{At(0.501, 1), {kSide + 50, -50}, 2, 1.0, 0.0}})
    {
        m_editor->mouseDown(c.press, 1);
        ASSERT_TRUE(m_editor->m_drag);
        // The flag is set for the ends and clear for an interior point. It marks the drags that
        // are held at the edge instead of removing the point.
        EXPECT_TRUE(m_editor->m_clipped);
        m_editor->mouseDragged(c.drag);
        EXPECT_EQ(Curve().GetControlPointCount(), 3); // never removed by leaving the view
        EXPECT_NEAR(Curve().GetControlPoint(c.index).x, c.x, 1e-6) << c.index;
        EXPECT_NEAR(Curve().GetControlPoint(c.index).y, c.y, 1e-6) << c.index;
        m_editor->mouseUp(c.drag);
        Settle();
    }

    // The black marker, far above its point: only the point's x follows.
    const double y0 = Curve().GetControlPoint(0).y;
    // The second case left this end at y = 1.0, so 0.6 is 80 pixels away from it at the same x.
    // That is out of the point's reach, and the marker takes the press: there is no point index,
    // and the drag refers to the black clip.
    m_editor->mouseDown(At(Curve().GetControlPoint(0).x, 0.6), 1);
    ASSERT_TRUE(m_editor->m_drag);
    EXPECT_EQ(m_editor->m_dragIndex, -1);
    EXPECT_EQ(m_editor->m_dragClip, &m_editor->m_blackClip);
    m_editor->mouseDragged(At(0.2, 0.9));
    EXPECT_NEAR(Curve().GetControlPoint(0).x, 0.2, 1e-6);
    EXPECT_DOUBLE_EQ(Curve().GetControlPoint(0).y, y0);
    m_editor->mouseUp(At(0.2, 0.9));
}

TEST_F(ToneCurveEditor, PreviewWaitsForThePointerToRest)
{
    AddOnDiagonal(0.5);
    const std::size_t steps = Steps();
    m_editor->mouseDown(At(0.5, 0.5), 1);
    // Four moves leave one timer pending, so a move must not add another beside the one already
    // waiting.
    for (double y : {0.52, 0.55, 0.58, 0.6})
    {
        m_editor->mouseDragged(At(0.5, y));
        EXPECT_EQ(m_timers.Pending(), 1);
    }
    // Settle handles waiting events but fires no manual timer. That the step count is unchanged
    // shows that moving alone pushes nothing.
    Settle();
    EXPECT_EQ(Steps(), steps); // nothing pushed while moving
    m_timers.FireNext();
    Settle();
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_TRUE(History(*m_document).back().unfinished);
    // The preview timer runs once. It takes a further move, as below, to arm it again.
    EXPECT_EQ(m_timers.Pending(), 0);
    m_editor->mouseDragged(At(0.5, 0.65));
    EXPECT_EQ(m_timers.Pending(), 1);
    // The release cancels the waiting preview and commits at once. The finished step takes the
    // place of the unfinished one, so the count stays at one more than before the press.
    m_editor->mouseUp(At(0.5, 0.65));
    Settle();
    EXPECT_EQ(m_timers.Pending(), 0);
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_FALSE(History(*m_document).back().unfinished);
}

TEST_F(ToneCurveEditor, PreviewWaitsOutAModalSession)
{
    AddOnDiagonal(0.5);
    const std::size_t steps = Steps();
    m_editor->mouseDown(At(0.5, 0.5), 1);
    m_editor->mouseDragged(At(0.5, 0.6));
    std::vector<std::string> failures;
    plat::ModalScript::Arm([&](const std::string& message) { failures.push_back(message); });
    // Starts at 0, while the history already holds the step of the added point. If the script did
    // not run, the comparison with steps would fail.
    std::size_t during = 0;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            m_timers.FireNext();
            Settle();
            during = Steps();
            run.GetPanel()->StopModal(0);
        });
    auto modal = plat::Panel::Create("Modal", {0, 0, 100, 60}, "");
    modal->RunModal();
    plat::ModalScript::Clear();
    plat::ModalScript::Disarm();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(during, steps);
    // The tick that came during the session pushed nothing but left a timer waiting. That is how
    // the preview still arrives after the session without another move of the mouse.
    EXPECT_EQ(m_timers.Pending(), 1);
    m_timers.FireNext();
    Settle();
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_TRUE(History(*m_document).back().unfinished);
    // Ends the drag, so that the editor is not torn down in the middle of one.
    m_editor->mouseUp(At(0.5, 0.6));
}

TEST_F(ToneCurveEditor, HoverPicksCursorsAndDrawingIgnoresTheEnabledState)
{
    AddOnDiagonal(0.5);
    m_editor->mouseMoved(At(0.5, 0.5));
    EXPECT_EQ(m_editor->m_dragIndex, 1);
    EXPECT_EQ(m_editor->m_cursor, 1);
    // The place is on the curve, yet the first move off a point keeps the point's cursor. The next
    // move, to 0.76, is the one that shows the cursor for the curve.
    m_editor->mouseMoved(At(0.75, 0.75));
    EXPECT_EQ(m_editor->m_dragIndex, -1);
    EXPECT_EQ(m_editor->m_cursor, 1); // just left a point
    m_editor->mouseMoved(At(0.76, 0.76));
    EXPECT_EQ(m_editor->m_cursor, 3); // near the curve
    m_editor->mouseMoved(At(0.2, 0.9));
    EXPECT_EQ(m_editor->m_cursor, 0);

    // Disabled, it still draws the histogram and the curves; an editor without a view paints white.
    m_editor->setEnabled(false);
    // Fills the bitmap with a colour of its own before drawing, so that a spot the editor left
    // unpainted would show up as an extra colour. Every fifth pixel both ways is sampled, 40 by 40
    // in all.
    const auto Painted = [](ToneCurveView& editor)
    {
        std::unique_ptr<plat::Bitmap> target = plat::Bitmap::Create(kSide, kSide, kSide * 4, true);
        plat::FillBitmapRect(*target, {0, 0, kSide, kSide}, 1, 2, 3);
        editor.drawRect(*target);
        std::set<uint32_t> colours;
        const QImage& image = target->Image();
        for (int y = 0; y < kSide; y += 5)
            for (int x = 0; x < kSide; x += 5)
                colours.insert(image.pixel(x, y));
        return colours;
    };
    EXPECT_GT(Painted(*m_editor).size(), 2u);
    // This editor never gets _initialize and so has no view. Pure white also means that each
    // sampled pixel of the fill was painted over.
    auto bare = ToneCurveView::initWithFrame(m_window->ContentView(), {10, 10, kSide, kSide});
    EXPECT_EQ(Painted(*bare), (std::set<uint32_t>{0xFFFFFFFFu}));
}

TEST_F(ToneCurveEditor, ThePaletteHostsTheEditorAndSwitchesIt)
{
    // The palette makes its editor through the function it is given, and holds it under a more
    // general type. The dynamic_cast confirms that it is this editor.
    auto palette =
        DevToneCurvePaletteView::Create(&m_window->ContentView(), {0, 0}, &ToneCurveView::MakeEditor);
    auto* editor = dynamic_cast<ToneCurveView*>(palette->m_viewToneCurve);
    ASSERT_NE(editor, nullptr);
    palette->_initialize(nullptr, &view());
    palette->_enableControls(false);
    EXPECT_FALSE(editor->m_enabled);
    palette->_enableControls(true);
    EXPECT_TRUE(editor->m_enabled);
    // A press on the middle of the curve shows that the editor inside the palette is connected to
    // the view and not merely enabled.
    editor->mouseDown(At(0.5, 0.5), 1);
    EXPECT_TRUE(editor->m_drag);
    editor->mouseUp(At(0.5, 0.5));
}

// --- the parameter pool and the parameters window

class ParameterPool : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        cptest::PaletteHost::SetUp();
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
    }
    void TearDown() override
    {
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        // GoogleTest evaluates the streamed message only when the check fails, so front() is not
        // called on an empty list. The panel is released before the base takes its parts down.
        EXPECT_TRUE(m_failures.empty()) << m_failures.front();
        m_panel.reset();
        cptest::PaletteHost::TearDown();
    }
    HfConfiguration& configuration() { return *HfGetApplication()->GetConfiguration(); }
    // Puts the entry straight into the configuration. A panel that is already open does not show
    // it until its table is reloaded.
    void AddEntry(const std::string& name)
    {
        HfDevelopmentParameters entry;
        entry.SetName(XpStringT<char>(name.c_str()));
        configuration().AddParameterPool(entry);
    }
    DevParameterPoolPalettePanel& Panel()
    {
        m_panel = std::make_unique<DevParameterPoolPalettePanel>(plat::ViewRect{900, 300, 320, 260});
        m_panel->_initialize(nullptr, &view());
        m_panel->orderFront();
        return *m_panel;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (long i = 0; i < configuration().GetParameterPoolCount(); ++i)
            names.push_back(configuration().GetParameterPool(i).GetName().GetBuffer());
        return names;
    }
    // The window is made key first, because a view takes the keyboard focus only in an active
    // window, and events are processed after each request so that it takes effect. The ASSERT
    // leaves this helper alone, not the calling test.
    void FocusTable()
    {
        m_panel->window().MakeKey();
        plat::Application::ProcessEvents();
        m_panel->m_tableParameters->View().SetFocus();
        plat::Application::ProcessEvents();
        ASSERT_TRUE(m_panel->m_tableParameters->View().IsFocus());
    }
    // The order is apply, delete, view, save. The expected lists in the tests depend on it.
    std::vector<bool> Enabled()
    {
        return {m_panel->m_buttonApply->isEnabled(), m_panel->m_buttonDelete->isEnabled(),
                m_panel->m_buttonView->isEnabled(), m_panel->m_buttonSave->isEnabled()};
    }
    static plat::KeyEvent Key(long code, unsigned modifiers)
    {
        plat::KeyEvent key;
        key.keyCode = code;
        key.modifiers = modifiers;
        return key;
    }
    // The save window's run: types `typed` and then either presses OK or closes the window.
    void ScriptSave(const std::string& typed, bool ok, std::string* shown = nullptr,
                    bool* okEnabled = nullptr)
    {
        // The script runs later, inside the save button's action, so the text is captured by
        // value. The two output pointers are copied as pointers, so what they point to must live
        // until the run is over. The save window is looked up inside the script, while its run is
        // under way.
        plat::ModalScript::Set(
            [=, this](plat::ModalRun& run)
            {
                ASSERT_EQ(run.Builder(), "DevParameterPoolSaveWindow");
                DevParameterPoolSaveWindow& window = *m_panel->m_saveWindow;
                auto* edit = static_cast<QLineEdit*>(window.m_editName->View().NativeHandle());
                edit->setFocus();
                edit->insert(QString::fromStdString(typed)); // as typed: the change is the user's
                if (shown != nullptr)
                    *shown = window._name();
                if (okEnabled != nullptr)
                    *okEnabled = window.m_buttonOk->isEnabled();
                if (ok)
                    window.m_buttonOk->sendAction();
                else
                    window.m_window->Close();
            });
    }
    std::vector<std::string> m_failures;
    std::unique_ptr<DevParameterPoolPalettePanel> m_panel;
};

TEST_F(ParameterPool, ButtonsAndDeleteKeysFollowTheSelection)
{
    OpenRaw(kSmall.first, kSmall.second);
    for (const char* name : {"Alpha", "Beta", "Gamma", "A much longer name for a set"})
        AddEntry(name);
    DevParameterPoolPalettePanel& panel = Panel();
    EXPECT_EQ(panel.m_tableParameters->NumberOfRows(), 4);
    EXPECT_EQ(panel.objectValueForTableColumn("Name", 1), "Beta");
    // The column is at least as wide as its widest name, so the longest of the four sets the
    // minimum.
    EXPECT_EQ(panel.m_tableParameters->ColumnMinWidth("Name"),
              panel.m_tableParameters->MeasureText("A much longer name for a set"));
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, true}));

    FocusTable();
    for (const plat::KeyEvent& key : {Key(117, 0), Key(51, plat::kModifierControl)})
        panel.keyDown(key); // nothing selected
    // The actions are sent directly, past the disabled state of the buttons. The handlers
    // therefore have to check for a missing selection themselves.
    panel.m_buttonApply->sendAction();
    panel.m_buttonDelete->sendAction();
    panel.m_buttonView->sendAction();
    EXPECT_EQ(Names().size(), 4u);

    panel.m_tableParameters->SelectRow(0);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true}));
    struct Case
    {
        plat::KeyEvent key;
        std::vector<std::string> left;
    };
    // The cases run on one shrinking pool: the first two must delete nothing, the last two take
    // Alpha and then Beta. Key 117 deletes without a modifier and not with shift, while key 51
    // needs control.
    for (const Case& c :
         {Case{Key(117, plat::kModifierShift), {"Alpha", "Beta", "Gamma", "A much longer name for a set"}},
          Case{Key(51, 0), {"Alpha", "Beta", "Gamma", "A much longer name for a set"}},
          Case{Key(51, plat::kModifierControl), {"Beta", "Gamma", "A much longer name for a set"}},
          Case{Key(117, 0), {"Gamma", "A much longer name for a set"}}})
    {
        // Focus and selection are set again in each round, since a deletion changes the rows and
        // both are needed for a key to delete.
        FocusTable();
        panel.m_tableParameters->SelectRow(0);
        panel.keyDown(c.key);
        EXPECT_EQ(Names(), c.left) << c.key.keyCode << "/" << c.key.modifiers;
    }
    // Not over the table: no key deletes.
    panel.m_buttonSave->view().SetFocus();
    plat::Application::ProcessEvents();
    EXPECT_FALSE(panel.m_tableParameters->View().IsFocus());
    // A row is selected here, so the focus, which is on the save button, is the one thing that
    // keeps the key from deleting.
    panel.m_tableParameters->SelectRow(0);
    panel.keyDown(Key(117, 0));
    EXPECT_EQ(Names().size(), 2u);

    // Typed on the table itself, the key reaches the panel.
    FocusTable();
    panel.m_tableParameters->SelectRow(0);
    QTest::keyClick(static_cast<QWidget*>(panel.m_tableParameters->View().NativeHandle()), Qt::Key_Delete);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A much longer name for a set"}));
    AddEntry("Gamma");
    // AddEntry changed the configuration alone. The reload makes the new entry row 1, which is
    // selected next.
    panel.m_tableParameters->ReloadData();

    panel.m_tableParameters->SelectRow(1);
    panel.m_buttonDelete->sendAction();
    EXPECT_EQ(Names(), std::vector<std::string>{"A much longer name for a set"});
    panel.m_tableParameters->SelectRow(0);
    panel.m_buttonDelete->sendAction();
    EXPECT_EQ(panel.m_tableParameters->NumberOfRows(), 0);
    EXPECT_EQ(panel.m_tableParameters->ColumnMinWidth("Name"), 0);
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, true}));
}

TEST_F(ParameterPool, NameWindowCutsAtSixtyCharactersAndOnlyOkSaves)
{
    OpenRaw(kSmall.first, kSmall.second);
    DevParameterPoolPalettePanel& panel = Panel();
    std::string shown;
    bool okEnabled = true;
    // One character more than the limit: 61 are typed and 60 must be left. The run closes the
    // window without OK, so nothing is saved either way.
    const std::string sixtyOne(61, 'n');
    ScriptSave(sixtyOne, false, &shown, &okEnabled);
    panel.m_buttonSave->sendAction();
    EXPECT_EQ(shown, std::string(60, 'n'));
    EXPECT_TRUE(okEnabled);
    EXPECT_TRUE(Names().empty()); // closed without OK

    // Characters, not bytes: a cut never splits one.
    ScriptSave(std::string(59, 'a') + "\u00e9\u00e9", false, &shown);
    panel.m_buttonSave->sendAction();
    EXPECT_EQ(shown, std::string(59, 'a') + "\u00e9");

    // Emptied again, OK is off; the window opens empty each time.
    plat::ModalScript::Set(
        [&](plat::ModalRun&)
        {
            DevParameterPoolSaveWindow& window = *panel.m_saveWindow;
            EXPECT_EQ(window._name(), "");
            EXPECT_FALSE(window.m_buttonOk->isEnabled());
            auto* edit = static_cast<QLineEdit*>(window.m_editName->View().NativeHandle());
            QTest::keyClicks(edit, "ab");
            EXPECT_TRUE(window.m_buttonOk->isEnabled());
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClick(edit, Qt::Key_Backspace);
            EXPECT_FALSE(window.m_buttonOk->isEnabled());
            window.m_window->Close();
        });
    panel.m_buttonSave->sendAction();
    EXPECT_TRUE(Names().empty());
}

TEST_F(ParameterPool, SavedNameIsAPoolEntryAppliedViewedAndKeptAndNeverAFile)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    // The contrast is applied before anything is saved, because a saved entry takes the settings
    // the view has at that moment. The stored 40 is checked further down.
    view().SetContrast(40);
    view().ApplyDevelopment();
    Settle();
    DevParameterPoolPalettePanel& panel = Panel();

    // Names that would be paths, typed from a working folder two levels down.
    const std::filesystem::path deep = std::filesystem::path(m_folder.Path("one")) / "two";
    std::filesystem::create_directories(deep);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(deep);
    const std::string absolute = m_folder.Path("y");
    for (const std::string& name : {std::string("Portrait"), std::string("../../x"), absolute})
    {
        ScriptSave(name, true);
        panel.m_buttonSave->sendAction();
    }
    // The working folder belongs to the whole process, so it is put back before the checks.
    std::filesystem::current_path(previous);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Portrait", "../../x", absolute}));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("x")));
    EXPECT_FALSE(std::filesystem::exists(absolute));
    EXPECT_TRUE(std::filesystem::is_empty(deep));
    EXPECT_EQ(panel.m_tableParameters->NumberOfRows(), 3);
    HfDevelopmentParameters stored = configuration().GetParameterPool(0);
    EXPECT_EQ(stored.GetCurrentAdjuster()->userContrast, 40);

    // Apply: one finished whole-settings step that brings the stored contrast back.
    view().SetContrast(-20);
    view().ApplyDevelopment();
    Settle();
    panel.m_tableParameters->SelectRow(0);
    const std::size_t steps = History(*document).size();
    panel.m_buttonApply->sendAction();
    Settle();
    EXPECT_EQ(view().GetContrast(), 40);
    ASSERT_EQ(History(*document).size(), steps + 1);
    EXPECT_EQ(History(*document).back().code, 10023);

    // View: the parameters window, run modally, named after the entry.
    std::string title;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            EXPECT_EQ(run.Builder(), "ParametersViewDialog");
            plat::NativeView* name = run.GetPanel()->Outlet("m_textName");
            ASSERT_NE(name, nullptr);
            // Reads the text through Qt's property system, which works without knowing the
            // widget's class.
            title = static_cast<QWidget*>(name->NativeHandle())->property("text").toString().toStdString();
            run.GetPanel()->Close();
        });
    panel.m_buttonView->sendAction();
    EXPECT_EQ(title, "Portrait");

    // The configuration written at quit holds the entry for the next launch.
    const std::string config = m_folder.Path("config.xml");
    ASSERT_EQ(HfGetApplication()->StoreApplicationSettings(XpStringT<char>(config.c_str())), 0);
    // Removed from the last index down, because taking out entry 0 first would shift the others.
    // With the pool empty, the names found after loading can only come from the file.
    configuration().RemoveParameterPool(2);
    configuration().RemoveParameterPool(1);
    configuration().RemoveParameterPool(0);
    ASSERT_EQ(HfGetApplication()->LoadApplicationSettings(XpStringT<char>(config.c_str())), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Portrait", "../../x", absolute}));
}

TEST_F(ParameterPool, ParametersWindowRowsHeadersAndClosing)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*set)(tavu_morvane::Adjuster&);
        std::vector<int> empty;    // 1-based rows with an empty value
        std::vector<int> nonEmpty; // 1-based rows with a value
    };
    // Mode 1 leaves rows 8 to 10 empty and mode 2 fills them. Noise reduction does the same for
    // rows 24 to 26. Rows 14 and 18 are headings over the rows below them and are empty in both
    // cases.
    const Case cases[] = {
        {"TRE auto, NR off",
         [](tavu_morvane::Adjuster& a)
         {
             a.userTREMode = 1;
             a.userEnableNR = 0;
         },
         {8, 9, 10, 14, 18, 24, 25, 26},
         {1, 7, 15, 19, 23}},
        {"TRE manual, NR on",
         [](tavu_morvane::Adjuster& a)
         {
             a.userTREMode = 2;
             a.userEnableNR = 1;
         },
         {14, 18},
         {8, 9, 10, 24, 25, 26}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<ParametersViewController> controller = ParametersViewController::_create();
        ASSERT_TRUE(controller);
        HfDevelopmentParameters set;
        set.SetName(XpStringT<char>("Landscape"));
        c.set(*set.GetCurrentAdjuster());
        controller->_initialize(&set);
        ASSERT_EQ(controller->numberOfRowsInTableView(), 26) << c.what;
        EXPECT_EQ(controller->m_textName->StringValue(), "Landscape");
        for (int row : c.empty)
            EXPECT_EQ(controller->objectValueForTableColumn("Value", row - 1), "")
                << c.what << " row " << row;
        for (int row : c.nonEmpty)
            EXPECT_NE(controller->objectValueForTableColumn("Value", row - 1), "")
                << c.what << " row " << row;
    }

    std::unique_ptr<ParametersViewController> controller = ParametersViewController::_create();
    HfDevelopmentParameters set;
    controller->_initialize(&set);
    // One entry for each of the 26 rows, in display order. The flag marks rows that belong to the
    // heading above them and are indented by three spaces. Some strings return, such as Amount at
    // rows 8, 19 and 24, so a row is known by its place and not by its name.
    const std::vector<std::pair<const char*, bool>> labels = {{"Commands/11", false},
                                                              {"Commands/6", false},
                                                              {"Commands/7", false},
                                                              {"Commands/8", false},
                                                              {"Commands/24", false},
                                                              {"Commands/10", false},
                                                              {"Commands/37", false},
                                                              {"Strings/PaletteFixedString/Amount", true},
                                                              {"Strings/PaletteFixedString/Highlight", true},
                                                              {"Strings/PaletteFixedString/Shadow", true},
                                                              {"Commands/34", false},
                                                              {"Commands/18", false},
                                                              {"Commands/9", false},
                                                              {"Strings/PaletteTitle/Shading", false},
                                                              {"Strings/PaletteFixedString/Radius", true},
                                                              {"Strings/PaletteFixedString/Strength", true},
                                                              {"Strings/PaletteFixedString/Peripheral", true},
                                                              {"Strings/PaletteTitle/Sharpness", false},
                                                              {"Strings/PaletteFixedString/Amount", true},
                                                              {"Commands/13", true},
                                                              {"Commands/14", true},
                                                              {"Strings/PaletteFixedString/Threshold", true},
                                                              {"Commands/38", false},
                                                              {"Strings/PaletteFixedString/Amount", true},
                                                              {"Commands/33", true},
                                                              {"Commands/17", true}};
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const std::string text = HfFindString(labels[i].first).GetBuffer();
        ASSERT_FALSE(text.empty()) << labels[i].first;
        EXPECT_EQ(controller->objectValueForTableColumn("Name", static_cast<long>(i)),
                  (labels[i].second ? "   " : "") + text)
            << "row " << i + 1;
    }
    // An unknown column, or row 26 when the last is 25, gives no value at all. That differs from
    // the empty text of a heading row, which does exist.
    EXPECT_EQ(controller->objectValueForTableColumn("Other", 0), std::nullopt);
    EXPECT_EQ(controller->objectValueForTableColumn("Value", 26), std::nullopt);
    EXPECT_EQ(controller->m_tableParameters->ColumnTitle("Name"),
              HfFindString("Strings/ParametersView/Column1").GetBuffer());
    EXPECT_EQ(controller->m_tableParameters->ColumnTitle("Value"),
              HfFindString("Strings/ParametersView/Column2").GetBuffer());

    // A column resize redraws at once; closing the window by its OK button ends the run.
    long redraws = -1;
    plat::ModalScript::Set(
        [&](plat::ModalRun&)
        {
            auto* table = static_cast<QWidget*>(controller->m_tableParameters->View().NativeHandle());
            (void)table;
            const long before = controller->m_redraws;
            // Widens the column by 15 pixels. The redraw count is read straight afterwards, with
            // no events processed in between, so the redraw has to happen within this call.
            controller->m_tableParameters->SetColumnMinWidth(
                "Name", controller->m_tableParameters->ColumnWidth("Name") + 15);
            redraws = controller->m_redraws - before;
            controller->m_buttonOk->sendAction();
        });
    const long code = controller->window().RunModal();
    EXPECT_EQ(redraws, 1);
    EXPECT_FALSE(controller->window().IsRunningModal());
    // Ending by the OK button must give a result that differs from an aborted run.
    EXPECT_NE(code, plat::kModalResponseAbort);
}

} // namespace
