// Filter primitives: conversions, blur, offset, flood, blend, composite,
// colour matrix, component transfer, morphology, convolution, tile and
// displacement. Turbulence and lighting live in vexa_filters_light.cpp.
#include "raster/vexa_filters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vexa {

namespace {

// Converts 8-bit pictures to float images and back, and applies filters in between. Pixels hold
// colour premultiplied by alpha: colour conversions, the matrix and the transfer functions divide
// the alpha out and multiply it in again, while blur, offset, compositing and morphology work on
// the stored values. PicturaToFloat is the way in and FloatToPictura the way out. Filters that
// return a new image start from a transparent one and fill in what they compute. Image storage
// comes from a per-thread pool when one is alive: construction takes from it, destruction and
// assignment give back to it.
inline float Clamp01(double v) {
    return v <= 0 ? 0.0f : (v >= 1 ? 1.0f : float(v));
}

/// The straight colour of a premultiplied pixel.
inline TRgbaF Unpremultiply(const TRgbaF &p) {
    // Without alpha there is no colour to recover, and the division below would be by zero.
    if (p.A <= 0)
        return {0, 0, 0, 0};
    // A stored 0.25 at alpha 0.5 becomes 0.5. The limit of 1 catches channels that rounding has
    // pushed slightly above their alpha.
    const float inv = 1.0f / p.A;
    return {std::min(1.0f, p.R * inv), std::min(1.0f, p.G * inv), std::min(1.0f, p.B * inv), p.A};
}

inline TRgbaF Premultiply(const TRgbaF &p) {
    return {p.R * p.A, p.G * p.A, p.B * p.A, p.A};
}

/// Lookup tables over the 8-bit straight values keep the conversions exact
/// for 8-bit sources and fast; other values go through the formula.
struct TGammaTables {
    // Indexed by the 8-bit value itself.
    float toLinear[256];
    // Indexed by the linear value times 4095; LinearToSrgb interpolates between neighbouring
    // entries.
    float toSrgb[4096];
    TGammaTables() {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            // The sRGB curve is a straight line near black and a power above it. Entries 0 to 10
            // fall on the line, since 10 / 255 is about 0.0392.
            toLinear[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < 4096; ++i) {
            const double c = i / 4095.0;
            // The inverse curve, with its own threshold: entries 0 to 12 are on the straight part.
            toSrgb[i] = float(c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
        }
    }
};
// The tables are built on the first call, and the language guarantees that this happens once even
// with several threads.
const TGammaTables &GammaTables() {
    static const TGammaTables tables;
    return tables;
}

/// Calls `f` on every pixel of `area` (clipped to the image), row by row.
template <typename F> void ForEachPixel(TFloatImage &img, const TRect &area, F f) {
    // Clipping first lets callers pass a rectangle that reaches beyond the image.
    const TRect r = IntersectRect(area, img.Bounds());
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        TRgbaF *row = &img.At(0, y);
        for (int32_t x = r.Left; x < r.Right; ++x)
            f(row[x]);
    }
}

// Covers the whole image and leaves alpha alone. Fully transparent pixels are skipped because they
// carry no colour.
template <typename F> void ConvertColors(TFloatImage &img, F convert) {
    for (TRgbaF &p : img.Pixels()) {
        if (p.A <= 0)
            continue;
        TRgbaF s = Unpremultiply(p);
        s.R = convert(s.R);
        s.G = convert(s.G);
        s.B = convert(s.B);
        p = Premultiply(s);
    }
}

// --- blur

// A direction is blurred several lines at a time. The lines' samples are
// interleaved, position by position, so the running sums of one position
// lie side by side and every inner loop runs the same arithmetic over
// independent lanes, which the compiler turns into vector code. Each lane
// sees exactly the operations, in the order, of a line blurred alone.

/// Lines blurred together.
constexpr int32_t kBlurLines = 8;

/// One box pass over `n` positions of `lanes` values each: each output is
/// the mean of the window [i - left, i - left + size - 1]; outside is 0.
/// `zero` holds `lanes` zeros, `sum` room for `lanes` sums.
void BoxLanesBase(const float *__restrict src, float *__restrict dst, int32_t n, int32_t lanes,
                  int32_t size, int32_t left, const float *__restrict zero,
                  double *__restrict sum) {
    const double inv = 1.0 / size;
    const size_t m = size_t(lanes);
    std::fill(sum, sum + m, 0.0);
    // window for output i covers [i - left, i - left + size - 1]
    int32_t lo = -left, hi = -left + size - 1;
    for (int32_t j = std::max(lo, 0); j <= std::min(hi, n - 1); ++j) {
        const float *__restrict s = src + size_t(j) * m;
        for (size_t l = 0; l < m; ++l)
            sum[l] += s[l];
    }
    for (int32_t i = 0; i < n; ++i) {
        float *__restrict o = dst + size_t(i) * m;
        // A sample outside the line adds or takes 0, which leaves the sum
        // as it is (it never holds -0).
        const float *__restrict out = lo >= 0 && lo < n ? src + size_t(lo) * m : zero;
        ++lo;
        ++hi;
        const float *__restrict in = hi >= 0 && hi < n ? src + size_t(hi) * m : zero;
#if defined(__SSE2__)
        // Four lanes a step (lanes come in fours); max(q, 0) is 0 for NaN
        // and -0 as the scalar form is.
        const __m128d vinv = _mm_set1_pd(inv), vzero = _mm_setzero_pd();
        for (size_t l = 0; l < m; l += 4) {
            const __m128 fo = _mm_loadu_ps(out + l), fi = _mm_loadu_ps(in + l);
            __m128d s0 = _mm_loadu_pd(sum + l), s1 = _mm_loadu_pd(sum + l + 2);
            const __m128 r0 = _mm_cvtpd_ps(_mm_max_pd(_mm_mul_pd(s0, vinv), vzero));
            const __m128 r1 = _mm_cvtpd_ps(_mm_max_pd(_mm_mul_pd(s1, vinv), vzero));
            _mm_storeu_ps(o + l, _mm_movelh_ps(r0, r1));
            s0 = _mm_add_pd(_mm_sub_pd(s0, _mm_cvtps_pd(fo)), _mm_cvtps_pd(fi));
            s1 = _mm_add_pd(_mm_sub_pd(s1, _mm_cvtps_pd(_mm_movehl_ps(fo, fo))),
                            _mm_cvtps_pd(_mm_movehl_ps(fi, fi)));
            _mm_storeu_pd(sum + l, s0);
            _mm_storeu_pd(sum + l + 2, s1);
        }
#else
        for (size_t l = 0; l < m; ++l) {
            double v = sum[l];
            o[l] = float(std::max(0.0, v * inv));
            v -= out[l];
            v += in[l];
            sum[l] = v;
        }
#endif
    }
}

/// SetBlurWideVectors: whether BoxLanes may take its AVX form.
std::atomic<bool> gBlurWideVectors{true};

#if defined(__x86_64__) && defined(__GNUC__)
#define VEXA_BLUR_AVX 1

/// BoxLanes on processors with AVX: the same operations on four doubles at
/// a time (no fused multiply-add: every result rounds as in the SSE2 form).
__attribute__((target("avx"))) void BoxLanesAvx(const float *__restrict src, float *__restrict dst,
                                                int32_t n, int32_t lanes, int32_t size,
                                                int32_t left, const float *__restrict zero,
                                                double *__restrict sum) {
    const double inv = 1.0 / size;
    const size_t m = size_t(lanes);
    std::fill(sum, sum + m, 0.0);
    int32_t lo = -left, hi = -left + size - 1;
    for (int32_t j = std::max(lo, 0); j <= std::min(hi, n - 1); ++j) {
        const float *__restrict s = src + size_t(j) * m;
        for (size_t l = 0; l < m; l += 4)
            _mm256_storeu_pd(sum + l, _mm256_add_pd(_mm256_loadu_pd(sum + l),
                                                    _mm256_cvtps_pd(_mm_loadu_ps(s + l))));
    }
    const __m256d vinv = _mm256_set1_pd(inv), vzero = _mm256_setzero_pd();
    for (int32_t i = 0; i < n; ++i) {
        float *__restrict o = dst + size_t(i) * m;
        const float *__restrict out = lo >= 0 && lo < n ? src + size_t(lo) * m : zero;
        ++lo;
        ++hi;
        const float *__restrict in = hi >= 0 && hi < n ? src + size_t(hi) * m : zero;
        for (size_t l = 0; l < m; l += 4) {
            const __m256d v = _mm256_loadu_pd(sum + l);
            _mm_storeu_ps(o + l, _mm256_cvtpd_ps(_mm256_max_pd(_mm256_mul_pd(v, vinv), vzero)));
            _mm256_storeu_pd(sum + l,
                             _mm256_add_pd(_mm256_sub_pd(v, _mm256_cvtps_pd(_mm_loadu_ps(out + l))),
                                           _mm256_cvtps_pd(_mm_loadu_ps(in + l))));
        }
    }
}

#endif

/// One box pass over `n` positions of `lanes` values each (see BoxLanesBase),
/// in AVX where the processor has it.
void BoxLanes(const float *__restrict src, float *__restrict dst, int32_t n, int32_t lanes,
              int32_t size, int32_t left, const float *__restrict zero, double *__restrict sum) {
#if defined(VEXA_BLUR_AVX)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx && gBlurWideVectors.load(std::memory_order_relaxed)) {
        BoxLanesAvx(src, dst, n, lanes, size, left, zero, sum);
        return;
    }
#endif
    BoxLanesBase(src, dst, n, lanes, size, left, zero, sum);
}

