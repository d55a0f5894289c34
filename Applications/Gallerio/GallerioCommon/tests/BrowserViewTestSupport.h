#pragma once

// The thumbnail controller's tests: a browser core over the program's database, the string tables, and the
// workspace manager with its controller over generated items (JPEGs, and ZRW files with versions).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BrowserViewManager.h"
#include "GaPreferenceFolders.h"
#include "GaTestSupport.h"
#include "GfConfiguration.h"
#include "GfTestApp.h"
#include "HbBrowser.h"
#include "HbUIObjectContents.h"
#include "HbUIView.h"
#include "HfApplication.h"
#include "PictureVersion.h"
#include "Preview.h"
#include "WorkspaceManager.h"
#include "plat/MainThreadQueue.h"
#include "plat/Menu.h"

namespace gatest
{

using Rect = XpRectTemplate<long>;
using Names = std::vector<std::string>;

struct ItemSpec
{
    std::string name;
    std::string model;
    std::string lens;
    int stars = 0; // 0 unrated
    HbLabel label = 0;
    int versions = 0; // a ZRW file with that many picture versions; 0 a JPEG
    uint16_t orientation = 0; // of a ZRW file; 0 writes none
};

// A browser core over the program's database, the string tables, and the workspace manager with the
// controller it makes over the items added before Make.
class BrowserViewTest : public GfTestApp
{
protected:
    void SetUp() override
    {
        GfTestApp::SetUp();
        std::filesystem::create_directories(folder.Path("tmp"));
        std::filesystem::create_directories(folder.Path("pictures"));
        app = std::make_unique<gatest::StoreApplication<gatest::KeepingAccessor>>();
        app->initialize();
        ASSERT_NE(app->Database(), nullptr);
        const std::vector<XpStringT<char>> tables = {XpStringT<char>(XP_BUILD_RESOURCES_DIR "/Strings_GA.xml")};
        documents = std::make_unique<HfApplication>();
        ASSERT_EQ(documents->InitializeStringsManagers(tables), 0);
        g_pHfApplication = documents.get();
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
    }
    void TearDown() override
    {
        // The contents view reaches the application's filter manager until it goes: before the application.
        view.reset();
        controller.reset();
        settings.reset();
        workspace.reset();
        WorkspaceManager::ReleaseGlobalManager();
        g_pHfApplication = nullptr;
        documents.reset();
        gatest::WaitForPostedNotices(*app->GetNotificationManager());
        app.reset();
        GfTestApp::TearDown();
    }

