// The exposure, contrast, colour, sharpness, white-balance, colour-mode and highlight-colour palettes over
// a real development view on a generated camera file, and the texts they show.

#include <QAbstractButton>
#include <QLineEdit>

#include "Adjuster.h"
#include "DevAdjustmentPalettes.h"
#include "DevColorModePalettes.h"
#include "DevWhiteBalancePaletteView.h"
#include "HfApplication.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfViewSettings.h"
#include "plat/Bitmap.h"
#include "plat/DialogControls.h"
#include "support/PaletteHost.h"

namespace
{

using cptest::History;
using cptest::KnobCentre;
using cptest::SliderWidget;
using cptest::Widget;

// These palettes' rules do not depend on the picture's size: a small camera file keeps them quick.
constexpr std::pair<int, int> kSmall{600, 400};

// Fixture for the palette tests. A test opens a generated camera file, hosts one or more palettes
// over its development view, acts on a control, calls Settle so that posted work runs, then
// compares the control with the view. The palette's _updateControls is called by hand where a test
// needs the controls refreshed from the view.
class Palettes : public cptest::PaletteHost
{
protected:
    void TearDown() override
    {
        // The separator is set through a free function and is not held by the fixture, so without
        // this reset a comma chosen by one test would still be in force for the next.
        plat::SetDecimalSeparatorOverride(0);
        PaletteHost::TearDown();
    }
    // Enters text as a user would: the old content is selected so that the keys replace it instead
    // of adding to it, and Return commits the entry. The field's widget has to be a QLineEdit,
    // because the static_cast does not check it.
    static void Type(HmControl& field, const std::string& text)
    {
        auto* edit = static_cast<QLineEdit*>(Widget(field));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Radio buttons take clicks on their mark and title only: near the left edge.
    static void Click(HmControl& control)
    {
        QWidget* widget = Widget(control);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(8, widget->height() / 2));
    }
    // Brings view and palette to a known start: the callback sets values on the view,
    // ApplyDevelopment applies them, and the controls are refreshed last because they show what
    // the view holds by then. A test that counts history entries takes its count after this call,
    // so the step made here is not counted.
    void StartFrom(DevPaletteView& palette, const std::function<void(HfViewDevelopment&)>& set)
    {
        set(view());
        view().ApplyDevelopment();
        Settle();
        palette._updateControls();
    }
    // Reads the mode from the document's view settings, not from the palette, and returns it as a
    // long so that it compares directly with the numbers in the transition table.
    long PickUpMode(const XpSharedPtr<HfDocument>& document)
    {
        return static_cast<long>(document->GetViewSettings()->GetPickUpColorMode());
    }
};

// --- exposure, contrast, colour, sharpness

TEST_F(Palettes, ExposureTextInThirdsOfAnEVWithTheLocalesSeparator)
{
    struct Case
    {
        long value;
        const char* point;
        const char* comma;
    };
    // Exposure is held in units of 1/300 EV, so 100 is a third of an EV: 100 / 300 gives 0.33 and
    // 150 / 300 gives 0.50. The text has two decimals and a sign, and zero takes the plus sign.
    const Case cases[] = {{0, "+0.00EV", "+0,00EV"},    {100, "+0.33EV", "+0,33EV"}, {-100, "-0.33EV", "-0,33EV"},
                          {600, "+2.00EV", "+2,00EV"}, {-600, "-2.00EV", "-2,00EV"}, {150, "+0.50EV", "+0,50EV"}};
    for (const Case& c : cases)
    {
        // The separator changes between two calls with the same value, so ExposureText has to look
        // it up on every call and may not keep an earlier text.
        plat::SetDecimalSeparatorOverride('.');
        EXPECT_EQ(DevExposurePaletteView::ExposureText(c.value), c.point);
        plat::SetDecimalSeparatorOverride(',');
        EXPECT_EQ(DevExposurePaletteView::ExposureText(c.value), c.comma);
    }

    // A value shown with a comma reads back as itself: minus from +0,50EV lands on 0, not on a third.
    OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevExposurePaletteView>();
    // The comma set last in the loop above is still in force here, so the palette both writes and
    // reads its field with it.
    StartFrom(palette, [](HfViewDevelopment& v) { v.SetExposure(150); });
    EXPECT_EQ(palette.m_editExposure->stringValue(), "+0,50EV");
    // The field reads back as 150, which snaps to 100, and the step of 100 down gives 0. If
    // reading stopped at the comma the start would be 0 and the result -100.
    palette.m_btnMinusExposure->sendAction();
    Settle();
    EXPECT_EQ(view().GetExposure(), 0);
    EXPECT_EQ(palette.m_editExposure->stringValue(), "+0,00EV");
}

TEST_F(Palettes, ExposureMinusAndPlusSnapToThirdsFromTheField)
{
    plat::SetDecimalSeparatorOverride('.');
    OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevExposurePaletteView>();
    struct Case
    {
        const char* shown;
        bool plus;
        long value;
        const char* after;
    };
    // The button first snaps the value in the field to a multiple of 100, then moves it by 100 and
    // clamps it to -600..600. A value halfway snaps towards zero: 150 becomes 100, so plus gives
    // 200 and minus gives 0, while -150 becomes -100, so plus gives 0 and minus gives -200.
    const Case cases[] = {
        {"+0.33EV", true, 200, "+0.67EV"}, // 99 read back snaps to 100 first
        {"+0.50EV", false, 0, "+0.00EV"},  {"-0.50EV", true, 0, "+0.00EV"},
        {"+0.50EV", true, 200, "+0.67EV"}, {"-0.50EV", false, -200, "-0.67EV"},
        {"+2.00EV", true, 600, "+2.00EV"}, {"-2.00EV", false, -600, "-2.00EV"},
    };
    for (const Case& c : cases)
    {
        // Only the field is changed, not the slider or the view, so the result shows that the
        // buttons start from the shown text.
        palette.m_editExposure->setStringValue(c.shown);
        (c.plus ? palette.m_btnPlusExposure : palette.m_btnMinusExposure)->sendAction();
        Settle();
        EXPECT_EQ(palette.m_sliderExposure->intValue(), c.value) << c.shown << c.plus;
        EXPECT_EQ(view().GetExposure(), c.value) << c.shown << c.plus;
        EXPECT_EQ(palette.m_editExposure->stringValue(), c.after) << c.shown << c.plus;
    }
    // One unit below a third snaps up, one above snaps down, before the step.
    for (const auto& [shown, value] : {std::pair{"+0.67EV", 300L}, std::pair{"+1.34EV", 500L}, std::pair{"-0.67EV", -100L}})
    {
        palette.m_editExposure->setStringValue(shown);
        palette.m_btnPlusExposure->sendAction();
        Settle();
        EXPECT_EQ(view().GetExposure(), value) << shown;
    }
}

TEST_F(Palettes, ExposureTypedInEVIsClampedAndNeverANonFiniteNumber)
{
    plat::SetDecimalSeparatorOverride('.');
    OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevExposurePaletteView>();
    struct Case
    {
        const char* typed;
        long value;
    };
    // Typed numbers are EV and are multiplied by 300 without snapping, so 0.33 stays 99 while 5
    // gives 1500 and is clamped to 600. A huge finite number such as 1e40 goes to the limit, but
    // inf, nan and plain words give 0. Both inf and nan follow a row that ends at -600, so their 0
    // has to be written and cannot be left over.
    const Case cases[] = {{"5", 600}, {"1", 300}, {"0.33", 99}, {"1e40", 600}, {"-1e40", -600},
                          {"inf", 0}, {"-2", -600}, {"nan", 0}, {"abc", 0}};
    for (const Case& c : cases)
    {
        Type(*palette.m_editExposure, c.typed);
        Settle();
        // The refresh rewrites the field from the view, so the raw text typed by the user must be
        // replaced by the formatted value, for example "5" by "+2.00EV".
        palette._updateControls();
        EXPECT_EQ(view().GetExposure(), c.value) << c.typed;
        EXPECT_EQ(palette.m_editExposure->stringValue(), DevExposurePaletteView::ExposureText(c.value)) << c.typed;
    }
}

// Checks how slider gestures map to history entries: a drag keeps one entry open from its first
// move until the release, while a key press opens and closes an entry of its own.
TEST_F(Palettes, ExposureDragIsOneStepAndEachKeyMoveOneStep)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevExposurePaletteView>();
    StartFrom(palette, [](HfViewDevelopment& v) { v.SetExposure(0); });
    // Counted after StartFrom, so the entry expected at index before is the drag's own.
    const std::size_t before = History(*document).size();
    QSlider* slider = SliderWidget(*palette.m_sliderExposure);
    const QPoint start = KnobCentre(*slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
    for (int dx : {10, 20, 30})
    {
        QTest::mouseMove(slider, start + QPoint(dx, 0));
    }
    Settle();
    // Three moves have been sent but there is one new entry, still marked unfinished because the
    // button is down. The assertion also makes sure there is an entry for back() to return.
    ASSERT_EQ(History(*document).size(), before + 1);
    EXPECT_TRUE(History(*document).back().unfinished);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 0));
    Settle();
    // The release closes the entry that is already there instead of adding a second one, so the
    // count stays the same and only the unfinished mark changes.
    ASSERT_EQ(History(*document).size(), before + 1);
    EXPECT_FALSE(History(*document).back().unfinished);
    EXPECT_EQ(History(*document).back().code, 10011);
    // The distance depends on the slider's width in pixels, so the exact value is not fixed here.
    // It is kept as the base for the key moves below.
    const long dragged = view().GetExposure();
    EXPECT_GT(dragged, 0);

    // Two key moves are two gestures: two finished steps, not one merged into the other.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    Settle();
    QTest::keyClick(slider, Qt::Key_Right);
    Settle();
    const std::vector<cptest::HistoryEntry> entries = History(*document);
    // One entry from the drag and two from the keys. The size has to hold before the entries at
    // before + 1 and before + 2 are read.
    ASSERT_EQ(entries.size(), before + 3);
    EXPECT_FALSE(entries[before + 1].unfinished);
    EXPECT_FALSE(entries[before + 2].unfinished);
    // An arrow key moves the value by a single unit and does not snap to thirds as the buttons do,
    // so two presses add 2.
    EXPECT_EQ(view().GetExposure(), dragged + 2);
}

