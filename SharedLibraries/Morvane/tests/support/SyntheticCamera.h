#ifndef MORVANE_TESTS_SYNTHETICCAMERA_H
#define MORVANE_TESTS_SYNTHETICCAMERA_H

// Synthetic raw mosaics and complete camera records for engine tests and benchmarks. The scene is given in
// sensor colours (linear, above black); the mosaic sample at (x, y) is the black level plus the scene's
// value of the colour its filter position carries, clipped to the white level. Every camera-record field
// that defaults to zero or nothing and would divide by zero or degenerate is given a camera-like value.

#include "Adjuster.h"
#include "MorvaneTypes.h"
#include "Parameter.h"
#include "Plane.h"
#include "SorvikAdj.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavu_morvane::synthetic
{

// Colour codes of the four filter positions (x & 1) | ((y & 1) << 1): 0 red, 1 green, 2 blue, 11 the
// fourth colour E.
struct Layout
{
    int32_t code[4];
};
inline constexpr Layout kLayoutGRBG{{1, 0, 2, 1}};
inline constexpr Layout kLayoutRGGB{{0, 1, 1, 2}};
inline constexpr Layout kLayoutERBG{{11, 0, 2, 1}};

// Scene colour in sensor units above black: red, green, blue, fourth colour.
struct SceneColour
{
    int r, g, b, e;
};

// A rectangle of one exact colour without noise, inclusive ends.
struct FlatPatch
{
    int x0, y0, x1, y1;
    SceneColour colour;
};

struct MosaicSpec
{
    int width = 512;
    int height = 384;
    Layout layout = kLayoutGRBG;
    uint16_t black = 128;
    uint16_t white = 4095 + 128;
    uint32_t seed = 0x9E3779B9u;
    bool noise = true;
    std::vector<FlatPatch> patches;
};

class XorShift32
{
public:
    explicit XorShift32(uint32_t seed) : _state(seed != 0 ? seed : 1u) {}
    uint32_t Next()
    {
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        return _state;
    }

private:
    uint32_t _state;
};

// Smooth gradients, hard-edged colour patches, fine texture and a clipped highlight area.
inline SceneColour SceneAt(int x, int y, int w, int h)
{
    const double u = double(x) / std::max(1, w - 1);
    const double v = double(y) / std::max(1, h - 1);
    int r = int(200 + 1800 * u);
    int g = int(300 + 1500 * v);
    int b = int(250 + 1200 * (1.0 - u) * v);
    const int cx = (x * 6) / std::max(1, w);
    const int cy = (y * 4) / std::max(1, h);
    if (((cx + cy) & 3) == 1)
    {
        r = 2600 - (cx * 300);
        g = 700 + cy * 250;
        b = 400 + cx * 150;
    }
    if (cx == 3 && cy == 1)
    {
        const int t = ((x >> 1) ^ (y >> 1)) & 1;
        r += t ? 400 : -150;
        g += t ? 400 : -150;
        b += t ? 400 : -150;
    }
    if (cx == 5 && cy == 0)
        r = g = b = 6000; // above the white level: clipped
    return {r, g, b, (r + g) / 2};
}

inline int ColourOf(SceneColour const& c, int code)
{
    switch (code)
    {
    case 0:
        return c.r;
    case 1:
        return c.g;
    case 2:
        return c.b;
    default:
        return c.e;
    }
}

// Fills plane (made here, margin 0) with the mosaic of the scene. Deterministic for a given spec.
inline error_t MakeMosaic(MosaicSpec const& spec, Plane& plane)
{
    const error_t code = plane.Init(spec.width, spec.height, 0);
    if (code != ErrorNone)
        return code;
    XorShift32 rng(spec.seed);
    for (int y = 0; y < spec.height; ++y)
    {
        short* row = plane.GetAddress(0, y);
        for (int x = 0; x < spec.width; ++x)
        {
            const int p = (x & 1) | ((y & 1) << 1);
            const uint32_t n = rng.Next();
            SceneColour c = SceneAt(x, y, spec.width, spec.height);
            bool flat = false;
            for (FlatPatch const& patch : spec.patches)
                if (x >= patch.x0 && x <= patch.x1 && y >= patch.y0 && y <= patch.y1)
                {
                    c = patch.colour;
                    flat = true;
                }
            int value = spec.black + ColourOf(c, spec.layout.code[p]);
            if (spec.noise && !flat)
                value += int(n % 33) - 16;
            row[x] = short(std::clamp(value, 0, int(spec.white)));
        }
    }
    return ErrorNone;
}

struct CameraSpec
{
    model_id model = ModelFir;
    chip_id chip = ChipSorvik;
    Layout layout = kLayoutGRBG;
    uint16_t black = 128;
    color_space space = ColorSpaceSRGB;
    std::vector<color_mode> modes{ColorModeStandard, ColorModeVivid};
    bool asShotRecord = true; // one more record flagged as shot, of the first mode
    bool sorvik = true;       // attach a chip adjustment record
};

// Cameras of several models, sensor layouts and colour modes.
inline std::vector<CameraSpec> CameraCatalogue()
{
    std::vector<CameraSpec> cams(5);
    cams[0] = CameraSpec{}; // three-colour, as-shot capable, chip adjustment
    cams[1].model = ModelHazel;
    cams[1].layout = kLayoutRGGB;
    cams[1].asShotRecord = false;
    cams[2].model = ModelCedar;
    cams[2].chip = ChipTelmo;
    cams[2].space = ColorSpaceAdobe;
    cams[2].modes = {ColorModeStandard, ColorModeNeutral, ColorModeMonochrome};
    cams[2].asShotRecord = false;
    cams[2].sorvik = false;
    cams[3].model = ModelBirch;
    cams[3].chip = ChipQuarn;
    cams[3].layout = kLayoutERBG;
    cams[3].modes = {ColorModeStandard, ColorModeSepia};
    cams[3].asShotRecord = false;
    cams[3].sorvik = false;
    cams[4].model = ModelOak;
    cams[4].chip = ChipBrenn;
    cams[4].modes = {ColorModeStandard, ColorModePortrait, ColorModeLandscape};
    return cams;
}

// The records of one file and what they point to, kept alive together.
struct CameraRecords
{
    std::vector<std::unique_ptr<Parameter>> records;
    std::unique_ptr<SorvikAdj> sorvik;
    std::vector<Parameter const*> list; // in increasing colour-mode order, as the file layer passes them
};

inline void FillRecord(Parameter& p, CameraSpec const& cam, color_mode mode, int width, int height)
{
    p.colorMode = mode;
    p.colorSpace = cam.space;
    p.colorSpaseUserSetting = cam.space;
    p.modelID = cam.model;
    p.chipID = cam.chip;
    p.paramStyle = mode;
    p.MaxApertureValue[0] = 28;
    p.MaxApertureValue[1] = 10;
    p.FocalLength[0] = 50;
    p.FocalLength[1] = 1;

    const bool fourColour = cam.layout.code[0] == 11;
    for (int i = 0; i < 4; ++i)
    {
        p.DigitalClamp[i] = cam.black;
        p.demoSensorFormat[i] = cam.layout.code[i];
        // Level balance in 1/1024 per position: red 1.9, blue 1.5, green and E 1.0.
        const int code = cam.layout.code[i];
        p.LevelBalance[i] = int16_t(code == 0 ? 1946 : code == 2 ? 1536 : 1024);
        p.AutoLevelBalance[i] = int16_t(code == 0 ? 1843 : code == 2 ? 1638 : 1024);
    }
    p.DigitalAEGain = 256;
    p.WhiteBalance[0] = 1946;
    p.WhiteBalance[1] = 1024;
    p.WhiteBalance[2] = 1536;
    p.AutoWhiteBalance[0] = 1843;
    p.AutoWhiteBalance[1] = 1024;
    p.AutoWhiteBalance[2] = 1638;
    p.demoGApComGain = 64;
    p.demoGApComThreshold = 16;
    p.demoDiagonalGApComGain = 32;
    p.demoDiagonalGApComThreshold = 16;
    p.demoYApComGain = 128;
    p.demoYApComThreshold = 8;
    p.demoYApComKneeGain = 96;
    p.demoYApComKneeThreshold = 2048;
    p.demoCorrelationGain = 256;
    p.demoCorrelationThreshold = 64;
    p.demoCorrelationCompensate = 1;
    p.demoZipperReduction = 1;
    p.demoGAttenuation = 0;
    p.demoChromaInterpolationGain[0] = 0x0180;
    p.demoChromaInterpolationGain[1] = 0x0180;
    p.demoChromaBalance[0] = 256;
    p.demoChromaBalance[1] = 256;
    p.demoArtefactReductionGain = 64;
    p.SepiaChroma[0] = -12;
    p.SepiaChroma[1] = 10;

    // Linear matrix rows sum to 1.0 in 1/1024; the four-colour sensor folds E into all three.
    static const int16_t mtx[9] = {1650, -480, -146, -260, 1500, -216, 30, -520, 1514};
    static const int16_t mtx4[9] = {1400, -380, -120, -200, 1100, -156, 20, -440, 1300};
    for (int i = 0; i < 9; ++i)
        p.absLinearMtx[i] = fourColour ? mtx4[i] : mtx[i];
    for (int i = 0; i < 3; ++i)
        p.absOptionalLinearMtx[i] = int16_t(fourColour ? (i == 0 ? 124 : i == 1 ? 280 : 144) : 0);
    p.absYMtx[0] = 19; // 1/64
    p.absYMtx[1] = 38;
    p.absYMtx[2] = 7;
    for (int i = 0; i < 512; ++i)
    {
        // Curve outputs 0..1023 at 512 even inputs.
        const double t = i / 511.0;
        p.absMainGamma[i] = int16_t(1023.0 * std::pow(t, 1.0 / 2.2));
        p.absYGamma[i] = int16_t(1023.0 * (t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t)) * 0.5 +
                                 1023.0 * t * 0.5);
    }
    static const int16_t chroma[8] = {-38, 64, 0, 0, 0, 0, 64, -26};
    for (int i = 0; i < 8; ++i)
    {
        p.absCaptureChromaDefMtx[i] = chroma[i];
        p.absChromaDefMtxBase[i] = chroma[i];
        p.absChromaDefMtxDeltaA[i] = int16_t(i & 1 ? 2 : -2);
        p.absChromaDefMtxDeltaD[i] = int16_t(i & 1 ? 1 : -1);
        p.absChromaDefMtxDeltaF[i] = int16_t(i & 1 ? 3 : -1);
        p.absChromaDefMtxDeltaSt[i] = int16_t(i & 1 ? -1 : 1);
    }
    static const int16_t ycc[9] = {306, 601, 117, -173, -339, 512, 512, -429, -83};
    for (int i = 0; i < 9; ++i)
    {
        p.absCaptureYCbCrMtx[i] = ycc[i];
        p.absYCbCrMtxBase[i] = ycc[i];
        p.absYCbCrMtxDeltaA[i] = int16_t(i % 3 == 0 ? 4 : -2);
        p.absYCbCrMtxDeltaD[i] = int16_t(i % 3 == 1 ? 2 : -1);
        p.absYCbCrMtxDeltaF[i] = int16_t(i % 3 == 2 ? 3 : -1);
        p.absYCbCrMtxDeltaSt[i] = int16_t(i % 3 == 0 ? -2 : 1);
    }
    for (int i = 0; i < 4; ++i)
    {
        p.absAutoChromaMtxBlendRatio[i] = 256;
        p.absCaptureChromaMtxBlendRatio[i] = 256;
        p.absAutoYCbCrMtxBlendRatio[i] = 256;
        p.absCaptureYCbCrMtxBlendRatio[i] = 256;
        p.absDrawGain[i] = 64;
        p.absSaturationDrawGain[i] = 64;
    }
    p.absDrawThrough = 0;
    p.absDrawCenter[0] = -400;
    p.absDrawCenter[1] = 600;
    p.absDrawLevelHalfRadius = 800;
    p.absDrawLevelQuarterRadius = 1200;
    p.absDrawLevelZeroDistance = 1600;
    for (int i = 0; i < 8; ++i)
        p.absDrawCbCrOffset[i] = int16_t(i & 1 ? 8 : -8);
    p.absYHighChromaSuppressGain = 128;
    p.absYHighChromaSuppressThreshold = 12000;
    p.absYLowChromaSuppressGain = 64;
    p.absYLowChromaSuppressThreshold = 800;

    // Preset gains red, green, blue in 1/1024, from warm light to shade.
    int16_t* presets[16] = {
        p.absPresetWhiteBalanceD55,   p.absPresetWhiteBalanceCloud, p.absPresetWhiteBalanceA,
        p.absPresetWhiteBalanceSt,    p.absPresetWhiteBalanceShade, p.absPresetWhiteBalanceF6,
        p.absPresetWhiteBalanceF8,    p.absPresetWhiteBalanceF10,   p.absPresetWhiteBalanceFA,
        p.absPresetWhiteBalance2500K, p.absPresetWhiteBalance3200K, p.absPresetWhiteBalance4500K,
        p.absPresetWhiteBalance5500K, p.absPresetWhiteBalance6000K, p.absPresetWhiteBalance6500K,
        p.absPresetWhiteBalance8500K};
    static const int16_t presetR[16] = {1946, 2150, 1180, 2010, 2300, 1700, 1750, 1800,
                                        1500, 1050, 1280, 1700, 1930, 2010, 2090, 2400};
    static const int16_t presetB[16] = {1536, 1400, 2900, 1480, 1300, 2000, 1900, 1850,
                                        2300, 3300, 2700, 1900, 1560, 1480, 1420, 1250};
    for (int i = 0; i < 16; ++i)
    {
        presets[i][0] = presetR[i];
        presets[i][1] = 1024;
        presets[i][2] = presetB[i];
    }

    // Highlight thresholds below the erase level; compression function ends below 128.
    p.hdcmEraseLevel = 9414;
    p.hdcmThR = 7800;
    p.hdcmThG = 7600;
    p.hdcmThB = 7800;
    for (int i = 0; i < 8; ++i)
        p.hdcmCompFunc[i] = uint16_t(16 * i);
    for (int i = 0; i < 29; ++i)
    {
        p.hdcmBlendFunc_bright[i] = uint16_t(std::min(128, 128 * i / 28));
        p.hdcmBlendFunc_dark[i] = uint16_t(std::max(0, 128 - 128 * i / 28));
    }

    p.bsnrClpGr = p.bsnrClpR = p.bsnrClpB = p.bsnrClpGb = cam.black;
    p.cnrClpR = p.cnrClpG = p.cnrClpB = cam.black;
    // Blend ramp from LL up to L.
    p.bsnrBrendLThreshGr = p.bsnrBrendLThreshR = p.bsnrBrendLThreshB = p.bsnrBrendLThreshGb = 900;
    p.bsnrBrendLLThreshGr = p.bsnrBrendLLThreshR = p.bsnrBrendLLThreshB = p.bsnrBrendLLThreshGb = 200;

    p.wdrEnable = true;
    p.wdrModeAuto = 1;
    p.wdrModeCapture = 1;
    p.wdrLvAuto = 2;
    p.wdrLvCapture = 2;
    for (int i = 0; i < 7; ++i)
    {
        p.wdrGcMap[i] = int16_t(1024 - 64 * i);
        p.wdrBrMap[i] = int16_t(512 + 32 * i);
        p.wdrDgMap[i] = int16_t(64 * i);
        p.wdrBc1Map[i] = uint8_t(3);
        p.wdrBc1LvMap[i] = uint8_t(77);
        p.wdrBc2Map[i] = uint8_t(0);
    }
    for (int i = 0; i < 21; ++i)
        p.wdrGammaMap[i] = uint16_t(1024 + 16 * i);
    p.wdrSCComp = 64;
    for (int i = 0; i < 20; ++i)
        p.atrControlPoints[i] = uint16_t(4095.0 * std::pow((i + 1) / 20.0, 1.0 / 2.2));
    p.wdrFlash = 0;
    p.wdrISOSpeedRatings = 200;
    p.wdrEffectivePixelsArea[0] = 0;
    p.wdrEffectivePixelsArea[1] = 0;
    p.wdrEffectivePixelsArea[2] = uint16_t(width - 1);
    p.wdrEffectivePixelsArea[3] = uint16_t(height - 1);
    for (int i = 0; i < 9; ++i)
        p.LibTestMatrix[i] = int16_t(i % 4 == 0 ? 1024 : 0);
}

