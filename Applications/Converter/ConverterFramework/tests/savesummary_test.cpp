// A hidden tab's edits written before the tab closes: into its own file without a question, or beside
// a file the converter may not write back once the user agreed; the progress callback once per save,
// and the writer's final code as the result.

#include "FirstGenFixture.h"
#include "HfConverterCommands.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentWriter.h"
#include "KxfContext.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpImageIoKXF_RAW.h"
#include "plat/StandardFolders.h"
#include "support/HfConverterTabs.h"
#include "support/HfTestFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

namespace
{

const char kConvert[] = "Save as ZRW1.0/ZRW2.0?";
const char kCancelled[] = "cancelled";

// The callback is a plain function and cannot reach the fixture, so its results live in globals
// that SetUp resets for each test.
int g_calls = 0;
bool g_writerStarted = false;

// Counts the calls and notes whether the document already had its writer; with several calls, the
// last one's answer stands.
void Progress(XpSharedPtr<HfDocument> document)
{
    ++g_calls;
    g_writerStarted = document && document->GetDocumentWriter();
}

// Starts a converter with its own string table. The tests get a hidden, modified tab from Edited,
// then save or remove its summary and look at the file, the questions asked and the calls counted
// by Progress.
class SaveBeforeClose : public hftest::ConverterTabs
{
protected:
    // Calls ApplicationTest::SetUp directly, passing over the one of ConverterTabs, because the
    // strings and the first answers are to be in place before Start.
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {{"Strings/ApplicationName", "Converter Test"},
                                 {"Strings/Quality/MaxValue", "95"},
                                 {"Messages/DocumentRead/OpenJPEGFileAtFirst", "JPEG opened"},
                                 {"Messages/DocumentRead/OpenTIFFFileAtFirst", "TIFF opened"},
                                 {"Messages/NotDisplayedAgain", "Do not show again"},
                                 {"Warnings/DocumentWrite/ConvertKXFtoKX2", "Save as ZRW1.0?"},
                                 {"Messages/Batch/OverWrite", "Overwrite %s?"}});
        m_answerer.Answer("JPEG opened", xfPromptButtonOK);
        m_answerer.Answer("TIFF opened", xfPromptButtonOK);
        Start(HfProgramKind::Converter);
        g_calls = 0;
        g_writerStarted = false;
        // The second tab that Edited shows in order to hide the first.
        other = Write("other.JPG", rawfixture::SolidJpeg(32, 32, {1, 2, 3}));
    }

    // Shown, turned a quarter, then hidden behind another tab: a modified summary.
    XpSharedPtr<HfDocSummary> Edited(const std::string& path)
    {
        const XpSharedPtr<HfDocument> document = Show(path);
        if (!document)
            return XpSharedPtr<HfDocSummary>();
        EXPECT_EQ(document->GetCommandProcessor()->ExecuteCommand(
                      XpSharedPtr<HfCommand>(new HfCommandRotateLeft90(document))),
                  0);
        EXPECT_TRUE(Show(other));

        // Looked up only after the switch, when the edited tab is hidden and its summary has to
        // carry the modification.
        const XpSharedPtr<HfDocSummary> summary = manager().GetDocSummaryByPath(path.c_str());
        EXPECT_TRUE(summary && summary->m_isModified);
        return summary;
    }
    // The [0] limits identify to the first image, so a file with several still gives a single
    // size.
    static std::string Dimensions(const std::string& path)
    {
        return hftest::CommandOutput("identify -format '%wx%h' '" + path + "[0]' 2>/dev/null");
    }

    std::string other;
};

TEST_F(SaveBeforeClose, APictureTabIsSavedIntoItsOwnFileWithoutAQuestion)
{
    const std::string jpeg = Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}));
    const XpSharedPtr<HfDocSummary> summary = Edited(jpeg);
    ASSERT_TRUE(summary);
    // The turn is still unsaved here, so removing the summary has to write the file before the tab
    // goes.
    ASSERT_EQ(manager().RemoveDocSummary(summary, &Progress), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_TRUE(g_writerStarted);
    // Written by this program, with the quarter turn of the tab.
    EXPECT_EQ(hftest::CommandOutput("exiftool -s3 -Software -Orientation -ColorSpace '" + jpeg + "'"),
              "Converter Test\nRotate 270 CW\nsRGB\n");
    // At the highest quality level, the number the string table gives it.
    EXPECT_EQ(hftest::CommandOutput("identify -format '%Q' '" + jpeg + "'"), "95");
    EXPECT_FALSE(manager().GetDocSummaryByPath(jpeg.c_str())) << "the tab is gone";
    EXPECT_EQ(Asked(kConvert), 0);
}

