// Filter primitives on a 1024 x 1024 region. The blur runs at growing
// deviations: its time must stay flat (linear in the pixels, not in the
// deviation).
#include "raster/vexa_filters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vexa;

namespace {

constexpr int32_t kSide = 1024;

/// A soft disc with some colour: blur and lighting see real edges.
TFloatImage MakeSource() {
    TFloatImage img(kSide, kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const double d = std::hypot(x - kSide / 2.0, y - kSide / 2.0) / (kSide * 0.4);
            const float a = d < 1 ? float(1 - d * d) : 0.0f;
            img.At(x, y) = {a * float(x) / kSide, a * 0.5f, a * float(y) / kSide, a};
        }
    return img;
}

void BM_GaussianBlur(benchmark::State &state) {
    const TFloatImage src = MakeSource();
    const double sd = double(state.range(0)) / 2;
    for (auto _ : state) {
        TFloatImage img = src;
        GaussianBlur(img, sd, sd);
        benchmark::DoNotOptimize(img.At(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
// Deviations 0.5 (sampled kernel) up to 500 (three boxes).
BENCHMARK(BM_GaussianBlur)
    ->Arg(1)
    ->Arg(3)
    ->Arg(8)
    ->Arg(40)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

void BM_DiffuseLighting(benchmark::State &state) {
    const TFloatImage src = MakeSource();
    TLightingParams p;
    p.surfaceScale = 5;
    p.light.kind = state.range(0) == 0 ? lkDistant : lkSpot;
    p.light.azimuth = 45;
    p.light.elevation = 30;
    p.light.x = 300;
    p.light.y = 300;
    p.light.z = 200;
    p.light.pointsAtX = 512;
    p.light.pointsAtY = 512;
    p.light.limitingConeAngle = 40;
    for (auto _ : state) {
        TFloatImage out = LightingImage(src, p);
        benchmark::DoNotOptimize(out.At(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_DiffuseLighting)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Turbulence(benchmark::State &state) {
    TTurbulenceParams p;
    p.baseFreqX = p.baseFreqY = 0.01;
    p.numOctaves = int32_t(state.range(0));
    p.fractalNoise = true;
    for (auto _ : state) {
        TFloatImage img(kSide, kSide);
        TurbulenceImage(img, img.Bounds(), p, IdentityMat);
        benchmark::DoNotOptimize(img.At(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_Turbulence)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

/// The source into linear RGB and back, as a filter in the default colour
/// space begins and ends: the sRGB side reads 8-bit steps, the other a fine
/// table.
void BM_LinearRgbConversions(benchmark::State &state) {
    TPictura pic(kSide, kSide);
    FloatToPictura(MakeSource(), pic, pic.GetBounds());
    const TFloatImage src = PicturaToFloat(pic, pic.GetBounds());
    TFloatImagePool pool;
    for (auto _ : state) {
        TFloatImage img = src;
        SrgbToLinearRgb(img);
        LinearRgbToSrgb(img);
        benchmark::DoNotOptimize(img.At(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_LinearRgbConversions)->Unit(benchmark::kMillisecond);

/// A filter's result written back into the picture (straight 8-bit).
void BM_FloatToPictura(benchmark::State &state) {
    const TFloatImage src = MakeSource();
    TPictura pic(kSide, kSide);
    for (auto _ : state) {
        FloatToPictura(src, pic, pic.GetBounds());
        benchmark::DoNotOptimize(pic.PixelBase());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_FloatToPictura)->Unit(benchmark::kMillisecond);

// --- Storage: premultiplied float (16 bytes a pixel, what the filters keep)
// against premultiplied 8-bit (4 bytes a pixel), on a colour matrix and on
// compositing. The 8-bit rows report as a counter how far their result lies
// from the float one, in 8-bit levels, on the source's pixels, and how far
// a pass through 8-bit linear RGB (the default colour space of filters)
// moves the colours.

/// The source as 8-bit premultiplied RGBA.
std::vector<uint8_t> ToBytes(const TFloatImage &img) {
    std::vector<uint8_t> out(img.Pixels().size() * 4);
    size_t i = 0;
    for (const TRgbaF &p : img.Pixels())
        for (float v : {p.R, p.G, p.B, p.A})
            out[i++] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    return out;
}

int MaxLevelDifference(const TFloatImage &f, const std::vector<uint8_t> &b) {
    int worst = 0;
    size_t i = 0;
    for (const TRgbaF &p : f.Pixels())
        for (float v : {p.R, p.G, p.B, p.A}) {
            const int level = int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            worst = std::max(worst, std::abs(level - int(b[i++])));
        }
    return worst;
}

/// The colour matrix on 8-bit premultiplied pixels, through the straight
/// colour as the float kernel does.
void ColorMatrixBytes(std::vector<uint8_t> &px, const TColorMatrix &m) {
    for (size_t i = 0; i < px.size(); i += 4) {
        const float a = px[i + 3] / 255.0f;
        float in[4] = {0, 0, 0, a};
        if (a > 0)
            for (int c = 0; c < 3; ++c)
                in[c] = std::min(1.0f, px[i + size_t(c)] / 255.0f / a);
        float out[4];
        for (int row = 0; row < 4; ++row) {
            const double *k = &m[size_t(row) * 5];
            out[row] =
                std::clamp(float(k[0] * in[0] + k[1] * in[1] + k[2] * in[2] + k[3] * in[3] + k[4]),
                           0.0f, 1.0f);
        }
        for (int c = 0; c < 3; ++c)
            px[i + size_t(c)] = uint8_t(out[c] * out[3] * 255 + 0.5f);
        px[i + 3] = uint8_t(out[3] * 255 + 0.5f);
    }
}

void BM_ColorMatrixFloat(benchmark::State &state) {
    const TFloatImage src = MakeSource();
    TFloatImage img = src;
    const TColorMatrix m = SaturateMatrix(0.3);
    for (auto _ : state) {
        img = src;
        ApplyColorMatrix(img, m);
        benchmark::DoNotOptimize(img.At(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.counters["bytes_per_px"] = 16;
}
BENCHMARK(BM_ColorMatrixFloat)->Unit(benchmark::kMillisecond);

void BM_ColorMatrixBytes(benchmark::State &state) {
    const TFloatImage src = MakeSource();
    const std::vector<uint8_t> bytes = ToBytes(src);
    std::vector<uint8_t> img = bytes;
    const TColorMatrix m = SaturateMatrix(0.3);
    for (auto _ : state) {
        img = bytes;
        ColorMatrixBytes(img, m);
        benchmark::DoNotOptimize(img[0]);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.counters["bytes_per_px"] = 4;
    TFloatImage exact = src;
    ApplyColorMatrix(exact, m);
    state.counters["max_level_diff"] = MaxLevelDifference(exact, img);
}
BENCHMARK(BM_ColorMatrixBytes)->Unit(benchmark::kMillisecond);

void BM_CompositeOverFloat(benchmark::State &state) {
    const TFloatImage a = MakeSource();
    TFloatImage b(kSide, kSide);
    FloodImage(b, b.Bounds(), {0.2f, 0.1f, 0.3f, 0.5f});
    // As in a filter run, the result's storage is reused.
    TFloatImagePool pool;
    for (auto _ : state) {
        TFloatImage out = CompositeImages(a, b, coOver);
        benchmark::DoNotOptimize(out.At(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CompositeOverFloat)->Unit(benchmark::kMillisecond);

void BM_CompositeOverBytes(benchmark::State &state) {
    const TFloatImage fa = MakeSource();
    TFloatImage fb(kSide, kSide);
    FloodImage(fb, fb.Bounds(), {0.2f, 0.1f, 0.3f, 0.5f});
    const std::vector<uint8_t> a = ToBytes(fa), b = ToBytes(fb);
    std::vector<uint8_t> out(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); i += 4) {
            const uint32_t inv = 255u - a[i + 3];
            for (size_t c = 0; c < 4; ++c) {
                // x * inv / 255, rounded, in integers.
                const uint32_t t = b[i + c] * inv + 128;
                out[i + c] = uint8_t(a[i + c] + ((t + (t >> 8)) >> 8));
            }
        }
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    state.counters["max_level_diff"] = MaxLevelDifference(CompositeImages(fa, fb, coOver), out);
}
BENCHMARK(BM_CompositeOverBytes)->Unit(benchmark::kMillisecond);

/// Every 8-bit sRGB value through 8-bit linear RGB storage and back: the
/// levels a filter chain in the default colour space would lose.
void BM_LinearRgbInBytes(benchmark::State &state) {
    int worst = 0, lost = 0;
    for (auto _ : state) {
        worst = 0;
        lost = 0;
        uint8_t seen[256] = {};
        for (int v = 0; v < 256; ++v) {
            const uint8_t stored = uint8_t(std::lround(SrgbToLinear(v / 255.0f) * 255));
            const int back = int(std::lround(LinearToSrgb(stored / 255.0f) * 255));
            worst = std::max(worst, std::abs(back - v));
            lost += seen[back]++ != 0;
        }
        benchmark::DoNotOptimize(worst);
    }
    state.counters["max_level_diff"] = worst;
    state.counters["levels_lost"] = lost;
}
BENCHMARK(BM_LinearRgbInBytes);

} // namespace

BENCHMARK_MAIN();
