// Text elements: text, tspan and textPath laid out into glyph outlines and
// painted like shapes, and text areas wrapped into their rectangle.
//
// A text element is laid out at every drawing from that drawing's state, so a
// text reused with another font size or transform is never drawn with an old
// layout. The layout follows SVG's model: the characters of all descendants
// form one string; absolutely positioned characters start text chunks; each
// chunk is split into bidirectional runs and font runs, shaped, spaced,
// positioned (x, y, dx, dy, rotate), anchored, and optionally set along a
// path. Every text node keeps its own fill and stroke.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "raster/vexa_image_draw.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_path.h"
#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_text_bands.h"
#include "svg/vexa_svg_reader_text_path.h"
#include "svg/vexa_svg_reader_text_style.h"
#include "text/vexa_text_shaper.h"

namespace vexa {

namespace {

constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

/// One text node with its state.
struct TRun {
    TBaseElement *el = nullptr;
    TDrawData state;
    TTextStyleCtx style;
    TTextFont *font = nullptr;
    /// Baseline shifts of the enclosing elements: kind and amount in pixels.
    std::vector<std::pair<uint8_t, double>> shifts;
    uint8_t alignmentBaseline = blNone;
    int32_t decoOwner[3] = {-1, -1, -1};
    int32_t textPath = -1;
    /// Resolved, in pixels down from the pen's baseline: the alignment of
    /// the glyphs (turns with a rotated glyph) and the baseline shift (moves
    /// the point the glyph turns about).
    double alignDy = 0, shiftDy = 0;
    bool alignSet = false; ///< a baseline was asked for (vertical text: else central)
};

struct TCharRec {
    char32_t cp = 0;
    int32_t run = 0;
    bool hasX = false, hasY = false, hasDx = false, hasDy = false, hasRot = false;
    double x = 0, y = 0, dx = 0, dy = 0, rot = 0;
};

struct TPosElement {
    TBaseElement *el = nullptr;
    size_t start = 0, end = 0;
    double fontSize = 16;
};

struct TPathRef {
    TTextPathElement *el = nullptr;
    TDrawData state;
    double fontSize = 16;
    TPathWalker walker;
    double startOffset = 0; ///< resolved against the path's length
    bool stretch = false;   ///< method="stretch": glyphs bend along the path
};

struct TCluster {
    size_t charIdx = 0;
    int32_t run = 0;
    TTextFont *font = nullptr;
    double scale = 1; ///< font units to pixels
    std::vector<TShapedGlyph> glyphs;
    double advance = 0, width = 0;
    double stretchX = 1; ///< lengthAdjust="spacingAndGlyphs"
    /// In vertical text: set upright, shaped top to bottom (its glyphs
    /// advance down from the vertical origin on the line's middle).
    bool upright = false;
    /// The frame of the line at this cluster (x along the line from the
    /// cluster's start, y down from the alphabetic baseline) for its box and
    /// decorations; the glyphs' own transform unless they stand upright.
    TAff lineFrame;
    bool visible = true;
    TAff transform;
    /// method="stretch": the outline is bent along this path instead, from
    /// `bendStart` on, after `bendLocal` (its frame with x along the path).
    const TPathWalker *bend = nullptr;
    double bendStart = 0;
    TAff bendLocal;
};

/// Where a glyph of a cluster goes: painted in the text's fill and stroke
/// (plain glyphs and the foreground layers of colour glyphs), a layer of a
/// colour glyph in its own colour, or a bitmap glyph.
enum TGlyphPart : uint8_t { gpFill, gpLayer, gpBitmap };

/// A glyph painted in the text's fill and stroke, at (ox, oy) in its
/// cluster's frame.
struct TFillGlyph {
    uint32_t cluster = 0;
    uint16_t glyph = 0;
    double ox = 0, oy = 0;
};

/// Runs of more than this many glyphs are painted in bands that share no
/// row of pixels (one fill of them all draws the same), so that the
/// flattened outlines of a long text are never held at once. A band holds a
/// quarter of that at least before it may end.
thread_local size_t tBatchGlyphs = 1024;

bool IsWordSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F ||
           c == 0x1091F;
}

TArrayOfDouble LengthList(const TBaseElement *el, uint32_t attrHash, double fontSize,
                          double percentOf, bool &present) {
    TArrayOfDouble list;
    present = false;
    const UTF8String *value = el->fXmlEl ? el->fXmlEl->FindAttribValue(attrHash) : nullptr;
    if (!value)
        return list;
    present = true;
    const char *c = value->data();
    const char *end = c + value->size();
    double v = 0;
    TUnitType unit = utNumber;
    while (ReadNumberAndUnit(c, end, true, v, unit)) {
        TValue tv;
        tv.SetValue(v, unit);
        list.push_back(LengthPx(tv, fontSize, percentOf));
    }
    return list;
}

/// startOffset in user units: a length, or a percentage of the path.
double StartOffset(const TPathRef &ref) {
    const UTF8String *so =
        ref.el->fXmlEl ? ref.el->fXmlEl->FindAttribValue(H("startOffset")) : nullptr;
    if (!so)
        return 0;
    const char *c = so->data();
    double v = 0;
    TUnitType unit = utNumber;
    if (!ReadNumberAndUnit(c, c + so->size(), false, v, unit))
        return 0;
    TValue tv;
    tv.SetValue(v, unit);
    return LengthPx(tv, ref.fontSize, ref.walker.Length());
}

/// A list of plain numbers (rotate); empty when any item is not a plain
/// number: an angle with a unit makes the whole list invalid.
TArrayOfDouble PlainNumberList(std::string_view v) {
    const char *c = v.data();
    const char *end = c + v.size();
    TArrayOfDouble list;
    double value = 0;
    TUnitType unit = utNumber;
    while (ReadNumberAndUnit(c, end, true, value, unit)) {
        if (unit != utNumber)
            return {};
        list.push_back(value);
    }
    while (c < end && (static_cast<unsigned char>(*c) <= 32 || *c == ','))
        ++c;
    return c == end ? list : TArrayOfDouble{};
}

/// The whole layout of one text element for one drawing.
class TTextLayout {
public:
    /// `forPainting` false: laid out for bounds only, its glyphs not
    /// counted as work (the drawing that follows counts them).
    TTextLayout(TTextElement *text, const TDrawData &state, bool forPainting = true)
        : fText(text), fCountGlyphs(forPainting) {
        ViewportSize(text, fViewW, fViewH);
        TTextStyleCtx root;
        // The inherited font properties above the text element.
        // A text drawn through a use element inherits from the use element
        // and its ancestors, not from where the text is defined.
        std::vector<const TBaseElement *> above;
        for (const TBaseElement *p = state.useEl ? state.useEl : text->fParent; p; p = p->fParent)
            above.push_back(p);
        // Decorations declared above the text element reach it too. They
        // are painted in the fill and stroke of the text element, the
        // outermost text box they propagate to (a group is no text box of
        // its own); decorations declared on the text element or inside it
        // are painted in the declaring element's fill and stroke.
        TDrawData textState = state;
        textState.clipElRef.clear();
        textState.maskElRef.clear();
        textState.filterElRef.clear();
        for (auto it = above.rbegin(); it != above.rend(); ++it) {
            root = ResolveStyle(root, *it);
            InheritableBidi(*it);
            if (const uint8_t deco = (*it)->fDrawData->fontInfo.text.decoration) {
                fChain.push_back({const_cast<TBaseElement *>(*it), int32_t(fDecoStates.size()),
                                  deco, root.fontSize});
                fDecoStates.push_back(textState);
            }
        }
        fRootStyle = root;
        fAncestorDecos = fChain.size();
        Collect(text, state, root, true);
        // A trailing collapsible space is dropped.
        if (!fChars.empty() && fChars.back().cp == U' ' && !fRuns[fChars.back().run].style.preserve)
            fChars.pop_back();
        for (TPosElement &p : fPosEls)
            p.end = std::min(p.end, fChars.size());
        for (TBidiSpan &b : fBidiSpans)
            b.end = std::min(b.end, fChars.size());
        ApplyPositions();
        ResolveRuns();
        LayoutChunks();
    }

