// The converter's writer on a camera file opened at full size: the read-only target refused before
// anything is touched, the profiles each colour space embeds, bits and output size, the maker note's
// screen-nail size by stored area, a taken temporary name, an abort while the output is converted, and
// a raw save that carries the versions with their screen-nails. Debian's tools check the written files.

#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentWriter.h"
#include "HfNotificationCodes.h"
#include "HfVersion.h"
#include "KxfContext.h"
#include "NotificationRecorder.h"
#include "PictureVersion.h"
#include "RecordingConverter.h"
#include "XpFileErrors.h"
#include "XpImageIoJpeg.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "support/HfEndToEnd.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFileSystem.h"
#include "support/HfTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using hftest::CommandOutput;
using hftest::S;

// Smaller than a camera's picture, so that the many saves stay quick; every rule shows at this size.
constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr long kCancelled = 0xC200;
constexpr unsigned short kTagScreennailSize = 0xB02C;

bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

// Three versions as the camera file of the tabs' tests, with the screen-nail size in the maker note.
rawfixture::Bytes CameraFile(uint32_t current)
{
    return hftest::ThreeVersionZrw(kWidth, kHeight, 320, 214, current, 16, {1080, 1616});
}

class ConverterWriter : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {{"Strings/ApplicationName", "Converter Test"},
                                 {"Errors/File/17", "Cannot write %s."},
                                 {"Strings/Quality/HighValue", "85"},
                                 {"Messages/NotDisplayedAgain", "Do not show again"}});
        for (const auto& [file, description] : {std::pair{"WideGamutRGB.icc", "Wide Gamut RGB"},
                                                std::pair{"Tavu_AdobeRGB_1998.icc", "Adobe RGB (1998)"}})
        {
            const rawfixture::Bytes profile = hftest::IccProfile(description);
            m_profiles[file] = std::string(profile.begin(), profile.end());
            ASSERT_TRUE(xptest::WriteFile(m_folder.Path(std::string("Resources/") + file), m_profiles[file]));
        }
        m_answerer.Answer("", xfPromptButtonOK); // failures of a save
        for (const char* name : {"locked.ZRW", "locked.jpg", "locked.tif"})
            m_answerer.Answer(std::string("Cannot write ") + name + ".", xfPromptButtonOK);
        HfConvertManager::SetWorkerCountForTesting(4);
        Start(HfProgramKind::Converter);
        HfGetApplication()->SetCurrentMabikiMode(0);
        m_recorder = std::make_unique<NotificationRecorder>();
        std::filesystem::create_directories(m_folder.Path("out"));
    }
    void TearDown() override
    {
        if (m_document)
            HfGetDocumentController()->CloseDocument(m_document);
        m_document = XpSharedPtr<HfDocument>();
        m_recorder.reset();
        ApplicationTest::TearDown();
        HfConvertManager::SetWorkerCountForTesting(0);
    }

    XpSharedPtr<HfDocument> Open()
    {
        const std::string path = m_folder.Path("DSC00001.ZRW");
        const rawfixture::Bytes bytes = CameraFile(2);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = -1;
        m_document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(m_document && m_document->GetKXF() && !m_document->GetKXF()->IsHalfSize());
        return m_document;
    }
    std::string Out(const std::string& name) { return m_folder.Path("out/" + name); }

    // Starts the writer as the controller does and waits for its end.
    long Save(XpSharedPtr<HfDocumentWriter> writer, const std::string& path)
    {
        m_document->SetDocumentWriter(writer);
        EXPECT_EQ(writer->Store(m_document, path.c_str()), 0);
        EXPECT_TRUE(WaitUntil([&] { return writer->WasCompleted(); }));
        return writer->GetCompleteCode();
    }
    static XpSharedPtr<HfDocumentWriter> Writer(long kind, hfColorSpace space, long area = 5, long quality = 85,
                                                long bits = 8, const XpSizeTemplate<long>* size = nullptr)
    {
        return XpSharedPtr<HfDocumentWriter>(new HfDocumentWriter(kind, false, space, static_cast<hfStoreImageArea>(area),
                                                                  quality, bits, size));
    }

    struct Seen
    {
        std::vector<long> codes; // write error 10003, 20003, 20006 and 20032, sorted
        std::vector<std::string> messages;
    };
    Seen Notices()
    {
        Seen seen;
        for (const XpSharedPtr<HfNotification>& notification : m_recorder->Flush())
        {
            if (notification->GetDocument() != m_document || notification->GetNotificationType() == xfNotificationTypeProgress)
                continue;
            const long id = notification->GetId();
            if (id != hfNotifyWrite && id != hfNotifyPixmapsChanged && id != hfNotifyDocumentSaved &&
                id != hfNotifyWriteAborted)
                continue;
            seen.codes.push_back(id);
            if (const auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(notification.get()))
                seen.messages.push_back(S(prompt->GetMessage()));
        }
        std::sort(seen.codes.begin(), seen.codes.end());
        return seen;
    }

    // The ICC profile a written file carries, as bytes; empty without one.
    static std::string EmbeddedProfile(const std::string& path)
    {
        return CommandOutput("exiftool -b -ICC_Profile " + Quote(path) + " 2>/dev/null");
    }
    // Debian's decoders accept the file, and the metadata checkers find only the explained warnings.
    static void Validate(const std::string& path)
    {
        SCOPED_TRACE(path);
        hftest::Validators validators;
        validators.m_software = "Converter Test";
        validators.CheckMetadata(path, path.ends_with(".jpg") ? hftest::Validators::JpegWarnings()
                                                              : hftest::Validators::TiffWarnings());
        if (path.ends_with(".jpg"))
        {
            const std::string report = CommandOutput("jpeginfo -c " + Quote(path) + " 2>&1");
            EXPECT_NE(report.find(" OK"), std::string::npos) << report;
            EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
        }
        else
        {
            const std::string report = CommandOutput("tiffinfo -D " + Quote(path) + " 2>&1");
            EXPECT_EQ(report.find("Error"), std::string::npos) << report;
            EXPECT_NE(report.find("Image Width"), std::string::npos) << report;
        }
    }
    static std::string Size(const std::string& path)
    {
        return CommandOutput("identify -format '%wx%h' " + Quote(path) + " 2>/dev/null");
    }
    static bool HasScreennailSize(const std::string& jpeg)
    {
        XpImageIoJpeg io;
        const XpSharedPtr<XpTiffTagManager> tags = io.GetTiffTagManagerByPathname(jpeg.c_str());
        const XpTiffTagIFD* maker = tags ? tags->GetMakerNoteIFD() : nullptr;
        return maker != nullptr && maker->FindTagData(kTagScreennailSize, false) != nullptr;
    }

    std::map<std::string, std::string> m_profiles;
    std::unique_ptr<NotificationRecorder> m_recorder;
    XpSharedPtr<HfDocument> m_document;
};

