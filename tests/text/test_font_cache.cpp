// The glyph cache and text along a path, over the built test font: 1000
// units per em at a height of 20 px gives a scale of 0.02, so "A" advances
// 12 px, the space 5 px, and the A-V pair kerns by -1.6 px.
#include "text/vexa_text.h"

#include "font_builder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vexa;
using namespace fontbuild;

namespace {

std::unique_ptr<TFontReader> Reader(const TestFont &f = StandardFont()) {
    auto r = std::make_unique<TFontReader>();
    const Bytes b = f.Build();
    EXPECT_TRUE(r->LoadFromBytes(b.data(), b.size()));
    return r;
}

void ExpectPathNear(const TPathD &actual, const TPathD &expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].X, expected[i].X, 1e-9) << "point " << i;
        EXPECT_NEAR(actual[i].Y, expected[i].Y, 1e-9) << "point " << i;
    }
}

} // namespace

TEST(FontCache, ScaleAndVerticalMetrics) {
    TestFont f = StandardFont();
    f.yMax = 900;  // above the ascent: Ascent takes the larger
    f.yMin = -150; // above -descent: Descent keeps 200
    auto r = Reader(f);
    TFontCache cache(r.get(), -20); // the height is taken as its absolute value
    EXPECT_TRUE(cache.IsValidFont());
    EXPECT_DOUBLE_EQ(cache.FontHeight(), 20);
    EXPECT_DOUBLE_EQ(cache.Scale(), 0.02);
    EXPECT_DOUBLE_EQ(cache.Ascent(), 18);
    EXPECT_DOUBLE_EQ(cache.Descent(), 4);
    EXPECT_DOUBLE_EQ(cache.LineGap(), 1.8);
    EXPECT_DOUBLE_EQ(cache.LineHeight(), 23.8);
    EXPECT_DOUBLE_EQ(cache.GetSpaceWidth(), 5);
    EXPECT_TRUE(cache.Kerning());
    EXPECT_TRUE(cache.InvertY());

    TFontCache empty;
    EXPECT_FALSE(empty.IsValidFont());
    EXPECT_DOUBLE_EQ(empty.Scale(), 1);
    EXPECT_DOUBLE_EQ(empty.LineHeight(), 0);
    EXPECT_EQ(empty.GetGlyphInfo('A'), nullptr);
    EXPECT_DOUBLE_EQ(empty.GetTextWidth(u"AV"), 0);
    EXPECT_DOUBLE_EQ(empty.GetSpaceWidth(), 0);
    EXPECT_TRUE(empty.GetTextOutline(0, 0, u"AV").empty());
}

TEST(FontCache, OutlinesAreScaledFlippedAndKeptUntilTheHeightChanges) {
    auto r = Reader();
    TFontCache cache(r.get(), 20);
    const PGlyphInfo a = cache.GetGlyphInfo('A');
    ASSERT_NE(a, nullptr);
    ExpectPathNear(a->paths.at(0), {{0, 0}, {10, 0}, {5, -14}});
    EXPECT_EQ(cache.GetGlyphInfo('A'), a); // the cached entry, not a reload
    cache.GetGlyphInfo('V');
    cache.GetGlyphInfo(' ');
    EXPECT_EQ(cache.GetGlyphInfo('A'), a); // still found after the list grew

    cache.SetInvertY(false);
    ExpectPathNear(a->paths.at(0), {{0, 0}, {10, 0}, {5, 14}});
    cache.SetInvertY(true);

    cache.SetFontHeight(20);
    EXPECT_EQ(cache.GetGlyphInfo('A'), a);
    cache.SetFontHeight(40);
    ExpectPathNear(cache.GetGlyphInfo('A')->paths.at(0), {{0, 0}, {20, 0}, {10, -28}});
    EXPECT_DOUBLE_EQ(cache.GetSpaceWidth(), 10);
}

TEST(FontCache, OffsetsWidthsAndKerning) {
    auto r = Reader();
    TFontCache cache(r.get(), 20);
    struct Case {
        const char16_t *text;
        bool kerning;
        double spacing;
        std::vector<double> offsets;
    };
    const Case cases[] = {
        {u"AV", true, 0, {0, 10.4, 22.4}},
        {u"AV", false, 0, {0, 12, 24}},
        {u"VA", true, 0, {0, 10.8, 22.8}},
        {u"AVA", true, 0, {0, 10.4, 21.2, 33.2}},
        {u"AV", true, 2, {0, 12.4, 24.4}},
        {u"A o", true, 0, {0, 12, 17, 23}}, // no pair across the space
        {u"Ao", true, 0, {0, 12.2, 18.2}},  // a positive pair
        {u"", true, 3, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) +
                     (c.kerning ? " kerned" : " plain"));
        cache.SetKerning(c.kerning);
        const TArrayOfDouble off = cache.GetGlyphOffsets(c.text, c.spacing);
        ASSERT_EQ(off.size(), c.offsets.size());
        for (size_t i = 0; i < off.size(); ++i)
            EXPECT_NEAR(off[i], c.offsets[i], 1e-9) << i;
        if (c.spacing == 0) {
            EXPECT_NEAR(cache.GetTextWidth(c.text), c.offsets.back(), 1e-9);
        }
    }
}

