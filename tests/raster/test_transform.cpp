// Matrices, their application, angle snapping, colour accumulator.
#include "raster/vexa_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

using namespace vexa;

namespace {
// Checks the matrix helpers, SnapAngle and the colour accumulator against values worked out by
// hand. A matrix usually starts as IdentityMat or comes from Mat, is changed in place by the call
// under test, and is then compared whole or through a point sent through Apply. Results that must
// come out bit for bit are compared exactly; a small tolerance appears where rounding enters. The
// tests share no state and can run in any order.
constexpr double kPi = std::numbers::pi;

// Lays out an affine matrix for row vectors, with the translation in the third row: x' = a*x + c*y
// + e and y' = b*x + d*y + f. Swapping b and c would turn a rotation the other way.
TMatrixD Mat(double a, double b, double c, double d, double e, double f) {
    return {{{a, b, 0}, {c, d, 0}, {e, f, 1}}};
}

void ExpectMatNear(const TMatrixD &got, const TMatrixD &want, double tol = 1e-12) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got[i][j], want[i][j], tol) << i << "," << j;
}

// MatApply writes its result into the argument, so the point is taken by value and the caller's
// own stays as it was.
TPointD Apply(const TMatrixD &m, TPointD p) {
    MatApply(m, p);
    return p;
}
} // namespace

TEST(Matrix, RotationSnapsToQuarterTurnsAndLeavesTinyAnglesAlone) {
    struct Case {
        double angle;
        double c, s;
        bool unchanged;
    };
    // The cosines are written as std::cos(kPi / 2) and not as 0: the double nearest pi/2 has a
    // cosine of about 6e-17, and the comparison below is exact.
    const Case cases[] = {
        {kPi / 2 - 0.004, std::cos(kPi / 2), 1, false},      // snapped to exactly pi/2
        {0.005, 1, 0, true},                                 // snapped to 0: nothing
        {-kPi + 0.003, std::cos(kPi), std::sin(kPi), false}, // turns by +pi
        {-kPi / 2 + 0.008, std::cos(-kPi / 2), -1, false},
        {0.3, std::cos(0.3), std::sin(0.3), false},
        {2 * kPi + 0.001, 1, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.angle);
        TMatrixD m = IdentityMat;
        MatRotate(m, c.angle);
        if (c.unchanged) {
            EXPECT_EQ(m, IdentityMat);
            continue;
        }
        // Exact equality: the snapped angle goes straight into cos and sin.
        EXPECT_EQ(m, Mat(c.c, c.s, -c.s, c.c, 0, 0));
    }
}

TEST(Matrix, PositiveRotationIsClockwiseOnScreen) {
    TMatrixD m = IdentityMat;
    MatRotate(m, kPi / 2);
    const TPointD p = Apply(m, {1, 0});
    EXPECT_NEAR(p.X, 0, 1e-15);
    EXPECT_NEAR(p.Y, 1, 1e-15); // +x turned toward +y
    // (11, 10) lies at (1, 0) from the centre; the quarter turn makes that (0, 1), which gives
    // (10, 11).
    TMatrixD about = IdentityMat;
    MatRotate(about, TPointD(10, 10), kPi / 2);
    const TPointD q = Apply(about, {11, 10});
    EXPECT_NEAR(q.X, 10, 1e-12);
    EXPECT_NEAR(q.Y, 11, 1e-12);
    // A centre of exactly (0, 0) is the plain rotation.
    TMatrixD plain = IdentityMat, origin = IdentityMat;
    MatRotate(plain, 0.7);
    MatRotate(origin, TPointD(0, 0), 0.7);
    EXPECT_EQ(plain, origin);
}

TEST(Matrix, ScaleAndTranslateThresholds) {
    TMatrixD m = IdentityMat;
    // Both factors are 0.0005 away from 1, close enough to count as no scaling. The same m runs
    // through all the ignored calls, so a change made by one of them would also spoil the checks
    // after it.
    MatScale(m, 1.0005, 0.9995);
    EXPECT_EQ(m, IdentityMat);
    MatScale(m, 0); // one factor 0: nothing
    EXPECT_EQ(m, IdentityMat);
    MatScale(m, 1);
    EXPECT_EQ(m, IdentityMat);
    MatTranslate(m, 0.0009, -0.0009);
    EXPECT_EQ(m, IdentityMat);
    std::string msg;
    try {
        // With two separate factors a zero raises an error, unlike the single factor 0 above,
        // which is ignored.
        MatScale(m, 0, 2);
    } catch (const EVexaError &e) {
        msg = e.what();
    }
    EXPECT_EQ(msg, "Invalid matrix scaling factor (0).");
    MatScale(m, 2, 3);
    EXPECT_EQ(m, Mat(2, 0, 0, 3, 0, 0));
    // (1, 1) is scaled to (2, 3) first and then moved by (5, -1) to (7, 2).
    MatTranslate(m, 5, -1);
    EXPECT_EQ(Apply(m, {1, 1}), TPointD(7, 2));
}

