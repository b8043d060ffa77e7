// Whole-image filters: box down-sampling, the multi-pass box blur that
// approximates a Gaussian, and erasing everything outside a clip path.
#pragma once

#include "raster/vexa.h"

#include <vector>

namespace vexa {

class TCustomRendererCache;

/// Area-averaging reduction of `src` to newWidth x newHeight (8 fractional
/// bits per edge); the result replaces the target's pixels (`target` may be
/// `src`). Sizes below 1 become 1.
void BoxDownSample(const TPictura &src, TPictura &target, int32_t newWidth, int32_t newHeight);
/// BoxDownSample to round(width * sx) x round(height * sy), each at least 1.
void BoxDownScale(const TPictura &src, TPictura &target, double sx, double sy);

/// Box radii of the `passes` box passes that approximate a Gaussian of
/// deviation `stdDev`.
std::vector<int32_t> BoxBlurRadii(double stdDev, int32_t passes);

/// Blurs the part `rect` of `img` in repeats + 1 box passes per direction.
/// Pixels beyond the rectangle count as transparent on every side. A deviation
/// of 0 or less leaves its direction unblurred; nothing happens when both are,
/// or when the clipped rectangle's smaller side is below 2.
void BoxBlur(TPictura &img, const TRect &rect, double stdDevX, double stdDevY, int32_t repeats);
/// BoxBlur with the same deviation in both directions.
void GaussianBoxBlur(TPictura &img, const TRect &rect, int32_t stdDev, int32_t repeats);

/// Inside `rect`, keeps what `paths` cover under `fillRule` and erases the rest
/// (partly covered pixels keep a proportional alpha). An axis-aligned rectangle
/// under the even-odd or non-zero rule is cut without anti-aliasing.
void ClearOutsidePaths(TPictura &img, const TPathsD &paths, TFillRule fillRule, const TRect &rect,
                       TCustomRendererCache *rendererCache = nullptr);

} // namespace vexa
