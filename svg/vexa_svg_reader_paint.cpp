// Paint servers: linear and radial gradients and patterns, and the paint
// resolution every fill and stroke goes through (server, fallback colour or
// plain colour).
//
// A server takes what it does not specify itself from the servers it
// references through "href", nearest first: units, transform, spread method,
// geometry of its own kind and the stops (or, for patterns, the content).
// References are followed up to a loop or kMaxRefChain steps.
#include <algorithm>
#include <cmath>

#include "raster/vexa_paint.h"
#include "raster/vexa_transform.h"
#include "svg/vexa_svg_aspect.h"
#include "svg/vexa_svg_reader.h"
#include "raster/vexa_limits.h"

namespace vexa {

namespace {

constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

/// A tile needs no more pixels than several times the image being drawn (a tile
/// larger than the image only ever shows a part of itself), nor fewer than
/// this many.
constexpr double kTileAreaPerTargetPixel = 16;
constexpr double kMinTileAreaCap = 512.0 * 512.0;

/// Nesting of pattern tiles being drawn, and tiles drawn below the outermost.
thread_local int tPatternDepth = 0;
thread_local int tNestedTiles = 0;

/// The chain of servers: `first`, then what its references name, stopping at
/// a loop, a missing element or a server of another family.
template <class T> std::vector<T *> RefChain(T *first) {
    std::vector<T *> chain{first};
    T *el = first;
    while (!el->refEl.empty() && int(chain.size()) < kMaxRefChain) {
        auto *next = dynamic_cast<T *>(el->ResolveRef(el->refEl));
        if (!next || std::find(chain.begin(), chain.end(), next) != chain.end())
            break;
        chain.push_back(next);
        el = next;
    }
    return chain;
}

/// A gradient or pattern length: a fraction of the bounding box (percentages
/// divided by 100) for object-bounding-box units, else user units with
/// percentages of the viewport side `side`.
double ResolveLength(const TValue &v, double fallback, bool bboxUnits, double side,
                     double fontSize) {
    if (!v.IsValid())
        return fallback;
    if (v.HasFontUnits())
        return v.GetValue(fontSize, 0);
    if (bboxUnits)
        return v.unitType == utPercent ? v.rawVal / 100 : v.GetValue(1, 0);
    return v.GetValue(side, 0);
}

/// A server's own transform; one that cannot be inverted is ignored.
TMatrixD UsableMatrix(const TMatrixD &m) {
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return std::isfinite(det) && det != 0 ? m : IdentityMat;
}

/// The matrix mapping the unit square onto `bbox`.
TMatrixD BoxMatrix(const TRectD &bbox) {
    TMatrixD m = IdentityMat;
    m[0][0] = bbox.Width();
    m[1][1] = bbox.Height();
    m[2][0] = bbox.Left;
    m[2][1] = bbox.Top;
    return m;
}

TMatrixD ScaleTranslate(double sx, double sy, double dx, double dy) {
    TMatrixD m = IdentityMat;
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][0] = dx;
    m[2][1] = dy;
    return m;
}

/// The viewport that user-space percentages refer to.
TRectD ViewportOf(const TSvgReader *reader) {
    if (!reader)
        return {};
    if (!reader->UserSpaceBounds().IsEmpty() || !reader->RootElement())
        return reader->UserSpaceBounds();
    return reader->RootElement()->viewboxWH.RectD();
}

double ViewportDiagonal(const TRectD &r) {
    return std::sqrt((r.Width() * r.Width() + r.Height() * r.Height()) / 2);
}

} // namespace

TRectD PaintBox(TShapeElement &shape, const TDrawData &drawState) {
    const TRectD own = shape.ShapeBounds();
    if (!own.IsEmpty())
        return own;
    // Geometry with extent in one direction only (a horizontal line) has no
    // usable box; elements without geometry of their own (text) use the
    // bounds their drawing state carries.
    if (own.Right > own.Left || own.Bottom > own.Top)
        return {};
    return drawState.bounds;
}

