// The batch dialog: output names by pattern (and by the file's time without a shooting date), the first
// start, stored choices, the prefix and folder limits on characters, the controls per type and settings
// choice, the pre-processing's questions through the message dialog, and the settings files at every
// close, replaced whole even when the writer is killed.

#include "BatchDialogController.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTableView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "BatchDetailWindow.h"
#include "ChartExpectations.h"
#include "ChartZrw.h"
#include "DialogTestSupport.h"
#include "GaDialogAdapters.h"
#include "GaPreferenceFolders.h"
#include "HfEndToEnd.h"
#include "HbContents.h"
#include "HbUIObjectContents.h"
#include "HfApplication.h"
#include "HfNotificationManager.h"
#include "HfViewBatch.h"
#include "KxfContext.h"
#include "MainFrameFragment.h"
#include "PictureVersion.h"
#include "MessageDialogController.h"
#include "ParametersViewController.h"
#include "XpPathUtil.h"
#include "XpRegistry.h"
#include "nibs/BatchDialogNib.h"
#include "plat/Defaults.h"

namespace
{

// The program's adapter on the application object shows the framework's prompts.
class PromptsToDialog final : public GaUIAdapterTarget
{
public:
    // Turns a framework prompt into a message dialog, where the modal script can read its text and
    // answer it.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override
    {
        GaShowFrameworkPrompt(notification);
        return true;
    }
    void UpdateUI() override {}
};

// Asks the Qt widget itself, so the tests see the state a user would meet.
bool enabled(plat::NativeView& view)
{
    return static_cast<QWidget*>(view.NativeHandle())->isEnabled();
}

// Gives the raw bytes; a file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture for the batch dialog: builds items and dialogs, seeds and reads the stored choices, and
// runs the dialog with scripted answers. Tests first store choices, then create the dialog, add
// contents, call _initialize and finally run it.
class BatchDialog : public SettingsDialogTest
{
protected:
    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        // The base set-up comes first; from here on framework prompts appear as message dialogs
        // that run() can answer.
        HfGetApplication()->SetAdapterPointers(&PostNotificationProxy, &UpdateUIProxy, &m_prompts);
    }
    void TearDown() override
    {
        // The chooser is static and the tests install lambdas that refer to their own locals, so
        // it is emptied before the next test could call it.
        BatchDialogController::SetSettingFileChooser({});
        SettingsDialogTest::TearDown();
    }

    // Leaving out `taken` gives a picture without a shooting date.
    static XpSharedPtr<HbUIObjectContents> item(const std::string& path, const XpDateTime& taken = XpDateTime())
    {
        XpSharedPtr<HbContents> contents(
            new HbContents(XpStringT<char>(path.c_str()), XpSharedPtr<HbContents>(), XpStringT<char>(path.c_str())));
        contents->SetDateTimeOriginal(taken);
        return XpSharedPtr<HbUIObjectContents>(new HbUIObjectContents(contents));
    }

    std::shared_ptr<BatchDialogController> dialog()
    {
        auto c = BatchDialogController::_create();
        EXPECT_TRUE(c);
        return c;
    }

    // Seeds the section the dialog takes its choices from, so call it before _initialize.
    static void storeSection(const std::vector<std::pair<const char*, std::string>>& values)
    {
        XpRegistry* section = HfCreateSubRegistry("DialogBatch");
        ASSERT_NE(section, nullptr);
        for (const auto& [name, value] : values)
        {
            section->AddString(name, value.c_str());
        }
        XpDestroyRegistry(section);
    }
    // Reads one stored choice back; a missing section and a missing value both give an empty
    // string.
    static std::string stored(const char* name)
    {
        XpRegistry* section = HfOpenSubRegistry("DialogBatch");
        const std::string value = section ? GaStdString(section->FindString(name, "")) : "";
        XpDestroyRegistry(section);
        return value;
    }
    static std::string preferences()
    {
        return GaStdString(GaPreferenceFolders::getPreferencePath(false));
    }

    // Runs the dialog; `inDialog` acts inside the run, message boxes are answered by `answer` with the
    // text they showed (recorded in m_messages).
    long run(BatchDialogController& c, const std::function<void(plat::ModalRun&)>& inDialog,
             const std::function<long(const std::string&)>& answer = {})
    {
        // One handler serves nested runs too: a click inside `inDialog` may open a message dialog,
        // which comes back through this lambda while the batch dialog is still running.
        plat::ModalScript::Set(
            [&](plat::ModalRun& modal)
            {
                // `inDialog` may install a handler of its own with ModalScript::Set; from then on
                // the message branch below is out of use for that run.
                if (modal.Builder() == "BatchDialog")
                {
                    inDialog(modal);
                    return;
                }
                // Any other kind of dialog is unexpected and fails the test.
                ASSERT_EQ(modal.Builder(), "MessageDialog");
                const std::string text =
                    Outlet(modal, "m_textMessage")->property("text").toString().toStdString();
                m_messages.push_back(text);
                // Without an `answer` function each message is confirmed with OK.
                const long code = answer ? answer(text) : static_cast<long>(xfPromptButtonOK);
                // A code other than No, Cancel or Yes falls through to the OK button.
                const char* button = code == xfPromptButtonNo       ? "m_buttonNo"
                                     : code == xfPromptButtonCancel ? "m_buttonCancel"
                                     : code == xfPromptButtonYes    ? "m_buttonYes"
                                                                    : "m_buttonOk";
                Click(modal, button);
            });
        // Gives 1 after Save and 0 after Cancel.
        return c.window()->RunModal();
    }

    // Save, then Close once the progress dialog has gone through every file.
    long runToTheEnd(BatchDialogController& c)
    {
        return run(c,
                   [&](plat::ModalRun& modal)
                   {
                       // Replaced before Save is clicked, because the progress dialog runs inside
                       // that click.
                       plat::ModalScript::Set(
                           [&](plat::ModalRun& progress)
                           {
                               // A question about an existing file would also arrive here and
                               // fail, so use this helper for runs that ask nothing.
                               ASSERT_EQ(progress.Builder(), "ProgressDialog");
                               // Close becomes visible when the batch has ended; the long limit
                               // leaves room for slow builds.
                               EXPECT_TRUE(PumpUntil([&] { return Outlet(progress, "m_buttonClose")->isVisible(); },
                                                     std::chrono::seconds(200)));
                               Click(progress, "m_buttonClose");
                           });
                       Click(modal, "m_buttonSave");
                   });
    }

    PromptsToDialog m_prompts;
    // Collects over every run of a test, so a test that runs the dialog twice has to clear it in
    // between.
    std::vector<std::string> m_messages;
};

