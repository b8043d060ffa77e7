// Fitting a view box into a viewport: the "preserveAspectRatio" value and the
// one matrix that every element with a view box (root and nested svg, symbol,
// image, pattern, marker) builds from it.
#pragma once

#include <string_view>

#include "raster/vexa_types.h"

namespace vexa {

enum TAspectAlign { aaMin, aaMid, aaMax };

/// A parsed "preserveAspectRatio" value; the default is "xMidYMid meet".
struct TPreserveAspect {
    bool none = false;  ///< "none": stretch to the viewport, each axis on its own
    bool slice = false; ///< "slice": cover the viewport; otherwise "meet": fit inside
    TAspectAlign alignX = aaMid;
    TAspectAlign alignY = aaMid;
    friend constexpr bool operator==(const TPreserveAspect &, const TPreserveAspect &) = default;
};

/// Reads "[defer] <align> [meet | slice]" where align is "none" or
/// x(Min|Mid|Max)Y(Min|Mid|Max). A value that does not read gives the
/// default (as SVG renderers treat an invalid attribute).
TPreserveAspect ParsePreserveAspectRatio(std::string_view text);

/// The matrix (row-vector convention, see vexa_transform.h) that maps the
/// view box onto the viewport by `par`: content coordinates in, viewport
/// coordinates out. An empty view box or viewport gives a plain translation
/// to the viewport's top-left corner.
TMatrixD ViewBoxToViewportMatrix(const TRectWH &viewBox, const TRectD &viewport,
                                 const TPreserveAspect &par);

/// Scale factors and translation of ViewBoxToViewportMatrix, for callers that
/// place rather than transform (x' = x * sx + tx, y' = y * sy + ty).
struct TViewBoxFit {
    double sx = 1, sy = 1, tx = 0, ty = 0;
};
TViewBoxFit FitViewBox(const TRectWH &viewBox, const TRectD &viewport, const TPreserveAspect &par);

} // namespace vexa
