// The document framework's whole path, headless: the test's thread is the main thread and runs the
// main-thread queue's own loop; prompts go to the scripted answerer.

#include "support/HfEndToEnd.h"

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

TEST_F(EndToEndHeadless, ARawFileIsShownDevelopedAgainAndSavedInEveryFormat)
{
    Walk(6000 / hftest::kEndToEndShrink, 4000 / hftest::kEndToEndShrink);
}

// Smaller pictures than the walk's, for the time the suite takes: what counts is that they run at once.
TEST_F(EndToEndHeadless, FourDocumentsSaveAtOnce)
{
    FourDocumentsAtOnce(3000 / hftest::kEndToEndShrink, 2000 / hftest::kEndToEndShrink);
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