/// Sampled Gaussian over `n` positions of `lanes` values (small deviations).
void KernelLanesBase(const float *__restrict src, float *__restrict dst, int32_t n, int32_t lanes,
                     const std::vector<double> &kernel, double *__restrict sum) {
    const int32_t r = int32_t(kernel.size() / 2);
    const size_t m = size_t(lanes);
    const double *__restrict k = kernel.data();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j0 = std::max(0, i - r), j1 = std::min(n - 1, i + r);
        float *__restrict o = dst + size_t(i) * m;
#if defined(__SSE2__)
        // Eight lanes at a time, then four, their sums kept in registers
        // over the window.
        size_t l = 0;
        for (; l + 8 <= m; l += 8) {
            __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
            __m128d s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
            for (int32_t j = j0; j <= j1; ++j) {
                const __m128d w = _mm_set1_pd(k[size_t(j - i + r)]);
                const __m128 f = _mm_loadu_ps(src + size_t(j) * m + l);
                const __m128 g = _mm_loadu_ps(src + size_t(j) * m + l + 4);
                s0 = _mm_add_pd(s0, _mm_mul_pd(w, _mm_cvtps_pd(f)));
                s1 = _mm_add_pd(s1, _mm_mul_pd(w, _mm_cvtps_pd(_mm_movehl_ps(f, f))));
                s2 = _mm_add_pd(s2, _mm_mul_pd(w, _mm_cvtps_pd(g)));
                s3 = _mm_add_pd(s3, _mm_mul_pd(w, _mm_cvtps_pd(_mm_movehl_ps(g, g))));
            }
            _mm_storeu_ps(o + l, _mm_movelh_ps(_mm_cvtpd_ps(s0), _mm_cvtpd_ps(s1)));
            _mm_storeu_ps(o + l + 4, _mm_movelh_ps(_mm_cvtpd_ps(s2), _mm_cvtpd_ps(s3)));
        }
        for (; l < m; l += 4) {
            __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
            for (int32_t j = j0; j <= j1; ++j) {
                const __m128d w = _mm_set1_pd(k[size_t(j - i + r)]);
                const __m128 f = _mm_loadu_ps(src + size_t(j) * m + l);
                s0 = _mm_add_pd(s0, _mm_mul_pd(w, _mm_cvtps_pd(f)));
                s1 = _mm_add_pd(s1, _mm_mul_pd(w, _mm_cvtps_pd(_mm_movehl_ps(f, f))));
            }
            _mm_storeu_ps(o + l, _mm_movelh_ps(_mm_cvtpd_ps(s0), _mm_cvtpd_ps(s1)));
        }
        (void)sum;
#else
        std::fill(sum, sum + m, 0.0);
        for (int32_t j = j0; j <= j1; ++j) {
            const double w = k[size_t(j - i + r)];
            const float *__restrict s = src + size_t(j) * m;
            for (size_t l = 0; l < m; ++l)
                sum[l] += w * s[l];
        }
        for (size_t l = 0; l < m; ++l)
            o[l] = float(sum[l]);
#endif
    }
}

#if defined(VEXA_BLUR_AVX)

/// KernelLanes with AVX: four doubles at a time, in the same order.
__attribute__((target("avx"))) void KernelLanesAvx(const float *__restrict src,
                                                   float *__restrict dst, int32_t n, int32_t lanes,
                                                   const std::vector<double> &kernel) {
    const int32_t r = int32_t(kernel.size() / 2);
    const size_t m = size_t(lanes);
    const double *__restrict k = kernel.data();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j0 = std::max(0, i - r), j1 = std::min(n - 1, i + r);
        float *__restrict o = dst + size_t(i) * m;
        size_t l = 0;
        for (; l + 16 <= m; l += 16) {
            __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
            __m256d s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
            for (int32_t j = j0; j <= j1; ++j) {
                const __m256d w = _mm256_set1_pd(k[size_t(j - i + r)]);
                const float *f = src + size_t(j) * m + l;
                s0 = _mm256_add_pd(s0, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(f))));
                s1 = _mm256_add_pd(s1, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(f + 4))));
                s2 = _mm256_add_pd(s2, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(f + 8))));
                s3 = _mm256_add_pd(s3, _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(f + 12))));
            }
            _mm_storeu_ps(o + l, _mm256_cvtpd_ps(s0));
            _mm_storeu_ps(o + l + 4, _mm256_cvtpd_ps(s1));
            _mm_storeu_ps(o + l + 8, _mm256_cvtpd_ps(s2));
            _mm_storeu_ps(o + l + 12, _mm256_cvtpd_ps(s3));
        }
        for (; l < m; l += 4) {
            __m256d s0 = _mm256_setzero_pd();
            for (int32_t j = j0; j <= j1; ++j)
                s0 = _mm256_add_pd(
                    s0, _mm256_mul_pd(_mm256_set1_pd(k[size_t(j - i + r)]),
                                      _mm256_cvtps_pd(_mm_loadu_ps(src + size_t(j) * m + l))));
            _mm_storeu_ps(o + l, _mm256_cvtpd_ps(s0));
        }
    }
}

