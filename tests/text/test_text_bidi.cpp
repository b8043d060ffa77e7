// Bidirectional levels of paragraphs with spans of unicode-bidi values,
// worked out by hand from the rules of the Unicode bidirectional algorithm.
#include "text/vexa_text_shaper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexa;

namespace {

TBidiParagraph Paragraph(bool rtl, bool firstStrong, std::vector<TBidiSpan> spans = {}) {
    TBidiParagraph p;
    p.rtl = rtl;
    p.firstStrong = firstStrong;
    p.spans = std::move(spans);
    return p;
}

struct BidiCase {
    const char *name;
    std::u32string text;
    TBidiParagraph paragraph;
    std::vector<uint8_t> levels;
    bool baseRtl;
};

TEST(BidiLevels, SpansOfUnicodeBidiSetTheLevelsOfTheirCharacters) {
    // "א b ב" in a left-to-right paragraph: the Latin letter between two
    // Hebrew ones shows every way a span can hold it.
    const std::u32string aleph_b_bet = U"\u05D0 b \u05D1";
    const TBidiSpan onB{2, 3, bkNormal, false};
    auto with = [&](TBidiKind kind, bool rtl) {
        TBidiSpan s = onB;
        s.kind = kind;
        s.rtl = rtl;
        return Paragraph(false, false, {s});
    };
    const std::vector<BidiCase> cases = {
        // The blanks take the direction of the paragraph between R and L.
        {"no span", aleph_b_bet, Paragraph(false, false), {1, 0, 0, 0, 1}, false},
        {"normal span", aleph_b_bet, with(bkNormal, true), {1, 0, 0, 0, 1}, false},
        // An embedding raises its content; the blanks see its left-to-right
        // edges.
        {"embed ltr", aleph_b_bet, with(bkEmbed, false), {1, 0, 2, 0, 1}, false},
        // An isolate is one neutral to the text around it: the blanks lie
        // between two R and turn right to left.
        {"isolate ltr", aleph_b_bet, with(bkIsolate, false), {1, 1, 2, 1, 1}, false},
        // FSI: the first strong character (b) decides, not the span's
        // direction.
        {"plaintext", aleph_b_bet, with(bkPlaintext, true), {1, 1, 2, 1, 1}, false},
        // An override makes b right to left and the edges with it; an
        // isolate-override opens its override inside the isolate, one
        // level up.
        {"override rtl", aleph_b_bet, with(bkOverride, true), {1, 1, 1, 1, 1}, false},
        {"isolate-override rtl",
         aleph_b_bet,
         with(bkIsolateOverride, true),
         {1, 1, 3, 1, 1},
         false},
        // Left-to-right override of Hebrew in a right-to-left paragraph.
        {"override ltr",
         U"\u05D0\u05D1\u05D2",
         Paragraph(true, false, {{0, 3, bkOverride, false}}),
         {2, 2, 2},
         true},
        // Two spans ending together close in the right order; the letter
        // after them is back in the paragraph.
        {"nested, closing together",
         U"x\u05D0\u05D1\u05D2",
         Paragraph(false, false, {{0, 3, bkEmbed, true}, {1, 3, bkOverride, false}}),
         {2, 2, 2, 1},
         false},
        // A character outside the basic plane (Phoenician, right to left)
        // before a span: its two UTF-16 units map back to one character.
        {"astral character",
         U"\U00010900a",
         Paragraph(false, false, {{1, 2, bkOverride, true}}),
         {1, 1},
         false},
        {"astral character, no span", U"\U00010900a", Paragraph(false, false), {1, 0}, false},
        // plaintext on the paragraph: the first strong character decides.
        {"first strong rtl", U"\u05D0\u05D1 c", Paragraph(false, true), {1, 1, 1, 2}, true},
        // ... and without one, left to right whatever the direction.
        {"no strong character", U"12", Paragraph(true, true), {0, 0}, false},
        // Spans that are empty or reach past the text are left out.
        {"bad spans",
         U"ab",
         Paragraph(false, false, {{0, 5, bkOverride, true}, {1, 1, bkOverride, true}}),
         {0, 0},
         false},
    };
    for (const BidiCase &c : cases) {
        SCOPED_TRACE(c.name);
        bool baseRtl = !c.baseRtl;
        EXPECT_EQ(BidiLevels(c.text, c.paragraph, &baseRtl), c.levels);
        EXPECT_EQ(baseRtl, c.baseRtl);
    }
}

TEST(ScriptRuns, CommonCharactersTakeTheScriptAroundThem) {
    // An override can put Latin and Arabic on one level: each is shaped in
    // its own script, and blanks and punctuation go with the letters
    // before them (or after them at the start).
    const std::u32string text = U"\"ab \u0645\u0631! c";
    const std::vector<int32_t> s = ScriptRuns(text);
    ASSERT_EQ(s.size(), text.size());
    const int32_t latin = s[1];
    const int32_t arabic = s[4];
    EXPECT_NE(latin, arabic);
    const std::vector<int32_t> expected = {latin,  latin,  latin,  latin, arabic,
                                           arabic, arabic, arabic, latin};
    EXPECT_EQ(s, expected);
}

} // namespace
