// The document controller: opening from a path or a request, closing with its notifications and its
// bounded wait for stopped conversions, undo and redo, raising, the operation mode and the end of the
// dual preview, in the browser and, where it differs, in the converter. Prompts are answered by a
// scripted answerer; the opening tests run on the main thread of the headless loop.

#include "FirstGenFixture.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConverterDocumentModel.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentReader.h"
#include "HfNotificationCodes.h"
#include "HfTransaction.h"
#include "HfZRWConverter.h"
#include "HistoryFixture.h"
#include "NailFixture.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "plat/MainThreadQueue.h"
#include "plat/StandardFolders.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using hftest::S;
using namespace rawfixture;

namespace
{

// Prompts are recognised by their finished text, so these entries decide what the tests have to
// script: "Cannot open %s." for none.ZRW is answered under "Cannot open none.ZRW.". A message that
// has no entry here arrives as an empty text, which is why some scripts contain an answer for "".
const hftest::Texts kStrings = {
    {"Errors/DocumentRead/NonSupportedFile", "Cannot open %s."},
    {"Messages/DocumentRead/OpenJPEGFileAtFirst", "JPEG opened"},
    {"Messages/DocumentRead/OpenTIFFFileAtFirst", "TIFF opened"},
    {"Messages/NotDisplayedAgain", "Do not show again"},
    {"Warnings/DocumentRead/TryCorrect", "Repair %s?"},
    {"Warnings/DocumentRead/NotifyCorrected", "Repaired %s."},
};

// A camera file with picture versions 0 to 3, version 1 current.
Bytes RawFileWithVersions()
{
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = 256;
    d.height = 192;
    d.area[2] = 248;
    d.area[3] = 184;
    d.orientation = 1;
    ZrwMode mode;
    mode.name = "Standard";
    d.modes.push_back(mode);
    // The picture versions are appended last, behind the finished camera file and its extras; the
    // history block is built separately and does not alter the camera data.
    const Bytes camera =
        AddCameraExtras(MakeZrwFile(d), SolidJpeg(640, 428, {100, 100, 100}), "2025:01:02 03:04:05");
    HistoryDesc history;
    // Version 1 is neither the first nor the last of the four, so a reader that falls back to the
    // current version can be told from one that takes the first or the newest.
    history.current = 1;
    // The salt makes the versions differ in tags, dates and screennail. Salt 2, for instance,
    // gives the original date 2026:01:03, a modified time ending in :02 and a red value of 120.
    // The largest red value, 180 for salt 3, still fits in a byte.
    for (int salt = 0; salt < 4; ++salt)
    {
        HistoryVersion v;
        v.tags = SaneVersionTags(salt);
        v.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
        v.modified = "2026:02:03 04:05:0" + std::to_string(salt);
        v.screennail = SolidJpeg(800, 536, {Rgb{uint8_t(60 * salt), 90, 200}}, 95);
        history.versions.push_back(v);
    }
    return AppendHistory(camera, MakeHistoryBlock(history));
}

// An uncompressed 8-bit RGB TIFF of one strip, its last shortBy bytes cut off.
Bytes Tiff(long width, long height, int shortBy)
{
    // Three bytes per pixel without row padding: 30 by 20 pixels make 1800 bytes.
    Bytes pixels(static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    // The picture is described at its full size while shortBy bytes are missing at the end. With
    // 30 by 20 pixels and shortBy 10 the file holds 1790 of its 1800 pixel bytes, which is the
    // damage the repair tests rely on.
    return hftest::StripTiff(width, height, pixels, 0, {}, shortBy);
}

// Fixture for both programs: derived fixtures change only Kind(), and SetUp starts the matching
// application. Tests usually call Internal() once after their preparations to discard what these
// posted, act on the controller, and call Internal() again to compare the exact list of what the
// action posted.
class Controller : public hftest::ApplicationTest
{
protected:
    // The texts are registered before Start. Calling the virtual Kind() here reaches the derived
    // fixture, which it would not do from a constructor. The version map is static and outlives a
    // test, so it is emptied here as well as in TearDown.
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", kStrings);
        Start(Kind());
        HfDocumentReaderKXF::path_version_map.Clear();
    }
    void TearDown() override
    {
        // A test may have installed a model that lives on its own stack and is gone by now. The
        // global pointer to it is dropped before the application is taken down.
        HfSetConverterDocumentModel(nullptr);
        HfDocumentReaderKXF::path_version_map.Clear();
        hftest::ApplicationTest::TearDown();
    }
    virtual HfProgramKind Kind() const { return HfProgramKind::Browser; }

    HfDocumentController& controller() { return *HfGetDocumentController(); }
    // Returns the path even when writing failed: a function with a result cannot use ASSERT, so
    // the failure is only recorded and the caller goes on.
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    HfDocumentManager& manager() { return *HfGetDocumentManager(); }

    // The codes and documents of the internal notifications the user interface was handed since the
    // last call, once the queues are empty.
    std::vector<std::pair<hfNotificationCode, HfDocument*>> Internal()
    {
        // Draining comes first, because notifications are delivered on other threads and may still
        // be under way when a controller call returns. Without it an expected notification could
        // be missed, or turn up in the next call's list.
        Drain();
        std::vector<std::pair<hfNotificationCode, HfDocument*>> internal;
        const std::vector<XpSharedPtr<HfNotification>> seen = m_answerer.Seen();
        for (std::size_t i = m_consumed; i < seen.size(); ++i)
        {
            // Type 0 selects the internal notifications; prompts, such as the type 4 one for a
            // refused file, are left out. The markers that Drain posted are internal as well and
            // have to be skipped by their code.
            if (seen[i]->GetNotificationType() == 0 && seen[i]->GetId() != kDrainCode)
                internal.emplace_back(seen[i]->GetId(), seen[i]->GetDocument().get());
        }
        // Everything seen so far counts as consumed, including the entries that were filtered out,
        // so the next call reports only what came later.
        m_consumed = seen.size();
        return internal;
    }

private:
    // The code has to differ from every code that a test expects, since Internal() drops all
    // notifications that carry it.
    static constexpr hfNotificationCode kDrainCode = 99902;

    // Each dispatch thread delivers in posting order: one marker on each is seen after everything posted
    // before it.
    void Drain()
    {
        // Taken before the markers are posted. Markers of earlier calls lie below this index, as
        // each call returns only after seeing both of its own, so they cannot be counted again.
        const std::size_t before = m_answerer.Seen().size();
        // The waitable flag selects the dispatch thread, so one marker of each kind covers both.
        for (bool waitable : {false, true})
            HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                XpSharedPtr<HfDocument>(), kDrainCode, XpSharedPtr<HfObject>(), waitable, true)));
        // Two more notifications are the least that can arrive, but real ones may be among them.
        // With 5 seen before and one real notification pending, the wait for 7 can end with a
        // single marker; the loop then waits for 8 and finds the second.
        for (std::size_t count = before + 2;; ++count)
        {
            const std::vector<XpSharedPtr<HfNotification>> seen = m_answerer.WaitForCount(count);
            int markers = 0;
            for (std::size_t i = before; i < seen.size(); ++i)
                markers += seen[i]->GetId() == kDrainCode ? 1 : 0;
            if (markers == 2)
                return;
        }
    }

    // Index into the answerer's list of seen notifications, which the fixture treats as one that
    // only grows. Tests that read Seen() themselves do not move it.
    std::size_t m_consumed = 0;
};

