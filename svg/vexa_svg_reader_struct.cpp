// Structural elements: nested svg viewports, groups, switch with the
// conditional attributes, use (of shapes, groups, symbols and svg elements)
// with its bounds against reference loops and multiplying chains, and the
// attributes only these elements read.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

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

// Written at start-up and when the interface language changes, read by
// documents on any thread.
std::shared_mutex gUserLanguageMutex;
std::string &UserLanguageStore() {
    static std::string language = "en";
    return language;
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/// The primary subtag of a language tag ("en" of "en-GB"), lower case.
std::string PrimaryLanguage(std::string_view tag) {
    tag = TrimmedView(tag);
    const size_t dash = tag.find_first_of("-_");
    return LowerAscii(tag.substr(0, dash));
}

/// SVG 1.1 feature strings this engine draws (the static, non-interactive
/// ones); animation, scripting, events, cursors and SVG fonts are not.
bool FeatureSupported(std::string_view feature) {
    constexpr std::string_view kPrefix = "http://www.w3.org/TR/SVG11/feature#";
    if (feature.substr(0, kPrefix.size()) != kPrefix)
        return feature == "org.w3c.svg.static" || feature == "org.w3c.svg";
    const std::string_view name = feature.substr(kPrefix.size());
    static constexpr std::string_view kUnsupported[] = {"Animation",
                                                        "Script",
                                                        "Cursor",
                                                        "Font",
                                                        "BasicFont",
                                                        "Extensibility",
                                                        "DocumentEventsAttribute",
                                                        "GraphicalEventsAttribute",
                                                        "AnimationEventsAttribute",
                                                        "ExternalResourcesRequired",
                                                        "View",
                                                        "Hyperlinking",
                                                        "XlinkAttribute"};
    return std::find(std::begin(kUnsupported), std::end(kUnsupported), name) ==
           std::end(kUnsupported);
}

/// A length of a viewport or placement: font-relative units against the
/// font size, others against `reference`; `fallback` when unset.
double ResolveLength(const TValue &v, double reference, const TDrawData &state, double fallback) {
    if (!v.IsValid())
        return fallback;
    if (v.HasFontUnits())
        return v.GetValue(state.fontInfo.size > 0 ? state.fontInfo.size : 16, 0);
    return v.GetValue(reference, 0);
}

TMatrixD TranslationMatrix(double dx, double dy) {
    TMatrixD m = IdentityMat;
    m[2][0] = dx;
    m[2][1] = dy;
    return m;
}

/// Draws `drawContent` clipped to `clip` (a polygon in device pixels) through
/// a layer of the clip's size; children drawing into the layer find the
/// device origin moved to the layer's corner.
template <class F>
void DrawClipped(TPictura &image, TDrawData state, TPathD clip, F &&drawContent) {
    const TRect rect = IntersectRect(IntBoundsOfPaths(TPathsD{clip}), image.GetBounds());
    if (rect.IsEmpty())
        return;
    TPictura layer(rect.Width(), rect.Height());
    layer.SetAntiAliased(image.AntiAliased());
    layer.SetCoverageRule(image.CoverageRule());
    TranslateDevice(state, rect.Left, rect.Top);
    for (TPointD &pt : clip) {
        pt.X -= rect.Left;
        pt.Y -= rect.Top;
    }
    drawContent(layer, state);
    ClearOutsidePaths(layer, TPathsD{clip}, frNonZero, layer.GetBounds(),
                      &Drawing().RendererCache());
    image.CopyBlend(layer, layer.GetBounds(), rect, BlendOverLine);
}

/// The rectangle `r` (user units) as a device polygon under `matrix`.
TPathD DevicePolygon(const TRectD &r, const TMatrixD &matrix) {
    TPathD quad{{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}};
    for (TPointD &pt : quad)
        MatApply(matrix, pt);
    return quad;
}

/// A new viewport: `viewport` (user units of `state`) shows `viewBox` by
/// `aspect` (or the viewport itself when the view box is empty). The content
/// is drawn with the adjusted state, clipped to the viewport unless
/// `overflowVisible`.
/// A viewport that shows anything (a zero-sized one disables drawing of
/// its content): `state` moves into the content's coordinates.
bool EnterViewport(TDrawData &state, const TRectD &viewport, const TRectWH &viewBox,
                   const TPreserveAspect &aspect, TMatrixD *contentMatrix = nullptr) {
    if (!(viewport.Width() > 0) || !(viewport.Height() > 0))
        return false;
    TRectWH content = viewBox;
    if (content.IsEmpty())
        content = {0, 0, viewport.Width(), viewport.Height()};
    const TMatrixD m = ViewBoxToViewportMatrix(content, viewport, aspect);
    MatPremultiply(m, state.matrix);
    state.bounds = content.RectD();
    if (contentMatrix)
        *contentMatrix = m;
    return true;
}

/// The matrix EnterViewport puts before the state's; false as it.
bool ViewportMatrix(const TRectD &viewport, const TRectWH &viewBox, const TPreserveAspect &aspect,
                    TMatrixD &matrix) {
    TDrawData probe;
    if (!EnterViewport(probe, viewport, viewBox, aspect))
        return false;
    matrix = probe.matrix;
    return true;
}

template <class F>
void DrawViewport(TPictura &image, TDrawData state, const TRectD &viewport, const TRectWH &viewBox,
                  const TPreserveAspect &aspect, bool overflowVisible, F &&drawContent) {
    const TMatrixD outer = state.matrix;
    if (!EnterViewport(state, viewport, viewBox, aspect))
        return;
    if (overflowVisible) {
        drawContent(image, state);
        return;
    }
    DrawClipped(image, state, DevicePolygon(viewport, outer), drawContent);
}

/// The bounds of DrawViewport: the content's, cut to the viewport unless it
/// overflows (then the viewport alone when the content's are not known).
bool ViewportBounds(TBaseElement &content, TDrawData state, const TRectD &viewport,
                    const TRectWH &viewBox, const TPreserveAspect &aspect, bool overflowVisible,
                    const TRect &clip, TRect &bounds) {
    const TMatrixD outer = state.matrix;
    bounds = {};
    if (!EnterViewport(state, viewport, viewBox, aspect))
        return true;
    TRect shown = clip;
    if (!overflowVisible)
        shown = IntersectRect(IntBoundsOfPaths(TPathsD{DevicePolygon(viewport, outer)}), clip);
    if (shown.IsEmpty())
        return true;
    if (!content.ChildrenPaintBounds(state, shown, bounds)) {
        bounds = shown;
        return !overflowVisible;
    }
    bounds = IntersectRect(bounds, shown);
    return true;
}

/// Counts use elements being drawn on the current path; the guard pops on
/// every exit, also when drawing raises.
struct TUseStackGuard {
    std::vector<const TBaseElement *> &stack;
    TUseStackGuard(std::vector<const TBaseElement *> &s, const TBaseElement *el) : stack(s) {
        stack.push_back(el);
    }
    ~TUseStackGuard() { stack.pop_back(); }
    TUseStackGuard(const TUseStackGuard &) = delete;
    TUseStackGuard &operator=(const TUseStackGuard &) = delete;
};

std::vector<const TBaseElement *> &ActiveUses() {
    return Drawing().activeUses;
}

} // namespace

