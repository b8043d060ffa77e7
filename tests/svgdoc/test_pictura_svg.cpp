// The document object: sizes, parsing rules, display options and painting
// onto the bitmap, and the copy of an image onto a bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>
#include <string>

#include "platform/device_context.h"
#include "svgdoc/pictura_svg_factory.h"

namespace vexa {
namespace {

using rastrel::TBitmap32;

const std::string kRedSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' width='100' height='100'>"
    "<rect width='24' height='24' fill='red'/></svg>";

void LoadText(TPicturaSVG &svg, const std::string &text) {
    std::istringstream in(text);
    svg.LoadFromStream(in);
}

TEST(PicturaSvg, DocumentSizeIsTheViewBoxSize) {
    struct Case {
        const char *rootAttrs;
        float w, h;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"width='10%' height='50%'", 30, 75},
        {"viewBox='0 0 24 24' width='100' height='100'", 24, 24},
        {"width='100' height='50'", 100, 50},
        // A viewport of another shape than the view box
        // gives the picture its shape.
        {"viewBox='0 0 200 200' width='200' height='100'", 200, 100},
        {"viewBox='0 0 20 10' width='40'", 20, 10},
        {"viewBox='0 0 20 10' height='5' width='100%'", 20, 10},
        {"viewBox='0 0 20 10' height='20mm' width='10mm'", 37.795277f, 75.590553f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rootAttrs);
        TPicturaSVG svg;
        LoadText(svg, std::string("<svg ") + c.rootAttrs + "/>");
        EXPECT_FALSE(svg.IsEmpty());
        EXPECT_FLOAT_EQ(svg.GetWidth(), c.w);
        EXPECT_FLOAT_EQ(svg.GetHeight(), c.h);
    }
}

// The picture has the viewport's shape; the view box is placed in it by the
// root's preserveAspectRatio, and what lies outside the view box but inside
// the viewport is drawn. Every document is painted into 300 x 300: its
// 200 x 100 viewport becomes a 300 x 150 picture.
TEST(PicturaSvg, ViewBoxIsFittedIntoTheViewport) {
    const char *content = "<rect x='-100' width='100' height='200' fill='blue'/>"
                          "<rect width='200' height='100' fill='red'/>"
                          "<rect y='100' width='200' height='100' fill='lime'/>";
    struct Probe {
        int x, y;
        TColor32 pixel;
    };
    struct Case {
        const char *aspect;
        std::vector<Probe> probes;
    };
    const TColor32 red = 0xFFFF0000, blue = 0xFF0000FF, lime = 0xFF00FF00, none = 0;
    const Case cases[] = {
        // meet: scale 0.75, the view box centred from x 75 to 225
        {"", {{10, 10, blue}, {150, 10, red}, {150, 140, lime}, {240, 75, none}}},
        {"xMinYMid", {{10, 10, red}, {140, 140, lime}, {160, 75, none}}},
        {"xMaxYMax meet", {{10, 10, none}, {100, 10, blue}, {160, 10, red}, {290, 140, lime}}},
        // slice: scale 1.5, the top half of the view box fills the picture
        {"xMidYMin slice", {{1, 1, red}, {150, 140, red}, {298, 148, red}}},
        {"xMidYMax slice", {{1, 1, lime}, {298, 148, lime}}},
        // none: the view box stretched over the picture
        {"none", {{1, 1, red}, {298, 70, red}, {1, 80, lime}, {298, 148, lime}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.aspect);
        TPicturaSVG svg;
        LoadText(svg, std::string("<svg xmlns='http://www.w3.org/2000/svg' width='200' "
                                  "height='100' viewBox='0 0 200 200' preserveAspectRatio='") +
                          c.aspect + "'>" + content + "</svg>");
        EXPECT_FLOAT_EQ(svg.GetWidth(), 200);
        EXPECT_FLOAT_EQ(svg.GetHeight(), 100);
        TBitmap32 dc(300, 300);
        svg.PaintTo(dc, 0, 0, 300, 300, true);
        ASSERT_EQ(svg.Pictura().Width(), 300);
        ASSERT_EQ(svg.Pictura().Height(), 150);
        for (const Probe &p : c.probes)
            EXPECT_EQ(svg.Pictura().GetPixel(p.x, p.y), p.pixel) << p.x << "," << p.y;
    }
}

// Without width, height and view box the bounds of what is drawn stand in.
TEST(PicturaSvg, DocumentWithoutSizeTakesTheContentBounds) {
    TPicturaSVG svg;
    LoadText(svg, "<svg xmlns='http://www.w3.org/2000/svg'><g transform='translate(5 10)'>"
                  "<rect width='30' height='10' fill='red'/><rect y='10' width='30' "
                  "height='10' fill='blue'/></g></svg>");
    EXPECT_FLOAT_EQ(svg.GetWidth(), 30);
    EXPECT_FLOAT_EQ(svg.GetHeight(), 20);
    TBitmap32 dc(60, 40);
    svg.PaintTo(dc, 0, 0, 60, 40, true);
    ASSERT_EQ(svg.Pictura().Width(), 60);
    ASSERT_EQ(svg.Pictura().Height(), 40);
    EXPECT_EQ(svg.Pictura().GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(svg.Pictura().GetPixel(59, 39), 0xFF0000FFu);
}

// A very long thin document keeps its shape: a side below a pixel is one.
TEST(PicturaSvg, ThinDocumentKeepsItsShape) {
    TPicturaSVG svg;
    LoadText(svg, "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1'>"
                  "<rect width='1000' height='1' fill='red'/></svg>");
    TBitmap32 dc(256, 1);
    svg.PaintTo(dc, 0, 0, 256, 1, true);
    EXPECT_EQ(svg.Pictura().Width(), 256);
    EXPECT_EQ(svg.Pictura().Height(), 1);
    EXPECT_NE(dc.Pixel(128, 0), 0u);
}

TEST(PicturaSvg, FailedParsesKeepThePreviousSizeAndSetSourceRaises) {
    TPicturaSVG svg;
    LoadText(svg, "<svg width='100' height='50'/>");
    LoadText(svg, "<html/>");
    EXPECT_TRUE(svg.IsEmpty());
    EXPECT_FLOAT_EQ(svg.GetWidth(), 100);
    EXPECT_FLOAT_EQ(svg.GetHeight(), 50);
    EXPECT_EQ(svg.GetSource(), "<html/>");

    try {
        svg.SetSource("<nope/>");
        FAIL() << "no error";
    } catch (const ESVGException &e) {
        EXPECT_STREQ(e.what(), "Error parsing SVG with Pictura Library");
    }
    EXPECT_EQ(svg.GetSource(), "<nope/>");
    EXPECT_TRUE(svg.IsEmpty());

    svg.Clear();
    EXPECT_FALSE(svg.IsEmpty());
    EXPECT_FLOAT_EQ(svg.GetWidth(), 0);
    // Painting the size-less document into a rectangle draws nothing.
    TBitmap32 dc(8, 8);
    svg.PaintTo(dc, 0, 0, 8, 8);
    for (uint32_t p : dc.Pixels())
        EXPECT_EQ(p, 0u);
}

TEST(PicturaSvg, PaintCentresAndComposites) {
    TPicturaSVG svg;
    svg.SetSource(kRedSquare);
    TBitmap32 dc(32, 16);
    dc.FillRect(0, 0, 32, 16, 0xFF0000FF);
    svg.PaintTo(dc, 0, 0, 32, 16, true);
    EXPECT_EQ(svg.Pictura().Width(), 16);
    EXPECT_EQ(svg.Pictura().Height(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 8 && x < 24;
            ASSERT_EQ(dc.Pixel(x, y), inside ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
        }
}

TEST(PicturaSvg, DrawingAtAnySizeKeepsTheTreeAndSameSourceDoesNotReparse) {
    TPicturaSVG svg;
    svg.SetSource(kRedSquare);
    TBitmap32 dc(24, 24);
    svg.PaintTo(dc, 0, 0, 24, 24);
    // A mark in the element tree survives as long as the tree does: drawing
    // at another size builds nothing again.
    svg.Reader().RootElement()->fDrawData.Edit().fillColor = 0xFF00FF00;
    auto marked = [&svg] {
        return svg.Reader().RootElement()->DrawData().fillColor == 0xFF00FF00u;
    };
    svg.PaintTo(dc, 0, 0, 24, 24);
    EXPECT_TRUE(marked());
    EXPECT_EQ(dc.Pixel(0, 0), 0xFFFF0000u); // the rect's own fill still wins
    svg.SetSource(kRedSquare);
    EXPECT_TRUE(marked());
    svg.PaintTo(dc, 0, 0, 12, 12);
    EXPECT_TRUE(marked());
    svg.SetSource(std::string(kRedSquare) + "\n");
    EXPECT_FALSE(marked()); // another source: a new tree
    // The fixed colour of the root paints one drawing and leaves the tree
    // as it was.
    svg.SetFixedColor(0x0000FF);
    svg.SetApplyFixedColorToRootOnly(true);
    svg.PaintTo(dc, 0, 0, 24, 24);
    EXPECT_EQ(svg.Reader().RootElement()->DrawData().fillColor, clUnsetColor);
}

TEST(PicturaSvg, DisplayOptions) {
    struct Case {
        const char *name;
        void (*apply)(TPicturaSVG &);
        uint32_t pixel; // premultiplied, on a cleared bitmap
    };
    const Case cases[] = {
        {"plain", [](TPicturaSVG &) {}, 0xFFFF0000},
        {"opacity", [](TPicturaSVG &s) { s.SetOpacity(0.5f); }, 0x80800000},
        {"invert", [](TPicturaSVG &s) { s.SetInvert(true); }, 0xFF00FFFF},
        {"fixed colour", [](TPicturaSVG &s) { s.SetFixedColor(0x00FF0000); }, 0xFF0000FF},
        {"fixed colour on the root only",
         [](TPicturaSVG &s) {
             s.SetApplyFixedColorToRootOnly(true);
             s.SetFixedColor(0x0000FF00);
         },
         0xFFFF0000}, // the rect sets its own fill
        {"grayscale", [](TPicturaSVG &s) { s.SetGrayScale(true); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TPicturaSVG svg;
        svg.SetSource(kRedSquare);
        c.apply(svg);
        TBitmap32 dc(4, 4);
        svg.PaintTo(dc, 0, 0, 4, 4);
        const uint32_t p = dc.Pixel(1, 1);
        if (std::string(c.name) == "grayscale") {
            EXPECT_EQ(p >> 24, 255u);
            // Saturation 0 keeps the lightness of the HSL form: for pure red
            // (max 255 + min 0) / 2 = 127 in whole bytes, on every channel.
            EXPECT_EQ(p, 0xFF7F7F7Fu) << std::hex << p;
        } else {
            EXPECT_NEAR(double(p >> 24), double(c.pixel >> 24), 1);
            EXPECT_NEAR(double((p >> 16) & 0xFF), double((c.pixel >> 16) & 0xFF), 1);
            EXPECT_EQ(p & 0xFFFF, c.pixel & 0xFFFF);
        }
    }
    // Grayscale and a fixed colour exclude each other.
    TPicturaSVG svg;
    svg.SetSource(kRedSquare);
    svg.SetFixedColor(0x00FF0000);
    svg.SetGrayScale(true);
    EXPECT_EQ(svg.GetFixedColor(), clDefault);
    svg.SetFixedColor(0x0000FF00);
    EXPECT_FALSE(svg.GetGrayScale());
}

TEST(PicturaSvg, RootOnlyFixedColourSetsRootFillAndStroke) {
    TPicturaSVG svg;
    svg.SetSource("<svg viewBox='0 0 4 4'><rect width='4' height='4'/></svg>");
    svg.SetApplyFixedColorToRootOnly(true);
    svg.SetFixedColor(0x000000FF); // red in the toolkit form
    TBitmap32 dc(4, 4);
    svg.PaintTo(dc, 0, 0, 4, 4);
    EXPECT_EQ(dc.Pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(svg.Reader().RootElement()->DrawData().strokeColor, clUnsetColor);
}

/// The alpha values of a circle of radius 6 in a 16 x 16 picture, drawn with
/// the given coverage rule and shape-rendering attributes.
std::vector<uint8_t> CircleAlphas(TCoverageRule rule, const std::string &rootAttr,
                                  const std::string &circleAttr) {
    TPicturaSVG svg;
    svg.SetCoverageRule(rule);
    LoadText(svg, "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16' " + rootAttr +
                      "><g><circle cx='8' cy='8' r='6' " + circleAttr + "/></g></svg>");
    TBitmap32 dc(16, 16);
    dc.FillRect(0, 0, 16, 16, 0);
    svg.PaintTo(dc, 0, 0, 16, 16, true);
    std::vector<uint8_t> alphas;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            alphas.push_back(uint8_t(dc.Pixel(x, y) >> 24));
    return alphas;
}

int CountPartial(const std::vector<uint8_t> &alphas) {
    return int(
        std::count_if(alphas.begin(), alphas.end(), [](uint8_t a) { return a > 0 && a < 255; }));
}

TEST(PicturaSvg, CoverageRuleAndShapeRenderingOnACircle) {
    const auto full = CircleAlphas(crFull, "", "");
    const auto exact = CircleAlphas(crExact, "", "");
    // Both anti-alias the edge; the exact rule never gives more alpha than the
    // gain of the default rule, and less where the edge is partly covered.
    EXPECT_GT(CountPartial(full), 8);
    EXPECT_GT(CountPartial(exact), CountPartial(full));
    int lighter = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        ASSERT_LE(exact[i], full[i]) << i;
        lighter += exact[i] < full[i];
    }
    EXPECT_GT(lighter, 8);
    // The exact alphas add up to the area of the flattened outline: a little
    // below 36 pi = 113.1 pixels, as the chords cut off slivers of the circle.
    double sum = 0;
    for (uint8_t a : exact)
        sum += a / 255.0;
    EXPECT_GT(sum, 110.5);
    EXPECT_LT(sum, 113.2);

    // crispEdges and optimizeSpeed: no partial pixels under either rule, on
    // the shape itself or inherited from the root; auto and
    // geometricPrecision keep the document's rule, also inside an aliased root.
    for (TCoverageRule rule : {crFull, crExact}) {
        const auto &smooth = rule == crFull ? full : exact;
        for (const char *attr : {"shape-rendering='crispEdges'", "shape-rendering='optimizeSpeed'",
                                 "style='shape-rendering:CRISPEDGES'"}) {
            SCOPED_TRACE(attr);
            const auto crisp = CircleAlphas(rule, "", attr);
            EXPECT_EQ(CountPartial(crisp), 0);
            EXPECT_EQ(crisp[8 * 16 + 8], 255);
            EXPECT_EQ(crisp[0], 0);
            EXPECT_EQ(CircleAlphas(rule, attr, ""), crisp);
        }
        EXPECT_EQ(CircleAlphas(rule, "", "shape-rendering='geometricPrecision'"), smooth);
        EXPECT_EQ(CircleAlphas(rule, "shape-rendering='crispEdges'", "shape-rendering='auto'"),
                  smooth);
    }
}

TEST(PicturaSvg, TruncatedAndCompressedFiles) {
    TPicturaSVG svg;
    LoadText(svg, "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>\n<rect/>\n</svg>\n");
    EXPECT_EQ(svg.GetLoadError(), "");
    LoadText(svg, "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>\n<g>\n<rect/>\n\n");
    EXPECT_FALSE(svg.IsEmpty());
    EXPECT_EQ(svg.GetLoadError(), "The file ends on line 3 before its <svg> element is closed");
    LoadText(svg, "<svg viewBox='0 0 4 4'/>");
    EXPECT_EQ(svg.GetLoadError(), "");
    // A gzip member holding "<svg viewBox='0 0 7 3'/>" (written by gzip -9n).
    const unsigned char gz[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xb3,
                                0x29, 0x2e, 0x4b, 0x57, 0x28, 0xcb, 0x4c, 0x2d, 0x77, 0xca, 0xaf,
                                0xb0, 0x55, 0x37, 0x50, 0x30, 0x50, 0x30, 0x57, 0x30, 0x56, 0xd7,
                                0xb7, 0x03, 0x00, 0x75, 0x75, 0xeb, 0x36, 0x18, 0x00, 0x00, 0x00};
    LoadText(svg, std::string(reinterpret_cast<const char *>(gz), sizeof gz));
    EXPECT_EQ(svg.GetLoadError(), "");
    EXPECT_FALSE(svg.IsEmpty());
    EXPECT_FLOAT_EQ(svg.GetWidth(), 7);
    EXPECT_EQ(svg.GetSource(), "<svg viewBox='0 0 7 3'/>");
    LoadText(svg, std::string(reinterpret_cast<const char *>(gz), sizeof gz - 12));
    EXPECT_TRUE(svg.IsEmpty());
    EXPECT_EQ(svg.GetLoadError(), "The compressed file is damaged or incomplete");
}

TEST(DeviceContextCopy, TransparentRuleClippingAndStretch) {
    TPictura img(2, 1);
    img.SetPixel(0, 0, 0xFFFF0000);
    img.SetPixel(1, 0, 0xFE00FF00);
    // Every alpha at least 254: copied as it is, straight colour included.
    TBitmap32 dc(3, 1);
    dc.FillRect(0, 0, 3, 1, 0xFF0000FF);
    rastrel::CopyToDc(img, dc, 1, 0);
    EXPECT_EQ(dc.Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(dc.Pixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(dc.Pixel(2, 0), 0xFE00FF00u);

    // Half transparent: premultiplied and blended over; the image keeps its
    // own pixels and flag.
    img.SetPixel(1, 0, 0x80FFFFFF);
    dc.FillRect(0, 0, 3, 1, 0xFF0000FF);
    rastrel::CopyToDc(img, dc, 0, 0);
    EXPECT_EQ(dc.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(dc.Pixel(1, 0), 0xFF8080FFu); // blue: 128 + 255 * 127 / 255
    EXPECT_EQ(img.GetPixel(1, 0), 0x80FFFFFFu);
    EXPECT_FALSE(img.IsPreMultiplied());

    // Without transparency the alpha is copied too, whatever it is.
    dc.FillRect(0, 0, 3, 1, 0xFF0000FF);
    rastrel::CopyToDc(img, dc, 0, 0, false);
    EXPECT_EQ(dc.Pixel(1, 0), 0x80FFFFFFu);

    // Parts beyond the bitmap are clipped; a source rectangle partly outside
    // the image moves the destination by the part cut away.
    TBitmap32 small(2, 2);
    rastrel::CopyToDc(img, small, -1, 1);
    EXPECT_EQ(small.Pixel(0, 1), 0x80808080u);
    EXPECT_EQ(small.Pixel(0, 0), 0u);
    TBitmap32 moved(4, 1);
    rastrel::CopyToDc(img, TRect{-1, 0, 2, 1}, moved, 0, 0);
    EXPECT_EQ(moved.Pixel(0, 0), 0u);
    EXPECT_EQ(moved.Pixel(1, 0), 0xFFFF0000u);

    // Stretching samples the nearest source pixel.
    TBitmap32 wide(4, 2);
    rastrel::CopyToDc(img, img.GetBounds(), TRect{0, 0, 4, 2}, wide);
    EXPECT_EQ(wide.Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(wide.Pixel(2, 0), 0x80808080u);
}

} // namespace
} // namespace vexa
