// The ZRW writer driven through the context's SaveRaw: the fixed header layout as independent tools read
// it, the records and the plane after reopening, the application IFD, determinism, the defaults for
// absent source tags, and the sources it refuses.

#include "HistoryFixture.h"
#include "KXFBase.h"
#include "Kx2Fixture.h"
#include "KxfContext.h"
#include "LeBytes.h"
#include "MSequence.h"
#include "Parser.h"
#include "RecordFields.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "ZrwWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tavu_morvane;
using namespace rawfixture;
using tavu_ostrel_utility::KXF;

namespace
{

// Size of the fixed header. The strip starts at this offset, and the saved file is expected to be
// exactly this long plus the strip's byte count.
constexpr uint32_t kHeader = 557056;
// Start and length of the private block, which holds the main IFD and the mode IFDs in enciphered
// form. 36560 + 62816 = 99376, so the block ends exactly where the application IFD begins.
constexpr uint32_t kBlockAt = 36560;
constexpr uint32_t kBlockLength = 62816;

// A file that cannot be opened gives an empty vector rather than an error. The refusal test relies
// on this: size 0 covers both an absent output and an empty one.
Bytes ReadBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening truncates, so a shorter content written to an existing path leaves no old tail behind.
void WriteBytes(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
}

// One entry of a little-endian IFD as the file holds it.
struct RawEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    // The four bytes of the value field read as one little-endian number, whatever the type.
    // Values of up to four bytes sit in it directly, so a pair of SHORTs has element 0 in the low
    // half; for anything longer it is a file offset.
    uint32_t value = 0;
    // Kept so that Retag can overwrite the record in place.
    uint32_t at = 0; // of the 12-byte record
};

// Reads the 16-bit entry count and then that many 12-byte records; the next-IFD link behind them
// is not read. For the IFD at 8 with 16 entries, the first record is at 10, the last at 190, and
// the link at 202.
std::vector<RawEntry> ReadIfd(Bytes const& b, uint32_t at)
{
    std::vector<RawEntry> entries;
    const int n = Get16(b, at);
    for (int i = 0; i < n; ++i)
    {
        const uint32_t e = at + 2 + 12 * uint32_t(i);
        entries.push_back({Get16(b, e), Get16(b, e + 2), Get32(b, e + 4), Get32(b, e + 8), e});
    }
    return entries;
}

