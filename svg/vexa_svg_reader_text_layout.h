// The layout of one text element for one drawing: its runs, characters,
// clusters and their places, as the layout (svg/vexa_svg_reader_text.cpp)
// makes it and the painting (svg/vexa_svg_reader_text_paint.cpp) draws it.
// Internal to those two files.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "raster/vexa_transform.h"
#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_text_path.h"
#include "svg/vexa_svg_reader_text_style.h"
#include "text/vexa_text_shaper.h"

namespace vexa::textlayout {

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
/// colour glyph in its own colour, a bitmap glyph, or a glyph drawn by its
/// SVG document.
enum TGlyphPart : uint8_t { gpFill, gpLayer, gpBitmap, gpSvg };

/// The whole layout of one text element for one drawing.
class TTextLayout {
public:
    /// `forPainting` false: laid out for bounds only, its glyphs not
    /// counted as work (the drawing that follows counts them).
    TTextLayout(TTextElement *text, const TDrawData &state, bool forPainting = true);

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
    /// The glyphs shaped for the layout.
    size_t ShapedGlyphs() const { return fShapedGlyphs; }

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
    size_t fShapedGlyphs = 0;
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
    /// The alignment-baseline "inherit" on the text element takes: the
    /// nearest ancestor's own value that is not "inherit" itself.
    uint8_t fAboveAlignment = 0;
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

/// A path of a cluster's frame (x along its advance) in the text's space:
/// through the cluster's transform, or bent along its path
/// (method="stretch"): x runs along the path and y along the path's normal,
/// and edges are cut into short pieces first so that they bend too.
TPathD ClusterPath(const TCluster &cl, const TAff &t, const TPathD &local);

template <typename F> void TTextLayout::ForEachGlyph(const TCluster &cl, F &&f) const {
    double pen = 0;
    for (const TShapedGlyph &g : cl.glyphs) {
        // Upright glyphs advance down from their vertical origin.
        const double ox = (cl.upright ? g.xOffset : pen + g.xOffset) * cl.scale;
        const double oy = -((cl.upright ? pen : 0) + g.yOffset) * cl.scale;
        pen += cl.upright ? g.yAdvance : g.xAdvance;
        // Colour glyphs: an SVG picture, layers in their palette colours
        // (the text's own fill for the foreground layers), or a bitmap.
        if (!cl.font->GlyphSvgDocument(g.glyphIdx).empty()) {
            f(gpSvg, g.glyphIdx, TColor32(0), ox, oy, static_cast<const TGlyphBitmap *>(nullptr));
            continue;
        }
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

/// The layout of `text` for `state` in the current drawing: made once per
/// state and drawing, whatever asks (bounds of the layers above the text,
/// its own bounds, its painting), its glyphs counted as work when it is made.
TTextLayout &KeptLayout(TTextElement *text, const TDrawData &state);
/// How many layouts this thread has made (for tests).
size_t LayoutsMade();

} // namespace vexa::textlayout
