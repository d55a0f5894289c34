/*
 * Runs the mrcmrconv program and the XpImageConverterZKVToKX2 class on generated first-generation
 * raw files, then checks the KX2 file, the verdict and what is left in the folder. A test builds
 * bytes with rawfixture::MakeFirstGen, writes them to a temporary folder, converts them and reads
 * the target back through Parser, the TIFF classes or outside tools. The program reports in text,
 * 32 plus signs and a C for success or an E code for a failure, while the class returns a number.
 * The last test converts nothing: it writes seed files for a fuzz target when an environment
 * variable names a folder.
 */
#include "FirstGenFixture.h"
#include "MSequence.h"
#include "Parser.h"
#include "RawTiff.h"
#include "SorvikAdj.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpMemoryFile.h"
#include "XpPathUtil.h"
#include "XpProcess.h"
#include "XpTestSupport.h"
#include "Zrw.h"
#include "plat/AtomicFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace tavu_morvane;
using namespace vendor_transferred;
using rawfixture::Bytes;
using rawfixture::FirstGenExpected;
using rawfixture::FirstGenFile;
using rawfixture::FirstGenWord;

namespace
{

// Keeps the progress values in the order they arrive, so that a test can compare the whole
// sequence and notice a skipped, repeated or late step.
class Recorder : public IXpImageConverterZKVToKX2Progress
{
public:
    long OnProgress(double value) override
    {
        values.push_back(value);
        // With 0 returned each time, the conversion is expected to run through to its last mark.
        return 0;
    }
    std::vector<double> values;
};

// The path is copied into a std::string at once, so callers do not depend on the lifetime of what
// GetPath returns.
std::string Program()
{
    return std::string(XpPathUtil::GetPath(XpPathUtil::PathResources, false).GetBuffer()) + "/mrcmrconv";
}

// The program's whole output, run directly.
std::string RunDirectly(std::string const& source, std::string const& target)
{
    XpProcess process;
    // This text equals no verdict of the program, so a failed launch shows up as itself in the
    // comparison that follows.
    if (process.Launch(Program().c_str(), {source.c_str(), target.c_str()}, 0) != 0)
        return "(not launched)";
    std::string out;
    char buffer[256];
    // The pipe is drained before Wait: a program blocked on a full pipe would not exit. The chunk
    // is appended by its count because the buffer has no terminator.
    long long got = 0;
    while (process.ReadPipe(buffer, sizeof buffer, &got) == 0 && got > 0)
        out.append(buffer, size_t(got));
    // Starts as a failure, so if Wait stores nothing the result ends in " exit -1" and cannot pass
    // for a good run.
    long code = -1;
    process.Wait(&code);
    // A non-zero exit code becomes part of the result. A test that expects just "E201" therefore
    // also demands exit code 0, since code 1 would give "E201 exit 1".
    return code == 0 ? out : out + " exit " + std::to_string(code);
}

// The view takes its length from the vector, so zero bytes inside the data do not end the file
// early.
bool Write(std::string const& path, Bytes const& bytes)
{
    return xptest::WriteFile(path,
                             std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

Bytes Read(std::string const& path)
{
    // The string is named because both iterators below must come from the same object.
    const std::string s = xptest::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// Googletest builds a new fixture for each test, so each one has its own folder and can compare
// the complete list of names in it without seeing files of another test.
class Mrcmrconv : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so a missing program is reported once
    // and not as a series of wrong verdicts.
    void SetUp() override { ASSERT_EQ(::access(Program().c_str(), X_OK), 0) << Program() << " is missing"; }

    xptest::TempFolder m_folder{"mrcmrconv"};
};

// Checks one conversion from the outside in: progress and folder first, then image properties,
// samples, the records of each mode, and last a second reader.
TEST_F(Mrcmrconv, ConvertsAFirstGenerationFileIntoAKx2File)
{
    FirstGenFile desc;
    // The number beside each name is the color space expected in that mode's Parameter further
    // down. Three different values make swapped modes visible.
    desc.modes = {{"Standard", 1}, {"BW", 2}, {"Vivid", 3}};
    // The last mode is the chosen one, so a reader that simply took the first mode would fail the
    // as-shot check.
    desc.asShot = "Vivid";
    FirstGenExpected expected;
    const std::string source = m_folder.Path("IMG_0001.ZRW"), target = m_folder.Path("IMG_0001.KX2");
    Bytes zrw = rawfixture::MakeFirstGen(desc, &expected);
    ASSERT_TRUE(Write(source, zrw));
    {
        // The raw file layer takes the generated file for one that needs this conversion.
        Parser first;
        EXPECT_EQ(first.Init(zrw.data(), int(zrw.size()), FormatZRW, ParamSettingNone), ErrorElmZRW);
    }

    Recorder recorder;
    XpImageConverterZKVToKX2 converter;
    ASSERT_EQ(converter.Convert(source.c_str(), target.c_str(), &recorder), 0);
    // The expected marks are 1, 2, up to 32. Integers this small are exact in a double, so
    // comparing with == is sound.
    std::vector<double> marks;
    for (int k = 1; k <= 32; ++k)
        marks.push_back(k);
    EXPECT_EQ(recorder.values, marks);
    // Comparing the full list also proves that no temporary file stayed behind.
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"IMG_0001.ZRW", "IMG_0001.KX2"}));

