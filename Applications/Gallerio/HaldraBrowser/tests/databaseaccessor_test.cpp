// The database accessor (requests, command control, items made for files), the notification sender
// (order, stop) and the four browser commands (what each posts for each outcome).

#include "HbCommandContents.h"
#include "HbCommandQueue.h"
#include "HbCommandScheduler.h"
#include "HbContentsNotification.h"
#include "HbContentsNotificationSender.h"
#include "HbDatabaseAccessor.h"
#include "HbPixmapKeeper.h"
#include "HbTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "HfTestApplication.h"
#include "PropertyFixture.h"

namespace
{

using hbtest::Text;
using hbtest::WaitFor;

// The item has a name but no parent, and no file behind it is read.
XpSharedPtr<HbContents> Item(const std::string& name)
{
    return XpSharedPtr<HbContents>(new HbContents(XpStringT<char>(name.c_str()), XpSharedPtr<HbContents>()));
}

// Whether a thread of this process is blocked (state S in its stat line).
bool ThreadSleeps(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name stands in parentheses and may contain a closing one itself, so the last one
    // is searched for. The state letter follows it after one space. If the file cannot be read,
    // the line is empty and the answer is false.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

HbCTP Path(const std::string& name)
{
    return HbCTP(XpStringT<char>(name.c_str()));
}

// A notice as an observer saw it.
struct Seen
{
    std::string observer;
    long type;
    long state;
    long detail;
    // Kept only to compare identity or test for null; it does not keep the item alive.
    HbContents* item;
    std::string path;
};

// Records every notice; a notice of type 99 only marks that everything posted before it has arrived.
class Recorder : public HbContentsObserver
{
public:
    // Recorders given the same list and lock write into one sequence, which shows the order across
    // observers. The list and its lock must be passed together: with a shared list alone, each
    // recorder would guard it with a different mutex.
    explicit Recorder(std::string name = "A", std::vector<Seen>* shared = nullptr, std::mutex* sharedLock = nullptr)
        : m_name(std::move(name)), m_seen(shared != nullptr ? shared : &m_own),
          m_lock(sharedLock != nullptr ? sharedLock : &m_ownLock)
    {
    }
    long Update(HbContentsNotification* n) override
    {
        // The body runs before the lock is taken, so a body that blocks the sender's thread does
        // not also block Take or markers on the test's thread.
        if (m_body)
            m_body();
        std::lock_guard<std::mutex> hold(*m_lock);
        if (n->GetType() == 99)
        {
            ++m_markers;
            return 0;
        }
        // The values are copied out because the notice itself need not live longer than its
        // delivery.
        m_seen->push_back({m_name, n->GetType(), n->GetState(), n->GetDetailInfo(), n->GetParent().get(),
                           Text(n->GetDetailInfoCTP().ToString())});
        return 0;
    }
    // Empties the list as it reads, so each call returns only what arrived since the last one.
    // With a shared list it takes the notices of the other recorders too.
    std::vector<Seen> Take()
    {
        std::lock_guard<std::mutex> hold(*m_lock);
        std::vector<Seen> seen;
        seen.swap(*m_seen);
        return seen;
    }
    // Waits until the notices posted so far have reached this observer.
    void Sync(HbContentsNotificationSender& sender)
    {
        // The count is read before the marker is posted; read afterwards, it could already include
        // the marker and the wait would never end. The method relies on delivery in posting order
        // and on this recorder being attached to the given sender.
        const int before = markers();
        sender.PostNotification(
            new HbContentsNotification(static_cast<CNType>(99), CNStateDone, XpSharedPtr<HbContents>(), 0, HbCTP()));
        ASSERT_TRUE(WaitFor([&] { return markers() > before; }));
    }

    // Called on the thread that delivers, for markers as well. It is read without the lock, so it
    // must be set before the recorder is attached.
    std::function<void()> m_body;

private:
    int markers()
    {
        std::lock_guard<std::mutex> hold(*m_lock);
        return m_markers;
    }

    std::string m_name;
    std::vector<Seen> m_own;
    std::mutex m_ownLock;
    // Points to the recorder's own list unless a shared one was passed, and m_lock likewise to its
    // own mutex or the shared one.
    std::vector<Seen>* m_seen;
    std::mutex* m_lock;
    int m_markers = 0;
};

// An accessor over a map of items whose read operations answer what the test sets.
class TestAccessor : public HbDatabaseAccessor
{
public:
    using HbDatabaseAccessor::HbDatabaseAccessor;

    // The tests change the map while the decode thread may be looking items up, so each access
    // takes the lock.
    void Add(const std::string& name, const XpSharedPtr<HbContents>& item)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_items[name] = item;
    }
    void Remove(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_items.erase(name);
    }

    // Each path counts as a file path, and its first component is that file path.
    bool IsFilePathCTP(const HbCTP&) override { return true; }
    XpStringT<char> FilePathFromCTP(const HbCTP& path) override { return path.Get(0); }
    // Takes no lock of its own: ContentsGet locks, and locking the same std::mutex twice on one
    // thread is not allowed.
    bool ContentsContains(const HbCTP& path) override { return static_cast<bool>(ContentsGet(path)); }
    // The pointer is returned by value, so a caller can go on using an item that Remove drops from
    // the map right afterwards. A missing name gives a null pointer.
    XpSharedPtr<HbContents> ContentsGet(const HbCTP& path) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_items.find(Text(path.Get(0)));
        return found != m_items.end() ? found->second : XpSharedPtr<HbContents>();
    }
    XpSharedPtr<HbContentsVector> ContentsGetAll() override { return XpSharedPtr<HbContentsVector>(); }
    bool IsExistContents(const HbCTP& path) override { return ContentsContains(path); }
    // Operations that these tests do not steer answer 0xC001 instead of 0, so an unexpected call
    // does not look like a success.
    long RemoveContents(const HbCTP&) override { return 0xC001; }
    bool IsReadOnly(XpSharedPtr<HbContents>) override { return false; }

