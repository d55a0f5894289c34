// Attached controls, push buttons and check boxes over their native peers, driven by clicks as a user's.

#include "GfButton.h"
#include "GfComboBox.h"
#include "GfControlTestSupport.h"
#include "GfTestApp.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XpDebugTestSupport.h"

using gftest::Harness;
using gftest::place;

// Controls draw text, which loads fontconfig; it keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its name and reads one suppression per line. Leaks
    // whose stack passes through the named library are left out of its report; without the
    // sanitizer nothing needs to call it.
    return "leak:libfontconfig.so\n";
}

namespace
{

class GfAttachedTest : public GfTestApp
{
};

// Windows stay small: Qt splits larger fills over worker threads of its own, which the race checker cannot
// follow.
constexpr long kWidth = 260;
// High enough for a push button of 32, or for a second control below it: the enabling test puts a
// check box from 40 to 58.
constexpr long kHeight = 60;

// Counts what reaches it through delegates.
class Listener : public GfObject
{
public:
    int clicks = 0;
    int edits = 0;
    void click() { ++clicks; }
    void edit(const bool&) { ++edits; } // decides nothing: the value stays
};

// Counts the creation and destruction messages a button gets. The title is fixed to "OK", which
// lets a test see that the control has passed its own title to a native button made without one.
class RecordingButton : public GfButton
{
public:
    RecordingButton() : GfButton("OK") {}
    int creates = 0;
    int destroys = 0;

protected:
    void OnCreate() override
    {
        ++creates;
        GfButton::OnCreate();
    }
    // Counts without calling the base class. The tests expect this to stay at zero for attached
    // controls, even after destroy().
    void OnDestroy() override { ++destroys; }
};

// QAbstractButton is the base of both Qt's push button and its check box, so one helper serves
// both kinds of control.
template <class Control>
QAbstractButton* buttonOf(Control& control)
{
    return gftest::peerOf<QAbstractButton>(control);
}

// Looks for the text anywhere inside a trace, so a caller can give just the part that matters. A
// caller that wants to know about one click has to clear the sink or create it just before.
bool traced(const xptest::RecordingDebugSink& sink, const std::string& text)
{
    const std::vector<std::string> traces = sink.Traces();
    return std::any_of(traces.begin(), traces.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Shows that the button's own link holds the name "action:" and that a later registration under
// the same name does not replace it.
TEST_F(GfAttachedTest, ButtonClickFiresTheFirstLinkUnderItsNameOnly)
{
    Harness harness(kWidth, kHeight);
    XpSharedPtr<GfButton> button = GfNew<GfButton>("Go");
    XpSharedPtr<Listener> onClick = GfNew<Listener>();
    XpSharedPtr<Listener> second = GfNew<Listener>();
    button->m_onClick.addLink(GfVoidDelegate<Listener, &Listener::click>(onClick.get()));
    place(*button, harness, XpRectTemplate<long>(10, 10, 110, 42));
    QAbstractButton* peer = buttonOf(*button);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->text(), QStringLiteral("Go"));
    // The control is placed by its edges while Qt reports origin and size: 110 - 10 gives the
    // width 100, and 42 - 10 gives the height 32.
    EXPECT_EQ(peer->geometry(), QRect(10, 10, 100, 32));

    // A second link under "action:" is dropped: the button's own stays in force.
    button->getHandle()->getDelegateManager().registerCommandLink(
        "action:", GfVoidDelegate<Listener, &Listener::click>(second.get()));
    QTest::mouseClick(peer, Qt::LeftButton);
    EXPECT_EQ(onClick->clicks, 1);
    EXPECT_EQ(second->clicks, 0);
}

// Replaces the button's own link by one whose target dies before the click, and follows the entry
// through two clicks: the first finds the dead target and drops the entry, the second finds no
// entry.
TEST_F(GfAttachedTest, DeadTargetsEntryGoesAtTheFirstSignalAndIsTraced)
{
    Harness harness(kWidth, kHeight);
    XpSharedPtr<GfButton> button = GfNew<GfButton>("Go");
    XpSharedPtr<Listener> onClick = GfNew<Listener>();
    button->m_onClick.addLink(GfVoidDelegate<Listener, &Listener::click>(onClick.get()));
    place(*button, harness, XpRectTemplate<long>(0, 0, 100, 32));
    GfAttachedControlDelegateManager& manager = button->getHandle()->getDelegateManager();
    {
        XpSharedPtr<Listener> gone = GfNew<Listener>();
        // The old entry has to go first, since a registration under a name already in use is
        // dropped.
        manager.removeCommandLink("action:");
        // The delegate does not keep its target alive. The listener dies at the end of this block,
        // while its entry stays in the manager.
        manager.registerCommandLink("action:", GfVoidDelegate<Listener, &Listener::click>(gone.get()));
    }
    // Created after the setup, so that it holds only what the click traces.
    xptest::RecordingDebugSink sink;
    QTest::mouseClick(buttonOf(*button), Qt::LeftButton);
    EXPECT_FALSE(manager.containsCommandLink("action:"));
    // The entry still exists when the delegate is asked, so the answer is true. Only the call that
    // follows finds the target gone, and it removes the entry.
    EXPECT_TRUE(traced(sink, "respondsToSelector: action: [true]"));
    EXPECT_TRUE(traced(sink, "unrecognized selector action:"));
    EXPECT_EQ(onClick->clicks, 0);

    // From then on the delegate does not answer for the name.
    sink.Clear();
    QTest::mouseClick(buttonOf(*button), Qt::LeftButton);
    EXPECT_TRUE(traced(sink, "respondsToSelector: action: [false]"));
    EXPECT_FALSE(traced(sink, "unrecognized selector"));
    EXPECT_EQ(onClick->clicks, 0);
}

// A peer the button made itself goes with destroy(), yet the button gets no destroy message and
// still counts as valid afterwards.
TEST_F(GfAttachedTest, CreateMessageOnCreationNoDestroyMessageAndTheLocalPeerGoes)
{
    Harness harness(kWidth, kHeight);
    XpSharedPtr<RecordingButton> button = GfNew<RecordingButton>();
    XpSharedPtr<Listener> onClick = GfNew<Listener>();
    button->m_onClick.addLink(GfVoidDelegate<Listener, &Listener::click>(onClick.get()));
    place(*button, harness, XpRectTemplate<long>(0, 0, 100, 32));
    EXPECT_EQ(button->creates, 1);
    // QPointer turns null when Qt deletes the widget, so the test can watch the peer go without
    // holding a dangling pointer.
    QPointer<QAbstractButton> peer = buttonOf(*button);
    ASSERT_FALSE(peer.isNull());

    xptest::RecordingDebugSink sink;
    button->destroy();
    EXPECT_EQ(button->destroys, 0);
    EXPECT_TRUE(button->isValid());
    // Both outcomes are accepted here: the widget may be deleted at once, or be hidden until its
    // deferred deletion is handled. Sending the posted deletions below settles it.
    EXPECT_TRUE(peer.isNull() || !peer->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(peer.isNull());
    // Operations on the native control now do nothing.
    button->setEnabled(false);
    // The control still answers isValid() with true, so setEnabled() after destroy() raises no
    // assertion, unlike the same call on a control that was never created.
    EXPECT_TRUE(sink.Assertions().empty());
    EXPECT_EQ(onClick->clicks, 0);
}

// Here the test owns the native button and the control is only laid over it. destroy() must cut
// the connection and leave the widget alive, visible and clickable.
TEST_F(GfAttachedTest, AttachedNativeControlSurvivesDestroyCutOff)
{
    Harness harness(kWidth, kHeight);
    // The view rectangle holds origin and size, so 5, 5, 80, 30 covers the same area as the edges
    // 5, 5, 85, 35 used to place the control below.
    std::unique_ptr<plat::NativeView> view = plat::NativeControl::CreateView(
        plat::ControlKind::pushButton, harness.root->peer(), nullptr, plat::ViewRect{5, 5, 80, 30});
    std::unique_ptr<plat::NativeControl> native = plat::NativeControl::Over(*view);
    ASSERT_NE(native, nullptr);
    GfBaseUIBase existing;
    existing.m_pObject = native.get();
    existing.m_pView = view.get();

    // Declared after the view and the native control, so it is destroyed before them and they
    // outlive the control that uses them.
    XpSharedPtr<RecordingButton> button = GfNew<RecordingButton>();
    XpSharedPtr<Listener> onClick = GfNew<Listener>();
    button->m_onClick.addLink(GfVoidDelegate<Listener, &Listener::click>(onClick.get()));
    EXPECT_FALSE(button->privateAttach(existing, false));
    place(*button, harness, XpRectTemplate<long>(5, 5, 85, 35));
    EXPECT_EQ(button->creates, 1);
    auto* widget = static_cast<QAbstractButton*>(native->NativeHandle());
    // The native button was created without a title, so this text came from the control when it
    // was placed.
    EXPECT_EQ(widget->text(), QStringLiteral("OK"));
    QTest::mouseClick(widget, Qt::LeftButton);
    EXPECT_EQ(onClick->clicks, 1);

    button->destroy();
    // Any deferred deletion of the widget would happen here, so the checks that follow prove that
    // none was waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(native->IsAlive());
    EXPECT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton);
    // The widget took the second click, but it no longer reaches the button's link, so the count
    // stays at one.
    EXPECT_EQ(onClick->clicks, 1);
}

// A click asks for a change of the value first. With no edit link the box becomes checked; with a
// link that leaves the value alone it stays unchecked. The click link fires once in both cases.
TEST_F(GfAttachedTest, CheckBoxClickAsksTheValueAndAlwaysCallsOnClick)
{
    struct Case
    {
        bool refusing;
        bool checkedAfter;
    };
    for (const Case c : {Case{false, true}, Case{true, false}})
    {
        SCOPED_TRACE(c.refusing ? "refusing edit link" : "no edit link");
        Harness harness(kWidth, kHeight);
        XpSharedPtr<GfCheckBox> box = GfNew<GfCheckBox>("Show");
        XpSharedPtr<Listener> listener = GfNew<Listener>();
        box->m_onClick.addLink(GfVoidDelegate<Listener, &Listener::click>(listener.get()));
        if (c.refusing)
        {
            box->m_checked.editEvent().addLink(GfDelegate<Listener, bool, &Listener::edit>(listener.get()));
        }
        place(*box, harness, XpRectTemplate<long>(0, 0, 120, 18));
        QAbstractButton* peer = buttonOf(*box);
        ASSERT_NE(peer, nullptr);
        EXPECT_FALSE(peer->isChecked());

        // Qt's check box takes clicks on its indicator and label, not on its whole area, so the
        // click goes near the left edge, halfway down the height of 18.
        QTest::mouseClick(peer, Qt::LeftButton, {}, QPoint(5, 9));
        EXPECT_EQ(box->m_checked.get(), c.checkedAfter);
        EXPECT_EQ(box->isHighlighted(), c.checkedAfter);
        // Qt toggles the widget by itself on a click. In the refusing case an unchecked peer
        // therefore means that the control has put it back to match its value.
        EXPECT_EQ(peer->isChecked(), c.checkedAfter);
        EXPECT_EQ(listener->clicks, 1);
        EXPECT_EQ(listener->edits, c.refusing ? 1 : 0);
    }
}

// Changes made by the program travel from the value to the peer, whether they come through the
// box's own value or through another value that shares its cell. None of them counts as a click.
TEST_F(GfAttachedTest, ProgramSetChecksThePeerWithoutOnClick)
{
    Harness harness(kWidth, kHeight);
    XpSharedPtr<GfCheckBox> box = GfNew<GfCheckBox>("Show");
    XpSharedPtr<Listener> listener = GfNew<Listener>();
    box->m_onClick.addLink(GfVoidDelegate<Listener, &Listener::click>(listener.get()));
    // A value set before creation is shown at creation.
    box->m_checked.set(true);
    place(*box, harness, XpRectTemplate<long>(0, 0, 120, 18));
    QAbstractButton* peer = buttonOf(*box);
    EXPECT_TRUE(peer->isChecked());

    // A setting that shares the cell drives the box.
    GfValue<bool, false, true> setting;
    box->m_checked.share(setting, false);
    setting.set(true);
    EXPECT_TRUE(peer->isChecked());
    setting.set(false);
    EXPECT_FALSE(peer->isChecked());
    // Covers all the changes above: the one before creation and the two made through the setting.
    EXPECT_EQ(listener->clicks, 0);
}

// The two controls differ: disabling a created push button reaches the peer while getEnabled()
// stays true, whereas a created check box reports the change itself too.
TEST_F(GfAttachedTest, EnablingButtonsAndCheckBoxes)
{
    Harness harness(kWidth, kHeight);
    XpSharedPtr<GfButton> button = GfNew<GfButton>("Go");
    place(*button, harness, XpRectTemplate<long>(0, 0, 100, 32));
    button->setEnabled(false);
    EXPECT_FALSE(buttonOf(*button)->isEnabled());
    EXPECT_TRUE(button->getEnabled());

    XpSharedPtr<GfCheckBox> box = GfNew<GfCheckBox>("Show");
    // Called before the peer exists, so it has no effect and is not remembered: the box is enabled
    // when it is placed. The same call after creation takes hold.
    box->setEnabled(false);
    EXPECT_TRUE(box->getEnabled());
    place(*box, harness, XpRectTemplate<long>(0, 40, 100, 58));
    EXPECT_TRUE(buttonOf(*box)->isEnabled());
    box->setEnabled(false);
    EXPECT_FALSE(box->getEnabled());
    EXPECT_FALSE(buttonOf(*box)->isEnabled());
}

// Needs no window, since the sizes are answered before creation. The heights, 32 and 18, are those
// the tests here use when placing buttons and check boxes.
TEST_F(GfAttachedTest, PreferredSizes)
{
    XpSharedPtr<GfButton> button = GfNew<GfButton>("Go");
    XpSharedPtr<GfCheckBox> box = GfNew<GfCheckBox>("Show");
    EXPECT_EQ(button->getPreferredSize(), XpSizeTemplate<long>(-1, 32));
    EXPECT_EQ(box->getPreferredSize(), XpSizeTemplate<long>(-1, 18));
}

// Operations that act on the native control are called only on created controls; before creation they
// report the assertion and do nothing.
TEST_F(GfAttachedTest, NativeOperationsBeforeCreationReportAndDoNothing)
{
    XpSharedPtr<GfButton> button = GfNew<GfButton>("Go");
    XpSharedPtr<GfComboBox> combo = GfNew<GfComboBox>();
    XpSharedPtr<GfEditCombo> edit = GfNew<GfEditCombo>("", true, false);
    // Created after the controls, so that the count below covers only the calls under test.
    xptest::RecordingDebugSink sink;
    button->setEnabled(false);
    combo->setEnabled(false);
    EXPECT_EQ(combo->addItem("a", 3), -1);
    combo->setSelectedIndex(2);
    // Reads the control's own value, not the native control, so it adds no assertion. It also
    // shows that the refused selection of 2 was not stored.
    EXPECT_EQ(combo->m_selection.get(), 0);
    EXPECT_EQ(combo->getItemCount(), 0);
    EXPECT_EQ(combo->getItemID(0), 0);
    EXPECT_EQ(combo->getSelectedIndex(), -1);
    EXPECT_TRUE(combo->getItem(0).IsEmpty());
    EXPECT_EQ(edit->addItem("a", -1), -1);
    edit->setSelectedIndex(0);
    EXPECT_EQ(edit->getItemIndex("a"), -1);
    EXPECT_TRUE(edit->getSelectedItem().IsEmpty());
    // One assertion for each refused call: one on the button, seven on the combo box and four on
    // the edit combo make twelve. A call added above that needs the native control changes this
    // number.
    EXPECT_EQ(sink.Assertions(), std::vector<std::string>(12, "isValid()"));
    EXPECT_TRUE(button->getEnabled());
    EXPECT_TRUE(combo->getEnabled());
}

// The selectors the native controls report: user actions only, never the program's changes.
class RecordingTarget : public plat::ControlTarget
{
public:
    std::vector<std::string> seen;
    bool throwing = false;
    // The selector is stored before the throw, so a failing handler still leaves a trace of having
    // been called.
    bool Perform(const char* selector) override
    {
        seen.emplace_back(selector);
        if (throwing)
        {
            throw std::runtime_error("handler failed");
        }
        return true;
    }
};

using Selectors = std::vector<std::string>;

// Builds a native control without a framework control on top and connects it to a recording
// target, so a test sees the raw selectors.
struct NativeFixture
{
    std::unique_ptr<plat::NativeView> view;
    std::unique_ptr<plat::NativeControl> control;
    RecordingTarget target;

    NativeFixture(Harness& harness, plat::ControlKind kind)
    {
        view = plat::NativeControl::CreateView(kind, harness.root->peer(), nullptr,
                                               plat::ViewRect{10, 10, 150, 26});
        control = plat::NativeControl::Over(*view);
        // The control gets the address of a member, so the fixture has to stay where it was built
        // and must not be copied or moved.
        control->SetTarget(&target);
    }
    QWidget* widget() const { return static_cast<QWidget*>(control->NativeHandle()); }
};

// Chooses a row as a user would, with the list open and the Return key. Setting the current index
// on the combo box itself would be a program's change, which is not reported.
void chooseRow(QComboBox* box, int row)
{
    box->showPopup();
    QAbstractItemView* view = box->view();
    view->setCurrentIndex(view->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// For each kind of control, makes the program's changes first and expects silence, then acts as a
// user and expects exact selectors in exact order.
TEST_F(GfAttachedTest, NativeControlsReportUserActionsOnly)
{
    Harness harness(kWidth, kHeight);
    for (const plat::ControlKind kind : {plat::ControlKind::pushButton, plat::ControlKind::checkBox})
    {
        NativeFixture n(harness, kind);
        n.control->SetTitle("Title");
        n.control->SetState(1);
        n.control->SetEnabled(true);
        EXPECT_EQ(n.target.seen, Selectors{});
        // Halfway down the height of 26 and near the left edge, where a check box has its
        // indicator.
        QTest::mouseClick(n.widget(), Qt::LeftButton, {}, QPoint(5, 13));
        EXPECT_EQ(n.target.seen, Selectors{"action:"});
        // The check box was set to 1 and still reads 1 after the click: the click only reports,
        // and changing the state is left to the target, which does nothing here. A push button
        // reads 0 even after SetState(1).
        EXPECT_EQ(n.control->State(), kind == plat::ControlKind::checkBox ? 1 : 0);
        EXPECT_EQ(n.control->Title(), "Title");
    }

    NativeFixture popUp(harness, plat::ControlKind::popUpButton);
    for (const char* title : {"a", "b", "c"})
    {
        popUp.control->AddItem(title);
    }
    popUp.control->SelectItem(2);
    popUp.control->SetStringValue("a");
    // Setting the string selects the item with that title, so "a" moves the selection from 2 back
    // to 0.
    EXPECT_EQ(popUp.control->SelectedIndex(), 0);
    EXPECT_EQ(popUp.target.seen, Selectors{});
    chooseRow(static_cast<QComboBox*>(popUp.widget()), 1);
    // Besides the user's choice a pop-up reports its menu showing and closing, which no browser target
    // takes up.
    Selectors actions;
    for (const std::string& selector : popUp.target.seen)
        if (selector != plat::kSelectorPopUpWillShow && selector != plat::kSelectorPopUpDidDismiss)
            actions.push_back(selector);
    EXPECT_EQ(actions, Selectors{"action:"});

    NativeFixture combo(harness, plat::ControlKind::comboBox);
    auto* box = static_cast<QComboBox*>(combo.widget());
    for (const char* title : {"a", "b", "c"})
    {
        combo.control->AddItem(title);
    }
    // Adding items selects none of them in a combo box.
    EXPECT_EQ(combo.control->SelectedIndex(), -1);
    // "x" is not among the items, but a combo box takes it as text. Selecting item 1 then replaces
    // it with "b".
    combo.control->SetStringValue("x");
    combo.control->SelectItem(1);
    EXPECT_EQ(combo.control->StringValue(), "b");
    combo.control->DeselectItem(1);
    // Deselecting leaves the text as it was.
    EXPECT_EQ(combo.control->StringValue(), "b");
    combo.control->RemoveItem(0);
    // Needed before the typing below, because Qt gives a combo box a line edit only while it is
    // editable.
    combo.control->SetEditable(true);
    EXPECT_EQ(combo.target.seen, Selectors{});
    QTest::keyClicks(box->lineEdit(), "ab");
    // One report for each key typed, not one for the whole text.
    EXPECT_EQ(combo.target.seen, (Selectors{"controlTextDidChange:", "controlTextDidChange:"}));
    combo.target.seen.clear();
    // Item 0 was removed above, so row 1 is now "c". The selection is reported only after the list
    // has announced its closing.
    chooseRow(box, 1);
    EXPECT_EQ(combo.target.seen,
              (Selectors{"comboBoxWillPopUp:", "comboBoxWillDismiss:", "comboBoxSelectionDidChange:"}));
    combo.target.seen.clear();
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.target.seen, Selectors{"action:"});

    // A throwing handler stays on this side of the toolkit; a cut-off control reports nothing.
    combo.target.throwing = true;
    // The test gets past this line only if the exception from Perform() does not come out of Qt's
    // event handling.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    combo.target.seen.clear();
    combo.control->SetTarget(nullptr);
    // The same key as before, now without a target: nothing is recorded although the widget still
    // handles it.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.target.seen, Selectors{});
}

} // namespace
