// Byte tables, blend functions, TPictura and the resampler registry.
#include "raster/vexa.h"
#include "raster/vexa_chars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>

using namespace vexa;

namespace {

// The factor is 1/255, so the product of two bytes is scaled back to 0..255 and the cast cannot
// overflow. nearbyint follows the current rounding mode, which is half to even by default, but
// ties cannot arise here: 255 is odd, so a * b / 255 never ends in exactly .5.
uint8_t MulFormula(int a, int b) {
    return static_cast<uint8_t>(std::nearbyint(static_cast<double>(a * b) * 0.00392156862745098));
}

uint8_t DivFormula(int a, int b) {
    // Must come before the a >= b check: with b = 0 every a would pass that check and give 255,
    // while the table holds 0 for a zero divisor.
    if (a == 0 || b == 0)
        return 0;
    // Saturates instead of exceeding a byte. Past this point a < b, so the quotient stays below
    // 255 and the cast is in range.
    if (a >= b)
        return 255;
    return static_cast<uint8_t>(std::nearbyint(a * 255.0 / b));
}

// Turns a throw into a comparable value, so a single EXPECT_EQ checks both that a call failed and
// with which text. Only EVexaError is caught; an exception of another type passes through and
// fails the test.
std::string ErrorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const EVexaError &e) {
        return e.what();
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------------------
// Byte tables
// ---------------------------------------------------------------------------

TEST(ByteTables, EveryEntryMatchesItsFormula) {
    // Differential: the compile-time tables against the run-time formula.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            // ASSERT rather than EXPECT stops at the first wrong entry, so a broken table does not
            // print up to 65536 failures.
            ASSERT_EQ(ByteMulTable[a][b], MulFormula(a, b)) << a << "," << b;
            ASSERT_EQ(ByteDivTable[a][b], DivFormula(a, b)) << a << "," << b;
        }
}

TEST(ByteTables, WorkedEntries) {
    struct Case {
        int a, b;
        int mul, div;
    };
    // Fixed numbers, independent of the two formulas above. For {64, 192}: 64 * 192 / 255 = 48.19
    // gives 48, and 64 * 255 / 192 = 85 exactly. For {255, 17} the division saturates at 255
    // because a >= b.
    const Case cases[] = {
        {0, 0, 0, 0},
        {0, 200, 0, 0},
        {200, 0, 0, 0},
        {255, 0, 0, 0},
        {255, 255, 255, 255},
        {255, 17, 17, 255},
        {128, 255, 128, 128},
        {127, 255, 127, 127},
        {128, 128, 64, 255},
        {1, 2, 0, 128} /* 127.5 rounds to even 128 */,
        {100, 200, 78, 128} /* 127.5 -> 128 */,
        {3, 2, 0, 255},
        {1, 255, 1, 1},
        {64, 192, 48, 85},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        EXPECT_EQ(ByteMulTable[c.a][c.b], c.mul);
        EXPECT_EQ(ByteDivTable[c.a][c.b], c.div);
    }
    // Row 255 is the identity: a channel multiplied by full weight must come back unchanged,
    // otherwise opaque pixels would darken with each blend.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(ByteMulTable[255][b], b);
}

// Pins the memory layout: entry [a][b] lies a * 256 + b entries from the start of its table, and
// the division table begins right where the 65536 multiplication entries end. Reordering or
// separating the tables breaks this test even if all values stay correct.
TEST(ByteTables, DivisionTableFollowsMultiplicationTableInMemory) {
    EXPECT_EQ(&ByteDivTable[0][0], &ByteMulTable[0][0] + 65536);
    EXPECT_EQ(&ByteMulTable[1][0] - &ByteMulTable[0][0], 256);
}

// ---------------------------------------------------------------------------
// Numeric helpers
// ---------------------------------------------------------------------------