// Refused before anything is touched, a raw file's versions included, with the file's name in the
// message.
TEST_F(ConverterWriter, AReadOnlyTargetIsRefusedFirstForEveryKind)
{
    ASSERT_TRUE(Open());
    tavu_ostrel_utility::PicVersionMgr* versions = m_document->GetKXF()->GetPicVersionMgr();
    ASSERT_NE(versions, nullptr);
    const unsigned int count = versions->GetNumPicVersion();
    const uint32_t current = versions->GetCurrentPicVersionID();
    for (const auto& [kind, name] : {std::pair{1L, "locked.ZRW"}, std::pair{2L, "locked.jpg"}, std::pair{3L, "locked.tif"}})
    {
        SCOPED_TRACE(name);
        const std::string target = Out(name);
        ASSERT_TRUE(xptest::WriteFile(target, "old"));
        if (!hftest::MakeUnwritable(target, true))
            GTEST_SKIP() << "this file system cannot make a file unwritable for root";
        const long code = Save(Writer(kind, hfColorSpaceSRGB), target);
        hftest::MakeUnwritable(target, false);
        EXPECT_EQ(code, xperrFileAccessDenied);
        const Seen seen = Notices();
        EXPECT_EQ(seen.codes, (std::vector<long>{hfNotifyWrite, hfNotifyPixmapsChanged}));
        EXPECT_EQ(seen.messages, (std::vector<std::string>{"Cannot write " + std::string(name) + "."}));
        EXPECT_EQ(xptest::ReadFile(target), "old");
        EXPECT_EQ(versions->GetNumPicVersion(), count);
        EXPECT_EQ(versions->GetCurrentPicVersionID(), current);
        EXPECT_FALSE(m_document->IsWriting());
    }
}

