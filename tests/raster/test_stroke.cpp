// Stroke outlines and the dash cutter, checked against geometry worked out by
// hand and against the winding numbers the non-zero fill will see.
#include "raster/vexa_vector_stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vexa;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Winding number of all polygons at `pt` (each polygon implicitly closed), with
// the sign convention of the rasterizer: +1 inside a polygon running clockwise
// on screen.
int windingAt(const TPathsD &polys, TPointD pt) {
    int w = 0;
    for (const TPathD &p : polys) {
        for (size_t i = 0; i < p.size(); ++i) {
            const TPointD a = p[i], b = p[(i + 1) % p.size()];
            const double side = (b.X - a.X) * (pt.Y - a.Y) - (pt.X - a.X) * (b.Y - a.Y);
            if (a.Y <= pt.Y) {
                if (b.Y > pt.Y && side > 0)
                    ++w;
            } else if (b.Y <= pt.Y && side < 0) {
                --w;
            }
        }
    }
    return w;
}

std::string describe(const TPathsD &polys) {
    std::string s;
    for (const TPathD &p : polys) {
        s += "[";
        for (const TPointD &q : p)
            s += "(" + std::to_string(q.X) + "," + std::to_string(q.Y) + ")";
        s += "]";
    }
    return s;
}

void expectPolygonsNear(const TPathsD &actual, const TPathsD &expected, double tol = 1e-9) {
    ASSERT_EQ(actual.size(), expected.size()) << describe(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << describe(actual);
        for (size_t j = 0; j < expected[i].size(); ++j) {
            EXPECT_NEAR(actual[i][j].X, expected[i][j].X, tol) << "polygon " << i << " point " << j;
            EXPECT_NEAR(actual[i][j].Y, expected[i][j].Y, tol) << "polygon " << i << " point " << j;
        }
    }
}

bool containsPoint(const TPathD &poly, TPointD pt, double tol = 1e-6) {
    for (const TPointD &q : poly)
        if (std::fabs(q.X - pt.X) < tol && std::fabs(q.Y - pt.Y) < tol)
            return true;
    return false;
}

const TPathD kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const TPathD kCorner{{0, 0}, {10, 0}, {10, 10}}; // right-angle turn
const TPathD kHairpin{{0, 0}, {10, 0}, {0, 0}};  // turns back on itself
const TPathD kLine{{0, 0}, {10, 0}};

// ---------------------------------------------------------------------------
// Exact outlines

struct ExactCase {
    const char *name;
    TPathD path;
    TJoinStyle join;
    TLineEndStyle end;
    double width;
    double miterLimit;
    TPathsD expected;
};

class OutlineExact : public testing::TestWithParam<ExactCase> {};

TEST_P(OutlineExact, GivesTheWorkedPolygons) {
    const ExactCase &c = GetParam();
    expectPolygonsNear(OutlinePaths({c.path}, c.join, c.end, c.width, c.miterLimit, 1), c.expected);
}

