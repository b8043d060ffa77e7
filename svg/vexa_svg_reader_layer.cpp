// The layer route of element drawing: an element composited as a whole
// (opacity, clip path, mask, filter, blend mode, isolation) draws into a
// transparent layer of its own that is filtered, clipped, masked and blended
// back; and the attributes that drive it.
#include <algorithm>
#include <utility>
#include <cmath>
#include <typeinfo>
#include <memory>
#include <optional>
#include <vector>

#include "raster/vexa_composite.h"
#include "raster/vexa_image_draw.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_layer.h"
#include "raster/vexa_limits.h"

namespace vexa {

namespace {

constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

/// The elements being applied on this thread (innermost last).
thread_local std::vector<const TBaseElement *> tActiveElements;

/// paint-order: up to three of fill, stroke and markers in the order given;
/// the ones left out follow in their normal order. Any other word makes the
/// value invalid (0, nothing set).
uint8_t ParsePaintOrder(std::string_view value) {
    int order[3];
    int count = 0;
    bool used[4] = {};
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\n' ||
                                    value[i] == '\r' || value[i] == ','))
            ++i;
        size_t j = i;
        while (j < value.size() && value[j] != ' ' && value[j] != '\t' && value[j] != '\n' &&
               value[j] != '\r' && value[j] != ',')
            ++j;
        if (j == i)
            break;
        int code;
        switch (GetHash(value.substr(i, j - i))) {
        case H("normal"):
            if (count > 0)
                return 0;
            code = 0;
            break;
        case H("fill"):
            code = 1;
            break;
        case H("stroke"):
            code = 2;
            break;
        case H("markers"):
            code = 3;
            break;
        default:
            return 0;
        }
        if (code == 0 || used[code] || count == 3)
            return code == 0 && j >= value.size() ? uint8_t(1 | 2 << 2 | 3 << 4) : 0;
        used[code] = true;
        order[count++] = code;
        i = j;
    }
    if (count == 0)
        return 0;
    for (int code = 1; code <= 3; ++code)
        if (!used[code])
            order[count++] = code;
    return uint8_t(order[0] | order[1] << 2 | order[2] << 4);
}

} // namespace

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------

bool LoadCompositingAttribute(TDrawData &dd, uint32_t attrHash, std::string_view value) {
    switch (attrHash) {
    case H("clip-rule"):
        switch (GetHash(value)) {
        case H("evenodd"):
            dd.clipRule = frEvenOdd;
            break;
        case H("nonzero"):
            dd.clipRule = frNonZero;
            break;
        default:
            break;
        }
        return true;
    case H("paint-order"):
        dd.paintOrder = ParsePaintOrder(value);
        return true;
    case H("mix-blend-mode"): {
        TBlendMode mode;
        if (BlendModeFromName(value, mode))
            dd.blendMode = uint8_t(mode);
        return true;
    }
    case H("isolation"):
        if (GetHash(value) == H("isolate"))
            dd.isolate = true;
        else if (GetHash(value) == H("auto"))
            dd.isolate = false;
        return true;
    case H("marker"): // the shorthand of the three
        dd.markerStart = dd.markerMiddle = dd.markerEnd = UTF8String(value);
        return true;
    case H("color-interpolation"):
        switch (GetHash(value)) {
        case H("linearRGB"):
            dd.colorInterpolation = 2;
            break;
        case H("sRGB"):
        case H("auto"):
            dd.colorInterpolation = 1;
            break;
        default:
            break;
        }
        return true;
    default:
        return false;
    }
}

int PaintOrderSlot(uint8_t paintOrder, int slot) {
    if (paintOrder == 0)
        return slot + 1;
    return (paintOrder >> (2 * slot)) & 3;
}

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

TLoopGuard::TLoopGuard(const TBaseElement *element) {
    tActiveElements.push_back(element);
}

TLoopGuard::~TLoopGuard() {
    tActiveElements.pop_back();
}

bool TLoopGuard::IsActive(const TBaseElement *element) {
    return std::find(tActiveElements.begin(), tActiveElements.end(), element) !=
           tActiveElements.end();
}