    long CommandEnumContents(XpSharedPtr<HbContents>, EnumType) override { return enumResult.load(); }
    long CommandReadFileInfo(XpSharedPtr<HbContents>) override { return 0xC001; }
    long CommandReadTiffInfo(XpSharedPtr<HbContents>) override { return 0xC001; }
    long CommandReadThumbnail(XpSharedPtr<HbContents>, bool) override { return readResult.load(); }
    long CommandReadFineThumbnail(XpSharedPtr<HbContents>, bool) override { return 0xC001; }
    // Counts the call and keeps the requested size, so a test can see whether a command reached
    // the accessor at all and with which size.
    long CommandReadLargeImage(XpSharedPtr<HbContents>, const XpSizeTemplate<long>& size, bool) override
    {
        largeReads.fetch_add(1);
        largeSize = size;
        return readResult.load();
    }
    long CommandReadVersionThumbnail(XpSharedPtr<HbContents>, bool, long) override { return readResult.load(); }
    long CommandRotateImage(XpSharedPtr<HbContents>, xpRotateDirection) override { return 0xC001; }
    long CommandRotateImage(XpSharedPtr<HbContentsVector>, xpRotateDirection) override { return 0xC001; }
    long CommandModifyDateTimeTag(XpSharedPtr<HbContents>, const XpDateTime&, unsigned short) override
    {
        return 0xC001;
    }
    long CommandModifyDateTimeTag(XpSharedPtr<HbContentsVector>, XpSharedPtr<std::vector<XpDateTime>>,
                                  unsigned short) override
    {
        return 0xC001;
    }
    long CommandChangeRanking(XpSharedPtr<HbContents>, HbRanking) override { return 0xC001; }
    long CommandDeleteContents(XpSharedPtr<HbContents>) override { return 0xC001; }
    long CommandDeleteContents(XpSharedPtr<HbContentsVector>) override { return 0xC001; }
    long CommandCopyContents(XpSharedPtr<HbContentsVector>, const XpStringT<char>&) override { return 0xC001; }
    long CommandToggleLabel(XpSharedPtr<HbContents>, HbLabel) override { return 0xC001; }
    long CommandChangeLabel(XpSharedPtr<HbContents>, HbLabel) override { return 0xC001; }
    void SetVisibleFileType(std::list<XpFileType>& types) override { m_visibleTypes = types; }
    void SetVisibleFileTypeMask(XpFileType) override {}
    void SetVisibleAllFileType() override { m_visibleTypes = m_supportedTypes; }
    void enumSupportedTypes(std::list<XpFileType>& types) override
    {
        // The only two types offered. A test relies on TIFF being visible after Initialize and a
        // folder not being visible.
        types = {xpFileTypeJpegByExtension, xpFileTypeTiff};
    }