XpDateTime at(long y, long mo, long d, long h, long mi, long s)
{
    XpDateTime t;
    t.SetDateTime(y, mo, d, h, mi, s);
    return t;
}

// Calls the static name function directly, with no dialog, once for each of the six patterns.
TEST_F(BatchDialog, OutputNamesByPattern)
{
    const XpDateTime taken = at(2025, 1, 2, 3, 4, 5);
    const XpStringT<char> path("/pictures/DSC_0042.ZRW");
    const XpStringT<char> prefix("Trip");
    struct Case
    {
        long pattern;
        long position;
        const char* name;
    };
    // The position is padded to five digits: pattern 4 with position 7 gives the prefix, the date
    // and 00007, joined by hyphens. The names carry no extension.
    const Case cases[] = {
        {0, 7, "DSC_0042"},
        {1, 7, "20250102-00007"},
        {2, 7, "20250102-030405"},
        {3, 7, "Trip00007"},
        {4, 7, "Trip-20250102-00007"},
        {5, 7, "Trip-20250102-030405"},
        {3, 123456, "Trip123456"}, // the counter is not cut
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GaStdString(BatchDialogController::OutputName(c.pattern, c.position, path, taken, prefix)), c.name)
            << c.pattern;
    }
}

// An unset date makes the name function fall back on the modification time of the source, so this
// file has to exist.
TEST_F(BatchDialog, WithoutShootingDateTheFilesTimeNamesIt)
{
    const std::string file = m_folder + "/undated.ZRW";
    std::ofstream(file) << "x";
    const XpDateTime when = at(2021, 11, 12, 13, 14, 15);
    // Both the access and the modification time are set to the same moment.
    const utimbuf times{static_cast<long>(when), static_cast<long>(when)};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_EQ(GaStdString(BatchDialogController::OutputName(5, 1, file.c_str(), XpDateTime(), "P")),
              "P-20211112-131415");
    // Pattern 1 has no prefix part, so the empty prefix leaves no stray hyphen.
    EXPECT_EQ(GaStdString(BatchDialogController::OutputName(1, 2, file.c_str(), XpDateTime(), "")),
              "20211112-00002");
}

// Nothing is stored beforehand, so what _initialize shows here are the dialog's defaults.
TEST_F(BatchDialog, FirstStartOffersPicturesRawAndOriginalNames)
{
    auto c = dialog();
    c->_initialize();
    const std::string pictures = m_home + "/Pictures";
    EXPECT_TRUE(std::filesystem::is_directory(pictures));
    EXPECT_EQ(c->m_editTargetFolder->StringValue(), pictures);
    EXPECT_EQ(c->m_popupFileType->Control().SelectedIndex(), 0);
    // The tag holds the document type, which is why the other tests find rows with IndexOfTag and
    // not by position.
    EXPECT_EQ(c->m_popupFileType->Control().ItemTag(0), 1);
    // The longest type's text fits its pop-up.
    const auto* types = static_cast<QComboBox*>(c->m_popupFileType->View().NativeHandle());
    EXPECT_LE(types->sizeHint().width(), types->width()) << types->itemText(0).toStdString();
    EXPECT_EQ(c->m_popupNamingPattern->Control().SelectedIndex(), 0);
    EXPECT_EQ(c->m_popupNamingPattern->Control().ItemCount(), 6);
    EXPECT_EQ(c->m_editPrefixName->StringValue(), "");
    EXPECT_EQ(c->window()->Title(), GaText("ToolTip/Batch"));
    // Raw output: no output settings; the original names need no prefix.
    EXPECT_FALSE(enabled(c->m_buttonDetail->View()));
    EXPECT_EQ(c->m_textCurrentParameter->StringValue(), "");
    EXPECT_TRUE(c->m_editPrefixName->View().IsHidden());
    // Hiding also collapses the frame to an empty rectangle; a pattern with a prefix has to
    // restore it.
    EXPECT_EQ(c->m_editPrefixName->View().Frame(), plat::ViewRect{});
    EXPECT_TRUE(c->m_text_Batch_String->View().IsHidden());
    EXPECT_TRUE(enabled(c->m_buttonSave->View()));
    // Row 0 is selected, so there is no settings file to browse for.
    EXPECT_FALSE(enabled(c->m_buttonBrowseDevParam->View()));
}

// Drives the handlers without a modal run first, then clicks row 1 inside one to see when the
// chooser opens.
TEST_F(BatchDialog, ControlsFollowTypePatternAndSettingsChoice)
{
    auto c = dialog();
    c->_initialize();
    plat::NativeControl& types = c->m_popupFileType->Control();
    types.SelectItem(types.IndexOfTag(hfDocumentTypeJPEG));
    // The row was selected from code, so the handler a user's choice would run is called by hand.
    c->_receivePopupFileType();
    EXPECT_TRUE(enabled(c->m_buttonDetail->View()));
    // The summary for JPEG names the quality but no bit depth; the one for TIFF below does the
    // reverse.
    EXPECT_EQ(c->m_textCurrentParameter->StringValue(), "sRGB High quality");
    types.SelectItem(types.IndexOfTag(hfDocumentTypeTIFF));
    c->_receivePopupFileType();
    EXPECT_EQ(c->m_textCurrentParameter->StringValue(), "8 bit sRGB");

    // Patterns with a prefix put label and field back at their nib frames.
    c->m_popupNamingPattern->Control().SelectItem(4);
    // Pattern 4 starts with the prefix, so label and field come back.
    c->_receivePopupNamingPattern();
    EXPECT_FALSE(c->m_editPrefixName->View().IsHidden());
    EXPECT_EQ(c->m_editPrefixName->View().Frame(), nib_batch::kPrefixName);
    EXPECT_EQ(c->m_text_Batch_String->View().Frame(), nib_batch::kTextString);

    // Row 1 without a settings file: Save off, and the chooser opens once the click is handled.
    int asked = 0;
    // Returning false stands for a chooser the user cancelled.
    BatchDialogController::SetSettingFileChooser(
        [&](XpStringT<char>&)
        {
            ++asked;
            return false;
        });
    long runResult = run(*c,
                         [&](plat::ModalRun& modal)
                         {
                             Outlet(modal, "m_radioUseParameter")
                                 ->findChild<QRadioButton*>(QStringLiteral("cell1_0"))
                                 ->click();
                             EXPECT_FALSE(enabled(c->m_buttonSave->View()));
                             EXPECT_TRUE(enabled(c->m_buttonBrowseDevParam->View()));
                             // The click has already updated the buttons, but the chooser is still
                             // waiting in the main-thread queue.
                             EXPECT_EQ(asked, 0);
                             // Turning the main loop lets the queued call run.
                             EXPECT_TRUE(PumpUntil([&] { return asked == 1; }));
                             EXPECT_EQ(c->m_editSavedParameter->StringValue(), "");
                             // A cancelled chooser leaves row 1 without a file, so Save stays off.
                             EXPECT_FALSE(enabled(c->m_buttonSave->View()));
                             Click(modal, nib_batch::kCancelName);
                         });
    EXPECT_EQ(runResult, 0);
}

