/*
 * Converts rectangles of pixels between three working-space planes and packed RGB, YCC and Lab
 * buffers, and also between packed 16-bit RGB spaces, in place on planes, or one colour at a time.
 * The loops live in the shared kernels; a member here only pairs a matrix with the decoding and
 * encoding tables that belong to it, so a wrong pairing compiles and shifts colours. Members that
 * call PrepareGammas do so before any table reaches a kernel. Rectangles include both ex and ey,
 * so an empty one has ex < bx or ey < by.
 */
#include "ColorSpace.h"

#include "ColorConvertKernels.h"

namespace tavu_morvane
{

using namespace colourkernels;

namespace
{

// R, G, B in 3 or 4 bytes (the fourth left alone), rows of the plane's width.
Layout8 MacLayout(Plane* inR, int bytesPerPixel)
{
    // Rows are counted from the plane's origin, not from bx and by, so the buffer must cover the
    // plane up to the rectangle's last pixel. With a width of 10 and 4 bytes a pixel, pixel (2, 1)
    // starts at byte (10 + 2) * 4 = 48.
    return {bytesPerPixel, inR->Width(), 0, 2};
}

// B, G, R; the 3-byte rows carry a pad of (ex - bx + 1) mod 4 pixels.
Layout8 WinLayout(Plane* inR, int bytesPerPixel, int bx, int ex)
{
    // Columns 0..9 give 10 % 4 = 2 pad pixels, so a plane 10 wide gets rows of 12 pixels, or 36
    // bytes. The pad follows the rectangle and not the plane: calls that fill one 3-byte buffer in
    // pieces agree on the row pitch only if their piece widths are equal modulo 4.
    const int pad = bytesPerPixel == 3 ? (ex - bx + 1) % 4 : 0;
    return {bytesPerPixel, inR->Width() + pad, 2, 0};
}

// The braces fill LabTables by position, and its first four members share one pointer type, so a
// swapped pair would compile. Keep this order in step with the struct.
LabTables SharedLabTables()
{
    return {ColorSpace::gamma22, ColorSpace::XtoFX, ColorSpace::YtoFY, ColorSpace::ZtoFZ, ColorSpace::YtoL};
}

// All five members of InverseLabTables have the same pointer type; only their order here ties each
// table to its use in LabFToWorking.
InverseLabTables SharedInverseLabTables()
{
    return {ColorSpace::LtoFY, ColorSpace::FXtoX, ColorSpace::FYtoY, ColorSpace::FZtoZ,
            ColorSpace::invGamma22};
}

} // namespace

// Each sample is decoded, multiplied by the matrix and looked up as a finished byte code. The
// matrix rows sum to 8193, 8192 and 8194, so a grey that decodes to 16384 reads the code table at
// 16386, 16384 and 16388.
void ColorSpace::Wide65RGBTosRGB8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                     unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, rgb8, MacLayout(inR, 3), kWideTosRGB, gamma22,
                   invSGamma8shift6);
}

// Uses the A matrix where the other byte-code Adobe writers use B. The two differ by one in the
// last two green coefficients, which cancels when green and blue decode alike, so greys match
// while saturated colours can come out a little different in green.
void ColorSpace::Wide65RGBToAdobeRGB8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, rgb8, MacLayout(inR, 3), kWideToAdobeA, gamma22,
                   invGamma22shift6);
}

// Alpha is never written, so the caller has to set the fourth byte of each pixel itself.
void ColorSpace::Wide65RGBTosRGBA8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                      unsigned char* rgba8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, rgba8, MacLayout(inR, 4), kWideTosRGB, gamma22,
                   invSGamma8shift6);
}

void ColorSpace::Wide65RGBToAdobeRGBA8Mac(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                          unsigned char* rgba8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, rgba8, MacLayout(inR, 4), kWideToAdobeB, gamma22,
                   invGamma22shift6);
}

