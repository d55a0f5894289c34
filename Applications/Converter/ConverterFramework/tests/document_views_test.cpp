// The converter's small document views over a shown tab: the information rows, the window frame's
// forwarding, the histogram picture and the progress start.

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfPixmap.h"
#include "HfViewFrame.h"
#include "HfViewHistogram.h"
#include "HfViewInformation.h"
#include "NotificationRecorder.h"
#include "XfWholeView.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "support/HfConverterTabs.h"
#include "support/HfUiRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

using hftest::ConverterTabs;
using hftest::S;
using Rows = std::vector<std::pair<std::string, std::string>>;

// The object stays null unless a caller passes one; Converted is the helper that does, to carry an
// update rectangle.
XpSharedPtr<HfNotification> Internal(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                     XpSharedPtr<HfObject> object = XpSharedPtr<HfObject>())
{
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(std::move(document), code, std::move(object), false, false));
}

// Has no object, so a receiver finds no level or rectangle in it, although its code can be the
// same one that Converted sends.
XpSharedPtr<HfNotification> Progress(XpSharedPtr<HfDocument> document, hfNotificationCode code)
{
    return XpSharedPtr<HfNotification>(new HfNotificationProgress(std::move(document), code, XpSharedPtr<HfObject>()));
}

XpSharedPtr<HfNotification> Converted(XpSharedPtr<HfDocument> document, hfImageResolution level)
{
    // The same small rectangle serves as both areas because the tests vary only the level.
    const XpRectTemplate<long> rect(0, 0, 8, 8);
    return Internal(std::move(document), hfNotifyConversionProgress,
                    XpSharedPtr<HfObject>(new HfUpdateRect(level, rect, rect)));
}

// Builds a tag tree whose only entry is tag 271, the TIFF Make tag, so a changed "Make" row shows
// which tree the view has read.
XpSharedPtr<XpTiffTagManager> TreeWithMake(const char* make)
{
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(271, make);
    tags->GetRootIFD()->AddIFD(ifd0);
    return tags;
}

// Copies the rows into plain string pairs, which can be compared with == and printed by a failing
// expectation.
Rows Texts(const std::vector<HfViewInformation::TagDataPair>& rows)
{
    Rows texts;
    for (const auto& row : rows)
        texts.emplace_back(S(row.m_label), S(row.m_valueText));
    return texts;
}

// Returns the first match. "(none)" keeps a missing row apart from a row whose value is empty, a
// difference the colour space test relies on.
std::string ValueOf(const Rows& rows, const std::string& label)
{
    for (const auto& [l, v] : rows)
        if (l == label)
            return v;
    return "(none)";
}

// A 16 x 16 RGB TIFF that embeds a profile with that description (none when empty).
rawfixture::Bytes ProfiledTiff(const std::string& description)
{
    rawfixture::TiffLayout layout;
    const int ifd = layout.AddIfd();
    layout.Long(ifd, 256, {16});
    layout.Long(ifd, 257, {16});
    layout.Short(ifd, 258, {8, 8, 8});
    layout.Short(ifd, 259, {1});
    layout.Short(ifd, 262, {2});
    // One strip holds the whole image: 16 * 16 * 3 = 768 bytes. The rows per strip (278) and the
    // strip byte count (279) must agree with this blob, so change them together.
    layout.BlobRef(ifd, 273, layout.AddBlob(rawfixture::Bytes(16 * 16 * 3, 128)));
    layout.Short(ifd, 277, {3});
    layout.Long(ifd, 278, {16});
    layout.Long(ifd, 279, {16 * 16 * 3});
    // Tag 34675 is the ICC profile. It is left out entirely for an empty description, giving a
    // file without a profile rather than one with an empty profile.
    if (!description.empty())
        layout.Undefined(ifd, 34675, hftest::IccProfile(description));
    return layout.Build();
}

