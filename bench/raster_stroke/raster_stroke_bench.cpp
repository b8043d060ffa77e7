// Strokes, dashed strokes and the Gaussian box blur at 1024 x 1024, ours and a
// yardstick on the same scenes in the same run; prints the ratio of our time
// over the yardstick's per scene at the end.
//
// Pictures drawn (a fixed random sequence, so every run draws the same ones):
//   stroke   1000 random polylines of 20 points, each within a random square of
//            side 40..400 pixels, width 3, round joins, butt caps, one opaque
//            colour each (cairo: cairo_stroke with the same settings)
//   dashed   the same polylines dashed 8 on, 4 off, round joins and caps (our
//            dashes take their caps from the join) (cairo: cairo_set_dash)
//   outline  our stroke and dash geometry alone, without filling: where the
//            time of the two scenes above goes
//   blur     the stroke picture blurred with deviation 10 in 3 box passes per
//            direction (the blur effect's setting). cairo has no blur, so the
//            yardstick is a plain separable box blur of the same radii over
//            cairo's premultiplied pixels, written here.
#include "raster/vexa_draw.h"
#include "raster/vexa_extra.h"
#include "raster/vexa_vector_stroke.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace vexa;

namespace {

constexpr int kSize = 1024;
constexpr double kWidth = 3;
constexpr int kBlurDeviation = 10;
constexpr int kBlurRepeats = 2;
const TArrayOfDouble kDashes{8, 4};

struct TScene {
    TPathsD lines;
    std::vector<TColor32> colors;
};

const TScene &Scene() {
    static const TScene scene = [] {
        TScene sc;
        std::mt19937 rng(4711);
        std::uniform_real_distribution<double> pos(0, kSize), side(40, 400), unit(0, 1);
        for (int i = 0; i < 1000; ++i) {
            const double s = side(rng), cx = pos(rng), cy = pos(rng);
            TPathD p;
            for (int k = 0; k < 20; ++k)
                p.emplace_back(cx + (unit(rng) - 0.5) * s, cy + (unit(rng) - 0.5) * s);
            sc.lines.push_back(std::move(p));
            sc.colors.push_back(0xFF000000u | (rng() & 0xFFFFFF));
        }
        return sc;
    }();
    return scene;
}

void drawOurs(TPictura &img, TCustomRendererCache &cache, bool dashed) {
    const TScene &sc = Scene();
    for (size_t i = 0; i < sc.lines.size(); ++i) {
        if (dashed) {
            double offset = 0;
            StrokeDashedPaths(img, sc.lines[i], kDashes, &offset, kWidth, sc.colors[i], lesRound,
                              jsRound, &cache);
        } else {
            StrokePaths(img, {sc.lines[i]}, kWidth, cache.GetColorRenderer(sc.colors[i]), lesButt,
                        jsRound);
        }
    }
}

void drawCairo(cairo_t *cr, bool dashed) {
    const TScene &sc = Scene();
    cairo_set_line_width(cr, kWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, dashed ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    if (dashed)
        cairo_set_dash(cr, kDashes.data(), static_cast<int>(kDashes.size()), 0);
    for (size_t i = 0; i < sc.lines.size(); ++i) {
        const TPathD &p = sc.lines[i];
        cairo_new_path(cr);
        cairo_move_to(cr, p[0].X, p[0].Y);
        for (size_t k = 1; k < p.size(); ++k)
            cairo_line_to(cr, p[k].X, p[k].Y);
        const TColor32 c = sc.colors[i];
        cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                             (c & 255) / 255.0);
        cairo_stroke(cr);
    }
}

void BM_OursStroke(benchmark::State &state, bool dashed) {
    TPictura img(kSize, kSize);
    TCustomRendererCache cache;
    for (auto _ : state) {
        img.Clear();
        drawOurs(img, cache, dashed);
        benchmark::DoNotOptimize(img.PixelBase());
    }
}

void BM_OursOutline(benchmark::State &state, bool dashed) {
    const TScene &sc = Scene();
    for (auto _ : state) {
        size_t points = 0;
        for (const TPathD &line : sc.lines) {
            TPathsD pieces{line};
            if (dashed)
                pieces = DashPath(line, false, kDashes);
            const TPathsD outline =
                OutlinePaths(pieces, jsRound, dashed ? lesRound : lesButt, kWidth, 0, 1);
            for (const TPathD &p : outline)
                points += p.size();
        }
        benchmark::DoNotOptimize(points);
    }
}

void BM_CairoStroke(benchmark::State &state, bool dashed) {
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t *cr = cairo_create(surf);
    for (auto _ : state) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        drawCairo(cr, dashed);
        cairo_surface_flush(surf);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surf));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
}

// --- blur ------------------------------------------------------------------

void BM_OursBlur(benchmark::State &state) {
    TPictura picture(kSize, kSize);
    TCustomRendererCache cache;
    drawOurs(picture, cache, false);
    TPictura img(kSize, kSize);
    for (auto _ : state) {
        state.PauseTiming();
        img.Pixels() = picture.Pixels();
        state.ResumeTiming();
        GaussianBoxBlur(img, img.GetBounds(), kBlurDeviation, kBlurRepeats);
        benchmark::DoNotOptimize(img.PixelBase());
    }
}

