// Paint renderers that map every device pixel back through an affine matrix:
// linear and focal radial gradients with any transform (rotation and skew
// included) and a tiled image brush under any transform.
//
// The renderers of vexa_draw.h tabulate gradients along a device axis, which
// is exact only for transforms without skew; these work in the paint's own
// space instead, at the cost of one small affine step per pixel.
#pragma once

#include "raster/vexa.h"
#include "raster/vexa_draw.h"
#include "raster/vexa_types.h"

#include <cstdint>

namespace vexa {

/// Stops sorted by offset, padded so that the first sits at 0 and the last at
/// 1 (a single stop covers 0..1 in its colour). Empty input stays empty.
TArrayOfGradientColor PadGradientStops(const TArrayOfGradientColor &stops);

/// The position t (0..1 over one period) that spread style `style` gives to
/// the raw gradient position `t`.
double SpreadPosition(double t, TGradientFillStyle style);

/// Common part of the matrix gradients: the stops, the spread style, the
/// colour table and the inverse of the paint-to-device matrix.
class TMatrixGradientRenderer : public TCustomGradientRenderer {
public:
    /// Stops in ascending order of offset (0..1); they are padded to cover 0..1.
    void SetStops(const TArrayOfGradientColor &stops, TGradientFillStyle spread);
    /// The matrix from the gradient's space to device pixels; false (and the
    /// renderer will not attach) when it cannot be inverted.
    bool SetMatrix(const TMatrixD &toDevice);
    bool AttachImage(TPictura &targetImage) override;

    /// Entries of the colour table.
    static constexpr int32_t kTableSize = 1024;

protected:
    /// The table colour for the raw position t.
    TColor32 ColorAt(double t) const {
        // Padding takes the first and the last stop even where several
        // stops share offset 0 or 1.
        if (fSpread == gfsClamp && !(t >= 0))
            return fGradientColors.front().color;
        if (fSpread == gfsClamp && t > 1)
            return fGradientColors.back().color;
        const double f = SpreadPosition(t, fSpread);
        return fColors[static_cast<size_t>(f * (kTableSize - 1) + 0.5)];
    }
    TGradientFillStyle fSpread = gfsClamp;
    TMatrixD fInverse = IdentityMat;
    bool fMatrixOk = false;
};

/// Linear gradient from p1 to p2 (gradient space): lines perpendicular to the
/// vector in gradient space share one colour. Coinciding points paint the
/// last stop's colour.
class TMatrixLinearGradientRenderer : public TMatrixGradientRenderer {
public:
    void SetPoints(const TPointD &p1, const TPointD &p2);
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;

protected:
    TPointD fP1, fP2;
};

/// Radial gradient between the focal circle (focus, focalRadius) at t = 0 and
/// the circle (center, radius) at t = 1, both in gradient space: each pixel
/// takes the largest t whose interpolated circle passes through it with a
/// radius of at least 0. Pixels no such circle reaches stay unpainted (a
/// focus outside the end circle paints a cone).
class TMatrixRadialGradientRenderer : public TMatrixGradientRenderer {
public:
    void SetCircles(const TPointD &focus, double focalRadius, const TPointD &center, double radius);
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;

protected:
    TPointD fFocus, fCenter;
    double fFocalRadius = 0, fRadius = 0;
};

/// An image tiled across the plane under an affine matrix. `toDevice` maps
/// the tile image's pixel space to device pixels; the tile repeats every
/// image width and height in that space. Sampling is bilinear over
/// premultiplied colours, which is exact where the matrix maps tile pixels
/// onto device pixels one to one.
class TTiledImageRenderer : public TCustomRenderer {
public:
    /// The tile is copied; false when it is empty or the matrix cannot be
    /// inverted.
    bool SetTile(const TPictura &tile, const TMatrixD &toDevice);
    bool AttachImage(TPictura &targetImage) override;
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;

private:
    bool Prepare(const TMatrixD &toDevice);
    TPictura fTile;         ///< premultiplied
    TPictura fTileStraight; ///< as given, for the one-to-one copy
    bool fNearest = false;  ///< the matrix is a translation by whole pixels only
    TMatrixD fInverse = IdentityMat;
    bool fReady = false;
};

} // namespace vexa
