// The work budget of a document: entity expansion, and the element drawings,
// pixels, path points, glyphs and pictures that every route (use, patterns,
// markers, filters, nested pictures) counts against one budget.
#include <gtest/gtest.h>

#include <string>

#include "svg/vexa_svg_budget.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {
namespace {

std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string Doc(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "viewBox='0 0 100 100' font-family='Liberation Sans'>" +
           body + "</svg>";
}

/// Draws `body` at 100 x 100 px under `limits`; the error message, or empty.
std::string DrawError(const std::string &body, const TWorkLimits &limits, TWorkUse *use = nullptr) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(Doc(body)));
    reader.fBudget.SetLimits(limits);
    TPictura img(100, 100);
    std::string error;
    try {
        reader.DrawImage(img, true);
    } catch (const EVexaError &e) {
        error = e.what();
    }
    if (use)
        *use = reader.LastDrawUse();
    return error;
}

/// Ten uses of ten uses of ... `levels` deep of the element with id l0.
std::string Fanout(const std::string &leaf, int levels) {
    std::string s = "<defs>" + leaf;
    for (int level = 1; level <= levels; ++level) {
        s += "<g id='l" + std::to_string(level) + "'>";
        for (int i = 0; i < 10; ++i)
            s += "<use xlink:href='#l" + std::to_string(level - 1) + "' x='" + std::to_string(i) +
                 "'/>";
        s += "</g>";
    }
    return s + "</defs><use xlink:href='#l" + std::to_string(levels) + "'/>";
}

/// An SVG picture of `circles` circles in a data URL.
std::string PictureUrl(int circles) {
    std::string inner = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">" +
                        Repeat("<circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"green\"/>", circles) +
                        "</svg>";
    std::string url = "data:image/svg+xml,";
    for (char c : inner)
        url += c == '#' ? std::string("%23") : c == '<' ? std::string("%3C") : std::string(1, c);
    return url;
}

/// A data URL of a black and white BMP image of `side` x `side` pixels
/// (a few bytes a row, four bytes a pixel once decoded).
std::string BitmapUrl(int side) {
    std::string bmp;
    auto put = [&bmp](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp += char((v >> (8 * i)) & 0xFF);
    };
    const uint32_t row = uint32_t((side + 31) / 32 * 4), offset = 14 + 40 + 8;
    bmp += "BM";
    put(offset + row * uint32_t(side), 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(uint32_t(side), 4);
    put(uint32_t(side), 4);
    put(1, 2);
    put(1, 2); // one bit a pixel
    put(0, 4);
    put(row * uint32_t(side), 4);
    put(2835, 4);
    put(2835, 4);
    put(2, 4);
    put(0, 4);
    put(0, 4);          // black
    put(0x00FFFFFF, 4); // white
    bmp.append(size_t(row) * size_t(side), '\x55');
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "data:image/bmp,";
    for (unsigned char c : bmp) {
        url += '%';
        url += kHex[c >> 4];
        url += kHex[c & 15];
    }
    return url;
}

TEST(WorkBudget, ImagesAreDecodedWhenDrawnWithinTheMemoryLimit) {
    // A 600 x 600 image holds 1.44 MB decoded; the limit of a 100 x 100
    // picture is set to 1 MB. Hidden or out of sight, it is never decoded.
    const std::string url = BitmapUrl(600);
    TWorkLimits limits;
    limits.documentHeldBytes = 1000000;
    limits.heldBytesPerImageByte = 0;
    struct Case {
        const char *attrs;
        bool decoded;
    };
    for (const Case &c : {Case{"visibility='hidden'", false}, Case{"x='200'", false},
                          Case{"transform='translate(-300 0)'", false}, Case{"", true}}) {
        SCOPED_TRACE(c.attrs);
        TWorkUse use;
        const std::string error = DrawError(std::string("<image width='100' height='100' ") +
                                                c.attrs + " href='" + url + "'/>",
                                            limits, &use);
        if (c.decoded)
            EXPECT_EQ(error, "too complex: more than 1000000 bytes of decoded images");
        else
            EXPECT_EQ(error, "");
        EXPECT_EQ(use.decodedBytes, c.decoded ? 600 * 600 * 4 : 0);
    }
    // With room for it, it is drawn.
    limits.documentHeldBytes = 2000000;
    EXPECT_EQ(DrawError("<image width='100' height='100' href='" + url + "'/>", limits), "");
}

TEST(WorkBudget, EntityExpansionFailsAtOnceWithAClearMessage) {
    // Nine levels of ten references: a billion characters once expanded,
    // in text and in an attribute value.
    std::string decl = "<!DOCTYPE svg [<!ENTITY a0 'lol'>";
    for (int i = 1; i < 10; ++i)
        decl += "<!ENTITY a" + std::to_string(i) + " '" +
                Repeat("&a" + std::to_string(i - 1) + ";", 10) + "'>";
    decl += "]>";
    const std::string refused[] = {
        decl + "<svg><text>&a9;</text></svg>",
        decl + "<svg><text id='&a9;'/></svg>",
        decl + "<svg><g>" + Repeat("&a5;", 20) + "</g></svg>",
    };
    for (const auto &text : refused) {
        SCOPED_TRACE(text.substr(text.size() - 40));
        TSvgParser p;
        (void)p.LoadFromString(text);
        EXPECT_EQ(p.LimitError().rfind("too complex: entity references expand to more than", 0), 0u)
            << p.LimitError();
        // A fresh load of an ordinary document is not refused.
        ASSERT_TRUE(p.LoadFromString("<!DOCTYPE svg [<!ENTITY w '100'>]><svg width='&w;'/>"));
        EXPECT_EQ(p.LimitError(), "");
        EXPECT_EQ(p.svgTree->attribs.front().value, "100");
    }
    // Expansion up to the limit reads as before.
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString(decl + "<svg><g id='&a4;'/></svg>"));
    EXPECT_EQ(p.LimitError(), "");
    EXPECT_EQ(p.svgTree->childs.front()->attribs.front().value, Repeat("lol", 10000));
}

