// Unit Vexa.Draw: scan converter, fill entry points and
// fill renderers.
#include "raster/vexa_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "raster/vexa_cancel.h"

namespace vexa {

// ===========================================================================
// Index mapping.
// ===========================================================================

int32_t ClampIndex(int32_t dist, int32_t colorsCnt) {
    if (dist < 0)
        return 0;
    if (dist < colorsCnt)
        return dist;
    return colorsCnt - 1;
}

int32_t MirrorIndex(int32_t dist, int32_t colorsCnt) {
    if (colorsCnt <= 0)
        return 0;
    const int32_t c = dist / colorsCnt;
    const int32_t r = std::abs(dist % colorsCnt);
    return (c & 1) ? colorsCnt - r - 1 : r;
}

int32_t RepeatIndex(int32_t dist, int32_t colorsCnt) {
    if (dist >= 0 && dist < colorsCnt)
        return dist;
    const int32_t n = std::abs(colorsCnt);
    if (n == 0)
        return 0;
    int32_t r = dist % n;
    if (r < 0)
        r += n;
    return r;
}

int32_t ClampIndexD(double dist, int32_t colorsCnt) {
    if (dist < 0)
        return 0;
    if (dist < 1)
        return Round(dist * (colorsCnt - 1));
    return colorsCnt - 1;
}

int32_t MirrorIndexD(double dist, int32_t colorsCnt) {
    // The radial gradient passes |f|; a negative distance would give a
    // negative index, so it is mirrored about 0 first.
    if (dist < 0)
        dist = -dist;
    const int32_t t = FastTrunc(dist);
    const double f = dist - t;
    if (t & 1)
        return FastTrunc((1 - f) * (colorsCnt - 1));
    return FastTrunc(f * (colorsCnt - 1));
}

int32_t RepeatIndexD(double dist, int32_t colorsCnt) {
    const double f = dist - FastTrunc(dist);
    if (dist < 0)
        return FastTrunc((f + 1) * (colorsCnt - 1));
    return FastTrunc(f * (colorsCnt - 1));
}

// ===========================================================================
// Colour table.
// ===========================================================================

void BuildColorTable(const TArrayOfGradientColor &stops, int32_t count, TArrayOfColor32 &colors) {
    if (count <= 0 || stops.size() < 2)
        return;
    colors.assign(static_cast<size_t>(count), 0);
    colors[0] = stops[0].color;
    if (count == 1)
        return;
    const double step = 1.0 / (count - 1);
    double pos = step;
    int32_t i = 1;
    for (size_t s = 1; s < stops.size(); ++s) {
        const TColor32 c1 = stops[s - 1].color, c2 = stops[s].color;
        const double len = stops[s].offset - stops[s - 1].offset;
        if (len > 0) {
            const double factor = 255 / len;
            while (pos <= len && i < count) {
                colors[i] = MixColors(c1, c2, static_cast<uint8_t>(Round(pos * factor)));
                pos += step;
                ++i;
            }
        }
        pos -= len;
    }
    // Rounding may leave trailing entries unset: they repeat the last one set.
    for (; i < count; ++i)
        colors[i] = colors[i - 1];
}

// ===========================================================================
// TCustomRenderer.
// ===========================================================================

bool TCustomRenderer::AttachBuffer(TColor32 *imgBase, int32_t imgWidth, int32_t imgHeight,
                                   int32_t pixelSize) {
    fImgBase = imgBase;
    fImgWidth = imgWidth;
    fImgHeight = imgHeight;
    fPixelSize = pixelSize;
    fCurrLinePtr = fImgBase;
    fCurrY = -1;
    return true;
}

bool TCustomRenderer::AttachImage(TPictura &targetImage) {
    fChangeImg = &targetImage;
    return AttachBuffer(targetImage.PixelBase(), targetImage.Width(), targetImage.Height(), 4);
}

void TCustomRenderer::ClearRect(const TRect &) {}
void TCustomRenderer::SetClipRect(const TRect &) {}

void TCustomRenderer::NotifyChange() {
    if (fChangeImg)
        fChangeImg->DoChange();
}

// ===========================================================================
// Solid colours.
// ===========================================================================

namespace {
/// Index of the first byte at or after i (up to n) that is 2 or more; coverage
/// bytes 0 and 1 leave pixels alone, and long runs of 0 are common.
inline int32_t SkipLowCoverage(const uint8_t *alpha, int32_t i, int32_t n) {
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, alpha + i, 8);
        if (w != 0)
            break;
        i += 8;
    }
    while (i < n && alpha[i] < 2)
        ++i;
    return i;
}

/// End of the run of bytes equal to c starting at i (8 bytes per step).
inline int32_t RunEnd(const uint8_t *alpha, int32_t i, int32_t n, uint8_t c) {
    const uint64_t pattern = 0x0101010101010101ull * c;
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, alpha + i, 8);
        if (w != pattern)
            break;
        i += 8;
    }
    while (i < n && alpha[i] == c)
        ++i;
    return i;
}
} // namespace

TColorRenderer::TColorRenderer(TColor32 color) {
    if (color != 0)
        SetColor(color);
}

void TColorRenderer::SetColor(TColor32 value) {
    fColor = value & 0x00FFFFFF;
    fAlpha = static_cast<uint8_t>(value >> 24);
}

bool TColorRenderer::AttachImage(TPictura &targetImage) {
    if (fAlpha == 0)
        return false;
    return TCustomColorRenderer::AttachImage(targetImage);
}

void TColorRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    TColor32 *dst = PixelAt(x1, y);
    const uint8_t *mulAlpha = ByteMulTable[fAlpha];
    int32_t i = 0;
    while (true) {
        i = SkipLowCoverage(alpha, i, n);
        if (i >= n)
            break;
        const uint8_t c = alpha[i];
        const uint32_t a = mulAlpha[c];
        if (a == 255) {
            // Opaque paint: write the whole run of equal coverage directly.
            const TColor32 paint = 0xFF000000 | fColor;
            const int32_t j = RunEnd(alpha, i + 1, n, c);
            std::fill(dst + i, dst + j, paint);
            i = j;
        } else {
            // Blend once, reuse the result along the run while both the
            // coverage and the destination value stay the same.
            const TColor32 paint = a << 24 | fColor;
            const TColor32 old = dst[i];
            const TColor32 res = BlendOver(old, paint);
            dst[i] = res;
            int32_t j = i + 1;
            while (j < n && alpha[j] == c && dst[j] == old)
                dst[j++] = res;
            i = j;
        }
    }
}

bool TAliasedColorRenderer::AttachImage(TPictura &targetImage) {
    if ((fColor >> 24) == 0)
        return false;
    return TCustomColorRenderer::AttachImage(targetImage);
}

void TAliasedColorRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    TColor32 *dst = PixelAt(x1, y);
    for (int32_t i = 0; i < n; ++i)
        if (alpha[i] >= 128)
            dst[i] = fColor;
}

// ===========================================================================
// Mask renderer.
// ===========================================================================

void TMaskRenderer::SetClipRect(const TRect &rect) {
    fClipRect = IntersectRect(rect, TRect{0, 0, fImgWidth, fImgHeight});
}

void TMaskRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) {
    if (y < fClipRect.Top || y >= fClipRect.Bottom)
        return;
    x2 = std::min(x2, fClipRect.Right - 1);
    TColor32 *row = PixelAt(0, y);
    const int32_t start = std::max(x1, fClipRect.Left);
    if (start > fClipRect.Left)
        std::memset(row + fClipRect.Left, 0,
                    sizeof(TColor32) *
                        static_cast<size_t>(std::min(start, fClipRect.Right) - fClipRect.Left));
    for (int32_t x = start; x <= x2; ++x) {
        const TColor32 p = row[x];
        if (p == 0)
            continue;
        const uint8_t c = alpha[x - x1];
        if (c == 0)
            row[x] = 0;
        else if (c != 255)
            row[x] = BlendAlphaMask(p, TColor32(c) << 24);
    }
    const int32_t after = std::max(x2 + 1, fClipRect.Left);
    if (after < fClipRect.Right)
        std::memset(row + after, 0,
                    sizeof(TColor32) * static_cast<size_t>(fClipRect.Right - after));
}

void TMaskRenderer::ClearRect(const TRect &rect) {
    // Right and bottom are inclusive here.
    const int32_t l = std::max(rect.Left, fClipRect.Left);
    const int32_t t = std::max(rect.Top, fClipRect.Top);
    const int32_t r = std::min(rect.Right, fClipRect.Right - 1);
    const int32_t b = std::min(rect.Bottom, fClipRect.Bottom - 1);
    if (r < l || b < t || !fImgBase)
        return;
    if (l == 0 && r == fImgWidth - 1) {
        std::memset(fImgBase + static_cast<ptrdiff_t>(t) * fImgWidth, 0,
                    sizeof(TColor32) * static_cast<size_t>(fImgWidth) * (b - t + 1));
        return;
    }
    for (int32_t y = t; y <= b; ++y)
        std::memset(fImgBase + static_cast<ptrdiff_t>(y) * fImgWidth + l, 0,
                    sizeof(TColor32) * static_cast<size_t>(r - l + 1));
}

// ===========================================================================
// Image renderer.
// ===========================================================================

TImageRenderer::TImageRenderer(TTileFillStyle tileFillStyle, const TPictura *brushImage) {
    if (brushImage)
        fImage.Assign(brushImage);
    SetTileFillStyle(tileFillStyle);
}

void TImageRenderer::SetTileFillStyle(TTileFillStyle value) {
    switch (value) {
    case tfsRepeat:
        fBoundsProc = RepeatIndex;
        fMirrorY = false;
        break;
    case tfsMirrorHorz:
        fBoundsProc = MirrorIndex;
        fMirrorY = false;
        break;
    case tfsMirrorVert:
        fBoundsProc = RepeatIndex;
        fMirrorY = true;
        break;
    case tfsRotate180:
        fBoundsProc = MirrorIndex;
        fMirrorY = true;
        break;
    }
}

bool TImageRenderer::AttachImage(TPictura &targetImage) {
    if (fImage.IsEmpty())
        return false;
    if (!TCustomRenderer::AttachImage(targetImage))
        return false;
    fLastYY = 0;
    fBrushPixel = fImage.PixelRow(0);
    return true;
}

void TImageRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    const int32_t bw = fImage.Width(), bh = fImage.Height();
    const int32_t yy = fMirrorY ? MirrorIndex(y - fOffset.Y, bh) : RepeatIndex(y - fOffset.Y, bh);
    if (yy != fLastYY) {
        fLastYY = yy;
        fBrushPixel = fImage.PixelRow(yy);
    }
    TColor32 *dst = PixelAt(x1, y);
    const uint8_t *opac = ByteMulTable[fOpacity];
    const bool scale = fOpacity != 255;
    const TBoundsProc bp = fBoundsProc;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = scale ? opac[alpha[i]] : alpha[i];
        if (c == 0)
            continue;
        const TColor32 brush = fBrushPixel[bp(x1 + i - fOffset.X, bw)];
        dst[i] = BlendOverMasked(dst[i], brush, c);
    }
}

