#ifndef MORVANE_COLORCONVERTKERNELS_H
#define MORVANE_COLORCONVERTKERNELS_H

// The conversion loops shared by ColorSpace and PrivateColorSpace. Each takes the tables it reads, so the
// two classes run the same arithmetic on their own table sets.

#include "Plane.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavu_morvane
{
namespace colourkernels
{

// Q13 (8192 = 1.0), rows = output channels.
struct Matrix
{
    int m[9];
};

// Working space to the output spaces (linear in, linear out).
inline constexpr Matrix kWideTosRGB = {{14306, -6820, 707, -1555, 10614, -867, -96, -739, 9029}};
inline constexpr Matrix kWideToAdobeA = {{9790, -1855, 258, -1555, 10613, -866, -157, -272, 8620}};
inline constexpr Matrix kWideToAdobeB = {{9790, -1855, 258, -1555, 10614, -867, -157, -272, 8620}};
inline constexpr Matrix kWideToWide50 = {{7852, 245, 93, 44, 8255, -108, -29, -20, 8242}};

inline int32_t Apply(int const* row, int32_t a, int32_t b, int32_t c)
{
    return row[0] * a + row[1] * b + row[2] * c;
}

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Every signed 65536-entry table is read at value + 32768; values beyond the 16-bit range (samples far
// above the working range) read the table's end instead of memory past it.
template <class T>
inline T Signed(T const* table, int32_t v)
{
    return table[Clamp(v, -32768, 32767) + 32768];
}

// Working-space sample order: calls fn(x, y, r, g, b) for every pixel of the rectangle, each plane
// addressed with inR's row stride.
template <class Fn>
inline void ForEachPlanePixel(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey, Fn fn)
{
    const ptrdiff_t stride = inR->WidthWithMargin();
    for (int y = by; y <= ey; ++y)
    {
        short const* r = inR->ImageTop() + y * stride;
        short const* g = inG->ImageTop() + y * stride;
        short const* b = inB->ImageTop() + y * stride;
        for (int x = bx; x <= ex; ++x)
            fn(x, y, r[x], g[x], b[x]);
    }
}

// Decodes the three working-space samples and applies the matrix: the Q27 sums.
inline void WorkingToLinearSums(short const* gamma22, Matrix const& mx, short r, short g, short b, int32_t* p)
{
    const int32_t lr = gamma22[r + 32768];
    const int32_t lg = gamma22[g + 32768];
    const int32_t lb = gamma22[b + 32768];
    p[0] = Apply(mx.m, lr, lg, lb);
    p[1] = Apply(mx.m + 3, lr, lg, lb);
    p[2] = Apply(mx.m + 6, lr, lg, lb);
}

// Byte layouts of the 8-bit outputs: bytes a pixel, pixels a row, and where R and B go.
struct Layout8
{
    int bytesPerPixel;
    ptrdiff_t pixelsPerRow;
    int red;
    int blue;
};

// 8-bit RGB through a code table (entries 0..255 at the signed index P >> 13).
inline void WorkingToCode8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                           unsigned char* out, Layout8 layout, Matrix const& mx, short const* gamma22,
                           short const* code8)
{
    ForEachPlanePixel(inR, inG, inB, bx, by, ex, ey,
                      [&](int x, int y, short r, short g, short b)
                      {
                          int32_t p[3];
                          WorkingToLinearSums(gamma22, mx, r, g, b, p);
                          unsigned char* o = out + (y * layout.pixelsPerRow + x) * layout.bytesPerPixel;
                          o[layout.red] = (unsigned char)Signed(code8, p[0] >> 13);
                          o[1] = (unsigned char)Signed(code8, p[1] >> 13);
                          o[layout.blue] = (unsigned char)Signed(code8, p[2] >> 13);
                      });
}

// 8-bit RGB from a 2.14 encoding table: the entry shifted down by 6 and clamped to a byte.
inline void WorkingToShift8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                            unsigned char* rgb8, Matrix const& mx, short const* gamma22, short const* encode)
{
    const ptrdiff_t width = inR->Width();
    ForEachPlanePixel(inR, inG, inB, bx, by, ex, ey,
                      [&](int x, int y, short r, short g, short b)
                      {
                          int32_t p[3];
                          WorkingToLinearSums(gamma22, mx, r, g, b, p);
                          unsigned char* o = rgb8 + (y * width + x) * 3;
                          for (int c = 0; c < 3; ++c)
                              o[c] = (unsigned char)Clamp(Signed(encode, p[c] >> 13) >> 6, 0, 255);
                      });
}

// 16-bit RGB: the linear value at 65536 = 1.0, clamped, through a full-scale encoding table.
inline void WorkingToRGB16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                           unsigned short* rgb16, Matrix const& mx, short const* gamma22,
                           unsigned short const* encode16)
{
    const ptrdiff_t width = inR->Width();
    ForEachPlanePixel(inR, inG, inB, bx, by, ex, ey,
                      [&](int x, int y, short r, short g, short b)
                      {
                          int32_t p[3];
                          WorkingToLinearSums(gamma22, mx, r, g, b, p);
                          unsigned short* o = rgb16 + (y * width + x) * 3;
                          for (int c = 0; c < 3; ++c)
                              o[c] = encode16[Clamp(p[c] >> 11, 0, 65535)];
                      });
}