// One record per colour mode of the camera (increasing mode order), plus an as-shot record first when the
// camera has one.
inline CameraRecords MakeCameraRecords(CameraSpec const& cam, int width, int height)
{
    CameraRecords out;
    if (cam.sorvik)
    {
        out.sorvik = std::make_unique<SorvikAdj>();
        out.sorvik->disableCS = false;
    }
    std::vector<color_mode> modes = cam.modes;
    std::sort(modes.begin(), modes.end());
    if (cam.asShotRecord)
    {
        auto p = std::make_unique<Parameter>("as shot");
        FillRecord(*p, cam, modes.front(), width, height);
        p->isAsShot = true;
        p->sorvikAdj = out.sorvik.get();
        out.records.push_back(std::move(p));
    }
    for (color_mode mode : modes)
    {
        auto p = std::make_unique<Parameter>("mode");
        FillRecord(*p, cam, mode, width, height);
        p->sorvikAdj = out.sorvik.get();
        out.records.push_back(std::move(p));
    }
    for (auto const& p : out.records)
        out.list.push_back(p.get());
    return out;
}

// User settings of the camera's first mode, everything else at its default.
inline Adjuster UserSettings(CameraSpec const& cam)
{
    Adjuster a;
    std::vector<color_mode> modes = cam.modes;
    std::sort(modes.begin(), modes.end());
    a.userSelectColorMode = modes.front();
    a.userEffectMode = EffectNormal;
    a.userWhiteBalanceMode = WhiteBalanceAsShot;
    return a;
}

} // namespace tavu_morvane::synthetic

#endif