// A plain separable box blur over premultiplied 8-bit channels: running sums
// per row, then per column (kept per column and walked row by row), the same
// radii and the same transparent border as ours.
void boxBlurPremultiplied(uint32_t *px, int w, int h, int stride,
                          const std::vector<int32_t> &radii) {
    std::vector<uint32_t> tmp(static_cast<size_t>(w) * h);
    std::vector<uint32_t> sums(static_cast<size_t>(w) * 4);
    auto ch = [](uint32_t c, int k) { return (c >> (8 * k)) & 255u; };
    for (int32_t r : radii) {
        const uint32_t div = 2 * r + 1, half = div / 2;
        for (int y = 0; y < h; ++y) {
            const uint32_t *row = px + y * stride;
            uint32_t *out = tmp.data() + y * w;
            uint32_t s[4] = {0, 0, 0, 0};
            for (int x = 0; x <= r && x < w; ++x)
                for (int k = 0; k < 4; ++k)
                    s[k] += ch(row[x], k);
            for (int x = 0; x < w; ++x) {
                out[x] = 0;
                for (int k = 0; k < 4; ++k)
                    out[x] |= ((s[k] + half) / div) << (8 * k);
                if (x - r >= 0)
                    for (int k = 0; k < 4; ++k)
                        s[k] -= ch(row[x - r], k);
                if (x + r + 1 < w)
                    for (int k = 0; k < 4; ++k)
                        s[k] += ch(row[x + r + 1], k);
            }
        }
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = 0; y <= r && y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k)
                    sums[x * 4 + k] += ch(tmp[y * w + x], k);
        for (int y = 0; y < h; ++y) {
            uint32_t *out = px + y * stride;
            for (int x = 0; x < w; ++x) {
                uint32_t v = 0;
                for (int k = 0; k < 4; ++k)
                    v |= ((sums[x * 4 + k] + half) / div) << (8 * k);
                out[x] = v;
            }
            const int leave = y - r, enter = y + r + 1;
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k) {
                    if (leave >= 0)
                        sums[x * 4 + k] -= ch(tmp[leave * w + x], k);
                    if (enter < h)
                        sums[x * 4 + k] += ch(tmp[enter * w + x], k);
                }
        }
    }
}

void BM_BoxRefBlur(benchmark::State &state) {
    cairo_surface_t *picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t *cr = cairo_create(picture);
    drawCairo(cr, false);
    cairo_surface_flush(picture);
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    const int stride = cairo_image_surface_get_stride(surf) / 4;
    const std::vector<int32_t> radii = BoxBlurRadii(kBlurDeviation, kBlurRepeats + 1);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(cairo_image_surface_get_data(surf), cairo_image_surface_get_data(picture),
                    static_cast<size_t>(stride) * 4 * kSize);
        cairo_surface_mark_dirty(surf);
        state.ResumeTiming();
        boxBlurPremultiplied(reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(surf)),
                             kSize, kSize, stride, radii);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surf));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
    cairo_surface_destroy(surf);
}

/// Console output as usual, and every run's wall and CPU time kept for the
/// ratio table (the medians when runs are repeated). The machine may be shared,
/// so the table shows both.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &reports) override {
        for (const auto &r : reports) {
            if (r.error_occurred)
                continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Iteration || median)
                times[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(reports);
    }
    struct TTimes {
        double real = 0, cpu = 0;
    };
    std::map<std::string, TTimes> times;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::RegisterBenchmark("ours/stroke", [](benchmark::State &st) {
        BM_OursStroke(st, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cairo/stroke", [](benchmark::State &st) {
        BM_CairoStroke(st, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/dashed", [](benchmark::State &st) {
        BM_OursStroke(st, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cairo/dashed", [](benchmark::State &st) {
        BM_CairoStroke(st, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("outline/stroke", [](benchmark::State &st) {
        BM_OursOutline(st, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("outline/dashed", [](benchmark::State &st) {
        BM_OursOutline(st, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/blur", BM_OursBlur)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("boxref/blur", BM_BoxRefBlur)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-8s %10s %10s %10s %10s %10s %10s %9s\n", "scene", "ours", "yard", "ratio",
                "ours cpu", "yard cpu", "cpu ratio", "geometry");
    const struct {
        const char *scene;
        const char *yardstick;
    } rows[] = {{"stroke", "cairo"}, {"dashed", "cairo"}, {"blur", "boxref"}};
    for (const auto &row : rows) {
        const auto o = reporter.times.find(std::string("ours/") + row.scene);
        const auto y = reporter.times.find(std::string(row.yardstick) + "/" + row.scene);
        if (o == reporter.times.end() || y == reporter.times.end())
            continue;
        const auto g = reporter.times.find(std::string("outline/") + row.scene);
        char geometry[32] = "-";
        if (g != reporter.times.end())
            std::snprintf(geometry, sizeof geometry, "%.0f%%", 100 * g->second.cpu / o->second.cpu);
        const auto &ot = o->second;
        const auto &yt = y->second;
        std::printf("%-8s %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %9s\n", row.scene, ot.real,
                    yt.real, ot.real / yt.real, ot.cpu, yt.cpu, ot.cpu / yt.cpu, geometry);
    }
    std::printf("(times in ms; yardstick: cairo for strokes, a plain box blur for the blur)\n");
    benchmark::Shutdown();
    return 0;
}