TEST(Matrix, ProductOrder) {
    // MatMultiply applies m2 after m; MatPremultiply applies m1 before m.
    TMatrixD t = IdentityMat, s = IdentityMat;
    MatTranslate(t, 10, 0);
    MatScale(s, 2, 2);
    // Translation first: (1, 1) moves to (11, 1) and is then doubled to (22, 2).
    TMatrixD m = t;
    MatMultiply(m, s);
    EXPECT_EQ(Apply(m, {1, 1}), TPointD(22, 2));
    TMatrixD p = t;
    // The matrix being changed is the second argument here. Scaling now comes first: (1, 1)
    // becomes (2, 2), then moves to (12, 2).
    MatPremultiply(s, p);
    EXPECT_EQ(Apply(p, {1, 1}), TPointD(12, 2));
    EXPECT_EQ(MatMul(t, s), m);
    TMatrixD k = Mat(1, 2, 3, 4, 5, 6);
    MatMultiplyScalar(k, 2);
    // The corner entry is multiplied too, 1 * 2 = 2, so the result is no longer an affine matrix.
    EXPECT_EQ(k[2][2], 2);
    EXPECT_EQ(k[1][0], 6);
}

TEST(Matrix, Inversion) {
    TMatrixD m = Mat(2, 1, -1, 3, 5, 7);
    // MatInvert overwrites its argument, so the original is kept for the product and the round
    // trip. The determinant is 2 * 3 - 1 * (-1) = 7.
    const TMatrixD orig = m;
    ASSERT_TRUE(MatInvert(m));
    ExpectMatNear(MatMul(orig, m), IdentityMat);
    const TPointD p = Apply(orig, {3, 4});
    const TPointD back = Apply(m, p);
    EXPECT_NEAR(back.X, 3, 1e-12);
    EXPECT_NEAR(back.Y, 4, 1e-12);

    TMatrixD tiny = Mat(1e-3, 0, 0, 1e-3, 4, 4); // determinant 1e-6
    const TMatrixD tinyOrig = tiny;
    EXPECT_FALSE(MatInvert(tiny));
    // A refused inversion must leave the matrix exactly as it was.
    EXPECT_EQ(tiny, tinyOrig);
    TMatrixD edge = Mat(0.004, 0, 0, 0.0025, 0, 0); // determinant exactly 1e-5
    EXPECT_FALSE(MatInvert(edge));

    // The inverse of an affine matrix stays affine, exactly: rounding must
    // not leave a last entry that keeps it from being applied.
    for (const TMatrixD &a : {Mat(1.5, 0, 0, 1.5, 3, 4), Mat(0.866, 0.5, -0.5, 0.866, 7, -2),
                              Mat(1.3, 0.75, 0.1, 1.7, -40, 90)}) {
        TMatrixD inv = a;
        ASSERT_TRUE(MatInvertAffine(inv));
        EXPECT_EQ(inv[2][2], 1);
        EXPECT_EQ(inv[0][2], 0);
        EXPECT_EQ(inv[1][2], 0);
        TRectD r(1, 2, 3, 4);
        MatApply(a, r);
        // An inverse that MatApply declined to use would leave mapped equal to r, so the
        // inequality below proves that it was applied.
        TRectD mapped = r;
        MatApply(inv, mapped);
        EXPECT_NE(mapped, r);
    }

    // The last entry is the determinant, 1 * 4 - 2 * 3 = -2; dividing the adjugate by it gives the
    // inverse.
    const TMatrixD adj = MatAdjugate(Mat(1, 2, 3, 4, 0, 0));
    EXPECT_EQ(adj, (TMatrixD{{{4, -2, 0}, {-3, 1, 0}, {0, 0, -2}}}));
}

TEST(Matrix, SkewScaleQueries) {
    TMatrixD k = IdentityMat;
    MatSkew(k, 0.0009, -0.0009);
    EXPECT_EQ(k, IdentityMat);
    MatSkew(k, std::atan(0.5), 0);
    const TPointD p = Apply(k, {0, 2});
    EXPECT_NEAR(p.X, 1, 1e-12); // x' = x + y tan(angleX)
    EXPECT_NEAR(p.Y, 2, 1e-12);

    double sx, sy;
    MatGetScale(Mat(3, 4, -4, 3, 9, 9), sx, sy);
    EXPECT_DOUBLE_EQ(sx, 5);
    EXPECT_DOUBLE_EQ(sy, 5);
    // One axis without extent makes both factors 0, although the other axis has an entry of 2.
    MatGetScale(Mat(0, 0, 0, 2, 0, 0), sx, sy);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 0);
    // The arithmetic mean, (2 + 4) / 2; a geometric mean would be about 2.83.
    EXPECT_DOUBLE_EQ(MatGetAverageScale(Mat(2, 0, 0, 4, 0, 0)), 3);

    EXPECT_TRUE(MatIsIdentity(IdentityMat));
    // There is no tolerance in this test: even a translation of 1e-300 counts.
    EXPECT_FALSE(MatIsIdentity(Mat(1, 0, 0, 1, 0, 1e-300)));
    EXPECT_TRUE(MatIsScaleOnly(Mat(0.5, 0, 0, 0.25, 0, 0), 0.5, 0.25));
    EXPECT_TRUE(MatIsScaleOnly(Mat(0.5 + 1e-14, 0, 0, 0.25, 0, 0), 0.5, 0.25));
    EXPECT_FALSE(MatIsScaleOnly(Mat(0.5, 0, 0, 0.25, 1, 0), 0.5, 0.25));
    EXPECT_FALSE(MatIsScaleOnly(Mat(-0.5, 0, 0, 0.25, 0, 0), 0.5, 0.25));
}

