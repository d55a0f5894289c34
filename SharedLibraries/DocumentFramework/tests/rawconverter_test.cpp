// The raw development converter: made by the factory for the raw-file pixmap and the engine output,
// it develops a generated 3000 x 2000 file tile by tile, from several threads, into exactly the planes
// one renderer of the raw layer gives for the whole level; an abort that comes while a tile develops
// fails that tile and leaves it invalid; and in a dual preview the wait for the other image's
// conversion ends with the tile's abort or with the conversion manager's stop, even on one worker.

#include "Adjuster.h"
#include "DevRenderer.h"
#include "DevelopableZrw.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfConvertTask.h"
#include "HfConverterFactory.h"
#include "HfConverterRawKxf.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixmapFactory.h"
#include "HfProgramKind.h"
#include "KxfContext.h"
#include "Manager.h"
#include "Plane.h"
#include "RenderedPlanes.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "support/HfTestApplication.h"
#include "support/HfTestDevelopment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using hftest::DevelopedSamples;
using namespace rawfixture;

namespace
{

typedef XpRectTemplate<long> Rect;
using Clock = std::chrono::steady_clock;

std::string WriteRawFile(const xptest::TempFolder& folder, int width, int height)
{
    const std::string path = folder.Path("develop.ZRW");
    const Bytes bytes = MakeZrwFile(DevelopableZrw(width, height));
    EXPECT_TRUE(xptest::WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return path;
}

// A raw document as the reader leaves it (context open, geometry-only raw pixmaps at the three levels,
// the file's settings as the main image's parameters) with its engine-output pixmaps made and cut
// into tiles of `tileSide`.
XpSharedPtr<HfDocument> RawDocument(const std::string& path, long tileSide)
{
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeRaw));
    tavu_ostrel_utility::KXF* kxf = document->GetKXF();
    EXPECT_EQ(kxf->Open(path.c_str(), false), tavu_morvane::ErrorNone);
    const struct
    {
        hfImageResolution level;
        int width, height;
    } levels[] = {{hfImageResolutionIcon, kxf->IconWidth(), kxf->IconHeight()},
                  {hfImageResolutionThumbnail, kxf->ThumbnailWidth(), kxf->ThumbnailHeight()},
                  {HfFullSizeResolution(), kxf->Width(), kxf->Height()}};
    for (int image = 0; image < 2; ++image)
        for (const auto& l : levels)
        {
            XpSharedPtr<HfPixmap> raw(new HfPixmapKXF);
            EXPECT_EQ(raw->Create(l.width, l.height), 0);
            document->GetImage(static_cast<hfImageType>(image))->SetPixmap(raw, l.level);
        }
    for (int image = 0; image < 2; ++image)
        document->GetImage(static_cast<hfImageType>(image))
            ->GetDevelopmentParameters()
            .SetAdjuster(*kxf->GetAdjuster(), 0, 0, 50, 50);
    document->GetImageInformation()->SetTileSize(XpSizeTemplate<long>(tileSide, tileSide));
    EXPECT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(document, hfPixmapTypeOstrel, hfImageTypeMain, false));
    EXPECT_TRUE(HfPixmapFactory::CreatePixmapsByRoute(document, hfPixmapTypeOstrel, hfImageTypeDualPreview, false));
    document->Valid(true);
    return document;
}

struct Step
{
    XpSharedPtr<HfPixmap> raw;
    XpSharedPtr<HfPixmap> output;
    XpSharedPtr<HfConverter> converter;
};

Step RawStep(const XpSharedPtr<HfDocument>& document, hfImageType image, hfImageResolution level)
{
    Step step;
    step.raw = document->GetImage(image)->GetOriginalPixmap(level);
    step.output = document->GetImage(image)->GetPixmap(hfPixmapTypeOstrel, level);
    step.converter = HfConverterFactory::CreateConverter(document, image, step.raw, step.output, false, 0, false);
    return step;
}

