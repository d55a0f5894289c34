// The browser controller over the headless core: the main thread is the platform's queue, prompts are
// answered there by a scripted answerer, as the user interface would.

#include "FolderAccessor.h"
#include "HbApplication.h"
#include "HbBrowser.h"
#include "HbCommand.h"
#include "HbCommandScheduler.h"
#include "HbContentsFlat.h"
#include "HbContentsNotification.h"
#include "HbCore.h"
#include "HbDatabaseAccessorOnFileSystem.h"
#include "HbTestStyle.h"
#include "HbTestSupport.h"
#include "HbUIObjectContents.h"
#include "HbUIView.h"
#include "XfNotification.h"
#include "XfPointer.h"
#include "XpDebugHooks.h"
#include "XpFormatChecker.h"
#include "plat/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HfTestApplication.h"
#include "PropertyFixture.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

namespace
{

using hbtest::PromptCommand;
using hbtest::S;
using hbtest::Text;
using hbtest::WaitFor;
using Rect = XpRectTemplate<long>;
using Codes = std::vector<long>;

std::string BaseName(const XpStringT<char>& path)
{
    const std::string text = Text(path);
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// A code no observer takes: once the user interface has it, everything posted before it was delivered.
constexpr long kFenceCode = 1000;

// Stands for the user interface behind the application's plug, which every posted notice reaches last.
// Prompts are posted to the main thread and answered there with the button scripted for their text; an
// unexpected prompt fails the test and is answered Cancel, so that its poster does not hang. The codes
// of the internal notices are recorded by target.
class TestUserInterface
{
public:
    void Answer(const std::string& message, long button)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_script[message] = button;
    }
    void Install(XfUIPlug& plug) { plug.SetAdapterPointers(&PostProxy, nullptr, this); }
    int Answered() const { return m_answered.load(); }

    // The codes posted about target so far, once every earlier notice has been delivered.
    Codes PostedAbout(const XpSharedPtr<XfObject>& target)
    {
        const size_t fences = fenceCount() + 1;
        XfPostNotify(XpSharedPtr<XfNotification>(new XfNotificationInternal(
            target, XpSharedPtr<XfObject>(), kFenceCode, XpSharedPtr<XfObject>(), false, true)));
        EXPECT_TRUE(WaitFor([&] { return fenceCount() >= fences; }));
        std::lock_guard<std::mutex> hold(m_lock);
        Codes codes;
        for (const auto& [about, code] : m_internal)
        {
            if (about == target.get() && code != kFenceCode)
                codes.push_back(code);
        }
        return codes;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_internal.clear();
        m_fences = 0;
    }

private:
    static bool PostProxy(XpSharedPtr<XfNotification> notification, void* context)
    {
        return static_cast<TestUserInterface*>(context)->post(notification);
    }
    size_t fenceCount()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_fences;
    }
    bool post(const XpSharedPtr<XfNotification>& notification)
    {
        if (notification->GetNotificationType() == xfNotificationTypeInternal)
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_internal.emplace_back(notification->GetTarget().get(), notification->GetId());
            m_fences += notification->GetId() == kFenceCode;
            return false;
        }
        if (dynamic_cast<XfNotificationWithPrompt*>(notification.get()) == nullptr)
            return false;
        plat::MainThreadQueue::Instance().Post(
            [this, notification]
            {
                auto* prompt = static_cast<XfNotificationWithPrompt*>(notification.get());
                const std::string message = Text(prompt->GetMessage());
                long button = xfPromptButtonCancel;
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    const auto found = m_script.find(message);
                    if (found != m_script.end())
                        button = found->second;
                    else
                        ADD_FAILURE() << "unexpected prompt \"" << message << "\"";
                }
                prompt->Complete(button);
                m_answered.fetch_add(1);
            });
        return true;
    }

    std::mutex m_lock;
    std::map<std::string, long> m_script;
    std::atomic<int> m_answered{0};
    std::vector<std::pair<const XfObject*, long>> m_internal;
    size_t m_fences = 0;
};

// The codes a browser or a view hands its own user interface.
class PlugRecorder
{
public:
    void Install(XfUIPlug& plug) { plug.SetAdapterPointers(&PostProxy, nullptr, this); }
    Codes Take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Codes codes;
        codes.swap(m_codes);
        return codes;
    }
    bool Has(long code)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
    }

private:
    static bool PostProxy(XpSharedPtr<XfNotification> notification, void* context)
    {
        auto* self = static_cast<PlugRecorder*>(context);
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_codes.push_back(notification->GetId());
        return true;
    }
    std::mutex m_lock;
    Codes m_codes;
};

// The folder accessor whose decode-thread reads go to one log in order: "T name" thumbnails, "V name#v"
// version thumbnails, "L name" large images.
class LoggingAccessor : public FolderAccessor
{
public:
    using FolderAccessor::FolderAccessor;

    long CommandReadThumbnail(XpSharedPtr<HbContents> item, bool force) override
    {
        log("T " + BaseName(item->GetFilePath(0)));
        return FolderAccessor::CommandReadThumbnail(item, force);
    }
    long CommandReadVersionThumbnail(XpSharedPtr<HbContents> item, bool force, long version) override
    {
        log("V " + BaseName(item->GetFilePath(0)) + "#" + std::to_string(version));
        return FolderAccessor::CommandReadVersionThumbnail(item, force, version);
    }
    long CommandReadLargeImage(XpSharedPtr<HbContents> item, const XpSizeTemplate<long>& size,
                               bool flag) override
    {
        log("L " + BaseName(item->GetFilePath(0)));
        return FolderAccessor::CommandReadLargeImage(item, size, flag);
    }

    std::vector<std::string> TakeLog()
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        std::vector<std::string> reads;
        reads.swap(m_log);
        return reads;
    }
    size_t LogSize()
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        return m_log.size();
    }

