// The controller's conversion requests end to end: planning into composite tasks, their order and
// priorities, re-ordering, aborts and stops, the partial histogram, and the notifications that announce
// finished work. Documents come from our own TIFF and JPEG writers and the raw fixture generator;
// conversions run on the application's conversion manager. A gate task holding the only worker keeps a
// plan in the queue while a test looks at it.

#include "Adjuster.h"
#include "DevRenderer.h"
#include "DevelopableZrw.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfConfiguration.h"
#include "HfConvertTask.h"
#include "HfConverter.h"
#include "HfConverterSimple.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentReader.h"
#include "HfNotificationCodes.h"
#include "HfPixmap.h"
#include "HfPixmapFactory.h"
#include "HfTile.h"
#include "HfTransaction.h"
#include "KxfContext.h"
#include "Manager.h"
#include "NailFixture.h"
#include "NotificationRecorder.h"
#include "RawFixture.h"
#include "RenderedPlanes.h"
#include "XpTestSupport.h"
#include "XpThread.h"
#include "ZrwFixture.h"
#include "support/HfTestApplication.h"
#include "support/HfTestDevelopment.h"
#include "support/HfTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using hftest::DevelopedSamples;
using namespace rawfixture;

namespace
{

// The messages these tests meet get short texts of their own, so that a prompt can be recognised
// by its wording. The %s takes the file's name, as in "Repair cut.tif?".
const hftest::Texts kStrings = {
    {"Messages/DocumentRead/OpenJPEGFileAtFirst", "JPEG opened"},
    {"Messages/DocumentRead/OpenTIFFFileAtFirst", "TIFF opened"},
    {"Messages/NotDisplayedAgain", "Do not show again"},
    {"Warnings/DocumentRead/TryCorrect", "Repair %s?"},
    {"Warnings/DocumentRead/NotifyCorrected", "Repaired %s."},
    {"Errors/Memory/1", "No pixmaps for %s."},
};

// A limit for failing runs and not a delay: the waits return as soon as their condition holds.
constexpr unsigned long kWaitSeconds = 60;
// Far above the priorities of a plan, so the gate goes ahead of them. The icon of a TIFF, the most
// urgent level, gets about 50000 plus the number of tasks.
constexpr long kGatePriority = 10000000;

// An uncompressed 8-bit RGB TIFF of one strip with a smooth pattern; cut short by `shortBy` bytes.
Bytes Tiff(long width, long height, int shortBy = 0)
{
    // Three bytes per pixel and no padding between rows: 1000 x 700 makes 2,100,000 bytes.
    Bytes pixels(static_cast<std::size_t>(width * height * 3));
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[static_cast<std::size_t>((y * width + x) * 3)];
            // The ramp stays within a byte, since x is less than width: at x = 999 of 1000 it
            // gives 254. The third channel below wraps at 256 instead and forms diagonal bands.
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>((x + y) & 0xFF);
        }
    return hftest::StripTiff(width, height, pixels, 0, {}, shortBy);
}

// Holds a worker until released; bounded, so that a failing test cannot hang the suite.
class GateConverter : public HfConverter
{
public:
    // Runs on the worker's thread. It reports its arrival, then sleeps until Release or until the
    // time limit, and returns 0 in both cases. It looks at neither document nor tiles, which is
    // why a gate task can be built from empty pointers.
    long Convert(XpSharedPtr<HfDocument>, XpSharedPtr<HfTile>, XpSharedPtr<HfTile>) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(kWaitSeconds), [this] { return m_released; });
        return 0;
    }
    // Gives false if no worker arrived in time. The flag stays set, so a call made after the
    // arrival returns at once.
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(kWaitSeconds), [this] { return m_entered; });
    }
    // May be called more than once, and even before Convert runs, because the flag stays set: a
    // gate opened early does not block its worker. TearDown relies on this when the test has
    // already released the gate.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    // One condition variable serves both directions; the test waits on m_entered and the worker on
    // m_released, so a wake-up meant for the other side just leads to another look at the flag.
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// What a planned composite does, read from its steps.
struct Planned
{
    long priority;
    hfImageResolution level; // of the last step's destination
    // In the order they run, named by StepName: "to5", "to7" is a composite that writes pixmap
    // type 5 first and then type 7.
    std::vector<std::string> steps;
};

// Three converters are told by their class, the rest by the type of pixmap they write, so a step
// into the display cache is "to7". A destination whose pixmap is already gone gives "to0".
std::string StepName(const HfConvertTask& task)
{
    HfConverter* converter = task.GetConverter().get();
    if (dynamic_cast<HfConverterICCProfile*>(converter) != nullptr)
        return "icc";
    if (dynamic_cast<HfConverterAspectMask*>(converter) != nullptr)
        return "aspect";
    if (dynamic_cast<HfConverterZoomImage*>(converter) != nullptr)
        return "zoom";
    const XpSharedPtr<HfPixmap> destination = task.GetDestinationTile()->GetPixmap().lock();
    return "to" + std::to_string(destination ? destination->GetPixmapType() : 0);
}

// Keeps the transaction's own order, which the planning tests compare with the priorities. An
// empty transaction gives an empty plan. An object without steps is reported as a failure and left
// out, so that the remaining ones can still be examined.
std::vector<Planned> Plan(const XpSharedPtr<HfTransaction>& transaction)
{
    std::vector<Planned> plan;
    for (unsigned long i = 0; transaction && i < transaction->GetTransationObjectCount(); ++i)
    {
        const auto composite = xpshared_dynamic_cast<HfConvertTaskComposite>(transaction->GetTransactionObject(i));
        if (!composite || composite->IsEmpty())
        {
            ADD_FAILURE() << "object " << i << " is not a composite with steps";
            continue;
        }
        Planned planned{composite->GetPriority(), hfImageResolutionIcon, {}};
        for (unsigned long k = 0; k < composite->GetConvertTaskCount(); ++k)
            planned.steps.push_back(StepName(*composite->GetConvertTask(k)));
        // The last step's destination is what the composite is made for; with "to5", "to7" that is
        // the tile of the display cache. The tile holds its pixmap weakly, so the link has to be
        // locked and can turn out empty.
        const XpSharedPtr<HfTile> last = composite->GetConvertTask(composite->GetConvertTaskCount() - 1)->GetDestinationTile();
        if (const XpSharedPtr<HfPixmap> pixmap = last->GetPixmap().lock())
            planned.level = pixmap->GetResolution();
        plan.push_back(planned);
    }
    return plan;
}

// The set removes repeats and sorts, so tasks at levels 0, 0, 1, 3, 3 give {0, 1, 3} whatever
// their order in the plan.
std::vector<int> Levels(const std::vector<Planned>& plan)
{
    std::set<int> levels;
    for (const Planned& planned : plan)
        levels.insert(planned.level);
    return std::vector<int>(levels.begin(), levels.end());
}

// A count, where the tile array's own IsValid answers only for the whole; after an abort the test
// has to show that not even one tile was finished.
std::size_t ValidTiles(const XpSharedPtr<HfPixmap>& pixmap)
{
    std::size_t valid = 0;
    for (const XpSharedPtr<HfTile>& tile : pixmap->GetTileArray())
        valid += tile->IsValid() ? 1 : 0;
    return valid;
}

