// What of a document is drawn: one element, or the area its drawing covers.
#pragma once

#include <string>

#include "svgdoc/svg_interfaces.h"

namespace rastrel {

/// Chooses what of the loaded document is drawn: only the element with
/// `elementId` when it is not empty, and with an id or `crop` only the area
/// its drawing covers (found by drawing it, so strokes, markers, filter
/// effects and text count, and content outside the view box too). Throws
/// when no element has the id or nothing is drawn.
void ChooseDrawnArea(vexa::ISVG &svg, const std::string &elementId, bool crop);

} // namespace rastrel