// ===========================================================================
// Gradients.
// ===========================================================================

void TCustomGradientRenderer::SetGradientFillStyle(TGradientFillStyle value) {
    switch (value) {
    case gfsMirror:
        fBoundsProc = MirrorIndex;
        break;
    case gfsRepeat:
        fBoundsProc = RepeatIndex;
        break;
    default:
        fBoundsProc = ClampIndex;
        break;
    }
}

void TCustomGradientRenderer::SetParameters(TColor32 startColor, TColor32 endColor,
                                            TGradientFillStyle gradFillStyle) {
    SetGradientFillStyle(gradFillStyle);
    fGradientColors = {{0.0, startColor}, {1.0, endColor}};
}

void TCustomGradientRenderer::InsertColorStop(double offsetFrac, TColor32 color) {
    if (fGradientColors.empty())
        return;
    const double offset = std::clamp(offsetFrac, 0.0, 1.0);
    if (offset == 0) {
        fGradientColors.front().color = color;
        return;
    }
    if (offset == 1) {
        fGradientColors.back().color = color;
        return;
    }
    const size_t len = fGradientColors.size();
    size_t idx = len - 1;
    for (size_t i = 1; i + 1 < len; ++i)
        if (fGradientColors[i].offset > offset) {
            idx = i;
            break;
        }
    fGradientColors.insert(fGradientColors.begin() + static_cast<ptrdiff_t>(idx),
                           TGradientColor{offset, color});
}

void TCustomGradientRenderer::Clear() {
    fGradientColors.clear();
    fColors.clear();
    fColorsCnt = 0;
}

void TLinearGradientRenderer::SetParameters(const TPointD &startPt, const TPointD &endPt,
                                            TColor32 startColor, TColor32 endColor,
                                            TGradientFillStyle gradFillStyle) {
    fStartPt = startPt;
    fEndPt = endPt;
    TCustomGradientRenderer::SetParameters(startColor, endColor, gradFillStyle);
}

namespace {
TArrayOfGradientColor ReversedStops(const TArrayOfGradientColor &stops) {
    TArrayOfGradientColor r(stops.rbegin(), stops.rend());
    for (auto &s : r)
        s.offset = 1 - s.offset;
    return r;
}

inline int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
} // namespace

bool TLinearGradientRenderer::AttachImage(TPictura &targetImage) {
    if (!TCustomRenderer::AttachImage(targetImage) || fGradientColors.empty())
        return false;
    TPointD start = fStartPt, end = fEndPt;
    double dx = end.X - start.X, dy = end.Y - start.Y;
    const TArrayOfGradientColor *stops = &fGradientColors;
    TArrayOfGradientColor reversed;
    double count;
    if (std::fabs(dx) >= std::fabs(dy)) {
        if (dx == 0)
            return false;
        if (dx < 0) {
            reversed = ReversedStops(fGradientColors);
            stops = &reversed;
            std::swap(start, end);
            dx = -dx;
            dy = -dy;
        }
        fIsVert = false;
        const double c = dy / dx;
        count = std::ceil(dx + dy * c);
        if (!(count <= kMaxGradientColors))
            return false;
        fColorsCnt = static_cast<int32_t>(count);
        BuildColorTable(*stops, fColorsCnt, fColors);
        fPerpendicOffsets.resize(static_cast<size_t>(std::max(0, fImgHeight)));
        for (int32_t r = 0; r < fImgHeight; ++r)
            fPerpendicOffsets[r] = Round(c * (start.Y - r) + start.X);
    } else {
        if (end.Y < start.Y) {
            reversed = ReversedStops(fGradientColors);
            stops = &reversed;
            std::swap(start, end);
            dx = -dx;
            dy = -dy;
        }
        fIsVert = true;
        const double c = dx / dy;
        count = std::ceil(dy + dx * c);
        if (!(count <= kMaxGradientColors))
            return false;
        fColorsCnt = static_cast<int32_t>(count);
        BuildColorTable(*stops, fColorsCnt, fColors);
        fPerpendicOffsets.resize(static_cast<size_t>(std::max(0, fImgWidth)));
        for (int32_t k = 0; k < fImgWidth; ++k)
            fPerpendicOffsets[k] = Round(c * (start.X - k) + start.Y);
    }
    return fColorsCnt > 0 && !fColors.empty();
}

void TLinearGradientRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    TColor32 *dst = PixelAt(x1, y);
    const uint8_t *opac = ByteMulTable[fOpacity];
    const bool scale = fOpacity != 255;
    const TColor32 *colors = fColors.data();
    const int32_t cnt = fColorsCnt;
    const TBoundsProc bp = fBoundsProc;
    if (!fIsVert) {
        const int64_t off = fPerpendicOffsets[y];
        if (bp == ClampIndex) {
            // The common case without a call per pixel.
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t c = scale ? opac[alpha[i]] : alpha[i];
                if (c == 0)
                    continue;
                const int64_t d = x1 + i - off;
                const int32_t idx = d < 0 ? 0 : (d < cnt ? static_cast<int32_t>(d) : cnt - 1);
                dst[i] = BlendOverMasked(dst[i], colors[idx], c);
            }
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t c = scale ? opac[alpha[i]] : alpha[i];
                if (c == 0)
                    continue;
                dst[i] = BlendOverMasked(dst[i], colors[bp(ClampToInt32(x1 + i - off), cnt)], c);
            }
        }
    } else {
        const int32_t *offs = fPerpendicOffsets.data();
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t c = scale ? opac[alpha[i]] : alpha[i];
            if (c == 0)
                continue;
            const int64_t d = static_cast<int64_t>(y) - offs[x1 + i];
            dst[i] = BlendOverMasked(dst[i], colors[bp(ClampToInt32(d), cnt)], c);
        }
    }
}

