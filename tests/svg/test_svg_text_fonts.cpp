// Fonts for SVG text in every format the system lists: CFF and TrueType
// outlines, faces of collections, variable fonts and their axes, colour
// layers and bitmap glyphs. Uses the fonts the set-up installs
// (fonts-liberation, fonts-cantarell, fonts-wqy-microhei, fonts-inter-variable,
// fonts-noto-color-emoji); HarfBuzz reading the same files is the measure.
#include <gtest/gtest.h>

#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "../text/font_builder.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_reader.h"
#include "text/vexa_text_shaper.h"

namespace vexa {
namespace {

/// A face of an installed family read by HarfBuzz directly.
class THbFace {
public:
    // No scale is set on the font, so HarfBuzz keeps its default of one unit per font unit.
    // Advances and extents therefore come out in font units and can be compared directly with the
    // shaper's numbers.
    THbFace(const rastrel::FontFace &face, const std::vector<TFontVariation> &vars = {}) {
        hb_blob_t *blob = hb_blob_create_from_file(face.path.c_str());
        fFace = hb_face_create(blob, unsigned(face.index));
        // The face holds its own reference to the blob, so this only gives up the constructor's.
        // The font likewise keeps the face alive.
        hb_blob_destroy(blob);
        fFont = hb_font_create(fFace);
        std::vector<hb_variation_t> v;
        for (const TFontVariation &x : vars)
            v.push_back({x.tag, x.value});
        // An empty list leaves every axis at the font's default, which is what a static font
        // needs.
        hb_font_set_variations(fFont, v.data(), unsigned(v.size()));
    }
    ~THbFace() {
        hb_font_destroy(fFont);
        hb_face_destroy(fFace);
    }
    // Returns 0, the index of the missing-glyph shape, when the font does not map the character. A
    // test that compares indices should first make sure the character exists, as the callers do
    // with HasGlyph.
    hb_codepoint_t Glyph(uint32_t cp) const {
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(fFont, cp, &g);
        return g;
    }
    double Advance(uint32_t cp) const { return hb_font_get_glyph_h_advance(fFont, Glyph(cp)); }
    // Extents have y pointing up: y_bearing is the upper edge and height is normally negative.
    // They stay all zero if HarfBuzz has none for the glyph.
    hb_glyph_extents_t Extents(uint32_t cp) const {
        hb_glyph_extents_t e{};
        hb_font_get_glyph_extents(fFont, Glyph(cp), &e);
        return e;
    }

private:
    hb_face_t *fFace = nullptr;
    hb_font_t *fFont = nullptr;
};

TTextFont *MatchFamily(const std::string &family, int32_t weight = 400, bool italic = false) {
    TTextFontRequest request;
    request.families = {family};
    request.weight = weight;
    request.italic = italic;
    return TextFonts().Match(request);
}

// Asks the system's list directly, without the substitution that Match performs, so that a test is
// skipped rather than run against another family's font.
bool Installed(const std::string &family) {
    return !rastrel::SystemFontFiles().FindFamilyFaces(family).empty();
}

// For each format, the face chosen, the glyph index, the advance and the outline's bounds are
// compared with what HarfBuzz reads from the same file and face index.
TEST(TextFonts, EveryOutlineFormatAndCollectionFaceShapesAndDraws) {
    struct Case {
        const char *family;
        const char *file; ///< the end of the file's name
        int index;
        char32_t ch;
    } cases[] = {
        {"Liberation Sans", ".ttf", 0, U'H'},          // TrueType outlines
        {"Cantarell", ".otf", 0, U'H'},                // CFF outlines
        {"WenQuanYi Micro Hei", ".ttc", 0, U'\u4E2D'}, // first face of a collection
        {"WenQuanYi Micro Hei Mono", ".ttc", 1, U'\u4E2D'},
        {"Inter", ".var.ttf", 0, U'H'}, // a variable font
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        // GTEST_SKIP returns from the whole test, so one missing family also leaves out the cases
        // listed after it.
        if (!Installed(c.family))
            GTEST_SKIP() << c.family << " is not installed (scripts/setup.sh installs it)";
        TTextFont *font = MatchFamily(c.family);
        ASSERT_NE(font, nullptr);
        EXPECT_TRUE(font->Face().path.ends_with(c.file)) << font->Face().path;
        EXPECT_EQ(font->Face().index, c.index);
        ASSERT_TRUE(font->HasGlyph(c.ch));
        // HarfBuzz gets the axis values that the match settled on; otherwise a variable font could
        // be compared at two different weights.
        const THbFace hb(font->Face(), font->Instance().variations);
        const std::u32string text(1, c.ch);
        const std::vector<TShapedGlyph> glyphs = font->Shape(text, 0, 1, {});
        ASSERT_EQ(glyphs.size(), 1u);
        EXPECT_EQ(glyphs[0].glyphIdx, hb.Glyph(c.ch));
        // Exact equality is intended: both numbers are unscaled font units, so there is no
        // rounding to allow for.
        EXPECT_EQ(glyphs[0].xAdvance, hb.Advance(c.ch));
        // The flattened outline fills the glyph's own bounds.
        const TRectD b = BoundsOfPaths(font->GlyphOutline(glyphs[0].glyphIdx));
        const hb_glyph_extents_t e = hb.Extents(c.ch);
        // One percent of the em, for instance 10 units in a font of 1000 units per em. It covers
        // curves replaced by short lines.
        const double tol = font->Metrics().unitsPerEm / 100.0;
        EXPECT_NEAR(b.Left, e.x_bearing, tol);
        EXPECT_NEAR(b.Right, e.x_bearing + e.width, tol);
        // The outline also has y pointing up, but the rectangle's Bottom holds the larger y. With
        // y_bearing 700 and height -700, Bottom must be near 700 and Top near 0.
        EXPECT_NEAR(b.Bottom, e.y_bearing, tol);
        EXPECT_NEAR(b.Top, e.y_bearing + e.height, tol);
    }
}

// Each case checks the chosen axis value first, then that the advance and the right edge of the
// "H" really follow it, since a value that is only recorded would not change the glyph.
TEST(TextFonts, WeightStyleAndVariationSettingsSetTheAxes) {
    if (!Installed("Inter"))
        GTEST_SKIP() << "fonts-inter-variable missing";
    constexpr uint32_t wght = HB_TAG('w', 'g', 'h', 't');
    struct Case {
        int32_t weight;
        std::vector<TFontVariation> settings;
        float expected;
    } cases[] = {
        {400, {}, 400},
        {700, {}, 700},
        {250, {}, 250},            // any weight of the axis, not just the named ones
        {400, {{wght, 900}}, 900}, // font-variation-settings win
    };
    // Filled in by the case with weight 400, which must stay first: the later cases check that
    // their advance differs from this one, and against the initial 0 that check would prove
    // nothing.
    double regular = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        TTextFontRequest request;
        request.families = {"Inter"};
        request.weight = c.weight;
        request.variations = c.settings;
        TTextFont *font = TextFonts().Match(request);
        ASSERT_NE(font, nullptr);
        const std::vector<TFontVariation> &vars = font->Instance().variations;
        // Looked up by tag, because the instance may list other axes as well and their order is
        // not assumed.
        auto it = std::find_if(vars.begin(), vars.end(),
                               [&](const TFontVariation &v) { return v.tag == wght; });
        ASSERT_NE(it, vars.end());
        EXPECT_EQ(it->value, c.expected);
        // Shaping and outlines follow the axis as HarfBuzz sets it.
        const THbFace hb(font->Face(), {{wght, c.expected}});
        const std::vector<TShapedGlyph> g = font->Shape(U"H", 0, 1, {});
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(g[0].xAdvance, hb.Advance(U'H'));
        const hb_glyph_extents_t e = hb.Extents(U'H');
        EXPECT_NEAR(BoundsOfPaths(font->GlyphOutline(g[0].glyphIdx)).Right, e.x_bearing + e.width,
                    font->Metrics().unitsPerEm / 100.0);
        if (c.expected == 400)
            regular = g[0].xAdvance;
        else
            EXPECT_NE(g[0].xAdvance, regular);
    }
}

TEST(TextFonts, AFamilyWithoutItalicsIsSlantedAndObliqueAnglesAreKept) {
    if (!Installed("Cantarell"))
        GTEST_SKIP() << "fonts-cantarell missing";
    TTextFont *upright = MatchFamily("Cantarell");
    ASSERT_NE(upright, nullptr);
    ASSERT_FALSE(upright->Face().italic);
    struct Case {
        double angle; ///< 0: italic
        // The sideways shift per unit of height. tan 14° is about 0.249, so a point 700 units
        // above the baseline moves about 175 units to the right.
        double slant;
    } cases[] = {{0, std::tan(14 * std::numbers::pi / 180)},
                 {20, std::tan(20 * std::numbers::pi / 180)}};
    // The index is reused for the slanted fonts below. That holds because they must come from the
    // same file, which the path comparison checks.
    const uint16_t l = upright->Shape(U"l", 0, 1, {})[0].glyphIdx;
    // The top of a glyph and the x of its points there.
    auto top = [](const TPathsD &paths, double &y, double &x) {
        // Bottom is the largest y, hence the glyph's upper edge. Among the points within half a
        // unit of it the rightmost x is kept, so the upright and slanted outlines are measured at
        // the same corner.
        y = BoundsOfPaths(paths).Bottom;
        x = -1e9;
        for (const TPathD &p : paths)
            for (const TPointD &pt : p)
                if (pt.Y >= y - 0.5)
                    x = std::max(x, pt.X);
    };
    double topY = 0, topX = 0;
    top(upright->GlyphOutline(l), topY, topX);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        TTextFontRequest request;
        request.families = {"Cantarell"};
        request.italic = true;
        request.obliqueAngle = c.angle;
        TTextFont *font = TextFonts().Match(request);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Face().path, upright->Face().path);
        EXPECT_NEAR(font->Instance().syntheticSlant, c.slant, 1e-6);
        // The top of the "l" leans right by its height times the slant.
        double y = 0, x = 0;
        top(font->GlyphOutline(l), y, x);
        // A slant moves points sideways only, so the height must not change.
        EXPECT_NEAR(y, topY, 1);
        EXPECT_NEAR(x - topX, topY * c.slant, 2);
    }
}