TEST(Matrix, ApplicationToPathsAndRectangles) {
    TMatrixD m = Mat(2, 0, 0, 2, 1, 1);
    TPathD path{{0, 0}, {1, 2}};
    MatApply(m, path);
    EXPECT_EQ(path, (TPathD{{1, 1}, {3, 5}}));
    TPathsD paths{{{0, 0}}, {{1, 1}}};
    MatApply(m, paths);
    EXPECT_EQ(paths[1][0], TPointD(3, 3));

    // A last entry other than 1 makes MatApply leave the path alone.
    TMatrixD projective = m;
    projective[2][2] = 2;
    TPathD untouched{{0, 0}, {1, 2}};
    MatApply(projective, untouched);
    EXPECT_EQ(untouched, (TPathD{{0, 0}, {1, 2}}));

    TMatrixD rot = IdentityMat;
    MatRotate(rot, kPi / 4);
    TRectD r(0, 0, 10, 10);
    MatApply(rot, r);
    EXPECT_NEAR(r.Left, -7.0710678118654755, 1e-12);
    EXPECT_NEAR(r.Right, 7.0710678118654755, 1e-12);
    EXPECT_NEAR(r.Top, 0, 1e-12);
    EXPECT_NEAR(r.Bottom, 14.142135623730951, 1e-12);
    // Integer rectangles grow outward to whole pixels: -7.07 becomes -8 and 14.14 becomes 15.
    // Bounds that are already whole, as in the next case, gain nothing.
    TRect ir{0, 0, 10, 10};
    MatApply(rot, ir);
    EXPECT_EQ(ir, (TRect{-8, 0, 8, 15}));
    TRect exact{0, 0, 10, 10};
    MatApply(Mat(0.5, 0, 0, 0.5, 0, 0), exact);
    EXPECT_EQ(exact, (TRect{0, 0, 5, 5}));
}

TEST(SnapAngle, Cases) {
    const double tol = 0.008726646259971648;
    struct Case {
        double in, out;
    };
    const Case cases[] = {
        {0.005, 0},
        {-0.005, 0},
        {kPi - 0.005, kPi},
        {-kPi + 0.005, kPi}, // near -pi becomes +pi
        {kPi / 2 + 0.008, kPi / 2},
        {-kPi / 2 - 0.008, -kPi / 2},
        {3 * kPi / 2, -kPi / 2}, // normalized into -pi..pi first
        {2 * kPi + 0.3, 0.3},
        {0.3, 0.3},
        {-0.3, -0.3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        double a = c.in;
        SnapAngle(a, tol);
        EXPECT_NEAR(a, c.out, 1e-12);
        // A snapped angle must equal its target exactly, since it goes on into cos and sin. Angles
        // that are merely wrapped, such as 2 * pi + 0.3, may carry rounding.
        if (c.out == kPi || c.out == 0 || std::fabs(c.out) == kPi / 2) {
            EXPECT_EQ(a, c.out);
        }
    }
}

TEST(ColorAccumulator, WeightedMeans) {
    EXPECT_EQ(ReciprocalTable[0], 0);
    EXPECT_EQ(ReciprocalTable[4], 0.25);
    EXPECT_EQ(ReciprocalTable[1023], 1.0 / 1023);

    TColorAccumulator acc;
    EXPECT_EQ(acc.GetColor(), 0u);
    acc.Add(0xFFFF0000, 1);
    acc.AddWeight(1);                       // a transparent sample lowers alpha, not colour
    EXPECT_EQ(acc.GetColor(), 0x80FF0000u); // (255 + 1) div 2 = 128
    acc.Reset();
    // The fully transparent white adds weight to alpha but nothing to the colour, so blue is 255 *
    // 3 / 4 = 191 (BF) and red 255 / 4 = 64 (40).
    acc.Add(0xFF0000FF, 3);
    acc.Add(0x00FFFFFF, 1);
    acc.Add(0xFFFF0000, 1);
    // alpha: (1020 + 2) div 5 = 204; blue 3/4, red 1/4 of 255
    EXPECT_EQ(acc.GetColor(), 0xCC4000BFu);
    acc.Reset();
    acc.Add(0x80FFFFFF, 255);
    EXPECT_EQ(acc.GetColor(), 0x80FFFFFFu);
}
