// Text layout measured against numbers that do not come from the layout
// itself: advances read by HarfBuzz from the same font files, glyph origins
// and angles on straight and circular paths computed by hand, and the
// content, paint and position rules of text, tspan, tref, a and textPath.
// Uses the fonts the set-up installs (Liberation, WenQuanYi Micro Hei).
#include <gtest/gtest.h>

#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "svg/vexa_svg_reader.h"
#include "text/vexa_text_shaper.h"

namespace vexa {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

std::string Doc(const std::string &body, const std::string &viewBox = "0 0 40 40") {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "viewBox='" +
           viewBox + "' font-family='Liberation Sans'>" + body + "</svg>";
}

TPictura Render(const std::string &body, int size = 40) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(Doc(body)));
    TPictura img(size, size);
    reader.DrawImage(img, true);
    return img;
}

/// The placements of the characters of the text element with id "t".
std::vector<TTextCharPlacement> Placements(const std::string &body,
                                           const std::string &viewBox = "0 0 200 200") {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(Doc(body, viewBox)));
    auto *text = dynamic_cast<TTextElement *>(reader.FindElement("t"));
    EXPECT_NE(text, nullptr);
    if (!text)
        return {};
    return text->CharPlacements(TDrawData{});
}

std::u32string CodePoints(const std::vector<TTextCharPlacement> &p) {
    std::u32string s;
    for (const TTextCharPlacement &c : p)
        s.push_back(c.codePoint);
    return s;
}

int CountNear(const TPictura &img, TColor32 color) {
    int n = 0;
    for (TColor32 c : img.Pixels()) {
        const int dr = int((c >> 16) & 255) - int((color >> 16) & 255);
        const int dg = int((c >> 8) & 255) - int((color >> 8) & 255);
        const int db = int(c & 255) - int(color & 255);
        n += (c >> 24) > 200 && std::abs(dr) < 40 && std::abs(dg) < 40 && std::abs(db) < 40;
    }
    return n;
}

int CountInk(const TPictura &img) {
    int n = 0;
    for (TColor32 c : img.Pixels())
        n += (c >> 24) > 0;
    return n;
}

/// Pixels neither empty nor opaque: the edge pixels of anti-aliased drawing.
int CountPartial(const TPictura &img) {
    int n = 0;
    for (TColor32 c : img.Pixels())
        n += (c >> 24) > 0 && (c >> 24) < 255;
    return n;
}

