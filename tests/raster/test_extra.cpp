// Box down-sampling, the box blur and clip erasing.
#include "raster/vexa_extra.h"

#include "raster/vexa_draw.h"
#include "raster/vexa_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vexa;

namespace {

constexpr TColor32 kRed = 0xFFFF0000;

std::string hex(TColor32 c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", c);
    return buf;
}

TColor32 grey(uint32_t v, uint32_t alpha = 255) {
    return alpha << 24 | v << 16 | v << 8 | v;
}

// ---------------------------------------------------------------------------
// Box down-sampling

TEST(BoxDownSample, AveragesWholeAndPartialPixels) {
    // 4 x 4 into 2 x 2: each 2 x 2 block with equal weights. The top-left block
    // is opaque greys, the top-right has one transparent pixel (alpha drops to
    // 3/4, colour stays pure), the bottom blocks are uniform.
    TPictura src(4, 4);
    const TColor32 px[16] = {grey(0),   grey(100), kRed,          kRed, //
                             grey(200), grey(60),  kRed,          0,    //
                             grey(9),   grey(9),   grey(70, 128), grey(70, 128),
                             grey(9),   grey(9),   grey(70, 128), grey(70, 128)};
    for (int i = 0; i < 16; ++i)
        src.SetPixel(i % 4, i / 4, px[i]);
    TPictura dst;
    BoxDownSample(src, dst, 2, 2);
    ASSERT_EQ(dst.Width(), 2);
    ASSERT_EQ(dst.Height(), 2);
    EXPECT_EQ(hex(dst.GetPixel(0, 0)), hex(grey(90)));
    EXPECT_EQ(hex(dst.GetPixel(1, 0)), "BFFF0000"); // (3 * 255 * 256 + 512) / 1024 = 191
    EXPECT_EQ(hex(dst.GetPixel(0, 1)), hex(grey(9)));
    EXPECT_EQ(hex(dst.GetPixel(1, 1)), hex(grey(70, 128)));

    // 3 x 1 into 2 x 1: edges at 1.5 source pixels, so (2 a + b) / 3 and (b + 2 c) / 3.
    TPictura row(3, 1);
    row.SetPixel(0, 0, grey(0));
    row.SetPixel(1, 0, grey(90));
    row.SetPixel(2, 0, grey(180));
    BoxDownSample(row, row, 2, 1); // in place
    ASSERT_EQ(row.Width(), 2);
    EXPECT_EQ(hex(row.GetPixel(0, 0)), hex(grey(30)));
    EXPECT_EQ(hex(row.GetPixel(1, 0)), hex(grey(150)));
}

TEST(BoxDownSample, ScaleFormRoundsAndKeepsOnePixel) {
    TPictura src(10, 7);
    src.Clear(kRed);
    const struct {
        double sx, sy;
        int32_t w, h;
    } cases[] = {{0.5, 0.5, 5, 4}, {0.25, 0.1, 2, 1}, {0.01, 0.01, 1, 1}, {0.35, 1, 4, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + "," + std::to_string(c.sy));
        TPictura dst;
        BoxDownScale(src, dst, c.sx, c.sy);
        EXPECT_EQ(dst.Width(), c.w);
        EXPECT_EQ(dst.Height(), c.h);
        for (TColor32 p : dst.Pixels())
            ASSERT_EQ(p, kRed);
    }
}

// ---------------------------------------------------------------------------
// Blur

TEST(BoxBlur, RadiiPerPass) {
    const struct {
        double sigma;
        int32_t passes;
        std::vector<int32_t> radii;
    } cases[] = {
        {3, 3, {3, 3, 3}},     {0, 1, {1}},    {2, 3, {2, 2, 2}},       {2, 2, {2, 3}},
        {10, 3, {10, 10, 10}}, {1, 2, {1, 1}}, {3, 5, {2, 2, 2, 2, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.sigma) + " x" + std::to_string(c.passes));
        EXPECT_EQ(BoxBlurRadii(c.sigma, c.passes), c.radii);
    }
}

// The blur in doubles, with the same radii and the same transparent border,
// for one channel of alpha-weighted colour and for alpha.
std::vector<double> referenceBlur(std::vector<double> v, int32_t w, int32_t h,
                                  const std::vector<int32_t> &radii) {
    std::vector<double> tmp(v.size());
    for (int32_t r : radii) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                double s = 0;
                for (int32_t k = x - r; k <= x + r; ++k)
                    if (k >= 0 && k < w)
                        s += v[y * w + k];
                tmp[y * w + x] = s / (2 * r + 1);
            }
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                double s = 0;
                for (int32_t k = y - r; k <= y + r; ++k)
                    if (k >= 0 && k < h)
                        s += tmp[k * w + x];
                v[y * w + x] = s / (2 * r + 1);
            }
    }
    return v;
}