    Bytes kx2 = Read(target);
    Parser parser;
    ASSERT_EQ(parser.Init(kx2.data(), int(kx2.size()), FormatKX2, ParamSettingNone), ErrorNone);
    EXPECT_EQ(parser.FormatVersion(), 2);
    EXPECT_EQ(parser.ModelID(), ModelElm);
    EXPECT_EQ(parser.Width(), desc.width);
    EXPECT_EQ(parser.Height(), desc.height);
    EXPECT_EQ(parser.GetColorModeAsShot(), ColorModeVivid);

    // The plane: the packed 12-bit samples times 4.
    Plane* plane = parser.RawPlane();
    ASSERT_NE(plane, nullptr);
    // Mismatches are counted, not reported one by one, because a plane of 3888 x 2608 has over ten
    // million samples.
    long wrong = 0;
    // The expected samples lie row after row without padding, so (x, y) is at y * width + x,
    // whereas the plane is asked for the address of each row. The largest 12-bit sample, 4095,
    // becomes 16380 and still fits a signed short.
    for (int y = 0; y < desc.height; ++y)
    {
        short const* row = plane->GetAddress(0, y);
        for (int x = 0; x < desc.width; ++x)
            wrong += uint16_t(row[x]) !=
                     uint16_t(expected.samples12[size_t(y) * size_t(desc.width) + size_t(x)] * 4);
    }
    EXPECT_EQ(wrong, 0);

    // The camera records came through the re-based private block: out-of-line arrays of every mode.
    const color_mode modes[3] = {ColorModeStandard, ColorModeMonochrome, ColorModeVivid};
    // The index runs over desc.modes and modes in step, so the file's "BW" at index 1 is looked up
    // as ColorModeMonochrome.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(parser.IsValidColorMode(modes[i]));
        Parameter* p = parser.ParameterForColorMode(modes[i]);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->sorvikAdj, nullptr);
        EXPECT_EQ(p->chipID, ChipSorvik);
        EXPECT_EQ(p->colorSpace, color_space(desc.modes[size_t(i)].space));
        SorvikAdj const* s = p->sorvikAdj;
        // The last argument of FirstGenWord is the mode's number counted from 1. The expected
        // words thus depend on the mode, and a record read from the wrong mode does not match.
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ(s->chromaDeferenceMatrixBase[k], FirstGenWord(0x7609, k, i + 1));
            EXPECT_EQ(s->chromaDeferenceMatrixDeltaSt[k], FirstGenWord(0x760D, k, i + 1));
        }
        // The 96 words of 0x7630 land in entries 129 to 224 of data_set0, while the 80 words of
        // 0x7633 below start at entry 0 of data_set3.
        for (int k = 0; k < 96; ++k)
            EXPECT_EQ(s->gamma0->data_set0[129 + k], FirstGenWord(0x7630, k, i + 1));
        for (int k = 0; k < 80; ++k)
            EXPECT_EQ(s->gamma0->data_set3[k], FirstGenWord(0x7633, k, i + 1));
        // Checking the first and the last coefficient, words 0 and 11, catches a shifted or
        // shortened array. The words are read as signed 16-bit numbers.
        EXPECT_EQ(s->treg0->m00, int16_t(FirstGenWord(0x7600, 0, i + 1)));
        EXPECT_EQ(s->treg0->m23, int16_t(FirstGenWord(0x7600, 11, i + 1)));
        // Mode number 0 stands for data that the modes share: the same four words are expected in
        // each of the three.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s->autoLevelBalance[k], FirstGenWord(0x7303, k, 0));
    }
    // A mode that the source does not hold must not appear in the target.
    EXPECT_FALSE(parser.IsValidColorMode(ColorModeReal));

    // The ZRW writer's reader takes the target whole (it asks for the interoperability IFD), so the
    // converted file can be saved as ZRW.
    XpMemoryFile stream(kx2.data(), (long long)kx2.size(), false);
    CZrw reader;
    EXPECT_TRUE(reader.Load(stream));
    EXPECT_EQ(reader.GetModeCount(), 3);
}

