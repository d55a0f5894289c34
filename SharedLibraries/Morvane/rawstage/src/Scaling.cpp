#include "Scaling.h"

#include "MakeLut.h"
#include "NonLinearities.h"
#include "Plane.h"
#include "UmbelMath.h"
#include "UmbelParam.h"
#include "UmbelPlane.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tavu_morvane
{

namespace
{

// Row buffers of upscale: 512 ints each, so images up to 509 samples wide (width + 3 entries).
constexpr int kRowBuffer = 512;
constexpr int kMaxImageWidth = kRowBuffer - 3;

// Luminance weights in 1/128 and their sum, both 16-bit.
struct Weights
{
    short g[4];
    short sum;
};

Weights MakeWeights(tag_UmbelParam const& param)
{
    Weights w{};
    int sum = 0;
    for (int k = 0; k < 4; ++k)
    {
        w.g[k] = static_cast<short>(TruncToInt(128.0 * param.config.make_Y_conf.Ygain[k]));
        sum += w.g[k];
    }
    w.sum = static_cast<short>(sum);
    return w;
}

// Quotient and remainder of a non-negative value by the cell size; a shift where the size is a power of two.
struct CellDivider
{
    int size;
    int shift;

    explicit CellDivider(int s) : size(s), shift(Log2IfPowerOfTwo(s)) {}
    int Quotient(int v) const { return shift >= 0 ? v >> shift : v / size; }
    int Remainder(int v) const { return shift >= 0 ? v & (size - 1) : v % size; }
};

int CellCount(int64_t span, int size)
{
    return TruncToInt(Umbelceil(double(span) * (1.0 / size)));
}

// Sum of the samples of one row from a to b inclusive, per column parity.
inline void SumByParity(short const* row, int a, int b, int64_t& even, int64_t& odd)
{
    int64_t e = 0, o = 0;
    int x = a;
    if (x <= b && (x & 1) != 0)
        o += row[x++];
    for (; x + 1 <= b; x += 2)
    {
        e += row[x];
        o += row[x + 1];
    }
    if (x <= b)
        e += row[x];
    even = e;
    odd = o;
}

// Cells of one size along one axis from start, cut to 0..limit - 1: their first and last index and, per
// parity, how many indices they hold.
struct CellAxis
{
    std::vector<int> first;
    std::vector<int> last;
    std::vector<uint32_t> count[2];

    CellAxis(int64_t start, int cells, int size, int limit)
        : first(static_cast<size_t>(cells)),
          last(static_cast<size_t>(cells)), count{std::vector<uint32_t>(static_cast<size_t>(cells)),
                                                  std::vector<uint32_t>(static_cast<size_t>(cells))}
    {
        for (int i = 0; i < cells; ++i)
        {
            const int64_t a = std::max<int64_t>(start + int64_t(i) * size, 0);
            const int64_t b = std::min<int64_t>(start + int64_t(i + 1) * size - 1, int64_t(limit) - 1);
            const int64_t n = b - a + 1;
            first[size_t(i)] = int(std::min<int64_t>(a, limit));
            last[size_t(i)] = int(std::max<int64_t>(b, a - 1));
            // Indices a..b: the even ones first when a is even.
            count[0][size_t(i)] = n <= 0 ? 0u : uint32_t((a & 1) == 0 ? (n + 1) / 2 : n / 2);
            count[1][size_t(i)] = n <= 0 ? 0u : uint32_t(n) - count[0][size_t(i)];
        }
    }
};

bool Usable(UmbelPlane const* p)
{
    return p != nullptr && p->Top() != nullptr && p->FullW() >= 1 && p->FullH() >= 1;
}

void CopyRows(Plane const* inY, Plane* outY, int i0, int i1, int j0, int j1)
{
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            outY->GetPixel(i, j) = inY->GetPixel(i, j);
}

// Entry m + 1 for columns m = -1..width of one image row pair, in 1/64: the top row plus the 16-bit
// difference to the bottom row times the weight.
// Only entries first..last are filled: the tile reads no others, and the rest keep the value they
// would have had (0 past width + 1).
void FillRowBuffer(int* buffer, UmbelPlane const* image, int top, int bottom, int weight, int first, int last)
{
    const int w = image->FullW();
    const int h = image->FullH();
    short const* t = image->Top() + size_t(Reflect(top, h - 1)) * size_t(w);
    short const* u = image->Top() + size_t(Reflect(bottom, h - 1)) * size_t(w);
    for (int m = std::max(first, 0) - 1; m <= std::min(last - 1, w); ++m)
    {
        const int c = Reflect(m, w - 1);
        buffer[m + 1] = (int(t[c]) << 6) + int(static_cast<short>(u[c] - t[c])) * weight;
    }
}

// One output sample of upscale: both grids' low-pass interpolated at column ax and blended with y.
inline short BlendSample(tag_UmbelInfo const& info, int ax, int scale, int const* work, short y, int lap)
{
    int const* B0 = work;
    int const* B1 = work + kRowBuffer;
    int const* B2 = work + 2 * kRowBuffer;
    int const* B3 = work + 3 * kRowBuffer;
    const CellDivider cell(scale);
    const int h = scale >> 1;
    const int c = cell.Remainder(ax);
    // A geometry scaled to a reduced set can point past the images: the reads stay inside each buffer.
    const int Kx = std::min(cell.Quotient(ax), kRowBuffer - 4);
    const int Mx = (c * 64) / scale;
    const int b = Kx + 1;
    const int a = c > h ? Kx + 1 : Kx;
    const int Ax = c > h ? Mx - 32 : Mx + 32;

    const int base = (B0[b] * 64 + (B0[b + 1] - B0[b]) * Mx) >> 6;
    const int baseQ = (B1[a] * 64 + (B1[a + 1] - B1[a]) * Ax) >> 6;
    const int lp = (base + baseQ) / 2;
    const int d = (B2[a] * 64 + (B2[a + 1] - B2[a]) * Ax) >> 6;
    const int dq = (B3[b + 1] * 64 + (B3[b + 2] - B3[b + 1]) * Mx) >> 6;
    const int dd = std::max(d, dq);

    // Blend threshold from the range; the fraction moves from entry n + 1 toward entry n.
    int const* T = info.sht_k_diff_lut;
    const int64_t kd = std::max<int64_t>(int64_t(dd) * info.sht_inv_k_diff_lut_fine, 0);
    int64_t n = kd >> 12;
    int64_t f = (kd >> 6) - (n << 6);
    if (n > MakeLut::kDiffEntries - 2)
    {
        n = MakeLut::kDiffEntries - 2;
        f = 0;
    }
    const int64_t kz = T[n + 1] + ((f * (int64_t(T[n]) - T[n + 1])) >> 6);
    const int64_t y6 = int64_t(y) * 64;
    const int64_t s = SigmoidBlend(int(y6 - lp), int(kz), lap);
    return static_cast<short>((y6 - s) >> 6);
}

} // namespace

Scaling::Scaling()
{
}

Scaling::~Scaling()
{
}

int Scaling::make_full_Y_image(tag_UmbelParam& param, int bx, int by, int ex, int ey, Plane const* inR,
                               Plane const* inG, Plane const* inB, Plane* outY)
{
    const Weights weights = MakeWeights(param);
    if (weights.sum == 0)
        return -1;
    short w[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k)
    {
        const unsigned colour = param.raw_data.BayerPattern[k];
        if (colour > 2)
            return -1;
        w[colour] = static_cast<short>(w[colour] + weights.g[k]);
    }
    for (short& c : w)
        c = static_cast<short>((int(c) << 7) / weights.sum);
    if (param.nl == nullptr || inR == nullptr || inG == nullptr || inB == nullptr || outY == nullptr)
        return -1;
    NonLinearities& nl = *param.nl;
    for (int j = -1; j <= ey - by + 1; ++j)
    {
        short const* r = inR->GetAddress(0, j);
        short const* g = inG->GetAddress(0, j);
        short const* b = inB->GetAddress(0, j);
        short* out = outY->GetAddress(0, j);
        for (int i = -1; i <= ex - bx + 1; ++i)
        {
            // 64 bits: extreme weights would overflow the 32-bit sum; its low bits are the same.
            const int64_t s = int64_t(r[i]) * w[0] + int64_t(g[i]) * w[1] + int64_t(b[i]) * w[2];
            const short t = static_cast<short>(s >> 7);
            out[i] = t <= 0 ? short(0) : static_cast<short>(nl.gamma22(t));
        }
    }
    return 0;
}

int Scaling::make_small_Y_image_raw(tag_UmbelParam& param, Plane const* planeRaw)
{
    if (planeRaw == nullptr || planeRaw->ImageTop() == nullptr || param.info == nullptr)
        return -1;
    tag_RawData const& raw = param.raw_data;
    const int64_t x0 = raw.VaridArea[0];
    const int64_t y0 = raw.VaridArea[1];
    const int64_t x1 = raw.VaridArea[2];
    const int64_t y1 = raw.VaridArea[3];
    const int S = param.config.scaler_conf.scale;
    if (S <= 0)
        return -4;
    const int off[2] = {S >> 1, 0};
    int miniX[2];
    int miniY[2];
    for (int g = 0; g < 2; ++g)
    {
        miniX[g] = CellCount(x1 - x0 + off[g] + 1, S);
        miniY[g] = CellCount(y1 - y0 + off[g] + 1, S);
        UmbelPlane const* image = param.info->pMiniImage[g];
        if (image == nullptr)
            return -1;
        // The cells are written into the image one for one.
        if (miniX[g] < 1 || miniY[g] < 1 || image->FullW() != miniX[g] || image->FullH() != miniY[g])
            return -4;
    }

    Weights weights = MakeWeights(param);
    if (weights.sum == 0)
        return -2;
    for (short& g : weights.g)
        g = static_cast<short>((int(g) << 7) / weights.sum);

    const int width = planeRaw->Width();
    const int height = planeRaw->Height();
    try
    {
        // A cell's count of a filter position is its columns of that parity times its rows of that parity:
        // a cell without some position is found before anything is summed or written.
        std::vector<CellAxis> cols, rows;
        for (int g = 0; g < 2; ++g)
        {
            cols.emplace_back(x0 - off[g], miniX[g], S, width);
            rows.emplace_back(y0 - off[g], miniY[g], S, height);
            for (int p = 0; p < 4; ++p)
            {
                auto const& cc = cols[size_t(g)].count[p & 1];
                auto const& rc = rows[size_t(g)].count[p >> 1];
                if (std::find(cc.begin(), cc.end(), 0u) != cc.end() ||
                    std::find(rc.begin(), rc.end(), 0u) != rc.end())
                    return -4;
            }
        }

        // One row of cells per grid is summed at a time and written once its last raw row has passed.
        // With an even cell size both grids' cells are pairs of half cells (grid 0 starts half a cell
        // earlier), so each raw row is summed once for both.
        const bool halves = (S & 1) == 0;
        const int h = S >> 1;
        const int halfCount = std::max(2 * miniX[0], 2 * miniX[1] + 1);
        const CellAxis halfCols(x0 - h, halves ? halfCount : 0, std::max(h, 1), width);
        std::vector<int64_t> halfSum[2] = {std::vector<int64_t>(halfCols.first.size()),
                                           std::vector<int64_t>(halfCols.first.size())};
        std::vector<int64_t> acc[2][4];
        for (int g = 0; g < 2; ++g)
            for (auto& a : acc[g])
                a.assign(size_t(miniX[g]), 0);
        const CellDivider cell(S);
        const int k = static_cast<short>(param.config.make_Y_conf.k_max);

        for (int y = 0; y < height; ++y)
        {
            int cellRow[2];
            bool any = false;
            for (int g = 0; g < 2; ++g)
            {
                const int64_t dy = int64_t(y) + off[g] - y0;
                cellRow[g] = (dy < 0 || dy > INT32_MAX || cell.Quotient(int(dy)) >= miniY[g])
                                 ? -1
                                 : cell.Quotient(int(dy));
                any = any || cellRow[g] >= 0;
            }
            if (!any)
                continue;
            short const* row = planeRaw->GetAddress(0, y);
            const int py = (y & 1) << 1;
            if (halves)
                for (size_t i = 0; i < halfCols.first.size(); ++i)
                    SumByParity(row, halfCols.first[i], halfCols.last[i], halfSum[0][i], halfSum[1][i]);
            for (int g = 0; g < 2; ++g)
            {
                if (cellRow[g] < 0)
                    continue;
                int64_t* even = acc[g][py].data();
                int64_t* odd = acc[g][py + 1].data();
                CellAxis const& cg = cols[size_t(g)];
                for (int cx = 0; cx < miniX[g]; ++cx)
                {
                    if (halves)
                    {
                        const size_t i = size_t(2 * cx + g);
                        even[cx] += halfSum[0][i] + halfSum[0][i + 1];
                        odd[cx] += halfSum[1][i] + halfSum[1][i + 1];
                    }
                    else
                    {
                        int64_t e = 0, o = 0;
                        SumByParity(row, cg.first[size_t(cx)], cg.last[size_t(cx)], e, o);
                        even[cx] += e;
                        odd[cx] += o;
                    }
                }
                const int cy = cellRow[g];
                if (y != rows[size_t(g)].last[size_t(cy)])
                    continue;

                // Last raw row of this row of cells: the cells' luminance.
                short* out = param.info->pMiniImage[g]->Top() + size_t(cy) * size_t(miniX[g]);
                for (int cx = 0; cx < miniX[g]; ++cx)
                {
                    int64_t t[4];
                    for (int p = 0; p < 4; ++p)
                    {
                        const int64_t count =
                            int64_t(cg.count[p & 1][size_t(cx)]) * rows[size_t(g)].count[p >> 1][size_t(cy)];
                        const int64_t a = acc[g][p][size_t(cx)] / count;
                        acc[g][p][size_t(cx)] = 0;
                        int64_t v = ((a - raw.ClampLevel[p]) * raw.daeGain) >> 9;
                        v = std::min<int64_t>(v, 32767);
                        v = (v * raw.LevelBalance[p]) >> 8;
                        t[p] = (v * weights.g[p]) >> 7;
                    }
                    const int64_t sum = t[0] + t[1] + t[2] + t[3];
                    const int64_t m = std::max(std::max(t[0], t[1]), std::max(t[2], t[3]));
                    const int64_t v = ((128 - k) * sum + 4 * k * m) >> 7;
                    out[cx] = static_cast<short>(v < 0 ? 0 : v);
                }
            }
        }
    }
    catch (std::bad_alloc const&)
    {
        return -3;
    }
    return 0;
}

int Scaling::make_small_Y_diff_image(tag_UmbelParam& param)
{
    tag_UmbelInfo* info = param.info;
    if (info == nullptr || !Usable(info->pMiniImage[0]) || !Usable(info->pMiniImage[1]))
        return -1;
    UmbelPlane const* sources[2] = {info->pMiniImage[0], info->pMiniImage[1]};
    UmbelPlane* targets[2] = {info->pDiffpix, info->pDiffpix_q};
    for (int pair = 0; pair < 2; ++pair)
    {
        UmbelPlane const* src = sources[pair];
        UmbelPlane* dst = targets[pair];
        if (!Usable(dst))
            continue;
        const int sw = src->FullW();
        const int sh = src->FullH();
        for (int i = 0; i < dst->FullH(); ++i)
        {
            short const* r0 = src->Top() + size_t(Reflect(i - 1, sh - 1)) * size_t(sw);
            short const* r1 = src->Top() + size_t(Reflect(i, sh - 1)) * size_t(sw);
            short* out = dst->Top() + size_t(i) * size_t(dst->FullW());
            for (int j = 0; j < dst->FullW(); ++j)
            {
                const int c0 = Reflect(j - 1, sw - 1);
                const int c1 = Reflect(j, sw - 1);
                const short v[4] = {r0[c0], r0[c1], r1[c0], r1[c1]};
                const short hi = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
                const short lo = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
                out[j] = static_cast<short>(hi - lo);
            }
        }
    }
    return 0;
}

void Scaling::simplified_mod_bilinear_y(tag_UmbelParam& param, int ay, int scale, int* work, int firstEntry,
                                        int lastEntry)
{
    tag_UmbelInfo const& info = *param.info;
    const CellDivider cell(scale);
    const int h = scale >> 1;
    const int r = cell.Remainder(ay);
    const int K = cell.Quotient(ay);
    const int M = (r * 64) / scale;
    const int L = r > h ? K : K - 1;
    const int A = r > h ? M - 32 : M + 32;
    FillRowBuffer(work, info.pMiniLPImage[0], K, K + 1, M, firstEntry, lastEntry);
    FillRowBuffer(work + kRowBuffer, info.pMiniLPImage[1], L, L + 1, A, firstEntry, lastEntry);
    FillRowBuffer(work + 2 * kRowBuffer, info.pDiffpix, L + 1, L + 2, A, firstEntry, lastEntry);
    int* b3 = work + 3 * kRowBuffer;
    // One more entry: the range of grid 1 is read one entry further than its low-pass.
    const int extra = info.pDiffpix_q->FullW() + 2;
    if (lastEntry >= extra)
    {
        FillRowBuffer(b3, info.pDiffpix_q, K, K + 1, M, std::min(firstEntry, extra - 1), lastEntry);
        b3[extra] = b3[extra - 1];
    }
    else
        FillRowBuffer(b3, info.pDiffpix_q, K, K + 1, M, firstEntry, lastEntry);
}

short Scaling::simplified_mod_bilinear_x(tag_UmbelParam& param, int ax, int scale, int const* work, short y,
                                         int lap)
{
    return BlendSample(*param.info, ax, scale, work, y, lap);
}

int Scaling::upscale(tag_UmbelParam& param, int bx, int by, int ex, int ey, int* va, int scale,
                     Plane const* inY, Plane* outY, int* work)
{
    const int w = ex - bx + 1;
    const int h = ey - by + 1;
    if (w <= 0 || h <= 0 || inY == nullptr || outY == nullptr)
        return 0;
    tag_UmbelInfo const* info = param.info;
    UmbelPlane const* images[4] = {info ? info->pMiniLPImage[0] : nullptr,
                                   info ? info->pMiniLPImage[1] : nullptr, info ? info->pDiffpix : nullptr,
                                   info ? info->pDiffpix_q : nullptr};
    bool ready = info != nullptr && info->sht_k_diff_lut != nullptr && work != nullptr && va != nullptr;
    for (UmbelPlane const* image : images)
        ready = ready && Usable(image) && image->FullW() <= kMaxImageWidth;
    if (!ready)
    {
        // Without reduced images the low-pass is the luminance itself.
        CopyRows(inY, outY, 0, w - 1, 0, h - 1);
        return 0;
    }
    const int S = scale < 1 ? 1 : scale;
    const int x0 = va[0];
    const int y0 = va[1];
    const int x1 = va[2];
    const int y1 = va[3];
    const int bxv = std::min(std::max(x0, bx), ex + 1);
    const int byv = std::min(std::max(y0, by), ey + 1);
    const int exv = std::max(std::min(ex, x1), bx - 1);
    const int eyv = std::max(std::min(ey, y1), by - 1);

    std::memset(work, 0, sizeof(int) * 4 * kRowBuffer);
    // Buffer entries the tile's columns read: Kx .. Kx + 3 over its cells.
    const CellDivider cell(S);
    const int firstEntry = bxv <= exv ? std::min(cell.Quotient(bxv - x0), kRowBuffer - 4) : 0;
    const int lastEntry = bxv <= exv ? std::min(cell.Quotient(exv - x0), kRowBuffer - 4) + 3 : -1;
    CopyRows(inY, outY, 0, w - 1, 0, byv - by - 1);
    for (int y = byv; y <= eyv; ++y)
    {
        const int j = y - by;
        simplified_mod_bilinear_y(param, y - y0, S, work, firstEntry, lastEntry);
        CopyRows(inY, outY, 0, bxv - bx - 1, j, j);
        short const* row = inY->GetAddress(0, j);
        short const* up = inY->GetAddress(0, j - 1);
        short const* down = inY->GetAddress(0, j + 1);
        short* out = outY->GetAddress(0, j);
        for (int x = bxv; x <= exv; ++x)
        {
            const int i = x - bx;
            const short Y = row[i];
            const int lap = (int(Y) << 8) - 64 * (row[i - 1] + row[i + 1] + up[i] + down[i]);
            out[i] = BlendSample(*info, x - x0, S, work, Y, lap);
        }
        CopyRows(inY, outY, exv - bx + 1, w - 1, j, j);
    }
    CopyRows(inY, outY, 0, w - 1, eyv - by + 1, h - 1);
    return 0;
}

} // namespace tavu_morvane