// Searches linearly because the writer's raw IFD is not in ascending tag order, which rules out a
// binary search. The first match wins. The result points into `ifd` and is valid only while that
// vector lives and is not resized.
RawEntry const* FindEntry(std::vector<RawEntry> const& ifd, uint16_t tag)
{
    for (RawEntry const& e : ifd)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// Kept apart from temporaries: an entry found in one would dangle.
RawEntry const* FindEntry(std::vector<RawEntry>&&, uint16_t) = delete;

// The entry of `tag` in the IFD at `at`.
std::optional<RawEntry> EntryAt(Bytes const& b, uint32_t at, uint16_t tag)
{
    // A named local, so that the lvalue overload of FindEntry is chosen. The entry is then copied
    // into the optional before the vector is destroyed.
    const std::vector<RawEntry> ifd = ReadIfd(b, at);
    RawEntry const* e = FindEntry(ifd, tag);
    return e != nullptr ? std::optional<RawEntry>(*e) : std::nullopt;
}

// An IFD as tiffdump lists it at a file offset.
struct Dumped
{
    // True only when tiffdump printed a directory at exactly the requested offset. Tests check it
    // first, since otherwise the other members describe nothing.
    bool found = false;
    uint32_t next = 0;
    struct Line
    {
        std::string type;
        uint32_t count = 0;
        // The text between the angle brackets exactly as the tool prints it, so comparisons are
        // made on strings such as "10 20 30 40".
        std::string values;
    };
    // Tags in file order. The map below sorts its keys and so cannot show the order the writer
    // chose.
    std::vector<uint16_t> order;
    std::map<uint16_t, Line> entries;
};

// A text shorter than the prefix compares unequal, because compare() then sees only the characters
// that exist.
bool StartsWith(std::string const& text, std::string const& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The size check must come first: without it the unsigned subtraction would wrap for a short text,
// and compare() would throw for a position past the end.
bool EndsWith(std::string const& text, std::string const& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Lines "Directory N: offset X (0x..) next Y (..)", then "NAME (TAG) TYPE (n) COUNT<values>" or
// "TAG (0xHEX) TYPE (n) COUNT<values>", names possibly of several words.
Dumped TiffDump(std::string const& path, uint32_t offset)
{
    Dumped d;
    // The tool's error stream is dropped, so a failed run yields no lines and leaves `found`
    // false.
    std::istringstream text(
        xptest::CommandOutput("tiffdump -o " + std::to_string(offset) + " '" + path + "' 2>/dev/null"));
    std::string line;
    while (std::getline(text, line))
    {
        unsigned at = 0, next = 0;
        if (StartsWith(line, "Directory "))
        {
            // Entries of a following directory would otherwise be merged into this one. IFD0 at 8,
            // for instance, links on to 30720.
            if (d.found)
                break; // the chain's next directory
            // The suppressed fields %*u and %*s are not counted, so 2 means that both the offset
            // and the next link were read. An offset other than the requested one leaves `found`
            // false, and the entry lines below it are skipped.
            if (std::sscanf(line.c_str(), "Directory %*u: offset %u %*s next %u", &at, &next) == 2)
                d.found = at == offset, d.next = next;
            continue;
        }
        // The first '<' and the last '>' delimit the values, so a '>' inside a text value does not
        // cut it short.
        const size_t open = line.find('<'), close = line.rfind('>');
        if (!d.found || open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream head(line.substr(0, open));
        std::vector<std::string> words;
        for (std::string w; head >> w;)
            words.push_back(w);
        // The shortest usable head has five words: name, (tag), type, (n), count. "ImageWidth
        // (256) SHORT (3) 1" splits into just these.
        if (words.size() < 5)
            continue;
        // Counted from the end because the name in front may have several words. With the count
        // last, the tag is fourth from the end, the type third and the type number second.
        std::string tagWord = words[words.size() - 4];
        if (tagWord.size() < 3 || tagWord.front() != '(' || tagWord.back() != ')')
            continue;
        tagWord = tagWord.substr(1, tagWord.size() - 2);
        // Named tags are printed in decimal and unnamed ones in hexadecimal: "(256)" is parsed in
        // base 10, while "(0x7000)" goes through base 16, which accepts the 0x prefix.
        const auto tag =
            uint16_t(StartsWith(tagWord, "0x") ? std::stoul(tagWord, nullptr, 16) : std::stoul(tagWord));
        d.order.push_back(tag);
        d.entries[tag] = {words[words.size() - 3], uint32_t(std::stoul(words.back())),
                          line.substr(open + 1, close - open - 1)};
    }
    return d;
}

// The kind of source a test saves from: a KX2 file, or a ZRW file of version 3 or 4. It is also
// the key under which the fixture caches its sources.
enum class Kind
{
    Kx2,
    Zrw3,
    Zrw4
};

// Describes a small generated ZRW source with one mode per name, in the given order. Main tags and
// mode tags get different second arguments (0 for the main IFD, 0x100, 0x200, 0x300 and so on for
// the modes), so that a record written to the wrong IFD shows up as a difference.
ZrwFile SmallZrw(int version, int model, std::vector<std::string> const& names)
{
    ZrwFile d;
    d.version = version;
    d.model = model;
    d.width = 256;
    d.height = 192;
    // A margin of 8 on every side: 256 - 8 = 248 and 192 - 8 = 184.
    d.area[0] = 8, d.area[1] = 8, d.area[2] = 248, d.area[3] = 184;
    d.main = DistinctMainTags(version, 0);
    for (size_t i = 0; i < names.size(); ++i)
    {
        ZrwMode m;
        m.name = names[i];
        // Cycles through 0, 1 and 2, so neighbouring modes differ in color space as well.
        m.space = uint32_t(i % 3);
        m.tags = DistinctModeTags(version, uint32_t(0x100 * (i + 1)));
        d.modes.push_back(m);
    }
    return d;
}

// A source on disk, opened through a context, and the writer's output of it.
struct Saved
{
    // Declared first and therefore destroyed last, after the context that opened a file inside
    // this folder.
    std::unique_ptr<xptest::TempFolder> folder;
    std::string sourcePath;
    std::string savedPath;
    Bytes source;
    Bytes saved;
    std::unique_ptr<KXF> context;
    // Stays -1 when SaveRaw was not called, either because Open failed or because the caller asked
    // for no save. An assertion that the result is 0 therefore also catches a source that did not
    // open.
    long result = -1;
};

// Writes the source bytes to a fresh folder, opens them through a context and, unless `save` is
// false, saves them to saved.ZRW. Tests that first change settings or patch the source pass false
// and call SaveRaw on the returned context themselves.
std::unique_ptr<Saved> OpenAndSave(Bytes source, std::string const& extension, bool save = true)
{
    auto s = std::make_unique<Saved>();
    s->folder = std::make_unique<xptest::TempFolder>("zrwwriter");
    s->sourcePath = s->folder->Path("source" + extension);
    s->savedPath = s->folder->Path("saved.ZRW");
    s->source = std::move(source);
    WriteBytes(s->sourcePath, s->source);
    s->context = std::make_unique<KXF>(false);
    // On failure the caller gets the partly filled result with `result` at -1 and `saved` empty,
    // not a null pointer.
    if (s->context->Open(s->sourcePath.c_str(), false) != ErrorNone)
        return s;
    if (save)
    {
        // SaveRaw takes the source path again, independently of the opened file. Other tests use
        // that to open an intact source and save from a patched copy.
        s->result = s->context->SaveRaw(s->savedPath.c_str(), s->sourcePath.c_str());
        // Read back whatever SaveRaw returned; if no file was written, the vector is empty.
        s->saved = ReadBytes(s->savedPath);
    }
    return s;
}

// The saved file with its private block deciphered, so that tools can list the IFDs inside.
std::string PlainTwin(Saved const& s)
{
    // Works on a copy, because `s` is shared between tests and its saved bytes must stay as
    // written.
    Bytes plain = s.saved;
    // The seed is taken from entry 0x7221 of the IFD at 36432, at byte 8 of the record, which is
    // its value field.
    const uint32_t seed = Get32(plain, EntryAt(plain, 36432, 0x7221)->at + 8);
    // Deciphers the whole reserved block in place. The offsets inside the block are absolute file
    // offsets, so they hold unchanged in the twin and tiffdump can follow them.
    vendor_transferred::MSequence(seed).Shuffle(plain.data() + kBlockAt,
                                                plain.data() + kBlockAt + kBlockLength);
    const std::string path = s.folder->Path("plain.ZRW");
    WriteBytes(path, plain);
    return path;
}

// ---- what reopening must give -------------------------------------------------------------------------

struct SourceFacts
{
    // Selects the rules that apply to the expected records. The two pointers below do not own
    // anything: one refers to the context's codec, the other to the generator's description, and
    // both must outlive this struct.
    Kind kind;
    int model;
    color_mode asShotMode;
    Parameter const* main;            // the source codec's as-shot record: its main IFD's values
    TagSet const* mainTags = nullptr; // version 3 and 4: the generator's main tags
    int userSpace = 0;                // what the main IFD's 0x74C6 must hold
    int mainSpace = -1;               // the source main IFD's 0x7771; -1 absent
};

// Answers whether the generated main IFD carried `tag`. A KX2 source has no generator tags, so
// every query is false for it and the default branches apply. The const_cast serves only FindTag's
// signature; the set is not changed here.
bool MainHas(SourceFacts const& f, uint16_t tag)
{
    return f.mainTags != nullptr && FindTag(const_cast<TagSet&>(*f.mainTags), tag) != nullptr;
}

// The table's values for a source without the dynamic-range set.
void DynamicRangeDefaults(Parameter& e)
{
    // One gain per node, falling from 1024 to 0 over the seven nodes.
    static constexpr int16_t kGc[7] = {1024, 922, 717, 512, 307, 102, 0};
    for (int i = 0; i < 7; ++i)
    {
        e.wdrGcMap[i] = kGc[i];
        e.wdrBrMap[i] = 32767;
        e.wdrDgMap[i] = 0;
        e.wdrBc1Map[i] = 3;
        e.wdrBc1LvMap[i] = 115;
        e.wdrBc2Map[i] = 0;
        // Three values per node in one flat array: node 0 fills elements 0 to 2 and node 6 fills
        // 18 to 20.
        e.wdrGammaMap[3 * i] = 2048, e.wdrGammaMap[3 * i + 1] = 2048, e.wdrGammaMap[3 * i + 2] = 4096;
    }
    for (auto& g : e.wdrYGain)
        g = 32;
    e.wdrLvCapture = 0; // no maker-note 0xB025
    e.wdrModeCapture = 0;
    e.wdrLinearWhitePoint = 4095;
    e.wdrLinearRAWMax = 8191;
    e.wdrSCComp = 0;
    e.wdrIlDecCoef = 4;
    e.wdrIlLPFSz[0] = e.wdrIlLPFSz[1] = 9;
    // Only the first 25 coefficients are set, the number that follows from the filter size 9;
    // elements behind them, if the array has more, keep what the caller's record holds.
    for (int i = 0; i < 25; ++i) // (9 + 1) / 2 squared
        e.wdrIlLPFCoef[i] = 128;
    e.wdrIlLPFEpCoef = 2048;
    e.wdrIlLPFEpLPFA = e.wdrIlLPFEpLPFB = 38;
    e.wdrUpEpCoef = 2048;
    e.wdrAnaDecCoef = 7;
    e.wdrTcGc = e.wdrTcInitExD = e.wdrTcInitExH = e.wdrTcInitBr = 32767;
    e.wdrTcYD = e.wdrTcYH = e.wdrTcYM = 65535;
    e.wdrTcBrLv = 1024;
    e.wdrTcBendD = e.wdrTcBendH = 8192;
    e.wdrStcKInput = e.wdrStcKOutput = e.wdrStcSatInput = 0;
    e.wdrStcSTDKInput = e.wdrStcSTDKOutput = 2048;
    e.wdrStcSTDSatInput = 4096;
    e.wdrDg = 0;
    e.wdrCpMaxGain = 640;
    e.wdrCpBc1 = 3, e.wdrCpBc1Lv = 77, e.wdrCpBc2 = 0;
    e.wdrIlYH = e.wdrIlYD = 65535;
    e.wdrCpMaxGainAuto = 0;
}

// What every record read back from the main IFD shows, whichever record it came from.
void MainRules(Parameter& e, Parameter const& r, SourceFacts const& f)
{
    // 0x74A5/0x74A6 are not written: absent tags read as all ones.
    e.MaxApertureValue[0] = e.MaxApertureValue[1] = e.FocalLength[0] = e.FocalLength[1] = 0xFFFFFFFFu;
    // Written by no writer of this layout, read by no reader.
    e.absDrawCenter[0] = e.absDrawCenter[1] = 0;
    e.absDrawThrough = 0;
    for (int k = 0; k < 3; ++k)
        e.absPresetWhiteBalance5500K[k] = e.absPresetWhiteBalance6500K[k] = 0;
    // Main-only fields come from the record the main IFD was written from.
    std::memcpy(e.DigitalClamp, r.DigitalClamp, sizeof e.DigitalClamp);
    // `r` is the record the main IFD was written from. For the as-shot expectation `e` starts as a
    // copy of `r`, so these assignments change nothing; for a mode record they replace the mode's
    // own values with those of the main IFD.
    e.DigitalAEGain = r.DigitalAEGain;
    e.hdcmEnable = r.hdcmEnable; // a version-4 mode IFD does not carry it
    std::memcpy(e.absCaptureChromaDefMtx, r.absCaptureChromaDefMtx, sizeof e.absCaptureChromaDefMtx);
    std::memcpy(e.absCaptureYCbCrMtx, r.absCaptureYCbCrMtx, sizeof e.absCaptureYCbCrMtx);
    std::memcpy(e.absAutoChromaMtxBlendRatio, r.absAutoChromaMtxBlendRatio,
                sizeof e.absAutoChromaMtxBlendRatio);
    std::memcpy(e.absCaptureChromaMtxBlendRatio, r.absCaptureChromaMtxBlendRatio,
                sizeof e.absCaptureChromaMtxBlendRatio);
    std::memcpy(e.absAutoYCbCrMtxBlendRatio, r.absAutoYCbCrMtxBlendRatio, sizeof e.absAutoYCbCrMtxBlendRatio);
    std::memcpy(e.absCaptureYCbCrMtxBlendRatio, r.absCaptureYCbCrMtxBlendRatio,
                sizeof e.absCaptureYCbCrMtxBlendRatio);
    // Without 0x78E1 in the source the tag is not written (the main IFD then has 178 entries
    // instead of 179), and the control points read back as all ones.
    if (!MainHas(f, 0x78E1))
        for (auto& p : e.atrControlPoints)
            p = 0xFFFF;
    // Read as little-endian signed SHORTs, EE FF is 0xFFEE = -18 and 0D 00 is 13.
    if (!MainHas(f, 0x74C5))
        e.SepiaChroma[0] = -18, e.SepiaChroma[1] = 13; // the fixed bytes EE FF 0D 00
    e.colorSpaseUserSetting = color_space(f.userSpace);
    // 0x78F0 stands for the whole dynamic-range set. When the source has it, the record keeps its
    // own values except for the two capture fields, which come from the source's main IFD; when it
    // does not, the complete table of defaults is expected.
    if (MainHas(f, 0x78F0))
    {
        Parameter const& m = *f.main;
        e.wdrLvCapture = m.wdrLvCapture, e.wdrModeCapture = m.wdrModeCapture;
    }
    else
        DynamicRangeDefaults(e);
}

// Builds what a mode's record must look like after save and reopen: the record before saving, then
// the rules shared with the main IFD, then the model-dependent flags, then values that come
// straight from source tags. The order matters, since later steps overwrite earlier ones.
Parameter ExpectedMode(Parameter const& before, Parameter const& asShot, SourceFacts const& f,
                       TagSet const* modeTags)
{
    Parameter e(before);
    MainRules(e, asShot, f);
    const color_mode mode = before.colorMode;
    // The as-shot marking depends on the model. ModelCedar flags only the mode that was shot and
    // leaves the style unknown; ModelElm flags every mode and gives it the as-shot style; other
    // models flag none, and each mode is its own style.
    if (f.model == ModelCedar)
        e.isAsShot = mode == f.asShotMode, e.paramStyle = ColorModeUnknown;
    else if (f.model == ModelElm)
        e.isAsShot = true, e.paramStyle = f.asShotMode;
    else
        e.isAsShot = false, e.paramStyle = mode;
    // The over-exposure limits of every mode come from the source's main IFD.
    if (f.kind != Kind::Kx2)
    {
        // A KX2 source is excluded because it has no such main IFD; its modes keep their own
        // limits.
        e.hdcmStartCompM1EV = f.main->hdcmStartCompM1EV, e.hdcmEndCompM1EV = f.main->hdcmEndCompM1EV;
        e.hdcmStartCompM2EV = f.main->hdcmStartCompM2EV, e.hdcmEndCompM2EV = f.main->hdcmEndCompM2EV;
    }
    // A copied mode tag brings back the file's value where the camera stage import replaced it.
    if (modeTags != nullptr)
    {
        // The caller passes tags only for a version-3 source; for the other kinds the pointer is
        // null and the record's values stand.
        TagSet& tags = const_cast<TagSet&>(*modeTags);
        int16_t* basics[4] = {&e.hdcmNodeUpGain, &e.hdcmSmWidth, &e.hdcmStartComp, &e.hdcmEndComp};
        const uint16_t tagsOf[4] = {0x7870, 0x7871, 0x787A, 0x787B};
        // The two arrays are matched by index, so an entry added to one needs its partner in the
        // other. A mode without the tag keeps its value. The narrowing restores the sign: 0xFFF0
        // becomes -16.
        for (int k = 0; k < 4; ++k)
            if (TagValues const* t = FindTag(tags, tagsOf[k]))
                *basics[k] = int16_t(t->values[0]);
    }
    return e;
}

// The counterpart of ExpectedMode for the record read from the main IFD. `r` is the context's
// as-shot record and serves both as the starting point and as the source of the main-only fields.
Parameter ExpectedAsShot(Parameter const& r, SourceFacts const& f)
{
    Parameter e(r);
    MainRules(e, r, f);
    e.isAsShot = true;
    // Only ModelElm reports the actual mode here; other models report ColorModeAsShot and name the
    // mode through paramStyle.
    e.colorMode = f.model == ModelElm ? f.asShotMode : ColorModeAsShot;
    e.paramStyle = f.asShotMode;
    // A KX2 source leaves mainSpace at -1, and the record's own color space is then expected.
    if (f.mainSpace >= 0)
        e.colorSpace = color_space(f.mainSpace);
    // Copied from the source's main IFD when it has them.
    if (MainHas(f, 0x7849))
    {
        // 0x7849 stands for its whole group: when it is present, the levels, gains and offsets
        // below are expected from the source's main record and not from the as-shot mode's record.
        Parameter const& m = *f.main;
        e.absDrawLevelHalfRadius = m.absDrawLevelHalfRadius;
        e.absDrawLevelQuarterRadius = m.absDrawLevelQuarterRadius;
        e.absDrawLevelZeroDistance = m.absDrawLevelZeroDistance;
        std::memcpy(e.absDrawGain, m.absDrawGain, sizeof e.absDrawGain);
        std::memcpy(e.absSaturationDrawGain, m.absSaturationDrawGain, sizeof e.absSaturationDrawGain);
        std::memcpy(e.absDrawCbCrOffset, m.absDrawCbCrOffset, sizeof e.absDrawCbCrOffset);
    }
    // The main IFD stores the noise-reduction values as SHORTs.
    int32_t* noise[] = {&e.bsnrClpOfst,
                        &e.bsnrClpGr,
                        &e.bsnrClpR,
                        &e.bsnrClpB,
                        &e.bsnrClpGb,
                        &e.bsnrThreshP0,
                        &e.bsnrThreshP1,
                        &e.bsnrThreshTh0,
                        &e.bsnrThreshGain,
                        &e.bsnrSigmaEpR,
                        &e.bsnrSigmaEpG,
                        &e.bsnrSigmaEpB,
                        &e.bsnrHighGainR,
                        &e.bsnrHighGainG,
                        &e.bsnrHighGainB,
                        &e.bsnrHighLimitR,
                        &e.bsnrHighLimitG,
                        &e.bsnrHighLimitB,
                        &e.cnrClpR,
                        &e.cnrClpG,
                        &e.cnrClpB,
                        &e.cnrThreshCr,
                        &e.cnrThreshCb,
                        &e.cnrThreshMask,
                        &e.bsnrBrendLThreshGr,
                        &e.bsnrBrendLThreshR,
                        &e.bsnrBrendLThreshB,
                        &e.bsnrBrendLThreshGb,
                        &e.bsnrBrendLLThreshGr,
                        &e.bsnrBrendLLThreshR,
                        &e.bsnrBrendLLThreshB,
                        &e.bsnrBrendLLThreshGb};
    // Applies the loss of the 16-bit store: the low half is kept and read back unsigned. So -1
    // becomes 65535 and 70000 becomes 4464, while values from 0 to 65535 are unchanged.
    for (int32_t* v : noise)
        *v = int32_t(uint16_t(*v));
    return e;
}

// ---- the three sources, made and saved once per test program -----------------------------------------

struct KindCase
{
    Kind kind;
    // Becomes the last part of the test's name, so it has to consist of characters that GoogleTest
    // accepts there.
    char const* name;
};

// Runs the same tests over the three kinds of source. Each source is built and saved on first use
// and then shared, so a test must not alter the context or the saved bytes it gets; tests that
// need to patch something take a copy.
class WriterSource : public ::testing::TestWithParam<KindCase>
{
protected:
    struct Made
    {
        std::unique_ptr<Saved> saved;
        // The description the source was generated from; default-constructed for KX2. Facts hands
        // out pointers into it.
        ZrwFile zrw;
    };

    // Returns the cached source of `kind`, making it when it is first asked for. The reference
    // remains valid for the rest of the program, because the map is static and inserting into a
    // std::map does not move its elements. A failed save is cached as well, and each test then
    // fails on its own check of the result.
    static Made& Get(Kind kind)
    {
        static std::map<Kind, Made> made;
        auto it = made.find(kind);
        if (it != made.end())
            return it->second;
        Made m;
        if (kind == Kind::Kx2)
            m.saved = OpenAndSave(MakeKx2(CameraKx2(), nullptr), ".KX2");
        else
        {
            const int version = kind == Kind::Zrw3 ? 3 : 4;
            // The two versions also use different models, 258 for version 3 and 257 for version 4,
            // so the model-dependent rules are run with more than one model.
            m.zrw = SmallZrw(version, version == 3 ? 258 : 257, {"Standard", "Vivid", "BW"});
            // Leaves out the user color space, so that the writer has to fall back to the main
            // IFD's 0x7771.
            if (version == 3)
                m.zrw.spaceUser = kAbsentTag;
            m.saved = OpenAndSave(MakeZrwFile(m.zrw), ".ZRW");
        }
        return made.emplace(kind, std::move(m)).first->second;
    }

    // Collects the facts from the still open context and the generator's description. Pass the
    // cached element and not a copy of it: the result points into `m`.
    SourceFacts Facts(Made const& m) const
    {
        KXF& ctx = *m.saved->context;
        // Only the first four members are initialised here. For KX2 the rest keep their defaults:
        // no main tags, user space 0, and main space absent.
        SourceFacts f{GetParam().kind, ctx.ModelID(), ctx.GetColorModeAsShot(),
                      ctx.GetParser()->SourceAdjusterAsShot()};
        if (f.kind != Kind::Kx2)
        {
            f.mainTags = &m.zrw.main;
            f.mainSpace = int(m.zrw.spaceAsShot);
            // 0x74C6 of the source, else its main 0x7771.
            f.userSpace = int(m.zrw.spaceUser != kAbsentTag ? m.zrw.spaceUser : m.zrw.spaceAsShot);
        }
        return f;
    }
};

// The last argument turns the parameter into a readable name, giving for example
// Sources/WriterSource.SavingTwiceGivesEqualBytes/Zrw3.
INSTANTIATE_TEST_SUITE_P(Sources, WriterSource,
                         ::testing::Values(KindCase{Kind::Kx2, "Kx2"}, KindCase{Kind::Zrw3, "Zrw3"},
                                           KindCase{Kind::Zrw4, "Zrw4"}),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace

TEST_P(WriterSource, FixedLayoutAsTiffdumpListsIt)
{
    if (!xptest::HaveTool("tiffdump"))
        GTEST_SKIP() << "tiffdump is not installed";
    Made& m = Get(GetParam().kind);
    ASSERT_EQ(m.saved->result, 0);
    Saved const& s = *m.saved;
    ASSERT_GE(s.saved.size(), size_t(kHeader));
    // Little-endian mark, the TIFF number 42 and the first IFD at offset 8. The literal contains
    // zero bytes, so it is compared by length and not as a C string.
    EXPECT_EQ(0, std::memcmp(s.saved.data(), "II\x2A\0\x08\0\0\0", 8));

    // Offset, entries, next IFD and a pointer each IFD holds.
    struct Case
    {
        uint32_t at;
        size_t entries;
        uint32_t next;
        uint16_t tag;
        std::string value;
    };
    const bool zrw = GetParam().kind != Kind::Kx2;
    // The areas fit together without gaps: the maker note at 840 plus 29848 ends at the IFD at
    // 30688; 32770 + 3662 = 36432, the private IFD; 36560 + 62816 = 99376, the application IFD;
    // and 155683 + 401373 = 557056, the strip. Changing one offset or length therefore means
    // changing its neighbours.
    const std::vector<Case> cases = {{8, 16, 30720, 330, "114384"},
                                     {8, 16, 30720, 513, "155683"},
                                     {8, 16, 30720, 514, "401373"},
                                     {8, 16, 30720, 34665, "322"},
                                     {8, 16, 30720, 305, "Mireal Suite ver. 3\\0"},
                                     {322, 34, 0, 0xA005, "30688"},
                                     {840, 27, 0, 0xB000, "0x3 0x1 00 00"},
                                     {30688, 2, 0, 1, "R98\\0"},
                                     {30720, 11, 0, 513, "32770"},
                                     {30720, 11, 0, 514, "3662"},
                                     {36432, 9, 0, 0x7200, "36560"},
                                     {36432, 9, 0, 0x7201, "62816"},
                                     {36432, 9, 0, 0x7220, "1"},
                                     {36432, 9, 0, 0x7240, "99376"},
                                     {36432, 9, 0, 0x7241, "0"},
                                     {99376, 35, 0, 0x9008, "0"},
                                     {114384, 21, 0, 273, "557056"},
                                     {114384, 21, 0, 296, "2"}};
    for (Case const& c : cases)
    {
        const Dumped d = TiffDump(s.savedPath, c.at);
        ASSERT_TRUE(d.found) << c.at;
        EXPECT_EQ(d.entries.size(), c.entries) << c.at;
        EXPECT_EQ(d.next, c.next) << c.at;
        // Checked before at(), which would throw for an absent tag and hide which case failed.
        ASSERT_TRUE(d.entries.count(c.tag)) << c.at << " " << c.tag;
        EXPECT_EQ(d.entries.at(c.tag).values, c.value) << c.at << " " << c.tag;
    }
    // Copied from the source: the model name, resolutions and dates; the rest from the defaults.
    if (!zrw)
    {
        const Dumped ifd0 = TiffDump(s.savedPath, 8), exif = TiffDump(s.savedPath, 322);
        const Dumped raw = TiffDump(s.savedPath, 114384);
        EXPECT_EQ(ifd0.entries.at(272).values, "VX-B2\\0");
        EXPECT_EQ(ifd0.entries.at(282).values, "300");
        EXPECT_EQ(ifd0.entries.at(283).values, "175");
        EXPECT_EQ(ifd0.entries.at(274).values, "1");
        EXPECT_EQ(exif.entries.at(0x9003).values, "2026:01:02 03:04:05\\0");
        EXPECT_EQ(exif.entries.at(0x9004).values, "0000:00:00 00:00:00\\0");
        EXPECT_EQ(raw.entries.at(282).values, "72");
    }
    // The Exif IFD names the maker-note area; 50740 holds 36432 as four little-endian bytes.
    const std::vector<RawEntry> exif = ReadIfd(s.saved, 322), ifd0 = ReadIfd(s.saved, 8);
    EXPECT_EQ(FindEntry(exif, 0x927C)->count, 29848u);
    EXPECT_EQ(FindEntry(exif, 0x927C)->value, 840u);
    EXPECT_EQ(FindEntry(ifd0, 50740)->type, 1);
    EXPECT_EQ(FindEntry(ifd0, 50740)->value, 36432u);

    // The raw IFD in the table's order, the strip right behind the header, copied whole.
    const Dumped raw = TiffDump(s.savedPath, 114384);
    // The order is not ascending: 284 comes before 282, and 273 comes after the private tags. It
    // is compared as a sequence because the writer keeps its table's order on purpose.
    EXPECT_EQ(raw.order,
              (std::vector<uint16_t>{254,   256,   257,    258,    259,    262,    277,    284, 282, 283, 296,
                                     33421, 33422, 0x7000, 0x7001, 0x7010, 0x7011, 0x7020, 273, 278, 279}));
    EXPECT_EQ(raw.entries.at(256).values, std::to_string(s.context->RawWidth()));
    EXPECT_EQ(raw.entries.at(257).values, std::to_string(s.context->RawHeight()));
    // A KX2 has no compression tag: its plain samples say so.
    if (!zrw)
    {
        EXPECT_EQ(raw.entries.at(259).values, "1");
    }
    const uint32_t count = uint32_t(std::stoul(raw.entries.at(279).values));
    // The strip is the last thing in the file; neither padding nor further data follows it.
    ASSERT_EQ(s.saved.size(), size_t(kHeader) + count);
    // The source's strip is found independently of the writer: header word at 4 to IFD0, tag 330
    // to the raw IFD, tag 273 to the data.
    const std::vector<RawEntry> source0 = ReadIfd(s.source, Get32(s.source, 4));
    const uint32_t stripAt = EntryAt(s.source, FindEntry(source0, 330)->value, 273)->value;
    EXPECT_EQ(0, std::memcmp(s.saved.data() + kHeader, s.source.data() + stripAt, count));

    // Inside the deciphered block: the main IFD, its mode list and 103-entry mode IFDs.
    const std::string plain = PlainTwin(s);
    const Dumped main = TiffDump(plain, kBlockAt);
    ASSERT_TRUE(main.found);
    const bool atr = zrw; // the generator's main IFDs of both versions carry 0x78E1
    // The presence of 0x78E1 accounts for the difference of one entry; the other 178 are expected
    // for every kind of source.
    EXPECT_EQ(main.entries.size(), atr ? 179u : 178u);
    EXPECT_EQ(main.order.back(), 0x74C0);
    EXPECT_EQ(main.entries.at(0x7770).values, "AsShot\\0");
    ASSERT_EQ(main.entries.at(0x74C0).count, 3u);
    // Three LONG offsets printed with blanks between them, which stream extraction splits again.
    std::istringstream list(main.entries.at(0x74C0).values);
    uint32_t previous = kBlockAt;
    for (int j = 0; j < 3; ++j)
    {
        uint32_t at = 0;
        list >> at;
        // Strictly rising offsets show that the mode IFDs lie behind the main IFD, in list order,
        // and that no two list entries share one.
        EXPECT_GT(at, previous);
        EXPECT_LT(at, kBlockAt + kBlockLength);
        const Dumped mode = TiffDump(plain, at);
        ASSERT_TRUE(mode.found) << at;
        EXPECT_EQ(mode.entries.size(), 103u) << at;
        EXPECT_EQ(mode.order.front(), 0x7842);
        EXPECT_EQ(mode.order.back(), 0x7771);
        previous = at;
    }
    // Short names padded to five bytes, so that they lie out of line.
    const Bytes plainBytes = ReadBytes(plain);
    const std::vector<RawEntry> mainIfd = ReadIfd(plainBytes, kBlockAt);
    // The third of the 4-byte offsets, hence + 8. Three LONGs take 12 bytes, so the entry's value
    // field is the position of the list and not the list itself.
    const uint32_t lastMode = Get32(plainBytes, FindEntry(mainIfd, 0x74C0)->value + 8);
    const std::optional<RawEntry> name = EntryAt(plainBytes, lastMode, 0x7770);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->count, 5u);
    // "BW" with its terminator would need 3 bytes and fit into the value field; the padding to 5
    // forces it out of line, where `value` is an offset. The explicit length keeps the trailing
    // zeros in the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(plainBytes.data() + name->value), 5),
              std::string("BW\0\0\0", 5));
}

TEST_P(WriterSource, ValidatorsSeeOnlyTheExpectedWarnings)
{
    Made& m = Get(GetParam().kind);
    ASSERT_EQ(m.saved->result, 0);
    std::string const& path = m.saved->savedPath;
    // Both tools are optional. An absent one leaves its part out without failing or skipping the
    // test.
    if (xptest::HaveTool("exiftool"))
    {
        // What the layout has by design: private raw tags and the table's tag order in the raw IFD, 16-bit
        // samples against 12 bits per sample, the zero dates and 0/0 exposure of the defaults, the Exif
        // and IFD0 tags that a plain TIFF does not take, an IFD0 without an image of its own.
        auto expected = [](std::string const& w)
        {
            // Exact match for complete messages; the patterns around it cover messages that
            // contain a tag number.
            auto oneOf = [&](std::vector<std::string> const& texts)
            {
                for (std::string const& t : texts)
                    if (w == t)
                        return true;
                return false;
            };
            return (StartsWith(w, "[minor] Non-standard SubIFD tag 0x70")) ||
                   w == "Entries in SubIFD are out of order" ||
                   (StartsWith(w, "Tag ID 0x") && EndsWith(w, " out of sequence in SubIFD")) ||
                   StartsWith(w, "[minor] Oversized SubIFD StripByteCounts") ||
                   oneOf({"[minor] Month+Day out of range for EXIF:ModifyDate",
                          "[minor] Month+Day out of range for EXIF:DateTimeOriginal",
                          "[minor] Month+Day out of range for EXIF:CreateDate",
                          "[minor] Undefined value for ExifIFD:ExposureTime",
                          "[minor] Undefined value for ExifIFD:FNumber"}) ||
                   ((StartsWith(w, "[minor] ExifIFD tag 0x") || StartsWith(w, "[minor] IFD0 tag 0x") ||
                     StartsWith(w, "[minor] InteropIFD tag 0x")) &&
                    EndsWith(w, " is not allowed in TIFF")) ||
                   StartsWith(w, "Missing required TIFF IFD0 tag 0x01");
        };
        std::istringstream text(
            xptest::CommandOutput("exiftool -validate -warning -a -G1 -u -U '" + path + "' 2>&1"));
        std::string line;
        int warnings = 0;
        while (std::getline(text, line))
        {
            // "[ExifTool]      Warning                         : text"
            std::istringstream fields(line);
            std::string group, name;
            fields >> group >> name;
            // The first ": " separates the label from the message, so any later one stays part of
            // the warning text.
            const size_t colon = line.find(": ");
            if (group != "[ExifTool]" || name != "Warning" || colon == std::string::npos)
                continue;
            // Skips the colon and the blank after it.
            const std::string warning = line.substr(colon + 2);
            ++warnings;
            EXPECT_TRUE(expected(warning)) << warning;
        }
        EXPECT_GT(warnings, 0); // the tool ran
    }
    if (xptest::HaveTool("exiv2"))
    {
        const std::string out = xptest::CommandOutput("exiv2 -pv '" + path + "' 2>/dev/null");
        // The order of the redirections matters: the error stream is first tied to the pipe and
        // then the normal output is discarded. The other way round both would be discarded, and
        // the check for an empty string would prove nothing.
        const std::string err = xptest::CommandOutput("exiv2 -pv '" + path + "' 2>&1 >/dev/null");
        EXPECT_EQ(err, "");
        // The blanks around each name make it match as a separate word, so " Image " is not
        // satisfied by "SubImage1".
        for (char const* group : {" Image ", " SubImage1 ", " Photo ", " Thumbnail "})
            EXPECT_NE(out.find(group), std::string::npos) << group;
    }
}

TEST_P(WriterSource, ReopenedRecordsAndPlaneEqualTheSources)
{
    Made& m = Get(GetParam().kind);
    ASSERT_EQ(m.saved->result, 0);
    Saved const& s = *m.saved;
    KXF& ctx = *s.context;
    const SourceFacts f = Facts(m);

    // Init takes a pointer to writable bytes, so the parser gets a copy and not the shared ones.
    // The copy is declared before the parser and thus outlives it.
    Bytes saved = s.saved;
    vendor_transferred::Parser reopened;
    ASSERT_EQ(reopened.Init(saved.data(), int(saved.size()), FormatZRW, ParamSetting1), ErrorNone);
    // The output is version 4 even when the source was version 3 or a KX2.
    EXPECT_EQ(reopened.FormatVersion(), 4);
    EXPECT_EQ(reopened.Width(), ctx.RawWidth());
    EXPECT_EQ(reopened.Height(), ctx.RawHeight());

    int modes = 0;
    for (int i = 0; i < ctx.NumColorModes(); ++i)
    {
        const color_mode mode = ctx.GetColorModes()[i];
        // The as-shot record has different rules and is compared after the loop.
        if (mode == ColorModeAsShot)
            continue;
        Parameter const* before = ctx.ParameterForColorMode(mode);
        Parameter const* after = reopened.ParameterForColorMode(mode);
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr) << mode;
        TagSet const* modeTags = nullptr;
        // Finds the generator's tags for this mode by turning each mode name into its number. Only
        // a version-3 source gets them; otherwise modeTags stays null and ExpectedMode skips that
        // step.
        for (ZrwMode const& z : m.zrw.modes)
            if (f.kind == Kind::Zrw3 &&
                vendor_transferred::KXFBase::ColorModeByString(z.name.c_str()) == mode)
                modeTags = &z.tags;
        // The difference is a set of strings, so comparing with an empty set makes a failure print
        // what differs.
        EXPECT_EQ(RecordFieldDiff(ExpectedMode(*before, *ctx.GetAsShotParameter(), f, modeTags), *after),
                  std::set<std::string>())
            << "mode " << mode;
        ++modes;
    }
    // Guards against a loop that passed because it compared too few modes.
    EXPECT_EQ(modes, 3);
    // The main IFD is written from the record of the as-shot mode.
    Parameter const* shot = ctx.GetAsShotParameter();
    ASSERT_NE(shot, nullptr);
    ASSERT_NE(reopened.SourceAdjusterAsShot(), nullptr);
    EXPECT_EQ(RecordFieldDiff(ExpectedAsShot(*shot, f), *reopened.SourceAdjusterAsShot()),
              std::set<std::string>());

    // The plane, against one decoded from the untouched source.
    Bytes source = s.source;
    vendor_transferred::Parser first;
    ASSERT_EQ(first.Init(source.data(), int(source.size()),
                         GetParam().kind == Kind::Kx2 ? FormatKX2 : FormatZRW, ParamSetting1),
              ErrorNone);
    Plane const* a = first.RawPlane();
    Plane const* b = reopened.RawPlane();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->Width(), b->Width());
    ASSERT_EQ(a->Height(), b->Height());
    int64_t differing = 0;
    // Counts rows, not samples: each comparison yields 0 or 1 for a whole row of two bytes per
    // sample. Going row by row makes no assumption about padding between rows.
    for (int y = 0; y < a->Height(); ++y)
        differing += std::memcmp(&a->GetPixel(0, y), &b->GetPixel(0, y), size_t(a->Width()) * 2) != 0;
    EXPECT_EQ(differing, 0);
}

TEST_P(WriterSource, SavingTwiceGivesEqualBytes)
{
    Made& m = Get(GetParam().kind);
    ASSERT_EQ(m.saved->result, 0);
    Saved const& s = *m.saved;
    const std::string again = s.folder->Path("again.ZRW");
    // Uses the same context as the first save, so the check also covers state that a save might
    // leave behind in it.
    ASSERT_EQ(s.context->SaveRaw(again.c_str(), s.sourcePath.c_str()), 0);
    // The writer takes no clock: even the date-time values are the source's.
    EXPECT_TRUE(ReadBytes(again) == s.saved);
}

namespace
{

// The entry of `tag` in the IFD that `pointer` of the IFD at `parentAt` names.
std::optional<RawEntry> EntryIn(Bytes const& b, uint32_t parentAt, uint16_t pointer, uint16_t tag)
{
    // An absent pointer entry gives nullopt instead of reading at a meaningless offset.
    const std::optional<RawEntry> p = EntryAt(b, parentAt, pointer);
    return p ? EntryAt(b, p->value, tag) : std::nullopt;
}

// Follows the header to IFD0, its Exif pointer 34665 and the maker-note entry 37500, which is
// 0x927C in decimal. Both entries must exist, since the optionals are dereferenced unchecked. The
// value is an absolute offset, which here is read as the maker note's IFD.
uint32_t MakerNoteAt(Bytes const& b)
{
    const uint32_t ifd0 = Get32(b, 4);
    const std::optional<RawEntry> exif = EntryAt(b, ifd0, 34665);
    return EntryAt(b, exif->value, 37500)->value;
}

// Rewrites a 12-byte record in place, low byte first: tag in bytes 0 and 1, type in 2 and 3, count
// in 4 to 7, value in 8 to 11. Tag 0x2004 becomes 04 20. The file keeps its length and its other
// offsets, and the old data merely loses its reference.
void Retag(Bytes& b, RawEntry const& e, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    for (int k = 0; k < 2; ++k)
        b.at(e.at + k) = uint8_t(tag >> (8 * k)), b.at(e.at + 2 + k) = uint8_t(type >> (8 * k));
    for (int k = 0; k < 4; ++k)
        b.at(e.at + 4 + k) = uint8_t(count >> (8 * k)), b.at(e.at + 8 + k) = uint8_t(value >> (8 * k));
}

// A RATIONAL takes 8 bytes and therefore lies out of line, so `value` is the offset of numerator
// and denominator. An absent entry gives a pair of all ones, which cannot be mistaken for the
// expected 0/0 or 0/100.
std::pair<uint32_t, uint32_t> RationalAt(Bytes const& b, RawEntry const* e)
{
    return e != nullptr ? std::make_pair(Get32(b, e->value), Get32(b, e->value + 4))
                        : std::make_pair(~0u, ~0u);
}

} // namespace

TEST(ZrwWriter, ApplicationIfdHoldsTheContextSettingsAndCurves)
{
    if (!xptest::HaveTool("tiffdump"))
        GTEST_SKIP() << "tiffdump is not installed";
    // Opened without saving, because the settings below have to be in the context before SaveRaw
    // runs.
    auto s = OpenAndSave(MakeZrwFile(SmallZrw(4, 257, {"Standard", "Vivid"})), ".ZRW", false);
    KXF& ctx = *s->context;
    ASSERT_NE(ctx.GetAdjuster(), nullptr);
    // A copy of the current settings is edited and then handed back through SetAdjuster, so fields
    // not named here keep their values. Almost every field gets a value of its own, which exposes
    // settings written under each other's tags.
    Adjuster a(*ctx.GetAdjuster());
    a.userSelectColorMode = ColorModeVivid;
    a.userWhiteBalanceMode = white_balance(3);
    a.userColorTemp = 6100;
    a.userTempAdjust = -7, a.userColorRendering = 2, a.userSaturation = -3, a.userContrast = 4;
    a.userExposure = -150, a.userHue = 5, a.userApComGain = 6, a.userOvershoot = 7, a.userUndershoot = 8;
    a.userThreshold = 9, a.userEnableNR = 1, a.userGrayPointX0 = 10, a.userGrayPointY0 = 20;
    a.userGrayPointX1 = 30, a.userGrayPointY1 = 40, a.userTREMode = 2, a.userTREShadow = -30;
    a.userTREHilite = 51, a.userFlagHueTurnBlock = 1, a.userNRAmount = 11, a.userNREdge = 12,
    a.userNRChroma = -13;
    a.userTREShadowDetail = 45;
    ctx.SetAdjuster(a);
    // These three go through the parser and not the adjuster; they are expected in 0x8030 to
    // 0x8032.
    ctx.GetParser()->setPIParameters(80, -20, 130);
    // Y with the record's maximum of ten points, R with three, G with none, B straight.
    the_curve::ToneCurve curves[4] = {};
    const int counts[4] = {10, 3, 0, 2};
    for (int c = 0; c < 4; ++c)
    {
        curves[c].channel = c;
        curves[c].form = 2;
        curves[c].numPoints = counts[c];
        // The channel number shifts both coordinates, so swapped curves are noticed. Channel 1
        // gets x = 1, 51, 101 and y = 510, 470, 430; channel 3 gets x = 3, 53 and y = 508, 468.
        for (int j = 0; j < counts[c]; ++j)
            curves[c].points[j][0] = int16_t(j * 50 + c), curves[c].points[j][1] = int16_t(511 - j * 40 - c);
    }
    the_curve::ToneCurve const* list[4] = {&curves[0], &curves[1], &curves[2], &curves[3]};
    ctx.SetToneCurves(list);
    ASSERT_EQ(ctx.SaveRaw(s->savedPath.c_str(), s->sourcePath.c_str()), 0);
    const Bytes saved = ReadBytes(s->savedPath);

    const Dumped app = TiffDump(s->savedPath, 99376);
    ASSERT_TRUE(app.found);
    EXPECT_EQ(app.next, 0u);
    // The curve tags come in pairs by channel: the x values in 0x9000 + c, directly followed by
    // the y values in 0x9004 + c. That is why the order is not ascending here.
    EXPECT_EQ(app.order,
              (std::vector<uint16_t>{0x8000, 0x8002, 0x8013, 0x8014, 0x8015, 0x8016, 0x8017, 0x8018, 0x8019,
                                     0x801A, 0x801B, 0x801C, 0x801D, 0x801E, 0x8021, 0x8022, 0x8023, 0x8024,
                                     0x8026, 0x8027, 0x8028, 0x8029, 0x802D, 0x8030, 0x8031, 0x8032, 0x9000,
                                     0x9004, 0x9001, 0x9005, 0x9002, 0x9006, 0x9003, 0x9007, 0x9008}));
    const std::map<uint16_t, std::string> values = {
        {0x8000, "4"},           {0x8002, "3"},    {0x8013, "6100"},        {0x8014, "-7"},
        {0x8015, "2"},           {0x8016, "-3"},   {0x8017, "4"},           {0x8018, "-150"},
        {0x8019, "5"},           {0x801A, "6"},    {0x801B, "7"},           {0x801C, "8"},
        {0x801D, "9"},           {0x801E, "1"},    {0x8021, "10 20 30 40"}, {0x8022, "2"},
        {0x8023, "-30"},         {0x8024, "51"},   {0x8026, "1"},           {0x8027, "11"},
        {0x8028, "12"},          {0x8029, "-13"},  {0x802D, "45"},          {0x8030, "80"},
        {0x8031, "-20"},         {0x8032, "130"},  {0x9008, "0"},           {0x9001, "1 51 101"},
        {0x9005, "510 470 430"}, {0x9003, "3 53"}, {0x9007, "508 468"}};
    for (auto const& [tag, text] : values)
        EXPECT_EQ(app.entries.at(tag).values, text) << std::hex << tag;
    // The type is checked separately because the printed text of a positive value such as 80 looks
    // the same for a signed and an unsigned type.
    for (uint16_t tag : {0x8014, 0x8018, 0x8023, 0x8030})
        EXPECT_EQ(app.entries.at(tag).type, "SLONG") << std::hex << tag;
    // Ten points: 20 bytes out of line each, inside the IFD's area; an empty curve has count 0.
    const std::vector<RawEntry> raw = ReadIfd(saved, 99376);
    for (uint16_t tag : {0x9000, 0x9004})
    {
        RawEntry const* e = FindEntry(raw, tag);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->count, 10u);
        // The first byte behind the IFD: 99376 + 2 + 35 * 12 + 4 = 99802. The upper limit 114384
        // is where the raw IFD starts.
        EXPECT_GE(e->value, 99802u);
        EXPECT_LE(e->value + 20, 114384u);
        for (int j = 0; j < 10; ++j)
            EXPECT_EQ(Get16(saved, e->value + 2 * j), tag == 0x9000 ? j * 50 : 511 - j * 40);
    }
    EXPECT_EQ(FindEntry(raw, 0x9002)->count, 0u);
    EXPECT_EQ(FindEntry(raw, 0x9002)->value, 0u);
}

