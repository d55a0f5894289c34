// The view's selection, mouse and keys, driven by synthetic events over the test grid: ten columns of
// 100 x 80 cells in a 1000 x 800 client, 95 items, so row 9 ends after five objects.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HbContents.h"
#include "HbRecordingPlug.h"
#include "HbTestStyle.h"
#include "HbUIObjectButton.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "HbUIStyle.h"
#include "HbUIView.h"
#include "XfApplication.h"
#include "plat/MainThreadQueue.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Point = XpPointTemplate<long>;
using Keys = HbUIView::KeyState;

const hbUIStyleType kGrid = static_cast<hbUIStyleType>(HbTestStyle::gridStyleType);
const Rect kClient(0, 0, 1000, 800);
constexpr long kItems = 95;
// Marks the end of a batch: Posted() sends this code last and then reads the record up to it. It
// must differ from the codes the view posts, or a batch would be cut short.
constexpr long kSentinel = 99999;
// Every contents object posts this code, its index as the parameter.
constexpr long kContentsAction = 50;
// Paired with the parameter 7 in SelectionStyle, so a press on the button is recorded as "40:7@B",
// which can't be mistaken for a contents object's "50:index@index".
constexpr long kButtonAction = 40;

// Where the test puts its extra objects: below the grid, out of every contents object's way.
const Rect kHeaderRect(0, 900, 1000, 920);
// The tests aim at the centre of this rectangle, (50, 950). The last grid row ends at y = 800, so
// no band or press aimed at the grid reaches it.
const Rect kButtonRect(0, 940, 100, 960);
// Row 9, column 7: no object there.
const Point kEmpty(750, 760);

// Gives the centre of a cell, moved by dx and dy. Index 12 is column 2, row 1, so At(12) is (250,
// 120). The offsets let a test step just under or over the drag threshold.
Point At(long index, long dx = 0, long dy = 0)
{
    return Point(index % 10 * 100 + 50 + dx, index / 10 * 80 + 40 + dy);
}

// Accepts the view's extra data and drops it, so no expectation here depends on it.
class TestBrowser : public XfObject
{
public:
    void SetCTPExtraData(const HbUIView::CTPExtraData&) {}
};

// What the view posts, as "code", "code:parameter" and "@sender".
class RecordingPlug : public hbtest::RecordingPlug
{
public:
    // Hands the sentinel to the base class, whose TakeUntilSentinel must recognise where a batch
    // ends.
    RecordingPlug() : hbtest::RecordingPlug(kSentinel) {}

    // Sender objects by address, named by the test.
    std::map<const HbUIObject*, std::string> names;
    std::mutex namesLock;

protected:
    // Builds the entry in a fixed order, code, then payload, then sender, because the tests
    // compare whole strings: code 28 with the payload false from the button becomes "28:false@B".
    std::string Describe(const XpSharedPtr<XfNotification>& notification) override
    {
        std::string entry = std::to_string(notification->GetId());
        // The cast gives null for a payload of another type, so a notification that carries
        // neither a long nor a bool shows its bare code, such as "19".
        if (auto value = xpshared_dynamic_cast<XfData<long>>(notification->GetObject()))
            entry += ":" + std::to_string(value->m_value);
        if (auto value = xpshared_dynamic_cast<XfData<bool>>(notification->GetObject()))
            entry += value->m_value ? ":true" : ":false";
        // The sender arrives as a shared pointer boxed in XfData. A notification without such a
        // sender gets no "@" part at all.
        if (auto sender = xpshared_dynamic_cast<XfData<XpSharedPtr<HbUIObject>>>(notification->GetSender()))
        {
            std::lock_guard<std::mutex> lock(namesLock);
            // Looks the sender up by address only. An object the test hasn't named shows as "?",
            // so an unexpected sender makes the comparison fail instead of disappearing.
            const auto found = names.find(sender->m_value.get());
            entry += "@" + (found == names.end() ? std::string("?") : found->second);
        }
        return entry;
    }
};

// The grid test style with a visible root of its own: a group header and a button below the grid.
// Nothing keeps the on-screen objects apart, so an object removed from the tree is gone.
class SelectionStyle : public HbTestStyle
{
public:
    // Gives both extra objects a rectangle and full alpha, since the arranger places only the
    // contents objects. An object with alpha 0 is passed over by the view's searches, as the Home
    // test at the end relies on.
    SelectionStyle() : HbTestStyle(gridStyleType)
    {
        header->SetDstRect(kHeaderRect);
        header->SetDstAlpha(255);
        button->SetDstRect(kButtonRect);
        button->SetDstAlpha(255);
        button->SetAction(kButtonAction, 7);
        // With this flag the button acts on the press itself: the table expects
        // hbUIMouseResultActed from the button-down, with no release step after it.
        button->ModifyFlags(hbUIObjectActsOnPress, 0, 0);
        m_visible->AddUIObject(header);
        m_visible->AddUIObject(button);
    }

    // The header and the button hang under this root and not under the contents root, so the
    // contents root's indexes 0 to 94 stay equal to the item indexes.
    XpSharedPtr<HbUIObjectComposite> GetVisibleRoot() const override { return m_visible; }
    // Does nothing, so the tree put together in the constructor stays as it is through arranging
    // and scrolling.
    void UpdateVisibleRoot() override {}

