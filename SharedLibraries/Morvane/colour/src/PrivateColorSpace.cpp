#include "PrivateColorSpace.h"

#include "ColorConvertKernels.h"

namespace tavu_morvane
{

using namespace colourkernels;

namespace
{

LabTables PrivateLabTables()
{
    return {PrivateColorSpace::gamma22, PrivateColorSpace::XtoFX, PrivateColorSpace::YtoFY,
            PrivateColorSpace::ZtoFZ, PrivateColorSpace::YtoL};
}

InverseLabTables PrivateInverseLabTables()
{
    return {PrivateColorSpace::LtoFY, PrivateColorSpace::FXtoX, PrivateColorSpace::FYtoY,
            PrivateColorSpace::FZtoZ, PrivateColorSpace::invGamma22};
}

} // namespace

void PrivateColorSpace::Wide65RGBTosRGB8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                            int ey, unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, rgb8, {3, inR->Width(), 0, 2}, kWideTosRGB, gamma22,
                   invSGamma8shift6);
}

void PrivateColorSpace::Wide65RGBTosRGB8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                            int ey, unsigned char* bgr8)
{
    PrepareGammas();
    // Rows padded up to a multiple of four pixels of the rectangle's width.
    const int pad = (4 - (ex - bx + 1) % 4) % 4;
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, bgr8, {3, inR->Width() + pad, 2, 0}, kWideTosRGB, gamma22,
                   invSGamma8shift6);
}

void PrivateColorSpace::Wide65RGBTosRGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                          unsigned short* rgb16)
{
    PrepareGammas();
    WorkingToRGB16(inR, inG, inB, bx, by, ex, ey, rgb16, kWideTosRGB, gamma22, invSGamma16);
}

void PrivateColorSpace::Wide65RGBToAdobeRGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                              int ey, unsigned short* rgb16)
{
    PrepareGammas();
    WorkingToRGB16(inR, inG, inB, bx, by, ex, ey, rgb16, kWideToAdobeA, gamma22, invGamma2216);
}

void PrivateColorSpace::Wide65RGBToWide50RGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                               int ey, unsigned short* rgb16)
{
    PrepareGammas();
    WorkingToRGB16(inR, inG, inB, bx, by, ex, ey, rgb16, kWideToWide50, gamma22, invGamma2216);
}

void PrivateColorSpace::Wide65RGBToLab16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         unsigned short* lab16)
{
    PrepareGammas();
    WorkingToLab16(inR, inG, inB, bx, by, ex, ey, lab16, PrivateLabTables());
}

void PrivateColorSpace::Wide65RGBTosRGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToShift8(inR, inG, inB, bx, by, ex, ey, rgb8, kWideTosRGB, gamma22, invSGamma);
}

void PrivateColorSpace::Wide65RGBToAdobeRGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                             int ey, unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToShift8(inR, inG, inB, bx, by, ex, ey, rgb8, kWideToAdobeA, gamma22, invGamma22);
}

void PrivateColorSpace::Wide65RGBToWide50RGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                              int ey, unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToShift8(inR, inG, inB, bx, by, ex, ey, rgb8, kWideToWide50, gamma22, invGamma22);
}

void PrivateColorSpace::Wide65RGBToLab8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                        unsigned char* lab8)
{
    PrepareGammas();
    WorkingToLab8(inR, inG, inB, bx, by, ex, ey, lab8, PrivateLabTables());
}

void PrivateColorSpace::sRGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG, Plane* outB,
                                          int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB16IntoWorking(rgb16, outR, outG, outB, bx, by, ex, ey, kSRGBToWide, sGamma, invGamma22);
}

void PrivateColorSpace::AdobeRGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG,
                                              Plane* outB, int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB16IntoWorking(rgb16, outR, outG, outB, bx, by, ex, ey, kAdobeToWide, gamma22, invGamma22);
}

void PrivateColorSpace::Wide50RGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG,
                                               Plane* outB, int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB16IntoWorking(rgb16, outR, outG, outB, bx, by, ex, ey, kWide50ToWide, gamma22, invGamma22);
}

