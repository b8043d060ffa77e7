// Paint resolution of fills and strokes: servers, fallback colours, reference
// loops and degenerate servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster/vexa.h"
#include "svg/vexa_svg_reader.h"

using namespace vexa;

namespace {

// Colours are 0xAARRGGBB: alpha in bits 24 to 31, then red, green and blue. The tests depend on
// this layout when they take alpha with >> 24 and colour with & 0xFFFFFF.
constexpr TColor32 kRed = 0xFFFF0000;

// Wraps the body in a 20 x 20 view box and draws it. At the default size one pixel is one user
// unit, so probe coordinates can be read straight off the SVG; another size scales the picture and
// breaks that match.
TPictura Render(const std::string &body, int size = 20) {
    TSvgReader reader;
    // An ASSERT macro returns without a value, so it cannot be used in a function that returns an
    // image. A failed load is recorded here and drawing still goes on.
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20'>" + body + "</svg>"));
    TPictura img(size, size);
    reader.DrawImage(img, true);
    return img;
}

} // namespace

// Calls ResolvePaint directly on a loaded shape and draws nothing, so the choice between server,
// fallback and default colour is checked apart from any rasterizing.
TEST(SvgPaint, FallbackColourWhenTheServerCannotPaint) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        "<svg viewBox='0 0 10 10'><rect id='r' width='10' height='10'/>"
        "<linearGradient id='empty'/><linearGradient id='ok'><stop/><stop offset='1'/>"
        "</linearGradient><circle id='notAServer'/></svg>"));
    // The cast gives null both when the id is not found and when the element is not a shape, so
    // the assertion after it must come before the loop that uses rect.
    auto *rect = dynamic_cast<TShapeElement *>(reader.FindElement("r"));
    ASSERT_NE(rect, nullptr);
    struct Case {
        const char *ref;
        TColor32 fallback;
        bool renderer;
        TColor32 color;
    };
    // clUnsetColor stands for "no fallback given", which differs from an explicit transparent 0.
    // With a broken reference both end as 0, but with an empty reference the unset value gives
    // opaque black. A gradient without stops and an element that is no server count as broken, so
    // red comes through. When a server resolves, its renderer is set and the colour stays 0, even
    // though a red fallback was offered.
    const Case cases[] = {
        {"missing", kRed, false, kRed},        {"missing", 0, false, 0},
        {"missing", clUnsetColor, false, 0},   {"empty", kRed, false, kRed},
        {"notAServer", kRed, false, kRed},     {"ok", kRed, true, 0},
        {"", clUnsetColor, false, 0xFF000000}, // no reference: plain black
    };
    for (const Case &c : cases) {
        // The reference "missing" occurs with three different fallbacks, so the trace needs the
        // fallback number (in decimal) to tell a failing case from the others.
        SCOPED_TRACE(std::string(c.ref) + " " + std::to_string(c.fallback));
        TDrawData state;
        state.fillEl = c.ref;
        state.fillColor = c.fallback;
        // Gradients use bounding-box units by default, so the "ok" case needs a box with an area.
        // This one matches the 10 x 10 rectangle.
        state.bounds = TRectD(0, 0, 10, 10);
        const TPaint paint = rect->ResolvePaint(state, false);
        EXPECT_EQ(paint.renderer != nullptr, c.renderer);
        EXPECT_EQ(paint.color, c.color);
    }
}