TEST(WorkBudget, EveryRouteCountsAgainstOneBudget) {
    struct Case {
        const char *name;
        std::string body;
        int64_t TWorkLimits::*limit;
        int64_t value;
        const char *message;
    };
    const std::string blurred = "<filter id='f'><feGaussianBlur stdDeviation='2'/></filter>"
                                "<rect id='l0' width='20' height='20' filter='url(#f)'/>";
    const Case cases[] = {
        {"use fan-out", Fanout("<rect id='l0' width='1' height='1'/>", 4),
         &TWorkLimits::elementDraws, 5000, "elements drawn"},
        {"filters behind use", Fanout(blurred, 2), &TWorkLimits::pixels, 500000,
         "pixels of layers, filters, images and painted shapes"},
        {"layers behind use", Fanout("<rect id='l0' width='50' height='50' opacity='0.5'/>", 2),
         &TWorkLimits::pixels, 100000, "pixels of layers, filters, images and painted shapes"},
        {"pattern tiles",
         "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>" +
             Fanout("<path id='l0' d='" + Repeat("M0 0L1 0L1 1z", 50) + "'/>", 2) +
             "</pattern><rect width='100' height='100' fill='url(#p)'/>",
         &TWorkLimits::pathPoints, 10000, "path points drawn"},
        {"markers",
         "<marker id='m' markerWidth='4' markerHeight='4'><path d='" + Repeat("M0 0L1 0L1 1z", 20) +
             "'/></marker><path marker-mid='url(#m)' d='M0 0" + Repeat("L50 50L0 0", 500) + "'/>",
         &TWorkLimits::pathPoints, 20000, "path points drawn"},
        {"nested pictures",
         "<image id='l0' width='10' height='10' xlink:href='" + PictureUrl(2000) + "'/>" +
             Fanout("", 0),
         &TWorkLimits::elementDraws, 1000, "elements drawn"},
        {"raster pictures behind use",
         Fanout("<image id='l0' width='50' height='50' xlink:href='data:image/bmp;base64,"
                "Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABACAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAIAA/w=="
                "'/>",
                3),
         &TWorkLimits::pixels, 1000000, "pixels of layers, filters, images and painted shapes"},
        {"glyphs", "<text y='20'>" + Repeat("abcdefghij ", 300) + "</text>", &TWorkLimits::glyphs,
         1000, "glyphs laid out"},
        {"fills behind use", Fanout("<rect id='l0' width='100' height='100'/>", 3),
         &TWorkLimits::pixels, 1000000, "pixels of layers, filters, images and painted shapes"},
        {"pattern fills",
         "<pattern id='p' width='3' height='3' patternUnits='userSpaceOnUse'><rect width='1' "
         "height='1'/></pattern>" +
             Repeat("<rect width='100' height='100' fill='url(#p)'/>", 20),
         &TWorkLimits::pixels, 1000000, "pixels of layers, filters, images and painted shapes"},
        {"markers filling the picture",
         "<marker id='m' markerUnits='userSpaceOnUse' markerWidth='200' markerHeight='200' "
         "refX='100' refY='100'><rect width='200' height='200'/></marker><path "
         "marker-mid='url(#m)' d='M0 0" +
             Repeat("L50 50L0 0", 1000) + "'/>",
         &TWorkLimits::pixels, 1000000, "pixels of layers, filters, images and painted shapes"},
        {"convolution taps",
         "<filter id='c'><feConvolveMatrix order='16' kernelMatrix='" + Repeat("1 ", 256) +
             "'/></filter><rect width='100' height='100' filter='url(#c)'/>",
         &TWorkLimits::pixels, 1000000, "pixels of layers, filters, images and painted shapes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TWorkLimits limits;
        limits.*c.limit = c.value;
        if (c.limit == &TWorkLimits::pixels)
            limits.pixelsPerImagePixel = 0;
        const std::string error = DrawError(c.body, limits);
        EXPECT_EQ(
            error.rfind("too complex: more than " + std::to_string(c.value) + " " + c.message, 0),
            0u)
            << error;
        // The default limits draw the same document.
        EXPECT_EQ(DrawError(c.body, TWorkLimits{}), "");
    }
}

TEST(WorkBudget, APictureDrawnManyTimesIsDrawnOnce) {
    // A hundred uses of one SVG picture drawn as pixels: its own elements are
    // drawn once and the bitmap reused. (Drawn as vectors, each use draws the
    // picture through the combined transform and counts into the budget.)
    const std::string body = "<defs><image id='p' width='10' height='10' "
                             "image-rendering='pixelated' xlink:href='" +
                             PictureUrl(50) + "'/></defs>" + Repeat("<use xlink:href='#p'/>", 100);
    TWorkUse use;
    ASSERT_EQ(DrawError(body, TWorkLimits{}, &use), "");
    EXPECT_GT(use.elementDraws, 150);
    EXPECT_LT(use.elementDraws, 300);
}

TEST(WorkBudget, AFanOutEndsBeforeTheDrawingThatCannotFit) {
    // Ten uses of ten uses of ten blurred rectangles. Once a group has been
    // drawn, the next use of it is refused when its work no longer fits,
    // before any of it is done: the work done at the refusal stays near one
    // group's, not the whole limit's.
    const std::string blurred = "<filter id='f'><feGaussianBlur stdDeviation='2'/></filter>"
                                "<rect id='l0' width='20' height='20' filter='url(#f)'/>";
    const std::string body = Fanout(blurred, 3);
    TWorkUse whole;
    ASSERT_EQ(DrawError(body, TWorkLimits{}, &whole), "");
    TWorkLimits limits;
    limits.pixelsPerImagePixel = 0;
    limits.pixels = whole.pixels * 15 / 100; // one and a half groups of a hundred
    TWorkUse use;
    const std::string error = DrawError(body, limits, &use);
    EXPECT_EQ(error.rfind("too complex: more than " + std::to_string(limits.pixels) +
                              " pixels of layers, filters, images and painted shapes",
                          0),
              0u)
        << error;
    EXPECT_LT(use.pixels, whole.pixels * 11 / 100);
    EXPECT_LT(use.elementDraws, whole.elementDraws * 11 / 100);
    // A document that fits draws as before.
    limits.pixels = whole.pixels;
    EXPECT_EQ(DrawError(body, limits), "");
}

TEST(WorkBudget, PixelLimitGrowsWithTheImageAndTheFactor) {
    TWorkLimits limits;
    limits.pixels = 1000;
    limits.pixelsPerImagePixel = 4;
    TWorkBudget budget(limits);
    budget.Reset(100); // the fixed limit is larger
    budget.CountPixels(1000);
    EXPECT_THROW(budget.CountPixels(1), EVexaError);
    budget.Reset(1000); // four times the image
    budget.CountPixels(4000);
    EXPECT_THROW(budget.CountPixels(1), EVexaError);

    const TWorkLimits defaults = DefaultWorkLimits();
    SetWorkLimitFactor(4);
    EXPECT_EQ(DefaultWorkLimits().glyphs, defaults.glyphs * 4);
    EXPECT_EQ(DefaultWorkLimits().pixels, defaults.pixels * 4);
    SetWorkLimitFactor(1);
    EXPECT_EQ(DefaultWorkLimits().elementDraws, defaults.elementDraws);
}

TEST(WorkBudget, AFilterOverALargePictureIsDrawnOrRefusedNeverDropped) {
    // A blurred square filling a picture of more than 2^23 pixels is drawn;
    // with too little memory for its filter images the document is refused
    // with the limit named, never drawn without the square.
    const std::string doc = Doc("<filter id='f'><feGaussianBlur stdDeviation='1'/></filter>"
                                "<rect width='100' height='100' fill='teal' filter='url(#f)'/>");
    for (const int64_t memory : {int64_t(0), int64_t(64) << 20}) {
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString(doc));
        TWorkLimits limits = DefaultWorkLimits();
        if (memory)
            limits.heldBytes = memory;
        reader.fBudget.SetLimits(limits);
        TPictura img(3000, 3000);
        std::string error;
        try {
            reader.DrawImage(img, true);
        } catch (const EVexaError &e) {
            error = e.what();
        }
        if (memory) {
            EXPECT_EQ(error.rfind("too complex: more than " + std::to_string(memory) + " bytes", 0),
                      0u)
                << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(img.GetPixel(1500, 1500) >> 24, 255u);
        }
    }
}

