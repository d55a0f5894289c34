// The palette base over a real development view on a generated camera file: drags, typed numbers,
// minus/plus grids, resets, the lock and the document-change question; the holder of the development view
// and its notifications; the fading content view.

#include <QLineEdit>

#include <thread>

#include "DevAdjustmentPalettes.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HmAdapters.h"
#include "PaletteBaseView.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "plat/ManualTimers.h"
#include "support/PaletteHost.h"

namespace
{

using cptest::History;
using cptest::KnobCentre;
using cptest::SliderWidget;
using cptest::Widget;

// A palette with rows and resets of any tag, for the base's own mechanics.
class BarePalette final : public DevPaletteView
{
public:
    // Builds two slider rows on purpose: wide spans -100 to 100, where the minus and plus steps
    // have a real grid, and narrow spans 0 to 10, which is shorter than that grid's step count.
    // Each row's parts are then entered in the base's own lists by hand.
    explicit BarePalette(plat::NativeView* parent) : DevPaletteView(parent, {10, 10, 302, 120})
    {
        wide = MakeSliderRow(8, -100, 100);
        narrow = MakeSliderRow(34, 0, 10);
        // 10010 is the tag contrast edits carry into the history and 10009 the saturation
        // slider's, so the two rows drive real parameters of the view and not dummies.
        TagRow(wide, 10010);
        TagRow(narrow, 10009);
        // The button is made without a tag here; a test sets one before it sends the action.
        reset = &Make(HmControlKind::pushButton, {208, 60, 86, 22}, ResetAction());
        m_sliders = {wide.slider, narrow.slider};
        m_textFieldWrites = {wide.field, narrow.field};
        m_plusminus = {wide.minus, narrow.minus, wide.plus, narrow.plus};
        m_otherControls = {reset};
    }
    void _updateControls() override
    {
        DevPaletteView::_updateControls();
        // The view pointer is read right below, so a palette without a view must leave here. A
        // locked one leaves too and keeps showing what its rows held.
        if (m_LockControles || m_pViewDevelopment == nullptr)
        {
            return;
        }
        setSliderIntValue(*wide.slider, m_pViewDevelopment->GetContrast());
        wide.field->setStringValue(IntText(m_pViewDevelopment->GetContrast()));
        setSliderIntValue(*narrow.slider, m_pViewDevelopment->GetSaturation());
        narrow.field->setStringValue(IntText(m_pViewDevelopment->GetSaturation()));
    }
    // The point is ignored: the constructor fixes the frame at {10, 10, 302, 120}.
    static std::unique_ptr<BarePalette> Create(plat::NativeView* parent, plat::ViewPoint)
    {
        return std::make_unique<BarePalette>(parent);
    }
    SliderRow wide{};
    SliderRow narrow{};
    // Points at the control that Make returned by reference; this class does not delete it.
    HmControl* reset = nullptr;
};

class PaletteBase : public cptest::PaletteHost
{
protected:
    // Types into a number field and ends editing with Return, as a user does.
    static void Type(HmControl& field, const std::string& text)
    {
        // The cast is unchecked, so the control passed in must be one whose widget is a line edit.
        auto* edit = static_cast<QLineEdit*>(Widget(field));
        edit->setFocus();
        // Selecting first makes the typed text replace the old number; otherwise the new digits
        // would be inserted into it, 17 and 1000 mixing into one longer number.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Presses the knob, moves it by `pixels` in `steps` moves, and leaves the button down.
    static void DragBy(HmControl& slider, int pixels, int steps)
    {
        QSlider* widget = SliderWidget(slider);
        // Taken once, before the press: the knob moves during the drag, and the later points must
        // be measured from where it began.
        const QPoint start = KnobCentre(*widget);
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, start);
        for (int i = 1; i <= steps; ++i)
        {
            // Multiplying before dividing spreads the rounding and makes the last move land
            // exactly on the full distance: 34 pixels in 4 steps give offsets 8, 17, 25 and 34.
            QTest::mouseMove(widget, start + QPoint(pixels * i / steps, 0));
        }
    }
    // The parameters at known values, the history emptied of them as the program would after a save.
    void StartFrom(DevPaletteView& palette, const std::function<void(HfViewDevelopment&)>& set)
    {
        set(view());
        // The order matters: the values are applied, the notifications that follow are let
        // through, and the controls are refreshed last so that they read the settled values.
        view().ApplyDevelopment();
        Settle();
        palette._updateControls();
    }
    static void Release(HmControl& slider)
    {
        QSlider* widget = SliderWidget(slider);
        // The centre is asked for again because the drag has moved the knob; the release comes
        // where the knob now stands.
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, KnobCentre(*widget));
    }
};

