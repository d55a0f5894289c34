/*
 * Builds the directories of a raw file entry by entry: the private directory with its fixed
 * offsets, the main record, the mode records and the application record. The last three work
 * alike: a writer gets a window of file offsets counted from the directory's own position, tag
 * groups are appended through it in call order, and its error state becomes the return value. Main
 * and mode records share the group functions, so a change in one group alters both. The KXF2 and
 * KXF3 members at the end only forward, telling the main export which format version applies.
 * Moving a finished directory is a separate step that rewrites its stored offsets.
 */
#include "IfdExport.h"

#include "KXF2.h"
#include "KXF3.h"

#include <cstring>
#include <random>

namespace vendor_transferred
{

using namespace tavu_morvane;

// Size alone decides what is moved: an entry with more than 4 bytes of data is taken to hold an
// offset, and the rest keep their value. For a 2-byte type, count 3 gives 6 bytes and is moved,
// while count 2 gives 4 and is left.
void FarDataRelocate(IFD& ifd, int distance)
{
    for (int i = 0; i < ifd.NumEntries(); ++i)
    {
        Entry* e = ifd.EntryAtIndex(i);
        // Multiplied in 64 bits, so that a large count cannot overflow the product and pass for a
        // small entry.
        const int64_t bytes = int64_t(Entry::SizeOfType(e->Type())) * e->Count();
        // The subtraction is unsigned, so offsets above the signed range wrap correctly and a
        // negative distance moves data up: 1000 with distance 200 becomes 800, with -200 it
        // becomes 1200.
        if (bytes > 4)
            e->SetValue(int(uint32_t(e->Value()) - uint32_t(distance)));
    }
}

namespace zrw
{

namespace
{

// Field type numbers as TIFF defines them. They are stored in the file and also select the element
// size, so they cannot be renumbered.
constexpr int kShort = 3;
constexpr int kLong = 4;
constexpr int kRational = 5;
constexpr int kByte = 1;
constexpr int kAscii = 2;
constexpr int kSShort = 8;
constexpr int kSLong = 9;
constexpr int kUndefined = 7;

// Appends entries in call order and packs out-of-line data from `start`, never past `end` (file
// offsets). Inline values are composed little-endian: element 0 in the low bytes.
class TagWriter
{
public:
    TagWriter(IFD& ifd, int64_t start, int64_t end) : _ifd(ifd), _cursor(start), _end(end) {}