// Compares the same glyph in regular and synthetic bold: the outline must grow on all sides while
// the advance stays the same. Liberation Sans is the counter-check, where a real bold face has to
// be chosen.
TEST(TextFonts, AFamilyWithoutBoldIsGrownAndOneWithBoldIsNot) {
    for (const char *family : {"WenQuanYi Micro Hei", "Liberation Sans"})
        if (!Installed(family))
            GTEST_SKIP() << family << " is not installed";
    TTextFont *regular = MatchFamily("WenQuanYi Micro Hei");
    TTextFont *bold = MatchFamily("WenQuanYi Micro Hei", 700);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_FALSE(regular->Instance().syntheticBold);
    EXPECT_TRUE(bold->Instance().syntheticBold);
    const uint16_t g = regular->Shape(U"\u4E2D", 0, 1, {})[0].glyphIdx;
    const TRectD a = BoundsOfPaths(regular->GlyphOutline(g));
    const TRectD b = BoundsOfPaths(bold->GlyphOutline(g));
    // The outline grows by 1/48 em on each side: about 42.7 units at 2048 units per em, with a
    // quarter of that as tolerance. Top shrinks and Bottom rises because Top holds the smaller y.
    const double grow = regular->Metrics().unitsPerEm / 48.0;
    EXPECT_NEAR(b.Left, a.Left - grow, grow / 4);
    EXPECT_NEAR(b.Right, a.Right + grow, grow / 4);
    EXPECT_NEAR(b.Top, a.Top - grow, grow / 4);
    EXPECT_NEAR(b.Bottom, a.Bottom + grow, grow / 4);
    // Advances stay; a family with a bold face uses it.
    EXPECT_EQ(bold->Shape(U"\u4E2D", 0, 1, {})[0].xAdvance,
              regular->Shape(U"\u4E2D", 0, 1, {})[0].xAdvance);
    TTextFont *liberation = MatchFamily("Liberation Sans", 700);
    ASSERT_NE(liberation, nullptr);
    EXPECT_FALSE(liberation->Instance().syntheticBold);
    EXPECT_EQ(liberation->Face().weight, 700);
}