private:
    void log(const std::string& entry)
    {
        std::lock_guard<std::mutex> hold(m_logLock);
        m_log.push_back(entry);
    }
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

using TestApplication = FolderApplicationOf<LoggingAccessor>;

// Keeps the failed assertions reported meanwhile.
class AssertionSink : public XpDebugSink
{
public:
    AssertionSink() { m_previous = XpSetDebugSink(this); }
    ~AssertionSink() override { XpSetDebugSink(m_previous); }
    void FailedAssertion(const char* condition, const char*, long) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_failed.push_back(condition);
    }
    void Trace(const char*) override {}
    std::vector<std::string> Failed()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_failed;
    }

private:
    XpDebugSink* m_previous = nullptr;
    std::mutex m_lock;
    std::vector<std::string> m_failed;
};

// Counts the contents notices by type; attached after the browser, it sees a notice once the browser
// has handled it.
class NoticeCounter : public HbContentsObserver
{
public:
    long Update(HbContentsNotification* notification) override
    {
        m_counts[notification->GetType() & 3].fetch_add(1);
        return 0;
    }
    int Count(CNType type) const { return m_counts[type & 3].load(); }

private:
    std::atomic<int> m_counts[4] = {};
};

// Given items of a table, walked in the given order.
class ItemsView : public HbDatabaseView
{
public:
    ItemsView(HbContentsFlat& table, XpSharedPtr<HbContentsVector> items)
        : m_table(table), m_items(std::move(items))
    {
    }

    bool IsCTPVisible(const HbCTP& path) override { return bool(ContentsForCTP(path)); }
    XpSharedPtr<HbContents> ContentsForCTP(const HbCTP& path) override
    {
        for (const XpSharedPtr<HbContents>& item : *m_items)
        {
            if (item->GetCTP() == path)
                return item;
        }
        return XpSharedPtr<HbContents>();
    }
    long GetVisibleCTPCount() override { return long(m_items->size()); }
    XpSharedPtr<HbDatabaseViewIterator> GetViewIterator() override
    {
        return XpSharedPtr<HbDatabaseViewIterator>(new Walk(m_items));
    }
    void LockView() override { m_table.Lock(); }
    void UnlockView() override { m_table.Unlock(); }

private:
    class Walk : public HbDatabaseViewIterator
    {
    public:
        explicit Walk(XpSharedPtr<HbContentsVector> items) : m_items(std::move(items)) {}
        bool hasNext() override { return m_next < m_items->size(); }
        HbCTP key() override { return m_last ? m_last->GetCTP() : HbCTP(); }
        XpSharedPtr<HbContents> value() override { return m_last; }
        XpSharedPtr<HbContents> next() override
        {
            m_last = hasNext() ? (*m_items)[m_next++] : XpSharedPtr<HbContents>();
            return m_last;
        }

    private:
        XpSharedPtr<HbContentsVector> m_items;
        size_t m_next = 0;
        XpSharedPtr<HbContents> m_last;
    };

    HbContentsFlat& m_table;
    XpSharedPtr<HbContentsVector> m_items;
};

// An item made as the folder's enumeration makes them: with the core's pixmap keeper, which holds its
// images, and its file information read.
XpSharedPtr<HbContents> MakeItem(const std::string& path, long id)
{
    auto* accessor = static_cast<HbDatabaseAccessorOnFileSystem*>(
        HbGetApplication()->GetBrowserCore()->GetGlobalDatabaseAccessor());
    XpSharedPtr<HbContents> item = accessor->createContents(S(path));
    item->SetFilePathAndType(S(path), XpFormatChecker::GetFileTypeQuickly(S(path)), 0);
    accessor->CommandReadFileInfo(item);
    item->SetContentID(id);
    return item;
}

const XpSharedPtr<HbContentsVector> kNoItems;

XpSharedPtr<HbContentsVector> Vector(std::initializer_list<XpSharedPtr<HbContents>> items)
{
    XpSharedPtr<HbContentsVector> vector(new HbContentsVector);
    vector->insert(vector->end(), items.begin(), items.end());
    return vector;
}

using propfixture::Bytes;