// Same arithmetic as the Mac writer; only the byte order and the row pitch from WinLayout differ.
void ColorSpace::Wide65RGBTosRGB8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                     unsigned char* bgr8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, bgr8, WinLayout(inR, 3, bx, ex), kWideTosRGB, gamma22,
                   invSGamma8shift6);
}

void ColorSpace::Wide65RGBToAdobeRGB8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         unsigned char* bgr8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, bgr8, WinLayout(inR, 3, bx, ex), kWideToAdobeB, gamma22,
                   invGamma22shift6);
}

void ColorSpace::Wide65RGBTosRGBA8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                      unsigned char* bgra8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, bgra8, WinLayout(inR, 4, bx, ex), kWideTosRGB, gamma22,
                   invSGamma8shift6);
}

// Four-byte rows get no pad, so the pitch here does not depend on the rectangle.
void ColorSpace::Wide65RGBToAdobeRGBA8Win(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                          unsigned char* bgra8)
{
    PrepareGammas();
    WorkingToCode8(inR, inG, inB, bx, by, ex, ey, bgra8, WinLayout(inR, 4, bx, ex), kWideToAdobeB, gamma22,
                   invGamma22shift6);
}

// The sums are shifted by 11 instead of 13 to index a 65536-entry table: a green sum of 16384 *
// 8192 becomes 65536 and is clamped to 65535. Negative sums clamp to 0.
void ColorSpace::Wide65RGBTosRGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                   unsigned short* rgb16)
{
    PrepareGammas();
    WorkingToRGB16(inR, inG, inB, bx, by, ex, ey, rgb16, kWideTosRGB, gamma22, invSGamma16);
}

void ColorSpace::Wide65RGBToAdobeRGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                       unsigned short* rgb16)
{
    PrepareGammas();
    WorkingToRGB16(inR, inG, inB, bx, by, ex, ey, rgb16, kWideToAdobeA, gamma22, invGamma2216);
}

// Shares the encoding table with the Adobe writer; the matrix alone makes the output a different
// space.
void ColorSpace::Wide65RGBToWide50RGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                        unsigned short* rgb16)
{
    PrepareGammas();
    WorkingToRGB16(inR, inG, inB, bx, by, ex, ey, rgb16, kWideToWide50, gamma22, invGamma2216);
}

// The a* and b* codes come from differences of the f values. With fX - fY = 1638, about 0.1 in
// 2.14, a* is (125 * 1638) >> 4 = 12796, or about 49.98 in steps of 1/256.
void ColorSpace::Wide65RGBToLab16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                  unsigned short* lab16)
{
    PrepareGammas();
    WorkingToLab16(inR, inG, inB, bx, by, ex, ey, lab16, SharedLabTables());
}

// Takes the 2.14 encoding table and drops 6 bits, so an entry of 16384 becomes 256 and is clamped
// to 255. Rows are the plane's width with no pad.
void ColorSpace::Wide65RGBTosRGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                  unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToShift8(inR, inG, inB, bx, by, ex, ey, rgb8, kWideTosRGB, gamma22, invSGamma);
}

void ColorSpace::Wide65RGBToAdobeRGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                      unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToShift8(inR, inG, inB, bx, by, ex, ey, rgb8, kWideToAdobeA, gamma22, invGamma22);
}

void ColorSpace::Wide65RGBToWide50RGB8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                       unsigned char* rgb8)
{
    PrepareGammas();
    WorkingToShift8(inR, inG, inB, bx, by, ex, ey, rgb8, kWideToWide50, gamma22, invGamma22);
}

// L* is rounded and then clamped, because a code of 65535 would round up to 256. Negative a* and
// b* are stored as two's complement bytes, which Lab8ToWide65RGB reads back as signed.
void ColorSpace::Wide65RGBToLab8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                 unsigned char* lab8)
{
    PrepareGammas();
    WorkingToLab8(inR, inG, inB, bx, by, ex, ey, lab8, SharedLabTables());
}

