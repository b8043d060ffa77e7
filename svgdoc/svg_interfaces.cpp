#include "svgdoc/svg_interfaces.h"

#include "svgdoc/pictura_svg_factory.h"

namespace vexa {

std::shared_ptr<ISVGFactory> SharedSvgFactory() {
    static const std::shared_ptr<ISVGFactory> factory = std::make_shared<TPicturaSVGFactory>();
    return factory;
}

uint32_t TColorToColor32(TColor c) {
    return 0xFF000000u + ((c & 0xFF) << 16) + (c & 0xFF00) + ((c >> 16) & 0xFF);
}

} // namespace vexa