// The depth has to survive the save: an 8-bit file stays at 8 bits and a 16-bit file at 16.
TEST_F(SaveBeforeClose, ATiffTabKeepsItsDepth)
{
    for (const int bits : {8, 16})
    {
        SCOPED_TRACE(bits);
        const std::string tiff = m_folder.Path("photo" + std::to_string(bits) + ".TIF");
        // The echo runs only if convert succeeds, so a failed or absent tool fails the assertion
        // here and not later as a puzzling depth. With 48 rows per strip, the whole picture is one
        // strip.
        ASSERT_EQ(hftest::CommandOutput("convert -size 64x48 xc:'rgb(10,200,30)' -depth " + std::to_string(bits) +
                                        " -compress none -define tiff:rows-per-strip=48 '" + tiff +
                                        "' && echo made"),
                  "made\n");
        const XpSharedPtr<HfDocSummary> summary = Edited(tiff);
        ASSERT_TRUE(summary);
        // SetUp runs once per test, not once per depth, so the count of the first pass must be
        // cleared.
        g_calls = 0;
        ASSERT_EQ(manager().RemoveDocSummary(summary, &Progress), 0);
        EXPECT_EQ(g_calls, 1);
        // The size stays 64x48 after the quarter turn; had the pixels themselves been turned, it
        // would read 48x64.
        EXPECT_EQ(hftest::CommandOutput("identify -format '%z %wx%h' '" + tiff + "'"),
                  std::to_string(bits) + " 64x48");
        EXPECT_EQ(Asked(kConvert), 0);
    }
}

TEST_F(SaveBeforeClose, AFirstGenerationFileIsAlwaysAskedToBeOverwritten)
{
    // Gives the test a temporary folder of its own, so that the last check can demand an empty
    // one. The environment is restored before the folder is removed, as locals are destroyed in
    // reverse order.
    xptest::TempFolder temporaries{"cfsavetmp"};
    xptest::ScopedEnv env{"TMPDIR", temporaries.Root()};
    XpImageConverterZKVToKX2::SetConverterPathForTesting((plat::ProgramFolder() + "/Resources/mrcmrconv").c_str());
    const std::string old = Write("OLD_0001.ZRW", rawfixture::MakeFirstGen(rawfixture::FirstGenFile{}, nullptr));
    XpSharedPtr<HfDocSummary> summary = Edited(old);
    ASSERT_TRUE(summary);
    ASSERT_FALSE(summary->m_convertedTemporary.IsEmpty()) << "read through a converted copy";
    // Fed through standard input, md5sum prints no file name, and the outputs differ only if the
    // content does.
    const std::string before = hftest::CommandOutput("md5sum < '" + old + "'");

    // The new name is the file's own: the overwrite question always follows, and Cancel there keeps all.
    const std::string overwrite = "Overwrite OLD_0001.ZRW?";
    m_answerer.Answer(kConvert, xfPromptButtonOK);
    m_answerer.Answer(overwrite, xfPromptButtonCancel);
    // Cancel comes back as 0x8607 before the callback is reached, so the count stays at 0 and the
    // same summary can be tried again.
    EXPECT_EQ(manager().RemoveDocSummary(summary, &Progress), 0x8607);
    EXPECT_EQ(Asked(overwrite), 1);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(hftest::CommandOutput("md5sum < '" + old + "'"), before);

    // Only this answer changes for the second attempt. Asked counts over the whole test, so it
    // reads 2 after one cancelled and one accepted question.
    m_answerer.Answer(overwrite, xfPromptButtonOK);
    EXPECT_EQ(manager().RemoveDocSummary(summary, &Progress), 0);
    EXPECT_EQ(Asked(overwrite), 2);
    EXPECT_EQ(g_calls, 1);
    EXPECT_NE(hftest::CommandOutput("md5sum < '" + old + "'"), before);
    // The old path must now open as a KXF container and no longer be recognised as version 1,
    // which shows that the new format replaced the old content under the same name.
    tavu_ostrel_utility::KXF written(false);
    EXPECT_EQ(written.Open(old.c_str(), true), tavu_morvane::ErrorNone) << "a raw file of today's kind";
    EXPECT_FALSE(XpImageIoKXF_RAW::IsZRW_v1(old.c_str()));
    EXPECT_FALSE(manager().GetDocSummaryByPath(old.c_str()));
    XpImageConverterZKVToKX2::SetConverterPathForTesting("");
    // Dropped before the folder is listed, so that this reference cannot keep the summary alive;
    // that is why the variable is not const here.
    summary.reset();
    m_answerer.Forget();
    EXPECT_EQ(xptest::Names(plat::TemporaryFolder()), std::set<std::string>()) << "the converted copy goes with the tab";
}

