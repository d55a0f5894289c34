// Convert tasks without the manager: a task's abort around its conversion, the queue's order, the
// composite's chain and when it validates its tiles, and the order and priorities the tile manager
// gives the tasks of an image.

#include "HfConvertTask.h"
#include "HfConverterSimple.h"
#include "HfPixmap.h"
#include "HfProgramKind.h"
#include "HfTile.h"
#include "RecordingConverter.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

using hftest::CallLog;
using hftest::RecordingConverter;
using hftest::Task;
using hftest::Tile;

namespace
{

typedef XpRectTemplate<long> Rect;

// Empties the queue while reading it: PopFront returns a null pointer once nothing is left, and
// that ends the loop.
std::vector<long> Priorities(HfConvertTaskPriorityQueue& queue)
{
    std::vector<long> priorities;
    while (XpSharedPtr<HfConvertTask> task = queue.PopFront())
        priorities.push_back(task->GetPriority());
    return priorities;
}

} // namespace

TEST(HfConvertTask, AbortReachesTheConverterOnlyWhileItConverts)
{
    CallLog log;
    XpSharedPtr<RecordingConverter> converter(new RecordingConverter(log, 1, 0, true));
    XpSharedPtr<HfConvertTask> task(new HfConvertTask(XpSharedPtr<HfDocument>(), converter, Tile(), Tile()));
    long result = -1;
    std::thread worker([&] { result = task->Execute(); });
    // The abort must meet a running conversion; without this wait it could come before Execute
    // began and test the other case instead.
    ASSERT_TRUE(converter->WaitRunning(1));
    // Nothing opens the gate in this test, so the abort itself has to end the conversion. If it
    // did not reach the converter, the join below would hang.
    EXPECT_EQ(task->Abort(), 0);
    worker.join();
    EXPECT_EQ(result, 0x8000);
    EXPECT_EQ(converter->Aborts(), 1);
    EXPECT_TRUE(task->WasAborted());
    // Execute returns its result but does not mark the task completed; that is left to whoever
    // runs it, through SetComplete.
    EXPECT_FALSE(task->WasCompleted());

    // Aborted or completed before it runs: no conversion, and an abort does not reach the converter.
    XpSharedPtr<HfConvertTask> aborted = Task(log, 2, 0x8402);
    EXPECT_EQ(aborted->Abort(), 0);
    EXPECT_EQ(aborted->Execute(), 0);
    XpSharedPtr<HfConvertTask> completed = Task(log, 3, 0x8402);
    completed->SetComplete(0);
    EXPECT_EQ(completed->Execute(), 0);
    // Labels 2 and 3 are missing because neither of those tasks reached its converter.
    EXPECT_EQ(log.Labels(), std::vector<int>{1});
}

TEST(HfConvertTaskPriorityQueue, KeepsPrioritiesDescendingAndEqualOnesInInsertionOrder)
{
    CallLog log;
    HfConvertTaskPriorityQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    // Popping from an empty queue is allowed and yields a null pointer, which loops such as the
    // one in Priorities rely on.
    EXPECT_FALSE(queue.PopFront());

    std::vector<XpSharedPtr<HfConvertTask>> tasks;
    // Tasks 0 to 5 get these priorities in turn. The two with 7 are tasks 2 and 5, those with 5
    // are tasks 0, 1 and 3, and task 4 has 1, which gives the order 2, 5, 0, 1, 3, 4.
    for (long priority : {5, 5, 7, 5, 1, 7})
    {
        tasks.push_back(Task(log, static_cast<int>(tasks.size()), 0, priority));
        queue.PushBackWithPriority(tasks.back());
    }
    ASSERT_EQ(queue.GetCount(), 6u);
    // Pops as it compares and ends with an empty queue, so the same tasks can be pushed again for
    // the second half of the test.
    auto expectOrder = [&](const std::vector<int>& expected) {
        for (int index : expected)
        {
            XpSharedPtr<HfConvertTask> front = queue.PopFront();
            // A failed ASSERT leaves only this lambda, not the test, but it does keep the next
            // line from using a null task.
            ASSERT_TRUE(front);
            EXPECT_EQ(front.get(), tasks[index].get()) << "expected task " << index;
        }
        EXPECT_TRUE(queue.IsEmpty());
    };
    expectOrder({2, 5, 0, 1, 3, 4});

    // A priority changed from outside counts only after Sort; then the task overtakes, and the others
    // keep their relative order.
    for (const XpSharedPtr<HfConvertTask>& task : tasks)
        queue.PushBackWithPriority(task);
    // Task 4 goes from 1 to 6 while queued last. After the sort it stands behind the two tasks
    // with 7 and ahead of the three with 5.
    tasks[4]->SetPriority(6);
    queue.Sort();
    expectOrder({2, 5, 4, 0, 1, 3});
}

