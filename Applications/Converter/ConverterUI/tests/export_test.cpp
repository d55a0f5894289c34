// The converter's export: the output-size rules, the export options under the save panel (their first
// use, the stored choices, hostile parameter files, the image areas and the size fields), the writes with
// their progress steps, the browser's refresh message through a FIFO, send-to a registered application,
// and Save To of a raw file read thinned, with writers that never start.
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CommandEncode.h"
#include "GaNibKit.h"
#include "GaPreferenceFolders.h"
#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfExportParameters.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "HmDocumentWindowController.h"
#include "HmTabView.h"
#include "KxfContext.h"
#include "SavePanelView.h"
#include "SettingsTabs.h"
#include "URLEncode.h"
#include "XpTestSupport.h"
#include "plat/Alert.h"
#include "plat/ApplicationWorkspace.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/DocumentStripTest.h"
#include "support/HfTestFiles.h"
#include "support/MainQueuePump.h"
#include "support/ModalOutlets.h"

namespace
{

using hftest::S;

// ---- the output size ----------------------------------------------------------------------------------

TEST(ExportTargetSize, OnePassOfTheRulesThenSidesWithinTheWritersRange)
{
    // Each row gives a requested size, an aspect as height over width, and the size expected back.
    // For 12000 x 8000 at 2/3 the width is cut to 10000 and the height follows as 10000 * 2/3 =
    // 6667 after rounding.
    struct Case
    {
        long w, h;
        double aspect;
        long outW, outH;
    };
    // Small sides are raised to 100 as large ones are cut to 10000. 50 x 30 at 0.6 becomes 100 x
    // 60, then the height goes to 100 and the width to 100 / 0.6 = 167. In the last row the height
    // is cut to 10000 and the width that follows, 0.01, ends at 1 rather than 100.
    const Case cases[] = {
        {12000, 8000, 2.0 / 3.0, 10000, 6667},
        {50, 30, 0.6, 167, 100},
        {8000, 16000, 2.0, 5000, 10000},
        {20000, 300, 0.015, 10000, 150},
        {640, 480, 0.75, 640, 480},
        // A side the one pass leaves out of range is brought back into it.
        {20000, 1, 1e-6, 10000, 100},
        {50, 50, 1e6, 1, 10000},
    };
    for (const Case& c : cases)
    {
        const XpSizeTemplate<long> out = HmClampTargetSize({c.w, c.h}, c.aspect);
        EXPECT_EQ(out.w, c.outW) << c.w << "x" << c.h << " at " << c.aspect;
        EXPECT_EQ(out.h, c.outH) << c.w << "x" << c.h << " at " << c.aspect;
    }
    // Aspects no area can have still give sides the writers can make, without an undefined conversion.
    for (double aspect : {0.0, -1.0, 1e-300, 1e300, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()})
        for (XpSizeTemplate<long> size :
             {XpSizeTemplate<long>(0, 0), XpSizeTemplate<long>(-5, 20000), XpSizeTemplate<long>(99999, 3)})
        {
            const XpSizeTemplate<long> out = HmClampTargetSize(size, aspect);
            // The range starts at 1 and not at 100, because an extreme aspect may leave one side
            // under the usual minimum, as in the 1 x 10000 row above. No exact size is expected
            // for these aspects.
            EXPECT_TRUE(out.w >= 1 && out.w <= 10000 && out.h >= 1 && out.h <= 10000) << aspect;
        }
}

// ---- fixtures -----------------------------------------------------------------------------------------

// The progress dialog as the writes use it: its steps are recorded, its run lasts as long as the write,
// and it can end as the user's abort does.
struct ProgressRecord
{
    // Constructions and modal runs are counted apart, so that a test can tell a dialog that was
    // made but never run, which is what happens when the writer does not start.
    int made = 0;
    int runs = 0;
    long patterns = -1; // -1: the dialog's own two steps
    // Set by a test before the save and handed out by _isAborted. It does not cut the write short:
    // runModal still waits for the write to end, and the save then learns that the user gave up.
    bool abort = false;
    bool writingWhenRun = false;
};

// The save code makes this dialog through the factory set in the fixture and owns it, so whatever
// a test wants to read afterwards goes into the ProgressRecord outside it. _setDocument has to
// come before runModal, which dereferences the document.
class RecordingProgressDialog final : public HmProgressDialog
{
public:
    explicit RecordingProgressDialog(ProgressRecord& record) : m_record(record) { ++m_record.made; }
    void _initialize() override {}
    void _setCommandType(long) override {}
    void _setDocument(const XpSharedPtr<HfDocument>* document) override { m_document = *document; }
    void _setLoopCount(long) override {}
    // The patterns themselves are ignored. A count of -1 left in the record means that this was
    // never called, which is how the tests tell a JPEG or TIFF write from a raw one, which sets 1.
    void _setProgressPattern(const HfViewProgress::ProgressPattern*, long count) override
    {
        m_record.patterns = count;
    }
    void _startProgress() override {}
    long runModal() override
    {
        ++m_record.runs;
        m_record.writingWhenRun = m_document->IsWriting();
        // Pumping the main queue rather than sleeping lets work posted to the main thread during
        // the write still run, as it would under a real modal loop.
        cptest::PumpUntil([this] { return !m_document->IsWriting(); });
        return plat::kModalResponseStop;
    }
    bool _isAborted() const override { return m_record.abort; }

private:
    // The record must outlive the dialog. Tests clear it between saves by assigning to the
    // fixture's member, which keeps this reference valid.
    ProgressRecord& m_record;
    XpSharedPtr<HfDocument> m_document;
};

// Answers the two questions that send-to asks of the desktop and notes each call, so no real
// application is looked up or started. The two flags choose which of the steps fails.
struct FakeWorkspace final : plat::ApplicationWorkspace
{
    std::string FullPathForApplication(const std::string& name) override
    {
        asked.push_back(name);
        // An empty string is the answer for an application that is not installed. Otherwise the
        // path is made up from the name: "viewer.desktop" gives "/opt/apps/viewer.desktop".
        return found ? "/opt/apps/" + name : std::string();
    }
    bool OpenFileWithApplication(const std::string& path, const std::string& application) override
    {
        opened.push_back({path, application});
        return opens;
    }
    // Both flags start as true, so a freshly assigned FakeWorkspace describes the case in which
    // everything works.
    bool found = true;
    bool opens = true;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::string>> opened;
};

// Gives each test a converter with an open window, a recording progress dialog and a workspace
// under its control. Tests usually open a file, script the answer to the save panel, start the
// save and then compare its result with m_progress, m_workspace, the prompts seen and the files on
// disk.
class Export : public cptest::DocumentStripTest
{
protected:
    // The order matters: the temporary folder that TMPDIR already names is created before the
    // converter starts, and the dialog factory and the workspace are in place before the window
    // opens. The call goes to ApplicationTest::SetUp, and the steps after it are taken here one by
    // one.
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        std::filesystem::create_directories(m_folder.Path("tmp"));
        StartConverter();
        // The program is named before getPreferencePath is asked, so that the folder created next
        // is the one belonging to the converter's settings.
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kConverterName,
                                        GaPreferenceFolders::kConverterSettingsVersion);
        std::filesystem::create_directories(GaStdString(GaPreferenceFolders::getPreferencePath(true)));
        // Mode 0 reads raw files at full size. The test of thinned reading sets mode 1 itself,
        // before it opens its file.
        HfGetApplication()->SetCurrentMabikiMode(0);
        // The factory captures the fixture, and each dialog it makes writes to the same
        // m_progress. A test that saves more than once therefore resets the record if it wants
        // counts for one save.
        HmSetProgressDialogFactory([this] { return std::make_unique<RecordingProgressDialog>(m_progress); });
        m_previousWorkspace = plat::ApplicationWorkspace::SetShared(&m_workspace);
        OpenStripWindow();
    }
    // The shared workspace is a plain pointer to a member of this fixture. It has to be put back
    // before the fixture goes away, or later code would call through a dangling pointer.
    void RestoreProcessState() override { plat::ApplicationWorkspace::SetShared(m_previousWorkspace); }

    // A failed ASSERT leaves this helper and marks the test as failed, but the calling test itself
    // runs on.
    void Open(const std::string& path) { ASSERT_TRUE(document().readFromFile(path, "")); }

    // Runs the save panel of `operation`; `choose` sets the options while the panel runs, then the panel
    // answers `answer` (empty: Cancel).
    bool RunPanel(int operation, const std::string& answer, std::function<void(SavePanelView&)> choose = {})
    {
        // The script is installed before the save starts, because the save call below blocks while
        // the panel runs. It holds copies of answer and choose, so it does not depend on this
        // function's parameters.
        plat::ModalScript::Set(
            [this, answer, choose](plat::ModalRun& run)
            {
                ASSERT_EQ(run.Builder(), "SavePanel");
                // The options are set before the panel is answered, since the write that follows
                // the answer uses them.
                if (choose)
                    choose(*document()._saveAccessory());
                if (answer.empty())
                    run.Cancel();
                else
                    run.AnswerPaths({answer});
            });
        // True means that a file was written. A cancelled panel, an aborted write and a writer
        // that fails or never starts give false.
        return document().runModalSavePanelForSaveOperation(operation);
    }
    // The tags are the document types: 1 raw, 2 JPEG, 3 TIFF. The item is looked up by tag, as its
    // index depends on which types the panel offers. The receiver is then called directly, in
    // place of the action that a user's choice would send.
    static void ChooseType(SavePanelView& view, long tag)
    {
        plat::NativeControl& popup = view.m_popupType->control();
        popup.SelectItem(popup.IndexOfTag(tag));
        view.receivePopupType(nullptr);
    }
    std::string ParameterFile() const { return SavePanelView::parameterFilePath(); }

    // Keeps the order in which the notifications were seen and leaves out those that carry no
    // prompt, so a test can compare the whole list with the messages it expects.
    std::vector<std::string> PromptMessages()
    {
        std::vector<std::string> messages;
        for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
            if (auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen.get()))
                messages.push_back(S(prompt->GetMessage()));
        return messages;
    }

    // Set while the fixture is constructed, thus before SetUp runs. At that point it is just a
    // path; SetUp creates the folder.
    xptest::ScopedEnv m_tmp{{"TMPDIR", m_folder.Path("tmp")}};
    ProgressRecord m_progress;
    FakeWorkspace m_workspace;
    plat::ApplicationWorkspace* m_previousWorkspace = nullptr;
};