TEST_F(Palettes, SharpnessResetZeroesAllFourAndPalettesShowTheirValues)
{
    OpenRaw(kSmall.first, kSmall.second);
    auto& sharpness = Host<DevSharpnessPaletteView>();
    // Overshoot, undershoot and threshold get different non-zero values, so a slider or field
    // wired to the wrong one would show the wrong number.
    StartFrom(sharpness, [](HfViewDevelopment& v) {
        v.SetSharpness(0);
        v.SetOvershoot(30);
        v.SetUndershoot(20);
        v.SetThreshold(10);
    });
    EXPECT_EQ(sharpness.m_sliderApconOvershoot->intValue(), 30);
    EXPECT_EQ(sharpness.m_editApconUndershoot->stringValue(), "20");
    Click(*sharpness.m_btnReset);
    Settle();
    // Refreshed from the view before the sliders are read, so the zeros below are the view's
    // values and not just positions left by the click.
    sharpness._updateControls();
    for (HmControl* slider : {sharpness.m_sliderApconGain, sharpness.m_sliderApconOvershoot,
                              sharpness.m_sliderApconUndershoot, sharpness.m_sliderApconThreshold})
    {
        EXPECT_EQ(slider->intValue(), 0);
    }
    EXPECT_EQ(view().GetOvershoot(), 0);
    EXPECT_EQ(sharpness.m_boxAdditional->title(), "Additional adjustment");

    auto& colour = Host<DevColorPaletteView>();
    // Hue and saturation both start away from zero so that the reset of one can be told from a
    // reset of both: saturation goes to 0 and hue has to stay at -12.
    StartFrom(colour, [](HfViewDevelopment& v) {
        v.SetHue(-12);
        v.SetSaturation(34);
    });
    EXPECT_EQ(colour.m_editHue->stringValue(), "-12");
    EXPECT_EQ(colour.m_sliderSaturation->intValue(), 34);
    Click(*colour.m_btnResetSaturation);
    Settle();
    EXPECT_EQ(view().GetSaturation(), 0);
    EXPECT_EQ(view().GetHue(), -12);
}