    void Paint(TPictura &image);
    /// Moves the layout from the device space of `from` (the state it was
    /// laid out with) to that of `to` when they differ by whole pixels (a
    /// layer's origin): the glyphs stay where they are in the text's space.
    /// False when they differ otherwise.
    bool MoveDevice(const TDrawData &from, const TDrawData &to);
    TRectD Bounds() const { return fBounds; }
    /// The box, in the text's units, of everything the text paints: glyph
    /// ink, widened by the strokes, and decorations; false when nothing.
    bool InkBounds(TRectD &box);
    const std::vector<TTextCharPlacement> &Placements() const { return fPlacements; }

private:
    void Collect(TBaseElement *el, const TDrawData &parentState, const TTextStyleCtx &parentStyle,
                 bool isText);
    void AppendText(TBaseElement *runEl, const UTF8String &text, const TDrawData &state,
                    const TTextStyleCtx &style);
    void CollectTref(TBaseElement *tref, const TDrawData &parentState,
                     const TTextStyleCtx &parentStyle);
    /// unicode-bidi of an element: sets the value "inherit" takes below it
    /// and returns it.
    TBidiKind InheritableBidi(const TBaseElement *el);
    /// Opens the span of characters of an element inside the text that its
    /// unicode-bidi asks for (an index into fBidiSpans; npos for "normal");
    /// CloseBidi ends it after the element's characters.
    size_t OpenBidi(const TBaseElement *el, bool rtl);
    void CloseBidi(size_t span, TBidiKind saved);
    void ApplyPositions();
    void ResolveRuns();
    void LayoutChunks();
    /// `baseRtl` receives the base direction the chunk was ordered in.
    std::vector<TCluster> ShapeChunk(size_t start, size_t end, bool vertical, bool &baseRtl);
    void ApplySpacing(std::vector<TCluster> &clusters);
    void ApplyLengthAdjust(std::vector<TCluster> &clusters, size_t start, size_t end);
    TPointD PlaceLinear(std::vector<TCluster> &clusters, TPointD pen, uint8_t anchor,
                        bool vertical);
    /// A cluster of vertical text in the frame of its line: the line's middle
    /// on x = 0, the cluster starting at y = 0; sets its line frame there.
    TAff VerticalFrame(TCluster &cl) const;
    /// The metrics the line of a cluster is made of (its box and
    /// decorations): those of its text's own font, which fallback glyphs in
    /// it share, and their scale.
    const TTextFontMetrics &LineMetrics(const TCluster &cl, double &scale) const;
    TPointD PlaceOnPath(std::vector<TCluster> &clusters, const TPathRef &path, double &along,
                        double &across, uint8_t anchor, bool vertical);
    void EmitClusters(std::vector<TCluster> &clusters);
    /// Calls f(part, glyph, colour, ox, oy, bitmap) for every glyph of a
    /// cluster in paint order, (ox, oy) its origin in the cluster's frame.
    template <typename F> void ForEachGlyph(const TCluster &cl, F &&f) const;
    /// The decoration line of kind `k` (0 under, 1 over, 2 through) under a
    /// cluster, in the text's space.
    TPathD DecoPath(const TCluster &cl, int k) const;
    void PaintDecos(TPictura &image, size_t run, bool through);
    void PaintFillGlyphs(TPictura &image, size_t run);
    void PaintColorGlyphs(TPictura &image, size_t run);
    /// Paints `count` items with `st` as one fill and stroke would:
    /// `append(i, paths)` adds the outlines of item i and `box(i, r)` gives
    /// their box in the text's space (false: none). Past tBatchGlyphs items
    /// the items go in bands that share no row of pixels, and bands out of
    /// the image are left out.
    void PaintItems(TPictura &image, const TDrawData &st, size_t count,
                    const std::function<bool(size_t, TRectD &)> &box,
                    const std::function<void(size_t, TPathsD &)> &append);

