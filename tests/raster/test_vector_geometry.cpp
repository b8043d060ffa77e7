// Path geometry.
#include "raster/vexa_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

using namespace vexa;

namespace {
// Checks the path geometry: ellipses, arcs, rounded rectangles, flattened curves and splines, path
// assembly, transforms and measurements. Inputs are small enough to work out by hand, and expected
// values are exact where points are passed through and approximate where trigonometry or roots are
// involved. ErrorOf turns a raised EVexaError into its text, ExpectNear compares points, and
// CubicDeviation measures how far a flattened curve strays from the true one. No state is shared
// between the tests.
constexpr double kPi = std::numbers::pi;

// Gives the message of an EVexaError raised by f, or an empty text if f returns normally.
// Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const EVexaError &e) {
        return e.what();
    }
    return "";
}

void ExpectNear(const TPointD &got, const TPointD &want, double tol = 1e-9) {
    EXPECT_NEAR(got.X, want.X, tol);
    EXPECT_NEAR(got.Y, want.Y, tol);
}

/// Largest distance of the flattened points from the exact cubic's points at
/// the parameters that best match them (checked against a dense sampling).
double CubicDeviation(const TPathD &flat, TPointD p1, TPointD c1, TPointD c2, TPointD p2) {
    // The cubic in its polynomial form: t = 0 gives p1 and t = 1 gives p2 exactly.
    auto at = [&](double t) {
        const double u = 1 - t;
        return TPointD(
            u * u * u * p1.X + 3 * u * u * t * c1.X + 3 * u * t * t * c2.X + t * t * t * p2.X,
            u * u * u * p1.Y + 3 * u * u * t * c1.Y + 3 * u * t * t * c2.Y + t * t * t * p2.Y);
    };
    double worst = 0;
    for (int i = 0; i <= 1000; ++i) {
        const TPointD q = at(i / 1000.0);
        // Stays at this huge value if flat has fewer than two points, so a missing path shows as
        // an enormous deviation and not as a perfect fit.
        double best = 1e300;
        for (size_t k = 0; k + 1 < flat.size(); ++k) {
            // distance from q to segment k
            const TPointD a = flat[k], b = flat[k + 1];
            const double dx = b.X - a.X, dy = b.Y - a.Y;
            const double len2 = dx * dx + dy * dy;
            // A segment of zero length would divide by zero; t = 0 measures the distance to its
            // start point.
            double t = len2 > 0 ? ((q.X - a.X) * dx + (q.Y - a.Y) * dy) / len2 : 0;
            // Without the clamp the distance would be taken to the endless line through the
            // segment, and a curve running past its end would look close.
            t = std::clamp(t, 0.0, 1.0);
            const double ex = a.X + t * dx - q.X, ey = a.Y + t * dy - q.Y;
            best = std::min(best, std::sqrt(ex * ex + ey * ey));
        }
        worst = std::max(worst, best);
    }
    return worst;
}
} // namespace

TEST(Ellipse, PointCounts) {
    struct Case {
        TRectD rect;
        size_t points;
    };
    // The count depends on the mean of width and height: for 10 by 30 the mean is 20, 4 * 20 = 80,
    // and pi * sqrt(80) rounds to 28.
    const Case cases[] = {
        {{0, 0, 0.2, 0.2}, 4},       // StepsPerCircle below 0.55 is 4
        {{0, 0, 100, 100}, 63},      // round(pi * sqrt(400))
        {{0, 0, 10, 30}, 28},        // round(pi * sqrt(80)) = round(28.1)
        {{5, 5, 5, 10}, 0},          // empty
        {{0, 0, 1000, 1000}, 199},   // round(pi * sqrt(4000)) = round(198.7)
        {{0, 0, 1e30, 1e30}, 16384}, // a huge circle is capped, not billions of points
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rect.Right);
        EXPECT_EQ(EllipsePath(c.rect).size(), c.points);
    }
    // The type of the second argument chooses the meaning: a double multiplies the value under the
    // root, 400 * 4 = 1600, while an int32_t is the number of points itself.
    EXPECT_EQ(EllipsePath(TRectD(0, 0, 100, 100), 4.0).size(), 126u); // round(pi*sqrt(1600))
    EXPECT_EQ(EllipsePath(TRectD(0, 0, 100, 100), int32_t(8)).size(), 8u);
    EXPECT_EQ(EllipsePath(TRectD(0, 0, 100, 100), int32_t(2)).size(), 63u); // below 3: automatic
    // The product of size and scale is beyond the range of a double here, and the cap must still
    // hold.
    EXPECT_EQ(EllipsePath(TRectD(0, 0, 1e300, 1e300), 1e10).size(), 16384u);
}