// The blur against the plain definition: every output pixel the accumulator
// average of its window, positions beyond the rectangle transparent, rows
// before columns in every pass.
TEST(BoxBlur, MatchesTheAccumulatorDefinition) {
    constexpr int32_t w = 23, h = 17;
    TPictura img(w, h);
    uint32_t seed = 12345;
    for (TColor32 &p : img.Pixels()) {
        seed = seed * 1103515245 + 12345;
        p = (seed >> 8) % 4 == 0 ? 0 : (seed ^ (seed << 7)) | 0x10000000;
    }
    const TRect rect{2, 1, 21, 16};
    const std::vector<int32_t> rx = BoxBlurRadii(2, 2), ry = BoxBlurRadii(3.5, 2);
    const int32_t rw = rect.Width(), rh = rect.Height();
    std::vector<TColor32> ref(rw * rh), tmp(rw * rh);
    for (int32_t y = 0; y < rh; ++y)
        for (int32_t x = 0; x < rw; ++x)
            ref[y * rw + x] = img.GetPixel(rect.Left + x, rect.Top + y);
    for (size_t pass = 0; pass < rx.size(); ++pass) {
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                TColorAccumulator acc;
                for (int32_t k = x - rx[pass]; k <= x + rx[pass]; ++k)
                    acc.Add(k < 0 || k >= rw ? 0 : ref[y * rw + k], 1);
                tmp[y * rw + x] = acc.GetColor();
            }
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                TColorAccumulator acc;
                for (int32_t k = y - ry[pass]; k <= y + ry[pass]; ++k)
                    acc.Add(k < 0 || k >= rh ? 0 : tmp[k * rw + x], 1);
                ref[y * rw + x] = acc.GetColor();
            }
    }
    TPictura blurred(img);
    BoxBlur(blurred, rect, 2, 3.5, 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool inside =
                x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
            const TColor32 expected =
                inside ? ref[(y - rect.Top) * rw + x - rect.Left] : img.GetPixel(x, y);
            ASSERT_EQ(hex(blurred.GetPixel(x, y)), hex(expected)) << x << "," << y;
        }
}

TEST(BoxBlur, SinglePixelSpreadsSymmetricallyAndKeepsItsColour) {
    constexpr int32_t n = 31, c = 15;
    for (int32_t sigma : {1, 2, 4}) {
        SCOPED_TRACE(sigma);
        TPictura img(n, n);
        img.SetPixel(c, c, kRed);
        GaussianBoxBlur(img, img.GetBounds(), sigma, 2);

        std::vector<double> alpha(n * n, 0);
        alpha[c * n + c] = 255;
        const std::vector<double> ref = referenceBlur(alpha, n, n, BoxBlurRadii(sigma, 3));
        int32_t sum = 0;
        // (a pixel whose alpha rounds to 0 may keep some colour: compare it as 0)
        auto at = [&img](int32_t x, int32_t y) {
            const TColor32 p = img.GetPixel(x, y);
            return p >> 24 ? p : 0u;
        };
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const TColor32 p = at(x, y);
                sum += p >> 24;
                // mirror images across both axes; across the diagonal within one
                // step, as rows are rounded before columns
                ASSERT_EQ(p, at(n - 1 - x, y)) << x << "," << y;
                ASSERT_EQ(p, at(x, n - 1 - y)) << x << "," << y;
                ASSERT_NEAR(double(p >> 24), double(at(y, x) >> 24), 1.0) << x << "," << y;
                // transparent neighbours never darken the red
                ASSERT_TRUE(p == 0 || (p & 0xFFFFFF) == 0xFF0000u) << x << "," << y;
                EXPECT_NEAR(double(p >> 24), ref[y * n + x], 2.0) << x << "," << y;
            }
        // Rounding to 8 bits after each of the six passes loses a little alpha,
        // the more the thinner the pixel spreads (a sixth at sigma 4, where most
        // of the spread pixels lie below one step; the per-pixel check above
        // holds there too).
        EXPECT_NEAR(sum, 255, sigma <= 2 ? 12 : 45);
        EXPECT_EQ(img.GetPixel(c, c) >> 24, static_cast<uint32_t>(std::lround(ref[c * n + c])));
    }
}

