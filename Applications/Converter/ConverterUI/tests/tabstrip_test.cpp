// The tab strip over real tabs of a converter-kind framework: generated camera files, the program's
// string tables, alerts answered by script, the write progress through a recording dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HmApplicationInterfaces.h"
#include "HmTabView.h"
#include "plat/Alert.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/MainThreadQueue.h"
#include "plat/ManualTimers.h"
#include "plat/Menu.h"
#include "plat/NamedImage.h"
#include "plat/Panel.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/ConverterUiTest.h"
#include "support/ModalOutlets.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"

namespace
{

class TabDocument : public HmDocumentActions
{
public:
    bool performCloseFirstWindow(void*) override { return true; }
    bool readFromFile(const std::string& path, const std::string& type) override
    {
        reads.push_back(path);
        EXPECT_EQ(type, "");
        if (onRead)
            onRead();
        return true;
    }
    std::function<void()> onRead;
    void receiveClose(void* sender) override { closes.push_back(sender); }
    std::vector<std::string> reads;
    std::vector<void*> closes;
};

// The shared progress dialog as the write progress drives it: records the set-up, and its run lasts as
// long as the document is written, serving the main thread's queue as a modal run does.
class RecordingProgressDialog : public HmProgressDialog
{
public:
    struct Log
    {
        std::vector<std::string> calls;
        std::vector<HfViewProgress::ProgressPattern> patterns;
        int modalRuns = 0;
        std::function<void()> duringRun; // once, inside the run
    };
    explicit RecordingProgressDialog(Log& log) : m_log(log) {}
    void _initialize() override { m_log.calls.push_back("_initialize"); }
    void _setCommandType(long code) override { m_log.calls.push_back("_setCommandType " + std::to_string(code)); }
    void _setDocument(const XpSharedPtr<HfDocument>* document) override
    {
        m_document = *document;
        m_log.calls.push_back("_setDocument");
    }
    void _setLoopCount(long count) override { m_log.calls.push_back("_setLoopCount " + std::to_string(count)); }
    void _setProgressPattern(const HfViewProgress::ProgressPattern* patterns, long count) override
    {
        m_log.patterns.assign(patterns, patterns + count);
    }
    void _startProgress() override { m_log.calls.push_back("_startProgress"); }
    long runModal() override
    {
        ++m_log.modalRuns;
        if (m_log.duringRun)
            std::exchange(m_log.duringRun, nullptr)();
        plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
        while (m_document->IsWriting())
        {
            if (!queue.DispatchOne())
                QTest::qWait(1);
        }
        return plat::kModalResponseStop;
    }

private:
    Log& m_log;
    XpSharedPtr<HfDocument> m_document;
};

XpSharedPtr<XpPixmapCache> Thumbnail(long width, long height)
{
    XpSharedPtr<XpPixmapCache> pixmap(new XpPixmapCache());
    if (width > 0 && height > 0)
    {
        EXPECT_EQ(pixmap->Create(width, height), 0);
    }
    return pixmap;
}

using cptest::Outlet;
using cptest::LabelText;

class TabStrip : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        CopyConverterImages();
        StartConverter();
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
        plat::SetViewAnimationInstant(true);
        HmSetProgressDialogFactory([this] { return std::make_unique<RecordingProgressDialog>(m_progress); });
        m_window = plat::Window::Create({50, 50, 700, 200}, "tabs");
        m_window->Show();
        Make(460); // room for three tabs
    }
    void TearDown() override
    {
        m_strip.reset();
        m_window.reset();
        HmSetProgressDialogFactory(nullptr);
        plat::SetViewAnimationInstant(false);
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        plat::Application::ProcessEvents();
        plat::ForgetNamedImages();
        EXPECT_TRUE(m_failures.empty()) << m_failures.front();
        hftest::ApplicationTest::TearDown();
    }

    void Make(long width)
    {
        m_strip.reset();
        m_strip = HmTabView::initWithFrame(m_window->ContentView(), {10, 10, width, 42});
        plat::NativeView& parent = m_window->ContentView();
        m_strip->LeftHomeButton = HmControl::Create(HmControlKind::pushButton, parent, {10, 60, 20, 20});
        m_strip->LeftButton = HmControl::Create(HmControlKind::pushButton, parent, {30, 60, 20, 20});
        m_strip->RightButton = HmControl::Create(HmControlKind::pushButton, parent, {50, 60, 20, 20});
        m_strip->RightHomeButton = HmControl::Create(HmControlKind::pushButton, parent, {70, 60, 20, 20});
        m_strip->setDocument(&m_document);
        m_strip->awakeFromNib();
    }

    // A generated camera file with a thumbnail, its tab's summary in the manager and its tab in the strip.
    XpSharedPtr<HfDocSummary> Add(const std::string& name)
    {
        const std::string path = m_folder.Path(name + ".ZRW");
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(600, 400, 160, 107);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = -1;
        HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), false, nullptr, error, false);
        EXPECT_EQ(error, 0);
        const XpSharedPtr<HfDocSummary> summary = HfGetDocumentManager()->GetDocSummaryByPath(path.c_str());
        EXPECT_TRUE(summary) << name;
        // The generated files carry no thumbnail the manager takes up; the tab's own is enough here.
        if (summary && !summary->m_thumbnail)
            summary->m_thumbnail = Thumbnail(40, 30);
        m_strip->_addTab(summary);
        return summary;
    }
    void AddTabs(int count)
    {
        for (int i = 0; i < count; ++i)
            Add(std::string(1, static_cast<char>('A' + i)));
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& tab : m_strip->tabs)
            names.push_back(std::filesystem::path(hftest::S(tab->getTitle())).stem().string());
        return names;
    }
    std::string Name(unsigned index) const { return hftest::S(m_strip->_getTabByIndex(index)->getTitle()); }
    // Enabled states of LeftHome, Left, Right, RightHome.
    std::vector<bool> Buttons() const
    {
        return {m_strip->LeftHomeButton->isEnabled(), m_strip->LeftButton->isEnabled(),
                m_strip->RightButton->isEnabled(), m_strip->RightHomeButton->isEnabled()};
    }
    // The next alert is answered with the button of that outlet; its message is kept.
    void AnswerAlert(const char* outlet)
    {
        plat::ModalScript::Set([this, outlet](plat::ModalRun& run) {
            m_alertTitles.push_back(run.GetPanel()->Title());
            m_alertMessages.push_back(LabelText(Outlet(run, "message")));
            QTest::mouseClick(Outlet(run, outlet), Qt::LeftButton);
        });
    }

    std::vector<std::string> m_failures;
    std::vector<std::string> m_alertTitles;
    std::vector<std::string> m_alertMessages;
    RecordingProgressDialog::Log m_progress;
    TabDocument m_document;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<HmTabView> m_strip;
};

