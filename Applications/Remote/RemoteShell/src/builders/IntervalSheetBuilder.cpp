/*
 * Puts together the panel for interval shooting: two groups of input controls, a message group, a
 * hidden message line and the Start and Cancel buttons. BuildIntervalSheet makes the panel first,
 * then each box ahead of the controls whose parent it is, and enters their views as named outlets
 * of the panel. The parts object owns what is made, while the controller gets raw pointers into
 * it, so the parts must outlive the controller's use of them. The callbacks in turn hold a
 * reference to the controller, which must outlive them.
 */
#include "IntervalSheetBuilder.h"

#include "SettingsController.h"
#include "plat/DialogControls.h"

namespace
{

// The groups start at 12 and are 376 wide, ending at 388, so this width leaves a margin of 12 on
// both sides.
constexpr long kSheetWidth = 400;

} // namespace

// Member destruction would free a Native's target before its control, since target is declared
// last, so the controls let go of their targets here first. The members then go in reverse order:
// natives, controls and fields, and last the panel that holds their views.
RcIntervalSheetParts::~RcIntervalSheetParts()
{
    for (RcMainWindowParts::Native& native : natives)
        if (native.control)
            native.control->SetTarget(nullptr);
}

// partsOut is assigned in the last step, so a set of parts it already holds is destroyed only
// after the controller's pointers have moved on to the new controls.
void BuildIntervalSheet(SettingsController& c, std::unique_ptr<RcIntervalSheetParts>& partsOut)
{
    auto parts = std::make_unique<RcIntervalSheetParts>();
    RcIntervalSheetParts& p = *parts;
    p.panel = plat::Panel::Create("IntervalSheet", {200, 300, kSheetWidth, kIntervalSettingLayout.sheetHeight}, "");
    plat::Panel& panel = *p.panel;
    c.m_window = &panel;
    plat::NativeView& content = panel.ContentView();

    auto box = [&](const char* name, plat::NativeView& parent, const plat::ViewRect& frame) -> plat::Box*
    {
        auto made = plat::Box::Create(parent, frame, "");
        // Frames inside a box count y upwards from its bottom, so the row at 56 in the condition
        // group lies above the row at 16.
        made->View().SetUnflipped(true);
        panel.AddOutlet(name, made->View());
        // The pointer is read before the move empties made. It stays valid when the vector grows,
        // because only the unique_ptr moves, not the control.
        plat::Box* raw = made.get();
        p.controls.push_back(std::move(made));
        return raw;
    };
    auto label = [&](const char* name, plat::NativeView& parent, const plat::ViewRect& frame) -> plat::Label*
    {
        auto made = plat::Label::Create(parent, frame);
        panel.AddOutlet(name, made->View());
        plat::Label* raw = made.get();
        p.controls.push_back(std::move(made));
        return raw;
    };
    auto text = [&](const char* name, plat::NativeView& parent, const plat::ViewRect& frame) -> plat::TextField*
    {
        auto made = plat::TextField::Create(parent, frame, false);
        panel.AddOutlet(name, made->View());
        plat::TextField* raw = made.get();
        p.controls.push_back(std::move(made));
        return raw;
    };
    auto field = [&](const char* name, plat::NativeView& parent, const plat::ViewRect& frame) -> RcTextField*
    {
        auto made = RcTextField::init(parent, frame);
        panel.AddOutlet(name, made->Field().View());
        RcTextField* raw = made.get();
        p.fields.push_back(std::move(made));
        return raw;
    };
    auto native = [&](const char* name, plat::ControlKind kind, plat::NativeView& parent, const plat::ViewRect& frame,
                      std::function<void()> action) -> plat::NativeControl*
    {
        RcMainWindowParts::Native n;
        n.view = plat::NativeControl::CreateView(kind, &parent, nullptr, frame);
        n.control = plat::NativeControl::Over(*n.view);
        n.target = std::make_unique<RcActionTarget>(
            [action = std::move(action)](const std::string& selector)
            {
                // RcActionTarget passes on whatever selector the control performs, so the others
                // are filtered out here.
                if (selector == plat::kSelectorAction)
                    action();
            });
        n.control->SetTarget(n.target.get());
        panel.AddOutlet(name, *n.view);
        p.natives.push_back(std::move(n));
        return p.natives.back().control.get();
    };

    // The start group, at the top of the setting layout.
    c.m_groupStartTime = box("m_groupStartTime", content, {12, 222, 376, 108});
    plat::NativeView& start = c.m_groupStartTime->View();
    auto radio = plat::RadioMatrix::Create(start, {8, 44, 180, 44}, 2, 1);
    radio->SetAction([&c] { c.onRadioStart(); });
    panel.AddOutlet("m_radioStart", radio->View());
    c.m_radioStart = radio.get();
    p.controls.push_back(std::move(radio));
    c.m_tfStartTime = text("m_tfStartTime", start, {190, 60, 180, 20});
    c.m_tfWaitHour = field("m_tfWaitHour", start, {30, 12, 40, 22});
    // Both steppers call the same handler, which is not told which one was used.
    c.m_spinHour = native("m_spinHour", plat::ControlKind::stepper, start, {72, 12, 16, 22}, [&c] { c.onSpinWait(); });
    c.m_txtStartHour = label("m_txtStartHour", start, {92, 14, 40, 18});
    c.m_tfWaitMin = field("m_tfWaitMin", start, {136, 12, 40, 22});
    c.m_spinMin = native("m_spinMin", plat::ControlKind::stepper, start, {178, 12, 16, 22}, [&c] { c.onSpinWait(); });
    c.m_txtStartMin = label("m_txtStartMin", start, {198, 14, 170, 18});

    // The interval and the count.
    c.m_groupCondition = box("m_groupCondition", content, {12, 116, 376, 100});
    plat::NativeView& condition = c.m_groupCondition->View();
    // The range hint needs most of the row: the unit labels are as narrow as their texts.
    c.m_txtInterval = label("m_txtInterval", condition, {8, 56, 72, 18});
    c.m_tfIntervalMin = field("m_tfIntervalMin", condition, {84, 54, 44, 22});
    c.m_txtIntervalMin = label("m_txtIntervalMin", condition, {130, 56, 30, 18});
    c.m_tfIntervalSec = field("m_tfIntervalSec", condition, {162, 54, 44, 22});
    c.m_txtIntervalSec = label("m_txtIntervalSec", condition, {208, 56, 14, 18});
    c.m_errorInterval = label("m_errorInterval", condition, {224, 56, 14, 18});
    c.m_txtMaxInterval = label("m_txtMaxInterval", condition, {240, 56, 132, 18});
    c.m_txtCount = label("m_txtCount", condition, {8, 16, 80, 18});
    c.m_tfCount = field("m_tfCount", condition, {92, 14, 60, 22});
    c.m_txtCountTimes = label("m_txtCountTimes", condition, {156, 16, 40, 18});
    c.m_errorCount = label("m_errorCount", condition, {200, 16, 16, 18});
    c.m_txtMaxCount = label("m_txtMaxCount", condition, {222, 16, 150, 18});
    c.m_errorInterval->SetText("!");
    c.m_errorCount->SetText("!");
    c.m_tfWaitHour->syncWithStepper(c.m_spinHour);
    c.m_tfWaitMin->syncWithStepper(c.m_spinMin);

    // The messages: m_msg sits in its group and is moved by the layouts.
    c.m_groupMsg = box("m_groupMsg", content, {12, 48, 376, kIntervalSettingLayout.groupMsgHeight});
    c.m_msg = text("m_msg", c.m_groupMsg->View(), {8, kIntervalSettingLayout.msgY, 360, 200});
    // This line spans y 228 to 246, inside the start group's 222 to 330, so it has to start hidden
    // or the two would overlap on screen.
    c.m_msgShooting = text("m_msgShooting", content, {12, 228, 376, 18});
    c.m_msgShooting->View().SetHidden(true);

    c.m_btnStart = native("m_btnStart", plat::ControlKind::pushButton, content, {212, 12, 84, 28}, [&c] { c.onStart(); });
    c.m_btnCancel =
        native("m_btnCancel", plat::ControlKind::pushButton, content, {304, 12, 84, 28}, [&c] { c.onCancel(&c); });
    // Picks Start by position: the four natives are the two steppers, Start and Cancel, so the
    // index is 4 - 2 = 2. A native control added after Cancel would shift the choice.
    panel.SetDefaultButton(p.natives[p.natives.size() - 2].view.get());
    // The close box and Escape act as the Cancel button.
    panel.SetCloseGuard(
        [&c]
        {
            c.onCancel(&c);
            return false;
        });

    partsOut = std::move(parts);
}