// --- white balance

TEST_F(Palettes, AsShotDisablesPresetAndTemperatureButNotRendering)
{
    OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevWhiteBalancePaletteView>();
    Click(*palette.m_radioAsShot);
    Settle();
    palette._updateControls();
    EXPECT_EQ(palette._getCurrentWhiteBalanceMode(), 0);
    EXPECT_EQ(palette.m_radioAsShot->state(), 1);
    for (HmControl* radio : {palette.m_radioColorTemp, palette.m_radioGrayPoint, palette.m_radioPreset})
    {
        EXPECT_EQ(radio->state(), 0);
    }
    // With the as-shot balance the controls of the other three choices are off: the preset pop-up
    // with its fine adjustment, the colour temperature and the grey-point button. Colour rendering
    // applies on top of the balance, so it and its reset stay on.
    for (HmControl* off : {palette.m_popupWbPreset, palette.m_sliderAdjustTemp, palette.m_editAdjustTemp,
                           palette.m_btnPlusAdjustTemp, palette.m_sliderColorTemp, palette.m_btnMinusColorTemp,
                           palette.m_buttonGrayPoint})
    {
        EXPECT_FALSE(off->isEnabled());
    }
    for (HmControl* on : {palette.m_sliderColorRendering, palette.m_editColorRendering, palette.m_btnReset})
    {
        EXPECT_TRUE(on->isEnabled());
    }

    // The pop-up's ten presets by their table titles and tags.
    ASSERT_EQ(palette.m_popupWbPreset->numberOfItems(), 10);
    // Order matters as well as content: the item at index i has to carry the tag kPresets[i] and
    // the title that the string table gives for that same number.
    for (long i = 0; i < 10; ++i)
    {
        const long preset = DevWhiteBalancePaletteView::kPresets[i];
        EXPECT_EQ(palette.m_popupWbPreset->itemTag(i), preset);
        EXPECT_EQ(palette.m_popupWbPreset->itemTitle(i),
                  std::string(HfFindString("WBPreset", std::to_string(preset).c_str()).GetBuffer()));
    }
    EXPECT_EQ(palette.m_sliderColorTemp->minValue(), 2100);
    EXPECT_EQ(palette.m_sliderColorTemp->maxValue(), 9900);

    // The preset radio: the pop-up and the fine adjustment take over; a chosen item sets its preset.
    Click(*palette.m_radioPreset);
    Settle();
    palette._updateControls();
    EXPECT_TRUE(palette.m_popupWbPreset->isEnabled());
    EXPECT_TRUE(palette.m_sliderAdjustTemp->isEnabled());
    EXPECT_FALSE(palette.m_sliderColorTemp->isEnabled());
    // The item is found by its tag and not by position. Selecting it changes the pop-up alone; the
    // sendAction that follows is what carries the preset to the view.
    palette.m_popupWbPreset->selectItemAtIndex(palette.m_popupWbPreset->indexOfItemWithTag(5));
    palette.m_popupWbPreset->sendAction();
    Settle();
    palette._updateControls();
    EXPECT_EQ(view().GetWhiteBalancePreset(), 5);
    EXPECT_EQ(palette.m_popupWbPreset->selectedTag(), 5);
    EXPECT_EQ(palette.m_radioPreset->state(), 1);
}

