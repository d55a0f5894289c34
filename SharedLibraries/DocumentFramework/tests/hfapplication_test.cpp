// The document framework's application: string tables per program kind, error texts, lens and colour
// space names, the start-up error, the registry version, the last observer's rules, the settings file,
// and the free functions with no application.

#include "HfApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HfNotificationCodes.h"
#include "XpImageIo.h"
#include "support/HfTestApplication.h"

namespace
{

using hftest::S;

// Runs a real application over small string tables written into the fixture's folder and checks
// what its free functions, registry, settings and last observer answer. The fixture's tests write
// their resources first, start the application as one program kind and then ask through the Hf
// functions or HfGetApplication(). The kind decides which tables are searched and which registry
// version is used, so tests that compare kinds end one application before starting the next.
// m_answerer collects the notifications that get through, which lets a test count them. The number
// parser at the end needs no application.
class Application : public hftest::ApplicationTest
{
protected:
    // The tables overlap on purpose. Common/Both and Errors/Generic/Other stand in both with
    // different texts, so an answer shows which table was asked first. The other keys stand in one
    // table only and show when a search goes on to the second. Several tests depend on which keys
    // are absent, so adding one here can change their results.
    void WriteBothTables()
    {
        Resource("Strings_GA.xml", {{"Strings/ApplicationName", "Tavu"},
                                    {"Common/Both", "from GA"},
                                    {"Common/Count", "%d files"},
                                    {"Errors/Generic/Other", "generic other GA"},
                                    {"Errors/File/Other", "file other"},
                                    {"Errors/File/1", "file one %s"},
                                    {"Errors/DocumentRead/Other", "read other"},
                                    {"Errors/DocumentRead/5", "read five"}});
        Resource("Strings.xml", {{"Common/Both", "from main"},
                                 {"Common/MainOnly", "main only"},
                                 {"Errors/Generic/Other", "generic other main"},
                                 {"Errors/DocumentRead/7", "read seven %d"},
                                 {"Strings/ColorSpace/sRGB", "sRGB"},
                                 {"Strings/ColorSpace/AdobeRGB", "Adobe"},
                                 {"Strings/ColorSpace/WideGamutRGBD50", "Wide D50"},
                                 {"Strings/ColorSpace/WideGamutRGBD65", "Wide D65"}});
    }
};

TEST_F(Application, BrowserAsksTheGATableFirstAndTheConverterOnlyStringsXml)
{
    WriteBothTables();
    Start(HfProgramKind::Browser);
    EXPECT_EQ(S(HfFindString("Common/Both")), "from GA");
    EXPECT_EQ(S(HfFindString("Common", "Both")), "from GA");
    // The GA table lacks this key, so the search goes on to Strings.xml.
    EXPECT_EQ(S(HfFindString("Common/MainOnly")), "main only");
    EXPECT_TRUE(HfIsStringExist("Common/MainOnly"));
    EXPECT_FALSE(HfIsStringExist("Common/Nowhere"));
    EXPECT_EQ(S(HfFindStringWithArgs("Common/Count", 3)), "3 files");
    EXPECT_EQ(HfGetApplication()->GetStringsManagers().size(), 2u);
    HfUninitializeApplication();

    Start(HfProgramKind::Converter);
    EXPECT_EQ(S(HfFindString("Common/Both")), "from main");
    // Strings_GA.xml still lies in the folder and holds this key; the empty answer shows that the
    // converter doesn't read it.
    EXPECT_EQ(S(HfFindString("Common/Count")), "");
    EXPECT_EQ(HfGetApplication()->GetStringsManagers().size(), 1u);
    EXPECT_TRUE(m_answerer.Seen().empty());
}

// Both programs start here: from then on the common image lookup reads the maker's raw files too.
TEST_F(Application, StartingPutsTheRawReaderIntoTheImageLookup)
{
    WriteBothTables();
    Start(HfProgramKind::Browser);
    for (XpFileType type : {xpFileTypeKxf, xpFileTypeKx2, xpFileTypeZrw})
    {
        EXPECT_TRUE(XpImageIoUtil::GetImageIoByType(type)) << std::hex << type;
    }
}

TEST_F(Application, ErrorTextsByCodeAndTableOrder)
{
    WriteBothTables();
    Start(HfProgramKind::Browser);
    EXPECT_EQ(S(HfFindStringWithErrorCode(0x8300)), "generic other GA"); // no category
    EXPECT_EQ(S(HfFindStringWithErrorCode(0xC005)), "read five");
    // 0x41 is binary 100 0001; its low six bits give 1, so the key is Errors/File/1 and "x" fills
    // its %s.
    EXPECT_EQ(S(HfFindStringWithErrorCode(0x8141, "x")), "file one x"); // only the low six bits count
    // The low bits give 2, and neither table has Errors/File/2, so the category's own "Other"
    // answers.
    EXPECT_EQ(S(HfFindStringWithErrorCode(0x8102)), "file other");
    // The key only Strings.xml has: the first table asked decides between it and the category's "Other".
    EXPECT_EQ(S(HfFindStringWithErrorCode(0xC007, 4)), "read other");
    // Here Strings.xml is asked first, so its entry 7 is found and the argument 4 goes into its
    // %d.
    EXPECT_EQ(S(HfFindStringWithErrorCodeMRCKX(0xC007, 4)), "read seven 4");
    EXPECT_EQ(S(HfFindStringWithErrorCodeMRCKX(0x8300)), "generic other main");
    // Strings.xml has neither entry 5 nor an "Other" for this category. The fallback text then
    // comes from the GA table, but as "Other": that table's own entry 5 is not used.
    EXPECT_EQ(S(HfFindStringWithErrorCodeMRCKX(0xC005)), "read other"); // only the GA table has its key
}

// The GA table is present and holds keys asked for below, so the empty answers come from the
// missing Strings.xml alone, for the browser as well as the converter.
TEST_F(Application, MissingStringsXmlEmptiesEveryLookupAndPostsOneError)
{
    Resource("Strings_GA.xml", {{"Common/Both", "from GA"}, {"Errors/Generic/Other", "other"}});
    for (HfProgramKind kind : {HfProgramKind::Browser, HfProgramKind::Converter})
    {
        hftest::PromptAnswerer answerer;
        answerer.Answer("Can't load Strings.xml", xfPromptButtonOK);
        HfSetProgramKind(kind);
        // The hook must be set before the application is initialized: the error is posted during
        // start-up, and an answerer attached later could miss it.
        HfSetApplicationCreatedHook(&AttachAnswerer, &answerer);
        HfInitializeApplication();

        EXPECT_EQ(S(HfFindString("Common/Both")), "");
        EXPECT_EQ(S(HfFindStringWithErrorCode(0x8300)), "");
        EXPECT_EQ(S(HfFindStringWithErrorCodeMRCKX(0xC005)), "");
        // A waitable marker goes through the same queue after anything start-up posted.
        const XpSharedPtr<HfNotification> marker(
            new HfNotificationInternal(XpSharedPtr<HfDocument>(), 1, XpSharedPtr<HfObject>(), true, false));
        HfPostNotify(marker);
        // The marker was posted last, so finding it second proves that start-up posted exactly one
        // notification; a second error would take its place at index 1.
        const std::vector<XpSharedPtr<HfNotification>> seen = answerer.WaitForCount(2);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].get(), marker.get());
        auto* error = dynamic_cast<HfNotificationError*>(seen[0].get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->GetId(), hfNotifyStringTablesFailed);
        EXPECT_EQ(S(error->GetMessage()), "Can't load Strings.xml");
        EXPECT_FALSE(error->GetDocument());
        EXPECT_TRUE(error->WasCompleted());
        HfUninitializeApplication();
    }
}