/// One font file in memory under the family "Layered".
class TMemoryFamily : public rastrel::FontFiles {
public:
    explicit TMemoryFamily(fontbuild::Bytes bytes) : fBytes(std::move(bytes)) {}
    std::vector<rastrel::FontFace> FindFamily(const std::string &family) const override {
        if (family != "Layered")
            return {};
        rastrel::FontFace f;
        // Only a label: ReadFile ignores the path and hands out fBytes, so nothing needs to exist
        // on disk.
        f.path = "/memory/layered.ttf";
        f.family = family;
        return {f};
    }
    bool ReadFile(const std::string &, std::vector<uint8_t> &bytes) const override {
        bytes = fBytes;
        return true;
    }

private:
    fontbuild::Bytes fBytes;
};

TEST(TextFonts, ColourLayersComeFromColrAndCpal) {
    using namespace fontbuild;
    TestFont f = StandardFont();
    f.maxpVersion = 0x00005000; // the short table, which HarfBuzz reads whole
    // "A" (glyph gA) is drawn as a red "V" under a "T" in the text's colour;
    // "V" stays a plain glyph.
    Writer colr;
    // The offsets count bytes from the start of the table. The header takes 2 + 2 + 4 + 4 + 2 = 14
    // bytes, and the single base glyph record takes 6 more, so the layers begin at 20. Adding a
    // base record means moving the second offset by 6.
    colr.U16(0);  // version
    colr.U16(1);  // base glyph records
    colr.U32(14); // their offset
    colr.U32(20); // layer records' offset
    colr.U16(2);  // layer records
    colr.U16(gA);
    colr.U16(0); // first layer
    colr.U16(2); // layers
    colr.U16(gV);
    colr.U16(1); // palette entry 1
    colr.U16(gT);
    colr.U16(0xFFFF); // the foreground
    Writer cpal;
    // The header is 12 bytes and the one palette's start index takes 2, which puts the colour
    // records at 14.
    cpal.U16(0);                                     // version
    cpal.U16(2);                                     // entries per palette
    cpal.U16(1);                                     // palettes
    cpal.U16(2);                                     // colour records
    cpal.U32(14);                                    // their offset
    cpal.U16(0);                                     // palette 0 starts at record 0
    // Each record is blue, green, red, alpha. 0x0000FF80 thus has red FF and alpha 80, and is
    // expected back as 0x80FF0000 with alpha in front.
    for (uint32_t bgra : {0x00FF00FFu, 0x0000FF80u}) // green; red at half alpha
        cpal.U32(bgra);
    f.replace["COLR"] = colr.b;
    f.replace["CPAL"] = cpal.b;
    TMemoryFamily files(f.Build());
    TTextFonts fonts(files);
    TTextFontRequest request;
    request.families = {"Layered"};
    TTextFont *font = fonts.Match(request);
    ASSERT_NE(font, nullptr);
    const std::vector<TColorGlyphLayer> layers = font->ColorLayers(gA);
    ASSERT_EQ(layers.size(), 2u);
    // Layers come back in painting order, the lowest first, so the "V" precedes the "T" drawn over
    // it.
    EXPECT_EQ(layers[0].glyph, gV);
    EXPECT_FALSE(layers[0].foreground);
    EXPECT_EQ(layers[0].color, 0x80FF0000u);
    EXPECT_EQ(layers[1].glyph, gT);
    EXPECT_TRUE(layers[1].foreground);
    EXPECT_TRUE(font->ColorLayers(gV).empty());
    EXPECT_EQ(font->GlyphBitmap(gA), nullptr);
}

