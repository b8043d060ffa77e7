/*
 * Keeps one process-wide factor and scales each limit passed in by it, computing in double and
 * converting back to an integer.
 */
#include "raster/vexa_limits.h"

#include <algorithm>
#include <atomic>

namespace vexa {

namespace {

// Relaxed order suffices, as no other data is published through it.
std::atomic<double> gLimitFactor{1.0};

double Times(double limit) {
    return limit * gLimitFactor.load(std::memory_order_relaxed);
}

} // namespace

void SetWorkLimitFactor(double factor) {
    gLimitFactor.store(std::clamp(factor, 1.0 / 64, 1.0e6), std::memory_order_relaxed);
}

double WorkLimitFactor() {
    return gLimitFactor.load(std::memory_order_relaxed);
}

// The cut-off sits just below 2^63, where the cast would overflow; 10 at factor 1/64 truncates to
// 0 and becomes 1.
int64_t ScaledLimit(int64_t limit) {
    const double v = Times(double(limit));
    return v >= 9.0e18 ? INT64_MAX : std::max<int64_t>(1, int64_t(v));
}

size_t ScaledLimitBytes(size_t limit) {
    const double v = Times(double(limit));
    return v >= 1.8e19 ? SIZE_MAX : std::max<size_t>(1, size_t(v));
}

} // namespace vexa
