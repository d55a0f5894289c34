// The image panes and the navigator over a shown raw tab: coordinates and gestures, the notifications
// each hands to its user interface, and the display requests made from notifications.

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfViewImage.h"
#include "HfViewNavigator.h"
#include "HfViewSettings.h"
#include "NotificationRecorder.h"
#include "XfWholeView.h"
#include "plat/MainThreadQueue.h"
#include "support/HfConverterTabs.h"
#include "support/HfUiRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Rect = XpRectTemplate<long>;

// Builds a notification by hand, with a null object unless one is given. Tests either pass it
// straight to one view's Update, which shows that view's reaction alone, or post it with
// HfPostNotify so that it takes the usual way.
XpSharedPtr<HfNotification> Internal(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                     XpSharedPtr<HfObject> object = XpSharedPtr<HfObject>())
{
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(std::move(document), code, std::move(object), false, false));
}

// Owns the views and the recorder, so that TearDown can destroy them in a fixed order. The derived
// fixtures add the shown document.
class ImageViews : public hftest::ConverterTabs
{
protected:
    void SetUp() override
    {
        ConverterTabs::SetUp();
        m_recorder = std::make_unique<NotificationRecorder>();
    }
    void TearDown() override
    {
        // Views and recorder go before the base fixture takes the application down. The main
        // thread's queue is a single instance shared by the tests, so calls still waiting are
        // dropped last and cannot run in the next test.
        m_panes.clear();
        m_navigator.reset();
        m_recorder.reset();
        ConverterTabs::TearDown();
        plat::MainThreadQueue::Instance().Clear();
    }

