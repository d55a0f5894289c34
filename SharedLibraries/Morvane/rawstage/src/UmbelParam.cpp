/*
 * Sets the starting state of the Umbel records, frees what they own and wraps a few math and
 * memory calls. A new tag_UmbelParam has null info and nl and its ready flags false. Deleting it
 * deletes both, and the destructor of info in turn releases the images and tables held there.
 */
#include "UmbelParam.h"

#include "NonLinearities.h"
#include "UmbelPlane.h"

#include <cmath>
#include <cstring>

namespace tavu_morvane
{

// Fields the records leave to their producers start at zero, so an unfilled record reads the same
// everywhere.
tag_RawData::tag_RawData()
    : VaridArea{}, ClampLevel{}, BayerPattern{}, LevelBalance{}, daeGain(0), WhiteLevel_in(4094),
      WhiteLevel_out(2048), WhiteBalance{}, FlashInfo(0), KPToneCurvePoint{}
{
}

tag_DRangeConfig::tag_DRangeConfig() : capture_d_range(8)
{
}

// Both weight sets sum to 1, as in 0.299 + 0.587 + 0.114, so a weighted sum of equal inputs keeps
// their level.
tag_MakeYConfig::tag_MakeYConfig() : Ygain{0.25, 0.25, 0.25, 0.25}, k_max(0), gammaYgain{0.299, 0.587, 0.114}
{
}

tag_EstimationConfig::tag_EstimationConfig() : scale(0), Y_est_loop(10)
{
}

tag_ScalerConfig::tag_ScalerConfig() : scale(0)
{
}

tag_CompressionGainConfig::tag_CompressionGainConfig() : hold_Gh(true)
{
}

tag_DetailGainConfig::tag_DetailGainConfig() : detail_gain(0.0)
{
}

tag_UmbelConfigure::tag_UmbelConfigure()
    : KneeInputLv(2048), KneeOutputLv(2048), SaturationLevel(4096), BlackAdjustMode(1), BlackAdjustLevel(3),
      BlackAdjustCorrection(0.6), useGainLimit(0), GainLimit(8.0), Hilight_Contrast(1.0),
      backward_compatible_mode(true)
{
}

tag_UmbelInfo::tag_UmbelInfo()
    : Yh(0.0), Ym(0.0), Yl(0.0), EVh(0.0), EVm(0.0), EVl(0.0), Gh_god(0.0), Gm_god(0.0), Gl_god(0.0), Gh(0.0),
      Gm(0.0), Gl(0.0), Gth(0.0), GlobalContrast(1.0), DetailGain(0.0), KeyControl(0.5), Threshold(0.0),
      shCompToneCurveLUT(nullptr), shDetailGainLUT(nullptr), sht_inv_white_lut(0), sht_k_diff_lut(nullptr),
      sht_inv_k_diff_lut_fine(0), YinClamp(0), GainLimit(0), GammaGainLimit(0),
      pOpdImage(nullptr), pMiniImage{nullptr, nullptr}, pMiniLPImage{nullptr, nullptr}, pDiffpix(nullptr),
      pDiffpix_q(nullptr)
{
}

tag_UmbelInfo::~tag_UmbelInfo()
{
    // Deleting null does nothing, so a partly filled record can be destroyed. Two members must not
    // share one image.
    delete pOpdImage;
    delete pMiniImage[0];
    delete pMiniImage[1];
    delete pMiniLPImage[0];
    delete pMiniLPImage[1];
    delete pDiffpix;
    delete pDiffpix_q;
    // These tables must come from new[] to match delete[].
    delete[] shCompToneCurveLUT;
    delete[] shDetailGainLUT;
    delete[] sht_k_diff_lut;
}

tag_UmbelParam::tag_UmbelParam()
    : varid(false), readyDetectData(false), readyLut(false), hasToneCurve(false), info(nullptr), nl(nullptr),
      wdrInternalGamma(2.2), wdrLinearRAWMax(8191.0), wdrIlLPFEpCoef(8.0), wdrIlLPFSzX(9), wdrIlLPFSzY(9),
      wdrIlLPFEpLPFA(76), wdrIlLPFEpLPFB(76), wdrIlYH(0xFFFF), wdrIlYD(0xFFFF), wdrUpEpCoef(8.0),
      wdrTcBrLv(0.5), wdrTcBendD(0.25), wdrTcBendH(0.25)
{
    for (unsigned short& k : blt_kernel)
        k = 256;
}

tag_UmbelParam::~tag_UmbelParam()
{
    delete info;
    delete nl;
}

double Umbellog(double x)
{
    // Zero gives minus infinity and a negative x gives NaN; both reach the caller.
    return std::log(x);
}

double Umbelpow(double x, double y)
{
    return std::pow(x, y);
}

double Umbelexp(double x)
{
    return std::exp(x);
}

double Umbelceil(double x)
{
    return std::ceil(x);
}

double Umbelfloor(double x)
{
    // Rounds down, not toward zero: -1.5 gives -2.0, where TruncToInt gives -1.
    return std::floor(x);
}

void Umbelmem_clear(void* head, unsigned int count)
{
    // count is in bytes, not elements. The test keeps a null head with count 0 away from memset,
    // which requires a valid pointer even then.
    if (count != 0)
        std::memset(head, 0, count);
}

} // namespace tavu_morvane
