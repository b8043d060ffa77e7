/*
 * Blends and masks 32-bit pixels whose colour is not multiplied by alpha. CompositeLayer clips the
 * layer to the destination and works row by row: normal mode hands whole rows to BlendOverLine,
 * while other modes go through BlendPixel, which converts bytes to 0..1 doubles, gets the mixed
 * colour from BlendColor and rounds back. BlendColor builds four modes from SetLum and SetSat and
 * runs BlendChannel once per channel for the rest. ApplyMaskImage scales alpha in place and zeroes
 * a pixel whose alpha reaches 0.
 */
#include "raster/vexa_composite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vexa {

namespace {

struct TRgb {
    double r, g, b;
};

double Lum(const TRgb &c) {
    return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
}

// Pulls channels outside 0..1 towards the luminance l. With l = 0.6 and a largest channel of 1.4,
// that channel becomes 0.6 + 0.8 * 0.4 / 0.8 = 1. The extremes n and x are read before any channel
// changes, so all three shrink by the same factor.
TRgb ClipColor(TRgb c) {
    const double l = Lum(c);
    const double n = std::min({c.r, c.g, c.b});
    const double x = std::max({c.r, c.g, c.b});
    auto fix = [&](double &v) {
        // The 1e-12 margin avoids dividing by almost nothing when the colour is practically grey.
        if (n < 0 && l - n > 1e-12)
            v = l + (v - l) * l / (l - n);
        if (x > 1 && x - l > 1e-12)
            v = l + (v - l) * (1 - l) / (x - l);
    };
    fix(c.r);
    fix(c.g);
    fix(c.b);
    return c;
}

TRgb SetLum(TRgb c, double l) {
    const double d = l - Lum(c);
    return ClipColor({c.r + d, c.g + d, c.b + d});
}

double Sat(const TRgb &c) {
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

// Sorting pointers instead of values lets each result land in its own channel. For {0.2, 0.6, 0.4}
// and s = 0.8 the result is {0, 0.8, 0.4}; a grey has no spread to stretch and becomes all zero.
TRgb SetSat(TRgb c, double s) {
    double *v[3] = {&c.r, &c.g, &c.b};
    std::sort(v, v + 3, [](const double *a, const double *b) { return *a < *b; });
    double &mn = *v[0], &mid = *v[1], &mx = *v[2];
    if (mx > mn) {
        // Needs the old mx and mn, so it must run before both are overwritten.
        mid = (mid - mn) * s / (mx - mn);
        mx = s;
    } else {
        mid = mx = 0;
    }
    mn = 0;
    return c;
}

double BlendChannel(TBlendMode mode, double cb, double cs) {
    switch (mode) {
    case bmMultiply:
        return cb * cs;
    case bmScreen:
        return cb + cs - cb * cs;
    case bmOverlay:
        // Overlay is hard light with backdrop and source swapped.
        return BlendChannel(bmHardLight, cs, cb);
    case bmDarken:
        return std::min(cb, cs);
    case bmLighten:
        return std::max(cb, cs);
    case bmColorDodge:
        // Tested before the source, so a black backdrop stays black even under a source of 1.
        if (cb <= 0)
            return 0;
        return cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
    case bmColorBurn:
        if (cb >= 1)
            return 1;
        return cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    case bmHardLight:
        // The upper half of cs is stretched to 0..1 for screen: cb = 0.5 and cs = 0.75 give
        // screen(0.5, 0.5) = 0.75.
        return cs <= 0.5 ? cb * 2 * cs : BlendChannel(bmScreen, cb, 2 * cs - 1);
    case bmSoftLight: {
        if (cs <= 0.5)
            return cb - (1 - 2 * cs) * cb * (1 - cb);
        // Both branches give 0.5 at cb = 0.25, so the curve has no jump there.
        const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    case bmDifference:
        return std::fabs(cb - cs);
    case bmExclusion:
        return cb + cs - 2 * cb * cs;
    default:
        return cs;
    }
}

TRgb BlendColor(TBlendMode mode, const TRgb &cb, const TRgb &cs) {
    switch (mode) {
    case bmHue:
        return SetLum(SetSat(cs, Sat(cb)), Lum(cb));
    case bmSaturation:
        return SetLum(SetSat(cb, Sat(cs)), Lum(cb));
    case bmColor:
        return SetLum(cs, Lum(cb));
    case bmLuminosity:
        return SetLum(cb, Lum(cs));
    default:
        return {BlendChannel(mode, cb.r, cs.r), BlendChannel(mode, cb.g, cs.g),
                BlendChannel(mode, cb.b, cs.b)};
    }
}

TRgb ToRgb(TColor32 c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0};
}

uint32_t ToByte(double v) {
    // Without the clamp, a value outside 0..1 would spill into the neighbouring bytes when
    // BlendPixel packs the channels.
    return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

/// One pixel of a blend mode other than normal; fa is the source alpha
/// already scaled by the opacity.
TColor32 BlendPixel(TBlendMode mode, TColor32 bg, TColor32 fg, uint32_t fa) {
    const uint32_t ba = bg >> 24;
    if (fa == 0)
        return bg;
    fg = (fg & 0xFFFFFF) | fa << 24;
    // There is no backdrop colour to mix with. Past this point both alphas are above 0, so the
    // division by ao is defined.
    if (ba == 0)
        return fg;
    const double as = fa / 255.0, ab = ba / 255.0;
    const TRgb cs = ToRgb(fg), cb = ToRgb(bg);
    const TRgb mixed = BlendColor(mode, cb, cs);
    const double ao = as + ab - as * ab;
    auto channel = [&](double s, double b, double m) {
        // Weighs source alone, backdrop alone and their overlap. With both alphas at 0.5 each
        // weight is 0.25 and ao is 0.75, so each part counts for a third.
        return (as * (1 - ab) * s + ab * (1 - as) * b + as * ab * m) / ao;
    };
    return ToByte(ao) << 24 | ToByte(channel(cs.r, cb.r, mixed.r)) << 16 |
           ToByte(channel(cs.g, cb.g, mixed.g)) << 8 | ToByte(channel(cs.b, cb.b, mixed.b));
}

const std::array<uint8_t, 256> &LinearizeTable() {
    // Built once, on first use; C++ guards this initialization between threads. Results are whole
    // bytes, so the darkest inputs merge: 1 to 6 all become 0, and 7 becomes 1.
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            t[size_t(i)] = uint8_t(std::lround(l * 255));
        }
        return t;
    }();
    return table;
}

} // namespace

