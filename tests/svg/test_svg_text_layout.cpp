// Text layout measured against numbers that do not come from the layout
// itself: advances read by HarfBuzz from the same font files, glyph origins
// and angles on straight and circular paths computed by hand, and the
// content, paint and position rules of text, tspan, tref, a and textPath.
// Uses the fonts the set-up installs (Liberation, WenQuanYi Micro Hei).
#include <gtest/gtest.h>

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_text_layout.h"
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
        // Nor do elements SVG does not know.
        {"<defs><unknown id='s'>B</unknown></defs>"
         "<text id='t' x='10' y='50'>A<tref href='#s'/>C</text>",
         U"AC"},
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
        // It applies to the text element as a whole: on a tspan or textPath
        // inside it, it changes nothing.
        for (const char *inner :
             {"<tspan ATTRS>So</tspan>", "<textPath href='#p' ATTRS>So</textPath>"}) {
            std::string span = inner;
            span.replace(span.find("ATTRS"), 5, c.attrs);
            const TPictura inside = Render(
                "<path id='p' d='M3 30H40'/><text x='3' y='30' font-size='28'>" + span + "</text>");
            EXPECT_GT(CountInk(inside), 50);
            EXPECT_GT(CountPartial(inside), 0) << span;
            const TPictura outer = Render("<path id='p' d='M3 30H40'/><text x='3' y='30' "
                                          "font-size='28' text-rendering='optimizeSpeed'>" +
                                          span + "</text>");
            EXPECT_EQ(CountPartial(outer), 0) << span;
        }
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

TEST(SvgTextLayout, AnUnderlineRunsStraightUnderFallbackGlyphs) {
    // A character the font lacks comes from another font; the underline
    // stays where the text's own font puts it.
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        Doc("<text x='5' y='40' font-size='36' text-decoration='underline'>x&#x2603;x</text>",
            "0 0 100 60")));
    TPictura img(100, 60);
    reader.DrawImage(img, true);
    const auto p = [&] {
        TSvgReader r;
        EXPECT_TRUE(r.LoadFromString(
            Doc("<text id='t' x='5' y='40' font-size='36'>x&#x2603;x</text>", "0 0 100 60")));
        return dynamic_cast<TTextElement *>(r.FindElement("t"))->CharPlacements(TDrawData{});
    }();
    ASSERT_EQ(p.size(), 3u);
    // The rows below the baseline that are inked across the middle of each
    // glyph's advance.
    auto lineRows = [&](const TTextCharPlacement &c) {
        std::vector<int> rows;
        const int x0 = int(c.origin.X + c.advance * 0.3), x1 = int(c.origin.X + c.advance * 0.7);
        for (int y = 41; y < 60; ++y) {
            bool full = x1 > x0;
            for (int x = x0; x < x1; ++x)
                full = full && (img.GetPixel(x, y) >> 24) > 128;
            if (full)
                rows.push_back(y);
        }
        return rows;
    };
    const std::vector<int> first = lineRows(p[0]);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(lineRows(p[1]), first);
    EXPECT_EQ(lineRows(p[2]), first);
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
    auto originY = [](const std::string &doc) {
        const auto p = Placements(doc);
        return p.empty() ? 0.0 : p[0].origin.Y;
    };
    const double own = originY("<text id='t' x='10' y='50' font-size='20'>"
                               "<tspan alignment-baseline='hanging'>b</tspan></text>");
    EXPECT_GT(own, 50 + 5); // hanging moves the glyphs down under the pen
    struct Case {
        const char *doc;
        bool hanging;
    };
    const Case cases[] = {
        {"<text id='t' x='10' y='50' font-size='20'><tspan alignment-baseline='hanging'><tspan "
         "alignment-baseline='inherit'>b</tspan></tspan></text>",
         true},
        {"<text id='t' x='10' y='50' font-size='20'><tspan alignment-baseline='hanging'><tspan "
         "style='alignment-baseline: inherit'>b</tspan></tspan></text>",
         true},
        // Through the text element from the group above it.
        {"<g alignment-baseline='hanging'><text id='t' x='10' y='50' font-size='20' "
         "alignment-baseline='inherit'><tspan alignment-baseline='inherit'>b</tspan></text></g>",
         true},
        {"<g alignment-baseline='hanging'><g alignment-baseline='inherit'><text id='t' x='10' "
         "y='50' font-size='20' alignment-baseline='inherit'>b</text></g></g>",
         true},
        // Not inherited by itself.
        {"<text id='t' x='10' y='50' font-size='20'><tspan alignment-baseline='hanging'><tspan>"
         "b</tspan></tspan></text>",
         false},
        {"<g alignment-baseline='hanging'><text id='t' x='10' y='50' font-size='20'><tspan "
         "alignment-baseline='inherit'>b</tspan></text></g>",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        EXPECT_NEAR(originY(c.doc), c.hanging ? own : 50, 1e-9);
    }
}

