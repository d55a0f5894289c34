// Our own ICC reader against Little CMS, on the profiles installed on this machine and on the
// suite's generated ones; and the two profile services of the platform.

#include "XpFile.h"
#include "XpIccProfile.h"
#include "XpMemoryFile.h"
#include "plat/ProfileFolders.h"

#include <gtest/gtest.h>

#include "XpTestSupport.h"
#include <lcms2.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::string kProfilesDir = XP_PROFILES_DIR;
const char* const kSystemFolder = "/usr/share/color/icc";

// A file that cannot be opened gives an empty vector, which the size check in ExpectAgreement then
// reports.
std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}

// Reads a big-endian number, the byte order of ICC files: 00 00 02 0C gives 524. The caller must
// make sure that four bytes exist from at onwards.
uint32_t Be32(const std::vector<unsigned char>& b, size_t at)
{
    return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

// Checks one profile file; the file is read both from memory and from disk.
void ExpectAgreement(const std::string& path)
{
    SCOPED_TRACE(path);
    const std::vector<unsigned char> bytes = ReadAll(path);
    // 132 bytes are the 128-byte header and the tag count, which covers each offset given to Be32
    // below. A failed ASSERT leaves only this function, so the caller goes on with its next
    // profile.
    ASSERT_GE(bytes.size(), 132u);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(h, nullptr) << "Little CMS cannot open it";

    // What the reader must find in its description tag.
    bool descIsMluc = false;
    std::string lcmsDescription;
    if (cmsIsTag(h, cmsSigProfileDescriptionTag))
    {
        unsigned char type[4] = {};
        // The first four bytes of a tag are its type signature. Little CMS fills a buffer shorter
        // than the tag with as much as fits and returns that number, so 4 is expected here.
        const cmsUInt32Number got = cmsReadRawTag(h, cmsSigProfileDescriptionTag, type, sizeof type);
        descIsMluc = got == 4 && std::equal(type, type + 4, "mluc");
        // Called without a buffer, this returns the size the text needs; the second call fills it
        // in. The extra zero byte keeps the text terminated even when nothing is written.
        const cmsUInt32Number needed = cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", nullptr, 0);
        std::vector<char> text(needed + 1, '\0');
        cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text.data(), needed);
        lcmsDescription = text.data();
    }

    // The memory file works on a copy, so bytes stays the untouched reference for the comparisons
    // at the end.
    std::vector<unsigned char> copy = bytes;
    XpMemoryFile memory(copy.data(), static_cast<long long>(copy.size()), false);
    XpFile disk(XpStringT<char>(path.c_str()));
    ASSERT_EQ(disk.Open(XpAbstractFile::modeRead, 2), 0);
    // The same checks run through the common base class, so reading from memory and from disk must
    // give equal results.
    for (XpAbstractFile* file : {static_cast<XpAbstractFile*>(&memory), static_cast<XpAbstractFile*>(&disk)})
    {
        icc_profile profile;
        const long result = profile.read(*file);
        // For a description of type mluc the right outcome is this refusal. The header is then not
        // compared, and the loop goes on to the other file.
        if (descIsMluc)
        {
            EXPECT_EQ(result, xperrColorTagType);
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(std::string(profile.get_tag("desc").get_text_description().get_ascii()), lcmsDescription);

        const icc_profile_header header = profile.get_header();
        EXPECT_EQ(header.get_device_class(), static_cast<uint32_t>(cmsGetDeviceClass(h)));
        EXPECT_EQ(header.get_color_space(), static_cast<uint32_t>(cmsGetColorSpace(h)));
        EXPECT_EQ(header.get_connection_space(), static_cast<uint32_t>(cmsGetPCS(h)));
        // Little CMS keeps the major and minor version bytes only.
        EXPECT_EQ(header.get_version() & 0xFFFF0000u, cmsGetEncodedICCversion(h));
        EXPECT_EQ(header.get_profile_flags(), cmsGetHeaderFlags(h));
        EXPECT_EQ(header.get_device_manufacturer(), cmsGetHeaderManufacturer(h));
        EXPECT_EQ(header.get_device_model(), cmsGetHeaderModel(h));
        EXPECT_EQ(header.get_profile_creator(), cmsGetHeaderCreator(h));
        EXPECT_EQ(header.get_rendering_intent(), cmsGetHeaderRenderingIntent(h));
        cmsUInt8Number id[16];
        cmsGetHeaderProfileID(h, id);
        EXPECT_EQ(header.get_profile_ID(), std::vector<unsigned char>(id, id + 16));
        struct tm created = {};
        // The struct tm counts years from 1900 and months from 0, so February 1998 is stored as 98
        // and 1 and needs the offsets below. Without a usable date from Little CMS the comparison
        // is left out.
        if (cmsGetHeaderCreationDateTime(h, &created))
        {
            const dateTimeNumber t = header.get_time();
            EXPECT_EQ(t.get_year(), created.tm_year + 1900);
            EXPECT_EQ(t.get_month(), created.tm_mon + 1);
            EXPECT_EQ(t.get_day(), created.tm_mday);
            EXPECT_EQ(t.get_hours(), created.tm_hour);
            EXPECT_EQ(t.get_minutes(), created.tm_min);
            EXPECT_EQ(t.get_seconds(), created.tm_sec);
        }
        // Fields Little CMS does not hand out, against the bytes themselves.
        EXPECT_EQ(header.get_profile_size(), Be32(bytes, 0));
        EXPECT_EQ(header.get_preferred_CMM_type(), Be32(bytes, 4));
        EXPECT_EQ(header.get_acsp(), Be32(bytes, 36));
        EXPECT_EQ(header.get_primary_platform(), Be32(bytes, 40));
        // The illuminant's fixed-point numbers are compared as raw 32-bit patterns, so no rounding
        // can hide a difference. The cast turns the reader's value into the unsigned type that
        // Be32 returns.
        EXPECT_EQ(static_cast<uint32_t>(header.get_illuminant().get_X().get_int()), Be32(bytes, 68));
        EXPECT_EQ(static_cast<uint32_t>(header.get_illuminant().get_Z().get_int()), Be32(bytes, 76));
    }
    cmsCloseProfile(h);
}

// Lower-cases the extension first, so that a file named PROFILE.ICM counts as well.
bool IsProfileName(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension == ".icc" || extension == ".icm";
}

// ExpectAgreement only shows that two readers agree; the fixed names here also pin down what they
// must read.
TEST(IccAgreement, GeneratedProfiles)
{
    const std::pair<const char*, const char*> profiles[] = {
        {"Tavu_sRGB.icc", "sRGB IEC61966-2.1"},
        {"Tavu_AdobeRGB_1998.icc", "Adobe RGB 1998 (Tavu Corporation)"},
        {"WideGamutRGB.icc", "Wide Gamut RGB"},
    };
    for (const auto& [file, description] : profiles)
    {
        const std::string path = kProfilesDir + "/" + file;
        ExpectAgreement(path);
        XpFile disk(XpStringT<char>(path.c_str()));
        ASSERT_EQ(disk.Open(XpAbstractFile::modeRead, 2), 0);
        icc_profile profile;
        ASSERT_EQ(profile.read(disk), 0);
        EXPECT_EQ(std::string(profile.get_tag("desc").get_text_description().get_ascii()), description);
        // Matching through an RGB profile takes more than a description, so this is the number of
        // tags the reader holds after read and not the number in the file.
        EXPECT_EQ(profile.get_tag_count(), 1);
    }

    // A version 4 profile describes itself with a multi-localized text, which the reader refuses.
    const std::string v4 = ::testing::TempDir() + "iccagreement_v4_" + std::to_string(::getpid()) + ".icc";
    // Little CMS builds this profile in memory, so it is saved first for the disk reader. The
    // process number in the file name keeps test runs going on at the same time apart.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(srgb, v4.c_str()));
    cmsCloseProfile(srgb);
    ExpectAgreement(v4);
    fs::remove(v4);
}

TEST(IccAgreement, InstalledProfiles)
{
    std::vector<std::string> paths;
    std::error_code error;
    // The forms taking an error code report a missing or unreadable folder there instead of
    // throwing. The loop then ends, and whatever was found up to that point is used.
    for (fs::recursive_directory_iterator it(kSystemFolder, error), end; !error && it != end;
         it.increment(error))
    {
        if (it->is_regular_file() && IsProfileName(it->path()))
        {
            paths.push_back(it->path().string());
        }
    }
    // Having no installed profiles is a property of the machine and not a failure, so the test is
    // skipped.
    if (paths.empty())
    {
        GTEST_SKIP() << "no profile installed in " << kSystemFolder << " (Debian: icc-profiles-free)";
    }
    for (const std::string& path : paths)
    {
        ExpectAgreement(path);
    }
}

// HOME and the XDG folders in a folder of the test's own.
class IccPlatformServices : public ::testing::Test
{
protected:
    IccPlatformServices()
        : m_env({{"HOME", m_folder.Path("home")},
                 {"XDG_CONFIG_HOME", m_folder.Path("config")},
                 {"XDG_DATA_HOME", m_folder.Path("data")}})
    {
        // The constructor body runs after all members are initialised, so m_root can be used here
        // although it is declared last.
        fs::create_directories(m_root + "/home");
    }

    // Order matters: the values of m_env and m_root come from m_folder, so it must be declared
    // first. Destruction runs in reverse, so m_env goes while the folder object still exists.
    xptest::TempFolder m_folder{"iccsvc"};
    xptest::ScopedEnv m_env;
    const std::string m_root = m_folder.Root();
};

TEST_F(IccPlatformServices, DisplayProfileGivesDescriptionAndPath)
{
    // Nothing has been set in the fresh configuration folder, so both strings must come back
    // empty.
    auto [description, path] = icc_profile::get_OS_setting_monitor_profile();
    EXPECT_TRUE(description.IsEmpty());
    EXPECT_TRUE(path.IsEmpty());

    const std::string wide = kProfilesDir + "/WideGamutRGB.icc";
    ASSERT_EQ(plat::SetDisplayProfilePath(wide), 0);
    std::tie(description, path) = icc_profile::get_OS_setting_monitor_profile();
    EXPECT_EQ(std::string(description), "Wide Gamut RGB");
    EXPECT_EQ(std::string(path), wide);

    // A profile that cannot be read: the path without a description, which callers do not keep.
    const std::string junk = m_root + "/junk.icc";
    std::ofstream(junk) << "junk";
    // Three ways to be unreadable: no file, a file that is no profile, and a folder.
    for (const std::string& unreadable : {m_root + "/missing.icc", junk, m_root})
    {
        // Setting the path is expected to succeed even though no profile can be read from it; the
        // failure shows only in the empty description.
        ASSERT_EQ(plat::SetDisplayProfilePath(unreadable), 0);
        std::tie(description, path) = icc_profile::get_OS_setting_monitor_profile();
        EXPECT_TRUE(description.IsEmpty()) << unreadable;
        EXPECT_EQ(std::string(path), unreadable);
    }
}

TEST_F(IccPlatformServices, RegisteredProfilesListTheProfileFolders)
{
    fs::create_directories(m_root + "/data/icc");
    fs::copy_file(kProfilesDir + "/Tavu_sRGB.icc", m_root + "/data/icc/mine.icc");
    // The old entry shows that the call replaces the list instead of adding to it.
    std::vector<XpStringT<char>> paths = {"stale"};
    EXPECT_EQ(icc_profile::get_registered_icc_profiles(paths), 0);
    std::vector<std::string> found;
    for (const XpStringT<char>& p : paths)
    {
        found.emplace_back(p.GetBuffer());
    }
    EXPECT_EQ(std::count(found.begin(), found.end(), "stale"), 0);
    // Exactly one: the profile in the user's data folder must be found and must not be listed
    // twice.
    EXPECT_EQ(std::count(found.begin(), found.end(), m_root + "/data/icc/mine.icc"), 1);
    for (const std::string& p : found)
    {
        // rfind with position 0 tests for a prefix. Paths may come from the system folder or from
        // this test's own folder, so a profile from the real home folder would fail here.
        EXPECT_TRUE(p.rfind(kSystemFolder, 0) == 0 || p.rfind(m_root, 0) == 0) << p;
    }
}

} // namespace