TDrawData ReferencedContentState(const TBaseElement &element, const TMatrixD &matrix,
                                 const TRectD &bounds,
                                 std::shared_ptr<const TContextPaint> context) {
    std::vector<const TBaseElement *> chain;
    for (const TBaseElement *el = &element; el; el = el->fParent)
        chain.push_back(el);
    TDrawData state;
    state.context = std::move(context);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        MergeDrawData(state, *it);
    state.matrix = matrix;
    state.bounds = bounds;
    state.clipElRef.clear();
    state.maskElRef.clear();
    state.filterElRef.clear();
    state.markerStart.clear();
    state.markerMiddle.clear();
    state.markerEnd.clear();
    return state;
}

TRectD ViewportOf(const TBaseElement &element, const TDrawData &state) {
    const TSvgReader *reader = element.fSvgReader;
    if (reader && reader->RootElement() && !reader->RootElement()->viewboxWH.IsEmpty())
        return reader->RootElement()->viewboxWH.RectD();
    return state.bounds;
}

TMatrixD BoundingBoxMatrix(const TRectD &bbox, const TMatrixD &matrix) {
    TMatrixD m = IdentityMat;
    m[0][0] = bbox.Width();
    m[1][1] = bbox.Height();
    m[2][0] = bbox.Left;
    m[2][1] = bbox.Top;
    return MatMul(m, matrix);
}

namespace {

/// The visits of one walk over the tree, counted from its outermost call
/// on (walks nest through uses and layers).
struct TWalkCount {
    int depth = 0;
    int64_t visits = 0;
};
thread_local TWalkCount tBBoxWalk;

/// One walk, outermost or nested; the outermost starts the count of visits.
class TWalkScope {
public:
    explicit TWalkScope(TWalkCount &walk) : fWalk(walk) {
        if (fWalk.depth++ == 0)
            fWalk.visits = 0;
    }
    ~TWalkScope() { --fWalk.depth; }
    TWalkScope(const TWalkScope &) = delete;
    TWalkScope &operator=(const TWalkScope &) = delete;

private:
    TWalkCount &fWalk;
};

/// The bounds of the element's geometry in its user space; false when it has
/// none (a zero width or height still counts: a line has a bounding box).
bool GeometryBounds(TBaseElement &element, const TDrawData &state, TRectD &bounds) {
    if (++tBBoxWalk.visits > ScaledLimit(kMaxBBoxVisits)) {
        if (element.fSvgReader)
            element.fSvgReader->NoteLimit("bounding boxes past " +
                                          std::to_string(ScaledLimit(kMaxBBoxVisits)) +
                                          " elements are cut short");
        return false;
    }
    auto *shape = dynamic_cast<TShapeElement *>(&element);
    if (!shape)
        return false;
    if (auto *use = dynamic_cast<TUseElement *>(shape))
        return use->TargetBounds(state, bounds);
    if (auto *text = dynamic_cast<TTextElement *>(shape)) {
        // Known once the text is laid out; else laid out here (a text in a
        // group not drawn yet, or a hidden one).
        bounds = text->ShapeBounds();
        if (bounds.IsEmpty())
            bounds = text->LayoutBounds(state);
        return !bounds.IsEmpty();
    }
    if (shape->fChilds.empty()) {
        if (!shape->hasPaths)
            return false;
        shape->EnsurePaths(state);
        if (shape->Geometry().closed.empty() && shape->Geometry().open.empty())
            return false;
        bounds = UnionRectD(BoundsOfPaths(shape->Geometry().closed),
                            BoundsOfPaths(shape->Geometry().open));
        if (bounds.IsEmpty()) { // a line: the union drops an empty side
            TPathsD all = shape->Geometry().closed;
            all.insert(all.end(), shape->Geometry().open.begin(), shape->Geometry().open.end());
            bounds = TRectD(UnsetD, 0, 0, 0);
            for (const TPathD &p : all)
                for (const TPointD &pt : p) {
                    if (bounds.Left == UnsetD)
                        bounds = TRectD(pt.X, pt.Y, pt.X, pt.Y);
                    bounds = TRectD(std::min(bounds.Left, pt.X), std::min(bounds.Top, pt.Y),
                                    std::max(bounds.Right, pt.X), std::max(bounds.Bottom, pt.Y));
                }
        }
        return true;
    }
    bool any = false;
    for (const auto &child : shape->fChilds) {
        if (!child->fDrawData->visible)
            continue;
        TDrawData childState = state;
        MatPremultiply(child->fDrawData->matrix, childState.matrix);
        TRectD r;
        if (!GeometryBounds(*child, childState, r))
            continue;
        MatApply(child->fDrawData->matrix, r);
        bounds = any ? TRectD(std::min(bounds.Left, r.Left), std::min(bounds.Top, r.Top),
                              std::max(bounds.Right, r.Right), std::max(bounds.Bottom, r.Bottom))
                     : r;
        any = true;
    }
    return any;
}

} // namespace