TEST_F(Palettes, UnknownWorkingPresetLeavesTheRadiosButShowsTheValues)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevWhiteBalancePaletteView>();
    // Colour temperature is chosen first so that there is a radio state to keep. If an unknown
    // preset were treated as mode 0, the as-shot radio would come on instead.
    Click(*palette.m_radioColorTemp);
    Settle();
    palette._updateControls();
    ASSERT_EQ(palette.m_radioColorTemp->state(), 1);
    // Both numbers match none of the palette's modes, so the mode comes back as -1 and the radios
    // are left alone. The rest of the refresh must still run, which the colour rendering of 7
    // shows.
    for (const int preset : {0, 14})
    {
        EditDocument(document, [preset](HfDevelopmentParameters& p) {
            p.GetCurrentAdjuster()->userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(preset);
            p.GetCurrentAdjuster()->userColorRendering = 7;
        });
        palette._updateControls();
        EXPECT_EQ(palette._getCurrentWhiteBalanceMode(), -1);
        EXPECT_EQ(palette.m_radioColorTemp->state(), 1) << preset;
        EXPECT_EQ(palette.m_radioAsShot->state(), 0) << preset;
        EXPECT_EQ(palette.m_sliderColorRendering->intValue(), 7) << preset;
    }
}

TEST_F(Palettes, WhiteBalanceStepsByFiftyHundredAndTen)
{
    OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevWhiteBalancePaletteView>();
    struct Case
    {
        HmControl* slider;
        HmControl* button;
        long from;
        long to;
    };
    // As with exposure, a button snaps to a multiple of its step, halfway values towards zero,
    // then moves one step and clamps. The steps are 100 for colour temperature, 50 for the fine
    // adjustment and 10 for rendering. So 5550 becomes 5500 and then 5600 or 5400, 75 becomes 50
    // and then 0 or 100, and 2150 becomes 2100, where the lower limit holds it.
    const Case cases[] = {
        {palette.m_sliderColorTemp, palette.m_btnPlusColorTemp, 5550, 5600},
        {palette.m_sliderColorTemp, palette.m_btnMinusColorTemp, 5550, 5400},
        {palette.m_sliderColorTemp, palette.m_btnPlusColorTemp, 9900, 9900},
        {palette.m_sliderColorTemp, palette.m_btnMinusColorTemp, 2150, 2100},
        {palette.m_sliderAdjustTemp, palette.m_btnMinusAdjustTemp, 75, 0},
        {palette.m_sliderAdjustTemp, palette.m_btnMinusAdjustTemp, -75, -100},
        {palette.m_sliderAdjustTemp, palette.m_btnPlusAdjustTemp, 75, 100},
        {palette.m_sliderColorRendering, palette.m_btnPlusColorRendering, 5, 10},
    };
    for (const Case& c : cases)
    {
        // These buttons start from the slider's value, while the exposure buttons start from the
        // text field.
        c.slider->setIntValue(c.from);
        c.button->sendAction();
        Settle();
        EXPECT_EQ(c.slider->intValue(), c.to) << c.from;
    }
    // The view is checked once at the end, so it holds the result of the last row for each of
    // these two controls.
    EXPECT_EQ(view().GetColorRendering(), 10);
    EXPECT_EQ(view().GetAdjustWhiteBalance(), 100);
}