TEST(Ellipse, PointsRunClockwiseFromTheRight) {
    const TPathD e = EllipsePath(TRectD(10, 20, 50, 40), int32_t(4));
    ASSERT_EQ(e.size(), 4u);
    ExpectNear(e[0], {50, 30});
    ExpectNear(e[1], {30, 40}); // +y first: clockwise on screen
    ExpectNear(e[2], {10, 30});
    ExpectNear(e[3], {30, 20});
    for (const auto &p : EllipsePath(TRectD(0, 0, 200, 100))) {
        // Dividing by the radii maps the ellipse to the unit circle, where every point must have
        // distance 1 from the centre.
        const double u = (p.X - 100) / 100, v = (p.Y - 50) / 50;
        EXPECT_NEAR(u * u + v * v, 1, 1e-9);
    }
}

TEST(Arc, CountsAndEnds) {
    const TPathD a = ArcPath(TRectD(0, 0, 100, 100), 0, kPi / 2, 0);
    // As dense as the whole circle's pi * sqrt(1600) steps: a quarter of
    // them, 32, plus 1.
    ASSERT_EQ(a.size(), 33u);
    ExpectNear(a.front(), {100, 50});
    ExpectNear(a.back(), {50, 100});
    EXPECT_TRUE(ArcPath(TRectD(0, 0, 100, 100), 1, 1).empty());
    EXPECT_TRUE(ArcPath(TRectD(0, 0, 0, 100), 0, 1).empty());
    // From 3 to 1 sweeps 2*pi - 2 clockwise: passes through angle 3 + pi - 1.
    const TPathD b = ArcPath(TRectD(-1, -1, 1, 1), 3, 1);
    ExpectNear(b.front(), {std::cos(3), std::sin(3)});
    ExpectNear(b.back(), {std::cos(1), std::sin(1)});
    const double step = (2 * kPi - 2) / static_cast<double>(b.size() - 1);
    ExpectNear(b[1], {std::cos(3 + step), std::sin(3 + step)});
    // A tiny arc still has at least 2 steps.
    EXPECT_EQ(ArcPath(TRectD(0, 0, 0.1, 0.1), 0, 0.5).size(), 3u);
}

