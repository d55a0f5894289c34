// The print preview: the preview first, then the print pixmap, each in its colour space; what a new
// request stops and asks for; commits of other documents and conversions; a conversion that always
// fails is asked for once more and then ends with an error; a busy document does not hold up the
// notifications. Documents come from our own TIFF writer and convert on the application's manager.

#include "HfViewPrintPreview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfConvertTask.h"
#include "HfConverterSimple.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfNotificationCodes.h"
#include "HfPixmap.h"
#include "HfTransaction.h"
#include "HfVersion.h"
#include "NotificationRecorder.h"
#include "RawFixture.h"
#include "XpErrors.h"
#include "XpTestSupport.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"

using namespace rawfixture;

namespace
{

const hftest::Texts kStrings = {
    {"Messages/DocumentRead/OpenTIFFFileAtFirst", "TIFF opened"},
    {"Messages/NotDisplayedAgain", "Do not show again"},
};

constexpr auto kPatience = std::chrono::seconds(60);

// An uncompressed 8-bit RGB TIFF of one strip.
Bytes Tiff(long width, long height)
{
    Bytes pixels(static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    return hftest::StripTiff(width, height, pixels);
}

bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Dialog
{
    std::atomic<int> redraws{0};
    static void Redraw(void* context) { ++static_cast<Dialog*>(context)->redraws; }
};

// Stands for conversions whose tasks always fail: every commit of the document leaves the print
// pixmaps with invalid tiles. Registered after the view, so it sees each commit first.
class FailingConversions : public IHfNotificationObserver
{
public:
    explicit FailingConversions(XpSharedPtr<HfDocument> document) : m_document(std::move(document))
    {
        HfGetNotificationManager()->AddObserver(this);
    }
    ~FailingConversions() override { HfGetNotificationManager()->RemoveObserver(this); }

    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (notification->GetId() != hfNotifyConversionComplete || notification->GetDocument() != m_document)
            return;
        ++commits;
        HfImage* image = m_document->GetImage(hfImageTypeMain);
        for (hfPixmapType type : {hfPixmapTypeCache8, hfPixmapTypeCache9})
            image->InvalidateByType(type);
    }

    std::atomic<int> commits{0};

private:
    XpSharedPtr<HfDocument> m_document;
};

class PrintPreview : public hftest::ApplicationTest
{
protected:
    virtual HfProgramKind Kind() const { return HfProgramKind::Browser; }

    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", kStrings);
        m_answerer.Answer("TIFF opened", xfPromptButtonOK);
        HfConvertManager::SetWorkerCountForTesting(4);
        Start(Kind());
        m_recorder = std::make_unique<NotificationRecorder>();
        m_document = Open("print.tif");
        ASSERT_TRUE(m_document);
    }
    void TearDown() override
    {
        if (m_document)
            controller().CloseDocument(m_document);
        m_document = XpSharedPtr<HfDocument>();
        m_recorder.reset();
        hftest::ApplicationTest::TearDown();
        HfConvertManager::SetWorkerCountForTesting(0);
    }

    HfDocumentController& controller() { return *HfGetDocumentController(); }
    HfConfiguration& configuration() { return *HfGetApplication()->GetConfiguration(); }
    HfImage& image() { return *m_document->GetImage(hfImageTypeMain); }

    XpSharedPtr<HfDocument> Open(const std::string& name)
    {
        const std::string path = m_folder.Path(name);
        const Bytes bytes = Tiff(600, 400);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = 0;
        return controller().OpenDocument(path.c_str(), error, nullptr);
    }

    // A view of the document with a dialog attached; released through the manager like the dialog does.
    struct ViewDeleter
    {
        void operator()(HfViewPrintPreview* view) const { view->DelayDelete(); }
    };
    using ViewPtr = std::unique_ptr<HfViewPrintPreview, ViewDeleter>;
    ViewPtr MakeView(Dialog& dialog, long versionIndex = -1)
    {
        ViewPtr view(new XfWhole<HfViewPrintPreview>());
        view->SetDocument(m_document);
        view->SetVersionIndex(versionIndex);
        view->SetAdapterPointers(nullptr, &Dialog::Redraw, &dialog);
        return view;
    }