#endif

/// Sampled Gaussian over `n` positions of `lanes` values (see
/// KernelLanesBase), in AVX where the processor has it.
void KernelLanes(const float *__restrict src, float *__restrict dst, int32_t n, int32_t lanes,
                 const std::vector<double> &kernel, double *__restrict sum) {
#if defined(VEXA_BLUR_AVX)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx && gBlurWideVectors.load(std::memory_order_relaxed)) {
        KernelLanesAvx(src, dst, n, lanes, kernel);
        return;
    }
#endif
    KernelLanesBase(src, dst, n, lanes, kernel, sum);
}

/// Blurs the lines [firstLine, endLine) of one direction, every line over
/// its whole length.
void BlurDirection(TFloatImage &img, double stdDev, bool horizontal, int32_t firstLine,
                   int32_t endLine) {
    if (!(stdDev > 0) || img.IsEmpty())
        return;
    const int32_t n = horizontal ? img.Width() : img.Height();
    const int32_t lines = horizontal ? img.Height() : img.Width();
    firstLine = std::clamp(firstLine, 0, lines);
    endLine = std::clamp(endLine, firstLine, lines);
    if (firstLine == endLine)
        return;
    // Floats between neighbours along a line and between the starts of lines.
    const size_t along = horizontal ? 4 : size_t(4) * size_t(img.Width());
    const size_t across = horizontal ? size_t(4) * size_t(img.Width()) : 4;
    float *base = &img.Pixels()[0].R;
    const size_t maxLanes = size_t(4) * size_t(std::min(kBlurLines, endLine - firstLine));
    std::vector<float> a(size_t(n) * maxLanes), b(size_t(n) * maxLanes), zero(maxLanes, 0.0f);
    std::vector<double> sum(maxLanes);

    std::vector<double> kernel;
    int32_t d = 0;
    if (stdDev < 2.0) {
        const int32_t r = std::max(1, int32_t(std::ceil(stdDev * 3)));
        kernel.resize(size_t(2 * r + 1));
        double total = 0;
        for (int32_t i = -r; i <= r; ++i)
            total += kernel[size_t(i + r)] = std::exp(-(i * i) / (2 * stdDev * stdDev));
        for (double &w : kernel)
            w /= total;
    } else {
        // Three box passes of size d approximate the Gaussian within 3 %.
        // A box far wider than the line only thins it out; the bound keeps
        // the size an int.
        d = int32_t(std::floor(std::min(stdDev, 1e8) * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    }
    for (int32_t line = firstLine; line < endLine; line += kBlurLines) {
        const int32_t count = std::min(kBlurLines, endLine - line);
        const int32_t lanes = 4 * count;
        const size_t m = size_t(lanes);
        float *first = base + across * size_t(line);
        // Position i of line k goes to a[i * lanes + 4 k].
        for (int32_t i = 0; i < n; ++i) {
            const float *s = first + size_t(i) * along;
            float *t = a.data() + size_t(i) * m;
            if (horizontal)
                for (int32_t k = 0; k < count; ++k)
                    std::copy_n(s + size_t(k) * across, 4, t + size_t(4 * k));
            else
                std::copy_n(s, m, t);
        }
        if (!kernel.empty()) {
            KernelLanes(a.data(), b.data(), n, lanes, kernel, sum.data());
        } else if (d % 2 == 1) {
            BoxLanes(a.data(), b.data(), n, lanes, d, d / 2, zero.data(), sum.data());
            BoxLanes(b.data(), a.data(), n, lanes, d, d / 2, zero.data(), sum.data());
            BoxLanes(a.data(), b.data(), n, lanes, d, d / 2, zero.data(), sum.data());
        } else {
            // Even size: two boxes centred half a pixel left and right, then
            // one of size d + 1 centred on the pixel.
            BoxLanes(a.data(), b.data(), n, lanes, d, d / 2, zero.data(), sum.data());
            BoxLanes(b.data(), a.data(), n, lanes, d, d / 2 - 1, zero.data(), sum.data());
            BoxLanes(a.data(), b.data(), n, lanes, d + 1, d / 2, zero.data(), sum.data());
        }
        for (int32_t i = 0; i < n; ++i) {
            float *t = first + size_t(i) * along;
            const float *s = b.data() + size_t(i) * m;
            if (horizontal)
                for (int32_t k = 0; k < count; ++k)
                    std::copy_n(s + size_t(4 * k), 4, t + size_t(k) * across);
            else
                std::copy_n(s, m, t);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TFloatImage and conversions
// ---------------------------------------------------------------------------

namespace {

/// The pool that serves this thread's images, if any.
thread_local TFloatImagePool *tServingPool = nullptr;
/// Storage kept at most: a filter rarely holds more images at once.
constexpr size_t kPoolKeeps = 8;
/// Smaller images are cheap to allocate and not worth keeping.
constexpr size_t kPoolMinPixels = 1024;

} // namespace

// The first pool created on a thread serves it. Another one created while that pool lives stays
// idle and leaves the pointer alone.
TFloatImagePool::TFloatImagePool() {
    // Room for every kept storage now: giving one back never allocates.
    fFree.reserve(kPoolKeeps);
    if (!tServingPool) {
        tServingPool = this;
        fServes = true;
    }
}

// Only the serving pool clears the pointer, and it has to be destroyed on the thread that made it,
// as the pointer is thread-local. Images that outlive it then free their storage in the ordinary
// way.
TFloatImagePool::~TFloatImagePool() {
    if (fServes)
        tServingPool = nullptr;
}

// Counts capacity rather than size, because capacity is what a later image can reuse.
size_t TFloatImagePool::KeptPixels() const {
    size_t n = 0;
    for (const auto &v : fFree)
        n += v.capacity();
    return n;
}

// Returns an empty vector with room for at least n pixels; the caller still has to size it. With
// 2000, 5000 and 9000 pixels kept, a request for 4000 gets the 5000.
std::vector<TRgbaF> TFloatImagePool::Take(size_t n) {
    std::vector<TRgbaF> result;
    TFloatImagePool *pool = tServingPool;
    if (pool && n >= kPoolMinPixels) {
        // The smallest kept storage that holds the image.
        auto best = pool->fFree.end();
        for (auto it = pool->fFree.begin(); it != pool->fFree.end(); ++it)
            if (it->capacity() >= n &&
                (best == pool->fFree.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != pool->fFree.end()) {
            result = std::move(*best);
            pool->fFree.erase(best);
            // The old pixels must go: resize would otherwise leave them in place and a new image
            // would not start out transparent.
            result.clear();
            ++pool->fReused;
            return result;
        }
    }
    result.reserve(n);
    return result;
}

// On an early return the vector has not been moved from, so it still owns its storage and the
// caller frees or overwrites it.
void TFloatImagePool::Give(std::vector<TRgbaF> &&pixels) {
    TFloatImagePool *pool = tServingPool;
    // The size test also turns away vectors without storage, such as those of images that were
    // moved from.
    if (!pool || pixels.capacity() < kPoolMinPixels)
        return;
    if (pool->fFree.size() >= kPoolKeeps) {
        // Full: the smallest storage makes room, unless it is the one given.
        auto smallest = std::min_element(
            pool->fFree.begin(), pool->fFree.end(),
            [](const auto &a, const auto &b) { return a.capacity() < b.capacity(); });
        if (smallest->capacity() >= pixels.capacity())
            return;
        // Drops to one below the limit, so the push that follows stays within the reserved room.
        pool->fFree.erase(smallest);
    }
    pool->fFree.push_back(std::move(pixels));
}

// If either side is zero or negative, both become 0, so an empty image has one form only.
TFloatImage::TFloatImage(int32_t width, int32_t height)
    : fWidth(std::max(0, width)), fHeight(std::max(0, height)) {
    if (fWidth == 0 || fHeight == 0) {
        fWidth = fHeight = 0;
        return;
    }
    // Multiplied as size_t, since the product of two large sides can exceed an int32_t.
    const size_t n = size_t(fWidth) * size_t(fHeight);
    fPixels = TFloatImagePool::Take(n);
    // Value-initialises each pixel, which is why filters can skip pixels they want transparent.
    fPixels.resize(n);
}

TFloatImage::TFloatImage(const TFloatImage &other)
    : fWidth(other.fWidth), fHeight(other.fHeight),
      fPixels(TFloatImagePool::Take(other.fPixels.size())) {
    // Take has already reserved enough, so this copies without allocating again.
    fPixels.assign(other.fPixels.begin(), other.fPixels.end());
}

TFloatImage::TFloatImage(TFloatImage &&other) noexcept
    : fWidth(other.fWidth), fHeight(other.fHeight), fPixels(std::move(other.fPixels)) {
    // The source becomes a proper empty image; its old size with no pixels behind it would send At
    // out of bounds.
    other.fWidth = other.fHeight = 0;
    other.fPixels.clear();
}

TFloatImage &TFloatImage::operator=(const TFloatImage &other) {
    if (this == &other)
        return *this;
    // Storage that is already large enough is reused. Otherwise it goes to the pool, which may be
    // able to supply a bigger one.
    if (fPixels.capacity() < other.fPixels.size()) {
        TFloatImagePool::Give(std::move(fPixels));
        fPixels = TFloatImagePool::Take(other.fPixels.size());
    }
    fPixels.assign(other.fPixels.begin(), other.fPixels.end());
    fWidth = other.fWidth;
    fHeight = other.fHeight;
    return *this;
}

TFloatImage &TFloatImage::operator=(TFloatImage &&other) noexcept {
    if (this == &other)
        return *this;
    // The old storage is offered to the pool before being replaced; a plain move assignment would
    // simply free it.
    TFloatImagePool::Give(std::move(fPixels));
    fPixels = std::move(other.fPixels);
    fWidth = other.fWidth;
    fHeight = other.fHeight;
    other.fWidth = other.fHeight = 0;
    other.fPixels.clear();
    return *this;
}

// This is how the temporaries of a filter chain hand their storage to the next image.
TFloatImage::~TFloatImage() {
    TFloatImagePool::Give(std::move(fPixels));
}

void TFloatImage::ClearOutside(const TRect &keep) {
    const TRect k = IntersectRect(keep, Bounds());
    // Nothing is kept, so everything is cleared. Returning here also means the code below can rely
    // on k lying inside the image.
    if (k.IsEmpty()) {
        std::fill(fPixels.begin(), fPixels.end(), TRgbaF{});
        return;
    }
    TRgbaF *p = fPixels.data();
    const size_t w = size_t(fWidth);
    // Whole rows above and below, the sides of the rows between.
    std::fill(p, p + size_t(k.Top) * w, TRgbaF{});
    for (int32_t y = k.Top; y < k.Bottom; ++y) {
        TRgbaF *row = p + size_t(y) * w;
        std::fill(row, row + k.Left, TRgbaF{});
        std::fill(row + k.Right, row + w, TRgbaF{});
    }
    std::fill(p + size_t(k.Bottom) * w, p + fPixels.size(), TRgbaF{});
}

// The result has the size of rect, and its pixel (0, 0) is the rectangle's top left corner. Parts
// of rect beyond the picture stay transparent.
TFloatImage PicturaToFloat(const TPictura &src, const TRect &rect) {
    TFloatImage result(rect.Width(), rect.Height());
    if (result.IsEmpty())
        return result;
    const TRect r = IntersectRect(rect, src.GetBounds());
    constexpr float k = 1.0f / 255;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const TColor32 *row = src.PixelRow(y);
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const TARGB c(row[x]);
            // The result is already transparent there.
            if (c.A == 0)
                continue;
            // Alpha 128 gives a = 0.502, and a full red of 255 is then stored as 0.502 too.
            const float a = c.A * k;
            result.At(x - rect.Left, y - rect.Top) = {c.R * k * a, c.G * k * a, c.B * k * a, a};
        }
    }
    return result;
}

void FloatToPictura(const TFloatImage &src, TPictura &dst, const TRect &rect) {
    const TRect r =
        IntersectRect(IntersectRect(rect, dst.GetBounds()),
                      TRect{rect.Left, rect.Top, rect.Left + src.Width(), rect.Top + src.Height()});
    if (r.IsEmpty())
        return;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        TColor32 *row = dst.PixelRow(y) + r.Left;
        const TRgbaF *from = &src.At(r.Left - rect.Left, y - rect.Top);
        for (int32_t x = 0; x < r.Width(); ++x) {
#if defined(__SSE2__)
            // The scalar steps below, four channels at once: the straight
            // colour as Unpremultiply gives it, times 255 in double (exact for
            // a float), clamped to 0..255 and rounded to the nearest, halves
            // to even, as ClampToByte does.
            const float alpha = from[x].A;
            if (!(alpha > 0)) {
                row[x] = 0;
                continue;
            }
            const __m128 v = _mm_loadu_ps(&from[x].R);
            __m128 straight = _mm_min_ps(_mm_mul_ps(v, _mm_set1_ps(1.0f / alpha)), _mm_set1_ps(1));
            // alpha itself, not its quotient: lane 3 keeps v's
            const __m128 alphaMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
            straight = _mm_or_ps(_mm_and_ps(alphaMask, v), _mm_andnot_ps(alphaMask, straight));
            const __m128d k255 = _mm_set1_pd(255), lo = _mm_setzero_pd();
            const __m128d rg =
                _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_cvtps_pd(straight), k255), lo), k255);
            const __m128d ba = _mm_min_pd(
                _mm_max_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(straight, straight)), k255), lo),
                k255);
            // R, G, B, A as 32-bit integers, rounded in the default mode
            const __m128i q = _mm_unpacklo_epi64(_mm_cvtpd_epi32(rg), _mm_cvtpd_epi32(ba));
            alignas(16) int32_t c[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(c), q);
            row[x] = c[3] == 0 ? 0
                               : TColor32(c[3]) << 24 | TColor32(c[0]) << 16 | TColor32(c[1]) << 8 |
                                     TColor32(c[2]);