// The private block deciphers with the file's seed, its length is whole words, and every mode name lies
// out of line (count 5 at least), "BW" included.
TEST_F(Mrcmrconv, PrivateBlockIsWholeWordsWithPaddedNamesAndReplacesAnOlderTarget)
{
    FirstGenFile desc;
    // Here "BW" comes first, unlike in the previous test. The loop at the end expects the names in
    // the order given here.
    desc.modes = {{"BW", 2}, {"Standard", 1}};
    const std::string source = m_folder.Path("a.ZRW"), target = m_folder.Path("a.KX2");
    ASSERT_TRUE(Write(source, rawfixture::MakeFirstGen(desc, nullptr)));
    // An older target is replaced whole, keeping its permission bits.
    ASSERT_TRUE(xptest::WriteFile(target, "an older conversion"));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The comparison also requires exit code 0, since RunDirectly would append any other code.
    ASSERT_EQ(RunDirectly(source, target), std::string(32, '+') + "C");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits. Under the common umask 022 a newly made file would
    // usually get 0644, so 0640 shows that the older target's bits were carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"a.ZRW", "a.KX2"}));

    Bytes kx2 = Read(target);
    TIFFBase file;
    ASSERT_TRUE(file.Init(kx2.data(), int(kx2.size())));
    TIFF tiff;
    ASSERT_TRUE(tiff.Init(&file));
    IFD privateData, raw;
    // Tags are passed as short, so those above 32767 need the cast: 50740 becomes -14796, which
    // has the same 16 bits. The value of this tag is the file offset of the private IFD.
    ASSERT_TRUE(privateData.Init(&file, tiff.FirstIFD()->TagValue(short(50740))));
    // Tag 330 is SubIFD, which leads to the IFD of the sensor data.
    ASSERT_TRUE(raw.Init(&file, tiff.FirstIFD()->TagValue(short(330))));
    EXPECT_EQ(raw.TagValue(short(0x7001)), 0);
    // Compression 1 means uncompressed in TIFF: the packed samples of the source are stored
    // unpacked in the target.
    EXPECT_EQ(raw.TagValue(short(259)), 1);
    EXPECT_EQ(privateData.TagValue(short(0x7220)), 1);
    EXPECT_EQ(privateData.TagValue(short(0x7241)), 0);
    const int offset = privateData.TagValue(short(0x7200)), length = privateData.TagValue(short(0x7201));
    ASSERT_GT(length, 0);
    EXPECT_EQ(length % 4, 0);
    // The sum is formed in 64 bits, so a wrong large offset fails the check instead of overflowing
    // an int. The copy below relies on this bound.
    ASSERT_LE(int64_t(offset) + length, int64_t(kx2.size()));
    IFD app;
    EXPECT_TRUE(app.Init(&file, privateData.TagValue(short(0x7240))));

    // Deciphering works on a copy, because file still reads from kx2.
    Bytes block(kx2.begin() + offset, kx2.begin() + offset + length);
    // Shuffle with the same seed undoes itself. It leaves a tail of one to three bytes unchanged,
    // which is why the length was checked to be a multiple of 4.
    MSequence(uint32_t(privateData.TagValue(short(0x7221))))
        .Shuffle(block.data(), block.data() + block.size());
    TIFFBase plain;
    ASSERT_TRUE(plain.Init(block.data(), length, offset, file.Order()));
    IFD main;
    // The main IFD starts at the first byte of the block.
    ASSERT_TRUE(main.Init(&plain, 0));
    ASSERT_EQ(main.CountField(short(0x74C0)), 2);
    const char* names[2] = {"BW", "Standard"};
    for (int i = 0; i < 2; ++i)
    {
        IFD mode;
        // Stored offsets count from the start of the file, but plain begins at the block, so the
        // block's offset is subtracted. With a block at 10000, a stored 10200 is position 200.
        ASSERT_TRUE(mode.Init(&plain, main.Get(short(0x74C0), i, ref_auto, 4, 0) - offset));
        Entry* name = mode.EntryWithTag(short(0x7770));
        ASSERT_NE(name, nullptr);
        // A TIFF entry keeps up to 4 bytes in the entry itself. "BW" with its terminator takes 3,
        // so only padding to 5 or more makes the name lie out of line.
        EXPECT_GE(name->Count(), 5);
        AutoDelete text(mode.CopyString(short(0x7770), ref_offset));
        EXPECT_STREQ(text.Get(), names[i]);
    }
}