// Documents by address: the test holds them.
using Posted = std::vector<std::pair<hfNotificationCode, HfDocument*>>;

// Writes what it did into a shared log.
class Logged : public HfCommand
{
public:
    // The log is kept by reference and must outlive the command. As commands stay in a document's
    // history, a test with a local log has to see that history emptied, by closing in the browser
    // or by ClearAllCommands.
    Logged(XpSharedPtr<HfDocument> document, std::vector<std::string>& log, std::string name)
        : HfCommand(document), m_log(log), m_name(std::move(name))
    {
    }
    hfNotificationCode GetId() const override { return 10005; }
    // Leaves no entry in the log, so the log shows undo and redo steps only.
    long Execute() override { return 0; }
    long Undo() override
    {
        m_log.push_back("undo " + m_name);
        return 0;
    }
    long Redo() override
    {
        m_log.push_back("redo " + m_name);
        return 0;
    }
    // Refuses to merge with a non-zero code, so commands executed one after another stay separate
    // entries: A, B and C need three undos.
    long MergeCommand(XpSharedPtr<HfCommand>) override { return 0x8000; }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// ---- Opening ------------------------------------------------------------------------------------------

// The request's path is decoded and its Version kept for the raw reader, whatever the file turns out to
// be; here an extension nobody reads, which the user is told about once per open.
TEST_F(Controller, ARequestLeavesItsVersionForTheReaderAndAnUnknownTypeIsRefused)
{
    const std::string folder = m_folder.Root();
    struct Case
    {
        std::string request;
        std::string path; // decoded
        bool stored;
        unsigned long version;
    };
    // The query is split off before decoding: in the second request %3F becomes a question mark
    // within the file name and does not start a query. Version is found at any position, but
    // XVersion is not taken for it. A missing or empty Version leaves 0 in the map, while -1
    // leaves no entry at all.
    const std::vector<Case> cases = {
        {folder + "/plain name.png", folder + "/plain name.png", true, 0},
        {folder + "/with%20space%3F.png?Command=1&Version=3", folder + "/with space?.png", true, 3},
        {folder + "/a.png?Version=-1&Command=1", folder + "/a.png", false, 0},
        {folder + "/b.png?Command=7", folder + "/b.png", true, 0},
        {folder + "/c.png?XVersion=9&Version=12", folder + "/c.png", true, 12},
        {folder + "/d.png?Version=", folder + "/d.png", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        const std::string name = c.path.substr(c.path.rfind('/') + 1);
        ASSERT_TRUE(xptest::WriteFile(c.path, "an image"));
        // Has to be scripted before the call: OpenDocument returns only after the prompt was
        // answered, as the check of WasCompleted() further down shows.
        m_answerer.Answer("Cannot open " + name + ".", xfPromptButtonOK);
        const std::size_t before = m_answerer.Seen().size();

        // Starts at a value that is neither success nor an expected code, so a call that leaves it
        // untouched is noticed.
        long error = -1;
        EXPECT_FALSE(controller().OpenDocument(c.request.c_str(), error, nullptr));
        EXPECT_EQ(error, 0x810D);
        EXPECT_EQ(manager().GetNumberOfDocuments(), 0);

        // Read without draining: the prompt was answered during the call, so it is already in the
        // list, and exactly one new entry means that the user was told once.
        const std::vector<XpSharedPtr<HfNotification>> seen = m_answerer.Seen();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back()->GetId(), hfNotifyRead);
        EXPECT_EQ(seen.back()->GetNotificationType(), 4);
        EXPECT_FALSE(seen.back()->GetDocument());
        EXPECT_TRUE(seen.back()->WasCompleted());

        // A start value that no case expects: a stored version 0 is thereby told from a version
        // that Take did not write.
        unsigned long version = 0xDEAD;
        EXPECT_EQ(HfDocumentReaderKXF::path_version_map.Take(c.path.c_str(), version), c.stored);
        if (c.stored)
        {
            EXPECT_EQ(version, c.version);
        }
        HfDocumentReaderKXF::path_version_map.Clear();
    }
}

TEST_F(Controller, ARawRequestShowsTheVersionItNames)
{
    const std::string path = Write("versions.ZRW", RawFileWithVersions());
    struct Case
    {
        std::string query;
        unsigned long editing;
    };
    // A plain path leaves 0 in the map, as the previous test shows, and this file does have a
    // version 0. Still version 1 is shown, so 0 stands for no particular version and not for the
    // first one.
    const std::vector<Case> cases = {
        {"", 1}, // the current version
        {"?Command=1&Version=3", 3},
        {"?Version=2&Command=1", 2},
        {"?Version=9", 1}, // unknown: the current one
        {"?Version=-1", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.query);
        long error = -1;
        const XpSharedPtr<HfDocument> document =
            controller().OpenDocument((path + c.query).c_str(), error, nullptr);
        ASSERT_TRUE(document);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(document->IsValid());
        EXPECT_EQ(manager().GetActiveDocument(), document);
        EXPECT_EQ(document->GetVersionManager()->GetEditingVersionID(), c.editing);
        // An entry left behind would apply to a later opening of the same path, which the next
        // case does with a different query.
        EXPECT_FALSE(HfDocumentReaderKXF::path_version_map.Contains(path.c_str())) << "taken by the reader";
        Posted posted = Internal();
        EXPECT_EQ(posted, (Posted{{hfNotifyDocumentLoaded, document.get()}}));
        // The second drain discards the notifications of the closing, so that the next case finds
        // nothing but its own document being loaded.
        controller().CloseDocument(document);
        Internal();
    }
    // A raw file is opened without the first-open message.
    for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
        EXPECT_EQ(dynamic_cast<HfNotificationWithPrompt*>(seen.get()), nullptr);
}

// The document reads the converted temporary, which goes when the document is closed.
TEST_F(Controller, AFirstGenerationFileIsOpenedThroughItsConversion)
{
    // A folder of its own for the conversion, chosen through TMPDIR, makes the temporary name
    // predictable: nothing in it can clash, so the name gets the number 00000000.
    xptest::TempFolder tmp{"hfctmp"};
    xptest::ScopedEnv env{"TMPDIR", tmp.Root()};
    XpImageConverterZKVToKX2::SetConverterPathForTesting(
        (plat::ProgramFolder() + "/Resources/mrcmrconv").c_str());
    const std::string path = Write("old.ZRW", MakeFirstGen(FirstGenFile{}, nullptr));

    long error = -1;
    const XpSharedPtr<HfDocument> document = controller().OpenDocument(path.c_str(), error, nullptr);
    // Taken back right after the opening and before the first ASSERT, which could leave the test
    // early and let the path act on later tests.
    XpImageConverterZKVToKX2::SetConverterPathForTesting("");
    ASSERT_TRUE(document) << std::hex << error;
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(document->IsValid());
    EXPECT_EQ(S(document->GetOrgPath()), path);
    const std::string working = S(document->GetPath());
    EXPECT_EQ(working, plat::TemporaryFolder() + "/old00000000.KX2");
    // The width comes from the picture that was decoded through the converted file, so this shows
    // that the conversion was readable and not only that a file of the right name exists.
    EXPECT_EQ(document->GetImage(hfImageTypeMain)
                  ->GetPixmap(hfPixmapTypeKXF, hfImageResolutionBrowserFull)
                  ->Width(),
              FirstGenFile{}.width);

    // Only the converted copy is deleted by closing; the user's own file has to survive.
    EXPECT_EQ(controller().CloseDocument(document), 0);
    EXPECT_FALSE(std::filesystem::exists(working));
    EXPECT_TRUE(std::filesystem::exists(path));
}

// Answers prompts the way the user interface does: the adapter, on a dispatch thread, only posts to
// the main thread, and the answer is given there.
class MainThreadAnswerer
{
public:
    explicit MainThreadAnswerer(std::map<std::string, long> script) : m_script(std::move(script))
    {
        // Replaces the fixture's answerer and hands out a bare pointer to this object. A test
        // therefore has to install m_answerer again before this object goes out of scope.
        HfGetApplication()->SetAdapterPointers(&Post, nullptr, this);
    }

