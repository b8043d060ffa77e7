// Unit Vexa.Vector: path geometry. Shapes (rectangles, rounded
// rectangles, ellipses, arcs), Bézier flattening, path assembly, geometric
// transforms of points and paths, bounds, and small vector helpers.
// Stroking and dashing live in vexa_vector_stroke.{h,cpp}.
#pragma once

#include "raster/vexa_types.h"

#include <cstdint>

namespace vexa {

// ---------------------------------------------------------------------------
// Shapes.
// ---------------------------------------------------------------------------

/// 4 when |x| < 0.55, otherwise pi * sqrt(2 |x|) (x is width + height).
double StepsPerCircle(double x);

/// (l, t), (r, t), (r, b), (l, b).
TPathD RectanglePath(const TRect &rect);
TPathD RectanglePath(const TRectD &rect);
TPathD RectanglePath(double l, double t, double r, double b);

/// Rounded rectangle with x and y corner radii; last point = first.
TPathD RoundedRectPath(const TRectD &rect, const TPointD &radius);
TPathD RoundedRectPath(const TRectD &rect, double radius);

/// steps = round(StepsPerCircle((w + h) * s)), s = scale when > 0, else 1.
TPathD EllipsePath(const TRectD &rect, double scale = 0);
TPathD EllipsePath(const TRect &rect, double scale = 0);
/// Exactly `steps` points (automatic when steps < 3), clockwise on screen from
/// (right, centre y); the first point is not repeated.
TPathD EllipsePath(const TRectD &rect, int32_t steps);

/// Clockwise arc from startAngle to endAngle (radians); scale <= 0 means 4.
TPathD ArcPath(const TRectD &rect, double startAngle, double endAngle, double scale = 0);

// ---------------------------------------------------------------------------
// Curves. A tolerance of 0 or less means 0.25. The chain forms raise
// EVexaError("Invalid number of control points for a QBezier" / "...CBezier").
// ---------------------------------------------------------------------------

TPathD FlattenQuadratic(const TPointD &p1, const TPointD &c, const TPointD &p2,
                        double tolerance = 0);
TPathD FlattenQuadratic(const TPathD &pts, double tolerance = 0);
TPathD FlattenQuadratic(const TPointD &firstPt, const TPathD &pts, double tolerance = 0);
TPathD FlattenCubic(const TPointD &p1, const TPointD &c1, const TPointD &c2, const TPointD &p2,
                    double tolerance = 0);
TPathD FlattenCubic(const TPathD &pts, double tolerance = 0);
TPathD FlattenCubic(const TPointD &firstPt, const TPathD &pts, double tolerance = 0);
/// p0, c1, then end points only (at least 3 points, else empty).
TPathD FlattenQuadraticSpline(const TPathD &pts, double tolerance = 0);
/// Starts at startPt with control startPt + (startPt - prevCtrl); pts are end points.
TPathD FlattenQuadraticSpline(const TPointD &prevCtrl, const TPointD &startPt, const TPathD &pts,
                              double tolerance = 0);
/// p0, c1, then pairs (c2, end) (at least 4 points; a trailing odd point is ignored).
TPathD FlattenCubicSpline(const TPathD &pts, double tolerance = 0);
/// Starts at startPt with c1 = startPt + (startPt - prevCtrl); pts are pairs (c2, end).
TPathD FlattenCubicSpline(const TPointD &prevCtrl, const TPointD &startPt, const TPathD &pts,
                          double tolerance = 0);

// ---------------------------------------------------------------------------
// Assembly.
// ---------------------------------------------------------------------------

void PathAppendPoint(TPathD &path, const TPointD &pt);
TPathD PathPrependPoint(const TPointD &pt, const TPathD &path);
/// Appends `extra`, skipping its first point when it equals path's last exactly.
void PathConcat(TPathD &path, const TPathD &extra);
TPathD PathsJoin(const TPathsD &paths);
/// Appends a copy; an empty path is ignored.
void PathsAppendPath(TPathsD &paths, const TPathD &path);
void PathsAppendPaths(TPathsD &paths, const TPathsD &extra);
/// Appends one entry (an empty one when `paths` is empty).
void ArrayAppendPaths(TArrayOfPathsD &pathsList, const TPathsD &paths);
TPathD PathReverse(const TPathD &path);
TPathsD PathsCopy(const TPathsD &paths);
TPathD PathStripDuplicates(const TPathD &path, double minLength, bool isClosedPath);
TPathsD PathStripDuplicates(const TPathsD &paths, double minLength, bool isClosedPath);

// ---------------------------------------------------------------------------
// Transformation of geometry (MatApply of vexa_transform.h covers matrices).
// ---------------------------------------------------------------------------

TPointD TranslatePoint(const TPointD &pt, double dx, double dy);
TPathD TranslatePath(const TPathD &path, double dx, double dy);
TPathsD TranslatePaths(const TPathsD &paths, double dx, double dy);
TPointD ScalePoint(const TPointD &pt, double s);
TPointD ScalePoint(const TPointD &pt, double sx, double sy);
TPathD ScalePath(const TPathD &path, double sx, double sy);
TPathD ScalePath(const TPathD &path, double s);
TPathsD ScalePaths(const TPathsD &paths, double sx, double sy);
TPathsD ScalePaths(const TPathsD &paths, double s);
TRectD ScaleRectD(const TRectD &rect, double s);
TRectD ScaleRectD(const TRectD &rect, double sx, double sy);
/// In place; nothing when the angle is exactly 0.
void RotatePoint(TPointD &pt, const TPointD &center, double angle);
TPathD RotatePath(const TPathD &path, const TPointD &center, double angle);
/// Snaps the angle; a center of UnsetPointD means the midpoint of the bounds.
TPathsD RotatePaths(const TPathsD &paths, const TPointD &center, double angle);
void OffsetRect(TRect &rect, int32_t dx, int32_t dy);
void OffsetRectD(TRectD &rect, double dx, double dy);
void InflateRectD(TRectD &rect, double dx, double dy);
TRect UnionRect(const TRect &a, const TRect &b);
TRectD UnionRectD(const TRectD &a, const TRectD &b);

// ---------------------------------------------------------------------------
// Measurement and vectors.
// ---------------------------------------------------------------------------

TRectD BoundsOfPath(const TPathD &path);
TRectD BoundsOfPaths(const TPathsD &paths);
TRectD BoundsOfPathsArray(const TArrayOfPathsD &pathsList);
TRect IntBoundsOfPath(const TPathD &path);
TRect IntBoundsOfPaths(const TPathsD &paths);

double LineAngle(const TPointD &pt1, const TPointD &pt2);
TPointD UnitVectorOf(const TPointD &pt1, const TPointD &pt2);
/// False when the squared distance is below 0.001; else normal = (dy, -dx) / len.
bool UnitNormalOf(const TPointD &pt1, const TPointD &pt2, TPointD &normal);
TPathD EdgeNormals(const TPathD &path);
TPointD NormalizeVector(const TPointD &vec);
TPointD AverageUnitVector(const TPointD &vecA, const TPointD &vecB);
inline double CrossProduct(const TPointD &a, const TPointD &b) {
    return a.X * b.Y - b.X * a.Y;
}
inline double DotProduct(const TPointD &a, const TPointD &b) {
    return a.X * b.X + a.Y * b.Y;
}
/// Intersection of the two infinite lines; UnsetPointD when parallel.
TPointD LineIntersection(const TPointD &a1, const TPointD &a2, const TPointD &b1,
                         const TPointD &b2);
inline bool PointsEqual(const TPointD &a, const TPointD &b) {
    return a.X == b.X && a.Y == b.Y;
}
inline bool PointsNearEqual(const TPointD &a, const TPointD &b, double distSqrd) {
    const double dx = a.X - b.X, dy = a.Y - b.Y;
    return dx * dx + dy * dy < distSqrd;
}
TPointD EllipsePointAtAngle(const TRectD &rect, double angle);
double EllipseAngleOfPoint(const TRectD &rect, const TPointD &pt);
double RotatedEllipseAngleOfPoint(const TRectD &rect, double rotation, const TPointD &pt);
TPointD RotatedEllipsePoint(const TRectD &rect, double rotation, const TPointD &pt);
/// Bounding rectangle of the ellipse of an SVG arc (SVG 1.1 F.6.5).
TRectD SvgArcEllipseRect(const TPointD &p1, const TPointD &p2, const TPointD &radii, bool largeArc,
                         bool sweep, double angle);

} // namespace vexa
