// The settings dialog's three tabs over the converter's real configuration, in a host dialog that
// counts its Apply updates; the detail and profile windows answered by the modal script, their fields
// typed into as the user would.
#include <QAbstractItemView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfNotificationCodes.h"
#include "NotificationRecorder.h"
#include "SettingsTabs.h"
#include "XpTestSupport.h"
#include "plat/MainThreadQueue.h"
#include "plat/Workspace.h"
#include "support/ConverterUiTest.h"
#include "support/ModalOutlets.h"
#include "support/HfTestFiles.h"

namespace
{

using hftest::S;

QWidget* Widget(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle());
}

using cptest::Outlet;

// The settings dialog as its tabs see it: one page, Apply updates counted.
class HostDialog : public HmSettingsTabParent
{
public:
    HostDialog() : panel(plat::Panel::Create("SettingsDialog", {0, 0, 460, 300}, "Settings")) {}
    void _updateControls() override { ++updates; }
    plat::Panel* window() override { return panel.get(); }
    plat::NativeView& page() { return panel->ContentView(); }
    std::unique_ptr<plat::Panel> panel;
    int updates = 0;
};

HfExportParameters Entry(const std::string& name, const std::string& path)
{
    HfExportParameters entry;
    entry.SetName(name.c_str());
    entry.SetPath(path.c_str());
    return entry;
}

void Click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

class SettingsTabs : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        ConverterUiTest::SetUp();
        StartConverter();
        plat::MainThreadQueue::Instance().SetMainThread();
        plat::ModalScript::Arm([this](const std::string& message) { failures.push_back(message); });
        config = HfGetApplication()->GetConfiguration();
        app = m_files.Path("viewer");
        ASSERT_TRUE(xptest::WriteFile(app, "#!/bin/sh\n"));
        std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    }
    void TearDown() override
    {
        plat::ModalScript::Disarm();
        DevelopmentTab::SetVectorUnitQueryForTesting(nullptr);
        ConverterUiTest::TearDown();
    }

    xptest::TempFolder m_files{"settingstabs"};
    HfConfiguration* config = nullptr;
    std::string app;
    std::vector<std::string> failures;
};

// Up to three entries: Add is off with three (and with five read from a configuration), on again after a
// delete; Edit and Delete follow the selection; an entry whose application is gone shows the missing-file
// icon. Apply writes the list and the folder once; a second apply writes nothing.
TEST_F(SettingsTabs, AddFollowsTheCountAndApplyWritesTheListOnce)
{
    for (int count : {3, 5})
    {
        SCOPED_TRACE(count);
        config->RemoveAllRegisteredApplications();
        for (int i = 0; i < count; ++i)
            config->AddRegisteredApplication(Entry("App " + std::to_string(i), i == 1 ? app + ".gone" : app));
        HostDialog host;
        RegisteredApplicationTab tab(host.page());
        tab._initialize(&host);
        EXPECT_FALSE(tab._isModified());
        EXPECT_EQ(tab.m_tableApplications->NumberOfRows(), count);
        EXPECT_FALSE(tab.m_buttonAdd->control().IsEnabled());
        EXPECT_FALSE(tab.m_buttonEdit->control().IsEnabled());
        EXPECT_FALSE(tab.m_buttonDelete->control().IsEnabled());
        EXPECT_EQ(std::get<std::string>(*tab.ObjectValue("Name", 2)), "App 2");
        EXPECT_EQ(std::get<std::shared_ptr<const plat::Bitmap>>(*tab.ObjectValue("Icon", 1)),
                  plat::Workspace::MissingFileIcon());
        EXPECT_NE(std::get<std::shared_ptr<const plat::Bitmap>>(*tab.ObjectValue("Icon", 0)),
                  plat::Workspace::MissingFileIcon());
        EXPECT_FALSE(tab.ObjectValue("Other", 0));
        EXPECT_FALSE(tab.ObjectValue("Name", count));

        tab.m_tableApplications->SelectRow(0);
        EXPECT_TRUE(tab.m_buttonDelete->control().IsEnabled());
        for (int i = 3; i <= count; ++i)
        {
            tab.m_buttonDelete->click();
            tab.m_tableApplications->SelectRow(0);
        }
        EXPECT_TRUE(tab.m_buttonAdd->control().IsEnabled());
        EXPECT_TRUE(tab._isModified());
        EXPECT_GT(host.updates, 0);
        tab._apply();
        EXPECT_FALSE(tab._isModified());
        ASSERT_EQ(config->GetRegisteredApplicationCount(), 2);
        EXPECT_EQ(S(config->GetRegisteredApplication(0).GetName()), count == 3 ? "App 1" : "App 3");

        config->AddRegisteredApplication(Entry("Added elsewhere", app));
        tab._apply();
        EXPECT_EQ(config->GetRegisteredApplicationCount(), 3) << "a second apply writes nothing";
    }
    EXPECT_TRUE(failures.empty());
}