TRectD ElementBBox(TBaseElement &element, const TDrawData &state) {
    const TWalkScope walk(tBBoxWalk);
    TRectD r;
    return GeometryBounds(element, state, r) ? r : TRectD{};
}

bool ElementGeometryBounds(TBaseElement &element, const TDrawData &state, TRectD &bounds) {
    const TWalkScope walk(tBBoxWalk);
    return GeometryBounds(element, state, bounds);
}

// ---------------------------------------------------------------------------
// What an element can paint
// ---------------------------------------------------------------------------

namespace {

thread_local TWalkCount tBoundsWalk;
thread_local bool tCutToContent = true;

/// How an element is composited: straight into its target, not at all, or
/// through a layer covering `rec` of the target.
struct TLayerPlan {
    TClipPathElement *clipEl = nullptr;
    TMaskElement *maskEl = nullptr;
    std::shared_ptr<const TFilterList> filters;
    double opacity = 1;
    TBlendMode blend = bmNormal;
    TRectD bbox;
    bool skip = false;
    bool direct = false;
    /// The opacity passes on to the one group inside, which draws the only
    /// layer (nested groups of opacity alone hold one layer, not one each).
    bool passOpacity = false;
    /// The layer, and the part of it that is composited (smaller when a
    /// filter reads beyond the target).
    TRect rec, shown;
};

/// Opacity handed down from groups that drew no layer of their own, for the
/// next element to draw a layer.
thread_local double tInheritedOpacity = 1;

/// True when `element` is a group that draws exactly one child, itself a
/// group blended normally: an opacity of the outer group alone can be the
/// inner group's (the inner layer composited at both opacities is what the
/// outer layer holding only it would show).
bool DrawsOneGroup(TBaseElement &element) {
    if (typeid(element) != typeid(TGroupElement))
        return false;
    TBaseElement *only = nullptr;
    for (const auto &child : element.fChilds) {
        if (!child->fDrawData->visible || !child->fConditionsPass)
            continue;
        if (element.fSvgReader && !element.fSvgReader->DrawsElement(element, *child))
            continue;
        if (only)
            return false;
        only = child.get();
    }
    return only && typeid(*only) == typeid(TGroupElement) && !only->fChilds.empty() &&
           TBlendMode(only->fDrawData->blendMode) == bmNormal;
}

/// Plans the compositing of `element` drawn with `dd` (its merged state,
/// whose clip, mask and filter references are cleared here) into a target
/// of `bounds`; the layer is cut to the content's bounds when they are known.
/// The element's `filter` value read once per drawing (its references
/// resolved, a missing one known), however many layer plans ask.
std::shared_ptr<const TFilterList> KeptFilterList(const TBaseElement &element,
                                                  const std::string &value, TColor32 currentColor) {
    auto &kept = Drawing().FilterLists(element);
    for (const auto &k : kept)
        if (k.value == value && k.currentColor == currentColor)
            return k.list;
    auto list = std::make_shared<const TFilterList>(&element, value, currentColor);
    kept.push_back({value, currentColor, list});
    return list;
}

TLayerPlan PlanLayer(TBaseElement &element, TDrawData &dd, const TRect &bounds,
                     const TContentBounds &contentBounds, double inheritedOpacity) {
    TLayerPlan plan;
    plan.clipEl = dynamic_cast<TClipPathElement *>(element.ResolveRef(dd.clipElRef));
    plan.maskEl = dynamic_cast<TMaskElement *>(element.ResolveRef(dd.maskElRef));
    if (!dd.filterElRef.empty()) {
        plan.filters =
            KeptFilterList(element, dd.filterElRef, ResolveCurrentColor(clCurrentColor, dd));
        if (plan.filters->IsEmpty())
            plan.filters.reset();
    }
    dd.clipElRef.clear();
    dd.maskElRef.clear();
    dd.filterElRef.clear();
    // A clip path or mask reached again while it is being applied is ignored.
    if (plan.clipEl && TLoopGuard::IsActive(plan.clipEl))
        plan.clipEl = nullptr;
    if (plan.maskEl && TLoopGuard::IsActive(plan.maskEl))
        plan.maskEl = nullptr;

    const TDrawData &own = *element.fDrawData;
    plan.opacity = (IsValid(own.opacity) ? own.opacity : 1.0) * inheritedOpacity;
    plan.blend = TBlendMode(own.blendMode);
    if (plan.opacity <= 0) {
        plan.skip = true;
        return plan;
    }
    if (!plan.clipEl && !plan.maskEl && !plan.filters && plan.opacity >= 1 &&
        plan.blend == bmNormal && !own.isolate) {
        plan.direct = true;
        return plan;
    }
    if (!plan.clipEl && !plan.maskEl && !plan.filters && plan.blend == bmNormal &&
        DrawsOneGroup(element)) {
        plan.passOpacity = true;
        return plan;
    }

    if ((plan.clipEl && plan.clipEl->objectBoundingBox) || plan.maskEl || plan.filters)
        plan.bbox = ElementBBox(element, dd);

    // The layer covers what can show. A filter reads its input from its
    // whole region, so then only the filter region limits the layer.
    TRect visible = bounds;
    if (plan.clipEl)
        visible = IntersectRect(visible, plan.clipEl->ClipBounds(dd, plan.bbox).ToRect());
    if (plan.maskEl) {
        TRectD region = plan.maskEl->MaskRegion(dd, plan.bbox);
        if (region.IsEmpty()) {
            plan.skip = true;
            return plan;
        }
        MatApply(dd.matrix, region);
        visible = IntersectRect(visible, region.ToRect());
    }
    if (visible.IsEmpty()) {
        plan.skip = true;
        return plan;
    }
    if (plan.filters) {
        // The filters' input reaches beyond the target by what they move
        // (a blur of content partly off the canvas), within a bound that
        // keeps such layers at most three times the target's size.
        TRect source = bounds;
        const double reach = plan.filters->InputReach(plan.bbox, dd.matrix);
        if (reach > 0) {
            const double cap = std::max(bounds.Width(), bounds.Height());
            const int32_t grow = int32_t(std::ceil(std::min(reach, cap)));
            source = {bounds.Left - grow, bounds.Top - grow, bounds.Right + grow,
                      bounds.Bottom + grow};
        }
        plan.rec = plan.filters->FilterRect(plan.bbox, dd.matrix, source);
        plan.shown = IntersectRect(plan.rec, bounds);
    } else {
        plan.rec = visible;
        TRect content;
        if (tCutToContent) {
            TWalkScope walk(tBoundsWalk);
            const bool known = contentBounds ? contentBounds(dd, visible, content)
                                             : element.ContentBounds(dd, visible, content);
            if (known)
                plan.rec = IntersectRect(visible, content);
        }
    }
    if (!plan.filters)
        plan.shown = plan.rec;
    plan.skip = plan.shown.IsEmpty();
    return plan;
}

} // namespace