TEST(HfConvertTaskPriorityQueue, SortOfAnUnsortedQueueIsStable)
{
    CallLog log;
    HfConvertTaskPriorityQueue queue;
    std::vector<XpSharedPtr<HfConvertTask>> tasks;
    for (int i = 0; i < 4; ++i)
    {
        tasks.push_back(Task(log, i, 0, 10));
        queue.PushBackWithPriority(tasks.back());
    }
    // The three changes leave the queue holding 1, 10, 1, 20 from front to back, out of order in
    // several places at once, before a single Sort puts it right.
    tasks[0]->SetPriority(1);
    tasks[3]->SetPriority(20);
    tasks[2]->SetPriority(1);
    queue.Sort();
    EXPECT_EQ(Priorities(queue), (std::vector<long>{20, 10, 1, 1}));
}

TEST(HfConvertTaskComposite, ValidatesItsTilesOnlyWhenTheWholeChainSucceeded)
{
    enum Action
    {
        None,
        AbortBefore,         // the composite is aborted before it runs
        AbortDuringLastStep, // the last step succeeds while the composite is being aborted
    };
    struct Case
    {
        const char* name;
        // The index of a code is also the label of its converter, so the converted list below
        // names the steps that ran.
        std::vector<long> codes; // one step per code
        Action action;
        long result;
        std::vector<int> converted;
        bool validated;
    };
    // The chain ends at the first step that returns a failure, and its code becomes the result:
    // with 0, 0x8402, 0 steps 0 and 1 run, step 2 does not, and even the tile of the successful
    // step 0 stays invalid. hferrTileLeftInvalid is different: the composite returns 0 but leaves
    // the tile unvalidated.
    const Case cases[] = {
        {"empty", {}, None, 0, {}, false},
        {"three steps", {0, 0, 0}, None, 0, {0, 1, 2}, true},
        {"second pixmap gone", {0, 0x8402, 0}, None, 0x8402, {0, 1}, false},
        {"first fails", {0x8000, 0, 0}, None, 0x8000, {0}, false},
        {"zoom preview only", {hferrTileLeftInvalid}, None, 0, {0}, false},
        {"aborted before", {0, 0, 0}, AbortBefore, 0, {}, false},
        {"aborted before validation", {0, 0, 0}, AbortDuringLastStep, 0, {0, 1, 2}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CallLog log;
        XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(XpSharedPtr<HfDocument>()));
        std::vector<XpSharedPtr<HfTile>> tiles;
        std::vector<XpSharedPtr<RecordingConverter>> converters;
        for (std::size_t i = 0; i < c.codes.size(); ++i)
        {
            // Kept under their own type beside the tasks, because a later case sets an action on
            // the last converter.
            converters.emplace_back(new RecordingConverter(log, static_cast<int>(i), c.codes[i]));
            tiles.push_back(Tile());
            composite->AddConvertTask(
                XpSharedPtr<HfConvertTask>(new HfConvertTask(XpSharedPtr<HfDocument>(), converters.back(), Tile(), tiles.back())));
        }
        EXPECT_EQ(composite->IsEmpty(), c.codes.empty());
        ASSERT_EQ(composite->GetConvertTaskCount(), c.codes.size());
        // Steps keep the order in which they were added, and each still refers to the very tile it
        // was given.
        for (std::size_t i = 0; i < tiles.size(); ++i)
            EXPECT_EQ(composite->GetConvertTask(static_cast<unsigned long>(i))->GetDestinationTile().get(), tiles[i].get());
        if (c.action == AbortBefore)
        {
            EXPECT_EQ(composite->Abort(), 0);
        }
        // The last step itself returns 0, so the chain has no failure to stop it. The abort must
        // still be noticed between that step and the marking of the tiles.
        if (c.action == AbortDuringLastStep)
            converters.back()->During([&composite] { composite->Abort(); });

        EXPECT_EQ(composite->Execute(), c.result);
        EXPECT_EQ(log.Labels(), c.converted);
        // All or nothing: either the whole set of tiles becomes valid or none of it does, however
        // many steps succeeded.
        for (const XpSharedPtr<HfTile>& tile : tiles)
            EXPECT_EQ(tile->IsValid(), c.validated);
        // As with a plain task, running the composite does not mark it completed, whatever the
        // result.
        EXPECT_FALSE(composite->WasCompleted());
    }
}

