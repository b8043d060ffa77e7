// Scan converter, fill rules, fill entry points, renderers.
#include "raster/vexa_draw.h"
#include "raster/vexa_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace vexa;

namespace {

/// The alpha bytes the scan converter handed over, one byte per pixel.
struct TCoverage {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> alpha;
    int spans = 0;
    uint8_t At(int32_t x, int32_t y) const { return alpha[static_cast<size_t>(y) * w + x]; }
};

/// Records every span into a TCoverage.
class TAlphaCapture : public TCustomRenderer {
public:
    TAlphaCapture(int32_t w, int32_t h) {
        cov.w = w;
        cov.h = h;
        cov.alpha.assign(static_cast<size_t>(w) * h, 0);
        AttachBuffer(nullptr, w, h, 4);
    }
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override {
        ASSERT_GE(x1, 0);
        ASSERT_LT(x2, cov.w);
        ASSERT_GE(y, 0);
        ASSERT_LT(y, cov.h);
        ++cov.spans;
        for (int32_t x = x1; x <= x2; ++x)
            cov.alpha[static_cast<size_t>(y) * cov.w + x] = alpha[x - x1];
    }
    TCoverage cov;
};

TCoverage Rasterize(const TPathsD &paths, TFillRule rule, int32_t w = 16, int32_t h = 16) {
    TAlphaCapture cap(w, h);
    ScanConvertPaths(paths, TRect{0, 0, w, h}, rule, cap);
    return cap.cov;
}

const TPathD kSquareCW{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

const char *RuleName(TFillRule r) {
    switch (r) {
    case frEvenOdd:
        return "evenodd";
    case frNonZero:
        return "nonzero";
    case frPositive:
        return "positive";
    case frNegative:
        return "negative";
    }
    return "?";
}

/// Area of polygon `poly` inside the unit square at (px, py) (Sutherland-Hodgman).
double CoveredArea(const TPathD &poly, int px, int py) {
    TPathD pts = poly;
    auto clip = [&](auto inside, auto cross) {
        TPathD out;
        for (size_t i = 0; i < pts.size(); ++i) {
            const TPointD a = pts[i], b = pts[(i + 1) % pts.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia)
                out.push_back(a);
            if (ia != ib)
                out.push_back(cross(a, b));
        }
        pts = out;
    };
    auto xcut = [](double x) {
        return [x](TPointD a, TPointD b) {
            return TPointD(x, a.Y + (b.Y - a.Y) * (x - a.X) / (b.X - a.X));
        };
    };
    auto ycut = [](double y) {
        return [y](TPointD a, TPointD b) {
            return TPointD(a.X + (b.X - a.X) * (y - a.Y) / (b.Y - a.Y), y);
        };
    };
    clip([&](TPointD p) { return p.X >= px; }, xcut(px));
    clip([&](TPointD p) { return p.X <= px + 1; }, xcut(px + 1));
    clip([&](TPointD p) { return p.Y >= py; }, ycut(py));
    clip([&](TPointD p) { return p.Y <= py + 1; }, ycut(py + 1));
    double area = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const TPointD a = pts[i], b = pts[(i + 1) % pts.size()];
        area += a.X * b.Y - b.X * a.Y;
    }
    return std::fabs(area) * 0.5;
}

} // namespace

// ---------------------------------------------------------------------------
// Alpha functions
// ---------------------------------------------------------------------------

TEST(FillRules, AlphaOfCoverage) {
    struct Case {
        double coverage;
        int evenOdd, nonZero, positive, negative;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},          {0.25, 79, 79, 0, 79},    {0.5, 159, 159, 0, 159},
        {0.75, 239, 238, 0, 238}, {0.8, 255, 254, 0, 254},  {1, 255, 255, 0, 255},
        {1.5, 159, 255, 0, 255},  {2, 0, 255, 0, 255},      {3, 255, 255, 0, 255},
        {-1, 255, 255, 255, 0},   {-0.5, 159, 159, 159, 0}, {0.001, 0, 0, 0, 0},
        {-0.0025, 0, 0, 0, 0},    {0.0035, 1, 1, 0, 1},     {-0.0035, 1, 1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.coverage);
        const int want[4] = {c.evenOdd, c.nonZero, c.positive, c.negative};
        for (TFillRule rule : {frEvenOdd, frNonZero, frPositive, frNegative}) {
            double cells[3] = {c.coverage, 0, -c.coverage};
            uint8_t alpha[3] = {9, 9, 9};
            CoverageToAlpha(rule, cells, 0, 2, alpha);
            EXPECT_EQ(alpha[0], want[rule]) << RuleName(rule);
            EXPECT_EQ(alpha[1], want[rule]) << RuleName(rule); // a zero cell repeats
            EXPECT_EQ(alpha[2], 0) << RuleName(rule);
            EXPECT_EQ(cells[0], 0); // every cell read is reset
            EXPECT_EQ(cells[2], 0);
        }
    }
}