// ---- the export options ---------------------------------------------------------------------------------

TEST_F(Export, OptionsOfSaveAsAndExportFollowTheDocumentNotTheStoredChoices)
{
    const std::string raw = Raw("img.ZRW");
    Open(raw);
    // This panel is never run. _initialize is called directly and writes the title and the
    // required file type to it, where the checks below read them.
    plat::SavePanel panel;
    SavePanelView& view = *document()._saveAccessory();
    const int original = static_cast<int>(shown()->GetImageInformation()->GetOriginalColorSpace());

    // First use of an export of a raw file: JPEG and TIFF, TIFF chosen, high quality, 8 bits, the image's
    // colour space; the whole image only (untrimmed, no 16:9 mode) and the size fields showing its size.
    view._initialize(&panel, document().GetHfDocumentPtr(), original, SavePanelView::kSaveTo);
    EXPECT_EQ(view.m_popupType->control().ItemCount(), 2);
    EXPECT_EQ(view._documentType(), 3);
    EXPECT_EQ(view._quality(), 2);
    EXPECT_EQ(view._bitCount(), 8);
    EXPECT_EQ(view._colorSpace(), original);
    EXPECT_EQ(panel.Title(), S(HfFindString("Strings/DevelopTitle")));
    EXPECT_EQ(panel.RequiredFileType(), S(HfFindString("Strings/FileFilter/Tiff/Extension")));
    EXPECT_EQ(view.m_popupStoreImageArea->control().ItemCount(), 1);
    EXPECT_EQ(view._storeImageArea(), 0);
    // The size is handed out as a pointer, null when the operation has no size, so it is asserted
    // before the next checks dereference it.
    ASSERT_NE(view._targetSize(), nullptr);
    EXPECT_EQ(view._targetSize()->w, 96);
    EXPECT_EQ(view._targetSize()->h, 64);
    EXPECT_FALSE(view.m_editResultW->View().IsHidden());
    // With TIFF chosen the quality popup is off, although _quality() still holds its default of 2.
    EXPECT_FALSE(view.m_popupQuality->control().IsEnabled());
    EXPECT_TRUE(view.m_popupColorSpace->control().IsEnabled());

    // Stored choices come back, except the colour space, which is always the image's.
    ChooseType(view, 2);
    view.m_popupQuality->control().SelectItem(0);
    view.receivePopupQuality(nullptr);
    // The check further down proves something only when the stored colour space differs from the
    // image's own, which is why the entry picked here depends on original.
    view.m_popupColorSpace->control().SelectItem(original == 2 ? 0 : 1);
    view.receivePopupColorSpace(nullptr);
    // Writes the choices to the parameter file. The _initialize after it loads them again, so type
    // 2 and quality 0 below have passed through the file.
    view._storeParameter();
    view._initialize(&panel, document().GetHfDocumentPtr(), original, SavePanelView::kSaveTo);
    EXPECT_EQ(view._documentType(), 2);
    EXPECT_EQ(view._quality(), 0);
    EXPECT_EQ(view._colorSpace(), original);
    EXPECT_EQ(panel.RequiredFileType(), S(HfFindString("Strings/FileFilter/Jpeg/Extension")));

    // Save As of the raw file: the raw type only, everything else off, no size.
    view._initialize(&panel, document().GetHfDocumentPtr(), original, SavePanelView::kSaveAs);
    EXPECT_EQ(view.m_popupType->control().ItemCount(), 1);
    EXPECT_EQ(view._documentType(), 1);
    EXPECT_EQ(panel.Title(), S(HfFindString("Strings/ToolTips/FileSaveAs")));
    EXPECT_EQ(panel.RequiredFileType(), S(HfFindString("Strings/FileFilter/Zrw/Extension")));
    EXPECT_FALSE(view.m_popupQuality->control().IsEnabled());
    EXPECT_FALSE(view.m_popupColorSpace->control().IsEnabled());
    EXPECT_FALSE(view.m_popupStoreImageArea->control().IsEnabled());
    EXPECT_TRUE(view.m_editResultW->View().IsHidden());
    EXPECT_TRUE(view.m_labelComment->View().IsHidden());
    EXPECT_EQ(view._targetSize(), nullptr);
    // Recomputing the dimensions while there is no target size must be harmless and must not
    // create one.
    view.updateResultDimension(0);
    EXPECT_EQ(view._targetSize(), nullptr);
}

