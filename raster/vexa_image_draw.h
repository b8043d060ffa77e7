// Drawing one image onto another through an affine matrix: the placement of
// embedded pictures (sampled per target pixel, shrunk by area averaging first
// when the matrix reduces it a lot).
#pragma once

#include "raster/vexa.h"

namespace vexa {

enum TImageSampling {
    isSmooth,   ///< bicubic when enlarging, area average then bilinear when shrinking
    isPixelated ///< nearest pixel: hard pixel edges when enlarging
};

/// Blends the part `srcRect` of `src` (in source pixels; clipped to the
/// source) over `target`, placed by `matrix` (source pixel space to target
/// pixels), with its alpha multiplied by `opacity` (0..1). The edges of the
/// placed part are anti-aliased. Nothing happens for an empty part, a
/// non-invertible or non-finite matrix, or a placement outside the target.
void DrawImageTransformed(TPictura &target, const TPictura &src, const TMatrixD &matrix,
                          const TRectD &srcRect, TImageSampling sampling, double opacity = 1);

} // namespace vexa