// Reads the target with programs that share no code with the converter, so a mistake made alike in
// the writer and in our own reader still shows.
TEST_F(Mrcmrconv, IndependentToolsReadTheTarget)
{
    // The command fails if either tool is missing, and the test is then skipped, not failed.
    if (std::system("command -v tiffdump >/dev/null 2>&1 && command -v exiftool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffdump or exiftool is not installed";
    const std::string source = m_folder.Path("b.ZRW"), target = m_folder.Path("b.KX2");
    ASSERT_TRUE(Write(source, rawfixture::MakeFirstGen(FirstGenFile{}, nullptr)));
    ASSERT_EQ(RunDirectly(source, target), std::string(32, '+') + "C");

    const std::string dump = xptest::CommandOutput("tiffdump " + target + " 2>&1");
    // These are searched as parts of the dump. Entries that end in "1<" leave the value open,
    // because it is an offset or a length that depends on the layout.
    for (const char* line :
         {"Model (272) ASCII (2) 6<VL-D1\\0>", "Orientation (274) SHORT (3) 1<6>",
          "DateTime (306) ASCII (2) 20<2026:03:04 05:06:07\\0>", "SubIFD (330) LONG (4) 1<",
          "JPEGInterchangeFormatLength (514) LONG (4) 1<3000>", "34665 (0x8769) LONG (4) 1<",
          "50740 (0xc634) BYTE (1) 4<", "JPEGInterchangeFormatLength (514) LONG (4) 1<700>"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    // Matches both "Error" and "error".
    EXPECT_EQ(dump.find("rror"), std::string::npos) << dump;

    // The raw IFD and the private-data IFD at the offsets IFD0 gives.
    Bytes kx2 = Read(target);
    TIFFBase file;
    ASSERT_TRUE(file.Init(kx2.data(), int(kx2.size())));
    TIFF tiff;
    ASSERT_TRUE(tiff.Init(&file));
    // Gives a tag's value in IFD0 as decimal text for the -o option of tiffdump, which dumps the
    // directory at that offset.
    auto at = [&](int tag) { return std::to_string(tiff.FirstIFD()->TagValue(short(tag))); };
    const std::string raw = xptest::CommandOutput("tiffdump -o " + at(330) + " " + target + " 2>&1");
    // The strip size follows from the image: 3888 x 2608 samples of 2 bytes are 20279808 bytes.
    for (const char* line : {"ImageWidth (256) LONG (4) 1<3888>", "ImageLength (257) LONG (4) 1<2608>",
                             "Compression (259) SHORT (3) 1<1>", "Orientation (274) SHORT (3) 1<6>",
                             "StripByteCounts (279) LONG (4) 1<20279808>", "28673 (0x7001) SHORT (3) 1<0>",
                             "33422 (0x828e) BYTE (1) 4<0x1 00 0x2 0x1>"})
        EXPECT_NE(raw.find(line), std::string::npos) << line << "\n" << raw;
    const std::string priv = xptest::CommandOutput("tiffdump -o " + at(50740) + " " + target + " 2>&1");
    for (const char* line :
         {"29184 (0x7200) LONG (4) 1<", "29185 (0x7201) LONG (4) 1<", "29216 (0x7220) LONG (4) 1<1>",
          "29217 (0x7221) LONG (4) 1<", "29248 (0x7240) LONG (4) 1<", "29249 (0x7241) LONG (4) 1<0>"})
        EXPECT_NE(priv.find(line), std::string::npos) << line << "\n" << priv;

    // Without -a exiftool shows one of several tags with the same name, so further warnings would
    // stay hidden.
    const std::string warnings =
        xptest::CommandOutput("exiftool -validate -warning -a -G1 -u -U " + target + " 2>&1");
    // Proves that the validator ran. Otherwise the output of a failed call, holding no warnings,
    // would pass the check below.
    EXPECT_NE(warnings.find("Validate"), std::string::npos) << warnings;
    // Accepted: the raw IFD's private sample-order tag and its 16-bit samples without BitsPerSample; IFD0
    // of this layout is a preview IFD (513/514) with no strip image of its own, the sensor data being in
    // the SubIFD; the Exif IFD holds only the camera's values that the reader uses; the validator judges
    // the interoperability index by TIFF rules, where it names a JPEG convention.
    const char* const accepted[] = {
        "Non-standard SubIFD tag 0x7001",
        "Oversized SubIFD StripByteCounts",
        "IFD0 tag 0x0201 OtherImageStart is not allowed in TIFF",
        "IFD0 tag 0x0202 OtherImageLength is not allowed in TIFF",
        "Missing required TIFF IFD0 tag 0x0100 ",
        "Missing required TIFF IFD0 tag 0x0101 ",
        "Missing required TIFF IFD0 tag 0x0106 ",
        "Missing required TIFF IFD0 tag 0x0111 ",
        "Missing required TIFF IFD0 tag 0x0116 ",
        "Missing required TIFF IFD0 tag 0x0117 ",
        "Missing required TIFF IFD0 tag 0x011a ",
        "Missing required TIFF IFD0 tag 0x011b ",
        "Missing required TIFF ExifIFD tag 0x9000 ",
        "Missing required TIFF ExifIFD tag 0xa000 ",
        "Missing required TIFF ExifIFD tag 0xa001 ",
        "InteropIFD tag 0x0001 InteropIndex is not allowed in TIFF",
    };
    // Unexpected warnings are gathered, so one failure lists them together.
    std::string unexpected;
    std::istringstream lines(warnings);
    for (std::string line; std::getline(lines, line);)
    {
        // The space after the word matters: a summary such as "16 Warnings" is passed over, being
        // no warning itself.
        if (line.find("Warning ") == std::string::npos)
            continue;
        bool allowed = false;
        // One matching part is enough. Several entries stop right after the tag number, so the tag
        // name that follows plays no role.
        for (const char* known : accepted)
            allowed = allowed || line.find(known) != std::string::npos;
        if (!allowed)
            unexpected += line + "\n";
    }
    EXPECT_EQ(unexpected, "") << warnings;
}

// Each case spoils one thing and states the program's code for it. The class reports the same
// sources with a single number, and neither may touch an existing target.
TEST_F(Mrcmrconv, RefusedSources)
{
    struct Case
    {
        char const* what;
        Bytes bytes;
        std::string output;
    };
    // Builds a valid default file after letting the caller alter its description. It is a generic
    // lambda because each case passes a lambda of its own type.
    auto file = [](auto change)
    {
        FirstGenFile d;
        change(d);
        return rawfixture::MakeFirstGen(d, nullptr);
    };
    std::vector<Case> cases;
    cases.push_back({"not a TIFF", Bytes{'J', 'U', 'S', 'T', ' ', 't', 'e', 'x', 't'}, "E201"});
    {
        // Just the byte order mark changes, the rest stays little-endian. The refusal is the same
        // as for a file that is no TIFF at all.
        Bytes big = file([](FirstGenFile&) {});
        big[0] = 'M', big[1] = 'M';
        cases.push_back({"big-endian", big, "E201"});
    }
    cases.push_back(
        {"another camera's software", file([](FirstGenFile& d) { d.software = "VL-D2 v1.00"; }), "E202"});
    cases.push_back({"another model", file([](FirstGenFile& d) { d.model = "VL-D2"; }), "E202"});
    cases.push_back({"16-bit samples", file([](FirstGenFile& d) { d.bitsPerSample = 16; }), "E203"});
    // The default width is 3888, so this is 8 columns less. Size and sample depth share the code
    // E203.
    cases.push_back({"below the effective area", file([](FirstGenFile& d) { d.width = 3880; }), "E203"});
    cases.push_back(
        {"strip outside the file", file([](FirstGenFile& d) { d.stripOffsetDelta = 4096; }), "E204"});
    cases.push_back({"no camera IFD", file([](FirstGenFile& d) { d.cameraIfd = false; }), "E205"});
    cases.push_back({"fifteen modes", file([](FirstGenFile& d) { d.modeCountOverride = 15; }), "E205"});
    cases.push_back({"camera values beyond any camera's",
                     file([](FirstGenFile& d) { d.sharedStripValues = 2; }), "E205"});
    cases.push_back({"no modes", file([](FirstGenFile& d) { d.modeCountOverride = 0; }), "E205"});
    {
        // The samples run to the last byte of the generated file, so cutting one byte leaves the
        // strip reaching past the end. That gives E204, as a displaced strip does.
        Bytes cut = file([](FirstGenFile&) {});
        cut.resize(cut.size() - 1);
        cases.push_back({"strip one byte short", cut, "E204"});
    }

    const std::string source = m_folder.Path("bad.ZRW"), target = m_folder.Path("bad.KX2");
    // The target is made once, before the loop, and must survive the program and the class in each
    // case.
    ASSERT_TRUE(xptest::WriteFile(target, "an older file of the user's"));
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Write(source, c.bytes));
        EXPECT_EQ(RunDirectly(source, target), c.output);
        XpImageConverterZKVToKX2 converter;
        // The class does not tell the reasons apart: E201 to E205 become this one value.
        EXPECT_EQ(converter.Convert(source.c_str(), target.c_str(), nullptr), 0x8602);
        EXPECT_EQ(xptest::ReadFile(target), "an older file of the user's");
        EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"bad.ZRW", "bad.KX2"}));
    }
}

