// Layers cut to what their content can paint: the same pixels as layers as
// large as the image, for every kind of content and compositing, and far
// less work for small groups on large images.
#include <gtest/gtest.h>

#include <string>

#include "svg/vexa_svg_reader.h"
#include "tests/svg/svg_test_pixels.h"

namespace vexa {
namespace {

/// A one-pixel bitmap (blue) as a data URL.
constexpr const char *kPixelBmp =
    "data:image/bmp;base64,"
    "Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABACAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAIAA/w==";

// What one Draw call leaves behind. After a failed draw, error holds the exception's text, pixels
// is still filled in, and img is in whatever state the throw left it, so look at error before
// comparing images.
struct TDrawn {
    TPictura img;
    int64_t pixels = 0; ///< pixels of layers, filters and images counted
    std::string error;
};

/// Draws `body` (a 0 0 100 100 view box) into a w x h image under `rule`,
/// with layers cut to their content or as large as their target.
TDrawn Draw(const std::string &body, int w, int h, TCoverageRule rule, bool cut,
            const TWorkLimits &limits = TWorkLimits{}) {
    TSvgReader reader;
    // A failed load is recorded as a test failure, but EXPECT_TRUE lets the helper carry on and
    // draw. The root sets the font family because the text cases name none themselves.
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "viewBox='0 0 100 100' font-family='Liberation Sans'>" +
        body + "</svg>"));
    // The limits must be in place before DrawImage, whose work they bound. Callers that pass none
    // get a default-constructed TWorkLimits.
    reader.fBudget.SetLimits(limits);
    TDrawn drawn;
    // The view box is 100 units wide, so the size sets the scale: an image of 2000 x 2000 makes
    // one unit 20 pixels.
    drawn.img.SetSize(w, h);
    drawn.img.SetCoverageRule(rule);
    // The switch is a free function, not a member of the reader, so its setting outlives this
    // draw. It has to be set before DrawImage and put back afterwards.
    SetLayersCutToContent(cut);
    try {
        reader.DrawImage(drawn.img, true);
    } catch (const EVexaError &e) {
        // Kept rather than reported here, because running out of budget is the expected outcome of
        // one draw below. The caller decides which error is right.
        drawn.error = e.what();
    }
    // Reached after a normal draw and after a caught EVexaError alike, so code that draws without
    // this helper finds cutting switched on again.
    SetLayersCutToContent(true);
    // Read outside the try block, so a draw that stopped with an error reports its count too.
    drawn.pixels = reader.LastDrawUse().pixels;
    return drawn;
}