// JPEG names only the wide-gamut profile (Adobe RGB is marked in its Exif data), TIFF both; 16 bits
// are kept whatever quality is given.
TEST_F(ConverterWriter, EachColourSpaceEmbedsItsProfileAndTiffKeepsItsBits)
{
    ASSERT_TRUE(Open());
    struct Case
    {
        long kind;
        hfColorSpace space;
        const char* profile; // null: none
        long bits;
    };
    const Case cases[] = {
        {2, hfColorSpaceSRGB, nullptr, 8},
        {2, hfColorSpaceAdobeRGB, nullptr, 8},
        {2, hfColorSpaceWideGamutRGBD50, "WideGamutRGB.icc", 8},
        {3, hfColorSpaceSRGB, nullptr, 8},
        {3, hfColorSpaceAdobeRGB, "Tavu_AdobeRGB_1998.icc", 16},
        {3, hfColorSpaceWideGamutRGBD50, "WideGamutRGB.icc", 16},
    };
    for (const Case& c : cases)
    {
        const std::string name = "space" + std::to_string(c.space) + (c.kind == 2 ? ".jpg" : ".tif");
        SCOPED_TRACE(name);
        ASSERT_EQ(Save(Writer(c.kind, c.space, 5, 7, c.bits), Out(name)), 0);
        EXPECT_EQ(Notices().codes, (std::vector<long>{hfNotifyPixmapsChanged, hfNotifyDocumentSaved}));
        Validate(Out(name));
        EXPECT_EQ(EmbeddedProfile(Out(name)), c.profile != nullptr ? m_profiles[c.profile] : std::string());
        EXPECT_EQ(Size(Out(name)), "1200x800");
        if (c.kind == 3)
        {
            EXPECT_NE(CommandOutput("tiffinfo " + Quote(Out(name)) + " 2>&1").find("Bits/Sample: " + std::to_string(c.bits)),
                      std::string::npos);
        }
        else
        {
            // The Exif data marks Adobe RGB; sRGB stays the DCF basic file.
            const std::string interop = CommandOutput("exiftool -s3 -InteropIndex " + Quote(Out(name)));
            if (c.space != hfColorSpaceWideGamutRGBD50)
            {
                EXPECT_EQ(interop.substr(0, 3), c.space == hfColorSpaceAdobeRGB ? "R03" : "R98");
            }
        }
        // The output pixmap is not kept.
        EXPECT_FALSE(m_document->GetImage(hfImageTypeMain)->GetPixmap(
            c.kind == 2 ? hfPixmapTypeYCbCr : (c.bits == 8 ? hfPixmapTypeRGB8 : hfPixmapTypeRGB16),
            hfImageResolutionConverterFull));
    }
}

// Through the controller's saves: JPEG and TIFF are written at the size asked for, the raw kind ignores it.
TEST_F(ConverterWriter, AnOutputSizeIsWrittenAtThatSizeAndTheRawKindIgnoresIt)
{
    ASSERT_TRUE(Open());
    const XpSizeTemplate<long> size(640, 480);
    HfDocumentController& controller = *HfGetDocumentController();
    ASSERT_EQ(controller.SaveDocumentAsJPEG(false, m_document, Out("sized.jpg").c_str(), hfColorSpaceSRGB,
                                            static_cast<hfStoreImageArea>(5), hfQualityHigh, &size),
              0);
    ASSERT_TRUE(WaitUntil([&] { return m_document->GetDocumentWriter()->WasCompleted(); }));
    ASSERT_EQ(m_document->GetDocumentWriter()->GetCompleteCode(), 0);
    ASSERT_EQ(controller.SaveDocumentAsTIFF(false, m_document, Out("sized.tif").c_str(), hfColorSpaceSRGB,
                                            static_cast<hfStoreImageArea>(5), 16, &size),
              0);
    ASSERT_TRUE(WaitUntil([&] { return m_document->GetDocumentWriter()->WasCompleted(); }));
    ASSERT_EQ(m_document->GetDocumentWriter()->GetCompleteCode(), 0);
    for (const char* name : {"sized.jpg", "sized.tif"})
    {
        Validate(Out(name));
        EXPECT_EQ(Size(Out(name)), "640x480") << name;
    }
    ASSERT_EQ(Save(Writer(1, hfColorSpaceSRGB, 5, 85, 8, &size), Out("sized.ZRW")), 0);
    tavu_ostrel_utility::KXF reopened(false);
    ASSERT_EQ(reopened.Open(Out("sized.ZRW").c_str(), true), tavu_morvane::ErrorNone);
    EXPECT_EQ(reopened.Width(), kWidth);
    EXPECT_EQ(reopened.Height(), kHeight);
}