TEST(HfConvertTaskComposite, AbortWhileTheFirstStepDevelopsStopsTheChain)
{
    CallLog log;
    // Only the first step has a gate. The other two would run straight through, so their missing
    // labels show that the chain was stopped.
    XpSharedPtr<RecordingConverter> developing(new RecordingConverter(log, 0, 0, true));
    XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(XpSharedPtr<HfDocument>()));
    std::vector<XpSharedPtr<HfTile>> tiles{Tile(), Tile(), Tile()};
    composite->AddConvertTask(XpSharedPtr<HfConvertTask>(new HfConvertTask(XpSharedPtr<HfDocument>(), developing, Tile(), tiles[0])));
    for (int i = 1; i < 3; ++i)
        composite->AddConvertTask(XpSharedPtr<HfConvertTask>(new HfConvertTask(
            XpSharedPtr<HfDocument>(), XpSharedPtr<HfConverter>(new RecordingConverter(log, i)), Tile(), tiles[i])));

    long result = -1;
    std::thread worker([&] { result = composite->Execute(); });
    // Makes sure the first step is inside its converter, so that the abort has to travel from the
    // composite to the running step.
    ASSERT_TRUE(developing->WaitRunning(1));
    EXPECT_EQ(composite->Abort(), 0);
    worker.join();

    // An abort during a step returns that step's 0x8000, whereas a composite aborted before it ran
    // returns 0.
    EXPECT_EQ(result, 0x8000);
    EXPECT_EQ(developing->Aborts(), 1);
    EXPECT_EQ(log.Labels(), std::vector<int>{0});
    for (const XpSharedPtr<HfTile>& tile : tiles)
        EXPECT_FALSE(tile->IsValid());
    EXPECT_TRUE(composite->WasAborted());
    // The abort marks the steps that had not started as well as the one that was running.
    for (unsigned long i = 0; i < composite->GetConvertTaskCount(); ++i)
        EXPECT_TRUE(composite->GetConvertTask(i)->WasAborted());
}