void SetSvgUserLanguage(const std::string &language) {
    std::unique_lock lock(gUserLanguageMutex);
    UserLanguageStore() = language.empty() ? std::string("en") : language;
}

std::string SvgUserLanguage() {
    std::shared_lock lock(gUserLanguageMutex);
    return UserLanguageStore();
}

bool ConditionHolds(uint32_t attrHash, std::string_view value) {
    switch (attrHash) {
    case H("systemLanguage"): {
        const std::string user = PrimaryLanguage(SvgUserLanguage());
        for (const UTF8String &tag : SplitOnCommas(value))
            if (!TrimmedView(tag).empty() && PrimaryLanguage(tag) == user)
                return true;
        return false;
    }
    case H("requiredExtensions"):
        // No extension is supported, and an empty list is false as well.
        return false;
    case H("requiredFeatures"): {
        const UTF8Strings features = SplitOnBlanks(value);
        if (features.empty())
            return false;
        return std::all_of(features.begin(), features.end(),
                           [](const UTF8String &f) { return FeatureSupported(f); });
    }
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------
// Attributes of the structural elements
// ---------------------------------------------------------------------------

namespace {

bool ReadOverflowVisible(std::string_view value) {
    const uint32_t h = GetHash(TrimmedView(value));
    return h == H("visible") || h == H("auto");
}

/// The viewport attributes shared by svg and symbol elements.
template <typename TViewportElement>
bool LoadViewportAttribute(TViewportElement &el, uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("viewBox"):
        el.viewboxWH = ReadViewBox(value);
        return true;
    case H("preserveAspectRatio"):
        el.aspect = ParsePreserveAspectRatio(value);
        return true;
    case H("overflow"):
        el.overflowVisible = ReadOverflowVisible(value);
        return true;
    default:
        return false;
    }
}

} // namespace

bool TSvgElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    return LoadViewportAttribute(*this, attrHash, value);
}