// JPEGs with an Exif thumbnail, dated one day apart, and raw files with picture versions.
void MakeFolder(const xptest::TempFolder& folder, int jpegs, const std::vector<int>& rawVersions)
{
    for (int i = 0; i < jpegs; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        propfixture::Exif e;
        e.model = "TV-10";
        char date[32];
        std::snprintf(date, sizeof date, "2023:%02d:%02d 12:00:00", 1 + i / 28, 1 + i % 28);
        e.dateTimeOriginal = date;
        e.orientation = 1;
        e.thumbnail = rawfixture::SolidJpeg(40, 30, rawfixture::Rgb{uint8_t(i), 100, 50});
        const Bytes jpeg = propfixture::StoredJpeg(64, 48, uint32_t(i));
        // The writer's own APP1 goes; ours carries the values.
        const Bytes bare = propfixture::WithoutApp1(jpeg);
        propfixture::WriteBytes(folder.Path(name), propfixture::WithApp1(bare, propfixture::ExifTiff(e)));
    }
    for (size_t i = 0; i < rawVersions.size(); ++i)
    {
        rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
        desc.history = rawfixture::MakeHistoryBlock(propfixture::Versions(rawVersions[i], 96, 64));
        propfixture::WriteBytes(folder.Path("RAW_" + std::to_string(i) + ".ZRW"),
                                rawfixture::MakeZrwFile(desc));
    }
}

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        app = std::make_unique<TestApplication>(folder.Root());
        const std::string strings = tables.Path("Strings.xml");
        ASSERT_TRUE(
            xptest::WriteFile(strings, hftest::StringTable({{"Messages/ReadOnly", "%s is read-only"}})));
        ASSERT_EQ(0, app->InitializeStringsManagers({S(strings)}));
        app->initialize();
        ui.Install(*app);
    }
    void TearDown() override
    {
        browser.reset();
        view.reset();
        // The application is its manager's last observer: nothing may still be on its way to it.
        if (app)
            ui.PostedAbout(XpSharedPtr<XfObject>());
        app.reset();
        // Calls the test left queued would outlive what they point at.
        plat::MainThreadQueue::Instance().Clear();
    }

    // A browser showing a view whose strip style (1) and grid style (2) are the test styles.
    void MakeBrowser(long currentStyle = HbTestStyle::gridStyleType,
                     const HbTestGridArranger::Layout& layout = HbTestGridArranger::Layout())
    {
        view = XpSharedPtr<HbUIView>(new XfWhole<HbUIView>);
        view->setStyle(new HbTestStyle(HbTestStyle::stripStyleType, layout),
                       currentStyle == HbTestStyle::stripStyleType);
        view->setStyle(new HbTestStyle(HbTestStyle::gridStyleType, layout),
                       currentStyle == HbTestStyle::gridStyleType);
        viewUi.Install(*view);
        browser = GfNew<XfWhole<HbBrowser>>();
        browserUi.Install(*browser);
        browser->SetContentsView(view);
    }
    // The items shown in the view, in its order.
    std::vector<std::string> Shown()
    {
        HbContentsVector items;
        view->GetAllContents(items, false, true, nullptr);
        std::vector<std::string> names;
        for (const XpSharedPtr<HbContents>& item : items)
            names.push_back(Text(item->GetName()));
        return names;
    }
    Codes Posted() { return ui.PostedAbout(XpSharedPtr<XfObject>(browser)); }
    // Lets what was posted so far be delivered, and forgets it.
    void Settle()
    {
        Posted();
        ui.Forget();
    }
    void Deliver(CNType type, CNState state, const XpSharedPtr<HbContents>& parent,
                 const XpSharedPtr<HbContentsVector>& children, long detail, const HbCTP& path)
    {
        HbContentsNotification notification(type, state, parent, children, detail, path);
        browser->Update(&notification);
    }

    xptest::TempFolder folder{"hbbrowser"};
    xptest::TempFolder tables{"hbbrowser-strings"};
    TestUserInterface ui;
    PlugRecorder browserUi;
    PlugRecorder viewUi;
    std::unique_ptr<TestApplication> app;
    XpSharedPtr<HbUIView> view;
    XpSharedPtr<HbBrowser> browser;
};

// ---- holding the decode thread -------------------------------------------------------------------

// The running command waits for an answer that only the main thread can give: holding the decode thread
// from the main thread must not wait it out.
// One file's versions never take more than a share of the contents limit, whatever its history holds.
TEST_F(BrowserTest, AFilesVersionsShowAsAtMostAShareOfTheItems)
{
    MakeFolder(folder, 0, {int(HbContents::kMostVersionItems) + 5, 3});
    EXPECT_EQ(MakeItem(folder.Path("RAW_0.ZRW"), 1)->GetVersionCount(), HbContents::kMostVersionItems);
    EXPECT_EQ(MakeItem(folder.Path("RAW_1.ZRW"), 2)->GetVersionCount(), 3u);
}

TEST_F(BrowserTest, SuspendingOnTheMainThreadLetsAWaitingPromptBeAnswered)
{
    MakeBrowser();
    ui.Answer("x.jpg is read-only", xfPromptButtonYes);
    HbCommandScheduler* scheduler = app->Core()->GetCommandScheduler();
    std::atomic<bool> started{false};
    std::atomic<long> answer{0};
    ASSERT_EQ(0, scheduler->GiveCommand(new PromptCommand(app->Accessor(), &started, &answer), false));
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));

    browser->SuspendDecodeThread();
    EXPECT_EQ(xfPromptButtonYes, answer.load()) << "returns only once the command has ended";
    EXPECT_EQ(1, ui.Answered());

    // Held: a new command waits for the resume.
    std::atomic<bool> secondStarted{false};
    std::atomic<long> secondAnswer{0};
    scheduler->GiveCommand(new PromptCommand(app->Accessor(), &secondStarted, &secondAnswer), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondStarted.load());
    browser->ResumeDecodeThread();
    ASSERT_TRUE(WaitFor([&] { return secondStarted.load(); }));
    // Nobody holds the thread now: the test serves the main thread itself.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            plat::MainThreadQueue::Instance().DispatchOne();
            return secondAnswer.load() != 0;
        }));
    EXPECT_EQ(xfPromptButtonYes, secondAnswer.load());
}

// ---- without views -------------------------------------------------------------------------------

TEST_F(BrowserTest, WithoutAContentsViewEveryForwardGivesItsNeutralAnswer)
{
    browser = GfNew<XfWhole<HbBrowser>>();
    EXPECT_EQ(0, browser->GetContentsStyleType());
    EXPECT_EQ(0, browser->GetContentsArrangerType());
    EXPECT_FALSE(browser->HasSelectedUIObject());
    EXPECT_EQ(0, browser->GetSelectedContentsCount());
    std::vector<XpSharedPtr<HbUIObject>> objects;
    EXPECT_FALSE(browser->GetSelectedContents(objects));
    EXPECT_FALSE(browser->GetAllContents(objects, true));
    HbContentsVector items;
    EXPECT_FALSE(browser->GetSelectedContents(items));
    EXPECT_EQ(-1, browser->GetAllContents(items, false, true, nullptr));
    EXPECT_EQ(-1, browser->GetAllContentsCount(false, true));
    EXPECT_EQ(1.0, browser->GetContentsViewZoomRatio());
    browser->SetContentsViewZoomRatio(2.0);
    EXPECT_EQ(1.0, browser->GetContentsViewZoomRatio());
    EXPECT_FALSE(browser->ProceedStyleString(S("2/3")));
    browser->SelectAll(hbUISelectionSelect);
    browser->SelectContentsInGroupIncludeSelectedContents(hbUISelectionSelect);
    browser->SelectContents(XpSharedPtr<HbUIObjectContents>(), true, true);
    HbCTP selectedPath(S("a.jpg"));
    selectedPath.SetData(S("selectedId"), S("1"));
    browser->selectContents(selectedPath);
    EXPECT_EQ(0, browser->StartEnumeration(
                     XpSharedPtr<HbDatabaseView>(new HbContentsFlatFullView(&app->Accessor()->GetTable()))));
    EXPECT_FALSE(browser->GetFocusedView());
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(objects.empty());
}

