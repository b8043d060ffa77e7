// Unit Vexa.Transform: affine matrices, their application to
// points, paths and rectangles, angle snapping and the colour accumulator.
// The image transform through a resampler (TransformImage) lives in
// vexa_transform_image.{h,cpp}; it reaches TPictura through the seam
// SetTransformImageProc of vexa.h.
#pragma once

#include "raster/vexa.h"
#include "raster/vexa_types.h"

#include <array>
#include <cstdint>

namespace vexa {

/// Row-vector convention: (x', y', 1) = (x, y, 1) x M; translation in row 2.
/// A product A x B applies A first, then B.
TMatrixD MatMul(const TMatrixD &a, const TMatrixD &b);

/// m := m x m2 (m2 applied after m).
void MatMultiply(TMatrixD &m, const TMatrixD &m2);
/// m := m1 x m (m1 applied before m).
void MatPremultiply(const TMatrixD &m1, TMatrixD &m);
/// Every entry multiplied by s.
void MatMultiplyScalar(TMatrixD &m, double s);
/// The adjugate (transposed cofactor matrix).
TMatrixD MatAdjugate(const TMatrixD &m);
/// Inverts m; false and m unchanged when |det| <= 1e-5.
bool MatInvert(TMatrixD &m);
/// MatInvert for an affine matrix (last column 0, 0, 1), which the inverse
/// keeps exactly: rounding would otherwise leave its last entry beside 1,
/// and such a matrix is not applied to points and rectangles.
bool MatInvertAffine(TMatrixD &m);
/// Raises "Invalid matrix scaling factor (0)." when sx or sy is exactly 0;
/// nothing when both are within 0.001 of 1; else m := m x diag(sx, sy, 1).
void MatScale(TMatrixD &m, double sx, double sy);
/// Nothing when s is 0 or exactly 1; else MatScale(m, s, s).
void MatScale(TMatrixD &m, double s);
/// Nothing when both magnitudes are below 0.001; else m := m x T(dx, dy).
void MatTranslate(TMatrixD &m, double dx, double dy);
/// Rotation about the origin after snapping the angle (half a degree).
void MatRotate(TMatrixD &m, double angRad);
/// Rotation about `center`.
void MatRotate(TMatrixD &m, const TPointD &center, double angRad);
/// x' = x + y tan(angleX), y' = y + x tan(angleY); nothing when both angles
/// are below 0.001 in magnitude.
void MatSkew(TMatrixD &m, double angleX, double angleY);
void MatGetScale(const TMatrixD &m, double &sx, double &sy);
double MatGetAverageScale(const TMatrixD &m);
bool MatIsIdentity(const TMatrixD &m);
/// M00 ~ sx, M11 ~ sy, M01 = M10 = M20 = M21 = 0 exactly and M22 = 1 exactly.
bool MatIsScaleOnly(const TMatrixD &m, double sx, double sy);

/// Transforms a point (no checks).
inline void MatApply(const TMatrixD &m, double &x, double &y) {
    const double tx = x * m[0][0] + y * m[1][0] + m[2][0];
    y = x * m[0][1] + y * m[1][1] + m[2][1];
    x = tx;
}
inline void MatApply(const TMatrixD &m, TPointD &pt) {
    MatApply(m, pt.X, pt.Y);
}
/// In place; nothing when m is the identity or M22 is not exactly 1.
void MatApply(const TMatrixD &m, TPathD &path);
void MatApply(const TMatrixD &m, TPathsD &paths);
/// When M22 is 1, the bounds of the four transformed corners.
void MatApply(const TMatrixD &m, TRectD &rect);
/// When M22 is 1, the integer bounds (rounded outward) of the corners.
void MatApply(const TMatrixD &m, TRect &rect);

/// Normalizes `angle` to -pi..pi and snaps it to 0, +-pi/2 or pi when within
/// `tolerance`.
void SnapAngle(double &angle, double tolerance = 0.008726646259971648);

/// 1 / i for i = 1..1023, entry 0 = 0.
extern const std::array<double, 1024> ReciprocalTable;

/// Weighted average of colours (alpha-weighted RGB, weight-averaged alpha).
struct TColorAccumulator {
    int32_t weight = 0;
    int64_t sumA = 0;
    int64_t sumR = 0;
    int64_t sumG = 0;
    int64_t sumB = 0;

    void Reset() { *this = TColorAccumulator{}; }
    /// A transparent sample: only the weight grows.
    void AddWeight(int32_t w) { weight += w; }
    void Add(TColor32 color, int32_t w) {
        weight += w;
        const int64_t a = color >> 24;
        if (a == 0)
            return;
        const int64_t aw = a * w;
        sumA += aw;
        sumR += aw * ((color >> 16) & 0xFF);
        sumG += aw * ((color >> 8) & 0xFF);
        sumB += aw * (color & 0xFF);
    }
    TColor32 GetColor() const;
};

} // namespace vexa