// Looks up each text the panel, its prompts and its titles need and fails with the key when the
// text is empty, so a gap in the string tables shows up here rather than as a blank control.
TEST_F(Export, TheTextsOfTheExportOptionsAndTheirMessages)
{
    for (const char* key : {"SaveDialog/Prop1",
                            "SaveDialog/Prop2",
                            "SaveDialog/Prop3",
                            "SaveDialog/Prop4",
                            "SaveDialog/Prop5",
                            "SaveDialog/Prop6",
                            "SaveDialog/Prop3Bit8",
                            "SaveDialog/Prop3Bit16",
                            "SaveDialog/Annotation1",
                            "Strings/FileFilter/Zrw/Name",
                            "Strings/FileFilter/Jpeg/Name",
                            "Strings/FileFilter/Tiff/Name",
                            "Strings/StoreImageArea/WholeSize",
                            "Strings/StoreImageArea/TrimmedArea",
                            "Strings/StoreImageArea/Aspect16_9",
                            "Strings/DevelopTitle",
                            "Strings/ToolTips/FileSaveAs",
                            "Strings/Quality/LowName",
                            "Strings/Quality/MiddleName",
                            "Strings/Quality/HighName",
                            "Strings/Quality/MaxName",
                            "Warnings/DocumentWrite/SaveAsMabiki",
                            "Strings/ApplicationName",
                            "Strings/Cancel"})
        EXPECT_FALSE(S(HfFindString(key)).empty()) << key;
    // Extensions are file-name suffixes; the messages name one thing each.
    for (const char* key : {"Strings/FileFilter/Zrw/Extension", "Strings/FileFilter/Jpeg/Extension",
                            "Strings/FileFilter/Tiff/Extension"})
    {
        const std::string extension = S(HfFindString(key));
        // The panel takes the extension without its dot: "JPG" would pass, ".JPG" would not.
        EXPECT_TRUE(!extension.empty() && extension.find_first_of("./ ") == std::string::npos) << key;
    }
    for (const char* key : {"Warnings/RegisteredApplication/CantFindApplication",
                            "Warnings/RegisteredApplication/CantLaunchApplication"})
    {
        const std::string text = S(HfFindString(key));
        EXPECT_NE(text.find("%s"), std::string::npos) << key;
        // The first and the last percent sign being the same one means that there is exactly one,
        // the %s found above. These messages are formatted with a single argument, the
        // application's name, and another conversion would ask for an argument that is not passed.
        EXPECT_EQ(text.find('%'), text.rfind('%')) << key;
    }
}