    TTextElement *fText;
    bool fCountGlyphs = true;
    double fViewW = 100, fViewH = 100;
    TTextStyleCtx fRootStyle;
    std::vector<TRun> fRuns;
    std::vector<TCharRec> fChars;
    std::vector<TPosElement> fPosEls;
    std::vector<TPathRef> fPaths;
    std::vector<TDrawData> fDecoStates;
    /// Per element on the current chain: its decoration bits and state.
    struct TChainItem {
        TBaseElement *el;
        int32_t decoState;
        uint8_t decoBits;
        double fontSize;
    };
    std::vector<TChainItem> fChain;
    size_t fAncestorDecos = 0; ///< chain entries above the text element
    /// The bidirectional paragraph: the text element's direction and
    /// unicode-bidi, and the spans of the elements inside it.
    bool fParaRtl = false;
    TBidiKind fParaBidi = bkNormal;
    TBidiKind fCurBidi = bkNormal;
    std::vector<TBidiSpan> fBidiSpans;
    bool fLastSpace = true;
    int32_t fCurPath = -1;
    /// The clusters laid out and shown, and those of each run in paint
    /// order: the layout keeps glyph ids and places, never outlines.
    std::vector<TCluster> fClusters;
    std::vector<std::vector<uint32_t>> fRunClusters;
    TRectD fDecoBounds; ///< of the decoration lines, united into fBounds at the end
    std::vector<TTextCharPlacement> fPlacements;
    TRectD fBounds;
};

void TTextLayout::Collect(TBaseElement *el, const TDrawData &parentState,
                          const TTextStyleCtx &parentStyle, bool isText) {
    TDrawData state = parentState;
    if (!isText) {
        MergeDrawData(state, el);
        MergeFontInfo(state, el);
        // A transform on a tspan, textPath or link inside text is ignored.
        state.matrix = parentState.matrix;
    }
    TTextStyleCtx style = ResolveStyle(parentStyle, el);
    // writing-mode applies to the text element as a whole.
    if (!isText)
        style.vertical = parentStyle.vertical;
    // The text element is the paragraph: its direction is the base one.
    const TBidiKind savedBidi = fCurBidi;
    size_t bidiSpan = size_t(-1);
    if (isText) {
        fParaRtl = style.rtl;
        fParaBidi = InheritableBidi(el);
    } else {
        bidiSpan = OpenBidi(el, style.rtl);
    }
    const uint8_t deco = el->fDrawData->fontInfo.text.decoration;
    int32_t decoState = -1;
    if (deco) {
        decoState = int32_t(fDecoStates.size());
        fDecoStates.push_back(state);
    }
    fChain.push_back({el, decoState, deco, style.fontSize});
    const size_t posIdx = fPosEls.size();
    fPosEls.push_back({el, fChars.size(), fChars.size(), style.fontSize});
    for (const auto &child : el->fChilds) {
        TBaseElement *c = child.get();
        // Conditions (systemLanguage, ...) and display="none" leave a child
        // out of the text with all its characters.
        if (!c->fConditionsPass || c->fDrawData->fontInfo.text.displayNone == 1)
            continue;
        if (auto *path = dynamic_cast<TTextPathElement *>(c)) {
            if (!isText)
                continue; // a text path only belongs directly in a text element
            TDrawData ps = state;
            MergeDrawData(ps, path);
            MergeFontInfo(ps, path);
            TPathRef ref{path, ps, ResolveStyle(style, path).fontSize, TextPathLine(path, state)};
            // Blanks do not collapse across the end of a textPath: a blank
            // after it stays even when its own text ends in one. A textPath
            // without a usable path draws nothing, and only its own
            // characters drop out.
            if (!ref.walker.Usable()) {
                fLastSpace = false;
                continue;
            }
            ref.startOffset = StartOffset(ref);
            const UTF8String *method =
                path->fXmlEl ? path->fXmlEl->FindAttribValue(H("method")) : nullptr;
            ref.stretch = method && GetHash(TrimmedView(*method)) == H("stretch");
            const int32_t saved = fCurPath;
            fCurPath = int32_t(fPaths.size());
            fPaths.push_back(std::move(ref));
            Collect(path, state, style, false);
            fCurPath = saved;
            fLastSpace = false;
            continue;
        }
        if (c->fXmlEl && c->fXmlEl->hash == H("tref")) {
            CollectTref(c, state, style);
            continue;
        }
        if (c->fXmlEl && c->fXmlEl->hash == H("a")) {
            // A link inside text holds text like a tspan.
            Collect(c, state, style, false);
            continue;
        }
        auto *span = dynamic_cast<TTSpanElement *>(c);
        if (!span)
            continue;
        const bool isRun = span->fXmlEl && !span->fXmlEl->text.empty() && span->fChilds.empty();
        if (isRun)
            AppendText(span, span->fXmlEl->text, state, style);
        else if (span->fDrawData->visible || true)
            Collect(span, state, style, false);
    }
    fPosEls[posIdx].end = fChars.size();
    fChain.pop_back();
    CloseBidi(bidiSpan, savedBidi);
}

TBidiKind TTextLayout::InheritableBidi(const TBaseElement *el) {
    const int8_t v = el->fDrawData->fontInfo.text.unicodeBidi;
    if (v != TSvgTextStyle::kBidiInherit)
        fCurBidi = v < 0 ? bkNormal : TBidiKind(v);
    return fCurBidi;
}

size_t TTextLayout::OpenBidi(const TBaseElement *el, bool rtl) {
    if (InheritableBidi(el) == bkNormal)
        return size_t(-1);
    fBidiSpans.push_back({fChars.size(), fChars.size(), fCurBidi, rtl});
    return fBidiSpans.size() - 1;
}

void TTextLayout::CloseBidi(size_t span, TBidiKind saved) {
    if (span < fBidiSpans.size())
        fBidiSpans[span].end = fChars.size();
    fCurBidi = saved;
}

/// The character data of an element and its descendants (titles and
/// descriptions excepted), as a referencing tref takes it.
void GatherText(const TXmlEl *el, UTF8String &out) {
    if (el->hash == H("title") || el->hash == H("desc") || el->hash == H("tref"))
        return;
    if (!el->text.empty())
        out += el->text;
    for (const auto &child : el->childs)
        GatherText(child.get(), out);
}

void TTextLayout::CollectTref(TBaseElement *tref, const TDrawData &parentState,
                              const TTextStyleCtx &parentStyle) {
    const UTF8String *href = tref->fXmlEl->FindAttribValue(H("xlink:href"));
    if (!href)
        href = tref->fXmlEl->FindAttribValue(H("href"));
    TBaseElement *target = href ? tref->ResolveRef(*href) : nullptr;
    // Only SVG elements lend their text: an element of another namespace
    // keeps its prefix in its name.
    if (!target || !target->fXmlEl || target->fXmlEl->name.find(':') != std::string::npos)
        return;
    UTF8String text;
    GatherText(target->fXmlEl, text);
    if (text.empty())
        return;
    TDrawData state = parentState;
    MergeDrawData(state, tref);
    MergeFontInfo(state, tref);
    state.matrix = parentState.matrix;
    TTextStyleCtx style = ResolveStyle(parentStyle, tref);
    style.vertical = parentStyle.vertical;
    const uint8_t deco = tref->fDrawData->fontInfo.text.decoration;
    int32_t decoState = -1;
    if (deco) {
        decoState = int32_t(fDecoStates.size());
        fDecoStates.push_back(state);
    }
    fChain.push_back({tref, decoState, deco, style.fontSize});
    const size_t posIdx = fPosEls.size();
    fPosEls.push_back({tref, fChars.size(), fChars.size(), style.fontSize});
    const TBidiKind savedBidi = fCurBidi;
    const size_t bidiSpan = OpenBidi(tref, style.rtl);
    AppendText(tref, text, state, style);
    CloseBidi(bidiSpan, savedBidi);
    fPosEls[posIdx].end = fChars.size();
    fChain.pop_back();
}

void TTextLayout::AppendText(TBaseElement *runEl, const UTF8String &text, const TDrawData &state,
                             const TTextStyleCtx &style) {
    const UnicodeString u16 = Utf8ToUnicode(DecodeCharRefs(text));
    TRun run;
    run.el = runEl;
    run.state = state;
    run.style = style;
    run.textPath = fCurPath;
    // Baseline shifts and decorations come from the enclosing elements; the
    // text element itself takes part in decorations only.
    for (size_t i = 0; i < fChain.size(); ++i) {
        const TChainItem &item = fChain[i];
        const TSvgTextStyle &t = item.el->fDrawData->fontInfo.text;
        if (i > fAncestorDecos && t.baselineKind != 0) {
            const double amount =
                t.baselineKind == 4 ? LengthPx(t.baselineShift, item.fontSize, item.fontSize) : 0;
            run.shifts.emplace_back(t.baselineKind, amount);
        }
        for (int k = 0; k < 3; ++k)
            if (item.decoBits & (1 << k))
                run.decoOwner[k] = item.decoState;
    }
    // alignment-baseline is not inherited; "inherit" takes the parent's.
    for (size_t i = fChain.size(); i-- > 0;) {
        run.alignmentBaseline = fChain[i].el->fDrawData->fontInfo.text.alignmentBaseline;
        if (run.alignmentBaseline != TSvgTextStyle::kBaselineInherit)
            break;
    }
    if (run.alignmentBaseline == TSvgTextStyle::kBaselineInherit)
        run.alignmentBaseline = blNone;
    const int32_t runIdx = int32_t(fRuns.size());
    size_t added = 0;
    for (size_t i = 0; i < u16.size(); ++i) {
        char32_t cp = u16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 &&
            u16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        if (cp == U'\n' || cp == U'\r' || cp == U'\t')
            cp = U' ';
        if (!style.preserve && cp == U' ' && fLastSpace)
            continue;
        fLastSpace = cp == U' ';
        TCharRec rec;
        rec.cp = cp;
        rec.run = runIdx;
        fChars.push_back(rec);
        ++added;
    }
    fRuns.push_back(std::move(run));
}

void TTextLayout::ApplyPositions() {
    for (const TPosElement &p : fPosEls) {
        if (p.start >= p.end || dynamic_cast<TTextPathElement *>(p.el))
            continue;
        bool has = false;
        const TArrayOfDouble xs = LengthList(p.el, H("x"), p.fontSize, fViewW, has);
        const TArrayOfDouble ys = LengthList(p.el, H("y"), p.fontSize, fViewH, has);
        const TArrayOfDouble dxs = LengthList(p.el, H("dx"), p.fontSize, fViewW, has);
        const TArrayOfDouble dys = LengthList(p.el, H("dy"), p.fontSize, fViewH, has);
        TArrayOfDouble rots;
        if (const UTF8String *r =
                p.el->fXmlEl ? p.el->fXmlEl->FindAttribValue(H("rotate")) : nullptr)
            rots = PlainNumberList(*r);
        const bool hasRot = !rots.empty();
        for (size_t k = 0; k < p.end - p.start; ++k) {
            TCharRec &ch = fChars[p.start + k];
            if (k < xs.size()) {
                ch.hasX = true;
                ch.x = xs[k];
            }
            if (k < ys.size()) {
                ch.hasY = true;
                ch.y = ys[k];
            }
            if (k < dxs.size()) {
                ch.hasDx = true;
                ch.dx = dxs[k];
            }
            if (k < dys.size()) {
                ch.hasDy = true;
                ch.dy = dys[k];
            }
            if (hasRot) {
                ch.hasRot = true;
                ch.rot = rots[std::min(k, rots.size() - 1)];
            }
        }
    }
}

void TTextLayout::ResolveRuns() {
    for (TRun &run : fRuns) {
        TTextFontRequest req;
        req.families = run.style.families;
        if (req.families.empty())
            req.families.push_back("Times New Roman");
        req.weight = run.style.weight;
        req.italic = run.style.italic;
        req.stretch = run.style.stretch;
        req.obliqueAngle = run.style.obliqueAngle;
        req.variations = OpticalSizeAndSettings(run.style);
        run.font = TextFonts().Match(req);
        if (!run.font)
            continue;
        const TTextFontMetrics &m = run.font->Metrics();
        const double s = run.style.fontSize / m.unitsPerEm;
        // Baseline shift: positive values raise the text.
        double shift = 0;
        for (const auto &[kind, amount] : run.shifts) {
            if (kind == 2)
                shift -= m.subscriptYOffset * s;
            else if (kind == 3)
                shift += m.superscriptYOffset * s;
            else if (kind == 4)
                shift += amount;
        }
        uint8_t base = run.alignmentBaseline;
        if (base == blNone || base == blAuto || base == blBaseline)
            base = run.style.dominantBaseline;
        double dy = 0;
        const double ascent = m.ascent * s, descent = m.descent * s;
        switch (base) {
        case blBeforeEdge:
        case blTextBeforeEdge:
            dy = ascent;
            break;
        case blMiddle:
            dy = m.xHeight * s / 2;
            break;
        case blCentral:
            dy = (ascent - descent) / 2;
            break;
        case blAfterEdge:
        case blTextAfterEdge:
        case blIdeographic:
            dy = -descent;
            break;
        case blHanging:
            dy = ascent * 0.8;
            break;
        case blMathematical:
            dy = ascent * 0.5;
            break;
        default:
            break;
        }
        run.alignDy = dy;
        run.shiftDy = -shift;
        run.alignSet = base != blNone && base != blAuto;
    }
}

std::vector<TCluster> TTextLayout::ShapeChunk(size_t start, size_t end, bool vertical,
                                              bool &baseRtl) {
    std::vector<TCluster> clusters;
    const size_t n = end - start;
    std::u32string text(n, U' ');
    for (size_t i = 0; i < n; ++i)
        text[i] = fChars[start + i].cp;
    // Every chunk is a paragraph of the text element's direction; the
    // elements inside with a unicode-bidi keep their spans within it.
    TBidiParagraph para;
    para.rtl = fParaRtl;
    para.firstStrong = fParaBidi == bkPlaintext;
    if (fParaBidi == bkOverride || fParaBidi == bkIsolateOverride)
        para.spans.push_back({0, n, bkOverride, fParaRtl});
    for (const TBidiSpan &b : fBidiSpans) {
        const size_t s = std::max(b.start, start), e = std::min(b.end, end);
        if (s < e)
            para.spans.push_back({s - start, e - start, b.kind, b.rtl});
    }
    const std::vector<uint8_t> levels = BidiLevels(text, para, &baseRtl);
    // Font of every character: the run's font, or a fallback that has it.
    std::vector<TTextFont *> fonts(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        const TRun &run = fRuns[fChars[start + i].run];
        TTextFont *f = run.font;
        const char32_t cp = text[i];
        if (f && i > 0 && IsCombiningChar(cp) && fonts[i - 1] &&
            fChars[start + i - 1].run == fChars[start + i].run)
            f = fonts[i - 1];
        else if (f && cp > 32 && !IsCombiningChar(cp) &&
                 (!f->HasGlyph(cp) || IsEmojiPresentation(cp))) {
            if (TTextFont *fb = TextFonts().FallbackFor(cp, f))
                f = fb;
            else if (cp != 0xA0 && cp != 0xFEFF && !(cp >= 0x2000 && cp <= 0x200F) &&
                     fText->fSvgReader)
                // Drawn as the font's missing-glyph box, and said in the
                // conversion's log.
                fText->fSvgReader->NoteMissingChar(cp);
        } else if (!f && cp > 32 && fText->fSvgReader)
            fText->fSvgReader->NoteMissingChar(cp);
        fonts[i] = f;
    }
    // In vertical text, characters stand upright (CJK, full-width forms, and
    // brackets and dashes the font has a vertical form of) or lie sideways.
    std::vector<uint8_t> upright(n, 0);
    if (vertical) {
        for (size_t i = 0; i < n; ++i) {
            const char32_t cp = text[i];
            if (IsUprightInVerticalText(cp)) {
                upright[i] = 1;
            } else if (fonts[i] && IsUprightWithVerticalForm(cp)) {
                TShapeOptions opt;
                opt.vertical = true;
                const std::vector<TShapedGlyph> g = fonts[i]->Shape(text, i, 1, opt);
                upright[i] = g.size() == 1 && g[0].glyphIdx != fonts[i]->NominalGlyph(cp);
            } else if (i > 0 && IsCombiningChar(cp)) {
                upright[i] = upright[i - 1];
            }
        }
    }
    // Items: same level, script, font and shaping options (an override
    // can put several scripts on one level).
    const std::vector<int32_t> scripts = ScriptRuns(text);
    struct TItem {
        size_t s, e;
        uint8_t level;
    };
    std::vector<TItem> items;
    auto sameShaping = [&](size_t a, size_t b) {
        const TTextStyleCtx &x = fRuns[fChars[start + a].run].style;
        const TTextStyleCtx &y = fRuns[fChars[start + b].run].style;
        return fonts[a] == fonts[b] && levels[a] == levels[b] && scripts[a] == scripts[b] &&
               upright[a] == upright[b] && x.smallCaps == y.smallCaps && x.kerning == y.kerning &&
               (x.letterSpacing == 0) == (y.letterSpacing == 0);
    };
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && sameShaping(i, j))
            ++j;
        items.push_back({i, j, levels[i]});
        i = j;
    }
    // Visual order of the items (reverse runs from the highest level down).
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    uint8_t maxLevel = 0, minOdd = 255;
    for (const TItem &it : items) {
        maxLevel = std::max(maxLevel, it.level);
        if (it.level & 1)
            minOdd = std::min(minOdd, it.level);
    }
    for (int lv = maxLevel; lv >= int(minOdd) && lv > 0; --lv) {
        for (size_t i = 0; i < order.size();) {
            if (items[order[i]].level < lv) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && items[order[j]].level >= lv)
                ++j;
            std::reverse(order.begin() + long(i), order.begin() + long(j));
            i = j;
        }
    }
    for (size_t oi : order) {
        const TItem &it = items[oi];
        TTextFont *font = fonts[it.s];
        if (!font)
            continue;
        const TTextStyleCtx &st = fRuns[fChars[start + it.s].run].style;
        TShapeOptions opt;
        opt.rightToLeft = it.level & 1;
        opt.kerning = st.kerning;
        opt.ligatures = st.letterSpacing == 0;
        opt.smallCaps = st.smallCaps && font->HasSmallCaps();
        opt.vertical = upright[it.s] != 0;
        std::u32string shapedText = text;
        if (st.smallCaps && !font->HasSmallCaps())
            for (size_t i = it.s; i < it.e; ++i)
                shapedText[i] = ToUpperChar(shapedText[i]);
        const std::vector<TShapedGlyph> glyphs = font->Shape(shapedText, it.s, it.e - it.s, opt);
        if (fText->fSvgReader && fCountGlyphs)
            fText->fSvgReader->Budget().CountGlyphs(int64_t(glyphs.size()));
        for (const TShapedGlyph &g : glyphs) {
            if (clusters.empty() || clusters.back().charIdx != start + g.cluster ||
                clusters.back().font != font) {
                TCluster cl;
                cl.charIdx = start + g.cluster;
                cl.run = fChars[cl.charIdx].run;
                cl.font = font;
                double size = fRuns[cl.run].style.fontSize;
                if (st.smallCaps && !font->HasSmallCaps() &&
                    text[g.cluster] != shapedText[g.cluster])
                    size *= 0.7;
                cl.scale = size / font->Metrics().unitsPerEm;
                cl.upright = opt.vertical;
                clusters.push_back(std::move(cl));
            }
            TCluster &cl = clusters.back();
            cl.glyphs.push_back(g);
            cl.advance += (cl.upright ? -g.yAdvance : g.xAdvance) * cl.scale;
        }
    }
    for (TCluster &cl : clusters)
        cl.width = cl.advance;
    return clusters;
}

