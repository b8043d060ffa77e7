/*
 * Turns font requests and text into glyphs. A request is matched to a face, the face's file is
 * loaded once, and an instance with the asked weight, width and slant then shapes text through
 * HarfBuzz and hands out outlines, bitmaps and colour layers in font units. The collection keeps
 * blobs, fonts and instances in maps under its own lock, and each font guards its glyph caches
 * with another. A change of font choices drops the name and character lookups but keeps loaded
 * fonts, whose pointers callers may hold. Fallback reuses the request that matching recorded for
 * the base font. The functions at the end ask ICU about direction, script and character
 * properties.
 */
#include "text/vexa_text_shaper.h"
#include "platform/font_choices.h"
#include "raster/vexa_fmt_codecs.h"
#include "raster/vexa_vector.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include "raster/vexa_limits.h"

namespace vexa {

namespace {

// HarfBuzz answers in the font's current scale with its variations applied, so call this only
// after both are set; the fallback stands in when the face's tables lack the metric.
double MetricOr(hb_font_t *font, hb_ot_metrics_tag_t tag, double fallback) {
    hb_position_t pos = 0;
    return hb_ot_metrics_get_position(font, tag, &pos) ? double(pos) : fallback;
}

bool FaceHasFeature(hb_face_t *face, hb_tag_t table, hb_tag_t feature) {
    // With no array to fill, the call only returns the total; the second call fills the array and
    // sets count to what it wrote, which is why the search stops at count.
    unsigned count = hb_ot_layout_table_get_feature_tags(face, table, 0, nullptr, nullptr);
    std::vector<hb_tag_t> tags(count);
    hb_ot_layout_table_get_feature_tags(face, table, 0, &count, tags.data());
    return std::find(tags.begin(), tags.begin() + count, feature) != tags.begin() + count;
}

} // namespace

// ---------------------------------------------------------------------------
// TTextFont
// ---------------------------------------------------------------------------

TTextFont::TTextFont(hb_blob_t *blob, rastrel::FontFace face, TTextFontInstance instance)
    : fFace(std::move(face)), fInstance(std::move(instance)) {
    // The font takes its own reference, so the caller's stays the caller's to release.
    fBlob = hb_blob_reference(blob);
    fHbFace = hb_face_create(fBlob, static_cast<unsigned>(std::max(fFace.index, 0)));
    fHbFont = hb_font_create(fHbFace);
    // A face without glyphs is no font (a damaged file, an index past the
    // end of a collection).
    fValid = hb_face_get_glyph_count(fHbFace) > 0;
    // The order below matters: scale, variations and slant first, then the metrics, which are read
    // through the font so prepared.
    TTextFontMetrics &m = fMetrics;
    m.unitsPerEm = static_cast<int32_t>(hb_face_get_upem(fHbFace));
    // The OpenType range for units per em is 16 to 16384; a value outside it would distort each
    // size computed from it, so 1000 is used.
    if (m.unitsPerEm < 16 || m.unitsPerEm > 16384)
        m.unitsPerEm = 1000;
    // With the scale equal to the em, positions and outlines come out in font units: half an em in
    // a 2048-unit font is 1024.
    hb_font_set_scale(fHbFont, m.unitsPerEm, m.unitsPerEm);
    // The axis tags are kept so that an instance is only given settings this face can follow.
    const unsigned axisCount = hb_ot_var_get_axis_count(fHbFace);
    if (axisCount > 0) {
        std::vector<hb_ot_var_axis_info_t> axes(axisCount);
        unsigned n = axisCount;
        hb_ot_var_get_axis_infos(fHbFace, 0, &n, axes.data());
        for (unsigned i = 0; i < n; ++i)
            fAxes.push_back(axes[i].tag);
    }
    if (!fInstance.variations.empty()) {
        std::vector<hb_variation_t> vars;
        for (const TFontVariation &v : fInstance.variations)
            vars.push_back({v.tag, v.value});
        // Must precede the metric reads below, because ascent, x-height and the line positions may
        // change along an axis.
        hb_font_set_variations(fHbFont, vars.data(), static_cast<unsigned>(vars.size()));
    }
    // The slant is a ratio of sideways shift to height, not an angle: 0.25 moves a point 100 units
    // up by 25 to the right.
    if (fInstance.syntheticSlant != 0)
        hb_font_set_synthetic_slant(fHbFont, static_cast<float>(fInstance.syntheticSlant));
    const double em = m.unitsPerEm;
    hb_font_extents_t ext{};
    // These extents are the fallback for the three line metrics when the direct lookup finds none.
    hb_font_get_h_extents(fHbFont, &ext);
    m.ascent = MetricOr(fHbFont, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, ext.ascender);
    // Fonts store the descender as a negative height; the sign is turned so that -200 becomes a
    // descent of 200 below the baseline.
    m.descent = -MetricOr(fHbFont, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, ext.descender);
    m.lineGap = MetricOr(fHbFont, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, ext.line_gap);
    // Without either metric a line would have no height; a 1000-unit em then gets 800 above the
    // baseline and 200 below.
    if (!(m.ascent > 0 || m.descent > 0)) {
        m.ascent = em * 0.8;
        m.descent = em * 0.2;
    }
    m.xHeight = MetricOr(fHbFont, HB_OT_METRICS_TAG_X_HEIGHT, 0);
    // Also replaces a stored zero or negative value, which MetricOr returns as found. The
    // strikeout position below is derived from this height, so it must be settled first.
    if (!(m.xHeight > 0))
        m.xHeight = em * 0.45;
    m.capHeight = MetricOr(fHbFont, HB_OT_METRICS_TAG_CAP_HEIGHT, m.ascent);
    // Measured with y upwards, so the default of a tenth of an em is negative, below the baseline.
    m.underlinePos = MetricOr(fHbFont, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -em / 10);
    m.underlineThickness = MetricOr(fHbFont, HB_OT_METRICS_TAG_UNDERLINE_SIZE, em / 14);
    // A stored thickness of zero would make the line vanish; a fourteenth of the em is about 71
    // units at 1000.
    if (!(m.underlineThickness > 0))
        m.underlineThickness = em / 14;
    m.strikeoutPos = MetricOr(fHbFont, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, m.xHeight / 2);
    m.strikeoutThickness =
        MetricOr(fHbFont, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, m.underlineThickness);
    if (!(m.strikeoutThickness > 0))
        m.strikeoutThickness = m.underlineThickness;
    m.subscriptYOffset = MetricOr(fHbFont, HB_OT_METRICS_TAG_SUBSCRIPT_EM_Y_OFFSET, em * 0.15);
    m.superscriptYOffset = MetricOr(fHbFont, HB_OT_METRICS_TAG_SUPERSCRIPT_EM_Y_OFFSET, em * 0.45);
    fHasSmallCaps = FaceHasFeature(fHbFace, HB_OT_TAG_GSUB, HB_TAG('s', 'm', 'c', 'p'));
    fHasLayers = hb_ot_color_has_layers(fHbFace);
    fHasBitmaps = hb_ot_color_has_png(fHbFace);
    fHasSvg = hb_ot_color_has_svg(fHbFace);
    // Only palette 0 is read. Its colours are repacked with alpha in the top byte, then red, green
    // and blue; without a palette fPalette stays empty and ColorLayers reports its layers as
    // foreground.
    if (fHasLayers && hb_ot_color_has_palettes(fHbFace)) {
        unsigned count = hb_ot_color_palette_get_colors(fHbFace, 0, 0, nullptr, nullptr);
        std::vector<hb_color_t> colors(count);
        hb_ot_color_palette_get_colors(fHbFace, 0, 0, &count, colors.data());
        for (unsigned i = 0; i < count; ++i)
            fPalette.push_back(TColor32(hb_color_get_alpha(colors[i])) << 24 |
                               TColor32(hb_color_get_red(colors[i])) << 16 |
                               TColor32(hb_color_get_green(colors[i])) << 8 |
                               TColor32(hb_color_get_blue(colors[i])));
    }
}

// Each call drops only the reference taken in the constructor; the file's blob lives on while the
// collection or another instance holds it.
TTextFont::~TTextFont() {
    hb_font_destroy(fHbFont);
    hb_face_destroy(fHbFace);
    hb_blob_destroy(fBlob);
}

// Maps one character without shaping. 0 is both the answer for an unmapped character and the index
// of the missing-glyph box, so callers can treat the two alike.
uint16_t TTextFont::NominalGlyph(uint32_t codepoint) const {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(fHbFont, codepoint, &glyph) ? static_cast<uint16_t>(glyph) : 0;
}

// A character mapped explicitly to glyph 0 counts as missing too, since it would only show the
// missing-glyph box.
bool TTextFont::HasGlyph(uint32_t codepoint) const {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(fHbFont, codepoint, &glyph) && glyph != 0;
}

// Shapes characters start to start + length in one direction and one font; the caller splits text
// into such runs beforehand. An empty or out-of-range run gives no glyphs.
std::vector<TShapedGlyph> TTextFont::Shape(const std::u32string &text, size_t start, size_t length,
                                           const TShapeOptions &options) const {
    std::vector<TShapedGlyph> result;
    if (length == 0 || start + length > text.size())
        return result;
    // Freed however the function ends (the vectors below may throw).
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> owner(hb_buffer_create(),
                                                                           hb_buffer_destroy);
    hb_buffer_t *buf = owner.get();
    // The whole text is passed with the run marked inside it, so HarfBuzz sees the neighbours and
    // an Arabic letter at the run's edge still joins. Cluster values therefore count from the
    // start of the text, not of the run.
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t *>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(start),
                        static_cast<int>(length));
    hb_buffer_set_direction(buf, options.vertical      ? HB_DIRECTION_TTB
                                 : options.rightToLeft ? HB_DIRECTION_RTL
                                                       : HB_DIRECTION_LTR);
    // Fills in only what is still unset, here script and language, from the buffer's content; it
    // must follow the text and the direction, which it then leaves alone.
    hb_buffer_guess_segment_properties(buf);
    std::vector<hb_feature_t> features;
    // A feature string without a range applies to the whole run; one that does not parse is left
    // out.
    auto add = [&](const char *spec) {
        hb_feature_t f;
        if (hb_feature_from_string(spec, -1, &f))
            features.push_back(f);
    };
    if (!options.kerning)
        add("kern=0");
    // Only these optional ligature features are switched off. Those a script requires, such as
    // rlig, stay on, or Arabic lam-alef would break apart.
    if (!options.ligatures) {
        add("liga=0");
        add("clig=0");
        add("dlig=0");
        add("hlig=0");
    }
    if (options.smallCaps)
        add("smcp=1");
    hb_shape(fHbFont, buf, features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
    result.reserve(count);
    // Glyphs come in visual order, so in a right-to-left run the cluster values fall from left to
    // right. One cluster may own several glyphs, and a ligature covers several characters with
    // one.
    for (unsigned i = 0; i < count; ++i) {
        TShapedGlyph g;
        g.glyphIdx = static_cast<uint16_t>(info[i].codepoint);
        g.cluster = info[i].cluster;
        g.xAdvance = pos[i].x_advance;
        g.yAdvance = pos[i].y_advance;
        g.xOffset = pos[i].x_offset;
        g.yOffset = pos[i].y_offset;
        result.push_back(g);
    }
    return result;
}

namespace {

/// Collects the outline HarfBuzz draws as flattened polygons in font units.
struct TOutlineSink {
    // Finished polygons, each with at least three points and without a repeated closing point.
    TPathsD paths;
    TPathD current;
    // Where the pen stands: the start point of the next line or curve.
    TPointD last;
    // Points in the finished polygons only; AddCurve adds those of the open one itself.
    size_t points = 0;