const double kR2 = std::sqrt(2.0);
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Stroke, OutlineExact,
    testing::Values(
        // Closed square: the outer ring by miters, the inner one through the
        // square's own corners (inner-side rule), reversed.
        ExactCase{"closed_square_miter", kSquare, jsMiter, lesClosed, 2, 4,
                  {{{-1, -1}, {11, -1}, {11, 11}, {-1, 11}},
                   {{1, 10}, {0, 10}, {0, 9}, {10, 9}, {10, 10}, {9, 10}, {9, 0}, {10, 0},
                    {10, 1}, {0, 1}, {0, 0}, {1, 0}}}},
        // Wider than the shape: grown as a whole, one polygon.
        ExactCase{"closed_square_wide", kSquare, jsMiter, lesClosed, 20, 4,
                  {{{-10, -10}, {20, -10}, {20, 20}, {-10, 20}}}},
        // Thin closed lines bevel every join and keep their width, as open
        // lines do.
        ExactCase{"closed_square_thin", kSquare, jsMiter, lesClosed, 0.2, 4,
                  {{{-0.1, 0}, {0, -0.1}, {10, -0.1}, {10.1, 0}, {10.1, 10}, {10, 10.1},
                    {0, 10.1}, {-0.1, 10}},
                   {{0.1, 10}, {0, 10}, {0, 9.9}, {10, 9.9}, {10, 10}, {9.9, 10},
                    {9.9, 0}, {10, 0}, {10, 0.1}, {0, 0.1}, {0, 0}, {0.1, 0}}}},
        ExactCase{"line_butt", kLine, jsAuto, lesButt, 4, 4,
                  {{{0, 2}, {0, -2}, {10, -2}, {10, 2}}}},
        ExactCase{"line_square", kLine, jsAuto, lesSquare, 4, 4,
                  {{{-2, 2}, {-2, -2}, {12, -2}, {12, 2}}}},
        // Right-angle corner: miter on the outside, inner-side rule inside.
        ExactCase{"corner_miter", kCorner, jsMiter, lesButt, 2, 4,
                  {{{0, 1}, {0, -1}, {11, -1}, {11, 10}, {9, 10}, {9, 0}, {10, 0}, {10, 1}}}},
        // A right angle's miter is sqrt 2 times the width: over a limit of
        // 1.2 (a valid limit, not raised) it is cut back to a bevel.
        ExactCase{"corner_miter_over_the_limit", kCorner, jsMiter, lesButt, 2, 1.2,
                  {{{0, 1}, {0, -1}, {10, -1}, {11, 0}, {11, 10}, {9, 10}, {9, 0}, {10, 0},
                    {10, 1}}}},
        ExactCase{"corner_miter_at_1_5", kCorner, jsMiter, lesButt, 2, 1.5,
                  {{{0, 1}, {0, -1}, {11, -1}, {11, 10}, {9, 10}, {9, 0}, {10, 0}, {10, 1}}}},
        ExactCase{"corner_bevel", kCorner, jsButt, lesButt, 2, 4,
                  {{{0, 1}, {0, -1}, {10, -1}, {11, 0}, {11, 10}, {9, 10}, {9, 0}, {10, 0},
                    {10, 1}}}},
        // Square join: its outer side lies |d| beyond the vertex along the
        // diagonal, cutting the offset lines at 10 + (sqrt 2 - 1).
        ExactCase{"corner_square", kCorner, jsSquare, lesButt, 2, 4,
                  {{{0, 1}, {0, -1}, {9 + kR2, -1}, {11, 1 - kR2}, {11, 10}, {9, 10}, {9, 0},
                    {10, 0}, {10, 1}}}},
        // Hairpin: no miter exists, so the miter join falls back to a bevel.
        ExactCase{"hairpin_miter", kHairpin, jsMiter, lesButt, 4, 4,
                  {{{0, 2}, {0, -2}, {10, -2}, {10, 2}, {0, 2}, {0, -2}, {10, -2}, {10, 2}}}},
        ExactCase{"hairpin_bevel", kHairpin, jsButt, lesButt, 4, 4,
                  {{{0, 2}, {0, -2}, {10, -2}, {10, 2}, {0, 2}, {0, -2}, {10, -2}, {10, 2}}}},
        // A zero-length segment in the middle changes nothing.
        ExactCase{"corner_with_duplicate_vertex", {{0, 0}, {10, 0}, {10, 0}, {10, 10}}, jsMiter,
                  lesButt, 2, 4,
                  {{{0, 1}, {0, -1}, {11, -1}, {11, 10}, {9, 10}, {9, 0}, {10, 0}, {10, 1}}}},
        // A width of 1.5 turns round joins into bevels at scale 1.
        ExactCase{"thin_round_join_bevels", kCorner, jsRound, lesButt, 1.5, 4,
                  {{{0, 0.75}, {0, -0.75}, {10, -0.75}, {10.75, 0}, {10.75, 10}, {9.25, 10},
                    {9.25, 0}, {10, 0}, {10, 0.75}}}},
        // Zero-length open lines show their caps only.
        ExactCase{"dot_square_cap", {{5, 5}}, jsAuto, lesSquare, 6, 4,
                  {{{2, 2}, {8, 2}, {8, 8}, {2, 8}}}},
        ExactCase{"dot_butt_cap", {{5, 5}, {5.05, 5}}, jsAuto, lesButt, 6, 4, {}}),
    [](const testing::TestParamInfo<ExactCase>& p) { return std::string(p.param.name); });
// clang-format on

