// Commands, the undo history with its save point, and the processor: what is recorded, merged, moved
// and announced, on a small command that adds to a number.

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfDocument.h"
#include "HfNotificationCodes.h"
#include "NotificationRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Adds its amount to a shared number; merging takes over a later command's amount.
class AddCommand : public HfCommand
{
public:
    // The command keeps a reference to the caller's number, so that number has to outlive the
    // entries the history holds. An executeResult other than 0 makes Execute fail with that very
    // code.
    AddCommand(XpSharedPtr<HfDocument> document, std::atomic<long>& value, long amount,
               hfNotificationCode code = 10005, long executeResult = 0)
        : HfCommand(document), m_value(value), m_amount(amount), m_code(code), m_executeResult(executeResult)
    {
    }

    hfNotificationCode GetId() const override { return m_code; }
    long Execute() override
    {
        // A failing Execute leaves the number alone, so the sum shows whether a failed command was
        // applied: in "xxuf" the failing 1000 must not appear in the expected 1.
        if (m_executeResult == 0)
            m_value += m_amount;
        return m_executeResult;
    }
    long Undo() override
    {
        m_value -= m_amount;
        return 0;
    }
    long Redo() override
    {
        m_value += m_amount;
        return 0;
    }
    long MergeCommand(XpSharedPtr<HfCommand> later) override
    {
        // Counted before the kind is checked, so a refused merge counts too; a count of 0 means
        // that this command was not even asked.
        ++merges;
        const XpSharedPtr<AddCommand> other = xpshared_dynamic_cast<AddCommand>(later);
        if (!other || other->m_code != m_code)
            return 0x8000;
        // The number is not touched here, because the later command's own Execute adds its share.
        // Steps of 1 and 2 leave an entry of 3, whose single Undo takes the number from 3 back to
        // 0.
        m_amount += other->m_amount;
        return 0;
    }

    int merges = 0;

private:
    std::atomic<long>& m_value;
    long m_amount;
    hfNotificationCode m_code;
    long m_executeResult;
};

class Commands : public ::testing::Test
{
protected:
    void SetUp() override { HfInitializeApplication(); }
    void TearDown() override
    {
        Close();
        HfUninitializeApplication();
    }

    // Commands hold their document and its history holds them: closing a document clears the history,
    // which lets both go.
    void Close() { history()->ClearAllCommands(); }

    XpSharedPtr<HfCommand> Add(long amount, hfNotificationCode code = 10005)
    {
        return XpSharedPtr<HfCommand>(new AddCommand(document, value, amount, code));
    }
    // Wraps the command as one step of an adjustment still in progress; the code stays on the
    // wrapped command.
    XpSharedPtr<HfCommand> Step(long amount, hfNotificationCode code = 10005)
    {
        return XpSharedPtr<HfCommand>(new HfCommandUnfinished(Add(amount, code)));
    }
    long Execute(XpSharedPtr<HfCommand> command) { return processor()->ExecuteCommand(command); }
    long Undo() { return processor()->UndoCommand(history()->GetLastUndoCommand()); }
    long Redo() { return processor()->RedoCommand(history()->GetLastRedoCommand()); }
    HfCommandProcessor* processor() { return document->GetCommandProcessor(); }
    HfCommandHistory* history() { return document->GetCommandHistory(); }

    // Members are destroyed in reverse order, so the number goes before the document. Commands
    // left in the history would then refer to a number that is gone, hence the Close in TearDown.
    XpSharedPtr<HfDocument> document{new HfDocument(hfDocumentTypeRaw)};
    std::atomic<long> value{0};
};

} // namespace

