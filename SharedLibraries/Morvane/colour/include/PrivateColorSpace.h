/*
 * Declares a set of static lookup tables and the static conversions that use them, taking pixels
 * between wide-gamut D65 planes and RGB, YCC or Lab buffers of 8 or 16 bits. Nothing here is
 * instantiated: tables and the prepared flag are shared by the whole program, and each conversion
 * works on the rectangle or colour passed to it. PrepareGammas has to run before a table is read.
 * PrivateColorGamma exists to trigger that fill during static initialisation, through the
 * reference pcolorGamma.
 */
#ifndef MORVANE_PRIVATECOLORSPACE_H
#define MORVANE_PRIVATECOLORSPACE_H

#include "Plane.h"

namespace tavu_morvane
{

// The main 3-D LUT maker's own copy of the colour-space tables and conversions: the same contents and
// arithmetic as ColorSpace (no invGamma22shift6, fewer members). Every member fills the set first when it
// finds it empty; pcolorGamma fills it at load in a program that names it.
class PrivateColorSpace
{
public:
    // The class is only a scope for shared state, so creating an object is a compile error.
    PrivateColorSpace() = delete;

    // Seventeen tables of 65536 two-byte entries take 2176 KiB of static storage. There is one
    // entry for each 16-bit value, but a negative short cannot be used as the index directly,
    // since it would point in front of the array.
    static short gamma22[65536];
    static short invGamma22[65536];
    static short invSGamma[65536];
    static short invSGamma8shift6[65536];
    static short sGamma[65536];
    static short FXtoX[65536];
    static short FYtoY[65536];
    static short FZtoZ[65536];
    static short XtoFX[65536];
    static short YtoFY[65536];
    static short ZtoFZ[65536];
    // Unsigned, unlike its neighbours: an entry may exceed 32767 and would turn negative if it
    // were kept in a short.
    static unsigned short YtoL[65536];
    static short LtoFY[65536];
    // These four are unsigned as well, so code that swaps one for its signed namesake must also
    // change the type that holds the result.
    static unsigned short sGamma16[65536];
    static unsigned short gamma2216[65536];
    static unsigned short invSGamma16[65536];
    static unsigned short invGamma2216[65536];

    // One flag stands for the whole set, so a table added to the class has to be filled in
    // PrepareGammas together with the others. Static storage starts as zero, which lets code
    // running in an earlier static initialiser still find the set empty and fill it.
    static bool prepared;
    static void PrepareGammas();

    static void Wide65RGBTosRGB8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                    unsigned char* rgb8);
    // Rows padded to a multiple of four pixels when the rectangle is as wide as the plane.
    static void Wide65RGBTosRGB8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                    unsigned char* bgr8);
    // The rectangle is given by its begin x and y followed by its end x and y, not by width and
    // height. The output comes as a bare pointer without a length, so the caller has to provide
    // room for the whole rectangle, counted here in unsigned shorts, not bytes.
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

    // In this direction the buffer comes first and the planes receive the result. The planes must
    // already exist, because they are passed as plain pointers and cannot be replaced by the call.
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
    // The parameter types equal those of the 8-bit RGB and Lab readers, so the compiler accepts
    // one in place of another. The choice of function alone tells how the bytes are to be read.
    static void sYCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                 int by, int ex, int ey);
    static void AdobeYCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                     int by, int ex, int ey);
    static void Wide50YCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB,
                                      int bx, int by, int ex, int ey);

    // The three planes are source and destination at once, so a caller that still needs the old
    // samples must copy them first. The cancel flag is taken by reference and has to outlive the
    // call.
    static void SYCbCr2WideRGB(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG,
                               Plane* ioB);
    static void AdobeYCbCr2WideRGB(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG,
                                   Plane* ioB);
    static void YRyBy2RGB16(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG,
                            Plane* ioB);

    // Same argument order as the RGB writers: planes, rectangle, then the buffer.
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

    // Both sides are bare buffers and there is no Plane to ask for its size, hence the separate
    // width argument.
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

    // One colour per call. The inputs are taken by value, so the same variables may serve as input
    // and output, but the three outputs must be three different variables.
    static void WideRGB65TosRGB(short wide65R16, short wide65G16, short wide65B16, short& sR16, short& sG16,
                                short& sB16);
    // The order is Y, Ry, By on both sides. All six are shorts, so a swapped pair compiles without
    // complaint.
    static void SYRyByToWideYRyByD65(short sY16, short sRy16, short sBy16, short& wY16, short& wRy16,
                                     short& wBy16);
    static void AdobeYRyByToWideYRyByD65(short AY16, short ARy16, short ABy16, short& wY16, short& wRy16,
                                         short& wBy16);
};

// Its construction fills the PrivateColorSpace set (nothing when it is already filled).
class PrivateColorGamma
{
public:
    // The tables are static members and not part of this object, so their storage does not depend
    // on its lifetime.
    PrivateColorGamma();
    virtual ~PrivateColorGamma();
};

// Bound during static initialisation to a temporary that lives until exit.
extern PrivateColorGamma const& pcolorGamma;

} // namespace tavu_morvane

#endif