// The inner side loops through the corners, so check what the fill sees
// rather than the point list alone.
TEST(Stroke, ClosedSquareRingCoversExactlyTheBand) {
    for (double width : {2.0, 2.5}) {
        SCOPED_TRACE(width);
        const double h = width / 2;
        const TPathsD ring = OutlinePaths({kSquare}, jsMiter, lesClosed, width, 4, 1);
        for (double y = -3.5; y < 14; y += 1)
            for (double x = -3.5; x < 14; x += 1) {
                const bool inOuter = x > -h && x < 10 + h && y > -h && y < 10 + h;
                const bool inInner = x > h && x < 10 - h && y > h && y < 10 - h;
                EXPECT_EQ(windingAt(ring, {x, y}) != 0, inOuter && !inInner)
                    << "at " << x << "," << y;
            }
    }
}

TEST(Stroke, ThinClosedOutlinesKeepTheirWidthWhateverTheUnits) {
    // Outlines are built in the path's own units, and a thin closed line is
    // as wide as an open one: a width of 0.1 units stays 0.1 at any scale.
    struct Case {
        double width, scale, expectedHalf;
    };
    for (const Case &c : {Case{0.1, 20, 0.05}, Case{0.01, 20, 0.005}, Case{0.1, 1, 0.05}}) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.scale);
        const TPathsD ring = OutlinePaths({kSquare}, jsMiter, lesClosed, c.width, 4, c.scale);
        const TPathsD open = OutlinePaths({kLine}, jsMiter, lesButt, c.width, 4, c.scale);
        const double in = c.expectedHalf * 0.8, out = c.expectedHalf * 1.2;
        for (const TPathsD *outline : {&ring, &open}) {
            EXPECT_NE(windingAt(*outline, {5, -in}), 0);
            EXPECT_EQ(windingAt(*outline, {5, -out}), 0);
            EXPECT_NE(windingAt(*outline, {5, in}), 0);
            EXPECT_EQ(windingAt(*outline, {5, out}), 0);
        }
    }
}

TEST(Stroke, RoundPartsOfOneOutlineShareAPointBudget) {
    // 2,000 dashes of a hostile width with round caps: each cap alone may
    // take 8,192 points, all of them together must not (32 million points).
    TPathsD dashes;
    for (int i = 0; i < 2000; ++i)
        dashes.push_back({{3.0 * i, 0}, {3.0 * i + 2, 0}});
    const TPathsD outline = OutlinePaths(dashes, jsRound, lesRound, 1e9, 4, 1);
    size_t points = 0;
    for (const TPathD &p : outline)
        points += p.size();
    EXPECT_EQ(outline.size(), dashes.size());
    EXPECT_LT(points, size_t(5) << 20);
    // One round cap alone still gets its full resolution.
    const TPathsD one = OutlinePaths({{{0, 0}, {2, 0}}}, jsRound, lesRound, 1e9, 4, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_GT(one[0].size(), 16000u);
}

// ---------------------------------------------------------------------------
// Round joins and caps

TEST(Stroke, RoundPartsStayOnTheCircle) {
    // Width 4 at scale 1: 2 * pi * sqrt(2 * 2) = 4 pi steps per turn, so a half
    // turn gets 6 points inside it and a quarter turn 3.
    struct Case {
        const char *name;
        TPathD path;
        TJoinStyle join;
        TLineEndStyle end;
        double maxY;       // the round part is the points right of x = 10 up to here
        int expectedCount; // points of the round part right of x = 10
    };
    const double any = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"round_cap_end", kLine, jsRound, lesRound, any, 6},
        {"round_join_corner", kCorner, jsRound, lesButt, 1e-9, 4},   // 3 + the end (12, 0)
        {"round_join_hairpin", kHairpin, jsRound, lesButt, any, 12}, // turned twice
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TPathsD out = OutlinePaths({c.path}, c.join, c.end, 4, 4, 1);
        ASSERT_EQ(out.size(), 1u);
        int onArc = 0;
        for (const TPointD &p : out[0]) {
            if (p.X <= 10 + 1e-9 || p.Y > c.maxY)
                continue;
            EXPECT_NEAR(std::hypot(p.X - 10, p.Y), 2.0, 1e-9);
            ++onArc;
        }
        EXPECT_EQ(onArc, c.expectedCount);
    }
    // The half circle reaches the far end of the cap.
    const TPathsD cap = OutlinePaths({kLine}, jsRound, lesRound, 4, 4, 1);
    double maxX = -1e9, minX = 1e9;
    for (const TPointD &p : cap[0]) {
        maxX = std::max(maxX, p.X);
        minX = std::min(minX, p.X);
    }
    EXPECT_NEAR(maxX, 12.0, 0.05);
    EXPECT_NEAR(minX, -2.0, 0.05);
    EXPECT_EQ(windingAt(cap, {11.5, 0.3}), 1);
    EXPECT_EQ(windingAt(cap, {11.9, 1.9}), 0); // outside the circle, inside a square cap
}

