// The TrueType reader against fonts built byte by byte (exact values) and
// against installed Liberation/DejaVu fonts (known metrics).
#include "text/vexa_text.h"

#include "font_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

using namespace vexa;
using namespace fontbuild;

namespace {

// The built bytes are destroyed when this returns while callers go on querying the reader, so the
// reader must not depend on the buffer it was loaded from. The check is EXPECT rather than ASSERT
// because gtest's fatal assertions return without a value and cannot be used in a function that
// returns one.
std::unique_ptr<TFontReader> LoadFont(const TestFont &f) {
    auto r = std::make_unique<TFontReader>();
    const Bytes b = f.Build();
    EXPECT_TRUE(r->LoadFromBytes(b.data(), b.size()));
    return r;
}

// Expects success for characters the font lacks as well, because those answer glyph 0 instead of
// failing. nextX starts at -1, so an advance the reader never wrote would show up as -1 in the
// caller's comparison.
TGlyphInfo GlyphOf(TFontReader &r, uint32_t cp, int32_t *advance = nullptr) {
    TGlyphInfo info;
    int32_t nextX = -1;
    EXPECT_TRUE(r.GetGlyphInfo(cp, nextX, info));
    if (advance)
        *advance = nextX;
    return info;
}

const char *const kLiberation = "/usr/share/fonts/truetype/liberation/";
const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// An empty string stands for "not installed"; callers test for it and skip instead of failing on
// machines without these fonts.
std::string SystemFont(const char *dir, const char *name) {
    const std::string p = std::string(dir) + name;
    return std::filesystem::exists(p) ? p : std::string();
}

} // namespace

// --- loading --------------------------------------------------------------

TEST(FontReaderLoad, StandardFontLoadsWithNamesAndMetrics) {
    // macStyle, names and the expected values below belong together. The bounds and line metrics
    // come from StandardFont(), so a change to that font has to be carried over here.
    TestFont f = StandardFont();
    f.macStyle = 0x0103; // bold + italic, high byte ignored
    f.names = {{3, 1, "Test Sans"},  {3, 2, "Bold Italic"}, {3, 4, "Test Sans BI"},
               {1, 0, "(c) nobody"}, {3, 8, "Maker"},       {0, 8, "Later Maker"}};
    auto r = LoadFont(f);
    ASSERT_TRUE(r->IsValidFontFormat());
    const TFontInfo fi = r->GetFontInfo();
    EXPECT_EQ(fi.fontFormat, ffTrueType);
    EXPECT_EQ(fi.faceName, "Test Sans");
    EXPECT_EQ(fi.style, "Bold Italic");
    EXPECT_EQ(fi.fullFaceName, "Test Sans BI");
    EXPECT_EQ(fi.copyright, "(c) nobody");
    // A later record with the same name ID wins, whatever its platform.
    EXPECT_EQ(fi.manufacturer, "Later Maker");
    // Only the low byte 0x03 of macStyle counts: bit 0 is bold and bit 1 is italic. The 0x01 in
    // the high byte must not add a further style.
    EXPECT_EQ(fi.macStyles, MacStyleBit(msBold) | MacStyleBit(msItalic));
    EXPECT_TRUE(fi.familyNames.empty());
    EXPECT_EQ(fi.unitsPerEm, 1000);
    EXPECT_EQ(fi.xMin, 0);
    EXPECT_EQ(fi.yMin, -200);
    EXPECT_EQ(fi.xMax, 1000);
    EXPECT_EQ(fi.yMax, 800);
    EXPECT_EQ(fi.ascent, 800);
    EXPECT_EQ(fi.descent, 200); // absolute value
    EXPECT_EQ(fi.lineGap, 90);
    EXPECT_EQ(fi.advWidthMax, 2000);
    // The glyph count is the font's own, not a by-product of the cmap.
    EXPECT_EQ(fi.glyphCount, gCount);
}

