// The font reader's glyph outlines: simple and composite glyphs of the glyf
// table, implied on-curve points, curve flattening, and the weight estimate.
#include "text/vexa_text.h"

#include "raster/vexa_draw.h"
#include "raster/vexa_vector.h"

#include <algorithm>
#include <cmath>

namespace vexa {

using namespace text_detail;

namespace {

// Beyond this many polygon points in one glyph, curves are drawn as straight
// lines: hostile coordinates near +-2^31 would otherwise flatten into
// billions of points.
constexpr size_t kMaxFlattenedPoints = 1u << 18;

void AppendUnlessSame(TPathD &path, const TPointD &pt) {
    if (path.empty() || !PointsEqual(path.back(), pt))
        path.push_back(pt);
}

} // namespace

bool TFontReader::GetGlyphPaths(uint16_t g, TPathsEx &paths, TFontTable_Glyf &glyf, int depth,
                                size_t &pointBudget) const {
    paths.clear();
    glyf = {};
    const TFontTable *t = Table(tblGlyf);
    if (!t || g >= fTbl_maxp.numGlyphs)
        return false;
    uint64_t o = 0, e = 0;
    if (!fTbl_loca4.empty()) {
        o = fTbl_loca4[g];
        e = fTbl_loca4[size_t(g) + 1];
    } else if (!fTbl_loca2.empty()) {
        o = 2 * uint64_t(fTbl_loca2[g]);
        e = 2 * uint64_t(fTbl_loca2[size_t(g) + 1]);
    }
    // Empty glyphs, and damaged entries that run backwards or start outside
    // the table, have no outline.
    if (o >= e || o >= t->length)
        return true;
    // The glyph's data ends at the next glyph, the table and the file,
    // whichever comes first.
    const uint64_t end =
        std::min<uint64_t>(uint64_t(t->offset) + std::min<uint64_t>(e, t->length), fStream.size());
    TCursor c(fStream.data(), end, uint64_t(t->offset) + o);
    c.Read(glyf.numContours);
    c.Read(glyf.xMin);
    c.Read(glyf.yMin);
    c.Read(glyf.xMax);
    c.Read(glyf.yMax);
    if (glyf.numContours < 0)
        return GetCompositeGlyph(c.pos, end, paths, glyf, depth, pointBudget);
    return GetSimpleGlyph(c.pos, end, paths, glyf, pointBudget);
}

bool TFontReader::GetSimpleGlyph(size_t pos, size_t end, TPathsEx &paths, TFontTable_Glyf &glyf,
                                 size_t &pointBudget) const {
    TCursor c(fStream.data(), end, pos);
    const size_t numContours = static_cast<size_t>(glyf.numContours);
    if (numContours == 0)
        return true;
    std::vector<uint16_t> endPts(numContours, 0);
    for (uint16_t &ep : endPts)
        c.Read(ep);
    // End point indexes must grow; a damaged glyph that breaks this is
    // dropped whole rather than drawn with invented contours.
    for (size_t i = 1; i < numContours; ++i) {
        if (endPts[i] <= endPts[i - 1]) {
            glyf.numContours = 0;
            return false;
        }
    }
    const size_t numPoints = size_t(endPts.back()) + 1;
    // A flag byte and a repeat count describe at most 256 points, so a
    // glyph claiming more points than its bytes can hold is damaged.
    const uint64_t bytesLeft = c.Fits(0) ? c.limit - c.pos : 0;
    if (numPoints > pointBudget || numPoints > 128 * bytesLeft) {
        glyf.numContours = 0;
        return false;
    }
    pointBudget -= numPoints;

    uint16_t instrLen = 0;
    c.Read(instrLen);
    c.Skip(instrLen);

    paths.resize(numContours);
    size_t first = 0;
    for (size_t i = 0; i < numContours; ++i) {
        paths[i].resize(size_t(endPts[i]) + 1 - first);
        first = size_t(endPts[i]) + 1;
    }
    uint8_t flag = 0, repeat = 0;
    for (TPathEx &path : paths) {
        for (TPointEx &p : path) {
            if (repeat > 0) {
                --repeat;
            } else {
                flag = 0;
                c.Read(flag);
                if (flag & 0x08)
                    c.Read(repeat);
            }
            p.flag = flag;
        }
    }
    // ReadGlyphCoordinates: running totals across all contours, x then y.
    double v = 0;
    for (TPathEx &path : paths) {
        for (TPointEx &p : path) {
            if (p.flag & 0x02) {
                uint8_t b = 0;
                c.Read(b);
                v += (p.flag & 0x10) ? b : -double(b);
            } else if (!(p.flag & 0x10)) {
                int16_t d = 0;
                c.Read(d);
                v += d;
            }
            p.pt.X = v;
        }
    }
    v = 0;
    for (TPathEx &path : paths) {
        for (TPointEx &p : path) {
            if (p.flag & 0x04) {
                uint8_t b = 0;
                c.Read(b);
                v += (p.flag & 0x20) ? b : -double(b);
            } else if (!(p.flag & 0x20)) {
                int16_t d = 0;
                c.Read(d);
                v += d;
            }
            p.pt.Y = v;
        }
    }
    return true;
}

bool TFontReader::GetCompositeGlyph(size_t pos, size_t end, TPathsEx &paths, TFontTable_Glyf &glyf,
                                    int depth, size_t &pointBudget) const {
    TCursor c(fStream.data(), end, pos);
    uint16_t flags = 0;
    int components = 0;
    do {
        uint16_t glyphIdx = 0;
        // Stop where the data ends: stale flags would repeat the last
        // component for ever.
        if (!c.Read(flags) || !c.Read(glyphIdx))
            break;
        double dx = 0, dy = 0;
        if (flags & 0x01) {
            int16_t a1 = 0, a2 = 0;
            c.Read(a1);
            c.Read(a2);
            dx = a1;
            dy = a2;
        } else {
            int8_t a1 = 0, a2 = 0;
            c.Read(a1);
            c.Read(a2);
            dx = a1;
            dy = a2;
        }
        if (!(flags & 0x02))
            dx = dy = 0; // anchor points are not matched
        double xscale = 0, scale01 = 0, scale10 = 0, yscale = 0;
        if (flags & 0x08) {
            c.ReadF2Dot14(xscale);
            yscale = xscale;
        } else if (flags & 0x40) {
            c.ReadF2Dot14(xscale);
            c.ReadF2Dot14(yscale);
        } else if (flags & 0x80) {
            c.ReadF2Dot14(xscale);
            c.ReadF2Dot14(scale01);
            c.ReadF2Dot14(scale10);
            c.ReadF2Dot14(yscale);
        }
        // Each component costs budget even when empty, so that glyphs that
        // reference each other in wide trees stay cheap to reject.
        constexpr size_t kComponentCost = kMaxGlyphPoints / kMaxComponents;
        if (++components > kMaxComponents || pointBudget < kComponentCost)
            break;
        pointBudget -= kComponentCost;
        if (depth >= kMaxCompositeDepth)
            continue; // a loop, or absurd nesting

        TPathsEx comp;
        TFontTable_Glyf compGlyf;
        GetGlyphPaths(glyphIdx, comp, compGlyf, depth + 1, pointBudget);
        if (flags & 0x02) {
            if ((xscale != 0 || scale01 != 0) && (scale10 != 0 || yscale != 0)) {
                for (TPathEx &p : comp) {
                    for (TPointEx &pt : p) {
                        const double x = pt.pt.X, y = pt.pt.Y;
                        pt.pt.X = dx + xscale * x + scale10 * y;
                        pt.pt.Y = dy + scale01 * x + yscale * y;
                    }
                }
            } else if (dx != 0 || dy != 0) {
                for (TPathEx &p : comp) {
                    for (TPointEx &pt : p) {
                        pt.pt.X += dx;
                        pt.pt.Y += dy;
                    }
                }
            }
        }
        if (compGlyf.numContours > 0) {
            if (glyf.numContours < 0)
                glyf.numContours = 0;
            glyf.numContours = static_cast<int16_t>(
                std::min<int32_t>(INT16_MAX, int32_t(glyf.numContours) + compGlyf.numContours));
            glyf.xMin = std::min(glyf.xMin, compGlyf.xMin);
            glyf.yMin = std::min(glyf.yMin, compGlyf.yMin);
            glyf.xMax = std::max(glyf.xMax, compGlyf.xMax);
            glyf.yMax = std::max(glyf.yMax, compGlyf.yMax);
        }
        for (TPathEx &p : comp)
            paths.push_back(std::move(p));
    } while (flags & 0x20);
    return true;
}

TPathsEx InsertImpliedPoints(const TPathsEx &paths) {
    TPathsEx result;
    result.reserve(paths.size());
    for (const TPathEx &src : paths) {
        TPathEx out;
        if (src.empty()) {
            result.push_back(std::move(out));
            continue;
        }
        out.reserve(src.size() * 2);
        // A contour may begin off the curve. Taking that point as on-curve
        // would bend the outline, so start where the curve really starts:
        // at the last point when it is on the curve, else at the implied
        // midpoint between the last and the first point.
        TPathEx ctr;
        const TPathEx *c = &src;
        if (!(src[0].flag & 1) && src.size() > 1) {
            ctr.reserve(src.size() + 1);
            const TPointEx &last = src.back();
            if (last.flag & 1) {
                ctr.push_back(last);
                ctr.insert(ctr.end(), src.begin(), src.end() - 1);
            } else {
                TPointEx mid;
                mid.pt = {(last.pt.X + src[0].pt.X) * 0.5, (last.pt.Y + src[0].pt.Y) * 0.5};
                mid.flag = 1;
                ctr.push_back(mid);
                ctr.insert(ctr.end(), src.begin(), src.end());
            }
            c = &ctr;
        }
        TPointEx firstPt = (*c)[0];
        firstPt.flag |= 1;
        out.push_back(firstPt);
        bool prevOn = true;
        for (size_t i = 1; i < c->size(); ++i) {
            const TPointEx &p = (*c)[i];
            if (p.flag & 1) {
                prevOn = true;
            } else if (prevOn) {
                prevOn = false;
            } else {
                TPointEx mid;
                const TPointEx &prev = (*c)[i - 1];
                mid.pt = {(prev.pt.X + p.pt.X) * 0.5, (prev.pt.Y + p.pt.Y) * 0.5};
                mid.flag = 1;
                out.push_back(mid);
            }
            out.push_back(p);
        }
        result.push_back(std::move(out));
    }
    return result;
}

TPathsD FlattenGlyphContours(const TPathsEx &paths) {
    TPathsD result;
    result.reserve(paths.size());
    size_t total = 0;
    for (const TPathEx &ctr : paths) {
        if (ctr.empty())
            continue;
        TPathD poly;
        poly.reserve(ctr.size() * 4);
        poly.push_back(ctr[0].pt);
        const size_t n = ctr.size();
        for (size_t j = 1; j < n; ++j) {
            if (ctr[j].flag & 1) {
                AppendUnlessSame(poly, ctr[j].pt);
                continue;
            }
            const TPointD &p1 = ctr[j - 1].pt;
            const TPointD &p2 = (j + 1 < n) ? ctr[j + 1].pt : ctr[0].pt;
            if (total + poly.size() > kMaxFlattenedPoints) {
                AppendUnlessSame(poly, p2);
                continue;
            }
            const TPathD curve = FlattenQuadratic(p1, ctr[j].pt, p2);
            for (const TPointD &pt : curve)
                AppendUnlessSame(poly, pt);
        }
        // The polygon closes by itself; a repeated first point adds nothing.
        if (poly.size() > 1 && PointsEqual(poly.back(), poly.front()))
            poly.pop_back();
        total += poly.size();
        result.push_back(std::move(poly));
    }
    return result;
}

TGlyphInfo TFontReader::GetGlyphData(uint16_t g) const {
    TGlyphInfo info;
    if (!IsValidFontFormat())
        return info;
    info.glyphIdx = g;
    info.unitsPerEm = fTbl_head.unitsPerEm;
    TPathsEx contours;
    size_t budget = kMaxGlyphPoints;
    GetGlyphPaths(g, contours, info.glyf, 0, budget);
    if (!contours.empty())
        info.paths = FlattenGlyphContours(InsertImpliedPoints(contours));
    info.kernList = GetGlyphKernList(g);
    return info;
}

bool TFontReader::GetGlyphInfo(uint32_t codepoint, int32_t &nextX, TGlyphInfo &info) {
    info = {};
    nextX = 0;
    if (!IsValidFontFormat())
        return false;
    const uint16_t g = GetGlyphIdxFromCodePoint(codepoint);
    info = GetGlyphData(g);
    info.hmtx = GetGlyphHorzMetrics(g);
    nextX = info.hmtx.advanceWidth;
    info.codepoint = codepoint;
    return true;
}

int32_t TFontReader::GetWeight() {
    if (!IsValidFontFormat())
        return 0;
    // Measured once; threads that race here compute the same value.
    if (const int32_t known = fFontWeight.load(std::memory_order_relaxed); known > 0)
        return known;
    TGlyphInfo g;
    int32_t nextX = 0;
    GetGlyphInfo(0x47, nextX, g);
    const TRectD b = BoundsOfPaths(g.paths);
    int32_t weight = 100; // no ink to measure: call it the lightest weight
    if (b.Width() > 0 && b.Height() > 0) {
        TPathsD paths = ScalePaths(TranslatePaths(g.paths, -b.Left, -b.Top), 16.0 / b.Width(),
                                   16.0 / b.Height());
        TPictura img(16, 16);
        FillPaths(img, paths, frEvenOdd, clBlack32);
        int64_t sum = 0;
        for (TColor32 c : img.Pixels())
            sum += GetAlpha(c);
        const int32_t steps = Round(static_cast<double>(sum) * 5 / 25600);
        weight = std::clamp(100 * steps, 100, 900);
    }
    fFontWeight.store(weight, std::memory_order_relaxed);
    return weight;
}

} // namespace vexa