class Conversion : public hftest::ApplicationTest
{
protected:
    // Workers of the conversion manager; several by default, so that the sanitizers see them race.
    virtual long Workers() const { return 8; }

    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", kStrings);
        // Prepared answers, so that loading a TIFF or a JPEG is not held up at its message.
        m_answerer.Answer("TIFF opened", xfPromptButtonOK);
        m_answerer.Answer("JPEG opened", xfPromptButtonOK);
        // The count is in place before the application starts and goes back to 0 only after it has
        // ended, so it does not carry over into the next fixture. Workers is called from here and
        // not from a constructor, so a derived fixture's override takes effect.
        HfConvertManager::SetWorkerCountForTesting(Workers());
        Start(HfProgramKind::Browser);
        m_recorder = std::make_unique<NotificationRecorder>();
    }
    void TearDown() override
    {
        // A test that ended early at a failed assertion may have left the worker at the gate,
        // where it would stay for up to a minute and hold up the closing of the documents below.
        if (m_gate)
            m_gate->Release();
        // An image keeps its last transaction, which holds the document, until the document is closed.
        for (const XpSharedPtr<HfDocument>& document : m_documents)
            controller().CloseDocument(document);
        m_documents.clear();
        m_recorder.reset();
        hftest::ApplicationTest::TearDown();
        HfConvertManager::SetWorkerCountForTesting(0);
    }

    HfDocumentController& controller() { return *HfGetDocumentController(); }

    // A file that cannot be written or opened is recorded as a failure, and the empty pointer is
    // returned all the same; callers therefore assert on the result before they use it.
    XpSharedPtr<HfDocument> Open(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = 0;
        XpSharedPtr<HfDocument> document = controller().OpenDocument(path.c_str(), error, nullptr);
        EXPECT_TRUE(document) << name << " did not open: " << std::hex << error;
        return Keep(document);
    }

    // The usual request: type 7, main image, no marks and no aspect mask; tests change single
    // fields afterwards. With `single` false the lower levels are made too: a full-size request on
    // a new TIFF plans levels 0, 1 and 3, with `single` true only 0 and 3. An empty `visible`
    // names no part to prefer.
    static HfDocumentController::hfNeedPixmapParameters Display(hfImageResolution level, bool single,
                                                                 const XpRectTemplate<long>& visible)
    {
        HfDocumentController::hfNeedPixmapParameters request;
        request.m_pixmapType = hfPixmapTypeCache7;
        request.m_imageType = hfImageTypeMain;
        request.m_colorSpace = hfColorSpaceSRGB;
        request.m_resolution = level;
        request.m_singleResolution = single;
        request.m_visibleRect = visible;
        request.m_effectFlags = 7;
        request.m_oobFlags = 0;
        request.m_abortFirst = false;
        request.m_aspectMode = 0;
        return request;
    }

    // Takes the only worker away until Release; the plans made meanwhile stay queued.
    void HoldWorker()
    {
        // A new gate each time, since a released one stays open. This holds the queue only in
        // fixtures with one worker; with eight, the other seven would go on converting.
        m_gate = XpSharedPtr<GateConverter>(new GateConverter());
        XpSharedPtr<HfConvertTask> task(
            new HfConvertTask(XpSharedPtr<HfDocument>(), m_gate, XpSharedPtr<HfTile>(), XpSharedPtr<HfTile>()));
        task->SetPriority(kGatePriority);
        HfGetConvertManager()->AddTask(task);
        // The plan must not be made before the worker is inside the gate. Otherwise a test could
        // look at tasks that are already being converted.
        ASSERT_TRUE(m_gate->WaitEntered());
    }
    void ReleaseWorker() { m_gate->Release(); }

    // Flush empties the recorder, so notifications of other codes or types are dropped here as
    // well. A test that needs two kinds from the same run has to sort a single flush itself, as
    // the first test does.
    std::vector<XpSharedPtr<HfNotification>> Delivered(hfNotificationCode code, long type)
    {
        std::vector<XpSharedPtr<HfNotification>> matching;
        for (const XpSharedPtr<HfNotification>& notification : m_recorder->Flush())
            if (notification->GetId() == code && notification->GetNotificationType() == type)
                matching.push_back(notification);
        return matching;
    }

    // The committed notification follows the last completion at once, but may miss a flush that the
    // completion itself released: count until `expected` came, and then once more.
    std::size_t CountCommitted(std::size_t expected)
    {
        std::size_t count = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int round = 0; count < expected && std::chrono::steady_clock::now() < end; ++round)
        {
            if (round > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            count += Delivered(hfNotifyConversionComplete, xfNotificationTypeInternal).size();
        }
        // The extra look catches a surplus: a transaction announced twice then gives one more than
        // expected and does not pass unnoticed.
        return count + Delivered(hfNotifyConversionComplete, xfNotificationTypeInternal).size();
    }

    // An empty pointer is not kept, because TearDown hands the entries to CloseDocument. A test
    // may close a kept document itself; TearDown then makes the call for it once more.
    XpSharedPtr<HfDocument> Keep(const XpSharedPtr<HfDocument>& document)
    {
        if (document)
            m_documents.push_back(document);
        return document;
    }

    std::unique_ptr<NotificationRecorder> m_recorder;
    std::vector<XpSharedPtr<HfDocument>> m_documents;
    XpSharedPtr<GateConverter> m_gate;
};

// With a single worker, one held gate stops all conversion, and after its release the tasks run
// one at a time by priority. Tests that examine a queued plan need both.
class OneWorker : public Conversion
{
protected:
    long Workers() const override { return 1; }
};

constexpr long kInternal = xfNotificationTypeInternal;
constexpr long kProgress = xfNotificationTypeProgress;

// ---- A whole request ---------------------------------------------------------------------------

TEST_F(Conversion, ADisplayCacheIsConvertedAtEveryLevelAndEachConvertedRectangleIsAnnounced)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(1000, 700));
    ASSERT_TRUE(document);
    // Drops what opening the document posted, so that the counts below come from the conversion
    // alone.
    m_recorder->Flush();

    const XpSharedPtr<HfTransaction> transaction =
        controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {400, 300, 600, 400}), false);
    ASSERT_TRUE(transaction);
    ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);

    HfImage* image = document->GetImage(hfImageTypeMain);
    std::map<int, XpRectTemplate<long>> expected;
    for (hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull})
    {
        const XpSharedPtr<HfPixmap> cache = image->GetPixmap(hfPixmapTypeCache7, level);
        ASSERT_TRUE(cache) << level;
        EXPECT_TRUE(cache->GetTileArray().IsValid()) << level;
        // The union of a level's tiles is the area its announcements have to add up to, however
        // they are spread over the flushes.
        for (const XpSharedPtr<HfTile>& tile : cache->GetTileArray())
            expected[level].Union(expected[level], tile->GetRect());
    }
    // Level 2 lies between the levels made here, but the browser does not make it.
    EXPECT_FALSE(image->hasPixmap(hfPixmapTypeCache7, hfImageResolutionConverterFull));

    // A task that finished while the request still held the document is announced a little later, and
    // the committed notification may miss a flush that the last completion released.
    std::map<int, XpRectTemplate<long>> announced;
    int committed = 0;
    long lastProgress = -1;
    std::vector<XpSharedPtr<HfNotification>> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The announcements are added up over the rounds. The loop ends when the rectangles, the
    // committed notification and the progress of 100 have all come, or after a minute; in the
    // latter case the checks below tell what did not arrive.
    for (int round = 0; (announced != expected || committed == 0 || lastProgress != 100) &&
                        std::chrono::steady_clock::now() < end;
         ++round)
    {
        if (round > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = m_recorder->Flush();
        for (const XpSharedPtr<HfNotification>& notification : seen)
        {
            if (notification->GetId() == hfNotifyConversionComplete)
                ++committed;
            if (notification->GetId() != hfNotifyConversionProgress)
                continue;
            // One code serves two kinds: those of the progress type carry a percentage, the others
            // an HfUpdateRect with a converted area and its level.
            if (notification->GetNotificationType() == kProgress)
            {
                lastProgress = static_cast<HfNotificationProgress*>(notification.get())->GetProgress();
                continue;
            }
            const auto rect = xpshared_dynamic_cast<HfUpdateRect>(notification->GetObject());
            ASSERT_TRUE(rect);
            announced[rect->m_resolution].Union(announced[rect->m_resolution], rect->m_rect);
            XpRectTemplate<long> fullSize = rect->m_rect;
            // Converts the copy in place from its own level's pixels to full-size ones. The
            // announcement carries the same rectangle ready-made, and the two must agree exactly.
            ASSERT_TRUE(image->ConvertRectBetweenResolutions(fullSize, hfPixmapTypeCache7, rect->m_resolution,
                                                             hfImageResolutionBrowserFull));
            EXPECT_EQ(rect->m_fullSizeRect, fullSize);
        }
    }
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(committed, 1);
    EXPECT_EQ(lastProgress, 100);
}

