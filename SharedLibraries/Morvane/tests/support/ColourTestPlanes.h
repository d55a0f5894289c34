#ifndef MORVANE_TESTS_COLOURTESTPLANES_H
#define MORVANE_TESTS_COLOURTESTPLANES_H

// Three planes of one geometry for the colour-space conversion tests.
#include "Plane.h"

#include <gtest/gtest.h>

#include <array>

struct ColourPlanes
{
    tavu_morvane::Plane r, g, b;

    ColourPlanes(int width, int height, int margin = 2)
    {
        EXPECT_EQ(r.Init(width, height, margin), tavu_morvane::ErrorNone);
        EXPECT_EQ(g.Init(width, height, margin), tavu_morvane::ErrorNone);
        EXPECT_EQ(b.Init(width, height, margin), tavu_morvane::ErrorNone);
        // Margins hold a value no conversion should produce or need.
        r.Fill(short(-12345));
        g.Fill(short(-12345));
        b.Fill(short(-12345));
    }

    void Set(int x, int y, std::array<int, 3> const& rgb)
    {
        r.SetPixel(x, y, short(rgb[0]));
        g.SetPixel(x, y, short(rgb[1]));
        b.SetPixel(x, y, short(rgb[2]));
    }

    std::array<int, 3> Get(int x, int y) const
    {
        return {r.GetPixel(x, y), g.GetPixel(x, y), b.GetPixel(x, y)};
    }
};

#endif
