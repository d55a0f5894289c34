// The document writers: a generated raw document saved as JPEG and as 8- and 16-bit TIFF, checked by
// Debian's decoders; a target that may not be written, a rename that fails and an abort request each
// leave the target as it was and no temporary behind; two saves into one folder at once give two files.

#include "HfDocumentWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DevelopableZrw.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfExportParameters.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfVersion.h"
#include "HistoryFixture.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "XpDateTime.h"
#include "NotificationRecorder.h"
#include "RawFixture.h"
#include "XpErrors.h"
#include "XpFileErrors.h"
#include "XpFileReplace.h"
#include "XpPathUtil.h"
#include "XpTestSupport.h"
#include "NailFixture.h"
#include "ZrwFixture.h"
#include "support/HfTestApplication.h"
#include "support/HfConverterTabs.h"
#include "support/HfTestFileSystem.h"

using namespace rawfixture;

namespace
{

using hftest::CommandOutput;
using hftest::MakeUnwritable;

// The tests depend on these texts word for word. The file error takes a name for %s, giving
// prompts such as "Cannot save locked.jpg" that SetUp registers an answer for. The quality values
// are odd on purpose: a negative one, one without leading digits and one above 100.
const hftest::Texts kStrings = {
    {"Strings/ApplicationName", "Writer Test"},
    {"Messages/NotDisplayedAgain", "Do not show again"},
    {"Errors/File/Other", "Cannot save %s"},
    {"Strings/Quality/LowValue", "-5"},
    {"Strings/Quality/MiddleValue", "x90"},
    {"Strings/Quality/HighValue", "85"},
    {"Strings/Quality/MaxValue", "150"},
};

constexpr long kWidth = 1200;
constexpr long kHeight = 800;
// The completion code of a write that was stopped by an abort request.
constexpr long kCancelled = 0xC200;

// Polls every 5 ms and gives up after 120 seconds, so a writer that hangs turns into a failed
// check and not into a test run that never ends. The steady clock keeps the limit right when the
// system time is changed.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string ReadAll(const std::string& path)
{
    return xptest::ReadFile(path);
}

// Hidden names too: a temporary left behind would show.
std::set<std::string> FilesIn(const std::string& folder)
{
    // A sorted set, so whole folders can be compared with a literal list whatever order the
    // directory is read in.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class Writers : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", kStrings);
        // Four conversion workers whatever machine the tests run on; TearDown sets the count back
        // to 0.
        HfConvertManager::SetWorkerCountForTesting(4);
        Start(HfProgramKind::Browser);
        // A failing save raises a prompt, and these are the two texts answered for all tests. A
        // new test that provokes a failure has to use the same file names or register its own
        // answer, as the one for the working space does.
        m_answerer.Answer("Cannot save locked.jpg", xfPromptButtonOK);
        m_answerer.Answer("Cannot save develop.ZRW", xfPromptButtonOK);
        m_recorder = std::make_unique<NotificationRecorder>();
        // out takes the saved files, and its complete listing shows whether a temporary is left.
        // tmp is the folder TMPDIR names for the exports to other applications.
        std::filesystem::create_directories(m_folder.Path("out"));
        std::filesystem::create_directories(m_folder.Path("tmp"));
    }
    // The order matters. The fault hook goes first, because a test that stopped at a failed ASSERT
    // may have left it set. The documents are closed and released while the controller still
    // exists, and the recorder goes before the application does.
    void TearDown() override
    {
        SetFileReplaceFaultForTesting(nullptr);
        for (const XpSharedPtr<HfDocument>& document : m_documents)
            controller().CloseDocument(document);
        m_documents.clear();
        m_recorder.reset();
        hftest::ApplicationTest::TearDown();
        HfConvertManager::SetWorkerCountForTesting(0);
    }

    HfDocumentController& controller() { return *HfGetDocumentController(); }

    // Without bytes the file is the standard 1200 x 800 raw. The document is remembered so that
    // TearDown can close it. On failure the result is null and the error code is printed in
    // hexadecimal, so each caller asserts the result before using it.
    XpSharedPtr<HfDocument> OpenRaw(const std::string& name, Bytes bytes = Bytes())
    {
        const std::string path = m_folder.Path(name);
        if (bytes.empty())
            bytes = MakeZrwFile(DevelopableZrw(kWidth, kHeight));
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = 0;
        XpSharedPtr<HfDocument> document = controller().OpenDocument(path.c_str(), error, nullptr);
        EXPECT_TRUE(document) << std::hex << error;
        if (document)
            m_documents.push_back(document);
        return document;
    }

    // The completion code once the writer's thread has ended.
    static long Finish(const XpSharedPtr<HfDocumentWriter>& writer)
    {
        // Store returning 0 means no more than that the write has started. Failures on the
        // writer's thread show in the completion code alone, and that may be read once the thread
        // is done.
        EXPECT_TRUE(WaitUntil([&] { return writer->WasCompleted(); }));
        return writer->GetCompleteCode();
    }

    // The codes of the notifications about the document since the last call, progress left out, in
    // ascending order: the error prompt comes on the other dispatch thread.
    std::vector<long> Codes(const XpSharedPtr<HfDocument>& document)
    {
        // Flush hands over what was recorded and empties the recorder, so a second call starts
        // afresh. Codes other than the four listed are dropped without a word; a test that waits
        // for a new one has to add it here. With progress left out, hfNotifyWrite stands for a
        // failed write.
        std::vector<long> codes;
        for (const XpSharedPtr<HfNotification>& notification : m_recorder->Flush())
            if (notification->GetDocument() == document && notification->GetNotificationType() != xfNotificationTypeProgress &&
                (notification->GetId() == hfNotifyWrite || notification->GetId() == hfNotifyDocumentSaved ||
                 notification->GetId() == hfNotifyWriteAborted || notification->GetId() == hfNotifyPixmapsChanged))
                codes.push_back(notification->GetId());
        // Expected lists must therefore be written in ascending order of the codes, not in the
        // order of events.
        std::sort(codes.begin(), codes.end());
        return codes;
    }