TEST_F(PaletteBase, DragIsLiveAndItsReleaseOneUndoStepBackToTheStart)
{
    const XpSharedPtr<HfDocument> document = OpenRaw();
    auto& palette = Host<DevContrastPaletteView>();
    StartFrom(palette, [](HfViewDevelopment& v) { v.SetContrast(0); });
    const std::size_t before = History(*document).size();
    DragBy(*palette.m_sliderContrast, 34, 4);
    Settle();
    // The value reached depends on the widget's geometry, so it is read back from the slider and
    // bounded only from below; later checks compare with this number.
    const long dragged = palette.m_sliderContrast->intValue();
    EXPECT_GT(dragged, 20);
    EXPECT_EQ(view().GetContrast(), dragged); // live
    // Four moves have made one entry, still marked unfinished. The release below finishes that
    // same entry instead of adding a second, which is why the size is before + 1 both times.
    ASSERT_EQ(History(*document).size(), before + 1);
    EXPECT_TRUE(History(*document).back().unfinished);
    EXPECT_EQ(palette.movingTag(), 10010);

    Release(*palette.m_sliderContrast);
    Settle();
    ASSERT_EQ(History(*document).size(), before + 1);
    EXPECT_FALSE(History(*document).back().unfinished);
    EXPECT_EQ(History(*document).back().code, 10010);
    // -1 stands for no drag in progress; during the drag this was the slider's tag.
    EXPECT_EQ(palette.movingTag(), -1);
    EXPECT_EQ(palette.m_editContrast->stringValue(), std::to_string(dragged));

    // One undo has to return to 0, the value before the press, and not to one of the positions
    // passed on the way.
    ASSERT_EQ(HfGetDocumentController()->Undo(document), 0);
    Settle();
    EXPECT_EQ(view().GetContrast(), 0);
}

TEST_F(PaletteBase, RefreshDuringADragSparesOnlyTheDraggedSlider)
{
    // The refresh must not pull the knob from under the pointer, yet the number beside it and the
    // other rows should show the new values.
    OpenRaw();
    auto& palette = Host<DevColorPaletteView>();
    StartFrom(palette, [](HfViewDevelopment& v) {
        v.SetHue(0);
        v.SetSaturation(0);
    });
    DragBy(*palette.m_sliderHue, 30, 3);
    const long held = palette.m_sliderHue->intValue();
    // Makes sure the drag really moved the slider, so that finding it unchanged later means
    // something.
    ASSERT_GT(held, 10);
    // Other sources change both parameters while the button is still down.
    view().SetHue(held + 25);
    // Saturation is changed along with hue to show that the sparing goes by slider: its knob moves
    // to 30 while the hue knob stays at the held value and only the hue number shows 25 more.
    view().SetSaturation(30);
    Settle();
    palette._updateControls();
    EXPECT_EQ(palette.m_sliderHue->intValue(), held);
    EXPECT_EQ(palette.m_editHue->stringValue(), std::to_string(held + 25));
    EXPECT_EQ(palette.m_sliderSaturation->intValue(), 30);
    Release(*palette.m_sliderHue);
}