TEST_F(Export, HostileParameterFilesOpenThePanelWithTheDefaults)
{
    Open(Raw("img.ZRW"));
    // The stored values differ from the first-use defaults of TIFF, high quality and 8 bits. A
    // value that survives loading can therefore be told from one that fell back.
    HfExportParameters stored;
    stored.SetType(hfDocumentTypeJPEG);
    stored.SetQuality(hfQualityLow);
    stored.SetBitCount(16);
    ASSERT_EQ(stored.StoreToFile(ParameterFile().c_str()), 0);
    std::ifstream in(ParameterFile());
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The integers as stored: Type 2, Quality 0, BitCount 16, ColorSpace 1.
    auto replaced = [&](const std::string& key, const std::string& from, const std::string& to)
    {
        std::string text = good;
        // The value is searched for from its key onwards, since the same number may stand under
        // another key. If the key is missing, the inner find gives npos, the outer one then finds
        // nothing, and the check below reports the key.
        const std::size_t at =
            text.find("<integer>" + from + "</integer>", text.find("<key>" + key + "</key>"));
        EXPECT_NE(at, std::string::npos) << key;
        // The 19 is the length of the two tags, 9 for the opening and 10 for the closing one.
        // Replacing "16" thus covers 21 characters.
        if (at != std::string::npos)
            text.replace(at, from.size() + 19, "<integer>" + to + "</integer>");
        return text;
    };
    struct Case
    {
        std::string text;
        // The values expected in the panel. A bit count of 3 falls back to 8 alone and leaves the
        // stored JPEG type and low quality in place; the other files end with 3, 2 and 8, the
        // defaults throughout.
        long type, quality, bits;
    };
    // A file with a value the panel does not offer: the value's default, and every value's when the
    // record refuses the file.
    const Case cases[] = {{replaced("Type", "2", "7"), 3, 2, 8},
                          {replaced("Quality", "0", "99"), 3, 2, 8},
                          {replaced("BitCount", "16", "3"), 2, 0, 8},
                          {replaced("ColorSpace", "1", "9"), 3, 2, 8},
                          {"not a property list \x01\xff", 3, 2, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 60));
        ASSERT_TRUE(xptest::WriteFile(ParameterFile(), c.text));
        // A new controller brings a new document and accessory view, so no choice carries over
        // from the case before. The reset comes first so that the old controller is gone before
        // the new one is built; a bare assignment would build the new one while the old one still
        // lived.
        m_documents.reset();
        m_documents = std::make_unique<HmDocumentController>();
        Open(Raw("img.ZRW"));
        plat::SavePanel panel;
        SavePanelView& view = *document()._saveAccessory();
        view._initialize(&panel, document().GetHfDocumentPtr(), 1, SavePanelView::kSaveTo);
        EXPECT_EQ(view._documentType(), c.type);
        EXPECT_EQ(view._quality(), c.quality);
        EXPECT_EQ(view._bitCount(), c.bits);
        // The parameter record is checked as well as the popup, because it must not keep the
        // refused number behind a popup that shows 8.
        EXPECT_EQ(view.parameters().GetBitCount(), c.bits);
    }
}

TEST_F(Export, SizeFieldsTakeDigitsOnlyAndKeepTheAspectAfterEditing)
{
    Open(Jpeg("wide.JPG", 64, 32));
    plat::SavePanel panel;
    SavePanelView& view = *document()._saveAccessory();
    view._initialize(&panel, document().GetHfDocumentPtr(), 1, SavePanelView::kSaveTo);
    // The aspect is height over width, 32 / 64. Each size expected below follows from it: the
    // height is half the width.
    ASSERT_DOUBLE_EQ(view._aspect(), 0.5);
    EXPECT_EQ(view._targetSizeInit(), XpSizeTemplate<long>(64, 32));

    // Typing goes through the native Qt field, so that its own handling of keys is part of the
    // test. SetStringValue, used further down, involves no key presses.
    auto* width = static_cast<QLineEdit*>(view.m_editResultW->View().NativeHandle());
    width->clear();
    QTest::keyClicks(width, "12a34567");
    // The letter is dropped and the digits run past the upper limit, so the field shows 10000 and
    // the height follows as 10000 * 0.5 = 5000.
    EXPECT_EQ(view.m_editResultW->StringValue(), "10000");
    EXPECT_EQ(*view._targetSize(), XpSizeTemplate<long>(10000, 5000));

    // A text set from code is followed by the two notifications by hand, in the order of a real
    // edit: changed, then ended.
    view.m_editResultW->SetStringValue("50");
    view.controlTextDidChange(view.m_editResultW.get());
    view.controlTextDidEndEditing(view.m_editResultW.get());
    // At the end of editing the edited side is raised to the minimum of 100 and the other follows
    // the aspect, here 100 * 0.5 = 50. The side that follows is not raised as well.
    EXPECT_EQ(view.m_editResultW->StringValue(), "100");
    EXPECT_EQ(view.m_editResultH->StringValue(), "50");
    EXPECT_EQ(*view._targetSize(), XpSizeTemplate<long>(100, 50));

    view.m_editResultH->SetStringValue("");
    view.controlTextDidChange(view.m_editResultH.get());
    // While the edit is still going on, an empty field counts as 0 and stays that way. Its end
    // raises the height to 100 and gives the width 100 / 0.5 = 200.
    EXPECT_EQ(view.m_editResultH->StringValue(), "0");
    view.controlTextDidEndEditing(view.m_editResultH.get());
    EXPECT_EQ(*view._targetSize(), XpSizeTemplate<long>(200, 100));
    EXPECT_EQ(view.m_editResultW->StringValue(), "200");

    // Other fields' notifications change nothing.
    view.controlTextDidChange(nullptr);
    EXPECT_EQ(*view._targetSize(), XpSizeTemplate<long>(200, 100));
}

