// The noise-reduction, TRE, tone-curve and shading palettes over a real development view on a generated
// camera file, the clip indicator and the shading curve.

#include <QAbstractButton>

#include <cstring>

#include "Adjuster.h"
#include "DevNoiseReductionPalettes.h"
#include "DevShadingPaletteView.h"
#include "DevToneCurvePaletteView.h"
#include "HfApplication.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "TCClipIndicator.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DialogControls.h"
#include "plat/DrawingContext.h"
#include "plat/Path.h"
#include "support/PaletteHost.h"
#include "support/StandInToneCurveEditor.h"

namespace
{

using cptest::History;
using cptest::Widget;

// None of these rules depends on the picture's size: a small camera file keeps them quick.
constexpr int kW = 600;
constexpr int kH = 400;

// Trace lines collected from the palettes. The sink lambda in SetUp captures nothing, so the list
// has to live at namespace scope, and it therefore outlasts a single test.
std::vector<std::string> g_trace;

class CurvePalettes : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the list is emptied before the sink is installed, so a
        // test sees no lines left by the one before it.
        PaletteHost::SetUp();
        g_trace.clear();
        DevPaletteView::SetTraceSink([](const std::string& line) { g_trace.push_back(line); });
    }
    void TearDown() override
    {
        // The sink is taken away before the base class tears down, so nothing is appended to the
        // list while the host is being dismantled.
        DevPaletteView::SetTraceSink(nullptr);
        PaletteHost::TearDown();
    }
    static void Click(HmControl& control)
    {
        // A real mouse click through Qt rather than a direct sendAction, so the button changes its
        // own state as it does for a user. The point lies 8 pixels from the left at mid-height,
        // because a Qt radio button answers only inside its click rectangle, which the centre of a
        // wide widget may miss.
        QWidget* widget = Widget(control);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(8, widget->height() / 2));
    }
    // The development view takes up a change on the framework's thread: the palette refreshes once
    // that is done, as the edit panel refreshes it on the framework's notice.
    void Refresh(DevPaletteView& palette)
    {
        // Settle has to come first: a refresh made before the view has taken up the change would
        // read the previous development values back into the controls.
        Settle();
        palette._updateControls();
    }
    // A typed value, ended as the user ends it.
    void Type(HmControl& field, long value)
    {
        // Setting the text and sending the action are separate steps, and the action stands for
        // the user ending the entry. The palette is not refreshed here, so callers that need its
        // controls up to date call Refresh afterwards.
        field.setStringValue(std::to_string(value));
        field.sendAction();
        Settle();
    }
    XpSharedPtr<HfDocument> OpenRawNamed(const char* name)
    {
        // Opens a generated camera file under the given name. Tests with two documents need two
        // names, so that the second file neither overwrites the first nor opens as the same path.
        const std::string path = m_folder.Path(name);
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(kW, kH);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        // Starts at a value that is not success, so the check below also fails when the call never
        // writes the error.
        long error = -1;
        XpSharedPtr<HfDocument> document =
            HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(error, 0);
        Settle();
        // Tests change the document but read back through view(), so the view must already be
        // showing this very document.
        EXPECT_EQ(view().GetDocument().get(), document.get());
        return document;
    }
    static long StoredNrOption(const XpSharedPtr<HfDocument>& document)
    {
        return document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetNrOption();
    }
    static std::vector<long> Sliders(std::initializer_list<HmControl*> sliders)
    {
        // Values come back in the order the controls are listed, which lets a test compare a whole
        // group at once and see all of its values in one failure message.
        std::vector<long> values;
        for (HmControl* slider : sliders)
            values.push_back(slider->intValue());
        return values;
    }
    static std::vector<std::string> Fields(std::initializer_list<HmControl*> fields)
    {
        std::vector<std::string> texts;
        for (HmControl* field : fields)
            texts.push_back(field->stringValue());
        return texts;
    }
    static std::vector<int> States(std::initializer_list<HmControl*> radios)
    {
        // Callers list the radios as Off, Auto, Manual, so {0, 1, 0} means that Auto is the one
        // selected.
        std::vector<int> states;
        for (HmControl* radio : radios)
            states.push_back(radio->state());
        return states;
    }
    // Whether every slider, field and button of the tags is enabled (1), disabled (0) or mixed (-1).
    static int Enabled(DevPaletteView& palette, std::initializer_list<long> tags)
    {
        // -2 means that no control has matched yet. It is also the result when none of the tags
        // exists, so a mistyped tag fails a comparison with 0 or 1 instead of passing unnoticed.
        int seen = -2;
        for (HmControl* control : palette.controls())
        {
            // Other kinds of control are left out even when they carry one of the tags, since
            // their enabled state is not what the tests ask about.
            const bool counted = control->kind() == HmControlKind::slider ||
                                 control->kind() == HmControlKind::numberField ||
                                 control->kind() == HmControlKind::pushButton;
            if (!counted || std::find(tags.begin(), tags.end(), control->tag()) == tags.end())
                continue;
            const int state = control->isEnabled() ? 1 : 0;
            // The first match sets the result, an equal state keeps it and a different one turns
            // it into -1, which then stays because no state equals -1. States 1, 1, 0 give 1, 1,
            // -1.
            seen = seen == -2 ? state : (seen == state ? seen : -1);
        }
        return seen;
    }
    // The noise-reduction palette in Manual with amount, chroma and edge typed in.
    DevNRPaletteView& ManualNR(long amount, long chroma, long edge)
    {
        // Manual is chosen first because the fields are disabled in the other modes. A refresh
        // follows each typed value so that the palette and the view agree before the next one. The
        // document record is then updated by hand, because a refresh in Manual does not consult
        // it; without that, the first change to Off or Auto would count as another document and
        // overwrite the sliders.
        auto& palette = Host<DevNRPaletteView>();
        Settle();
        Click(*palette.m_radioManual);
        Refresh(palette);
        Type(*palette.m_editNRAmount, amount);
        Refresh(palette);
        Type(*palette.m_editNRChroma, chroma);
        Refresh(palette);
        Type(*palette.m_editNREdge, edge);
        Refresh(palette);
        // The record of the document seen last starts from this document.
        palette.isDocumentVersionChanged();
        return palette;
    }
    long FrontCurveType()
    {
        // The start colour 1, 1, 1 matches no entry of the table, so a call that leaves the values
        // untouched ends in -1 rather than in a valid type.
        unsigned char r = 1, g = 1, b = 1;
        view().GetToneCurveColor(0, r, g, b);
        // The curve type is recognised by the colour of the curve at position 0, the front one.
        // The index in this table is the type: 0 red, 1 green, 2 blue, and 3 black for the Y
        // curve. The same numbers are the tags of the channel pop-up.
        const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
        for (long type = 0; type < 4; ++type)
            if (colours[type][0] == r && colours[type][1] == g && colours[type][2] == b)
                return type;
        return -1;
    }
};