    // Chooses between the value field and the data area by the total size. A caller can force the
    // data area with outOfLine, which fixed layouts and possibly empty lists need.
    template <class T>
    void Array(short tag, int type, T const* values, int n, bool outOfLine = false)
    {
        const int size = Entry::SizeOfType(type);
        const int64_t bytes = int64_t(size) * n;
        if (bytes <= 4 && !outOfLine)
        {
            uint32_t value = 0;
            // The mask stops a negative element from spilling its sign bits into its neighbour:
            // the shorts 8 and -1 give 0xFFFF0008. Size 4 has its own case because shifting a
            // 32-bit one by 32 is undefined.
            const uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
            for (int i = 0; i < n; ++i)
                value |= (uint32_t(int32_t(values[i])) & mask) << (8 * size * i);
            Add(tag, type, n, int(value));
            return;
        }
        // Null means that the entry was not made. The loop below then does nothing, and the
        // failure shows up later in Ok().
        Entry* e = OutOfLine(tag, type, n, bytes);
        for (int i = 0; e != nullptr && i < n; ++i)
            e->Set(int(values[i]), i, ref_offset, 0, 0);
    }
    // Takes the count from the declared array, so resizing such a field in Parameter also changes
    // the count written and shifts the data that follows.
    template <class T, int N>
    void Array(short tag, int type, T const (&values)[N])
    {
        Array(tag, type, values, N);
    }
    // A count-1 value as a 32-bit integer in the value field.
    void Value(short tag, int type, int32_t value) { Add(tag, type, 1, value); }
    // Count is 1 although two numbers are stored: a TIFF rational is one 8-byte element, numerator
    // first and denominator second.
    void Rational(short tag, uint32_t const (&pair)[2])
    {
        Entry* e = OutOfLine(tag, kRational, 1, 8);
        if (e != nullptr)
        {
            e->Set(int(pair[0]), 0, ref_offset, 0, 0);
            e->Set(int(pair[1]), 1, ref_offset, 0, 0);
        }
    }
    // A NUL-terminated name, padded with NULs to at least 5 bytes so that it always lies out of line.
    void Name(short tag, char const* text)
    {
        // The terminator counts, so "ABC" has n = 4, is raised to 5 and ends in two NULs. The text
        // must not be null, since strlen reads it at once.
        const int n = int(std::strlen(text)) + 1;
        const int count = n < 5 ? 5 : n;
        Entry* e = OutOfLine(tag, kAscii, count, count);
        for (int i = 0; e != nullptr && i < count; ++i)
            e->Set(i < n ? uint8_t(text[i]) : 0, i, ref_offset, 1, count);
    }
    // Moves without checking the limit; an overrun is found by the comparison in Ok().
    void Skip(int bytes) { _cursor += bytes; }
    int64_t Cursor() const { return _cursor; }
    // Needs both tests: the flag remembers failed entries, the comparison catches space passed
    // over by Skip. Ending exactly on the limit is allowed.
    bool Ok() const { return _ok && _cursor <= _end; }

private:
    // A failed entry does not stop the export. It only clears the flag, and later entries are
    // still attempted.
    void Add(short tag, int type, int count, int value)
    {
        if (_ifd.NewEntry(tag, type, count, value) == nullptr)
            _ok = false;
    }
    // Tests the room before creating the entry, so no entry ever points past the window. With the
    // cursor at 100 and the end at 110, 10 bytes fit and 11 do not.
    Entry* OutOfLine(short tag, int type, int count, int64_t bytes)
    {
        if (_cursor + bytes > _end)
        {
            _ok = false;
            return nullptr;
        }
        Entry* e = _ifd.NewEntry(tag, type, count, long(_cursor));
        if (e == nullptr)
        {
            _ok = false;
            return nullptr;
        }
        // Advances only once the entry exists, so a failed entry uses up no space.
        _cursor += bytes;
        return e;
    }