    // Ends the open polygon. A repeated first point is dropped because polygons close by
    // themselves, and fewer than three points enclose no area. Calling it again with nothing open
    // does nothing.
    void Flush() {
        if (current.size() > 1 && PointsEqual(current.back(), current.front()))
            current.pop_back();
        if (current.size() > 2) {
            points += current.size();
            paths.push_back(std::move(current));
        }
        // Needed on both ways here: it discards a polygon that was too small and makes the
        // moved-from vector surely empty.
        current.clear();
    }
    void Add(const TPointD &p) {
        if (current.empty() || !PointsEqual(current.back(), p))
            current.push_back(p);
        // Updated even when the point was skipped as a repeat, so the next curve starts exactly
        // where the font says.
        last = p;
    }
    // The limit is tested before a curve goes in, so a single curve may still run past it.
    void AddCurve(const TPathD &curve) {
        // A glyph of a hostile font is drawn with its corners only past a
        // generous number of points.
        if (points + current.size() > kMaxOutlinePoints) {
            // Keeping the end point leaves a straight line in place of the curve and keeps the
            // contour connected.
            if (!curve.empty())
                Add(curve.back());
            return;
        }
        for (const TPointD &p : curve)
            Add(p);
    }
};

void SinkMoveTo(hb_draw_funcs_t *, void *data, hb_draw_state_t *, float x, float y, void *) {
    auto *sink = static_cast<TOutlineSink *>(data);
    // Finishes a contour that was not closed before the pen moved; after a close there is nothing
    // left to finish.
    sink->Flush();
    sink->Add({x, y});
}

void SinkLineTo(hb_draw_funcs_t *, void *data, hb_draw_state_t *, float x, float y, void *) {
    static_cast<TOutlineSink *>(data)->Add({x, y});
}

void SinkQuadTo(hb_draw_funcs_t *, void *data, hb_draw_state_t *, float cx, float cy, float x,
                float y, void *) {
    auto *sink = static_cast<TOutlineSink *>(data);
    // HarfBuzz passes only the control and end points, so the start comes from the sink. The
    // flattened curve may repeat that start, which Add drops.
    sink->AddCurve(FlattenQuadratic(sink->last, {cx, cy}, {x, y}));
}

void SinkCubicTo(hb_draw_funcs_t *, void *data, hb_draw_state_t *, float c1x, float c1y, float c2x,
                 float c2y, float x, float y, void *) {
    auto *sink = static_cast<TOutlineSink *>(data);
    sink->AddCurve(FlattenCubic(sink->last, {c1x, c1y}, {c2x, c2y}, {x, y}));
}

void SinkClose(hb_draw_funcs_t *, void *data, hb_draw_state_t *, void *) {
    static_cast<TOutlineSink *>(data)->Flush();
}

// Built once, on first use, and shared by all fonts. The callbacks keep no state of their own: the
// sink travels in the data pointer, so threads may draw at the same time.
hb_draw_funcs_t *OutlineFuncs() {
    static hb_draw_funcs_t *const funcs = [] {
        hb_draw_funcs_t *f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(f, SinkMoveTo, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(f, SinkLineTo, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(f, SinkQuadTo, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(f, SinkCubicTo, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(f, SinkClose, nullptr, nullptr);
        hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

} // namespace

// Grows the glyph in place by moving each corner outwards along the miter of its two edges. Both
// sides of a stem move by amount, so it gains twice that, while holes shrink. Contours of fewer
// than three points are left alone.
void Embolden(TPathsD &paths, double amount) {
    // The filled side of every contour is the same side of its direction
    // (outer contours and holes run opposite ways): the whole glyph's signed
    // area tells which.
    double area = 0;
    for (const TPathD &p : paths)
        for (size_t i = 0, n = p.size(); i < n; ++i) {
            const TPointD &a = p[i], &b = p[(i + 1) % n];
            // The cross products add up to twice the signed area. The square (0,0), (10,0),
            // (10,10), (0,10) gives 200, positive for counter-clockwise with y upwards.
            area += a.X * b.Y - b.X * a.Y;
        }
    // A zero area tells no filled side. The negated test also turns away an amount that is not a
    // number.
    if (area == 0 || !(amount > 0))
        return;
    // Counter-clockwise glyphs (y up) are filled on the left: move right.
    const double side = area > 0 ? 1 : -1;
    for (TPathD &p : paths) {
        const size_t n = p.size();
        if (n < 3)
            continue;
        // The edges must be measured on the unmoved points; reading from p would mix corners
        // already moved with ones still to come.
        const TPathD src = p;
        for (size_t i = 0; i < n; ++i) {
            const TPointD &prev = src[(i + n - 1) % n], &cur = src[i], &next = src[(i + 1) % n];
            // Unit vector pointing out of the filled side of the edge a to b; an edge of no length
            // gives zero and so has no say.
            auto normal = [&](const TPointD &a, const TPointD &b) {
                const double dx = b.X - a.X, dy = b.Y - a.Y;
                const double len = std::hypot(dx, dy);
                return len > 0 ? TPointD{side * dy / len, -side * dx / len} : TPointD{0, 0};
            };
            const TPointD n1 = normal(prev, cur), n2 = normal(cur, next);
            TPointD m{n1.X + n2.X, n1.Y + n2.Y};
            // As the normals have length 1, this equals 1 plus the cosine of the turn: 2 on a
            // straight run, 1 at a right angle and near 0 where the path doubles back.
            const double dot = m.X * n1.X + m.Y * n1.Y; // cos of half the turn, doubled
            // Where the path doubles back the miter would run off to infinity, so one edge's
            // normal is used; n2 steps in when the edge before has no length.
            if (dot <= 1e-9) {
                m = n1.X != 0 || n1.Y != 0 ? n1 : n2;
            } else {
                // The miter of the two moved edges, at most twice the amount.
                const double k = std::min(1.0 / dot * 2, 4.0);
                // At the corner (10,0) of that square n1 is (0,-1) and n2 is (1,0); dot is 1, k is
                // 2 and m stays (1,-1), so an amount of 1 gives (11,-1). The cap of 4 on k takes
                // hold once dot falls below 0.5.
                m = {m.X * k / 2, m.Y * k / 2};
            }
            p[i] = {cur.X + m.X * amount, cur.Y + m.Y * amount};
        }
    }
}

// Draws a glyph on first use and keeps it. Entries are held by pointer, so the returned reference
// stays good after the lock is released and while other glyphs are added.
const TTextFont::TCachedOutline &TTextFont::CachedOutline(uint16_t glyphIdx) const {
    std::lock_guard<std::mutex> lock(fOutlineLock);
    auto it = fOutlines.find(glyphIdx);
    if (it != fOutlines.end())
        return *it->second;
    TOutlineSink sink;
    hb_font_get_glyph_shape(fHbFont, glyphIdx, OutlineFuncs(), &sink);
    // Takes in a last contour that ended without a close.
    sink.Flush();
    // A 48th of the em on each side: about 43 units in a 2048-unit font. The advances from Shape
    // are not widened to match.
    if (fInstance.syntheticBold)
        Embolden(sink.paths, fMetrics.unitsPerEm / 48.0);
    auto cached = std::make_unique<TCachedOutline>();
    cached->paths = std::move(sink.paths);
    for (const TPathD &path : cached->paths)
        for (const TPointD &pt : path) {
            TRectD &b = cached->bounds;
            // The first point seeds the box; starting from an empty box at the origin would
            // stretch the bounds to include (0,0).
            if (!cached->hasPoints)
                b = TRectD(pt.X, pt.Y, pt.X, pt.Y);
            // Top holds the smallest y. With y upwards that is the glyph's lower edge.
            b = TRectD(std::min(b.Left, pt.X), std::min(b.Top, pt.Y), std::max(b.Right, pt.X),
                       std::max(b.Bottom, pt.Y));
            cached->hasPoints = true;
        }
    // Taken before the move, which leaves cached empty; the object itself does not change its
    // address.
    const TCachedOutline &ref = *cached;
    fOutlines.emplace(glyphIdx, std::move(cached));
    return ref;
}

const TPathsD &TTextFont::GlyphOutline(uint16_t glyphIdx) const {
    return CachedOutline(glyphIdx).paths;
}

// Returns false for a glyph without ink, such as a space, whose bounds then mean nothing.
bool TTextFont::GlyphBounds(uint16_t glyphIdx, TRectD &bounds) const {
    const TCachedOutline &outline = CachedOutline(glyphIdx);
    bounds = outline.bounds;
    return outline.hasPoints;
}

std::vector<TColorGlyphLayer> TTextFont::ColorLayers(uint16_t glyphIdx) const {
    std::vector<TColorGlyphLayer> result;
    if (!fHasLayers)
        return result;
    // First the number of layers, then the layers themselves; a glyph without colour layers gives
    // 0 and an empty result.
    unsigned count = hb_ot_color_glyph_get_layers(fHbFace, glyphIdx, 0, nullptr, nullptr);
    std::vector<hb_ot_color_layer_t> layers(count);
    hb_ot_color_glyph_get_layers(fHbFace, glyphIdx, 0, &count, layers.data());
    for (unsigned i = 0; i < count; ++i) {
        TColorGlyphLayer l;
        l.glyph = static_cast<uint16_t>(layers[i].glyph);
        // 0xFFFF names the text's colour; an index past the palette too.
        l.foreground = layers[i].color_index >= fPalette.size();
        if (!l.foreground)
            l.color = fPalette[layers[i].color_index];
        result.push_back(l);
    }
    return result;
}

// Gives the glyph's embedded PNG decoded, with its box in font units, or null. The null is cached
// too, so a glyph without a usable image is not decoded again at each call.
const TGlyphBitmap *TTextFont::GlyphBitmap(uint16_t glyphIdx) const {
    if (!fHasBitmaps)
        return nullptr;
    std::lock_guard<std::mutex> lock(fOutlineLock);
    auto it = fBitmaps.find(glyphIdx);
    if (it != fBitmaps.end())
        return it->second.get();
    std::unique_ptr<TGlyphBitmap> bitmap;
    hb_blob_t *png = hb_ot_color_glyph_reference_png(fHbFont, glyphIdx);
    unsigned size = 0;
    const char *data = hb_blob_get_data(png, &size);
    hb_glyph_extents_t ext{};
    // An image whose box has no width or height cannot be placed, so it counts as missing.
    if (size > 0 && hb_font_get_glyph_extents(fHbFont, glyphIdx, &ext) && ext.width != 0 &&
        ext.height != 0) {
        static const std::unique_ptr<TImageFormat> decoder = NewImageFormatPNG();
        auto b = std::make_unique<TGlyphBitmap>();
        if (static_cast<const TImageFormat_Codec &>(*decoder).Decode(
                reinterpret_cast<const uint8_t *>(data), size, b->image) &&
            !b->image.IsEmpty()) {
            b->left = ext.x_bearing;
            b->top = ext.y_bearing;
            b->width = ext.width;
            // HarfBuzz gives extents from the top edge downwards, so the height is negative with y
            // upwards; -900 becomes 900.
            b->height = -double(ext.height);
            bitmap = std::move(b);
        }
    }
    // Only now, since the decoder read straight from the blob's bytes.
    hb_blob_destroy(png);
    const TGlyphBitmap *ref = bitmap.get();
    fBitmaps.emplace(glyphIdx, std::move(bitmap));
    return ref;
}

// Returns a view, not a copy: do not use it after the font is gone. One document may serve several
// glyphs, so it can hold more than the glyph asked for.
std::string_view TTextFont::GlyphSvgDocument(uint16_t glyphIdx) const {
    if (!fHasSvg)
        return {};
    // The document lies in the face's own copy of the table, which lives as
    // long as the face.
    hb_blob_t *doc = hb_ot_color_glyph_reference_svg(fHbFace, glyphIdx);
    unsigned size = 0;
    const char *data = hb_blob_get_data(doc, &size);
    hb_blob_destroy(doc);
    return size > 0 && data ? std::string_view(data, size) : std::string_view();
}

double TTextFont::VerticalAdvance(uint16_t glyphIdx) const {
    const hb_position_t adv = hb_font_get_glyph_v_advance(fHbFont, glyphIdx);
    // Vertical text advances downwards, which HarfBuzz reports as negative; the size alone is
    // returned, and a zero advance becomes one em so that glyphs do not pile up.
    return adv != 0 ? std::abs(double(adv)) : double(fMetrics.unitsPerEm);
}

// ---------------------------------------------------------------------------
// Face matching
// ---------------------------------------------------------------------------

int32_t MatchFontFace(const std::vector<rastrel::FontFace> &faces, int32_t weight, bool italic,
                      int32_t stretch) {
    // Candidates are narrowed by slant, then width, then weight, so a nearer weight never outranks
    // a nearer width. The result is an index into faces, and -1 is returned only for an empty
    // list.
    if (faces.empty())
        return -1;
    std::vector<int32_t> cand;
    for (int32_t i = 0; i < int32_t(faces.size()); ++i)
        if (faces[i].italic == italic)
            cand.push_back(i);
    // Slant is a wish, not a condition: when no face has it, the whole family competes.
    if (cand.empty())
        for (int32_t i = 0; i < int32_t(faces.size()); ++i)
            cand.push_back(i);
    // Stretch: narrower first for a request at or below normal, wider
    // first above it, nearest first.
    auto stretchKey = [&](int32_t w) {
        // The smallest key wins, and 1000 puts the less wanted side behind. For a request of 100,
        // width 75 scores 25 and width 125 scores 1025; for 125, width 150 scores 25 and width 100
        // scores 1025.
        const int32_t d = w - stretch;
        if (stretch <= 100)
            return d <= 0 ? -d : 1000 + d;
        return d >= 0 ? d : 1000 - d;
    };
    // A variable face offers every value of its range: the nearest one.
    auto widthOf = [&](int32_t i) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow, when a face gives no larger widthMax.
        return std::clamp(stretch, faces[i].width, std::max(faces[i].width, faces[i].widthMax));
    };
    auto weightOf = [&](int32_t i) {
        return std::clamp(weight, faces[i].weight, std::max(faces[i].weight, faces[i].weightMax));
    };
    int32_t best = INT32_MAX;
    for (int32_t i : cand)
        best = std::min(best, stretchKey(widthOf(i)));
    // Faces that tie for the best width all go on to the weight test.
    std::erase_if(cand, [&](int32_t i) { return stretchKey(widthOf(i)) != best; });
    // Weight as CSS orders it.
    auto weightKey = [&](int32_t w) {
        // For 400 to 500: heavier up to 500 first, then lighter, then above 500. A request of 400
        // scores 500 as 100, 300 as 1100 and 700 as 2300. Below 400 lighter faces lead, above 500
        // heavier ones.
        const int32_t d = w - weight;
        if (weight >= 400 && weight <= 500) {
            if (d >= 0 && w <= 500)
                return d;
            if (d < 0)
                return 1000 - d;
            return 2000 + d;
        }
        if (weight < 400)
            return d <= 0 ? -d : 1000 + d;
        return d >= 0 ? d : 1000 - d;
    };
    int32_t result = cand.front();
    // The strict comparison lets the earlier face win a tie, so the order of the list counts.
    for (int32_t i : cand)
        if (weightKey(weightOf(i)) < weightKey(weightOf(result)))
            result = i;
    return result;
}

// ---------------------------------------------------------------------------
// TTextFonts
// ---------------------------------------------------------------------------

TTextFonts::TTextFonts(const rastrel::FontFiles &files) : fFiles(files) {}

// The fonts drop their references first, then the collection its own, which frees the file bytes.
// Entries of unreadable files are null, which hb_blob_destroy accepts.
TTextFonts::~TTextFonts() {
    fByKey.clear();
    for (auto &[path, blob] : fBlobs)
        hb_blob_destroy(blob);
}

// Call with fLock held. An empty answer is cached as well, and the reference lasts only until the
// lookups are forgotten.
const std::vector<rastrel::FontFace> &TTextFonts::FacesOf(const std::string &family) {
    auto it = fFamilies.find(family);
    if (it == fFamilies.end())
        it = fFamilies.emplace(family, fFiles.FindFamilyFaces(family)).first;
    return it->second;
}

// Call with fLock held. Reads a font file once and shares its bytes among all faces and instances
// of that path. The map owns the reference; callers that keep the blob must take their own.
hb_blob_t *TTextFonts::BlobOf(const std::string &path) {
    auto it = fBlobs.find(path);
    if (it != fBlobs.end())
        return it->second;
    hb_blob_t *blob = nullptr;
    auto bytes = std::make_unique<std::vector<uint8_t>>();
    if (fFiles.ReadFile(path, *bytes) && !bytes->empty()) {
        // Ownership passes to HarfBuzz here: its callback deletes the vector when the last
        // reference goes.
        std::vector<uint8_t> *owned = bytes.release();
        blob = hb_blob_create(reinterpret_cast<const char *>(owned->data()),
                              static_cast<unsigned>(owned->size()), HB_MEMORY_MODE_READONLY, owned,
                              [](void *p) { delete static_cast<std::vector<uint8_t> *>(p); });
    }
    // A null is stored for a file that is unreadable or empty, so it is not read again.
    fBlobs.emplace(path, blob);
    return blob;
}

namespace {

// Names a font by everything that sets it apart. Weight 700 with a synthetic bold on face 0 of
// a.ttf reads "a.ttf#0 2003265652=700.000000 bold". The order of the variations is part of the
// key, so the same settings in another order load a second instance.
std::string InstanceKey(const rastrel::FontFace &face, const TTextFontInstance &instance) {
    std::string key = face.path + '#' + std::to_string(face.index);
    for (const TFontVariation &v : instance.variations)
        key += ' ' + std::to_string(v.tag) + '=' + std::to_string(v.value);
    if (instance.syntheticSlant != 0)
        key += " slant=" + std::to_string(instance.syntheticSlant);
    if (instance.syntheticBold)
        key += " bold";
    return key;
}

bool HasAxis(const TTextFont &font, uint32_t tag) {
    return std::find(font.Axes().begin(), font.Axes().end(), tag) != font.Axes().end();
}

// Replaces the value of a tag already listed, so that a tag set through here appears once and the
// latest value wins.
void SetVariation(std::vector<TFontVariation> &vars, uint32_t tag, float value) {
    for (TFontVariation &v : vars)
        if (v.tag == tag) {
            v.value = value;
            return;
        }
    vars.push_back({tag, value});
}

/// True when the font draws the character in its own colours.
bool DrawsInColour(const TTextFont &font, uint32_t codepoint) {
    const std::u32string text(1, char32_t(codepoint));
    const std::vector<TShapedGlyph> glyphs = font.Shape(text, 0, 1, {});
    // Glyph 0 is the missing-glyph box and does not count, nor does a character that shapes to
    // several glyphs.
    return glyphs.size() == 1 && glyphs[0].glyphIdx != 0 &&
           (font.GlyphBitmap(glyphs[0].glyphIdx) || !font.ColorLayers(glyphs[0].glyphIdx).empty() ||
            !font.GlyphSvgDocument(glyphs[0].glyphIdx).empty());
}

// HB_TAG puts the first letter in the top byte, as FontTag does, so tags from either can be
// compared directly.
constexpr uint32_t kWght = HB_TAG('w', 'g', 'h', 't');
constexpr uint32_t kWdth = HB_TAG('w', 'd', 't', 'h');
constexpr uint32_t kSlnt = HB_TAG('s', 'l', 'n', 't');
constexpr uint32_t kItal = HB_TAG('i', 't', 'a', 'l');
/// The angle of "oblique" without one, and of a synthesized italic.
constexpr double kDefaultObliqueAngle = 14;

} // namespace

// Packs four printable ASCII characters into a tag, "wght" into 0x77676874. Any other length or
// character gives 0, which callers can take as no tag.
uint32_t FontTag(std::string_view s) {
    if (s.size() != 4)
        return 0;
    uint32_t tag = 0;
    for (char c : s) {
        if (c < 0x20 || c > 0x7E)
            return 0;
        tag = (tag << 8) | uint8_t(c);
    }
    return tag;
}

// Call with fLock held. Gives the face in its default instance, or null if it cannot be used.
// Failures are cached as invalid fonts, so a damaged file is tried only once.
TTextFont *TTextFonts::LoadFace(const rastrel::FontFace &face) {
    const std::string key = InstanceKey(face, {});
    auto it = fByKey.find(key);
    if (it != fByKey.end())
        return it->second->IsValid() ? it->second.get() : nullptr;
    hb_blob_t *blob = BlobOf(face.path);
    auto font = blob ? std::make_unique<TTextFont>(blob, face) : nullptr;
    TTextFont *result = font && font->IsValid() ? font.get() : nullptr;
    if (font)
        fByKey.emplace(key, std::move(font));
    else
        fByKey.emplace(key, std::make_unique<TTextFont>(hb_blob_get_empty(), face));
    return result;
}

// Call with fLock held. Turns a loaded face into the instance the request asks for: real axes
// where the face has them, otherwise a synthetic slant or bold.
TTextFont *TTextFonts::InstanceFor(TTextFont *base, const TTextFontRequest &request) {
    TTextFontInstance inst;
    const rastrel::FontFace &face = base->Face();
    // Weight, stretch and style set their registered axes; the explicit
    // settings come last and win.
    if (HasAxis(*base, kWght))
        inst.variations.push_back({kWght, float(request.weight)});
    if (HasAxis(*base, kWdth))
        inst.variations.push_back({kWdth, float(request.stretch)});
    // True when no slant has to be synthesized: the face is italic already, or none was asked for.
    bool slanted = face.italic || !request.italic;
    if (request.italic && !face.italic) {
        const double angle =
            request.obliqueAngle != 0 ? request.obliqueAngle : kDefaultObliqueAngle;
        // An on-off italic axis cannot honour a given angle, so it comes first only when no angle
        // was given; otherwise the slant axis is preferred and this one is the last resort.
        if (request.obliqueAngle == 0 && HasAxis(*base, kItal)) {
            inst.variations.push_back({kItal, 1});
            slanted = true;
        } else if (HasAxis(*base, kSlnt)) {
            // The slant axis counts counter-clockwise, so a forward lean of 14 degrees is -14.
            inst.variations.push_back({kSlnt, float(-angle)});
            slanted = true;
        } else if (HasAxis(*base, kItal)) {
            inst.variations.push_back({kItal, 1});
            slanted = true;
        }
        // A family without an italic or oblique face: the upright face
        // slanted, as browsers synthesize it.
        if (!slanted)
            inst.syntheticSlant = std::tan(angle * std::numbers::pi / 180);
    }
    // Settings for axes the face lacks are dropped here; they would change nothing but the key and
    // so load a needless instance.
    for (const TFontVariation &v : request.variations)
        if (HasAxis(*base, v.tag))
            SetVariation(inst.variations, v.tag, v.value);
    // A bold asked of a family without one: the regular face grown, as
    // browsers synthesize it.
    if (request.weight >= 600 && !HasAxis(*base, kWght) && face.weight < 600)
        inst.syntheticBold = true;
    // Nothing to change, as for an upright regular request on a face without axes, so the default
    // instance serves.
    if (inst == base->Instance())
        return base;
    // Built before inst is moved into the new font below.
    const std::string key = InstanceKey(face, inst);
    auto it = fByKey.find(key);
    if (it != fByKey.end())
        return it->second.get();
    // The base was loaded from the same path, so its blob comes from the cache.
    auto font = std::make_unique<TTextFont>(BlobOf(face.path), face, std::move(inst));
    TTextFont *result = font.get();
    fByKey.emplace(key, std::move(font));
    return result;
}

TTextFont *TTextFonts::MatchInFamily(const std::string &family, const TTextFontRequest &request) {
    // A copy, because faces that fail are erased from it while the cached family must stay whole.
    std::vector<rastrel::FontFace> faces = FacesOf(family);
    // A face that does not load (a damaged file) gives way to the next best
    // face of the family.
    while (!faces.empty()) {
        const int32_t idx = MatchFontFace(faces, request.weight, request.italic, request.stretch);
        if (TTextFont *font = LoadFace(faces[idx])) {
            TTextFont *instance = InstanceFor(font, request);
            // Records what the font was asked for, so that FallbackFor can style other faces
            // alike. emplace keeps the first request when a later one leads to the same instance.
            fRequests.emplace(instance, request);
            return instance;
        }
        faces.erase(faces.begin() + idx);
    }
    return nullptr;
}

// Call with fLock held, before any lookup. The generation number changes with the font choices, so
// comparing it is enough to spot stale answers.
void TTextFonts::ForgetLookupsIfChoicesChanged() {
    const uint64_t generation = rastrel::FontChoicesGeneration();
    if (generation == fChoicesGeneration)
        return;
    // The loaded faces stay (texts being laid out may hold them); what names
    // and characters found is looked up again.
    fFamilies.clear();
    fFallbacks.clear();
    fBestMatches.clear();
    fChoicesGeneration = generation;
}

// Holds the lock throughout, as the helpers it calls expect. The result is null only when the last
// resort, the sans-serif family, yields no usable face either.
TTextFont *TTextFonts::Match(const TTextFontRequest &request) {
    std::lock_guard<std::mutex> lock(fLock);
    ForgetLookupsIfChoicesChanged();
    // The list in order: installed families, their aliases and the generic
    // names.
    for (const std::string &name : request.families)
        if (TTextFont *font = MatchInFamily(name, request))
            return font;
    // No family at all, or no name installed: the standard font, as browsers
    // draw it; where it is not installed either, the configuration's best
    // stand-in for it, then the sans-serif face. Text is never dropped for
    // want of its family.
    const std::string standard = rastrel::ChosenFamily(rastrel::CurrentFontChoices(), "");
    if (TTextFont *font = MatchInFamily(standard, request))
        return font;
    auto best = fBestMatches.find(standard);
    // An empty name is cached as well, so a search without result is not repeated.
    if (best == fBestMatches.end())
        best = fBestMatches.emplace(standard, fFiles.BestMatchFamily(standard)).first;
    if (!best->second.empty())
        if (TTextFont *font = MatchInFamily(best->second, request))
            return font;
    return MatchInFamily("sans-serif", request);
}

// Finds a font for a character the base cannot draw, in the style the base was asked for. base may
// be null, and the result is null when no usable face has the character.
TTextFont *TTextFonts::FallbackFor(uint32_t codepoint, const TTextFont *base) {
    std::lock_guard<std::mutex> lock(fLock);
    ForgetLookupsIfChoicesChanged();
    const uint64_t key = (uint64_t(codepoint) << 32) ^ uint64_t(reinterpret_cast<uintptr_t>(base));
    // A stored null is an answer too: a character found nowhere is searched for only once.
    if (auto it = fFallbacks.find(key); it != fFallbacks.end())
        return it->second;
    const std::string family = base ? base->Face().family : std::string();
    std::vector<rastrel::FontFace> faces = fFiles.FindFacesForChar(codepoint, family);
    TTextFont *found = nullptr;
    // Ends up as end() without a base, or for a base that did not come from Match; a fallback then
    // stays in its default instance.
    const auto req = base ? fRequests.find(base) : fRequests.end();
    // Characters shown as emoji by default take a colour font first, as
    // browsers draw them, even where a text font has a plain form: the
    // text's own font where it draws them in colour.
    if (IsEmojiPresentation(codepoint)) {
        if (base && DrawsInColour(*base, codepoint))
            found = const_cast<TTextFont *>(base);
        for (size_t i = 0; i < faces.size() && !found; ++i)
            if (TTextFont *font = LoadFace(faces[i]); font && DrawsInColour(*font, codepoint))
                found = req != fRequests.end() ? InstanceFor(font, req->second) : font;
        // With no colour font at hand, the base's own plain form goes before other fonts' plain
        // forms.
        if (!found && base && base->HasGlyph(codepoint))
            found = const_cast<TTextFont *>(base);
        // Emptying the list skips the general search below; if nothing was found, that search
        // still runs over all the faces.
        if (found)
            faces.clear();
    }
    // Each round tries one face and erases it, so the loop ends at the first face that really has
    // the glyph or when none are left.
    while (!faces.empty() && !found) {
        int32_t idx = 0;
        if (base) {
            // Prefer the faces of the first family found in the base's style.
            std::vector<rastrel::FontFace> same;
            for (const auto &f : faces)
                if (f.family == faces.front().family)
                    same.push_back(f);
            // s is a valid index, since same holds at least the front face.
            const int32_t s = req != fRequests.end()
                                  ? MatchFontFace(same, req->second.weight, req->second.italic,
                                                  req->second.stretch)
                                  : MatchFontFace(same, base->Face().weight, base->Face().italic,
                                                  base->Face().width);
            // s counts within same; path and index lead back to the entry in faces, which is the
            // one to load and erase.
            for (int32_t i = 0; i < int32_t(faces.size()); ++i)
                if (faces[i].path == same[s].path && faces[i].index == same[s].index)
                    idx = i;
        }
        TTextFont *font = LoadFace(faces[idx]);
        // The list alone is not relied on: the loaded face must map the character itself.
        if (font && font->HasGlyph(codepoint)) {
            // The fallback face takes the style the base font was asked for.
            found = req != fRequests.end() ? InstanceFor(font, req->second) : font;
        }
        faces.erase(faces.begin() + idx);
    }
    fFallbacks[key] = found;
    return found;
}

bool TTextFonts::Preload(const std::string &family) {
    TTextFontRequest request;
    request.families = {family};
    {
        // The inner block frees the lock before Match takes it again; std::mutex is not recursive,
        // so holding on would deadlock.
        std::lock_guard<std::mutex> lock(fLock);
        ForgetLookupsIfChoicesChanged();
        // Match would fall back to the standard font and so report success for a family that is
        // not installed.
        if (FacesOf(family).empty())
            return false;
    }
    return Match(request) != nullptr;
}

namespace {

/// The explicit formatting characters that open a span of the given kind
/// (pushed to `out`); a span closes with the matching ones in reverse.
void AppendBidiOpening(const TBidiSpan &span, std::u16string &out) {
    switch (span.kind) {
    case bkEmbed:
        out.push_back(span.rtl ? u'\u202B' : u'\u202A'); // RLE, LRE
        break;
    case bkOverride:
        out.push_back(span.rtl ? u'\u202E' : u'\u202D'); // RLO, LRO
        break;
    case bkIsolate:
        out.push_back(span.rtl ? u'\u2067' : u'\u2066'); // RLI, LRI
        break;
    case bkIsolateOverride:
        // The isolate goes outside and the override inside it, so AppendBidiClosing ends the
        // override first.
        out.push_back(span.rtl ? u'\u2067' : u'\u2066');
        out.push_back(span.rtl ? u'\u202E' : u'\u202D');
        break;
    case bkPlaintext:
        // The first strong character inside decides the direction, so the span's rtl is not looked
        // at.
        out.push_back(u'\u2068'); // FSI
        break;
    case bkNormal:
        break;
    }
}

void AppendBidiClosing(const TBidiSpan &span, std::u16string &out) {
    switch (span.kind) {
    case bkEmbed:
    case bkOverride:
        out.push_back(u'\u202C'); // PDF
        break;
    case bkIsolate:
    case bkPlaintext:
        out.push_back(u'\u2069'); // PDI
        break;
    case bkIsolateOverride:
        out.push_back(u'\u202C');
        out.push_back(u'\u2069');
        break;
    case bkNormal:
        break;
    }
}

} // namespace

// Gives each character its embedding level: even runs left to right, odd right to left. Spans must
// be sorted by start, outer before inner, and nest properly, since they are kept on a stack. If
// ICU fails, each character keeps the paragraph's own level.
std::vector<uint8_t> BidiLevels(const std::u32string &text, const TBidiParagraph &paragraph,
                                bool *baseRtl) {
    std::vector<uint8_t> levels(text.size(), paragraph.rtl ? 1 : 0);
    if (baseRtl)
        *baseRtl = paragraph.rtl;
    if (text.empty())
        return levels;
    // The text in UTF-16 with the formatting characters of the spans around
    // their characters; `unitToChar` maps every unit back (npos for the
    // formatting characters).
    constexpr size_t npos = size_t(-1);
    std::u16string u16;
    std::vector<size_t> unitToChar;
    u16.reserve(text.size());
    std::vector<const TBidiSpan *> open;
    size_t next = 0;
    // Closes the spans that end at or before pos, innermost first, and marks the units just added
    // as belonging to no character.
    auto closeUpTo = [&](size_t pos) {
        while (!open.empty() && open.back()->end <= pos) {
            AppendBidiClosing(*open.back(), u16);
            open.pop_back();
        }
        unitToChar.resize(u16.size(), npos);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // Closing comes before opening, so a span that ends where the next begins does not enclose
        // it.
        closeUpTo(i);
        for (; next < paragraph.spans.size() && paragraph.spans[next].start <= i; ++next) {
            const TBidiSpan &span = paragraph.spans[next];
            // Out-of-order, empty, overlong and plain spans are passed over, so nothing is opened
            // for them and nothing has to be closed.
            if (span.start != i || span.end <= span.start || span.end > text.size() ||
                span.kind == bkNormal)
                continue;
            AppendBidiOpening(span, u16);
            open.push_back(&span);
        }
        unitToChar.resize(u16.size(), npos);
        uint32_t cp = text[i];
        // A stray surrogate could pair up with its neighbour and shift the mapping, so it and
        // values beyond Unicode become the replacement character.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction; its upper bits 0x3D give 0xD83D and its
            // lower ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            u16.push_back(char16_t(0xD800 + (cp >> 10)));
            u16.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
            unitToChar.push_back(i);
            unitToChar.push_back(i);
        } else {
            u16.push_back(char16_t(cp));
            unitToChar.push_back(i);
        }
    }
    // npos is the largest position, so every span still open is closed.
    closeUpTo(npos);
    UErrorCode err = U_ZERO_ERROR;
    UBiDi *bidi = ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &err);
    if (U_FAILURE(err) || !bidi)
        return levels;
    // With firstStrong the first strong character decides, left to right if there is none, and
    // paragraph.rtl is not used.
    const UBiDiLevel base = paragraph.firstStrong ? UBIDI_DEFAULT_LTR
                            : paragraph.rtl       ? UBiDiLevel(1)
                                                  : UBiDiLevel(0);
    ubidi_setPara(bidi, reinterpret_cast<const UChar *>(u16.data()),
                  static_cast<int32_t>(u16.size()), base, nullptr, &err);
    if (U_SUCCESS(err)) {
        const UBiDiLevel *lv = ubidi_getLevels(bidi, &err);
        if (U_SUCCESS(err) && lv)
            for (size_t u = 0; u < u16.size(); ++u)
                if (unitToChar[u] != npos)
                    levels[unitToChar[u]] = lv[u];
        // Reports the direction actually used, which with firstStrong is known only after ICU has
        // run.
        if (baseRtl)
            *baseRtl = (ubidi_getParaLevel(bidi) & 1) != 0;
    }
    ubidi_close(bidi);
    return levels;
}

// Gives each character a script for splitting runs. Spaces, digits, punctuation and marks take the
// script before them, so they do not break a run; in "1 a, б" the first four characters and the
// space after the comma are Latin, the last Cyrillic.
std::vector<int32_t> ScriptRuns(const std::u32string &text) {
    std::vector<int32_t> scripts(text.size(), USCRIPT_COMMON);
    int32_t current = USCRIPT_COMMON;
    size_t firstReal = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        UErrorCode err = U_ZERO_ERROR;
        const UScriptCode sc = uscript_getScript(static_cast<UChar32>(text[i]), &err);
        if (U_SUCCESS(err) && sc != USCRIPT_COMMON && sc != USCRIPT_INHERITED &&
            sc != USCRIPT_UNKNOWN) {
            current = sc;
            firstReal = std::min(firstReal, i);
        }
        scripts[i] = current;
    }
    // Leading neutral characters take the first real script that follows. Text without one stays
    // common throughout.
    for (size_t i = 0; i < firstReal && firstReal < text.size(); ++i)
        scripts[i] = scripts[firstReal];
    return scripts;
}

// True only for characters shown as emoji without a variation selector: U+1F600 is one, while the
// heart U+2764 is text by default.
bool IsEmojiPresentation(uint32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EMOJI_PRESENTATION);
}

bool IsCombiningChar(uint32_t cp) {
    // The joiners U+200C and U+200D are format characters, not marks, so the category test below
    // would miss them.
    if (cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
        (cp >= 0xE0100 && cp <= 0xE01EF))
        return true;
    const int8_t cat = u_charType(static_cast<UChar32>(cp));
    return cat == U_NON_SPACING_MARK || cat == U_COMBINING_SPACING_MARK || cat == U_ENCLOSING_MARK;
}

// Lists scripts whose letters join to their neighbours. A value ICU cannot place falls to the
// default and counts as not joining.
bool IsCursiveScriptChar(uint32_t cp) {
    UErrorCode err = U_ZERO_ERROR;
    const UScriptCode sc = uscript_getScript(static_cast<UChar32>(cp), &err);
    switch (sc) {
    case USCRIPT_ARABIC:
    case USCRIPT_SYRIAC:
    case USCRIPT_NKO:
    case USCRIPT_MONGOLIAN:
    case USCRIPT_MANDAIC:
    case USCRIPT_PHAGS_PA:
    case USCRIPT_MANICHAEAN:
    case USCRIPT_PSALTER_PAHLAVI:
        return true;
    default:
        return false;
    }
}

// Covers characters that stand upright as they are and those that do so with a changed form; the
// rest lie on their side.
bool IsUprightInVerticalText(uint32_t cp) {
    const int32_t vo = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_VERTICAL_ORIENTATION);
    return vo == U_VO_UPRIGHT || vo == U_VO_TRANSFORMED_UPRIGHT;
}

// These stand upright only if the font has a vertical form for them and are turned otherwise, so
// the caller must check the font. IsUprightInVerticalText returns false for them.
bool IsUprightWithVerticalForm(uint32_t cp) {
    return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_VERTICAL_ORIENTATION) ==
           U_VO_TRANSFORMED_ROTATED;
}

// Maps one character to one, so the text keeps its length and indexes; the sharp s, whose capital
// form is two letters, stays as it is.
uint32_t ToUpperChar(uint32_t cp) {
    return static_cast<uint32_t>(u_toupper(static_cast<UChar32>(cp)));
}

// The one collection shared by the program, built on first use; C++ makes that first call
// thread-safe.
TTextFonts &TextFonts() {
    static TTextFonts instance;
    return instance;
}

} // namespace vexa
