/*
 * Keeps the stored width and height in step with the pixel vector: a size is checked first, then
 * the pixels change, then both sides are recorded. FillRect relies on that agreement when it clips
 * to those sides and writes through Row.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <stdexcept>

#include "raster/vexa.h"

namespace rastrel {

void TBitmap32::SetSize(int width, int height, uint32_t color) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width > vexa::kMaxBitmapSide || height > vexa::kMaxBitmapSide)
        throw std::runtime_error("The bitmap is too large.");
    vexa::AssignPixels(fPixels, size_t(width) * size_t(height), color);
    fWidth = width;
    fHeight = height;
}

std::vector<uint32_t> TBitmap32::TakePixels() {
    std::vector<uint32_t> pixels;
    pixels.swap(fPixels);
    fWidth = 0;
    fHeight = 0;
    return pixels;
}

void TBitmap32::AdoptPixels(int width, int height, std::vector<uint32_t> &&pixels) {
    // Negative sides must be refused before the cast: -1 x -1 as size_t wraps to 1 and would match
    // a single pixel.
    if (width < 0 || height < 0 || width > vexa::kMaxBitmapSide || height > vexa::kMaxBitmapSide ||
        pixels.size() != size_t(width) * size_t(height))
        throw std::runtime_error("The pixels do not fit the bitmap's size.");
    fPixels = std::move(pixels);
    fWidth = width;
    fHeight = height;
}

void TBitmap32::FillRect(int left, int top, int right, int bottom, uint32_t color) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    // With a width of 10, left -3 and right 14 become 0 and 10, so columns 0 to 9 are filled.
    right = std::min(right, fWidth);
    bottom = std::min(bottom, fHeight);
    if (left >= right || top >= bottom)
        return; // wholly outside the bitmap, or empty
    for (int y = top; y < bottom; ++y) {
        auto row = Row(y);
        std::fill(row.begin() + left, row.begin() + right, color);
    }
}

} // namespace rastrel
