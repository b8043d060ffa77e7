// Path data: the parsed "d" attribute as sub-paths of segments, one segment
// per drawing command with its points in absolute user units. The data never
// changes once read: flat paths are made for the scale a drawing asks for
// and belong to that drawing.
#pragma once

#include <string_view>
#include <cstdint>
#include <vector>

#include "raster/vexa_types.h"

namespace vexa {

enum TSvgPathSegType {
    stUnknown,
    stMove,
    stLine,
    stHorz,
    stVert,
    stArc,
    stQBezier,
    stCBezier,
    stQSpline,
    stCSpline,
    stClose
};

/// An elliptical arc: the bounds of its unrotated ellipse, its end points
/// and the turn of the ellipse (radians).
struct TArcInfo {
    TRectD rec;
    TPointD startPos;
    TPointD endPos;
    double rectAngle = 0;
    bool sweepClockW = false;
};

/// One drawing command of a sub-path. `ctrlPts` holds the points as the
/// command wrote them (repetitions appended); a close holds the sub-path's
/// first point; an arc its start, the ends of the ellipse's axes nearest to
/// it, its centre and its end.
struct TSvgPathSeg {
    TSvgPathSegType type = stUnknown;
    TPointD firstPt;
    TPathD ctrlPts;
    TArcInfo arc; ///< arcs only
};

/// A run of segments from the first drawing command after a move to the next
/// move or close.
struct TSvgSubPath {
    std::vector<TSvgPathSeg> segs;
    bool isClosed = false;

    TPointD FirstPt() const { return segs.empty() ? TPointD() : segs.front().firstPt; }
    /// The joined flat paths of all segments, curves within a quarter of a
    /// unit of `scale` (device pixels per user unit; 1 when not positive).
    TPathD Flatten(double scale) const;
    /// The flat path of segment `index` alone, as Flatten makes it.
    TPathD FlattenSeg(size_t index, double scale) const;
    /// The first point and every segment's on-path control points.
    TPathD VertexPath() const;
    /// The control point that a smooth curve at `index` (S or T) reflects:
    /// the last one of the curve before it when that is of its family, else
    /// the segment's first point.
    TPointD ReflectedCtrlPt(size_t index) const;
    /// The control point that shaped the last piece of segment `index`.
    TPointD LastCtrlPt(size_t index) const;
};

/// The parsed value of a path's "d" attribute.
class TSvgPath {
public:
    /// Replaces the content; stops at the first byte it cannot use and keeps
    /// every segment completed before it. False when it stopped at
    /// `maxPoints` points (see PointCount) instead.
    bool Parse(std::string_view value, size_t maxPoints = SIZE_MAX);
    void Clear() { subPaths.clear(); }
    int Count() const { return static_cast<int>(subPaths.size()); }
    /// The points held: each segment's first and control points.
    size_t PointCount() const;

    std::vector<TSvgSubPath> subPaths;
};

} // namespace vexa