TEST(Stroke, RoundPointCountFollowsScale) {
    // Thin round strokes cut their joins square unless the scale makes them
    // wide enough on screen; their caps stay round (a dot is a disc).
    const TPathsD atScale1 = OutlinePaths({kCorner}, jsRound, lesRound, 1.5, 4, 1);
    const TPathsD atScale4 = OutlinePaths({kCorner}, jsRound, lesRound, 1.5, 4, 4);
    const TPathsD cutJoins = OutlinePaths({kCorner}, jsButt, lesRound, 1.5, 4, 1);
    expectPolygonsNear(atScale1, cutJoins);
    ASSERT_EQ(atScale4.size(), 1u);
    EXPECT_GT(atScale4[0].size(), cutJoins[0].size() + 6);
}

TEST(Stroke, SinglePointGivesADiscForRoundCapsAndClosedPaths) {
    for (TLineEndStyle end : {lesRound, lesClosed}) {
        SCOPED_TRACE(end);
        const TPathsD out = OutlinePaths({{{5, 5}}}, jsAuto, end, 6, 0, 1);
        ASSERT_EQ(out.size(), 1u);
        // round(pi * sqrt(2 * 12)) = 15 points on the circle of radius 3
        EXPECT_EQ(out[0].size(), 15u);
        for (const TPointD &p : out[0])
            EXPECT_NEAR(std::hypot(p.X - 5, p.Y - 5), 3.0, 1e-9);
        EXPECT_EQ(out[0][0], (TPointD{8, 5}));
    }
}

// ---------------------------------------------------------------------------
// Miter limit

TEST(Stroke, MiterLimitSwitchesToBevelJoins) {
    // An open path turning by `turnDeg` at (10, 0); the miter point lies on the
    // bisector at d / cos(turn / 2) from the vertex.
    struct Case {
        double turnDeg;
        double limit;
        bool miter;
    };
    const Case cases[] = {
        {90, 4, true},                         // ratio 1.41
        {160, 4, false},                       // edges 20 degrees apart: ratio 5.76
        {160, 6, true},    {122, 2.01, false}, // ratio 2.06
        {122, 2.1, true},  {118, 1, false},    // limits from 1 up are kept; ratio 1.94
        {118, 1.95, true}, {1, 0.5, true},     // below 1 counts as 1
        {122, 1, false},   {150, 0, true},     // 0 means 4: ratio 3.86
        {152, 0, false},                       // ratio 4.13
        {1, 1, true},                          // nearly straight is always mitred
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.turnDeg) + " limit " + std::to_string(c.limit));
        const double a = c.turnDeg * kPi / 180;
        const TPathD path{{0, 0}, {10, 0}, {10 + 10 * std::cos(a), 10 * std::sin(a)}};
        const TPathsD out = OutlinePaths({path}, jsMiter, lesButt, 2, c.limit, 1);
        ASSERT_EQ(out.size(), 1u);
        const double ratio = 1 / std::cos(a / 2);
        const TPointD miter{10 + ratio * std::sin(a / 2), -ratio * std::cos(a / 2)};
        EXPECT_EQ(containsPoint(out[0], miter), c.miter);
    }
}

// ---------------------------------------------------------------------------
// Degenerate input

TEST(Stroke, DegenerateInputGivesNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (TLineEndStyle end : {lesClosed, lesButt, lesRound}) {
        SCOPED_TRACE(end);
        EXPECT_TRUE(OutlinePaths({}, jsRound, end, 2, 4, 1).empty());
        EXPECT_TRUE(OutlinePaths({{}}, jsRound, end, 2, 4, 1).empty());
        for (double w : {0.0, -3.0, nan, inf})
            EXPECT_TRUE(OutlinePaths({kCorner}, jsRound, end, w, 4, 1).empty()) << w;
    }
    // An enormous but finite width still finishes with a bounded point count.
    const TPathsD huge = OutlinePaths({kCorner}, jsRound, lesRound, 1e30, 4, 1);
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_LT(huge[0].size(), 40000u);
    // Non-finite points give no usable outline but must not upset the outliner.
    for (TJoinStyle join : {jsRound, jsMiter, jsSquare}) {
        const TPathsD odd{{{0, 0}, {nan, 5}, {10, 10}, {inf, 0}}, {{nan, nan}, {1, 1}}};
        for (TLineEndStyle end : {lesClosed, lesRound})
            for (const TPathD &p : OutlinePaths(odd, join, end, 4, 4, 1))
                EXPECT_LT(p.size(), 100u);
    }
    // Scale 0 reads as 1.
    expectPolygonsNear(OutlinePaths({kCorner}, jsRound, lesRound, 8, 4, 0),
                       OutlinePaths({kCorner}, jsRound, lesRound, 8, 4, 1));
}