TEST(NumericHelpers, RoundingRules) {
    struct Case {
        double x;
        int32_t round, trunc;
    };
    // Round sends halves to the even neighbour (0.5 to 0, 1.5 to 2, 2.5 to 2), while FastTrunc
    // drops the fraction towards zero, so -0.99 becomes 0. The last row shows that both saturate
    // at INT32_MAX when the value does not fit.
    const Case cases[] = {{0.5, 0, 0},
                          {1.5, 2, 1},
                          {2.5, 2, 2},
                          {-0.5, 0, 0},
                          {-1.5, -2, -1},
                          {-2.5, -2, -2},
                          {0.99, 1, 0},
                          {-0.99, -1, 0},
                          {3.7, 4, 3},
                          {-3.7, -4, -3},
                          {1e12, INT32_MAX, INT32_MAX}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Round(c.x), c.round);
        EXPECT_EQ(FastTrunc(c.x), c.trunc);
    }
    // Converting NaN to an integer with a plain cast is undefined in C++, so the result 0 has to
    // be produced deliberately.
    EXPECT_EQ(FastTrunc(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(FloatMod(7.5, 2), 1.5);
    // The remainder takes the sign of the dividend: -7.5 = -3 * 2 - 1.5. A floored modulo would
    // give 0.5 instead.
    EXPECT_DOUBLE_EQ(FloatMod(-7.5, 2), -1.5);
    EXPECT_EQ(ClampToByte(-3.0), 0);
    EXPECT_EQ(ClampToByte(300.0), 255);
    // Values inside the range are rounded half to even, as in Round: 127.5 goes up to 128 but
    // 126.5 goes down to 126.
    EXPECT_EQ(ClampToByte(127.5), 128);
    EXPECT_EQ(ClampToByte(126.5), 126);
    // MulDiv rounds halves away from zero.
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(7, 3, 4), 5);
    // The intermediate product is 10^12, which does not fit in 32 bits, so the multiplication has
    // to be done in a wider type before dividing.
    EXPECT_EQ(MulDiv(1000000, 1000000, 1000), 1000000000);
    // Quotients past 32 bits saturate instead of wrapping.
    EXPECT_EQ(MulDiv(INT32_MAX, 4, 1), INT32_MAX);
    EXPECT_EQ(MulDiv(INT32_MAX, -4, 1), INT32_MIN);
    // A zero divisor yields -1 instead of trapping. Callers cannot tell this from a genuine
    // quotient of -1.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

// ---------------------------------------------------------------------------
// Blend functions
// ---------------------------------------------------------------------------

TEST(CharHelpers, PercentEscapesAndUtf8) {
    // An escape is decoded only when two hex digits of either case follow the percent sign;
    // anything else is kept literally. In "%%41" the first sign is followed by "%4", so it stays,
    // and scanning resumes at the next character, where "%41" becomes "A".
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a%2Fb%20c", "a/b c"}, {"%41%4a%4A", "AJJ"}, {"100%", "100%"},
        {"%4", "%4"},           {"%zz%4g", "%zz%4g"}, {"%%41", "%A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(PercentDecoded(c.in), c.out);
    }
    std::string s;
    // One code point for each UTF-8 length, 1 to 4 bytes, so the expected string is 10 bytes long
    // and each branch of the encoder is used once.
    for (uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u})
        AppendUtf8(s, cp);
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Blend, BlendOverCases) {
    struct Case {
        TColor32 bg, fg, expected;
        const char *what;
    };
    // Trace of the last row: result alpha is 255 - Mul[127][127] = 255 - 63 = 192 (C0), and the
    // foreground weight is Div[128][192] = 170 (AA), so white over black gives AA in each channel.
    // For red over opaque blue the weight is 128, leaving 80 red and 127 (7F) blue.
    const Case cases[] = {
        {0xFF00FF00, 0x00FF0000, 0xFF00FF00, "fg alpha 0 keeps bg"},
        {0x00000000, 0x00123456, 0x00000000, "fg alpha 0 keeps bg 0"},
        {0x00ABCDEF, 0x40123456, 0x40123456, "bg alpha 0 gives fg with its RGB"},
        {0x80ABCDEF, 0xFF123456, 0xFF123456, "opaque fg"},
        {0xFF0000FF, 0x80FF0000, 0xFF80007F, "50% red over opaque blue"},
        {0x80000000, 0x80FFFFFF, 0xC0AAAAAA, "two half alphas"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BlendOver(c.bg, c.fg), c.expected);
    }
}

TEST(Blend, BlendOverAgainstItsRule) {
    // The fixed seed makes the sequence identical on each run, so a failing pair can be
    // reproduced.
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        const TColor32 bg = rng(), fg = rng();
        const uint32_t fa = fg >> 24, ba = bg >> 24;
        TColor32 want;
        // The order matters when both alphas are 0: the background wins, even if the foreground
        // carries other RGB bits.
        if (fa == 0)
            want = bg;
        else if (ba == 0 || fa == 255)
            want = fg;
        else {
            // Coverage of the two layers together: what remains uncovered is the product of both
            // transparencies. It is not 0 here, since fa is at least 1, and it serves as the
            // divisor in the next step.
            const uint32_t ra = 255 - ByteMulTable[255 - ba][255 - fa];
            const uint32_t w = ByteDivTable[fa][ra];
            // The weights w and 255 - w add up to 255, so the two products of a channel sum to at
            // most 255. That is why the channels can be merged with OR after shifting without a
            // carry into the neighbour.
            want = ra << 24;
            for (int s = 0; s < 24; s += 8)
                want |= uint32_t(ByteMulTable[w][(fg >> s) & 255] +
                                 ByteMulTable[255 - w][(bg >> s) & 255])
                        << s;
        }
        ASSERT_EQ(BlendOver(bg, fg), want);
    }
}

TEST(Blend, BlendOverLineMatchesPerPixelBlend) {
    std::mt19937 rng(11);
    std::vector<TColor32> bg(997), fg(997);
    for (size_t i = 0; i < bg.size(); ++i) {
        // Runs of equal alpha pairs exercise the cached weights.
        bg[i] = (i % 7 == 0 ? 0u : 0x80000000u) | (rng() & 0xFFFFFF);
        // Every fifth foreground pixel gets a random alpha, which interrupts the runs and forces
        // weights kept from the previous pixel to be recomputed. A stale weight would show up at
        // the pixel after the change.
        fg[i] = (i % 5 == 0 ? rng() : 0x60000000u | (rng() & 0xFFFFFF));
    }
    // BlendOverLine writes its result over the first argument, so it works on a copy and bg keeps
    // the values needed for the per-pixel comparison.
    std::vector<TColor32> line = bg;
    BlendOverLine(line.data(), fg.data(), static_cast<int32_t>(line.size()));
    for (size_t i = 0; i < bg.size(); ++i)
        ASSERT_EQ(line[i], BlendOver(bg[i], fg[i])) << i;
}

