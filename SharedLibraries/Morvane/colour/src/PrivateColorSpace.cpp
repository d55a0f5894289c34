/*
 * Converts images, planes and single colours between the wide 65 working RGB and sRGB, Adobe, wide
 * 50, Lab and YCC forms. The pixel loops live in the kernels; each method here picks the kernel,
 * the matrix and the pair of curve tables that belong together. The tables are static members
 * shared by all the methods, so each one calls PrepareGammas before handing any of them on.
 * Conversions out of the working planes pass gamma22 as the first curve, and conversions into them
 * pass invGamma22 as the last.
 */
#include "PrivateColorSpace.h"

#include "ColorConvertKernels.h"

namespace tavu_morvane
{

using namespace colourkernels;

namespace
{

// The entries are positional and must follow the field order of LabTables. Nothing is prepared
// here, so the caller runs PrepareGammas first.
LabTables PrivateLabTables()
{
    return {PrivateColorSpace::gamma22, PrivateColorSpace::XtoFX, PrivateColorSpace::YtoFY,
            PrivateColorSpace::ZtoFZ, PrivateColorSpace::YtoL};
}

// The counterpart for reading Lab: it starts from LtoFY and ends with invGamma22, the curve that
// the other conversions into the working planes also use. The same need for PrepareGammas
// beforehand applies.
InverseLabTables PrivateInverseLabTables()
{
    return {PrivateColorSpace::LtoFY, PrivateColorSpace::FXtoX, PrivateColorSpace::FYtoY,
            PrivateColorSpace::FZtoZ, PrivateColorSpace::invGamma22};
}

} // namespace

// Only the red plane is asked for its width, which sets the row length of the output, so inR must
// be valid and the green and blue planes are expected to match it.
void PrivateColorSpace::Wide65RGBTosRGB8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                            int ey, unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, rgb8, {3, inR->Width(), 0, 2}, kWideTosRGB, gamma22,
                   invSGamma8shift6);
}

// Differs from the Mac variant in two ways: rows may be padded, and the last two layout numbers
// are swapped to suit the blue-first buffer.
void PrivateColorSpace::Wide65RGBTosRGB8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex,
                                            int ey, unsigned char* bgr8)
{
    PrepareGammas();
    // Rows padded up to a multiple of four pixels of the rectangle's width.
    const int pad = (4 - (ex - bx + 1) % 4) % 4;
    // ex is the last column, hence the + 1 above: columns 0 to 5 are 6 pixels and get a pad of 2,
    // while 8 pixels get 0 thanks to the outer % 4. The pad is added to the plane's full width, so
    // the sum is a multiple of four when the rectangle spans the plane.
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, bgr8, {3, inR->Width() + pad, 2, 0}, kWideTosRGB, gamma22,
                   invSGamma8shift6);
}

// The 16-bit RGB outputs use the encoding tables with the 16 suffix, here invSGamma16. The Adobe
// and wide 50 versions share invGamma2216 and differ from each other in the matrix alone.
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

// Lab needs no matrix argument; the curves travel as one LabTables set, which is built after
// PrepareGammas and is the same for the 8-bit version.
void PrivateColorSpace::Wide65RGBToLab16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         unsigned short* lab16)
{
    PrepareGammas();
    WorkingToLab16(inR, inG, inB, bx, by, ex, ey, lab16, PrivateLabTables());
}

// Goes through WorkingToShift8 with the plain invSGamma table, unlike the Mac and Win versions,
// which use WorkingToCode8 with invSGamma8shift6. The tables are not interchangeable between those
// kernels without checking their scale.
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

// Matrix and first curve must describe the same source space: sRGB goes with sGamma, while Adobe
// and wide 50 both go with gamma22. A mixed pair would still compile but shift the colours.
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

// Uses the same matrix and curves as sRGB16ToWide65RGB, so a change to one of these choices
// normally belongs in both; only the kernel knows the sample depth.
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

// The YCC inputs reuse the RGB matrices and curves of their colour space, so the step from YCC to
// RGB is left to the kernel.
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

// The 16-bit and 8-bit Lab readers share one table set and differ only in the kernel.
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

// Mirrors sYCC8ToWide65RGB: the matrix runs the other way, gamma22 comes first and invSGamma last.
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

// Although the output is 16-bit, the YCC16 writers take the same encoding tables as the YCC8 ones,
// invSGamma or invGamma22, and not the 16-suffixed tables of the RGB16 writers.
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