// --- noise reduction

TEST_F(CurvePalettes, NoiseReductionRadiosStoreTheModeAndKeepTheSliders)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kW, kH);
    DevNRPaletteView& p = ManualNR(60, 30, 70);
    // The typed values must have arrived before the loop relies on them. The parentheses around
    // the vector are needed because the preprocessor would otherwise split the macro's arguments
    // at the commas inside the braces.
    ASSERT_EQ(Sliders({p.m_sliderNRAmount, p.m_sliderNRChroma, p.m_sliderNREdge}),
              (std::vector<long>{60, 30, 70}));

    // One radio choice and what it must leave behind: the view's values in engine scale, the
    // stored option, whether the sliders are enabled and the radio states. The radio is a pointer
    // to member, so the table can be written without a palette object.
    struct Row
    {
        HmControl* DevNRPaletteView::*radio;
        long enable, amount, chroma, edge, option;
        int enabled;
        std::vector<int> states;
    };
    // The engine value is twice the slider value minus 100, so sliders at 60, 30, 70 give 20, -40,
    // 40. Off still sends these with the enable flag at 0, while Auto sends zeros. The order
    // matters: Manual follows both Off and Auto, which shows that the values come back from the
    // sliders after Auto has zeroed them in the view.
    const Row rows[] = {
        {&DevNRPaletteView::m_radioAuto, 1, 0, 0, 0, 1, 0, {0, 1, 0}},
        {&DevNRPaletteView::m_radioOff, 0, 20, -40, 40, 0, 0, {1, 0, 0}},
        {&DevNRPaletteView::m_radioManual, 1, 20, -40, 40, 2, 1, {0, 0, 1}},
        {&DevNRPaletteView::m_radioAuto, 1, 0, 0, 0, 1, 0, {0, 1, 0}},
        {&DevNRPaletteView::m_radioManual, 1, 20, -40, 40, 2, 1, {0, 0, 1}},
    };
    for (const Row& row : rows)
    {
        // Counted anew in each round, because the history keeps growing over the loop.
        const size_t before = History(*document).size();
        Click(*(p.*row.radio));
        Refresh(p);
        const std::string at = "option " + std::to_string(row.option);
        EXPECT_EQ(view().GetNREnable(), row.enable) << at;
        EXPECT_EQ(view().GetNRGain(), row.amount) << at;
        EXPECT_EQ(view().GetNRChroma(), row.chroma) << at;
        EXPECT_EQ(view().GetNRRange(), row.edge) << at;
        EXPECT_EQ(StoredNrOption(document), row.option) << at;
        // Kept while disabled, and what Manual restores.
        EXPECT_EQ(Sliders({p.m_sliderNRAmount, p.m_sliderNRChroma, p.m_sliderNREdge}),
                  (std::vector<long>{60, 30, 70}))
            << at;
        EXPECT_EQ(Enabled(p, {10016, 10033, 10017}), row.enabled) << at;
        EXPECT_EQ(States({p.m_radioOff, p.m_radioAuto, p.m_radioManual}), row.states) << at;
        // One applied step per choice.
        const std::vector<cptest::HistoryEntry> history = History(*document);
        // An assertion that ends the test, because the next line reads back(), which is undefined
        // on an empty vector.
        ASSERT_EQ(history.size(), before + 1) << at;
        EXPECT_FALSE(history.back().unfinished) << at;
    }
}

TEST_F(CurvePalettes, NoiseReductionScaleTruncatesTowardZero)
{
    auto& p = Host<DevNRPaletteView>();
    // User values 0 to 100 map to engine values -100 to 100 by doubling and subtracting 100: 51
    // gives 102 - 100 = 2, and 1 gives 2 - 100 = -98.
    const std::pair<long, long> toEngine[] = {{51, 2}, {50, 0}, {0, -100}, {100, 100}, {1, -98}};
    for (const auto& [user, engine] : toEngine)
        EXPECT_EQ(p._ui2engine(user), engine) << user;
    // The way back halves first and then adds 50, and the odd values pin that order. -99 / 2
    // truncates to -49 and gives 1, whereas adding 100 before halving would give 0. Likewise -1
    // gives 50 and -3 gives 49, so the values around zero collapse onto 50.
    const std::pair<long, long> toUser[] = {{-99, 1}, {2, 51},   {-1, 50},  {-3, 49},
                                            {3, 51},  {-100, 0}, {100, 100}};
    for (const auto& [engine, user] : toUser)
        EXPECT_EQ(p._engine2ui(engine), user) << engine;
    // Before any document the three fields show the neutral value.
    EXPECT_EQ(Fields({p.m_editNRAmount, p.m_editNRChroma, p.m_editNREdge}),
              (std::vector<std::string>{"50", "50", "50"}));
}

TEST_F(CurvePalettes, NoiseReductionSlidersFollowAnotherDocumentOnceWhileNotManual)
{
    const XpSharedPtr<HfDocument> a = OpenRawNamed("A.ZRW");
    auto& p = Host<DevNRPaletteView>();
    Settle();
    // Builds an edit that stores a mode and an amount as if they came from outside the palette.
    // The inner lambda copies both numbers, because it runs after this call has returned.
    const auto stored = [](long option, int amount)
    {
        return [option, amount](HfDevelopmentParameters& params)
        {
            params.SetNrOption(option);
            // The enable flag is stored along with the option, 0 for Off and 1 for the other
            // modes, so that the two never contradict each other in the edited parameters.
            params.GetCurrentAdjuster()->userEnableNR = option == 0 ? 0 : 1;
            params.GetCurrentAdjuster()->userNRAmount = amount;
        };
    };
    EditDocument(a, stored(0, 0));
    p._updateControls();
    // Taken after the first refresh, which has recorded document A. The value serves only as the
    // reference for the next step.
    const long shown = p.m_sliderNRAmount->intValue();

    // Staying on the document: the sliders keep what they show.
    EditDocument(a, stored(0, 20));
    p._updateControls();
    EXPECT_EQ(p.m_sliderNRAmount->intValue(), shown);

    // Another document: brought up to date once.
    const XpSharedPtr<HfDocument> b = OpenRawNamed("B.ZRW");
    // The document differs from the recorded one, so this refresh loads the sliders once: 40 / 2 +
    // 50 = 70.
    EditDocument(b, stored(0, 40));
    p._updateControls();
    EXPECT_EQ(p.m_sliderNRAmount->intValue(), 70);
    EXPECT_EQ(p.m_editNRAmount->stringValue(), "70");
    // B is recorded by now, so a stored -40, which would show as 30, leaves the slider at 70. The
    // radios do follow the stored mode, as the check on Auto below shows.
    EditDocument(b, stored(1, -40));
    p._updateControls();
    EXPECT_EQ(p.m_sliderNRAmount->intValue(), 70);
    EXPECT_EQ(States({p.m_radioOff, p.m_radioAuto, p.m_radioManual}), (std::vector<int>{0, 1, 0}));
}