// Uncut layers serve as the reference: each body is drawn both ways and the two images must match
// bit for bit. A bound computed too tight shows up as differing pixels, one too loose as a pixel
// count that fails to drop.
TEST(LayerBounds, CutLayersDrawTheSamePixelsAsFullOnes) {
    struct Case {
        const char *what;
        std::string body;
        bool smaller; ///< the cut layers count fewer pixels
    };
    // Many bodies paint outside their plain geometry. The offset filter moves a rect at x 70..130,
    // y 10..40 to x 20..80, y 50..80, so the part that started beyond the edge at 100 ends up
    // visible and must not be cut first. The flood fills a region five times the 10-unit rect, x
    // 20..70 instead of 40..50. The first case's mitre tip reaches about 9.1 units past its vertex
    // (4 / sin 26°), not just half the stroke width of 4.
    const Case cases[] = {
        {"rotated group, a mitred spike past the edge",
         "<rect width='100' height='100' fill='#ccc'/><g opacity='0.6' transform='rotate(30 50 "
         "50)'><polyline points='10,90 50,8 90,90' fill='none' stroke='navy' stroke-width='8' "
         "stroke-miterlimit='10'/></g>",
         false},
        {"miter joins under the default and a set limit",
         "<g opacity='0.5' fill='none' stroke='black'><polyline points='20,10 80,30 20,50' "
         "stroke-width='6'/><polyline points='10,55 70,65 10,75' stroke-width='4' "
         "stroke-miterlimit='10'/></g>",
         true},
        {"skewed, scaled, partly outside",
         "<g opacity='0.5' transform='translate(-30 20) skewX(30) scale(1.5 0.7)'><circle cx='40' "
         "cy='40' r='30' fill='orange' stroke='black' stroke-width='6'/></g>",
         true},
        {"square caps of dashes, solid and painted",
         "<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' "
         "stop-color='blue'/></linearGradient><g opacity='0.7'><path d='M5 30 H95' stroke='green' "
         "stroke-width='12' stroke-dasharray='10 8' stroke-linecap='square' fill='none'/><path "
         "d='M3 70 L97 75' stroke='url(#g)' stroke-width='9' stroke-dasharray='7 5' "
         "stroke-linecap='round'/></g>",
         true},
        {"markers off their vertices at the edge",
         "<marker id='m' markerWidth='20' markerHeight='20' refX='-5' refY='10' orient='auto' "
         "markerUnits='userSpaceOnUse'><path d='M0 0L20 10L0 20z' fill='red'/></marker>"
         "<marker id='v' markerWidth='4' markerHeight='4' viewBox='0 0 10 10' refX='20' "
         "refY='5'><rect width='10' height='10' fill='green'/></marker>"
         "<g opacity='0.5'><path d='M20 20 L90 95 L98 30' stroke='black' stroke-width='3' "
         "fill='none' marker-start='url(#m)' marker-mid='url(#v)' marker-end='url(#m)'/></g>",
         false},
        {"marker content overflowing its viewport",
         "<marker id='o' markerWidth='2' markerHeight='2' overflow='visible'><circle cx='30' "
         "cy='-20' r='8' fill='purple'/></marker><g opacity='0.5'><line x1='10' y1='50' x2='40' "
         "y2='50' stroke='black' marker-end='url(#o)'/></g>",
         false},
        {"an offset filter moving content into view",
         "<filter id='off' x='-1' y='-1' width='3' height='3'><feOffset dx='-50' "
         "dy='40'/></filter><g opacity='0.8'><rect x='70' y='10' width='60' height='30' "
         "fill='blue' filter='url(#off)'/></g>",
         false},
        {"a flood over a filter region larger than the content",
         "<filter id='fl' x='-2' y='-2' width='5' height='5'><feFlood flood-color='teal' "
         "flood-opacity='0.5'/><feComposite in2='SourceGraphic' operator='over'/></filter>"
         "<g opacity='0.9'><g filter='url(#fl)'><rect x='40' y='40' width='10' "
         "height='10'/></g></g>",
         false},
        {"a blurred child cut by its clip path",
         "<filter id='b'><feGaussianBlur stdDeviation='4'/></filter><clipPath id='lh'><rect "
         "width='50' height='100'/></clipPath><g opacity='0.5'><rect x='30' y='30' width='40' "
         "height='40' fill='purple' filter='url(#b)' clip-path='url(#lh)'/></g>",
         true},
        {"a user-space mask larger than the element",
         "<mask id='mk' maskUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'><rect "
         "width='100' height='100' fill='white'/><g opacity='0.5'><circle cx='50' cy='50' r='20' "
         "fill='black'/></g></mask><g mask='url(#mk)'><rect x='20' y='20' width='60' height='60' "
         "fill='red'/></g>",
         false},
        {"clip paths in box and user units around groups with opacity",
         "<clipPath id='cb' clipPathUnits='objectBoundingBox'><circle cx='0.5' cy='0.5' "
         "r='0.5'/></clipPath><clipPath id='cu'><rect x='10' y='10' width='80' "
         "height='30'/></clipPath><g clip-path='url(#cb)'><g opacity='0.5'><rect x='10' y='50' "
         "width='40' height='40' fill='blue'/></g></g><g clip-path='url(#cu)' "
         "opacity='0.7'><circle cx='70' cy='20' r='25' fill='green'/></g>",
         true},
        {"blend modes against a backdrop",
         "<rect width='100' height='100' fill='#f80'/><g style='mix-blend-mode:multiply'><circle "
         "cx='30' cy='30' r='25' fill='#0af'/></g><g style='mix-blend-mode:screen' "
         "opacity='0.7'><rect x='50' y='50' width='60' height='60' fill='#50a'/></g><g "
         "style='isolation:isolate'><rect x='5' y='60' width='30' height='30' fill='#0f0' "
         "style='mix-blend-mode:difference'/></g>",
         true},
        {"a symbol through use and a nested svg that overflows",
         "<symbol id='s' viewBox='0 0 10 10'><circle cx='5' cy='5' r='6' fill='red'/></symbol>"
         "<use xlink:href='#s' x='60' y='60' width='50' height='50' opacity='0.5'/>"
         "<svg x='10' y='10' width='30' height='30' overflow='visible' opacity='0.5'><rect "
         "x='20' y='20' width='40' height='10' fill='green'/></svg><svg x='0' y='70' width='30' "
         "height='30' opacity='0.5'><circle cx='15' cy='15' r='20' fill='blue'/></svg>",
         true},
        {"a group with opacity drawn through uses",
         "<defs><g id='g1' opacity='0.5'><rect width='20' height='20' stroke='black' "
         "stroke-width='4'/></g></defs><use xlink:href='#g1' x='85' y='-5'/><use "
         "xlink:href='#g1' x='40' y='40' transform='rotate(45 50 50)'/>",
         true},
        {"a picture sliced into its viewport",
         std::string("<g opacity='0.5'><image x='60' y='-10' width='60' height='30' "
                     "preserveAspectRatio='xMidYMid slice' xlink:href='") +
             kPixelBmp + "'/></g>",
         true},
        {"text beside a shape",
         "<g opacity='0.5'><text x='70' y='50' font-size='30' stroke='red' "
         "stroke-width='3'>Wg</text><rect width='10' height='10'/></g>",
         false},
        {"text with opacity, stroked with miter joins and decorated",
         "<text x='30' y='50' font-size='14' opacity='0.5' stroke='red' stroke-width='3' "
         "stroke-miterlimit='10' text-decoration='underline overline line-through'>Wave</text>",
         true},
        {"text in a group with opacity, along a bent path, vertical and turned",
         "<path id='tp' d='M30 80 Q50 50 70 80' fill='none'/><g opacity='0.5'><text "
         "font-size='8'><textPath xlink:href='#tp' method='stretch'>bent</textPath></text>"
         "</g><text x='85' y='5' font-size='7' writing-mode='tb' rotate='30' "
         "opacity='0.6'>Up</text>",
         true},
        {"text with a mask and a blend mode",
         "<mask id='tm'><rect width='100' height='100' fill='white'/></mask><rect width='100' "
         "height='100' fill='#fc0'/><text x='40' y='30' font-size='10' mask='url(#tm)' "
         "style='mix-blend-mode:multiply'>mask</text>",
         true},
        {"a pattern fill",
         "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'><circle cx='5' "
         "cy='5' r='4' fill='red'/></pattern><g opacity='0.5' transform='rotate(10)'><rect "
         "x='-20' y='30' width='80' height='40' fill='url(#p)'/></g>",
         true},
        {"nested layers",
         "<g opacity='0.9'><g opacity='0.9' transform='translate(40 0)'><g "
         "style='mix-blend-mode:multiply'><rect x='40' width='30' height='30' "
         "fill='red'/></g></g></g>",
         true},
    };
    // At 100 x 100 one unit is one pixel. At 173 x 131 SVG's default aspect rule scales by 1.31
    // and centres the drawing with 21 pixels on either side, so whole-unit edges mostly fall
    // between pixels and the rounding of bounds is tested too.
    struct Size {
        int w, h;
    };
    for (const Case &c : cases)
        for (const Size size : {Size{100, 100}, Size{173, 131}})
            for (const TCoverageRule rule : {crFull, crExact}) {
                SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.w) + " x " +
                             std::to_string(size.h) + (rule == crExact ? ", exact" : ""));
                const TDrawn cut = Draw(c.body, size.w, size.h, rule, true);
                const TDrawn full = Draw(c.body, size.w, size.h, rule, false);
                // ASSERT ends the whole test here, since comparing images or counts means nothing
                // once a draw has stopped early.
                ASSERT_EQ(cut.error, "");
                ASSERT_EQ(full.error, "");
                // Without this, two blank images would pass the comparison below.
                EXPECT_GT(CountPainted(full.img), 0);
                EXPECT_TRUE(cut.img.Pixels() == full.img.Pixels());
                // Cases marked false may count as many pixels as the full layers, but never more.
                // Set the flag for a new case when its cut layers must be strictly smaller.
                if (c.smaller)
                    EXPECT_LT(cut.pixels, full.pixels);
                else
                    EXPECT_LE(cut.pixels, full.pixels);
            }
}