TEST(WorkBudget, NestedOpacityGroupsHoldOneLayer) {
    // Sixty groups, each with opacity and nothing but the next group: one
    // layer, its alpha the product of theirs (0.99^60 of 255 is 139.5).
    const std::string body =
        Repeat("<g opacity='0.99'>", 60) + "<rect width='100' height='100'/>" + Repeat("</g>", 60);
    TWorkLimits limits;
    limits.heldBytes = 2 * 100 * 100 * 4; // two layers of the picture
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(Doc(body)));
    reader.fBudget.SetLimits(limits);
    TPictura img(100, 100);
    ASSERT_NO_THROW(reader.DrawImage(img, true));
    EXPECT_NEAR(double(img.GetPixel(50, 50) >> 24), 139.5, 1.0);

    // A group with a second child keeps its own layer: the square seen
    // through both opacities, the circle through the outer one only.
    TSvgReader two;
    ASSERT_TRUE(two.LoadFromString(
        Doc("<g opacity='0.5'><g opacity='0.5'><rect width='50' height='100'/></g>"
            "<rect x='50' width='50' height='100'/></g>")));
    TPictura both(100, 100);
    two.DrawImage(both, true);
    EXPECT_NEAR(double(both.GetPixel(25, 50) >> 24), 64, 1.0);
    EXPECT_NEAR(double(both.GetPixel(75, 50) >> 24), 128, 1.0);
}

