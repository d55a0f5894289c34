/*
 * Prepares the record param that holds the reduced images, the measured scene values and the
 * curves. Refer collects changed user settings in flagApply, Apply runs the detection on the full
 * raw plane and keeps its results in drop, and ApplyUI mixes those with the caller's values,
 * builds the curves and clears flagApply. They have to run in that order, since Apply and ApplyUI
 * return at once while flagApply is 0. readyDetectData keeps a finished detection from being
 * repeated. PreProcess runs the same detection on a record passed in directly, with its raw_data
 * already filled.
 */
#include "UmbelAdj.h"

#include "Adjuster.h"
#include "BossAdj.h"
#include "Estimation.h"
#include "LpFilter.h"
#include "MakeLut.h"
#include "Manager.h"
#include "NonLinearities.h"
#include "Parameter.h"
#include "Plane.h"
#include "Scaling.h"
#include "TREParameter.h"
#include "UmbelMath.h"
#include "UmbelParam.h"
#include "UmbelPlane.h"
#include "CatchAsErrorCode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace tavu_morvane
{

namespace
{

// The upscaler's row buffers hold images up to 509 samples wide.
constexpr int kMaxImageWidth = 509;
constexpr int kMaxCellSize = 16;
constexpr int kMaxEstimationSize = 128;
constexpr int kImages = 7;

bool IsFirOrOak(model_id_t model)
{
    return model == ModelFir || model == ModelOak;
}

// Power of two about 1/16 of the width, from 2 to 128. A width of 1000 has a base-2 logarithm of
// 9.97, so the exponent is floor(5.97) = 5 and the size 32.
int AutoEstimationSize(double width)
{
    const double k = Umbellog(width) / Umbellog(2.0);
    return TruncToInt(std::min(Umbelpow(2.0, Umbelfloor(k > 5 ? k - 4 : 1.0)), 128.0));
}

// Same scheme at about 1/128 of the width, from 2 to 16: a width of 1000 gives floor(2.97) = 2 and
// so a size of 4.
int AutoLowPassSize(double width)
{
    const double k = Umbellog(width) / Umbellog(2.0);
    return TruncToInt(std::min(Umbelpow(2.0, Umbelfloor(k > 8 ? k - 7 : 1.0)), 16.0));
}

// Sizes of the seven images in the order pMiniImage[0], pMiniImage[1], pMiniLPImage[0], pMiniLPImage[1],
// pDiffpix, pDiffpix_q, pOpdImage.
struct Geometry
{
    // FitGeometry writes these fields when it succeeds and not before, so after a failure a fresh
    // Geometry still describes valid 2 x 2 placeholder images.
    int S = 0;
    int E = 0;
    int width[kImages] = {2, 2, 2, 2, 2, 2, 2};
    int height[kImages] = {2, 2, 2, 2, 2, 2, 2};
};

// Whether the first and last cells of both grids along one axis, cut to the raw plane, hold at least two
// samples (every filter position has one then); a plane size of 0 or less is not known yet.
bool BorderCellsHold(int64_t first, int cells0, int cells1, int S, int planeSize)
{
    if (planeSize <= 0)
        return true;
    for (int g = 0; g < 2; ++g)
    {
        // Grid 0 starts half a cell before the area. With first = 0 and S = 2 its first cell
        // covers -1..0 and keeps one sample, which fails; with S = 4 it covers -2..1 and keeps
        // two.
        const int64_t start = first - (g == 0 ? S >> 1 : 0);
        for (int64_t i : {int64_t(0), int64_t(g == 0 ? cells0 : cells1) - 1})
        {
            const int64_t a = std::max<int64_t>(start + i * S, 0);
            const int64_t b = std::min<int64_t>(start + (i + 1) * S - 1, planeSize - 1);
            if (b - a + 1 < 2)
                return false;
        }
    }
    return true;
}

// Cell sizes that the reduced images can work with: S at least 2, doubled until both grids are at most
// 509 cells wide and the border cells hold two samples each way, at most 16; E at least S. False when no
// size fits or an image would fall below 2 x 2: the module then stays off for the image.
bool FitGeometry(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int S, int E, int planeW, int planeH,
                 Geometry& g)
{
    if (x1 < x0 || y1 < y0)
        return false;
    S = std::clamp(S, 2, kMaxCellSize);
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    // An area 4000 samples wide with S = 4 gives w0 = ceil(4002 / 4) = 1001, which is too wide.
    // Doubling S to 8 gives ceil(4004 / 8) = 501, which fits.
    for (;; S *= 2)
    {
        const int h = S >> 1;
        const double inv = 1.0 / S;
        w0 = TruncToInt(Umbelceil(double(x1 - x0 + h + 1) * inv));
        w1 = TruncToInt(Umbelceil(double(x1 - x0 + 1) * inv));
        h0 = TruncToInt(Umbelceil(double(y1 - y0 + h + 1) * inv));
        h1 = TruncToInt(Umbelceil(double(y1 - y0 + 1) * inv));
        if (w0 <= kMaxImageWidth && w1 <= kMaxImageWidth && BorderCellsHold(x0, w0, w1, S, planeW) &&
            BorderCellsHold(y0, h0, h1, S, planeH))
            break;
        if (S * 2 > kMaxCellSize)
            return false;
    }
    // Raising E to S keeps r at 1 or more, so the divisions below are valid. r is the number of
    // cells along one side of a measuring block; make_OPD_image_raw forms its own quotient from
    // the stored sizes and rejects an image that does not match, so the two rules have to stay in
    // step.
    E = std::max(E, S);
    const int r = std::min(E, kMaxEstimationSize) / S;
    const int opdW = w0 / r;
    const int opdH = h0 / r;
    if (std::min({w0, h0, w1, h1, opdW, opdH}) < 2)
        return false;
    g.S = S;
    g.E = E;
    const int widths[kImages] = {w0, w1, w0, w1, w0, w1, opdW};
    const int heights[kImages] = {h0, h1, h0, h1, h0, h1, opdH};
    std::copy(widths, widths + kImages, g.width);
    std::copy(heights, heights + kImages, g.height);
    return true;
}

// Returns the addresses of the pointers, not the images, so callers can allocate into a slot as
// well as read it. The order has to match the width and height arrays of Geometry.
void ImageSlots(tag_UmbelInfo& info, UmbelPlane** slots[kImages])
{
    UmbelPlane** all[kImages] = {&info.pMiniImage[0],   &info.pMiniImage[1], &info.pMiniLPImage[0],
                                 &info.pMiniLPImage[1], &info.pDiffpix,      &info.pDiffpix_q,
                                 &info.pOpdImage};
    std::copy(all, all + kImages, slots);
}

// A new record with its non-linearities, info, seven images of the given sizes and three zeroed tables.
// Throws the plane's code or bad_alloc; nothing is left allocated then.
std::unique_ptr<tag_UmbelParam> NewRecord(int const* widths, int const* heights)
{
    auto record = std::make_unique<tag_UmbelParam>();
    record->nl = new NonLinearities;
    record->info = new tag_UmbelInfo;
    tag_UmbelInfo& info = *record->info;
    UmbelPlane** slots[kImages];
    ImageSlots(info, slots);
    for (int i = 0; i < kImages; ++i)
    {
        *slots[i] = new UmbelPlane;
        // The plane already sits in its slot when Init runs, so a thrown code unwinds it together
        // with the record.
        const error_t code = (*slots[i])->Init(widths[i], heights[i]);
        if (code != ErrorNone)
            throw code;
    }
    info.shCompToneCurveLUT = new unsigned short[MakeLut::kToneEntries]();
    info.shDetailGainLUT = new unsigned short[MakeLut::kToneEntries]();
    info.sht_k_diff_lut = new int[MakeLut::kDiffEntries]();
    return record;
}

// Fills the record's automatic cell sizes, fits them to the effective area and sizes the images to them.
// False when no geometry works or an image cannot be resized.
bool PrepareGeometry(tag_UmbelParam& param, Plane const* planeRaw)
{
    if (planeRaw == nullptr)
        return false;
    tag_RawData const& raw = param.raw_data;
    // Replaces sizes of 0 or less and leaves explicit ones alone; FitGeometry may still raise
    // either of them.
    UmbelAdj::set_scaling_factor(param, TruncToInt(double(int64_t(raw.VaridArea[2]) - raw.VaridArea[0] + 1)));
    for (unsigned colour : raw.BayerPattern)
        if (colour > 2)
            return false;
    Geometry g;
    if (!FitGeometry(raw.VaridArea[0], raw.VaridArea[1], raw.VaridArea[2], raw.VaridArea[3],
                     std::min(param.config.scaler_conf.scale, kMaxCellSize),
                     param.config.estimation_conf.scale, planeRaw->Width(), planeRaw->Height(), g))
        return false;
    // The fitted sizes are written back because the reduction and the measuring image both read
    // them from the config and compare the image sizes with them.
    param.config.scaler_conf.scale = g.S;
    param.config.estimation_conf.scale = g.E;
    if (param.info == nullptr)
        return false;
    UmbelPlane** slots[kImages];
    ImageSlots(*param.info, slots);
    for (int i = 0; i < kImages; ++i)
    {
        UmbelPlane* image = *slots[i];
        if (image == nullptr)
            return false;
        // An image that already has the right size is kept, which avoids a new allocation.
        if ((image->FullW() != g.width[i] || image->FullH() != g.height[i]) &&
            image->Init(g.width[i], g.height[i]) != ErrorNone)
            return false;
    }
    return true;
}

// Whether the record's effective area and cell sizes give images the module can work with.
bool GeometryWorks(tag_UmbelParam const& param, Plane const* planeRaw)
{
    if (planeRaw == nullptr)
        return false;
    tag_RawData const& raw = param.raw_data;
    for (unsigned colour : raw.BayerPattern)
        if (colour > 2)
            return false;
    const double width = double(int64_t(raw.VaridArea[2]) - raw.VaridArea[0] + 1);
    // Works on local copies, so asking the question changes neither the record's sizes nor its
    // images. The substitutions follow PrepareGeometry so that both give the same answer.
    int S = param.config.scaler_conf.scale;
    int E = param.config.estimation_conf.scale;
    if (S <= 0)
        S = AutoLowPassSize(width);
    if (E <= 0)
        E = AutoEstimationSize(width);
    Geometry g;
    return FitGeometry(raw.VaridArea[0], raw.VaridArea[1], raw.VaridArea[2], raw.VaridArea[3],
                       std::min(S, kMaxCellSize), E, planeRaw->Width(), planeRaw->Height(), g);
}

// Reduced images, the measuring image, the estimation, the gamma conversion and the low-pass.
int Detect(tag_UmbelParam& param, Plane const* planeRaw)
{
    if (planeRaw == nullptr)
        return -1;
    // The geometry comes first: make_small_Y_image_raw returns an error unless the images have
    // exactly the size its cells need.
    if (!PrepareGeometry(param, planeRaw))
        return -4;
    int result = Scaling::make_small_Y_image_raw(param, planeRaw);
    if (result < 0)
        return result;
    // Has to run while pMiniImage[0] is still linear. make_OPD_image_raw averages linear samples
    // and applies gamma22 to the mean, so running it after the loop below would apply the gamma
    // twice.
    if ((result = UmbelAdj::make_OPD_image_raw(param)) < 0)
        return result;
    if ((result = Estimation::estimation(param)) < 0)
        return result;
    Estimation::init_parameters(param);
    NonLinearities& nl = *param.nl;
    // Converts both images in place. Running Detect again is still valid, because it first
    // rebuilds them from the raw plane.
    for (UmbelPlane* image : param.info->pMiniImage)
    {
        short* s = image->Top();
        const size_t n = size_t(image->FullW()) * size_t(image->FullH());
        // The cast to unsigned short makes a stored value above 32767 count as bright instead of
        // negative, which gamma22 would turn into 0.
        for (size_t i = 0; i < n; ++i)
            s[i] = static_cast<short>(nl.gamma22(static_cast<unsigned short>(s[i])));
    }
    return LpFilter::epfilter_raw(param) < 0 ? -2 : 0;
}

void CopyImage(UmbelPlane* dst, UmbelPlane const* src, bool& ok)
{
    // A missing image on either side is skipped and does not count as a failure; ok turns false
    // when a resize fails.
    if (dst == nullptr || src == nullptr || src->Top() == nullptr)
        return;
    if ((dst->FullW() != src->FullW() || dst->FullH() != src->FullH()) &&
        dst->Init(src->FullW(), src->FullH()) != ErrorNone)
    {
        ok = false;
        return;
    }
    std::memcpy(dst->Top(), src->Top(), sizeof(short) * size_t(src->FullW()) * size_t(src->FullH()));
}

} // namespace

// The last user values start at -1, so the first Refer flags each setting that holds anything
// else.
UmbelAdj::UmbelAdj()
    : boss(nullptr), drop(nullptr), param(nullptr), validArea{}, scale(0), lastUserHilite(-1),
      lastUserShadow(-1), lastUserShadowDetail(-1), lastUserMode(-1), flagApply(0)
{
}

UmbelAdj::UmbelAdj(UmbelAdj const& obj) : UmbelAdj()
{
    // boss is shared with the source and not owned; the destructor deletes just param and drop.
    boss = obj.boss;
    std::copy(obj.validArea, obj.validArea + 4, validArea);
    scale = obj.scale;
    try
    {
        // drop and param have to exist before the assignment below, because operator= copies into
        // existing objects and allocates neither of them.
        drop = new TREParameter;
        if (obj.param != nullptr && obj.param->info != nullptr)
        {
            int widths[kImages];
            int heights[kImages];
            UmbelPlane** slots[kImages];
            ImageSlots(*obj.param->info, slots);
            for (int i = 0; i < kImages; ++i)
            {
                // Taking the source's sizes spares the assignment a resize; an empty slot gets a 2
                // x 2 image.
                widths[i] = *slots[i] != nullptr ? (*slots[i])->FullW() : 2;
                heights[i] = *slots[i] != nullptr ? (*slots[i])->FullH() : 2;
            }
            param = NewRecord(widths, heights).release();
            if (obj.param->nl != nullptr)
                *param->nl = *obj.param->nl;
        }
        *this = obj;
    }
    catch (...)
    {
        // After a failure the copy stays usable without a record: Apply and ApplyUI both test
        // param for null.
        delete param;
        param = nullptr;
    }
}

UmbelAdj::~UmbelAdj()
{
    delete param;
    param = nullptr;
    delete drop;
    drop = nullptr;
}

bool UmbelAdj::Equal(UmbelAdj const&) const
{
    return true;
}

bool UmbelAdj::operator==(UmbelAdj const& obj) const
{
    return Equal(obj);
}

bool UmbelAdj::operator!=(UmbelAdj const& obj) const
{
    return !Equal(obj);
}

error_t UmbelAdj::Init(BossAdj* adj, Parameter const* p)
{
    boss = adj;
    // Sizes the module cannot work with, or no camera record, give placeholder images; the detection then
    // stays off.
    Geometry g;
    if (p != nullptr)
    {
        const int x0 = p->wdrEffectivePixelsArea[0];
        const int y0 = p->wdrEffectivePixelsArea[1];
        const int x1 = p->wdrEffectivePixelsArea[2];
        const int y1 = p->wdrEffectivePixelsArea[3];
        // A coefficient whose low five bits are all ones gives a negative size: automatic.
        int S = int(1u << (p->wdrIlDecCoef % 32));
        int E = int(1u << (p->wdrAnaDecCoef % 32));
        const double width = double(x1 - x0 + 1);
        if (E <= 0)
            E = AutoEstimationSize(width);
        if (S <= 0)
            S = AutoLowPassSize(width);
        S = std::min(S, kMaxCellSize);
        // The raw plane is not known yet, so the sizes of 0 skip the border check. The result can
        // be ignored because a failed fit leaves the placeholder sizes in g, and PrepareGeometry
        // fits and resizes again at detection.
        FitGeometry(x0, y0, x1, y1, S, E, 0, 0, g);
    }

    std::unique_ptr<tag_UmbelParam> record;
    TREParameter* newDrop = nullptr;
    // Everything that can fail happens in here on local owners, so an error leaves the former
    // param and drop in place, although boss is already replaced.
    const error_t result = CatchAsErrorCode([&]
    {
        record = NewRecord(g.width, g.height);
        newDrop = new TREParameter;
        return ErrorNone;
    });
    if (result != ErrorNone)
        return result;
    delete param;
    delete drop;
    param = record.release();
    drop = newDrop;
    return ErrorNone;
}

// The bits add up over several calls until ApplyUI clears them: a changed shadow and a changed
// mode give 2 | 8 = 10. Apply and ApplyUI merely test whether the value is 0.
void UmbelAdj::Refer(Adjuster const& adj)
{
    if (adj.userTREHilite != lastUserHilite)
        flagApply |= 1;
    lastUserHilite = adj.userTREHilite;
    if (adj.userTREShadow != lastUserShadow)
        flagApply |= 2;
    lastUserShadow = adj.userTREShadow;
    if (adj.userTREShadowDetail != lastUserShadowDetail)
        flagApply |= 4;
    lastUserShadowDetail = adj.userTREShadowDetail;
    if (adj.userTREMode != lastUserMode)
        flagApply |= 8;
    lastUserMode = adj.userTREMode;
}

void UmbelAdj::Apply()
{
    if (flagApply == 0 || boss == nullptr || param == nullptr || boss->userAdj == nullptr ||
        boss->sourceAdj == nullptr || boss->userAdj->userTREMode == 0)
        return;
    Plane const* raw = boss->cacheMgr != nullptr ? boss->cacheMgr->GetFullRawPlane() : nullptr;
    // Detection runs once per record. After that, a changed user setting takes effect through
    // ApplyUI alone.
    if (raw == nullptr || param->readyDetectData || param->info == nullptr || param->nl == nullptr)
        return;
    Parameter* sa = boss->sourceAdj;
    tag_UmbelParam& rec = *param;
    tag_RawData& rd = rec.raw_data;
    // Set before SetTagParam, which replaces WhiteLevel_in with the camera's own white point for
    // the two models that use it.
    rd.WhiteLevel_in = 4095;
    rd.WhiteLevel_out = 2048;
    rec.config.d_range_conf.capture_d_range = 8;
    if (IsFirOrOak(sa->modelID))
    {
        rec.hasToneCurve = false;
        rec.config.backward_compatible_mode = false;
        SetTagParam(sa);
    }
    else
    {
        rec.hasToneCurve = true;
        rec.config.backward_compatible_mode = true;
        for (int i = 0; i < 20; ++i)
            rd.KPToneCurvePoint[i] = sa->atrControlPoints[i];
    }
    for (int i = 0; i < 4; ++i)
    {
        rd.VaridArea[i] = sa->wdrEffectivePixelsArea[i];
        validArea[i] = sa->wdrEffectivePixelsArea[i];
        rd.BayerPattern[i] = static_cast<unsigned int>(sa->demoSensorFormat[i]);
        rd.ClampLevel[i] = sa->DigitalClamp[i];
        // The reduction multiplies by this value and shifts right by 8, so a camera value of 1024
        // becomes 256, a gain of 1.
        rd.LevelBalance[i] = static_cast<unsigned short>(sa->LevelBalance[i] >> 2);
    }
    rd.daeGain = sa->DigitalAEGain;
    rd.FlashInfo = sa->wdrFlash;
    // Needs the final white levels, so it follows SetTagParam, and it has to precede Detect, which
    // converts samples with gamma22.
    rec.nl->initialize_nonlinearities_raw(rd.WhiteLevel_in, rd.WhiteLevel_out);

    // readyDetectData stays false after a failure, so a later call with a pending change tries
    // again.
    if (Detect(rec, raw) < 0)
        return;
    tag_UmbelInfo& info = *rec.info;
    // Reciprocal of the output white in 1/65536: 2048 gives 32. MakeCurves stops with an error
    // while this is 0.
    info.sht_inv_white_lut = static_cast<short>(TruncToInt(1.0 / rd.WhiteLevel_out * 65536.0));
    rec.readyDetectData = true;
    scale = rec.config.scaler_conf.scale;

    // Camera values replace the estimated ones unless they hold their marker for absent.
    if (sa->wdrTcGc != 0x7FFF)
        info.GlobalContrast = sa->wdrTcGc / 1024.0;
    // The camera stores these values in 1/1024, so 512 becomes 0.5.
    if (sa->wdrTcInitExD != 0x7FFF)
        info.EVl = sa->wdrTcInitExD / 1024.0;
    if (sa->wdrTcInitExH != 0x7FFF)
        info.EVh = sa->wdrTcInitExH / 1024.0;
    if (sa->wdrTcYD != 0xFFFF)
        info.Yl = sa->wdrTcYD / 1024.0;
    if (sa->wdrTcYM != 0xFFFF)
        info.Ym = sa->wdrTcYM / 1024.0;
    if (sa->wdrTcYH != 0xFFFF)
        info.Yh = sa->wdrTcYH / 1024.0;

    // Taken after the camera values have replaced the estimates, so that drop holds the final
    // detected settings. ApplyUI reads them back when the caller's parameters are not forced.
    if (drop != nullptr)
    {
        drop->GContrast = info.GlobalContrast;
        drop->KeyControl = info.KeyControl;
        drop->DetailGain = info.DetailGain;
        drop->KneeInput = rec.config.KneeInputLv;
        drop->KneeOutput = rec.config.KneeOutputLv;
        drop->SatInput = rec.config.SaturationLevel;
        drop->BlAdjLevel = rec.config.BlackAdjustLevel;
        drop->BlAdjCorr = rec.config.BlackAdjustCorrection;
        drop->YinClamp = info.YinClamp;
        drop->GainLimit = rec.config.GainLimit;
        drop->HContrast = rec.config.Hilight_Contrast;
    }
}

void UmbelAdj::ApplyUI(TREParameter const& p)
{
    if (flagApply == 0)
        return;
    // Without the needed objects the pending change is dropped, not kept for later.
    if (param == nullptr || param->info == nullptr || boss == nullptr || boss->userAdj == nullptr ||
        boss->sourceAdj == nullptr)
    {
        flagApply = 0;
        return;
    }
    tag_UmbelParam& rec = *param;
    tag_UmbelInfo& info = *rec.info;
    Parameter const* sa = boss->sourceAdj;
    const int mode = boss->userAdj->userTREMode;
    const bool firOrOak = IsFirOrOak(sa->modelID);
    // The module counts as on until one of the tests in this method switches it off; mode 0 does
    // so and leaves without building curves.
    rec.varid = true;
    if (mode == 0)
    {
        rec.varid = false;
        flagApply = 0;
        return;
    }
    if (mode == 1 && firOrOak && sa->wdrModeAuto == 0)
        rec.varid = false;

    // All caller values go in first. For models other than the two special ones, and unless _force
    // is set, the block below then overwrites some of them with detected values.
    info.GlobalContrast = p.GContrast;
    info.DetailGain = p.DetailGain;
    info.KeyControl = p.KeyControl;
    rec.config.KneeInputLv = p.KneeInput;
    rec.config.KneeOutputLv = p.KneeOutput;
    rec.config.SaturationLevel = p.SatInput;
    rec.config.BlackAdjustLevel = p.BlAdjLevel;
    rec.config.BlackAdjustCorrection = p.BlAdjCorr;
    info.YinClamp = p.YinClamp;
    rec.config.GainLimit = p.GainLimit;
    rec.config.Hilight_Contrast = p.HContrast;

    if (!firOrOak && p._force == 0 && drop != nullptr)
    {
        if (mode == 1)
        {
            info.GlobalContrast = drop->GContrast;
            info.KeyControl = drop->KeyControl;
            rec.config.KneeInputLv = drop->KneeInput;
            rec.config.KneeOutputLv = drop->KneeOutput;
            rec.config.SaturationLevel = drop->SatInput;
            // Gain limit falling with the sensitivity.
            const double iso = sa->wdrISOSpeedRatings;
            // The pieces meet at their borders, so the limit falls without jumps: ISO 300 gives 8
            // - 4 * 100 / 200 = 6, ISO 600 gives 3, ISO 1200 gives 1.5, and from 1600 on it stays
            // 1. iso is a double, which keeps the divisions from truncating.
            double limit = 1.0;
            if (iso < 200)
                limit = 8.0;
            else if (iso < 400)
                limit = 8.0 - 4.0 * (iso - 200) / 200;
            else if (iso < 800)
                limit = 4.0 - 2.0 * (iso - 400) / 400;
            else if (iso < 1600)
                limit = 2.0 - (iso - 800) / 800;
            rec.config.GainLimit = limit;
        }
        else
        {
            info.KeyControl = drop->KeyControl;
            rec.config.GainLimit = 10.0;
        }
    }
    // Reads the gain limit and the other settings from the record, so it has to follow the
    // assignments above.
    MakeCurves();
    // Geometry the module cannot work with keeps it off, also for the raw stage's colour correction.
    Plane const* raw = boss->cacheMgr != nullptr ? boss->cacheMgr->GetFullRawPlane() : nullptr;
    // A finished detection has already passed the same fit, so the check is made just while there
    // is none.
    if (!rec.readyDetectData && !GeometryWorks(rec, raw))
        rec.varid = false;
    flagApply = 0;
}

void UmbelAdj::SetTagParam(Parameter* sa)
{
    if (param == nullptr || sa == nullptr)
        return;
    tag_UmbelParam& rec = *param;
    for (int k = 0; k < 4; ++k)
        rec.config.make_Y_conf.Ygain[k] = sa->wdrYGain[k] / 128.0;
    rec.wdrLinearRAWMax = sa->wdrLinearRAWMax;
    rec.raw_data.WhiteLevel_in = sa->wdrLinearWhitePoint;
    rec.config.make_Y_conf.k_max = sa->wdrSCComp;
    // A coefficient of 3 gives 8, and 5 gives 32, cut to 16. A negative result passes through and
    // is replaced by the automatic size later.
    const int lowPass = int(1u << (sa->wdrIlDecCoef % 32));
    rec.config.scaler_conf.scale = lowPass >= 17 ? 16 : lowPass;

    // Kernels the 225-entry array cannot hold, or without weight, keep the 9 x 9 default.
    const int X = sa->wdrIlLPFSz[0];
    const int Y = sa->wdrIlLPFSz[1];
    unsigned short kernel[225];
    // Built in a local copy, so a kernel that turns out to have no weight never reaches the
    // record.
    std::copy(rec.blt_kernel, rec.blt_kernel + 225, kernel);
    bool valid = X >= 3 && Y >= 3 && X <= 15 && Y <= 15 && X * Y <= 225;
    if (valid)
    {
        // The camera supplies one quadrant including the middle row and column, and the loop
        // mirrors it. In a 5 x 5 kernel 9 coefficients are read, and the one at r = 0, c = 1 goes
        // to entries 1, 3, 21 and 23. Middle entries are written more than once with the same
        // value.
        const int xend = (X + 1) >> 1;
        const int yend = (Y + 1) >> 1;
        int next = 0;
        for (int r = 0; r < yend; ++r)
            for (int c = 0; c < xend; ++c)
            {
                const unsigned short v = static_cast<unsigned short>(sa->wdrIlLPFCoef[next++] * 2);
                kernel[r * X + c] = v;
                kernel[r * X + (X - 1 - c)] = v;
                kernel[(Y - 1 - r) * X + c] = v;
                kernel[(Y - 1 - r) * X + (X - 1 - c)] = v;
            }
        int sum = 0;
        for (int i = 0; i < X * Y; ++i)
            sum += kernel[i];
        valid = sum > 0;
    }
    if (valid)
    {
        rec.wdrIlLPFSzX = X;
        rec.wdrIlLPFSzY = Y;
        std::copy(kernel, kernel + 225, rec.blt_kernel);
    }
    else
    {
        rec.wdrIlLPFSzX = 9;
        rec.wdrIlLPFSzY = 9;
        // Equal weights throughout, a plain average before any edge weighting.
        std::fill(rec.blt_kernel, rec.blt_kernel + 225, static_cast<unsigned short>(256));
    }

    // Zero divisors keep their defaults.
    rec.wdrIlLPFEpCoef = sa->wdrIlLPFEpCoef != 0 ? sa->wdrIlLPFEpCoef / 256.0 : 8.0;
    rec.wdrIlLPFEpLPFA = static_cast<unsigned short>(sa->wdrIlLPFEpLPFA * 2);
    rec.wdrIlLPFEpLPFB = static_cast<unsigned short>(sa->wdrIlLPFEpLPFB * 2);
    rec.wdrIlYH = sa->wdrIlYH;
    rec.wdrIlYD = sa->wdrIlYD;
    rec.wdrUpEpCoef = sa->wdrUpEpCoef != 0 ? sa->wdrUpEpCoef / 256.0 : 8.0;
    // Same scheme as the low-pass size, with 128 as the upper limit.
    const int estimation = int(1u << (sa->wdrAnaDecCoef % 32));
    rec.config.estimation_conf.scale = estimation >= 129 ? 128 : estimation;
    rec.wdrTcBrLv = sa->wdrTcBrLv / 32768.0;
    rec.wdrTcBendD = sa->wdrTcBendD / 32768.0;
    rec.wdrTcBendH = sa->wdrTcBendH / 32768.0;
    // With any other capture mode the knee and saturation values already in the record stay.
    if (sa->wdrModeCapture == 1)
    {
        rec.config.KneeInputLv = sa->wdrStcKInput;
        rec.config.KneeOutputLv = sa->wdrStcKOutput;
        rec.config.SaturationLevel = sa->wdrStcSatInput;
    }
    else if (sa->wdrModeCapture == 2)
    {
        rec.config.KneeInputLv = sa->wdrStcSTDKInput;
        rec.config.KneeOutputLv = sa->wdrStcSTDKOutput;
        rec.config.SaturationLevel = sa->wdrStcSTDSatInput;
    }
    rec.config.GainLimit = sa->wdrCpMaxGain / 64.0;
    rec.config.BlackAdjustMode = 1;
    rec.config.BlackAdjustLevel = sa->wdrCpBc1;
    rec.config.BlackAdjustCorrection = sa->wdrCpBc1Lv / 128.0;
    if (rec.info != nullptr)
        rec.info->YinClamp = sa->wdrCpBc2;
}

int UmbelAdj::MakeCurves()
{
    if (param == nullptr || param->info == nullptr)
        return -1;
    tag_UmbelParam& rec = *param;
    tag_UmbelInfo& info = *rec.info;
    const double g = rec.config.GainLimit;
    // A limit of 0 means unlimited, written as the largest 16-bit gain.
    if (g == 0.0)
    {
        info.GainLimit = 0xFFFF;
        info.GammaGainLimit = 0xFFFF;
    }
    else
    {
        // Fixed point: the linear gain in 1/256 and the gamma gain in 1/512, so a limit of 8 gives
        // 2048 here and a limit of 1 gives 256 and 512.
        info.GainLimit = static_cast<unsigned short>(TruncToInt(g * 256));
        info.GammaGainLimit =
            static_cast<unsigned short>(TruncToInt(Umbelpow(g, 1.0 / rec.wdrInternalGamma) * 512));
    }
    unsigned short* tone = MakeLut::make_tonecurve(rec, info.shCompToneCurveLUT);
    if (tone == nullptr)
        return -1;
    // Stored after the null test, so a failed build does not lose the record's table pointer.
    info.shCompToneCurveLUT = tone;
    unsigned short* detail = MakeLut::make_table(rec, info.shDetailGainLUT);
    if (detail == nullptr)
        return -2;
    info.shDetailGainLUT = detail;
    if (MakeLut::apply_ShadowGaintable(rec) < 0)
        return -3;
    // Unlike the two tables above, a null result here is not an error; the former table stays in
    // use.
    int* diff = MakeLut::make_diff_lut(rec, info.sht_k_diff_lut);
    if (diff != nullptr)
        info.sht_k_diff_lut = diff;
    // Still 0 if neither Apply nor PreProcess has set it, so curves requested before a detection
    // end here and readyLut is not set.
    if (info.sht_inv_white_lut == 0)
        return -4;
    if (Scaling::make_small_Y_diff_image(rec) < 0)
        return -5;
    rec.readyLut = true;
    return 0;
}

UmbelAdj& UmbelAdj::operator=(UmbelAdj const& obj)
{
    if (this == &obj)
        return *this;
    // Copies contents into objects that exist on both sides and skips the rest. boss, validArea
    // and scale are not assigned here; the copy constructor takes them over itself.
    if (drop != nullptr && obj.drop != nullptr)
        *drop = *obj.drop;
    if (param != nullptr && obj.param != nullptr)
    {
        tag_UmbelParam& dst = *param;
        tag_UmbelParam const& src = *obj.param;
        dst.varid = src.varid;
        dst.readyDetectData = src.readyDetectData;
        dst.hasToneCurve = src.hasToneCurve;
        dst.raw_data = src.raw_data;
        if (dst.info != nullptr && src.info != nullptr)
        {
            tag_UmbelInfo& di = *dst.info;
            tag_UmbelInfo const& si = *src.info;
            // The 17 doubles from Yh to Threshold.
            di.Yh = si.Yh;
            di.Ym = si.Ym;
            di.Yl = si.Yl;
            di.EVh = si.EVh;
            di.EVm = si.EVm;
            di.EVl = si.EVl;
            di.Gh_god = si.Gh_god;
            di.Gm_god = si.Gm_god;
            di.Gl_god = si.Gl_god;
            di.Gh = si.Gh;
            di.Gm = si.Gm;
            di.Gl = si.Gl;
            di.Gth = si.Gth;
            di.GlobalContrast = si.GlobalContrast;
            di.DetailGain = si.DetailGain;
            di.KeyControl = si.KeyControl;
            di.Threshold = si.Threshold;
            // The entries are copied and not the pointers, so each record keeps its own tables.
            if (di.shCompToneCurveLUT != nullptr && si.shCompToneCurveLUT != nullptr)
                std::copy(si.shCompToneCurveLUT, si.shCompToneCurveLUT + MakeLut::kToneEntries,
                          di.shCompToneCurveLUT);
            if (di.shDetailGainLUT != nullptr && si.shDetailGainLUT != nullptr)
                std::copy(si.shDetailGainLUT, si.shDetailGainLUT + MakeLut::kToneEntries, di.shDetailGainLUT);
            if (di.sht_k_diff_lut != nullptr && si.sht_k_diff_lut != nullptr)
                std::copy(si.sht_k_diff_lut, si.sht_k_diff_lut + MakeLut::kDiffEntries, di.sht_k_diff_lut);
            di.sht_inv_white_lut = si.sht_inv_white_lut;
            di.sht_inv_k_diff_lut_fine = si.sht_inv_k_diff_lut_fine;
            di.YinClamp = si.YinClamp;
            di.GainLimit = si.GainLimit;
            di.GammaGainLimit = si.GammaGainLimit;
            // The samples follow the measured values; a target that cannot take them is not ready.
            bool ok = true;
            UmbelPlane** dslots[kImages];
            UmbelPlane** sslots[kImages];
            ImageSlots(di, dslots);
            // The cast is there because ImageSlots takes a mutable record; CopyImage reads the
            // source through a const pointer.
            ImageSlots(const_cast<tag_UmbelInfo&>(si), sslots);
            for (int i = 0; i < kImages; ++i)
                CopyImage(*dslots[i], *sslots[i], ok);
            if (!ok)
            {
                dst.readyDetectData = false;
                dst.readyLut = false;
            }
        }
        dst.config = src.config;
        dst.wdrInternalGamma = src.wdrInternalGamma;
        dst.wdrLinearRAWMax = src.wdrLinearRAWMax;
        dst.wdrIlLPFEpCoef = src.wdrIlLPFEpCoef;
        dst.wdrIlLPFSzX = src.wdrIlLPFSzX;
        dst.wdrIlLPFSzY = src.wdrIlLPFSzY;
        dst.wdrIlLPFEpLPFA = src.wdrIlLPFEpLPFA;
        dst.wdrIlLPFEpLPFB = src.wdrIlLPFEpLPFB;
        dst.wdrIlYH = src.wdrIlYH;
        dst.wdrIlYD = src.wdrIlYD;
        dst.wdrUpEpCoef = src.wdrUpEpCoef;
        dst.wdrTcBrLv = src.wdrTcBrLv;
        dst.wdrTcBendD = src.wdrTcBendD;
        dst.wdrTcBendH = src.wdrTcBendH;
        std::copy(src.blt_kernel, src.blt_kernel + 225, dst.blt_kernel);
    }
    // The last values and flagApply travel together, so a change still pending in the source is
    // pending in the target too.
    lastUserHilite = obj.lastUserHilite;
    lastUserShadow = obj.lastUserShadow;
    lastUserShadowDetail = obj.lastUserShadowDetail;
    lastUserMode = obj.lastUserMode;
    flagApply = obj.flagApply;
    return *this;
}

int UmbelAdj::PreProcess(tag_UmbelParam& param, Plane const* planeRaw)
{
    if (param.info == nullptr || param.nl == nullptr)
        return -1;
    set_scaling_factor(
        param, TruncToInt(double(int64_t(param.raw_data.VaridArea[2]) - param.raw_data.VaridArea[0] + 1)));
    // Runs even when the detection is already done, so the tables follow the current white levels;
    // it has to come before Detect, which uses them.
    param.nl->initialize_nonlinearities_raw(param.raw_data.WhiteLevel_in, param.raw_data.WhiteLevel_out);
    if (!param.readyDetectData)
    {
        const int result = Detect(param, planeRaw);
        if (result < 0)
            return result;
    }
    // WhiteLevel_out must not be 0, as it is the divisor.
    param.info->sht_inv_white_lut =
        static_cast<short>(TruncToInt(1.0 / param.raw_data.WhiteLevel_out * 65536.0));
    param.readyDetectData = true;
    return 0;
}

void UmbelAdj::set_scaling_factor(tag_UmbelParam& param, int width)
{
    if (param.config.estimation_conf.scale <= 0)
        param.config.estimation_conf.scale = AutoEstimationSize(width);
    if (param.config.scaler_conf.scale <= 0)
        param.config.scaler_conf.scale = AutoLowPassSize(width);
}

int UmbelAdj::make_OPD_image_raw(tag_UmbelParam& param)
{
    tag_UmbelInfo* info = param.info;
    if (info == nullptr || info->pMiniImage[0] == nullptr || info->pOpdImage == nullptr ||
        param.nl == nullptr)
        return -1;
    const int S = param.config.scaler_conf.scale;
    // With sizes 128 and 8, r is 16 and an image 501 cells wide gives w = 31; the last 5 columns
    // do not fill a block and are left out. A cell size of 0 makes r, w and h 0 and ends in the
    // error below.
    const int r = S > 0 ? param.config.estimation_conf.scale / S : 0;
    UmbelPlane const* m = info->pMiniImage[0];
    const int W = m->FullW();
    const int H = m->FullH();
    const int w = r > 0 ? W / r : 0;
    const int h = r > 0 ? H / r : 0;
    // Blocks of r x r cells, one per measuring sample.
    if (w < 1 || h < 1 || info->pOpdImage->FullW() != w || info->pOpdImage->FullH() != h)
        return -1;
    const size_t n = size_t(w) * size_t(h);
    std::unique_ptr<int64_t[]> sum(new (std::nothrow) int64_t[n]());
    std::unique_ptr<uint32_t[]> count(new (std::nothrow) uint32_t[n]());
    if (sum == nullptr || count == nullptr)
        return -2;
    short const* src = m->Top();
    for (int i = 0; i < H; ++i)
    {
        if (i / r >= h)
            break;
        for (int j = 0; j < W && j / r < w; ++j)
        {
            const size_t e = size_t(i / r) * size_t(w) + size_t(j / r);
            // Read as unsigned, as in Detect, and summed in 64 bits so that a large block cannot
            // overflow.
            sum[e] += static_cast<unsigned short>(src[size_t(i) * size_t(W) + size_t(j)]);
            ++count[e];
        }
    }
    short* out = info->pOpdImage->Top();
    // Since w and h are rounded down, each block holds r * r cells and count[e] is never 0. The
    // gamma is applied to the mean, not to the single cells.
    for (size_t e = 0; e < n; ++e)
        out[e] = static_cast<short>(param.nl->gamma22(int(sum[e] / count[e])));
    return 0;
}

} // namespace tavu_morvane