struct LabTables
{
    short const* gamma22;
    short const* XtoFX;
    short const* YtoFY;
    short const* ZtoFZ;
    unsigned short const* YtoL;
};

// D50 XYZ from linear working space, Q13.
inline constexpr Matrix kWideToXYZ50 = {{5626, 1007, 1266, 2063, 6046, 83, -20, 407, 6373}};

// f(X), f(Y), f(Z) (2.14) and the 16-bit L* code of one working-space pixel.
inline void WorkingToLabF(LabTables const& t, short r, short g, short b, int32_t& fX, int32_t& fY,
                          int32_t& fZ, int32_t& L)
{
    int32_t p[3];
    WorkingToLinearSums(t.gamma22, kWideToXYZ50, r, g, b, p);
    // Decoded samples are 0..32767 and the rows non-negative or clamped, so the indexes stay in 0..32767.
    const int32_t y50 = p[1] >> 13;
    const int32_t x50 = p[0] >> 13;
    const int32_t z50 = p[2] < 0 ? 0 : p[2] >> 13;
    fY = t.YtoFY[y50];
    L = t.YtoL[y50];
    fX = t.XtoFX[x50];
    fZ = t.ZtoFZ[z50];
}

inline void WorkingToLab16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                           unsigned short* lab16, LabTables const& t)
{
    const ptrdiff_t width = inR->Width();
    ForEachPlanePixel(inR, inG, inB, bx, by, ex, ey,
                      [&](int x, int y, short r, short g, short b)
                      {
                          int32_t fX, fY, fZ, L;
                          WorkingToLabF(t, r, g, b, fX, fY, fZ, L);
                          unsigned short* o = lab16 + (y * width + x) * 3;
                          o[0] = (unsigned short)L;
                          // a* and b* in 1/256, two's complement.
                          o[1] = (unsigned short)Clamp((125 * (fX - fY)) >> 4, -32768, 32767);
                          o[2] = (unsigned short)Clamp((25 * (fY - fZ)) >> 3, -32768, 32767);
                      });
}

inline void WorkingToLab8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                          unsigned char* lab8, LabTables const& t)
{
    const ptrdiff_t width = inR->Width();
    ForEachPlanePixel(inR, inG, inB, bx, by, ex, ey,
                      [&](int x, int y, short r, short g, short b)
                      {
                          int32_t fX, fY, fZ, L;
                          WorkingToLabF(t, r, g, b, fX, fY, fZ, L);
                          unsigned char* o = lab8 + (y * width + x) * 3;
                          o[0] = (unsigned char)Clamp((L + 128) >> 8, 0, 255);
                          o[1] = (unsigned char)Clamp((500 * (fX - fY) + 128) >> 14, -128, 127);
                          o[2] = (unsigned char)Clamp((200 * (fY - fZ) + 128) >> 14, -128, 127);
                      });
}

// ---- working space to YCC ----

// Full-range Y, Cb, Cr from encoded R, G, B, Q13; the Cb row sums to -1.
inline constexpr Matrix kYCbCr = {{2449, 4809, 934, -1383, -2714, 4096, 4096, -3430, -666}};

struct YccFormat
{
    int shift;  // 19 for bytes (Q13 and 16384 -> 256), 11 for words (16384 -> 65536)
    int offset; // chroma centre
    int max;
};

inline constexpr YccFormat kYcc8 = {19, 128, 255};
inline constexpr YccFormat kYcc16 = {11, 32768, 65535};