TEST(Blend, MaskedOpaqueAndAlphaMask) {
    // The mask scales the foreground alpha before the normal blend: 0 keeps the background, 255
    // leaves the foreground as it is, and 128 turns FF into 80, which is why the third check can
    // compare with a plain BlendOver.
    EXPECT_EQ(BlendOverMasked(0xFF00FF00, 0xFFFF0000, 0), 0xFF00FF00u);
    EXPECT_EQ(BlendOverMasked(0x00000000, 0xFFFF0000, 128), 0x80FF0000u);
    EXPECT_EQ(BlendOverMasked(0xFF0000FF, 0xFFFF0000, 128), BlendOver(0xFF0000FF, 0x80FF0000));
    EXPECT_EQ(BlendOverMasked(0xFF0000FF, 0xFFFF0000, 255), 0xFFFF0000u);

    EXPECT_EQ(BlendOverOpaque(0xFF000000, 0x00FFFFFF), 0xFF000000u);
    EXPECT_EQ(BlendOverOpaque(0xFF000000, 0xFF123456), 0xFF123456u);
    // White at alpha 128 over black gives 128 (80) per channel, while the result alpha stays FF
    // because the background is opaque.
    EXPECT_EQ(BlendOverOpaque(0xFF000000, 0x80FFFFFF), 0xFF808080u);

    // Only the alpha of the second colour is used; the RGB of the first is kept. When the product
    // rounds to 0, as in 1 * 127 / 255 = 0.498, the RGB is cleared too, so the whole pixel becomes
    // 0.
    EXPECT_EQ(BlendAlphaMask(0xFF123456, 0x80000000), 0x80123456u);
    EXPECT_EQ(BlendAlphaMask(0x01123456, 0x7F000000), 0u); // product rounds to 0
}

TEST(Blend, MixColorsRules) {
    struct Case {
        TColor32 c1, c2;
        uint8_t w;
        TColor32 expected;
    };
    // w is the share of the second colour: 0 gives c1 and 255 gives c2. In the last row alpha is
    // Mul[191][128] + Mul[64][255] = 96 + 64 = 160 (A0), while RGB is mixed by w alone, giving red
    // 191 (BF) and blue 64 (40). With a fully transparent side, RGB is taken from the other side
    // unmixed, so invisible colours do not bleed in.
    const Case cases[] = {
        {0xFFFF0000, 0x00000000, 128, 0x7FFF0000}, // c2 transparent: c1's RGB
        {0x00000000, 0xFF0000FF, 128, 0x800000FF}, // c1 transparent: c2's RGB
        {0xFFFF0000, 0xFF0000FF, 0, 0xFFFF0000},
        {0xFFFF0000, 0xFF0000FF, 255, 0xFF0000FF},
        {0xFFFF0000, 0xFF0000FF, 128, 0xFF7F0080},
        {0x80FF0000, 0xFF0000FF, 64, 0xA0BF0040}, // alpha 96 + 64
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(MixColors(c.c1, c.c2, c.w), c.expected);
    }
}

TEST(Blend, PremultiplyAndMaskLines) {
    const TColor32 src[] = {0x00FFFFFF, 0xFF123456, 0x80FF8000};
    TColor32 dst[3];
    PremultiplyPixels(src, dst, 3);
    EXPECT_EQ(dst[0], 0u);
    EXPECT_EQ(dst[1], 0xFF123456u);
    // Each channel is multiplied by alpha / 255: FF at alpha 80 becomes 80, and 80 becomes 64
    // (40). Alpha itself is unchanged.
    EXPECT_EQ(dst[2], 0x80804000u);

    // BlendAlphaMaskLine: 0 stays 0; alpha 0 on either side gives 0; 255 keeps.
    TColor32 bg[] = {0, 0x00ABCDEF, 0xFF123456, 0xFF123456, 0x80123456, 0x01123456};
    // The fifth pair gives 128 * 128 / 255 = 64 (40). In the sixth, 1 * 127 / 255 rounds to 0 and
    // the pixel is cleared including its RGB, the same rule as in BlendAlphaMask.
    const TColor32 fg[] = {0xFF000000, 0xFF000000, 0x00000000, 0xFF000000, 0x80000000, 0x7F000000};
    BlendAlphaMaskLine(bg, fg, 6);
    const TColor32 want[] = {0, 0, 0, 0xFF123456, 0x40123456, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bg[i], want[i]) << i;

    // Here alpha is scaled by 255 minus the mask alpha: a mask of 0 keeps the pixel, and 0x80
    // leaves 255 - 128 = 127 (7F). The third pixel, at alpha 2, is the lowest that survives; the
    // separate check below covers alpha 1.
    TColor32 inv[] = {0xFF123456, 0xFF123456, 0x02123456};
    const TColor32 invSrc[] = {0x00000000, 0x80000000, 0x00000000};
    BlendInvertedAlphaMaskLine(inv, invSrc, 3);
    EXPECT_EQ(inv[0], 0xFF123456u);
    EXPECT_EQ(inv[1], 0x7F123456u);
    EXPECT_EQ(inv[2], 0x02123456u);
    TColor32 low[] = {0x01123456};
    const TColor32 lowSrc[] = {0x00000000};
    BlendInvertedAlphaMaskLine(low, lowSrc, 1);
    EXPECT_EQ(low[0], 0u); // a result below 2 zeroes the pixel

    TColor32 blue[] = {0xFF123456, 0x80123456};
    // The mask value is the lowest byte, blue, and the mask's own alpha is ignored: the first
    // entry has alpha 0 yet still scales FF down to 80.
    const TColor32 blueSrc[] = {0x00000080, 0xFFFFFFFF};
    BlendBlueMaskLine(blue, blueSrc, 2);
    EXPECT_EQ(blue[0], 0x80123456u);
    EXPECT_EQ(blue[1], 0x80123456u);
}

