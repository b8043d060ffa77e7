// Paint renderers working in the paint's own space (see vexa_paint.h).
#include "raster/vexa_paint.h"
#include "raster/vexa_transform.h"

#include <algorithm>
#include <cmath>

namespace vexa {

namespace {

/// Inverse of an affine matrix (last column 0, 0, 1); false when singular.
bool InvertAffine(const TMatrixD &m, TMatrixD &inv) {
    // Points transform as x' = m[0][0] x + m[1][0] y + m[2][0], so the first index selects the
    // input coordinate and row 2 holds the translation.
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const double scale =
        std::fabs(m[0][0]) + std::fabs(m[0][1]) + std::fabs(m[1][0]) + std::fabs(m[1][1]);
    // The determinant is a product of two entries, so it is compared with the square of their
    // magnitude. A uniform scale of 0.001 has a determinant of only 1e-6 but passes easily, while
    // nearly parallel axes fail at any size. The negated comparison also rejects NaN.
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-12 * scale * scale) || scale == 0)
        return false;
    inv = IdentityMat;
    inv[0][0] = m[1][1] / det;
    inv[0][1] = -m[0][1] / det;
    inv[1][0] = -m[1][0] / det;
    inv[1][1] = m[0][0] / det;
    // The translation is undone after the linear part: a scale of 2 with an offset of 10 inverts
    // to a scale of 0.5 with an offset of -5.
    inv[2][0] = -(m[2][0] * inv[0][0] + m[2][1] * inv[1][0]);
    inv[2][1] = -(m[2][0] * inv[0][1] + m[2][1] * inv[1][1]);
    // Dividing by a very small determinant can overflow even after the test above.
    for (const auto &row : inv)
        for (double v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

/// `count` colours evenly spaced over 0..1, each channel (alpha included)
/// interpolated on its own between the stops around it, as SVG gradients
/// interpolate unpremultiplied colours. `stops` are padded (first at 0, last
/// at 1); a stop repeated at one offset makes a hard step.
void BuildStraightColorTable(const TArrayOfGradientColor &stops, int32_t count,
                             TArrayOfColor32 &colors) {
    // At least two stops are required, because stops[s + 1] is read below; AttachImage ensures
    // this.
    colors.assign(static_cast<size_t>(count), stops.front().color);
    size_t s = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double t = count > 1 ? double(i) / (count - 1) : 0;
        // Moves to the last segment that starts at or before t, stopping while s + 1 is still
        // valid. With stops at 0, 0.5, 0.5 and 1, a t of 0.5 skips the empty segment and takes the
        // colour of the second stop at 0.5.
        while (s + 2 < stops.size() && stops[s + 1].offset <= t)
            ++s;
        const TGradientColor &a = stops[s], &b = stops[s + 1];
        const double len = b.offset - a.offset;
        // An empty segment can be selected only at the end of the list, where the last colour
        // applies.
        const double f = len > 0 ? std::clamp((t - a.offset) / len, 0.0, 1.0) : 1.0;
        TColor32 c = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const double ca = (a.color >> shift) & 0xFF, cb = (b.color >> shift) & 0xFF;
            c |= TColor32(ca + (cb - ca) * f + 0.5) << shift;
        }
        colors[static_cast<size_t>(i)] = c;
    }
}

/// The colour table of `stops` (kTableSize entries). The tables of the last
/// few gradients drawn on this thread are kept by their stops: a gradient
/// that fills many shapes builds its table once.
const TArrayOfColor32 &StraightColorTable(const TArrayOfGradientColor &stops) {
    struct TEntry {
        TArrayOfGradientColor stops;
        TArrayOfColor32 colors;
    };
    constexpr size_t kKept = 16;
    thread_local TEntry entries[kKept];
    thread_local size_t next = 0;
    for (const TEntry &e : entries)
        if (!e.colors.empty() && e.stops == stops)
            return e.colors;
    TEntry &e = entries[next];
    next = (next + 1) % kKept;
    e.stops = stops;
    BuildStraightColorTable(stops, TMatrixGradientRenderer::kTableSize, e.colors);
    return e.colors;
}

} // namespace

// Makes a list that spans 0 to 1 by repeating the end colours, and raises any offset lower than
// its predecessor. Offsets 0.2, 0.1, 0.8 become 0, 0.2, 0.2, 0.8, 1. A single stop yields at least
// two entries; an empty list stays empty, which later makes AttachImage refuse.
TArrayOfGradientColor PadGradientStops(const TArrayOfGradientColor &stops) {
    TArrayOfGradientColor r;
    if (stops.empty())
        return r;
    r.reserve(stops.size() + 2);
    if (stops.front().offset > 0)
        r.push_back({0, stops.front().color});
    double last = 0;
    for (const TGradientColor &s : stops) {
        // Offsets never decrease and stay within 0..1.
        last = std::clamp(std::max(s.offset, last), 0.0, 1.0);
        r.push_back({last, s.color});
    }
    if (r.back().offset < 1 || r.size() < 2)
        r.push_back({1, r.back().color});
    return r;
}