// store(x, y, Y, Cb, Cr) writes one pixel; the matrix result is held inside the encoding table (samples
// above 16383 can carry it past 32767).
template <class Store>
inline void WorkingToYCC(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey, Matrix const& mx,
                         short const* gamma22, short const* encode, YccFormat f, Store store)
{
    ForEachPlanePixel(inR, inG, inB, bx, by, ex, ey,
                      [&](int x, int y, short r, short g, short b)
                      {
                          int32_t p[3];
                          WorkingToLinearSums(gamma22, mx, r, g, b, p);
                          const int32_t er = Signed(encode, p[0] >> 13);
                          const int32_t eg = Signed(encode, p[1] >> 13);
                          const int32_t eb = Signed(encode, p[2] >> 13);
                          // Shift first, then offset and clamp.
                          const int32_t yy = Apply(kYCbCr.m, er, eg, eb) >> f.shift;
                          const int32_t cb = Apply(kYCbCr.m + 3, er, eg, eb) >> f.shift;
                          const int32_t cr = Apply(kYCbCr.m + 6, er, eg, eb) >> f.shift;
                          store(x, y, Clamp(yy, 0, f.max), Clamp(cb + f.offset, 0, f.max),
                                Clamp(cr + f.offset, 0, f.max));
                      });
}

inline void WorkingToYCC8(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                          unsigned char* ycc8, Matrix const& mx, short const* gamma22, short const* encode)
{
    const ptrdiff_t width = inR->Width();
    WorkingToYCC(inR, inG, inB, bx, by, ex, ey, mx, gamma22, encode, kYcc8,
                 [&](int x, int y, int32_t yy, int32_t cb, int32_t cr)
                 {
                     unsigned char* o = ycc8 + (y * width + x) * 3;
                     o[0] = (unsigned char)yy;
                     o[1] = (unsigned char)cb;
                     o[2] = (unsigned char)cr;
                 });
}

inline void WorkingToYCC16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey,
                           unsigned short* ycc16, Matrix const& mx, short const* gamma22, short const* encode)
{
    const ptrdiff_t width = inR->Width();
    WorkingToYCC(inR, inG, inB, bx, by, ex, ey, mx, gamma22, encode, kYcc16,
                 [&](int x, int y, int32_t yy, int32_t cb, int32_t cr)
                 {
                     unsigned short* o = ycc16 + (y * width + x) * 3;
                     o[0] = (unsigned short)yy;
                     o[1] = (unsigned short)cb;
                     o[2] = (unsigned short)cr;
                 });
}

// Pixel (x, y) at byte y * rowBytes + 6 * x: the caller's pitch need not keep the words aligned.
inline void WorkingToCrCbY16(Plane* inR, Plane* inG, Plane* inB, int bx, int by, int ex, int ey, int rowBytes,
                             unsigned short* crcby16, Matrix const& mx, short const* gamma22,
                             short const* encode)
{
    unsigned char* base = reinterpret_cast<unsigned char*>(crcby16);
    WorkingToYCC(
        inR, inG, inB, bx, by, ex, ey, mx, gamma22, encode, kYcc16,
        [&](int x, int y, int32_t yy, int32_t cb, int32_t cr)
        {
            const unsigned short words[3] = {(unsigned short)cr, (unsigned short)cb, (unsigned short)yy};
            std::memcpy(base + ptrdiff_t(y) * rowBytes + 6 * ptrdiff_t(x), words, sizeof(words));
        });
}

// ---- into the working space ----

// Linear input spaces to linear working space.
inline constexpr Matrix kSRGBToWide = {{5042, 3234, -84, 748, 6845, 599, 115, 595, 7481}};
inline constexpr Matrix kSRGBToWideBlue7482 = {{5042, 3234, -84, 748, 6845, 599, 115, 595, 7482}};
inline constexpr Matrix kAdobeToWide = {{7049, 1230, -87, 1046, 6522, 624, 161, 228, 7803}};
inline constexpr Matrix kWide50ToWide = {{8548, -254, -100, -45, 8131, 107, 30, 19, 8142}};
// The Q13 inverse of kWideToXYZ50, rounded to nearest.
inline constexpr Matrix kXYZ50ToWide = {{12630, -1936, -2484, -4314, 11771, 704, 315, -758, 10477}};

// A linear working-space value encoded and held in 0..16383; nothing past index 16383 is read.
inline short EncodeWorking(short const* invGamma22, int32_t v)
{
    if (v < 0)
        return 0;
    const short e = invGamma22[(v > 16383 ? 16383 : v) + 32768];
    return e > 16383 ? short(16383) : e;
}

