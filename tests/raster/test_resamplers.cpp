// The four resamplers: registration, worked weights, borders and the rule that
// transparent pixels lower the alpha without darkening the colour.
#include "raster/vexa_resamplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace vexa;

namespace {

constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kBlue = 0xFF0000FF;

TPictura makeImage(int32_t w, int32_t h, std::initializer_list<TColor32> pixels) {
    TPictura img(w, h);
    auto it = pixels.begin();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            img.SetPixel(x, y, *it++);
    return img;
}

TPictura uniform(int32_t w, int32_t h, TColor32 c) {
    TPictura img(w, h);
    img.Clear(c);
    return img;
}

std::string hex(TColor32 c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", c);
    return buf;
}

TEST(Resamplers, RegisteredInOrderUnderTheirNames) {
    const struct {
        const char *name;
        int32_t id;
        TResamplerFunction func;
    } cases[] = {{"NearestNeighbor", 1, NearestNeighborSample},
                 {"Bilinear", 2, BilinearSample},
                 {"HermiteBicubic", 3, HermiteBicubicSample},
                 {"WeightedBilinear", 4, WeightedBilinearSample}};
    EXPECT_GE(RegisterStandardResamplers(), 4); // a second call registers nothing new
    EXPECT_EQ(RegisterStandardResamplers(), ResamplerCount());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetResamplerIdByName(c.name), c.id);
        EXPECT_EQ(GetResampler(c.id), c.func);
    }
    EXPECT_EQ(TPictura(1, 1).Resampler(), GetResamplerIdByName("Bilinear"));
}

TEST(Resamplers, NearestNeighborRoundsToAPixelOrNothing) {
    const TPictura img = makeImage(3, 2,
                                   {1 | 0xFF000000, 2 | 0xFF000000, 3 | 0xFF000000, 4 | 0xFF000000,
                                    5 | 0xFF000000, 6 | 0xFF000000});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double x, y;
        TColor32 expected;
    } cases[] = {
        {-0.4, 0, 0xFF000001}, {-0.6, 0, 0},
        {0.5, 0, 0xFF000001}, // half to even
        {1.5, 0, 0xFF000003},  {2.4, 1.49, 0xFF000006},
        {2.6, 0, 0},           {0, -0.6, 0},
        {1, 1.6, 0},           {nan, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(hex(NearestNeighborSample(img, c.x, c.y)), hex(c.expected));
    }
}

// Worked weights between red (left) and blue (right) at x = 0.25: bilinear
// weights round(0.75 * 255) = 191 and 64; the smooth table bends them to 217
// and 37, which the accumulator averages to red 218, blue 37.
TEST(Resamplers, BilinearWeightsAndTheirSmoothForm) {
    const TPictura img = makeImage(2, 1, {kRed, kBlue});
    const struct {
        const char *name;
        TResamplerFunction f;
        double x;
        TColor32 expected;
    } cases[] = {
        {"bilinear_quarter", BilinearSample, 0.25, 0xFFBF0040},
        {"bilinear_centre", BilinearSample, 0.0, kRed},
        {"bilinear_half", BilinearSample, 0.5, 0xFF800080},
        {"weighted_quarter", WeightedBilinearSample, 0.25, 0xFFDA0025},
        {"weighted_centre", WeightedBilinearSample, 1.0, kBlue},
        {"weighted_half", WeightedBilinearSample, 0.5, 0xFF800080},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(c.f(img, c.x, 0)), hex(c.expected));
    }
}