// ---------------------------------------------------------------------------
// Text on a path
// ---------------------------------------------------------------------------

/// Distances along a path where each glyph of "text" starts, from
/// HarfBuzz's advances.
std::vector<double> Starts(const std::u32string &text, double fontSize, double from = 0) {
    std::vector<double> starts;
    for (double adv : HbAdvances("Liberation Sans", text, fontSize)) {
        starts.push_back(from);
        from += adv;
    }
    return starts;
}

TEST(SvgTextLayout, GlyphsOnAStraightPathStartAtTheirDistanceAlongIt) {
    struct Case {
        const char *d;
        double x0, y0, angle; ///< start and direction of the line (degrees)
        const char *attrs;
        double offset;
    } cases[] = {
        {"M 20 100 L 180 100", 20, 100, 0, "", 0},
        {"M 20 20 L 140 140", 20, 20, 45, "", 0},
        {"M 180 30 L 30 180", 180, 30, 135, "startOffset='12'", 12},
        {"M 10 190 L 10 10", 10, 190, -90, "startOffset='10%'", 18},
        // side="right" runs the path backwards.
        {"M 20 100 L 180 100", 180, 100, 180, "side='right'", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.d) + " " + c.attrs);
        const std::vector<TTextCharPlacement> p =
            Placements(std::string("<path id='p' d='") + c.d +
                       "'/><text id='t' font-size='20'><textPath href='#p' " + c.attrs +
                       ">AVAW</textPath></text>");
        const std::vector<double> starts = Starts(U"AVAW", 20, c.offset);
        ASSERT_EQ(p.size(), starts.size());
        const double a = c.angle * kDeg;
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_NEAR(p[i].origin.X, c.x0 + std::cos(a) * starts[i], 1e-6) << i;
            EXPECT_NEAR(p[i].origin.Y, c.y0 + std::sin(a) * starts[i], 1e-6) << i;
            EXPECT_NEAR(std::remainder(p[i].angle - a, 2 * std::numbers::pi), 0, 1e-9) << i;
        }
    }
}

TEST(SvgTextLayout, GlyphsOnACircleSitOnItWithTheTangentAtTheirMiddle) {
    // A circle of radius 60 around (100, 100), from its right end clockwise
    // on the screen; also as a circle element (which starts there too).
    const double r = 60;
    for (const char *shape :
         {"<path id='p' d='M 160 100 A 60 60 0 1 1 40 100 A 60 60 0 1 1 160 100'/>",
          "<circle id='p' cx='100' cy='100' r='60'/>"}) {
        SCOPED_TRACE(shape);
        const std::u32string text = U"Round and round it goes";
        const std::vector<TTextCharPlacement> p = Placements(
            std::string(shape) + "<text id='t' font-size='16'><textPath href='#p' startOffset='5'>"
                                 "Round and round it goes</textPath></text>");
        const std::vector<double> advances = HbAdvances("Liberation Sans", text, 16);
        ASSERT_EQ(p.size(), text.size());
        double s = 5;
        for (size_t i = 0; i < p.size(); ++i) {
            SCOPED_TRACE(i);
            const double half = advances[i] / 2;
            const double theta = (s + half) / r; // the glyph's middle on the circle
            const double angle = theta + std::numbers::pi / 2;
            const double mx = 100 + r * std::cos(theta), my = 100 + r * std::sin(theta);
            EXPECT_NEAR(p[i].origin.X, mx - half * std::cos(angle), 0.01);
            EXPECT_NEAR(p[i].origin.Y, my - half * std::sin(angle), 0.01);
            EXPECT_NEAR(std::remainder(p[i].angle - angle, 2 * std::numbers::pi), 0, 0.02 * kDeg);
            s += advances[i];
        }
    }
}