TEST_F(CurvePalettes, NoiseReductionRecordIsConsultedOnlyOutsideManual)
{
    OpenRawNamed("A.ZRW");
    auto& p = Host<DevNRPaletteView>();
    Settle();
    Click(*p.m_radioAuto);
    Settle();
    p.isDocumentVersionChanged(); // A recorded

    const XpSharedPtr<HfDocument> b = OpenRawNamed("B.ZRW");
    // B is opened and refreshed in Manual alone. Those refreshes do not touch the record, which
    // still names A, and the last part of the test depends on that.
    Click(*p.m_radioManual);
    Refresh(p);
    Type(*p.m_editNRAmount, 70);
    Refresh(p);
    // 70 on the slider is 2 * 70 - 100 = 40 in the engine. Both are checked here because the later
    // steps prove something only if the slider has really left 50.
    ASSERT_EQ(view().GetNRGain(), 40);
    ASSERT_EQ(p.m_sliderNRAmount->intValue(), 70);
    // B switched to Auto (engine values 0): B differs from the recorded A, so the sliders show them.
    const auto stored = [](long option, int amount)
    {
        return [option, amount](HfDevelopmentParameters& params)
        {
            params.SetNrOption(option);
            params.GetCurrentAdjuster()->userEnableNR = option == 0 ? 0 : 1;
            params.GetCurrentAdjuster()->userNRAmount = amount;
        };
    };
    EditDocument(b, stored(1, 0));
    p._updateControls();
    EXPECT_EQ(p.m_sliderNRAmount->intValue(), 50);
    // Now B is recorded: Off keeps the sliders where Auto left them.
    EditDocument(b, stored(0, 20));
    // The stored 20 would show as 60. The slider stays at 50 because the refresh before this one
    // recorded B.
    p._updateControls();
    EXPECT_EQ(p.m_sliderNRAmount->intValue(), 50);
}

TEST_F(CurvePalettes, StoredModesOutsideTheChoicesShowAsOffAndTreAlwaysShowsItsValues)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kW, kH);
    // Both palettes work on the same view, so a single edit of the document feeds the two of them
    // and each row can test a noise-reduction mode together with a TRE mode.
    auto& nr = Host<DevNRPaletteView>();
    auto& tre = Host<DevTREPaletteView>();
    Settle();
    struct Row
    {
        long nrOption;
        int treMode;
        std::vector<int> nrStates;
        std::vector<int> treStates;
        int treEnabled;
    };
    // The first two rows hold modes outside 0 to 2 on both sides, above and below the range, and
    // expect the Off radio with disabled controls. The others run through the valid modes; the
    // controls are enabled for mode 2, Manual, alone.
    const Row rows[] = {
        {9, -3, {1, 0, 0}, {1, 0, 0}, 0}, {-1, 7, {1, 0, 0}, {1, 0, 0}, 0}, {1, 0, {0, 1, 0}, {1, 0, 0}, 0},
        {2, 1, {0, 0, 1}, {0, 1, 0}, 0},  {0, 2, {1, 0, 0}, {0, 0, 1}, 1},
    };
    for (const Row& row : rows)
    {
        EditDocument(document,
                     [&row](HfDevelopmentParameters& params)
                     {
                         // The numbers are written straight into the parameters, since the radios
                         // could not produce a mode such as 9 or -3.
                         params.SetNrOption(row.nrOption);
                         tavu_morvane::Adjuster& adjuster = *params.GetCurrentAdjuster();
                         adjuster.userTREMode = row.treMode;
                         adjuster.userTREShadow = 30;
                         adjuster.userTREHilite = 70;
                         adjuster.userTREShadowDetail = 20;
                     });
        nr._updateControls();
        tre._updateControls();
        const std::string at = std::to_string(row.nrOption) + "/" + std::to_string(row.treMode);
        EXPECT_EQ(States({nr.m_radioOff, nr.m_radioAuto, nr.m_radioManual}), row.nrStates) << at;
        EXPECT_EQ(Enabled(nr, {10016, 10033, 10017}), row.nrOption == 2 ? 1 : 0) << at;
        EXPECT_EQ(States({tre.m_radioOff, tre.m_radioAuto, tre.m_radioManual}), row.treStates) << at;
        EXPECT_EQ(Enabled(tre, {10035, 10031, 10032}), row.treEnabled) << at;
        // The stored shadow value appears on the Proc slider, the highlight value on High and the
        // shadow detail on Shadow. Three different numbers are used so that a mix-up would show.
        // They are expected in each mode, unlike the noise-reduction sliders, which can keep older
        // values.
        EXPECT_EQ(Sliders({tre.m_sliderProc, tre.m_sliderHigh, tre.m_sliderShadow}),
                  (std::vector<long>{30, 70, 20}))
            << at;
        EXPECT_EQ(Fields({tre.m_editProc, tre.m_editHigh, tre.m_editShadow}),
                  (std::vector<std::string>{"30", "70", "20"}))
            << at;
    }
}

