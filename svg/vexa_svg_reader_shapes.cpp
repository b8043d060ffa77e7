// Shapes: geometry of path, polyline, polygon, line, circle, ellipse and rect,
// and the painting shared by every shape (fill, stroke, dashes, paint
// servers; the layer route of clip paths, masks and filters is
// vexa_svg_reader_layer.cpp).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "raster/vexa_draw.h"
#include "raster/vexa_extra.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "raster/vexa_vector_stroke.h"
#include "svg/vexa_svg_path.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {

namespace {

// Counted in 64 bits, because PaintShape adds the counts of the closed and the open list before
// charging them to the budget.
int64_t PointCount(const TPathsD &paths) {
    int64_t n = 0;
    for (const TPathD &p : paths)
        n += int64_t(p.size());
    return n;
}

/// Keeps the sub-paths of `paths` whose stroke, reaching `reach` units out
/// from the line, can touch `bounds` under `m`; false (and `visible` left
/// alone) when every one can. A long text run or a drawing that runs far off
/// the canvas is then not outlined in full.
bool CullHiddenSubpaths(const TPathsD &paths, const TMatrixD &m, double reach, const TRect &bounds,
                        TPathsD &visible) {
    // The box test below relies on an affine matrix, and an infinite or NaN reach bounds nothing.
    // In both cases the caller is told that nothing was culled and strokes the full set.
    if (m[2][2] != 1 || !std::isfinite(reach))
        return false;
    // Two pixels of margin for anti-aliased edges.
    const TRectD area{bounds.Left - 2.0, bounds.Top - 2.0, bounds.Right + 2.0, bounds.Bottom + 2.0};
    std::vector<bool> keep(paths.size(), true);
    size_t kept = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        const TPathD &path = paths[i];
        if (!path.empty()) {
            TRectD r = BoundsOfPath(path);
            // The box grows in local units, before the matrix is applied, so the stroke is scaled
            // and turned along with the line. With a reach of 4, a path from x 0 to 10 is tested
            // as -4 to 14, and under a scale of 2 as -8 to 28.
            r = {r.Left - reach, r.Top - reach, r.Right + reach, r.Bottom + reach};
            MatApply(m, r);
            // NaN bounds compare false: such a path is kept.
            keep[i] = !(r.Right < area.Left || r.Left > area.Right || r.Bottom < area.Top ||
                        r.Top > area.Bottom);
        }
        kept += keep[i];
    }
    // Nothing to drop, so no copy is made and the caller goes on with its own list. When
    // everything is hidden the result is true with an empty `visible`, which StrokeShape takes as
    // nothing to draw.
    if (kept == paths.size())
        return false;
    visible.clear();
    visible.reserve(kept);
    for (size_t i = 0; i < paths.size(); ++i)
        if (keep[i])
            visible.push_back(paths[i]);
    return true;
}

/// Dashed stroke in a solid colour of `lines` (already in pixels); the
/// pattern starts anew on every line. Dashes of any length and width cover
/// their area: a zero-length dash is its caps alone.
void StrokeDashedLines(TPictura &img, const TPathsD &lines, const TArrayOfDouble &pattern,
                       double patternOffset, double lineWidth, TColor32 color,
                       TLineEndStyle endStyle, TJoinStyle joinStyle,
                       TCustomRendererCache *rendererCache) {
    if (lines.empty() || pattern.empty() || !(lineWidth > 0))
        return;
    const bool isClosed = endStyle == lesClosed;
    TPathsD dashes;
    // The pattern starts anew on every sub-path.
    for (const TPathD &line : lines) {
        double offset = patternOffset;
        TPathsD pieces = DashPath(line, isClosed, pattern, &offset);
        dashes.insert(dashes.end(), std::make_move_iterator(pieces.begin()),
                      std::make_move_iterator(pieces.end()));
    }
    if (dashes.empty())
        return;
    // Dashes are open pieces: their caps follow the join style.
    TLineEndStyle caps = endStyle;
    switch (joinStyle) {
    case jsButt:
        caps = lesButt;
        break;
    case jsRound:
        caps = lesRound;
        break;
    case jsSquare:
    case jsMiter:
        caps = lesSquare;
        break;
    case jsAuto:
        break;
    }
    const TPathsD outline = OutlinePaths(dashes, joinStyle, caps, lineWidth, 0, 1);
    FillPaths(img, outline, frNonZero, color, rendererCache);
}