    std::string Out(const std::string& name) { return m_folder.Path("out/" + name); }

    std::unique_ptr<NotificationRecorder> m_recorder;
    // Exports for other applications go into the suite's temporary folder, one per test.
    xptest::ScopedEnv m_temporary{{"TMPDIR", m_folder.Path("tmp")}};
    // Keeps each opened document alive until TearDown has closed it.
    std::vector<XpSharedPtr<HfDocument>> m_documents;
};

TEST_F(Writers, ARawDocumentIsSavedAsJpegAndAsTiffOfEightAndSixteenBits)
{
    const XpSharedPtr<HfDocument> document = OpenRaw("develop.ZRW");
    ASSERT_TRUE(document);
    struct Case
    {
        const char* name;
        // A factory and not a finished writer, so each pass makes its own object once its turn has
        // come.
        std::function<HfDocumentWriter*()> make;
        std::string check; // a line the checking tool prints
    };
    const std::vector<Case> cases = {
        {"out.jpg", [] { return new HfDocumentWriterJPEG(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 90); },
         "P6\n1200 800\n255\n"},
        {"out8.tif", [] { return new HfDocumentWriterTIFF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 8); },
         "Bits/Sample: 8"},
        {"out16.tif",
         [] { return new HfDocumentWriterTIFF(false, hfColorSpaceWideGamutRGBD50, hfStoreImageAreaWhole, 16); },
         "Bits/Sample: 16"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const XpSharedPtr<HfDocumentWriter> writer(c.make());
        ASSERT_EQ(writer->Store(document, Out(c.name).c_str()), 0);
        ASSERT_EQ(Finish(writer), 0);
        // Nothing but these two: the converted pixmap was announced and the save reported, with no
        // error among them.
        EXPECT_EQ(Codes(document), (std::vector<long>{hfNotifyPixmapsChanged, hfNotifyDocumentSaved}));
        const std::string path = Out(c.name);
        // For the JPEG the 16 bytes are the whole PNM header: 3 for P6, 9 for the size and 4 for
        // the 255, line ends included. This proves that the file decodes and has the full size.
        // tiffinfo prints much more, so there the expected line is searched for.
        if (std::string(c.name).ends_with(".jpg"))
            EXPECT_EQ(CommandOutput("djpeg -pnm '" + path + "' | head -c 16"), c.check);
        else
            EXPECT_NE(CommandOutput("tiffinfo '" + path + "' 2>&1").find(c.check), std::string::npos);
        // The output pixmap is not kept after the save.
        EXPECT_FALSE(document->GetImage(hfImageTypeMain)->GetPixmap(
            std::string(c.name) == "out16.tif" ? hfPixmapTypeRGB16 : hfPixmapTypeRGB8, hfImageResolutionBrowserFull));
    }
    EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"out.jpg", "out8.tif", "out16.tif"}));
}

// What Debian's tools say of the exports of a raw file whose DateTimeDigitized is our raw writer's
// blank "0000:00:00 00:00:00": both dates come from the source, the TIFF's strips hold at most 64 KiB.
TEST_F(Writers, ExportsCarryTheSourcesDateAndPassTheDebianTools)
{
    if (!xptest::HaveTool("exiftool") || !xptest::HaveTool("tiffinfo"))
        GTEST_SKIP() << "exiftool or tiffinfo is not installed";
    // The single usable date in the source. The digitised date is blank, so finding this text
    // twice in an export shows that the blank one was not copied.
    const char* const taken = "2025:01:02 03:04:05";
    const XpSharedPtr<HfDocument> document =
        OpenRaw("dated.ZRW", AddCameraExtras(MakeZrwFile(DevelopableZrw(kWidth, kHeight)), {}, taken,
                                             "0000:00:00 00:00:00"));
    ASSERT_TRUE(document);
    struct Case
    {
        const char* name;
        std::function<HfDocumentWriter*()> make;
    };
    const std::vector<Case> cases = {
        {"dated.jpg", [] { return new HfDocumentWriterJPEG(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 90); }},
        {"dated8.tif", [] { return new HfDocumentWriterTIFF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 8); }},
        {"dated16.tif", [] { return new HfDocumentWriterTIFF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 16); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const XpSharedPtr<HfDocumentWriter> writer(c.make());
        ASSERT_EQ(writer->Store(document, Out(c.name).c_str()), 0);
        ASSERT_EQ(Finish(writer), 0);
        const std::string path = Out(c.name);
        // With -s3 exiftool prints bare values, one to a line in the order asked for. CreateDate
        // is its name for the Exif DateTimeDigitized, so the same date is expected on both lines.
        const std::string dates = CommandOutput("exiftool -s3 -DateTimeOriginal -CreateDate '" + path + "' 2>&1");
        EXPECT_EQ(dates, std::string(taken) + "\n" + taken + "\n");
        const std::string report = CommandOutput("exiftool -validate -warning -a '" + path + "' 2>&1");
        EXPECT_EQ(report.find("out of range"), std::string::npos) << report;
        EXPECT_EQ(report.find("Error"), std::string::npos) << report;
        if (std::string(c.name).ends_with(".tif"))
        {
            const std::string info = CommandOutput("tiffinfo '" + path + "' 2>&1");
            EXPECT_EQ(info.find("Error"), std::string::npos) << info;
            const std::size_t at = info.find("Rows/Strip: ");
            ASSERT_NE(at, std::string::npos) << info;
            // 12 is the length of "Rows/Strip: ", so stol starts at the number and stops at the
            // line end.
            const long rows = std::stol(info.substr(at + 12));
            // An 8-bit row takes 1200 * 3 = 3600 bytes, so 18 rows (64800) fit into 65536 and 19
            // (68400) do not. At 16 bits a row takes 7200 bytes and the limit is 9 rows. The two
            // checks below together require the largest number that fits.
            const long rowBytes = kWidth * 3 * (std::string(c.name) == "dated8.tif" ? 1 : 2);
            EXPECT_LE(rows * rowBytes, 65536);
            EXPECT_GT((rows + 1) * rowBytes, 65536);
        }
    }
}

