// The smallest lossless form of an RGBA picture for its PNG file: the colour
// type and bit depth whose decoding gives back exactly the same RGBA
// samples, and the packing of rows into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rastrel {

/// A PNG colour type with its bit depth, and the palette of type 3.
struct TPngForm {
    uint8_t colorType = 6; ///< 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    uint8_t bitDepth = 8;  ///< 1, 2, 4 or 8
    /// Palette entries as R, G, B, A; the entries that are not opaque come
    /// first so that the tRNS chunk stays short.
    std::vector<uint32_t> palette;
    /// The palette's colours in order with their indices, for look-ups.
    std::vector<std::pair<uint32_t, uint8_t>> index;
    /// Bytes of a packed row of `width` pixels.
    size_t RowBytes(int width) const;
    /// Bytes between a byte and the one its filters predict it from.
    int FilterStride() const;
};

/// What an RGBA picture holds, gathered a row at a time.
class TPngFormScan {
public:
    void AddRow(const uint8_t *rgba, int width);
    /// The smallest form that holds every pixel added.
    TPngForm Choose() const;

private:
    static constexpr size_t kTableSize = 1024; // a power of two above 2 * 257
    bool fOpaque = true;
    bool fGrey = true;
    /// Grey values seen, for the lowest grey bit depth.
    uint8_t fGreyDepth = 1;
    bool fManyColours = false;
    size_t fColours = 0;
    std::vector<uint32_t> fTable = std::vector<uint32_t>(kTableSize, 0);
    std::vector<uint8_t> fUsed = std::vector<uint8_t>(kTableSize, 0);
    uint32_t fLast = 0;
    bool fHaveLast = false;
};

/// Writes row `rgba` of `width` pixels into `out` in `form`
/// (form.RowBytes(width) bytes). `rgba` and `out` may be the same buffer:
/// every form is at most as wide as RGBA and is written front to back.
void PackPngRow(const TPngForm &form, const uint8_t *rgba, int width, uint8_t *out);

} // namespace rastrel