    // The codes of the notifications about the document since the last call.
    std::vector<long> Codes()
    {
        std::vector<long> codes;
        for (const XpSharedPtr<HfNotification>& notification : m_recorder->Flush())
            if (notification->GetDocument() == m_document &&
                notification->GetId() != hfNotifyConvertTaskFinished &&
                notification->GetId() != hfNotifyConversionProgress)
                codes.push_back(notification->GetId());
        return codes;
    }

    std::unique_ptr<NotificationRecorder> m_recorder;
    XpSharedPtr<HfDocument> m_document;
};

TEST_F(PrintPreview, ThePreviewComesFirstThenThePrintPixmapThenNothingMore)
{
    Dialog dialog;
    ViewPtr view = MakeView(dialog);
    EXPECT_FALSE(view->GetPixmapCache(false));
    EXPECT_FALSE(view->GetPixmapCache(true));

    EXPECT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    EXPECT_EQ(view->GetRequestedPixmapType(), hfPixmapTypeCache9);
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    EXPECT_EQ(view->GetRequestedPixmapType(), 0);
    EXPECT_EQ(view->GetError(), 0);

    const XpSharedPtr<HfPixmap> preview = view->GetPixmapCache(false);
    const XpSharedPtr<HfPixmap> print = view->GetPixmapCache(true);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(print);
    EXPECT_EQ(preview->GetResolution(), hfImageResolutionThumbnail);
    EXPECT_EQ(preview->GetColorSpace(), hfColorSpaceSRGB);
    EXPECT_EQ(print->GetResolution(), hfImageResolutionBrowserFull);
    EXPECT_EQ(print->GetColorSpace(), hfColorSpaceAdobeRGB);
    // Each of the two commits refreshed the dialog.
    EXPECT_GE(dialog.redraws.load(), 2);
    Codes();

    // Both there in their colour spaces: nothing is stopped or asked for.
    const XpSharedPtr<HfTransaction> last = image().GetConvertTransaction();
    const int redraws = dialog.redraws.load();
    EXPECT_FALSE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    EXPECT_EQ(image().GetConvertTransaction(), last);
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(dialog.redraws.load(), redraws);

    // Another print colour space makes the print pixmap missing again.
    EXPECT_TRUE(view->NeedPixmap(hfColorSpaceSRGB));
    EXPECT_EQ(view->GetRequestedPixmapType(), hfPixmapTypeCache8);
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    ASSERT_TRUE(view->GetPixmapCache(true));
    EXPECT_EQ(view->GetPixmapCache(true)->GetColorSpace(), hfColorSpaceSRGB);
}

TEST_F(PrintPreview, TheMonitorProfileDecidesThePreviewsColourSpaceAndMatching)
{
    const std::string profile = m_folder.Path("monitor.icc");
    ASSERT_TRUE(xptest::WriteFile(profile, "a profile"));
    configuration().SetMonitorProfilePath(profile.c_str());
    struct Case
    {
        bool useMonitor;
        hfColorSpace previewSpace;
        bool matched;
    };
    for (const Case& c : {Case{true, hfColorSpaceAdobeRGB, true}, Case{false, hfColorSpaceSRGB, false}})
    {
        SCOPED_TRACE(c.useMonitor);
        configuration().UseMonitorProfile(c.useMonitor);
        image().RemovePixmapsByType(hfPixmapTypeCache8);
        image().RemovePixmapsByType(hfPixmapTypeCache9);
        Dialog dialog;
        ViewPtr view = MakeView(dialog);
        EXPECT_EQ(view->getDestColorSpace(false), c.previewSpace);
        EXPECT_EQ(view->getDestColorSpace(true), hfColorSpaceNone);

        std::vector<bool> matchedByType(10, false);
        auto record = [&](hfPixmapType type)
        {
            const XpSharedPtr<HfTransaction> transaction = image().GetConvertTransaction();
            for (unsigned long i = 0; transaction && i < transaction->GetTransationObjectCount(); ++i)
            {
                const auto composite =
                    xpshared_dynamic_cast<HfConvertTaskComposite>(transaction->GetTransactionObject(i));
                for (unsigned long k = 0; composite && k < composite->GetConvertTaskCount(); ++k)
                    if (dynamic_cast<HfConverterICCProfile*>(
                            composite->GetConvertTask(k)->GetConverter().get()))
                        matchedByType[type] = true;
            }
        };
        ASSERT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
        record(hfPixmapTypeCache9);
        ASSERT_TRUE(WaitUntil([&] { return view->GetRequestedPixmapType() != hfPixmapTypeCache9; }));
        record(hfPixmapTypeCache8);
        ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
        EXPECT_EQ(matchedByType[hfPixmapTypeCache9], c.matched);
        EXPECT_FALSE(matchedByType[hfPixmapTypeCache8]);
        ASSERT_TRUE(view->GetPixmapCache(false));
        EXPECT_EQ(view->GetPixmapCache(false)->GetColorSpace(), c.previewSpace);
    }
}

