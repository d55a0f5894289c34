// Exports that go wrong from outside: the export program killed with SIGKILL in the middle of each kind
// of save, a target it may not write, an input it cannot open, exports for a registered application
// started on two threads at the same instant, and display requests racing the writer's own request for
// its pixmap. Whatever happens, the target holds its old content or the complete new file, and nothing
// waits forever.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DevelopableZrw.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentWriter.h"
#include "HfExportParameters.h"
#include "HfNotificationCodes.h"
#include "KxfContext.h"
#include "RawFixture.h"
#include "XpPathUtil.h"
#include "XpJpegTestSupport.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "plat/AtomicFile.h"
#include "support/HfChildProcess.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFileSystem.h"


namespace
{

using hftest::CommandOutput;
using hftest::MakeUnwritable;

using Clock = std::chrono::steady_clock;

// An upper bound for anything that may hang, not an expected duration. Each wait counts it from
// its own start, so a test with several waits can last longer than this.
constexpr auto kLimit = std::chrono::seconds(120);
// Plain text that no picture reader accepts, so a target holding it cannot be mistaken for a
// finished export.
const std::string kOld = "the old content of the target";

// Builds a raw file in memory that the program can develop, and returns it as a string because the
// file helpers take their content that way.
std::string Generated(long width, long height)
{
    const rawfixture::Bytes bytes = rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(width, height));
    return std::string(bytes.begin(), bytes.end());
}

bool DecodesAsJpeg(const std::string& path)
{
    // For a colour picture djpeg writes a binary PPM, which begins with "P6". A grey picture would
    // begin with "P5" and count as a failure here, as does a file djpeg refuses. The quotes let
    // the path hold spaces.
    return CommandOutput("djpeg -pnm '" + path + "' | head -c 2") == "P6";
}

