// Drag and clipboard data: the private item list and the file names, written and read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowserViewManager.h"
#include "GaDragDropData.h"
#include "GaPreferenceFolders.h"
#include "GaTestSupport.h"
#include "GfControlTestSupport.h"
#include "GfTestApp.h"
#include "MirealSource.h"
#include "RootWindow.h"
#include "WorkspaceManager.h"
#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"
#include "XpPixmap.h"
#include "plat/DragDrop.h"
#include "plat/Pasteboard.h"

namespace
{

using gatest::S;
using Text = XpStringT<char>;

// Types are declared in one pass and filled in a second, in the order of the blocks, so a case
// controls which type is offered first. The bytes come from the string's full length, so embedded
// NULs are kept. No blocks gives a board that offers nothing.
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

// Joins the first path of a key and its version, so one string comparison checks both: "/tmp/b
// c.jpg" with version 2 becomes "/tmp/b c.jpg@2".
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
    // The names contain a space, "#", "%" and "?", which collide with the separators and escapes
    // of the two formats.
    const std::vector<Text> paths{S("/tmp/a.jpg"), S("/tmp/b c.jpg"), S("/tmp/x#1%?.jpg")};
    // Versions pair with paths by position, so 12 belongs to the third path.
    const std::string contents = GaDragDropFormat::EncodeContents(paths, {0, 2, 12});
    // An entry is the escaped path, its parameters after a raw "?", and a closing "#". In the
    // third path "#", "%" and "?" turn into %23, %25 and %3F, so they can't be taken for
    // separators. Slashes are escaped here, unlike in the file names below.
    EXPECT_EQ(contents, "%2Ftmp%2Fa.jpg?Command=1&Version=0#%2Ftmp%2Fb%20c.jpg?Command=1&Version=2#"
                        "%2Ftmp%2Fx%231%25%3F.jpg?Command=1&Version=12#");
    const std::string uris = GaDragDropFormat::EncodeFileNames(paths);
    EXPECT_EQ(uris, "file:///tmp/a.jpg\r\nfile:///tmp/b%20c.jpg\r\nfile:///tmp/x%231%25%3F.jpg\r\n");

    // The board is a temporary that this statement releases, so the checks below see just what the
    // constructor copied out. The empty TIFF block comes first to show that the lists are found by
    // type, not by position.
    const GaDragDropData data(
        Board({{GaPasteboardType::kTIFF, ""}, {GaPasteboardType::kFileNames, uris}, {GaPasteboardType::kContents, contents}})
            .get(),
        true);
    EXPECT_TRUE(data.hasContents);
    EXPECT_TRUE(data.hasFilePaths);
    // The pane and the drop point are not part of the pasteboard data; they start at these
    // defaults for the drop target to fill in.
    EXPECT_EQ(data.paneIndex, -1);
    EXPECT_EQ(data.dropPoint.x, 0);
    EXPECT_EQ(Paths(data.contents),
              (std::vector<std::string>{"/tmp/a.jpg@0", "/tmp/b c.jpg@2", "/tmp/x#1%?.jpg@12"}));
    EXPECT_EQ(Paths(data.filePaths), (std::vector<std::string>{"/tmp/a.jpg", "/tmp/b c.jpg", "/tmp/x#1%?.jpg"}));