TEST_F(Application, RegistryVersionFollowsTheProgramKind)
{
    WriteBothTables();
    for (auto [kind, key] : {std::pair{HfProgramKind::Browser, "1.0"}, std::pair{HfProgramKind::Converter, "3.0"}})
    {
        Start(kind);
        ASSERT_NE(HfGetApplication()->GetRegistry(), nullptr);
        EXPECT_EQ(S(HfGetApplication()->GetRegistry()->GetKey()), key);
        XpRegistry* sub = HfCreateSubRegistry("CheckFlags");
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->AddBool("Seen", true), 0);
        // The caller gives the sub-registry object back itself. This drops the object and not the
        // stored value, which the reader opened next still finds.
        XpDestroyRegistry(sub);
        XpRegistry* reader = HfOpenSubRegistry("CheckFlags");
        ASSERT_NE(reader, nullptr);
        // The default passed is false, so true can only come from what was stored.
        EXPECT_TRUE(reader->FindBool("Seen", false));
        XpDestroyRegistry(reader);
        HfUninitializeApplication();
    }
}

TEST_F(Application, LensAndColorSpaceNames)
{
    WriteBothTables();
    Resource("LensTable.xml", {{"LensTable/25", "Lens 25"}, {"LensTable/255", "Lens 255"}, {"LensTable/0", "Lens 0"}});
    Start(HfProgramKind::Browser);
    EXPECT_EQ(S(HfFindStringFromLensCode(25)), "Lens 25");
    // Codes are limited to 0 to 255 before the lookup: 2550 becomes 255 and -1 becomes 0. A code
    // within the range but without an entry, such as 26, gives an empty text.
    EXPECT_EQ(S(HfFindStringFromLensCode(2550)), "Lens 255");
    EXPECT_EQ(S(HfFindStringFromLensCode(-1)), "Lens 0");
    EXPECT_EQ(S(HfFindStringFromLensCode(26)), "");

    // 0 and 5 lie on either side of the four values that have names and must give an empty text.
    const std::pair<long, const char*> spaces[] = {{0, ""},      {1, "sRGB"},     {2, "Adobe"},
                                                   {3, "Wide D50"}, {4, "Wide D65"}, {5, ""}};
    for (const auto& [space, name] : spaces)
        EXPECT_EQ(S(HfFindColorSpaceString(static_cast<hfColorSpace>(space))), name) << space;
}