// Each case damages a fresh StandardFont() in one way, so a load that fails can be put down to
// that change alone. After the failure the reader has to answer like an empty one.
TEST(FontReaderLoad, DamagedOrIncompleteFontsDoNotLoad) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing. A
        // case that needs a capture would need std::function here.
        void (*damage)(TestFont &);
    };
    const Case cases[] = {
        {"no name table", [](TestFont &f) { f.omit = {"name"}; }},
        {"no glyf table (CFF-style font)", [](TestFont &f) { f.omit = {"glyf"}; }},
        {"no head", [](TestFont &f) { f.omit = {"head"}; }},
        {"no hhea", [](TestFont &f) { f.omit = {"hhea"}; }},
        {"no maxp", [](TestFont &f) { f.omit = {"maxp"}; }},
        {"no loca", [](TestFont &f) { f.omit = {"loca"}; }},
        {"no cmap", [](TestFont &f) { f.omit = {"cmap"}; }},
        {"no hmtx", [](TestFont &f) { f.omit = {"hmtx"}; }},
        {"maxp version 0.5", [](TestFont &f) { f.maxpVersion = 0x00005000; }},
        {"wrong head magic", [](TestFont &f) { f.magic = 0x12345678; }},
        {"head shorter than 54 bytes", [](TestFont &f) { f.replace["head"] = Bytes(53, 0); }},
        {"hhea shorter than 36 bytes", [](TestFont &f) { f.replace["hhea"] = Bytes(35, 0); }},
        {"name shorter than 6 bytes", [](TestFont &f) { f.replace["name"] = Bytes(5, 0); }},
        {"zero units per em", [](TestFont &f) { f.unitsPerEm = 0; }},
        {"cmap with only format 0",
         [](TestFont &f) {
             // The format 4 segments go and a complete 256-entry format 0 table takes their place,
             // which shows that format 0 alone is not enough to load.
             // Format0ServesTheFirst256CodePoints keeps format 4 beside it and does load.
             f.cmap4.clear();
             f.cmap0.assign(256, 2);
         }},
        {"format 4 without the final 0xFFFF segment",
         [](TestFont &f) {
             // Takes the finished table and patches one byte. Offset 12 is the 4-byte cmap header
             // plus one 8-byte encoding record, so the arithmetic holds only while the font has a
             // single subtable. Within format 4, segCountX2 is at offset 6 and the endCode array
             // starts at 14.
             Bytes cmap = f.Table("cmap");
             // The final endCode is the last entry of the endCode array.
             const size_t segCountX2 = size_t(cmap[12 + 6]) << 8 | cmap[12 + 7];
             // Changes the low byte of the last big-endian endCode, so 0xFFFF becomes 0xFFFE. With
             // 8 segments segCountX2 is 16, and the byte patched is 12 + 14 + 16 - 1 = 41.
             cmap[12 + 14 + segCountX2 - 1] = 0xFE;
             f.replace["cmap"] = cmap;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFont f = StandardFont();
        c.damage(f);
        const Bytes b = f.Build();
        TFontReader r;
        EXPECT_FALSE(r.LoadFromBytes(b.data(), b.size()));
        EXPECT_FALSE(r.IsValidFontFormat());
        EXPECT_EQ(r.GetFontInfo().fontFormat, ffInvalid);
        TGlyphInfo info;
        // Starts at 7 so that the 0 expected below proves the failing call resets the output
        // instead of leaving it alone.
        int32_t nextX = 7;
        EXPECT_FALSE(r.GetGlyphInfo('A', nextX, info));
        EXPECT_EQ(nextX, 0);
        // Weight 0 marks a reader without a font; the weight tests further down get at least 100
        // from a loaded one, even when its G is empty.
        EXPECT_EQ(r.GetWeight(), 0);
    }
}

TEST(FontReaderLoad, StreamsFilesAndResourcesLoadFromTheirStart) {
    const Bytes b = StandardFont().Build();
    std::stringstream ss(std::string(b.begin(), b.end()));
    ss.seekg(20); // the whole stream counts, not the rest after the position
    TFontReader fromStream;
    EXPECT_TRUE(fromStream.LoadFromStream(ss));
    EXPECT_EQ(fromStream.GetFontInfo().faceName, "Test Sans");

    // Registration has to come before CreateFromResource, which finds the bytes by the same name
    // and type pair. The lookup of "NOSUCH" below uses the same type, so it is the name that fails
    // to match.
    RegisterFontResource("TESTFONT", "RCDATA", b);
    auto fromRes = TFontReader::CreateFromResource("TESTFONT", "RCDATA");
    EXPECT_TRUE(fromRes->IsValidFontFormat());
    TFontReader missing;
    EXPECT_FALSE(missing.LoadFromResource("NOSUCH", "RCDATA"));
    EXPECT_FALSE(missing.LoadFromFile("/nonexistent/dir/font.ttf"));

    // A failed load leaves a previously loaded reader empty.
    const Bytes junk(100, 0xAB);
    EXPECT_FALSE(fromStream.LoadFromBytes(junk.data(), junk.size()));
    EXPECT_FALSE(fromStream.IsValidFontFormat());
    EXPECT_EQ(fromStream.GetFontInfo().faceName, "");
}

TEST(FontReaderLoad, HeadDatesConvertFrom1904Seconds) {
    // 66 years with 17 leap days make 24107 days, and 24107 * 86400 = 2082844800.
    constexpr int64_t k1904to1970 = 2082844800;
    struct Case {
        int64_t seconds;
        TFontDateTime expected;
    };
    // Seconds outside the range, negative or too large, give the same date as second 0, so 1
    // January 1904 may also mean an unusable value. As a worked case, 3661 seconds are 1:01:01,
    // and 45296 = 12 * 3600 + 34 * 60 + 56. The LL on the last entry matters: 126230400 * 50 is
    // 6311520000, more than a 32-bit int holds.
    const Case cases[] = {
        {0, {1904, 1, 1, 0, 0, 0}},
        {-5, {1904, 1, 1, 0, 0, 0}},
        {86400 * 31 + 3661, {1904, 2, 1, 1, 1, 1}},
        {86400 * 59, {1904, 2, 29, 0, 0, 0}}, // 1904 is a leap year
        {86400 * 366, {1905, 1, 1, 0, 0, 0}},
        {k1904to1970, {1970, 1, 1, 0, 0, 0}},
        {k1904to1970 + 951782400 + 45296, {2000, 2, 29, 12, 34, 56}},
        {k1904to1970 + 1262304000 - 1, {2009, 12, 31, 23, 59, 59}},
        // 2100 is no leap year: the day after 28 February is 1 March.
        {k1904to1970 + 4107456000, {2100, 2, 28, 0, 0, 0}},
        {k1904to1970 + 4107542400, {2100, 3, 1, 0, 0, 0}},
        // 50 four-year cycles and more are out of range.
        {126230400LL * 50, {1904, 1, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FontDateFromSeconds(c.seconds), c.expected);
    }
    // The same conversion again, this time through the head table of a loaded font. Only the
    // creation date is set, so a mix-up of the two date fields would show in one of the two
    // checks.
    TestFont f = StandardFont();
    f.created = k1904to1970 + 951782400 + 45296;
    auto r = LoadFont(f);
    EXPECT_EQ(r->GetFontInfo().dateCreated, (TFontDateTime{2000, 2, 29, 12, 34, 56}));
    EXPECT_EQ(r->GetFontInfo().dateModified, TFontDateTime{});
}

// --- character maps --------------------------------------------------------

TEST(FontReaderCmap, Format4MapsByDeltaAndByGlyphArray) {
    auto r = LoadFont(StandardFont());
    // 'A', 'V', ' ' and 'a' are found by segment delta, the 0x4E00 range through the glyph array.
    // 0x4E00 gives 3 because its array entry is 2 and the delta is 1. Adding the delta to an entry
    // of 0 would turn the missing 0x4E01 into glyph 1.
    const std::pair<uint32_t, uint16_t> cases[] = {
        {'A', gA},
        {'V', gV},
        {' ', gSpace},
        {'a', gComposite},
        {'B', 0},
        {0, 0},
        // The glyph array entries get idDelta (1) added; an entry 0 stays 0.
        {0x4E00, 3},
        {0x4E01, 0},
        {0x4E02, 4},
        {0x4E03, 0},
        // U+FFFF and anything above it have no format 4 mapping.
        {0xFFFF, 0},
        {0x1F600, 0},
    };
    for (const auto &[cp, g] : cases) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(r->GetGlyphIdxFromCodePoint(cp), g);
        // Index 0 is the answer for "no glyph", so HasGlyph has to agree with the index for every
        // code point in the table.
        EXPECT_EQ(r->HasGlyph(cp), g != 0);
    }
}

// Once a format 12 table is present it decides alone: 'V' has a format 4 mapping in StandardFont()
// and still yields 0 here, because there is no second look in format 4.
TEST(FontReaderCmap, Format12MapsAboveTheBmpAndWinsOverFormat4) {
    TestFont f = StandardFont();
    // Each group is first code point, last code point and the glyph of the first one; later code
    // points count up from it, so 0x1F601 gets gI + 1 = gM. For 0x20000 the sum has to be cut to
    // 16 bits before it is compared with the glyph count, otherwise 0x10000 + gA would be rejected
    // as too large.
    f.cmap12 = {{'A', 'A', gV}, {0x1F600, 0x1F602, gI}, {0x20000, 0x20000, 0x10000 + gA}};
    auto r = LoadFont(f);
    const std::pair<uint32_t, uint16_t> cases[] = {
        {'A', gV},                                  // format 12 is asked before format 4
        {'V', 0},                                   // a code point in no group has no glyph
        {0x1F600, gI}, {0x1F601, gM}, {0x1F602, 0}, // glyph 9 is past the last glyph
        {0x1F603, 0},  {0x20000, gA},               // glyph codes wrap at 65536
    };
    for (const auto &[cp, g] : cases) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(r->GetGlyphIdxFromCodePoint(cp), g);
    }
}