void BlendModeRgb(TBlendMode mode, const double cb[3], const double cs[3], double out[3]) {
    const TRgb r = BlendColor(mode, {cb[0], cb[1], cb[2]}, {cs[0], cs[1], cs[2]});
    out[0] = r.r;
    out[1] = r.g;
    out[2] = r.b;
}

// Ignores ASCII case, and leaves `mode` untouched when no name matches.
bool BlendModeFromName(std::string_view name, TBlendMode &mode) {
    static constexpr std::pair<std::string_view, TBlendMode> names[] = {
        {"normal", bmNormal},
        {"multiply", bmMultiply},
        {"screen", bmScreen},
        {"overlay", bmOverlay},
        {"darken", bmDarken},
        {"lighten", bmLighten},
        {"color-dodge", bmColorDodge},
        {"color-burn", bmColorBurn},
        {"hard-light", bmHardLight},
        {"soft-light", bmSoftLight},
        {"difference", bmDifference},
        {"exclusion", bmExclusion},
        {"hue", bmHue},
        {"saturation", bmSaturation},
        {"color", bmColor},
        {"luminosity", bmLuminosity},
    };
    for (const auto &[n, m] : names) {
        if (n.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < n.size() && same; ++i)
            same = n[i] == char(name[i] | (name[i] >= 'A' && name[i] <= 'Z' ? 0x20 : 0));
        if (same) {
            mode = m;
            return true;
        }
    }
    return false;
}

void CompositeLayer(TPictura &dst, TPoint dstPos, const TPictura &layer, double opacity,
                    TBlendMode mode) {
    // Written as a negated comparison so that a NaN opacity also returns here.
    if (!(opacity > 0) || layer.IsEmpty() || dst.IsEmpty())
        return;
    const TRect area =
        IntersectRect(dst.GetBounds(), TRect{dstPos.X, dstPos.Y, dstPos.X + layer.Width(),
                                             dstPos.Y + layer.Height()});
    if (area.IsEmpty())
        return;
    // Rounds to a byte: 0.5 becomes 128, and anything below about 0.002 becomes 0.
    const uint32_t op = opacity >= 1 ? 255 : uint32_t(std::lround(opacity * 255));
    const int32_t w = area.Width();
    std::vector<TColor32> row;
    if (op != 255 && mode == bmNormal)
        row.resize(size_t(w));
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        TColor32 *d = dst.PixelRow(y) + area.Left;
        // Skips the layer columns cut off at the left: with dstPos.X = -30, area.Left is 0 and
        // reading starts at layer column 30.
        const TColor32 *s = layer.PixelRow(y - dstPos.Y) + (area.Left - dstPos.X);
        if (mode == bmNormal) {
            if (op == 255) {
                BlendOverLine(d, s, w);
                continue;
            }
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t a = ByteMulTable[s[x] >> 24][op];
                // The scaled copy goes to `row` because the layer is const and BlendOverLine takes
                // no opacity.
                row[size_t(x)] = a == 0 ? 0 : ((s[x] & 0xFFFFFF) | a << 24);
            }
            BlendOverLine(d, row.data(), w);
            continue;
        }
        for (int32_t x = 0; x < w; ++x)
            d[x] = BlendPixel(mode, d[x], s[x], ByteMulTable[s[x] >> 24][op]);
    }
}

uint8_t MaskValueOf(TColor32 pixel, TMaskValue kind) {
    const uint32_t a = pixel >> 24;
    if (kind == mvAlpha || a == 0)
        return uint8_t(a);
    uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    if (kind == mvLuminanceLinearRGB) {
        const auto &lin = LinearizeTable();
        r = lin[r];
        g = lin[g];
        b = lin[b];
    }
    const double lum = 0.2125 * r + 0.7154 * g + 0.0721 * b;
    // The weights add up to 1, so opaque white gives 255 and white with alpha 128 gives 128.
    return uint8_t(std::lround(std::min(255.0, lum) * a / 255.0));
}

void ApplyMaskImage(TPictura &dst, const TPictura &mask, TMaskValue kind) {
    for (int32_t y = 0; y < dst.Height(); ++y) {
        TColor32 *d = dst.PixelRow(y);
        // A null row marks the area below the mask, where the factor is 0 for the whole row.
        const TColor32 *m = y < mask.Height() ? mask.PixelRow(y) : nullptr;
        for (int32_t x = 0; x < dst.Width(); ++x) {
            if (d[x] == 0)
                continue;
            const uint32_t v = m && x < mask.Width() ? MaskValueOf(m[x], kind) : 0;
            const uint32_t a = ByteMulTable[d[x] >> 24][v];
            d[x] = a == 0 ? 0 : ((d[x] & 0xFFFFFF) | a << 24);
        }
    }
}

} // namespace vexa
