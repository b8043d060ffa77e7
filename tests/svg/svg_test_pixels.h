// What the SVG tests count in a drawn picture.
#pragma once

#include "raster/vexa.h"

namespace vexa {

/// The pixels of `img` with any alpha.
inline int CountPainted(const TPictura &img) {
    int n = 0;
    for (TColor32 c : img.Pixels())
        n += (c >> 24) != 0;
    return n;
}

} // namespace vexa
