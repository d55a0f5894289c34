// Development settings from the pasteboard's bytes and from settings files: a stored set reads back;
// oversized, malformed, hostile and deeply nested payloads are refused with their reason, never a crash;
// a FIFO or an oversized file is never read; the offered file name is cut by characters.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HmDevSettingsFile.h"
#include "NotificationRecorder.h"
#include "XpIniDict.h"
#include "XpSerialize.h"
#include "XpTestSupport.h"
#include "plat/DragDrop.h"
#include "plat/Pasteboard.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestFiles.h"

namespace
{

using R = HmDevSettingsResult;

// Each test starts from a running converter and from bytes made by Payload(), the serialised form
// of a known valid set. Refusal cases alter one part of that valid set, so a row fails for the
// reason it names and not because the rest of the payload is off.
class DevSettingsFile : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        ConverterUiTest::SetUp();
        StartConverter();
    }
    // A stored set with an exposure of 70 and a tone curve with a middle point, changed by `change`.
    static std::vector<std::uint8_t> Payload(const std::function<void(XpIniDict&)>& change = {})
    {
        // 70 and the curve's added point are the marks the tests look for later. A new curve
        // already has two points, so adding one gives the three control points that the read-back
        // expects.
        HfDevelopmentParameters set;
        set.SetName("Stored");
        set.GetCurrentAdjuster()->userExposure = 70;
        XpToneCurve curve;
        curve.AddControlPoint(XpPointTemplate<double>(0.3, 0.4));
        set.SetToneCurve(xpToneCurveY, curve);
        XpIniDict dict;
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(set.Store(dict), 0);
        // The change runs on the dictionary between Store and serialisation, so it can remove or
        // retype a single key while everything else stays as stored. The default, an empty
        // function, tests false and leaves the set intact.
        if (change)
            change(dict);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(dict.SaveToMemFile(&bytes), 0);
        return bytes;
    }
    // The string's iterators select the range constructor, so the vector holds the characters
    // without a terminating zero.
    static std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

    xptest::TempFolder m_files{"devsettingsfile"};
};

