#ifndef MORVANE_UMBELPARAM_H
#define MORVANE_UMBELPARAM_H

// The records through which the Umbel dynamic-range adjuster and its per-tile stage exchange their state,
// and the module's math wrappers. Each record has a second name that the module uses interchangeably.

namespace tavu_morvane
{

class NonLinearities;
class UmbelPlane;

// Facts about the raw picture, filled by the adjuster from the camera record.
struct tag_RawData
{
    tag_RawData();

    unsigned int VaridArea[4]; // left, top, right, bottom, inclusive
    unsigned short ClampLevel[4];
    unsigned int BayerPattern[4];
    unsigned short LevelBalance[4];
    unsigned short daeGain;
    unsigned int WhiteLevel_in;
    unsigned int WhiteLevel_out;
    unsigned int WhiteBalance[3];
    unsigned short FlashInfo; // bit 0: flash fired
    unsigned int KPToneCurvePoint[20];
};
typedef tag_RawData RAW_DATA;

struct tag_DRangeConfig
{
    tag_DRangeConfig();

    unsigned int capture_d_range; // tone tables have 32 x this entries
};
typedef tag_DRangeConfig D_RANGE_CONFIG;

struct tag_MakeYConfig
{
    tag_MakeYConfig();

    double Ygain[4];
    int k_max;
    double gammaYgain[3];
};
typedef tag_MakeYConfig MAKE_Y_CONFIG;

struct tag_EstimationConfig
{
    tag_EstimationConfig();

    int scale; // 0 or less: automatic
    int Y_est_loop;
};
typedef tag_EstimationConfig ESTIMATION_CONFIG;

struct tag_ScalerConfig
{
    tag_ScalerConfig();

    int scale; // 0 or less: automatic
};
typedef tag_ScalerConfig SCALER_CONFIG;

struct tag_CompressionGainConfig
{
    tag_CompressionGainConfig();

    bool hold_Gh;
};
typedef tag_CompressionGainConfig COMPGAIN_CONFIG;

struct tag_DetailGainConfig
{
    tag_DetailGainConfig();

    double detail_gain;
};
typedef tag_DetailGainConfig DETAILGAIN_CONFIG;

struct tag_UmbelConfigure
{
    tag_UmbelConfigure();

    tag_DRangeConfig d_range_conf;
    tag_MakeYConfig make_Y_conf;
    tag_EstimationConfig estimation_conf;
    tag_ScalerConfig scaler_conf;
    tag_CompressionGainConfig compgain_conf;
    tag_DetailGainConfig detailgain_conf;
    int KneeInputLv; // levels on a 4095 scale
    int KneeOutputLv;
    int SaturationLevel;
    int BlackAdjustMode;
    int BlackAdjustLevel;
    double BlackAdjustCorrection;
    int useGainLimit;
    double GainLimit; // 0 disables the limit
    double Hilight_Contrast;
    bool backward_compatible_mode;
};
typedef tag_UmbelConfigure Umbel_CONFIG;

// Measured and derived values, the tables and the work images; owns the images and the tables.
struct tag_UmbelInfo
{
    tag_UmbelInfo();
    ~tag_UmbelInfo();

    tag_UmbelInfo(tag_UmbelInfo const&) = delete;
    tag_UmbelInfo& operator=(tag_UmbelInfo const&) = delete;

    // The 17 doubles from Yh to Threshold are copied as one block.
    double Yh;
    double Ym;
    double Yl;
    double EVh;
    double EVm;
    double EVl;
    double Gh_god;
    double Gm_god;
    double Gl_god;
    double Gh;
    double Gm;
    double Gl;
    double Gth;
    double GlobalContrast;
    double DetailGain;
    double KeyControl;
    double Threshold;
    unsigned short* shCompToneCurveLUT;
    unsigned short* shDetailGainLUT;
    short sht_inv_white_lut;
    int* sht_k_diff_lut;
    short sht_inv_k_diff_lut_fine;
    short YinClamp;
    unsigned short GainLimit;      // x 256, 0xFFFF when off
    unsigned short GammaGainLimit; // x 512, 0xFFFF when off
    UmbelPlane* pOpdImage;
    UmbelPlane* pMiniImage[2];
    UmbelPlane* pMiniLPImage[2];
    UmbelPlane* pDiffpix;
    UmbelPlane* pDiffpix_q;
};
typedef tag_UmbelInfo Umbel_INFO;

// The module's whole state. The renderer runs only while varid, readyDetectData and readyLut are set.
struct tag_UmbelParam
{
    tag_UmbelParam();
    ~tag_UmbelParam();

    tag_UmbelParam(tag_UmbelParam const&) = delete;
    tag_UmbelParam& operator=(tag_UmbelParam const&) = delete;

    bool varid;
    bool readyDetectData;
    bool readyLut;
    bool hasToneCurve;
    tag_RawData raw_data;
    tag_UmbelInfo* info;
    tag_UmbelConfigure config;
    NonLinearities* nl;
    double wdrInternalGamma;
    double wdrLinearRAWMax;
    double wdrIlLPFEpCoef;
    int wdrIlLPFSzX;
    int wdrIlLPFSzY;
    unsigned short wdrIlLPFEpLPFA; // 1/256
    unsigned short wdrIlLPFEpLPFB; // 1/256
    unsigned short wdrIlYH;        // 0xFFFF: take Yh of info
    unsigned short wdrIlYD;        // 0xFFFF: take Yl of info
    double wdrUpEpCoef;
    double wdrTcBrLv;
    double wdrTcBendD;
    double wdrTcBendH;
    unsigned short blt_kernel[225]; // row-major, row length wdrIlLPFSzX
};
typedef tag_UmbelParam Umbel_PARAM;

// One set of definitions of the C library's functions for the whole module.
double Umbellog(double x);
double Umbelpow(double x, double y);
double Umbelexp(double x);
double Umbelceil(double x);
double Umbelfloor(double x);
void Umbelmem_clear(void* head, unsigned int count);

} // namespace tavu_morvane

#endif