    // Public, because the tests read flags from these two objects and compare their addresses with
    // senders and focus.
    XpSharedPtr<HbUIObjectGroup> header{new HbUIObjectGroup};
    XpSharedPtr<HbUIObjectButton> button{new HbUIObjectButton};

private:
    // Declared after header and button but still built before the constructor body runs, which is
    // where the two are added to it.
    XpSharedPtr<HbUIObjectComposite> m_visible{new HbUIObjectComposite};
};

// Makes items named IMG_1000.jpg, IMG_1001.jpg and so on, with contents IDs from 500 up. Item 7
// therefore has ID 507, and an ID passed where an index belongs can't match by accident.
XpSharedPtr<HbContentsVector> Items(long count)
{
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    for (long i = 0; i < count; ++i)
    {
        const XpStringT<char> path(("/p/IMG_" + std::to_string(1000 + i) + ".jpg").c_str());
        items->push_back(XpSharedPtr<HbContents>(new HbContents(path, XpSharedPtr<HbContents>(), path)));
        items->back()->SetContentID(500 + i);
    }
    return items;
}

// Builds one view over a laid-out grid for each test. The table tests call TearDown and SetUp
// themselves between cases, so the two must work as a pair any number of times on the same fixture
// object.
class UISelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the application and the view exist, so that what they do on this
        // thread already counts as main-thread work.
        plat::MainThreadQueue::Instance().SetMainThread();
        m_posted.names.clear();
        m_application = std::make_unique<XfApplication>();
        // The global is a plain pointer to what m_application owns. It is set before the view is
        // created and cleared again before the application is destroyed.
        g_pApplication = m_application.get();
        m_posted.Attach(*m_application);
        m_view = XpSharedPtr<HbUIView>(new XfWhole<HbUIView>);
        m_view->SetBrowser(m_browser);
        m_style = new SelectionStyle;
        // The test never deletes the style. It is handed to the view, and m_style is only a way to
        // reach it while m_view lives.
        m_view->setStyle(m_style, true);
        m_view->SetContentsSet(Items(kItems));
        Rect canvas;
        Rect visible;
        // Gives the objects their rectangles; until then the points from At() would hit nothing.
        // The two output rectangles are required by the call but not read.
        m_view->ArrangeStyle(kClient, kClient, canvas, visible, nullptr);
        for (long i = 0; i < kItems; ++i)
        {
            // The index doubles as action parameter and as name, so a double click on object 8
            // must be recorded as "50:8@8". A wrong sender and a wrong parameter can be told
            // apart.
            Object(i)->SetAction(kContentsAction, i);
            m_posted.names[Object(i).get()] = std::to_string(i);
        }
        m_posted.names[m_style->header.get()] = "H";
        m_posted.names[m_style->button.get()] = "B";
        // Throws away what building the view posted, so that the first Posted() in a test returns
        // only the test's own notifications.
        Posted();
    }
    // The order matters: the view goes first, while g_pApplication still points to a live
    // application, then the global, then the application. The queue is cleared last, so nothing
    // left over reaches the next round. m_style must not be used after this until SetUp has run
    // again.
    void TearDown() override
    {
        m_view = XpSharedPtr<HbUIView>();
        g_pApplication = nullptr;
        m_application.reset();
        plat::MainThreadQueue::Instance().Clear();
    }

    // Looks the object up in the tree on each call. After a removal the same index therefore means
    // the next object.
    XpSharedPtr<HbUIObject> Object(long index) { return m_style->GetRootForContents()->GetUIObject(index); }
    // Returns -1 for null and -2 for an object that isn't in the contents tree, so a header, a
    // button or a removed object is never taken for "no object".
    long IndexOf(const HbUIObject* object)
    {
        if (!object)
            return -1;
        for (long i = 0; i < kItems; ++i)
        {
            if (Object(i).get() == object)
                return i;
        }
        return -2;
    }
    // The selected indexes, comma-separated.
    std::string Selection()
    {
        std::string text;
        // Runs to the tree's present count and not to kItems, because one test removes an item
        // first.
        for (long i = 0; i < m_style->GetRootForContents()->GetUIObjectCount(); ++i)
        {
            if (Object(i)->IsSelected())
                text += (text.empty() ? "" : ",") + std::to_string(i);
        }
        return text;
    }
    // Sets the flags on the objects directly, behind the view's back, so the view must be told
    // that its cached selection is out of date. It only adds: objects selected before stay
    // selected.
    void Select(const std::vector<long>& indexes)
    {
        for (long index : indexes)
            Object(index)->Select(true);
        m_view->SetDirtySelection(true);
    }
    // Returns the entries recorded since the last call, separated by blanks, and empties the
    // record. Calling it without using the result is how the tests discard earlier notifications.
    std::string Posted()
    {
        // The sentinel goes out the same way as the view's own notifications, so whatever was
        // posted before it is recorded ahead of it.
        XfPostNotify(XpSharedPtr<XfNotification>(new XfNotificationInternal(
            XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), kSentinel, XpSharedPtr<XfObject>(), false, true)));
        std::string text;
        for (const std::string& entry : m_posted.TakeUntilSentinel())
            text += (text.empty() ? "" : " ") + entry;
        return text;
    }

    std::unique_ptr<XfApplication> m_application;
    XpSharedPtr<TestBrowser> m_browser{new TestBrowser};
    XpSharedPtr<HbUIView> m_view;
    SelectionStyle* m_style = nullptr;
    // Lives as long as the fixture and is attached to each new application in turn. SetUp
    // therefore clears its names, which are keyed by addresses of objects from the round before.
    RecordingPlug m_posted;
};

