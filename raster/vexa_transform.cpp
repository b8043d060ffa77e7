// Unit Vexa.Transform, all but the image transform.
#include "raster/vexa_transform.h"

#include <cmath>
#include <numbers>

namespace vexa {

namespace {

// Composes 3 x 3 affine matrices step by step, inverts them, applies them in place to points,
// paths and rectangles, and turns weighted colour sums into one colour. The scale, translate,
// rotate and skew builders fill a copy of IdentityMat and hand it to MatMultiply, so a new step
// acts after those already in m and call order matters. Rotation angles pass through SnapAngle
// first. The path and rectangle forms of MatApply do nothing unless m[2][2] is exactly 1, so
// affine matrices meant for them are inverted with MatInvertAffine.
constexpr double kPi = std::numbers::pi;
constexpr double kAngleTolerance = 0.008726646259971648; // half a degree

constexpr std::array<double, 1024> MakeReciprocalTable() {
    std::array<double, 1024> t{};
    // Starting at 1 avoids a division by zero, which could not be evaluated at compile time.
    for (int i = 1; i < 1024; ++i)
        t[i] = 1.0 / i;
    return t;
}

// The tolerance is relative to the smaller magnitude with a floor of 1e-12: near 1000 it is 1e-9,
// near 0 it stays 1e-12.
bool NearlyEqual(double a, double b) {
    const double tol = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::fabs(a - b) <= tol;
}

} // namespace

// Built at compile time, so static initialisers in other units can already read it.
constinit const std::array<double, 1024> ReciprocalTable = MakeReciprocalTable();

TMatrixD MatMul(const TMatrixD &a, const TMatrixD &b) {
    // The product goes into a separate matrix because callers assign it back to one of the
    // operands.
    TMatrixD r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

void MatMultiply(TMatrixD &m, const TMatrixD &m2) {
    m = MatMul(m, m2);
}

void MatPremultiply(const TMatrixD &m1, TMatrixD &m) {
    m = MatMul(m1, m);
}

void MatMultiplyScalar(TMatrixD &m, double s) {
    for (auto &row : m)
        for (auto &v : row)
            v *= s;
}

TMatrixD MatAdjugate(const TMatrixD &m) {
    TMatrixD r;
    r[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    r[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    r[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    r[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    r[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    r[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    r[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    r[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    r[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return r;
}

bool MatInvert(TMatrixD &m) {
    // Taken before m is overwritten by its adjugate, since the inverse is the adjugate divided by
    // this value.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
                       m[0][1] * (m[2][2] * m[1][0] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[2][1] * m[1][0] - m[1][1] * m[2][0]);
    // The limit is absolute: a uniform scale of 0.003 (determinant 9e-6) is refused, 0.004
    // (1.6e-5) is inverted.
    if (std::fabs(det) <= 1e-5)
        return false;
    m = MatAdjugate(m);
    MatMultiplyScalar(m, 1.0 / det);
    return true;
}

bool MatInvertAffine(TMatrixD &m) {
    if (!MatInvert(m))
        return false;
    m[0][2] = m[1][2] = 0;
    m[2][2] = 1;
    return true;
}

void MatScale(TMatrixD &m, double sx, double sy) {
    if (sx == 0 || sy == 0)
        throw EVexaError("Invalid matrix scaling factor (0).");
    // Both factors must be close to 1 to be skipped; with 1.0005 and 2 both are applied.
    if (std::fabs(sx - 1) < 0.001 && std::fabs(sy - 1) < 0.001)
        return;
    TMatrixD s = IdentityMat;
    s[0][0] = sx;
    s[1][1] = sy;
    MatMultiply(m, s);
}

void MatScale(TMatrixD &m, double s) {
    // Zero is ignored here, whereas the two-factor overload throws on it.
    if (s == 0 || s == 1)
        return;
    MatScale(m, s, s);
}

void MatTranslate(TMatrixD &m, double dx, double dy) {
    if (std::fabs(dx) < 0.001 && std::fabs(dy) < 0.001)
        return;
    TMatrixD t = IdentityMat;
    t[2][0] = dx;
    t[2][1] = dy;
    MatMultiply(m, t);
}

namespace {
// Expects an angle that is already snapped. A quarter turn takes (1, 0) to (0, 1).
void MatRotateSnapped(TMatrixD &m, double angRad) {
    const double c = std::cos(angRad);
    const double s = std::sin(angRad);
    TMatrixD r = IdentityMat;
    r[0][0] = c;
    r[0][1] = s;
    r[1][0] = -s;
    r[1][1] = c;
    MatMultiply(m, r);
}
} // namespace

void MatRotate(TMatrixD &m, double angRad) {
    SnapAngle(angRad, kAngleTolerance);
    if (angRad == 0)
        return;
    MatRotateSnapped(m, angRad);
}

void MatRotate(TMatrixD &m, const TPointD &center, double angRad) {
    if (center.X == 0 && center.Y == 0) {
        MatRotate(m, angRad);
        return;
    }
    SnapAngle(angRad, kAngleTolerance);
    if (angRad == 0)
        return;
    // The centre moves to the origin, the turn happens there, and the centre moves back. With
    // centre (10, 0) and a quarter turn, (12, 0) goes to (2, 0), (0, 2) and then (10, 2).
    MatTranslate(m, -center.X, -center.Y);
    MatRotateSnapped(m, angRad);
    MatTranslate(m, center.X, center.Y);
}

void MatSkew(TMatrixD &m, double angleX, double angleY) {
    if (std::fabs(angleX) < 0.001 && std::fabs(angleY) < 0.001)
        return;
    TMatrixD k = IdentityMat;
    k[1][0] = std::tan(angleX);
    k[0][1] = std::tan(angleY);
    MatMultiply(m, k);
}

void MatGetScale(const TMatrixD &m, double &sx, double &sy) {
    sx = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
    // A collapsed x axis would make the division below blow up, so both scales count as none.
    if (sx <= 1e-12)
        sy = 0;
    else
        sy = std::fabs(m[0][0] * m[1][1] - m[1][0] * m[0][1]) / sx;
}

double MatGetAverageScale(const TMatrixD &m) {
    double sx, sy;
    MatGetScale(m, sx, sy);
    return (sx + sy) * 0.5;
}

bool MatIsIdentity(const TMatrixD &m) {
    return m == IdentityMat;
}

bool MatIsScaleOnly(const TMatrixD &m, double sx, double sy) {
    return NearlyEqual(m[0][0], sx) && NearlyEqual(m[1][1], sy) && m[0][1] == 0 && m[1][0] == 0 &&
           m[2][0] == 0 && m[2][1] == 0 && m[2][2] == 1;
}

void MatApply(const TMatrixD &m, TPathD &path) {
    if (m[2][2] != 1 || MatIsIdentity(m))
        return;
    for (auto &pt : path)
        MatApply(m, pt.X, pt.Y);
}

void MatApply(const TMatrixD &m, TPathsD &paths) {
    if (m[2][2] != 1 || MatIsIdentity(m))
        return;
    for (auto &path : paths)
        for (auto &pt : path)
            MatApply(m, pt.X, pt.Y);
}

void MatApply(const TMatrixD &m, TRectD &rect) {
    if (m[2][2] != 1)
        return;
    // Rotation or skew can make any corner the extreme one, so all four are transformed.
    TPointD pts[4] = {{rect.Left, rect.Top},
                      {rect.Right, rect.Top},
                      {rect.Right, rect.Bottom},
                      {rect.Left, rect.Bottom}};
    for (auto &p : pts)
        MatApply(m, p);
    // Seeded from a real corner; starting at zero would drag the origin into the bounds.
    rect = {pts[0].X, pts[0].Y, pts[0].X, pts[0].Y};
    for (int i = 1; i < 4; ++i) {
        rect.Left = std::min(rect.Left, pts[i].X);
        rect.Right = std::max(rect.Right, pts[i].X);
        rect.Top = std::min(rect.Top, pts[i].Y);
        rect.Bottom = std::max(rect.Bottom, pts[i].Y);
    }
}

void MatApply(const TMatrixD &m, TRect &rect) {
    if (m[2][2] != 1)
        return;
    TRectD r(rect.Left, rect.Top, rect.Right, rect.Bottom);
    MatApply(m, r);
    rect = r.ToRect();
}

void SnapAngle(double &angle, double tolerance) {
    angle = FloatMod(angle, 2 * kPi);
    // Brings the angle to the half turn either side of zero, for example 350 degrees to -10.
    if (angle < -kPi)
        angle += 2 * kPi;
    else if (angle > kPi)
        angle -= 2 * kPi;
    const double a = std::fabs(angle);
    if (a < tolerance)
        angle = 0;
    else if (a > kPi - tolerance)
        angle = kPi;
    else if (a >= kPi / 2 - tolerance && a <= kPi / 2 + tolerance)
        angle = angle < 0 ? -kPi / 2 : kPi / 2;
}

TColor32 TColorAccumulator::GetColor() const {
    // Also guards both divisions below against zero.
    if (sumA < 1 || weight < 1)
        return 0;
    int64_t a = (sumA + weight / 2) / weight;
    if (a > 255)
        a = 255;
    // Colour is divided by the alpha sum, not the weight, so transparent samples do not darken it.
    // Opaque red at weight 3 plus a transparent weight of 1 gives alpha (765 + 2) / 4 = 191 and
    // red still 255.
    const double r = sumA < 1024 ? ReciprocalTable[static_cast<size_t>(sumA)] : 1.0 / sumA;
    auto chan = [r](int64_t sum) -> uint32_t {
        if (sum == 0)
            return 0;
        const int32_t v = Round(static_cast<double>(sum) * r);
        return static_cast<uint32_t>(v > 255 ? 255 : v);
    };
    return static_cast<uint32_t>(a) << 24 | chan(sumR) << 16 | chan(sumG) << 8 | chan(sumB);
}

} // namespace vexa
