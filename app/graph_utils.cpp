#include "app/graph_utils.h"

#include <cstring>

#include "app/path_utils.h"

namespace rastrel {

uint8_t UnpremultiplyChannel(uint8_t c, uint8_t a) {
    if (a == 0)
        return 0;
    // Integer arithmetic keeps ties exact: c = 1, a = 2 gives 255 / 2 = 127 remainder 1, a tie on
    // an odd number, so 128; c = 1, a = 6 gives 42 remainder 3, a tie on an even number, so 42
    // stays.
    const unsigned q = 255u * c;
    unsigned result = q / a;
    const unsigned r = q % a;
    if (2 * r > a || (2 * r == a && (result & 1)))
        ++result;
    // Only a colour above its alpha gets here with more than 255: c = 200, a = 100 gives 510.
    return uint8_t(result > 255 ? 255 : result);
}

namespace {

/// UnpremultiplyChannel for every (alpha, colour) pair, alpha as the row.
struct TUnpremultiplyTable {
    // 64 KiB; with alpha as the row, one row pointer serves all three channels of a pixel.
    uint8_t v[256][256];
    TUnpremultiplyTable() {
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                v[a][c] = UnpremultiplyChannel(uint8_t(c), uint8_t(a));
    }
};

const TUnpremultiplyTable &UnpremultiplyTable() {
    // Built on the first call; the language makes other threads wait until the table is complete.
    static const TUnpremultiplyTable table;
    return table;
}

/// Bitmaps up to this size are kept for the thread's next picture.
constexpr size_t kKeptBitmapPixels = size_t(4096) * 4096;

/// Row y of the bitmap as R, G, B, A bytes with straight alpha.
void BitmapRowToRgba(const TBitmap32 &bitmap, int y, uint8_t *rgba) {
    const bool premultiplied = bitmap.AlphaFormat() == TAlphaFormat::afDefined ||
                               bitmap.AlphaFormat() == TAlphaFormat::afPremultiplied;
    const auto src = bitmap.Row(y);
    if (!premultiplied) {
        // Straight colour: only the byte order changes, and a clear pixel is
        // 0, 0, 0, 0 as a premultiplied one is (a loop the compiler
        // vectorises).
        for (size_t i = 0; i < src.size(); ++i) {
            const uint32_t p = src[i] & (src[i] >> 24 ? 0xFFFFFFFFu : 0u);
            rgba[4 * i] = uint8_t(p >> 16);
            rgba[4 * i + 1] = uint8_t(p >> 8);
            rgba[4 * i + 2] = uint8_t(p);
            rgba[4 * i + 3] = uint8_t(p >> 24);
        }
        return;
    }
    const TUnpremultiplyTable &table = UnpremultiplyTable();
    for (const uint32_t p : src) {
        const uint8_t b = uint8_t(p), g = uint8_t(p >> 8), r = uint8_t(p >> 16),
                      a = uint8_t(p >> 24);
        if (premultiplied && a == 0) {
            rgba[0] = rgba[1] = rgba[2] = 0;
        } else if (premultiplied && a != 255) {
            const uint8_t *t = table.v[a];
            rgba[0] = t[r];
            rgba[1] = t[g];
            rgba[2] = t[b];
        } else {
            rgba[0] = r;
            rgba[1] = g;
            rgba[2] = b;
        }
        rgba[3] = a;
        rgba += 4;
    }
}

} // namespace

std::unique_ptr<TPngImage> BitmapToPng(const TBitmap32 &bitmap) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return std::make_unique<TPngImage>(1, 1);
    auto png = std::make_unique<TPngImage>(bitmap.Width(), bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        BitmapRowToRgba(bitmap, y, png->Row(y).data());
    return png;
}

std::span<const uint8_t> EncodeBitmapAsPng(const TBitmap32 &bitmap, const TPngOptions &png) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return EncodePngRows(
            1, 1, [](int, uint8_t *rgba) { std::memset(rgba, 0, 4); }, png);
    return EncodePngRows(
        bitmap.Width(), bitmap.Height(),
        [&bitmap](int y, uint8_t *rgba) { BitmapRowToRgba(bitmap, y, rgba); }, png);
}

void WriteBitmapAsPng(const TBitmap32 &bitmap, const TByteSink &sink, const TPngOptions &png) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        sink(EncodeBitmapAsPng(bitmap, png));
    else
        WritePngRows(
            bitmap.Width(), bitmap.Height(),
            [&bitmap](int y, uint8_t *rgba) { BitmapRowToRgba(bitmap, y, rgba); }, sink, png);
}

namespace {

/// RenderSvgToBitmap; with `straight` the bitmap may come back with straight
/// colour (afStraight), which only the PNG rows read.
void RenderSvgToBitmapAs(TBitmap32 &bitmap, int width, int height, vexa::ISVG &svg,
                         bool keepAspectRatio, uint32_t background, bool straight) {
    bitmap.SetAlphaFormat(TAlphaFormat::afDefined);
    // The bitmap holds premultiplied colour.
    const uint32_t a = background >> 24;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    const uint32_t premultiplied = a << 24 | mul((background >> 16) & 0xFF) << 16 |
                                   mul((background >> 8) & 0xFF) << 8 | mul(background & 0xFF);
    svg.RenderInto(bitmap, width, height, premultiplied, keepAspectRatio, straight);
}

} // namespace

void RenderSvgToBitmap(TBitmap32 &bitmap, int width, int height, vexa::ISVG &svg,
                       bool keepAspectRatio, uint32_t background) {
    RenderSvgToBitmapAs(bitmap, width, height, svg, keepAspectRatio, background, false);
}

void RenderSvgAsPng(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                    uint32_t background, const TByteSink &sink, const TPngOptions &png) {
    // Every picture drawn on the thread reuses this bitmap (RenderInto fills
    // or replaces all of it).
    thread_local TBitmap32 bitmap;
    // A poster's pixels are not kept for the next picture.
    struct TTrim {
        TBitmap32 &b;
        ~TTrim() {
            if (size_t(b.Width()) * size_t(b.Height()) > kKeptBitmapPixels)
                b.SetSize(0, 0);
        }
    } trim{bitmap};
    RenderSvgToBitmapAs(bitmap, width, height, svg, keepAspectRatio, background, true);
    WriteBitmapAsPng(bitmap, sink, png);
}

void SaveSvgAsPng(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                  const std::string &fileName, uint32_t background, const TPngOptions &png) {
    WriteFileAtomically(ChangeExtension(fileName, "png"), [&](const TByteSink &sink) {
        RenderSvgAsPng(width, height, svg, keepAspectRatio, background, sink, png);
    });
}

std::vector<uint8_t> RenderSvgToPng(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                                    uint32_t background, const TPngOptions &png) {
    std::vector<uint8_t> file;
    RenderSvgAsPng(
        width, height, svg, keepAspectRatio, background,
        [&file](std::span<const uint8_t> bytes) {
            file.insert(file.end(), bytes.begin(), bytes.end());
        },
        png);
    return file;
}

} // namespace rastrel