TEST(Blend, HslRoundTripOfGreysAndPrimaries) {
    for (int v = 0; v < 256; v += 15) {
        // Multiplying by 0x010101 copies v into all three colour bytes. A grey has no dominant
        // channel, so its saturation must be 0 and its luminance v itself; otherwise the way back
        // would not be exact.
        const TColor32 grey = 0xFF000000u | uint32_t(v) * 0x010101u;
        const THsl hsl = RgbToHsl(grey);
        EXPECT_EQ(hsl.sat, 0);
        EXPECT_EQ(hsl.lum, v);
        EXPECT_EQ(HslToRgb(hsl), grey);
    }
    // Hue is a circle mapped onto a byte, so the primaries sit a third of 255 apart: 0, 85 and
    // 170.
    EXPECT_EQ(RgbToHsl(0xFFFF0000).hue, 0);
    EXPECT_EQ(RgbToHsl(0xFF00FF00).hue, 85);
    EXPECT_EQ(RgbToHsl(0xFF0000FF).hue, 170);
    EXPECT_EQ(RgbToHsl(0x7F0000FF).alpha, 0x7F);
}

// ---------------------------------------------------------------------------
// TPictura: size
// ---------------------------------------------------------------------------

TEST(Pictura, SizeLimit) {
    TPictura img;
    // The limit applies to each side on its own, not to the area: 20001 x 1 is refused although it
    // holds far fewer pixels than an allowed 20000 x 20000.
    EXPECT_EQ(ErrorOf([&] { img.SetSize(20001, 1); }), "Pictura error: the image is too large.");
    EXPECT_EQ(ErrorOf([&] { img.SetSize(1, 20001); }), "Pictura error: the image is too large.");
    EXPECT_EQ(ErrorOf([&] { img.SetSize(20000, 2); }), "");
    EXPECT_EQ(ErrorOf([&] { img.SetSize(2, 20000); }), "");
    // This is the last pixel of the 2 x 20000 image, so reading 0 shows that the buffer is
    // zero-filled up to its end.
    EXPECT_EQ(img.GetPixel(1, 19999), 0u);
    // The full 20000 x 20000 (1.6 GB zero-filled) takes seconds where page
    // faults are slow, so it runs on request only.
    if (std::getenv("RASTREL_SLOW_TESTS")) {
        EXPECT_EQ(ErrorOf([&] { img.SetSize(20000, 20000); }), "");
        EXPECT_EQ(img.Width(), 20000);
        EXPECT_EQ(img.Height(), 20000);
        EXPECT_EQ(img.GetPixel(19999, 19999), 0u);
    }
    img.SetSize(0, 0);
    EXPECT_TRUE(img.IsEmpty());
}

TEST(Pictura, NegativeSidesBecomeZero) {
    TPictura img;
    // Each side is clamped separately, so the height stays 3 although there are no pixels. IsEmpty
    // must therefore look at both sides.
    img.SetSize(-5, 3);
    EXPECT_EQ(img.Width(), 0);
    EXPECT_EQ(img.Height(), 3);
    EXPECT_TRUE(img.IsEmpty());
    EXPECT_TRUE(img.Pixels().empty());
    // Without pixels both pointers are null, even for row 0. Code that walks rows by pointer has
    // to check for an empty image first.
    EXPECT_EQ(img.PixelBase(), nullptr);
    EXPECT_EQ(img.PixelRow(0), nullptr);
    TPictura neg(-4, -4);
    EXPECT_EQ(neg.Width(), 0);
    // With no pixels at all the image counts as blank and as transparent at the same time, so
    // neither answer implies that a pixel exists.
    EXPECT_TRUE(neg.IsBlank());
    EXPECT_TRUE(neg.HasTransparency());
}

TEST(Pictura, PixelArrayConstructorChecksTheSize) {
    const char *msg = "Pictura error: the specified pixels array and the size does not match.";
    // Five elements for 2 x 3 = 6 pixels. The constructor and AssignPixelArray report a mismatch
    // with the same text.
    EXPECT_EQ(ErrorOf([] { TPictura p(TArrayOfColor32(5), 2, 3); }), msg);
    TPictura ok(TArrayOfColor32(6, 0xFF112233), 2, 3);
    EXPECT_EQ(ok.GetPixel(1, 2), 0xFF112233u);
    TPictura other;
    EXPECT_EQ(ErrorOf([&] { other.AssignPixelArray(TArrayOfColor32(3), 2, 2); }), msg);
}

TEST(Pictura, CreationDefaults) {
    TPictura img(3, 2);
    EXPECT_EQ(img.Width(), 3);
    EXPECT_EQ(img.Height(), 2);
    EXPECT_TRUE(img.AntiAliased());
    EXPECT_FALSE(img.IsPreMultiplied());
    EXPECT_EQ(img.Resampler(), DefaultResampler());
    EXPECT_TRUE(img.IsBlank());
    // Right and bottom are exclusive: they equal the width and height, one past the last pixel.
    // The same convention holds for the rectangles used below.
    EXPECT_EQ(img.GetBounds(), (TRect{0, 0, 3, 2}));
    EXPECT_EQ(img.MidPoint(), TPointD(1.5, 1.0));
}

