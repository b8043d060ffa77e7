// Stroking and dashing: polylines become outline polygons (joins at the
// vertices, caps at the ends) that are filled with the non-zero rule, and a
// dash cutter splits polylines into the pieces of a dash pattern.
#pragma once

#include "raster/vexa_types.h"
#include "raster/vexa_limits.h"

namespace vexa {

class TPictura;
class TCustomRenderer;
class TCustomRendererCache;

/// Outline polygons of `paths` stroked with `lineWidth`. `lesClosed` treats each
/// path as a closed polygon; the other end styles treat it as an open polyline
/// with that cap at both ends. `jsAuto` becomes `jsSquare` for butt and square
/// ends and `jsRound` for closed and round ends. A `miterLimit` of 0 or less is
/// 4, positive values below 2 are 2. `scale` (the drawing scale, 0 read as 1)
/// only steers the number of points of round parts and the thin-line rules.
///
/// Degenerate input never throws: an open path that collapses to a point gives a
/// disc (round caps), a square (square caps) or nothing (butt caps).
TPathsD OutlinePaths(const TPathsD &paths, TJoinStyle joinStyle, TLineEndStyle endStyle,
                     double lineWidth, double miterLimit = 0, double scale = 1);

/// Cuts one polyline into the dashes of `pattern` (dash, gap, dash, gap ...).
/// A closed path runs back to its first point. `patternOffset`, when given, is
/// where the pattern starts and receives where it ended, so that the pattern can
/// run on across paths (an odd number of entries alternates dashes and gaps
/// over two rounds, as if written twice). Entries of 0 give zero-length pieces.
/// A pattern with a negative or non-finite entry, or whose entries sum to 0,
/// cannot be walked: the path comes back whole (undashed). A dash that would
/// start exactly at the last point comes back as a zero-length piece, which
/// the outline shows as a dot for round and square caps only.
TPathsD DashPath(const TPathD &path, bool isClosed, const TArrayOfDouble &pattern,
                 double *patternOffset = nullptr);

/// The undashed stroke of `lines` filled by any renderer (non-zero rule, clipped
/// to the image). Widths below 0.5 are raised to 0.5; nothing for no lines.
void StrokePaths(TPictura &img, const TPathsD &lines, double lineWidth, TCustomRenderer &renderer,
                 TLineEndStyle endStyle, TJoinStyle joinStyle = jsAuto, double miterLimit = 0);

/// The dashed stroke of `lines` in a solid colour. The same `patternOffset` runs
/// on from path to path. Pattern entries of 0 or less count as 1. The dashes
/// are open pieces: their caps follow the join style (`jsButt` butt, `jsRound`
/// round, `jsSquare` and `jsMiter` square); with `jsAuto` they take the end
/// style (butt for `lesClosed`) and join round for round ends, square otherwise.
/// The colour comes from the cache's colour renderer when a cache is given.
void StrokeDashedPaths(TPictura &img, const TPathsD &lines, const TArrayOfDouble &pattern,
                       double *patternOffset, double lineWidth, TColor32 color,
                       TLineEndStyle endStyle, TJoinStyle joinStyle = jsAuto,
                       TCustomRendererCache *rendererCache = nullptr);
/// One-path form of StrokeDashedPaths.
void StrokeDashedPaths(TPictura &img, const TPathD &line, const TArrayOfDouble &pattern,
                       double *patternOffset, double lineWidth, TColor32 color,
                       TLineEndStyle endStyle, TJoinStyle joinStyle = jsAuto,
                       TCustomRendererCache *rendererCache = nullptr);

} // namespace vexa