TEST_F(Palettes, GreyPickUpFollowsItsTransitionTable)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevWhiteBalancePaletteView>();
    enum Event
    {
        greyRadio,
        pointButton,
        areaButton,
        asShotRadio,
    };
    struct Case
    {
        long from;
        Event event;
        long to;
    };
    // Mode 0 is no grey balance, 1 is grey chosen but no pick-up armed, 2 is point pick-up and 3
    // is area pick-up. A button arms its own mode from any other listed mode, and pressed again
    // while armed it goes back to 1. The grey radio gives 1 and the as-shot radio gives 0.
    const Case cases[] = {
        {0, greyRadio, 1},   {2, greyRadio, 1},    {0, pointButton, 2}, {1, pointButton, 2},
        {0, areaButton, 3},  {1, areaButton, 3},   {2, pointButton, 1}, {3, areaButton, 1},
        {2, areaButton, 3},  {3, pointButton, 2},  {2, asShotRadio, 0}, {3, asShotRadio, 0},
    };
    for (const Case& c : cases)
    {
        // The starting mode is written straight into the view settings, so no row depends on where
        // the row before it ended.
        document->GetViewSettings()->SetPickUpColorMode(static_cast<hfPickUpColorMode>(c.from));
        HmControl* control = c.event == greyRadio     ? palette.m_radioGrayPoint
                             : c.event == pointButton ? palette.m_buttonGrayPoint
                             : c.event == areaButton  ? palette.m_buttonGrayArea
                                                      : palette.m_radioAsShot;
        control->sendAction();
        Settle();
        EXPECT_EQ(PickUpMode(document), c.to) << c.from << " event " << c.event;
    }

    // Twice on the grey-point button: chosen, not armed, both buttons up.
    Click(*palette.m_radioGrayPoint);
    Settle();
    // The last row of the table chose as shot, so the grey radio had to be clicked first. A mouse
    // click on a disabled widget has no effect, and the steps below would then fail for the wrong
    // reason.
    ASSERT_TRUE(palette.m_buttonGrayPoint->isEnabled());
    Click(*palette.m_buttonGrayPoint);
    // The image views hear of the new mode: an operation-mode change about no document.
    bool told = false;
    for (const XpSharedPtr<HfNotification>& seen : m_recorder->Flush())
    {
        // Once found, the match is kept, so notifications that come after it in the list cannot
        // clear the flag.
        told = told || (seen->GetId() == hfNotifyOperationModeChanged && !seen->GetDocument());
    }
    EXPECT_TRUE(told);
    Settle();
    EXPECT_EQ(palette.m_buttonGrayPoint->state(), 1);
    Click(*palette.m_buttonGrayPoint);
    Settle();
    EXPECT_EQ(PickUpMode(document), 1);
    EXPECT_EQ(palette.m_radioGrayPoint->state(), 1);
    EXPECT_EQ(palette.m_buttonGrayPoint->state(), 0);
    EXPECT_EQ(palette.m_buttonGrayArea->state(), 0);

    // A pick sets the grey-point balance: the grey radio stays after the pick-up ends.
    Click(*palette.m_buttonGrayPoint);
    // There is no Settle before this check: the mode must already have changed when the click
    // returns, and the pick posted below relies on it being armed.
    ASSERT_EQ(PickUpMode(document), 2);
    // What the document controller posts for a click in the image (its answer waits for the developed
    // pixels, which this case does not need).
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        document, hfNotifyColorPickedUp,
        XpSharedPtr<HfObject>(new HfData<XpRectTemplate<long>>(XpRectTemplate<long>(100, 100, 110, 110))), false, true)));
    Settle(); // the pick's command, then its report
    Settle();
    palette._updateControls();
    // The balance mode and the pick-up mode are separate values. Here 2 is the view's grey-point
    // balance, set by the pick, and it is what keeps the grey radio on.
    EXPECT_EQ(view().GetWhiteBalanceMode(), 2);
    EXPECT_EQ(palette.m_radioGrayPoint->state(), 1);
    EXPECT_GE(m_application.checks, 1); // the holder re-validated the commands
}

