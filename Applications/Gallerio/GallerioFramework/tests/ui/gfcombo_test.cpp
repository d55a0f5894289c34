// The pop-up combo box and the edit combo over their native peers: typed text and chosen entries come
// from the keyboard and the list as a user's; the program's changes go through the values.

#include "GfComboBox.h"
#include "GfControlTestSupport.h"
#include "GfTestApp.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <string>

#include <gtest/gtest.h>

using gftest::Harness;
using gftest::place;

// Controls draw text, which loads fontconfig; it keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name, which is why it has C linkage. Each suppression
    // is one "leak:pattern" entry ending in a newline.
    return "leak:libfontconfig.so\n";
}

namespace
{

class GfComboTest : public GfTestApp
{
};

// Windows stay small: Qt splits larger fills over worker threads of its own, which the race checker cannot
// follow.
constexpr long kWidth = 260;
constexpr long kHeight = 60;

// Counts the events it is linked to, so a test can check both that an event came and how often it
// came. It hears nothing until a test or fixture adds a link for the method concerned.
class Listener : public GfObject
{
public:
    int texts = 0;
    int selections = 0;
    int opens = 0;
    int closes = 0;
    int accepts = 0;
    // Runs inside the edit event, so a test can change the combo while the user's choice is still
    // being handled. Left empty, it makes editSelection do nothing.
    std::function<void(long)> onSelectionEdit;

