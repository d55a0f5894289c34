// The document's development-settings commands over generated camera files read into a real tab strip:
// Copy on one file and Paste on another, the colour mode a file refuses, what the pasteboard may hold,
// Save and Load through scripted panels in the settings folder (made when missing), a Save that cannot
// write, Display of a file that is no property list, cancelled panels, and the commands' validation.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationController.h"
#include "HfCommand.h"
#include "HfConvertManager.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HfVersion.h"
#include "HmApplicationInterfaces.h"
#include "HmDevSettingsFile.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "HmDocumentWindowController.h"
#include "HmTabView.h"
#include "KxfContext.h"
#include "NotificationRecorder.h"
#include "ParametersViewController.h"
#include "XpIniDict.h"
#include "XpPathUtil.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/Pasteboard.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/DocumentStripTest.h"
#include "support/HfTestFiles.h"
#include "support/MainQueuePump.h"

namespace
{

using namespace HmCommandTag;
using hftest::S;

// What a scripted file panel showed.
struct FilePanelSeen
{
    // The panel's kind as the modal run reports it, "SavePanel" or "OpenPanel".
    std::string builder;
    std::string directory;
    std::string file;
    // Taken while the panel is open, so it shows that the command made the folder before asking
    // and not when writing.
    bool folderExisted = false;
    std::string filter;
};

// The application object: counts the revalidations the commands ask for.
class CountingApplication final : public HmApplicationServices
{
public:
    void _checkCommandUI(void*) override { ++checks; }
    HmMainWindowController* mainWindowController() override { return nullptr; }
    HmDocumentActions* currentDocument() override { return nullptr; }
    // Tests compare differences of this count, since the document's own first revalidation is
    // already in it.
    int checks = 0;
};

// Each test reads files into one document and judges a command by the warnings recorded, the
// growth of the undo history and the growth of the revalidation count. Baselines are taken after
// Open, so that reading a file is not charged to the command.
class SettingsActions : public cptest::DocumentStripTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        CopyConverterImages();
        StartConverter();
        // Starts each test without a set on the pasteboard, whatever an earlier test copied.
        plat::SetGeneralPasteboard(nullptr);
        // Registered before the document is made, because the wait below needs the document's
        // first revalidation to be counted here.
        HmSetApplicationServices(&m_application);
        OpenStripWindow();
        // The document's first revalidation, 10 ms after it is made, is not the commands'.
        document();
        // Without this wait the late revalidation could fall between a test's baseline and its
        // check, and add one to the expected difference.
        ASSERT_TRUE(cptest::PumpUntil([this] { return m_application.checks > 0; }));
        for (const char* key :
             {"Warnings/Development/CantPaste", "Warnings/Development/CantCopy", "Errors/File/Other"})
            m_answerer.Answer(S(HfFindString(key)), 1);
    }
    void RestoreProcessState() override
    {
        // The registered pointer leads to a member of this fixture, so it is withdrawn before the
        // fixture is destroyed.
        HmSetApplicationServices(nullptr);
        plat::SetGeneralPasteboard(nullptr);
    }

    HfDevelopmentParameters& parameters()
    {
        return shown()->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    }
    long undoCount() { return shown()->GetCommandHistory()->GetUndoCommandCount(); }
    // Two levels below the test's folder. Tests remove the upper one, so that the command has to
    // make both again.
    std::string settingsFolder() { return m_folder.Root() + "/Mireal Converter KX/Settings"; }

    // A camera file with three versions, `current` the one opened for editing; shown when read.
    void Open(const std::string& name, uint32_t current = 2)
    {
        const std::string path = m_folder.Path(name);
        // A file already there is read again as it is, so `current` has an effect only the first
        // time a name is used. A test that needs another version must choose a new name.
        if (!std::filesystem::exists(path))
        {
            const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(96, 64, 48, 32, current);
            ASSERT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        }
        ASSERT_TRUE(document().readFromFile(path, ""));
        ASSERT_TRUE(shown());
    }
    // The warnings of `code` posted since the recorder started, by their message.
    static std::vector<std::string> Warnings(NotificationRecorder& recorder, long code)
    {
        // Commands may still be posting notifications, so the manager must be idle before the
        // recorder is emptied. Callers also use this as their wait, and read the document's state
        // after it.
        HfGetConvertManager()->WaitUntilIdle();
        std::vector<std::string> messages;
        // Both the type and the code must match, so other notifications with the same id are left
        // out, as are warnings with another id.
        for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
            if (auto* warning = dynamic_cast<HfNotificationWarning*>(seen.get());
                warning && seen->GetId() == code)
                messages.push_back(S(warning->GetMessage()));
        return messages;
    }
    static std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

    CountingApplication m_application;
};

