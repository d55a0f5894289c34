/*
 * Tests the camera records AsicReg, SorvikAdj and Parameter: layout, defaults, copying, comparison
 * and ownership. Tables of member pointers or small functions list the fields, and the loops over
 * them name the entry that fails. Helpers fill a record with distinct values, so that a skipped or
 * swapped field shows after a copy. AsicReg is a flat run of words, SorvikAdj owns two gamma and
 * two register records that are copied deeply, and Parameter treats its colour table and its
 * SorvikAdj pointer by different rules, each with tests of its own.
 */
#include "AsicReg.h"
#include "Lut2D.h"
#include "Parameter.h"
#include "SorvikAdj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

using namespace tavu_morvane;

namespace
{

// One register is a value word and an address word. Both are held as pointers to members, so a row
// can be applied to whichever AsicReg a test has at hand, and the name appears in the failure
// trace.
struct RegField
{
    char const* name;
    int32_t AsicReg::*value;
    int32_t AsicReg::*address;
};

// Every register in record order, numbered from 1.
const RegField kRegisters[] = {
    {"subclpdotrev", &AsicReg::subclpdotrev, &AsicReg::subclpdotrev_address},
    {"subclplinrev", &AsicReg::subclplinrev, &AsicReg::subclplinrev_address},
    {"wbdotrev", &AsicReg::wbdotrev, &AsicReg::wbdotrev_address},
    {"wblinrev", &AsicReg::wblinrev, &AsicReg::wblinrev_address},
    {"revdot0", &AsicReg::revdot0, &AsicReg::revdot0_address},
    {"revdot1", &AsicReg::revdot1, &AsicReg::revdot1_address},
    {"revdot2", &AsicReg::revdot2, &AsicReg::revdot2_address},
    {"revdot3", &AsicReg::revdot3, &AsicReg::revdot3_address},
    {"revdot4", &AsicReg::revdot4, &AsicReg::revdot4_address},
    {"revline0", &AsicReg::revline0, &AsicReg::revline0_address},
    {"revline1", &AsicReg::revline1, &AsicReg::revline1_address},
    {"revline2", &AsicReg::revline2, &AsicReg::revline2_address},
    {"revline3", &AsicReg::revline3, &AsicReg::revline3_address},
    {"revline4", &AsicReg::revline4, &AsicReg::revline4_address},
    {"delay1", &AsicReg::delay1, &AsicReg::delay1_address},
    {"ccdsigbitshift", &AsicReg::ccdsigbitshift, &AsicReg::ccdsigbitshift_address},
    {"ccdsigdotinv", &AsicReg::ccdsigdotinv, &AsicReg::ccdsigdotinv_address},
    {"ccdsiglineinv", &AsicReg::ccdsiglineinv, &AsicReg::ccdsiglineinv_address},
    {"sigoutcolorsq", &AsicReg::sigoutcolorsq, &AsicReg::sigoutcolorsq_address},
    {"subgrclp", &AsicReg::subgrclp, &AsicReg::subgrclp_address},
    {"subrrclp", &AsicReg::subrrclp, &AsicReg::subrrclp_address},
    {"subbbclp", &AsicReg::subbbclp, &AsicReg::subbbclp_address},
    {"subgbclp", &AsicReg::subgbclp, &AsicReg::subgbclp_address},
    {"daegain", &AsicReg::daegain, &AsicReg::daegain_address},
    {"grwb", &AsicReg::grwb, &AsicReg::grwb_address},
    {"rrwb", &AsicReg::rrwb, &AsicReg::rrwb_address},
    {"bbwb", &AsicReg::bbwb, &AsicReg::bbwb_address},
    {"gbwb", &AsicReg::gbwb, &AsicReg::gbwb_address},
    {"camrg", &AsicReg::camrg, &AsicReg::camrg_address},
    {"camgg", &AsicReg::camgg, &AsicReg::camgg_address},
    {"cambg", &AsicReg::cambg, &AsicReg::cambg_address},
    {"bgph", &AsicReg::bgph, &AsicReg::bgph_address},
    {"rgph", &AsicReg::rgph, &AsicReg::rgph_address},
    {"bgmh", &AsicReg::bgmh, &AsicReg::bgmh_address},
    {"rgmh", &AsicReg::rgmh, &AsicReg::rgmh_address},
    {"bypg", &AsicReg::bypg, &AsicReg::bypg_address},
    {"rypg", &AsicReg::rypg, &AsicReg::rypg_address},
    {"bymg", &AsicReg::bymg, &AsicReg::bymg_address},
    {"rymg", &AsicReg::rymg, &AsicReg::rymg_address},
    {"rgbclip", &AsicReg::rgbclip, &AsicReg::rgbclip_address},
    {"camclp", &AsicReg::camclp, &AsicReg::camclp_address},
    {"actgip", &AsicReg::actgip, &AsicReg::actgip_address},
    {"casel", &AsicReg::casel, &AsicReg::casel_address},
    {"chsel", &AsicReg::chsel, &AsicReg::chsel_address},
    {"cvsel", &AsicReg::cvsel, &AsicReg::cvsel_address},
    {"cgain", &AsicReg::cgain, &AsicReg::cgain_address},
    {"chsli", &AsicReg::chsli, &AsicReg::chsli_address},
    {"cvsli", &AsicReg::cvsli, &AsicReg::cvsli_address},
    {"cofst", &AsicReg::cofst, &AsicReg::cofst_address},
    {"cminus", &AsicReg::cminus, &AsicReg::cminus_address},
    {"cplus", &AsicReg::cplus, &AsicReg::cplus_address},
    {"dlofst_gip", &AsicReg::dlofst_gip, &AsicReg::dlofst_gip_address},
    {"alcgain", &AsicReg::alcgain, &AsicReg::alcgain_address},
    {"alcoff", &AsicReg::alcoff, &AsicReg::alcoff_address},
    {"schoff", &AsicReg::schoff, &AsicReg::schoff_address},
    {"lmtoff", &AsicReg::lmtoff, &AsicReg::lmtoff_address},
    {"ihgsel", &AsicReg::ihgsel, &AsicReg::ihgsel_address},
    {"ihrsel", &AsicReg::ihrsel, &AsicReg::ihrsel_address},
    {"ivgsel", &AsicReg::ivgsel, &AsicReg::ivgsel_address},
    {"ivrsel", &AsicReg::ivrsel, &AsicReg::ivrsel_address},
    {"actc1", &AsicReg::actc1, &AsicReg::actc1_address},
    {"dlofst_c1", &AsicReg::dlofst_c1, &AsicReg::dlofst_c1_address},
    {"filsel1", &AsicReg::filsel1, &AsicReg::filsel1_address},
    {"filsel0", &AsicReg::filsel0, &AsicReg::filsel0_address},
    {"filsel5", &AsicReg::filsel5, &AsicReg::filsel5_address},
    {"filsel4", &AsicReg::filsel4, &AsicReg::filsel4_address},
    {"filsel2", &AsicReg::filsel2, &AsicReg::filsel2_address},
    {"filsel3", &AsicReg::filsel3, &AsicReg::filsel3_address},
    {"grsel", &AsicReg::grsel, &AsicReg::grsel_address},
    {"gbsel", &AsicReg::gbsel, &AsicReg::gbsel_address},
    {"dcmratio", &AsicReg::dcmratio, &AsicReg::dcmratio_address},
    {"grphase", &AsicReg::grphase, &AsicReg::grphase_address},
    {"gbphase", &AsicReg::gbphase, &AsicReg::gbphase_address},
    {"suboutsel", &AsicReg::suboutsel, &AsicReg::suboutsel_address},
    {"suboffset", &AsicReg::suboffset, &AsicReg::suboffset_address},
    {"apsel", &AsicReg::apsel, &AsicReg::apsel_address},
    {"gipc1sel", &AsicReg::gipc1sel, &AsicReg::gipc1sel_address},
    {"yhlsel", &AsicReg::yhlsel, &AsicReg::yhlsel_address},
    {"yhhsel", &AsicReg::yhhsel, &AsicReg::yhhsel_address},
    {"mainoutsel", &AsicReg::mainoutsel, &AsicReg::mainoutsel_address},
    {"mode", &AsicReg::mode, &AsicReg::mode_address},
    {"dmyoff", &AsicReg::dmyoff, &AsicReg::dmyoff_address},
    {"mondl", &AsicReg::mondl, &AsicReg::mondl_address},
    {"capdl", &AsicReg::capdl, &AsicReg::capdl_address},
    {"ymtxr", &AsicReg::ymtxr, &AsicReg::ymtxr_address},
    {"ymtxg", &AsicReg::ymtxg, &AsicReg::ymtxg_address},
    {"ymtxb", &AsicReg::ymtxb, &AsicReg::ymtxb_address},
    {"lapmixoff", &AsicReg::lapmixoff, &AsicReg::lapmixoff_address},
    {"ylyhsel", &AsicReg::ylyhsel, &AsicReg::ylyhsel_address},
    {"ydelay", &AsicReg::ydelay, &AsicReg::ydelay_address},
    {"ywclp", &AsicReg::ywclp, &AsicReg::ywclp_address},
    {"ydclp", &AsicReg::ydclp, &AsicReg::ydclp_address},
    {"ysetup", &AsicReg::ysetup, &AsicReg::ysetup_address},
    {"yksp", &AsicReg::yksp, &AsicReg::yksp_address},
    {"ykg", &AsicReg::ykg, &AsicReg::ykg_address},
    {"yfsp", &AsicReg::yfsp, &AsicReg::yfsp_address},
    {"yfg", &AsicReg::yfg, &AsicReg::yfg_address},
    {"ysolri", &AsicReg::ysolri, &AsicReg::ysolri_address},
    {"ynega", &AsicReg::ynega, &AsicReg::ynega_address},
    {"yhiston", &AsicReg::yhiston, &AsicReg::yhiston_address},
    {"yhistinsel", &AsicReg::yhistinsel, &AsicReg::yhistinsel_address},
    {"yhistmode", &AsicReg::yhistmode, &AsicReg::yhistmode_address},
    {"p_cnega", &AsicReg::p_cnega, &AsicReg::p_cnega_address},
    {"p_ysolari", &AsicReg::p_ysolari, &AsicReg::p_ysolari_address},
    {"p_ynega", &AsicReg::p_ynega, &AsicReg::p_ynega_address},
    {"p_ofston", &AsicReg::p_ofston, &AsicReg::p_ofston_address},
    {"p_byofst", &AsicReg::p_byofst, &AsicReg::p_byofst_address},
    {"p_ryofst", &AsicReg::p_ryofst, &AsicReg::p_ryofst_address},
    {"m00", &AsicReg::m00, &AsicReg::m00_address},
    {"m01", &AsicReg::m01, &AsicReg::m01_address},
    {"m02", &AsicReg::m02, &AsicReg::m02_address},
    {"m03", &AsicReg::m03, &AsicReg::m03_address},
    {"m10", &AsicReg::m10, &AsicReg::m10_address},
    {"m11", &AsicReg::m11, &AsicReg::m11_address},
    {"m12", &AsicReg::m12, &AsicReg::m12_address},
    {"m13", &AsicReg::m13, &AsicReg::m13_address},
    {"m20", &AsicReg::m20, &AsicReg::m20_address},
    {"m21", &AsicReg::m21, &AsicReg::m21_address},
    {"m22", &AsicReg::m22, &AsicReg::m22_address},
    {"m23", &AsicReg::m23, &AsicReg::m23_address},
    {"rhkg", &AsicReg::rhkg, &AsicReg::rhkg_address},
    {"rhksp", &AsicReg::rhksp, &AsicReg::rhksp_address},
    {"rlkg", &AsicReg::rlkg, &AsicReg::rlkg_address},
    {"rlksp", &AsicReg::rlksp, &AsicReg::rlksp_address},
    {"byofst", &AsicReg::byofst, &AsicReg::byofst_address},
    {"ryofst", &AsicReg::ryofst, &AsicReg::ryofst_address},
    {"cnega", &AsicReg::cnega, &AsicReg::cnega_address},
    {"cfsel", &AsicReg::cfsel, &AsicReg::cfsel_address},
    {"cson", &AsicReg::cson, &AsicReg::cson_address},
    {"cshg", &AsicReg::cshg, &AsicReg::cshg_address},
    {"cshth", &AsicReg::cshth, &AsicReg::cshth_address},
    {"cslg", &AsicReg::cslg, &AsicReg::cslg_address},
    {"cslth", &AsicReg::cslth, &AsicReg::cslth_address},
    {"lacsth", &AsicReg::lacsth, &AsicReg::lacsth_address},
    {"lmtcsth", &AsicReg::lmtcsth, &AsicReg::lmtcsth_address},
    {"cswd3", &AsicReg::cswd3, &AsicReg::cswd3_address},
    {"cswd2", &AsicReg::cswd2, &AsicReg::cswd2_address},
    {"cswd1", &AsicReg::cswd1, &AsicReg::cswd1_address},
    {"actcslap", &AsicReg::actcslap, &AsicReg::actcslap_address},
    {"actcslmx", &AsicReg::actcslmx, &AsicReg::actcslmx_address},
    {"actcsc1", &AsicReg::actcsc1, &AsicReg::actcsc1_address},
    {"csgonly", &AsicReg::csgonly, &AsicReg::csgonly_address},
    {"csoff", &AsicReg::csoff, &AsicReg::csoff_address},
    {"normsel4", &AsicReg::normsel4, &AsicReg::normsel4_address},
    {"normsel5", &AsicReg::normsel5, &AsicReg::normsel5_address},
    {"normsel6", &AsicReg::normsel6, &AsicReg::normsel6_address},
    {"normsel7", &AsicReg::normsel7, &AsicReg::normsel7_address},
    {"coef51", &AsicReg::coef51, &AsicReg::coef51_address},
    {"coef52", &AsicReg::coef52, &AsicReg::coef52_address},
    {"coef53", &AsicReg::coef53, &AsicReg::coef53_address},
    {"coef54", &AsicReg::coef54, &AsicReg::coef54_address},
    {"cslev0", &AsicReg::cslev0, &AsicReg::cslev0_address},
    {"cslev1", &AsicReg::cslev1, &AsicReg::cslev1_address},
    {"cslev2", &AsicReg::cslev2, &AsicReg::cslev2_address},
    {"cslev3", &AsicReg::cslev3, &AsicReg::cslev3_address},
    {"p_ynoisthsel", &AsicReg::p_ynoisthsel, &AsicReg::p_ynoisthsel_address},
    {"p_ynrmode", &AsicReg::p_ynrmode, &AsicReg::p_ynrmode_address},
    {"p_ycog", &AsicReg::p_ycog, &AsicReg::p_ycog_address},
    {"p_yalpmode", &AsicReg::p_yalpmode, &AsicReg::p_yalpmode_address},
    {"p_youtlsb", &AsicReg::p_youtlsb, &AsicReg::p_youtlsb_address},
    {"p_yalpmylev", &AsicReg::p_yalpmylev, &AsicReg::p_yalpmylev_address},
    {"p_ymylev", &AsicReg::p_ymylev, &AsicReg::p_ymylev_address},
    {"p_ynoiswinh", &AsicReg::p_ynoiswinh, &AsicReg::p_ynoiswinh_address},
    {"p_ynoiswinm", &AsicReg::p_ynoiswinm, &AsicReg::p_ynoiswinm_address},
    {"p_ynoiswinl", &AsicReg::p_ynoiswinl, &AsicReg::p_ynoiswinl_address},
    {"p_ynoiswinll", &AsicReg::p_ynoiswinll, &AsicReg::p_ynoiswinll_address},
    {"p_ytestmode", &AsicReg::p_ytestmode, &AsicReg::p_ytestmode_address},
    {"p_ymylevmodon", &AsicReg::p_ymylevmodon, &AsicReg::p_ymylevmodon_address},
    {"p_ymylevmod", &AsicReg::p_ymylevmod, &AsicReg::p_ymylevmod_address},
    {"p_ytest", &AsicReg::p_ytest, &AsicReg::p_ytest_address},
    {"p_drawlevh", &AsicReg::p_drawlevh, &AsicReg::p_drawlevh_address},
    {"p_drawlevq", &AsicReg::p_drawlevq, &AsicReg::p_drawlevq_address},
    {"p_drawlevz", &AsicReg::p_drawlevz, &AsicReg::p_drawlevz_address},
    {"p_ybcenter", &AsicReg::p_ybcenter, &AsicReg::p_ybcenter_address},
    {"p_yrcenter", &AsicReg::p_yrcenter, &AsicReg::p_yrcenter_address},
    {"p_gainq0", &AsicReg::p_gainq0, &AsicReg::p_gainq0_address},
    {"p_gainq1", &AsicReg::p_gainq1, &AsicReg::p_gainq1_address},
    {"p_gainq2", &AsicReg::p_gainq2, &AsicReg::p_gainq2_address},
    {"p_gainq3", &AsicReg::p_gainq3, &AsicReg::p_gainq3_address},
    {"p_satgain0", &AsicReg::p_satgain0, &AsicReg::p_satgain0_address},
    {"p_satgain1", &AsicReg::p_satgain1, &AsicReg::p_satgain1_address},
    {"p_satgain2", &AsicReg::p_satgain2, &AsicReg::p_satgain2_address},
    {"p_satgain3", &AsicReg::p_satgain3, &AsicReg::p_satgain3_address},
    {"p_ybofst0", &AsicReg::p_ybofst0, &AsicReg::p_ybofst0_address},
    {"p_ybofst1", &AsicReg::p_ybofst1, &AsicReg::p_ybofst1_address},
    {"p_ybofst2", &AsicReg::p_ybofst2, &AsicReg::p_ybofst2_address},
    {"p_ybofst3", &AsicReg::p_ybofst3, &AsicReg::p_ybofst3_address},
    {"p_yrofst0", &AsicReg::p_yrofst0, &AsicReg::p_yrofst0_address},
    {"p_yrofst1", &AsicReg::p_yrofst1, &AsicReg::p_yrofst1_address},
    {"p_yrofst2", &AsicReg::p_yrofst2, &AsicReg::p_yrofst2_address},
    {"p_yrofst3", &AsicReg::p_yrofst3, &AsicReg::p_yrofst3_address},
    {"p_quadsel", &AsicReg::p_quadsel, &AsicReg::p_quadsel_address},
    {"p_colthru", &AsicReg::p_colthru, &AsicReg::p_colthru_address},
    {"actgap", &AsicReg::actgap, &AsicReg::actgap_address},
    {"ahhg", &AsicReg::ahhg, &AsicReg::ahhg_address},
    {"ahlg", &AsicReg::ahlg, &AsicReg::ahlg_address},
    {"avhg", &AsicReg::avhg, &AsicReg::avhg_address},
    {"avlg", &AsicReg::avlg, &AsicReg::avlg_address},
    {"apg", &AsicReg::apg, &AsicReg::apg_address},
    {"ahgk", &AsicReg::ahgk, &AsicReg::ahgk_address},
    {"ahgth", &AsicReg::ahgth, &AsicReg::ahgth_address},
    {"algk", &AsicReg::algk, &AsicReg::algk_address},
    {"algth", &AsicReg::algth, &AsicReg::algth_address},
    {"acmpp", &AsicReg::acmpp, &AsicReg::acmpp_address},
    {"acmpn", &AsicReg::acmpn, &AsicReg::acmpn_address},
    {"asli", &AsicReg::asli, &AsicReg::asli_address},
    {"alk", &AsicReg::alk, &AsicReg::alk_address},
    {"alsp", &AsicReg::alsp, &AsicReg::alsp_address},
    {"ahsel", &AsicReg::ahsel, &AsicReg::ahsel_address},
    {"avsel", &AsicReg::avsel, &AsicReg::avsel_address},
    {"addall1", &AsicReg::addall1, &AsicReg::addall1_address},
    {"normsel0", &AsicReg::normsel0, &AsicReg::normsel0_address},
    {"normsel1", &AsicReg::normsel1, &AsicReg::normsel1_address},
    {"addall2", &AsicReg::addall2, &AsicReg::addall2_address},
    {"normsel2", &AsicReg::normsel2, &AsicReg::normsel2_address},
    {"normsel3", &AsicReg::normsel3, &AsicReg::normsel3_address},
    {"coef11", &AsicReg::coef11, &AsicReg::coef11_address},
    {"coef12", &AsicReg::coef12, &AsicReg::coef12_address},
    {"coef13", &AsicReg::coef13, &AsicReg::coef13_address},
    {"coef14", &AsicReg::coef14, &AsicReg::coef14_address},
    {"coef15", &AsicReg::coef15, &AsicReg::coef15_address},
    {"coef16", &AsicReg::coef16, &AsicReg::coef16_address},
    {"coef17", &AsicReg::coef17, &AsicReg::coef17_address},
    {"coef18", &AsicReg::coef18, &AsicReg::coef18_address},
    {"coef21", &AsicReg::coef21, &AsicReg::coef21_address},
    {"coef22", &AsicReg::coef22, &AsicReg::coef22_address},
    {"coef23", &AsicReg::coef23, &AsicReg::coef23_address},
    {"coef24", &AsicReg::coef24, &AsicReg::coef24_address},
    {"coef25", &AsicReg::coef25, &AsicReg::coef25_address},
    {"coef26", &AsicReg::coef26, &AsicReg::coef26_address},
    {"coef27", &AsicReg::coef27, &AsicReg::coef27_address},
    {"coef28", &AsicReg::coef28, &AsicReg::coef28_address},
    {"coef31", &AsicReg::coef31, &AsicReg::coef31_address},
    {"coef32", &AsicReg::coef32, &AsicReg::coef32_address},
    {"coef33", &AsicReg::coef33, &AsicReg::coef33_address},
    {"coef34", &AsicReg::coef34, &AsicReg::coef34_address},
    {"coef35", &AsicReg::coef35, &AsicReg::coef35_address},
    {"coef36", &AsicReg::coef36, &AsicReg::coef36_address},
    {"coef37", &AsicReg::coef37, &AsicReg::coef37_address},
    {"coef38", &AsicReg::coef38, &AsicReg::coef38_address},
    {"coef41", &AsicReg::coef41, &AsicReg::coef41_address},
    {"coef42", &AsicReg::coef42, &AsicReg::coef42_address},
    {"coef43", &AsicReg::coef43, &AsicReg::coef43_address},
    {"coef44", &AsicReg::coef44, &AsicReg::coef44_address},
    {"coef45", &AsicReg::coef45, &AsicReg::coef45_address},
    {"coef46", &AsicReg::coef46, &AsicReg::coef46_address},
    {"coef47", &AsicReg::coef47, &AsicReg::coef47_address},
    {"coef48", &AsicReg::coef48, &AsicReg::coef48_address},
    {"hapgain", &AsicReg::hapgain, &AsicReg::hapgain_address},
    {"vapgain", &AsicReg::vapgain, &AsicReg::vapgain_address},
    {"actlap", &AsicReg::actlap, &AsicReg::actlap_address},
    {"lagain", &AsicReg::lagain, &AsicReg::lagain_address},
    {"ladip", &AsicReg::ladip, &AsicReg::ladip_address},
    {"lahth", &AsicReg::lahth, &AsicReg::lahth_address},
    {"lalmt", &AsicReg::lalmt, &AsicReg::lalmt_address},
    {"laldipk", &AsicReg::laldipk, &AsicReg::laldipk_address},
    {"lalth", &AsicReg::lalth, &AsicReg::lalth_address},
    {"lacmpp", &AsicReg::lacmpp, &AsicReg::lacmpp_address},
    {"lacmpn", &AsicReg::lacmpn, &AsicReg::lacmpn_address},
    {"lasli", &AsicReg::lasli, &AsicReg::lasli_address},
    {"lalk", &AsicReg::lalk, &AsicReg::lalk_address},
    {"lalsp", &AsicReg::lalsp, &AsicReg::lalsp_address},
    {"lapyfoff", &AsicReg::lapyfoff, &AsicReg::lapyfoff_address},
    {"p_apvg", &AsicReg::p_apvg, &AsicReg::p_apvg_address},
    {"p_aphg", &AsicReg::p_aphg, &AsicReg::p_aphg_address},
    {"p_apg", &AsicReg::p_apg, &AsicReg::p_apg_address},
    {"p_ahgk", &AsicReg::p_ahgk, &AsicReg::p_ahgk_address},
    {"p_ahgth", &AsicReg::p_ahgth, &AsicReg::p_ahgth_address},
    {"p_algk", &AsicReg::p_algk, &AsicReg::p_algk_address},
    {"p_algth", &AsicReg::p_algth, &AsicReg::p_algth_address},
    {"p_acmpp", &AsicReg::p_acmpp, &AsicReg::p_acmpp_address},
    {"p_acmpm", &AsicReg::p_acmpm, &AsicReg::p_acmpm_address},
    {"p_asli", &AsicReg::p_asli, &AsicReg::p_asli_address},
    {"p_alk", &AsicReg::p_alk, &AsicReg::p_alk_address},
    {"p_alsp", &AsicReg::p_alsp, &AsicReg::p_alsp_address},
    {"p_hlpfthru", &AsicReg::p_hlpfthru, &AsicReg::p_hlpfthru_address},
    {"p_vlpfthru", &AsicReg::p_vlpfthru, &AsicReg::p_vlpfthru_address},
    {"p_hbpfsel", &AsicReg::p_hbpfsel, &AsicReg::p_hbpfsel_address},
    {"p_hlpsel", &AsicReg::p_hlpsel, &AsicReg::p_hlpsel_address},
    {"p_vbpfsel", &AsicReg::p_vbpfsel, &AsicReg::p_vbpfsel_address},
    {"p_vlpfsel", &AsicReg::p_vlpfsel, &AsicReg::p_vlpfsel_address},
    {"p_colapsupon", &AsicReg::p_colapsupon, &AsicReg::p_colapsupon_address},
    {"p_levlpfsel", &AsicReg::p_levlpfsel, &AsicReg::p_levlpfsel_address},
    {"p_colapsup", &AsicReg::p_colapsup, &AsicReg::p_colapsup_address},
    {"hevenlpfsel", &AsicReg::hevenlpfsel, &AsicReg::hevenlpfsel_address},
    {"vevenlpfsely", &AsicReg::vevenlpfsely, &AsicReg::vevenlpfsely_address},
    {"vevenlpfselc", &AsicReg::vevenlpfselc, &AsicReg::vevenlpfselc_address},
    {"evenon", &AsicReg::evenon, &AsicReg::evenon_address},
    {"outsel", &AsicReg::outsel, &AsicReg::outsel_address},
    {"p_mon", &AsicReg::p_mon, &AsicReg::p_mon_address},
    {"xcdson", &AsicReg::xcdson, &AsicReg::xcdson_address},
    {"mixmode", &AsicReg::mixmode, &AsicReg::mixmode_address},
    {"can_p", &AsicReg::can_p, &AsicReg::can_p_address},
    {"can_m", &AsicReg::can_m, &AsicReg::can_m_address},
    {"pregrclp", &AsicReg::pregrclp, &AsicReg::pregrclp_address},
    {"prerrclp", &AsicReg::prerrclp, &AsicReg::prerrclp_address},
    {"prebbclp", &AsicReg::prebbclp, &AsicReg::prebbclp_address},
    {"pregbclp", &AsicReg::pregbclp, &AsicReg::pregbclp_address},
    {"adgain", &AsicReg::adgain, &AsicReg::adgain_address},
    {"vcenter", &AsicReg::vcenter, &AsicReg::vcenter_address},
    {"hcenter", &AsicReg::hcenter, &AsicReg::hcenter_address},
    {"hprate", &AsicReg::hprate, &AsicReg::hprate_address},
    {"hmrate", &AsicReg::hmrate, &AsicReg::hmrate_address},
    {"vprate", &AsicReg::vprate, &AsicReg::vprate_address},
    {"vmrate", &AsicReg::vmrate, &AsicReg::vmrate_address},
    {"size", &AsicReg::size, &AsicReg::size_address},
    {"shdon", &AsicReg::shdon, &AsicReg::shdon_address},
    {"shdblend", &AsicReg::shdblend, &AsicReg::shdblend_address},
    {"colgaingr", &AsicReg::colgaingr, &AsicReg::colgaingr_address},
    {"colgainrr", &AsicReg::colgainrr, &AsicReg::colgainrr_address},
    {"colgainbb", &AsicReg::colgainbb, &AsicReg::colgainbb_address},
    {"colgaingb", &AsicReg::colgaingb, &AsicReg::colgaingb_address},
    {"drawlevh", &AsicReg::drawlevh, &AsicReg::drawlevh_address},
    {"drawlevq", &AsicReg::drawlevq, &AsicReg::drawlevq_address},
    {"drawlevz", &AsicReg::drawlevz, &AsicReg::drawlevz_address},
    {"ybcenter", &AsicReg::ybcenter, &AsicReg::ybcenter_address},
    {"yrcenter", &AsicReg::yrcenter, &AsicReg::yrcenter_address},
    {"gainq0", &AsicReg::gainq0, &AsicReg::gainq0_address},
    {"gainq1", &AsicReg::gainq1, &AsicReg::gainq1_address},
    {"gainq2", &AsicReg::gainq2, &AsicReg::gainq2_address},
    {"gainq3", &AsicReg::gainq3, &AsicReg::gainq3_address},
    {"satgainq0", &AsicReg::satgainq0, &AsicReg::satgainq0_address},
    {"satgainq1", &AsicReg::satgainq1, &AsicReg::satgainq1_address},
    {"satgainq2", &AsicReg::satgainq2, &AsicReg::satgainq2_address},
    {"satgainq3", &AsicReg::satgainq3, &AsicReg::satgainq3_address},
    {"ybofst0", &AsicReg::ybofst0, &AsicReg::ybofst0_address},
    {"ybofst1", &AsicReg::ybofst1, &AsicReg::ybofst1_address},
    {"ybofst2", &AsicReg::ybofst2, &AsicReg::ybofst2_address},
    {"ybofst3", &AsicReg::ybofst3, &AsicReg::ybofst3_address},
    {"yrofst0", &AsicReg::yrofst0, &AsicReg::yrofst0_address},
    {"yrofst1", &AsicReg::yrofst1, &AsicReg::yrofst1_address},
    {"yrofst2", &AsicReg::yrofst2, &AsicReg::yrofst2_address},
    {"yrofst3", &AsicReg::yrofst3, &AsicReg::yrofst3_address},
};
// Taken from the table itself; the layout test pins it to 333, so a row added or dropped by
// mistake is caught there.
constexpr int kRegisterCount = int(sizeof kRegisters / sizeof kRegisters[0]);
// Clear zeroes registers 1 to 312 in table order. The 21 from drawlevh (313) to yrofst3 (333) keep
// their contents, so moving a register across this boundary changes what Clear does to it.
constexpr int kClearedRegisters = 312;

// Gives every one of the 666 fields its own value: register k (from 1) holds k, its address -k.
void Number(AsicReg& r)
{
    for (int k = 0; k < kRegisterCount; ++k)
    {
        // Values run from 1 to 333 and addresses from -1 to -333, so neither a shifted copy nor a
        // mix-up of value and address can pass for a correct one.
        r.*kRegisters[k].value = k + 1;
        r.*kRegisters[k].address = -(k + 1);
    }
}

bool SameRegisters(AsicReg const& a, AsicReg const& b)
{
    // Compares member by member and stops at the first difference. It says only that something
    // differs, not which register, so tests that need the name loop over the table themselves.
    for (RegField const& f : kRegisters)
        if (a.*f.value != b.*f.value || a.*f.address != b.*f.address)
            return false;
    return true;
}

TEST(AsicReg, HoldsEveryRegisterWithItsAddressWordInOrder)
{
    ASSERT_EQ(kRegisterCount, 333);
    AsicReg r;
    // Offsets are measured from the first register rather than from the object's start, which
    // leaves the size of the leading pointer out of the sums.
    char const* base = reinterpret_cast<char const*>(&(r.*kRegisters[0].value));
    for (int k = 0; k < kRegisterCount; ++k)
    {
        SCOPED_TRACE(kRegisters[k].name);
        // Each register takes 8 bytes, the value first and its address word 4 bytes later: the
        // third row, k = 2, must lie at 16 and 20. A reordered or widened member moves those after
        // it and fails from there on.
        EXPECT_EQ(reinterpret_cast<char const*>(&(r.*kRegisters[k].value)) - base, 8 * k);
        EXPECT_EQ(reinterpret_cast<char const*>(&(r.*kRegisters[k].address)) - base, 8 * k + 4);
    }
    // Nothing but the 666 words after the table pointer.
    EXPECT_EQ(sizeof(AsicReg), sizeof(void*) + 666 * sizeof(int32_t));
}

TEST(AsicReg, ConstructionZeroesAndClearKeepsTheTrailingDrawRegisters)
{
    std::unique_ptr<AsicReg> r(new AsicReg());
    for (RegField const& f : kRegisters)
    {
        // Both words are read through the table, so the zeroing by the constructor is checked for
        // the trailing registers too, the ones that Clear leaves alone.
        SCOPED_TRACE(f.name);
        EXPECT_EQ((*r).*f.value, 0);
        EXPECT_EQ((*r).*f.address, 0);
    }

    // A nonzero filler is needed before Clear: on a freshly built record a kept register and a
    // cleared one would both read 0.
    for (RegField const& f : kRegisters)
        (*r).*f.value = (*r).*f.address = 7;
    r->Clear();
    for (int k = 0; k < kRegisterCount; ++k)
    {
        SCOPED_TRACE(kRegisters[k].name);
        // The index is zero-based, so k = 311 is the last cleared row and k = 312, drawlevh, the
        // first that still holds 7.
        const int32_t expected = k < kClearedRegisters ? 0 : 7;
        EXPECT_EQ((*r).*kRegisters[k].value, expected);
        EXPECT_EQ((*r).*kRegisters[k].address, expected);
    }
}

TEST(AsicReg, CopyTakesAllFieldsAndStaysIndependent)
{
    AsicReg source;
    Number(source);
    AsicReg copy(source);
    EXPECT_TRUE(SameRegisters(copy, source));
    // The last register in the table is also checked by name, which ties the numbering scheme to a
    // real member: the 333rd value and its negative.
    EXPECT_EQ(copy.yrofst3, 333);
    EXPECT_EQ(copy.yrofst3_address, -333);

    AsicReg assigned;
    assigned = source;
    EXPECT_TRUE(SameRegisters(assigned, source));

    // The source is changed after the copy was made. Since the copy still shows 313 and -1, it
    // holds its own words rather than a view of the source.
    source.drawlevh = 0;
    source.subclpdotrev_address = 0;
    EXPECT_EQ(copy.drawlevh, 313);
    EXPECT_EQ(copy.subclpdotrev_address, -1);
}

// The 48 preset gains of a record, in field order.
std::vector<int32_t*> PresetGains(SorvikAdj& s)
{
    // Sixteen presets of three gains each make the 48 entries. The pointers are not const, so the
    // same list serves to fill a record and to check it, and the record has to outlive the list.
    return {&s.rCloudy, &s.gCloudy, &s.bCloudy, &s.rDaylight, &s.gDaylight, &s.bDaylight, &s.rBulb,
            &s.gBulb,   &s.bBulb,   &s.r8500,   &s.g8500,     &s.b8500,     &s.r6500,     &s.g6500,
            &s.b6500,   &s.r6000,   &s.g6000,   &s.b6000,     &s.r5500,     &s.g5500,     &s.b5500,
            &s.r4500,   &s.g4500,   &s.b4500,   &s.r3200,     &s.g3200,     &s.b3200,     &s.r2500,
            &s.g2500,   &s.b2500,   &s.rFlash,  &s.gFlash,    &s.bFlash,    &s.rShade,    &s.gShade,
            &s.bShade,  &s.rFlu,    &s.gFlu,    &s.bFlu,      &s.rFlu8,     &s.gFlu8,     &s.bFlu8,
            &s.rFlu10,  &s.gFlu10,  &s.bFlu10,  &s.rFluA,     &s.gFluA,     &s.bFluA};
}

// The 55 elements of the nine arrays, autoLevelBalance to chromaDeferenceMatrixDeltaSt.
std::vector<int32_t*> ArrayElements(SorvikAdj& s)
{
    std::vector<int32_t*> out;
    // Appends the address of each element, not its value, so callers can write through the result
    // as well as read it.
    auto add = [&out](int32_t* a, int n)
    {
        for (int i = 0; i < n; ++i)
            out.push_back(a + i);
    };
    // The lengths are stated by hand: 4 + 3 + 4 + 4 + 5 x 8 = 55. They must follow the arrays'
    // declarations, since a length that is too large would hand out pointers beyond the array.
    add(s.autoLevelBalance, 4);
    add(s.autoWhiteBalanceGain, 3);
    add(s.autoCMBlendRatio, 4);
    add(s.CMBlendRatio, 4);
    add(s.chromaDeferenceMatrixBase, 8);
    add(s.chromaDeferenceMatrixDeltaA, 8);
    add(s.chromaDeferenceMatrixDeltaD, 8);
    add(s.chromaDeferenceMatrixDeltaF, 8);
    add(s.chromaDeferenceMatrixDeltaSt, 8);
    return out;
}

void ExpectDefaultData(SorvikAdj& s)
{
    std::vector<int32_t*> gains = PresetGains(s);
    // The size is asserted first so that a shortened list cannot pass by checking less. A failed
    // ASSERT leaves this helper only; the calling test carries on.
    ASSERT_EQ(gains.size(), 48u);
    for (int32_t* g : gains)
        EXPECT_EQ(*g, 256);
    std::vector<int32_t*> elements = ArrayElements(s);
    ASSERT_EQ(elements.size(), 55u);
    for (int32_t* e : elements)
        EXPECT_EQ(*e, 0);
    EXPECT_FALSE(s.disableCS);
    EXPECT_FALSE(s.isFakeAutoWhiteBalance);
    EXPECT_FALSE(s.isCaptureWBAuto);
}

// Model, colour mode and colour space are checked apart from the data because copying treats them
// differently: a copy or an assignment resets them, while Copy leaves the target's own.
void ExpectIdentity(SorvikAdj const& s, model_id_t model, color_mode_t mode, color_space_t space)
{
    EXPECT_EQ(s.modelID, model);
    EXPECT_EQ(s.colorMode, mode);
    EXPECT_EQ(s.colorSpace, space);
}

// Distinct values in every data field, so a field left out of a copy shows.
void FillData(SorvikAdj& s)
{
    // Array elements get 1 to 55. The counter then runs on from 56, so the gains get 356 to 403.
    // None of these is a default (0 for elements, 256 for gains), and no two are alike.
    int32_t v = 1;
    for (int32_t* e : ArrayElements(s))
        *e = v++;
    for (int32_t* g : PresetGains(s))
        *g = 300 + v++;
    s.disableCS = true;
    s.isFakeAutoWhiteBalance = true;
    s.isCaptureWBAuto = true;
}

void ExpectSameData(SorvikAdj& a, SorvikAdj& b)
{
    // Both lists come from the same helper and so have the same length and order, which lets one
    // index walk the two records together. The three flags are in neither list and are compared by
    // hand.
    std::vector<int32_t*> ea = ArrayElements(a), eb = ArrayElements(b);
    for (size_t i = 0; i < ea.size(); ++i)
        EXPECT_EQ(*ea[i], *eb[i]) << "array element " << i;
    std::vector<int32_t*> ga = PresetGains(a), gb = PresetGains(b);
    for (size_t i = 0; i < ga.size(); ++i)
        EXPECT_EQ(*ga[i], *gb[i]) << "preset gain " << i;
    EXPECT_EQ(a.disableCS, b.disableCS);
    EXPECT_EQ(a.isFakeAutoWhiteBalance, b.isFakeAutoWhiteBalance);
    EXPECT_EQ(a.isCaptureWBAuto, b.isCaptureWBAuto);
}

bool SameGamma(AsicGam const& a, AsicGam const& b)
{
    // Compares raw bytes, so all four tables are covered at once, as would be padding if AsicGam
    // had any.
    return std::memcmp(&a, &b, sizeof(AsicGam)) == 0;
}

void FillGamma(AsicGam& g, int seed)
{
    // The tables are set 1000 apart, more than the 256 entries of a table, so their values never
    // overlap: seed 11 gives 11 to 266, 1011 to 1266, 2011 to 2266 and 3011 to 3138. A copy that
    // swaps two tables therefore fails.
    for (int i = 0; i < 256; ++i)
    {
        g.data_set0[i] = uint16_t(seed + i);
        g.data_set1[i] = uint16_t(seed + 1000 + i);
        g.data_set2[i] = uint16_t(seed + 2000 + i);
    }
    for (int i = 0; i < 128; ++i)
        g.data_set3[i] = uint16_t(seed + 3000 + i);
}

TEST(SorvikAdj, DefaultOwnsFourDistinctEmptyRecords)
{
    SorvikAdj s;
    ASSERT_NE(s.gamma0, nullptr);
    ASSERT_NE(s.treg0, nullptr);
    ASSERT_NE(s.gamma, nullptr);
    ASSERT_NE(s.treg, nullptr);
    // The two gamma records, and likewise the two register records, must be separate objects;
    // sharing one would let a change to the working record alter its twin, and would free it
    // twice.
    EXPECT_NE(s.gamma0, s.gamma);
    EXPECT_NE(s.treg0, s.treg);
    AsicReg zero;
    EXPECT_TRUE(SameRegisters(*s.treg0, zero));
    EXPECT_TRUE(SameRegisters(*s.treg, zero));
    ExpectIdentity(s, ModelUnknown, ColorModeUnknown, ColorSpaceUnknown);
    ExpectDefaultData(s);
}

TEST(SorvikAdj, ClearSetsDefaultsAndFreesNothing)
{
    SorvikAdj s;
    // The test takes ownership of the four records before Clear drops the pointers; otherwise they
    // would leak. If Clear freed them itself, these owners would free them a second time.
    std::unique_ptr<AsicGam> gamma0(s.gamma0), gamma(s.gamma);
    std::unique_ptr<AsicReg> treg0(s.treg0), treg(s.treg);
    FillData(s);
    s.modelID = ModelFir;
    s.colorMode = ColorModeVivid;
    s.colorSpace = ColorSpaceAdobe;

    // Clear is static and takes the record by reference. It overwrites pointers without looking at
    // what they own, so a caller has to free the records or take them over first, as done here.
    SorvikAdj::Clear(s);
    EXPECT_EQ(s.gamma0, nullptr);
    EXPECT_EQ(s.treg0, nullptr);
    EXPECT_EQ(s.gamma, nullptr);
    EXPECT_EQ(s.treg, nullptr);
    ExpectIdentity(s, ModelUnknown, ColorModeUnknown, ColorSpaceUnknown);
    ExpectDefaultData(s);
    // The records are still alive (a use after free would show under the sanitizer) and are freed here;
    // the cleared record's destructor frees nothing.
    treg0->Clear();
    treg->Clear();
}

TEST(SorvikAdj, RecordConstructorKeepsTwoSeparateCopiesOfEachRecord)
{
    AsicGam g;
    FillGamma(g, 11);
    AsicReg r;
    Number(r);
    // The constructor receives the addresses of two local objects. It must copy what they hold,
    // because the record's destructor frees its four records and these two live on the stack.
    SorvikAdj s(&g, &r, ModelFir, ColorModeStandard, ColorSpaceAdobe);

    // Three distinct addresses are expected for each kind: the argument and the two copies. Equal
    // contents in the checks that follow then prove copying rather than sharing.
    EXPECT_NE(s.gamma0, s.gamma);
    EXPECT_NE(s.treg0, s.treg);
    EXPECT_NE(s.gamma0, &g);
    EXPECT_NE(s.treg0, &r);
    EXPECT_TRUE(SameGamma(*s.gamma0, g));
    EXPECT_TRUE(SameGamma(*s.gamma, g));
    EXPECT_TRUE(SameRegisters(*s.treg0, r));
    EXPECT_TRUE(SameRegisters(*s.treg, r));
    ExpectIdentity(s, ModelFir, ColorModeStandard, ColorSpaceAdobe);
    ExpectDefaultData(s);
}

TEST(SorvikAdj, CopyAndAssignmentTakeTheDataButNotTheIdentity)
{
    AsicGam g;
    FillGamma(g, 5);
    AsicReg r;
    Number(r);
    SorvikAdj source(&g, &r, ModelFir, ColorModeStandard, ColorSpaceAdobe);
    FillData(source);
    // Construction leaves gamma equal to gamma0 and treg equal to treg0. Changing one entry of
    // each working record tells the pairs apart, so a copy that duplicated the first record into
    // both places would fail.
    source.gamma->data_set3[127] = 4242;
    source.treg->yrofst3_address = 99;

    // Each way builds a new record from the source and returns it as owner, so the same checks run
    // on copy construction and on assignment, with the name put in the trace.
    struct Way
    {
        char const* name;
        std::function<std::unique_ptr<SorvikAdj>(SorvikAdj const&)> make;
    };
    const Way ways[] = {
        {"copy constructor", [](SorvikAdj const& s) { return std::make_unique<SorvikAdj>(s); }},
        // The target owns four records, which the assignment replaces (a leak would show under ASan).
        {"assignment",
         [](SorvikAdj const& s)
         {
             // The target starts with an identity of its own, neither unknown nor the source's.
             // The check for unknown afterwards thus shows that assignment resets the identity
             // instead of keeping it or copying it.
             auto t = std::make_unique<SorvikAdj>();
             t->modelID = ModelOak;
             t->colorMode = ColorModeVivid;
             t->colorSpace = ColorSpaceSRGB;
             *t = s;
             return t;
         }},
    };
    for (Way const& way : ways)
    {
        SCOPED_TRACE(way.name);
        std::unique_ptr<SorvikAdj> copy = way.make(source);
        ExpectIdentity(*copy, ModelUnknown, ColorModeUnknown, ColorSpaceUnknown);
        ExpectSameData(*copy, source);
        // Each pointer is compared with both of the source's records, which also rules out a
        // crossed share such as the copy's gamma0 pointing at the source's gamma.
        for (AsicGam* p : {copy->gamma0, copy->gamma})
            EXPECT_TRUE(p != source.gamma0 && p != source.gamma);
        for (AsicReg* p : {copy->treg0, copy->treg})
            EXPECT_TRUE(p != source.treg0 && p != source.treg);
        EXPECT_TRUE(SameGamma(*copy->gamma0, *source.gamma0));
        EXPECT_TRUE(SameGamma(*copy->gamma, *source.gamma));
        EXPECT_TRUE(SameRegisters(*copy->treg0, *source.treg0));
        EXPECT_TRUE(SameRegisters(*copy->treg, *source.treg));

        // Deep: changing the copy's records leaves the source's alone.
        copy->treg0->m00 = -5;
        copy->gamma0->data_set0[0] = 1;
        // The source is compared with the originals r and g, which were never changed in these
        // entries: data_set0[0] is still 5 although the copy's now holds 1.
        EXPECT_EQ(source.treg0->m00, r.m00);
        EXPECT_EQ(source.gamma0->data_set0[0], g.data_set0[0]);
    }
}

TEST(SorvikAdj, CopyIntoAClearedRecordKeepsItsIdentity)
{
    AsicGam g;
    FillGamma(g, 9);
    AsicReg r;
    Number(r);
    SorvikAdj source(&g, &r, ModelFir, ColorModeStandard, ColorSpaceAdobe);
    FillData(source);

    SorvikAdj target(source);
    // The target's records pass to these owners before Clear nulls the pointers. They are freed at
    // the end of the test, separately from the new records that Copy makes.
    std::unique_ptr<AsicGam> gamma0(target.gamma0), gamma(target.gamma);
    std::unique_ptr<AsicReg> treg0(target.treg0), treg(target.treg);
    SorvikAdj::Clear(target);
    target.modelID = ModelOak;
    target.colorMode = ColorModeVivid;
    target.colorSpace = ColorSpaceSRGB;

    // Copy allocates new records into the nulled pointers and takes over the data. Unlike the copy
    // constructor and assignment it does not reset the identity, so the values set just above have
    // to survive.
    SorvikAdj::Copy(source, target);
    ExpectIdentity(target, ModelOak, ColorModeVivid, ColorSpaceSRGB);
    ExpectSameData(target, source);
    ASSERT_NE(target.treg, nullptr);
    EXPECT_TRUE(SameRegisters(*target.treg, r));
    EXPECT_TRUE(SameGamma(*target.gamma0, g));
}

TEST(SorvikAdj, SelfAssignmentKeepsTheRecords)
{
    AsicGam g;
    FillGamma(g, 3);
    AsicReg r;
    Number(r);
    SorvikAdj s(&g, &r, ModelHazel, ColorModeReal, ColorSpaceSRGB);
    FillData(s);
    // Remembered to show that self-assignment keeps the very same record. An assignment that freed
    // the target's records before reading the source would destroy its own data here.
    AsicReg* treg = s.treg;

    SorvikAdj& alias = s;
    s = alias;
    EXPECT_EQ(s.treg, treg);
    EXPECT_TRUE(SameRegisters(*s.treg0, r));
    EXPECT_TRUE(SameRegisters(*s.treg, r));
    EXPECT_TRUE(SameGamma(*s.gamma, g));
    // A second record filled by the same helper gives the expected values, since FillData is
    // deterministic; comparing s with itself would prove nothing.
    SorvikAdj reference;
    FillData(reference);
    ExpectSameData(s, reference);
    // The identity stays as constructed. Ordinary assignment resets it to unknown, so this also
    // shows that the self-assignment case returns before doing any work on the fields.
    ExpectIdentity(s, ModelHazel, ColorModeReal, ColorSpaceSRGB);
}

// Widening to long lets flags, enumerations and integers of several widths share one table and one
// comparison.
struct ScalarCase
{
    char const* name;
    long actual;
    long expected;
};

template <typename T>
ScalarCase Scalar(char const* name, T actual, long expected)
{
    return ScalarCase{name, long(actual), expected};
}

// Holds a copy of the array's elements beside the length the test expects. The two are separate,
// so a change to the declared array length is reported as a mismatch.
struct ArrayCase
{
    char const* name;
    std::vector<long> actual;
    size_t count;
    long expected;
};

template <typename T, size_t N>
ArrayCase Array(char const* name, T const (&a)[N], size_t count, long expected)
{
    // N is deduced from the array itself while count comes from the table. With a 9-element matrix
    // and a count of 9, the later size check passes and nine elements are compared.
    return ArrayCase{name, std::vector<long>(a, a + N), count, expected};
}

TEST(Parameter, NamedConstructorSetsTheDefaults)
{
    const Parameter p("camera");
    EXPECT_EQ(p.myName, "camera");
    // Neither pointer is created by the constructor. Tests that need a colour table or a SorvikAdj
    // have to attach one themselves.
    EXPECT_EQ(p.absCameraCbCr2D, nullptr);
    EXPECT_EQ(p.sorvikAdj, nullptr);

// The macro turns the member's name into both the label and the access, so a row's message cannot
// name a different field from the one it reads.
#define SCALAR(f, v) Scalar(#f, p.f, v)
    const ScalarCase scalars[] = {
        SCALAR(isAsShot, 0),
        SCALAR(colorMode, 0),
        SCALAR(colorSpace, -1),
        SCALAR(colorSpaseUserSetting, -1),
        SCALAR(modelID, -1),
        SCALAR(chipID, 0),
        SCALAR(paramStyle, 0),
        SCALAR(absDrawThrough, 0),
        SCALAR(absDrawLevelHalfRadius, 0),
        SCALAR(absDrawLevelQuarterRadius, 0),
        SCALAR(absDrawLevelZeroDistance, 0),
        SCALAR(absYHighChromaSuppressGain, 0),
        SCALAR(absYHighChromaSuppressThreshold, 0),
        SCALAR(absYLowChromaSuppressGain, 0),
        SCALAR(absYLowChromaSuppressThreshold, 0),
        // Highlight colour mapping.
        SCALAR(hdcmEnable, 1),
        SCALAR(hdcmNodeUpGain, 166),
        SCALAR(hdcmSmWidth, 9600),
        SCALAR(hdcmStartComp, 25600),
        SCALAR(hdcmEndComp, 32704),
        SCALAR(hdcmStartCompM1EV, 9600),
        SCALAR(hdcmEndCompM1EV, 19200),
        SCALAR(hdcmStartCompM2EV, 6400),
        SCALAR(hdcmEndCompM2EV, 16320),
        SCALAR(hdcmEraseLevel, 9414),
        SCALAR(hdcmThR, 0),
        SCALAR(hdcmThG, 6),
        SCALAR(hdcmThB, 0),
        SCALAR(hdcmYBend, 9728),
        SCALAR(hdcmYEnd, 20480),
        SCALAR(hdcmYEndFinal, 21504),
        SCALAR(hdcmTCSRate, 128),
        // Noise reduction.
        SCALAR(bsnrEnable, 1),
        SCALAR(cnrEnable, 1),
        SCALAR(bsnrClpOfst, 576),
        SCALAR(bsnrClpGr, 0),
        SCALAR(bsnrClpR, 0),
        SCALAR(bsnrClpB, 0),
        SCALAR(bsnrClpGb, 0),
        SCALAR(bsnrThreshP0, 760),
        SCALAR(bsnrThreshP1, 3747),
        SCALAR(bsnrThreshTh0, 180),
        SCALAR(bsnrThreshGain, 96),
        SCALAR(bsnrSigmaEpR, 70),
        SCALAR(bsnrSigmaEpG, 70),
        SCALAR(bsnrSigmaEpB, 70),
        SCALAR(bsnrHighGainR, 179),
        SCALAR(bsnrHighGainG, 179),
        SCALAR(bsnrHighGainB, 179),
        SCALAR(bsnrHighLimitR, 1000),
        SCALAR(bsnrHighLimitG, 1000),
        SCALAR(bsnrHighLimitB, 1000),
        SCALAR(bsnrBrendLThreshGr, 0),
        SCALAR(bsnrBrendLThreshR, 0),
        SCALAR(bsnrBrendLThreshB, 0),
        SCALAR(bsnrBrendLThreshGb, 0),
        SCALAR(bsnrBrendLLThreshGr, 8184),
        SCALAR(bsnrBrendLLThreshR, 8184),
        SCALAR(bsnrBrendLLThreshB, 8184),
        SCALAR(bsnrBrendLLThreshGb, 8184),
        SCALAR(cnrClpR, 0),
        SCALAR(cnrClpG, 0),
        SCALAR(cnrClpB, 0),
        SCALAR(cnrThreshCr, 500),
        SCALAR(cnrThreshCb, 500),
        SCALAR(cnrThreshMask, 512),
        // Dynamic range.
        SCALAR(wdrEnable, 0),
        SCALAR(wdrLvAuto, 0),
        SCALAR(wdrModeAuto, 0),
        SCALAR(wdrLvCapture, 0),
        SCALAR(wdrModeCapture, 0),
        SCALAR(wdrLinearWhitePoint, 4095),
        SCALAR(wdrLinearRAWMax, 8191),
        SCALAR(wdrSCComp, 0),
        SCALAR(wdrIlDecCoef, 4),
        SCALAR(wdrIlLPFEpCoef, 2048),
        SCALAR(wdrIlLPFEpLPFA, 38),
        SCALAR(wdrIlLPFEpLPFB, 38),
        SCALAR(wdrUpEpCoef, 2048),
        SCALAR(wdrAnaDecCoef, 7),
        SCALAR(wdrTcGc, 32767),
        SCALAR(wdrTcInitExD, 32767),
        SCALAR(wdrTcInitExH, 32767),
        SCALAR(wdrTcInitBr, 32767),
        SCALAR(wdrTcYD, 65535),
        SCALAR(wdrTcYH, 65535),
        SCALAR(wdrTcYM, 65535),
        SCALAR(wdrTcBrLv, 16384),
        SCALAR(wdrTcBendD, 8192),
        SCALAR(wdrTcBendH, 8192),
        SCALAR(wdrStcKInput, 2048),
        SCALAR(wdrStcKOutput, 2048),
        SCALAR(wdrStcSatInput, 4096),
        SCALAR(wdrStcSTDKInput, 2048),
        SCALAR(wdrStcSTDKOutput, 2048),
        SCALAR(wdrStcSTDSatInput, 4096),
        SCALAR(wdrDg, 0),
        SCALAR(wdrCpMaxGain, 512),
        SCALAR(wdrCpBc1, 3),
        SCALAR(wdrCpBc1Lv, 77),
        SCALAR(wdrCpBc2, 0),
        SCALAR(wdrIlYH, 65535),
        SCALAR(wdrIlYD, 65535),
        SCALAR(wdrCpMaxGainAuto, 512),
        SCALAR(wdrFlash, 0),
        SCALAR(wdrISOSpeedRatings, 200),
        SCALAR(LibTest1, 0),
        SCALAR(LibTest2, 0),
    };
#undef SCALAR
    // EXPECT rather than ASSERT, so one run lists all the defaults that have changed.
    for (auto const& c : scalars)
        EXPECT_EQ(c.actual, c.expected) << c.name;

#define ARRAY(f, n, v) Array(#f, p.f, n, v)
    const ArrayCase arrays[] = {
        ARRAY(MaxApertureValue, 2, 0),
        ARRAY(FocalLength, 2, 0),
        ARRAY(demoSensorFormat, 4, 0),
        ARRAY(SepiaChroma, 2, 0),
        ARRAY(absLinearMtx, 9, 0),
        ARRAY(absOptionalLinearMtx, 3, 0),
        ARRAY(absYMtx, 3, 0),
        ARRAY(absMainGamma, 512, 0),
        ARRAY(absYGamma, 512, 0),
        ARRAY(absCaptureChromaDefMtx, 8, 0),
        ARRAY(absChromaDefMtxBase, 8, 0),
        ARRAY(absChromaDefMtxDeltaA, 8, 0),
        ARRAY(absChromaDefMtxDeltaD, 8, 0),
        ARRAY(absChromaDefMtxDeltaF, 8, 0),
        ARRAY(absChromaDefMtxDeltaSt, 8, 0),
        ARRAY(absAutoChromaMtxBlendRatio, 4, 0),
        ARRAY(absCaptureChromaMtxBlendRatio, 4, 0),
        ARRAY(absDrawCenter, 2, 0),
        ARRAY(absDrawGain, 4, 0),
        ARRAY(absSaturationDrawGain, 4, 0),
        ARRAY(absDrawCbCrOffset, 8, 0),
        ARRAY(absCaptureYCbCrMtx, 9, 0),
        ARRAY(absYCbCrMtxBase, 9, 0),
        ARRAY(absYCbCrMtxDeltaA, 9, 0),
        ARRAY(absYCbCrMtxDeltaD, 9, 0),
        ARRAY(absYCbCrMtxDeltaF, 9, 0),
        ARRAY(absYCbCrMtxDeltaSt, 9, 0),
        ARRAY(absAutoYCbCrMtxBlendRatio, 4, 0),
        ARRAY(absCaptureYCbCrMtxBlendRatio, 4, 0),
        ARRAY(absPresetWhiteBalanceD55, 3, 0),
        ARRAY(absPresetWhiteBalanceCloud, 3, 0),
        ARRAY(absPresetWhiteBalanceA, 3, 0),
        ARRAY(absPresetWhiteBalanceSt, 3, 0),
        ARRAY(absPresetWhiteBalanceShade, 3, 0),
        ARRAY(absPresetWhiteBalanceF6, 3, 0),
        ARRAY(absPresetWhiteBalanceF8, 3, 0),
        ARRAY(absPresetWhiteBalanceF10, 3, 0),
        ARRAY(absPresetWhiteBalanceFA, 3, 0),
        ARRAY(absPresetWhiteBalance2500K, 3, 0),
        ARRAY(absPresetWhiteBalance3200K, 3, 0),
        ARRAY(absPresetWhiteBalance4500K, 3, 0),
        ARRAY(absPresetWhiteBalance5500K, 3, 0),
        ARRAY(absPresetWhiteBalance6000K, 3, 0),
        ARRAY(absPresetWhiteBalance6500K, 3, 0),
        ARRAY(absPresetWhiteBalance8500K, 3, 0),
        ARRAY(hdcmCompFunc, 8, 0),
        ARRAY(hdcmBlendFunc_bright, 29, 0),
        ARRAY(hdcmBlendFunc_dark, 29, 0),
        ARRAY(wdrGcMap, 7, 0),
        ARRAY(wdrBrMap, 7, 0),
        ARRAY(wdrDgMap, 7, 0),
        ARRAY(wdrGammaMap, 21, 0),
        ARRAY(wdrBc1Map, 7, 0),
        ARRAY(wdrBc1LvMap, 7, 0),
        ARRAY(wdrBc2Map, 7, 0),
        ARRAY(wdrYGain, 4, 32),
        ARRAY(wdrIlLPFSz, 2, 9),
        ARRAY(wdrIlLPFCoef, 64, 128),
        ARRAY(atrControlPoints, 20, 0),
        ARRAY(wdrEffectivePixelsArea, 4, 0),
        ARRAY(LibTestMatrix, 9, 0),
    };
#undef ARRAY
    for (auto const& a : arrays)
    {
        EXPECT_EQ(a.actual.size(), a.count) << a.name;
        // Runs over the real length, so each element is checked even when that length no longer
        // matches the expected count.
        for (size_t i = 0; i < a.actual.size(); ++i)
            EXPECT_EQ(a.actual[i], a.expected) << a.name << "[" << i << "]";
    }
}

template <typename T>
void Bump(T& v)
{
    // A bool needs its own case, since adding 1 to true and converting back gives true again and
    // the field would not change. An enumeration goes through int, so a colour space of -1 becomes
    // 0. Integers are converted back after the sum, and even one that wraps differs from its old
    // value.
    if constexpr (std::is_same_v<T, bool>)
        v = !v;
    else if constexpr (std::is_enum_v<T>)
        v = T(int(v) + 1);
    else
        v = T(v + 1);
}

template <typename T>
void BumpAt(T& v, int)
{
    // The scalar overload ignores the index so that both kinds of field can be called alike. For
    // an array argument the overload below is more specialised and is chosen.
    Bump(v);
}

template <typename T, size_t N>
void BumpAt(T (&a)[N], int k)
{
    // k must stay below N; the callers loop up to the count from ElementsOf, which is the same
    // extent.
    Bump(a[k]);
}

template <typename T>
constexpr int ElementsOf()
{
    // An array counts as its extent and a scalar as 1, so the same inner loop visits each element
    // or runs once. Multi-dimensional arrays would need more, as only the first extent is taken.
    if constexpr (std::is_array_v<T>)
        return int(std::extent_v<T>);
    else
        return 1;
}

// One row per member of Parameter: the name for messages, the number of elements, and a function
// that changes element k of that member in whichever Parameter it is given.
struct FieldCase
{
    char const* name;
    int elements;
    void (*bump)(Parameter&, int);
};

// The lambda captures nothing and so converts to a plain function pointer. Its body picks the
// right BumpAt overload when compiled, so the table needs no type information at run time.
#define FIELD(f) Field(#f, ElementsOf<decltype(Parameter::f)>(), [](Parameter& p, int k) { BumpAt(p.f, k); })

FieldCase Field(char const* name, int elements, void (*bump)(Parameter&, int))
{
    return FieldCase{name, elements, bump};
}

// Every compared field; the 2-D table and sorvikAdj have tests of their own.
const FieldCase kFields[] = {
    FIELD(MaxApertureValue),
    FIELD(FocalLength),
    FIELD(isAsShot),
    FIELD(colorMode),
    FIELD(colorSpace),
    FIELD(colorSpaseUserSetting),
    FIELD(modelID),
    FIELD(chipID),
    FIELD(paramStyle),
    FIELD(DigitalClamp),
    FIELD(DigitalAEGain),
    FIELD(AutoLevelBalance),
    FIELD(LevelBalance),
    FIELD(AutoWhiteBalance),
    FIELD(WhiteBalance),
    FIELD(demoGApComGain),
    FIELD(demoGApComThreshold),
    FIELD(demoDiagonalGApComGain),
    FIELD(demoDiagonalGApComThreshold),
    FIELD(demoYApComGain),
    FIELD(demoYApComThreshold),
    FIELD(demoYApComKneeGain),
    FIELD(demoYApComKneeThreshold),
    FIELD(demoCorrelationGain),
    FIELD(demoCorrelationThreshold),
    FIELD(demoCorrelationCompensate),
    FIELD(demoZipperReduction),
    FIELD(demoGAttenuation),
    FIELD(demoChromaInterpolationGain),
    FIELD(demoChromaBalance),
    FIELD(demoArtefactReductionGain),
    FIELD(demoSensorFormat),
    FIELD(SepiaChroma),
    FIELD(absLinearMtx),
    FIELD(absOptionalLinearMtx),
    FIELD(absYMtx),
    FIELD(absMainGamma),
    FIELD(absYGamma),
    FIELD(absCaptureChromaDefMtx),
    FIELD(absChromaDefMtxBase),
    FIELD(absChromaDefMtxDeltaA),
    FIELD(absChromaDefMtxDeltaD),
    FIELD(absChromaDefMtxDeltaF),
    FIELD(absChromaDefMtxDeltaSt),
    FIELD(absAutoChromaMtxBlendRatio),
    FIELD(absCaptureChromaMtxBlendRatio),
    FIELD(absDrawThrough),
    FIELD(absDrawCenter),
    FIELD(absDrawLevelHalfRadius),
    FIELD(absDrawLevelQuarterRadius),
    FIELD(absDrawLevelZeroDistance),
    FIELD(absDrawGain),
    FIELD(absSaturationDrawGain),
    FIELD(absDrawCbCrOffset),
    FIELD(absCaptureYCbCrMtx),
    FIELD(absYCbCrMtxBase),
    FIELD(absYCbCrMtxDeltaA),
    FIELD(absYCbCrMtxDeltaD),
    FIELD(absYCbCrMtxDeltaF),
    FIELD(absYCbCrMtxDeltaSt),
    FIELD(absAutoYCbCrMtxBlendRatio),
    FIELD(absCaptureYCbCrMtxBlendRatio),
    FIELD(absYHighChromaSuppressGain),
    FIELD(absYHighChromaSuppressThreshold),
    FIELD(absYLowChromaSuppressGain),
    FIELD(absYLowChromaSuppressThreshold),
    FIELD(absPresetWhiteBalanceD55),
    FIELD(absPresetWhiteBalanceCloud),
    FIELD(absPresetWhiteBalanceA),
    FIELD(absPresetWhiteBalanceSt),
    FIELD(absPresetWhiteBalanceShade),
    FIELD(absPresetWhiteBalanceF6),
    FIELD(absPresetWhiteBalanceF8),
    FIELD(absPresetWhiteBalanceF10),
    FIELD(absPresetWhiteBalanceFA),
    FIELD(absPresetWhiteBalance2500K),
    FIELD(absPresetWhiteBalance3200K),
    FIELD(absPresetWhiteBalance4500K),
    FIELD(absPresetWhiteBalance5500K),
    FIELD(absPresetWhiteBalance6000K),
    FIELD(absPresetWhiteBalance6500K),
    FIELD(absPresetWhiteBalance8500K),
    FIELD(hdcmEnable),
    FIELD(hdcmNodeUpGain),
    FIELD(hdcmSmWidth),
    FIELD(hdcmStartComp),
    FIELD(hdcmEndComp),
    FIELD(hdcmStartCompM1EV),
    FIELD(hdcmEndCompM1EV),
    FIELD(hdcmStartCompM2EV),
    FIELD(hdcmEndCompM2EV),
    FIELD(hdcmEraseLevel),
    FIELD(hdcmThR),
    FIELD(hdcmThG),
    FIELD(hdcmThB),
    FIELD(hdcmYBend),
    FIELD(hdcmYEnd),
    FIELD(hdcmYEndFinal),
    FIELD(hdcmTCSRate),
    FIELD(hdcmCompFunc),
    FIELD(hdcmBlendFunc_bright),
    FIELD(hdcmBlendFunc_dark),
    FIELD(bsnrEnable),
    FIELD(cnrEnable),
    FIELD(bsnrClpOfst),
    FIELD(bsnrClpGr),
    FIELD(bsnrClpR),
    FIELD(bsnrClpB),
    FIELD(bsnrClpGb),
    FIELD(bsnrThreshP0),
    FIELD(bsnrThreshP1),
    FIELD(bsnrThreshTh0),
    FIELD(bsnrThreshGain),
    FIELD(bsnrSigmaEpR),
    FIELD(bsnrSigmaEpG),
    FIELD(bsnrSigmaEpB),
    FIELD(bsnrHighGainR),
    FIELD(bsnrHighGainG),
    FIELD(bsnrHighGainB),
    FIELD(bsnrHighLimitR),
    FIELD(bsnrHighLimitG),
    FIELD(bsnrHighLimitB),
    FIELD(bsnrBrendLThreshGr),
    FIELD(bsnrBrendLThreshR),
    FIELD(bsnrBrendLThreshB),
    FIELD(bsnrBrendLThreshGb),
    FIELD(bsnrBrendLLThreshGr),
    FIELD(bsnrBrendLLThreshR),
    FIELD(bsnrBrendLLThreshB),
    FIELD(bsnrBrendLLThreshGb),
    FIELD(cnrClpR),
    FIELD(cnrClpG),
    FIELD(cnrClpB),
    FIELD(cnrThreshCr),
    FIELD(cnrThreshCb),
    FIELD(cnrThreshMask),
    FIELD(wdrEnable),
    FIELD(wdrLvAuto),
    FIELD(wdrModeAuto),
    FIELD(wdrLvCapture),
    FIELD(wdrModeCapture),
    FIELD(wdrGcMap),
    FIELD(wdrBrMap),
    FIELD(wdrDgMap),
    FIELD(wdrGammaMap),
    FIELD(wdrBc1Map),
    FIELD(wdrBc1LvMap),
    FIELD(wdrBc2Map),
    FIELD(wdrYGain),
    FIELD(wdrLinearWhitePoint),
    FIELD(wdrLinearRAWMax),
    FIELD(wdrSCComp),
    FIELD(wdrIlDecCoef),
    FIELD(wdrIlLPFSz),
    FIELD(wdrIlLPFCoef),
    FIELD(wdrIlLPFEpCoef),
    FIELD(wdrIlLPFEpLPFA),
    FIELD(wdrIlLPFEpLPFB),
    FIELD(wdrUpEpCoef),
    FIELD(wdrAnaDecCoef),
    FIELD(wdrTcGc),
    FIELD(wdrTcInitExD),
    FIELD(wdrTcInitExH),
    FIELD(wdrTcInitBr),
    FIELD(wdrTcYD),
    FIELD(wdrTcYH),
    FIELD(wdrTcYM),
    FIELD(wdrTcBrLv),
    FIELD(wdrTcBendD),
    FIELD(wdrTcBendH),
    FIELD(wdrStcKInput),
    FIELD(wdrStcKOutput),
    FIELD(wdrStcSatInput),
    FIELD(wdrStcSTDKInput),
    FIELD(wdrStcSTDKOutput),
    FIELD(wdrStcSTDSatInput),
    FIELD(wdrDg),
    FIELD(wdrCpMaxGain),
    FIELD(wdrCpBc1),
    FIELD(wdrCpBc1Lv),
    FIELD(wdrCpBc2),
    FIELD(wdrIlYH),
    FIELD(wdrIlYD),
    FIELD(wdrCpMaxGainAuto),
    FIELD(atrControlPoints),
    FIELD(wdrFlash),
    FIELD(wdrISOSpeedRatings),
    FIELD(wdrEffectivePixelsArea),
    FIELD(LibTest1),
    FIELD(LibTest2),
    FIELD(LibTestMatrix),
};
#undef FIELD

TEST(Parameter, EveryElementOfEveryFieldIsComparedAndCopied)
{
    const Parameter base("base");
    // Two records with different names must be equal to begin with. Without this, the inequality
    // checks below would hold for all fields whether they were compared or not.
    ASSERT_TRUE(Parameter("other") == base);
    for (FieldCase const& c : kFields)
        for (int k = 0; k < c.elements; ++k)
        {
            // A new record for each element keeps the changes from piling up, so a detected
            // difference can come only from the element just bumped.
            Parameter changed("changed");
            c.bump(changed, k);
            // equal, != and == are all tried, the last with the operands swapped, so an operator
            // that disagrees with the others is reported as well.
            if (changed.equal(base) || !(changed != base) || base == changed)
                ADD_FAILURE() << c.name << "[" << k << "] not compared";

            // The copy check relies on the comparison proved just before: if element k were not
            // compared, a copy without it would still look equal, but the first failure would
            // already have been reported.
            Parameter assigned("assigned");
            assigned = changed;
            const Parameter copied(changed);
            if (!(assigned == changed) || !(copied == changed))
                ADD_FAILURE() << c.name << "[" << k << "] not copied";
        }
}

TEST(Parameter, NameIsCopiedButNeverCompared)
{
    Parameter first("first");
    Parameter second("second");
    // Both records get the same change, so they differ in name alone. A name that took part in the
    // comparison would make them unequal.
    second.absMainGamma[100] = 77;
    first.absMainGamma[100] = 77;
    EXPECT_TRUE(first == second);

    Parameter target("target");
    // The name travels with the data in assignment and in copy construction, although equality
    // takes no account of it.
    target = first;
    EXPECT_EQ(target.myName, "first");
    const Parameter copy(second);
    EXPECT_EQ(copy.myName, "second");
}

TEST(Parameter, SorvikAdjIsComparedAndCopiedAsAPointer)
{
    SorvikAdj one;
    // twin has the same contents as one at another address, so the inequality below can come only
    // from comparing pointers.
    SorvikAdj twin(one);
    Parameter a("a"), b("b");
    // Two Parameters point at one stack object, and copies add more. This works only because
    // Parameter does not own its sorvikAdj; a destructor that deleted it would crash this test.
    a.sorvikAdj = &one;
    b.sorvikAdj = &one;
    EXPECT_TRUE(a == b);
    b.sorvikAdj = &twin;
    EXPECT_TRUE(a != b);

    Parameter c("c");
    c = a;
    EXPECT_EQ(c.sorvikAdj, &one);
    const Parameter d(b);
    EXPECT_EQ(d.sorvikAdj, &twin);
}

// A rySize x bySize table whose nodes all differ: ry = seed + 250i + j, by = seed - i - 2j.
Lut2D* MakeTable(int rySize, int bySize, int seed)
{
    // The table is allocated here and handed to the caller, which stores it in a Parameter. Seed 7
    // at i = 2, j = 1 gives ry = 508 and by = 3. On the 129 x 129 grid the largest ry is seed +
    // 32128, so seeds above 639 would no longer fit in 16 bits.
    Lut2D* t = new Lut2D();
    EXPECT_EQ(t->initialize(rySize, bySize), ErrorNone);
    for (int i = 0; i < rySize; ++i)
        for (int j = 0; j < bySize; ++j)
            t->setGridPoint(
                i, j, RyByDy{int16_t(seed + 250 * i + j), int16_t(seed - i - 2 * j), int16_t(1000 + j)});
    return t;
}

Lut2D* MakeUniformTable(int size)
{
    // With the same value at each node, position and grid size have no influence on the contents,
    // which the size test needs.
    Lut2D* t = new Lut2D();
    EXPECT_EQ(t->initialize(size, size), ErrorNone);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            t->setGridPoint(i, j, RyByDy{5, -5, 1024});
    return t;
}

TEST(Parameter, TablesCompareOnRyAndByOverTheFirstRecordsGrid)
{
    enum Change
    {
        NoTable,
        OnlyFirst,
        OnlySecond,
        Same,
        Dy,
        Hue,
        RyLast,
        ByFirst,
        SecondLarger,
        SecondSmaller,
    };
    // Each row pairs one change to otherwise equal tables with the expected answer. Differences in
    // dy and hue are ignored, while those in ry and by count.
    const struct
    {
        Change change;
        bool equal;
    } cases[] = {
        {NoTable, true},        {OnlyFirst, false}, {OnlySecond, false},
        {Same, true},           {Dy, true},         {Hue, true},
        {RyLast, false},        {ByFirst, false},   {SecondLarger, true},
        {SecondSmaller, false},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(int(c.change));
        Parameter a("a"), b("b");
        // OnlyFirst and OnlySecond put a table on one side alone, which must make the records
        // unequal in either direction; with no table on both sides they are equal.
        if (c.change != NoTable && c.change != OnlySecond)
            a.absCameraCbCr2D = MakeTable(129, 129, 7);
        if (c.change != NoTable && c.change != OnlyFirst)
            b.absCameraCbCr2D = MakeTable(129, 129, 7);
        switch (c.change)
        {
        case Dy:
            b.absCameraCbCr2D->lut2d[4000].dy = 1;
            break;
        case Hue:
            b.absCameraCbCr2D->lut2d[4000].hue = 1;
            break;
        case RyLast:
            // The last node, index 16640, held ry = 7 + 32000 + 128 = 32135. Changing it shows
            // that the comparison reaches the end of the grid.
            b.absCameraCbCr2D->lut2d[129 * 129 - 1].ry = 1;
            break;
        case ByFirst:
            // The first node's by was 7, the seed itself. Together with the ry case this covers
            // both compared components and both ends of the table.
            b.absCameraCbCr2D->lut2d[0].by = 1;
            break;
        case SecondLarger:
            // Only a's 3 x 3 grid points are looked at, and at the same (i, j) in b.
            delete a.absCameraCbCr2D;
            // The node values depend on i, j and the seed but not on the size, so a 3 x 3 table
            // matches the corner of the 129 x 129 one. The old table is deleted first because
            // storing a raw pointer frees nothing.
            a.absCameraCbCr2D = MakeTable(3, 3, 7);
            break;
        case SecondSmaller:
            // Uniform tables agree on every node b has, so only the sizes can tell them apart.
            delete a.absCameraCbCr2D;
            delete b.absCameraCbCr2D;
            a.absCameraCbCr2D = MakeUniformTable(129);
            b.absCameraCbCr2D = MakeUniformTable(3);
            break;
        default:
            break;
        }
        // The left operand sets the grid, so the order matters once the sizes differ: the same
        // pair of sizes is equal as 3 against 129 and unequal as 129 against 3.
        EXPECT_EQ(a.equal(b), c.equal);
        EXPECT_EQ(a != b, !c.equal);
    }
}

TEST(Parameter, AssignmentNeverCreatesATableButMayDestroyOne)
{
    // Table sizes (0: none) before the assignment and the target's size after it.
    const struct
    {
        // A target without a table stays without one, even from a source that has one. A source
        // without a table removes the target's, and where both have one the target takes the
        // source's size.
        int target;
        int source;
        int after;
    } cases[] = {
        {0, 0, 0}, {0, 129, 0}, {129, 0, 0}, {129, 129, 129}, {3, 129, 129}, {129, 3, 3},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.target << " <- " << c.source);
        Parameter target("target"), source("source");
        // The default is 6, so this value shows that the plain fields are assigned whatever
        // becomes of the tables.
        source.hdcmThG = 9;
        if (c.target != 0)
            target.absCameraCbCr2D = MakeTable(c.target, c.target, 100);
        if (c.source != 0)
            source.absCameraCbCr2D = MakeTable(c.source, c.source, -200);
        // Remembered to tell reuse from replacement. When the source has no table the object
        // behind this pointer is destroyed, so that branch must not look through it.
        Lut2D* const kept = target.absCameraCbCr2D;

        target = source;
        EXPECT_EQ(target.hdcmThG, 9);
        if (c.after == 0)
        {
            EXPECT_EQ(target.absCameraCbCr2D, nullptr);
            // From 0 <- 129 the two remain unequal right after the assignment, because only the
            // source has a table; the other rows that end without a table compare equal.
            EXPECT_EQ(target == source, c.source == 0);
            continue;
        }
        // The same Lut2D object is resized and refilled, so pointers to the target's table stay
        // valid even from 3 to 129 and back down.
        ASSERT_EQ(target.absCameraCbCr2D, kept);
        EXPECT_EQ(kept->rySize, c.after);
        EXPECT_EQ(kept->bySize, c.after);
        EXPECT_TRUE(*kept == *source.absCameraCbCr2D);
        EXPECT_TRUE(target == source);
        // The contents were copied, not shared.
        source.absCameraCbCr2D->lut2d[0].ry = 1234;
        // Node 0 of the source was its seed, -200. Seeing that value after the source's node
        // became 1234 proves separate storage.
        EXPECT_EQ(kept->lut2d[0].ry, -200);
    }
}