// ---- Planning -----------------------------------------------------------------------------------

TEST_F(OneWorker, APlanListsTheLevelsAskedForInPriorityOrderWithTheInPlaceStepsLast)
{
    const std::string profile = m_folder.Path("output.icc");
    // The content does not matter for this test: the icc step is planned for a file that exists,
    // and the transaction still completes with 0.
    ASSERT_TRUE(xptest::WriteFile(profile, "not really a profile"));
    struct Case
    {
        const char* name;
        hfImageResolution level;
        bool single;
        std::string profile;
        hfImageAspectMode aspect;
        std::vector<int> levels;
        std::vector<std::string> steps;
    };
    // "full size alone" lists level 0 as well, because a newly opened document has no valid icon
    // yet. A profile path that leads to no file adds no step. Where both in-place steps are
    // wanted, the profile comes before the mask, and both follow the step that fills the cache.
    const Case cases[] = {
        {"every level", hfImageResolutionBrowserFull, false, "", 0, {0, 1, 3}, {"to7"}},
        {"full size alone", hfImageResolutionBrowserFull, true, "", 0, {0, 3}, {"to7"}},
        {"icon alone", hfImageResolutionIcon, true, "", 0, {0}, {"to7"}},
        {"missing profile", hfImageResolutionThumbnail, true, m_folder.Path("absent.icc"), 0, {0, 1}, {"to7"}},
        {"profile", hfImageResolutionThumbnail, true, profile, 0, {0, 1}, {"to7", "icc"}},
        {"profile and mask", hfImageResolutionThumbnail, true, profile, 0x2000000, {0, 1}, {"to7", "icc", "aspect"}},
        {"mask", hfImageResolutionThumbnail, true, "", 0x2000000 | 0x1000, {0, 1}, {"to7", "aspect"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const XpSharedPtr<HfDocument> document = Open(std::string(c.name) + ".tif", Tiff(1000, 700));
        ASSERT_TRUE(document);
        HoldWorker();
        HfDocumentController::hfNeedPixmapParameters request = Display(c.level, c.single, {0, 0, 100, 100});
        request.m_profilePath = c.profile.c_str();
        request.m_aspectMode = c.aspect;
        const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(document, request, false);
        ASSERT_TRUE(transaction);
        EXPECT_EQ(document->GetImage(hfImageTypeMain)->GetConvertTransaction(), transaction);

        const std::vector<Planned> plan = Plan(transaction);
        EXPECT_EQ(Levels(plan), c.levels);
        // Priorities fall along the transaction's order: the icon first, each level a band of its own,
        // above the 10000 of a file that is not raw.
        const long n = static_cast<long>(plan.size());
        for (long i = 0; i < n; ++i)
        {
            // With one task each for levels 0, 1 and 3, n is 3 and the priorities are 50003, 40002
            // and 20001. The index keeps tasks of one level in order, and the 10000 per level
            // keeps the bands apart as long as a plan has no more than 10000 tasks.
            EXPECT_EQ(plan[i].priority, 10000 + n - i + (4 - plan[i].level) * 10000) << i;
            EXPECT_EQ(plan[i].steps, c.steps) << i;
            if (i > 0)
            {
                EXPECT_LE(plan[i - 1].level, plan[i].level);
            }
        }
        // A second request for the same pixmap while the first is queued only re-orders the first.
        EXPECT_EQ(controller().NeedPixmap(document, Display(c.level, c.single, {}), false), transaction);
        // Released only after the plan has been examined, and before the wait, which could not end
        // while the worker is held.
        ReleaseWorker();
        EXPECT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
        controller().CloseDocument(document);
    }
}

TEST_F(OneWorker, VisibleTilesNearTheCentreGoFirstAndScrollingReordersTheQueuedRequest)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(1000, 700));
    ASSERT_TRUE(document);
    HoldWorker();
    const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(
        document, Display(hfImageResolutionBrowserFull, true, {0, 0, 200, 200}), false);
    ASSERT_TRUE(transaction);

    // The full-size tile holding a rectangle's centre, and its priority.
    auto priorityAt = [&](long x, long y) {
        // Goes through the live plan on each call, so it can be used before and after re-ordering.
        // A TIFF's composite has its tile in the first step. The result is -1 if no full-size tile
        // covers the point.
        for (unsigned long i = 0; i < transaction->GetTransationObjectCount(); ++i)
        {
            const auto composite = xpshared_dynamic_cast<HfConvertTaskComposite>(transaction->GetTransactionObject(i));
            const XpSharedPtr<HfTile> tile = composite->GetConvertTask(0)->GetDestinationTile();
            const XpSharedPtr<HfPixmap> pixmap = tile->GetPixmap().lock();
            if (pixmap->GetResolution() == hfImageResolutionBrowserFull && tile->GetRect().PtInRect({x, y}))
                return composite->GetPriority();
        }
        return -1L;
    };
    const long topLeft = priorityAt(10, 10);
    const long bottomRight = priorityAt(990, 690);
    EXPECT_GT(topLeft, bottomRight);
    EXPECT_EQ(controller().ReorderPixmap(document, hfImageTypeMain, {800, 500, 1000, 700}), 0);
    EXPECT_GT(priorityAt(990, 690), priorityAt(10, 10));
    // Re-ordering deals out the same priorities in a new order: the tile near the new centre gets
    // exactly what the top left one had. The request is thus not lifted above its former place
    // among other tasks.
    EXPECT_EQ(priorityAt(990, 690), topLeft);

    ReleaseWorker();
    EXPECT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
}

TEST_F(OneWorker, ARunningRequestForAnotherPixmapIsReplacedNotReturned)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(1000, 700));
    ASSERT_TRUE(document);
    HoldWorker();
    // Held in the queue by the gate, so the two requests below meet a transaction that has not
    // done anything yet.
    const XpSharedPtr<HfTransaction> display =
        controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false);
    ASSERT_TRUE(display);

    // Neither another level nor another type is made by the queued request: waiting on it would wait
    // for tiles that never come.
    const XpSharedPtr<HfTransaction> level =
        controller().NeedPixmap(document, Display(hfImageResolutionConverterFull, true, {}), false);
    HfDocumentController::hfNeedPixmapParameters output = Display(hfImageResolutionBrowserFull, true, {});
    output.m_pixmapType = hfPixmapTypeRGB8;
    const XpSharedPtr<HfTransaction> rgb = controller().NeedPixmap(document, output, false);
    ASSERT_TRUE(rgb);
    EXPECT_NE(rgb, display);
    // The image refers to one conversion transaction at a time; the newest request has taken the
    // place of the display request, which is marked as aborted.
    EXPECT_EQ(document->GetImage(hfImageTypeMain)->GetConvertTransaction(), rgb);
    EXPECT_TRUE(display->WasAborted());
    // This level may give no transaction at all, as the browser has nothing to convert for level
    // 2. If there is one, the later request must have aborted it.
    if (level)
    {
        EXPECT_TRUE(level->WasAborted());
    }

    ReleaseWorker();
    ASSERT_EQ(rgb->WaitComplete(kWaitSeconds), 0);
    const XpSharedPtr<HfPixmap> pixmap =
        controller().GetPixmap(document, hfPixmapTypeRGB8, hfImageTypeMain, hfImageResolutionBrowserFull, false);
    ASSERT_TRUE(pixmap);
    EXPECT_TRUE(pixmap->GetTileArray().IsValid());
}

