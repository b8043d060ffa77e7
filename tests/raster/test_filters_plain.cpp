// The filter primitives against plain references written for clarity: a
// blur of one line at a time and per-pixel loops. The engine's loops are
// arranged for vector code; their pixels must be the same, bit for bit.
#include "raster/vexa_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vexa;

namespace {

// --- a plain blur: each line copied out, blurred alone and copied back

void PlainBoxLine(const float *src, float *dst, int32_t n, int32_t size, int32_t left) {
    const double inv = 1.0 / size;
    double sum[4] = {0, 0, 0, 0};
    int32_t lo = -left, hi = -left + size - 1;
    for (int32_t j = std::max(lo, 0); j <= std::min(hi, n - 1); ++j)
        for (int c = 0; c < 4; ++c)
            sum[c] += src[size_t(j) * 4 + size_t(c)];
    for (int32_t i = 0; i < n; ++i) {
        for (int c = 0; c < 4; ++c)
            dst[size_t(i) * 4 + size_t(c)] = float(std::max(0.0, sum[c] * inv));
        if (lo >= 0 && lo < n)
            for (int c = 0; c < 4; ++c)
                sum[c] -= src[size_t(lo) * 4 + size_t(c)];
        ++lo;
        ++hi;
        if (hi >= 0 && hi < n)
            for (int c = 0; c < 4; ++c)
                sum[c] += src[size_t(hi) * 4 + size_t(c)];
    }
}

void PlainKernelLine(const float *src, float *dst, int32_t n, const std::vector<double> &kernel) {
    const int32_t r = int32_t(kernel.size() / 2);
    for (int32_t i = 0; i < n; ++i) {
        double sum[4] = {0, 0, 0, 0};
        for (int32_t j = std::max(0, i - r); j <= std::min(n - 1, i + r); ++j)
            for (int c = 0; c < 4; ++c)
                sum[c] += kernel[size_t(j - i + r)] * src[size_t(j) * 4 + size_t(c)];
        for (int c = 0; c < 4; ++c)
            dst[size_t(i) * 4 + size_t(c)] = float(sum[c]);
    }
}

void PlainBlurDirection(TFloatImage &img, double sd, bool horizontal) {
    if (!(sd > 0))
        return;
    const int32_t n = horizontal ? img.Width() : img.Height();
    const int32_t lines = horizontal ? img.Height() : img.Width();
    std::vector<float> a(size_t(n) * 4), b(size_t(n) * 4);
    std::vector<double> kernel;
    int32_t d = 0;
    if (sd < 2.0) {
        const int32_t r = std::max(1, int32_t(std::ceil(sd * 3)));
        double total = 0;
        for (int32_t i = -r; i <= r; ++i) {
            kernel.push_back(std::exp(-(i * i) / (2 * sd * sd)));
            total += kernel.back();
        }
        for (double &w : kernel)
            w /= total;
    } else {
        d = int32_t(std::floor(std::min(sd, 1e8) * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    }
    for (int32_t line = 0; line < lines; ++line) {
        auto at = [&](int32_t i) -> TRgbaF & {
            return horizontal ? img.At(i, line) : img.At(line, i);
        };
        for (int32_t i = 0; i < n; ++i) {
            const TRgbaF &p = at(i);
            std::copy_n(&p.R, 4, &a[size_t(i) * 4]);
        }
        if (!kernel.empty()) {
            PlainKernelLine(a.data(), b.data(), n, kernel);
        } else if (d % 2 == 1) {
            PlainBoxLine(a.data(), b.data(), n, d, d / 2);
            PlainBoxLine(b.data(), a.data(), n, d, d / 2);
            PlainBoxLine(a.data(), b.data(), n, d, d / 2);
        } else {
            PlainBoxLine(a.data(), b.data(), n, d, d / 2);
            PlainBoxLine(b.data(), a.data(), n, d, d / 2 - 1);
            PlainBoxLine(a.data(), b.data(), n, d + 1, d / 2);
        }
        for (int32_t i = 0; i < n; ++i) {
            const float *v = &b[size_t(i) * 4];
            at(i) = {v[0], v[1], v[2], v[3]};
        }
    }
}

/// Pixels with every kind of value a filter meets: transparent runs,
/// opaque ones and soft edges, in all four channels.
TFloatImage Pattern(int32_t w, int32_t h, uint32_t seed) {
    TFloatImage img(w, h);
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if ((x / 7 + y / 5) % 3 == 0)
                continue;
            const float a = (x + y) % 4 == 0 ? 1.0f : next();
            img.At(x, y) = {a * next(), a * next(), a * next(), a};
        }
    return img;
}

bool SameBits(const TFloatImage &a, const TFloatImage &b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Pixels().data(), b.Pixels().data(), a.Pixels().size() * sizeof(TRgbaF)) ==
               0;
}

} // namespace

TEST(GaussianBlurPlain, EqualsABlurOfOneLineAtATimeBitForBit) {
    // Kernel deviations, odd and even box sizes, boxes wider than the image,
    // line counts that are and are not multiples of the lines done together.
    const double deviations[] = {0.3, 0.9, 1.99, 2.0, 2.6, 3.3, 7.1, 40, 300};
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {3, 17}, {16, 8}, {37, 29}, {64, 5}};
    for (const auto &[w, h] : sizes)
        for (double sx : deviations)
            for (double sy : {0.0, sx, 1.3, 5.5}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << sx << " " << sy);
                const TFloatImage src = Pattern(w, h, uint32_t(w * 31 + h));
                TFloatImage fast = src, plain = src;
                GaussianBlur(fast, sx, sy);
                PlainBlurDirection(plain, sx, true);
                PlainBlurDirection(plain, sy, false);
                EXPECT_TRUE(SameBits(fast, plain));
            }
}
