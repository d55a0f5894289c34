/*
 * Checks the colour code against Little CMS called directly: the generated profiles, opening and
 * moving profile objects, building worlds, matching pixels, the display profile setting and the
 * folder listing. The matching tests make a second transform from the same profiles and demand
 * equal bytes, so the expected pixels are computed rather than stored. Every test runs in one
 * fixture, which points the environment at a temporary folder before the test body starts. The
 * generated profiles are only read or copied.
 */
#include "plat/ColourProfile.h"
#include "plat/ColourWorld.h"
#include "plat/ProfileFolders.h"

#include <gtest/gtest.h>

#include "XpColourTestSupport.h"
#include "XpTestSupport.h"
#include <lcms2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::string kProfilesDir = XP_PROFILES_DIR;

std::string ProfilePath(const char* name)
{
    return kProfilesDir + "/" + name;
}

// `count` is in pixels of four bytes. The fixed seed gives the same bytes on every run, so a
// mismatch can be repeated.
std::vector<unsigned char> RandomPixels(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> pixels(count * 4);
    for (unsigned char& p : pixels)
    {
        p = static_cast<unsigned char>(random());
    }
    return pixels;
}

// A folder of its own standing in for HOME and the XDG folders, so no test meets the user's.
class ColourPlatform : public ::testing::Test
{
protected:
    ColourPlatform()
        : m_env({{"HOME", m_folder.Path("home")},
                 {"XDG_CONFIG_HOME", m_folder.Path("config")},
                 {"XDG_DATA_HOME", m_folder.Path("data")}})
    {
        fs::create_directories(m_root + "/home");
    }

    // Members are initialised in the order they are declared. The folder has to come first,
    // because both m_env and m_root are made from it.
    xptest::TempFolder m_folder{"colour"};
    xptest::ScopedEnv m_env;
    const std::string m_root = m_folder.Root();
};

// Reads each generated file back with Little CMS alone, so an error in the wrapper classes cannot
// hide one in the files. The expected numbers are written out again here instead of being shared
// with the generator.
TEST_F(ColourPlatform, GeneratedProfilesAreVersion2RgbWithTheirDescriptions)
{
    struct Case
    {
        const char* file;
        const char* description;
        cmsCIExyYTRIPLE primaries;
        double gamma; // 0: the sRGB curve
    };
    const Case cases[] = {
        {"Tavu_sRGB.icc", "sRGB IEC61966-2.1", {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 0},
        {"Tavu_AdobeRGB_1998.icc",
         "Adobe RGB 1998 (Tavu Corporation)",
         {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
         2.2},
        {"WideGamutRGB.icc",
         "Wide Gamut RGB",
         {{0.7347, 0.2653, 1}, {0.1152, 0.8264, 1}, {0.1566, 0.0177, 1}},
         2.2},
        {"Tavu_MRS_Internal.icc",
         "Wide Gamut RGB D65 (Tavu internal)",
         {{0.7347, 0.2653, 1}, {0.1152, 0.8264, 1}, {0.1566, 0.0177, 1}},
         563.0 / 256.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        cmsHPROFILE h = cmsOpenProfileFromFile(ProfilePath(c.file).c_str(), "r");
        ASSERT_NE(h, nullptr);
        char text[256] = {};
        cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
        EXPECT_STREQ(text, c.description);
        EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
        EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
        // The major version sits in the top byte: version 2.1 is encoded as 0x02100000, and
        // shifting by 24 leaves 2.
        EXPECT_EQ(cmsGetEncodedICCversion(h) >> 24, 2u);
        EXPECT_EQ(cmsGetHeaderRenderingIntent(h), 0u);

        // The profile owns what cmsReadTag returns. The pointers are therefore not freed here and
        // must not be used after the close at the end of the loop.
        auto* chrm = static_cast<cmsCIExyYTRIPLE*>(cmsReadTag(h, cmsSigChromaticityTag));
        ASSERT_NE(chrm, nullptr);
        const cmsCIExyY* got[3] = {&chrm->Red, &chrm->Green, &chrm->Blue};
        const cmsCIExyY* want[3] = {&c.primaries.Red, &c.primaries.Green, &c.primaries.Blue};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(got[i]->x, want[i]->x, 1e-3);
            EXPECT_NEAR(got[i]->y, want[i]->y, 1e-3);
        }
        auto* trc = static_cast<cmsToneCurve*>(cmsReadTag(h, cmsSigRedTRCTag));
        ASSERT_NE(trc, nullptr);
        if (c.gamma > 0)
        {
            // The second argument is the greatest deviation accepted from a pure power curve.
            // Beyond it the estimate is -1, so a curve of another shape fails too.
            EXPECT_NEAR(cmsEstimateGamma(trc, 0.01), c.gamma, 0.01);
        }
        else
        {
            // The sRGB curve: linear toe, 0.5 encodes about 0.214 of linear light.
            EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 0.5f), 0.2140f, 0.002f);
            // 0.02 lies below the curve's break at 0.04045, so it falls on the straight part: 0.02
            // / 12.92 is about 0.00155.
            EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 0.02f), 0.02f / 12.92f, 0.0005f);
        }
        cmsCloseProfile(h);
    }

    // The wide-gamut white is D50.
    cmsHPROFILE wide = cmsOpenProfileFromFile(ProfilePath("WideGamutRGB.icc").c_str(), "r");
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM toXyz =
        cmsCreateTransform(wide, TYPE_RGB_8, xyz, TYPE_XYZ_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    const unsigned char white[3] = {255, 255, 255};
    cmsCIEXYZ whiteXyz;
    // White goes through the profile to XYZ in doubles and from there to xyY, so that x and y can
    // be compared without the luminance.
    cmsDoTransform(toXyz, white, &whiteXyz, 1);
    cmsCIExyY whitexyY;
    cmsXYZ2xyY(&whitexyY, &whiteXyz);
    EXPECT_NEAR(whitexyY.x, 0.3457, 2e-3);
    EXPECT_NEAR(whitexyY.y, 0.3585, 2e-3);
    cmsDeleteTransform(toXyz);
    cmsCloseProfile(xyz);
    cmsCloseProfile(wide);
}