TEST_F(Conversion, OnlyWhatIsNotValidIsPlannedAndAPlanWithoutTasksIsNoTransaction)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(1000, 700));
    ASSERT_TRUE(document);
    const XpSharedPtr<HfTransaction> first =
        controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->WaitComplete(kWaitSeconds), 0);

    // The requested level is made anew; the icon, all valid, gets nothing.
    const XpSharedPtr<HfTransaction> again =
        controller().NeedPixmap(document, Display(hfImageResolutionThumbnail, true, {}), false);
    ASSERT_TRUE(again);
    // Just level 1: the request named it, so it is converted again although it was valid, while
    // the valid icon is left out of the plan.
    EXPECT_EQ(Levels(Plan(again)), std::vector<int>{1});
    ASSERT_EQ(again->WaitComplete(kWaitSeconds), 0);

    // The browser reads no level 2: nothing to convert, and no transaction is left open.
    HfTransactionManager* transactions = HfGetApplication()->GetTransactionManager();
    // The probe learns the current transaction number. A transaction opened by the request below
    // would get the next one, so finding nothing under that number shows that the empty plan left
    // none behind.
    const XpSharedPtr<HfTransaction> probe = transactions->BeginTransaction(document);
    transactions->EndTransaction(probe);
    EXPECT_FALSE(controller().NeedPixmap(document, Display(hfImageResolutionConverterFull, true, {}), false));
    EXPECT_FALSE(transactions->FindTransaction(probe->GetTransactionId() + 1));
    // A request that plans nothing leaves the image's earlier transaction in place.
    EXPECT_EQ(document->GetImage(hfImageTypeMain)->GetConvertTransaction(), again);
}

TEST_F(Conversion, AJpegLevelIsASingleTile)
{
    const XpSharedPtr<HfDocument> document = Open("picture.jpg", QuadrantJpeg(1280, 960));
    ASSERT_TRUE(document);
    const XpSharedPtr<HfTransaction> transaction =
        controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false);
    ASSERT_TRUE(transaction);
    const std::vector<Planned> plan = Plan(transaction);
    // As many tasks as levels means one task for each, in contrast to a TIFF, whose levels are cut
    // into tiles.
    EXPECT_EQ(plan.size(), Levels(plan).size());
    ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
    for (hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull})
    {
        const XpSharedPtr<HfPixmap> cache = document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeCache7, level);
        ASSERT_TRUE(cache);
        EXPECT_EQ(cache->GetTileArray().size(), 1u) << level;
        EXPECT_TRUE(cache->GetTileArray().IsValid()) << level;
    }
}

TEST_F(Conversion, PixmapsThatCannotBeMadeAreReportedWithTheDocumentsName)
{
    // A raw document whose engine has nothing for the engine-output pixmap to show.
    const std::string path = m_folder.Path("empty.zrw");
    ASSERT_TRUE(xptest::WriteFile(path, "raw"));
    m_answerer.Answer("No pixmaps for empty.zrw.", xfPromptButtonOK);
    // The document is put together by hand and marked valid without a load, so its engine has no
    // picture, while the 64 x 48 original gives the icon level a size.
    const XpSharedPtr<HfDocument> document = Keep(XpSharedPtr<HfDocument>(new HfDocument(hfDocumentTypeRaw)));
    document->SetNamePathOrgpath(path.c_str());
    XpSharedPtr<HfPixmap> original(new HfPixmapKXF());
    ASSERT_EQ(original->Create(64, 48), 0);
    document->GetImage(hfImageTypeMain)->SetPixmap(original, hfImageResolutionIcon);
    document->Valid(true);
    m_recorder->Flush();

    EXPECT_FALSE(controller().NeedPixmap(document, Display(hfImageResolutionIcon, true, {}), false));
    // Exactly one error, and its text names the file without its folder.
    const auto errors = Delivered(hfNotifyRead, xfNotificationTypeError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(hftest::S(static_cast<HfNotificationError*>(errors[0].get())->GetMessage()), "No pixmaps for empty.zrw.");
    // The failed request must not leave a transaction on the image, or a later one could be taken
    // for a repeat of it.
    EXPECT_FALSE(document->GetImage(hfImageTypeMain)->GetConvertTransaction());
}

// ---- Reading, aborting, stopping ----------------------------------------------------------------

TEST_F(Conversion, GetPixmapFallsBackToTheNextLowerLevelOnlyWhenAsked)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(1000, 700));
    ASSERT_TRUE(document);
    const XpSharedPtr<HfTransaction> transaction =
        controller().NeedPixmap(document, Display(hfImageResolutionThumbnail, true, {}), false);
    ASSERT_TRUE(transaction);
    ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
    HfImage* image = document->GetImage(hfImageTypeMain);
    // Takes the full-size cache away, so that the requests below really have to choose between
    // nothing and a lower level.
    image->RemovePixmap(hfPixmapTypeCache7, hfImageResolutionBrowserFull);

    EXPECT_FALSE(controller().GetPixmap(document, hfPixmapTypeCache7, hfImageTypeMain, hfImageResolutionBrowserFull, false));
    // Level 3 is gone and level 2 was not requested, so the search goes on down to level 1, the
    // highest one present.
    EXPECT_EQ(controller().GetPixmap(document, hfPixmapTypeCache7, hfImageTypeMain, hfImageResolutionBrowserFull, true),
              image->GetPixmap(hfPixmapTypeCache7, hfImageResolutionThumbnail));
    // The search goes down through the levels but stays with the pixmap type: no RGB8 pixmap
    // exists, and the display cache is no substitute.
    EXPECT_FALSE(controller().GetPixmap(document, hfPixmapTypeRGB8, hfImageTypeMain, hfImageResolutionBrowserFull, true));
    EXPECT_FALSE(controller().GetPixmap(XpSharedPtr<HfDocument>(), hfPixmapTypeCache7, hfImageTypeMain,
                                        hfImageResolutionIcon, true));
}

TEST_F(OneWorker, AnAbortMidRunValidatesNothingMoreAndTheTransactionStillCommits)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(1600, 1200));
    ASSERT_TRUE(document);
    m_recorder->Flush();
    HoldWorker();
    const XpSharedPtr<HfTransaction> transaction =
        controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false);
    ASSERT_TRUE(transaction);
    // A second gate between the small levels and the full size: the abort arrives after the former
    // and before the latter, whatever the machine's speed.
    XpSharedPtr<GateConverter> between(new GateConverter());
    XpSharedPtr<HfConvertTask> stop(
        new HfConvertTask(XpSharedPtr<HfDocument>(), between, XpSharedPtr<HfTile>(), XpSharedPtr<HfTile>()));
    // This is 29999. Thumbnail tasks start at 40001 and full-size tasks at 20000 plus their
    // number, so the gate falls between the two as long as there are fewer than 9999 tasks.
    stop->SetPriority(10000 + 2 * 10000 - 1);
    HfGetConvertManager()->AddTask(stop);
    ReleaseWorker();
    // With one worker, its arrival at this gate means that the icon and the thumbnail are finished
    // and no full-size tile has been started.
    ASSERT_TRUE(between->WaitEntered());

    controller().abortConvertTransaction(document, hfImageTypeMain, false);
    // The image lets go of the transaction at once, although its full-size tasks are still in the
    // queue.
    EXPECT_FALSE(document->GetImage(hfImageTypeMain)->GetConvertTransaction());
    between->Release();
    // Aborted tasks still have to pass through the worker and count as complete; if they were
    // simply dropped, this wait would run into its time limit.
    ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);

    HfImage* image = document->GetImage(hfImageTypeMain);
    EXPECT_TRUE(image->GetPixmap(hfPixmapTypeCache7, hfImageResolutionIcon)->GetTileArray().IsValid());
    EXPECT_TRUE(image->GetPixmap(hfPixmapTypeCache7, hfImageResolutionThumbnail)->GetTileArray().IsValid());
    EXPECT_EQ(ValidTiles(image->GetPixmap(hfPixmapTypeCache7, hfImageResolutionBrowserFull)), 0u);
    // All aborted: nothing to announce as converted.
    EXPECT_TRUE(Delivered(hfNotifyConversionComplete, kInternal).empty());

    // The next request converts what is missing and commits once.
    const XpSharedPtr<HfTransaction> again =
        controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false);
    ASSERT_TRUE(again);
    // The small levels were finished before the abort and stayed valid, so only the full size is
    // planned, even though the request asks for every level.
    EXPECT_EQ(Levels(Plan(again)), std::vector<int>{3});
    ASSERT_EQ(again->WaitComplete(kWaitSeconds), 0);
    EXPECT_EQ(CountCommitted(1), 1u);
}