    // Atomic because the test's thread sets the answers while commands on the decode thread read
    // them.
    std::atomic<long> enumResult{0};
    std::atomic<long> readResult{0};
    std::atomic<int> largeReads{0};
    // A plain value without a lock: read it only on the thread that ran the command, or once that
    // command is known to be finished.
    XpSizeTemplate<long> largeSize;

private:
    std::mutex m_lock;
    std::map<std::string, XpSharedPtr<HbContents>> m_items;
};

// The core's three objects in their order of creation; torn down sender first, then the decode thread.
struct Core
{
    explicit Core(HbContentsNotificationSender* ownSender = nullptr)
        : keeper(new HbPixmapKeeper), accessor(&scheduler, ownSender != nullptr ? ownSender : &sender, keeper)
    {
        sender.AttachObserver(&recorder);
    }
    ~Core()
    {
        // The members are destroyed in reverse order, the recorder first and then the accessor.
        // Both threads must have ended by then, or a late delivery would reach a recorder that no
        // longer exists and a running command would use a destroyed accessor.
        sender.StopThreadAndWait();
        scheduler.DestroyThreadAndWait();
    }
    // The sender and the scheduler are declared before the accessor because it receives pointers
    // to both; they also outlive it.
    HbContentsNotificationSender sender;
    HbCommandScheduler scheduler;
    XpSharedPtr<HbPixmapKeeper> keeper;
    TestAccessor accessor;
    Recorder recorder;
};

// ---- notifications and the sender -----------------------------------------------------------

TEST(ContentsNotification, KeepsWhatItWasBuiltWith)
{
    const XpSharedPtr<HbContents> item = Item("a");
    const XpSharedPtr<HbContentsVector> children(new HbContentsVector);
    // This constructor takes no children, so GetChildren must give null and not an empty vector.
    const HbContentsNotification without(CNTypeUpdate, CNStateError, item, 0x304, Path("p"));
    EXPECT_FALSE(without.GetChildren());
    EXPECT_EQ(without.GetParent(), item);
    EXPECT_EQ(Text(without.GetDetailInfoCTP().ToString()), "p");
    const HbContentsNotification with(CNTypeDelete, CNStateDone, XpSharedPtr<HbContents>(), children, 1, HbCTP());
    EXPECT_EQ(with.GetChildren(), children);
    EXPECT_EQ(with.GetType(), CNTypeDelete);
    EXPECT_EQ(with.GetDetailInfo(), 1);
}

TEST(ContentsNotificationSender, DeliversInPostingOrderToObserversInAttachmentOrder)
{
    // Both recorders write into one list, since two separate lists could not show that A comes
    // before B for each notice.
    std::vector<Seen> seen;
    std::mutex lock;
    Recorder a("A", &seen, &lock);
    Recorder b("B", &seen, &lock);
    Recorder never("C", &seen, &lock);
    HbContentsNotificationSender sender;
    sender.AttachObserver(&a);
    sender.AttachObserver(&b);
    sender.DetachObserver(&never); // absent: ignored
    for (long detail = 1; detail <= 3; ++detail)
        sender.PostNotification(new HbContentsNotification(CNTypeUpdate, CNStateDone, XpSharedPtr<HbContents>(),
                                                           detail, HbCTP()));
    // Waiting for A is enough: the marker follows the third notice, and that one reaches B before
    // the sender turns to the marker.
    a.Sync(sender);
    std::vector<std::string> order;
    for (const Seen& s : a.Take())
        order.push_back(s.observer + std::to_string(s.detail));
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "B1", "A2", "B2", "A3", "B3"}));

    sender.DetachObserver(&a);
    sender.PostNotification(
        new HbContentsNotification(CNTypeUpdate, CNStateDone, XpSharedPtr<HbContents>(), 4, HbCTP()));
    // A is detached and would no longer see a marker, so the wait has to go through B.
    b.Sync(sender);
    const std::vector<Seen> after = b.Take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].observer, "B");
}