    // The messages in the order answered, each marked with whether it was answered on the main thread.
    std::vector<std::pair<std::string, bool>> Answered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answered;
    }

private:
    static bool Post(XpSharedPtr<HfNotification> notification, void* context)
    {
        auto* self = static_cast<MainThreadAnswerer*>(context);
        auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(notification.get());
        // Notifications without a question are accepted and dropped. While this object is
        // installed they do not reach the fixture's list either, so Internal() cannot report them.
        if (prompt == nullptr)
            return true;
        const std::string message = S(prompt->GetMessage());
        const auto found = self->m_script.find(message);
        EXPECT_NE(found, self->m_script.end()) << "unexpected prompt \"" << message << "\"";
        // An unexpected prompt is still answered, with Cancel, after the failure is recorded.
        // Leaving it open would keep the reader waiting for ever.
        const long button = found != self->m_script.end() ? found->second : long(xfPromptButtonCancel);
        // The lambda holds the shared notification only to keep it alive: prompt is a plain
        // pointer into it, and this function returns before the main thread gets to the answer.
        plat::MainThreadQueue::Instance().Post(
            [self, notification, prompt, message, button]
            {
                {
                    // The inner block releases the lock before Complete, so that the thread woken
                    // by the answer does not run while the list is still locked. The entry is
                    // added first and is thus present once the waiting side continues.
                    std::lock_guard<std::mutex> lock(self->m_mutex);
                    self->m_answered.emplace_back(message, plat::MainThreadQueue::Instance().IsMainThread());
                }
                prompt->Complete(button);
            });
        return true;
    }

    // Constant after construction, so the dispatch threads read it without the mutex; the mutex
    // guards only the list of answers.
    const std::map<std::string, long> m_script;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, bool>> m_answered;
};

// The main thread waits for the reader inside the headless loop while the reader asks, from inside its
// load, whether to repair the file: the answer can only come from the main thread, which runs it
// between its polls. A deadlock here ends in the test's time limit.
TEST_F(Controller, OpeningOnTheMainThreadLetsTheReaderAskTheUser)
{
    struct Case
    {
        long repair;
        bool opened;
        std::vector<std::string> asked;
    };
    // With Yes the reader reports the repair and the ordinary first-open message follows. With No
    // the opening fails, and the second prompt is the reader's error message.
    const std::vector<Case> cases = {
        {xfPromptButtonYes, true, {"Repair cut.tif?", "Repaired cut.tif.", "TIFF opened"}},
        {xfPromptButtonNo, false, {"Repair cut.tif?", ""}}, // the reader's error message (no text here)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.repair);
        const Bytes damaged = Tiff(30, 20, 10);
        // Written anew for each case, because the repair of the first case has changed the file on
        // disk.
        const std::string path = Write("cut.tif", damaged);
        MainThreadAnswerer answerer({{"Repair cut.tif?", c.repair},
                                     {"Repaired cut.tif.", xfPromptButtonOK},
                                     {"TIFF opened", xfPromptButtonOK},
                                     {"", xfPromptButtonOK}});

        XpSharedPtr<HfDocument> document;
        long error = -1;
        plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
        // The opening is posted and not called directly, so that it runs inside the loop on the
        // main thread, as a command of the user interface would. Quit follows it in the same task,
        // so Run returns only after the opening has finished.
        queue.Post(
            [&]
            {
                document = controller().OpenDocument(path.c_str(), error, nullptr);
                queue.Quit();
            });
        queue.Run();

        EXPECT_EQ(bool(document), c.opened);
        EXPECT_EQ(error == 0, c.opened);
        EXPECT_EQ(manager().GetNumberOfDocuments(), c.opened ? 1 : 0);
        const std::vector<std::pair<std::string, bool>> answered = answerer.Answered();
        ASSERT_EQ(answered.size(), c.asked.size());
        for (std::size_t i = 0; i < answered.size(); ++i)
        {
            EXPECT_EQ(answered[i].first, c.asked[i]);
            EXPECT_TRUE(answered[i].second);
        }
        const std::string after = xptest::ReadFile(path);
        // The repair adds exactly the 10 bytes that were cut off; a refused repair leaves the file
        // at its damaged size.
        EXPECT_EQ(after.size(), damaged.size() + (c.repair == xfPromptButtonYes ? 10u : 0u));
        if (document)
            controller().CloseDocument(document);
        // Must be the last step of the case, since answerer is destroyed at the end of this block
        // and the application would otherwise keep a pointer to it.
        m_answerer.Install(*HfGetApplication());
    }
}

// ---- Closing ------------------------------------------------------------------------------------------

