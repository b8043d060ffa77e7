// Stroke outlines and the dash cutter. Everything here is pure geometry on
// TPathD; the drawing entry points hand the outlines to the rasterizer.
#include "raster/vexa_vector_stroke.h"

#include "raster/vexa.h"
#include "raster/vexa_draw.h"

#include <algorithm>
#include <cmath>
#include "raster/vexa_limits.h"

namespace vexa {
namespace {

constexpr double kPi = 3.14159265358979323846;

// All the round joins and caps of one outline share this many points: at a
// huge width each would take kMaxStepsPerCircle, and thousands of them (the
// dashes of a long line, a long polyline) would run to gigabytes.
constexpr double kRoundPointBudget = 1 << 22;

inline TPointD operator+(TPointD a, TPointD b) {
    return {a.X + b.X, a.Y + b.Y};
}
inline TPointD operator-(TPointD a, TPointD b) {
    return {a.X - b.X, a.Y - b.Y};
}
inline TPointD operator-(TPointD a) {
    return {-a.X, -a.Y};
}
inline TPointD operator*(TPointD a, double s) {
    return {a.X * s, a.Y * s};
}
inline double dot(TPointD a, TPointD b) {
    return a.X * b.X + a.Y * b.Y;
}
inline double cross(TPointD a, TPointD b) {
    return a.X * b.Y - b.X * a.Y;
}
inline double sqrDist(TPointD a, TPointD b) {
    const double dx = a.X - b.X, dy = a.Y - b.Y;
    return dx * dx + dy * dy;
}

double stepsPerCircle(double x) {
    x = std::fabs(x);
    return x < 0.55 ? 4.0 : kPi * std::sqrt(2 * x);
}

// The circle through the square of side `side` centred on `c`, starting at angle
// 0 and running clockwise on screen, one sine/cosine pair plus a rotation; its
// steps are those of its size drawn at `scale`.
TPathD discPath(TPointD c, double side, double scale, double maxSteps) {
    if (!(side > 0))
        return {};
    const double steps = std::min(std::nearbyint(stepsPerCircle((side + side) * scale)), maxSteps);
    const int n = static_cast<int>(steps);
    const double r = side / 2;
    const double sa = std::sin(2 * kPi / n), ca = std::cos(2 * kPi / n);
    TPathD result;
    result.reserve(n);
    double cs = 1, sn = 0;
    for (int i = 0; i < n; ++i) {
        result.push_back({c.X + r * cs, c.Y + r * sn});
        const double c2 = cs * ca - sn * sa;
        sn = sn * ca + cs * sa;
        cs = c2;
    }
    return result;
}

// The square of side `side` centred on `c`, its sides along the unit vector
// `dir` and across it.
TPathD squareDotPath(TPointD c, double side, TPointD dir = {1, 0}) {
    const TPointD a = dir * (side / 2), b = TPointD{-dir.Y, dir.X} * (side / 2);
    return {c - a - b, c + a - b, c + a + b, c - a + b};
}

TPathD stripDuplicates(const TPathD &path, double minLength, bool isClosed) {
    TPathD result;
    if (path.empty())
        return result;
    const double minSq = minLength * minLength;
    result.reserve(path.size());
    result.push_back(path[0]);
    for (size_t i = 1; i < path.size(); ++i)
        if (sqrDist(path[i], result.back()) >= minSq)
            result.push_back(path[i]);
    if (isClosed && result.size() > 1 && sqrDist(result.back(), result[0]) < minSq)
        result.pop_back();
    return result;
}

// One normal per point: normal i belongs to the edge from point i to the next
// (the last to the closing edge); an edge of no length borrows the normal of
// the nearest preceding valid edge, cyclically. Points closer than what the
// drawing can show are merged before (stripDuplicates), in the path's own
// units: a short edge of a small drawing drawn large keeps its direction.
std::vector<TPointD> edgeNormals(const TPathD &path) {
    const size_t n = path.size();
    std::vector<TPointD> normals(n);
    std::vector<bool> valid(n, false);
    TPointD last{0, 0};
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        const TPointD a = path[i], b = path[(i + 1) % n];
        const double sq = sqrDist(a, b);
        if (!(sq > 0) || !std::isfinite(sq))
            continue;
        const double len = std::sqrt(sq);
        normals[i] = {(b.Y - a.Y) / len, -(b.X - a.X) / len};
        valid[i] = true;
        last = normals[i];
        any = true;
    }
    if (!any)
        return std::vector<TPointD>(n, TPointD{0, 0});
    for (size_t i = 0; i < n; ++i) {
        if (valid[i])
            last = normals[i];
        else
            normals[i] = last;
    }
    return normals;
}

TRectD boundsOf(const TPathD &path) {
    if (path.empty())
        return {};
    TRectD r{path[0].X, path[0].Y, path[0].X, path[0].Y};
    for (const TPointD &p : path) {
        r.Left = std::min(r.Left, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Right = std::max(r.Right, p.X);
        r.Bottom = std::max(r.Bottom, p.Y);
    }
    return r;
}

TPointD unitOrZero(TPointD v) {
    const double len = std::hypot(v.X, v.Y);
    if (len < 0.001)
        return {0, 0};
    return {v.X / len, v.Y / len};
}

// Emits the points of one offset side: the joins at vertices and the caps at
// the ends, with the offset distance `d` fixed for the whole side.
class TOutliner {
public:
    TOutliner(TPathD &out, double d, TJoinStyle joinStyle, double limitValue)
        : out_(out), d_(d), absD_(std::fabs(d)), joinStyle_(joinStyle), limitValue_(limitValue) {}

    // Round joins and caps rotate the offset vector by a fixed step; `delta`
    // carries the side (its sign turns the rotation), `scale` the resolution.
    void SetRoundSteps(double delta, double scale, double maxSteps) {
        const double steps = std::min(2 * stepsPerCircle(delta * scale), maxSteps);
        stepSin_ = std::sin(2 * kPi / steps);
        if (delta < 0)
            stepSin_ = -stepSin_;
        stepCos_ = std::cos(2 * kPi / steps);
        stepsPerRadian_ = steps / (2 * kPi);
    }

    void Join(TPointD p, TPointD np, TPointD ni) {
        const double sinA = std::clamp(cross(np, ni), -1.0, 1.0);
        const double cosA = dot(np, ni);
        // Inner side of the turn: the two offset lines cross behind the vertex;
        // going through the vertex itself lets the non-zero fill cover the overlap.
        if (cosA > -0.999 && sinA * d_ < 0) {
            add(p + np * d_);
            add(p);
            add(p + ni * d_);
            return;
        }
        if (cosA > 0.999 && joinStyle_ != jsRound) {
            addMiter(p, np, ni, cosA);
            return;
        }
        switch (joinStyle_) {
        case jsMiter:
            // Beyond the limit the miter is cut back to a bevel.
            if (1 + cosA >= limitValue_) {
                addMiter(p, np, ni, cosA);
            } else {
                add(p + np * d_);
                add(p + ni * d_);
            }
            break;
        case jsRound:
            addRound(p, np, ni, std::fabs(std::atan2(sinA, cosA)));
            break;
        case jsSquare:
        case jsAuto:
            addSquare(p, np, ni);
            break;
        case jsButt:
            add(p + np * d_);
            add(p + ni * d_);
            break;
        }
    }

    void Cap(TPointD p, TPointD n, TLineEndStyle endStyle) {
        switch (endStyle) {
        case lesSquare: {
            const TPointD v{n.Y, -n.X}; // points away from the line
            add(p + v * absD_ - n * d_);
            add(p + v * absD_ + n * d_);
            break;
        }
        case lesRound: {
            TPointD v = -n * d_;
            add(p + v);
            const int count = static_cast<int>(std::ceil(kPi * stepsPerRadian_)) - 1;
            for (int i = 0; i < count; ++i) {
                v = rotate(v);
                add(p + v);
            }
            add(p + n * d_);
            break;
        }
        default:
            add(p - n * absD_);
            add(p + n * absD_);
            break;
        }
    }

private:
    void add(TPointD p) { out_.push_back(p); }
    TPointD rotate(TPointD v) const {
        return {v.X * stepCos_ - v.Y * stepSin_, v.X * stepSin_ + v.Y * stepCos_};
    }
    void addMiter(TPointD p, TPointD np, TPointD ni, double cosA) {
        add(p + (np + ni) * (d_ / (1 + cosA)));
    }
    // The square's outer side lies |d| beyond the vertex along the unit average
    // of the incoming direction and the reversed outgoing one; its corners are
    // where it meets the two offset lines, mirror images about its middle.
    void addSquare(TPointD p, TPointD np, TPointD ni) {
        const TPointD u = unitOrZero(TPointD{-np.Y, np.X} + TPointD{ni.Y, -ni.X});
        const TPointD w{-u.Y, u.X};
        const double wn = dot(w, np);
        if ((u.X == 0 && u.Y == 0) || std::fabs(wn) < 1e-12) {
            add(p + np * d_);
            add(p + ni * d_);
            return;
        }
        const TPointD mid = p + u * absD_;
        const double t = (d_ - absD_ * dot(u, np)) / wn;
        add(mid + w * t);
        add(mid - w * t);
    }
    void addRound(TPointD p, TPointD np, TPointD ni, double angle) {
        TPointD v = np * d_;
        add(p + v);
        // (a non-finite angle, from non-finite points, gets no inner points)
        const int count = angle >= 0 && angle <= kPi
                              ? static_cast<int>(std::ceil(angle * stepsPerRadian_)) - 1
                              : 0;
        for (int i = 0; i < count; ++i) {
            v = rotate(v);
            add(p + v);
        }
        add(p + ni * d_);
    }

    TPathD &out_;
    double d_, absD_;
    TJoinStyle joinStyle_;
    double limitValue_;
    double stepSin_ = 0, stepCos_ = 1, stepsPerRadian_ = 0;
};

// One side of a closed polygon offset by `d`.
TPathD offsetClosed(TPathD path, double d, TJoinStyle joinStyle, double limitValue, double scale,
                    double maxSteps) {
    TPathD out;
    // The tolerances are in pixels: the path may be in units of any size.
    const double pixel = 1 / scale;
    while (path.size() > 2 && sqrDist(path.back(), path.front()) < 0.001 * pixel * pixel)
        path.pop_back();
    if (path.size() < 2)
        return out;
    if (std::fabs(d) * scale < 1)
        joinStyle = jsButt;
    const std::vector<TPointD> normals = edgeNormals(path);
    out.reserve(std::min<size_t>(path.size() * 3, path.size() + 64));
    TOutliner outliner(out, d, joinStyle, limitValue);
    if (joinStyle == jsRound)
        outliner.SetRoundSteps(d, scale, maxSteps);
    size_t prev = path.size() - 1;
    for (size_t i = 0; i < path.size(); ++i) {
        if (sqrDist(path[i], path[prev]) >= 0.01 * pixel * pixel)
            outliner.Join(path[i], normals[prev], normals[i]);
        prev = i;
    }
    out.shrink_to_fit();
    return out;
}

void outlineClosed(const TPathD &path, TJoinStyle joinStyle, double lineWidth, double limitValue,
                   double scale, double maxSteps, TPathsD &result) {
    if (path.size() == 1) {
        TPathD disc = discPath(path[0], lineWidth, scale, maxSteps);
        if (!disc.empty())
            result.push_back(std::move(disc));
        return;
    }
    TPathD pts = stripDuplicates(path, 0.1 / scale, true);
    if (pts.size() == 2)
        pts.push_back(pts[0]); // out and back
    if (pts.size() < 2)
        return;
    const double delta = lineWidth / 2;
    const TRectD b = boundsOf(pts);
    TPathD outer = offsetClosed(pts, delta, joinStyle, limitValue, scale, maxSteps);
    if (b.Width() > lineWidth && b.Height() > lineWidth) {
        TPathD inner = offsetClosed(pts, -delta, joinStyle, limitValue, scale, maxSteps);
        std::reverse(inner.begin(), inner.end());
        if (!outer.empty())
            result.push_back(std::move(outer));
        if (!inner.empty())
            result.push_back(std::move(inner));
    } else if (!outer.empty()) {
        result.push_back(std::move(outer));
    }
}

void outlineOpen(const TPathD &path, TJoinStyle joinStyle, TLineEndStyle endStyle, double lineWidth,
                 double limitValue, double scale, double maxSteps, TPathsD &result) {
    const TPathD pts = stripDuplicates(path, 0.1 / scale, false);
    if (pts.empty())
        return;
    if (pts.size() == 1) {
        // A line too short to show draws only its caps: none for butt, a disc
        // for round, and for square a square turned along the line (aligned
        // with the x axis when it has no length, and so no direction).
        if (endStyle == lesRound) {
            result.push_back(discPath(pts[0], lineWidth, scale, maxSteps));
        } else if (endStyle == lesSquare) {
            const TPointD d = path.back() - path.front();
            const double len = std::hypot(d.X, d.Y);
            result.push_back(squareDotPath(
                pts[0], lineWidth, len > 0 && std::isfinite(len) ? d * (1 / len) : TPointD{1, 0}));
        }
        return;
    }
    const double delta = lineWidth / 2;
    // Round joins of a line at most two pixels wide are cut square (what
    // they add is not seen); its round caps stay round, so that the dots of
    // a thin dotted line carry the ink of discs, not of squares.
    if (delta <= 1 && delta * scale <= 1 && joinStyle == jsRound)
        joinStyle = jsButt;
    const size_t n = pts.size();
    const std::vector<TPointD> normals = edgeNormals(pts);
    TPathD out;
    out.reserve(std::min<size_t>(n * 6, 2 * n + 64));
    TOutliner outliner(out, delta, joinStyle, limitValue);
    if (joinStyle == jsRound || endStyle == lesRound)
        outliner.SetRoundSteps(delta, scale, maxSteps);
    // Down one side (forward), round the end, back along the other side with the
    // normals of the reversed path, round the start.
    outliner.Cap(pts[0], normals[0], endStyle);
    for (size_t i = 1; i + 1 < n; ++i)
        outliner.Join(pts[i], normals[i - 1], normals[i]);
    outliner.Cap(pts[n - 1], -normals[n - 2], endStyle);
    for (size_t i = n - 2; i >= 1; --i)
        outliner.Join(pts[i], -normals[i], -normals[i - 1]);
    out.shrink_to_fit();
    result.push_back(std::move(out));
}

} // namespace

TPathsD OutlinePaths(const TPathsD &paths, TJoinStyle joinStyle, TLineEndStyle endStyle,
                     double lineWidth, double miterLimit, double scale) {
    TPathsD result;
    // A width that is not a positive finite number outlines nothing (an
    // infinite one would never finish its round parts).
    if (paths.empty() || !(lineWidth > 0) || !std::isfinite(lineWidth))
        return result;
    if (joinStyle == jsAuto) {
        joinStyle = (endStyle == lesButt || endStyle == lesSquare) ? jsSquare : jsRound;
    }
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1;
    // The miter length may not be below the stroke width: limits below 1 are
    // not valid.
    if (!(miterLimit > 0))
        miterLimit = 4;
    else if (miterLimit < 1)
        miterLimit = 1;
    const double limitValue = 2 / (miterLimit * miterLimit);
    double maxSteps = kMaxStepsPerCircle;
    if (joinStyle == jsRound || endStyle == lesRound) {
        double roundParts = 0; // at most one per point and two caps per path
        for (const TPathD &path : paths)
            roundParts += double(path.size()) + 2;
        maxSteps = std::clamp(kRoundPointBudget / roundParts, 16.0, kMaxStepsPerCircle);
    }
    result.reserve(paths.size() * (endStyle == lesClosed ? 2 : 1));
    for (const TPathD &path : paths) {
        if (path.empty())
            continue;
        if (endStyle == lesClosed)
            outlineClosed(path, joinStyle, lineWidth, limitValue, scale, maxSteps, result);
        else
            outlineOpen(path, joinStyle, endStyle, lineWidth, limitValue, scale, maxSteps, result);
    }
    return result;
}

TPathsD DashPath(const TPathD &path, bool isClosed, const TArrayOfDouble &pattern,
                 double *patternOffset) {
    TPathsD result;
    if (path.size() < 2 || pattern.empty())
        return result;
    TPathD pts = path;
    if (isClosed && !(pts.back() == pts.front()))
        pts.push_back(pts.front());
    const size_t n = pts.size();

    // Segment lengths and unit directions; a zero-length segment looks toward
    // the next distinct point.
    std::vector<double> lengths(n - 1);
    std::vector<TPointD> dirs(n - 1);
    double pathLength = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        lengths[i] = std::sqrt(sqrDist(pts[i], pts[i + 1]));
        pathLength += lengths[i];
    }
    if (!(pathLength > 0))
        return result; // all points coincide
    if (!std::isfinite(pathLength))
        return result;
    for (size_t i = 0; i + 1 < n; ++i) {
        size_t j = i + 1;
        while (j + 1 < n && pts[j] == pts[i])
            ++j;
        const double len = std::sqrt(sqrDist(pts[i], pts[j]));
        dirs[i] = len > 0 ? (pts[j] - pts[i]) * (1 / len) : TPointD{0, 0};
    }

