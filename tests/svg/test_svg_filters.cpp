// Filter effects read from documents: property values of primitives,
// subregions, and filters on elements whose user space is rotated or skewed,
// checked on small images.
#include <gtest/gtest.h>

#include <string>

#include "svg/vexa_svg_reader.h"
#include "tests/svg/svg_test_pixels.h"

namespace vexa {
namespace {

/// Renders `body` in a 0 0 10 10 view box into a `size` x `size` image.
TPictura Render(const std::string &body, int size = 10) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "viewBox='0 0 10 10'>" +
        body + "</svg>"));
    TPictura img(size, size);
    reader.DrawImage(img, true);
    return img;
}

// A blur reads what the element draws beyond the canvas: the picture of a
// shape partly off the canvas is the same part of the picture of a wider
// canvas that holds it all. Also for an offset, a drop shadow and blur().
TEST(SvgFilters, FiltersReadTheirSourceBeyondTheCanvas) {
    const auto render = [](const std::string &viewBox, int w, const std::string &body) {
        TSvgReader reader;
        EXPECT_TRUE(reader.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' viewBox='" +
                                          viewBox + "' preserveAspectRatio='none'>" + body +
                                          "</svg>"));
        TPictura img(w, 20);
        img.SetCoverageRule(crExact);
        reader.DrawImage(img, true);
        return img;
    };
    const char *filters[] = {
        "<filter id='f' x='-1' y='-1' width='3' height='3'><feGaussianBlur stdDeviation='2'/>"
        "</filter>",
        "<filter id='f' x='-1' y='-1' width='3' height='3'><feOffset dx='6'/></filter>",
        "<filter id='f' x='-1' y='-1' width='3' height='3'><feDropShadow dx='4' dy='0' "
        "stdDeviation='1'/></filter>",
    };
    for (const char *filter : filters) {
        for (const char *use : {"filter='url(#f)'", "style='filter: blur(2px)'"}) {
            SCOPED_TRACE(testing::Message() << filter << " " << use);
            const std::string body = std::string(filter) +
                                     "<rect x='-12' y='5' width='20' height='10' fill='black' " +
                                     use + "/>";
            const TPictura part = render("0 0 20 20", 20, body);
            const TPictura whole = render("-20 0 40 20", 40, body);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x)
                    ASSERT_NEAR(int(part.GetPixel(x, y) >> 24),
                                int(whole.GetPixel(x + 20, y) >> 24), 2)
                        << x << "," << y;
        }
    }
}

TEST(SvgFilters, InheritTakesTheParentsFloodAndLightingColour) {
    // flood-color, flood-opacity and lighting-color are not inherited, but
    // "inherit" asks for the parent's value: the filter element's own, else
    // the initial value.
    struct Case {
        const char *what, *filter;
        TColor32 centre;
    };
    const std::string rect = "<rect width='10' height='10' fill='red' filter='url(#f)'/>";
    const Case cases[] = {
        {"flood-color from the filter",
         "<filter id='f' flood-color='#00FF00'><feFlood flood-color='inherit'/></filter>",
         0xFF00FF00},
        {"through two levels",
         "<g flood-color='#0000FF'><filter id='f' flood-color='inherit'>"
         "<feFlood flood-color='inherit'/></filter></g>",
         0xFF0000FF},
        {"nothing to inherit is black",
         "<g flood-color='#00FF00'><filter id='f'>"
         "<feFlood flood-color='inherit'/></filter></g>",
         0xFF000000},
        {"flood-opacity",
         "<filter id='f' flood-opacity='0.5'><feFlood flood-color='#0000FF' "
         "flood-opacity='inherit'/></filter>",
         0x800000FF},
        {"lighting-color",
         "<filter id='f' lighting-color='#0000FF' color-interpolation-filters='sRGB'>"
         "<feDiffuseLighting lighting-color='inherit'><feDistantLight elevation='90'/>"
         "</feDiffuseLighting></filter>",
         0xFF0000FF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Render(c.filter + rect).GetPixel(5, 5), c.centre);
    }
}