TEST_F(CurvePalettes, TreRadiosLeaveTheirChangePendingAndStepsAreTenths)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kW, kH);
    EditDocument(document,
                 [](HfDevelopmentParameters& params)
                 {
                     tavu_morvane::Adjuster& adjuster = *params.GetCurrentAdjuster();
                     adjuster.userTREMode = 0;
                     adjuster.userTREShadow = 30;
                     adjuster.userTREHilite = 70;
                     adjuster.userTREShadowDetail = 20;
                 });
    // Created by hand instead of through Host, so that the test can look at the sliders between
    // _initialize and the first turn of the event loop.
    std::unique_ptr<DevTREPaletteView> made = DevTREPaletteView::Create(&m_window->ContentView(), {10, 10});
    DevTREPaletteView& p = *made;
    // The host's list takes over ownership. The reference p stays valid, because moving the
    // unique_ptr does not move the palette itself.
    m_palettes.push_back(std::move(made));
    p._initialize(nullptr, &view());
    // The first refresh waits for the event being handled to end.
    EXPECT_NE(p.m_sliderHigh->intValue(), 70);
    Settle();
    EXPECT_EQ(Sliders({p.m_sliderProc, p.m_sliderHigh, p.m_sliderShadow}), (std::vector<long>{30, 70, 20}));

    const size_t before = History(*document).size();
    // The counter is compared by difference, since opening the document and building the palette
    // may already have raised it.
    const int checks = m_application.checks;
    Click(*p.m_radioAuto);
    Refresh(p);
    long mode = -1, amount = -1, high = -1, shadow = -1;
    view().GetTRE(mode, amount, high, shadow);
    EXPECT_EQ((std::vector<long>{mode, amount, high, shadow}), (std::vector<long>{1, 30, 70, 20}));
    std::vector<cptest::HistoryEntry> history = History(*document);
    // One step is added, but it stays unfinished: the TRE radios set the mode without applying it,
    // whereas an unlocked noise-reduction radio leaves a finished step.
    ASSERT_EQ(history.size(), before + 1);
    EXPECT_TRUE(history.back().unfinished);
    EXPECT_EQ(m_application.checks, checks + 1);
    // The values are traced once when the palette sends them and once when the refresh reads them
    // back. The strings are compared whole, so the wording and the order Proc, High, Detail are
    // part of the check.
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "setTRE with Enable:1 Proc:30 High70 Detail:20"),
              g_trace.end());
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "getTRE with Enable:1 Proc:30 High70 Detail:20"),
              g_trace.end());

    Click(*p.m_radioManual);
    Refresh(p);
    // Manual enables the controls, but only through a refresh, which is why the step buttons are
    // used after this point.
    EXPECT_EQ(Enabled(p, {10035, 10031, 10032}), 1);
    p.m_btnPlusProc->sendAction();
    p.m_btnMinusShadow->sendAction();
    Settle();
    view().GetTRE(mode, amount, high, shadow);
    // A step is 10, a tenth of the 0 to 100 range: amount 30 + 10 = 40 and shadow 20 - 10 = 10.
    // The highlight value keeps its 70, so a step leaves the neighbouring values alone.
    EXPECT_EQ((std::vector<long>{mode, amount, high, shadow}), (std::vector<long>{2, 40, 70, 10}));

    p.m_btnReset->sendAction();
    Settle();
    view().GetTRE(mode, amount, high, shadow);
    // Reset also switches the mode back to Off. The neutral values differ: the amount returns to
    // 0, while highlight and shadow return to 50.
    EXPECT_EQ((std::vector<long>{mode, amount, high, shadow}), (std::vector<long>{0, 0, 50, 50}));
}

TEST_F(CurvePalettes, LockedRadiosStillSetButSkipTheRefreshAndTheApply)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kW, kH);
    DevNRPaletteView& nr = ManualNR(60, 30, 70);
    auto& tre = Host<DevTREPaletteView>();
    Settle();
    // Locked only after the set-up, because ManualNR depends on refreshes that a locked palette
    // would skip.
    nr.setLockControles(true);
    tre.setLockControles(true);

    const size_t before = History(*document).size();
    Click(*nr.m_radioAuto);
    Settle();
    // Auto has reached the view and the document despite the lock: the gain falls from 20 to 0 and
    // the stored option is 1. What the lock holds back is the refresh and the apply, hence the
    // unfinished step below.
    EXPECT_EQ(view().GetNRGain(), 0);
    EXPECT_EQ(StoredNrOption(document), 1);
    EXPECT_EQ(Enabled(nr, {10016, 10033, 10017}), 1); // not refreshed
    std::vector<cptest::HistoryEntry> history = History(*document);
    ASSERT_EQ(history.size(), before + 1);
    EXPECT_TRUE(history.back().unfinished);

    // Remembered rather than written as a number, because this test does not set the TRE mode of
    // the document itself. What counts is that the click leaves it as it was.
    const int treEnabled = Enabled(tre, {10035, 10031, 10032});
    Click(*tre.m_radioManual);
    Settle();
    long mode = -1, amount = 0, high = 0, shadow = 0;
    view().GetTRE(mode, amount, high, shadow);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(Enabled(tre, {10035, 10031, 10032}), treEnabled);
}

TEST_F(CurvePalettes, NoiseReductionGroupFindsThePaletteAroundTheControlWhereverItLies)
{
    OpenRaw(kW, kH);
    DevNRPaletteView& p = ManualNR(60, 30, 70);
    EXPECT_EQ(DevNRPaletteView::Enclosing(*p.m_sliderNRAmount), &p);
    EXPECT_EQ(DevNRPaletteView::Enclosing(*p.m_sliderNRChroma), &p); // inside the box
    // The starting value from the typed 30: 2 * 30 - 100 = -40.
    EXPECT_EQ(view().GetNRChroma(), -40);

    // A chroma slider laid out directly in the palette: two levels up is no longer the palette, yet
    // the group still asks it.
    const std::unique_ptr<HmControl> moved =
        HmControl::Create(HmControlKind::slider, p.view(), {8, 180, 100, 18});
    // The same tag as the palette's own chroma slider, since the tag tells the palette which value
    // the control stands for.
    moved->setTag(10033);
    EXPECT_EQ(DevNRPaletteView::Enclosing(*moved), &p);
    Type(*p.m_editNRChroma, 80);
    Refresh(p);
    // The view is set to 0 behind the palette's back while its chroma slider stays at 80. The
    // calls below therefore have a visible effect: the view can return to 60 only if the palette
    // is found and its slider read.
    view().SetNRChroma(0);
    view().ApplyDevelopment();
    Settle();
    ASSERT_EQ(view().GetNRChroma(), 0);
    // Updating sets the values in the view and applying completes the change, so the calls come in
    // this order, as they would for a slider being moved and released.
    p._updateDevelopment(*moved);
    p._applyDevelopment(*moved);
    Settle();
    // The palette's chroma slider at 80 gives 2 * 80 - 100 = 60, and the amount slider, still at
    // 60, gives 20. The values come from the palette, not from the control passed in, which was
    // never given one.
    EXPECT_EQ(view().GetNRChroma(), 60);
    EXPECT_EQ(view().GetNRGain(), 20);

    // A control no noise-reduction palette holds asks nobody.
    const std::unique_ptr<HmControl> stray =
        HmControl::Create(HmControlKind::slider, m_window->ContentView(), {8, 600, 100, 18});
    stray->setTag(10033);
    // Enclosing returns null when no palette surrounds the control, and both calls below must
    // accept such a control and do nothing.
    EXPECT_EQ(DevNRPaletteView::Enclosing(*stray), nullptr);
    p._updateDevelopment(*stray);
    p._applyDevelopment(*stray);
    Settle();
    EXPECT_EQ(view().GetNRChroma(), 60);
}

