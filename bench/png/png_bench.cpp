// Encoding one picture into PNG bytes, from icon to poster size. Small
// pictures show the fixed cost of each file (the compressor's tables), large
// ones the compression itself.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/png_writer.h"

namespace {

void BM_EncodePng(benchmark::State &state) {
    const int side = int(state.range(0));
    rastrel::TPngImage img(side, side);
    // A soft gradient with a hard-edged disc: anti-aliased artwork, not noise.
    for (int y = 0; y < side; ++y) {
        auto row = img.Row(y);
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2;
            const bool inside = dx * dx + dy * dy < side * side / 9;
            row[4 * x + 0] = uint8_t(x * 255 / side);
            row[4 * x + 1] = uint8_t(y * 255 / side);
            row[4 * x + 2] = inside ? 200 : 40;
            row[4 * x + 3] = inside ? 255 : uint8_t(128 + (x + y) % 64);
        }
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const auto png = img.Encode();
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodePng)->ArgName("side")->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

} // namespace
