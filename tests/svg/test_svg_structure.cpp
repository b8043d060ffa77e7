// Structural elements: use, symbol, nested svg viewports, switch and its
// conditions, images, and the bounds on reference loops and chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "svg/vexa_svg_reader.h"
#include "tests/svg/svg_test_pixels.h"

namespace vexa {
namespace {

constexpr TColor32 kGreen = 0xFF008000;
constexpr TColor32 kRed = 0xFFFF0000;

/// Renders `body` in a 0 0 20 20 view box into a 20 x 20 image.
TPictura Render(const std::string &body, TSvgReader *readerOut = nullptr) {
    TSvgReader local;
    TSvgReader &reader = readerOut ? *readerOut : local;
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "viewBox='0 0 20 20'>" +
        body + "</svg>"));
    TPictura img(20, 20);
    reader.DrawImage(img, true);
    return img;
}

int CountColor(const TPictura &img, TColor32 color) {
    int n = 0;
    for (TColor32 c : img.Pixels())
        n += c == color;
    return n;
}

/// The painted rectangle (pixels with full alpha) as left, top, right, bottom.
TRect OpaqueBounds(const TPictura &img) {
    TRect r{img.Width(), img.Height(), 0, 0};
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            if ((img.GetPixel(x, y) >> 24) == 255) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

TEST(SvgStructure, UsePlacesItsTargetInItsOwnCoordinates) {
    struct Case {
        const char *name, *body;
        TRect expected;
    };
    const Case cases[] = {
        {"use of a use adds both offsets",
         "<defs><rect id='r' width='4' height='4' fill='green'/></defs>"
         "<use id='u1' xlink:href='#r' x='2' y='1'/><use href='#u1' x='10' y='10'/>"
         "<rect width='0' height='0'/>",
         {2, 1, 16, 15}},
        {"x and y apply before the use's transform",
         "<defs><rect id='r' width='2' height='2' fill='green'/></defs>"
         "<use href='#r' x='1' y='1' transform='scale(2)'/>",
         {2, 2, 6, 6}},
        {"symbol viewBox fitted into the use's size",
         "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10' fill='green'/></symbol>"
         "<use href='#s' x='4' y='4' width='8' height='8'/>",
         {4, 4, 12, 12}},
        {"symbol content is clipped to its viewport",
         "<symbol id='s' viewBox='0 0 10 10'><rect x='-5' y='-5' width='30' height='30' "
         "fill='green'/></symbol><use href='#s' x='4' y='4' width='8' height='8'/>",
         {4, 4, 12, 12}},
        {"use of an svg element takes the use's size",
         "<defs><svg id='v' viewBox='0 0 4 4' width='100' height='100'><rect width='4' "
         "height='4' fill='green'/></svg></defs><use href='#v' x='2' y='3' width='6' height='6'/>",
         {2, 3, 8, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TPictura img = Render(c.body);
        EXPECT_EQ(OpaqueBounds(img), c.expected);
    }
}

// Minified files use one-letter ids of both cases: "a" and "A" are two
// elements for references, links and style sheets alike.
TEST(SvgStructure, IdsAreCaseSensitive) {
    const char *bodies[] = {
        "<linearGradient id='p'><stop stop-color='red'/></linearGradient>"
        "<linearGradient id='P'><stop stop-color='green'/></linearGradient>"
        "<rect width='20' height='20' fill='url(#P)'/>",
        "<defs><rect id='a' width='20' height='20' fill='red'/>"
        "<rect id='A' width='20' height='20' fill='green'/></defs><use href='#A'/>",
        "<style>#R { fill: red }</style><rect id='r' width='20' height='20' fill='green'/>",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(CountColor(Render(body), kGreen), 400);
    }
}

// An element whose default namespace (its own xmlns or its parent's) is not
// SVG's is no SVG element, nor is anything inside it; xmlns bound to SVG
// again makes its subtree SVG.
TEST(SvgStructure, ElementsOfAnotherDefaultNamespaceAreNotDrawn) {
    const char *bodies[] = {
        "<rect width='20' height='20' fill='red' xmlns='http://example.org/other'/>",
        "<g xmlns='http://example.org/other'><rect width='20' height='20' fill='red'/></g>",
        "<g xmlns=''><rect width='20' height='20' fill='red'/></g>",
        "<text x='0' y='18' font-size='20' fill='red'><a xmlns='http://example.org/other'>"
        "MM</a></text>",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(CountPainted(Render(body)), 0);
    }
    EXPECT_EQ(CountColor(Render("<g xmlns='http://example.org/other'/><rect width='20' "
                                "height='20' fill='green' xmlns='http://www.w3.org/2000/svg'/>"),
                         kGreen),
              400);
}

// With both given, href wins over xlink:href, in either order.
TEST(SvgStructure, HrefWinsOverXlinkHref) {
    const std::string defs =
        "<defs><rect id='bad' width='20' height='20' fill='red'/>"
        "<rect id='good' width='20' height='20' fill='green'/>"
        "<linearGradient id='gBad'><stop stop-color='red'/></linearGradient>"
        "<linearGradient id='gGood'><stop stop-color='green'/></linearGradient></defs>";
    const char *bodies[] = {
        "<use href='#good' xlink:href='#bad'/>",
        "<use xlink:href='#bad' href='#good'/>",
        "<linearGradient id='l' xlink:href='#gBad' href='#gGood'/>"
        "<rect width='20' height='20' fill='url(#l)'/>",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(CountColor(Render(defs + body), kGreen), 400);
    }
}

// Only a fragment ("#id") names an element of the document: a bare name, in
// an href or in url(), is the address of another file, which none of these
// reads.
TEST(SvgStructure, ABareNameIsNoReference) {
    const std::string defs =
        "<defs><rect id='r' width='20' height='20' fill='red'/>"
        "<text id='s'>MM</text><path id='p' d='M0 18H20'/>"
        "<linearGradient id='g'><stop stop-color='red'/></linearGradient></defs>";
    const char *bodies[] = {
        "<use href='r'/>",
        "<use xlink:href='r'/>",
        "<text x='0' y='18' font-size='20' fill='red'><tref href='s'/></text>",
        "<text font-size='20' fill='red'><textPath href='p'>MM</textPath></text>",
        "<rect width='20' height='20' fill='url(r)'/>",
        "<rect width='20' height='20' fill='url(g)'/>",
        "<linearGradient id='l' href='g'/><rect width='20' height='20' fill='url(#l)'/>",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(CountPainted(Render(defs + body)), 0);
    }
    // Such a paint server is missing: the fallback colour paints.
    EXPECT_EQ(
        CountColor(Render(defs + "<rect width='20' height='20' fill='url(g) green'/>"), kGreen),
        400);
}

// A condition on the root holds for the whole document.
TEST(SvgStructure, ConditionsOnTheRoot) {
    for (const char *language : {"en", "xx"}) {
        SCOPED_TRACE(language);
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString(
            std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20' "
                        "systemLanguage='") +
            language + "'><rect width='20' height='20' fill='green'/></svg>"));
        TPictura img(20, 20);
        reader.DrawImage(img, true);
        EXPECT_EQ(CountColor(img, kGreen), std::string(language) == "en" ? 400 : 0);
    }
}

TEST(SvgStructure, NestedSvgFitsItsViewBoxAndClips) {
    struct Case {
        const char *aspect;
        TRect expected;
    };
    // A 2:1 view box in a 10 x 10 viewport at (5, 5); its content overflows
    // the view box on every side and is cut at the viewport.
    const Case cases[] = {
        {"xMidYMid", {5, 7, 15, 13}},       // content spills into the free band
        {"xMinYMin meet", {5, 5, 15, 11}},  // only below is there room
        {"xMidYMid slice", {5, 5, 15, 15}}, // cut on all sides
        {"none", {5, 5, 15, 15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.aspect);
        const TPictura img =
            Render(std::string("<svg x='5' y='5' width='10' height='10' viewBox='0 0 20 10' "
                               "preserveAspectRatio='") +
                   c.aspect + "'><rect x='-2' y='-2' width='24' height='14' fill='green'/></svg>");
        EXPECT_EQ(OpaqueBounds(img), c.expected);
    }
    // overflow visible: nothing is cut.
    const TPictura open = Render("<svg x='5' y='5' width='10' height='10' overflow='visible'>"
                                 "<rect x='-5' y='-5' width='20' height='20' fill='green'/></svg>");
    EXPECT_EQ(OpaqueBounds(open), TRect(0, 0, 20, 20));
}

TEST(SvgStructure, SwitchDrawsTheFirstChildWhoseConditionsHold) {
    const std::string body =
        "<switch fill='green'>"
        "<rect width='20' height='20' fill='red' systemLanguage='de, fr'/>"
        "<rect width='20' height='20' fill='red' requiredExtensions='http://example.org/x'/>"
        "<rect width='20' height='20' fill='red' requiredFeatures=''/>"
        "<rect width='20' height='20' systemLanguage='en-GB'/>"
        "<rect width='20' height='20' fill='red'/></switch>";
    EXPECT_EQ(CountColor(Render(body), kGreen), 400);

    SetSvgUserLanguage("de-AT");
    const TPictura german = Render(body);
    SetSvgUserLanguage("");
    EXPECT_EQ(SvgUserLanguage(), "en");
    EXPECT_EQ(CountColor(german, kRed), 400);

    // Outside a switch a failed condition hides the element.
    EXPECT_EQ(CountColor(Render("<rect width='20' height='20' fill='red' "
                                "systemLanguage='ru'/>"),
                         kRed),
              0);
}

TEST(SvgStructure, ReferenceLoopsAreCutAndMultiplyingChainsFail) {
    // A use inside what it draws, and loops through several elements: the
    // rest of the document still draws, and drawing ends.
    const char *loops[] = {
        "<g id='g'><use href='#g' x='5'/><rect width='10' height='10' fill='green'/></g>",
        "<g id='a'><use href='#b'/></g><g id='b'><use href='#a'/>"
        "<rect width='10' height='10' fill='green'/></g>",
        "<use id='u1' href='#u2'/><use id='u2' href='#u1'/>"
        "<rect width='10' height='10' fill='green'/>",
    };
    for (const char *body : loops) {
        SCOPED_TRACE(body);
        EXPECT_GE(CountColor(Render(body), kGreen), 100);
    }

    // Ten uses of ten uses of ... : a billion drawings are refused with the
    // engine's error instead of hanging.
    std::string chain = "<defs><rect id='l0' width='1' height='1' fill='green'/>";
    for (int level = 1; level <= 9; ++level) {
        chain += "<g id='l" + std::to_string(level) + "'>";
        for (int i = 0; i < 10; ++i)
            chain += "<use href='#l" + std::to_string(level - 1) + "'/>";
        chain += "</g>";
    }
    chain += "</defs><use href='#l9'/>";
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString("<svg viewBox='0 0 20 20'>" + chain + "</svg>"));
    TPictura img(20, 20);
    try {
        reader.DrawImage(img, true);
        FAIL() << "no error";
    } catch (const EVexaError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("too complex: more than 1000000 elements drawn", 0),
                  0u)
            << e.what();
    }
}