#else
            const TRgbaF s = Unpremultiply(from[x]);
            const uint8_t a = ClampToByte(double(s.A) * 255);
            if (a == 0) {
                row[x] = 0;
                continue;
            }
            TARGB c;
            c.A = a;
            c.R = ClampToByte(double(s.R) * 255);
            c.G = ClampToByte(double(s.G) * 255);
            c.B = ClampToByte(double(s.B) * 255);
            row[x] = c.Color();
#endif
        }
    }
}

namespace {

/// The bodies of SrgbToLinear and LinearToSrgb, inlined into the image loops.
inline float SrgbToLinearValue(const TGammaTables &t, float v) {
    const float scaled = v * 255;
    // The nearest integer, halves away from zero, from the sum in double
    // (exact for a float); at the negative halves, where it differs, no
    // value lies within the tolerance of an integer.
    if (scaled > -1.0f && scaled < 257.0f) {
        const int32_t i = int32_t(std::floor(double(scaled) + 0.5));
        if (i >= 0 && i <= 255 && std::fabs(scaled - float(i)) < 1e-3f)
            return t.toLinear[i];
    }
    const double c = std::clamp(double(v), 0.0, 1.0);
    return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

inline float LinearToSrgbValue(const TGammaTables &t, float v) {
    const float c = std::clamp(v, 0.0f, 1.0f);
    // Linear interpolation in a fine table: error far below one 8-bit step.
    const float pos = c * 4095;
    const int32_t i = std::min(int32_t(pos), 4094);
    const float f = pos - float(i);
    return t.toSrgb[i] + (t.toSrgb[i + 1] - t.toSrgb[i]) * f;
}

} // namespace

float SrgbToLinear(float v) {
    return SrgbToLinearValue(GammaTables(), v);
}

float LinearToSrgb(float v) {
    return LinearToSrgbValue(GammaTables(), v);
}

#if defined(__SSE2__)

// The conversions of whole images with the steps of ConvertColors and of
// the value functions done for the three channels at once; only the table
// reads stay one by one.

void SrgbToLinearRgb(TFloatImage &img) {
    const TGammaTables &t = GammaTables();
    const __m128 one = _mm_set1_ps(1), k255 = _mm_set1_ps(255), tolerance = _mm_set1_ps(1e-3f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i below = _mm_set1_epi32(-1), above = _mm_set1_epi32(256);
    for (TRgbaF &p : img.Pixels()) {
        if (p.A <= 0)
            continue;
        const float a = p.A;
        const __m128 straight =
            _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(&p.R), _mm_set1_ps(1.0f / a)), one);
        const __m128 scaled = _mm_mul_ps(straight, k255);
        // The nearest step, as SrgbToLinearValue finds it wherever a value
        // lies within the tolerance of a step (truncation is the floor there).
        const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(scaled), half));
        const __m128i hi =
            _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(scaled, scaled)), half));
        const __m128i step = _mm_unpacklo_epi64(lo, hi);
        const __m128 near =
            _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(scaled, _mm_cvtepi32_ps(step)), absMask), tolerance);
        const __m128i inTable =
            _mm_and_si128(_mm_cmpgt_epi32(step, below), _mm_cmplt_epi32(step, above));
        const int onSteps = _mm_movemask_ps(_mm_and_ps(near, _mm_castsi128_ps(inTable)));
        alignas(16) int32_t i[4];
        alignas(16) float v[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(i), step);
        _mm_store_ps(v, straight);
        float c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = onSteps >> k & 1 ? t.toLinear[i[k]] : SrgbToLinearValue(t, v[k]);
        p = {c[0] * a, c[1] * a, c[2] * a, a};
    }
}

