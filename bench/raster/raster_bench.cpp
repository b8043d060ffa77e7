// Fills at 1024 x 1024 with our scan converter and renderers and with cairo,
// the same geometry and paint for both, measured in the same run; prints the
// ratio of our time over cairo's per scene at the end.
//
// Pictures drawn (fixed random sequences, so every run draws the same ones):
//   polys20   1000 random polygons of 20 points, each within a random square of
//             side 40..400 pixels placed anywhere on the canvas (self-intersecting)
//   ellipses  200 ellipses (EllipsePath, automatic step count) of random size
//             20..400 pixels
//   bigpoly   one polygon of 100 000 points: a wavy ring (radius 380 +- 100 with
//             60 waves) with 2 pixels of jitter per point
// each under non-zero and even-odd, painted with opaque solid colours (one per
// shape) or with one linear gradient spanning the canvas.
#include "raster/vexa_draw.h"
#include "raster/vexa_vector.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace vexa;

namespace {

constexpr int kSize = 1024;

struct TScene {
    std::string name;
    TPathsD shapes; // each shape is one polygon, filled by its own call
    std::vector<TColor32> colors;
};

TPathD RandomPolygon(std::mt19937 &rng) {
    std::uniform_real_distribution<double> pos(0, kSize), side(40, 400), unit(0, 1);
    const double s = side(rng);
    const double cx = pos(rng), cy = pos(rng);
    TPathD p;
    for (int k = 0; k < 20; ++k)
        p.emplace_back(cx + (unit(rng) - 0.5) * s, cy + (unit(rng) - 0.5) * s);
    return p;
}

TColor32 RandomOpaque(std::mt19937 &rng) {
    return 0xFF000000u | (rng() & 0xFFFFFF);
}

const TScene &Scene(const std::string &name) {
    static std::map<std::string, TScene> scenes;
    auto it = scenes.find(name);
    if (it != scenes.end())
        return it->second;
    TScene sc;
    sc.name = name;
    std::mt19937 rng(12345);
    if (name == "polys20") {
        for (int i = 0; i < 1000; ++i) {
            sc.shapes.push_back(RandomPolygon(rng));
            sc.colors.push_back(RandomOpaque(rng));
        }
    } else if (name == "ellipses") {
        std::uniform_real_distribution<double> pos(-100, kSize), side(20, 400);
        for (int i = 0; i < 200; ++i) {
            const double l = pos(rng), t = pos(rng);
            sc.shapes.push_back(EllipsePath(TRectD(l, t, l + side(rng), t + side(rng))));
            sc.colors.push_back(RandomOpaque(rng));
        }
    } else { // bigpoly
        std::uniform_real_distribution<double> jitter(-1, 1);
        TPathD p;
        const int n = 100000;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * std::numbers::pi * k / n;
            const double r = 380 + 100 * std::sin(60 * a);
            p.emplace_back(512 + r * std::cos(a) + jitter(rng),
                           512 + r * std::sin(a) + jitter(rng));
        }
        sc.shapes.push_back(std::move(p));
        sc.colors.push_back(0xFF3060C0);
    }
    return scenes.emplace(name, std::move(sc)).first->second;
}

const TColor32 kGradStart = 0xFFFFD700, kGradEnd = 0xFF1040A0;
const TPointD kGradFrom{0, 0}, kGradTo{1024, 300};

// --- ours ------------------------------------------------------------------

void BM_Ours(benchmark::State &state, const std::string &scene, TFillRule rule, bool gradient) {
    const TScene &sc = Scene(scene);
    TPictura img(kSize, kSize);
    TCustomRendererCache cache;
    TLinearGradientRenderer grad;
    grad.SetParameters(kGradFrom, kGradTo, kGradStart, kGradEnd);
    TPathsD one(1);
    for (auto _ : state) {
        img.Clear();
        for (size_t i = 0; i < sc.shapes.size(); ++i) {
            one[0] = sc.shapes[i]; // the fill entry points take a set of polygons
            if (gradient)
                FillPaths(img, one, rule, grad);
            else
                FillPaths(img, one, rule, sc.colors[i], &cache);
        }
        benchmark::DoNotOptimize(img.PixelBase());
    }
}

// --- cairo -----------------------------------------------------------------

void BM_Cairo(benchmark::State &state, const std::string &scene, TFillRule rule, bool gradient) {
    const TScene &sc = Scene(scene);
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t *cr = cairo_create(surf);
    cairo_set_fill_rule(cr, rule == frEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_pattern_t *grad =
        cairo_pattern_create_linear(kGradFrom.X, kGradFrom.Y, kGradTo.X, kGradTo.Y);
    auto stop = [&](double off, TColor32 c) {
        cairo_pattern_add_color_stop_rgba(grad, off, ((c >> 16) & 255) / 255.0,
                                          ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                                          (c >> 24) / 255.0);
    };
    stop(0, kGradStart);
    stop(1, kGradEnd);
    for (auto _ : state) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (size_t i = 0; i < sc.shapes.size(); ++i) {
            const TPathD &p = sc.shapes[i];
            cairo_new_path(cr);
            cairo_move_to(cr, p[0].X, p[0].Y);
            for (size_t k = 1; k < p.size(); ++k)
                cairo_line_to(cr, p[k].X, p[k].Y);
            cairo_close_path(cr);
            if (gradient) {
                cairo_set_source(cr, grad);
            } else {
                const TColor32 c = sc.colors[i];
                cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                                     (c & 255) / 255.0);
            }
            cairo_fill(cr);
        }
        cairo_surface_flush(surf);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surf));
    }
    cairo_pattern_destroy(grad);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
}

/// Console output as usual, and every run's time kept for the ratio table.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &reports) override {
        for (const auto &r : reports)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv) {
    const char *scenes[] = {"polys20", "ellipses", "bigpoly"};
    const std::pair<TFillRule, const char *> rules[] = {{frNonZero, "nonzero"},
                                                        {frEvenOdd, "evenodd"}};
    const std::pair<bool, const char *> paints[] = {{false, "solid"}, {true, "gradient"}};
    std::vector<std::string> keys;
    for (const char *s : scenes)
        for (const auto &[rule, rn] : rules)
            for (const auto &[grad, pn] : paints) {
                const std::string key = std::string(s) + "/" + rn + "/" + pn;
                keys.push_back(key);
                const std::string scene = s;
                const TFillRule r = rule;
                const bool g = grad;
                benchmark::RegisterBenchmark(("ours/" + key).c_str(), [=](benchmark::State &st) {
                    BM_Ours(st, scene, r, g);
                })->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("cairo/" + key).c_str(), [=](benchmark::State &st) {
                    BM_Cairo(st, scene, r, g);
                })->Unit(benchmark::kMillisecond);
            }
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-28s %12s %12s %10s\n", "scene", "ours (ms)", "cairo (ms)", "ours/cairo");
    for (const auto &key : keys) {
        const auto o = reporter.times.find("ours/" + key);
        const auto c = reporter.times.find("cairo/" + key);
        if (o == reporter.times.end() || c == reporter.times.end())
            continue;
        std::printf("%-28s %12.2f %12.2f %10.2f\n", key.c_str(), o->second, c->second,
                    o->second / c->second);
    }
    benchmark::Shutdown();
    return 0;
}