// Add through the detail dialog: the browse sheet's application fills the empty name with its file
// name less the extension, JPEG turns the bit radios off and quality on (TIFF the reverse), and OK writes
// every field. The tab is then marked.
TEST_F(SettingsTabs, AddingThroughTheDetailDialogWritesEveryField)
{
    config->RemoveAllRegisteredApplications();
    const std::string chosen = m_files.Path("Photo Viewer.desktop");
    ASSERT_TRUE(xptest::WriteFile(chosen, "[Desktop Entry]\n"));
    HostDialog host;
    RegisteredApplicationTab tab(host.page());
    tab._initialize(&host);
    std::vector<std::string> runs;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            runs.push_back(run.Builder());
            if (run.Builder() == "OpenPanel")
            {
                run.AnswerPaths({chosen});
                return;
            }
            RegisterApplicationSettingsWindow& w = *tab.m_detailSettingsWindow;
            EXPECT_FALSE(w.m_buttonOk->control().IsEnabled());
            EXPECT_TRUE(Widget(w.m_radioBitCount->View())->isEnabled()) << "a new entry is TIFF";
            EXPECT_FALSE(w.m_popupQuality->control().IsEnabled());
            w.m_buttonBrowse->click();
            EXPECT_EQ(w.m_textName->StringValue(), "Photo Viewer");
            EXPECT_EQ(w.m_textPath->StringValue(), chosen);
            EXPECT_TRUE(w.m_buttonOk->control().IsEnabled());
            w.m_popupType->control().SelectItem(0);
            w.m_popupType->click();
            EXPECT_FALSE(Widget(w.m_radioBitCount->View())->isEnabled());
            EXPECT_TRUE(w.m_popupQuality->control().IsEnabled());
            w.m_popupQuality->control().SelectItem(3);
            w.m_popupColorSpace->control().SelectItem(w.m_popupColorSpace->control().IndexOfTag(2));
            w.m_radioBitCount->SelectCell(0, 1);
            Click(Outlet(run, "m_buttonOk"));
        });
    tab.m_buttonAdd->click();
    EXPECT_EQ(runs, (std::vector<std::string>{"RegisterApplicationSettingsWindow", "OpenPanel"}));
    ASSERT_EQ(tab.m_applications.size(), 1u);
    const HfExportParameters& entry = *tab.m_applications[0];
    EXPECT_EQ(S(entry.GetName()), "Photo Viewer");
    EXPECT_EQ(S(entry.GetPath()), chosen);
    EXPECT_EQ(entry.GetType(), hfDocumentTypeJPEG);
    EXPECT_EQ(entry.GetQuality(), static_cast<hfQuality>(3));
    EXPECT_EQ(entry.GetColorSpace(), hfColorSpaceAdobeRGB);
    EXPECT_EQ(entry.GetBitCount(), 16);
    EXPECT_TRUE(tab._isModified());
    EXPECT_TRUE(failures.empty());
}