// Folds a position on the unbounded gradient axis into 0..1. A non-finite position maps to the end
// of the gradient.
double SpreadPosition(double t, TGradientFillStyle style) {
    if (!std::isfinite(t))
        return 1;
    switch (style) {
    case gfsRepeat:
        // Subtracting the floor also handles negative positions: -0.25 becomes 0.75, and exactly 1
        // becomes 0.
        t -= std::floor(t);
        return t;
    case gfsMirror:
        // The pattern is symmetric about 0 and has period 2, so the sign can be dropped first.
        // 1.25 folds back to 0.75, and 2.5 reduces to 0.5.
        t = std::fabs(t);
        t -= 2 * std::floor(t * 0.5);
        return t > 1 ? 2 - t : t;
    case gfsClamp:
    default:
        return std::clamp(t, 0.0, 1.0);
    }
}

// ===========================================================================
// Gradients.
// ===========================================================================

void TMatrixGradientRenderer::SetStops(const TArrayOfGradientColor &stops,
                                       TGradientFillStyle spread) {
    fGradientColors = PadGradientStops(stops);
    fSpread = spread;
    SetGradientFillStyle(spread);
    fColors.clear();
    // A zero count marks the colour table as stale, so the next AttachImage rebuilds it from the
    // new stops.
    fColorsCnt = 0;
}

bool TMatrixGradientRenderer::SetMatrix(const TMatrixD &toDevice) {
    // fInverse may be partly written when the inversion fails; fMatrixOk keeps it from being used.
    fMatrixOk = InvertAffine(toDevice, fInverse);
    return fMatrixOk;
}

bool TMatrixGradientRenderer::AttachImage(TPictura &targetImage) {
    if (!fMatrixOk || fGradientColors.size() < 2)
        return false;
    if (!TCustomRenderer::AttachImage(targetImage))
        return false;
    if (fColorsCnt != kTableSize) {
        fColors = StraightColorTable(fGradientColors);
        fColorsCnt = kTableSize;
    }
    return true;
}

void TMatrixLinearGradientRenderer::SetPoints(const TPointD &p1, const TPointD &p2) {
    fP1 = p1;
    fP2 = p2;
}

// Paints pixels x1 to x2 inclusive, with one coverage byte per pixel starting at alpha[0].
void TMatrixLinearGradientRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y,
                                               const uint8_t *alpha) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    // t is affine in device coordinates: t = a x + b y + c.
    const double dx = fP2.X - fP1.X, dy = fP2.Y - fP1.Y;
    const double len2 = dx * dx + dy * dy;
    // Coinciding end points define no direction, so the whole span takes position 1, the last
    // colour.
    double a = 0, t = 1;
    if (len2 > 0) {
        const double ux = dx / len2, uy = dy / len2;
        // Gradient-space point of the device pixel centre (x1 + 0.5, y + 0.5).
        double gx = x1 + 0.5, gy = y + 0.5;
        MatApply(fInverse, gx, gy);
        // Projects the point onto the gradient axis. With P1 (0, 0), P2 (10, 0), an identity
        // matrix and x1 = 2, t starts at 0.25 and a is 0.1 per pixel.
        t = (gx - fP1.X) * ux + (gy - fP1.Y) * uy;
        a = fInverse[0][0] * ux + fInverse[0][1] * uy;
    }
    TColor32 *dst = PixelAt(x1, y);
    // The row of the table for this renderer's opacity, so a single lookup combines opacity and
    // coverage.
    const uint8_t *opac = ByteMulTable[fOpacity];
    // t advances in the loop header, so pixels skipped for zero coverage still move it along.
    for (int32_t i = 0; i < n; ++i, t += a) {
        const uint8_t c = opac[alpha[i]];
        if (c == 0)
            continue;
        dst[i] = BlendOverMasked(dst[i], ColorAt(len2 > 0 ? t : 1), c);
    }
}

void TMatrixRadialGradientRenderer::SetCircles(const TPointD &focus, double focalRadius,
                                               const TPointD &center, double radius) {
    fFocus = focus;
    fFocalRadius = focalRadius;
    fCenter = center;
    fRadius = radius;
}

void TMatrixRadialGradientRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y,
                                               const uint8_t *alpha) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    // Circle t: centre f + t (c - f), radius fr + t (r - fr). A point p lies
    // on it when |p - f - t cd|^2 = (fr + t dr)^2, a quadratic in t:
    // A t^2 - 2 B t + C = 0.
    const double cdx = fCenter.X - fFocus.X, cdy = fCenter.Y - fFocus.Y;
    const double fr = fFocalRadius, dr = fRadius - fFocalRadius;
    const double qa = cdx * cdx + cdy * cdy - dr * dr;
    const bool linear = std::fabs(qa) <= 1e-9 * (cdx * cdx + cdy * cdy + dr * dr);
    double gx = x1 + 0.5, gy = y + 0.5;
    MatApply(fInverse, gx, gy);
    const double stepX = fInverse[0][0], stepY = fInverse[0][1];
    // Along the row B grows by a constant and C by a difference that grows
    // by a constant: each pixel's terms come from its neighbour's with three
    // additions. They are computed afresh every few pixels, which keeps
    // their rounding that of a direct evaluation.
    constexpr int32_t kFreshEvery = 32;
    const double frDr = fr * dr, frFr = fr * fr;
    const double step2 = stepX * stepX + stepY * stepY;
    const double dqb = stepX * cdx + stepY * cdy;
    double qb = 0, qc = 0, dqc = 0;
    // The larger root is (B + sqrt) / A for A > 0, else (B - sqrt) / A.
    const double hiSign = qa > 0 ? 1 : -1;
    TColor32 *dst = PixelAt(x1, y);
    const uint8_t *opac = ByteMulTable[fOpacity];
    for (int32_t i = 0; i < n; ++i, gx += stepX, gy += stepY) {
        if (i % kFreshEvery == 0) {
            const double px = gx - fFocus.X, py = gy - fFocus.Y;
            qb = px * cdx + py * cdy + frDr;
            qc = px * px + py * py - frFr;
            dqc = 2 * (px * stepX + py * stepY) + step2;
        } else {
            qb += dqb;
            qc += dqc;
            dqc += 2 * step2;
        }
        const uint8_t c = opac[alpha[i]];
        if (c == 0)
            continue;
        double t;
        if (linear) {
            if (qb == 0) {
                // Equal circles: inside is before the start, outside after the end.
                t = qc > 0 ? 1 : 0;
            } else {
                t = qc / (2 * qb);
            }
            if (fr + t * dr < 0)
                continue;
        } else {
            const double disc = qb * qb - qa * qc;
            if (disc < 0)
                continue;
            const double sq = std::sqrt(disc);
            const double hi = (qb + hiSign * sq) / qa;
            if (fr + hi * dr >= 0) {
                t = hi;
            } else {
                const double lo = (qb - hiSign * sq) / qa;
                if (fr + lo * dr >= 0)
                    t = lo;
                else
                    continue;
            }
        }
        dst[i] = BlendOverMasked(dst[i], ColorAt(t), c);
    }
}

// ===========================================================================
// Tiled image.
// ===========================================================================

bool TTiledImageRenderer::SetTile(const TPictura &tile, const TMatrixD &toDevice) {
    // Prepare rewrites the pixels of fTile and expects straight alpha there, so the tile is
    // assigned anew before each call.
    fTile.Assign(&tile);
    return Prepare(toDevice);
}

bool TTiledImageRenderer::Prepare(const TMatrixD &toDevice) {
    fReady = !fTile.IsEmpty() && InvertAffine(toDevice, fInverse);
    if (!fReady)
        return false;
    constexpr double eps = 1e-9;
    // One tile pixel on one device pixel: a plain copy. A tile that starts
    // between pixels is sampled between its pixels instead, so that its
    // phase is kept rather than rounded to whole pixels.
    const auto whole = [](double v) { return std::fabs(v - std::round(v)) < eps; };
    fNearest = std::fabs(fInverse[0][0] - 1) < eps && std::fabs(fInverse[1][1] - 1) < eps &&
               std::fabs(fInverse[0][1]) < eps && std::fabs(fInverse[1][0]) < eps &&
               whole(fInverse[2][0]) && whole(fInverse[2][1]);
    if (fNearest)
        fTileStraight.Assign(&fTile);
    PremultiplyPixels(fTile.PixelBase(), fTile.PixelBase(), fTile.Width() * fTile.Height());
    return fReady;
}

bool TTiledImageRenderer::AttachImage(TPictura &targetImage) {
    return fReady && TCustomRenderer::AttachImage(targetImage);
}

