/*
 * Loads a TIFF-structured raw image from a memory buffer into a KXF3 or KXF4 codec object. The
 * functions in zrw copy groups of numbered tags from an IFD into a Parameter record. Init drives
 * the load: it opens the directories, identifies model and chip, bounds the sensor data, deciphers
 * the private block in place, and then builds one as-shot record and up to 14 mode records through
 * the codec's import calls. Default tone curves, the as-shot adjuster and the raw plane come last.
 * The codec keeps a pointer into the caller's buffer, so the buffer must outlive its use, and a
 * failed load can leave the codec partly filled.
 */
#include "ZrwImport.h"

#include "MSequence.h"
#include "StageImport.h"
#include "RawTagNumbers.h"

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace vendor_transferred
{

using namespace tavu_morvane;

// Keeps the low 16 bits of each element and then converts to T, so a stored 65535 becomes -1 for
// short and stays 65535 for unsigned short. The caller must supply room for n elements; n of 0
// writes nothing.
template <class T>
void SetTagValueToArray(IFD& ifd, short tag, int n, T* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = T(uint16_t(ifd.Get(tag, i, ref_auto, 0, 0)));
}

// The template body is visible only in this source file, so other units can link just the element
// types instantiated here.
template void SetTagValueToArray<short>(IFD&, short, int, short*);
template void SetTagValueToArray<unsigned short>(IFD&, short, int, unsigned short*);

namespace zrw
{

// With skipY set, tag 0x7801 is not read and absYMtx keeps the value it had before the call.
void ReadColourMatrices(Parameter& p, IFD& ifd, bool skipY)
{
    Array16(ifd, 0x7800, p.absLinearMtx);
    if (!skipY)
        Array16(ifd, 0x7801, p.absYMtx);
    Array16(ifd, 0x7802, p.absMainGamma);
    Array16(ifd, 0x7803, p.absYGamma);
    Array16(ifd, 0x7804, p.absOptionalLinearMtx);
}

// Fills 14 white balance triples from consecutive tags, then replaces them with built-in values
// when the model is ModelElm.
void ReadPresets(Parameter& p, IFD& ifd, model_id model)
{
    // Position decides the tag: entry k is read from 0x7820 + k, so absPresetWhiteBalanceD55 comes
    // from 0x7820 and absPresetWhiteBalance2500K from 0x782D. kElm below follows the same order,
    // and reordering one table without the other would mix up the presets.
    int16_t(*presets[14])[3] = {
        &p.absPresetWhiteBalanceD55,   &p.absPresetWhiteBalanceCloud, &p.absPresetWhiteBalanceA,
        &p.absPresetWhiteBalanceSt,    &p.absPresetWhiteBalance4500K, &p.absPresetWhiteBalanceShade,
        &p.absPresetWhiteBalanceF6,    &p.absPresetWhiteBalanceF8,    &p.absPresetWhiteBalanceF10,
        &p.absPresetWhiteBalanceFA,    &p.absPresetWhiteBalance8500K, &p.absPresetWhiteBalance6000K,
        &p.absPresetWhiteBalance3200K, &p.absPresetWhiteBalance2500K};
    // Red and blue in 1/1024; green is always 1024.
    static constexpr int16_t kElm[14][2] = {
        {1760, 1736}, {1868, 1536}, {1100, 3740}, {1876, 1644}, {1624, 2080}, {2084, 1516}, {1744, 2912},
        {1940, 2184}, {2256, 1836}, {1180, 3376}, {2184, 1320}, {1900, 1632}, {1252, 3088}, {976, 4512}};
    for (int k = 0; k < 14; ++k)
    {
        Array16(ifd, short(0x7820 + k), *presets[k]);
        // For this model the values just read are overwritten. At k = 0 the triple becomes 1760,
        // 1024, 1736, that is gains of about 1.72, 1 and 1.70.
        if (model == ModelElm)
        {
            (*presets[k])[0] = kElm[k][0];
            (*presets[k])[1] = 1024;
            (*presets[k])[2] = kElm[k][1];
        }
    }
}

// Covers the base matrix and its four deltas. The capture matrix at the neighbouring tag 0x7841 is
// read by ReadMainOnly instead.
void ReadChromaMatrices(Parameter& p, IFD& ifd)
{
    Array16(ifd, 0x7842, p.absChromaDefMtxBase);
    Array16(ifd, 0x7843, p.absChromaDefMtxDeltaA);
    Array16(ifd, 0x7844, p.absChromaDefMtxDeltaD);
    Array16(ifd, 0x7845, p.absChromaDefMtxDeltaF);
    Array16(ifd, 0x7846, p.absChromaDefMtxDeltaSt);
}

void ReadDrawing(Parameter& p, IFD& ifd)
{
    // Array16 takes an array while the three targets are scalars, so each value passes through
    // this one-element buffer. The comma operator guarantees that the read finishes before the
    // copy.
    int16_t one[1];
    Array16(ifd, 0x7849, one), p.absDrawLevelHalfRadius = one[0];
    Array16(ifd, 0x784A, one), p.absDrawLevelQuarterRadius = one[0];
    Array16(ifd, 0x784B, one), p.absDrawLevelZeroDistance = one[0];
    Array16(ifd, 0x784C, p.absDrawGain);
    Array16(ifd, 0x784D, p.absSaturationDrawGain);
    Array16(ifd, 0x784E, p.absDrawCbCrOffset);
}

// Same layout as ReadChromaMatrices with every tag 0x20 higher: the base is at 0x7862 instead of
// 0x7842.
void ReadYCbCrMatrices(Parameter& p, IFD& ifd)
{
    Array16(ifd, 0x7862, p.absYCbCrMtxBase);
    Array16(ifd, 0x7863, p.absYCbCrMtxDeltaA);
    Array16(ifd, 0x7864, p.absYCbCrMtxDeltaD);
    Array16(ifd, 0x7865, p.absYCbCrMtxDeltaF);
    Array16(ifd, 0x7866, p.absYCbCrMtxDeltaSt);
}

// When withEnable is false, hdcmEnable is left untouched. That matters to Init, which copies the
// field from the as-shot record into userFlagHueTurnBlock.
void ReadHighlightBasics(Parameter& p, IFD& ifd, bool withEnable)
{
    Value16(ifd, 0x7870, p.hdcmNodeUpGain);
    Value16(ifd, 0x7871, p.hdcmSmWidth);
    Value16(ifd, 0x787A, p.hdcmStartComp);
    Value16(ifd, 0x787B, p.hdcmEndComp);
    if (withEnable)
        Value16(ifd, 0x787D, p.hdcmEnable);
    Value16(ifd, 0x787E, p.absYHighChromaSuppressGain);
    Value16(ifd, 0x787F, p.absYHighChromaSuppressThreshold);
    Value16(ifd, 0x7880, p.absYLowChromaSuppressGain);
    Value16(ifd, 0x7881, p.absYLowChromaSuppressThreshold);
}

void ReadHighlightSet(Parameter& p, IFD& ifd)
{
    Value16(ifd, 0x788D, p.hdcmStartCompM1EV);
    Value16(ifd, 0x788E, p.hdcmEndCompM1EV);
    Value16(ifd, 0x788F, p.hdcmStartCompM2EV);
    Value16(ifd, 0x7890, p.hdcmEndCompM2EV);
    // Entry k belongs to tag 0x7882 + k, so hdcmEraseLevel is at 0x7882 and hdcmTCSRate at 0x7889.
    // The array tags continue directly at 0x788A, which leaves no room to append an entry.
    int16_t* values[8] = {&p.hdcmEraseLevel, &p.hdcmThR,  &p.hdcmThG,       &p.hdcmThB,
                          &p.hdcmYBend,      &p.hdcmYEnd, &p.hdcmYEndFinal, &p.hdcmTCSRate};
    for (int k = 0; k < 8; ++k)
        Value16(ifd, short(0x7882 + k), *values[k]);
    Array16(ifd, 0x788A, p.hdcmCompFunc);
    Array16(ifd, 0x788B, p.hdcmBlendFunc_bright);
    Array16(ifd, 0x788C, p.hdcmBlendFunc_dark);
}

void ReadBalances(Parameter& p, IFD& ifd)
{
    Array16(ifd, 0x7312, p.AutoLevelBalance);
    Array16(ifd, 0x7313, p.LevelBalance);
    Array16(ifd, 0x7314, p.AutoWhiteBalance);
    Array16(ifd, 0x7315, p.WhiteBalance);
}

void ReadDemosaic(Parameter& p, IFD& ifd)
{
    // The order is the tag order from 0x78B0 to 0x78BC. Inserting a field in the middle would
    // shift every later one to the wrong tag, and a fourteenth would collide with 0x78BD below.
    uint16_t* values[13] = {&p.demoGApComGain,
                            &p.demoGApComThreshold,
                            &p.demoDiagonalGApComGain,
                            &p.demoDiagonalGApComThreshold,
                            &p.demoYApComGain,
                            &p.demoYApComThreshold,
                            &p.demoYApComKneeGain,
                            &p.demoYApComKneeThreshold,
                            &p.demoCorrelationGain,
                            &p.demoCorrelationThreshold,
                            &p.demoCorrelationCompensate,
                            &p.demoZipperReduction,
                            &p.demoGAttenuation};
    for (int k = 0; k < 13; ++k)
        Value16(ifd, short(0x78B0 + k), *values[k]);
    Array16(ifd, 0x78BD, p.demoChromaInterpolationGain);
    Array16(ifd, 0x78BE, p.demoChromaBalance);
    Value16(ifd, 0x78BF, p.demoArtefactReductionGain);
}

void ReadNoiseReduction(Parameter& p, IFD& ifd)
{
    // Any nonzero value switches the stage on. Init turns user noise reduction on if either of
    // these two flags is set in the as-shot record.
    p.bsnrEnable = ifd.TagValue(0x78A0) != 0;
    p.cnrEnable = ifd.TagValue(0x78A1) != 0;
    // Entry k is read from 0x78C0 + k, up to 0x78DF for k = 31; for example cnrClpR is entry 18
    // and comes from 0x78D2. These fields take the full 32-bit value, unlike the 16-bit tables
    // elsewhere.
    int32_t* values[32] = {&p.bsnrClpOfst,
                           &p.bsnrClpGr,
                           &p.bsnrClpR,
                           &p.bsnrClpB,
                           &p.bsnrClpGb,
                           &p.bsnrThreshP0,
                           &p.bsnrThreshP1,
                           &p.bsnrThreshTh0,
                           &p.bsnrThreshGain,
                           &p.bsnrSigmaEpR,
                           &p.bsnrSigmaEpG,
                           &p.bsnrSigmaEpB,
                           &p.bsnrHighGainR,
                           &p.bsnrHighGainG,
                           &p.bsnrHighGainB,
                           &p.bsnrHighLimitR,
                           &p.bsnrHighLimitG,
                           &p.bsnrHighLimitB,
                           &p.cnrClpR,
                           &p.cnrClpG,
                           &p.cnrClpB,
                           &p.cnrThreshCr,
                           &p.cnrThreshCb,
                           &p.cnrThreshMask,
                           &p.bsnrBrendLThreshGr,
                           &p.bsnrBrendLThreshR,
                           &p.bsnrBrendLThreshB,
                           &p.bsnrBrendLThreshGb,
                           &p.bsnrBrendLLThreshGr,
                           &p.bsnrBrendLLThreshR,
                           &p.bsnrBrendLLThreshB,
                           &p.bsnrBrendLLThreshGb};
    for (int k = 0; k < 32; ++k)
        *values[k] = ifd.TagValue(short(0x78C0 + k));
}

void ReadMainOnly(Parameter& p, IFD& ifd)
{
    Array16(ifd, 0x7841, p.absCaptureChromaDefMtx);
    Array16(ifd, 0x7847, p.absAutoChromaMtxBlendRatio);
    Array16(ifd, 0x7848, p.absCaptureChromaMtxBlendRatio);
    Array16(ifd, 0x7861, p.absCaptureYCbCrMtx);
    Array16(ifd, 0x7867, p.absAutoYCbCrMtxBlendRatio);
    Array16(ifd, 0x7868, p.absCaptureYCbCrMtxBlendRatio);
    Array16(ifd, 0x7310, p.DigitalClamp);
    Value16(ifd, 0x7311, p.DigitalAEGain);
    Array16(ifd, 0x78E1, p.atrControlPoints);
    p.wdrEnable = ifd.TagValue(0x78EB) != 0;
    // Both elements of each tag are stored as they are, as unsigned 32-bit values; no division or
    // scaling takes place here.
    for (int i = 0; i < 2; ++i)
    {
        p.MaxApertureValue[i] = uint32_t(ifd.Get(0x74A5, i, ref_auto, 0, 0));
        p.FocalLength[i] = uint32_t(ifd.Get(0x74A6, i, ref_auto, 0, 0));
    }
}

// Reads the wdr fields. wdrLvCapture and wdrModeCapture matter beyond the record, because Init
// derives the adjuster's settings from them for ModelFir and ModelOak.
void ReadDynamicRange(Parameter& p, IFD& ifd)
{
    Value8(ifd, 0x78EC, p.wdrLvAuto);
    Value8(ifd, 0x78ED, p.wdrModeAuto);
    Value8(ifd, 0x78EE, p.wdrLvCapture);
    Value8(ifd, 0x78EF, p.wdrModeCapture);
    Array16(ifd, 0x78F0, p.wdrGcMap);
    Array16(ifd, 0x78F1, p.wdrBrMap);
    Array16(ifd, 0x78F2, p.wdrDgMap);
    Array16(ifd, 0x78F3, p.wdrGammaMap);
    Array8(ifd, 0x78F4, p.wdrBc1Map);
    Array8(ifd, 0x78F5, p.wdrBc1LvMap);
    Array8(ifd, 0x78F6, p.wdrBc2Map);
    Array8(ifd, 0x78F7, p.wdrYGain);
    Value16(ifd, 0x78F8, p.wdrLinearWhitePoint);
    Value16(ifd, 0x78F9, p.wdrLinearRAWMax);
    Value8(ifd, 0x78FA, p.wdrSCComp);
    Value8(ifd, 0x78FB, p.wdrIlDecCoef);
    // The size pair has to be read before the coefficients, since it decides how many there are.
    // Each side counts half its size rounded up: 5 by 5 gives 3 * 3 = 9, and 15 by 15 gives 8 * 8
    // = 64, exactly the capacity.
    p.wdrIlLPFSz[0] = uint8_t(ifd.Byte(0x78FC, 0));
    p.wdrIlLPFSz[1] = uint8_t(ifd.Byte(0x78FC, 1));
    // The record holds 64 coefficients; a larger size pair keeps the first 64.
    const int n = ((p.wdrIlLPFSz[0] + 1) / 2) * ((p.wdrIlLPFSz[1] + 1) / 2);
    Array8(ifd, 0x78FD, p.wdrIlLPFCoef, n < 64 ? n : 64);
    Value16(ifd, 0x78FE, p.wdrIlLPFEpCoef);
    Value8(ifd, 0x7901, p.wdrIlLPFEpLPFA);
    Value8(ifd, 0x7902, p.wdrIlLPFEpLPFB);
    Value16(ifd, 0x7903, p.wdrUpEpCoef);
    Value8(ifd, 0x7908, p.wdrAnaDecCoef);
    Value16(ifd, 0x7909, p.wdrTcGc);
    Value16(ifd, 0x790A, p.wdrTcInitExD);
    Value16(ifd, 0x790B, p.wdrTcInitExH);
    Value16(ifd, 0x790C, p.wdrTcInitBr);
    // Entry k is read from 0x790D + k. The null at k = 12 holds the place of tag 0x7919, which is
    // read separately into wdrDg; without it wdrCpMaxGain would be taken from 0x7919 instead of
    // 0x791A.
    uint16_t* tc[14] = {&p.wdrTcYD,        &p.wdrTcYH,         &p.wdrTcYM,          &p.wdrTcBrLv,
                        &p.wdrTcBendD,     &p.wdrTcBendH,      &p.wdrStcKInput,     &p.wdrStcKOutput,
                        &p.wdrStcSatInput, &p.wdrStcSTDKInput, &p.wdrStcSTDKOutput, &p.wdrStcSTDSatInput,
                        nullptr,           &p.wdrCpMaxGain};
    for (int k = 0; k < 14; ++k)
    {
        if (tc[k] != nullptr)
            Value16(ifd, short(0x790D + k), *tc[k]);
    }
    Value16(ifd, 0x7919, p.wdrDg);
    Value8(ifd, 0x791B, p.wdrCpBc1);
    Value8(ifd, 0x791C, p.wdrCpBc1Lv);
    Value8(ifd, 0x791D, p.wdrCpBc2);
    Value16(ifd, 0x791E, p.wdrIlYH);
    Value16(ifd, 0x791F, p.wdrIlYD);
    Value16(ifd, 0x7920, p.wdrCpMaxGainAuto);
}

} // namespace zrw

namespace
{


// Upper limit on the mode list, and so on the index Init uses for _modeParameters.
constexpr int kMaxFileModes = 14;
// Added to the strip length to give _saveAreaSize for version 3; version 4 uses the end of the
// strip instead.
constexpr int kVersion3HeaderSize = 2244336;
// Plain data must supply two bytes per pixel. The coded form has its variant in a further tag, and
// any other compression value is refused.
constexpr int kCompressionPlain = 1;
constexpr int kCompressionCoded = 0x7FFF;

// Sensor-data caps: bigger claims are refused before anything is allocated.
constexpr int64_t kMaxSide = 20000;
// Tighter than the side limit alone: 20000 by 10000 just fits, while 20000 by 20000 would be 400
// million and is refused.
constexpr int64_t kMaxPixels = 200000000;

// Left, top, right, bottom, in the order the bounds check in Init uses. The last two are exclusive
// edges, so this area is 3904 - 16 = 3888 wide and 2600 - 8 = 2592 high.
constexpr int32_t kAreaCedar[4] = {16, 8, 3904, 2600};
constexpr int32_t kAreaElm[4] = {8, 8, 3880, 2600};

// A colour space from the file; a value the enumeration cannot hold reads as unknown.
color_space SpaceOf(int value)
{
    return value >= ColorSpaceUnknown && value <= ColorSpaceNum ? color_space(value) : ColorSpaceUnknown;
}

// Relies on the enumeration keeping these models contiguous; a model inserted between ModelHazel
// and ModelMaple would be given ChipVeyra and lose its ColorModeSunset records.
bool IsVeyra3(model_id m)
{
    return m >= ModelHazel && m <= ModelMaple;
}

// Colour effect as shot: 4 monochrome, 3 sepia.
color_mode StyleFromEffect(int effect, color_mode asShot, bool sepiaToo)
{
    if (effect == 4)
        return ColorModeMonochrome;
    // Callers that pass sepiaToo as false get the as-shot mode back for effect 3, just as for an
    // effect with no style of its own.
    if (sepiaToo && effect == 3)
        return ColorModeSepia;
    return asShot;
}

// The two overloads share one signature so that Init can call either codec in the same way. A null
// mode means only the main IFD is imported, as for the as-shot record.
void Import(KXF3& codec, Parameter& p, IFD& main, IFD* mode, int colorMode)
{
    codec.ImportMainIFD(p, main);
    if (mode != nullptr)
        codec.ImportModeIFD(p, *mode, colorMode);
    // Runs last, on a record that both imports have already filled.
    ImportOstrel(&p);
}

// The colour mode argument is unnamed because this codec's ImportModeIFD does not take one.
void Import(KXF4& codec, Parameter& p, IFD& main, IFD* mode, int)
{
    codec.ImportMainIFD(p, main);
    if (mode != nullptr)
        codec.ImportModeIFD(p, *mode);
}

} // namespace

// The caller chooses the version; it is not detected here. _adjusterAsShot must already exist,
// because it is written through without being created. Returns ErrorFormat for a malformed file,
// ErrorModelInfo for an unsupported model, ErrorMemory when allocation fails, and otherwise the
// result of SetRawToPlane.
template <class Codec>
error ZrwImport::Init(Codec& c, unsigned char* data, int length, param_setting setting, int version)
{
    const bool v4 = version == 4;
    try
    {
        TIFFBase file;
        if (data == nullptr || length <= 0 || !file.Init(data, length))
            return ErrorFormat;
        TIFF tiff;
        if (!tiff.Init(&file))
            return ErrorFormat;
        IFD* ifd0 = tiff.FirstIFD();
        IFD raw, exif, maker, privateData, application;
        // The order of these tests matters: the maker note offset comes from exif and the
        // application offset from privateData, so each parent must be open first. Short-circuiting
        // stops at the first failure.
        if (!raw.Init(&file, ifd0->TagValue(kTagSubIfds)) || !exif.Init(&file, ifd0->TagValue(kTagExif)) ||
            !maker.Init(&file, exif.TagValue(kTagMakerNote)) ||
            !privateData.Init(&file, ifd0->TagValue(kTagPrivateData)) ||
            !application.Init(&file, privateData.TagValue(kTagApplication)))
            return ErrorFormat;
        c._applicationIfd = privateData.TagValue(kTagApplication);

        if (maker.Byte(kTagFileFormat, 0) != 3)
            return ErrorFormat;
        c._formatVersion = version;
        const int modelValue = maker.TagValue(kTagModelId);
        // The range is checked before the cast, so an unlisted number becomes ModelUnknown and is
        // then refused by the chip selection below.
        c._model = modelValue >= ModelUnknown && modelValue <= ModelOak ? model_id(modelValue) : ModelUnknown;
        delete[] c._modelName;
        c._modelName = ifd0->CopyString(kTagModel, ref_auto);
        const model_id model = c._model;
        // ModelFir and ModelOak are accepted only for version 4; under version 3 they fall through
        // to ErrorModelInfo.
        if (model == ModelCedar || model == ModelElm)
            c._chip = ChipSorvik;
        else if (IsVeyra3(model) || (v4 && (model == ModelFir || model == ModelOak)))
            c._chip = ChipVeyra;
        else
        {
            c._chip = ChipUnknown;
            return ErrorModelInfo;
        }

        // The sensor data, wholly inside the file.
        if (raw.EntryWithTag(kTagStripOffsets) == nullptr || raw.EntryWithTag(kTagStripByteCounts) == nullptr)
            return ErrorFormat;
        const int64_t width = raw.TagValue(kTagWidth), height = raw.TagValue(kTagHeight);
        // Going through uint32_t keeps offsets of 2 GB and more positive, and 64-bit arithmetic
        // keeps the later sum with stripBytes from wrapping. The byte count stays signed, so a
        // huge one reads as negative and is refused.
        const int64_t stripOffset = int64_t(uint32_t(raw.TagValue(kTagStripOffsets)));
        const int64_t stripBytes = raw.TagValue(kTagStripByteCounts);
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels ||
            stripBytes < 0 || stripOffset + stripBytes > length)
            return ErrorFormat;
        const int64_t saveArea = v4 ? stripOffset + stripBytes : stripBytes + kVersion3HeaderSize;
        // Can only trigger for version 3, where a constant is added. For version 4 the sum has
        // already been shown not to exceed length, which is an int.
        if (saveArea > INT32_MAX)
            return ErrorFormat;
        c._saveAreaSize = int32_t(saveArea);
        // Points into the caller's buffer; nothing is copied.
        c._rawData = data + stripOffset;
        c._width = int32_t(width);
        c._height = int32_t(height);
        c._rawMainLength = int32_t(stripBytes);

        const int compression = raw.TagValue(kTagCompression);
        if (compression == kCompressionCoded)
        {
            c._rawCoding = raw.TagValue(kTagRawCoding);
            // Version 3 reads the four thresholds and offsets for all coded data, version 4 only
            // when the raw coding is 2.
            if (!v4 || c._rawCoding == 2)
            {
                for (int i = 0; i < 4; ++i)
                {
                    c._polylineThreshold[i] = raw.Get(kTagPolylineThreshold, i, ref_auto, 0, 0);
                    c._polylineOffset[i] = raw.Get(kTagPolylineOffset, i, ref_auto, 0, 0);
                }
            }
        }
        else if (compression == kCompressionPlain)
        {
            c._rawCoding = 0;
            // Two bytes per sample: 4000 by 3000 pixels need at least 24,000,000 bytes. A longer
            // strip is accepted.
            if (stripBytes < width * height * 2)
                return ErrorFormat;
        }
        else
            return ErrorFormat;

        c._bigEndianSamples = raw.TagValue(kTagSampleOrder) == 0;
        int32_t sensor[4];
        for (int i = 0; i < 4; ++i)
        {
            sensor[i] = raw.Byte(kTagCfaPattern, i);
            // Only -1 is refused; 0 is an ordinary colour index.
            if (sensor[i] == -1)
                return ErrorFormat;
        }

        // The private block: inside the file before a byte of it is deciphered.
        const int cipher = privateData.TagValue(kTagCipher);
        // Version 3 accepts only cipher 1. Version 4 treats 0 as plain data and deciphers for any
        // other value.
        if (!v4 && cipher != 1)
            return ErrorFormat;
        const uint32_t seed = uint32_t(privateData.TagValue(kTagSeed));
        // In version 3 the tag may hold two values, of which the first is the offset.
        const int32_t offset = !v4 && privateData.CountField(kTagBlockOffset) == 2
                                   ? privateData.Get(kTagBlockOffset, 0, ref_auto, 0, 0)
                                   : privateData.TagValue(kTagBlockOffset);
        const int32_t blockLength = privateData.TagValue(kTagBlockLength);
        // The sum is formed in 64 bits, so two large 32-bit values cannot wrap round and pass the
        // test.
        if (offset < 0 || blockLength < 0 || int64_t(offset) + blockLength > length)
            return ErrorFormat;
        // A compile-time branch, so the KXF4 instantiation does not need a _privateSeed member.
        if constexpr (std::is_same_v<Codec, KXF3>)
            c._privateSeed = seed;
        if (!v4 || cipher != 0)
        {
            MSequence keystream(seed);
            // Works directly on the caller's bytes, so after this the buffer no longer matches the
            // file. It has to come before the block is opened below, since the main IFD is read
            // from the result.
            keystream.Shuffle(data + offset, data + offset + blockLength);
        }

        TIFFBase block;
        block.Init(data + offset, blockLength, offset, file.Order());
        IFD main;
        if (!main.Init(&block, 0))
            return ErrorFormat;

        {
            // The scope frees the copied string as soon as the mode has been looked up.
            AutoDelete name(maker.CopyString(kTagModeAsShot, ref_auto));
            c._colorModeAsShot = KXFBase::ColorModeByString(name.Get());
        }
        if (c._colorModeAsShot == ColorModeUnknown)
            return ErrorFormat;
        c._colorSpaceAsShot = SpaceOf(main.TagValue(kTagModeSpace));
        if (v4)
            c._colorSpaceUserSetting = SpaceOf(main.TagValue(kTagSpaceUserSetting));
        const int effect = main.Get(kTagColorEffect, 0, ref_auto, 0, 0);
        const color_mode asShotMode = c._colorModeAsShot;

        // The as-shot record.
        delete c._asShotParameter;
        // Cleared before the allocation, so that a throwing new leaves a null pointer instead of
        // one to the deleted record. The mode records, tone curves and raw plane follow the same
        // pattern.
        c._asShotParameter = nullptr;
        c._asShotParameter = new Parameter("As Shot Mode");
        Parameter& shot = *c._asShotParameter;
        shot.isAsShot = true;
        shot.colorSpace = c._colorSpaceAsShot;
        shot.modelID = model;
        shot.chipID = c._chip;
        if (v4)
            shot.colorSpaseUserSetting = c._colorSpaceUserSetting;
        // Three cases. ModelFir and ModelOak ignore the effect and keep the as-shot mode as style.
        // ModelElm, and ModelCedar in version 3, store the real mode in colorMode and honour only
        // monochrome. The rest honour sepia too: effect 3 gives ColorModeSepia.
        if (model == ModelFir || model == ModelOak)
        {
            shot.colorMode = ColorModeAsShot;
            shot.paramStyle = asShotMode;
        }
        else if (model == ModelElm || (!v4 && model == ModelCedar))
        {
            shot.colorMode = asShotMode;
            shot.paramStyle = StyleFromEffect(effect, asShotMode, false);
        }
        else
        {
            shot.colorMode = ColorModeAsShot;
            shot.paramStyle = StyleFromEffect(effect, asShotMode, true);
        }
        Import(c, shot, main, nullptr, 0);

        if (model == ModelCedar || model == ModelElm)
            std::memcpy(c._effectivePixelsArea, model == ModelCedar ? kAreaCedar : kAreaElm,
                        sizeof c._effectivePixelsArea);

        const uint16_t flash = uint16_t(exif.TagValue(kTagFlash));
        const uint16_t iso = uint16_t(exif.TagValue(kTagIso));
        c._colorEffectAsShot = effect;
        std::memcpy(shot.demoSensorFormat, sensor, sizeof sensor);
        c._adjusterAsShot->userWhiteBalanceMode = WhiteBalanceAsShot;

        // The unsigned conversion turns a negative count into a very large one, so the single
        // comparison refuses both. A count of 0 is valid and leaves only the as-shot record.
        const uint32_t modeCount = uint32_t(main.CountField(kTagModeList));
        if (modeCount > uint32_t(kMaxFileModes))
            return ErrorFormat;
        int stored = 0;
        for (int j = 0; j < int(modeCount); ++j)
        {
            IFD modeIfd;
            // List entries count from the start of the file, while the block starts at offset:
            // with offset 1000, an entry of 1500 becomes 500. Entries that point before or past
            // the block are refused.
            const int64_t at = int64_t(uint32_t(main.Get(kTagModeList, j, ref_auto, 0, 0))) - offset;
            if (at < 0 || at >= blockLength || !modeIfd.Init(&block, int(at)))
                return ErrorFormat;
            color_mode mode = ColorModeUnknown;
            {
                // Short names lie inline, longer ones out of line.
                AutoDelete name(modeIfd.CopyString(kTagModeName, ref_auto));
                mode = KXFBase::ColorModeByString(name.Get());
            }
            if (mode == ColorModeUnknown)
                return ErrorFormat;
            // Skipped without advancing stored, so the records remain contiguous and can number
            // fewer than the list entries.
            if (IsVeyra3(model) && mode == ColorModeSunset)
                continue;

            delete c._modeParameters[stored];
            c._modeParameters[stored] = nullptr;
            c._modeParameters[stored] = new Parameter("File Mode");
            // Raised as soon as the record exists, so that it is already counted if a later step
            // fails.
            c._numColorModes = stored + 1;
            Parameter& p = *c._modeParameters[stored];
            // For ModelCedar only the record matching the as-shot mode is marked. For ModelElm
            // every record is marked and takes its style from the shot. For other models none is
            // marked and each keeps its own mode as style.
            if (model == ModelCedar)
                p.isAsShot = mode == asShotMode;
            else if (model == ModelElm)
            {
                p.isAsShot = true;
                p.paramStyle = StyleFromEffect(effect, asShotMode, true);
            }
            else
            {
                p.isAsShot = false;
                p.paramStyle = mode;
            }
            p.colorMode = mode;
            p.colorSpace = SpaceOf(modeIfd.TagValue(kTagModeSpace));
            p.modelID = model;
            p.chipID = c._chip;
            if (v4)
                p.colorSpaseUserSetting = c._colorSpaceUserSetting;
            Import(c, p, main, &modeIfd, mode);
            std::memcpy(p.demoSensorFormat, sensor, sizeof sensor);
            ++stored;
        }
        c._numColorModes = stored;

        // The area every record is stamped with: each main-IFD import has set it again.
        int32_t const* area = c._effectivePixelsArea;
        // Requires a non-empty rectangle inside the image. As the sides are limited to 20000, this
        // also guarantees that the narrowing to uint16_t in stamp loses nothing.
        if (area[0] < 0 || area[0] >= area[2] || area[2] > c._width || area[1] < 0 || area[1] >= area[3] ||
            area[3] > c._height)
            return ErrorFormat;
        auto stamp = [&](Parameter* p)
        {
            p->wdrFlash = flash;
            p->wdrISOSpeedRatings = iso;
            for (int k = 0; k < 4; ++k)
                p->wdrEffectivePixelsArea[k] = uint16_t(area[k]);
        };
        // Done only after the last import, so all records carry the same, checked area.
        stamp(c._asShotParameter);
        for (int i = 0; i < stored; ++i)
            stamp(c._modeParameters[i]);

        c._numToneCurves = KXFBase::kMaxToneCurves;
        // Taken by reference to the pointer, so the assignments replace the array's entries and
        // not a local copy. Each curve gets two points, the second at 511, 511.
        for (auto*& curve : c._toneCurves)
        {
            delete curve;
            curve = nullptr;
            curve = new the_curve::ToneCurve{};
            curve->channel = -1;
            curve->form = 2;
            curve->numPoints = 2;
            curve->points[1][0] = curve->points[1][1] = 511;
            curve->last[0] = curve->last[1] = 511;
        }

        Adjuster& adj = *c._adjusterAsShot;
        adj.userSelectColorMode = model == ModelCedar || model == ModelElm ? asShotMode : ColorModeAsShot;
        adj.userWhiteBalanceMode = WhiteBalanceAsShot;
        const int v = maker.TagValue(kTagDynamicRange);
        const bool wdrModels = v4 && (model == ModelFir || model == ModelOak);
        // Only ParamSetting1 carries the shot's own choices over; any other setting starts with
        // these three switched off.
        if (setting == ParamSetting1)
        {
            adj.userFlagHueTurnBlock = shot.hdcmEnable;
            // Modes above 1 move down by one, so 1 and 2 both give 1, and 3 gives 2.
            if (wdrModels)
                adj.userTREMode = shot.wdrModeCapture > 1 ? shot.wdrModeCapture - 1 : shot.wdrModeCapture;
            else
                adj.userTREMode = (v == 1 || v == 2) ? 1 : (v >= 8 && v <= 12) ? 2 : 0;
            adj.userEnableNR = shot.bsnrEnable || shot.cnrEnable ? 1 : 0;
        }
        else
        {
            adj.userFlagHueTurnBlock = 0;
            adj.userTREMode = 0;
            adj.userEnableNR = 0;
        }
        adj.userTREHilite = 50;
        if (wdrModels)
            adj.userTREShadow = shot.wdrLvCapture;
        else
            adj.userTREShadow = adj.userTREMode == 2 ? v * 20 - 150 : 0;
        adj.userTREShadowDetail = 50;
        c._paramSetting = setting;

        delete c._rawPlane;
        c._rawPlane = nullptr;
        // The smart pointer frees the plane if its Init fails. Ownership passes to the codec only
        // at release, so _rawPlane never refers to an unusable plane.
        auto plane = std::make_unique<Plane>();
        if (plane->Init(c.Width(), c.Height(), kRawPlaneMargin) != ErrorNone)
            return ErrorMemory;
        c._rawPlane = plane.release();
        return c.SetRawToPlane(c._rawPlane);
    }
    catch (std::bad_alloc const&)
    {
        // Only allocation failures are translated; any other exception passes on to the caller.
        return ErrorMemory;
    }
}

// Init is defined in this source file, so these are the two codecs that callers elsewhere can link
// against.
template error ZrwImport::Init<KXF3>(KXF3&, unsigned char*, int, param_setting, int);
template error ZrwImport::Init<KXF4>(KXF4&, unsigned char*, int, param_setting, int);

} // namespace vendor_transferred
