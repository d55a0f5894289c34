#ifndef MORVANE_COLORSPACE_H
#define MORVANE_COLORSPACE_H

#include "Plane.h"

namespace tavu_morvane
{

// 8-bit codes (0..255) of the 563/256 power-curve encoding of a signed linear 2.14 value; filled with the
// ColorSpace set and read at index value + 32768.
extern short invGamma22shift6[65536];

// Conversions between the working space (Wide65 RGB: wide-gamut primaries, D65 white, 563/256 power
// curve, 0..16383 with 16384 = 1.0) and sRGB, Adobe RGB, Wide50 RGB, Lab and YCC images. Every transfer
// curve is a 65536-entry table; the matrices are Q13 integers. The tables are read directly by other
// parts of the system, which rely on PrepareGammas having run at start-up.
class ColorSpace
{
public:
    ColorSpace() = delete;

    // Signed index (entry value + 32768), 2.14 values.
    static short gamma22[65536];
    static short invGamma22[65536];
    static short invSGamma[65536];
    static short invSGamma8shift6[65536];
    static short sGamma[65536];
    static short FXtoX[65536];
    static short FYtoY[65536];
    static short FZtoZ[65536];
    // Unsigned 2.14 index.
    static short XtoFX[65536];
    static short YtoFY[65536];
    static short ZtoFZ[65536];
    static unsigned short YtoL[65536];
    // Unsigned full-scale index (65535 = 1.0); LtoFY reads the 16-bit L* code.
    static short LtoFY[65536];
    static unsigned short sGamma16[65536];
    static unsigned short gamma2216[65536];
    static unsigned short invSGamma16[65536];
    static unsigned short invGamma2216[65536];

    // Set once the whole set (and invGamma22shift6) is filled; never cleared.
    static bool prepared;
    static void PrepareGammas();

    // Working space to RGB and Lab buffers. Rows of the buffers are the planes' _width long.
    static void Wide65RGBTosRGB8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                    unsigned char* rgb8);
    static void Wide65RGBToAdobeRGB8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                        unsigned char* rgb8);
    static void Wide65RGBTosRGBA8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                     unsigned char* rgba8);
    static void Wide65RGBToAdobeRGBA8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         unsigned char* rgba8);
    // Rows of (width + (ex - bx + 1) mod 4) pixels.
    static void Wide65RGBTosRGB8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                    unsigned char* bgr8);
    static void Wide65RGBToAdobeRGB8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                        unsigned char* bgr8);
    static void Wide65RGBTosRGBA8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                     unsigned char* bgra8);
    static void Wide65RGBToAdobeRGBA8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         unsigned char* bgra8);
    static void Wide65RGBTosRGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                  unsigned short* rgb16);
    static void Wide65RGBToAdobeRGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                      unsigned short* rgb16);
    static void Wide65RGBToWide50RGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                       unsigned short* rgb16);
    static void Wide65RGBToLab16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                 unsigned short* lab16);
    static void Wide65RGBTosRGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                 unsigned char* rgb8);
    static void Wide65RGBToAdobeRGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                     unsigned char* rgb8);
    static void Wide65RGBToWide50RGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                      unsigned char* rgb8);
    static void Wide65RGBToLab8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                unsigned char* lab8);

    // Images into the working space; every output sample lies in 0..16383.
    static void sRGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG, Plane* outB, int bx,
                                  int by, int ex, int ey);
    static void AdobeRGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG, Plane* outB,
                                      int bx, int by, int ex, int ey);
    static void Wide50RGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG, Plane* outB,
                                       int bx, int by, int ex, int ey);
    static void Lab16ToWide65RGB(unsigned short const* lab16, Plane* outR, Plane* outG, Plane* outB, int bx,
                                 int by, int ex, int ey);
    static void sRGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                 int by, int ex, int ey);
    static void AdobeRGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                     int by, int ex, int ey);
    static void Wide50RGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB,
                                      int bx, int by, int ex, int ey);
    static void Lab8ToWide65RGB(unsigned char const* lab8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                int by, int ex, int ey);
    static void sYCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                 int by, int ex, int ey);
    static void AdobeYCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                     int by, int ex, int ey);
    static void Wide50YCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB,
                                      int bx, int by, int ex, int ey);

    // In place: (Cr, Y, Cb) or (R - Y, Y, B - Y) planes become R, G, B. The two YCbCr members need the
    // tables filled by PrepareGammas beforehand.
    static void SYCbCr2WideRGB(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG,
                               Plane* ioB);
    static void AdobeYCbCr2WideRGB(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG,
                                   Plane* ioB);
    static void YRyBy2RGB16(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG,
                            Plane* ioB);

    // Working space to full-range YCbCr; the CrCbY forms write pixel (x, y) at byte y * rowBytes + 6 * x.
    static void Wide65RGBTosYCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                 unsigned char* ycc8);
    static void Wide65RGBToAdobeYCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                     unsigned char* ycc8);
    static void Wide65RGBToWide50YCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                      unsigned char* ycc8);
    static void Wide65RGBTosYCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                  unsigned short* ycc16);
    static void Wide65RGBToAdobeYCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                      unsigned short* ycc16);
    static void Wide65RGBToWide50YCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                       unsigned short* ycc16);
    static void Wide65RGBTosCrCbY16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                    int rowBytes, unsigned short* crcby16);
    static void Wide65RGBToAdobeCrCbY16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                        int rowBytes, unsigned short* crcby16);
    static void Wide65RGBToWide50CrCbY16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         int rowBytes, unsigned short* crcby16);

    // Interleaved 16-bit RGB between output spaces; outRGB may be inRGB. The Wide50 members convert
    // through XYZ without adapting white.
    static void sRGB16ToAdobeRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                                   unsigned short* outRGB);
    static void sRGB16ToWideRGB50_16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                                     unsigned short* outRGB);
    static void AdobeRGB16TosRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                                   unsigned short* outRGB);
    static void AdobeRGB16ToWideRGB50_16(unsigned short const* inRGB, int width, int bx, int by, int ex,
                                         int ey, unsigned short* outRGB);
    static void WideRGB50_16TosRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                                     unsigned short* outRGB);
    static void WideRGB50_16ToAdobeRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex,
                                         int ey, unsigned short* outRGB);

    // One colour at a time (2.14 values). The two YRyBy members need the tables filled beforehand.
    static void WideRGB65TosRGB(short wide65R16, short wide65G16, short wide65B16, short& sR16, short& sG16,
                                short& sB16);
    static void SYRyByToWideYRyByD65(short sY16, short sRy16, short sBy16, short& wY16, short& wRy16,
                                     short& wBy16);
    static void AdobeYRyByToWideYRyByD65(short AY16, short ARy16, short ABy16, short& wY16, short& wRy16,
                                         short& wBy16);
};

} // namespace tavu_morvane

#endif