TEST_F(Controller, ClosingTheActiveDocumentAnnouncesTheNextOne)
{
    struct Case
    {
        const char* what;
        int documents;
        int closed; // list position
        bool nextActive;
    };
    // Position 0 is the active document. Closing it announces the document that moves up, but only
    // if one is left; closing the other one changes nothing about which is active.
    const std::vector<Case> cases = {
        {"active of two", 2, 0, true},
        {"inactive of two", 2, 1, false},
        {"the only one", 1, 0, false},
    };
    const std::string file = m_folder.Path("kept.JPG");
    ASSERT_TRUE(xptest::WriteFile(file, "not read"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<XpSharedPtr<HfDocument>> documents;
        for (int i = 0; i < c.documents; ++i)
        {
            // New documents go to the front here because the manager is asked to make each new one
            // active. With two of them the list is {newer, older}: closing position 0 closes the
            // newer one and the older one, documents[1], is announced.
            documents.insert(documents.begin(), manager().CreateDocumentByType(hfDocumentTypeJPEG, true));
            documents.front()->SetNamePathOrgpath(file.c_str());
            documents.front()->Valid(true);
        }
        const XpSharedPtr<HfDocument> closed = documents[c.closed];
        std::vector<std::string> log;
        // Gives the history one command to lose, so that the count of 0 after closing has a
        // meaning.
        closed->GetCommandHistory()->AddCommand(XpSharedPtr<HfCommand>(new Logged(closed, log, "A")));
        Internal();

        EXPECT_EQ(controller().CloseDocument(closed), 0);
        EXPECT_FALSE(closed->IsValid());
        EXPECT_EQ(closed->GetCommandHistory()->GetTotalCommandCount(), 0);
        EXPECT_EQ(manager().GetNumberOfDocuments(), c.documents - 1);
        // An ordinary document reads its own file, which stays.
        EXPECT_EQ(xptest::ReadFile(file), "not read");

        Posted expected = {{hfNotifyDocumentClosed, closed.get()}};
        if (c.nextActive)
            expected.emplace_back(hfNotifyActiveDocumentChanged, documents[1].get());
        EXPECT_EQ(Internal(), expected);

        // Takes the remaining documents out of the manager so that the next case counts from zero.
        // The closed one is in this list too, although it has already left the manager.
        for (const XpSharedPtr<HfDocument>& document : documents)
            manager().RemoveDocument(document);
    }
    // An empty pointer counts as success and posts nothing.
    EXPECT_EQ(controller().CloseDocument(XpSharedPtr<HfDocument>()), 0);
    EXPECT_TRUE(Internal().empty());
}

// A conversion step that stops at once, and one that never notices the abort.
class Work : public HfTransactionObject
{
public:
    explicit Work(bool stopsOnAbort) : m_stopsOnAbort(stopsOnAbort) {}
    // The base class notes the abort in both kinds, so WasAborted() holds even for the one that
    // never ends. Only the obedient kind also completes itself, with a non-zero code, and so ends
    // the wait of whoever closes the document.
    long Abort() override
    {
        HfTransactionObject::Abort();
        if (m_stopsOnAbort)
            SetComplete(0x8002);
        return 0;
    }

private:
    const bool m_stopsOnAbort;
};

// Closing stops the conversions of both images; one that does not end is given up on, and the document
// is emptied all the same (its tiles hold the pixmaps weakly).
TEST_F(Controller, ClosingStopsTheConversionsAndGivesUpOnOneThatDoesNotEnd)
{
    const XpSharedPtr<HfDocument> document = manager().CreateDocumentByType(hfDocumentTypeTIFF, true);
    document->Valid(true);
    HfTransactionManager& transactions = *HfGetApplication()->GetTransactionManager();
    const XpSharedPtr<Work> stops(new Work(true));
    const XpSharedPtr<Work> stuck(new Work(false));
    const XpSharedPtr<Work> histogram(new Work(true));
    const XpSharedPtr<HfTransaction> main = transactions.BeginTransaction(document);
    main->AddTransactionObject(stops);
    // The stuck step belongs to the second image, while the main image has one conversion and one
    // histogram transaction that stop at once. One closing thus covers both images, both kinds of
    // transaction and both outcomes of the wait.
    const XpSharedPtr<HfTransaction> dual = transactions.BeginTransaction(document);
    dual->AddTransactionObject(stuck);
    const XpSharedPtr<HfTransaction> partial = transactions.BeginTransaction(document);
    partial->AddTransactionObject(histogram);
    document->GetImage(hfImageTypeMain)->SetConvertTransaction(main);
    document->GetImage(hfImageTypeMain)->SetHistogramTransaction(partial);
    document->GetImage(hfImageTypeDualPreview)->SetConvertTransaction(dual);

    EXPECT_EQ(controller().CloseDocument(document), 0);
    for (const XpSharedPtr<Work>& work : {stops, stuck, histogram})
    {
        EXPECT_TRUE(work->WasAborted());
        // Closing also raises the priority of each step it aborts, the stuck one included.
        EXPECT_EQ(work->GetPriority(), 1000000);
    }
    // The step is still running when CloseDocument has returned, which proves that the wait is
    // bounded. A wait without a limit would hang here.
    EXPECT_FALSE(stuck->WasCompleted());
    for (const hfImageType type : {hfImageTypeMain, hfImageTypeDualPreview})
    {
        EXPECT_FALSE(document->GetImage(type)->GetConvertTransaction());
        EXPECT_FALSE(document->GetImage(type)->GetHistogramTransaction());
    }
    EXPECT_FALSE(document->IsValid());
    EXPECT_EQ(Internal(), (Posted{{hfNotifyDocumentClosed, document.get()}}));
    // The test began these transactions itself and has to end them itself; closing only detaches
    // them from the images.
    for (const XpSharedPtr<HfTransaction>& transaction : {main, dual, partial})
        transactions.EndTransaction(transaction);
}

// The working path decides: while it equals the original path the call refuses with 0x8101 and
// deletes nothing, as otherwise the user's own file would go. An empty pointer is refused with the
// same code.
TEST_F(Controller, TheTemporaryFileIsRemovedOnlyWhenTheDocumentReadsAnother)
{
    const std::string original = m_folder.Path("old.ZRW");
    const std::string working = m_folder.Path("old00000000.KX2");
    ASSERT_TRUE(xptest::WriteFile(original, "original"));
    ASSERT_TRUE(xptest::WriteFile(working, "converted"));
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeRaw));
    document->SetNamePathOrgpath(original.c_str());
    EXPECT_EQ(controller().RemoveTempFile(document), 0x8101);
    // Changes the working path alone; the original path set above stays, and from here on the two
    // differ.
    document->SetPath(working.c_str());
    EXPECT_EQ(controller().RemoveTempFile(document), 0);
    EXPECT_FALSE(std::filesystem::exists(working));
    EXPECT_EQ(xptest::ReadFile(original), "original");
    EXPECT_EQ(controller().RemoveTempFile(XpSharedPtr<HfDocument>()), 0x8101);
}

// ---- Undo and redo -------------------------------------------------------------------------------------