TEST(BoxBlur, EdgesFadeAlikeOnEverySide) {
    TPictura img(20, 14);
    img.Clear(0xFF204080);
    GaussianBoxBlur(img, img.GetBounds(), 2, 2); // radii 2, 2, 2: 6 pixels reach
    EXPECT_EQ(img.GetPixel(10, 7), 0xFF204080u);
    for (int32_t y = 0; y < 14; ++y) {
        EXPECT_EQ(img.GetPixel(0, y), img.GetPixel(19, y)) << y;
        EXPECT_LT(img.GetPixel(0, y) >> 24, 255u);
    }
    for (int32_t x = 0; x < 20; ++x)
        EXPECT_EQ(img.GetPixel(x, 0), img.GetPixel(x, 13)) << x;
    EXPECT_LT(img.GetPixel(0, 0) >> 24, img.GetPixel(0, 7) >> 24);
    for (TColor32 p : img.Pixels())
        ASSERT_EQ(p & 0xFFFFFF, 0x204080u);
}

TEST(BoxBlur, OnlyTheRectangleAndOnlyTheBlurredDirections) {
    // A vertical opaque line at x = 10 in a 21 x 21 image.
    auto line = [] {
        TPictura img(21, 21);
        for (int32_t y = 0; y < 21; ++y)
            img.SetPixel(10, y, kRed);
        return img;
    };
    {
        SCOPED_TRACE("vertical only: the line stays one pixel wide");
        TPictura img = line();
        BoxBlur(img, img.GetBounds(), 0, 3, 2);
        for (int32_t y = 0; y < 21; ++y)
            for (int32_t x = 0; x < 21; ++x)
                ASSERT_TRUE(x == 10 || img.GetPixel(x, y) == 0u) << x << "," << y;
        EXPECT_EQ(img.GetPixel(10, 10), kRed);
    }
    {
        SCOPED_TRACE("horizontal only: every row alike");
        TPictura img = line();
        BoxBlur(img, img.GetBounds(), 3, 0, 2);
        EXPECT_NE(img.GetPixel(12, 10), 0u);
        for (int32_t y = 1; y < 21; ++y)
            for (int32_t x = 0; x < 21; ++x)
                ASSERT_EQ(img.GetPixel(x, y), img.GetPixel(x, 0));
    }
    {
        SCOPED_TRACE("rectangle: outside untouched");
        TPictura img = line();
        const TPictura before(img);
        const TRect r{5, 5, 15, 15};
        GaussianBoxBlur(img, r, 2, 1);
        for (int32_t y = 0; y < 21; ++y)
            for (int32_t x = 0; x < 21; ++x) {
                const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
                ASSERT_TRUE(inside || img.GetPixel(x, y) == before.GetPixel(x, y)) << x << "," << y;
            }
        EXPECT_NE(img.GetPixel(11, 10), 0u);
    }
}

