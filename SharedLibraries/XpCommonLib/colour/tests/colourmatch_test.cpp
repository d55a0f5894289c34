/*
 * Checks the colour manager's in-place matching of 8-bit RGBA pixmaps, byte for byte, against
 * Little CMS run directly on the same bytes. The tests fill a pixmap from a fixed seed, keep a
 * copy of its bytes, call convert_use_pixmap and compare the pixmap with what Direct makes of the
 * copy. The copy has to be taken before the match, because matching overwrites the pixmap. Refused
 * calls are expected to return 0x8800, and where a copy was kept the pixels must still equal it.
 */
#include "XpCmmManager.h"
#include "XpColorErrors.h"
#include "XpPixmap.h"

#include <gtest/gtest.h>

#include "XpColourTestSupport.h"
#include "XpTestSupport.h"
#include <lcms2.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// 8-bit RGBA in plain heap memory, besides the display pixmap on a platform image.
typedef XpPixmap<XpPixmapDesc<XpDefaultAllocator, XpPlaneDesc<XpPixelRGBA<unsigned char>, 1ul, 1ul, 1ul>,
                              XpNullPlaneDesc<unsigned char>, XpNullPlaneDesc<unsigned char>,
                              XpNullPlaneDesc<unsigned char>>>
    HeapRGBA8;

// The build must define XP_PROFILES_DIR as a string. The three paths below are built from this one
// at start-up, so it has to stay above them.
const std::string kProfilesDir = XP_PROFILES_DIR;
const std::string kAdobe = kProfilesDir + "/Tavu_AdobeRGB_1998.icc";
const std::string kSrgb = kProfilesDir + "/Tavu_sRGB.icc";
const std::string kWide = kProfilesDir + "/WideGamutRGB.icc";

XpStringT<char> Xp(const std::string& s)
{
    return XpStringT<char>(s.c_str());
}

unsigned char* Pixels(XpPixmapBase& pixmap)
{
    return static_cast<unsigned char*>(pixmap.GetPlane(0)->m_data);
}

// Counts four bytes a pixel with no padding between rows, so 61 by 17 gives 4148. Fill and
// Snapshot rely on this and would go wrong on a pixmap of another pixel size or with padded rows.
size_t ByteCount(const XpPixmapBase& pixmap)
{
    return static_cast<size_t>(pixmap.Width() * pixmap.Height() * 4);
}

// The C++ standard fixes the sequence of mt19937 for a given seed, so a failing run repeats with
// the same bytes. Alpha bytes are random too, which lets a test notice a match that touches them.
void Fill(XpPixmapBase& pixmap, unsigned seed)
{
    std::mt19937 random(seed);
    unsigned char* p = Pixels(pixmap);
    for (size_t i = 0; i < ByteCount(pixmap); ++i)
    {
        p[i] = static_cast<unsigned char>(random());
    }
}

std::vector<unsigned char> Snapshot(XpPixmapBase& pixmap)
{
    return std::vector<unsigned char>(Pixels(pixmap), Pixels(pixmap) + ByteCount(pixmap));
}

// Little CMS called directly on the same bytes: the reference for every match.
std::vector<unsigned char> Direct(std::vector<unsigned char> pixels, const std::string& in,
                                  const std::string& out, cmsUInt32Number intent = INTENT_PERCEPTUAL,
                                  const std::vector<unsigned char>* inBytes = nullptr)
{
    // When inBytes is given it supplies the input profile and the path in is ignored.
    cmsHPROFILE hin =
        inBytes != nullptr
            ? cmsOpenProfileFromMem(inBytes->data(), static_cast<cmsUInt32Number>(inBytes->size()))
            : cmsOpenProfileFromFile(in.c_str(), "r");
    cmsHPROFILE hout = cmsOpenProfileFromFile(out.c_str(), "r");
    // With flags 0 Little CMS converts the three colours and does not write the extra fourth
    // channel. As the transform below runs in place, each alpha byte keeps its old value.
    cmsHTRANSFORM transform = cmsCreateTransform(hin, TYPE_RGBA_8, hout, TYPE_RGBA_8, intent, 0);
    cmsDoTransform(transform, pixels.data(), pixels.data(), static_cast<cmsUInt32Number>(pixels.size() / 4));
    cmsDeleteTransform(transform);
    cmsCloseProfile(hin);
    cmsCloseProfile(hout);
    return pixels;
}