void PrivateColorSpace::sRGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB,
                                         int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB8IntoWorking(rgb8, outR, outG, outB, bx, by, ex, ey, kSRGBToWide, sGamma, invGamma22);
}

void PrivateColorSpace::AdobeRGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB,
                                             int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB8IntoWorking(rgb8, outR, outG, outB, bx, by, ex, ey, kAdobeToWide, gamma22, invGamma22);
}

void PrivateColorSpace::Wide50RGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG,
                                              Plane* outB, int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB8IntoWorking(rgb8, outR, outG, outB, bx, by, ex, ey, kWide50ToWide, gamma22, invGamma22);
}

void PrivateColorSpace::sYCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB,
                                         int bx, int by, int ex, int ey)
{
    PrepareGammas();
    YCC8IntoWorking(ycc8, outR, outG, outB, bx, by, ex, ey, kSRGBToWide, sGamma, invGamma22);
}

void PrivateColorSpace::AdobeYCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB,
                                             int bx, int by, int ex, int ey)
{
    PrepareGammas();
    YCC8IntoWorking(ycc8, outR, outG, outB, bx, by, ex, ey, kAdobeToWide, gamma22, invGamma22);
}

void PrivateColorSpace::Wide50YCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG,
                                              Plane* outB, int bx, int by, int ex, int ey)
{
    PrepareGammas();
    YCC8IntoWorking(ycc8, outR, outG, outB, bx, by, ex, ey, kWide50ToWide, gamma22, invGamma22);
}

void PrivateColorSpace::Lab16ToWide65RGB(unsigned short const* lab16, Plane* outR, Plane* outG, Plane* outB,
                                         int bx, int by, int ex, int ey)
{
    PrepareGammas();
    Lab16IntoWorking(lab16, outR, outG, outB, bx, by, ex, ey, PrivateInverseLabTables());
}

void PrivateColorSpace::Lab8ToWide65RGB(unsigned char const* lab8, Plane* outR, Plane* outG, Plane* outB,
                                        int bx, int by, int ex, int ey)
{
    PrepareGammas();
    Lab8IntoWorking(lab8, outR, outG, outB, bx, by, ex, ey, PrivateInverseLabTables());
}

void PrivateColorSpace::Wide65RGBTosYCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         unsigned char* ycc8)
{
    PrepareGammas();
    WorkingToYCC8(inR, inG, inB, bx, by, ex, ey, ycc8, kWideTosRGB, gamma22, invSGamma);
}

void PrivateColorSpace::Wide65RGBToAdobeYCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                             int ey, unsigned char* ycc8)
{
    PrepareGammas();
    WorkingToYCC8(inR, inG, inB, bx, by, ex, ey, ycc8, kWideToAdobeA, gamma22, invGamma22);
}

void PrivateColorSpace::Wide65RGBToWide50YCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                              int ey, unsigned char* ycc8)
{
    PrepareGammas();
    WorkingToYCC8(inR, inG, inB, bx, by, ex, ey, ycc8, kWideToWide50, gamma22, invGamma22);
}

void PrivateColorSpace::Wide65RGBTosYCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                          unsigned short* ycc16)
{
    PrepareGammas();
    WorkingToYCC16(inR, inG, inB, bx, by, ex, ey, ycc16, kWideTosRGB, gamma22, invSGamma);
}

void PrivateColorSpace::Wide65RGBToAdobeYCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                              int ey, unsigned short* ycc16)
{
    PrepareGammas();
    WorkingToYCC16(inR, inG, inB, bx, by, ex, ey, ycc16, kWideToAdobeA, gamma22, invGamma22);
}

void PrivateColorSpace::Wide65RGBToWide50YCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                               int ey, unsigned short* ycc16)
{
    PrepareGammas();
    WorkingToYCC16(inR, inG, inB, bx, by, ex, ey, ycc16, kWideToWide50, gamma22, invGamma22);
}

} // namespace tavu_morvane