// What a step does. Key goes to KeyDown, which returns a bool; the others go to the mouse
// handlers, which return a HbUIMouseResult.
enum Event
{
    LDown,
    LUp,
    Move,
    RDown,
    DoubleClick,
    Key,
};

// Key bits as KeyState takes them. A step keeps them as a plain long, and the loop turns them into
// a KeyState just before the call.
constexpr long kCommand = 0x1;
constexpr long kShift = 0x2;
// Kept away from -1 and -2, which IndexOf can return, because it also stands in finalFocus, where
// -1 is a real expectation: nothing is focused.
constexpr long kSkip = -100;

// One input event with what must hold right after it. The helpers below fill in the fields an
// event doesn't use, so a table row shows only what matters.
struct Step
{
    Event event;
    long keys;
    Point point; // for the mouse
    long key;    // for Key
    long code;   // the result code; kSkip: not checked
    const char* selection; // after the step; null: not checked
};

// Expects code 0 unless told otherwise. The code comes last because only a press on an object that
// acts at once returns something else.
Step Down(Point p, long keys = 0, const char* sel = nullptr, long code = 0)
{
    return {LDown, keys, p, 0, code, sel};
}
// Takes no code: a release is expected to return 0 in each row of the table.
Step Up(Point p, long keys = 0, const char* sel = nullptr) { return {LUp, keys, p, 0, 0, sel}; }
// Here the code is required and stands before the keys, because a move is where the result
// differs: nothing, a drag start or a band.
Step Drag(Point p, long code, long keys = 0, const char* sel = nullptr) { return {Move, keys, p, 0, code, sel}; }
Step Right(Point p, long code, const char* sel = nullptr) { return {RDown, 0, p, 0, code, sel}; }
// The code is 1 where KeyDown must return true. In the table that holds for Return, even with
// nothing to act on, and for Delete, while the keys that move or toggle return false.
Step Press(HbUIView::KeyCode key, long keys = 0, const char* sel = nullptr, long result = 0)
{
    return {Key, keys, Point(), key, result, sel};
}

// One row: the state set up beforehand, the steps, and what must hold at the end. The two strings
// that may be null are compared only when given, so an empty "posted" is a real check that nothing
// was posted.
struct Case
{
    const char* name;
    long features;
    std::vector<long> selected;
    long focus; // -1: none; the anchor follows the first focus
    std::vector<Step> steps;
    const char* finalSelection;
    long finalFocus;       // kSkip: not checked
    const char* dragged;   // the last drag start's contents; null: not checked
    const char* posted;    // null: not checked
};

// The two sets differ only in the multiple-selection flag, so a pair of rows with the same steps
// shows what that flag changes.
constexpr long kMulti = hbUIViewMultipleSelection | hbUIViewDraggable;
constexpr long kSingle = hbUIViewDraggable;

} // namespace