    // A null pasteboard is accepted and gives an empty object. The pane index is set to 3 first,
    // so that its return to -1 shows the assignment copies that field too.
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
        // Passed as the second constructor argument: when false, the flags are still set from the
        // offered types but both lists stay empty.
        bool read;
        bool files, items, supported;
        std::size_t fileCount, itemCount;
    };
    // One file-name or item type is enough for supported data. Plain text that happens to hold a
    // file URI doesn't count, nor does a picture alone.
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
    // Reading from a null pasteboard leaves the earlier results as they were: the one file and its
    // flag survive, and the item flag stays false.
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
    // Traced by entry: "x" is relative and dropped; "/y" is accepted without a Command, its
    // version capped at 2147483647; the empty entry between the two "#" is skipped; the escaped
    // NUL ends the third path, leaving "/z".
    EXPECT_EQ(Paths(GaDragDropFormat::DecodeContents("x?Command=1&Version=3#%2Fy?Version=99999999999#"
                                                     "#%2Fz%00?Version=1#")),
              (std::vector<std::string>{"/y@2147483647", "/z@1"}));
    // The explicit length of 15 keeps the raw NUL in the string, which a plain literal would end
    // at. A raw NUL yields no entry, whereas the escaped one above merely shortened its path.
    EXPECT_TRUE(GaDragDropFormat::DecodeContents(std::string("/a\0b?Version=1#", 15)).empty());

    // Accepted are an empty host or localhost, a scheme in capitals, "file:/" with a single slash,
    // LF or CRLF endings and a last line without one. Dropped are comments, other hosts, relative
    // paths, other schemes, %00, the broken escape "%2.", a query, a bare path and the blank line.
    EXPECT_EQ(Paths(GaDragDropFormat::DecodeFileNames("# comment\r\nfile://localhost/l%C3%A4.jpg\nFILE:/b.jpg\r\n"
                                                      "file://host/c.jpg\nfile:d.jpg\nhttp:///e.jpg\n"
                                                      "file:///f%00.jpg\nfile:///g%2.jpg\nfile:///h?q\n"
                                                      "/i.jpg\n\nfile:///last.jpg")),
              (std::vector<std::string>{"/l\xC3\xA4.jpg", "/b.jpg", "/last.jpg"}));

    // Entry counts are cut, oversized blocks refused whole.
    std::string many;
    std::string manyUris;
    // This makes 3,000,000 bytes of items and 2,000,000 bytes of file names, far below the 20 MiB
    // blocks further down, so it is the entry limit that cuts these lists.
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
    // The filler adds empty entries, and newlines do the same for the file names. Each block still
    // starts with one valid entry, so an empty result means the block was refused, not that it
    // held nothing to read.
    huge.resize(20u << 20, '#');
    std::string hugeUris = "file:///a\n";
    hugeUris.resize(20u << 20, '\n');
    const GaDragDropData refused(
        Board({{GaPasteboardType::kContents, huge}, {GaPasteboardType::kFileNames, hugeUris}}).get(), true);
    // The flags follow the offered types, so they are true even though the data was refused. Code
    // that needs entries must look at the lists.
    EXPECT_TRUE(refused.hasContents);
    EXPECT_TRUE(refused.hasFilePaths);
    EXPECT_TRUE(refused.contents.empty());
    EXPECT_TRUE(refused.filePaths.empty());
}

// Items of the program's database with the workspace manager, in a UI application for the drag's control.
class MirealSourceTest : public GfTestApp
{
protected:
    void SetUp() override
    {
        GfTestApp::SetUp();
        // TMPDIR already points at this folder, but nothing has created it until now.
        std::filesystem::create_directories(folder.Path("tmp"));
        app = std::make_unique<gatest::StoreApplication<gatest::KeepingAccessor>>();
        app->initialize();
        ASSERT_NE(app->Database(), nullptr);
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
        WorkspaceManager::ConstructGlobalManager();
    }
    // Undoes SetUp in reverse. Posted notices are waited for while the application still exists,
    // because its notification manager delivers them. Some tests release the workspace manager
    // themselves, so the release here can be the second one.
    void TearDown() override
    {
        WorkspaceManager::ReleaseGlobalManager();
        // A runner set by a test captures that test's locals by reference, and they are gone by
        // now.
        plat::DragSource::SetRunner(nullptr);
        gatest::WaitForPostedNotices(*app->GetNotificationManager());
        app.reset();
        GfTestApp::TearDown();
    }

