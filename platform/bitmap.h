// The 32-bit bitmap that the conversion paints into: our stand-in for a
// device-independent bitmap with a device context.
#pragma once

#include <cstdint>
#include <span>
#include <vector>
#include "raster/vexa_limits.h"

namespace rastrel {

/// How the alpha byte of a bitmap is to be read. afStraight: the colour
/// bytes are not premultiplied (a picture handed over for a PNG file).
enum class TAlphaFormat { afIgnored, afDefined, afPremultiplied, afStraight };

/// Width x height pixels of 32 bits, stored as the bytes blue, green, red,
/// alpha (a uint32_t 0xAARRGGBB on little-endian machines), rows from the top,
/// no padding. After painting the colour bytes are premultiplied by alpha.
class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }

    /// Resizes to width x height (negative values count as 0); every pixel
    /// becomes `color`. The memory of a bitmap that is painted again is kept
    /// when the new size fits it (see vexa::AssignPixels). Throws
    /// std::runtime_error when a side exceeds vexa::kMaxBitmapSide.
    void SetSize(int width, int height, uint32_t color = 0);
    /// Takes `pixels` (width x height of them, rows from the top) as the
    /// bitmap's own, without copying them. Throws std::runtime_error when a
    /// side exceeds vexa::kMaxBitmapSide or the count does not match.
    void AdoptPixels(int width, int height, std::vector<uint32_t> &&pixels);
    /// Hands the pixels over and leaves the bitmap empty (0 x 0).
    std::vector<uint32_t> TakePixels();
    /// Fills the rectangle [left, right) x [top, bottom), clipped to the bitmap.
    void FillRect(int left, int top, int right, int bottom, uint32_t color);

    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    TAlphaFormat AlphaFormat() const { return fAlphaFormat; }
    void SetAlphaFormat(TAlphaFormat f) { fAlphaFormat = f; }

    uint32_t Pixel(int x, int y) const { return fPixels[size_t(y) * size_t(fWidth) + size_t(x)]; }
    void SetPixel(int x, int y, uint32_t c) { fPixels[size_t(y) * size_t(fWidth) + size_t(x)] = c; }
    std::span<uint32_t> Row(int y) {
        return {fPixels.data() + size_t(y) * size_t(fWidth), size_t(fWidth)};
    }
    std::span<const uint32_t> Row(int y) const {
        return {fPixels.data() + size_t(y) * size_t(fWidth), size_t(fWidth)};
    }
    std::vector<uint32_t> &Pixels() { return fPixels; }
    const std::vector<uint32_t> &Pixels() const { return fPixels; }

private:
    int fWidth = 0;
    int fHeight = 0;
    TAlphaFormat fAlphaFormat = TAlphaFormat::afIgnored;
    std::vector<uint32_t> fPixels;
};

} // namespace rastrel