bool TSymbolElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    return LoadViewportAttribute(*this, attrHash, value);
}

bool TUseElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    if (attrHash != H("href") && attrHash != H("xlink:href"))
        return false;
    fRefEl = ReadUrlId(value);
    return true;
}

// ---------------------------------------------------------------------------
// svg, g, switch
// ---------------------------------------------------------------------------

namespace {

/// The merged state and the viewport of a nested svg element, whose size a
/// use referencing it may set.
TRectD NestedViewport(TSvgElement &svg, const TDrawData &drawDat, const TValueRecWH *sizeOverride,
                      TDrawData &copy) {
    copy = drawDat;
    MergeDrawData(copy, &svg);
    MergeFontInfo(copy, &svg);
    const TRectD parent = copy.bounds;
    const TValueRecWH &r = svg.elRectWH;
    TValue w = r.width, h = r.height;
    if (sizeOverride && sizeOverride->width.IsValid())
        w = sizeOverride->width;
    if (sizeOverride && sizeOverride->height.IsValid())
        h = sizeOverride->height;
    const double x = ResolveLength(r.left, parent.Width(), copy, 0);
    const double y = ResolveLength(r.top, parent.Height(), copy, 0);
    const double width = ResolveLength(w, parent.Width(), copy, parent.Width());
    const double height = ResolveLength(h, parent.Height(), copy, parent.Height());
    return TRectD(x, y, x + width, y + height);
}

} // namespace

void TSvgElement::Draw(TPictura &image, const TDrawData &drawDat) {
    if (!fParent) { // the root: DrawImage has set up its state
        DrawElementLayered(
            *this, image, drawDat,
            [this](TPictura &target, const TDrawData &state) { DrawChildren(target, state); },
            [this](const TDrawData &state, const TRect &clip, TRect &bounds) {
                return ChildrenPaintBounds(state, clip, bounds);
            });
        return;
    }
    DrawAsViewport(image, drawDat, nullptr);
}

bool TSvgElement::PaintBounds(const TDrawData &drawDat, const TRect &clip, TRect &bounds) {
    return fParent && ViewportPaintBounds(drawDat, nullptr, clip, bounds);
}

void TSvgElement::DrawAsViewport(TPictura &image, const TDrawData &drawDat,
                                 const TValueRecWH *sizeOverride) {
    TDrawData copy;
    const TRectD viewport = NestedViewport(*this, drawDat, sizeOverride, copy);
    DrawElementLayered(
        *this, image, copy,
        [&](TPictura &layer, const TDrawData &layerState) {
            DrawViewport(
                layer, layerState, viewport, viewboxWH, aspect, overflowVisible,
                [this](TPictura &target, const TDrawData &state) { DrawChildren(target, state); });
        },
        [&](const TDrawData &state, const TRect &clip, TRect &bounds) {
            return ViewportBounds(*this, state, viewport, viewboxWH, aspect, overflowVisible, clip,
                                  bounds);
        });
}

bool TSvgElement::ViewportPaintBounds(const TDrawData &drawDat, const TValueRecWH *sizeOverride,
                                      const TRect &clip, TRect &bounds) {
    TDrawData copy;
    const TRectD viewport = NestedViewport(*this, drawDat, sizeOverride, copy);
    return LayeredPaintBounds(
        *this, copy, clip, bounds, [&](const TDrawData &state, const TRect &c, TRect &b) {
            return ViewportBounds(*this, state, viewport, viewboxWH, aspect, overflowVisible, c, b);
        });
}

namespace {

/// The state a group, switch or use passes on to what it draws.
TDrawData GroupState(const TDrawData &drawState, const TBaseElement &el) {
    TDrawData copy = drawState;
    MergeDrawData(copy, &el);
    MergeFontInfo(copy, &el);
    return copy;
}

/// The child a switch draws (null when none; it may still be hidden).
TBaseElement *SwitchChoice(const TSwitchElement &sw) {
    for (const auto &child : sw.fChilds) {
        if (!child->fConditionsPass)
            continue;
        if (dynamic_cast<TShapeElement *>(child.get()) ||
            dynamic_cast<TImageElement *>(child.get()))
            return child.get();
    }
    return nullptr;
}

} // namespace