TEST_F(Conversion, ACommittedTransactionIsNeitherAbortedNorCleared)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(600, 400));
    ASSERT_TRUE(document);
    const XpSharedPtr<HfTransaction> transaction =
        controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false);
    ASSERT_TRUE(transaction);
    ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
    // With nothing left to convert the stop succeeds and changes nothing: the image keeps the
    // transaction, and the finished work is not marked as aborted.
    EXPECT_EQ(controller().StopConvertTransaction(document), 0);
    EXPECT_EQ(document->GetImage(hfImageTypeMain)->GetConvertTransaction(), transaction);
    EXPECT_FALSE(transaction->WasAborted());

    // No document means nothing to stop, which is a success. A document that was not opened and
    // not marked valid is refused with 0x8000.
    EXPECT_EQ(controller().StopConvertTransaction(XpSharedPtr<HfDocument>()), 0);
    XpSharedPtr<HfDocument> closed(new HfDocument(hfDocumentTypeTIFF));
    EXPECT_EQ(controller().StopConvertTransaction(closed), 0x8000);
}

TEST_F(OneWorker, AStopCompletesTheQueuedTasksWithTheStoppedCode)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(1000, 700));
    ASSERT_TRUE(document);
    HoldWorker();
    const XpSharedPtr<HfTransaction> transaction =
        controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false);
    ASSERT_TRUE(transaction);

    // Runs on a thread of its own, because this one still has to open the gate: the worker is held
    // there while the stop is being raised.
    std::thread stopper([] { HfGetConvertManager()->ForceTerminateConverter(); });
    // The stop is raised before the worker comes back from the gate.
    while (!HfGetConvertManager()->IsStopping())
        std::this_thread::yield();
    ReleaseWorker();
    stopper.join();

    // The stop does not leave the transaction open. Its tasks, the ones not converted included,
    // complete with 0x8002, and that commits it.
    EXPECT_TRUE(transaction->WasCommitted());
    for (unsigned long i = 0; i < transaction->GetTransationObjectCount(); ++i)
        EXPECT_EQ(transaction->GetTransactionObject(i)->GetCompleteCode(), 0x8002) << i;
}

// ---- The partial histogram ----------------------------------------------------------------------

TEST_F(OneWorker, ThePartialHistogramReadsOnlyInsideTheEnginePixmap)
{
    struct Case
    {
        const char* name;
        hfRotateDirection direction;
        XpRectTemplate<long> selection; // in the turned full-size picture
        bool counted;
    };
    // A quarter turn makes the 1000 x 700 picture 700 x 1000. The selection from x = 600 to 800
    // therefore crosses its right edge at 700 and is still counted. The one from 750 to 950 would
    // lie inside the unturned picture but misses the turned one, so nothing is counted.
    const Case cases[] = {
        {"inside", hfRotateNone, {100, 100, 300, 200}, true},
        {"over the edge", hfRotateNone, {800, 500, 1200, 900}, true},
        {"turned, over the edge", hfRotateQuarterLeft, {600, 600, 800, 900}, true},
        {"outside the picture", hfRotateNone, {1100, 800, 1300, 900}, false},
        {"turned, outside the turned picture", hfRotateQuarterLeft, {750, 0, 950, 100}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const XpSharedPtr<HfDocument> document = Open(std::string(c.name) + ".tif", Tiff(1000, 700));
        ASSERT_TRUE(document);
        document->GetImageInformation()->SetRotateDirection(c.direction);
        const XpSharedPtr<HfTransaction> transaction =
            controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false);
        ASSERT_TRUE(transaction);
        ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);

        // Taken only after the display conversion is complete, so that the histogram task stays in
        // the queue while it is examined.
        HoldWorker();
        HfImage* image = document->GetImage(hfImageTypeMain);
        // The call gives back nothing even when it plans a task. The transaction is found on the
        // image, where it is empty if the selection misses the picture.
        EXPECT_FALSE(controller().createTransactionForPartialHistogram(document, hfImageTypeMain, c.selection,
                                                                       hfImageResolutionThumbnail));
        const XpSharedPtr<HfTransaction> histogram = image->GetHistogramTransaction();
        ASSERT_EQ(bool(histogram), c.counted);
        if (histogram)
        {
            ASSERT_EQ(histogram->GetTransationObjectCount(), 1u);
            const auto task = xpshared_dynamic_cast<HfConvertTask>(histogram->GetTransactionObject(0));
            EXPECT_EQ(task->GetPriority(), 30001);
            const XpSharedPtr<HfPixmap> source = task->GetSourceTile()->GetPixmap().lock();
            ASSERT_TRUE(source);
            EXPECT_EQ(source->GetPixmapType(), hfPixmapTypeOstrel);
            // The selection was given in turned full-size pixels, while this rectangle is in the
            // pixels of the source pixmap. It has to be turned back, scaled and cut to the
            // pixmap's bounds, because a converter that reads beyond Width or Height would leave
            // the pixmap's memory.
            const XpRectTemplate<long> read = task->GetSourceTile()->GetRect();
            EXPECT_FALSE(read.IsEmpty());
            EXPECT_GE(read.left, 0);
            EXPECT_GE(read.top, 0);
            EXPECT_LE(read.right, source->Width());
            EXPECT_LE(read.bottom, source->Height());
        }
        ReleaseWorker();
        if (histogram)
        {
            EXPECT_EQ(histogram->WaitComplete(kWaitSeconds), 0);
        }
        controller().CloseDocument(document);
    }
}

// ---- Notifications ------------------------------------------------------------------------------

