// Filter primitives on tiny float images with hand-worked pixels.
#include "raster/vexa_filters.h"

#include "raster/vexa_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

using namespace vexa;

namespace {

TFloatImage Solid(int32_t w, int32_t h, TRgbaF c) {
    TFloatImage img(w, h);
    for (TRgbaF &p : img.Pixels())
        p = c;
    return img;
}

void ExpectPixel(const TRgbaF &p, TRgbaF e, float tol = 1e-4f) {
    EXPECT_NEAR(p.R, e.R, tol);
    EXPECT_NEAR(p.G, e.G, tol);
    EXPECT_NEAR(p.B, e.B, tol);
    EXPECT_NEAR(p.A, e.A, tol);
}

double AlphaSum(const TFloatImage &img) {
    double s = 0;
    for (const TRgbaF &p : img.Pixels())
        s += p.A;
    return s;
}

// ---------------------------------------------------------------------------

TEST(FilterImages, PicturaRoundTripPremultipliesAndClipsTheRectangle) {
    TPictura pic(2, 1);
    pic.SetPixel(0, 0, 0x80FF0000); // half-transparent red
    pic.SetPixel(1, 0, 0xFF00FF00);
    // A rectangle reaching past the picture: the outside is transparent.
    const TFloatImage f = PicturaToFloat(pic, TRect{-1, 0, 2, 1});
    ASSERT_EQ(f.Width(), 3);
    ExpectPixel(f.At(0, 0), {0, 0, 0, 0});
    ExpectPixel(f.At(1, 0), {128 / 255.f, 0, 0, 128 / 255.f});
    ExpectPixel(f.At(2, 0), {0, 1, 0, 1});
    TPictura back(2, 1);
    FloatToPictura(f, back, TRect{-1, 0, 2, 1});
    EXPECT_EQ(back.GetPixel(0, 0), 0x80FF0000u);
    EXPECT_EQ(back.GetPixel(1, 0), 0xFF00FF00u);
}

TEST(FilterImages, LinearRgbConversionIsTheStandardCurveAndRoundTrips) {
    EXPECT_NEAR(SrgbToLinear(0.5f), 0.21404f, 1e-4f);
    EXPECT_NEAR(SrgbToLinear(0.02f), 0.02f / 12.92f, 1e-6f);
    EXPECT_NEAR(LinearToSrgb(0.21404f), 0.5f, 1e-3f);
    TFloatImage img = Solid(1, 1, {0.25f, 0.1f, 0.5f, 0.5f}); // straight 0.5 0.2 1
    SrgbToLinearRgb(img);
    EXPECT_NEAR(img.At(0, 0).R, 0.21404f * 0.5f, 1e-4f);
    EXPECT_NEAR(img.At(0, 0).A, 0.5f, 1e-6f);
    LinearRgbToSrgb(img);
    ExpectPixel(img.At(0, 0), {0.25f, 0.1f, 0.5f, 0.5f}, 1e-3f);
}

TEST(FloatImagePool, ReusedStorageStartsTransparentAndCopiesStayExact) {
    TFloatImagePool pool;
    {
        TFloatImage dirty = Solid(64, 64, {1, 0.5f, 0.25f, 1});
        // Copies and assignments take storage from the pool too; they keep
        // every pixel.
        TFloatImage copy = dirty;
        TFloatImage assigned(8, 8);
        assigned = dirty;
        ASSERT_EQ(assigned.Width(), 64);
        ExpectPixel(copy.At(63, 63), {1, 0.5f, 0.25f, 1});
        ExpectPixel(assigned.At(0, 0), {1, 0.5f, 0.25f, 1});
    }
    EXPECT_GE(pool.KeptPixels(), size_t(3 * 64 * 64));
    // The next images get that storage, transparent whatever it held: a
    // smaller one as well as one of the same size.
    const size_t before = pool.ReusedCount();
    const TFloatImage same(64, 64), smaller(40, 30);
    EXPECT_EQ(pool.ReusedCount(), before + 2);
    for (const TFloatImage *img : {&same, &smaller})
        for (const TRgbaF &p : img->Pixels())
            ASSERT_EQ(p.A + p.R + p.G + p.B, 0.0f);
    // A pool made while another lives leaves the work to the outer one.
    TFloatImagePool inner;
    { TFloatImage dropped(64, 64); }
    EXPECT_EQ(inner.KeptPixels(), 0u);
    EXPECT_EQ(inner.ReusedCount(), 0u);
    // What a pool keeps is bounded, however many images go.
    {
        std::vector<TFloatImage> many;
        for (int i = 0; i < 40; ++i)
            many.emplace_back(64 + i, 64);
    }
    EXPECT_LE(pool.KeptPixels(), size_t(8 * 104 * 64));
}

TEST(GaussianBlur, KeepsTheSumAndSpreadsSymmetrically) {
    // One opaque pixel in the middle of a wide image: for small (kernel) and
    // large (three boxes) deviations the total stays and the result is
    // symmetric about the centre.
    for (double sd : {0.7, 1.5, 2.0, 5.0, 12.5}) {
        SCOPED_TRACE(sd);
        TFloatImage img(201, 1);
        img.At(100, 0) = {1, 1, 1, 1};
        GaussianBlur(img, sd, 0);
        EXPECT_NEAR(AlphaSum(img), 1.0, 1e-4);
        for (int d = 1; d < 60; ++d)
            EXPECT_NEAR(img.At(100 - d, 0).A, img.At(100 + d, 0).A, 1e-5);
        // The spread is that of the deviation (within the box approximation).
        double var = 0;
        for (int x = 0; x < 201; ++x)
            var += img.At(x, 0).A * (x - 100) * (x - 100);
        EXPECT_NEAR(std::sqrt(var), sd, sd * 0.12 + 0.05);
    }
}

TEST(GaussianBlur, AnAreaGivesThePixelsOfTheWholeBlurThere) {
    // Paint in a block away from every edge: rows and columns without paint.
    const TRect painted{12, 9, 25, 20};
    TFloatImage src(40, 32);
    for (int32_t y = painted.Top; y < painted.Bottom; ++y)
        for (int32_t x = painted.Left; x < painted.Right; ++x)
            src.At(x, y) = {0.1f * float(x % 5), 0.3f, 0.02f * float(y % 7), 0.6f};
    const std::pair<double, double> deviations[] = {{1.5, 1.5}, {4, 0}, {0, 4}, {3, 0.7}};
    const TRect areas[] = {{0, 0, 40, 32},  {0, 0, 10, 32},  {30, 2, 40, 6},
                           {14, 0, 18, 32}, {0, 12, 40, 14}, {5, 5, 5, 9}};
    for (const auto &[sx, sy] : deviations) {
        TFloatImage whole = src;
        GaussianBlur(whole, sx, sy);
        for (const TRect &area : areas) {
            SCOPED_TRACE(testing::Message() << sx << " " << sy << " in " << area.Left << ","
                                            << area.Top << "-" << area.Right << "," << area.Bottom);
            TFloatImage part = src;
            GaussianBlur(part, sx, sy, painted, area);
            for (int32_t y = area.Top; y < area.Bottom; ++y)
                for (int32_t x = area.Left; x < area.Right; ++x)
                    ExpectPixel(part.At(x, y), whole.At(x, y), 0);
        }
    }
}

TEST(GaussianBlur, SeparateDeviationsAndHugeOnesStayBounded) {
    TFloatImage img(9, 9);
    img.At(4, 4) = {1, 1, 1, 1};
    GaussianBlur(img, 1.0, 0);
    EXPECT_GT(img.At(3, 4).A, 0);
    EXPECT_EQ(img.At(4, 3).A, 0); // nothing vertical
    // A deviation far larger than the image spreads thinly and ends.
    TFloatImage wide = Solid(8, 8, {1, 1, 1, 1});
    GaussianBlur(wide, 10000, 10000);
    EXPECT_LT(wide.At(4, 4).A, 0.01f);
}

TEST(OffsetImage, MovesByWholePixelsAndClearsTheStrip) {
    TFloatImage img(3, 1);
    img.At(0, 0) = {1, 0, 0, 1};
    img.At(1, 0) = {0, 1, 0, 1};
    const TFloatImage r = OffsetImage(img, 1.4, 0);
    ExpectPixel(r.At(0, 0), {0, 0, 0, 0});
    ExpectPixel(r.At(1, 0), {1, 0, 0, 1});
    ExpectPixel(r.At(2, 0), {0, 1, 0, 1});
}

TEST(CompositeImages, OperatorsOnHalfAlphas) {
    const TFloatImage a = Solid(1, 1, {0.5f, 0, 0, 0.5f});   // red, alpha 0.5
    const TFloatImage b = Solid(1, 1, {0, 0, 0.25f, 0.25f}); // blue, alpha 0.25
    struct Case {
        TCompositeOperator op;
        TRgbaF expected;
    } cases[] = {
        {coOver, {0.5f, 0, 0.125f, 0.625f}}, {coIn, {0.125f, 0, 0, 0.125f}},
        {coOut, {0.375f, 0, 0, 0.375f}},     {coAtop, {0.125f, 0, 0.125f, 0.25f}},
        {coXor, {0.375f, 0, 0.125f, 0.5f}},  {coLighter, {0.5f, 0, 0.25f, 0.75f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.op));
        ExpectPixel(CompositeImages(a, b, c.op).At(0, 0), c.expected);
    }
}

TEST(CompositeImages, ArithmeticIsExactAndClamped) {
    const TFloatImage a = Solid(1, 1, {1, 1, 1, 1});
    const TFloatImage b = Solid(1, 1, {0, 0, 0, 0});
    // k2 = 1 keeps an opaque white exactly white (no 255 -> 253).
    ExpectPixel(CompositeImages(a, b, coArithmetic, {0, 1, 0, 0}).At(0, 0), {1, 1, 1, 1});
    // Large and negative k clamp to 0..1, colours to the alpha.
    ExpectPixel(CompositeImages(a, b, coArithmetic, {0, 3, 0, -0.5}).At(0, 0), {1, 1, 1, 1});
    ExpectPixel(CompositeImages(a, b, coArithmetic, {0, -1, 0, 0.2}).At(0, 0), {0, 0, 0, 0});
    const TFloatImage half = Solid(1, 1, {0.25f, 0.25f, 0.25f, 0.5f});
    ExpectPixel(CompositeImages(half, a, coArithmetic, {1, 0, 0, 0}).At(0, 0),
                {0.25f, 0.25f, 0.25f, 0.5f});
}

TEST(BlendImages, ModesOnOpaqueColours) {
    const TFloatImage src = Solid(1, 1, {0.8f, 0.2f, 0.5f, 1});
    const TFloatImage dst = Solid(1, 1, {0.5f, 0.5f, 0.25f, 1});
    struct Case {
        TBlendMode mode;
        TRgbaF expected;
    } cases[] = {
        {bmNormal, {0.8f, 0.2f, 0.5f, 1}},    {bmMultiply, {0.4f, 0.1f, 0.125f, 1}},
        {bmScreen, {0.9f, 0.6f, 0.625f, 1}},  {bmDarken, {0.5f, 0.2f, 0.25f, 1}},
        {bmLighten, {0.8f, 0.5f, 0.5f, 1}},   {bmDifference, {0.3f, 0.3f, 0.25f, 1}},
        {bmExclusion, {0.5f, 0.5f, 0.5f, 1}}, {bmHardLight, {0.8f, 0.2f, 0.25f, 1}},
        {bmOverlay, {0.8f, 0.2f, 0.25f, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        ExpectPixel(BlendImages(src, dst, c.mode).At(0, 0), c.expected);
    }
    // Non-separable: luminosity keeps the backdrop's hue with the source's
    // luminance.
    const TRgbaF lum = BlendImages(src, dst, bmLuminosity).At(0, 0);
    EXPECT_NEAR(0.3 * lum.R + 0.59 * lum.G + 0.11 * lum.B, 0.3 * 0.8 + 0.59 * 0.2 + 0.11 * 0.5,
                1e-4);
    // Over a transparent backdrop every mode is the source.
    ExpectPixel(BlendImages(src, TFloatImage(1, 1), bmMultiply).At(0, 0), {0.8f, 0.2f, 0.5f, 1});
}

TEST(ColorMatrix, NegativeAndLargeCoefficientsAreNotClipped) {
    TFloatImage img = Solid(1, 1, {0.2f, 0.4f, 0.6f, 1});
    // red := 2 * green - 0.5 ; green := -1 * red + 1 ; blue := 3 * blue
    TColorMatrix m{0, 2, 0, 0, -0.5, -1, 0, 0, 0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0};
    ApplyColorMatrix(img, m);
    ExpectPixel(img.At(0, 0), {0.3f, 0.8f, 1, 1});
    // Saturate 0 is a grey of the luminance; luminanceToAlpha moves it to alpha.
    TFloatImage grey = Solid(1, 1, {1, 0, 0, 1});
    ApplyColorMatrix(grey, SaturateMatrix(0));
    ExpectPixel(grey.At(0, 0), {0.213f, 0.213f, 0.213f, 1});
    TFloatImage lum = Solid(1, 1, {0, 1, 0, 1});
    ApplyColorMatrix(lum, LuminanceToAlphaMatrix());
    ExpectPixel(lum.At(0, 0), {0, 0, 0, 0.7154f});
    // A hue rotation by 360 degrees changes nothing.
    TFloatImage hue = Solid(1, 1, {0.2f, 0.4f, 0.6f, 1});
    ApplyColorMatrix(hue, HueRotateMatrix(360));
    ExpectPixel(hue.At(0, 0), {0.2f, 0.4f, 0.6f, 1}, 1e-3f);
}

TEST(ComponentTransfer, FunctionsOfEveryType) {
    auto fn = [](TTransferType t, std::vector<double> table = {}) {
        TTransferFunc f;
        f.type = t;
        f.tableValues = std::move(table);
        return f;
    };
    struct Case {
        TTransferFunc f;
        double in, out;
    } cases[] = {
        {fn(ttTable, {0, 1}), 1.0, 1.0}, // all of 0..1: 255 stays 255
        {fn(ttTable, {0, 0.5, 1}), 0.25, 0.25},
        {fn(ttTable, {1, 0, 1}), 0.75, 0.5}, // three values: not a power of two
        {fn(ttTable, {0.3}), 0.9, 0.3},
        {fn(ttDiscrete, {0.2, 0.4, 0.9}), 0.5, 0.4},
        {fn(ttDiscrete, {0.2, 0.4, 0.9}), 1.0, 0.9},
        {fn(ttIdentity), 0.37, 0.37},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(c.f.Apply(c.in), c.out, 1e-6);
    }
    TTransferFunc lin = fn(ttLinear);
    lin.slope = 2;
    lin.intercept = -0.25;
    EXPECT_NEAR(lin.Apply(0.5), 0.75, 1e-6);
    TTransferFunc gamma = fn(ttGamma);
    gamma.amplitude = 2;
    gamma.exponent = 2;
    gamma.offset = 0.1;
    EXPECT_NEAR(gamma.Apply(0.5), 0.6, 1e-6);
    // On an image: unpremultiplied, each channel its own function.
    TFloatImage img = Solid(1, 1, {0.25f, 0.25f, 0.25f, 0.5f});
    std::array<TTransferFunc, 4> funcs;
    funcs[0] = fn(ttTable, {1, 0}); // invert red
    ApplyComponentTransfer(img, funcs);
    ExpectPixel(img.At(0, 0), {0.25f, 0.25f, 0.25f, 0.5f}, 1e-3f);
    funcs[3] = fn(ttTable, {0, 0}); // alpha to 0
    ApplyComponentTransfer(img, funcs);
    EXPECT_EQ(img.At(0, 0).A, 0);
}

TEST(Morphology, ErodeAndDilateOverTheWindow) {
    TFloatImage img(5, 1);
    img.At(2, 0) = {1, 1, 1, 1};
    const TFloatImage d = MorphologyImage(img, 1, 0, true);
    EXPECT_EQ(d.At(0, 0).A, 0);
    EXPECT_EQ(d.At(1, 0).A, 1);
    EXPECT_EQ(d.At(3, 0).A, 1);
    const TFloatImage e = MorphologyImage(Solid(5, 1, {1, 1, 1, 1}), 1, 0, false);
    // The transparent outside erodes the ends.
    EXPECT_EQ(e.At(0, 0).A, 0);
    EXPECT_EQ(e.At(2, 0).A, 1);
    EXPECT_EQ(e.At(4, 0).A, 0);
}

TEST(Morphology, EveryRadiusGivesTheWindowsExtreme) {
    // Against the extreme of each window read pixel by pixel, for radii
    // from none to past the image.
    TFloatImage img(13, 7);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 13; ++x) {
            const float v = float((x * 7 + y * 5) % 11) / 10;
            img.At(x, y) = {v * 0.5f, v * 0.25f, v, v};
        }
    for (const bool dilate : {false, true})
        for (const auto &[rx, ry] : {std::pair{0, 0}, {1, 0}, {0, 2}, {3, 1}, {6, 6}, {40, 9}}) {
            SCOPED_TRACE(std::to_string(rx) + "," + std::to_string(ry) + (dilate ? " dilate" : ""));
            const TFloatImage m = MorphologyImage(img, rx, ry, dilate);
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 13; ++x) {
                    float a = dilate ? 0.0f : 1.0f;
                    for (int32_t dy = -ry; dy <= ry; ++dy)
                        for (int32_t dx = -rx; dx <= rx; ++dx)
                            a = dilate ? std::max(a, img.Get(x + dx, y + dy).A)
                                       : std::min(a, img.Get(x + dx, y + dy).A);
                    ASSERT_EQ(m.At(x, y).A, a) << x << "," << y;
                }
        }
}

TEST(ConvolveImage, KernelIsRotatedAndEdgesFollowTheMode) {
    TFloatImage img(3, 1);
    img.At(0, 0) = {0.1f, 0.1f, 0.1f, 0.1f};
    img.At(1, 0) = {0.2f, 0.2f, 0.2f, 0.2f};
    img.At(2, 0) = {0.4f, 0.4f, 0.4f, 0.4f};
    TConvolveParams p;
    p.orderX = 3;
    p.orderY = 1;
    p.kernel = {1, 0, 0}; // rotated: takes the right neighbour
    p.targetX = 1;
    p.targetY = 0;
    p.edgeMode = emNone;
    TFloatImage r = ConvolveImage(img, p);
    EXPECT_NEAR(r.At(0, 0).A, 0.2f, 1e-6f);
    EXPECT_NEAR(r.At(1, 0).A, 0.4f, 1e-6f);
    EXPECT_NEAR(r.At(2, 0).A, 0.0f, 1e-6f);
    p.edgeMode = emDuplicate;
    EXPECT_NEAR(ConvolveImage(img, p).At(2, 0).A, 0.4f, 1e-6f);
    p.edgeMode = emWrap;
    EXPECT_NEAR(ConvolveImage(img, p).At(2, 0).A, 0.1f, 1e-6f);
}

TEST(TileImage, RepeatsTheTileFromItsOrigin) {
    TFloatImage img(4, 1);
    img.At(1, 0) = {1, 0, 0, 1};
    img.At(2, 0) = {0, 1, 0, 1};
    const TFloatImage r = TileImage(img, TRect{1, 0, 3, 1});
    ExpectPixel(r.At(0, 0), {0, 1, 0, 1});
    ExpectPixel(r.At(1, 0), {1, 0, 0, 1});
    ExpectPixel(r.At(3, 0), {1, 0, 0, 1});
}

TEST(DisplaceImage, MapOfHalfLeavesTheImageAndFullMovesIt) {
    TFloatImage img(3, 1);
    img.At(2, 0) = {1, 0, 0, 1};
    const TFloatImage half = Solid(3, 1, {0.5f, 0.5f, 0.5f, 1});
    ExpectPixel(DisplaceImage(img, half, 2, 2, 0, 1).At(2, 0), {1, 0, 0, 1});
    // Red 1 with scale 2: each pixel reads one to the right.
    const TFloatImage right = Solid(3, 1, {1, 0.5f, 0.5f, 1});
    ExpectPixel(DisplaceImage(img, right, 2, 2, 0, 1).At(1, 0), {1, 0, 0, 1});
}

TEST(Turbulence, IsDeterministicPerSeedAndStaysInRange) {
    TTurbulenceParams p;
    p.baseFreqX = p.baseFreqY = 0.05;
    p.numOctaves = 2;
    p.seed = 3;
    TFloatImage a(16, 16), b(16, 16), c(16, 16);
    TurbulenceImage(a, a.Bounds(), p, IdentityMat);
    TurbulenceImage(b, b.Bounds(), p, IdentityMat);
    p.seed = 4;
    TurbulenceImage(c, c.Bounds(), p, IdentityMat);
    bool differs = false;
    for (size_t i = 0; i < a.Pixels().size(); ++i) {
        const TRgbaF &pa = a.Pixels()[i];
        ExpectPixel(pa, b.Pixels()[i], 0);
        EXPECT_LE(pa.R, pa.A + 1e-6f);
        differs = differs || std::fabs(pa.A - c.Pixels()[i].A) > 1e-3f;
    }
    EXPECT_TRUE(differs);
    // Fractal noise at the lattice origin is 0, so every channel is 0.5.
    p.fractalNoise = true;
    p.seed = 0;
    TFloatImage f(1, 1);
    TurbulenceImage(f, f.Bounds(), p, IdentityMat);
    EXPECT_NEAR(f.At(0, 0).A, 0.5f, 1e-6f);
}

TEST(Lighting, DistantLightOnAFlatSurface) {
    // Flat opaque surface, light from straight above: N.L = 1 everywhere.
    const TFloatImage flat = Solid(4, 4, {0, 0, 0, 1});
    TLightingParams p;
    p.light.kind = lkDistant;
    p.light.elevation = 90;
    p.constant = 0.5;
    p.color = {1, 0.5f, 0, 1};
    ExpectPixel(LightingImage(flat, p).At(1, 1), {0.5f, 0.25f, 0, 1});
    // At 30 degrees elevation diffuse light is sin(30) = 0.5 of full.
    p.light.elevation = 30;
    p.constant = 1;
    ExpectPixel(LightingImage(flat, p).At(0, 0), {0.5f, 0.25f, 0, 1});
    // Specular from above: H = (0, 0, 1), N.H = 1; alpha is the largest channel.
    p.specular = true;
    p.light.elevation = 90;
    ExpectPixel(LightingImage(flat, p).At(2, 2), {1, 0.5f, 0, 1});
    p.color = {0.5f, 0.25f, 0, 1};
    ExpectPixel(LightingImage(flat, p).At(2, 2), {0.5f, 0.25f, 0, 0.5f});
    // No light source: transparent.
    p.light.kind = lkNone;
    EXPECT_EQ(LightingImage(flat, p).At(0, 0).A, 0);
}

TEST(Lighting, SlopeOfTheAlphaTiltsTheNormal) {
    // Alpha rising to the right: light from the right (azimuth 0) is brighter
    // than light from the left.
    TFloatImage ramp(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            ramp.At(x, y) = {0, 0, 0, x * 0.5f};
    TLightingParams p;
    p.surfaceScale = 2;
    p.light.kind = lkDistant;
    p.light.elevation = 45;
    p.light.azimuth = 180; // from the left, facing the slope
    const float fromLeft = LightingImage(ramp, p).At(1, 1).R;
    p.light.azimuth = 0;
    const float fromRight = LightingImage(ramp, p).At(1, 1).R;
    EXPECT_GT(fromLeft, fromRight);
    // Interior normal: -2 / 4 * (1 + 2 + 1) across, so (-2, 0, 1) normalised.
    const double n = 2 / std::sqrt(5.0);
    p.light.azimuth = 180;
    p.light.elevation = 0;
    EXPECT_NEAR(LightingImage(ramp, p).At(1, 1).R, n, 1e-5);
}

} // namespace