// ---- writes, the refresh message and send-to -----------------------------------------------------------

// The JPEG's frame size from its first start-of-frame marker; 0 x 0 when there is none.
XpSizeTemplate<long> JpegSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starts behind the two-byte start-of-image marker. The bound keeps the highest index read, i
    // + 8, inside the file, so a truncated file ends the loop instead of being read past its end.
    for (std::size_t i = 2; i + 9 < b.size();)
    {
        if (static_cast<unsigned char>(b[i]) != 0xFF)
            return {};
        const unsigned marker = static_cast<unsigned char>(b[i + 1]);
        // Segment lengths are big-endian and count their own two bytes but not the marker's.
        const std::size_t length =
            (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
        // A frame header holds marker, length and one byte of precision, then height and width.
        // The height is thus at i + 5 and the width at i + 7, and they are swapped for the result.
        // Width bytes 00 60 give 96.
        if (marker >= 0xC0 && marker <= 0xC3)
            return {(static_cast<unsigned char>(b[i + 7]) << 8) | static_cast<unsigned char>(b[i + 8]),
                    (static_cast<unsigned char>(b[i + 5]) << 8) | static_cast<unsigned char>(b[i + 6])};
        // Steps over the two marker bytes and the segment. A segment of length 16 at offset 2
        // leads to the next marker at offset 20.
        i += 2 + length;
    }
    return {};
}

TEST_F(Export, ThePanelOpensInThePicturesFolderThenInTheFolderChosenLast)
{
    // The last folder is state of the class and outlives a document. It is cleared here so that an
    // earlier test has no influence, and again at the end for the tests that follow.
    HmDocument::LastSavePanelFolder().clear();
    Open(Raw("img.ZRW"));
    const std::string elsewhere = m_folder.Path("elsewhere");
    std::filesystem::create_directories(elsewhere);
    std::vector<std::string> opened;
    // Scripts the panel itself instead of using RunPanel, because the folder has to be read from
    // the running dialog before it is answered.
    const auto run = [&](const std::string& answer)
    {
        plat::ModalScript::Set(
            [&opened, answer](plat::ModalRun& run)
            {
                const auto* dialog = static_cast<QFileDialog*>(run.NativeHandle());
                // A run without a native dialog adds an empty string, so the entries still match
                // the runs one to one and the comparison of that entry fails.
                opened.push_back(dialog != nullptr ? dialog->directory().absolutePath().toStdString() : "");
                if (answer.empty())
                    run.Cancel();
                else
                    run.AnswerPaths({answer});
            });
        return document().runModalSavePanelForSaveOperation(SavePanelView::kSaveTo);
    };
    EXPECT_TRUE(run(elsewhere + "/one.JPG"));
    EXPECT_TRUE(run(elsewhere + "/two.JPG"));
    // A folder that went away: the picture's again.
    std::filesystem::remove_all(elsewhere);
    // Cancelled, as this run matters just for the folder in which the panel opens.
    run("");
    // The paths may differ in a trailing separator or a symbolic link and still name one folder.
    // The weak form is needed because the folder "elsewhere" no longer exists when the paths are
    // compared.
    const auto same = [](const std::string& a, const std::string& b)
    { return std::filesystem::weakly_canonical(a) == std::filesystem::weakly_canonical(b); };
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_TRUE(same(opened[0], m_folder.Path(""))) << opened[0];
    EXPECT_TRUE(same(opened[1], elsewhere)) << opened[1];
    EXPECT_TRUE(same(opened[2], m_folder.Path(""))) << opened[2];
    HmDocument::LastSavePanelFolder().clear();
}