TEST_F(Conversion, UpdateAnswersOnlyInternalNotifications)
{
    const XpSharedPtr<HfDocument> document = Open("picture.tif", Tiff(300, 200));
    ASSERT_TRUE(document);
    m_recorder->Flush();
    auto internal = [&](hfNotificationCode code) {
        return XpSharedPtr<HfNotification>(new HfNotificationInternal(document, code, XpSharedPtr<HfObject>(), false, true));
    };

    // Update is called directly and not through the notification manager, so an answer can only
    // come from the controller's own handling. Changed pixmaps are answered with a request to show
    // them, a completed conversion with a progress of 100.
    controller().Update(internal(hfNotifyPixmapsChanged));
    EXPECT_EQ(Delivered(hfNotifyShowNewPixmaps, kInternal).size(), 1u);
    controller().Update(internal(hfNotifyConversionComplete));
    const auto finished = Delivered(hfNotifyConversionProgress, kProgress);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(static_cast<HfNotificationProgress*>(finished[0].get())->GetProgress(), 100);

    // Not internal: no answer.
    XpSharedPtr<HfNotificationProgress> progress(
        new HfNotificationProgress(document, hfNotifyConvertTaskFinished, XpSharedPtr<HfObject>()));
    controller().Update(progress);
    controller().Update(XpSharedPtr<HfNotification>());
    EXPECT_FALSE(progress->WasApplied());
    EXPECT_TRUE(m_recorder->Flush().empty());

    document->Valid(false);
    controller().Update(internal(hfNotifyPixmapsChanged));
    EXPECT_TRUE(Delivered(hfNotifyShowNewPixmaps, kInternal).empty());

    // A cleared flag leaves out the answer to the next change only, of a valid document or not.
    document->Valid(true);
    // The call sets the flag back to 1 by itself, and does so for an invalid document too, which
    // would have had no answer anyway. If it stayed cleared there, it would swallow a later answer
    // that the views need.
    for (const bool valid : {true, false})
    {
        document->Valid(valid);
        g_bNotifyOnPixmapsChanged = 0;
        controller().Update(internal(hfNotifyPixmapsChanged));
        EXPECT_TRUE(Delivered(hfNotifyShowNewPixmaps, kInternal).empty());
        EXPECT_EQ(g_bNotifyOnPixmapsChanged.load(), 1);
    }
    document->Valid(true);
    controller().Update(internal(hfNotifyPixmapsChanged));
    EXPECT_EQ(Delivered(hfNotifyShowNewPixmaps, kInternal).size(), 1u);
}

// A pointer position asked for while a load waits for the user: the controller must not hold up the
// prompt's delivery while the document is busy.
TEST_F(Conversion, APixelRequestForABusyDocumentLetsALoadAskTheUser)
{
    m_answerer.Answer("Repair cut.tif?", xfPromptButtonYes);
    m_answerer.Answer("Repaired cut.tif.", xfPromptButtonOK);
    const std::string path = m_folder.Path("cut.tif");
    // Ten bytes short of its pixel data, so the reader finds the file damaged and asks before it
    // repairs it.
    const Bytes damaged = Tiff(300, 200, 10);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(damaged.begin(), damaged.end())));
    long created = 0;
    // Creates the document without loading it; the load follows below, once the pointer request is
    // under way.
    const XpSharedPtr<HfDocument> document =
        Keep(HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), true, nullptr, created, false));
    ASSERT_TRUE(document);

    // Seen by the recorder just before the controller, which comes earlier in the observer list.
    struct PointSeen : IHfNotificationObserver
    {
        void Update(XpSharedPtr<HfNotification> notification) override
        {
            if (notification->GetId() != hfNotifyPixelInformationWanted)
                return;
            std::lock_guard<std::mutex> lock(m_lock);
            // Called from the notification side while the test thread waits, hence the lock. The
            // count is not reset, so WaitFor(2) means the second arrival overall and not two more.
            ++m_count;
            m_changed.notify_all();
        }
        bool WaitFor(int count)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            return m_changed.wait_for(lock, std::chrono::seconds(kWaitSeconds), [&] { return m_count >= count; });
        }
        std::mutex m_lock;
        std::condition_variable m_changed;
        int m_count = 0;
    } seen;
    // The manager is given a plain pointer to a local object, so the observer has to be taken out
    // again before this function ends.
    HfGetNotificationManager()->AddObserver(&seen);

    {
        // A controller operation on this document is under way on another thread.
        XpSingleLock operation(document->GetOperationLockObjectPtr());
        HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            document, hfNotifyPixelInformationWanted,
            XpSharedPtr<HfObject>(new HfPointImage(hfImageTypeMain, 10, 20)), false, true)));
        // The load starts only when the pointer request has been delivered, so the prompt has to
        // get through while the controller is dealing with that request.
        ASSERT_TRUE(seen.WaitFor(1));
        HfTransactionManager* transactions = HfGetApplication()->GetTransactionManager();
        const XpSharedPtr<HfTransaction> load = transactions->BeginTransaction(document);
        load->AddTransactionObject(document->GetDocumentReader());
        ASSERT_EQ(controller().OpenDocument(document), 0);
        // The load finishes only after the user has answered. If the controller waited for the
        // operation lock inside its Update, the prompt would not be delivered, and this wait would
        // run into its time limit.
        EXPECT_EQ(load->WaitComplete(kWaitSeconds), 0);
        transactions->EndTransaction(load);
        EXPECT_TRUE(document->IsValid());
        // Still asked for: it keeps coming back while the document is busy.
        EXPECT_TRUE(seen.WaitFor(2));
    }
    HfGetNotificationManager()->RemoveObserver(&seen);
    std::vector<std::string> prompts;
    for (const XpSharedPtr<HfNotification>& notification : m_answerer.Seen())
        if (auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(notification.get()))
            prompts.push_back(hftest::S(prompt->GetMessage()));
    // Two prompts in this order and no others: the question first, then the report once the repair
    // is done.
    EXPECT_EQ(prompts, (std::vector<std::string>{"Repair cut.tif?", "Repaired cut.tif."}));
}

// ---- Raw documents --------------------------------------------------------------------------------

// One renderer of the raw layer over a whole level with the same settings, on a context of its own
// primed as the reader primes the document's, with the application's choice of vector kernels.
std::vector<short> ReferenceSamples(const std::string& path, const tavu_morvane::Adjuster& settings, int planeSet)
{
    tavu_ostrel_utility::KXF kxf(false);
    kxf.SetDevelopmentEngineParameters(HfGetApplication()->GetConfiguration()->IsUseCameraDevParam()
                                           ? tavu_morvane::ParamSetting1
                                           : tavu_morvane::ParamSetting2,
                                       true);
    EXPECT_EQ(kxf.Open(path.c_str(), false), tavu_morvane::ErrorNone);
    // The level is developed in one piece here and tile by tile in the conversion, so equal
    // samples also show that tile borders leave no trace. Parameter set and vector kernels follow
    // the configuration, because either could change the result.
    return hftest::WholeLevelSamples(kxf, settings, planeSet, HfGetApplication()->GetConfiguration()->IsUsedSIMD());
}

class RawConversion : public Conversion
{
protected:
    XpSharedPtr<HfDocument> OpenRaw(int width, int height)
    {
        m_path = m_folder.Path("develop.ZRW");
        const Bytes bytes = MakeZrwFile(DevelopableZrw(width, height));
        EXPECT_TRUE(xptest::WriteFile(m_path, std::string(bytes.begin(), bytes.end())));
        long error = 0;
        XpSharedPtr<HfDocument> document = controller().OpenDocument(m_path.c_str(), error, nullptr);
        EXPECT_TRUE(document) << std::hex << error;
        return Keep(document);
    }

    // The file last written by OpenRaw, kept so that a second engine can open the same file for
    // the reference samples.
    std::string m_path;
};

class RawOneWorker : public RawConversion
{
protected:
    long Workers() const override { return 1; }
};

TEST_F(RawConversion, EveryLevelDevelopsAsOneRendererOfTheRawLayerWould)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(3000, 2000);
    ASSERT_TRUE(document);
    HfDocumentController::hfNeedPixmapParameters request =
        Display(hfImageResolutionBrowserFull, false, {1000, 600, 2000, 1400});
    // Asks for the engine's own output and not the display cache, so the samples can be compared
    // before any conversion to display colours.
    request.m_pixmapType = hfPixmapTypeOstrel;
    request.m_effectFlags = 3;
    const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(document, request, false);
    ASSERT_TRUE(transaction);
    ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);

    HfImage* image = document->GetImage(hfImageTypeMain);
    const tavu_morvane::Adjuster* settings = image->GetDevelopmentParameters().GetCurrentAdjuster();
    ASSERT_NE(settings, nullptr);
    for (const hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull})
    {
        SCOPED_TRACE(testing::Message() << "level " << level);
        EXPECT_TRUE(image->GetPixmap(hfPixmapTypeOstrel, level)->GetTileArray().IsValid());
        const int set = HfEnginePlaneSet(level);
        // Compared inside EXPECT_TRUE, which keeps the sample values out of the failure message.
        EXPECT_TRUE(DevelopedSamples(*document, set) == ReferenceSamples(m_path, *settings, set));
    }
}