TEST_F(Controller, UndoAndRedoGoThroughTheHistoryInOrder)
{
    const XpSharedPtr<HfDocument> document = manager().CreateDocumentByType(hfDocumentTypeJPEG, true);
    document->Valid(true);
    std::vector<std::string> log;
    // Run through the processor, so each command enters the history in the order A, B, C. The
    // notifications this causes are discarded by the drain that follows.
    for (const char* name : {"A", "B", "C"})
        ASSERT_EQ(document->GetCommandProcessor()->ExecuteCommand(
                      XpSharedPtr<HfCommand>(new Logged(document, log, name))),
                  0);
    HfCommandHistory& history = *document->GetCommandHistory();
    Internal();

    // The steps in turn: C is undone, then B and A because 5 is more than remain. Nothing is left,
    // which the single Undo reports with 0x8000 but MultiUndo does not treat as an error. Redoing
    // two brings back A and B, redoing none does nothing, and the last redo brings back C.
    EXPECT_EQ(controller().Undo(document), 0);
    EXPECT_EQ(controller().MultiUndo(document, 5), 0) << "as many as there are";
    EXPECT_EQ(controller().Undo(document), 0x8000) << "nothing left";
    EXPECT_EQ(controller().MultiUndo(document, 3), 0) << "nothing to run";
    EXPECT_EQ(controller().MultiRedo(document, 2), 0);
    EXPECT_EQ(controller().MultiRedo(document, 0), 0);
    EXPECT_EQ(controller().Redo(document), 0);
    EXPECT_EQ(controller().Redo(document), 0x8000);
    EXPECT_EQ(log, (std::vector<std::string>{"undo C", "undo B", "undo A", "redo A", "redo B", "redo C"}));
    // One notification for each command that ran, not for each call: the MultiUndo of 5 accounts
    // for two of the six, and the calls that found nothing add none.
    EXPECT_EQ(Internal().size(), 6u);

    // Undoing and redoing everything does not make the history clean; this takes ClearDirty, which
    // announces itself with the same code as an executed command.
    EXPECT_TRUE(history.IsDirty());
    EXPECT_EQ(controller().ClearDirty(document), 0);
    EXPECT_FALSE(history.IsDirty());
    EXPECT_EQ(Internal(), (Posted{{hfNotifyCommandExecuted, document.get()}}));

    // A document that is not valid (closed, or still loading) is left alone.
    document->Valid(false);
    for (long result : {controller().Undo(document), controller().MultiUndo(document, 2),
                        controller().Redo(document), controller().ClearDirty(document)})
        EXPECT_EQ(result, 0);
    // The calls reported success but ran nothing: the log has not grown, all three commands can
    // still be undone and nothing was posted.
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(history.GetUndoCommandCount(), 3);
    EXPECT_TRUE(Internal().empty());
    // The commands refer to the local log, so they are removed before it goes out of scope.
    history.ClearAllCommands();
}

// Adds its amount when done, takes it back when undone; slow to undo, so that a second undo started
// meanwhile would find the same command still on top.
class Amount : public HfCommand
{
public:
    Amount(XpSharedPtr<HfDocument> document, std::atomic<long>& value, long amount)
        : HfCommand(document), m_value(value), m_amount(amount)
    {
    }
    hfNotificationCode GetId() const override { return 10005; }
    long Execute() override
    {
        m_value += m_amount;
        return 0;
    }
    long Undo() override
    {
        // The pause lies before the subtraction, which widens the gap between picking the command
        // and finishing its undo. Threads that are not kept apart would then very likely undo the
        // same command twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_value -= m_amount;
        return 0;
    }
    long Redo() override
    {
        m_value += m_amount;
        return 0;
    }
    long MergeCommand(XpSharedPtr<HfCommand>) override { return 0x8000; }
    long amount() const { return m_amount; }

private:
    std::atomic<long>& m_value;
    const long m_amount;
};

TEST_F(Controller, UndoAndRedoFromSeveralThreadsKeepTheHistoryAndTheDocumentInStep)
{
    const XpSharedPtr<HfDocument> document = manager().CreateDocumentByType(hfDocumentTypeJPEG, true);
    document->Valid(true);
    std::atomic<long> value{0};
    // Each set of these amounts has its own sum, so the value tells which commands are in effect:
    // 11 means the first two. Undoing the last one twice would give 111 - 100 - 100 = -89, which
    // fits no state of the history.
    for (long amount : {1, 10, 100})
        ASSERT_EQ(document->GetCommandProcessor()->ExecuteCommand(
                      XpSharedPtr<HfCommand>(new Amount(document, value, amount))),
                  0);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 25; ++i)
                {
                    controller().Undo(document);
                    controller().MultiRedo(document, 2);
                    controller().MultiUndo(document, 2);
                    controller().Redo(document);
                }
            });
    for (std::thread& thread : threads)
        thread.join();

    HfCommandHistory& history = *document->GetCommandHistory();
    // No command may be lost or listed twice, however the threads were interleaved.
    EXPECT_EQ(history.GetUndoCommandCount() + history.GetRedoCommandCount(), 3);
    // Adds up the commands that the history regards as done and compares the sum with what the
    // commands really did. If two can be undone, the amounts 1 and 10 give 11, and the value must
    // be 11 too.
    long done = 0;
    for (long i = 0; i < history.GetUndoCommandCount(); ++i)
        done += xpshared_dynamic_cast<Amount>(history.GetUndoCommandByIndex(i))->amount();
    EXPECT_EQ(value.load(), done);
    history.ClearAllCommands();
    Internal();
}

// ---- Raising and the operation mode ---------------------------------------------------------------------

TEST_F(Controller, RaisingAnnouncesTheNewActiveDocumentAndTheModeIsAnnouncedWithout)
{
    const XpSharedPtr<HfDocument> first = manager().CreateDocumentByType(hfDocumentTypeJPEG, true);
    // Created last and as the active one, so raising it changes nothing, while raising the first
    // one does.
    const XpSharedPtr<HfDocument> second = manager().CreateDocumentByType(hfDocumentTypeJPEG, true);
    Internal();

    EXPECT_EQ(controller().RaiseDocument(second), 0);
    EXPECT_EQ(controller().RaiseDocument(XpSharedPtr<HfDocument>()), 0);
    EXPECT_TRUE(Internal().empty()) << "already active";
    EXPECT_EQ(controller().RaiseDocument(first), 0);
    EXPECT_EQ(manager().GetActiveDocument(), first);
    EXPECT_EQ(Internal(), (Posted{{hfNotifyActiveDocumentChanged, first.get()}}));

    EXPECT_EQ(controller().SetOperationMode(static_cast<hfOperationMode>(2)), 0);
    EXPECT_EQ(HfGetApplication()->GetOperationSettings()->GetOperationMode(), 2);
    // The browser announces the mode without a document; the converter names the one it shows.
    EXPECT_EQ(Internal(), (Posted{{hfNotifyOperationModeChanged, nullptr}}));
    manager().RemoveDocument(first);
    manager().RemoveDocument(second);
}