// The viewBox has the size of the image, so one user unit is one pixel and positions in the tests
// can be read as pixels.
TPictura RenderText(const std::string &text) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 80 40'>" + text + "</svg>"));
    TPictura img(80, 40);
    reader.DrawImage(img, true);
    return img;
}

// Counts nearly opaque pixels whose strongest and weakest channels differ by more than 80. Black
// or grey has a spread of 0 however light it is, while a yellow such as (255, 200, 50) has 205.
int CountColoured(const TPictura &img) {
    int n = 0;
    for (TColor32 c : img.Pixels()) {
        const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        n += (c >> 24) > 200 && std::max({r, g, b}) - std::min({r, g, b}) > 80;
    }
    return n;
}

TEST(TextFonts, AnEmojiDrawsInColourThroughFallbackFromAnyFamily) {
    if (!Installed("Noto Color Emoji"))
        GTEST_SKIP() << "fonts-noto-color-emoji missing";
    TTextFont *base = MatchFamily("Liberation Serif");
    ASSERT_NE(base, nullptr);
    TTextFont *emoji = TextFonts().FallbackFor(0x1F600, base);
    ASSERT_NE(emoji, nullptr);
    const uint16_t g = emoji->Shape(U"\U0001F600", 0, 1, {})[0].glyphIdx;
    // The bitmap's width is in font units, unlike the pixel width of its image, so dividing it by
    // the units per em gives its size in ems.
    const TGlyphBitmap *bitmap = emoji->GlyphBitmap(g);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_GT(bitmap->image.Width(), 16);
    // The picture fills about an em.
    EXPECT_NEAR(bitmap->width / emoji->Metrics().unitsPerEm, 1.2, 0.3);
    // DejaVu Sans has plain forms of the emoticons: the colour font still
    // draws them.
    for (const char *family : {"Liberation Serif", "Brooklyn Kid", "monospace", "DejaVu Sans"}) {
        SCOPED_TRACE(family);
        const TPictura img = RenderText(std::string("<text x='4' y='30' font-size='24' "
                                                    "fill='black' font-family='") +
                                        family + "'>A&#x1F600;</text>");
        // A black text with a yellow face in it.
        EXPECT_GT(CountColoured(img), 60);
        // The same text without the emoji must show no colour at all, which proves that the
        // coloured pixels above come from the emoji and not from the edges of the letters.
        EXPECT_EQ(CountColoured(RenderText(std::string("<text x='4' y='30' font-size='24' "
                                                       "fill='black' font-family='") +
                                           family + "'>AB</text>")),
                  0);
    }
}