// ---------------------------------------------------------------------------
// Paint resolution
// ---------------------------------------------------------------------------

TPaint TShapeElement::ResolvePaint(const TDrawData &drawState, bool forStroke) {
    const UTF8String &ref = forStroke ? drawState.strokeEl : drawState.fillEl;
    TColor32 color =
        ResolveCurrentColor(forStroke ? drawState.strokeColor : drawState.fillColor, drawState);
    const double opacity = forStroke ? drawState.strokeOpacity : drawState.fillOpacity;

    TPaint paint;
    if (!ref.empty()) {
        if (auto *server = dynamic_cast<TFillElement *>(ResolveRef(ref))) {
            TColor32 solid = 0;
            // A paint taken from a context element paints in that element's
            // user space, with its bounding box.
            const TPaintSpace *context =
                (forStroke ? drawState.strokeSpace : drawState.fillSpace).get();
            const TPaintSpace own{context ? TRectD{} : PaintBox(*this, drawState),
                                  drawState.matrix};
            TCustomRenderer *renderer = server->PreparePaint(
                context ? *context : own, drawState.fontInfo.size, OpacityByte(opacity), solid);
            if (renderer) {
                paint.renderer = renderer;
                return paint;
            }
            if (solid) {
                paint.color = ColorWithOpacity(solid, opacity);
                return paint;
            }
        }
        // The server is missing or cannot paint: the fallback colour, if any.
        if (color == clUnsetColor)
            return paint;
    } else if (color == clUnsetColor) {
        color = 0xFF000000;
    }
    paint.color = ColorWithOpacity(color, opacity);
    return paint;
}

TCustomRenderer *TFillElement::PreparePaint(const TPaintSpace &, double, uint8_t, TColor32 &) {
    return nullptr;
}

// ---------------------------------------------------------------------------
// Context paint
// ---------------------------------------------------------------------------

std::shared_ptr<const TContextPaint> ContextPaintOf(const TDrawData &state,
                                                    const std::function<TRectD()> &bbox) {
    auto context = std::make_shared<TContextPaint>();
    // currentColor is the context element's colour, not that of the content.
    context->fillColor = ResolveCurrentColor(state.fillColor, state);
    context->fillEl = state.fillEl;
    context->strokeColor = ResolveCurrentColor(state.strokeColor, state);
    context->strokeEl = state.strokeEl;
    context->fillSpace = state.fillSpace;
    context->strokeSpace = state.strokeSpace;
    // A server the element names itself paints in its own user space.
    std::shared_ptr<const TPaintSpace> own;
    auto ownSpace = [&]() {
        if (!own)
            own = std::make_shared<const TPaintSpace>(TPaintSpace{bbox(), state.matrix});
        return own;
    };
    if (!context->fillEl.empty() && !context->fillSpace)
        context->fillSpace = ownSpace();
    if (!context->strokeEl.empty() && !context->strokeSpace)
        context->strokeSpace = ownSpace();
    return context;
}

void ResolveContextPaint(TDrawData &state) {
    auto resolve = [&state](TColor32 &color, UTF8String &el,
                            std::shared_ptr<const TPaintSpace> &space) {
        if (color != clContextFill && color != clContextStroke)
            return;
        const TContextPaint *context = state.context.get();
        if (!context) {
            color = 0;
            el.clear();
            space.reset();
            return;
        }
        const bool fromFill = color == clContextFill;
        color = fromFill ? context->fillColor : context->strokeColor;
        el = fromFill ? context->fillEl : context->strokeEl;
        space = fromFill ? context->fillSpace : context->strokeSpace;
    };
    resolve(state.fillColor, state.fillEl, state.fillSpace);
    resolve(state.strokeColor, state.strokeEl, state.strokeSpace);
}

