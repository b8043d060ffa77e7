// The filter primitives as the filter run works on them: read from filter
// elements, or made by the CSS filter functions
// (svg/vexa_svg_reader_filter_functions.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "raster/vexa_filters.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {

enum TPrimKind {
    pkNone,
    pkBlur,
    pkOffset,
    pkFlood,
    pkDropShadow,
    pkBlend,
    pkComposite,
    pkColorMatrix,
    pkTransfer,
    pkMerge,
    pkImage,
    pkMorphology,
    pkConvolve,
    pkTile,
    pkDisplacement,
    pkTurbulence,
    pkDiffuse,
    pkSpecular
};

struct TPrim {
    TPrimKind kind = pkNone;
    const TBaseElement *el = nullptr; ///< null for filter functions
    UTF8String in1, in2, result;
    bool linear = true;
    // Blur and drop shadow: deviations; offset and drop shadow: dx, dy.
    double stdDevX = 0, stdDevY = 0, dx = 0, dy = 0;
    TColor32 color = 0;
    TColorMatrix matrix{};
    bool hasMatrix = false;
    std::array<TTransferFunc, 4> funcs;
};

/// Filter functions build their primitives in the user space of the element,
/// in sRGB.
inline TPrim FunctionPrim(TPrimKind kind) {
    TPrim p;
    p.kind = kind;
    p.linear = false;
    return p;
}

/// Reads one CSS filter function (`name` its hash, `args` what stands
/// between its parentheses) into the primitives it stands for; false when it
/// does not read.
bool ReadFilterFunction(uint32_t name, std::string_view args, TColor32 currentColor,
                        const TSVGFontInfo &font, std::vector<TPrim> &prims);

} // namespace vexa