    XpSharedPtr<HfDocument> ShowRaw()
    {
        XpSharedPtr<HfDocument> document = Show(Write("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400)));
        // Drops the notifications of loading, so later counts start from zero.
        Settle();
        return document;
    }
    HfViewImage& Pane(hfImageType type, const XpSharedPtr<HfDocument>& document)
    {
        // The vector holds pointers, so a reference returned earlier stays valid when another pane
        // is added and the vector grows.
        m_panes.push_back(std::make_unique<XfWhole<HfViewImage>>());
        HfViewImage& pane = *m_panes.back();
        pane.SetImageType(type);
        pane.SetDocument(document);
        return pane;
    }
    // Everything asked for has been converted and announced, and the main thread's calls have run.
    std::vector<XpSharedPtr<HfNotification>> Settle()
    {
        std::vector<XpSharedPtr<HfNotification>> seen;
        // One pass is not enough: a call run on the main thread can ask for a conversion, and a
        // finished conversion can queue further calls or notifications. The rounds repeat the
        // three steps in that order and collect what was announced in all of them.
        for (int round = 0; round < 4; ++round)
        {
            while (plat::MainThreadQueue::Instance().DispatchOne())
            {
            }
            HfGetConvertManager()->WaitUntilIdle();
            for (auto& n : m_recorder->Flush())
                seen.push_back(n);
        }
        return seen;
    }
    // Copies the value while the read lock is held, since the settings can be changed from another
    // thread. The caller must not already hold the document for writing.
    static double Zoom(HfDocument& document)
    {
        document.ReadLock();
        const double zoom = document.GetViewSettings()->GetZoomRatio();
        document.ReadUnlock();
        return zoom;
    }
    static Rect Visible(HfDocument& document)
    {
        document.ReadLock();
        const Rect visible = document.GetViewSettings()->GetVisibleRect();
        document.ReadUnlock();
        return visible;
    }
    HfDocumentController& controller() { return *HfGetDocumentController(); }

    std::unique_ptr<NotificationRecorder> m_recorder;
    std::vector<std::unique_ptr<XfWhole<HfViewImage>>> m_panes;
    std::unique_ptr<XfWhole<HfViewNavigator>> m_navigator;
};

// Pane gestures against the display pixmap of a 600 x 400 raw file read thinned: its full-size level
// is 300 x 200 image pixels.
class ImagePane : public ImageViews
{
protected:
    void SetUp() override
    {
        ImageViews::SetUp();
        m_document = ShowRaw();
        ASSERT_TRUE(m_document);
        // The main pane is made first, which main() relies on, and the size is checked because the
        // numbers in the tests are worked out for 300 x 200.
        ASSERT_EQ(Pane(hfImageTypeMain, m_document).GetValidImageRect(), Rect(0, 0, 300, 200));
        Settle();
    }
    void TearDown() override
    {
        // The fixture's own reference to the document is given up before the base closes the
        // application.
        m_document = XpSharedPtr<HfDocument>();
        ImageViews::TearDown();
    }
    // Valid only after SetUp has made the main pane; tests add further panes behind it.
    HfViewImage& main() { return *m_panes.front(); }
    // The ratio, with the whole image in view.
    void ZoomTo(double ratio)
    {
        // The point (150, 100) is the middle of the 300 x 200 image. Zooming may move the visible
        // rectangle, so the whole image is set afterwards, and Settle throws away the
        // notifications of both calls so that a test counts just its own.
        controller().SetZoomRatioWithCenterPoint(m_document, ratio, 150, 100);
        controller().SetVisibleRect(m_document, Rect(0, 0, 300, 200));
        Settle();
    }
    // Picks the objects of one code sent for the fixture's document. A notification with no
    // object, or with one of another type, still adds a null entry: the size is the number of
    // notifications, and callers test an entry before using it.
    template <class Object>
    std::vector<const Object*> Carried(const std::vector<XpSharedPtr<HfNotification>>& seen, hfNotificationCode code)
    {
        std::vector<const Object*> objects;
        for (const XpSharedPtr<HfNotification>& n : seen)
        {
            if (n->GetId() == code && n->GetDocument() == m_document)
                objects.push_back(dynamic_cast<const Object*>(n->GetObject().get()));
        }
        return objects;
    }
    // Unlike Carried, counts the code whatever document it was sent for.
    static long Count(const std::vector<XpSharedPtr<HfNotification>>& seen, hfNotificationCode code)
    {
        long count = 0;
        for (const XpSharedPtr<HfNotification>& n : seen)
            count += n->GetId() == code ? 1 : 0;
        return count;
    }

    XpSharedPtr<HfDocument> m_document;
};

TEST_F(ImagePane, ConvertsThroughTheZoomFromTheValidRectanglesOrigin)
{
    HfViewImage& pane = main();
    ZoomTo(0.3);
    EXPECT_EQ(pane.GetDrawMode(), 2);
    EXPECT_EQ(pane.GetViewSize(), XpSizeTemplate<long>(90, 60));
    struct Case
    {
        Rect view, image;
    };
    // The second case ends at 3 / 0.3 + 0.5 = 10.5, so 10, and its negative start is cut to 0. The
    // third starts at 89 / 0.3 + 0.5 = 297.2 and 59 / 0.3 + 0.5 = 197.2, so (297, 197), while its
    // end at 333 is cut to 300 and 200.
    const Case cases[] = {
        {{0, 0, 10, 10}, {0, 0, 33, 33}},        // 10 / 0.3 + 0.5, truncated
        {{-5, -5, 3, 3}, {0, 0, 10, 10}},        // cut to the image
        {{89, 59, 100, 100}, {297, 197, 300, 200}},
        {{200, 200, 300, 300}, {0, 0, 0, 0}},    // off the image: the all-zero rectangle
    };
    for (const Case& c : cases)
        EXPECT_EQ(pane.ClipRectToImage(c.view), c.image) << c.view.left << "," << c.view.top;

    // A trimmed picture's valid rectangle starts away from (0, 0); conversions count from there.
    controller().Trimming(m_document, Rect(100, 60, 500, 360));
    Settle();
    const Rect valid = pane.GetValidImageRect();
    // With an origin of 0 the next check would pass even if the conversion ignored the origin.
    ASSERT_GT(valid.left, 0);
    ZoomTo(0.5);
    // 10 / 0.5 + 0.5 = 20.5 is truncated to 20 and then counted from the valid rectangle's corner.
    EXPECT_EQ(pane.ClipRectToImage(Rect(0, 0, 10, 10)),
              Rect(valid.left, valid.top, valid.left + 20, valid.top + 20));
    // A view rectangle survives the way to image pixels and back: 1 becomes 2.5, truncated to 2,
    // and 2 x 0.5 is 1 again; 10 becomes 20 and returns as 10.
    pane.SetSelection(Rect(1, 1, 10, 10));
    Settle();
    EXPECT_EQ(pane.GetSelectionRect(), Rect(1, 1, 10, 10));

    // Nothing without a document.
    XfWhole<HfViewImage> detached;
    EXPECT_EQ(detached.GetViewSize(), XpSizeTemplate<long>(0, 0));
    EXPECT_TRUE(detached.GetValidImageRect().IsEmpty());
    EXPECT_TRUE(detached.ClipRectToImage(Rect(0, 0, 10, 10)).IsEmpty());
    EXPECT_FALSE(detached.GetDisplayPixmap());
}

TEST_F(ImagePane, ASelectionDraggedOffTheImageKeepsThePreviousOne)
{
    HfViewImage& pane = main();
    ZoomTo(0.5);
    pane.SetSelection(Rect(10, 10, 40, 30));
    EXPECT_EQ(Count(Settle(), hfNotifySelectionChanged), 1);
    EXPECT_EQ(pane.GetSelectionRect(), Rect(10, 10, 40, 30));
    // The document keeps the selection in image pixels, so at 0.5 the view's 10, 10, 40, 30 is
    // stored doubled.
    const Rect before = m_document->GetImageSelection()->GetSelection();
    EXPECT_EQ(before, Rect(20, 20, 80, 60));

    pane.SetSelection(Rect(160, 10, 200, 40)); // right of the 150 x 100 picture
    // The view's 160 lies at image pixel 320, beyond the width of 300. Such a selection changes
    // nothing, so nothing is announced either.
    EXPECT_EQ(Count(Settle(), hfNotifySelectionChanged), 0);
    EXPECT_EQ(m_document->GetImageSelection()->GetSelection(), before);
    EXPECT_TRUE(m_document->GetImageSelection()->IsSelected(hfImageTypeMain));

    // The second pane does not draw the main image's selection.
    EXPECT_TRUE(Pane(hfImageTypeDualPreview, m_document).GetSelectionRect().IsEmpty());
    pane.ClearSelection();
    Settle();
    EXPECT_TRUE(pane.GetSelectionRect().IsEmpty());
}

TEST_F(ImagePane, TheZoomToolStepsOnAClickAndZoomsToADraggedRectangle)
{
    HfViewImage& pane = main();
    struct Case
    {
        const char* what;
        double from;
        Rect view;
        bool zoomIn;
        double to;
        long zoomed;
        Rect visible; // checked when not empty
    };
    // Up to 3 pixels in both directions count as a click and move one zoom step; 4 in either
    // direction make a rectangle. At 0.25 the picture is 75 x 50 in the view, so zooming in to 30
    // x 20 gives 0.25 x 75 / 30 = 0.625. Zooming out takes the inverse, 0.25 x 30 / 75 = 0.1,
    // which is raised to 0.125. At 0.125 already, no change is announced.
    const Case cases[] = {
        {"a click steps in", 0.25, {10, 10, 10, 10}, true, 1.0 / 3, 1, {}},
        {"3 x 3 pixels step out", 1.0, {100, 50, 103, 53}, false, 0.5, 1, {}},
        {"a 4-pixel drag is a rectangle", 1.0, {100, 50, 104, 54}, false, 0.125, 1, {}},
        {"a 4 x 1 drag is a rectangle", 1.0, {100, 50, 104, 51}, false, 0.125, 1, {}},
        {"in to the rectangle", 0.25, {0, 0, 30, 20}, true, 0.625, 1, {0, 0, 120, 80}},
        {"out: 0.1 becomes 0.125", 0.25, {0, 0, 30, 20}, false, 0.125, 1, {}},
        {"out at 0.125 does nothing", 0.125, {0, 0, 30, 20}, false, 0.125, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZoomTo(c.from);
        // Makes sure the case really starts from its ratio; a start that was not reached would
        // make the result meaningless.
        ASSERT_DOUBLE_EQ(Zoom(*m_document), c.from);
        pane.ZoomToRect(c.view, c.zoomIn);
        EXPECT_EQ(Count(Settle(), hfNotifyZoomChanged), c.zoomed);
        EXPECT_DOUBLE_EQ(Zoom(*m_document), c.to);
        if (!c.visible.IsEmpty())
        {
            EXPECT_EQ(Visible(*m_document), c.visible);
        }
    }
}

TEST_F(ImagePane, AGreyPointClickSamplesOneImagePixel)
{
    HfViewImage& pane = main();
    ZoomTo(0.2);
    struct Case
    {
        const char* what;
        Rect view;
        bool point;
        Rect sampled;
    };
    // At 0.2 the view's 10 is image pixel 50 and 20 is pixel 100. A click has no width, so it is
    // widened to the one pixel from 50 to 51. The thin drag is 20 wide but has no height, and it
    // too samples the single pixel at its start instead of a strip.
    const Case cases[] = {
        {"a click", {10, 10, 10, 10}, true, {50, 50, 51, 51}},
        {"a drag thinner than a pixel", {10, 10, 30, 10}, false, {50, 50, 51, 51}},
        {"an area", {10, 10, 20, 20}, false, {50, 50, 100, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The click and the drag go through different overloads, and both have to arrive at the
        // same kind of notification.
        if (c.point)
            pane.PickUpColor(XpPointTemplate<long>(c.view.left, c.view.top));
        else
            pane.PickUpColor(c.view);
        const auto picked = Carried<HfData<Rect>>(Settle(), hfNotifyColorPickedUp);
        ASSERT_EQ(picked.size(), 1u);
        // A null entry would mean that the notification carried something other than a rectangle.
        ASSERT_NE(picked[0], nullptr);
        EXPECT_EQ(picked[0]->m_value, c.sampled);
    }
}

TEST_F(ImagePane, APointerBesideTheImageIsReportedOutsideAndLeavingAsMinusOne)
{
    ZoomTo(0.2);
    // Both panes report for the same document, so the image type inside the object is what tells
    // them apart.
    HfViewImage& second = Pane(hfImageTypeDualPreview, m_document);
    main().NotifyPointerPosition(XpPointTemplate<long>(100, 10));
    main().NotifyPointerOutside();
    second.NotifyPointerPosition(XpPointTemplate<long>(-4, 3));
    const auto points = Carried<HfPointImage>(Settle(), hfNotifyPixelInformationWanted);
    // The loop below indexes the expected values by position, so the number has to match first.
    ASSERT_EQ(points.size(), 3u);
    struct Expected
    {
        hfImageType type;
        long x, y;
    };
    // 100 / 0.2 = 500 is past the width of 300 and is reported as it is, not cut to the image. In
    // the second pane -4 / 0.2 + 0.5 = -19.5, and truncation goes toward zero, which gives -19 and
    // not -20.
    const Expected expected[] = {{hfImageTypeMain, 500, 50}, {hfImageTypeMain, -1, -1}, {hfImageTypeDualPreview, -19, 15}};
    for (size_t i = 0; i < points.size(); ++i)
    {
        ASSERT_NE(points[i], nullptr);
        EXPECT_EQ(points[i]->m_imageType, expected[i].type) << i;
        EXPECT_EQ(points[i]->m_x, expected[i].x) << i;
        EXPECT_EQ(points[i]->m_y, expected[i].y) << i;
    }
}

TEST_F(ImagePane, TheSecondPaneWithoutTheDualPreviewFollowsOnlyItsSwitch)
{
    ZoomTo(0.5);
    hftest::UiRecorder ui[2];
    HfViewImage* panes[2] = {&main(), &Pane(hfImageTypeDualPreview, m_document)};
    ui[0].Attach(*panes[0]);
    ui[1].Attach(*panes[1]);
    // These cases need one area only, so the same rectangle is given for both arguments.
    auto rect = [](hfImageResolution level, Rect r) { return XpSharedPtr<HfObject>(new HfUpdateRect(level, r, r)); };
    struct Case
    {
        hfNotificationCode code;
        XpSharedPtr<HfObject> object;
        bool forwarded; // by the main pane
        bool redrawn;   // by the main pane
    };
    // Conversion progress is forwarded for the full level inside the image. It is dropped for the
    // thumbnail level, and for a rectangle that starts at 300, just right of the last image
    // column. A code can be applied without being forwarded or redrawn, as hfNotifyDevelopAgain
    // shows.
    const Case cases[] = {
        {hfNotifyDocumentLoaded, {}, true, false},
        {hfNotifyShowNewPixmaps, {}, true, false},
        {hfNotifyConversionProgress, rect(hfImageResolutionConverterFull, {0, 0, 10, 10}), true, false},
        {hfNotifyConversionProgress, rect(hfImageResolutionThumbnail, {0, 0, 10, 10}), false, false},
        {hfNotifyConversionProgress, rect(hfImageResolutionConverterFull, {300, 0, 310, 10}), false, false},
        {hfNotifyDevelopAgain, {}, false, false},
        {hfNotifyZoomChanged, {}, true, false},
        {hfNotifyZoomToFit, {}, true, false},
        {hfNotifyVisibleRectChanged, {}, true, false},
        {hfNotifyTrimmingChanged, {}, true, false},
        {hfNotifySelectionChanged, {}, false, true},
        {hfNotifyDualPreviewSynchronized, {}, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        for (int i : {0, 1})
        {
            ui[i].Clear();
            // Each pane gets a notification of its own: the applied mark stays on the object, so a
            // shared one would carry the main pane's mark into the check of the second.
            const XpSharedPtr<HfNotification> n = Internal(m_document, c.code, c.object);
            panes[i]->Update(n);
            EXPECT_EQ(n->WasApplied(), i == 0) << i;
            EXPECT_EQ(ui[i].Count(c.code), i == 0 && c.forwarded ? 1 : 0) << i;
            EXPECT_EQ(ui[i].Updates(), i == 0 && c.redrawn ? 1 : 0) << i;
        }
        // Work started by this case is finished here, so that it cannot show up in the recorders
        // during the next one.
        Settle();
    }
    // Neither scrolls nor converts.
    panes[1]->SetVisibleRect(Rect(0, 0, 50, 50));
    panes[1]->NeedPixmap();
    EXPECT_EQ(Count(Settle(), hfNotifyVisibleRectChanged), 0);
    EXPECT_FALSE(controller().GetPixmap(m_document, hfPixmapTypeCache7, hfImageTypeDualPreview,
                                        hfImageResolutionConverterFull, true));
    // The visible rectangle belongs to the document, so a scroll accepted from the second pane
    // would have shown here.
    EXPECT_EQ(Visible(*m_document), Rect(0, 0, 300, 200));

    // The switch is followed by both.
    for (bool on : {true, false})
    {
        const XpSharedPtr<HfNotification> n =
            Internal(m_document, hfNotifyDualPreviewSwitched, XpSharedPtr<HfObject>(new HfData<bool>(on)));
        ui[1].Clear();
        panes[1]->Update(n);
        // This is the one code of the test that the second pane applies, although its dual preview
        // is off when the first notification arrives.
        EXPECT_TRUE(n->WasApplied());
        EXPECT_EQ(ui[1].Count(hfNotifyDualPreviewSwitched), 1);
        EXPECT_EQ(panes[1]->IsDualPreviewMode(), on);
        // The main pane was not handed this notification, yet it must report the same mode.
        EXPECT_EQ(panes[0]->IsDualPreviewMode(), on);
    }
}

TEST_F(ImagePane, AMonitorProfileChangeDevelopsTheDocumentOnce)
{
    // A second pane on the same document is what makes the count below matter: development has to
    // be asked for once per document, not once per pane.
    Pane(hfImageTypeDualPreview, m_document);
    main().NeedPixmap();
    // The display pixmaps are complete before the profile changes, so what is counted afterwards
    // comes from the change.
    Settle();
    EXPECT_EQ(controller().SetMonitorProfileSettings(true, ""), 0);
    const auto seen = Settle();
    EXPECT_EQ(Count(seen, hfNotifyMonitorProfileChanged), 1);
    EXPECT_EQ(Carried<HfObject>(seen, hfNotifyDevelopAgain).size(), 1u);
    // Requested again in the monitor's space for a raw document.
    const XpSharedPtr<HfPixmap> display =
        controller().GetPixmap(m_document, hfPixmapTypeCache7, hfImageTypeMain, hfImageResolutionConverterFull, false);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->GetColorSpace(), hfColorSpaceWideGamutRGBD65);
}


// A JPEG that carries an ICC profile the reader does not know.
rawfixture::Bytes WithProfile(rawfixture::Bytes jpeg, const rawfixture::Bytes& profile)
{
    // The array's size includes the closing 0, which is part of the signature in the file; a plain
    // string length would leave it out.
    static const char kSignature[] = "ICC_PROFILE";
    // 0xFF 0xE2 is the marker of an APP2 segment. The two zeros hold the place of the length,
    // which is known only when the profile has been added.
    rawfixture::Bytes segment = {0xFF, 0xE2, 0, 0};
    segment.insert(segment.end(), kSignature, kSignature + sizeof kSignature); // with its 0
    segment.push_back(1); // part 1
    segment.push_back(1); // of 1
    segment.insert(segment.end(), profile.begin(), profile.end());
    // The length field counts itself but not the marker. Signature, part numbers and length field
    // take 16 bytes, so a 300-byte profile gives 316. Two bytes hold at most 65535, which limits
    // the single part used here to 65519 bytes of profile.
    const size_t length = segment.size() - 2;
    // High byte first: 316 is 0x013C and is written as 01 3C.
    segment[2] = static_cast<uint8_t>(length >> 8);
    segment[3] = static_cast<uint8_t>(length & 0xFF);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end()); // after the start-of-image marker
    return jpeg;
}

// Development steps that come faster than the main thread takes their requests are one request, which
// develops what the document holds by then.
TEST_F(ImagePane, StepsWaitingForTheMainThreadAreOneDisplayRequest)
{
    // Nothing takes calls from the main thread's queue during this loop, so the requests can pile
    // up.
    for (int step = 0; step < 5; ++step)
        HfPostNotify(Internal(m_document, hfNotifyDevelopAgain));
    // The result is dropped. The count below depends on the posted notifications having been
    // handled by now.
    m_recorder->Flush();
    int calls = 0;
    // Counted by hand, because Settle would empty the queue without telling how many calls it ran.
    while (plat::MainThreadQueue::Instance().DispatchOne())
        ++calls;
    EXPECT_EQ(calls, 1);
    Settle();
    const XpSharedPtr<HfPixmapCache> shown = main().GetDisplayPixmap();
    ASSERT_TRUE(shown);
    // The single request must still have led to a usable picture.
    EXPECT_TRUE(shown->GetTileArray().IsValid());
}

// The panes ask for display pixmaps from the dispatch thread while the main thread holds the shown
// document and waits for an answer: both finish.
TEST_F(ImagePane, DisplayRequestsNeverWaitForTheMainThreadsQuestion)
{
    HfViewImage& second = Pane(hfImageTypeDualPreview, m_document);
    main().NeedPixmap();
    second.NeedPixmap();
    // Both panes have their display pixmaps before the contest begins, so the later requests are
    // renewed ones.
    Settle();

    // A thinned preview at 100 % warns before zooming in, with a development queued for both panes.
    ZoomTo(1.0);
    HfPostNotify(Internal(m_document, hfNotifyDevelopAgain));
    controller().ZoomIn(m_document);
    auto seen = Settle();
    // The warning is announced once and the ratio stays at 1.0, so the zoom did not go ahead while
    // the question stood.
    EXPECT_EQ(Count(seen, hfNotifyScalingAsMabiki), 1);
    EXPECT_DOUBLE_EQ(Zoom(*m_document), 1.0);
    EXPECT_TRUE(main().GetDisplayPixmap());

    // A new tab's reader asks about its profile while the panes still show the raw tab.
    const std::string odd = Write("odd.JPG", WithProfile(rawfixture::SolidJpeg(64, 48, {90, 120, 150}),
                                                         hftest::IccProfile("Mystery RGB")));
    // The answer is prepared before Show, since the question comes up while the tab is being
    // opened.
    m_answerer.Answer("Is odd.JPG in Mystery RGB Adobe RGB?", xfPromptButtonYes);
    // Queues another development of the raw tab, so that the panes' requests can meet the reader's
    // question.
    HfPostNotify(Internal(m_document, hfNotifyDevelopAgain));
    const XpSharedPtr<HfDocument> jpeg = Show(odd);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(Asked("Is odd.JPG in Mystery RGB Adobe RGB?"), 1);
    Settle();
    // The pane that showed the raw tab is moved to the new one and must be able to get a picture
    // there as well.
    main().SetDocument(jpeg);
    main().NeedPixmap();
    Settle();
    EXPECT_TRUE(main().GetDisplayPixmap());
}

// The navigator over the shown raw tab; it attaches itself when the tab has loaded.
class Navigator : public ImageViews
{
protected:
    void SetUp() override
    {
        ImageViews::SetUp();
        // The navigator has to exist before the document is shown, or it would miss the loading
        // notification through which it attaches itself; no test hands it a document directly.
        m_navigator = std::make_unique<XfWhole<HfViewNavigator>>();
        m_ui.Attach(*m_navigator);
        m_document = ShowRaw();
        ASSERT_TRUE(m_document);
        ASSERT_EQ(m_navigator->GetDocument(), m_document);
    }
    void TearDown() override
    {
        m_document = XpSharedPtr<HfDocument>();
        ImageViews::TearDown();
    }
    // Display caches of levels 0 to 2, as the main pane asks for them.
    void Display()
    {
        // Adds another main pane at each call. The navigator needs it, as it shows caches that a
        // pane has asked for.
        Pane(hfImageTypeMain, m_document).NeedPixmap();
        Settle();
    }
    // Settles first and then counts, so a result covers what happened since the last Settle and a
    // second call starts a new count.
    long Changes(hfNotificationCode code)
    {
        long count = 0;
        for (const XpSharedPtr<HfNotification>& n : Settle())
            count += n->GetId() == code && n->GetDocument() == m_document ? 1 : 0;
        return count;
    }

    XpSharedPtr<HfDocument> m_document;
    // Outlives the navigator it is attached to: TearDown resets the navigator, while this member
    // goes with the fixture object afterwards.
    hftest::UiRecorder m_ui;
};

TEST_F(Navigator, ShowsTheSmallestDisplayCacheThatExists)
{
    HfViewNavigator& navigator = *m_navigator;
    EXPECT_EQ(navigator.GetImageRect(), Rect(0, 0, 300, 200));
    // Loading alone makes no display cache, so there is no picture yet, although the image
    // rectangle is already known.
    EXPECT_FALSE(navigator.GetPixmap());
    EXPECT_EQ(navigator.GetResolution(), 0);

    Display();
    // The full level exists too, so getting the icon level below is a choice and not the only
    // possibility.
    ASSERT_TRUE(controller().GetPixmap(m_document, hfPixmapTypeCache7, hfImageTypeMain,
                                       hfImageResolutionConverterFull, false));
    XpSharedPtr<HfPixmapCache> picture = navigator.GetPixmap();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetResolution(), hfImageResolutionIcon);
    EXPECT_EQ(navigator.GetResolution(), 0);

    // Without level 0 the next one up is shown, and its rectangle taken at the next refresh.
    m_document->WriteLock();
    // The cache is removed under the write lock, and the next level's rectangle is read under the
    // same lock, so no conversion can change the image between the two.
    m_document->GetImage(hfImageTypeMain)->RemovePixmap(hfPixmapTypeCache7, hfImageResolutionIcon);
    const Rect levelOne =
        m_document->GetImage(hfImageTypeMain)->GetValidImageRect(hfPixmapTypeCache7, hfImageResolutionThumbnail);
    m_document->WriteUnlock();
    picture = navigator.GetPixmap();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetResolution(), hfImageResolutionThumbnail);
    // Fetching the picture is not enough to update the rectangle; this scroll causes the refresh
    // that does.
    controller().SetVisibleRect(m_document, Rect(0, 0, 100, 100));
    Settle();
    EXPECT_EQ(navigator.GetPixmapRect(), levelOne);
    EXPECT_EQ(navigator.GetVisibleRect(), Rect(0, 0, 100, 100));
}

TEST_F(Navigator, DraggingOverTheSamePositionSendsOneChange)
{
    HfViewNavigator& navigator = *m_navigator;
    navigator.BeginDrag();
    navigator.SetVisibleRect(Rect(10, 10, 110, 80));
    EXPECT_EQ(navigator.GetVisibleRect(), Rect(10, 10, 110, 80));
    navigator.SetVisibleRect(Rect(10, 10, 110, 80));
    navigator.EndDrag();
    // Two calls were made, but the second repeated the position and must not announce anything.
    EXPECT_EQ(Changes(hfNotifyVisibleRectChanged), 1);
    EXPECT_EQ(Visible(*m_document), Rect(10, 10, 110, 80));
    // A new position is announced outside a drag as well.
    navigator.SetVisibleRect(Rect(20, 10, 120, 80));
    EXPECT_EQ(Changes(hfNotifyVisibleRectChanged), 1);
}

TEST_F(Navigator, WhileDraggingTheFrameFollowsOnlyTheDrag)
{
    HfViewNavigator& navigator = *m_navigator;
    long step = 0;
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    // Each change must differ from the state before it, or nothing would be announced. The zoom
    // doubles from 0.25 to 0.5 and then 1.0; the scroll moves from left edge 1 to left edge 2.
    const Case cases[] = {
        {"zoom", [&] { controller().SetZoomRatioWithCenterPoint(m_document, Zoom(*m_document) * 2, 150, 100); }},
        {"scroll", [&] { ++step; controller().SetVisibleRect(m_document, Rect(step, 5, step + 50, 55)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Undoes what the previous case left behind, so both start from the same ratio and the
        // whole image.
        controller().SetZoomRatioWithCenterPoint(m_document, 0.25, 150, 100);
        controller().SetVisibleRect(m_document, Rect(0, 0, 300, 200));
        Settle();
        navigator.BeginDrag();
        navigator.SetVisibleRect(Rect(40, 30, 140, 100));
        Settle();
        c.change();
        Settle();
        EXPECT_EQ(navigator.GetVisibleRect(), Rect(40, 30, 140, 100));
        navigator.EndDrag();
        // Ending the drag does not fetch the change that was ignored meanwhile; the frame moves
        // with the next one.
        EXPECT_EQ(navigator.GetVisibleRect(), Rect(40, 30, 140, 100));
        c.change();
        Settle();
        EXPECT_EQ(navigator.GetVisibleRect(), Visible(*m_document));
        // Without this the comparison above could pass with a frame that never moved, if the
        // document still had the dragged rectangle.
        EXPECT_NE(navigator.GetVisibleRect(), Rect(40, 30, 140, 100));
    }
}

TEST_F(Navigator, FollowsOnlyTheActiveDocumentAndDetachesWhenItCloses)
{
    HfViewNavigator& navigator = *m_navigator;
    // This document is never shown, so it is not the active one, and neither its loading nor its
    // closing may touch the navigator.
    const XpSharedPtr<HfDocument> other(new HfDocument(hfDocumentTypeJPEG));
    for (hfNotificationCode code : {hfNotifyDocumentLoaded, hfNotifyDocumentClosed})
    {
        const XpSharedPtr<HfNotification> n = Internal(other, code);
        navigator.Update(n);
        EXPECT_FALSE(n->WasApplied());
        EXPECT_EQ(navigator.GetDocument(), m_document) << code;
    }
    m_ui.Clear();
    // Only the navigator is told of the closing. The document stays open in the application, which
    // is why the loading notification below can attach it again.
    navigator.Update(Internal(m_document, hfNotifyDocumentClosed));
    EXPECT_FALSE(navigator.GetDocument());
    EXPECT_EQ(m_ui.Updates(), 1);
    EXPECT_FALSE(navigator.GetPixmap());
    const XpSharedPtr<HfNotification> loaded = Internal(m_document, hfNotifyDocumentLoaded);
    navigator.Update(loaded);
    EXPECT_TRUE(loaded->WasApplied());
    EXPECT_EQ(navigator.GetDocument(), m_document);
}

TEST_F(Navigator, RedrawsForConvertedTilesOfItsOwnLevelOnly)
{
    HfViewNavigator& navigator = *m_navigator;
    Display();
    ASSERT_TRUE(navigator.GetPixmap());
    ASSERT_EQ(navigator.GetResolution(), 0);
    auto tiles = [](hfImageResolution level) {
        return XpSharedPtr<HfObject>(new HfUpdateRect(level, Rect(0, 0, 8, 8), Rect(0, 0, 64, 64)));
    };
    struct Case
    {
        XpSharedPtr<HfNotification> notification;
        int redrawn;
    };
    // The navigator shows level 0, so tiles of other levels are ignored. A notification without a
    // document still redraws. The last case carries the same tiles in an HfNotificationProgress
    // and must not redraw, so the class of the notification counts as well as its code.
    const Case cases[] = {
        {Internal(m_document, hfNotifyConversionProgress, tiles(hfImageResolutionIcon)), 1},
        {Internal(XpSharedPtr<HfDocument>(), hfNotifyConversionProgress, tiles(hfImageResolutionIcon)), 1},
        {Internal(m_document, hfNotifyConversionProgress, tiles(hfImageResolutionConverterFull)), 0},
        {Internal(m_document, hfNotifyConversionProgress, tiles(hfImageResolutionThumbnail)), 0},
        {XpSharedPtr<HfNotification>(new HfNotificationProgress(m_document, hfNotifyConversionProgress,
                                                                tiles(hfImageResolutionIcon))),
         0},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        m_ui.Clear();
        navigator.Update(c.notification);
        EXPECT_EQ(m_ui.Updates(), c.redrawn) << index++;
        // Even a redraw leaves the notification unmarked.
        EXPECT_FALSE(c.notification->WasApplied());
    }
}

// The frame is dragged on the main thread while conversions and scrolls refresh it on the dispatch
// thread: every frame read is one that was set, never a mix of two.
TEST_F(Navigator, TheFrameIsNeverTornWhileDraggingAndConverting)
{
    HfViewNavigator& navigator = *m_navigator;
    Display();
    for (long k = 0; k < 200; ++k)
    {
        // Converted again from scratch: the running conversions are stopped and waited for first.
        if (k % 25 == 0)
            controller().AcceptMonitorProfileChanged(m_document);
        // Runs the waiting calls without waiting for the conversions, as Settle would; those have
        // to keep running while the frame is being dragged.
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
        // Stays between 0 and 149, so the frame reaches at most 209 x 189 and is not cut by the
        // 300 x 200 image.
        const long at = k % 150;
        navigator.BeginDrag();
        navigator.SetVisibleRect(Rect(at, at, at + 60, at + 40));
        // On even rounds the drag ends before the frame is read, so a refresh from the other
        // thread may replace it; on odd rounds the drag is still on.
        if (k % 2 == 0)
            navigator.EndDrag();
        navigator.GetPixmap();
        const Rect frame = navigator.GetVisibleRect();
        // Each frame set in the loop is 60 x 40 with equal left and top. A mix breaks this: a left
        // edge of 10 with a right edge of 71 from the next round would be 61 wide.
        EXPECT_EQ(frame.Width(), 60);
        EXPECT_EQ(frame.Height(), 40);
        EXPECT_EQ(frame.left, frame.top);
        navigator.EndDrag();
    }
    Settle();
    // Once everything is quiet, the navigator and the document have to agree again.
    EXPECT_EQ(navigator.GetVisibleRect(), Visible(*m_document));
}

} // namespace