TEST(WorkBudget, PathDataPastTheLimitRefusesTheDocument) {
    // Points of path data are counted as they are read, a path of many
    // points stopping the read at the limit rather than after it.
    const int64_t limit = kMaxPathPointsRead;
    for (const std::string &attr :
         {std::string("<path d='M0 0"), std::string("<polyline points='0 0")}) {
        SCOPED_TRACE(attr);
        std::string body = attr;
        body.reserve(size_t(limit) * 4 + 100);
        for (int64_t i = 0; i <= limit; ++i)
            body += " 1 1";
        body += "'/>";
        TSvgReader reader;
        reader.LoadFromString(Doc(body));
        EXPECT_EQ(reader.Parser().LimitError(),
                  "too complex: more than " + std::to_string(limit) + " points of path data read");
    }
    TSvgReader small;
    ASSERT_TRUE(small.LoadFromString(Doc("<path d='M0 0" + Repeat(" 1 1", 1000) + "'/>")));
    EXPECT_EQ(small.Parser().LimitError(), "");
}

TEST(WorkBudget, LimitsThatLeaveSomethingOutSaySo) {
    // Ten patterns, each painting with the next: the deepest are not drawn,
    // and the document's notes say why.
    std::string patterns;
    for (int i = 0; i < 10; ++i)
        patterns += "<pattern id='p" + std::to_string(i) +
                    "' width='1' height='1'><rect width='50' height='50' fill='" +
                    (i < 9 ? "url(#p" + std::to_string(i + 1) + ")" : std::string("green")) +
                    "'/></pattern>";
    TSvgReader reader;
    ASSERT_TRUE(
        reader.LoadFromString(Doc(patterns + "<rect width='100' height='100' fill='url(#p0)'/>")));
    TPictura img(100, 100);
    reader.DrawImage(img, true);
    EXPECT_EQ(reader.LimitNotes(),
              std::vector<std::string>{"patterns nested more than " +
                                       std::to_string(kMaxPatternDepth) + " deep are not drawn"});
    // A document within the limits has none.
    TSvgReader plain;
    ASSERT_TRUE(plain.LoadFromString(Doc("<rect width='10' height='10'/>")));
    plain.DrawImage(img, true);
    EXPECT_TRUE(plain.LimitNotes().empty());
}

TEST(WorkBudget, ColourBitmapGlyphsCountTheirPixels) {
    // An emoji over most of the picture: its pixels are placed as an
    // image's are and count so; a thousand of them through use are refused.
    TWorkUse use;
    const std::string body =
        "<text font-family='Noto Color Emoji' font-size='90' y='90'>\xF0\x9F\x98\x80</text>";
    ASSERT_EQ(DrawError(body, TWorkLimits{}, &use), "");
    if (use.pixels == 0)
        GTEST_SKIP() << "no colour bitmap font";
    EXPECT_GT(use.pixels, int64_t(60) * 60 * kPlacedImagePixelWeight);
    TWorkLimits limits;
    limits.pixels = use.pixels * 10;
    limits.pixelsPerImagePixel = 0;
    EXPECT_EQ(DrawError(Fanout("<g id='l0'>" + body + "</g>", 3), limits).rfind("too complex", 0),
              0u);
}

} // namespace
} // namespace vexa