// "EXP", five digits, ".JPG".
bool IsExportName(const std::string& name)
{
    // Three letters, five digits and four characters of extension make 12, as in "EXP00042.JPG".
    // The length is tested first, which keeps the iterators of the digit check inside the string.
    return name.size() == 12 && name.starts_with("EXP") && name.ends_with(".JPG") &&
           std::all_of(name.begin() + 3, name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// A small picture in a kind the readers refuse: a TIFF compressed or with a fourth sample, a CMYK JPEG.
std::string TiffOf(uint16_t compression, uint16_t samples)
{
    // With 3 samples the strip is 64 * 48 * 3 = 9216 equal bytes. They are plain even when the
    // compression tag says otherwise, so a reader has to refuse the file by its tags and not by
    // failing to unpack it.
    const long width = 64;
    const long height = 48;
    rawfixture::TiffLayout layout;
    const int ifd = layout.AddIfd();
    layout.Long(ifd, 256, {static_cast<uint32_t>(width)});
    layout.Long(ifd, 257, {static_cast<uint32_t>(height)});
    // TIFF wants one bit depth per sample, hence a vector as long as the sample count.
    layout.Short(ifd, 258, std::vector<uint16_t>(samples, 8));
    layout.Short(ifd, 259, {compression});
    layout.Short(ifd, 262, {2});
    layout.BlobRef(ifd, 273, layout.AddBlob(rawfixture::Bytes(static_cast<std::size_t>(width * height * samples), 90)));
    layout.Short(ifd, 277, {samples});
    // The rows per strip equal the height, so the picture is a single strip and one offset and one
    // byte count are enough.
    layout.Long(ifd, 278, {static_cast<uint32_t>(height)});
    layout.Long(ifd, 279, {static_cast<uint32_t>(width * height * samples)});
    layout.Short(ifd, 284, {1});
    // A fourth sample beyond RGB has to be declared as an extra one; the value 2 marks it as
    // unassociated alpha.
    if (samples == 4)
        layout.Short(ifd, 338, {2});
    const rawfixture::Bytes bytes = layout.Build();
    return std::string(bytes.begin(), bytes.end());
}

std::string CmykJpeg()
{
    // Four components make a row of 64 * 4 = 256 bytes, all filled with the same value, since the
    // test needs the colour model and not a picture.
    const std::vector<unsigned char> bytes = xptest::Encode(
        64, 48, 4, JCS_CMYK, [](jpeg_compress_struct&) {},
        [](long, unsigned char* row) { std::fill(row, row + 64 * 4, static_cast<unsigned char>(40)); });
    return std::string(bytes.begin(), bytes.end());
}

// The program's last words name the code: "error 0x" and hexadecimal digits.
bool NamesACode(const std::string& errors)
{
    // The searched text is 8 characters long, so the first digit stands at that offset. The length
    // test covers output that ends right after "0x", and the cast keeps isxdigit defined for
    // negative char values.
    const std::size_t at = errors.find("error 0x");
    return at != std::string::npos && at + 8 < errors.size() && std::isxdigit(static_cast<unsigned char>(errors[at + 8]));
}

// The export program running as a child, its standard error into a file.
class Export : public hftest::ChildProcess
{
public:
    // The child runs from construction on, and there is no separate start call. Tests pass the
    // same error file again and again, so its text has to be read before the next child is
    // created.
    Export(const std::vector<std::string>& arguments, const std::string& errors)
        : ChildProcess(HF_EXPORT_PROGRAM, arguments, errors)
    {
    }
    // Puts the common time limit on the wait, so a program that hangs fails its test instead of
    // blocking the run.
    int Finish() { return ChildProcess::Finish(kLimit); }
};

// Polls on the calling thread. The condition is tested before the clock, so one that already holds
// gives true even at the limit; false means that the time ran out.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = Clock::now() + kLimit;
    while (!done())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const hftest::Texts kStrings = {
    {"Strings/ApplicationName", "Fault Test"},
    {"Strings/Quality/HighValue", "90"},
    {"Messages/NotDisplayedAgain", "Do not show again"},
};

// Serves two sorts of test. Some run the export program as a child and never start an application
// here; others call StartBrowser and work through the controller in this process. The clean-up has
// to cope with both.
class ExportFaults : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, before its folder is used to make the output folder. An empty
        // name passed to Out gives that folder itself.
        hftest::ApplicationTest::SetUp();
        std::filesystem::create_directories(Out(""));
    }
    void TearDown() override
    {
        // Tests that only ran child processes have no application, and then there is no controller
        // to ask. Otherwise the documents are closed and released while the application still
        // exists, before the base class ends it.
        if (HfGetApplication() != nullptr)
        {
            for (const XpSharedPtr<HfDocument>& document : m_documents)
                controller().CloseDocument(document);
            m_documents.clear();
        }
        hftest::ApplicationTest::TearDown();
        // The worker count is static and would outlive the test, so the number chosen by
        // StartBrowser is taken back here.
        HfConvertManager::SetWorkerCountForTesting(0);
    }

    std::string Out(const std::string& name) { return m_folder.Path("out/" + name); }
    // The file has a fixed name inside the output folder, so a test that calls this must expect
    // DSC00001.ZRW in listings of that folder.
    std::string Source(long width, long height)
    {
        const std::string path = Out("DSC00001.ZRW");
        EXPECT_TRUE(xptest::WriteFile(path, Generated(width, height)));
        return path;
    }
    std::string Errors() { return xptest::ReadFile(m_folder.Path("errors.txt")); }
    // The options come first, then the output, and the input last as the one argument without a
    // name.
    std::vector<std::string> Arguments(const std::vector<std::string>& options, const std::string& target,
                                       const std::string& source)
    {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--output", target, source});
        return arguments;
    }

    // ---- In this process ----------------------------------------------------------------------------
    void StartBrowser(long workers)
    {
        // The texts and the worker count are put in place before the application starts, and the
        // prompt answer is attached after it, because that call needs the application object.
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", kStrings);
        HfConvertManager::SetWorkerCountForTesting(workers);
        Start(HfProgramKind::Browser);
        // A failed export is an outcome here, so its message is answered whatever it says.
        HfGetApplication()->SetAdapterPointers(&AnswerEveryPrompt, nullptr, nullptr);
    }
    static bool AnswerEveryPrompt(XpSharedPtr<HfNotification> notification, void*)
    {
        // Anything other than a prompt is declined with false. A prompt is completed with OK at
        // once, since nobody is there to press a button.
        auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(notification.get());
        if (prompt == nullptr)
            return false;
        prompt->Complete(xfPromptButtonOK);
        return true;
    }
    HfDocumentController& controller() { return *HfGetDocumentController(); }
    // Remembers the opened document so that TearDown can close it. On failure the code is printed
    // and a null pointer comes back, which callers have to test before going on.
    XpSharedPtr<HfDocument> Open(const std::string& name, long width, long height)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, Generated(width, height)));
        long error = 0;
        XpSharedPtr<HfDocument> document = controller().OpenDocument(path.c_str(), error, nullptr);
        EXPECT_TRUE(document) << std::hex << error;
        if (document)
            m_documents.push_back(document);
        return document;
    }
    // The writer's completion code once its thread has ended; -1 when it did not end within the limit.
    static long Finish(const XpSharedPtr<HfDocument>& document)
    {
        // The local pointer keeps the writer alive during the wait, even if the document lets go
        // of it. A document without a writer also gives -1, so 0 always means a finished,
        // successful save.
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        if (!writer)
            return -1;
        if (!WaitUntil([&] { return writer->WasCompleted(); }))
            return -1;
        return writer->GetCompleteCode();
    }

    std::vector<XpSharedPtr<HfDocument>> m_documents;
};

// ---- The export program killed during a save -----------------------------------------------------

