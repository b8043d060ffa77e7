// Copying a finished TPictura onto the 32-bit bitmap that stands in for a
// device context, with per-pixel alpha.
#pragma once

#include "platform/bitmap.h"
#include "raster/vexa.h"

namespace rastrel {

/// Copies the part srcRect of img (clipped to the image) onto dc, stretched to
/// dstRect with nearest-pixel sampling; the target is clipped to dc.
///
/// With `transparent` and some pixel of srcRect whose alpha is below 254, the
/// rows are premultiplied (unless the image already is) and blended source
/// over: every target byte becomes src + dst * (255 - srcAlpha) / 255.
/// Otherwise the pixels are copied as they are, straight colour included.
/// The image itself is not changed.
void CopyToDc(const vexa::TPictura &img, const vexa::TRect &srcRect, const vexa::TRect &dstRect,
              TBitmap32 &dc, bool transparent = true);
/// The part srcRect at its own size, its top-left at (x, y).
void CopyToDc(const vexa::TPictura &img, const vexa::TRect &srcRect, TBitmap32 &dc, int x, int y,
              bool transparent = true);
/// The whole image at its own size, its top-left at (x, y).
void CopyToDc(const vexa::TPictura &img, TBitmap32 &dc, int x, int y, bool transparent = true);

} // namespace rastrel