TEST_F(Application, LastObserverPassesOnByKindAndAppliesWhatIsNotAborted)
{
    WriteBothTables();
    Start(HfProgramKind::Browser);
    m_answerer.Answer("", xfPromptButtonOK);
    enum Kind
    {
        Internal,
        Information,
        Progress,
        Warning,
        Error
    };
    // applied and aborted are the state before Update; passed tells whether the answerer then sees
    // one more notification, and appliedAfter what WasApplied() answers at the end.
    struct Case
    {
        Kind kind;
        bool applied;
        bool aborted;
        bool passed;
        bool appliedAfter;
    };
    // An aborted notification is not passed on, whatever its kind. One already applied is passed
    // on only if it is internal; the progress and warning rows stop here. Afterwards whatever was
    // not aborted counts as applied, while an aborted one keeps the state it came with: the error
    // stays unapplied, the last internal one stays applied.
    const Case cases[] = {
        {Internal, false, false, true, true},    {Internal, true, false, true, true},
        {Information, false, false, true, true}, {Progress, true, false, false, true},
        {Warning, true, false, false, true},     {Error, false, false, true, true},
        {Error, false, true, false, false},      {Internal, true, true, false, true},
    };
    const XpSharedPtr<HfDocument> none;
    const XpSharedPtr<HfObject> nothing;
    for (const Case& c : cases)
    {
        XpSharedPtr<HfNotification> n;
        switch (c.kind)
        {
        case Internal: n = XpSharedPtr<HfNotification>(new HfNotificationInternal(none, 1, nothing, false, true)); break;
        case Information: n = XpSharedPtr<HfNotification>(new HfNotificationInformation(none, 1, nothing)); break;
        case Progress: n = XpSharedPtr<HfNotification>(new HfNotificationProgress(none, 1, nothing)); break;
        case Warning: n = XpSharedPtr<HfNotification>(new HfNotificationWarning(none, 1, nothing)); break;
        case Error: n = XpSharedPtr<HfNotification>(new HfNotificationError(none, 1, nothing)); break;
        }
        // Sets the state that an earlier observer would have left behind.
        if (c.applied)
            n->Apply(true);
        if (c.aborted)
            n->Abort();
        // The same answerer serves all the cases, so only the growth of its list counts. Update is
        // called directly and not through the queue, so the list can be compared right after it.
        const std::size_t before = m_answerer.Seen().size();
        HfGetApplication()->Update(n);
        EXPECT_EQ(m_answerer.Seen().size() - before, c.passed ? 1u : 0u) << c.kind << c.applied << c.aborted;
        EXPECT_EQ(n->WasApplied(), c.appliedAfter) << c.kind << c.applied << c.aborted;
    }
}