// The single-step buttons show their arrow images, pointing the way the tabs move; the end buttons keep
// what the window's layout gives them.
TEST_F(TabStrip, TheSingleStepButtonsShowTheirImages)
{
    Make(460);
    EXPECT_TRUE(m_strip->LeftButton->hasImage());
    EXPECT_TRUE(m_strip->RightButton->hasImage());
    EXPECT_FALSE(m_strip->LeftHomeButton->hasImage());
    EXPECT_FALSE(m_strip->RightHomeButton->hasImage());
    const auto icon = [](HmControl& button)
    { return static_cast<QAbstractButton*>(button.nativeHandle())->icon().pixmap(14, 20).toImage(); };
    const std::shared_ptr<const plat::Bitmap> right = plat::NamedImage("tab_controll_right_normal");
    ASSERT_TRUE(right);
    EXPECT_EQ(static_cast<QAbstractButton*>(m_strip->LeftButton->nativeHandle())->iconSize(),
              QSize(static_cast<int>(right->Width()), static_cast<int>(right->Height())));
    EXPECT_NE(icon(*m_strip->LeftButton), icon(*m_strip->RightButton));
}

TEST_F(TabStrip, CapacityAndTheScrollButtonsFollowTheHiddenTabs)
{
    Make(154);
    EXPECT_EQ(m_strip->capacity(), 0u);
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, false}));
    AddTabs(1);
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false, false}));

    Make(460);
    EXPECT_EQ(m_strip->capacity(), 3u);
    AddTabs(6);
    m_strip->slideRightEnd(nullptr);
    EXPECT_EQ(m_strip->m_topIndex, 0u);
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false, false}));
    m_strip->slideLeftEnd(nullptr);
    EXPECT_EQ(m_strip->m_topIndex, 3u);
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true, true}));
    for (unsigned i = 0; i < 6; ++i)
    {
        EXPECT_EQ(m_strip->tabs[i]->view().Frame(),
                  (plat::ViewRect{(static_cast<long>(i) - 3) * 152 + 3, 0, 150, 42}))
            << i;
    }
    m_strip->slideRight(nullptr);
    EXPECT_EQ(m_strip->m_topIndex, 2u);
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, true, true}));
    m_strip->slideRightEnd(nullptr);
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false, false}));

    // A wider strip shows every tab: the left-hand buttons go off, the right-hand ones stay as they were.
    m_strip->view().SetFrame({10, 10, 1000, 42});
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(TabStrip, AddingSelectsTheNewTabAndShowsIt)
{
    AddTabs(4);
    EXPECT_EQ(m_strip->m_selectedIndex, 3u);
    EXPECT_EQ(m_strip->m_topIndex, 1u);
    EXPECT_TRUE(m_strip->tabs[3]->getSelected());
    EXPECT_FALSE(m_strip->tabs[2]->getSelected());
    EXPECT_TRUE(m_document.reads.empty());

    // No summary more than tabs: nothing is added.
    m_strip->_addTab(HfGetDocumentManager()->GetDocSummary(0));
    EXPECT_EQ(m_strip->_getTabCount(), 4u);
    EXPECT_EQ(m_strip->_getTabByIndex(4), nullptr);
}