TEST_F(ExportFaults, AKillDuringEachSaveLeavesTheOldTargetAndOnlyTheKilledWritersTemporary)
{
    // A large picture keeps the temporary file open longer, which gives the kill a real chance to
    // land during the write.
    const std::string source = Source(2400, 1600);
    struct Case
    {
        const char* target;
        std::vector<std::string> options;
        std::function<bool(const std::string&)> isNew; // the complete new file
    };
    // Each format brings its own proof of a complete save: the JPEG decodes, the TIFF reports 16
    // bits per sample, and the raw file can be opened again. The old text passes none of them.
    const std::vector<Case> cases = {
        {"out.jpg", {"--format", "jpeg", "--quality", "3"}, DecodesAsJpeg},
        {"out.tif",
         {"--format", "tiff", "--bits", "16", "--colour-space", "wide-gamut-d50"},
         [](const std::string& path) {
             return CommandOutput("tiffinfo '" + path + "' 2>&1").find("Bits/Sample: 16") != std::string::npos;
         }},
        {"out.ZRW",
         {"--format", "raw"},
         [](const std::string& path) {
             tavu_ostrel_utility::KXF reopened(false);
             return reopened.Open(path.c_str(), true) == tavu_morvane::ErrorNone;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        // Each format has its own folder, away from the source, so the listing shows nothing but
        // the target and what a writer left.
        const std::string folder = m_folder.Path(std::string("kill-") + c.target);
        std::filesystem::create_directories(folder);
        const std::string target = folder + "/" + c.target;
        const std::set<std::string> before = {c.target};
        // The kill must come while the temporary is written: the program is stopped as soon as one
        // holds data, and killed when it still does. A save that won the race is simply run again.
        bool killedWhileWriting = false;
        for (int attempt = 0; attempt < 5 && !killedWhileWriting; ++attempt)
        {
            // Written again on each attempt, because a save that finished before the kill has
            // already replaced the old content.
            ASSERT_TRUE(xptest::WriteFile(target, kOld));
            Export child(Arguments(c.options, target, source), m_folder.Path("errors.txt"));
            ASSERT_TRUE(child.Started());
            killedWhileWriting = hftest::KillWhileWriting(child, folder, kLimit);
            // The child must be gone before the folder is examined, otherwise it could still
            // change what is compared below.
            ASSERT_TRUE(child.Poll()) << "the export did not end";
        }
        ASSERT_TRUE(killedWhileWriting) << "every save ended before it could be killed";

        EXPECT_EQ(xptest::ReadFile(target), kOld);
        // A killed writer cannot remove its temporary: that one stays, and nothing else.
        const std::set<std::string> left = hftest::WriterTemporaries(folder);
        // Exactly one, even after several attempts: a save that completed has to have taken its
        // own temporary away.
        EXPECT_EQ(left.size(), 1u);
        std::set<std::string> expected = before;
        expected.insert(left.begin(), left.end());
        EXPECT_EQ(xptest::Names(folder), expected);

        // The next save into the folder removes what the killed one left.
        Export again(Arguments(c.options, target, source), m_folder.Path("errors.txt"));
        // The same target is saved once more, this time to the end. The listing is then back to
        // the target alone, which proves that the leftover was removed too.
        EXPECT_EQ(again.Finish(), 0) << Errors();
        EXPECT_TRUE(c.isNew(target));
        EXPECT_EQ(xptest::Names(folder), before);
    }
}

// ---- Failures the program reports --------------------------------------------------------------

TEST_F(ExportFaults, AReadOnlyTargetFailsWithItsCodeAndIsLeftAsItWas)
{
    const std::string source = Source(600, 400);
    const std::string target = Out("locked.jpg");
    ASSERT_TRUE(xptest::WriteFile(target, kOld));
    // Ordinary permissions do not stop root from writing, so the test is skipped where the file
    // cannot be locked by other means.
    if (!MakeUnwritable(target, true))
        GTEST_SKIP() << "this file system cannot make a file unwritable for root";
    struct stat before{};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    Export child(Arguments({"--format", "jpeg"}, target, source), m_folder.Path("errors.txt"));
    const int status = child.Finish();
    struct stat after{};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // The lock is lifted before the results are judged, so that the temporary folder can be
    // deleted whatever they are.
    MakeUnwritable(target, false);

    EXPECT_EQ(status, 1);
    EXPECT_NE(Errors().find("error 0x8108"), std::string::npos) << Errors();
    EXPECT_EQ(xptest::ReadFile(target), kOld);
    // Seconds and nanoseconds are both compared, so even a rewrite with identical bytes would show
    // as a newer time.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(xptest::Names(Out("")), (std::set<std::string>{"DSC00001.ZRW", "locked.jpg"}));
}

TEST_F(ExportFaults, AnInputThatDoesNotOpenFailsWithACodeAndWritesNothing)
{
    struct Case
    {
        const char* input;
        std::string content;        // none: the file does not exist, or is the node below
        const char* node = nullptr; // "fifo", or a symbolic link to the device named
    };
    // The cut file keeps 300 bytes of a real raw file, so it starts correctly and then ends. An
    // empty content together with no node leaves the path missing.
    const std::vector<Case> cases = {
        {"missing.ZRW", ""},
        {"notes.txt", "not an image"},
        {"cut.ZRW", Generated(600, 400).substr(0, 300)},
        // Neither waits for a writer nor reads for ever.
        {"fifo.JPG", "", "fifo"},
        {"fifo.tif", "", "fifo"},
        {"fifo.ZRW", "", "fifo"},
        {"zero.JPG", "", "/dev/zero"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        const std::string input = m_folder.Path(c.input);
        if (!c.content.empty())
        {
            ASSERT_TRUE(xptest::WriteFile(input, c.content));
        }
        if (c.node != nullptr)
        {
            // Both calls return 0 on success, so one comparison covers the FIFO and the symbolic
            // link.
            ASSERT_EQ(std::string(c.node) == "fifo" ? ::mkfifo(input.c_str(), 0600)
                                                    : ::symlink(c.node, input.c_str()),
                      0);
        }
        Export child(Arguments({}, Out("never.jpg"), input), m_folder.Path("errors.txt"));
        EXPECT_EQ(child.Finish(), 1);
        EXPECT_TRUE(NamesACode(Errors())) << Errors();
        // The inputs lie outside the output folder, so it must be entirely empty, with neither a
        // target nor a temporary in it.
        EXPECT_TRUE(xptest::Names(Out("")).empty());
        if (!c.content.empty())
        {
            EXPECT_EQ(xptest::ReadFile(input), c.content);
        }
    }
}

// ---- The command line ----------------------------------------------------------------------------

TEST_F(ExportFaults, AWrongCommandLineIsRefusedWithTwoBeforeAnythingIsWritten)
{
    const std::string source = Source(600, 400);
    struct Case
    {
        std::vector<std::string> options;
        const char* target;
        const char* says;
    };
    // The rows cover values that do not exist, options that do not fit the output's format, a
    // format that disagrees with the extension, and names from which no format can be told. The
    // format may come from the extension, so "--bits" with "a.jpg" is refused without "--format".
    const std::vector<Case> cases = {
        {{"--colour-space", "wide-gamut-d65"}, "a.jpg", "unknown colour space"},
        {{"--colour-space", "cmyk"}, "a.jpg", "unknown colour space"},
        {{"--format", "png"}, "a.jpg", "unknown format"},
        {{"--quality", "4"}, "a.jpg", "quality is 0, 1, 2 or 3"},
        {{"--bits", "12"}, "a.tif", "8 or 16"},
        {{"--bits", "16"}, "a.jpg", "--bits applies to TIFF only"},
        {{"--bits", "8", "--format", "raw"}, "a.ZRW", "--bits applies to TIFF only"},
        {{"--quality", "1"}, "a.tif", "--quality applies to JPEG only"},
        {{"--colour-space", "srgb"}, "a.ZRW", "does not apply to raw"},
        {{"--format", "tiff"}, "a.jpg", "contradicts"},
        {{"--format", "jpeg"}, "a.TIFF", "contradicts"},
        {{"--format", "raw"}, "a.JPEG", "contradicts"},
        {{}, "a.png", "give --format"},
        {{}, "a", "give --format"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target + (c.options.empty() ? std::string() : " " + c.options[0] + " " + c.options[1]));
        Export child(Arguments(c.options, Out(c.target), source), m_folder.Path("errors.txt"));
        // Code 2 keeps a wrong command line apart from an export that failed, which gives 1. The
        // message also has to point to the help.
        EXPECT_EQ(child.Finish(), 2);
        EXPECT_NE(Errors().find(c.says), std::string::npos) << Errors();
        EXPECT_NE(Errors().find("--help"), std::string::npos) << Errors();
    }
    Export withoutOutput({source}, m_folder.Path("errors.txt"));
    EXPECT_EQ(withoutOutput.Finish(), 2);
    // Listed once after all the refusals: the source is still alone, so none of them created a
    // file.
    EXPECT_EQ(xptest::Names(Out("")), (std::set<std::string>{"DSC00001.ZRW"}));

    for (const char* asked : {"--help", "--version"})
    {
        Export child({asked}, m_folder.Path("errors.txt"));
        EXPECT_EQ(child.Finish(), 0) << asked;
    }
    // Export captures standard error, while the help is read through CommandOutput.
    const std::string help = CommandOutput(std::string(HF_EXPORT_PROGRAM) + " --help");
    for (const char* code : {"0 written", "1 the export failed", "2 wrong command line", "130", "143"})
        EXPECT_NE(help.find(code), std::string::npos) << code << " in\n" << help;
    // The first row above shows that this colour space is refused, so the help must not offer it.
    EXPECT_EQ(help.find("wide-gamut-d65"), std::string::npos);
    EXPECT_TRUE(CommandOutput(std::string(HF_EXPORT_PROGRAM) + " --version").starts_with("hfexport "));
}

TEST_F(ExportFaults, TheFormatFollowsTheOutputsExtensionInAnyCase)
{
    const std::string source = Source(600, 400);
    // Makes a checker for one bit depth. The inner lambda keeps just the pointer, which is valid
    // because the arguments are string literals.
    const auto tiffOf = [](const char* bits) {
        return [bits](const std::string& path) {
            return CommandOutput("tiffinfo '" + path + "' 2>&1").find(std::string("Bits/Sample: ") + bits) !=
                   std::string::npos;
        };
    };
    struct Case
    {
        std::vector<std::string> options;
        const char* target;
        std::function<bool(const std::string&)> isWritten;
    };
    // A TIFF without "--bits" comes out with 8 bits. The name "f.out" says nothing about a format,
    // so there the option decides, whereas a name such as "a.png" without the option is refused.
    const std::vector<Case> cases = {
        {{}, "b.jpeg", DecodesAsJpeg},
        {{"--format", "jpeg", "--quality", "3"}, "c.JPG", DecodesAsJpeg},
        {{}, "d.TIF", tiffOf("8")},
        {{"--bits", "16"}, "e.tiff", tiffOf("16")},
        {{"--format", "jpeg"}, "f.out", DecodesAsJpeg},
        {{},
         "g.zrw",
         [](const std::string& path) {
             tavu_ostrel_utility::KXF reopened(false);
             return reopened.Open(path.c_str(), true) == tavu_morvane::ErrorNone;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        Export child(Arguments(c.options, Out(c.target), source), m_folder.Path("errors.txt"));
        ASSERT_EQ(child.Finish(), 0) << Errors();
        EXPECT_TRUE(c.isWritten(Out(c.target)));
    }
}

TEST_F(ExportFaults, AnOutputThatNamesTheInputIsRefusedWhateverItsSpelling)
{
    const std::string folder = m_folder.Path("same");
    std::filesystem::create_directories(folder);
    const std::string raw = folder + "/in.ZRW";
    ASSERT_TRUE(xptest::WriteFile(raw, Generated(600, 400)));
    // The first export supplies a JPEG, so the refusal can be tried with a second kind of input.
    Export first(Arguments({}, folder + "/in.jpg", raw), m_folder.Path("errors.txt"));
    ASSERT_EQ(first.Finish(), 0) << Errors();
    const std::string jpeg = folder + "/in.jpg";
    // A hard link is the same file under an unrelated name, so comparing paths cannot find it; the
    // identity of the file has to be compared. The symbolic link next to it is resolved relative
    // to its own folder.
    ASSERT_EQ(::link(raw.c_str(), (folder + "/hard.ZRW").c_str()), 0);
    ASSERT_EQ(::symlink("in.jpg", (folder + "/link.jpg").c_str()), 0);
    // Taken after the links are made, so the four names in.ZRW, in.jpg, hard.ZRW and link.jpg are
    // the state each case must preserve.
    const std::set<std::string> names = xptest::Names(folder);
    const std::string rawBytes = xptest::ReadFile(raw);
    const std::string jpegBytes = xptest::ReadFile(jpeg);

    struct Case
    {
        std::string input;
        std::string output;
    };
    // The spellings use ".", "..", a doubled slash and both sorts of link. The links are tried as
    // output and as input, because the check must work in either direction.
    const std::vector<Case> cases = {
        {raw, raw},
        {raw, folder + "/./in.ZRW"},
        {raw, folder + "/../same//in.ZRW"},
        {raw, folder + "/hard.ZRW"},
        {folder + "/hard.ZRW", raw},
        {jpeg, jpeg},
        {jpeg, folder + "/./in.jpg"},
        {jpeg, folder + "/link.jpg"},
        {folder + "/link.jpg", jpeg},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input + " -> " + c.output);
        Export child(Arguments({}, c.output, c.input), m_folder.Path("errors.txt"));
        EXPECT_EQ(child.Finish(), 1);
        EXPECT_NE(Errors().find("the output is the input file; nothing written"), std::string::npos) << Errors();
        EXPECT_EQ(xptest::Names(folder), names);
        // Both files are compared in every case, since a write through a link would show up under
        // the other name.
        EXPECT_EQ(xptest::ReadFile(raw), rawBytes);
        EXPECT_EQ(xptest::ReadFile(jpeg), jpegBytes);
    }
}

TEST_F(ExportFaults, EachRefusalAndFailureSaysItsCause)
{
    const std::string source = Source(600, 400);
    // A folder with a picture's extension: the format can be told from the name, so the refusal
    // has to come from its being a folder.
    std::filesystem::create_directories(Out("folder.jpg"));
    const std::string in = m_folder.Path("in/");
    std::filesystem::create_directories(in);
    ASSERT_TRUE(xptest::WriteFile(in + "lzw.tif", TiffOf(5, 3)));
    ASSERT_TRUE(xptest::WriteFile(in + "rgba.tif", TiffOf(1, 4)));
    ASSERT_TRUE(xptest::WriteFile(in + "cmyk.jpg", CmykJpeg()));
    ASSERT_TRUE(xptest::WriteFile(in + "notes.txt", "not an image"));
    struct Case
    {
        std::string input;
        std::string output;
        const char* says;
    };
    // A regular file used as a parent folder gets the same message as an absent folder. The two
    // TIFF files fail for different reasons, compression and alpha, and share one message that
    // names both.
    const std::vector<Case> cases = {
        {in + "missing.jpg", Out("x.jpg"), "not found: "},
        {in + "missing.ZRW", Out("x.jpg"), "not found: "},
        {in + "missing.tif", Out("x.tif"), "not found: "},
        {source, Out("absent/x.jpg"), "no such output folder: "},
        {source, Out("DSC00001.ZRW/x.jpg"), "no such output folder: "},
        {source, Out("folder.jpg"), "the output is a folder: "},
        {source, Out("folder.jpg/"), "the output is a folder: "},
        {in + "lzw.tif", Out("x.jpg"), "TIFF files uncompressed RGB without alpha"},
        {in + "rgba.tif", Out("x.jpg"), "TIFF files uncompressed RGB without alpha"},
        {in + "cmyk.jpg", Out("x.jpg"), "JPEG files must be YCbCr or grey (not CMYK"},
        {in + "notes.txt", Out("x.jpg"), "not a file this program can open"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input + " -> " + c.output);
        Export child(Arguments({}, c.output, c.input), m_folder.Path("errors.txt"));
        EXPECT_EQ(child.Finish(), 1);
        EXPECT_NE(Errors().find(c.says), std::string::npos) << Errors();
        // The same two names after each case mean that no refusal left a target or a temporary
        // behind.
        EXPECT_EQ(xptest::Names(Out("")), (std::set<std::string>{"DSC00001.ZRW", "folder.jpg"}));
    }
}

TEST_F(ExportFaults, ACutShortJpegExportsWhatItHoldsWithAWarning)
{
    const std::string source = Source(600, 400);
    Export whole(Arguments({}, Out("whole.jpg"), source), m_folder.Path("errors.txt"));
    ASSERT_EQ(whole.Finish(), 0) << Errors();
    const std::string bytes = xptest::ReadFile(Out("whole.jpg"));
    // Cut in the middle of the main picture's scan: its segments are walked to the scan, which the
    // picture's end marker closes (the maker's screennail record follows).
    std::size_t scan = 2;
    // A JPEG segment is a two-byte marker and a big-endian length that counts itself but not the
    // marker. Length bytes 00 10 therefore move on by 2 + 16 = 18. The walk starts behind the
    // two-byte start marker and stops at 0xDA, the start of the scan.
    while (scan + 4 <= bytes.size() && static_cast<unsigned char>(bytes[scan + 1]) != 0xDA)
        scan += 2 + (static_cast<unsigned char>(bytes[scan + 2]) << 8 | static_cast<unsigned char>(bytes[scan + 3]));
    // Within scan data a byte FF is followed by 00 or a restart marker, so the first FF D9 found
    // from here closes this picture.
    const std::size_t end = bytes.find("\xFF\xD9", scan);
    ASSERT_NE(end, std::string::npos);
    // Keeps the headers and half of the scan. With the scan at 600 and its end at 10600, the cut
    // file has 600 + 5000 = 5600 bytes.
    ASSERT_TRUE(xptest::WriteFile(Out("cut.jpg"), bytes.substr(0, scan + (end - scan) / 2)));

    Export cut(Arguments({}, Out("fromcut.jpg"), Out("cut.jpg")), m_folder.Path("errors.txt"));
    // A damaged input is still a success with code 0; the warning on standard error is what tells
    // the user, and it gives the file name without its folder.
    EXPECT_EQ(cut.Finish(), 0) << Errors();
    EXPECT_NE(Errors().find("warning: cut.jpg is damaged or cut short"), std::string::npos) << Errors();
    EXPECT_TRUE(DecodesAsJpeg(Out("fromcut.jpg")));

    Export again(Arguments({}, Out("fromwhole.jpg"), Out("whole.jpg")), m_folder.Path("errors.txt"));
    EXPECT_EQ(again.Finish(), 0) << Errors();
    // The uncut file must cause no output at all, so the warning above belongs to the cut and not
    // to files of this kind.
    EXPECT_EQ(Errors(), "");
}

TEST_F(ExportFaults, SigintAndSigtermStopTheWriterAndRemoveItsTemporary)
{
#if defined(__SANITIZE_THREAD__)
    // The race checker holds a signal back until the program next calls into it, so when the signal
    // arrives cannot be arranged, and its leak check turns a stopped program's exit status into its own.
    GTEST_SKIP() << "signals are deferred by the race checker";
#endif
    // At 16 bits per sample a picture of this size takes a while to write, which leaves time to
    // catch the temporary before it is renamed.
    const std::string source = Source(4000, 3000);
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        const std::string folder = m_folder.Path("signal-" + std::to_string(signal));
        std::filesystem::create_directories(folder);
        const std::string target = folder + "/out.tif";
        // The signal comes while the writer's temporary holds data: the program is stopped as soon as
        // one does, and signalled when it still does. A save that won the race is simply run again.
        bool signalledWhileWriting = false;
        for (int attempt = 0; attempt < 5 && !signalledWhileWriting; ++attempt)
        {
            // Clears what an earlier attempt completed, so a file found at the end comes from this
            // attempt. Removing a file that is absent is not an error.
            std::filesystem::remove(target);
            Export child(Arguments({"--bits", "16"}, target, source), m_folder.Path("errors.txt"));
            ASSERT_TRUE(child.Started());
            ASSERT_TRUE(WaitUntil([&] {
                for (const std::string& name : hftest::WriterTemporaries(folder))
                {
                    // The temporary may be renamed between the listing and this call. The overload
                    // with an error code does not throw then, and the state is looked at again
                    // once the program is stopped.
                    std::error_code error;
                    if (std::filesystem::file_size(folder + "/" + name, error) > 0)
                        return true;
                }
                // The wait also ends when the program does, otherwise a save that finished quickly
                // would use up the whole time limit.
                return child.Poll().has_value();
            }));
            if (child.Poll())
                continue;
            // A stopped program cannot rename its temporary while the folder is listed, so the
            // answer still holds when the signal is sent.
            child.Signal(SIGSTOP);
            signalledWhileWriting = !hftest::WriterTemporaries(folder).empty();
            if (signalledWhileWriting)
                child.Signal(signal);
            // Sent in either case: a stopped program would never end, and the signal sent before
            // stays pending until it continues.
            child.Signal(SIGCONT);
            const int status = child.Finish();
            if (!signalledWhileWriting)
                continue;
            // The usual shell convention, 130 for SIGINT and 143 for SIGTERM, which are also the
            // codes the help text lists.
            EXPECT_EQ(status, 128 + signal) << Errors();
            EXPECT_NE(Errors().find("hfexport: stopped"), std::string::npos) << Errors();
            EXPECT_TRUE(hftest::WriterTemporaries(folder).empty());
            // Only a rename already under way when the signal came may have put the file in place.
            const std::set<std::string> left = xptest::Names(folder);
            EXPECT_TRUE(left.empty() || left == std::set<std::string>{"out.tif"});
        }
        EXPECT_TRUE(signalledWhileWriting) << "every save ended before the signal";
    }
}

// A FIFO or a device node at the output path is no file to replace: the export refuses it before writing,
// the node stays what it was and no temporary is left, for each writer.
TEST_F(ExportFaults, AFifoOrADeviceAtTheOutputIsLeftAsItWasAndNothingIsWritten)
{
    const std::string source = Source(600, 400);
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        mode_t node;
    };
    const Case cases[] = {
        {"fifo.jpg", {"--format", "jpeg"}, S_IFIFO}, {"fifo.tif", {"--format", "tiff"}, S_IFIFO},
        {"fifo.ZRW", {"--format", "raw"}, S_IFIFO},  {"null.jpg", {"--format", "jpeg"}, S_IFCHR},
        {"null.tif", {"--format", "tiff"}, S_IFCHR}, {"null.ZRW", {"--format", "raw"}, S_IFCHR},
    };
    bool devicesMade = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string target = Out(c.name);
        // The numbers of the null device: a node that swallows what a faulty writer would put into it.
        if (::mknod(target.c_str(), c.node | 0600, c.node == S_IFCHR ? ::makedev(1, 3) : 0) != 0)
        {
            // Making a device node needs privileges, so failure there is accepted and remembered.
            // A FIFO needs none, so its failure is a real error.
            ASSERT_EQ(c.node, S_IFCHR) << std::strerror(errno);
            devicesMade = false;
            continue;
        }
        Export child(Arguments(c.options, target, source), m_folder.Path("errors.txt"));
        EXPECT_EQ(child.Finish(), 1);
        EXPECT_NE(Errors().find("error 0x8118"), std::string::npos) << Errors();
        struct stat st
        {
        };
        // The node itself is examined without following links. Its type bits show whether a
        // regular file was renamed over it.
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.node);
        EXPECT_EQ(xptest::Names(Out("")), (std::set<std::string>{"DSC00001.ZRW", c.name}));
        // Removed at the end of each case, because the listing above expects just the source and
        // the current node.
        ASSERT_EQ(::unlink(target.c_str()), 0);
    }
    // Skipping comes after the loop, so the FIFO cases have been checked by then and a failure
    // among them still counts.
    if (!devicesMade)
        GTEST_SKIP() << "device nodes cannot be made here: only the FIFOs were tried";
}