TEST(Parameter, CopyConstructionHasNoTable)
{
    Parameter source("source");
    source.absCameraCbCr2D = MakeTable(129, 129, 0);
    // The last element of a plain array, 128 by default, shows that the rest of the record is
    // copied even though the table is left behind.
    source.wdrIlLPFCoef[63] = 1;
    const Parameter copy(source);
    EXPECT_EQ(copy.absCameraCbCr2D, nullptr);
    EXPECT_EQ(copy.wdrIlLPFCoef[63], 1);
    // A copy of a record with a table is not equal to its source. Code that needs the table in a
    // copy has to create one first and then assign.
    EXPECT_TRUE(copy != source);
}

TEST(Parameter, CountersCountConstructionsNotAssignments)
{
    // The counters are static and other tests raise them too, so only differences from these
    // starting values mean something.
    const int32_t named = Parameter::calledNumber;
    const int32_t copied = Parameter::calledCopyNumber;
    Parameter a("a");
    Parameter b("");
    EXPECT_EQ(Parameter::calledNumber - named, 2);
    const Parameter c(a);
    EXPECT_EQ(Parameter::calledCopyNumber - copied, 1);
    b = c;
    a = b;
    // After one copy construction and two assignments the first counter still shows the two named
    // constructions, so a copy is counted in its own counter alone.
    EXPECT_EQ(Parameter::calledNumber - named, 2);
    EXPECT_EQ(Parameter::calledCopyNumber - copied, 1);
}

TEST(Parameter, SelfAssignmentKeepsTheTable)
{
    Parameter p("self");
    p.absCameraCbCr2D = MakeTable(129, 129, 5);
    p.absYGamma[3] = 33;
    // The pointer must be unchanged afterwards. An assignment that released or cleared the
    // target's table first would lose the only source it has.
    Lut2D* const table = p.absCameraCbCr2D;
    Parameter& alias = p;
    p = alias;
    ASSERT_EQ(p.absCameraCbCr2D, table);
    // The last node still holds 5 + 32000 + 128 = 32133, so the contents survived along with the
    // table's address.
    EXPECT_EQ(table->lut2d[129 * 129 - 1].ry, 5 + 250 * 128 + 128);
    EXPECT_EQ(p.absYGamma[3], 33);
    EXPECT_EQ(p.myName, "self");
}

} // namespace