using xptest::TempFolder;

TEST(ColourMatch, AdobeToSrgbGivesLittleCmsPixelsOnEveryRgba8Pixmap)
{
    XpCmmManager manager(Xp(kAdobe), Xp(kSrgb));
    XpPixmapCache display;
    HeapRGBA8 heap;
    // Both pixmap types go through the same base pointer, so the match is tested on two different
    // allocators.
    for (XpPixmapBase* pixmap : {static_cast<XpPixmapBase*>(&display), static_cast<XpPixmapBase*>(&heap)})
    {
        ASSERT_EQ(pixmap->Create(61, 17), 0);
        Fill(*pixmap, 11);
        const std::vector<unsigned char> original = Snapshot(*pixmap);
        ASSERT_EQ(manager.convert_use_pixmap(pixmap), 0);
        const std::vector<unsigned char> matched = Snapshot(*pixmap);
        EXPECT_EQ(matched, Direct(original, kAdobe, kSrgb));
        // Guards against a match that does nothing: the two profiles must really change these
        // pixels.
        EXPECT_NE(matched, original);
        // Alpha is the last of each four bytes, so the loop visits 3, 7, 11 and so on.
        for (size_t i = 3; i < matched.size(); i += 4)
        {
            ASSERT_EQ(matched[i], original[i]);
        }
    }
}

TEST(ColourMatch, WithoutAGoodProfileMatchingFailsAndLeavesThePixels)
{
    TempFolder folder("cmm");
    const std::string junk = folder.Root() + "/junk.icc";
    std::ofstream(junk) << std::string(300, 'j');
    const std::string truncated = folder.Root() + "/cut.icc";
    {
        // The first 200 bytes keep the whole 128-byte ICC header and lose the end of the profile,
        // so a check of the header alone would not notice the damage. The temporary stream closes
        // at the end of its statement, so the file is complete before it is used.
        std::ifstream in(kAdobe, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 200);
    }
    HeapRGBA8 pixmap;
    ASSERT_EQ(pixmap.Create(8, 8), 0);
    Fill(pixmap, 5);
    const std::vector<unsigned char> original = Snapshot(pixmap);

    // No profile was ever set here, and both the whole-pixmap and the rectangle form must refuse.
    XpCmmManager empty;
    EXPECT_EQ(empty.convert_use_pixmap(&pixmap), 0x8800);
    EXPECT_EQ(empty.convert_use_pixmap(&pixmap, 0, 0, 8, 8), 0x8800);

    struct Case
    {
        std::string input;
        std::string output;
    };
    // Each pair spoils the input or the output side, except the empty pair, which spoils both. The
    // last one names a folder where a file is expected.
    const Case cases[] = {
        {folder.Root() + "/missing.icc", kSrgb},
        {kAdobe, folder.Root() + "/missing.icc"},
        {junk, kSrgb},
        {kAdobe, truncated},
        {"", ""},
        {folder.Root(), kSrgb},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input + " -> " + c.output);
        XpCmmManager manager;
        manager.set_input_profile(Xp(c.input));
        // The error is expected here even when only the input is bad, so this result speaks for
        // the pair and not just for the output profile.
        EXPECT_NE(manager.set_output_profile(Xp(c.output)), 0);
        EXPECT_NE(manager.provide(), 0);
        EXPECT_EQ(manager.convert_use_pixmap(&pixmap), 0x8800);
        // One pixmap serves all the cases without being refilled, which works only because a
        // failed match leaves it alone.
        EXPECT_EQ(Snapshot(pixmap), original);
    }

    // Both profiles are good from here on, so the refusals come from the pixmap: null, never
    // created, or of another pixel type.
    XpCmmManager manager(Xp(kAdobe), Xp(kSrgb));
    EXPECT_EQ(manager.convert_use_pixmap(nullptr), 0x8800);
    HeapRGBA8 none;
    EXPECT_EQ(manager.convert_use_pixmap(&none), 0x8800);
    XpPixmapRGB8 rgb;
    ASSERT_EQ(rgb.Create(4, 4), 0);
    EXPECT_EQ(manager.convert_use_pixmap(&rgb), 0x8800);
}

