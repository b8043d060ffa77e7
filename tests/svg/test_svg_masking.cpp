// The layer route: group opacity, clip paths, masks, blend modes, markers and
// reference loops, checked on small images.
#include <gtest/gtest.h>

#include <string>

#include "svg/vexa_svg_reader.h"
#include "tests/svg/svg_test_pixels.h"

namespace vexa {
namespace {

/// Renders `body` in a 0 0 10 10 view box into a 10 x 10 image.
TPictura Render(const std::string &body) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>" + body + "</svg>"));
    TPictura img(10, 10);
    reader.DrawImage(img, true);
    return img;
}

TEST(LayerRoute, OpacityCompositesFillAndStrokeTogether) {
    // Where the stroke covers the fill only the stroke shows, at half alpha:
    // with the opacity on fill and stroke each, red would shine through.
    const TPictura img = Render("<rect x='2' y='2' width='6' height='6' fill='#FF0000' "
                                "stroke='#0000FF' stroke-width='2' opacity='0.5'/>");
    EXPECT_EQ(img.GetPixel(2, 5), 0x800000FFu);
    EXPECT_EQ(img.GetPixel(5, 5), 0x80FF0000u);
    // A group's opacity applies once to its overlapping children.
    const TPictura group = Render("<g opacity='0.5'><rect width='6' height='6' fill='#00FF00'/>"
                                  "<rect x='3' width='6' height='6' fill='#0000FF'/></g>");
    EXPECT_EQ(group.GetPixel(4, 2), 0x800000FFu);
    EXPECT_EQ(group.GetPixel(1, 2), 0x8000FF00u);
    EXPECT_EQ(CountPainted(Render("<rect width='10' height='10' opacity='0'/>")), 0);
}

TEST(LayerRoute, ClipPaths) {
    struct Case {
        const char *what, *body;
        int painted;
        int x, y;
        TColor32 at;
    };
    const Case cases[] = {
        {"left half",
         "<clipPath id='c'><rect width='5' height='10'/></clipPath>"
         "<rect width='10' height='10' fill='red' clip-path='url(#c)'/>",
         50, 7, 5, 0},
        // The clip's own fill colour, stroke and opacity do not matter.
        {"geometry only",
         "<clipPath id='c'><rect width='5' height='10' fill='none' "
         "opacity='0.1'/></clipPath>"
         "<rect width='10' height='10' fill='red' clip-path='url(#c)'/>",
         50, 2, 5, 0xFFFF0000},
        {"evenodd leaves a hole",
         "<clipPath id='c'><path clip-rule='evenodd' "
         "d='M0 0H10V10H0Z M2 2H8V8H2Z'/></clipPath>"
         "<rect width='10' height='10' fill='red' clip-path='url(#c)'/>",
         64, 5, 5, 0},
        {"units of the bounding box",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='.5' height='1'/>"
         "</clipPath><rect x='2' y='2' width='8' height='8' fill='red' clip-path='url(#c)'/>",
         32, 7, 5, 0},
        // The clip path's transform acts in user units after the box mapping:
        // the half box (2..6) moves 2 units right, not 2 box widths.
        {"transform of a box-unit clip",
         "<clipPath id='c' clipPathUnits='objectBoundingBox' transform='translate(2 0)'>"
         "<rect width='.5' height='1'/></clipPath>"
         "<rect x='2' y='2' width='8' height='8' fill='red' clip-path='url(#c)'/>",
         32, 7, 5, 0xFFFF0000},
        // The second element's clip follows its own transform, not the first's.
        {"clip reused under another transform",
         "<clipPath id='c'><rect width='2' height='2'/></clipPath>"
         "<rect width='10' height='10' fill='red' clip-path='url(#c)'/>"
         "<g transform='translate(5 5)'><rect width='5' height='5' fill='blue' "
         "clip-path='url(#c)'/></g>",
         8, 6, 6, 0xFF0000FF},
        // A clip path on the clip path intersects both regions.
        {"clip on the clip path",
         "<clipPath id='a'><rect width='10' height='5'/></clipPath>"
         "<clipPath id='c' clip-path='url(#a)'><rect width='5' height='10'/></clipPath>"
         "<rect width='10' height='10' fill='red' clip-path='url(#c)'/>",
         25, 2, 7, 0},
        {"transformed child",
         "<clipPath id='c'><rect width='5' height='5' "
         "transform='translate(5 5)'/></clipPath>"
         "<rect width='10' height='10' fill='red' clip-path='url(#c)'/>",
         25, 7, 7, 0xFFFF0000},
        {"a group is no clip child",
         "<clipPath id='c'><g><rect width='5' height='5'/></g>"
         "</clipPath><rect width='10' height='10' fill='red' "
         "clip-path='url(#c)'/>",
         0, 2, 2, 0},
        {"group clipped as a whole",
         "<clipPath id='c'><rect width='5' height='10'/></clipPath>"
         "<g clip-path='url(#c)'><rect width='10' height='5' fill='red'/>"
         "<rect y='5' width='10' height='5' fill='blue'/></g>",
         50, 2, 7, 0xFF0000FF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TPictura img = Render(c.body);
        EXPECT_EQ(CountPainted(img), c.painted);
        EXPECT_EQ(img.GetPixel(c.x, c.y), c.at);
    }
}

TEST(LayerRoute, MasksTakeLuminanceOrAlpha) {
    struct Case {
        const char *what, *mask;
        TColor32 left, right;
    };
    const std::string shape = "<rect width='10' height='10' fill='#00FF00' mask='url(#m)'/>";
    const Case cases[] = {
        {"white keeps, nothing erases",
         "<mask id='m'><rect width='5' height='10' fill='white'/></mask>", 0xFF00FF00, 0},
        // Red has a luminance of 0.2125: a fifth of the alpha stays.
        {"red keeps its luminance", "<mask id='m'><rect width='10' height='10' fill='red'/></mask>",
         0x3600FF00, 0x3600FF00},
        {"alpha mask ignores the colour",
         "<mask id='m' mask-type='alpha'><rect width='10' height='10' fill='black' "
         "fill-opacity='0.5'/></mask>",
         0x8000FF00, 0x8000FF00},
        {"user-space region cuts the content",
         "<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='5' height='10'>"
         "<rect width='10' height='10' fill='white'/></mask>",
         0xFF00FF00, 0},
        {"content in bounding-box units",
         "<mask id='m' maskContentUnits='objectBoundingBox'><rect width='.5' height='1' "
         "fill='white'/></mask>",
         0xFF00FF00, 0},
        // Grey 128 has a luminance of 0.5 in sRGB, 0.216 in linear RGB; the
        // mask element's color-interpolation chooses, its content's does not.
        {"sRGB luminance by default",
         "<mask id='m'><rect width='10' height='10' fill='#808080'/></mask>", 0x8000FF00,
         0x8000FF00},
        {"linearRGB luminance",
         "<mask id='m' color-interpolation='linearRGB'><rect width='5' height='10' "
         "fill='#808080'/><rect x='5' width='5' height='10' fill='#808080' "
         "color-interpolation='sRGB'/></mask>",
         0x3700FF00, 0x3700FF00},
        {"linearRGB through style and inheritance",
         "<g style='color-interpolation:linearRGB'><mask id='m'><rect width='10' height='10' "
         "fill='#808080'/></mask></g>",
         0x3700FF00, 0x3700FF00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TPictura img = Render(c.mask + shape);
        EXPECT_EQ(img.GetPixel(2, 5), c.left);
        EXPECT_EQ(img.GetPixel(7, 5), c.right);
    }
    // A clip path and a mask on one element: both apply.
    const TPictura both = Render("<clipPath id='c'><rect width='10' height='5'/></clipPath>"
                                 "<mask id='m'><rect width='5' height='10' fill='white'/></mask>"
                                 "<rect width='10' height='10' fill='red' clip-path='url(#c)' "
                                 "mask='url(#m)'/>");
    EXPECT_EQ(CountPainted(both), 25);
}

// A clip path of text clips by the glyphs alone: neither the text's stroke
// nor its fill (or a span's) changes the region.
TEST(LayerRoute, TextClipsByItsGlyphsAlone) {
    auto clipped = [](const std::string &textAttrs) {
        return CountPainted(Render("<clipPath id='c'><text x='1' y='9' font-size='10' "
                                   "font-family='sans-serif' " +
                                   textAttrs +
                                   ">H<tspan stroke='black' stroke-width='4'>I</tspan></text>"
                                   "</clipPath><rect width='10' height='10' fill='blue' "
                                   "clip-path='url(#c)'/>"));
    };
    const int plain = clipped("");
    EXPECT_GT(plain, 0);
    EXPECT_EQ(clipped("stroke='black' stroke-width='3'"), plain);
    EXPECT_EQ(clipped("fill='none' stroke='red'"), plain);
}

// Filter primitives at the edges of their values: a negative morphology
// radius passes the input through; a kernel summing to zero (in floating
// point, about 1e-17) divides by 1.
TEST(LayerRoute, FilterPrimitiveEdgeValues) {
    const TPictura morph = Render("<filter id='f'><feMorphology radius='-1'/></filter>"
                                  "<rect x='2' y='2' width='6' height='6' fill='blue' "
                                  "filter='url(#f)'/>");
    EXPECT_EQ(morph.GetPixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(CountPainted(morph), 36);
    const TPictura convolve =
        Render("<filter id='f'><feConvolveMatrix kernelMatrix='0.1 0.2 -0.3 0 0 0 0 0 0'/>"
               "</filter><rect width='10' height='10' fill='blue' filter='url(#f)'/>");
    EXPECT_EQ(convolve.GetPixel(5, 5) >> 24, 0u);
}

TEST(LayerRoute, BlendModesAndIsolation) {
    const std::string backdrop = "<rect width='10' height='10' fill='#808080'/>";
    EXPECT_EQ(Render(backdrop + "<rect width='10' height='10' fill='#808080' "
                                "style='mix-blend-mode:multiply'/>")
                  .GetPixel(5, 5),
              0xFF404040u);
    EXPECT_EQ(Render(backdrop + "<rect width='10' height='10' fill='white' "
                                "style='mix-blend-mode:difference'/>")
                  .GetPixel(5, 5),
              0xFF7F7F7Fu);
    // Only CSS sets the blend mode: as an attribute it is not a property.
    EXPECT_EQ(Render(backdrop + "<rect width='10' height='10' fill='white' "
                                "mix-blend-mode='difference'/>")
                  .GetPixel(5, 5),
              0xFFFFFFFFu);
    // An isolated group blends its children against nothing.
    EXPECT_EQ(Render(backdrop + "<g style='isolation:isolate'><rect width='10' height='10' "
                                "fill='white' style='mix-blend-mode:difference'/></g>")
                  .GetPixel(5, 5),
              0xFFFFFFFFu);
}

TEST(LayerRoute, SelfReferencesEndAndAreIgnored) {
    // The reference that closes a loop is dropped; what it referenced draws
    // as if it were not there: the left half (5 x 10) through each clip or
    // mask, and the marker once, its own marker-end dropped.
    const struct {
        const char *body;
        int painted;
    } cases[] = {
        {"<clipPath id='c' clip-path='url(#c)'><rect width='5' height='10'/></clipPath>"
         "<rect width='10' height='10' clip-path='url(#c)'/>",
         50},
        {"<clipPath id='c'><rect width='5' height='10' clip-path='url(#d)'/></clipPath>"
         "<clipPath id='d'><rect width='5' height='10' clip-path='url(#c)'/></clipPath>"
         "<rect width='10' height='10' clip-path='url(#c)'/>",
         50},
        {"<mask id='m' mask='url(#m)'><rect width='5' height='10' fill='white'/></mask>"
         "<rect width='10' height='10' mask='url(#m)'/>",
         50},
        {"<mask id='m'><rect width='5' height='10' fill='white' mask='url(#m)'/></mask>"
         "<rect width='10' height='10' mask='url(#m)'/>",
         50},
        // The path covers rows 4 and 5 from x 0 to 5, the marker's copy from
        // 5 to 10.
        {"<marker id='k' markerWidth='2' markerHeight='2' overflow='visible'>"
         "<path d='M0 0 5 0' stroke='black' marker-end='url(#k)'/></marker>"
         "<path d='M0 5 5 5' stroke='black' marker-end='url(#k)'/>",
         20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const TPictura img = Render(c.body);
        EXPECT_EQ(CountPainted(img), c.painted);
        if (c.painted != 50)
            continue;
        // Exactly the left half, opaque.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                ASSERT_EQ(img.GetPixel(x, y) >> 24, x < 5 ? 255u : 0u) << x << "," << y;
            }
    }
}

// overflow="inherit" on a marker takes its parent's value: visible from a
// group or the root (their default), hidden from a nested svg (its default).
TEST(Markers, OverflowInheritTakesTheParentsValue) {
    const std::string marker = "<marker id='k' markerWidth='1' markerHeight='1' overflow='inherit'>"
                               "<rect width='4' height='4' fill='black'/></marker>";
    struct Case {
        std::string body;
        int painted;
    };
    const std::string path = "<path d='M2 2 h1' marker-start='url(#k)'/>";
    const Case cases[] = {
        {"<defs>" + marker + "</defs>" + path, 16},
        {"<g overflow='hidden'>" + marker + "</g>" + path, 1},
        {"<svg>" + marker + "</svg>" + path, 1},
        {"<svg overflow='visible'>" + marker + "</svg>" + path, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(CountPainted(Render(c.body)), c.painted);
    }
}

/// Blue with some coverage (edges at half pixels are partly covered).
bool Blue(TColor32 c) {
    return (c & 0xFFFFFF) == 0xFF && (c >> 24) > 0;
}

TEST(LayerRoute, MarkerOrientationAndPlacement) {
    // A 2 x 1 bar marker at the end of a line; its long side follows the
    // orientation.
    auto render = [](const std::string &orient, const std::string &d) {
        return Render("<marker id='k' markerUnits='userSpaceOnUse' markerWidth='4' "
                      "markerHeight='4' refX='0' refY='0.5' overflow='visible' orient='" +
                      orient + "'><rect width='2' height='1' fill='#0000FF'/></marker>" +
                      "<path d='" + d + "' marker-end='url(#k)'/>");
    };
    // Along +x from (5, 5): the bar covers x 5..7, y 4.5..5.5.
    TPictura img = render("0", "M0 5 5 5");
    EXPECT_TRUE(Blue(img.GetPixel(6, 4)));
    EXPECT_EQ(img.GetPixel(5, 6), 0u);
    // auto follows the line downward: x 4.5..5.5, y 5..7.
    img = render("auto", "M5 0 5 5");
    EXPECT_TRUE(Blue(img.GetPixel(4, 6)));
    EXPECT_EQ(img.GetPixel(6, 4), 0u);
    // A fixed angle ignores the line.
    img = render("90deg", "M0 5 5 5");
    EXPECT_TRUE(Blue(img.GetPixel(4, 6)));
    // auto-start-reverse turns the start marker back along the line.
    img = Render("<marker id='k' markerUnits='userSpaceOnUse' refX='0' refY='0.5' "
                 "overflow='visible' orient='auto-start-reverse'><rect width='2' height='1' "
                 "fill='#0000FF'/></marker><path d='M5 5 9 5' marker-start='url(#k)'/>");
    EXPECT_TRUE(Blue(img.GetPixel(3, 4)));
    EXPECT_EQ(img.GetPixel(6, 4), 0u);
}

} // namespace
} // namespace vexa
