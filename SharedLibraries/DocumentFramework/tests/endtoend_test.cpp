// The document framework's whole path, headless: the test's thread is the main thread and runs the
// main-thread queue's own loop; prompts go to the scripted answerer.

#include "support/HfEndToEnd.h"

#include "ChartExpectations.h"
#include "HfExportParameters.h"

#include "plat/MainThreadQueue.h"

#include <atomic>
#include <thread>

namespace
{

class EndToEndHeadless : public hftest::EndToEnd
{
protected:
    void RunOnMain(const std::function<void()>& body) override
    {
        plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
        queue.Post([&] {
            body();
            queue.Quit();
        });
        queue.Run();
    }
};

// The path has no step that depends on the picture's size (the run under Qt's loop walks another): a
// quarter of the camera's side, which the sanitizer builds took already, for the suite's time.
TEST_F(EndToEndHeadless, ARawFileIsShownDevelopedAgainAndSavedInEveryFormat)
{
    Walk(1500, 1000);
}

// Pictures as small as the walk's (half that under the sanitizers), for the time the suite takes: what
// counts is that the four saves run at once, which they start together for.
TEST_F(EndToEndHeadless, FourDocumentsSaveAtOnce)
{
    FourDocumentsAtOnce(hftest::kEndToEndShrink > 1 ? 750 : 1500, hftest::kEndToEndShrink > 1 ? 500 : 1000);
}

// What the main job shows: its raw file exported as the export program does by default (sRGB JPEG of
// high quality) decodes to the chart the sensor saw, at a normal exposure; a KX2 chart too.
TEST_F(EndToEndHeadless, TheMainJobsPictureShowsItsColourChart)
{
    struct Case
    {
        std::string source;
        int width, height; // the chart's, which the export keeps whole
        bool generatorsZrw; // the picture the browser's preview and batch must show too
    };
    const Case cases[] = {{hftest::GeneratedFiles::ChartZrw(600, 400), 600, 400, true},
                          {hftest::GeneratedFiles::ChartKx2(), 3904, 2600, false}};
    hftest::Validators validators;
    RunOnMain([&] {
        for (const Case& c : cases)
        {
            const std::string name = std::filesystem::path(c.source).filename().string();
            SCOPED_TRACE(name);
            const XpSharedPtr<HfDocument> document = Open(c.source, name);
            ASSERT_TRUE(document);
            HfExportParameters parameters;
            parameters.SetType(hfDocumentTypeJPEG);
            parameters.SetColorSpace(hfColorSpaceSRGB);
            parameters.SetQuality(hfQualityHigh);
            parameters.SetBitCount(8);
            parameters.SetStoreImageArea(hfStoreImageAreaWhole);
            const std::string out = Out(name + ".jpg");
            ASSERT_EQ(controller().SaveDocumentWithParameters(document, out.c_str(), parameters), 0);
            ASSERT_EQ(FinishSave(document), 0);
            if (!validators.Have("djpeg"))
                continue;
            const hftest::Samples picture =
                hftest::ParsePpm(xptest::CommandOutput("djpeg -pnm " + hftest::Quote(out)));
            ASSERT_EQ(picture.width, c.width);
            ASSERT_EQ(picture.height, c.height);
            double sum = 0;
            for (const uint16_t v : picture.values)
                sum += v;
            const double mean = sum / double(picture.values.size());
            EXPECT_GT(mean, 70.0);
            EXPECT_LT(mean, 185.0);
            const rawfixture::ChartPixel pixel = [&](int x, int y) {
                const uint16_t* p = &picture.values[3 * (std::size_t(y) * c.width + std::size_t(x))];
                return std::array<int, 3>{p[0], p[1], p[2]};
            };
            rawfixture::ExpectChartDeveloped(pixel, c.width, c.height);
            if (c.generatorsZrw)
                rawfixture::ExpectChartAsExported(pixel, c.width, c.height);
        }
    });
    validators.SkipIfMissing();
}

class EndToEndConverter : public EndToEndHeadless
{
protected:
    HfProgramKind Kind() const override { return HfProgramKind::Converter; }
};

// The converter embeds its Adobe RGB profile in a TIFF file, the browser does not; JPEG files carry none.
TEST_F(EndToEndConverter, AnAdobeRgbTiffCarriesTheProfile)
{
    const std::string& source = hftest::GeneratedFiles::Zrw(3000 / hftest::kEndToEndShrink, 2000 / hftest::kEndToEndShrink);
    hftest::Validators validators;
    RunOnMain([&] {
        const XpSharedPtr<HfDocument> document = Open(source, "picture.ZRW");
        ASSERT_TRUE(document);
        for (const Save& save : {Save{"adobe.tif", hfPixmapTypeRGB8, hfColorSpaceAdobeRGB, 8},
                                 Save{"adobe.jpg", hfPixmapTypeRGB8, hfColorSpaceAdobeRGB, hfQualityHigh}})
        {
            SCOPED_TRACE(save.name);
            ASSERT_EQ(StartSave(document, save), 0);
            ASSERT_EQ(FinishSave(document), 0);
        }
        validators.CheckTiff(Out("adobe.tif"), 8, true, false);
        if (validators.Have("exiftool"))
        {
            bool ok = false;
            const std::string info = xptest::CommandOutput(
                "exiftool -s -ICC_Profile:ProfileDescription " + hftest::Quote(Out("adobe.jpg")) + " 2>&1", &ok);
            EXPECT_EQ(info.find("ProfileDescription"), std::string::npos) << info;
            const std::string tiff = xptest::CommandOutput(
                "exiftool -s -ICC_Profile:ProfileDescription " + hftest::Quote(Out("adobe.tif")) + " 2>&1", &ok);
            EXPECT_NE(tiff.find("ProfileDescription"), std::string::npos) << tiff;
        }
    });
    validators.SkipIfMissing();
}

// Notifications keep flowing while writers are made: a dispatch thread may only ever see a writer's
// implementation once it is whole (the thread sanitizer tells).
TEST_F(EndToEndHeadless, WritersMadeWhileNotificationsFlowAreObservedOnlyWhole)
{
    const XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeRaw));
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop.load())
            HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                document, hfNotifyProgressAborted, XpSharedPtr<HfObject>(new HfData<hfNotificationCode>(hfNotifyRead)),
                false, true)));
    });
    for (int i = 0; i < 200; ++i)
    {
        XpSharedPtr<HfDocumentWriter> writers[] = {
            XpSharedPtr<HfDocumentWriter>(new HfDocumentWriterJPEG(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 90)),
            XpSharedPtr<HfDocumentWriter>(new HfDocumentWriterTIFF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 8)),
            XpSharedPtr<HfDocumentWriter>(new HfDocumentWriterKXF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole)),
        };
        for (const XpSharedPtr<HfDocumentWriter>& writer : writers)
            EXPECT_FALSE(writer->WasAborted());
    }
    stop = true;
    poster.join();
    m_recorder->Flush();
}

} // namespace
