// Drawing of the element tree: sizing, shapes, fill, stroke, dashes and the
// layer route, checked on small images with exact expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>

#include "raster/vexa_draw.h"
#include "svg/vexa_svg_reader.h"
#include "tests/svg/svg_test_pixels.h"

namespace vexa {
namespace {

// Pixels are ARGB with alpha in the top byte, which is why the tests below read alpha with >> 24
// and mask the colour with 0xFFFFFF. kGreen is full green, the SVG keyword lime, and not the
// darker keyword green (0x008000).
constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kGreen = 0xFF00FF00;
constexpr TColor32 kBlue = 0xFF0000FF;

/// Renders `body` in a 0 0 10 10 view box into a 10 x 10 image.
TPictura Render(const std::string &body, int size = 10, const std::string &extra = "") {
    // A failed load is reported with EXPECT_TRUE because the fatal ASSERT macros need a function
    // that returns void; drawing then goes on and the caller's pixel checks run as well. The extra
    // text lands inside the svg tag, right after the viewBox, so it can carry further root
    // attributes. At the default size one user unit is one pixel; at sizes 30 and 100 it is three
    // and ten pixels.
    TSvgReader reader;
    EXPECT_TRUE(
        reader.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10' " +
                              extra + ">" + body + "</svg>"));
    TPictura img(size, size);
    reader.DrawImage(img, true);
    return img;
}

TEST(SvgReaderDraw, ImageSizeFollowsViewBoxAndAspect) {
    struct Case {
        int w, h;
        bool keep;
        const char *aspect;
        int outW, outH;
    };
    const Case cases[] = {{100, 100, true, "", 100, 50},
                          {100, 100, false, "none", 100, 100},
                          {32, 32, true, "", 32, 16},
                          {0, 0, true, "", 200, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " keep " << c.keep);
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString(std::string("<svg viewBox='0 0 200 100' "
                                                      "preserveAspectRatio='") +
                                          c.aspect +
                                          "'><rect width='200' height='100' fill='blue'/></svg>"));
        reader.SetKeepAspectRatio(c.keep);
        TPictura img(c.w, c.h);
        reader.DrawImage(img, true);
        EXPECT_EQ(img.Width(), c.outW);
        EXPECT_EQ(img.Height(), c.outH);
        EXPECT_EQ(img.GetPixel(img.Width() - 1, img.Height() - 1), kBlue);
    }
}

TEST(SvgReaderDraw, RootAspectPlacesTheViewBoxInAnImageOfAnotherShape) {
    // Without uniform scaling forced, the image keeps its size and the root's
    // preserveAspectRatio places the 2:1 view box inside the square.
    struct Case {
        const char *aspect;
        int firstBlueRow, lastBlueRow;
        int blueCol0; // a column that is blue in a blue row
    };
    // Meet scales the box by 0.5 to 100 x 50 and leaves 50 free rows. An empty attribute acts as
    // the default centring and puts 25 of them above, so rows 25 to 74 are blue; YMin puts none
    // above and YMax all 50. Slice takes the larger factor, 1, so the box is 200 x 100 and reaches
    // every row, with its right half cut off.
    const Case cases[] = {{"", 25, 74, 0},
                          {"xMidYMin", 0, 49, 0},
                          {"xMaxYMax meet", 50, 99, 0},
                          {"xMinYMin slice", 0, 99, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.aspect);
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString(std::string("<svg viewBox='0 0 200 100' "
                                                      "preserveAspectRatio='") +
                                          c.aspect +
                                          "'><rect width='200' height='100' fill='blue'/></svg>"));
        // With true the image would shrink to 100 x 50, as in the test before, and there would be
        // no free space left to place the box in.
        reader.SetKeepAspectRatio(false);
        TPictura img(100, 100);
        reader.DrawImage(img, true);
        // The size checks are fatal because the loop below addresses 100 rows.
        ASSERT_EQ(img.Width(), 100);
        ASSERT_EQ(img.Height(), 100);
        for (int y = 0; y < 100; ++y) {
            const bool inside = y >= c.firstBlueRow && y <= c.lastBlueRow;
            EXPECT_EQ(img.GetPixel(c.blueCol0, y), inside ? kBlue : 0u) << "row " << y;
        }
    }
}

