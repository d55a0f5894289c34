/*
 * Checks how XpFormatChecker sorts files into numeric type codes and which of those codes it lists
 * as supported. Paths are built in a temporary folder and passed through Quickly, which shows that
 * the name's extension decides unless the path is an existing folder. Further tests cover the JPEG
 * and TIFF name checks, the filtering of candidate lists, and the layout of the codes in
 * xpKnownFileTypes. The tests share no state, as each one that needs a folder makes its own.
 */
#include "XpFormatChecker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

namespace
{

class TempFolder
{
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would be created directly under
        // the root.
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/filetype-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that
        // ends in a null character.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        m_path = ::mkdtemp(buffer.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

XpFileType Quickly(const std::string& path)
{
    return XpFormatChecker::GetFileTypeQuickly(XpStringT<char>(path.c_str()));
}

TEST(FileType, ByExtensionAlone)
{
    struct Case
    {
        const char* name;
        uint32_t code;
    };
    // Case is ignored, and the last extension counts: a.jpg.txt is unknown. So are jpg, which has
    // no dot, and dir.jpg/name, whose dot belongs to the folder part.
    const Case cases[] = {
        {"a.jpg", 0x10000100},        {"a.JPG", 0x10000100},  {"a.jpeg", 0x10000100},
        {"a.Jpe", 0x10000100},        {"a.thm", 0x10000105},  {"a.THM", 0x10000105},
        {"a.kx2", 0x10010402},        {"a.KXF", 0x10010401},  {"a.zrw", 0x10030401},
        {"a.mrw", 0x10020401},        {"a.tiff", 0x10000201}, {"a.TIF", 0x10000201},
        {"a.gif", 0x10000301},        {"a.mpg", 0x20001100},  {"a.MPEG", 0x20001100},
        {"a.m2p", 0x20021100},        {"a.m2t", 0x20021100},  {"a.mts", 0x20021100},
        {"a.m2ts", 0x20021100},       {"a.mmv", 0x20021103},  {"a.mp4", 0x20031100},
        {"a.avi", 0x20001200},        {"a.wmv", 0x20001301},  {"a.png", 0x01000000},
        {"a.modd", 0x01000000},       {"jpg", 0x01000000},    {"a.jpg.txt", 0x01000000},
        {"dir.jpg/name", 0x01000000},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        // Nothing is read: a missing file and a file that is not what its name says alike.
        EXPECT_EQ(Quickly(folder.Path(c.name)), c.code) << c.name;
    }
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the type is asked for.
    std::ofstream(folder.Path("text.jpg")) << "not a JPEG";
    EXPECT_EQ(Quickly(folder.Path("text.jpg")), 0x10000100u);
}

TEST(FileType, ExistingFolderIsAFolderWhateverItsName)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.Path("album.jpg"));
    EXPECT_EQ(Quickly(folder.Path("album.jpg")), 0x80000001u);
    EXPECT_EQ(Quickly(folder.Path("album.jpg/")), 0x80000001u);
    // An empty name gives the temporary folder's own path with a trailing slash.
    EXPECT_EQ(Quickly(folder.Path("")), 0x80000001u);
}

TEST(FileType, JpegAndTiffTests)
{
    for (const char* name : {"x.jpg", "x.JPEG", "x.jpe", "x.thm"})
    {
        EXPECT_TRUE(XpFormatChecker::IsJpegFileType(name)) << name;
        EXPECT_FALSE(XpFormatChecker::IsTiffFileType(name)) << name;
    }
    for (const char* name : {"x.tif", "x.TIFF"})
    {
        EXPECT_TRUE(XpFormatChecker::IsTiffFileType(name)) << name;
        EXPECT_FALSE(XpFormatChecker::IsJpegFileType(name)) << name;
    }
    // These include the empty name and x.jp, which is just the beginning of a known extension.
    for (const char* name : {"x.kxf", "x", "", "x.jp"})
    {
        EXPECT_FALSE(XpFormatChecker::IsJpegFileType(name)) << name;
        EXPECT_FALSE(XpFormatChecker::IsTiffFileType(name)) << name;
    }
}

TEST(FileType, SupportedFormats)
{
    const std::list<XpFileType> openable = {
        xpFileTypeJpeg,         xpFileTypeJpegMultiFrame,
        xpFileTypeJpegVariant3, xpFileTypeJpegVariant4,
        xpFileTypeTiff,         xpFileTypeKxf,
        xpFileTypeKx2,          xpFileTypeZrw,
    };
    // The GIF entry is not among the expected formats, so the comparison also proves that old
    // contents are dropped. List equality checks the order as well.
    std::list<XpFileType> supported = {xpFileTypeGif};
    XpFormatChecker::GetAllSupportedFormats(supported, "");
    EXPECT_EQ(supported, openable);

    // Candidates keep their order; the former contents go.
    XpFormatChecker::CheckSupportedFormat({xpFileTypeZrw, xpFileTypeMrw, xpFileTypeJpegByExtension,
                                           xpFileTypeJpeg, xpFileTypeAviMjpeg, xpFileTypeFolder,
                                           xpFileTypeJpegThumbnail, xpFileTypeKxf},
                                          supported, "any");
    // Three of the eight candidates remain. The extra parentheses keep the macro from splitting
    // its arguments at the commas inside the braces.
    EXPECT_EQ(supported, (std::list<XpFileType>{xpFileTypeZrw, xpFileTypeJpeg, xpFileTypeKxf}));
    XpFormatChecker::CheckSupportedFormat({}, supported, "");
    EXPECT_TRUE(supported.empty());
}

TEST(FileType, KnownCodesTable)
{
    // A wrong size stops the test here, before the fixed indexes below could reach past the end.
    ASSERT_EQ(std::size(xpKnownFileTypes), 23u);
    EXPECT_EQ(xpKnownFileTypes[0], 0x10000101u);
    EXPECT_EQ(xpKnownFileTypes[8], 0x10020401u);
    EXPECT_EQ(xpKnownFileTypes[21], 0x20000301u);
    EXPECT_EQ(xpKnownFileTypes[22], 0x01000000u);
    for (XpFileType code : xpKnownFileTypes)
    {
        // The top four bits hold the category: 0x20021100 gives 0x20000000. The code 0x01000000
        // gives 0, which is why the unknown type is allowed for separately.
        const uint32_t category = code & 0xF0000000u;
        EXPECT_TRUE(code == xpFileTypeUnknown || category == xpFileTypeCategoryStill ||
                    category == xpFileTypeCategoryMovie)
            << std::hex << code;
    }
    // Bits 8 to 15 hold the group. For 0x10010402, the code of a .kx2 name above, the shift gives
    // 0x100104 and the mask leaves 0x04.
    EXPECT_EQ((xpFileTypeAviDv >> 8) & 0xFF, xpFileTypeGroupAvi);
    EXPECT_EQ((xpFileTypeKx2 >> 8) & 0xFF, xpFileTypeGroupRaw);
}

} // namespace