// Repeats the tile in both directions over the span, by copying when fNearest is set and otherwise
// by mixing four neighbouring tile pixels.
void TTiledImageRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    const int32_t tw = fTile.Width(), th = fTile.Height();
    const TColor32 *pix = fTile.PixelBase();
    // Tile-space point of the device pixel centre, less half a tile pixel so
    // that the integer part names the top-left of the four samples.
    double ux = x1 + 0.5, uy = y + 0.5;
    MatApply(fInverse, ux, uy);
    ux -= 0.5;
    uy -= 0.5;
    const double stepX = fInverse[0][0], stepY = fInverse[0][1];
    TColor32 *dst = PixelAt(x1, y);
    const uint8_t *opac = ByteMulTable[fOpacity];
    if (fNearest) {
        // One tile pixel per device pixel, on whole pixels: a plain copy.
        int64_t iy = static_cast<int64_t>(std::floor(std::fmod(std::floor(uy + 0.5), double(th))));
        // fmod keeps the sign of its first argument, so a negative row is moved up by one tile:
        // row -3 of a tile 8 high becomes 5.
        if (iy < 0)
            iy += th;
        const TColor32 *row = fTileStraight.PixelRow(static_cast<int32_t>(iy));
        const double u0 = std::floor(ux + 0.5);
        // Converting a non-finite value to an integer is undefined, so the span is dropped first.
        if (!std::isfinite(u0))
            return;
        int64_t ix = static_cast<int64_t>(std::fmod(u0, double(tw)));
        if (ix < 0)
            ix += tw;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t c = opac[alpha[i]];
            if (c != 0)
                dst[i] = BlendOverMasked(dst[i], row[ix], c);
            // The column advances for uncovered pixels too, and wraps without another fmod.
            if (++ix == tw)
                ix = 0;
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i, ux += stepX, uy += stepY) {
        const uint8_t c = opac[alpha[i]];
        if (c == 0)
            continue;
        const double fx = std::floor(ux), fy = std::floor(uy);
        if (!std::isfinite(fx) || !std::isfinite(fy))
            continue;
        // Weights in 1/256; a weight within half a step of 0 or 1 snaps, so
        // one-to-one mappings copy the tile exactly.
        const uint32_t wx = static_cast<uint32_t>((ux - fx) * 256 + 0.5);
        // Both weights range from 0 to 256 inclusive; at 256 the neighbouring pixel takes all the
        // weight.
        const uint32_t wy = static_cast<uint32_t>((uy - fy) * 256 + 0.5);
        int64_t ix = static_cast<int64_t>(std::fmod(fx, double(tw)));
        int64_t iy = static_cast<int64_t>(std::fmod(fy, double(th)));
        if (ix < 0)
            ix += tw;
        if (iy < 0)
            iy += th;
        // At the last column or row the neighbour is the first one, which blends the seam between
        // repeated tiles.
        const int64_t ix2 = ix + 1 == tw ? 0 : ix + 1;
        const int64_t iy2 = iy + 1 == th ? 0 : iy + 1;
        const TColor32 c00 = pix[iy * tw + ix], c10 = pix[iy * tw + ix2];
        const TColor32 c01 = pix[iy2 * tw + ix], c11 = pix[iy2 * tw + ix2];
        // The four weights add up to 65536. With wx = 64 and wy = 0, w00 is 49152 and w10 is
        // 16384.
        const uint32_t w00 = (256 - wx) * (256 - wy), w10 = wx * (256 - wy);
        const uint32_t w01 = (256 - wx) * wy, w11 = wx * wy;
        uint32_t ch[4];
        // Mixing premultiplied channels keeps the colour of transparent tile pixels out of the
        // result. The largest sum, 255 * 65536, fits in 32 bits, and adding 32768 rounds to
        // nearest.
        for (int k = 0; k < 4; ++k) {
            const int s = k * 8;
            const uint32_t v = ((c00 >> s) & 0xFF) * w00 + ((c10 >> s) & 0xFF) * w10 +
                               ((c01 >> s) & 0xFF) * w01 + ((c11 >> s) & 0xFF) * w11;
            ch[k] = (v + 32768) >> 16;
        }
        const uint32_t a = ch[3];
        // A fully transparent mix contributes nothing and has no alpha to divide by.
        if (a == 0)
            continue;
        // Back to straight alpha for the blend.
        const TColor32 color = a << 24 | uint32_t(ByteDivTable[std::min(ch[2], a)][a]) << 16 |
                               uint32_t(ByteDivTable[std::min(ch[1], a)][a]) << 8 |
                               ByteDivTable[std::min(ch[0], a)][a];
        dst[i] = BlendOverMasked(dst[i], color, c);
    }
}

} // namespace vexa