TEST(LayerBounds, DeepNestsOfSmallGroupsStayFarUnderTheBudget) {
    // Sixty groups with opacity around one small square on a 2000 x 2000
    // image: as large as the image, the layers alone would count 60 times
    // its 4 million pixels.
    std::string body;
    // An opacity below 1 is what makes a group need a layer. Sixty of them multiply to about 0.55
    // (0.99 to the power 60), so the square stays clearly visible at the end.
    for (int i = 0; i < 60; ++i)
        body += "<g opacity='0.99'>";
    body += "<rect x='10' y='10' width='5' height='5'/>";
    for (int i = 0; i < 60; ++i)
        body += "</g>";
    TWorkLimits limits;
    // Exactly one image's worth, 2000 x 2000, while sixty full layers would need 240 million.
    limits.pixels = 4000000;
    // Zero keeps the image's size from raising the allowance above the fixed number.
    limits.pixelsPerImagePixel = 0;
    const TDrawn cut = Draw(body, 2000, 2000, crFull, true, limits);
    EXPECT_EQ(cut.error, "");
    // Each layer is the square's 100 x 100 pixels and a margin.
    EXPECT_LE(cut.pixels, 60 * 110 * 110);
    // At 20 pixels a unit the square covers pixels 200 to 300 both ways, so (250, 250) is its
    // centre and (150, 150) lies outside. The alpha is only checked for being nonzero, as sixty
    // roundings make its exact value fragile.
    EXPECT_NE(cut.img.GetPixel(250, 250) >> 24, 0u);
    EXPECT_EQ(cut.img.GetPixel(150, 150), 0u);
    const TDrawn full = Draw(body, 2000, 2000, crFull, false, limits);
    // Searching backwards from position 0 can match only at the start, so this tests the message's
    // prefix and leaves the rest free.
    EXPECT_EQ(full.error.rfind("too complex: ", 0), 0u) << full.error;
}

