// The four resamplers and their weight tables.
#include "raster/vexa_resamplers.h"

#include "raster/vexa_transform.h"
#include "raster/vexa_transform_image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vexa {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct TWeightTables {
    std::array<double, 256> t1{}, t2{}, t3{}; // i / 255, its square and cube
    std::array<uint8_t, 256> smooth{};        // sine-shaped weight for WeightedBilinear
    TWeightTables() {
        for (int i = 0; i < 256; ++i) {
            t1[i] = i * 0.00392156862745098;
            t2[i] = i * i * 0.000015378700499807768;
            t3[i] = static_cast<double>(i) * i * i * 6.030862941101084e-8;
            smooth[i] = static_cast<uint8_t>(
                Round((std::sin(i * 0.01227184630308513 - kPi / 2) + 1) / 2 * 255));
        }
    }
};

const TWeightTables &Tables() {
    static const TWeightTables tables;
    return tables;
}

inline double frac(double x) {
    return x - std::trunc(x);
}

// ---------------------------------------------------------------------------
// Bilinear

// One axis of a bilinear sample: the two neighbour indices, the weight of the
// first (left or top) one and whether each lies outside the image.
struct TLinearAxis {
    int32_t i0 = 0, i1 = 0;
    double f = 0;
    bool out0 = false, out1 = false;
};

TLinearAxis linearAxis(double x, int32_t size) {
    TLinearAxis a;
    if (x < 0) {
        if (x >= -0.5) {
            x = 0;
            a.f = 0;
        } else {
            a.f = std::min(-x, 1.0);
        }
    } else if (x < size - 1) {
        a.f = 1 - frac(x);
        a.i0 = static_cast<int32_t>(x);
        a.i1 = a.i0 + 1;
    } else {
        a.i0 = a.i1 = size - 1;
        // Past the last centre the fade runs out at the border; beyond it the
        // fraction must not wrap round to an opaque weight again.
        a.f = 1 - std::min(x - (size - 1), 1.0);
    }
    a.out0 = x < 0;
    a.out1 = x > size - 0.5;
    return a;
}

