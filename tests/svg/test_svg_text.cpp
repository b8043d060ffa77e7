// Text drawing: layout per drawing context, paint order, font matching and
// the fallback from a damaged font file. Uses the installed Liberation fonts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/font_choices.h"
#include "svg/vexa_svg_reader.h"
#include "text/vexa_text_shaper.h"

namespace vexa {
namespace {

constexpr TColor32 kRed = 0xFFFF0000;

TPictura Render(const std::string &body, int size = 40) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "viewBox='0 0 40 40' font-family='Liberation Sans'>" +
        body + "</svg>"));
    TPictura img(size, size);
    reader.DrawImage(img, true);
    return img;
}

/// Rows holding ink in the columns [x0, x1).
int InkHeight(const TPictura &img, int x0, int x1) {
    int top = img.Height(), bottom = -1;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = x0; x < x1; ++x)
            if ((img.GetPixel(x, y) >> 24) > 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return bottom < top ? 0 : bottom - top + 1;
}

int CountNear(const TPictura &img, TColor32 color) {
    int n = 0;
    for (TColor32 c : img.Pixels()) {
        const int dr = int((c >> 16) & 255) - int((color >> 16) & 255);
        const int dg = int((c >> 8) & 255) - int((color >> 8) & 255);
        const int db = int(c & 255) - int(color & 255);
        n += (c >> 24) > 200 && std::abs(dr) < 40 && std::abs(dg) < 40 && std::abs(db) < 40;
    }
    return n;
}

TEST(SvgText, ATextUsedTwiceIsLaidOutForEachFontSize) {
    // One text element drawn through two uses with different font sizes:
    // the second drawing must not reuse the first one's glyphs.
    const TPictura img = Render("<defs><text id='t' y='30'>I</text></defs>"
                                "<use href='#t' x='2' font-size='8'/>"
                                "<use href='#t' x='22' font-size='24'/>");
    const int small = InkHeight(img, 0, 20), large = InkHeight(img, 20, 40);
    EXPECT_GT(small, 3);
    EXPECT_GT(large, 2 * small);
}

TEST(SvgText, StrokeIsPaintedOverTheFillUnlessPaintOrderSaysOtherwise) {
    const std::string text = "<text x='8' y='34' font-size='36' fill='#00ff00' stroke='red' "
                             "stroke-width='3'";
    const TPictura normal = Render(text + ">I</text>");
    const TPictura strokeFirst = Render(text + " paint-order='stroke'>I</text>");
    // Over the fill the whole stroke shows; under it only its outer half.
    EXPECT_GT(CountNear(normal, kRed), CountNear(strokeFirst, kRed) + 20);
    EXPECT_GT(CountNear(strokeFirst, 0xFF00FF00), CountNear(normal, 0xFF00FF00));
}

TEST(SvgText, PositionListsAndAnchorsMoveTheGlyphs) {
    // "end" puts the text left of x, "start" right of it.
    const TPictura endImg =
        Render("<text x='20' y='30' font-size='16' text-anchor='end'>ab</text>");
    const TPictura startImg = Render("<text x='20' y='30' font-size='16'>ab</text>");
    EXPECT_GT(InkHeight(endImg, 0, 20), 0);
    EXPECT_EQ(InkHeight(endImg, 21, 40), 0);
    EXPECT_EQ(InkHeight(startImg, 0, 19), 0);
    EXPECT_GT(InkHeight(startImg, 20, 40), 0);
    // A dy on a tspan shifts the rest of the line down.
    const TPictura shifted =
        Render("<text x='2' y='15' font-size='12'>l<tspan dy='15'>l</tspan></text>");
    EXPECT_GT(InkHeight(shifted, 0, 40), 20);
}