TEST(BoxBlur, NothingToDo) {
    TPictura img(8, 8);
    img.SetPixel(4, 4, kRed);
    const TPictura before(img);
    const struct {
        const char *name;
        TRect rect;
        double sx, sy;
    } cases[] = {{"outside", {20, 20, 30, 30}, 2, 2},
                 {"one_row", {0, 3, 8, 4}, 2, 2},
                 {"one_column", {4, 0, 5, 8}, 2, 2},
                 {"no_deviation", {0, 0, 8, 8}, 0, -1},
                 {"empty_rect", {5, 5, 5, 5}, 2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxBlur(img, c.rect, c.sx, c.sy, 2);
        EXPECT_EQ(img.Pixels(), before.Pixels());
    }
    TPictura empty;
    GaussianBoxBlur(empty, {0, 0, 10, 10}, 3, 2);
    EXPECT_TRUE(empty.IsEmpty());
    // An absurd deviation finishes and leaves almost nothing.
    BoxBlur(img, img.GetBounds(), 1e12, 1e12, 0);
    for (TColor32 p : img.Pixels())
        EXPECT_EQ(p, 0u);
}

// ---------------------------------------------------------------------------
// Clip erasing

TEST(ClearOutsidePaths, AxisAlignedRectangleKeepsWholePixels) {
    const TPathD square{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    const TPathD ragged{{10.5, 10.25}, {19.5, 10.25}, {19.5, 19.75}, {10.5, 19.75}};
    const struct {
        const char *name;
        TPathD path;
        TFillRule rule;
    } cases[] = {{"square_nonzero", square, frNonZero},
                 {"square_evenodd", square, frEvenOdd},
                 // fractional edges: left and top truncated, right and bottom rounded up
                 {"fractional", ragged, frNonZero}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TPictura img(30, 30);
        img.Clear(kRed);
        ClearOutsidePaths(img, {c.path}, c.rule, img.GetBounds());
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                const bool keep = x >= 10 && x < 20 && y >= 10 && y < 20;
                ASSERT_EQ(img.GetPixel(x, y), keep ? kRed : 0u) << x << "," << y;
            }
    }
    // Only the given rectangle is touched.
    TPictura img(30, 30);
    img.Clear(kRed);
    ClearOutsidePaths(img, {square}, frNonZero, {0, 0, 15, 30});
    EXPECT_EQ(img.GetPixel(5, 5), 0u);
    EXPECT_EQ(img.GetPixel(25, 5), kRed);
    EXPECT_EQ(img.GetPixel(12, 12), kRed);
}

TEST(ClearOutsidePaths, OtherShapesGoThroughTheMask) {
    // A triangle: the half-covered diagonal keeps part of its alpha, with the
    // cache's mask renderer or a temporary one alike.
    const TPathD triangle{{0, 0}, {20, 0}, {0, 20}};
    TPictura a(20, 20), b(20, 20);
    a.Clear(kRed);
    b.Clear(kRed);
    TCustomRendererCache cache;
    ClearOutsidePaths(a, {triangle}, frNonZero, a.GetBounds(), &cache);
    ClearOutsidePaths(b, {triangle}, frNonZero, b.GetBounds());
    EXPECT_EQ(a.Pixels(), b.Pixels());
    EXPECT_EQ(a.GetPixel(2, 2), kRed);
    EXPECT_EQ(a.GetPixel(18, 18), 0u);
    const TColor32 diagonal = a.GetPixel(10, 9);
    EXPECT_GT(diagonal >> 24, 0u);
    EXPECT_LT(diagonal >> 24, 255u);
    EXPECT_EQ(diagonal & 0xFFFFFF, 0xFF0000u);
    // Under the positive rule a rectangle is no plain cut; running counter-clockwise
    // its inside counts and is kept.
    TPictura c(30, 30);
    c.Clear(kRed);
    ClearOutsidePaths(c, {{{10, 10}, {10, 20}, {20, 20}, {20, 10}}}, frPositive, c.GetBounds());
    EXPECT_EQ(c.GetPixel(15, 15), kRed);
    EXPECT_EQ(c.GetPixel(5, 5), 0u);
    // Nothing for no paths or an empty rectangle.
    TPictura d(5, 5);
    d.Clear(kRed);
    ClearOutsidePaths(d, {}, frNonZero, d.GetBounds());
    ClearOutsidePaths(d, {triangle}, frNonZero, {3, 3, 3, 5});
    for (TColor32 p : d.Pixels())
        EXPECT_EQ(p, kRed);
}

} // namespace