TEST(FillRules, AlphaOfCoverageUnderTheExactAndAliasedRules) {
    // exact: round(coverage x 255) after folding (even-odd) or taking the
    // magnitude (non-zero); aliased: 255 from half coverage up.
    struct Case {
        double coverage;
        int evenOdd, nonZero, positive, negative;
    };
    const Case exact[] = {
        {0, 0, 0, 0, 0},          {0.25, 64, 64, 0, 64},   {0.5, 128, 128, 0, 128},
        {0.75, 191, 191, 0, 191}, {0.8, 204, 204, 0, 204}, {1, 255, 255, 0, 255},
        {1.5, 128, 255, 0, 255},  {1.75, 64, 255, 0, 255}, {2, 0, 255, 0, 255},
        {3, 255, 255, 0, 255},    {-1, 255, 255, 255, 0},  {-0.5, 128, 128, 128, 0},
        {0.001, 0, 0, 0, 0},      {0.0035, 1, 1, 0, 1},    {-0.0025, 1, 1, 1, 0},
    };
    const Case aliased[] = {
        {0.25, 0, 0, 0, 0},        {0.49, 0, 0, 0, 0},    {0.5, 255, 255, 0, 255},
        {1.25, 255, 255, 0, 255},  {1.6, 0, 255, 0, 255}, {2, 0, 255, 0, 255},
        {-0.75, 255, 255, 255, 0}, {-0.3, 0, 0, 0, 0},
    };
    for (const auto &[rule, table] :
         {std::pair{crExact, std::vector<Case>(std::begin(exact), std::end(exact))},
          std::pair{crAliased, std::vector<Case>(std::begin(aliased), std::end(aliased))}})
        for (const auto &c : table) {
            SCOPED_TRACE(::testing::Message()
                         << (rule == crExact ? "exact " : "aliased ") << c.coverage);
            const int want[4] = {c.evenOdd, c.nonZero, c.positive, c.negative};
            for (TFillRule fill : {frEvenOdd, frNonZero, frPositive, frNegative}) {
                double cells[3] = {c.coverage, 0, -c.coverage};
                uint8_t alpha[3] = {9, 9, 9};
                CoverageToAlpha(fill, cells, 0, 2, alpha, rule);
                EXPECT_EQ(alpha[0], want[fill]) << RuleName(fill);
                EXPECT_EQ(alpha[1], want[fill]) << RuleName(fill);
                EXPECT_EQ(alpha[2], 0) << RuleName(fill);
            }
        }
}

TEST(ScanConvert, HalfColumnUnderEachCoverageRule) {
    // The image's coverage rule reaches every fill into it, renderers of
    // callers included.
    for (const auto &[rule, want] : {std::pair{crFull, 159}, {crExact, 128}, {crAliased, 255}}) {
        SCOPED_TRACE(int(rule));
        TPictura img(12, 10);
        img.SetCoverageRule(rule);
        FillPaths(img, {{{0, 0}, {10.5, 0}, {10.5, 10}, {0, 10}}}, frNonZero, 0xFF000000);
        TPictura other(12, 10);
        other.SetCoverageRule(rule);
        TPictura copy(other);
        EXPECT_EQ(copy.CoverageRule(), rule);
        for (int y = 0; y < 10; ++y) {
            EXPECT_EQ(img.GetPixel(9, y) >> 24, 255u);
            EXPECT_EQ(img.GetPixel(10, y) >> 24, uint32_t(want));
            EXPECT_EQ(img.GetPixel(11, y), 0u);
        }
        // Even-odd: two coincident copies cancel inside; the half column
        // sums to a whole one.
        TPictura eo(12, 1);
        eo.SetCoverageRule(rule);
        const TPathD half{{0, 0}, {10.5, 0}, {10.5, 1}, {0, 1}};
        FillPaths(eo, {half, half}, frEvenOdd, 0xFF000000);
        EXPECT_EQ(eo.GetPixel(5, 0), 0u);
        EXPECT_EQ(eo.GetPixel(10, 0) >> 24, 255u);
    }
}

// ---------------------------------------------------------------------------
// Ten-by-ten squares under each fill rule
// ---------------------------------------------------------------------------

TEST(ScanConvert, TenByTenSquareUnderEachRule) {
    struct Case {
        bool reversed;
        TFillRule rule;
        bool fills;
    };
    const Case cases[] = {
        {false, frNonZero, true},   {false, frEvenOdd, true},  {false, frNegative, true},
        {false, frPositive, false}, {true, frNonZero, true},   {true, frEvenOdd, true},
        {true, frPositive, true},   {true, frNegative, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(RuleName(c.rule)) + (c.reversed ? " reversed" : ""));
        const TPathD sq = c.reversed ? PathReverse(kSquareCW) : kSquareCW;
        const TCoverage cap = Rasterize({sq}, c.rule);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int want = (c.fills && x < 10 && y < 10) ? 255 : 0;
                ASSERT_EQ(cap.At(x, y), want) << x << "," << y;
            }
    }
}

TEST(ScanConvert, HalfColumnGives159) {
    const TCoverage cap = Rasterize({{{0, 0}, {10.5, 0}, {10.5, 10}, {0, 10}}}, frNonZero);
    for (int y = 0; y < 10; ++y) {
        EXPECT_EQ(cap.At(9, y), 255);
        EXPECT_EQ(cap.At(10, y), 159); // trunc(0.5 * 318)
        EXPECT_EQ(cap.At(11, y), 0);
    }
}