// Each step: x execute, u undo, r redo, s save (ClearDirty), n execute an unrecorded command, f execute
// a command that fails.
TEST_F(Commands, TheSavePointFollowsUndoRedoAndIsLostWhenItsRedoGoes)
{
    struct Case
    {
        const char* steps;
        long undo, redo;
        bool dirty;
        // The undo count at the moment of ClearDirty, 0 for a new document, or kLostSavePoint.
        unsigned long savePoint;
    };
    constexpr unsigned long lost = HfCommandHistory::kLostSavePoint;
    // In "xxsxu" the save is at 2 and the undo returns to 2 entries, so the history is clean
    // again. In "xxxsux" the new command drops the redo entry that led to the saved state: there
    // are 3 entries as at the save, yet the history is dirty and the save point lost. "xun" and
    // "xxuf" show that unrecorded and failing commands leave the redo stack alone.
    const Case cases[] = {
        {"", 0, 0, false, 0},
        {"xxxs", 3, 0, false, 3},
        {"xxxsu", 2, 1, true, 3},
        {"xxxsuurr", 3, 0, false, 3},
        {"xxxsux", 3, 0, true, lost},
        {"xxxsuxu", 2, 1, true, lost},
        {"xxxsuxuuuu", 0, 3, true, lost},
        {"xxsx", 3, 0, true, 2},
        {"xxsxu", 2, 1, false, 2},
        {"xxuunx", 1, 0, true, 0},
        {"xun", 0, 1, false, 0},
        {"xxuf", 1, 1, true, 0},
        {"xsf", 1, 0, false, 1},
        {"uurr", 0, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps);
        Close();
        document = XpSharedPtr<HfDocument>(new HfDocument(hfDocumentTypeRaw));
        value = 0;
        for (const char* step = c.steps; *step != 0; ++step)
        {
            switch (*step)
            {
            case 'x':
                EXPECT_EQ(Execute(Add(1)), 0);
                break;
            case 'n':
                EXPECT_EQ(Execute(Add(100, hfCommandIdNotRecorded)), 0);
                break;
            case 'f':
                EXPECT_EQ(Execute(XpSharedPtr<HfCommand>(new AddCommand(document, value, 1000, 10005, 0x8123))),
                          0x8123);
                break;
            case 'u':
                // On an empty stack the call is made all the same and has to be refused with
                // 0x8000; "uurr" takes this path four times.
                if (history()->CanUndo())
                    EXPECT_EQ(Undo(), 0);
                else
                    EXPECT_EQ(Undo(), 0x8000);
                break;
            case 'r':
                if (history()->CanRedo())
                    EXPECT_EQ(Redo(), 0);
                else
                    EXPECT_EQ(Redo(), 0x8000);
                break;
            case 's':
                history()->ClearDirty();
                break;
            }
        }
        EXPECT_EQ(history()->GetUndoCommandCount(), c.undo);
        EXPECT_EQ(history()->GetRedoCommandCount(), c.redo);
        EXPECT_EQ(history()->GetTotalCommandCount(), c.undo + c.redo);
        EXPECT_EQ(history()->CanUndo(), c.undo != 0);
        EXPECT_EQ(history()->CanRedo(), c.redo != 0);
        EXPECT_EQ(history()->IsDirty(), c.dirty);
        EXPECT_EQ(history()->GetSavePoint(), c.savePoint);
        // Recorded commands on the undo stack count 1, unrecorded ones 100, failed ones nothing.
        const std::string steps = c.steps;
        // For "xxuunx" this is 1 + 100 * 1 = 101: both early commands are undone, the unrecorded
        // one stays.
        EXPECT_EQ(value.load(), c.undo + 100 * long(std::count(steps.begin(), steps.end(), 'n')));
    }
}

// Five changes reach the recorder in the order they were made: two executes, the undo, the redo
// and the HfExecuteCommand. The failing, empty and document-less commands in between must leave no
// trace.
TEST_F(Commands, EveryChangeIsAnnouncedWithItsCommandAndNothingElse)
{
    NotificationRecorder recorder;
    const XpSharedPtr<HfCommand> first = Add(1);
    const XpSharedPtr<HfCommand> unrecorded = Add(2, hfCommandIdNotRecorded);
    // Switched on first, so that the check after Execute can tell a reset from a mode that was not
    // set.
    document->GetViewSettings()->SetPickUpColorMode(hfPickUpColorMode(3));
    ASSERT_EQ(Execute(first), 0);
    EXPECT_EQ(document->GetViewSettings()->GetPickUpColorMode(), hfPickUpColorModeNone);
    EXPECT_EQ(Execute(XpSharedPtr<HfCommand>(new AddCommand(document, value, 5, 10005, 0x8123))), 0x8123);
    EXPECT_EQ(Execute(XpSharedPtr<HfCommand>()), 0x8000);
    const XpSharedPtr<HfCommand> homeless(new AddCommand(XpSharedPtr<HfDocument>(), value, 50));
    EXPECT_EQ(Execute(homeless), 0x8000);
    HfExecuteCommand(homeless);
    HfExecuteCommand(XpSharedPtr<HfCommand>());
    EXPECT_EQ(HfCommandUnfinished(XpSharedPtr<HfCommand>()).Execute(), 0x8000);
    ASSERT_EQ(Execute(unrecorded), 0);
    document->GetViewSettings()->SetPickUpColorMode(hfPickUpColorMode(3));
    // The unrecorded command is not on the undo stack, so this takes back `first`, and the 2 stays
    // in the number.
    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(document->GetViewSettings()->GetPickUpColorMode(), hfPickUpColorModeNone);
    ASSERT_EQ(Redo(), 0);
    HfExecuteCommand(Add(4));
    EXPECT_EQ(history()->GetUndoCommandCount(), 2);

    const std::vector<XpSharedPtr<HfNotification>> seen = recorder.Flush();
    const XpSharedPtr<HfCommand> fourth = history()->GetLastUndoCommand();
    const std::vector<XpSharedPtr<HfCommand>> expected = {first, unrecorded, first, first, fourth};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i]->GetId(), hfNotifyCommandExecuted);
        EXPECT_EQ(seen[i]->GetNotificationType(), 0);
        EXPECT_FALSE(seen[i]->IsWaitable());
        EXPECT_EQ(seen[i]->GetDocument(), document);
        EXPECT_EQ(seen[i]->GetObject(), expected[i]);
    }
    // The sum is 1 + 2 + 4: `first` was undone and redone, while the 5 and the 50 were not added.
    EXPECT_EQ(value.load(), 7);
}

