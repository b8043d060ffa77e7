#include "app/graph_utils.h"

#include "app/path_utils.h"

namespace rastrel {

uint8_t UnpremultiplyChannel(uint8_t c, uint8_t a) {
    if (a == 0) return 0;
    const unsigned q = 255u * c;
    unsigned result = q / a;
    const unsigned r = q % a;
    if (2 * r > a || (2 * r == a && (result & 1))) ++result;
    return uint8_t(result > 255 ? 255 : result);
}

namespace {

/// UnpremultiplyChannel for every (alpha, colour) pair, alpha as the row.
struct TUnpremultiplyTable {
    uint8_t v[256][256];
    TUnpremultiplyTable() {
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) v[a][c] = UnpremultiplyChannel(uint8_t(c), uint8_t(a));
    }
};

const TUnpremultiplyTable& UnpremultiplyTable() {
    static const TUnpremultiplyTable table;
    return table;
}

}  // namespace

std::unique_ptr<TPngImage> BitmapToPng(const TBitmap32& bitmap) {
    if (bitmap.Width() == 0 || bitmap.Height() == 0) return std::make_unique<TPngImage>(1, 1);
    auto png = std::make_unique<TPngImage>(bitmap.Width(), bitmap.Height());
    const bool premultiplied = bitmap.AlphaFormat() != TAlphaFormat::afIgnored;
    const TUnpremultiplyTable& table = UnpremultiplyTable();
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto src = bitmap.Row(y);
        auto dst = png->Row(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint32_t p = src[size_t(x)];
            const uint8_t b = uint8_t(p), g = uint8_t(p >> 8), r = uint8_t(p >> 16),
                          a = uint8_t(p >> 24);
            uint8_t* d = dst.data() + size_t(x) * 4;
            if (premultiplied && a != 255) {
                const uint8_t* t = table.v[a];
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

void SaveSvgAsPng(int width, int height, vexa::ISVG& svg, bool keepAspectRatio,
                  const std::string& fileName) {
    TBitmap32 bitmap;
    bitmap.SetAlphaFormat(TAlphaFormat::afDefined);
    bitmap.SetSize(width, height);
    bitmap.FillRect(0, 0, width, height, 0);
    svg.PaintTo(bitmap, 0.0f, 0.0f, float(width), float(height), keepAspectRatio);
    const std::unique_ptr<TPngImage> png = BitmapToPng(bitmap);
    png->SaveToFile(ChangeExtension(fileName, "png"));
}

}  // namespace rastrel
