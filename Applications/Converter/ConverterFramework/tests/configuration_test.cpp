// The converter's settings in a started converter: what a first start without a settings file gives,
// the all-or-nothing load, the thinning mode it seeds, and the engine switches that develop the current
// raw document again.

#include "HfConfiguration.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfNotificationCodes.h"
#include "NotificationRecorder.h"
#include "XpIniDict.h"
#include "support/HfConverterTabs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using hftest::S;

// Gives the tests the configuration of the started converter and a settings file path in the
// test's own folder. StoreWithout writes that file; the tests then load it through the
// application.
class ConverterConfiguration : public hftest::ConverterTabs
{
protected:
    HfConfiguration& Configuration() { return *HfGetApplication()->GetConfiguration(); }
    std::string Pictures() const { return m_folder.Root() + "/Pictures"; }
    std::string ConfigFile() { return m_folder.Path("config.xml"); }
    // The stored settings file as text, with `dropKey` taken out of the "Configuration" dictionary.
    void StoreWithout(const std::string& dropKey)
    {
        // The dictionary comes from its own allocation function, so the matching free function is
        // passed as the deleter.
        const std::unique_ptr<XpIniDict, void (*)(XpIniDict*)> dict(XpIniDictAlloc(), &XpIniDictFree);
        ASSERT_EQ(Configuration().Store(*dict), 0);
        // An empty key stores the file complete.
        if (!dropKey.empty())
        {
            // A failed ASSERT leaves this helper but not the calling test, which would then go on
            // to load a missing or older file.
            ASSERT_EQ(dict->RemoveElement(XpStringT<char>(("Configuration/" + dropKey).c_str())), 0);
        }
        ASSERT_EQ(dict->SaveToFile(ConfigFile().c_str()), 0);
    }
};

// Loading fails because nothing has written the settings file, yet the defaults must be in force
// and the current thinning mode must be seeded from them.
TEST_F(ConverterConfiguration, AFirstStartOpensThinnedAndExportsIntoPictures)
{
    // Starting from 0 proves that the 1 expected below was set by the failed load and was not
    // there before.
    HfGetApplication()->SetCurrentMabikiMode(0);
    EXPECT_NE(HfGetApplication()->LoadApplicationSettings(ConfigFile().c_str()), 0);
    EXPECT_EQ(HfGetApplication()->GetCurrentMabikiMode(), 1);
    EXPECT_EQ(Configuration().GetGlobalMabikiMode(), 1);
    EXPECT_EQ(S(Configuration().GetExportDirPath()), Pictures());
    EXPECT_EQ(Configuration().GetActivePaletteAlpha(), 100);
    EXPECT_EQ(Configuration().GetInactivePaletteAlpha(), 70);

    Configuration().SetExportDirPath("/somewhere/else");
    EXPECT_EQ(S(Configuration().GetExportDirPath()), "/somewhere/else");
    // An empty path does not stay empty: the getter goes back to the Pictures folder.
    Configuration().SetExportDirPath("");
    EXPECT_EQ(S(Configuration().GetExportDirPath()), Pictures());
}

TEST_F(ConverterConfiguration, TheStoredThinningModeLoadsAsZeroOrOneAndSeedsTheCurrentMode)
{
    struct Case
    {
        long stored, loaded;
    };
    // Zero stays 0 and every other value tried, the negative one included, loads as 1.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5, 1}, Case{-2, 1}})
    {
        Configuration().SetGlobalMabikiMode(c.stored);
        // The setter keeps the number as given, so 5 reads back as 5; it becomes 1 on the way
        // through the file.
        EXPECT_EQ(Configuration().GetGlobalMabikiMode(), c.stored);
        StoreWithout("");
        // No case expects 7, so a load that left the value alone would be noticed.
        Configuration().SetGlobalMabikiMode(7);
        // The current mode starts as the opposite of the expected one. For a stored 5 it is 0 here
        // and must be 1 after the load.
        HfGetApplication()->SetCurrentMabikiMode(c.loaded == 1 ? 0 : 1);
        ASSERT_EQ(HfGetApplication()->LoadApplicationSettings(ConfigFile().c_str()), 0) << c.stored;
        EXPECT_EQ(Configuration().GetGlobalMabikiMode(), c.loaded) << c.stored;
        EXPECT_EQ(HfGetApplication()->GetCurrentMabikiMode(), c.loaded) << c.stored;
    }
}

