// Filter primitives on a 1024 x 1024 region. The blur runs at growing
// deviations: its time must stay flat (linear in the pixels, not in the
// deviation).
#include "raster/vexa_filters.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

} // namespace

BENCHMARK_MAIN();