// The exports of one generated raw file with its camera preview and maker note, byte for byte with the
// save times blanked: how the development, the conversion and the writers use memory and threads never
// changes a file. A deliberate change of the pictures (or another JPEG library) renews the figures.
TEST_F(Writers, ExportsOfAGeneratedRawAreTheSameBytesAsBefore)
{
    const XpSharedPtr<HfDocument> document =
        OpenRaw("golden.ZRW", AddCameraExtras(MakeZrwFile(DevelopableZrw(kWidth, kHeight)),
                                              SolidJpeg(640, 480, {100, 100, 100}), "2025:01:02 03:04:05"));
    ASSERT_TRUE(document);
    // FNV-1a, 64 bits.
    const auto digest = [](const std::string& bytes)
    {
        unsigned long long hash = 0xcbf29ce484222325ULL;
        // The bytes must be unsigned: a signed char of 0x80 or more would be extended with ones
        // and change the upper bits of the hash.
        for (const unsigned char byte : bytes)
            hash = (hash ^ byte) * 0x100000001b3ULL;
        // 16 hexadecimal digits and the terminating zero.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", hash);
        return std::string(text);
    };
    struct Case
    {
        const char* name;
        std::function<HfDocumentWriter*()> make;
        // The size after the dates are masked, not that of the file on disk: each match shrinks
        // from 19 characters to the 7 of "(saved)".
        std::size_t size;
        const char* digest;
    };
    // As a plausibility check, uncompressed pixels of 1200 x 800 x 3 come to 2,880,000 bytes at 8
    // bits, which leaves 896 of the expected size for all the rest; at 16 bits it is 5,760,000 and
    // 1248.
    const std::vector<Case> cases = {
        {"golden.jpg", [] { return new HfDocumentWriterJPEG(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 90); },
         261150, "e42b18b0e4b83e55"},
        {"golden8.tif", [] { return new HfDocumentWriterTIFF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 8); },
         2880896, "24f69ec4e71f04b9"},
        {"golden16.tif",
         [] { return new HfDocumentWriterTIFF(false, hfColorSpaceWideGamutRGBD50, hfStoreImageAreaWhole, 16); },
         5761248, "d216c3333ef9dfbc"},
    };
    // Matches a date of any year from 2000 to 2099, so the source's own 2025:01:02 03:04:05 is
    // masked as well. Whether that date is right is checked by the exiftool test above.
    const std::regex saved("20[0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const XpSharedPtr<HfDocumentWriter> writer(c.make());
        ASSERT_EQ(writer->Store(document, Out(c.name).c_str()), 0);
        ASSERT_EQ(Finish(writer), 0);
        const std::string bytes = std::regex_replace(ReadAll(Out(c.name)), saved, "(saved)");
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(digest(bytes), c.digest);
    }
}

// A JPEG written while its pixmap is still converted reads each row only once its tiles are done: the
// file equals one written from the finished pixmap, the save time aside.
TEST_F(Writers, AJpegWrittenBesideItsConversionEqualsOneWrittenFromTheFinishedPixmap)
{
    const XpSharedPtr<HfDocument> document = OpenRaw("develop.ZRW");
    ASSERT_TRUE(document);
    // Saves under the given name and returns the file's bytes with the dates masked, so two saves
    // made at different seconds can be compared.
    const auto save = [&](const std::string& name)
    {
        const XpSharedPtr<HfDocumentWriter> writer(
            new HfDocumentWriterJPEG(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 90));
        EXPECT_EQ(writer->Store(document, Out(name).c_str()), 0);
        EXPECT_EQ(Finish(writer), 0);
        const std::regex saved("20[0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
        return std::regex_replace(ReadAll(Out(name)), saved, "(saved)");
    };
    // This save has to come before the request below, while there is no finished pixmap and the
    // writer must have one converted.
    const std::string streamed = save("streamed.jpg");

    HfDocumentController::hfNeedPixmapParameters request;
    request.m_pixmapType = hfPixmapTypeRGB8;
    request.m_resolution = hfImageResolutionBrowserFull;
    request.m_singleResolution = true;
    request.m_effectFlags = 3;
    const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(document, request, true);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(WaitUntil([&] { return transaction->WasCommitted(); }));
    // Holding the pixmap here keeps it in existence up to the second save, which is to find it
    // complete.
    const XpSharedPtr<HfPixmap> finished =
        document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeRGB8, hfImageResolutionBrowserFull);
    // More tiles than the four workers set in SetUp, so they cannot all be converted at once and a
    // writer running alongside has rows to wait for.
    ASSERT_TRUE(finished && finished->GetTileArray().size() > 4 && finished->GetTileArray().IsValid());

    const std::string whole = save("whole.jpg");
    // Two empty or broken files would be equal too; the minimum size rules that out.
    ASSERT_GT(streamed.size(), 10000u);
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both binary files on a failure.
    EXPECT_TRUE(streamed == whole);
}