TEST_F(Export, WritesShowTheirStepsAndTakeTheChosenSize)
{
    Open(Raw("img.ZRW"));
    struct Case
    {
        const char* name;
        long type;
        long width; // typed into the width field; 0: as offered
        long patterns;
        // Zero skips the size check, as JpegSize cannot read a TIFF.
        long outW, outH;
    };
    // Both JPEG rows end at 150 x 100 because they share the aspect 64 / 96. The width goes up to
    // 100, which gives a height of 67; that is raised to 100 in turn, and the width becomes 100 /
    // (2/3) = 150.
    const Case cases[] = {
        // The offered 96 x 64 is raised to the smallest size the rules allow.
        {"out.JPG", 2, 0, -1, 150, 100},
        {"half.JPG", 2, 50, -1, 150, 100},
        {"out.TIF", 3, 0, -1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_progress = {};
        const std::string target = m_folder.Path(c.name);
        EXPECT_TRUE(RunPanel(SavePanelView::kSaveTo, target,
                             [&c](SavePanelView& view)
                             {
                                 ChooseType(view, c.type);
                                 if (c.width != 0)
                                 {
                                     view.m_editResultW->SetStringValue(std::to_string(c.width));
                                     // Editing is not ended here, so the width of 50 reaches the
                                     // save as typed, and the write itself has to apply the size
                                     // rules.
                                     view.controlTextDidChange(view.m_editResultW.get());
                                 }
                             }));
        EXPECT_EQ(m_progress.made, 1);
        EXPECT_EQ(m_progress.patterns, c.patterns);
        EXPECT_FALSE(document().saveAborted());
        ASSERT_TRUE(std::filesystem::exists(target));
        if (c.outW != 0)
        {
            EXPECT_EQ(JpegSize(target), XpSizeTemplate<long>(c.outW, c.outH));
        }
    }
    // The choices of the last export are stored for the next panel.
    HfExportParameters stored;
    ASSERT_EQ(stored.LoadFromFile(ParameterFile().c_str()), 0);
    // TIFF was the type of the last case, so this also shows that each export replaces the choices
    // stored by the one before.
    EXPECT_EQ(stored.GetType(), hfDocumentTypeTIFF);

    // An area without extent (options prepared without a picture) counts as square and asks for no
    // resizing: the area is written at its own size.
    const std::string empty = m_folder.Path("empty.JPG");
    EXPECT_TRUE(RunPanel(SavePanelView::kSaveTo, empty,
                         [](SavePanelView& view)
                         {
                             const XpSharedPtr<HfDocument> none;
                             view._initialize(view._savePanel(), &none, 1, SavePanelView::kSaveTo);
                             ChooseType(view, 2);
                             EXPECT_EQ(view._aspect(), 1.0);
                             EXPECT_EQ(view._targetSizeInit(), XpSizeTemplate<long>(0, 0));
                             EXPECT_EQ(view.m_editResultW->StringValue(), "0");
                         }));
    // The picture's own 96 x 64 is kept, where the same export with a target size is raised to 150
    // x 100 in the first case above.
    EXPECT_EQ(JpegSize(empty), XpSizeTemplate<long>(96, 64));
}

// The program's own progress dialog ends its run when the write has ended; the files pass the Debian
// tools where they are installed.
TEST_F(Export, TheSharedProgressDialogEndsWithTheWriteAndTheFilesAreValid)
{
    // Without a factory the save makes the program's own dialog, so m_progress records nothing in
    // this test.
    HmSetProgressDialogFactory(nullptr);
    Open(Raw("img.ZRW"));
    const std::string jpeg = m_folder.Path("shared.JPG");
    const std::string tiff = m_folder.Path("shared.TIF");
    for (const auto& [target, type] : {std::pair{jpeg, 2L}, std::pair{tiff, 3L}})
    {
        SCOPED_TRACE(target);
        int progressRuns = 0;
        // The names bound by the loop are copied into the closure under the same names, because
        // C++17 does not let a lambda capture structured bindings directly.
        plat::ModalScript::Set(
            [&, type = type, target = target](plat::ModalRun& run)
            {
                if (run.Builder() != "SavePanel")
                {
                    ++progressRuns; // the dialog ends its own run
                    return;
                }
                ChooseType(*document()._saveAccessory(), type);
                run.AnswerPaths({target});
            });
        EXPECT_TRUE(document().runModalSavePanelForSaveOperation(SavePanelView::kSaveTo));
        EXPECT_FALSE(document().saveAborted());
        // Zero is accepted too: the check asks that the dialog does not run twice, not that it
        // must appear.
        EXPECT_LE(progressRuns, 1);
        ASSERT_TRUE(std::filesystem::exists(target));
    }
    bool ok = false;
    if (xptest::HaveTool("djpeg"))
    {
        // The exit status of a pipe is that of its last command, here head, so the two bytes are
        // the real proof that the file was decoded. P6 is the header of a binary colour image.
        const std::string pnm =
            xptest::CommandOutput("djpeg -pnm '" + jpeg + "' 2>/dev/null | head -c 2", &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(pnm, "P6");
    }
    if (xptest::HaveTool("jpeginfo"))
    {
        xptest::CommandOutput("jpeginfo -c '" + jpeg + "' >/dev/null 2>&1", &ok);
        EXPECT_TRUE(ok);
    }
    if (xptest::HaveTool("tiffinfo"))
    {
        // With -D tiffinfo also reads and decompresses the image data, so damage behind an intact
        // directory is noticed. The 8 bits are the panel's default, which this test leaves alone.
        const std::string info = xptest::CommandOutput("tiffinfo -D '" + tiff + "' 2>&1", &ok);
        EXPECT_TRUE(ok) << info;
        EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    }
}

TEST_F(Export, ARawExportShowsOneWriteStep)
{
    Open(Raw("img.ZRW"));
    const std::string target = m_folder.Path("copy.ZRW");
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            ASSERT_EQ(run.Builder(), "SavePanel");
            run.AnswerPaths({target});
        });
    // Save As of a raw document offers the raw type alone.
    EXPECT_TRUE(document().runModalSavePanelForSaveOperation(SavePanelView::kSaveAs));
    // The raw copy sets a pattern of one step, where JPEG and TIFF leave the record at -1.
    EXPECT_EQ(m_progress.patterns, 1);
    EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(Export, TheBrowserHearsOfEveryWriteThatWasNotAborted)
{
    Open(Raw("img.ZRW"));
    const std::string pipe = plat::TemporaryFolder() + "/" + CommandEncode::PIPE_NAME;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = m_folder.Path("my pictures");
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/img 01.JPG";
    auto jpeg = [](SavePanelView& view) { ChooseType(view, 2); };

    // The reading end is opened before the save, so the message has somewhere to go. O_NONBLOCK
    // lets the open return although no writer exists yet, and it keeps the reads below from
    // waiting. The message must therefore be in the pipe by the time the save returns.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(RunPanel(SavePanelView::kSaveTo, target, jpeg));
    char buffer[4096];
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    // The message is the percent-encoded path, then the command part in plain characters, then a
    // terminating zero byte, which is sent along and so counts in the comparison.
    std::string expected = S(URLEncode::Encode(target.c_str())) + "?Command=2&Version=-1";
    expected.push_back('\0');
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), expected);
    EXPECT_EQ(expected.find('/'), std::string::npos);
    EXPECT_NE(expected.find("%2F"), std::string::npos);
    EXPECT_NE(expected.find("my%20pictures%2Fimg%2001.JPG"), std::string::npos);

    // Aborted: nothing arrives.
    m_progress.abort = true;
    EXPECT_FALSE(RunPanel(SavePanelView::kSaveTo, target, jpeg));
    EXPECT_TRUE(document().saveAborted());
    // A read from the empty pipe gives 0 when no writer has it open and -1 when one does. Either
    // means that no message came.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    ::close(reader);

    // Without a reader the export still succeeds.
    m_progress.abort = false;
    EXPECT_TRUE(RunPanel(SavePanelView::kSaveTo, target, jpeg));
    EXPECT_FALSE(document().saveAborted());
}