// Setting an intent changes only the open profile: after 3 was set and the profile closed, opening
// the same file again has to give 0.
TEST_F(ColourPlatform, ProfilesOpenFromFileAndMemoryAndIntentStaysInMemory)
{
    const std::string path = ProfilePath("Tavu_AdobeRGB_1998.icc");
    plat::ColourProfile profile = plat::ColourProfile::OpenFile(path);
    ASSERT_TRUE(profile.IsOpen());
    EXPECT_EQ(profile.RenderingIntent(), 0u);
    profile.SetRenderingIntent(3);
    EXPECT_EQ(profile.RenderingIntent(), 3u);
    profile.Close();
    EXPECT_EQ(plat::ColourProfile::OpenFile(path).RenderingIntent(), 0u);

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(plat::ColourProfile::OpenMemory(bytes.data(), bytes.size()).IsOpen());

    // 100 bytes are fewer than the 128 of an ICC header, so a cut-off profile is refused.
    EXPECT_FALSE(plat::ColourProfile::OpenMemory(bytes.data(), 100).IsOpen());
    EXPECT_FALSE(plat::ColourProfile::OpenMemory(nullptr, 10).IsOpen());
    EXPECT_FALSE(plat::ColourProfile::OpenFile("").IsOpen());
    EXPECT_FALSE(plat::ColourProfile::OpenFile(m_root + "/missing.icc").IsOpen());
    // Far longer than a path the system accepts, so the open has to fail cleanly and give a closed
    // object.
    EXPECT_FALSE(plat::ColourProfile::OpenFile("/" + std::string(100000, 'p') + ".icc").IsOpen());
    // 500 bytes would hold a whole header, so it is the content that gets refused, not the length.
    // The unnamed stream is closed at the end of this statement, before the file is opened below.
    std::ofstream(m_root + "/junk.icc") << std::string(500, 'j');
    EXPECT_FALSE(plat::ColourProfile::OpenFile(m_root + "/junk.icc").IsOpen());

    plat::ColourProfile moved = plat::ColourProfile::OpenFile(path);
    plat::ColourProfile target = std::move(moved);
    // Looking at a moved-from profile is well defined here, because the move constructor leaves a
    // null handle behind.
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(target.IsOpen());
}