TEST_F(Writers, ARawSaveCarriesTheVersionsAfterTheFilesOwnWithTheCurrentOneCurrent)
{
    const XpSharedPtr<HfDocument> document = OpenRaw("develop.ZRW");
    ASSERT_TRUE(document);
    HfVersionManager* versions = document->GetVersionManager();
    const XpSharedPtr<HfVersionData> asShot = versions->GetVersionByID(versions->GetAsShotVersionID());
    ASSERT_TRUE(asShot);
    // The as-shot entry is not written: the file's own first version stands for it.
    const unsigned int expected = static_cast<unsigned int>(versions->GetVersionCount()) + 2;
    unsigned long last = 0;
    // Two fixed dates in the past identify the new versions in the saved file. They survive
    // AddVersion because this fixture runs as the browser; the converter would put the present
    // time in their place.
    for (const char* date : {"2021:03:04 05:06:07", "2022:08:09 10:11:12"})
    {
        HfVersionData record;
        record.SetDevelopmentParameters(asShot->GetDevelopmentParameters());
        XpDateTime when;
        ASSERT_TRUE(when.FromString(date, "%04d:%02d:%02d %02d:%02d:%02d"));
        record.SetDateTime(when);
        last = versions->AddVersion(record, true);
    }
    // last holds the identifier of the second addition, the largest one, so the current version
    // should also be the last in the file.
    versions->SetCurrentVersionID(last);

    const std::string target = Out("saved.ZRW");
    const XpSharedPtr<HfDocumentWriter> writer(new HfDocumentWriterKXF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole));
    ASSERT_EQ(writer->Store(document, target.c_str()), 0);
    ASSERT_EQ(Finish(writer), 0);
    EXPECT_EQ(Codes(document), (std::vector<long>{hfNotifyPixmapsChanged, hfNotifyDocumentSaved}));

    // A context of its own, opened from the saved path, so the checks see what was written and not
    // what the document holds in memory.
    tavu_ostrel_utility::KXF reopened(false);
    ASSERT_EQ(reopened.Open(target.c_str(), true), tavu_morvane::ErrorNone);
    tavu_ostrel_utility::PicVersionMgr* saved = reopened.GetPicVersionMgr();
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->GetNumPicVersion(), expected);
    EXPECT_EQ(std::string(saved->GetVersionByIndex(expected - 2)->GetDateTimeModified().GetBuffer()),
              "2021:03:04 05:06:07");
    EXPECT_EQ(std::string(saved->GetVersionByIndex(expected - 1)->GetDateTimeModified().GetBuffer()),
              "2022:08:09 10:11:12");
    // The current version is compared by position, since the file need not number its versions as
    // the document does.
    EXPECT_EQ(saved->GetIndexByID(saved->GetCurrentPicVersionID()), static_cast<long>(expected - 1));
    EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"saved.ZRW"}));
}

// A converter tab read at half size whose picture was developed with a version's settings gives that
// version's screen-nail, where the save would otherwise develop it again, but only where the file is the
// same either way: the save writes the "as shot" camera record anew from the as-shot mode's, so a camera
// file whose main record differs develops that mode otherwise once saved.
class ConverterRawSaves : public hftest::ConverterTabs
{
protected:
    // Saves the document as a raw file named `name` in the test's folder and waits for the writer.
    std::string save(const XpSharedPtr<HfDocument>& document, const std::string& name)
    {
        // The controller makes the writer here, so it is fetched from the document afterwards. 0
        // from the call means that the save was started; a missing writer is reported as -1, which
        // cannot pass for success.
        const std::string path = m_folder.Path(name);
        EXPECT_EQ(HfGetDocumentController()->SaveDocumentAsKXF(false, document, path.c_str(), hfColorSpaceSRGB,
                                                               hfStoreImageAreaWhole),
                  0);
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        EXPECT_TRUE(writer && WaitUntil([&] { return writer->WasCompleted(); }));
        EXPECT_EQ(writer ? writer->GetCompleteCode() : -1, 0);
        return path;
    }
};