// Damaged sources: every run ends in a verdict of the protocol, never a crash, and leaves no temporary.
TEST_F(Mrcmrconv, DamagedSourcesEndInAVerdict)
{
    FirstGenExpected expected;
    const Bytes good = rawfixture::MakeFirstGen(FirstGenFile{}, &expected);
    const std::string source = m_folder.Path("e.ZRW"), target = m_folder.Path("e.KX2");
    std::vector<Bytes> damaged;
    // A TIFF header has 8 bytes, so the first cut splits it and the second leaves nothing else.
    // The last two cuts keep all the structures but none or half of the samples.
    for (size_t cut : {size_t(4), size_t(8), size_t(64), size_t(expected.stripOffset / 2),
                       size_t(expected.stripOffset), size_t(expected.stripOffset) + expected.stripBytes / 2})
        damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
    // Bytes of the structures before the samples overwritten, a few at a time.
    uint32_t state = 12345;
    // A linear congruential generator that wraps at 32 bits. Its fixed start gives the same damage
    // in each run, so the traced index is enough to find a failing file again.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int k = 0; k < 10; ++k)
    {
        Bytes b = good;
        // Overwrites 1, 2, 3 or 4 bytes in turn. The remainder keeps the position before the
        // samples, and the new value comes from the top 8 bits of another draw.
        for (int n = 0; n < 1 + k % 4; ++n)
            b[next() % expected.stripOffset] = uint8_t(next() >> 24);
        damaged.push_back(std::move(b));
    }
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Write(source, damaged[i]));
        const std::string out = RunDirectly(source, target);
        // A complete conversion is a valid outcome too, since an overwritten byte may not matter
        // to the converter.
        const bool complete = out == std::string(32, '+') + "C";
        // With the length fixed at 4, comparing the strings is the same as comparing the numbers.
        // A crash appends an exit code, makes the text longer and so fails.
        const bool refused =
            out.size() == 4 && out[0] == 'E' && (out == "E102" || (out >= "E201" && out <= "E205"));
        EXPECT_TRUE(complete || refused) << out;
        // Whether a target exists depends on the verdict, so it is taken out before comparing. Any
        // other extra name would be a leftover.
        std::set<std::string> names = m_folder.Names();
        names.erase("e.KX2");
        EXPECT_EQ(names, std::set<std::string>{"e.ZRW"});
        // The next file starts without a target. Removing one that does not exist is no error.
        std::filesystem::remove(target);
    }
}