TEST_F(Palettes, WhiteBalanceResetTouchesColourRenderingOnly)
{
    OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevWhiteBalancePaletteView>();
    StartFrom(palette, [](HfViewDevelopment& v) {
        v.SetColorTemperature(4500);
        v.SetColorRendering(-20);
    });
    // Read after StartFrom, because setting a colour temperature may itself change the balance
    // mode. The reset has to keep whatever mode is in force at this point.
    const long mode = view().GetWhiteBalanceMode();
    Click(*palette.m_btnReset);
    Settle();
    EXPECT_EQ(view().GetColorRendering(), 0);
    EXPECT_EQ(view().GetColorTemperature(), 4500);
    EXPECT_EQ(view().GetWhiteBalanceMode(), mode);
}

TEST_F(Palettes, WhiteBalanceKeyMovesAreStepsOfTheirOwn)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevWhiteBalancePaletteView>();
    StartFrom(palette, [](HfViewDevelopment& v) { v.SetColorRendering(0); });
    const std::size_t before = History(*document).size();
    QSlider* slider = SliderWidget(*palette.m_sliderColorRendering);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    Settle();
    QTest::keyClick(slider, Qt::Key_Right);
    Settle();
    const std::vector<cptest::HistoryEntry> entries = History(*document);
    // Two presses must give two entries. If the second were merged into the first, the value would
    // still reach 2 but there would be one entry fewer.
    ASSERT_EQ(entries.size(), before + 2);
    EXPECT_FALSE(entries.back().unfinished);
    EXPECT_EQ(view().GetColorRendering(), 2);
}

// The bar's pixels, read from its backing bitmap (y-down rows).
struct Pixel
{
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};

// Rows are found through RowBytes and not from the width, because a row may be padded. A pixel
// takes four bytes, of which the first three are compared. The position is not checked, so x and y
// must lie inside the bitmap.
Pixel At(plat::Bitmap& bitmap, long x, long y)
{
    const unsigned char* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;
    return {p[0], p[1], p[2]};
}