using xptest::D65WhiteProfile;

TEST(ColourMatch, IntentReachesTheInputProfileWhenSetBeforeOrAfter)
{
    TempFolder folder("cmm");
    const std::vector<unsigned char> bytes = D65WhiteProfile();
    const std::string input = folder.Root() + "/d65.icc";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    HeapRGBA8 pixmap;
    ASSERT_EQ(pixmap.Create(32, 4), 0);
    Fill(pixmap, 9);
    const std::vector<unsigned char> original = Snapshot(pixmap);
    // The reference reads the profile from memory, so the path passed beside it plays no part.
    const std::vector<unsigned char> absolute =
        Direct(original, input, kWide, INTENT_ABSOLUTE_COLORIMETRIC, &bytes);
    const std::vector<unsigned char> perceptual = Direct(original, input, kWide, INTENT_PERCEPTUAL, &bytes);
    // If the two intents gave equal pixels, the comparisons below could not tell which one was
    // used.
    ASSERT_NE(absolute, perceptual);

    // Puts the original bytes back before matching, since every match overwrites them and a second
    // one would otherwise start from converted pixels.
    auto matchWith = [&](XpCmmManager& manager)
    {
        std::memcpy(Pixels(pixmap), original.data(), original.size());
        EXPECT_EQ(manager.convert_use_pixmap(&pixmap), 0);
        return Snapshot(pixmap);
    };

    XpCmmManager before;
    // 3 is INTENT_ABSOLUTE_COLORIMETRIC in Little CMS.
    before.set_rendering_intent(3);
    before.set_profiles(Xp(input), Xp(kWide));
    EXPECT_EQ(matchWith(before), absolute);

    // Matching once before the intent changes shows that the default is perceptual, and that a
    // later change still reaches a manager already in use.
    XpCmmManager after(Xp(input), Xp(kWide));
    EXPECT_EQ(matchWith(after), perceptual);
    after.set_rendering_intent(3);
    EXPECT_EQ(matchWith(after), absolute);

    // Values outside 0..3 change nothing.
    for (int bad : {4, -1})
    {
        after.set_rendering_intent(bad);
        EXPECT_EQ(after.get_rendering_intent(), 3);
        EXPECT_EQ(matchWith(after), absolute);
    }

    XpCmmManager constructed(Xp(input), Xp(kWide), 3);
    EXPECT_EQ(matchWith(constructed), absolute);

    // The intent lives in memory only: the file keeps its own.
    cmsHPROFILE reopened = cmsOpenProfileFromFile(input.c_str(), "r");
    EXPECT_EQ(cmsGetHeaderRenderingIntent(reopened), 0u);
    cmsCloseProfile(reopened);
}

