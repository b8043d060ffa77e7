// Text on a path: the line a textPath lays its text along, measured by arc
// length. Used by the text layout (svg/vexa_svg_reader_text.cpp).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/vexa_types.h"

namespace vexa {

class TTextPathElement;
struct TDrawData;

/// An affine map x' = a x + c y + e, y' = b x + d y + f.
struct TAff {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    TPointD Apply(const TPointD &p) const { return {a * p.X + c * p.Y + e, b * p.X + d * p.Y + f}; }
    static TAff Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static TAff Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static TAff Rotate(double rad) {
        const double cs = std::cos(rad), sn = std::sin(rad);
        return {cs, sn, -sn, cs, 0, 0};
    }
    /// This map applied first, then `o`.
    TAff Then(const TAff &o) const {
        return {o.a * a + o.c * b, o.b * a + o.d * b,       o.a * c + o.c * d,
                o.b * c + o.d * d, o.a * e + o.c * f + o.e, o.b * e + o.d * f + o.f};
    }
};

/// A path as a polyline with its arc length: the point at a distance along
/// it and the direction of the path there. Sub-paths follow each other
/// without a gap between them.
class TPathWalker {
public:
    void AddSubPath(const TPathD &flat);
    double Length() const { return fDist.empty() ? 0 : fDist.back(); }
    bool Usable() const { return Length() > 0; }
    /// The point at distance `d` and the angle of the path's direction there;
    /// false off the path. With `extend`, distances before the start and past
    /// the end lie on the first and the last segment carried on.
    bool At(double d, TPointD &pt, double &angle, bool extend = false) const;

private:
    bool IsSegment(size_t k) const {
        return k >= 1 && k < fPts.size() && !fJump[k] && fDist[k] > fDist[k - 1];
    }
    double SegmentAngle(size_t k) const;
    /// The segment before (step -1) or after (+1) segment k in its sub-path;
    /// 0 when there is none.
    size_t Neighbour(size_t k, int step) const;

    TPathD fPts;
    std::vector<double> fDist;
    std::vector<uint8_t> fJump; ///< the point starts a sub-path
};

/// The line a textPath lays its text along, in the text's user space: its own
/// SVG 2 "path" data when that holds a path, else the outline of the element
/// it references (the sub-paths of a path, the outline of any other basic
/// shape) under that element's transform. side="right" runs it backwards.
/// Empty (not usable) when there is no such line.
TPathWalker TextPathLine(TTextPathElement *textPath, const TDrawData &state);

} // namespace vexa