/// Advances of the characters of a string in pixels, shaped by HarfBuzz from
/// the file of an installed family (kerning on, as the text is drawn).
std::vector<double> HbAdvances(const std::string &family, const std::u32string &text,
                               double fontSize) {
    std::vector<double> out;
    const std::vector<rastrel::FontFace> faces = rastrel::SystemFontFiles().FindFamilyFaces(family);
    const rastrel::FontFace *regular = nullptr;
    for (const rastrel::FontFace &f : faces)
        if (f.weight == 400 && !f.italic)
            regular = &f;
    if (!regular)
        return out;
    hb_blob_t *blob = hb_blob_create_from_file(regular->path.c_str());
    hb_face_t *face = hb_face_create(blob, unsigned(regular->index));
    hb_font_t *font = hb_font_create(face);
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t *>(text.data()), int(text.size()), 0,
                        int(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &n);
    const double scale = fontSize / hb_face_get_upem(face);
    for (unsigned i = 0; i < n; ++i)
        out.push_back(pos[i].x_advance * scale);
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

// ---------------------------------------------------------------------------
// Content and painting
// ---------------------------------------------------------------------------

TEST(SvgTextLayout, TextInsideALinkIsPartOfTheText) {
    // In a text and in a tspan, a link's characters are laid out in line
    // with the rest and drawn.
    for (const char *body :
         {"<text id='t' x='10' y='50'>A<a href='#t'>B</a>C</text>",
          "<text id='t' x='10' y='50'><tspan>A<a href='#t'>B</a></tspan>C</text>",
          "<text id='t' x='10' y='50'>A<a href='#t'><tspan>B</tspan></a>C</text>"}) {
        SCOPED_TRACE(body);
        const std::vector<TTextCharPlacement> p = Placements(body);
        ASSERT_EQ(CodePoints(p), U"ABC");
        EXPECT_LT(p[0].origin.X, p[1].origin.X);
        EXPECT_LT(p[1].origin.X, p[2].origin.X);
        EXPECT_NEAR(p[2].origin.X - p[0].origin.X, p[0].advance + p[1].advance, 1e-9);
    }
    EXPECT_GT(CountInk(Render("<text x='2' y='30' font-size='24'><a href='#x'>Il</a></text>")), 20);
}

TEST(SvgTextLayout, ElementsLeftOutOfTheTextTakeTheirCharactersWithThem) {
    // display="none" (also on a tref) and a failing systemLanguage on a
    // tspan leave the characters out; the rest closes up.
    struct Case {
        const char *body;
        const char32_t *expected;
    } cases[] = {
        {"<text id='t' x='10' y='50'>A<tspan display='none'>B</tspan>C</text>", U"AC"},
        {"<text id='t' x='10' y='50'>A<tspan systemLanguage='x-none'>B</tspan>C</text>", U"AC"},
        {"<defs><text id='s'>B</text></defs>"
         "<text id='t' x='10' y='50'>A<tref href='#s' display='none'/>C</text>",
         U"AC"},
        {"<defs><text id='s'>B</text></defs>"
         "<text id='t' x='10' y='50'>A<tref href='#s'/>C</text>",
         U"ABC"},
        // Only SVG elements lend their text to a tref.
        {"<defs><x:p xmlns:x='http://example.org/x' id='s'>B</x:p></defs>"
         "<text id='t' x='10' y='50'>A<tref href='#s'/>C</text>",
         U"AC"},
        {"<defs><rect id='s'>B</rect></defs>"
         "<text id='t' x='10' y='50'>A<tref href='#s'/>C</text>",
         U"ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(CodePoints(Placements(c.body)), c.expected);
    }
}

TEST(SvgTextLayout, TextRenderingChoosesAntiAliasingAndShapeRenderingDoesNot) {
    struct Case {
        const char *attrs;
        bool aliased;
    } cases[] = {
        {"", false},
        {"text-rendering='optimizeSpeed'", true},
        {"style='text-rendering: optimizeSpeed'", true},
        {"text-rendering='geometricPrecision'", false},
        {"shape-rendering='crispEdges'", false},
        {"shape-rendering='optimizeSpeed'", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attrs);
        const std::string text = std::string("<text x='3' y='30' font-size='28' ") + c.attrs +
                                 " text-decoration='underline'>So</text>";
        const TPictura own = Render(text);
        EXPECT_GT(CountInk(own), 50);
        EXPECT_EQ(CountPartial(own) == 0, c.aliased);
        // The same through an ancestor group (text-rendering is inherited).
        const TPictura inherited = Render(std::string("<g ") + c.attrs +
                                          "><text x='3' y='30' font-size='28'>So</text></g>");
        EXPECT_EQ(CountPartial(inherited) == 0, c.aliased);
    }
}

TEST(SvgTextLayout, DecorationsFromAboveTheTextTakeTheTextsPaint) {
    // A group's decoration is painted in the text element's fill; one
    // declared on a tspan in the tspan's fill.
    const TPictura group = Render("<g fill='red' text-decoration='underline'>"
                                  "<text x='2' y='25' font-size='20' fill='#0000ff'>__</text></g>");
    EXPECT_EQ(CountNear(group, 0xFFFF0000), 0);
    EXPECT_GT(CountNear(group, 0xFF0000FF), 20);
    const TPictura span =
        Render("<text x='2' y='25' font-size='20' fill='#0000ff'><tspan fill='#00ff00' "
               "text-decoration='line-through'><tspan fill='#0000ff'>mm</tspan></tspan></text>");
    EXPECT_GT(CountNear(span, 0xFF00FF00), 10);
}

// ---------------------------------------------------------------------------
// Positions on a straight line
// ---------------------------------------------------------------------------

TEST(SvgTextLayout, AdvancesAreHarfBuzzsAdvances) {
    const std::vector<double> hb = HbAdvances("Liberation Sans", U"AVATAR wave", 30);
    ASSERT_EQ(hb.size(), 11u);
    const std::vector<TTextCharPlacement> p =
        Placements("<text id='t' x='7' y='90' font-size='30'>AVATAR wave</text>");
    ASSERT_EQ(p.size(), hb.size());
    double x = 7;
    for (size_t i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p[i].origin.X, x, 1e-6);
        EXPECT_NEAR(p[i].origin.Y, 90, 1e-9);
        EXPECT_NEAR(p[i].advance, hb[i], 1e-6);
        EXPECT_NEAR(p[i].angle, 0, 1e-12);
        x += hb[i];
    }
}

TEST(SvgTextLayout, RotateTakesPlainNumbersOnly) {
    struct Case {
        const char *rotate;
        double first, last; ///< degrees of the first and the last glyph
    } cases[] = {
        {"30", 30, 30},     {"10 -20", 10, -20}, {"5,15,25", 5, 25}, {"5mm", 0, 0},
        {"10 20deg", 0, 0}, {"1e1", 10, 10},     {"10 oops", 0, 0},  {"", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotate);
        const std::vector<TTextCharPlacement> p = Placements(
            std::string("<text id='t' x='10' y='50' rotate='") + c.rotate + "'>abc</text>");
        ASSERT_EQ(p.size(), 3u);
        EXPECT_NEAR(p[0].angle, c.first * kDeg, 1e-9);
        EXPECT_NEAR(p[2].angle, c.last * kDeg, 1e-9);
    }
}

TEST(SvgTextLayout, BaselineShiftMovesTheGlyphBeforeItTurns) {
    // The glyph turns about its shifted origin: the shift stays vertical.
    const std::vector<TTextCharPlacement> p =
        Placements("<text id='t' x='10' y='50' font-size='20'>a<tspan baseline-shift='8' "
                   "rotate='90'>b</tspan></text>");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[1].origin.X, 10 + p[0].advance, 1e-9);
    EXPECT_NEAR(p[1].origin.Y, 42, 1e-9);
    EXPECT_NEAR(p[1].angle, 90 * kDeg, 1e-9);
}