TEST(ContentsNotificationSender, StopCompletesTheDeliveryInProgressAndDropsThePending)
{
    // Static because a local class cannot use the automatic variables of the function around it.
    static std::atomic<int> destroyed{0};
    class Counted : public HbContentsNotification
    {
    public:
        explicit Counted(long detail)
            : HbContentsNotification(CNTypeUpdate, CNStateDone, XpSharedPtr<HbContents>(), detail, HbCTP())
        {
        }
        ~Counted() override { destroyed.fetch_add(1); }
    };
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    Recorder observer;
    // Holds the sender's thread inside the first delivery until the test lets it go, so the second
    // and third notices are certain to be still pending.
    observer.m_body = [&] {
        inside = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    {
        // The inner scope ends the sender's life before the last checks, while the observer
        // outlives it.
        HbContentsNotificationSender sender;
        sender.AttachObserver(&observer);
        sender.PostNotification(new Counted(1));
        ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
        sender.PostNotification(new Counted(2));
        sender.PostNotification(new Counted(3));
        std::atomic<pid_t> stopperTid{0};
        std::thread stopper([&] {
            // The identifier has to be taken on the stopping thread itself; the test's thread then
            // uses it to watch that thread's state.
            stopperTid = gettid();
            EXPECT_EQ(sender.StopThreadAndWait(), 0);
        });
        // Released only once the stopper sleeps in its join, that is after it asked the thread to stop:
        // a fixed pause lost that race on a busy machine.
        ASSERT_TRUE(WaitFor([&] { return stopperTid != 0 && ThreadSleeps(stopperTid); }));
        release = true;
        stopper.join();
        // Only the delivered notice has been destroyed at this point. The two pending ones are not
        // delivered and are freed when the sender goes out of scope, which brings the count to 3
        // below.
        EXPECT_EQ(destroyed.load(), 1);
        // Stopping a second time returns 0 as well, so an explicit stop may come before other
        // cleanup.
        EXPECT_EQ(sender.StopThreadAndWait(), 0);
    }
    const std::vector<Seen> seen = observer.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].detail, 1);
    EXPECT_EQ(destroyed.load(), 3);
}

// ---- the accessor --------------------------------------------------------------------------------

TEST(DatabaseAccessor, RequestsAreCheckedBeforeAnythingIsQueued)
{
    Core core;
    // With the scheduler suspended, accepted requests do not run, and the queue can be inspected.
    core.scheduler.Suspend(false);
    const XpSharedPtr<HbContents> item = Item("held");
    core.accessor.Add("held", item);
    EXPECT_FALSE(core.accessor.IsInitialized());
    // Before Initialize even a request for an existing item is refused, with 0xC003.
    EXPECT_EQ(core.accessor.EnumContents(Path("held"), 0), 0xC003);
    EXPECT_EQ(core.accessor.Initialize(), 0);
    EXPECT_TRUE(core.accessor.IsVisibleFileType(xpFileTypeTiff));
    EXPECT_FALSE(core.accessor.IsVisibleFileType(xpFileTypeFolder));
    // An unknown path is refused at the request with 0xC202, and a command type that is not one of
    // the three reads with 0xC002. Neither leaves anything in the queue.
    EXPECT_EQ(core.accessor.EnumContents(Path("gone"), 0), 0xC202);
    for (HbCommand::Type type : {0x301L, 0x303L, 0x307L, 0L})
        EXPECT_EQ(core.accessor.EnumContentsProperty(item, type, false, false, 0), 0xC002) << type;
    EXPECT_FALSE(core.scheduler.GetCommandQueue().HasCommand(HbCommandQueue::QueueNormal));

    // Four good requests: one is popped and held at the gate, the rest wait until the abort drops them.
    EXPECT_EQ(core.accessor.EnumContents(Path("held"), 0), 0);
    for (HbCommand::Type type : {0x304L, 0x305L, 0x306L})
        EXPECT_EQ(core.accessor.EnumContentsProperty(item, type, false, false, 1), 0) << type;
    EXPECT_FALSE(core.accessor.IsEnumAborted());
    // The abort sets the flag and empties the queue, although the scheduler is still suspended.
    EXPECT_EQ(core.accessor.AbortEnumContents(HbCTP()), 0);
    EXPECT_TRUE(core.accessor.IsEnumAborted());
    EXPECT_FALSE(core.scheduler.GetCommandQueue().HasCommand(HbCommandQueue::QueueNormal));
    core.scheduler.Resume();
    core.recorder.Sync(core.sender);
    // An enumeration posts two notices, one at its start and one at its end, which is where the
    // limit of 2 comes from.
    EXPECT_LE(core.recorder.Take().size(), 2u); // at most the one that had been popped already
}

