// First-generation ZRW files read through a temporary KX2 file: the converter's names, progress and
// results, a thread that cannot start, and the document manager's use of it.

#include "FirstGenFixture.h"
#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfZRWConverter.h"
#include "NotificationRecorder.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpImageIoKXF_RAW.h"
#include "XpTestSupport.h"
#include "plat/StandardFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

using namespace rawfixture;

namespace
{

// A null buffer becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string S(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// The user's temporary folder is made inside a folder of the test's own, so what is left there shows.
class ZrwConversion : public ::testing::Test
{
protected:
    void SetUp() override { HfInitializeApplication(); }
    void TearDown() override
    {
        // The switch is static and outlives the converter it was set for, so it is cleared here
        // for tests that expect a real thread.
        HfZRWConverter::SetThreadStartFailsForTesting(false);
        HfUninitializeApplication();
    }

    std::string FirstGeneration(const std::string& name)
    {
        // The converter takes the camera's full size only.
        const Bytes bytes = MakeFirstGen(FirstGenFile{}, nullptr);
        const std::string path = m_files.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    std::string TemporaryFolder() const { return plat::TemporaryFolder(); }
    // Source files live in m_files, so what shows up here was put there by a conversion.
    std::set<std::string> Left() const { return xptest::Names(TemporaryFolder()); }

    xptest::TempFolder m_files{"zrwconv"};
    // Declared before m_env, which takes its root: members are built in declaration order. They
    // also exist before SetUp runs, so TMPDIR is already set when the application is initialised.
    xptest::TempFolder m_tmp{"zrwtmp"};
    xptest::ScopedEnv m_env{"TMPDIR", m_tmp.Root()};
};

TEST_F(ZrwConversion, ConvertsIntoANumberedTemporaryAndReportsEachProgressMark)
{
    const std::string source = FirstGeneration("DSC01234.ZRW");
    NotificationRecorder recorder;
    XpStringT<char> temporary;
    {
        HfZRWConverter converter;
        // Zero means only that the conversion was started. The temporary's name is known at once,
        // while the outcome comes from Wait.
        ASSERT_EQ(converter.Convert(source.c_str(), temporary), 0);
        // The name is the source's stem, an eight-digit number and the new extension: DSC01234 +
        // 00000000 + .KX2.
        EXPECT_EQ(S(temporary), TemporaryFolder() + "/DSC0123400000000.KX2");
        EXPECT_EQ(converter.Wait(), 0);
        EXPECT_EQ(converter.Wait(), 0) << "nothing left to collect";
    }
    // Read after the converter's scope has closed, which shows that the file outlives the object
    // that made it.
    const std::string converted = xptest::ReadFile(S(temporary));
    EXPECT_FALSE(converted.empty());
    EXPECT_FALSE(XpImageIoKXF_RAW::IsZRW_v1(temporary));

    const std::vector<XpSharedPtr<HfNotification>> seen = recorder.Flush();
    ASSERT_GE(seen.size(), 2u);
    // The last entry is the finish notice, so the loop stops one short of it. Writing i + 1 <
    // size() also avoids the unsigned wrap that size() - 1 has on an empty list.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i)
    {
        ASSERT_EQ(seen[i]->GetId(), hfNotifyRawVariantConversionProgress);
        EXPECT_FALSE(seen[i]->GetDocument());
        const auto* progress = dynamic_cast<HfNotificationProgress*>(seen[i].get());
        ASSERT_NE(progress, nullptr);
        // Marks count up from 1 without gaps: entry 0 carries 1, entry 1 carries 2.
        EXPECT_EQ(progress->GetProgress(), long(i + 1));
    }
    EXPECT_EQ(seen.back()->GetId(), hfNotifyRawVariantConversionFinished);
    EXPECT_EQ(seen.back()->GetNotificationType(), 0);
    EXPECT_FALSE(seen.back()->IsWaitable());
}

TEST_F(ZrwConversion, NamesTakenOrRunningSideBySideAreSteppedOver)
{
    const std::string source = FirstGeneration("noext");
    NotificationRecorder recorder;
    HfZRWConverter first;
    HfZRWConverter second;
    XpStringT<char> a;
    XpStringT<char> b;
    ASSERT_EQ(first.Convert(source.c_str(), a), 0);
    // Started before the first converter is waited for, so number 00000000 must already be taken
    // when the first Convert returns. The second then steps on to 00000001.
    ASSERT_EQ(second.Convert(source.c_str(), b), 0);
    EXPECT_EQ(S(a), TemporaryFolder() + "/noext00000000.KX2");
    EXPECT_EQ(S(b), TemporaryFolder() + "/noext00000001.KX2");
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    recorder.Flush();
}

TEST_F(ZrwConversion, AFailedConversionGivesTheLaunchersCodeAndStillFinishes)
{
    NotificationRecorder recorder;
    HfZRWConverter converter;
    XpStringT<char> temporary;
    // A missing source does not stop Convert from returning 0 and handing out a name; the failure
    // surfaces in Wait.
    ASSERT_EQ(converter.Convert(m_files.Path("missing.ZRW").c_str(), temporary), 0);
    EXPECT_NE(converter.Wait(), 0);
    // The caller owns the temporary file and removes it.
    EXPECT_EQ(Left(), (std::set<std::string>{"missing00000000.KX2"}));

    const std::vector<XpSharedPtr<HfNotification>> seen = recorder.Flush();
    // The finish notice comes even though no progress mark was sent, so a listener can rely on it
    // once Convert has returned 0.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->GetId(), hfNotifyRawVariantConversionFinished);
}

TEST_F(ZrwConversion, AThreadThatCannotStartLeavesNoFileBehind)
{
    const std::string source = FirstGeneration("old.ZRW");
    HfZRWConverter::SetThreadStartFailsForTesting(true);
    NotificationRecorder recorder;
    HfZRWConverter converter;
    // The preset text shows that a failed start does not write to the output argument.
    XpStringT<char> temporary("untouched");
    EXPECT_EQ(converter.Convert(source.c_str(), temporary), 0x8200);
    EXPECT_EQ(S(temporary), "untouched");
    // With no thread running Wait returns 0, so a failed start can be learnt only from Convert's
    // own return value.
    EXPECT_EQ(converter.Wait(), 0);
    EXPECT_TRUE(Left().empty());
    // No finish notice is sent either; a caller that waits for one after a failed Convert would
    // wait in vain.
    EXPECT_TRUE(recorder.Flush().empty());
}

TEST_F(ZrwConversion, TheManagerReadsAConvertedFileThroughItsTemporary)
{
    const std::string source = FirstGeneration("old.ZRW");
    static int callbacks = 0;
    // The static is initialised once per process, so it is set again for a repeated run. Being
    // static, it can be used by the lambda below without a capture.
    callbacks = 0;
    NotificationRecorder recorder;
    HfDocumentManager& manager = *HfGetDocumentManager();
    // Starts at -1 so that the later check for 0 proves the manager wrote a result.
    long error = -1;
    const XpSharedPtr<HfDocument> document = manager.CreateDocumentByPath(
        source.c_str(), true, [] { ++callbacks; }, error, false);
    ASSERT_TRUE(document);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(manager.GetActiveDocument(), document);
    // Reading goes through the temporary, while the original path and the displayed name still
    // refer to the file the user chose.
    EXPECT_EQ(S(document->GetPath()), TemporaryFolder() + "/old00000000.KX2");
    EXPECT_EQ(S(document->GetDataSrcPath()), S(document->GetPath()));
    EXPECT_EQ(S(document->GetOrgPath()), source);
    EXPECT_EQ(S(document->GetName()), "old.ZRW");
    EXPECT_TRUE(document->MustAvoidWriteBack());
    EXPECT_FALSE(xptest::ReadFile(S(document->GetPath())).empty());
    manager.RemoveDocument(document);
    recorder.Flush();
}

// Whatever made the conversion fail, the user is told, nothing is left in the temporary folder and the
// list is as before; a missing program and a thread that did not start show as the generic failure.
TEST_F(ZrwConversion, TheManagerReportsAFailedConversionAndLeavesNoFile)
{
    const std::string source = FirstGeneration("old.ZRW");
    struct Case
    {
        const char* what;
        bool threadFails;
        std::string program; // empty: the real one
        long code;
    };
    // In the thread row Convert itself returns 0x8200, but the manager hands its caller 0x8000,
    // the same code as for the missing program.
    const std::vector<Case> cases = {
        {"thread", true, "", 0x8000},
        {"no program", false, m_files.Path("no-such-program"), 0x8000},
    };
    NotificationRecorder recorder(xfPromptButtonOK);
    HfDocumentManager& manager = *HfGetDocumentManager();
    // An open document gives the failures something to disturb: after each one the count must
    // still be 1 and this document still active.
    const XpSharedPtr<HfDocument> open = manager.CreateDocumentByType(hfDocumentTypeJPEG, true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HfZRWConverter::SetThreadStartFailsForTesting(c.threadFails);
        XpImageConverterZKVToKX2::SetConverterPathForTesting(c.program.c_str());
        for (bool wait : {false, true})
        {
            long error = -1;
            EXPECT_FALSE(manager.CreateDocumentByPath(source.c_str(), true, nullptr, error, wait));
            EXPECT_EQ(error, c.code);
            EXPECT_EQ(manager.GetNumberOfDocuments(), 1);
            EXPECT_EQ(manager.GetActiveDocument(), open);
            // Here the manager is the converter's caller and so removes the temporary; a converter
            // used alone leaves it in place after a failed run.
            EXPECT_TRUE(Left().empty());

            std::vector<XpSharedPtr<HfNotification>> prompts;
            // Flushing in each pass keeps the count of one prompt tied to that pass. Other
            // notifications may be in the list, so only hfNotifyRead is kept.
            for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
            {
                if (seen->GetId() == hfNotifyRead)
                    prompts.push_back(seen);
            }
            ASSERT_EQ(prompts.size(), 1u);
            EXPECT_EQ(prompts[0]->GetNotificationType(), 4);
            // The prompt carries a document although the call returned none, and that is how the
            // user's original path reaches it.
            ASSERT_TRUE(prompts[0]->GetDocument());
            EXPECT_EQ(S(prompts[0]->GetDocument()->GetOrgPath()), source);
        }
    }
    XpImageConverterZKVToKX2::SetConverterPathForTesting("");
}

} // namespace

namespace
{

// Runs the same fixture as the converter program, where documents are shown as tabs. The program
// kind is set before the application is initialised and put back after it has been shut down,
// since it is global to the process.
class ConverterTabs : public ZrwConversion
{
protected:
    void SetUp() override
    {
        HfSetProgramKind(HfProgramKind::Converter);
        ZrwConversion::SetUp();
    }
    void TearDown() override
    {
        ZrwConversion::TearDown();
        XpImageConverterZKVToKX2::SetConverterPathForTesting("");
        HfSetProgramKind(HfProgramKind::Browser);
    }