// Copy on A, Paste on B: B takes A's adjuster values, curves, shading and noise-reduction option as one
// 10023 step and keeps its own set name; a colour mode B's file refuses leaves B's in place.
TEST_F(SettingsActions, CopyOnOneFilePastesOnAnotherAsOneStep)
{
    Open("A.ZRW");
    tavu_ostrel_utility::KXF* context = shown()->GetKXF();
    ASSERT_NE(context, nullptr);
    // The first of modes 0 to 63 that the file's context rejects. It is looked up on A, but it
    // holds for B and C as well, since Open gives all three the same bytes.
    int refused = -1;
    for (int mode = 0; mode < 64 && refused < 0; ++mode)
        if (!context->IsValidColorMode(static_cast<tavu_morvane::color_mode>(mode)))
            refused = mode;
    ASSERT_GE(refused, 0);

    // The second pass pastes onto C, a file the first pass has not touched, and uses exposure 41
    // instead of 55, so a leftover of the first pass can't satisfy it.
    for (const bool refusedMode : {false, true})
    {
        SCOPED_TRACE(refusedMode ? "a colour mode B refuses" : "every value accepted");
        Open("A.ZRW");
        HfDevelopmentParameters& a = parameters();
        a.GetCurrentAdjuster()->userExposure = refusedMode ? 41 : 55;
        XpToneCurve curve;
        curve.AddControlPoint(XpPointTemplate<double>(0.25, 0.4));
        a.SetToneCurve(xpToneCurveY, curve);
        // Three different values, so that a mix-up of radius, strength and peripheral would show.
        a.SetShadingParam(30, 40, 50);
        a.SetNrOption(2);
        if (refusedMode)
            a.SetCurrentColormodeWithoutSideEffect(static_cast<xpColorMode>(refused));
        document().receiveEditCopy(nullptr);
        ASSERT_TRUE(plat::GeneralPasteboard()->AvailableType({kHmDevSettingsPasteboardType}));

        Open(refusedMode ? "C.ZRW" : "B.ZRW");
        const std::string name = S(parameters().GetName());
        // B's own mode, noted before the paste. It is the expected result when the pasted mode is
        // refused, while the other values must still arrive.
        const xpColorMode mode = parameters().GetCurrentColorMode();
        const long before = undoCount();
        const int checks = m_application.checks;
        // Made after the file is read, so that notifications from opening it are not taken for the
        // paste's.
        NotificationRecorder recorder;
        document().receiveEditPaste(nullptr);
        // This call also waits for the manager, so it has to stand before the reads of B's
        // parameters and history below.
        EXPECT_TRUE(Warnings(recorder, 10023).empty());
        HfDevelopmentParameters& b = parameters();
        EXPECT_EQ(b.GetCurrentAdjuster()->userExposure, refusedMode ? 41 : 55);
        // The copied curve had one point added to the two a new curve counts, which makes 3.
        EXPECT_EQ(b.GetToneCurve(xpToneCurveY)->GetControlPointCount(), 3);
        long radius = 0, strength = 0, peripheral = 0;
        b.GetShadingParam(radius, strength, peripheral);
        EXPECT_EQ(std::vector<long>({radius, strength, peripheral}), std::vector<long>({30, 40, 50}));
        EXPECT_EQ(b.GetNrOption(), 2);
        EXPECT_EQ(S(b.GetName()), name);
        EXPECT_EQ(b.GetCurrentColorMode(), refusedMode ? mode : a.GetCurrentColorMode());
        // Asserted, not just expected, because the next line takes the last command from the
        // history.
        ASSERT_EQ(undoCount(), before + 1);
        EXPECT_EQ(shown()->GetCommandHistory()->GetLastUndoCommand()->GetId(), 10023);
        EXPECT_FALSE(S(HfFindString("Commands/23")).empty());
        // The pasted set carries its own noise-reduction option, so the flag stays 0 here, where
        // Load raises it to 1.
        EXPECT_EQ(shown()->m_bUpdateNrOption.load(), 0);
        EXPECT_EQ(m_application.checks, checks + 1);
    }
}