void TTextLayout::ApplySpacing(std::vector<TCluster> &clusters) {
    for (size_t i = 0; i < clusters.size(); ++i) {
        TCluster &cl = clusters[i];
        const TTextStyleCtx &st = fRuns[cl.run].style;
        const char32_t cp = fChars[cl.charIdx].cp;
        if (st.letterSpacing != 0 && !IsCursiveScriptChar(cp) && i + 1 < clusters.size())
            cl.advance += st.letterSpacing;
        if (st.wordSpacing != 0 && IsWordSeparator(cp))
            cl.advance += st.wordSpacing;
        if (cl.advance < 0) {
            cl.advance = 0;
            cl.width = 0;
            cl.glyphs.clear();
        }
    }
}

void TTextLayout::ApplyLengthAdjust(std::vector<TCluster> &clusters, size_t start, size_t end) {
    for (const TPosElement &p : fPosEls) {
        const TSvgTextStyle &t = p.el->fDrawData->fontInfo.text;
        if (!t.textLength.IsValid() || p.end <= start || p.start >= end)
            continue;
        const double target = LengthPx(t.textLength, p.fontSize, fViewW);
        std::vector<size_t> idx;
        double width = 0;
        for (size_t i = 0; i < clusters.size(); ++i)
            if (clusters[i].charIdx >= p.start && clusters[i].charIdx < p.end) {
                idx.push_back(i);
                width += clusters[i].width;
            }
        if (idx.empty())
            continue;
        if (t.lengthAdjustGlyphs == 1) {
            if (!(width > 0))
                continue;
            const double factor = target / width;
            if (factor < 0.001)
                continue;
            for (size_t i : idx) {
                clusters[i].stretchX = factor;
                clusters[i].advance = clusters[i].width * factor;
            }
        } else {
            const double extra = idx.size() > 1 ? (target - width) / double(idx.size() - 1) : 0;
            for (size_t k = 0; k < idx.size(); ++k)
                clusters[idx[k]].advance =
                    clusters[idx[k]].width + (k + 1 < idx.size() ? extra : 0);
        }
    }
}

const TTextFontMetrics &TTextLayout::LineMetrics(const TCluster &cl, double &scale) const {
    const TRun &run = fRuns[size_t(cl.run)];
    const TTextFont *font = run.font ? run.font : cl.font;
    scale = run.font ? run.style.fontSize / font->Metrics().unitsPerEm : cl.scale;
    return font->Metrics();
}

TAff TTextLayout::VerticalFrame(TCluster &cl) const {
    const TCharRec &ch = fChars[cl.charIdx];
    const TRun &run = fRuns[size_t(cl.run)];
    const TTextFontMetrics &m = cl.font->Metrics();
    // A vertical line runs through the central baseline of its glyphs (each
    // of its own font); a baseline the text asks for moves sideways glyphs
    // onto the line, and upright glyphs as far.
    const double central = (m.ascent - m.descent) * cl.scale / 2;
    const double base = run.alignSet ? run.alignDy : central;
    // Glyphs lie sideways turned clockwise: their baseline along the line.
    const TAff sideways = TAff::Scale(cl.stretchX, 1)
                              .Then(TAff::Translate(0, base))
                              .Then(TAff::Rotate(std::numbers::pi / 2));
    TAff t = cl.upright ? TAff::Scale(1, cl.stretchX).Then(TAff::Translate(central - base, 0))
                        : sideways;
    if (ch.hasRot && ch.rot != 0)
        t = t.Then(TAff::Rotate(ch.rot * std::numbers::pi / 180));
    // A baseline shift moves across the line (the horizontal down is left).
    const TAff shift = TAff::Translate(-run.shiftDy, 0);
    t = t.Then(shift);
    cl.lineFrame = cl.upright ? sideways.Then(shift) : t;
    return t;
}