// Every step of an arc keeps as close to the circle as a whole circle's
// steps do (1/16 pixel): the steps follow the part of the turn the arc takes.
// Drawn 256 pixels wide.
TEST(Arc, EveryStepKeepsTheToleranceWhateverTheSweep) {
    const double r = 128;
    const TPathD circle = EllipsePath(TRectD(-r, -r, r, r), 1.0);
    double circleError = 0;
    for (size_t i = 0; i < circle.size(); ++i) {
        const TPointD &p = circle[i], &q = circle[(i + 1) % circle.size()];
        circleError = std::max(circleError, r - std::hypot((p.X + q.X) / 2, (p.Y + q.Y) / 2));
    }
    EXPECT_LT(circleError, 0.07);
    for (double degrees : {10.0, 90.0, 180.0, 200.0, 270.0, 350.0, 359.99}) {
        SCOPED_TRACE(degrees);
        const double sweep = degrees * kPi / 180;
        const TPathD a = ArcPath(TRectD(-r, -r, r, r), 0.3, 0.3 + sweep, 1.0);
        ASSERT_GE(a.size(), 3u);
        double worst = 0;
        for (size_t i = 0; i + 1 < a.size(); ++i)
            worst = std::max(worst,
                             r - std::hypot((a[i].X + a[i + 1].X) / 2, (a[i].Y + a[i + 1].Y) / 2));
        EXPECT_LE(worst, circleError * 1.01);
        ExpectNear(a.back(), {r * std::cos(0.3 + sweep), r * std::sin(0.3 + sweep)}, 1e-6);
    }
    // Ends a hair apart are a nearly full turn, whatever the rounding of
    // angles near an axis does.
    const TPathD nearlyFull = ArcPath(TRectD(-r, -r, r, r), 1e-4, 0, 1.0);
    EXPECT_GT(nearlyFull.size(), circle.size() * 9 / 10);
}

TEST(RoundedRect, PlainRectangleAndClampedRadii) {
    // Radii as small as 1 give the plain rectangle, point for point.
    EXPECT_EQ(RoundedRectPath(TRectD(0, 0, 200, 100), TPointD(1, 1)),
              RectanglePath(TRectD(0, 0, 200, 100)));
    // Radii of 300 are cut to half the sides, 100 and 50, so no straight parts remain. The path
    // repeats its first point at the end.
    const TPathD r = RoundedRectPath(TRectD(0, 0, 200, 100), TPointD(300, 300));
    ASSERT_GT(r.size(), 8u);
    EXPECT_EQ(r.front(), r.back());
    ExpectNear(r.front(), {100, 0}); // left + rx with rx = 100
    const TRectD b = BoundsOfPath(r);
    ExpectNear({b.Left, b.Top}, {0, 0});
    ExpectNear({b.Right, b.Bottom}, {200, 100});
    // With ry = 50 the point at the right end is (200, 50).
    bool found = false;
    for (const auto &p : r)
        found |= std::fabs(p.X - 200) < 1e-9 && std::fabs(p.Y - 50) < 1e-9;
    EXPECT_TRUE(found);
    EXPECT_TRUE(RoundedRectPath(TRectD(0, 0, 0, 10), 3.0).empty());
}

TEST(Curves, ControlPointCountErrors) {
    const TPointD p{0, 0};
    // A chain of cubics needs one point plus three for each segment, so 4 points pass while 5 and
    // 2 raise an error. An empty path is no error and gives an empty result.
    EXPECT_EQ(ErrorOf([&] { (void)FlattenCubic(TPathD{p, {1, 1}, {2, 1}, {3, 0}}); }), "");
    EXPECT_EQ(ErrorOf([&] { (void)FlattenCubic(TPathD(5, p)); }),
              "Invalid number of control points for a CBezier");
    EXPECT_EQ(ErrorOf([&] { (void)FlattenCubic(TPathD(2, p)); }),
              "Invalid number of control points for a CBezier");
    EXPECT_TRUE(FlattenCubic(TPathD{}).empty());
    // For quadratics it is one point plus two for each segment: 5 points are fine, 4 and 1 are
    // not.
    EXPECT_EQ(ErrorOf([&] { (void)FlattenQuadratic(TPathD(4, p)); }),
              "Invalid number of control points for a QBezier");
    EXPECT_EQ(ErrorOf([&] { (void)FlattenQuadratic(TPathD(1, p)); }),
              "Invalid number of control points for a QBezier");
    EXPECT_EQ(ErrorOf([&] { (void)FlattenQuadratic(TPathD(5, p)); }), "");
    EXPECT_TRUE(FlattenQuadratic(TPathD{}).empty());
    // The first-point forms count the extra point.
    EXPECT_EQ(ErrorOf([&] { (void)FlattenCubic(p, TPathD(3, p)); }), "");
    EXPECT_EQ(ErrorOf([&] { (void)FlattenQuadratic(p, TPathD(3, p)); }),
              "Invalid number of control points for a QBezier");
}

