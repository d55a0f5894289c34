// The raw progress window over the converter's real first-generation conversion, its converter program
// replaced by a script that passes on what the test writes into a pipe: '+' a progress mark, 'C' done.
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "FirstGenFixture.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "NotificationRecorder.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpTestSupport.h"
#include "ZrwProgressDialog.h"
#include "plat/Alert.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "support/ConverterUiTest.h"
#include "support/MainQueuePump.h"
#include "support/ModalOutlets.h"

namespace
{

using cptest::Outlet;
using cptest::PumpUntil;

void PostProgress(long percent)
{
    XpSharedPtr<HfNotificationProgress> progress(new HfNotificationProgress(
        XpSharedPtr<HfDocument>(), hfNotifyProgressStarted, XpSharedPtr<HfObject>()));
    progress->SetProgress(percent);
    HfPostNotify(progress);
}

class ZrwProgress : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        ConverterUiTest::SetUp();
        StartConverter();
        plat::MainThreadQueue::Instance().SetMainThread();
        plat::ModalScript::Arm([this](const std::string& message) { failures.push_back(message); });
        ASSERT_EQ(mkfifo(m_files.Path("marks").c_str(), 0600), 0);
        const std::string script = m_files.Path("convert.sh");
        ASSERT_TRUE(xptest::WriteFile(script, "#!/bin/sh\nexec cat '" + m_files.Path("marks") + "'\n"));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        XpImageConverterZKVToKX2::SetConverterPathForTesting(script.c_str());
        const rawfixture::Bytes bytes = rawfixture::MakeFirstGen(rawfixture::FirstGenFile{}, nullptr);
        ASSERT_TRUE(xptest::WriteFile(m_source, std::string(bytes.begin(), bytes.end())));
        s_test = this;
    }
    void TearDown() override
    {
        CloseMarks();
        s_test = nullptr;
        plat::ModalScript::Disarm();
        XpImageConverterZKVToKX2::SetConverterPathForTesting("");
        ConverterUiTest::TearDown();
    }