TPointD TTextLayout::PlaceLinear(std::vector<TCluster> &clusters, TPointD pen, uint8_t anchor,
                                 bool vertical) {
    double total = 0;
    for (const TCluster &cl : clusters)
        total += cl.advance;
    double along = anchor == 1 ? -total / 2 : anchor == 2 ? -total : 0;
    double across = 0;
    for (TCluster &cl : clusters) {
        const TCharRec &ch = fChars[cl.charIdx];
        // dx and dy move along x and y whichever way the line runs.
        const double dx = ch.hasDx ? ch.dx : 0, dy = ch.hasDy ? ch.dy : 0;
        along += vertical ? dy : dx;
        across += vertical ? dx : dy;
        if (vertical) {
            const TAff at = TAff::Translate(pen.X + across, pen.Y + along);
            cl.transform = VerticalFrame(cl).Then(at);
            cl.lineFrame = cl.lineFrame.Then(at);
        } else {
            TAff t;
            if (cl.stretchX != 1)
                t = TAff::Scale(cl.stretchX, 1);
            t = t.Then(TAff::Translate(0, fRuns[cl.run].alignDy));
            if (ch.hasRot && ch.rot != 0)
                t = t.Then(TAff::Rotate(ch.rot * std::numbers::pi / 180));
            cl.transform =
                t.Then(TAff::Translate(pen.X + along, pen.Y + across + fRuns[cl.run].shiftDy));
            cl.lineFrame = cl.transform;
        }
        along += cl.advance;
    }
    return vertical ? TPointD{pen.X + across, pen.Y + along}
                    : TPointD{pen.X + along, pen.Y + across};
}

/// Lays a chunk along a path from the distance `along` (the start offset
/// and any absolute x already in it), `across` being the sum of the dy
/// values so far; both move on. Each glyph sits with the middle of its
/// advance on the path, turned to the path's direction there; glyphs whose
/// middle falls off the path are hidden. Gives the point after the last
/// glyph, where text after the path goes on.
TPointD TTextLayout::PlaceOnPath(std::vector<TCluster> &clusters, const TPathRef &ref,
                                 double &along, double &across, uint8_t anchor, bool vertical) {
    const TPathWalker &walker = ref.walker;
    double total = 0;
    for (const TCluster &cl : clusters)
        total += cl.advance;
    double advance = along + (anchor == 1 ? -total / 2 : anchor == 2 ? -total : 0);
    TPointD last;
    double lastAngle = 0;
    bool placed = false;
    for (TCluster &cl : clusters) {
        const TCharRec &ch = fChars[cl.charIdx];
        if (ch.hasDx)
            advance += ch.dx;
        if (ch.hasDy)
            across += ch.dy;
        const double half = cl.width * cl.stretchX / 2;
        TPointD pt;
        double angle = 0;
        if (!walker.At(advance + half, pt, angle)) {
            cl.visible = false;
            advance += cl.advance;
            continue;
        }
        // The glyph in the path's frame: x along the path from the glyph's
        // start, y across it. Vertical text runs along the path as it runs
        // down its line.
        TAff local, line;
        if (vertical) {
            const TAff toPath = TAff::Rotate(-std::numbers::pi / 2);
            local = VerticalFrame(cl).Then(toPath);
            line = cl.lineFrame.Then(toPath);
        } else {
            if (cl.stretchX != 1)
                local = TAff::Scale(cl.stretchX, 1);
            local = local.Then(TAff::Translate(0, fRuns[cl.run].alignDy));
            if (ch.hasRot && ch.rot != 0)
                local = local.Then(TAff::Rotate(ch.rot * std::numbers::pi / 180));
            local = local.Then(TAff::Translate(0, fRuns[cl.run].shiftDy));
        }
        local = local.Then(TAff::Translate(0, across));
        const TAff onPath =
            TAff::Translate(-half, 0).Then(TAff::Rotate(angle)).Then(TAff::Translate(pt.X, pt.Y));
        cl.transform = local.Then(onPath);
        cl.lineFrame = vertical ? line.Then(TAff::Translate(0, across)).Then(onPath) : cl.transform;
        if (ref.stretch) {
            cl.bend = &walker;
            cl.bendStart = advance;
            cl.bendLocal = local;
        }
        last = {pt.X + std::cos(angle) * (cl.advance - half),
                pt.Y + std::sin(angle) * (cl.advance - half)};
        lastAngle = angle;
        placed = true;
        advance += cl.advance;
    }
    along = advance;
    if (!placed) {
        double angle = 0;
        if (!walker.At(advance, last, angle, true))
            last = {};
    }
    (void)lastAngle;
    return last;
}

/// A path of a cluster's frame (x along its advance) in the text's space:
/// through the cluster's transform, or bent along its path
/// (method="stretch"): x runs along the path and y along the path's normal,
/// and edges are cut into short pieces first so that they bend too.
TPathD ClusterPath(const TCluster &cl, const TAff &t, const TPathD &local) {
    TPathD out;
    if (!cl.bend) {
        out.reserve(local.size());
        for (const TPointD &p : local)
            out.push_back(t.Apply(p));
        return out;
    }
    const double step = std::max(0.05, cl.advance / 24);
    auto bent = [&](const TPointD &p) {
        TPointD pt;
        double angle = 0;
        if (!cl.bend->At(cl.bendStart + p.X, pt, angle, true))
            return p;
        return TPointD{pt.X - std::sin(angle) * p.Y, pt.Y + std::cos(angle) * p.Y};
    };
    for (size_t k = 0; k < local.size(); ++k) {
        const TPointD a = cl.bendLocal.Apply(local[k]);
        const TPointD b = cl.bendLocal.Apply(local[(k + 1) % local.size()]);
        const int pieces = std::clamp(int(std::hypot(b.X - a.X, b.Y - a.Y) / step), 1, 256);
        for (int i = 0; i < pieces; ++i)
            out.push_back(bent({a.X + (b.X - a.X) * i / pieces, a.Y + (b.Y - a.Y) * i / pieces}));
    }
    return out;
}

template <typename F> void TTextLayout::ForEachGlyph(const TCluster &cl, F &&f) const {
    double pen = 0;
    for (const TShapedGlyph &g : cl.glyphs) {
        // Upright glyphs advance down from their vertical origin.
        const double ox = (cl.upright ? g.xOffset : pen + g.xOffset) * cl.scale;
        const double oy = -((cl.upright ? pen : 0) + g.yOffset) * cl.scale;
        pen += cl.upright ? g.yAdvance : g.xAdvance;
        // Colour glyphs: layers in their palette colours (the text's own
        // fill for the foreground layers), or a picture.
        const std::vector<TColorGlyphLayer> layers = cl.font->ColorLayers(g.glyphIdx);
        if (!layers.empty()) {
            for (const TColorGlyphLayer &layer : layers)
                f(layer.foreground ? gpFill : gpLayer, layer.glyph, layer.color, ox, oy,
                  static_cast<const TGlyphBitmap *>(nullptr));
            continue;
        }
        if (const TGlyphBitmap *bm = cl.font->GlyphBitmap(g.glyphIdx)) {
            f(gpBitmap, g.glyphIdx, TColor32(0), ox, oy, bm);
            continue;
        }
        f(gpFill, g.glyphIdx, TColor32(0), ox, oy, static_cast<const TGlyphBitmap *>(nullptr));
    }
}

/// The outline of a glyph of a cluster at (ox, oy) in its frame, added to
/// `into` in the text's space.
void AppendGlyph(const TCluster &cl, uint16_t glyph, double ox, double oy, TPathsD &into) {
    for (const TPathD &src : cl.font->GlyphOutline(glyph)) {
        TPathD local;
        local.reserve(src.size());
        for (const TPointD &p : src)
            local.push_back({ox + p.X * cl.scale, oy - p.Y * cl.scale});
        into.push_back(ClusterPath(cl, cl.transform, local));
    }
}

/// A box grown point by point; unlike UnionRectD it keeps a box without
/// width or height (a stroke still paints around it).
struct TBoxBuilder {
    TRectD box;
    bool any = false;
    void Add(const TPointD &p) {
        if (!any)
            box = TRectD(p.X, p.Y, p.X, p.Y);
        box = TRectD(std::min(box.Left, p.X), std::min(box.Top, p.Y), std::max(box.Right, p.X),
                     std::max(box.Bottom, p.Y));
        any = true;
    }
    void Add(const TPathsD &paths) {
        for (const TPathD &path : paths)
            for (const TPointD &p : path)
                Add(p);
    }
    void Add(const TRectD &r, const TAff &t) {
        for (const TPointD &p : {TPointD{r.Left, r.Top}, TPointD{r.Right, r.Top},
                                 TPointD{r.Right, r.Bottom}, TPointD{r.Left, r.Bottom}})
            Add(t.Apply(p));
    }
};