TEST(ZrwWriter, DefaultsForTagsTheSourceLacks)
{
    // A version-3 source: no 0x74C5, 0x74C6, 0x9205 or 0x920A, and a maker note whose only tag of
    // 0x2004..0x2009 is 0x2004 (the generator's 0xB025 renamed).
    ZrwFile d = SmallZrw(3, 258, {"Standard", "Vivid"});
    d.spaceUser = kAbsentTag;
    // An easily recognised value in the maker note's 0xB025, which is looked for below under its
    // new tag.
    d.dynamicRange = 0x1234;
    const Bytes clean = MakeZrwFile(d);
    // The context opens the intact file; the patched copy is given to SaveRaw later. Records thus
    // come from the clean source, while copied tags come from the patched one.
    auto s = OpenAndSave(clean, ".ZRW", false);
    Bytes source = clean;
    uint32_t makerAt = MakerNoteAt(source);
    const std::optional<RawEntry> range = EntryAt(source, makerAt, 0xB025);
    ASSERT_TRUE(range);
    // After this the source has a 0x2004 but no longer a 0xB025, so the fields derived from 0xB025
    // have to fall back as well.
    Retag(source, *range, 0x2004, 3, 1, 0x1234);
    // The model tag becomes a LONG 0x0114, which the table copies as undefined bytes.
    const std::optional<RawEntry> model = EntryAt(source, makerAt, 0xB001);
    ASSERT_TRUE(model);
    // This also takes 0xB001 away from the source, which is what brings out its default below.
    Retag(source, *model, 0x0114, 4, 1, 0x04030201);
    // A model name of 12 bytes: only its first 9 are kept.
    const std::optional<RawEntry> name = EntryAt(source, Get32(source, 4), 272);
    ASSERT_TRUE(name);
    Retag(source, *name, 272, 2, 12, name->value);
    const std::string patched = s->folder->Path("patched.ZRW");
    WriteBytes(patched, source);
    ASSERT_EQ(s->context->SaveRaw(s->savedPath.c_str(), patched.c_str()), 0);
    const Bytes saved = ReadBytes(s->savedPath);
    const std::optional<RawEntry> model272 = EntryAt(saved, 8, 272);
    ASSERT_TRUE(model272);
    EXPECT_EQ(model272->count, 9u);
    // The expected bytes are read at the source's own offset, since the patch changed the count
    // and not the position.
    EXPECT_EQ(0, std::memcmp(saved.data() + model272->value, source.data() + name->value, 9));

    const std::vector<RawEntry> exif = ReadIfd(saved, 322);
    EXPECT_EQ(RationalAt(saved, FindEntry(exif, 0x9205)), std::make_pair(0u, 100u));
    EXPECT_EQ(RationalAt(saved, FindEntry(exif, 0x920A)), std::make_pair(0u, 10u));
    EXPECT_EQ(RationalAt(saved, FindEntry(exif, 0x829A)), std::make_pair(0u, 0u));
    EXPECT_EQ(FindEntry(exif, 0x9000)->value, 0x31323230u); // "0221"
    // Exif values past the 104 bytes before the maker note lie in the reserved end of the IFD1 area.
    for (RawEntry const& e : exif)
    {
        // Byte size by TIFF type: 8 for the two rationals, 2 for SHORT, 4 for LONG, and 1 for
        // everything else that occurs here.
        const uint64_t size = uint64_t(e.count) * (e.type == 5 || e.type == 10 ? 8
                                                   : e.type == 3               ? 2
                                                   : e.type == 4               ? 4
                                                                               : 1);
        // Up to four bytes lie in the record itself and have no position to check. The maker note
        // has an area of its own.
        if (size <= 4 || e.tag == 0x927C)
            continue;
        // 736 is the end of the Exif IFD: 322 + 2 + 34 * 12 + 4. The maker note begins at 840.
        const bool inExif = e.value >= 736 && e.value + size <= 840;
        // The last 512 bytes in front of the thumbnail data at 32770.
        const bool inReserve = e.value >= 32770 - 512 && e.value + size <= 32770;
        EXPECT_TRUE(inExif || inReserve) << std::hex << e.tag << " at " << std::dec << e.value;
    }

    const std::vector<RawEntry> maker = ReadIfd(saved, 840);
    // One entry more than the 27 that the fixed-layout test expects.
    ASSERT_EQ(maker.size(), 28u);
    EXPECT_EQ(maker[13].tag, 0x2004);
    // The source held a SHORT, and the output has SLONG (type 9): the value is converted to the
    // table's type and stays 0x1234.
    EXPECT_EQ(maker[13].type, 9);
    EXPECT_EQ(maker[13].value, 0x1234u);
    EXPECT_EQ(maker[14].tag, 0xB000);
    EXPECT_EQ(FindEntry(maker, 0xB001)->value, 256u); // absent: the default
    EXPECT_EQ(FindEntry(maker, 0x0114)->type, 7);
    // One LONG becomes four undefined bytes in unchanged order, so reading them as a little-endian
    // number gives the original value again.
    EXPECT_EQ(FindEntry(maker, 0x0114)->count, 4u);
    EXPECT_EQ(FindEntry(maker, 0x0114)->value, 0x04030201u);
    // An absent tag without a default value is still listed, with count 0.
    EXPECT_EQ(FindEntry(maker, 0x0116)->count, 0u);
    EXPECT_EQ(FindEntry(maker, 0xB02C)->count, 2u);
    // Two LONGs need 8 bytes, so the defaults lie out of line and are read through the offset.
    EXPECT_EQ(Get32(saved, FindEntry(maker, 0xB02C)->value), 1080u);
    EXPECT_EQ(Get32(saved, FindEntry(maker, 0xB02C)->value + 4), 1616u);

    // The private block, deciphered with the seed the file holds.
    Bytes plain = saved;
    const uint32_t seed = EntryAt(saved, 36432, 0x7221)->value;
    // The seed in the file equals the writer's constant, which allows the tests below to decipher
    // with the constant directly.
    EXPECT_EQ(seed, CZrwHeader::kPrivateSeed);
    vendor_transferred::MSequence(seed).Shuffle(plain.data() + kBlockAt,
                                                plain.data() + kBlockAt + kBlockLength);
    const std::vector<RawEntry> main = ReadIfd(plain, kBlockAt);
    EXPECT_EQ(main.size(), 179u); // the generator's 0x78E1 copied
    // Fixed bytes verbatim; record pairs with element 0 in bytes 0 and 1 of the value field.
    EXPECT_EQ(FindEntry(main, 0x74C5)->value, 0x000DFFEEu);
    EXPECT_EQ(FindEntry(main, 0x784F)->value, 0x002118FBu);
    Parameter const& shot = *s->context->GetAsShotParameter();
    EXPECT_EQ(FindEntry(main, 0x78BD)->value, uint32_t(shot.demoChromaInterpolationGain[0]) |
                                                  uint32_t(shot.demoChromaInterpolationGain[1]) << 16);
    EXPECT_EQ(FindEntry(main, 0x78BE)->value,
              uint32_t(shot.demoChromaBalance[0]) | uint32_t(shot.demoChromaBalance[1]) << 16);
    // A precondition of the check on 0x78BD: with two equal elements, a swapped order would go
    // unnoticed.
    EXPECT_NE(shot.demoChromaInterpolationGain[0], shot.demoChromaInterpolationGain[1]);
    // 0x74C6 falls back to the main IFD's 0x7771.
    EXPECT_EQ(FindEntry(main, 0x74C6)->value, d.spaceAsShot);
    // 0x78EE and 0x78EF from a maker-note 0xB025 the source no longer has: 0.
    EXPECT_EQ(FindEntry(main, 0x78EE)->value, 0u);
    EXPECT_EQ(FindEntry(main, 0x78EF)->value, 0u);
}

