/*
 * Converts pixels by trilinear interpolation in a cube of Y, Ry and By nodes, after bending Ry and
 * By through a one-dimensional curve. The grid lut3d is the master; prepareFast and prepareFast2
 * derive from it two tables that keep the eight corners of a cell side by side, and the
 * conversions read those tables, not the grid. So the order is initialize or load, then fill nodes
 * and curves, then rebuild the corner tables, then convert. The conversions check neither pointers
 * nor sizes and overwrite the caller's samples in place.
 */
#include "Lut3D.h"

#include "LutGrid.h"
#include "Plane.h"
#include "RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <vector>

namespace tavu_morvane
{

namespace
{

constexpr int kYCurveSize = 1024;
constexpr int kRyByCurveSize = 65537; // signed index v at v + 32768, v = -32768..32768
// One marker byte, two colour space bytes, three 16-bit sizes and the name field: 1 + 2 + 6 + 32 =
// 41.
constexpr int kStreamHeader = 41;
constexpr int kStreamNameBytes = 32;
// load accepts no other node count; 33 nodes bound the 32 cells that five index bits can address.
constexpr int kStreamGridSize = 33;
constexpr unsigned char kStreamEndian = 0x42;

// The storage is to be freed with delete[]. A count of 0 still gives a non-null pointer, so null
// means a refused count or no memory.
template <class T>
T* allocateZeroed(int64_t count)
{
    if (count < 0 || count > INT32_MAX)
        return nullptr;
    return new (std::nothrow) T[size_t(count)]();
}

// The grids come from calloc: large blocks arrive as the kernel's zero pages, not cleared a second time,
// and only the part a table fills is ever touched. Freed with freeGrid.
template <class T>
T* allocateGrid(int64_t count)
{
    if (count < 0 || count > INT32_MAX)
        return nullptr;
    // calloc may answer a request for 0 elements with null, which callers would take for lack of
    // memory, so at least one element is requested.
    return static_cast<T*>(std::calloc(size_t(count > 0 ? count : 1), sizeof(T)));
}

template <class T>
void freeGrid(T* grid)
{
    std::free(grid);
}

template <class T>
void freeCurve(T* curve)
{
    delete[] curve;
}

// Null comes back both for a null source and for a failed allocation; the caller has to look at
// the source pointer to tell them apart, as the copy constructor does. The copy must be freed by
// the partner of the allocator given here.
template <class T, T* (*allocate)(int64_t) = allocateZeroed<T>>
T* duplicate(T const* src, int64_t count)
{
    if (src == nullptr)
        return nullptr;
    T* copy = allocate(count);
    if (copy != nullptr && count > 0)
        std::memcpy(copy, src, sizeof(T) * size_t(count));
    return copy;
}

// Two absent arrays are equal, while an absent and a present one differ even for a count of 0.
template <class T>
bool sameContents(T const* a, T const* b, int64_t count)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return count <= 0 || std::memcmp(a, b, sizeof(T) * size_t(count)) == 0;
}

// Copies src into dst, reallocating dst when it is absent or of another length; false when out of memory.
template <class T, T* (*allocate)(int64_t) = allocateZeroed<T>, void (*release)(T*) = freeCurve<T>>
bool assignArray(T*& dst, T const* src, int64_t count, bool sameLength)
{
    if (src == nullptr)
    {
        release(dst);
        dst = nullptr;
        return true;
    }
    if (dst == nullptr || !sameLength)
    {
        // The new block is obtained before the old one is released, so on failure dst still holds
        // its former contents.
        T* fresh = allocate(count);
        if (fresh == nullptr)
            return false;
        release(dst);
        dst = fresh;
    }
    if (count > 0)
        std::memcpy(dst, src, sizeof(T) * size_t(count));
    return true;
}

// The limits are tested before the conversion because converting a double outside the range of
// short is undefined. 32768.0 gives 32767; values in range lose their fraction, so 1.9 gives 1.
short clampToShort(double v)
{
    if (v > 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return short(v);
}

// memcpy allows odd offsets such as the size fields at 3, 5 and 7, where a direct uint16_t access
// could be misaligned. The bytes keep the machine's own order, so a stream reads back correctly
// only under the same byte order.
void storeNative16(unsigned char* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

uint16_t loadNative16(unsigned char const* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

Lut3D::Lut3D() : Lut3D(std::string(), 's', 's')
{
}

// Starts without arrays and with sizes of 0; initialize, load or an assignment has to supply them
// before nodes are accessed or pixels converted.
Lut3D::Lut3D(std::string const& newName, char newInputColorSpace, char newOutputColorSpace)
    : lut3d(nullptr), lut3dFast(nullptr), lut3dFast2(nullptr), ySize(0), rySize(0), bySize(0), indexBitY(0),
      indexBitRyBy(0), yMask(0), ryByMask(0), flagThrough(false), yLut1d(nullptr), ryByLut1D(nullptr),
      invYLut1d(nullptr), invRyByLut1d(nullptr), myName(newName), myInputColorSpace(newInputColorSpace),
      myOutputColorSpace(newOutputColorSpace)
{
}

// The pointers start as null so that releaseArrays can run after a partial copy. The colour spaces
// are taken over, while the name starts empty.
Lut3D::Lut3D(Lut3D const& obj)
    : lut3d(nullptr), lut3dFast(nullptr), lut3dFast2(nullptr), ySize(obj.ySize), rySize(obj.rySize),
      bySize(obj.bySize), indexBitY(obj.indexBitY), indexBitRyBy(obj.indexBitRyBy), yMask(obj.yMask),
      ryByMask(obj.ryByMask), flagThrough(obj.flagThrough), yLut1d(nullptr), ryByLut1D(nullptr),
      invYLut1d(nullptr), invRyByLut1d(nullptr), myName(), myInputColorSpace(obj.myInputColorSpace),
      myOutputColorSpace(obj.myOutputColorSpace)
{
    const int64_t n = int64_t(ySize) * rySize * bySize;
    lut3d = duplicate<YRyBy, allocateGrid<YRyBy>>(obj.lut3d, n);
    lut3dFast = duplicate<YRyBy, allocateGrid<YRyBy>>(obj.lut3dFast, 8 * n);
    lut3dFast2 = duplicate<short, allocateGrid<short>>(obj.lut3dFast2, 24 * n);
    yLut1d = duplicate(obj.yLut1d, kYCurveSize);
    ryByLut1D = duplicate(obj.ryByLut1D, kRyByCurveSize);
    invRyByLut1d = duplicate(obj.invRyByLut1d, kRyByCurveSize);
    // The inverse Y curve is not taken over; the copy gets a zeroed one of its own.
    if (obj.yLut1d != nullptr)
        invYLut1d = allocateZeroed<short>(kYCurveSize);
    // A null copy counts as a failure only where the source had an array, so a table that was
    // never initialized copies without error.
    const bool failed = (obj.lut3d && !lut3d) || (obj.lut3dFast && !lut3dFast) ||
                        (obj.lut3dFast2 && !lut3dFast2) || (obj.yLut1d && (!yLut1d || !invYLut1d)) ||
                        (obj.ryByLut1D && !ryByLut1D) || (obj.invRyByLut1d && !invRyByLut1d);
    if (failed)
    {
        // Out of memory while copying: an empty table rather than a half copy.
        releaseArrays();
        ySize = rySize = bySize = 0;
    }
}

Lut3D::~Lut3D()
{
    releaseArrays();
}

// Grids go to free and curves to delete[], matching their allocators. Nulling the pointers lets
// this run again, for example from initialize and later from the destructor. Sizes, masks and
// flagThrough stay as they were.
void Lut3D::releaseArrays()
{
    freeGrid(lut3d);
    freeGrid(lut3dFast);
    freeGrid(lut3dFast2);
    delete[] yLut1d;
    delete[] ryByLut1D;
    delete[] invYLut1d;
    delete[] invRyByLut1d;
    lut3d = nullptr;
    lut3dFast = nullptr;
    lut3dFast2 = nullptr;
    yLut1d = nullptr;
    ryByLut1D = nullptr;
    invYLut1d = nullptr;
    invRyByLut1d = nullptr;
}

// Grids and curves start out zeroed, so until nodes, curves and corner tables are filled a
// conversion yields zeros.
error_t Lut3D::initialize(int targetYSize, int targetRySize, int targetBySize)
{
    releaseArrays();
    const int64_t n = int64_t(targetYSize) * targetRySize * targetBySize;
    // The largest array has 24 shorts per node. Keeping 24 * n within int also keeps the int
    // offsets 8 * index and 24 * index into the corner tables from overflowing. A cube of 33 nodes
    // per axis needs 24 * 35937 = 862488.
    if (targetYSize < 0 || targetRySize < 0 || targetBySize < 0 || 24 * n > INT32_MAX)
        return ErrorMemory;
    lut3d = allocateGrid<YRyBy>(n);
    lut3dFast = allocateGrid<YRyBy>(8 * n);
    lut3dFast2 = allocateGrid<short>(24 * n);
    yLut1d = allocateZeroed<short>(kYCurveSize);
    invYLut1d = allocateZeroed<short>(kYCurveSize);
    ryByLut1D = allocateZeroed<short>(kRyByCurveSize);
    invRyByLut1d = allocateZeroed<short>(kRyByCurveSize);
    if (!lut3d || !lut3dFast || !lut3dFast2 || !yLut1d || !invYLut1d || !ryByLut1D || !invRyByLut1d)
    {
        releaseArrays();
        return ErrorMemory;
    }
    ySize = targetYSize;
    rySize = targetRySize;
    bySize = targetBySize;
    // Five index bits give 32 cells per axis whatever the target sizes are, which takes 33 nodes.
    // The remaining bits are the position inside the cell: 14 - 5 = 9 for Y, mask 511, and 16 - 5
    // = 11 for Ry and By, mask 2047. Index bits and masks must change together.
    indexBitY = 5;
    indexBitRyBy = 5;
    yMask = 511;
    ryByMask = 2047;
    return ErrorNone;
}

// Takes ownership: both arrays are later freed with delete[], so they must come from new[] and
// have 1024 and 65537 entries, the lengths that copying and comparing use. The inverse Ry/By curve
// belonged to the old forward curve and is dropped, after which setThroughLutWith1D returns
// without doing anything.
int Lut3D::set1DLut(short* newYLut1d, short* newRyByLut1d)
{
    delete[] yLut1d;
    delete[] ryByLut1D;
    delete[] invRyByLut1d;
    yLut1d = newYLut1d;
    ryByLut1D = newRyByLut1d;
    invRyByLut1d = nullptr;
    return 0;
}

// The forward curve raises to 1 / gamma and the inverse to gamma, both truncated. With gamma 2,
// entry 256 becomes 511 (from 511.75) in the forward curve and 64 (from 64.06) in the inverse.
void Lut3D::setY1dGamma(double gamma)
{
    if (yLut1d == nullptr || invYLut1d == nullptr)
        return;
    for (int i = 0; i < kYCurveSize; ++i)
    {
        const double x = i * (1.0 / 1023.0);
        yLut1d[i] = short(1023.0 * std::pow(x, 1.0 / gamma));
        invYLut1d[i] = short(1023.0 * std::pow(x, gamma));
    }
}

// Computes the half for 0..32768 and mirrors it with the sign changed. With gamma 2, index 8192 (x
// = 0.25) gives 16384 forward and 2048 inverse, so index -8192 gets -16384 and -2048. The inverse
// is optional because set1DLut may have dropped it.
void Lut3D::setRyBy1dGamma(double gamma)
{
    if (ryByLut1D == nullptr)
        return;
    for (int i = 0; i <= 32768; ++i)
    {
        const double x = i * (1.0 / 32768.0);
        // At i = 32768 the product is 32768, which is held at 32767; the mirrored entry 0 then
        // becomes -32767.
        ryByLut1D[32768 + i] = clampToShort(std::trunc(32768.0 * std::pow(x, 1.0 / gamma)));
        if (invRyByLut1d != nullptr)
            invRyByLut1d[32768 + i] = clampToShort(std::trunc(32768.0 * std::pow(x, gamma)));
    }
    // Odd curves; the negation of -32768 would not fit and is held at 32767.
    for (int j = 1; j <= 32768; ++j)
    {
        ryByLut1D[32768 - j] = clampToShort(-double(ryByLut1D[32768 + j]));
        if (invRyByLut1d != nullptr)
            invRyByLut1d[32768 - j] = clampToShort(-double(invRyByLut1d[32768 + j]));
    }
}

// Y runs fastest in memory, then By, then Ry. In a 33-node cube, node y 1, ry 2, by 3 is at 1 + 33
// * (3 + 33 * 2) = 2278. The indices are not checked.
YRyBy Lut3D::getGridPoint(int yIndex, int ryIndex, int byIndex) const
{
    return lut3d[yIndex + ySize * (byIndex + bySize * ryIndex)];
}

// Changes the master grid alone; both corner tables keep their old values until prepareFast and
// prepareFast2 run again.
int Lut3D::setGridPoint(int yIndex, int ryIndex, int byIndex, YRyBy newYRyBy)
{
    lut3d[yIndex + ySize * (byIndex + bySize * ryIndex)] = newYRyBy;
    flagThrough = false;
    return 0;
}

// Gives each node the coordinates of its own position. Unlike setThroughLutWith1D it applies no
// curve and leaves rebuilding the corner tables to the caller.
void Lut3D::setThroughLut()
{
    if (lut3d == nullptr)
        return;
    for (int ry = 0; ry < rySize; ++ry)
        for (int by = 0; by < bySize; ++by)
            for (int y = 0; y < ySize; ++y)
                lut3d[y + ySize * (by + bySize * ry)] =
                    YRyBy{LutNodeY(y, ySize), LutNodeRyBy(ry, rySize), LutNodeRyBy(by, bySize)};
    flagThrough = true;
}

// The conversions send Ry and By through ryByLut1D before they find the cell, so the nodes hold
// coordinates taken back through the inverse curve. The two cancel only when the curves belong
// together, as setRyBy1dGamma builds them. Y passes through no curve there, so its nodes stay
// plain.
void Lut3D::setThroughLutWith1D()
{
    if (lut3d == nullptr || invRyByLut1d == nullptr)
        return;
    for (int ry = 0; ry < rySize; ++ry)
        for (int by = 0; by < bySize; ++by)
            for (int y = 0; y < ySize; ++y)
            {
                const short ryL = invRyByLut1d[LutNodeRyBy(ry, rySize) + 32768];
                const short byL = invRyByLut1d[LutNodeRyBy(by, bySize) + 32768];
                lut3d[y + ySize * (by + bySize * ry)] = YRyBy{LutNodeY(y, ySize), ryL, byL};
            }
    prepareFast();
    prepareFast2();
    flagThrough = true;
}

// The corner tables are built when a picture is opened, before anything can be developed: each row of
// cells along Y is filled from the grid alone, so the rows go in bands on several threads.
template <class Cell>
void Lut3D::forEachCornerCell(const Cell& cell) const
{
    // Cells lie between nodes, so an axis has one cell fewer than nodes. A single-node Ry or By
    // axis leaves rows at 0, and no row then divides by byCells.
    const int byCells = bySize - 1;
    const int rows = rySize > 1 && byCells > 0 ? (rySize - 1) * byCells : 0;
    RunInBands(rows,
               [&](int, int begin, int end)
               {
                   for (int row = begin; row < end; ++row)
                   {
                       // A row number combines the Ry and By cells: with 32 By cells, row 70 is ry
                       // 2, by 6.
                       const int ry = row / byCells;
                       const int by = row % byCells;
                       // The index passed on is that of the cell's lowest node in the full grid,
                       // so entries for the last node of an axis stay unfilled. Rows may run at
                       // the same time, so the callback must write only to the entry of its own
                       // index.
                       for (int y = 0; y + 1 < ySize; ++y)
                           cell(y + ySize * (by + bySize * ry), y, ry, by);
                   }
               });
}

// Has to run after node changes and before getWith1DFast2 or getWith1DFast3, which read this
// table. Returns -1 when the arrays are absent.
int Lut3D::prepareFast()
{
    if (lut3d == nullptr || lut3dFast == nullptr)
        return -1;
    forEachCornerCell(
        [&](int index, int y, int ry, int by)
        {
            YRyBy* entry = lut3dFast + 8 * index;
            for (int c = 0; c < 8; ++c)
            {
                // Bit 2 of c steps along Y, bit 1 along Ry and bit 0 along By, so corner 5 is the
                // next node in Y and By at the same Ry. interpolateTruncated lists its weights in
                // this order.
                const int dy = (c >> 2) & 1, dry = (c >> 1) & 1, dby = c & 1;
                entry[c] = lut3d[(y + dy) + ySize * ((by + dby) + bySize * (ry + dry))];
            }
        });
    return 0;
}

// Counterpart of prepareFast for getWith1DFast4. An entry is eight Y values, then eight Ry, then
// eight By: index 10 starts at short 240, with Ry at 248 and By at 256. The corner order and the
// weights in interpolateRounded must change together.
int Lut3D::prepareFast2()
{
    if (lut3d == nullptr || lut3dFast2 == nullptr)
        return -1;
    // Planar corners in the weight order of the rounded lookup: (dy, dry, dby).
    static const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    forEachCornerCell(
        [&](int index, int y, int ry, int by)
        {
            short* entry = lut3dFast2 + 24 * index;
            for (int k = 0; k < 8; ++k)
            {
                const YRyBy& p =
                    lut3d[(y + corner[k][0]) + ySize * ((by + corner[k][2]) + bySize * (ry + corner[k][1]))];
                entry[k] = p.y;
                entry[8 + k] = p.ry;
                entry[16 + k] = p.by;
            }
        });
    return 0;
}

namespace
{

// Cell and in-cell fractions of one pixel; pair products already shifted by 3.
struct CellWeights
{
    // Index of the cell's lowest node, scaled by 8 or 24 to reach its corner table entry.
    int position;
    // D parts weight the lower node and R parts the upper one; for By they add up to ryByMask + 1.
    int bD, bR;
    int ydRd, yrRd, yrRr, ydRr;
};

// With the values from initialize, y = 8000 falls in cell 15 (8000 >> 9) with yR = 320 and yD =
// 192, so the upper node weighs more. Ry and By samples index the curve at an offset of 32768, and
// the same offset turns the curve's result into 0..65535, cells 0..31. A curve result of 0 is the
// lower node of cell 16, with a remainder of 0.
inline CellWeights locate(Lut3D const& lut, int y, int ry, int by)
{
    // Luminance outside 0..16383 (a camera's Y gamma can reach past it) would index outside the cube.
    y = std::clamp(y, 0, 16383);
    CellWeights w;
    const int yR = y & lut.yMask;
    const int yD = lut.yMask + 1 - yR;
    const int yCell = y >> (14 - lut.indexBitY);
    const int ry2 = lut.ryByLut1D[ry + 32768] + 32768;
    const int ryR = ry2 & lut.ryByMask;
    const int ryD = lut.ryByMask + 1 - ryR;
    const int ryCell = ry2 >> (16 - lut.indexBitRyBy);
    const int by2 = lut.ryByLut1D[by + 32768] + 32768;
    w.bR = by2 & lut.ryByMask;
    w.bD = lut.ryByMask + 1 - w.bR;
    const int byCell = by2 >> (16 - lut.indexBitRyBy);
    // The product of three full weights would be 512 * 2048 * 2048 = 2^31, just too large for int.
    // Dropping 3 bits here leaves at most 2^17, and the By factor then brings it to 2^28.
    w.ydRd = (yD * ryD) >> 3;
    w.yrRd = (yR * ryD) >> 3;
    w.yrRr = (yR * ryR) >> 3;
    w.ydRr = (yD * ryR) >> 3;
    w.position = yCell + lut.ySize * (byCell + lut.bySize * ryCell);
    return w;
}

// The shifts by 3 and 19 reduce the weights to 512ths, cut off, so their sum can fall below 512
// and the result turn out low. With bR = 1 and the other axes on a node, the weights are 511 (from
// 511.75) and 0, and corners of 16000 give 511 * 16000 >> 9 = 15968.
inline void interpolateTruncated(Lut3D const& lut, short& y, short& ry, short& by)
{
    const CellWeights c = locate(lut, y, ry, by);
    // lut3dFast order: corner c = (dy, dry, dby) = bits 2, 1, 0 of c.
    const int w[8] = {(c.bD * c.ydRd) >> 19, (c.bR * c.ydRd) >> 19, (c.bD * c.ydRr) >> 19,
                      (c.bR * c.ydRr) >> 19, (c.bD * c.yrRd) >> 19, (c.bR * c.yrRd) >> 19,
                      (c.bD * c.yrRr) >> 19, (c.bR * c.yrRr) >> 19};
    YRyBy const* corner = lut.lut3dFast + 8 * c.position;
    int sy = 0, sry = 0, sby = 0;
    for (int k = 0; k < 8; ++k)
    {
        sy += w[k] * corner[k].y;
        sry += w[k] * corner[k].ry;
        sby += w[k] * corner[k].by;
    }
    y = short(sy >> 9);
    ry = short(sry >> 9);
    by = short(sby >> 9);
}

inline void interpolateRounded(Lut3D const& lut, short& y, short& ry, short& by)
{
    const CellWeights c = locate(lut, y, ry, by);
    // Half of the divisor 2^19, so that the shifts below round to the nearest weight.
    constexpr int half = 1 << 18;
    int w[8];
    w[1] = (c.bD * c.yrRd + half) >> 19;
    w[2] = (c.bD * c.yrRr + half) >> 19;
    w[3] = (c.bD * c.ydRr + half) >> 19;
    w[4] = (c.bR * c.ydRd + half) >> 19;
    w[5] = (c.bR * c.yrRd + half) >> 19;
    w[6] = (c.bR * c.yrRr + half) >> 19;
    w[7] = (c.bR * c.ydRr + half) >> 19;
    // Corner 0 takes what the others leave of 512, so the sum is exact and equal corners come back
    // unchanged. With bR = 1 and the other axes on a node, w[4] rounds to 0 and w[0] is 512, so
    // corners of 16000 give 16000.
    w[0] = 512 - (w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7]);
    short const* corner = lut.lut3dFast2 + 24 * c.position;
    int sy = 0, sry = 0, sby = 0;
    for (int k = 0; k < 8; ++k)
    {
        sy += w[k] * corner[k];
        sry += w[k] * corner[8 + k];
        sby += w[k] * corner[16 + k];
    }
    y = short(sy >> 9);
    ry = short(sry >> 9);
    by = short(sby >> 9);
}

// endX and endY are inclusive; an end below its begin converts nothing.
template <void (*Interpolate)(Lut3D const&, short&, short&, short&)>
void convertPlanes(Lut3D const& lut, int beginX, int beginY, int endX, int endY, Plane* inoutRy,
                   Plane* inoutY, Plane* inoutBy)
{
    // The stride of the Y plane serves all three planes, so they must share the same width with
    // margin.
    const long stride = inoutY->WidthWithMargin();
    for (int yy = beginY; yy <= endY; ++yy)
    {
        short* rowY = inoutY->ImageTop() + yy * stride;
        short* rowRy = inoutRy->ImageTop() + yy * stride;
        short* rowBy = inoutBy->ImageTop() + yy * stride;
        for (int x = beginX; x <= endX; ++x)
            Interpolate(lut, rowY[x], rowRy[x], rowBy[x]);
    }
}

} // namespace

// Reads lut3dFast, the table of prepareFast, and not lut3dFast2 as the name might suggest.
void Lut3D::getWith1DFast2(short* y, short* ry, short* by, int size) const
{
    for (int i = 0; i < size; ++i)
        interpolateTruncated(*this, y[i], ry[i], by[i]);
}

// Same arithmetic as getWith1DFast2, so it too depends on prepareFast. The cancel flag is not
// consulted; a call covers the whole rectangle.
void Lut3D::getWith1DFast3(bool const& /*cancel*/, int beginX, int beginY, int endX, int endY, Plane* inoutRy,
                           Plane* inoutY, Plane* inoutBy) const
{
    convertPlanes<interpolateTruncated>(*this, beginX, beginY, endX, endY, inoutRy, inoutY, inoutBy);
}

// Reads lut3dFast2, so prepareFast2 must have run. Results can differ slightly from getWith1DFast3
// because the weights are rounded instead of cut off.
void Lut3D::getWith1DFast4(bool const& /*cancel*/, int beginX, int beginY, int endX, int endY, Plane* inoutRy,
                           Plane* inoutY, Plane* inoutBy) const
{
    convertPlanes<interpolateRounded>(*this, beginX, beginY, endX, endY, inoutRy, inoutY, inoutBy);
}

// Name, colour spaces, flagThrough and the inverse Y curve do not count. The corner tables do, so
// two tables with the same nodes can still differ when only one has had them built.
bool Lut3D::equal(Lut3D const& obj) const
{
    if (ySize != obj.ySize || rySize != obj.rySize || bySize != obj.bySize || indexBitY != obj.indexBitY ||
        indexBitRyBy != obj.indexBitRyBy || yMask != obj.yMask || ryByMask != obj.ryByMask)
        return false;
    const int64_t n = int64_t(ySize) * rySize * bySize;
    return sameContents(lut3d, obj.lut3d, n) && sameContents(lut3dFast, obj.lut3dFast, 8 * n) &&
           sameContents(lut3dFast2, obj.lut3dFast2, 24 * n) &&
           sameContents(yLut1d, obj.yLut1d, kYCurveSize) &&
           sameContents(ryByLut1D, obj.ryByLut1D, kRyByCurveSize) &&
           sameContents(invRyByLut1d, obj.invRyByLut1d, kRyByCurveSize);
}

// This table keeps its own name, colour spaces and inverse Y curve; grids, the other curves,
// sizes, masks and flagThrough are taken over.
Lut3D& Lut3D::operator=(Lut3D const& obj)
{
    if (this == &obj)
        return *this;
    const int64_t n = int64_t(obj.ySize) * obj.rySize * obj.bySize;
    // Storage depends on the node count alone, so a 2 x 3 x 4 grid can reuse the blocks of a 4 x 3
    // x 2 one.
    const bool sameGrid = int64_t(ySize) * rySize * bySize == n;
    const bool ok = assignArray<YRyBy, allocateGrid<YRyBy>, freeGrid<YRyBy>>(lut3d, obj.lut3d, n, sameGrid) &&
                    assignArray<YRyBy, allocateGrid<YRyBy>, freeGrid<YRyBy>>(lut3dFast, obj.lut3dFast, 8 * n,
                                                                           sameGrid) &&
                    assignArray<short, allocateGrid<short>, freeGrid<short>>(lut3dFast2, obj.lut3dFast2, 24 * n,
                                                                           sameGrid) &&
                    assignArray(yLut1d, obj.yLut1d, kYCurveSize, true) &&
                    assignArray(ryByLut1D, obj.ryByLut1D, kRyByCurveSize, true) &&
                    assignArray(invRyByLut1d, obj.invRyByLut1d, kRyByCurveSize, true);
    // The chain stops at the first failed allocation, when some arrays may already hold new data
    // while the sizes are still the old ones, so the mixture is discarded.
    if (!ok)
    {
        releaseArrays();
        ySize = rySize = bySize = 0;
        return *this;
    }
    ySize = obj.ySize;
    rySize = obj.rySize;
    bySize = obj.bySize;
    indexBitY = obj.indexBitY;
    indexBitRyBy = obj.indexBitRyBy;
    yMask = obj.yMask;
    ryByMask = obj.ryByMask;
    flagThrough = obj.flagThrough;
    return *this;
}

// Writes the header and the nodes, 6 bytes each; a 33-node cube takes 41 + 6 * 35937 = 215663
// bytes. Curves and corner tables are not part of the stream.
error_t Lut3D::save(std::ostream& output) const
{
    const int64_t n = int64_t(ySize) * rySize * bySize;
    if (ySize < 0 || rySize < 0 || bySize < 0 || ySize > 65535 || rySize > 65535 || bySize > 65535 ||
        (n > 0 && lut3d == nullptr))
        return ErrorSave;
    std::vector<unsigned char> bytes(size_t(kStreamHeader + 6 * n), 0);
    bytes[0] = kStreamEndian;
    bytes[1] = static_cast<unsigned char>(myInputColorSpace);
    bytes[2] = static_cast<unsigned char>(myOutputColorSpace);
    storeNative16(&bytes[3], uint16_t(ySize));
    storeNative16(&bytes[5], uint16_t(rySize));
    storeNative16(&bytes[7], uint16_t(bySize));
    // At most 31 name bytes and the terminator; the rest of the field stays zero.
    std::memcpy(&bytes[9], myName.data(), std::min<size_t>(myName.size(), kStreamNameBytes - 1));
    unsigned char* p = &bytes[kStreamHeader];
    // In the stream By runs fastest and Y slowest, unlike in memory; load repeats the same nesting
    // and must stay in step.
    for (int y = 0; y < ySize; ++y)
        for (int ry = 0; ry < rySize; ++ry)
            for (int by = 0; by < bySize; ++by)
            {
                const YRyBy v = getGridPoint(y, ry, by);
                storeNative16(p, uint16_t(v.y));
                storeNative16(p + 2, uint16_t(v.ry));
                storeNative16(p + 4, uint16_t(v.by));
                p += 6;
            }
    output.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
    return output ? ErrorNone : ErrorSave;
}

// After success the curves are the zeroed ones from initialize and the corner tables are not
// built, so both have to be prepared before converting. Failure leaves the name and colour spaces
// as they were.
error_t Lut3D::load(std::istream& input)
{
    // The whole stream is read and checked before the table changes; any failure leaves it empty.
    auto fail = [this](error_t e)
    {
        // releaseArrays leaves the sizes alone, so they are zeroed here to agree with the missing
        // arrays.
        releaseArrays();
        ySize = rySize = bySize = 0;
        flagThrough = false;
        return e;
    };
    unsigned char header[kStreamHeader];
    if (!input.read(reinterpret_cast<char*>(header), kStreamHeader))
        return fail(ErrorFormat);
    const int newYSize = loadNative16(header + 3);
    const int newRySize = loadNative16(header + 5);
    const int newBySize = loadNative16(header + 7);
    if (header[0] != kStreamEndian || newYSize != kStreamGridSize || newRySize != kStreamGridSize ||
        newBySize != kStreamGridSize)
        return fail(ErrorFormat);
    const int64_t n = int64_t(newYSize) * newRySize * newBySize;
    std::vector<unsigned char> grid;
    try
    {
        grid.resize(size_t(6 * n));
    }
    catch (std::bad_alloc const&)
    {
        return fail(ErrorMemory);
    }
    if (!input.read(reinterpret_cast<char*>(grid.data()), std::streamsize(grid.size())))
        return fail(ErrorFormat);
    if (initialize(newYSize, newRySize, newBySize) != ErrorNone)
        return fail(ErrorMemory);
    char const* name = reinterpret_cast<char const*>(header + 9);
    // A name that fills its whole field has no terminator, so the search is bounded to the field.
    myName.assign(name, strnlen(name, kStreamNameBytes));
    myInputColorSpace = char(header[1]);
    myOutputColorSpace = char(header[2]);
    unsigned char const* p = grid.data();
    for (int y = 0; y < ySize; ++y)
        for (int ry = 0; ry < rySize; ++ry)
            for (int by = 0; by < bySize; ++by)
            {
                // The conversion to short restores the sign that save stored as uint16_t: 65535
                // becomes -1.
                setGridPoint(
                    y, ry, by,
                    YRyBy{short(loadNative16(p)), short(loadNative16(p + 2)), short(loadNative16(p + 4))});
                p += 6;
            }
    flagThrough = false;
    return ErrorNone;
}

} // namespace tavu_morvane