// ---- In one process ----------------------------------------------------------------------------

TEST_F(ExportFaults, ExportsForARegisteredApplicationStartedAtTheSameInstantNeverShareAName)
{
    // Set before the application starts and before the temporary path is asked for, so the exports
    // land in a folder that holds nothing else.
    xptest::ScopedEnv temporary("TMPDIR", m_folder.Path("tmp"));
    std::filesystem::create_directories(m_folder.Path("tmp"));
    StartBrowser(4);
    // Two documents, because each one's writer is looked up through the document and both saves of
    // a round must be followed separately.
    const XpSharedPtr<HfDocument> first = Open("first.ZRW", 600, 400);
    const XpSharedPtr<HfDocument> second = Open("second.ZRW", 600, 400);
    ASSERT_TRUE(first && second);
    const std::string folder = hftest::S(XpPathUtil::GetPath(XpPathUtil::PathTemporary, true));
    ASSERT_FALSE(folder.empty());

    HfExportParameters parameters;
    parameters.SetType(hfDocumentTypeJPEG);
    parameters.SetColorSpace(hfColorSpaceSRGB);
    parameters.SetQuality(hfQualityHigh);
    parameters.SetStoreImageArea(hfStoreImageAreaWhole);
    // Two threads released together each choose a name while the other does: only the exclusive
    // creation of the name keeps them apart, round after round.
    std::set<std::string> names;
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        XpStringT<char> paths[2];
        long codes[2] = {-1, -1};
        // Both threads wait at the counter until the other has arrived. Each writes to its own
        // element of the codes and paths, which are read after the joins, so no lock is needed.
        auto save = [&](int index, const XpSharedPtr<HfDocument>& document) {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            codes[index] = controller().SaveDocumentForRegisteredApplication(document, parameters, paths[index]);
        };
        std::thread one(save, 0, first);
        std::thread two(save, 1, second);
        one.join();
        two.join();
        // A 0 here means that the save was started and its name chosen; the writing itself goes on
        // in the writer's thread.
        ASSERT_EQ(codes[0], 0);
        ASSERT_EQ(codes[1], 0);
        EXPECT_NE(hftest::S(paths[0]), hftest::S(paths[1]));
        // Both writers have to end before the files are decoded and before the next round starts
        // new saves on the same documents.
        EXPECT_EQ(Finish(first), 0);
        EXPECT_EQ(Finish(second), 0);
        for (const XpStringT<char>& path : paths)
        {
            const std::filesystem::path written = hftest::S(path);
            EXPECT_EQ(written.parent_path().string(), folder);
            EXPECT_TRUE(IsExportName(written.filename().string())) << written;
            EXPECT_TRUE(DecodesAsJpeg(written.string())) << written;
            names.insert(written.filename().string());
        }
    }
    // Every export kept its own file: none was written over by another.
    EXPECT_EQ(names.size(), 16u);
    // Comparing the whole folder also shows that no temporary file or unused name is left.
    EXPECT_EQ(xptest::Names(folder), names);
}