// The screen-nail size of the maker note is left out for the valid area always, for the original area
// only when the aspect mode says so, and kept for the whole image.
TEST_F(ConverterWriter, TheMakerNotesScreennailSizeFollowsTheStoredArea)
{
    ASSERT_TRUE(Open());
    struct Case
    {
        long area;
        hfImageAspectMode aspect;
        bool kept;
    };
    const Case cases[] = {
        {0, 0, true}, {0, 0x02000000, false}, {1, 0, false}, {5, 0, true}, {5, 0x03000000, true},
    };
    const hfImageAspectMode before = m_document->GetImageInformation()->GetImageAspectMode();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "area " << c.area << " aspect " << std::hex << c.aspect);
        m_document->GetImageInformation()->SetImageAspectMode(before | c.aspect);
        const std::string target = Out("area" + std::to_string(c.area) + ".jpg");
        ASSERT_EQ(Save(Writer(2, hfColorSpaceSRGB, c.area), target), 0);
        Validate(target);
        EXPECT_EQ(HasScreennailSize(target), c.kept);
    }
    m_document->GetImageInformation()->SetImageAspectMode(before);
}

// A name taken beside the target, by a file or a folder, is never written over; the new file lands.
TEST_F(ConverterWriter, TakenTemporaryNamesBesideTheTargetAreLeftAlone)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(xptest::WriteFile(Out("tmp_0.tmp"), "someone's"));
    std::filesystem::create_directories(Out("tmp_1.tmp"));
    ASSERT_TRUE(xptest::WriteFile(Out("photo.jpg"), "old"));
    ASSERT_EQ(Save(Writer(2, hfColorSpaceSRGB), Out("photo.jpg")), 0);
    Validate(Out("photo.jpg"));
    EXPECT_EQ(xptest::ReadFile(Out("tmp_0.tmp")), "someone's");
    EXPECT_TRUE(std::filesystem::is_directory(Out("tmp_1.tmp")));
    EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"photo.jpg", "tmp_0.tmp", "tmp_1.tmp"}));
}

