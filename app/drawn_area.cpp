// The area a drawing covers is found by drawing: geometry boxes leave out
// strokes, markers, filter effects and text that is not laid out yet, so the
// pixels of a probe picture are what counts.
#include "app/drawn_area.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/graph_utils.h"
#include "app/lang_utils.h"
#include "app/text_utils.h"

namespace rastrel {

namespace {

/// The longest side of a probe picture in pixels: the area found is exact to
/// about a thousandth of its size.
constexpr int kProbeSide = 1024;

/// `r` widened by `by` times its own size on every side (at least `least`).
vexa::TRectD Grown(const vexa::TRectD &r, double by, double least) {
    const double dx = std::max(r.Width() * by, least);
    const double dy = std::max(r.Height() * by, least);
    return {r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}

struct TProbe {
    vexa::TRectD Ink;     ///< what was drawn, in the root's user space (empty: nothing)
    bool Touches = false; ///< the drawing reaches the edge of the probe
};

/// Draws `region` of the document (only the element with `elementId` when
/// not empty) and measures the pixels that are not transparent.
TProbe Probe(vexa::ISVG &svg, const std::string &elementId, vexa::TRectD region) {
    const double scale = kProbeSide / std::max(region.Width(), region.Height());
    const int pw = std::max(1, int(std::ceil(region.Width() * scale)));
    const int ph = std::max(1, int(std::ceil(region.Height() * scale)));
    // The region takes the picture's shape exactly, so that nothing is
    // centred and pixels map back by the scale alone.
    region.Right = region.Left + pw / scale;
    region.Bottom = region.Top + ph / scale;
    svg.SetDrawArea(elementId, region);
    TBitmap32 bitmap;
    RenderSvgToBitmap(bitmap, pw, ph, svg, true, 0);
    int minX = bitmap.Width(), minY = bitmap.Height(), maxX = -1, maxY = -1;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto row = bitmap.Row(y);
        for (int x = 0; x < bitmap.Width(); ++x)
            if (row[size_t(x)] >> 24) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = y;
            }
    }
    TProbe probe;
    if (maxX < 0)
        return probe;
    probe.Ink = {region.Left + minX / scale, region.Top + minY / scale,
                 region.Left + (maxX + 1) / scale, region.Top + (maxY + 1) / scale};
    probe.Touches =
        minX == 0 || minY == 0 || maxX == bitmap.Width() - 1 || maxY == bitmap.Height() - 1;
    return probe;
}

} // namespace

void ChooseDrawnArea(vexa::ISVG &svg, const std::string &elementId, bool crop) {
    if (elementId.empty() && !crop)
        return;
    const std::string shown = elementId.empty() ? _("The document") : "\"" + elementId + "\"";
    auto nothing = [&] { return std::runtime_error(SafeFormat(_("%s draws nothing"), {shown})); };
    // Throws for an unknown id before anything is drawn.
    vexa::TRectD start;
    const bool hasGeometry = svg.GetElementBounds(elementId, start);
    const vexa::TRectD page = svg.GetViewBox();
    if (!hasGeometry)
        start = page; // text, say, before it is laid out
    else if (elementId.empty() && !page.IsEmpty())
        start = {std::min(start.Left, page.Left), std::min(start.Top, page.Top),
                 std::max(start.Right, page.Right), std::max(start.Bottom, page.Bottom)};
    if (!(start.Right >= start.Left && start.Bottom >= start.Top) ||
        !std::isfinite(start.Width()) || !std::isfinite(start.Height()))
        throw nothing();
    const double size = std::max(start.Width(), start.Height());
    // A margin for strokes and effects; a line or a point gets one of its own.
    vexa::TRectD region = Grown(start, 0.25, size > 0 ? size * 0.25 : 1);
    bool refined = false;
    TProbe probe;
    for (int attempt = 0; attempt < 10; ++attempt) {
        probe = Probe(svg, elementId, region);
        if (probe.Ink.IsEmpty())
            break;
        if (probe.Touches) {
            // Effects reach beyond the margin: look wider.
            region = Grown(region, 1, 0);
            refined = false;
        } else if (!refined) {
            // Once more over what was found, for a finer measure.
            const double pixel = std::max(region.Width(), region.Height()) / kProbeSide;
            region = Grown(probe.Ink, 0.05, 2 * pixel);
            refined = true;
        } else {
            break;
        }
    }
    if (probe.Ink.IsEmpty()) {
        svg.SetDrawArea({}, {});
        throw nothing();
    }
    svg.SetDrawArea(elementId, probe.Ink);
}

} // namespace rastrel