// OK with a folder that is gone: the alert says so, the save goes on and the writer's failure ends it with
// NO and no refresh message.
TEST_F(Export, AMissingFolderIsNamedAndTheFailedWriteReportsNo)
{
    Open(Raw("img.ZRW"));
    const std::string target = m_folder.Path("gone") + "/out.JPG";
    // The writer's own report of its failure, naming the document.
    m_answerer.Answer(S(HfFindStringWithArgs("Errors/File/17", "img.ZRW")), xfPromptButtonOK);
    // Notes the dialogs in the order in which they run. The recording progress dialog does not go
    // through the script, so the list holds the panel and the alert alone.
    std::vector<std::string> builders;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            builders.push_back(run.Builder());
            if (run.Builder() == plat::kAlertBuilder)
            {
                QTest::mouseClick(cptest::Outlet(run, "default"), Qt::LeftButton);
                return;
            }
            ChooseType(*document()._saveAccessory(), 2);
            run.AnswerPaths({target});
        });
    EXPECT_FALSE(document().runModalSavePanelForSaveOperation(SavePanelView::kSaveTo));
    EXPECT_TRUE(document().saveAborted());
    EXPECT_EQ(builders, (std::vector<std::string>{"SavePanel", plat::kAlertBuilder}));
    EXPECT_FALSE(std::filesystem::exists(target));
    // The prompt may reach the main thread after the save has returned, so the queue is pumped
    // until it is seen.
    EXPECT_TRUE(cptest::PumpUntil([this] { return !PromptMessages().empty(); }));
}

TEST_F(Export, SendToWritesTheNextFreeNameAndOpensItWithTheApplication)
{
    Open(Raw("img.ZRW"));
    const std::string exports = m_folder.Path("exports");
    std::filesystem::create_directories(exports);
    // With "img.JPG" and "img(1).JPG" taken, the next free name is "img(2).JPG". The contents do
    // not matter, just that the names exist.
    ASSERT_TRUE(xptest::WriteFile(exports + "/img.JPG", "x"));
    ASSERT_TRUE(xptest::WriteFile(exports + "/img(1).JPG", "x"));
    HfConfiguration* configuration = HfGetApplication()->GetConfiguration();
    configuration->SetExportDirPath(exports.c_str());
    HfExportParameters viewer;
    viewer.SetName("Viewer");
    // The path ends in a slash on purpose: the application has to be asked for by its last
    // component, "viewer.desktop", and not by an empty name.
    viewer.SetPath("/usr/share/applications/viewer.desktop/");
    viewer.SetType(hfDocumentTypeJPEG);
    viewer.SetQuality(hfQualityHigh);
    configuration->AddRegisteredApplication(viewer);
    const std::string written = exports + "/img(2).JPG";

    // Tags outside the list do nothing.
    for (long tag : {603L, 605L, -1L})
        document().receiveToolSendToRegisteredApplication(tag);
    EXPECT_TRUE(m_workspace.asked.empty());

    struct Case
    {
        bool found, opens;
        const char* prompt; // nullptr: none
        // Whether the exported file is still there afterwards. When the launch fails, the file has
        // been written and must be removed again, which also leaves the same name free for the
        // next case.
        bool fileLeft;
    };
    const Case cases[] = {
        {false, true, "Warnings/RegisteredApplication/CantFindApplication", false},
        {true, false, "Warnings/RegisteredApplication/CantLaunchApplication", false},
        {true, true, nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.prompt != nullptr ? c.prompt : "opened");
        // Assigned in place, so the shared workspace pointer still refers to this object while its
        // lists and flags start afresh.
        m_workspace = FakeWorkspace();
        m_workspace.found = c.found;
        m_workspace.opens = c.opens;
        m_answerer.Forget();
        m_progress = {};
        if (c.prompt != nullptr)
            m_answerer.Answer(S(HfFindStringWithArgs(c.prompt, "Viewer")), xfPromptButtonOK);
        // Tag 604 belongs to the first registered application, the one added above; 605 would be a
        // second one.
        document().receiveToolSendToRegisteredApplication(604);
        if (c.prompt != nullptr)
        {
            EXPECT_TRUE(cptest::PumpUntil([this] { return !PromptMessages().empty(); }));
        }
        EXPECT_EQ(m_workspace.asked, std::vector<std::string>{"viewer.desktop"});
        EXPECT_EQ(std::filesystem::exists(written), c.fileLeft);
        // No dialog is made when the application is missing, so the lookup comes before the export
        // and nothing is written in vain.
        EXPECT_EQ(m_progress.made, c.found ? 1 : 0);
        const std::vector<std::string> prompts = PromptMessages();
        if (c.prompt != nullptr)
        {
            EXPECT_EQ(prompts, std::vector<std::string>{S(HfFindStringWithArgs(c.prompt, "Viewer"))});
        }
        else
        {
            EXPECT_TRUE(prompts.empty());
        }
        if (c.found)
        {
            ASSERT_EQ(m_workspace.opened.size(), 1u);
            // The file is opened with the application's name, not with the full path that the
            // lookup returned.
            EXPECT_EQ(m_workspace.opened[0], std::make_pair(written, std::string("viewer.desktop")));
        }
        else
        {
            EXPECT_TRUE(m_workspace.opened.empty());
        }
    }
    EXPECT_TRUE(std::filesystem::exists(exports + "/img(1).JPG"));
}