TEST_F(TabStrip, NextAndPreviousWrapAndReadTheChosenFile)
{
    AddTabs(1);
    m_strip->_nextImage();
    m_strip->_prevImage();
    EXPECT_TRUE(m_document.reads.empty());

    Add("B");
    Add("C");
    ASSERT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
    const unsigned last = m_strip->_getTabCount() - 1;
    m_strip->_changeSelectionByIndex(last, false);
    m_strip->_nextImage();
    EXPECT_EQ(m_strip->m_selectedIndex, 0u);
    m_strip->_prevImage();
    EXPECT_EQ(m_strip->m_selectedIndex, last);
    ASSERT_EQ(m_document.reads.size(), 2u);
    EXPECT_EQ(m_document.reads[0], hftest::S(m_strip->tabs[0]->getOrgPath()));
    EXPECT_EQ(m_document.reads[1], hftest::S(m_strip->tabs[last]->getOrgPath()));
}

TEST_F(TabStrip, DeletingKeepsTheIndexOnTheSelectedTab)
{
    struct Case
    {
        unsigned selected;
        unsigned deleted;
        std::vector<std::string> left;
        unsigned index;
    };
    const Case cases[] = {
        {2, 0, {"B", "C"}, 1}, // a tab before the selection
        {0, 0, {"B", "C"}, 1}, // the selected first tab
        {2, 2, {"A", "B"}, 1}, // the selected last tab
        {0, 2, {"A", "B"}, 0}, // a tab after the selection
    };
    for (const Case& c : cases)
    {
        Make(460);
        for (const auto& summary : std::vector<XpSharedPtr<HfDocSummary>>{
                 HfGetDocumentManager()->GetDocSummary(0), HfGetDocumentManager()->GetDocSummary(1),
                 HfGetDocumentManager()->GetDocSummary(2)})
        {
            if (summary)
                HfGetDocumentManager()->EraseDocSummary(summary);
        }
        Add("A");
        Add("B");
        Add("C");
        m_strip->_changeSelectionByIndex(c.selected, false);
        m_strip->_deleteTab(m_strip->_getTabByIndex(c.deleted));
        EXPECT_EQ(Names(), c.left) << c.selected << " " << c.deleted;
        EXPECT_EQ(m_strip->m_selectedIndex, c.index) << c.selected << " " << c.deleted;
        EXPECT_EQ(HfGetDocumentManager()->GetNumberOfDocSummaries(), 2);
    }
    // [A, B, C] without A, C selected: the next image wraps to B.
    m_document.reads.clear();
    Make(460);
    HfGetDocumentManager()->EraseDocSummary(HfGetDocumentManager()->GetDocSummary(1));
    HfGetDocumentManager()->EraseDocSummary(HfGetDocumentManager()->GetDocSummary(0));
    Add("A");
    Add("B");
    Add("C");
    m_strip->_deleteTabForPath(m_strip->tabs[0]->getOrgPath());
    ASSERT_EQ(m_strip->m_selectedIndex, 1u);
    m_strip->_nextImage();
    EXPECT_EQ(m_strip->m_selectedIndex, 0u);
    ASSERT_EQ(m_document.reads.size(), 1u);
    EXPECT_EQ(std::filesystem::path(m_document.reads[0]).stem(), "B");
}

TEST_F(TabStrip, PendingEditsAskFirstAndNameTheFileLiterally)
{
    Add("A");
    const XpSharedPtr<HfDocSummary> edited = Add("B%s%d");
    Add("C");
    edited->m_isModified = true;
    const std::string path = hftest::S(edited->m_orgPath);
    const auto written = std::filesystem::last_write_time(path);

    AnswerAlert("alternate"); // Cancel
    m_strip->_deleteTab(m_strip->_getTabByIndex(1));
    EXPECT_EQ(m_strip->_getTabCount(), 3u);
    EXPECT_EQ(HfGetDocumentManager()->GetDocSummaryByPath(path.c_str()).get(), edited.get());
    EXPECT_TRUE(edited->m_isModified);
    ASSERT_EQ(m_alertMessages.size(), 1u);
    EXPECT_NE(m_alertMessages[0].find("B%s%d"), std::string::npos) << m_alertMessages[0];
    EXPECT_EQ(m_alertTitles[0], hftest::S(HfFindString("Strings/ApplicationName")));

    AnswerAlert("other"); // No: the edits are dropped, nothing is written
    m_strip->_deleteTab(m_strip->_getTabByIndex(1));
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(HfGetDocumentManager()->GetDocSummaryByPath(path.c_str()));
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
    EXPECT_EQ(m_progress.modalRuns, 0);
    EXPECT_EQ(m_strip->m_selectedIndex, 1u);
}

