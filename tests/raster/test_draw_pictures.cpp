// Picture checks: a few whole shapes drawn through the public entry points.
// With RASTREL_DUMP_DIR set, every picture is also written as a PNG there so
// that a person can look at it (tests/raster/png_dump.h).
#include "raster/vexa_draw.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "tests/raster/png_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vexa;
using vexa::testing::DumpIfRequested;

namespace {

constexpr double kPi = std::numbers::pi;

/// Five-pointed star drawn as one self-intersecting pentagram.
TPathD Pentagram(TPointD c, double r) {
    TPathD p;
    for (int k = 0; k < 5; ++k) {
        const double a = -kPi / 2 + k * 4 * kPi / 5;
        p.emplace_back(c.X + r * std::cos(a), c.Y + r * std::sin(a));
    }
    return p;
}

int Alpha(const TPictura &img, int x, int y) {
    return static_cast<int>(img.GetPixel(x, y) >> 24);
}

} // namespace

TEST(Pictures, StarEvenOddAndNonZero) {
    TPictura eo(100, 100), nz(100, 100);
    const TPathsD star{Pentagram({50, 52}, 46)};
    FillPaths(eo, star, frEvenOdd, 0xFF1E64C8);
    FillPaths(nz, star, frNonZero, 0xFF1E64C8);
    DumpIfRequested(eo, "star_evenodd");
    DumpIfRequested(nz, "star_nonzero");
    // The inner pentagon is wound twice: a hole under even-odd only.
    EXPECT_EQ(Alpha(eo, 50, 52), 0);
    EXPECT_EQ(Alpha(nz, 50, 52), 255);
    // The points are filled under both rules, and the outside is empty.
    EXPECT_EQ(Alpha(eo, 50, 15), 255);
    EXPECT_EQ(Alpha(nz, 50, 15), 255);
    EXPECT_EQ(Alpha(eo, 3, 97), 0);
    EXPECT_EQ(Alpha(nz, 97, 3), 0);
    // Everything outside the inner pentagon is the same under both rules.
    int differ = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            differ += eo.GetPixel(x, y) != nz.GetPixel(x, y);
    EXPECT_GT(differ, 300); // the pentagon's area is about 600 pixels
    EXPECT_LT(differ, 1000);
    // Mirror symmetry about the vertical axis x = 50 (pixel x mirrors to 99 - x).
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_NEAR(Alpha(nz, x, y), Alpha(nz, 99 - x, y), 2);
}

TEST(Pictures, Ellipse) {
    TPictura img(120, 80);
    FillPaths(img, {EllipsePath(TRectD(10, 10, 110, 70))}, frNonZero, 0xFFC83232);
    DumpIfRequested(img, "ellipse");
    EXPECT_EQ(Alpha(img, 60, 40), 255);
    EXPECT_EQ(Alpha(img, 10, 10), 0);
    EXPECT_GT(Alpha(img, 10, 40), 0); // the leftmost point touches column 10
    EXPECT_NEAR(Alpha(img, 109, 40), Alpha(img, 10, 40), 3);
    // Both axes are axes of symmetry (up to the rotation recurrence's rounding).
    long total = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            ASSERT_NEAR(Alpha(img, x, y), Alpha(img, 119 - x, y), 3) << x << "," << y;
            ASSERT_NEAR(Alpha(img, x, y), Alpha(img, x, 79 - y), 3) << x << "," << y;
            total += Alpha(img, x, y);
        }
    // Area: pi * 50 * 30 = 4712 pixels, slightly less for the 63-gon and the
    // alpha functions' truncation.
    EXPECT_NEAR(total / 255.0, 4712, 40);
}

TEST(Pictures, GradientRoundedRectangle) {
    TPictura img(160, 100);
    TLinearGradientRenderer g;
    g.SetParameters({20, 0}, {140, 0}, 0xFFFFD700, 0xFF1040A0);
    g.InsertColorStop(0.5, 0xFFE04040);
    FillPaths(img, {RoundedRectPath(TRectD(20, 15, 140, 85), TPointD(24, 24))}, frNonZero, g);
    DumpIfRequested(img, "gradient_roundrect");
    EXPECT_EQ(img.GetPixel(20, 50), 0xFFFFD700u); // left edge: first stop
    // Column 80 is table entry 60 of 120 (step 1/119), just past the inserted
    // stop at 0.5: 60/119 - 0.5 = 1/238 into the second half, weight
    // round(1/238 * 255 / 0.5) = 2 of 255 toward the last stop. Each byte is
    // round(253 * a / 255) + round(2 * b / 255):
    // red 222 + 0, green 63 + 1, blue 63 + 1, alpha 253 + 2.
    EXPECT_EQ(img.GetPixel(80, 50), 0xFFDE4040u);
    EXPECT_EQ(img.GetPixel(21, 16), 0u); // rounded corner cut away
    EXPECT_EQ(Alpha(img, 30, 25), 255);
    // One column, one colour.
    for (int y = 20; y < 80; ++y)
        ASSERT_EQ(img.GetPixel(100, y), img.GetPixel(100, 20));
}

TEST(Pictures, RadialAndMaskedTogether) {
    TPictura img(100, 100);
    TSvgRadialGradientRenderer g;
    g.SetParameters(TRect{10, 10, 90, 90}, TPoint{35, 35}, 0xFFFFFFFF, 0xFF202080);
    FillPaths(img, {EllipsePath(TRectD(10, 10, 90, 90))}, frNonZero, g);
    // Clip it to a star.
    TMaskRenderer mask;
    RenderPaths(img, {Pentagram({50, 52}, 48)}, img.GetBounds(), mask, frNonZero);
    DumpIfRequested(img, "radial_masked");
    EXPECT_EQ(img.GetPixel(20, 20), 0u); // between two arms: cut away
    EXPECT_EQ(img.GetPixel(50, 6), 0u);  // star tip beyond the ellipse: nothing
    const TColor32 nearFocus = img.GetPixel(38, 40);
    EXPECT_EQ(nearFocus >> 24, 255u);
    EXPECT_GT(nearFocus & 0xFF, 200u); // almost the inner white
    EXPECT_GT(img.GetPixel(50, 65) >> 24, 0u);
    EXPECT_LT(img.GetPixel(50, 65) & 0xFF, nearFocus & 0xFF);
}
