// The browser controller over the headless core: the main thread is the platform's queue, prompts are
// answered there by a scripted answerer, as the user interface would.

#include "FolderAccessor.h"
#include "HbApplication.h"
#include "HbCommand.h"
#include "HbCommandScheduler.h"
#include "HbCore.h"
#include "HbDatabaseAccessorOnFileSystem.h"
#include "XfNotification.h"
#include "plat/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HfTestApplication.h"
#include "XpTestSupport.h"

namespace
{

using Clock = std::chrono::steady_clock;

XpStringT<char> S(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = Clock::now() + limit;
    while (!condition())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Stands for the user interface: a prompt handed to the application's plug on a dispatch thread is
// posted to the main thread, and answered there with the button scripted for its text. An unexpected
// prompt fails the test and is answered Cancel, so that its poster does not hang.
class MainThreadPromptAnswerer
{
public:
    void Answer(const std::string& message, long button)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_script[message] = button;
    }
    void Install(XfUIPlug& plug) { plug.SetAdapterPointers(&PostProxy, nullptr, this); }
    int Answered() const { return m_answered.load(); }

private:
    static bool PostProxy(XpSharedPtr<XfNotification> notification, void* context)
    {
        return static_cast<MainThreadPromptAnswerer*>(context)->post(notification);
    }
    bool post(const XpSharedPtr<XfNotification>& notification)
    {
        if (dynamic_cast<XfNotificationWithPrompt*>(notification.get()) == nullptr)
            return false;
        plat::MainThreadQueue::Instance().Post([this, notification] {
            auto* prompt = static_cast<XfNotificationWithPrompt*>(notification.get());
            const std::string message = Text(prompt->GetMessage());
            long button = xfPromptButtonCancel;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                const auto found = m_script.find(message);
                if (found != m_script.end())
                    button = found->second;
                else
                    ADD_FAILURE() << "unexpected prompt \"" << message << "\"";
            }
            prompt->Complete(button);
            m_answered.fetch_add(1);
        });
        return true;
    }

    std::mutex m_lock;
    std::map<std::string, long> m_script;
    std::atomic<int> m_answered{0};
};

// A command that asks the user on the decode thread.
class PromptCommand : public HbCommand
{
public:
    PromptCommand(HbDatabaseAccessorOnFileSystem* accessor, std::atomic<bool>* started, std::atomic<long>* answer)
        : HbCommand(0x500), m_accessor(accessor), m_started(started), m_answer(answer)
    {
    }
    void Execute() override
    {
        m_started->store(true);
        long answer = 0;
        m_accessor->showConfirmMessageReadOnly(answer, "Messages/ReadOnly", S("x.jpg"), true);
        m_answer->store(answer);
    }

private:
    HbDatabaseAccessorOnFileSystem* m_accessor;
    std::atomic<bool>* m_started;
    std::atomic<long>* m_answer;
};

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        app = std::make_unique<FolderApplication>(folder.Root());
        const std::string strings = tables.Path("Strings.xml");
        ASSERT_TRUE(xptest::WriteFile(strings, hftest::StringTable({{"Messages/ReadOnly", "%s is read-only"}})));
        ASSERT_EQ(0, app->InitializeStringsManagers({S(strings)}));
        app->initialize();
        answerer.Install(*app);
    }
    void TearDown() override
    {
        app.reset();
        // Calls the test left queued would outlive what they point at.
        plat::MainThreadQueue::Instance().Clear();
    }

    xptest::TempFolder folder{"hbbrowser"};
    xptest::TempFolder tables{"hbbrowser-strings"};
    MainThreadPromptAnswerer answerer;
    std::unique_ptr<FolderApplication> app;
};

// ---- holding the decode thread -------------------------------------------------------------------

// The running command waits for an answer that only the main thread can give: holding the decode thread
// from the main thread must not wait it out.
TEST_F(BrowserTest, SuspendingOnTheMainThreadLetsAWaitingPromptBeAnswered)
{
    answerer.Answer("x.jpg is read-only", xfPromptButtonYes);
    HbCommandScheduler* scheduler = app->Core()->GetCommandScheduler();
    std::atomic<bool> started{false};
    std::atomic<long> answer{0};
    ASSERT_EQ(0, scheduler->GiveCommand(new PromptCommand(app->Accessor(), &started, &answer), false));
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));

    scheduler->Suspend(true);
    EXPECT_EQ(xfPromptButtonYes, answer.load()) << "returns only once the command has ended";
    EXPECT_EQ(1, answerer.Answered());

    // Held: a new command waits for the resume.
    std::atomic<bool> secondStarted{false};
    std::atomic<long> secondAnswer{0};
    scheduler->GiveCommand(new PromptCommand(app->Accessor(), &secondStarted, &secondAnswer), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondStarted.load());
    scheduler->Resume();
    ASSERT_TRUE(WaitFor([&] { return secondStarted.load(); }));
    // Nobody holds the thread now: the test serves the main thread itself.
    ASSERT_TRUE(WaitFor([&] {
        plat::MainThreadQueue::Instance().DispatchOne();
        return secondAnswer.load() != 0;
    }));
    EXPECT_EQ(xfPromptButtonYes, secondAnswer.load());
}

} // namespace