    // A JPEG in the database; with a thumbnail of 4 x 2 pixels of distinct colours when asked.
    PreviewKey Add(const std::string& name, bool withThumbnail, long version = -1)
    {
        const std::string path = folder.Path(name);
        gatest::WriteJpeg(path);
        EXPECT_TRUE(app->Database()->InsertContent(S(path)));
        const HbCTP ctp = GaDatabaseAccessor::constructCTPFromPath(S(path));
        if (withThumbnail)
        {
            XpSharedPtr<HbContents> item = app->Database()->ContentsGet(ctp);
            thumbnail = XpSharedPtr<XpPixmapBase>(new XpPixmapCache);
            EXPECT_EQ(thumbnail->Create(4, 2), 0);
            auto* image = static_cast<XpBitmapImage*>(thumbnail->GetPrivateHandle());
            // Each pixel encodes its position, so a swapped axis or wrong stride shows up: x = 3,
            // y = 1 holds 30, 101, 200, 255. Rows are stepped by m_rowBytes rather than width
            // times four.
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    std::uint8_t* pixel = image->m_data + y * image->m_rowBytes + x * 4;
                    pixel[0] = static_cast<std::uint8_t>(10 * x);
                    pixel[1] = static_cast<std::uint8_t>(100 + y);
                    pixel[2] = 200;
                    pixel[3] = 255;
                }
            // The item needs a version 0 to be current, since the thumbnail is stored for that
            // index.
            item->SetVersionCount(1);
            item->SetVersionCurrent(0);
            item->SetThumbnail(thumbnail, 0); // held weakly: the test keeps it
        }
        return PreviewKey(ctp, version);
    }

    std::shared_ptr<MirealSource> Source(const std::vector<PreviewKey>& keys)
    {
        return MirealSource::initWithImageVectorPtr(XpSharedPtr<MirealSource::Items>(new MirealSource::Items(keys)));
    }

    // Must stay the first of these members: the environment below is built from its paths, and
    // members are initialised in declaration order.
    xptest::TempFolder folder{"gadrag"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Path("tmp")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"XDG_CACHE_HOME", folder.Path("cache")}};
    std::unique_ptr<gatest::StoreApplication<gatest::KeepingAccessor>> app;
    // Owns the picture that the item refers to weakly. A second Add with a thumbnail replaces it
    // and gives up the hold on the first.
    XpSharedPtr<XpPixmapBase> thumbnail;
};

TEST_F(MirealSourceTest, GeneratedDataNamesTheItemsAndLeavesThePictureForLater)
{
    const PreviewKey a = Add("a.jpg", true, 0);
    const PreviewKey b = Add("b c.jpg", false, 2);
    std::shared_ptr<MirealSource> source = Source({a, b});
    const auto board = source->generateData(plat::NewPasteboard());
    EXPECT_EQ(board->Types(), (std::vector<std::string>{GaPasteboardType::kTIFF, GaPasteboardType::kFileNames,
                                                        GaPasteboardType::kContents}));
    const std::string root = folder.Root();
    const auto text = [&](const char* type)
    {
        const auto bytes = board->Data(type);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    };
    // The root goes into the URI unescaped, so this holds as long as the temporary folder's path
    // has no characters that need escaping.
    EXPECT_EQ(text(GaPasteboardType::kFileNames),
              "file://" + root + "/a.jpg\r\nfile://" + root + "/b%20c.jpg\r\n");
    const GaDragDropData read(board.get(), true);
    EXPECT_EQ(Paths(read.contents), (std::vector<std::string>{root + "/a.jpg@0", root + "/b c.jpg@2"}));
    EXPECT_EQ(Paths(read.filePaths), (std::vector<std::string>{root + "/a.jpg", root + "/b c.jpg"}));

    // The pasteboard keeps the source: the picture is produced from what is held now, as a TIFF.
    const std::weak_ptr<MirealSource> watched = source;
    // Drops the test's own reference; from here the pasteboard alone keeps the source alive.
    source.reset();
    EXPECT_FALSE(watched.expired());
    const auto tiff = board->Data(GaPasteboardType::kTIFF);
    ASSERT_TRUE(tiff);
    XpMemoryFile file(const_cast<std::uint8_t*>(tiff->data()), static_cast<long long>(tiff->size()), false);
    XpImageIoTiff reader;
    std::unique_ptr<XpPixmapRGB8> decoded(reader.LoadSpecifiedPixmapType<XpPixmapRGB8>(&file, 0, nullptr));
    ASSERT_TRUE(decoded);
    EXPECT_GT(decoded->Width(), 0);
    // Declaring a new set of types replaces the offer, and the board lets go of its source.
    board->DeclareTypes({});
    EXPECT_TRUE(watched.expired());

    // Without a picture of the file (it is gone) or a thumbnail, or without the manager, none is handed over.
    std::filesystem::remove(folder.Path("b c.jpg"));
    EXPECT_FALSE(Source({b})->generateData(plat::NewPasteboard())->Data(GaPasteboardType::kTIFF));
    // The data is offered while the manager exists and asked for after its release. The thumbnail
    // of this item is still held, so the missing manager is what leaves the picture out.
    const auto orphan = Source({a})->generateData(plat::NewPasteboard());
    WorkspaceManager::ReleaseGlobalManager();
    EXPECT_FALSE(orphan->Data(GaPasteboardType::kTIFF));
}

