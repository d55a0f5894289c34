// Sending a raw file to a registered application: the export folder (the Pictures folder when none is
// set), the picture's own name numbered when taken, shortened when the path would be too long.

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentWriter.h"
#include "HfExportParameters.h"
#include "XpPathUtil.h"
#include "support/HfConverterTabs.h"
#include "support/HfTestFileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

// Send starts a send and, unless told otherwise, waits for its writer through Finish. The two are
// separate so that a test can look at the folder while a writer may still be running.
class HandOff : public hftest::ConverterTabs
{
protected:
    void SetUp() override
    {
        // Passes over ConverterTabs::SetUp, because the string resources have to be in place
        // before Start runs.
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {{"Strings/ApplicationName", "Converter Test"}, {"Strings/Quality/HighValue", "85"}});
        Start(HfProgramKind::Converter);
        pictures = hftest::S(XpPathUtil::GetPath(XpPathUtil::PathPictures, false));
        // The last test calls is_empty on this folder, which throws when the folder does not
        // exist.
        std::filesystem::create_directories(pictures);
        parameters.SetType(hfDocumentTypeJPEG);
        parameters.SetColorSpace(hfColorSpaceSRGB);
        parameters.SetQuality(hfQualityHigh);
        parameters.SetBitCount(8);
    }

    // The path the send chose; the writer's code once it ended.
    long Send(const XpSharedPtr<HfDocument>& document, std::string& path, bool wait = true)
    {
        XpStringT<char> chosen;
        const long code = HfGetDocumentController()->SaveDocumentForRegisteredApplication(document, parameters, chosen);
        path = hftest::S(chosen);
        // A refused send must return here: Finish calls through the document, which is null in one
        // of the refusal cases.
        if (code != 0 || !wait)
            return code;
        return Finish(document);
    }
    // Polls until the writer completes or 120 seconds pass, so a stuck writer cannot hang the run.
    // Without a writer the result is -1, which a caller expecting 0 sees as a failure.
    long Finish(const XpSharedPtr<HfDocument>& document)
    {
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (writer && !writer->WasCompleted() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return writer ? writer->GetCompleteCode() : -1;
    }

    std::string pictures;
    HfExportParameters parameters;
};

TEST_F(HandOff, ThePicturesOwnNameIsNumberedWhenTaken)
{
    ASSERT_TRUE(hftest::S(HfGetApplication()->GetConfiguration()->GetExportDirPath()) == pictures);
    const XpSharedPtr<HfDocument> document = Show(Write("IMG_0001.ZRW", hftest::ThreeVersionZrw(600, 400, 160, 120)));
    ASSERT_TRUE(document);
    std::string first, second, third;
    ASSERT_EQ(Send(document, first), 0);
    EXPECT_EQ(first, pictures + "/IMG_0001.JPG");
    // The name is taken when the send starts, not when its writer ends.
    ASSERT_EQ(Send(document, second, false), 0);
    EXPECT_EQ(second, pictures + "/IMG_0001(1).JPG");
    EXPECT_TRUE(std::filesystem::exists(second));
    // The second writer has to end before the document is sent a third time.
    ASSERT_EQ(Finish(document), 0);
    ASSERT_EQ(Send(document, third), 0);
    EXPECT_EQ(third, pictures + "/IMG_0001(2).JPG");
    for (const std::string& path : {first, second, third})
    {
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
        // The shell prints ok only when jpeginfo exits with 0, so a missing tool fails the test
        // just as a damaged picture does.
        EXPECT_EQ(hftest::CommandOutput("jpeginfo -c '" + path + "' >/dev/null 2>&1 && echo ok"), "ok\n") << path;
    }
}

TEST_F(HandOff, ALongNameIsShortenedUntilThePathFits)
{
    // Gives 244 to 250 characters, so the name with its extension stays within 254 while the
    // folder in front makes the path too long. For a 20-character folder: 20 % 7 = 6, 244 letters,
    // and 20 + 1 + 244 + 4 = 269.
    const std::string name(250 - pictures.size() % 7, 'L');
    const XpSharedPtr<HfDocument> document = Show(Write(name + ".ZRW", hftest::ThreeVersionZrw(600, 400, 160, 120)));
    ASSERT_TRUE(document);
    std::string path;
    ASSERT_EQ(Send(document, path), 0);
    EXPECT_EQ(path.size(), 255u);
    const std::string file = std::filesystem::path(path).filename().string();
    EXPECT_EQ(file.substr(file.size() - 4), ".JPG");
    // What stands before the extension must be a leading part of the name, so no number was added.
    EXPECT_EQ(name.compare(0, file.size() - 4, file, 0, file.size() - 4), 0);
    EXPECT_TRUE(std::filesystem::exists(path));

    // With that name taken, the numbered one does not fit: the name loses one more character and the
    // numbering starts again.
    std::string again;
    ASSERT_EQ(Send(document, again), 0);
    // Adding "(1)" to the 255-character path would make 258. Dropping five characters takes ".JPG"
    // and one letter, and the extension put back gives 254.
    EXPECT_EQ(again, path.substr(0, path.size() - 5) + ".JPG");
    EXPECT_TRUE(std::filesystem::exists(again));
}

TEST_F(HandOff, NoDocumentOrAnInvalidOneIsRefused)
{
    std::string path;
    EXPECT_EQ(Send(XpSharedPtr<HfDocument>(), path), 0x8000);
    const XpSharedPtr<HfDocument> document = Show(Write("IMG_0002.ZRW", hftest::ThreeVersionZrw(600, 400, 160, 120)));
    ASSERT_TRUE(document);
    document->Valid(false);
    EXPECT_EQ(Send(document, path), 0x8000);
    document->Valid(true);
    // A refused send must not leave even an empty file that reserves the name.
    EXPECT_TRUE(std::filesystem::is_empty(pictures));
}

} // namespace