// A settings file that reads turns Save on; one that does not counts as none chosen.
TEST_F(BatchDialog, ChosenSettingsFileAndFolder)
{
    const std::string good = m_folder + "/Vivid.xml";
    // Writing default parameters is enough to get a file that reads back.
    ASSERT_EQ(HfDevelopmentParameters().SaveDevSettings(good.c_str()), 0);
    const std::string bad = m_folder + "/notes.xml";
    std::ofstream(bad) << "not settings";
    const std::string chosenFolder = m_folder + "/chosen";
    std::filesystem::create_directories(chosenFolder);

    auto c = dialog();
    c->_initialize();
    std::string answer;
    // Refers to `answer`, so the loop below changes the chosen file without installing a new
    // chooser.
    BatchDialogController::SetSettingFileChooser(
        [&](XpStringT<char>& path)
        {
            path = answer.c_str();
            return true;
        });
    // Selects the row without calling its handler, so no chooser opens until the browse handler
    // asks for one.
    c->m_radioUseParameter->SelectCell(1, 0);
    // The good file comes first, so the bad one also has to clear the name and the Save state
    // already set.
    for (const auto& [file, reads] : {std::pair{good, true}, std::pair{bad, false}})
    {
        answer = file;
        c->_receiveBrowseDevParam();
        // The field shows a display form of the path, which may be shortened, and not the path
        // itself.
        EXPECT_EQ(c->m_editSavedParameter->StringValue(),
                  reads ? GaStdString(XpPathUtil::GetEllipsisDisplayPath(file.c_str())) : "")
            << file;
        EXPECT_EQ(enabled(c->m_buttonSave->View()), reads) << file;
    }

    run(*c,
        [&](plat::ModalRun& modal)
        {
            // Takes the script over from run() for the folder panel that the next click opens.
            plat::ModalScript::Set(
                [&](plat::ModalRun& panel)
                {
                    // The folder chooser is a system panel and not a plat::Panel, so it has none
                    // to give.
                    EXPECT_EQ(panel.GetPanel(), nullptr);
                    panel.AnswerPaths({chosenFolder});
                });
            Click(modal, "m_buttonBrowseTargetFolder");
            Click(modal, nib_batch::kCancelName);
        });
    EXPECT_EQ(c->m_editTargetFolder->StringValue(), chosenFolder);
}

// Enters one character more than each field accepts and checks what is left.
TEST_F(BatchDialog, PrefixAndFolderAreCutOnCharacters)
{
    auto c = dialog();
    c->_initialize();
    c->m_popupNamingPattern->Control().SelectItem(3);
    c->_receivePopupNamingPattern();
    std::string typed;
    // 31 characters make 62 bytes; the limit of 30 characters keeps 60 of them.
    for (int i = 0; i < 31; ++i)
    {
        typed += "é"; // two bytes each: a cut on bytes would split one
    }
    // The slash and 200 letters make 201 characters, one over the limit of 200.
    std::string longFolder = "/" + std::string(200, 'f');
    run(*c,
        [&](plat::ModalRun& modal)
        {
            // Pasted, as a user would bring in text the keyboard has no keys for.
            QGuiApplication::clipboard()->setText(QString::fromStdString(typed));
            static_cast<QLineEdit*>(Outlet(modal, "m_editPrefixName"))->paste();
            auto* folder = static_cast<QLineEdit*>(Outlet(modal, "m_editTargetFolder"));
            // With the old text selected, the first key typed replaces it.
            folder->selectAll();
            QTest::keyClicks(folder, QString::fromStdString(longFolder));
            Click(modal, nib_batch::kCancelName);
        });
    const std::string prefix = c->m_editPrefixName->StringValue();
    // Counted in QString units, where each of these letters is one.
    EXPECT_EQ(QString::fromStdString(prefix).size(), 30);
    EXPECT_EQ(prefix, typed.substr(0, 60));
    EXPECT_EQ(c->m_editTargetFolder->StringValue(), longFolder.substr(0, 200));
}

TEST_F(BatchDialog, ColonInPrefixIsStoredAsSlashAndRefused)
{
    const std::string target = m_folder + "/out";
    // The prefix is seeded in its stored form, with a slash that the field shows as a colon. The
    // target folder is deliberately never created.
    storeSection({{"SaveDirectory", target}, {"SavePrefixName", "Day/One"}});
    auto c = dialog();
    c->_addContent(item(m_folder + "/a.ZRW", at(2025, 1, 2, 3, 4, 5)));
    c->_initialize();
    EXPECT_EQ(c->m_editPrefixName->StringValue(), "Day:One");
    // A folder that is gone shows as an empty field.
    EXPECT_EQ(c->m_editTargetFolder->StringValue(), "");
    c->m_popupNamingPattern->Control().SelectItem(3);
    c->_receivePopupNamingPattern();
    const long result = run(*c, [&](plat::ModalRun& modal) { Click(modal, "m_buttonSave"); });
    // Save ends the dialog with 1 even though the name is then refused.
    EXPECT_EQ(result, 1);
    // The bad name is reported alone; the empty folder field adds no second message.
    ASSERT_EQ(m_messages.size(), 1u);
    // Compares only the start of the text, so the rest of the message may vary.
    EXPECT_NE(m_messages[0].find(GaStdString(HfFindString("Errors/File/InvalidFileName")).substr(0, 10)),
              std::string::npos)
        << m_messages[0];
    EXPECT_EQ(stored("SavePrefixName"), "Day/One");
    // Pattern and type are stored as their display texts, not as row numbers.
    EXPECT_EQ(stored("SaveNamingPattern"), GaText("BatchDialog/FileName_String_Number"));
    EXPECT_EQ(stored("SaveFileType"), GaText("BatchDialog/Zrw2type"));
}

TEST_F(BatchDialog, MissingFolderEndsInTheEmptyFolderMessage)
{
    // The stored folder does not exist, so the field starts out empty and Save finds no folder
    // name.
    storeSection({{"SaveDirectory", m_folder + "/gone"}});
    auto c = dialog();
    c->_addContent(item(m_folder + "/a.ZRW"));
    c->_initialize();
    run(*c, [&](plat::ModalRun& modal) { Click(modal, "m_buttonSave"); });
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], GaText("Errors/MakeFolder/InvalidName"));
}

