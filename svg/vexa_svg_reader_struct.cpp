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
void DrawClipped(TSvgReader *reader, TPictura &image, TDrawData state, TPathD clip,
                 F &&drawContent) {
    const TRect rect = IntersectRect(IntBoundsOfPaths(TPathsD{clip}), image.GetBounds());
    if (rect.IsEmpty())
        return;
    TPictura layer(rect.Width(), rect.Height());
    layer.SetAntiAliased(image.AntiAliased());
    layer.SetCoverageRule(image.CoverageRule());
    state.matrix = MatMul(state.matrix, TranslationMatrix(-rect.Left, -rect.Top));
    for (TPointD &pt : clip) {
        pt.X -= rect.Left;
        pt.Y -= rect.Top;
    }
    drawContent(layer, state);
    ClearOutsidePaths(layer, TPathsD{clip}, frNonZero, layer.GetBounds(),
                      reader ? reader->fCustomRendererCache.get() : nullptr);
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
template <class F>
void DrawViewport(TBaseElement *el, TPictura &image, TDrawData state, const TRectD &viewport,
                  const TRectWH &viewBox, const TPreserveAspect &aspect, bool overflowVisible,
                  F &&drawContent) {
    if (!(viewport.Width() > 0) || !(viewport.Height() > 0))
        return; // a zero-sized viewport disables drawing of its content
    const TMatrixD outer = state.matrix;
    TRectWH content = viewBox;
    if (content.IsEmpty())
        content = {0, 0, viewport.Width(), viewport.Height()};
    MatPremultiply(ViewBoxToViewportMatrix(content, viewport, aspect), state.matrix);
    state.bounds = content.RectD();
    if (overflowVisible) {
        drawContent(image, state);
        return;
    }
    DrawClipped(el->fSvgReader, image, state, DevicePolygon(viewport, outer), drawContent);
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

std::vector<const TBaseElement *> &ActiveUses(TSvgReader *reader) {
    return reader->fActiveUses;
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

void TSvgElement::Draw(TPictura &image, const TDrawData &drawDat) {
    if (!fParent) { // the root: DrawImage has set up its state
        DrawElementLayered(*this, image, drawDat, [this](TPictura &target, const TDrawData &state) {
            DrawChildren(target, state);
        });
        return;
    }
    DrawAsViewport(image, drawDat, nullptr);
}

void TSvgElement::DrawAsViewport(TPictura &image, const TDrawData &drawDat,
                                 const TValueRecWH *sizeOverride) {
    TDrawData copy = drawDat;
    MergeDrawData(copy, this);
    MergeFontInfo(copy, this);
    if (copy.fillRule == frNegative)
        copy.fillRule = frNonZero;
    const TRectD parent = copy.bounds;
    TValue w = elRectWH.width, h = elRectWH.height;
    if (sizeOverride && sizeOverride->width.IsValid())
        w = sizeOverride->width;
    if (sizeOverride && sizeOverride->height.IsValid())
        h = sizeOverride->height;
    const double x = ResolveLength(elRectWH.left, parent.Width(), copy, 0);
    const double y = ResolveLength(elRectWH.top, parent.Height(), copy, 0);
    const double width = ResolveLength(w, parent.Width(), copy, parent.Width());
    const double height = ResolveLength(h, parent.Height(), copy, parent.Height());
    const TRectD viewport(x, y, x + width, y + height);
    DrawElementLayered(*this, image, copy, [&](TPictura &layer, const TDrawData &layerState) {
        DrawViewport(
            this, layer, layerState, viewport, viewboxWH, aspect, overflowVisible,
            [this](TPictura &target, const TDrawData &state) { DrawChildren(target, state); });
    });
}

void TGroupElement::Draw(TPictura &image, const TDrawData &drawState) {
    // A filter may paint without any content (a flood over its region).
    if (fChilds.empty() && fDrawData.filterElRef.empty())
        return;
    TDrawData copy = drawState;
    MergeDrawData(copy, this);
    MergeFontInfo(copy, this);
    if (copy.fillRule == frNegative)
        copy.fillRule = frNonZero;
    DrawElementLayered(*this, image, copy, [this](TPictura &target, const TDrawData &state) {
        DrawChildren(target, state);
    });
}

void TSwitchElement::Draw(TPictura &image, const TDrawData &drawState) {
    // The switch passes its own attributes on as a group does; the first
    // child whose conditions hold is drawn.
    TDrawData copy = drawState;
    MergeDrawData(copy, this);
    MergeFontInfo(copy, this);
    if (copy.fillRule == frNegative)
        copy.fillRule = frNonZero;
    for (const auto &child : fChilds) {
        if (!child->fConditionsPass)
            continue;
        const bool drawable = dynamic_cast<TShapeElement *>(child.get()) ||
                              dynamic_cast<TImageElement *>(child.get());
        if (!drawable)
            continue;
        if (child->fDrawData.visible)
            child->Draw(image, copy);
        break;
    }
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
    // is an error in SVG: it draws nothing. The answer is kept, the
    // document does not change after loading.
    if (fCycle < 0)
        fCycle = LeadsBackToItself() ? 1 : 0;
    return fCycle ? nullptr : ResolveRef(fRefEl);
}

void TUseElement::Draw(TPictura &image, const TDrawData &drawState) {
    TSvgReader *reader = fSvgReader;
    if (!reader)
        return;
    reader->CountElementDraw();
    TBaseElement *ref = Target();
    if (!ref || !ref->fConditionsPass)
        return;
    auto &active = ActiveUses(reader);
    if (std::find(active.begin(), active.end(), this) != active.end())
        return; // reached again through its own content: cut the loop here
    if (drawState.useDepth >= kMaxUseDepth)
        throw EVexaError("Too many nested use references (more than " +
                         std::to_string(kMaxUseDepth) + ")");
    TUseStackGuard guard(active, this);

    callerUse = drawState.useEl;
    TDrawData copy = drawState;
    copy.useEl = this;
    copy.useDepth = drawState.useDepth + 1;
    MergeDrawData(copy, this);
    MergeFontInfo(copy, this);
    if (copy.fillRule == frNegative)
        copy.fillRule = frNonZero;
    // The use is composited as a whole; x and y act inside its layer.
    DrawElementLayered(
        *this, image, copy, [this, ref](TPictura &layer, const TDrawData &layerState) {
            TDrawData st = layerState;
            // context-fill and context-stroke inside refer to the use's paint.
            TContextPaintScope context(st);
            // x and y move the referenced content inside the use's own coordinates.
            const double x = ResolveLength(elRectWH.left, st.bounds.Width(), st, 0);
            const double y = ResolveLength(elRectWH.top, st.bounds.Height(), st, 0);
            if (x != 0 || y != 0)
                MatPremultiply(TranslationMatrix(x, y), st.matrix);

            if (auto *symbol = dynamic_cast<TSymbolElement *>(ref)) {
                // The symbol's presentation attributes pass on to its content; a
                // transform on a symbol is not drawn (SVG 1.1 gives it none).
                const TMatrixD useMatrix = st.matrix;
                MergeDrawData(st, symbol);
                MergeFontInfo(st, symbol);
                st.matrix = useMatrix;
                const TRectD parent = st.bounds;
                const TValueRecWH &s = symbol->elRectWH;
                const TValue &w = elRectWH.width.IsValid() ? elRectWH.width : s.width;
                const TValue &h = elRectWH.height.IsValid() ? elRectWH.height : s.height;
                const double sx = ResolveLength(s.left, parent.Width(), st, 0);
                const double sy = ResolveLength(s.top, parent.Height(), st, 0);
                const double width = ResolveLength(w, parent.Width(), st, parent.Width());
                const double height = ResolveLength(h, parent.Height(), st, parent.Height());
                const TRectD viewport(sx, sy, sx + width, sy + height);
                // The symbol's own opacity, clip path, mask and filter act on its
                // content as a whole.
                DrawElementLayered(
                    *symbol, layer, st, [&](TPictura &target, const TDrawData &symbolState) {
                        DrawViewport(this, target, symbolState, viewport, symbol->viewboxWH,
                                     symbol->aspect, symbol->overflowVisible,
                                     [symbol](TPictura &t, const TDrawData &state) {
                                         symbol->DrawChildren(t, state);
                                     });
                    });
                return;
            }
            if (!ref->fDrawData.visible)
                return;
            if (auto *svg = dynamic_cast<TSvgElement *>(ref)) {
                svg->DrawAsViewport(layer, st, &elRectWH);
                return;
            }
            if (dynamic_cast<TShapeElement *>(ref) || dynamic_cast<TImageElement *>(ref))
                ref->Draw(layer, st);
        });
}

void TUseElement::BuildPaths(const TDrawData &drawState) {
    // Rebuilt on every request: the referenced geometry depends on the
    // state it is asked for.
    drawPathsC.clear();
    drawPathsO.clear();
    auto *shape = dynamic_cast<TShapeElement *>(Target());
    if (!shape || !fSvgReader)
        return;
    auto &active = ActiveUses(fSvgReader);
    if (std::find(active.begin(), active.end(), this) != active.end() ||
        drawState.useDepth >= kMaxUseDepth)
        return;
    TUseStackGuard guard(active, this);
    TDrawData state = drawState;
    state.useDepth = drawState.useDepth + 1;
    shape->EnsurePaths(state);
    TMatrixD m = shape->fDrawData.matrix;
    const double x = ResolveLength(elRectWH.left, state.bounds.Width(), state, 0);
    const double y = ResolveLength(elRectWH.top, state.bounds.Height(), state, 0);
    m = MatMul(m, TranslationMatrix(x, y));
    drawPathsC = TransformPathsCopy(shape->drawPathsC, m);
    drawPathsO = TransformPathsCopy(shape->drawPathsO, m);
    pathsLoaded = true;
}

// ---------------------------------------------------------------------------
// Geometry cache keyed by its drawing context
// ---------------------------------------------------------------------------

void TShapeElement::EnsurePaths(const TDrawData &drawState) {
    TPathsKey key;
    key.bounds = drawState.bounds;
    key.fontSize = drawState.fontInfo.size;
    MatGetScale(drawState.matrix, key.sx, key.sy);
    if (pathsLoaded && !(key == fPathsKey)) {
        drawPathsC.clear();
        drawPathsO.clear();
        pathsLoaded = false;
    }
    fPathsKey = key;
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
    if (!transformOrigin.IsValid() || MatIsIdentity(fDrawData.matrix))
        return;
    // Percentages refer to the document's view box.
    TRectD ref;
    if (fSvgReader && fSvgReader->RootElement()) {
        const TSvgElement *root = fSvgReader->RootElement();
        if (!root->viewboxWH.IsEmpty()) {
            ref = root->viewboxWH.RectD();
        } else {
            const TValue w = root->Width(), h = root->Height();
            ref = TRectD(0, 0, w.IsValid() ? w.GetValue(300, 0) : 300,
                         h.IsValid() ? h.GetValue(150, 0) : 150);
        }
    }
    const double ox = transformOrigin.X.GetValue(ref.Width(), 0);
    const double oy = transformOrigin.Y.GetValue(ref.Height(), 0);
    if (ox == 0 && oy == 0)
        return;
    fDrawData.matrix =
        MatMul(MatMul(TranslationMatrix(-ox, -oy), fDrawData.matrix), TranslationMatrix(ox, oy));
}

} // namespace vexa
