// The four registered resamplers. Each samples a TPictura at a floating-point
// position where integer coordinates address pixel centres (x = 0 is the centre
// of column 0); all averaging goes through TColorAccumulator, so transparent
// pixels lower the alpha of a sample without darkening its colour.
#pragma once

#include "raster/vexa.h"

namespace vexa {

/// The pixel at (round(x), round(y)); 0 outside the image.
TColor32 NearestNeighborSample(const TPictura &img, double x, double y);
/// Weighted average of the four pixels around (x, y); the image fades to
/// transparent over the half pixel beyond its border.
TColor32 BilinearSample(const TPictura &img, double x, double y);
/// Catmull-Rom interpolation over the 4 x 4 pixels around (x, y), rows first.
TColor32 HermiteBicubicSample(const TPictura &img, double x, double y);
/// As BilinearSample with the weights bent by a sine curve toward the nearer
/// pixels.
TColor32 WeightedBilinearSample(const TPictura &img, double x, double y);

/// Registers the four resamplers on first use, in the order "NearestNeighbor",
/// "Bilinear", "HermiteBicubic", "WeightedBilinear", and installs the image
/// transform into TPictura. Returns the number of registered resamplers.
/// Static libraries drop object files nobody references; the inline variable
/// below makes every unit that includes this header pull the registration in.
int32_t RegisterStandardResamplers();
inline const int32_t kStandardResamplersRegistered = RegisterStandardResamplers();

} // namespace vexa