TEST_F(CurvePalettes, EveryTextThesePalettesShowResolves)
{
    std::vector<std::string> keys;
    for (const char* key : {"Off", "Auto", "Manual", "ColorNR", "Amount", "EdgeNR", "AdditionalAdjustment",
                            "Highlight", "Shadow", "Reset", "ResetAll", "Radius", "Strength", "Peripheral"})
        keys.push_back(std::string("Strings/PaletteFixedString/") + key);
    for (const char* channel : {"Y", "R", "G", "B"})
        keys.push_back(std::string("Strings/ToneCurveType/") + channel);
    for (const std::string& key : keys)
    {
        const XpStringT<char> text = HfFindString(key.c_str());
        // The null test stands before the dereference because a key without a text may yield no
        // buffer at all; an empty text counts as a failure too.
        EXPECT_TRUE(text.GetBuffer() != nullptr && *text.GetBuffer() != '\0') << key;
    }
}

// --- tone curve

class ToneCurvePalette : public CurvePalettes
{
protected:
    DevToneCurvePaletteView& HostToneCurve()
    {
        auto made = DevToneCurvePaletteView::Create(
            &m_window->ContentView(), {10, 10},
            [this](plat::NativeView& parent, const plat::ViewRect& frame)
            { return std::make_unique<cptest::StandInToneCurveEditor>(parent, frame, m_editorCalls); });
        DevToneCurvePaletteView& palette = *made;
        m_palettes.push_back(std::move(made));
        palette._initialize(nullptr, &view());
        return palette;
    }
    std::vector<std::string> m_editorCalls;
};

TEST_F(ToneCurvePalette, InitialisationChoosesYAndThePopUpSelectsByItsOutlet)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kW, kH);
    DevToneCurvePaletteView& p = HostToneCurve();
    ASSERT_EQ(p.m_popupChannel->numberOfItems(), 4);
    // The pop-up lists Y first although its tag is 3, followed by red, green and blue with tags 0
    // to 2. Index and tag thus differ for every item, so using one for the other would select the
    // wrong curve.
    const long tags[] = {3, 0, 1, 2};
    for (long i = 0; i < 4; ++i)
    {
        EXPECT_EQ(p.m_popupChannel->itemTag(i), tags[i]);
        EXPECT_FALSE(p.m_popupChannel->itemTitle(i).empty());
    }
    EXPECT_EQ(p.m_popupChannel->indexOfSelectedItem(), 0);
    EXPECT_EQ(FrontCurveType(), 3);
    // The whole list is compared: initialisation sets the editor up once and then redraws it once,
    // in that order.
    EXPECT_EQ(m_editorCalls, (std::vector<std::string>{"_initialize", "setNeedsDisplay"}));

    const size_t before = History(*document).size();
    // Selecting an item in code does not run the action, so it is sent separately. Index 1 carries
    // tag 0, which brings the red curve to the front.
    p.m_popupChannel->selectItemAtIndex(1);
    p.m_popupChannel->sendAction();
    EXPECT_EQ(p.m_popupChannel->selectedTag(), 0);
    EXPECT_EQ(FrontCurveType(), 0);
    EXPECT_EQ(m_editorCalls.back(), "setNeedsDisplay");
    // The same channel again: nothing changes in the view.
    p.m_popupChannel->sendAction();
    EXPECT_EQ(FrontCurveType(), 0);
    // Choosing a channel only changes which curve lies in front. It adds no step to the document's
    // history.
    EXPECT_EQ(History(*document).size(), before);

    // Locked: the pop-up still acts; only the refresh leaves the editor alone.
    p.setLockControles(true);
    p.m_popupChannel->selectItemAtIndex(2);
    p.m_popupChannel->sendAction();
    EXPECT_EQ(FrontCurveType(), 1);
    // Cleared after the pop-up has acted, so that an empty list can only mean that the locked
    // refresh did not reach the editor.
    m_editorCalls.clear();
    p._updateControls();
    EXPECT_TRUE(m_editorCalls.empty());
    p.setLockControles(false);
    p._updateControls();
    EXPECT_EQ(m_editorCalls, (std::vector<std::string>{"setNeedsDisplay"}));

    // The editor is one of the controls the palette enables.
    p._enableControls(false);
    EXPECT_EQ(m_editorCalls.back(), "setEnabled:0");
}

TEST_F(ToneCurvePalette, ResetByTagZeroStraightensTheFrontCurveOnlyAnyOtherAllFour)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(kW, kH);
    DevToneCurvePaletteView& p = HostToneCurve();
    // The point count of an untouched curve is read from the view, so the test does not depend on
    // how many points a straight curve has.
    const long straight = view().GetToneCurve(0)->GetControlPointCount();
    const auto bendAll = [this, straight]
    {
        // Gives each curve exactly one extra point. Curves still bent from the previous row are
        // skipped, since Reset straightens only the front one; a second point would break the
        // count of straight + 1 that the loop asserts.
        for (long position = 0; position < 4; ++position)
            if (view().GetToneCurve(position)->GetControlPointCount() == straight)
                view().GetToneCurve(position)->AddControlPoint(XpPointTemplate<double>(0.5, 0.7));
        view().ApplyToneCurves();
        Settle();
    };
    const auto counts = [this]
    {
        std::vector<long> points;
        for (long position = 0; position < 4; ++position)
            points.push_back(view().GetToneCurve(position)->GetControlPointCount());
        return points;
    };
    struct Row
    {
        HmControl* DevToneCurvePaletteView::*button;
        bool locked;
        std::vector<long> bent; // 1: the curve at that position keeps its added point
    };
    // The third row repeats the first with the palette locked and expects the same result, so the
    // lock does not hold back a reset.
    const Row rows[] = {{&DevToneCurvePaletteView::m_btnReset, false, {0, 1, 1, 1}},
                        {&DevToneCurvePaletteView::m_btnResetAll, false, {0, 0, 0, 0}},
                        {&DevToneCurvePaletteView::m_btnReset, true, {0, 1, 1, 1}}};
    for (const Row& row : rows)
    {
        p.setLockControles(false);
        bendAll();
        ASSERT_EQ(counts(), (std::vector<long>(4, straight + 1)));
        p.setLockControles(row.locked);
        // Taken after the curves have been bent, so that the steps this adds to the history are
        // not counted as the button's.
        const size_t before = History(*document).size();
        const int checks = m_application.checks;
        m_editorCalls.clear();
        (p.*row.button)->sendAction();
        Settle();
        std::vector<long> want;
        for (long bent : row.bent)
            want.push_back(straight + bent);
        EXPECT_EQ(counts(), want) << (p.*row.button)->tag();
        const std::vector<cptest::HistoryEntry> history = History(*document);
        ASSERT_EQ(history.size(), before + 1);
        EXPECT_EQ(history.back().code, 10021);
        EXPECT_EQ(m_application.checks, checks + 1);
        // One redraw of the editor for each button, also while locked. This differs from
        // _updateControls, which leaves the editor alone under a lock.
        EXPECT_EQ(m_editorCalls, (std::vector<std::string>{"setNeedsDisplay"}));
    }
}

