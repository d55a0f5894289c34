// The preferences dialog: size titles, what OK writes (and does not) with and without changes, a folder
// that differs only in case, Reset then Cancel, and the start-up radio buttons for stored values.

#include "MultipleSettingController.h"

#include <filesystem>

#include <QAbstractButton>
#include <QTabWidget>

#include "DialogTestSupport.h"
#include "GaCacheFileSetting.h"
#include "HfApplication.h"
#include "XpPathUtil.h"
#include "XpRegistry.h"
#include "nibs/MultipleSettingNib.h"
#include "plat/Defaults.h"

namespace
{

// Adds direct access to the "Settings" sub-registry to the settings dialog fixture, so that a test
// can check what the dialog stored without going through the controller that wrote it. The helpers
// open the section anew for each call and hand it to XpDestroyRegistry before they return.
class MultipleSetting : public SettingsDialogTest
{
protected:
    // Tells an absent value from a stored one, whatever the number. A section that does not open
    // counts as holding nothing.
    static bool storedHas(const char* name)
    {
        XpRegistry* section = HfOpenSubRegistry("Settings");
        const bool has = section != nullptr && section->IsExists(name);
        XpDestroyRegistry(section);
        return has;
    }
    // Answers -1 both for an absent section and for an absent value, so an expected 0, 1 or 1536
    // cannot be met by a value that was not written.
    static long storedInt(const char* name)
    {
        XpRegistry* section = HfOpenSubRegistry("Settings");
        const long value = section != nullptr ? section->FindInt32(name, -1) : -1;
        XpDestroyRegistry(section);
        return value;
    }
    // Goes through the creating call, not the opening one that the readers use, because a test may
    // store its value before the dialog has written anything.
    static void store(const char* name, long value)
    {
        XpRegistry* section = HfCreateSubRegistry("Settings");
        section->AddInt32(name, value);
        XpDestroyRegistry(section);
    }

    // Runs the dialog; message boxes are counted and answered OK.
    long run(MultipleSettingController& c, const std::function<void(plat::ModalRun&)>& inDialog)
    {
        // The script is called for the preferences and for a message box that they raise, so the
        // builder's name decides which of the two is up. It holds the caller's lambda by
        // reference, which is enough because doModal returns before that lambda goes away.
        plat::ModalScript::Set(
            [&](plat::ModalRun& modal)
            {
                if (modal.Builder() == "MessageDialog")
                {
                    // The text is taken before the click, while the box and its outlets are still
                    // up.
                    m_messages.push_back(Outlet(modal, "m_textMessage")->property("text").toString().toStdString());
                    Click(modal, "m_buttonOk");
                    return;
                }
                inDialog(modal);
            });
        return c.doModal();
    }

    // Collects over all runs of one test, as run() does not empty it. A count checked after a
    // second dialog therefore includes the messages of the first.
    std::vector<std::string> m_messages;
};

TEST_F(MultipleSetting, SizeTitles)
{
    const std::string mb = GaText("MultipleSetting/ComboBox/MB");
    const std::string gb = GaText("MultipleSetting/ComboBox/GB");
    // Sizes are in bytes and the units are binary: 262144000 / 1048576 gives "250", without
    // decimals, and 1610612736 / 1073741824 gives "1.5", with one. Zero has a title of its own.
    // The last size, 2147483648, is one more than a signed 32-bit number holds.
    const std::pair<unsigned long, std::string> cases[] = {
        {0, GaText("MultipleSetting/ComboBox/NotUse")},
        {262144000, "250" + mb},
        {524288000, "500" + mb},
        {1073741824, "1.0" + gb},
        {1610612736, "1.5" + gb},
        {2147483648UL, "2.0" + gb},
    };
    for (const auto& [bytes, title] : cases)
    {
        EXPECT_EQ(GaStdString(MultipleSettingController::convertPopUpBtnTitle(bytes)), title) << bytes;
    }
}

// The start-up choice is written even when nobody touched it, while folder and size are left out
// of the registry when they equal what was shown.
TEST_F(MultipleSetting, OkWithoutChangeWritesOnlyTheStartUpChoice)
{
    // The disk cache has made its default folder by the time the preferences open.
    XpStringT<char> defaults;
    GaCacheFileSetting::GetDefaultCacheFileDir(defaults);
    std::filesystem::create_directories(GaStdString(defaults));
    auto c = MultipleSettingController::_createWindow();
    ASSERT_TRUE(c);
    EXPECT_EQ(run(*c,
                  [&](plat::ModalRun& modal)
                  {
                      // Nothing is stored yet, so the list shows the default of 1073741824 bytes.
                      // It must stay a default: the check after the dialog finds no
                      // CacheFileMaxSize.
                      EXPECT_EQ(c->m_Popup_Size_List->Control().SelectedTitle(),
                                GaStdString(MultipleSettingController::convertPopUpBtnTitle(1073741824)));
                      EXPECT_EQ(c->m_Btn_OpenLatest->Control().State(), 1);
                      EXPECT_EQ(c->m_Btn_OpenEmpty->Control().State(), 0);
                      Click(modal, "m_BtnOK");
                  }),
              1);
    EXPECT_TRUE(m_messages.empty());
    // Asks for presence and not for a number, because a default written back would look the same
    // as a default in force.
    EXPECT_FALSE(storedHas("CacheFileDirectory"));
    EXPECT_FALSE(storedHas("CacheFileMaxSize"));
    EXPECT_EQ(storedInt("StartUpOpenCollection"), 0);
}

// Two dialogs run in turn over the same registry: the first must leave the stored folder as it is,
// the second changes only the size.
TEST_F(MultipleSetting, ChangesAreWrittenAfterTheRestartMessageButNotACaseChange)
{
    const std::string cache = m_home + "/Cache";
    std::filesystem::create_directories(cache);
    unsigned long size = 524288000;
    GaCacheFileSetting::WriteValue(cache.c_str(), size);

    auto c = MultipleSettingController::_createWindow();
    run(*c,
        [&](plat::ModalRun& modal)
        {
            EXPECT_EQ(c->m_Text_Createing_TemporaryFile->StringValue(), cache);
            // Differs from the stored folder in case alone. The dialog must take this as no
            // change, so no restart message comes and the folder read back keeps its old spelling.
            c->m_Text_Createing_TemporaryFile->SetStringValue(m_home + "/CACHE");
            Click(modal, "m_BtnOK");
        });
    EXPECT_TRUE(m_messages.empty());
    XpStringT<char> folder;
    unsigned long bytes = 0;
    GaCacheFileSetting::ReadValue(folder, bytes);
    EXPECT_EQ(GaStdString(folder), cache);

    // A new controller starts from the registry again: the 524288000 bytes stored above select
    // index 2.
    auto again = MultipleSettingController::_createWindow();
    run(*again,
        [&](plat::ModalRun& modal)
        {
            EXPECT_EQ(again->m_Popup_Size_List->Control().SelectedIndex(), 2);
            again->m_Popup_Size_List->Control().SelectItem(4);
            Click(modal, "m_BtnOK");
        });
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], GaText("Messages/RestartInfo"));
    // The registry holds megabytes although WriteValue takes bytes. Index 4 stands for 1.5 GB, and
    // 1.5 * 1024 = 1536.
    EXPECT_EQ(storedInt("CacheFileMaxSize"), 1536);
}