    // A pattern the walk cannot advance through (or one that would cut more
    // dashes than memory allows) leaves the line undashed, as a renderer must do
    // with an unusable dash array.
    double total = 0;
    bool usable = true;
    for (double v : pattern) {
        if (!std::isfinite(v) || v < 0)
            usable = false;
        total += v;
    }
    const size_t np = pattern.size();
    if (usable && (!(total > 0) || !std::isfinite(total) ||
                   pathLength / total * double((np + 1) / 2) > kMaxDashPieces))
        usable = false;
    if (!usable) {
        result.push_back(std::move(pts));
        return result;
    }

    double offset = patternOffset && std::isfinite(*patternOffset) ? *patternOffset : 0;
    // An odd number of entries swaps dashes and gaps on every second round, so
    // its pattern repeats only after twice its length.
    const bool odd = np % 2 == 1;
    const double period = odd ? 2 * total : total;
    // Bring the offset into 0 .. period in one step (the same as adding or
    // subtracting the period repeatedly, without looping for huge offsets).
    if (offset < 0)
        offset += period * std::ceil(-offset / period);
    else if (offset > period)
        offset -= period * (std::ceil(offset / period) - 1);
    offset = std::clamp(offset, 0.0, period);

    size_t entry = 0;
    bool inDash = true;
    // Each pass consumes an entry; at most two rounds bring the offset below the
    // next positive entry (the guard only protects against rounding).
    for (size_t guard = 0; guard < 2 * np + 2 && offset >= pattern[entry]; ++guard) {
        offset -= pattern[entry];
        inDash = !inDash;
        entry = (entry + 1) % np;
    }
    double remaining = std::max(pattern[entry] - offset, 0.0);