TEST_F(MirealSourceTest, DragShowsTheFirstThumbnailHalfTransparentAndOffersCopyAndLink)
{
    EXPECT_EQ(MirealSource::draggingSourceOperationMaskForLocal(true), 3u);
    EXPECT_EQ(MirealSource::draggingSourceOperationMaskForLocal(false), 3u);

    const PreviewKey bare = Add("bare.jpg", false);
    const MirealSource::DragPicture none = Source({bare})->dragPicture();
    EXPECT_EQ(none.image.width, 1);
    EXPECT_EQ(none.image.height, 1);
    EXPECT_TRUE(none.image.rgba.empty());

    const PreviewKey shown = Add("shown.jpg", true);
    const MirealSource::DragPicture picture = Source({shown, bare})->dragPicture();
    EXPECT_EQ(picture.image.width, 4);
    EXPECT_EQ(picture.image.height, 2);
    // The hot spot is the middle of the picture: half of 4 x 2.
    EXPECT_EQ(picture.hotSpot, (plat::ViewPoint{2, 1}));
    ASSERT_EQ(picture.image.rgba.size(), 32u);
    // The last pixel, x = 3 and y = 1, starts at (1 * 4 + 3) * 4 = 28. Its colours are unchanged
    // and not multiplied by the alpha, which alone drops from 255 to 128.
    EXPECT_EQ((std::vector<int>(picture.image.rgba.begin() + 28, picture.image.rgba.end())),
              (std::vector<int>{30, 101, 200, 128}));
    for (std::size_t i = 3; i < 32; i += 4)
        EXPECT_EQ(picture.image.rgba[i], 128);
    // The thumbnail itself keeps its opacity.
    EXPECT_EQ(static_cast<XpBitmapImage*>(thumbnail->GetPrivateHandle())->m_data[3], 255);

    // The drag itself, from a shown control; an item without a thumbnail still drags.
    gftest::RootHarness<gftest::RecordingControl> window(200, 100);
    std::vector<std::string> seen;
    // The runner takes the place of the interactive drag: it inspects what is offered and returns
    // the operation the drop would have chosen.
    plat::DragSource::SetRunner(
        [&](const plat::DragSource& drag, const plat::Pasteboard& offered)
        {
            seen = offered.Types();
            EXPECT_EQ(drag.AllowedOperations(), plat::kDragOperationCopy | plat::kDragOperationLink);
            EXPECT_EQ(drag.Image().width, 1);
            EXPECT_TRUE(GaDragDropData(&offered, true).contents.size() == 1);
            return plat::kDragOperationCopy;
        });
    EXPECT_TRUE(Source({bare})->startDragDropWithView(window.root));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_FALSE(Source({bare})->startDragDropWithView(XpSharedPtr<GfControl>()));
    // The browser's own entry has no thumbnail control yet: nothing is dragged, and it answers true.
    seen.clear();
    // The list was cleared just before, so a drag that did start would fill it again; the true
    // answer alone doesn't tell.
    EXPECT_TRUE(WorkspaceManager::GetInstance()->getBrowserViewManager()->contentsBeginExternalDragDrop({bare}));
    EXPECT_TRUE(seen.empty());
    WorkspaceManager::ReleaseGlobalManager();
    // The control is valid here, so the refusal comes from the missing manager.
    EXPECT_FALSE(Source({bare})->startDragDropWithView(window.root));
}

TEST_F(MirealSourceTest, CopyFillsTheGeneralPasteboard)
{
    const PreviewKey a = Add("a.jpg", false, 1);
    // Clears what an earlier test may have left on the shared pasteboard, so the entry read below
    // must come from this copy.
    plat::SetGeneralPasteboard(nullptr);
    WorkspaceManager::GetInstance()->getBrowserViewManager()->contentsBeginCopyPaste({a});
    const GaDragDropData read(plat::GeneralPasteboard().get(), true);
    EXPECT_EQ(Paths(read.contents), std::vector<std::string>{folder.Root() + "/a.jpg@1"});
    // The general pasteboard is shared beyond this test, so it is emptied before TearDown takes
    // the manager and the database away.
    plat::SetGeneralPasteboard(nullptr);
}

} // namespace