namespace {

/// Applies `move` to the matrix of every paint space the state carries (its
/// own fill and stroke, and its context's), on copies: other states may
/// share them.
template <class TMove> void MovePaintSpaces(TDrawData &state, const TMove &move) {
    auto moved = [&move](std::shared_ptr<const TPaintSpace> &space) {
        if (!space)
            return;
        auto copy = std::make_shared<TPaintSpace>(*space);
        move(copy->matrix);
        space = std::move(copy);
    };
    moved(state.fillSpace);
    moved(state.strokeSpace);
    if (state.context && (state.context->fillSpace || state.context->strokeSpace)) {
        auto copy = std::make_shared<TContextPaint>(*state.context);
        moved(copy->fillSpace);
        moved(copy->strokeSpace);
        state.context = std::move(copy);
    }
}

} // namespace

void TranslateDevice(TDrawData &state, double dx, double dy) {
    auto move = [dx, dy](TMatrixD &m) { MatTranslate(m, -dx, -dy); };
    move(state.matrix);
    MovePaintSpaces(state, move);
}

void TransformDevice(TDrawData &state, const TMatrixD &m) {
    auto move = [&m](TMatrixD &matrix) { matrix = MatMul(matrix, m); };
    move(state.matrix);
    MovePaintSpaces(state, move);
}

// ---------------------------------------------------------------------------
// Gradients
// ---------------------------------------------------------------------------

TGradientElement::TGradientElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TFillElement(parent, svgEl) {
    fDrawData.Edit().visible = false; // painted through references only
}

TGradientElement::~TGradientElement() = default;

bool TGradientElement::LoadChildren() {
    const bool ok = TFillElement::LoadChildren();
    for (const auto &child : fChilds)
        if (auto *stop = dynamic_cast<TGradStopElement *>(child.get()))
            AddStop(stop->StopColor(), stop->offset);
    return ok;
}

TColor32 TGradStopElement::StopColor() const {
    if (!usesCurrentColor)
        return color;
    // Inherited along the document tree: the stop is read with its
    // gradient, when its own colour and its ancestors' are known.
    const TColor32 c = TreeCurrentColor(*this);
    const double alpha = (c >> 24) * (color >> 24) / 255.0;
    return (c & 0x00FFFFFF) | TColor32(Round(alpha)) << 24;
}

void TGradientElement::AddStop(TColor32 color, double offset) {
    if (!stops.empty() && stops.back().offset > offset)
        offset = stops.back().offset;
    offset = std::clamp(offset, 0.0, 1.0);
    stops.push_back({offset, color});
}

namespace {

/// Everything a gradient paints with, after the references are followed.
struct TGradientSpec {
    bool bboxUnits = true;
    TMatrixD matrix = IdentityMat;
    TGradientFillStyle spread = gfsClamp;
    const TSvgColorStops *stops = nullptr;
    TValue x1, y1, x2, y2;    // linear
    TValue cx, cy, r, fx, fy; // radial
    TValue fr;
};

TGradientSpec ResolveGradient(TGradientElement *first) {
    TGradientSpec g;
    bool unitsSet = false, matrixSet = false, spreadSet = false;
    auto take = [](TValue &to, const TValue &from) {
        if (!to.IsValid() && from.IsValid())
            to = from;
    };
    const bool isRadial = dynamic_cast<TRadGradElement *>(first) != nullptr;
    for (TGradientElement *el : RefChain(first)) {
        if (!unitsSet && el->units != 0) {
            unitsSet = true;
            g.bboxUnits = el->units != H("userSpaceOnUse");
        }
        if (!matrixSet && !MatIsIdentity(el->fDrawData->matrix)) {
            matrixSet = true;
            g.matrix = el->fDrawData->matrix;
        }
        if (!spreadSet && el->spreadSet) {
            spreadSet = true;
            g.spread = el->spreadMethod;
        }
        if (!g.stops && !el->stops.empty())
            g.stops = &el->stops;
        if (auto *lin = dynamic_cast<TLinGradElement *>(el); lin && !isRadial) {
            take(g.x1, lin->startPt.X);
            take(g.y1, lin->startPt.Y);
            take(g.x2, lin->endPt.X);
            take(g.y2, lin->endPt.Y);
        } else if (auto *rad = dynamic_cast<TRadGradElement *>(el); rad && isRadial) {
            take(g.cx, rad->C.X);
            take(g.cy, rad->C.Y);
            take(g.r, rad->radius.X);
            take(g.fx, rad->F.X);
            take(g.fy, rad->F.Y);
            take(g.fr, rad->focalRadius);
        }
    }
    return g;
}

} // namespace