// ---- contents notifications ----------------------------------------------------------------------

// Which enumeration notices reach a hook, seen through the codes the browser posts.
TEST_F(BrowserTest, EnumerationNoticesReachTheirHooksOnlyForThePathsOfTheDatabaseView)
{
    MakeBrowser();
    HbContentsFlat& table = app->Accessor()->GetTable();
    const HbCTP folderPath = app->Accessor()->GetFolderCTP();
    const XpSharedPtr<HbContents> folderItem = app->Accessor()->GetFolder();

    // Before a database view is set, nothing is looked at.
    Deliver(CNTypeEnum, CNStateStarted, folderItem, kNoItems, 0, folderPath);
    EXPECT_EQ(Codes{}, Posted());

    browser->StartEnumeration(XpSharedPtr<HbDatabaseView>(new HbContentsFlatFullView(&table)));
    Settle();
    browserUi.Take();
    const HbCTP outside = MakeItem("/elsewhere/a.jpg", 1)->GetCTP();
    struct Case
    {
        const char* what;
        CNState state;
        long detail;
        HbCTP path;
        Codes posted;
    };
    const Case cases[] = {
        {"error for a path the database does not hold", CNStateError, 0xC202, HbCTP(), {}},
        {"started", CNStateStarted, 0, folderPath, {4}},
        {"in progress", CNStateInProgress, 0, folderPath, {}},
        {"finished", CNStateFinished, 0, folderPath, {5}},
        {"failed", CNStateError, 0, folderPath, {5}},
        {"aborted", CNStateAborted, 0, folderPath, {5}},
        {"done is no enumeration state", CNStateDone, 0, folderPath, {}},
        {"finished with a detail", CNStateFinished, 0xC401, folderPath, {}},
        {"started for a path outside the view", CNStateStarted, 0, outside, {}},
        {"aborted with its empty path", CNStateAborted, 0, HbCTP(), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Deliver(CNTypeEnum, c.state, folderItem, kNoItems, c.detail, c.path);
        EXPECT_EQ(c.posted, Posted());
        ui.Forget();
    }
    // The user interface hears of the enumeration's start and end; the view of none of it.
    EXPECT_TRUE(WaitFor([&] { return browserUi.Has(5); }));
    const Codes passed = browserUi.Take();
    EXPECT_EQ(1, std::count(passed.begin(), passed.end(), 4));
    EXPECT_EQ(3, std::count(passed.begin(), passed.end(), 5));
}

TEST_F(BrowserTest, AFinishedEnumerationInsertsOnlyItemsNotShownYet)
{
    MakeBrowser();
    HbContentsFlat& table = app->Accessor()->GetTable();
    const XpSharedPtr<HbContents> folderItem = app->Accessor()->GetFolder();
    const XpSharedPtr<HbContents> a = MakeItem(folder.Path("a.jpg"), 1);
    const XpSharedPtr<HbContents> b = MakeItem(folder.Path("b.jpg"), 2);
    const XpSharedPtr<HbContents> c = MakeItem(folder.Path("c.jpg"), 3);
    XpSharedPtr<HbContents> stored;
    ASSERT_TRUE(table.TryAddNew(a, stored));
    browser->StartEnumeration(XpSharedPtr<HbDatabaseView>(new HbContentsFlatFullView(&table)));
    std::vector<std::string> shown = Shown();
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(2u, shown.size()) << "the folder and a";

    // Everything already shown: nothing new.
    Deliver(CNTypeEnum, CNStateFinished, folderItem, Vector({a}), 0, folderItem->GetCTP());
    EXPECT_EQ(2u, Shown().size());
    // New children and a parent that is shown: the children, once each.
    Deliver(CNTypeEnum, CNStateFinished, folderItem, Vector({b, a, c, b}), 0, folderItem->GetCTP());
    EXPECT_EQ(4u, Shown().size());
    // Their paths are recorded: the same notice again inserts nothing.
    Deliver(CNTypeEnum, CNStateFinished, folderItem, Vector({b, c}), 0, folderItem->GetCTP());
    EXPECT_EQ(4u, Shown().size());
    // A new parent is inserted as well.
    const XpSharedPtr<HbContents> d = MakeItem(folder.Path("d.jpg"), 4);
    Deliver(CNTypeEnum, CNStateFinished, d, kNoItems, 0, folderItem->GetCTP());
    EXPECT_EQ(5u, Shown().size());
    // A fresh enumeration forgets the paths it had recorded.
    browser->RefreshEnumeration();
    EXPECT_EQ(2u, Shown().size());
    Deliver(CNTypeEnum, CNStateFinished, folderItem, Vector({b, c}), 0, folderItem->GetCTP());
    EXPECT_EQ(4u, Shown().size());
}

TEST_F(BrowserTest, UpdateNoticesRedrawOrRefreshTheItem)
{
    MakeFolder(folder, 1, {});
    MakeBrowser();
    NoticeCounter notices;
    app->Core()->AttachObserver(&notices);
    HbContentsFlat& table = app->Accessor()->GetTable();
    const XpSharedPtr<HbContents> a = MakeItem(folder.Path("IMG_0000.jpg"), 1);
    XpSharedPtr<HbContents> stored;
    ASSERT_TRUE(table.TryAddNew(a, stored));
    browser->StartEnumeration(XpSharedPtr<HbDatabaseView>(new ItemsView(table, Vector({a}))));
    Rect canvas, visible;
    view->ArrangeStyle(Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 800), canvas, visible, nullptr);
    ASSERT_TRUE(WaitFor([&] { return notices.Count(CNTypeUpdate) == 1; }));
    EXPECT_EQ(std::vector<std::string>{"T IMG_0000.jpg"}, app->Accessor()->TakeLog());
    EXPECT_EQ(ThumbnailLoaded, a->GetThumbnailState(-1));
    Settle();

    // A version thumbnail only asks for a redraw.
    view->SetForceRedrawFlag(false);
    Deliver(CNTypeUpdate, CNStateDone, a, kNoItems, hbDetailVersionThumbnail, HbCTP());
    EXPECT_TRUE(view->IsForceRedraw());
    EXPECT_FALSE(app->Core()->GetCommandQueue()->HasCommand(HbCommandQueue::QueueNormal));
    EXPECT_EQ(Codes{}, Posted());

    // A turn drops the item's images; its notice has the item read again and is posted on.
    a->InvalidateAllImages();
    view->SetForceRedrawFlag(false);
    Deliver(CNTypeUpdate, CNStateDone, a, kNoItems, hbDetailRotated, HbCTP());
    EXPECT_TRUE(view->IsForceRedraw()) << "shown on screen";
    EXPECT_EQ(Codes{6}, Posted());
    ASSERT_TRUE(WaitFor([&] { return notices.Count(CNTypeUpdate) == 2; }));
    EXPECT_EQ(std::vector<std::string>{"T IMG_0000.jpg"}, app->Accessor()->TakeLog());
    EXPECT_EQ(ThumbnailLoaded, a->GetThumbnailState(-1));
    // The database posts its notice of one item with an empty vector beside it: the same refresh.
    Settle();
    a->InvalidateAllImages();
    view->SetForceRedrawFlag(false);
    Deliver(CNTypeUpdate, CNStateDone, a, Vector({}), hbDetailRotated, HbCTP());
    EXPECT_TRUE(view->IsForceRedraw());
    EXPECT_EQ(Codes{6}, Posted());
    ASSERT_TRUE(WaitFor([&] { return notices.Count(CNTypeUpdate) == 3; }));
    EXPECT_EQ(std::vector<std::string>{"T IMG_0000.jpg"}, app->Accessor()->TakeLog());
    EXPECT_EQ(ThumbnailLoaded, a->GetThumbnailState(-1));
    app->Core()->DetachObserver(&notices);

    // An update in error is handled as one done; an item that is not shown redraws nothing.
    Settle();
    view->SetForceRedrawFlag(false);
    Deliver(CNTypeUpdate, CNStateError, MakeItem(folder.Path("z.jpg"), 9), kNoItems, 0, HbCTP());
    EXPECT_FALSE(view->IsForceRedraw());
    // A vector of items redraws whatever the style found.
    Deliver(CNTypeUpdate, CNStateDone, XpSharedPtr<HbContents>(), Vector({MakeItem(folder.Path("z.jpg"), 9)}),
            0, HbCTP());
    EXPECT_TRUE(view->IsForceRedraw());
    EXPECT_EQ(Codes{}, Posted());
}