TEST(SvgStructure, OneElementDrawnInTwoContextsUsesEachContext) {
    // The same circle with a radius in percent of its viewport, through two
    // symbols' uses of different sizes: its geometry must follow each one.
    const TPictura img =
        Render("<defs><circle id='c' cx='50%' cy='50%' r='50%' fill='green'/></defs>"
               "<svg width='4' height='4'><use href='#c'/></svg>"
               "<svg x='8' y='8' width='12' height='12'><use href='#c'/></svg>");
    EXPECT_EQ(img.GetPixel(2, 2), kGreen);
    EXPECT_EQ(img.GetPixel(14, 14), kGreen);
    EXPECT_EQ(img.GetPixel(10, 14), kGreen); // inside the big circle only
    EXPECT_EQ(img.GetPixel(6, 6) >> 24, 0u);
}

TEST(SvgStructure, DataUrls) {
    std::string bytes, type;
    EXPECT_TRUE(DecodeBase64("aGVs\nbG8=", bytes));
    EXPECT_EQ(bytes, "hello");
    EXPECT_FALSE(DecodeBase64("aGV*", bytes));
    ASSERT_TRUE(DecodeDataUrl(" data:image/SVG+xml;utf8,%3Csvg%3E ", type, bytes));
    EXPECT_EQ(type, "image/svg+xml");
    EXPECT_EQ(bytes, "<svg>");
    ASSERT_TRUE(DecodeDataUrl("data:;base64,QUJD", type, bytes));
    EXPECT_EQ(bytes, "ABC");
    EXPECT_FALSE(DecodeDataUrl("data:image/png;base64", type, bytes));
}