TEST(SvgTextLayout, PositionsInsideATextPathMoveAlongAndAcrossIt) {
    // On a diagonal: x is a new distance along the path, dx adds to it, dy
    // moves across it (along the normal) and stays for the glyphs after.
    const double a = 45 * kDeg, c = std::cos(a), sn = std::sin(a);
    const std::vector<TTextCharPlacement> p =
        Placements("<path id='p' d='M 10 10 L 190 190'/><text id='t' font-size='20'>"
                   "<textPath href='#p'>A<tspan x='50' y='7'>B</tspan><tspan dx='10' "
                   "dy='5'>C</tspan>D</textPath></text>");
    const std::vector<double> adv = HbAdvances("Liberation Sans", U"ABCD", 20);
    ASSERT_EQ(CodePoints(p), U"ABCD");
    auto expectAt = [&](size_t i, double along, double across) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p[i].origin.X, 10 + c * along - sn * across, 1e-6);
        EXPECT_NEAR(p[i].origin.Y, 10 + sn * along + c * across, 1e-6);
    };
    expectAt(0, 0, 0);
    expectAt(1, 50, 0);
    expectAt(2, 50 + adv[1] + 10, 5);
    expectAt(3, 50 + adv[1] + 10 + adv[2], 5);
}

TEST(SvgTextLayout, TextAfterATextPathGoesOnFromItsLastGlyph) {
    const std::vector<TTextCharPlacement> p =
        Placements("<path id='p' d='M 20 20 L 120 120'/><text id='t' font-size='20'>"
                   "<textPath href='#p'>AB</textPath>C<tspan x='150' y='30'>D</tspan></text>");
    const std::vector<double> adv = HbAdvances("Liberation Sans", U"ABCD", 20);
    ASSERT_EQ(CodePoints(p), U"ABCD");
    const double along = adv[0] + adv[1], d = std::sqrt(0.5);
    EXPECT_NEAR(p[2].origin.X, 20 + d * along, 1e-6);
    EXPECT_NEAR(p[2].origin.Y, 20 + d * along, 1e-6);
    EXPECT_NEAR(p[2].angle, 0, 1e-12);
    EXPECT_NEAR(p[3].origin.X, 150, 1e-9);
    EXPECT_NEAR(p[3].origin.Y, 30, 1e-9);
}

TEST(SvgTextLayout, ATextPathWithoutAPathDropsOnlyItsOwnCharacters) {
    for (const char *path :
         {"<textPath href='#missing'>xy</textPath>", "<textPath href='#g'>xy</textPath>",
          "<textPath>xy</textPath>", "<textPath path='q'>xy</textPath>"}) {
        SCOPED_TRACE(path);
        const std::vector<TTextCharPlacement> p =
            Placements(std::string("<g id='g'/><text id='t' x='10' y='50' font-size='20'>A") +
                       path + "B</text>");
        ASSERT_EQ(CodePoints(p), U"AB");
        EXPECT_NEAR(p[1].origin.Y, 50, 1e-9);
        EXPECT_NEAR(p[1].origin.X, 10 + p[0].advance, 1e-9);
    }
}

TEST(SvgTextLayout, AGlyphPastTheEndOfASubPathGoesOnAlongTheNext) {
    // Sub-paths follow each other without the gap between them; a blank
    // between the words keeps its advance.
    const std::u32string text = U"Some long text";
    const std::vector<TTextCharPlacement> p =
        Placements("<path id='p' d='M 0 100 L 60 100 M 100 150 L 200 150'/>"
                   "<text id='t' font-size='20'><textPath href='#p'>Some <tspan>long</tspan> "
                   "text</textPath></text>");
    const std::vector<double> adv = HbAdvances("Liberation Sans", text, 20);
    ASSERT_EQ(p.size(), text.size());
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        const bool second = s + adv[i] / 2 > 60;
        EXPECT_NEAR(p[i].origin.X, second ? 100 + s - 60 : s, 1e-6);
        EXPECT_NEAR(p[i].origin.Y, second ? 150 : 100, 1e-9);
        s += adv[i];
    }
}