void TGroupElement::Draw(TPictura &image, const TDrawData &drawState) {
    // A filter may paint without any content (a flood over its region).
    if (fChilds.empty() && fDrawData->filterElRef.empty())
        return;
    DrawElementLayered(
        *this, image, GroupState(drawState, *this),
        [this](TPictura &target, const TDrawData &state) { DrawChildren(target, state); });
}

bool TGroupElement::PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) {
    bounds = {};
    if (fChilds.empty() && fDrawData->filterElRef.empty())
        return true;
    return LayeredPaintBounds(*this, GroupState(drawState, *this), clip, bounds);
}

bool TGroupElement::ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) {
    return ChildrenPaintBounds(state, clip, bounds);
}

void TSwitchElement::Draw(TPictura &image, const TDrawData &drawState) {
    // The switch passes its own attributes on as a group does; the first
    // child whose conditions hold is drawn.
    const TDrawData copy = GroupState(drawState, *this);
    TBaseElement *child = SwitchChoice(*this);
    if (child && child->fDrawData->visible)
        child->Draw(image, copy);
}

bool TSwitchElement::PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) {
    bounds = {};
    const TDrawData copy = GroupState(drawState, *this);
    TBaseElement *child = SwitchChoice(*this);
    return !child || !child->fDrawData->visible || child->PaintBounds(copy, clip, bounds);
}

// ---------------------------------------------------------------------------
// use
// ---------------------------------------------------------------------------

bool TUseElement::LeadsBackToItself() const {
    // Everything the target draws, following further use references once
    // each: a use found there (or an ancestor as the target) makes a cycle.
    std::vector<const TBaseElement *> stack{ResolveRef(fRefEl)};
    std::unordered_set<const TBaseElement *> seen;
    while (!stack.empty()) {
        const TBaseElement *el = stack.back();
        stack.pop_back();
        if (!el || !seen.insert(el).second)
            continue;
        if (el == this)
            return true;
        if (auto *use = dynamic_cast<const TUseElement *>(el))
            stack.push_back(use->ResolveRef(use->fRefEl));
        for (const auto &child : el->fChilds)
            stack.push_back(child.get());
    }
    return false;
}

TBaseElement *TUseElement::Target() const {
    // A use that would draw itself again, directly or through other uses,
    // is an error in SVG: it draws nothing. The answer is kept for the
    // drawing (the document does not change while it is drawn).
    auto &cycles = Drawing().UseCycles();
    auto it = cycles.find(this);
    if (it == cycles.end())
        it = cycles.emplace(this, LeadsBackToItself()).first;
    return it->second ? nullptr : ResolveRef(fRefEl);
}

