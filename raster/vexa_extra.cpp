// Box down-sampling, the box blur and clip erasing.
#include "raster/vexa_extra.h"

#include "raster/vexa_draw.h"
#include "raster/vexa_transform.h"

#include <algorithm>
#include <cmath>
#include "raster/vexa_limits.h"

namespace vexa {
namespace {

// Shrinks images by area averaging, blurs them with repeated box passes and erases what lies
// outside a clip. The blur takes its radii from the deviation, then each pass runs across the rows
// into a second buffer and down the columns back again. Both directions slide a window of colour
// sums, adding the pixel that enters and removing the one that leaves, and turn the sums into a
// pixel through a converter built for that radius. Down-sampling uses the same kind of accumulator
// with fractional weights. Clip erasing clears up to four plain strips for an upright rectangle
// and otherwise renders a mask.
const char *const kTooLarge = "Pictura error: the image is too large.";

// The accumulator's colour (same arithmetic as TColorAccumulator::GetColor)
// for a window whose weight is fixed for the whole pass, without a division
// or a library call per pixel: the alpha divides by the window through a
// reciprocal with a one-step correction, and 1 / sumA comes from a table
// built per pass while the sums stay small enough.
class TWindowColor {
public:
    explicit TWindowColor(int32_t r) : w_(2 * static_cast<uint32_t>(r) + 1), inv_(1.0 / w_) {
        const uint64_t maxSum = 255ull * w_;
        // 255 * w_ stays below 65536 up to w_ = 257, so radii up to 128 get a table. Entry 0 is
        // never read, because an alpha sum below 1 returns early.
        if (maxSum < (1u << 16)) {
            recip_.resize(maxSum + 1);
            for (uint64_t i = 1; i <= maxSum; ++i)
                recip_[i] = 1.0 / static_cast<double>(i);
        }
    }
    // Colours are divided by the alpha sum and not by the window, so transparent samples thin the
    // pixel without darkening it.
    TColor32 operator()(const TColorAccumulator &acc) const {
        if (acc.sumA < 1 || acc.weight < 1)
            return 0;
        // weight is w_ here; sumA <= 255 * w_ fits 32 bits for any capped radius
        const uint32_t n = static_cast<uint32_t>(acc.sumA) + w_ / 2;
        // Adding half the window first makes the truncation round to nearest: with w_ = 3 and sumA
        // = 500, n is 501 and a is 167. The product with the inexact reciprocal may land just
        // under a whole number, which the check after it repairs.
        uint32_t a = static_cast<uint32_t>(n * inv_);
        if (a * w_ > n)
            --a;
        else if ((a + 1) * w_ <= n)
            ++a;
        if (a > 255)
            a = 255;
        // Table and division give the same double, so results do not depend on the radius being
        // small.
        const double r = static_cast<uint64_t>(acc.sumA) < recip_.size()
                             ? recip_[static_cast<size_t>(acc.sumA)]
                             : 1.0 / static_cast<double>(acc.sumA);
        return a << 24 | chan(acc.sumR, r) << 16 | chan(acc.sumG, r) << 8 | chan(acc.sumB, r);
    }

private:
    // The rounding trick works because doubles of that size are spaced 1 apart: 2.5 becomes 2 and
    // 3.5 becomes 4. It breaks if the compiler may reassociate floating-point sums.
    static uint32_t chan(int64_t sum, double r) {
        if (sum <= 0)
            return 0;
        // Adding and removing 1.5 * 2^52 rounds to the nearest integer, halves
        // to even, in the default rounding mode: the engine's Round.
        const double v = (static_cast<double>(sum) * r + 6755399441055744.0) - 6755399441055744.0;
        return v >= 255 ? 255u : static_cast<uint32_t>(v);
    }
    uint32_t w_;
    double inv_;
    std::vector<double> recip_;
};

// One box pass along a line of `count` pixels read every `step` pixels from
// `src` and written likewise to `dst`. Positions beyond the line on either
// side are transparent samples: they keep their weight in the window (lowering
// the alpha) but add no colour.
void boxLine(const TColor32 *src, TColor32 *dst, int32_t count, ptrdiff_t step, int32_t r,
             const TWindowColor &color) {
    auto at = [&](int64_t i) -> TColor32 { return i < 0 || i >= count ? 0 : src[i * step]; };
    TColorAccumulator acc;
    const int32_t inside = std::min(r, count - 1);
    // Seeds the weight for the transparent samples of the window at position 0: r on the left, and
    // those past the end on the right. With r = 3 and count = 2, inside is 1, so 5 is added here
    // and 2 by the loop, giving the full 7.
    acc.AddWeight(r + (r - inside));
    for (int32_t i = 0; i <= inside; ++i)
        acc.Add(src[i * step], 1);
    for (int32_t x = 0; x < count; ++x) {
        dst[x * step] = color(acc);
        // The 64-bit positions keep x + r + 1 from overflowing.
        const TColor32 leaving = at(int64_t(x) - r), entering = at(int64_t(x) + r + 1);
        // Equal pixels cancel out, so flat areas and stretches with both ends outside the line
        // need no update.
        if (leaving == entering)
            continue;
        acc.Add(leaving, -1);
        acc.Add(entering, 1);
    }
}

// The vertical pass keeps one window per column and walks the rows in memory
// order instead of striding down each column.
void boxColumns(const TColor32 *src, TColor32 *dst, int32_t w, int32_t h, int32_t r,
                const TWindowColor &color) {
    auto row = [&](int64_t y) -> const TColor32 * {
        return y < 0 || y >= h ? nullptr : src + y * w;
    };
    // Each accumulator is seeded as in boxLine and keeps its column's window from row to row.
    std::vector<TColorAccumulator> accs(w);
    const int32_t inside = std::min(r, h - 1);
    for (TColorAccumulator &a : accs)
        a.AddWeight(r + (r - inside));
    for (int32_t y = 0; y <= inside; ++y) {
        const TColor32 *s = src + int64_t(y) * w;
        for (int32_t x = 0; x < w; ++x)
            accs[x].Add(s[x], 1);
    }
    for (int32_t y = 0; y < h; ++y) {
        TColor32 *d = dst + int64_t(y) * w;
        for (int32_t x = 0; x < w; ++x)
            d[x] = color(accs[x]);
        const TColor32 *leaving = row(int64_t(y) - r);
        const TColor32 *entering = row(int64_t(y) + r + 1);
        // With both rows outside the image no window changes. For h = 4 and r = 5 this holds on
        // each row, so the rows come out identical.
        if (!leaving && !entering)
            continue;
        for (int32_t x = 0; x < w; ++x) {
            const TColor32 l = leaving ? leaving[x] : 0, e = entering ? entering[x] : 0;
            if (l == e)
                continue;
            accs[x].Add(l, -1);
            accs[x].Add(e, 1);
        }
    }
}

// Accepts either starting direction and compares coordinates exactly, so a slightly tilted side or
// a repeated closing point sends the path to the mask renderer.
bool isAxisAlignedRect(const TPathsD &paths) {
    if (paths.size() != 1 || paths[0].size() != 4)
        return false;
    const TPathD &p = paths[0];
    auto horz = [&](int i) { return p[i].Y == p[(i + 1) % 4].Y; };
    auto vert = [&](int i) { return p[i].X == p[(i + 1) % 4].X; };
    return (horz(0) && vert(1) && horz(2) && vert(3)) || (vert(0) && horz(1) && vert(2) && horz(3));
}

// Converting a double outside the int range is undefined, so the value is limited first.
int32_t clampToInt(double v) {
    return static_cast<int32_t>(std::clamp(v, -2147483647.0, 2147483647.0));
}

} // namespace

void BoxDownSample(const TPictura &src, TPictura &target, int32_t newWidth, int32_t newHeight) {
    newWidth = std::max(newWidth, 1);
    newHeight = std::max(newHeight, 1);
    if (newWidth > kMaxPictureSide || newHeight > kMaxPictureSide)
        throw EVexaError(kTooLarge);
    const int32_t sw = src.Width(), sh = src.Height();
    // The result is built apart from the source, which is what lets `target` be `src`. An empty
    // source leaves it fully transparent at the new size.
    TArrayOfColor32 out(static_cast<size_t>(newWidth) * newHeight, 0);
    if (sw > 0 && sh > 0) {
        // Right and bottom edges of the destination pixels in source units, with
        // 8 fractional bits.
        std::vector<int32_t> xe(newWidth), ye(newHeight);
        // Source pixels per output pixel, times 256. Going from 5 to 2 columns gives 640 and the
        // edges 640 and 1280, that is 2.5 and 5 pixels.
        const double fx = static_cast<double>(sw) / newWidth * 256;
        const double fy = static_cast<double>(sh) / newHeight * 256;
        for (int32_t i = 0; i < newWidth; ++i)
            xe[i] = Round(fx * (i + 1));
        for (int32_t j = 0; j < newHeight; ++j)
            ye[j] = Round(fy * (j + 1));
        TColorAccumulator acc;
        // The last right and bottom edges fall on sw and sh, one past the final pixel, so the
        // bounds test has to come before the row is read.
        auto add = [&](int32_t px, int32_t py, int32_t w) {
            if (w > 0 && px < sw && py < sh)
                acc.Add(src.PixelRow(py)[px], w);
        };
        TColor32 *d = out.data();
        for (int32_t j = 0; j < newHeight; ++j) {
            const int32_t y0 = j == 0 ? 0 : ye[j - 1], y1 = ye[j];
            const int32_t top = y0 >> 8, bottom = y1 >> 8;
            // Coverage of the first and last source row in 256ths. An edge at 640 lies in row 2
            // with fraction 128, so the upper output pixel takes 128 of that row and the lower one
            // the other 128.
            const int32_t ct = 256 - (y0 & 255), cb = y1 & 255;
            for (int32_t i = 0; i < newWidth; ++i) {
                const int32_t x0 = i == 0 ? 0 : xe[i - 1], x1 = xe[i];
                const int32_t left = x0 >> 8, right = x1 >> 8;
                const int32_t cl = 256 - (x0 & 255), cr = x1 & 255;
                acc.Reset();
                // Corner weights multiply two fractions and shift back to 256ths: 128 * 128 >> 8
                // is 64, a quarter pixel. Tiny products can shift to 0; if the total weight stays
                // 0, the source pixel under the top left corner is copied instead.
                add(left, top, (ct * cl) >> 8);
                add(right, top, (cr * ct) >> 8);
                add(left, bottom, (cb * cl) >> 8);
                add(right, bottom, (cb * cr) >> 8);
                for (int32_t y = top + 1; y < bottom; ++y) {
                    add(left, y, cl);
                    add(right, y, cr);
                }
                for (int32_t x = left + 1; x < right; ++x) {
                    add(x, top, ct);
                    add(x, bottom, cb);
                }
                // Interior pixels are wholly covered and need no bounds test, as right and bottom
                // never pass sw and sh.
                for (int32_t y = top + 1; y < bottom; ++y) {
                    const TColor32 *s = src.PixelRow(y);
                    for (int32_t x = left + 1; x < right; ++x)
                        acc.Add(s[x], 256);
                }
                *d++ = acc.weight == 0 ? src.PixelRow(std::min(top, sh - 1))[std::min(left, sw - 1)]
                                       : acc.GetColor();
            }
        }
    }
    target.AssignPixelArray(std::move(out), newWidth, newHeight, false);
}

void BoxDownScale(const TPictura &src, TPictura &target, double sx, double sy) {
    BoxDownSample(src, target, std::max(Round(src.Width() * sx), 1),
                  std::max(Round(src.Height() * sy), 1));
}

std::vector<int32_t> BoxBlurRadii(double stdDev, int32_t passes) {
    std::vector<int32_t> radii(std::max(passes, 0));
    if (radii.empty())
        return radii;
    // NaN and infinity count as 0, and the cap keeps the integer conversions below in range. The
    // sign is irrelevant because the deviation is only used squared.
    const double sigma = std::clamp(std::isfinite(stdDev) ? stdDev : 0.0, -kMaxStdDev, kMaxStdDev);
    const double n = passes;
    // The width of equal boxes whose combined variance matches the Gaussian. Deviation 5 in 3
    // passes gives sqrt(101), floored to 10 and then lowered to 9, because only an odd box has a
    // centre pixel.
    int64_t w = static_cast<int64_t>(std::floor(std::sqrt(12 * sigma * sigma / n + 1)));
    if (w % 2 == 0)
        --w;
    const double wd = static_cast<double>(w);
    const int64_t m = static_cast<int64_t>(
        std::floor((0.25 * n * wd * wd + n * wd - 3 * sigma * sigma + 0.75 * n) / (wd + 1)));
    for (int32_t i = 0; i < passes; ++i)
        radii[i] = static_cast<int32_t>((w - 1) / 2 + (i < m / 2 ? 0 : 1));
    return radii;
}

void BoxBlur(TPictura &img, const TRect &rect, double stdDevX, double stdDevY, int32_t repeats) {
    if (img.IsEmpty())
        return;
    const TRect r = IntersectRect(rect, img.GetBounds());
    if (r.IsEmpty() || std::min(r.Width(), r.Height()) < 2)
        return;
    const bool blurX = stdDevX > 0, blurY = stdDevY > 0;
    if (!blurX && !blurY)
        return;
    const int32_t passes = std::max(repeats, 0) + 1;
    // A direction without deviation stays sharp (radius 0 copies).
    const std::vector<int32_t> zero(passes, 0);
    const std::vector<int32_t> rx = blurX ? BoxBlurRadii(stdDevX, passes) : zero;
    const std::vector<int32_t> ry =
        !blurY ? zero : (stdDevY == stdDevX ? rx : BoxBlurRadii(stdDevY, passes));

    const int32_t w = r.Width(), h = r.Height();
    const bool whole = r == img.GetBounds();
    TArrayOfColor32 copy;
    // The passes expect rows packed w apart, so a partial rectangle is worked on in a copy, while
    // a whole image is blurred in place.
    if (!whole) {
        copy.resize(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            std::copy_n(img.PixelRow(r.Top + y) + r.Left, w, copy.data() + int64_t(y) * w);
    }
    TColor32 *work = whole ? img.PixelBase() : copy.data();
    TArrayOfColor32 buffer(static_cast<size_t>(w) * h);

    img.BeginUpdate();
    // Each pass goes from `work` to `buffer` and back, so the result ends in `work`. A radius of 0
    // must therefore still copy, or the other direction would read stale pixels.
    for (int32_t p = 0; p < passes; ++p) {
        if (rx[p] > 0) {
            const TWindowColor color(rx[p]);
            for (int32_t y = 0; y < h; ++y)
                boxLine(work + int64_t(y) * w, buffer.data() + int64_t(y) * w, w, 1, rx[p], color);
        } else {
            std::copy_n(work, buffer.size(), buffer.data());
        }
        if (ry[p] > 0)
            boxColumns(buffer.data(), work, w, h, ry[p], TWindowColor(ry[p]));
        else
            std::copy_n(buffer.data(), buffer.size(), work);
    }
    if (!whole)
        for (int32_t y = 0; y < h; ++y)
            std::copy_n(copy.data() + int64_t(y) * w, w, img.PixelRow(r.Top + y) + r.Left);
    img.EndUpdate();
}

void GaussianBoxBlur(TPictura &img, const TRect &rect, int32_t stdDev, int32_t repeats) {
    BoxBlur(img, rect, stdDev, stdDev, repeats);
}

void ClearOutsidePaths(TPictura &img, const TPathsD &paths, TFillRule fillRule, const TRect &rect,
                       TCustomRendererCache *rendererCache) {
    if (paths.empty() || rect.IsEmpty() || img.IsEmpty())
        return;
    // A single rectangle fills the same way under these two rules whichever way it winds; a rule
    // that depends on direction could leave it empty.
    if ((fillRule == frEvenOdd || fillRule == frNonZero) && isAxisAlignedRect(paths)) {
        const TPathD &p = paths[0];
        const double l = std::min({p[0].X, p[1].X, p[2].X, p[3].X});
        const double t = std::min({p[0].Y, p[1].Y, p[2].Y, p[3].Y});
        const double rr = std::max({p[0].X, p[1].X, p[2].X, p[3].X});
        const double b = std::max({p[0].Y, p[1].Y, p[2].Y, p[3].Y});
        // Partly covered edge pixels are kept whole: a span from 2.3 to 7.1 keeps 2 to 8.
        const TRect keep{clampToInt(std::trunc(l)), clampToInt(std::trunc(t)),
                         clampToInt(std::ceil(rr)), clampToInt(std::ceil(b))};
        const TRect area = IntersectRect(rect, img.GetBounds());
        if (area.IsEmpty())
            return;
        img.BeginUpdate();
        // above, below, then left and right of the kept rectangle
        img.Clear(TRect{area.Left, area.Top, area.Right, std::min(keep.Top, area.Bottom)});
        // If the kept rectangle misses the area, some strips come out empty or inverted, so this
        // relies on Clear ignoring such rectangles.
        img.Clear(TRect{area.Left, std::max(keep.Bottom, area.Top), area.Right, area.Bottom});
        // The side strips span only the rows between the two bands: for an area of rows 0 to 10
        // and kept rows 3 to 7, they cover 3 to 7.
        const int32_t midTop = std::max(keep.Top, area.Top);
        const int32_t midBottom = std::min(keep.Bottom, area.Bottom);
        img.Clear(TRect{area.Left, midTop, std::min(keep.Left, area.Right), midBottom});
        img.Clear(TRect{std::max(keep.Right, area.Left), midTop, area.Right, midBottom});
        img.EndUpdate();
        return;
    }
    // Both branches render alike; a cache only spares setting up a renderer for this call.
    if (rendererCache) {
        RenderPaths(img, paths, rect, rendererCache->MaskRenderer(), fillRule);
    } else {
        TMaskRenderer renderer;
        RenderPaths(img, paths, rect, renderer, fillRule);
    }
}

} // namespace vexa