// What one renderer of the raw layer develops of a whole level with the same settings, on a context
// of its own.
std::vector<short> ReferenceSamples(const std::string& path, const tavu_morvane::Adjuster& settings, int planeSet)
{
    tavu_ostrel_utility::KXF kxf(false);
    EXPECT_EQ(kxf.Open(path.c_str(), false), tavu_morvane::ErrorNone);
    return hftest::WholeLevelSamples(kxf, settings, planeSet, false);
}

// Waits up to 20 s for the flag; false when it never came.
template <class Condition>
bool WaitFor(Condition condition)
{
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// Tiles that straddle the engine's tiles, converted by four threads at once through one converter, give
// at each level the planes of a single renderer over the whole level. Resolution 2 develops on the
// full-size set, as 3 does.
TEST(RawDevelopmentConverterTest, TileByTileEqualsOneRendererOfTheRawLayer)
{
    xptest::TempFolder folder{"hfrawconverter"};
    const std::string path = WriteRawFile(folder, 3000, 2000);
    XpSharedPtr<HfDocument> document = RawDocument(path, 300);
    tavu_morvane::Adjuster* settings =
        document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster();
    ASSERT_NE(settings, nullptr);
    // Settings other than those the file primes the engine with.
    settings->userExposure += 30;

    for (const hfImageResolution level :
         {hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull})
    {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const Step step = RawStep(document, hfImageTypeMain, level);
        ASSERT_TRUE(dynamic_cast<HfConverter_RawKxf_To_Ostrel*>(step.converter.get()));
        const HfTileArray& sources = step.raw->GetTileArray();
        const HfTileArray& destinations = step.output->GetTileArray();
        ASSERT_EQ(sources.size(), destinations.size());
        std::vector<long> results(sources.size(), -1);
        std::vector<std::thread> workers;
        for (std::size_t w = 0; w < 4; ++w)
            workers.emplace_back([&, w] {
                for (std::size_t i = w; i < sources.size(); i += 4)
                    results[i] = step.converter->Convert(document, sources[i], destinations[i]);
            });
        for (std::thread& worker : workers)
            worker.join();
        EXPECT_EQ(results, std::vector<long>(sources.size(), 0));
        const int set = HfEnginePlaneSet(level);
        EXPECT_TRUE(DevelopedSamples(*document, set) == ReferenceSamples(path, *settings, set));
    }

    // Level 2 asks the full-size set: tile 0 of a fresh document at level 2 equals level 3's.
    HfSetProgramKind(HfProgramKind::Converter);
    XpSharedPtr<HfDocument> converterDocument = RawDocument(path, 300);
    HfSetProgramKind(HfProgramKind::Browser);
    converterDocument->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster()->userExposure +=
        30;
    const Step full = RawStep(converterDocument, hfImageTypeMain, hfImageResolutionConverterFull);
    ASSERT_EQ(full.raw->GetResolution(), hfImageResolutionConverterFull);
    EXPECT_EQ(full.converter->Convert(converterDocument, full.raw->GetTileArray()[0], full.output->GetTileArray()[0]),
              0);
    const XpSharedPtr<tavu_morvane::Manager> mine = converterDocument->GetKXF()->GetOstrelManager();
    const XpSharedPtr<tavu_morvane::Manager> theirs = document->GetKXF()->GetOstrelManager();
    const tavu_morvane::Plane* a = mine->GetPlane(tavu_morvane::PlaneFinalG, 0);
    const tavu_morvane::Plane* b = theirs->GetPlane(tavu_morvane::PlaneFinalG, 0);
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 300; x += 7)
            ASSERT_EQ(a->GetPixel(x, y), b->GetPixel(x, y)) << x << "," << y;
}