// The source is valid here and the surroundings are at fault. The program and the class report the
// same failure in different codes, such as E401 and 0x8111.
TEST_F(Mrcmrconv, TargetAndSourceFailures)
{
    const std::string source = m_folder.Path("c.ZRW");
    ASSERT_TRUE(Write(source, rawfixture::MakeFirstGen(FirstGenFile{}, nullptr)));

    // No folder for the target.
    const std::string nowhere = m_folder.Path("missing/c.KX2");
    EXPECT_EQ(RunDirectly(source, nowhere), "E401");
    XpImageConverterZKVToKX2 first;
    EXPECT_EQ(first.Convert(source.c_str(), nowhere.c_str(), nullptr), 0x8111);
    // The converter must not create the missing folder itself.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("missing")));

    // No source: nothing is started, nothing is made.
    XpImageConverterZKVToKX2 second;
    EXPECT_EQ(second.Convert(m_folder.Path("none.ZRW").c_str(), m_folder.Path("none.KX2").c_str(), nullptr),
              0x8105);
    EXPECT_EQ(RunDirectly(m_folder.Path("none.ZRW"), m_folder.Path("none.KX2")), "E102");
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"c.ZRW"}));

    // A FIFO for a source is refused at once, not waited for.
    const std::string fifo = m_folder.Path("fifo.ZRW");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // Opening a FIFO for reading normally blocks until a writer opens it, and none ever comes
        // here. The guard limits how long a converter that waits could hold up the tests.
        xptest::HangGuard guard("a conversion of a FIFO", 60);
        EXPECT_EQ(RunDirectly(fifo, m_folder.Path("fifo.KX2")), "E102");
    }
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"c.ZRW", "fifo.ZRW"}));
    ASSERT_EQ(::unlink(fifo.c_str()), 0);

    // A folder the user cannot write into.
    if (::geteuid() != 0)
    {
        // Root is not held back by permission bits, so this part runs for ordinary users alone.
        // Mode 0555 still allows listing, which the check for an empty folder needs.
        const std::string locked = m_folder.Path("locked");
        ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
        EXPECT_EQ(RunDirectly(source, locked + "/c.KX2"), "E402");
        EXPECT_TRUE(xptest::Names(locked).empty());
    }
}