// ---- The end of the dual preview --------------------------------------------------------------------

// A document in dual preview whose second image has a pixmap, histogram counts and, unless linked to
// the main image, a conversion of its own; the main image converts too.
struct DualPreview
{
    XpSharedPtr<HfDocument> document;
    XpSharedPtr<Work> mainWork, secondWork;
    XpSharedPtr<HfTransaction> main, second;
};

DualPreview StartDualPreview(bool linked)
{
    DualPreview d;
    d.document = HfGetDocumentManager()->CreateDocumentByType(hfDocumentTypeTIFF, true);
    d.document->Valid(true);
    // Without this mode EndDualPreviewMode would refuse with 0x8000 and leave the second image as
    // it is.
    d.document->GetViewSettings()->SetDualPreviewMode(true);
    HfTransactionManager& transactions = *HfGetApplication()->GetTransactionManager();
    HfImage& mainImage = *d.document->GetImage(hfImageTypeMain);
    HfImage& secondImage = *d.document->GetImage(hfImageTypeDualPreview);
    d.mainWork = XpSharedPtr<Work>(new Work(true));
    d.main = transactions.BeginTransaction(d.document);
    d.main->AddTransactionObject(d.mainWork);
    mainImage.SetConvertTransaction(d.main);
    if (linked)
    {
        // The second image gets no conversion of its own and depends on the one set on the main
        // image just before.
        mainImage.LinkedImage(secondImage);
    }
    else
    {
        d.secondWork = XpSharedPtr<Work>(new Work(true));
        d.second = transactions.BeginTransaction(d.document);
        d.second->AddTransactionObject(d.secondWork);
        secondImage.SetConvertTransaction(d.second);
    }
    // Pixmap and counts go into the second image in both variants, so that the later checks for an
    // empty image would fail if ending the preview left any of them behind.
    XpSharedPtr<HfPixmap> pixmap(new HfPixmapKXF);
    EXPECT_EQ(pixmap->Create(16, 16), 0);
    secondImage.SetPixmap(pixmap, hfImageResolutionThumbnail);
    XpHistogram counts[xpHistogramTypeCount];
    counts[0].Increment(7);
    secondImage.AddHistograms(counts);
    secondImage.AddSelectedAreaHistograms(counts);
    return d;
}

// Both kinds refuse a document that is not in dual preview and empty the second image of one that is.
void ExpectDualPreviewEnded(HfDocumentController& controller, const DualPreview& d)
{
    HfImage& second = *d.document->GetImage(hfImageTypeDualPreview);
    EXPECT_FALSE(d.document->GetViewSettings()->IsDualPreviewMode());
    EXPECT_FALSE(second.HasImageResolution(hfImageResolutionThumbnail));
    EXPECT_FALSE(second.IsLinked());
    EXPECT_FALSE(second.GetConvertTransaction());
    EXPECT_EQ(second.CopyHistogram(static_cast<xpHistogramType>(0)).GetFrequency(0, 256), 0u);
    EXPECT_EQ(second.CopySelectedAreaHistogram(static_cast<xpHistogramType>(0)).GetFrequency(0, 256), 0u);
    EXPECT_FALSE(d.mainWork->WasAborted()) << "the main image converts on";
    EXPECT_TRUE(d.document->GetImage(hfImageTypeMain)->GetConvertTransaction());
    EXPECT_EQ(controller.EndDualPreviewMode(d.document), 0x8000) << "already off";
    EXPECT_EQ(controller.EndDualPreviewMode(XpSharedPtr<HfDocument>()), 0);
}

// The main image's transaction holds the document.
void Release(const DualPreview& d)
{
    // Comes first to cut the tie between the document and its transaction; then the transactions
    // are ended and the document leaves the manager. When the images were linked, d.second is
    // empty and is passed on as such.
    d.document->GetImage(hfImageTypeMain)->SetConvertTransaction(XpSharedPtr<HfTransaction>());
    HfTransactionManager& transactions = *HfGetApplication()->GetTransactionManager();
    transactions.EndTransaction(d.main);
    transactions.EndTransaction(d.second);
    HfGetDocumentManager()->RemoveDocument(d.document);
}

// The dual-preview notifications among those seen from `from` on carry false.
bool SwitchedOff(const std::vector<XpSharedPtr<HfNotification>>& seen, std::size_t from)
{
    bool found = false;
    for (std::size_t i = from; i < seen.size(); ++i)
    {
        if (seen[i]->GetId() != hfNotifyDualPreviewSwitched)
            continue;
        const auto* on = dynamic_cast<const HfData<bool>*>(seen[i]->GetObject().get());
        if (on == nullptr || on->m_value)
            return false;
        found = true;
    }
    return found;
}

// In the browser a linked second image shares the main image's conversion, which goes on.
TEST_F(Controller, EndingTheDualPreviewStopsTheSecondImageUnlessItSharesTheMainOne)
{
    for (const bool linked : {false, true})
    {
        SCOPED_TRACE(linked);
        const DualPreview d = StartDualPreview(linked);
        Internal();
        // Taken after the drain, so that no earlier notification falls into the range that
        // SwitchedOff examines.
        const std::size_t before = m_answerer.Seen().size();

        EXPECT_EQ(controller().EndDualPreviewMode(d.document), 0);
        if (!linked)
        {
            EXPECT_TRUE(d.secondWork->WasAborted());
        }
        // The link is removed from both sides: the main image is checked here, the second one in
        // the shared checks that follow.
        EXPECT_FALSE(d.document->GetImage(hfImageTypeMain)->IsLinked());
        ExpectDualPreviewEnded(controller(), d);
        EXPECT_EQ(Internal(), (Posted{{hfNotifyDualPreviewSwitched, d.document.get()}}));
        EXPECT_TRUE(SwitchedOff(m_answerer.Seen(), before));

        Release(d);
    }
}

// ---- The converter ------------------------------------------------------------------------------------

class ConverterController : public Controller
{
protected:
    // SetUp calls this, so the tests of this fixture run with the application started as a
    // converter.
    HfProgramKind Kind() const override { return HfProgramKind::Converter; }
};

// Loads nothing and notes the thread it ran on.
class NotingReader : public HfDocumentReader
{
public:
    explicit NotingReader(long code) : m_code(code) {}
    // Stays at the value for no thread until a load takes place, so a comparison with the calling
    // thread also fails if the reader was never used.
    std::thread::id m_thread;

protected:
    // The result given to the constructor is the whole outcome: 0 lets the opening succeed, and
    // 0x8602 is the code the caller of OpenDocument is expected to get back.
    long LoadImpl(XpImageIoProgressCallback*) override
    {
        m_thread = std::this_thread::get_id();
        return m_code;
    }

private:
    const long m_code;
};

