#pragma once

// For the preview tests: the UI fixture with fresh settings and temporary folders and the workspace
// manager, which makes the preview view manager and its panes.

#include <filesystem>

#include "GaPreferenceFolders.h"
#include "GfConfiguration.h"
#include "GfTestApp.h"
#include "HfApplication.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "XpTestSupport.h"
#include "plat/StandardFolders.h"

namespace gatest
{

class PreviewManagerTest : public GfTestApp
{
protected:
    void SetUp() override
    {
        GfTestApp::SetUp();
        std::filesystem::create_directories(folder.Path("tmp"));
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
        WorkspaceManager::ConstructGlobalManager();
        workspace = WorkspaceManager::GetInstance();
        settings = workspace->getConfiguration();
        manager = workspace->getPreviewViewManager();
        ASSERT_TRUE(manager);
    }
    void TearDown() override
    {
        manager.reset();
        settings.reset();
        workspace.reset();
        WorkspaceManager::ReleaseGlobalManager();
        GfTestApp::TearDown();
    }

    xptest::TempFolder folder{"gapreview"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("tmp")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"HOME", folder.Path("home")},
                          {"XDG_CACHE_HOME", folder.Path("cache")}};
    XpSharedPtr<WorkspaceManager> workspace;
    XpSharedPtr<GfConfiguration> settings;
    XpSharedPtr<PreviewViewManager> manager;
};

#ifdef XP_BUILD_RESOURCES_DIR
// With the program's string tables and bar faces from the build tree, which the bars look up.
class PreviewBarsManagerTest : public PreviewManagerTest
{
protected:
    void SetUp() override
    {
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
        HfInitializeApplication();
        PreviewManagerTest::SetUp();
    }
    void TearDown() override
    {
        PreviewManagerTest::TearDown();
        HfUninitializeApplication();
        plat::SetResourceFolderOverride(std::string());
    }
};
#endif

} // namespace gatest
