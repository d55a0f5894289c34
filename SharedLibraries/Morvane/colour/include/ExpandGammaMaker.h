#ifndef MORVANE_EXPANDGAMMAMAKER_H
#define MORVANE_EXPANDGAMMAMAKER_H

#include "MorvaneTypes.h"

#include <vector>

namespace tavu_morvane
{

// Builds the colour stage's 65536-entry main and Y gamma tables (entry v + 32768 for sample v) from the
// camera's 512-point curves: 16 table units per curve unit, 16 inputs per curve point.
class ExpandGammaMaker
{
public:
    ExpandGammaMaker();
    ~ExpandGammaMaker();
    ExpandGammaMaker(ExpandGammaMaker const&) = delete;

    error_t Init();

    int SetMainGamma(short* newAbsMainGamma);
    int SetNormalMainGamma(short* newAbsNormalMainGamma);
    int SetYGamma(short* newAbsYGamma);

    // Each returns 0, or -1 without writing when Init has not run or the curve is missing.
    int GetNormalMainGamma(short* univMainGamma1D);
    int GetExpandMainGamma(short* univMainGamma1D);
    int GetNormalYGamma(short* univYGamma1D, short* absFinalContrast, short* absYLowestContrast,
                        short* absYHighestContrast, int userContrast);
    // Camera values that would stretch the built-in curve out of its range (or divide by zero) give the
    // normal Y gamma instead.
    int GetDynamicYGamma(short* univYGamma1D, short* absFinalContrast, short* absYLowestContrast,
                         short* absYHighestContrast, int userContrast, short YBend, short YEnd,
                         short YEndFinal);
    int GetExpandYGamma(short* univYGamma1D, short* absFinalContrast, short* absYLowestContrast,
                        short* absYHighestContrast, int userContrast);

    void From512To96(std::vector<short> const& abs512, std::vector<unsigned short>& old96);
    void From512To80(std::vector<short> const& abs512, std::vector<unsigned short>& old80);
    void ReadFixedYGamma(std::vector<unsigned short>& fixed_gamma);
    void OriginalVenlowMainGammaCode(std::vector<unsigned short> const& main_gamma,
                                     std::vector<unsigned short>& answer);
    void OriginalVenlowYGammaCode(std::vector<unsigned short> const& yGamOrg,
                                  std::vector<unsigned short> const& yGamFix,
                                  std::vector<unsigned short>& answer);
    // 0, or -1 without writing when YBend, YEnd, YEndFinal do not give a stretch inside the curve.
    int OriginalVenlowDynamicYGammaCode(std::vector<unsigned short> const& y_gamma,
                                        std::vector<unsigned short>& answer, short YBend, short YEnd,
                                        short YEndFinal);
    static double splineFunc(int index, int smPointDown, double a, double b, double c, double d);

    ExpandGammaMaker& operator=(ExpandGammaMaker const& obj);
    bool Equal(ExpandGammaMaker const& obj) const;
    bool operator==(ExpandGammaMaker const& obj) const { return Equal(obj); }
    bool operator!=(ExpandGammaMaker const& obj) const { return !Equal(obj); }

    // The built-in Y curve of the dynamic Y gamma.
    static const short fixedExpandYGammaTable[512];

    short* absMainGamma;
    short* absNormalMainGamma;
    short* absYGamma;
    short originalMain[4096];
    short sRGB[16385];
    std::vector<unsigned short>* old96main;
    std::vector<short>* gamma_main;
    std::vector<unsigned short>* main_answer;
    std::vector<unsigned short>* old80y;
    std::vector<short>* y_gamma;
    std::vector<unsigned short>* fixed_y_gamma;
    std::vector<unsigned short>* y_answer;

private:
    void releaseVectors();
    bool ready() const;
    void contrastAndTable(short* univYGamma1D, short* absFinalContrast, short const* absYLowestContrast,
                          short const* absYHighestContrast, int userContrast);
};

} // namespace tavu_morvane

#endif
