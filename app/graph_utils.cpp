#include "app/graph_utils.h"

#include "app/path_utils.h"

namespace rastrel {

uint8_t UnpremultiplyChannel(uint8_t c, uint8_t a) {
    if (a == 0)
        return 0;
    const unsigned q = 255u * c;
    unsigned result = q / a;
    const unsigned r = q % a;
    if (2 * r > a || (2 * r == a && (result & 1)))
        ++result;
    return uint8_t(result > 255 ? 255 : result);
}

namespace {

/// UnpremultiplyChannel for every (alpha, colour) pair, alpha as the row.
struct TUnpremultiplyTable {
    uint8_t v[256][256];
    TUnpremultiplyTable() {
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                v[a][c] = UnpremultiplyChannel(uint8_t(c), uint8_t(a));
    }
};

const TUnpremultiplyTable &UnpremultiplyTable() {
    static const TUnpremultiplyTable table;
    return table;
}

} // namespace

std::unique_ptr<TPngImage> BitmapToPng(const TBitmap32 &bitmap) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return std::make_unique<TPngImage>(1, 1);
    auto png = std::make_unique<TPngImage>(bitmap.Width(), bitmap.Height());
    const bool premultiplied = bitmap.AlphaFormat() != TAlphaFormat::afIgnored;
    const TUnpremultiplyTable &table = UnpremultiplyTable();
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto src = bitmap.Row(y);
        auto dst = png->Row(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint32_t p = src[size_t(x)];
            const uint8_t b = uint8_t(p), g = uint8_t(p >> 8), r = uint8_t(p >> 16),
                          a = uint8_t(p >> 24);
            uint8_t *d = dst.data() + size_t(x) * 4;
            if (premultiplied && a != 255) {
                const uint8_t *t = table.v[a];
                d[0] = t[r];
                d[1] = t[g];
                d[2] = t[b];
            } else {
                d[0] = r;
                d[1] = g;
                d[2] = b;
            }
            d[3] = a;
        }
    }
    return png;
}

void RenderSvgToBitmap(TBitmap32 &bitmap, int width, int height, vexa::ISVG &svg,
                       bool keepAspectRatio, uint32_t background) {
    bitmap.SetAlphaFormat(TAlphaFormat::afDefined);
    bitmap.SetSize(width, height);
    // The bitmap holds premultiplied colour.
    const uint32_t a = background >> 24;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    const uint32_t premultiplied = a << 24 | mul((background >> 16) & 0xFF) << 16 |
                                   mul((background >> 8) & 0xFF) << 8 | mul(background & 0xFF);
    bitmap.FillRect(0, 0, width, height, premultiplied);
    svg.PaintTo(bitmap, 0.0f, 0.0f, float(width), float(height), keepAspectRatio);
}

namespace {

std::unique_ptr<TPngImage> RenderSvg(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                                     uint32_t background) {
    TBitmap32 bitmap;
    RenderSvgToBitmap(bitmap, width, height, svg, keepAspectRatio, background);
    return BitmapToPng(bitmap);
}

} // namespace

void SaveSvgAsPng(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                  const std::string &fileName, uint32_t background) {
    RenderSvg(width, height, svg, keepAspectRatio, background)
        ->SaveToFile(ChangeExtension(fileName, "png"));
}

std::vector<uint8_t> RenderSvgToPng(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                                    uint32_t background) {
    return RenderSvg(width, height, svg, keepAspectRatio, background)->Encode();
}

} // namespace rastrel