// Five items, the second a JPEG: the counters follow the selection order whatever is dropped later.
TEST_F(BatchDialog, PatternFourCountsInSelectionOrder)
{
    const std::string target = m_folder + "/out";
    std::filesystem::create_directories(target);
    storeSection({{"SaveDirectory", target}, {"SavePrefixName", "P"}});
    auto c = dialog();
    // Not in alphabetical order, so numbering by sorted name would give other results.
    const char* names[] = {"e.ZRW", "b.JPG", "a.ZRW", "d.ZRW", "c.ZRW"};
    for (const char* name : names)
    {
        // A single byte is enough, because no file gets as far as being developed.
        std::ofstream(m_folder + "/" + name) << "x";
        c->_addContent(item(m_folder + "/" + name, at(2025, 1, 2, 3, 4, 5)));
    }
    // Every output exists already: the questions name them, and No to each leaves nothing to do.
    for (int n = 1; n <= 5; ++n)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "/P-20250102-%05d.ZRW", n);
        // An output for every counter from 1 to 5, so that whichever number a file gets, its
        // question comes up.
        std::ofstream(target + name) << "old";
    }
    c->_initialize();
    c->m_popupNamingPattern->Control().SelectItem(4);
    c->_receivePopupNamingPattern();
    // Questions about an existing output get No, the two notices get OK.
    run(*c, [&](plat::ModalRun& modal) { Click(modal, "m_buttonSave"); },
        [](const std::string& text)
        { return static_cast<long>(text.find("P-2025") != std::string::npos ? xfPromptButtonNo : xfPromptButtonOK); });
    std::vector<std::string> asked;
    for (const std::string& text : m_messages)
    {
        // Picks the questions out of the messages by the start of the output name.
        const std::size_t at = text.find("P-2025");
        if (at != std::string::npos)
        {
            // 18 characters reach just past the counter: 11 for the prefix and date, 5 digits and
            // two of the extension.
            asked.push_back(text.substr(at, 18));
        }
    }
    // The JPEG was second and took number 2 with it: e is 1, a is 3, d is 4 and c is 5, with no
    // renumbering after it is dropped.
    EXPECT_EQ(asked, (std::vector<std::string>{"P-20250102-00001.Z", "P-20250102-00003.Z", "P-20250102-00004.Z",
                                               "P-20250102-00005.Z"}));
    // The unsupported file is reported before any question; the empty batch is reported last.
    EXPECT_EQ(m_messages.front(), GaText("Warnings/Contents/BatchUnsupportedFile"));
    EXPECT_EQ(m_messages.back(), GaText("Messages/Batch/EmptyFile"));
    // An output answered with No keeps its old content.
    EXPECT_EQ(readAll(target + "/P-20250102-00001.ZRW"), "old");
}

// Changes the TIFF depth through the detail window and cancels the batch dialog, which must still
// store the change.
TEST_F(BatchDialog, CancelStillWritesTheSettingsFiles)
{
    auto c = dialog();
    c->_initialize();
    plat::NativeControl& types = c->m_popupFileType->Control();
    types.SelectItem(types.IndexOfTag(hfDocumentTypeTIFF));
    c->_receivePopupFileType();
    const long result = run(*c,
                            [&](plat::ModalRun& modal)
                            {
                                // Set inside the run, so it meets the detail window that the next
                                // click opens.
                                plat::ModalScript::Set(
                                    [&](plat::ModalRun& detail)
                                    {
                                        ASSERT_EQ(detail.Builder(), "BatchDetailWindow");
                                        // Row 0, column 1 is the 16-bit choice.
                                        Outlet(detail, "m_radioBitCount")
                                            ->findChild<QRadioButton*>(QStringLiteral("cell0_1"))
                                            ->click();
                                        Click(detail, "m_buttonOk");
                                    });
                                Click(modal, "m_buttonDetail");
                                // The summary follows as soon as the detail window closes with OK,
                                // before the batch dialog itself ends.
                                EXPECT_EQ(c->m_textCurrentParameter->StringValue(), "16 bit sRGB");
                                Click(modal, nib_batch::kCancelName);
                            });
    EXPECT_EQ(result, 0);
    for (long type = 1; type <= 3; ++type)
    {
        HfExportParameters loaded;
        // Zero is no valid depth here, so a load that left the value alone would be noticed.
        loaded.SetBitCount(0);
        const std::string path = preferences() + "/" + GaStdString(BatchDialogController::ParameterFileName(type));
        EXPECT_EQ(loaded.LoadFromFile(path.c_str()), 0) << path;
        EXPECT_EQ(loaded.GetType(), type);
        // Type 3 is TIFF, the one that was changed; the other two files hold the default of 8.
        EXPECT_EQ(loaded.GetBitCount(), type == 3 ? 16 : 8);
    }
    // The next dialog starts from them.
    auto again = dialog();
    again->_initialize();
    // The parameters are indexed by document type, so 3 is the TIFF entry.
    EXPECT_EQ(again->m_pParams[3]->GetBitCount(), 16);
}