// ---- Save To of a raw file read thinned, and writers that never start ------------------------------------

TEST_F(Export, SaveToOfAThinnedRawReadsTheFullSizeForThePanelAndThinnedAfter)
{
    // The mode has to be set before the file is opened, as it decides how the raw data is read.
    HfGetApplication()->SetCurrentMabikiMode(1);
    Open(Raw("img.ZRW"));
    // Asks the shown document anew on each call, because the save reads the file again and a
    // summary kept from before would describe the earlier reading.
    auto halfSize = [this]
    {
        const XpSharedPtr<HfDocSummary> summary = shown()->GetDocSummary();
        return summary->GetKXFOfDoc() != nullptr && summary->GetKXFOfDoc()->IsHalfSize();
    };
    ASSERT_TRUE(halfSize());
    const std::string target = m_folder.Path("full.JPG");

    // Cancel at the question: no panel, nothing read again.
    plat::ModalScript::Set(
        [](plat::ModalRun& run)
        {
            ASSERT_EQ(run.Builder(), plat::kAlertBuilder);
            QTest::mouseClick(cptest::Outlet(run, "alternate"), Qt::LeftButton);
        });
    document().saveDocumentTo(nullptr);
    EXPECT_TRUE(halfSize());
    EXPECT_FALSE(std::filesystem::exists(target));

    // OK, then the panel: it runs over the full-size picture, read completely; a cancelled panel
    // reads the thinned picture again.
    for (bool save : {false, true})
    {
        SCOPED_TRACE(save);
        bool fullWhenPanel = false;
        int runs = 0;
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                ++runs;
                if (run.Builder() == plat::kAlertBuilder)
                {
                    QTest::mouseClick(cptest::Outlet(run, "default"), Qt::LeftButton);
                    return;
                }
                ASSERT_EQ(run.Builder(), "SavePanel");
                // Taken while the panel is up, because the thinned picture is back by the time
                // saveDocumentTo returns and the full-size state can no longer be seen.
                fullWhenPanel =
                    !halfSize() && shown()->IsValid() && HfGetApplication()->GetCurrentMabikiMode() == 0;
                if (save)
                {
                    ChooseType(*document()._saveAccessory(), 2);
                    run.AnswerPaths({target});
                }
                else
                {
                    run.Cancel();
                }
            });
        document().saveDocumentTo(nullptr);
        // One run for the question and one for the panel.
        EXPECT_EQ(runs, 2);
        EXPECT_TRUE(fullWhenPanel);
        EXPECT_TRUE(halfSize());
        // The mode was 0 while the panel ran. It must be back at 1 whether the panel was answered
        // or cancelled, or files opened later would be read at full size.
        EXPECT_EQ(HfGetApplication()->GetCurrentMabikiMode(), 1);
        EXPECT_EQ(std::filesystem::exists(target), save);
        if (save)
        {
            EXPECT_EQ(JpegSize(target), XpSizeTemplate<long>(150, 100));
        }
        // The write's change of the pixmaps is not shown again; without a write no later change is lost.
        EXPECT_TRUE(cptest::PumpUntil([] { return g_bNotifyOnPixmapsChanged.load() == 1; }));
    }
}

TEST_F(Export, AWriterThatNeverStartsEndsTheSaveAtOnceWithoutADialog)
{
    Open(Raw("img.ZRW"));
    const auto start = std::chrono::steady_clock::now();
    // No type chosen and a name without a known extension (the panel itself would add one).
    EXPECT_FALSE(RunPanel(SavePanelView::kSaveTo, ""));
    plat::NativeControl& popup = document()._saveAccessory()->m_popupType->control();
    // The cancelled panel above has created the accessory view, whose type can now be cleared.
    // With neither a type nor a known extension, writeToFile has nothing from which to choose a
    // writer.
    popup.DeselectItem(popup.SelectedIndex());
    EXPECT_FALSE(document().writeToFile(m_folder.Path("out.xyz"), ""));
    EXPECT_TRUE(document().saveAborted());
    // The dialog is made before it is known whether the writer starts, and then it is not run: its
    // run would wait for the end of a write that never began. The cancelled panel made none.
    EXPECT_EQ(m_progress.made, 1);
    EXPECT_EQ(m_progress.runs, 0);

    // A document the writer refuses.
    shown()->Valid(false);
    EXPECT_FALSE(RunPanel(SavePanelView::kSaveTo, m_folder.Path("out.JPG"),
                          [](SavePanelView& view) { ChooseType(view, 2); }));
    shown()->Valid(true);
    EXPECT_TRUE(document().saveAborted());
    EXPECT_EQ(m_progress.runs, 0);
    // The limit covers both failed saves together, so neither may wait for a timeout before it
    // gives up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("out.JPG")));
}

} // namespace