// Covers how text becomes a value: out-of-range numbers go to the nearer end of -100 to 100,
// fractions are cut towards zero, so -55.9 gives -55 and not -56, and both text and non-finite
// input read as 0. Infinity is therefore 0, while 1e40, being finite, becomes 100.
TEST_F(PaletteBase, TypedNumbersAreClampedToTheSliderAndTextReadsAsZero)
{
    const XpSharedPtr<HfDocument> document = OpenRaw();
    auto& palette = Host<BarePalette>();
    struct Case
    {
        const char* typed;
        long value;
    };
    // Non-finite and huge numbers never reach an integer conversion out of range.
    const Case cases[] = {{"1000", 100}, {"abc", 0}, {"-55.9", -55}, {"1e40", 100},
                          {"-1e40", -100}, {"inf", 0}, {"nan", 0}};
    // 17 is none of the expected results, so the first case cannot pass on a value left from
    // before.
    StartFrom(palette, [](HfViewDevelopment& v) { v.SetContrast(17); });
    for (const Case& c : cases)
    {
        Type(*palette.wide.field, c.typed);
        // The working values follow the document once the framework reported the edit: the next refresh
        // shows what the view accepted.
        Settle();
        palette._updateControls();
        EXPECT_EQ(view().GetContrast(), c.value) << c.typed;
        EXPECT_EQ(palette.wide.field->stringValue(), std::to_string(c.value)) << c.typed;
        EXPECT_EQ(palette.wide.slider->intValue(), c.value) << c.typed;
    }
    // Typing is complete when editing ends, so unlike a drag in progress it must leave no entry
    // open.
    for (const cptest::HistoryEntry& entry : History(*document))
    {
        EXPECT_FALSE(entry.unfinished);
    }
}

// The range of 200 over twenty steps gives a grid of 10. A value off the grid goes to the next
// grid line and not a full step away: from 5, minus gives 0 and plus gives 10; from -95 they give
// -100 and -90. At the ends the value stays put.
TEST_F(PaletteBase, MinusAndPlusMoveOnTheGridOfTwentySteps)
{
    OpenRaw();
    auto& palette = Host<BarePalette>();
    struct Case
    {
        long from;
        long minus;
        long plus;
    };
    const Case cases[] = {{0, -10, 10}, {5, 0, 10}, {-100, -100, -90}, {100, 90, 100}, {-95, -100, -90}};
    for (const Case& c : cases)
    {
        for (const bool up : {false, true})
        {
            // Only the slider is set, so the view still holds the previous result. The buttons
            // must start from the slider: after minus from 0 the view is at -10, and plus from the
            // slider's 0 has to give 10.
            palette.wide.slider->setIntValue(c.from);
            (up ? palette.wide.plus : palette.wide.minus)->sendAction();
            Settle();
            const long expected = up ? c.plus : c.minus;
            EXPECT_EQ(palette.wide.slider->intValue(), expected) << c.from << (up ? " plus" : " minus");
            EXPECT_EQ(palette.wide.field->stringValue(), std::to_string(expected)) << c.from;
            EXPECT_EQ(view().GetContrast(), expected) << c.from;
        }
    }
}

// Twenty steps over a range of 10 would be half a unit each, which whole numbers cannot show, so
// the step becomes 1. The last pair checks that plus at the upper end stays at 10.
TEST_F(PaletteBase, ARangeNarrowerThanTheStepsStepsByOne)
{
    OpenRaw();
    auto& palette = Host<BarePalette>();
    palette.narrow.slider->setIntValue(0);
    palette.narrow.plus->sendAction();
    EXPECT_EQ(palette.narrow.slider->intValue(), 1);
    palette.narrow.slider->setIntValue(5);
    palette.narrow.minus->sendAction();
    EXPECT_EQ(palette.narrow.slider->intValue(), 4);
    palette.narrow.slider->setIntValue(10);
    palette.narrow.plus->sendAction();
    EXPECT_EQ(palette.narrow.slider->intValue(), 10);
}