TEST_F(ConverterRawSaves, TheShownPictureMakesTheScreenNailOnlyWhereTheFileIsTheSame)
{
    // The loaders develop with the scalar arithmetic; so must the picture they take.
    HfGetApplication()->GetConfiguration()->UseSIMD(false);
    // Mode 1 makes the tabs read raw files at half size, which each pass asserts before it goes
    // on.
    HfGetApplication()->SetCurrentMabikiMode(1);
    HfDocumentController& controller = *HfGetDocumentController();
    const auto masked = [](const std::string& path)
    {
        // Takes any four digits as the year, so the blank date of zeros is masked too.
        const std::regex saved("[0-9]{4}:[0-9][0-9]:[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
        return std::regex_replace(ReadAll(path), saved, "(saved)");
    };

    // The fixture's main record differs from its as-shot mode's in highlight and noise-reduction values; a
    // file the converter saved has them alike.
    const std::string camera = Write("develop.ZRW", MakeZrwFile(DevelopableZrw(kWidth, kHeight)));
    // Declared outside the block because the cases below refer to the string; the document it came
    // from is closed by then.
    std::string converted;
    {
        const XpSharedPtr<HfDocument> first = Show(camera);
        ASSERT_TRUE(first);
        converted = save(first, "converted.ZRW");
        controller.CloseDocument(first);
    }
    struct Case
    {
        const char* name;
        // A reference to one of the two local paths, which outlive the table.
        const std::string& file;
        bool modeAsShot; // the "as shot" mode, else the mode the camera was set to
        bool noiseReduction;
        bool taken;
    };
    // The second case is the one refused: in a camera file the save rewrites the "as shot" record,
    // so the picture on screen no longer matches what the file will say. In a converted file that
    // has already happened, and the same mode may be taken.
    const Case cases[] = {
        {"the mode the camera was set to", camera, false, true, true},
        {"as shot", camera, true, true, false},
        {"as shot in a file the converter saved", converted, true, true, true},
    };
    int step = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const XpSharedPtr<HfDocument> document = Show(c.file);
        ASSERT_TRUE(document);
        tavu_ostrel_utility::KXF* context = document->GetKXF();
        ASSERT_TRUE(context != nullptr && context->IsHalfSize());
        HfDevelopmentParameters& parameters = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
        // Mode, noise reduction and curve are all set before the version receives the parameters,
        // so the version and the development below use the same settings.
        parameters.GetCurrentAdjuster()->userSelectColorMode =
            c.modeAsShot ? tavu_morvane::ColorModeAsShot : context->GetColorModeAsShot();
        if (c.noiseReduction)
        {
            parameters.GetCurrentAdjuster()->userEnableNR = 1;
            parameters.GetCurrentAdjuster()->userNRAmount = 20;
        }
        // A bent curve: the screen-nail's own steps after the development count too.
        XpToneCurve curve;
        curve.AddControlPoint(XpPointTemplate<double>(0.5, 0.6));
        parameters.SetToneCurve(xpToneCurveY, curve);
        HfVersionManager* versions = document->GetVersionManager();
        const XpSharedPtr<HfVersionData> editing = versions->GetVersionByID(versions->GetEditingVersionID());
        ASSERT_TRUE(editing);
        // The version must carry exactly the settings the picture is developed with, and must be
        // the current one; otherwise there would be nothing for the shown picture to stand in for.
        editing->SetDevelopmentParameters(parameters);
        versions->SetCurrentVersionID(editing->GetVersionID());
        // A copy by value: it still has to describe these settings after the context has developed
        // others.
        const tavu_morvane::Adjuster shown = *parameters.GetCurrentAdjuster();

        HfDocumentController::hfNeedPixmapParameters request;
        request.m_pixmapType = hfPixmapTypeOstrel;
        request.m_resolution = hfImageResolutionConverterFull;
        request.m_singleResolution = true;
        request.m_effectFlags = 3;
        const XpSharedPtr<HfTransaction> transaction = controller.NeedPixmap(document, request, true);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(WaitUntil([&] { return transaction->WasCommitted(); }));
        // The precondition of the whole case: the context now holds a development of just these
        // settings. Without it the save would develop anew for a reason the test does not mean.
        ASSERT_TRUE(context->IsDevelopedFor(shown, 0));

        // The current version's cached screen-nail, or a quick development no larger than 640 x 480.
        const auto cachedWidth = [&]
        {
            // Looked up again on each call, because the current version and its cache may change
            // with a save. Where a link is missing the answer is 0, which counts as small.
            tavu_ostrel_utility::PicVersionMgr* written = context->GetPicVersionMgr();
            tavu_ostrel_utility::PictureVersion* current = written != nullptr ? written->GetCurrentVersion() : nullptr;
            const XpPixmapCache* nail = current != nullptr ? current->GetFastestThumbnail() : nullptr;
            return nail != nullptr ? nail->Width() : 0L;
        };

        const std::string fromShown = masked(save(document, "shown" + std::to_string(step) + ".ZRW"));
        // The width tells the two ways apart: a screen-nail wider than 640 can only have come from
        // the shown picture.
        EXPECT_EQ(cachedWidth() > 640, c.taken);

        // Other settings developed since: the save develops the screen-nail itself.
        tavu_morvane::Adjuster other(shown);
        other.userExposure += 100;
        XpShadingCorrection shading;
        long error = 0;
        // The returned pixmap belongs to the caller and is deleted at once. What is wanted is the
        // side effect: the context now holds a development of other settings and no longer fits
        // the version.
        delete context->LoadThumbnail_ForAdjuster(&other, nullptr, shading, error, true);
        ASSERT_EQ(error, 0);
        ASSERT_FALSE(context->IsDevelopedFor(shown, 0));
        // The version itself still has the first settings, so this file must equal the earlier one
        // although its screen-nail was made in another way.
        const std::string developed = masked(save(document, "developed" + std::to_string(step) + ".ZRW"));
        EXPECT_LE(cachedWidth(), 640);

        // Keeps two short, broken files from passing as equal.
        ASSERT_GT(fromShown.size(), 100000u);
        EXPECT_TRUE(fromShown == developed);
        controller.CloseDocument(document);
        // The step number gives each pass its own file names, so no pass writes over the files of
        // an earlier one.
        ++step;
    }
}

// A version read with the large preview a converter save stored keeps it only while its settings stay:
// after an edit the next save writes a preview of the new settings, not the one the file had.
TEST_F(ConverterRawSaves, AnEditedVersionIsSavedWithAPreviewOfItsNewSettings)
{
    HfDocumentController& controller = *HfGetDocumentController();
    // The mean of the current version's stored preview, -1 without one.
    const auto storedPreviewMean = [](const std::string& path)
    {
        tavu_ostrel_utility::KXF reopened(true);
        if (reopened.Open(path.c_str(), true) != tavu_morvane::ErrorNone || reopened.GetPicVersionMgr() == nullptr)
            return -1.0;
        tavu_ostrel_utility::PictureVersion* current = reopened.GetPicVersionMgr()->GetCurrentVersion();
        const XpPixmapCache* preview = current != nullptr ? current->GetScreenNail() : nullptr;
        if (preview == nullptr || preview->Width() <= 640)
            return -1.0;
        double sum = 0;
        for (long y = 0; y < preview->Height(); ++y)
        {
            // Four bytes to a pixel, of which the first three are summed and the fourth is left
            // out. The result is a mean on the scale of 0 to 255: a picture of plain grey 100
            // gives 100.
            const auto* line = reinterpret_cast<const uint8_t*>(preview->GetPlane0()->GetLine(y));
            for (long x = 0; x < preview->Width(); ++x)
                sum += line[4 * x] + line[4 * x + 1] + line[4 * x + 2];
        }
        return sum / (3.0 * preview->Width() * preview->Height());
    };

    const XpSharedPtr<HfDocument> camera = Show(Write("camera.ZRW", MakeZrwFile(DevelopableZrw(kWidth, kHeight))));
    ASSERT_TRUE(camera);
    // The first converter save puts the large preview into the file; the camera file as generated
    // is no source for it.
    const std::string once = save(camera, "once.ZRW");
    controller.CloseDocument(camera);
    const double before = storedPreviewMean(once);
    ASSERT_GT(before, 0.0);

    const XpSharedPtr<HfDocument> document = Show(once);
    ASSERT_TRUE(document);
    HfVersionManager* versions = document->GetVersionManager();
    const XpSharedPtr<HfVersionData> editing = versions->GetVersionByID(versions->GetEditingVersionID());
    ASSERT_TRUE(editing && editing->GetFullThumbnail());
    // A preview wider than 640 must have been read with the version, or the rest of the test would
    // have nothing to lose.
    ASSERT_GT(editing->GetFullThumbnail()->Width(), 640);
    // The same settings given again keep it.
    const HfDevelopmentParameters stored(editing->GetDevelopmentParameters());
    editing->SetDevelopmentParameters(stored);
    EXPECT_TRUE(editing->GetFullThumbnail());
    // One stop brighter, as the exposure slider sets it.
    HfDevelopmentParameters brighter = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    brighter.GetCurrentAdjuster()->userExposure += 300;
    ASSERT_EQ(controller.Develop(document, hfImageTypeMain, brighter, 3, true), 0);

    const double after = storedPreviewMean(save(document, "twice.ZRW"));
    // An old preview carried along would give the same mean as before. The margin of 10 out of 255
    // keeps rounding and JPEG losses from passing as a change.
    EXPECT_GT(after, before + 10.0) << before;
    // The file's settings put back: its preview fits them again.
    editing->SetDevelopmentParameters(stored);
    // The preview comes back without a new development, so an edit may hide it but must not throw
    // it away.
    EXPECT_TRUE(editing->GetFullThumbnail());
}