class DocumentViews : public ConverterTabs
{
protected:
    void SetUp() override
    {
        // The base goes first because the folder used below belongs to its set-up.
        ConverterTabs::SetUp();
        // The information panel's labels beside the program's own texts.
        Resource("Information.xml", {{"InformationPanel/0", "File"},
                                     {"InformationPanel/7", "Make"},
                                     {"InformationPanel/25", "Colour space"},
                                     {"ExifTag/40961/65533", "Wide gamut"}});
        // A fatal failure here leaves SetUp before the recorder exists. GoogleTest then skips the
        // test body but still runs TearDown, where resetting the null pointer does nothing.
        ASSERT_EQ(HfGetApplication()->InitializeStringsManagers(
                      {XpStringT<char>(m_folder.Path("Resources/Strings.xml").c_str()),
                       XpStringT<char>(m_folder.Path("Resources/Information.xml").c_str())}),
                  0);
        m_recorder = std::make_unique<NotificationRecorder>();
    }
    void TearDown() override
    {
        // Torn down in reverse order of SetUp, so the recorder is gone before the base takes down
        // what it was created on.
        m_recorder.reset();
        ConverterTabs::TearDown();
    }

    // Returns only after the load has settled, so notifications from the load itself cannot
    // disturb the update counts a test takes later. Callers check the result for null before using
    // it.
    XpSharedPtr<HfDocument> ShowRaw(const std::string& name = "DSC00001.ZRW")
    {
        XpSharedPtr<HfDocument> document = Show(Write(name, hftest::ThreeVersionZrw(600, 400)));
        Settle();
        return document;
    }
    // Every conversion has ended and every notification posted so far has been delivered.
    void Settle()
    {
        // The order matters: a conversion may post until it ends, so flushing first would miss
        // what the last ones send.
        HfGetConvertManager()->WaitUntilIdle();
        m_recorder->Flush();
    }
    // Flushes before returning, so a test can read the view and its counters on the next line
    // without waiting.
    void Post(const XpSharedPtr<HfNotification>& notification)
    {
        HfPostNotify(notification);
        m_recorder->Flush();
    }

    std::unique_ptr<NotificationRecorder> m_recorder;
};

// ---------------------------------------------------------------------------------------------
// Information

class InformationRows : public DocumentViews
{
protected:
    void SetUp() override
    {
        DocumentViews::SetUp();
        // The view is created after the base set-up and attached to the recorder at once, so the
        // updates of the first document shown are counted too.
        m_view = std::make_unique<XfWhole<HfViewInformation>>();
        m_ui.Attach(*m_view);
    }
    void TearDown() override
    {
        // The view goes while the application set up by the base is still there. m_ui is a fixture
        // member and so outlives the view it is attached to.
        m_view.reset();
        DocumentViews::TearDown();
    }
    Rows Shown() { return Texts(m_view->GetTagData()); }
    // The document's tag tree replaced, as a development that rewrites the file's tags does.
    static void Retag(HfDocument& document, const char* make)
    {
        // The swap is made under the write lock because other threads may be reading the document.
        // Nothing is posted here: the caller has to send the step that makes the view read the
        // tags again.
        document.WriteLock();
        document.GetImageInformation()->SetTiffTagManager(TreeWithMake(make));
        document.WriteUnlock();
    }

    std::unique_ptr<XfWhole<HfViewInformation>> m_view;
    hftest::UiRecorder m_ui;
};