// Each case disturbs some parameters, sends one reset tag and checks the outcome. Tag 10030 is the
// odd one: contrast keeps its 12, yet the action still asks for one command check like the others.
TEST_F(PaletteBase, ResetsSetTheirTablesValuesWhateverTheShot)
{
    OpenRaw();
    auto& palette = Host<BarePalette>();
    struct Case
    {
        long tag;
        std::function<void(HfViewDevelopment&)> before;
        std::function<void(HfViewDevelopment&)> check;
    };
    const Case cases[] = {
        {10006, [](HfViewDevelopment& v) { v.SetColorTemperature(3200); },
         [](HfViewDevelopment& v) { EXPECT_EQ(v.GetColorTemperature(), 6000); }},
        {10013,
         [](HfViewDevelopment& v)
         {
             v.SetSharpness(40);
             v.SetOvershoot(30);
             v.SetUndershoot(20);
             v.SetThreshold(10);
         },
         [](HfViewDevelopment& v)
         {
             EXPECT_EQ(v.GetSharpness(), 0);
             EXPECT_EQ(v.GetOvershoot(), 0);
             EXPECT_EQ(v.GetUndershoot(), 0);
             EXPECT_EQ(v.GetThreshold(), 0);
         }},
        {10037, [](HfViewDevelopment& v) { v.SetTRE(2, 30, 70, 20); },
         [](HfViewDevelopment& v)
         {
             // The -1 starts cannot be mistaken for results, so the 0 and the two 50s must come
             // from the call. The amount is fetched because the call fills four values, but it is
             // not checked.
             long mode = -1, amount = -1, highlight = -1, shadow = -1;
             v.GetTRE(mode, amount, highlight, shadow);
             EXPECT_EQ(mode, 0);
             EXPECT_EQ(highlight, 50);
             EXPECT_EQ(shadow, 50);
         }},
        {10030, [](HfViewDevelopment& v) { v.SetContrast(12); },
         [](HfViewDevelopment& v) { EXPECT_EQ(v.GetContrast(), 12); }},
    };
    for (const Case& c : cases)
    {
        c.before(view());
        view().ApplyDevelopment();
        Settle();
        // Read after the setup has settled, so checks caused by the setup itself are not counted
        // against the reset.
        const int checks = m_application.checks;
        // One button serves the whole table, because the shared action chooses its reset by the
        // tag the button carries when pressed.
        palette.reset->setTag(c.tag);
        palette.reset->sendAction();
        Settle();
        // The expectations inside the lambdas do not name their case; the trace adds the tag to a
        // failure message.
        SCOPED_TRACE(c.tag);
        c.check(view());
        EXPECT_EQ(m_application.checks, checks + 1);
        // The palette gives itself as the sender of the check, not the button that was pressed.
        EXPECT_EQ(m_application.lastSender.load(), static_cast<void*>(&palette));
    }
}

TEST_F(PaletteBase, LockedPaletteRecordsNothingButResetsStillAct)
{
    const XpSharedPtr<HfDocument> document = OpenRaw();
    auto& palette = Host<BarePalette>();
    StartFrom(palette, [](HfViewDevelopment& v) { v.SetContrast(0); });
    const std::size_t before = History(*document).size();
    // Locked only after the starting values are in place, because this palette's refresh returns
    // early once locked.
    palette.setLockControles(true);
    DragBy(*palette.wide.slider, 30, 3);
    Release(*palette.wide.slider);
    Type(*palette.wide.field, "40");
    palette.wide.plus->sendAction();
    palette.wide.minus->sendAction();
    Settle();
    // The history is counted as well as the value, since a plus followed by a minus could cancel
    // out in the value and still have left entries.
    EXPECT_EQ(History(*document).size(), before);
    EXPECT_EQ(view().GetContrast(), 0);

    // The value is changed through the view, as the locked palette would not record it. The reset
    // for tag 10010 must then bring 30 back to 0 despite the lock.
    view().SetContrast(30);
    view().ApplyDevelopment();
    Settle();
    palette.reset->setTag(10010);
    palette.reset->sendAction();
    Settle();
    EXPECT_EQ(view().GetContrast(), 0);
}

// Asking is what marks a change as seen: the first call after a change gives true and the next one
// false. Code that asks twice for one change would miss it the second time.
TEST_F(PaletteBase, DocumentChangeIsSeenOncePerDocumentAndVersion)
{
    auto& palette = Host<BarePalette>();
    EXPECT_FALSE(palette.isDocChanged()); // no document, as at the start
    OpenRaw();
    EXPECT_TRUE(palette.isDocChanged());
    EXPECT_FALSE(palette.isDocChanged());
    const XpSharedPtr<HfDocument> document = view().GetDocument();
    const unsigned long editing = document->GetVersionManager()->GetEditingVersionID();
    // Switches to whichever of versions 1 and 2 is not being edited. The assertion below makes
    // sure the switch took place before the palette is asked.
    view().EditVersion(editing == 1 ? 2 : 1);
    Settle();
    ASSERT_NE(document->GetVersionManager()->GetEditingVersionID(), editing);
    EXPECT_TRUE(palette.isDocChanged());
    EXPECT_FALSE(palette.isDocChanged());
}