// ---------------------------------------------------------------------------
// Dashes

struct DashCase {
    const char *name;
    TPathD path;
    bool closed;
    TArrayOfDouble pattern;
    double offsetIn;
    TPathsD expected;
    double offsetOut;
};

class Dash : public testing::TestWithParam<DashCase> {};

TEST_P(Dash, CutsThePattern) {
    const DashCase &c = GetParam();
    double offset = c.offsetIn;
    const TPathsD dashes = DashPath(c.path, c.closed, c.pattern, &offset);
    expectPolygonsNear(dashes, c.expected, 1e-9);
    EXPECT_NEAR(offset, c.offsetOut, 1e-9);
}

const TPathD kNine{{0, 0}, {9, 0}};
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Stroke, Dash,
    testing::Values(
        DashCase{"plain", kNine, false, {3, 2}, 0, {{{0, 0}, {3, 0}}, {{5, 0}, {8, 0}}}, 4},
        DashCase{"offset", kNine, false, {3, 2}, 4, {{{1, 0}, {4, 0}}, {{6, 0}, {9, 0}}}, 3},
        DashCase{"negative_offset", kNine, false, {3, 2}, -1,
                 {{{1, 0}, {4, 0}}, {{6, 0}, {9, 0}}}, 3},
        DashCase{"offset_of_many_cycles", kNine, false, {3, 2}, 5e15 + 4,
                 {{{1, 0}, {4, 0}}, {{6, 0}, {9, 0}}}, 3},
        DashCase{"offset_equal_to_total", kNine, false, {3, 2}, 5,
                 {{{0, 0}, {3, 0}}, {{5, 0}, {8, 0}}}, 4},
        // A dash runs round a corner and keeps the corner point.
        DashCase{"round_corner", {{0, 0}, {4, 0}, {4, 4}}, false, {6, 1}, 0,
                 {{{0, 0}, {4, 0}, {4, 2}}, {{4, 3}, {4, 4}}}, 1},
        // A gap ending exactly at the last point leaves the zero-length dash
        // that the outline turns into a dot or drops, by the cap.
        DashCase{"gap_ends_at_last_point", {{0, 0}, {4, 0}, {4, 4}}, false, {6, 2}, 0,
                 {{{0, 0}, {4, 0}, {4, 2}}, {{4, 4}, {4, 4}}}, 0},
        DashCase{"closed_square", kSquare, true, {5, 5}, 0,
                 {{{0, 0}, {5, 0}}, {{10, 0}, {10, 5}}, {{10, 10}, {5, 10}}, {{0, 10}, {0, 5}},
                  {{0, 0}, {0, 0}}}, 0},
        // An odd pattern swaps dashes and gaps each round; the offset it returns
        // keeps that phase for the next path.
        DashCase{"odd_pattern", kNine, false, {3}, 0, {{{0, 0}, {3, 0}}, {{6, 0}, {9, 0}}}, 3},
        DashCase{"odd_pattern_offset", kNine, false, {3}, 3,
                 {{{3, 0}, {6, 0}}, {{9, 0}, {9, 0}}}, 0},
        DashCase{"odd_pattern_offset_past_one_round", kNine, false, {3}, 7,
                 {{{0, 0}, {2, 0}}, {{5, 0}, {8, 0}}}, 4},
        // Zero-length dashes of the pattern itself become two equal points.
        DashCase{"zero_length_dashes", kNine, false, {0, 4}, 0,
                 {{{4, 0}, {4, 0}}, {{8, 0}, {8, 0}}}, 1},
        // Patterns that cannot be walked leave the line undashed.
        DashCase{"all_zero_pattern", kNine, false, {0, 0}, 2, {kNine}, 2},
        DashCase{"negative_entry", kNine, false, {3, -2}, 2, {kNine}, 2},
        DashCase{"nan_entry", kNine, false, {3, std::numeric_limits<double>::quiet_NaN()}, 2,
                 {kNine}, 2},
        DashCase{"too_fine_to_cut", {{0, 0}, {1000, 0}}, false, {1e-4, 1e-4}, 0,
                 {{{0, 0}, {1000, 0}}}, 0},
        DashCase{"closed_undashed_runs_back", {{0, 0}, {4, 0}, {4, 4}}, true, {0}, 0,
                 {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}}, 0},
        // Nothing to cut.
        DashCase{"empty_pattern", kNine, false, {}, 2, {}, 2},
        DashCase{"single_point", {{1, 1}}, false, {3, 2}, 2, {}, 2},
        DashCase{"coincident_points", {{1, 1}, {1, 1}, {1, 1}}, false, {3, 2}, 2, {}, 2}),
    [](const testing::TestParamInfo<DashCase>& p) { return std::string(p.param.name); });