// Another type, or text under the type: the paste warning, nothing changed and no revalidation.
TEST_F(SettingsActions, PasteOfAnythingButASetWarnsAndChangesNothing)
{
    Open("B.ZRW");
    struct Row
    {
        const char* name;
        const char* type;
        std::vector<std::uint8_t> bytes;
    };
    // The rows fail one stage later each time: the type is missing, the type is right but the data
    // is no property list, and the property list is valid but empty.
    const std::vector<Row> rows = {
        {"text", "public.utf8-plain-text", Bytes("exposure +1")},
        {"text under the type", kHmDevSettingsPasteboardType, Bytes("exposure +1")},
        {"a property list without a set", kHmDevSettingsPasteboardType,
         Bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>")},
    };
    // One baseline serves all rows, because none of them may change the exposure or ask for a
    // revalidation.
    const long exposure = parameters().GetCurrentAdjuster()->userExposure;
    const int checks = m_application.checks;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row declares its type anew before setting the data, so the pasteboard offers that
        // row's type and not the one before.
        plat::GeneralPasteboard()->DeclareTypes({row.type});
        ASSERT_TRUE(plat::GeneralPasteboard()->SetData(row.type, row.bytes));
        const long before = undoCount();
        NotificationRecorder recorder;
        document().receiveEditPaste(nullptr);
        // Compares the whole list, so a second warning would fail as well as a missing one.
        EXPECT_EQ(Warnings(recorder, 10023),
                  std::vector<std::string>{S(HfFindString("Warnings/Development/CantPaste"))});
        EXPECT_EQ(undoCount(), before);
        EXPECT_EQ(parameters().GetCurrentAdjuster()->userExposure, exposure);
        EXPECT_EQ(m_application.checks, checks);
    }
}

// Save offers "<name>.xml" in the settings folder, made with its parents when missing; the chosen path is
// written as it stands. A folder that refuses the write warns with the file error.
TEST_F(SettingsActions, SaveWritesTheChosenFileAndWarnsWhenItCannot)
{
    Open("A.ZRW");
    parameters().GetCurrentAdjuster()->userExposure = 33;
    // Makes the later check of the folder meaningful: if it exists while the panel is open, the
    // command made it.
    ASSERT_FALSE(std::filesystem::exists(settingsFolder()));
    const std::string locked = m_folder.Path("locked");
    // Mode 0500 lets the owner read and enter the folder but not create files in it, so the write
    // to A.xml fails for an ordinary user.
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    const bool root = ::geteuid() == 0; // the superuser writes anyway
    struct Row
    {
        std::string chosen;
        bool written;
    };
    // "Mine" has no extension and is read back under just that name, so an added ".xml" would fail
    // the first row. The second row succeeds only for the superuser.
    for (const Row& row : {Row{settingsFolder() + "/Mine", true}, Row{locked + "/A.xml", root}})
    {
        SCOPED_TRACE(row.chosen);
        FilePanelSeen seen;
        // The script is set before the command, because the panel runs inside the call and is
        // answered there. It refers to this pass's seen and row, which outlive that call.
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                auto* dialog = static_cast<QFileDialog*>(run.NativeHandle());
                seen.builder = run.Builder();
                seen.directory = dialog->directory().absolutePath().toStdString();
                // value(0) gives an empty string when nothing is selected, so a missing suggestion
                // fails the name check instead of reading past the list.
                seen.file = dialog->selectedFiles().value(0).toStdString();
                seen.folderExisted = std::filesystem::is_directory(settingsFolder());
                run.AnswerPaths({row.chosen});
            });
        NotificationRecorder recorder;
        document().receiveEditSaveSettings(nullptr);
        EXPECT_EQ(seen.builder, "SavePanel");
        EXPECT_TRUE(seen.folderExisted);
        EXPECT_EQ(seen.directory, settingsFolder());
        // The suggestion comes from the open file: A.ZRW gives A.xml.
        EXPECT_EQ(std::filesystem::path(seen.file).filename(), "A.xml");
        EXPECT_EQ(Warnings(recorder, 10047),
                  row.written ? std::vector<std::string>{}
                              : std::vector<std::string>{S(HfFindString("Errors/File/Other"))});
        std::unique_ptr<HfDevelopmentParameters> back;
        // Reading back must succeed exactly when the write did, so a refused save must not leave a
        // readable set behind.
        EXPECT_EQ(HmReadDevSettingsFile(row.chosen, back) == HmDevSettingsResult::ok, row.written);
        // No set is handed back after a failed read, so the value is compared only when there is
        // one.
        if (back)
        {
            EXPECT_EQ(back->GetCurrentAdjuster()->userExposure, 33);
        }
    }
}