TEST_F(BrowserTest, DeleteNoticesEmptyTheViewOrRemoveTheListedItemsInOneBatch)
{
    HbContentsFlat& table = app->Accessor()->GetTable();
    std::vector<XpSharedPtr<HbContents>> items;
    for (int i = 0; i < 4; ++i)
    {
        items.push_back(MakeItem(folder.Path("i" + std::to_string(i) + ".jpg"), i + 1));
        XpSharedPtr<HbContents> stored;
        ASSERT_TRUE(table.TryAddNew(items.back(), stored));
    }
    struct Case
    {
        const char* what;
        CNState state;
        long detail;
        XpSharedPtr<HbContentsVector> children;
        size_t shownAfter;
        Codes posted;
    };
    const Case cases[] = {
        {"everything removed", CNStateDone, hbDetailAllCleared, kNoItems, 0, {6, 15, 6}},
        {"two items removed", CNStateDone, hbDetailRemoved, Vector({items[1], items[3]}), 3, {15, 6}},
        {"not done yet", CNStateStarted, hbDetailRemoved, Vector({items[1], items[3]}), 5, {}},
        {"not done yet, everything", CNStateStarted, hbDetailAllCleared, kNoItems, 5, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeBrowser();
        // The view reports selection changes, so that a batch shows as one notice.
        view->setFeatureFlags(0x80);
        browser->StartEnumeration(XpSharedPtr<HbDatabaseView>(new HbContentsFlatFullView(&table)));
        ASSERT_EQ(5u, Shown().size());
        std::vector<XpSharedPtr<HbUIObject>> objects;
        view->GetAllContents(objects, true);
        for (const XpSharedPtr<HbUIObject>& object : objects)
            object->Select(true);
        view->SetDirtySelection(true);
        Settle();

        Deliver(CNTypeDelete, c.state, XpSharedPtr<HbContents>(), c.children, c.detail, HbCTP());
        EXPECT_EQ(c.shownAfter, Shown().size());
        EXPECT_EQ(c.posted, Posted());
        if (c.children && c.state == CNStateDone)
        {
            const std::vector<std::string> shown = Shown();
            for (const XpSharedPtr<HbContents>& gone : *c.children)
                EXPECT_EQ(shown.end(), std::find(shown.begin(), shown.end(), Text(gone->GetName())));
        }
        browser.reset();
        view.reset();
    }
}

// ---- the user interface's side -------------------------------------------------------------------

TEST_F(BrowserTest, StyleStringsReachOnlyTheGridStyle)
{
    struct Case
    {
        const char* style;
        long currentStyle;
        bool accepted;
        long arrangerAfter;
    };
    const Case cases[] = {
        {"2", HbTestStyle::gridStyleType, false, 1},   // one number
        {"1/3", HbTestStyle::gridStyleType, false, 1}, // not the grid's type
        {"1/3", HbTestStyle::stripStyleType, false, 1},
        {"2/3", HbTestStyle::gridStyleType, true, 3},
        {"2/3", HbTestStyle::stripStyleType, false, 1}, // the grid is not current
        {"2//3", HbTestStyle::gridStyleType, true, 1},  // 2, 0, 3: handed over, refused by the style
        {"2/3/", HbTestStyle::gridStyleType, true, 3},  // a trailing "/" ends the list
        {"", HbTestStyle::gridStyleType, false, 1},
        {"/2/3", HbTestStyle::gridStyleType, false, 1}, // 0, 2, 3
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.style) + " with style " + std::to_string(c.currentStyle));
        MakeBrowser(c.currentStyle);
        EXPECT_EQ(c.accepted, browser->ProceedStyleString(S(c.style)));
        EXPECT_EQ(c.currentStyle, browser->GetContentsStyleType());
        EXPECT_EQ(c.arrangerAfter, browser->GetContentsArrangerType());
        browser.reset();
        view.reset();
    }
}