    TPathD piece;
    piece.push_back(pts[0]);
    for (size_t i = 0; i + 1 < n; ++i) {
        const TPointD endPt = pts[i + 1];
        double pos = 0; // distance walked along this segment
        for (;;) {
            const double left = lengths[i] - pos;
            if (left < remaining) {
                // Nothing left of this segment means its end is already the
                // piece's last point.
                if (inDash && left > 0)
                    piece.push_back(endPt);
                remaining -= left;
                break;
            }
            pos += remaining;
            const TPointD q = pos >= lengths[i] ? endPt : pts[i] + dirs[i] * pos;
            if (inDash) {
                piece.push_back(q);
                if (piece.size() >= 2)
                    result.push_back(std::move(piece));
            }
            piece.clear();
            piece.push_back(q);
            inDash = !inDash;
            entry = (entry + 1) % np;
            remaining = pattern[entry];
        }
    }
    // A dash that starts exactly at the last point has no length on the path;
    // it is kept as a zero-length piece so that round and square caps can still
    // show it as a dot (the outline drops it for butt caps).
    if (inDash && piece.size() == 1)
        piece.push_back(piece[0]);
    if (inDash && piece.size() >= 2)
        result.push_back(std::move(piece));

    if (patternOffset) {
        double before = 0;
        for (size_t k = 0; k < entry; ++k)
            before += pattern[k];
        // in the second round of an odd pattern the even entries are gaps
        if (odd && inDash != (entry % 2 == 0))
            before += total;
        *patternOffset = before + (pattern[entry] - remaining);
    }
    return result;
}