TEST_F(Palettes, ColourBarDrawsOneColumnPerInnerPointFromColourOneToColourTwo)
{
    struct Case
    {
        long width;
        long columns;
    };
    // The bevel takes one column on each side, so width 100 leaves 98 inner columns. Width 3
    // leaves a single one, where there is no distance between first and last to divide by and
    // colour one has to win. Width 4 leaves two, one for each end colour.
    for (const Case c : {Case{100, 98}, Case{3, 1}, Case{4, 2}})
    {
        auto bar = ColorBarView::Create(m_window->ContentView(), {10, 10, c.width, 12});
        bar->_setColor1(0, 0, 1);
        bar->_setColor2(1, 1, 0);
        // Drawn by a direct call, so the pixels can be read from the backing bitmap at once
        // without waiting for a paint event.
        bar->drawRect();
        plat::Bitmap& bitmap = *bar->view().Backing();
        const Pixel first = At(bitmap, 1, 5);
        const Pixel last = At(bitmap, c.columns, 5);
        EXPECT_EQ(first, (Pixel{0, 0, 255})) << c.width;
        // With one inner column the first and the last are the same pixel, which has already been
        // checked against colour one.
        if (c.columns > 1)
        {
            EXPECT_EQ(last, (Pixel{255, 255, 0})) << c.width;
        }
        // Bevel: grey on the left, white on the right and the bottom, grey along the top.
        EXPECT_EQ(At(bitmap, 0, 5), (Pixel{128, 128, 128})) << c.width;
        EXPECT_EQ(At(bitmap, c.width - 1, 5), (Pixel{255, 255, 255})) << c.width;
        EXPECT_EQ(At(bitmap, 1, 0), (Pixel{128, 128, 128})) << c.width;
        EXPECT_EQ(At(bitmap, 1, 11), (Pixel{255, 255, 255})) << c.width;
        if (c.width == 100)
        {
            // Strictly between the ends: the blue falls and the red rises column by column.
            const Pixel middle = At(bitmap, 49, 5);
            EXPECT_GT(middle.r, 0);
            EXPECT_LT(middle.b, 255);
        }
    }
}

// --- colour mode and highlight colour

TEST_F(Palettes, ColourModePopUpListsTheImagesModesAndTakesBackADeclinedChange)
{
    auto& palette = Host<DevColorModePaletteView>();
    EXPECT_EQ(palette.m_popupColorMode->numberOfItems(), 0); // no document: no modes

    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    // Two more modes are added, using the colour space of the current mode, so that the list holds
    // at least one item other than the selected one.
    EditDocument(document, [](HfDevelopmentParameters& p) {
        p.AddColorMode(xpColorModeVivid, p.GetColorSpaceByColorMode(p.GetCurrentColorMode()));
        p.AddColorMode(xpColorModeLandscape, p.GetColorSpaceByColorMode(p.GetCurrentColorMode()));
    });
    palette._updateControls();
    const long count = static_cast<long>(view().GetColorModeCount());
    ASSERT_GE(count, 2);
    ASSERT_EQ(palette.m_popupColorMode->numberOfItems(), count);
    const long current = view().GetCurrentColorMode();
    const long selected = palette.m_popupColorMode->indexOfSelectedItem();
    // The index is used to read a tag and a title just below, so it must not be -1.
    ASSERT_GE(selected, 0);
    EXPECT_EQ(palette.m_popupColorMode->itemTag(selected), current);
    EXPECT_EQ(palette.m_popupColorMode->itemTitle(selected),
              std::string(HfFindString("ColorMode", std::to_string(current).c_str()).GetBuffer()));

    // Answered No: the view keeps its mode and the pop-up goes back to it.
    const long other = selected == 0 ? 1 : 0;
    palette.m_popupColorMode->selectItemAtIndex(other);
    // Taken right before the action, because opening and editing the document may have raised the
    // counter already.
    const int checks = m_application.checks;
    palette.m_popupColorMode->sendAction();
    Settle();
    EXPECT_EQ(view().GetCurrentColorMode(), current);
    EXPECT_EQ(palette.m_popupColorMode->indexOfSelectedItem(), selected);
    // A declined change still passes through exactly one check.
    EXPECT_EQ(m_application.checks, checks + 1);

    // A current mode the list does not hold: no selection of the palette's own.
    EditDocument(document, [](HfDevelopmentParameters& p) { p.SetCurrentColormodeWithoutSideEffect(xpColorModeSepia); });
    palette._updateControls();
    EXPECT_EQ(palette.m_popupColorMode->indexOfSelectedItem(), -1);

    // Locked: no refresh, but the pop-up still changes the view.
    m_answerer.Answer(ColourModeQuestion(), xfPromptButtonYes);
    // The lock stops the refresh from the view but not the user's own action. The items stay as
    // they were, so the vivid mode added earlier can still be found by its tag, and with Yes
    // prepared as the answer the view takes it.
    palette.setLockControles(true);
    palette._updateControls();
    EXPECT_EQ(palette.m_popupColorMode->numberOfItems(), count);
    palette.m_popupColorMode->selectItemAtIndex(palette.m_popupColorMode->indexOfItemWithTag(xpColorModeVivid));
    palette.m_popupColorMode->sendAction();
    Settle();
    EXPECT_EQ(view().GetCurrentColorMode(), xpColorModeVivid);
}