TEST(SvgTextLayout, TheTextPathsOwnPathDataWinsOverItsReference) {
    struct Case {
        const char *attrs;
        double y;
    } cases[] = {
        {"path='M 10 40 L 190 40'", 40},
        {"path='M 10 40 L 190 40' href='#p'", 40},
        {"path='oops' href='#p'", 150}, // unreadable path data: the reference
        {"href='#p'", 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attrs);
        const std::vector<TTextCharPlacement> p =
            Placements(std::string("<path id='p' d='M 10 150 L 190 150'/><text id='t'><textPath ") +
                       c.attrs + ">ab</textPath></text>");
        ASSERT_EQ(p.size(), 2u);
        EXPECT_NEAR(p[0].origin.X, 10, 1e-9);
        EXPECT_NEAR(p[0].origin.Y, c.y, 1e-9);
    }
}

/// How far the inked pixels lie from (cx, cy): the nearest and the farthest.
std::pair<double, double> InkRadii(const TPictura &img, double cx, double cy) {
    double lo = 1e9, hi = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            if ((img.GetPixel(x, y) >> 24) > 128) {
                const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                lo = std::min(lo, r);
                hi = std::max(hi, r);
            }
    return {lo, hi};
}

TEST(SvgTextLayout, StretchBendsTheGlyphsAlongThePath) {
    auto render = [](const std::string &method, const std::string &d) {
        TSvgReader reader;
        EXPECT_TRUE(reader.LoadFromString(Doc("<path id='p' fill='none' d='" + d +
                                                  "'/><text font-size='40'><textPath href='#p' " +
                                                  method + ">_</textPath></text>",
                                              "0 0 100 100")));
        TPictura img(100, 100);
        reader.DrawImage(img, true);
        return img;
    };
    // An underscore on a circle of radius 20: set straight, its ends lie
    // farther from the centre than its middle; bent along the circle, the
    // bar keeps its distance from the centre (its thickness apart).
    const std::string circle = "M 70 50 A 20 20 0 1 1 30 50 A 20 20 0 1 1 70 50";
    const auto [alignedLo, alignedHi] = InkRadii(render("", circle), 50, 50);
    const auto [bentLo, bentHi] = InkRadii(render("method='stretch'", circle), 50, 50);
    EXPECT_LT(bentHi - bentLo, 4);
    EXPECT_GT(alignedHi - alignedLo, bentHi - bentLo + 2);
    // On a straight line both are the same.
    const TPictura straight = render("", "M 5 50 L 95 50");
    const TPictura bentStraight = render("method='stretch'", "M 5 50 L 95 50");
    int differ = 0;
    for (size_t i = 0; i < straight.Pixels().size(); ++i)
        differ +=
            std::abs(int(straight.Pixels()[i] >> 24) - int(bentStraight.Pixels()[i] >> 24)) > 8;
    EXPECT_GT(CountInk(straight), 40);
    EXPECT_EQ(differ, 0);
}

// ---------------------------------------------------------------------------
// Vertical text
// ---------------------------------------------------------------------------

/// Vertical advances of the characters in pixels, read by HarfBuzz from
/// the font's vertical metrics (nominal glyphs).
std::vector<double> HbVerticalAdvances(const std::string &family, const std::u32string &text,
                                       double fontSize) {
    std::vector<double> out;
    const std::vector<rastrel::FontFace> faces = rastrel::SystemFontFiles().FindFamilyFaces(family);
    if (faces.empty())
        return out;
    hb_blob_t *blob = hb_blob_create_from_file(faces[0].path.c_str());
    hb_face_t *face = hb_face_create(blob, unsigned(faces[0].index));
    hb_font_t *font = hb_font_create(face);
    const double scale = fontSize / hb_face_get_upem(face);
    for (char32_t c : text) {
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(font, c, &g);
        out.push_back(-hb_font_get_glyph_v_advance(font, g) * scale);
    }
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

TEST(SvgTextLayout, AVerticalColumnAdvancesByTheFontsVerticalMetrics) {
    if (rastrel::SystemFontFiles().FindFamilyFaces("WenQuanYi Micro Hei").empty())
        GTEST_SKIP() << "fonts-wqy-microhei missing";
    const std::u32string text = U"\u4E2D\u6587\u5B57";
    const std::vector<double> vadv = HbVerticalAdvances("WenQuanYi Micro Hei", text, 20);
    ASSERT_EQ(vadv.size(), 3u);
    // Upright characters: their vertical origins follow each other down the
    // line at x; dx moves the line across (to the right), dy along it.
    struct Case {
        const char *attrs;
        double x, y;
    } cases[] = {{"", 100, 20}, {"dx='30'", 130, 20}, {"dy='7'", 100, 27}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attrs);
        const std::vector<TTextCharPlacement> p =
            Placements(std::string("<text id='t' x='100' y='20' font-size='20' writing-mode='tb' "
                                   "font-family='WenQuanYi Micro Hei'><tspan ") +
                       c.attrs + ">\u4E2D\u6587\u5B57</tspan></text>");
        ASSERT_EQ(p.size(), 3u);
        double y = c.y;
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_NEAR(p[i].origin.X, c.x, 1e-9) << i;
            EXPECT_NEAR(p[i].origin.Y, y, 1e-6) << i;
            EXPECT_NEAR(p[i].advance, vadv[i], 1e-6) << i;
            EXPECT_NEAR(p[i].angle, 0, 1e-12) << i;
            y += vadv[i];
        }
    }
}