void SetLayersCutToContent(bool cut) {
    tCutToContent = cut;
}

TRect DevicePaintRect(const TRectD &user, const TMatrixD &matrix, double margin,
                      const TRect &clip) {
    TRectD r = user;
    MatApply(matrix, r);
    if (!std::isfinite(r.Left) || !std::isfinite(r.Top) || !std::isfinite(r.Right) ||
        !std::isfinite(r.Bottom) || matrix[2][2] != 1)
        return clip;
    r = {r.Left - margin, r.Top - margin, r.Right + margin, r.Bottom + margin};
    return IntersectRect(r.ToRect(), clip);
}

bool TBaseElement::PaintBounds(const TDrawData &drawDat, const TRect &clip, TRect &bounds) {
    // As Draw: unknown elements paint nothing, a link paints its content.
    if (typeid(*this) != typeid(TBaseElement))
        return false;
    if (NameHash() != GetHash("a")) {
        bounds = {};
        return true;
    }
    return ChildrenPaintBounds(drawDat, clip, bounds);
}

bool TBaseElement::ContentBounds(const TDrawData &, const TRect &, TRect &) {
    return false;
}

bool TBaseElement::ChildrenPaintBounds(const TDrawData &drawDat, const TRect &clip, TRect &bounds) {
    bounds = {};
    for (const auto &child : fChilds) {
        if (!child->fDrawData->visible || !child->fConditionsPass)
            continue;
        if (fSvgReader && !fSvgReader->DrawsElement(*this, *child))
            continue;
        if (++tBoundsWalk.visits > ScaledLimit(kMaxBoundsVisits))
            return false;
        TRect r;
        if (!child->PaintBounds(drawDat, clip, r))
            return false;
        bounds = UnionRect(bounds, r);
    }
    return true;
}

