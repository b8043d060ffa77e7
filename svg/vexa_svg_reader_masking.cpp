// Clip paths and masks: the clip region drawn as a coverage image from the
// clip path's shapes (each with its clip rule, transform and own clip path),
// and the mask content drawn into an image whose luminance or alpha scales
// the masked layer.
#include "raster/vexa_composite.h"
#include "raster/vexa_draw.h"
#include "raster/vexa_extra.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_layer.h"

namespace vexa {

namespace {

constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

/// Shapes whose outline may clip: the basic shapes and paths.
TShapeElement *ClipShape(TBaseElement *el) {
    if (dynamic_cast<TPathElement *>(el) || dynamic_cast<TRectElement *>(el) ||
        dynamic_cast<TRoundShapeElement *>(el) || dynamic_cast<TPolyElement *>(el))
        return static_cast<TShapeElement *>(el);
    return nullptr;
}

/// The state and geometry of one child of a clip path: a shape, or a use of
/// one. False for children that do not clip.
bool ClipChildGeometry(TBaseElement &child, const TDrawData &base, TDrawData &state,
                       TShapeElement *&shape) {
    if (!child.fDrawData->visible)
        return false;
    state = base;
    MergeDrawData(state, &child);
    shape = ClipShape(&child);
    if (!shape) {
        auto *use = dynamic_cast<TUseElement *>(&child);
        if (!use)
            return false;
        TBaseElement *ref = use->ResolveRef(use->fRefEl);
        shape = ClipShape(ref);
        if (!shape || !ref->fDrawData->visible)
            return false;
        const TValueRecWH &r = use->elRectWH;
        const double x = r.left.IsValid() ? r.left.rawVal : 0;
        const double y = r.top.IsValid() ? r.top.rawVal : 0;
        if (x != 0 || y != 0) {
            TMatrixD offset = IdentityMat;
            offset[2][0] = x;
            offset[2][1] = y;
            MatPremultiply(offset, state.matrix);
        }
        const UTF8String clipRef = state.clipElRef;
        MergeDrawData(state, ref);
        if (!clipRef.empty())
            state.clipElRef = clipRef;
    }
    if (state.visibility == 0) // hidden children do not clip
        return false;
    shape->EnsurePaths(state);
    return !shape->Geometry().closed.empty() || !shape->Geometry().open.empty();
}

TPathsD JoinedPaths(const TShapeElement &shape) {
    TPathsD all = shape.Geometry().closed;
    all.insert(all.end(), shape.Geometry().open.begin(), shape.Geometry().open.end());
    return all;
}

void FillBlack(TPictura &img, const TPathsD &paths, TFillRule rule, TSvgReader *reader) {
    if (reader)
        FillPaths(img, paths, rule, clBlack32, &Drawing().RendererCache());
    else
        FillPaths(img, paths, rule, clBlack32);
}

/// A length of an objectBoundingBox rectangle: a fraction, or a percentage.
double Fraction(const TValue &v, double fallback) {
    if (!v.IsValid())
        return fallback;
    return v.unitType == utPercent ? v.rawVal / 100 : v.rawVal;
}

/// Text in a clip path: its glyphs filled opaque under the clip rule, without
/// their strokes. The text and its spans paint so for the time of the
/// drawing, whatever their own paint says.
void DrawTextCoverage(TPictura &coverage, TTextElement &text, const TDrawData &base) {
    TDrawData state = base;
    state.fillColor = clBlack32;
    state.fillEl.clear();
    state.fillOpacity = 1;
    state.strokeColor = 0;
    state.strokeEl.clear();
    state.fillRule = base.clipRule.value_or(frNonZero);
    // The text's own paints, and those of its spans, do not count.
    state.paintFixed = true;
    text.Draw(coverage, state);
}

/// A mask whose own mask chain leads back to a mask being applied: such a
/// mask on a mask is dropped as a whole.
bool MaskChainLoops(const TMaskElement *mask) {
    for (int depth = 0; mask && depth < 32; ++depth) {
        mask = dynamic_cast<const TMaskElement *>(mask->ResolveRef(mask->fDrawData->maskElRef));
        if (mask && TLoopGuard::IsActive(mask))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Clip paths
// ---------------------------------------------------------------------------

bool TClipPathElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    if (attrHash != H("clipPathUnits"))
        return false;
    objectBoundingBox = GetHash(value) == H("objectBoundingBox");
    return true;
}

TMatrixD TClipPathElement::ContentMatrix(const TDrawData &state, const TRectD &bbox) const {
    // The clip path's own transform acts in the user space of the element it
    // clips, after box units have been mapped onto the bounding box (so a
    // transform-origin in user units turns about the right point).
    TMatrixD m = state.matrix;
    MatPremultiply(fDrawData->matrix, m);
    return objectBoundingBox ? BoundingBoxMatrix(bbox, m) : m;
}

TRectD TClipPathElement::ClipBounds(const TDrawData &state, const TRectD &bbox) {
    if (objectBoundingBox && (bbox.Width() <= 0 || bbox.Height() <= 0))
        return {};
    const TRectD content = objectBoundingBox ? TRectD(0, 0, 1, 1) : ViewportOf(*this, state);
    const TDrawData base = ReferencedContentState(*this, ContentMatrix(state, bbox), content);
    TRectD result;
    bool any = false;
    for (const auto &child : fChilds) {
        if (dynamic_cast<TTextElement *>(child.get()) && child->fDrawData->visible)
            return TRectD(-1e9, -1e9, 1e9, 1e9); // glyphs are laid out when drawn
        TDrawData cs;
        TShapeElement *shape = nullptr;
        if (!ClipChildGeometry(*child, base, cs, shape))
            continue;
        const TRectD r = BoundsOfPaths(TransformPathsCopy(JoinedPaths(*shape), cs.matrix));
        if (r.IsEmpty())
            continue;
        result = any ? UnionRectD(result, r) : r;
        any = true;
    }
    return result;
}

void TClipPathElement::DrawCoverage(TPictura &coverage, const TDrawData &state,
                                    const TRectD &bbox) {
    const TRectD content = objectBoundingBox ? TRectD(0, 0, 1, 1) : ViewportOf(*this, state);
    const TDrawData base = ReferencedContentState(*this, ContentMatrix(state, bbox), content);
    for (const auto &child : fChilds) {
        if (auto *text = dynamic_cast<TTextElement *>(child.get())) {
            if (text->fDrawData->visible)
                DrawTextCoverage(coverage, *text, base);
            continue;
        }
        TDrawData cs;
        TShapeElement *shape = nullptr;
        if (!ClipChildGeometry(*child, base, cs, shape))
            continue;
        const TPathsD local = JoinedPaths(*shape);
        const TPathsD paths = TransformPathsCopy(local, cs.matrix);
        const TFillRule rule = cs.clipRule.value_or(frNonZero);
        auto *childClip = dynamic_cast<TClipPathElement *>(child->ResolveRef(cs.clipElRef));
        if (!childClip || TLoopGuard::IsActive(childClip)) {
            FillBlack(coverage, paths, rule, fSvgReader);
            continue;
        }
        // A child with a clip path of its own clips its outline first.
        TPictura part(coverage.Width(), coverage.Height());
        part.AssignSettings(coverage);
        FillBlack(part, paths, rule, fSvgReader);
        {
            TLoopGuard guard(childClip);
            childClip->ApplyClip(part, cs, BoundsOfPaths(local));
        }
        CompositeLayer(coverage, TPoint{0, 0}, part, 1);
    }
}

void TClipPathElement::ApplyClip(TPictura &layer, const TDrawData &state, const TRectD &bbox) {
    if (objectBoundingBox && (bbox.Width() <= 0 || bbox.Height() <= 0)) {
        layer.Clear();
        return;
    }
    TPictura coverage(layer.Width(), layer.Height());
    coverage.AssignSettings(layer);
    DrawCoverage(coverage, state, bbox);
    // A clip path on the clip path intersects the two regions.
    auto *outer = dynamic_cast<TClipPathElement *>(ResolveRef(fDrawData->clipElRef));
    if (outer && !TLoopGuard::IsActive(outer)) {
        TLoopGuard guard(outer);
        outer->ApplyClip(coverage, state, bbox);
    }
    ApplyMaskImage(layer, coverage, mvAlpha);
}

// ---------------------------------------------------------------------------
// Masks
// ---------------------------------------------------------------------------

bool TMaskElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("maskUnits"):
        userSpaceUnits = GetHash(value) == H("userSpaceOnUse");
        return true;
    case H("maskContentUnits"):
        contentObjectBoundingBox = GetHash(value) == H("objectBoundingBox");
        return true;
    case H("mask-type"):
        if (GetHash(value) == H("alpha"))
            alphaType = true;
        else if (GetHash(value) == H("luminance"))
            alphaType = false;
        return true;
    default:
        return false;
    }
}

TRectD TMaskElement::MaskRegion(const TDrawData &state, const TRectD &bbox) const {
    const TValueRecWH &r = elRectWH;
    TRectD region;
    if (userSpaceUnits) {
        const TRectD vp = ViewportOf(*this, state);
        auto length = [](const TValue &v, double size, double fallback) {
            return v.IsValid() ? v.GetValue(size, 0) : fallback * size;
        };
        const double x = length(r.left, vp.Width(), -0.1);
        const double y = length(r.top, vp.Height(), -0.1);
        region = TRectD(x, y, x + length(r.width, vp.Width(), 1.2),
                        y + length(r.height, vp.Height(), 1.2));
    } else {
        if (bbox.Width() <= 0 || bbox.Height() <= 0)
            return {};
        const double x = bbox.Left + Fraction(r.left, -0.1) * bbox.Width();
        const double y = bbox.Top + Fraction(r.top, -0.1) * bbox.Height();
        region = TRectD(x, y, x + Fraction(r.width, 1.2) * bbox.Width(),
                        y + Fraction(r.height, 1.2) * bbox.Height());
    }
    return region.IsEmpty() ? TRectD{} : region;
}

void TMaskElement::ApplyMask(TPictura &layer, const TDrawData &state, const TRectD &bbox) {
    const TRectD region = MaskRegion(state, bbox);
    if (region.IsEmpty() ||
        (contentObjectBoundingBox && (bbox.Width() <= 0 || bbox.Height() <= 0))) {
        layer.Clear();
        return;
    }
    const TMatrixD matrix =
        contentObjectBoundingBox ? BoundingBoxMatrix(bbox, state.matrix) : state.matrix;
    const TRectD content = contentObjectBoundingBox ? TRectD(0, 0, 1, 1) : ViewportOf(*this, state);
    const TDrawData contentState = ReferencedContentState(*this, matrix, content);

    TPictura mask(layer.Width(), layer.Height());
    mask.AssignSettings(layer);
    DrawChildren(mask, contentState);
    TPathD regionPath = RectanglePath(region);
    MatApply(state.matrix, regionPath);
    ClearOutsidePaths(mask, TPathsD{regionPath}, frNonZero, mask.GetBounds(),
                      &Drawing().RendererCache());
    // A mask on the mask scales the mask content first.
    auto *outer = dynamic_cast<TMaskElement *>(ResolveRef(fDrawData->maskElRef));
    if (outer && !TLoopGuard::IsActive(outer) && !MaskChainLoops(outer)) {
        TLoopGuard guard(outer);
        outer->ApplyMask(mask, state, bbox);
    }
    const TMaskValue kind = alphaType                              ? mvAlpha
                            : contentState.colorInterpolation == 2 ? mvLuminanceLinearRGB
                                                                   : mvLuminance;
    ApplyMaskImage(layer, mask, kind);
}

} // namespace vexa
