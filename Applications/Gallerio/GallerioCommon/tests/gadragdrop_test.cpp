// Drag and clipboard data: the private item list and the file names, written and read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GaDragDropData.h"
#include "GaTestSupport.h"
#include "plat/Pasteboard.h"

namespace
{

using gatest::S;
using Text = XpStringT<char>;

std::shared_ptr<plat::Pasteboard> Board(const std::vector<std::pair<std::string, std::string>>& blocks)
{
    auto board = plat::NewPasteboard();
    std::vector<std::string> types;
    for (const auto& block : blocks)
        types.push_back(block.first);
    board->DeclareTypes(types);
    for (const auto& block : blocks)
        board->SetData(block.first, std::vector<std::uint8_t>(block.second.begin(), block.second.end()));
    return board;
}

std::vector<std::string> Paths(const std::vector<PreviewKey>& keys)
{
    std::vector<std::string> paths;
    for (const PreviewKey& key : keys)
        paths.push_back(gatest::Text(key.GetPath().Get(0)) + "@" + std::to_string(key.GetVersionID()));
    return paths;
}

std::vector<std::string> Paths(const std::vector<Text>& texts)
{
    std::vector<std::string> paths;
    for (const Text& text : texts)
        paths.push_back(gatest::Text(text));
    return paths;
}

TEST(GaDragDropFormatTest, WritesBothListsAndReadsThemBack)
{
    const std::vector<Text> paths{S("/tmp/a.jpg"), S("/tmp/b c.jpg"), S("/tmp/x#1%?.jpg")};
    const std::string contents = GaDragDropFormat::EncodeContents(paths, {0, 2, 12});
    EXPECT_EQ(contents, "%2Ftmp%2Fa.jpg?Command=1&Version=0#%2Ftmp%2Fb%20c.jpg?Command=1&Version=2#"
                        "%2Ftmp%2Fx%231%25%3F.jpg?Command=1&Version=12#");
    const std::string uris = GaDragDropFormat::EncodeFileNames(paths);
    EXPECT_EQ(uris, "file:///tmp/a.jpg\r\nfile:///tmp/b%20c.jpg\r\nfile:///tmp/x%231%25%3F.jpg\r\n");

    const GaDragDropData data(
        Board({{GaPasteboardType::kTIFF, ""}, {GaPasteboardType::kFileNames, uris}, {GaPasteboardType::kContents, contents}})
            .get(),
        true);
    EXPECT_TRUE(data.hasContents);
    EXPECT_TRUE(data.hasFilePaths);
    EXPECT_EQ(data.paneIndex, -1);
    EXPECT_EQ(data.dropPoint.x, 0);
    EXPECT_EQ(Paths(data.contents),
              (std::vector<std::string>{"/tmp/a.jpg@0", "/tmp/b c.jpg@2", "/tmp/x#1%?.jpg@12"}));
    EXPECT_EQ(Paths(data.filePaths), (std::vector<std::string>{"/tmp/a.jpg", "/tmp/b c.jpg", "/tmp/x#1%?.jpg"}));

    GaDragDropData copy(nullptr, true);
    copy.paneIndex = 3;
    copy = data;
    EXPECT_EQ(copy.paneIndex, -1);
    EXPECT_EQ(Paths(copy.contents), Paths(data.contents));
}

TEST(GaDragDropDataTest, FlagsFollowTheOfferedTypes)
{
    const std::string uris = "file:///a.jpg\r\n";
    const std::string contents = "%2Fa.jpg?Command=1&Version=1#";
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> blocks;
        bool read;
        bool files, items, supported;
        std::size_t fileCount, itemCount;
    };
    const Case cases[] = {
        {{{GaPasteboardType::kFileNames, uris}}, true, true, false, true, 1, 0},
        {{{GaPasteboardType::kContents, contents}}, true, false, true, true, 0, 1},
        {{{"text/plain", "file:///a.jpg"}, {GaPasteboardType::kTIFF, "II*"}}, true, false, false, false, 0, 0},
        {{}, true, false, false, false, 0, 0},
        // Drag tracking looks at the types only.
        {{{GaPasteboardType::kFileNames, uris}, {GaPasteboardType::kContents, contents}}, false, true, true, true, 0, 0},
    };
    for (const Case& c : cases)
    {
        const GaDragDropData data(Board(c.blocks).get(), c.read);
        EXPECT_EQ(data.hasFilePaths, c.files);
        EXPECT_EQ(data.hasContents, c.items);
        EXPECT_EQ(data.IsSupportData(), c.supported);
        EXPECT_EQ(data.filePaths.size(), c.fileCount);
        EXPECT_EQ(data.contents.size(), c.itemCount);
    }

    GaDragDropData data(Board({{GaPasteboardType::kFileNames, uris}}).get(), true);
    data.readContents(nullptr, true);
    data.readFilePaths(nullptr, true);
    EXPECT_EQ(data.filePaths.size(), 1u);
    EXPECT_TRUE(data.hasFilePaths);
    EXPECT_FALSE(data.hasContents);
}

TEST(GaDragDropDataTest, ForeignDataIsReadOnlyAsFarAsItCanBeTrusted)
{
    // Text after the last "#" is no entry; paths must be absolute.
    EXPECT_EQ(Paths(GaDragDropFormat::DecodeContents("/x?Command=1&Version=3#tail")),
              std::vector<std::string>{"/x@3"});
    EXPECT_EQ(Paths(GaDragDropFormat::DecodeContents("x?Command=1&Version=3#%2Fy?Version=99999999999#"
                                                     "#%2Fz%00?Version=1#")),
              (std::vector<std::string>{"/y@2147483647", "/z@1"}));
    EXPECT_TRUE(GaDragDropFormat::DecodeContents(std::string("/a\0b?Version=1#", 15)).empty());

    EXPECT_EQ(Paths(GaDragDropFormat::DecodeFileNames("# comment\r\nfile://localhost/l%C3%A4.jpg\nFILE:/b.jpg\r\n"
                                                      "file://host/c.jpg\nfile:d.jpg\nhttp:///e.jpg\n"
                                                      "file:///f%00.jpg\nfile:///g%2.jpg\nfile:///h?q\n"
                                                      "/i.jpg\n\nfile:///last.jpg")),
              (std::vector<std::string>{"/l\xC3\xA4.jpg", "/b.jpg", "/last.jpg"}));

    // Entry counts are cut, oversized blocks refused whole.
    std::string many;
    std::string manyUris;
    for (int i = 0; i < 200000; ++i)
    {
        many += "%2Fa?Version=1#";
        manyUris += "file:///a\n";
    }
    const GaDragDropData cut(
        Board({{GaPasteboardType::kContents, many}, {GaPasteboardType::kFileNames, manyUris}}).get(), true);
    EXPECT_EQ(cut.contents.size(), GaDragDropData::kMaxEntries);
    EXPECT_EQ(cut.filePaths.size(), GaDragDropData::kMaxEntries);

    std::string huge = "%2Fa?Version=1#";
    huge.resize(20u << 20, '#');
    std::string hugeUris = "file:///a\n";
    hugeUris.resize(20u << 20, '\n');
    const GaDragDropData refused(
        Board({{GaPasteboardType::kContents, huge}, {GaPasteboardType::kFileNames, hugeUris}}).get(), true);
    EXPECT_TRUE(refused.hasContents);
    EXPECT_TRUE(refused.hasFilePaths);
    EXPECT_TRUE(refused.contents.empty());
    EXPECT_TRUE(refused.filePaths.empty());
}

} // namespace