TEST(ZrwWriter, DynamicRangeFromTheMakerNote)
{
    struct Case
    {
        int b025; // < 0: absent
        uint32_t level;
        uint32_t mode;
    };
    // From 8 on the level rises by 20 per step in these cases: 8 gives 10, 10 gives 50 and 12
    // gives 90, with mode 3. Values 1 and 2 give the mode directly with level 0. Between and
    // beyond them, 5 and 13 fall back to 0 and 0, as does an absent tag.
    const Case cases[] = {{-1, 0, 0}, {1, 0, 1},   {2, 0, 2},   {5, 0, 0},
                          {8, 10, 3}, {10, 50, 3}, {12, 90, 3}, {13, 0, 0}};
    for (Case const& c : cases)
    {
        // A new source for each case; only the maker-note value differs between them.
        ZrwFile d = SmallZrw(3, 258, {"Standard"});
        d.dynamicRange = c.b025;
        auto s = OpenAndSave(MakeZrwFile(d), ".ZRW");
        ASSERT_EQ(s->result, 0) << c.b025;
        Bytes plain = s->saved;
        vendor_transferred::MSequence(CZrwHeader::kPrivateSeed)
            .Shuffle(plain.data() + kBlockAt, plain.data() + kBlockAt + kBlockLength);
        const std::vector<RawEntry> main = ReadIfd(plain, kBlockAt);
        EXPECT_EQ(FindEntry(main, 0x78EE)->value, c.level) << c.b025;
        EXPECT_EQ(FindEntry(main, 0x78EF)->value, c.mode) << c.b025;
        // Written as BYTE, so the value sits in the low byte of the field and the comparison above
        // also shows that the other three are zero.
        EXPECT_EQ(FindEntry(main, 0x78EE)->type, 1);
    }
}