// Pixmaps gone, no settings captured, a rectangle that meets no engine tile, and an abort after every
// renderer finished: the later Convert still develops.
TEST(RawDevelopmentConverterTest, FailuresAndHarmlessAborts)
{
    xptest::TempFolder folder{"hfrawconverter"};
    const std::string path = WriteRawFile(folder, 512, 384);
    XpSharedPtr<HfDocument> document = RawDocument(path, 256);
    const Step step = RawStep(document, hfImageTypeMain, hfImageResolutionBrowserFull);
    ASSERT_TRUE(step.converter);
    const XpSharedPtr<HfTile> source = step.raw->GetTileArray()[0];
    const XpSharedPtr<HfTile> destination = step.output->GetTileArray()[0];

    XpSharedPtr<HfTile> gone;
    {
        XpSharedPtr<HfPixmap> pixmap(new HfPixmapOstrel);
        gone = XpSharedPtr<HfTile>(new HfTile(pixmap, Rect(0, 0, 8, 8)));
    }
    EXPECT_EQ(step.converter->Convert(document, source, gone), 0x8402);
    EXPECT_EQ(step.converter->Convert(document, gone, destination), 0x8402);

    HfConverter_RawKxf_To_Ostrel unset;
    EXPECT_EQ(unset.Initialize(XpSharedPtr<HfDocument>(), hfImageTypeMain, nullptr), 0);
    EXPECT_EQ(unset.Convert(document, source, destination), 0x8000);

    const XpSharedPtr<HfTile> beyond(new HfTile(step.raw, Rect(600, 0, 700, 10)));
    EXPECT_EQ(step.converter->Convert(document, beyond, destination), 0);

    EXPECT_EQ(step.converter->Convert(document, source, destination), 0);
    EXPECT_EQ(step.converter->Abort(), 0);
    EXPECT_EQ(step.converter->Convert(document, step.raw->GetTileArray()[1], step.output->GetTileArray()[1]), 0);
    EXPECT_EQ(document->GetKXF()->GetOstrelManager()->TileStatus(1, 0), 10000);
}

// The tile's development is held on its first engine tile while the abort comes: the tile fails, its
// composite does not validate it, and no later engine tile of it develops.
TEST(RawDevelopmentConverterTest, AnAbortDuringATileFailsItAndLeavesItInvalid)
{
    xptest::TempFolder folder{"hfrawconverter"};
    const std::string path = WriteRawFile(folder, 512, 384);
    XpSharedPtr<HfDocument> document = RawDocument(path, 512);
    const Step step = RawStep(document, hfImageTypeMain, hfImageResolutionBrowserFull);
    ASSERT_EQ(step.raw->GetTileArray().size(), 1u);
    XpSharedPtr<HfConvertTaskComposite> composite(new HfConvertTaskComposite(document));
    composite->AddConvertTask(XpSharedPtr<HfConvertTask>(new HfConvertTask(
        document, step.converter, step.raw->GetTileArray()[0], step.output->GetTileArray()[0])));

    tavu_ostrel_utility::KXF* kxf = document->GetKXF();
    kxf->ClaimTile(0, 0);
    long result = -1;
    std::thread worker([&] { result = composite->Execute(); });
    // Time for the worker to reach the held engine tile; its renderer exists from then on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(composite->Abort(), 0);
    kxf->ReleaseTile(0, 0);
    worker.join();

    EXPECT_EQ(result, 0x8000);
    EXPECT_FALSE(step.output->GetTileArray()[0]->IsValid());
    const XpSharedPtr<tavu_morvane::Manager> manager = kxf->GetOstrelManager();
    for (int tile = 1; tile < manager->NumTiles(0); ++tile)
        EXPECT_NE(manager->TileStatus(tile, 0), 10000) << tile;
}

// ------------------------------------------------------------------------------------------------
// Dual preview