TEST_F(Commands, StepsOfOneAdjustmentMergeIntoOneEntry)
{
    // Two steps of one kind: one entry holding both.
    ASSERT_EQ(Execute(Step(1)), 0);
    ASSERT_EQ(Execute(Step(2)), 0);
    EXPECT_EQ(history()->GetUndoCommandCount(), 1);
    EXPECT_EQ(value.load(), 3);
    ASSERT_EQ(Undo(), 0);
    EXPECT_EQ(value.load(), 0);
    ASSERT_EQ(Redo(), 0);
    EXPECT_EQ(value.load(), 3);

    // A step of another kind: the merge fails and it becomes an entry of its own.
    const XpSharedPtr<HfCommand> other = Step(10, 10006);
    ASSERT_EQ(Execute(other), 0);
    EXPECT_EQ(history()->GetUndoCommandCount(), 2);
    EXPECT_EQ(history()->GetLastUndoCommand(), other);
    // A plain command is refused even with the same code, although the wrapped AddCommand itself
    // would accept it.
    EXPECT_EQ(HfCommandUnfinished(Add(1)).MergeCommand(Add(1)), 0x8000);

    // The adjustment ends: the entry is the wrapped command, and the next step starts a new entry.
    history()->StripUnfinishedCommand();
    EXPECT_EQ(history()->GetUndoCommandCount(), 2);
    EXPECT_EQ(history()->GetLastUndoCommand()->GetId(), 10006);
    // The cast succeeds only because the wrapper is gone and the entry is the AddCommand itself.
    const XpSharedPtr<AddCommand> plain = xpshared_dynamic_cast<AddCommand>(history()->GetLastUndoCommand());
    ASSERT_TRUE(plain);
    ASSERT_EQ(Execute(Step(100, 10006)), 0);
    EXPECT_EQ(history()->GetUndoCommandCount(), 3);
    // The code 10006 matches, but the top entry is no longer unfinished, so no merge is tried. The
    // number is 3 + 10 + 100.
    EXPECT_EQ(plain->merges, 0);
    EXPECT_EQ(value.load(), 113);
}

// Merging enlarges the existing entry and adds none, so the undone 10 can still be redone; a new
// entry would have cleared the redo stack. The number goes 1, 11, 1, 3.
TEST_F(Commands, AMergedStepKeepsTheRedoStack)
{
    ASSERT_EQ(Execute(Step(1)), 0);
    ASSERT_EQ(Execute(Add(10, 10006)), 0);
    ASSERT_EQ(Undo(), 0);
    ASSERT_EQ(history()->GetRedoCommandCount(), 1);
    ASSERT_EQ(Execute(Step(2)), 0);
    EXPECT_EQ(history()->GetUndoCommandCount(), 1);
    EXPECT_EQ(history()->GetRedoCommandCount(), 1);
    EXPECT_EQ(value.load(), 3);
}