// The controller invalidates the tiles right after an abort, without waiting for a chain still on its
// worker: whenever the abort comes, the chain must not mark them valid afterwards.
TEST(HfConvertTaskComposite, MarksNoTileValidOnceAnAbortHasReturned)
{
    CallLog log;
    // The number of yields goes through 0 to 49 six times, moving the abort from before the chain
    // starts to after its end. A chain that looked for an abort and then marked its tiles, without
    // keeping Abort from coming in between, could fail in some of these rounds.
    for (int round = 0; round < 300; ++round)
    {
        XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(XpSharedPtr<HfDocument>()));
        std::vector<XpSharedPtr<HfTile>> tiles{Tile(), Tile()};
        for (int i = 0; i < 2; ++i)
            composite->AddConvertTask(XpSharedPtr<HfConvertTask>(new HfConvertTask(
                XpSharedPtr<HfDocument>(), XpSharedPtr<HfConverter>(new RecordingConverter(log, i)), Tile(), tiles[i])));
        std::thread worker([&] { composite->Execute(); });
        for (int spin = 0; spin < round % 50; ++spin)
            std::this_thread::yield();
        composite->Abort();
        // Done before the join on purpose: the worker may still be inside Execute, and a late
        // validation would undo this.
        for (const XpSharedPtr<HfTile>& tile : tiles)
            tile->Invalidate();
        // The tiles are checked only once the worker has ended, when no validation can follow any
        // more.
        worker.join();
        for (const XpSharedPtr<HfTile>& tile : tiles)
            ASSERT_FALSE(tile->IsValid()) << "round " << round;
    }
}

namespace
{

// Describes one task for the arranging tests: level and rectangle of its destination tile, whether
// it uses the zoom converter, and whether the pixmap is released before the arranging.
struct Planned
{
    long level;
    Rect rect;
    bool zoom = false;
    bool pixmapGone = false;
};

// These tasks are only arranged, not executed, so the converters matter for their type and not for
// what they do. The program kind is the one global setting changed here, and TearDown restores it.
class ArrangeTest : public ::testing::Test
{
protected:
    void TearDown() override { HfSetProgramKind(HfProgramKind::Browser); }

    // One task per entry, its destination tile on a pixmap of that level.
    std::deque<XpSharedPtr<HfConvertTask>> Tasks(const std::vector<Planned>& planned)
    {
        std::deque<XpSharedPtr<HfConvertTask>> tasks;
        for (const Planned& p : planned)
            tasks.push_back(Make(p));
        return tasks;
    }
    XpSharedPtr<HfConvertTask> Make(const Planned& p)
    {
        XpSharedPtr<HfPixmap> pixmap(new HfPixmapCache(hfPixmapTypeCache7));
        pixmap->SetResolution(static_cast<hfImageResolution>(p.level));
        // The fixture's list is what keeps a pixmap alive after this method returns. One left out
        // of it is released on return, and the tile is then left without its pixmap.
        if (!p.pixmapGone)
            m_pixmaps.push_back(pixmap);
        XpSharedPtr<HfConverter> converter =
            p.zoom ? XpSharedPtr<HfConverter>(new HfConverterZoomImage) : XpSharedPtr<HfConverter>(new RecordingConverter(m_log, 0));
        return XpSharedPtr<HfConvertTask>(new HfConvertTask(XpSharedPtr<HfDocument>(), converter, Tile(),
                                                            XpSharedPtr<HfTile>(new HfTile(pixmap, p.rect))));
    }
    // Index in `original` of each task of `arranged`.
    static std::vector<int> Order(const std::deque<XpSharedPtr<HfConvertTask>>& original,
                                  const std::deque<XpSharedPtr<HfConvertTask>>& arranged)
    {
        // Compares by identity. The result {1, 0} means that the second original task now comes
        // first; a task lost while arranging would make the list shorter and fail the comparison.
        std::vector<int> order;
        for (const XpSharedPtr<HfConvertTask>& task : arranged)
            for (std::size_t i = 0; i < original.size(); ++i)
                if (original[i].get() == task.get())
                    order.push_back(static_cast<int>(i));
        return order;
    }

    CallLog m_log;
    std::vector<XpSharedPtr<HfPixmap>> m_pixmaps;
};

} // namespace