TEST(SvgText, FaceMatchingFollowsCssOrder) {
    using rastrel::FontFace;
    std::vector<FontFace> faces(5);
    faces[0].weight = 100;
    faces[1].weight = 400;
    faces[2].weight = 700;
    faces[3].weight = 900;
    faces[4].weight = 400;
    faces[4].italic = true;
    struct Case {
        int weight;
        bool italic;
        int expected;
    } cases[] = {
        {400, false, 1}, {700, false, 2}, {600, false, 2}, {500, false, 1},
        {300, false, 0}, {800, false, 3}, {400, true, 4},  {700, true, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchFontFace(faces, c.weight, c.italic, 100), c.expected)
            << c.weight << (c.italic ? " italic" : "");
    EXPECT_EQ(MatchFontFace({}, 400, false, 100), -1);
}

/// A family whose only face is a damaged file; every other family is the
/// system's.
class DamagedFamilyFiles : public rastrel::FontFiles {
public:
    explicit DamagedFamilyFiles(std::string path) : fPath(std::move(path)) {}
    std::vector<rastrel::FontFace> FindFamily(const std::string &family) const override {
        if (family == "Damaged") {
            rastrel::FontFace f;
            f.path = fPath;
            f.family = family;
            return {f};
        }
        return rastrel::SystemFontFiles().FindFamily(family);
    }

private:
    std::string fPath;
};

TEST(SvgText, ADamagedFontFallsBackToAnotherFont) {
    const auto path = std::filesystem::temp_directory_path() / "rastrel-damaged-font.ttf";
    {
        std::ofstream out(path, std::ios::binary);
        // An sfnt header that promises tables the file does not hold.
        const char bytes[] = "\x00\x01\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00glyf";
        out.write(bytes, sizeof bytes);
    }
    DamagedFamilyFiles files(path.string());
    TTextFonts fonts(files);
    TTextFontRequest request;
    request.families = {"Damaged", "Liberation Sans"};
    TTextFont *font = fonts.Match(request);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->Face().path, path.string());
    EXPECT_TRUE(font->HasGlyph('A'));
    std::filesystem::remove(path);
}

/// Families of real files under made-up names: "Sans" and "Serif" are
/// installed, "sans-serif" is the configuration's generic choice and every
/// unknown name's best stand-in is "Serif".
class ListedFamilyFiles : public rastrel::FontFiles {
public:
    std::vector<rastrel::FontFace> FindFamily(const std::string &family) const override {
        const char *path = family == "Sans" || family == "sans-serif"
                               ? "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
                           : family == "Serif"
                               ? "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"
                               : nullptr;
        if (!path)
            return {};
        rastrel::FontFace f;
        f.path = path;
        f.family = family;
        return {f};
    }
    std::string BestMatchFamily(const std::string &family) const override {
        return bestMatch && !family.empty() ? "Serif" : "";
    }
    bool bestMatch = true;
};

TEST(SvgText, AFamilyListFallsToTheStandardFontThenItsBestMatchThenToSansSerif) {
    ListedFamilyFiles files;
    if (files.FindFamily("Sans").empty() ||
        !std::filesystem::exists(files.FindFamily("Sans")[0].path))
        GTEST_SKIP() << "fonts-liberation missing";
    const rastrel::TFontChoices saved = rastrel::CurrentFontChoices();
    struct Case {
        std::vector<std::string> families;
        const char *standard; ///< the standard font chosen; empty: the default
        bool bestMatch;
        const char *family;
    } cases[] = {
        {{"Missing", "Sans", "Serif"}, "", true, "Sans"}, // the first installed name
        {{"Missing", "Serif"}, "", true, "Serif"},
        {{"Missing", "sans-serif"}, "", true, "sans-serif"}, // a generic name in the list
        {{"Missing", "Also missing"}, "Sans", true, "Sans"}, // the standard font
        {{}, "Sans", true, "Sans"},
        {{"Missing", "Also missing"}, "", true, "Serif"}, // the standard font's best match
        {{"Missing"}, "", false, "sans-serif"},           // nothing matches at all
        {{}, "", false, "sans-serif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.families.empty() ? std::string("(none)") : c.families.front());
        rastrel::TFontChoices choices;
        choices.standardFamily = c.standard;
        rastrel::SetFontChoices(choices);
        files.bestMatch = c.bestMatch;
        TTextFonts fresh(files);
        TTextFontRequest request;
        request.families = c.families;
        TTextFont *font = fresh.Match(request);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Face().family, c.family);
    }
    rastrel::SetFontChoices(saved);
}

