// The work behind the image panes of a shown raw tab: developing again while both images convert on
// every worker, what each pane of the two-pane preview ends up showing, and the pixel under the pointer.

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentReader.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfPixelInformation.h"
#include "HfPixmap.h"
#include "HfViewImage.h"
#include "NotificationRecorder.h"
#include "XfWholeView.h"
#include "plat/MainThreadQueue.h"
#include "support/HfConverterTabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Rect = XpRectTemplate<long>;
using Bytes = std::vector<std::uint8_t>;

class PaneWork : public hftest::ConverterTabs
{
protected:
    void SetUp() override
    {
        ConverterTabs::SetUp();
        m_recorder = std::make_unique<NotificationRecorder>();
    }
    void TearDown() override
    {
        m_panes.clear();
        m_recorder.reset();
        m_document = XpSharedPtr<HfDocument>();
        ConverterTabs::TearDown();
        plat::MainThreadQueue::Instance().Clear();
        HfConvertManager::SetWorkerCountForTesting(0);
    }

    // A 600 x 400 raw file read thinned: its full-size level is 300 x 200.
    void ShowRaw()
    {
        m_document = Show(Write("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400)));
        ASSERT_TRUE(m_document);
        Settle();
    }
    HfViewImage& Pane(hfImageType type)
    {
        m_panes.push_back(std::make_unique<XfWhole<HfViewImage>>());
        HfViewImage& pane = *m_panes.back();
        pane.SetImageType(type);
        pane.SetDocument(m_document);
        return pane;
    }
    static void DispatchMainQueue()
    {
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
    }
    // Everything asked for has been converted and announced, and the main thread's calls have run.
    std::vector<XpSharedPtr<HfNotification>> Settle()
    {
        std::vector<XpSharedPtr<HfNotification>> seen;
        for (int round = 0; round < 4; ++round)
        {
            DispatchMainQueue();
            HfGetConvertManager()->WaitUntilIdle();
            for (auto& n : m_recorder->Flush())
                seen.push_back(n);
        }
        return seen;
    }
    long Count(const std::vector<XpSharedPtr<HfNotification>>& seen, hfNotificationCode code) const
    {
        long count = 0;
        for (const XpSharedPtr<HfNotification>& n : seen)
            count += n->GetId() == code && n->GetDocument() == m_document ? 1 : 0;
        return count;
    }
    // The pixels of an image's full-size display cache; empty unless every tile is converted.
    Bytes Shown(hfImageType type)
    {
        m_document->ReadLock();
        const XpSharedPtr<HfPixmap> cache =
            m_document->GetImage(type)->GetPixmap(hfPixmapTypeCache7, hfImageResolutionConverterFull);
        Bytes bytes;
        if (cache && cache->GetTileArray().IsValid() && cache->GetBuffer() != nullptr)
        {
            const auto* begin = static_cast<const std::uint8_t*>(cache->GetBuffer());
            bytes.assign(begin, begin + cache->GetBufferBytes());
        }
        m_document->ReadUnlock();
        return bytes;
    }
    HfDevelopmentParameters Parameters(hfImageType type)
    {
        HfDevelopmentParameters parameters;
        m_document->ReadLock();
        parameters = m_document->GetImage(type)->GetDevelopmentParameters();
        m_document->ReadUnlock();
        return parameters;
    }
    // Image 0 alone, the two-pane preview off, developed from nothing with the parameters.
    Bytes FreshDevelopment(const HfDevelopmentParameters& parameters)
    {
        HfDocumentController& controller = *HfGetDocumentController();
        EXPECT_EQ(controller.Develop(m_document, hfImageTypeMain, parameters, 7, false), 0);
        m_panes.front()->NeedPixmap();
        Settle();
        return Shown(hfImageTypeMain);
    }

    std::unique_ptr<NotificationRecorder> m_recorder;
    std::vector<std::unique_ptr<XfWhole<HfViewImage>>> m_panes;
    XpSharedPtr<HfDocument> m_document;
};

// Each development again resets the engine under the conversions of both panes; they are stopped and
// waited for first, and every one is announced once.
TEST_F(PaneWork, DevelopingAgainWhileBothImagesConvertOnEveryWorker)
{
    HfConvertManager::SetWorkerCountForTesting(8);
    ShowRaw();
    HfViewImage& main = Pane(hfImageTypeMain);
    HfViewImage& second = Pane(hfImageTypeDualPreview);
    HfDocumentController& controller = *HfGetDocumentController();
    ASSERT_EQ(controller.BeginDualPreviewMode(m_document), 0);
    Settle();

    constexpr long kRounds = 10;
    for (long round = 0; round < kRounds; ++round)
    {
        main.NeedPixmap();
        second.NeedPixmap();
        manager().ReDevelopCurrentDocument();
        DispatchMainQueue();
    }
    const auto seen = Settle();
    EXPECT_EQ(Count(seen, hfNotifyDevelopAgain), kRounds);
    EXPECT_FALSE(Shown(hfImageTypeMain).empty());
    EXPECT_FALSE(Shown(hfImageTypeDualPreview).empty());
}

// Both panes of the two-pane preview ask for their display pixmaps at once, again and again, on every
// worker, while the stand-in enlargement of the full-size level races the real conversion of its
// tiles: each pane ends up showing exactly what a fresh development gives.
TEST_F(PaneWork, BothPanesRequestingOnEveryWorkerShowAFreshDevelopment)
{
    HfConvertManager::SetWorkerCountForTesting(8);
    ShowRaw();
    HfViewImage& main = Pane(hfImageTypeMain);
    HfViewImage& second = Pane(hfImageTypeDualPreview);
    HfDocumentController& controller = *HfGetDocumentController();
    main.NeedPixmap();
    Settle();
    ASSERT_EQ(controller.BeginDualPreviewMode(m_document), 0);
    Settle();

    for (int round = 0; round < 6; ++round)
    {
        // Every display cache of both images is made again.
        controller.AcceptMonitorProfileChanged(m_document);
        main.NeedPixmap();
        second.NeedPixmap();
        DispatchMainQueue();
    }
    Settle();
    const Bytes shownMain = Shown(hfImageTypeMain);
    const Bytes shownSecond = Shown(hfImageTypeDualPreview);

    ASSERT_EQ(controller.EndDualPreviewMode(m_document), 0);
    Settle();
    const Bytes fresh = FreshDevelopment(Parameters(hfImageTypeMain));
    ASSERT_FALSE(fresh.empty());
    // Whole buffers: a mismatch report would print them.
    EXPECT_TRUE(shownMain == fresh);
    EXPECT_TRUE(shownSecond == fresh);
}

// A read on the reader's thread readies the display cache's memory, white, before it completes: the first
// display cache takes it instead of filling its own on the main thread, and shows what a fresh
// development gives.
TEST_F(PaneWork, AThreadedReadReadiesTheFirstDisplayCachesMemory)
{
    HfSetReadWait(
        [](const std::function<bool()>& done)
        {
            while (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    struct Reset
    {
        ~Reset() { HfSetReadWait(nullptr); }
    } reset;
    ShowRaw();
    const std::shared_ptr<HfPixmapCacheSpare> spare = m_document->GetImage(hfImageTypeMain)->GetDisplayCacheSpare();
    XpPixmapCache* readied = spare->Take(300, 200);
    ASSERT_NE(readied, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(readied->m_data);
    EXPECT_EQ(std::count(bytes, bytes + readied->m_length, 0xFF), readied->m_length);
    spare->Keep(readied);

    HfViewImage& main = Pane(hfImageTypeMain);
    main.NeedPixmap();
    Settle();
    m_document->ReadLock();
    const XpSharedPtr<HfPixmap> cache =
        m_document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeCache7, hfImageResolutionConverterFull);
    m_document->ReadUnlock();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->GetPixmap(), readied);
    const Bytes shown = Shown(hfImageTypeMain);
    const Bytes fresh = FreshDevelopment(Parameters(hfImageTypeMain));
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(shown == fresh);
}

// With the two-pane preview on, an edit of image 0 leaves image 1 at the development it was linked
// with; both panes ask at once, on every worker, and each shows exactly what its own development gives
// when made afresh alone.
TEST_F(PaneWork, EachPaneShowsItsOwnDevelopmentAsAFreshOneGivesIt)
{
    HfConvertManager::SetWorkerCountForTesting(8);
    ShowRaw();
    HfViewImage& main = Pane(hfImageTypeMain);
    HfViewImage& second = Pane(hfImageTypeDualPreview);
    HfDocumentController& controller = *HfGetDocumentController();
    main.NeedPixmap();
    Settle();
    const HfDevelopmentParameters before = Parameters(hfImageTypeMain);
    ASSERT_EQ(controller.BeginDualPreviewMode(m_document), 0);
    Settle();

    HfDevelopmentParameters edited = before;
    edited->userExposure += 3;
    ASSERT_EQ(controller.Develop(m_document, hfImageTypeMain, edited, 7, false), 0);
    for (int round = 0; round < 3; ++round)
    {
        // Every display cache of both images is made again.
        controller.AcceptMonitorProfileChanged(m_document);
        main.NeedPixmap();
        second.NeedPixmap();
        DispatchMainQueue();
    }
    Settle();
    const Bytes shownMain = Shown(hfImageTypeMain);
    const Bytes shownSecond = Shown(hfImageTypeDualPreview);
    ASSERT_FALSE(shownMain.empty());
    ASSERT_FALSE(shownSecond.empty());

    ASSERT_EQ(controller.EndDualPreviewMode(m_document), 0);
    Settle();
    const Bytes freshBefore = FreshDevelopment(before);
    const Bytes freshEdited = FreshDevelopment(edited);
    ASSERT_FALSE(freshBefore.empty());
    EXPECT_NE(freshBefore, freshEdited) << "the edit shows";
    EXPECT_TRUE(shownMain == freshEdited);
    EXPECT_TRUE(shownSecond == freshBefore);
}

// The pointer over a converter tab, whose pictures have no level above 2: the pixel under it is read,
// and a point beside the picture gives empty information.
TEST_F(PaneWork, ThePointerReadsThePixelOfAConverterTab)
{
    ShowRaw();
    HfViewImage& main = Pane(hfImageTypeMain);
    HfDocumentController& controller = *HfGetDocumentController();
    controller.SetZoomRatioWithCenterPoint(m_document, 0.5, 150, 100);
    main.NeedPixmap();
    Settle();

    main.NotifyPointerPosition(XpPointTemplate<long>(20, 10));
    main.NotifyPointerPosition(XpPointTemplate<long>(-4, 3));
    std::vector<const HfPixelInformation*> answers;
    const auto seen = Settle();
    for (const XpSharedPtr<HfNotification>& n : seen)
    {
        if (n->GetId() == hfNotifyPixelInformationReady && n->GetDocument() == m_document)
            answers.push_back(dynamic_cast<const HfPixelInformation*>(n->GetObject().get()));
    }
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_NE(answers[0], nullptr);
    ASSERT_NE(answers[1], nullptr);
    EXPECT_TRUE(answers[0]->m_valid);
    EXPECT_EQ(answers[0]->m_point.x, 40);
    EXPECT_EQ(answers[0]->m_point.y, 20);
    EXPECT_GT(answers[0]->m_imageSize.w, 0);
    EXPECT_GT(long(answers[0]->m_red) + answers[0]->m_green + answers[0]->m_blue, 0);
    EXPECT_FALSE(answers[1]->m_valid);
}

} // namespace