TEST_F(DevSettingsFile, PayloadsAreReadOrRefusedWithTheirReason)
{
    // Keys are slash-separated paths into nested dictionaries; the trailing slash lets the cases
    // append the name of a point or of the count directly.
    const std::string curveY = "DevelopmentParameters/ToneCurve_Y/ToneCurve/";
    // Returns a change for Payload() that swaps one value for a real. The old element is removed
    // before the new one is added, so the key holds only the new value.
    auto replaceReal = [](std::string key, double value)
    {
        // Captured by value, since the returned function runs after replaceReal's own parameters
        // are gone. The ASSERT inside is allowed because this inner lambda returns nothing; a
        // failure leaves only the lambda.
        return [key, value](XpIniDict& d)
        {
            d.RemoveElement(key.c_str());
            ASSERT_TRUE(XpSerialize::addRealElement(&d, key.c_str(), value));
        };
    };
    // 10,000 dictionaries nested in one another, with an empty one in the middle and as many
    // closing tags, so the XML is well formed. At 45 bytes a level it comes to about 450 KB, far
    // below the size limit, which leaves the depth as the reason to refuse it.
    std::string deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < 10000; ++i)
        deep += "<dict><key>DevelopmentParameters</key>";
    deep += "<dict/>";
    for (int i = 0; i < 10000; ++i)
        deep += "</dict>";
    deep += "</plist>";
    // The stored curve has points 0 to 2. The count is raised to 1000 and points 3 to 999 are
    // added, so the declared number and the points present agree and the case is not one of
    // missing entries.
    std::vector<std::uint8_t> manyPoints = Payload(
        [&](XpIniDict& d)
        {
            d.RemoveElement((curveY + "ControlPointCount").c_str());
            ASSERT_TRUE(XpSerialize::addIntElement(&d, (curveY + "ControlPointCount").c_str(), 1000));
            for (int i = 3; i < 1000; ++i)
                ASSERT_TRUE(
                    XpSerialize::addPointElement(&d, (curveY + "ControlPoint" + std::to_string(i)).c_str(),
                                                 XpPointTemplate<double>(1.0, 1.0)));
        });
    struct Row
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        R result;
    };
    // The results fall in stages: tooLarge for the size, unreadable for bytes that give no
    // dictionary, noParameters when the set is absent or is not a dictionary, refused when the set
    // is there but a value in it is unacceptable. The oversized row is all blanks, which would not
    // parse either, so tooLarge shows that the size is judged first.
    const std::vector<Row> rows = {
        {"a stored set", Payload(), R::ok},
        {"empty", {}, R::unreadable},
        {"text", Bytes("exposure +1"), R::unreadable},
        {"over 16 MiB", std::vector<std::uint8_t>(kHmDevSettingsMaxBytes + 1, ' '), R::tooLarge},
        {"no set",
         Bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key><integer>1</integer>"
               "</dict></plist>"),
         R::noParameters},
        {"the set not a dictionary",
         Bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
               "DevelopmentParameters</key><string>x</string></dict></plist>"),
         R::noParameters},
        {"10 000 levels deep", Bytes(deep), R::unreadable},
        {"1 000 curve points", manyPoints, R::refused},
        {"a NaN curve point", Payload(replaceReal(curveY + "ControlPoint1/Y", std::nan(""))), R::refused},
        {"a 1e300 curve point", Payload(replaceReal(curveY + "ControlPoint1/X", 1e300)), R::refused},
        {"exposure as text",
         Payload(
             [](XpIniDict& d)
             {
                 // The text holds the right number, 70, under the right key; only its type
                 // differs. It must be refused and not converted.
                 d.RemoveElement("DevelopmentParameters/Adjuster/Exposure");
                 ASSERT_TRUE(
                     XpSerialize::addStringElement(&d, "DevelopmentParameters/Adjuster/Exposure", "70"));
             }),
         R::refused},
        {"exposure as a real",
         Payload([&](XpIniDict& d) { replaceReal("DevelopmentParameters/Adjuster/Exposure", 1e300)(d); }),
         R::refused},
        {"exposure beyond an int",
         Payload(
             [](XpIniDict& d)
             {
                 // The cast to long comes before the addition, because adding 1 to the largest int
                 // as an int would overflow. The stored value is 2147483648, which fits the file's
                 // integer but not the int the exposure is kept in.
                 d.RemoveElement("DevelopmentParameters/Adjuster/Exposure");
                 ASSERT_TRUE(XpSerialize::addIntElement(&d, "DevelopmentParameters/Adjuster/Exposure",
                                                        long(std::numeric_limits<int>::max()) + 1));
             }),
         R::refused},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh pointer for each row, so a set left from an earlier row cannot hide a refusal
        // that returns nothing.
        std::unique_ptr<HfDevelopmentParameters> set;
        EXPECT_EQ(HmReadDevSettings(row.bytes, set), row.result);
        // The pointer is filled exactly when the result is ok; a refused payload must not hand out
        // a half-read set.
        EXPECT_EQ(set != nullptr, row.result == R::ok);
        if (set)
        {
            // Only the unchanged payload gets here, so the values are the ones Payload() put in.
            EXPECT_EQ(set->GetCurrentAdjuster()->userExposure, 70);
            EXPECT_EQ(set->GetToneCurve(xpToneCurveY)->GetControlPointCount(), 3);
        }
    }
}

// A file goes through the same checks; a FIFO, a folder or a file over the limit is refused unread.
TEST_F(DevSettingsFile, FilesAreReadOnlyWhenRegularAndSmall)
{
    const std::vector<std::uint8_t> payload = Payload();
    const std::string good = m_files.Path("good.xml");
    // Built from the iterators, so the string takes the payload's full length whatever bytes it
    // contains.
    ASSERT_TRUE(xptest::WriteFile(good, std::string(payload.begin(), payload.end())));
    const std::string fifo = m_files.Path("fifo.xml");
    // Nobody opens this FIFO for writing, so an ordinary blocking open for reading would hang the
    // test. Returning at all is part of what this row checks.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = m_files.Path("big.xml");
    // Created empty first because truncate() only resizes a file that exists; it then grows to
    // 104,857,600 bytes.
    ASSERT_TRUE(xptest::WriteFile(big, ""));
    ASSERT_EQ(::truncate(big.c_str(), 100 << 20), 0); // sparse: 100 MB read as nothing
    struct Row
    {
        std::string path;
        R result;
    };
    // Path("") names the folder itself. The FIFO and the folder have no excessive size but share
    // tooLarge with the big file, while a path that does not exist counts as unreadable.
    for (const Row& row :
         {Row{good, R::ok}, Row{fifo, R::tooLarge}, Row{big, R::tooLarge}, Row{m_files.Path(""), R::tooLarge},
          Row{m_files.Path("missing.xml"), R::unreadable}})
    {
        SCOPED_TRACE(row.path);
        std::unique_ptr<HfDevelopmentParameters> set;
        EXPECT_EQ(HmReadDevSettingsFile(row.path, set), row.result);
        EXPECT_EQ(set != nullptr, row.result == R::ok);
    }
}