/// Pixels with ink in the rows [y0, y1).
int InkInRows(const TPictura &img, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < img.Width(); ++x)
            n += (img.GetPixel(x, y) >> 24) > 0;
    return n;
}

TEST(SvgTextLayout, TransformOnATspanIsIgnored) {
    for (const char *attr : {"transform='translate(0 20)'", "transform='rotate(45)'",
                             "style='transform: translateY(20px)'"}) {
        SCOPED_TRACE(attr);
        const TPictura img = Render(std::string("<text x='2' y='14' font-size='12'><tspan ") +
                                    attr + ">Il</tspan></text>");
        EXPECT_GT(InkInRows(img, 0, 15), 20);
        EXPECT_EQ(InkInRows(img, 15, 40), 0);
    }
    // The text element's own transform applies.
    const TPictura moved =
        Render("<text x='2' y='14' font-size='12' transform='translate(0 20)'>Il</text>");
    EXPECT_EQ(InkInRows(moved, 0, 15), 0);
    EXPECT_GT(InkInRows(moved, 15, 40), 20);
}

TEST(SvgTextLayout, AlignmentBaselineInheritTakesTheParentsValue) {
    auto originY = [](const std::string &inner) {
        const auto p = Placements("<text id='t' x='10' y='50' font-size='20'>"
                                  "<tspan alignment-baseline='hanging'><tspan " +
                                  inner + ">b</tspan></tspan></text>");
        return p.empty() ? 0.0 : p[0].origin.Y;
    };
    const double own = originY("alignment-baseline='hanging'");
    EXPECT_GT(own, 50 + 5); // hanging moves the glyphs down under the pen
    EXPECT_NEAR(originY("alignment-baseline='inherit'"), own, 1e-9);
    EXPECT_NEAR(originY("style='alignment-baseline: inherit'"), own, 1e-9);
    // Not inherited by itself.
    EXPECT_NEAR(originY(""), 50, 1e-9);
}

} // namespace
} // namespace vexa
