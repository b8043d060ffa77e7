/*
 * Turns a preserveAspectRatio string into flags, then uses them to work out the scale and
 * translation that carry a view box onto a viewport. The parser yields either a fully read value
 * or the plain default, not a mixture of the two. FitViewBox does the arithmetic, and
 * ViewBoxToViewportMatrix only writes its four numbers into a matrix, so both forms agree.
 */
#include "svg/vexa_svg_aspect.h"

#include <algorithm>

#include "svg/vexa_svg_core.h"

namespace vexa {

namespace {

bool ReadAlign(std::string_view word, TPreserveAspect &par) {
    if (word == "none") {
        par.none = true;
        return true;
    }
    // x(Min|Mid|Max)Y(Min|Mid|Max)
    if (word.size() != 8 || word[0] != 'x' || word[4] != 'Y')
        return false;
    auto axis = [](std::string_view s, TAspectAlign &a) {
        if (s == "Min")
            a = aaMin;
        else if (s == "Mid")
            a = aaMid;
        else if (s == "Max")
            a = aaMax;
        else
            return false;
        return true;
    };
    return axis(word.substr(1, 3), par.alignX) && axis(word.substr(5, 3), par.alignY);
}

// The room is the viewport length minus the scaled content length. It is negative on an axis that
// slice overfills, and the content then starts before the near edge.
double AlignOffset(TAspectAlign align, double room) {
    switch (align) {
    case aaMin:
        return 0;
    case aaMid:
        return room / 2;
    case aaMax:
        return room;
    }
    return 0;
}

} // namespace

TPreserveAspect ParsePreserveAspectRatio(std::string_view text) {
    const UTF8Strings words = SplitOnBlanks(text);
    size_t i = 0;
    if (i < words.size() && words[i] == "defer")
        ++i;
    TPreserveAspect par;
    if (i >= words.size() || !ReadAlign(words[i], par))
        return {};
    ++i;
    if (i < words.size()) {
        if (words[i] == "slice")
            par.slice = true;
        else if (words[i] != "meet")
            return {};
        ++i;
    }
    if (i != words.size())
        return {};
    return par;
}

TViewBoxFit FitViewBox(const TRectWH &viewBox, const TRectD &viewport, const TPreserveAspect &par) {
    TViewBoxFit fit;
    fit.tx = viewport.Left;
    fit.ty = viewport.Top;
    const double vpW = viewport.Width(), vpH = viewport.Height();
    // Written as a negated comparison so that a NaN size also ends here, before the divisions.
    if (viewBox.IsEmpty() || !(vpW > 0) || !(vpH > 0))
        return fit;
    fit.sx = vpW / viewBox.Width;
    fit.sy = vpH / viewBox.Height;
    if (par.none) {
        fit.tx -= viewBox.Left * fit.sx;
        fit.ty -= viewBox.Top * fit.sy;
        return fit;
    }
    const double s = par.slice ? std::max(fit.sx, fit.sy) : std::min(fit.sx, fit.sy);
    fit.sx = fit.sy = s;
    // For a 100 by 50 box in a 200 by 200 viewport, meet takes min(2, 4) = 2. That leaves 100
    // units of height, and aaMid moves the content down by 50.
    fit.tx += AlignOffset(par.alignX, vpW - viewBox.Width * s) - viewBox.Left * s;
    fit.ty += AlignOffset(par.alignY, vpH - viewBox.Height * s) - viewBox.Top * s;
    return fit;
}

TMatrixD ViewBoxToViewportMatrix(const TRectWH &viewBox, const TRectD &viewport,
                                 const TPreserveAspect &par) {
    const TViewBoxFit fit = FitViewBox(viewBox, viewport, par);
    TMatrixD m = IdentityMat;
    m[0][0] = fit.sx;
    m[1][1] = fit.sy;
    m[2][0] = fit.tx;
    m[2][1] = fit.ty;
    return m;
}

} // namespace vexa