TEST(TextFonts, VariationSettingsAndObliqueAnglesAreReadFromStyles) {
    if (!Installed("Inter") || !Installed("Cantarell"))
        GTEST_SKIP() << "fonts-inter-variable or fonts-cantarell missing";
    // Returns all pixels, so equal results mean that two styles led to identical drawings.
    auto draw = [](const std::string &family, const std::string &style) {
        return RenderText("<text x='2' y='30' font-size='24' font-family='" + family +
                          "' style=\"" + style + "\">Hil</text>")
            .Pixels();
    };
    const auto plain = draw("Inter", "");
    const auto bold = draw("Inter", "font-weight: 700");
    // Must hold for the comparisons below to mean anything: if the weight had no visible effect,
    // they would pass whatever the settings did.
    EXPECT_NE(plain, bold);
    EXPECT_EQ(draw("Inter", "font-variation-settings: 'wght' 700"), bold);
    EXPECT_EQ(draw("Inter", "font-weight: 700; font-variation-settings: normal"), bold);
    // A malformed list is ignored as a whole.
    EXPECT_EQ(draw("Inter", "font-variation-settings: 'wght' 700, 'wd' 5"), plain);
    const auto upright = draw("Cantarell", "");
    const auto oblique = draw("Cantarell", "font-style: oblique 30deg");
    EXPECT_NE(oblique, upright);
    // Keeps the given angle from being replaced by the default slant of italic: 30 degrees must
    // lean visibly more than 14.
    EXPECT_NE(oblique, draw("Cantarell", "font-style: italic"));
    EXPECT_EQ(draw("Cantarell", "font-style: oblique 0deg"), upright);
    // CSS allows oblique angles from -90 to 90 degrees, so this declaration is invalid and the
    // text stays upright.
    EXPECT_EQ(draw("Cantarell", "font-style: oblique 100deg"), upright);
}

} // namespace
} // namespace vexa