TEST_F(TabStrip, YesWritesTheEditsUnderTheProgressDialogThenClosesTheTab)
{
    Add("A");
    const XpSharedPtr<HfDocSummary> edited = Add("B");
    Add("C");
    edited->m_isModified = true;
    const std::string path = hftest::S(edited->m_orgPath);
    std::filesystem::remove(m_folder.Path("B.ZRW.bak")); // nothing of ours; only the file itself counts
    const auto before = std::filesystem::last_write_time(path);

    // A tab click while the edits are written: the file is read once the write progress has ended.
    m_progress.duringRun = [this] {
        m_strip->_changeSelectionByIndex(0, true);
        EXPECT_TRUE(m_document.reads.empty());
    };
    // Meanwhile a dispatch thread keeps asking for tab redraws.
    std::atomic<bool> stop{false};
    std::thread redraws([&] {
        while (!stop.load())
        {
            plat::MainThreadQueue::Instance().Post([this, edited] { m_strip->setSlipNeedsDisplayPlus(&edited); });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    AnswerAlert("default");
    m_strip->_deleteTab(m_strip->_getTabByIndex(1));
    stop.store(true);
    redraws.join();
    plat::Application::ProcessEvents();
    ASSERT_EQ(m_document.reads.size(), 1u);
    EXPECT_EQ(std::filesystem::path(m_document.reads[0]).stem(), "A");
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(HfGetDocumentManager()->GetDocSummaryByPath(path.c_str()));
    EXPECT_EQ(m_progress.calls, (std::vector<std::string>{"_initialize", "_setCommandType 10003", "_setDocument",
                                                          "_setLoopCount 1", "_startProgress"}));
    ASSERT_EQ(m_progress.patterns.size(), 1u);
    EXPECT_EQ(m_progress.patterns[0].progressCode, 10003);
    EXPECT_EQ(m_progress.patterns[0].completeCode, 20006);
    EXPECT_DOUBLE_EQ(m_progress.patterns[0].weight, 1.0);
    EXPECT_NE(std::filesystem::last_write_time(path), before);

    // The written file opens again as a camera file with its thumbnail.
    long error = -1;
    HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), false, nullptr, error, false);
    EXPECT_EQ(error, 0);
    const XpSharedPtr<HfDocSummary> again = HfGetDocumentManager()->GetDocSummaryByPath(path.c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetDocumentType(), hfDocumentTypeRaw);
}

// The program's own progress dialog runs the write modally and its loop serves the queue: a tab click
// that arrives meanwhile is read once the run has ended and the written tab is gone, never inside it,
// where the read would replace the document being written.
TEST_F(TabStrip, ATabClickArrivingDuringTheWriteProgressIsReadAfterIt)
{
    HmSetProgressDialogFactory(nullptr);
    Add("A");
    // Large enough that its write outlasts the start of the progress run.
    const std::string path = m_folder.Path("B.ZRW");
    const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(3000, 2000, 160, 107);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    long error = -1;
    HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), false, nullptr, error, false);
    const XpSharedPtr<HfDocSummary> edited = HfGetDocumentManager()->GetDocSummaryByPath(path.c_str());
    ASSERT_TRUE(edited);
    edited->m_thumbnail = Thumbnail(40, 30);
    m_strip->_addTab(edited);
    edited->m_isModified = true;
    const auto before = std::filesystem::last_write_time(path);

    struct AtRead
    {
        int modalDepth = -1;
        bool tabStillKnown = true;
        bool written = false;
    } atRead;
    m_document.onRead = [&] {
        atRead.modalDepth = plat::Panel::ModalDepth();
        atRead.tabStillKnown = static_cast<bool>(HfGetDocumentManager()->GetDocSummaryByPath(path.c_str()));
        atRead.written = std::filesystem::last_write_time(path) != before;
    };
    std::vector<std::string> runs;
    QWidget* first = static_cast<QWidget*>(m_strip->tabs[0]->view().NativeHandle());
    // The progress run lasts as long as the write, which the race checker's build makes many times slower.
    plat::ModalScript::SetTimeLimit(std::chrono::seconds(120));
    plat::ModalScript::Set([&](plat::ModalRun& run) {
        runs.push_back(run.Builder());
        if (run.Builder() == plat::kAlertBuilder)
        {
            QTest::mouseClick(Outlet(run, "default"), Qt::LeftButton); // Yes: write, then close
            return;
        }
        // The user clicks the first tab while the progress shows.
        plat::MainThreadQueue::Instance().Post([first] { QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 20)); });
    });
    m_strip->_deleteTab(m_strip->_getTabByIndex(1));
    plat::Application::ProcessEvents();

    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], plat::kAlertBuilder);
    ASSERT_EQ(m_document.reads.size(), 1u);
    EXPECT_EQ(std::filesystem::path(m_document.reads[0]).stem(), "A");
    EXPECT_EQ(atRead.modalDepth, 0);
    EXPECT_FALSE(atRead.tabStillKnown);
    EXPECT_TRUE(atRead.written);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A"}));
    EXPECT_FALSE(HmIsBusy());
}

// The write progress returns only once the write has ended: with a dialog it does not start a modal run
// for a write that ended before the progress started, and without one it waits for the write itself.
bool g_writingAfterCallback = true;
bool g_calledBack = false;
void ProbeWithoutDialog(XpSharedPtr<HfDocument> document)
{
    RunWriteProgressModal(document);
    g_calledBack = true;
    g_writingAfterCallback = document->IsWriting();
}