// Tasks that always fail: the pixmap is asked for once more, then the request ends with an error
// instead of converting again at every commit.
TEST_F(PrintPreview, AConversionThatAlwaysFailsIsAskedForOnceMoreThenReported)
{
    Dialog dialog;
    ViewPtr view = MakeView(dialog);
    FailingConversions failing(m_document);

    EXPECT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }))
        << failing.commits.load() << " conversions";
    EXPECT_EQ(view->GetError(), xperrNoMemory);
    EXPECT_EQ(view->GetRequestedPixmapType(), 0);
    EXPECT_FALSE(view->GetPixmapCache(false));
    Codes();
    EXPECT_EQ(failing.commits.load(), 2);
    // Nothing more is converted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Codes();
    EXPECT_EQ(failing.commits.load(), 2);

    // A new request starts afresh and, once conversions work, completes.
    HfGetNotificationManager()->RemoveObserver(&failing);
    EXPECT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    EXPECT_EQ(view->GetError(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    EXPECT_EQ(view->GetError(), 0);
    EXPECT_TRUE(view->GetPixmapCache(true));
    HfGetNotificationManager()->AddObserver(&failing);
}

// The preview is made, then its print pixmap always fails: the preview stays, the error is the print's.
TEST_F(PrintPreview, APrintPixmapThatAlwaysFailsEndsTheRequestAfterThePreview)
{
    struct FailPrint : IHfNotificationObserver
    {
        XpSharedPtr<HfDocument> document;
        std::atomic<int> commits{0};
        void Update(XpSharedPtr<HfNotification> notification) override
        {
            if (notification->GetId() == hfNotifyConversionComplete &&
                notification->GetDocument() == document)
            {
                ++commits;
                document->GetImage(hfImageTypeMain)->InvalidateByType(hfPixmapTypeCache8);
            }
        }
    } failPrint;
    failPrint.document = m_document;
    Dialog dialog;
    ViewPtr view = MakeView(dialog);
    HfGetNotificationManager()->AddObserver(&failPrint);
    ASSERT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    Codes();
    HfGetNotificationManager()->RemoveObserver(&failPrint);
    EXPECT_EQ(view->GetError(), xperrNoMemory);
    EXPECT_EQ(failPrint.commits.load(), 3); // the preview, the print pixmap and its one repeat
    EXPECT_TRUE(view->GetPixmapCache(false));
    EXPECT_FALSE(view->GetPixmapCache(true));
}

TEST_F(PrintPreview, CommitsOfOtherDocumentsOrWhileIdleChangeNothing)
{
    Dialog dialog;
    ViewPtr view = MakeView(dialog);
    const XpSharedPtr<HfDocument> other(new HfDocument(hfDocumentTypeTIFF));
    for (const XpSharedPtr<HfDocument>& about : {other, m_document, XpSharedPtr<HfDocument>()})
    {
        view->Update(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            about, hfNotifyConversionComplete, XpSharedPtr<HfObject>(), false, true)));
    }
    EXPECT_FALSE(view->IsPixmapPending());
    EXPECT_EQ(view->GetRequestedPixmapType(), 0);
    EXPECT_FALSE(image().GetConvertTransaction());
    EXPECT_EQ(dialog.redraws.load(), 0);

    // While a request runs, another document's commit is not looked at either.
    ASSERT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    const int redraws = dialog.redraws.load();
    view->Update(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(other, hfNotifyConversionComplete, XpSharedPtr<HfObject>(), false, true)));
    view->Update(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        other, hfNotifyConvertTaskFinished, XpSharedPtr<HfObject>(), false, false)));
    EXPECT_GE(dialog.redraws.load(), redraws); // the document's own tasks may redraw meanwhile
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    EXPECT_EQ(view->GetError(), 0);
}