/// A dash pattern that can be walked: in SVG a negative length, or lengths
/// that add up to 0, make the stroke solid.
bool UsableDashArray(const TArrayOfDouble &dashArray) {
    if (dashArray.empty())
        return false;
    double sum = 0;
    for (double d : dashArray) {
        // Written as a negated comparison so that NaN is refused along with negative lengths.
        if (!(d >= 0) || !std::isfinite(d))
            return false;
        sum += d;
    }
    // {0, 4} can be walked, as it adds up to 4; {0, 0} cannot, and StrokeShape then draws a solid
    // line.
    return sum > 0;
}

// Cuts the dashes but leaves outlining to the caller. Pattern and offset must be in the same units
// as `paths`; StrokeShape uses it with local units and transforms the finished outline afterwards.
TPathsD DashLocalPaths(const TPathsD &paths, bool isClosed, const TArrayOfDouble &pattern,
                       double offset) {
    TPathsD dashes;
    // The pattern starts anew on every sub-path.
    for (const TPathD &path : paths) {
        double start = offset;
        TPathsD pieces = DashPath(path, isClosed, pattern, &start);
        dashes.insert(dashes.end(), std::make_move_iterator(pieces.begin()),
                      std::make_move_iterator(pieces.end()));
    }
    return dashes;
}

// `from` must be a different list than `to`, because a vector may not insert a range of its own
// elements.
void AppendPaths(TPathsD &to, const TPathsD &from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// ---------------------------------------------------------------------------
// TShapeElement
// ---------------------------------------------------------------------------

TShapeElement::TShapeElement(TBaseElement *parent, TSvgXmlEl *svgEl) : TBaseElement(parent, svgEl) {
    if (!fDrawData->visible)
        fDrawData.Edit().visible = true;
    elRectWH.Init();
}

TRectD TShapeElement::ShapeBounds() {
    TShapeGeometry &g = Geometry();
    TRectD r = UnionRectD(BoundsOfPaths(g.open), BoundsOfPaths(g.closed));
    if (!r.IsEmpty())
        return r;
    TRectD result;
    for (const auto &child : fChilds)
        if (auto *shape = dynamic_cast<TShapeElement *>(child.get()))
            result = UnionRectD(result, shape->ShapeBounds());
    return result;
}

// An element without geometry of its own only passes the request on. Each child goes through
// EnsurePaths, so it compares the state with the one its paths were built for and rebuilds only
// when needed.
void TShapeElement::BuildPaths(const TDrawData &drawState) {
    for (const auto &child : fChilds)
        if (auto *shape = dynamic_cast<TShapeElement *>(child.get()))
            shape->EnsurePaths(drawState);
}

TPathsD TShapeElement::VertexPaths(const TDrawData &) {
    return {};
}

double TShapeElement::StrokeWidthOf(const TDrawData &state, const TRectD &reference) const {
    const TValue &w = state.strokeWidth;
    if (!w.IsValid())
        return 1;
    if (w.HasFontUnits())
        return w.GetValue(state.fontInfo.size, 0);
    return w.GetValueXY(reference, 0);
}

namespace {

/// The state a shape draws with: `drawState` with the shape's own
/// attributes merged, its paths built for it, and its box as the bounds its
/// paints refer to.
TDrawData ShapeState(TShapeElement &shape, const TDrawData &drawState) {
    // The order matters. Attributes are merged first, because the paths depend on the merged
    // matrix and font size. The paths are built next, while `bounds` is still the area that
    // percentages refer to. Only then does the shape's own box take its place, for the paints.
    // Setting it earlier would resolve a width of 50% against the shape itself.
    TDrawData dd = drawState;
    MergeDrawData(dd, &shape);
    shape.EnsurePaths(dd);
    // Without a fill or stroke no paint needs the box, so the inherited bounds stay; they also
    // stay when the box is empty.
    if (shape.hasPaths && (HasFill(dd) || HasStroke(dd))) {
        const TRectD shapeBounds = shape.ShapeBounds();
        if (!shapeBounds.IsEmpty())
            dd.bounds = shapeBounds;
    }
    return dd;
}

} // namespace

void TShapeElement::Draw(TPictura &image, const TDrawData &drawState) {
    TDrawData dd = ShapeState(*this, drawState);
    if (dd.matrix[2][2] != 1)
        throw EVexaError("Invalid matrix found when drawing element");
    // A hidden element with children goes on, since in SVG a child may set its own visibility and
    // be drawn all the same.
    const bool hidden = dd.visibility == 0;
    if (hidden && fChilds.empty())
        return;
    // The callback has to use the target and state it is handed, not `image` and `dd`: when the
    // element is composited through a scratch image, both may differ.
    DrawElementLayered(*this, image, dd, [this, hidden](TPictura &target, const TDrawData &state) {
        if (hasPaths && !hidden)
            PaintShape(target, state);
        DrawChildren(target, state);
    });
}

bool TShapeElement::PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) {
    // As Draw.
    TDrawData dd = ShapeState(*this, drawState);
    // Draw raises an error here; a query for bounds only answers that they are not known.
    if (dd.matrix[2][2] != 1)
        return false;
    // True with an empty rectangle means the element is known to paint nothing, which differs from
    // false, where the bounds are unknown.
    if (dd.visibility == 0 && fChilds.empty()) {
        bounds = {};
        return true;
    }
    return LayeredPaintBounds(*this, dd, clip, bounds);
}