// Reset changes the controls only, after its own message. Storing is left to OK, so Cancel can
// still drop everything and doModal answers 0.
TEST_F(MultipleSetting, ResetThenCancelWritesNothing)
{
    auto c = MultipleSettingController::_createWindow();
    EXPECT_EQ(run(*c,
                  [&](plat::ModalRun& modal)
                  {
                      // Size and folder are both moved off their defaults first, otherwise Reset
                      // would have nothing visible to undo.
                      c->m_Popup_Size_List->Control().SelectItem(1);
                      c->m_Text_Createing_TemporaryFile->SetStringValue("");
                      Click(modal, "m_Btn_Reset");
                      EXPECT_EQ(c->m_Popup_Size_List->Control().SelectedIndex(), 3);
                      XpStringT<char> defaults;
                      GaCacheFileSetting::GetDefaultCacheFileDir(defaults);
                      // The field shows a display path, so the default folder is converted before
                      // the two are compared.
                      EXPECT_EQ(c->m_Text_Createing_TemporaryFile->StringValue(),
                                GaStdString(XpPathUtil::ConvertSystemPathToDisplayPath(defaults)));
                      Click(modal, "m_BtnCancel");
                  }),
              0);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], GaText("Messages/TempInitialize"));
    // The start-up choice is among the names because OK writes it even without a change.
    for (const char* name : {"CacheFileDirectory", "CacheFileMaxSize", "StartUpOpenCollection"})
    {
        EXPECT_FALSE(storedHas(name)) << name;
    }
}

TEST_F(MultipleSetting, StartUpRadiosForStoredValues)
{
    struct Case
    {
        long stored;
        int latest, empty;
        const char* click; // nothing: OK as shown
        long written;
    };
    // A stored 1 lights "empty". A stored 2 lights neither button, and OK then writes 0, the same
    // as for "latest"; a click overrides the stored value either way.
    const Case cases[] = {
        {1, 0, 1, nullptr, 1},
        {2, 0, 0, nullptr, 0},
        {2, 0, 0, "m_Btn_OpenEmpty", 1},
        {1, 0, 1, "m_Btn_OpenLatest", 0},
    };
    for (const Case& k : cases)
    {
        // Stored before the window is made, so each round starts from its own value and not from
        // what the round before wrote: the third round needs 2, but the second has left 0.
        store("StartUpOpenCollection", k.stored);
        auto c = MultipleSettingController::_createWindow();
        run(*c,
            [&](plat::ModalRun& modal)
            {
                EXPECT_EQ(c->m_Btn_OpenLatest->Control().State(), k.latest) << k.stored;
                EXPECT_EQ(c->m_Btn_OpenEmpty->Control().State(), k.empty) << k.stored;
                if (k.click != nullptr)
                {
                    static_cast<QTabWidget*>(Outlet(modal, "m_TabView"))->setCurrentIndex(1);
                    static_cast<QAbstractButton*>(Outlet(modal, k.click))->click();
                    // One group: the click turned the other off.
                    EXPECT_EQ(c->m_Btn_OpenLatest->Control().State() + c->m_Btn_OpenEmpty->Control().State(), 1);
                }
                Click(modal, "m_BtnOK");
            });
        EXPECT_EQ(storedInt("StartUpOpenCollection"), k.written) << k.stored << " " << (k.click ? k.click : "");
    }
}

// The factory must answer with an empty pointer, not with a half-built window. The failure is
// switched off again at the end, so that the nib can load in later tests.
TEST_F(MultipleSetting, NibThatDoesNotLoadGivesNothing)
{
    GaSetNibFails("MultipleSettingDialog.nib", true);
    EXPECT_FALSE(MultipleSettingController::_createWindow());
    GaSetNibFails("MultipleSettingDialog.nib", false);
}

} // namespace
