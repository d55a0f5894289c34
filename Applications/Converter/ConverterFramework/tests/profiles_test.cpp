// Rows of the profile chooser read from profile files: the texts the chooser shows, files skipped, and
// rows that keep their profile once the profile they were read into is gone.

#include "HmProfileData.h"
#include "XpTestSupport.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using hftest::S;

// Builds a one-tag ICC profile whose creator, and optionally whose tag name, differ from what
// IccProfile makes. Exactly four bytes are copied from creator without looking for a terminator,
// so it must hold at least four characters.
rawfixture::Bytes Profile(const std::string& description, const char* creator, bool withDescription = true)
{
    rawfixture::Bytes profile = hftest::IccProfile(description);
    // Byte 80 is the creator field of the 128-byte ICC header. The tag count follows the header at
    // byte 128, so the first tag's signature starts at 132.
    std::copy_n(creator, 4, &profile[80]);
    if (!withDescription)
        std::copy_n("cprt", 4, &profile[132]); // the one tag is no description
    return profile;
}

// All cases append to the same vector, so each call is also checked for leaving the earlier rows
// in place: the size goes 0, 1, 2 and then stays at 2 for the two files that are skipped.
TEST(HmProfileData, RowsShowTheDescriptionClassAndCreatorAndSkipWhatDoesNotRead)
{
    xptest::TempFolder folder("profiles");
    struct Case
    {
        const char* file;
        rawfixture::Bytes bytes;
        bool row;
        const char* name;
    };
    const rawfixture::Bytes good = Profile("Wide Gamut RGB", "TAVU");
    // The 60 bytes of short.icc end inside the ICC header. Empty bytes mean that the file is never
    // written, so missing.icc tests a path that does not exist.
    const Case cases[] = {
        {"wide.icc", good, true, "Wide Gamut RGB"},
        {"nodesc.icc", Profile("ignored", "TAVU", false), true, ""},
        {"short.icc", rawfixture::Bytes(good.begin(), good.begin() + 60), false, ""},
        {"missing.icc", {}, false, ""},
    };
    std::vector<HmProfileData> rows;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = folder.Path(c.file);
        if (!c.bytes.empty())
        {
            ASSERT_TRUE(xptest::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end())));
        }
        const std::size_t before = rows.size();
        EXPECT_EQ(HmProfileData::AppendFromFile(path.c_str(), rows), c.row);
        ASSERT_EQ(rows.size(), before + (c.row ? 1 : 0));
        // Without a new row, rows.back() would be the row of an earlier case.
        if (!c.row)
            continue;
        EXPECT_EQ(S(rows.back().m_path), path);
        EXPECT_EQ(S(rows.back().m_name), c.name);
        EXPECT_EQ(S(rows.back().m_type), "mntr");
        EXPECT_EQ(S(rows.back().m_maker), "TAVU");
    }
}

// The list grows by copies; each copy owns its tags.
TEST(HmProfileData, ACopiedRowKeepsItsProfile)
{
    xptest::TempFolder folder("profiles");
    const rawfixture::Bytes bytes = Profile("Display", "ABCD");
    ASSERT_TRUE(xptest::WriteFile(folder.Path("a.icc"), std::string(bytes.begin(), bytes.end())));
    // Declared outside the block so that it outlives the vector it is copied from.
    HmProfileData kept;
    {
        std::vector<HmProfileData> rows;
        for (int i = 0; i < 20; ++i) // reallocations copy every row
            ASSERT_TRUE(HmProfileData::AppendFromFile(folder.Path("a.icc").c_str(), rows));
        kept = rows.front();
        HmProfileData assigned;
        assigned = rows.back();
        // Destroys every source row before the tags are read; an assignment that merely shared
        // their memory would now point at freed data.
        rows.clear();
        EXPECT_EQ(S(assigned.m_profile.get_tag("desc").get_text_description().get_ascii()), "Display");
    }
    EXPECT_EQ(kept.m_profile.get_tag_count(), 1);
    EXPECT_EQ(S(kept.m_profile.get_tag("desc").get_text_description().get_ascii()), "Display");
    EXPECT_EQ(S(kept.m_name), "Display");
    EXPECT_EQ(S(kept.m_maker), "ABCD");
}

} // namespace
