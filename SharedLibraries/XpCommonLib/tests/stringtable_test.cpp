#include "XpStringsManager.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "XpErrors.h"
#include "XpFileErrors.h"
#include "XpImageErrors.h"
#include "XpIniErrors.h"
#include "XpTestSupport.h"
#include "XpThreadErrors.h"
#include "plat/StandardFolders.h"

namespace
{

std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

const char* const kTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>Menu</key>
    <dict>
        <key>Cancel</key><string>Cancel</string>
        <key>Close</key><string>::Cancel</string>
        <key>Quit</key><string>::Missing</string>
        <key>Other</key><string>Menu item</string>
        <key>Sub</key>
        <dict>
            <key>Name</key><string>Submenu</string>
            <key>Deep</key><string>Deep item</string>
        </dict>
        <key>Number</key><integer>3</integer>
    </dict>
    <key>Strings</key>
    <dict>
        <key>Common</key>
        <dict>
            <key>OK</key><string>OK</string>
            <key>Yes</key><string>::/Menu/Close</string>
        </dict>
        <key>NoName</key>
        <dict>
            <key>Item</key><string>item</string>
        </dict>
        <key>Empty</key><string></string>
    </dict>
    <key>Errors</key>
    <dict>
        <key>File</key>
        <dict>
            <key>3</key><string>End of file</string>
            <key>4</key><string>::3</string>
            <key>Other</key><string>File error</string>
        </dict>
    </dict>
    <key>Buttons</key>
    <dict>
        <key>OK</key><string>::/Strings/Common/OK</string>
        <key>Missing</key><string>::/Strings/Common/Missing</string>
    </dict>
    <key>Title</key><string>::Caption</string>
    <key>Plain</key><string>Plain text</string>
    <key>Loops</key>
    <dict>
        <key>Self</key><string>::Self</string>
        <key>A</key><string>::/Loops/B</string>
        <key>B</key><string>::/Loops/A</string>
        <key>C</key><string>::D</string>
        <key>D</key><string>::/Loops/C</string>
        <key>Other</key><string>::Unknown</string>
    </dict>
</dict>
</plist>
)";

class StringTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = write("Strings.xml", kTable);
        ASSERT_EQ(m_table.Initialize(m_path.c_str()), 0);
    }

    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = m_folder.Path(name);
        xptest::WriteFile(path, content);
        return path;
    }

    xptest::TempFolder m_folder{"strings"};
    std::string m_path;
    XpStringsManager m_table;
};

TEST_F(StringTable, GroupAndKeyWithOtherAndReferences)
{
    struct Case
    {
        const char* group;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"Menu", "Cancel", "Cancel"},
        {"Menu", "Missing", "Menu item"},    // the group's Other
        {"Menu", "Sub", "Menu item"},        // a dictionary is not a text here
        {"Menu", "Number", "Menu item"},     // nor is a number
        {"Menu", "Sub/Deep", "Deep item"},   // a key may be a path below the group
        {"Menu", "Close", "Cancel"},         // "::" stays in the group
        {"Menu", "Quit", "Menu item"},       // ... and gets its Other
        {"Strings/Common", "OK", "OK"},      // a group may be a path
        {"Strings/Common", "Missing", ""},   // no Other
        {"Strings/Common", "Yes", "Cancel"}, // "::/" through the root, then "::"
        {"Buttons", "OK", "OK"},
        {"Buttons", "Missing", ""}, // "::/" has no fallback
        {"Errors/File", "3", "End of file"},
        {"Errors/File", "4", "End of file"},
        {"Errors/File", "9", "File error"},
        {"Errors", "File", ""}, // no Other in Errors
        {"Plain", "x", ""},     // the group is not a dictionary
        {"Nowhere", "x", ""},
        {"Strings", "Empty", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(m_table.FindString(c.group, c.key)), c.text) << c.group << " " << c.key;
}