    // Static so that callbacks without captures can reach it. Each test zeroes it before use and
    // decides what it counts.
    static std::atomic<int> s_runningInCallback;
};

std::atomic<int> ConverterTabs::s_runningInCallback{0};

} // namespace

// The converter's tab reads its converted temporary, numbers the progress in its own range, and the
// temporary goes with the tab while the original stays.
TEST_F(ConverterTabs, AConvertedTabReadsItsTemporaryUntilItDies)
{
    const std::string source = FirstGeneration("old.ZRW");
    const std::string before = xptest::ReadFile(source);
    NotificationRecorder recorder;
    HfDocumentManager& manager = *HfGetDocumentManager();
    EXPECT_FALSE(manager.IsZRWConversionRunning());
    s_runningInCallback = 0;
    long error = -1;
    // The callback adds 1 only while the query is true. A sum of 1 therefore proves both that it
    // was called and that the conversion was still running then; a call after the end would leave
    // 0.
    XpSharedPtr<HfDocument> document = manager.CreateDocumentByPath(
        source.c_str(), false, [] { s_runningInCallback += HfGetDocumentManager()->IsZRWConversionRunning() ? 1 : 0; },
        error, true);
    ASSERT_TRUE(document);
    EXPECT_EQ(s_runningInCallback.load(), 1);
    EXPECT_FALSE(manager.IsZRWConversionRunning());
    // Copied out because the path is compared again after this document has been removed.
    const std::string temporary = S(document->GetPath());
    EXPECT_EQ(temporary, TemporaryFolder() + "/old00000000.KX2");
    EXPECT_EQ(S(document->GetOrgPath()), source);

    // Starting at -1 lets a first value of 0 pass. Equal neighbours are accepted, so 0, 5, 5, 9 is
    // fine and 5, 4 fails.
    long last = -1;
    int finished = 0;
    for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
    {
        EXPECT_FALSE(seen->GetDocument());
        // For this program kind the raw conversion notices are replaced by hfNotifyProgressStarted
        // and a single hfNotifyBatchEnded.
        EXPECT_NE(seen->GetId(), hfNotifyRawVariantConversionProgress);
        EXPECT_NE(seen->GetId(), hfNotifyRawVariantConversionFinished);
        if (seen->GetId() == hfNotifyBatchEnded)
            ++finished;
        else if (seen->GetId() == hfNotifyProgressStarted)
        {
            const long percent = static_cast<HfNotificationProgress&>(*seen).GetProgress();
            EXPECT_GE(percent, last);
            last = percent;
        }
    }
    EXPECT_EQ(finished, 1);
    EXPECT_GT(last, 0);

    // Opened again, the tab is not converted a second time.
    ASSERT_TRUE(manager.RemoveDocument(document));
    document = manager.CreateDocumentByPath(source.c_str(), false, nullptr, error, true);
    ASSERT_TRUE(document);
    EXPECT_EQ(S(document->GetPath()), temporary);
    // A second conversion would have found the first name taken and left old00000001.KX2 beside
    // it.
    EXPECT_EQ(Left(), (std::set<std::string>{"old00000000.KX2"}));

    ASSERT_TRUE(manager.RemoveDocument(document));
    // Removing the document keeps the tab's summary and with it the temporary. The summary is
    // fetched through the document, so it is erased before the last reference is dropped; only
    // then is the folder checked.
    manager.EraseDocSummary(document->GetDocSummary());
    document = XpSharedPtr<HfDocument>();
    EXPECT_TRUE(Left().empty());
    EXPECT_EQ(xptest::ReadFile(source), before);
    recorder.Flush();
}

// A failed conversion of a tab shown before leaves the tab reading its original, not a deleted
// temporary; a new tab disappears. The query is false once the conversion is over either way.
TEST_F(ConverterTabs, AFailedConversionPointsTheTabBackAtItsOriginal)
{
    const std::string source = FirstGeneration("old.ZRW");
    NotificationRecorder recorder(xfPromptButtonOK);
    HfDocumentManager& manager = *HfGetDocumentManager();
    XpImageConverterZKVToKX2::SetConverterPathForTesting(m_files.Path("no-such-program").c_str());

    long error = -1;
    EXPECT_FALSE(manager.CreateDocumentByPath(source.c_str(), false, nullptr, error, true));
    EXPECT_EQ(error, 0x8000);
    // The tab was new and had not been marked parked, so its summary is gone again after the
    // failure.
    EXPECT_EQ(manager.GetNumberOfDocSummaries(), 0);
    EXPECT_FALSE(manager.IsZRWConversionRunning());

    // Shown before: the callback marks the tab parked, as a tab switch would have. A program that cannot
    // start ends the thread at once, so the query may already be false in the callback: only its one call
    // is counted.
    s_runningInCallback = 0;
    EXPECT_FALSE(manager.CreateDocumentByPath(
        source.c_str(), false,
        [] {
            ++s_runningInCallback;
            // Index 0 is this tab, as the list was empty before the call. The mark is what makes
            // the summary survive the same failure that removed it above.
            HfGetDocumentManager()->GetDocSummary(0)->m_isParked = true;
        },
        error, true));
    EXPECT_EQ(s_runningInCallback.load(), 1);
    ASSERT_EQ(manager.GetNumberOfDocSummaries(), 1);
    const XpSharedPtr<HfDocSummary> summary = manager.GetDocSummary(0);
    EXPECT_EQ(S(summary->m_path), S(summary->m_orgPath));
    EXPECT_TRUE(Left().empty());

    // The third attempt meets a tab that already exists and a thread that does not start. It must
    // give the same 0x8000 and must not leave the running query stuck at true.
    HfZRWConverter::SetThreadStartFailsForTesting(true);
    EXPECT_FALSE(manager.CreateDocumentByPath(source.c_str(), false, nullptr, error, true));
    EXPECT_EQ(error, 0x8000);
    EXPECT_FALSE(manager.IsZRWConversionRunning());
    recorder.Flush();
}