void StrokePaths(TPictura &img, const TPathsD &lines, double lineWidth, TCustomRenderer &renderer,
                 TLineEndStyle endStyle, TJoinStyle joinStyle, double miterLimit) {
    if (lines.empty())
        return;
    if (!(lineWidth >= 0.5))
        lineWidth = 0.5;
    const TPathsD outline = OutlinePaths(lines, joinStyle, endStyle, lineWidth, miterLimit, 1);
    RenderPaths(img, outline, img.GetBounds(), renderer, frNonZero);
}

void StrokeDashedPaths(TPictura &img, const TPathsD &lines, const TArrayOfDouble &pattern,
                       double *patternOffset, double lineWidth, TColor32 color,
                       TLineEndStyle endStyle, TJoinStyle joinStyle,
                       TCustomRendererCache *rendererCache) {
    if (lines.empty())
        return;
    if (!(lineWidth >= 0.5))
        lineWidth = 0.5;
    TArrayOfDouble usable = pattern;
    for (double &v : usable)
        if (v <= 0)
            v = 1;
    TPathsD dashes;
    for (const TPathD &line : lines) {
        TPathsD d = DashPath(line, endStyle == lesClosed, usable, patternOffset);
        for (TPathD &piece : d)
            dashes.push_back(std::move(piece));
    }
    if (dashes.empty())
        return;
    switch (joinStyle) {
    case jsButt:
        endStyle = lesButt;
        break;
    case jsRound:
        endStyle = lesRound;
        break;
    case jsSquare:
    case jsMiter:
        endStyle = lesSquare;
        break;
    case jsAuto:
        // Dashes are never closed: outlined as closed polygons, a dash round a
        // corner would gain a third side.
        if (endStyle == lesClosed)
            endStyle = lesButt;
        joinStyle = endStyle == lesRound ? jsRound : jsSquare;
        break;
    }
    const TPathsD outline = OutlinePaths(dashes, joinStyle, endStyle, lineWidth, 0, 1);
    if (rendererCache) {
        RenderPaths(img, outline, img.GetBounds(), rendererCache->GetColorRenderer(color),
                    frNonZero);
    } else {
        TColorRenderer renderer(color);
        RenderPaths(img, outline, img.GetBounds(), renderer, frNonZero);
    }
}

void StrokeDashedPaths(TPictura &img, const TPathD &line, const TArrayOfDouble &pattern,
                       double *patternOffset, double lineWidth, TColor32 color,
                       TLineEndStyle endStyle, TJoinStyle joinStyle,
                       TCustomRendererCache *rendererCache) {
    if (line.empty())
        return;
    StrokeDashedPaths(img, TPathsD{line}, pattern, patternOffset, lineWidth, color, endStyle,
                      joinStyle, rendererCache);
}

} // namespace vexa