namespace
{

// Stands for the second image's conversion: it does nothing but finish.
class Finish : public HfConverter
{
public:
    long Convert(XpSharedPtr<HfDocument>, XpSharedPtr<HfTile>, XpSharedPtr<HfTile>) override { return 0; }
};

// One conversion worker, as on a single-processor machine.
class DualPreview : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {});
        HfConvertManager::SetWorkerCountForTesting(1);
        Start(HfProgramKind::Browser);
        path = WriteRawFile(m_folder, 512, 384);
        document = RawDocument(path, 256);
        document->GetViewSettings()->SetDualPreviewMode(true);
        // The second image's conversion, begun but not done.
        second = HfGetApplication()->GetTransactionManager()->BeginTransaction(document);
        secondTask = XpSharedPtr<HfConvertTask>(
            new HfConvertTask(document, XpSharedPtr<HfConverter>(new Finish), XpSharedPtr<HfTile>(),
                              XpSharedPtr<HfTile>()));
        second->AddTransactionObject(secondTask);
        document->GetImage(hfImageTypeDualPreview)->SetConvertTransaction(second);
    }
    void TearDown() override
    {
        // The image holds its transaction, which holds the document.
        document->GetImage(hfImageTypeDualPreview)->SetConvertTransaction(XpSharedPtr<HfTransaction>());
        HfConvertManager::SetWorkerCountForTesting(0);
        hftest::ApplicationTest::TearDown();
    }

    // The main image's first tile in a composite, queued before the second image's task, so that the
    // one worker takes it first and waits in it.
    XpSharedPtr<HfConvertTaskComposite> QueueMainBeforeSecond()
    {
        const Step step = RawStep(document, hfImageTypeMain, hfImageResolutionBrowserFull);
        destination = step.output->GetTileArray()[0];
        XpSharedPtr<HfConvertTaskComposite> main(new HfConvertTaskComposite(document));
        main->AddConvertTask(XpSharedPtr<HfConvertTask>(
            new HfConvertTask(document, step.converter, step.raw->GetTileArray()[0], destination)));
        main->SetPriority(2);
        secondTask->SetPriority(1);
        HfConvertManager* manager = HfGetConvertManager();
        manager->AddTask(main);
        manager->AddTask(secondTask);
        // The worker is held by the main tile: the second image's task cannot start.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(main->WasCompleted());
        EXPECT_FALSE(secondTask->WasCompleted());
        return main;
    }

    std::string path;
    XpSharedPtr<HfDocument> document;
    XpSharedPtr<HfTransaction> second;
    XpSharedPtr<HfConvertTask> secondTask;
    XpSharedPtr<HfTile> destination;
};

} // namespace

TEST_F(DualPreview, AnAbortEndsTheWaitAndFreesTheWorkerForTheSecondImage)
{
    XpSharedPtr<HfConvertTaskComposite> main = QueueMainBeforeSecond();
    EXPECT_EQ(main->Abort(), 0);
    ASSERT_TRUE(WaitFor([&] { return main->WasCompleted() && second->WasCommitted(); }));
    EXPECT_EQ(main->GetCompleteCode(), 0x8000);
    EXPECT_FALSE(destination->IsValid());
    EXPECT_EQ(secondTask->GetCompleteCode(), 0);
}

TEST_F(DualPreview, TheManagersStopEndsTheWait)
{
    XpSharedPtr<HfConvertTaskComposite> main = QueueMainBeforeSecond();
    HfGetConvertManager()->ForceTerminateConverter();
    EXPECT_TRUE(main->WasCompleted());
    EXPECT_EQ(main->GetCompleteCode(), 0x8000);
    EXPECT_FALSE(destination->IsValid());
    EXPECT_EQ(secondTask->GetCompleteCode(), 0x8002);
}

// Only the main image waits, and only in dual preview; a committed second image lets it through at
// once. The second image's transaction is never committed here, so a wrong wait would hang.
TEST_F(DualPreview, WhoWaits)
{
    auto develops = [&](hfImageType image) {
        const Step step = RawStep(document, image, hfImageResolutionThumbnail);
        return step.converter->Convert(document, step.raw->GetTileArray()[0], step.output->GetTileArray()[0]);
    };
    EXPECT_EQ(develops(hfImageTypeDualPreview), 0);
    document->GetViewSettings()->SetDualPreviewMode(false);
    EXPECT_EQ(develops(hfImageTypeMain), 0);

    document->GetViewSettings()->SetDualPreviewMode(true);
    secondTask->SetComplete(0);
    ASSERT_TRUE(second->WasCommitted());
    EXPECT_EQ(develops(hfImageTypeMain), 0);
}