void TSvgRadialGradientRenderer::SetParameters(const TRect &ellipseRect, const TPoint &focus,
                                               TColor32 innerColor, TColor32 outerColor,
                                               TGradientFillStyle gradientFillStyle) {
    TCustomGradientRenderer::SetParameters(innerColor, outerColor, gfsClamp);
    switch (gradientFillStyle) {
    case gfsMirror:
        fBoundsProcD = MirrorIndexD;
        break;
    case gfsRepeat:
        fBoundsProcD = RepeatIndexD;
        break;
    default:
        fBoundsProcD = ClampIndexD;
        break;
    }
    fColorsCnt = 0;
    if (ellipseRect.IsEmpty())
        return;
    const double w = static_cast<double>(ellipseRect.Right) - ellipseRect.Left;
    const double h = static_cast<double>(ellipseRect.Bottom) - ellipseRect.Top;
    fCenterPt = {(static_cast<double>(ellipseRect.Left) + ellipseRect.Right) * 0.5,
                 (static_cast<double>(ellipseRect.Top) + ellipseRect.Bottom) * 0.5};
    fA = w * 0.5;
    fB = h * 0.5;
    fFocusPt = {focus.X - fCenterPt.X, focus.Y - fCenterPt.Y};
    const double cnt = std::ceil(std::hypot(w, h)) + 1;
    fColorsCnt = cnt <= kMaxGradientColors ? static_cast<int32_t>(cnt) : 0;
    fAA = fA * fA;
    fBB = fB * fB;
}

bool TSvgRadialGradientRenderer::AttachImage(TPictura &targetImage) {
    if (fColorsCnt <= 1)
        return false;
    if (!TCustomRenderer::AttachImage(targetImage))
        return false;
    BuildColorTable(fGradientColors, fColorsCnt, fColors);
    return !fColors.empty();
}

void TSvgRadialGradientRenderer::RenderSpan(int32_t x1, int32_t x2, int32_t y,
                                            const uint8_t *alpha) {
    const int32_t n = x2 - x1 + 1;
    if (n <= 0)
        return;
    TColor32 *dst = PixelAt(x1, y);
    const uint8_t *opac = ByteMulTable[fOpacity];
    const double fx = fFocusPt.X, fy = fFocusPt.Y;
    const double dy = y - fCenterPt.Y;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = opac[alpha[i]];
        if (c == 0)
            continue;
        const double dx = x1 + i - fCenterPt.X;
        double f;
        if (dx != fx) {
            const double m = (dy - fy) / (dx - fx);
            const double g = dy - dx * m;
            const double h = 2 * m * g;
            const double q = fBB / fAA + m * m;
            const double disc = h * h - 4 * q * (g * g - fBB);
            if (disc < 0) {
                f = 1;
            } else {
                const double sq = std::sqrt(disc);
                const double xi = dx > fx ? (sq - h) / (2 * q) : (-h - sq) / (2 * q);
                const double yi = g + m * xi;
                const double L = (xi - fx) * (xi - fx) + (yi - fy) * (yi - fy);
                f = L != 0 ? std::sqrt(((dx - fx) * (dx - fx) + (dy - fy) * (dy - fy)) / L) : 1;
            }
        } else {
            const double g = std::clamp(1 - dx * dx / fAA, 0.0, 1.0);
            const double h = std::sqrt(fBB * g);
            const double ey = dy >= fy ? h : -h;
            const double H = std::fabs(ey - fy);
            f = H != 0 ? std::fabs(dy - fy) / H : 1;
        }
        const int32_t idx = fBoundsProcD(std::fabs(f), fColorsCnt);
        dst[i] = BlendOverMasked(dst[i], fColors[static_cast<size_t>(idx)], c);
    }
}

// ===========================================================================
// Renderer cache.
// ===========================================================================

TCustomRendererCache::TCustomRendererCache() : fColorRenderer(0), fAliasedColorRenderer(0) {}

TColorRenderer &TCustomRendererCache::GetColorRenderer(TColor32 color) {
    fColorRenderer.SetColor(color);
    return fColorRenderer;
}

// ===========================================================================
// Scan converter.
// ===========================================================================