    // Borrowed: the directory must outlive the writer.
    IFD& _ifd;
    int64_t _cursor;
    int64_t _end;
    // Goes from true to false once and is never set back.
    bool _ok = true;
};

// The result goes straight into TagWriter::Name, which needs a non-null string.
char const* ModeName(Parameter const& p)
{
    return KXFBase::ColorModeStringByType(color_mode(p.colorMode));
}

// 0x7800..0x7804.
void ColourMatrices(TagWriter& w, Parameter const& p)
{
    w.Array(0x7800, kSShort, p.absLinearMtx);
    w.Array(0x7801, kSShort, p.absYMtx);
    w.Array(0x7802, kSShort, p.absMainGamma);
    w.Array(0x7803, kSShort, p.absYGamma);
    w.Array(0x7804, kSShort, p.absOptionalLinearMtx);
}

// Kept apart from 0x7841, 0x7847 and 0x7848, which ExportMain writes around this group and
// ExportMode leaves out.
void ChromaMatrices(TagWriter& w, Parameter const& p)
{
    w.Array(0x7842, kSShort, p.absChromaDefMtxBase);
    w.Array(0x7843, kSShort, p.absChromaDefMtxDeltaA);
    w.Array(0x7844, kSShort, p.absChromaDefMtxDeltaD);
    w.Array(0x7845, kSShort, p.absChromaDefMtxDeltaF);
    w.Array(0x7846, kSShort, p.absChromaDefMtxDeltaSt);
}

// 0x7849..0x7850.
void Drawing(TagWriter& w, Parameter const& p)
{
    // Value passes the number on unmasked, so a negative one keeps its sign across 32 bits: -3
    // goes as 0xFFFFFFFD, where a one-element Array would give 0x0000FFFD.
    w.Value(0x7849, kSShort, p.absDrawLevelHalfRadius);
    w.Value(0x784A, kSShort, p.absDrawLevelQuarterRadius);
    w.Value(0x784B, kSShort, p.absDrawLevelZeroDistance);
    w.Array(0x784C, kSShort, p.absDrawGain);
    w.Array(0x784D, kSShort, p.absSaturationDrawGain);
    w.Array(0x784E, kSShort, p.absDrawCbCrOffset);
    // Out of line although it fits the entry.
    w.Array(0x784F, kSShort, p.absDrawCenter, 2, true);
    w.Value(0x7850, kShort, p.absDrawThrough);
}

// As with the chroma matrices, ExportMain surrounds this group with the main-only tags 0x7861,
// 0x7867 and 0x7868.
void YCbCrMatrices(TagWriter& w, Parameter const& p)
{
    w.Array(0x7862, kSShort, p.absYCbCrMtxBase);
    w.Array(0x7863, kSShort, p.absYCbCrMtxDeltaA);
    w.Array(0x7864, kSShort, p.absYCbCrMtxDeltaD);
    w.Array(0x7865, kSShort, p.absYCbCrMtxDeltaF);
    w.Array(0x7866, kSShort, p.absYCbCrMtxDeltaSt);
}

// 0x7870..0x788C and the four dynamic-range compensation limits, 0x787E..0x7881.
void Highlight(TagWriter& w, Parameter const& p)
{
    // The calls are not in tag order, and entries keep call order: 0x787D stands before 0x787A,
    // and 0x787E to 0x7881 come last.
    w.Value(0x7870, kShort, p.hdcmNodeUpGain);
    w.Value(0x7871, kShort, p.hdcmSmWidth);
    w.Value(0x787D, kShort, p.hdcmEnable);
    w.Value(0x787A, kShort, p.hdcmStartComp);
    w.Value(0x787B, kShort, p.hdcmEndComp);
    // The place in this list is the tag: hdcmEraseLevel becomes 0x7882 and hdcmTCSRate 0x7889.
    // Inserting or reordering a field would silently renumber the rest.
    const int16_t values[8] = {p.hdcmEraseLevel, p.hdcmThR,  p.hdcmThG,       p.hdcmThB,
                               p.hdcmYBend,      p.hdcmYEnd, p.hdcmYEndFinal, p.hdcmTCSRate};
    for (int k = 0; k < 8; ++k)
        w.Value(short(0x7882 + k), kSShort, values[k]);
    w.Array(0x788A, kShort, p.hdcmCompFunc);
    w.Array(0x788B, kShort, p.hdcmBlendFunc_bright);
    w.Array(0x788C, kShort, p.hdcmBlendFunc_dark);
    // The over-exposure limits: without them a reread record would lose its values.
    w.Value(0x788D, kSShort, p.hdcmStartCompM1EV);
    w.Value(0x788E, kSShort, p.hdcmEndCompM1EV);
    w.Value(0x788F, kSShort, p.hdcmStartCompM2EV);
    w.Value(0x7890, kSShort, p.hdcmEndCompM2EV);
    w.Value(0x787E, kShort, p.absYHighChromaSuppressGain);
    w.Value(0x787F, kShort, p.absYHighChromaSuppressThreshold);
    w.Value(0x7880, kShort, p.absYLowChromaSuppressGain);
    w.Value(0x7881, kShort, p.absYLowChromaSuppressThreshold);
}

// In the main record these follow 0x7310 and 0x7311; a mode record has only these four.
void Balances(TagWriter& w, Parameter const& p)
{
    w.Array(0x7312, kSShort, p.AutoLevelBalance);
    w.Array(0x7313, kSShort, p.LevelBalance);
    w.Array(0x7314, kSShort, p.AutoWhiteBalance);
    w.Array(0x7315, kSShort, p.WhiteBalance);
}

// 0x78A0..0x78DF.
void DemosaicAndNoise(TagWriter& w, Parameter const& p)
{
    // Written as exactly 0 or 1, whatever non-zero value the flag holds.
    w.Value(0x78A0, kShort, p.bsnrEnable ? 1 : 0);
    w.Value(0x78A1, kShort, p.cnrEnable ? 1 : 0);
    // Index gives tag here too, from 0x78B0 to 0x78BC for the last field; 0x78BD is already taken
    // by the pair below.
    const uint16_t demo[13] = {p.demoGApComGain,
                               p.demoGApComThreshold,
                               p.demoDiagonalGApComGain,
                               p.demoDiagonalGApComThreshold,
                               p.demoYApComGain,
                               p.demoYApComThreshold,
                               p.demoYApComKneeGain,
                               p.demoYApComKneeThreshold,
                               p.demoCorrelationGain,
                               p.demoCorrelationThreshold,
                               p.demoCorrelationCompensate,
                               p.demoZipperReduction,
                               p.demoGAttenuation};
    for (int k = 0; k < 13; ++k)
        w.Value(short(0x78B0 + k), kShort, demo[k]);
    // Inline pairs, each passing over 4 bytes of the out-of-line area.
    w.Array(0x78BD, kShort, p.demoChromaInterpolationGain);
    // The gaps count against the window. In the main record later data moves up by 8 bytes in all;
    // in a mode record no data follows, but Ok() still requires the room.
    w.Skip(4);
    w.Array(0x78BE, kShort, p.demoChromaBalance);
    w.Skip(4);
    w.Value(0x78BF, kShort, p.demoArtefactReductionGain);
    // Both the order and the split matter: cnrThreshMask is index 23, the last unsigned one, and
    // bsnrBrendLThreshGr is index 24, the first signed one at 0x78D8.
    const int32_t nr[32] = {p.bsnrClpOfst,
                            p.bsnrClpGr,
                            p.bsnrClpR,
                            p.bsnrClpB,
                            p.bsnrClpGb,
                            p.bsnrThreshP0,
                            p.bsnrThreshP1,
                            p.bsnrThreshTh0,
                            p.bsnrThreshGain,
                            p.bsnrSigmaEpR,
                            p.bsnrSigmaEpG,
                            p.bsnrSigmaEpB,
                            p.bsnrHighGainR,
                            p.bsnrHighGainG,
                            p.bsnrHighGainB,
                            p.bsnrHighLimitR,
                            p.bsnrHighLimitG,
                            p.bsnrHighLimitB,
                            p.cnrClpR,
                            p.cnrClpG,
                            p.cnrClpB,
                            p.cnrThreshCr,
                            p.cnrThreshCb,
                            p.cnrThreshMask,
                            p.bsnrBrendLThreshGr,
                            p.bsnrBrendLThreshR,
                            p.bsnrBrendLThreshB,
                            p.bsnrBrendLThreshGb,
                            p.bsnrBrendLLThreshGr,
                            p.bsnrBrendLLThreshR,
                            p.bsnrBrendLLThreshB,
                            p.bsnrBrendLLThreshGb};
    // 0x78C0..0x78D7 are SHORT, 0x78D8..0x78DF SSHORT; the 32-bit values go whole into the value field.
    for (int k = 0; k < 32; ++k)
        w.Value(short(0x78C0 + k), k < 24 ? kShort : kSShort, nr[k]);
}

} // namespace

// Expects an empty directory and an image that reaches past the table at kTableAt. The offsets are
// fixed constants, so the block and the application directory must be placed to match them.
bool ExportPrivateData(IFD& ifd, unsigned char* image, uint32_t seed)
{
    ifd.NewEntry(0x7200, kLong, 1, kBlockAt);
    ifd.NewEntry(0x7201, kLong, 1, kBlockLength);
    ifd.NewEntry(0x7202, kShort, 1, 0);
    ifd.NewEntry(0x7220, kShort, 1, 1); // enciphered
    // The four seed bytes fit the value field; the cast keeps their bit pattern.
    ifd.NewEntry(0x7221, kUndefined, 4, int(seed));
    ifd.NewEntry(0x7240, kLong, 1, kApplicationIfdAt);
    ifd.NewEntry(0x7241, kLong, 1, 0); // no history yet
    ifd.NewEntry(0x7242, kShort, 1, 0);
    ifd.NewEntry(0x7250, kShort, kTableShorts, kTableAt);
    ifd.NewEntry(0x7251, kShort, 1, 1);
    std::memset(image + kTableAt, 0, size_t(kTableShorts) * 2);
    // A zero link ends the chain of directories.
    ifd.SetNext(0);
    // Single results are not tested above; a failed entry shows up as a count below ten. Entries
    // present beforehand would also make this false.
    return ifd.NumEntries() == 10;
}

// Draws four bytes from 1 to 255 and joins them, so no byte of the seed is zero and the smallest
// seed is 0x01010101.
uint32_t NewPrivateSeed()
{
    std::random_device device;
    std::mt19937 generator(device());
    // Uses a 32-bit type because the standard distribution does not accept 8-bit ones.
    std::uniform_int_distribution<uint32_t> byte(1, 255);
    uint32_t seed = 0;
    // The first draw ends up highest: 1, 2, 3, 4 give 0x01020304.
    for (int k = 0; k < 4; ++k)
        seed = seed << 8 | byte(generator);
    return seed;
}

// On false the directory may already hold many entries, because nothing is rolled back; it must
// then be treated as incomplete.
bool ExportMain(IFD& ifd, Parameter const& p, MainExport const& how)
{
    const int64_t position = ifd.Position();
    // The data area stops where the first mode directory starts, so main data that grows too long
    // is reported instead of overwriting that directory.
    TagWriter w(ifd, position + kMainDataStart, position + kModeListStart);
    w.Name(0x7770, ModeName(p));
    w.Value(0x7771, kShort, p.colorSpace);
    // For version 2, and for ModelElm in either version, constants replace the aperture, focal
    // length and pixel area held in the parameter.
    const bool fixed = how.version2 || p.modelID == ModelElm;
    // Zero as the fraction 0/1, which keeps the denominator valid.
    static constexpr uint32_t kZero[2] = {0, 1};
    w.Rational(0x74A5, fixed ? kZero : p.MaxApertureValue);
    w.Rational(0x74A6, fixed ? kZero : p.FocalLength);
    static constexpr uint16_t kArea[4] = {8, 8, 3880, 2600};
    w.Array(0x74C3, kShort, fixed ? kArea : p.wdrEffectivePixelsArea, 4);
    // Every model lists its mode IFDs; a count-1 list at the data cursor would overlap the data.
    int32_t modes[KXFBase::kMaxColorModes] = {};
    // Clamped so that the loop cannot run past modes[]; a negative count becomes an empty list.
    const int numModes = how.numModes < 0                         ? 0
                         : how.numModes > KXFBase::kMaxColorModes ? KXFBase::kMaxColorModes
                                                                  : how.numModes;
    // Only offsets are written here. The caller must place mode directory i at kModeListStart + i
    // * kModeStride from this directory for them to be right.
    for (int i = 0; i < numModes; ++i)
        modes[i] = int32_t(position + kModeListStart + int64_t(kModeStride) * i);
    // A single offset is 4 bytes and stays in the value field, two or more go to the data area,
    // and with no modes the tag is left out.
    if (numModes > 0)
        w.Array(0x74C0, kLong, modes, numModes);
    w.Value(0x7316, kShort, 0);
    if (how.version2)
    {
        static constexpr int16_t kSepia[2] = {0, 0};
        w.Array(0x74C5, kSShort, kSepia);
    }
    ColourMatrices(w, p);
    // Order gives the tag, D55 at 0x7820 up to 2500K at 0x782D. Pointers lose the array length,
    // hence the explicit 3 in the call below.
    int16_t const* presets[14] = {
        p.absPresetWhiteBalanceD55,   p.absPresetWhiteBalanceCloud, p.absPresetWhiteBalanceA,
        p.absPresetWhiteBalanceSt,    p.absPresetWhiteBalance4500K, p.absPresetWhiteBalanceShade,
        p.absPresetWhiteBalanceF6,    p.absPresetWhiteBalanceF8,    p.absPresetWhiteBalanceF10,
        p.absPresetWhiteBalanceFA,    p.absPresetWhiteBalance8500K, p.absPresetWhiteBalance6000K,
        p.absPresetWhiteBalance3200K, p.absPresetWhiteBalance2500K};
    for (int k = 0; k < 14; ++k)
        w.Array(short(0x7820 + k), kSShort, presets[k], 3);
    w.Array(0x7841, kSShort, p.absCaptureChromaDefMtx);
    ChromaMatrices(w, p);
    w.Array(0x7847, kSShort, p.absAutoChromaMtxBlendRatio);
    w.Array(0x7848, kSShort, p.absCaptureChromaMtxBlendRatio);
    Drawing(w, p);
    w.Array(0x7861, kSShort, p.absCaptureYCbCrMtx);
    YCbCrMatrices(w, p);
    w.Array(0x7867, kSShort, p.absAutoYCbCrMtxBlendRatio);
    w.Array(0x7868, kSShort, p.absCaptureYCbCrMtxBlendRatio);
    Highlight(w, p);
    w.Array(0x7310, kShort, p.DigitalClamp);
    w.Value(0x7311, kShort, p.DigitalAEGain);
    Balances(w, p);
    DemosaicAndNoise(w, p);
    w.Array(0x78E1, kShort, p.atrControlPoints);
    w.Value(0x78EB, kShort, p.wdrEnable ? 1 : 0);
    w.Value(0x78EC, kByte, p.wdrLvAuto);
    w.Value(0x78ED, kByte, p.wdrModeAuto);
    w.Value(0x78EE, kByte, p.wdrLvCapture);
    w.Value(0x78EF, kByte, p.wdrModeCapture);
    w.Array(0x78F0, kSShort, p.wdrGcMap);
    w.Array(0x78F1, kSShort, p.wdrBrMap);
    w.Array(0x78F2, kSShort, p.wdrDgMap);
    w.Array(0x78F3, kShort, p.wdrGammaMap);
    w.Array(0x78F4, kByte, p.wdrBc1Map);
    w.Array(0x78F5, kByte, p.wdrBc1LvMap);
    w.Array(0x78F6, kByte, p.wdrBc2Map);
    w.Array(0x78F7, kByte, p.wdrYGain);
    w.Value(0x78F8, kShort, p.wdrLinearWhitePoint);
    w.Value(0x78F9, kShort, p.wdrLinearRAWMax);
    w.Value(0x78FA, kByte, p.wdrSCComp);
    w.Value(0x78FB, kByte, p.wdrIlDecCoef);
    w.Array(0x78FC, kByte, p.wdrIlLPFSz);
    // All 64 coefficients: a reread record keeps every one.
    w.Array(0x78FD, kByte, p.wdrIlLPFCoef);
    w.Value(0x78FE, kShort, p.wdrIlLPFEpCoef);
    w.Value(0x7901, kByte, p.wdrIlLPFEpLPFA);
    w.Value(0x7902, kByte, p.wdrIlLPFEpLPFB);
    w.Value(0x7903, kShort, p.wdrUpEpCoef);
    w.Value(0x7908, kByte, p.wdrAnaDecCoef);
    w.Value(0x7909, kSShort, p.wdrTcGc);
    w.Value(0x790A, kSShort, p.wdrTcInitExD);
    w.Value(0x790B, kSShort, p.wdrTcInitExH);
    w.Value(0x790C, kSShort, p.wdrTcInitBr);
    // Runs from 0x790D to 0x7918, right up to the separate 0x7919 that follows.
    const uint16_t tc[12] = {p.wdrTcYD,        p.wdrTcYH,         p.wdrTcYM,          p.wdrTcBrLv,
                             p.wdrTcBendD,     p.wdrTcBendH,      p.wdrStcKInput,     p.wdrStcKOutput,
                             p.wdrStcSatInput, p.wdrStcSTDKInput, p.wdrStcSTDKOutput, p.wdrStcSTDSatInput};
    for (int k = 0; k < 12; ++k)
        w.Value(short(0x790D + k), kShort, tc[k]);
    w.Value(0x7919, kSShort, p.wdrDg);
    w.Value(0x791A, kShort, p.wdrCpMaxGain);
    w.Value(0x791B, kByte, p.wdrCpBc1);
    w.Value(0x791C, kByte, p.wdrCpBc1Lv);
    w.Value(0x791D, kByte, p.wdrCpBc2);
    w.Value(0x791E, kShort, p.wdrIlYH);
    w.Value(0x791F, kShort, p.wdrIlYD);
    w.Value(0x7920, kShort, p.wdrCpMaxGainAuto);
    return w.Ok();
}

// Writes the groups shared with the main record but no presets, capture matrices or wdr fields.
bool ExportMode(IFD& ifd, Parameter const& p)
{
    const int64_t position = ifd.Position();
    // The window ends one stride on, where the next mode directory begins according to the list
    // from ExportMain.
    TagWriter w(ifd, position + kModeDataStart, position + kModeStride);
    w.Name(0x7770, ModeName(p));
    w.Value(0x7771, kShort, p.colorSpace);
    ColourMatrices(w, p);
    ChromaMatrices(w, p);
    Drawing(w, p);
    YCbCrMatrices(w, p);
    Highlight(w, p);
    Balances(w, p);
    DemosaicAndNoise(w, p);
    return w.Ok();
}

// The curve table, or any of its four pointers, may be null; that channel is then written with no
// points and zero ends.
bool ExportApplication(IFD& ifd, Adjuster const& a, the_curve::ToneCurve* const* curves,
                       the_curve::curve_channel channel)
{
    const int64_t position = ifd.Position();
    TagWriter w(ifd, position + kApplicationDataStart, position + kApplicationSlot);
    // Tags from 0x8000 up exceed a signed short, so the cast is spelled out; the 16 bits stay the
    // same.
    w.Value(short(0x8000), kLong, a.userSelectColorMode);
    w.Value(short(0x8002), kLong, a.userWhiteBalanceMode);
    w.Value(short(0x8013), kShort, a.userColorTemp);
    // Ten signed values at 0x8014 to 0x801D, numbered by position.
    const int32_t values[10] = {
        a.userTempAdjust, a.userColorRendering, a.userSaturation, a.userContrast,   a.userExposure,
        a.userHue,        a.userApComGain,      a.userOvershoot,  a.userUndershoot, a.userThreshold};
    for (int k = 0; k < 10; ++k)
        w.Value(short(0x8014 + k), kSLong, values[k]);
    w.Value(short(0x801E), kShort, a.userEnableNR);
    const int32_t gray[4] = {a.userGrayPointX0, a.userGrayPointY0, a.userGrayPointX1, a.userGrayPointY1};
    w.Array(short(0x8021), kShort, gray);
    w.Value(short(0x8022), kShort, a.userTREMode);
    w.Value(short(0x8023), kSLong, a.userTREShadow);
    w.Value(short(0x8024), kSLong, a.userTREHilite);
    w.Value(short(0x8026), kShort, a.userFlagHueTurnBlock);
    w.Value(short(0x8027), kShort, a.userNRAmount);
    w.Value(short(0x8028), kShort, a.userNREdge);
    w.Value(short(0x8029), kShort, a.userNRChroma);
    for (int c = 0; c < 4; ++c)
    {
        the_curve::ToneCurve const* curve = curves != nullptr ? curves[c] : nullptr;
        int16_t points[20] = {};
        int n = 0;
        int16_t ends[4] = {};
        if (curve != nullptr)
        {
            // The record holds at most ten points.
            n = curve->numPoints < 0 ? 0 : curve->numPoints > 10 ? 10 : curve->numPoints;
            // Flattens the points to x, y pairs: point 2 goes to elements 4 and 5.
            for (int k = 0; k < n; ++k)
            {
                points[2 * k] = curve->points[k][0];
                points[2 * k + 1] = curve->points[k][1];
            }
            ends[0] = curve->first[0];
            ends[1] = curve->first[1];
            ends[2] = curve->last[0];
            ends[3] = curve->last[1];
        }
        // Forced out of line because one point is only 4 bytes and would otherwise move into the
        // value field. With no points the entry has count 0 and takes no space.
        w.Array(short(0x9000 + c), kShort, points, 2 * n, true);
        w.Array(short(0x9004 + c), kShort, ends, 4, true);
    }
    w.Value(short(0x9008), kLong, channel);
    return w.Ok();
}
} // namespace zrw

// The number of modes comes from the object, so it must be set before the export for the mode list
// to be complete.
bool KXF2::ExportMainIFD(IFD& ifd, Parameter const& p)
{
    return zrw::ExportMain(ifd, p, zrw::MainExport{true, _numColorModes});
}

bool KXF2::ExportModeIFD(IFD& ifd, Parameter const& p)
{
    return zrw::ExportMode(ifd, p);
}

bool KXF2::ExportApplicationIFD(IFD& ifd, Adjuster const& adjuster, the_curve::ToneCurve* const* curves,
                                the_curve::curve_channel channel)
{
    return zrw::ExportApplication(ifd, adjuster, curves, channel);
}

// Differs from the KXF2 form only in the flag: aperture, focal length and area come from the
// parameter unless the model is ModelElm, and 0x74C5 is left out.
bool KXF3::ExportMainIFD(IFD& ifd, Parameter const& p)
{
    return zrw::ExportMain(ifd, p, zrw::MainExport{false, _numColorModes});
}

bool KXF3::ExportModeIFD(IFD& ifd, Parameter const& p)
{
    return zrw::ExportMode(ifd, p);
}

} // namespace vendor_transferred