// A writer killed at any moment leaves each settings file as it was or as it was to become.
TEST_F(BatchDialog, KilledWhileStoringLeavesOldOrNewFiles)
{
    // The test runs its own program again as the writer. The variable tells the two apart: with it
    // set the body below never returns.
    if (std::getenv("BATCH_SETTINGS_WRITER") != nullptr)
    {
        // The writer: the dialog closes again and again, with 8 and 16 bits in turn, until it is killed.
        setenv("XDG_CONFIG_HOME", std::getenv("BATCH_SETTINGS_WRITER"), 1);
        auto c = dialog();
        c->_initialize();
        // No exit condition: the parent's SIGKILL is what ends this loop.
        for (long i = 0;; ++i)
        {
            for (long type = 1; type <= 3; ++type)
            {
                // Starts with 16, so the first pass already differs from the 8-bit files the
                // parent has prepared.
                c->m_pParams[static_cast<std::size_t>(type)]->SetBitCount(i % 2 == 0 ? 16 : 8);
            }
            // Closing is what writes the settings files, so each call stores all three again
            // without a modal run.
            c->windowWillClose();
        }
    }
    const std::string folder = preferences();
    {
        // Puts complete files in place first, so even a writer killed before its first write
        // leaves something that loads.
        auto c = dialog();
        c->_initialize();
        c->windowWillClose();
    }
    // Prepared before fork: the child only execs.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        environment.emplace_back(*entry);
    }
    // The writer sets up a temporary folder of its own and then uses this value to write into the
    // parent's settings.
    environment.push_back("BATCH_SETTINGS_WRITER=" + m_folder);
    std::vector<char*> envp;
    for (std::string& entry : environment)
    {
        // Points into the strings of `environment`, which must not be changed or grow from here
        // on.
        envp.push_back(entry.data());
    }
    // The exec call needs the list to end in a null pointer.
    envp.push_back(nullptr);
    // The path of the running test program, as Linux gives it.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=BatchDialog.KilledWhileStoringLeavesOldOrNewFiles";

    // The fixed seed gives the same series of delays in every run.
    std::mt19937 random(7);
    for (int round = 0; round < 10; ++round)
    {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            // Keeps the writer's test output out of the parent's.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execle(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr), envp.data());
            // Reached only if the exec failed. It leaves at once, without running the parent's
            // exit handlers in the child.
            _exit(127);
        }
        // Killed once it is writing: after its first 16-bit file, at some point of the next writes.
        const auto writing = [&]
        {
            HfExportParameters loaded;
            // The TIFF file starts each round at 8 bits, so reading 16 proves that this round's
            // writer is at work.
            return loaded.LoadFromFile((folder + "/BatchParameterTiff.xml").c_str()) == 0 &&
                   loaded.GetBitCount() == 16;
        };
        // Bounds the wait if the writer never starts; the checks below then still decide the
        // round.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!writing() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Adds up to 20 milliseconds, so the kill falls at a different point of the writing in
        // each round.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // A writer that ended by an exit, for example after a failed exec, would have tested
        // nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        for (long type = 1; type <= 3; ++type)
        {
            const std::string path = folder + "/" + GaStdString(BatchDialogController::ParameterFileName(type));
            HfExportParameters loaded;
            loaded.SetBitCount(0);
            // A half-written file would fail to load here.
            ASSERT_EQ(loaded.LoadFromFile(path.c_str()), 0) << "round " << round << " " << path;
            // Either depth is right: 8 if the kill came before a file was replaced, 16 if after,
            // or the reverse in a later pass.
            EXPECT_TRUE(loaded.GetBitCount() == 8 || loaded.GetBitCount() == 16) << loaded.GetBitCount();
        }
        // Back to the old files for the next round.
        auto reset = dialog();
        reset->_initialize();
        for (long type = 1; type <= 3; ++type)
        {
            reset->m_pParams[static_cast<std::size_t>(type)]->SetBitCount(8);
        }
        // Without this the next round would find the 16 bits of the last one and kill its writer
        // before it had begun.
        reset->windowWillClose();
    }
}

// Records the settings window's showing and hiding as the user sees it.
class ShownRecorder : public QObject
{
public:
    // Watches the window from outside; the recorder has to exist while the events of interest
    // happen.
    explicit ShownRecorder(QWidget* window) { window->installEventFilter(this); }
    std::vector<std::string> m_seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        {
            // Records changes only, so a call that leaves the window as it is adds no entry.
            m_seen.push_back(event->type() == QEvent::Show ? "show" : "hide");
        }
        // False passes the event on, so watching does not alter the window.
        return false;
    }
};

// A settings file whose exposure reads "+0.50EV" in the settings window, in a picture mode the
// generated camera files know.
std::string settingsFile(const std::string& path)
{
    HfDevelopmentParameters settings;
    settings.SetCurrentColormodeWithoutSideEffect(xpColorModeVivid);
    // This value is the one the settings window's table shows as +0.50EV; the tests look for
    // either form.
    settings.GetCurrentAdjuster()->userExposure = 150;
    EXPECT_EQ(settings.SaveDevSettings(path.c_str()), 0);
    return path;
}

// The settings window over the modal dialog: hidden until a file is chosen, then showing the file's
// values, toggled by View, hidden on row 0, closed with the dialog.
TEST_F(BatchDialog, SettingsWindowFollowsTheChosenFile)
{
    const std::string file = settingsFile(m_folder + "/Bright.xml");
    auto c = dialog();
    // The settings window exists as soon as the dialog is created, although it is not yet shown.
    ASSERT_TRUE(c->m_pDlgParam);
    plat::Panel& palette = *c->m_pDlgParam->window();
    EXPECT_FALSE(palette.IsVisible());
    // Needed because the batch dialog runs modally and would otherwise block this window.
    EXPECT_TRUE(palette.WorksWhenModal());
    // Becomes null by itself when the widget is deleted, which the end of the test waits for.
    QPointer<QWidget> native = static_cast<QWidget*>(palette.NativeHandle());
    // Attached before _initialize, so a window flashing up during the set-up would be recorded.
    ShownRecorder recorder(native);
    c->_initialize();
    BatchDialogController::SetSettingFileChooser(
        [&](XpStringT<char>& path)
        {
            path = file.c_str();
            return true;
        });
    const std::string shown = GaStdString(XpPathUtil::GetEllipsisDisplayPath(file.c_str()));
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool visible;
    };
    // The steps build on each other: the file chosen in the first one is still chosen in the
    // fifth, so no chooser opens there and the window stays hidden.
    const Step steps[] = {
        {"row 1 opens the chooser", [&] { c->m_radioUseParameter->SelectCell(1, 0), c->_receiveRadioUseParameter(); },
         true},
        {"View hides", [&] { c->_receiveViewParameter(); }, false},
        {"View shows", [&] { c->_receiveViewParameter(); }, true},
        {"row 0 hides", [&] { c->m_radioUseParameter->SelectCell(0, 0), c->_receiveRadioUseParameter(); }, false},
        {"row 1 with a file keeps it hidden", [&] { c->m_radioUseParameter->SelectCell(1, 0), c->_receiveRadioUseParameter(); },
         false},
        {"View shows again", [&] { c->_receiveViewParameter(); }, true},
    };
    for (const Step& step : steps)
    {
        step.act();
        // Selecting row 1 only queues the chooser; the queue has to be empty before visibility is
        // checked.
        PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; });
        EXPECT_EQ(palette.IsVisible(), step.visible) << step.what;
    }
    // Six steps but five changes, since the fifth step shows nothing.
    EXPECT_EQ(recorder.m_seen, (std::vector<std::string>{"show", "hide", "show", "hide", "show"}));
    EXPECT_EQ(c->m_editSavedParameter->StringValue(), shown);
    EXPECT_EQ(c->m_pDlgParam->m_textName->StringValue(), shown);
    EXPECT_EQ(*c->m_pDlgParam->objectValueForTableColumn(ParametersViewController::kColumnValue, 0), "+0.50EV");
    // The window holds the loaded parameters themselves, and not just their texts.
    EXPECT_EQ(c->m_pDlgParam->getDataSet()->GetCurrentAdjuster()->userExposure, 150);

    run(*c, [&](plat::ModalRun& modal) { Click(modal, nib_batch::kCancelName); });
    // Ending the dialog also drops its settings window.
    EXPECT_FALSE(c->m_pDlgParam);
    // The native widget may be deleted a little later than its owner, so the loop is turned until
    // it is gone.
    EXPECT_TRUE(PumpUntil([&] { return native.isNull(); }));
}