// The converter program's documents as a test sees them: every document it made, the last one current.
class RecordingModel : public HfConverterDocumentModel
{
public:
    enum class Reader
    {
        None,
        Loads,
        Fails,
    };

    // Until a document is closed or fails to load.
    XpSharedPtr<HfDocument> GetCurrentDocument() override
    {
        // m_current still holds a document after it was closed or failed, so that tests can look
        // at it. Whether it is still the shown one is therefore asked of the manager, which lists
        // it only as long as it is open.
        return HfGetDocumentManager()->GetActiveDocument() == m_current ? m_current : XpSharedPtr<HfDocument>();
    }
    XpSharedPtr<HfDocument> CreateDocumentByPath(const XpStringT<char>& path, HfDocumentManager::CreateCallback,
                                                 long& error) override
    {
        // Reports success even when no reader is going to be set, so the 0x8402 expected for that
        // case does not come from this model.
        error = 0;
        m_current = HfGetDocumentManager()->CreateDocumentByType(hfDocumentTypeRaw, true);
        // The path is used literally, without decoding and without looking for a query.
        m_current->SetNamePathOrgpath(path);
        m_reader = m_next == Reader::None ? XpSharedPtr<NotingReader>()
                                          : XpSharedPtr<NotingReader>(new NotingReader(m_next == Reader::Loads ? 0 : 0x8602));
        m_current->SetDocumentReader(m_reader);
        return m_current;
    }

    // Set by the test before each opening; decides which reader the next document gets.
    Reader m_next = Reader::Loads;
    XpSharedPtr<HfDocument> m_current;
    XpSharedPtr<NotingReader> m_reader;
};

// Each open first ends the dual preview of the document shown and closes it; the new one is read on
// the calling thread, without a transaction, and a failed one leaves the converter without a document.
TEST_F(ConverterController, OpeningReplacesTheShownDocumentAndReadsTheNewOneHere)
{
    RecordingModel model;
    HfSetConverterDocumentModel(&model);
    HfTransactionManager& transactions = *HfGetApplication()->GetTransactionManager();
    m_answerer.Answer("Cannot open none.ZRW.", xfPromptButtonOK);
    m_answerer.Answer("", xfPromptButtonOK); // the reader's error message (no text here)
    struct Case
    {
        const char* name;
        RecordingModel::Reader reader;
        long error;
    };
    // The order matters, because each case starts with what the one before left. The second and
    // third close a shown document; the third fails, so the fourth finds none to close and expects
    // no notification at all.
    const std::vector<Case> cases = {
        {"first.ZRW", RecordingModel::Reader::Loads, 0},
        {"second%20.ZRW?Version=2", RecordingModel::Reader::Loads, 0}, // a file name, not a request
        {"fails.ZRW", RecordingModel::Reader::Fails, 0x8602},
        {"none.ZRW", RecordingModel::Reader::None, 0x8402},
    };
    XpSharedPtr<HfDocument> shown;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Posted expected;
        std::vector<std::string> log;
        if (shown)
        {
            shown->GetViewSettings()->SetDualPreviewMode(true);
            shown->GetCommandHistory()->AddCommand(XpSharedPtr<HfCommand>(new Logged(shown, log, "A")));
            // The order is part of the check: the preview is switched off while the document is
            // still open, then it is closed, and only after that may the new one be reported as
            // loaded.
            expected = {{hfNotifyDualPreviewSwitched, shown.get()}, {hfNotifyDocumentClosed, shown.get()}};
        }
        Internal();
        model.m_next = c.reader;
        // Asking for an id uses one up. If this gives 10, the same call after the opening has to
        // give 11; a transaction begun in between would have taken 11 and left 12.
        const unsigned long before = transactions.generateUniqueId();

        // Display names come from the file system.
        const std::string path = Write(c.name, Bytes{1});
        long error = -1;
        const XpSharedPtr<HfDocument> document = controller().OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(transactions.generateUniqueId(), before + 1) << "no transaction began";
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bool(document), c.error == 0);
        if (model.m_reader)
        {
            EXPECT_EQ(model.m_reader->m_thread, std::this_thread::get_id());
        }
        if (shown)
        {
            EXPECT_FALSE(shown->IsValid());
            EXPECT_FALSE(shown->GetViewSettings()->IsDualPreviewMode());
            // Unlike the browser, the converter does not empty the history on closing. The command
            // refers to the log of this case, so the test clears it by hand.
            EXPECT_EQ(shown->GetCommandHistory()->GetTotalCommandCount(), 1) << "kept";
            shown->GetCommandHistory()->ClearAllCommands();
        }
        if (document)
        {
            EXPECT_TRUE(document->IsValid());
            EXPECT_EQ(S(document->GetPath()), path) << "taken as it is";
            EXPECT_FALSE(HfDocumentReaderKXF::path_version_map.Contains(path.c_str()));
            EXPECT_FALSE(HfDocumentReaderKXF::path_version_map.Contains(m_folder.Path("second .ZRW").c_str()));
            expected.emplace_back(hfNotifyDocumentLoaded, document.get());
        }
        // The document shown before has left the manager, and a failed one does not stay there
        // either.
        EXPECT_EQ(manager().GetNumberOfDocuments(), document ? 1 : 0);
        EXPECT_EQ(manager().GetActiveDocument(), document);
        EXPECT_EQ(Internal(), expected);
        // Empty after a failed opening, which tells the next case that nothing is shown.
        shown = document;
    }
}

// The converter reads on the main thread itself: the reader's questions are answered there between the
// polls of their waits. A deadlock here ends in the test's time limit.
TEST_F(ConverterController, ReadingOnTheMainThreadLetsTheReaderAskTheUser)
{
    const Bytes damaged = Tiff(30, 20, 10);
    const std::string path = Write("cut.tif", damaged);
    MainThreadAnswerer answerer(
        {{"Repair cut.tif?", xfPromptButtonYes}, {"Repaired cut.tif.", xfPromptButtonOK}, {"TIFF opened", xfPromptButtonOK}});

    XpSharedPtr<HfDocument> document;
    long error = -1;
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    // As in the browser test, the opening runs inside the loop. Here the load itself takes place
    // on the main thread, so the answers have to be processed while the reader's own call is still
    // on the stack.
    queue.Post(
        [&]
        {
            document = controller().OpenDocument(path.c_str(), error, nullptr);
            queue.Quit();
        });
    queue.Run();

    ASSERT_TRUE(document) << std::hex << error;
    EXPECT_TRUE(document->IsValid());
    EXPECT_EQ(answerer.Answered(), (std::vector<std::pair<std::string, bool>>{
                                       {"Repair cut.tif?", true}, {"Repaired cut.tif.", true}, {"TIFF opened", true}}));
    EXPECT_EQ(xptest::ReadFile(path).size(), damaged.size() + 10u);
    controller().CloseDocument(document);
    // The answerer is a local object, so the fixture's own one is put back before the test ends.
    m_answerer.Install(*HfGetApplication());
}