// Works in place: the three planes supply the YCbCr input and receive the working RGB. Running it
// twice over the same rectangle would therefore convert data that is already converted.
void PrivateColorSpace::SYCbCr2WideRGB(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR,
                                       Plane* ioG, Plane* ioB)
{
    PrepareGammas();
    // The flag is read once, before any pixel is touched, and is not passed to the kernel. A
    // cancel seen here leaves the planes unchanged; one raised later does not stop the conversion.
    if (cancel)
        return;
    YCbCrPlanesToWorking(bx, by, ex, ey, ioR, ioG, ioB, kSYCbCrToWide, sGamma, invGamma22);
}

// Adobe counterpart of SYCbCr2WideRGB, with its own YCbCr matrix and gamma22 as the decoding
// curve. These plane versions use the dedicated YCbCr matrices, whereas the YCC8 readers use the
// RGB ones.
void PrivateColorSpace::AdobeYCbCr2WideRGB(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR,
                                           Plane* ioG, Plane* ioB)
{
    PrepareGammas();
    if (cancel)
        return;
    YCbCrPlanesToWorking(bx, by, ex, ey, ioR, ioG, ioB, kAdobeYCbCrToWide, gamma22, invGamma22);
}

// Also in place, but the kernel receives no matrix and no curve, only the planes and the
// rectangle.
void PrivateColorSpace::YRyBy2RGB16(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR,
                                    Plane* ioG, Plane* ioB)
{
    PrepareGammas();
    if (cancel)
        return;
    YRyByPlanesToRGB(bx, by, ex, ey, ioR, ioG, ioB);
}

// Goes from buffer to buffer without the working planes, so the row width has to be passed in.
// This group has its own matrices and 16-suffixed curves on both sides, separate from those of the
// plane conversions.
void PrivateColorSpace::sRGB16ToAdobeRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex,
                                           int ey, unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kSRGB16ToAdobe16, sGamma16, invGamma2216);
}

void PrivateColorSpace::sRGB16ToWideRGB50_16(unsigned short const* inRGB, int width, int bx, int by, int ex,
                                             int ey, unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kSRGB16ToWide50_16, sGamma16, invGamma2216);
}

// The reverse of sRGB16ToAdobeRGB16: gamma2216 replaces sGamma16 on the way in and invSGamma16
// replaces invGamma2216 on the way out. Both curves and the matrix have to be turned round
// together.
void PrivateColorSpace::AdobeRGB16TosRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex,
                                           int ey, unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kAdobe16ToSRGB16, gamma2216, invSGamma16);
}

// Adobe and wide 50 share their curves, so only the matrix separates this call from
// WideRGB50_16ToAdobeRGB16.
void PrivateColorSpace::AdobeRGB16ToWideRGB50_16(unsigned short const* inRGB, int width, int bx, int by,
                                                 int ex, int ey, unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kAdobe16ToWide50_16, gamma2216, invGamma2216);
}

void PrivateColorSpace::WideRGB50_16TosRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex,
                                             int ey, unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kWide50_16ToSRGB16, gamma2216, invSGamma16);
}

void PrivateColorSpace::WideRGB50_16ToAdobeRGB16(unsigned short const* inRGB, int width, int bx, int by,
                                                 int ex, int ey, unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kWide50_16ToAdobe16, gamma2216, invGamma2216);
}

// Converts one colour. The inputs are taken by value, so the output references may name the
// caller's input variables.
void PrivateColorSpace::WideRGB65TosRGB(short wide65R16, short wide65G16, short wide65B16, short& sR16,
                                        short& sG16, short& sB16)
{
    PrepareGammas();
    WideToSRGBPixel(gamma22, invSGamma, wide65R16, wide65G16, wide65B16, sR16, sG16, sB16);
}

// MainLutMaker calls this once per table node when the colour space is not Adobe, so any cost
// added here is multiplied by the size of the grid.
void PrivateColorSpace::SYRyByToWideYRyByD65(short sY16, short sRy16, short sBy16, short& wY16, short& wRy16,
                                             short& wBy16)
{
    PrepareGammas();
    YRyByToWideYRyBy(sGamma, invGamma22, kSRGBToWide, sY16, sRy16, sBy16, wY16, wRy16, wBy16);
}

// Differs from the sRGB version in the first curve and the matrix; the final invGamma22 is common,
// so both deliver the same wide encoding.
void PrivateColorSpace::AdobeYRyByToWideYRyByD65(short AY16, short ARy16, short ABy16, short& wY16,
                                                 short& wRy16, short& wBy16)
{
    PrepareGammas();
    YRyByToWideYRyBy(gamma22, invGamma22, kAdobeToWide, AY16, ARy16, ABy16, wY16, wRy16, wBy16);
}

} // namespace tavu_morvane
