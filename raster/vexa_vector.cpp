// Unit Vexa.Vector: path geometry.
#include "raster/vexa_vector.h"

#include "raster/vexa_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include "raster/vexa_limits.h"

namespace vexa {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDefaultTolerance = 0.25;
// ArcPath snaps its two ends with this finer tolerance; RotatePaths and EllipsePointAtAngle use
// kHalfDegree.
constexpr double kArcSnap = 0.002181661564992912;    // 1/8 degree
constexpr double kHalfDegree = 0.008726646259971648; // 1/2 degree

// Zero, negative and NaN tolerances all fail the test and become 0.25, so the flatness tests below
// have a positive limit to reach.
inline double Tol(double t) {
    return t > 0 ? t : kDefaultTolerance;
}

/// Grows by half again (at least 64 points) while flattening, so that a
/// long path costs its length, not its square; cut to size at the end.
inline void Push(TPathD &path, double x, double y) {
    // The capacity is raised by hand only when the path is full: 64 points go to 128, 200 go to
    // 300.
    if (path.size() == path.capacity())
        path.reserve(path.size() + std::max<size_t>(64, path.size() / 2));
    path.emplace_back(x, y);
}

// Halves the curve at its midpoint until it is flat enough, then appends only the end point of the
// piece. The start is left out, so the caller must already have put it in `out`.
void QuadRecursive(TPathD &out, double x1, double y1, double x2, double y2, double x3, double y3,
                   double tol, int depth) {
    // The sum measures how far the control point lies from the middle of the chord, and each
    // halving divides it by four. For (0,0), (10,10), (20,0) it is 20, then 5, 1.25, 0.31 and
    // 0.08, so a tolerance of 0.25 gives four levels and 16 pieces. The depth limit also ends the
    // recursion for NaN coordinates, which do not pass the comparison.
    if (depth >= kMaxCurveSplitDepth ||
        std::fabs(x1 + x3 - 2 * x2) + std::fabs(y1 + y3 - 2 * y2) < tol) {
        Push(out, x3, y3);
        return;
    }
    const double x12 = (x1 + x2) * 0.5, y12 = (y1 + y2) * 0.5;
    const double x23 = (x2 + x3) * 0.5, y23 = (y2 + y3) * 0.5;
    const double x123 = (x12 + x23) * 0.5, y123 = (y12 + y23) * 0.5;
    // The first half must come first to keep the points in curve order. It appends the shared
    // split point as its end, so the second half must not add it again.
    QuadRecursive(out, x1, y1, x12, y12, x123, y123, tol, depth + 1);
    QuadRecursive(out, x123, y123, x23, y23, x3, y3, tol, depth + 1);
}

/// `sumTest`: the spline form (sum of the four magnitudes below tolerance);
/// otherwise each magnitude must be below it.
void CubicRecursive(TPathD &out, double x1, double y1, double x2, double y2, double x3, double y3,
                    double x4, double y4, double tol, bool sumTest, int depth) {
    // Each value is zero when an inner control point lies midway between its two neighbours. With
    // (0,0), (10,0), (20,0), (30,0) all four are zero and the curve is a single line.
    const double a = std::fabs(x1 + x3 - 2 * x2), b = std::fabs(x2 + x4 - 2 * x3);
    const double c = std::fabs(y1 + y3 - 2 * y2), d = std::fabs(y2 + y4 - 2 * y3);
    // With a tolerance of 0.25 and four magnitudes of 0.1, the sum form still splits (0.4) while
    // the separate form stops, so splines come out at least as fine as single cubics.
    const bool flat = sumTest ? (a + b + c + d < tol) : (a < tol && b < tol && c < tol && d < tol);
    if (flat || depth >= kMaxCurveSplitDepth) {
        Push(out, x4, y4);
        return;
    }
    const double x12 = (x1 + x2) * 0.5, y12 = (y1 + y2) * 0.5;
    const double x23 = (x2 + x3) * 0.5, y23 = (y2 + y3) * 0.5;
    const double x34 = (x3 + x4) * 0.5, y34 = (y3 + y4) * 0.5;
    const double x123 = (x12 + x23) * 0.5, y123 = (y12 + y23) * 0.5;
    const double x234 = (x23 + x34) * 0.5, y234 = (y23 + y34) * 0.5;
    const double x1234 = (x123 + x234) * 0.5, y1234 = (y123 + y234) * 0.5;
    // As in QuadRecursive, the split point enters the path once, as the end of the first half.
    CubicRecursive(out, x1, y1, x12, y12, x123, y123, x1234, y1234, tol, sumTest, depth + 1);
    CubicRecursive(out, x1234, y1234, x234, y234, x34, y34, x4, y4, tol, sumTest, depth + 1);
}

/// Appends the flattened quadratic (p1, c, p2) without p1.
void AppendQuad(TPathD &out, const TPointD &p1, const TPointD &c, const TPointD &p2, double tol) {
    // A quadratic whose control point sits on one of its ends runs along the straight line between
    // them, so the end point alone describes it.
    if (PointsEqual(c, p1) || PointsEqual(c, p2))
        Push(out, p2.X, p2.Y);
    else
        QuadRecursive(out, p1.X, p1.Y, c.X, c.Y, p2.X, p2.Y, tol, 0);
}

// Compares each axis on its own and strictly: a difference of exactly 0.001 is not near.
bool Near001(const TPointD &a, const TPointD &b) {
    return std::fabs(a.X - b.X) < 0.001 && std::fabs(a.Y - b.Y) < 0.001;
}

void AppendCubic(TPathD &out, const TPointD &p1, const TPointD &c1, const TPointD &c2,
                 const TPointD &p2, double tol) {
    // Both control points must sit on their own ends before the curve may be drawn as a line; with
    // only one of them there, the other can still bend it.
    if (Near001(c1, p1) && Near001(c2, p2))
        Push(out, p2.X, p2.Y);
    else
        CubicRecursive(out, p1.X, p1.Y, c1.X, c1.Y, c2.X, c2.Y, p2.X, p2.Y, tol, false, 0);
}

// Mirrors `ctrl` through `about`: (2,3) about (5,5) gives (8,7). The tangent thus keeps its
// direction across the joint of two curves.
inline TPointD Reflect(const TPointD &ctrl, const TPointD &about) {
    return {2 * about.X - ctrl.X, 2 * about.Y - ctrl.Y};
}

// Gives back the room left over from the initial reserve and from the growth in Push; the standard
// treats this as a request, so the capacity may stay larger.
void Finish(TPathD &path) {
    path.shrink_to_fit();
}

} // namespace