TEST(ScanConvert, CoincidentSquares) {
    const TPathsD two{kSquareCW, kSquareCW};
    const TCoverage eo = Rasterize(two, frEvenOdd);
    const TCoverage nz = Rasterize(two, frNonZero);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(eo.At(x, y), 0);
            ASSERT_EQ(nz.At(x, y), 255);
        }
    // Opposite orientations cancel under every rule.
    const TCoverage cancel = Rasterize({kSquareCW, PathReverse(kSquareCW)}, frNonZero);
    EXPECT_EQ(cancel.At(5, 5), 0);
}

TEST(ScanConvert, DegenerateInput) {
    // A triangle whose horizontal edge is slightly off still fills.
    const TCoverage tri = Rasterize({{{0, 0}, {8, 0.00005}, {0, 8}}}, frNonZero);
    EXPECT_EQ(tri.At(1, 1), 255);
    EXPECT_EQ(tri.At(0, 6), 255);
    // Two points, empty paths and nothing at all: no span.
    EXPECT_EQ(Rasterize({{{0, 0}, {10, 10}}}, frNonZero).spans, 0);
    EXPECT_EQ(Rasterize({{}}, frNonZero).spans, 0);
    EXPECT_EQ(Rasterize({}, frNonZero).spans, 0);
    // Entirely outside.
    EXPECT_EQ(Rasterize({{{20, 20}, {30, 20}, {30, 30}}}, frNonZero).spans, 0);
    EXPECT_EQ(Rasterize({{{-20, 2}, {-10, 2}, {-10, 8}}}, frNonZero).spans, 0);
    // Unknown fill rule.
    EXPECT_EQ(Rasterize({kSquareCW}, static_cast<TFillRule>(7)).spans, 0);
    // Non-finite coordinates are ignored rather than trusted: edges that touch
    // them are dropped, nothing lands outside the finite points' bounds (the
    // capture asserts every span lies inside the image), and a polygon made
    // only of such points draws nothing.
    const double inf = std::numeric_limits<double>::infinity();
    const double nanD = std::nan("");
    const TCoverage part = Rasterize({{{0, 0}, {10, 0}, {nanD, 5}, {inf, 10}, {0, 10}}}, frNonZero);
    for (int y = 0; y < part.h; ++y)
        for (int x = 0; x < part.w; ++x)
            if (x >= 10 || y >= 10) {
                ASSERT_EQ(part.At(x, y), 0) << x << "," << y;
            }
    EXPECT_EQ(Rasterize({{{nanD, 0}, {inf, 0}, {-inf, nanD}}}, frNonZero).spans, 0);
    EXPECT_EQ(
        Rasterize({{{nanD, nanD}, {nanD, nanD}, {nanD, nanD}, {nanD, nanD}}}, frEvenOdd).spans, 0);
}

TEST(ScanConvert, BordersRightAndLeft) {
    // Past the right border: fills up to the last column.
    const TCoverage right = Rasterize({{{5, 2}, {25, 2}, {25, 8}, {5, 8}}}, frNonZero, 10, 10);
    // Past the left border: fills from column 0.
    const TCoverage left = Rasterize({{{-7, 2}, {5, 2}, {5, 8}, {-7, 8}}}, frNonZero, 10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool row = y >= 2 && y < 8;
            EXPECT_EQ(right.At(x, y), row && x >= 5 ? 255 : 0) << x << "," << y;
            EXPECT_EQ(left.At(x, y), row && x < 5 ? 255 : 0) << x << "," << y;
        }
    // A shape entirely right of the image but left edges inside: the sloped
    // edge leaves through the right border and the rows are still filled.
    const TCoverage slope = Rasterize({{{4, 0}, {30, 0}, {30, 10}, {12, 10}}}, frNonZero, 10, 10);
    // The left edge x = 4 + 0.8 y crosses column 9 in rows 6 and 7.
    for (int y = 0; y < 10; ++y) {
        if (y < 6 || y >= 8) {
            EXPECT_EQ(slope.At(9, y), y < 6 ? 255 : 0) << y;
        }
    }
    EXPECT_GT(slope.At(9, 6), slope.At(9, 7));
    // Above and below: the converter starts and stops at the image edges.
    const TCoverage tall = Rasterize({{{2, -50}, {8, -50}, {8, 50}, {2, 50}}}, frNonZero, 10, 10);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(tall.At(5, y), 255);
}

TEST(ScanConvert, ClippedEdgesCoverLikeUnclippedOnes) {
    // Differential: clipping at the right, top and bottom borders keeps the
    // coverage of the visible pixels (up to the last bit of rounding).
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-8, 24);
    for (int n = 0; n < 200; ++n) {
        TPathD poly;
        for (int k = 0; k < 6; ++k)
            poly.emplace_back(u(rng), u(rng));
        TPathD shifted = TranslatePath(poly, 10, 10);
        for (TFillRule rule : {frEvenOdd, frNonZero}) {
            const TCoverage small = Rasterize({shifted}, rule, 16, 16);
            const TCoverage big = Rasterize({shifted}, rule, 60, 60);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    ASSERT_NEAR(small.At(x, y), big.At(x, y), 1) << n << " " << x << "," << y;
        }
    }
}