TEST(FontCache, CodePointsCombineOnlyRealSurrogatePairs) {
    struct Case {
        std::u16string text;
        TArrayOfCardinal expected;
    };
    const Case cases[] = {
        {u"a\U0001F600b", {'a', 0x1F600, 'b'}},
        {u"\U0010FFFF", {0x10FFFF}},
        {std::u16string{u'x', char16_t(0xD83D)}, {'x', 0xD83D}}, // high half at the end
        {std::u16string{char16_t(0xDE00), u'y'}, {0xDE00, 'y'}}, // low half alone
        {std::u16string{char16_t(0xD83D), u'z'}, {0xD83D, 'z'}}, // high half, no low
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(TFontCache::GetTextCodePoints(c.text), c.expected);
    }
    // One code point, one glyph, one offset step.
    auto r = Reader();
    TFontCache cache(r.get(), 20);
    EXPECT_EQ(cache.GetGlyphOffsets(u"A\U0001F600A").size(), 4u);
}

TEST(FontCache, TextOutlineWithUnderlineAndStrikeOut) {
    auto r = Reader();
    TFontCache cache(r.get(), 20);
    // Line height 21.8: decorations are 1.09 thick; the underline's top is
    // at y + (1.09 + 1) * 1.5, the strike-out's at y - 21.8 * 0.22.
    const double t = 21.8 * 0.05, under = 100 + (t + 1) * 1.5, strike = 100 - 21.8 * 0.22;
    double nextX = 0;
    TArrayOfDouble offsets;
    TArrayOfPathsD glyphs;
    ASSERT_TRUE(cache.BuildGlyphOutlines(u"AVA", 2, 10, 100, nextX, offsets, glyphs));
    EXPECT_NEAR(nextX, 43.2, 1e-9);
    ASSERT_EQ(glyphs.size(), 3u);
    // Offsets are taken before the kerning is applied to the pen.
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_NEAR(offsets[1], 22, 1e-9);
    EXPECT_NEAR(offsets[3], 43.2, 1e-9);
    ExpectPathNear(glyphs[0].at(0), {{10, 100}, {20, 100}, {15, 86}});
    // The second glyph carries the underline of character 2 under its advance.
    ASSERT_EQ(glyphs[1].size(), 2u);
    ExpectPathNear(glyphs[1][1],
                   {{20.4, under}, {32.4, under}, {32.4, under + t}, {20.4, under + t}});

    cache.SetUnderlined(true);
    cache.SetStrikeOut(true);
    ASSERT_TRUE(cache.BuildGlyphOutlines(u"AVA", 2, 10, 100, nextX, offsets, glyphs));
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_EQ(glyphs[1].size(), 1u); // no per-character underline when all is underlined
    ExpectPathNear(glyphs[3].at(0),
                   {{10, under}, {43.2, under}, {43.2, under + t}, {10, under + t}});
    ExpectPathNear(glyphs[4].at(0),
                   {{10, strike}, {43.2, strike}, {43.2, strike + t}, {10, strike + t}});
    EXPECT_EQ(cache.GetTextOutline(10, 100, u"AVA").size(), 5u);
}

TEST(FontCache, ReaderChangesReachTheCache) {
    auto r = Reader();
    TFontCache cache(r.get(), 20);
    cache.GetGlyphInfo('A');
    // Reloading with another em size empties the cache and rescales.
    TestFont big = StandardFont();
    big.unitsPerEm = 2000;
    const Bytes b = big.Build();
    ASSERT_TRUE(r->LoadFromBytes(b.data(), b.size()));
    EXPECT_DOUBLE_EQ(cache.Scale(), 0.01);
    ExpectPathNear(cache.GetGlyphInfo('A')->paths.at(0), {{0, 0}, {5, 0}, {2.5, -7}});
    // A reader that goes away detaches itself.
    r.reset();
    EXPECT_EQ(cache.FontReader(), nullptr);
    EXPECT_FALSE(cache.IsValidFont());
    EXPECT_EQ(cache.GetGlyphInfo('A'), nullptr);
    EXPECT_DOUBLE_EQ(cache.Scale(), 1);
}

TEST(FontCache, NotificationFromAnotherReaderIsMisuse) {
    auto r = Reader();
    auto other = Reader();
    TFontCache cache(r.get(), 20);
    try {
        cache.ReceiveNotification(other.get(), inStateChange);
        FAIL() << "no error";
    } catch (const EVexaError &e) {
        EXPECT_STREQ(e.what(),
                     "TFontCache error: notification received from the wrong TFontReader");
    }
}