TEST_F(Commands, AnUnfinishedEntryIsDroppedOnlyForItsOwnCode)
{
    ASSERT_EQ(Execute(Add(1)), 0);
    ASSERT_EQ(Execute(Step(2)), 0);
    history()->RemoveLastUnfinishedCommand(10006);
    EXPECT_EQ(history()->GetUndoCommandCount(), 2);
    // The match is made on the wrapped command's 10005, so the wrapper's own id does not drop the
    // entry either.
    history()->RemoveLastUnfinishedCommand(hfCommandIdUnfinished);
    EXPECT_EQ(history()->GetUndoCommandCount(), 2);
    history()->RemoveLastUnfinishedCommand(10005);
    EXPECT_EQ(history()->GetUndoCommandCount(), 1);
    EXPECT_EQ(value.load(), 3); // nothing undone
    // An ordinary command on top is not an unfinished one.
    history()->RemoveLastUnfinishedCommand(10005);
    history()->StripUnfinishedCommand();
    EXPECT_EQ(history()->GetUndoCommandCount(), 1);
}

TEST_F(Commands, CommandsByIndexRunInTimeOrder)
{
    std::vector<XpSharedPtr<HfCommand>> made;
    for (int i = 0; i < 5; ++i)
    {
        made.push_back(Add(1));
        ASSERT_EQ(Execute(made.back()), 0);
    }
    ASSERT_EQ(Undo(), 0);
    ASSERT_EQ(Undo(), 0);
    // Of five commands the last two are undone. The overall index runs from the oldest across both
    // stacks, whereas the undo index counts back from the newest (0 is made[2]) and the redo index
    // starts at the next one to redo (0 is made[3]).
    for (long i = 0; i < 5; ++i)
        EXPECT_EQ(history()->GetCommandByIndex(i), made[size_t(i)]) << i;
    for (long i : {-1L, 5L})
        EXPECT_FALSE(history()->GetCommandByIndex(i)) << i;
    EXPECT_EQ(history()->GetUndoCommandByIndex(0), made[2]);
    EXPECT_EQ(history()->GetUndoCommandByIndex(2), made[0]);
    EXPECT_FALSE(history()->GetUndoCommandByIndex(3));
    EXPECT_EQ(history()->GetRedoCommandByIndex(0), made[3]);
    EXPECT_EQ(history()->GetRedoCommandByIndex(1), made[4]);
    EXPECT_FALSE(history()->GetRedoCommandByIndex(2));
    EXPECT_FALSE(history()->GetRedoCommandByIndex(-1));

    history()->ClearAllCommands();
    EXPECT_EQ(history()->GetTotalCommandCount(), 0);
    // A cleared history is not like a new one, whose save point is 0 and which is clean.
    EXPECT_EQ(history()->GetSavePoint(), HfCommandHistory::kLostSavePoint);
    EXPECT_TRUE(history()->IsDirty());
}

TEST_F(Commands, DirtyVersionsAreThoseEditedSinceTheSave)
{
    HfVersionManager* versions = document->GetVersionManager();
    versions->SetEditingVersionID(4);
    ASSERT_EQ(Execute(Add(1)), 0);
    versions->SetEditingVersionID(6);
    const XpSharedPtr<HfCommand> wrapped = Step(1);
    // The wrapper already reports the version that was being edited when the command was made,
    // before it runs.
    EXPECT_EQ(wrapped->GetEditingVersion(), 6ul);
    ASSERT_EQ(Execute(wrapped), 0);
    EXPECT_TRUE(history()->IsDirtyVersion(4));
    EXPECT_TRUE(history()->IsDirtyVersion(6));
    EXPECT_FALSE(history()->IsDirtyVersion(5));

    history()->ClearDirty();
    EXPECT_FALSE(history()->IsDirtyVersion(4));
    // The undo leaves the save point, and from then on the versions of the commands still on the
    // undo stack count as dirty: here 4.
    ASSERT_EQ(Undo(), 0);
    EXPECT_TRUE(history()->IsDirtyVersion(4));
    EXPECT_FALSE(history()->IsDirtyVersion(6)); // only on the redo stack now
}

// Threads share one history through the processor; nothing is lost and the counts add up.
TEST_F(Commands, HistoryStaysWholeUnderConcurrentUse)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
            {
                EXPECT_EQ(Execute(Add(1)), 0);
                // The offset t staggers the reads: thread 0 reads at 0, 3, 6, thread 1 at 2, 5, 8.
                // Their results are ignored, since the reads are there to run alongside the
                // writes.
                if ((i + t) % 3 == 0)
                {
                    history()->GetCommandByIndex(i);
                    history()->IsDirtyVersion(0);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(history()->GetUndoCommandCount(), kThreads * kEach);
    EXPECT_EQ(value.load(), kThreads * kEach);
}
