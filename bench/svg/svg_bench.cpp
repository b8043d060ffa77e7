// Loading (XML, styles, element tree) and drawing (geometry, stroking,
// rasterizing) of SVG documents through the reader, at 64 and 1024 pixels.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "svg/vexa_svg_reader.h"

namespace {

std::string ReadExample(const char *name) {
    std::ifstream in(std::string(RASTREL_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Many small shapes: a document where per-element costs dominate.
std::string ManyShapes() {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 400 400'>";
    for (int i = 0; i < 400; ++i) {
        const int x = (i % 20) * 20, y = (i / 20) * 20;
        s += "<circle cx='" + std::to_string(x + 10) + "' cy='" + std::to_string(y + 10) +
             "' r='8' fill='#" + std::to_string(100000 + i * 997 % 899999) +
             "' stroke='black' stroke-width='1.5'/>";
    }
    return s + "</svg>";
}

const std::string &Doc(int64_t which) {
    static const std::string docs[] = {ReadExample("shapes.svg"), ReadExample("strokes.svg"),
                                       ManyShapes()};
    return docs[which];
}

void BM_Load(benchmark::State &state) {
    const std::string &text = Doc(state.range(0));
    vexa::TSvgReader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.LoadFromString(text));
}

void BM_Draw(benchmark::State &state) {
    vexa::TSvgReader reader;
    (void)reader.LoadFromString(Doc(state.range(0)));
    const int size = int(state.range(1));
    vexa::TPictura img(size, size);
    for (auto _ : state) {
        // Geometry is cached per element tree: rebuild so that every
        // iteration pays for it, as a conversion does.
        (void)reader.ReBuild();
        img.SetSize(size, size);
        reader.DrawImage(img, true);
        benchmark::DoNotOptimize(img.PixelBase());
    }
}

BENCHMARK(BM_Load)->ArgName("doc")->DenseRange(0, 2);
BENCHMARK(BM_Draw)
    ->ArgNames({"doc", "size"})
    ->ArgsProduct({{0, 1, 2}, {64, 1024}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