TEST_F(ArrangeTest, OrdersByLevelThenVisibilityThenZoomThenDistanceFromTheCentre)
{
    struct Case
    {
        const char* name;
        std::vector<Planned> tasks;
        Rect visible;
        std::vector<int> order;
    };
    // The distances given for the first case fit doubled coordinates, left + right against the
    // visible rectangle's 0 + 600: |256 - 600| taken for both axes is 688, and |768 - 600| for
    // both is 336. In the zoom case the zoom task lies farther away, 344 against 168, and still
    // goes first.
    const Case cases[] = {
        // Distances 688 and 336: both visible, the nearer first.
        {"nearer centre", {{0, Rect(0, 0, 256, 256)}, {0, Rect(256, 256, 512, 512)}}, Rect(0, 0, 600, 600), {1, 0}},
        // The second only touches the visible rectangle.
        {"touching is not visible", {{0, Rect(0, 0, 256, 256)}, {0, Rect(256, 256, 512, 512)}}, Rect(0, 0, 256, 256), {0, 1}},
        {"level before visibility", {{3, Rect(0, 0, 256, 256)}, {0, Rect(1000, 1000, 1256, 1256)}}, Rect(0, 0, 256, 256), {1, 0}},
        {"visible before zoom", {{1, Rect(1000, 0, 1256, 256), true}, {1, Rect(512, 0, 768, 256)}}, Rect(0, 0, 600, 256), {1, 0}},
        {"zoom before nearer", {{1, Rect(256, 0, 512, 256)}, {1, Rect(0, 0, 256, 256), true}}, Rect(0, 0, 600, 256), {1, 0}},
        // A tile whose pixmap is gone counts as level 0.
        {"pixmap gone", {{2, Rect(0, 0, 256, 256)}, {3, Rect(0, 0, 256, 256), false, true}}, Rect(0, 0, 256, 256), {1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::deque<XpSharedPtr<HfConvertTask>> original = Tasks(c.tasks);
        // The arranging works in place, so it gets a copy and the original order stays available
        // for Order.
        std::deque<XpSharedPtr<HfConvertTask>> arranged = original;
        HfTileManager::ArrangeConvertTaskByVisibleRect(arranged, c.visible, 0);
        EXPECT_EQ(Order(original, arranged), c.order);
    }
}

TEST_F(ArrangeTest, PrioritiesBandTheLevelsAndCountDownWithinTheOrder)
{
    struct Case
    {
        HfProgramKind kind;
        long base;
        std::vector<long> priorities; // in the arranged order
    };
    // A priority is base + band * 10000 + place counted from the end. In the browser level 0 has
    // band 4, so the first of three tasks gets 40003 and the second 40002, while the full level
    // has band 1 and gets 10001. In the converter the bands are one lower, giving 30003 and 1. A
    // base of 110000 is simply added.
    const Case cases[] = {
        {HfProgramKind::Browser, 0, {40003, 40002, 10001}},
        {HfProgramKind::Converter, 0, {30003, 30002, 1}},
        {HfProgramKind::Browser, 110000, {150003, 150002, 120001}},
    };
    for (const Case& c : cases)
    {
        HfSetProgramKind(c.kind);
        // The full level is listed first although it is the least urgent, so the arranging has to
        // move it to the end.
        std::deque<XpSharedPtr<HfConvertTask>> tasks = Tasks(
            {{hfImageResolutionBrowserFull, Rect(0, 0, 256, 256)}, {0, Rect(0, 0, 256, 256)}, {0, Rect(256, 0, 512, 256)}});
        // A value outside the expected results, so that a task whose priority was not set would
        // show up.
        for (const XpSharedPtr<HfConvertTask>& task : tasks)
            task->SetPriority(-7);
        HfTileManager::ArrangeConvertTaskByVisibleRect(tasks, Rect(0, 0, 256, 256), c.base);
        std::vector<long> priorities;
        for (const XpSharedPtr<HfConvertTask>& task : tasks)
            priorities.push_back(task->GetPriority());
        EXPECT_EQ(priorities, c.priorities) << "base " << c.base;
    }

    std::deque<XpSharedPtr<HfConvertTask>> none;
    // An empty deque is accepted and stays empty.
    HfTileManager::ArrangeConvertTaskByVisibleRect(none, Rect(0, 0, 256, 256), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(ArrangeTest, InRowOrderTheLevelComesFirstThenTheTopThenTheLeft)
{
    HfSetProgramKind(HfProgramKind::Browser);
    const std::deque<XpSharedPtr<HfConvertTask>> original = Tasks({{3, Rect(256, 256, 512, 512)},
                                                                   {3, Rect(512, 0, 768, 256)},
                                                                   {3, Rect(0, 256, 256, 512)},
                                                                   {2, Rect(256, 256, 512, 512)},
                                                                   {3, Rect(0, 0, 256, 256)}});
    std::deque<XpSharedPtr<HfConvertTask>> arranged = original;
    HfTileManager::ArrangeConvertTaskByRows(arranged, 100);
    // Task 3 leads through its lower level 2. Of the level 3 tasks, 4 and 1 have top 0 and go by
    // left edge, 0 before 512; then 2 and 0 have top 256, again from left to right.
    EXPECT_EQ(Order(original, arranged), (std::vector<int>{3, 4, 1, 2, 0}));
    std::vector<long> priorities;
    for (const XpSharedPtr<HfConvertTask>& task : arranged)
        priorities.push_back(task->GetPriority());
    // Same scheme as above with base 100 and five tasks: level 2 has band 2, so the first gets 100
    // + 20000 + 5, and the level 3 tasks count down from 100 + 10000 + 4.
    EXPECT_EQ(priorities, (std::vector<long>{20105, 10104, 10103, 10102, 10101}));
}

TEST_F(ArrangeTest, ACompositeIsPlacedByItsLastStepAndStaysInTheDeque)
{
    // Its first step's tile is far off screen at level 0, its last one visible at level 1; the plain
    // task at level 1 lies off screen.
    XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(XpSharedPtr<HfDocument>()));
    composite->AddConvertTask(Make({0, Rect(5000, 5000, 5256, 5256)}));
    // This last step decides the place. Judged by its first step the composite would count as
    // level 0 and land in the band above.
    composite->AddConvertTask(Make({1, Rect(0, 0, 256, 256)}));
    XpSharedPtr<HfConvertTask> plain = Make({1, Rect(2000, 0, 2256, 256)});
    // Without steps, an empty composite has no tile: level 0, not visible.
    XpSharedPtr<HfConvertTask> empty(new HfConvertTaskComposite(XpSharedPtr<HfDocument>()));
    XpSharedPtr<HfConvertTask> noTile(new HfConvertTask(XpSharedPtr<HfDocument>(),
                                                        XpSharedPtr<HfConverter>(new RecordingConverter(m_log, 0)),
                                                        Tile(), XpSharedPtr<HfTile>()));

    const std::deque<XpSharedPtr<HfConvertTask>> original{plain, composite, empty};
    std::deque<XpSharedPtr<HfConvertTask>> arranged = original;
    HfTileManager::ArrangeConvertTaskByVisibleRect(arranged, Rect(0, 0, 512, 512), 0);
    // The empty composite leads through its level 0. The other two share level 1, where the
    // visible composite goes ahead of the plain task off screen.
    EXPECT_EQ(Order(original, arranged), (std::vector<int>{2, 1, 0}));
    // Second of three tasks, hence 2, and band 3 for level 1.
    EXPECT_EQ(composite->GetPriority(), 2 + 3 * 10000);

    std::deque<XpSharedPtr<HfConvertTask>> single{noTile};
    HfTileManager::ArrangeConvertTaskByVisibleRect(single, Rect(0, 0, 512, 512), 0);
    // A null destination tile is accepted and counts as level 0 like the empty composite: band 4,
    // and place 1 as the only task.
    EXPECT_EQ(noTile->GetPriority(), 1 + 4 * 10000);
}
