// 200 shapes (rectangles, circles, ellipses) each filled with its own linear or
// radial gradient of three stops (every fourth one with a rotation), drawn into
// 1024 x 1024 pixels. Ours goes through the whole document path every
// iteration: SVG text parsed, element tree built, gradients resolved and
// filled. cairo draws the same shapes with the same gradients from ready-made
// geometry. Prints the ratio of our time over cairo's at the end.
// ours/radial_spans: one focal radial gradient over the whole picture through
// the renderer alone.
#include "raster/vexa.h"
#include "raster/vexa_draw.h"
#include "raster/vexa_paint.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_reader.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace vexa;

namespace {

// One fixed random list of shapes feeds both benchmarks: SvgText turns it into a single SVG string
// for BM_Ours, while BM_Cairo reads the same list directly and issues cairo calls. The list and
// the string are function-local statics, built on first use and shared from then on. Gradient
// numbers are written out twice, once as SVG attributes and once as cairo arguments, so a change
// on one side needs the same change on the other. main registers our benchmark before cairo's, and
// the reporter collects times in that order for the ratio.
constexpr int kSize = 1024;
constexpr int kShapes = 200;

// x, y, w, h is the bounding box with x, y as its top left corner; circles and ellipses are
// inscribed in it. Colours are 0xRRGGBB without alpha, one for each stop.
struct TShape {
    int kind = 0; ///< 0 rect, 1 circle, 2 ellipse
    double x = 0, y = 0, w = 0, h = 0;
    bool radial = false;
    double angle = 0; ///< gradient rotation in degrees about the box centre
    uint32_t colors[3] = {};
};

const std::vector<TShape> &Shapes() {
    static const std::vector<TShape> shapes = [] {
        std::mt19937 rng(20261214);
        // A corner lies below 924 but a side may reach 300, so some shapes run past the right or
        // bottom edge and get clipped.
        std::uniform_real_distribution<double> pos(0, kSize - 100), side(30, 300);
        std::vector<TShape> v;
        for (int i = 0; i < kShapes; ++i) {
            TShape s;
            s.kind = i % 3;
            s.x = pos(rng);
            s.y = pos(rng);
            s.w = side(rng);
            // A circle reuses its width and draws one number fewer from rng, so changing a shape's
            // kind shifts the values of all later shapes.
            s.h = s.kind == 1 ? s.w : side(rng);
            s.radial = i % 2 == 1;
            // Multiples of four are even, so the 50 rotated gradients are all linear ones.
            s.angle = i % 4 == 0 ? 30 : 0;
            for (uint32_t &c : s.colors)
                c = rng() & 0xFFFFFF;
            v.push_back(s);
        }
        return v;
    }();
    return shapes;
}

std::string Hex(uint32_t c) {
    // Exactly '#', six digits and the terminator; c must stay within 24 bits or the text is cut
    // off.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", c);
    return buf;
}

const std::string &SvgText() {
    static const std::string text = [] {
        std::string s = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1024 1024'>";
        int id = 0;
        for (const TShape &sh : Shapes()) {
            const std::string gid = "g" + std::to_string(id++);
            // Attributes left out take the SVG defaults: the linear gradient starts at 0,0 and the
            // radial one has centre and radius 0.5, all as fractions of the shape's box.
            s += sh.radial ? "<radialGradient id='" + gid + "' fx='0.35' fy='0.35'"
                           : "<linearGradient id='" + gid + "' x2='1' y2='0.3'";
            // The 30 is spelled out here, so another angle in Shapes needs a change here too.
            if (sh.angle != 0)
                s += " gradientTransform='rotate(30 0.5 0.5)'";
            s += ">";
            const char *offsets[3] = {"0", "0.5", "1"};
            for (int k = 0; k < 3; ++k)
                s += std::string("<stop offset='") + offsets[k] + "' stop-color='" +
                     Hex(sh.colors[k]) + "'/>";
            s += sh.radial ? "</radialGradient>" : "</linearGradient>";
            // Also closes the element tag that the snprintf calls below leave open.
            const std::string fill = " fill='url(#" + gid + ")'/>";
            char buf[200];
            if (sh.kind == 0)
                std::snprintf(buf, sizeof buf, "<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f'",
                              sh.x, sh.y, sh.w, sh.h);
            else if (sh.kind == 1)
                std::snprintf(buf, sizeof buf, "<circle cx='%.2f' cy='%.2f' r='%.2f'",
                              sh.x + sh.w / 2, sh.y + sh.h / 2, sh.w / 2);
            else
                std::snprintf(buf, sizeof buf, "<ellipse cx='%.2f' cy='%.2f' rx='%.2f' ry='%.2f'",
                              sh.x + sh.w / 2, sh.y + sh.h / 2, sh.w / 2, sh.h / 2);
            s += buf + fill;
        }
        return s + "</svg>";
    }();
    return text;
}

void BM_Ours(benchmark::State &state) {
    const std::string &text = SvgText();
    TPictura img(kSize, kSize);
    for (auto _ : state) {
        // A fresh reader each time keeps parsing, tree building and teardown inside the measured
        // time.
        TSvgReader reader;
        reader.LoadFromString(text);
        reader.DrawImage(img, true);
        benchmark::DoNotOptimize(img.PixelBase());
    }
}

void AddStops(cairo_pattern_t *p, const TShape &sh) {
    // Must match the offsets written in SvgText.
    const double offsets[3] = {0, 0.5, 1};
    for (int k = 0; k < 3; ++k) {
        const uint32_t c = sh.colors[k];
        cairo_pattern_add_color_stop_rgb(p, offsets[k], ((c >> 16) & 0xFF) / 255.0,
                                         ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    }
}

void BM_Cairo(benchmark::State &state) {
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t *cr = cairo_create(surf);
    for (auto _ : state) {
        // The surface is reused, so the last frame is wiped to transparent first; OVER has to come
        // back before the fills, which would otherwise erase as well.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (const TShape &sh : Shapes()) {
            // Gradients in the unit square of the shape's box, as the SVG does.
            cairo_pattern_t *p = sh.radial
                                     ? cairo_pattern_create_radial(0.35, 0.35, 0, 0.5, 0.5, 0.5)
                                     : cairo_pattern_create_linear(0, 0, 1, 0.3);
            AddStops(p, sh);
            cairo_matrix_t m;
            cairo_matrix_init_translate(&m, sh.x, sh.y);
            cairo_matrix_scale(&m, sh.w, sh.h);
            // Each call is applied before the ones already in m, so the rotation happens in the
            // unit square, before scaling to the box. With a box at 100,50 of 200 x 80, the centre
            // 0.5,0.5 lands on 200,90 whatever the angle.
            if (sh.angle != 0) {
                cairo_matrix_translate(&m, 0.5, 0.5);
                cairo_matrix_rotate(&m, sh.angle * std::numbers::pi / 180);
                cairo_matrix_translate(&m, -0.5, -0.5);
            }
            // cairo wants the map from user space to pattern space, the reverse of what was built:
            // 200,90 has to give 0.5,0.5. Sides of at least 30 keep the matrix invertible.
            cairo_matrix_invert(&m);
            cairo_pattern_set_matrix(p, &m);
            cairo_new_path(cr);
            if (sh.kind == 0) {
                cairo_rectangle(cr, sh.x, sh.y, sh.w, sh.h);
            } else {
                // A unit circle stretched to the box. The path outlives the restore, which must
                // come before cairo_set_source because the pattern is tied to the user space in
                // effect at that call.
                cairo_save(cr);
                cairo_translate(cr, sh.x + sh.w / 2, sh.y + sh.h / 2);
                cairo_scale(cr, sh.w / 2, sh.h / 2);
                cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
                cairo_restore(cr);
            }
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        }
        cairo_surface_flush(surf);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surf));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
}