TEST_F(PaletteBase, EnablingGoesByListAndByTag)
{
    auto& palette = Host<DevColorPaletteView>();
    // Without a tag the call covers sliders, fields, step buttons and resets, but not labels.
    palette._enableControls(false);
    for (HmControl* control : {palette.m_sliderHue, palette.m_editSaturation, palette.m_btnPlusHue,
                               palette.m_btnResetSaturation})
    {
        EXPECT_FALSE(control->isEnabled());
    }
    EXPECT_TRUE(palette.m_txtColor->isEnabled()); // labels stay
    // With a tag only the matching row comes back: 10018 is hue, so its slider and minus button
    // are enabled while saturation stays off.
    palette._enableControls(true, 10018);
    EXPECT_TRUE(palette.m_sliderHue->isEnabled());
    EXPECT_TRUE(palette.m_btnMinusHue->isEnabled());
    EXPECT_FALSE(palette.m_btnResetColor->isEnabled()); // other controls only by the whole palette
    EXPECT_FALSE(palette.m_sliderSaturation->isEnabled());
    EXPECT_EQ(palette._findSlider(nullptr, 10009), palette.m_sliderSaturation);
    // A tag that no field of this palette carries gives null, so callers have to test the result.
    EXPECT_EQ(palette._findTextField(nullptr, 10044), nullptr);
}

// --- the holder

XpSharedPtr<HfNotification> Internal(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                     XpSharedPtr<HfObject> object = XpSharedPtr<HfObject>())
{
    // The shared pointer takes ownership of the new notification. The document may be an empty
    // pointer, as the adapter test below passes one.
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(std::move(document), code, std::move(object), false, false));
}

XpSharedPtr<HfObject> NoPick()
{
    // A default rectangle wrapped so that it can travel as a notification's object.
    return XpSharedPtr<HfObject>(new HfData<XpRectTemplate<long>>(XpRectTemplate<long>()));
}

// The two reactions differ in timing: palettes are updated within the call, while a command check
// is queued for the main thread and counted only after events are processed. The result is false
// in each case, so the notification stays open to other receivers.
TEST_F(PaletteBase, HolderRefreshesPalettesAndRechecksCommandsAndNeverClaims)
{
    const XpSharedPtr<HfDocument> document = OpenRaw();
    struct Case
    {
        hfNotificationCode code;
        int updates;
        int checks;
    };
    const Case cases[] = {{hfNotifyDocumentLoaded, 1, 0}, {hfNotifyActiveDocumentChanged, 1, 0},
                          {hfNotifyVersionsChanged, 1, 0}, {hfNotifyColorPickedUp, 0, 1},
                          {hfNotifyDevelopAgain, 0, 0}};
    for (const Case& c : cases)
    {
        const int updates = m_application.controller.updates;
        const int checks = m_application.checks;
        EXPECT_FALSE(m_holder->PostNotification(Internal(document, c.code)));
        EXPECT_EQ(m_application.controller.updates - updates, c.updates) << c.code;
        EXPECT_EQ(m_application.checks, checks) << "posted, not called: " << c.code;
        plat::Application::ProcessEvents();
        EXPECT_EQ(m_application.checks - checks, c.checks) << c.code;
    }
    // The last check came from the picked colour, as the final code in the table causes none; its
    // sender is the holder.
    EXPECT_EQ(m_application.lastSender.load(), static_cast<void*>(m_holder.get()));

    document->m_bUpdateNrOption = 1;
    m_holder->UpdateUI();
    // Updating the interface also uses up the document's flag, which had been set to 1 just
    // before.
    EXPECT_EQ(document->m_bUpdateNrOption.load(), 0);
}

