// Painting of laid out text: each run's decorations, glyphs in the text's
// fill and stroke, colour and bitmap glyphs, outlined from the glyph cache
// only while they are painted (long runs in bands of lines); the pixels a
// text can paint, for its layer; and text areas wrapped into their
// rectangle.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "raster/vexa_image_draw.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_gzip.h"
#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_text_bands.h"
#include "svg/vexa_svg_reader_text_layout.h"
#include "svg/vexa_svg_reader_text_style.h"
#include "text/vexa_text_shaper.h"

namespace vexa {

namespace textlayout {

namespace {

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

/// Font units of an SVG glyph's document (y down from the glyph's origin)
/// to the text's space, for a glyph at (ox, oy).
TAff SvgGlyphTransform(const TCluster &cl, double ox, double oy) {
    return TAff{cl.scale, 0, 0, cl.scale, ox, oy}.Then(cl.transform);
}

/// Above 0 while the document of an SVG glyph draws: a glyph document whose
/// text is in SVG glyphs again draws those as nothing, not without end.
thread_local int tSvgGlyphDepth = 0;

/// The documents of SVG glyphs, each read once per text drawn.
class TSvgGlyphDocuments {
public:
    explicit TSvgGlyphDocuments(TSvgReader *host) : fHost(host) {}
    ~TSvgGlyphDocuments() {
        for (auto &[text, doc] : fDocs)
            if (doc)
                doc->fParentReader = nullptr;
    }
    TSvgGlyphDocuments(const TSvgGlyphDocuments &) = delete;
    TSvgGlyphDocuments &operator=(const TSvgGlyphDocuments &) = delete;