TEST(SvgTextLayout, LatinInVerticalTextLiesSidewaysOnTheCentralBaseline) {
    const std::vector<double> adv = HbAdvances("Liberation Sans", U"Ab", 20);
    const std::vector<TTextCharPlacement> p =
        Placements("<text id='t' x='100' y='20' font-size='20' writing-mode='tb'>Ab</text>");
    ASSERT_EQ(p.size(), 2u);
    TTextFontRequest request;
    request.families = {"Liberation Sans"};
    const TTextFontMetrics &m = TextFonts().Match(request)->Metrics();
    const double central = (m.ascent - m.descent) * 20 / m.unitsPerEm / 2;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p[i].angle, 90 * kDeg, 1e-9);
        // The alphabetic baseline lies left of the line by the central
        // baseline's height.
        EXPECT_NEAR(p[i].origin.X, 100 - central, 1e-6);
        EXPECT_NEAR(p[i].origin.Y, 20 + (i ? adv[0] : 0), 1e-6);
    }
}

TEST(SvgTextLayout, WritingModeBelongsToTheTextElement) {
    const std::vector<TTextCharPlacement> onSpan =
        Placements("<text id='t' x='10' y='50' font-size='20'><tspan writing-mode='tb'>ab"
                   "</tspan></text>");
    ASSERT_EQ(onSpan.size(), 2u);
    EXPECT_NEAR(onSpan[1].origin.Y, 50, 1e-9);
    EXPECT_NEAR(onSpan[1].origin.X, 10 + onSpan[0].advance, 1e-9);
    EXPECT_NEAR(onSpan[1].angle, 0, 1e-12);
    const std::vector<TTextCharPlacement> onText =
        Placements("<text id='t' x='10' y='50' font-size='20' writing-mode='tb'><tspan "
                   "writing-mode='lr'>ab</tspan></text>");
    ASSERT_EQ(onText.size(), 2u);
    EXPECT_NEAR(onText[1].angle, 90 * kDeg, 1e-9);
    EXPECT_NEAR(onText[1].origin.Y, 50 + onText[0].advance, 1e-9);
}

TEST(SvgTextLayout, VerticalTextOnAPathRunsAlongItWithUprightGlyphsTurnedBack) {
    if (rastrel::SystemFontFiles().FindFamilyFaces("WenQuanYi Micro Hei").empty())
        GTEST_SKIP() << "fonts-wqy-microhei missing";
    const std::vector<double> vadv = HbVerticalAdvances("WenQuanYi Micro Hei", U"\u4E2D\u6587", 20);
    const std::vector<TTextCharPlacement> p =
        Placements("<path id='p' d='M 20 100 L 180 100'/><text id='t' font-size='20' "
                   "writing-mode='tb' font-family='WenQuanYi Micro Hei'><textPath href='#p'>"
                   "\u4E2D\u6587</textPath></text>");
    ASSERT_EQ(p.size(), 2u);
    // The column's down is the path's forward: an upright glyph's top faces
    // back along the path, its vertical origin on the path.
    EXPECT_NEAR(p[0].origin.X, 20, 1e-6);
    EXPECT_NEAR(p[1].origin.X, 20 + vadv[0], 1e-6);
    for (const TTextCharPlacement &c : p) {
        EXPECT_NEAR(c.origin.Y, 100, 1e-6);
        EXPECT_NEAR(c.angle, -90 * kDeg, 1e-9);
    }
}