bool TShapeElement::FillAndStrokeBounds(const TDrawData &dd, const TRect &clip, bool fill,
                                        bool stroke, TRect &own) const {
    own = {};
    const TShapeGeometry &g = Geometry();
    if (hasPaths && dd.visibility != 0 && (fill || stroke)) {
        TRectD box(UnsetD, 0, 0, 0);
        for (const TPathsD *paths : {&g.closed, &g.open})
            for (const TPathD &p : *paths)
                for (const TPointD &pt : p) {
                    if (box.Left == UnsetD)
                        box = TRectD(pt.X, pt.Y, pt.X, pt.Y);
                    box = TRectD(std::min(box.Left, pt.X), std::min(box.Top, pt.Y),
                                 std::max(box.Right, pt.X), std::max(box.Bottom, pt.Y));
                }
        if (box.Left == UnsetD)
            return false;
        if (stroke) {
            const double reach = StrokeReach(dd);
            if (!std::isfinite(reach))
                return false;
            box = TRectD(box.Left - reach, box.Top - reach, box.Right + reach, box.Bottom + reach);
        }
        own = DevicePaintRect(box, dd.matrix, 2, clip);
    }
    return true;
}

bool TShapeElement::ContentBounds(const TDrawData &dd, const TRect &clip, TRect &bounds) {
    // As PaintShape, then the children.
    TRect own;
    const TShapeGeometry &g = Geometry();
    const bool hasGeometry = !g.closed.empty() || !g.open.empty();
    const bool fill = hasGeometry && HasFill(dd), stroke = hasGeometry && HasStroke(dd);
    if (!FillAndStrokeBounds(dd, clip, fill, stroke, own))
        return false;
    if (hasPaths && dd.visibility != 0) {
        TRectD markers;
        if (!MarkerBounds(dd, markers))
            return false;
        if (!markers.IsEmpty())
            own = UnionRect(own, DevicePaintRect(markers, dd.matrix, 2, clip));
    }
    TRect children;
    if (!ChildrenPaintBounds(dd, clip, children))
        return false;
    bounds = UnionRect(own, children);
    return true;
}

double TShapeElement::StrokeReach(const TDrawData &state) const {
    if (!HasStroke(state))
        return 0;
    const TRectD userSpace = (fSvgReader ? fSvgReader->UserSpaceBounds() : TRectD{});
    const double width = StrokeWidthOf(state, userSpace);
    const double miter = state.strokeMitLim > 0 ? std::max(state.strokeMitLim, 1.0) : 4.0;
    return std::fabs(width) * 0.5 * std::max(miter, std::numbers::sqrt2);
}

int64_t TShapeElement::PaintQuarters(const UTF8String &paintRef) {
    if (paintRef.empty())
        return kColorPaintQuarters;
    TBaseElement *server = ResolveRef(paintRef);
    return dynamic_cast<TPatternElement *>(server) ? kPatternPaintQuarters : kGradientPaintQuarters;
}