// Load takes "xml" files one at a time from the settings folder: a set is one 10023 step with the
// noise-reduction option asked anew; a property list without a set warns and leaves history and flag.
TEST_F(SettingsActions, LoadAppliesASetOrWarnsWithTheFileError)
{
    Open("A.ZRW");
    // A set that belongs to no document, with exposure 62 as its mark, so that value can reach A
    // only through the file.
    HfDevelopmentParameters stored;
    stored.GetCurrentAdjuster()->userExposure = 62;
    const std::string good = m_folder.Path("good.xml");
    ASSERT_EQ(stored.SaveDevSettings(good.c_str()), 0);
    // A well-formed property list that holds only an unrelated key, so it fails for want of a set
    // and not for its syntax.
    const std::string other = m_folder.Path("other.xml");
    ASSERT_TRUE(xptest::WriteFile(other,
                                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key>"
                                  "<integer>1</integer></dict></plist>"));
    struct Row
    {
        std::string file;
        bool applied;
    };
    // The failing file goes first. After the good one the exposure would already be 62, and the
    // check that a refused file leaves it alone could not hold.
    for (const Row& row : {Row{other, false}, Row{good, true}})
    {
        SCOPED_TRACE(row.file);
        // Removed in each pass, so the folder seen by the panel was made by this very command.
        std::filesystem::remove_all(m_folder.Root() + "/Mireal Converter KX");
        FilePanelSeen seen;
        bool single = false;
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                auto* dialog = static_cast<QFileDialog*>(run.NativeHandle());
                seen.builder = run.Builder();
                seen.directory = dialog->directory().absolutePath().toStdString();
                seen.folderExisted = std::filesystem::is_directory(settingsFolder());
                single = dialog->fileMode() == QFileDialog::ExistingFile;
                seen.filter = dialog->nameFilters().join(";").toStdString();
                run.AnswerPaths({row.file});
            });
        // Cleared in each pass, so a 1 afterwards can only come from this load, and a refused file
        // must leave the 0.
        shown()->m_bUpdateNrOption = 0;
        const long before = undoCount();
        const int checks = m_application.checks;
        NotificationRecorder recorder;
        document().receiveEditLoadSettings(nullptr);
        EXPECT_EQ(seen.builder, "OpenPanel");
        EXPECT_TRUE(seen.folderExisted);
        EXPECT_EQ(seen.directory, settingsFolder());
        EXPECT_TRUE(single);
        // Only the pattern is looked for, so the filter's wording may change without failing this.
        EXPECT_NE(seen.filter.find("*.xml"), std::string::npos) << seen.filter;
        EXPECT_EQ(Warnings(recorder, 10047),
                  row.applied ? std::vector<std::string>{}
                              : std::vector<std::string>{S(HfFindString("Errors/File/Other"))});
        EXPECT_EQ(undoCount(), before + (row.applied ? 1 : 0));
        EXPECT_EQ(shown()->m_bUpdateNrOption.load(), row.applied ? 1 : 0);
        EXPECT_EQ(parameters().GetCurrentAdjuster()->userExposure == 62, row.applied);
        EXPECT_EQ(m_application.checks, checks + (row.applied ? 1 : 0));
    }
}

