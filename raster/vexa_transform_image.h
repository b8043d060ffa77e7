// The affine image transform: every destination pixel is sampled from the
// source through the target image's resampler.
#pragma once

#include "raster/vexa.h"
#include "raster/vexa_resamplers.h" // the transform samples through these

namespace vexa {

/// Transforms `img` by `matrix` into `targetImg` (which may be `img` itself),
/// sized to the transformed bounds; `offset` receives their integer top-left so
/// that the caller can place the result. Shrinking by a pure scale uses box
/// down-sampling; an identity, non-invertible or non-finite matrix, an empty
/// source or a target whose resampler is not registered give a plain copy. `halveScale`
/// halves the scale used to widen the border fade (never below 1).
/// Raises "Pictura error: the image is too large." when the transformed bounds
/// exceed the image size limit.
void TransformImage(const TPictura &img, TPictura &targetImg, const TMatrixD &matrix,
                    TPoint &offset, bool halveScale = false);

} // namespace vexa