// The writer waits for its output behind a conversion that holds the only worker: it is writing, and
// an abort then ends it as cancelled without an error, leaving the target as it was.
TEST_F(ConverterWriter, AnAbortWhileTheOutputIsConvertedCancelsAndKeepsTheTarget)
{
    ASSERT_TRUE(Open());
    hftest::CallLog log;
    XpSharedPtr<hftest::RecordingConverter> gate(new hftest::RecordingConverter(log, 0, 0, true));
    HfGetConvertManager()->AddTask(
        XpSharedPtr<HfConvertTask>(new HfConvertTask(XpSharedPtr<HfDocument>(), gate, hftest::Tile(), hftest::Tile())));
    ASSERT_TRUE(gate->WaitRunning(1));
    // Every worker is held, so the writer's conversion cannot finish.
    for (int i = 1; i < 4; ++i)
        HfGetConvertManager()->AddTask(XpSharedPtr<HfConvertTask>(
            new HfConvertTask(XpSharedPtr<HfDocument>(), gate, hftest::Tile(), hftest::Tile())));
    ASSERT_TRUE(gate->WaitRunning(4));

    const std::string target = Out("abort.jpg");
    ASSERT_TRUE(xptest::WriteFile(target, "old"));
    const XpSharedPtr<HfDocumentWriter> writer = Writer(2, hfColorSpaceSRGB);
    EXPECT_FALSE(m_document->IsWriting());
    m_document->SetDocumentWriter(writer);
    ASSERT_EQ(writer->Store(m_document, target.c_str()), 0);
    EXPECT_TRUE(m_document->IsWriting());
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it reach its wait
    EXPECT_TRUE(m_document->IsWriting());
    EXPECT_FALSE(writer->WasCompleted());
    writer->Abort();
    gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return writer->WasCompleted(); }));
    EXPECT_EQ(writer->GetCompleteCode(), kCancelled);
    EXPECT_FALSE(m_document->IsWriting());
    const Seen seen = Notices();
    EXPECT_EQ(seen.codes, (std::vector<long>{hfNotifyPixmapsChanged, hfNotifyWriteAborted}));
    EXPECT_TRUE(seen.messages.empty());
    EXPECT_EQ(xptest::ReadFile(target), "old");
    EXPECT_EQ(FilesIn(m_folder.Path("out")), (std::set<std::string>{"abort.jpg"}));
    HfGetConvertManager()->WaitUntilIdle();

    // A writer of no kind never starts and never counts as writing.
    const XpSharedPtr<HfDocumentWriter> none = Writer(9, hfColorSpaceSRGB);
    m_document->SetDocumentWriter(none);
    EXPECT_EQ(none->Store(m_document, Out("none.jpg").c_str()), xperrFileOpenFailed);
    EXPECT_FALSE(m_document->IsWriting());
}

// The file keeps its own first version; the other records follow, each handed its screen-nail (solid
// colours here, so a nail made afresh would show; the file's own nails are rendered again when the raw
// layer writes the versions back), and the current record's version is the file's current one.
TEST_F(ConverterWriter, ARawSaveWritesTheRecordsAfterTheFilesOwnWithTheirScreennails)
{
    ASSERT_TRUE(Open());
    HfVersionManager* versions = m_document->GetVersionManager();
    ASSERT_EQ(versions->GetVersionCount(), 3u);
    for (const unsigned long current : {2ul, 1ul})
    {
        SCOPED_TRACE(current);
        versions->SetCurrentVersionID(current);
        const std::string target = Out("saved" + std::to_string(current) + ".ZRW");
        ASSERT_EQ(Save(Writer(1, hfColorSpaceSRGB), target), 0);
        EXPECT_EQ(Notices().codes, (std::vector<long>{hfNotifyPixmapsChanged, hfNotifyDocumentSaved}));

        tavu_ostrel_utility::KXF reopened(false);
        ASSERT_EQ(reopened.Open(target.c_str(), true), tavu_morvane::ErrorNone);
        tavu_ostrel_utility::PicVersionMgr* saved = reopened.GetPicVersionMgr();
        ASSERT_NE(saved, nullptr);
        ASSERT_EQ(saved->GetNumPicVersion(), 3u);
        EXPECT_EQ(saved->GetIndexByID(saved->GetCurrentPicVersionID()), static_cast<long>(current));
        tavu_ostrel_utility::PicVersionMgr* handed = m_document->GetKXF()->GetPicVersionMgr();
        ASSERT_EQ(handed->GetNumPicVersion(), 3u);
        for (unsigned int index = 1; index < 3; ++index)
        {
            SCOPED_TRACE(index);
            EXPECT_NE(saved->GetVersionByIndex(index)->GetScreenNail(), nullptr);
            const XpPixmapCache* nail = handed->GetVersionByIndex(index)->GetScreenNail();
            ASSERT_NE(nail, nullptr);
            ASSERT_NE(nail->GetPlane0(), nullptr);
            const auto& middle = nail->GetPlane0()->GetLine(nail->Height() / 2)[nail->Width() / 2];
            EXPECT_NEAR(middle.r, 60 * static_cast<int>(index), 10);
            EXPECT_NEAR(middle.g, 90, 10);
            EXPECT_NEAR(middle.b, 200, 10);
            EXPECT_EQ(std::string(saved->GetVersionByIndex(index)->GetDateTimeModified().GetBuffer()),
                      "2026:02:03 04:05:0" + std::to_string(index));
        }
    }
}

} // namespace