TEST(Curves, DegenerateSegments) {
    // Control point equal to the start: exactly two points.
    EXPECT_EQ(FlattenQuadratic({0, 0}, {0, 0}, {10, 10}), (TPathD{{0, 0}, {10, 10}}));
    EXPECT_EQ(FlattenQuadratic({0, 0}, {10, 10}, {10, 10}), (TPathD{{0, 0}, {10, 10}}));
    // Cubic controls within 0.001 of their ends: a straight line.
    EXPECT_EQ(FlattenCubic({0, 0}, {0.0005, 0}, {9.9995, 10}, {10, 10}),
              (TPathD{{0, 0}, {10, 10}}));
    // A chain with a coincident cubic segment contributes start and end.
    const TPathD chain =
        FlattenCubic(TPathD{{0, 0}, {0, 0}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}});
    // The seven points form two segments: the first is a straight line from (0, 0) to (5, 5), and
    // the second has all four points at (5, 5).
    EXPECT_EQ(chain.front(), TPointD(0, 0));
    EXPECT_EQ(chain.back(), TPointD(5, 5));
}

TEST(Curves, FlatteningStaysWithinTolerance) {
    struct Case {
        TPointD p1, c1, c2, p2;
        double tol;
    };
    const Case cases[] = {
        {{0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.25},
        {{0, 0}, {300, 0}, {-200, 50}, {100, 100}, 0.25},
        {{10, 10}, {10, 10}, {50, 90}, {90, 10}, 1.0},
        {{0, 0}, {1000, 1000}, {0, 1000}, {1000, 0}, 0},
    };
    for (const auto &c : cases) {
        // The last case passes a tolerance of 0 and is then held to a deviation of 0.25 below.
        const TPathD flat = FlattenCubic(c.p1, c.c1, c.c2, c.p2, c.tol);
        EXPECT_EQ(flat.front(), c.p1);
        EXPECT_EQ(flat.back(), c.p2);
        // The second-difference test bounds the chord deviation well within
        // the tolerance for these curves.
        EXPECT_LT(CubicDeviation(flat, c.p1, c.c1, c.c2, c.p2), c.tol > 0 ? c.tol : 0.25);
    }
    // A tighter tolerance gives more points.
    EXPECT_GT(FlattenCubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.05).size(),
              FlattenCubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.5).size());
    const TPathD q = FlattenQuadratic({0, 0}, {50, 100}, {100, 0});
    EXPECT_EQ(q.front(), TPointD(0, 0));
    EXPECT_EQ(q.back(), TPointD(100, 0));
    // The second difference starts at 0 + 0 - 2 * 100, so 200 in size, and each halving divides it
    // by 4: 50, 12.5, 3.1, 0.78, 0.195. The fifth is below 0.25, which gives 32 pieces and 33
    // points.
    EXPECT_EQ(q.size(), 33u); // halved until |x1+x3-2x2|+|y1+y3-2y2| < 0.25: 2^5 pieces
}