// decode(x, y, lin) fills the three linear values of pixel (x, y); the planes are addressed with outR's
// row stride.
template <class Decode>
inline void IntoWorking(Plane* outR, Plane* outG, Plane* outB, int bx, int by, int ex, int ey,
                        Matrix const& mx, short const* invGamma22, Decode decode)
{
    const ptrdiff_t stride = outR->WidthWithMargin();
    for (int y = by; y <= ey; ++y)
    {
        short* r = outR->ImageTop() + y * stride;
        short* g = outG->ImageTop() + y * stride;
        short* b = outB->ImageTop() + y * stride;
        for (int x = bx; x <= ex; ++x)
        {
            int32_t l[3];
            decode(x, y, l);
            r[x] = EncodeWorking(invGamma22, Apply(mx.m, l[0], l[1], l[2]) >> 13);
            g[x] = EncodeWorking(invGamma22, Apply(mx.m + 3, l[0], l[1], l[2]) >> 13);
            b[x] = EncodeWorking(invGamma22, Apply(mx.m + 6, l[0], l[1], l[2]) >> 13);
        }
    }
}

// 16-bit samples index the signed decoding table at sample >> 2 (65535 reads 16383).
inline void RGB16IntoWorking(unsigned short const* rgb16, Plane* outR, Plane* outG, Plane* outB, int bx,
                             int by, int ex, int ey, Matrix const& mx, short const* decode,
                             short const* invGamma22)
{
    const ptrdiff_t width = outR->Width();
    IntoWorking(outR, outG, outB, bx, by, ex, ey, mx, invGamma22,
                [&](int x, int y, int32_t* l)
                {
                    unsigned short const* p = rgb16 + (y * width + x) * 3;
                    for (int c = 0; c < 3; ++c)
                        l[c] = decode[(p[c] >> 2) + 32768];
                });
}

// 8-bit samples index it at sample * 64 (255 reads 16320).
inline void RGB8IntoWorking(unsigned char const* rgb8, Plane* outR, Plane* outG, Plane* outB, int bx, int by,
                            int ex, int ey, Matrix const& mx, short const* decode, short const* invGamma22)
{
    const ptrdiff_t width = outR->Width();
    IntoWorking(outR, outG, outB, bx, by, ex, ey, mx, invGamma22,
                [&](int x, int y, int32_t* l)
                {
                    unsigned char const* p = rgb8 + (y * width + x) * 3;
                    for (int c = 0; c < 3; ++c)
                        l[c] = decode[p[c] * 64 + 32768];
                });
}

// Full-range YCbCr bytes to decode indexes on the scale of 64 per step (1/524288 factors), then through
// the space's signed decoding table; for bytes the indexes stay in -14517..30723.
inline void YCC8IntoWorking(unsigned char const* ycc8, Plane* outR, Plane* outG, Plane* outB, int bx, int by,
                            int ex, int ey, Matrix const& mx, short const* decode, short const* invGamma22)
{
    const ptrdiff_t width = outR->Width();
    IntoWorking(outR, outG, outB, bx, by, ex, ey, mx, invGamma22,
                [&](int x, int y, int32_t* l)
                {
                    unsigned char const* p = ycc8 + (y * width + x) * 3;
                    const int32_t yy = 524288 * p[0], cb = p[1] - 128, cr = p[2] - 128;
                    l[0] = decode[((yy + 735040 * cr) >> 13) + 32768];
                    l[1] = decode[((yy - 180416 * cb - 374400 * cr) >> 13) + 32768];
                    l[2] = decode[((yy + 929024 * cb + 64 * cr) >> 13) + 32768];
                });
}

struct InverseLabTables
{
    short const* LtoFY;
    short const* FXtoX;
    short const* FYtoY;
    short const* FZtoZ;
    short const* invGamma22;
};

// fX and fZ stay within -8300..27000 for every input; the divisions truncate toward zero.
inline void LabFToWorking(InverseLabTables const& t, int32_t fY, int32_t fX, int32_t fZ, int32_t* l)
{
    l[0] = t.FXtoX[fX + 32768];
    l[1] = t.FYtoY[fY + 32768];
    l[2] = t.FZtoZ[fZ + 32768];
}

