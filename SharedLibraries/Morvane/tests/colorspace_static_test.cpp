// Neither colour-space set is filled at load: nothing in this program names pcolorGamma, and the engine
// is a static library. Each case runs in a process of its own.
#include "ColorSpace.h"
#include "PrivateColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace tavu_morvane;

TEST(ColorSpaceStaticFill, BothSetsWaitForTheirFirstUseAPrivateColorGammaFillsThePrivateSet)
{
    EXPECT_FALSE(PrivateColorSpace::prepared);
    EXPECT_EQ(PrivateColorSpace::gamma22[49152], 0);
    EXPECT_FALSE(ColorSpace::prepared);
    EXPECT_EQ(ColorSpace::gamma22[49152], 0);

    const PrivateColorGamma fill;
    EXPECT_TRUE(PrivateColorSpace::prepared);
    EXPECT_EQ(PrivateColorSpace::gamma22[49152], 16384);
    EXPECT_EQ(PrivateColorSpace::FXtoX[49152], 15799);
    EXPECT_EQ(PrivateColorSpace::LtoFY[65535], 16384);
    EXPECT_EQ(PrivateColorSpace::invGamma2216[65535], 65535);

    // The shared set is left to the application's start-up.
    EXPECT_FALSE(ColorSpace::prepared);
    EXPECT_EQ(ColorSpace::gamma22[49152], 0);
}

// Several first callers at once fill each set exactly once.
TEST(ColorSpaceStaticFill, ConcurrentFirstConversionsSeeACompleteSet)
{
    Plane r, g, b;
    ASSERT_EQ(r.Init(8, 1, 0), ErrorNone);
    ASSERT_EQ(g.Init(8, 1, 0), ErrorNone);
    ASSERT_EQ(b.Init(8, 1, 0), ErrorNone);
    r.Fill(short(16383));
    g.Fill(short(8192));
    b.Fill(short(0));
    // Half the threads convert through the shared set, half through the private one.
    std::vector<std::vector<unsigned short>> outs(8, std::vector<unsigned short>(24));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < outs.size(); ++i)
        threads.emplace_back(
            [&, i]
            {
                auto convert = i % 2 == 0 ? ColorSpace::Wide65RGBToWide50RGB16
                                          : PrivateColorSpace::Wide65RGBToWide50RGB16;
                convert(&r, &g, &b, 0, 0, 7, 0, outs[i].data());
            });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(ColorSpace::prepared);
    ASSERT_TRUE(PrivateColorSpace::prepared);
    // Red row of the Wide50 matrix on linear (16382, 3578, 0), encoded.
    const int lr = ColorSpace::gamma22[16383 + 32768], lg = ColorSpace::gamma22[8192 + 32768];
    const int red = ColorSpace::invGamma2216[std::min(65535, (7852 * lr + 245 * lg) >> 11)];
    for (auto const& out : outs)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out[3 * x], red);
}