// The program's chooser is the thumbnail controller's: an open panel on the development-settings folder.
TEST_F(BatchDialog, InstalledChooserOpensTheSettingsFolder)
{
    // Installs the program's own chooser in place of the scripted ones of the other tests.
    GaInstallBatchSettingFileChooser();
    const std::string folder = GaStdString(GetMRCKXDevSettingPath());
    const std::string file = settingsFile(folder + "/Bright.xml");
    auto c = dialog();
    c->_initialize();
    c->m_radioUseParameter->SelectCell(1, 0);
    // Turns Browse on for row 1 without the radio handler, which would open a chooser of its own.
    c->_updateControls();
    std::vector<std::string> directories;
    run(*c,
        [&](plat::ModalRun& modal)
        {
            // First a file is chosen, then the chooser is cancelled, which clears the choice
            // again.
            for (const bool answer : {true, false})
            {
                plat::ModalScript::Set(
                    [&](plat::ModalRun& panel)
                    {
                        auto* chooser = static_cast<QFileDialog*>(panel.NativeHandle());
                        // Notes where the panel opened before it is answered.
                        directories.push_back(chooser->directory().absolutePath().toStdString());
                        answer ? panel.AnswerPaths({file}) : panel.Cancel();
                    });
                Click(modal, "m_buttonBrowseDevParam");
                EXPECT_EQ(c->m_editSavedParameter->StringValue(),
                          answer ? GaStdString(XpPathUtil::GetEllipsisDisplayPath(file.c_str())) : "");
                EXPECT_EQ(enabled(c->m_buttonSave->View()), answer);
            }
            // The cancel cleared the file name, but the parameters loaded before it are still
            // held.
            EXPECT_EQ(c->m_pDlgParam->getDataSet()->GetCurrentAdjuster()->userExposure, 150);
            Click(modal, nib_batch::kCancelName);
        });
    // One entry for each click: the second panel opens on the same folder as the first.
    EXPECT_EQ(directories, (std::vector<std::string>{folder, folder}));
}

// The program installs that chooser when its main window takes its owner, before any batch dialog opens.
TEST_F(BatchDialog, TheProgramsMainWindowInstallsTheChooser)
{
    MainFrameFragment window;
    // A null owner is enough; the call itself installs the chooser.
    window.setOwnerMainFrame(nullptr);
    auto c = dialog();
    c->_initialize();
    c->m_radioUseParameter->SelectCell(1, 0);
    c->_updateControls();
    std::vector<std::string> panels;
    run(*c,
        [&](plat::ModalRun& modal)
        {
            plat::ModalScript::Set(
                [&](plat::ModalRun& panel)
                {
                    // The name tells the open panel apart from any other dialog the click might
                    // bring up.
                    panels.push_back(panel.Builder());
                    panel.Cancel();
                });
            Click(modal, "m_buttonBrowseDevParam");
            Click(modal, nib_batch::kCancelName);
        });
    // Exactly one panel came up, so the chooser was installed and ran once.
    EXPECT_EQ(panels, (std::vector<std::string>{"OpenPanel"}));
}

// ---- Runs -------------------------------------------------------------------------------------------

constexpr const char* kTaken = "2025:01:02 03:04:05";

// Writes in binary mode, so the made-up camera files arrive byte for byte.
void writeBytes(const std::string& path, const rawfixture::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A developable camera file with its Exif date.
rawfixture::Bytes cameraFile(int width, int height)
{
    using namespace rawfixture;
    // Wraps a developable raw image with a plain grey 320 by 240 JPEG and the fixed shooting date.
    return AddCameraExtras(MakeZrwFile(DevelopableZrw(width, height)), SolidJpeg(320, 240, {100, 100, 100}), kTaken);
}

// The batch's log file: UTF-16LE with its mark, ASCII here.
std::vector<std::string> logLines(const std::string& folder)
{
    // Gathers the lines of every log in the folder, so a folder holding an older log has to be
    // emptied before a run.
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() != ".log")
        {
            continue;
        }
        const std::string bytes = readAll(entry.path().string());
        std::string text;
        // Skips the two-byte mark and keeps the low byte of each unit, which is the whole
        // character for ASCII. An odd last byte is left out.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        {
            text.push_back(bytes[i]);
        }
        std::size_t start = 0;
        // Only text ended by a line break counts, so a line still being written is not returned
        // yet.
        for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start))
        {
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
    }
    return lines;
}

// The progress dialog's log, as its table shows it.
std::vector<std::string> tableLines(QWidget* table)
{
    // Reads the table's model, so rows scrolled out of sight are included.
    std::vector<std::string> lines;
    QAbstractItemModel* model = static_cast<QTableView*>(table)->model();
    for (int row = 0; row < model->rowCount(); ++row)
    {
        lines.push_back(model->index(row, 0).data().toString().toStdString());
    }
    return lines;
}

// Runs whole batches: sources go to one folder, outputs and the log to another, which is stored as
// the dialog's target before any dialog is created.
class BatchRun : public BatchDialog
{
protected:
    void SetUp() override
    {
        BatchDialog::SetUp();
        m_sources = m_folder + "/in";
        m_targets = m_folder + "/out";
        std::filesystem::create_directories(m_sources);
        // The target has to exist by the time the dialog opens, since a folder that is gone shows
        // as an empty field.
        std::filesystem::create_directories(m_targets);
        storeSection({{"SaveDirectory", m_targets}});
        // The batch develops its files inside the dialog's modal run, slowly in the sanitizer builds.
        plat::ModalScript::SetTimeLimit(std::chrono::seconds(240));
    }
    void TearDown() override
    {
        // The limit is static and would otherwise carry over into later tests.
        plat::ModalScript::SetTimeLimit(std::chrono::seconds(10));
        BatchDialog::TearDown();
    }
    // Gives back the full path, as dialogFor takes it and the log reports it.
    std::string source(const std::string& name, const rawfixture::Bytes& bytes)
    {
        writeBytes(m_sources + "/" + name, bytes);
        return m_sources + "/" + name;
    }
    // Contents are added before _initialize, in the given order, which is also the order the batch
    // works in. The naming pattern stays at the original names.
    std::shared_ptr<BatchDialogController> dialogFor(const std::vector<std::string>& paths, hfDocumentType type)
    {
        auto c = dialog();
        for (const std::string& path : paths)
        {
            c->_addContent(item(path));
        }
        c->_initialize();
        plat::NativeControl& types = c->m_popupFileType->Control();
        types.SelectItem(types.IndexOfTag(type));
        c->_receivePopupFileType();
        return c;
    }
    std::string m_sources, m_targets;
};