TEST(Rect, WidthAndHeightOfExtremeRectanglesDoNotOverflow) {
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    // The true difference is 2^32 - 1, which does not fit in int32_t, so the size saturates at the
    // limit. Wrapping would give -1 and make the largest rectangle look empty. Reversed edges keep
    // a negative size, as in 2 - 7 = -5.
    EXPECT_EQ((TRect{lo, lo, hi, hi}).Width(), hi);
    EXPECT_EQ((TRect{lo, lo, hi, hi}).Height(), hi);
    EXPECT_EQ((TRect{hi, hi, lo, lo}).Width(), lo);
    EXPECT_EQ((TRect{hi, hi, lo, lo}).Height(), lo);
    EXPECT_EQ((TRect{-5, 7, 10, 2}).Width(), 15);
    EXPECT_EQ((TRect{-5, 7, 10, 2}).Height(), -5);
    EXPECT_TRUE((TRect{hi, 0, lo, 1}).IsEmpty());
}

TEST(Pictura, PixelAccessOutsideIsHarmless) {
    TPictura img(2, 2);
    img.SetPixel(-1, 0, 0xFFFFFFFF);
    // x has to be checked against the width by itself: the plain index y * 2 + x would be 2, which
    // is still inside the buffer but belongs to pixel (0, 1).
    img.SetPixel(2, 0, 0xFFFFFFFF);
    img.SetPixel(1, 1, 0xFF00FF00);
    EXPECT_EQ(img.GetPixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(img.GetPixel(5, 5), 0u);
    EXPECT_EQ(img.GetPixel(-1, 0), 0u);
    EXPECT_FALSE(img.IsBlank());
    EXPECT_TRUE(img.HasTransparency());
}

TEST(Pictura, ConstructFromPartClipsToSource) {
    TPictura src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.SetPixel(x, y, 0xFF000000u | uint32_t(y * 4 + x));
    src.SetAntiAliased(false);
    // The rectangle is cut to {2, 2, 4, 4}, so the part is 2 x 2 instead of being padded to 8 x 8.
    // Its first pixel is 2 * 4 + 2 = 10 (0A) and its last 15 (0F). Settings such as anti-aliasing
    // come along with the pixels.
    TPictura part(src, TRect{2, 2, 10, 10});
    EXPECT_EQ(part.Width(), 2);
    EXPECT_EQ(part.Height(), 2);
    EXPECT_EQ(part.GetPixel(0, 0), 0xFF00000Au);
    EXPECT_EQ(part.GetPixel(1, 1), 0xFF00000Fu);
    EXPECT_FALSE(part.AntiAliased());
}

TEST(Pictura, NearestNeighbourResizeIndexMapping) {
    TPictura img(4, 1);
    for (int x = 0; x < 4; ++x)
        img.SetPixel(x, 0, 0xFF000000u | uint32_t(x));
    img.SetResampler(kNearestNeighborResamplerId);
    TPictura target;
    // Set on both images, so the expected mapping holds whichever of the two settings ResizeTo
    // consults.
    target.SetResampler(kNearestNeighborResamplerId);
    img.ResizeTo(target, 6, 2);
    ASSERT_EQ(target.Width(), 6);
    ASSERT_EQ(target.Height(), 2);
    const int cols[] = {0, 0, 1, 2, 2, 3}; // i * 4 div 6
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(target.GetPixel(i, 0) & 0xFF, uint32_t(cols[i]));
        EXPECT_EQ(target.GetPixel(i, 1) & 0xFF, uint32_t(cols[i]));
    }
    // A zero width empties both sides, so the height is 0 and not 5. SetSize differs here: it
    // clamps each side separately and keeps the other one.
    img.ResizeTo(target, 0, 5);
    EXPECT_EQ(target.Width(), 0);
    EXPECT_EQ(target.Height(), 0);
}

