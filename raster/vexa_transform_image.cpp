// The affine image transform through a resampler.
#include "raster/vexa_transform_image.h"

#include "raster/vexa_extra.h"
#include "raster/vexa_resamplers.h"
#include "raster/vexa_transform.h"

#include <algorithm>
#include <cmath>

namespace vexa {

void TransformImage(const TPictura &img, TPictura &targetImg, const TMatrixD &matrix,
                    TPoint &offset, bool halveScale) {
    offset = {0, 0};
    RegisterStandardResamplers();
    const TResamplerFunction resampler =
        targetImg.Resampler() == 0 ? nullptr : GetResampler(targetImg.Resampler());
    bool finite = true;
    for (const auto &row : matrix)
        for (double v : row)
            finite = finite && std::isfinite(v);
    if (MatIsIdentity(matrix) || img.IsEmpty() || !resampler || !finite) {
        if (&targetImg != &img)
            targetImg.Assign(&img);
        return;
    }

    // The transformed bounds, checked in floating point before they become
    // integers or a pixel array: a huge scale must raise the size error, not
    // exhaust memory.
    TRectD bd{0, 0, static_cast<double>(img.Width()), static_cast<double>(img.Height())};
    MatApply(matrix, bd);
    if (!std::isfinite(bd.Left) || !std::isfinite(bd.Top) || !std::isfinite(bd.Right) ||
        !std::isfinite(bd.Bottom) || std::fabs(bd.Left) > 1e9 || std::fabs(bd.Top) > 1e9 ||
        bd.Right - bd.Left > kMaxPictureSide + 1 || bd.Bottom - bd.Top > kMaxPictureSide + 1)
        throw EVexaError("Pictura error: the image is too large.");
    const TRect bounds = bd.ToRect();
    const int32_t width = bounds.Width(), height = bounds.Height();
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        throw EVexaError("Pictura error: the image is too large.");

    double sx = 0, sy = 0;
    MatGetScale(matrix, sx, sy);
    if (sx < 1 && sy < 1 && MatIsScaleOnly(matrix, sx, sy)) {
        BoxDownScale(img, targetImg, sx, sy);
        return;
    }
    if (halveScale) {
        sx = std::max(sx / 2, 1.0);
        sy = std::max(sy / 2, 1.0);
    }
    TMatrixD inverse = matrix;
    if (!MatInvert(inverse) || width <= 0 || height <= 0) {
        if (&targetImg != &img)
            targetImg.Assign(&img);
        return;
    }
    offset = {bounds.Left, bounds.Top};

    // Each destination pixel samples the source where its centre maps to, so a
    // whole-pixel translation reproduces the source exactly; the resampler
    // addresses pixel centres, hence the half-pixel shift back.
    const double srcW = img.Width(), srcH = img.Height();
    const double minX = -0.5 / sx, maxX = srcW + 0.5 / sx;
    const double minY = -0.5 / sy, maxY = srcH + 0.5 / sy;
    TArrayOfColor32 pixels(static_cast<size_t>(width) * height);
    TColor32 *d = pixels.data();
    for (int32_t j = 0; j < height; ++j) {
        const double dy = bounds.Top + j + 0.5;
        for (int32_t i = 0; i < width; ++i) {
            double x = bounds.Left + i + 0.5, y = dy;
            MatApply(inverse, x, y);
            *d++ = (x > minX && x < maxX && y > minY && y < maxY) ? resampler(img, x - 0.5, y - 0.5)
                                                                  : 0;
        }
    }
    targetImg.AssignPixelArray(std::move(pixels), width, height, false);
}

} // namespace vexa