// clang-format on

TEST(Stroke, DashOffsetRunsOnAcrossPaths) {
    // Cutting two paths with a carried offset equals cutting their join.
    const TArrayOfDouble pattern{3, 2};
    double offset = 0;
    TPathsD split = DashPath({{0, 0}, {4, 0}}, false, pattern, &offset);
    const TPathsD second = DashPath({{4, 0}, {9, 0}}, false, pattern, &offset);
    split.insert(split.end(), second.begin(), second.end());
    EXPECT_EQ(describe(split), describe({{{0, 0}, {3, 0}}, {{5, 0}, {8, 0}}}));
    EXPECT_DOUBLE_EQ(offset, 4);
    // Without an offset the pattern starts at the beginning of its first entry.
    EXPECT_EQ(describe(DashPath(kNine, false, pattern)),
              describe({{{0, 0}, {3, 0}}, {{5, 0}, {8, 0}}}));
}

TEST(Stroke, ZeroLengthDashIsADotOnlyWithRoundOrSquareCaps) {
    const TPathsD dashes = DashPath(kNine, false, {0, 4});
    ASSERT_EQ(dashes.size(), 2u);
    EXPECT_TRUE(OutlinePaths(dashes, jsAuto, lesButt, 2, 0, 1).empty());
    const TPathsD round = OutlinePaths(dashes, jsAuto, lesRound, 2, 0, 1);
    ASSERT_EQ(round.size(), 2u);
    EXPECT_EQ(windingAt(round, {4.5, 0.5}), 1);
    EXPECT_EQ(windingAt(round, {4.9, 0.9}), 0);
    const TPathsD square = OutlinePaths(dashes, jsAuto, lesSquare, 2, 0, 1);
    ASSERT_EQ(square.size(), 2u);
    EXPECT_EQ(windingAt(square, {8.9, 0.9}), 1);
}

} // namespace

// Outlines are built in the path's own units: the edges of a small drawing
// drawn large (steps of 0.01 units, 10 pixels at the scale of 1000) keep
// their direction, open and closed.
TEST(Stroke, ShortEdgesOfSmallDrawingsKeepTheirDirection) {
    const TPathD stairs = {{0, 0}, {0.01, 0}, {0.01, 0.01}, {0.02, 0.01}, {0.02, 0.02}};
    const TPathD square = {{0, 0}, {0.01, 0}, {0.01, 0.01}, {0, 0.01}};
    const TPathsD open = OutlinePaths({stairs}, jsMiter, lesButt, 0.002, 4, 1000);
    // Just off the vertical step on both sides, and beyond the stroke.
    EXPECT_NE(windingAt(open, {0.0108, 0.005}), 0);
    EXPECT_NE(windingAt(open, {0.0092, 0.005}), 0);
    EXPECT_EQ(windingAt(open, {0.0115, 0.005}), 0);
    EXPECT_NE(windingAt(open, {0.015, 0.0108}), 0);
    EXPECT_NE(windingAt(open, {0.015, 0.0092}), 0);
    const TPathsD ring = OutlinePaths({square}, jsMiter, lesClosed, 0.002, 4, 1000);
    EXPECT_NE(windingAt(ring, {0.0108, 0.005}), 0);
    EXPECT_NE(windingAt(ring, {0.0092, 0.005}), 0);
    EXPECT_EQ(windingAt(ring, {0.005, 0.005}), 0);
    EXPECT_EQ(windingAt(ring, {0.0115, 0.005}), 0);
}