// ---------------------------------------------------------------------------
// Bidirectional order
// ---------------------------------------------------------------------------

/// The characters of the text "t" from left to right as they are drawn.
std::u32string VisualOrder(const std::string &body) {
    std::vector<TTextCharPlacement> p = Placements(body);
    std::stable_sort(p.begin(), p.end(),
                     [](const TTextCharPlacement &a, const TTextCharPlacement &b) {
                         return a.origin.X < b.origin.X;
                     });
    return CodePoints(p);
}

TEST(SvgTextLayout, UnicodeBidiOrdersTheCharactersOfItsElement) {
    struct Case {
        const char *name;
        std::string content; ///< of <text id='t' x='10' y='50'>
        std::u32string visual;
    };
    const Case cases[] = {
        {"override rtl on a tspan",
         "abc <tspan unicode-bidi='bidi-override' direction='rtl'>def</tspan> ghi", U"abc fed ghi"},
        {"override ltr on a tspan holding Hebrew",
         "<tspan unicode-bidi='bidi-override' direction='ltr'>אבג</tspan> x", U"אבג x"},
        // An embedding reorders its content as a right-to-left line: the
        // Latin word stays readable, after the Hebrew one.
        {"embed rtl", "abc <tspan unicode-bidi='embed' direction='rtl'>def אב</tspan> ghi",
         U"abc בא def ghi"},
        // direction alone does nothing to an inline element; at the start of
        // the text it does not make the line right to left either.
        {"direction alone", "abc <tspan direction='rtl'>def אב</tspan> ghi", U"abc def בא ghi"},
        {"embed at the start", "<tspan unicode-bidi='embed' direction='rtl'>ab</tspan> cd",
         U"ab cd"},
        // An isolate is one neutral between the Hebrew letters around it:
        // the whole line reads right to left.
        {"isolate", "א <tspan unicode-bidi='isolate'>b</tspan> ב", U"ב b א"},
        {"embed, not isolated", "א <tspan unicode-bidi='embed'>b</tspan> ב", U"א b ב"},
        {"isolate-override",
         "abc <tspan unicode-bidi='isolate-override' direction='rtl'>def</tspan>", U"abc fed"},
        // An embedding inside an override is not overridden.
        {"embed inside override",
         "<tspan unicode-bidi='bidi-override' direction='rtl'>ab<tspan unicode-bidi='embed' "
         "direction='ltr'>cd</tspan></tspan>",
         U"cdba"},
        // "inherit" takes the parent's value.
        {"inherit",
         "<tspan unicode-bidi='bidi-override' direction='rtl'>a<tspan "
         "unicode-bidi='inherit' direction='ltr'>bc</tspan></tspan>",
         U"bca"},
        // A direction that is no keyword leaves the inherited one.
        {"unknown direction",
         "<tspan direction='rtl'><tspan direction='upward' "
         "unicode-bidi='bidi-override'>abc</tspan></tspan>",
         U"cba"},
        // Each text chunk is ordered alone; an override goes on into the
        // next chunk.
        {"override across chunks",
         "<tspan unicode-bidi='bidi-override' direction='rtl'>ab<tspan x='100'>cd</tspan></tspan>",
         U"badc"},
        // (Its start, where the right-to-left text ends, is 100 units along.)
        {"override on a textPath",
         "<textPath href='#p' startOffset='100' unicode-bidi='bidi-override' "
         "direction='rtl'>abc</textPath>",
         U"cba"},
        {"override on a tref", "<tref href='#s' unicode-bidi='bidi-override' direction='rtl'/>",
         U"cba"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisualOrder("<path id='p' d='M 10 50 L 190 50'/><text id='s'>abc</text>"
                              "<text id='t' x='10' y='50'>" +
                              c.content + "</text>"),
                  c.visual);
    }
}