void TShapeElement::PaintShape(TPictura &target, const TDrawData &dd) {
    TShapeGeometry &g = Geometry();
    const bool hasGeometry = !g.closed.empty() || !g.open.empty();
    if (hasGeometry && fSvgReader) {
        TWorkBudget &budget = fSvgReader->Budget();
        budget.CountPathPoints(PointCount(g.closed) + PointCount(g.open));
        // The pixels the fill and the stroke cover, each at the cost of its
        // paint.
        const bool fill = HasFill(dd), stroke = HasStroke(dd);
        TRect covered;
        if ((fill || stroke) && FillAndStrokeBounds(dd, target.GetBounds(), fill, stroke, covered))
            budget.CountPaintedQuarters(int64_t(covered.Width()) * covered.Height() *
                                        ((fill ? PaintQuarters(dd.fillEl) : 0) +
                                         (stroke ? PaintQuarters(dd.strokeEl) : 0)));
    }
    for (int slot = 0; slot < 3; ++slot) {
        switch (PaintOrderSlot(dd.paintOrder, slot)) {
        case 1:
            if (hasGeometry && HasFill(dd)) {
                TPathsD all = g.closed;
                AppendPaths(all, g.open);
                FillShape(target, TransformPathsCopy(all, dd.matrix), dd);
            }
            break;
        case 2:
            if (hasGeometry && HasStroke(dd)) {
                StrokeShape(target, g.closed, true, dd);
                StrokeShape(target, g.open, false, dd);
            }
            break;
        default:
            PlaceMarkers(target, dd);
            break;
        }
    }
}

void TShapeElement::FillShape(TPictura &image, const TPathsD &paths, const TDrawData &drawState) {
    const TFillRule rule = drawState.fillRule.value_or(frNonZero);
    const TPaint paint = ResolvePaint(drawState, false);
    if (paint.renderer)
        FillPaths(image, paths, rule, *paint.renderer);
    else if (paint.color)
        FillPaths(image, paths, rule, paint.color, &Drawing().RendererCache());
}

void TShapeElement::StrokeShape(TPictura &image, const TPathsD &allPaths, bool isClosed,
                                const TDrawData &drawState) {
    if (allPaths.empty())
        return;
    TSvgReader *reader = fSvgReader;
    const double scale = MatGetAverageScale(drawState.matrix);
    // Caps and joins are inherited along the drawing path, as every
    // property (the content of a use takes them from the use).
    const TJoinStyle join = drawState.strokeJoin.value_or(jsMiter);
    const TLineEndStyle cap = drawState.strokeCap.value_or(lesButt);
    const TRectD userSpace = (reader ? reader->UserSpaceBounds() : TRectD{});
    const double lineWidth = StrokeWidthOf(drawState, userSpace);
    const double miterLimit = drawState.strokeMitLim;

    const TPaint paint = ResolvePaint(drawState, true);
    if (!paint.renderer && !paint.color)
        return;
    const bool dashed = UsableDashArray(drawState.dashArray);

    // Undashed sub-paths are outlined one by one, so those out of sight can
    // be left out.
    TPathsD visiblePaths;
    // A miter join reaches out by the miter limit (4 when not set).
    const double miterReach = miterLimit > 0 ? miterLimit : 4;
    const double reach = lineWidth * 0.5 * std::max({miterReach, std::numbers::sqrt2, 1.0});
    const bool culled = !dashed && CullHiddenSubpaths(allPaths, drawState.matrix, reach,
                                                      image.GetBounds(), visiblePaths);
    const TPathsD &paths = culled ? visiblePaths : allPaths;
    if (paths.empty())
        return;

    TPathsD outline;
    if (isClosed) {
        if (dashed) {
            // Every dash, of a closed outline too, ends in the line cap (a
            // zero-length dash is a square or a dot).
            const TPathsD dashes = DashLocalPaths(
                paths, true, ScaleDashArray(drawState.dashArray, 1), drawState.dashOffset);
            outline = OutlinePaths(dashes, join, cap, lineWidth, miterLimit, scale);
        } else {
            outline = OutlinePaths(paths, join, lesClosed, lineWidth, miterLimit, scale);
        }
    } else if (dashed && !paint.renderer) {
        // Solid colour: the dashes are cut in pixels, so the offset is scaled
        // along with the pattern.
        StrokeDashedLines(image, TransformPathsCopy(paths, drawState.matrix),
                          ScaleDashArray(drawState.dashArray, scale), drawState.dashOffset * scale,
                          lineWidth * scale, paint.color, cap, jsAuto, &Drawing().RendererCache());
        return;
    } else if (dashed) {
        // A paint server paints the dashes' outline, so they are cut in local
        // units as closed paths are.
        const TPathsD dashes = DashLocalPaths(paths, false, ScaleDashArray(drawState.dashArray, 1),
                                              drawState.dashOffset);
        outline = OutlinePaths(dashes, join, cap, lineWidth, miterLimit, scale);
    } else {
        outline = OutlinePaths(paths, join, cap, lineWidth, miterLimit, scale);
    }
    outline = TransformPathsCopy(outline, drawState.matrix);
    if (outline.empty())
        return;

    if (paint.renderer) {
        FillPaths(image, outline, frNonZero, *paint.renderer);
        return;
    }
    FillPaths(image, outline, frNonZero, paint.color, &Drawing().RendererCache());
}