TEST(SvgPaint, ReferenceLoopsEndAndDrawWhatTheyCan) {
    // Gradients referencing each other, a pattern drawing with itself, two
    // patterns drawing with each other: every conversion ends, and the
    // servers that resolve still paint.
    const std::string cases[] = {
        "<linearGradient id='a' href='#b'/><linearGradient id='b' href='#a'>"
        "<stop stop-color='red'/><stop offset='1' stop-color='red'/></linearGradient>"
        "<rect width='20' height='20' fill='url(#a)'/>",
        "<linearGradient id='a' href='#a'><stop stop-color='red'/>"
        "<stop offset='1' stop-color='red'/></linearGradient>"
        "<rect width='20' height='20' fill='url(#a)'/>",
        "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse' href='#p'>"
        "<rect width='10' height='10' fill='url(#p)' stroke='red'/></pattern>"
        "<rect width='20' height='20' fill='url(#p)'/>",
        "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
        "<rect width='10' height='10' fill='url(#q)' stroke='red'/></pattern>"
        "<pattern id='q' width='10' height='10' patternUnits='userSpaceOnUse'>"
        "<rect width='10' height='10' fill='url(#p)' stroke='red'/></pattern>"
        "<rect width='20' height='20' fill='url(#p)'/>",
    };
    for (const std::string &body : cases) {
        SCOPED_TRACE(body);
        const TPictura img = Render(body);
        // Alpha is left out because the pattern cases cover this pixel only in part. The stroke is
        // 1 unit wide and centred on the tile's edge, so it reaches 0.5 into the tile and covers 1
        // - 0.5 x 0.5 = 0.75 of the corner pixel. The colour bits are still pure red, as pixels
        // hold colour not multiplied by alpha.
        EXPECT_EQ(img.GetPixel(0, 0) & 0xFFFFFF, kRed & 0xFFFFFF);
    }
}

// There is no timer here: if the nesting were expanded in full, the test would show it by not
// finishing.
TEST(SvgPaint, PatternsNestedManyTimesOverStayBounded) {
    // Each pattern's content paints the next pattern ten times: drawing every
    // level in full would take 10^12 tiles.
    std::string body;
    // Builds p0 to p11, where each pattern refers to the one after it and p11 alone holds red. The
    // visible rectangle paints p0, so a red pixel would need all twelve levels to be drawn.
    for (int i = 0; i < 12; ++i) {
        body += "<pattern id='p" + std::to_string(i) +
                "' width='1' height='1' patternUnits='userSpaceOnUse'>";
        for (int k = 0; k < 10; ++k)
            body += "<rect width='1' height='1' fill='" +
                    (i < 11 ? "url(#p" + std::to_string(i + 1) + ")" : std::string("red")) + "'/>";
        body += "</pattern>";
    }
    body += "<rect width='20' height='20' fill='url(#p0)'/>";
    const TPictura img = Render(body);
    // The expected result is a fully transparent pixel, because the cut comes before p11 and no
    // other level has a colour of its own. A change that lets twelve levels through would turn
    // this pixel red and fail here.
    EXPECT_EQ(img.GetPixel(5, 5), 0u) << "the innermost levels are cut off";
}

