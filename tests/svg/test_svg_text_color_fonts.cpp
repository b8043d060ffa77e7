// Colour glyphs drawn from the SVG documents of an OpenType `SVG ` table,
// by the engine's own SVG drawing. The font is built by the test.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../text/font_builder.h"
#include "platform/font_choices.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {
namespace {

/// An `SVG ` table of one document for the glyphs [first, last].
fontbuild::Bytes SvgTable(uint16_t first, uint16_t last, const std::string &doc) {
    fontbuild::Writer w;
    w.U16(0);  // version
    w.U32(10); // the document list, after this header
    w.U32(0);
    w.U16(1); // one record
    w.U16(first);
    w.U16(last);
    w.U32(2 + 12); // the document, after the list
    w.U32(uint32_t(doc.size()));
    w.b.insert(w.b.end(), doc.begin(), doc.end());
    return w.b;
}

std::string Gzipped(const std::string &text) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

int CountColor(const TPictura &img, TColor32 color) {
    int n = 0;
    for (TColor32 c : img.Pixels())
        n += c == color;
    return n;
}

TEST(TextColorFonts, SvgGlyphsDrawTheirDocuments) {
    // "A" is a triangle outline; its SVG picture is a green box of the
    // glyph's width and height above the baseline, and a blue bar under it
    // that uses the document's own definitions.
    const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg'><defs><rect id='bar' "
                            "width='500' height='100' fill='#0000ff'/></defs>"
                            "<rect id='glyph2' x='0' y='-700' width='500' height='700' "
                            "fill='#00ff00'/><use id='glyph3' href='#bar'/></svg>";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rastrel-svg-glyphs-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char *family;
        std::string stored; ///< the document as the table holds it
    } cases[] = {{"Rastrel SVG Glyphs", doc}, {"Rastrel Gzip SVG Glyphs", Gzipped(doc)}};
    rastrel::TFontChoices choices;
    for (const Case &c : cases) {
        fontbuild::TestFont font = fontbuild::InstallableFont(c.family);
        font.replace["SVG "] = SvgTable(fontbuild::gA, fontbuild::gV, c.stored);
        font.cmap12.push_back({0x1F600, 0x1F600, fontbuild::gA}); // an emoji
        const fontbuild::Bytes bytes = font.Build();
        const std::filesystem::path path = dir / (std::string(c.family) + ".ttf");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        choices.fontFiles.push_back(path.string());
    }
    const rastrel::TFontChoices saved = rastrel::CurrentFontChoices();
    rastrel::SetFontChoices(choices);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        // 100 px per 1000 font units: "A" from x = 10, its box 50 x 70 px
        // above the baseline at y = 80; "V" (glyph 3) the bar below it.
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString(
            std::string("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                        "<text x='10' y='80' font-size='100' fill='red' font-family='") +
            c.family + "'>AV</text></svg>"));
        TPictura img(200, 100);
        reader.DrawImage(img, true);
        EXPECT_EQ(CountColor(img, 0xFF00FF00), 50 * 70);
        EXPECT_EQ(img.GetPixel(12, 12), 0xFF00FF00u); // outside the triangle
        EXPECT_EQ(CountColor(img, 0xFF0000FF), 50 * 10);
        EXPECT_EQ(img.GetPixel(72, 85), 0xFF0000FFu);
        EXPECT_EQ(CountColor(img, 0xFFFF0000), 0); // no outline in the text's fill
        // An emoji the text's font draws in colour is not taken from
        // another colour font.
        ASSERT_TRUE(reader.LoadFromString(
            std::string("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                        "<text x='10' y='80' font-size='100' font-family='") +
            c.family + "'>&#x1F600;</text></svg>"));
        TPictura emoji(200, 100);
        reader.DrawImage(emoji, true);
        EXPECT_EQ(CountColor(emoji, 0xFF00FF00), 50 * 70);
    }
    rastrel::SetFontChoices(saved);
    std::filesystem::remove_all(dir);
}

TEST(TextColorFonts, AnSvgGlyphWhoseDocumentUsesItselfEnds) {
    // The glyph's document draws text in the same glyph; the inner one
    // draws nothing, the outer one its box.
    const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg'><g id='glyph2'>"
                            "<rect y='-700' width='500' height='700' fill='#00ff00'/>"
                            "<text font-family='Rastrel Nested SVG Glyphs' font-size='700' "
                            "fill='red'>AAA</text></g></svg>";
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("rastrel-nested-svg-glyphs-" + std::to_string(getpid()) + ".ttf");
    fontbuild::TestFont font = fontbuild::InstallableFont("Rastrel Nested SVG Glyphs");
    font.replace["SVG "] = SvgTable(fontbuild::gA, fontbuild::gA, doc);
    const fontbuild::Bytes bytes = font.Build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    const rastrel::TFontChoices saved = rastrel::CurrentFontChoices();
    rastrel::TFontChoices choices;
    choices.fontFiles = {path.string()};
    rastrel::SetFontChoices(choices);
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'><text x='10' y='80' "
        "font-size='100' font-family='Rastrel Nested SVG Glyphs'>A</text></svg>"));
    TPictura img(200, 100);
    reader.DrawImage(img, true);
    EXPECT_EQ(CountColor(img, 0xFF00FF00), 50 * 70);
    EXPECT_EQ(CountColor(img, 0xFFFF0000), 0);
    rastrel::SetFontChoices(saved);
    std::filesystem::remove(path);
}

} // namespace
} // namespace vexa