// A file-size limit stands for a full disk: the write fails part-way, the temporary goes.
TEST_F(Mrcmrconv, FullDiskLeavesNothing)
{
    const std::string source = m_folder.Path("d.ZRW"), target = m_folder.Path("d.KX2");
    ASSERT_TRUE(Write(source, rawfixture::MakeFirstGen(FirstGenFile{}, nullptr)));
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered, so the old one can be restored without privileges. At 4 MiB
    // it lies far below the 20279808 bytes of samples, so the write must fail midway.
    struct rlimit small = saved;
    small.rlim_cur = 4 << 20; // the child inherits it; this process writes nothing meanwhile
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. A program that
    // left it at that would die without printing E403.
    const std::string output = RunDirectly(source, target);
    XpImageConverterZKVToKX2 converter;
    const long code = converter.Convert(source.c_str(), target.c_str(), nullptr);
    // No assertion stands between lowering and restoring the limit: one that returned early would
    // leave the later tests in this process limited.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    // For a shorter output, size() - 4 below would wrap around and substr would throw.
    ASSERT_GE(output.size(), 4u);
    // Progress marks may come before the failure, so just the end is compared.
    EXPECT_EQ(output.substr(output.size() - 4), "E403");
    EXPECT_EQ(code, 0x8111);
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"d.ZRW"}));
}