// --- clip indicator

TEST(ClipIndicator, DirectionOutsideZeroToThreeIsIgnored)
{
    TCClipIndicator indicator;
    EXPECT_EQ(indicator.m_dir, 0);
    // The steps build on each other with one indicator: after 3, the values 4, -1 and INT32_MIN
    // must each leave 3 in place, and after 2 the value 7 leaves 2.
    const std::pair<int, int> steps[] = {{3, 3}, {4, 3}, {-1, 3}, {INT32_MIN, 3},
                                         {1, 1}, {0, 0}, {2, 2},  {7, 2}};
    for (const auto& [dir, after] : steps)
    {
        indicator.SetDir(dir);
        EXPECT_EQ(indicator.m_dir, after) << dir;
    }
    indicator.SetSize(0.25f);
    EXPECT_EQ(indicator.GetSize(), 0.25f);
}

TEST(ClipIndicator, BoxesByDirectionWithEdgesIncluded)
{
    // P (0.5, 0.5), s 0.125, L 0.25: exact in binary, so the edges are exact.
    struct Row
    {
        int dir;
        TCPoint point;
        bool hit;
    };
    // The box reaches s to either side of P, and along its direction from s behind P to L + s
    // beyond it. For direction 3 that is x 0.375 to 0.625 and y 0.375 to 0.5 + 0.25 + 0.125 =
    // 0.875. Direction 2 extends downward to y 0.125, 0 to the left to x 0.125, and 1 to the right
    // to x 0.875. The misses lie just outside one edge each.
    const Row rows[] = {
        {3, {0.375f, 0.375f}, true},   {3, {0.625f, 0.875f}, true},   {3, {0.5f, 0.875f}, true},
        {3, {0.5f, 0.875001f}, false}, {3, {0.625001f, 0.5f}, false}, {3, {0.5f, 0.374f}, false},
        {2, {0.5f, 0.125f}, true},     {2, {0.5f, 0.124f}, false},    {2, {0.5f, 0.625f}, true},
        {0, {0.125f, 0.5f}, true},     {0, {0.124f, 0.5f}, false},    {0, {0.625f, 0.625f}, true},
        {1, {0.875f, 0.375f}, true},   {1, {0.876f, 0.5f}, false},    {1, {0.375f, 0.5f}, true},
    };
    for (const Row& row : rows)
    {
        // A new indicator for each row, so that a direction that was wrongly refused could not be
        // hidden by the one set before.
        TCClipIndicator indicator;
        indicator.SetDir(row.dir);
        indicator.SetPos({0.5f, 0.5f});
        indicator.SetSize(0.125f);
        indicator.SetLineLength(0.25f);
        TCClipIndicator* list[] = {&indicator};
        EXPECT_EQ(FindClipIndicator(row.point, list, 1) == &indicator, row.hit)
            << row.dir << " " << row.point.x << "," << row.point.y;
    }
}

TEST(ClipIndicator, FirstHitWinsAndAnEmptyListFindsNothing)
{
    TCClipIndicator first, second;
    for (TCClipIndicator* indicator : {&first, &second})
    {
        indicator->SetDir(3);
        indicator->SetPos({0.5f, 0.5f});
        indicator->SetSize(0.125f);
        indicator->SetLineLength(0.25f);
    }
    // The first box covers y 0.375 to 0.875 and the second 0.5 to 1.0. The point at 0.75 lies in
    // both, so the order of the list decides, while 0.95 lies in the second alone.
    second.SetPos({0.5f, 0.625f}); // overlaps the first
    TCClipIndicator* list[] = {&first, &second};
    EXPECT_EQ(FindClipIndicator({0.5f, 0.75f}, list, 2), &first);
    EXPECT_EQ(FindClipIndicator({0.5f, 0.95f}, list, 2), &second);
    EXPECT_EQ(FindClipIndicator({0.5f, 0.75f}, list, 0), nullptr);
    EXPECT_EQ(FindClipIndicator({0.5f, 0.75f}, list, -1), nullptr);
    // A null entry is passed over, and the search goes on to the indicator behind it.
    TCClipIndicator* withHole[] = {nullptr, &second};
    EXPECT_EQ(FindClipIndicator({0.5f, 0.75f}, withHole, 2), &second);
}

// The unit square over 100 × 100 pixels, y up, black lines and red fills.
std::unique_ptr<plat::Bitmap> DrawInUnitSquare(const std::function<void(plat::DrawingContext&)>& draw)
{
    // Four bytes a pixel, hence 400 for a row of 100. It is filled white first, so that pixels no
    // drawing reaches have a known value.
    std::unique_ptr<plat::Bitmap> bitmap = plat::Bitmap::Create(100, 100, 400, false);
    plat::FillBitmapRect(*bitmap, {0, 0, 100, 100}, 255, 255, 255);
    plat::DrawingContext context(*bitmap);
    // Draw() of the indicator takes no context and uses the current one, so this context is made
    // current for as long as the drawing runs.
    plat::CurrentContextScope current(&context);
    // Scales by 100 and flips y: y = 0 falls on the bottom edge at row 100 and y = 1 on the top
    // edge at row 0.
    plat::SetUserSpace(context, 100.0, -100.0, 0.0, 100.0);
    plat::SetLineColour(context, 0, 0, 0);
    plat::SetFillColour(context, 255, 0, 0);
    draw(context);
    return bitmap;
}