TEST(SvgReaderDraw, ShapesCoverExactlyTheirPixels) {
    struct Case {
        const char *name;
        std::string body;
        int painted;            // pixels with any alpha
        TPoint inside, outside; // a pixel that must be kRed, one that must be clear
    };
    // Counts follow from the geometry at one pixel per unit. The triangle (0,0) (10,0) (10,10)
    // touches 10 + 9 + ... + 1 = 55 pixels, including the ten half-covered ones on the diagonal.
    // The nested transforms put the rect at x = (1 + 1) * 2 = 4, two pixels wide. An ellipse with
    // one radius is a circle of radius 3, which touches all 36 pixels of its box: the inner corner
    // of pixel (2, 2) is 2.83 from the centre. The 2-wide stroke covers 1..9 without 3..7, hence
    // 64 - 16.
    const std::vector<Case> cases = {
        {"rect 100%", "<rect width='100%' height='100%' fill='red'/>", 100, {9, 9}, {-1, -1}},
        {"rect", "<rect x='2' y='3' width='4' height='5' fill='red'/>", 20, {2, 3}, {6, 3}},
        {"rect em",
         "<g font-size='2'><rect width='1em' height='1em' fill='red'/></g>",
         4,
         {1, 1},
         {2, 2}},
        {"polygon odd count",
         "<polygon points='0,0 10,0 10,10 7' fill='red'/>",
         55,
         {9, 1},
         {1, 8}},
        {"open path filled as closed", "<path d='M0 0 H10 V10' fill='red'/>", 55, {9, 1}, {1, 8}},
        {"polyline", "<polyline points='0 0 10 0 10 10' fill='red'/>", 55, {9, 1}, {1, 8}},
        {"translate",
         "<rect width='2' height='2' fill='red' transform='translate(8 8)'/>",
         4,
         {9, 9},
         {7, 7}},
        {"group fill", "<g fill='red'><rect width='5' height='10'/></g>", 50, {4, 0}, {5, 0}},
        {"nested transforms",
         "<g transform='scale(2)'><rect x='1' width='1' height='1' fill='red' "
         "transform='translate(1)'/></g>",
         4,
         {4, 0},
         {3, 0}},
        {"circle no r", "<circle cx='5' cy='5' fill='red' stroke='red'/>", 0, {-1, -1}, {5, 5}},
        {"circle r 0",
         "<circle cx='5' cy='5' r='0' fill='red' stroke='red'/>",
         0,
         {-1, -1},
         {5, 5}},
        {"ellipse one radius", "<ellipse cx='5' cy='5' rx='3' fill='red'/>", 36, {5, 5}, {1, 1}},
        {"rect without a size", "<rect fill='red'/>", 0, {-1, -1}, {5, 5}},
        {"rect invalid width", "<rect width='5mmx' height='5' fill='red'/>", 0, {-1, -1}, {5, 5}},
        {"shape children",
         "<rect width='2' height='2' fill='red'><rect width='9' height='9' fill='red'/></rect>",
         4,
         {1, 1},
         {5, 5}},
        {"unknown element",
         "<unknown><rect width='9' height='9' fill='red'/></unknown>",
         0,
         {-1, -1},
         {5, 5}},
        {"fill none", "<rect width='100%' height='100%' fill='none'/>", 0, {-1, -1}, {5, 5}},
        {"fill-opacity 0",
         "<rect width='100%' height='100%' fill='red' fill-opacity='0'/>",
         0,
         {-1, -1},
         {5, 5}},
        {"stroke-width 0",
         "<rect x='2' y='2' width='6' height='6' fill='none' stroke='red' "
         "stroke-width='0'/>",
         0,
         {-1, -1},
         {2, 2}},
        {"display none",
         "<g display='none'><rect width='100%' height='100%' fill='red'/></g>",
         0,
         {-1, -1},
         {5, 5}},
        {"defs", "<defs><rect width='100%' height='100%' fill='red'/></defs>", 0, {-1, -1}, {5, 5}},
        {"unknown element draws children",
         "<a><rect width='100%' height='100%' fill='red'/></a>",
         100,
         {5, 5},
         {-1, -1}},
        {"stroke only",
         "<rect x='2' y='2' width='6' height='6' fill='none' stroke='red' "
         "stroke-width='2'/>",
         64 - 16,
         {1, 1},
         {4, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TPictura img = Render(c.body);
        // The total catches stray paint that the two probes would miss. Partly covered pixels
        // count here but do not equal kRed, so the inside probes have to sit on fully covered
        // pixels.
        EXPECT_EQ(CountPainted(img), c.painted);
        // A negative X marks a case without such a pixel: nothing is painted at all, or nothing is
        // left clear.
        if (c.inside.X >= 0) {
            EXPECT_EQ(img.GetPixel(c.inside.X, c.inside.Y), kRed);
        }
        if (c.outside.X >= 0) {
            EXPECT_EQ(img.GetPixel(c.outside.X, c.outside.Y), 0u);
        }
    }
}

TEST(SvgReaderDraw, ColoursAndOpacities) {
    struct Case {
        const char *name;
        std::string body;
        TColor32 pixel; // at (5, 5)
    };
    const std::vector<Case> cases = {
        {"unset fill is black", "<rect width='100%' height='100%'/>", 0xFF000000},
        {"fill-opacity", "<rect width='100%' height='100%' fill='red' fill-opacity='0.5'/>",
         0x80FF0000},
        {"group opacity reaches children",
         "<g opacity='0.5'><rect width='100%' height='100%' fill='blue'/></g>", 0x800000FF},
        {"rgba keeps its alpha", "<rect width='100%' height='100%' fill='rgba(255,0,0,0.5)'/>",
         0x80FF0000},
        {"rgba times opacity",
         "<rect width='100%' height='100%' fill='#ff000080' fill-opacity='0.5'/>", 0x40FF0000},
        {"later colour without alpha is opaque",
         "<rect width='100%' height='100%' fill='rgba(0,0,255,0.5)' style='fill:red'/>", kRed},
        {"currentColor",
         "<g color='#00ff00'><rect width='100%' height='100%' fill='currentColor'/></g>", kGreen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString("<svg viewBox='0 0 10 10'>" + c.body + "</svg>"));
        TPictura img(10, 10);
        reader.DrawImage(img, true);
        const TColor32 p = img.GetPixel(5, 5);
        EXPECT_NEAR(double(p >> 24), double(c.pixel >> 24), 1.0);
        EXPECT_EQ(p & 0xFFFFFF, c.pixel & 0xFFFFFF);
    }
}

TEST(SvgReaderDraw, RoundedRectRadii) {
    // 100 x 100 pixels for a 10 x 10 view box: corners are clearly cut when a
    // radius applies.
    struct Case {
        const char *attrs;
        bool topLeftCut, cutVertically;
    };
    // One unit is 10 pixels here. A radius of 3 leaves pixel (0, 10) clear: 10.5 pixels down, the
    // arc starts 30 - sqrt(30 * 30 - 19.5 * 19.5) = 7.2 pixels in from the left edge. Radii of 30
    // are more than the rect can hold and are limited to half its side, 5 units, which still
    // leaves the centre red.
    const Case cases[] = {{"", false, false},
                          {"rx='3'", true, true},    // ry takes rx
                          {"ry='3'", true, true},    // rx takes ry
                          {"rx='-2'", false, false}, // negative radii count as absent
                          {"rx='30' ry='30'", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attrs);
        const TPictura img = Render(
            std::string("<rect width='100%' height='100%' fill='red' ") + c.attrs + "/>", 100);
        EXPECT_EQ(img.GetPixel(0, 0) != 0, !c.topLeftCut);
        EXPECT_EQ(img.GetPixel(0, 10) == 0, c.cutVertically);
        EXPECT_EQ(img.GetPixel(50, 50), kRed);
    }
    // Radii in em are font lengths: 0.1em at font size 5 is half a unit
    // (5 pixels), not a tenth of the rectangle's side.
    const TPictura em = Render(
        "<g font-size='5'><rect width='100%' height='100%' fill='red' rx='0.1em'/></g>", 100);
    // With a radius of 5 pixels, pixel (0, 0) lies wholly outside the arc: its inner corner is
    // 5.66 pixels from the arc's centre. Pixel (0, 7) is past the curve and fully red, whereas a
    // radius of 10 pixels would still cut away about a third of it.
    EXPECT_EQ(em.GetPixel(0, 0), 0u);
    EXPECT_EQ(em.GetPixel(0, 7), kRed);
}

TEST(SvgReaderDraw, DashesFollowTheDrawingScale) {
    // A horizontal line drawn 3 times larger: dashes of 2 user units with a
    // gap of 2 become 6-pixel runs, shifted by the scaled offset.
    auto runStarts = [](const std::string &attrs) {
        // Row 15 runs through the middle of the line: y = 5 scales to 15 and the default stroke
        // width of 1 to 3 pixels, 13.5 to 16.5, so the row is fully covered wherever there is a
        // dash.
        const TPictura img =
            Render("<line x1='0' y1='5' x2='10' y2='5' stroke='red' " + attrs + "/>", 30);
        std::vector<int> starts;
        // Starts as false so that a run touching the left edge is counted as a start.
        bool prev = false;
        for (int x = 0; x < 30; ++x) {
            // A pixel belongs to a dash from half coverage on, so a faintly touched pixel beside a
            // dash does not move its start.
            const bool on = (img.GetPixel(x, 15) >> 24) >= 128;
            if (on && !prev)
                starts.push_back(x);
            prev = on;
        }
        return starts;
    };
    // A single entry serves as both dash and gap, so the period is 4 units or 12 pixels.
    EXPECT_EQ(runStarts("stroke-dasharray='2'"), (std::vector<int>{0, 12, 24}));
    // The offset enters the pattern one unit late: half a dash is left, pixels 0 to 3, the gap
    // runs to 9, and full dashes start at 9 and 21.
    EXPECT_EQ(runStarts("stroke-dasharray='2' stroke-dashoffset='1'"),
              (std::vector<int>{0, 9, 21}));
    // Closed paths are dashed in user units and scaled with the outline.
    const TPictura rect = Render("<rect x='1' y='1' width='8' height='8' fill='none' stroke='red' "
                                 "stroke-dasharray='2'/>",
                                 30);
    // The outline starts at user point (1, 1), which is pixel 3, so the dash covers x 3 to 9 and
    // the gap 9 to 15. Row 3 lies fully inside the top stroke, which spans 1.5 to 4.5.
    EXPECT_EQ(rect.GetPixel(4, 3) >> 24, 255u); // first dash along the top edge
    EXPECT_EQ(rect.GetPixel(10, 3) >> 24, 0u);  // first gap
    // Unusable patterns (negative entry, zero sum) stroke solid.
    for (const char *pattern : {"0", "0 0", "2 -1"}) {
        SCOPED_TRACE(pattern);
        // A solid line is one unbroken run, so the only start is at 0.
        EXPECT_EQ(runStarts(std::string("stroke-dasharray='") + pattern + "'"),
                  (std::vector<int>{0}));
    }
}

TEST(SvgReaderDraw, PaintServersFillAndStrokeIncludingOpenDashedStrokes) {
    struct Case {
        const char *name;
        std::string body;
        TPoint painted, gap;
    };
    // The dashed case names red as a fallback next to a server that can paint, so green must win.
    // Its dashes cover x 0..2 and leave 2..4 free, which puts (1, 5) on a dash and (3, 5) in a
    // gap. The polyline has no fill attribute, but as a straight line it has no area for the
    // default black to show in. A gap with a negative X is not checked.
    const std::vector<Case> cases = {
        {"fill", "<rect width='100%' height='100%' fill='url(#server)'/>", {5, 5}, {-1, -1}},
        {"closed stroke",
         "<rect x='2' y='2' width='6' height='6' fill='none' "
         "stroke='url(#server)' stroke-width='2'/>",
         {2, 2},
         {5, 5}},
        {"open dashed stroke",
         "<polyline points='0 5 10 5' stroke='url(#server) red' "
         "stroke-dasharray='2' stroke-width='2'/>",
         {1, 5},
         {3, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSvgReader reader;
        // Two equal stops: a gradient renderer that paints one colour.
        ASSERT_TRUE(reader.LoadFromString(
            "<svg viewBox='0 0 10 10'><linearGradient id='server' gradientUnits='userSpaceOnUse'>"
            "<stop offset='0' stop-color='#00ff00'/><stop offset='1' stop-color='#00ff00'/>"
            "</linearGradient>" +
            c.body + "</svg>"));
        TPictura img(10, 10);
        reader.DrawImage(img, true);
        EXPECT_EQ(img.GetPixel(c.painted.X, c.painted.Y), kGreen);
        if (c.gap.X >= 0) {
            EXPECT_EQ(img.GetPixel(c.gap.X, c.gap.Y), 0u);
        }
        // Red occurs only as the fallback of the dashed case, so one red pixel means the stroke
        // colour was used beside or instead of the server. Alpha is masked off to catch faint edge
        // pixels as well.
        for (TColor32 p : img.Pixels())
            ASSERT_NE(p & 0xFFFFFF, 0xFF0000u) << "stroke colour used";
    }
    // A reference to nothing paints nothing, unless a fallback colour is given.
    EXPECT_EQ(
        CountPainted(Render(
            "<rect width='100%' height='100%' fill='url(#nothing)' stroke='url(#nothing)'/>")),
        0);
    // The colour after the url() is painted like an ordinary fill, here over the whole image.
    EXPECT_EQ(CountPainted(Render("<rect width='100%' height='100%' fill='url(#nothing) red'/>")),
              100);
    // The child's own fill replaces the inherited one as a whole: the group's unresolved reference
    // must not stay behind and blank the child.
    EXPECT_EQ(CountPainted(Render(
                  "<g fill='url(#nothing)'><rect width='100%' height='100%' fill='red'/></g>")),
              100);
}

TEST(SvgReaderDraw, LayerRouteAndItsEdgeCases) {
    // A filter that leaves the image as it is routes the element through a
    // layer and back.
    EXPECT_EQ(CountPainted(Render("<filter id='f' x='0' y='0' width='1' height='1'><feOffset/>"
                                  "</filter><rect width='10' height='10' fill='red' "
                                  "filter='url(#f)'/>")),
              100);
    // A shape whose affected rectangle lies outside the image is not drawn,
    // and neither is anything written inside a shape.
    const TPictura img =
        Render("<filter id='f'><feOffset/></filter><rect x='-20' y='-20' width='5' height='5' "
               "fill='blue' filter='url(#f)'><rect x='5' y='5' width='5' height='5' "
               "fill='red'/></rect>");
    EXPECT_EQ(CountPainted(img), 0);
    // A clip, mask or filter reference to an element of another kind, or to
    // none, is ignored (so is a filter list that does not read); a filter
    // without primitives hides the element.
    const char *ignored[] = {
        "clip-path='url(#x)' mask='url(#x)'", "filter='url(#x)'",          "filter='url(#missing)'",
        "style='filter: url(#missing)'",      "filter='url(other.svg#f)'", "filter='bogus(3)'",
    };
    for (const char *attrs : ignored) {
        SCOPED_TRACE(attrs);
        EXPECT_EQ(CountPainted(Render(std::string("<defs><rect width='100%' height='100%' "
                                                  "id='x'/></defs><rect width='100%' "
                                                  "height='100%' fill='red' ") +
                                      attrs + "/>")),
                  100);
    }
    EXPECT_EQ(CountPainted(Render("<g filter='url(#missing)'><rect width='10' height='10' "
                                  "fill='red'/></g>")),
              100);
    // The rest of a list applies: the reference alone is left out.
    EXPECT_EQ(Render("<rect width='10' height='10' fill='red' filter='url(#missing) "
                     "opacity(0.5)'/>")
                      .GetPixel(5, 5) >>
                  24,
              128u);
    EXPECT_EQ(CountPainted(Render("<filter id='f'/><rect width='10' height='10' fill='red' "
                                  "filter='url(#f)'/>")),
              0);
}

TEST(SvgReaderDraw, DrawingErrorsEndTheDrawingCleanly) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        "<svg viewBox='0 0 10 10'><filter id='f'><feOffset/></filter><rect id='r' "
        "width='10' height='10' fill='red' filter='url(#f)'/></svg>"));
    TBaseElement *rect = reader.FindElement("r");
    TDrawData dd = rect->DrawData();
    dd.matrix[2][2] = 2;
    rect->SetDrawData(dd);
    TPictura img(10, 10);
    try {
        reader.DrawImage(img, true);
        FAIL() << "no error";
    } catch (const EVexaError &e) {
        EXPECT_STREQ(e.what(), "Invalid matrix found when drawing element");
    }
    EXPECT_EQ(img.UpdateCount(), 0);
}

TEST(SvgReaderDraw, EachDrawingBuildsItsOwnGeometry) {
    // Geometry belongs to the drawing that built it: a drawing at another
    // scale derives it again, and the next drawing at the first scale draws
    // the first pixels again.
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        "<svg viewBox='0 0 10 10'><circle id='c' cx='5' cy='5' r='4' fill='red'/></svg>"));
    TPictura small(10, 10), large(100, 100), again(10, 10);
    reader.DrawImage(small, true);
    reader.DrawImage(large, true);
    reader.DrawImage(again, true);
    EXPECT_EQ(small.Pixels(), again.Pixels());
    // The large picture's outline is no scaled-up coarse one: its edge
    // pixels are anti-aliased along the circle.
    int partial = 0;
    for (TColor32 c : large.Pixels())
        partial += (c >> 24) != 0 && (c >> 24) != 255;
    EXPECT_GT(partial, 60);
}