namespace {

template <typename F>
inline void AlphaRun(double *cells, int32_t first, int32_t last, uint8_t *alpha, F f) {
    double sum = 0;
    uint8_t cur = 0;
    int32_t x = first;
    while (x <= last) {
        const double v = cells[x];
        if (v == 0) {
            // A zero cell leaves the sum unchanged: write the run at once.
            // Whole groups of four +0.0 cells are skipped on their bit
            // patterns (a -0.0 cell stops the skip; reading it changes nothing).
            const int32_t s = x++;
            while (x + 4 <= last + 1) {
                uint64_t w[4];
                std::memcpy(w, cells + x, sizeof w);
                if ((w[0] | w[1] | w[2] | w[3]) != 0)
                    break;
                x += 4;
            }
            while (x <= last && cells[x] == 0)
                ++x;
            std::memset(alpha + s, cur, static_cast<size_t>(x - s));
            continue;
        }
        cells[x] = 0;
        sum += v;
        cur = f(sum);
        alpha[x] = cur;
        ++x;
    }
}

inline uint8_t EvenOddAlpha(double s) {
    const int32_t c = FastTrunc(std::fabs(s) * 1275) % 2550;
    const int32_t a = (c > 1275 ? 2550 - c : c) >> 2;
    return static_cast<uint8_t>(a > 255 ? 255 : a);
}
inline uint8_t NonZeroAlpha(double s) {
    const int32_t a = FastTrunc(std::fabs(s) * 318);
    return static_cast<uint8_t>(a > 255 ? 255 : a);
}
inline uint8_t PositiveAlpha(double s) {
    if (!(s < -0.002))
        return 0;
    const int32_t a = FastTrunc(s * -318);
    return static_cast<uint8_t>(a > 255 ? 255 : a);
}
inline uint8_t NegativeAlpha(double s) {
    if (!(s > 0.002))
        return 0;
    const int32_t a = FastTrunc(s * 318);
    return static_cast<uint8_t>(a > 255 ? 255 : a);
}

// The exact rule: alpha = coverage x 255, rounded half to even (the default
// rounding mode of lrint); coverage above 1 counts as 1.
inline uint8_t ExactByte(double c) {
    return c >= 1 ? 255 : static_cast<uint8_t>(std::lrint(c * 255));
}
/// Even-odd folding: coverage 0..1 rises, 1..2 falls back to 0, and so on.
inline double EvenOddFold(double s) {
    const double c = std::fmod(std::fabs(s), 2.0);
    return c > 1 ? 2 - c : c;
}
inline uint8_t EvenOddExact(double s) {
    return ExactByte(EvenOddFold(s));
}
inline uint8_t NonZeroExact(double s) {
    return ExactByte(std::fabs(s));
}
inline uint8_t PositiveExact(double s) {
    return s < -0.002 ? ExactByte(-s) : 0;
}
inline uint8_t NegativeExact(double s) {
    return s > 0.002 ? ExactByte(s) : 0;
}

// The aliased rule: fully opaque from half coverage up, nothing below.
inline uint8_t AliasedByte(double c) {
    return c >= 0.5 ? 255 : 0;
}
inline uint8_t EvenOddAliased(double s) {
    return AliasedByte(EvenOddFold(s));
}
inline uint8_t NonZeroAliased(double s) {
    return AliasedByte(std::fabs(s));
}
inline uint8_t PositiveAliased(double s) {
    return s < -0.002 ? AliasedByte(-s) : 0;
}
inline uint8_t NegativeAliased(double s) {
    return s > 0.002 ? AliasedByte(s) : 0;
}

/// Calls run(f) with the alpha function of the fill rule under the coverage
/// rule; one switch per row, the per-cell function is inlined.
template <typename Run>
inline void WithAlphaFunction(TFillRule fillRule, TCoverageRule coverage, Run run) {
    switch (coverage) {
    case crExact:
        switch (fillRule) {
        case frEvenOdd:
            return run(EvenOddExact);
        case frNonZero:
            return run(NonZeroExact);
        case frPositive:
            return run(PositiveExact);
        case frNegative:
            return run(NegativeExact);
        }
        return;
    case crAliased:
        switch (fillRule) {
        case frEvenOdd:
            return run(EvenOddAliased);
        case frNonZero:
            return run(NonZeroAliased);
        case frPositive:
            return run(PositiveAliased);
        case frNegative:
            return run(NegativeAliased);
        }
        return;
    case crFull:
        break;
    }
    switch (fillRule) {
    case frEvenOdd:
        return run(EvenOddAlpha);
    case frNonZero:
        return run(NonZeroAlpha);
    case frPositive:
        return run(PositiveAlpha);
    case frNegative:
        return run(NegativeAlpha);
    }
}

bool IsKnownFillRule(TFillRule r) {
    return r == frEvenOdd || r == frNonZero || r == frPositive || r == frNegative;
}

/// Everything one call of the scan converter owns.
struct TScanState {
    int32_t width = 0;  // w
    int32_t height = 0; // h
    std::vector<TScanLine> lines;
    std::vector<int32_t> capacity; // fragment slots per row (the counted bound)
    std::vector<TEdgeFragment> frags;

    void Store(int32_t row, double xBottom, double xTop, double rowHeight, double slope) {
        TScanLine &L = lines[static_cast<size_t>(row)];
        // The count is an upper bound; the check only guards against rounding
        // surprises with extreme coordinates.
        if (L.fragOffset < 0 || L.fragCnt >= capacity[static_cast<size_t>(row)])
            return;
        frags[static_cast<size_t>(L.fragOffset + L.fragCnt++)] = {xBottom, xTop, rowHeight, slope};
    }

    /// Rows from min(trunc(lowerY), h) up to max(trunc(upperY), 0) get
    /// maxX = w (see ApplyMarks): counted as a difference per row, so that
    /// many edges right of the area cost one step each, not one per row.
    void MarkRows(double lowerY, double upperY) {
        const int32_t lo = std::min(FastTrunc(lowerY), height);
        const int32_t up = std::max(FastTrunc(upperY), 0);
        if (lo < up)
            return;
        if (marks.empty())
            marks.assign(static_cast<size_t>(height) + 2, 0);
        ++marks[static_cast<size_t>(up)];
        --marks[static_cast<size_t>(lo) + 1];
    }
    /// Sets maxX = w for every row marked.
    void ApplyMarks() {
        int32_t open = 0;
        for (size_t r = 0; r < marks.size() && r < lines.size(); ++r) {
            open += marks[r];
            if (open > 0)
                lines[r].maxX = width;
        }
    }
    std::vector<int32_t> marks; // rows marked by MarkRows, as differences