TEST(ZrwWriter, ModesWithoutARecordAreLeftOutAndTheCodecsAsShotRecordStandsIn)
{
    // Model 258 skips Sunset: the as-shot mode has no record, and neither has the Sunset mode IFD.
    ZrwFile d = SmallZrw(4, 258, {"Standard", "Sunset", "Vivid"});
    // Makes the skipped mode the one that was shot, which is the only way here to reach the
    // fallback record.
    d.asShotName = "Sunset";
    auto s = OpenAndSave(MakeZrwFile(d), ".ZRW");
    ASSERT_EQ(s->context->GetAsShotParameter(), nullptr);
    ASSERT_EQ(s->result, 0);
    Bytes plain = s->saved;
    vendor_transferred::MSequence(CZrwHeader::kPrivateSeed)
        .Shuffle(plain.data() + kBlockAt, plain.data() + kBlockAt + kBlockLength);
    const std::vector<RawEntry> main = ReadIfd(plain, kBlockAt);
    RawEntry const* list = FindEntry(main, 0x74C0);
    ASSERT_TRUE(list);
    // Sunset is dropped from the list as well, leaving no gap. Two offsets take 8 bytes, so
    // `value` is the position of the list.
    ASSERT_EQ(list->count, 2u);
    std::vector<std::string> names;
    for (int j = 0; j < 2; ++j)
    {
        const std::optional<RawEntry> name = EntryAt(plain, Get32(plain, list->value + 4 * j), 0x7770);
        // Both names are longer than four bytes with their terminator and so lie out of line,
        // where they can be read as C strings.
        names.emplace_back(reinterpret_cast<char const*>(plain.data() + name->value));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Standard", "Vivid"}));

    // The main IFD holds the codec's own as-shot record.
    Bytes saved = s->saved;
    vendor_transferred::Parser reopened;
    ASSERT_EQ(reopened.Init(saved.data(), int(saved.size()), FormatZRW, ParamSetting1), ErrorNone);
    Parameter const& before = *s->context->GetParser()->SourceAdjusterAsShot();
    Parameter const& after = *reopened.SourceAdjusterAsShot();
    // Three arrays serve as samples of the whole record; they are compared with the codec's
    // record, not with that of a mode.
    EXPECT_EQ(0, std::memcmp(after.DigitalClamp, before.DigitalClamp, sizeof before.DigitalClamp));
    EXPECT_EQ(0, std::memcmp(after.absMainGamma, before.absMainGamma, sizeof before.absMainGamma));
    EXPECT_EQ(0, std::memcmp(after.WhiteBalance, before.WhiteBalance, sizeof before.WhiteBalance));
    EXPECT_NE(reopened.ParameterForColorMode(ColorModeVivid), nullptr);
}

TEST(ZrwWriter, RefusedSourcesLeaveNothingWritten)
{
    // The camera layout keeps the strip last, behind everything the writer reads first.
    ZrwFile d = SmallZrw(4, 257, {"Standard"});
    d.fixedLayout = true;
    const Bytes clean = MakeZrwFile(d);
    struct Case
    {
        char const* what;
        // Changes a copy of the intact source in place, by retagging one entry or by shortening
        // the file.
        std::function<void(Bytes&)> patch;
        long expected;
    };
    // Captured by reference in two of the patches below, so it has to stay declared before them
    // and in the same scope.
    auto rawIfd = [](Bytes const& b) { return EntryAt(b, Get32(b, 4), 330)->value; };
    const std::vector<Case> cases = {
        // More than the 29848 bytes of the maker-note area.
        {"maker note over its area",
         [](Bytes& b)
         {
             const std::optional<RawEntry> name = EntryAt(b, MakerNoteAt(b), 0xB020);
             // 30000 bytes for a single entry exceed the area by 152 before any other entry is
             // counted.
             Retag(b, *name, 0x0010, 7, 30000, 8);
         },
         0x8000},
        // Cut in the middle of the strip.
        {"truncated mid-strip",
         [&](Bytes& b)
         {
             const uint32_t at = EntryAt(b, rawIfd(b), 273)->value;
             const uint32_t count = EntryAt(b, rawIfd(b), 279)->value;
             // Confirms that the strip ends the file, so that the cut below removes strip bytes
             // and nothing the writer reads earlier.
             ASSERT_EQ(size_t(at) + count, b.size());
             b.resize(at + count / 2);
         },
         0x8103},
        // A private block longer than the file: it cannot be read.
        {"private block beyond the file",
         [](Bytes& b)
         {
             const std::optional<RawEntry> length = EntryIn(b, Get32(b, 4), 50740, 0x7201);
             // The length exceeds the file's own size, so the block is out of reach whatever its
             // offset is.
             Retag(b, *length, 0x7201, 4, 1, uint32_t(b.size()) + 4096);
         },
         0x8000},
        // No StripOffsets in the raw IFD.
        {"no strip offsets",
         [&](Bytes& b)
         {
             const std::vector<RawEntry> raw = ReadIfd(b, rawIfd(b));
             RawEntry const* strip = FindEntry(raw, 273);
             // Renaming the entry hides it from a search for 273 while the IFD keeps its entry
             // count and the other records stay in place.
             Retag(b, *strip, 0x0001, 4, 1, strip->value);
         },
         0x8000},
    };
    for (Case const& c : cases)
    {
        // The context opens the intact file, so Open succeeds and the error code comes from
        // SaveRaw reading the patched one.
        auto s = OpenAndSave(clean, ".ZRW", false);
        Bytes source = clean;
        c.patch(source);
        const std::string patched = s->folder->Path("patched.ZRW");
        WriteBytes(patched, source);
        EXPECT_EQ(s->context->SaveRaw(s->savedPath.c_str(), patched.c_str()), c.expected) << c.what;
        // Holds for an output that was not created as well as for one that is empty; what must not
        // remain is a partial file.
        EXPECT_EQ(ReadBytes(s->savedPath).size(), 0u) << c.what;
        EXPECT_TRUE(ReadBytes(patched) == source) << c.what; // the source is only read
    }
}

// Another program's metadata edit moved the source's IFD0 to the end: the writer copies the moved IFD0 and
// what it leads to, whatever stayed at byte 8.
TEST(ZrwWriter, FollowsTheHeaderToAMovedIfd0)
{
    // 19 characters, the length of a TIFF date without its terminator; the count of 20 below
    // includes that terminator.
    constexpr char kEdited[] = "2025:03:04 05:06:07";
    struct Source
    {
        char const* extension;
        Bytes bytes;
    };
    const Source sources[] = {{".KX2", MakeKx2(CameraKx2(), nullptr)},
                              {".ZRW", MakeZrwFile(SmallZrw(4, 257, {"Standard", "Vivid"}))}};
    for (Source const& source : sources)
    {
        // The two cases differ in what stays at byte 8: a readable IFD0 with an older date, or
        // none. A writer that assumed offset 8 would copy the older date in the first case and
        // find nothing to copy in the second.
        for (char const* stale : {"2019:08:09 10:11:12", ""})
        {
            SCOPED_TRACE(std::string(source.extension) +
                         (*stale != '\0' ? ", stale IFD0 at 8" : ", IFD0 at 8 gone"));
            auto s = OpenAndSave(MoveIfd0ToEnd(source.bytes, kEdited, stale), source.extension);
            ASSERT_EQ(s->result, 0);
            // Looked up at the output's fixed Exif position 322, since the layout of the output
            // does not depend on where the source kept its IFD0.
            const std::optional<RawEntry> date = EntryAt(s->saved, 322, 0x9003);
            ASSERT_TRUE(date);
            ASSERT_EQ(date->count, 20u);
            EXPECT_EQ(std::string(s->saved.begin() + date->value, s->saved.begin() + date->value + 19),
                      kEdited);
        }
    }
}

TEST(ZrwWriter, TheBlockIsEncipheredInWholeWordsUpToItsLastByte)
{
    // Last mode names of every length from 4 to 12 bytes move the end of the block's data through both
    // even residues modulo 4; a last half word left plain would make the reader see a scrambled name.
    int endsOnHalfWord = 0;
    // The mode under test is the second and last one, because its name is the last data in the
    // block.
    for (char const* last :
         {"Real", "Clear", "Neutral", "Portrait", "Landscape", "Nightview", "Autumnleaves"})
    {
        auto s = OpenAndSave(MakeZrwFile(SmallZrw(4, 257, {"Standard", last})), ".ZRW");
        ASSERT_EQ(s->result, 0) << last;
        Bytes plain = s->saved;
        vendor_transferred::MSequence(CZrwHeader::kPrivateSeed)
            .Shuffle(plain.data() + kBlockAt, plain.data() + kBlockAt + kBlockLength);
        const std::optional<RawEntry> list = EntryAt(plain, kBlockAt, 0x74C0);
        ASSERT_EQ(list->count, 2u);
        const std::optional<RawEntry> name = EntryAt(plain, Get32(plain, list->value + 4), 0x7770);
        // Rounded up to an even offset. A name of 5 bytes with its terminator, starting at an even
        // offset, thus ends 6 bytes further on.
        const uint32_t end = (name->value + name->count + 1) & ~1u; // the last data of the block
        endsOnHalfWord += (end - kBlockAt) % 4 == 2;
        // The end of the data rounded up to whole 4-byte words, counted from the start of the
        // block: data of 10 bytes is enciphered up to 12, data of 12 bytes also up to 12.
        const uint32_t enciphered = kBlockAt + ((end - kBlockAt + 3) & ~3u);
        // Checked in the saved file and not in the deciphered copy: past the last enciphered word
        // the block must hold plain zeros.
        for (uint32_t i = enciphered; i < kBlockAt + kBlockLength; ++i)
            ASSERT_EQ(s->saved[i], 0) << last << " at " << i;
        Bytes saved = s->saved;
        vendor_transferred::Parser reopened;
        ASSERT_EQ(reopened.Init(saved.data(), int(saved.size()), FormatZRW, ParamSetting1), ErrorNone)
            << last;
        // A scrambled name would not be recognised as this mode, and the lookup would give null.
        EXPECT_NE(reopened.ParameterForColorMode(vendor_transferred::KXFBase::ColorModeByString(last)),
                  nullptr)
            << last;
    }
    // Ensures that at least one name produced the half-word ending; without one, the loop would
    // not have tried the case this test is about.
    EXPECT_GT(endsOnHalfWord, 0);
}

TEST(ZrwWriter, CodedSamplesKeepTheirPolylineThroughTheTablesShortType)
{
    // The generator stores the polyline as LONGs; the raw IFD's table type is SHORT, so the values are
    // converted, not their bytes reinterpreted.
    ZrwFile d = SmallZrw(4, 257, {"Standard"});
    d.coding = 2;
    d.polyline = {{7000, 9000, 11000, 13000}, {3000, 5000, 8000, 11000}};
    std::vector<uint16_t> expected;
    // The generator also fills in the sample values that decoding must give, which are compared at
    // the end.
    auto s = OpenAndSave(MakeZrwFile(d, &expected), ".ZRW");
    ASSERT_EQ(s->result, 0);
    const std::vector<RawEntry> raw = ReadIfd(s->saved, 114384);
    EXPECT_EQ(FindEntry(raw, 259)->value, 0x7FFFu);
    EXPECT_EQ(FindEntry(raw, 0x7000)->value, 2u);
    for (uint16_t tag : {0x7010, 0x7011})
    {
        RawEntry const* e = FindEntry(raw, tag);
        ASSERT_NE(e, nullptr);
        // Type 3 is SHORT. Reinterpreted bytes would give 7000, 0, 9000, 0 for the first four
        // elements, where the conversion gives 7000, 9000, 11000, 13000.
        EXPECT_EQ(e->type, 3);
        ASSERT_EQ(e->count, 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Get16(s->saved, e->value + 2 * i),
                      tag == 0x7010 ? d.polyline.threshold[i] : d.polyline.offset[i]);
    }
    Bytes saved = s->saved;
    vendor_transferred::Parser reopened;
    ASSERT_EQ(reopened.Init(saved.data(), int(saved.size()), FormatZRW, ParamSetting1), ErrorNone);
    Plane const* plane = reopened.RawPlane();
    ASSERT_NE(plane, nullptr);
    int64_t differing = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            differing += uint16_t(plane->GetPixel(x, y)) != expected[size_t(y) * d.width + x];
    EXPECT_EQ(differing, 0);
}

TEST(ZrwWriter, SavingOntoTheSourceItselfIsRefusedAndLeavesItWhole)
{
    auto s = OpenAndSave(MakeZrwFile(SmallZrw(4, 257, {"Standard"})), ".ZRW", false);
    // Source and target are the same path; the writer has to notice this before it opens the
    // target for writing, as opening would truncate the source.
    EXPECT_EQ(s->context->SaveRaw(s->sourcePath.c_str(), s->sourcePath.c_str()), 0x8102);
    const std::string link = s->folder->Path("link.ZRW");
    // The link has a different path but leads to the same file, so comparing the path strings
    // would not be enough to detect it.
    ASSERT_EQ(::symlink(s->sourcePath.c_str(), link.c_str()), 0);
    EXPECT_EQ(s->context->SaveRaw(link.c_str(), s->sourcePath.c_str()), 0x8102);
    // Compares the file on disk with the bytes it was created from, after both attempts.
    EXPECT_TRUE(ReadBytes(s->sourcePath) == s->source);
}