TEST_F(InformationRows, FollowTheActiveDocumentAndEveryConversionStep)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    EXPECT_EQ(m_view->GetDocument().get(), document.get());
    EXPECT_EQ(ValueOf(Shown(), "File"), "DSC00001.ZRW");

    // Each step of the conversion reads the tag tree again.
    for (const char* make : {"First", "Second"})
    {
        // Two rounds are needed: the first shows that the rows follow the new tree, the second
        // that the view does not stop at the first tree it read.
        Retag(*document, make);
        Post(Internal(document, hfNotifyShowNewPixmaps));
        EXPECT_EQ(ValueOf(Shown(), "Make"), make);
    }

    // A document loaded in the background (a tab being saved) is not the active one.
    XpSharedPtr<HfDocument> other(new HfDocument(hfDocumentTypeJPEG));
    other->SetNamePathOrgpath(XpStringT<char>(m_folder.Path("other.jpg").c_str()));
    // No lock is taken, since no other thread knows this document yet.
    other->GetImageInformation()->SetTiffTagManager(TreeWithMake("Other"));
    // Marked as loaded, so that the view can turn it down only for not being the active document.
    other->Valid(true);
    // Baseline for the three posts below: a foreign load, step or close must neither alter the
    // rows nor ask the panel to redraw.
    const int updates = m_ui.Updates();
    Post(Internal(other, hfNotifyDocumentLoaded));
    Post(Internal(other, hfNotifyShowNewPixmaps));
    Post(Internal(other, hfNotifyDocumentClosed));
    EXPECT_EQ(m_view->GetDocument().get(), document.get());
    EXPECT_EQ(ValueOf(Shown(), "Make"), "Second");
    EXPECT_EQ(m_ui.Updates(), updates);

    // While the document is not loaded the table shows nothing rather than stale rows.
    document->Valid(false);
    Post(Internal(document, hfNotifyShowNewPixmaps));
    EXPECT_TRUE(Shown().empty());
    // Emptying the table counts as one update, because the panel has to be told to drop the rows
    // it displays.
    EXPECT_EQ(m_ui.Updates(), updates + 1);
    document->Valid(true);
    Post(Internal(document, hfNotifyShowNewPixmaps));
    EXPECT_FALSE(Shown().empty());

    // Closed: empty, and a late conversion step of it changes nothing.
    Post(Internal(document, hfNotifyDocumentClosed));
    EXPECT_TRUE(Shown().empty());
    // The view also releases its reference on close, which is why the late step below no longer
    // matches any document of the view.
    EXPECT_FALSE(m_view->GetDocument());
    const int closed = m_ui.Updates();
    Post(Internal(document, hfNotifyShowNewPixmaps));
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(m_ui.Updates(), closed);
}

TEST_F(InformationRows, AWideGamutProfileReachesTheColourSpaceRow)
{
    ASSERT_TRUE(Show(Write("wide.tif", ProfiledTiff("Wide Gamut RGB"))));
    Settle();
    // The text comes from the "ExifTag/40961/65533" entry loaded in SetUp; the profile's
    // description, "Wide Gamut RGB", is not shown itself.
    EXPECT_EQ(ValueOf(Shown(), "Colour space"), "Wide gamut");

    ASSERT_TRUE(Show(Write("plain.tif", ProfiledTiff(""))));
    Settle();
    // Checked first to prove that the rows belong to the second file. The colour space must then
    // be "", meaning the row exists without a value; a missing row would give "(none)".
    EXPECT_EQ(ValueOf(Shown(), "File"), "plain.tif");
    EXPECT_EQ(ValueOf(Shown(), "Colour space"), "");
}

// The rows are rebuilt on the dispatch thread while the panel reads them on its own.
TEST_F(InformationRows, ThePanelReadsWhileTheRowsAreRebuilt)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    std::atomic<bool> done{false};
    // The thread captures locals and the fixture by reference, so nothing between here and join()
    // may leave the test early: destroying a joinable std::thread ends the process.
    std::thread panel(
        [&]
        {
            while (!done.load())
            {
                const Rows rows = Shown();
                // An empty read is accepted, but a table with rows must begin with "File"; another
                // first label would mean the panel saw a half-built table.
                if (!rows.empty())
                {
                    EXPECT_EQ(rows.front().first, "File");
                }
            }
        });
    for (int i = 0; i < 200; ++i)
        HfPostNotify(Internal(document, hfNotifyShowNewPixmaps));
    // The reader is stopped only after the 200 posted rebuilds have been delivered, so it keeps
    // reading for as long as rows are being replaced.
    m_recorder->Flush();
    done.store(true);
    // Joined before the test ends, because the thread uses the local flag and the view that
    // TearDown destroys.
    panel.join();
    EXPECT_EQ(ValueOf(Shown(), "File"), "DSC00001.ZRW");
}