    void CutEdge(TPointD P, TPointD C);
};

void TScanState::CutEdge(TPointD P, TPointD C) {
    const double w = width, h = height;
    const double d = P.Y - C.Y;
    // Near-horizontal edges contribute nothing.
    if ((d > 0 && d < 0.0001) || (d <= 0 && d > -0.0001))
        return;
    TPointD B = P, T = C; // B has the larger y
    if (C.Y > P.Y) {
        B = C;
        T = P;
    }
    // Nor do edges wholly below or above the work area.
    if (T.Y >= h || B.Y <= 0)
        return;
    // x step per unit of y going up, and the slope; a vertical edge right of
    // the area only marks its rows as covered.
    double xUp, slope;
    const double adx = std::fabs(C.X - P.X);
    if (adx >= 1e-6) {
        xUp = (C.X - P.X) / d;
        slope = d / adx;
    } else {
        T.X = B.X;
        if (B.X > w) {
            MarkRows(B.Y, T.Y);
            return;
        }
        xUp = 0;
        slope = d > 0 ? 1 : -1;
    }
    const double aslope = std::fabs(slope);
    // The part right of the area marks its rows as covered.
    if (B.X < w && T.X > w) {
        const double y1 = aslope * (T.X - w) + T.Y;
        MarkRows(y1, T.Y);
        if (y1 > h)
            return;
        T = {w, y1};
    } else if (B.X >= w && T.X >= w) {
        MarkRows(B.Y, T.Y);
        return;
    } else if (B.X >= w && T.X < w) {
        const double y2 = B.Y - aslope * (B.X - w);
        MarkRows(B.Y, y2);
        if (y2 <= 0)
            return;
        B = {w, y2};
    }
    // Cut at the bottom border.
    if (B.Y > h) {
        B.X = B.X + (B.Y - h) * xUp;
        if (B.X > w)
            return;
        B.Y = h;
    }
    // Cut at the top border.
    if (T.Y < 0) {
        T.X = T.X + xUp * T.Y;
        if (T.X > w)
            return;
        T.Y = 0;
    }
    // The row of the lower end (an end on a row boundary belongs above).
    int32_t r = FastTrunc(B.Y);
    if (B.Y == r)
        --r;
    if (r < 0 || r >= height || lines[static_cast<size_t>(r)].fragOffset == -1)
        return;
    // The edge lies within one row.
    if (T.Y >= r) {
        Store(r, B.X, T.X, B.Y - T.Y, slope);
        return;
    }
    // The edge crosses several rows: its first, middle and last pieces.
    double x = B.X + (B.Y - r) * xUp;
    Store(r, B.X, x, B.Y - r, slope);
    int32_t row = r - 1;
    while (row >= 0 && row > T.Y) {
        Store(row, x, x + xUp, 1.0, slope);
        x += xUp;
        --row;
    }
    if (row >= 0)
        Store(row, x, T.X, (row + 1) - T.Y, slope);
}

/// Adds one row's fragments into the cells and widens minX / maxX. The
/// columns each fragment touches (i .. j + 1) are recorded in `touched`, packed
/// as start << 32 | end, so that the alpha pass can skip the untouched cells.
void AccumulateRow(TScanLine &L, const TEdgeFragment *frag, double *cells, int32_t width,
                   uint64_t *touched) {
    int32_t minX = L.minX, maxX = L.maxX;
    for (int32_t f = 0; f < L.fragCnt; ++f, ++frag) {
        double a = frag->xBottom, b = frag->xTop;
        if (a > b)
            std::swap(a, b);
        double rowHeight = frag->rowHeight;
        if (a < 0 && b > 0) {
            // The part left of the image covers column 0 as a vertical edge at
            // x = 0 would: its whole height, no area fraction. Only the part
            // right of 0 goes through the area arithmetic below.
            const double leftShare = -a / (b - a);
            const double leftHeight = rowHeight * leftShare;
            cells[0] += frag->signedSlope < 0 ? -leftHeight : leftHeight;
            rowHeight -= leftHeight;
            a = 0;
        }
        // Fragments never reach past the right border by more than rounding;
        // the clamp keeps cell indices inside the width + 2 cells.
        const int32_t i = std::min(std::max(FastTrunc(a), 0), width);
        const int32_t j = std::min(std::max(FastTrunc(b), 0), width);
        if (i < minX)
            minX = i;
        if (j > maxX)
            maxX = j;
        touched[f] = static_cast<uint64_t>(i) << 32 | static_cast<uint32_t>(j + 1);
        if (i == j) {
            const double hh = frag->signedSlope < 0 ? -rowHeight : rowHeight;
            if (a > 0 || b > 0) {
                const double m = (a + b) * 0.5 - i;
                cells[i] += (1 - m) * hh;
                cells[i + 1] += m * hh;
            } else {
                cells[i] += hh;
            }
        } else {
            const double s = frag->signedSlope;
            const double l = (i + 1) - a;
            double q = l * s;
            const double o = l * q * 0.5;
            cells[i] += o;
            q -= o;
            const double halfS = s * 0.5;
            for (int32_t k = i + 1; k < j; ++k) {
                cells[k] += halfS + q;
                q = halfS;
            }
            const double v = b - j;
            const double e = v * s;
            cells[j] += q + (1 - v * 0.5) * e;
            cells[j + 1] += v * 0.5 * e;
        }
    }
    L.minX = minX;
    L.maxX = maxX;
}

/// The alpha function over cells[first..last] when only the cells inside the
/// sorted column ranges `touched` can be non-zero: every other cell leaves the
/// running sum unchanged, so its alpha is the current one, written with one
/// memory fill per gap. The result is that of AlphaRun over first..last.
template <typename F>
void AlphaTouched(double *cells, const uint64_t *touched, int32_t count, int32_t first,
                  int32_t last, uint8_t *alpha, F f) {
    double sum = 0;
    uint8_t cur = 0;
    int32_t x = first;
    for (int32_t k = 0; k < count; ++k) {
        int32_t s = static_cast<int32_t>(touched[k] >> 32);
        const int32_t e = std::min(static_cast<int32_t>(touched[k] & 0xFFFFFFFFu), last);
        if (s < x)
            s = x; // overlaps a range already done
        if (s > e)
            continue;
        if (s > x)
            std::memset(alpha + x, cur, static_cast<size_t>(s - x));
        for (x = s; x <= e; ++x) {
            const double v = cells[x];
            cells[x] = 0;
            sum += v;
            cur = f(sum);
            alpha[x] = cur;
        }
    }
    if (x <= last)
        std::memset(alpha + x, cur, static_cast<size_t>(last - x + 1));
}

void CoverageToAlphaTouched(TFillRule fillRule, TCoverageRule coverage, double *cells,
                            uint64_t *touched, int32_t count, int32_t first, int32_t last,
                            uint8_t *alpha) {
    // Few fragments per row: insertion sort beats a general sort here.
    for (int32_t k = 1; k < count; ++k) {
        const uint64_t v = touched[k];
        int32_t m = k - 1;
        while (m >= 0 && touched[m] > v) {
            touched[m + 1] = touched[m];
            --m;
        }
        touched[m + 1] = v;
    }
    WithAlphaFunction(fillRule, coverage,
                      [&](auto f) { AlphaTouched(cells, touched, count, first, last, alpha, f); });
}

} // namespace