TEST(SvgFilters, FiltersAndMasksOnAUseTakeTheTargetsBox) {
    // A use's bounding box is its target's, placed as the use draws it; the
    // filter region (the box itself here) and box-unit masks follow it.
    struct Case {
        const char *what, *defs, *use;
        int painted, x, y; // a pixel inside
    };
    const std::string flood = "<filter id='f' x='0' y='0' width='1' height='1'>"
                              "<feFlood flood-color='#0000FF'/></filter>";
    const Case cases[] = {
        {"a group, moved by x and y", "<g id='t'><rect x='1' y='1' width='3' height='3'/></g>",
         "<use href='#t' x='2' y='3' filter='url(#f)'/>", 9, 4, 5},
        {"a transformed shape",
         "<rect id='t' width='2' height='2' transform='translate(1 1) scale(2)'/>",
         "<use href='#t' x='1' filter='url(#f)'/>", 16, 5, 4},
        {"a symbol through its view box",
         "<symbol id='t' viewBox='0 0 20 20'><rect x='10' y='10' width='10' height='10'/></symbol>",
         "<use href='#t' width='10' height='10' filter='url(#f)'/>", 25, 7, 7},
        {"a use of a use",
         "<rect id='r' x='1' y='1' width='2' height='2'/><use id='t' href='#r' x='1'/>",
         "<use href='#t' y='1' filter='url(#f)'/>", 4, 2, 2},
        {"a mask in box units",
         "<g id='t'><rect width='10' height='10' fill='#0000FF'/></g><mask id='m' "
         "maskContentUnits='objectBoundingBox'><rect width='0.5' height='1' fill='white'/></mask>",
         "<use href='#t' mask='url(#m)'/>", 50, 2, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TPictura img = Render(flood + "<defs>" + c.defs + "</defs>" + c.use);
        EXPECT_EQ(CountPainted(img), c.painted);
        EXPECT_EQ(img.GetPixel(c.x, c.y), 0xFF0000FFu);
    }
}

TEST(SvgFilters, BoxUnitSubregionsDefaultToTheFilterRegion) {
    // The filter region reaches 10 % beyond the box (14 to 86 px); a
    // subregion giving only its size starts where the region starts.
    const TPictura img =
        Render("<filter id='f' primitiveUnits='objectBoundingBox'><feFlood flood-color='#0000FF' "
               "width='0.5' height='0.5'/></filter>"
               "<rect x='2' y='2' width='6' height='6' filter='url(#f)'/>",
               100);
    EXPECT_EQ(img.GetPixel(15, 15), 0xFF0000FFu);
    EXPECT_EQ(img.GetPixel(43, 43), 0xFF0000FFu);
    EXPECT_EQ(img.GetPixel(46, 46), 0u);
    EXPECT_EQ(img.GetPixel(12, 12), 0u);
}

TEST(SvgFilters, PrimitivesOnARotatedElementWorkInItsUserAxes) {
    // Under rotate(45) a subregion of 3..7 in user units is a diamond on the
    // page around (50, 50): (32, 32) lies inside its bounding box but
    // outside the diamond, (50, 30) inside it.
    struct Case {
        const char *what, *primitive;
    };
    const std::string sub = "x='3' y='3' width='4' height='4'";
    const Case cases[] = {
        {"flood", "<feFlood flood-color='#0000FF' SUB/>"},
        {"offset", "<feOffset dx='0' SUB/>"},
        {"merge", "<feMerge SUB><feMergeNode in='SourceGraphic'/></feMerge>"},
        {"turbulence", "<feTurbulence type='fractalNoise' baseFrequency='0.5' SUB/>"},
        {"image of an element", "<feImage href='#big' SUB/>"},
        {"image of a picture",
         "<feImage preserveAspectRatio='none' href='data:image/png;base64,"
         "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nAXBAQEAAACAEP9"
         "PFyIJBQM/0gX7PJFRKAAAAABJRU5ErkJggg==' SUB/>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string primitive = c.primitive;
        primitive.replace(primitive.find("SUB"), 3, sub);
        const TPictura img = Render(
            "<defs><rect id='big' x='-10' y='-10' width='30' height='30' fill='#0000FF'/></defs>"
            "<filter id='f' filterUnits='userSpaceOnUse' x='-5' y='-5' width='20' height='20'>" +
                primitive +
                "</filter><g transform='rotate(45 5 5)'><rect width='10' height='10' "
                "fill='#0000FF' filter='url(#f)'/></g>",
            100);
        EXPECT_EQ(img.GetPixel(32, 32), 0u);
        EXPECT_EQ(img.GetPixel(68, 68), 0u);
        EXPECT_GT(img.GetPixel(50, 30) >> 24, 0u);
        EXPECT_GT(img.GetPixel(50, 50) >> 24, 0u);
    }
}

TEST(SvgFilters, BlurAndOffsetFollowTheUserAxes) {
    // Under rotate(90) the user x axis points down the page.
    const std::string element = "<g transform='rotate(90 5 5)'><rect x='4' y='4' width='2' "
                                "height='2' fill='#0000FF' filter='url(#f)'/></g>";
    const std::string region = "<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' "
                               "width='10' height='10'>";
    const TPictura blur =
        Render(region + "<feGaussianBlur stdDeviation='1.5 0'/></filter>" + element, 10);
    EXPECT_GT(blur.GetPixel(5, 2) >> 24, 0u);
    EXPECT_EQ(blur.GetPixel(2, 5) >> 24, 0u);
    const TPictura offset = Render(region + "<feOffset dx='3'/></filter>" + element, 10);
    EXPECT_EQ(offset.GetPixel(5, 8), 0xFF0000FFu);
    EXPECT_EQ(offset.GetPixel(8, 5), 0u);
    EXPECT_EQ(offset.GetPixel(5, 5), 0u);
    // The user space far from the page's origin: rotate(90) puts user y
    // -9..-7 at page x 7..9.
    const TPictura moved =
        Render("<filter id='f'><feFlood flood-color='#0000FF'/></filter><g transform='rotate(90)'>"
               "<rect x='1' y='-9' width='2' height='2' filter='url(#f)'/></g>",
               10);
    EXPECT_EQ(moved.GetPixel(8, 2), 0xFF0000FFu);
    EXPECT_EQ(moved.GetPixel(5, 2), 0u);
}

TEST(SvgFilters, ImagesFitTheirSubregion) {
    // A 2 x 2 picture (red, green / blue, transparent) in a 10 x 5 subregion
    // of a 20 x 20 image.
    struct Case {
        const char *what, *attrs;
        TColor32 left, middle, right; // at (1, 3), (9, 3), (19, 3)
    };
    const Case cases[] = {
        {"meet, centred", "", 0, 0xFFFF0000, 0},
        {"none stretches", "preserveAspectRatio='none'", 0xFFFF0000, 0xFFFF0000, 0xFF00FF00},
        {"xMinYMin", "preserveAspectRatio='xMinYMin'", 0xFFFF0000, 0xFF00FF00, 0},
        {"slice fills and is cut", "preserveAspectRatio='xMinYMin slice'", 0xFFFF0000, 0xFFFF0000,
         0xFF00FF00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TPictura img = Render(
            std::string("<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='10' "
                        "height='10'><feImage image-rendering='pixelated' width='10' height='5' ") +
                c.attrs +
                " href='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQ"
                "VR4nAXBAQEAAACAEP9PFyIJBQM/0gX7PJFRKAAAAABJRU5ErkJggg=='/></filter>"
                "<rect width='10' height='10' filter='url(#f)'/>",
            20);
        EXPECT_EQ(img.GetPixel(1, 3), c.left);
        EXPECT_EQ(img.GetPixel(9, 3), c.middle);
        EXPECT_EQ(img.GetPixel(19, 3), c.right);
        EXPECT_EQ(img.GetPixel(10, 15), 0u); // below the subregion
    }
    // image-rendering: smooth sampling mixes red and green between them.
    auto at = [](const char *rendering) {
        return Render(std::string("<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' "
                                  "width='10' height='10'><feImage preserveAspectRatio='none' ") +
                          rendering +
                          " href='data:image/"
                          "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAA"
                          "FklEQVR4nAXBAQEAAACAEP9PFyIJBQM/0gX7PJFRKAAAAABJRU5ErkJggg=='/></filter>"
                          "<rect width='10' height='10' filter='url(#f)'/>",
                      20)
            .GetPixel(9, 3);
    };
    EXPECT_EQ(at("image-rendering='pixelated'"), 0xFFFF0000u);
    EXPECT_EQ(at("image-rendering='optimizeSpeed'"), 0xFFFF0000u);
    EXPECT_NE(at(""), 0xFFFF0000u);
}

} // namespace
} // namespace vexa