TEST(ScanConvert, EdgesOutsideTheClipTakeNoRoomAndLeaveTheCoverage) {
    // One sloped edge inside a tall, narrow image, and a zig-zag of 600,000
    // edges right of it, each crossing every row (and above and below it):
    // room for their fragments would pass 2^31, yet they change no pixel.
    constexpr int32_t w = 8, h = 4000;
    TPathD zigzag{{1, -20}, {2, h + 20.0}};
    for (int k = 0; k < 300000; ++k) {
        zigzag.emplace_back(100 + k * 1e-3, h + 20.0);
        zigzag.emplace_back(100 + k * 1e-3, -20);
    }
    const TPathD plain{{1, -20}, {2, h + 20.0}, {400, h + 20.0}, {400, -20}};
    // Left of the clip (column 0 cut away) the edge still counts for winding.
    for (const TRect clip : {TRect{0, 0, w, h}, TRect{3, 0, w, h}, TRect{0, 100, w, 3900}}) {
        for (const TCoverageRule rule : {crFull, crExact}) {
            SCOPED_TRACE(::testing::Message()
                         << clip.Left << "," << clip.Top << " rule " << int(rule));
            TAlphaCapture a(w, h), b(w, h);
            ASSERT_NO_THROW(ScanConvertPaths({zigzag}, clip, frNonZero, a, rule));
            ScanConvertPaths({plain}, clip, frNonZero, b, rule);
            EXPECT_EQ(a.cov.alpha, b.cov.alpha);
            EXPECT_EQ(a.cov.At(w - 1, 2000), 255);
        }
    }
}

