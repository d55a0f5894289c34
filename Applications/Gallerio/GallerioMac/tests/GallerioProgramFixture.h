#pragma once

// The browser's workspace manager over the program's database and string tables, with the dialog
// script armed and a pipe reader on a fresh temporary folder: the program's tests start from here.

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BrowserViewManager.h"
#include "CommandEncode.h"
#include "GaPreferenceFolders.h"
#include "GaStoreHarness.h"
#include "GaTestSupport.h"
#include "GfTestApp.h"
#include "HbBrowser.h"
#include "HfApplication.h"
#include "PipeCommandReader.h"
#include "WorkspaceManager.h"
#include "XpTestSupport.h"
#include "plat/Panel.h"
#include "plat/Process.h"
#include "plat/StandardFolders.h"

namespace gallerio_test
{

namespace fs = std::filesystem;
using Text = XpStringT<char>;
using gatest::S;

inline std::string S(const Text& text)
{
    return gatest::Text(text);
}

// Answers the modal runs in order; an unexpected one fails the test and is cancelled.
class DialogScript
{
public:
    void Click(std::string button) { m_buttons.push_back(std::move(button)); }
    void Run(plat::ModalRun& run)
    {
        if (auto* text = static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>("m_textMessage"))
            m_texts.push_back(text->property("text").toString().toStdString());
        if (m_buttons.empty())
        {
            gatest::RefuseModal(run);
            return;
        }
        const std::string name = "m_button" + m_buttons.front();
        m_buttons.pop_front();
        auto* button = static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>(QString::fromStdString(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
    }
    bool Done() const { return m_buttons.empty(); }
    // The texts of the message dialogs seen, in order.
    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    std::deque<std::string> m_buttons;
    std::vector<std::string> m_texts;
};

// The workspace manager over the program's database and string tables, with the dialog script armed and
// a reader on a fresh temporary folder.
class ProgramTest : public GfTestApp
{
protected:
    void SetUp() override
    {
        GfTestApp::SetUp();
        for (const char* name : {"tmp", "home", "config", "cache", "pics"})
            fs::create_directories(folder.Path(name));
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        app = std::make_unique<gatest::StoreApplication<gatest::KeepingAccessor>>();
        app->initialize();
        app->Database()->SetPhysicalMemoryForTesting(std::uint64_t(8) << 30);
        ASSERT_EQ(app->InitializeStringsManagers({Text(XP_BUILD_RESOURCES_DIR "/Strings_GA.xml")}), 0);
        documents = std::make_unique<HfApplication>();
        ASSERT_EQ(documents->InitializeStringsManagers({Text(XP_BUILD_RESOURCES_DIR "/Strings_GA.xml")}), 0);
        ASSERT_EQ(documents->SetRegistryKey("1.0"), 0);
        g_pHfApplication = documents.get();
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName, GaPreferenceFolders::kBrowserSettingsVersion);
        WorkspaceManager::ConstructGlobalManager();
        manager = WorkspaceManager::GetInstance();
        ASSERT_TRUE(manager);
        manager->initializeConfiguration();
        plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
        plat::ModalScript::Set([this](plat::ModalRun& run) { script.Run(run); });
        reader = std::make_unique<PipeCommandReader>(CommandEncode::PIPE_NAME);
    }
    void TearDown() override
    {
        reader.reset();
        PipeCommandReader::SetModalProbe(nullptr);
        EXPECT_TRUE(script.Done()) << "a scripted dialog never came";
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
        manager.reset();
        WorkspaceManager::ReleaseGlobalManager();
        g_pHfApplication = nullptr;
        documents.reset();
        gatest::WaitForPostedNotices(*app->GetNotificationManager());
        app.reset();
        plat::SetResourceFolderOverride(std::string());
        GfTestApp::TearDown();
    }

    long Items() { return long(app->Database()->ContentsGetAll()->size()); }
    // The enumeration an insertion starts ends on the main thread some turns later, and a picture's
    // delayed selection runs then: settled once every enumeration has ended and no command is left.
    bool Settled(long items)
    {
        return Items() == items && app->Database()->GetInsertContentsCount() == 0 && manager->GetDelayCmdCount() == 0;
    }
    std::string Picture(const std::string& name)
    {
        const std::string path = folder.Path("pics/" + name);
        gatest::WriteJpeg(path);
        return path;
    }
    static Text Message(const std::string& path, long command, long version = 0)
    {
        return CommandEncode::ComposeMessage(S(path), command, version);
    }
    // Carries a read out on a thread of its own, as the reader does, while the main loop turns.
    void Carry(std::vector<Text> messages)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            reader->analyzePipeMessage(messages);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        worker.join();
    }
    // gallerio_send from a second process; its exit code.
    static int Send(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{GALLERIO_SEND_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        plat::ChildPipes child;
        if (plat::SpawnWithPipes(argv[0], argv, child) != plat::SpawnResult::started)
            return -1;
        ::close(child.toChild);
        ::close(child.fromChild);
        int code = -1;
        return plat::WaitForChild(child.pid, code) == plat::ChildEnd::exited ? code : -1;
    }

    xptest::TempFolder folder{"gapipe"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("tmp")},
                          {"XDG_RUNTIME_DIR", std::nullopt},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"HOME", folder.Path("home")},
                          {"XDG_CACHE_HOME", folder.Path("cache")}};
    std::unique_ptr<gatest::StoreApplication<gatest::KeepingAccessor>> app;
    std::unique_ptr<HfApplication> documents;
    XpSharedPtr<WorkspaceManager> manager;
    DialogScript script;
    std::unique_ptr<PipeCommandReader> reader;
};

} // namespace gallerio_test