TEST_F(BrowserTest, OnlyTheViewsChangeNoticesAndTheEnumerationsReachTheUserInterface)
{
    MakeBrowser();
    const XpSharedPtr<XfObject> self(browser);
    const XpSharedPtr<XfObject> other(new XfPointer(nullptr, false));
    for (long code = 0; code <= 20; ++code)
    {
        SCOPED_TRACE(code);
        const bool passed = code == 4 || code == 5 || code == 7 || code == 9 || code == 11 || code == 13 ||
                            code == 14 || code == 15 || code == 17 || code == 18;
        XpSharedPtr<XfNotification> about(new XfNotificationInternal(self, XpSharedPtr<XfObject>(), code,
                                                                     XpSharedPtr<XfObject>(), false, true));
        browser->Update(about);
        EXPECT_EQ(passed, about->WasApplied());
        EXPECT_EQ(passed ? Codes{code} : Codes{}, browserUi.Take());

        XpSharedPtr<XfNotification> elsewhere(new XfNotificationInternal(
            other, XpSharedPtr<XfObject>(), code, XpSharedPtr<XfObject>(), false, true));
        browser->Update(elsewhere);
        EXPECT_FALSE(elsewhere->WasApplied());
        EXPECT_EQ(Codes{}, browserUi.Take());
    }
}

TEST_F(BrowserTest, ZoomAndSelectionGoThroughTheContentsView)
{
    MakeBrowser();
    HbContentsFlat& table = app->Accessor()->GetTable();
    const XpSharedPtr<HbContents> a = MakeItem(folder.Path("a.jpg"), 1);
    const XpSharedPtr<HbContents> b = MakeItem(folder.Path("b.jpg"), 2);
    XpSharedPtr<HbContents> stored;
    ASSERT_TRUE(table.TryAddNew(a, stored));
    ASSERT_TRUE(table.TryAddNew(b, stored));
    browser->StartEnumeration(XpSharedPtr<HbDatabaseView>(new HbContentsFlatFullView(&table)));
    // a shown twice, as for two of its versions.
    view->InsertContents(a);

    browser->SetContentsViewZoomRatio(1.5);
    EXPECT_EQ(1.5, browser->GetContentsViewZoomRatio());
    EXPECT_EQ(4, browser->GetAllContentsCount(false, true));

    std::vector<XpSharedPtr<HbUIObject>> objects;
    ASSERT_TRUE(view->GetAllContents(objects, true));
    for (const XpSharedPtr<HbUIObject>& object : objects)
    {
        const auto contents = xpshared_dynamic_cast<HbUIObjectContents>(object);
        if (contents && contents->GetContents() == a)
            object->Select(true);
    }
    view->SetDirtySelection(true);
    EXPECT_TRUE(browser->HasSelectedUIObject());
    EXPECT_EQ(2, browser->GetSelectedContentsCount());

    // Appended once, after what the vector held.
    HbContentsVector selected;
    selected.push_back(b);
    ASSERT_TRUE(browser->GetSelectedContents(selected));
    ASSERT_EQ(2u, selected.size());
    EXPECT_EQ(b, selected[0]);
    EXPECT_EQ(a, selected[1]);

    std::vector<XpSharedPtr<HbUIObjectContents>> selectedObjects;
    ASSERT_TRUE(browser->GetSelectedContents(selectedObjects));
    EXPECT_EQ(2u, selectedObjects.size());
    std::vector<XpSharedPtr<HbUIObjectContents>> all;
    ASSERT_TRUE(browser->GetAllContents(all, true));
    EXPECT_EQ(4u, all.size());

    browser->SelectAll(hbUISelectionDeselect);
    EXPECT_FALSE(browser->HasSelectedUIObject());
    browser->SelectContents(all[3], true, false);
    EXPECT_EQ(1, browser->GetSelectedContentsCount());
    browser->selectContents(HbCTP(S("b.jpg")));
    EXPECT_EQ(1, browser->GetSelectedContentsCount()) << "no \"selectedId\": nothing changes";
    browser->SelectAll(hbUISelectionSelect);
    EXPECT_EQ(4, browser->GetSelectedContentsCount());
}