TEST(ColourMatch, RectanglesStepThePixmapRowsAndStayInside)
{
    XpCmmManager manager(Xp(kAdobe), Xp(kSrgb));
    HeapRGBA8 pixmap;
    const int width = 23;
    const int height = 9;
    ASSERT_EQ(pixmap.Create(width, height), 0);
    Fill(pixmap, 3);
    const std::vector<unsigned char> original = Snapshot(pixmap);
    // A pixel's result does not depend on its neighbours, so one whole match serves as the
    // reference for every rectangle.
    const std::vector<unsigned char> all = Direct(original, kAdobe, kSrgb);

    ASSERT_EQ(manager.convert_use_pixmap(&pixmap, 0, 0, width, height), 0);
    EXPECT_EQ(Snapshot(pixmap), all);

    // Only the rectangle's pixels change, each into what a whole match gives it.
    struct Rect
    {
        int x, y, w, h;
    };
    for (const Rect r :
         {Rect{5, 2, 7, 4}, Rect{width - 1, height - 1, 1, 1}, Rect{0, 3, width, 1}, Rect{4, 4, 0, 3}})
    {
        // Starts each rectangle from the original pixels, so the ones outside it can be compared
        // with them.
        std::memcpy(Pixels(pixmap), original.data(), original.size());
        ASSERT_EQ(manager.convert_use_pixmap(&pixmap, r.x, r.y, r.w, r.h), 0);
        const std::vector<unsigned char> got = Snapshot(pixmap);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                // Right and bottom edges are exclusive: Rect{5, 2, 7, 4} covers columns 5 to 11
                // and rows 2 to 5. With width 0 no pixel is inside, so that call must succeed and
                // change nothing.
                const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                // For x 5 and y 2 this is (2 * 23 + 5) * 4 = 204.
                const size_t at = static_cast<size_t>(y * width + x) * 4;
                ASSERT_EQ(std::memcmp(&got[at], inside ? &all[at] : &original[at], 4), 0) << x << "," << y;
            }
        }
    }

    // A rectangle that reaches outside is refused and touches nothing.
    for (const Rect r :
         {Rect{-1, 0, 2, 2}, Rect{0, -1, 2, 2}, Rect{width - 3, 0, 4, 1}, Rect{0, height - 1, 1, 2},
          Rect{0, 0, -1, 1}, Rect{0, 0, 1, -5}, Rect{2147483647, 0, 1, 1}, Rect{1, 1, 2147483647, 1}})
    {
        std::memcpy(Pixels(pixmap), original.data(), original.size());
        // Column 20 plus width 4 ends at 24, past the 23 columns. The rectangles with 2147483647
        // would overflow a 32-bit int if position and size were simply added, and must be refused
        // all the same.
        EXPECT_EQ(manager.convert_use_pixmap(&pixmap, r.x, r.y, r.w, r.h), 0x8800) << r.x << "," << r.y;
        EXPECT_EQ(Snapshot(pixmap), original);
    }
}

TEST(ColourMatch, LongPathsAndSeveralThreadsOnOneManager)
{
    TempFolder folder("cmm");
    std::string deep = folder.Root();
    for (int i = 0; i < 4; ++i)
    {
        // Four folder names of 120 characters make the path long while each name stays below the
        // usual limit of 255 for a single one.
        deep += "/" + std::string(120, static_cast<char>('a' + i));
    }
    fs::create_directories(deep);
    const std::string input = deep + "/in.icc";
    fs::copy_file(kAdobe, input);
    ASSERT_GT(input.size(), 256u);

    XpCmmManager manager(Xp(input), Xp(kSrgb));
    HeapRGBA8 pixmap;
    const int width = 64;
    const int height = 64;
    ASSERT_EQ(pixmap.Create(width, height), 0);
    Fill(pixmap, 21);
    // Taken before the threads start, while the pixmap still holds its original bytes.
    const std::vector<unsigned char> expected = Direct(Snapshot(pixmap), kAdobe, kSrgb);

    // Tiles of one pixmap matched at once through the one colour world.
    std::vector<std::thread> workers;
    // Starting at -1 makes a worker that never stored its result show up as a failure.
    std::vector<long> results(4, -1);
    for (int t = 0; t < 4; ++t)
    {
        // Takes t by value because the loop goes on changing it. The tiles start at rows 0, 16, 32
        // and 48, so no two threads write the same pixel or the same result.
        workers.emplace_back([&, t]
                             { results[t] = manager.convert_use_pixmap(&pixmap, 0, t * 16, width, 16); });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    EXPECT_EQ(results, std::vector<long>(4, 0));
    EXPECT_EQ(Snapshot(pixmap), expected);
}

} // namespace