TEST_F(Writers, TheWorkingSpaceIsNoOutputAndItsSaveFailsAsGenericNotAsMemory)
{
    // This table has no generic text: the failure's prompt is empty.
    m_answerer.Answer("", xfPromptButtonOK);
    const XpSharedPtr<HfDocument> document = OpenRaw("develop.ZRW");
    ASSERT_TRUE(document);
    const std::vector<std::pair<const char*, std::function<HfDocumentWriter*()>>> cases = {
        {"wide.jpg", [] { return new HfDocumentWriterJPEG(false, hfColorSpaceWideGamutRGBD65, hfStoreImageAreaWhole, 90); }},
        {"wide.tif", [] { return new HfDocumentWriterTIFF(false, hfColorSpaceWideGamutRGBD65, hfStoreImageAreaWhole, 8); }},
    };
    for (const auto& [name, make] : cases)
    {
        SCOPED_TRACE(name);
        const XpSharedPtr<HfDocumentWriter> writer(make());
        // The store is accepted, because the colour space is not refused until the writer's thread
        // is at work; the error appears in the completion code.
        ASSERT_EQ(writer->Store(document, Out(name).c_str()), 0);
        EXPECT_EQ(Finish(writer), xperrGeneric);
    }
    // Neither a target nor a temporary: a conversion that fails must not leave a file behind.
    EXPECT_TRUE(FilesIn(m_folder.Path("out")).empty());
}

TEST_F(Writers, ATargetThatMayNotBeWrittenIsLeftAsItWas)
{
    const XpSharedPtr<HfDocument> document = OpenRaw("develop.ZRW");
    ASSERT_TRUE(document);
    const std::string target = Out("locked.jpg");
    ASSERT_TRUE(xptest::WriteFile(target, "old"));
    // Root may write to files whatever their mode, so the protection can fail to take hold, and
    // the test would then check nothing.
    if (!MakeUnwritable(target, true))
        GTEST_SKIP() << "this file system cannot make a file unwritable for root";
    const XpSharedPtr<HfDocumentWriter> writer(
        new HfDocumentWriterJPEG(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 90));
    ASSERT_EQ(writer->Store(document, target.c_str()), 0);
    const long code = Finish(writer);
    // Made writable again before the checks, so that the file can be read and the folder removed
    // whatever they find.
    MakeUnwritable(target, false);
    EXPECT_EQ(code, xperrFileAccessDenied);
    // The error prompt and the pixmap's announcement, but no hfNotifyDocumentSaved.
    EXPECT_EQ(Codes(document), (std::vector<long>{hfNotifyWrite, hfNotifyPixmapsChanged}));
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"locked.jpg"}));
}

TEST_F(Writers, AFailedRenameLeavesTheTargetAndNoTemporary)
{
    const XpSharedPtr<HfDocument> document = OpenRaw("develop.ZRW");
    ASSERT_TRUE(document);
    const std::string target = Out("kept.tif");
    ASSERT_TRUE(xptest::WriteFile(target, "old"));
    // The hook is asked at each step of the replacement: an error number makes that step fail and
    // 0 lets it pass. Failing the rename means that the new content is already complete in a
    // temporary, which then has to be cleaned up.
    SetFileReplaceFaultForTesting([](XpFileReplaceStep step) { return step == xpFileReplaceRename ? EIO : 0; });
    const XpSharedPtr<HfDocumentWriter> writer(
        new HfDocumentWriterTIFF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 8));
    ASSERT_EQ(writer->Store(document, target.c_str()), 0);
    EXPECT_NE(Finish(writer), 0);
    // Taken out as soon as the writer is done, so that no later file replacement meets it.
    SetFileReplaceFaultForTesting(nullptr);
    EXPECT_EQ(Codes(document), (std::vector<long>{hfNotifyWrite, hfNotifyPixmapsChanged}));
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"kept.tif"}));
}