/// One radial gradient with its focus off centre over the whole picture,
/// straight through the renderer: the per-pixel work of the gradient alone.
void BM_RadialSpans(benchmark::State &state) {
    TPictura img(kSize, kSize);
    TMatrixRadialGradientRenderer r;
    r.SetStops({{0, 0xFF2040E0}, {0.5, 0xC0F0A020}, {1, 0xFF20A040}}, gfsClamp);
    TMatrixD m = IdentityMat;
    m[0][1] = 0.2; // a slight skew: the inverse steps along both axes
    r.SetMatrix(m);
    r.SetCircles({400, 450}, 20, {512, 512}, 600);
    const TPathsD whole{RectanglePath(TRectD(0, 0, kSize, kSize))};
    for (auto _ : state) {
        FillPaths(img, whole, frNonZero, r);
        benchmark::DoNotOptimize(img.PixelBase());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

/// Console output as usual, and the times of ours and cairo's gradients
/// kept for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &reports) override {
        for (const auto &r : reports)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred &&
                r.benchmark_name().find("gradients200") != std::string::npos)
                times.push_back(r.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(reports);
    }
    std::vector<double> times;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::RegisterBenchmark("ours/gradients200", BM_Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cairo/gradients200", BM_Cairo)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/radial_spans", BM_RadialSpans)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.times.size() == 2)
        std::printf("\nours/cairo: %.2f\n", reporter.times[0] / reporter.times[1]);
    benchmark::Shutdown();
    return 0;
}