// A 2 x 2 PNG: red, green / blue, transparent.
constexpr const char *kPng2x2 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nAXBAQEAAACAEP9"
    "PFyIJBQM/0gX7PJFRKAAAAABJRU5ErkJggg==";

TEST(SvgStructure, ImagesFromDataUrlsAndLocalFiles) {
    const std::string href = std::string("data:image/png;base64,") + kPng2x2;
    // Pixelated: each source pixel becomes a 10 x 10 block.
    const TPictura img =
        Render("<image width='20' height='20' image-rendering='pixelated' href='" + href + "'/>");
    EXPECT_EQ(img.GetPixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(img.GetPixel(15, 5), 0xFF00FF00u);
    EXPECT_EQ(img.GetPixel(5, 15), 0xFF0000FFu);
    EXPECT_EQ(img.GetPixel(15, 15) >> 24, 0u);

    // A linked file relative to the document's directory; a missing one, a
    // network address and a bad payload draw nothing and raise nothing.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "rastrel_svg_structure_images";
    std::filesystem::create_directories(dir / "sub");
    {
        std::string png;
        ASSERT_TRUE(DecodeBase64(kPng2x2, png));
        std::ofstream(dir / "sub" / "p.png", std::ios::binary) << png;
    }
    const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20'>"
                            "<image width='20' height='20' image-rendering='pixelated' "
                            "href='sub/p.png'/>"
                            "<image href='missing.png' width='20' height='20'/>"
                            "<image href='http://example.com/p.png' width='20' height='20'/>"
                            "<image href='data:image/png;base64,AAAA' width='20' height='20'/>"
                            "</svg>";
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(doc));
    reader.SetDocumentFile((dir / "doc.svg").string());
    TPictura linked(20, 20);
    reader.DrawImage(linked, true);
    EXPECT_EQ(linked.GetPixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(linked.GetPixel(15, 15) >> 24, 0u);

    // Without a document file, relative links are not read.
    TSvgReader noBase;
    ASSERT_TRUE(noBase.LoadFromString(doc));
    TPictura none(20, 20);
    noBase.DrawImage(none, true);
    EXPECT_TRUE(none.IsBlank());
    std::filesystem::remove_all(dir);
}

TEST(SvgStructure, SvgImagesDrawAsSeparateDocumentsAndStopAtThemselves) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "rastrel_svg_structure_svgimg";
    std::filesystem::create_directories(dir);
    // self.svg shows itself once, at half its size on its right half: its
    // rectangle is drawn there again, the image inside that picture not.
    // a.svg and b.svg show each other: a shows b, which shows no a.
    std::ofstream(dir / "self.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
           "<rect width='10' height='20' fill='green'/>"
           "<image href='self.svg' x='10' width='10' height='20'/></svg>";
    for (const char *name : {"a", "b"})
        std::ofstream(dir / (std::string(name) + ".svg"))
            << "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
               "<rect width='10' height='20' fill='green'/>"
               "<image href='"
            << (name[0] == 'a' ? "b" : "a") << ".svg' x='10' width='10' height='20'/></svg>";
    for (const char *name : {"self.svg", "a.svg"}) {
        SCOPED_TRACE(name);
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromFile((dir / name).string()));
        reader.SetDocumentFile((dir / name).string());
        TPictura img(20, 20);
        reader.DrawImage(img, true);
        EXPECT_EQ(img.GetPixel(5, 10), kGreen);
        EXPECT_EQ(img.GetPixel(12, 10), kGreen);
        EXPECT_EQ(img.GetPixel(12, 2) >> 24, 0u);
        EXPECT_EQ(img.GetPixel(17, 10) >> 24, 0u);
    }

    // An embedded SVG image fills its place.
    const TPictura embedded =
        Render("<image width='20' height='10' href=\"data:image/svg+xml;utf8,<svg "
               "xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 1'><rect width='2' height='1' "
               "fill='green'/></svg>\"/>");
    EXPECT_EQ(embedded.GetPixel(10, 5), kGreen);
    EXPECT_EQ(embedded.GetPixel(10, 15) >> 24, 0u);
    // The image's preserveAspectRatio none stretches a square picture over
    // its 20 x 4 place; the picture's own root value plays no part.
    const TPictura stretched =
        Render("<image width='20' height='4' preserveAspectRatio='none' "
               "href=\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' "
               "viewBox='0 0 2 2' preserveAspectRatio='xMidYMid meet'><rect width='2' "
               "height='2' fill='green'/></svg>\"/>");
    EXPECT_EQ(stretched.GetPixel(1, 2), kGreen);
    EXPECT_EQ(stretched.GetPixel(18, 2), kGreen);
    EXPECT_EQ(stretched.GetPixel(10, 6) >> 24, 0u);
    std::filesystem::remove_all(dir);
}