    XpSharedPtr<HbContents> Add(const ItemSpec& spec)
    {
        const std::string path = folder.Path("pictures/" + spec.name);
        if (spec.versions > 0)
            gatest::WriteRaw(path, spec.versions, spec.orientation);
        else
            gatest::WriteJpeg(path);
        EXPECT_TRUE(app->Database()->InsertContent(S(path))) << spec.name;
        XpSharedPtr<HbContents> item = app->Database()->ContentsGet(GaDatabaseAccessor::constructCTPFromPath(S(path)));
        if (!item)
            return item;
        item->SetModel(S(spec.model));
        item->SetLensName(S(spec.lens));
        item->SetRanking(spec.stars == 0 ? hbRankingUnrated : spec.stars - 1);
        item->SetLabel(spec.label);
        if (spec.versions > 0)
        {
            item->SetReadOnlyPicVersionMgr(
                new tavu_ostrel_utility::ReadOnlyPicVersionMgr(XpStringT<char>("/none"), false, 0));
            item->SetVersionCount(static_cast<unsigned long>(spec.versions));
            item->SetVersionCurrent(1);
        }
        return item;
    }
    // The manager's new workspace starts empty: the items join it afterwards, as a folder added to it.
    void Load(const std::vector<ItemSpec>& specs)
    {
        Make();
        for (const ItemSpec& spec : specs)
            Add(spec);
        controller->getBrowser()->RefreshEnumeration();
    }
    void Make()
    {
        WorkspaceManager::ConstructGlobalManager();
        workspace = WorkspaceManager::GetInstance();
        settings = workspace->getConfiguration();
        controller = workspace->getBrowserViewManager();
        ASSERT_TRUE(controller);
        view = controller->getBrowser()->GetContentsView();
        ASSERT_TRUE(view);
    }
    void Arrange()
    {
        const Rect client(0, 0, 1280, 800);
        Rect canvas;
        Rect visible;
        view->ArrangeStyle(client, client, canvas, visible, nullptr);
        // What the style hands to the controller once its lock is released.
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
    }
    std::vector<XpSharedPtr<HbUIObjectContents>> Tiles()
    {
        std::vector<XpSharedPtr<HbUIObjectContents>> tiles;
        controller->getAllContents(tiles, true);
        return tiles;
    }
    static std::string NameOf(const XpSharedPtr<HbUIObjectContents>& tile)
    {
        std::string name = std::filesystem::path(tile->GetContents()->GetName().GetBuffer()).filename();
        if (tile->GetVersion() >= 0)
            name += "/" + std::to_string(tile->GetVersion());
        return name;
    }
    // The tiles not filtered out after an arrangement, in the view's order.
    Names Visible()
    {
        Arrange();
        Names names;
        for (const XpSharedPtr<HbUIObjectContents>& tile : Tiles())
            if (tile->IsFilteredVisible())
                names.push_back(NameOf(tile));
        return names;
    }
    // The same, as a sorted list.
    Names Shown()
    {
        Names names = Visible();
        std::sort(names.begin(), names.end());
        return names;
    }
    Names Selected()
    {
        std::vector<XpSharedPtr<HbUIObjectContents>> tiles;
        controller->getSelectedContents(tiles);
        Names names;
        for (const XpSharedPtr<HbUIObjectContents>& tile : tiles)
            names.push_back(NameOf(tile));
        return names;
    }
    XpSharedPtr<HbUIObjectContents> TileOf(const std::string& name)
    {
        for (const XpSharedPtr<HbUIObjectContents>& tile : Tiles())
            if (NameOf(tile) == name)
                return tile;
        return XpSharedPtr<HbUIObjectContents>();
    }

    HbFilterManagerForContents& Filters() { return *app->GetFilterManagerForContents(); }
    PreviewKey KeyOf(const std::string& name, long version = -1)
    {
        return PreviewKey(GaDatabaseAccessor::constructCTPFromPath(S(folder.Path("pictures/" + name))), version);
    }
    XpSharedPtr<HbContents> ItemOf(const std::string& name)
    {
        return app->Database()->ContentsGet(KeyOf(name).GetPath());
    }

    xptest::TempFolder folder{"gabrowserview"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("tmp")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"HOME", folder.Path("home")},
                          {"XDG_CACHE_HOME", folder.Path("cache")}};
    std::unique_ptr<gatest::StoreApplication<gatest::KeepingAccessor>> app;
    std::unique_ptr<HfApplication> documents;
    XpSharedPtr<WorkspaceManager> workspace;
    XpSharedPtr<GfConfiguration> settings;
    XpSharedPtr<BrowserViewManager> controller;
    XpSharedPtr<HbUIView> view;
};

// A pop-up answerer for the life of the scope.
struct AnswererScope
{
    explicit AnswererScope(plat::PopUpMenuAnswerer answerer) : previous(plat::SetPopUpMenuAnswerer(std::move(answerer)))
    {
    }
    ~AnswererScope() { plat::SetPopUpMenuAnswerer(std::move(previous)); }
    plat::PopUpMenuAnswerer previous;
};

// The tags of a menu's items in order, submenus in brackets after their holder.
inline std::string Layout(const plat::Menu& menu)
{
    std::string text;
    for (long i = 0; i < menu.ItemCount(); ++i)
    {
        const plat::MenuItem item = menu.ItemAt(i);
        text += item.IsSeparator() ? std::string("-") : std::to_string(item.Tag());
        if (item.Submenu())
            text += "[" + Layout(item.Submenu()) + "]";
        text += " ";
    }
    return text;
}

} // namespace gatest