TEST(DatabaseAccessor, SuspendResumeAndAbortDriveTheCommandGate)
{
    Core core;
    HbDatabaseAccessor& accessor = core.accessor;
    struct Step
    {
        std::function<long()> call;
        long expected;
    };
    // The steps share one gate, so each depends on the state the previous one left. Resuming an
    // open gate or suspending a closed one answers 0xC300 and changes nothing: the second suspend
    // still needs only one resume. At an open gate the wait returns at once.
    const Step steps[] = {
        {[&] { return accessor.ResumeCommand(HbCTP()); }, 0xC300},
        {[&] { return accessor.SuspendCommand(HbCTP()); }, 0},
        {[&] { return accessor.SuspendCommand(HbCTP()); }, 0xC300},
        {[&] { return accessor.ResumeCommand(HbCTP()); }, 0},
        {[&] { return accessor.ResumeCommand(HbCTP()); }, 0xC300},
        {[&] { return accessor.WaitIfSuspend(); }, 0},
    };
    for (const Step& step : steps)
        EXPECT_EQ(step.call(), step.expected) << &step - steps;

    // An abort wakes an operation waiting at the closed gate and lets it see the flag.
    ASSERT_EQ(accessor.SuspendCommand(HbCTP()), 0);
    std::atomic<bool> sawAbort{false};
    std::thread operation([&] {
        accessor.WaitIfSuspend();
        sawAbort = accessor.IsAbortCommand();
    });
    // Gives the thread time to arrive at the gate, so that the abort most likely finds it waiting
    // there.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(accessor.AbortCommand(HbCTP()), 0);
    operation.join();
    EXPECT_TRUE(sawAbort.load());
    // StartCommand clears the abort flag. It comes after the join, since the thread could
    // otherwise read the flag when it is already cleared.
    EXPECT_EQ(accessor.StartCommand(), 0);
    EXPECT_FALSE(accessor.IsAbortCommand());
}

// The flags are written by the main thread and polled by long operations on the decode thread.
TEST(DatabaseAccessor, FlagsAreReadWhileTheyChange)
{
    Core core;
    std::atomic<bool> done{false};
    std::thread poller([&] {
        long seen = 0;
        // The sum merely gives the reads a use. What matters is that all three flags are read
        // while the other thread writes them.
        while (!done)
            seen += core.accessor.IsAbortCommand() + core.accessor.IsEnumAborted() + core.accessor.IsInitialized();
        EXPECT_GE(seen, 0);
    });
    for (int i = 0; i < 1000; ++i)
    {
        core.accessor.AbortCommand(HbCTP());
        core.accessor.StartCommand();
    }
    core.accessor.Initialize();
    core.accessor.AbortEnumContents(HbCTP());
    done = true;
    poller.join();
    EXPECT_TRUE(core.accessor.IsEnumAborted());
}