bool LayeredPaintBounds(TBaseElement &element, const TDrawData &state, const TRect &clip,
                        TRect &bounds, const TContentBounds &contentBounds) {
    TWalkScope walk(tBoundsWalk);
    TDrawData dd = state;
    const TLayerPlan plan = PlanLayer(element, dd, clip, contentBounds, 1);
    if (plan.skip) {
        bounds = {};
        return true;
    }
    if (plan.direct || plan.passOpacity)
        return contentBounds ? contentBounds(dd, clip, bounds)
                             : element.ContentBounds(dd, clip, bounds);
    bounds = plan.shown;
    return true;
}

// ---------------------------------------------------------------------------
// The route
// ---------------------------------------------------------------------------

namespace {

/// True when `m` keeps the x and y axes (scales, mirrors, moves).
bool KeepsAxes(const TMatrixD &m) {
    return m[0][1] == 0 && m[1][0] == 0;
}

/// Runs `filters` in the axes of the user space when `layerState`'s matrix
/// rotates or skews them, drawing `content` itself: 1 when done, 0 when the
/// element is not drawn, -1 when the layer's axes serve.
int FilterInUserAxes(TBaseElement &element, const TFilterList &filters, TPictura &layer,
                     const TDrawData &layerState, const TRectD &bbox, const TDrawContent &content) {
    // Filter primitives work along the axes of the element's user space. A
    // matrix that keeps the axes maps them onto the layer's; under a rotation
    // or skew the content is drawn into an image whose rows follow the user
    // x axis (scaled as the matrix scales each axis), filtered there, and
    // the result placed into the layer through the rest of the matrix.
    const TMatrixD &m = layerState.matrix;
    if (KeepsAxes(m) || m[2][2] != 1)
        return -1;
    const double sx = std::hypot(m[0][0], m[0][1]), sy = std::hypot(m[1][0], m[1][1]);
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx + sy))
        return -1;
    // m = scale(sx, sy), then toLayer.
    TMatrixD toLayer = m;
    toLayer[0][0] /= sx;
    toLayer[0][1] /= sx;
    toLayer[1][0] /= sy;
    toLayer[1][1] /= sy;
    TMatrixD fromLayer = toLayer;
    if (!MatInvertAffine(fromLayer))
        return -1;
    // Only what can reach the layer is computed.
    TRectD reach(-1, -1, layer.Width() + 1, layer.Height() + 1);
    MatApply(fromLayer, reach);
    if (!(std::fabs(reach.Left) < 1e8 && std::fabs(reach.Top) < 1e8 &&
          std::fabs(reach.Right) < 1e8 && std::fabs(reach.Bottom) < 1e8))
        return -1;
    TMatrixD scale = IdentityMat;
    scale[0][0] = sx;
    scale[1][1] = sy;
    const TRect rec = filters.FilterRect(bbox, scale, reach.ToRect());
    if (rec.IsEmpty())
        return 0;
    if (int64_t(rec.Width()) * rec.Height() > kMaxUserAxesPixels)
        return -1;
    if (element.fSvgReader)
        element.fSvgReader->Budget().CountPixels(int64_t(rec.Width()) * rec.Height());
    TPictura work(rec.Width(), rec.Height());
    work.AssignSettings(layer);
    // The state moves onto the work image: its matrix and the paint spaces
    // it holds (context paint).
    TDrawData st = layerState;
    TMatrixD toWork = fromLayer;
    toWork[2][0] -= rec.Left;
    toWork[2][1] -= rec.Top;
    TransformDevice(st, toWork);
    st.matrix = scale;
    MatTranslate(st.matrix, -rec.Left, -rec.Top);
    content(work, st);
    if (!filters.Apply(work, work.GetBounds(), bbox, st))
        return 0;
    TMatrixD place = IdentityMat;
    place[2][0] = rec.Left;
    place[2][1] = rec.Top;
    DrawImageTransformed(layer, work, MatMul(place, toLayer),
                         TRectD(0, 0, work.Width(), work.Height()), isSmooth);
    return 1;
}

} // namespace