public:
    // The converter program's output; opening waits for the program to open its end.
    void Write(const std::string& text)
    {
        if (m_marks < 0)
            m_marks = open(m_files.Path("marks").c_str(), O_WRONLY);
        ASSERT_GE(m_marks, 0);
        ASSERT_EQ(write(m_marks, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseMarks()
    {
        if (m_marks >= 0)
            close(m_marks);
        m_marks = -1;
    }

protected:
    // Opens the file; `callback` runs in the open path while the conversion runs.
    void Open(void (*callback)())
    {
        long error = 0;
        m_document =
            HfGetDocumentManager()->CreateDocumentByPath(m_source.c_str(), false, callback, error, true);
    }

    xptest::TempFolder m_files{"zrwprogress"};
    std::string m_source = m_files.Path("old.ZRW");
    int m_marks = -1;
    XpSharedPtr<HfDocument> m_document;
    std::vector<std::string> failures;
    static ZrwProgress* s_test;
};

ZrwProgress* ZrwProgress::s_test = nullptr;

// The caller's sequence, with the window's bar read at each mark: 0 before any, then 50 and 100; a
// notification of another code is answered YES and changes nothing; the conversion's end closes the
// window and the run answers the aborted code; progress after the end reaches no one.
TEST_F(ZrwProgress, TheBarFollowsTheConversionAndTheEndClosesTheWindow)
{
    static std::vector<double> bar;
    static long answer = 0;
    static bool otherAnswered = false;
    static bool refusingLinks = false;
    bar.clear();
    plat::ModalScript::Set(
        [](plat::ModalRun& run)
        {
            ASSERT_EQ(run.Builder(), "ZrwProgressDialog");
            refusingLinks = PanelWithoutTitle::IsKindOf(plat::ModalWindow());
            auto* progress = qobject_cast<QProgressBar*>(Outlet(run, "m_progress"));
            ASSERT_NE(progress, nullptr);
            auto value = [progress] { return progress->value() / 10.0; };
            bar.push_back(value());
            s_test->Write(std::string(50, '+'));
            EXPECT_TRUE(PumpUntil([&] { return value() == 50.0; }));
            bar.push_back(value());
            s_test->Write(std::string(50, '+'));
            EXPECT_TRUE(PumpUntil([&] { return value() == 100.0; }));
            bar.push_back(value());
            s_test->Write("C");
            s_test->CloseMarks();
        });
    Open(
        []
        {
            std::shared_ptr<ZrwProgressDialog> dialog = ZrwProgressDialog::_createWindow();
            ASSERT_TRUE(dialog);
            dialog->_initialize();
            XpSharedPtr<HfNotification> other(new HfNotificationInternal(
                XpSharedPtr<HfDocument>(), hfNotifyDocumentSaved, XpSharedPtr<HfObject>(), false, true));
            otherAnswered = dialog->PostNotification(other);
            EXPECT_FALSE(dialog->isEnded());
            answer = dialog->window()->RunModal();
            EXPECT_TRUE(dialog->isEnded());
            EXPECT_FALSE(dialog->window()->IsVisible());
            // After the end the adapter is cleared: a late mark moves nothing.
            NotificationRecorder recorder;
            PostProgress(30);
            recorder.Flush();
            while (plat::MainThreadQueue::Instance().DispatchOne())
            {
            }
            EXPECT_EQ(dialog->progress()->Value(), 100.0);
        });
    EXPECT_TRUE(m_document);
    EXPECT_EQ(bar, (std::vector<double>{0.0, 50.0, 100.0}));
    EXPECT_TRUE(otherAnswered);
    EXPECT_TRUE(refusingLinks);
    EXPECT_EQ(answer, plat::kModalResponseAbort);
    EXPECT_EQ(plat::ModalWindow(), nullptr);
    EXPECT_TRUE(failures.empty());
}

// A conversion whose end was posted before the window followed it: the run ends as it starts, where it
// would otherwise wait for an end already gone.
TEST_F(ZrwProgress, AConversionThatEndedBeforeTheWindowFollowedEndsTheRunAtOnce)
{
    static long answer = 0;
    Open(
        []
        {
            s_test->Write("C");
            s_test->CloseMarks();
            EXPECT_TRUE(PumpUntil([] { return !HfGetDocumentManager()->IsZRWConversionRunning(); }));
            answer = HmRunZrwProgressModal();
        });
    EXPECT_EQ(answer, plat::kModalResponseAbort);
    EXPECT_TRUE(failures.empty()) << failures.front();
}

// An alert run on top of the progress window when the end comes stays until answered; then the
// progress run ends, with its own code.
TEST_F(ZrwProgress, AnAlertOnTopStaysUntilAnsweredThenTheProgressRunEnds)
{
    static long answer = 0;
    static long alertAnswer = 0;
    static std::shared_ptr<ZrwProgressDialog> dialog;
    plat::ModalScript::Set(
        [](plat::ModalRun& run)
        {
            if (run.Builder() == "ZrwProgressDialog")
            {
                alertAnswer = plat::RunAlertPanel("Note", "On top", "OK", "Cancel", "");
                return;
            }
            ASSERT_EQ(run.Builder(), plat::kAlertBuilder);
            s_test->Write("C");
            s_test->CloseMarks();
            EXPECT_TRUE(PumpUntil([] { return dialog->isEnded(); }));
            EXPECT_EQ(plat::ModalWindow(), run.GetPanel()) << "the alert is still the modal window";
            EXPECT_TRUE(run.GetPanel()->IsRunningModal());
            EXPECT_FALSE(dialog->window()->IsVisible());
            QTest::mouseClick(Outlet(run, "default"), Qt::LeftButton);
        });
    Open(
        []
        {
            dialog = ZrwProgressDialog::_createWindow();
            dialog->_initialize();
            answer = dialog->window()->RunModal();
            dialog.reset();
        });
    EXPECT_EQ(alertAnswer, plat::kAlertDefaultReturn);
    EXPECT_EQ(answer, plat::kModalResponseAbort);
    EXPECT_TRUE(failures.empty());
}

// A progress mark and the end delivered while the main thread releases the dialog, a thousand times
// within one conversion: no deadlock (the test's time limit), and nothing runs on a released dialog (the
// sanitizers).
TEST_F(ZrwProgress, AnEndDeliveredWhileTheDialogIsReleasedNeitherDeadlocksNorRunsLate)
{
    static int followed = 0;
    followed = 0;
    Open(
        []
        {
            for (int i = 0; i < 1000; ++i)
            {
                std::shared_ptr<ZrwProgressDialog> dialog = ZrwProgressDialog::_createWindow();
                ASSERT_TRUE(dialog);
                dialog->_initialize();
                followed += dialog->isEnded() ? 0 : 1;
                PostProgress(i % 100);
                HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                    XpSharedPtr<HfDocument>(), hfNotifyBatchEnded, XpSharedPtr<HfObject>(), false, true)));
                if (i % 2 == 0)
                    std::this_thread::yield();
                dialog.reset();
            }
            s_test->Write("C");
            s_test->CloseMarks();
        });
    EXPECT_EQ(followed, 1000);
    NotificationRecorder recorder;
    recorder.Flush();
    while (plat::MainThreadQueue::Instance().DispatchOne())
    {
    }
}

} // namespace