/// The box of a glyph's outline placed as AppendGlyph places it, in the
/// text's space; false for a glyph without outline.
bool GlyphBox(const TCluster &cl, uint16_t glyph, double ox, double oy, TRectD &box) {
    TBoxBuilder b;
    if (cl.bend) {
        // Bent along a path: the box of the bent outline itself.
        TPathsD bent;
        AppendGlyph(cl, glyph, ox, oy, bent);
        b.Add(bent);
    } else {
        TRectD font;
        if (!cl.font->GlyphBounds(glyph, font))
            return false;
        const TRectD local(ox + font.Left * cl.scale, oy - font.Bottom * cl.scale,
                           ox + font.Right * cl.scale, oy - font.Top * cl.scale);
        b.Add(local, cl.transform);
    }
    box = b.box;
    return b.any;
}

/// Bitmap pixels to the text's space for a bitmap glyph at (ox, oy).
TAff BitmapTransform(const TCluster &cl, const TGlyphBitmap &bm, double ox, double oy) {
    const double sx = bm.width / bm.image.Width() * cl.scale;
    const double sy = bm.height / bm.image.Height() * cl.scale;
    return TAff{sx, 0, 0, sy, ox + bm.left * cl.scale, oy - bm.top * cl.scale}.Then(cl.transform);
}

TPathD TTextLayout::DecoPath(const TCluster &cl, int k) const {
    double lineScale = 0;
    const TTextFontMetrics &m = LineMetrics(cl, lineScale);
    double top = 0, thick = m.underlineThickness * lineScale;
    if (k == 0) {
        top = -m.underlinePos * lineScale - thick / 2;
    } else if (k == 1) {
        top = -m.ascent * lineScale - thick / 2;
    } else {
        thick = m.strikeoutThickness * lineScale;
        top = -m.strikeoutPos * lineScale - thick / 2;
    }
    const double w = cl.advance / cl.stretchX;
    const TPathD rect = {{0, top}, {w, top}, {w, top + thick}, {0, top + thick}};
    return ClusterPath(cl, cl.lineFrame, rect);
}

void TTextLayout::EmitClusters(std::vector<TCluster> &clusters) {
    // The clusters are kept: all of the first chunk at once when every one
    // is shown (a text of one chunk is never held twice), else one by one.
    const bool whole =
        fClusters.empty() && std::all_of(clusters.begin(), clusters.end(),
                                         [](const TCluster &cl) { return cl.visible && cl.font; });
    if (!whole && fClusters.capacity() < fChars.size())
        fClusters.reserve(fChars.size());
    for (size_t i = 0; i < clusters.size(); ++i) {
        TCluster &cl = clusters[i];
        if (!cl.visible || !cl.font)
            continue;
        const TAff &t = cl.transform;
        fPlacements.push_back(
            {cl.charIdx, fChars[cl.charIdx].cp, t.Apply({0, 0}), std::atan2(t.b, t.a), cl.advance});
        const TRun &run = fRuns[size_t(cl.run)];
        double lineScale = 0;
        const TTextFontMetrics &m = LineMetrics(cl, lineScale);
        // The text's box is made of the cells of its clusters (advance by
        // ascent and descent), not of the ink of the glyphs; decorations
        // widen it.
        {
            const double w = cl.advance / cl.stretchX;
            const TPathD cell = {{0, -m.ascent * lineScale},
                                 {w, -m.ascent * lineScale},
                                 {w, m.descent * lineScale},
                                 {0, m.descent * lineScale}};
            fBounds = UnionRectD(fBounds, BoundsOfPath(ClusterPath(cl, cl.lineFrame, cell)));
        }
        for (int k = 0; k < 3; ++k)
            if (run.decoOwner[k] >= 0)
                fDecoBounds = UnionRectD(fDecoBounds, BoundsOfPath(DecoPath(cl, k)));
        if (whole) {
            fRunClusters[size_t(cl.run)].push_back(uint32_t(i));
        } else {
            fRunClusters[size_t(cl.run)].push_back(uint32_t(fClusters.size()));
            fClusters.push_back(std::move(cl));
        }
    }
    if (whole)
        fClusters = std::move(clusters);
}

void TTextLayout::LayoutChunks() {
    fRunClusters.assign(fRuns.size(), {});
    TPointD pen{0, 0};
    int32_t onPath = -1; // the path the chunk before was laid along
    double along = 0, across = 0;
    size_t i = 0;
    const size_t n = fChars.size();
    while (i < n) {
        size_t j = i + 1;
        const int32_t path = fRuns[fChars[i].run].textPath;
        while (j < n && !fChars[j].hasX && !fChars[j].hasY && fRuns[fChars[j].run].textPath == path)
            ++j;
        const TCharRec &first = fChars[i];
        const TRun &firstRun = fRuns[first.run];
        const bool vertical = firstRun.style.vertical;
        TPointD start = pen;
        if (first.hasX)
            start.X = first.x;
        if (first.hasY)
            start.Y = first.y;
        bool chunkRtl = false;
        std::vector<TCluster> clusters = ShapeChunk(i, j, vertical, chunkRtl);
        ApplySpacing(clusters);
        ApplyLengthAdjust(clusters, i, j);
        uint8_t anchor = 0;
        switch (firstRun.state.fontInfo.align) {
        case staCenter:
            anchor = 1;
            break;
        case staRight:
            anchor = 2;
            break;
        default:
            break;
        }
        // The start of a chunk is on the side its first character's
        // direction reads from; with unicode-bidi="plaintext" the text's
        // first strong character sets that direction.
        if ((fParaBidi == bkPlaintext ? chunkRtl : firstRun.style.rtl) && anchor != 1)
            anchor = anchor == 2 ? 0 : 2;
        if (path >= 0) {
            const TPathRef &ref = fPaths[size_t(path)];
            if (path != onPath) {
                along = ref.startOffset;
                across = 0;
            }
            // On a path an absolute x (y in vertical text) is a new distance
            // along it; the other has no meaning there.
            if (vertical ? first.hasY : first.hasX)
                along = (vertical ? first.y : first.x) + ref.startOffset;
            pen = PlaceOnPath(clusters, ref, along, across, anchor, vertical);
            EmitClusters(clusters);
        } else {
            pen = PlaceLinear(clusters, start, anchor, vertical);
            EmitClusters(clusters);
        }
        onPath = path;
        i = j;
    }
    fBounds = UnionRectD(fBounds, fDecoBounds);
}

/// Whether paint-order puts the stroke before the fill (the slot codes of
/// the shared paint order: 1 fill, 2 stroke, 3 markers).
bool StrokeBeforeFill(uint8_t paintOrder) {
    for (int slot = 0; slot < 3; ++slot) {
        const int code = PaintOrderSlot(paintOrder, slot);
        if (code == 1 || code == 2)
            return code == 2;
    }
    return false;
}

/// Text is drawn under text-rendering, not shape-rendering: aliased for
/// "optimizeSpeed", else with the document's coverage rule. The image's
/// rule is restored on leaving.
class TTextCoverage {
public:
    TTextCoverage(TPictura &image, const TSvgReader *reader)
        : fImage(image), fSaved(image.CoverageRule()),
          fDocument(reader ? reader->fCoverageRule : fSaved) {}
    ~TTextCoverage() { fImage.SetCoverageRule(fSaved); }
    TTextCoverage(const TTextCoverage &) = delete;
    TTextCoverage &operator=(const TTextCoverage &) = delete;
    void Set(bool optimizeSpeed) { fImage.SetCoverageRule(optimizeSpeed ? crAliased : fDocument); }

private:
    TPictura &fImage;
    TCoverageRule fSaved, fDocument;
};

void PaintPaths(TShapeElement *el, TPictura &image, const TPathsD &paths, TDrawData st,
                const TRectD &bounds) {
    if (paths.empty() || !st.visible || st.visibility == 0)
        return;
    const bool strokeFirst = StrokeBeforeFill(st.paintOrder);
    if (!bounds.IsEmpty())
        st.bounds = bounds;
    // Stroke joins and caps are read from the painting element's own state.
    const TSharedDrawData saved = el->fDrawData;
    el->fDrawData.Set(st);
    const bool fill = HasFill(st), stroke = HasStroke(st);
    if (stroke && strokeFirst)
        el->StrokeShape(image, paths, true, st);
    if (fill)
        el->FillShape(image, TransformPathsCopy(paths, st.matrix), st);
    if (stroke && !strokeFirst)
        el->StrokeShape(image, paths, true, st);
    el->fDrawData = saved;
}

