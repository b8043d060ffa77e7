// Markers: the vertices of a shape where marker-start, marker-mid and
// marker-end place their content (with the directions of the path there),
// and the marker's own placement: view box, reference point, orientation,
// units and the clip of its viewport.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/vexa_composite.h"
#include "raster/vexa_extra.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_aspect.h"
#include "svg/vexa_svg_path.h"
#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_layer.h"

namespace vexa {

namespace {

// Reduces a shape to sub-paths of pieces, flattens these into one list of vertices with
// directions, and draws marker content at the first, the inner and the last vertex. MarkerBounds
// and PlaceMarkers start from the same vertex list and marker lookup, and both rely on MarkerFrame
// for size, scale and reference point, so the bounds match the drawing only while these stay
// shared. DrawAt turns a frame into a matrix to device pixels and draws the children directly or
// through a clipped layer. The fields it reads are filled earlier by LoadOwnAttribute, and a loop
// guard held while drawing stops a marker from nesting in itself.
constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

/// The overflow value of an element whose parent is `parent`; "inherit"
/// takes the parent's, which is hidden by default on elements that make a
/// viewport (other than the root) and visible on the others.
bool OverflowIsVisible(const TBaseElement *parent, std::string_view value) {
    const uint32_t h = GetHash(TrimmedView(value));
    // Any value other than "visible" and "auto" counts as hidden, including ones that are not
    // recognised.
    if (h != H("inherit"))
        return h == H("visible") || h == H("auto");
    if (!parent)
        return true;
    // A parent with its own overflow attribute is resolved against its own parent, so a chain of
    // "inherit" climbs the tree until a definite value, an element without the attribute or the
    // top ends it.
    if (parent->fXmlEl)
        if (const UTF8String *own = parent->fXmlEl->FindAttribValue(H("overflow")))
            return OverflowIsVisible(parent->fParent, *own);
    const bool makesViewport = (dynamic_cast<const TSvgElement *>(parent) && parent->fParent) ||
                               dynamic_cast<const TSymbolElement *>(parent) ||
                               dynamic_cast<const TMarkerElement *>(parent) ||
                               dynamic_cast<const TPatternElement *>(parent) ||
                               dynamic_cast<const TImageElement *>(parent);
    return !makesViewport;
}

TPointD Sub(const TPointD &a, const TPointD &b) {
    return {a.X - b.X, a.Y - b.Y};
}

// The tolerance keeps rounding noise between coincident points from being taken for a direction,
// which atan2 would turn into an arbitrary angle.
bool IsZero(const TPointD &d) {
    return std::fabs(d.X) < 1e-9 && std::fabs(d.Y) < 1e-9;
}

/// One segment between two vertices with its tangent directions at both
/// ends (zero where the path has none).
struct TPiece {
    // The start is not stored: it is the end of the piece before, or the sub-path's start for the
    // first piece.
    TPointD end;
    // Directions are not normalised, since only their angle is used.
    TPointD outDir; // leaving the start vertex
    TPointD inDir;  // arriving at the end vertex
};

struct TSubPath {
    TPointD start;
    std::vector<TPiece> pieces;
    // When set, Vertices takes the last piece as the closing one, so whoever sets it must add that
    // piece even if it has no length.
    bool closed = false;
};

// A zero direction means that the path has none on that side, as before the first vertex of a
// sub-path and after its last.
struct TVertex {
    TPointD pt;
    TPointD inDir, outDir;
};

/// The first of the directions that is not zero.
TPointD FirstDir(std::initializer_list<TPointD> dirs) {
    for (const TPointD &d : dirs)
        if (!IsZero(d))
            return d;
    return {0, 0};
}

// Moves `cur` on to `p` so that calls can be chained. A line of no length still adds a piece, and
// so a vertex, with zero directions.
void AddLine(TSubPath &sp, TPointD &cur, const TPointD &p) {
    const TPointD d = Sub(p, cur);
    sp.pieces.push_back({p, d, d});
    cur = p;
}

// A control point lying on an end point gives no tangent there, so the next farther point is
// tried. With cur and c1 at (0,0), c2 at (10,0) and p at (10,10), the curve leaves along (10,0)
// and arrives along (0,10).
void AddCubic(TSubPath &sp, TPointD &cur, const TPointD &c1, const TPointD &c2, const TPointD &p) {
    sp.pieces.push_back({p, FirstDir({Sub(c1, cur), Sub(c2, cur), Sub(p, cur)}),
                         FirstDir({Sub(p, c2), Sub(p, c1), Sub(p, cur)})});
    cur = p;
}

// Point reflection: (1,2) about (3,3) gives (5,4).
TPointD Reflect(const TPointD &ctrl, const TPointD &about) {
    return {2 * about.X - ctrl.X, 2 * about.Y - ctrl.Y};
}

/// The pieces of `path`; arcs give their directions as flattened at `scale`.
std::vector<TSubPath> PathPieces(const TSvgPath &path, double scale) {
    std::vector<TSubPath> result;
    for (const TSvgSubPath &sub : path.subPaths) {
        if (sub.segs.empty())
            continue;
        TSubPath sp;
        sp.start = sub.FirstPt();
        TPointD cur = sp.start;
        for (size_t s = 0; s < sub.segs.size(); ++s) {
            const TSvgPathSeg &seg = sub.segs[s];
            const TPathD &pts = seg.ctrlPts;
            cur = seg.firstPt;
            switch (seg.type) {
            case stLine:
            case stHorz:
            case stVert:
                for (const TPointD &p : pts)
                    AddLine(sp, cur, p);
                break;
            case stCBezier:
                for (size_t k = 0; k + 2 < pts.size(); k += 3)
                    AddCubic(sp, cur, pts[k], pts[k + 1], pts[k + 2]);
                break;
            case stQBezier:
                for (size_t k = 0; k + 1 < pts.size(); k += 2)
                    AddCubic(sp, cur, pts[k], pts[k], pts[k + 1]);
                break;
            case stCSpline: {
                TPointD c1 = sub.ReflectedCtrlPt(s);
                for (size_t k = 0; k + 1 < pts.size(); k += 2) {
                    const TPointD end = pts[k + 1];
                    AddCubic(sp, cur, c1, pts[k], end);
                    c1 = Reflect(pts[k], end);
                }
                break;
            }
            case stQSpline: {
                TPointD c = sub.ReflectedCtrlPt(s);
                for (const TPointD &p : pts) {
                    AddCubic(sp, cur, c, c, p);
                    c = Reflect(c, p);
                }
                break;
            }
            case stArc: {
                const TPathD flat = sub.FlattenSeg(s, scale);
                if (flat.size() < 2)
                    break;
                const size_t n = flat.size();
                sp.pieces.push_back(
                    {flat[n - 1], Sub(flat[1], flat[0]), Sub(flat[n - 1], flat[n - 2])});
                cur = flat[n - 1];
                break;
            }
            case stClose:
                AddLine(sp, cur, sp.start);
                sp.closed = true;
                break;
            default:
                break;
            }
        }
        result.push_back(std::move(sp));
    }
    return result;
}

// A single open point gives a sub-path without pieces, which still yields one vertex. A closed
// triangle gives three pieces and four vertices, the first and last at the same point.
std::vector<TSubPath> PolyPieces(const TPathD &points, bool closed) {
    if (points.empty())
        return {};
    TSubPath sp;
    sp.start = points[0];
    TPointD cur = sp.start;
    for (size_t i = 1; i < points.size(); ++i)
        AddLine(sp, cur, points[i]);
    if (closed) {
        AddLine(sp, cur, sp.start);
        sp.closed = true;
    }
    return {sp};
}

/// An ellipse as four quarter arcs clockwise from its rightmost point.
std::vector<TSubPath> EllipsePieces(const TRectD &r) {
    if (r.IsEmpty())
        return {};
    const TPointD c = r.MidPoint();
    const double rx = r.Width() / 2, ry = r.Height() / 2;
    TSubPath sp;
    sp.start = {c.X + rx, c.Y};
    // Each entry is end point, leaving direction and arriving direction, with y pointing down. The
    // leaving direction of each quarter equals the arriving one of the quarter before, so the
    // angle at a joint is the plain tangent.
    sp.pieces = {{{c.X, c.Y + ry}, {0, 1}, {-1, 0}},
                 {{c.X - rx, c.Y}, {-1, 0}, {0, -1}},
                 {{c.X, c.Y - ry}, {0, -1}, {1, 0}},
                 {{c.X + rx, c.Y}, {1, 0}, {0, 1}}};
    sp.closed = true;
    return {sp};
}

/// The vertices of all sub-paths in order. A sub-path's first vertex takes
/// the direction leaving it and a last vertex the direction arriving there;
/// the vertex a closing segment ends at counts only at the end of the path.
/// A rectangle as its outline is drawn: from the end of the top left corner
/// clockwise, with a quarter arc at each corner when it is rounded.
std::vector<TSubPath> RectPieces(const TRectD &r, const TValuePt &radius) {
    // An unset or negative radius counts as 0, which lets the other axis supply it below.
    auto length = [](const TValue &v, double side) {
        return v.IsValid() ? std::max(0.0, v.GetValue(side, 0)) : 0.0;
    };
    double rx = length(radius.X, r.Width()), ry = length(radius.Y, r.Height());
    // A missing radius copies the other before the limits apply, so each is then cut to half of
    // its own side. For a 100 x 20 rectangle with rx 30 and no ry, both start at 30 and end as rx
    // 30 and ry 10.
    if (rx <= 0)
        rx = ry;
    if (ry <= 0)
        ry = rx;
    rx = std::min(rx, r.Width() / 2);
    ry = std::min(ry, r.Height() / 2);
    if (rx <= 0 || ry <= 0)
        return PolyPieces(RectanglePath(r), true);
    const double l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
    TSubPath sp;
    sp.start = {l + rx, t};
    TPointD cur = sp.start;
    // Records a corner by its end and tangents alone; the curve itself is not needed for markers.
    auto arc = [&](const TPointD &end, const TPointD &out, const TPointD &in) {
        sp.pieces.push_back({end, out, in});
        cur = end;
    };
    AddLine(sp, cur, {rr - rx, t});
    arc({rr, t + ry}, {1, 0}, {0, 1});
    AddLine(sp, cur, {rr, b - ry});
    arc({rr - rx, b}, {0, 1}, {-1, 0});
    AddLine(sp, cur, {l + rx, b});
    arc({l, b - ry}, {-1, 0}, {0, -1});
    AddLine(sp, cur, {l, t + ry});
    arc({l + rx, t}, {0, -1}, {1, 0});
    // The last arc has already come back to the start, so this line has no length. It is there as
    // the closing piece that Vertices expects.
    AddLine(sp, cur, sp.start);
    sp.closed = true;
    return {sp};
}

// Each sub-path gives its start and then the end of each piece. Two closed triangles give 3 + 4 =
// 7 vertices, as the closing end of the first is left out. The starts of later sub-paths are inner
// vertices of the list and so get the mid marker.
std::vector<TVertex> Vertices(const std::vector<TSubPath> &subPaths) {
    std::vector<TVertex> result;
    for (size_t k = 0; k < subPaths.size(); ++k) {
        const TSubPath &sp = subPaths[k];
        const size_t n = sp.pieces.size();
        result.push_back({sp.start, {0, 0}, n ? sp.pieces[0].outDir : TPointD{0, 0}});
        for (size_t i = 0; i < n; ++i) {
            const bool closing = sp.closed && i + 1 == n;
            if (closing && k + 1 < subPaths.size())
                break;
            TVertex v{sp.pieces[i].end, sp.pieces[i].inDir, {0, 0}};
            // The last piece keeps a zero outgoing direction, so VertexAngle uses the arriving one
            // alone.
            if (i + 1 < n)
                v.outDir = sp.pieces[i + 1].outDir;
            result.push_back(v);
        }
    }
    return result;
}

/// The direction of the path at a vertex: the bisector of the incoming and
/// the outgoing directions, or the one of them that exists.
double VertexAngle(const TVertex &v) {
    const bool hasIn = !IsZero(v.inDir), hasOut = !IsZero(v.outDir);
    if (!hasIn && !hasOut)
        return 0;
    if (!hasIn)
        return std::atan2(v.outDir.Y, v.outDir.X);
    const double a1 = std::atan2(v.inDir.Y, v.inDir.X);
    if (!hasOut)
        return a1;
    double a2 = std::atan2(v.outDir.Y, v.outDir.X);
    // Brings the two angles within half a turn of each other before averaging. For 170 and -170
    // degrees, the second becomes 190 and the mean 180; without this the mean would be 0, pointing
    // backwards.
    if (a2 - a1 > std::numbers::pi)
        a2 -= 2 * std::numbers::pi;
    else if (a1 - a2 > std::numbers::pi)
        a2 += 2 * std::numbers::pi;
    return (a1 + a2) / 2;
}

/// An angle with an optional unit (deg, rad, grad, turn); false when it does
/// not read.
bool ReadAngle(std::string_view text, double &degrees) {
    const char *c = text.data();
    const char *end = c + text.size();
    double v;
    // ReadNumber moves `c` past the number, so what is left is the unit. On failure `degrees` is
    // not written.
    if (!ReadNumber(c, end, false, v))
        return false;
    std::string_view unit(c, size_t(end - c));
    while (!unit.empty() && unit.back() == ' ')
        unit.remove_suffix(1);
    if (unit.empty() || unit == "deg")
        degrees = v;
    else if (unit == "rad")
        degrees = v * 180 / std::numbers::pi;
    else if (unit == "grad")
        degrees = v * 0.9;
    else if (unit == "turn")
        degrees = v * 360;
    else
        return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Placement on the shape
// ---------------------------------------------------------------------------

bool TShapeElement::MarkersWanted() const {
    const TDrawData &own = *fDrawData;
    return !own.markerStart.empty() || !own.markerMiddle.empty() || !own.markerEnd.empty();
}

namespace {

/// The vertices where `shape` places its markers.
std::vector<TVertex> MarkerVertices(TShapeElement &shape, const TDrawData &drawState) {
    std::vector<TSubPath> subPaths;
    if (auto *path = dynamic_cast<TPathElement *>(&shape)) {
        subPaths = PathPieces(*path->fSvgPaths, MatGetAverageScale(drawState.matrix));
    } else if (auto *poly = dynamic_cast<TPolyElement *>(&shape)) { // lines too
        subPaths = PolyPieces(poly->Path, shape.NameHash() == H("polygon"));
    } else if (auto *round = dynamic_cast<TRoundShapeElement *>(&shape)) {
        subPaths = EllipsePieces(round->Geometry().roundBounds);
    } else if (auto *rect = dynamic_cast<TRectElement *>(&shape)) {
        const TPathsD corners = shape.VertexPaths(drawState);
        if (!corners.empty())
            subPaths = RectPieces(BoundsOfPath(corners[0]), rect->radius);
    }
    return Vertices(subPaths);
}

/// The markers a shape drawn with `drawState` places (null where none is
/// named, or the one named is being drawn already).
struct TShapeMarkers {
    // Not owned: these point at elements of the document tree.
    TMarkerElement *start = nullptr, *mid = nullptr, *end = nullptr;
    TShapeMarkers(const TShapeElement &shape, const TDrawData &drawState) {
        auto markerOf = [&shape](const UTF8String &ref) {
            auto *marker = dynamic_cast<TMarkerElement *>(shape.ResolveRef(ref));
            return marker && !TLoopGuard::IsActive(marker) ? marker : nullptr;
        };
        start = markerOf(drawState.markerStart);
        mid = markerOf(drawState.markerMiddle);
        end = markerOf(drawState.markerEnd);
    }
};

/// Where a marker's viewport lies for a shape whose user space maps to
/// device pixels through state.matrix: w x h viewport units, `scale` user
/// units each, the view box mapped by `content`, and the reference point
/// in viewport units.
struct TMarkerFrame {
    double w = 0, h = 0, scale = 1;
    TMatrixD content = IdentityMat;
    TRectD contentBounds;
    // Already mapped through `content`, so it can be compared directly with w and h.
    TPointD ref;
};

/// False when the marker draws nothing.
bool MarkerFrame(const TMarkerElement &marker, const TDrawData &state, double strokeWidth,
                 TMarkerFrame &f) {
    if (marker.fChilds.empty())
        return false;
    // Percentages of the marker's lengths refer to the viewport.
    const TRectD viewport = ViewportOf(marker, state);
    const TValueRecWH &r = marker.elRectWH;
    // An unset size means 3 units, while an explicit 0 fails the test below and turns the marker
    // off.
    f.w = r.width.IsValid() ? r.width.GetValue(viewport.Width(), 0) : 3;
    f.h = r.height.IsValid() ? r.height.GetValue(viewport.Height(), 0) : 3;
    f.scale = marker.userSpaceUnits ? 1 : strokeWidth;
    // Written as negated comparisons so that NaN is refused too. With stroke-width units a stroke
    // of width 0 also ends here.
    if (!(f.w > 0) || !(f.h > 0) || !(f.scale > 0))
        return false;
    f.contentBounds = TRectD(0, 0, f.w, f.h);
    const TRectWH &box = marker.markerBoxWH;
    // A box of zero width and height stands for no view box, and the content then keeps viewport
    // units. Any other empty box disables the marker.
    if (box.Width != 0 || box.Height != 0) {
        if (box.IsEmpty())
            return false;
        f.content = ViewBoxToViewportMatrix(box, TRectD(0, 0, f.w, f.h),
                                            ParsePreserveAspectRatio(marker.aspectRatio));
        f.contentBounds = box.RectD();
    }
    f.ref = {marker.refPt.X.IsValid() ? marker.refPt.X.GetValue(viewport.Width(), 0) : 0,
             marker.refPt.Y.IsValid() ? marker.refPt.Y.GetValue(viewport.Height(), 0) : 0};
    // The reference point is given in content units and must be moved to viewport units. With view
    // box 0 0 10 10 in a 3 x 3 viewport the scale is 0.3, so (5,5) becomes (1.5,1.5).
    MatApply(f.content, f.ref);
    return true;
}

} // namespace

bool TShapeElement::MarkerBounds(const TDrawData &drawState, TRectD &bounds) {
    bounds = {};
    if (drawState.markerStart.empty() && drawState.markerMiddle.empty() &&
        drawState.markerEnd.empty())
        return true;
    const std::vector<TVertex> vertices = MarkerVertices(*this, drawState);
    if (vertices.empty())
        return true;
    const TRectD userSpace = (fSvgReader ? fSvgReader->UserSpaceBounds() : TRectD{});
    const double strokeWidth = StrokeWidthOf(drawState, userSpace);
    const TShapeMarkers markers(*this, drawState);
    const size_t n = vertices.size();
    bool any = false;
    auto add = [&](TMarkerElement *marker, size_t first, size_t last) {
        TMarkerFrame f;
        if (!marker || first > last || !MarkerFrame(*marker, drawState, strokeWidth, f))
            return true;
        if (marker->overflowVisible)
            return false;
        // The viewport turns about the vertex at any angle: it stays within
        // the distance of its farthest corner from the reference point.
        double reach = 0;
        for (const TPointD &c :
             {TPointD(0, 0), TPointD(f.w, 0), TPointD(0, f.h), TPointD(f.w, f.h)})
            reach = std::max(reach, std::hypot(c.X - f.ref.X, c.Y - f.ref.Y));
        reach *= f.scale;
        if (!std::isfinite(reach))
            return false;
        for (size_t i = first; i <= last; ++i) {
            const TPointD &pt = vertices[i].pt;
            const TRectD r(pt.X - reach, pt.Y - reach, pt.X + reach, pt.Y + reach);
            bounds =
                any ? TRectD(std::min(bounds.Left, r.Left), std::min(bounds.Top, r.Top),
                             std::max(bounds.Right, r.Right), std::max(bounds.Bottom, r.Bottom))
                    : r;
            any = true;
        }
        return true;
    };
    return add(markers.start, 0, 0) && (n < 3 || add(markers.mid, 1, n - 2)) &&
           add(markers.end, n - 1, n - 1);
}

void TShapeElement::PlaceMarkers(TPictura &image, const TDrawData &drawState) {
    if (drawState.markerStart.empty() && drawState.markerMiddle.empty() &&
        drawState.markerEnd.empty())
        return;
    const std::vector<TVertex> vertices = MarkerVertices(*this, drawState);
    if (vertices.empty())
        return;
    const TRectD userSpace = (fSvgReader ? fSvgReader->UserSpaceBounds() : TRectD{});
    const double strokeWidth = StrokeWidthOf(drawState, userSpace);

    const TShapeMarkers markers(*this, drawState);
    TMarkerElement *start = markers.start, *mid = markers.mid, *end = markers.end;
    if (!start && !mid && !end)
        return;
    // Context paint in the markers is the shape's paint, in its user space.
    const auto context =
        ContextPaintOf(drawState, [this, &drawState] { return PaintBox(*this, drawState); });
    const size_t n = vertices.size();
    if (start) {
        double a = VertexAngle(vertices[0]);
        if (start->autoStartReverse)
            a += std::numbers::pi;
        start->DrawAt(image, drawState, context, vertices[0].pt, a, strokeWidth);
    }
    if (mid)
        for (size_t i = 1; i + 1 < n; ++i)
            mid->DrawAt(image, drawState, context, vertices[i].pt, VertexAngle(vertices[i]),
                        strokeWidth);
    if (end && n > 0)
        end->DrawAt(image, drawState, context, vertices[n - 1].pt, VertexAngle(vertices[n - 1]),
                    strokeWidth);
}

// ---------------------------------------------------------------------------
// The marker
// ---------------------------------------------------------------------------

bool TMarkerElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("markerWidth"):
    case H("markerHeight"): {
        TValue &v = attrHash == H("markerWidth") ? elRectWH.width : elRectWH.height;
        // An unreadable size is stored as 0 rather than left unset, because MarkerFrame would
        // replace an unset one by its default.
        if (!ReadLoadLength(value, v))
            v.SetValue(0, utNumber);
        return true;
    }
    case H("width"):
    case H("height"):
        return true; // a marker's size is markerWidth and markerHeight
    case H("refX"):
    case H("refY"): {
        TValue &v = attrHash == H("refX") ? refPt.X : refPt.Y;
        const char *c = value.data();
        if (!ReadNumberAndUnit(c, c + value.size(), false, v))
            v.Init();
        return true;
    }
    case H("viewBox"): {
        const char *c = value.data();
        const char *end = c + value.size();
        double v[4];
        bool ok = ReadNumber(c, end, false, v[0]);
        // All four numbers must read. If one fails, the whole box is dropped, so a partly read one
        // never reaches MarkerFrame.
        for (int i = 1; ok && i < 4; ++i)
            ok = ReadNumber(c, end, true, v[i]);
        markerBoxWH = ok ? TRectWH{v[0], v[1], v[2], v[3]} : TRectWH{};
        return true;
    }
    case H("preserveAspectRatio"):
        aspectRatio = value;
        return true;
    case H("orient"): {
        // Everything is reset first so that no part of an earlier orient value survives; an
        // unreadable value ends as a fixed angle of 0.
        autoStartReverse = autoOrient = false;
        orientAngle = 0;
        const uint32_t h = GetHash(value);
        if (h == H("auto-start-reverse"))
            autoStartReverse = autoOrient = true;
        else if (h == H("auto"))
            autoOrient = true;
        else if (!ReadAngle(value, orientAngle))
            orientAngle = 0;
        return true;
    }
    case H("markerUnits"):
        // Every other value, and not just "strokeWidth", selects scaling by the stroke width.
        userSpaceUnits = GetHash(value) == H("userSpaceOnUse");
        return true;
    case H("overflow"):
        // "inherit" is settled here once, from the ancestors as they are at this moment, so they
        // must already have their attributes.
        overflowVisible = OverflowIsVisible(fParent, value);
        return true;
    default:
        return false;
    }
}

void TMarkerElement::DrawAt(TPictura &image, const TDrawData &state,
                            const std::shared_ptr<const TContextPaint> &context, const TPointD &pt,
                            double angle, double strokeWidth) {
    TMarkerFrame frame;
    if (TLoopGuard::IsActive(this) || !MarkerFrame(*this, state, strokeWidth, frame))
        return;
    TLoopGuard guard(this);
    const double w = frame.w, h = frame.h, scale = frame.scale;
    const TMatrixD &content = frame.content;
    const TRectD &contentBounds = frame.contentBounds;
    const TPointD ref = frame.ref;
    // viewport units -> user space of the shape
    const double a = autoOrient ? angle : orientAngle * std::numbers::pi / 180;
    const double cosA = std::cos(a) * scale, sinA = std::sin(a) * scale;
    TMatrixD place = IdentityMat;
    place[0][0] = cosA;
    place[0][1] = sinA;
    place[1][0] = -sinA;
    place[1][1] = cosA;
    place[2][0] = pt.X - (ref.X * cosA - ref.Y * sinA);
    place[2][1] = pt.Y - (ref.X * sinA + ref.Y * cosA);
    const TMatrixD viewportToDevice = MatMul(place, state.matrix);
    TDrawData contentState =
        ReferencedContentState(*this, MatMul(content, viewportToDevice), contentBounds, context);

    if (overflowVisible) {
        DrawChildren(image, contentState);
        return;
    }
    TPathD clip = RectanglePath(TRectD(0, 0, w, h));
    MatApply(viewportToDevice, clip);
    const TRect rec = IntersectRect(image.GetBounds(), BoundsOfPath(clip).ToRect());
    if (rec.IsEmpty())
        return;
    TPictura layer(rec.Width(), rec.Height());
    layer.AssignSettings(image);
    TranslateDevice(contentState, rec.Left, rec.Top);
    DrawChildren(layer, contentState);
    for (TPointD &p : clip) {
        p.X -= rec.Left;
        p.Y -= rec.Top;
    }
    ClearOutsidePaths(layer, TPathsD{clip}, frNonZero, layer.GetBounds(),
                      &Drawing().RendererCache());
    CompositeLayer(image, TPoint{rec.Left, rec.Top}, layer, 1);
}

} // namespace vexa

namespace vexa {

// Passes the two keywords on as special colour values, which travel where an ordinary colour
// would. For any other text `color` is left untouched.
bool ReadContextPaint(std::string_view value, TColor32 &color) {
    switch (GetHash(value)) {
    case H("context-fill"):
        color = clContextFill;
        return true;
    case H("context-stroke"):
        color = clContextStroke;
        return true;
    default:
        return false;
    }
}

} // namespace vexa