TEST_F(Application, SettingsFileRoundTripAndFailedLoadKeepsTheConfiguration)
{
    WriteBothTables();
    Start(HfProgramKind::Converter);
    HfConfiguration* configuration = HfGetApplication()->GetConfiguration();
    configuration->SetActivePaletteAlpha(55);
    configuration->SetExportDirPath("/exports");
    const std::string path = m_folder.Path("config.xml");
    ASSERT_EQ(HfGetApplication()->StoreApplicationSettings(path.c_str()), 0);
    // Only the saved file and the fixture's own two entries may remain, so a temporary file left
    // by the save would fail here.
    for (const std::string& name : xptest::Names(m_folder.Root()))
        EXPECT_TRUE(name == "config.xml" || name == "Resources" || name == "config") << name << " left beside";

    // Both values are changed first, so that 55 and "/exports" can only come back from the file.
    // The same configuration pointer is read afterwards: loading fills the existing object.
    configuration->SetActivePaletteAlpha(10);
    configuration->SetExportDirPath("");
    ASSERT_EQ(HfGetApplication()->LoadApplicationSettings(path.c_str()), 0);
    EXPECT_EQ(configuration->GetActivePaletteAlpha(), 55);
    EXPECT_EQ(S(configuration->GetExportDirPath()), "/exports");

    configuration->SetActivePaletteAlpha(10);
    EXPECT_NE(HfGetApplication()->LoadApplicationSettings(m_folder.Path("missing.xml").c_str()), 0);
    // A readable table with no settings in it is also a failure, with its own code 0x8000.
    ASSERT_TRUE(xptest::WriteFile(m_folder.Path("empty.xml"), hftest::StringTable({{"Other/Key", "1"}})));
    EXPECT_EQ(HfGetApplication()->LoadApplicationSettings(m_folder.Path("empty.xml").c_str()), 0x8000);
    // 10 was set after the successful load, so it shows that neither failed load touched the
    // configuration.
    EXPECT_EQ(configuration->GetActivePaletteAlpha(), 10);
}

// The tables are written and an application has run, so the empty answers come from its absence
// and not from missing texts.
TEST_F(Application, WithoutAnApplicationEverythingAnswersEmpty)
{
    WriteBothTables();
    Start(HfProgramKind::Browser);
    HfUninitializeApplication();
    // Ending the application a second time must do nothing.
    HfUninitializeApplication();
    EXPECT_EQ(HfGetApplication(), nullptr);
    EXPECT_EQ(HfGetNotificationManager(), nullptr);
    EXPECT_EQ(HfCreateSubRegistry("CheckFlags"), nullptr);
    EXPECT_EQ(HfOpenSubRegistry("CheckFlags"), nullptr);
    EXPECT_EQ(S(HfFindString("Common/Both")), "");
    EXPECT_EQ(S(HfFindString("Common", "Both")), "");
    EXPECT_FALSE(HfIsStringExist("Common/Both"));
    EXPECT_EQ(S(HfFindStringWithArgs("Common/Count", 1)), "");
    EXPECT_EQ(S(HfFindStringWithErrorCode(0x8101)), "");
    EXPECT_EQ(S(HfFindStringWithErrorCodeMRCKX(0x8101)), "");
    EXPECT_EQ(S(HfFindStringFromLensCode(25)), "");
    EXPECT_EQ(S(HfFindColorSpaceString(hfColorSpaceSRGB)), "");
    // Nothing is expected of the result; the check is that posting without a notification manager
    // returns.
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(XpSharedPtr<HfDocument>(), 1, XpSharedPtr<HfObject>(), false, false)));
}

TEST(CommandEncode, ReadsTheLeadingDecimalLikeAtoi)
{
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 7;Version=3" gives 7. Text without a leading number gives 0, which a caller can't tell from
    // a real "0".
    const std::pair<const char*, long> cases[] = {{"12", 12}, {"  7;Version=3", 7}, {"-3", -3}, {"abc", 0}, {"", 0}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(CommandEncode::XpStringToXpInt32(text), value) << text;
}

} // namespace