// The name: typed or pasted text keeps its first 60 UTF-16 units, a character beyond the basic plane
// across the limit goes whole; a chosen application leaves a typed name alone; Cancel after changes
// leaves the entry and the tab's mark as they were; a vanished application empties its field and keeps OK
// off.
TEST_F(SettingsTabs, TheDetailDialogCutsNamesWholeAndCancelChangesNothing)
{
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    struct Case
    {
        std::string typed;
        std::string kept;
    } cases[] = {
        {std::string(75, 'n'), std::string(60, 'n')},
        {std::string(59, 'e') + emoji + "tail", std::string(59, 'e')},
        {std::string(58, 'f') + emoji + "g", std::string(58, 'f') + emoji},
        {std::string(60, 'h'), std::string(60, 'h')},
    };
    std::unique_ptr<RegisterApplicationSettingsWindow> w = RegisterApplicationSettingsWindow::Create();
    auto* name = qobject_cast<QLineEdit*>(Widget(w->m_textName->View()));
    ASSERT_NE(name, nullptr);
    for (const Case& c : cases)
    {
        w->_initialize(Entry("", app));
        name->setFocus();
        name->insert(QString::fromStdString(c.typed)); // a paste: one edit
        EXPECT_EQ(w->m_textName->StringValue(), c.kept);
    }
    EXPECT_EQ(HmCutToUtf16Units("ab" + emoji, 3), "ab");

    w->_initialize(Entry("Mine", ""));
    w->_openPanelDidEndForApplicationPath(1, app);
    EXPECT_EQ(w->m_textName->StringValue(), "Mine");

    w->_initialize(Entry("Gone", app + ".gone"));
    EXPECT_EQ(w->m_textPath->StringValue(), "");
    EXPECT_FALSE(w->m_buttonOk->control().IsEnabled());

    config->RemoveAllRegisteredApplications();
    config->AddRegisteredApplication(Entry("Viewer", app));
    HostDialog host;
    RegisteredApplicationTab tab(host.page());
    tab._initialize(&host);
    tab.m_tableApplications->SelectRow(0);
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            RegisterApplicationSettingsWindow& d = *tab.m_detailSettingsWindow;
            d.m_textName->SetStringValue("Changed");
            d.m_popupType->control().SelectItem(0);
            Click(Outlet(run, "m_buttonCancel"));
        });
    tab.m_buttonEdit->click();
    EXPECT_EQ(S(tab.m_applications[0]->GetName()), "Viewer");
    EXPECT_EQ(tab.m_applications[0]->GetType(), hfDocumentTypeTIFF);
    EXPECT_FALSE(tab._isModified());
    EXPECT_TRUE(failures.empty());
}

// The folder sheet marks the tab and shows its folder; everything deleted and applied leaves no
// registered application and the folder stored.
TEST_F(SettingsTabs, DeletingEverythingAndApplyingStoresTheFolder)
{
    config->RemoveAllRegisteredApplications();
    config->AddRegisteredApplication(Entry("One", app));
    HostDialog host;
    RegisteredApplicationTab tab(host.page());
    tab._initialize(&host);
    EXPECT_EQ(tab.m_textTargetFolder->StringValue(), S(config->GetExportDirPath()));
    const std::string folder = m_files.Path("out");
    std::filesystem::create_directories(folder);
    plat::ModalScript::Set([&](plat::ModalRun& run) { run.AnswerPaths({folder}); });
    tab.m_buttonSelectTargetFolder->click();
    EXPECT_EQ(tab.m_textTargetFolder->StringValue(), folder);
    tab.m_tableApplications->SelectRow(0);
    tab.m_buttonDelete->click();
    tab._apply();
    EXPECT_EQ(config->GetRegisteredApplicationCount(), 0);
    EXPECT_EQ(S(config->GetExportDirPath()), folder);
    EXPECT_TRUE(failures.empty());
}

// Profile folders as the chooser and the tab find them: two readable profiles of two classes, and files
// that must never be read whole or waited on.
class ProfileSettings : public SettingsTabs
{
protected:
    void SetUp() override
    {
        SettingsTabs::SetUp();
        const std::string icc = m_data.Path("icc");
        std::filesystem::create_directories(icc);
        display = icc + "/a-display.icc";
        scanner = icc + "/b-scanner.icc";
        Write(display, hftest::IccProfile("Display A"));
        rawfixture::Bytes input = hftest::IccProfile("Scanner B");
        std::copy_n("scnr", 4, &input[12]);
        Write(scanner, input);
        const rawfixture::Bytes whole = hftest::IccProfile("Truncated");
        Write(icc + "/c-truncated.icc", rawfixture::Bytes(whole.begin(), whole.begin() + 100));
        Write(icc + "/d-text.icc", rawfixture::Bytes(200, 'x'));
        ASSERT_EQ(mkfifo((icc + "/e-fifo.icc").c_str(), 0600), 0);
        big = icc + "/f-big.icc";
        Write(big, hftest::IccProfile("Too big"));
        std::filesystem::resize_file(big, 200ull * 1024 * 1024); // sparse
    }
    void Write(const std::string& path, const rawfixture::Bytes& bytes)
    {
        ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    }
    // The rows' descriptions, with the folders' own profiles left out of view.
    static std::vector<std::string> Ours(SelectProfileWindow& w)
    {
        std::vector<std::string> names;
        for (long row = 0; row < w.NumberOfRows(); ++row)
        {
            const std::string name = std::get<std::string>(*w.ObjectValue("Name", row));
            if (name == "Display A" || name == "Scanner B" || name == "Truncated" || name == "Too big")
                names.push_back(name);
        }
        return names;
    }