// EncodeWorking holds results in 0..16383, so colours outside the working space are clipped here.
// The blue row sums to 8191: three linear values of 16383 give 16383, 16383 and 16381 before
// encoding.
void ColorSpace::sRGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG, Plane* outB, int bx,
                                   int by, int ex, int ey)
{
    PrepareGammas();
    RGB16IntoWorking(rgb16, outR, outG, outB, bx, by, ex, ey, kSRGBToWide, sGamma, invGamma22);
}

void ColorSpace::AdobeRGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG, Plane* outB,
                                       int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB16IntoWorking(rgb16, outR, outG, outB, bx, by, ex, ey, kAdobeToWide, gamma22, invGamma22);
}

// Decodes with the same curve the working space uses, so only the matrix separates this reader
// from the Adobe one.
void ColorSpace::Wide50RGB16ToWide65RGB(unsigned short const* rgb16, Plane* outR, Plane* outG, Plane* outB,
                                        int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB16IntoWorking(rgb16, outR, outG, outB, bx, by, ex, ey, kWide50ToWide, gamma22, invGamma22);
}

void ColorSpace::sRGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                  int by, int ex, int ey)
{
    PrepareGammas();
    // This reader alone ends its blue row in 7482; bright blues can come out one step higher than in the
    // private set's reader.
    RGB8IntoWorking(rgb8, outR, outG, outB, bx, by, ex, ey, kSRGBToWideBlue7482, sGamma, invGamma22);
}

void ColorSpace::AdobeRGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB,
                                      int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB8IntoWorking(rgb8, outR, outG, outB, bx, by, ex, ey, kAdobeToWide, gamma22, invGamma22);
}

void ColorSpace::Wide50RGB8ToWide65RGB(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB,
                                       int bx, int by, int ex, int ey)
{
    PrepareGammas();
    RGB8IntoWorking(rgb8, outR, outG, outB, bx, by, ex, ey, kWide50ToWide, gamma22, invGamma22);
}

// Decode indexes may leave 0..16383 without being clipped, since the signed table covers them. Y =
// 128 with Cr = 255 gives a red index of 8192 + 11395 = 19587; clipping waits until after the
// matrix.
void ColorSpace::sYCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                  int by, int ex, int ey)
{
    PrepareGammas();
    YCC8IntoWorking(ycc8, outR, outG, outB, bx, by, ex, ey, kSRGBToWide, sGamma, invGamma22);
}

void ColorSpace::AdobeYCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB,
                                      int bx, int by, int ex, int ey)
{
    PrepareGammas();
    YCC8IntoWorking(ycc8, outR, outG, outB, bx, by, ex, ey, kAdobeToWide, gamma22, invGamma22);
}

void ColorSpace::Wide50YCC8ToWide65RGB(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB,
                                       int bx, int by, int ex, int ey)
{
    PrepareGammas();
    YCC8IntoWorking(ycc8, outR, outG, outB, bx, by, ex, ey, kWide50ToWide, gamma22, invGamma22);
}

// Reverses the scaling of the Lab16 writer: an a* code of 12800, which is 50, moves fX away from
// fY by 64 * 12800 / 500 = 1638. L* indexes its table unsigned, without the 32768 offset.
void ColorSpace::Lab16ToWide65RGB(unsigned short const* lab16, Plane* outR, Plane* outG, Plane* outB, int bx,
                                  int by, int ex, int ey)
{
    PrepareGammas();
    Lab16IntoWorking(lab16, outR, outG, outB, bx, by, ex, ey, SharedInverseLabTables());
}

// The L* byte is scaled by 256, so 255 reads entry 65280 and not the table's last one.
void ColorSpace::Lab8ToWide65RGB(unsigned char const* lab8, Plane* outR, Plane* outG, Plane* outB, int bx,
                                 int by, int ex, int ey)
{
    PrepareGammas();
    Lab8IntoWorking(lab8, outR, outG, outB, bx, by, ex, ey, SharedInverseLabTables());
}