TEST_F(StringTable, PathsWithNameAndReferences)
{
    struct Case
    {
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {"Menu/Cancel", "Cancel"},
        {"Menu/Close", "Cancel"}, // "::" takes the path's folder as the group
        {"Menu/Missing", ""},     // no Other in the path form
        {"Menu/Sub", "Submenu"},  // a dictionary's Name
        {"Strings/NoName", ""},   // a dictionary without Name
        {"Strings/Common/Yes", "Cancel"},
        {"Errors/File/4", "End of file"},
        {"Errors/File/9", ""},
        {"Title", "::Caption"}, // no group to resolve in: the text as it stands
        {"Plain", "Plain text"},
        {"Menu/Number", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(m_table.FindString(c.path)), c.text) << c.path;
}

TEST_F(StringTable, ReferenceCyclesEndWithTheEmptyText)
{
    for (const char* key : {"Self", "A", "B", "C", "D", "Unknown"})
    {
        EXPECT_EQ(S(m_table.FindString("Loops", key)), "") << key;
        EXPECT_EQ(S(m_table.FindString((std::string("Loops/") + key).c_str())), "") << key;
    }
    // Lookups go on working after a cycle.
    EXPECT_EQ(S(m_table.FindString("Menu", "Close")), "Cancel");
}

TEST_F(StringTable, ExistingTagsAndTheList)
{
    EXPECT_TRUE(m_table.IsExistsTag("Strings/NoName"));
    EXPECT_TRUE(m_table.IsExistsTag("Menu/Number"));
    EXPECT_TRUE(m_table.IsExistsTag("Strings/Empty"));
    EXPECT_FALSE(m_table.IsExistsTag("Menu/Missing"));
    EXPECT_FALSE(m_table.IsExistsTag(nullptr));

    XpStringsManager second;
    ASSERT_EQ(second.Initialize(write("Second.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
    <key>Strings</key><dict><key>Empty</key><string>from the second</string></dict>
    <key>Menu</key><dict><key>Extra</key><string>Extra</string></dict>
</dict></plist>
)")
                                    .c_str()),
              0);

    XpStringsManagerList list;
    EXPECT_EQ(S(list.FindString("Menu", "Cancel")), "");
    EXPECT_EQ(list.Entry(&m_table), 0);
    EXPECT_EQ(list.Entry(&second), 0);
    EXPECT_EQ(S(list.FindString("Strings/Empty")), "from the second");
    EXPECT_EQ(S(list.FindString("Strings", "Empty")), "from the second");
    EXPECT_EQ(S(list.FindString("Menu", "Cancel")), "Cancel");
    // The first table's Other answers before the second table is asked.
    EXPECT_EQ(S(list.FindString("Menu", "Extra")), "Menu item");
    EXPECT_EQ(S(list.FindString("Menu/Extra")), "Extra");

    EXPECT_TRUE(list.IsExistsTag("Menu/Sub"));
    EXPECT_FALSE(list.IsExistsTag("Strings/NoName")); // no Name: no text
    EXPECT_FALSE(list.IsExistsTag("Menu/Number"));
    EXPECT_TRUE(list.IsExistsTag("Strings/Empty")); // the second table has a text
    EXPECT_FALSE(list.IsExistsTag("Menu/Missing"));
}

TEST_F(StringTable, InitializeReplacesTheContent)
{
    EXPECT_EQ(m_table.Initialize(m_folder.Path("missing.xml").c_str()), 0x8105);
    EXPECT_EQ(S(m_table.FindString("Menu", "Cancel")), "");
    EXPECT_EQ(m_table.Initialize(write("bad.xml", "not a property list").c_str()), 0x8504);

    ASSERT_EQ(m_table.Initialize(m_path.c_str()), 0);
    ASSERT_EQ(m_table.Initialize(write("small.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Only</key><string>one</string></dict></plist>
)")
                                     .c_str()),
              0);
    EXPECT_EQ(S(m_table.FindString("Only")), "one");
    EXPECT_FALSE(m_table.IsExistsTag("Menu"));
}

// The suite's own tables, as the build copies them beside its programs.
std::string resourceFolder()
{
#ifdef XP_BUILD_RESOURCES_DIR
    return XP_BUILD_RESOURCES_DIR;
#else
    return XP_TEST_DATA_DIR "/../../../../Resources";
#endif
}

TEST(SuiteStringTables, LoadAndHoldEveryErrorText)
{
    const std::string folder = resourceFolder();
#ifdef XP_BUILD_RESOURCES_DIR
    // A program built into the build folder finds them through the standard folders.
    const std::string buildFolder = folder.substr(0, folder.rfind('/'));
    EXPECT_EQ(plat::ResourceFolderFor(buildFolder + "/program"), folder);
#endif

    XpStringsManager browser;
    EXPECT_EQ(browser.Initialize((folder + "/Strings_GA.xml").c_str()), 0);
    XpStringsManager lenses;
    ASSERT_EQ(lenses.Initialize((folder + "/LensTable.xml").c_str()), 0);
    EXPECT_TRUE(lenses.IsExistsTag("LensTable"));
    XpStringsManager common;
    ASSERT_EQ(common.Initialize((folder + "/Strings.xml").c_str()), 0);

    const char* const categories[] = {"Generic", "File", "Thread", "", "Memory", "Ini", "DocumentRead"};
    const long codes[] = {
        xperrGeneric,
        xperrFileNotImplemented,
        xperrFileOther,
        xperrFileBadPath,
        xperrFileInvalidArgument,
        xperrFileEndOfFile,
        xperrFileNotFound,
        xperrFileNoParent,
        xperrFileAlreadyOpen,
        xperrFileAccessDenied,
        xperrFileNoSpace,
        xperrFileExists,
        xperrFileTooManyOpen,
        xperrFileOpenFailed,
        xperrFileNotOpen,
        xperrFileDeleteFailed,
        xperrFileReadFailed,
        xperrFileWriteFailed,
        xperrFileMakeDirFailed,
        xperrFileCopyFailed,
        xperrFileMoveFailed,
        xperrFileCancelled,
        xperrFileNotSupported,
        xperrFileDirNotEmpty,
        xperrFileNotRegular,
        xperrThreadFailure,
        xperrTimeout,
        xperrNotPermitted,
        xperrSchedNotSupported,
        xperrNoSystemSemaphore,
        xperrJoinSelf,
        xperrInvalidArgument,
        xperrSchedRejected,
        xperrNoMemory,
        xperrIniSaveFailed,
        xperrIniNotApplicable,
        xperrIniNoElement,
        xperrIniNotPropertyList,
        xperrIniUnknownNodeType,
        xperrIniKeyExists,
        xperrIniIntOutOfRange,
        xperrImageGeneric,
        xperrImageTagNotFound,
        xperrImageBadFormat,
        xperrImageBadTagValue,
        xperrImageBadParameter,
        xperrImageNotSupported,
        xperrImageNoSoftwareName,
        xperrImageCancelled,
    };
    for (const long code : codes)
    {
        const std::string group = std::string("Errors/") + categories[(code >> 8) & 0x7F];
        const std::string key = std::to_string(code & 0x3F);
        EXPECT_TRUE(common.IsExistsTag((group + "/" + key).c_str())) << std::hex << code;
        const std::string text = S(common.FindString(group.c_str(), key.c_str()));
        EXPECT_FALSE(text.empty()) << std::hex << code;
        // The texts are printf formats whose callers pass one name: a "%" other than one "%s" would
        // read an argument that is not there.
        const std::size_t name = text.find("%s");
        EXPECT_EQ(text.find('%', name == std::string::npos ? 0 : name + 2), std::string::npos) << text;
    }
    for (const char* category : categories)
    {
        if (*category == '\0')
            continue;
        const std::string group = std::string("Errors/") + category;
        EXPECT_FALSE(S(common.FindString((group + "/Other").c_str())).empty()) << category;
        EXPECT_FALSE(S(common.FindString(group.c_str(), "63")).empty()) << category;
    }
}

// Every text the programs ask for by a written key is in the tables they ship: a missing one shows as an
// empty line. The keys are read from the sources, so a new message cannot be forgotten.
TEST(SuiteStringTables, EveryKeyTheSourcesAskForIsShipped)
{
    const std::filesystem::path root = (std::filesystem::path(XP_TEST_DATA_DIR) / "../../../..").lexically_normal();
    const std::string folder = resourceFolder();
    std::vector<std::unique_ptr<XpStringsManager>> tables;
    for (const char* name : {"Strings.xml", "Strings_GA.xml"})
    {
        tables.push_back(std::make_unique<XpStringsManager>());
        ASSERT_EQ(tables.back()->Initialize((folder + "/" + name).c_str()), 0) << name;
    }
    // A key in quotes, or a group and its key as the two first arguments; a key opening a braced pair is
    // a whole key with its value beside it (a table written for a test run), not a group.
    const std::regex written(R"re((\{\s*)?"((?:Errors|Messages|Strings|Warnings)/[A-Za-z0-9_/]*[A-Za-z0-9_])"(\s*,\s*"([A-Za-z0-9_]+)")?)re");
    std::map<std::string, std::string> keys; // key -> a file that asks for it
    for (const char* part : {"SharedLibraries", "Applications", "Platform", "tools"})
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / part))
        {
            const std::string path = entry.path().string();
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h") ||
                path.find("/tests/") != std::string::npos)
                continue;
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), written), end; it != end; ++it)
                keys.emplace((*it)[2].str() + ((*it)[4].matched && !(*it)[1].matched ? "/" + (*it)[4].str() : ""), path);
        }
    }
    EXPECT_GT(keys.size(), 30u) << "the sources were not found under " << root;
    EXPECT_EQ(keys.count("Errors/DocumentRead/NonSupportedFile"), 1u);
    for (const auto& [key, path] : keys)
    {
        // A written key names a text, or a group whose texts the code completes (a dialog's strings base).
        bool shipped = false;
        for (const auto& table : tables)
            shipped = shipped || table->IsExistsTag(key.c_str());
        EXPECT_TRUE(shipped) << key << " (asked for in " << path << ")";
    }
}

} // namespace