inline void Lab16IntoWorking(unsigned short const* lab16, Plane* outR, Plane* outG, Plane* outB, int bx,
                             int by, int ex, int ey, InverseLabTables const& t)
{
    const ptrdiff_t width = outR->Width();
    IntoWorking(outR, outG, outB, bx, by, ex, ey, kXYZ50ToWide, t.invGamma22,
                [&](int x, int y, int32_t* l)
                {
                    unsigned short const* p = lab16 + (y * width + x) * 3;
                    const int32_t fY = t.LtoFY[p[0]];
                    const int32_t a = int16_t(p[1]), b = int16_t(p[2]);
                    LabFToWorking(t, fY, fY + (64 * a) / 500, fY - (64 * b) / 200, l);
                });
}

inline void Lab8IntoWorking(unsigned char const* lab8, Plane* outR, Plane* outG, Plane* outB, int bx, int by,
                            int ex, int ey, InverseLabTables const& t)
{
    const ptrdiff_t width = outR->Width();
    IntoWorking(outR, outG, outB, bx, by, ex, ey, kXYZ50ToWide, t.invGamma22,
                [&](int x, int y, int32_t* l)
                {
                    unsigned char const* p = lab8 + (y * width + x) * 3;
                    const int32_t fY = t.LtoFY[256 * p[0]];
                    const int32_t a = int8_t(p[1]), b = int8_t(p[2]);
                    LabFToWorking(t, fY, fY + (16384 * a) / 500, fY - (16384 * b) / 200, l);
                });
}

// ---- in-place plane conversions ----

// Slightly different from the input-image matrices: several coefficients are one lower.
inline constexpr Matrix kSYCbCrToWide = {{5042, 3234, -83, 748, 6844, 598, 115, 594, 7481}};
inline constexpr Matrix kAdobeYCbCrToWide = {{7049, 1229, -87, 1045, 6521, 624, 160, 228, 7803}};

// (Cr, Y, Cb) planes to working-space R, G, B in place; the colour-difference terms round to nearest.
// Chroma far outside the engine's range would move the decode index past the table: it reads the end.
inline void YCbCrPlanesToWorking(int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG, Plane* ioB,
                                 Matrix const& mx, short const* decode, short const* invGamma22)
{
    const ptrdiff_t stride = ioR->WidthWithMargin();
    for (int y = by; y <= ey; ++y)
    {
        short* r = ioR->ImageTop() + y * stride;
        short* g = ioG->ImageTop() + y * stride;
        short* b = ioB->ImageTop() + y * stride;
        for (int x = bx; x <= ex; ++x)
        {
            const int32_t cr = r[x], yy = g[x], cb = b[x];
            const int32_t lr = Signed(decode, yy + ((11485 * cr + 4096) >> 13));
            const int32_t lg = Signed(decode, yy + ((-5849 * cr - 2818 * cb + 4096) >> 13));
            const int32_t lb = Signed(decode, yy + ((cr + 14516 * cb + 4096) >> 13));
            r[x] = invGamma22[Clamp(Apply(mx.m, lr, lg, lb) >> 13, 0, 16383) + 32768];
            g[x] = invGamma22[Clamp(Apply(mx.m + 3, lr, lg, lb) >> 13, 0, 16383) + 32768];
            b[x] = invGamma22[Clamp(Apply(mx.m + 6, lr, lg, lb) >> 13, 0, 16383) + 32768];
        }
    }
}

// (R - Y, Y, B - Y) to R, G, B in place, rows addressed with ioG's stride. Green uses 1591/8192 for B - Y.
inline void YRyByPlanesToRGB(int bx, int by, int ex, int ey, Plane* ioR, Plane* ioG, Plane* ioB)
{
    const ptrdiff_t stride = ioG->WidthWithMargin();
    for (int y = by; y <= ey; ++y)
    {
        short* r = ioR->ImageTop() + y * stride;
        short* g = ioG->ImageTop() + y * stride;
        short* b = ioB->ImageTop() + y * stride;
        for (int x = bx; x <= ex; ++x)
        {
            const int32_t y_ = g[x], r_ = r[x], b_ = b[x];
            r[x] = short(Clamp(y_ + r_, 0, 16383));
            g[x] = short(Clamp(y_ - ((4172 * r_ + 1591 * b_) >> 13), 0, 16383));
            b[x] = short(Clamp(y_ + b_, 0, 16383));
        }
    }
}

// ---- between 16-bit RGB output spaces ----