// For code points below 256 the format 0 entry is final, even when it is 0 and format 4 has a
// mapping, as with 'A'. Code points from 256 up go on to format 4, which is why 0x4E00 still gives
// 3.
TEST(FontReaderCmap, Format0ServesTheFirst256CodePoints) {
    TestFont f = StandardFont();
    f.cmap0.assign(256, 0);
    f.cmap0['B'] = gM;
    auto r = LoadFont(f);
    EXPECT_EQ(r->GetGlyphIdxFromCodePoint('B'), gM);
    EXPECT_EQ(r->GetGlyphIdxFromCodePoint('A'), 0); // format 0 says nothing for 'A'
    EXPECT_EQ(r->GetGlyphIdxFromCodePoint(0x4E00), 3);
}

TEST(FontReaderCmap, GlyphIndexesPastTheGlyphCountMapToZero) {
    TestFont f = StandardFont();
    // The delta is added to the code point, so 'z' + (500 - 'z') gives glyph 500, far past the
    // last glyph. The 0x5000 segment below reaches its bad index, 60000, through the glyph array
    // instead, so both ways of format 4 are covered.
    f.cmap4.push_back({'z', 'z', int16_t(500 - 'z'), {}});
    f.cmap12 = {{0x30000, 0x30000, 9999}};
    f.cmap4.push_back({0x5000, 0x5000, 0, {60000}});
    // Format 4 needs its segments in ascending order of end code. 'z' was appended behind the
    // 0x4E00 segment, so without sorting the table would be out of order.
    std::sort(f.cmap4.begin(), f.cmap4.end(),
              [](const Seg4 &a, const Seg4 &b) { return a.end < b.end; });
    auto r = LoadFont(f);
    EXPECT_EQ(r->GetGlyphIdxFromCodePoint(0x30000), 0);
    // Format 12 has to go before the format 4 checks. While it is present, 'z' and 0x5000 lie in
    // none of its groups and would give 0 without their format 4 segments being looked at.
    f.cmap12.clear();
    auto r4 = LoadFont(f);
    EXPECT_EQ(r4->GetGlyphIdxFromCodePoint('z'), 0);
    EXPECT_EQ(r4->GetGlyphIdxFromCodePoint(0x5000), 0);
    TGlyphInfo info;
    int32_t nextX = 0;
    // A rejected index is not an error for GetGlyphInfo: the call succeeds and delivers glyph 0,
    // as for a character that is not mapped.
    EXPECT_TRUE(r4->GetGlyphInfo('z', nextX, info));
    EXPECT_EQ(info.glyphIdx, 0);
}