// The root's transform moves its viewport as a whole: in the units of its
// width and height (not of its view box), about the middle of the viewport
// unless transform-origin says otherwise, scaled with the picture; also for
// a picture drawn by an image element.
TEST(SvgStructure, RootTransformActsOnTheViewport) {
    const std::string root = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20' "
                             "viewBox='0 0 10 10' ";
    struct Probe {
        int x, y;
        bool painted;
    };
    struct Case {
        const char *name;
        std::string document;
        int size;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"translate in viewport units",
         root + "transform='translate(5 0)'><rect width='10' height='10' fill='red'/></svg>",
         20,
         {{3, 10, false}, {7, 10, true}, {18, 10, true}}},
        {"scaled with the picture",
         root + "transform='translate(5 0)'><rect width='10' height='10' fill='red'/></svg>",
         40,
         {{8, 20, false}, {12, 20, true}, {38, 20, true}}},
        {"rotation about a point of the viewport, from its corner",
         root + "transform='rotate(90 10 10)' style='transform-origin: 0 0'><rect width='5' "
                "height='10' fill='red'/></svg>",
         20,
         {{15, 5, true}, {5, 5, true}, {5, 15, false}, {15, 15, false}}},
        {"rotation about the middle of the viewport by default",
         root + "transform='rotate(90)'><rect width='5' height='10' fill='red'/></svg>",
         20,
         {{15, 5, true}, {5, 5, true}, {5, 15, false}, {15, 15, false}}},
        {"transform-origin in percentages of the viewport",
         root + "transform='rotate(90)' style='transform-origin: 25% 50%'><rect width='5' "
                "height='10' fill='red'/></svg>",
         20,
         {{12, 10, true}, {2, 10, true}, {17, 10, false}, {10, 2, false}, {10, 18, false}}},
        {"a picture in an image element",
         "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20'><image width='20' "
         "height='20' href=\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' "
         "width='10' height='10' viewBox='0 0 5 5' transform='translate(5 0)'><rect width='5' "
         "height='5' fill='red'/></svg>\"/></svg>",
         20,
         {{5, 10, false}, {12, 10, true}, {18, 10, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString(c.document));
        TPictura img(c.size, c.size);
        reader.DrawImage(img, true);
        for (const Probe &p : c.probes) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(img.GetPixel(p.x, p.y), p.painted ? kRed : 0u);
        }
    }
}

} // namespace
} // namespace vexa