    xptest::TempFolder m_data{"profiledata"};
    xptest::ScopedEnv m_xdg{"XDG_DATA_HOME", m_data.Root()};
    std::string display;
    std::string scanner;
    std::string big;
};

// The class filter, listing order, rows left out, OK only with a row, and a double click confirming.
TEST_F(ProfileSettings, TheChooserListsReadableProfilesByClass)
{
    std::unique_ptr<SelectProfileWindow> w = SelectProfileWindow::Create();
    w->_initialize("mntr", "/kept");
    EXPECT_EQ(w->m_checkShowOnlyMonitorProfile->control().State(), 1);
    EXPECT_EQ(Ours(*w), (std::vector<std::string>{"Display A"}));
    for (long row = 0; row < w->NumberOfRows(); ++row)
        EXPECT_EQ(std::get<std::string>(*w->ObjectValue("Type", row)), "mntr");
    w->m_checkShowOnlyMonitorProfile->click();
    EXPECT_EQ(Ours(*w), (std::vector<std::string>{"Display A", "Scanner B"}));
    EXPECT_FALSE(w->m_buttonOk->control().IsEnabled());
    EXPECT_EQ(w->_profilePath(), "/kept");

    w->_initialize("mntr", "");
    long row = -1;
    for (long r = 0; r < w->NumberOfRows(); ++r)
        if (std::get<std::string>(*w->ObjectValue("Name", r)) == "Display A")
            row = r;
    ASSERT_GE(row, 0);
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            auto* table = qobject_cast<QTableView*>(Outlet(run, "m_tableProfiles"));
            ASSERT_NE(table, nullptr);
            table->scrollTo(table->model()->index(static_cast<int>(row), 0));
            const QRect cell = table->visualRect(table->model()->index(static_cast<int>(row), 0));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            EXPECT_TRUE(w->m_buttonOk->control().IsEnabled());
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        });
    EXPECT_EQ(w->runModal(), 1);
    EXPECT_EQ(w->_profilePath(), display);
    EXPECT_TRUE(failures.empty());
}

// A chosen path that is a pipe, a folder, a device or a 200 MB file reads as no description, at once
// (a blocking read would hold the test until its time limit).
TEST_F(ProfileSettings, UnreadableChosenProfilesShowNoDescription)
{
    const std::string fifo = m_data.Path("icc/e-fifo.icc");
    for (const std::string& path :
         {fifo, m_data.Root(), std::string("/dev/zero"), big, std::string("/no/such.icc")})
        EXPECT_EQ(HmReadProfileDescription(path), "") << path;
    EXPECT_EQ(HmReadProfileDescription(display), "Display A");

    config->UseMonitorProfile(true);
    config->SetMonitorProfilePath(fifo.c_str());
    HostDialog host;
    ColorManagementTab tab(host.page());
    tab._initialize(&host);
    EXPECT_EQ(tab.m_textMonitorProfile->StringValue(), "");
}

// The monitor rows: the system's row turns the field and Modify off and keeps the description; apply
// stores "off" with the chosen path and posts the monitor change. A working space of 0 is row 3, stored
// back as 0. A cancelled chooser keeps the path and leaves the tab unmarked.
TEST_F(ProfileSettings, TheColourTabStoresTheMonitorChoiceAndTheWorkingSpace)
{
    config->UseMonitorProfile(true);
    config->SetMonitorProfilePath(display.c_str());
    config->SetDefaultWorkingColorSpace(static_cast<hfColorSpace>(0));
    HostDialog host;
    ColorManagementTab tab(host.page());
    tab._initialize(&host);
    EXPECT_EQ(tab.m_textMonitorProfile->StringValue(), "Display A");
    EXPECT_TRUE(tab.m_buttonModify->control().IsEnabled());
    EXPECT_EQ(tab.m_radioWorkingColorSpace->SelectedRow(), 3);

    plat::ModalScript::Set([&](plat::ModalRun& run) { Click(Outlet(run, "m_buttonCancel")); });
    tab.m_buttonModify->click();
    EXPECT_EQ(tab.m_monitorProfilePath, display);
    EXPECT_FALSE(tab._isModified());

    tab.m_radioMonitorProfile->SelectCell(0, 0);
    tab.receiveRadioMonitorProfile(nullptr);
    EXPECT_FALSE(tab.m_buttonModify->control().IsEnabled());
    EXPECT_FALSE(Widget(tab.m_textMonitorProfile->View())->isEnabled());
    EXPECT_EQ(tab.m_textMonitorProfile->StringValue(), "Display A");
    EXPECT_TRUE(tab._isModified());
    NotificationRecorder recorder;
    config->SetDefaultWorkingColorSpace(hfColorSpaceSRGB);
    tab._apply();
    EXPECT_FALSE(config->IsUsedMonitorProfile());
    EXPECT_EQ(S(config->GetMonitorProfilePath()), display);
    EXPECT_EQ(static_cast<long>(config->GetDefaultWorkingColorSpace()), 0);
    int changes = 0;
    for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
        changes += seen->GetId() == hfNotifyMonitorProfileChanged ? 1 : 0;
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(failures.empty());
}