// The browser's panel fills its rows itself: notifications change nothing there.
TEST(InformationRowsInTheBrowser, NotificationsChangeNothing)
{
    // Uses the bare class without the fixture, the dispatch thread or a window. Update() is called
    // directly, so its effect can be checked straight after the loop.
    HfViewInformation view;
    view.SetDataSet({{XpStringT<char>("A"), XpStringT<char>("1")}});
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeJPEG));
    document->Valid(true);
    view.SetDocument(document);
    for (hfNotificationCode code : {hfNotifyDocumentLoaded, hfNotifyShowNewPixmaps, hfNotifyDocumentClosed})
        view.Update(Internal(document, code));
    EXPECT_EQ(Texts(view.GetTagData()), (Rows{{"A", "1"}}));
    // Even the close notification leaves the document set, whereas the converter's panel lets go
    // of it.
    EXPECT_EQ(view.GetDocument().get(), document.get());
}

// ---------------------------------------------------------------------------------------------
// Frame

TEST_F(DocumentViews, TheFrameForwardsWhatTheWindowShowsOfItsDocument)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    XpSharedPtr<HfDocument> other(new HfDocument(hfDocumentTypeJPEG));
    // Loaded like the shown document, so its notifications can be refused only because they belong
    // to another document.
    other->Valid(true);
    XfWhole<HfViewFrame> frame;
    hftest::UiRecorder ui;
    ui.Attach(frame);
    // Settled after the document is set, so that nothing left over from the load reaches the frame
    // while the cases are counted.
    frame.SetDocument(document);
    Settle();

    // "forwarded" says whether the window receives the notification, "applied" whether it is
    // marked as applied once Update() returns; "what" names the case in a failure message.
    struct Case
    {
        const char* what;
        XpSharedPtr<HfNotification> notification;
        bool forwarded;
        bool applied;
    };
    // Forwarding and applying are separate results: seven cases are forwarded, but only the shown
    // document's progress ends applied. Each case has its own notification, so no applied mark
    // carries over from one to the next.
    const Case cases[] = {
        {"loaded", Internal(document, hfNotifyDocumentLoaded), true, false},
        {"new pixmaps", Internal(document, hfNotifyShowNewPixmaps), true, false},
        {"develop again", Internal(document, hfNotifyDevelopAgain), true, false},
        {"zoom", Internal(document, hfNotifyZoomChanged), true, false},
        {"two panes", Internal(document, hfNotifyDualPreviewSwitched), true, false},
        {"pixel information", Internal(document, hfNotifyPixelInformationReady), true, false},
        {"progress", Progress(document, hfNotifyConversionProgress), true, true},
        {"pixmaps changed", Internal(document, hfNotifyPixmapsChanged), false, false},
        {"selection", Internal(document, hfNotifySelectionChanged), false, false},
        {"warning",
         XpSharedPtr<HfNotification>(new HfNotificationWarning(document, 10003, XpSharedPtr<HfObject>())), false,
         false},
        {"another document's progress", Progress(other, hfNotifyConversionProgress), false, false},
        {"another document's load", Internal(other, hfNotifyDocumentLoaded), false, false},
        {"no document", Progress(XpSharedPtr<HfDocument>(), hfNotifyConversionProgress), false, false},
    };
    for (const Case& c : cases)
    {
        ui.Clear();
        // Called directly on the test's thread, so the recorder can be read without a flush.
        frame.Update(c.notification);
        EXPECT_EQ(ui.Notifications().size(), c.forwarded ? 1u : 0u) << c.what;
        EXPECT_EQ(c.notification->WasApplied(), c.applied) << c.what;
    }

    // Through the dispatch thread: a progress notification reaches the window and ends applied.
    ui.Clear();
    // Kept in a variable because its applied mark is read after delivery.
    const XpSharedPtr<HfNotification> progress = Progress(document, hfNotifyConversionProgress);
    Post(progress);
    EXPECT_EQ(ui.Posted(), std::vector<hfNotificationCode>{hfNotifyConversionProgress});
    EXPECT_TRUE(progress->WasApplied());

    // A document still loading forwards nothing.
    document->Valid(false);
    // Both kinds sent here were forwarded in the table above, so the cleared valid flag is the
    // only thing that can hold them back.
    ui.Clear();
    frame.Update(Progress(document, hfNotifyConversionProgress));
    frame.Update(Internal(document, hfNotifyZoomChanged));
    document->Valid(true);
    EXPECT_TRUE(ui.Notifications().empty());
}