// A conversion killed part-way leaves its temporary beside the target; the next conversion into the folder
// removes it, but not the temporary of a writer that is still at work.
TEST_F(Mrcmrconv, TheNextConversionRemovesWhatAKilledOneLeft)
{
    const std::string source = m_folder.Path("e.ZRW"), target = m_folder.Path("e.KX2");
    ASSERT_TRUE(Write(source, rawfixture::MakeFirstGen(FirstGenFile{}, nullptr)));
    // Looks at the folder anew on each call, which lets the polling loop below see a temporary
    // appear.
    auto temporaries = [this]
    {
        std::set<std::string> found;
        for (std::string const& name : m_folder.Names())
            if (plat::IsTemporaryName(name))
                found.insert(name);
        return found;
    };

    // Another writer, alive and holding its temporary until it is let go, passed or not.
    xptest::HoldingProcess writer(
        [this]
        {
            // The descriptor is not closed here, so the temporary stays open in the process that
            // runs this callback.
            std::string temporary;
            int fd = -1;
            return plat::CreateTemporaryBeside(m_folder.Path("other.KX2"), temporary, fd) == 0;
        });
    EXPECT_TRUE(writer.Made());
    // Taken before the converter starts, so that its temporary can later be told from this one.
    const std::set<std::string> working = temporaries();
    ASSERT_EQ(working.size(), 1u);

    // The program writes into a full pipe: its first progress mark blocks it with the temporary on disk.
    int out[2];
    // Close-on-exec keeps these two descriptors out of the converter. The copy that dup2 makes for
    // its standard output does not inherit the flag and stays open.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // While the pipe is being filled, a full pipe must make write fail; a blocking write would
    // hang the test.
    ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    while (::write(out[1], "x", 1) == 1)
    {
    }
    // The flag belongs to the open pipe end that the child shares, so it is cleared before the
    // fork. Otherwise the converter's write would fail instead of blocking.
    ASSERT_EQ(::fcntl(out[1], F_SETFL, 0), 0);
    // The converter ends with the test, passed or not.
    struct Child
    {
        pid_t pid = -1;
        ~Child()
        {
            // The check matters because kill with -1 would signal each process this user may
            // signal. Waiting afterwards leaves no zombie.
            if (pid > 0)
            {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } converter;
    converter.pid = ::fork();
    ASSERT_GE(converter.pid, 0);
    if (converter.pid == 0)
    {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(Program().c_str(), "mrcmrconv", source.c_str(), target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // Waits up to 3000 x 10 ms, about 30 seconds, for the second temporary. The read end stays
    // open until the child is dead, because closing it would break the blocked write and let the
    // converter end in its own way.
    for (int i = 0; i < 3000 && temporaries().size() < 2; ++i)
        ::usleep(10000);
    // What remains after removing the other writer's name is the converter's temporary.
    std::set<std::string> left = temporaries();
    for (std::string const& name : working)
        left.erase(name);
    ::kill(converter.pid, SIGKILL);
    ASSERT_EQ(::waitpid(converter.pid, nullptr, 0), converter.pid);
    // The process is gone and its number may be reused, so the destructor must not kill it again.
    converter.pid = -1;
    ::close(out[0]);
    // Must hold before the next line, which takes the first element of the set.
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(m_folder.Names(), (std::set<std::string>{"e.ZRW", *left.begin(), *working.begin()}));

    XpImageConverterZKVToKX2 again;
    EXPECT_EQ(again.Convert(source.c_str(), target.c_str(), nullptr), 0);
    // The killed run's temporary is gone and the living writer's is still there.
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"e.ZRW", "e.KX2", *working.begin()}));
}

} // namespace

// Seeds for fuzz/mrcmrconv_fuzz.cpp: XP_WRITE_SEEDS=FOLDER rawfile_tests --gtest_filter=MrcmrconvSeeds.WritesFuzzSeeds
// A generated file up to its samples, then a length as 4 little-endian bytes: the fuzz target pads the
// head with zero bytes to it. With the full length the seed converts; with 0 it ends at the strip check.
TEST(MrcmrconvSeeds, WritesFuzzSeeds)
{
    // Nothing is written in an ordinary test run, as the variable must be set on purpose.
    const char* folder = std::getenv("XP_WRITE_SEEDS");
    if (folder == nullptr)
        GTEST_SKIP() << "XP_WRITE_SEEDS not set";
    struct Seed
    {
        const char* name;
        FirstGenFile desc;
    };
    // The three descriptions differ in mode count, orientation and name length. "N" with its
    // terminator is 2 bytes and would fit inside a TIFF entry.
    FirstGenFile turned;
    turned.orientation = 8;
    turned.modes = {{"Vivid", 1}, {"BW", 2}, {"Sepia", 3}};
    FirstGenFile shortName;
    shortName.modes = {{"N", 1}};
    shortName.asShot = "N";
    const Seed seeds[] = {{"firstgen_two_modes", FirstGenFile{}},
                          {"firstgen_three_modes", turned},
                          {"firstgen_short_name", shortName}};
    for (Seed const& seed : seeds)
    {
        FirstGenExpected expected;
        const Bytes file = rawfixture::MakeFirstGen(seed.desc, &expected);
        // Everything but the samples lies before them.
        ASSERT_EQ(expected.stripOffset + expected.stripBytes, file.size()) << seed.name;
        // Each description gives two files, six in all, and the one with length 0 gets the suffix
        // "_unpadded".
        for (uint32_t length : {uint32_t(file.size()), 0u})
        {
            Bytes head(file.begin(), file.begin() + expected.stripOffset);
            // Writes the lowest byte first: 0x01020304 is stored as 04 03 02 01.
            for (int i = 0; i < 4; ++i)
                head.push_back(uint8_t(length >> (8 * i)));
            ASSERT_TRUE(
                Write(std::string(folder) + "/" + seed.name + (length == 0 ? "_unpadded" : ""), head));
        }
    }
}