TEST_F(PrintPreview, AVersionsParametersArePrintedWhenOneIsNamed)
{
    HfVersionManager& versions = *m_document->GetVersionManager();
    for (const char* name : {"v0", "v1", "v2"})
    {
        HfVersionData record;
        HfDevelopmentParameters parameters;
        parameters.SetName(name);
        record.SetDevelopmentParameters(parameters);
        versions.AddVersion(record, true);
    }
    image().GetDevelopmentParameters().SetName("own");
    struct Case
    {
        long index;
        std::string name;
    };
    for (const Case& c : {Case{-1, "own"}, Case{1, "v1"}, Case{7, "v1"}, Case{0, "v0"}})
    {
        image().RemovePixmapsByType(hfPixmapTypeCache8);
        image().RemovePixmapsByType(hfPixmapTypeCache9);
        Dialog dialog;
        ViewPtr view = MakeView(dialog, c.index);
        ASSERT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
        ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
        EXPECT_EQ(hftest::S(image().GetDevelopmentParameters().GetName()), c.name) << c.index;
    }
}

TEST_F(PrintPreview, RemovingThePixmapsStopsAndAnnouncesIt)
{
    Dialog dialog;
    ViewPtr view = MakeView(dialog);
    ASSERT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    Codes();

    view->RemovePixmapCacheForPrint();
    for (hfImageResolution level :
         {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull})
    {
        EXPECT_FALSE(image().GetPixmap(hfPixmapTypeCache8, level)) << level;
        EXPECT_FALSE(image().GetPixmap(hfPixmapTypeCache9, level)) << level;
    }
    EXPECT_FALSE(view->GetPixmapCache(false));
    const std::vector<long> codes = Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), hfNotifyPixmapsChanged), codes.end());

    // Without a document nothing happens at all.
    XfWhole<HfViewPrintPreview> lone;
    lone.RemovePixmapCacheForPrint();
    EXPECT_FALSE(lone.NeedPixmap(hfColorSpaceAdobeRGB));
    EXPECT_FALSE(lone.GetPixmapCache(false));
}

// The commit arrives while the main thread holds the document's operation lock: the dispatch thread
// does not wait for it, other notifications keep flowing, and the request goes on after the release.
TEST_F(PrintPreview, ABusyDocumentDoesNotHoldUpTheNotifications)
{
    Dialog dialog;
    ViewPtr view = MakeView(dialog);
    ASSERT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    XpSyncObject* operation = m_document->GetOperationLockObjectPtr();
    operation->Lock();
    // The preview's commit comes and goes meanwhile; the print pixmap cannot be asked for yet.
    ASSERT_TRUE(WaitUntil([&] { return image().GetConvertTransaction()->WasCommitted(); }));
    for (int i = 0; i < 5; ++i)
        m_recorder->Flush(); // delivered although the view's commit keeps coming back
    EXPECT_EQ(view->GetRequestedPixmapType(), hfPixmapTypeCache9);
    EXPECT_TRUE(view->IsPixmapPending());
    operation->Unlock();
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    EXPECT_TRUE(view->GetPixmapCache(true));
}

// The converter prints at its full size, level 2, and always with the image's own parameters.
class ConverterPrintPreview : public PrintPreview
{
protected:
    HfProgramKind Kind() const override { return HfProgramKind::Converter; }
};

