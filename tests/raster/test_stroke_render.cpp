// Strokes drawn into images: width floor, dash pixels, caps of dashes, the
// pattern running on across paths, and a page of every join and cap that can
// be dumped for a person to look at (RASTREL_DUMP_DIR).
#include "raster/vexa_vector_stroke.h"

#include "raster/vexa.h"
#include "raster/vexa_draw.h"
#include "raster/vexa_vector.h"
#include "tests/raster/png_dump.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace vexa;

namespace {

constexpr TColor32 kBlack = 0xFF000000;

uint32_t alphaAt(const TPictura &img, int32_t x, int32_t y) {
    return img.GetPixel(x, y) >> 24;
}

TEST(StrokeRender, LinesAreNeverThinnerThanHalfAPixel) {
    auto draw = [](double width) {
        TPictura img(20, 10);
        TColorRenderer r(kBlack);
        StrokePaths(img, {{{2, 5}, {18, 5}}}, width, r, lesButt);
        return img;
    };
    const TPictura half = draw(0.5);
    // y from 4.75 to 5.25: a quarter of rows 4 and 5, trunc(0.25 * 318) = 79
    for (int32_t x = 2; x < 18; ++x) {
        EXPECT_EQ(alphaAt(half, x, 4), 79u) << x;
        EXPECT_EQ(alphaAt(half, x, 5), 79u) << x;
        EXPECT_EQ(alphaAt(half, x, 3), 0u) << x;
        EXPECT_EQ(alphaAt(half, x, 6), 0u) << x;
    }
    EXPECT_EQ(alphaAt(half, 1, 4), 0u);
    EXPECT_EQ(alphaAt(half, 18, 4), 0u);
    for (double w : {0.1, 0.3, 0.0, -2.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(draw(w).Pixels(), half.Pixels()) << w;
    EXPECT_NE(draw(1.0).Pixels(), half.Pixels());
}

// Columns of row 10 that a dashed line from (0, 10) to (40, 10), width 4,
// pattern (6, 8), paints fully.
std::string paintedColumns(const TPictura &img) {
    std::string s;
    for (int32_t x = 0; x < img.Width(); ++x)
        s += alphaAt(img, x, 10) == 255 ? '#' : '.';
    return s;
}

TEST(StrokeRender, DashCapsFollowTheJoin) {
    const struct {
        TJoinStyle join;
        TLineEndStyle end;
        const char *columns;
    } cases[] = {
        {jsButt, lesRound, "######........######........######......"},
        {jsSquare, lesButt, "########....##########....##########...."},
        {jsMiter, lesButt, "########....##########....##########...."},
        {jsAuto, lesButt, "######........######........######......"},
        {jsAuto, lesSquare, "########....##########....##########...."},
        // a closed line runs back to its start, so dashes come back too (with
        // butt caps: dashes are open pieces)
        {jsAuto, lesClosed, "##########....##########....##########.."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.join) + "/" + std::to_string(c.end));
        TPictura img(40, 20);
        double offset = 0;
        StrokeDashedPaths(img, TPathD{{0, 10}, {40, 10}}, {6, 8}, &offset, 4, kBlack, c.end,
                          c.join);
        EXPECT_EQ(paintedColumns(img), c.columns);
        // rows 8 .. 11 are covered, 7 and 12 are not
        EXPECT_EQ(alphaAt(img, 2, 8), 255u);
        EXPECT_EQ(alphaAt(img, 2, 11), 255u);
        EXPECT_EQ(alphaAt(img, 2, 7), 0u);
        EXPECT_EQ(alphaAt(img, 2, 12), 0u);
    }
    // Round caps: the dash from 14 to 20 reaches to x = 12 and 22 on its axis.
    TPictura round(40, 20);
    double offset = 0;
    StrokeDashedPaths(round, TPathD{{0, 10}, {40, 10}}, {6, 8}, &offset, 4, kBlack, lesRound,
                      jsRound);
    EXPECT_GT(alphaAt(round, 12, 10), 0u);
    EXPECT_LT(alphaAt(round, 12, 8), 100u); // a square cap would cover this corner
    EXPECT_EQ(alphaAt(round, 11, 10), 0u);
}

TEST(StrokeRender, DashPatternEquivalences) {
    auto draw = [](const TPathsD &lines, const TArrayOfDouble &pattern, double offset,
                   TCustomRendererCache *cache) {
        TPictura img(60, 20);
        StrokeDashedPaths(img, lines, pattern, &offset, 3, 0xFF2040A0, lesButt, jsAuto, cache);
        return img;
    };
    const TPathsD whole{{{0, 10}, {57, 10}}};
    const TPictura reference = draw(whole, {1, 3}, 0, nullptr);
    {
        SCOPED_TRACE("entries of 0 or less act as 1");
        EXPECT_EQ(draw(whole, {0, 3}, 0, nullptr).Pixels(), reference.Pixels());
        EXPECT_EQ(draw(whole, {-2, 3}, 0, nullptr).Pixels(), reference.Pixels());
    }
    {
        SCOPED_TRACE("the pattern runs on from path to path");
        const TPathsD split{{{0, 10}, {17.5, 10}}, {{17.5, 10}, {57, 10}}};
        EXPECT_EQ(draw(split, {1, 3}, 0, nullptr).Pixels(), reference.Pixels());
    }
    {
        SCOPED_TRACE("the cache's renderer paints the same");
        TCustomRendererCache cache;
        EXPECT_EQ(draw(whole, {1, 3}, 0, &cache).Pixels(), reference.Pixels());
    }
    {
        SCOPED_TRACE("an offset of a whole cycle changes nothing");
        EXPECT_EQ(draw(whole, {1, 3}, 4, nullptr).Pixels(), reference.Pixels());
        EXPECT_NE(draw(whole, {1, 3}, 2, nullptr).Pixels(), reference.Pixels());
    }
}

TEST(StrokeRender, ClosedSquareFillsOnlyTheBand) {
    TPictura img(16, 16);
    TColorRenderer r(kBlack);
    StrokePaths(img, {{{3, 3}, {13, 3}, {13, 13}, {3, 13}}}, 2, r, lesClosed, jsMiter);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const bool band =
                x >= 2 && x < 14 && y >= 2 && y < 14 && !(x >= 4 && x < 12 && y >= 4 && y < 12);
            ASSERT_EQ(alphaAt(img, x, y), band ? 255u : 0u) << x << "," << y;
        }
}

// Every join and cap, dashed circles, hairlines and a very wide stroke on one
// page. A translucent colour shows any place a stroke covers twice: filled with
// the non-zero rule, no pixel may end up more opaque than the paint.
TEST(StrokeRender, PageOfStrokes) {
    TPictura img(640, 700);
    const TJoinStyle joins[] = {jsAuto, jsSquare, jsButt, jsMiter, jsRound};
    const TLineEndStyle ends[] = {lesClosed, lesButt, lesSquare, lesRound};
    constexpr TColor32 paint = 0x802050A0;
    for (int j = 0; j < 5; ++j)
        for (int e = 0; e < 4; ++e) {
            const double ox = 20 + e * 150, oy = 15 + j * 62;
            const TPathD zig{{ox, oy + 45},      {ox + 25, oy + 5},   {ox + 45, oy + 50},
                             {ox + 60, oy + 10}, {ox + 100, oy + 45}, {ox + 110, oy + 15}};
            TPictura tile(img.Width(), img.Height());
            TColorRenderer r(paint);
            StrokePaths(tile, {zig}, 10, r, ends[e], joins[j], 4);
            for (TColor32 p : tile.Pixels())
                ASSERT_LE(p >> 24, 0x80u) << j << "/" << e;
            img.CopyBlend(tile, tile.GetBounds(), img.GetBounds(), BlendOverLine);
        }
    TCustomRendererCache cache;
    const TArrayOfDouble patterns[] = {{12, 8}, {0, 10}, {20, 5, 3, 5}};
    for (int k = 0; k < 3; ++k) {
        const TPathD circle = EllipsePath(TRectD{20.0 + k * 110, 340, 110.0 + k * 110, 430});
        double offset = 0;
        StrokeDashedPaths(img, circle, patterns[k], &offset, 6, 0xFF008000, lesRound, jsAuto,
                          &cache);
    }
    TColorRenderer black(kBlack);
    StrokePaths(img, {{{360, 340}, {620, 352}}, {{360, 360.5}, {620, 360.5}}}, 0.2, black, lesButt);
    EXPECT_GT(alphaAt(img, 500, 360), 0u);
    TPictura wide(img.Width(), img.Height());
    TColorRenderer wideRenderer(0x80C02060);
    StrokePaths(wide, {{{300, 560}, {420, 620}, {560, 540}}}, 200, wideRenderer, lesRound, jsRound);
    for (TColor32 p : wide.Pixels())
        ASSERT_LE(p >> 24, 0x80u);
    EXPECT_EQ(wide.GetPixel(420, 620), 0x80C02060u);
    EXPECT_EQ(wide.GetPixel(420, 540), 0x80C02060u); // inside the inner side of the join
    img.CopyBlend(wide, wide.GetBounds(), img.GetBounds(), BlendOverLine);
    vexa::testing::DumpIfRequested(img, "stroke_page");
}

} // namespace