TEST(SvgPaint, DegenerateServersPaintNothingOrOneColour) {
    struct Case {
        const char *name;
        std::string body;
        TColor32 centre;
    };
    // The two "last stop" cases start with blue, so taking the first stop or blending would not
    // give red. The gradient vector has no length because x1 and x2 are both 0.5 and y1 and y2
    // default to 0. The tiny tile measures 1 x 0.000001 units, yet must still give its solid red.
    // The horizontal line has a box of height 0, so box units have nothing to map to. In the focus
    // case both stops are red, so the case tests whether the centre is reached, not which colour
    // it gets.
    const Case cases[] = {
        {"zero-size tile",
         "<pattern id='p' width='0' height='5'><rect width='5' height='5' fill='red'/></pattern>"
         "<rect width='20' height='20' fill='url(#p)'/>",
         0},
        {"tile far below a pixel",
         "<pattern id='p' width='1' height='1' patternUnits='userSpaceOnUse' "
         "patternTransform='scale(0.000001)'><rect width='1' height='1' fill='red'/></pattern>"
         "<rect width='20' height='20' fill='url(#p)'/>",
         kRed},
        {"zero-length vector takes the last stop",
         "<linearGradient id='g' x1='0.5' x2='0.5'><stop stop-color='blue'/>"
         "<stop offset='1' stop-color='red'/></linearGradient>"
         "<rect width='20' height='20' fill='url(#g)'/>",
         kRed},
        {"zero radius takes the last stop",
         "<radialGradient id='g' r='0'><stop stop-color='blue'/>"
         "<stop offset='1' stop-color='red'/></radialGradient>"
         "<rect width='20' height='20' fill='url(#g)'/>",
         kRed},
        {"box units on a shape without area",
         "<linearGradient id='g'><stop stop-color='red'/><stop offset='1' stop-color='red'/>"
         "</linearGradient><line x1='0' y1='10' x2='20' y2='10' stroke-width='4' "
         "stroke='url(#g)'/>",
         0},
        {"focus outside the circle: a cone, reaching the centre",
         "<radialGradient id='g' fx='5' fy='0.5'><stop stop-color='red'/>"
         "<stop offset='1' stop-color='red'/></radialGradient>"
         "<rect width='20' height='20' fill='url(#g)'/>",
         kRed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TPictura img = Render(c.body);
        // For the line case this pixel lies inside the stroke, which is 4 wide around y = 10 and
        // so spans 8 to 12. A 0 there means that the paint failed, not that the probe missed the
        // shape.
        EXPECT_EQ(img.GetPixel(10, 10), c.centre);
    }
}

// A pattern's tile is drawn with the document's edge rule: a half-covered
// edge pixel in a tile looks as it does outside a pattern, for every rule.
TEST(SvgPaint, PatternTilesFollowTheDocumentsEdgeRule) {
    // The rectangle spans x = 0.5 to 19.5, so it covers half of pixel column 0, which is the
    // column probed below.
    const std::string plain = "<rect x='0.5' width='19' height='20' fill='black'/>";
    // The tile is as large as the view box and starts at its origin, so a single tile fills the
    // image and its content lands on the same pixels as the plain drawing.
    const std::string patterned =
        "<pattern id='p' width='20' height='20' patternUnits='userSpaceOnUse'>" + plain +
        "</pattern><rect width='20' height='20' fill='url(#p)'/>";
    for (TCoverageRule rule : {crFull, crExact, crAliased}) {
        SCOPED_TRACE(int(rule));
        // Loads and draws by itself instead of calling Render, because the coverage rule has to be
        // set on the image before DrawImage runs.
        auto alphaAtEdge = [rule](const std::string &body) {
            TSvgReader reader;
            EXPECT_TRUE(reader.LoadFromString(
                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20'>" + body + "</svg>"));
            TPictura img(20, 20);
            img.SetCoverageRule(rule);
            reader.DrawImage(img, true);
            // Row 10 is far from the top and bottom edges, so the alpha here depends on the left
            // edge alone.
            return int(img.GetPixel(0, 10) >> 24);
        };
        // The plain drawing serves as the reference, so no alpha value per rule is written down
        // here. The tolerance of 1 leaves room for rounding on the way through the tile.
        EXPECT_NEAR(alphaAtEdge(patterned), alphaAtEdge(plain), 1);
    }
}

// A tile drawn one to one that starts between pixels keeps its phase: its
// square's edges cover the pixels they cut by the share they cover, as the
// same square drawn plainly does (with exact edges).
TEST(SvgPaint, APatternStartingBetweenPixelsKeepsItsPhase) {
    // Exact coverage makes an edge pixel's alpha follow the share covered, which is what shows a
    // lost phase. A tile snapped to whole pixels would give full or empty edges instead.
    const auto render = [](const std::string &body) {
        TSvgReader reader;
        EXPECT_TRUE(reader.LoadFromString(
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20'>" + body + "</svg>"));
        TPictura img(20, 20);
        img.SetCoverageRule(crExact);
        reader.DrawImage(img, true);
        return img;
    };
    // The offsets cover a fraction on both axes, a negative start, and a start on whole pixels as
    // the control.
    for (const char *at : {"x='0.5' y='0.25'", "x='3.25' y='-0.5'", "x='0' y='0'"}) {
        SCOPED_TRACE(at);
        const TPictura tiled =
            render(std::string("<pattern id='p' patternUnits='userSpaceOnUse' width='10' "
                               "height='10' ") +
                   at +
                   "><rect width='5' height='5' fill='black'/></pattern><rect width='20' "
                   "height='20' fill='url(#p)'/>");
        // A nested svg moves the square by the same x and y. Its viewport begins exactly where the
        // square does, so overflow='visible' is needed to keep the viewport's clip away from the
        // edges being compared.
        const TPictura plain = render(std::string("<svg ") + at +
                                      " overflow='visible'><rect width='5' height='5' "
                                      "fill='black'/></svg>");
        // Tiles repeat every 10 units, so the pixel 10 further right and down has the same phase
        // as the plain square's pixel. With x = 0.5 the plain square spans 0.5 to 5.5 and the next
        // tile's 10.5 to 15.5: columns 0 and 5 match columns 10 and 15, each half covered.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_NEAR(int(tiled.GetPixel(x + 10, y + 10) >> 24),
                            int(plain.GetPixel(x, y) >> 24), 2)
                    << x << "," << y;
    }
}

// context-fill and context-stroke with a gradient or pattern paint in the
// context element's user space, with its bounding box: a use's content and
// a shape's markers continue the paint of the use and of the shape.
TEST(SvgPaint, ContextPaintServersPaintInTheContextElementsSpace) {
    // Red on the left half of the box, blue on the right.
    const std::string halves = "<linearGradient id='g'><stop offset='0.5' stop-color='red'/>"
                               "<stop offset='0.5' stop-color='blue'/></linearGradient>";
    // Red from 0 to 5 user units, blue from 5 to 10, repeated every 10.
    const std::string stripes =
        "<pattern id='p' width='10' height='20' patternUnits='userSpaceOnUse'>"
        "<rect width='5' height='20' fill='red'/><rect x='5' width='5' height='20' "
        "fill='blue'/></pattern>";
    // The reference point (2, 2) is the middle of the 4 x 4 square, so the marker is centred on
    // its vertex. CONTEXT is a placeholder that withMarker replaces with the keyword under test.
    const std::string marker =
        "<marker id='m' markerUnits='userSpaceOnUse' markerWidth='4' markerHeight='4' "
        "refX='2' refY='2'><rect width='4' height='4' fill='CONTEXT'/></marker>";
    auto withMarker = [&](const char *context) {
        std::string m = marker;
        // The count 7 is the length of "CONTEXT". If the placeholder were missing, find would
        // return npos and replace would throw.
        m.replace(m.find("CONTEXT"), 7, context);
        return m;
    };
    struct Probe {
        int x, y;
        char colour; // 'r' red, 'b' blue
    };
    struct Case {
        const char *name;
        std::string body;
        std::vector<Probe> probes;
    };
    // Together the rectangles span 0 to 20, so in the use's box the gradient turns from red to
    // blue at x = 10. If each took its own box, the probe at 7 would be at 0.7 and blue, and the
    // one at 13 at 0.3 and red, the reverse of what is expected.
    const std::string twoRects = "<g id='two'><rect width='10' height='20' fill='context-fill'/>"
                                 "<rect x='10' width='10' height='20' fill='context-fill' "
                                 "OPACITY/></g>";
    // Placed in defs, the group is drawn through the use alone, where there is a context element
    // to take the paint from.
    auto rects = [&](const char *opacity) {
        std::string r = twoRects;
        r.replace(r.find("OPACITY"), 7, opacity);
        return "<defs>" + r + "</defs>";
    };
    // Probes sit where a wrong space gives the other colour. The translated rectangle covers 5 to
    // 15: x = 7 is blue in the use's space but would be 2, red, in its own. The start marker
    // covers 0 to 4 of a shape whose box is 2 to 18, so x = 3 is red, while the marker's own box
    // would make it blue. The last marker covers 5 to 9, the blue stripe; counted from its own
    // corner it would be red. Marker probes also keep clear of the path's own paint.
    const Case cases[] = {
        {"use: the box of all it draws",
         halves + rects("") + "<use href='#two' fill='url(#g)'/>",
         {{7, 10, 'r'}, {13, 10, 'b'}}},
        {"use: an element drawn in a layer of its own",
         halves + rects("opacity='0.9'") + "<use href='#two' fill='url(#g)' opacity='0.9'/>",
         {{7, 10, 'r'}, {13, 10, 'b'}}},
        {"use: the use's user space, not that of a transformed element",
         stripes + "<defs><rect id='r' width='10' height='20' transform='translate(5 0)' "
                   "fill='context-fill'/></defs><use href='#r' fill='url(#p)'/>",
         {{7, 10, 'b'}, {12, 10, 'r'}}},
        {"marker: the box of the shape it marks",
         halves + withMarker("context-fill") +
             "<path d='M2 2 H18 V18' fill='url(#g)' marker-start='url(#m)' "
             "marker-end='url(#m)'/>",
         {{3, 0, 'r'}, {17, 19, 'b'}}},
        {"marker: the user space of the shape it marks",
         stripes + withMarker("context-stroke") +
             "<path d='M7 2 V18' fill='none' stroke='url(#p)' marker-start='url(#m)'/>",
         {{5, 0, 'b'}, {8, 0, 'b'}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TPictura img = Render(c.body);
        for (const Probe &p : c.probes) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            const TColor32 px = img.GetPixel(p.x, p.y);
            const int red = (px >> 16) & 0xFF, blue = px & 0xFF;
            // The limit fits the layer case: the second rectangle has opacity 0.9 inside a use of
            // 0.9, so its alpha is about 0.81 x 255 = 206. The other cases are opaque.
            EXPECT_GT(px >> 24, 200u);
            if (p.colour == 'r')
                EXPECT_TRUE(red > 180 && blue < 60) << std::hex << px;
            else
                EXPECT_TRUE(blue > 180 && red < 60) << std::hex << px;
        }
    }
}

TEST(SvgPaint, CurrentColorIsTheColourOfTheElementThatUsesIt) {
    // currentColor is kept as a keyword through inheritance and stands for
    // the computed color where it is used: the element's own, else inherited
    // along the tree that draws it (a use passes its colour to its content),
    // else black. Filter primitives and gradient stops inherit from their
    // own ancestors. A colour read earlier in the document, or written
    // after the paint, changes nothing. The probes are in a 20 x 20 image.
    struct Probe {
        int x, y;
        TColor32 color;
    };
    struct Case {
        const char *name;
        std::string body;
        std::vector<Probe> probes;
    };
    // kGreen is #0f0 here, the value the bodies below set, and not the darker colour that SVG
    // names "green". kBlack is the initial value of color, expected wherever no element sets one.
    constexpr TColor32 kBlack = 0xFF000000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
    // A colour set late in the document: it must not reach what is drawn.
    const std::string late = "<g color='#f00'/>";
    // Most cases place a competing colour where a wrong lookup would find it, such as color='#f00'
    // on the shape that uses a green gradient. In the stroke case the outline is 4 wide around x =
    // 4, so it spans 2 to 6 and x = 10 stays empty. The mask needs white content: had it taken the
    // masked element's black, the left half would vanish too. Light from straight above (elevation
    // 90) on a flat surface returns the lighting colour undimmed, and sRGB avoids a conversion
    // that could shift it.
    const std::vector<Case> cases = {
        {"a sibling's colour does not carry over",
         "<rect width='10' height='20' color='#00f' fill='currentColor'/>"
         "<rect x='10' width='10' height='20' fill='currentColor'/>",
         {{5, 10, kBlue}, {15, 10, kBlack}}},
        {"a fill inherited before the colour is set",
         "<g fill='currentColor'><rect width='20' height='20' color='#0f0'/></g>" + late,
         {{10, 10, kGreen}}},
        {"a stroke inherited before the colour is set",
         "<g stroke='currentColor' stroke-width='4'><g color='#0f0'>"
         "<rect x='4' y='4' width='12' height='12' fill='none'/></g></g>" +
             late,
         {{4, 10, kGreen}, {10, 10, 0}}},
        {"attribute order on one element",
         "<rect width='10' height='20' style='fill:currentColor' color='#0f0'/>"
         "<rect x='10' width='10' height='20' fill='currentColor' style='color:#00f'/>" +
             late,
         {{5, 10, kGreen}, {15, 10, kBlue}}},
        {"color inherit and color currentColor take the parent's",
         "<g color='#0f0'><rect width='10' height='20' color='#f00' style='color:inherit' "
         "fill='currentColor'/><rect x='10' width='10' height='20' color='#f00' "
         "style='color:currentColor' fill='currentColor'/></g>",
         {{5, 10, kGreen}, {15, 10, kGreen}}},
        {"a use passes its colour to what it draws, not to its siblings",
         "<defs><rect id='r' width='10' height='20' fill='currentColor'/></defs>"
         "<use href='#r' color='#0f0'/><use href='#r' x='10'/>",
         {{5, 10, kGreen}, {15, 10, kBlack}}},
        {"context paint takes the context element's colour",
         "<marker id='m' markerUnits='userSpaceOnUse' markerWidth='10' markerHeight='10' "
         "color='#f00'><rect width='10' height='10' fill='context-fill'/>"
         "<rect y='5' width='10' height='5' fill='currentColor'/></marker>"
         "<path d='M0 0H20' color='#0f0' fill='currentColor' stroke='none' "
         "marker-start='url(#m)'/>",
         {{5, 2, kGreen}, {5, 7, 0xFFFF0000}}},
        {"marker content does not inherit from the shape",
         "<marker id='m' markerUnits='userSpaceOnUse' markerWidth='10' markerHeight='10'>"
         "<rect width='10' height='10' fill='currentColor'/></marker>"
         "<path d='M0 0H20' color='#0f0' stroke='none' marker-start='url(#m)'/>",
         {{5, 5, kBlack}}},
        {"gradient stops take their own or their ancestors' colour",
         "<rect width='1' height='1' color='#f00' fill='currentColor'/>"
         "<linearGradient id='k'><stop stop-color='currentColor'/></linearGradient>"
         "<linearGradient id='g' color='#0f0'><stop stop-color='currentColor'/></linearGradient>"
         "<linearGradient id='b' color='#f00'><stop stop-color='currentColor' "
         "stop-opacity='0.5' color='#00f'/></linearGradient>"
         "<rect x='2' width='6' height='20' fill='url(#k)'/>"
         "<rect x='8' width='6' height='20' fill='url(#g)' color='#f00'/>"
         "<rect x='14' width='6' height='20' fill='url(#b)'/>",
         {{5, 10, kBlack}, {11, 10, kGreen}, {17, 10, 0x800000FF}}},
        {"pattern content inherits from the pattern's ancestors",
         "<g color='#0f0'><pattern id='p' width='20' height='20' patternUnits='userSpaceOnUse'>"
         "<rect width='20' height='20' fill='currentColor'/></pattern></g>"
         "<rect width='20' height='20' color='#f00' fill='url(#p)'/>",
         {{10, 10, kGreen}}},
        {"mask content inherits from the mask's ancestors",
         "<mask id='m' color='#fff'><rect width='10' height='20' fill='currentColor'/></mask>"
         "<rect width='20' height='20' color='#000' fill='#0f0' mask='url(#m)'/>",
         {{5, 10, kGreen}, {15, 10, 0}}},
        {"flood-color takes the primitive's or the filter's colour",
         "<filter id='f' color='#0f0' x='0' y='0' width='1' height='1'>"
         "<feFlood flood-color='currentColor'/></filter>"
         "<filter id='b' color='#f00' x='0' y='0' width='1' height='1'>"
         "<feFlood flood-color='currentColor' color='#00f'/></filter>"
         "<filter id='k' x='0' y='0' width='1' height='1'>"
         "<feFlood flood-color='currentColor'/></filter>"
         "<rect width='6' height='20' filter='url(#f)'/>"
         "<rect x='7' width='6' height='20' filter='url(#b)'/>"
         "<rect x='14' width='6' height='20' color='#f00' filter='url(#k)'/>" +
             late,
         {{3, 10, kGreen}, {10, 10, kBlue}, {17, 10, kBlack}}},
        {"lighting-color takes the filter's colour",
         "<filter id='f' color='#0f0' color-interpolation-filters='sRGB'>"
         "<feDiffuseLighting lighting-color='currentColor'>"
         "<feDistantLight elevation='90'/></feDiffuseLighting></filter>"
         "<rect width='20' height='20' filter='url(#f)'/>" +
             late,
         {{10, 10, kGreen}}},
        {"a drop-shadow function takes the filtered element's colour",
         "<g color='#0f0'><rect width='10' height='20' fill='#00f' "
         "filter='drop-shadow(currentColor 10px 0 0)'/></g>" +
             late,
         {{5, 10, kBlue}, {15, 10, kGreen}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TPictura img = Render(c.body);
        for (const Probe &p : c.probes) {
            const TColor32 pixel = img.GetPixel(p.x, p.y);
            // The tolerance is for the stop with opacity 0.5: 0.5 x 255 = 127.5 may become 127 or
            // 128, and the table says 0x80.
            EXPECT_NEAR(double(pixel >> 24), double(p.color >> 24), 1.0) << p.x << "," << p.y;
            // A fully transparent pixel has no visible colour, so its colour bits are not
            // compared. Everywhere else they must match exactly, even at half alpha.
            if (p.color >> 24) {
                EXPECT_EQ(pixel & 0xFFFFFF, p.color & 0xFFFFFF) << p.x << "," << p.y;
            }
        }
    }
}