// Display of a file that is no property list: the parameters window with a new set's values, named by
// the file's display path; the document keeps its set and history.
TEST_F(SettingsActions, DisplayOfANonPropertyListShowsDefaultsUnderItsPath)
{
    Open("A.ZRW");
    // Gives the document a value of its own, so the window would differ from the expected defaults
    // if it showed the document's set.
    parameters().GetCurrentAdjuster()->userExposure = 47;
    const std::string text = m_folder.Path("notes.xml");
    ASSERT_TRUE(xptest::WriteFile(text, "exposure +1\n"));
    // A second controller filled with a new set supplies the expected texts row by row, so the
    // test needs no list of defaults.
    std::unique_ptr<ParametersViewController> reference = ParametersViewController::_create();
    ASSERT_TRUE(reference);
    HfDevelopmentParameters defaults;
    reference->_initialize(&defaults);

    std::string title;
    std::vector<std::string> values;
    int runs = 0;
    // The command runs two modals, one after the other, through the same script. The open panel is
    // answered and left at once, so runs counts only the parameters window.
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            if (run.Builder() == "OpenPanel")
            {
                run.AnswerPaths({text});
                return;
            }
            ++runs;
            EXPECT_EQ(run.Builder(), "ParametersViewDialog");
            plat::NativeView* name = run.GetPanel()->Outlet("m_textName");
            plat::NativeView* table = run.GetPanel()->Outlet("m_tableParameters");
            ASSERT_TRUE(name != nullptr && table != nullptr);
            // Read through Qt's property system, so the label's exact widget class does not
            // matter.
            title = static_cast<QWidget*>(name->NativeHandle())->property("text").toString().toStdString();
            // The outlet's widget may contain the item view or be the view itself, so both are
            // tried.
            auto* view = static_cast<QWidget*>(table->NativeHandle())->findChild<QAbstractItemView*>();
            if (view == nullptr)
                view = qobject_cast<QAbstractItemView*>(static_cast<QWidget*>(table->NativeHandle()));
            ASSERT_NE(view, nullptr);
            for (int row = 0; row < view->model()->rowCount(); ++row)
                values.push_back(view->model()->index(row, 1).data().toString().toStdString());
            // Closing the panel ends its modal run. The texts are copied out first, since they are
            // compared only after the command has returned.
            run.GetPanel()->Close();
        });
    const long before = undoCount();
    document().receiveEditDisplaySettings(nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(title, S(XpPathUtil::GetEllipsisDisplayPath(XpStringT<char>(text.c_str()))));
    // The count is asserted first, because the loop below indexes values by row.
    ASSERT_EQ(values.size(), std::size_t(ParametersViewController::kRowCount));
    for (long row = 0; row < ParametersViewController::kRowCount; ++row)
        EXPECT_EQ(values[row], reference->objectValueForTableColumn("Value", row).value_or("")) << row;
    EXPECT_EQ(undoCount(), before);
    EXPECT_EQ(parameters().GetCurrentAdjuster()->userExposure, 47);
}