TEST_F(TabStrip, WriteProgressNeverWaitsOnAWriteThatEndedAndAlwaysOnOneThatRuns)
{
    // A document that writes nothing: the run would wait for an end that never comes.
    const XpSharedPtr<HfDocSummary> summary = Add("A");
    RunWriteProgressModal(XpSharedPtr<HfDocument>(new HfDocument(summary)));
    EXPECT_EQ(m_progress.modalRuns, 0);
    EXPECT_EQ(m_progress.calls.back(), "_startProgress");

    // No dialog: the callback waits for the save of a background tab.
    HmSetProgressDialogFactory([] { return std::unique_ptr<HmProgressDialog>(); });
    Add("B");
    Add("C");
    const XpSharedPtr<HfDocSummary> edited = HfGetDocumentManager()->GetDocSummaryByPath(m_strip->tabs[1]->getOrgPath());
    edited->m_isModified = true;
    EXPECT_EQ(HfGetDocumentManager()->SaveDocSummary(edited, &ProbeWithoutDialog), 0);
    EXPECT_TRUE(g_calledBack);
    EXPECT_FALSE(g_writingAfterCallback);
}

TEST_F(TabStrip, ASummaryWithoutThumbnailGetsNoTabAndALaterAlert)
{
    plat::ManualTimers timers;
    Add("A");
    const std::string path = m_folder.Path("B%s%d.ZRW");
    const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(600, 400, 160, 107);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    long error = -1;
    HfGetDocumentManager()->CreateDocumentByPath(path.c_str(), false, nullptr, error, false);
    const XpSharedPtr<HfDocSummary> summary = HfGetDocumentManager()->GetDocSummaryByPath(path.c_str());
    ASSERT_TRUE(summary);
    summary->m_thumbnail.reset();
    m_strip->_addTab(summary);
    EXPECT_EQ(m_strip->_getTabCount(), 1u);
    EXPECT_FALSE(HfGetDocumentManager()->GetDocSummaryByPath(path.c_str()));
    EXPECT_TRUE(m_alertMessages.empty());

    AnswerAlert("default");
    ASSERT_EQ(timers.NextDue(), std::optional<plat::ManualTimers::ms>(timers.Now() + plat::ManualTimers::ms(500)));
    ASSERT_TRUE(timers.FireNext());
    ASSERT_EQ(m_alertMessages.size(), 1u);
    EXPECT_NE(m_alertMessages[0].find("B%s%d"), std::string::npos) << m_alertMessages[0];
}

TEST_F(TabStrip, OneAnimationATurnRunByTheLoop)
{
    plat::SetViewAnimationInstant(false);
    const auto endOfSlide = [this] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        plat::Application::ProcessEventsUntil(
            [&] { return !m_strip->isAnimating() || std::chrono::steady_clock::now() > limit; });
        return !m_strip->isAnimating();
    };
    // A single add animates while the loop serves what was queued.
    bool ran = false;
    Add("A");
    plat::MainThreadQueue::Instance().Post([&] { ran = true; });
    EXPECT_TRUE(m_strip->isAnimating());
    ASSERT_TRUE(endOfSlide());
    EXPECT_TRUE(ran);
    EXPECT_GT(m_strip->lastAnimationSteps(), 0);
    EXPECT_EQ(m_strip->tabs[0]->view().Frame().x, 3);

    // Twenty files of one request: the first add of the turn animates, the others stop it and every tab
    // takes its end frame at once.
    for (int i = 0; i < 20; ++i)
    {
        Add("T" + std::to_string(i));
        EXPECT_EQ(m_strip->isAnimating(), i == 0) << i;
    }
    const unsigned top = m_strip->m_topIndex;
    EXPECT_EQ(top, 21u - 3u);
    for (unsigned i = 0; i < m_strip->_getTabCount(); ++i)
    {
        EXPECT_EQ(m_strip->tabs[i]->view().Frame().x, (static_cast<long>(i) - static_cast<long>(top)) * 152 + 3);
        EXPECT_FALSE(m_strip->tabs[i]->view().IsHidden());
    }
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true, true}));
    plat::Application::ProcessEvents();

    // The next turn's scroll animates; a tab closed in a later turn while the others slide starts a new
    // slide from where they stand, which runs its full time, stepping at most every 16 ms.
    m_strip->slideRightEnd(nullptr);
    ASSERT_TRUE(m_strip->isAnimating());
    plat::Application::ProcessEvents();
    m_strip->_deleteTab(m_strip->tabs[1].get());
    ASSERT_TRUE(endOfSlide());
    EXPECT_GE(m_strip->lastAnimationSteps(), 25);
    const long shown = m_strip->m_topIndex;
    for (unsigned i = 0; i < m_strip->_getTabCount(); ++i)
        EXPECT_EQ(m_strip->tabs[i]->view().Frame().x, (static_cast<long>(i) - shown) * 152 + 3) << i;
}