// How far each path reaches in: the blue join at (-3, 5) has a miter ratio of 7.07, above the
// default limit of 4 and so in need of its own, and with half a width of 1 its tip gets to x =
// 4.07. The purple ratio is 3.5, and with half a width of 2 the tip gets to y = 8.5. The red
// square cap adds 4 to y = -3 and ends at 1. The green lines at x 12.5 to 13.5 have half a width
// of 3 and reach back to about 9.5.
TEST(SvgReaderDraw, StrokesReachingInFromOffTheCanvasAreDrawn) {
    // Sub-paths lying wholly outside the image whose joins or caps reach in
    // (a long miter, one under the default limit, a square cap, a wide round
    // stroke), next to one far away: the 10 x 10 image must equal the middle
    // of a 30 x 30 drawing.
    const std::string body =
        "<path fill='none' stroke='blue' stroke-width='2' stroke-miterlimit='20' "
        "d='M -8 -30 L -3 5 L -8 40'/>"
        "<path fill='none' stroke='purple' stroke-width='4' "
        "d='M -0.96 35.5 L 5 15.5 L 10.96 35.5'/>"
        "<path fill='none' stroke='red' stroke-width='8' stroke-linecap='square' "
        "d='M 5 -9 L 5 -3'/>"
        "<path fill='none' stroke='green' stroke-width='6' stroke-linejoin='round' "
        "d='M 12.5 2 L 13 8 L 13.5 2 M 500 500 L 600 500'/>";
    auto draw = [&](const char *viewBox, int size) {
        TSvgReader reader;
        EXPECT_TRUE(reader.LoadFromString(std::string("<svg viewBox='") + viewBox + "'>" + body +
                                          "</svg>"));
        TPictura img(size, size);
        reader.DrawImage(img, true);
        return img;
    };
    // Both images are drawn at one pixel per unit. The larger view box begins ten units further
    // left and up, so pixel (x, y) here is pixel (x + 10, y + 10) there.
    const TPictura small = draw("0 0 10 10", 10);
    const TPictura large = draw("-10 -10 30 30", 30);
    int painted = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            ASSERT_EQ(small.GetPixel(x, y), large.GetPixel(x + 10, y + 10));
            painted += small.GetPixel(x, y) != 0;
        }
    // Two empty images would also be equal, so some paint must have arrived.
    EXPECT_GT(painted, 4);
}