TEST_F(RawOneWorker, AFullSizeDisplayCacheShowsAnEnlargedLowerLevelFirstWhenAsked)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(1200, 800);
    ASSERT_TRUE(document);
    // Only flags 7 bring the enlarged previews. With 3 the plan holds nothing but composites that
    // develop a tile and then convert it for display.
    for (const hfDevelopmentEffectFlags flags : {7ul, 3ul})
    {
        SCOPED_TRACE(testing::Message() << "effect flags " << flags);
        HoldWorker();
        HfDocumentController::hfNeedPixmapParameters request = Display(hfImageResolutionBrowserFull, false, {});
        request.m_effectFlags = flags;
        const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(document, request, false);
        ASSERT_TRUE(transaction);
        const std::vector<Planned> plan = Plan(transaction);
        std::size_t zooms = 0;
        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            // A preview is a composite whose single step is the zoom. The loop below lets only
            // lower levels and other previews come before it, so the whole picture is covered
            // before the slow tiles begin.
            if (plan[i].steps == std::vector<std::string>{"zoom"})
            {
                ++zooms;
                EXPECT_EQ(plan[i].level, hfImageResolutionBrowserFull);
                // Before every real full-size tile.
                for (std::size_t k = 0; k < i; ++k)
                    EXPECT_TRUE(plan[k].level < hfImageResolutionBrowserFull || plan[k].steps == plan[i].steps);
            }
            else
            {
                // A raw tile takes two steps, the engine output first and the display cache
                // second, where a TIFF's tile needs just the second.
                EXPECT_EQ(plan[i].steps, (std::vector<std::string>{"to5", "to7"})) << i;
            }
        }
        // Tiles of twice the side: a quarter as many as the full size's, rounded up per row and column.
        EXPECT_EQ(zooms, flags == 7 ? 3u * 2u : 0u);
        ReleaseWorker();
        ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
        // Without this the first round's tiles would still be valid, and the second request would
        // leave them out of its plan.
        document->GetImage(hfImageTypeMain)->InvalidateAllTypes();
    }
}

// A development step replaces the full-size display cache: the new one takes the old one's memory, so
// the previous picture stays on screen until each tile is developed anew (no white flash), and the
// pixels it ends with are those of a document developed with the new settings from the start.
TEST_F(RawOneWorker, AStepShowsThePreviousPictureUntilDevelopedAndEndsAsAFreshDevelopment)
{
    const hfImageResolution levels[] = {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull};
    // Copies the bytes out instead of keeping the pixmap, because the next development step reuses
    // the cache's memory and would change the saved picture as well. A level that is not there is
    // reported and left out of the map.
    const auto pixels = [&](HfImage& from) {
        std::map<int, std::vector<uint8_t>> all;
        for (const hfImageResolution level : levels)
        {
            const XpSharedPtr<HfPixmap> cache = from.GetPixmap(hfPixmapTypeCache7, level);
            EXPECT_TRUE(cache && cache->GetTileArray().IsValid()) << "level " << level;
            if (!cache)
                continue;
            const auto* bytes = static_cast<const uint8_t*>(cache->GetBuffer());
            all[level].assign(bytes, bytes + cache->GetBufferBytes());
        }
        return all;
    };
    const Bytes file = MakeZrwFile(DevelopableZrw(1200, 800));
    for (const hfImageAspectMode aspect : {0})
    {
        SCOPED_TRACE(testing::Message() << "aspect mode " << std::hex << aspect);
        const auto open = [&](const std::string& name) {
            const std::string path = m_folder.Path(name);
            EXPECT_TRUE(xptest::WriteFile(path, std::string(file.begin(), file.end())));
            long error = 0;
            const XpSharedPtr<HfDocument> document = Keep(controller().OpenDocument(path.c_str(), error, nullptr));
            EXPECT_TRUE(document) << std::hex << error;
            if (document)
            {
                EXPECT_EQ(controller().ChangeImageAspectMode(document, aspect), 0);
            }
            return document;
        };
        const auto display = [&](const XpSharedPtr<HfDocument>& of) {
            HfDocumentController::hfNeedPixmapParameters request = Display(hfImageResolutionBrowserFull, false, {});
            request.m_aspectMode = aspect;
            const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(of, request, false);
            EXPECT_TRUE(transaction);
            return transaction;
        };
        const std::string tag = aspect != 0 ? "masked" : "plain";
        const XpSharedPtr<HfDocument> document = open(tag + ".ZRW");
        ASSERT_TRUE(document);
        HfImage* image = document->GetImage(hfImageTypeMain);
        const XpSharedPtr<HfTransaction> first = display(document);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->WaitComplete(kWaitSeconds), 0);
        const auto before = pixels(*image);

        HfDevelopmentParameters brighter = image->GetDevelopmentParameters();
        // Lifts black to 0.2 and the middle from 0.5 to 0.8 and leaves white at 1, a change large
        // enough to show in the pixels.
        XpToneCurve lifted;
        lifted.RemoveAllControlPoints();
        for (const XpPointTemplate<double>& point :
             {XpPointTemplate<double>(0, 0.2), XpPointTemplate<double>(0.5, 0.8), XpPointTemplate<double>(1, 1)})
            lifted.AddControlPoint(point);
        brighter.SetToneCurve(xpToneCurveY, lifted);
        // The second step develops the same settings over a cache that has already been taken over
        // once; the result must still equal the fresh development.
        for (int step = 0; step < 2; ++step)
        {
            SCOPED_TRACE(testing::Message() << "step " << step);
            HoldWorker();
            // Done while the worker is held, so that the settings and the new cache are in place
            // before a single tile has been developed.
            ASSERT_EQ(controller().Develop(document, hfImageTypeMain, brighter, 7, false), 0);
            const XpSharedPtr<HfTransaction> stepped = display(document);
            ASSERT_TRUE(stepped);
            // Only the first step has the original picture as its predecessor; in the second, the
            // brighter one is already on screen.
            if (step == 0 && aspect == 0)
            {
                const XpSharedPtr<HfPixmap> shown = image->GetPixmap(hfPixmapTypeCache7, hfImageResolutionBrowserFull);
                ASSERT_TRUE(shown);
                const auto* bytes = static_cast<const uint8_t*>(shown->GetBuffer());
                EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + shown->GetBufferBytes()) ==
                            before.at(hfImageResolutionBrowserFull));
            }
            ReleaseWorker();
            ASSERT_EQ(stepped->WaitComplete(kWaitSeconds), 0);
        }
        const auto after = pixels(*image);
        // Guards the comparison below: if the curve had no effect, the old pixels would match the
        // fresh document's too.
        EXPECT_FALSE(after == before);

        const XpSharedPtr<HfDocument> fresh = open(tag + "-fresh.ZRW");
        ASSERT_TRUE(fresh);
        // Developed before its first display request, so this document has no earlier picture
        // whose remains could show in the result.
        ASSERT_EQ(controller().Develop(fresh, hfImageTypeMain, brighter, 7, false), 0);
        const XpSharedPtr<HfTransaction> direct = display(fresh);
        ASSERT_TRUE(direct);
        ASSERT_EQ(direct->WaitComplete(kWaitSeconds), 0);
        const auto expected = pixels(*fresh->GetImage(hfImageTypeMain));
        for (const hfImageResolution level : levels)
            EXPECT_TRUE(after.at(level) == expected.at(level)) << "level " << level;
    }
}