TCustomRenderer *TGradientElement::PreparePaint(const TPaintSpace &space, double fontSize,
                                                uint8_t opacity, TColor32 &solid) {
    const TRectD &bbox = space.bbox;
    const TGradientSpec g = ResolveGradient(this);
    if (!g.stops)
        return nullptr; // no stops: the fallback paints, if any
    const TSvgColorStops &st = *g.stops;
    if (g.bboxUnits && bbox.IsEmpty())
        return nullptr;
    if (st.size() == 1) {
        solid = st.front().color;
        if (!solid)
            solid = 0x00010101; // transparent, but not "none"
        return nullptr;
    }
    const TRectD user = ViewportOf(fSvgReader);
    const bool obb = g.bboxUnits;
    const double w = user.Width(), h = user.Height(), diag = ViewportDiagonal(user);

    // Gradient space to device pixels.
    TMatrixD toDevice = UsableMatrix(g.matrix);
    if (obb)
        toDevice = MatMul(toDevice, BoxMatrix(bbox));
    toDevice = MatMul(toDevice, space.matrix);

    TArrayOfGradientColor colors;
    colors.reserve(st.size());
    for (const TSvgColorStop &s : st)
        colors.push_back({s.offset, s.color});

    if (dynamic_cast<TRadGradElement *>(this)) {
        const double cx = ResolveLength(g.cx, obb ? 0.5 : w / 2, obb, w, fontSize);
        const double cy = ResolveLength(g.cy, obb ? 0.5 : h / 2, obb, h, fontSize);
        const double r = ResolveLength(g.r, obb ? 0.5 : diag / 2, obb, diag, fontSize);
        const double fx = ResolveLength(g.fx, cx, obb, w, fontSize);
        const double fy = ResolveLength(g.fy, cy, obb, h, fontSize);
        const double fr = std::max(0.0, ResolveLength(g.fr, 0, obb, diag, fontSize));
        if (!(r > 0)) {
            // No end circle: the area takes the last stop's colour.
            solid = st.back().color ? st.back().color : 0x00010101;
            return nullptr;
        }
        // A focus on or outside the end circle is kept where it is: the
        // circles then sweep a cone and pixels outside it stay unpainted.
        auto *rr = dynamic_cast<TMatrixRadialGradientRenderer *>(Drawing().Renderer(*this).get());
        if (!rr) {
            Drawing().Renderer(*this) = std::make_unique<TMatrixRadialGradientRenderer>();
            rr = static_cast<TMatrixRadialGradientRenderer *>(Drawing().Renderer(*this).get());
        }
        rr->SetStops(colors, g.spread);
        rr->SetCircles({fx, fy}, fr, {cx, cy}, r);
        rr->SetOpacity(opacity);
        return rr->SetMatrix(toDevice) ? rr : nullptr;
    }

    const double x1 = ResolveLength(g.x1, 0, obb, w, fontSize);
    const double y1 = ResolveLength(g.y1, 0, obb, h, fontSize);
    const double x2 = ResolveLength(g.x2, obb ? 1 : w, obb, w, fontSize);
    const double y2 = ResolveLength(g.y2, 0, obb, h, fontSize);
    if (x1 == x2 && y1 == y2) {
        // No vector: the area takes the last stop's colour.
        solid = st.back().color ? st.back().color : 0x00010101;
        return nullptr;
    }
    auto *lr = dynamic_cast<TMatrixLinearGradientRenderer *>(Drawing().Renderer(*this).get());
    if (!lr) {
        Drawing().Renderer(*this) = std::make_unique<TMatrixLinearGradientRenderer>();
        lr = static_cast<TMatrixLinearGradientRenderer *>(Drawing().Renderer(*this).get());
    }
    lr->SetStops(colors, g.spread);
    lr->SetPoints({x1, y1}, {x2, y2});
    lr->SetOpacity(opacity);
    return lr->SetMatrix(toDevice) ? lr : nullptr;
}