// Each body is empty for its own reason: a rect beyond the right edge; a circle whose stroke ends
// at y = 100 before moving up 500; a clip at 0..10 that misses a rect at 50..60, though both lie
// inside the image; and a blended group holding an empty group and a rect at x -40..-20.
TEST(LayerBounds, ElementsWhoseLayerMissesTheImageAreSkipped) {
    // Nothing of these can show: no layer is made, nothing is drawn.
    const char *bodies[] = {
        "<g opacity='0.5'><rect x='200' y='10' width='10' height='10'/></g>",
        "<g opacity='0.5' transform='translate(0 -500)'><circle cx='50' cy='50' r='40' "
        "stroke='black' stroke-width='20'/></g>",
        "<clipPath id='c'><rect width='10' height='10'/></clipPath><g clip-path='url(#c)'><rect "
        "x='50' y='50' width='10' height='10'/></g>",
        "<g style='mix-blend-mode:multiply'><g opacity='0.5'/><rect x='-40' width='20' "
        "height='20'/></g>",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        const TDrawn cut = Draw(body, 100, 100, crFull, true);
        EXPECT_EQ(cut.error, "");
        // Zero, not merely small: even a one-pixel layer would be counted, so this shows the skip
        // happens before a layer is made, which the blank image alone could not.
        EXPECT_EQ(cut.pixels, 0);
        EXPECT_EQ(CountPainted(cut.img), 0);
    }
}

} // namespace
} // namespace vexa