TEST(ScanConvert, WorkedFractionalCoverage) {
    // Square (0.5, 0.5)-(2.5, 2.5): corners a quarter, sides a half.
    const TCoverage sq = Rasterize({{{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}}, frNonZero);
    const int want[3][3] = {{79, 159, 79}, {159, 255, 159}, {79, 159, 79}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(sq.At(x, y), want[y][x]) << x << "," << y;
    // Triangle (0,0), (4,0), (0,4): the diagonal halves the pixels it crosses.
    const TCoverage tri = Rasterize({{{0, 0}, {4, 0}, {0, 4}}}, frNonZero);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const int w = x + y < 3 ? 255 : (x + y == 3 ? 159 : 0);
            EXPECT_EQ(tri.At(x, y), w) << x << "," << y;
        }
    // Three quarters of a pixel: the two rules truncate differently.
    const TPathD three{{0.25, 0}, {2, 0}, {2, 1}, {0.25, 1}};
    EXPECT_EQ(Rasterize({three}, frNonZero).At(0, 0), 238);
    EXPECT_EQ(Rasterize({three}, frEvenOdd).At(0, 0), 239);
}

TEST(ScanConvert, MatchesExactAreaOfConvexPolygons) {
    // Differential against exact pixel areas: the fragment arithmetic is an
    // exact area computation for pieces right of x = 0.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.3, 15.7);
    for (int n = 0; n < 60; ++n) {
        // A random triangle, made clockwise.
        TPathD t{{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
        const double cross =
            (t[1].X - t[0].X) * (t[2].Y - t[0].Y) - (t[1].Y - t[0].Y) * (t[2].X - t[0].X);
        if (std::fabs(cross) < 1)
            continue;
        if (cross < 0)
            std::swap(t[1], t[2]);
        const TCoverage cap = Rasterize({t}, frNonZero);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const double area = CoveredArea(t, x, y);
                const int want = std::min(255, static_cast<int>(area * 318));
                ASSERT_NEAR(cap.At(x, y), want, 1) << n << " " << x << "," << y;
            }
    }
}

TEST(ScanConvert, SpansCoverOnlyTouchedColumns) {
    TAlphaCapture cap(40, 4);
    ScanConvertPaths({{{10, 0}, {20, 0}, {20, 4}, {10, 4}}}, TRect{0, 0, 40, 4}, frNonZero, cap);
    EXPECT_EQ(cap.cov.spans, 4); // one span per row
    // The clip rectangle limits the work area.
    TAlphaCapture clipped(40, 4);
    ScanConvertPaths({{{10, 0}, {20, 0}, {20, 4}, {10, 4}}}, TRect{12, 1, 15, 3}, frNonZero,
                     clipped);
    EXPECT_EQ(clipped.cov.spans, 2);
    EXPECT_EQ(clipped.cov.At(11, 1), 0);
    EXPECT_EQ(clipped.cov.At(12, 1), 255);
    EXPECT_EQ(clipped.cov.At(14, 2), 255);
    EXPECT_EQ(clipped.cov.At(15, 2), 0);
    EXPECT_EQ(clipped.cov.At(13, 0), 0);
}

// ---------------------------------------------------------------------------
// Fill entry points
// ---------------------------------------------------------------------------

TEST(FillPaths, SolidColourAndNotification) {
    TPictura img(12, 12);
    int changes = 0;
    img.OnChange = [&](TPictura *) { ++changes; };
    FillPaths(img, {kSquareCW}, frNonZero, 0xFF336699);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(img.GetPixel(0, 0), 0xFF336699u);
    EXPECT_EQ(img.GetPixel(9, 9), 0xFF336699u);
    EXPECT_EQ(img.GetPixel(10, 10), 0u);
    // Transparent colour: attach fails, nothing drawn, no notification.
    FillPaths(img, {kSquareCW}, frNonZero, 0x00FFFFFF);
    EXPECT_EQ(changes, 1);
    // Outside the image: nothing drawn but the notification fires.
    FillPaths(img, {{{50, 50}, {60, 50}, {60, 60}}}, frNonZero, 0xFF000000);
    EXPECT_EQ(changes, 2);
    // Empty polygons: nothing at all.
    FillPaths(img, {}, frNonZero, 0xFF000000);
    EXPECT_EQ(changes, 2);
}

TEST(FillPaths, HalfTransparentColourBlends) {
    TPictura img(4, 4);
    img.Clear(0xFF0000FF);
    FillPaths(img, {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, frNonZero, 0x80FF0000);
    EXPECT_EQ(img.GetPixel(2, 2), 0xFF80007Fu);
    // Partial coverage: alpha = ByteMulTable[128][159].
    TPictura half(2, 1);
    FillPaths(half, {{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}}}, frNonZero, 0x80FF0000);
    EXPECT_EQ(half.GetPixel(0, 0), uint32_t(ByteMulTable[128][159]) << 24 | 0xFF0000u);
}

TEST(FillPaths, AliasedWhenTheImageIsNotAntiAliased) {
    TPictura img(4, 1);
    img.SetAntiAliased(false);
    // Coverage 0.75, 0.5, 0.25 in columns 0..2.
    FillPaths(img, {{{0.25, 0}, {1, 0}, {1, 1}, {0.25, 1}}}, frNonZero, 0x80FF0000);
    EXPECT_EQ(img.GetPixel(0, 0), 0x80FF0000u); // written unblended
    FillPaths(img, {{{1.6, 0}, {2, 0}, {2, 1}, {1.6, 1}}}, frNonZero, 0xFF00FF00);
    EXPECT_EQ(img.GetPixel(1, 0), 0u); // coverage 0.4: alpha 127 < 128
}

TEST(FillPaths, RendererCacheReusesItsRenderers) {
    TCustomRendererCache cache;
    EXPECT_EQ(cache.ColorRenderer().Alpha(), 0);
    TPictura img(10, 10);
    FillPaths(img, {kSquareCW}, frNonZero, 0xFF00FF00, &cache);
    EXPECT_EQ(img.GetPixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(cache.ColorRenderer().Color(), 0x00FF00u);
    EXPECT_EQ(&cache.GetColorRenderer(0x80112233), &cache.ColorRenderer());
    EXPECT_EQ(cache.ColorRenderer().Alpha(), 0x80);
    FillPaths(img, {kSquareCW}, frNonZero, 0xFF0000FF, nullptr); // falls back
    EXPECT_EQ(img.GetPixel(5, 5), 0xFF0000FFu);
    img.SetAntiAliased(false);
    FillPaths(img, {kSquareCW}, frNonZero, 0xFFFF0000, &cache);
    EXPECT_EQ(img.GetPixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(cache.AliasedColorRenderer().Color(), 0xFFFF0000u);
}

// ---------------------------------------------------------------------------
// Renderers
// ---------------------------------------------------------------------------

TEST(Renderers, ColorRendererIgnoresCoverageBelowTwoAndReusesBlends) {
    TPictura img(6, 1);
    img.Clear(0xFF0000FF);
    TColorRenderer r(0x80FF0000);
    ASSERT_TRUE(r.AttachImage(img));
    const uint8_t alpha[6] = {0, 1, 2, 255, 255, 128};
    r.RenderSpan(0, 5, 0, alpha);
    EXPECT_EQ(img.GetPixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(img.GetPixel(1, 0), 0xFF0000FFu);
    EXPECT_EQ(img.GetPixel(2, 0),
              BlendOver(0xFF0000FF, uint32_t(ByteMulTable[128][2]) << 24 | 0xFF0000));
    EXPECT_EQ(img.GetPixel(3, 0), 0xFF80007Fu);
    EXPECT_EQ(img.GetPixel(4, 0), 0xFF80007Fu);
    EXPECT_EQ(img.GetPixel(5, 0), BlendOver(0xFF0000FF, 0x40FF0000));
    TColorRenderer none(0);
    EXPECT_FALSE(none.AttachImage(img));
    TAliasedColorRenderer aliasedNone(0x00FFFFFF);
    EXPECT_FALSE(aliasedNone.AttachImage(img));
}

TEST(Renderers, MaskRendererClearsOutsideAndScalesPartialPixels) {
    TPictura img(8, 8);
    img.Clear(0xFF204060);
    TMaskRenderer mask;
    RenderPaths(img, {{{2, 2}, {5.5, 2}, {5.5, 5}, {2, 5}}}, TRect{1, 1, 7, 7}, mask, frNonZero);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool clip = x >= 1 && x < 7 && y >= 1 && y < 7;
            const bool inside = x >= 2 && x < 5 && y >= 2 && y < 5;
            TColor32 want = 0xFF204060;
            if (clip && !inside)
                want = 0;
            if (clip && x == 5 && y >= 2 && y < 5)
                want = 0x9F204060; // alpha * 159
            EXPECT_EQ(img.GetPixel(x, y), want) << x << "," << y;
        }
    // Polygons entirely outside the clip: the whole clip is cleared.
    TPictura img2(4, 4);
    img2.Clear(0xFFFFFFFF);
    RenderPaths(img2, {{{10, 10}, {12, 10}, {12, 12}}}, TRect{0, 0, 3, 4}, mask, frNonZero);
    EXPECT_EQ(img2.GetPixel(2, 3), 0u);
    EXPECT_EQ(img2.GetPixel(3, 0), 0xFFFFFFFFu);
}

TEST(Renderers, ImageBrushRepeatsAndMirrors) {
    TPictura brush(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            brush.SetPixel(x, y, 0xFF000000u | uint32_t(y << 8 | x));
    struct Case {
        TTileFillStyle style;
        int cols[7];
        int rows[4];
    };
    const Case cases[] = {
        {tfsRepeat, {0, 1, 2, 0, 1, 2, 0}, {0, 1, 0, 1}},
        {tfsMirrorHorz, {0, 1, 2, 2, 1, 0, 0}, {0, 1, 0, 1}},
        {tfsMirrorVert, {0, 1, 2, 0, 1, 2, 0}, {0, 1, 1, 0}},
        {tfsRotate180, {0, 1, 2, 2, 1, 0, 0}, {0, 1, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        TPictura img(7, 4);
        TImageRenderer r(c.style, &brush);
        brush.SetPixel(0, 0, 0xFF000000u); // the renderer holds its own copy
        FillPaths(img, {{{0, 0}, {7, 0}, {7, 4}, {0, 4}}}, frNonZero, r);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(img.GetPixel(x, y), 0xFF000000u | uint32_t(c.rows[y] << 8 | c.cols[x]))
                    << x << "," << y;
    }
    TImageRenderer empty;
    TPictura img(2, 2);
    EXPECT_FALSE(empty.AttachImage(img));
    // Offset and opacity.
    TImageRenderer off(tfsRepeat, &brush);
    off.SetOffset({1, 0});
    off.SetOpacity(128);
    FillPaths(img, {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}}, frNonZero, off);
    EXPECT_EQ(img.GetPixel(0, 0), 0x80000002u); // column (0 - 1) repeats to 2
}

TEST(Renderers, IndexMapping) {
    struct Case {
        int dist;
        int clamp, mirror, repeat;
    };
    const Case cases[] = {
        {-1, 0, 1, 9}, {0, 0, 0, 0},  {5, 5, 5, 5},  {9, 9, 9, 9},   {10, 9, 9, 0},
        {12, 9, 7, 2}, {19, 9, 0, 9}, {20, 9, 0, 0}, {-11, 0, 8, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dist);
        EXPECT_EQ(ClampIndex(c.dist, 10), c.clamp);
        EXPECT_EQ(MirrorIndex(c.dist, 10), c.mirror);
        EXPECT_EQ(RepeatIndex(c.dist, 10), c.repeat);
    }
    struct CaseD {
        double dist;
        int clamp, mirror, repeat;
    };
    const CaseD casesD[] = {
        {-0.5, 0, 5, 5},   {0, 0, 0, 0},     {0.25, 2 /* round(2.5) */, 2, 2},
        {0.999, 10, 9, 9}, {1.0, 10, 10, 0}, {1.25, 10, 7, 2},
        {2.5, 10, 5, 5},
    };
    for (const auto &c : casesD) {
        SCOPED_TRACE(c.dist);
        EXPECT_EQ(ClampIndexD(c.dist, 11), c.clamp);
        EXPECT_EQ(MirrorIndexD(c.dist, 11), c.mirror);
        EXPECT_EQ(RepeatIndexD(c.dist, 11), c.repeat);
    }
}

TEST(Gradients, ColorTables) {
    struct Case {
        TArrayOfGradientColor stops;
        int count;
        std::vector<TColor32> want;
    };
    const Case cases[] = {
        {{{0, 0xFFFF0000}, {1, 0xFF0000FF}},
         5,
         {0xFFFF0000, 0xFFBF0040, 0xFF7F0080, 0xFF4000BF, 0xFF0000FF}},
        {{{0, 0xFFFF0000}, {0.5, 0xFF00FF00}, {1, 0xFF0000FF}},
         5,
         {0xFFFF0000, 0xFF7F8000, 0xFF00FF00, 0xFF007F80, 0xFF0000FF}},
        // A transparent end keeps the other colour's RGB (MixColors rule 5).
        {{{0, 0xFFFF0000}, {1, 0x000000FF}}, 3, {0xFFFF0000, 0x7FFF0000, 0x00FF0000}},
        {{{0, 0xFFFF0000}, {1, 0xFF0000FF}}, 1, {0xFFFF0000}},
        // Coincident stops contribute no entries of their own.
        {{{0, 0xFFFF0000}, {0.5, 0xFF00FF00}, {0.5, 0xFF000000}, {1, 0xFF0000FF}},
         3,
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        TArrayOfColor32 colors;
        BuildColorTable(c.stops, c.count, colors);
        EXPECT_EQ(colors, c.want);
    }
    TArrayOfColor32 untouched{1, 2};
    BuildColorTable({{0, 0xFF000000}}, 5, untouched);
    EXPECT_EQ(untouched, (TArrayOfColor32{1, 2}));
    BuildColorTable({{0, 0xFF000000}, {1, 0xFFFFFFFF}}, 0, untouched);
    EXPECT_EQ(untouched, (TArrayOfColor32{1, 2}));
    // Whatever the rounding of the position steps, every entry is set; when
    // the steps overshoot, the last entry repeats the one before it.
    for (int n = 2; n < 200; ++n) {
        TArrayOfColor32 colors;
        BuildColorTable({{0, 0xFFFF0000}, {0.3, 0xFF00FF00}, {1, 0xFF0000FF}}, n, colors);
        ASSERT_EQ(colors.size(), static_cast<size_t>(n));
        for (TColor32 c : colors)
            ASSERT_EQ(c >> 24, 255u) << n;
        ASSERT_GE(colors.back() & 0xFF, 0xD0u) << n;
    }
    // 1/9 added nine times overshoots 1: the tenth entry is padded.
    TArrayOfColor32 ten;
    BuildColorTable({{0, 0xFF0000FF}, {1, 0xFFFF0000}}, 10, ten);
    EXPECT_EQ(ten[9], ten[8]);
    EXPECT_EQ(ten[8], MixColors(0xFF0000FF, 0xFFFF0000, 227));
}

TEST(Gradients, InsertColorStopOrder) {
    TLinearGradientRenderer g;
    g.InsertColorStop(0.5, 0xFF00FF00); // no stops yet: nothing
    EXPECT_TRUE(g.GradientColors().empty());
    g.SetParameters(0xFFFF0000, 0xFF0000FF);
    g.InsertColorStop(0.5, 0xFF00FF00);
    g.InsertColorStop(0.5, 0xFF000000);
    g.InsertColorStop(0.25, 0xFF111111);
    g.InsertColorStop(-3, 0xFFAAAAAA);  // clamped to 0: replaces the first colour
    g.InsertColorStop(1.5, 0xFFBBBBBB); // clamped to 1: replaces the last colour
    const auto &s = g.GradientColors();
    ASSERT_EQ(s.size(), 5u);
    const double offsets[] = {0, 0.25, 0.5, 0.5, 1};
    const TColor32 colors[] = {0xFFAAAAAA, 0xFF111111, 0xFF00FF00, 0xFF000000, 0xFFBBBBBB};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].offset, offsets[i]);
        EXPECT_EQ(s[i].color, colors[i]);
    }
    g.Clear();
    EXPECT_TRUE(g.GradientColors().empty());
    TPictura img(4, 4);
    EXPECT_FALSE(g.AttachImage(img)); // no stops
}

TEST(Gradients, LinearReversedEqualsSwapped) {
    TPictura a(20, 6), b(20, 6);
    TLinearGradientRenderer ga, gb;
    ga.SetParameters({10, 0}, {0, 0}, 0xFFFF0000, 0xFF0000FF);
    gb.SetParameters({0, 0}, {10, 0}, 0xFF0000FF, 0xFFFF0000);
    const TPathsD rect{{{0, 0}, {20, 0}, {20, 6}, {0, 6}}};
    FillPaths(a, rect, frNonZero, ga);
    FillPaths(b, rect, frNonZero, gb);
    EXPECT_EQ(a.Pixels(), b.Pixels());
    // Vertical form alike.
    TPictura c(6, 20), d(6, 20);
    TLinearGradientRenderer gc, gd;
    gc.SetParameters({0, 10}, {0, 0}, 0xFFFF0000, 0xFF0000FF);
    gd.SetParameters({0, 0}, {0, 10}, 0xFF0000FF, 0xFFFF0000);
    const TPathsD tall{{{0, 0}, {6, 0}, {6, 20}, {0, 20}}};
    FillPaths(c, tall, frNonZero, gc);
    FillPaths(d, tall, frNonZero, gd);
    EXPECT_EQ(c.Pixels(), d.Pixels());
    EXPECT_EQ(d.GetPixel(3, 0), 0xFF0000FFu);
    // Past the end: the last table entry. Ten entries at steps of 1/9 overshoot
    // 1, so the tenth repeats the ninth, weight round(8/9 * 255) = 227 of 255
    // from blue toward red: red 227, blue 255 - 227 = 28.
    EXPECT_EQ(d.GetPixel(3, 15), 0xFFE3001Cu);
    // Coinciding end points: nothing drawn.
    TLinearGradientRenderer ge;
    ge.SetParameters({3, 3}, {3, 3}, 0xFFFF0000, 0xFF0000FF);
    EXPECT_FALSE(ge.AttachImage(c));
}

TEST(Gradients, LinearFillStyles) {
    const TColor32 red = 0xFFFF0000, blue = 0xFF0000FF;
    const TPathsD band{{{0, 0}, {400, 0}, {400, 1}, {0, 1}}};
    auto render = [&](TGradientFillStyle style) {
        TPictura img(400, 1);
        TLinearGradientRenderer g;
        g.SetParameters({100, 0}, {200, 0}, red, blue, style);
        FillPaths(img, band, frNonZero, g);
        EXPECT_EQ(g.ColorsCnt(), 100); // ceil of the length
        return img;
    };
    const TPictura clamp = render(gfsClamp);
    EXPECT_EQ(clamp.GetPixel(0, 0), red);
    EXPECT_EQ(clamp.GetPixel(99, 0), red);
    EXPECT_EQ(clamp.GetPixel(100, 0), red);
    EXPECT_EQ(clamp.GetPixel(199, 0), blue);
    EXPECT_EQ(clamp.GetPixel(399, 0), blue);
    EXPECT_NE(clamp.GetPixel(150, 0), red);
    const TPictura rep = render(gfsRepeat);
    for (int x = 0; x < 300; ++x)
        ASSERT_EQ(rep.GetPixel(x, 0), rep.GetPixel(x + 100, 0)) << x;
    EXPECT_EQ(rep.GetPixel(150, 0), clamp.GetPixel(150, 0));
    const TPictura mir = render(gfsMirror);
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(mir.GetPixel(100 + k, 0), clamp.GetPixel(100 + k, 0)) << k;
        ASSERT_EQ(mir.GetPixel(200 + k, 0), clamp.GetPixel(199 - k, 0)) << k; // runs back
    }
}

TEST(Gradients, LinearDiagonalSharesIndicesAlongPerpendiculars) {
    TPictura img(40, 40);
    TLinearGradientRenderer g;
    g.SetParameters({0, 0}, {30, 10}, 0xFFFF0000, 0xFF0000FF);
    FillPaths(img, {{{0, 0}, {40, 0}, {40, 40}, {0, 40}}}, frNonZero, g);
    EXPECT_EQ(g.ColorsCnt(), 34); // ceil(30 + 10 * 10 / 30) = ceil(33.33)
    // One step along the perpendicular (-1, +3) keeps the colour.
    EXPECT_EQ(img.GetPixel(20, 5), img.GetPixel(19, 8));
    EXPECT_EQ(img.GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(img.GetPixel(39, 39), 0xFF0000FFu);
}

TEST(Gradients, RadialConcentricWithFocusAtCentre) {
    TPictura img(101, 101);
    TSvgRadialGradientRenderer g;
    g.SetParameters(TRect{0, 0, 100, 100}, TPoint{50, 50}, 0xFFFFFFFF, 0xFF000000);
    EXPECT_EQ(g.ColorsCnt(), 143); // ceil(hypot(100, 100)) + 1
    FillPaths(img, {{{0, 0}, {101, 0}, {101, 101}, {0, 101}}}, frNonZero, g);
    EXPECT_EQ(img.GetPixel(50, 50), 0xFFFFFFFFu);
    for (int k = 1; k < 50; k += 7) {
        const TColor32 c = img.GetPixel(50 + k, 50);
        EXPECT_EQ(img.GetPixel(50 - k, 50), c) << k;
        EXPECT_EQ(img.GetPixel(50, 50 + k), c) << k;
        EXPECT_EQ(img.GetPixel(50, 50 - k), c) << k;
    }
    EXPECT_EQ(img.GetPixel(0, 0), 0xFF000000u); // outside the ellipse: clamped
    // Darker going outward.
    EXPECT_GT(img.GetPixel(60, 50) & 0xFF, img.GetPixel(80, 50) & 0xFF);
    TSvgRadialGradientRenderer empty;
    empty.SetParameters(TRect{5, 5, 5, 9}, TPoint{5, 5}, 0xFFFFFFFF, 0xFF000000);
    EXPECT_FALSE(empty.AttachImage(img));
}

TEST(Gradients, RadialOffCentreFocus) {
    TPictura img(100, 100);
    TSvgRadialGradientRenderer g;
    g.SetParameters(TRect{0, 0, 100, 100}, TPoint{70, 50}, 0xFFFFFFFF, 0xFF000000, gfsClamp);
    FillPaths(img, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, frNonZero, g);
    // The focus takes the inner colour; points on the ellipse the outer one.
    EXPECT_EQ(img.GetPixel(70, 50), 0xFFFFFFFFu);
    EXPECT_EQ(img.GetPixel(0, 50), 0xFF000000u);
    // Halfway from the focus to the ellipse: the middle of the table on both sides.
    const int right = img.GetPixel(85, 50) & 0xFF; // 15 of 30
    const int left = img.GetPixel(35, 50) & 0xFF;  // 35 of 70
    EXPECT_NEAR(right, left, 3);
    EXPECT_NEAR(right, 128, 4);
}

TEST(ScanConvert, RowsWithManyFragmentsMatchRowsWithFew) {
    // More than 64 fragments in a row take the plain pass over every cell;
    // fewer take the pass over the touched ranges only. A comb of 40 teeth
    // must give each tooth exactly what a tooth drawn alone gets.
    const int teeth = 40;
    TPathD comb{{0, 9.25}};
    for (int k = 0; k < teeth; ++k) {
        const double l = k * 4 + 0.3, r = k * 4 + 2.7;
        comb.insert(comb.end(), {{l, 9.25}, {l + 0.4, 1.5}, {r - 0.2, 1.5}, {r, 9.25}});
    }
    comb.emplace_back(teeth * 4, 9.25);
    comb.emplace_back(teeth * 4, 10);
    comb.emplace_back(0, 10);
    const TCoverage all = Rasterize({comb}, frNonZero, teeth * 4, 12);
    const TCoverage one =
        Rasterize({{{0.3, 9.25}, {0.7, 1.5}, {2.5, 1.5}, {2.7, 9.25}}}, frNonZero, 4, 12);
    for (int k = 0; k < teeth; ++k)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 3; ++x)
                ASSERT_EQ(all.At(k * 4 + x, y), one.At(x, y)) << k << " " << x << "," << y;
}