// Luma and chroma are formed from encoded values, after the curve. Encoded 16384 in all three
// gives Y 256, clamped to 255, and Cr 128; the Cb sum of -16384 shifts down to -1, so Cb is 127.
void ColorSpace::Wide65RGBTosYCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                  unsigned char* ycc8)
{
    PrepareGammas();
    WorkingToYCC8(inR, inG, inB, bx, by, ex, ey, ycc8, kWideTosRGB, gamma22, invSGamma);
}

void ColorSpace::Wide65RGBToAdobeYCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                      unsigned char* ycc8)
{
    PrepareGammas();
    WorkingToYCC8(inR, inG, inB, bx, by, ex, ey, ycc8, kWideToAdobeA, gamma22, invGamma22);
}

void ColorSpace::Wide65RGBToWide50YCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                       unsigned char* ycc8)
{
    PrepareGammas();
    WorkingToYCC8(inR, inG, inB, bx, by, ex, ey, ycc8, kWideToWide50, gamma22, invGamma22);
}

// With the smaller shift of 11, the same encoded 16384 gives Y 65535, Cr 32768 and Cb 32768 - 8 =
// 32760.
void ColorSpace::Wide65RGBTosYCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                   unsigned short* ycc16)
{
    PrepareGammas();
    WorkingToYCC16(inR, inG, inB, bx, by, ex, ey, ycc16, kWideTosRGB, gamma22, invSGamma);
}

void ColorSpace::Wide65RGBToAdobeYCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                       unsigned short* ycc16)
{
    PrepareGammas();
    WorkingToYCC16(inR, inG, inB, bx, by, ex, ey, ycc16, kWideToAdobeA, gamma22, invGamma22);
}

void ColorSpace::Wide65RGBToWide50YCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                        unsigned short* ycc16)
{
    PrepareGammas();
    WorkingToYCC16(inR, inG, inB, bx, by, ex, ey, ycc16, kWideToWide50, gamma22, invGamma22);
}

// rowBytes is a pitch in bytes although the buffer is typed as words: with rowBytes = 64, pixel
// (2, 1) starts at byte 64 + 12 = 76. Words go out as Cr, Cb, Y, the reverse of the YCC16 writers.
void ColorSpace::Wide65RGBTosCrCbY16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                     int rowBytes, unsigned short* crcby16)
{
    PrepareGammas();
    WorkingToCrCbY16(inR, inG, inB, bx, by, ex, ey, rowBytes, crcby16, kWideTosRGB, gamma22, invSGamma);
}

void ColorSpace::Wide65RGBToAdobeCrCbY16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                         int rowBytes, unsigned short* crcby16)
{
    PrepareGammas();
    WorkingToCrCbY16(inR, inG, inB, bx, by, ex, ey, rowBytes, crcby16, kWideToAdobeA, gamma22, invGamma22);
}

void ColorSpace::Wide65RGBToWide50CrCbY16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                                          int rowBytes, unsigned short* crcby16)
{
    PrepareGammas();
    WorkingToCrCbY16(inR, inG, inB, bx, by, ex, ey, rowBytes, crcby16, kWideToWide50, gamma22, invGamma22);
}

// The flag is read once, before any pixel changes: a cancelled call leaves the planes as Cr, Y,
// Cb, and a started one finishes the rectangle. With Y = 8000 and Cr = 1000, red is decoded at
// 8000 + 1402 = 9402. Running it twice on the same pixels would treat RGB as chroma.
void ColorSpace::SYCbCr2WideRGB(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG,
                                Plane* ioB)
{
    // The shared tables are filled at start-up; this member does not fill them.
    if (cancel)
        return;
    YCbCrPlanesToWorking(bx, by, ex, ey, ioR, ioG, ioB, kSYCbCrToWide, sGamma, invGamma22);
}

