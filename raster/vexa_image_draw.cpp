/*
 * Draws part of an image through an affine matrix by resampling it into a temporary layer, then
 * filling the transformed outline of the part with that layer. The layer covers only the overlap
 * of the outline's bounds and the target, and each of its pixels is mapped back into the source
 * through the inverse matrix. Strong reductions first go through a box-averaged copy, with the
 * matrix adjusted to start from that copy. The final polygon fill supplies the anti-aliased edges
 * and the blending.
 */
#include "raster/vexa_image_draw.h"

#include <algorithm>
#include <cmath>

#include "raster/vexa_draw.h"
#include "raster/vexa_extra.h"
#include "raster/vexa_resamplers.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"

namespace vexa {

void DrawImageTransformed(TPictura &target, const TPictura &src, const TMatrixD &matrix,
                          const TRectD &srcRect, TImageSampling sampling, double opacity) {
    // Written as a negated comparison so that a NaN opacity is rejected too.
    if (src.IsEmpty() || target.IsEmpty() || !(opacity > 0))
        return;
    for (const auto &row : matrix)
        for (double v : row)
            if (!std::isfinite(v))
                return;
    const TRectD part{std::max(srcRect.Left, 0.0), std::max(srcRect.Top, 0.0),
                      std::min(srcRect.Right, double(src.Width())),
                      std::min(srcRect.Bottom, double(src.Height()))};
    if (part.IsEmpty())
        return;

    TPathD quad{{part.Left, part.Top},
                {part.Right, part.Top},
                {part.Right, part.Bottom},
                {part.Left, part.Bottom}};
    for (TPointD &pt : quad)
        MatApply(matrix, pt);
    const TRectD devBounds = BoundsOfPath(quad);
    // Keeps the conversion to integer coordinates within 32 bits; the negated form also catches
    // NaN.
    if (!(std::fabs(devBounds.Left) < 1e9 && std::fabs(devBounds.Top) < 1e9 &&
          std::fabs(devBounds.Right) < 1e9 && std::fabs(devBounds.Bottom) < 1e9))
        return;
    const TRect rect = IntersectRect(devBounds.ToRect(), target.GetBounds());
    if (rect.IsEmpty())
        return;

    // Strong reduction: average areas first, so that sampling does not skip
    // source pixels (moire on photos and fine lines).
    const TPictura *source = &src;
    TPictura reduced;
    TMatrixD m = matrix;
    double sx = 1, sy = 1;
    MatGetScale(matrix, sx, sy);
    if (sampling == isSmooth && sx < 0.5 && sy < 0.5 && sx > 0 && sy > 0) {
        // Reduces to twice the final size and leaves the last halving to the sampler. At scale
        // 0.1, a source 1000 wide becomes 200 wide and sx ends up as 0.5.
        const double fx = std::min(1.0, sx * 2), fy = std::min(1.0, sy * 2);
        BoxDownScale(src, reduced, fx, fy);
        // The ratios come from the actual size of the copy, which is a whole number of pixels and
        // may differ from fx and fy.
        const double rx = double(reduced.Width()) / src.Width();
        const double ry = double(reduced.Height()) / src.Height();
        TMatrixD back = IdentityMat;
        back[0][0] = 1 / rx;
        back[1][1] = 1 / ry;
        m = MatMul(back, matrix);
        source = &reduced;
        sx /= rx;
        sy /= ry;
    }
    TMatrixD inverse = m;
    if (!MatInvert(inverse))
        return;

    // sx and sy describe the scale left after any reduction; enlarging on either axis is enough to
    // select bicubic.
    TResamplerFunction sample = &BilinearSample;
    if (sampling == isPixelated)
        sample = &NearestNeighborSample;
    else if (sx > 1 || sy > 1)
        sample = &HermiteBicubicSample;

    TPictura layer(rect.Width(), rect.Height());
    // Opacity in 1/256 steps, where 256 leaves alpha untouched. At 0.5 the factor is 128 and alpha
    // 255 becomes 127.
    const uint32_t alphaScale = uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    for (int32_t y = 0; y < rect.Height(); ++y) {
        TColor32 *dst = layer.PixelRow(y);
        for (int32_t x = 0; x < rect.Width(); ++x) {
            // Pixel centres in, pixel centres out (the samplers address the
            // centre of column 0 as 0).
            double u = rect.Left + x + 0.5, v = rect.Top + y + 0.5;
            MatApply(inverse, u, v);
            TColor32 c = sample(*source, u - 0.5, v - 0.5);
            if (alphaScale < 256)
                c = (c & 0x00FFFFFF) | (((c >> 24) * alphaScale >> 8) << 24);
            dst[x] = c;
        }
    }
    TImageRenderer renderer(tfsRepeat, &layer);
    // Layer pixel (0, 0) was computed for the target pixel at rect.Left, rect.Top, so the fill has
    // to use the same origin.
    renderer.SetOffset(TPoint{rect.Left, rect.Top});
    FillPaths(target, TPathsD{quad}, frNonZero, renderer);
}

} // namespace vexa