TEST_F(Writers, AnAbortRequestForTheWriteStopsItAndOneForAReadDoesNot)
{
    const XpSharedPtr<HfDocument> document = OpenRaw("develop.ZRW");
    ASSERT_TRUE(document);
    struct Case
    {
        // The kind of progress the abort request names. A request that names reading must not
        // touch the write, which then ends with 0 and replaces the target.
        hfNotificationCode progress;
        long code;
        std::vector<long> codes;
    };
    const std::vector<Case> cases = {
        {hfNotifyRead, 0, {hfNotifyPixmapsChanged, hfNotifyDocumentSaved}},
        {hfNotifyWrite, kCancelled, {hfNotifyPixmapsChanged, hfNotifyWriteAborted}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.progress);
        const std::string target = Out("abort.jpg");
        // Written again in each pass, because the first one replaces the file, and "old" has to be
        // there for the second to show that it was left alone.
        ASSERT_TRUE(xptest::WriteFile(target, "old"));
        const XpSharedPtr<HfDocumentWriter> writer(
            new HfDocumentWriterJPEG(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 90));
        // The writer cannot have its pixmap while the document is locked, so the request arrives first.
        document->WriteLock();
        ASSERT_EQ(writer->Store(document, target.c_str()), 0);
        HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            document, hfNotifyProgressAborted, XpSharedPtr<HfObject>(new HfData<hfNotificationCode>(c.progress)),
            false, true)));
        // Empties the recorder while the writer is still held up, so that Codes below sees what
        // happens after the lock is released.
        m_recorder->Flush();
        // Now the writer can go on. Had the lock been released before the request was posted, the
        // save might have finished first and the result would depend on timing.
        document->WriteUnlock();
        EXPECT_EQ(Finish(writer), c.code);
        EXPECT_EQ(Codes(document), c.codes);
        if (c.code != 0)
            EXPECT_EQ(ReadAll(target), "old");
        else
            EXPECT_NE(ReadAll(target), "old");
        EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"abort.jpg"}));
    }
}

TEST_F(Writers, TwoSavesIntoOneFolderAtOnceGiveTwoFiles)
{
    const XpSharedPtr<HfDocument> first = OpenRaw("first.ZRW");
    const XpSharedPtr<HfDocument> second = OpenRaw("second.ZRW");
    ASSERT_TRUE(first && second);
    // Both writers are started before either is waited for, so their temporaries exist in the same
    // folder at the same time and must not share a name.
    const XpSharedPtr<HfDocumentWriter> one(new HfDocumentWriterTIFF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 8));
    const XpSharedPtr<HfDocumentWriter> two(new HfDocumentWriterTIFF(false, hfColorSpaceSRGB, hfStoreImageAreaWhole, 8));
    ASSERT_EQ(one->Store(first, Out("first.tif").c_str()), 0);
    ASSERT_EQ(two->Store(second, Out("second.tif").c_str()), 0);
    EXPECT_EQ(Finish(one), 0);
    EXPECT_EQ(Finish(two), 0);
    EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"first.tif", "second.tif"}));
    for (const char* name : {"first.tif", "second.tif"})
        EXPECT_NE(CommandOutput(std::string("tiffinfo '") + Out(name) + "' 2>&1").find("Bits/Sample: 8"), std::string::npos)
            << name;
}

TEST_F(Writers, TheJpegQualityNumberComesFromTheStringTable)
{
    // The values come from the string table at the top of the file. -5 and "x90" give no usable
    // number and fall back to 70, 85 is taken as it stands, and 150 is cut to 100. A quality
    // outside the enumeration gives 85.
    EXPECT_EQ(HfDocumentController::JpegQualityNumber(hfQualityLow), 70);     // negative
    EXPECT_EQ(HfDocumentController::JpegQualityNumber(hfQualityMiddle), 70);  // no leading digits
    EXPECT_EQ(HfDocumentController::JpegQualityNumber(hfQualityHigh), 85);
    EXPECT_EQ(HfDocumentController::JpegQualityNumber(hfQualityMaximum), 100); // 150
    EXPECT_EQ(HfDocumentController::JpegQualityNumber(static_cast<hfQuality>(7)), 85);
}

TEST_F(Writers, ExportParametersChooseTheWriterAndOtherTypesAreRefused)
{
    const XpSharedPtr<HfDocument> document = OpenRaw("develop.ZRW");
    ASSERT_TRUE(document);
    HfExportParameters parameters;
    parameters.SetColorSpace(hfColorSpaceSRGB);
    parameters.SetStoreImageArea(hfStoreImageAreaWhole);
    // Shows that the bit count reaches the TIFF writer: the file is checked for 16 bits below.
    parameters.SetBitCount(16);
    parameters.SetType(hfDocumentTypeTIFF);
    ASSERT_EQ(controller().SaveDocumentWithParameters(document, Out("out.tif").c_str(), parameters), 0);
    ASSERT_TRUE(document->GetDocumentWriter());
    EXPECT_EQ(Finish(document->GetDocumentWriter()), 0);
    EXPECT_NE(CommandOutput("tiffinfo '" + Out("out.tif") + "' 2>&1").find("Bits/Sample: 16"), std::string::npos);

    // These types have no writer, so the call itself returns 0x8000 and nothing is started; there
    // is no completion code to wait for.
    for (hfDocumentType type : {hfDocumentTypeUnknown, static_cast<hfDocumentType>(4)})
    {
        parameters.SetType(type);
        EXPECT_EQ(controller().SaveDocumentWithParameters(document, Out("other").c_str(), parameters), 0x8000);
    }
    EXPECT_EQ(controller().SaveDocumentWithParameters(XpSharedPtr<HfDocument>(), Out("none.jpg").c_str(), parameters),
              0x8000);
    EXPECT_EQ(controller().SaveDocumentAsJPEG(true, XpSharedPtr<HfDocument>(), Out("none.jpg").c_str(),
                                              hfColorSpaceSRGB, hfStoreImageAreaWhole, hfQualityHigh),
              0x8000);
    // The refused calls have left no file, not even an empty one, under the names they were given.
    EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"out.tif"}));
}