namespace {

/// The state a use passes on: its own, one use deeper.
TDrawData UseState(TUseElement &use, const TDrawData &drawState) {
    TDrawData copy = drawState;
    copy.useEl = &use;
    copy.useDepth = drawState.useDepth + 1;
    return GroupState(copy, use);
}

/// x and y: they move the referenced content inside the use's own
/// coordinates.
TMatrixD UseOffset(const TUseElement &use, const TDrawData &st) {
    const double x = ResolveLength(use.elRectWH.left, st.bounds.Width(), st, 0);
    const double y = ResolveLength(use.elRectWH.top, st.bounds.Height(), st, 0);
    return TranslationMatrix(x, y);
}

void ApplyUseOffset(const TUseElement &use, TDrawData &st) {
    const TMatrixD offset = UseOffset(use, st);
    if (!MatIsIdentity(offset))
        MatPremultiply(offset, st.matrix);
}

/// A symbol drawn by `use`: its presentation attributes pass on to its
/// content (a transform on a symbol is not drawn: SVG 1.1 gives it none),
/// and the use's width and height win over its own. Returns the viewport.
TRectD SymbolViewport(const TUseElement &use, TSymbolElement &symbol, TDrawData &st) {
    const TMatrixD useMatrix = st.matrix;
    MergeDrawData(st, &symbol);
    MergeFontInfo(st, &symbol);
    st.matrix = useMatrix;
    const TRectD parent = st.bounds;
    const TValueRecWH &s = symbol.elRectWH;
    const TValue &w = use.elRectWH.width.IsValid() ? use.elRectWH.width : s.width;
    const TValue &h = use.elRectWH.height.IsValid() ? use.elRectWH.height : s.height;
    const double sx = ResolveLength(s.left, parent.Width(), st, 0);
    const double sy = ResolveLength(s.top, parent.Height(), st, 0);
    const double width = ResolveLength(w, parent.Width(), st, parent.Width());
    const double height = ResolveLength(h, parent.Height(), st, parent.Height());
    return TRectD(sx, sy, sx + width, sy + height);
}

/// The bounding box of what `use` draws of `ref`, in the use's user space
/// (x and y included); `useState` is the use's state.
TRectD UseContentBBox(TUseElement &use, TBaseElement &ref, const TDrawData &useState) {
    TDrawData st = useState;
    const TMatrixD offset = UseOffset(use, st);
    MatPremultiply(offset, st.matrix);
    // The content's space to the use's: a viewport's view box mapping for a
    // symbol or an svg, else the element's own transform.
    TMatrixD toUse = ref.fDrawData->matrix;
    TDrawData inner = st;
    if (auto *symbol = dynamic_cast<TSymbolElement *>(&ref)) {
        const TRectD viewport = SymbolViewport(use, *symbol, inner);
        if (!ViewportMatrix(viewport, symbol->viewboxWH, symbol->aspect, toUse))
            return {};
    } else if (auto *svg = dynamic_cast<TSvgElement *>(&ref)) {
        const TRectD viewport = NestedViewport(*svg, st, &use.elRectWH, inner);
        if (!ViewportMatrix(viewport, svg->viewboxWH, svg->aspect, toUse))
            return {};
    }
    inner.matrix = MatMul(toUse, st.matrix);
    TRectD box = ElementBBox(ref, inner);
    MatApply(MatMul(toUse, offset), box);
    return box;
}

TContentBounds SymbolBounds(TSymbolElement &symbol, const TRectD &viewport) {
    return [&symbol, viewport](const TDrawData &state, const TRect &clip, TRect &bounds) {
        return ViewportBounds(symbol, state, viewport, symbol.viewboxWH, symbol.aspect,
                              symbol.overflowVisible, clip, bounds);
    };
}

} // namespace

void TUseElement::Draw(TPictura &image, const TDrawData &drawState) {
    TSvgReader *reader = fSvgReader;
    if (!reader)
        return;
    reader->CountElementDraw();
    TBaseElement *ref = Target();
    if (!ref || !ref->fConditionsPass)
        return;
    auto &active = ActiveUses();
    if (std::find(active.begin(), active.end(), this) != active.end())
        return; // reached again through its own content: cut the loop here
    if (drawState.useDepth >= kMaxUseDepth)
        throw EVexaError("Too many nested use references (more than " +
                         std::to_string(kMaxUseDepth) + ")");
    TUseStackGuard guard(active, this);
    // The same element drawn again does about the same work: a fan-out of
    // uses ends as soon as the next drawing cannot fit, not halfway into it.
    TWorkBudget &budget = reader->Budget();
    budget.CheckRepeat(ref);
    const TWorkUse before = budget.Use();

    // The use is composited as a whole; x and y act inside its layer.
    DrawElementLayered(
        *this, image, UseState(*this, drawState),
        [this, ref](TPictura &layer, const TDrawData &layerState) {
            TDrawData st = layerState;
            // context-fill and context-stroke inside refer to the use's paint,
            // in its user space.
            st.context = ContextPaintOf(layerState, [this, ref, &layerState] {
                return UseContentBBox(*this, *ref, layerState);
            });
            ApplyUseOffset(*this, st);
            if (auto *symbol = dynamic_cast<TSymbolElement *>(ref)) {
                const TRectD viewport = SymbolViewport(*this, *symbol, st);
                // The symbol's own opacity, clip path, mask and filter act on its
                // content as a whole.
                DrawElementLayered(
                    *symbol, layer, st,
                    [&](TPictura &target, const TDrawData &symbolState) {
                        DrawViewport(target, symbolState, viewport, symbol->viewboxWH,
                                     symbol->aspect, symbol->overflowVisible,
                                     [symbol](TPictura &t, const TDrawData &state) {
                                         symbol->DrawChildren(t, state);
                                     });
                    },
                    SymbolBounds(*symbol, viewport));
                return;
            }
            if (!ref->fDrawData->visible)
                return;
            if (auto *svg = dynamic_cast<TSvgElement *>(ref)) {
                svg->DrawAsViewport(layer, st, &elRectWH);
                return;
            }
            if (dynamic_cast<TShapeElement *>(ref) || dynamic_cast<TImageElement *>(ref))
                ref->Draw(layer, st);
        });
    budget.RememberCost(ref, before);
}