TEST(SvgReaderDraw, VisibilityHidesPaintButKeepsPlaceDisplayRemoves) {
    struct Case {
        const char *name;
        std::string body;
        TColor32 at55; // pixel (5,5)
        TColor32 at00; // pixel (0,0)
    };
    // In the case where display none must not count, the removed rect would stretch the group's
    // box to -10..10 and the half-box clip to -10..0, leaving (0, 0) clear. Without it the clip is
    // 0..5: (0, 0) is blue and (5, 5) is the first pixel cut off. In the last case only the 2 x 2
    // rect clips; if the hidden one counted, (5, 5) would be blue.
    const Case cases[] = {
        {"visible child of a hidden group",
         "<g visibility='hidden'><rect width='10' height='10' fill='red'/>"
         "<rect x='4' y='4' width='2' height='2' fill='lime' visibility='visible'/></g>",
         kGreen, 0},
        {"display none wins over visibility",
         "<rect width='10' height='10' fill='red' display='none' visibility='visible'/>", 0, 0},
        {"hidden group's children inherit",
         "<g visibility='collapse'><rect width='10' height='10' fill='red'/></g>", 0, 0},
        // The hidden rect widens the group's box to 0..10, so the box-unit
        // clip (the box's middle fifth, 4..6) lies at the centre.
        {"hidden element counts in the bounding box",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect x='.4' y='.4' width='.2' "
         "height='.2'/></clipPath><g clip-path='url(#c)'><rect width='10' height='10' "
         "visibility='hidden'/><rect x='2' y='2' width='8' height='8' fill='blue'/></g>",
         kBlue, 0},
        {"display none does not count in the bounding box",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='.5' height='.5'/>"
         "</clipPath><g clip-path='url(#c)'><rect x='-10' y='-10' width='10' height='10' "
         "display='none'/><rect width='10' height='10' fill='blue'/></g>",
         0, kBlue},
        {"hidden clip path child does not clip",
         "<clipPath id='c'><rect width='10' height='10' visibility='hidden'/>"
         "<rect width='2' height='2'/></clipPath>"
         "<rect width='10' height='10' fill='blue' clip-path='url(#c)'/>",
         0, kBlue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TPictura img = Render(c.body);
        EXPECT_EQ(img.GetPixel(5, 5), c.at55);
        EXPECT_EQ(img.GetPixel(0, 0), c.at00);
    }
}

TEST(SvgReaderDraw, DashesOfClosedShapesEndInTheLineCap) {
    // Zero-length dashes on a closed outline: squares or dots with square or
    // round caps, nothing with butt caps (the join plays no part).
    struct Case {
        const char *cap;
        TColor32 at11;
    };
    // The pattern starts at the corner (2, 2). A zero-length dash there with square caps and half
    // a width of 1 covers 1..3 on both axes, so pixel (1, 1) is fully blue. With butt caps the
    // dash has no area, and the round join must not fill the corner in its place.
    for (const Case &c : {Case{"square", kBlue}, Case{"butt", 0}}) {
        SCOPED_TRACE(c.cap);
        const TPictura img = Render(std::string("<rect x='2' y='2' width='6' height='6' "
                                                "fill='none' stroke='blue' stroke-width='2' "
                                                "stroke-linejoin='round' stroke-dasharray='0 3' "
                                                "stroke-linecap='") +
                                    c.cap + "'/>");
        EXPECT_EQ(img.GetPixel(1, 1), c.at11);
    }
}

// An attribute of one element means nothing on another: each document
// draws as the same document without the foreign attribute.
TEST(SvgReaderDraw, GeometryAttributesCountOnlyOnTheirOwnElement) {
    struct Case {
        const char *withForeign, *without;
    };
    // An empty second document means that nothing may be painted: a circle with rx but no r has no
    // radius, and a rect with only marker sizes has no width or height. The rect with x1 and y1
    // must stay at the origin.
    const Case cases[] = {
        {"<circle cx='5' cy='5' r='2' rx='4' refX='4' fill='red'/>",
         "<circle cx='5' cy='5' r='2' fill='red'/>"},
        {"<circle cx='5' cy='5' rx='4' fill='red'/>", ""},
        {"<ellipse cx='5' cy='5' rx='2' ry='3' r='5' refX='4' refY='4' fill='red'/>",
         "<ellipse cx='5' cy='5' rx='2' ry='3' fill='red'/>"},
        {"<rect x='1' y='1' width='8' height='8' refX='3' r='3' fill='red'/>",
         "<rect x='1' y='1' width='8' height='8' fill='red'/>"},
        {"<rect x1='4' y1='4' width='3' height='3' fill='red'/>",
         "<rect width='3' height='3' fill='red'/>"},
        {"<rect markerWidth='5' markerHeight='5' fill='red'/>", ""},
        {"<linearGradient id='g' x='1' y2='1'><stop stop-color='red'/><stop offset='1' "
         "stop-color='blue'/></linearGradient><rect width='10' height='10' fill='url(#g)'/>",
         "<linearGradient id='g' y2='1'><stop stop-color='red'/><stop offset='1' "
         "stop-color='blue'/></linearGradient><rect width='10' height='10' fill='url(#g)'/>"},
        {"<radialGradient id='g' rx='0.1'><stop stop-color='red'/><stop offset='1' "
         "stop-color='blue'/></radialGradient><rect width='10' height='10' fill='url(#g)'/>",
         "<radialGradient id='g'><stop stop-color='red'/><stop offset='1' "
         "stop-color='blue'/></radialGradient><rect width='10' height='10' fill='url(#g)'/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.withForeign);
        const TPictura a = Render(c.withForeign), b = Render(c.without);
        // std::equal is given no end for the second range, so unequal sizes have to stop the test
        // before it could read past the end of b.
        ASSERT_EQ(a.Pixels().size(), b.Pixels().size());
        EXPECT_TRUE(std::equal(a.Pixels().begin(), a.Pixels().end(), b.Pixels().begin()));
    }
}

// Properties that have no presentation attribute are set only by CSS: as an
// attribute the element draws as without it, in a style attribute it draws
// otherwise.
TEST(SvgReaderDraw, PropertiesWithoutAttributesCountOnlyFromStyle) {
    struct Case {
        const char *element, *declaration, *tail;
    };
    const Case cases[] = {
        {"<text x='0' y='8' font-size='4' ", "font: 8px serif", ">AVAV</text>"},
        {"<text x='0' y='8' font-size='8' ", "font-kerning: none", ">AVAVAV</text>"},
        {"<text x='0' y='8' font-size='8' ", "font-variant-caps: small-caps", ">Small</text>"},
        {"<marker id='m' markerUnits='userSpaceOnUse' markerWidth='4' markerHeight='4'><rect "
         "width='4' height='4' fill='blue'/></marker><path d='M2 2h6' stroke='red' ",
         "marker: url(#m)", "/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declaration);
        std::string declaration = c.declaration;
        const size_t colon = declaration.find(':');
        const std::string attribute =
            declaration.substr(0, colon) + "='" + declaration.substr(colon + 2) + "'";
        const TPictura without = Render(std::string(c.element) + c.tail, 40);
        const TPictura asAttribute = Render(c.element + attribute + c.tail, 40);
        const TPictura inStyle =
            Render(c.element + std::string("style='") + c.declaration + "'" + c.tail, 40);
        EXPECT_TRUE(std::equal(without.Pixels().begin(), without.Pixels().end(),
                               asAttribute.Pixels().begin()));
        EXPECT_FALSE(
            std::equal(without.Pixels().begin(), without.Pixels().end(), inStyle.Pixels().begin()));
    }
}

// stroke-miterlimit is a plain number: with a unit or anything after it the
// value is invalid and the limit stays 4, which bevels this join (its miter
// is 4.8 times the stroke width); 5 draws the miter.
TEST(SvgReaderDraw, MiterLimitIsAPlainNumber) {
    const auto join = [](const std::string &limit) {
        return Render("<path d='M3.4 9.5L5 2 6.6 9.5' fill='none' stroke='red' stroke-width='0.5'" +
                          limit + "/>",
                      40);
    };
    const TPictura bevel = join(""), miter = join(" stroke-miterlimit='5'");
    ASSERT_FALSE(std::equal(bevel.Pixels().begin(), bevel.Pixels().end(), miter.Pixels().begin()));
    for (const char *value : {"5mm", "5px", "5%", "5 5", "x"}) {
        SCOPED_TRACE(value);
        const TPictura img = join(std::string(" stroke-miterlimit='") + value + "'");
        EXPECT_TRUE(std::equal(bevel.Pixels().begin(), bevel.Pixels().end(), img.Pixels().begin()));
    }
    const TPictura spaced = join(" stroke-miterlimit=' 5 '");
    EXPECT_TRUE(std::equal(miter.Pixels().begin(), miter.Pixels().end(), spaced.Pixels().begin()));
}

// A dash pattern starts anew at every sub-path: each line here begins with a
// dash, painted in solid colour and through a paint server alike.
TEST(SvgReaderDraw, DashesRestartAtEverySubpath) {
    // An open line is 3 units long and the pattern 4. If the pattern ran on, the second line would
    // begin 3 units in, still inside the gap, and be clear at x = 0. The gradient has a single
    // stop and so paints plain red, which lets both strokes share one expectation.
    const char *strokes[] = {"red", "url(#g)"};
    for (const char *stroke : strokes) {
        SCOPED_TRACE(stroke);
        const TPictura img =
            Render(std::string("<linearGradient id='g'><stop stop-color='red'/></linearGradient>"
                               "<path d='M0 1 H3 M0 5 H3 M0 8 h3 v1 h-3 z' stroke-width='2' "
                               "fill='none' stroke-dasharray='2 2' stroke='") +
                   stroke + "'/>");
        for (int y : {1, 5, 8})
            EXPECT_EQ(img.GetPixel(0, y), kRed) << "row " << y;
    }
}

// A thin stroke covers as much on a closed shape as on an open line.
TEST(SvgReaderDraw, ThinStrokesCoverTheSameOpenOrClosed) {
    // Row 5 spans y 5 to 6 and the stroke 5.45 to 5.55, a tenth of the pixel, so an alpha near 25
    // is expected.
    const auto alphaAt = [](const TPictura &img) { return int(img.GetPixel(5, 5) >> 24); };
    const int open =
        alphaAt(Render("<path d='M1 5.5 H9' stroke='black' stroke-width='0.1' fill='none'/>"));
    // These wide limits only rule out a line that was lost or widened to a whole pixel; the closer
    // check is the comparison with the closed shapes.
    EXPECT_GT(open, 10);
    EXPECT_LT(open, 40);
    const char *closed[] = {
        "<rect x='1' y='5.5' width='8' height='3' stroke='black' stroke-width='0.1' "
        "fill='none'/>",
        "<path d='M1 5.5 H9 V9 H1 Z' stroke='black' stroke-width='0.1' fill='none'/>",
    };
    for (const char *body : closed) {
        SCOPED_TRACE(body);
        // The top edges of the closed shapes run along the open line and their other edges stay
        // away from pixel (5, 5), so the alphas can be compared directly.
        EXPECT_NEAR(alphaAt(Render(body)), open, 3);
    }
}

// Dashes thinner or shorter than a pixel cover their area: a 5,2 pattern
// carries 5/7 of the undashed line's ink, in a solid colour or through a
// paint server, open or closed, however thin the line. Drawn 10 times
// enlarged: the widths are 0.06 and 0.3 pixels, the dashes 5 and 0.5.
TEST(SvgReaderDraw, ThinDashesCoverTheirArea) {
    struct Case {
        const char *shape, *stroke, *width;
    };
    const Case cases[] = {
        {"<path d='M.1 2H9.9 M.1 5C3 1 7 9 9.9 5' fill='none'", "black", "0.006"},
        {"<path d='M.1 2H9.9 M.1 5C3 1 7 9 9.9 5' fill='none'", "black", "0.03"},
        {"<path d='M.1 5C3 1 7 9 9.9 5' fill='none'", "url(#g)", "0.006"},
        {"<rect x='1.03' y='1.03' width='7' height='6' fill='none'", "black", "0.006"},
    };
    const std::string server = "<linearGradient id='g'><stop stop-color='black'/></linearGradient>";
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << " " << c.stroke << " " << c.width);
        const auto ink = [&](const char *dashes) {
            return Ink(Render(server + c.shape + " stroke='" + c.stroke + "' stroke-width='" +
                                  c.width + "' " + dashes + "/>",
                              100));
        };
        const double solid = ink("");
        EXPECT_GT(solid, 5);
        EXPECT_NEAR(ink("stroke-dasharray='0.5,0.2'") / solid, 5.0 / 7, 0.03);
        EXPECT_NEAR(ink("stroke-dasharray='0.05,0.02'") / solid, 5.0 / 7, 0.03);
    }
}

// A sub-path of no length, or nearly none, draws its caps: a dot of the
// stroke's width for round caps, a square for square caps, nothing for butt
// caps. Drawn 10 times enlarged: the dots are 20 pixels wide.
TEST(SvgReaderDraw, PointsWithCapsAreDots) {
    struct Case {
        const char *d, *cap;
        double ink;
    };
    const double disc = std::numbers::pi * 10 * 10, square = 20 * 20;
    const Case cases[] = {
        {"M5 5v.01", "round", disc}, {"M5 5h.01", "square", square}, {"M5 5z", "round", disc},
        {"M5 5z", "square", square}, {"M5 5h0", "square", square},   {"M5 5h0", "round", disc},
        {"M5 5z", "butt", 0},        {"M5 5h0", "butt", 0},          {"M5 5v.0001", "round", disc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << " " << c.cap);
        const double ink = Ink(Render(std::string("<path d='") + c.d +
                                          "' fill='none' stroke='black' stroke-width='2' "
                                          "stroke-linecap='" +
                                          c.cap + "'/>",
                                      100));
        EXPECT_NEAR(ink, c.ink, c.ink * 0.03 + 0.5);
    }
    // A square cap turns along its line, however short (here under a tenth
    // of a pixel): on a diagonal the square stands on a corner, and the
    // corners of an upright one stay empty.
    const auto alphaNearCorner = [](const char *d) {
        return Render(std::string("<path d='") + d +
                          "' fill='none' stroke='black' stroke-width='2' "
                          "stroke-linecap='square'/>",
                      100)
                   .GetPixel(58, 58) >>
               24;
    };
    EXPECT_EQ(alphaNearCorner("M5 5h.01"), 255u);
    EXPECT_EQ(alphaNearCorner("M5 5l.005 .005"), 0u);
}

// An arc whose end lies a hair from its start is the nearly full ellipse,
// drawn as a whole circle is.
TEST(SvgReaderDraw, AnArcEndingNextToItsStartIsNearlyFull) {
    const auto ink = [](const std::string &shape) {
        return Ink(Render(shape + " fill='none' stroke='black' stroke-width='0.2'/>", 100));
    };
    const double circle = ink("<circle cx='5' cy='5' r='3'");
    EXPECT_GT(circle, 2 * std::numbers::pi * 30 * 2 * 0.9);
    for (const char *d : {"M5 2a3 3 0 1 0 .001 0", "M5 2a3 3 0 1 1 -.001 0"}) {
        SCOPED_TRACE(d);
        EXPECT_NEAR(ink(std::string("<path d='") + d + "'"), circle, circle * 0.01);
    }
}

// A drawing in small units drawn large strokes as the same drawing in
// large units: a circle of radius 0.03 units enlarged 1000 times, a curve
// and a staircase of 0.01-unit steps.
TEST(SvgReaderDraw, SmallUnitsStrokeAsLargeOnes) {
    struct Case {
        const char *small, *large;
    };
    const Case cases[] = {
        {"<circle cx='.05' cy='.05' r='.03' stroke-width='.002'/>",
         "<circle cx='5' cy='5' r='3' stroke-width='.2'/>"},
        {"<path d='M.01 .05C.03 .01 .07 .09 .09 .05' stroke-width='.002'/>",
         "<path d='M1 5C3 1 7 9 9 5' stroke-width='.2'/>"},
        {"<polyline points='.03,.03 .04,.03 .04,.04 .05,.04 .05,.05' stroke-width='.002'/>",
         "<polyline points='3,3 4,3 4,4 5,4 5,5' stroke-width='.2'/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.small);
        const double small = Ink(Render(std::string("<g transform='scale(100)' fill='none' "
                                                    "stroke='black'>") +
                                            c.small + "</g>",
                                        100));
        const double large =
            Ink(Render(std::string("<g fill='none' stroke='black'>") + c.large + "</g>", 100));
        EXPECT_GT(large, 10);
        EXPECT_NEAR(small, large, large * 0.02);
    }
}

// The round caps of a thin dashed line are discs: each 2-pixel dash of a
// 1.5-pixel line carries its 3 px² and two half discs of 0.75 px radius,
// not two half squares.
TEST(SvgReaderDraw, ThinRoundCapsAreRound) {
    const auto ink = [](const char *cap) {
        TSvgReader reader;
        EXPECT_TRUE(reader.LoadFromString(
            std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 10'><path "
                        "d='M2 5H97' stroke='black' stroke-width='1.5' stroke-dasharray='2,4' "
                        "stroke-linecap='") +
            cap + "'/></svg>"));
        TPictura img(100, 10);
        img.SetCoverageRule(crExact);
        reader.DrawImage(img, true);
        return Ink(img);
    };
    const double butt = ink("butt");
    EXPECT_NEAR(butt, 16 * 3, 0.5);
    // The discs are polygons of a few steps: a little less than round.
    const double round = ink("round") / butt, square = ink("square") / butt;
    EXPECT_NEAR(round, (3 + std::numbers::pi * 0.75 * 0.75) / 3, 0.07);
    EXPECT_NEAR(square, (3 + 1.5 * 1.5) / 3, 0.02);
    EXPECT_LT(round, square - 0.15);
}

} // namespace
} // namespace vexa
