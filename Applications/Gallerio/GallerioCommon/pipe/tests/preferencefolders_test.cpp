// The preferences folder of each program and the shared development-settings folder.

#include "GaPreferenceFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "XpTestSupport.h"
#include "plat/StandardFolders.h"

namespace
{

TEST(PreferenceFolders, EachProgramHasItsNameAndVersionFolder)
{
    xptest::TempFolder folder("prefs");
    xptest::ScopedEnv env{{"HOME", folder.Root()}, {"XDG_CONFIG_HOME", folder.Path("config")}};

    EXPECT_EQ(std::string(GaPreferenceFolders::getPreferencePath(false).GetBuffer()), ""); // no program yet

    struct Case
    {
        const char* name;
        const char* version;
    };
    const Case cases[] = {{"Viewer 2", "1.0"},
                          {GaPreferenceFolders::kConverterName, GaPreferenceFolders::kConverterSettingsVersion},
                          {GaPreferenceFolders::kBrowserName, GaPreferenceFolders::kBrowserSettingsVersion}};
    for (const Case& c : cases)
    {
        GaPreferenceFolders::SetProgram(c.name, c.version);
        const std::string expected = plat::ConfigHome(false) + "/" + c.name + "/" + c.version;
        EXPECT_EQ(std::string(GaPreferenceFolders::getPreferencePath(false).GetBuffer()), expected);
        EXPECT_FALSE(std::filesystem::exists(expected));
        EXPECT_EQ(std::string(GaPreferenceFolders::getPreferencePath(true).GetBuffer()), expected);
        EXPECT_TRUE(std::filesystem::is_directory(expected));
    }
    EXPECT_EQ(plat::ConfigHome(false), folder.Path("config"));

    // Made again on every call.
    const std::string settings = folder.Path("Mireal Converter KX/Settings");
    EXPECT_EQ(std::string(GetMRCKXDevSettingPath().GetBuffer()), settings);
    EXPECT_TRUE(std::filesystem::is_directory(settings));
    std::filesystem::remove_all(folder.Path("Mireal Converter KX"));
    EXPECT_EQ(std::string(GetMRCKXDevSettingPath().GetBuffer()), settings);
    EXPECT_TRUE(std::filesystem::is_directory(settings));
}

} // namespace