// --- glyphs ----------------------------------------------------------------

TEST(FontReaderGlyphs, SimpleGlyphPointsHeaderAndMetrics) {
    auto r = LoadFont(StandardFont());
    int32_t adv = 0;
    const TGlyphInfo a = GlyphOf(*r, 'A', &adv);
    EXPECT_EQ(a.codepoint, uint32_t('A'));
    EXPECT_EQ(a.glyphIdx, gA);
    EXPECT_EQ(a.unitsPerEm, 1000);
    EXPECT_EQ(adv, 600);
    EXPECT_EQ(a.hmtx.advanceWidth, 600);
    EXPECT_EQ(a.glyf.numContours, 1);
    EXPECT_EQ(a.glyf.xMax, 500);
    EXPECT_EQ(a.glyf.yMax, 700);
    ASSERT_EQ(a.paths.size(), 1u);
    EXPECT_EQ(a.paths[0], (TPathD{{0, 0}, {500, 0}, {250, 700}}));
    // kernList holds just the pairs whose left glyph is the requested one, with the right glyph's
    // index and a signed adjustment. T is the left glyph of no pair, so its list is empty.
    ASSERT_EQ(a.kernList.size(), 2u);
    EXPECT_EQ(a.kernList[0].rightGlyphIdx, gV);
    EXPECT_EQ(a.kernList[0].kernValue, -80);
    EXPECT_EQ(a.kernList[1].rightGlyphIdx, gQuad);
    EXPECT_EQ(a.kernList[1].kernValue, 10);
    EXPECT_TRUE(GlyphOf(*r, 'T').kernList.empty());

    // The 8-point T decodes through byte deltas, "same" flags and repeats.
    EXPECT_EQ(GlyphOf(*r, 'T').paths[0], (TPathD{{0, 700},
                                                 {500, 700},
                                                 {500, 600},
                                                 {300, 600},
                                                 {300, 0},
                                                 {200, 0},
                                                 {200, 600},
                                                 {0, 600}}));
}

TEST(FontReaderGlyphs, SpaceAndMissingCharacters) {
    auto r = LoadFont(StandardFont());
    int32_t adv = 0;
    const TGlyphInfo sp = GlyphOf(*r, ' ', &adv);
    // A glyph without outline data is still a successful answer: no paths and a zeroed header,
    // while the advance comes from the horizontal metrics and stays 250.
    EXPECT_TRUE(sp.paths.empty());
    EXPECT_EQ(sp.glyf.numContours, 0);
    EXPECT_EQ(sp.glyf.xMax, 0);
    EXPECT_EQ(adv, 250);
    // A missing character answers glyph 0, the box, like any other glyph.
    const TGlyphInfo missing = GlyphOf(*r, 'Q', &adv);
    EXPECT_EQ(missing.glyphIdx, 0);
    EXPECT_EQ(missing.codepoint, uint32_t('Q'));
    EXPECT_EQ(adv, 500);
    ASSERT_EQ(missing.paths.size(), 1u);
    EXPECT_EQ(missing.paths[0].size(), 4u);
}