TEST_F(TabStrip, ThumbnailFitsThirtyPointsAndTheLabelFollowsIt)
{
    Add("A");
    HmTabSlipView& tab = *m_strip->tabs[0];
    struct Case
    {
        const char* what;
        long width, height;
        plat::ViewRect thumbnail;
        long labelX;
    };
    const Case cases[] = {
        {"portrait", 20, 40, {5, 5, 15, 30}, 25},
        {"landscape", 60, 30, {5, 5, 30, 15}, 40},
        {"square", 16, 16, {5, 5, 30, 30}, 40},
        // Not a valid image: nothing drawn, the label where a 30-wide thumbnail would end.
        {"no pixels", 0, 0, {5, 5, 30, 0}, 40},
    };
    for (const Case& c : cases)
    {
        tab.m_image = Thumbnail(c.width, c.height);
        const HmTabSlipView::Layout layout = tab.layout();
        EXPECT_EQ(layout.thumbnail, c.thumbnail) << c.what;
        EXPECT_EQ(layout.labelX, c.labelX) << c.what;
        tab.view().Repaint();
    }
    tab.m_image.reset();
    EXPECT_EQ(tab.layout().labelX, 40);
    tab.view().Repaint();

    EXPECT_EQ(tab.layout().tiles, (std::vector<long>{12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 126}));
    EXPECT_EQ(HmTabSlipView::tileToRect(48), (std::vector<long>{12, 24, 36}));
}

// Pieces in plain colours, so that each one's place shows in the tab's pixels.
void WritePiece(const std::string& path, int width, int height, QColor colour, QColor firstColumn)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    for (int y = 0; y < height; ++y)
        image.setPixelColor(0, y, firstColumn);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

TEST_F(TabStrip, TheTabDrawsItsPiecesThumbnailAndLabelWhereTheyBelong)
{
    const std::string images = m_folder.Path("Resources/Converter/");
    const QColor blue(0, 0, 255);
    const QColor red(255, 0, 0);
    WritePiece(images + "mac_tab_center.png", 12, 42, blue, red);
    WritePiece(images + "mac_tab_left.png", 12, 20, QColor(0, 255, 0), QColor(0, 255, 0));
    WritePiece(images + "mac_tab_right.png", 12, 42, QColor(255, 255, 0), QColor(255, 255, 0));
    plat::ForgetNamedImages();
    Add("A");
    Add("B");
    HmTabSlipView& tab = *m_strip->tabs[0];
    tab.m_image = Thumbnail(20, 40);
    QWidget* widget = static_cast<QWidget*>(tab.view().NativeHandle());
    QImage pixels = widget->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    const auto at = [&](int x, int y) { return pixels.pixelColor(x, y).toRgb(); };

    // Centre tiles start at 12, 24, ..., 120 and the last one at 126 ends the row at 138.
    for (int x = 12; x < 138; ++x)
    {
        const bool tileStart = (x % 12 == 0 && x <= 120) || x == 126;
        EXPECT_EQ(at(x, 41), tileStart ? red : blue) << x;
    }
    // The left piece stands on the tab's bottom edge; the right one fills its 12 points.
    EXPECT_EQ(at(2, 41), QColor(0, 255, 0));
    EXPECT_EQ(at(2, 22), QColor(0, 255, 0));
    EXPECT_NE(at(2, 21), QColor(0, 255, 0));
    EXPECT_EQ(at(138, 0), QColor(255, 255, 0));
    EXPECT_EQ(at(149, 41), QColor(255, 255, 0));

    // The 20 x 40 thumbnail (white) fills 15 x 30 at (5, 5).
    EXPECT_EQ(at(5, 5), QColor(255, 255, 255));
    EXPECT_EQ(at(19, 34), QColor(255, 255, 255));
    EXPECT_NE(at(20, 20), QColor(255, 255, 255));
    EXPECT_NE(at(10, 35), QColor(255, 255, 255));

    // The label's dark ink starts right of x = 25 (the first glyph's side bearing aside), below y = 8.
    const auto firstInk = [&]()
    {
        for (int x = 0; x < 150; ++x)
        {
            for (int y = 0; y < 42; ++y)
            {
                const QColor c = at(x, y);
                if (c.red() < 100 && c.green() < 100 && c.blue() < 100 &&
                    pixels.pixelColor(x, y).alpha() == 255)
                    return QPoint(x, y);
            }
        }
        return QPoint(-1, -1);
    };
    const QPoint portrait = firstInk();
    EXPECT_GE(portrait.x(), 25);
    EXPECT_LE(portrait.x(), 27);
    EXPECT_GE(portrait.y(), 8);
    tab.m_image = Thumbnail(60, 30);
    pixels = widget->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_GE(firstInk().x(), 40);
    EXPECT_LE(firstInk().x(), 42);
}

