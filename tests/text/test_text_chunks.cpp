// Chunks and line layout over the built test font at 20 px: "A" and "V"
// advance 12, the space 5, "AV" kerns to 22.4; line height 21.8, ascent 16.
#include "text/vexa_text_chunks.h"

#include "font_builder.h"

#include <gtest/gtest.h>

using namespace vexa;
using namespace fontbuild;

namespace {

// Each test gets its own reader and cache over the same built font, so changes to one test's
// objects cannot reach another test.
class ChunksTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Bytes b = StandardFont().Build();
        ASSERT_TRUE(reader.LoadFromBytes(b.data(), b.size()));
    }
    TFontReader reader;
    // The cache holds the reader's address, so it is declared after the reader and destroyed
    // before it. It is built while the reader is still empty; SetUp loads the font afterwards.
    TFontCache cache{&reader, 20};
};

// What one chunk should hold. A chunk that is neither blank nor newline is expected to be text,
// with one outline entry per character.
struct ExpectedChunk {
    std::u16string text;
    bool blank, newline;
    double width;
};

// The sizes are compared first because the loop indexes both paths. A failed ASSERT_EQ leaves this
// helper only, not the test that called it.
void ExpectPathNear(const TPathD &actual, const TPathD &expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].X, expected[i].X, 1e-9) << "point " << i;
        EXPECT_NEAR(actual[i].Y, expected[i].Y, 1e-9) << "point " << i;
    }
}

// The triangle of the glyph "A" at 20 px with its origin at (x, y) on the baseline. Y grows
// downwards, so the apex lies at y - 14. The points keep the order of the glyph's outline, since
// ExpectPathNear compares them by index.
TPathD AAt(double x, double y) {
    return {{x, y}, {x + 10, y}, {x + 5, y - 14}};
}

} // namespace

TEST_F(ChunksTest, SetTextSplitsWordsSpacesAndLineBreaks) {
    struct Case {
        std::u16string text;
        std::vector<ExpectedChunk> chunks;
    };
    // Widths add up from the advances: "AA" is 2 x 12 = 24, two spaces are 2 x 5 = 10, and "AV" is
    // 22.4 through kerning instead of 24. A run of spaces makes one chunk; a line feed makes a
    // chunk of its own, as wide as one space.
    const Case cases[] = {
        {u"AA  AV",
         {{u"AA", false, false, 24}, {u"  ", true, false, 10}, {u"AV", false, false, 22.4}}},
        // Tabs and carriage returns vanish; the tab still ends a word.
        {u"A\tV\r\nAV ",
         {{u"A", false, false, 12},
          {u"V", false, false, 12},
          {u"\n", false, true, 5},
          {u"AV", false, false, 22.4},
          {u" ", true, false, 5}}},
        {u"  A", {{u"  ", true, false, 10}, {u"A", false, false, 12}}},
        {u"", {}},
    };
    for (const Case &c : cases) {
        // Copying the UTF-16 units into chars loses nothing here, as the texts are plain ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        TChunkedText t(c.text, 0xFF112233, 0xFF445566, &cache);
        ASSERT_EQ(t.GetCount(), int32_t(c.chunks.size()));
        for (int32_t i = 0; i < t.GetCount(); ++i) {
            const TTextChunk &ch = *t.GetChunk(i);
            const ExpectedChunk &e = c.chunks[size_t(i)];
            EXPECT_EQ(ch.fText, e.text);
            EXPECT_EQ(ch.index, i);
            EXPECT_EQ(ch.length, int32_t(e.text.size()));
            EXPECT_EQ(ch.IsBlankSpaces(), e.blank);
            EXPECT_EQ(ch.IsNewline(), e.newline);
            EXPECT_EQ(ch.IsText(), !e.blank && !e.newline);
            EXPECT_NEAR(ch.width, e.width, 1e-9);
            EXPECT_NEAR(ch.height, 21.8, 1e-9);
            EXPECT_NEAR(ch.ascent, 16, 1e-9);
            EXPECT_EQ(ch.glyphOffsets.size(), e.text.size() + 1);
            EXPECT_EQ(ch.arrayOfPaths.size(), ch.IsText() ? e.text.size() : 0u);
            // Blank and newline chunks carry zero colours whatever colours the text was given.
            EXPECT_EQ(ch.backColor, ch.IsText() ? 0xFF112233u : 0u);
            EXPECT_EQ(ch.fontColor, ch.IsText() ? 0xFF445566u : 0u);
        }
    }
    // Nothing happens without a cache.
    TChunkedText t(u"AV", 0, 0, &cache);
    t.SetText(u"A A A", nullptr);
    // "A A A" would make five chunks, so a count of one shows that the old "AV" was kept.
    EXPECT_EQ(t.GetCount(), 1);
}

