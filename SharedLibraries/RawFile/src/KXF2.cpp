/*
 * Loads a version 2 raw file from memory into parameter records and a plane of sensor samples.
 * Control runs once from top to bottom: the nested directories are checked, the sample strip is
 * located, the private block is copied and deciphered, and one parameter with its stage record is
 * built per colour mode. The order is binding, since the main directory and the mode list are
 * readable only after deciphering, and the as-shot record is a copy of a finished mode. An error
 * returns at once and leaves the members set so far in place. The samples are not copied at first,
 * so the caller's buffer must stay alive while the raw data pointer is in use.
 */
#include "KXF2.h"

#include "MSequence.h"
#include "RawTiff.h"
#include "StageImport.h"
#include "RawTagNumbers.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace vendor_transferred
{

using namespace tavu_morvane;

namespace
{


// Sensor-data caps: bigger claims are refused before anything is allocated.
constexpr int64_t kMaxSide = 20000;
// Needed beside the side limit: 20000 by 20000 passes that one but is 400 million pixels. At this
// cap two bytes per sample make 400 million bytes, which still fits 32 bits.
constexpr int64_t kMaxPixels = 200000000;

// Effective pixel areas (left, top, right, bottom) of the two models.
constexpr int32_t kAreaCedar[4] = {16, 8, 3904, 2600};
constexpr int32_t kAreaElm[4] = {8, 8, 3880, 2600};

// Member pointers rather than values, so one triple can name the same preset in two different
// records, as CopyPresets needs.
struct PresetTriple
{
    int32_t SorvikAdj::*r;
    int32_t SorvikAdj::*g;
    int32_t SorvikAdj::*b;
};

int Element(IFD& ifd, short tag, int i)
{
    return ifd.Get(tag, i, ref_auto, 0, 0);
}

void SetTriple(SorvikAdj* s, PresetTriple t, int r, int g, int b)
{
    s->*t.r = r, s->*t.g = g, s->*t.b = b;
}

// Pastes the name onto r, g and b, so TRIPLE(8500) refers to r8500, g8500 and b8500. Names
// starting with a digit work because the letter comes first.
#define TRIPLE(name)                                                                                         \
    PresetTriple                                                                                             \
    {                                                                                                        \
        &SorvikAdj::r##name, &SorvikAdj::g##name, &SorvikAdj::b##name                                        \
    }

// The 48 preset values of a file, in a stage record that is otherwise unused.
void ReadPresets(SorvikAdj* s, model_id model, IFD& main)
{
    // This model uses constants throughout and returns without reading the main directory.
    if (model == ModelElm)
    {
        SetTriple(s, TRIPLE(Daylight), 440, 256, 434);
        SetTriple(s, TRIPLE(Cloudy), 467, 256, 384);
        SetTriple(s, TRIPLE(Bulb), 275, 256, 935);
        SetTriple(s, TRIPLE(8500), 546, 256, 330);
        SetTriple(s, TRIPLE(6500), 467, 256, 384);
        SetTriple(s, TRIPLE(6000), 475, 256, 408);
        SetTriple(s, TRIPLE(5500), 440, 256, 434);
        SetTriple(s, TRIPLE(4500), 406, 256, 520);
        SetTriple(s, TRIPLE(3200), 313, 256, 772);
        SetTriple(s, TRIPLE(2500), 244, 256, 1128);
        SetTriple(s, TRIPLE(Flash), 469, 256, 411);
        SetTriple(s, TRIPLE(Shade), 521, 256, 379);
        SetTriple(s, TRIPLE(Flu), 436, 256, 728);
        SetTriple(s, TRIPLE(Flu8), 485, 256, 546);
        SetTriple(s, TRIPLE(Flu10), 564, 256, 459);
        SetTriple(s, TRIPLE(FluA), 295, 256, 844);
        return;
    }
    auto fromTag = [&](PresetTriple t, short tag)
    { SetTriple(s, t, Element(main, tag, 0), Element(main, tag, 1), Element(main, tag, 2)); };
    fromTag(TRIPLE(Daylight), 0x7480);
    fromTag(TRIPLE(Cloudy), 0x7481);
    fromTag(TRIPLE(Bulb), 0x7482);
    SetTriple(s, TRIPLE(8500), 683, 256, 194);
    // Repeats the Cloudy values just read, as 5500 repeats Daylight, so both tags must be read
    // before these lines.
    SetTriple(s, TRIPLE(6500), s->rCloudy, s->gCloudy, s->bCloudy);
    SetTriple(s, TRIPLE(6000), 520, 256, 331);
    SetTriple(s, TRIPLE(5500), s->rDaylight, s->gDaylight, s->bDaylight);
    SetTriple(s, TRIPLE(4500), 411, 256, 465);
    SetTriple(s, TRIPLE(3200), 313, 256, 605);
    SetTriple(s, TRIPLE(2500), 259, 256, 679);
    fromTag(TRIPLE(Flash), 0x7483);
    // Shade lies on the line from Daylight through Cloudy, half as far again: red 440 and 467 give
    // 440 + 27 * 1.5 = 480.5, cut to 480. Working in double keeps the half until the cut.
    const double rShade = s->rDaylight + (double(s->rCloudy) - s->rDaylight) * 1.5;
    const double bShade = s->bDaylight + (double(s->bCloudy) - s->bDaylight) * 1.5;
    SetTriple(s, TRIPLE(Shade), int(std::trunc(rShade)), 256, int(std::trunc(bShade)));
    fromTag(TRIPLE(Flu), 0x7486);
    SetTriple(s, TRIPLE(Flu8), 476, 256, 442);
    SetTriple(s, TRIPLE(Flu10), 576, 256, 367);
    SetTriple(s, TRIPLE(FluA), 307, 256, 703);
}

void CopyPresets(SorvikAdj const& from, SorvikAdj* to)
{
    // A preset missing from this list would keep whatever the target record held before, so a new
    // one must be added here as well as in ReadPresets.
    const PresetTriple all[] = {TRIPLE(Cloudy), TRIPLE(Daylight), TRIPLE(Bulb),  TRIPLE(8500),
                                TRIPLE(6500),   TRIPLE(6000),     TRIPLE(5500),  TRIPLE(4500),
                                TRIPLE(3200),   TRIPLE(2500),     TRIPLE(Flash), TRIPLE(Shade),
                                TRIPLE(Flu),    TRIPLE(Flu8),     TRIPLE(Flu10), TRIPLE(FluA)};
    for (PresetTriple const& t : all)
        SetTriple(to, t, from.*t.r, from.*t.g, from.*t.b);
}

#undef TRIPLE

// Maps the TIFF orientations for a half turn (3) and the two quarter turns (6 and 8). Mirrored or
// unknown values count as unrotated.
int ViewInfoFromOrientation(int orientation)
{
    switch (orientation)
    {
    case 3:
        return 2;
    case 6:
        return 3;
    case 8:
        return 1;
    default:
        return 0;
    }
}

} // namespace

KXF2::~KXF2()
{
    delete[] _privateCopy;
}

bool KXF2::IsValidColorMode(color_mode mode)
{
    // As shot is not a stored mode of its own, so it is refused before the records are searched.
    if (mode == ColorModeAsShot)
        return false;
    return HasModeRecord(mode);
}

error KXF2::Init(unsigned char* data, int length, param_setting setting)
{
    try
    {
        // The outer structure.
        TIFFBase file;
        // The pointer and length are tested first, so the parser never sees an empty buffer.
        if (data == nullptr || length <= 0 || !file.Init(data, length))
            return ErrorFormat;
        TIFF tiff;
        if (!tiff.Init(&file))
            return ErrorFormat;
        IFD* ifd0 = tiff.FirstIFD();
        IFD raw, exif, maker, privateData, application;
        // The order matters: the maker directory is found through exif and the application
        // directory through privateData, and || stops at the first failure before an unready
        // directory is used.
        if (!raw.Init(&file, ifd0->TagValue(kTagSubIfds)) || !exif.Init(&file, ifd0->TagValue(kTagExif)) ||
            !maker.Init(&file, exif.TagValue(kTagMakerNote)) ||
            !privateData.Init(&file, ifd0->TagValue(kTagPrivateData)) ||
            !application.Init(&file, privateData.TagValue(kTagApplication)))
            return ErrorFormat;

        const int fileFormat = maker.Byte(kTagFileFormat, 0);
        if (fileFormat != 1 && fileFormat != 2)
            return ErrorFormat;
        _formatVersion = 2;
        // Any number may stand in the file; only known models are kept in the enumeration.
        const int model = maker.TagValue(kTagModelId);
        _model = model >= 0 && model <= ModelOak ? model_id(model) : ModelUnknown;
        delete[] _modelName;
        _modelName = ifd0->CopyString(kTagModel, ref_auto);
        // From here on the model is one of two, which is why later choices test only for one of
        // them. The name is already stored, so it stays available for a refused model.
        if (model != ModelCedar && model != ModelElm)
            return ErrorModelInfo;
        _chip = ChipSorvik;

        // The sensor data: plain 16-bit samples, wholly inside the file.
        const int64_t width = raw.TagValue(kTagWidth), height = raw.TagValue(kTagHeight);
        // Read as unsigned, so an offset above 2 GiB does not turn negative, and widened so that
        // the sums below cannot overflow.
        const int64_t stripOffset = int64_t(uint32_t(raw.TagValue(kTagStripOffsets)));
        const int64_t stripBytes = raw.TagValue(kTagStripByteCounts);
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
            return ErrorFormat;
        // Two bytes per sample: 3888 by 2592 gives 20155392 bytes.
        const int64_t mainLength = width * height * 2;
        // Only the samples themselves must lie inside the file; the strip may claim more bytes
        // than they need, but not fewer.
        if (raw.EntryWithTag(kTagStripOffsets) == nullptr || stripBytes < mainLength ||
            stripOffset + mainLength > length)
            return ErrorFormat;
        _saveAreaSize = int32_t(stripBytes + kSaveHeaderSize);
        // Points into the caller's buffer; nothing is copied here.
        _rawData = data + stripOffset;
        _width = int32_t(width);
        _height = int32_t(height);
        _rawMainLength = int32_t(mainLength);
        _rawCoding = 0;
        _bigEndianSamples = raw.TagValue(kTagSampleOrder) == 0;
        _viewInfo = ViewInfoFromOrientation(raw.TagValue(kTagOrientation));

        // The fixed pattern for ModelCedar; ModelElm replaces it with four bytes from the file,
        // and -1 there is taken as a missing byte.
        int32_t sensor[4] = {1, 0, 2, 1};
        if (_model == ModelElm)
        {
            for (int i = 0; i < 4; ++i)
            {
                sensor[i] = raw.Byte(kTagCfaPattern, i);
                if (sensor[i] == -1)
                    return ErrorFormat;
            }
        }

        // The private block: present in the file before anything is copied or deciphered.
        if (privateData.TagValue(kTagCipher) != 1)
            return ErrorFormat;
        const int32_t offset = privateData.TagValue(kTagBlockOffset);
        const int64_t blockLength = privateData.TagValue(kTagBlockLength);
        // The entry itself is looked up because a missing offset could not be told from a real one
        // by its value. The sum is 64-bit, so a huge length cannot wrap past the test.
        if (privateData.EntryWithTag(kTagBlockOffset) == nullptr || offset < 0 || blockLength < 0 ||
            int64_t(offset) + blockLength > length)
            return ErrorFormat;
        _privateSeed = uint32_t(privateData.TagValue(kTagSeed));
        _privateOffset = offset;
        delete[] _privateCopy;
        // Cleared before the allocation: if new throws, the destructor finds a null pointer
        // instead of freed memory.
        _privateCopy = nullptr;
        _privateCopyLength = 0;
        // The cipher runs in whole words over the block and the 4 bytes after it; past the end of the
        // file those read as zeros.
        const int64_t copyLength = blockLength + 4;
        _privateCopy = new unsigned char[size_t(copyLength)]();
        // Copies only what the file has. With length 1000, offset 900 and a block of 100, the copy
        // is 104 bytes, 100 of them are filled, and the last 4 keep the zeros from the allocation.
        const int64_t present = length - int64_t(offset) < copyLength ? length - int64_t(offset) : copyLength;
        std::memcpy(_privateCopy, data + offset, size_t(present));
        _privateCopyLength = int32_t(copyLength);
        MSequence keystream(_privateSeed);
        // Works in place, and the second pointer is the last byte, not one past it. Nothing in the
        // block can be parsed before this call.
        keystream.Shuffle(_privateCopy, _privateCopy + _privateCopyLength - 1);

        TIFFBase block;
        block.Init(_privateCopy, _privateCopyLength, _privateOffset, file.Order());
        IFD main;
        if (!main.Init(&block, 0))
            return ErrorFormat;

        // Read once and then copied into each mode's stage, because the values belong to the file
        // and not to a mode.
        auto presets = std::make_unique<SorvikAdj>();
        ReadPresets(presets.get(), _model, main);

        {
            AutoDelete name(maker.CopyString(kTagModeAsShot, ref_auto));
            _colorModeAsShot = ColorModeByString(name.Get());
        }
        if (_colorModeAsShot == ColorModeUnknown)
            return ErrorFormat;
        // As unsigned, a negative count becomes very large and fails the same test as one that is
        // too high. This bounds the index into the mode arrays.
        const uint32_t modeCount = uint32_t(main.CountField(kTagModeList));
        if (modeCount > uint32_t(kMaxFileModes))
            return ErrorFormat;
        // Raised only as records are stored, so after an early return the count still matches the
        // slots filled by this call.
        _numColorModes = 0;

        const bool monochrome = Element(main, 0x7308, 4) == 0 && Element(main, 0x7308, 5) == 0 &&
                                Element(main, 0x7308, 6) == 0 && Element(main, 0x7308, 7) == 0;
        auto nonZero = [&](short tag)
        { return main.EntryWithTag(tag) != nullptr && main.TagValue(tag) != 0; };
        // Matters only for monochrome files, where it chooses between the sepia and the monochrome
        // style.
        const bool sepia = nonZero(0x7465) || nonZero(0x7466);

        for (int i = 0; i < int(modeCount); ++i)
        {
            IFD modeIfd;
            // The list holds file offsets, while the copy starts at zero: offset 5000 in a block
            // at 4096 becomes index 904. Anything outside the copy is refused.
            const int64_t at = int64_t(uint32_t(Element(main, kTagModeList, i))) - _privateOffset;
            if (at < 0 || at >= _privateCopyLength || !modeIfd.Init(&block, int(at)))
                return ErrorFormat;
            color_mode mode = ColorModeUnknown;
            {
                // Short names lie inline, longer ones out of line.
                AutoDelete name(modeIfd.CopyString(kTagModeName, ref_auto));
                mode = ColorModeByString(name.Get());
            }
            if (mode == ColorModeUnknown)
                return ErrorFormat;
            // An unknown colour-space number is kept as unknown, never as an out-of-range enumerator.
            const int spaceValue = modeIfd.TagValue(kTagModeSpace);
            const color_space space = spaceValue >= ColorSpaceUnknown && spaceValue < ColorSpaceNum
                                          ? color_space(spaceValue)
                                          : ColorSpaceUnknown;
            const bool asShot = mode == _colorModeAsShot;
            if (asShot)
                _colorSpaceAsShot = space;

            // Both objects are allocated under unique_ptr before the old ones are deleted, so a
            // failed allocation neither leaks nor disturbs the slot.
            auto parameter = std::make_unique<Parameter>("File Mode");
            auto stage = std::make_unique<SorvikAdj>();
            Parameter* p = parameter.get();
            SorvikAdj* s = stage.get();
            delete _modeParameters[i];
            delete _modeStages[i];
            _modeParameters[i] = parameter.release();
            _modeStages[i] = stage.release();
            _numColorModes = i + 1;
            // The parameter only refers to the stage; _modeStages[i] is the pointer through which
            // the stage is deleted.
            p->sorvikAdj = s;
            p->colorMode = mode;
            p->isAsShot = asShot;
            p->colorSpace = space;
            p->modelID = _model;
            p->chipID = _chip;
            p->paramStyle = mode;
            // Never automatic for ModelElm; for the other model a tag value of 0 means automatic.
            s->isCaptureWBAuto = _model == ModelElm ? false : maker.TagValue(kTagWhiteBalanceAuto) == 0;
            s->isFakeAutoWhiteBalance = _model != ModelCedar;
            s->colorMode = mode;
            s->colorSpace = space;
            s->modelID = _model;

            // Two register sets are filled, main directory first and mode second. Only treg0 is
            // told whether the mode is the one as shot; treg is always imported as a plain mode.
            ImportMainIFD(s->treg0, &main);
            ImportModeIFD(s->treg0, &modeIfd, asShot, &main);
            ImportGamma(s->gamma0, &modeIfd);
            ImportMainIFD(s->treg, &main);
            ImportModeIFD(s->treg, &modeIfd, false, &main);
            ImportGamma(s->gamma, &modeIfd);

            const bool cedar = _model == ModelCedar;
            for (int k = 0; k < 4; ++k)
            {
                // The automatic values sit one tag lower for ModelCedar. For ModelElm both blend
                // ratios come from 0x7307 and are therefore equal.
                s->autoLevelBalance[k] = Element(main, cedar ? 0x7302 : 0x7303, k);
                s->autoCMBlendRatio[k] = Element(main, cedar ? 0x7306 : 0x7307, k);
                s->CMBlendRatio[k] = Element(main, 0x7307, k);
            }
            for (int k = 0; k < 3; ++k)
                s->autoWhiteBalanceGain[k] = Element(main, cedar ? 0x7304 : 0x7305, k);
            // The order follows the tags 0x7609 to 0x760D, eight values each.
            int32_t* matrices[5] = {s->chromaDeferenceMatrixBase, s->chromaDeferenceMatrixDeltaA,
                                    s->chromaDeferenceMatrixDeltaD, s->chromaDeferenceMatrixDeltaF,
                                    s->chromaDeferenceMatrixDeltaSt};
            for (int m = 0; m < 5; ++m)
            {
                for (int k = 0; k < 8; ++k)
                    matrices[m][k] = Element(modeIfd, short(0x7609 + m), k);
            }

            // Must follow the register import, which could otherwise overwrite these constants.
            // Only treg0 is changed; treg keeps what was imported.
            if (monochrome)
            {
                s->treg0->bypg = 111;
                s->treg0->rypg = 48;
                s->treg0->bymg = 67;
                s->treg0->rymg = 65;
                p->paramStyle = sepia ? ColorModeSepia : ColorModeMonochrome;
            }
            CopyPresets(*presets, s);
            std::memcpy(p->demoSensorFormat, sensor, sizeof sensor);
            // Comes last, once the stage, the presets and the sensor pattern are in place.
            ImportSorvik(p);
        }

        // The as-shot records copy the mode as shot; a file without it has nothing to copy.
        Parameter* source = ParameterForColorMode(_colorModeAsShot);
        if (source == nullptr || source->sorvikAdj == nullptr)
            return ErrorFormat;
        // Freed and cleared before the new allocations, so an exception leaves null pointers
        // behind rather than dangling ones.
        delete _asShotParameter;
        delete _asShotStage;
        _asShotParameter = nullptr;
        _asShotStage = nullptr;
        auto asShot = std::make_unique<Parameter>("File Mode");
        auto asShotStage = std::make_unique<SorvikAdj>();
        *asShot = *source;
        *asShotStage = *source->sorvikAdj;
        // A copied stage without its register or gamma block is reported as a lack of memory,
        // before either is written to below.
        if (asShotStage->treg0 == nullptr || asShotStage->gamma0 == nullptr)
            return ErrorMemory;
        // The copied parameter still refers to the mode's stage, so it is pointed at its own;
        // otherwise the changes below would alter the mode record too.
        asShot->sorvikAdj = asShotStage.get();
        asShot->isAsShot = true;
        uint16_t* d3 = asShotStage->gamma0->data_set3;
        // The file supplies the first 80 of 128 entries. The rest continue in steps of 16, from
        // 1296 at index 80 to 2032 at index 126, and the last is 2047 because the next step, 2048,
        // would pass the 11-bit range.
        for (int i = 0; i < 80; ++i)
            d3[i] = uint16_t(main.Get(kTagAsShotYGamma, i, ref_offset, 2, 0));
        for (int k = 0; k < 47; ++k)
            d3[80 + k] = uint16_t(1296 + 16 * k);
        d3[127] = 2047;
        asShotStage->treg0->apg = main.TagValue(0x7321);
        asShotStage->treg0->lagain = main.TagValue(0x7322);
        asShotStage->treg0->p_apg = main.TagValue(0x7323);
        _asShotStage = asShotStage.release();
        _asShotParameter = asShot.release();
        // Run again because the gamma table and three registers now differ from the mode that was
        // copied.
        ImportSorvik(_asShotParameter);

        std::memcpy(_effectivePixelsArea, _model == ModelCedar ? kAreaCedar : kAreaElm,
                    sizeof _effectivePixelsArea);
        // The right and bottom edges must not pass the sensor size, so ModelCedar needs at least
        // 3904 by 2600 samples.
        if (_effectivePixelsArea[2] > _width || _effectivePixelsArea[3] > _height)
            return ErrorFormat;
        const uint16_t flash = uint16_t(exif.TagValue(kTagFlash));
        const uint16_t iso = uint16_t(exif.TagValue(kTagIso));
        // Gives the as-shot record and each mode the same flash, speed and area values. It runs
        // after the area check, when the area is final.
        auto stamp = [&](Parameter* p)
        {
            p->wdrFlash = flash;
            p->wdrISOSpeedRatings = iso;
            for (int k = 0; k < 4; ++k)
                p->wdrEffectivePixelsArea[k] = uint16_t(_effectivePixelsArea[k]);
        };
        stamp(_asShotParameter);
        for (int i = 0; i < _numColorModes; ++i)
            stamp(_modeParameters[i]);

        _numToneCurves = kMaxToneCurves;
        for (auto*& curve : _toneCurves)
        {
            delete curve;
            // Value initialisation leaves the first point and start at 0,0, so with the ends at
            // 511 the default curve is a straight line.
            curve = new the_curve::ToneCurve{};
            curve->channel = -1;
            curve->form = 2;
            curve->numPoints = 2;
            curve->points[1][0] = curve->points[1][1] = 511;
            curve->last[0] = curve->last[1] = 511;
        }

        _adjusterAsShot->userSelectColorMode = _colorModeAsShot;
        _adjusterAsShot->userEffectMode = EffectAsShot;
        _adjusterAsShot->userWhiteBalanceMode = WhiteBalanceAsShot;
        _adjusterAsShot->userTREMode = 0;
        _adjusterAsShot->userFlagHueTurnBlock = 0;
        _adjusterAsShot->userEnableNR = 0;
        _paramSetting = setting;

        delete _rawPlane;
        _rawPlane = nullptr;
        auto plane = std::make_unique<Plane>();
        if (plane->Init(Width(), Height(), kRawPlaneMargin) != ErrorNone)
            return ErrorMemory;
        _rawPlane = plane.release();
        // Needs the sample pointer, size and byte order set far above, and the plane allocated
        // just before.
        if (SetRawToPlane(_rawPlane) != ErrorNone)
            return ErrorFormat;
        return ErrorNone;
    }
    catch (std::bad_alloc const&)
    {
        // Turns a failed allocation anywhere above into an error code; other exceptions pass
        // through to the caller.
        return ErrorMemory;
    }
}

} // namespace vendor_transferred