TEST_F(TabStrip, WithoutItsImageATabHasNoCloseButtonAndStillWorks)
{
    std::filesystem::remove(m_folder.Path("Resources/Converter/mac_closeBtn_normal.png"));
    plat::ForgetNamedImages();
    Add("A");
    Add("B");
    ASSERT_EQ(m_strip->tabs[0]->closeButton(), nullptr);
    m_strip->tabs[0]->view().Repaint();
    QTest::mouseClick(static_cast<QWidget*>(m_strip->tabs[0]->view().NativeHandle()), Qt::LeftButton, {},
                      QPoint(140, 35));
    EXPECT_EQ(m_strip->m_selectedIndex, 0u);
    EXPECT_EQ(m_strip->_getTabCount(), 2u);
}

TEST_F(TabStrip, TheTabShowsItsLookAndItsUnsavedEdits)
{
    const XpSharedPtr<HfDocSummary> a = Add("A");
    Add("B");
    HmTabSlipView& tab = *m_strip->tabs[0];
    const std::string name = hftest::S(a->m_name);
    EXPECT_EQ(tab.labelText(), name);
    a->m_isModified = true;
    EXPECT_EQ(tab.labelText(), "*" + name);
    a->m_isModified = false;
    EXPECT_EQ(tab.labelText(), name);

    // The tips name the file as it is named when they show.
    const auto tip = [](plat::NativeView& view) {
        auto* widget = static_cast<QWidget*>(view.NativeHandle());
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(widget, &event);
        return widget->toolTip().toStdString();
    };
    a->m_name = "Renamed.ZRW";
    EXPECT_EQ(tip(tab.view()), "Renamed.ZRW");
    EXPECT_NE(tip(tab.closeButton()->view()).find("Renamed.ZRW"), std::string::npos);

    EXPECT_EQ(tab.lookImages()[0], "mac_tab_center");
    tab.mouseEntered();
    EXPECT_EQ(tab.lookImages()[0], "mac_tab_over_center");
    m_strip->_changeSelectionByPathWithoutReading(a->m_orgPath);
    EXPECT_EQ(tab.lookImages(),
              (std::vector<std::string>{"mac_tab_select_center", "mac_tab_select_left", "mac_tab_select_right"}));
    EXPECT_EQ(m_strip->m_selectedIndex, 0u);
    EXPECT_FALSE(m_strip->tabs[1]->getSelected());
    // The close button, as large as its image, sits two points lower on the selected tab.
    const std::shared_ptr<const plat::Bitmap> close = plat::NamedImage("mac_closeBtn_normal");
    ASSERT_TRUE(close);
    EXPECT_EQ(tab.closeButton()->view().Frame(),
              (plat::ViewRect{150 - close->Width() - 3, 42 - close->Height() - 3, close->Width(),
                              close->Height()}));
    EXPECT_EQ(m_strip->tabs[1]->closeButton()->view().Frame().y, 42 - close->Height() - 5);
    EXPECT_TRUE(m_document.reads.empty());
}

TEST_F(TabStrip, AReleaseOnATabReadsItsFileUnlessItIsSelected)
{
    Add("A");
    Add("B");
    QWidget* a = static_cast<QWidget*>(m_strip->tabs[0]->view().NativeHandle());
    QWidget* b = static_cast<QWidget*>(m_strip->tabs[1]->view().NativeHandle());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_TRUE(m_document.reads.empty());
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_EQ(m_document.reads.size(), 1u);
    EXPECT_EQ(m_document.reads[0], hftest::S(m_strip->tabs[0]->getOrgPath()));
    EXPECT_TRUE(m_strip->tabs[0]->getSelected());
    EXPECT_FALSE(m_strip->tabs[1]->getSelected());
    EXPECT_EQ(m_strip->m_selectedIndex, 0u);
}

// A tab whose file fails to read: the document goes back to the file it showed and selects that file's
// tab, which stays the selected one, whether the tab was clicked or chosen by its index.
TEST_F(TabStrip, ATabWhoseFileFailsToReadLeavesTheShownFilesTabSelected)
{
    Add("A");
    Add("B");
    Add("C");
    m_strip->_changeSelectionByIndex(1, false);
    const XpStringT<char> shown = m_strip->tabs[1]->getOrgPath();
    bool fails = true;
    m_document.onRead = [&] {
        m_strip->_changeSelectionByPathWithoutReading(fails ? shown : XpStringT<char>(m_document.reads.back().c_str()));
    };
    const auto selected = [this] {
        std::vector<bool> flags;
        for (const auto& tab : m_strip->tabs)
            flags.push_back(tab->getSelected());
        return flags;
    };
    QWidget* c = static_cast<QWidget*>(m_strip->tabs[2]->view().NativeHandle());
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_EQ(m_document.reads.size(), 1u);
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(m_strip->m_selectedIndex, 1u);
    m_strip->_changeSelectionByIndex(0, true);
    EXPECT_EQ(m_document.reads.size(), 2u);
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(m_strip->m_selectedIndex, 1u);

    // Read as it should be, the clicked tab is the selected one.
    fails = false;
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(m_document.reads.size(), 3u);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(m_strip->m_selectedIndex, 2u);
}