// Takes one world through its states: never built, refused, built and disposed. The same object is
// used throughout, which shows that a failed Build does not keep a later one from succeeding.
TEST_F(ColourPlatform, WorldsNeedTwoOpenRgbProfiles)
{
    plat::ColourWorld world;
    unsigned char pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(world.MatchRGBA8(pixel, 1, 1, 4), plat::colourNoWorld);

    const plat::ColourProfile srgb = plat::ColourProfile::OpenFile(ProfilePath("Tavu_sRGB.icc"));
    const plat::ColourProfile none;
    EXPECT_EQ(world.Build(srgb, none), plat::colourNoProfile);
    EXPECT_EQ(world.Build(none, srgb), plat::colourNoProfile);
    EXPECT_FALSE(world.IsBuilt());

    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE grayProfile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    // The profile has its own copy of the curve, so the curve can be freed at once.
    cmsFreeToneCurve(linear);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call fills the buffer.
    cmsSaveProfileToMem(grayProfile, nullptr, &size);
    std::vector<unsigned char> grayBytes(size);
    cmsSaveProfileToMem(grayProfile, grayBytes.data(), &size);
    cmsCloseProfile(grayProfile);
    const plat::ColourProfile gray = plat::ColourProfile::OpenMemory(grayBytes.data(), grayBytes.size());
    // The gray profile opens properly, so the refusal that follows comes from its colour space.
    ASSERT_TRUE(gray.IsOpen());
    EXPECT_EQ(world.Build(srgb, gray), plat::colourNoProfile);

    ASSERT_EQ(world.Build(srgb, srgb), plat::colourOk);
    ASSERT_TRUE(world.IsBuilt());

    EXPECT_EQ(world.MatchRGBA8(nullptr, 1, 1, 4), plat::colourBadBitmap);
    // Two pixels need 8 bytes, and 4 / 4 = 1 is less than 2. A zero width, in the next check,
    // succeeds before the pixels or the pitch are looked at.
    EXPECT_EQ(world.MatchRGBA8(pixel, 2, 1, 4), plat::colourBadBitmap);
    EXPECT_EQ(world.MatchRGBA8(pixel, 0, 1, 4), plat::colourOk);
    world.Dispose();
    EXPECT_EQ(world.MatchRGBA8(pixel, 1, 1, 4), plat::colourNoWorld);
}

