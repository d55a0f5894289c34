// The about box and the settings dialog run modally as the program runs them, over the converter's real
// configuration; the modal script clicks their buttons and closes them by the close box.
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HmDocumentController.h"
#include "SettingsDialogController.h"
#include "plat/MainThreadQueue.h"
#include "support/ConverterUiTest.h"

namespace
{

QWidget* Widget(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle());
}

class SettingsDialogs : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        ConverterUiTest::SetUp();
        StartConverter();
        plat::MainThreadQueue::Instance().SetMainThread();
        plat::ModalScript::Arm([this](const std::string& message) { failures.push_back(message); });
        config = HfGetApplication()->GetConfiguration();
        DevelopmentTab::SetVectorUnitQueryForTesting([] { return true; });
    }
    void TearDown() override
    {
        plat::ModalScript::Disarm();
        DevelopmentTab::SetVectorUnitQueryForTesting(nullptr);
        HmSetAboutBoxFactory(nullptr);
        ConverterUiTest::TearDown();
    }

    HfConfiguration* config = nullptr;
    std::vector<std::string> failures;
};

// What the user does in the settings dialog, and the code the run ends with: closing at once answers 0;
// OK with no change still applies and answers 1; Apply, a further change and the close box answer 1 and
// the further change is not stored.
TEST_F(SettingsDialogs, TheRunEndsWithWhetherAnythingWasApplied)
{
    struct Row
    {
        const char* name;
        std::function<void(SettingsDialogController&, QWidget* window)> steps;
        long code;
        bool oldEngineStored;
    };
    auto closeBox = [](SettingsDialogController&, QWidget* window) { window->close(); };
    const std::vector<Row> rows = {
        {"close at once", closeBox, 0, false},
        {"Escape at once",
         [](SettingsDialogController&, QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); }, 0,
         false},
        {"change then close",
         [](SettingsDialogController& d, QWidget* window)
         {
             d.m_developmentTab->m_checkUseOldEngine->click();
             EXPECT_TRUE(d.m_buttonApply->control().IsEnabled());
             window->close();
         },
         0, false},
        {"OK without a change",
         [](SettingsDialogController& d, QWidget*)
         { QTest::mouseClick(Widget(d.m_buttonOk->view()), Qt::LeftButton); },
         1, false},
        {"change and OK",
         [](SettingsDialogController& d, QWidget*)
         {
             d.m_developmentTab->m_checkUseOldEngine->click();
             QTest::mouseClick(Widget(d.m_buttonOk->view()), Qt::LeftButton);
         },
         1, true},
        {"Apply, change again, close box",
         [](SettingsDialogController& d, QWidget* window)
         {
             d.m_developmentTab->m_checkUseOldEngine->click();
             QTest::mouseClick(Widget(d.m_buttonApply->view()), Qt::LeftButton);
             EXPECT_FALSE(d.m_buttonApply->control().IsEnabled());
             d.m_developmentTab->m_checkUseOldEngine->click();
             EXPECT_TRUE(d.m_buttonApply->control().IsEnabled());
             window->close();
         },
         1, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        config->UseOldEngine(false);
        std::unique_ptr<SettingsDialogController> dialog = SettingsDialogController::_create();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->m_buttonApply->control().IsEnabled());
        int runs = 0;
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                ++runs;
                EXPECT_EQ(run.Builder(), "SettingsDialog");
                row.steps(*dialog, static_cast<QWidget*>(run.NativeHandle()));
            });
        EXPECT_EQ(dialog->runModal(), row.code);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(config->IsUsedOldEngine(), row.oldEngineStored);
        plat::ModalScript::Clear();
    }
    EXPECT_TRUE(failures.empty()) << failures.front();
}

// The document controller's about command runs the about box, which the close box and Escape leave open
// and only OK ends.
TEST_F(SettingsDialogs, TheAboutBoxEndsOnlyThroughOk)
{
    HmSetAboutBoxFactory([]() -> std::shared_ptr<HmAboutBox>
                         { return AboutBoxWindowController::_createWindow(); });
    HmDocumentController documents;
    int runs = 0;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            ++runs;
            ASSERT_EQ(run.Builder(), "AboutBox");
            auto* window = static_cast<QWidget*>(run.NativeHandle());
            window->close();
            QTest::keyClick(window, Qt::Key_Escape);
            EXPECT_TRUE(run.GetPanel()->IsRunningModal());
            EXPECT_TRUE(window->isVisible());
            plat::NativeView* ok = run.GetPanel()->Outlet("m_buttonOk");
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(Widget(*ok), Qt::LeftButton);
        });
    documents.receiveHelpAboutBox(nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(failures.empty()) << failures.front();
}

} // namespace
