// Layer compositing: opacity, blend modes and mask values on single pixels
// whose results are worked out by hand.
#include "raster/vexa_composite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace vexa;

namespace {

std::string hex(TColor32 c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", c);
    return buf;
}

/// One backdrop pixel with one layer pixel composited onto it.
TColor32 Composite(TColor32 backdrop, TColor32 source, double opacity, TBlendMode mode) {
    TPictura dst(1, 1), layer(1, 1);
    dst.SetPixel(0, 0, backdrop);
    layer.SetPixel(0, 0, source);
    CompositeLayer(dst, TPoint{0, 0}, layer, opacity, mode);
    return dst.GetPixel(0, 0);
}

TEST(CompositeLayer, BlendModesOnSinglePixels) {
    struct Case {
        const char *what;
        TColor32 backdrop, source;
        double opacity;
        TBlendMode mode;
        TColor32 expected;
    };
    const Case cases[] = {
        // normal: the layer's alpha times the opacity (255 * 0.5 -> 128)
        {"normal, half opacity over nothing", 0, 0xFFFF0000, 0.5, bmNormal, 0x80FF0000},
        {"normal, opaque", 0xFF0000FF, 0xFFFF0000, 1, bmNormal, 0xFFFF0000},
        {"normal, zero opacity keeps backdrop", 0xFF0000FF, 0xFFFF0000, 0, bmNormal, 0xFF0000FF},
        // multiply: 0x80 * 0x80 / 255 = 64.25 -> 0x40
        {"multiply", 0xFF808080, 0xFF808080, 1, bmMultiply, 0xFF404040},
        {"multiply by white keeps the source", 0xFFFFFFFF, 0xFF336699, 1, bmMultiply, 0xFF336699},
        // half-transparent black multiplied over white: 0.5 * white + 0.5 * black
        {"multiply, half alpha", 0xFFFFFFFF, 0x80000000, 1, bmMultiply, 0xFF7F7F7F},
        {"screen over black keeps the source", 0xFF000000, 0xFF336699, 1, bmScreen, 0xFF336699},
        {"difference from white", 0xFFFFFFFF, 0xFF336699, 1, bmDifference, 0xFFCC9966},
        {"darken", 0xFF20E020, 0xFF808080, 1, bmDarken, 0xFF208020},
        // over a transparent backdrop every mode is plain source-over
        {"any mode over nothing", 0, 0xFF336699, 1, bmDifference, 0xFF336699},
        // luminosity: red takes the luminance 0.5 of grey; (1.2, .2, .2) clipped
        // into range around 0.5 gives (1, .2857, .2857) -> 0x49
        {"luminosity", 0xFFFF0000, 0xFF808080, 1, bmLuminosity, 0xFFFF4949},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TColor32 got = Composite(c.backdrop, c.source, c.opacity, c.mode);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(got >> shift & 0xFF), int(c.expected >> shift & 0xFF), 1)
                << hex(got) << " expected " << hex(c.expected);
    }
}

TEST(CompositeLayer, PlacesTheLayerAndSkipsWhatFallsOutside) {
    TPictura dst(4, 3), layer(3, 2);
    layer.Clear(0xFF00FF00);
    CompositeLayer(dst, TPoint{2, 2}, layer, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.GetPixel(x, y), (x >= 2 && y == 2) ? 0xFF00FF00u : 0u) << x << "," << y;
    CompositeLayer(dst, TPoint{-5, 0}, layer, 1); // entirely outside: nothing
    EXPECT_EQ(dst.GetPixel(0, 0), 0u);
}

TEST(BlendModeFromName, KnownAndUnknownNames) {
    TBlendMode m = bmNormal;
    EXPECT_TRUE(BlendModeFromName("color-dodge", m));
    EXPECT_EQ(m, bmColorDodge);
    EXPECT_TRUE(BlendModeFromName("Luminosity", m));
    EXPECT_EQ(m, bmLuminosity);
    EXPECT_FALSE(BlendModeFromName("xor", m));
    EXPECT_EQ(m, bmLuminosity);
}

TEST(MaskValue, LuminanceOfSrgbAndLinearValuesTimesAlpha) {
    // 0.2125 * 255 = 54.2 for pure red: a red mask keeps a fifth, not nothing
    EXPECT_EQ(MaskValueOf(0xFFFF0000, mvLuminance), 54);
    EXPECT_EQ(MaskValueOf(0xFF0000FF, mvLuminance), 18);
    EXPECT_EQ(MaskValueOf(0xFFFFFFFF, mvLuminance), 255);
    EXPECT_EQ(MaskValueOf(0xFF000000, mvLuminance), 0);
    EXPECT_EQ(MaskValueOf(0x80FFFFFF, mvLuminance), 128);
    // sRGB 0x80 is 0.2158 linear: 55
    EXPECT_EQ(MaskValueOf(0xFF808080, mvLuminanceLinearRGB), 55);
    EXPECT_EQ(MaskValueOf(0xFF808080, mvLuminance), 128);
    EXPECT_EQ(MaskValueOf(0x40FF0000, mvAlpha), 0x40);
}

TEST(ApplyMaskImage, ScalesAlphaAndClearsBeyondTheMask) {
    TPictura dst(3, 1), mask(2, 1);
    dst.Clear(0xFF00FF00);
    mask.SetPixel(0, 0, 0xFFFFFFFF);
    mask.SetPixel(1, 0, 0xFF808080);
    ApplyMaskImage(dst, mask, mvLuminance);
    EXPECT_EQ(dst.GetPixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(dst.GetPixel(1, 0), 0x8000FF00u);
    EXPECT_EQ(dst.GetPixel(2, 0), 0u);
}

} // namespace