namespace vexa {
namespace {

// An SVG picture is drawn as vectors through the combined transform with the
// document's edge rule: it looks exactly as its content drawn in place. Its
// size is its viewport (6 x 3 here, the 6 x 6 view box centred in it), and
// what lies outside its view box but inside its viewport shows.
TEST(SvgStructure, SvgImagesDrawAsVectors) {
    struct Case {
        const char *image, *inPlace;
    };
    const Case cases[] = {
        {"<image x='2.3' y='1.7' width='12' height='12' transform='rotate(20 10 10)' "
         "href='data:image/svg+xml;base64,PHN2ZyB4bWxucz0naHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmcnIHZ"
         "pZXdCb3g9JzAgMCA2IDYnPjxyZWN0IHg9JzEnIHk9JzEnIHdpZHRoPSc0JyBoZWlnaHQ9JzMnIGZpbGw9J2dyZWV"
         "uJy8+PC9zdmc+'/>",
         "<g transform='rotate(20 10 10) translate(2.3 1.7) scale(2)'><rect x='1' y='1' "
         "width='4' height='3' fill='green'/></g>"},
        {"<image x='1.25' y='2' width='12' height='6' "
         "href='data:image/svg+xml;base64,PHN2ZyB4bWxucz0naHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmcnIHd"
         "pZHRoPSc2JyBoZWlnaHQ9JzMnIHZpZXdCb3g9JzAgMCA2IDYnPjxyZWN0IHg9Jy0yJyB3aWR0aD0nMTAnIGhlaW"
         "dodD0nNicgZmlsbD0nZ3JlZW4nLz48L3N2Zz4='/>",
         "<rect x='2.25' y='2' width='10' height='6' fill='green'/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inPlace);
        auto render = [](const std::string &body) {
            TSvgReader reader;
            EXPECT_TRUE(reader.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' "
                                              "viewBox='0 0 20 20'>" +
                                              body + "</svg>"));
            TPictura img(20, 20);
            img.SetCoverageRule(crExact);
            reader.DrawImage(img, true);
            return img;
        };
        const TPictura a = render(c.image), b = render(c.inPlace);
        int worst = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(int((a.GetPixel(x, y) >> shift) & 0xFF) -
                                                     int((b.GetPixel(x, y) >> shift) & 0xFF)));
        EXPECT_LE(worst, 2);
        EXPECT_GT(CountColor(a, kGreen), 20);
    }
}

// A gzip-compressed SVG picture (as .svgz files are) is inflated.
TEST(SvgStructure, CompressedSvgImages) {
    const TPictura img = Render(
        "<image width='20' height='20' href='data:image/svg+xml;base64,H4sIAAAAAAACAx3Muw6AIAxA0"
        "V/p1s02uBlg8Fe0Agk+go31831sdzi5/rwS3GvdzoBZ9RiIzKyzvttbIsfM9AqEq4iN+x2QgcGBw+ibTApWZs0BHU"
        "KWkrL+uZRaA6YmsiFF/x3iA/LakPppAAAA'/>");
    EXPECT_EQ(CountColor(img, kGreen), 400);
}

TEST(SvgStructure, TransformOriginMovesTheCentreOfTheTransform) {
    struct Case {
        const char *origin;
        double x, y; // resolved against the 0 0 20 20 view box
    };
    const Case cases[] = {{"center", 10, 10},       {"left", 0, 10},      {"top", 10, 0},
                          {"bottom right", 20, 20}, {"right top", 20, 0}, {"4px 25%", 4, 5},
                          {"top left 7", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.origin);
        TValuePt origin;
        origin.Init();
        ReadTransformOrigin(c.origin, origin);
        ASSERT_TRUE(origin.IsValid());
        EXPECT_DOUBLE_EQ(origin.X.GetValue(20, 0), c.x);
        EXPECT_DOUBLE_EQ(origin.Y.GetValue(20, 0), c.y);
    }
    TValuePt unread;
    unread.Init();
    ReadTransformOrigin("10q", unread);
    EXPECT_FALSE(unread.IsValid());

    // Half size about the centre: the square 0..20 becomes 5..15.
    const TPictura img = Render("<rect width='20' height='20' fill='green' "
                                "transform='scale(0.5)' transform-origin='center'/>");
    EXPECT_EQ(OpaqueBounds(img), TRect(5, 5, 15, 15));
}

} // namespace
} // namespace vexa
