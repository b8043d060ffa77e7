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

/// The ink of `img`: the sum of its alphas, in whole pixels.
inline double Ink(const TPictura &img) {
    double sum = 0;
    for (TColor32 c : img.Pixels())
        sum += double(c >> 24) / 255;
    return sum;
}

} // namespace vexa