// Runs each row on a fresh view: flags, selection and focus are set, then the steps are fed in one
// by one and checked, then the end state. Rows don't depend on each other or on their order.
TEST_F(UISelectionTest, MouseAndKeysFollowTheSelectionRules)
{
    using V = HbUIView;
    // The band from (750, 760) to (650, 700) covers x 650 to 750 and y 700 to 760. That touches
    // columns 6 and 7 of row 8, which ends at y = 720; row 9 has nothing there, so 86 and 87 are
    // selected. With command, 86 was on and turns off while 87 turns on; moving to (760, 770)
    // uncovers both and restores 86. Page Down moves 800 - 80 = 720 pixels, nine rows, so 2
    // becomes 92.
    const Case cases[] = {
        // Presses and releases.
        {"single: a press on an unselected object waits for the release", kSingle, {1}, -1,
         {Down(At(3), 0, "1"), Up(At(3), 0, "3")}, "3", 3, nullptr, nullptr},
        {"multi: a press on a selected object keeps the selection, the release makes it alone", kMulti, {1, 3, 5}, -1,
         {Down(At(3), 0, "1,3,5"), Up(At(3), 0, "3")}, "3", 3, nullptr, nullptr},
        {"multi: a press on an unselected object selects it alone at once", kMulti, {1, 5}, -1,
         {Down(At(3), 0, "3"), Up(At(3), 0, "3")}, "3", 3, nullptr, nullptr},
        {"multi: a drag before the release carries every selected object", kMulti, {1, 3, 5}, -1,
         {Down(At(3)), Drag(At(3, 5, 0), hbUIMouseResultDragStart, 0, "1,3,5"), Up(At(3, 5, 0))}, "1,3,5", 3,
         "1,3,5", nullptr},
        {"single: the drag carries the pressed object alone", kSingle, {1}, -1,
         {Down(At(3)), Drag(At(3, 0, 9), hbUIMouseResultDragStart, 0, "1")}, "1", 3, "3", nullptr},
        {"command-click toggles on the release and leaves the others", kMulti, {1, 5}, -1,
         {Down(At(3), kCommand, "1,5"), Up(At(3), kCommand, "1,3,5"), Down(At(5), kCommand), Up(At(5), kCommand)},
         "1,3", 5, nullptr, nullptr},
        {"command-dragging an unselected object selects it at the drag start", kMulti, {1}, -1,
         {Down(At(3), kCommand, "1"), Drag(At(3, -6, 0), hbUIMouseResultDragStart, kCommand, "1,3")}, "1,3", 3,
         "1,3", nullptr},
        // The drag threshold.
        {"4 pixels on both axes are no drag", kMulti, {3}, -1,
         {Down(At(3)), Drag(At(3, 4, 4), 0), Drag(At(3, -4, -4), 0), Up(At(3, -4, -4))}, "3", 3, nullptr, nullptr},
        {"5 pixels on one axis start a drag", kMulti, {3}, -1,
         {Down(At(3)), Drag(At(3, 0, -5), hbUIMouseResultDragStart)}, "3", 3, "3", nullptr},
        {"without the draggable flag nothing drags", hbUIViewMultipleSelection, {3}, -1,
         {Down(At(3)), Drag(At(3, 30, 0), hbUIMouseResultNone)}, "3", 3, nullptr, nullptr},
        // Shift and the anchor.
        {"shift-click below the anchor", kMulti, {}, -1, {Down(At(3)), Up(At(3)), Down(At(12), kShift)},
         "3,4,5,6,7,8,9,10,11,12", 12, nullptr, nullptr},
        {"shift-click above the anchor selects the same range", kMulti, {}, -1,
         {Down(At(12)), Up(At(12)), Down(At(3), kShift)}, "3,4,5,6,7,8,9,10,11,12", 3, nullptr, nullptr},
        {"the first shift-click without an anchor selects the object, which becomes the anchor", kMulti, {}, -1,
         {Down(At(3), kShift, "3"), Up(At(3), kShift), Down(At(5), kShift)}, "3,4,5", 5, nullptr, nullptr},
        // Empty space and the rubber band.
        {"a press on empty space deselects", kMulti, {1, 5}, 1, {Down(kEmpty, 0, ""), Up(kEmpty)}, "", kSkip, nullptr,
         nullptr},
        {"with the keep flag empty space keeps the selection", kMulti | hbUIViewKeepSelectionOnEmpty, {1, 5}, 1,
         {Down(kEmpty, 0, "1,5")}, "1,5", kSkip, nullptr, nullptr},
        {"the band selects what it covers", kMulti, {5}, -1,
         {Down(kEmpty, 0, ""), Drag(Point(650, 700), hbUIMouseResultActed, 0, "86,87"), Up(Point(650, 700))}, "86,87",
         kSkip, nullptr, nullptr},
        {"a command band toggles: covered selected objects turn off, uncovered ones back on", kMulti, {5, 86}, -1,
         {Down(kEmpty, kCommand, "5,86"), Drag(Point(650, 700), hbUIMouseResultActed, kCommand, "5,87"),
          Drag(Point(760, 770), hbUIMouseResultActed, kCommand, "5,86"), Up(Point(760, 770), kCommand)},
         "5,86", kSkip, nullptr, nullptr},
        // Objects that act on a press.
        {"a press on an acting button posts its action", kMulti, {3}, -1,
         {Down(Point(50, 950), 0, "3", hbUIMouseResultActed)}, "3", kSkip, nullptr, "40:7@B"},
        {"a double click posts the object's action", kMulti, {}, -1, {{DoubleClick, 0, At(8), 0, 0, nullptr}}, "",
         kSkip, nullptr, "50:8@8"},
        // Right presses.
        {"right press on empty space: code 3, everything deselected", kMulti | hbUIViewRightPressSelects, {1, 5}, -1,
         {Right(kEmpty, hbUIMouseResultContextEmpty)}, "", kSkip, nullptr, nullptr},
        {"right press on empty space with the keep flag keeps the selection",
         kMulti | hbUIViewRightPressSelects | hbUIViewKeepSelectionOnEmpty, {1, 5}, -1,
         {Right(kEmpty, hbUIMouseResultContextEmpty)}, "1,5", kSkip, nullptr, nullptr},
        {"right press on an unselected object selects it alone", kMulti | hbUIViewRightPressSelects, {1, 5}, -1,
         {Right(At(3), hbUIMouseResultContextObject)}, "3", 3, nullptr, nullptr},
        {"right press on a selected object keeps the selection", kMulti | hbUIViewRightPressSelects, {1, 5}, -1,
         {Right(At(5), hbUIMouseResultContextObject)}, "1,5", 5, nullptr, nullptr},
        {"right press on a group header: code 2, selection unchanged",
         kMulti | hbUIViewRightPressSelects | hbUIViewRightPressOtherAction, {1, 5}, -1,
         {Right(Point(500, 910), hbUIMouseResultContextObject)}, "1,5", kSkip, nullptr, ""},
        {"right press without the right-press flags does nothing", kMulti, {1, 5}, -1,
         {Right(kEmpty, hbUIMouseResultNone)}, "1,5", kSkip, nullptr, nullptr},
        // Keys.
        {"Return with no focus and nothing selected posts nothing", kMulti, {}, -1, {Press(V::keyReturn, 0, "", 1)}, "",
         -1, nullptr, ""},
        {"Return with no focus acts on the first selected object", kMulti, {4, 9}, -1,
         {Press(V::keyReturn, 0, "4,9", 1)}, "4,9", -1, nullptr, "50:4@4"},
        {"Return acts on the focused object", kMulti, {4}, 6, {Press(V::keyReturn, 0, nullptr, 1)}, "4", 6, nullptr,
         "50:6@6"},
        {"Delete asks for deletion", kMulti, {4}, 4, {Press(V::keyDelete, 0, nullptr, 1)}, "4", 4, nullptr, "19"},
        {"Right moves focus and selection", kMulti, {3}, 3, {Press(V::keyRight)}, "4", 4, nullptr, nullptr},
        {"Down moves one row", kMulti, {3}, 3, {Press(V::keyDown)}, "13", 13, nullptr, nullptr},
        {"Up moves one row", kMulti, {13}, 13, {Press(V::keyUp)}, "3", 3, nullptr, nullptr},
        {"Left on the leftmost object changes nothing", kMulti, {10}, 10, {Press(V::keyLeft)}, "10", 10, nullptr,
         nullptr},
        {"shift-Right extends from the anchor", kMulti, {3}, 3, {Press(V::keyRight, kShift), Press(V::keyRight, kShift)},
         "3,4,5", 5, nullptr, nullptr},
        {"command-Right moves only the focus", kMulti, {3}, 3, {Press(V::keyRight, kCommand)}, "3", 4, nullptr, nullptr},
        {"single: Right deselects the old focus only", kSingle, {3, 8}, 3, {Press(V::keyRight)}, "4,8", 4, nullptr,
         nullptr},
        {"Page Down goes one screen less one row down", kMulti, {2}, 2, {Press(V::keyPageDown)}, "92", 92, nullptr,
         nullptr},
        {"Page Up comes back", kMulti, {92}, 92, {Press(V::keyPageUp)}, "2", 2, nullptr, nullptr},
        {"End and Home", kMulti, {3}, 3, {Press(V::keyEnd, 0, "94"), Press(V::keyHome)}, "0", 0, nullptr, nullptr},
        {"a key without focus starts at the first visible object", kMulti, {}, -1, {Press(V::keyRight)}, "0", 0,
         nullptr, nullptr},
        {"command-Space toggles the focused object", kMulti, {3, 4}, 4, {Press(V::keySpace, kCommand)}, "3", 4, nullptr,
         nullptr},
        {"Space alone selects the focused object alone", kMulti, {3, 7}, 4, {Press(V::keySpace)}, "4", 4, nullptr,
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture is already set up when the test body starts, so each round first takes the
        // old one down. The last round is taken down by the test framework.
        TearDown();
        SetUp();
        // The flags come before the selection and the focus, so the row's own mode is in force
        // from the first change on.
        m_view->setFeatureFlags(c.features);
        Select(c.selected);
        if (c.focus >= 0)
            m_style->SetFocusedUIObject(Object(c.focus), false);
        // Stays in place if no drag starts, so a row that expects dragged objects fails with a
        // readable text.
        std::string dragged = "(none)";
        for (std::size_t s = 0; s < c.steps.size(); ++s)
        {
            SCOPED_TRACE("step " + std::to_string(s));
            const Step& step = c.steps[s];
            const Keys keys(static_cast<unsigned long>(step.keys));
            long code = 0;
            // Turns the bool from KeyDown into 1 or 0, so that keys and mouse results can be
            // compared with the same field of the step.
            if (step.event == Key)
            {
                code = m_view->KeyDown(keys, static_cast<HbUIView::KeyCode>(step.key)) ? 1 : 0;
            }
            else
            {
                HbUIMouseResult result(hbUIMouseResultNone, XpSharedPtr<HbUIObject>(), 0);
                // Key was dealt with above, so the default branch is reached by DoubleClick alone.
                switch (step.event)
                {
                case LDown: result = m_view->MouseLBDown(keys, step.point); break;
                case LUp: result = m_view->MouseLBUp(keys, step.point); break;
                case Move: result = m_view->MouseMove(keys, step.point); break;
                case RDown: result = m_view->MouseRBDown(keys, step.point); break;
                default: result = m_view->MouseLBDoubleClick(keys, step.point); break;
                }
                code = result.m_code;
                // Only a drag start rewrites the text. Later moves and the release leave it alone,
                // so it can still be checked after the last step.
                if (result.m_code == hbUIMouseResultDragStart)
                {
                    dragged.clear();
                    for (const auto& object : result.m_draggedContents)
                        dragged += (dragged.empty() ? "" : ",") + std::to_string(IndexOf(object.get()));
                }
                // A right press that reports this value must also name the object it hit. In the
                // table that is the group header, pressed at (500, 910).
                if (step.event == RDown && result.m_value == hbUIOtherActionContext)
                {
                    EXPECT_EQ(result.m_object.get(), m_style->header.get());
                }
            }
            if (step.code != kSkip)
            {
                EXPECT_EQ(code, step.code);
            }
            if (step.selection)
            {
                EXPECT_EQ(Selection(), step.selection);
            }
        }
        // Checked for each row, also where the last step has checked the same selection already.
        EXPECT_EQ(Selection(), c.finalSelection);
        if (c.finalFocus != kSkip)
        {
            EXPECT_EQ(IndexOf(m_style->GetFocusedUIObject().get()), c.finalFocus);
        }
        if (c.dragged)
        {
            EXPECT_EQ(dragged, c.dragged);
        }
        if (c.posted)
        {
            // SetUp emptied the record, so this covers the whole row, presses and keys alike.
            EXPECT_EQ(Posted(), c.posted);
        }
    }
}

// An item removed between a press and its release or drag start takes the pressed object with it: the
// view then has nothing pending, and the release or the motion changes nothing.
TEST_F(UISelectionTest, RemovedItemBetweenPressAndReleaseLeavesNothingPending)
{
    // The selection expected at the end uses the indexes after the removal, while the one set at
    // the start uses those before it.
    struct Case
    {
        const char* name;
        long features;
        std::vector<long> selected;
        Event next;
        const char* selection;
    };
    const Case cases[] = {
        {"single, release", kSingle, {}, LUp, ""},
        {"single, drag", kSingle, {}, Move, ""},
        // The selection caches still hold the pressed object: it is alive but no longer in the tree.
        {"multi, selected object, release", kMulti, {3, 5}, LUp, "4"},
        {"multi, command, drag", kMulti, {5}, Move, "4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Reuses the two mode sets and adds the selection-complete flag, so the view also tracks
        // its selection as a whole during the removal.
        m_view->setFeatureFlags(c.features | hbUIViewSelectionComplete);
        Select(c.selected);
        // The result isn't needed. The call makes the view rebuild its selection caches, which
        // Select() marked as out of date, so that they refer to the pressed object before it goes.
        m_view->GetSelectedContentsCount();
        const Keys keys(c.next == Move ? kCommand : 0);
        m_view->MouseLBDown(keys, At(3));
        // A weak pointer, so the test doesn't itself keep the object alive and can see whether
        // anything else does.
        XpWeakPtr<HbUIObject> pressed(Object(3));
        // Fetched before the removal, because afterwards Object(3) is the next item.
        const XpSharedPtr<HbContents> item =
            xpshared_dynamic_cast<HbUIObjectContents>(Object(3))->GetContents();
        m_view->RemoveContents(item);
        // An expired pointer locks to null, for which IndexOf gives -1; a living object outside
        // the tree gives -2. Either way, any index from 0 up would mean it is still in the tree.
        ASSERT_EQ(IndexOf(pressed.lock().get()), pressed.expired() ? -1 : -2) << "out of the tree";
        if (c.selected.empty())
        {
            EXPECT_TRUE(pressed.expired()) << "nothing else holds it";
        }
        // Twenty pixels are well over the threshold of five, so a press that was still pending
        // would start a drag here.
        const HbUIMouseResult result =
            c.next == LUp ? m_view->MouseLBUp(keys, At(3)) : m_view->MouseMove(keys, At(3, 20, 0));
        EXPECT_EQ(result.m_code, hbUIMouseResultNone);
        EXPECT_TRUE(result.m_draggedContents.empty());
        // Object 4 now stands where 3 was.
        EXPECT_EQ(Selection(), c.selection);
    }
}

// A style, arranger or contents change forgets the press.
TEST_F(UISelectionTest, ArrangerChangeForgetsThePress)
{
    m_view->setFeatureFlags(kSingle);
    m_view->MouseLBDown(Keys(), At(3));
    m_view->ChangeArranger(static_cast<hbUIArrangerType>(2));
    // Thirty pixels would start a drag, and the release below would select object 3, if the press
    // had outlived the change of arranger.
    EXPECT_EQ(m_view->MouseMove(Keys(), At(3, 30, 0)).m_code, hbUIMouseResultNone);
    m_view->MouseLBUp(Keys(), At(3));
    EXPECT_EQ(Selection(), "");
}

// What the programmatic operations select and report.
TEST_F(UISelectionTest, ProgrammaticSelectionAndItsNotices)
{
    m_view->setFeatureFlags(kMulti | hbUIViewSelectionComplete | hbUIViewSelectionNotices);
    // With the last argument true the view selects nothing and returns false. It posts code 12
    // with the contents ID as the parameter and leaves the selecting to the receiver.
    EXPECT_FALSE(m_view->SelectUIObjectByContentsID(507, false, true));
    EXPECT_EQ(Selection(), "");
    EXPECT_EQ(Posted(), "12:507");

    EXPECT_TRUE(m_view->SelectUIObjectByContentsID(507, true, false));
    // An unknown ID returns false and leaves the selection made on the line before in place.
    EXPECT_FALSE(m_view->SelectUIObjectByContentsID(9999, true, false));
    EXPECT_EQ(Selection(), "7");
    EXPECT_EQ(IndexOf(m_style->GetFocusedUIObject().get()), 7);
    // Not exclusive in a multi-selection view: added.
    EXPECT_TRUE(m_view->SelectUIObjectByContentsID(502, false, false));
    EXPECT_EQ(Selection(), "2,7");
    // Drops what the selections by ID posted, so the checks below see only what SelectAll posts.
    Posted();

    // Ending equal to the snapshot as a set posts nothing; a change posts 15 once.
    m_view->SelectAll(hbUISelectionSelect);
    EXPECT_EQ(Posted(), "15");
    // The selection already equals the snapshot taken after the first SelectAll, so nothing is
    // posted. The forced check that follows posts 15 although nothing has changed since.
    m_view->SelectAll(hbUISelectionSelect);
    EXPECT_EQ(Posted(), "");
    m_view->checkAndPostSelectChangeCompletely(true);
    EXPECT_EQ(Posted(), "15") << "forced";
    m_view->SelectAll(hbUISelectionDeselect);
    EXPECT_EQ(Selection(), "");
    EXPECT_EQ(Posted(), "15");

    // By index: out of range or filtered out changes nothing; a single-selection view selects alone.
    m_view->SelectContents(kItems, true, false);
    // Hides object 6 by its flag alone. It stays in the tree, so its index is valid and only the
    // flag can make the next call do nothing.
    Object(6)->ModifyFlags(hbUIObjectFilteredOut, 0, 0);
    m_view->SelectContents(6, true, false);
    EXPECT_EQ(Selection(), "");
    m_view->SelectContents(1, true, false);
    m_view->SelectContents(2, true, false);
    EXPECT_EQ(Selection(), "1,2");
    // Without the multiple-selection flag, selecting 3 drops 1 and 2, although the arguments are
    // the same as before.
    m_view->setFeatureFlags(0);
    m_view->SelectContents(3, true, false);
    EXPECT_EQ(Selection(), "3");
    // The record also covers the two selections by index made while the notices flag was still
    // set, so the silence isn't just the effect of clearing the flags.
    EXPECT_EQ(Posted(), "") << "selecting by index posts nothing";
}

TEST_F(UISelectionTest, GroupSelectionCoversTheGroupsRange)
{
    m_view->setFeatureFlags(kMulti);
    // The group isn't part of any tree. Its index and size alone say which contents objects are
    // meant, here 10, 11 and 12.
    XpSharedPtr<HbUIObjectGroup> group(new HbUIObjectGroup);
    group->SetIndex(10);
    group->SetSize(3);
    Select({1});
    m_view->SelectContentsInGroup(group, hbUISelectionSelect);
    EXPECT_EQ(Selection(), "1,10,11,12");
    // The three are all selected, so toggling turns them off. Object 1 lies outside the range and
    // stays.
    m_view->SelectContentsInGroup(group, static_cast<hbUISelectionMode>(hbUISelectionToggle));
    EXPECT_EQ(Selection(), "1");
    // The added bit deselects what lies outside the range first, so object 1 goes this time.
    m_view->SelectContentsInGroup(group, static_cast<hbUISelectionMode>(hbUISelectionSelect | 0x100));
    EXPECT_EQ(Selection(), "10,11,12");
    // Past the end or empty: nothing.
    group->SetIndex(kItems - 2);
    // Index 93 with size 3 would need objects 93 to 95, but the last is 94. The range is dropped
    // as a whole: 93 and 94 aren't selected either.
    m_view->SelectContentsInGroup(group, hbUISelectionSelect);
    group->SetIndex(0);
    group->SetSize(0);
    m_view->SelectContentsInGroup(group, hbUISelectionSelect);
    m_view->SelectContentsInGroup(XpSharedPtr<HbUIObjectGroup>(), hbUISelectionSelect);
    EXPECT_EQ(Selection(), "10,11,12");
}

// Left and Right on a focused button post code 28 carrying the direction; the focus stays.
TEST_F(UISelectionTest, ArrowsOnAFocusedButtonPostTheDirection)
{
    m_view->setFeatureFlags(kMulti);
    m_style->SetFocusedUIObject(XpSharedPtr<HbUIObject>(m_style->button), false);
    // KeyDown returns false although it posts something, so the return value doesn't tell whether
    // a notification went out.
    EXPECT_FALSE(m_view->KeyDown(Keys(), HbUIView::keyLeft));
    EXPECT_FALSE(m_view->KeyDown(Keys(), HbUIView::keyRight));
    EXPECT_EQ(Posted(), "28:false@B 28:true@B");
    EXPECT_EQ(m_style->GetFocusedUIObject().get(), m_style->button.get());
}

// Hovering marks the object under the pointer hot and cools the rest; dragging marks the targets.
TEST_F(UISelectionTest, HoverAndDragTargets)
{
    m_view->setFeatureFlags(hbUIViewHotTracking);
    EXPECT_EQ(m_view->MouseMove(Keys(), Point(50, 950)).m_code, hbUIMouseResultNone);
    EXPECT_TRUE(m_style->button->CheckFlags(hbUIObjectHot));
    m_view->MouseMove(Keys(), kEmpty);
    EXPECT_FALSE(m_style->button->CheckFlags(hbUIObjectHot));

    const std::vector<XpSharedPtr<HbUIObjectContents>> dragged = {
        xpshared_dynamic_cast<HbUIObjectContents>(Object(2))};
    // Marks the dragged objects themselves as targets from the start, before any mouse move.
    m_view->BeginDrag(dragged);
    EXPECT_TRUE(Object(2)->IsDragTarget());
    // The mark is set by hand on an object that BeginDrag was never given, to show that EndDrag
    // clears marks in the visible tree and not just on the dragged objects.
    m_style->header->DragTarget(true);
    m_view->EndDrag();
    EXPECT_FALSE(m_style->header->IsDragTarget());
}

// The band a drag from empty space pulls out: its rectangle spans the press and the pointer, it shows
// while it covers anything, and the release clears it. A single-selection view never pulls one.
TEST_F(UISelectionTest, RubberBandShowsWhileDraggedAndClearsOnRelease)
{
    m_view->setFeatureFlags(kMulti);
    EXPECT_FALSE(m_view->IsVisibleRubberBand());
    m_view->MouseLBDown(Keys(), kEmpty);
    EXPECT_FALSE(m_view->IsVisibleRubberBand()) << "a press alone covers nothing";

    // Each move starts again from the press at (750, 760). The first goes up and to the left, the
    // last down and to the right, so the corners have to be sorted: left is the smaller x, top the
    // smaller y.
    const struct
    {
        Point to;
        Rect band;
        bool visible;
    } moves[] = {
        {Point(700, 700), Rect(700, 700, 750, 760), true},
        {Point(700, 760), Rect(700, 760, 750, 760), false}, // no height
        {Point(800, 790), Rect(750, 760, 800, 790), true},
    };
    for (const auto& move : moves)
    {
        SCOPED_TRACE(testing::Message() << "to " << move.to.x << ", " << move.to.y);
        // The result is "acted" for each move, also for the flat band that isn't shown, so the
        // code can't be used to decide whether to draw.
        EXPECT_EQ(m_view->MouseMove(Keys(), move.to).m_code, hbUIMouseResultActed);
        EXPECT_EQ(m_view->GetRubberBand(), move.band);
        EXPECT_EQ(m_view->IsVisibleRubberBand(), move.visible);
    }

    m_view->MouseLBUp(Keys(), Point(800, 790));
    EXPECT_TRUE(m_view->GetRubberBand().IsEmpty());
    EXPECT_FALSE(m_view->IsVisibleRubberBand());

    m_view->setFeatureFlags(kSingle);
    m_view->MouseLBDown(Keys(), kEmpty);
    m_view->MouseMove(Keys(), Point(700, 700));
    EXPECT_FALSE(m_view->IsVisibleRubberBand());
    m_view->MouseLBUp(Keys(), Point(700, 700));
}

// Home with every object transparent finds nothing.
TEST_F(UISelectionTest, HomeWithEveryObjectTransparentChangesNothing)
{
    m_view->setFeatureFlags(kMulti);
    Select({5});
    m_style->SetFocusedUIObject(Object(5), false);
    for (long i = 0; i < kItems; ++i)
        Object(i)->SetDstAlpha(0);
    // Returns false, as the moving keys also do when they succeed, so the two checks below are
    // what show that nothing moved.
    EXPECT_FALSE(m_view->KeyDown(Keys(), HbUIView::keyHome));
    EXPECT_EQ(Selection(), "5");
    EXPECT_EQ(IndexOf(m_style->GetFocusedUIObject().get()), 5);
}

// Nearest object: least |dx| + |dy| between centres, the first on a tie; first visible object: at least
// half inside the area.
TEST_F(UISelectionTest, NearestAndFirstVisibleObjects)
{
    // Centres of 3 and 4 are 50 away from x = 400 either way: 3 comes first.
    EXPECT_EQ(IndexOf(m_view->findNearestUIObject(Rect(0, 0, 1000, 80), Point(400, 40), 0x300FFFF)), 3);
    // From x = 401 the centre of 3, at 350, is 51 away and that of 4, at 450, is 49, so one pixel
    // past the middle tips the choice.
    EXPECT_EQ(IndexOf(m_view->findNearestUIObject(Rect(0, 0, 1000, 80), Point(401, 40), 0x300FFFF)), 4);
    // No object touches this area, and the result is null and not the closest object outside it.
    EXPECT_EQ(m_view->findNearestUIObject(Rect(0, 5000, 10, 5010), Point(0, 0), 0x300FFFF), nullptr);
    // Both searches below use the same root. From y = 41 on, the whole first row has only 39 rows
    // left, so the search goes on to the first object of the second row, number 10.
    const XpSharedPtr<HbUIObjectComposite> root = m_style->GetRootForContents();
    // Object 0 lies 40 of its 80 rows inside: half counts.
    EXPECT_EQ(IndexOf(m_view->findFirstVisibleAndSelectableUIObject(root, Rect(0, 40, 1000, 800))), 0);
    // 39 rows: passed over.
    EXPECT_EQ(IndexOf(m_view->findFirstVisibleAndSelectableUIObject(root, Rect(0, 41, 1000, 800))), 10);
}

// Input on the main thread while the redraw thread ticks: the handlers hold the view lock for their
// whole run, so the tick either waits for the next one or sees a finished change.
TEST_F(UISelectionTest, InputWhileTheRedrawThreadTicks)
{
    m_view->setFeatureFlags(kMulti | hbUIViewHotTracking | hbUIViewSelectionComplete);
    std::atomic<bool> stop{false};
    // Captures the view and the flag by reference, so the thread must be joined before the fixture
    // lets go of the view.
    std::thread redraw([&] {
        while (!stop)
        {
            m_view->DrawLoop(kClient);
            m_view->SetDrawNowFlag(false);
        }
    });
    for (long i = 0; i < 300; ++i)
    {
        const long index = i % kItems;
        m_view->MouseLBDown(Keys(), At(index));
        // Ten pixels are over the drag threshold, so each round also runs the drag start while the
        // other thread draws.
        m_view->MouseMove(Keys(), At(index, 10, 0));
        m_view->MouseLBUp(Keys(), At(index, 10, 0));
        m_view->MouseMove(Keys(), Point(50, 950));
        m_view->KeyDown(Keys(), HbUIView::keyDown);
    }
    // Has to come before the join, since the thread's loop ends only on this flag.
    stop = true;
    redraw.join();
    // The last press was on 14 (299 % 95); Down went on to 24.
    EXPECT_EQ(Selection(), "24");
    // The count comes from the view's own caches and the line above from the objects' flags, so
    // the two must still agree after the concurrent drawing.
    EXPECT_EQ(m_view->GetSelectedContentsCount(), 1);
}