TEST(SvgTextLayout, UnicodeBidiOnTheTextElementActsOnTheWholeLine) {
    struct Case {
        const char *name;
        std::string attributes; ///< of <text id='t' x='150' y='50'>
        std::u32string visual;
        bool endAtX; ///< the text's start (at x) is its right end
    };
    const Case cases[] = {
        {"override rtl", "unicode-bidi='bidi-override' direction='rtl'", U"בא cba", true},
        {"override ltr", "unicode-bidi='bidi-override' direction='ltr'", U"abc אב", false},
        // embed and isolate on the paragraph are its own direction.
        {"embed rtl", "unicode-bidi='embed' direction='rtl'", U"בא abc", true},
        {"isolate ltr", "unicode-bidi='isolate'", U"abc בא", false},
        // plaintext: the first strong character (a) makes the line left to
        // right, and its start is on the left, whatever the direction.
        {"plaintext", "unicode-bidi='plaintext' direction='rtl'", U"abc בא", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = "<text id='t' x='150' y='50' " + c.attributes + ">abc אב</text>";
        EXPECT_EQ(VisualOrder(body), c.visual);
        const std::vector<TTextCharPlacement> p = Placements(body);
        ASSERT_FALSE(p.empty());
        double left = 1e9, right = -1e9;
        for (const TTextCharPlacement &ch : p) {
            left = std::min(left, ch.origin.X);
            right = std::max(right, ch.origin.X + ch.advance);
        }
        EXPECT_NEAR(c.endAtX ? right : left, 150, 1e-6);
    }
    // A line that starts with a Hebrew letter under plaintext reads right to
    // left and ends at x.
    const std::string hebrewFirst =
        "<text id='t' x='150' y='50' unicode-bidi='plaintext'>אב c</text>";
    EXPECT_EQ(VisualOrder(hebrewFirst), U"c בא");
    double right = -1e9;
    for (const TTextCharPlacement &ch : Placements(hebrewFirst))
        right = std::max(right, ch.origin.X + ch.advance);
    EXPECT_NEAR(right, 150, 1e-6);
}

TEST(SvgTextLayout, ArabicOverriddenWithLatinKeepsItsJoinedForms) {
    // An override puts the Latin and Arabic letters on one level, in one
    // font: the Arabic ones are still shaped as Arabic, their joined forms
    // as wide as in plain Arabic text (and reading the same way).
    const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
    auto arabicAdvances = [](const std::string &body) {
        std::vector<TTextCharPlacement> p = Placements(body);
        std::map<size_t, double> byChar;
        for (const TTextCharPlacement &c : p)
            if (c.codePoint >= 0x600 && c.codePoint < 0x700)
                byChar[c.codePoint] = c.advance;
        return byChar;
    };
    const auto plain = arabicAdvances("<text id='t' x='150' y='50' font-family='DejaVu Sans' "
                                      "direction='rtl'>" +
                                      arabic + "</text>");
    const auto overridden = arabicAdvances("<text id='t' x='150' y='50' font-family='DejaVu Sans' "
                                           "unicode-bidi='bidi-override' direction='rtl'>ab " +
                                           arabic + "</text>");
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(overridden, plain);
    EXPECT_EQ(VisualOrder("<text id='t' x='150' y='50' font-family='DejaVu Sans' "
                          "unicode-bidi='bidi-override' direction='rtl'>ab " +
                          arabic + "</text>"),
              U"\u0627\u0628\u062D\u0631\u0645 ba");
}

} // namespace

// A text is laid out once per drawing and state, whatever asks: the bounds
// of each layer above it (opacity, filter, mask), its own bounds, its
// painting.
TEST(SvgTextLayoutCount, ATextIsLaidOutOncePerDrawingUnderLayers) {
    struct Case {
        const char *name;
        const char *open, *close;
    };
    const Case cases[] = {
        {"no layer", "", ""},
        {"one layer", "<g opacity='0.5'>", "</g>"},
        {"three layers", "<g opacity='0.5'><g filter='url(#f)'><g mask='url(#m)'>", "</g></g></g>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString(
            std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
                        "<filter id='f'><feOffset dx='1'/></filter>"
                        "<mask id='m'><rect width='100' height='100' fill='white'/></mask>") +
            c.open + "<text x='10' y='50' font-size='20'>Layers</text>" + c.close + "</svg>"));
        TPictura img(100, 100);
        const size_t before = textlayout::LayoutsMade();
        reader.DrawImage(img, true);
        EXPECT_EQ(textlayout::LayoutsMade() - before, 1u);
        // The next drawing lays it out again, once.
        reader.DrawImage(img, true);
        EXPECT_EQ(textlayout::LayoutsMade() - before, 2u);
    }
}

} // namespace vexa
