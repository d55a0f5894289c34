// The private colour-space set is filled before main by pcolorGamma, even though the engine is a static
// library and this program calls nothing that would fill it. Nothing else may run in this program.
#include "ColorSpace.h"
#include "PrivateColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace tavu_morvane;

TEST(ColorSpaceStaticFill, PrivateSetIsFilledBeforeMainSharedSetWaitsForPrepare)
{
    EXPECT_TRUE(PrivateColorSpace::prepared);
    EXPECT_EQ(PrivateColorSpace::gamma22[49152], 16384);
    EXPECT_EQ(PrivateColorSpace::FXtoX[49152], 15799);
    EXPECT_EQ(PrivateColorSpace::LtoFY[65535], 16384);
    EXPECT_EQ(PrivateColorSpace::invGamma2216[65535], 65535);

    // The shared set is left to the application's start-up.
    EXPECT_FALSE(ColorSpace::prepared);
    EXPECT_EQ(ColorSpace::gamma22[49152], 0);
}

// Runs after the test above (or alone): several first callers at once fill the shared set exactly once.
TEST(ColorSpaceStaticFill, ConcurrentFirstConversionsSeeACompleteSet)
{
    Plane r, g, b;
    ASSERT_EQ(r.Init(8, 1, 0), ErrorNone);
    ASSERT_EQ(g.Init(8, 1, 0), ErrorNone);
    ASSERT_EQ(b.Init(8, 1, 0), ErrorNone);
    r.Fill(short(16383));
    g.Fill(short(8192));
    b.Fill(short(0));
    std::vector<std::vector<unsigned short>> outs(4, std::vector<unsigned short>(24));
    std::vector<std::thread> threads;
    for (auto& out : outs)
        threads.emplace_back([&] { ColorSpace::Wide65RGBToWide50RGB16(&r, &g, &b, 0, 0, 7, 0, out.data()); });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(ColorSpace::prepared);
    // Red row of the Wide50 matrix on linear (16382, 3578, 0), encoded.
    const int lr = ColorSpace::gamma22[16383 + 32768], lg = ColorSpace::gamma22[8192 + 32768];
    const int red = ColorSpace::invGamma2216[std::min(65535, (7852 * lr + 245 * lg) >> 11)];
    for (auto const& out : outs)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out[3 * x], red);
}