// ---------------------------------------------------------------------------------------------
// Histogram

// Each source gets its own spike, so the picture tells which one was drawn.
enum Spike
{
    // Not a histogram position, so it cannot be confused with a spike. The real values lie 64
    // apart, which keeps neighbouring spikes from being mistaken for each other.
    kNone = -1,
    kMainWhole = 32,
    kMainSelected = 96,
    kPaneWhole = 160,
    kPaneSelected = 224,
};

class HistogramPicture : public DocumentViews
{
protected:
    void SetUp() override
    {
        DocumentViews::SetUp();
        m_view = std::make_unique<XfWhole<HfViewHistogram>>();
        // Shown() looks for value n in column n + 1, so 258 columns hold 256 values with one
        // column to spare on each side.
        ASSERT_EQ(m_view->CreateHistogramImage(258, 64), 0);
        // Starts from a blank picture, so Shown() gives kNone until the view has drawn a
        // histogram.
        m_view->ClearHistogramImage();
        m_ui.Attach(*m_view);
    }
    void TearDown() override
    {
        m_view.reset();
        DocumentViews::TearDown();
    }

    // Conversions done, then every histogram of the document replaced by its spike.
    static void Seed(HfDocument& document)
    {
        // Changes only the document's data, under its write lock, and posts nothing. The picture
        // stays as it was until a later notification makes the view draw.
        document.WriteLock();
        for (const auto& [type, whole, selected] : {std::tuple{hfImageTypeMain, kMainWhole, kMainSelected},
                                                    std::tuple{hfImageTypeDualPreview, kPaneWhole, kPaneSelected}})
        {
            HfImage* image = document.GetImage(type);
            image->ClearHistogram();
            image->ClearSelectedAreaHistogram();
            for (int channel = 0; channel < xpHistogramTypeCount; ++channel)
            {
                // Fifty counts on one value, with the rest of the cleared histogram at zero, make
                // a single tall column. Each channel gets the same spike, so it stands whichever
                // channels are drawn.
                for (int n = 0; n < 50; ++n)
                {
                    image->GetHistogram(static_cast<xpHistogramType>(channel)).Increment(whole);
                    image->GetSelectedAreaHistogram(static_cast<xpHistogramType>(channel)).Increment(selected);
                }
            }
        }
        document.WriteUnlock();
    }
    // Changes the selection without announcing it, so a test chooses which notification the view
    // hears about it from. hfImageTypeNone clears the selection.
    static void Select(HfDocument& document, hfImageType type)
    {
        document.WriteLock();
        if (type == hfImageTypeNone)
            document.GetImageSelection()->ClearSelection();
        else
            document.GetImageSelection()->SetSelection(type, XpRectTemplate<long>(10, 10, 50, 50));
        document.WriteUnlock();
    }

