/*
 * Exercises a converter's text protocol at two levels: the parser is fed bytes straight from
 * strings, and whole conversions run shell scripts that print the same protocol from a child
 * process. Both levels report to a recorder, so a case can state its result code together with the
 * exact progress marks. The script's path is set through a static call and is therefore shared by
 * the whole process, which is why the fixture resets it after each test.
 */
#include "XpImageConverterZKVToKX2.h"
#include "XpPathUtil.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace
{

class Recorder : public IXpImageConverterZKVToKX2Progress
{
public:
    long OnProgress(double value) override
    {
        values.push_back(value);
        return 1; // not used: a conversion cannot be stopped from this side
    }
    std::vector<double> values;
};

// The protocol on a fixed string; `used` counts the bytes taken from it.
long Parse(const std::string& output, IXpImageConverterZKVToKX2Progress* progress, size_t* used)
{
    size_t at = 0;
    const long code = XpImageConverterZKVToKX2::ParseConverterOutput(
        [&](char& byte)
        {
            // Running out of string is a read failure with its own code. The parser hands it on
            // unless an "E" came first: "+\n+" gives 0x8103, but "E1" gives 0x8600.
            if (at >= output.size())
                return long{0x8103};
            byte = output[at++];
            return 0L;
        },
        progress);
    *used = at;
    return code;
}

TEST(ImageConverter, OutputProtocol)
{
    struct Case
    {
        std::string output;
        long code;
        std::vector<double> marks;
        size_t used; // bytes read; the rest must stay unread
    };
    // "+C+++" stops at "C" after 2 of its 5 bytes. Line breaks are taken but not counted, so
    // "+\n+\rC" uses 5 bytes for 2 marks. An "E" takes up to three more bytes, except that "EF" is
    // complete by itself: "EF102" ends after 2 bytes, "E999C" after 4.
    const std::vector<Case> cases = {
        {"+++C", 0, {1, 2, 3}, 4}, {"+C+++", 0, {1}, 2},        {"+\n+\rC", 0, {1, 2}, 5},
        {"xy+Cz", 0, {1}, 4},      {"E102", 0x810D, {}, 4},     {"++EF", 0x8602, {1, 2}, 4},
        {"EF102", 0x8602, {}, 2},  {"E201", 0x8602, {}, 4},     {"E205", 0x8602, {}, 4},
        {"E301", 0x8111, {}, 4},   {"E303", 0x8111, {}, 4},     {"E304", 0x8401, {}, 4},
        {"E401", 0x8111, {}, 4},   {"E403", 0x8111, {}, 4},     {"E999C", 0x8600, {}, 4},
        {"E200", 0x8600, {}, 4},   {"E206", 0x8600, {}, 4},     {"E404", 0x8600, {}, 4},
        {"E1", 0x8600, {}, 2},     {"E", 0x8600, {}, 1},        {"E12", 0x8600, {}, 3},
        {"E+++C", 0x8600, {}, 4}, // marks after "E" are digits that do not read as a number
        {"", 0x8103, {}, 0},       {"+\n+", 0x8103, {1, 2}, 3},
    };
    for (const Case& c : cases)
    {
        Recorder recorder;
        size_t used = 0;
        EXPECT_EQ(Parse(c.output, &recorder, &used), c.code) << c.output;
        EXPECT_EQ(recorder.values, c.marks) << c.output;
        EXPECT_EQ(used, c.used) << c.output;

        size_t usedWithout = 0;
        // Progress is optional: a null pointer must change neither the code nor the number of
        // bytes taken.
        EXPECT_EQ(Parse(c.output, nullptr, &usedWithout), c.code) << c.output << " without progress";
        EXPECT_EQ(usedWithout, c.used) << c.output;
    }
}

TEST(ImageConverter, ReadFailureEndsTheOutput)
{
    Recorder recorder;
    int calls = 0;
    const long code = XpImageConverterZKVToKX2::ParseConverterOutput(
        [&](char& byte)
        {
            // The byte is filled in even on the failing third call, so a parser that looked at it
            // before checking the code would record a third mark.
            byte = '+';
            return ++calls < 3 ? 0L : 0x8104L;
        },
        &recorder);
    EXPECT_EQ(code, 0x8104);
    EXPECT_EQ(recorder.values, (std::vector<double>{1, 2}));
}

class ImageConverterProcess : public ::testing::Test
{
protected:
    // The path outlives the test object; without this call a later test would still be pointed at
    // this test's script.
    void TearDown() override { XpImageConverterZKVToKX2::SetConverterPathForTesting(""); }

    // A shell script standing in for the converter program.
    std::string Script(const std::string& body)
    {
        const std::string path = m_folder.Path("converter.sh");
        EXPECT_TRUE(xptest::WriteFile(path, "#!/bin/sh\n" + body + "\n"));
        EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
        XpImageConverterZKVToKX2::SetConverterPathForTesting(path.c_str());
        return path;
    }
    // The scripts never read the source, so its content is arbitrary; it only has to exist.
    std::string Source()
    {
        const std::string path = m_folder.Path("IMG_0001.ZRW");
        EXPECT_TRUE(xptest::WriteFile(path, "first generation"));
        return path;
    }

    xptest::TempFolder m_folder{"imageconverter"};
};

TEST_F(ImageConverterProcess, ChildEndings)
{
    struct Case
    {
        const char* what;
        std::string body;
        long code;
        std::vector<double> marks;
    };
    // Shows which of output and exit status wins. Exit 127 overrules a "C" (0x8200), but an error
    // report overrules exit 127 (E102 stays 0x810D). Output that stops early is 0x8103 for exit 0
    // and exit 3 alike, while death by a signal makes it 0x8200.
    const std::vector<Case> cases = {
        {"marks then complete", "printf '+'; printf '+\\n'; printf '+C'; exit 0", 0, {1, 2, 3}},
        {"a mark then the end, exit 0", "printf '+'; exit 0", 0x8103, {1}},
        {"a mark then the end, exit 3", "printf '+'; exit 3", 0x8103, {1}},
        {"complete, then exit 127", "printf C; exit 127", 0x8200, {}},
        {"killed by a signal", "printf '+'; kill -9 $$", 0x8200, {1}},
        {"an error report", "printf '++E304'; exit 0", 0x8401, {1, 2}},
        {"an error report, then exit 127", "printf E102; exit 127", 0x810D, {}},
        {"a format report", "printf EF; exit 0", 0x8602, {}},
    };
    const std::string source = Source();
    for (const Case& c : cases)
    {
        Script(c.body);
        Recorder recorder;
        XpImageConverterZKVToKX2 converter;
        EXPECT_EQ(converter.Convert(source.c_str(), m_folder.Path("out.KX2").c_str(), &recorder), c.code)
            << c.what;
        EXPECT_EQ(recorder.values, c.marks) << c.what;
    }
}

TEST_F(ImageConverterProcess, ArgumentsAreSourceThenTarget)
{
    const std::string seen = m_folder.Path("arguments");
    // "$#" proves that exactly two arguments arrive, and the "C" lets the conversion succeed.
    Script("printf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > '" + seen + "'; printf C");
    const std::string source = Source();
    const std::string target = m_folder.Path("IMG_0001.KX2");
    XpImageConverterZKVToKX2 converter;
    EXPECT_EQ(converter.Convert(source.c_str(), target.c_str(), nullptr), 0);
    EXPECT_EQ(xptest::ReadFile(seen), "2|" + source + "|" + target);
}

TEST_F(ImageConverterProcess, MissingSourceOrProgram)
{
    // The script would create this file, so its absence shows that a missing source is noticed
    // before a child starts.
    const std::string marker = m_folder.Path("launched");
    Script("touch '" + marker + "'; printf C");
    XpImageConverterZKVToKX2 converter;
    EXPECT_EQ(
        converter.Convert(m_folder.Path("missing.ZRW").c_str(), m_folder.Path("t.KX2").c_str(), nullptr),
        0x8105);
    EXPECT_FALSE(std::filesystem::exists(marker));

    XpImageConverterZKVToKX2::SetConverterPathForTesting(m_folder.Path("no-such-program").c_str());
    XpImageConverterZKVToKX2 second;
    EXPECT_EQ(second.Convert(Source().c_str(), m_folder.Path("t.KX2").c_str(), nullptr), 0x8105);
}

// Needs the path without a script set, hence no fixture; after the process tests it relies on
// their reset.
TEST(ImageConverter, ProgramLiesInTheResourceFolder)
{
    XpImageConverterZKVToKX2 converter;
    const std::string resources = XpPathUtil::GetPath(XpPathUtil::PathResources, false).GetBuffer();
    EXPECT_EQ(std::string(converter.getConverterPath().GetBuffer()), resources + "/mrcmrconv");
}

} // namespace