// Both images develop into the one engine of the document; the main image waits for the second.
TEST_F(RawOneWorker, ADualPreviewOnOneWorkerFinishes)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(1024, 768);
    ASSERT_TRUE(document);
    HfImage* main = document->GetImage(hfImageTypeMain);
    HfImage* second = document->GetImage(hfImageTypeDualPreview);
    // The second image gets a raw pixmap of its own at each level, as large as the main image's
    // original, because the document was opened with originals for the main image alone.
    for (const hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull})
    {
        const XpSharedPtr<HfPixmap> original = main->GetOriginalPixmap(level);
        XpSharedPtr<HfPixmap> raw(new HfPixmapKXF());
        ASSERT_EQ(raw->Create(original->Width(), original->Height()), 0);
        second->SetPixmap(raw, level);
    }
    second->SetDevelopmentParameters(main->GetDevelopmentParameters());
    document->GetViewSettings()->SetDualPreviewMode(true);

    HoldWorker();
    std::vector<XpSharedPtr<HfTransaction>> transactions;
    // The main image's tasks are queued first, although they depend on the second image. A main
    // task that blocked the only worker while waiting would keep the second image from running,
    // and neither transaction would finish within the limit.
    for (const hfImageType type : {hfImageTypeMain, hfImageTypeDualPreview})
    {
        HfDocumentController::hfNeedPixmapParameters request = Display(hfImageResolutionBrowserFull, false, {});
        request.m_imageType = type;
        transactions.push_back(controller().NeedPixmap(document, request, false));
        ASSERT_TRUE(transactions.back());
    }
    ReleaseWorker();
    for (const XpSharedPtr<HfTransaction>& transaction : transactions)
        EXPECT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
    for (const HfImage* image : {main, second})
        EXPECT_TRUE(image->GetPixmap(hfPixmapTypeCache7, hfImageResolutionBrowserFull)->GetTileArray().IsValid());

    // A stop while both are queued returns, whichever image holds the worker.
    for (HfImage* image : {main, second})
        image->InvalidateAllTypes();
    HoldWorker();
    transactions.clear();
    // The reverse order of the first round, so that the stop is tried with the second image at the
    // front.
    for (const hfImageType type : {hfImageTypeDualPreview, hfImageTypeMain})
    {
        HfDocumentController::hfNeedPixmapParameters request = Display(hfImageResolutionBrowserFull, false, {});
        request.m_imageType = type;
        transactions.push_back(controller().NeedPixmap(document, request, false));
        ASSERT_TRUE(transactions.back());
    }
    ReleaseWorker();
    // Called after the gate is open, because the stop has to let a running task finish. When it
    // returns, both transactions must be committed without further waiting, although it was given
    // only the document.
    EXPECT_EQ(controller().StopConvertTransaction(document), 0);
    for (const XpSharedPtr<HfTransaction>& transaction : transactions)
        EXPECT_TRUE(transaction->WasCommitted());
}

// The view's marks reach every level but the icon, which shows the whole picture unmarked; a marked
// pixel is one of the three mark colours, a clipping mark stands on a pixel at that end of the scale,
// and every other pixel is what the unmarked conversion gives. The picture is grey: no gamut marks.
TEST_F(RawConversion, TheDisplayCacheCarriesTheViewsGamutMarksAboveTheIcon)
{
    const XpSharedPtr<HfDocument> document = OpenRaw(1200, 800);
    ASSERT_TRUE(document);
    HfImage* image = document->GetImage(hfImageTypeMain);
    const hfImageResolution levels[] = {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull};
    auto convert = [&](unsigned long oobFlags) {
        // Invalidates just the display cache, so the second run redoes the conversion for display
        // with the same settings, and differences between the runs come from the marks.
        image->InvalidateByType(hfPixmapTypeCache7);
        HfDocumentController::hfNeedPixmapParameters request = Display(hfImageResolutionBrowserFull, false, {});
        request.m_oobFlags = oobFlags;
        const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(document, request, false);
        EXPECT_TRUE(transaction);
        if (transaction)
        {
            EXPECT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
        }
        std::map<int, std::vector<uint8_t>> pixels;
        for (const hfImageResolution level : levels)
        {
            const XpSharedPtr<HfPixmap> cache = image->GetPixmap(hfPixmapTypeCache7, level);
            const auto* bytes = static_cast<const uint8_t*>(cache->GetBuffer());
            pixels[level].assign(bytes, bytes + cache->GetBufferBytes());
        }
        return pixels;
    };
    // A steep curve clips the dim picture at both ends.
    XpToneCurve steep;
    steep.RemoveAllControlPoints();
    // The control points send values up to 0.1 to black and values from 0.18 to white, so that
    // clipping at both ends is certain to occur.
    for (const XpPointTemplate<double>& point : {XpPointTemplate<double>(0, 0), XpPointTemplate<double>(0.1, 0),
                                                 XpPointTemplate<double>(0.18, 1), XpPointTemplate<double>(1, 1)})
        steep.AddControlPoint(point);
    image->GetDevelopmentParameters().SetToneCurve(xpToneCurveY, steep);
    // Converted before the view's check flags are set and with no marks requested, which makes it
    // the picture the marked one is measured against.
    const auto plain = convert(0);
    document->GetViewSettings()->SetOobCheckFlags(hfOobCheckShadowClipping | hfOobCheckHighlightClipping |
                                                  hfOobCheckOutOfGamut);
    const auto marked = convert(0xFFFFFFFF);

    for (const hfImageResolution level : levels)
    {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const std::vector<uint8_t>& a = plain.at(level);
        const std::vector<uint8_t>& b = marked.at(level);
        ASSERT_EQ(a.size(), b.size());
        std::map<std::vector<int>, std::size_t> marks;
        std::size_t others = 0;
        // Four bytes per pixel, of which the first three are compared; the fourth does not count
        // as a difference.
        for (std::size_t i = 0; i + 4 <= a.size(); i += 4)
        {
            if (std::equal(&a[i], &a[i] + 3, &b[i]))
                continue;
            // Clipping marks stand where the picture itself is at its ends.
            const std::vector<int> rgb{b[i], b[i + 1], b[i + 2]};
            const int darkest = std::min({a[i], a[i + 1], a[i + 2]});
            const int brightest = std::max({a[i], a[i + 1], a[i + 2]});
            // A plain pixel of (250, 248, 251) may turn magenta, since its darkest channel is at
            // least 240; one of (200, 200, 200) may not and lands in `others`. Yellow needs a
            // brightest channel of at most 16. The limits leave some room next to 255 and 0.
            // Mid-grey is accepted anywhere.
            if ((rgb == std::vector<int>{255, 0, 255} && darkest >= 240) ||
                (rgb == std::vector<int>{255, 255, 0} && brightest <= 16) || rgb == std::vector<int>{128, 128, 128})
                ++marks[rgb];
            else
                ++others;
        }
        EXPECT_EQ(others, 0u);
        if (level == hfImageResolutionIcon)
        {
            EXPECT_TRUE(marks.empty());
        }
        else
        {
            const std::vector<int> magenta{255, 0, 255};
            const std::vector<int> yellow{255, 255, 0};
            // The index operator adds a count of 0 for a colour that was not found, so an absent
            // mark fails the check in the normal way. Both clipping marks are required, as the
            // curve clips at both ends.
            EXPECT_GT(marks[magenta], 0u);
            EXPECT_GT(marks[yellow], 0u);
        }
    }
}

} // namespace
