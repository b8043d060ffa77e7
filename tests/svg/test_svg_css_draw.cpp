// Style sheets as drawn: small documents whose pixels show that a selector,
// a media query, a CSS-wide keyword or the root's background took effect.
#include <gtest/gtest.h>

#include <string>

#include "svg/vexa_svg_reader.h"

namespace vexa {
namespace {

// Colours are packed as 0xAARRGGBB, so FF in the top byte means opaque and a pixel of 0 is fully
// transparent. CSS green is 0xFF008000; the brighter 0xFF00FF00 used further down is lime.
constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kGreen = 0xFF008000;
// Black is the initial value of fill, so the "initial" case expects it.
constexpr TColor32 kBlack = 0xFF000000;

/// Draws a document of view box 0 0 10 10 into 10 x 10 pixels.
TPictura Draw(const std::string &svg) {
    TSvgReader reader;
    // A fatal ASSERT cannot be used in a function that returns a value. After a failed load the
    // drawing still runs, and the caller's pixel checks are still evaluated.
    EXPECT_TRUE(reader.LoadFromString(svg));
    // Ten user units over ten pixels make one unit per pixel, so pixel (5, 5) covers user
    // coordinates 5 to 6 on both axes.
    TPictura img(10, 10);
    reader.DrawImage(img, true);
    return img;
}

// The style element is written even for an empty sheet and is the root's first child, so the
// body's elements count from 2. With 2n+3, n = 0 picks child 3, the second element of the body.
std::string Doc(const std::string &sheet, const std::string &body,
                const std::string &rootAttrs = "") {
    // CDATA keeps the XML parser from reading markup in the sheet, which must therefore not
    // contain the closing sequence of a CDATA section.
    return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10' width='10' height='10' " +
           rootAttrs + "><style><![CDATA[" + sheet + "]]></style>" + body + "</svg>";
}

TEST(SvgCssDraw, SelectorsAndConditionsPaintAsBrowsersDo) {
    // Each case paints pixel (5, 5) green when the style applies as CSS
    // says, red (or black) when it does not.
    struct Case {
        const char *name;
        const char *sheet;
        const char *body;
        TColor32 pixel;
    };
    // The fill attribute is a presentation attribute, which ranks below every matching sheet rule.
    // Red therefore remains only if the rule under test fails to match.
    const char *square = "<rect class='c' width='10' height='10' fill='red'/>";
    // In the hover and focus cases the red rule has the higher specificity, so it would win if the
    // pseudo-class matched.
    const Case cases[] = {
        {"child combinator", "g > rect { fill: green }",
         "<g><rect width='10' height='10' fill='red'/></g>", kGreen},
        {"child combinator without blanks", "svg>g>rect{fill:green}",
         "<g><rect width='10' height='10' fill='red'/></g>", kGreen},
        {"a list with a dynamic pseudo-class", ".c:hover, .c, a:visited .c { fill: green }", square,
         kGreen},
        {"a dynamic pseudo-class alone never matches",
         "rect { fill: green } .c:hover { fill: red }", square, kGreen},
        {"focus and active", ".c:focus, .c:active { fill: red } .c { fill: green }", square,
         kGreen},
        {"nth-child (the style element is the first)", "rect:nth-child(2n+3) { fill: green }",
         "<rect width='1' height='1'/><rect class='c' width='10' height='10' fill='red'/>", kGreen},
        {"not", "rect:not(.d) { fill: green }", square, kGreen},
        {"adjacent sibling", "circle + rect { fill: green }",
         "<circle r='1'/><rect width='10' height='10' fill='red'/>", kGreen},
        {"general sibling", "circle ~ rect { fill: green }",
         "<circle r='1'/><g/><rect width='10' height='10' fill='red'/>", kGreen},
        {"attribute operators",
         "[class^=c][class$=c][class*=c][class~=c][class|=c] { fill: green }", square, kGreen},
        {"attribute value ignoring case", "[fill=RED i] { fill: green }", square, kGreen},
        {"media query of the document's size", "@media (min-width: 5px) { .c { fill: green } }",
         square, kGreen},
        {"print media", "@media print { .c { fill: red } } .c { fill: green }",
         "<rect class='c' width='10' height='10'/>", kGreen},
        {"dark scheme",
         "@media (prefers-color-scheme: dark) { .c { fill: red } } .c { fill: green }",
         "<rect class='c' width='10' height='10'/>", kGreen},
        {"important", ".c { fill: green !important }",
         "<rect class='c' width='10' height='10' style='fill: red'/>", kGreen},
        {"inherit beats the presentation attribute", ".c { fill: inherit }",
         "<g fill='green'><rect class='c' width='10' height='10' fill='red'/></g>", kGreen},
        {"initial", ".c { fill: initial }",
         "<g fill='green'><rect class='c' width='10' height='10' fill='red'/></g>", kBlack},
        {"unset inherits", "", // in the style attribute
         "<g fill='green'><rect width='10' height='10' fill='red' style='fill: unset'/></g>",
         kGreen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TPictura img = Draw(Doc(c.sheet, c.body));
        // The non-fatal check lets the remaining cases run, and the hex output makes the channels
        // of a wrong pixel readable.
        EXPECT_EQ(img.GetPixel(5, 5), c.pixel) << std::hex << img.GetPixel(5, 5);
    }
}

TEST(SvgCssDraw, OpacityInheritTakesTheParentsValue) {
    // opacity is not inherited: "inherit" takes the group's 0.5, which the
    // rect then applies again inside the group (0.25 in all).
    const TPictura img =
        Draw(Doc(".c { opacity: inherit }",
                 "<g opacity='0.5'><rect class='c' width='10' height='10' fill='black'/></g>"));
    // 0.25 * 255 is 63.75, hence 64 with a tolerance of 1 for rounding. If the rect did not take
    // the group's value, alpha would be about 128.
    EXPECT_NEAR(int(img.GetPixel(5, 5) >> 24), 64, 1);
}

TEST(SvgCssDraw, TheRootsBackgroundIsPaintedUnderThePicture) {
    struct Case {
        const char *name;
        const char *sheet;
        const char *rootAttrs;
        TColor32 corner; // where nothing is drawn
    };
    // The background shorthand resets the colour, so a later "none" leaves the corner transparent.
    // A colour in the last layer counts even though the image before it adds nothing here. Half
    // alpha is 127.5, rounded to 0x80, while blue stays FF because the pixel is read
    // unpremultiplied.
    const Case cases[] = {
        {"style attribute shorthand", "", "style='background: #00ff00'", 0xFF00FF00},
        {"style sheet", "svg { background-color: rgb(0, 0, 255) }", "", 0xFF0000FF},
        {"the last of the two wins", "", "style='background-color: red; background: none'", 0},
        {"with an image layer", "", "style='background: url(x.png) no-repeat, lime'", 0xFF00FF00},
        {"a presentation attribute is no CSS", "", "background-color='red'", 0},
        {"half transparent", "", "style='background: rgba(0, 0, 255, 0.5)'", 0x800000FF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TPictura img = Draw(
            Doc(c.sheet, "<rect x='4' y='4' width='2' height='2' fill='black'/>", c.rootAttrs));
        EXPECT_EQ(img.GetPixel(0, 0), c.corner) << std::hex << img.GetPixel(0, 0);
        // The opposite corner shows that the background spans the whole picture.
        EXPECT_EQ(img.GetPixel(9, 9), c.corner);
        EXPECT_EQ(img.GetPixel(5, 5), kBlack); // the drawing is above it
    }
}

TEST(SvgCssDraw, AnSvgPictureShownAsAnImagePaintsItsBackgroundInItsViewport) {
    // <svg viewBox='0 0 10 10' style='background:lime'/> in base64
    const std::string picture =
        "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHZpZXdCb3g9IjAgMCAxMCAxMCIgc3R5bG"
        "U9ImJhY2tncm91bmQ6bGltZSIvPg==";
    // The image covers 2 to 8 on both axes, and its square view box fills that square without
    // bars. The embedded picture has no shapes, so lime at (5, 5) can come only from its
    // background.
    const TPictura img = Draw(Doc("", "<image x='2' y='2' width='6' height='6' "
                                      "href='data:image/svg+xml;base64," +
                                          picture + "'/>"));
    EXPECT_EQ(img.GetPixel(5, 5), 0xFF00FF00u);
    // Both corners lie outside the image's viewport and must stay transparent.
    EXPECT_EQ(img.GetPixel(0, 0), 0u);
    EXPECT_EQ(img.GetPixel(9, 9), 0u);
}

TEST(SvgCssDraw, ABackgroundOnAnInnerSvgIsNotPainted) {
    // The inner rect covers only pixel (0, 0), so any colour at (5, 5) would have to come from the
    // inner svg's background.
    const TPictura img = Draw(Doc(
        "",
        "<svg width='10' height='10' style='background: red'><rect width='1' height='1'/></svg>"));
    EXPECT_EQ(img.GetPixel(5, 5), 0u);
}

} // namespace
} // namespace vexa