void LinearRgbToSrgb(TFloatImage &img) {
    const TGammaTables &t = GammaTables();
    const __m128 one = _mm_set1_ps(1), zero = _mm_setzero_ps(), k4095 = _mm_set1_ps(4095);
    const __m128i last = _mm_set1_epi32(4094);
    for (TRgbaF &p : img.Pixels()) {
        if (p.A <= 0)
            continue;
        const float a = p.A;
        // At most 1 already; max(v, 0) turns -0 into 0, which reads the
        // same table entry with the same result.
        const __m128 c = _mm_max_ps(
            _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(&p.R), _mm_set1_ps(1.0f / a)), one), zero);
        const __m128 pos = _mm_mul_ps(c, k4095);
        __m128i step = _mm_cvttps_epi32(pos);
        // min(step, 4094)
        const __m128i over = _mm_cmpgt_epi32(step, last);
        step = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, step));
        const __m128 f = _mm_sub_ps(pos, _mm_cvtepi32_ps(step));
        alignas(16) int32_t i[4];
        alignas(16) float w[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(i), step);
        _mm_store_ps(w, f);
        float s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = t.toSrgb[i[k]] + (t.toSrgb[i[k] + 1] - t.toSrgb[i[k]]) * w[k];
        p = {s[0] * a, s[1] * a, s[2] * a, a};
    }
}

#else

void SrgbToLinearRgb(TFloatImage &img) {
    const TGammaTables &t = GammaTables();
    ConvertColors(img, [&t](float v) { return SrgbToLinearValue(t, v); });
}

void LinearRgbToSrgb(TFloatImage &img) {
    const TGammaTables &t = GammaTables();
    ConvertColors(img, [&t](float v) { return LinearToSrgbValue(t, v); });
}

#endif

// ---------------------------------------------------------------------------
// Blur, offset, flood
// ---------------------------------------------------------------------------

void SetBlurWideVectors(bool allowed) {
    gBlurWideVectors.store(allowed, std::memory_order_relaxed);
}

void GaussianBlur(TFloatImage &img, double stdDevX, double stdDevY, const TRect &painted,
                  const TRect &area) {
    // A row without paint stays transparent across; the columns blurred
    // last need to be the wanted ones only. Every line keeps its whole
    // length, so the wanted pixels are those of a blur of everything.
    const bool down = stdDevY > 0;
    // A blur downwards carries paint from rows outside the area into it, so all painted rows are
    // needed. Without one, rows outside the area cannot matter. The painted rectangle must enclose
    // every pixel that is not transparent.
    BlurDirection(img, stdDevX, true, down ? painted.Top : std::max(painted.Top, area.Top),
                  down ? painted.Bottom : std::min(painted.Bottom, area.Bottom));
    const bool across = stdDevX > 0;
    // The pass across may have spread paint beyond the painted columns, so every wanted column is
    // done. Pixels outside the area can be left blurred in one direction only and should not be
    // used.
    BlurDirection(img, stdDevY, false, across ? area.Left : std::max(painted.Left, area.Left),
                  across ? area.Right : std::min(painted.Right, area.Right));
}

