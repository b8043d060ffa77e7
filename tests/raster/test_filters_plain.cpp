// The filter primitives against plain references written for clarity: a
// blur of one line at a time and per-pixel loops. The engine's loops are
// arranged for vector code; their pixels must be the same, bit for bit.
#include "raster/vexa_filters.h"

#include "raster/vexa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vexa;

namespace {

// --- a plain blur: each line copied out, blurred alone and copied back

void PlainBoxLine(const float *src, float *dst, int32_t n, int32_t size, int32_t left) {
    // The divisor is the full box size even where the box hangs over an end, so positions past the
    // line count as zero. With size 4 and left 2, the first output adds pixels 0 and 1 and still
    // divides by 4.
    const double inv = 1.0 / size;
    double sum[4] = {0, 0, 0, 0};
    int32_t lo = -left, hi = -left + size - 1;
    for (int32_t j = std::max(lo, 0); j <= std::min(hi, n - 1); ++j)
        for (int c = 0; c < 4; ++c)
            sum[c] += src[size_t(j) * 4 + size_t(c)];
    for (int32_t i = 0; i < n; ++i) {
        // Adding and subtracting in a running sum can leave a rounding error just below zero,
        // which the lower bound removes.
        for (int c = 0; c < 4; ++c)
            dst[size_t(i) * 4 + size_t(c)] = float(std::max(0.0, sum[c] * inv));
        // The pixel at the old lo leaves before the bounds move, then the one at the new hi
        // enters. Each end has its own range test because a box wider than the line can hang over
        // both ends at once.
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
    // The kernel has an odd length, 2r + 1, with its centre weight at index r.
    const int32_t r = int32_t(kernel.size() / 2);
    for (int32_t i = 0; i < n; ++i) {
        double sum[4] = {0, 0, 0, 0};
        // Weights that fall outside the line are dropped without rescaling the rest, so edges fade
        // here as they do in the box version.
        for (int32_t j = std::max(0, i - r); j <= std::min(n - 1, i + r); ++j)
            for (int c = 0; c < 4; ++c)
                sum[c] += kernel[size_t(j - i + r)] * src[size_t(j) * 4 + size_t(c)];
        for (int c = 0; c < 4; ++c)
            dst[size_t(i) * 4 + size_t(c)] = float(sum[c]);
    }
}

void PlainBlurDirection(TFloatImage &img, double sd, bool horizontal) {
    // Written as a negation so that a NaN deviation also leaves the image unchanged.
    if (!(sd > 0))
        return;
    const int32_t n = horizontal ? img.Width() : img.Height();
    const int32_t lines = horizontal ? img.Height() : img.Width();
    std::vector<float> a(size_t(n) * 4), b(size_t(n) * 4);
    std::vector<double> kernel;
    int32_t d = 0;
    // Small deviations use a true Gaussian kernel; from 2.0 up, three box passes approximate it.
    // An empty kernel later marks the box case.
    if (sd < 2.0) {
        // The kernel reaches three deviations each way: 0.9 gives ceil(2.7) = 3, so 7 weights.
        const int32_t r = std::max(1, int32_t(std::ceil(sd * 3)));
        double total = 0;
        for (int32_t i = -r; i <= r; ++i) {
            kernel.push_back(std::exp(-(i * i) / (2 * sd * sd)));
            total += kernel.back();
        }
        // Scales the weights to sum to 1, so a flat area away from the edges keeps its value.
        for (double &w : kernel)
            w /= total;
    } else {
        // The box size is about 1.88 times the deviation, rounded: 2.0 gives 3.76 and so 4, 2.6
        // gives 4.89 and so 5. The cap at 1e8 keeps the result within int32_t.
        d = int32_t(std::floor(std::min(sd, 1e8) * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    }
    for (int32_t line = 0; line < lines; ++line) {
        auto at = [&](int32_t i) -> TRgbaF & {
            return horizontal ? img.At(i, line) : img.At(line, i);
        };
        for (int32_t i = 0; i < n; ++i) {
            const TRgbaF &p = at(i);
            // Takes R, G, B and A as four consecutive floats, so this depends on the member order
            // of TRgbaF.
            std::copy_n(&p.R, 4, &a[size_t(i) * 4]);
        }
        if (!kernel.empty()) {
            PlainKernelLine(a.data(), b.data(), n, kernel);
        } else if (d % 2 == 1) {
            // An odd box has a middle pixel: size 5 with left 2 covers i - 2 to i + 2, so three
            // equal passes stay centred.
            PlainBoxLine(a.data(), b.data(), n, d, d / 2);
            PlainBoxLine(b.data(), a.data(), n, d, d / 2);
            PlainBoxLine(a.data(), b.data(), n, d, d / 2);
        } else {
            // An even box has no middle pixel. For d = 4 the first pass covers i - 2 to i + 1 and
            // the second i - 1 to i + 2, which cancels the half-pixel shifts; the third has size 5
            // and is centred.
            PlainBoxLine(a.data(), b.data(), n, d, d / 2);
            PlainBoxLine(b.data(), a.data(), n, d, d / 2 - 1);
            PlainBoxLine(a.data(), b.data(), n, d + 1, d / 2);
        }
        // Both the kernel pass and the three box passes end in b; a holds the source or an
        // intermediate pass.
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
        // Unsigned arithmetic wraps, so a seed gives the same sequence everywhere. The top 24 bits
        // fit a float exactly and yield values from 0 up to, but not including, 1.
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Skips whole blocks of 7 by 5 pixels, leaving them as the constructor made them.
            if ((x / 7 + y / 5) % 3 == 0)
                continue;
            const float a = (x + y) % 4 == 0 ? 1.0f : next();
            // Colours are scaled by alpha, so the pixels are premultiplied and no channel exceeds
            // its alpha.
            img.At(x, y) = {a * next(), a * next(), a * next(), a};
        }
    return img;
}

bool SameBits(const TFloatImage &a, const TFloatImage &b) {
    // The sizes are compared first, because the byte count comes from a alone and must hold for b
    // too.
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Pixels().data(), b.Pixels().data(), a.Pixels().size() * sizeof(TRgbaF)) ==
               0;
}

} // namespace

TEST(GaussianBlurPlain, EqualsABlurOfOneLineAtATimeBitForBit) {
    // Both vector forms where the processor has the wider one.
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide vectors" : "narrow vectors");
        SetBlurWideVectors(wide);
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
                    // Horizontal comes first, as each pass rounds to float and the other order
                    // could give different bits.
                    PlainBlurDirection(plain, sx, true);
                    PlainBlurDirection(plain, sy, false);
                    EXPECT_TRUE(SameBits(fast, plain));
                }
    }
    // The setting outlives this test, so wide vectors are turned back on for whatever runs next.
    SetBlurWideVectors(true);
}