TEST_F(BrowserTest, OnlyTheBrowsersOwnViewsTakeTheFocus)
{
    MakeBrowser();
    const XpSharedPtr<HbUIView> folderView(new XfWhole<HbUIView>);
    browser->SetFolderView(folderView);
    EXPECT_EQ(folderView, browser->GetFolderView());
    EXPECT_EQ(view, browser->GetContentsView());
    EXPECT_EQ(view, browser->GetFocusedView()) << "none focused yet";

    browser->SetFocusedView(folderView);
    EXPECT_EQ(folderView, browser->GetFocusedView());
    EXPECT_TRUE(folderView->IsFocused());
    EXPECT_FALSE(view->IsFocused());

    browser->SetFocusedView(view.get());
    EXPECT_EQ(view, browser->GetFocusedView());
    EXPECT_TRUE(view->IsFocused());
    EXPECT_FALSE(folderView->IsFocused());

    const XpSharedPtr<HbUIView> foreign(new XfWhole<HbUIView>);
    for (HbUIView* other : {foreign.get(), static_cast<HbUIView*>(nullptr)})
    {
        browser->SetFocusedView(view);
        browser->SetFocusedView(other);
        EXPECT_FALSE(view->IsFocused());
        EXPECT_FALSE(folderView->IsFocused());
        EXPECT_EQ(view, browser->GetFocusedView()) << "the contents view stands in";
    }
}

// ---- threads ----------------------------------------------------------------------------------------

