#ifndef MORVANE_LUTGRID_H
#define MORVANE_LUTGRID_H

namespace tavu_morvane
{

// Coordinates of the nodes of a 3-D table. The last node of each axis is lowered by 1 so that it stays
// inside 16 bits: with 33 nodes Y runs 0, 512, ..., 16383 and Ry/By -32768, -30720, ..., 32767.
inline short LutNodeY(int index, int n)
{
    const int value = (16384 / (n - 1)) * index;
    return short(index == n - 1 ? value - 1 : value);
}

inline short LutNodeRyBy(int index, int n)
{
    const int half = (n - 1) / 2;
    const int value = (32768 / half) * (index - half);
    return short(index == n - 1 ? value - 1 : value);
}

} // namespace tavu_morvane

#endif