// ---------------------------------------------------------------------------
// Shapes.
// ---------------------------------------------------------------------------

double StepsPerCircle(double x) {
    // The callers pass the width plus height of an ellipse, times a scale. For a circle of radius
    // r that is 4r, and the formula then keeps each chord about 1/16 of a unit from the curve at
    // scale 1, whatever the radius. A 100 x 100 circle gives x = 200 and 62.8 steps. The result is
    // not whole; callers round it.
    x = std::fabs(x);
    // Written as a negated comparison so that NaN takes this branch too.
    if (!(x >= 0.55))
        return 4;
    // The step count grows with the square root of the size, and the cap bounds the points of huge
    // or infinite shapes.
    return std::min(kPi * std::sqrt(2 * x), kMaxStepsPerCircle);
}

// Runs left-top, right-top, right-bottom, left-bottom, which is clockwise with y pointing down.
// The start is not repeated; the closing edge is implied.
TPathD RectanglePath(double l, double t, double r, double b) {
    return {{l, t}, {r, t}, {r, b}, {l, b}};
}
TPathD RectanglePath(const TRect &rect) {
    return RectanglePath(rect.Left, rect.Top, rect.Right, rect.Bottom);
}
TPathD RectanglePath(const TRectD &rect) {
    return RectanglePath(rect.Left, rect.Top, rect.Right, rect.Bottom);
}

TPathD RoundedRectPath(const TRectD &rect, double radius) {
    return RoundedRectPath(rect, TPointD(radius, radius));
}

// Goes round in the same direction as RectanglePath, one cubic per corner. The straight sides need
// no points of their own: they are the gaps between the end of one corner and the start of the
// next.
TPathD RoundedRectPath(const TRectD &rect, const TPointD &radius) {
    if (rect.IsEmpty())
        return {};
    // Each radius is limited to half its side so that opposite corners cannot overlap: a 100 x 40
    // rectangle with radius 30 gets rx = 30 and ry = 20.
    const double w = rect.Width(), h = rect.Height();
    // Negative radii are not meaningful; they act as 0.
    const double rx = std::max(0.0, std::min(radius.X, w / 2));
    const double ry = std::max(0.0, std::min(radius.Y, h / 2));
    // Radii of at most a hundredth of the sides draw the plain rectangle
    // (200 x 100 with radius (1, 1) is one): corners that small are not seen.
    if (w / 100 >= rx && h / 100 >= ry)
        return RectanglePath(rect);
    // The flatness follows the shorter side, so a 200 x 100 rectangle uses 0.25. It is positive
    // because empty rectangles have already returned.
    const double tol = std::min(w, h) / 400;
    // The usual factor for a quarter ellipse drawn as one cubic: the control points lie this share
    // of the radius from the tangent points toward the corner.
    const double k = 0.55228475;
    const double l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    TPathD result;
    result.reserve(64);
    // When rx is half the width the top side has no length; PathConcat then drops the first point
    // of the corner because it matches this one.
    result.emplace_back(l + rx, t);
    PathConcat(result, FlattenCubic({r - rx, t}, {r - rx + k * rx, t}, {r, t + ry - k * ry},
                                    {r, t + ry}, tol));
    PathConcat(result, FlattenCubic({r, b - ry}, {r, b - ry + k * ry}, {r - rx + k * rx, b},
                                    {r - rx, b}, tol));
    PathConcat(result, FlattenCubic({l + rx, b}, {l + rx - k * rx, b}, {l, b - ry + k * ry},
                                    {l, b - ry}, tol));
    // This corner ends at (l + rx, t), where the path began, so the start point appears again at
    // the end.
    PathConcat(result, FlattenCubic({l, t + ry}, {l, t + ry - k * ry}, {l + rx - k * rx, t},
                                    {l + rx, t}, tol));
    Finish(result);
    return result;
}