// Same steps and cancel rule as SYCbCr2WideRGB, with the 2.2 curve for decoding.
void ColorSpace::AdobeYCbCr2WideRGB(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR,
                                    Plane* ioG, Plane* ioB)
{
    // The shared tables are filled at start-up; this member does not fill them.
    if (cancel)
        return;
    YCbCrPlanesToWorking(bx, by, ex, ey, ioR, ioG, ioB, kAdobeYCbCrToWide, gamma22, invGamma22);
}

// Uses no table or matrix, so the result stays in the encoding and primaries of its input. Y =
// 8000, R - Y = 1000 and B - Y = -500 give R = 9000, G = 8000 - 412 = 7588 and B = 7500.
void ColorSpace::YRyBy2RGB16(bool const& cancel, int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG,
                             Plane* ioB)
{
    if (cancel)
        return;
    YRyByPlanesToRGB(bx, by, ex, ey, ioR, ioG, ioB);
}

// width is the row pitch in pixels for both buffers. The green row is 0, 8192, 0, so linear green
// passes through unchanged and is only encoded again with the other curve.
void ColorSpace::sRGB16ToAdobeRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                                    unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kSRGB16ToAdobe16, sGamma16, invGamma2216);
}

// Neutral input does not stay neutral: linear 65535 in all three gives 59479 in red, while green
// and blue exceed the range and clamp to 65535.
void ColorSpace::sRGB16ToWideRGB50_16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                                      unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kSRGB16ToWide50_16, sGamma16, invGamma2216);
}

// Saturated Adobe greens make the red and blue sums negative; the clamp turns those into 0 before
// the encoding lookup.
void ColorSpace::AdobeRGB16TosRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                                    unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kAdobe16ToSRGB16, gamma2216, invSGamma16);
}

void ColorSpace::AdobeRGB16ToWideRGB50_16(unsigned short const* inRGB, int width, int bx, int by, int ex,
                                          int ey, unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kAdobe16ToWide50_16, gamma2216, invGamma2216);
}

// Equal linear values of 65535 come out as 65535 (clamped), 63935 and 47303, the opposite tilt to
// sRGB16ToWideRGB50_16.
void ColorSpace::WideRGB50_16TosRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                                      unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kWide50_16ToSRGB16, gamma2216, invSGamma16);
}

void ColorSpace::WideRGB50_16ToAdobeRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex,
                                          int ey, unsigned short* outRGB)
{
    PrepareGammas();
    RGB16ToRGB16(inRGB, width, bx, by, ex, ey, outRGB, kWide50_16ToAdobe16, gamma2216, invGamma2216);
}

// Returns the table entries as they are, without holding them in 0..16383. Inputs are taken by
// value, so the same variables may serve as outputs.
void ColorSpace::WideRGB65TosRGB(short wide65R16, short wide65G16, short wide65B16, short& sR16, short& sG16,
                                 short& sB16)
{
    PrepareGammas();
    WideToSRGBPixel(gamma22, invSGamma, wide65R16, wide65G16, wide65B16, sR16, sG16, sB16);
}

// Rebuilds R, G, B from the differences, decodes them, applies the matrix, and forms luma and
// differences again from the encoded result. Negative components keep their sign instead of
// clipping to 0. The tables must be filled before the first call, since PrepareGammas is not
// called here.
void ColorSpace::SYRyByToWideYRyByD65(short sY16, short sRy16, short sBy16, short& wY16, short& wRy16,
                                      short& wBy16)
{
    YRyByToWideYRyBy(sGamma, invGamma22, kSRGBToWide, sY16, sRy16, sBy16, wY16, wRy16, wBy16);
}

// Needs filled tables too. Each row of this matrix sums to exactly 8192, so a colour with both
// differences 0 comes back with both still 0.
void ColorSpace::AdobeYRyByToWideYRyByD65(short AY16, short ARy16, short ABy16, short& wY16, short& wRy16,
                                          short& wBy16)
{
    YRyByToWideYRyBy(gamma22, invGamma22, kAdobeToWide, AY16, ARy16, ABy16, wY16, wRy16, wBy16);
}

} // namespace tavu_morvane