TFloatImage OffsetImage(const TFloatImage &src, double dx, double dy, const TRect &area) {
    TFloatImage result(src.Width(), src.Height());
    const TRect r = IntersectRect(area, result.Bounds());
    // A shift that is not a finite number gives a transparent image.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return result;
    // A shift this long already moves everything out of view, so clamping to it changes no result
    // and keeps the casts below in range.
    const double limit = double(src.Width()) + double(src.Height());
    // Whole pixels toward zero, as other renderers move them.
    const int32_t ox = int32_t(std::trunc(std::clamp(dx, -limit, limit)));
    // Truncation makes -1.7 a shift of -1, not -2.
    const int32_t oy = int32_t(std::trunc(std::clamp(dy, -limit, limit)));
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const int32_t sy = y - oy;
        if (sy < 0 || sy >= src.Height())
            continue;
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const int32_t sx = x - ox;
            if (sx >= 0 && sx < src.Width())
                result.At(x, y) = src.At(sx, sy);
        }
    }
    return result;
}

// Overwrites the pixels without blending and stores the colour as given, so it must already be
// premultiplied.
void FloodImage(TFloatImage &img, const TRect &rect, const TRgbaF &color) {
    const TRect r = IntersectRect(rect, img.Bounds());
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x)
            img.At(x, y) = color;
}

// ---------------------------------------------------------------------------
// Blend and composite
// ---------------------------------------------------------------------------

TFloatImage BlendImages(const TFloatImage &source, const TFloatImage &backdrop, TBlendMode mode,
                        const TRect &area) {
    TFloatImage result(source.Width(), source.Height());
    const TRect r = IntersectRect(area, result.Bounds());
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const TRgbaF s = source.At(x, y), b = backdrop.Get(x, y);
            const double as = s.A, ab = b.A;
            TRgbaF &o = result.At(x, y);
            // Alpha is that of painting one over the other for every mode: 0.5 and 0.5 give 0.75.
            o.A = Clamp01(as + ab - as * ab);
            // If either pixel is transparent, the general formula reduces to plain source over
            // backdrop, so the mode is not evaluated.
            if (mode == bmNormal || as <= 0 || ab <= 0) {
                o.R = Clamp01(s.R + b.R * (1 - as));
                o.G = Clamp01(s.G + b.G * (1 - as));
                o.B = Clamp01(s.B + b.B * (1 - as));
                continue;
            }
            // The mode's function works on straight colours, while the formula below also needs
            // the premultiplied ones; both are kept.
            const TRgbaF su = Unpremultiply(s), bu = Unpremultiply(b);
            const double cb[3] = {bu.R, bu.G, bu.B}, cs[3] = {su.R, su.G, su.B};
            double mixed[3];
            BlendModeRgb(mode, cb, cs, mixed);
            // (1 - ab) Cs + (1 - as) Cb + as ab B(Cb, Cs), premultiplied
            o.R = std::min(o.A, Clamp01((1 - ab) * s.R + (1 - as) * b.R + as * ab * mixed[0]));
            // The limit to o.A holds the premultiplied rule that no channel exceeds its alpha,
            // which rounding could otherwise break.
            o.G = std::min(o.A, Clamp01((1 - ab) * s.G + (1 - as) * b.G + as * ab * mixed[1]));
            o.B = std::min(o.A, Clamp01((1 - ab) * s.B + (1 - as) * b.B + as * ab * mixed[2]));
        }
    return result;
}

namespace {

/// Compositing of one operator over `r`, the operator's choice made once
/// for the whole area rather than per pixel.
template <TCompositeOperator op>
void CompositeArea(const TFloatImage &a, const TFloatImage &b, const std::array<double, 4> &k,
                   const TRect &r, TFloatImage &result) {
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const TRgbaF *arow = &a.At(0, y);
        // b may be smaller: transparent beyond it
        const bool inB = y < b.Height();
        const TRgbaF *brow = inB ? &b.At(0, y) : nullptr;
        const int32_t bEnd = inB ? std::min(r.Right, b.Width()) : r.Left;
        TRgbaF *orow = &result.At(0, y);
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const TRgbaF p = arow[x], q = x < bEnd ? brow[x] : TRgbaF{};
            TRgbaF &o = orow[x];
            if constexpr (op == coArithmetic) {
                auto ch = [&](float i1, float i2) {
                    return Clamp01(k[0] * i1 * i2 + k[1] * i1 + k[2] * i2 + k[3]);
                };
                o.A = ch(p.A, q.A);
                o.R = std::min(o.A, ch(p.R, q.R));
                o.G = std::min(o.A, ch(p.G, q.G));
                o.B = std::min(o.A, ch(p.B, q.B));
            } else {
                double fa = 0, fb = 0; // the Porter-Duff factors of a and b
                if constexpr (op == coOver)
                    fa = 1, fb = 1 - p.A;
                else if constexpr (op == coIn)
                    fa = q.A, fb = 0;
                else if constexpr (op == coOut)
                    fa = 1 - q.A, fb = 0;
                else if constexpr (op == coAtop)
                    fa = q.A, fb = 1 - p.A;
                else if constexpr (op == coXor)
                    fa = 1 - q.A, fb = 1 - p.A;
                else
                    fa = 1, fb = 1;
                o.R = Clamp01(p.R * fa + q.R * fb);
                o.G = Clamp01(p.G * fa + q.G * fb);
                o.B = Clamp01(p.B * fa + q.B * fb);
                o.A = Clamp01(p.A * fa + q.A * fb);
            }
        }
    }
}

} // namespace

TFloatImage CompositeImages(const TFloatImage &a, const TFloatImage &b, TCompositeOperator op,
                            const std::array<double, 4> &k, const TRect &area) {
    TFloatImage result(a.Width(), a.Height());
    const TRect r = IntersectRect(area, result.Bounds());
    if (r.IsEmpty())
        return result;
    using TArea = void (*)(const TFloatImage &, const TFloatImage &, const std::array<double, 4> &,
                           const TRect &, TFloatImage &);
    // In the order of TCompositeOperator.
    static constexpr TArea kAreas[] = {CompositeArea<coOver>,      CompositeArea<coIn>,
                                       CompositeArea<coOut>,       CompositeArea<coAtop>,
                                       CompositeArea<coXor>,       CompositeArea<coLighter>,
                                       CompositeArea<coArithmetic>};
    if (op >= coOver && op <= coArithmetic)
        kAreas[op](a, b, k, r, result);
    return result;
}

// ---------------------------------------------------------------------------
// Colour matrix and component transfer
// ---------------------------------------------------------------------------