inline constexpr Matrix kSRGB16ToAdobe16 = {{5859, 2334, 0, 0, 8192, 0, 0, 337, 7854}};
// The four Wide50 matrices go through XYZ without adapting white.
inline constexpr Matrix kSRGB16ToWide50_16 = {{4576, 2935, -76, 767, 7018, 614, 154, 797, 10021}};
inline constexpr Matrix kAdobe16ToSRGB16 = {{11454, -3263, 0, 0, 8192, 0, 0, -352, 8545}};
inline constexpr Matrix kAdobe16ToWide50_16 = {{6398, 1116, -79, 1072, 6686, 640, 215, 306, 10451}};
inline constexpr Matrix kWide50_16ToSRGB16 = {{15763, -6652, 527, -1713, 10352, -647, -106, -721, 6740}};
inline constexpr Matrix kWide50_16ToAdobe16 = {{10786, -1809, 192, -1713, 10353, -647, -172, -266, 6436}};

// Linear values at 65535 = 1.0; a row's magnitude sum is at most 22942, so the sums fit 32 bits. All
// three samples are read before any is written, so outRGB may be inRGB.
inline void RGB16ToRGB16(unsigned short const* inRGB, int width, int bx, int by, int ex, int ey,
                         unsigned short* outRGB, Matrix const& mx, unsigned short const* decode,
                         unsigned short const* encode)
{
    for (int y = by; y <= ey; ++y)
        for (int x = bx; x <= ex; ++x)
        {
            const ptrdiff_t at = (ptrdiff_t(width) * y + x) * 3;
            const int32_t l0 = decode[inRGB[at]], l1 = decode[inRGB[at + 1]], l2 = decode[inRGB[at + 2]];
            const int32_t v0 = Clamp(Apply(mx.m, l0, l1, l2) >> 13, 0, 65535);
            const int32_t v1 = Clamp(Apply(mx.m + 3, l0, l1, l2) >> 13, 0, 65535);
            const int32_t v2 = Clamp(Apply(mx.m + 6, l0, l1, l2) >> 13, 0, 65535);
            outRGB[at] = encode[v0];
            outRGB[at + 1] = encode[v1];
            outRGB[at + 2] = encode[v2];
        }
}

// ---- single pixels ----

inline short Clamp16(int32_t v)
{
    return short(Clamp(v, -32768, 32767));
}

// Working-space colour (2.14) to sRGB-encoded values; the matrix result is held inside the table.
inline void WideToSRGBPixel(short const* gamma22, short const* invSGamma, short r, short g, short b,
                            short& sR, short& sG, short& sB)
{
    int32_t p[3];
    WorkingToLinearSums(gamma22, kWideTosRGB, r, g, b, p);
    sR = Signed(invSGamma, p[0] >> 13);
    sG = Signed(invSGamma, p[1] >> 13);
    sB = Signed(invSGamma, p[2] >> 13);
}

// Encodes with the power curve and keeps the sign: a negative linear value gives the negated encoding of
// its magnitude.
inline int32_t EncodeKeepingSign(short const* invGamma22, int32_t v)
{
    return v >= 0 ? invGamma22[(v > 32767 ? 32767 : v) + 32768]
                  : -invGamma22[(-v > 32767 ? 32767 : -v) + 32768];
}

// YRyBy whose R, G, B are encoded in a source space to YRyBy of the working space.
inline void YRyByToWideYRyBy(short const* decode, short const* invGamma22, Matrix const& mx, short y16,
                             short ry16, short by16, short& wY16, short& wRy16, short& wBy16)
{
    const int32_t r = Clamp16(y16 + ry16);
    const int32_t b = Clamp16(y16 + by16);
    const int32_t g = Clamp16(y16 - ((4172 * ry16 + 1591 * by16) >> 13));
    const int32_t lr = decode[r + 32768], lg = decode[g + 32768], lb = decode[b + 32768];
    const int32_t wR = EncodeKeepingSign(invGamma22, Apply(mx.m, lr, lg, lb) >> 13);
    const int32_t wG = EncodeKeepingSign(invGamma22, Apply(mx.m + 3, lr, lg, lb) >> 13);
    const int32_t wB = EncodeKeepingSign(invGamma22, Apply(mx.m + 6, lr, lg, lb) >> 13);
    const int32_t wY = (2449 * wR + 4809 * wG + 934 * wB) >> 13;
    wY16 = Clamp16(wY);
    wRy16 = Clamp16(wR - wY);
    wBy16 = Clamp16(wB - wY);
}

} // namespace colourkernels
} // namespace tavu_morvane

#endif
