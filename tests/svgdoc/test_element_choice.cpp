// One element drawn alone, the ids of a document, and documents loaded from
// bytes with a base folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "svgdoc/pictura_svg_factory.h"

namespace vexa {
namespace {

using rastrel::TBitmap32;

// The blue square's box is 10..14 x 2..6 in the root's user space (its own
// offset moved by the groups' transforms); the green bar crosses it and the
// use inside the chosen group draws the red dot that lives outside it.
const std::string kSprites =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "viewBox='0 0 40 20'>"
    "<circle id='dot' cx='1' cy='1' r='0.5' fill='#ff0000'/>"
    "<g transform='translate(8 0)'><g id='icon' transform='scale(2)'>"
    "<rect id='square' x='1' y='1' width='2' height='2' fill='#0000ff'/>"
    "<use xlink:href='#dot' x='1' y='1'/></g></g>"
    "<rect id='bar' x='11' y='0' width='1' height='20' fill='#00ff00'/>"
    "<g id='empty'/><rect id='DOT' width='3' height='3'/>"
    "</svg>";

void Paint(TPicturaSVG &svg, TBitmap32 &bmp, int w, int h) {
    bmp.SetSize(w, h);
    bmp.FillRect(0, 0, w, h, 0);
    svg.PaintTo(bmp, 0, 0, float(w), float(h));
}

TEST(ElementChoice, TheElementsBoxFillsThePictureAndOthersAreNotDrawn) {
    TPicturaSVG svg;
    svg.LoadFromBytes(kSprites, {});
    EXPECT_EQ(svg.GetWidth(), 40);
    svg.SetElementId("icon");
    EXPECT_EQ(svg.GetElementId(), "icon");
    EXPECT_FLOAT_EQ(svg.GetWidth(), 4);
    EXPECT_FLOAT_EQ(svg.GetHeight(), 4);
    TBitmap32 bmp;
    // Two sizes: the second rebuilds the element tree, the choice holds.
    for (const int size : {8, 16}) {
        SCOPED_TRACE(size);
        Paint(svg, bmp, size, size);
        const int unit = size / 4; // pixels per user unit of the box
        // The square covers the box; the green bar at x 11..12 is not drawn.
        EXPECT_EQ(bmp.Pixel(size - 1, size - 1), 0xFF0000FFu);
        EXPECT_EQ(bmp.Pixel(unit + unit / 2, size - 1), 0xFF0000FFu);
        // The dot, drawn through the use from outside the element, is.
        EXPECT_EQ(bmp.Pixel(unit * 2, unit * 2), 0xFFFF0000u);
    }
    svg.SetElementId({});
    EXPECT_EQ(svg.GetWidth(), 40);
    Paint(svg, bmp, 40, 20);
    EXPECT_EQ(bmp.Pixel(11, 10), 0xFF00FF00u);
}

TEST(ElementChoice, MasksOfTheElementsAncestorsDrawTheirWholeContent) {
    // The mask's rectangle is no ancestor of the chosen element, yet it makes
    // the mask that lets the element show.
    const std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'>"
        "<mask id='m'><rect width='20' height='10' fill='white'/></mask>"
        "<g mask='url(#m)'><rect id='r' x='12' y='2' width='4' height='4' fill='#0000ff'/>"
        "<rect x='0' width='4' height='4' fill='#ff0000'/></g></svg>";
    TPicturaSVG svg;
    svg.LoadFromBytes(text, {});
    svg.SetElementId("r");
    TBitmap32 bmp;
    Paint(svg, bmp, 4, 4);
    EXPECT_EQ(bmp.Pixel(2, 2), 0xFF0000FFu);
}

TEST(ElementChoice, UnknownOrEmptyElementsAreRefusedAndLoadsForgetTheChoice) {
    TPicturaSVG svg;
    svg.LoadFromBytes(kSprites, {});
    EXPECT_THROW(svg.SetElementId("nothing"), ESVGException);
    EXPECT_THROW(svg.SetElementId("empty"), ESVGException);
    EXPECT_EQ(svg.GetElementId(), "");
    svg.SetElementId("square");
    svg.LoadFromBytes(kSprites, {});
    EXPECT_EQ(svg.GetElementId(), "");
    EXPECT_EQ(svg.GetWidth(), 40);
}

TEST(ElementChoice, IdsInDocumentOrderEachOnce) {
    TPicturaSVG svg;
    svg.LoadFromBytes(kSprites, {});
    // "DOT" is the same id as "dot" to references: the first one owns it.
    EXPECT_EQ(svg.GetElementIds(),
              (std::vector<std::string>{"dot", "icon", "square", "bar", "empty"}));
}

TEST(ElementChoice, NaturalSizeInPixelsAtAResolution) {
    struct Case {
        const char *root;
        double dpi, width, height;
    };
    const Case cases[] = {
        {"width='20' height='10'", 300, 20, 10},
        {"viewBox='0 0 30 15'", 300, 30, 15},
        {"width='2in' height='1in'", 96, 192, 96},
        {"width='2in' height='1in'", 150, 300, 150},
        {"width='2in' height='50' viewBox='0 0 4 1'", 48, 96, 50},
        {"width='50.8mm' viewBox='0 0 2 1'", 100, 200, 100}, // the height follows the width
        {"height='72pt' viewBox='0 0 2 1'", 200, 400, 200},
        {"width='40' height='20' viewBox='0 0 4 2'", 300, 40, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.root);
        TPicturaSVG svg;
        svg.LoadFromBytes(std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.root + "/>",
                          {});
        double w = 0, h = 0;
        ASSERT_TRUE(svg.GetNaturalSize(c.dpi, w, h));
        EXPECT_NEAR(w, c.width, 1e-6);
        EXPECT_NEAR(h, c.height, 1e-6);
    }
    // An area drawn takes the scale of the view box in the document's size.
    TPicturaSVG svg;
    svg.LoadFromBytes("<svg xmlns='http://www.w3.org/2000/svg' width='200' viewBox='0 0 40 20'>"
                      "<path id='line' d='M5 5H15'/></svg>",
                      {});
    svg.SetDrawArea({}, TRectD{0, 0, 10, 4});
    double w = 0, h = 0;
    ASSERT_TRUE(svg.GetNaturalSize(96, w, h));
    EXPECT_DOUBLE_EQ(w, 50);
    EXPECT_DOUBLE_EQ(h, 20);
    EXPECT_FLOAT_EQ(svg.GetWidth(), 10);
    // A straight line's bounds have no height, yet they are bounds.
    TRectD box;
    ASSERT_TRUE(svg.GetElementBounds("line", box));
    EXPECT_EQ(box, (TRectD{5, 5, 15, 5}));
    EXPECT_THROW(svg.GetElementBounds("nope", box), ESVGException);
    EXPECT_THROW(svg.SetDrawArea("line", TRectD{}), ESVGException);
    svg.SetDrawArea({}, TRectD{});
    EXPECT_FLOAT_EQ(svg.GetWidth(), 40);
}

TEST(LoadFromBytes, LinkedStyleSheetsFollowTheBaseFolder) {
    const auto dir = std::filesystem::path(testing::TempDir()) / "rastrel_bytes_base";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "green.css") << "rect { fill: #00ff00 }";
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>"
                             "<style>@import url(green.css);</style>"
                             "<rect width='4' height='4'/></svg>";
    TBitmap32 bmp;
    for (const bool withBase : {true, false}) {
        SCOPED_TRACE(withBase);
        TPicturaSVG svg;
        svg.LoadFromBytes(text, withBase ? dir.string() : std::string());
        Paint(svg, bmp, 4, 4);
        EXPECT_EQ(bmp.Pixel(2, 2), withBase ? 0xFF00FF00u : 0xFF000000u);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vexa