TEST(Curves, Splines) {
    // Quadratic spline p0, c1, then end points: the next control is the
    // reflection of the previous one.
    const TPathD s = FlattenQuadraticSpline(TPathD{{0, 0}, {10, 20}, {20, 0}, {40, 0}});
    const TPathD a = FlattenQuadratic({0, 0}, {10, 20}, {20, 0});
    // The control point (10, 20) mirrored about (20, 0) is (2 * 20 - 10, 0 - 20) = (30, -20).
    TPathD b = FlattenQuadratic({20, 0}, {30, -20}, {40, 0});
    TPathD joined = a;
    // PathConcat drops the repeated (20, 0), so the joint appears once, as it does in the spline.
    PathConcat(joined, b);
    EXPECT_EQ(s, joined);
    // Two points do not make up a first segment; the result is empty and no error is raised.
    EXPECT_TRUE(FlattenQuadraticSpline(TPathD{{0, 0}, {1, 1}}).empty());
    // The prevCtrl form mirrors prevCtrl about startPt.
    EXPECT_EQ(FlattenQuadraticSpline({-10, -20}, {0, 0}, TPathD{{20, 0}}), a);

    // The first four points are one full segment, and each later pair holds a second control and
    // an end point. That leaves (99, 99) without a partner.
    const TPathD cs = FlattenCubicSpline(
        TPathD{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {20, -10}, {20, 0}, {99, 99}});
    EXPECT_EQ(cs.front(), TPointD(0, 0));
    EXPECT_EQ(cs.back(), TPointD(20, 0)); // the trailing odd point is ignored
    // Mirroring (0, -10) about the start gives (0, 10) as the first control.
    const TPathD cs2 = FlattenCubicSpline({0, -10}, {0, 0}, TPathD{{10, 10}, {10, 0}});
    EXPECT_EQ(cs2.back(), TPointD(10, 0));
    EXPECT_TRUE(FlattenCubicSpline(TPathD{{0, 0}, {1, 1}, {2, 2}}).empty());
}

TEST(Assembly, ConcatJoinStrip) {
    TPathD p{{0, 0}, {1, 1}};
    PathConcat(p, {{1, 1}, {2, 2}});
    EXPECT_EQ(p, (TPathD{{0, 0}, {1, 1}, {2, 2}}));
    // The paths do not touch here, so both new points are kept: 3 + 2 = 5.
    PathConcat(p, {{3, 3}, {4, 4}});
    EXPECT_EQ(p.size(), 5u);
    EXPECT_EQ(PathsJoin({{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{5, 5}}}),
              (TPathD{{0, 0}, {1, 0}, {2, 0}, {5, 5}}));
    EXPECT_EQ(PathPrependPoint({9, 9}, {{1, 1}}), (TPathD{{9, 9}, {1, 1}}));
    EXPECT_EQ(PathReverse({{1, 1}, {2, 2}, {3, 3}}), (TPathD{{3, 3}, {2, 2}, {1, 1}}));

    TPathsD ps;
    // Appending an empty path adds nothing, whereas ArrayAppendPaths below keeps an empty group as
    // an entry of its own.
    PathsAppendPath(ps, {});
    EXPECT_TRUE(ps.empty());
    PathsAppendPath(ps, {{1, 1}});
    PathsAppendPaths(ps, {{{2, 2}}, {{3, 3}}});
    EXPECT_EQ(ps.size(), 3u);
    TArrayOfPathsD list;
    ArrayAppendPaths(list, {});
    ArrayAppendPaths(list, ps);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].empty());

    // With a tolerance of 0.1, (0.05, 0) falls to (0, 0) and (1, 0.05) to (1, 0). The last point
    // is near the first, not near its predecessor, so it is dropped only when the path is treated
    // as closed.
    const TPathD noisy{{0, 0}, {0.05, 0}, {1, 0}, {1, 0.05}, {1, 1}, {0.05, 0.05}};
    EXPECT_EQ(PathStripDuplicates(noisy, 0.1, false),
              (TPathD{{0, 0}, {1, 0}, {1, 1}, {0.05, 0.05}}));
    EXPECT_EQ(PathStripDuplicates(noisy, 0.1, true), (TPathD{{0, 0}, {1, 0}, {1, 1}}));
    // At least one point survives, even when the whole path lies within the tolerance.
    EXPECT_EQ(PathStripDuplicates(TPathD{{0, 0}, {0, 0.01}}, 0.1, true), (TPathD{{0, 0}}));
}

