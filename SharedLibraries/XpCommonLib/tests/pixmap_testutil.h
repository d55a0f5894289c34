#pragma once

// Helpers for tests that fill and read pixmaps component by component.

#include <gtest/gtest.h>

#include <vector>

namespace
{

template <class P>
using Component = typename P::PixelType::ComponentType;

template <class P>
constexpr long componentsOf = long(sizeof(typename P::PixelType) / sizeof(Component<P>));

// Component c of pixel (x, y).
template <class P>
Component<P>& at(const P& pixmap, long x, long y, long c)
{
    auto* row = reinterpret_cast<Component<P>*>(pixmap.GetPlane0()->GetLine(y));
    return row[x * componentsOf<P> + c];
}

// A pixmap whose components are given by fill(x, y, c).
template <class P, class F>
void make(P& pixmap, long width, long height, F fill)
{
    ASSERT_EQ(pixmap.Create(width, height), 0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            for (long c = 0; c < componentsOf<P>; ++c)
                at(pixmap, x, y, c) = Component<P>(fill(x, y, c));
}

// All components of one pixmap as a list, row by row.
template <class P>
std::vector<long> componentsList(const P& pixmap)
{
    std::vector<long> values;
    for (long y = 0; y < pixmap.Height(); ++y)
        for (long x = 0; x < pixmap.Width(); ++x)
            for (long c = 0; c < componentsOf<P>; ++c)
                values.push_back(at(pixmap, x, y, c));
    return values;
}

} // namespace