bool TUseElement::TargetBounds(const TDrawData &drawState, TRectD &bounds) {
    // As Draw places the target; the use's own transform is in the state
    // already.
    TBaseElement *ref = Target();
    if (!ref || !ref->fConditionsPass || drawState.useDepth >= kMaxUseDepth)
        return false;
    TDrawData st = drawState;
    st.useDepth = drawState.useDepth + 1;
    const double x = ResolveLength(elRectWH.left, st.bounds.Width(), st, 0);
    const double y = ResolveLength(elRectWH.top, st.bounds.Height(), st, 0);
    // place: the target's coordinates into the use's.
    TMatrixD place = TranslationMatrix(x, y);
    MatPremultiply(place, st.matrix);
    TRectD r;
    if (auto *symbol = dynamic_cast<TSymbolElement *>(ref)) {
        const TRectD viewport = SymbolViewport(*this, *symbol, st);
        TMatrixD content;
        if (!EnterViewport(st, viewport, symbol->viewboxWH, symbol->aspect, &content) ||
            !ElementGeometryBounds(*symbol, st, r))
            return false;
        place = MatMul(content, place);
    } else if (ref->fDrawData->visible && dynamic_cast<TShapeElement *>(ref) &&
               !dynamic_cast<TSvgElement *>(ref)) {
        MatPremultiply(ref->fDrawData->matrix, st.matrix);
        if (!ElementGeometryBounds(*ref, st, r))
            return false;
        place = MatMul(ref->fDrawData->matrix, place);
    } else {
        return false;
    }
    MatApply(place, r);
    bounds = r;
    return true;
}

bool TUseElement::PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) {
    // As Draw.
    bounds = {};
    TSvgReader *reader = fSvgReader;
    TBaseElement *ref = reader ? Target() : nullptr;
    if (!ref || !ref->fConditionsPass)
        return true;
    auto &active = ActiveUses();
    if (std::find(active.begin(), active.end(), this) != active.end())
        return true;
    if (drawState.useDepth >= kMaxUseDepth)
        return false;
    TUseStackGuard guard(active, this);
    return LayeredPaintBounds(*this, UseState(*this, drawState), clip, bounds);
}

bool TUseElement::ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) {
    // As the content Draw gives its layer.
    bounds = {};
    TBaseElement *ref = Target();
    if (!ref)
        return true;
    TDrawData st = state;
    // Bounds do not depend on the space the context's paint is drawn in.
    st.context = ContextPaintOf(state, [] { return TRectD{}; });
    ApplyUseOffset(*this, st);
    if (auto *symbol = dynamic_cast<TSymbolElement *>(ref)) {
        const TRectD viewport = SymbolViewport(*this, *symbol, st);
        return LayeredPaintBounds(*symbol, st, clip, bounds, SymbolBounds(*symbol, viewport));
    }
    if (!ref->fDrawData->visible)
        return true;
    if (auto *svg = dynamic_cast<TSvgElement *>(ref))
        return svg->ViewportPaintBounds(st, &elRectWH, clip, bounds);
    if (dynamic_cast<TShapeElement *>(ref) || dynamic_cast<TImageElement *>(ref))
        return ref->PaintBounds(st, clip, bounds);
    return true;
}

void TUseElement::BuildPaths(const TDrawData &drawState) {
    TShapeGeometry &g = Geometry();
    // Rebuilt on every request: the referenced geometry depends on the
    // state it is asked for.
    g.closed.clear();
    g.open.clear();
    auto *shape = dynamic_cast<TShapeElement *>(Target());
    if (!shape || !fSvgReader)
        return;
    auto &active = ActiveUses();
    if (std::find(active.begin(), active.end(), this) != active.end() ||
        drawState.useDepth >= kMaxUseDepth)
        return;
    TUseStackGuard guard(active, this);
    TDrawData state = drawState;
    state.useDepth = drawState.useDepth + 1;
    shape->EnsurePaths(state);
    TMatrixD m = shape->fDrawData->matrix;
    const double x = ResolveLength(elRectWH.left, state.bounds.Width(), state, 0);
    const double y = ResolveLength(elRectWH.top, state.bounds.Height(), state, 0);
    m = MatMul(m, TranslationMatrix(x, y));
    g.closed = TransformPathsCopy(shape->Geometry().closed, m);
    g.open = TransformPathsCopy(shape->Geometry().open, m);
    g.built = true;
}