// A cancelled panel: no command, no warning, no revalidation; the folder is made all the same.
TEST_F(SettingsActions, CancelledPanelsDoNothing)
{
    Open("A.ZRW");
    plat::GeneralPasteboard()->DeclareTypes({kHmDevSettingsPasteboardType});
    // The conversions to long give the list one element type, which is the one the trace and the
    // command take.
    for (const long tag : {long(editSettingsSave), long(editSettingsLoad), long(editSettingsDisplay)})
    {
        SCOPED_TRACE(tag);
        std::filesystem::remove_all(m_folder.Root() + "/Mireal Converter KX");
        int panels = 0;
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                ++panels;
                run.Cancel();
            });
        const long before = undoCount();
        const int checks = m_application.checks;
        NotificationRecorder recorder;
        // A cancelled panel still counts as a command handled, hence true. False is kept for tags
        // that are not settings commands, as the rotate tag at the end shows.
        ASSERT_TRUE(document()._performSettingsCommand(tag, nullptr));
        HfGetConvertManager()->WaitUntilIdle();
        // For Display this also shows that cancelling the open panel keeps the parameters window
        // from appearing.
        EXPECT_EQ(panels, 1);
        EXPECT_TRUE(recorder.Flush().empty());
        EXPECT_EQ(undoCount(), before);
        EXPECT_EQ(m_application.checks, checks);
        EXPECT_TRUE(std::filesystem::is_directory(settingsFolder()));
        // The folder is made before the panel asks, but nothing is written into it after a cancel.
        EXPECT_TRUE(std::filesystem::is_empty(settingsFolder()));
    }
    EXPECT_FALSE(document()._performSettingsCommand(editRotateLeft, nullptr));
}

// Enabled: Copy, Save and Display on a raw file; Paste and Load besides only on an edited version, Paste
// only while the pasteboard offers a set. Other tags are not the settings commands'.
TEST_F(SettingsActions, ValidationFollowsTheFileTheVersionAndThePasteboard)
{
    // The answers come in the order Copy, Paste, Save, Load, Display, which is how the expected
    // lists below are to be read.
    auto states = [this]()
    {
        std::vector<bool> enabled;
        for (const int tag :
             {editSettingsCopy, editSettingsPaste, editSettingsSave, editSettingsLoad, editSettingsDisplay})
        {
            // Both start true, so a disabled command must be switched off by the validation
            // itself, and a check mark it wrongly cleared would show.
            bool on = true, checked = true;
            EXPECT_TRUE(document()._validateSettingsCommand(tag, on, checked));
            EXPECT_TRUE(checked) << "the check mark is left as it was";
            enabled.push_back(on);
        }
        return enabled;
    };
    using V = std::vector<bool>;
    bool on = true, checked = false;
    EXPECT_FALSE(document()._validateSettingsCommand(editUndo, on, checked));
    EXPECT_EQ(states(), V({false, false, false, false, false})) << "no file";
    // Sent anyway without a file: nothing to copy or paste into, and no crash.
    document().receiveEditCopy(nullptr);
    // Without a file Copy must not even declare the type, or Paste would later be offered with
    // nothing behind it.
    EXPECT_FALSE(plat::GeneralPasteboard()->AvailableType({kHmDevSettingsPasteboardType}));
    plat::GeneralPasteboard()->DeclareTypes({kHmDevSettingsPasteboardType});
    // The type is right but the data is no set, so the paste has an offer to look at while there
    // is no file to receive it.
    plat::GeneralPasteboard()->SetData(kHmDevSettingsPasteboardType, Bytes("x"));
    document().receiveEditPaste(nullptr);
    HfGetConvertManager()->WaitUntilIdle();
    // Drops the offer made above, because the next check expects Paste to be off for want of a
    // set.
    plat::SetGeneralPasteboard(nullptr);

    Open("A.ZRW");
    EXPECT_EQ(states(), V({true, false, true, true, true})) << "nothing on the pasteboard";
    plat::GeneralPasteboard()->DeclareTypes({"public.utf8-plain-text"});
    plat::GeneralPasteboard()->SetData("public.utf8-plain-text", Bytes("x"));
    EXPECT_EQ(states(), V({true, false, true, true, true})) << "text on the pasteboard";
    document().receiveEditCopy(nullptr);
    EXPECT_EQ(states(), V({true, true, true, true, true})) << "a set on the pasteboard";

    // A new name, because Open would reuse A.ZRW with its version 2. The set copied from A is
    // still on the pasteboard, so Paste is off here because of the version alone.
    Open("AsShot.ZRW", 0);
    ASSERT_EQ(shown()->GetVersionManager()->GetEditingVersionID(), 0u);
    EXPECT_EQ(states(), V({true, false, true, false, true})) << "the as-shot version";
}

} // namespace