TEST(Transforms, ScaleRotateTranslate) {
    const TPathD p{{1, 2}, {3, 4}};
    // A factor of 0 gives an empty path, not one flattened onto an axis.
    EXPECT_TRUE(ScalePath(p, 0, 2).empty());
    EXPECT_EQ(ScalePath(p, 1, 1), p);
    EXPECT_EQ(ScalePath(p, 2), (TPathD{{2, 4}, {6, 8}}));
    EXPECT_EQ(ScalePaths({p}, 2, 3)[0][1], TPointD(6, 12));
    EXPECT_EQ(TranslatePath(p, 1, -1), (TPathD{{2, 1}, {4, 3}}));
    EXPECT_EQ(TranslatePaths({p}, 1, 1)[0][0], TPointD(2, 3));
    EXPECT_EQ(ScalePoint({1, 2}, 3), TPointD(3, 6));
    EXPECT_EQ(ScaleRectD(TRectD(1, 2, 3, 4), 2, 3), TRectD(2, 6, 6, 12));

    TPointD q{2, 1};
    RotatePoint(q, {1, 1}, 0);
    EXPECT_EQ(q, TPointD(2, 1));
    // Relative to the centre the point is (1, 0); turned toward +y it becomes (0, 1), which is (1,
    // 2) again in absolute terms.
    RotatePoint(q, {1, 1}, kPi / 2);
    ExpectNear(q, {1, 2});
    EXPECT_EQ(RotatePath(p, {0, 0}, 0), p);
    // RotatePaths: unset angle or one that snaps to 0 leaves a copy; an unset
    // centre means the bounds' midpoint.
    EXPECT_EQ(RotatePaths({p}, {0, 0}, UnsetD)[0], p);
    EXPECT_EQ(RotatePaths({p}, {0, 0}, 0.001)[0], p);
    // The bounds' midpoint is (2, 3), so half a turn swaps the two points.
    const TPathsD r = RotatePaths({p}, UnsetPointD, kPi);
    ExpectNear(r[0][0], {3, 4});
    ExpectNear(r[0][1], {1, 2});

    TRectD rd(0, 0, 2, 2);
    // The amounts are added on both sides: the width grows from 2 to 4 and the height from 2 to 6.
    InflateRectD(rd, 1, 2);
    EXPECT_EQ(rd, TRectD(-1, -2, 3, 4));
    OffsetRectD(rd, 1, 1);
    EXPECT_EQ(rd, TRectD(0, -1, 4, 5));
    TRect ri{0, 0, 1, 1};
    OffsetRect(ri, 2, 3);
    EXPECT_EQ(ri, (TRect{2, 3, 3, 4}));
    // An empty rectangle is left out of the union. If it counted, its corner at the origin would
    // stretch the result to (0, 0, 3, 4), which is what the real rectangle in the next line does.
    EXPECT_EQ(UnionRect(TRect{0, 0, 0, 0}, ri), ri);
    EXPECT_EQ(UnionRect(ri, TRect{0, 0, 1, 1}), (TRect{0, 0, 3, 4}));
    EXPECT_EQ(UnionRectD(TRectD(), TRectD(1, 1, 2, 2)), TRectD(1, 1, 2, 2));
}

