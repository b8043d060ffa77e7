// Layer compositing: blending a layer image onto a backdrop with an opacity
// and one of the separable or non-separable blend modes, and scaling a
// layer's alpha by a mask image (its alpha or its luminance).
#pragma once

#include "raster/vexa.h"
#include "raster/vexa_types.h"

#include <string_view>

namespace vexa {

enum TBlendMode {
    bmNormal,
    bmMultiply,
    bmScreen,
    bmOverlay,
    bmDarken,
    bmLighten,
    bmColorDodge,
    bmColorBurn,
    bmHardLight,
    bmSoftLight,
    bmDifference,
    bmExclusion,
    bmHue,
    bmSaturation,
    bmColor,
    bmLuminosity
};

/// The blend mode named `name` ("multiply", "color-dodge", ...); false for
/// names it does not know.
bool BlendModeFromName(std::string_view name, TBlendMode &mode);

/// The blend function B(cb, cs) of `mode` for straight colours (red, green,
/// blue in 0..1) of the backdrop and the source; the filter primitives mix
/// with it too.
void BlendModeRgb(TBlendMode mode, const double cb[3], const double cs[3], double out[3]);

/// Composites `layer` onto `dst` with its top left pixel at `dstPos`, the
/// layer's alpha scaled by `opacity` (0..1): source-over for bmNormal, else
/// source-over with the colour of the blend function where both overlap.
/// Parts falling outside `dst` are skipped.
void CompositeLayer(TPictura &dst, TPoint dstPos, const TPictura &layer, double opacity,
                    TBlendMode mode = bmNormal);

/// How a mask pixel turns into a factor for the alpha it masks.
enum TMaskValue {
    mvAlpha,              // the mask's alpha
    mvLuminance,          // luminance of the sRGB values times alpha
    mvLuminanceLinearRGB, // luminance of the linearized values times alpha
};

/// Multiplies the alpha of every pixel of `dst` by the value of the pixel of
/// `mask` at the same place (both the same size; pixels of `dst` beyond the
/// mask become transparent).
void ApplyMaskImage(TPictura &dst, const TPictura &mask, TMaskValue kind);

/// The mask value (0..255) of one pixel.
uint8_t MaskValueOf(TColor32 pixel, TMaskValue kind);

} // namespace vexa