    // The spike the picture shows: the column holding the tallest drawing, kNone for a blank picture.
    int Shown()
    {
        HfPixmapCache* picture = m_view->GetPixmapCache();
        if (picture == nullptr)
            return kNone;
        const auto* plane = picture->GetPixmap()->GetPlane0();
        for (int spike : {kMainWhole, kMainSelected, kPaneWhole, kPaneSelected})
        {
            int drawn = 0;
            for (long y = 0; y < plane->m_height; ++y)
            {
                // Pixels take four bytes, and value n is drawn in column n + 1: kMainWhole, 32, is
                // read at column 33, byte offset 132. A row counts as drawn when any of the first
                // three bytes differs from 255; the fourth is ignored.
                const auto* pixel = reinterpret_cast<const unsigned char*>(plane->GetLine(y)) + (spike + 1) * 4;
                drawn += (pixel[0] != 255 || pixel[1] != 255 || pixel[2] != 255) ? 1 : 0;
            }
            // More than half of the rows must be drawn, 33 of a height of 64, so thin lines
            // crossing the column do not pass for a spike. The first candidate that qualifies is
            // returned.
            if (drawn > plane->m_height / 2)
                return spike;
        }
        return kNone;
    }

    std::unique_ptr<XfWhole<HfViewHistogram>> m_view;
    hftest::UiRecorder m_ui;
};

TEST_F(HistogramPicture, ALoadShowsTheSelectionOfEitherPaneElseTheWholeImage)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    EXPECT_EQ(m_view->GetDocument().get(), document.get());
    // Checked before any selection is made, so the flag set in the cases below is known to come
    // from them.
    EXPECT_FALSE(m_view->IsSelectedArea());
    Seed(*document);

    struct Case
    {
        hfImageType selected;
        int shown;
    };
    // The case without a selection comes last and expects the main image. kPaneWhole is seeded but
    // expected nowhere, so drawing the second pane's whole histogram by mistake would be noticed.
    for (const Case& c : {Case{hfImageTypeDualPreview, kPaneSelected}, Case{hfImageTypeMain, kMainSelected},
                          Case{hfImageTypeNone, kMainWhole}})
    {
        Select(*document, c.selected);
        const XpSharedPtr<HfNotification> loaded = Internal(document, hfNotifyDocumentLoaded);
        m_ui.Clear();
        Post(loaded);
        EXPECT_EQ(Shown(), c.shown) << c.selected;
        EXPECT_EQ(m_view->IsSelectedArea(), c.selected != hfImageTypeNone) << c.selected;
        // One load must cause exactly one redraw request, even though both the picture and the
        // selection state may change.
        EXPECT_EQ(m_ui.Updates(), 1) << c.selected;
    }

    // A load of another document leaves the picture to the shown one.
    XpSharedPtr<HfDocument> other(new HfDocument(hfDocumentTypeJPEG));
    other->Valid(true);
    m_ui.Clear();
    Post(Internal(other, hfNotifyDocumentLoaded));
    EXPECT_EQ(m_view->GetDocument().get(), document.get());
    EXPECT_EQ(m_ui.Updates(), 0);
}

TEST_F(HistogramPicture, ASelectionKeepsItsHistogramUntilItIsCleared)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    Seed(*document);
    Select(*document, hfImageTypeMain);

    // The selection's histogram arrives with the partial histogram, not with the selection change.
    m_ui.Clear();
    // The new selection is already set in the document here, yet the view must wait: a redraw now
    // could show a histogram that has not been computed for this area.
    Post(Internal(document, hfNotifySelectionChanged));
    EXPECT_EQ(m_ui.Updates(), 0);
    Post(Internal(document, hfNotifyPartialHistogramComplete));
    EXPECT_EQ(Shown(), kMainSelected);
    EXPECT_TRUE(m_view->IsSelectedArea());

    // Conversion progress leaves the selection's histogram.
    m_ui.Clear();
    // Uses the icon level on purpose: it is the level that redraws the whole image when nothing is
    // selected, so only the selection can be what stops it.
    Post(Converted(document, hfImageResolutionIcon));
    EXPECT_EQ(Shown(), kMainSelected);
    EXPECT_EQ(m_ui.Updates(), 0);

    // Cleared: the whole image at once.
    Select(*document, hfImageTypeNone);
    Post(Internal(document, hfNotifySelectionChanged));
    EXPECT_EQ(Shown(), kMainWhole);
    EXPECT_FALSE(m_view->IsSelectedArea());
    EXPECT_EQ(m_ui.Updates(), 1);

    // Without a selection a partial histogram changes nothing.
    Post(Internal(document, hfNotifyPartialHistogramComplete));
    EXPECT_EQ(Shown(), kMainWhole);
    // The counter was not cleared since the progress step, so it still holds the single redraw
    // caused by clearing the selection.
    EXPECT_EQ(m_ui.Updates(), 1);
}

