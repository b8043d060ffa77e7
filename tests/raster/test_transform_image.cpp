// The affine image transform through the registered resamplers.
#include "raster/vexa_transform_image.h"

#include "raster/vexa_extra.h"
#include "raster/vexa_resamplers.h"
#include "raster/vexa_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vexa;

namespace {

// Runs TransformImage on small generated images and checks the size, offset and pixels of the
// result. The resampler set on the target beforehand decides how pixels are sampled, and offset
// receives the position of the result's top-left corner in the source's coordinates. Expected
// pixels come from the source itself, from BoxDownSample or from BilinearSample, so no stored
// images are needed. Matrices that cannot be used end in a plain copy, while a result that is too
// large raises an error.
constexpr double kPi = 3.14159265358979323846;

// A small image with distinct opaque and half-transparent pixels.
TPictura pattern(int32_t w, int32_t h) {
    // Red follows the column and green the row, so a shifted or transposed pixel shows as a wrong
    // colour. At x = 2, y = 1 red is 46, green is 41 and, as 3 % 3 is 0, alpha is 0x80.
    TPictura img(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            img.SetPixel(x, y,
                         static_cast<TColor32>((x + y) % 3 == 0 ? 0x80 : 0xFF) << 24 |
                             static_cast<TColor32>(x * 23 % 256) << 16 |
                             static_cast<TColor32>(y * 41 % 256) << 8 | 0x40);
    return img;
}

TMatrixD scaleMat(double sx, double sy) {
    // The entries are set directly because MatScale ignores or rejects some factors; NaN and 1e300
    // have to reach TransformImage unchanged.
    TMatrixD m = IdentityMat;
    m[0][0] = sx;
    m[1][1] = sy;
    return m;
}

TEST(TransformImage, WholePixelTranslationReproducesTheSource) {
    const TPictura src = pattern(7, 5);
    TMatrixD m = IdentityMat;
    m[2][0] = 3;
    m[2][1] = -2;
    for (const char *name : {"NearestNeighbor", "Bilinear", "HermiteBicubic", "WeightedBilinear"}) {
        SCOPED_TRACE(name);
        TPictura target;
        target.SetResampler(GetResamplerIdByName(name));
        // A start value that no correct result has, so the check below fails if the call does not
        // write the offset.
        TPoint offset{99, 99};
        TransformImage(src, target, m, offset);
        EXPECT_EQ(offset, (TPoint{3, -2}));
        ASSERT_EQ(target.Width(), 7);
        ASSERT_EQ(target.Height(), 5);
        EXPECT_EQ(target.Pixels(), src.Pixels());
    }
}

TEST(TransformImage, PlainCopyCases) {
    const TPictura src = pattern(4, 3);
    TMatrixD singular = IdentityMat; // rows equal: determinant 0
    singular[0][0] = singular[0][1] = singular[1][0] = singular[1][1] = 1;
    const struct {
        const char *name;
        TMatrixD m;
        int32_t resampler;
    } cases[] = {
        {"identity", IdentityMat, GetResamplerIdByName("Bilinear")},
        {"no_resampler", scaleMat(2, 2), 0},
        {"unknown_resampler", scaleMat(2, 2), 999},
        {"not_invertible", singular, GetResamplerIdByName("Bilinear")},
        {"not_finite", scaleMat(std::nan(""), 2), GetResamplerIdByName("Bilinear")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Size and offset start out wrong on purpose: the copy must replace both. Width 4 and not
        // 8 also shows that the factor 2 was not applied.
        TPictura target(9, 9);
        target.SetResampler(c.resampler);
        TPoint offset{5, 5};
        TransformImage(src, target, c.m, offset);
        EXPECT_EQ(offset, (TPoint{0, 0}));
        EXPECT_EQ(target.Width(), 4);
        EXPECT_EQ(target.Pixels(), src.Pixels());
    }
}

TEST(TransformImage, PureShrinkTakesTheBoxDownSampling) {
    const TPictura src = pattern(10, 10);
    TPictura viaTransform, viaBox;
    TPoint offset{1, 1};
    TransformImage(src, viaTransform, scaleMat(0.5, 0.5), offset);
    // Half of 10 by 10 is 5 by 5, and the transform must give the same pixels as the direct box
    // reduction.
    BoxDownSample(src, viaBox, 5, 5);
    EXPECT_EQ(offset, (TPoint{0, 0}));
    ASSERT_EQ(viaTransform.Width(), 5);
    ASSERT_EQ(viaTransform.Height(), 5);
    EXPECT_EQ(viaTransform.Pixels(), viaBox.Pixels());
}

TEST(TransformImage, QuarterTurnOfFortyFiveDegrees) {
    TPictura src(10, 10);
    src.Clear(0xFF2080C0);
    TMatrixD m = IdentityMat;
    MatRotate(m, kPi / 4);
    TPictura target;
    TPoint offset;
    TransformImage(src, target, m, offset);
    // corners (0,0), (7.07,7.07), (-7.07,7.07), (0,14.14)
    EXPECT_EQ(offset, (TPoint{-8, 0}));
    EXPECT_EQ(target.Width(), 16);
    EXPECT_EQ(target.Height(), 15);
    // The turned square is a diamond inside its bounding box, so the box's corners get no paint.
    for (TPoint p : {TPoint{0, 0}, TPoint{15, 0}, TPoint{0, 14}, TPoint{15, 14}})
        EXPECT_EQ(target.GetPixel(p.X, p.Y), 0u) << p.X << "," << p.Y;
    // With the offset of -8, result pixel (8, 7) lies at (0, 7), next to the diamond's centre at
    // (0, 7.07).
    EXPECT_EQ(target.GetPixel(8, 7), 0xFF2080C0u);
}

// Channel-wise within 1 (weights rounded from mirrored positions may differ by
// one step).
bool nearlyEqual(TColor32 a, TColor32 b) {
    // The channels are subtracted as int; unsigned values would wrap around where b is the larger
    // one.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
            return false;
    return true;
}

// Pixel centres map to pixel centres: enlarging an image and its mirror image
// gives mirror images, with no half-pixel drift to one side.
TEST(TransformImage, ScalingIsSymmetric) {
    const TPictura src = pattern(3, 2);
    TPictura mirrored(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            mirrored.SetPixel(2 - x, y, src.GetPixel(x, y));
    // (WeightedBilinear bends each corner weight on its own, so two corners on
    // the same border pixel weigh differently from one: it is not symmetric.)
    for (const char *name : {"Bilinear", "HermiteBicubic"}) {
        SCOPED_TRACE(name);
        TPictura a, b;
        a.SetResampler(GetResamplerIdByName(name));
        b.SetResampler(GetResamplerIdByName(name));
        TPoint offset;
        TransformImage(src, a, scaleMat(3, 2), offset);
        TransformImage(mirrored, b, scaleMat(3, 2), offset);
        ASSERT_EQ(a.Width(), 9);
        ASSERT_EQ(a.Height(), 4);
        // The enlarged images are 9 wide, so column x of one corresponds to column 8 - x of the
        // other.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 9; ++x)
                ASSERT_TRUE(nearlyEqual(a.GetPixel(x, y), b.GetPixel(8 - x, y))) << x << "," << y;
    }
}

TEST(TransformImage, InPlaceAndThroughPicturaResize) {
    TPictura img = pattern(4, 4);
    const TPictura copy(img);
    TPoint offset;
    // Source and target are the same object, so the result must not depend on pixels that have
    // already been overwritten. The copy made above keeps the original for comparison.
    TransformImage(img, img, scaleMat(2, 2), offset);
    ASSERT_EQ(img.Width(), 8);
    // Each source pixel's centre lands between two destination centres.
    EXPECT_EQ(img.GetPixel(3, 3) >> 24, BilinearSample(copy, 1.25, 1.25) >> 24);
    // Pixel 3 has its centre at 3.5; halved that is 1.75, and taking off the half pixel again
    // gives the sample position 1.25.
    EXPECT_EQ(img.GetPixel(3, 3), BilinearSample(copy, 1.25, 1.25));

    // TPictura's own resizing goes through the transform once it is installed.
    TPictura resized = pattern(4, 4);
    resized.Resize(8, 8);
    EXPECT_EQ(resized.Pixels(), img.Pixels());
}

TEST(TransformImage, HugeResultRaisesTheSizeError) {
    const TPictura src = pattern(10, 10);
    TPictura target;
    TPoint offset;
    // 5000 asks for a width of 50000. With 1e300 the width does not fit an int32_t at all, so it
    // has to be rejected before any conversion to an integer.
    for (double s : {5000.0, 1e300}) {
        try {
            TransformImage(src, target, scaleMat(s, 1), offset);
            FAIL() << "no error for scale " << s;
        } catch (const EVexaError &e) {
            EXPECT_STREQ(e.what(), "Pictura error: the image is too large.");
        }
    }
}

} // namespace