TEST(FontReaderGlyphs, ShortHorizontalMetricsReuseTheLastAdvance) {
    TestFont f = StandardFont();
    // Glyphs from index 3 on store only a left side bearing. V must therefore combine its own
    // bearing, 77, with the advance of glyph 2; reading a full pair for it would land on the wrong
    // bytes.
    f.numLongHorMets = 3; // .notdef, space, A have full pairs
    f.glyphs[gV].lsb = 77;
    auto r = LoadFont(f);
    int32_t adv = 0;
    const TGlyphInfo v = GlyphOf(*r, 'V', &adv);
    EXPECT_EQ(adv, 600); // the advance of A, the last long metric
    EXPECT_EQ(v.hmtx.leftSideBearing, 77);
    GlyphOf(*r, 'm', &adv);
    EXPECT_EQ(adv, 600);
}

TEST(FontReaderGlyphs, QuadraticContourFlattensOntoItsParabola) {
    auto r = LoadFont(StandardFont());
    const TGlyphInfo o = GlyphOf(*r, 'o');
    ASSERT_EQ(o.paths.size(), 1u);
    const TPathD &p = o.paths[0];
    // More than four points shows that the curve was really subdivided; on its own, the parabola
    // check below would also pass for the two end points.
    ASSERT_GT(p.size(), 4u);
    EXPECT_EQ(p.front(), TPointD(0, 0));
    EXPECT_EQ(p.back(), TPointD(200, 0));
    // At t = 1/2 the height is (0 + 2 * 200 + 0) / 4 = 100 and x is 100, so halving the curve has
    // to produce this point as a vertex.
    bool hasApex = false;
    for (const TPointD &pt : p) {
        // (0,0) - (100,200) - (200,0) is y = 2x - x^2/100.
        EXPECT_NEAR(pt.Y, 2 * pt.X - pt.X * pt.X / 100, 1e-9);
        hasApex = hasApex || pt == TPointD(100, 100);
    }
    EXPECT_TRUE(hasApex);
}