// ---------------------------------------------------------------------------
// Path
// ---------------------------------------------------------------------------

TPathElement::TPathElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TShapeElement(parent, svgEl), fSvgPaths(std::make_unique<TSvgPath>()) {}

// Defined here, where vexa_svg_path.h is included, because destroying the unique_ptr needs the
// complete TSvgPath type.
TPathElement::~TPathElement() = default;

TRectD TPathElement::ShapeBounds() {
    TShapeGeometry &g = Geometry();
    // Every point counts, so that a straight line keeps its extent along
    // one axis.
    TPathD all;
    for (const TPathsD *paths : {&g.open, &g.closed})
        for (const TPathD &p : *paths)
            all.insert(all.end(), p.begin(), p.end());
    return BoundsOfPath(all);
}

void TPathElement::BuildPaths(const TDrawData &drawState) {
    TShapeGeometry &g = Geometry();
    if (g.built)
        return;
    g.built = true;
    const double scale = MatGetAverageScale(drawState.matrix);
    for (const TSvgSubPath &sp : fSvgPaths->subPaths) {
        TPathD flat = sp.Flatten(scale);
        if (flat.empty())
            continue;
        // A closed sub-path of no length ("M5 5z") is stroked as what it is,
        // a point: its caps draw it.
        const bool point = std::all_of(flat.begin(), flat.end(),
                                       [&](const TPointD &p) { return p == flat.front(); });
        (sp.isClosed && !point ? g.closed : g.open).push_back(std::move(flat));
    }
}

TPathsD TPathElement::VertexPaths(const TDrawData &) {
    TPathsD result;
    for (const TSvgSubPath &sp : fSvgPaths->subPaths) {
        TPathD p = sp.VertexPath();
        if (!p.empty())
            result.push_back(std::move(p));
    }
    return result;
}

// ---------------------------------------------------------------------------
// Polyline, polygon, line
// ---------------------------------------------------------------------------

void TPolyElement::ParsePoints(std::string_view value) {
    // A new value replaces the old points instead of adding to them.
    Path.clear();
    const char *c = value.data();
    const char *end = c + value.size();
    for (;;) {
        SkipBlanks(c, end);
        double x, y;
        // Points are taken only as full pairs, and reading stops at the first thing that is no
        // number. "0,0 10,5 7" gives two points, and the lone 7 is dropped.
        if (!ReadNumber(c, end, true, x) || !ReadNumber(c, end, true, y))
            break;
        Path.push_back({x, y});
    }
    Path.shrink_to_fit();
}

TRectD TPolyElement::ShapeBounds() {
    return BoundsOfPath(Path);
}

void TPolyElement::BuildPaths(const TDrawData &) {
    TShapeGeometry &g = Geometry();
    if (g.built || Path.empty())
        return;
    g.built = true;
    const bool closed = NameHash() == GetHash("polygon");
    (closed ? g.closed : g.open).push_back(Path);
}