TEST(SvgText, TextInAnUninstalledFamilyDrawsInTheStandardFont) {
    // The face of text without a family; an unknown family must draw the
    // same glyphs at the same size and place.
    TTextFont *standard = TextFonts().Match({});
    ASSERT_NE(standard, nullptr);
    const std::string text = "<text x='2' y='30' font-size='20' fill='red'>Ab</text>";
    auto draw = [&](const std::string &family) {
        return Render("<g font-family=\"" + family + "\">" + text + "</g>");
    };
    const TPictura unknown = draw("Brooklyn Kid");
    const TPictura expected = draw(standard->Face().family);
    EXPECT_GT(CountNear(unknown, kRed), 40);
    EXPECT_EQ(unknown.Pixels(), expected.Pixels());
    // Every generic name and the common names of other systems draw text;
    // a list whose first name is unknown takes its next name.
    for (const char *family : {"serif", "sans-serif", "monospace", "cursive", "fantasy",
                               "system-ui", "Helvetica", "Segoe UI", "Verdana", "SANS-SERIF"}) {
        SCOPED_TRACE(family);
        EXPECT_GT(CountNear(draw(family), kRed), 40);
    }
    EXPECT_EQ(draw("Brooklyn Kid, Liberation Serif").Pixels(), draw("Liberation Serif").Pixels());
}

TEST(SvgText, CharactersNoFontHasAreNoted) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 "
                                      "40'><text y='30'>a&#x10FFFD;b&#x10FFFD;&#x10FFFC;</text>"
                                      "</svg>"));
    TPictura img(40, 40);
    reader.DrawImage(img, true);
    EXPECT_EQ(reader.MissingChars(), U"\U0010FFFD\U0010FFFC");
    // The text around them still draws.
    EXPECT_GT(InkHeight(img, 0, 40), 0);
    ASSERT_TRUE(reader.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg'/>"));
    EXPECT_TRUE(reader.MissingChars().empty());
}

TEST(SvgText, ShapingKernsAndFallsBackPerCharacter) {
    TTextFontRequest request;
    request.families = {"Liberation Sans"};
    TTextFont *font = TextFonts().Match(request);
    ASSERT_NE(font, nullptr);
    const std::u32string av = U"AV";
    double kerned = 0, plain = 0;
    for (const TShapedGlyph &g : font->Shape(av, 0, 2, {}))
        kerned += g.xAdvance;
    TShapeOptions noKern;
    noKern.kerning = false;
    for (const TShapedGlyph &g : font->Shape(av, 0, 2, noKern))
        plain += g.xAdvance;
    EXPECT_LT(kerned, plain);
    // Liberation Sans has no Arabic; another installed font takes the letter.
    const char32_t alef = 0x0627;
    ASSERT_FALSE(font->HasGlyph(alef));
    TTextFont *fallback = TextFonts().FallbackFor(alef, font);
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->HasGlyph(alef));
}

TEST(SvgText, CurrentColorIsTheColourOfTheSpanThatPaints) {
    // The fill is inherited as the keyword and takes each span's colour; a
    // colour read later in the document does not reach the text.
    const TPictura img = Render("<g fill='currentColor' color='#f00' font-size='30'>"
                                "<text x='2' y='30' color='#0f0'>I<tspan color='#00f'>I</tspan>"
                                "</text></g><g color='#f00'/>");
    EXPECT_GT(CountNear(img, 0xFF00FF00), 20);
    EXPECT_GT(CountNear(img, 0xFF0000FF), 20);
    EXPECT_EQ(CountNear(img, 0xFFFF0000), 0);
}

} // namespace
} // namespace vexa
