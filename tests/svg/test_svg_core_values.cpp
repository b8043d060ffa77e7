// Attribute values: numbers with units, length resolution, colours and the
// small scanners.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "svg/vexa_svg_core.h"

using namespace vexa;

// Attribute text is turned into numbers, units, colours, references and lists here, and stored
// values are resolved against a reference size. The table tests run one row at a time and name it
// with SCOPED_TRACE, so a failure points to its input. The Read scanners take a cursor and an end
// pointer and move the cursor over what they consume, so successive calls on one buffer depend on
// their order. The colour and paint parsers write into variables the caller has already filled,
// and what those held before is part of the expected result.
TEST(SvgValues, ReadNumberAndUnit) {
    struct Case {
        const char *text;
        bool allowComma;
        bool ok;
        double value;
        TUnitType unit;
        const char *rest; // what the cursor leaves unread
    };
    // Several rows fix where scanning stops. In "1e+5" the exponent is not taken because of the
    // plus sign, so the value is 1 and "e+5" stays unread, while "1E-2x" does read its exponent.
    // Unit matching depends on the case of the first letter: "3rAD" is radians, but "3RAD" is a
    // plain 3 with "RAD" left over.
    const Case cases[] = {
        {"-.5", false, true, -0.5, utNumber, ""},
        {"1.5e2", false, true, 150, utNumber, ""},
        {"1e", false, true, 1, utNumber, "e"},
        {"1e+5", false, true, 1, utNumber, "e+5"},
        {"1E-2x", false, true, 0.01, utNumber, "x"},
        {"2em", false, true, 2, utEm, ""},
        {"2EM", false, true, 2, utNumber, "EM"},
        {"2ex", false, true, 2, utEx, ""},
        {"3rAD", false, true, 3, utRadian, ""},
        {"3RAD", false, true, 3, utNumber, "RAD"},
        {"45deg", false, true, 45, utDegree, ""},
        {"10%,", false, true, 10, utPercent, ","},
        {"1cm 2", false, true, 1, utCm, " 2"},
        {"1mm", false, true, 1, utMm, ""},
        {"1in", false, true, 1, utInch, ""},
        {"1pt", false, true, 1, utPt, ""},
        {"1pc", false, true, 1, utPica, ""},
        {"1px", false, true, 1, utPixel, ""},
        {"007.250", false, true, 7.25, utNumber, ""},
        {"1.5.5", false, true, 1.5, utNumber, ".5"},
        {".", false, true, 0, utNumber, ""},
        {"  \t4", false, true, 4, utNumber, ""},
        {" , 4", true, true, 4, utNumber, ""},
        {", 4", false, false, 0, utNumber, ", 4"},
        {",,4", true, false, 0, utNumber, ",4"},
        {"+5", false, false, 0, utNumber, "+5"},
        {"-x", false, false, 0, utNumber, "x"},
        {"   ", false, false, 0, utNumber, ""},
        {"123456789012345678", false, true, 123456789012345678.0, utNumber, ""},
        {"0.1", false, true, 0.1, utNumber, ""},
        {"1e-400", false, true, 0, utNumber, ""},
        {"1.7976931348623157e308", false, true, 1.7976931348623157e308, utNumber, ""},
        {"1e309", false, false, 0, utNumber, ""}, // would be infinite: refused
        {"-99999e99999", false, false, 0, utNumber, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string s = c.text;
        const char *cur = s.data();
        // Neither starting value appears in a successful row, so a call that returns true without
        // writing its results is caught.
        double v = -1;
        TUnitType u = utUnknown;
        ASSERT_EQ(ReadNumberAndUnit(cur, s.data() + s.size(), c.allowComma, v, u), c.ok);
        if (c.ok) {
            // The comparison is exact, so decimal conversion has to give the same double as the
            // compiler does for the literal, including 0.1 and the largest finite double.
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(u, c.unit);
        }
        // The cursor is checked on refusal too, because it may already have moved: "-x" fails with
        // the minus consumed, and ",,4" fails after one comma, while ", 4" without comma
        // permission is left whole.
        EXPECT_EQ(std::string(cur, s.data() + s.size()), c.rest);
    }
}

// ReadNumber gets no reference size, so relative units become plain factors: 50% gives 0.5, 1em
// gives 1 and 1ex gives 0.5. Absolute lengths use 96 units per inch, so 3pt is 3 * 96 / 72 = 4,
// and angles come out in degrees.
TEST(SvgValues, ReadNumberResolvesUnits) {
    struct Case {
        const char *text;
        double value;
    };
    const Case cases[] = {
        {"50%", 0.5},   {"1in", 96},  {"1rad", 57.29577951308232},
        {"1em", 1},     {"1ex", 0.5}, {"0", 0},
        {"2pc", 32},    {"3pt", 4},   {"2.54cm", 96},
        {"25.4mm", 96}, {"-7px", -7}, {"90deg", 90},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string s = c.text;
        const char *cur = s.data();
        double v = 0;
        ASSERT_TRUE(ReadNumber(cur, s.data() + s.size(), false, v));
        EXPECT_NEAR(v, c.value, 1e-12);
    }
}

TEST(SvgValues, GetValueResolution) {
    struct Case {
        double raw;
        TUnitType unit;
        double relSize;
        // Largest magnitude at which a plain number still counts as a fraction of relSize; 0
        // leaves 0.5 as it is. The bound is inclusive and ignores the sign: with limit 1 and size
        // 300, 1 gives 300 and -1 gives -300, but 2 stays 2.
        double limit;
        double expected;
    };
    // Font units multiply relSize, and an ex is half an em. When relSize is zero or negative an em
    // falls back to 16, so 2em at size 0 is 32 and 2ex at size -1 is 16. Percentages do not depend
    // on the limit: 10% of 300 is 30 even with limit 0.
    const Case cases[] = {
        {10, utPercent, 300, 0, 30},
        {0.5, utNumber, 300, 0, 0.5},
        {0.5, utNumber, 300, 1, 150},
        {1, utNumber, 300, 1, 300},
        {2, utNumber, 300, 1, 2},
        {-1, utNumber, 300, 1, -300},
        {0.5, utPixel, 300, 1, 0.5}, // only plain numbers are fractions
        {2, utEm, 10, 0, 20},
        {2, utEm, 0, 0, 32},
        {2, utEx, 10, 0, 10},
        {2, utEx, -1, 0, 16},
        {1, utPica, 0, 0, 16},
        {1, utCm, 0, 0, 37.795275590551181},
        {1, utMm, 0, 0, 3.7795275590551181},
        {1, utInch, 0, 0, 96},
        {3, utPt, 0, 0, 4},
        {std::numbers::pi, utRadian, 0, 0, 180},
        {30, utDegree, 0, 0, 30},
        {5, utUnknown, 100, 1, 0}, // not valid
        {0, utPercent, 100, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " unit " << c.unit << " rel " << c.relSize);
        TValue v;
        v.SetValue(c.raw, c.unit);
        EXPECT_NEAR(v.GetValue(c.relSize, c.limit), c.expected, 1e-12);
    }
    // An initialised but unset value resolves to 0 whatever the reference size, which the
    // rectangle test relies on for its missing left and top.
    TValue unset;
    unset.Init();
    EXPECT_FALSE(unset.IsValid());
    EXPECT_EQ(unset.GetValue(100, 1), 0);
    TValue pct;
    pct.SetValue(50, utPercent);
    // Diagonal of a 30 x 40 box over sqrt 2: 50 / 1.4142135623731.
    EXPECT_NEAR(pct.GetValueXY(TRectD(0, 0, 30, 40), 0), 25 / 1.4142135623731, 1e-12);
    TValue em;
    em.SetValue(1, utEx);
    EXPECT_TRUE(em.HasFontUnits());
    EXPECT_FALSE(em.HasAngleUnits());
}

TEST(SvgValues, PointsAndRectangles) {
    TValuePt pt;
    pt.Init();
    EXPECT_FALSE(pt.IsValid());
    pt.X.SetValue(50, utPercent);
    pt.Y.SetValue(0.25, utNumber);
    // Each axis uses its own side of the rectangle: 50% of width 200 is 100, and 0.25 within limit
    // 1 is a quarter of height 40, so 10.
    EXPECT_EQ(pt.GetPoint(TRectD(0, 0, 200, 40), 1), TPointD(100, 10));
    // A single size serves both axes, and limit 0 keeps 0.25 literal: 50% of 8 is 4.
    EXPECT_EQ(pt.GetPoint(8.0, 0), TPointD(4, 0.25));

    TValueRecWH r;
    r.Init();
    EXPECT_FALSE(r.IsValid());
    r.width.SetValue(10, utPercent);
    r.height.SetValue(2, utNumber);
    // Width and height alone make the rectangle valid; left and top are still unset here and count
    // as 0 in the next conversion.
    EXPECT_TRUE(r.IsValid());
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_EQ(r.GetRectD(TRectD(0, 0, 200, 100), 0), TRectD(0, 0, 20, 2));
    r.left.SetValue(1, utInch);
    r.top.SetValue(0.5, utNumber);
    // One size of 200 applies to both directions. The left edge is 96 and the width 20, so right
    // is 116; top is 0.5 * 200 = 100. The height of 2 exceeds the limit and stays absolute, so
    // bottom is 102.
    EXPECT_EQ(r.GetRectD(200, 1), TRectD(96, 100, 116, 102));
    // With separate sizes only the vertical fraction changes: 0.5 * 50 puts the top at 25 and the
    // bottom at 27.
    EXPECT_EQ(r.GetRectD(200, 50, 1), TRectD(96, 25, 116, 27));
    const TRectWH wh = r.GetRectWH(TRectD(0, 0, 400, 10), 1);
    EXPECT_EQ(wh.Left, 96);
    EXPECT_EQ(wh.Top, 5);
    EXPECT_EQ(wh.Width, 40);
    EXPECT_EQ(wh.Height, 2);
    // One zero side is enough to make it empty, although the width is still 10%.
    r.height.SetValue(0, utNumber);
    EXPECT_TRUE(r.IsEmpty());
}

TEST(SvgValues, Colors) {
    struct Case {
        const char *text;
        // Colour already in the field before parsing. Its alpha byte survives when the new text
        // carries no alpha, as in 0x80000000 plus "red" giving 0x80FF0000. An alpha of zero,
        // clUnsetColor and clCurrentColor do not count as an earlier opacity, so the result is
        // opaque.
        TColor32 before;
        bool ok;
        TColor32 after;
    };
    // Alpha is written last in the text but sits in the top byte, so "#F0A8" doubles its digits to
    // 0x88FF00AA. Fractional channels round with halves going up: 127.5 becomes 0x80, and alpha
    // 0.25 is 63.75, so 0x40. Hue 999 wraps to 279, where red is 0.65 * 127.5, about 83 or 0x53.
    const Case cases[] = {
        // Hexadecimal forms; any byte that is not a hex digit makes the colour invalid.
        {"#F0A", clUnsetColor, true, 0xFFFF00AA},
        {"#F0A8", clUnsetColor, true, 0x88FF00AA},
        {"#12345678", clUnsetColor, true, 0x78123456},
        {"#aBcDeF", clUnsetColor, true, 0xFFABCDEF},
        {"#ggg", clUnsetColor, false, clUnsetColor},
        {"#aaz", clUnsetColor, false, clUnsetColor},
        {"#12345", clUnsetColor, false, clUnsetColor},
        {"#", 7, false, 7},
        // rgb() with commas or blanks, numbers or percentages, fractions kept as bytes.
        {"rgb(255,0,0)", clUnsetColor, true, 0xFFFF0000},
        {"RGB(100%, 0%, 0%)", clUnsetColor, true, 0xFFFF0000},
        {"rgba(255 0 0)", clUnsetColor, true, 0xFFFF0000},
        {"rgb(0.8, 127.5, 14.2)", clUnsetColor, true, 0xFF01800E},
        {"rgb(0.5, 0, 0)", clUnsetColor, true, 0xFF010000},
        {"rgb(255,0,0,0.5)", clUnsetColor, true, 0x80FF0000},
        {"rgba(0,0,255,50%)", clUnsetColor, true, 0x800000FF},
        {"rgb(255 0 0 / 50%)", clUnsetColor, true, 0x80FF0000},
        {"rgb(255 0 0 / 0.25)", clUnsetColor, true, 0x40FF0000},
        {"rgb( 300 , -4 , 20 )", clUnsetColor, true, 0xFFFF0014},
        {"rgba(0, 50%, 0, 0.5)", clUnsetColor, false, clUnsetColor}, // no mixing
        {"rgb(255, 0 0)", clUnsetColor, false, clUnsetColor},
        {"rgb(255 0 0, 1)", clUnsetColor, false, clUnsetColor},
        {"rgb(1px,2,3)", clUnsetColor, false, clUnsetColor},
        {"rgb(1,2)", clUnsetColor, false, clUnsetColor},
        {"rgb(1,2,3", clUnsetColor, false, clUnsetColor},
        {"rgb 1,2,3)", clUnsetColor, false, clUnsetColor},
        {"rgb(1,2,3,1)", 0x20FFFFFF, true, 0xFF010203}, // alpha 1 is opaque
        {"rgba(1,2,3,1.0)", 0, true, 0xFF010203},
        {"rgba(1,2,3,2)", 0, true, 0xFF010203}, // alpha clamped to 1
        {"rgba(1,2,3,-1)", 0, true, 0x00010203},
        {"rgba(1,2,3,0)", 0, true, 0x00010203},
        // hsl() and hsla(): hue wraps, saturation and lightness clamp.
        {"hsl(120, 100%, 25%)", 0, true, 0xFF008000},
        {"hsl(120, 200%, 25%)", 0, true, 0xFF008000},
        {"hsl(999, 100%, 25%)", 0, true, 0xFF530080},
        {"hsl(0,100%,50%)", 0, true, 0xFFFF0000},
        {"hsl(120, 100%, 25%, 0.5)", 0, true, 0x80008000},
        {"hsla(240 100% 50% / 25%)", 0, true, 0x400000FF},
        {"hsl(-120, 100%, 50%)", 0, true, 0xFF0000FF},
        {"hsl(3.14159rad, 100%, 50%)", 0, true, 0xFF00FFFF},
        {"hsl(0, 0%, 100%)", 0, true, 0xFFFFFFFF},
        // Keywords, with and without an earlier opacity in the field.
        {"red", 0x80000000, true, 0x80FF0000},
        {"red", clUnsetColor, true, 0xFFFF0000},
        {"red", clCurrentColor, true, 0xFFFF0000},
        {"RED", 0, true, 0xFFFF0000},
        {"Red", 0, true, 0xFFFF0000},
        {"  red  ", 0, true, 0xFFFF0000},
        {"red icc-color(acmecmyk, 0.11, 0.48, 0.83, 0.00)", 0, false, 0},
        {"red blue", 0, false, 0},
        {"LightGoldenrodYellow", 0, true, 0xFFFAFAD2},
        {"RebeccaPurple", 0, true, 0xFF663399},
        {"grey", 0, true, 0xFF808080},
        {"transparent", 0x12345678, true, 0},
        {"qwe13212", 7, false, 7},
        {"none", 0, true, 0},
        {"none", 0x40000000, true, 0x40000000},
        {"currentColor", 0, true, clCurrentColor},
        {"currentColor", 0x40000000, true, clCurrentColor},
        {"#123456", 0x20FFFFFF, true, 0x20123456},   // an earlier opacity stays
        {"#12345678", 0x20FFFFFF, true, 0x78123456}, // its own alpha wins
        {"", 7, false, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TColor32 color = c.before;
        EXPECT_EQ(ParseColorValue(c.text, color), c.ok);
        // Also checked for refused text, whose rows expect the earlier colour back unchanged.
        EXPECT_EQ(color, c.after) << std::hex << color;
    }
}

TEST(SvgValues, PaintValuesWithFallbacks) {
    struct Case {
        const char *text;
        bool ok;
        const char *ref;
        TColor32 color;
    };
    // An icc-color() suffix is accepted after a fallback colour here, though ParseColorValue
    // refuses it after a plain keyword. A bad fallback fails the whole value, so even the readable
    // reference "g" is not stored.
    const Case cases[] = {
        {"url(#g) red", true, "g", 0xFFFF0000},
        {"url(#g)", true, "g", 0}, // no fallback: a missing server paints nothing
        {"url('#g') none", true, "g", 0},
        {"url(#g) currentColor", true, "g", clCurrentColor},
        {"url(#g) green icc-color(x, 0.1)", true, "g", 0xFF008000},
        {"url(#g) nonsense", false, "keep", 7},
        {"url(#g", false, "keep", 7},
        {"blue", true, "", 0xFF0000FF},
        {"inherit", false, "keep", 7},
        {"", false, "keep", 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Both outputs start with marker values. A refusal has to leave them alone, while a
        // success overwrites both: a plain colour clears the reference, and a reference without
        // fallback sets the colour to 0.
        UTF8String ref = "keep";
        TColor32 color = 7;
        EXPECT_EQ(ParsePaintValue(c.text, ref, color), c.ok);
        EXPECT_EQ(ref, c.ref);
        EXPECT_EQ(color, c.color) << std::hex << color;
    }
}

TEST(SvgValues, ColorTableHoldsEveryKeyword) {
    const TColorConstList &list = ColorConstList();
    // Adding or removing a keyword has to be matched here; the rows below only sample the table.
    EXPECT_EQ(list.Count(), 150);
    // A spread of keywords across the alphabet, with both gray spellings.
    struct Case {
        const char *name;
        TColor32 value;
    };
    const Case cases[] = {
        {"aliceblue", 0xFFF0F8FF},     {"darkslategrey", 0xFF2F4F4F},
        {"darkslategray", 0xFF2F4F4F}, {"mediumspringgreen", 0xFF00FA9A},
        {"rebeccapurple", 0xFF663399}, {"yellowgreen", 0xFF9ACD32},
        {"navajowhite", 0xFFFFDEAD},   {"papayawhip", 0xFFFFEFD5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TColor32 v = 1;
        EXPECT_EQ(list.GetColorValue(c.name, v), c.value != 0);
        if (c.value) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(SvgValues, WordAndNameScanners) {
    const std::string s = "  , bold italic2 ,x";
    const char *c = s.data();
    const char *end = c + s.size();
    UTF8String w;
    // The scanner skips the blanks and the comma before the word, and the next call continues from
    // where this one stopped.
    ASSERT_TRUE(ReadWord(c, end, w));
    EXPECT_EQ(w, "bold");
    ASSERT_TRUE(ReadWord(c, end, w));
    EXPECT_EQ(w, "italic");
    EXPECT_FALSE(ReadWord(c, end, w)); // "2" is not a letter: no progress, false
    EXPECT_EQ(*c, '2');

    const std::string n = " 'Times New Roman', sans-serif_x \"q\"";
    c = n.data();
    end = c + n.size();
    uint32_t h = 0;
    ASSERT_TRUE(ReadNameHash(c, end, h));
    // The quotes are dropped, the inner blanks are kept and the hash ignores case.
    EXPECT_EQ(h, GetHash("times new roman"));
    ASSERT_TRUE(ReadNameHash(c, end, h));
    EXPECT_EQ(h, GetHash("SANS-SERIF_X"));
    // The cursor is now before a double-quoted name, which this scanner refuses; single quotes
    // were accepted above.
    EXPECT_FALSE(ReadNameHash(c, end, h));

    const std::string k = "NonZero";
    c = k.data();
    // The end is taken from k because the variable end still points into the previous string's
    // buffer.
    ASSERT_TRUE(ReadWordHash(c, k.data() + k.size(), h));
    EXPECT_EQ(h, GetHash("nonzero"));
    EXPECT_EQ(WordHash(k.data(), k.data() + 3), GetHash("non"));

    const std::string nums = " , -.5 x";
    c = nums.data();
    // Blanks and one comma are skipped, but the number itself is left unread, so the cursor rests
    // on its minus sign.
    EXPECT_TRUE(IsNumberNext(c, nums.data() + nums.size(), true));
    EXPECT_EQ(*c, '-');
    EXPECT_EQ(NextNonBlank(c, nums.data() + nums.size()), '-');
    // The call above moved the cursor, so it is reset to put the comma in front again; without
    // comma permission that comma blocks the number.
    c = nums.data();
    EXPECT_FALSE(IsNumberNext(c, nums.data() + nums.size(), false));
}

TEST(SvgValues, ReferencesAndLists) {
    struct UrlCase {
        const char *text;
        const char *id;
    };
    // An id is returned only for a reference that begins with "#" once url(, blanks and quotes are
    // removed, so "other.svg#y" gives an empty string. Text after the closing parenthesis is
    // ignored.
    const UrlCase urls[] = {
        {"url(#grad1)", "grad1"},
        {"URL(#a b)", "a b"},
        {"url(#abc", "ab"},
        {"#x", "x"},
        {"y", ""},
        {"url(y)", ""},
        {"other.svg#y", ""},
        {"url(other.svg#y)", ""},
        {"url(", ""},
        {"url(#g) none", "g"},
        {"url('#q')", "q"},
        {"url( \"#d\" )", "d"},
        {"url( #s )", "s"},
    };
    for (const auto &c : urls) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadUrlId(c.text), c.id);
    }
    using V = std::vector<std::string>;
    // The parentheses around the braced list keep the preprocessor from splitting it into extra
    // macro arguments at its commas.
    EXPECT_EQ(SplitOnBlanks("  a \t bb\nc  "), (V{"a", "bb", "c"}));
    EXPECT_EQ(SplitOnBlanks("   "), V{});
    // Items are trimmed and lose one enclosing pair of quotes, but an empty quoted item keeps both
    // quote characters, and quotes that do not enclose the whole item stay.
    EXPECT_EQ(SplitOnCommas("a, 'b c' ,\"d\",'',x'y'"), (V{"a", "b c", "d", "''", "x'y'"}));
    // Leading and trailing commas produce empty items, whereas SplitOnBlanks merges runs of blanks
    // and yields none.
    EXPECT_EQ(SplitOnCommas(",a,"), (V{"", "a", ""}));
    const std::string t = " \t x y \n";
    EXPECT_EQ(TrimmedCopy(t.data(), t.data() + t.size()), "x y");
}