// The last four characters go, whatever they are, and .xml is appended; when nothing would be left
// the offer is *.xml. No dot is looked for, so ABCD gives *.xml just as a bare extension would.
TEST_F(DevSettingsFile, TheOfferedNameDropsFourCharacters)
{
    // The accented and wide names tell characters from bytes and from UTF-16 units. "Photo.jpé" is
    // nine characters but ten bytes in UTF-8: cutting four bytes would leave "Photo." with its
    // dot. Each emoji takes two UTF-16 units, so cutting four units would take away only two of
    // the four.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"A.ZRW", "A.xml"},
        {"DSC00001.KX2", "DSC00001.xml"},
        {"A", "*.xml"},
        {"ABCD", "*.xml"},
        {"", "*.xml"},
        {"Été.ZRW", "Été.xml"},
        {"éééé", "*.xml"},
        {"Photo.jpé", "Photo.xml"},
        {"写真写真写真", "写真.xml"},
        {"x😀😀😀😀", "x.xml"},
    };
    for (const auto& [name, offered] : rows)
        EXPECT_EQ(HmDefaultDevSettingsName(name), offered) << name;
}

// A copied set crosses the desktop clipboard under its MIME type and reads back; what the clipboard
// offers is known without asking it, and text alone offers no set. The in-process pasteboard of the
// headless tests carries it the same way.
TEST_F(DevSettingsFile, ACopiedSetCrossesTheClipboardUnderItsMimeType)
{
    // Registered before a board is used, as the desktop round below expects the set on the
    // clipboard under the MIME type and not just under the pasteboard's own type name.
    HmRegisterDevSettingsPasteboardType();
    const std::vector<std::uint8_t> payload = Payload();
    for (const bool desktop : {true, false})
    {
        SCOPED_TRACE(desktop ? "desktop clipboard" : "in-process");
        const std::shared_ptr<plat::Pasteboard> board =
            desktop ? plat::NewClipboardPasteboard() : plat::NewPasteboard();
        // The type is declared before its data is set, the order used for each board in these
        // tests.
        board->DeclareTypes({kHmDevSettingsPasteboardType});
        ASSERT_TRUE(board->SetData(kHmDevSettingsPasteboardType, payload));
        // text/plain is asked for first but was never declared, so the answer must be the next
        // type in the list that the board does hold.
        EXPECT_EQ(board->AvailableType({"text/plain", kHmDevSettingsPasteboardType}),
                  kHmDevSettingsPasteboardType);
        const std::optional<std::vector<std::uint8_t>> bytes = board->Data(kHmDevSettingsPasteboardType);
        ASSERT_TRUE(bytes);
        std::unique_ptr<HfDevelopmentParameters> set;
        EXPECT_EQ(HmReadDevSettings(*bytes, set), R::ok);
        // What follows goes through QClipboard directly, so it says something only about the board
        // that is backed by it.
        if (!desktop)
            continue;
        EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(kHmDevSettingsMimeType));

        // Another program's text: no set on offer.
        QGuiApplication::clipboard()->setText("exposure +1");
        // setText() replaced the whole clipboard, including the set this board had put there. The
        // board must answer from what the clipboard holds now and not from its own earlier
        // declaration.
        EXPECT_FALSE(board->AvailableType({kHmDevSettingsPasteboardType}));
        // Another program's copy under the MIME type.
        auto* foreign = new QMimeData;
        foreign->setData(kHmDevSettingsMimeType, QByteArray(reinterpret_cast<const char*>(payload.data()),
                                                            qsizetype(payload.size())));
        // The clipboard takes ownership of the QMimeData, so the test must not delete it. The
        // bytes were copied into the QByteArray and do not depend on the payload vector.
        QGuiApplication::clipboard()->setMimeData(foreign);
        EXPECT_EQ(board->AvailableType({kHmDevSettingsPasteboardType}), kHmDevSettingsPasteboardType);
        // Comparing the optional with the vector also fails when no data comes back.
        EXPECT_EQ(board->Data(kHmDevSettingsPasteboardType), payload);
        QGuiApplication::clipboard()->clear();
        EXPECT_FALSE(board->AvailableType({kHmDevSettingsPasteboardType}));
    }
}