TEST(FontReaderGlyphs, ImpliedPointsAndClosingCurves) {
    // Two off-curve points in a row get their midpoint as an on-curve point.
    const TPathsEx in = {{{{0, 0}, 1}, {{100, 100}, 0}, {{200, 100}, 0}, {{300, 0}, 1}}};
    // The midpoint of (100,100) and (200,100) is (150,100). It goes in between them, so four
    // points become five and the second control point moves from index 2 to 3. Bit 0 of the flag
    // marks a point on the curve.
    const TPathsEx out = InsertImpliedPoints(in);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 5u);
    EXPECT_EQ(out[0][2].pt, TPointD(150, 100));
    EXPECT_EQ(out[0][2].flag & 1, 1);
    EXPECT_EQ(out[0][3].pt, TPointD(200, 100));

    struct Case {
        const char *name;
        TPathsEx contour;
        TPointD onCurve;   // a point the flattened curve passes through
        TPointD notVertex; // a control point that must not become a vertex
        TPointD firstPoint;
    };
    // The expected points are the curves at t = 1/2, (start + 2 * control + end) / 4. In the first
    // two cases that is (100,50), from (0,0), (200,0) and control (100,100). In the third the
    // contour starts at (0,100), halfway between its off-curve ends, and the closing curve from
    // (0,0) over (-100,100) gives x = -200 / 4 = -50 and y = (200 + 100) / 4 = 75.
    const Case cases[] = {
        {"closing off-curve point curves back to the first point",
         {{{{0, 0}, 1}, {{200, 0}, 1}, {{100, 100}, 0}}},
         {100, 50},
         {100, 100},
         {0, 0}},
        {"a contour starting off the curve starts at its last on-curve point",
         {{{{100, 100}, 0}, {{200, 0}, 1}, {{0, 0}, 1}}},
         {100, 50},
         {100, 100},
         {0, 0}},
        {"a contour of off-curve ends starts at the implied midpoint",
         {{{{100, 100}, 0}, {{200, 0}, 1}, {{0, 0}, 1}, {{-100, 100}, 0}}},
         {-50, 75},
         {100, 100},
         {0, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: InsertImpliedPoints puts an on-curve point between neighbouring
        // control points, and FlattenGlyphContours then turns its result into plain polygons.
        const TPathsD poly = FlattenGlyphContours(InsertImpliedPoints(c.contour));
        ASSERT_EQ(poly.size(), 1u);
        EXPECT_EQ(poly[0].front(), c.firstPoint);
        bool found = false;
        for (const TPointD &pt : poly[0]) {
            found = found ||
                    (std::abs(pt.X - c.onCurve.X) < 1e-9 && std::abs(pt.Y - c.onCurve.Y) < 1e-9);
            EXPECT_FALSE(pt == c.notVertex);
        }
        EXPECT_TRUE(found);
        EXPECT_FALSE(poly[0].back() == poly[0].front()); // closed implicitly
    }
}

TEST(FontReaderGlyphs, CompositeComponentsAreScaledAndMoved) {
    auto r = LoadFont(StandardFont());
    const TGlyphInfo c = GlyphOf(*r, 'a');
    ASSERT_EQ(c.paths.size(), 1u);
    // The result is the triangle of A halved and then moved 100 to the right: (500,0) becomes
    // (250,0) and then (350,0). The offset is not scaled along with the points.
    EXPECT_EQ(c.paths[0], (TPathD{{100, 0}, {350, 0}, {225, 350}}));
    EXPECT_EQ(c.glyf.numContours, 1);
    // The header grows by the component's stored bounds, untransformed.
    EXPECT_EQ(c.glyf.xMin, 0);
    EXPECT_EQ(c.glyf.xMax, 500);
    EXPECT_EQ(c.glyf.yMax, 700);

    // Separate x and y scales, a plain offset, and a component that is not
    // moved because its arguments are anchor points.
    TestFont f = StandardFont();
    // The x and y scales differ so that swapping them would show: the apex (250,700) of A becomes
    // (375,350).
    Component xy;
    xy.glyph = gA;
    xy.xscale = 1.5;
    xy.yscale = 0.5;
    Component moved;
    moved.glyph = gI;
    moved.dx = -50;
    moved.dy = 10;
    Component anchored;
    anchored.glyph = gI;
    anchored.dx = 999;
    // With xyValues off, the 999 in dx is a point number and not a distance, so the component has
    // to keep the position stored in its own glyph.
    anchored.xyValues = false;
    f.glyphs[gComposite].data = CompositeGlyph({xy, moved, anchored});
    auto r2 = LoadFont(f);
    const TGlyphInfo c2 = GlyphOf(*r2, 'a');
    ASSERT_EQ(c2.paths.size(), 3u);
    EXPECT_EQ(c2.paths[0], (TPathD{{0, 0}, {750, 0}, {375, 350}}));
    EXPECT_EQ(c2.paths[1], (TPathD{{0, 10}, {0, 510}, {100, 510}, {100, 10}}));
    EXPECT_EQ(c2.paths[2], (TPathD{{50, 0}, {50, 500}, {150, 500}, {150, 0}}));
    // numContours counts the contours gathered from the components, one from each of the three
    // here.
    EXPECT_EQ(c2.glyf.numContours, 3);
}

// Composites may name themselves, directly or through another glyph, and the reader has to stop by
// itself. The number of contours is left unchecked because it depends on how deep the recursion
// may go; what counts is that each one is the unchanged outline of A.
TEST(FontReaderGlyphs, SelfReferencingCompositesEnd) {
    TestFont f = StandardFont();
    Component self;
    self.glyph = gComposite;
    Component a;
    a.glyph = gA;
    f.glyphs[gComposite].data = CompositeGlyph({a, self});
    Component loop;
    loop.glyph = gComposite;
    // T has no outline of its own and names the self-referencing composite twice, so each level
    // entered from T branches. Any contour found for T must have come from A through the nested
    // composite.
    f.glyphs[gT].data = CompositeGlyph({loop, loop});
    auto r = LoadFont(f);
    const TGlyphInfo c = GlyphOf(*r, 'a');
    // Every level of the bounded recursion contributes the one real contour.
    EXPECT_FALSE(c.paths.empty());
    for (const TPathD &p : c.paths)
        EXPECT_EQ(p, (TPathD{{0, 0}, {500, 0}, {250, 700}}));
    EXPECT_FALSE(GlyphOf(*r, 'T').paths.empty());
}

TEST(FontReaderGlyphs, DecreasingContourEndsDropTheGlyph) {
    TestFont f = StandardFont();
    // Two contours of three points have end points 2 and 5. The glyph header takes 10 bytes, so
    // the first end point is the big-endian pair at bytes 10 and 11.
    Bytes g = SimpleGlyph({{{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {5, 5}, {0, 5}}});
    // The first contour's end point (2) becomes 9, past the second one (5).
    g[10] = 0x00;
    g[11] = 0x09;
    f.glyphs[gA].data = g;
    auto r = LoadFont(f);
    const TGlyphInfo a = GlyphOf(*r, 'A');
    EXPECT_TRUE(a.paths.empty());
    // Only the outline is dropped. The lookup still succeeds and the advance stays usable, so text
    // that contains the glyph keeps its spacing.
    EXPECT_EQ(GlyphOf(*r, 'A').hmtx.advanceWidth, 600);
}

// --- derived properties ----------------------------------------------------

TEST(FontReaderFamilyClass, FamilyComesFromPostTableOrLetterShapes) {
    struct Case {
        const char *name;
        void (*change)(TestFont &);
        TFontFamily expected;
    };
    // The flag in post is enough for monospace. Without it the advances of i and m are compared,
    // and if those differ, the number of points in T decides between sans serif and serif.
    const Case cases[] = {
        {"8-point T is sans serif", [](TestFont &) {}, tfSansSerif},
        {"fixed pitch in post",
         [](TestFont &f) {
             // Leaving just 'A' in the cmap takes away the letters that the shape checks need, so
             // monospace can only come from the post flag.
             f.isFixedPitch = 1;
             f.cmap4.clear();
             f.cmap4.push_back({'A', 'A', int16_t(gA - 'A'), {}});
         },
         tfMonospace},
        {"same advance for i and m", [](TestFont &f) { f.glyphs[gM].advance = 200; }, tfMonospace},
        {"no m glyph",
         [](TestFont &f) {
             // The position is that of 'm' in StandardFont()'s segment list. Adding or moving
             // segments there would make this erase a different one.
             f.cmap4.erase(f.cmap4.begin() + 6); // 'm'
         },
         tfUnknown},
        {"T with serifs (more than 10 points)",
         [](TestFont &f) {
             // This T has 12 points where the plain one has 8, which puts it above the limit of
             // 10.
             f.glyphs[gT].data = SimpleGlyph({{{0, 700},
                                               {500, 700},
                                               {500, 550},
                                               {480, 600},
                                               {300, 600},
                                               {300, 30},
                                               {350, 0},
                                               {150, 0},
                                               {200, 30},
                                               {200, 600},
                                               {20, 600},
                                               {0, 550}}});
         },
         tfSerif},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFont f = StandardFont();
        c.change(f);
        auto r = LoadFont(f);
        EXPECT_EQ(r->FontFamily(), c.expected);
        // The family is also part of the font info, and both ways of asking have to agree.
        EXPECT_EQ(r->GetFontInfo().family, c.expected);
    }
}

TEST(FontReaderWeight, WeightFollowsTheInkOfG) {
    struct Case {
        const char *name;
        std::vector<Contour> g;
        int32_t expected;
    };
    // One step is 5120 units of ink: the full box is 256 pixels * 255 = 65280, and 65280 / 5120 =
    // 12.75. The second contour in the two strip cases has no area. It only stretches the bounds
    // up to y = 1000; without it the strip would be the whole of its own bounds and measure like
    // the full box. The hairline covers a hundredth of the box, about 653, or 0.13 steps.
    const Case cases[] = {
        // The whole 16 x 16 box inked: 65280, 12.75 steps, capped at 900.
        {"full box", {{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}}, 900},
        // A fifth of the box (13056): 2.55 steps, 300.
        {"bottom fifth",
         {{{0, 0}, {0, 200}, {1000, 200}, {1000, 0}}, {{0, 1000}, {1000, 1000}, {0, 1000}}},
         300},
        // A thin frame: far below one step, at least 100.
        {"hairline",
         {{{0, 0}, {0, 10}, {1000, 10}, {1000, 0}}, {{0, 1000}, {1000, 1000}, {0, 1000}}},
         100},
        // No ink at all: no bounds to measure.
        {"empty", {}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFont f = StandardFont();
        f.glyphs.push_back({c.g.empty() ? Bytes{} : SimpleGlyph(c.g), 1000, 0});
        // The new glyph is the last one, so its index is size() - 1, and the delta is that index
        // minus 'G'. The glyph has to be appended first, or the delta would point one glyph too
        // low.
        f.cmap4.push_back({'G', 'G', int16_t(int(f.glyphs.size()) - 1 - 'G'), {}});
        // 'G' was appended behind segments with higher end codes, so the ascending order has to be
        // restored before the font is built.
        std::sort(f.cmap4.begin(), f.cmap4.end(),
                  [](const Seg4 &a, const Seg4 &b) { return a.end < b.end; });
        auto r = LoadFont(f);
        EXPECT_EQ(r->GetWeight(), c.expected);
        EXPECT_EQ(r->Weight(), c.expected);
    }
}

// --- notifications ---------------------------------------------------------

namespace {
// All recorders write to one shared log, so it keeps the order of calls across recipients as well
// as the calls themselves. The log is not owned and must outlive every recorder that writes to it.
struct Recorder : INotifyRecipient {
    std::vector<std::pair<int, TVexaNotification>> *log;
    int id;
    Recorder(std::vector<std::pair<int, TVexaNotification>> *l, int i) : log(l), id(i) {}
    void ReceiveNotification(void *, TVexaNotification n) override { log->push_back({id, n}); }
};
} // namespace

TEST(FontReaderNotify, OneStateChangePerLoadAndDestroyLastToFirst) {
    std::vector<std::pair<int, TVexaNotification>> log;
    Recorder a(&log, 1), b(&log, 2), c(&log, 3);
    // Declared after the log and the recorders, so it is destroyed before them even if the test
    // ends early; its destructor still notifies the recipients.
    auto r = std::make_unique<TFontReader>();
    r->AddRecipient(&a);
    r->AddRecipient(&b);
    r->AddRecipient(&c);
    // Recipient 2 is taken out of the middle, so the log shows that it hears nothing more and that
    // the other two keep their order.
    r->DeleteRecipient(&b);
    const Bytes bytes = StandardFont().Build();
    r->LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(log, (std::vector<std::pair<int, TVexaNotification>>{{3, inStateChange},
                                                                   {1, inStateChange}}));
    // Emptied so that the next comparison sees only what destruction sends: first a full round of
    // state changes, then a full round of destroy messages, each from the last recipient to the
    // first.
    log.clear();
    r.reset();
    EXPECT_EQ(log, (std::vector<std::pair<int, TVexaNotification>>{
                       {3, inStateChange}, {1, inStateChange}, {3, inDestroy}, {1, inDestroy}}));
}

// --- installed fonts -------------------------------------------------------

TEST(FontReaderSystemFonts, LiberationAndDejaVuMetrics) {
    struct Case {
        const char *dir;
        const char *file;
        const char *face;
        TFontFamily family;
        int32_t unitsPerEm;
        int32_t advA, advSpace;
    };
    // The columns are directory, file, face name, family, units per em, and the advances of 'A'
    // and of the space in font units. In the monospaced face the two advances are equal, 1229.
    const Case cases[] = {
        {kLiberation, "LiberationSans-Regular.ttf", "Liberation Sans", tfSansSerif, 2048, 1366,
         569},
        {kLiberation, "LiberationSerif-Regular.ttf", "Liberation Serif", tfSerif, 2048, 1479, 512},
        {kLiberation, "LiberationMono-Regular.ttf", "Liberation Mono", tfMonospace, 2048, 1229,
         1229},
        {kDejaVu, "DejaVuSans.ttf", "DejaVu Sans", tfSansSerif, 2048, 1401, 651},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = SystemFont(c.dir, c.file);
        // GTEST_SKIP returns from the whole test, so cases listed after a missing font do not run
        // either.
        if (path.empty())
            GTEST_SKIP() << "font not installed: " << c.file;
        TFontReader r;
        ASSERT_TRUE(r.LoadFromFile(path));
        const TFontInfo fi = r.GetFontInfo();
        EXPECT_EQ(fi.faceName, c.face);
        EXPECT_EQ(fi.family, c.family);
        EXPECT_EQ(fi.unitsPerEm, c.unitsPerEm);
        int32_t adv = 0;
        const TGlyphInfo a = GlyphOf(r, 'A', &adv);
        EXPECT_EQ(adv, c.advA);
        EXPECT_FALSE(a.paths.empty());
        GlyphOf(r, ' ', &adv);
        EXPECT_EQ(adv, c.advSpace);
        // Outlines lie inside the glyph's own bounding box.
        for (const TPathD &p : a.paths) {
            // The stored bounds and the decoded points come from different data in the glyph, so
            // this also catches wrongly decoded coordinate deltas. The 1e-9 leaves room for
            // floating-point rounding.
            for (const TPointD &pt : p) {
                EXPECT_GE(pt.X, a.glyf.xMin - 1e-9);
                EXPECT_LE(pt.X, a.glyf.xMax + 1e-9);
                EXPECT_GE(pt.Y, a.glyf.yMin - 1e-9);
                EXPECT_LE(pt.Y, a.glyf.yMax + 1e-9);
            }
        }
    }
}

TEST(FontReaderSystemFonts, BoldFacesWeighMoreThanRegularOnes) {
    const std::string regular = SystemFont(kLiberation, "LiberationSans-Regular.ttf");
    const std::string bold = SystemFont(kLiberation, "LiberationSans-Bold.ttf");
    // The comparison needs both faces, so one missing file is enough to skip it.
    if (regular.empty() || bold.empty())
        GTEST_SKIP() << "Liberation Sans not installed";
    TFontReader r, b;
    ASSERT_TRUE(r.LoadFromFile(regular));
    ASSERT_TRUE(b.LoadFromFile(bold));
    // Only the order is checked, not exact weights, since the values depend on the outlines of the
    // installed fonts. The weight is measured from the ink of G, while the bold bit checked below
    // is read from the font's own style flags.
    EXPECT_GT(b.GetWeight(), r.GetWeight());
    EXPECT_EQ(b.GetFontInfo().macStyles & MacStyleBit(msBold), MacStyleBit(msBold));
}
