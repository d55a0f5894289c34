#include "Lut2D.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tavu_morvane
{

namespace
{

// Node count of a rySize x bySize grid, 0 for empty or negative sizes.
size_t nodeCount(int rySize, int bySize)
{
    const int64_t n = int64_t(rySize) * int64_t(bySize);
    return n > 0 ? size_t(n) : 0;
}

// Positions of node k on an axis whose middle is at half, in -1..1: Ry by the reciprocal, By by a
// division (the two differ in the last bit for some sizes). A single-node axis has no extent.
double ryPosition(int k, double half)
{
    return half > 0.0 ? (k - half) * (1.0 / half) : 0.0;
}

double byPosition(int k, double half)
{
    return half > 0.0 ? (k - half) / half : 0.0;
}

} // namespace

Lut2D::Lut2D() : lut2d(nullptr), rySize(0), bySize(0)
{
}

Lut2D::Lut2D(Lut2D const& obj) : lut2d(nullptr), rySize(obj.rySize), bySize(obj.bySize)
{
    const size_t n = nodeCount(rySize, bySize);
    if (n > 0 && obj.lut2d != nullptr)
    {
        lut2d = new RyByDyH[n];
        std::copy_n(obj.lut2d, n, lut2d);
    }
}

Lut2D::~Lut2D()
{
    release();
}

void Lut2D::release()
{
    delete[] lut2d;
    lut2d = nullptr;
}

Lut2D& Lut2D::operator=(Lut2D const& obj)
{
    if (this == &obj)
        return *this;
    const size_t n = nodeCount(obj.rySize, obj.bySize);
    if (n != nodeCount(rySize, bySize) || (n > 0 && lut2d == nullptr))
    {
        // A table of another size never overruns this one's storage.
        RyByDyH* storage = n > 0 ? new RyByDyH[n] : nullptr;
        release();
        lut2d = storage;
    }
    rySize = obj.rySize;
    bySize = obj.bySize;
    if (n > 0 && obj.lut2d != nullptr)
        std::copy_n(obj.lut2d, n, lut2d);
    return *this;
}

error_t Lut2D::initialize(int targetRySize, int taragetBySize)
{
    release();
    rySize = 0;
    bySize = 0;
    if (targetRySize < 0 || taragetBySize < 0)
        return ErrorMemory;
    const size_t n = nodeCount(targetRySize, taragetBySize);
    if (n > 0)
    {
        try
        {
            lut2d = new RyByDyH[n];
        }
        catch (std::bad_alloc const&)
        {
            return ErrorMemory;
        }
    }
    rySize = targetRySize;
    bySize = taragetBySize;
    initialize_hue();
    return ErrorNone;
}

int Lut2D::initialize_hue()
{
    if (lut2d == nullptr)
        return 0;
    const double ryHalfIndex = (rySize - 1) * 0.5;
    const double byHalfIndex = (bySize - 1) * 0.5;
    for (int i = 0; i < rySize; ++i)
    {
        const double ry_double = ryPosition(i, ryHalfIndex);
        for (int j = 0; j < bySize; ++j)
        {
            const double by_double = byPosition(j, byHalfIndex);
            double radian = std::atan2(by_double, ry_double);
            if (radian < 0.0)
                radian += 6.283185307179589;
            RyByDyH& node = lut2d[i * bySize + j];
            // The factor is slightly below 1024 / (2 pi): exact multiples of 1/8 turn come out one short.
            node.hue = std::fabs(ry_double) >= 0.0001 ? int16_t(radian * 162.97466172610075) : int16_t(0);
            node.dy = 1024;
        }
    }
    return 0;
}

void Lut2D::setThroughLut()
{
    if (lut2d == nullptr)
        return;
    // Node k of n: -half * step + k * step with step = 32768 / half, the last node one less (32767, not
    // 32768, for 129 nodes); 16-bit wrap as the table stores it.
    auto coordinate = [](int k, int n) -> int16_t
    {
        const int half = (n - 1) / 2;
        const int step = half > 0 ? 32768 / half : 0;
        int value = -half * step + k * step;
        if (k == n - 1)
            value -= 1;
        return int16_t(value);
    };
    for (int i = 0; i < rySize; ++i)
    {
        const int16_t ry = coordinate(i, rySize);
        for (int j = 0; j < bySize; ++j)
        {
            RyByDyH& node = lut2d[i * bySize + j];
            node.ry = ry;
            node.by = coordinate(j, bySize);
            node.dy = 1024;
        }
    }
}

RyByDy Lut2D::getGridPoint(int ryIndex, int byIndex) const
{
    const RyByDyH& node = lut2d[ryIndex * bySize + byIndex];
    return RyByDy{node.ry, node.by, node.dy};
}

RyByDyH Lut2D::getGridPointWithHue(int ryIndex, int byIndex) const
{
    return lut2d[ryIndex * bySize + byIndex];
}

int Lut2D::setGridPoint(int ryIndex, int byIndex, RyByDy newRyBy)
{
    RyByDyH& node = lut2d[ryIndex * bySize + byIndex];
    node.ry = newRyBy.ry;
    node.by = newRyBy.by;
    node.dy = newRyBy.dy;
    return 0;
}

RyByDy Lut2D::get(short ry, short by) const
{
    const int RY = ry + 32768;
    const int BY = by + 32768;
    const int RY_index = RY >> 9;
    const int BY_index = BY >> 9;
    const int RY_r = RY & 511;
    const int BY_r = BY & 511;
    // Truncated weights sum to a little under 8192, so results between nodes fall slightly short.
    const int W1 = ((512 - RY_r) * (512 - BY_r)) >> 5;
    const int W2 = (RY_r * (512 - BY_r)) >> 5;
    const int W3 = ((512 - RY_r) * BY_r) >> 5;
    const int W4 = (RY_r * BY_r) >> 5;
    const RyByDyH& n1 = lut2d[RY_index * bySize + BY_index];
    const RyByDyH& n2 = lut2d[(RY_index + 1) * bySize + BY_index];
    const RyByDyH& n3 = lut2d[RY_index * bySize + BY_index + 1];
    const RyByDyH& n4 = lut2d[(RY_index + 1) * bySize + BY_index + 1];
    RyByDy out;
    out.ry = int16_t((W1 * n1.ry + W2 * n2.ry + W3 * n3.ry + W4 * n4.ry) >> 13);
    out.by = int16_t((W1 * n1.by + W2 * n2.by + W3 * n3.by + W4 * n4.by) >> 13);
    out.dy = int16_t((W1 * n1.dy + W2 * n2.dy + W3 * n3.dy + W4 * n4.dy) >> 13);
    return out;
}

bool Lut2D::equal(Lut2D const& obj) const
{
    if (rySize != obj.rySize || bySize != obj.bySize)
        return false;
    const size_t n = nodeCount(rySize, bySize);
    for (size_t k = 0; k < n; ++k)
    {
        const RyByDyH& a = lut2d[k];
        const RyByDyH& b = obj.lut2d[k];
        if (a.ry != b.ry || a.by != b.by || a.dy != b.dy || a.hue != b.hue)
            return false;
    }
    return true;
}

} // namespace tavu_morvane