class CreateContentsTest : public hftest::ApplicationTest
{
protected:
    // Writes a small JPEG whose Exif data holds the model, the date, the lens code and the rating,
    // and returns its path. A value of -1 leaves the tag out. With makerLensName it also carries a
    // lens specification, from which a name can be derived without the lens table.
    std::string WriteJpeg(const std::string& name, int64_t lensCode, int64_t rate, bool makerLensName = false)
    {
        propfixture::Exif e;
        e.model = "VX-Z258";
        e.dateTimeOriginal = "2025:03:04 05:06:07";
        e.lensCode = lensCode;
        e.rating = rate;
        if (makerLensName)
            e.lensSpec = {0x01, 0x00, 0x18, 0x00, 0x70, 0x35, 0x56, 0x00};
        const std::string path = m_folder.Path(name);
        propfixture::WriteBytes(path, propfixture::WithApp1(rawfixture::MakeJpeg(16, 16), propfixture::ExifTiff(e)));
        return path;
    }
};

TEST_F(CreateContentsTest, LensNameFromTheLensTableAndRatingFromTheRate)
{
    struct Case
    {
        const char* name;
        // Says which of the two lens tables the case belongs to: the one with an entry for code 25
        // or the one without.
        bool tableHas25;
        int64_t lensCode;
        int64_t rate; // -1: no rate tag, which reads as 0
        std::string lens;
        HbRanking ranking;
    };
    // A listed code gives its own entry, an unlisted one the "Other" entry, and no code an empty
    // name even though "Other" exists. Rates 1 to 5 become rankings 0 to 4, so 5 gives 4. A rate
    // of 0, a missing one, or 6, which is out of range, gives -3.
    const Case cases[] = {
        {"listed", true, 25, 5, "Lens 25", 4},
        {"other", false, 25, 1, "Other lens", 0},
        {"nocode", true, -1, 0, "", -3},
        {"six", true, 25, 6, "Lens 25", -3},
        {"notag", true, 25, -1, "Lens 25", -3},
    };
    // One application run for each lens table. The table is written before StartBrowser, and the
    // application is closed at the end of the pass so that the next one starts with the other
    // table.
    for (bool tableHas25 : {true, false})
    {
        hftest::Texts lenses = {{"LensTable/Other", "Other lens"}, {"LensTable/24", "Lens 24"}};
        if (tableHas25)
            lenses.push_back({"LensTable/25", "Lens 25"});
        Resource("LensTable.xml", lenses);
        StartBrowser();
        Core core;
        for (const Case& c : cases)
        {
            if (c.tableHas25 != tableHas25)
                continue;
            SCOPED_TRACE(c.name);
            const std::string path = WriteJpeg(std::string(c.name) + ".jpg", c.lensCode, c.rate);
            const XpSharedPtr<HbContents> item = core.accessor.createContents(XpStringT<char>(path.c_str()));
            ASSERT_TRUE(item);
            EXPECT_EQ(Text(item->GetName()), path);
            EXPECT_FALSE(item->GetParent());
            // The new item shares the accessor's keeper, the same object and not one of its own.
            EXPECT_EQ(item->GetPixmapKeeper(), core.keeper);
            EXPECT_EQ(Text(item->GetLensName()), c.lens);
            EXPECT_EQ(item->GetRanking(), c.ranking);
            EXPECT_EQ(Text(item->GetModel()), "VX-Z258");
            EXPECT_EQ(item->GetDateTimeOriginal().GetYear(), 2025);
        }
        HfUninitializeApplication();
    }
}

TEST_F(CreateContentsTest, MakerNoteLensNameWinsAndUnservedFilesGetOnlyTheirPath)
{
    Resource("LensTable.xml", {{"LensTable/25", "Lens 25"}});
    StartBrowser();
    Core core;
    const std::string named = WriteJpeg("named.jpg", 25, 3, true);
    const XpSharedPtr<HbContents> item = core.accessor.createContents(XpStringT<char>(named.c_str()));
    // The exact text is left open. It is enough that there is a name and that it is not the
    // table's, although the file also carries the listed code 25.
    EXPECT_NE(Text(item->GetLensName()), "");
    EXPECT_NE(Text(item->GetLensName()), "Lens 25");
    // The rating is read as in the other files: rate 3 gives ranking 2.
    EXPECT_EQ(item->GetRanking(), 2);

    // A file of an unsupported kind still yields an item with its path and the keeper. The model
    // stays empty and the ranking unrated.
    const std::string text = m_folder.Path("notes.txt");
    propfixture::WriteBytes(text, {'x'});
    const XpSharedPtr<HbContents> plain = core.accessor.createContents(XpStringT<char>(text.c_str()));
    EXPECT_EQ(Text(plain->GetName()), text);
    EXPECT_EQ(plain->GetPixmapKeeper(), core.keeper);
    EXPECT_EQ(Text(plain->GetModel()), "");
    EXPECT_EQ(plain->GetRanking(), hbRankingUnrated);
}