// ---------------------------------------------------------------------------
// Geometry cache keyed by its drawing context
// ---------------------------------------------------------------------------

void TShapeElement::EnsurePaths(const TDrawData &drawState) {
    TPathsKey key;
    key.bounds = drawState.bounds;
    key.fontSize = drawState.fontInfo.size;
    MatGetScale(drawState.matrix, key.sx, key.sy);
    TShapeGeometry &g = Geometry();
    if (g.built && !(key == g.key))
        g = TShapeGeometry{};
    g.key = key;
    BuildPaths(drawState);
}

// ---------------------------------------------------------------------------
// transform-origin
// ---------------------------------------------------------------------------

void ReadTransformOrigin(std::string_view text, TValuePt &origin) {
    TValue v[2];
    int axis[2] = {-1, -1}; // 0: only x, 1: only y, -1: either
    int n = 0;
    for (const UTF8String &word : SplitOnBlanks(text)) {
        if (n == 2)
            break; // a third value (z) has no meaning in two dimensions
        switch (GetHash(word)) {
        case H("left"):
            v[n].SetValue(0, utPercent), axis[n] = 0;
            break;
        case H("right"):
            v[n].SetValue(100, utPercent), axis[n] = 0;
            break;
        case H("top"):
            v[n].SetValue(0, utPercent), axis[n] = 1;
            break;
        case H("bottom"):
            v[n].SetValue(100, utPercent), axis[n] = 1;
            break;
        case H("center"):
            v[n].SetValue(50, utPercent);
            break;
        default: {
            const char *c = word.data();
            if (!ReadNumberAndUnit(c, word.data() + word.size(), false, v[n]) ||
                c != word.data() + word.size())
                return;
        }
        }
        ++n;
    }
    if (n == 0)
        return;
    TValue centre;
    centre.SetValue(50, utPercent);
    if (n == 1) {
        origin.X = axis[0] == 1 ? centre : v[0];
        origin.Y = axis[0] == 1 ? v[0] : centre;
        return;
    }
    const bool swap = axis[0] == 1 || axis[1] == 0;
    origin.X = swap ? v[1] : v[0];
    origin.Y = swap ? v[0] : v[1];
}

void TBaseElement::ApplyTransformOrigin() {
    if (MatIsIdentity(fDrawData->matrix))
        return;
    // The root of a document has a box of its own, so its transform turns
    // about the middle of its viewport unless told otherwise (as browsers
    // do); every other element turns about the origin of its user space.
    auto *root = dynamic_cast<TSvgElement *>(this);
    if (root && fParent)
        root = nullptr;
    TValuePt origin;
    origin.Init();
    if (fXmlEl)
        for (const TSvgAttrib &a : fXmlEl->attribs)
            if (a.hash == GetHash("transform-origin"))
                ReadTransformOrigin(a.value, origin);
    if (!origin.IsValid()) {
        if (!root)
            return;
        origin.X.SetValue(50, utPercent);
        origin.Y.SetValue(50, utPercent);
    }
    // Percentages refer to the document's view box; the root's own transform
    // acts on its viewport, whose width and height they then refer to.
    TRectD ref;
    if (root) {
        const TPointD size = RootViewportSize(*root);
        ref = TRectD(0, 0, size.X, size.Y);
    } else if (fSvgReader && fSvgReader->RootElement()) {
        const TSvgElement *top = fSvgReader->RootElement();
        if (!top->viewboxWH.IsEmpty()) {
            ref = top->viewboxWH.RectD();
        } else {
            const TPointD size = RootViewportSize(*top);
            ref = TRectD(0, 0, size.X, size.Y);
        }
    }
    const double ox = origin.X.GetValue(ref.Width(), 0);
    const double oy = origin.Y.GetValue(ref.Height(), 0);
    if (ox == 0 && oy == 0)
        return;
    TMatrixD &m = fDrawData.Edit().matrix;
    m = MatMul(MatMul(TranslationMatrix(-ox, -oy), m), TranslationMatrix(ox, oy));
}

} // namespace vexa