    void text(const XpStringT<char>&) { ++texts; }
    void selection(const long&) { ++selections; }
    void editSelection(const long& index)
    {
        if (onSelectionEdit)
        {
            onSelectionEdit(index);
        }
    }
    void open() { ++opens; }
    void close() { ++closes; }
    void accept() { ++accepts; }
};

// Serves both combo classes, since each has a QComboBox as its peer. Callers check the result for
// null before relying on it.
template <class Control>
QComboBox* boxOf(Control& control)
{
    return gftest::peerOf<QComboBox>(control);
}

// Opens the list, moves to the row and takes it with Return, as a user would.
void choose(QComboBox* box, int row)
{
    // The assertions in this helper return from the helper alone; the calling test carries on with
    // its own checks after a failure here.
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(view->isVisible());
    // Moving the view's current index only highlights the row. The combo takes the row when Return
    // arrives, which is the path a user's choice goes through.
    view->setCurrentIndex(view->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_FALSE(view->isVisible());
}

// A created edit combo with three entries, whose events a listener counts.
struct EditComboFixture
{
    Harness harness{kWidth, kHeight};
    XpSharedPtr<GfEditCombo> combo = GfNew<GfEditCombo>("", true, false);
    XpSharedPtr<Listener> listener = GfNew<Listener>();
    QComboBox* box = nullptr;
    QLineEdit* line = nullptr;

    EditComboFixture()
    {
        place(*combo, harness, XpRectTemplate<long>(10, 10, 210, 36));
        for (const char* entry : {"apple", "banana", "cherry"})
        {
            combo->addItem(entry, -1);
        }
        // The links come after the entries, so whatever placing and filling the combo signals is
        // not counted and every counter starts at 0.
        combo->m_editText.changeEvent().addLink(
            GfDelegate<Listener, XpStringT<char>, &Listener::text>(listener.get()));
        combo->m_selection.changeEvent().addLink(
            GfDelegate<Listener, long, &Listener::selection>(listener.get()));
        combo->m_onOpen.addLink(GfVoidDelegate<Listener, &Listener::open>(listener.get()));
        combo->m_onClose.addLink(GfVoidDelegate<Listener, &Listener::close>(listener.get()));
        combo->m_onAccept.addLink(GfVoidDelegate<Listener, &Listener::accept>(listener.get()));
        box = boxOf(*combo);
        // The line stays null when there is no peer, so a test can assert on the line alone and
        // cover both pointers.
        line = box != nullptr ? box->lineEdit() : nullptr;
    }
    // A running count kept by the native control. Only the difference between two readings
    // matters: an equal count means that the step in between did not touch the peer.
    long changes() const { return combo->getHandle()->nativeControl()->ChangeCount(); }
    std::string text() const { return combo->getText().GetBuffer(); }
};

TEST_F(GfComboTest, EditComboShowsItsValuesAtCreation)
{
    Harness harness(kWidth, kHeight);
    // Besides the text, only the third argument differs from EditComboFixture. True makes the line
    // read-only, as checked below; the fixture passes false, so that keys can be typed.
    XpSharedPtr<GfEditCombo> combo = GfNew<GfEditCombo>("start", true, true);
    place(*combo, harness, XpRectTemplate<long>(0, 0, 200, 26));
    QComboBox* box = boxOf(*combo);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->lineEdit()->text(), QStringLiteral("start"));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(combo->m_selection.get(), -1);
    EXPECT_TRUE(box->lineEdit()->isReadOnly());
    EXPECT_EQ(combo->getPreferredSize(), XpSizeTemplate<long>(-1, 26));
    for (int n = 0; n < 12; ++n)
    {
        combo->addItem("entry", -1);
    }
    // A QComboBox shows at most 10 rows unless told otherwise, so 12 cannot be Qt's default left
    // in place.
    EXPECT_EQ(box->maxVisibleItems(), 12);
}

// The selection follows the whole text, not a prefix: "bana" leads to "banana" but selects
// nothing. A miss drops the selection to -1 and keeps the typed text, whereas a -1 set by the
// program empties it.
TEST_F(GfComboTest, TypedTextSelectsTheEntryItEquals)
{
    struct Case
    {
        const char* typed;
        long selection;
    };
    for (const Case c : {Case{"banana", 1}, Case{"bana", -1}, Case{"cherry", 2}, Case{"grape", -1}})
    {
        SCOPED_TRACE(c.typed);
        EditComboFixture f;
        ASSERT_NE(f.line, nullptr);
        // Start from a chosen entry, so that a miss has a selection to lose.
        f.combo->m_selection.set(0);
        ASSERT_EQ(f.box->currentIndex(), 0);
        // The line holds "apple" from the selection above. With all of it selected, the first key
        // replaces it; otherwise the keys would be added to that text.
        f.line->selectAll();
        QTest::keyClicks(f.line, c.typed);
        EXPECT_EQ(f.combo->m_selection.get(), c.selection);
        EXPECT_EQ(f.box->currentIndex(), c.selection);
        EXPECT_EQ(f.text(), c.typed);
        // Also shows that no completion took place: an editable QComboBox completes inline by
        // default, which would turn "bana" into "banana".
        EXPECT_EQ(f.line->text().toStdString(), c.typed);
    }
}

TEST_F(GfComboTest, ChoosingAnEntryEqualToTheTextDoesNotSetTheTextAgain)
{
    EditComboFixture f;
    f.combo->setText("banana");
    ASSERT_EQ(f.line->text(), QStringLiteral("banana"));
    // Unlike typing, setText does not look for an equal entry, so the selection stays at -1
    // although entry 1 has this title.
    ASSERT_EQ(f.combo->m_selection.get(), -1);
    // The setText above has already signalled the text, so the counters restart here and show the
    // user's choice alone.
    f.listener->texts = 0;
    f.listener->selections = 0;

    choose(f.box, 1);
    EXPECT_EQ(f.combo->m_selection.get(), 1);
    EXPECT_EQ(f.listener->selections, 1);
    EXPECT_EQ(f.listener->texts, 0);
    EXPECT_EQ(f.listener->opens, 1);
    EXPECT_EQ(f.listener->closes, 1);

    // Another entry brings its text.
    choose(f.box, 2);
    EXPECT_EQ(f.combo->m_selection.get(), 2);
    EXPECT_EQ(f.text(), "cherry");
    EXPECT_EQ(f.listener->texts, 1);
}

TEST_F(GfComboTest, ProgramSetOfTheShownTextMakesNoNativeCall)
{
    EditComboFixture f;
    f.combo->setText("shown");
    // Read after the first set, which may change the peer. The second set must then leave the
    // count exactly as it is, although the text value signals again.
    const long before = f.changes();
    f.combo->setText("shown");
    EXPECT_EQ(f.changes(), before);
    EXPECT_EQ(f.listener->texts, 2); // the text value signals every set

    f.combo->setText("other");
    EXPECT_GT(f.changes(), before);
    EXPECT_EQ(f.line->text(), QStringLiteral("other"));
}

// Setting an index through the value carries the entry's title into the text. Setting -1 is an
// edit too: it empties both the text value and the line.
TEST_F(GfComboTest, SelectionMinusOneDeselectsAndEditsTheText)
{
    EditComboFixture f;
    f.combo->m_selection.set(2);
    EXPECT_EQ(f.box->currentIndex(), 2);
    EXPECT_EQ(f.text(), "cherry");

    f.combo->m_selection.set(-1);
    EXPECT_EQ(f.box->currentIndex(), -1);
    EXPECT_EQ(f.line->text(), QString());
    EXPECT_EQ(f.text(), "");
}

TEST_F(GfComboTest, ReturnAcceptsAndProgramChangesReportNothing)
{
    EditComboFixture f;
    f.combo->setText("apple");
    f.combo->m_selection.set(1);
    f.combo->setSelectedIndex(2);
    // None of the counters can go below 0, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(f.listener->accepts + f.listener->opens + f.listener->closes, 0);
    // The list operations leave the values alone.
    EXPECT_EQ(f.combo->m_selection.get(), 1);

    f.line->setFocus();
    QTest::keyClick(f.line, Qt::Key_Return);
    EXPECT_EQ(f.listener->accepts, 1);
    // On Return, an editable QComboBox by default inserts its text as a new entry. The count of 3
    // shows that accepting adds none.
    EXPECT_EQ(f.box->count(), 3);
}

// A created pop-up combo with three tagged entries.
struct PopUpFixture
{
    Harness harness{kWidth, kHeight};
    XpSharedPtr<GfComboBox> combo = GfNew<GfComboBox>();
    QComboBox* box = nullptr;