// The five switches and their mapping both ways; without the vector unit its box is off limits and
// written back as it was.
TEST_F(SettingsTabs, TheDevelopmentSwitchesMapBothWays)
{
    DevelopmentTab::SetVectorUnitQueryForTesting([] { return false; });
    config->UseSIMD(true);
    config->UseOldEngine(false);
    config->UsePreDevelopmentDisplay(false);
    config->UseMemoryCache(true);
    config->SetGlobalMabikiMode(1);
    HostDialog host;
    DevelopmentTab tab(host.page());
    tab._initialize(&host);
    EXPECT_FALSE(tab.m_checkUseSIMD->control().IsEnabled());
    EXPECT_EQ(tab.m_checkUseSIMD->control().State(), 1);
    EXPECT_EQ(tab.m_checkUseOldEngine->control().State(), 0);
    EXPECT_EQ(tab.m_radioRoughImage->SelectedRow(), 1);
    EXPECT_EQ(tab.m_radioMemoryMode->SelectedRow(), 1);
    EXPECT_EQ(tab.m_radioDevInitMode->SelectedRow(), 0);
    EXPECT_FALSE(tab._isModified());

    tab.m_checkUseOldEngine->click();
    tab.m_radioRoughImage->SelectCell(0, 0);
    tab.m_radioMemoryMode->SelectCell(0, 0);
    tab.m_radioDevInitMode->SelectCell(1, 0);
    tab.receiveDevInitMode(nullptr);
    EXPECT_TRUE(tab._isModified());
    tab._apply();
    EXPECT_TRUE(config->IsUsedSIMD());
    EXPECT_TRUE(config->IsUsedOldEngine());
    EXPECT_TRUE(config->IsUsePreDevelopmentDisplay());
    EXPECT_FALSE(config->IsUseMemoryCache());
    EXPECT_EQ(config->GetGlobalMabikiMode(), 0);
    EXPECT_FALSE(tab._isModified());
}

// With a raw image open, an applied change of the memory-cache switch develops it again once; an apply
// that leaves the switch as it was does not.
TEST_F(SettingsTabs, AChangedMemoryCacheSwitchDevelopsTheOpenRawImageOnce)
{
    const std::string path = m_files.Path("DSC00001.ZRW");
    const rawfixture::Bytes raw = hftest::ThreeVersionZrw(600, 400, 160, 106);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(raw.begin(), raw.end())));
    long error = -1;
    XpSharedPtr<HfDocument> document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
    ASSERT_TRUE(document);
    config->UseMemoryCache(true);
    HostDialog host;
    DevelopmentTab tab(host.page());
    for (const bool change : {false, true})
    {
        SCOPED_TRACE(change);
        tab._initialize(&host);
        NotificationRecorder recorder;
        if (change)
            tab.m_radioMemoryMode->SelectCell(0, 0);
        tab.receiveMemoryMode(nullptr);
        tab._apply();
        int developments = 0;
        for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
            developments += seen->GetId() == hfNotifyDevelopAgain ? 1 : 0;
        EXPECT_EQ(developments, change ? 1 : 0);
    }
    HfGetDocumentController()->CloseDocument(document);
}

TEST_F(SettingsTabs, EveryTextTheDetailDialogShowsResolves)
{
    for (const char* key :
         {"Strings/FileFilter/Jpeg/Type", "Strings/FileFilter/Tiff/Type", "Strings/Quality/LowName",
          "Strings/Quality/MiddleName", "Strings/Quality/HighName", "Strings/Quality/MaxName"})
        EXPECT_FALSE(S(HfFindString(key)).empty()) << key;
    for (int space = 1; space <= 3; ++space)
        EXPECT_FALSE(S(HfFindColorSpaceString(static_cast<hfColorSpace>(space))).empty()) << space;
}

} // namespace