TEST_F(ExportFaults, DisplayRequestsRacingTheWritersRequestNeverLeaveItWaiting)
{
    StartBrowser(2);
    const XpSharedPtr<HfDocument> document = Open("develop.ZRW", 1200, 800);
    ASSERT_TRUE(document);
    HfDocumentController::hfNeedPixmapParameters display;
    display.m_pixmapType = hfPixmapTypeCache7;
    display.m_imageType = hfImageTypeMain;
    display.m_colorSpace = hfColorSpaceSRGB;
    display.m_resolution = hfImageResolutionBrowserFull;
    display.m_singleResolution = true;
    display.m_effectFlags = 7;

    // The old content is written again in each round, so a failed save can be told from the result
    // of the round before.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const std::string target = Out("raced.jpg");
        ASSERT_TRUE(xptest::WriteFile(target, kOld));
        // A display conversion of the writer's own level is running when the writer asks for its pixmap,
        // and new ones keep coming, as a view scrolled over the picture asks for them, until it is done.
        display.m_visibleRect = XpRectTemplate<long>(0, 0, 300, 200);
        controller().NeedPixmap(document, display, false);
        ASSERT_EQ(controller().SaveDocumentAsJPEG(false, document, target.c_str(), hfColorSpaceSRGB,
                                                  hfStoreImageAreaWhole, hfQualityHigh),
                  0);
        // Held here so that the questions below concern this writer, whatever the document does
        // with its own pointer.
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        ASSERT_TRUE(writer);
        const auto end = Clock::now() + kLimit;
        for (long step = 0; !writer->WasCompleted() && Clock::now() < end; ++step)
        {
            // The view moves over the picture without leaving it: left is at most 800 and ends at
            // 1100 of 1200, top is at most 590 and ends at 790 of 800.
            const long left = (step * 100) % 900;
            const long top = (step * 70) % 600;
            display.m_visibleRect = XpRectTemplate<long>(left, top, left + 300, top + 200);
            // Steps 2, 5, 8 and so on ask for the thumbnail level, so requests for another level
            // mix with those for the writer's.
            display.m_resolution = step % 3 == 2 ? hfImageResolutionThumbnail : hfImageResolutionBrowserFull;
            controller().NeedPixmap(document, display, false);
            // The pause spaces the requests out, so that they keep arriving for as long as the
            // writer works.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        // The last step may have left the thumbnail level set, and the next round has to begin
        // with a request at the full level.
        display.m_resolution = hfImageResolutionBrowserFull;
        ASSERT_TRUE(writer->WasCompleted()) << "the writer still waits";
        const long code = writer->GetCompleteCode();
        // The race may end in success or in a reported failure. What is required is that the code
        // matches the file: 0 with a picture that decodes, anything else with the old content
        // untouched.
        if (code == 0)
            EXPECT_TRUE(DecodesAsJpeg(target));
        else
            EXPECT_EQ(xptest::ReadFile(target), kOld) << std::hex << code;
        // The source was written outside this folder, so the target is the only name expected and
        // a leftover temporary would show.
        EXPECT_EQ(xptest::Names(Out("")), (std::set<std::string>{"raced.jpg"}));
    }
}

} // namespace