TEST_F(TabStrip, TheCloseButtonClosesOnlyWhenReleasedOverIt)
{
    Add("A");
    Add("B");
    HmTabSlipCloseButton& button = *m_strip->tabs[0]->closeButton();
    QWidget* widget = static_cast<QWidget*>(button.view().NativeHandle());
    EXPECT_EQ(std::string(button.imageName()), "mac_closeBtn_normal");
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(std::string(button.imageName()), "mac_closeBtn_push");
    // The button shows the pressed image's pixels.
    const std::shared_ptr<const plat::Bitmap> pushed = plat::NamedImage("mac_closeBtn_push");
    ASSERT_TRUE(pushed);
    const QPoint middle(pushed->Width() / 2 - 2, pushed->Height() / 2);
    EXPECT_EQ(widget->grab().toImage().pixelColor(middle).rgb(), pushed->Image().pixelColor(middle).rgb());
    QTest::mouseMove(widget, QPoint(-30, -20));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(-30, -20));
    EXPECT_EQ(m_strip->_getTabCount(), 2u);
    EXPECT_EQ(std::string(button.imageName()), "mac_closeBtn_normal");
    EXPECT_FALSE(button.m_dragging);
    EXPECT_NE(button.toolTip().find(hftest::S(m_strip->tabs[0]->getTitle())), std::string::npos);

    // Released over it: a tab that is not the current document's goes straight to the strip.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Names(), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(m_document.closes.empty());
}

TEST_F(TabStrip, TheCurrentDocumentsTabClosesThroughTheDocument)
{
    const XpSharedPtr<HfDocSummary> a = Add("A");
    long error = -1;
    const XpSharedPtr<HfDocument> current =
        HfGetDocumentManager()->CreateDocumentByPath(a->m_orgPath, false, nullptr, error, true);
    ASSERT_TRUE(current);
    ASSERT_EQ(HfGetDocumentManager()->GetActiveDocument().get(), current.get());
    Add("B");
    m_strip->tabs[0]->closeTab();
    ASSERT_EQ(m_document.closes.size(), 1u);
    EXPECT_EQ(m_document.closes[0], m_strip->tabs[0].get());
    EXPECT_EQ(m_strip->_getTabCount(), 2u);

    // Emptying the current document drops its tab without a question.
    a->m_isModified = true;
    m_strip->_deleteTabForCurrentDoc();
    EXPECT_EQ(Names(), (std::vector<std::string>{"B"}));
    EXPECT_FALSE(HfGetDocumentManager()->GetActiveDocument());
}

TEST_F(TabStrip, TheTabListChecksTheSelectedTabAndReadsTheChosenOne)
{
    AddTabs(5);
    std::unique_ptr<HmTabSelectView> list = HmTabSelectView::initWithFrame(m_window->ContentView(), {500, 10, 20, 42});
    list->m_tabView = m_strip.get();
    std::vector<std::pair<std::string, bool>> shown;
    const plat::PopUpMenuAnswerer previous = plat::SetPopUpMenuAnswerer([&](const plat::Menu& menu, plat::ViewPoint) {
        for (long i = 0; i < menu.ItemCount(); ++i)
        {
            const plat::MenuItem item = menu.ItemAt(i);
            EXPECT_EQ(item.Tag(), i);
            shown.emplace_back(std::filesystem::path(item.Title()).stem().string(),
                               item.State() == plat::MenuItemState::on);
        }
        return menu.ItemWithTag(0);
    });
    QTest::mouseClick(static_cast<QWidget*>(list->view().NativeHandle()), Qt::LeftButton);
    plat::SetPopUpMenuAnswerer(previous);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{
                         {"A", false}, {"B", false}, {"C", false}, {"D", false}, {"E", true}}));
    EXPECT_EQ(m_strip->m_selectedIndex, 0u);
    EXPECT_EQ(m_strip->m_topIndex, 0u);
    ASSERT_EQ(m_document.reads.size(), 1u);
    EXPECT_EQ(std::filesystem::path(m_document.reads[0]).stem(), "A");
}

TEST_F(TabStrip, EveryTextTheTabsAndTheToolbarShowResolves)
{
    for (const char* key : {"Strings/ApplicationName", "Strings/Yes", "Strings/No", "Strings/Cancel",
                             "Strings/ToolTips/TabList", "Strings/ToolTips/TabRightScroll",
                             "Strings/ToolTips/TabLeftScroll", "Menu/FileSave", "Menu/FileSaveAs"})
    {
        EXPECT_FALSE(hftest::S(HfFindString(key)).empty()) << key;
    }
    // The texts that name a file take it once, as a string.
    for (const char* key : {"Strings/WarnModified", "Errors/DocumentRead/BrokenFile", "Strings/ToolTips/TabClose"})
    {
        const std::string text = hftest::S(HfFindStringWithArgs(key, "NAME"));
        EXPECT_NE(text.find("NAME"), std::string::npos) << key;
        EXPECT_EQ(text.find('%'), std::string::npos) << key;
    }
}

} // namespace