// Paste applies the set as one 10023 step and keeps the document's set name; another type, text or a
// refused set under the type posts the warning and changes nothing.
TEST_F(DevSettingsFile, PasteAppliesTheSetAsOneStepOrWarns)
{
    const std::string path = m_files.Path("DSC00002.ZRW");
    const rawfixture::Bytes raw = hftest::ThreeVersionZrw(600, 400, 160, 106);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(raw.begin(), raw.end())));
    long error = -1;
    XpSharedPtr<HfDocument> document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
    ASSERT_TRUE(document);
    HfDevelopmentParameters& current = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    // The buffer may be null, and a std::string must not be built from a null pointer, so null
    // counts as an empty name. The payload's set is named "Stored", which must not replace this
    // name.
    const std::string name = current.GetName().GetBuffer() != nullptr ? current.GetName().GetBuffer() : "";
    // The scripted answer is in place before the loop, so the warning that the first three rows
    // raise finds its reply.
    m_answerer.Answer(HfFindString("Warnings/Development/CantPaste").GetBuffer(), 1);

    struct Row
    {
        const char* name;
        const char* type;
        std::vector<std::uint8_t> bytes;
        bool applied;
    };
    // The applied row comes last on purpose: the document keeps its exposure of 70 afterwards, and
    // the refused rows before it check that the exposure is not 70. Removing the one Hue key is
    // enough to have a set refused.
    const std::vector<Row> rows = {
        {"text under another type", "text/plain", Bytes("exposure"), false},
        {"text under the type", kHmDevSettingsPasteboardType, Bytes("exposure"), false},
        {"a refused set", kHmDevSettingsPasteboardType,
         Payload([](XpIniDict& d) { d.RemoveElement("DevelopmentParameters/Adjuster/Hue"); }), false},
        {"a stored set", kHmDevSettingsPasteboardType, Payload(), true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<plat::Pasteboard> board = plat::NewPasteboard();
        board->DeclareTypes({row.type});
        ASSERT_TRUE(board->SetData(row.type, row.bytes));
        const long before = document->GetCommandHistory()->GetUndoCommandCount();
        // Created before the paste so that it sees the notifications the paste posts.
        NotificationRecorder recorder;
        EXPECT_EQ(HmPasteDevSettings(document, *board), row.applied);
        // The paste may start conversion work; waiting for it makes the notifications and the
        // history final before they are counted.
        HfGetConvertManager()->WaitUntilIdle();
        int warnings = 0;
        for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
        {
            // The paste command itself also has the id 10023, so the id alone does not mark a
            // warning and the type is checked too.
            if (seen->GetId() != 10023 || dynamic_cast<HfNotificationWarning*>(seen.get()) == nullptr)
                continue;
            ++warnings;
            EXPECT_STREQ(static_cast<HfNotificationWarning*>(seen.get())->GetMessage().GetBuffer(),
                         HfFindString("Warnings/Development/CantPaste").GetBuffer());
        }
        EXPECT_EQ(warnings, row.applied ? 0 : 1);
        EXPECT_EQ(document->GetCommandHistory()->GetUndoCommandCount(), before + (row.applied ? 1 : 0));
        // Fetched again from the document after the paste, so the checks read the parameters now
        // in force.
        HfDevelopmentParameters& now = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters();
        EXPECT_EQ(now.GetCurrentAdjuster()->userExposure == 70, row.applied);
        EXPECT_EQ(now.GetName().GetBuffer() != nullptr ? now.GetName().GetBuffer() : "", name);
        if (row.applied)
        {
            EXPECT_EQ(document->GetCommandHistory()->GetLastUndoCommand()->GetId(), 10023);
        }
    }
    HfGetDocumentController()->CloseDocument(document);
}