// ---------------------------------------------------------------------------
// Patterns
// ---------------------------------------------------------------------------

TPatternElement::TPatternElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TFillElement(parent, svgEl) {
    fDrawData.Edit().visible = false;
    pattBoxWH.Width = UnsetD;
    pattBoxWH.Height = UnsetD;
}

TPatternElement::~TPatternElement() = default;

TCustomRenderer *TPatternElement::PreparePaint(const TPaintSpace &space, double fontSize,
                                               uint8_t opacity, TColor32 &) {
    const TRectD &bbox = space.bbox;
    if (Drawing().Active().count(this) || !fSvgReader)
        return nullptr; // the pattern is drawing its own tile: a reference loop
    if (tPatternDepth == 0)
        tNestedTiles = 0;
    else if (tPatternDepth >= kMaxPatternDepth || ++tNestedTiles > ScaledLimit(kMaxNestedTiles)) {
        fSvgReader->NoteLimit(tPatternDepth >= kMaxPatternDepth
                                  ? "patterns nested more than " +
                                        std::to_string(kMaxPatternDepth) + " deep are not drawn"
                                  : "patterns inside patterns past " +
                                        std::to_string(ScaledLimit(kMaxNestedTiles)) +
                                        " tiles are not drawn");
        return nullptr;
    }
    // Attributes and content, nearest first along the references.
    uint32_t unitsHash = 0, contentHash = 0;
    TValue x, y, width, height;
    const TRectWH *viewBox = nullptr;
    const UTF8String *aspect = nullptr;
    const TMatrixD *patternMatrix = nullptr;
    TPatternElement *content = nullptr;
    auto take = [](TValue &to, const TValue &from) {
        if (!to.IsValid() && from.IsValid())
            to = from;
    };
    for (TPatternElement *el : RefChain(this)) {
        if (!unitsHash)
            unitsHash = el->units;
        if (!contentHash)
            contentHash = el->contentUnits;
        take(x, el->elRectWH.left);
        take(y, el->elRectWH.top);
        take(width, el->elRectWH.width);
        take(height, el->elRectWH.height);
        if (!viewBox && el->pattBoxWH.Width != UnsetD)
            viewBox = &el->pattBoxWH;
        if (!aspect && !el->aspectRatio.empty())
            aspect = &el->aspectRatio;
        if (!patternMatrix && !MatIsIdentity(el->fDrawData->matrix))
            patternMatrix = &el->fDrawData->matrix;
        if (!content && !el->fChilds.empty())
            content = el;
    }
    const bool obb = unitsHash != H("userSpaceOnUse");
    const bool contentObb = contentHash == H("objectBoundingBox");
    if ((obb || (contentObb && !viewBox)) && bbox.IsEmpty())
        return nullptr;

    // The tile in pattern space.
    const TRectD user = ViewportOf(fSvgReader);
    double tx = ResolveLength(x, 0, obb, user.Width(), fontSize);
    double ty = ResolveLength(y, 0, obb, user.Height(), fontSize);
    double tw = ResolveLength(width, 0, obb, user.Width(), fontSize);
    double th = ResolveLength(height, 0, obb, user.Height(), fontSize);
    if (obb) {
        tx = bbox.Left + tx * bbox.Width();
        ty = bbox.Top + ty * bbox.Height();
        tw *= bbox.Width();
        th *= bbox.Height();
    }
    // A tile without area paints nothing (not even the fallback).
    if (!(tw > 0) || !(th > 0) || !std::isfinite(tw) || !std::isfinite(th))
        return nullptr;
    if (viewBox && viewBox->IsEmpty())
        return nullptr;

    // Pattern space to device pixels, and the tile's resolution there.
    TMatrixD toDevice =
        patternMatrix ? MatMul(UsableMatrix(*patternMatrix), space.matrix) : space.matrix;
    double sx = 1, sy = 1;
    MatGetScale(toDevice, sx, sy);
    if (!(sx > 0) || !(sy > 0))
        return nullptr;
    double pw = std::max(1.0, std::round(tw * sx)), ph = std::max(1.0, std::round(th * sy));
    // Huge tiles (a tiny scale of the pattern space inverted, a big user
    // space) are drawn at a lower resolution instead of exhausting memory.
    double maxArea = kMaxTileArea;
    if (const TPictura *target = Drawing().Target())
        maxArea = std::clamp(kTileAreaPerTargetPixel * target->Width() * target->Height(),
                             kMinTileAreaCap, kMaxTileArea);
    const double shrink =
        std::min({1.0, kMaxTileSide / pw, kMaxTileSide / ph, std::sqrt(maxArea / (pw * ph))});
    if (shrink < 1) {
        pw = std::max(1.0, std::floor(pw * shrink));
        ph = std::max(1.0, std::floor(ph * shrink));
    }

    // Content space to tile pixels.
    TMatrixD contentMatrix = IdentityMat;
    if (viewBox)
        contentMatrix = ViewBoxToViewportMatrix(
            *viewBox, TRectD(0, 0, tw, th),
            ParsePreserveAspectRatio(aspect ? std::string_view(*aspect) : std::string_view()));
    else if (contentObb)
        contentMatrix = ScaleTranslate(bbox.Width(), bbox.Height(), 0, 0);
    contentMatrix = MatMul(contentMatrix, ScaleTranslate(pw / tw, ph / th, 0, 0));

    TPictura tile{static_cast<int32_t>(pw), static_cast<int32_t>(ph)};
    // The tile's edges follow the document's edge rule.
    if (fSvgReader)
        tile.SetCoverageRule(Drawing().coverageRule);
    if (content) {
        TDrawData state;
        // Content inherits from the pattern's ancestors, not from the shape.
        std::vector<const TBaseElement *> ancestors;
        for (const TBaseElement *a = content; a; a = a->fParent)
            ancestors.push_back(a);
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
            MergeDrawData(state, *it);
        state.matrix = contentMatrix;
        state.bounds = user;
        state.visible = true;
        // Marks this pattern as drawing for as long as its content draws.
        struct TPaintingGuard {
            const TBaseElement *pattern;
            explicit TPaintingGuard(const TBaseElement *p) : pattern(p) {
                Drawing().Active().insert(pattern);
                ++tPatternDepth;
            }
            ~TPaintingGuard() {
                Drawing().Active().erase(pattern);
                --tPatternDepth;
            }
            TPaintingGuard(const TPaintingGuard &) = delete;
            TPaintingGuard &operator=(const TPaintingGuard &) = delete;
        } guard(this);
        for (const auto &child : content->fChilds)
            if (child->fDrawData->visible && (dynamic_cast<TShapeElement *>(child.get()) ||
                                              dynamic_cast<TImageElement *>(child.get())))
                child->Draw(tile, state);
    }

    auto *tr = dynamic_cast<TTiledImageRenderer *>(Drawing().Renderer(*this).get());
    if (!tr) {
        Drawing().Renderer(*this) = std::make_unique<TTiledImageRenderer>();
        tr = static_cast<TTiledImageRenderer *>(Drawing().Renderer(*this).get());
    }
    const TMatrixD tileToDevice = MatMul(ScaleTranslate(tw / pw, th / ph, tx, ty), toDevice);
    tr->SetOpacity(opacity);
    return tr->SetTile(tile, tileToDevice) ? tr : nullptr;
}

} // namespace vexa
