#include "svg/vexa_svg_budget.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "raster/vexa_cancel.h"
#include "raster/vexa_types.h"

namespace vexa {

namespace {

std::atomic<double> gLimitFactor{1.0};

int64_t Scaled(int64_t limit, double factor) {
    const double v = double(limit) * factor;
    return v >= 9.0e18 ? INT64_MAX : std::max<int64_t>(1, int64_t(v));
}

[[noreturn]] void Refuse(int64_t limit, const char *what) {
    throw EVexaError("too complex: more than " + std::to_string(limit) + " " + what);
}

} // namespace

TWorkLimits DefaultWorkLimits() {
    const double f = gLimitFactor.load(std::memory_order_relaxed);
    TWorkLimits l;
    if (f == 1.0)
        return l;
    l.elementDraws = Scaled(l.elementDraws, f);
    l.pixels = Scaled(l.pixels, f);
    l.pixelsPerImagePixel = Scaled(l.pixelsPerImagePixel, f);
    l.pathPoints = Scaled(l.pathPoints, f);
    l.glyphs = Scaled(l.glyphs, f);
    l.fileReads = Scaled(l.fileReads, f);
    return l;
}

void SetWorkLimitFactor(double factor) {
    gLimitFactor.store(std::clamp(factor, 1.0 / 64, 1.0e6), std::memory_order_relaxed);
}

double WorkLimitFactor() {
    return gLimitFactor.load(std::memory_order_relaxed);
}

void TWorkBudget::Reset(int64_t imagePixels) {
    fUse = {};
    const int64_t perImage = imagePixels > 0 && fLimits.pixelsPerImagePixel > 0 &&
                                     imagePixels < INT64_MAX / fLimits.pixelsPerImagePixel
                                 ? imagePixels * fLimits.pixelsPerImagePixel
                                 : 0;
    fPixelLimit = std::max(fLimits.pixels, perImage);
}

void TWorkBudget::CountElementDraw() {
    // Between elements a drawing asked to end by another thread stops.
    CheckCancelled();
    if (++fUse.elementDraws > fLimits.elementDraws)
        Refuse(fLimits.elementDraws, "elements drawn (every drawing through use, patterns and "
                                     "markers counts)");
}

void TWorkBudget::CountPixels(int64_t count) {
    fUse.pixels += std::max<int64_t>(count, 0);
    if (fUse.pixels > fPixelLimit)
        Refuse(fPixelLimit, "pixels of layers, filters and images");
}

void TWorkBudget::CountPathPoints(int64_t count) {
    fUse.pathPoints += std::max<int64_t>(count, 0);
    if (fUse.pathPoints > fLimits.pathPoints)
        Refuse(fLimits.pathPoints, "path points drawn");
}

void TWorkBudget::CountGlyphs(int64_t count) {
    fUse.glyphs += std::max<int64_t>(count, 0);
    if (fUse.glyphs > fLimits.glyphs)
        Refuse(fLimits.glyphs, "glyphs laid out");
}

void TWorkBudget::CountFileRead() {
    if (++fUse.fileReads > fLimits.fileReads)
        Refuse(fLimits.fileReads, "linked files read");
}

} // namespace vexa