TEST(ClipIndicator, DrawsTheTwoFacingTrianglesOfItsPoints)
{
    // Values a float holds exactly, so that both drawings start from the same points.
    const double x = 0.5, y = 0.25, s = 0.125, L = 0.5;
    TCClipIndicator indicator;
    indicator.SetDir(3);
    indicator.SetPos({static_cast<float>(x), static_cast<float>(y)});
    indicator.SetSize(static_cast<float>(s));
    indicator.SetLineLength(static_cast<float>(L));
    const auto drawn = DrawInUnitSquare([&](plat::DrawingContext&) { indicator.Draw(); });
    // The worked points of direction 3.
    const auto reference = DrawInUnitSquare(
        [&](plat::DrawingContext& context)
        {
            // One continuous path goes round the lower triangle, up the connecting line and round
            // the upper triangle. The order of stroke and fill counts as well, because the fill
            // covers the inner part of the outline and the comparison is byte for byte.
            plat::Path path;
            path.MoveTo(x, y);
            path.LineTo(x - s, y - s);
            path.LineTo(x + s, y - s);
            path.LineTo(x, y);
            path.LineTo(x, y + L);
            path.LineTo(x - s, y + L + s);
            path.LineTo(x + s, y + L + s);
            path.LineTo(x, y + L);
            // Given in user space: 0.005 of the unit square is half a pixel here.
            path.SetLineWidth(0.005);
            plat::StrokePath(context, path);
            plat::FillPath(context, path);
        });
    ASSERT_TRUE(drawn && reference);
    long differing = 0, red = 0;
    for (long row = 0; row < 100; ++row)
    {
        const unsigned char* a = drawn->Data() + row * drawn->RowBytes();
        const unsigned char* b = reference->Data() + row * reference->RowBytes();
        // Compares the 400 bytes that hold pixels and leaves out any padding at the end of a row,
        // whose content says nothing about the drawing.
        differing += std::memcmp(a, b, 400) != 0 ? 1 : 0;
        for (long i = 0; i < 100; ++i)
            red += a[i * 4] > 200 && a[i * 4 + 1] < 60 ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
    // Two triangles of 25 × 12.5 pixels each: about 312 red pixels.
    EXPECT_GT(red, 250);
    // The range is wide because blended pixels along the outline may fall on either side of the
    // colour limits. It still rules out a missing triangle, which would leave about 156.
    EXPECT_LT(red, 380);
    // The lower triangle's apex points up: red just under the apex, white beside its base's ends.
    const unsigned char* nearApex = drawn->Data() + 82 * drawn->RowBytes() + 50 * 4;
    // The apex at y = 0.25 lies on row 75 and the base at y = 0.125 on row 87.5, so row 82 in
    // column 50 is well inside the lower triangle.
    EXPECT_GT(nearApex[0], 200);
    EXPECT_LT(nearApex[1], 60);
}

// --- shading

struct Pixels
{
    // A reference, not a copy: the bitmap has to outlive this object.
    const plat::Bitmap& bitmap;
    bool Red(long x, long y) const
    {
        const unsigned char* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;
        // Both limits are needed. White also has a high red byte, so the low green and blue bytes
        // are what set a red line apart, and pixels blended strongly with white are not counted.
        return p[0] > 100 && p[1] < 60 && p[2] < 60;
    }
    bool Blue(long x, long y) const
    {
        const unsigned char* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;
        return p[2] > 100 && p[0] < 60 && p[1] < 60;
    }
    std::vector<long> RedRows(long x) const
    {
        // Rows count from the top, so front() is the highest red pixel of the column and back()
        // the lowest.
        std::vector<long> rows;
        for (long y = 0; y < bitmap.Height(); ++y)
            if (Red(x, y))
                rows.push_back(y);
        return rows;
    }
    std::vector<long> BlueColumns(long y) const
    {
        std::vector<long> columns;
        for (long x = 0; x < bitmap.Width(); ++x)
            if (Blue(x, y))
                columns.push_back(x);
        return columns;
    }
};

class ShadingPalette : public CurvePalettes
{
protected:
    std::unique_ptr<plat::Bitmap> Curve(long width, long height)
    {
        // A new view for each size replaces the one before. The curve is drawn straight into a
        // bitmap, so the result does not wait for the window to repaint.
        m_curve = ShadingCurveView::Create(m_window->ContentView(), {0, 0, width, height});
        m_curve->_initialize(nullptr, &view());
        std::unique_ptr<plat::Bitmap> bitmap = plat::Bitmap::Create(width, height, width * 4, false);
        m_curve->_drawCurve(*bitmap);
        return bitmap;
    }
    void SetShading(long radius, long strength, long peripheral)
    {
        view().SetShadingParam(radius, strength, peripheral);
        view().ApplyDevelopment();
        Settle();
    }
    void TearDown() override
    {
        // The curve view was made inside the content view of m_window and works on view(), so it
        // goes before the base class takes those down.
        m_curve.reset();
        CurvePalettes::TearDown();
    }
    std::unique_ptr<ShadingCurveView> m_curve;
};

TEST_F(ShadingPalette, ResetShowsTheDefaultsAndAStepIsATenth)
{
    OpenRaw(kW, kH);
    auto& p = Host<DevShadingPaletteView>();
    SetShading(40, 50, 30);
    p._updateControls();
    EXPECT_EQ(Sliders({p.m_sliderRadius, p.m_sliderStrength, p.m_sliderPeripheral}),
              (std::vector<long>{40, 50, 30}));

    // The test starts from 40, 50, 30, all different from the defaults, so that a Reset that
    // missed one of the values would be noticed.
    p.m_btnReset->sendAction();
    Settle();
    EXPECT_EQ(Sliders({p.m_sliderRadius, p.m_sliderStrength, p.m_sliderPeripheral}),
              (std::vector<long>{80, 0, 0}));
    EXPECT_EQ(Fields({p.m_editRadius, p.m_editStrength, p.m_editPeripheral}),
              (std::vector<std::string>{"80", "0", "0"}));
    long radius = -1, strength = -1, peripheral = -1;
    view().GetShadingParam(radius, strength, peripheral);
    EXPECT_EQ((std::vector<long>{radius, strength, peripheral}), (std::vector<long>{80, 0, 0}));

    p.m_btnPlusStrength->sendAction();
    p.m_btnPlusStrength->sendAction();
    p.m_btnMinusRadius->sendAction();
    Settle();
    view().GetShadingParam(radius, strength, peripheral);
    // Two steps up take the strength from 0 to 20 and one step down takes the radius from 80 to
    // 70. Both strength steps count although nothing settles between them.
    EXPECT_EQ((std::vector<long>{radius, strength, peripheral}), (std::vector<long>{70, 20, 0}));
    EXPECT_EQ(p.m_editStrength->stringValue(), "20");
}

TEST_F(ShadingPalette, FlatCorrectionRunsAlongTheFrameBottomAndBlueLinesMarkTheRadius)
{
    OpenRaw(kW, kH);
    // 116 × 66: a 100 × 50 inner frame from (8, 8), y up, so its bottom edge is row 58 from the top.
    struct Row
    {
        long radius;
        std::vector<long> blueAt;
    };
    // The frame's centre is column 8 + 50 = 58, and the lines stand half the radius to either side
    // of it: 100 gives 58 - 50 and 58 + 50, 50 gives 33 and 83, and at 0 both fall on 58.
    const Row rows[] = {{100, {8, 108}}, {0, {58}}, {50, {33, 83}}};
    for (const Row& row : rows)
    {
        SetShading(row.radius, 0, 0);
        const std::unique_ptr<plat::Bitmap> bitmap = Curve(116, 66);
        const Pixels pixels{*bitmap};
        // Probes columns 20, 39, 58, 77 and 96. With radius 0, column 58 is skipped because the
        // blue line stands there and may cover the red one.
        for (long x = 20; x <= 96; x += 19)
        {
            if (std::find(row.blueAt.begin(), row.blueAt.end(), x) != row.blueAt.end())
                continue;
            const std::vector<long> red = pixels.RedRows(x);
            ASSERT_FALSE(red.empty()) << x;
            EXPECT_GE(red.front(), 57) << x;
            EXPECT_LE(red.back(), 59) << x;
        }
        // Row 33 is the middle of the inner frame, far from the flat red line at the bottom, so
        // the blue lines are seen there undisturbed.
        const std::vector<long> blue = pixels.BlueColumns(33);
        ASSERT_FALSE(blue.empty()) << row.radius;
        for (long column : blue)
        {
            const bool near = std::any_of(row.blueAt.begin(), row.blueAt.end(),
                                          [column](long at) { return std::labs(column - at) <= 1; });
            EXPECT_TRUE(near) << row.radius << ": " << column;
        }
        // The opposite check to the loop above: that one rejects blue where no line belongs, this
        // one notices a line that is missing.
        for (long at : row.blueAt)
        {
            const bool found = std::any_of(blue.begin(), blue.end(),
                                           [at](long column) { return std::labs(column - at) <= 1; });
            EXPECT_TRUE(found) << row.radius << ": " << at;
        }
    }
}

TEST_F(ShadingPalette, CorrectionRisesTowardTheEdgesOnlyWithStrength)
{
    OpenRaw(kW, kH);
    // Radius 0 with full strength and full peripheral correction gives the curve its clearest
    // rise, in contrast to the flat line at strength 0.
    SetShading(0, 100, 100);
    const std::unique_ptr<plat::Bitmap> bitmap = Curve(116, 66);
    const Pixels pixels{*bitmap};
    // At the centre the rate is 1 (bottom); at the left end, where the rate is lowest, the curve is
    // higher up.
    const std::vector<long> centre = pixels.RedRows(60);
    const std::vector<long> edge = pixels.RedRows(10);
    ASSERT_FALSE(centre.empty());
    ASSERT_FALSE(edge.empty());
    EXPECT_GE(centre.back(), 54);
    // Rows count downward, so a smaller number means higher up: the curve has to lie more than
    // five rows higher at the edge than at the centre.
    EXPECT_LT(edge.front(), centre.front() - 5);
}

TEST_F(ShadingPalette, SampleRadiiOfEvenAndOddCounts)
{
    // The radius is the distance from sample count / 2, rounded down, divided by the exact half.
    // With 100 samples the ends differ: sample 0 gives 50 / 50 and sample 99 gives 49 / 50. With
    // 101 the middle is 50 and the half 50.5, so both ends give 50 / 50.5.
    EXPECT_DOUBLE_EQ(ShadingCurveView::SampleRadius(0, 100), 1.0);
    EXPECT_DOUBLE_EQ(ShadingCurveView::SampleRadius(99, 100), 49.0 / 50.0);
    EXPECT_DOUBLE_EQ(ShadingCurveView::SampleRadius(50, 100), 0.0);
    EXPECT_DOUBLE_EQ(ShadingCurveView::SampleRadius(0, 101), 50.0 / 50.5);
    EXPECT_DOUBLE_EQ(ShadingCurveView::SampleRadius(100, 101), 50.0 / 50.5);
    EXPECT_DOUBLE_EQ(ShadingCurveView::SampleRadius(50, 101), 0.0);
}

TEST_F(ShadingPalette, ViewsTooSmallForTwoSamplesDrawFramesOnly)
{
    OpenRaw(kW, kH);
    SetShading(80, 50, 50);
    // 17 wide: one sample, no segment; 10 wide or 12 high: no sample at all.
    const std::pair<long, long> sizes[] = {{17, 60}, {10, 60}, {60, 12}, {10, 12}, {16, 16}};
    for (const auto& [width, height] : sizes)
    {
        const std::unique_ptr<plat::Bitmap> bitmap = Curve(width, height);
        const Pixels pixels{*bitmap};
        long red = 0;
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
                red += pixels.Red(x, y) ? 1 : 0;
        EXPECT_EQ(red, 0) << width << "x" << height;
        // The outer frame is there.
        const unsigned char* corner = bitmap->Data();
        EXPECT_LT(corner[0], 128) << width << "x" << height;
    }
    // Without a development view: white only.
    ShadingCurveView* bare = nullptr;
    // This view is never given to _initialize, so it has no development view to read the shading
    // from.
    auto made = ShadingCurveView::Create(m_window->ContentView(), {0, 0, 40, 40});
    bare = made.get();
    std::unique_ptr<plat::Bitmap> bitmap = plat::Bitmap::Create(40, 40, 160, false);
    bare->_drawCurve(*bitmap);
    // The corner pixel is where the checks above found the dark outer frame, so white here shows
    // that not even the frame is drawn.
    EXPECT_EQ(bitmap->Data()[0], 255);
}

} // namespace
