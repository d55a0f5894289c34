// The Umbel module's luminance scaling, its adjuster and its per-tile stage, alone and through the manager.

#include "BossAdj.h"
#include "DemoRdr.h"
#include "Manager.h"
#include "NonLinearities.h"
#include "Parameter.h"
#include "Plane.h"
#include "Renderer.h"
#include "Scaling.h"
#include "SyntheticCamera.h"
#include "TREParameter.h"
#include "UmbelAdj.h"
#include "UmbelParam.h"
#include "UmbelPlane.h"
#include "UmbelRdr.h"

#include "EngineSetup.h"
#include "PlaneChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tavu_morvane
{
namespace
{

namespace syn = synthetic;

// A record with non-linearities for white levels 4095 / 2048 and an empty info record.
struct Record
{
    tag_UmbelParam param;
    // The tables and the info record are handed to param, whose destructor releases them; a test
    // that hangs borrowed memory from info must take it back before the Record dies.
    Record()
    {
        param.nl = new NonLinearities;
        param.nl->initialize_nonlinearities_raw(4095, 2048);
        param.info = new tag_UmbelInfo;
    }
    UmbelPlane* Image(UmbelPlane*& slot, int w, int h, short value)
    {
        // The slot must be empty on entry, because its old pointer is overwritten without a
        // delete. The fill relies on contiguous rows without a margin. EXPECT is used since ASSERT
        // cannot appear in a function that returns a value.
        slot = new UmbelPlane;
        EXPECT_EQ(slot->Init(w, h), ErrorNone);
        std::fill(slot->Top(), slot->Top() + w * h, value);
        return slot;
    }
};

void FillPlane(Plane& p, short value)
{
    // Fills the margins as well as the picture, so that OnlyRegionWritten can later find stray
    // writes anywhere around it. The range runs 32 samples past height x stride, so the plane's
    // allocation must include that tail. The size_t cast widens before the multiplication.
    std::fill(p.MemoryTop(), p.MemoryTop() + size_t(p.HeightWithMargin()) * p.WidthWithMargin() + 32, value);
}

// ---------------------------------------------------------------------------------------------------------
// Luminance scaling

TEST(UmbelScaling, FullLuminanceWeightsAndBorder)
{
    // Ygain 0.25 on red, green, green, blue: colour weights 32, 64, 32 in 1/128.
    const struct
    {
        // Green counts twice because two of the four filter positions are green. 1000, 2000, 3000
        // gives 32000 + 128000 + 96000 = 256000, and a shift by 7 makes that 2000. The last case
        // sums to -6400, which is -50 after the shift and must come out as 0.
        short r, g, b;
        int sum; // r x 32 + g x 64 + b x 32
    } cases[] = {{1280, 0, 0, 1280 * 32},
                 {0, 1280, 0, 1280 * 64},
                 {0, 0, 1280, 1280 * 32},
                 {1000, 2000, 3000, 256000},
                 {-400, 100, 0, -400 * 32 + 100 * 64}};
    for (auto const& c : cases)
    {
        Record rec;
        const unsigned rggb[4] = {0, 1, 1, 2};
        std::copy(rggb, rggb + 4, rec.param.raw_data.BayerPattern);
        Plane r, g, b, y;
        for (Plane* p : {&r, &g, &b, &y})
            ASSERT_EQ(p->Init(16, 16, 8), ErrorNone);
        FillPlane(r, c.r);
        FillPlane(g, c.g);
        FillPlane(b, c.b);
        // -1 marks untouched samples. A black result is 0, so it cannot be mistaken for a sample
        // that was skipped.
        FillPlane(y, -1);
        // Tile 10 x 6 at (20, 30): the output covers -1..10 by -1..6 in tile coordinates.
        ASSERT_EQ(Scaling::make_full_Y_image(rec.param, 20, 30, 29, 35, &r, &g, &b, &y), 0);
        // The weights total 128, hence the shift by 7. Values at or below 0 bypass the gamma
        // table, so a negative number is not used as its index.
        const int t = c.sum >> 7;
        const short expected = t <= 0 ? 0 : short(rec.param.nl->gamma22(t));
        EXPECT_TRUE(OnlyRegionWritten(y, -1, -1, 10, 6, -1));
        for (int j = -1; j <= 6; ++j)
            for (int i = -1; i <= 10; ++i)
                ASSERT_EQ(y.GetPixel(i, j), expected) << c.r << " " << c.g << " " << c.b;
    }

    // Weights that sum to 0, or a fourth colour, write nothing.
    Record zero;
    for (double& g : zero.param.config.make_Y_conf.Ygain)
        g = 0.0;
    Record fourth;
    // The weights stay at their default here, so the fourth colour code, 11, is the sole reason
    // for the refusal.
    const unsigned erbg[4] = {11, 0, 2, 1};
    std::copy(erbg, erbg + 4, fourth.param.raw_data.BayerPattern);
    for (Record* rec : {&zero, &fourth})
    {
        // One plane serves as all inputs and as the output, which works because the call has to
        // return before it writes anything.
        Plane p;
        ASSERT_EQ(p.Init(8, 8, 8), ErrorNone);
        FillPlane(p, 5);
        EXPECT_EQ(Scaling::make_full_Y_image(rec->param, 0, 0, 7, 7, &p, &p, &p, &p), -1);
        EXPECT_EQ(p.GetPixel(0, 0), 5);
    }
}

// Raw 14 x 11 mosaic, effective area (1, 1)..(11, 8), cell size 4: grid 0 starts two samples earlier.
struct SmallImageCase
{
    Record rec;
    Plane raw;
    // Starting value for the cell size; Make overwrites it, and Expected reads it, so Make has to
    // run first.
    int S = 4;

    void Make(int cellSize)
    {
        S = cellSize;
        ASSERT_EQ(raw.Init(14, 11, 0), ErrorNone);
        // A fixed seed makes the mosaic the same on each run. Samples where x + y is odd are 700
        // brighter, so a mean taken over the wrong filter positions gives a visibly different
        // number.
        uint32_t s = 12345;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 14; ++x)
            {
                s = s * 1103515245u + 12345u;
                raw.GetPixel(x, y) = short(100 + (s >> 16) % 3000 + 700 * ((x + y) & 1));
            }
        tag_RawData& rd = rec.param.raw_data;
        // Left, top, right, bottom, with the last column and row included: 11 columns by 8 rows.
        const unsigned area[4] = {1, 1, 11, 8};
        std::copy(area, area + 4, rd.VaridArea);
        const unsigned short clamp[4] = {100, 110, 90, 100};
        const unsigned short balance[4] = {256, 300, 280, 250};
        std::copy(clamp, clamp + 4, rd.ClampLevel);
        std::copy(balance, balance + 4, rd.LevelBalance);
        rd.daeGain = 600;
        const double gains[4] = {0.25, 0.3, 0.2, 0.25};
        std::copy(gains, gains + 4, rec.param.config.make_Y_conf.Ygain);
        rec.param.config.scaler_conf.scale = S;
        for (int g = 0; g < 2; ++g)
        {
            // Grid 0 begins half a cell earlier and may need one more cell. The division rounds
            // up: with S = 4, grid 0 gets (10 + 2 + 4) / 4 = 4 columns and (7 + 2 + 4) / 4 = 3
            // rows, grid 1 gets 3 by 2.
            const int off = g == 0 ? S / 2 : 0;
            rec.Image(rec.param.info->pMiniImage[g], (10 + off + S) / S, (7 + off + S) / S, 0);
        }
    }

    // The cell's value by its definition: per filter position the truncated mean of the raw samples of the
    // cell inside the plane, then the fixed-point chain.
    short Expected(int g, int cx, int cy, int kmax) const
    {
        // Half a cell by integer division, so an odd size of 3 shifts grid 0 by 1.
        const int off = g == 0 ? S / 2 : 0;
        short w[4];
        int sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += short(128.0 * rec.param.config.make_Y_conf.Ygain[k]);
        // Rescales the truncated weights towards a total of 128. Gains 0.25, 0.3, 0.2, 0.25 become
        // 32, 38, 25, 32, which add up to 127; after the rescale they are still 32, 38, 25, 32,
        // since the division truncates again.
        for (int k = 0; k < 4; ++k)
            w[k] = short((short(128.0 * rec.param.config.make_Y_conf.Ygain[k]) << 7) / sum);
        int64_t t[4];
        for (int p = 0; p < 4; ++p)
        {
            int64_t total = 0, n = 0;
            // With S = 4, cell 0 of grid 0 covers -1..2, of which 0..2 lie in the plane. The clip
            // is against the plane, not the effective area, so column 0 counts although the area
            // starts at 1. The filter position comes from the absolute coordinates, not from the
            // place within the cell.
            for (int y = 1 - off + cy * S; y < 1 - off + (cy + 1) * S; ++y)
                for (int x = 1 - off + cx * S; x < 1 - off + (cx + 1) * S; ++x)
                    if (x >= 0 && y >= 0 && x < 14 && y < 11 && ((x & 1) | ((y & 1) << 1)) == p)
                    {
                        total += raw.GetPixel(x, y);
                        ++n;
                    }
            // n must not be 0. With cell sizes 3, 4 and 6, each cell keeps at least one sample of
            // each filter position inside the 14 x 11 plane.
            const int64_t a = total / n;
            tag_RawData const& rd = rec.param.raw_data;
            // Black level, gain in 1/512, balance in 1/256, weight in 1/128, each shift dropping
            // its fraction, so the order matters. A mean of 1100 at position 0 gives 1000 x 600 >>
            // 9 = 1171, stays 1171 at balance 256, and ends as 1171 x 32 >> 7 = 292.
            int64_t v = std::min<int64_t>(((a - rd.ClampLevel[p]) * rd.daeGain) >> 9, 32767);
            v = (v * rd.LevelBalance[p]) >> 8;
            t[p] = (v * w[p]) >> 7;
        }
        const int64_t m = std::max({t[0], t[1], t[2], t[3]});
        // k_max blends the plain sum with four times the largest term: 0 gives the sum, 128 gives
        // 4 x max, and 40 gives (88 x sum + 160 x max) >> 7.
        const int64_t v = ((128 - kmax) * (t[0] + t[1] + t[2] + t[3]) + 4 * kmax * m) >> 7;
        return short(std::max<int64_t>(v, 0));
    }
};

TEST(UmbelScaling, ReducedImagesPerCell)
{
    // Even sizes sum half cells shared by both grids, odd sizes each grid's cells.
    const struct
    {
        int S, kmax;
    } cases[] = {{4, 0}, {4, 40}, {4, 128}, {3, 40}, {6, 0}, {6, 128}};
    for (auto const& t : cases)
    {
        SmallImageCase c;
        c.Make(t.S);
        c.rec.param.config.make_Y_conf.k_max = t.kmax;
        ASSERT_EQ(Scaling::make_small_Y_image_raw(c.rec.param, &c.raw), 0);
        for (int g = 0; g < 2; ++g)
        {
            const int off = g == 0 ? t.S / 2 : 0;
            UmbelPlane const* image = c.rec.param.info->pMiniImage[g];
            // States the image size a second way, as a ceiling on doubles, to cross-check the
            // integer form used in Make: ceil(13 / 4) = 4 columns for grid 0.
            EXPECT_EQ(image->FullW(), int(std::ceil((10 + off + 1) / double(t.S))));
            EXPECT_EQ(image->FullH(), int(std::ceil((7 + off + 1) / double(t.S))));
            for (int cy = 0; cy < image->FullH(); ++cy)
                for (int cx = 0; cx < image->FullW(); ++cx)
                    EXPECT_EQ(image->GetPixel(cx, cy), c.Expected(g, cx, cy, t.kmax))
                        << t.S << " " << g << " " << cx << "," << cy << " " << t.kmax;
        }
    }

    // A black level above every sample gives 0, not a negative luminance.
    SmallImageCase dark;
    dark.Make(4);
    // 9000 lies above the largest sample the generator can give, 100 + 2999 + 700 = 3799, so each
    // mean minus black is negative.
    std::fill(dark.rec.param.raw_data.ClampLevel, dark.rec.param.raw_data.ClampLevel + 4, 9000);
    ASSERT_EQ(Scaling::make_small_Y_image_raw(dark.rec.param, &dark.raw), 0);
    EXPECT_EQ(dark.rec.param.info->pMiniImage[0]->GetPixel(1, 1), 0);

    // Failures: no plane, weights summing to 0, cells of one sample, images not sized like the cells.
    SmallImageCase failing[4];
    // A separate fixture for each failure, so that one bad input at a time explains the code
    // returned.
    for (SmallImageCase& c : failing)
        c.Make(4);
    EXPECT_EQ(Scaling::make_small_Y_image_raw(failing[0].rec.param, nullptr), -1);
    for (double& g : failing[1].rec.param.config.make_Y_conf.Ygain)
        g = 0.0;
    EXPECT_EQ(Scaling::make_small_Y_image_raw(failing[1].rec.param, &failing[1].raw), -2);
    // A cell size of 1 needs images of 11 x 8 on both grids, because half of 1 is 0. They are
    // resized to exactly that, so the -4 comes from the cell size and not from a mismatch.
    failing[2].rec.param.config.scaler_conf.scale = 1;
    ASSERT_EQ(failing[2].rec.param.info->pMiniImage[0]->Init(11, 8), ErrorNone);
    ASSERT_EQ(failing[2].rec.param.info->pMiniImage[1]->Init(11, 8), ErrorNone);
    EXPECT_EQ(Scaling::make_small_Y_image_raw(failing[2].rec.param, &failing[2].raw), -4);
    // Grid 0 keeps its right size and just grid 1 is wrong; 3 x 2 would be expected. The sample
    // read below is still the 0 that Init wrote, so the refused call left this image alone.
    ASSERT_EQ(failing[3].rec.param.info->pMiniImage[1]->Init(2, 2), ErrorNone);
    EXPECT_EQ(Scaling::make_small_Y_image_raw(failing[3].rec.param, &failing[3].raw), -4);
    EXPECT_EQ(failing[3].rec.param.info->pMiniImage[1]->GetPixel(1, 1), 0);
}

TEST(UmbelScaling, RangeImagesReflectAtTheBorder)
{
    Record rec;
    const short values[9] = {0, 10, 30, 60, 100, 150, 210, 280, 360};
    for (int g = 0; g < 2; ++g)
    {
        // Both grids get the same picture, so one table of expected ranges serves pDiffpix and
        // pDiffpix_q alike.
        rec.Image(rec.param.info->pMiniImage[g], 3, 3, 0);
        std::copy(values, values + 9, rec.param.info->pMiniImage[g]->Top());
    }
    rec.Image(rec.param.info->pDiffpix, 3, 3, -1);
    rec.Image(rec.param.info->pDiffpix_q, 3, 3, -1);
    ASSERT_EQ(Scaling::make_small_Y_diff_image(rec.param), 0);
    // Sample (i, j) is the range of rows i - 1, i and columns j - 1, j; row and column -1 read 1.
    const struct
    {
        // The picture's rows are 0 10 30, 60 100 150 and 210 280 360. Sample (2, 1) sees 60, 100,
        // 210 and 280, a range of 220. Sample (0, 2) reads row 1 in place of row -1, so it sees
        // 10, 30, 100 and 150, a range of 140.
        int row, col;
        short range;
    } cases[] = {{0, 0, 100}, {0, 2, 140}, {1, 0, 100}, {2, 1, 220}, {2, 2, 260}};
    for (auto const& c : cases)
    {
        EXPECT_EQ(rec.param.info->pDiffpix->GetPixel(c.col, c.row), c.range) << c.row << c.col;
        EXPECT_EQ(rec.param.info->pDiffpix_q->GetPixel(c.col, c.row), c.range) << c.row << c.col;
    }

    // A flat image has no range; a single sample reflects onto itself.
    Record flat;
    flat.Image(flat.param.info->pMiniImage[0], 5, 4, 700);
    // In a 1 x 1 image the reflected index 1 does not exist, so the border rule must fall back to
    // index 0.
    flat.Image(flat.param.info->pMiniImage[1], 1, 1, 300);
    flat.Image(flat.param.info->pDiffpix, 5, 4, -1);
    flat.Image(flat.param.info->pDiffpix_q, 1, 1, -1);
    ASSERT_EQ(Scaling::make_small_Y_diff_image(flat.param), 0);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(flat.param.info->pDiffpix->Top()[i], 0);
    EXPECT_EQ(flat.param.info->pDiffpix_q->Top()[0], 0);

    // The images were not created here; the null slots must give -1 instead of being read.
    Record missing;
    EXPECT_EQ(Scaling::make_small_Y_diff_image(missing.param), -1);
}

// Reduced images of 8 x 6 cells over an effective area (40, 20)..(71, 43), cell size 4; a tile of 64 x 48
// at (24, 8) straddles the area's top-left corner.
struct UpscaleCase
{
    Record rec;
    std::vector<int> table = std::vector<int>(2048, 0);
    std::vector<int> work = std::vector<int>(2048, 0);
    Plane inY, outY;
    // Left, top, right, bottom in image coordinates, last column and row included: 32 x 24
    // samples, or 8 x 6 cells. Grid 0 starts half a cell earlier, which is why its images below
    // are 9 x 7.
    int va[4] = {40, 20, 71, 43};

    UpscaleCase(short low, short luminance, int threshold)
    {
        tag_UmbelInfo& info = *rec.param.info;
        rec.Image(info.pMiniLPImage[0], 9, 7, low);
        rec.Image(info.pMiniLPImage[1], 8, 6, low);
        rec.Image(info.pDiffpix, 9, 7, 0);
        rec.Image(info.pDiffpix_q, 8, 6, 0);
        // Entry 1 alone carries the threshold and the rest of the table stays 0. The range images
        // are filled with 0, so the tests depend on a range of 0 looking up this entry.
        table[1] = threshold;
        info.sht_k_diff_lut = table.data();
        info.sht_inv_k_diff_lut_fine = 8;
        // ASSERT returns from the function and cannot be used in a constructor, hence EXPECT.
        EXPECT_EQ(inY.Init(64, 48, 8), ErrorNone);
        EXPECT_EQ(outY.Init(64, 48, 8), ErrorNone);
        FillPlane(inY, luminance);
        FillPlane(outY, -7);
    }
    // The table belongs to the vector, while the record would delete[] it. This body runs before
    // the members are destroyed, so the pointer is gone when the record cleans up.
    ~UpscaleCase() { rec.param.info->sht_k_diff_lut = nullptr; }
    // The tile's last column and row are included: 24 + 63 = 87 and 8 + 47 = 55.
    void Run() { Scaling::upscale(rec.param, 24, 8, 87, 55, va, 4, &inY, &outY, work.data()); }
};

TEST(UmbelScaling, UpscaleBlendsInsideTheAreaAndCopiesOutside)
{
    // Flat images: with a large threshold the low-pass is the reduced level, with threshold 0 the luminance.
    for (int threshold : {1 << 20, 0})
    {
        UpscaleCase c(300, 900, threshold);
        c.Run();
        EXPECT_TRUE(OnlyRegionWritten(c.outY, 0, 0, 63, 47, -7));
        for (int j = 0; j < 48; ++j)
            for (int i = 0; i < 64; ++i)
            {
                // Adding the tile origin (24, 8) gives image coordinates; inside the tile the area
                // covers columns 16..47 and rows 12..35.
                const bool inside = i + 24 >= 40 && i + 24 <= 71 && j + 8 >= 20 && j + 8 <= 43;
                ASSERT_EQ(c.outY.GetPixel(i, j), inside && threshold != 0 ? 300 : 900) << i << "," << j;
            }
    }

    // A tile wholly outside the area is a copy.
    UpscaleCase outside(300, 900, 1 << 20);
    // Moves the area to columns 200..260 while the tile ends at column 87. The rows still overlap,
    // so the columns alone must be enough to choose the copy. The large threshold would give 300
    // if blending took place.
    outside.va[0] = 200;
    outside.va[2] = 260;
    outside.Run();
    for (int j = 0; j < 48; ++j)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(outside.outY.GetPixel(i, j), 900);
}

TEST(UmbelScaling, UpscaleRowWeightsSwitchAfterTheHalfCell)
{
    // Grid 0 at level 0, grid 1 rising by 64 per row: the low-pass is half the grid-1 interpolation.
    // Rows with r = ay mod 4 up to h = 2 read grid-1 rows K - 1, K with weight M + 32; beyond, K, K + 1
    // with M - 32.
    UpscaleCase c(0, 0, 1 << 22);
    UmbelPlane* grid1 = c.rec.param.info->pMiniLPImage[1];
    for (int r = 0; r < grid1->FullH(); ++r)
        for (int x = 0; x < grid1->FullW(); ++x)
            grid1->GetPixel(x, r) = short(64 * r);
    // A luminance far from the ramp: if it leaked through the large threshold, the expected values
    // would be missed by a wide margin.
    FillPlane(c.inY, 1000);
    c.Run();
    // Leaves out the first and last cell rows, so both grid rows that are blended exist and no
    // border rule takes part.
    for (int ay = 4; ay < 20; ++ay)
    {
        const int K = ay / 4, r = ay % 4, M = r * 64 / 4;
        // For ay = 6, r = 2 and M = 32 give rows 0 and 1 with weight 64, and the result is 32. For
        // ay = 7, M = 48 gives rows 1 and 2 with weight 16, and the result is 40. The output
        // climbs by 8 per row across the switch, so a wrong row pair shows as a jump.
        const int L = r > 2 ? K : K - 1;
        const int A = r > 2 ? M - 32 : M + 32;
        const int baseQ = ((64 * L) << 6) + 64 * A; // in 1/64
        const short expected = short((baseQ / 2) >> 6);
        EXPECT_EQ(c.outY.GetPixel(40 - 24 + 5, 20 - 8 + ay), expected) << ay;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The per-tile gain

class ExposedRdr : public UmbelRdr
{
public:
    using UmbelRdr::compress_tonecurve;
};

TEST(UmbelStage, GainFromTheToneAndDetailTables)
{
    Record rec;
    tag_UmbelInfo& info = *rec.param.info;
    std::vector<unsigned short> T(256), D(256);
    for (int i = 0; i < 256; ++i)
    {
        // The tone table rises and the detail table falls, so swapping them, or getting the sign
        // of the interpolation wrong, changes the gain.
        T[size_t(i)] = static_cast<unsigned short>(8192 + 40 * i);
        D[size_t(i)] = static_cast<unsigned short>(600 - i);
    }
    // The record borrows both vectors. They are declared after rec and die before it, so the
    // pointers must be cleared at the end of the test.
    info.shCompToneCurveLUT = T.data();
    info.shDetailGainLUT = D.data();
    info.sht_inv_white_lut = 32;
    info.YinClamp = 16;
    info.GainLimit = 300;
    NonLinearities& nl = *rec.param.nl;

    // The stage's formula per pixel, in the test's own words.
    auto gainOf = [&](int Y, int L)
    {
        // L is a by-value parameter, so raising a negative level to 0 here also affects the Y - L
        // term further down.
        int p = 0;
        if (L <= 0)
            L = 0;
        else
            p = 32 * L;
        // The upper bits pick the table entry, the low 11 bits are the fraction. L = 1000 gives p
        // = 32000, entry 15 and fraction 1280, so c = 8792 + (40 x 1280 >> 11) = 8817. From L =
        // 16320 the entry would be 255 or more, and the last value is used without interpolation.
        const int idx = (p >> 11) & 0xFFFF, f = p & 0x7FF;
        int c = T[255], g = D[255];
        if (idx < 255)
        {
            c = static_cast<unsigned short>(T[size_t(idx)] +
                                            (((T[size_t(idx) + 1] - T[size_t(idx)]) * f) >> 11));
            // The falling table makes the product negative, and the shift rounds it down: for L =
            // 1000 the step is -1 and not 0, so g = 584.
            g = static_cast<unsigned short>(D[size_t(idx)] +
                                            (((D[size_t(idx) + 1] - D[size_t(idx)]) * f) >> 11));
        }
        // Y = -40 gives a divisor of -24. In that case the division is skipped and the gain stays
        // at the table's value for 256.
        const int den = 16 + Y;
        int gain = nl.sht_simple_gamma22i(256);
        if (den > 0)
            gain = nl.sht_simple_gamma22i(static_cast<unsigned short>(
                std::max<int64_t>((int64_t(c) << 7) + int64_t(g) * (Y - L), 0) / den));
        // The limit applies just where the pixel is darker than its surroundings (Y < L); brighter
        // pixels keep a gain above 300.
        return (Y < L && gain >= 300) ? 300 : gain;
    };
    const struct
    {
        // The pair 100, 4000 drives the numerator negative: 10692 x 128 - 537 x 3900 = -725724,
        // which is raised to 0 before the division. The pair -40, 100 covers a divisor below 0,
        // and v = 32767 tries the upper clamp.
        short Y, L, v;
    } cases[] = {{1000, 1000, 4000}, {600, 900, 4000},      {900, 600, 4000},  {500, -20, 3000},
                 {2048, 0, 100},     {20000, 16000, 30000}, {-40, 100, -2000}, {3000, 2000, -700},
                 {100, 4000, 500},   {8000, 7000, 32767},   {600, 100, 30000}};
    // The derived class makes compress_tonecurve public, so the gain can be tested on bare planes
    // without a manager, tiles or a detection run.
    ExposedRdr rdr;
    for (auto const& c : cases)
    {
        Plane Y, L, R, G, B;
        for (Plane* p : {&Y, &L, &R, &G, &B})
            ASSERT_EQ(p->Init(4, 4, 8), ErrorNone);
        Y.Fill(c.Y);
        L.Fill(c.L);
        R.Fill(c.v);
        // The three channels get different values, one with the opposite sign, so a mixed-up plane
        // or a wrongly shifted negative shows.
        G.Fill(short(c.v / 2));
        B.Fill(short(-c.v));
        rdr.compress_tonecurve(rec.param, 0, 0, 3, 3, &Y, &L, &R, &G, &B);
        const int gain = gainOf(c.Y, c.L);
        // The gain is in 1/256. The clamp to 32767 comes before the narrowing to short, since a
        // larger product would otherwise wrap to a negative sample.
        auto scaled = [gain](int v) { return short(std::min((v * gain) >> 8, 32767)); };
        EXPECT_EQ(R.GetPixel(3, 3), scaled(c.v)) << c.Y << " " << c.L;
        EXPECT_EQ(G.GetPixel(0, 2), scaled(c.v / 2)) << c.Y << " " << c.L;
        EXPECT_EQ(B.GetPixel(1, 0), scaled(-c.v)) << c.Y << " " << c.L;
    }
    // Takes the borrowed tables back; otherwise the record's destructor would delete[] memory that
    // belongs to the vectors.
    info.shCompToneCurveLUT = nullptr;
    info.shDetailGainLUT = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// The adjuster

TEST(UmbelAdjuster, ReferFlagsChangedSettings)
{
    UmbelAdj adj;
    Adjuster user;
    adj.Refer(user);
    // A new adjuster has nothing to compare with, so the first Refer raises all four bits.
    EXPECT_EQ(adj.flagApply, 15);
    // Cleared by hand, so that the next Refer shows whether equal settings raise a bit again.
    adj.flagApply = 0;
    adj.Refer(user);
    EXPECT_EQ(adj.flagApply, 0);
    user.userTREShadow = 20;
    user.userTREMode = 2;
    adj.Refer(user);
    // Two changed settings raise two bits, 2 + 8 = 10; the bits of the unchanged ones stay clear.
    EXPECT_EQ(adj.flagApply, 2 | 8);
    EXPECT_EQ(adj.lastUserShadow, 20);
    EXPECT_EQ(adj.lastUserMode, 2);
    EXPECT_EQ(adj.lastUserHilite, 50);
}

TEST(UmbelAdjuster, AutomaticCellSizes)
{
    const struct
    {
        // The numbers fit the largest power of two not above the width, divided by 16 for the
        // estimation cell and by 128 for the low-pass cell, with 2 as the floor. 2047 counts as
        // 1024 and gives 64 and 8; 20 would give 1 and 0, so both become 2.
        int width, estimation, lowPass;
    } cases[] = {{3872, 128, 16}, {2048, 128, 16}, {2047, 64, 8}, {1000, 32, 4}, {20, 2, 2}, {0, 2, 2}};
    for (auto const& c : cases)
    {
        tag_UmbelParam p;
        UmbelAdj::set_scaling_factor(p, c.width);
        EXPECT_EQ(p.config.estimation_conf.scale, c.estimation) << c.width;
        EXPECT_EQ(p.config.scaler_conf.scale, c.lowPass) << c.width;
    }
    tag_UmbelParam kept;
    kept.config.estimation_conf.scale = 7;
    // A positive size set beforehand is kept, while a negative one counts as unset and is
    // replaced, here by 4 for a width of 1000.
    kept.config.scaler_conf.scale = -3;
    UmbelAdj::set_scaling_factor(kept, 1000);
    EXPECT_EQ(kept.config.estimation_conf.scale, 7);
    EXPECT_EQ(kept.config.scaler_conf.scale, 4);
}

// Image sizes after Init, in the order pMiniImage[0], pMiniImage[1], pOpdImage.
struct InitCase
{
    uint16_t area[4];
    // Both are exponents: a coefficient of 4 means a cell of 1 << 4 = 16 samples.
    uint8_t lowPass, estimation;
    int w0, h0, w1, h1, opdW, opdH;
};

TEST(UmbelAdjuster, InitSizesTheImagesFromTheCameraCoefficients)
{
    // For 6000 x 4000 and cells of 16, grid 1 is 375 x 250, and grid 0 with its extra half cell
    // rounds up to 376 x 251. The measuring image divides grid 0 by 128 / 16 = 8 and truncates,
    // which gives 47 x 31.
    const InitCase cases[] = {
        // Defaults 16 and 128: cells of 16, the measuring image 8 cells apart.
        {{0, 0, 5999, 3999}, 4, 7, 376, 251, 375, 250, 47, 31},
        // 32 is capped at 16; all ones in the low five bits select the automatic size (16 and 128 here).
        {{0, 0, 5999, 3999}, 5, 7, 376, 251, 375, 250, 47, 31},
        {{0, 0, 5999, 3999}, 31, 31, 376, 251, 375, 250, 47, 31},
        // Cells of 2 would give 3000 columns: raised to the first size that fits the row buffers.
        {{0, 0, 5999, 3999}, 1, 7, 376, 251, 375, 250, 47, 31},
        {{8, 4, 1031, 771}, 1, 7, 257, 193, 256, 192, 8, 6},
        // An estimation cell smaller than the low-pass cell is raised to it: one sample per cell.
        {{0, 0, 1023, 767}, 3, 0, 129, 97, 128, 96, 129, 97},
        // No effective area: placeholder images, the module stays off.
        {{0, 0, 0, 0}, 4, 7, 2, 2, 2, 2, 2, 2},
        {{0, 0, 60000, 100}, 4, 7, 2, 2, 2, 2, 2, 2},
    };
    for (InitCase const& c : cases)
    {
        Parameter p("camera");
        std::copy(c.area, c.area + 4, p.wdrEffectivePixelsArea);
        p.wdrIlDecCoef = c.lowPass;
        p.wdrAnaDecCoef = c.estimation;
        UmbelAdj adj;
        ASSERT_EQ(adj.Init(nullptr, &p), ErrorNone);
        // ASSERT, because the lines below dereference the record.
        ASSERT_NE(adj.param, nullptr);
        ASSERT_NE(adj.drop, nullptr);
        tag_UmbelInfo const& info = *adj.param->info;
        EXPECT_EQ(info.pMiniImage[0]->FullW(), c.w0) << c.area[2] << " " << int(c.lowPass);
        EXPECT_EQ(info.pMiniImage[0]->FullH(), c.h0);
        EXPECT_EQ(info.pMiniLPImage[0]->FullW(), c.w0);
        EXPECT_EQ(info.pDiffpix->FullH(), c.h0);
        EXPECT_EQ(info.pMiniImage[1]->FullW(), c.w1);
        EXPECT_EQ(info.pMiniImage[1]->FullH(), c.h1);
        EXPECT_EQ(info.pDiffpix_q->FullW(), c.w1);
        EXPECT_EQ(info.pOpdImage->FullW(), c.opdW);
        EXPECT_EQ(info.pOpdImage->FullH(), c.opdH);
        // Init just allocates: none of the three flags may be set before a detection has run and
        // the tables are built.
        EXPECT_FALSE(adj.param->varid || adj.param->readyDetectData || adj.param->readyLut);
    }
}

TEST(UmbelAdjuster, CameraTuningIntoTheRecord)
{
    Parameter p("camera");
    // Weights in 1/128, so 16 becomes 0.125 and 64 becomes 0.5.
    const uint8_t ygain[4] = {16, 64, 32, 0};
    std::copy(ygain, ygain + 4, p.wdrYGain);
    p.wdrIlLPFSz[0] = 5;
    p.wdrIlLPFSz[1] = 3;
    for (int i = 0; i < 64; ++i)
        p.wdrIlLPFCoef[i] = uint8_t(10 + i);
    p.wdrIlDecCoef = 5;
    // 1 << 8 = 256 is above the largest estimation cell, so the record gets 128.
    p.wdrAnaDecCoef = 8;
    p.wdrModeCapture = 2;
    p.wdrStcSTDKInput = 1500;
    // In 1/64: 160 becomes a gain limit of 2.5.
    p.wdrCpMaxGain = 160;
    p.wdrCpBc2 = 9;
    UmbelAdj adj;
    ASSERT_EQ(adj.Init(nullptr, &p), ErrorNone);
    // Init has to come first, since it creates the record that SetTagParam fills.
    adj.SetTagParam(&p);
    tag_UmbelParam const& r = *adj.param;
    EXPECT_EQ(r.config.make_Y_conf.Ygain[0], 0.125);
    EXPECT_EQ(r.config.make_Y_conf.Ygain[1], 0.5);
    EXPECT_EQ(r.config.make_Y_conf.Ygain[3], 0.0);
    EXPECT_EQ(r.config.scaler_conf.scale, 16);
    EXPECT_EQ(r.config.estimation_conf.scale, 128);
    EXPECT_EQ(r.wdrIlLPFEpCoef, 8.0);
    EXPECT_EQ(r.wdrIlLPFEpLPFA, 76);
    EXPECT_EQ(r.wdrTcBrLv, 0.5);
    EXPECT_EQ(r.config.KneeInputLv, 1500);
    EXPECT_EQ(r.config.GainLimit, 2.5);
    EXPECT_EQ(r.config.BlackAdjustLevel, 3);
    // 77 / 128 = 0.6015625 differs from the record's own default of 0.6, so this proves the
    // camera's value was taken over.
    EXPECT_EQ(r.config.BlackAdjustCorrection, 77 / 128.0);
    EXPECT_EQ(r.info->YinClamp, 9);
    EXPECT_EQ(r.raw_data.WhiteLevel_in, 4095u);

    // 5 x 3 uses 3 x 2 coefficients, doubled and mirrored both ways.
    EXPECT_EQ(r.wdrIlLPFSzX, 5);
    EXPECT_EQ(r.wdrIlLPFSzY, 3);
    // The first six coefficients, 10 to 15, form two packed rows of three. Doubled they are 20 22
    // 24 and 26 28 30; mirroring about column 2 and row 1 gives the full kernel.
    const int rows[3][5] = {{20, 22, 24, 22, 20}, {26, 28, 30, 28, 26}, {20, 22, 24, 22, 20}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(r.blt_kernel[y * 5 + x], rows[y][x]) << x << "," << y;

    // Sizes the kernel array cannot hold, or a kernel without weight, keep the 9 x 9 default; zero
    // divisors keep theirs; a negative cell size is stored as it is.
    const struct
    {
        uint8_t x, y, coef;
    } invalid[] = {{255, 255, 10}, {16, 9, 10}, {15, 16, 10}, {2, 9, 10}, {0, 0, 10}, {7, 7, 0}};
    for (auto const& c : invalid)
    {
        Parameter q("camera");
        q.wdrIlLPFSz[0] = c.x;
        q.wdrIlLPFSz[1] = c.y;
        std::fill(q.wdrIlLPFCoef, q.wdrIlLPFCoef + 64, c.coef);
        q.wdrIlLPFEpCoef = 0;
        q.wdrUpEpCoef = 0;
        // 1 << 31 is the sign bit, which is why INT32_MIN is expected below. Being negative, it
        // makes set_scaling_factor choose the automatic size later.
        q.wdrIlDecCoef = 31;
        UmbelAdj a;
        ASSERT_EQ(a.Init(nullptr, &q), ErrorNone);
        // Puts a wrong width in first, so the 9 checked below must have been written by
        // SetTagParam and cannot be a leftover from Init.
        a.param->wdrIlLPFSzX = 4;
        a.SetTagParam(&q);
        EXPECT_EQ(a.param->wdrIlLPFSzX, 9) << int(c.x);
        EXPECT_EQ(a.param->wdrIlLPFSzY, 9);
        for (unsigned short k : a.param->blt_kernel)
            ASSERT_EQ(k, 256);
        EXPECT_EQ(a.param->wdrIlLPFEpCoef, 8.0);
        EXPECT_EQ(a.param->wdrUpEpCoef, 8.0);
        EXPECT_EQ(a.param->config.scaler_conf.scale, INT32_MIN);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Through the manager

// A manager over a synthetic camera with TRE settings applied as the raw file layer does it.
struct TreEngine
{
    // manager.Init receives pointers to the mosaic, the record list and the settings. They are
    // declared before the manager, so they are destroyed after it.
    Plane mosaic;
    syn::CameraRecords records;
    Adjuster user;
    Manager manager;
    // Must be set before Init, which adds the second plane set. For 1000 x 700 that set is 250 x
    // 174: the division by 8 comes first, so both sizes stay even.
    bool reducedSet = false;

    // tweak edits the camera records before the manager copies them.
    error_t Init(syn::CameraSpec const& cam, syn::MosaicSpec spec,
                 std::function<void(Parameter&)> const& tweak = {})
    {
        // spec is a by-value copy; layout and black level are forced to the camera's, so the
        // mosaic cannot contradict the records.
        spec.layout = cam.layout;
        spec.black = cam.black;
        error_t code = syn::MakeMosaic(spec, mosaic);
        if (code != ErrorNone)
            return code;
        records = syn::MakeCameraRecords(cam, spec.width, spec.height);
        // An empty std::function throws when it is called, hence the test.
        if (tweak)
            for (auto& r : records.records)
                tweak(*r);
        user = syn::UserSettings(cam);
        code = manager.Init(&mosaic, int(records.list.size()), records.list.data(), &user);
        if (code == ErrorNone)
            code = manager.AddNewPlaneSet(spec.width, spec.height, 256, false, 0);
        // A reduced set a quarter of the size, with cache planes.
        if (code == ErrorNone && reducedSet)
            code = manager.AddNewPlaneSet(spec.width / 8 * 2, spec.height / 8 * 2, 256, true, 1);
        manager.ResetStatus();
        return code;
    }

    // The order matters: Refer notes what changed, Apply acts on it and runs the detection, and
    // ApplyTRE builds the tables. A test that leaves out ApplyTRE ends with readyDetectData set
    // and readyLut clear.
    void Settings(int mode, TREParameter const& p = TREParameter())
    {
        user.userTREMode = mode;
        manager.Refer(user);
        manager.Apply();
        manager.ApplyTRE(p);
        manager.ResetStatus();
    }

    UmbelAdj& Adj() { return *manager._bossAdj->umbelAdj; }
};

// The demosaic work planes 5..7 the stage reads: the tile's raw samples with one more on every side.
void FillDemosaicPlanes(Renderer& r, Manager const& m, int tile, int set)
{
    int bx = 0, by = 0, ex = 0, ey = 0;
    // The bounds include the last column and row, so the tile is ex - bx + 1 wide. The loops go
    // one sample further on each side, and the clamp repeats the border sample at the image edge.
    m.Bounds(tile, &bx, &by, &ex, &ey, set);
    Plane const* raw = m.GetPlane(PlaneRaw, set);
    for (int n = 5; n <= 7; ++n)
    {
        Plane* p = r.demoRdr->GetWorkPlane(n);
        for (int j = -1; j <= ey - by + 1; ++j)
            for (int i = -1; i <= ex - bx + 1; ++i)
                p->GetPixel(i, j) = raw->GetPixel(std::clamp(bx + i, 0, raw->Width() - 1),
                                                  std::clamp(by + j, 0, raw->Height() - 1));
    }
}

// Renders every tile of a set with n renderers on their own threads; returns the final planes' checksum.
uint64_t Render(Manager& m, int n, RendererConf const& conf = RendererConf())
{
    const int set = conf._planeSet;
    // Resets the tile status first, so that a repeated call on the same manager renders again and
    // the checksums can be compared.
    m.ResetStatus();
    std::vector<std::unique_ptr<Renderer>> renderers;
    for (int i = 0; i < n; ++i)
    {
        renderers.push_back(std::make_unique<Renderer>());
        EXPECT_EQ(renderers.back()->Init(256), ErrorNone);
        renderers.back()->SetManager(&m);
    }
    const int tiles = m.NumTiles(set);
    // Shared counter: next++ hands out each tile index once, whichever thread asks. Which thread
    // gets which tile differs between runs, so equal checksums show that the result does not
    // depend on it.
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    // i is captured by value because the loop changes it; the other captures are references, valid
    // until the joins below.
    for (int i = 0; i < n; ++i)
        threads.emplace_back(
            [&, i]
            {
                const bool cancel = false;
                for (int tile = next++; tile < tiles; tile = next++)
                {
                    // Each thread writes to the work planes of its own renderer, so no lock is
                    // needed. The fill must come before Run for the same tile, or the stage would
                    // read the previous tile's samples.
                    FillDemosaicPlanes(*renderers[size_t(i)], m, tile, set);
                    EXPECT_EQ(renderers[size_t(i)]->Run(tile, conf, cancel), ErrorNone);
                }
            });
    // The checksum reads the final planes, so the threads must have finished first.
    for (std::thread& t : threads)
        t.join();
    return syn::FinalChecksum(m, set);
}

syn::MosaicSpec Mosaic(int w, int h)
{
    syn::MosaicSpec spec;
    spec.width = w;
    spec.height = h;
    return spec;
}

TEST(UmbelStage, DetectionTablesAndIdenticalTilesOnOneAndFourRenderers)
{
    // With mode 0 this engine gives the reference checksum that the active module has to differ
    // from.
    TreEngine off;
    ASSERT_EQ(off.Init(syn::CameraSpec{}, Mosaic(1000, 700)), ErrorNone);
    off.Settings(0);
    const uint64_t plain = Render(off.manager, 1);

    TreEngine on;
    on.reducedSet = true;
    ASSERT_EQ(on.Init(syn::CameraSpec{}, Mosaic(1000, 700)), ErrorNone);
    on.Settings(1);
    tag_UmbelParam const& p = *on.Adj().param;
    ASSERT_TRUE(p.varid && p.readyDetectData && p.readyLut);
    EXPECT_EQ(p.info->sht_inv_white_lut, 32);
    EXPECT_EQ(p.info->sht_inv_k_diff_lut_fine, 8);
    EXPECT_EQ(on.Adj().scale, 16);
    EXPECT_EQ(on.Adj().validArea[2], 999);
    EXPECT_EQ(on.Adj().flagApply, 0);
    EXPECT_EQ(p.config.scaler_conf.scale, 16);
    EXPECT_EQ(p.info->pMiniImage[0]->FullW(), 63); // ceil((999 + 8 + 1) / 16)
    // 63 columns divided by 128 / 16 = 8 and truncated.
    EXPECT_EQ(p.info->pOpdImage->FullW(), 7);
    EXPECT_GT(p.info->Yh, p.info->Yl);

    const uint64_t one = Render(on.manager, 1);
    const uint64_t four = Render(on.manager, 4);
    EXPECT_EQ(one, four);
    EXPECT_NE(one, plain);
    // Another run with a different thread count, after two earlier ones: rendering must not change
    // the record it reads.
    EXPECT_EQ(Render(on.manager, 3), one);

    // The reduced set scales the geometry by the ratio of the row strides, a cell of 16 down to 4: its
    // columns reach past the reduced images, and the stage stays inside its row buffers.
    RendererConf reduced;
    reduced._planeSet = 1;
    EXPECT_EQ(Render(on.manager, 1, reduced), Render(on.manager, 4, reduced));
}

TEST(UmbelStage, TilesStayBitIdenticalWhileTheModuleIsOff)
{
    TreEngine off;
    ASSERT_EQ(off.Init(syn::CameraSpec{}, Mosaic(600, 300)), ErrorNone);
    off.Settings(0);
    const uint64_t plain = Render(off.manager, 2);
    EXPECT_FALSE(off.Adj().param->varid);

    // Tables never built (no ApplyTRE): the stage runs and leaves the tiles alone.
    TreEngine unready;
    // The tables stay unbuilt although the detection has succeeded; without readyLut the output
    // must equal the plain checksum.
    ASSERT_EQ(unready.Init(syn::CameraSpec{}, Mosaic(600, 300)), ErrorNone);
    unready.user.userTREMode = 1;
    unready.manager.Refer(unready.user);
    unready.manager.Apply();
    EXPECT_TRUE(unready.Adj().param->readyDetectData);
    EXPECT_FALSE(unready.Adj().param->readyLut);
    EXPECT_EQ(Render(unready.manager, 2), plain);

    // Automatic mode of a camera that reports no automatic TRE: tables built, the module stays off.
    TreEngine noAuto;
    ASSERT_EQ(noAuto.Init(syn::CameraSpec{}, Mosaic(600, 300), [](Parameter& p) { p.wdrModeAuto = 0; }),
              ErrorNone);
    noAuto.Settings(1);
    EXPECT_TRUE(noAuto.Adj().param->readyLut);
    EXPECT_FALSE(noAuto.Adj().param->varid);
    EXPECT_EQ(Render(noAuto.manager, 2), plain);

    // A ready module with the caller's cancel set at entry, and the stage's own views.
    TreEngine on;
    ASSERT_EQ(on.Init(syn::CameraSpec{}, Mosaic(600, 300)), ErrorNone);
    on.Settings(2);
    Renderer r;
    ASSERT_EQ(r.Init(256), ErrorNone);
    r.SetManager(&on.manager);
    FillDemosaicPlanes(r, on.manager, 0, 0);
    Plane planes[3];
    for (Plane& p : planes)
    {
        ASSERT_EQ(p.Init(600, 300, 8), ErrorNone);
        FillPlane(p, 1234);
    }
    const bool cancel = true;
    // The call returns 0 with cancel set, so the return value does not reveal that nothing was
    // done. The empty region 0..-1 in the check below means that no sample may have changed.
    EXPECT_EQ(r.umbelRdr->Run(RendererConf(), cancel, 0, 0, 255, 255, &planes[0], &planes[1], &planes[2]), 0);
    for (Plane const& p : planes)
        EXPECT_TRUE(OnlyRegionWritten(p, 0, 0, -1, -1, 1234));
    const bool go = false;
    RendererConf probe;
    // The probe makes the stage put its own luminance plane into the outputs, which is why they
    // are compared with _fullY afterwards.
    probe._probeTRE = 1;
    EXPECT_EQ(r.umbelRdr->Run(probe, go, 0, 0, 255, 255, &planes[0], &planes[1], &planes[2]), 0);
    for (Plane const& p : planes)
        EXPECT_TRUE(OnlyRegionWritten(p, 0, 0, 255, 255, 1234));
    EXPECT_EQ(planes[0].GetPixel(17, 9), r.umbelRdr->_fullY->GetPixel(17, 9));
    EXPECT_EQ(planes[2].GetPixel(17, 9), r.umbelRdr->_fullY->GetPixel(17, 9));
}

TEST(UmbelStage, IsoDependentGainLimit)
{
    // Another model: the automatic values and the ISO limit replace the caller's, unless forced.
    syn::CameraSpec cam;
    cam.model = ModelHazel;
    cam.asShotRecord = false;
    TREParameter forced;
    forced._force = 1;
    forced.GainLimit = 2.5;
    // Copied from forced, so _force stays 1 and the limit of 0.0 replaces the automatic one; 0
    // then means no limit and is stored as 0xFFFF.
    TREParameter unlimited = forced;
    unlimited.GainLimit = 0.0;
    const struct
    {
        int iso, mode;
        TREParameter const* p;
        double limit;
    } cases[] = {{100, 1, nullptr, 8.0},  {300, 1, nullptr, 6.0},   {600, 1, nullptr, 3.0},
                 {1200, 1, nullptr, 1.5}, {3200, 1, nullptr, 1.0},  {100, 2, nullptr, 10.0},
                 {100, 1, &forced, 2.5},  {100, 1, &unlimited, 0.0}};
    for (auto const& c : cases)
    {
        // The ISO value sits in the camera record, so each case needs a new engine instead of
        // another Settings call.
        TreEngine e;
        ASSERT_EQ(
            e.Init(cam, Mosaic(512, 384), [&](Parameter& p) { p.wdrISOSpeedRatings = uint16_t(c.iso); }),
            ErrorNone);
        e.Settings(c.mode, c.p != nullptr ? *c.p : TREParameter());
        tag_UmbelParam const& p = *e.Adj().param;
        EXPECT_EQ(p.config.GainLimit, c.limit) << c.iso << " " << c.mode;
        // The limit is stored in 1/256: 8.0 becomes 2048 and 1.5 becomes 384.
        const unsigned short expected =
            c.limit == 0.0 ? 0xFFFF : static_cast<unsigned short>(int(c.limit * 256));
        EXPECT_EQ(p.info->GainLimit, expected);
        if (c.limit == 0.0)
        {
            EXPECT_EQ(p.info->GammaGainLimit, 0xFFFF);
        }
        // The camera's coefficients size the images for cells of 16, the automatic rule for a 512-wide
        // image asks for 4: the images follow the detection.
        EXPECT_EQ(p.config.scaler_conf.scale, 4);
        // ceil((511 + 2 + 1) / 4) = 129; cells of 16 would give 33 columns.
        EXPECT_EQ(p.info->pMiniImage[0]->FullW(), 129);
        EXPECT_TRUE(p.varid && p.readyDetectData && p.readyLut);
    }
}

TEST(UmbelStage, DegenerateCameraValuesRunToTheEnd)
{
    const struct
    {
        char const* what;
        std::function<void(Parameter&)> tweak;
        bool ready;
        // Defaults to ready, so a case spells it out just where the two differ, as with the zero
        // luminance weights.
        bool varid = ready; // a failed detection keeps the flag, sizes that cannot work clear it
    } cases[] = {
        {"no effective area", [](Parameter& p) { std::fill_n(p.wdrEffectivePixelsArea, 4, uint16_t(0)); },
         false},
        {"area past the plane", [](Parameter& p) { p.wdrEffectivePixelsArea[2] = 60000; }, false},
        {"inverted area",
         [](Parameter& p)
         {
             p.wdrEffectivePixelsArea[0] = 400;
             p.wdrEffectivePixelsArea[2] = 3;
         },
         false},
        // Cells of 1, and of 2 whose border cells would hold one column: raised to 4.
        {"cells of 1", [](Parameter& p) { p.wdrIlDecCoef = 0; }, true},
        {"cells of 2 inside",
         [](Parameter& p)
         {
             p.wdrIlDecCoef = 1;
             p.wdrEffectivePixelsArea[0] = 2;
             p.wdrEffectivePixelsArea[1] = 2;
             p.wdrEffectivePixelsArea[2] = 500;
         },
         true},
        {"estimation cell of 1", [](Parameter& p) { p.wdrAnaDecCoef = 0; }, true},
        {"huge kernel", [](Parameter& p) { p.wdrIlLPFSz[0] = p.wdrIlLPFSz[1] = 255; }, true},
        {"zero kernel and divisors",
         [](Parameter& p)
         {
             std::fill_n(p.wdrIlLPFCoef, 64, uint8_t(0));
             p.wdrIlLPFEpCoef = 0;
             p.wdrUpEpCoef = 0;
         },
         true},
        {"zero luminance weights", [](Parameter& p) { std::fill_n(p.wdrYGain, 4, uint8_t(0)); }, false, true},
        {"zero white point and raw maximum",
         [](Parameter& p)
         {
             p.wdrLinearWhitePoint = 0;
             p.wdrLinearRAWMax = 0;
         },
         true},
        {"zero gain and full bend",
         [](Parameter& p)
         {
             p.DigitalAEGain = 0;
             p.wdrTcBendD = 32768;
             p.wdrTcBrLv = 0;
             p.wdrStcKInput = 0;
             p.wdrStcSatInput = 0;
             p.wdrCpBc1 = 255;
         },
         true},
        {"extreme camera overrides",
         [](Parameter& p)
         {
             p.wdrTcInitExD = -32768;
             p.wdrTcInitExH = 32000;
             p.wdrTcYH = 0;
             p.wdrTcYD = 65534;
             p.wdrIlLPFEpLPFA = 255;
             p.wdrIlLPFEpLPFB = 255;
             p.wdrSCComp = 255;
         },
         true},
    };
    for (auto const& c : cases)
    {
        // Adds the case name to each failure message within this iteration, including those from
        // the helpers on this thread.
        SCOPED_TRACE(c.what);
        TreEngine e;
        ASSERT_EQ(e.Init(syn::CameraSpec{}, Mosaic(512, 384), c.tweak), ErrorNone);
        e.Settings(1);
        tag_UmbelParam const& p = *e.Adj().param;
        EXPECT_EQ(p.readyDetectData, c.ready);
        EXPECT_EQ(p.readyLut, c.ready);
        EXPECT_EQ(p.varid, c.varid);
        // Runs for the cases that are not ready too: Render expects ErrorNone from each tile,
        // whatever state the module is in.
        Render(e.manager, 2);
    }

    // A uniform scene, and a four-colour sensor, which the module does not handle: it stays off.
    syn::MosaicSpec flat = Mosaic(512, 384);
    flat.noise = false;
    // One patch covers the whole 512 x 384 image and noise is off, so the scene has no brightness
    // range at all.
    flat.patches.push_back({0, 0, 511, 383, {900, 900, 900, 900}});
    TreEngine uniform;
    ASSERT_EQ(uniform.Init(syn::CameraSpec{}, flat), ErrorNone);
    uniform.Settings(1);
    tag_UmbelInfo const& info = *uniform.Adj().param->info;
    EXPECT_TRUE(uniform.Adj().param->readyLut);
    EXPECT_EQ(info.Yh, info.Yl);
    // With Yh equal to Yl the range is 0; a division by it or a logarithm of it would show up here
    // as infinity or NaN.
    EXPECT_TRUE(std::isfinite(info.EVl) && std::isfinite(info.Threshold));
    Render(uniform.manager, 2);

    syn::CameraSpec four;
    four.layout = syn::kLayoutERBG;
    TreEngine e4;
    ASSERT_EQ(e4.Init(four, Mosaic(512, 384)), ErrorNone);
    e4.Settings(1);
    EXPECT_FALSE(e4.Adj().param->readyDetectData);
    EXPECT_FALSE(e4.Adj().param->varid);
    Render(e4.manager, 2);
}

TEST(UmbelAdjuster, CopiesKeepTheirOwnRecord)
{
    TreEngine e;
    ASSERT_EQ(e.Init(syn::CameraSpec{}, Mosaic(512, 384)), ErrorNone);
    e.Settings(1);
    UmbelAdj const& src = e.Adj();
    UmbelAdj copy(src);
    ASSERT_NE(copy.param, nullptr);
    EXPECT_NE(copy.param, src.param);
    // The pointers must differ although the contents agree: with a shared table, both destructors
    // would release the same memory.
    EXPECT_NE(copy.param->info->shCompToneCurveLUT, src.param->info->shCompToneCurveLUT);
    EXPECT_TRUE(std::equal(src.param->info->shCompToneCurveLUT, src.param->info->shCompToneCurveLUT + 256,
                           copy.param->info->shCompToneCurveLUT));
    EXPECT_EQ(copy.param->info->pMiniLPImage[1]->GetPixel(3, 2),
              src.param->info->pMiniLPImage[1]->GetPixel(3, 2));
    EXPECT_TRUE(copy.param->readyDetectData);
    // The copied tables are equal, yet the stage does not use them while readyLut is clear, so a
    // copy needs ApplyTRE again before it has an effect.
    EXPECT_FALSE(copy.param->readyLut); // the assignment keeps the target's
    EXPECT_EQ(copy.param->info->Yh, src.param->info->Yh);
    EXPECT_EQ(copy.scale, src.scale);

    UmbelAdj other;
    Parameter small("camera");
    // Gives the target much smaller images than the source has, so the assignment must resize them
    // and cannot just copy samples.
    small.wdrEffectivePixelsArea[2] = 99;
    small.wdrEffectivePixelsArea[3] = 99;
    ASSERT_EQ(other.Init(nullptr, &small), ErrorNone);
    other = src;
    EXPECT_EQ(other.param->info->pMiniImage[0]->FullW(), src.param->info->pMiniImage[0]->FullW());
    EXPECT_EQ(other.lastUserMode, 1);
    // Unlike the copy constructor above, the assignment leaves scale alone, and the comparison
    // below still reports the two as equal.
    EXPECT_EQ(other.scale, 0); // not copied
    EXPECT_TRUE(other == src);
}

} // namespace
} // namespace tavu_morvane
