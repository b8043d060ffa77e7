/*
 * Supplies the shared factory, the default rendering path of ISVG and the toolkit-to-pixel colour
 * conversion.
 */
#include "svgdoc/svg_interfaces.h"

#include "svgdoc/pictura_svg_factory.h"

namespace vexa {

std::shared_ptr<ISVGFactory> SharedSvgFactory() {
    static const std::shared_ptr<ISVGFactory> factory = std::make_shared<TPicturaSVGFactory>();
    return factory;
}

void ISVG::RenderInto(rastrel::TBitmap32 &dc, int width, int height, uint32_t background,
                      bool keepAspectRatio, bool) {
    dc.SetSize(width, height, background);
    PaintTo(dc, 0.0f, 0.0f, float(width), float(height), keepAspectRatio);
}

uint32_t TColorToColor32(TColor c) {
    // The top byte of c is dropped: 0x00112233 (blue 11, green 22, red 33) gives 0xFF332211.
    return 0xFF000000u + ((c & 0xFF) << 16) + (c & 0xFF00) + ((c >> 16) & 0xFF);
}

} // namespace vexa