void DrawElementLayered(TBaseElement &element, TPictura &image, const TDrawData &state,
                        const TDrawContent &content, const TContentBounds &contentBounds) {
    TDrawData dd = state;
    const double inherited = std::exchange(tInheritedOpacity, 1.0);
    TLayerPlan plan = PlanLayer(element, dd, image.GetBounds(), contentBounds, inherited);
    if (plan.skip)
        return;
    if (plan.direct) {
        content(image, dd);
        return;
    }
    if (plan.passOpacity) {
        struct TReset {
            ~TReset() { tInheritedOpacity = 1; }
        } reset;
        tInheritedOpacity = plan.opacity;
        content(image, dd);
        return;
    }
    const TRect rec = plan.rec;
    std::optional<TWorkBudget::THold> held;
    if (element.fSvgReader) {
        TWorkBudget &budget = element.fSvgReader->Budget();
        budget.CountPixels(int64_t(rec.Width()) * rec.Height());
        held.emplace(budget, int64_t(rec.Width()) * rec.Height() * int64_t(sizeof(TColor32)));
    }
    TPictura layer(rec.Width(), rec.Height());
    layer.AssignSettings(image);
    TDrawData layerState = dd;
    TranslateDevice(layerState, rec.Left, rec.Top);
    const TRectD bbox = plan.bbox;
    // A filter on a rotated or skewed user space draws the content itself.
    const int userAxes =
        plan.filters ? FilterInUserAxes(element, *plan.filters, layer, layerState, bbox, content)
                     : -1;
    if (userAxes == 0)
        return;
    if (userAxes < 0) {
        content(layer, layerState);
        if (plan.filters && !plan.filters->Apply(layer, layer.GetBounds(), bbox, layerState))
            return;
    }
    if (plan.clipEl) {
        TLoopGuard guard(plan.clipEl);
        plan.clipEl->ApplyClip(layer, layerState, bbox);
    }
    if (plan.maskEl) {
        TLoopGuard guard(plan.maskEl);
        plan.maskEl->ApplyMask(layer, layerState, bbox);
    }
    // What lies outside the target was only the filters' input.
    if (!(plan.shown == rec)) {
        const TRect keep{plan.shown.Left - rec.Left, plan.shown.Top - rec.Top,
                         plan.shown.Right - rec.Left, plan.shown.Bottom - rec.Top};
        const int32_t w = layer.Width(), h = layer.Height();
        for (const TRect &outside : {TRect{0, 0, w, keep.Top}, TRect{0, keep.Bottom, w, h},
                                     TRect{0, keep.Top, keep.Left, keep.Bottom},
                                     TRect{keep.Right, keep.Top, w, keep.Bottom}})
            if (!outside.IsEmpty())
                layer.Clear(outside);
    }
    CompositeLayer(image, TPoint{rec.Left, rec.Top}, layer, plan.opacity, plan.blend);
}

} // namespace vexa