/// How far what `st` paints can reach past a glyph's outline, in pixels: a
/// stroke (a miter join by its limit), and a little for the rounding of the
/// outline's transform (the scan converter touches only the pixels its
/// points reach into); infinite when not known.
double DeviceReach(const TShapeElement &el, const TDrawData &st) {
    const TMatrixD &m = st.matrix;
    // No direction stretches farther than this norm.
    const double scale =
        std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[1][0] * m[1][0] + m[1][1] * m[1][1]);
    const double reach = 0.05 + el.StrokeReach(st) * scale;
    return std::isfinite(reach) ? reach : std::numeric_limits<double>::infinity();
}

/// The pixels a box of the text's space can touch under `matrix`, `reach`
/// pixels around it; every pixel when that is not finite.
TRect PixelBox(const TRectD &box, const TMatrixD &matrix, double reach) {
    TRectD r = box;
    MatApply(matrix, r);
    r = {r.Left - reach, r.Top - reach, r.Right + reach, r.Bottom + reach};
    if (!(std::fabs(r.Left) < 1e9 && std::fabs(r.Top) < 1e9 && std::fabs(r.Right) < 1e9 &&
          std::fabs(r.Bottom) < 1e9))
        return {-INT32_MAX, -INT32_MAX, INT32_MAX, INT32_MAX};
    return r.ToRect();
}

void TTextLayout::PaintItems(TPictura &image, const TDrawData &st, size_t count,
                             const std::function<bool(size_t, TRectD &)> &box,
                             const std::function<void(size_t, TPathsD &)> &append) {
    if (count == 0 || !st.visible || st.visibility == 0)
        return;
    TSvgReader *reader = fText->fSvgReader;
    // The flattened outlines held while they are painted count as memory
    // the drawing holds.
    auto paint = [&](const TPathsD &paths) {
        std::optional<TWorkBudget::THold> held;
        if (reader) {
            int64_t points = 0;
            for (const TPathD &path : paths)
                points += int64_t(path.size());
            held.emplace(reader->Budget(), points * int64_t(sizeof(TPointD)));
        }
        PaintPaths(fText, image, paths, st, fBounds);
    };
    if (count <= tBatchGlyphs) {
        TPathsD paths;
        for (size_t i = 0; i < count; ++i)
            append(i, paths);
        paint(paths);
        return;
    }
    const double reach = DeviceReach(*fText, st);
    TRowBands bands(tBatchGlyphs / 4);
    for (size_t i = 0; i < count; ++i) {
        TRectD r;
        const bool has = box(i, r);
        bands.Add(has ? PixelBox(r, st.matrix, reach) : TRect{}, has);
    }
    std::vector<TRect> boxes;
    const std::vector<std::vector<TRowBands::TRange>> list = bands.Finish(&boxes);
    // A band out of the image paints nothing there: its rows are its own.
    const TRect visible = image.GetBounds();
    for (size_t k = 0; k < list.size(); ++k) {
        if (IntersectRect(boxes[k], visible).IsEmpty())
            continue;
        TPathsD paths;
        for (const TRowBands::TRange &range : list[k])
            for (size_t i = range.first; i < range.second; ++i)
                append(i, paths);
        paint(paths);
    }
}

void TTextLayout::PaintDecos(TPictura &image, size_t r, bool through) {
    const TRun &run = fRuns[r];
    const std::vector<uint32_t> &clusters = fRunClusters[r];
    for (int k = through ? 2 : 0; k < (through ? 3 : 2); ++k) {
        if (run.decoOwner[k] < 0)
            continue;
        PaintItems(
            image, fDecoStates[size_t(run.decoOwner[k])], clusters.size(),
            [&](size_t i, TRectD &box) {
                TBoxBuilder b;
                for (const TPointD &p : DecoPath(fClusters[clusters[i]], k))
                    b.Add(p);
                box = b.box;
                return b.any;
            },
            [&](size_t i, TPathsD &paths) {
                paths.push_back(DecoPath(fClusters[clusters[i]], k));
            });
    }
}

void TTextLayout::PaintFillGlyphs(TPictura &image, size_t r) {
    std::vector<TFillGlyph> glyphs;
    for (const uint32_t c : fRunClusters[r])
        ForEachGlyph(fClusters[c], [&](TGlyphPart part, uint16_t glyph, TColor32, double ox,
                                       double oy, const TGlyphBitmap *) {
            if (part == gpFill)
                glyphs.push_back({c, glyph, ox, oy});
        });
    PaintItems(
        image, fRuns[r].state, glyphs.size(),
        [&](size_t i, TRectD &box) {
            const TFillGlyph &g = glyphs[i];
            return GlyphBox(fClusters[g.cluster], g.glyph, g.ox, g.oy, box);
        },
        [&](size_t i, TPathsD &paths) {
            const TFillGlyph &g = glyphs[i];
            AppendGlyph(fClusters[g.cluster], g.glyph, g.ox, g.oy, paths);
        });
}

void TTextLayout::PaintColorGlyphs(TPictura &image, size_t r) {
    const TDrawData &state = fRuns[r].state;
    if (!state.visible || state.visibility == 0)
        return;
    // Every layer is a fill of its own, after the text's own glyphs of the
    // run; then the bitmap glyphs.
    for (const uint32_t c : fRunClusters[r])
        ForEachGlyph(fClusters[c], [&](TGlyphPart part, uint16_t glyph, TColor32 color, double ox,
                                       double oy, const TGlyphBitmap *) {
            if (part != gpLayer)
                return;
            TDrawData st = state;
            st.fillColor = color;
            st.fillEl.clear();
            st.fillRule = frNonZero;
            st.strokeColor = 0;
            st.strokeEl.clear();
            TPathsD paths;
            AppendGlyph(fClusters[c], glyph, ox, oy, paths);
            PaintPaths(fText, image, paths, st, fBounds);
        });
    const TMatrixD &m = state.matrix;
    const TAff toImage{m[0][0], m[0][1], m[1][0], m[1][1], m[2][0], m[2][1]};
    for (const uint32_t c : fRunClusters[r]) {
        const TCluster &cl = fClusters[c];
        ForEachGlyph(cl, [&](TGlyphPart part, uint16_t, TColor32, double ox, double oy,
                             const TGlyphBitmap *bm) {
            if (part != gpBitmap)
                return;
            const TAff a = BitmapTransform(cl, *bm, ox, oy).Then(toImage);
            TMatrixD matrix = {{{a.a, a.b, 0}, {a.c, a.d, 0}, {a.e, a.f, 1}}};
            const TPictura &src = bm->image;
            const double opacity = state.fillOpacity == UnsetD ? 1 : state.fillOpacity;
            DrawImageTransformed(image, src, matrix, TRectD(0, 0, src.Width(), src.Height()),
                                 isSmooth, std::clamp(opacity, 0.0, 1.0));
        });
    }
}

void TTextLayout::Paint(TPictura &image) {
    TTextCoverage coverage(image, fText->fSvgReader);
    for (size_t r = 0; r < fRuns.size(); ++r) {
        coverage.Set(fRuns[r].style.optimizeSpeed);
        PaintDecos(image, r, false);
        PaintFillGlyphs(image, r);
        PaintColorGlyphs(image, r);
        PaintDecos(image, r, true);
    }
}

bool TTextLayout::MoveDevice(const TDrawData &from, const TDrawData &to) {
    const TMatrixD &a = from.matrix, &b = to.matrix;
    if (a[0][0] != b[0][0] || a[0][1] != b[0][1] || a[1][0] != b[1][0] || a[1][1] != b[1][1])
        return false;
    const double dx = std::round(a[2][0] - b[2][0]), dy = std::round(a[2][1] - b[2][1]);
    TDrawData moved = from;
    TranslateDevice(moved, dx, dy);
    if (!(moved.matrix == b))
        return false;
    for (TRun &run : fRuns)
        TranslateDevice(run.state, dx, dy);
    for (TDrawData &state : fDecoStates)
        TranslateDevice(state, dx, dy);
    return true;
}