TEST_F(ConverterPrintPreview, ThePrintPixmapIsAtLevelTwoWithTheImagesOwnParameters)
{
    HfVersionData record;
    HfDevelopmentParameters parameters;
    parameters.SetName("version");
    record.SetDevelopmentParameters(parameters);
    m_document->GetVersionManager()->AddVersion(record, true);
    image().GetDevelopmentParameters().SetName("own");

    Dialog dialog;
    ViewPtr view = MakeView(dialog, 0);
    ASSERT_TRUE(view->NeedPixmap(hfColorSpaceAdobeRGB));
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    EXPECT_EQ(view->GetError(), 0);
    ASSERT_TRUE(view->GetPixmapCache(true));
    EXPECT_EQ(view->GetPixmapCache(true)->GetResolution(), hfImageResolutionConverterFull);
    EXPECT_FALSE(image().GetPixmap(hfPixmapTypeCache8, hfImageResolutionBrowserFull));
    EXPECT_EQ(hftest::S(image().GetDevelopmentParameters().GetName()), "own");
}

// What is ready in its colour space is never asked for again; what is missing, stale or incomplete is.
TEST_F(ConverterPrintPreview, AsksOnlyForWhatIsMissingInItsColourSpace)
{
    Dialog dialog;
    ViewPtr view = MakeView(dialog);
    auto requested = [&] { return image().GetConvertTransaction(); };
    EXPECT_EQ(view->NeedPixmap(hfColorSpaceAdobeRGB), 1);
    EXPECT_EQ(view->GetRequestedPixmapType(), hfPixmapTypeCache9);
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    ASSERT_TRUE(view->GetPixmapCache(false));
    EXPECT_EQ(view->GetPixmapCache(false)->GetResolution(), hfImageResolutionThumbnail);
    EXPECT_EQ(view->GetPixmapCache(false)->GetColorSpace(), hfColorSpaceSRGB);
    ASSERT_TRUE(view->GetPixmapCache(true));
    Codes();

    // Both ready: 0, nothing stopped or asked for.
    XpSharedPtr<HfTransaction> last = requested();
    EXPECT_EQ(view->NeedPixmap(hfColorSpaceAdobeRGB), 0);
    EXPECT_EQ(requested(), last);
    EXPECT_TRUE(Codes().empty());

    // One tile of the print pixmap not converted: missing.
    view->GetPixmapCache(true)->GetTileArray()[0]->Invalidate();
    EXPECT_EQ(view->NeedPixmap(hfColorSpaceAdobeRGB), 1);
    EXPECT_EQ(view->GetRequestedPixmapType(), hfPixmapTypeCache8);
    EXPECT_NE(requested(), last);
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    ASSERT_TRUE(view->GetPixmapCache(true));

    // The monitor profile taken into use: the sRGB preview is stale.
    configuration().UseMonitorProfile(true);
    EXPECT_EQ(view->NeedPixmap(hfColorSpaceAdobeRGB), 1);
    EXPECT_EQ(view->GetRequestedPixmapType(), hfPixmapTypeCache9);
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    ASSERT_TRUE(view->GetPixmapCache(false));
    EXPECT_EQ(view->GetPixmapCache(false)->GetColorSpace(), hfColorSpaceAdobeRGB);

    // Another print colour space while the print pixmap is being made: that conversion is stopped and
    // the print pixmap asked for again in the newest one, although an older one exists.
    EXPECT_EQ(view->NeedPixmap(hfColorSpaceSRGB), 1);
    const XpSharedPtr<HfTransaction> running = requested();
    EXPECT_EQ(view->NeedPixmap(hfColorSpaceAdobeRGB), 1);
    EXPECT_EQ(view->GetRequestedPixmapType(), hfPixmapTypeCache8);
    EXPECT_TRUE(running->WasAborted() || running->WasCommitted());
    EXPECT_NE(requested(), running);
    ASSERT_TRUE(WaitUntil([&] { return !view->IsPixmapPending(); }));
    EXPECT_EQ(view->GetPixmapCache(true)->GetColorSpace(), hfColorSpaceAdobeRGB);
    EXPECT_EQ(view->GetPixmapCache(true)->GetResolution(), hfImageResolutionConverterFull);

    // A document still loading: the flag as it was, nothing asked for.
    Codes();
    last = requested();
    m_document->Valid(false);
    EXPECT_EQ(view->NeedPixmap(hfColorSpaceSRGB), 0);
    m_document->Valid(true);
    EXPECT_EQ(requested(), last);
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(view->GetPixmapCache(true)->GetColorSpace(), hfColorSpaceAdobeRGB);
}

} // namespace