    PopUpFixture()
    {
        place(*combo, harness, XpRectTemplate<long>(10, 10, 160, 36));
        // The tags 10 to 12 lie apart from the indices 0 to 2, so a mix-up of tag and index gives
        // a visibly wrong answer.
        combo->addItem("a", 10);
        combo->addItem("b", 11);
        combo->addItem("c", 12);
        box = boxOf(*combo);
    }
};

// The user picks row 2 in both cases. Without an edit link 2 is stored; with the link, the handler
// stores 0 during the edit, and the list must then show 0 rather than the row picked.
TEST_F(GfComboTest, PopUpShowsWhatTheValueStored)
{
    struct Case
    {
        const char* name;
        bool replacing;
        long shown;
    };
    for (const Case c : {Case{"no edit link", false, 2}, Case{"a link that stores 0", true, 0}})
    {
        SCOPED_TRACE(c.name);
        PopUpFixture f;
        ASSERT_NE(f.box, nullptr);
        XpSharedPtr<Listener> listener = GfNew<Listener>();
        GfComboBox* combo = f.combo.get();
        listener->onSelectionEdit = [combo](long) { combo->m_selection.set(0); };
        if (c.replacing)
        {
            f.combo->m_selection.editEvent().addLink(
                GfDelegate<Listener, long, &Listener::editSelection>(listener.get()));
        }
        choose(f.box, 2);
        EXPECT_EQ(f.combo->m_selection.get(), c.shown);
        EXPECT_EQ(f.box->currentIndex(), c.shown);
        EXPECT_EQ(f.combo->getSelectedIndex(), c.shown);
    }
}

// Here setSelectedIndex writes the selection value but signals no change. On the edit combo the
// same call leaves the value as it was.
TEST_F(GfComboTest, PopUpSetSelectedIndexStoresWithoutEvents)
{
    PopUpFixture f;
    XpSharedPtr<Listener> listener = GfNew<Listener>();
    f.combo->m_selection.changeEvent().addLink(
        GfDelegate<Listener, long, &Listener::selection>(listener.get()));
    f.combo->setSelectedIndex(1);
    EXPECT_EQ(f.combo->m_selection.get(), 1);
    EXPECT_EQ(f.box->currentIndex(), 1);
    EXPECT_EQ(f.combo->getSelectedItem(), XpStringT<char>("b"));
    EXPECT_EQ(listener->selections, 0);
}

TEST_F(GfComboTest, PopUpTagsAndTitles)
{
    PopUpFixture f;
    EXPECT_EQ(f.combo->addItem("d", -1), 3);
    EXPECT_EQ(f.combo->getItemID(3), 0); // an item's tag is 0 until set
    EXPECT_EQ(f.combo->getItemID(1), 11);
    // The overloads search by different keys: a number is looked up among the tags, a string among
    // the titles. Tag 12 is at index 2, and a tag that no item has gives -1.
    EXPECT_EQ(f.combo->getItemIndex(12), 2);
    EXPECT_EQ(f.combo->getItemIndex(XpStringT<char>("b")), 1);
    EXPECT_EQ(f.combo->getItemIndex(99), -1);
    // Titles stay unique: the old "a" goes, the new one comes last.
    EXPECT_EQ(f.combo->addItem("a", 20), 3);
    EXPECT_EQ(f.combo->getItemCount(), 4);
    EXPECT_EQ(f.combo->getItem(0), XpStringT<char>("b"));
    f.combo->removeItem(0);
    EXPECT_EQ(f.combo->getItemCount(), 3);
    f.combo->clearItems();
    EXPECT_EQ(f.combo->getItemCount(), 0);
    EXPECT_EQ(f.combo->getPreferredSize(), XpSizeTemplate<long>(-1, 26));
}

// The caption names the entry to show when there is one; another caption changes nothing.
TEST_F(GfComboTest, PopUpCaptionSelectsTheEntryWithThatTitle)
{
    PopUpFixture f;
    f.combo->setSelectedIndex(0);
    struct Case
    {
        const char* caption;
        int shown;
    };
    // The cases run in order on one combo. The second expects 1 because the first left it there,
    // so reordering them changes the expected values.
    for (const Case c : {Case{"b", 1}, Case{"none of them", 1}, Case{"c", 2}})
    {
        SCOPED_TRACE(c.caption);
        f.combo->setText(c.caption);
        f.combo->invalidateLayout(false);
        f.combo->validateLayout();
        EXPECT_EQ(f.box->currentIndex(), c.shown);
    }
}

TEST_F(GfComboTest, PopUpEnablingChangesThePeerOnly)
{
    PopUpFixture f;
    f.combo->setEnabled(false);
    EXPECT_FALSE(f.box->isEnabled());
    // The getter does not report what setEnabled did: the Qt widget is disabled while getEnabled
    // still answers true. Read the peer to learn the state the user sees.
    EXPECT_TRUE(f.combo->getEnabled());
}

} // namespace