bool TTextLayout::InkBounds(TRectD &ink) {
    TBoxBuilder all;
    auto widened = [&](const TRectD &box, const TDrawData &st) {
        if (!st.visible || st.visibility == 0)
            return;
        const double reach = fText->StrokeReach(st);
        all.Add(TPointD{box.Left - reach, box.Top - reach});
        all.Add(TPointD{box.Right + reach, box.Bottom + reach});
    };
    for (size_t r = 0; r < fRuns.size(); ++r) {
        const TRun &run = fRuns[r];
        TBoxBuilder glyphs;
        for (const uint32_t c : fRunClusters[r]) {
            const TCluster &cl = fClusters[c];
            ForEachGlyph(cl, [&](TGlyphPart part, uint16_t glyph, TColor32, double ox, double oy,
                                 const TGlyphBitmap *bm) {
                if (part == gpBitmap) {
                    glyphs.Add(TRectD(0, 0, bm->image.Width(), bm->image.Height()),
                               BitmapTransform(cl, *bm, ox, oy));
                    return;
                }
                TRectD box;
                if (GlyphBox(cl, glyph, ox, oy, box)) {
                    glyphs.Add(TPointD{box.Left, box.Top});
                    glyphs.Add(TPointD{box.Right, box.Bottom});
                }
            });
            for (int k = 0; k < 3; ++k)
                if (run.decoOwner[k] >= 0) {
                    TBoxBuilder deco;
                    for (const TPointD &p : DecoPath(cl, k))
                        deco.Add(p);
                    if (deco.any)
                        widened(deco.box, fDecoStates[size_t(run.decoOwner[k])]);
                }
        }
        if (glyphs.any)
            widened(glyphs.box, run.state);
    }
    ink = all.box;
    return all.any;
}

} // namespace

// ---------------------------------------------------------------------------
// TTextElement
// ---------------------------------------------------------------------------

TRectD TTextElement::LayoutBounds(const TDrawData &state) {
    TDrawData dd = state;
    MergeDrawData(dd, this);
    MergeFontInfo(dd, this);
    dd.matrix = state.matrix;
    if (!dd.visible || dd.matrix[2][2] != 1)
        return {};
    return TTextLayout(this, dd).Bounds();
}

std::vector<TTextCharPlacement> TTextElement::CharPlacements(const TDrawData &state) {
    TDrawData dd = state;
    MergeDrawData(dd, this);
    MergeFontInfo(dd, this);
    dd.matrix = state.matrix;
    return TTextLayout(this, dd).Placements();
}

namespace {

/// The text's state for drawing: the parent's with the text's own merged.
TDrawData TextState(TTextElement &text, const TDrawData &drawState) {
    TDrawData dd = drawState;
    MergeDrawData(dd, &text);
    MergeFontInfo(dd, &text);
    return dd;
}

/// The pixels within `clip` that a laid out text can paint under `matrix`.
TRect TextPaintRect(TTextLayout &layout, const TMatrixD &matrix, const TRect &clip) {
    TRectD ink;
    if (!layout.InkBounds(ink))
        return {};
    return DevicePaintRect(ink, matrix, 2, clip);
}

} // namespace

void SetTextBatchGlyphs(size_t count) {
    tBatchGlyphs = count;
}

void TTextElement::Draw(TPictura &image, const TDrawData &drawState) {
    const TDrawData dd = TextState(*this, drawState);
    if (!dd.visible && fChilds.empty())
        return;
    if (dd.matrix[2][2] != 1)
        throw EVexaError("Invalid matrix found when drawing element");
    // Composited as a whole (opacity, clip path, mask, filter, blend mode).
    // The bounds are known before painting, so that a clip path, mask or
    // filter on the text can size its layer, and the layer is cut to the
    // ink of the glyphs.
    TTextLayout layout(this, dd);
    textBounds = layout.Bounds();
    TMatrixD placed = dd.matrix; // where the layout's states paint now
    DrawElementLayered(
        *this, image, dd,
        [&](TPictura &target, const TDrawData &state) {
            // In a layer the matrix moves to the layer's origin: the glyphs
            // move along, or are laid out again under another matrix.
            TDrawData from = dd;
            from.matrix = placed;
            if (state.matrix == placed || layout.MoveDevice(from, state)) {
                placed = state.matrix;
                layout.Paint(target);
                return;
            }
            TTextLayout moved(this, state);
            moved.Paint(target);
        },
        [&](const TDrawData &state, const TRect &clip, TRect &bounds) {
            bounds = TextPaintRect(layout, state.matrix, clip);
            return true;
        });
}

bool TTextElement::PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) {
    // As Draw.
    const TDrawData dd = TextState(*this, drawState);
    if (!dd.visible && fChilds.empty()) {
        bounds = {};
        return true;
    }
    if (dd.matrix[2][2] != 1)
        return false;
    TTextLayout layout(this, dd, false);
    textBounds = layout.Bounds();
    return LayeredPaintBounds(*this, dd, clip, bounds,
                              [&](const TDrawData &state, const TRect &c, TRect &b) {
                                  b = TextPaintRect(layout, state.matrix, c);
                                  return true;
                              });
}

bool TTextElement::ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) {
    TTextLayout layout(this, state, false);
    bounds = TextPaintRect(layout, state.matrix, clip);
    return true;
}

TRectD TTextElement::ShapeBounds() {
    return textBounds;
}

// ---------------------------------------------------------------------------
// TTextAreaElement
// ---------------------------------------------------------------------------

void TTextAreaElement::Draw(TPictura &image, const TDrawData &drawState) {
    TDrawData dd = drawState;
    MergeDrawData(dd, this);
    MergeFontInfo(dd, this);
    if (!elRectWH.width.IsValid() || !fXmlEl || fXmlEl->text.empty())
        return;
    TTextStyleCtx style;
    std::vector<const TBaseElement *> chain;
    for (const TBaseElement *p = this; p; p = p->fParent)
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        style = ResolveStyle(style, *it);
    TTextFontRequest req;
    req.families = style.families;
    if (req.families.empty())
        req.families.push_back("Times New Roman");
    req.weight = style.weight;
    req.italic = style.italic;
    req.stretch = style.stretch;
    req.obliqueAngle = style.obliqueAngle;
    req.variations = OpticalSizeAndSettings(style);
    TTextFont *font = TextFonts().Match(req);
    if (!font)
        return;
    const TRectD vp = fSvgReader ? fSvgReader->userSpaceBounds : TRectD{};
    const double x =
        elRectWH.left.IsValid() ? LengthPx(elRectWH.left, style.fontSize, vp.Width()) : 0;
    const double y =
        elRectWH.top.IsValid() ? LengthPx(elRectWH.top, style.fontSize, vp.Height()) : 0;
    const double w = LengthPx(elRectWH.width, style.fontSize, vp.Width());
    const double h =
        elRectWH.height.IsValid() ? LengthPx(elRectWH.height, style.fontSize, vp.Height()) : 1e300;
    // Lines: "<tbreak/>" breaks, words wrap at the width.
    std::string text = DecodeCharRefs(fXmlEl->text);
    for (size_t pos; (pos = text.find("<tbreak/>")) != std::string::npos;)
        text.replace(pos, 9, "\n");
    const UnicodeString u16 = Utf8ToUnicode(text);
    std::u32string all;
    for (char16_t c : u16)
        all.push_back(c == u'\t' || c == u'\r' ? U' ' : char32_t(c));
    const TTextFontMetrics &m = font->Metrics();
    const double s = style.fontSize / m.unitsPerEm;
    const double lineH = (m.ascent + m.descent + m.lineGap) * s;
    TShapeOptions opt;
    auto measure = [&](const std::u32string &word) {
        double adv = 0;
        for (const TShapedGlyph &g : font->Shape(word, 0, word.size(), opt))
            adv += g.xAdvance * s;
        return adv;
    };
    const double spaceW = measure(U" ");
    TPathsD paths;
    double penY = y + m.ascent * s;
    double penX = 0;
    auto emit = [&](const std::u32string &word) {
        double gx = 0;
        for (const TShapedGlyph &g : font->Shape(word, 0, word.size(), opt)) {
            for (const TPathD &src : font->GlyphOutline(g.glyphIdx)) {
                TPathD dst;
                for (const TPointD &p : src)
                    dst.push_back(
                        {x + penX + (gx + g.xOffset + p.X) * s, penY - (g.yOffset + p.Y) * s});
                paths.push_back(std::move(dst));
            }
            gx += g.xAdvance;
        }
    };
    size_t i = 0;
    while (i < all.size() && penY + m.descent * s <= y + h) {
        if (all[i] == U'\n') {
            penX = 0;
            penY += lineH;
            ++i;
            continue;
        }
        if (all[i] == U' ') {
            if (penX > 0)
                penX += spaceW;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < all.size() && all[j] != U' ' && all[j] != U'\n')
            ++j;
        const std::u32string word = all.substr(i, j - i);
        const double ww = measure(word);
        if (penX > 0 && penX + ww > w) {
            penX = 0;
            penY += lineH;
            if (penY + m.descent * s > y + h)
                break;
        }
        emit(word);
        penX += ww;
        i = j;
    }
    if (paths.empty())
        return;
    const TRectD bounds = BoundsOfPaths(paths);
    DrawElementLayered(*this, image, dd, [&](TPictura &target, const TDrawData &state) {
        TTextCoverage coverage(target, fSvgReader);
        coverage.Set(style.optimizeSpeed);
        PaintPaths(this, target, paths, state, bounds);
    });
}

} // namespace vexa
