/*
 * Paints a rectangle of an image onto the bitmap, copying or blending as the alpha of its pixels
 * demands. The two short overloads build rectangles and end in the long one. That one clips the
 * source, scans it for transparency, clips the target, then goes row by row through a buffer, so
 * premultiplying never touches the image.
 */
#include "platform/device_context.h"

#include <algorithm>
#include <vector>

namespace rastrel {

using vexa::TColor32;
using vexa::TRect;

namespace {

// Both colours must be premultiplied. Example: 0x80800000 over 0xFF0000FF has inv 127, so alpha is
// 128 + 127 = 255, red 128 and blue 127, giving 0xFF80007F.
TColor32 BlendPremultipliedOver(TColor32 dst, TColor32 src) {
    const uint8_t inv = uint8_t(255 - (src >> 24));
    TColor32 result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned s = (src >> shift) & 0xFF;
        const unsigned d = vexa::ByteMulTable[(dst >> shift) & 0xFF][inv];
        // The clamp keeps a sum above 255 from carrying into the next channel.
        result |= TColor32(std::min(255u, s + d)) << shift;
    }
    return result;
}

} // namespace

void CopyToDc(const vexa::TPictura &img, const TRect &srcRect, const TRect &dstRect, TBitmap32 &dc,
              bool transparent) {
    const TRect clipped = vexa::IntersectRect(srcRect, img.GetBounds());
    // An empty dstRect must leave here, as its size becomes a divisor when stretching.
    if (img.IsEmpty() || clipped.IsEmpty() || dstRect.IsEmpty())
        return;

    // The part of srcRect that was clipped away moves the destination origin;
    // the destination size is dstRect's when stretching, else the clipped size.
    const bool sameSize =
        dstRect.Width() == srcRect.Width() && dstRect.Height() == srcRect.Height();
    const int dstLeft = dstRect.Left + (clipped.Left - srcRect.Left);
    const int dstTop = dstRect.Top + (clipped.Top - srcRect.Top);
    const int dstW = sameSize ? clipped.Width() : dstRect.Width();
    const int dstH = sameSize ? clipped.Height() : dstRect.Height();
    const int srcW = clipped.Width(), srcH = clipped.Height();

    // Blending is chosen once for the whole copy; the first pixel with alpha below 254 settles it
    // and ends the scan.
    bool useAlpha = false;
    if (transparent)
        for (int y = clipped.Top; y < clipped.Bottom && !useAlpha; ++y) {
            const TColor32 *row = img.PixelRow(y);
            for (int x = clipped.Left; x < clipped.Right; ++x)
                if ((row[x] >> 24) < 254) {
                    useAlpha = true;
                    break;
                }
        }

    const int y0 = std::max(0, dstTop), y1 = std::min(dc.Height(), dstTop + dstH);
    const int x0 = std::max(0, dstLeft), x1 = std::min(dc.Width(), dstLeft + dstW);
    if (y0 >= y1 || x0 >= x1)
        return;
    const bool premultiply = useAlpha && !img.IsPreMultiplied();
    // One source row at a time, premultiplied when blending (the image keeps
    // its own pixels).
    std::vector<TColor32> row(static_cast<size_t>(srcW));
    // No source row has the number -1, so the first pass loads one. When enlarging, neighbouring
    // target rows reuse the loaded row.
    int loadedRow = -1;
    for (int y = y0; y < y1; ++y) {
        // Stretching 3 rows to 6 reads rows 0, 0, 1, 1, 2, 2. The 64-bit product cannot overflow,
        // and rounding down keeps sy below srcH.
        const int sy = sameSize ? y - dstTop : int(int64_t(y - dstTop) * srcH / dstH);
        if (sy != loadedRow) {
            const TColor32 *src = img.PixelRow(clipped.Top + sy) + clipped.Left;
            if (premultiply)
                vexa::PremultiplyPixels(src, row.data(), srcW);
            else
                std::copy(src, src + srcW, row.begin());
            loadedRow = sy;
        }
        uint32_t *drow = dc.Row(y).data();
        if (sameSize && !useAlpha) {
            std::copy(row.begin() + (x0 - dstLeft), row.begin() + (x1 - dstLeft), drow + x0);
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const int sx = sameSize ? x - dstLeft : int(int64_t(x - dstLeft) * srcW / dstW);
            const TColor32 sp = row[size_t(sx)];
            uint32_t &d = drow[x];
            // Opaque pixels replace the target and zero pixels leave it alone, so the blend runs
            // just for what lies between.
            if (!useAlpha || (sp >> 24) == 255 || d == 0)
                d = sp; // over nothing the blend gives the source itself
            else if (sp != 0)
                d = BlendPremultipliedOver(d, sp);
        }
    }
}

void CopyToDc(const vexa::TPictura &img, const TRect &srcRect, TBitmap32 &dc, int x, int y,
              bool transparent) {
    CopyToDc(img, srcRect, TRect{x, y, x + srcRect.Width(), y + srcRect.Height()}, dc, transparent);
}

void CopyToDc(const vexa::TPictura &img, TBitmap32 &dc, int x, int y, bool transparent) {
    CopyToDc(img, img.GetBounds(), dc, x, y, transparent);
}

} // namespace rastrel