    /// The document of `text` (as the font stores it); null when it is no
    /// SVG document.
    TSvgReader *Document(std::string_view text) {
        const char *key = text.data();
        auto it = fDocs.find(key);
        if (it != fDocs.end())
            return it->second.get();
        auto doc = std::make_unique<TSvgReader>();
        // The host's budget counts the glyphs' drawing; the document reads
        // no files.
        doc->fParentReader = fHost;
        std::string inflated, error;
        if (IsGzipData(text) && InflateGzip(text, inflated, error))
            text = inflated;
        if (!doc->LoadFromString(text) || doc->IsEmpty()) {
            doc.reset();
        } else {
            doc->CalcViewBoxOfRootElement();
        }
        return fDocs.emplace(key, std::move(doc)).first->second.get();
    }

private:
    TSvgReader *fHost;
    std::unordered_map<const char *, std::unique_ptr<TSvgReader>> fDocs;
};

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
    TTextCoverage(TPictura &image, const TSvgReader *)
        : fImage(image), fSaved(image.CoverageRule()), fDocument(Drawing().coverageRule) {}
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
    const bool fill = HasFill(st), stroke = HasStroke(st);
    if (stroke && strokeFirst)
        el->StrokeShape(image, paths, true, st);
    if (fill)
        el->FillShape(image, TransformPathsCopy(paths, st.matrix), st);
    if (stroke && !strokeFirst)
        el->StrokeShape(image, paths, true, st);
}

/// Every pixel: the bounds of a box that is not finite.
constexpr TRect kEveryPixel{-INT32_MAX, -INT32_MAX, INT32_MAX, INT32_MAX};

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

/// True when a stroke of `st` has round joins or caps large enough that
/// the stroker gives them fewer steps the more points the outline has (its
/// budget of round points is shared by the whole outline): such a run is
/// stroked in one piece, as bands would draw its rounds finer.
bool RoundPartsVary(const TShapeElement &el, const TDrawData &st) {
    if (!HasStroke(st))
        return false;
    const bool round =
        st.strokeJoin == jsRound || st.strokeJoin == jsAuto || st.strokeCap == lesRound;
    if (!round)
        return false;
    // The steps the stroker takes around a circle of this radius (at least
    // 16 are always allowed).
    const TRectD userSpace = (el.fSvgReader ? el.fSvgReader->UserSpaceBounds() : TRectD{});
    const double radius =
        std::fabs(el.StrokeWidthOf(st, userSpace)) / 2 * MatGetAverageScale(st.matrix);
    return !(2 * std::numbers::pi * std::sqrt(2 * radius) <= 15);
}

} // namespace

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
    if (count <= tBatchGlyphs || RoundPartsVary(*fText, st)) {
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
        bands.Add(has ? DevicePaintRect(r, st.matrix, reach, kEveryPixel) : TRect{}, has);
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
    std::optional<TSvgGlyphDocuments> svgDocs;
    for (const uint32_t c : fRunClusters[r]) {
        const TCluster &cl = fClusters[c];
        ForEachGlyph(cl, [&](TGlyphPart part, uint16_t glyph, TColor32, double ox, double oy,
                             const TGlyphBitmap *bm) {
            if (part == gpSvg) {
                // The glyph's element of its document, drawn in font units.
                if (!svgDocs)
                    svgDocs.emplace(fText->fSvgReader);
                TSvgReader *doc = svgDocs->Document(cl.font->GlyphSvgDocument(glyph));
                const TBaseElement *el =
                    doc ? doc->FindElement("glyph" + std::to_string(glyph)) : nullptr;
                if (!el)
                    return;
                const TAff a = SvgGlyphTransform(cl, ox, oy).Then(toImage);
                const TMatrixD matrix = {{{a.a, a.b, 0}, {a.c, a.d, 0}, {a.e, a.f, 1}}};
                if (tSvgGlyphDepth > 0)
                    return;
                struct TDepth {
                    TDepth() { ++tSvgGlyphDepth; }
                    ~TDepth() { --tSvgGlyphDepth; }
                } depth;
                doc->SetDrawOnly(el);
                doc->DrawDocumentAt(image, doc->RootElement()->viewboxWH.RectD(), matrix);
                return;
            }
            if (part != gpBitmap)
                return;
            const TAff a = BitmapTransform(cl, *bm, ox, oy).Then(toImage);
            TMatrixD matrix = {{{a.a, a.b, 0}, {a.c, a.d, 0}, {a.e, a.f, 1}}};
            const TPictura &src = bm->image;
            // The glyph's pixels are placed as an image's are, and count so.
            if (TSvgReader *reader = fText->fSvgReader) {
                const TRect placed = DevicePaintRect(TRectD(0, 0, src.Width(), src.Height()),
                                                     matrix, 1, image.GetBounds());
                reader->Budget().CountPixels(int64_t(placed.Width()) * placed.Height() *
                                             kPlacedImagePixelWeight);
            }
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
                if (part == gpSvg) {
                    // The em square over the advance, widened to the glyph's
                    // outline where the font has one.
                    const TTextFontMetrics &fm = cl.font->Metrics();
                    glyphs.Add(TRectD(0, -fm.ascent, fm.unitsPerEm, fm.descent),
                               SvgGlyphTransform(cl, ox, oy));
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

} // namespace textlayout

using textlayout::KeptLayout;
using textlayout::PaintPaths;
using textlayout::tBatchGlyphs;
using textlayout::TTextCoverage;
using textlayout::TTextLayout;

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
    // The drawing's layout, its glyphs counted as they were shaped. A layer
    // that moves the glyphs moves a copy, so that the kept one stays as it
    // was for the bounds that other elements ask; a text drawn in place is
    // never copied.
    TTextLayout &kept = KeptLayout(this, dd);
    Drawing().TextBounds(*this) = kept.Bounds();
    std::optional<TTextLayout> own;
    auto layout = [&]() -> TTextLayout & { return own ? *own : kept; };
    TMatrixD placed = dd.matrix; // where the layout's states paint now
    DrawElementLayered(
        *this, image, dd,
        [&](TPictura &target, const TDrawData &state) {
            // In a layer the matrix moves to the layer's origin: the glyphs
            // move along, or are laid out again under another matrix.
            if (state.matrix == placed) {
                layout().Paint(target);
                return;
            }
            TDrawData from = dd;
            from.matrix = placed;
            if (!own)
                own.emplace(kept);
            if (own->MoveDevice(from, state)) {
                placed = state.matrix;
                own->Paint(target);
                return;
            }
            KeptLayout(this, state).Paint(target);
        },
        [&](const TDrawData &state, const TRect &clip, TRect &bounds) {
            bounds = TextPaintRect(layout(), state.matrix, clip);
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
    TTextLayout &layout = KeptLayout(this, dd);
    Drawing().TextBounds(*this) = layout.Bounds();
    return LayeredPaintBounds(*this, dd, clip, bounds,
                              [&](const TDrawData &state, const TRect &c, TRect &b) {
                                  b = TextPaintRect(layout, state.matrix, c);
                                  return true;
                              });
}

bool TTextElement::ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) {
    TTextLayout &layout = KeptLayout(this, state);
    bounds = TextPaintRect(layout, state.matrix, clip);
    return true;
}

TRectD TTextElement::ShapeBounds() {
    return Drawing().TextBounds(*this);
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
    req.weight = style.weight;
    req.italic = style.italic;
    req.stretch = style.stretch;
    req.obliqueAngle = style.obliqueAngle;
    req.variations = OpticalSizeAndSettings(style);
    TTextFont *font = TextFonts().Match(req);
    if (!font)
        return;
    const TRectD vp = (fSvgReader ? fSvgReader->UserSpaceBounds() : TRectD{});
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