TEST(Pictura, ScaleAndCrop) {
    TPictura img(10, 4);
    img.SetResampler(kNearestNeighborResamplerId);
    // A factor of 0 is ignored rather than producing an empty image.
    img.Scale(0); // nothing
    EXPECT_EQ(img.Width(), 10);
    img.Scale(0.25, 0.5); // round(2.5) = 2, 2
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(img.Height(), 2);

    TPictura c(3, 3);
    c.Clear(0xFF0000FF);
    // Crop does not clip to the image: the new size is 5 - 1 by 4 - 1, and only the overlapping 2
    // x 2 area carries old pixels. New pixel (1, 1) is old (2, 2), while new (2, 0) would be old
    // column 3, which does not exist.
    c.Crop(TRect{1, 1, 5, 4});
    EXPECT_EQ(c.Width(), 4);
    EXPECT_EQ(c.Height(), 3);
    EXPECT_EQ(c.GetPixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(c.GetPixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(c.GetPixel(2, 0), 0u); // outside the old image: transparent
}

TEST(Pictura, ScaleToFitCenteredPadsTheShortSide) {
    TPictura img(4, 2);
    img.SetResampler(kNearestNeighborResamplerId);
    img.Clear(0xFFFF0000);
    int resizes = 0;
    img.OnResize = [&](TPictura *) { ++resizes; };
    // The smaller of the factors 8 / 4 and 8 / 2 wins, so the picture grows to 8 x 4 and occupies
    // rows 2 to 5. Scaling and padding together must raise a single OnResize.
    img.ScaleToFitCentered(8, 8);
    EXPECT_EQ(img.Width(), 8);
    EXPECT_EQ(img.Height(), 8);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(img.GetPixel(0, 1), 0u);
    EXPECT_EQ(img.GetPixel(0, 2), 0xFFFF0000u); // offset (8 - 4) div 2 = 2
    EXPECT_EQ(img.GetPixel(7, 5), 0xFFFF0000u);
    EXPECT_EQ(img.GetPixel(7, 6), 0u);
}

// ---------------------------------------------------------------------------
// TPictura: notifications
// ---------------------------------------------------------------------------

TEST(Pictura, NestedUpdatesFireOneChange) {
    TPictura img(2, 2);
    int changes = 0;
    img.OnChange = [&](TPictura *sender) {
        EXPECT_EQ(sender, &img);
        ++changes;
    };
    // The calls nest by counting: the first EndUpdate only lowers the count to 1, and the event
    // fires when it returns to 0. Each BeginUpdate needs its own EndUpdate, or the image stays
    // silent.
    img.BeginUpdate();
    img.BeginUpdate();
    img.Clear(0xFF000000);
    img.EndUpdate();
    EXPECT_EQ(changes, 0);
    img.EndUpdate();
    EXPECT_EQ(changes, 1);

    // Changes made while blocked are dropped, not queued: UnblockNotify delivers nothing
    // afterwards. The update count must be back at 0, which shows that both pairs of calls are
    // balanced.
    img.BlockNotify();
    img.BeginUpdate();
    img.EndUpdate();
    img.Clear(1);
    img.UnblockNotify();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(img.UpdateCount(), 0);
}

TEST(Pictura, ReduceOpacity255ChangesNothingAndDoesNotNotify) {
    TPictura img(2, 1);
    img.SetPixel(0, 0, 0x80FFFFFF);
    int changes = 0;
    img.OnChange = [&](TPictura *) { ++changes; };
    img.ReduceOpacity(255);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(img.GetPixel(0, 0), 0x80FFFFFFu);
    // Alpha becomes 128 * 128 / 255 = 64 (40) and the RGB is kept. The whole pass over the image
    // raises one event.
    img.ReduceOpacity(128);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(img.GetPixel(0, 0), 0x40FFFFFFu);
    EXPECT_EQ(img.GetPixel(1, 0), 0u);
}

TEST(Pictura, ResizeNotifiesThroughOnResizeOrOnChange) {
    TPictura img;
    int changes = 0, resizes = 0;
    img.OnChange = [&](TPictura *) { ++changes; };
    img.SetSize(3, 3);
    EXPECT_EQ(changes, 1); // no OnResize: DoResize falls back to DoChange
    img.OnResize = [&](TPictura *) { ++resizes; };
    // Once OnResize is assigned it replaces OnChange for size changes, so the change counter stays
    // at 1. The third argument fills the new pixels.
    img.SetSize(4, 4, 0xFF000000);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(img.GetPixel(3, 3), 0xFF000000u);
}

// ---------------------------------------------------------------------------
// TPictura: copying
// ---------------------------------------------------------------------------

TEST(Pictura, AssignCopiesPixelsAndSettings) {
    TPictura src(3, 2);
    src.Clear(0xFF102030);
    // Both settings are moved away from their defaults, so finding them in dst proves that they
    // were copied.
    src.SetAntiAliased(false);
    src.SetResampler(kHermiteBicubicResamplerId);
    TPictura dst(1, 1);
    int changes = 0;
    dst.OnChange = [&](TPictura *) { ++changes; };
    dst.Assign(&src);
    // Assign changes size, settings and pixels, yet the handler of the destination must run only
    // once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dst.Width(), 3);
    EXPECT_EQ(dst.Height(), 2);
    EXPECT_EQ(dst.GetPixel(2, 1), 0xFF102030u);
    EXPECT_FALSE(dst.AntiAliased());
    EXPECT_EQ(dst.Resampler(), kHermiteBicubicResamplerId);
    // Independent copy.
    src.SetPixel(0, 0, 0);
    EXPECT_EQ(dst.GetPixel(0, 0), 0xFF102030u);
    TPictura copy(dst);
    EXPECT_EQ(copy.Pixels(), dst.Pixels());
    dst.Assign(nullptr); // no-op
    EXPECT_EQ(dst.Width(), 3);
}

TEST(Pictura, CopyOneWiderCopiesTwoWiderScales) {
    TPictura src(4, 1);
    for (int x = 0; x < 4; ++x)
        src.SetPixel(x, 0, 0xFF000000u | uint32_t(0x10 * (x + 1)));
    {
        TPictura dst(10, 1);
        // A target exactly one column wider than the source is treated as the same size, so pixels
        // are copied one to one and column 4 stays untouched.
        EXPECT_TRUE(dst.Copy(src, TRect{0, 0, 4, 1}, TRect{0, 0, 5, 1}));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.GetPixel(x, 0), src.GetPixel(x, 0));
        EXPECT_EQ(dst.GetPixel(4, 0), 0u); // no scaling: 4 columns copied
    }
    {
        TPictura dst(10, 1);
        // From two columns of difference on, the copy is scaled. Only alpha is checked, because
        // the colours in between depend on the resampler in use.
        EXPECT_TRUE(dst.Copy(src, TRect{0, 0, 4, 1}, TRect{0, 0, 6, 1}));
        for (int x = 0; x < 6; ++x)
            EXPECT_NE(dst.GetPixel(x, 0) >> 24, 0u) << x;
        EXPECT_EQ(dst.GetPixel(6, 0), 0u); // scaled to 6 columns
    }
}

TEST(Pictura, CopyClipsBothRectangles) {
    TPictura src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.SetPixel(x, y, 0xFF000000u | uint32_t(y << 8 | x));
    TPictura dst(3, 3);
    // Source rectangle reaching left of the source: clipped, destination moved.
    EXPECT_TRUE(dst.Copy(src, TRect{-1, 0, 3, 3}, TRect{0, 0, 4, 3}));
    EXPECT_EQ(dst.GetPixel(0, 0), 0u);
    EXPECT_EQ(dst.GetPixel(1, 0), 0xFF000000u);
    EXPECT_EQ(dst.GetPixel(2, 2), 0xFF000201u);
    // Destination rectangle above the destination: source moved too.
    TPictura dst2(3, 3);
    // The mirrored case: the destination row lost above the edge makes reading start at source row
    // 1, so row 0 receives 0x100. Only two rows remain, and row 2 is left as it was.
    EXPECT_TRUE(dst2.Copy(src, TRect{0, 0, 3, 3}, TRect{0, -1, 3, 2}));
    EXPECT_EQ(dst2.GetPixel(0, 0), 0xFF000100u);
    EXPECT_EQ(dst2.GetPixel(0, 1), 0xFF000200u);
    EXPECT_EQ(dst2.GetPixel(0, 2), 0u);
    // Empty and fully clipped rectangles.
    EXPECT_FALSE(dst2.Copy(src, TRect{0, 0, 0, 3}, TRect{0, 0, 3, 3}));
    EXPECT_FALSE(dst2.Copy(src, TRect{10, 10, 12, 12}, TRect{0, 0, 2, 2}));
    EXPECT_FALSE(dst2.Copy(src, TRect{0, 0, 2, 2}, TRect{5, 5, 7, 7}));
}

TEST(Pictura, CopyWithinOneImageOverlapping) {
    TPictura img(5, 1);
    for (int x = 0; x < 5; ++x)
        img.SetPixel(x, 0, 0xFF000000u | uint32_t(x));
    // Source and destination share a row shifted by one. A plain forward copy would read pixels it
    // had just overwritten and spread 0 across the row, so the copy has to cope with the overlap.
    EXPECT_TRUE(img.Copy(img, TRect{0, 0, 4, 1}, TRect{1, 0, 5, 1}));
    const uint32_t want[] = {0, 0, 1, 2, 3};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(img.GetPixel(x, 0) & 0xFF, want[x]);
}

TEST(Pictura, CopyBlendPerPixelAndPerLine) {
    TPictura src(2, 2), a(2, 2), b(2, 2);
    src.Clear(0x80FF0000);
    a.Clear(0xFF0000FF);
    b.Clear(0xFF0000FF);
    // CopyBlend accepts either a per-pixel or a whole-line blend function. Both routes must give
    // identical pixels, so one can replace the other.
    EXPECT_TRUE(a.CopyBlend(src, src.GetBounds(), a.GetBounds(), BlendOver));
    EXPECT_TRUE(b.CopyBlend(src, src.GetBounds(), b.GetBounds(), BlendOverLine));
    EXPECT_EQ(a.GetPixel(1, 1), 0xFF80007Fu);
    EXPECT_EQ(a.Pixels(), b.Pixels());
}

// ---------------------------------------------------------------------------
// TPictura: pixel operations
// ---------------------------------------------------------------------------

TEST(Pictura, ClearFillAndPremultiply) {
    TPictura img(3, 3);
    img.Clear(0x80FF8000);
    img.PreMultiply();
    EXPECT_TRUE(img.IsPreMultiplied());
    EXPECT_EQ(img.GetPixel(0, 0), 0x80804000u);
    // The flag prevents a second multiplication, which would darken the colour again: 80 at alpha
    // 80 would drop to 40.
    img.PreMultiply(); // once only
    EXPECT_EQ(img.GetPixel(0, 0), 0x80804000u);
    // Clear also resets the flag; left set, it would make a later PreMultiply skip the new
    // contents.
    img.Clear();
    EXPECT_FALSE(img.IsPreMultiplied());
    EXPECT_TRUE(img.IsBlank());
    img.FillRect(TRect{1, 1, 9, 9}, 0xFF00FF00);
    EXPECT_EQ(img.GetPixel(0, 0), 0u);
    EXPECT_EQ(img.GetPixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(img.GetOpaqueBounds(), (TRect{1, 1, 3, 3}));
    img.CropTransparentPixels();
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(img.Height(), 2);
}

TEST(Pictura, ColourOperations) {
    TPictura img(2, 1);
    img.SetPixel(0, 0, 0x80123456);
    img.SetPixel(1, 0, 0x00ABCDEF);
    // The form without a rectangle clears fully transparent pixels to 0 instead of giving them the
    // new RGB. The rectangle form below writes the RGB even at alpha 0.
    img.SetRGB(0xFF00FF00);
    EXPECT_EQ(img.GetPixel(0, 0), 0x8000FF00u);
    EXPECT_EQ(img.GetPixel(1, 0), 0u);
    img.SetPixel(1, 0, 0x00ABCDEF);
    img.SetRGB(0x000000FF, TRect{0, 0, 2, 1});
    EXPECT_EQ(img.GetPixel(1, 0), 0x000000FFu); // alpha 0 kept in the rectangle form
    img.SetAlpha(0x40);
    EXPECT_EQ(img.GetPixel(0, 0), 0x400000FFu);
    // 64 * 2.5 = 160 (A0). InvertColors then flips RGB only, and InvertAlphas flips alpha only,
    // giving 255 - 160 = 95 (5F).
    img.ScaleAlpha(2.5);
    EXPECT_EQ(img.GetPixel(0, 0) >> 24, 160u);
    img.InvertColors();
    EXPECT_EQ(img.GetPixel(0, 0), 0xA0FFFF00u);
    img.InvertAlphas();
    EXPECT_EQ(img.GetPixel(0, 0), 0x5FFFFF00u);
}

TEST(Pictura, SaturationGreyscaleGivesLuminance) {
    TPictura img(3, 1);
    img.SetPixel(0, 0, 0xFFFF0000);
    // If a result is reused for equal RGB, the alpha must still come from the pixel itself, so
    // this one has to keep 80.
    img.SetPixel(1, 0, 0x80FF0000); // equal RGB, different alpha
    img.SetPixel(2, 0, 0xFF000000);
    img.Grayscale();
    EXPECT_EQ(img.GetPixel(0, 0), 0xFF7F7F7Fu); // luminance (255 + 0) div 2
    EXPECT_EQ(img.GetPixel(1, 0), 0x807F7F7Fu);
    EXPECT_EQ(img.GetPixel(2, 0), 0xFF000000u);

    TPictura lin(1, 1);
    lin.SetPixel(0, 0, 0xFF00FF00);
    lin.Grayscale(gsmLinear);
    EXPECT_EQ(lin.GetPixel(0, 0), 0xFFB6B6B6u); // round(0.7152 * 255) = 182
}

TEST(Pictura, MasksFlipsAndQuarterTurns) {
    TPictura img(2, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            img.SetPixel(x, y, 0xFF000000u | uint32_t(y * 2 + x));
    TPictura r(img);
    // A quarter turn swaps width and height, and the bottom-left pixel, 2 * 2 + 0 = 4, lands at
    // the top left.
    r.Rotate(std::numbers::pi / 2); // clockwise on screen
    ASSERT_EQ(r.Width(), 3);
    ASSERT_EQ(r.Height(), 2);
    // The left column (0, 2, 4) becomes the top row read right to left.
    EXPECT_EQ(r.GetPixel(0, 0) & 0xFF, 4u);
    EXPECT_EQ(r.GetPixel(2, 0) & 0xFF, 0u);
    EXPECT_EQ(r.GetPixel(0, 1) & 0xFF, 5u);
    r.Rotate(-std::numbers::pi / 2);
    // Comparing the whole array shows that turning back restores each pixel exactly, which an
    // interpolating rotation would not guarantee.
    EXPECT_EQ(r.Pixels(), img.Pixels());
    r.Rotate(std::numbers::pi);
    EXPECT_EQ(r.GetPixel(0, 0) & 0xFF, 5u);

    TPictura f(img);
    f.FlipVertical();
    EXPECT_EQ(f.GetPixel(0, 0) & 0xFF, 4u);
    // Both flips in sequence equal a half turn, so the last pixel, 5, arrives first, just as after
    // Rotate by pi above.
    f.FlipHorizontal();
    EXPECT_EQ(f.GetPixel(0, 0) & 0xFF, 5u);

    TPictura m(2, 1);
    m.SetPixel(0, 0, 0xFF102030);
    m.SetPixel(1, 0, 0xFF102031);
    // With a tolerance of 0 only the exact colour matches: the second pixel differs by 1 in blue
    // and becomes 0.
    m.ConvertToBoolMask(0xFF102030, 0);
    EXPECT_EQ(m.GetPixel(0, 0), clWhite32);
    EXPECT_EQ(m.GetPixel(1, 0), 0u);
    m.ConvertToAlphaMask(0);
    EXPECT_EQ(m.GetPixel(0, 0), 0xFF000000u);
}

TEST(Pictura, ColorCountIsCachedUntilAChange) {
    TPictura img(3, 1);
    img.SetPixel(0, 0, 0xFF010203);
    img.SetPixel(1, 0, 0xFF010203);
    img.SetPixel(2, 0, 0x80FFFFFF); // alpha not above 128: not counted
    EXPECT_EQ(img.ColorCount(), 1);
    img.SetPixel(2, 0, 0xFFFFFFFF); // SetPixel does not notify: still cached
    EXPECT_EQ(img.ColorCount(), 1);
    // DoChange drops the cached count. Code that edits through SetPixel has to call it before
    // relying on ColorCount again.
    img.DoChange();
    EXPECT_EQ(img.ColorCount(), 2);
}

// ---------------------------------------------------------------------------
// Resampler registry
// ---------------------------------------------------------------------------

namespace {
// Only the address of this function is compared below; the registry test does not sample with it,
// so its colour is arbitrary.
TColor32 TestSampler(const TPictura &, double, double) {
    return 0xFF0000FF;
}
} // namespace

TEST(ResamplerRegistry, RegistersAppendsAndLooksUpFromTheEnd) {
    // Valid ids start at 1. That leaves 0 free to mean "not found" in GetResamplerIdByName, and
    // looking up 0 or a negative id returns null rather than reading outside the list.
    EXPECT_EQ(GetResampler(-7), nullptr);
    EXPECT_EQ(GetResampler(0), nullptr);
    EXPECT_EQ(GetResamplerIdByName("no such resampler"), 0);
    // The default is "Bilinear" whether or not the built-ins are registered.
    const int32_t bilinear = GetResamplerIdByName("Bilinear");
    EXPECT_EQ(DefaultResampler(), bilinear > 0 ? bilinear : kBilinearResamplerId);

    // The registry is shared by the whole process and other resamplers may already be in it, so
    // the checks are relative to this count. The new entry is not removed afterwards, so later
    // tests must not assume a fixed count.
    const int32_t before = ResamplerCount();
    const int32_t id = RegisterResampler(TestSampler, "RegistryTestSampler");
    EXPECT_EQ(id, before + 1);
    EXPECT_EQ(ResamplerCount(), before + 1);
    EXPECT_EQ(GetResampler(id), &TestSampler);
    EXPECT_EQ(GetResamplerIdByName("RegistryTestSampler"), id);
    EXPECT_EQ(GetResampler(id + 1), nullptr);
}