// The default model keeps the one live document in the document manager, each file in a tab of its
// own: real files, read by their own readers on the calling thread, with the same first-open message as
// in the browser.
TEST_F(ConverterController, TheDefaultModelShowsTheLastOpenedFileAndTheModeConcernsIt)
{
    const std::string raw = Write("versions.ZRW", RawFileWithVersions());
    const std::string jpeg = Write("photo.JPG", SolidJpeg(64, 48, {10, 200, 30}));
    m_answerer.Answer("JPEG opened", xfPromptButtonOK);

    long error = -1;
    const XpSharedPtr<HfDocument> first = controller().OpenDocument(raw.c_str(), error, nullptr);
    ASSERT_TRUE(first) << std::hex << error;
    EXPECT_EQ(HfGetConverterDocumentModel()->GetCurrentDocument(), first);
    // The mode is announced with the document being shown, here the first one.
    EXPECT_EQ(controller().SetOperationMode(static_cast<hfOperationMode>(1)), 0);
    EXPECT_EQ(Internal(), (Posted{{hfNotifyDocumentLoaded, first.get()}, {hfNotifyOperationModeChanged, first.get()}}));

    const XpSharedPtr<HfDocument> second = controller().OpenDocument(jpeg.c_str(), error, nullptr);
    ASSERT_TRUE(second) << std::hex << error;
    // The replaced document is closed but not taken out: it is no longer valid, yet it stays in
    // the manager marked as parked, which makes two entries. The recording model of the earlier
    // test leaves only one.
    EXPECT_FALSE(first->IsValid());
    EXPECT_EQ(manager().GetNumberOfDocuments(), 2);
    EXPECT_TRUE(first->GetDocSummary()->m_isParked);
    EXPECT_EQ(HfGetConverterDocumentModel()->GetCurrentDocument(), second);
    EXPECT_EQ(Internal(), (Posted{{hfNotifyDocumentClosed, first.get()}, {hfNotifyDocumentLoaded, second.get()}}));
    // Counts the question over the whole test. Only the JPEG may cause it, and once; the raw file
    // is opened without such a message.
    int asked = 0;
    for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
    {
        if (const auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen.get()))
            asked += S(prompt->GetMessage()) == "JPEG opened" ? 1 : 0;
    }
    EXPECT_EQ(asked, 1);

    EXPECT_EQ(controller().CloseDocument(second), 0);
    EXPECT_EQ(controller().SetOperationMode(static_cast<hfOperationMode>(2)), 0);
    EXPECT_EQ(HfGetApplication()->GetOperationSettings()->GetOperationMode(), 2);
    // With the shown document closed, the mode is announced without one. The parked first document
    // is not taken as a substitute.
    EXPECT_EQ(Internal(), (Posted{{hfNotifyDocumentClosed, second.get()}, {hfNotifyOperationModeChanged, nullptr}}));
}

// Closing takes the document out first and keeps its working file and its history; the document that
// becomes the manager's first is not announced.
TEST_F(ConverterController, ClosingPostsOnlyTheClosedDocumentAndKeepsItsFileAndHistory)
{
    const std::string original = m_folder.Path("old.ZRW");
    const std::string working = m_folder.Path("old00000000.KX2");
    ASSERT_TRUE(xptest::WriteFile(original, "original"));
    ASSERT_TRUE(xptest::WriteFile(working, "converted"));
    const XpSharedPtr<HfDocument> other = manager().CreateDocumentByType(hfDocumentTypeJPEG, true);
    const XpSharedPtr<HfDocument> document = manager().CreateDocumentByType(hfDocumentTypeRaw, true);
    document->SetNamePathOrgpath(original.c_str());
    // The working path now differs from the original one, which is the condition under which the
    // browser removes the working file on closing. The converter must leave it in place.
    document->SetPath(working.c_str());
    document->Valid(true);
    std::vector<std::string> log;
    document->GetCommandHistory()->AddCommand(XpSharedPtr<HfCommand>(new Logged(document, log, "A")));
    HfTransactionManager& transactions = *HfGetApplication()->GetTransactionManager();
    const XpSharedPtr<Work> work(new Work(true));
    const XpSharedPtr<HfTransaction> conversion = transactions.BeginTransaction(document);
    conversion->AddTransactionObject(work);
    document->GetImage(hfImageTypeDualPreview)->SetConvertTransaction(conversion);
    Internal();

    EXPECT_EQ(controller().CloseDocument(document), 0);
    EXPECT_TRUE(work->WasAborted());
    EXPECT_FALSE(document->GetImage(hfImageTypeDualPreview)->GetConvertTransaction());
    EXPECT_FALSE(document->IsValid());
    // The remaining document becomes the active one without a notification, whereas the browser
    // would announce it with hfNotifyActiveDocumentChanged.
    EXPECT_EQ(manager().GetNumberOfDocuments(), 1);
    EXPECT_EQ(manager().GetActiveDocument(), other);
    EXPECT_EQ(xptest::ReadFile(working), "converted");
    EXPECT_EQ(document->GetCommandHistory()->GetTotalCommandCount(), 1);
    EXPECT_EQ(Internal(), (Posted{{hfNotifyDocumentClosed, document.get()}}));

    // Nothing to raise in a program that shows one document.
    const XpSharedPtr<HfDocument> third = manager().CreateDocumentByType(hfDocumentTypeJPEG, false);
    // Makes sure that the third document is not active to begin with; otherwise the check after
    // RaiseDocument would prove nothing.
    ASSERT_NE(manager().GetActiveDocument(), third);
    EXPECT_EQ(controller().RaiseDocument(third), 0);
    EXPECT_NE(manager().GetActiveDocument(), third);
    EXPECT_EQ(Internal(), Posted{});
    manager().RemoveDocument(third);

    // The converter kept the command, which refers to the local log, so it has to go before the
    // log does.
    document->GetCommandHistory()->ClearAllCommands();
    transactions.EndTransaction(conversion);
    manager().RemoveDocument(other);
}

// The converter's second image never shares the main image's conversion: it is stopped in every case.
TEST_F(ConverterController, EndingTheDualPreviewAlwaysStopsTheSecondImage)
{
    // Uses only the variant in which the second image has a conversion of its own, and this
    // conversion must be aborted while the main image's one goes on.
    const DualPreview d = StartDualPreview(false);
    Internal();
    const std::size_t before = m_answerer.Seen().size();

    EXPECT_EQ(controller().EndDualPreviewMode(d.document), 0);
    EXPECT_TRUE(d.secondWork->WasAborted());
    ExpectDualPreviewEnded(controller(), d);
    EXPECT_EQ(Internal(), (Posted{{hfNotifyDualPreviewSwitched, d.document.get()}}));
    EXPECT_TRUE(SwitchedOff(m_answerer.Seen(), before));

    Release(d);
}

} // namespace