TEST_F(HistogramPicture, OnlyACompleteSmallestLevelRedrawsTheWholeImage)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    // The navigator's smallest level, converted.
    HfDocumentController::hfNeedPixmapParameters smallestLevel;
    smallestLevel.m_resolution = hfImageResolutionIcon;
    smallestLevel.m_singleResolution = true;
    // Requests the icon level explicitly so that its tiles exist for the checks below. Settling
    // must come before Seed(), or a conversion still running could disturb the seeded histograms.
    HfGetDocumentController()->NeedPixmap(document, smallestLevel, false);
    Settle();
    Seed(*document);
    Select(*document, hfImageTypeMain);
    Post(Internal(document, hfNotifyDocumentLoaded));
    ASSERT_EQ(Shown(), kMainSelected);
    Select(*document, hfImageTypeNone);
    Post(Internal(document, hfNotifySelectionChanged));
    // The whole image is already on show at this point, so the picture is blanked by hand;
    // otherwise a wrong redraw would look the same as none.
    m_view->ClearHistogramImage();
    ASSERT_EQ(Shown(), kNone);

    // The lock covers only the lookup; the shared pointer keeps the pixmap alive after it is
    // released.
    document->ReadLock();
    const XpSharedPtr<HfPixmap> smallest =
        document->GetImage(hfImageTypeMain)->GetRendererPixmap(hfImageResolutionIcon);
    document->ReadUnlock();
    ASSERT_TRUE(smallest);
    ASSERT_TRUE(smallest->GetTileArray().IsValid());
    ASSERT_FALSE(smallest->GetTileArray().empty());

    m_ui.Clear();
    // These two are sent before the tile is invalidated, so they can be ignored only because of
    // their level.
    Post(Converted(document, hfImageResolutionThumbnail));
    Post(Converted(document, hfImageResolutionConverterFull));
    // A single invalid tile makes the level incomplete, so the icon notification that follows must
    // not redraw yet.
    smallest->GetTileArray()[0]->Invalidate();
    Post(Converted(document, hfImageResolutionIcon));
    Post(Progress(document, hfNotifyConversionProgress)); // progress, not a converted tile
    EXPECT_EQ(Shown(), kNone);
    EXPECT_EQ(m_ui.Updates(), 0);

    smallest->GetTileArray()[0]->Validate();
    // The same notification as the one ignored above. Only the tile's state has changed, which
    // shows that completeness decides.
    Post(Converted(document, hfImageResolutionIcon));
    EXPECT_EQ(Shown(), kMainWhole);
    EXPECT_EQ(m_ui.Updates(), 1);
}

TEST_F(HistogramPicture, CloseBlanksThePicture)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    Seed(*document);
    Post(Internal(document, hfNotifyDocumentLoaded));
    // Confirms a drawn picture first; without it, the blank result after closing would prove
    // nothing.
    ASSERT_EQ(Shown(), kMainWhole);

    m_ui.Clear();
    const XpSharedPtr<HfNotification> closed = Internal(document, hfNotifyDocumentClosed);
    Post(closed);
    EXPECT_EQ(Shown(), kNone);
    // The blanking must reach the window as well, in one update, or the closed document's
    // histogram would stay on screen.
    EXPECT_EQ(m_ui.Updates(), 1);
    // The view lets go of the closed document: its pixmaps and its tab's summary die with it.
    EXPECT_FALSE(m_view->GetDocument());
}

} // namespace