// A settings file of a program without the converter's keys changes nothing, lists included; the
// failed load still seeds the current mode from what the configuration holds.
TEST_F(ConverterConfiguration, AFileWithoutTheExportFolderLoadsNone)
{
    HfExportParameters application;
    Configuration().AddRegisteredApplication(application);
    Configuration().AddParameterPool(HfDevelopmentParameters());
    Configuration().SetActivePaletteAlpha(40);
    Configuration().SetGlobalMabikiMode(0);
    // The file now holds one application, one parameter pool, alpha 40 and mode 0, but lacks the
    // export folder.
    StoreWithout("ExportDirPath");
    // Memory is set to differ from the file in all four values, so a partly applied load would
    // show in at least one check.
    Configuration().RemoveAllRegisteredApplications();
    Configuration().RemoveParameterPool(0);
    Configuration().SetActivePaletteAlpha(100);
    Configuration().SetGlobalMabikiMode(1);
    // The seed must come from the 1 held in memory. The file says 0, which would leave this value
    // unchanged.
    HfGetApplication()->SetCurrentMabikiMode(0);

    EXPECT_EQ(HfGetApplication()->LoadApplicationSettings(ConfigFile().c_str()), 0x8000);
    EXPECT_EQ(Configuration().GetRegisteredApplicationCount(), 0);
    EXPECT_EQ(Configuration().GetParameterPoolCount(), 0);
    EXPECT_EQ(Configuration().GetActivePaletteAlpha(), 100);
    EXPECT_EQ(Configuration().GetGlobalMabikiMode(), 1);
    EXPECT_EQ(HfGetApplication()->GetCurrentMabikiMode(), 1);
}

// The stored dictionary keeps its keys sorted, so only their presence shows.
TEST_F(ConverterConfiguration, TheStoreWritesTheConvertersKeys)
{
    const std::unique_ptr<XpIniDict, void (*)(XpIniDict*)> dict(XpIniDictAlloc(), &XpIniDictFree);
    ASSERT_EQ(Configuration().Store(*dict), 0);
    std::vector<std::uint8_t> bytes;
    // Saved to memory as XML text, which lets the search below look for whole key elements; a key
    // that is merely part of a longer name does not match.
    ASSERT_EQ(dict->SaveToMemFile(&bytes), 0);
    const std::string text(bytes.begin(), bytes.end());
    for (const char* key :
         {"RegisteredApplicationCount", "ParameterPoolCount", "WorkingColorSpace", "UseMonitorProfile",
          "MonitorProfilePath", "UseTransparentPalette", "ActivePaletteAlpha", "InactivePaletteAlpha", "UseSIMD",
          "UseOldEngine", "UsePreDevelopment", "UseMemoryCache", "GlobalMabikiMode", "ExportDirPath"})
    {
        EXPECT_NE(text.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
    }
    // This key must stay out of the stored settings.
    EXPECT_EQ(text.find("UseCameraDevParam"), std::string::npos);
}

// Each switch develops the current raw document again only when its value changes; a JPEG is never
// developed for it. The value is stored either way.
TEST_F(ConverterConfiguration, EngineSwitchesDevelopTheCurrentRawDocumentOnAChangeOnly)
{
    const std::string raw = Write("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400, 160, 106));
    const std::string jpeg = Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}));
    using Switch = void (HfConfiguration::*)(bool);
    using Read = bool (HfConfiguration::*)() const;
    // Member function pointers let one test body run over both switches.
    struct Case
    {
        const char* name;
        Switch set;
        Read get;
    };
    for (const Case c : {Case{"memory cache", &HfConfiguration::UseMemoryCache, &HfConfiguration::IsUseMemoryCache},
                         Case{"old engine", &HfConfiguration::UseOldEngine, &HfConfiguration::IsUsedOldEngine}})
    {
        SCOPED_TRACE(c.name);
        for (const bool rawCurrent : {true, false})
        {
            ASSERT_TRUE(Show(rawCurrent ? raw : jpeg));
            // Created after the document is shown, so notifications from opening it are not
            // counted.
            NotificationRecorder recorder;
            // Counts the requests since the previous call, as Flush hands over what was recorded
            // and starts afresh. Without that, the second change below would count 2 instead of 1.
            auto developments = [&recorder] {
                int count = 0;
                for (const XpSharedPtr<HfNotification>& seen : recorder.Flush())
                    count += seen->GetId() == hfNotifyDevelopAgain ? 1 : 0;
                return count;
            };
            // Writing the present value back is no change and must ask for nothing, whatever the
            // switch was at the start.
            const bool was = (Configuration().*c.get)();
            (Configuration().*c.set)(was);
            EXPECT_EQ(developments(), 0);
            (Configuration().*c.set)(!was);
            EXPECT_EQ((Configuration().*c.get)(), !was);
            EXPECT_EQ(developments(), rawCurrent ? 1 : 0) << rawCurrent;
            (Configuration().*c.set)(was);
            // Switching back is a change too, and it leaves the setting as the next round expects
            // to find it.
            EXPECT_EQ(developments(), rawCurrent ? 1 : 0) << rawCurrent;
        }
    }
}

} // namespace