TEST_F(SaveBeforeClose, AFileThatMayNotBeWrittenBackIsSavedBesideItAfterTheQuestion)
{
    // The content is built by the same helper as a ZRW file; the name ends in KX2, and the save is
    // expected beside it under the same stem, as IMG_0001.ZRW.
    const std::string kx2 = Write("IMG_0001.KX2", hftest::ThreeVersionZrw(600, 400, 160, 120));
    const std::string zrw = m_folder.Path("IMG_0001.ZRW");
    const XpSharedPtr<HfDocSummary> summary = Edited(kx2);
    ASSERT_TRUE(summary);
    const std::string before = hftest::CommandOutput("md5sum < '" + kx2 + "'");

    m_answerer.Answer(kConvert, xfPromptButtonCancel);
    EXPECT_EQ(manager().RemoveDocSummary(summary, &Progress), 0x8607);
    EXPECT_EQ(Asked(kConvert), 1);
    EXPECT_EQ(g_calls, 0);
    EXPECT_FALSE(std::filesystem::exists(zrw));
    EXPECT_TRUE(manager().GetDocSummaryByPath(kx2.c_str())) << "the tab stays";

    m_answerer.Answer(kConvert, xfPromptButtonOK);
    // SaveDocSummary writes but leaves the tab open, so the same summary can be saved again below.
    EXPECT_EQ(manager().SaveDocSummary(summary, &Progress), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_TRUE(std::filesystem::exists(zrw));
    EXPECT_EQ(hftest::CommandOutput("md5sum < '" + kx2 + "'"), before);

    // The ZRW there now: the second save names it and overwrites it on OK.
    const std::string overwrite = "Overwrite IMG_0001.ZRW?";
    m_answerer.Answer(overwrite, xfPromptButtonOK);
    // Removing writes once more although a save has just succeeded. The count goes 0 after Cancel,
    // 1 after SaveDocSummary and 2 here.
    EXPECT_EQ(manager().RemoveDocSummary(summary, &Progress), 0);
    EXPECT_EQ(Asked(overwrite), 1);
    EXPECT_EQ(g_calls, 2);
    EXPECT_FALSE(manager().GetDocSummaryByPath(kx2.c_str()));
}

TEST_F(SaveBeforeClose, AFailedWriteIsTheResultAndTheTabStays)
{
    // A subfolder is locked, so other.JPG and the rest of the test folder stay writable.
    std::filesystem::create_directories(m_folder.Path("locked"));
    const std::string jpeg = Write("locked/photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}));
    const XpSharedPtr<HfDocSummary> summary = Edited(jpeg);
    ASSERT_TRUE(summary);
    const std::string folder = m_folder.Path("locked");
    // Locked only after Edited, since the file has to be created first. Permission bits do not
    // stop root, so root needs MakeUnwritable where chmod is enough for other users.
    const bool locked = ::geteuid() == 0 ? hftest::MakeUnwritable(folder, true) : ::chmod(folder.c_str(), 0555) == 0;
    if (!locked)
        GTEST_SKIP() << "the folder cannot be made unwritable here";
    m_answerer.Answer("", xfPromptButtonOK); // the write's failure
    // Passing no callback is allowed; the result alone reports the failure.
    const long code = manager().RemoveDocSummary(summary, nullptr);
    // Unlocked before any check, so that the test folder can be cleaned up whatever the checks
    // find.
    if (::geteuid() == 0)
        hftest::MakeUnwritable(folder, false);
    else
        ::chmod(folder.c_str(), 0755);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(manager().GetDocSummaryByPath(jpeg.c_str()));
    EXPECT_EQ(Dimensions(jpeg), "64x48");
}

} // namespace