// ---- the commands ----------------------------------------------------------------------------------

TEST(BrowserCommands, EachOutcomePostsItsNotices)
{
    Core core;
    const XpSharedPtr<HbContents> item = Item("a");
    core.accessor.Add("a", item);
    item->SetPixmapKeeper(core.keeper);
    // The large-image command has no size argument; it asks for the size stored in the item's
    // keeper. That is why the item needs the keeper set, and why 640 by 480 is checked at the end.
    core.keeper->SetLargeImageSize(XpSizeTemplate<long>(640, 480));
    using Expect = std::vector<std::tuple<long, long, long, bool, std::string>>; // type, state, detail, item, path
    struct Case
    {
        const char* what;
        long result;
        // A function and not a ready command, so that each command is built only after the answers
        // for its case are set.
        std::function<HbCommand*()> make;
        Expect posted;
    };
    TestAccessor* accessor = &core.accessor;
    const XpSharedPtr<HbContents> none;
    // An enumeration posts state 2 with the path, then 4 for success, 6 for 0xC402 or 5 for
    // another failure. Thumbnail reads post one notice, with state 1 or 5. The limit lies between
    // 0x3FFF, still a success, and 0x4000. A large image posts only on success. In the first case
    // 0xC202 comes from the missing item, not from the accessor's answer, which is 0.
    const Case cases[] = {
        {"enum, gone", 0, [&] { return new HbCommandEnumContents(Path("gone"), 0, accessor); },
         {{1, 2, 0, false, "gone"}, {1, 5, 0xC202, false, ""}}},
        {"enum, 1 is success", 0x0001, [&] { return new HbCommandEnumContents(Path("a"), 0, accessor); },
         {{1, 2, 0, true, "a"}, {1, 4, 0, true, "a"}}},
        {"enum, aborted", 0xC402, [&] { return new HbCommandEnumContents(Path("a"), 0, accessor); },
         {{1, 2, 0, true, "a"}, {1, 6, 0, true, ""}}},
        {"enum, failed", 0x8123, [&] { return new HbCommandEnumContents(Path("a"), 0, accessor); },
         {{1, 2, 0, true, "a"}, {1, 5, 0x8123, true, ""}}},
        {"thumbnail", 0, [&] { return new HbCommandReadThumbnail(item, accessor, false); }, {{2, 1, 0x304, true, ""}}},
        {"thumbnail present", 0xC401, [&] { return new HbCommandReadThumbnail(item, accessor, false); },
         {{2, 5, 0x304, true, ""}}},
        {"version", 0x3FFF, [&] { return new HbCommandReadVersionThumbnail(item, accessor, true, 2); },
         {{2, 1, 0x305, true, ""}}},
        {"version failed", 0x4000, [&] { return new HbCommandReadVersionThumbnail(item, accessor, true, 2); },
         {{2, 5, 0x305, true, ""}}},
        {"large", 0, [&] { return new HbCommandReadLargeImage(item, accessor, false); }, {{2, 1, 0x306, true, ""}}},
        {"large present", 0xC002, [&] { return new HbCommandReadLargeImage(item, accessor, false); }, {}},
        {"large without item", 0, [&] { return new HbCommandReadLargeImage(none, accessor, false); }, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        core.accessor.enumResult = c.result;
        core.accessor.readResult = c.result;
        HbCommand* command = c.make();
        // Runs directly on the test's thread and not through the scheduler, so the command has
        // posted everything by the time the marker goes out, and the test deletes it.
        command->Execute();
        delete command;
        core.recorder.Sync(core.sender);
        Expect posted;
        for (const Seen& s : core.recorder.Take())
        {
            posted.emplace_back(s.type, s.state, s.detail, s.item == item.get(), s.path);
        }
        EXPECT_EQ(posted, c.posted);
    }
    // Three large-image cases ran but only two reached the accessor: without an item the command
    // ends before it reads.
    EXPECT_EQ(core.accessor.largeReads.load(), 2);
    EXPECT_EQ(core.accessor.largeSize.w, 640);
    EXPECT_EQ(core.accessor.largeSize.h, 480);
}

// The version-thumbnail command runs as a thumbnail read; an enumeration has no item.
TEST(BrowserCommands, CancellingByThumbnailTypeOrByItemsSparesWhatItShould)
{
    Core core;
    const XpSharedPtr<HbContents> item = Item("a");
    XpSharedPtr<HbContentsVector> items(new HbContentsVector);
    items->push_back(item);
    struct Case
    {
        const char* what;
        std::function<void(HbCommandQueue&)> cancel;
        std::vector<long> remaining;
    };
    const Case cases[] = {
        {"by type", [](HbCommandQueue& q) { q.CancelNormalCommandsByType(0x304); }, {0x301, 0x306}},
        {"by items", [&](HbCommandQueue& q) { q.CancelNormalCommands(items, 0); }, {0x301}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A separate queue that no thread serves, so the commands stay in it until the test
        // cancels or pops them.
        HbCommandQueue queue;
        queue.PushBack(new HbCommandEnumContents(Path("a"), 0, &core.accessor));
        queue.PushBack(new HbCommandReadThumbnail(item, &core.accessor, false));
        queue.PushBack(new HbCommandReadLargeImage(item, &core.accessor, false));
        queue.PushBack(new HbCommandReadVersionThumbnail(item, &core.accessor, false, 1));
        c.cancel(queue);
        std::vector<long> types;
        // Pop returns null once the queue is empty, which ends the loop. A popped command belongs
        // to the caller, who deletes it.
        while (HbCommand* command = queue.Pop())
        {
            types.push_back(command->GetType());
            delete command;
        }
        EXPECT_EQ(types, c.remaining);
    }
}

// Enumerations through the decode thread while the database loses items: every started notice is
// followed at once by exactly one of finished, aborted or error.
TEST(BrowserCommands, EveryStartedEnumerationEndsExactlyOnce)
{
    Core core;
    core.accessor.Initialize();
    for (int i = 0; i < 200; ++i)
        core.accessor.Add(std::to_string(i), Item(std::to_string(i)));
    // Suspended while the requests go in and items are taken away, so that the removals come
    // before the enumerations run.
    core.scheduler.Suspend(false);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(core.accessor.EnumContents(Path(std::to_string(i)), 0), 0);
    // Removes numbers 0, 3 and so on up to 198, which is 67 items. Their requests were accepted
    // while the items still existed; the commands look them up again when they run and end in an
    // error. The other 133 get the answer set below and end as aborted.
    for (int i = 0; i < 200; i += 3)
        core.accessor.Remove(std::to_string(i));
    core.accessor.enumResult = 0xC402;
    core.scheduler.Resume();
    ASSERT_TRUE(WaitFor([&] { return !core.scheduler.GetCommandQueue().HasCommand(HbCommandQueue::QueueNormal); }));
    // An empty queue does not mean that the last popped command has finished. The scheduler is
    // suspended before the marker is posted, so that no notice of that command comes after it.
    core.scheduler.Suspend(true);
    core.recorder.Sync(core.sender);
    const std::vector<Seen> seen = core.recorder.Take();
    // 200 enumerations with a start and an end notice each.
    ASSERT_EQ(seen.size(), 400u);
    // One decode thread runs the commands one after another and the sender keeps the posting
    // order, so start and end stand side by side and the list can be read in pairs.
    for (std::size_t i = 0; i < seen.size(); i += 2)
    {
        EXPECT_EQ(seen[i].state, CNStateStarted);
        EXPECT_TRUE(seen[i + 1].state == CNStateFinished || seen[i + 1].state == CNStateAborted ||
                    seen[i + 1].state == CNStateError);
        // An error must come exactly when the start notice already carried no item; an enumeration
        // that began with its item must not end in one.
        EXPECT_EQ(seen[i + 1].state == CNStateError, seen[i].item == nullptr);
    }
    core.scheduler.Resume();
}

} // namespace