TEST_F(Writers, ExportsForAnotherApplicationTakeTheFirstFreeNameAndNeverShareOne)
{
    const XpSharedPtr<HfDocument> first = OpenRaw("first.ZRW");
    const XpSharedPtr<HfDocument> second = OpenRaw("second.ZRW");
    ASSERT_TRUE(first && second);
    const std::string folder = hftest::S(XpPathUtil::GetPath(XpPathUtil::PathTemporary, true));
    // rfind with position 0 tests for a prefix. It makes sure that the exports go into this test's
    // own folder, where the expected numbers cannot be upset by other files.
    ASSERT_EQ(folder.rfind(m_folder.Path("tmp"), 0), 0u) << folder;
    // Taken: a file, another file, and a folder of the third name.
    ASSERT_TRUE(xptest::WriteFile(folder + "/EXP00001.JPG", "one"));
    ASSERT_TRUE(xptest::WriteFile(folder + "/EXP00002.JPG", "two"));
    // A folder of that name blocks it as well, so the search has to ask whether the name exists
    // and not whether there is a file.
    std::filesystem::create_directories(folder + "/EXP00003.JPG");

    HfExportParameters parameters;
    parameters.SetType(hfDocumentTypeJPEG);
    parameters.SetColorSpace(hfColorSpaceSRGB);
    parameters.SetStoreImageArea(hfStoreImageAreaWhole);
    parameters.SetQuality(hfQualityHigh);
    // Both start before either writer has written anything: the second must not pick the first's name.
    XpStringT<char> one;
    XpStringT<char> two;
    // The chosen path comes back through the last argument as soon as the call returns, before the
    // file is complete. The name is taken at that moment, by an empty file, which is why the
    // second call moves on to 5.
    ASSERT_EQ(controller().SaveDocumentForRegisteredApplication(first, parameters, one), 0);
    ASSERT_EQ(controller().SaveDocumentForRegisteredApplication(second, parameters, two), 0);
    EXPECT_EQ(hftest::S(one), folder + "/EXP00004.JPG");
    EXPECT_EQ(hftest::S(two), folder + "/EXP00005.JPG");
    EXPECT_EQ(Finish(first->GetDocumentWriter()), 0);
    EXPECT_EQ(Finish(second->GetDocumentWriter()), 0);
    for (const std::string& path : {hftest::S(one), hftest::S(two)})
        EXPECT_EQ(CommandOutput("djpeg -pnm '" + path + "' | head -c 16"), "P6\n1200 800\n255\n") << path;
    // The files that were there keep their content; a name in use is passed over and never
    // overwritten.
    EXPECT_EQ(ReadAll(folder + "/EXP00001.JPG"), "one");
    EXPECT_EQ(ReadAll(folder + "/EXP00002.JPG"), "two");
}

} // namespace

// The empty file that holds a send's name goes with a send that is aborted or fails, before the end is
// reported; the other send at the same time, and files that were there, keep theirs.
TEST_F(Writers, AnAbortedOrFailedExportForAnotherApplicationLeavesNoEmptyFile)
{
    const XpSharedPtr<HfDocument> aborted = OpenRaw("aborted.ZRW");
    const XpSharedPtr<HfDocument> other = OpenRaw("other.ZRW");
    const XpSharedPtr<HfDocument> failing = OpenRaw("develop.ZRW");
    ASSERT_TRUE(aborted && other && failing);
    const std::string folder = hftest::S(XpPathUtil::GetPath(XpPathUtil::PathTemporary, true));
    ASSERT_TRUE(xptest::WriteFile(folder + "/EXP00001.JPG", "one"));
    HfExportParameters parameters;
    parameters.SetType(hfDocumentTypeJPEG);
    parameters.SetColorSpace(hfColorSpaceSRGB);
    parameters.SetStoreImageArea(hfStoreImageAreaWhole);
    parameters.SetQuality(hfQualityHigh);

    // The abort arrives before the writer can have its pixmap; the other send starts meanwhile.
    XpStringT<char> abortedPath;
    XpStringT<char> otherPath;
    // The lock keeps this writer from its pixmap, so it cannot finish before the abort request has
    // been posted.
    aborted->WriteLock();
    ASSERT_EQ(controller().SaveDocumentForRegisteredApplication(aborted, parameters, abortedPath), 0);
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        aborted, hfNotifyProgressAborted, XpSharedPtr<HfObject>(new HfData<hfNotificationCode>(hfNotifyWrite)),
        false, true)));
    ASSERT_EQ(controller().SaveDocumentForRegisteredApplication(other, parameters, otherPath), 0);
    // 1 is taken by the file written above. The aborted send still holds 2 while it waits, so the
    // other one gets 3 although 2 will be free in the end.
    EXPECT_EQ(hftest::S(abortedPath), folder + "/EXP00002.JPG");
    EXPECT_EQ(hftest::S(otherPath), folder + "/EXP00003.JPG");
    aborted->WriteUnlock();
    EXPECT_EQ(Finish(aborted->GetDocumentWriter()), kCancelled);
    EXPECT_EQ(Finish(other->GetDocumentWriter()), 0);
    EXPECT_EQ(CommandOutput("djpeg -pnm '" + hftest::S(otherPath) + "' | head -c 16"), "P6\n1200 800\n255\n");

    // A store that fails at its end: the freed name is the next send's again.
    SetFileReplaceFaultForTesting([](XpFileReplaceStep step) { return step == xpFileReplaceRename ? EIO : 0; });
    XpStringT<char> failedPath;
    ASSERT_EQ(controller().SaveDocumentForRegisteredApplication(failing, parameters, failedPath), 0);
    // 2 again, which shows that the aborted send removed its empty file; 3 now holds a finished
    // export and is passed over.
    EXPECT_EQ(hftest::S(failedPath), folder + "/EXP00002.JPG");
    EXPECT_NE(Finish(failing->GetDocumentWriter()), 0);
    SetFileReplaceFaultForTesting(nullptr);

    // Neither the aborted nor the failed send has left anything under 2, and there is no temporary
    // beside the two files.
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"EXP00001.JPG", "EXP00003.JPG"}));
    EXPECT_EQ(ReadAll(folder + "/EXP00001.JPG"), "one");
}