TEST_F(Palettes, HighlightColourRadiosFollowZeroAndOneOnly)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kSmall.first, kSmall.second);
    auto& palette = Host<DevHiColorPaletteView>();
    EXPECT_EQ(palette.m_radioStandard->title(), "Standard");
    struct Case
    {
        int stored;
        int standard;
        int advanced;
    };
    // The radios start at standard, so the first row, which stores 1, has to move them to be seen
    // working.
    palette.m_radioStandard->setState(1);
    palette.m_radioAdvance->setState(0);
    // The order of the rows counts: 2 comes after 1 and -3 comes after 0, and each of them is
    // expected to show the same radios as the row before it.
    for (const Case c : {Case{1, 0, 1}, Case{2, 0, 1}, Case{0, 1, 0}, Case{-3, 1, 0}})
    {
        EditDocument(document, [&c](HfDevelopmentParameters& p) { p.GetCurrentAdjuster()->userFlagHueTurnBlock = c.stored; });
        palette._updateControls();
        EXPECT_EQ(palette.m_radioStandard->state(), c.standard) << c.stored;
        EXPECT_EQ(palette.m_radioAdvance->state(), c.advanced) << c.stored;
    }

    // The last row left the radios at standard. The click has to reach the view and switch both
    // radios although the lock is on, since no refresh is called here to correct them.
    palette.setLockControles(true);
    Click(*palette.m_radioAdvance);
    Settle();
    EXPECT_EQ(view().GetHighlightColor(), 1);
    EXPECT_EQ(palette.m_radioStandard->state(), 0);
    EXPECT_EQ(palette.m_radioAdvance->state(), 1);
}

// --- texts

TEST_F(Palettes, EveryTextThesePalettesShowResolves)
{
    std::vector<std::string> keys;
    for (const char* key : {"Reset", "Hue", "Saturation", "AdditionalAdjustment", "Amount", "Overshoot", "Threshold",
                            "Undershoot", "CameraSetting", "ColorTemp", "GrayPoint", "Preset", "WhiteBalance",
                            "ColorCorrection", "Standard", "Advanced"})
    {
        keys.push_back(std::string("Strings/PaletteFixedString/") + key);
    }
    for (const std::string& key : keys)
    {
        // The returned string is kept in a local because GetBuffer points into it, and the buffer
        // is read twice in the next statement.
        const XpStringT<char> text = HfFindString(key.c_str());
        EXPECT_TRUE(text.GetBuffer() != nullptr && *text.GetBuffer() != '\0') << key;
    }
    // These are ten numbers, as many as the preset pop-up has items. A preset without a text would
    // appear there as a blank line.
    for (long preset = 4; preset <= 13; ++preset)
    {
        EXPECT_STRNE(HfFindString("WBPreset", std::to_string(preset).c_str()).GetBuffer(), "") << preset;
    }
    // All eighteen modes from 0 to 17 are looked up, not just those one image lists, because the
    // pop-up's contents depend on the document.
    for (long mode = 0; mode <= 17; ++mode)
    {
        EXPECT_STRNE(HfFindString("ColorMode", std::to_string(mode).c_str()).GetBuffer(), "") << mode;
    }
}

} // namespace
