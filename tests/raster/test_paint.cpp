// Matrix-mapped paint renderers: gradient positions, spread, focal radial
// gradients and the tiled image brush.
#include "raster/vexa_draw.h"
#include "raster/vexa_paint.h"
#include "raster/vexa_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace vexa;

namespace {

constexpr TColor32 kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

TMatrixD Affine(double a, double b, double c, double d, double e, double f) {
    return TMatrixD{{{a, b, 0}, {c, d, 0}, {e, f, 1}}};
}

/// Fills the whole image through `renderer`.
TPictura Paint(TCustomRenderer &renderer, int32_t w, int32_t h) {
    TPictura img(w, h);
    FillPaths(img, {RectanglePath(TRectD(0, 0, w, h))}, frNonZero, renderer);
    return img;
}

int Red(TColor32 c) {
    return int((c >> 16) & 0xFF);
}

} // namespace

TEST(PaintStops, PaddingAndSpread) {
    const TArrayOfGradientColor padded = PadGradientStops({{0.3, kBlack}, {0.2, kWhite}});
    ASSERT_EQ(padded.size(), 4u);
    EXPECT_EQ(padded[0].offset, 0);
    EXPECT_EQ(padded[1].offset, 0.3);
    EXPECT_EQ(padded[2].offset, 0.3) << "offsets never decrease";
    EXPECT_EQ(padded[3].offset, 1);
    EXPECT_EQ(padded[3].color, kWhite);
    const TArrayOfGradientColor single = PadGradientStops({{0.5, kWhite}});
    EXPECT_EQ(single.front().offset, 0);
    EXPECT_EQ(single.back().offset, 1);
    EXPECT_EQ(single.back().color, kWhite);

    struct Case {
        double t;
        TGradientFillStyle style;
        double expected;
    };
    const Case cases[] = {
        {-0.5, gfsClamp, 0},      {1.5, gfsClamp, 1},       {0.25, gfsClamp, 0.25},
        {1.25, gfsRepeat, 0.25},  {-0.25, gfsRepeat, 0.75}, {1.25, gfsMirror, 0.75},
        {-0.25, gfsMirror, 0.25}, {2.25, gfsMirror, 0.25},  {NAN, gfsRepeat, 1},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(SpreadPosition(c.t, c.style), c.expected) << c.t << " " << c.style;
}

TEST(PaintLinear, PositionsFollowTheMatrixIncludingSkew) {
    TMatrixLinearGradientRenderer r;
    r.SetStops({{0, kBlack}, {1, kWhite}}, gfsClamp);
    // Gradient from x = 0 to x = 1 in a unit space scaled to 20 pixels.
    ASSERT_TRUE(r.SetMatrix(Affine(20, 0, 0, 20, 0, 0)));
    r.SetPoints({0, 0}, {1, 0});
    TPictura img = Paint(r, 20, 4);
    EXPECT_LT(Red(img.GetPixel(0, 0)), 10);
    EXPECT_NEAR(Red(img.GetPixel(9, 2)), 121, 2); // centre 9.5 of 20
    EXPECT_GT(Red(img.GetPixel(19, 3)), 245);

    // Skewed (x' = 20 x + 20 y): lines of one colour run diagonally, so
    // (10, 10) shares the colour of (0, 0) and (15, 10) that of (5, 0).
    ASSERT_TRUE(r.SetMatrix(Affine(20, 0, 20, 20, 0, 0)));
    img = Paint(r, 20, 20);
    EXPECT_EQ(img.GetPixel(10, 10), img.GetPixel(0, 0));
    EXPECT_EQ(img.GetPixel(15, 10), img.GetPixel(5, 0));

    // Coinciding points paint the last stop; a singular matrix paints nothing.
    r.SetPoints({0.5, 0}, {0.5, 0});
    img = Paint(r, 4, 4);
    EXPECT_EQ(img.GetPixel(1, 1), kWhite);
    EXPECT_FALSE(r.SetMatrix(Affine(1, 2, 2, 4, 0, 0)));
    img = Paint(r, 4, 4);
    EXPECT_EQ(img.GetPixel(1, 1), 0u);
}

TEST(PaintLinear, PadUsesTheOuterStopsWhereStopsShareAnOffset) {
    TMatrixLinearGradientRenderer r;
    const TColor32 grey = 0xFF808080;
    r.SetStops({{0, kBlack}, {0, grey}, {1, kWhite}}, gfsClamp);
    ASSERT_TRUE(r.SetMatrix(Affine(1, 0, 0, 1, 0, 0)));
    r.SetPoints({10, 0}, {20, 0});
    const TPictura img = Paint(r, 30, 1);
    EXPECT_EQ(img.GetPixel(2, 0), kBlack) << "before the start";
    EXPECT_NEAR(Red(img.GetPixel(10, 0)), 0x80 + 6, 3) << "the grey stop starts the ramp";
    EXPECT_EQ(img.GetPixel(25, 0), kWhite);
}

TEST(PaintLinear, InterpolatesUnpremultipliedColours) {
    TMatrixLinearGradientRenderer r;
    // Transparent white to opaque black: half way is 50 % grey, not black.
    r.SetStops({{0, 0x00FFFFFF}, {1, kBlack}}, gfsClamp);
    ASSERT_TRUE(r.SetMatrix(Affine(1, 0, 0, 1, 0, 0)));
    r.SetPoints({0, 0}, {100, 0});
    const TPictura img = Paint(r, 100, 1);
    const TColor32 mid = img.GetPixel(49, 0);
    EXPECT_NEAR(int(mid >> 24), 128, 3);
    EXPECT_NEAR(Red(mid), 128, 3);
}

TEST(PaintRadial, FocusFocalRadiusAndUnreachedPixels) {
    TMatrixRadialGradientRenderer r;
    r.SetStops({{0, kBlack}, {1, kWhite}}, gfsClamp);
    ASSERT_TRUE(r.SetMatrix(Affine(1, 0, 0, 1, 0, 0)));
    // Concentric: colour depends on the distance from the centre only.
    r.SetCircles({20, 20}, 0, {20, 20}, 20);
    TPictura img = Paint(r, 40, 40);
    EXPECT_LT(Red(img.GetPixel(20, 20)), 10);
    EXPECT_EQ(img.GetPixel(30, 20), img.GetPixel(20, 30));
    EXPECT_NEAR(Red(img.GetPixel(29, 19)), 128, 12);
    EXPECT_EQ(img.GetPixel(0, 0), kWhite) << "pad beyond the circle";

    // Focus near the left edge: the left side ramps faster than the right.
    r.SetCircles({5, 20}, 0, {20, 20}, 20);
    img = Paint(r, 40, 40);
    EXPECT_LT(Red(img.GetPixel(5, 20)), 30);
    EXPECT_GT(Red(img.GetPixel(2, 20)), Red(img.GetPixel(8, 20)));

    // A focal circle as big as the end circle: inside before the start,
    // outside after the end.
    r.SetCircles({20, 20}, 20, {20, 20}, 20);
    img = Paint(r, 40, 40);
    EXPECT_EQ(img.GetPixel(20, 20), kBlack);
    EXPECT_EQ(img.GetPixel(1, 1), kWhite);

    // A focus outside the circle draws a cone; pixels behind the focus that
    // no circle reaches stay empty rather than taking a wrong colour.
    r.SetCircles({60, 20}, 0, {20, 20}, 10);
    img = Paint(r, 80, 40);
    EXPECT_EQ(img.GetPixel(75, 20), 0u);
    EXPECT_NE(img.GetPixel(20, 20), 0u);
}

TEST(PaintTiledImage, CopiesOneToOneAndRepeatsUnderAnyMatrix) {
    TPictura tile(3, 1);
    const TColor32 cols[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int x = 0; x < 3; ++x)
        tile.SetPixel(x, 0, cols[x]);
    TTiledImageRenderer r;
    // A translation by whole pixels copies: hard edges, no blur.
    ASSERT_TRUE(r.SetTile(tile, Affine(1, 0, 0, 1, 3, 0)));
    TPictura img = Paint(r, 9, 2);
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(img.GetPixel(x, 1), cols[((x % 3) + 3) % 3]) << x;
    ASSERT_TRUE(r.SetTile(tile, Affine(1, 0, 0, 1, -4, 0)));
    img = Paint(r, 9, 1);
    EXPECT_EQ(img.GetPixel(0, 0), cols[1]);
    // By half a pixel, the tile keeps its phase: each pixel holds half of
    // each of the tile pixels it straddles.
    ASSERT_TRUE(r.SetTile(tile, Affine(1, 0, 0, 1, 0.5, 0)));
    img = Paint(r, 9, 1);
    EXPECT_EQ(Red(img.GetPixel(1, 0)), 0x80) << "half red, half green";
    EXPECT_EQ(img.GetPixel(1, 0) >> 24, 0xFFu);

    // Scaled by 2: bilinear between tile pixels, repeating every 6 pixels.
    ASSERT_TRUE(r.SetTile(tile, Affine(2, 0, 0, 2, 0, 0)));
    img = Paint(r, 12, 2);
    EXPECT_EQ(Red(img.GetPixel(1, 0)), 0xBF) << "3/4 red, 1/4 green";
    EXPECT_EQ(img.GetPixel(7, 1), img.GetPixel(1, 0));

    // A tile that cannot be mapped, or no tile, paints nothing.
    EXPECT_FALSE(r.SetTile(tile, Affine(0, 0, 0, 0, 0, 0)));
    EXPECT_FALSE(r.SetTile(TPictura(), Affine(1, 0, 0, 1, 0, 0)));
    img = Paint(r, 4, 1);
    EXPECT_EQ(img.GetPixel(0, 0), 0u);
}

TEST(PaintLinear, EachGradientKeepsItsOwnColoursWhenTablesAreReused) {
    // Tables are kept by their stops for the next fills: more gradients than
    // are kept, then the first again, each with the colours of its stops.
    auto paintWith = [](TColor32 end) {
        TMatrixLinearGradientRenderer r;
        r.SetStops({{0, kBlack}, {1, end}}, gfsClamp);
        EXPECT_TRUE(r.SetMatrix(Affine(1, 0, 0, 1, 0, 0)));
        r.SetPoints({0, 0}, {10, 0});
        return Paint(r, 12, 1).GetPixel(11, 0);
    };
    for (int round = 0; round < 2; ++round)
        for (TColor32 g = 0; g < 40; ++g) {
            const TColor32 end = 0xFF000000u | g << 16 | (255 - g) << 8;
            EXPECT_EQ(paintWith(end), end) << round << " " << g;
        }
}

TEST(PaintRadial, ARowGivesThePixelsOfOnePixelSpans) {
    // Along a long span the quadratic's terms are carried from pixel to
    // pixel; a span of one pixel evaluates them directly. Rotated, skewed
    // and scaled matrices, focal points inside and outside the circle and
    // every spread give the same colours both ways (to a level).
    const TMatrixD matrices[] = {Affine(1, 0, 0, 1, 0, 0), Affine(0.8, 0.6, -0.6, 0.8, 40, -10),
                                 Affine(2.5, 0.3, 0.7, 0.4, -30, 5), Affine(0.5, 0, 0, 0.5, 75, 2)};
    struct TCircles {
        TPointD focus;
        double focalRadius;
        TPointD center;
        double radius;
    };
    const TCircles circles[] = {{{150, 4}, 0, {150, 4}, 120},
                                {{60, 3}, 5, {150, 4}, 90},
                                {{280, 4}, 0, {150, 4}, 40},
                                {{100, 2}, 30, {150, 4}, 30}};
    const TGradientFillStyle spreads[] = {gfsClamp, gfsRepeat, gfsMirror};
    constexpr int32_t w = 300, h = 4;
    for (const TMatrixD &m : matrices)
        for (const TCircles &c : circles)
            for (TGradientFillStyle spread : spreads) {
                TMatrixRadialGradientRenderer r;
                r.SetStops({{0, 0xFF102030}, {0.4, 0x80F08040}, {1, 0xFF20E0A0}}, spread);
                ASSERT_TRUE(r.SetMatrix(m));
                r.SetCircles(c.focus, c.focalRadius, c.center, c.radius);
                const TPictura rows = Paint(r, w, h);
                TPictura columns(w, h);
                for (int32_t x = 0; x < w; ++x)
                    FillPaths(columns, {RectanglePath(TRectD(x, 0, x + 1, h))}, frNonZero, r);
                int worst = 0;
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        for (int s = 0; s < 32; s += 8)
                            worst = std::max(worst,
                                             std::abs(int((rows.GetPixel(x, y) >> s) & 0xFF) -
                                                      int((columns.GetPixel(x, y) >> s) & 0xFF)));
                EXPECT_LE(worst, 1);
            }
}