void ApplyColorMatrix(TFloatImage &img, const TColorMatrix &m, const TRect &area) {
    // Changes the image in place; pixels outside the area keep their values. Transparent pixels
    // are processed too, since the constant in the alpha row can make them visible.
    ForEachPixel(img, area, [&](TRgbaF &p) {
        const TRgbaF s = Unpremultiply(p);
        const double in[4] = {s.R, s.G, s.B, s.A};
        double out[4];
        for (int row = 0; row < 4; ++row) {
            // The matrix holds four rows of five numbers: factors for R, G, B and A, then a
            // constant.
            const double *c = &m[size_t(row) * 5];
            out[row] = c[0] * in[0] + c[1] * in[1] + c[2] * in[2] + c[3] * in[3] + c[4];
        }
        // Clamped before premultiplying, so each colour ends up no larger than its alpha.
        p = Premultiply({Clamp01(out[0]), Clamp01(out[1]), Clamp01(out[2]), Clamp01(out[3])});
    });
}

// At s = 1 this is the identity. At s = 0 the three colour rows are all 0.213, 0.715, 0.072, which
// gives grey. Each row sums to 1 for any s, so greys do not change.
TColorMatrix SaturateMatrix(double s) {
    return {0.213 + 0.787 * s,
            0.715 - 0.715 * s,
            0.072 - 0.072 * s,
            0,
            0,
            0.213 - 0.213 * s,
            0.715 + 0.285 * s,
            0.072 - 0.072 * s,
            0,
            0,
            0.213 - 0.213 * s,
            0.715 - 0.715 * s,
            0.072 + 0.928 * s,
            0,
            0,
            0,
            0,
            0,
            1,
            0};
}

// At 0 degrees the cosine is 1 and the sine 0, which leaves the identity. In each colour row the
// sine terms cancel and the rest sums to 1, so greys keep their value at any angle.
TColorMatrix HueRotateMatrix(double degrees) {
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    return {0.213 + c * 0.787 - s * 0.213,
            0.715 - c * 0.715 - s * 0.715,
            0.072 - c * 0.072 + s * 0.928,
            0,
            0,
            0.213 - c * 0.213 + s * 0.143,
            0.715 + c * 0.285 + s * 0.140,
            0.072 - c * 0.072 - s * 0.283,
            0,
            0,
            0.213 - c * 0.213 - s * 0.787,
            0.715 - c * 0.715 + s * 0.715,
            0.072 + c * 0.928 + s * 0.072,
            0,
            0,
            0,
            0,
            0,
            1,
            0};
}

// The colour rows are zero, so the result is black with an alpha made from the colour. White gives
// 0.2125 + 0.7154 + 0.0721 = 1; the source's own alpha has no factor here.
TColorMatrix LuminanceToAlphaMatrix() {
    return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2125, 0.7154, 0.0721, 0, 0};
}

double TTransferFunc::Apply(double c) const {
    const size_t n = tableValues.size();
    switch (type) {
    case ttTable: {
        // An empty table leaves the value unchanged.
        if (n == 0)
            return c;
        // A single value is a constant. It needs its own case because n - 2 below would wrap
        // around for an unsigned n of 1.
        if (n == 1)
            return Clamp01(tableValues[0]);
        // Interpolates between evenly spaced values. For the table 0, 1, 0.5 and c = 0.75, pos is
        // 1.5 and k is 1, giving 1 + 0.5 * (0.5 - 1) = 0.75.
        const double pos = std::clamp(c, 0.0, 1.0) * double(n - 1);
        // At c = 1 this picks the last interval with a fraction of 1, not a pair that runs past
        // the end.
        const size_t k = std::min(size_t(pos), n - 2);
        const double v0 = tableValues[k], v1 = tableValues[k + 1];
        return Clamp01(v0 + (pos - double(k)) * (v1 - v0));
    }
    case ttDiscrete: {
        if (n == 0)
            return c;
        // Splits 0 to 1 into n equal steps: with three values, c = 0.4 gives 1.2 and picks the
        // second. The cap is for c = 1, which would give index n.
        const size_t k = std::min(size_t(std::clamp(c, 0.0, 1.0) * double(n)), n - 1);
        return Clamp01(tableValues[k]);
    }
    case ttLinear:
        return Clamp01(slope * c + intercept);
    case ttGamma:
        // A negative base with a fractional exponent would make pow return NaN.
        return Clamp01(amplitude * std::pow(std::max(c, 0.0), exponent) + offset);
    default:
        return c;
    }
}

void ApplyComponentTransfer(TFloatImage &img, const std::array<TTransferFunc, 4> &funcs,
                            const TRect &area) {
    // The 8-bit source values repeat, so tables over 1024 steps serve them.
    constexpr int kSteps = 1024;
    // A table left empty marks a channel that passes through unchanged.
    std::array<std::vector<float>, 4> tables;
    for (size_t i = 0; i < 4; ++i) {
        if (funcs[i].type == ttIdentity)
            continue;
        // One entry more than there are steps, so the interpolation at v = 1 has an upper
        // neighbour.
        tables[i].resize(kSteps + 1);
        for (int s = 0; s <= kSteps; ++s)
            tables[i][size_t(s)] = float(funcs[i].Apply(double(s) / kSteps));
    }
    auto map = [&](size_t i, float v) {
        if (tables[i].empty())
            return v;
        // Interpolating between entries means that a jump in a discrete function becomes a ramp
        // one step, 1/1024, wide.
        const float pos = std::clamp(v, 0.0f, 1.0f) * kSteps;
        const size_t k = std::min(size_t(pos), size_t(kSteps - 1));
        const float f = pos - float(k);
        return tables[i][k] + (tables[i][k + 1] - tables[i][k]) * f;
    };
    ForEachPixel(img, area, [&](TRgbaF &p) {
        // The functions apply to straight colour, and the fourth to alpha. It can turn transparent
        // pixels visible, so these are not skipped.
        const TRgbaF s = Unpremultiply(p);
        p = Premultiply({map(0, s.R), map(1, s.G), map(2, s.B), map(3, s.A)});
    });
}

// ---------------------------------------------------------------------------
// Morphology, convolution, tile, displacement
// ---------------------------------------------------------------------------

namespace {

/// The minimum (erode) or maximum (dilate) of every window of `2r + 1`
/// values of `line` (of `n`), pixels outside it transparent, written to
/// `out`. Each window is the running extreme from the end of one block of
/// the window's length and the running extreme to the start of the next,
/// so that a value costs three comparisons whatever the radius.
void MorphologyLine(const TRgbaF *line, int32_t n, int32_t r, bool dilate, TRgbaF *out,
                    std::vector<TRgbaF> &ext, std::vector<TRgbaF> &g, std::vector<TRgbaF> &h) {
    auto pick = [dilate](const TRgbaF &a, const TRgbaF &b) -> TRgbaF {
        if (dilate)
            return {std::max(a.R, b.R), std::max(a.G, b.G), std::max(a.B, b.B), std::max(a.A, b.A)};
        return {std::min(a.R, b.R), std::min(a.G, b.G), std::min(a.B, b.B), std::min(a.A, b.A)};
    };
    const size_t k = size_t(2) * size_t(r) + 1, len = size_t(n) + 2 * size_t(r);
    ext.assign(len, TRgbaF{0, 0, 0, 0});
    std::copy(line, line + n, ext.begin() + r);
    g.resize(len);
    h.resize(len);
    for (size_t i = 0; i < len; ++i)
        g[i] = i % k == 0 ? ext[i] : pick(g[i - 1], ext[i]);
    for (size_t i = len; i-- > 0;)
        h[i] = i + 1 == len || (i + 1) % k == 0 ? ext[i] : pick(h[i + 1], ext[i]);
    for (int32_t x = 0; x < n; ++x)
        out[x] = pick(h[size_t(x)], g[size_t(x) + k - 1]);
}

} // namespace