TPathsD TPolyElement::VertexPaths(const TDrawData &) {
    if (Path.empty())
        return {};
    return {Path};
}

TLineElement::TLineElement(TBaseElement *parent, TSvgXmlEl *svgEl) : TPolyElement(parent, svgEl) {
    // Until coordinates are set this is a line of zero length at the origin, not an empty path.
    Path = {TPointD(0, 0), TPointD(0, 0)};
}

// ---------------------------------------------------------------------------
// Circle, ellipse, rect
// ---------------------------------------------------------------------------

void TRoundShapeElement::AddOutline(const TDrawData &drawState, TPointD c, TPointD r) {
    TShapeGeometry &g = Geometry();
    g.roundBounds = TRectD(c.X - r.X, c.Y - r.Y, c.X + r.X, c.Y + r.Y);
    if (!g.roundBounds.IsEmpty())
        g.closed.push_back(EllipsePath(g.roundBounds, MatGetAverageScale(drawState.matrix)));
}

void TCircleElement::BuildPaths(const TDrawData &drawState) {
    TShapeGeometry &g = Geometry();
    if (g.built || !radius.IsValid())
        return;
    g.built = true;
    const double r = radius.GetValueXY(drawState.bounds, 0);
    AddOutline(drawState, centerPt.GetPoint(drawState.bounds, 0), TPointD(r, r));
}

void TEllipseElement::BuildPaths(const TDrawData &drawState) {
    TShapeGeometry &g = Geometry();
    if (g.built)
        return;
    g.built = true;
    if (!radius.X.IsValid() && !radius.Y.IsValid())
        return;
    TPointD r = radius.GetPoint(drawState.bounds, 0);
    // A missing radius takes the other one.
    if (!radius.X.IsValid())
        r.X = r.Y;
    if (!radius.Y.IsValid())
        r.Y = r.X;
    AddOutline(drawState, centerPt.GetPoint(drawState.bounds, 0), r);
}

TRectElement::TRectElement(TBaseElement *parent, TSvgXmlEl *svgEl) : TShapeElement(parent, svgEl) {}

namespace {
TRectD ResolveRect(const TValueRecWH &rwh, const TDrawData &state) {
    if (rwh.width.HasFontUnits())
        return rwh.GetRectD(state.fontInfo.size, 0);
    return rwh.GetRectD(state.bounds.Width(), state.bounds.Height(), 0);
}
} // namespace

TRectD TRectElement::ShapeBounds() {
    return elRectWH.GetRectD(TRectD{}, 0);
}

void TRectElement::BuildPaths(const TDrawData &drawState) {
    TShapeGeometry &g = Geometry();
    if (g.built)
        return;
    if (!elRectWH.width.IsValid() || !elRectWH.height.IsValid())
        return;
    const TRectD rec = ResolveRect(elRectWH, drawState);
    if (rec.IsEmpty())
        return;
    g.built = true;
    double sx = 1, sy = 1;
    MatGetScale(drawState.matrix, sx, sy);
    // Percentages of radii are of the viewport; a missing radius takes the
    // other one, and each is at most half the side.
    double rx = radius.X.GetValue(drawState.bounds.Width(), 0);
    double ry = radius.Y.GetValue(drawState.bounds.Height(), 0);
    if (!radius.X.IsValid())
        rx = radius.Y.IsValid() ? ry : 0;
    if (!radius.Y.IsValid())
        ry = rx;
    rx = std::min(rx, rec.Width() / 2) * sx;
    ry = std::min(ry, rec.Height() / 2) * sy;
    if (rx <= 0 || ry <= 0 || sx <= 0 || sy <= 0) {
        g.closed.push_back(RectanglePath(rec));
        return;
    }
    const TPathD rounded = RoundedRectPath(ScaleRectD(rec, sx, sy), TPointD(rx, ry));
    g.closed.push_back(ScalePath(rounded, 1 / sx, 1 / sy));
}

TPathsD TRectElement::VertexPaths(const TDrawData &drawState) {
    if (!elRectWH.width.IsValid() || !elRectWH.height.IsValid())
        return {};
    const TRectD rec = ResolveRect(elRectWH, drawState);
    if (rec.IsEmpty())
        return {};
    return {RectanglePath(rec)};
}

} // namespace vexa