template <bool Smooth> TColor32 bilinear(const TPictura &img, double x, double y) {
    const int32_t w = img.Width(), h = img.Height();
    if (w <= 0 || h <= 0 || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    const TLinearAxis ax = linearAxis(x, w), ay = linearAxis(y, h);
    const int32_t weights[4] = {Round(ax.f * ay.f * 255), Round(ay.f * (1 - ax.f) * 255),
                                Round(ax.f * (1 - ay.f) * 255),
                                Round((1 - ax.f) * (1 - ay.f) * 255)};
    const int32_t cols[4] = {ax.i0, ax.i1, ax.i0, ax.i1};
    const int32_t rows[4] = {ay.i0, ay.i0, ay.i1, ay.i1};
    const bool outside[4] = {ax.out0 || ay.out0, ax.out1 || ay.out0, ax.out0 || ay.out1,
                             ax.out1 || ay.out1};
    TColorAccumulator acc;
    for (int k = 0; k < 4; ++k) {
        int32_t wk = weights[k];
        if (wk <= 0)
            continue;
        if constexpr (Smooth)
            wk = Tables().smooth[std::min(wk, 255)];
        if (outside[k])
            acc.AddWeight(wk);
        else
            acc.Add(img.PixelRow(rows[k])[cols[k]], wk);
    }
    return acc.GetColor();
}

// ---------------------------------------------------------------------------
// Hermite bicubic

constexpr int32_t kOutside = -1; // a point beyond the image: transparent

// One axis of a bicubic sample: four indices (kOutside for transparent points)
// and the 8-bit fraction between the second and third.
struct TCubicAxis {
    int32_t idx[4] = {kOutside, kOutside, kOutside, kOutside};
    int32_t f = 0;
};

uint8_t byteFraction(double v) {
    return ClampToByte(v * 255);
}

TCubicAxis cubicAxis(double x, int32_t size) {
    TCubicAxis a;
    auto single = [&a](int32_t i) { a.idx[1] = a.idx[2] = i; };
    const int32_t last = size - 1;
    if (x < -0.5) {
        // fade in from transparent to the first pixel
        a.idx[2] = 0;
        a.idx[3] = size > 1 ? 1 : kOutside;
        a.f = ClampToByte((x + 1) * 255);
    } else if (x < 0) {
        single(0);
    } else if (size == 1) {
        if (x <= 0.5) {
            single(0);
        } else {
            a.idx[2] = 0;
            a.f = ClampToByte((1 - x) * 127);
        }
    } else if (x < 1) {
        // first span: end tangents from pixels 0 and 1 alone
        a.idx[0] = a.idx[1] = 0;
        a.idx[2] = a.idx[3] = 1;
        a.f = byteFraction(x);
    } else if (x >= last - 1 && x < last) {
        // last span, the mirror image of the first: a window reaching past the
        // border would bend the tangent toward transparency on this side only
        a.idx[0] = a.idx[1] = last - 1;
        a.idx[2] = a.idx[3] = last;
        a.f = byteFraction(x - (last - 1));
    } else if (x <= last) {
        const int32_t c0 = std::clamp(static_cast<int32_t>(x - 1), 0, last);
        for (int k = 0; k < 4; ++k)
            a.idx[k] = c0 + k <= last ? c0 + k : kOutside;
        a.f = byteFraction(frac(x));
    } else if (x <= size - 0.5) {
        single(last);
    } else {
        // fade out from the last pixel; at the border and beyond it transparent
        a.idx[0] = last - 1;
        a.idx[1] = last;
        a.f = byteFraction(std::min(x - last, 1.0));
    }
    return a;
}

inline TColor32 withoutAlpha(TColor32 c) {
    return c & 0x00FFFFFF;
}

// Catmull-Rom between p[1] and p[2] at t = f / 255. Transparent points carry no
// colour: they borrow the RGB of their inner neighbour so that edges toward
// transparency do not darken (or brighten through the tangents).
TColor32 cubic(TColor32 p[4], int32_t f) {
    if (f == 0)
        return GetAlpha(p[1]) == 0 ? 0 : p[1];
    const bool clear1 = GetAlpha(p[1]) == 0, clear2 = GetAlpha(p[2]) == 0;
    if (clear1 && clear2)
        return 0;
    if (clear1)
        p[1] = withoutAlpha(p[2]);
    if (clear2)
        p[2] = withoutAlpha(p[1]);
    if (GetAlpha(p[0]) == 0)
        p[0] = withoutAlpha(p[1]);
    if (GetAlpha(p[3]) == 0)
        p[3] = withoutAlpha(p[2]);
    const TWeightTables &t = Tables();
    const double t1 = t.t1[f], t2 = t.t2[f], t3 = t.t3[f];
    TColor32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double v0 = (p[0] >> shift) & 0xFF, v1 = (p[1] >> shift) & 0xFF,
                     v2 = (p[2] >> shift) & 0xFF, v3 = (p[3] >> shift) & 0xFF;
        const double m0 = (v2 - v0) / 2, m1 = (v3 - v1) / 2;
        const double a = 2 * v1 - 2 * v2 + m0 + m1;
        const double b = 3 * v2 - 3 * v1 - 2 * m0 - m1;
        result |= static_cast<TColor32>(ClampToByte(a * t3 + b * t2 + m0 * t1 + v1)) << shift;
    }
    return GetAlpha(result) == 0 ? 0 : result;
}

TColor32 hermite(const TPictura &img, double x, double y) {
    const int32_t w = img.Width(), h = img.Height();
    if (w <= 0 || h <= 0 || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    const TCubicAxis ax = cubicAxis(x, w), ay = cubicAxis(y, h);
    TColor32 column[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r) {
        // With no vertical fraction only the second row counts.
        if (ay.idx[r] == kOutside || (ay.f == 0 && r != 1))
            continue;
        const TColor32 *row = img.PixelRow(ay.idx[r]);
        TColor32 p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = ax.idx[k] == kOutside ? 0 : row[ax.idx[k]];
        column[r] = cubic(p, ax.f);
    }
    return cubic(column, ay.f);
}

} // namespace

TColor32 NearestNeighborSample(const TPictura &img, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0;
    const double rx = std::nearbyint(x), ry = std::nearbyint(y);
    if (rx < 0 || ry < 0 || rx >= img.Width() || ry >= img.Height())
        return 0;
    return img.PixelRow(static_cast<int32_t>(ry))[static_cast<int32_t>(rx)];
}

TColor32 BilinearSample(const TPictura &img, double x, double y) {
    return bilinear<false>(img, x, y);
}

TColor32 WeightedBilinearSample(const TPictura &img, double x, double y) {
    return bilinear<true>(img, x, y);
}

TColor32 HermiteBicubicSample(const TPictura &img, double x, double y) {
    return hermite(img, x, y);
}

int32_t RegisterStandardResamplers() {
    static const bool registered = [] {
        RegisterResampler(NearestNeighborSample, "NearestNeighbor");
        RegisterResampler(BilinearSample, "Bilinear");
        RegisterResampler(HermiteBicubicSample, "HermiteBicubic");
        RegisterResampler(WeightedBilinearSample, "WeightedBilinear");
        SetTransformImageProc(TransformImage);
        return true;
    }();
    (void)registered;
    return ResamplerCount();
}

} // namespace vexa