TFloatImage MorphologyImage(const TFloatImage &src, int32_t rx, int32_t ry, bool dilate) {
    // A rectangle's minimum or maximum splits into a pass per direction.
    const int32_t w = src.Width(), h = src.Height();
    if (w == 0 || h == 0)
        return TFloatImage(w, h);
    rx = std::clamp(rx, 0, w);
    ry = std::clamp(ry, 0, h);
    std::vector<TRgbaF> ext, g, hs, column, result;
    TFloatImage across(w, h);
    for (int32_t y = 0; y < h; ++y)
        MorphologyLine(&src.At(0, y), w, rx, dilate, &across.At(0, y), ext, g, hs);
    TFloatImage out(w, h);
    column.resize(size_t(h));
    result.resize(size_t(h));
    for (int32_t x = 0; x < w; ++x) {
        for (int32_t y = 0; y < h; ++y)
            column[size_t(y)] = across.At(x, y);
        MorphologyLine(column.data(), h, ry, dilate, result.data(), ext, g, hs);
        for (int32_t y = 0; y < h; ++y)
            out.At(x, y) = result[size_t(y)];
    }
    return out;
}

TFloatImage ConvolveImage(const TFloatImage &src, const TConvolveParams &pr) {
    const int32_t w = src.Width(), h = src.Height();
    TFloatImage result(w, h);
    // A kernel whose length does not match its order, or a zero divisor, gives a transparent
    // image.
    if (pr.orderX <= 0 || pr.orderY <= 0 ||
        pr.kernel.size() != size_t(pr.orderX) * size_t(pr.orderY) || pr.divisor == 0)
        return result;
    auto sample = [&](int32_t x, int32_t y) -> TRgbaF {
        switch (pr.edgeMode) {
        case emDuplicate:
            return src.At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
        case emWrap:
            // The remainder keeps the sign of x, so -2 in a width of 5 stays -2 and needs w added
            // to become 3.
            x %= w;
            y %= h;
            return src.At(x < 0 ? x + w : x, y < 0 ? y + h : y);
        default:
            return src.Get(x, y);
        }
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (int32_t i = 0; i < pr.orderY; ++i)
                for (int32_t j = 0; j < pr.orderX; ++j) {
                    // The kernel is read from its last entry backwards, as a convolution requires:
                    // in a 3 by 3 kernel the top left sample uses entry 8.
                    const double k = pr.kernel[size_t(pr.orderY - 1 - i) * size_t(pr.orderX) +
                                               size_t(pr.orderX - 1 - j)];
                    if (k == 0)
                        continue;
                    // The target tells which kernel cell lies on the pixel; with targetX = 1 and
                    // three columns the samples are x - 1 to x + 1.
                    TRgbaF p = sample(x - pr.targetX + j, y - pr.targetY + i);
                    // If alpha is to be kept, colours are summed in straight form so that the
                    // alpha of the neighbours does not weigh them.
                    if (pr.preserveAlpha)
                        p = Unpremultiply(p);
                    sum[0] += k * p.R;
                    sum[1] += k * p.G;
                    sum[2] += k * p.B;
                    sum[3] += k * p.A;
                }
            TRgbaF &o = result.At(x, y);
            if (pr.preserveAlpha) {
                // Alpha is taken from the source pixel unfiltered, and the new colours are
                // multiplied by it.
                const float a = src.At(x, y).A;
                o = Premultiply({Clamp01(sum[0] / pr.divisor + pr.bias),
                                 Clamp01(sum[1] / pr.divisor + pr.bias),
                                 Clamp01(sum[2] / pr.divisor + pr.bias), a});
            } else {
                // Alpha is settled first because the colours need it twice: as their limit, and to
                // scale the bias, which is meant for straight colour while these sums are
                // premultiplied.
                o.A = Clamp01(sum[3] / pr.divisor + pr.bias);
                o.R = std::min(o.A, Clamp01(sum[0] / pr.divisor + pr.bias * o.A));
                o.G = std::min(o.A, Clamp01(sum[1] / pr.divisor + pr.bias * o.A));
                o.B = std::min(o.A, Clamp01(sum[2] / pr.divisor + pr.bias * o.A));
            }
        }
    return result;
}

TFloatImage TileImage(const TFloatImage &src, const TRect &tile) {
    TFloatImage result(src.Width(), src.Height());
    // A tile reaching outside the image is cut to it, and the smaller rectangle is what repeats.
    const TRect t = IntersectRect(tile, src.Bounds());
    if (t.IsEmpty())
        return result;
    const int32_t tw = t.Width(), th = t.Height();
    for (int32_t y = 0; y < result.Height(); ++y) {
        // Measured from the tile's own top, so the tile stays in place and its copies spread from
        // there. With Top = 2 and a height of 3, row 0 gives -2, then 1, and reads source row 3.
        int32_t sy = (y - t.Top) % th;
        if (sy < 0)
            sy += th;
        for (int32_t x = 0; x < result.Width(); ++x) {
            int32_t sx = (x - t.Left) % tw;
            if (sx < 0)
                sx += tw;
            result.At(x, y) = src.At(t.Left + sx, t.Top + sy);
        }
    }
    return result;
}

TFloatImage DisplaceImage(const TFloatImage &src, const TFloatImage &map, double scaleX,
                          double scaleY, int32_t xChannel, int32_t yChannel) {
    TFloatImage result(src.Width(), src.Height());
    // Any number other than 0, 1 or 2 selects alpha.
    auto channel = [](const TRgbaF &p, int32_t c) {
        switch (c) {
        case 0:
            return p.R;
        case 1:
            return p.G;
        case 2:
            return p.B;
        default:
            return p.A;
        }
    };
    for (int32_t y = 0; y < result.Height(); ++y)
        for (int32_t x = 0; x < result.Width(); ++x) {
            // The map is read as straight colour, so its alpha does not weaken the shift taken
            // from a colour channel.
            const TRgbaF m = Unpremultiply(map.Get(x, y));
            // A channel value of 0.5 means no shift. With a scale of 20, a value of 1 fetches from
            // 10 pixels to the right and 0 from 10 to the left.
            const double dx = scaleX * (channel(m, xChannel) - 0.5);
            const double dy = scaleY * (channel(m, yChannel) - 0.5);
            // Rounds to the nearest pixel and stays in double, so a huge scale cannot overflow
            // before the range test. Positions outside the source, and NaN, fail that test and
            // leave the pixel transparent.
            const double sx = std::floor(x + dx + 0.5), sy = std::floor(y + dy + 0.5);
            if (sx >= 0 && sy >= 0 && sx < src.Width() && sy < src.Height())
                result.At(x, y) = src.At(int32_t(sx), int32_t(sy));
        }
    return result;
}

} // namespace vexa