namespace {

/// Values at and between the 8-bit steps, out of range, and not finite.
std::vector<float> ManyValues() {
    std::vector<float> v;
    for (int i = -3; i <= 258; ++i) {
        v.push_back(float(i) / 255);
        v.push_back(std::nextafter(float(i) / 255, 2.0f));
        v.push_back((float(i) + 0.5f) / 255);
        // This offset lies inside the 0.001 tolerance that PlainSrgbToLinear allows around a byte
        // step; the next one, 0.002, lies outside it.
        v.push_back((float(i) + 0.0004f) / 255);
        v.push_back((float(i) - 0.002f) / 255);
    }
    for (float x : {0.0f, -0.0f, 1e-30f, 1.0f, 1.0000001f, 7.5f, -2.0f, 1e30f, -1e30f, INFINITY,
                    -INFINITY, NAN, 0.5f / 255, -0.5f / 255})
        v.push_back(x);
    return v;
}

float PlainSrgbToLinear(float v) {
    const float scaled = v * 255;
    const int32_t i = int32_t(std::lround(scaled));
    // A value within 0.001 of a byte step is converted as that exact step: 128.0004 / 255 counts
    // as 128 / 255. Infinities and NaN fail the distance test whatever lround returned.
    if (i >= 0 && i <= 255 && std::fabs(scaled - float(i)) < 1e-3f) {
        const double c = i / 255.0;
        return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    // Clamping sends infinities to 0 or 1 but passes NaN through, so NaN in gives NaN out.
    const double c = std::clamp(double(v), 0.0, 1.0);
    return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

uint8_t PlainClampToByte(double x) {
    if (x <= 0)
        return 0;
    if (x >= 255)
        return 255;
    // In the default rounding mode halves go to the even neighbour: 0.5 becomes 0, 1.5 becomes 2
    // and 2.5 becomes 2.
    return uint8_t(std::nearbyint(x));
}

TColor32 PlainToColor(const TRgbaF &p) {
    if (p.A <= 0)
        return 0;
    const float inv = 1.0f / p.A;
    // With 1.0f as the first argument, std::min returns 1 for a NaN colour, so the order of
    // arguments matters.
    const float r = std::min(1.0f, p.R * inv), g = std::min(1.0f, p.G * inv),
                b = std::min(1.0f, p.B * inv);
    const uint8_t a = PlainClampToByte(double(p.A) * 255);
    // A faint alpha such as 0.001 rounds to 0 (0.255 of a step), and the whole pixel then becomes
    // 0 rather than keeping colour bits.
    if (a == 0)
        return 0;
    return TColor32(a) << 24 | TColor32(PlainClampToByte(double(r) * 255)) << 16 |
           TColor32(PlainClampToByte(double(g) * 255)) << 8 | PlainClampToByte(double(b) * 255);
}

bool SameFloat(float a, float b) {
    // Comparing bytes tells 0 from -0; NaNs match each other whatever their payload.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

} // namespace

TEST(LinearRgbPlain, EveryValueConvertsAsThePlainFormula) {
    for (float v : ManyValues()) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(SameFloat(SrgbToLinear(v), PlainSrgbToLinear(v)));
    }
    // The image conversions give each pixel the conversion of its straight
    // colour, premultiplied again.
    const std::vector<float> values = ManyValues();
    TFloatImage img(int32_t(values.size()), 3);
    for (int32_t x = 0; x < img.Width(); ++x) {
        const float v = values[size_t(x)];
        img.At(x, 0) = {v, v, v, 1};
        // At alpha 0.5 the straight colours are v, 0.5 and about 0.2 * v, so one pixel tests three
        // different inputs.
        img.At(x, 1) = {v * 0.5f, 0.25f, v * 0.1f, 0.5f};
        // Here the value is the alpha. Where it is below the fixed colours, the straight colour is
        // capped at 1.
        img.At(x, 2) = {0.3f, 0.2f, 0.1f, v};
    }
    TFloatImage linear = img, back = img;
    SrgbToLinearRgb(linear);
    LinearRgbToSrgb(back);
    for (int32_t y = 0; y < img.Height(); ++y)
        for (int32_t x = 0; x < img.Width(); ++x) {
            const TRgbaF p = img.At(x, y);
            if (p.A <= 0) {
                EXPECT_TRUE(SameFloat(linear.At(x, y).R, p.R));
                continue;
            }
            if (std::isnan(p.A))
                continue;
            // Multiplies by the reciprocal, since a direct division can differ in the last bit.
            const float inv = 1.0f / p.A;
            const float s[3] = {std::min(1.0f, p.R * inv), std::min(1.0f, p.G * inv),
                                std::min(1.0f, p.B * inv)};
            const TRgbaF l = linear.At(x, y), b = back.At(x, y);
            EXPECT_TRUE(SameFloat(l.R, PlainSrgbToLinear(s[0]) * p.A));
            EXPECT_TRUE(SameFloat(l.G, PlainSrgbToLinear(s[1]) * p.A));
            EXPECT_TRUE(SameFloat(l.B, PlainSrgbToLinear(s[2]) * p.A));
            // The way back is held against LinearToSrgb itself, so this checks the image loop and
            // not the formula.
            EXPECT_TRUE(SameFloat(b.R, LinearToSrgb(s[0]) * p.A));
            EXPECT_TRUE(SameFloat(b.B, LinearToSrgb(s[2]) * p.A));
        }
}

TEST(FloatToPicturaPlain, EveryValueRoundsAsThePlainSteps) {
    const std::vector<float> values = ManyValues();
    const int32_t n = int32_t(values.size());
    // One column per colour value and one row per alpha, so each value meets each other one.
    TFloatImage img(n, n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const float a = values[size_t(y)], c = values[size_t(x)];
            img.At(x, y) = {c, c * 0.5f, std::fabs(c) * a, a};
        }
    TPictura pic(n + 3, n + 2);
    // Placed off the picture's corner: the part outside is left alone.
    FloatToPictura(img, pic, TRect{2, 1, 2 + n, 1 + n});
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            if (x + 2 < pic.Width() && y + 1 < pic.Height()) {
                // An assertion stops at the first wrong pixel instead of reporting over a million
                // of them.
                ASSERT_EQ(pic.GetPixel(x + 2, y + 1), PlainToColor(img.At(x, y))) << x << "," << y;
            }
}

TEST(CompositeImagesPlain, EveryOperatorAsThePlainPerPixelChoice) {
    const TFloatImage a = Pattern(23, 11, 5), bFull = Pattern(23, 11, 9),
                      bSmall = Pattern(15, 7, 3);
    // These factors reach both clamps: inputs 1 and 1 give 1.65, cut to 1, while 1 and 0 give
    // -0.25, raised to 0.
    const std::array<double, 4> k = {0.7, -0.3, 1.2, 0.05};
    for (TCompositeOperator op : {coOver, coIn, coOut, coAtop, coXor, coLighter, coArithmetic})
        for (const TFloatImage *b : {&bFull, &bSmall}) {
            // The area runs past the 15 by 7 image, so the second input is read there outside its
            // own bounds.
            const TRect area{2, 1, 20, 10};
            const TFloatImage got = CompositeImages(a, *b, op, k, area);
            TFloatImage want(a.Width(), a.Height());
            for (int32_t y = area.Top; y < area.Bottom; ++y)
                for (int32_t x = area.Left; x < area.Right; ++x) {
                    const TRgbaF p = a.At(x, y), q = b->Get(x, y);
                    auto clamp01 = [](double v) {
                        return v <= 0 ? 0.0f : (v >= 1 ? 1.0f : float(v));
                    };
                    TRgbaF &o = want.At(x, y);
                    if (op == coArithmetic) {
                        auto ch = [&](float i1, float i2) {
                            return clamp01(k[0] * i1 * i2 + k[1] * i1 + k[2] * i2 + k[3]);
                        };
                        // Alpha is worked out first because it caps the three colours, which keeps
                        // the result premultiplied.
                        o.A = ch(p.A, q.A);
                        o.R = std::min(o.A, ch(p.R, q.R));
                        o.G = std::min(o.A, ch(p.G, q.G));
                        o.B = std::min(o.A, ch(p.B, q.B));
                        continue;
                    }
                    // fa and fb weight the first and second image. With alphas 0.5 and 0.8, coOver
                    // gives 0.5 + 0.8 * 0.5 = 0.9 and coXor 0.5 * 0.2 + 0.8 * 0.5 = 0.5.
                    double fa = 1, fb = 1;
                    switch (op) {
                    case coOver:
                        // The subtraction is done in float and then widened; writing 1.0 would
                        // change the low bits.
                        fb = 1 - p.A;
                        break;
                    case coIn:
                        fa = q.A, fb = 0;
                        break;
                    case coOut:
                        fa = 1 - q.A, fb = 0;
                        break;
                    case coAtop:
                        fa = q.A, fb = 1 - p.A;
                        break;
                    case coXor:
                        fa = 1 - q.A, fb = 1 - p.A;
                        break;
                    // coLighter keeps both weights at 1, a plain sum that clamp01 limits.
                    default:
                        break;
                    }
                    o = {clamp01(p.R * fa + q.R * fb), clamp01(p.G * fa + q.G * fb),
                         clamp01(p.B * fa + q.B * fb), clamp01(p.A * fa + q.A * fb)};
                }
            EXPECT_TRUE(SameBits(got, want)) << op;
        }
}