// Six files: one unreadable, a JPEG left out as unsupported, one whose output exists and is kept (No).
TEST_F(BatchRun, SixFilesToJpegAndTiff)
{
    const std::string a = source("a.ZRW", cameraFile(256, 192));
    // Has the right extension but no raw structure, so it passes the selection and fails in the
    // run.
    const std::string unreadable = source("unreadable.ZRW", rawfixture::Bytes(4096, 0x5A));
    const std::string jpeg = source("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 20, 30}));
    const std::string b = source("b.ZRW", cameraFile(256, 192));
    const std::string kept = source("kept.ZRW", cameraFile(256, 192));
    const std::string c3 = source("c.ZRW", cameraFile(256, 192));
    hftest::Validators validators;
    validators.m_software = GaText("Strings/ApplicationName");

    for (const hfDocumentType type : {hfDocumentTypeJPEG, hfDocumentTypeTIFF})
    {
        const std::string extension = type == hfDocumentTypeJPEG ? ".JPG" : ".TIF";
        // Clears the first type's outputs and, above all, its log, which logLines would read as
        // well.
        std::filesystem::remove_all(m_targets);
        std::filesystem::create_directories(m_targets);
        // Matches the output name of kept.ZRW and so brings up the question about replacing it.
        std::ofstream(m_targets + "/kept" + extension) << "old";
        m_messages.clear();
        auto c = dialogFor({a, unreadable, jpeg, b, kept, c3}, type);
        std::vector<std::string> shown;
        const long result = run(
            *c,
            [&](plat::ModalRun& modal)
            {
                // One handler for all that Save opens: the notice and the question first, then the
                // progress dialog.
                plat::ModalScript::Set(
                    [&](plat::ModalRun& inner)
                    {
                        if (inner.Builder() == "MessageDialog")
                        {
                            const std::string text =
                                Outlet(inner, "m_textMessage")->property("text").toString().toStdString();
                            m_messages.push_back(text);
                            // Only the question names the kept file, so No goes to it and OK to
                            // the notice.
                            Click(inner, text.find("kept") != std::string::npos ? "m_buttonNo" : "m_buttonOk");
                            return;
                        }
                        ASSERT_EQ(inner.Builder(), "ProgressDialog");
                        // The batch ends with Close in Abort's place, its last line saying so.
                        const std::string complete = GaText("Messages/Batch/BatchComplete");
                        // Waits for both signs of the end, since the button and the last line need
                        // not appear together.
                        EXPECT_TRUE(PumpUntil(
                            [&]
                            {
                                const auto lines = tableLines(Outlet(inner, "m_tableLog"));
                                return Outlet(inner, "m_buttonClose")->isVisible() && !lines.empty() &&
                                       lines.back() == complete;
                            },
                            std::chrono::seconds(200)));
                        // Copied before Close, while the table still exists.
                        shown = tableLines(Outlet(inner, "m_tableLog"));
                        Click(inner, "m_buttonClose");
                    });
                Click(modal, "m_buttonSave");
            });
        EXPECT_EQ(result, 1);
        ASSERT_EQ(m_messages.size(), 2u);
        EXPECT_EQ(m_messages[0], GaText("Warnings/Contents/BatchUnsupportedFile"));
        EXPECT_NE(m_messages[1].find("kept" + extension), std::string::npos) << m_messages[1];

        const auto out = [&](const char* base) { return m_targets + "/" + base + extension; };
        // The JPEG and the kept file were dropped before the run and leave no line. The unreadable
        // one is logged with its error and does not stop the files after it.
        EXPECT_EQ(logLines(m_targets),
                  (std::vector<std::string>{"OK," + a + "," + out("a"), "E003," + unreadable + "," + out("unreadable"),
                                            "OK," + b + "," + out("b"), "OK," + c3 + "," + out("c")}));
        std::vector<std::string> processing;
        for (const std::string& line : shown)
        {
            // True only for lines that begin with the word, so the other log lines are passed
            // over.
            if (line.rfind("Processing ", 0) == 0)
            {
                processing.push_back(line);
            }
        }
        EXPECT_EQ(processing, (std::vector<std::string>{"Processing a.ZRW...", "Processing unreadable.ZRW...",
                                                        "Processing b.ZRW...", "Processing c.ZRW..."}));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), GaText("Messages/Batch/BatchComplete"));
        EXPECT_EQ(readAll(out("kept")), "old");
        // A file that failed must not leave an output behind.
        EXPECT_FALSE(std::filesystem::exists(out("unreadable")));
        EXPECT_FALSE(std::filesystem::exists(out("photo")));
        for (const char* base : {"a", "b", "c"})
        {
            if (type == hfDocumentTypeJPEG)
            {
                validators.CheckJpeg(out(base), -1, -1, false);
            }
            else
            {
                // The default depth of 8 applies, since the test never opens the detail window.
                validators.CheckTiff(out(base), 8, false, false);
            }
        }
    }
    // Comes last, so everything checked without outside tools has run before the test can be
    // marked as skipped.
    validators.SkipIfMissing();
}

// Row 1: the batch applies the settings the settings window holds, here as the raw copy's new version.
TEST_F(BatchRun, RawRunTakesTheChosenSettings)
{
    const std::string a = source("a.ZRW", cameraFile(256, 192));
    const std::string file = settingsFile(m_folder + "/Bright.xml");
    auto c = dialogFor({a}, hfDocumentTypeRaw);
    BatchDialogController::SetSettingFileChooser(
        [&](XpStringT<char>& path)
        {
            path = file.c_str();
            return true;
        });
    // Selecting without the handler avoids a queued chooser; the browse call below asks for the
    // file at once.
    c->m_radioUseParameter->SelectCell(1, 0);
    c->_receiveBrowseDevParam();
    const long result = runToTheEnd(*c);
    EXPECT_EQ(result, 1);
    // The progress may end on the file's last step, before the batch thread has logged it.
    EXPECT_TRUE(PumpUntil([&] { return !logLines(m_targets).empty(); }, std::chrono::seconds(200)));
    // The copy keeps the name of its source, only in the target folder.
    EXPECT_EQ(logLines(m_targets), std::vector<std::string>{"OK," + a + "," + m_targets + "/a.ZRW"});
    tavu_ostrel_utility::KXF copy(false);
    // Has to succeed before the version manager can be asked for.
    ASSERT_EQ(copy.Open((m_targets + "/a.ZRW").c_str(), true), 0);
    ASSERT_NE(copy.GetPicVersionMgr(), nullptr);
    // The exposure from the chosen file, found in the copy's current version.
    EXPECT_EQ(copy.GetPicVersionMgr()->GetCurrentVersion()->GetAdjuster().userExposure, 150);
}