TEST(Resamplers, TransparentNeighboursLowerAlphaOnly) {
    // Red beside transparent black: every sampler keeps the red pure.
    const TPictura img = makeImage(4, 1, {kRed, kRed, 0, 0});
    for (TResamplerFunction f : {BilinearSample, WeightedBilinearSample, HermiteBicubicSample}) {
        for (double x : {1.25, 1.5, 1.75}) {
            SCOPED_TRACE(std::to_string(x));
            const TColor32 c = f(img, x, 0);
            EXPECT_GT(c >> 24, 0u);
            EXPECT_LT(c >> 24, 255u);
            EXPECT_EQ(c & 0xFFFFFF, 0xFF0000u) << hex(c);
        }
    }
    // Half way: equal weights 128 + 128 give alpha 128.
    EXPECT_EQ(hex(BilinearSample(img, 1.5, 0)), "80FF0000");
}

// A uniform opaque image must stay uniform wherever a sampler still sees it,
// and fade (with its colour kept) across the half pixel beyond each border.
TEST(Resamplers, BordersOfAUniformImage) {
    constexpr TColor32 c = 0xFF336699;
    const TPictura img = uniform(5, 4, c);
    const TResamplerFunction samplers[] = {BilinearSample, WeightedBilinearSample,
                                           HermiteBicubicSample};
    for (TResamplerFunction f : samplers) {
        for (double y = -0.5; y <= 3.5; y += 0.25)
            for (double x = -0.5; x <= 4.5; x += 0.25) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                ASSERT_EQ(hex(f(img, x, y)), hex(c));
            }
        // beyond the border: lower alpha, same colour, nothing past a full pixel
        for (double x : {-0.75, -0.9, 4.75, 4.9}) {
            SCOPED_TRACE(x);
            const TColor32 v = f(img, x, 1);
            EXPECT_LT(v >> 24, 255u);
            if (v != 0) {
                EXPECT_EQ(v & 0xFFFFFF, c & 0xFFFFFFu);
            }
        }
        for (double x : {-1.0, -1.5, 5.0, 5.3, 6.2, 7.0})
            EXPECT_EQ(f(img, x, 1), 0u) << x;
        for (double y : {-1.0, 4.0, 4.4, 9.0})
            EXPECT_EQ(f(img, 2, y), 0u) << y;
    }
    // Bilinear fades linearly and alike on both sides.
    EXPECT_EQ(BilinearSample(img, -0.75, 1) >> 24, 64u);
    EXPECT_EQ(BilinearSample(img, 4.75, 1) >> 24, 64u);
}

TEST(Resamplers, HermiteReproducesLinearRamps) {
    // Grey ramp 0, 40, ... 200: Catmull-Rom is exact on straight lines where the
    // whole 4-pixel window lies inside; the first span, whose tangents come from
    // its two pixels alone, still meets the line at its middle.
    TPictura img(6, 1);
    for (int x = 0; x < 6; ++x)
        img.SetPixel(x, 0, 0xFF000000 | (x * 40) << 16 | x * 40);
    const struct {
        double x;
        uint32_t grey;
    } cases[] = {{2.5, 100}, {2.25, 90}, {3.0, 120}, {3.75, 150}, {0.5, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        const TColor32 v = HermiteBicubicSample(img, c.x, 0);
        EXPECT_EQ(v >> 24, 255u);
        EXPECT_EQ((v >> 16) & 0xFF, c.grey);
        EXPECT_EQ(v & 0xFF, c.grey);
    }
}

TEST(Resamplers, EmptyImagesAndOddPositionsGiveNothing) {
    const TPictura empty;
    const TPictura one = uniform(1, 1, kBlue);
    const double inf = std::numeric_limits<double>::infinity();
    for (TResamplerFunction f :
         {NearestNeighborSample, BilinearSample, HermiteBicubicSample, WeightedBilinearSample}) {
        EXPECT_EQ(f(empty, 0, 0), 0u);
        EXPECT_EQ(f(one, inf, 0), 0u);
        EXPECT_EQ(f(one, 0, -inf), 0u);
        EXPECT_EQ(f(one, 1e300, 1e300), 0u);
        EXPECT_EQ(f(one, 0, 0), kBlue);
        EXPECT_EQ(f(one, 0.3, -0.3), kBlue);
    }
}

} // namespace