// Two threads keep posting while the holder is destroyed on the main thread. Whatever is in flight
// or queued at that moment must not reach the application afterwards.
TEST_F(PaletteBase, HolderGoneWhileDeliveriesStormNothingRunsAfter)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(600, 400);
    // Atomic because the main thread sets it while the posting threads read it.
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (const hfNotificationCode code : {hfNotifyVersionsChanged, hfNotifyColorPickedUp})
    {
        // The code is captured by value since the loop variable ends with each pass while the
        // thread runs on. The flag and the document are captured by reference and stay valid
        // because the threads are joined before the test ends.
        posters.emplace_back(
            [&, code]
            {
                while (!stop)
                {
                    HfPostNotify(Internal(document, code, code == hfNotifyColorPickedUp ? NoPick() : XpSharedPtr<HfObject>()));
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
    }
    // Waits until both kinds of delivery have arrived at least once, so the holder goes away amid
    // real traffic and not before it starts.
    while (m_application.checks == 0 || m_application.controller.updates == 0)
    {
        plat::Application::ProcessEvents();
    }
    m_holder.reset(); // posts from the picked colour are still queued for the main thread
    // The counts are taken only after the reset has returned; from here on neither may grow.
    const int updates = m_application.controller.updates;
    const int checks = m_application.checks;
    // Twenty rounds with 2 ms pauses give the threads about 40 ms, time for many more posts at
    // their 200 microsecond pauses, while the main thread runs whatever is queued.
    for (int i = 0; i < 20; ++i)
    {
        plat::Application::ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Must come before the joins, or the posting loops would never end. The joins are needed too,
    // as destroying a thread that is still joinable terminates the program.
    stop = true;
    for (std::thread& poster : posters)
    {
        poster.join();
    }
    // Lets the late deliveries through before the final comparison, so a stray one would still
    // show in the counts.
    m_recorder->Flush();
    plat::Application::ProcessEvents();
    EXPECT_EQ(m_application.controller.updates, updates);
    EXPECT_EQ(m_application.checks, checks);
}

// The link passes calls on to its target and hands back the target's answer until it is cut; after
// that both routes do nothing and posting returns false. Each of the four function names is tried,
// and a null link also gives false.
TEST(AdapterPair, ReachesItsTargetUntilCutAndTakesEitherName)
{
    struct Target : GaUIAdapterTarget
    {
        bool PostNotification(const XpSharedPtr<HfNotification>&) override
        {
            ++posts;
            // True on purpose: it tells an answer from the target apart from the false that a cut
            // link returns.
            return true;
        }
        void UpdateUI() override { ++updates; }
        int posts = 0;
        int updates = 0;
    } target;
    // The link refers to the target, which is declared first and so outlives it.
    auto link = std::make_unique<HmAdapterLink>(target);
    const XpSharedPtr<HfNotification> notification = Internal(XpSharedPtr<HfDocument>(), hfNotifyVersionsChanged);
    EXPECT_TRUE(PostNotificationProxy(notification, link.get()));
    HmUpdateUIAdapter(link.get());
    EXPECT_EQ(target.posts, 1);
    EXPECT_EQ(target.updates, 1);
    // Taken before the cut, to show that the token stops counting as alive at the cut even though
    // the link object itself still exists.
    const std::weak_ptr<const bool> alive = link->Alive();
    link->Cut(nullptr);
    EXPECT_FALSE(HmPostNotificationAdapter(notification, link.get()));
    UpdateUIProxy(link.get());
    EXPECT_EQ(target.posts, 1);
    EXPECT_EQ(target.updates, 1);
    EXPECT_FALSE(HmAdapterLink::IsAlive(alive));
    EXPECT_FALSE(PostNotificationProxy(notification, nullptr));
}

// --- the fading content view

class FadingPalette : public cptest::PaletteHost
{
protected:
    HfConfiguration& configuration() { return *HfGetApplication()->GetConfiguration(); }
    // Timers here fire when a test says so, which lets a fade be stepped to its end without
    // waiting.
    plat::ManualTimers m_timers;
    // Records what a palette asks of its window. Palettes are locals of the tests, so they are
    // gone before this member is.
    cptest::RecordingPaletteWindow m_host;
};

TEST_F(FadingPalette, FadesTowardsClampedTargetsTenPointsATick)
{
    configuration().UseTransparentPalette(true);
    configuration().SetActivePaletteAlpha(100);
    struct Case
    {
        long inactive;
        int start;
    };
    // Targets are held between 10 and 100: 70 stays, 0 and -20 become 10 and 500 becomes 100, so a
    // palette never fades out of sight.
    for (const Case c : {Case{70, 70}, Case{0, 10}, Case{-20, 10}, Case{500, 100}})
    {
        configuration().SetInactivePaletteAlpha(c.inactive);
        PaletteBaseView palette(&m_window->ContentView(), {0, 0, 100, 100}, &m_host);
        palette._initialize(nullptr);
        EXPECT_EQ(palette.currentAlpha(), c.start) << c.inactive;
        m_host.fades.clear();
        palette.mouseEntered();
        palette.mouseExited();
        // Entering asks for the active value of 100, leaving for the inactive one after clamping.
        EXPECT_EQ(m_host.fades, (std::vector<int>{100, c.start})) << c.inactive;

        // The view's own fade, stepped by its timer.
        m_host.alphas.clear();
        // Going to 50 first gives the second fade a distance to cover. At ten points a tick, a
        // start of 70 takes two ticks and a start of 10 takes four.
        palette._startFade(50);
        while (palette.isFading())
        {
            m_timers.FireNext();
        }
        // The configured number is passed unclamped, so the fade has to limit it itself: asked for
        // -20 it must stop at 10.
        palette._startFade(static_cast<int>(c.inactive));
        while (palette.isFading())
        {
            m_timers.FireNext();
        }
        EXPECT_EQ(palette.currentAlpha(), c.start) << c.inactive;
        ASSERT_FALSE(m_host.alphas.empty());
        // The window takes a fraction where the view counts in points: 70 arrives as 0.7.
        EXPECT_DOUBLE_EQ(m_host.alphas.back(), c.start / 100.0);
        EXPECT_GE(*std::min_element(m_host.alphas.begin(), m_host.alphas.end()), 0.1);
    }
    // Clamping applies to the value in use; the configuration still holds the 500 set by the last
    // case.
    EXPECT_EQ(configuration().GetInactivePaletteAlpha(), 500); // the stored value stays
}

TEST_F(FadingPalette, OrderingAndForwardingGoToTheWindows)
{
    PaletteBaseView palette(&m_window->ContentView(), {0, 0, 100, 100}, &m_host);
    palette._initialize(nullptr);
    palette.orderFront(nullptr);
    EXPECT_TRUE(palette.isVisible());
    palette.orderOut(nullptr);
    EXPECT_FALSE(palette.isVisible());
    // The window sees no order-out call: hiding the palette shows up there only as a second
    // rearranging.
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"_arrangeViews", "orderFront", "_arrangeViews"}));

    HmEventWindow::Event inside{HmEventWindow::mouseMoved, 10, 10};
    HmEventWindow::Event outside{HmEventWindow::mouseMoved, -20, 50};
    // A click count other than 0, so that the forwarded copy can be seen to have it cleared.
    outside.clickCount = 2;
    palette.sendEvent(inside);
    palette.sendEvent(outside);
    // Each event goes to one window: the point inside the 100 by 100 view to the palette's own,
    // the one outside to the main window.
    ASSERT_EQ(m_host.events.size(), 1u);
    cptest::RecordingEventWindow& main = m_application.controller.mainWindow;
    ASSERT_EQ(main.events.size(), 1u);
    // Palette window at (900, 500), main window at (0, 0): the point in the main window's terms.
    EXPECT_DOUBLE_EQ(main.events[0].x, 880);
    EXPECT_DOUBLE_EQ(main.events[0].y, 550);
    EXPECT_EQ(main.events[0].clickCount, 0);
    // The forwarded event carries the main window's number, to match the coordinates converted for
    // it.
    EXPECT_EQ(main.events[0].windowNumber, main.m_number);

    m_application.controller.hasWindow = false;
    palette.sendEvent(outside); // nowhere to go: dropped
    EXPECT_EQ(main.events.size(), 1u);
    // Without a main window the outside event does not fall back to the palette's window either.
    EXPECT_EQ(m_host.events.size(), 1u);

    // Closing goes to the current document's window, when there is a document.
    int sender = 0;
    // Called first with no document, when it must simply do nothing; the second call has to reach
    // the document with the same sender.
    palette.performClose(&sender);
    cptest::RecordingDocument document;
    m_application.document = &document;
    palette.performClose(&sender);
    EXPECT_EQ(document.closedBy, (std::vector<void*>{&sender}));
    // The document is a local of this test, so the pointer is cleared before it would dangle.
    m_application.document = nullptr;
}

} // namespace