// The same pixels as Little CMS called directly, alpha and the bytes between rows untouched.
TEST_F(ColourPlatform, MatchingEqualsLittleCmsAndLeavesAlphaAndPadding)
{
    const std::string in = ProfilePath("Tavu_AdobeRGB_1998.icc");
    const std::string out = ProfilePath("Tavu_sRGB.icc");
    plat::ColourWorld world;
    // Both profiles are temporaries that close when this statement ends, so the matching below
    // also shows that a built world no longer needs them.
    ASSERT_EQ(world.Build(plat::ColourProfile::OpenFile(in), plat::ColourProfile::OpenFile(out)),
              plat::colourOk);

    const uint32_t width = 37;
    const uint32_t height = 11;
    // 37 * 4 + 12 = 160 bytes a row. The buffer holds 160 / 4 * 11 = 440 pixels, so the padding is
    // random as well and a stray write would show.
    const size_t pitch = width * 4 + 12;
    const std::vector<unsigned char> original = RandomPixels(pitch / 4 * height, 7);

    cmsHPROFILE hin = cmsOpenProfileFromFile(in.c_str(), "r");
    cmsHPROFILE hout = cmsOpenProfileFromFile(out.c_str(), "r");
    // The perceptual intent is the 0 in the input file's header, which is what Build reads. This
    // transform keeps its one-pixel cache, unlike the world's, and the results still have to
    // agree.
    cmsHTRANSFORM direct = cmsCreateTransform(hin, TYPE_RGBA_8, hout, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    std::vector<unsigned char> expected = original;
    for (uint32_t y = 0; y < height; ++y)
    {
        cmsDoTransform(direct, &expected[y * pitch], &expected[y * pitch], width);
    }

    std::vector<unsigned char> strided = original;
    ASSERT_EQ(world.MatchRGBA8(strided.data(), width, height, pitch), plat::colourOk);
    EXPECT_EQ(strided, expected);
    // The pitch is a multiple of 4, so index 3, 7, 11 and so on stays on the alpha byte in every
    // row.
    for (size_t i = 3; i < strided.size(); i += 4)
    {
        ASSERT_EQ(strided[i], original[i]) << i;
    }
    for (uint32_t y = 0; y < height; ++y)
    {
        for (size_t x = width * 4; x < pitch; ++x)
        {
            ASSERT_EQ(strided[y * pitch + x], original[y * pitch + x]);
        }
    }

    // Three rows without padding, 444 bytes or 111 pixels, take the single-run branch of
    // MatchRGBA8; the pitch of 160 above took the strided one.
    std::vector<unsigned char> contiguous(original.begin(), original.begin() + width * 4 * 3);
    std::vector<unsigned char> contiguousExpected = contiguous;
    cmsDoTransform(direct, contiguousExpected.data(), contiguousExpected.data(), width * 3);
    ASSERT_EQ(world.MatchRGBA8(contiguous.data(), width, 3, width * 4), plat::colourOk);
    EXPECT_EQ(contiguous, contiguousExpected);

    cmsDeleteTransform(direct);
    cmsCloseProfile(hin);
    cmsCloseProfile(hout);
}

// A world takes its rendering intent from its input profile's header. With a media white other
// than D50, absolute colorimetric differs from the others, which shows which intent was used.
TEST_F(ColourPlatform, WorldUsesTheInputProfilesIntent)
{
    const std::vector<unsigned char> bytes = xptest::D65WhiteProfile();

    const std::string out = ProfilePath("WideGamutRGB.icc");
    const std::vector<unsigned char> original = RandomPixels(256, 3);
    std::vector<unsigned char> results[2];
    // 0 is perceptual and 3 is absolute colorimetric in the ICC header.
    for (uint32_t intent : {0u, 3u})
    {
        // Opened anew from the same bytes in each round, so the header's intent is the only
        // difference between the two worlds.
        plat::ColourProfile input = plat::ColourProfile::OpenMemory(bytes.data(), bytes.size());
        input.SetRenderingIntent(intent);
        plat::ColourWorld world;
        ASSERT_EQ(world.Build(input, plat::ColourProfile::OpenFile(out)), plat::colourOk);
        std::vector<unsigned char> matched = original;
        ASSERT_EQ(world.MatchRGBA8(matched.data(), 256, 1, 1024), plat::colourOk);

        cmsHPROFILE hin = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        cmsHPROFILE hout = cmsOpenProfileFromFile(out.c_str(), "r");
        // The intent is passed as an argument here and the header stays as it was, so the expected
        // pixels do not depend on SetRenderingIntent.
        cmsHTRANSFORM direct = cmsCreateTransform(hin, TYPE_RGBA_8, hout, TYPE_RGBA_8, intent, 0);
        std::vector<unsigned char> expected = original;
        cmsDoTransform(direct, expected.data(), expected.data(), 256);
        cmsDeleteTransform(direct);
        cmsCloseProfile(hin);
        cmsCloseProfile(hout);

        EXPECT_EQ(matched, expected) << intent;
        results[intent == 0 ? 0 : 1] = matched;
    }
    // If both intents gave the same pixels, the comparisons above would pass for a world that
    // ignored the header.
    EXPECT_NE(results[0], results[1]);
}

TEST_F(ColourPlatform, DisplayProfileIsAUserSettingEmptyByDefault)
{
    EXPECT_EQ(plat::DisplayProfilePath(), "");
    EXPECT_EQ(plat::SetDisplayProfilePath("/profiles/display.icc"), 0);
    EXPECT_EQ(plat::DisplayProfilePath(), "/profiles/display.icc");
    // Longer than a usual path limit, with a blank and a non-ASCII letter: the setting has to
    // return the text unchanged, whether or not such a file could exist.
    const std::string longPath = "/" + std::string(5000, 'd') + "/é profile.icc";
    EXPECT_EQ(plat::SetDisplayProfilePath(longPath), 0);
    EXPECT_EQ(plat::DisplayProfilePath(), longPath);
    EXPECT_EQ(plat::SetDisplayProfilePath(""), 0);
    EXPECT_EQ(plat::DisplayProfilePath(), "");
    // Shows that the setting was stored under the fixture's XDG_CONFIG_HOME.
    EXPECT_TRUE(fs::exists(m_root + "/config"));
}

TEST_F(ColourPlatform, InstalledProfilesComeFromTheProfileFolders)
{
    const std::string data = m_root + "/data/icc";
    const std::string home = m_root + "/home/.color/icc";
    fs::create_directories(data + "/vendor");
    fs::create_directories(home);
    const fs::path source = ProfilePath("Tavu_sRGB.icc");
    // An upper-case extension in a subfolder covers both the case folding and the recursion.
    fs::copy_file(source, data + "/vendor/b.ICM");
    fs::copy_file(source, data + "/a.icc");
    fs::copy_file(source, home + "/c.icc");
    // From here on each entry fails for one reason: a real profile with the wrong extension, 200
    // bytes without the signature, and a file too short to have anything at byte 36.
    fs::copy_file(source, home + "/profile.txt");
    std::ofstream(home + "/fake.icc") << std::string(200, 'x');
    std::ofstream(home + "/short.icc") << "acsp";
    // The link leads back to its own folder; following it would list c.icc again under "loop".
    fs::create_directory_symlink(home, home + "/loop");

    const std::vector<std::string> paths = plat::InstalledProfilePaths();
    std::vector<std::string> ours;
    for (const std::string& path : paths)
    {
        // rfind with position 0 tests for a prefix. The machine may have system profiles of its
        // own, so those are checked only for their folder.
        if (path.rfind(m_root, 0) == 0)
        {
            ours.push_back(path);
        }
        else
        {
            EXPECT_EQ(path.rfind("/usr/share/color/icc/", 0), 0u) << path;
        }
    }
    // The data folder comes before the home folder, and within it "/a.icc" sorts before
    // "/vendor/b.ICM".
    EXPECT_EQ(ours, (std::vector<std::string>{data + "/a.icc", data + "/vendor/b.ICM", home + "/c.icc"}));
}

} // namespace