TEST(Measure, BoundsAnglesNormals) {
    EXPECT_EQ(BoundsOfPath({}), ZeroRectD);
    EXPECT_EQ(BoundsOfPaths({{}, {}}), ZeroRectD);
    EXPECT_EQ(BoundsOfPaths({{{1, 5}, {-2, 3}}, {{4, 0}}}), TRectD(-2, 0, 4, 5));
    EXPECT_EQ(BoundsOfPathsArray({{{{1, 1}, {2, 2}}}, {}, {{{5, 5}, {6, 7}}}}), TRectD(1, 1, 6, 7));
    // Bounds round outward, 0.5 to 0 and 3.5 to 4, but an excess as tiny as 1e-13 is taken for
    // rounding noise and does not add a column.
    EXPECT_EQ(IntBoundsOfPath({{0.5, 0.5}, {2.0000000000001, 3.5}}), (TRect{0, 0, 2, 4}));
    EXPECT_EQ(IntBoundsOfPaths({{{-0.5, 0}, {1, 1}}}), (TRect{-1, 0, 1, 1}));

    struct AngleCase {
        TPointD a, b;
        double angle;
    };
    // Axis directions must come out exact. Leftward gives +pi and not -pi, and two equal points
    // give -pi/2, the same as straight up.
    const AngleCase angles[] = {
        {{0, 0}, {0, -5}, -kPi / 2}, {{0, 0}, {-3, 0}, kPi},     {{0, 0}, {0, 5}, kPi / 2},
        {{0, 0}, {3, 0}, 0},         {{0, 0}, {0, 0}, -kPi / 2}, {{0, 0}, {1, 1}, kPi / 4},
    };
    for (const auto &c : angles)
        EXPECT_EQ(LineAngle(c.a, c.b), c.angle);

    EXPECT_EQ(UnitVectorOf({1, 1}, {1, 1}), ZeroPointD);
    ExpectNear(UnitVectorOf({0, 0}, {3, 4}), {0.6, 0.8});
    TPointD n;
    // An edge this short has no dependable direction, so the function reports false.
    EXPECT_FALSE(UnitNormalOf({0, 0}, {0.01, 0.01}, n));
    EXPECT_TRUE(UnitNormalOf({0, 0}, {10, 0}, n));
    EXPECT_EQ(n, TPointD(0, -1));

    // The normal of direction (dx, dy) is (dy, -dx). On this square, which runs clockwise on
    // screen, the normals therefore point outward.
    EXPECT_EQ(EdgeNormals({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
              (TPathD{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}));
    // A too short edge takes the preceding valid normal, cyclically.
    const TPathD en = EdgeNormals({{0, 0}, {0, 0}, {10, 0}, {10, 10}});
    ExpectNear(en[1], {0, -1});
    ExpectNear(en[2], {1, 0});
    ExpectNear(en[3], {-std::sqrt(0.5), std::sqrt(0.5)});
    ExpectNear(en[0], en[3]); // edge 0 is too short: the normal of edge 3
    // With no usable edge to borrow from, the normals are zero vectors, still one for each point.
    EXPECT_EQ(EdgeNormals({{1, 1}, {1, 1}, {1, 1}}), TPathD(3, ZeroPointD));

    EXPECT_EQ(NormalizeVector({0.0005, 0}), ZeroPointD);
    ExpectNear(AverageUnitVector({1, 0}, {0, 1}), {std::sqrt(0.5), std::sqrt(0.5)});
    EXPECT_EQ(CrossProduct({1, 0}, {0, 1}), 1);
    EXPECT_EQ(DotProduct({1, 2}, {3, 4}), 11);

    EXPECT_EQ(LineIntersection({0, 0}, {1, 1}, {0, 1}, {1, 2}), UnsetPointD); // parallel
    EXPECT_EQ(LineIntersection({0, 0}, {0, 1}, {1, 0}, {1, 1}), UnsetPointD); // both vertical
    ExpectNear(LineIntersection({0, 0}, {2, 2}, {0, 2}, {2, 0}), {1, 1});
    // A vertical line has no slope and needs its own handling: at x = 3 the other line, y = x + 1,
    // is at 4. That point is beyond the given end points, so the lines count as endless.
    ExpectNear(LineIntersection({3, 0}, {3, 5}, {0, 1}, {1, 2}), {3, 4});
    // The limit is compared with the squared distance: 0.1 * 0.1 is about 0.01, which is below
    // 0.011 but not below 0.01.
    EXPECT_TRUE(PointsNearEqual({0, 0}, {0.1, 0}, 0.011));
    EXPECT_FALSE(PointsNearEqual({0, 0}, {0.1, 0}, 0.01));
}

TEST(Measure, EllipseAnglesAndSvgArcs) {
    const TRectD r(0, 0, 200, 100);
    ExpectNear(EllipsePointAtAngle(r, kPi / 2 + 0.001), {100, 100}); // snapped
    EXPECT_NEAR(EllipseAngleOfPoint(r, {100, 100}), kPi / 2, 1e-12);
    // Point and angle functions must undo each other. The angle is the ellipse's parameter, which
    // differs from the direction seen from the centre when the radii differ.
    EXPECT_NEAR(EllipseAngleOfPoint(r, EllipsePointAtAngle(r, 0.6)), 0.6, 1e-12);
    EXPECT_EQ(RotatedEllipseAngleOfPoint(TRectD(), 1, {1, 1}), 0);
    // Rotated by 90 degrees about its centre, the ellipse's parametric angle
    // 0 lies straight below the centre.
    const TPointD p = RotatedEllipsePoint(r, kPi / 2, {100, 150});
    ExpectNear(p, {100, 150});
    EXPECT_NEAR(RotatedEllipseAngleOfPoint(r, kPi / 2, {100, 150}), 0, 1e-12);

    // Half circle from (0,0) to (10,0) with radius 5: centre (5, 0).
    const TRectD a = SvgArcEllipseRect({0, 0}, {10, 0}, {5, 5}, false, true, 0);
    EXPECT_NEAR(a.Left, 0, 1e-9);
    EXPECT_NEAR(a.Top, -5, 1e-9);
    EXPECT_NEAR(a.Right, 10, 1e-9);
    EXPECT_NEAR(a.Bottom, 5, 1e-9);
    // Radii too small are enlarged (lambda > 1).
    const TRectD b = SvgArcEllipseRect({0, 0}, {10, 0}, {1, 1}, false, true, 0);
    EXPECT_NEAR(b.Width(), 10, 1e-9);
    // Radius 10: the centre is off the chord, on the side given by the flags.
    const TRectD c1 = SvgArcEllipseRect({0, 0}, {10, 0}, {10, 10}, false, true, 0);
    const TRectD c2 = SvgArcEllipseRect({0, 0}, {10, 0}, {10, 10}, true, true, 0);
    EXPECT_NEAR(c1.MidPoint().X, 5, 1e-9);
    EXPECT_NEAR(c1.MidPoint().Y, -c2.MidPoint().Y, 1e-9);
    EXPECT_NEAR(std::fabs(c1.MidPoint().Y), std::sqrt(75.0), 1e-9);
    // With a zero radius, or with both ends at the same point, there is no ellipse to find.
    EXPECT_EQ(SvgArcEllipseRect({0, 0}, {10, 0}, {0, 5}, false, true, 0), ZeroRectD);
    EXPECT_EQ(SvgArcEllipseRect({1, 1}, {1, 1}, {5, 5}, false, true, 0), ZeroRectD);
}

TEST(RectWH, Methods) {
    const TRectWH r{1, 2, 3, 4};
    // The fields are position and size, so the right edge is 1 + 3 = 4 and the bottom 2 + 4 = 6.
    EXPECT_EQ(r.Right(), 4);
    EXPECT_EQ(r.Bottom(), 6);
    EXPECT_TRUE(r.Contains(TPointD(4, 6))); // inclusive
    EXPECT_FALSE(r.Contains(TPoint{5, 6}));
    EXPECT_TRUE(r.IsValid());
    // A single unset coordinate is enough to make the rectangle invalid.
    EXPECT_FALSE((TRectWH{UnsetD, 0, 1, 1}).IsValid());
    EXPECT_EQ(r.Rect(), (TRect{1, 2, 4, 6}));
    EXPECT_EQ(r.MidPoint(), TPointD(2.5, 4));
    EXPECT_TRUE(IsValid(TPointD(0, 0)));
    EXPECT_FALSE(IsValid(UnsetPointD));
    EXPECT_FALSE(IsValid(UnsetI));
}