TEST(FontCache, MissingCharactersComeFromAnotherListedFont) {
    TFontManager manager(rastrel::SystemFontFiles());
    TFontReader *own = nullptr;
    TFontReader *other = nullptr;
    ASSERT_EQ(manager.AddFontReader(Reader(), own), lfrSuccess);
    // A second font, twice the em size, that has "Q" (its "A" outline) with
    // an advance of 1000 units and a kerning pair of its own.
    TestFont f = StandardFont();
    f.unitsPerEm = 2000;
    f.names = {{3, 1, "Other"}, {3, 4, "Other"}};
    f.cmap4.insert(f.cmap4.begin() + 2, Seg4{'Q', 'Q', int16_t(gA - 'Q'), {}});
    f.glyphs[gA].advance = 1000;
    f.kern.push_back({gA, gT, -500});
    std::sort(f.kern.begin(), f.kern.end(), [](const KernPair &a, const KernPair &b) {
        return a.left != b.left ? a.left < b.left : a.right < b.right;
    });
    ASSERT_EQ(manager.AddFontReader(Reader(f), other), lfrSuccess);

    TFontCache cache(own, 20);
    const uint64_t before = other->LastUsedTime();
    const PGlyphInfo q = cache.GetGlyphInfo('Q');
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->borrowed);
    EXPECT_GT(other->LastUsedTime(), before);
    // Brought to this font's 1000 units: outline and advance halved.
    ExpectPathNear(q->paths.at(0), {{0, 0}, {5, 0}, {2.5, -7}});
    EXPECT_EQ(q->hmtx.advanceWidth, 500);
    // Its pairs belong to the other font: "QT" is not kerned.
    EXPECT_NEAR(cache.GetTextWidth(u"QT"), 20, 1e-9);
    // Nobody has "Z": glyph 0 of the cache's own font.
    const PGlyphInfo z = cache.GetGlyphInfo('Z');
    EXPECT_EQ(z->glyphIdx, 0);
    EXPECT_FALSE(z->borrowed);
    EXPECT_EQ(z->hmtx.advanceWidth, 500);
}

// --- text along a path -------------------------------------------------------

TEST(TextAlongPath, GlyphsFollowTheSegments) {
    auto r = Reader();
    TFontCache cache(r.get(), 20);
    cache.SetKerning(false);
    TPathsD paths;
    double nextX = 0;
    int32_t done = 0;
    // Along +x, each "A" (box width 10 px, advance 12) sits at its pen.
    TextAlongPath(u"AA", {{0, 0}, {100, 0}}, cache, 0, 0, 0, 0, paths, nextX, done);
    ASSERT_EQ(paths.size(), 2u);
    ExpectPathNear(paths[0], {{0, 0}, {10, 0}, {5, -14}});
    ExpectPathNear(paths[1], {{12, 0}, {22, 0}, {17, -14}});
    EXPECT_EQ(done, 2);
    EXPECT_DOUBLE_EQ(nextX, 24);

    // Down the screen the glyph turns a quarter clockwise about its middle.
    TextAlongPath(u"A", {{0, 0}, {0, 100}}, cache, 0, 0, 0, 0, paths, nextX, done);
    ASSERT_EQ(paths.size(), 1u);
    ExpectPathNear(paths[0], {{0, 0}, {0, 10}, {14, 5}});

    // Centred on a 100 px path: 12 px of text starts at 44.
    TextAlongPath(u"A", {{0, 0}, {100, 0}}, cache, 0, 0, 0, 2, paths, nextX, done);
    ExpectPathNear(paths.at(0), {{44, 0}, {54, 0}, {49, -14}});
    TextAlongPath(u"A", {{0, 0}, {60, 0}, {100, 0}}, cache, 0, 0, 0, 1, paths, nextX, done);
    ExpectPathNear(paths.at(0), {{88, 0}, {98, 0}, {93, -14}});

    // Nothing to lay out.
    TextAlongPath(u"A", {{0, 0}}, cache, 0, 0, 0, 0, paths, nextX, done);
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(done, 1);
}

TEST(TextAlongPath, TextLongerThanThePathIsCut) {
    auto r = Reader();
    TFontCache cache(r.get(), 20);
    struct Case {
        const char *name;
        std::u16string text;
        double startX;
        double pathLength;
        int32_t charsDone;
        size_t outlines;
        double nextX;
    };
    const Case cases[] = {
        // Offsets 0 12 24 29 41 53: the cut falls after the space.
        {"cut at the last space that fits", u"AA AA", 0, 30, 3, 2, 29},
        {"no space: the last glyph that starts within the path", u"AAAA", 0, 30, 2, 2, 24},
        // From 20 the first "A" centres at 25, the second at 37: past 30.
        {"start near the end stops at the first glyph past it", u"AAA", 20, 30, 1, 1, 32},
        {"everything fits", u"AA", 0, 30, 2, 2, 24},
        // A surrogate pair is one glyph but two units done.
        {"a surrogate pair counts as two units", u"A\U0001F600", 0, 100, 3, 2, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPathsD paths;
        double nextX = 0;
        int32_t done = 0;
        TextAlongPath(c.text, {{0, 0}, {c.pathLength, 0}}, cache, 0, 0, c.startX, 0, paths, nextX,
                      done);
        EXPECT_EQ(done, c.charsDone);
        EXPECT_EQ(paths.size(), c.outlines);
        EXPECT_NEAR(nextX, c.nextX, 1e-9);
    }
}