// `scale` changes only how densely the ellipse is divided, not its size; zero or less counts as 1.
TPathD EllipsePath(const TRectD &rect, double scale) {
    if (rect.IsEmpty())
        return {};
    const double s = scale > 0 ? scale : 1;
    // Round yields an integer, which selects the overload taking a step count; a double here would
    // call this same function again.
    return EllipsePath(rect, Round(StepsPerCircle((rect.Width() + rect.Height()) * s)));
}

TPathD EllipsePath(const TRect &rect, double scale) {
    return EllipsePath(TRectD(rect.Left, rect.Top, rect.Right, rect.Bottom), scale);
}

TPathD EllipsePath(const TRectD &rect, int32_t steps) {
    if (rect.IsEmpty())
        return {};
    const double w = rect.Width(), h = rect.Height();
    // Fewer than three points enclose no area, so such a count asks for the automatic one.
    if (steps < 3)
        steps = Round(StepsPerCircle(w + h));
    const double cx = (rect.Left + rect.Right) * 0.5, cy = (rect.Top + rect.Bottom) * 0.5;
    const double rx = w * 0.5, ry = h * 0.5;
    // The unit vector (c, s) is turned by the same angle at each step with the addition formulas,
    // which needs sine and cosine only once. Four steps give the right, bottom, left and top
    // points in that order, with y pointing down.
    const double a = 2 * kPi / steps;
    const double sinA = std::sin(a), cosA = std::cos(a);
    TPathD result(static_cast<size_t>(steps));
    double c = 1, s = 0;
    for (int32_t i = 0; i < steps; ++i) {
        result[i] = {cx + rx * c, cy + ry * s};
        // The new cosine waits in c2 because the next line still needs the old c.
        const double c2 = c * cosA - s * sinA;
        s = s * cosA + c * sinA;
        c = c2;
    }
    return result;
}