// Load: a file without the set warns with 10047 and leaves history and flag alone; a stored set is one
// step and asks for the noise-reduction option anew.
TEST_F(DevSettingsFile, LoadAppliesAFileOrWarns)
{
    const std::string path = m_files.Path("DSC00003.ZRW");
    const rawfixture::Bytes raw = hftest::ThreeVersionZrw(600, 400, 160, 106);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(raw.begin(), raw.end())));
    long error = -1;
    XpSharedPtr<HfDocument> document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
    ASSERT_TRUE(document);
    const std::string message = HfFindString("Errors/File/Other").GetBuffer();
    // Checked before the answer is scripted, so a missing text fails here and not later as an
    // unanswered prompt.
    ASSERT_FALSE(message.empty());
    m_answerer.Answer(message, 1);
    const std::vector<std::uint8_t> payload = Payload();
    const std::string good = m_files.Path("good.xml");
    ASSERT_TRUE(xptest::WriteFile(good, std::string(payload.begin(), payload.end())));
    const std::string other = m_files.Path("other.xml");
    // Well-formed and readable, so the load gets past parsing and fails only because the set is
    // absent.
    ASSERT_TRUE(xptest::WriteFile(other,
                                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key>"
                                  "<integer>1</integer></dict></plist>"));
    for (const auto& [file, applied] :
         {std::pair{other, false}, std::pair{m_files.Path("gone.xml"), false}, std::pair{good, true}})
    {
        SCOPED_TRACE(file);
        // Cleared for each file, so a 1 afterwards can only come from this load.
        document->m_bUpdateNrOption = 0;
        const long before = document->GetCommandHistory()->GetUndoCommandCount();
        NotificationRecorder recorder;
        EXPECT_EQ(HmLoadDevSettingsFile(document, file), applied);
        HfGetConvertManager()->WaitUntilIdle();
        int warnings = 0;
        for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
            warnings +=
                seen->GetId() == 10047 && dynamic_cast<HfNotificationWarning*>(seen.get()) != nullptr ? 1 : 0;
        EXPECT_EQ(warnings, applied ? 0 : 1);
        EXPECT_EQ(document->GetCommandHistory()->GetUndoCommandCount(), before + (applied ? 1 : 0));
        EXPECT_EQ(document->m_bUpdateNrOption.load(), applied ? 1 : 0);
    }
    HfGetDocumentController()->CloseDocument(document);
}

// Copy on one raw document and Paste on another carries the set across; a Save into a read-only folder
// warns with 10047 and leaves no file, a Save into a writable one reads back.
TEST_F(DevSettingsFile, CopyPastesAcrossDocumentsAndAFailedSaveWarns)
{
    std::vector<XpSharedPtr<HfDocument>> documents;
    // Both files come from the same generator with the same sizes, so the exposure set below is
    // what the paste has to carry over.
    for (const char* name : {"A.ZRW", "B.ZRW"})
    {
        const rawfixture::Bytes raw = hftest::ThreeVersionZrw(600, 400, 160, 106);
        ASSERT_TRUE(xptest::WriteFile(m_files.Path(name), std::string(raw.begin(), raw.end())));
        long error = -1;
        documents.push_back(
            HfGetDocumentController()->OpenDocument(m_files.Path(name).c_str(), error, nullptr));
        ASSERT_TRUE(documents.back());
    }
    // Written straight into the parameters without a command. 55 differs from the 70 used in
    // Payload(), so it can only have come through this copy.
    documents[0]->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster()->userExposure =
        55;
    const std::shared_ptr<plat::Pasteboard> board = plat::NewPasteboard();
    ASSERT_TRUE(HmCopyDevSettings(documents[0], *board));
    ASSERT_TRUE(HmPasteDevSettings(documents[1], *board));
    HfGetConvertManager()->WaitUntilIdle();
    EXPECT_EQ(documents[1]
                  ->GetImage(hfImageTypeMain)
                  ->GetDevelopmentParameters()
                  .GetCurrentAdjuster()
                  ->userExposure,
              55);

    const std::string message = HfFindString("Errors/File/Other").GetBuffer();
    m_answerer.Answer(message, 1);
    const std::string locked = m_files.Path("locked");
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    const bool root = ::geteuid() == 0; // the superuser writes anyway
    for (const auto& [file, saved] :
         {std::pair{locked + "/A.xml", root}, std::pair{m_files.Path("A.xml"), true}})
    {
        SCOPED_TRACE(file);
        NotificationRecorder recorder;
        EXPECT_EQ(HmSaveDevSettingsFile(documents[0], file), saved);
        int warnings = 0;
        for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
            warnings += seen->GetId() == 10047 ? 1 : 0;
        EXPECT_EQ(warnings, saved ? 0 : 1);
        // Reading the file back covers both outcomes: a saved file gives a valid set, and a failed
        // save must leave nothing at the path that could be read as one.
        std::unique_ptr<HfDevelopmentParameters> back;
        EXPECT_EQ(HmReadDevSettingsFile(file, back) == R::ok, saved);
    }
    // A folder that is a file: the write fails for everyone.
    NotificationRecorder recorder;
    // A.ZRW is the camera file written above, so it cannot serve as a folder in a path, not even
    // for the superuser. This keeps the failing save covered when the read-only folder does not
    // stop the write.
    EXPECT_FALSE(HmSaveDevSettingsFile(documents[0], m_files.Path("A.ZRW") + "/A.xml"));
    int warnings = 0;
    for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
        warnings += seen->GetId() == 10047 ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    for (const XpSharedPtr<HfDocument>& document : documents)
        HfGetDocumentController()->CloseDocument(document);
}

} // namespace