TEST_F(ChunksTest, ChunkListEditingAndMisuse) {
    TChunkedText t(u"AV A", 0, 0, &cache);
    TTextChunk *first = t.InsertTextChunk(&cache, -5, 0, 0, u"V"); // clamped to 0
    EXPECT_EQ(first->index, 0);
    EXPECT_TRUE(first->IsFirst());
    EXPECT_EQ(t.GetChunk(1)->fText, u"AV");
    // Inserting at the front moves the later chunks up by one, and their stored index has to
    // follow.
    EXPECT_EQ(t.GetChunk(1)->index, 1);
    EXPECT_EQ(first->Next(), t.GetChunk(1));
    EXPECT_EQ(first->Prev(), nullptr);
    EXPECT_TRUE(t.LastChunk()->IsLast());
    EXPECT_EQ(t.LastChunk()->Next(), nullptr);
    EXPECT_EQ(t.GetText(), u"VAV A");
    t.AddSpaces(3, &cache);
    t.AddNewline(&cache);
    EXPECT_EQ(t.GetText(), u"VAV A   \n");
    t.DeleteChunk(0);
    // Deleting renumbers as well: the "AV" chunk moves from index 1 back to 0.
    EXPECT_EQ(t.GetChunk(0)->index, 0);
    EXPECT_EQ(t.GetText(), u"AV A   \n");

    // A chunk measured without a cache has one offset and no size.
    TTextChunk *bare = t.AddTextChunk(nullptr, u"A", 0, 0);
    EXPECT_EQ(bare->glyphOffsets, TArrayOfDouble{0.0});
    EXPECT_EQ(bare->width, 0);

    // The calls are wrapped in functions so that each runs inside the try block below and its
    // exact message can be compared.
    const std::pair<std::function<void()>, const char *> misuse[] = {
        {[&] { t.GetChunk(99); }, "TChunkedText: range error."},
        {[&] { t.GetChunk(-1); }, "TChunkedText: range error."},
        {[&] { t.AddTextChunk(&cache, u"", 0, 0); }, "TChunkedText: invalid chunk"},
        {[&] { t.AddSpaces(2, nullptr); }, "TChunkedText: invalid font error."},
    };
    for (const auto &[call, message] : misuse) {
        SCOPED_TRACE(message);
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EVexaError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST_F(ChunksTest, LinesBreakAtWordsWithoutTrailingSpaces) {
    TChunkedText t(u"AA AA AA", 0, 0, &cache);
    const TPageTextMetrics m = t.GetPageMetrics({0, 0, 60, 100});
    EXPECT_EQ(m.totalLines, 2);
    EXPECT_EQ(m.visibleLines, 2);
    EXPECT_EQ(m.startOfLineIdx, (TArrayOfInteger{0, 4}));
    ASSERT_EQ(m.lineWidths.size(), 2u);
    // The space after the second word fits but does not count.
    EXPECT_NEAR(m.lineWidths[0], 53, 1e-9);
    EXPECT_NEAR(m.lineWidths[1], 24, 1e-9);
    EXPECT_NEAR(m.justifyDeltas[0], 7, 1e-9); // (60 - 53) / 1 space
    EXPECT_EQ(m.justifyDeltas[1], 0);         // the last line is never stretched
    EXPECT_NEAR(m.lineHeight, 21.8, 1e-9);
    // One past the last chunk, index 4: the whole text has been laid out.
    EXPECT_EQ(m.nextStartPos, (TPoint{5, 0}));
    EXPECT_EQ(m.bounds, (TRect{0, 0, 60, 100}));
}

TEST_F(ChunksTest, WordsWiderThanALineBreakBetweenGlyphs) {
    TChunkedText t(u"AAAAAAA", 0, 0, &cache); // 84 px
    TPageTextMetrics m = t.GetPageMetrics({0, 0, 30, 200});
    EXPECT_EQ(m.totalLines, 4);
    // A line that starts inside a chunk is recorded as the negative index of its first glyph;
    // lineStarts gives the same place as a pair of chunk and glyph. Two glyphs (24) fit in 30 px
    // and three (36) do not, so seven glyphs make lines of 2, 2, 2 and 1.
    EXPECT_EQ(m.startOfLineIdx, (TArrayOfInteger{0, -2, -4, -6}));
    EXPECT_EQ(m.lineStarts, (std::vector<TPoint>{{0, 0}, {0, 2}, {0, 4}, {0, 6}}));
    EXPECT_EQ(m.lineWidths, (TArrayOfDouble{24, 24, 24, 12}));

    // Only the lines that fit the height are visible; layout resumes there.
    m = t.GetPageMetrics({0, 0, 30, 50});
    EXPECT_EQ(m.totalLines, 4);
    // Two lines need 43.6 of the 50 px and a third would need 65.4. The four glyphs shown make
    // glyph 4 the place to go on from.
    EXPECT_EQ(m.visibleLines, 2);
    EXPECT_EQ(m.nextStartPos, (TPoint{0, 4}));
    const TPathsD glyphs = t.GetTextGlyphs({0, 0, 30, 50}, taLeft, tvaTop, 0);
    ASSERT_EQ(glyphs.size(), 4u);
    ExpectPathNear(glyphs[2], AAt(0, 16 + 21.8)); // glyph 2 starts the second line

    // A line narrower than one glyph stops the layout.
    m = t.GetPageMetrics({0, 0, 11, 200});
    EXPECT_EQ(m.totalLines, 0);
    EXPECT_TRUE(t.GetTextGlyphs({0, 0, 11, 200}, taLeft, tvaTop, 0).empty());

    // Starting inside the word, the first line takes its remaining glyphs.
    m = t.GetPartialPageMetrics({0, 0, 30, 200}, {0, 3}, 0, {99, 0});
    // Four of the seven glyphs are left from glyph 3 on, giving two lines of two that start at
    // glyphs 3 and 5.
    EXPECT_EQ(m.startOfLineIdx, (TArrayOfInteger{-3, -5}));
    EXPECT_EQ(m.lineWidths, (TArrayOfDouble{24, 24}));
    // A start beyond the chunk's glyphs is its end: nothing left to draw.
    EXPECT_TRUE(t.GetTextGlyphs({0, 0, 30, 200}, taLeft, tvaTop, 0, {0, 99}).empty());
    // The glyph part of the start is limited to the glyph count, so 99 becomes 7, one past the
    // last glyph of the word.
    EXPECT_EQ(t.GetPartialPageMetrics({0, 0, 30, 200}, {0, 99}, 0, {99, 0}).startPos,
              (TPoint{0, 7}));
}

TEST_F(ChunksTest, LineHeightGrowsWithTheTallestChunk) {
    TFontCache big(&reader, 40);
    TChunkedText t;
    t.AddTextChunk(&cache, u"A", 0, 0);
    t.AddNewline(&cache);
    t.AddTextChunk(&big, u"A", 0, 0);
    TPageTextMetrics m = t.GetPageMetrics({0, 0, 100, 50});
    // One line height serves the whole page: the 40 px chunk on the second line sets 2 x 21.8 =
    // 43.6 for the first line too.
    EXPECT_NEAR(m.lineHeight, 43.6, 1e-9);
    EXPECT_EQ(m.totalLines, 2);
    // The second line's bottom is 2 x 43.6, below 50.
    EXPECT_EQ(m.visibleLines, 1);
    // The line feed, chunk 1, belongs to the line it ends, so layout resumes at chunk 2.
    EXPECT_EQ(m.nextStartPos, (TPoint{2, 0}));
    // A fixed line height wins.
    m = t.GetPageMetrics({0, 0, 100, 50}, 20);
    EXPECT_EQ(m.lineHeight, 20);
    EXPECT_EQ(m.visibleLines, 2);
}

TEST_F(ChunksTest, GlyphsArePlacedInTheRectangle) {
    const TRect rec{10, 20, 210, 120};
    struct Case {
        const char *name;
        std::u16string text;
        TRect rect;
        TTextAlign align;
        TTextVAlign valign;
        size_t count;
        size_t probe;
        TPathD expected;
    };
    // Only the glyphs of words are counted. The first baseline is the top plus the ascent, 20 + 16
    // = 36, and the next is 21.8 lower at 57.8. After "AV" and a space, x is 10 + 22.4 + 5 = 37.4;
    // justifying adds 0.6 and gives 38.
    const Case cases[] = {
        {"top left", u"AV A", rec, taLeft, tvaTop, 3, 0, AAt(10, 36)},
        {"after a space", u"AV A", rec, taLeft, tvaTop, 3, 2, AAt(37.4, 36)},
        {"second line after a line feed", u"AV\nA", rec, taLeft, tvaTop, 3, 2, AAt(10, 57.8)},
        // "AV A" fills 39.4 of 40: the one space takes the other 0.6.
        {"justified", u"AV A AV", {10, 20, 50, 120}, taJustify, tvaTop, 5, 2, AAt(38, 36)},
        {"not justified", u"AV A AV", {10, 20, 50, 120}, taLeft, tvaTop, 5, 2, AAt(37.4, 36)},
        {"centred and right alignment stay left", u"A", rec, taCenter, tvaTop, 1, 0, AAt(10, 36)},
        {"middle", u"A", rec, taLeft, tvaMiddle, 1, 0, AAt(10, (100 - 21.8) / 2 + 36 - 1)},
        {"bottom", u"A", rec, taLeft, tvaBottom, 1, 0, AAt(10, 120 - 21.8 + 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TChunkedText t(c.text, 0, 0, &cache);
        const TPathsD glyphs = t.GetTextGlyphs(c.rect, c.align, c.valign, 0);
        ASSERT_EQ(glyphs.size(), c.count);
        ExpectPathNear(glyphs[c.probe], c.expected);
    }
    TChunkedText t(u"AV A", 0, 0, &cache);
    EXPECT_TRUE(t.GetTextGlyphs({0, 0, 200, 21}, taLeft, tvaTop, 0).empty()); // lower than a line
    EXPECT_TRUE(TChunkedText().GetTextGlyphs(rec, taLeft, tvaTop, 0).empty());
}

TEST_F(ChunksTest, ApplyNewFontRemeasuresEveryChunk) {
    TChunkedText t(u"AV A", 0, 0, &cache);
    TFontCache big(&reader, 40);
    t.ApplyNewFont(&big);
    // Both heights are in proportion to the font height: 22.4 at 20 px becomes 44.8 at 40 px.
    EXPECT_NEAR(t.GetChunk(0)->width, 44.8, 1e-9);
    EXPECT_NEAR(t.GetChunk(1)->width, 10, 1e-9);
    EXPECT_NEAR(t.GetChunk(2)->height, 43.6, 1e-9);
    EXPECT_EQ(t.GetChunk(2)->fFontCache, &big);
    // Outlines made earlier do not follow later height changes of a cache.
    const TPathD before = t.GetChunk(2)->arrayOfPaths.at(0).at(0);
    // The outline was copied beforehand, so one rebuilt at the new height would show as a
    // difference.
    big.SetFontHeight(10);
    EXPECT_EQ(t.GetChunk(2)->arrayOfPaths.at(0).at(0), before);
}