// Follows the ellipse from the start angle in the direction of growing angles, wrapping past a
// full turn if needed. The result is an open path without the centre. Equal angles give an empty
// path, and that test precedes snapping.
TPathD ArcPath(const TRectD &rect, double startAngle, double endAngle, double scale) {
    if (startAngle == endAngle || rect.IsEmpty())
        return {};
    if (scale <= 0)
        scale = 4;
    // fmod keeps the sign of the difference, so negative results are moved up by a turn: from
    // 3pi/2 to pi/2 the difference is -pi and the sweep pi.
    const auto sweepOf = [](double from, double to) {
        const double d = std::fmod(to - from, 2 * kPi);
        return d < 0 ? d + 2 * kPi : d;
    };
    // Must be measured before SnapAngle, which changes both angles in place.
    const double given = sweepOf(startAngle, endAngle);
    SnapAngle(startAngle, kArcSnap);
    SnapAngle(endAngle, kArcSnap);
    // With start 0 and end -0.001 the given sweep is about 6.282, but both ends snap to 0 and this
    // sweep becomes 0; the test below then restores the given one.
    double sweep = sweepOf(startAngle, endAngle);
    // Ends snapped onto the axes keep the arc's extent: an end a hair before
    // its start is a nearly full turn, not none (nor a hair after it one).
    if (std::fabs(sweep - given) > kPi || !(sweep > 0))
        sweep = given;
    const double w = rect.Width(), h = rect.Height();
    // Steps as dense as those of the whole ellipse, whatever part of a turn
    // the arc takes, so that every step keeps the same distance from the
    // curve.
    const double perTurn = StepsPerCircle((w + h) * scale);
    // A 100 x 100 ellipse at scale 4 has 125.7 steps per turn, so a half circle takes 62.8, raised
    // to 63. Rounding up keeps steps no longer than those of the full ellipse, and very short arcs
    // still get two.
    int32_t count = std::max(2, int32_t(std::ceil(perTurn * sweep / (2 * kPi))));
    // An arc of whole quarter turns (a half circle from one axis to the
    // other) keeps a point on every quarter, where the ellipse reaches out
    // furthest, so that its bounds are those of the curve.
    const double quarters = sweep / (kPi / 2);
    // k is the nearest whole number of quarters. If the sweep matches it, the count is raised to a
    // multiple of k: 63 steps over two quarters become 64, which puts point 32 exactly on the
    // quarter.
    const int32_t k = int32_t(std::lround(quarters));
    if (k >= 1 && std::fabs(quarters - k) < 1e-9 * k)
        count = (count + k - 1) / k * k;
    const double cx = (rect.Left + rect.Right) * 0.5, cy = (rect.Top + rect.Bottom) * 0.5;
    const double rx = w * 0.5, ry = h * 0.5;
    const double a = sweep / count;
    const double sinA = std::sin(a), cosA = std::cos(a);
    double c = std::cos(startAngle), s = std::sin(startAngle);
    // One point more than there are steps, since an open arc includes both ends.
    TPathD result(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i <= count; ++i) {
        result[i] = {cx + rx * c, cy + ry * s};
        const double c2 = c * cosA - s * sinA;
        s = s * cosA + c * sinA;
        c = c2;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Curves.
// ---------------------------------------------------------------------------

TPathD FlattenQuadratic(const TPointD &p1, const TPointD &c, const TPointD &p2, double tolerance) {
    TPathD result;
    result.reserve(64);
    // AppendQuad leaves out the start of the curve, so it has to be placed first.
    result.push_back(p1);
    AppendQuad(result, p1, c, p2, Tol(tolerance));
    Finish(result);
    return result;
}

// The list holds a start followed by pairs of control point and end, so its length must be odd:
// five points make two curves. An empty list gives an empty path instead of an error.
TPathD FlattenQuadratic(const TPathD &pts, double tolerance) {
    const size_t n = pts.size();
    if (n == 0)
        return {};
    if (n < 3 || n % 2 == 0)
        throw EVexaError("Invalid number of control points for a QBezier");
    const double tol = Tol(tolerance);
    TPathD result;
    result.reserve(64);
    result.push_back(pts[0]);
    // Advances by two so that the end of one curve is the start of the next.
    for (size_t i = 0; i + 2 < n; i += 2) {
        const TPointD &p1 = pts[i], &c = pts[i + 1], &p2 = pts[i + 2];
        if (PointsEqual(p1, c) && PointsEqual(c, p2)) {
            // PathConcat skips p1, which already ends the path, and adds p2.
            PathConcat(result, {p1, p2});
            continue;
        }
        AppendQuad(result, p1, c, p2, tol);
    }
    Finish(result);
    return result;
}

// `pts` begins with a control point here and needs an even count of at least two; an empty `pts`
// raises the error, as the joined list has a single point.
TPathD FlattenQuadratic(const TPointD &firstPt, const TPathD &pts, double tolerance) {
    return FlattenQuadratic(PathPrependPoint(firstPt, pts), tolerance);
}

TPathD FlattenCubic(const TPointD &p1, const TPointD &c1, const TPointD &c2, const TPointD &p2,
                    double tolerance) {
    TPathD result;
    result.reserve(64);
    result.push_back(p1);
    AppendCubic(result, p1, c1, c2, p2, Tol(tolerance));
    Finish(result);
    return result;
}

// A start followed by groups of two control points and an end, so valid lengths are 4, 7, 10 and
// so on; an empty list gives an empty path.
TPathD FlattenCubic(const TPathD &pts, double tolerance) {
    const size_t n = pts.size();
    if (n == 0)
        return {};
    if (n < 4 || (n - 1) % 3 != 0)
        throw EVexaError("Invalid number of control points for a CBezier");
    const double tol = Tol(tolerance);
    TPathD result;
    result.reserve(64);
    result.push_back(pts[0]);
    for (size_t i = 0; i + 3 < n; i += 3) {
        const TPointD &p1 = pts[i], &c1 = pts[i + 1], &c2 = pts[i + 2], &p2 = pts[i + 3];
        if (PointsEqual(p1, c1) && PointsEqual(c2, p2)) {
            PathConcat(result, {p1, p2});
            continue;
        }
        AppendCubic(result, p1, c1, c2, p2, tol);
    }
    Finish(result);
    return result;
}

// `pts` must hold whole groups of three, at least one; with none the error is raised.
TPathD FlattenCubic(const TPointD &firstPt, const TPathD &pts, double tolerance) {
    return FlattenCubic(PathPrependPoint(firstPt, pts), tolerance);
}

namespace {

/// A smooth spline as the "T" and "S" path commands write it: the first
/// segment has all its control points; each later one lists only its end
/// (quadratic) or its second control point and end (cubic), and takes the
/// reflection of the previous segment's last control point as its first.
/// `segment` flattens one segment and returns its last control point.
template <size_t kPointsPerSegment, typename Segment>
TPathD FlattenSmoothSpline(const TPathD &pts, double tolerance, Segment segment) {
    // Too few points for a first segment (three for a quadratic, four for a cubic) give an empty
    // path, where the plain curve functions raise an error.
    const size_t n = pts.size();
    if (n < kPointsPerSegment + 2)
        return {};
    const double tol = Tol(tolerance);
    TPathD result;
    result.reserve(64);
    result.push_back(pts[0]);
    TPointD prev = pts[0], ctrl = pts[1];
    // The condition asks for a complete segment, so points left over at the end are ignored.
    for (size_t i = 2; i + kPointsPerSegment - 1 < n; i += kPointsPerSegment) {
        const TPointD &end = pts[i + kPointsPerSegment - 1];
        // For the quadratic (0,0), (5,5), (10,0), (20,0) the first segment ends at (10,0), and
        // reflecting (5,5) about it gives (15,-5) as the control point of the second. The segment
        // must be flattened before `ctrl` is replaced.
        ctrl = Reflect(segment(result, prev, ctrl, &pts[i], tol), end);
        prev = end;
    }
    Finish(result);
    return result;
}

/// The points of a smooth spline that continues a curve: its start, the
/// reflection of the curve's last control point, then `pts`.
TPathD ContinuedSpline(const TPointD &prevCtrl, const TPointD &startPt, const TPathD &pts) {
    TPathD all;
    all.reserve(pts.size() + 2);
    all.push_back(startPt);
    // When the previous control point equals the start, its reflection is the start itself, so a
    // quadratic spline then opens with a straight line.
    all.push_back(Reflect(prevCtrl, startPt));
    all.insert(all.end(), pts.begin(), pts.end());
    return all;
}

} // namespace

TPathD FlattenQuadraticSpline(const TPathD &pts, double tolerance) {
    return FlattenSmoothSpline<1>(
        pts, tolerance,
        [](TPathD &out, const TPointD &from, const TPointD &ctrl, const TPointD *rest, double tol) {
            // A quadratic has one control point, so the one just used is handed back for the next
            // reflection.
            AppendQuad(out, from, ctrl, rest[0], tol);
            return ctrl;
        });
}

TPathD FlattenQuadraticSpline(const TPointD &prevCtrl, const TPointD &startPt, const TPathD &pts,
                              double tolerance) {
    return FlattenQuadraticSpline(ContinuedSpline(prevCtrl, startPt, pts), tolerance);
}

TPathD FlattenCubicSpline(const TPathD &pts, double tolerance) {
    return FlattenSmoothSpline<2>(
        pts, tolerance,
        [](TPathD &out, const TPointD &from, const TPointD &c1, const TPointD *rest, double tol) {
            const TPointD &c2 = rest[0], &end = rest[1];
            // Calls the recursion directly with the sum test, without the straight-line shortcut
            // of AppendCubic.
            CubicRecursive(out, from.X, from.Y, c1.X, c1.Y, c2.X, c2.Y, end.X, end.Y, tol, true, 0);
            return c2;
        });
}

TPathD FlattenCubicSpline(const TPointD &prevCtrl, const TPointD &startPt, const TPathD &pts,
                          double tolerance) {
    return FlattenCubicSpline(ContinuedSpline(prevCtrl, startPt, pts), tolerance);
}

// ---------------------------------------------------------------------------
// Assembly.
// ---------------------------------------------------------------------------

void PathAppendPoint(TPathD &path, const TPointD &pt) {
    path.push_back(pt);
}

TPathD PathPrependPoint(const TPointD &pt, const TPathD &path) {
    TPathD result;
    result.reserve(path.size() + 1);
    result.push_back(pt);
    result.insert(result.end(), path.begin(), path.end());
    return result;
}

// Joins `extra` to the end, dropping its first point when it repeats the last of `path`. `extra`
// must not be `path` itself, because a vector cannot insert a range of its own elements.
void PathConcat(TPathD &path, const TPathD &extra) {
    if (extra.empty())
        return;
    auto first = extra.begin();
    if (!path.empty() && PointsEqual(path.back(), extra.front()))
        ++first;
    path.insert(path.end(), first, extra.end());
}

TPathD PathsJoin(const TPathsD &paths) {
    // The total is an upper limit, as PathConcat may drop a point at each joint. Paths whose ends
    // do not meet are linked by a straight edge.
    size_t total = 0;
    for (const auto &p : paths)
        total += p.size();
    TPathD result;
    result.reserve(total);
    for (const auto &p : paths)
        PathConcat(result, p);
    return result;
}

// Empty paths are left out here, while PathsAppendPaths copies them along.
void PathsAppendPath(TPathsD &paths, const TPathD &path) {
    if (!path.empty())
        paths.push_back(path);
}

void PathsAppendPaths(TPathsD &paths, const TPathsD &extra) {
    paths.insert(paths.end(), extra.begin(), extra.end());
}

// An empty group still takes a place in the list.
void ArrayAppendPaths(TArrayOfPathsD &pathsList, const TPathsD &paths) {
    pathsList.push_back(paths);
}

// Reversing the order also reverses the winding direction, which matters to fill rules that look
// at its sign.
TPathD PathReverse(const TPathD &path) {
    return TPathD(path.rbegin(), path.rend());
}

TPathsD PathsCopy(const TPathsD &paths) {
    return paths;
}

TPathD PathStripDuplicates(const TPathD &path, double minLength, bool isClosedPath) {
    if (path.empty())
        return {};
    // PointsNearEqual is given the squared length.
    const double minSqr = minLength * minLength;
    TPathD result;
    result.reserve(path.size());
    result.push_back(path[0]);
    // Each point is compared with the last one kept, not with its predecessor, so many tiny steps
    // still add up to a kept point: at x = 0, 0.4, 0.8 and 1.2 with length 1, the points 0 and 1.2
    // remain.
    for (size_t i = 1; i < path.size(); ++i)
        if (!PointsNearEqual(result.back(), path[i], minSqr))
            result.push_back(path[i]);
    // The first point itself is never dropped.
    if (isClosedPath && result.size() > 1 && PointsNearEqual(result.back(), result[0], minSqr))
        result.pop_back();
    return result;
}

TPathsD PathStripDuplicates(const TPathsD &paths, double minLength, bool isClosedPath) {
    // The result has one entry for each input path, empty ones included, so indices still
    // correspond.
    TPathsD result;
    result.reserve(paths.size());
    for (const auto &p : paths)
        result.push_back(PathStripDuplicates(p, minLength, isClosedPath));
    return result;
}

// ---------------------------------------------------------------------------
// Transformation of geometry.
// ---------------------------------------------------------------------------

TPointD TranslatePoint(const TPointD &pt, double dx, double dy) {
    return {pt.X + dx, pt.Y + dy};
}

TPathD TranslatePath(const TPathD &path, double dx, double dy) {
    TPathD result(path.size());
    for (size_t i = 0; i < path.size(); ++i)
        result[i] = {path[i].X + dx, path[i].Y + dy};
    return result;
}

TPathsD TranslatePaths(const TPathsD &paths, double dx, double dy) {
    TPathsD result;
    result.reserve(paths.size());
    for (const auto &p : paths)
        result.push_back(TranslatePath(p, dx, dy));
    return result;
}

TPointD ScalePoint(const TPointD &pt, double s) {
    return {pt.X * s, pt.Y * s};
}
TPointD ScalePoint(const TPointD &pt, double sx, double sy) {
    return {pt.X * sx, pt.Y * sy};
}

TPathD ScalePath(const TPathD &path, double sx, double sy) {
    // A zero factor would flatten the path onto a line or point, so nothing is returned.
    if (sx == 0 || sy == 0)
        return {};
    if (sx == 1 && sy == 1)
        return path;
    TPathD result(path.size());
    for (size_t i = 0; i < path.size(); ++i)
        result[i] = {path[i].X * sx, path[i].Y * sy};
    return result;
}

TPathD ScalePath(const TPathD &path, double s) {
    return ScalePath(path, s, s);
}

TPathsD ScalePaths(const TPathsD &paths, double sx, double sy) {
    // Returns an empty list, not a list of empty paths.
    if (sx == 0 || sy == 0)
        return {};
    TPathsD result;
    result.reserve(paths.size());
    for (const auto &p : paths)
        result.push_back(ScalePath(p, sx, sy));
    return result;
}

TPathsD ScalePaths(const TPathsD &paths, double s) {
    return ScalePaths(paths, s, s);
}

TRectD ScaleRectD(const TRectD &rect, double s) {
    return ScaleRectD(rect, s, s);
}
// The sides are not reordered: a negative factor puts Left beyond Right or Top beyond Bottom, and
// IsEmpty then holds.
TRectD ScaleRectD(const TRectD &rect, double sx, double sy) {
    return {rect.Left * sx, rect.Top * sy, rect.Right * sx, rect.Bottom * sy};
}

// A positive angle turns from the x axis toward the y axis: (1,0) about the origin by pi/2 becomes
// (0,1), clockwise with y pointing down.
void RotatePoint(TPointD &pt, const TPointD &center, double angle) {
    if (angle == 0)
        return;
    const double s = std::sin(angle), c = std::cos(angle);
    // Both differences are taken before `pt` is overwritten, as each new coordinate needs both old
    // ones.
    const double dx = pt.X - center.X, dy = pt.Y - center.Y;
    pt = {center.X + dx * c - dy * s, center.Y + dx * s + dy * c};
}

TPathD RotatePath(const TPathD &path, const TPointD &center, double angle) {
    if (angle == 0)
        return path;
    // Sine and cosine are computed once for the whole path.
    const double s = std::sin(angle), c = std::cos(angle);
    TPathD result(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const double dx = path[i].X - center.X, dy = path[i].Y - center.Y;
        result[i] = {center.X + dx * c - dy * s, center.Y + dx * s + dy * c};
    }
    return result;
}

TPathsD RotatePaths(const TPathsD &paths, const TPointD &center, double angle) {
    TPathsD result = paths;
    if (angle == UnsetD)
        return result;
    // Normalizing and snapping once here turns all paths by the same angle; a full turn becomes 0
    // and returns the plain copy.
    SnapAngle(angle, kHalfDegree);
    if (angle == 0)
        return result;
    // Without a valid centre the paths turn about the middle of their common bounds, which keeps
    // their places relative to one another.
    TPointD cp = center;
    if (!IsValid(center))
        cp = BoundsOfPaths(paths).MidPoint();
    for (auto &p : result)
        p = RotatePath(p, cp, angle);
    return result;
}

// Plain int32_t sums: the caller must keep the moved edges within range.
void OffsetRect(TRect &rect, int32_t dx, int32_t dy) {
    rect.Left += dx;
    rect.Right += dx;
    rect.Top += dy;
    rect.Bottom += dy;
}

void OffsetRectD(TRectD &rect, double dx, double dy) {
    rect.Left += dx;
    rect.Right += dx;
    rect.Top += dy;
    rect.Bottom += dy;
}

// Moves each side by the full amount, so the width grows by 2 dx. Negative amounts shrink the
// rectangle and may turn its sides past each other.
void InflateRectD(TRectD &rect, double dx, double dy) {
    rect.Left -= dx;
    rect.Right += dx;
    rect.Top -= dy;
    rect.Bottom += dy;
}

// An empty rectangle is ignored rather than merged, so one at a far position does not stretch the
// result. When both are empty, b is returned.
TRect UnionRect(const TRect &a, const TRect &b) {
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

TRectD UnionRectD(const TRectD &a, const TRectD &b) {
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

// ---------------------------------------------------------------------------
// Measurement and vectors.
// ---------------------------------------------------------------------------

namespace {

/// Grows `r` to take in every point of `path`; `any` tells whether `r`
/// holds a point yet.
void IncludePath(TRectD &r, bool &any, const TPathD &path) {
    for (const auto &p : path) {
        // The first point replaces `r` outright; growing from the zero rectangle would pull the
        // origin into the bounds.
        if (!any) {
            r = {p.X, p.Y, p.X, p.Y};
            any = true;
            continue;
        }
        r.Left = std::min(r.Left, p.X);
        r.Right = std::max(r.Right, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Bottom = std::max(r.Bottom, p.Y);
    }
}

} // namespace

TRectD BoundsOfPath(const TPathD &path) {
    bool any = false;
    TRectD r = ZeroRectD;
    IncludePath(r, any, path);
    return r;
}

// `any` carries over from path to path, so empty paths add nothing and a flat line still counts.
// Without a single point the result is the zero rectangle.
TRectD BoundsOfPaths(const TPathsD &paths) {
    bool any = false;
    TRectD r = ZeroRectD;
    for (const auto &path : paths)
        IncludePath(r, any, path);
    return r;
}

// Groups are merged through UnionRectD, so once the result has an area, a group whose bounds lack
// width or height no longer changes it.
TRectD BoundsOfPathsArray(const TArrayOfPathsD &pathsList) {
    TRectD r = ZeroRectD;
    for (const auto &paths : pathsList)
        r = UnionRectD(r, BoundsOfPaths(paths));
    return r;
}

TRect IntBoundsOfPath(const TPathD &path) {
    return BoundsOfPath(path).ToRect();
}
TRect IntBoundsOfPaths(const TPathsD &paths) {
    return BoundsOfPaths(paths).ToRect();
}

double LineAngle(const TPointD &pt1, const TPointD &pt2) {
    const double dx = pt2.X - pt1.X, dy = pt2.Y - pt1.Y;
    // Vertical and horizontal lines get exact angles without atan2. Two equal points land in this
    // branch and give -pi/2.
    if (dx == 0)
        return dy > 0 ? kPi / 2 : -kPi / 2;
    if (dy == 0)
        return dx > 0 ? 0 : kPi;
    return std::atan2(dy, dx);
}

TPointD UnitVectorOf(const TPointD &pt1, const TPointD &pt2) {
    const double dx = pt2.X - pt1.X, dy = pt2.Y - pt1.Y;
    // Only coinciding points give the zero vector; NormalizeVector, by contrast, also rejects
    // short vectors.
    if (dx == 0 && dy == 0)
        return ZeroPointD;
    const double inv = 1.0 / std::sqrt(dx * dx + dy * dy);
    return {dx * inv, dy * inv};
}

bool UnitNormalOf(const TPointD &pt1, const TPointD &pt2, TPointD &normal) {
    const double dx = pt2.X - pt1.X, dy = pt2.Y - pt1.Y;
    const double d2 = dx * dx + dy * dy;
    // The limit applies to the squared length, so edges shorter than about 0.032 are refused and
    // `normal` keeps its value.
    if (d2 < 0.001)
        return false;
    const double inv = 1.0 / std::sqrt(d2);
    // The edge direction turned a quarter back: (1,0) gives (0,-1). For a path wound like
    // RectanglePath the normal points outward.
    normal = {dy * inv, -dx * inv};
    return true;
}

// Entry i belongs to the edge from point i to the next, and the last entry to the edge that closes
// the path.
TPathD EdgeNormals(const TPathD &path) {
    const size_t n = path.size();
    TPathD result(n, ZeroPointD);
    if (n == 0)
        return result;
    std::vector<char> valid(n, 0);
    // n stands for "no valid edge found", as it is not an index of the path.
    size_t lastValid = n;
    for (size_t i = 0; i < n; ++i) {
        const TPointD &next = path[i + 1 < n ? i + 1 : 0];
        if (UnitNormalOf(path[i], next, result[i])) {
            valid[i] = 1;
            lastValid = i;
        }
    }
    if (lastValid == n)
        return TPathD(n, ZeroPointD);
    // Too short edges take the nearest preceding valid normal, cyclically:
    // start from the last valid edge so that leading invalid edges wrap round.
    TPointD prev = result[lastValid];
    // If edge 0 of three is too short, it receives the normal of edge 2, provided that one is
    // valid.
    for (size_t i = 0; i < n; ++i) {
        if (valid[i])
            prev = result[i];
        else
            result[i] = prev;
    }
    return result;
}

TPointD NormalizeVector(const TPointD &vec) {
    const double h = std::sqrt(vec.X * vec.X + vec.Y * vec.Y);
    if (h < 0.001)
        return ZeroPointD;
    return {vec.X / h, vec.Y / h};
}

// The sum of two unit vectors points along the bisector of their angle: (1,0) and (0,1) give about
// (0.707, 0.707). Opposite vectors cancel out and give the zero vector.
TPointD AverageUnitVector(const TPointD &vecA, const TPointD &vecB) {
    return NormalizeVector({vecA.X + vecB.X, vecA.Y + vecB.Y});
}

// Treats both inputs as endless lines, so the result may lie outside the given segments.
// Coinciding lines count as parallel and give UnsetPointD.
TPointD LineIntersection(const TPointD &a1, const TPointD &a2, const TPointD &b1,
                         const TPointD &b2) {
    // Slope form: "parallel" means equal slopes, or both lines vertical.
    if (a2.X == a1.X) {
        if (b2.X == b1.X)
            return UnsetPointD;
        // The first line is vertical, so its x is known and only the second line is evaluated
        // there.
        const double m2 = (b2.Y - b1.Y) / (b2.X - b1.X);
        const double c2 = b1.Y - m2 * b1.X;
        return {a1.X, m2 * a1.X + c2};
    }
    const double m1 = (a2.Y - a1.Y) / (a2.X - a1.X);
    const double c1 = a1.Y - m1 * a1.X;
    if (b2.X == b1.X)
        return {b1.X, m1 * b1.X + c1};
    const double m2 = (b2.Y - b1.Y) / (b2.X - b1.X);
    const double c2 = b1.Y - m2 * b1.X;
    if (m1 == m2)
        return UnsetPointD;
    // Equates both lines: y = x and y = -x + 4 give x = (4 - 0) / (1 + 1) = 2 and y = 2.
    const double x = (c2 - c1) / (m1 - m2);
    return {x, m1 * x + c1};
}

TPointD EllipsePointAtAngle(const TRectD &rect, double angle) {
    SnapAngle(angle, kHalfDegree);
    const TPointD mp = rect.MidPoint();
    return {mp.X + std::cos(angle) * rect.Width() * 0.5,
            mp.Y + std::sin(angle) * rect.Height() * 0.5};
}

double EllipseAngleOfPoint(const TRectD &rect, const TPointD &pt) {
    const TPointD mp = rect.MidPoint();
    // Stretching y by width over height turns the ellipse into a circle, which undoes the
    // parameter form: the offset (70.7, 35.4) on 200 x 100 becomes (70.7, 70.7), or pi/4. The
    // height must not be zero.
    return std::atan2((pt.Y - mp.Y) * rect.Width() / rect.Height(), pt.X - mp.X);
}

double RotatedEllipseAngleOfPoint(const TRectD &rect, double rotation, const TPointD &pt) {
    if (rect.IsEmpty())
        return 0;
    TPointD p = pt;
    // Turning the point back by the rotation lets the unrotated ellipse be used.
    RotatePoint(p, rect.MidPoint(), -rotation);
    return EllipseAngleOfPoint(rect, p);
}

TPointD RotatedEllipsePoint(const TRectD &rect, double rotation, const TPointD &pt) {
    if (rect.IsEmpty())
        return rect.MidPoint();
    // The result shares the ellipse angle of `pt`, which in general is not the nearest point of
    // the curve. It is computed without the snapping of EllipsePointAtAngle, then turned by the
    // rotation again.
    const double a = RotatedEllipseAngleOfPoint(rect, rotation, pt);
    const TPointD mp = rect.MidPoint();
    TPointD result(mp.X + std::cos(a) * rect.Width() * 0.5,
                   mp.Y + std::sin(a) * rect.Height() * 0.5);
    RotatePoint(result, mp, rotation);
    return result;
}

// Finds the centre of the ellipse through both end points and returns its unrotated rectangle; the
// caller still has to apply `angle`, in radians, about the middle. Radii of zero or coinciding end
// points give the zero rectangle.
TRectD SvgArcEllipseRect(const TPointD &p1, const TPointD &p2, const TPointD &radii, bool largeArc,
                         bool sweep, double angle) {
    double rx = std::fabs(radii.X), ry = std::fabs(radii.Y);
    if (rx == 0 || ry == 0)
        return ZeroRectD;
    const double s = std::sin(angle), c = std::cos(angle);
    const double hx = (p1.X - p2.X) / 2, hy = (p1.Y - p2.Y) / 2;
    // Half the chord, expressed along the ellipse's own axes.
    const double xp = c * hx + s * hy;
    const double yp = c * hy - s * hx;
    // Above 1 the ellipse is too small to reach both points, and both radii grow by the root. For
    // (0,0) to (40,0) with radii 10, lambda is 4, the radii become 20 and the centre falls on the
    // chord's middle.
    const double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
    if (lambda > 1) {
        const double sl = std::sqrt(lambda);
        rx *= sl;
        ry *= sl;
    }
    const double u = rx * yp, v = ry * xp;
    const double q = u * u + v * v;
    if (q == 0)
        return ZeroRectD;
    // After such scaling the numerator is zero in theory and may round to slightly below it; the
    // absolute value keeps the root defined.
    double k = std::sqrt(std::fabs(((rx * ry) * (rx * ry) - q) / q));
    // Two ellipses fit, with centres on opposite sides of the chord, and the flags choose one.
    // From (0,0) to (10,0) with radii 10, k is 1.732 and the centre is (5, 8.66) when the flags
    // differ, (5, -8.66) when they are equal.
    if (largeArc == sweep)
        k = -k;
    const double cxp = k * u / ry, cyp = -k * v / rx;
    // Turns the centre back from the ellipse's axes and adds the middle of the chord.
    const double cx = (p1.X + p2.X) / 2 + c * cxp - s * cyp;
    const double cy = (p1.Y + p2.Y) / 2 + s * cxp + c * cyp;
    return {cx - rx, cy - ry, cx + rx, cy + ry};
}

} // namespace vexa