// A delivery waits for the view lock that the main thread holds, with the sender's observer lock held.
// The main thread changes no attachment meanwhile, and a browser let go on another thread detaches
// first, so it is not torn down under the delivery.
TEST_F(BrowserTest, ADeliveryWaitingForTheViewLockEndsOnceTheMainThreadLetsGo)
{
    MakeBrowser();
    HbContentsFlat& table = app->Accessor()->GetTable();
    const XpSharedPtr<HbContents> a = MakeItem(folder.Path("a.jpg"), 1);
    XpSharedPtr<HbContents> stored;
    ASSERT_TRUE(table.TryAddNew(a, stored));
    browser->StartEnumeration(XpSharedPtr<HbDatabaseView>(new ItemsView(table, Vector({a}))));
    Rect canvas, visible;
    view->ArrangeStyle(Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 800), canvas, visible, nullptr);
    // Read, so that the delivery below queues nothing; and nothing posted about the browser may keep it
    // alive any more.
    ASSERT_TRUE(WaitFor([&] { return app->Accessor()->LogSize() == 1; }));
    browser->SuspendDecodeThread();
    Settle();
    view->SetForceRedrawFlag(false);

    HbContentsNotificationSender* sender = app->Core()->GetContentsNotificationSender();
    HbContentsNotification notice(CNTypeUpdate, CNStateDone, a, 0, HbCTP());
    const XpWeakPtr<HbBrowser> weak(browser);
    std::atomic<bool> delivered{false};
    std::atomic<bool> dropped{false};

    view->LockView();
    std::thread delivery(
        [&]
        {
            sender->NotifyObserver(&notice);
            delivered = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XpSharedPtr<HbBrowser> last = browser;
    browser.reset();
    std::thread dropper(
        [&]
        {
            last.reset();
            dropped = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(delivered.load());
    EXPECT_FALSE(dropped.load()) << "the browser's detach waits for the delivery";
    view->UnlockView();
    delivery.join();
    dropper.join();
    EXPECT_TRUE(delivered.load());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(view->IsForceRedraw()) << "the delivery reached the view";

    // Detached: a later delivery reaches nobody.
    sender->NotifyObserver(&notice);
}

// Browsers come and go while the framework delivers notices to every observer: each joins the
// framework's observers once it is whole and leaves them before its own members go.
TEST_F(BrowserTest, BrowsersComeAndGoWhileNoticesAreDelivered)
{
    std::vector<XpSharedPtr<HbBrowser>> browsers;
    std::atomic<bool> stop{false};
    std::thread poster(
        [&]
        {
            while (!stop.load())
            {
                XfPostNotify(XpSharedPtr<XfNotification>(
                    new XfNotificationInternal(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(),
                                               kFenceCode + 1, XpSharedPtr<XfObject>(), false, true)));
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    for (int i = 0; i < 500; ++i)
        browsers.push_back(GfNew<XfWhole<HbBrowser>>());
    while (!browsers.empty())
    {
        browsers.back()->SetCTPExtraData(HbBrowser::CTPExtraData());
        browsers.pop_back();
    }
    stop = true;
    poster.join();
}

// Changing the attachment while this thread holds a view lock is reported.
TEST_F(BrowserTest, AttachingUnderAViewLockIsReported)
{
    // A style that, when an item changes, has the browser change its attachment.
    class ReattachingStyle : public HbTestStyle
    {
    public:
        ReattachingStyle() : HbTestStyle(gridStyleType) {}
        bool OnUpdateContents(XpSharedPtr<HbContents> item, bool force) override
        {
            if (HbBrowser* browser = target.load())
            {
                browser->Deactivate();
                browser->Activate();
            }
            return HbTestStyle::OnUpdateContents(item, force);
        }
        std::atomic<HbBrowser*> target{nullptr};
    };
    view = XpSharedPtr<HbUIView>(new XfWhole<HbUIView>);
    auto* style = new ReattachingStyle;
    view->setStyle(style, true);
    browser = GfNew<XfWhole<HbBrowser>>();
    browser->SetContentsView(view);
    browser->StartEnumeration(
        XpSharedPtr<HbDatabaseView>(new HbContentsFlatFullView(&app->Accessor()->GetTable())));

    AssertionSink sink;
    browser->Deactivate();
    browser->Activate();
    EXPECT_TRUE(sink.Failed().empty()) << "no view lock held";
    style->target = browser.get();
    Deliver(CNTypeUpdate, CNStateDone, app->Accessor()->GetFolder(), kNoItems, 0, HbCTP());
    style->target = nullptr;
    EXPECT_EQ(2u, sink.Failed().size());

    // The user interface's holds count too: its own lock and a locking batch.
    view->LockView();
    browser->Deactivate();
    view->UnlockView();
    batchProcessHandle* batch = view->BeginBatchProcess(true, 0);
    browser->Activate();
    view->EndBatchProcess(batch);
    EXPECT_EQ(4u, sink.Failed().size());
    browser->Deactivate();
    browser->Activate();
    EXPECT_EQ(4u, sink.Failed().size()) << "every hold released";
}

// ---- a folder in a view ---------------------------------------------------------------------------

// The reads the style is expected to queue for the view as it stands: for the objects it keeps (the
// page on screen and one page above and below), the versions on screen, the thumbnails on screen in
// order, the versions off screen, then the thumbnails off screen last object first.
std::vector<std::string> ExpectedReads(HbUIView& view, long pageHeight, long pageWidth)
{
    std::vector<XpSharedPtr<HbUIObject>> objects;
    view.GetAllContents(objects, true);
    const Rect screen(0, 0, pageWidth, pageHeight);
    const Rect kept(0, -pageHeight, pageWidth, 2 * pageHeight);
    std::vector<std::string> onVersions, onThumbnails, offVersions, offThumbnails;
    for (const XpSharedPtr<HbUIObject>& object : objects)
    {
        const auto contents = xpshared_dynamic_cast<HbUIObjectContents>(object);
        if (!contents || object->GetDstAlpha() <= 0 || !Rect::IsIntersected(object->GetDstRect(), kept))
            continue;
        const bool on = Rect::IsIntersected(object->GetDstRect(), screen);
        const XpSharedPtr<HbContents> item = contents->GetContents();
        const std::string name = BaseName(item->GetFilePath(0));
        if (item->GetReadOnlyPicVersionMgr())
        {
            for (unsigned long v = 0; v < item->GetVersionCount(); ++v)
            {
                if (item->GetThumbnailState(long(v)) < 0)
                    continue;
                (on && v == item->GetVersionCurrent() ? onVersions : offVersions)
                    .push_back("V " + name + "#" + std::to_string(v));
            }
        }
        else if (!item->GetThumbnail(-1) && item->GetThumbnailState(0) >= 0)
        {
            (on ? onThumbnails : offThumbnails).push_back("T " + name);
        }
    }
    std::vector<std::string> reads = onVersions;
    reads.insert(reads.end(), onThumbnails.begin(), onThumbnails.end());
    reads.insert(reads.end(), offVersions.begin(), offVersions.end());
    reads.insert(reads.end(), offThumbnails.rbegin(), offThumbnails.rend());
    return reads;
}

std::vector<std::string> Names(const std::vector<std::string>& reads, char kind)
{
    std::vector<std::string> names;
    for (const std::string& read : reads)
    {
        if (read[0] == kind)
            names.push_back(read);
    }
    return names;
}

// The generated folder in a 1000 x 800 grid of 200 x 200 cells (five columns, four rows a page): the
// decode thread reads what is on screen first, then the versions off screen, then the items off screen
// from the far end. A scroll by one page while those reads wait queues the new page's reads behind them,
// again on screen first. A redraw thread ticks the view throughout (it carries out the scroll), and the
// notification thread delivers the reads' updates.
TEST_F(BrowserTest, AFolderIsReadOnScreenFirstThenOffScreenFromTheFarEnd)
{
    MakeFolder(folder, 70, {3, 2});
    HbTestGridArranger::Layout layout;
    layout.cell = {200, 200};
    MakeBrowser(HbTestStyle::gridStyleType, layout);
    LoggingAccessor* accessor = app->Accessor();

    // The folder is enumerated on the decode thread; the browser shows its files.
    NoticeCounter notices;
    app->Core()->AttachObserver(&notices);
    ASSERT_EQ(0, accessor->EnumContents(accessor->GetFolderCTP(), 0));
    ASSERT_TRUE(WaitFor([&] { return notices.Count(CNTypeEnum) == 2; })) << "started, finished";
    app->Core()->DetachObserver(&notices);
    browser->StartEnumeration(
        XpSharedPtr<HbDatabaseView>(new ItemsView(accessor->GetTable(), accessor->ContentsGetAll())));
    ASSERT_EQ(72u, Shown().size()) << "the JPEGs and raw files";

    // Held while the layout and the scroll queue their reads, so the log shows the queue's order.
    browser->SuspendDecodeThread();
    Rect canvas, visible;
    const Rect client(0, 0, 1000, 800);
    view->ArrangeStyle(client, client, canvas, visible, nullptr);
    ASSERT_EQ(Rect(0, 0, 1000, 3000), canvas) << "15 rows";
    const std::vector<std::string> first = ExpectedReads(*view, 800, 1000);
    // The page on screen and the page below it: 40 objects, the two raw files among them or not.
    EXPECT_GE(first.size(), 38u);
    EXPECT_LE(Names(first, 'T').size(), 40u);

    std::atomic<long> top{visible.top};
    std::atomic<bool> stop{false};
    std::thread redraw(
        [&]
        {
            while (!stop.load())
            {
                view->DrawLoop(Rect(0, top.load(), 1000, top.load() + 800));
                view->SetDrawNowFlag(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    top = 800;
    ASSERT_TRUE(WaitFor([&] { return view->GetVisibleRect().top == 800; }));
    const std::vector<std::string> second = ExpectedReads(*view, 800, 1000);
    EXPECT_GE(second.size(), 58u) << "three pages kept";

    browser->ResumeDecodeThread();
    ASSERT_TRUE(WaitFor([&] { return accessor->LogSize() >= first.size() + second.size(); }));
    // Whatever would come late.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    browser->SuspendDecodeThread();
    stop = true;
    redraw.join();
    browser->ResumeDecodeThread();

    std::vector<std::string> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(expected, accessor->TakeLog());
    // Every JPEG read has its thumbnail now.
    const std::vector<std::string> thumbnails = Names(first, 'T');
    const XpSharedPtr<HbContentsVector> files = accessor->ContentsGetAll();
    for (const XpSharedPtr<HbContents>& item : *files)
    {
        const std::string read = "T " + BaseName(item->GetFilePath(0));
        if (std::find(thumbnails.begin(), thumbnails.end(), read) != thumbnails.end())
        {
            EXPECT_EQ(1, item->GetThumbnailState(0)) << read;
        }
    }
}

} // namespace