void CoverageToAlpha(TFillRule fillRule, double *cells, int32_t first, int32_t last, uint8_t *alpha,
                     TCoverageRule coverage) {
    WithAlphaFunction(fillRule, coverage, [&](auto f) { AlphaRun(cells, first, last, alpha, f); });
}

void ScanConvertPaths(const TPathsD &polygons, const TRect &clipRectIn, TFillRule fillRule,
                      TCustomRenderer &renderer, TCoverageRule coverage) {
    if (polygons.empty())
        return;
    // The renderer writes into its attached buffer: never let the clip
    // rectangle reach outside it.
    const TRect clipRect =
        IntersectRect(clipRectIn, TRect{0, 0, renderer.ImgWidth(), renderer.ImgHeight()});
    renderer.SetClipRect(clipRect);
    const bool clears = renderer.ClearsOutside();

    // The work area: the clip rectangle within the polygons' integer bounds.
    double bl = std::numeric_limits<double>::infinity(), bt = bl;
    double br = -bl, bb = -bl;
    for (const auto &path : polygons)
        for (const auto &pt : path) {
            if (!std::isfinite(pt.X) || !std::isfinite(pt.Y))
                continue;
            bl = std::min(bl, pt.X);
            br = std::max(br, pt.X);
            bt = std::min(bt, pt.Y);
            bb = std::max(bb, pt.Y);
        }
    TRect work{0, 0, 0, 0};
    if (bl <= br && !clipRect.IsEmpty()) {
        // Clamped in floating point first so that huge coordinates convert safely.
        auto clampD = [](double v, int32_t lo, int32_t hi) {
            return static_cast<int32_t>(
                std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
        };
        work.Left = clampD(std::floor(bl + 1e-12), clipRect.Left, clipRect.Right);
        work.Top = clampD(std::floor(bt + 1e-12), clipRect.Top, clipRect.Bottom);
        work.Right = clampD(std::ceil(br - 1e-12), clipRect.Left, clipRect.Right);
        work.Bottom = clampD(std::ceil(bb - 1e-12), clipRect.Top, clipRect.Bottom);
    }
    if (work.IsEmpty() || !IsKnownFillRule(fillRule)) {
        // Nothing to draw; a clearing renderer still clears its clip.
        if (clears)
            renderer.ClearRect(clipRect);
        return;
    }

    // Coordinates are shifted by (-left, -top) while edges are cut.
    const int32_t left = work.Left, top = work.Top;
    TScanState st;
    st.width = work.Width();
    st.height = work.Height();
    const int32_t width = st.width, height = st.height;
    if (width < 1)
        return;
    std::vector<uint8_t> alphaBuf(static_cast<size_t>(width));
    std::vector<double> cells(static_cast<size_t>(width) + 2, 0.0);
    st.lines.resize(static_cast<size_t>(height) + 1);
    st.capacity.assign(static_cast<size_t>(height) + 1, 0);

    // Fragments per row, counted by differences over each edge's rows. Edges
    // wholly above, below or right of the work area store no fragment (those
    // right of it only mark their rows as covered up to the border), so they
    // get no room; edges left of it count, as they carry the winding.
    auto rowOf = [](double y) { return FastTrunc(y); };
    const double rightX = double(work.Right);
    for (const auto &path : polygons) {
        const size_t n = path.size();
        if (n < 3)
            continue;
        double prevY = path[n - 1].Y - top;
        double prevX = path[n - 1].X;
        for (size_t k = 0; k < n; ++k) {
            const double y = path[k].Y - top;
            const double y1 = prevY;
            const double x = path[k].X, x1 = prevX;
            prevY = y;
            prevX = x;
            if (!std::isfinite(y1) || !std::isfinite(y) || (x >= rightX && x1 >= rightX))
                continue;
            const int32_t r1 = rowOf(y1), r2 = rowOf(y);
            const int32_t rlow = std::min(r1, r2), rhigh = std::max(r1, r2);
            if (rhigh < 0 || rlow > height)
                continue;
            if (rlow > 0)
                st.lines[static_cast<size_t>(rlow - 1)].fragCnt--;
            st.lines[static_cast<size_t>(std::min(rhigh, height))].fragCnt++;
        }
    }
    int64_t total = 0;
    {
        int32_t running = 0;
        for (int32_t r = height; r >= 0; --r) {
            TScanLine &L = st.lines[static_cast<size_t>(r)];
            running += L.fragCnt;
            if (running < 1) {
                L.fragOffset = -1;
            } else {
                L.fragOffset = static_cast<int32_t>(total);
                st.capacity[static_cast<size_t>(r)] = running;
                total += running;
            }
            L.Y = r;
            L.minX = width - 1;
            L.maxX = 0;
            L.fragCnt = 0;
        }
    }
    if (total > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    st.frags.resize(static_cast<size_t>(total));

    // Cut every edge, from the last point to the first, then 0 to 1 ...
    for (const auto &path : polygons) {
        const size_t n = path.size();
        if (n < 3)
            continue;
        TPointD prev(path[n - 1].X - left, path[n - 1].Y - top);
        for (size_t k = 0; k < n; ++k) {
            const TPointD cur(path[k].X - left, path[k].Y - top);
            if (std::isfinite(prev.X) && std::isfinite(prev.Y) && std::isfinite(cur.X) &&
                std::isfinite(cur.Y))
                st.CutEdge(prev, cur);
            prev = cur;
        }
    }

    st.ApplyMarks();

    // A clearing renderer clears the clip rows above the work area.
    if (clears && clipRect.Top < top)
        renderer.ClearRect({clipRect.Left, clipRect.Top, clipRect.Right, top - 1});

    // Column ranges touched by one row's fragments (sized once per call).
    // Rows with very many fragments use the plain pass over all cells instead
    // of sorting the ranges.
    constexpr int32_t kSortLimit = 64;
    int32_t maxFrags = 0;
    for (const auto &L : st.lines)
        maxFrags = std::max(maxFrags, L.fragCnt);
    std::vector<uint64_t> touched(static_cast<size_t>(maxFrags));
    int32_t emptyRows = 0;
    uint8_t *alpha = alphaBuf.data();
    double *cellPtr = cells.data();
    for (int32_t r = 0; r <= height; ++r) {
        TScanLine &L = st.lines[static_cast<size_t>(r)];
        if (L.fragCnt == 0) {
            // Rows without fragments cost nothing (a clearing renderer clears
            // them in one go with the next non-empty row).
            if (clears)
                ++emptyRows;
            continue;
        }
        // A picture being abandoned ends between rows (what the renderer
        // got so far is thrown away with the picture).
        vexa::CheckCancelled();
        if (emptyRows > 0) {
            renderer.ClearRect({clipRect.Left, top + r - emptyRows, clipRect.Right, top + r - 1});
            emptyRows = 0;
        }
        AccumulateRow(L, st.frags.data() + L.fragOffset, cellPtr, width, touched.data());
        const int32_t last = std::min(width - 1, L.maxX + 1);
        if (L.minX > last) {
            // Only cells at the right border were touched: nothing visible.
            if (clears)
                ++emptyRows;
            continue;
        }
        if (L.fragCnt > kSortLimit)
            CoverageToAlpha(fillRule, cellPtr, L.minX, last, alpha, coverage);
        else
            CoverageToAlphaTouched(fillRule, coverage, cellPtr, touched.data(), L.fragCnt, L.minX,
                                   last, alpha);
        renderer.RenderSpan(L.minX + left, last + left, top + r, alpha + L.minX);
    }
    // 11.
    if (clears) {
        const int32_t start = top + (height + 1) - emptyRows;
        if (start < clipRect.Bottom)
            renderer.ClearRect({clipRect.Left, start, clipRect.Right, clipRect.Bottom});
    }
}

void RenderPaths(TPictura &img, const TPathsD &polygons, const TRect &clipRect,
                 TCustomRenderer &renderer, TFillRule fillRule) {
    if (!renderer.AttachImage(img))
        return;
    ScanConvertPaths(polygons, clipRect, fillRule, renderer, img.CoverageRule());
    renderer.NotifyChange();
}

void FillPaths(TPictura &img, const TPathsD &polygons, TFillRule fillRule, TColor32 color) {
    if (polygons.empty())
        return;
    if (img.AntiAliased()) {
        TColorRenderer r(color);
        RenderPaths(img, polygons, img.GetBounds(), r, fillRule);
    } else {
        TAliasedColorRenderer r(color);
        RenderPaths(img, polygons, img.GetBounds(), r, fillRule);
    }
}

void FillPaths(TPictura &img, const TPathsD &polygons, TFillRule fillRule, TColor32 color,
               TCustomRendererCache *rendererCache) {
    if (!rendererCache) {
        FillPaths(img, polygons, fillRule, color);
        return;
    }
    if (polygons.empty())
        return;
    if (img.AntiAliased()) {
        TColorRenderer &r = rendererCache->GetColorRenderer(color);
        RenderPaths(img, polygons, img.GetBounds(), r, fillRule);
    } else {
        TAliasedColorRenderer &r = rendererCache->AliasedColorRenderer();
        r.SetColor(color);
        RenderPaths(img, polygons, img.GetBounds(), r, fillRule);
    }
}

void FillPaths(TPictura &img, const TPathsD &polygons, TFillRule fillRule,
               TCustomRenderer &renderer) {
    if (polygons.empty())
        return;
    RenderPaths(img, polygons, img.GetBounds(), renderer, fillRule);
}

} // namespace vexa