// A raw file developed to JPEG is the picture the export program writes of it: the whole sensor area, in
// the colours and levels of the settings as shot.
TEST_F(BatchRun, ChartDevelopsAsTheExportWritesIt)
{
    constexpr int kWidth = 1200, kHeight = 800;
    const std::string chart = source("DSC00001.ZRW", rawfixture::ChartZrwFile(kWidth, kHeight));
    auto c = dialogFor({chart}, hfDocumentTypeJPEG);
    const long result = runToTheEnd(*c);
    EXPECT_EQ(result, 1);
    const std::string out = m_targets + "/DSC00001.JPG";
    EXPECT_TRUE(PumpUntil([&] { return !logLines(m_targets).empty(); }, std::chrono::seconds(200)));
    // An assertion, because without a logged success there is no picture to compare.
    ASSERT_EQ(logLines(m_targets), std::vector<std::string>{"OK," + chart + "," + out});
    hftest::Validators validators;
    // Comparing pixels needs this decoder; where it is absent only the log is checked.
    if (validators.Have("djpeg"))
    {
        const hftest::Samples picture =
            hftest::ParsePpm(xptest::CommandOutput("djpeg -pnm " + hftest::Quote(out)));
        // The whole sensor area, uncropped. The pixel lookup below also relies on this width and
        // height.
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        rawfixture::ExpectChartAsExported(
            [&](int x, int y)
            {
                // Three samples per pixel, row by row: pixel (2, 1) starts at 3 * (1 * 1200 + 2) =
                // 3606.
                const uint16_t* p = &picture.values[3 * (std::size_t(y) * kWidth + std::size_t(x))];
                return std::array<int, 3>{p[0], p[1], p[2]};
            },
            kWidth, kHeight);
    }
    validators.SkipIfMissing();
}

// Abort in the middle of the third file: the progress closes at once, later files are not written.
TEST_F(BatchRun, AbortDuringTheThirdFileClosesTheProgressAtOnce)
{
    std::vector<std::string> paths;
    for (const char* name : {"1.ZRW", "2.ZRW", "3.ZRW", "4.ZRW", "5.ZRW"})
    {
        // Far larger than the 256 by 192 files of the other runs, so developing each one takes
        // longer.
        paths.push_back(source(name, cameraFile(1024, 768)));
    }
    auto c = dialogFor(paths, hfDocumentTypeTIFF);
    // The posted abort is held from the run until the run has ended, as a busy dispatch thread may hold
    // it: the click alone must keep the next file from starting.
    struct HoldAbortPost final : IHfNotificationObserver
    {
        // Observes from construction to destruction, so its lifetime decides how long the abort
        // can be held.
        explicit HoldAbortPost(HfViewBatch* run) : batch(run) { HfGetNotificationManager()->AddObserver(this); }
        ~HoldAbortPost() override { HfGetNotificationManager()->RemoveObserver(this); }
        void Update(XpSharedPtr<HfNotification> notification) override
        {
            // Other notifications pass without delay, so the progress dialog keeps moving.
            if (notification->GetId() != hfNotifyProgressAborted)
            {
                return;
            }
            // Bounds the hold, so a batch that never stops cannot hang the test for good.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(200);
            while (batch->IsRunning() && std::chrono::steady_clock::now() < end)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Not owned: the dialog's batch has to outlive this observer.
        HfViewBatch* const batch;
    };
    auto hold = std::make_unique<HoldAbortPost>(c->m_pViewBatch);
    bool closedAtOnce = false;
    run(*c,
        [&](plat::ModalRun& modal)
        {
            plat::ModalScript::Set(
                [&](plat::ModalRun& progress)
                {
                    ASSERT_EQ(progress.Builder(), "ProgressDialog");
                    QWidget* table = Outlet(progress, "m_tableLog");
                    EXPECT_TRUE(PumpUntil(
                        [&]
                        {
                            const auto lines = tableLines(table);
                            // Looks through all lines, so it does not matter if the log has
                            // already moved on.
                            return std::find(lines.begin(), lines.end(), "Processing 3.ZRW...") != lines.end();
                        },
                        std::chrono::seconds(200)));
                    Click(progress, "m_buttonAbort");
                    // The file under way stops at its next progress step (slowly under the sanitizers);
                    // no Close to wait for.
                    closedAtOnce = PumpUntil([&] { return !progress.GetPanel()->IsRunningModal(); },
                                             std::chrono::seconds(60));
                    // The dialog closed by itself; it never reached the state of a finished batch.
                    EXPECT_FALSE(Outlet(progress, "m_buttonClose")->isVisible());
                });
            Click(modal, "m_buttonSave");
        });
    EXPECT_TRUE(closedAtOnce);
    // The observer goes before the dialog is released, as it holds a pointer to the dialog's
    // batch.
    hold.reset();
    // The batch thread ends on its own; wait for its last word before looking at the folder.
    EXPECT_TRUE(PumpUntil(
        [&]
        {
            const auto lines = logLines(m_targets);
            // Three lines mean that the files begun, the aborted one included, have been logged.
            return lines.size() >= 3;
        },
        std::chrono::seconds(200)));
    c.reset();
    // Lets calls still queued on the main thread run out before the folder is examined.
    EXPECT_TRUE(PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; }));
    for (const char* base : {"4", "5"})
    {
        // These two come after the abort and must never have been started.
        EXPECT_FALSE(std::filesystem::exists(m_targets + "/" + base + ".TIF")) << base;
    }
    for (const auto& entry : std::filesystem::directory_iterator(m_targets))
    {
        const std::string name = entry.path().filename().string();
        // A name such as 1.TIF has five characters; a leftover temporary file would have another
        // length and fail here.
        EXPECT_TRUE(name.size() == 5 || entry.path().extension() == ".log") << name; // n.TIF, the log
    }
}

} // namespace
