#pragma once

// The dialogs' test fixture: one offscreen application, a fresh configuration folder, the main-thread
// queue on this thread, and the modal script armed so that an unscripted modal run fails the test.

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "GaNibKit.h"
#include "QtPumpTestSupport.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"

class DialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }

    void SetUp() override
    {
        char folder[] = "/tmp/galleriomac-test-XXXXXX";
        if (mkdtemp(folder) != nullptr)
        {
            m_folder = folder;
            setenv("XDG_CONFIG_HOME", folder, 1);
            setenv("XDG_CACHE_HOME", folder, 1);
            setenv("TMPDIR", folder, 1);
            unsetenv("XDG_RUNTIME_DIR");
        }
        plat::MainThreadQueue::Instance().SetMainThread();
        plat::ModalScript::Arm([](const std::string& message) { ADD_FAILURE() << message; });
    }

    void TearDown() override
    {
        plat::ModalScript::Disarm();
        PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!m_folder.empty())
        {
            std::system(("rm -rf '" + m_folder + "'").c_str());
        }
    }

    static bool PumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
    {
        return xptest::PumpQtUntil(done, limit, false);
    }

    static QWidget* Outlet(plat::ModalRun& run, const char* name)
    {
        return static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>(QString::fromLatin1(name));
    }
    static void Click(plat::ModalRun& run, const char* name)
    {
        QWidget* widget = Outlet(run, name);
        ASSERT_NE(widget, nullptr) << name;
        // A check box answers on its indicator at the left.
        const bool checkBox = widget->inherits("QCheckBox");
        QTest::mouseClick(widget, Qt::LeftButton, {},
                          QPoint(checkBox ? 8 : widget->width() / 2, widget->height() / 2));
    }

    std::string m_folder;
};

#include "HfApplication.h"
#include "plat/StandardFolders.h"

// The framework's application with the program's string tables from the source tree.
class WithStringTables
{
public:
    WithStringTables()
    {
        plat::SetResourceFolderOverride(XP_RESOURCES_DIR);
        HfInitializeApplication();
    }
    ~WithStringTables()
    {
        HfUninitializeApplication();
        plat::SetResourceFolderOverride("");
    }
};

#include <filesystem>
#include <memory>

#include "GaPreferenceFolders.h"
#include "plat/Defaults.h"

// Dialogs that keep settings: a home folder of their own, a registry and defaults domain per test, the
// string tables and the browser's preference folder.
class SettingsDialogTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_home = m_folder + "/home";
        std::filesystem::create_directories(m_home);
        setenv("HOME", m_home.c_str(), 1);
        plat::Defaults::SetDomain(std::string("galleriomac-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_strings = std::make_unique<WithStringTables>();
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
    }
    void TearDown() override
    {
        m_strings.reset();
        DialogTest::TearDown();
    }

    std::string m_home;
    std::unique_ptr<WithStringTables> m_strings;
};
