// Text on a path: the arc-length walk along the line of a textPath, and
// finding that line (its own path data, or the element it references).
#include "svg/vexa_svg_reader_text_path.h"

#include <algorithm>
#include <numbers>

#include "raster/vexa_transform.h"
#include "svg/vexa_svg_path.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {

namespace {

constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

/// The largest turn between two segments of a line that is taken for a
/// flattened curve rather than a corner.
constexpr double kSmoothTurn = 12 * std::numbers::pi / 180;

} // namespace

void TPathWalker::AddSubPath(const TPathD &flat) {
    for (size_t k = 0; k < flat.size(); ++k) {
        const TPointD &p = flat[k];
        if (fPts.empty())
            fDist.push_back(0);
        else if (k == 0)
            fDist.push_back(fDist.back());
        else
            fDist.push_back(fDist.back() + std::hypot(p.X - fPts.back().X, p.Y - fPts.back().Y));
        fJump.push_back(k == 0);
        fPts.push_back(p);
    }
}

bool TPathWalker::At(double d, TPointD &pt, double &angle, bool extend) const {
    const size_t n = fPts.size();
    if (!Usable() || (!extend && (d < 0 || d > Length())))
        return false;
    size_t k = size_t(std::upper_bound(fDist.begin(), fDist.end(), d) - fDist.begin());
    k = std::clamp<size_t>(k, 1, n - 1);
    while (k + 1 < n && !IsSegment(k))
        ++k;
    while (k > 1 && !IsSegment(k))
        --k;
    if (!IsSegment(k))
        return false;
    const TPointD &a = fPts[k - 1], &b = fPts[k];
    const double t = (d - fDist[k - 1]) / (fDist[k] - fDist[k - 1]);
    pt = {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
    angle = SegmentAngle(k);
    // The corners of a flattened curve stand for a smooth turn: the
    // direction turns from the middle of one segment to the middle of
    // the next, so that it is the curve's own within a fraction of the
    // turn. Real corners (a larger turn) keep the segment's direction.
    auto blend = [&](size_t other, double weight) {
        if (other == 0 || weight <= 0)
            return;
        const double turn =
            std::remainder(SegmentAngle(other) - SegmentAngle(k), 2 * std::numbers::pi);
        if (std::abs(turn) < kSmoothTurn)
            angle += turn * std::min(weight, 0.5);
    };
    if (t < 0.5)
        blend(Neighbour(k, -1), 0.5 - t);
    else
        blend(Neighbour(k, +1), t - 0.5);
    return true;
}

double TPathWalker::SegmentAngle(size_t k) const {
    return std::atan2(fPts[k].Y - fPts[k - 1].Y, fPts[k].X - fPts[k - 1].X);
}

size_t TPathWalker::Neighbour(size_t k, int step) const {
    size_t j = k;
    for (;;) {
        if (step < 0 ? (fJump[j] || j <= 1) : j + 1 >= fPts.size())
            return 0;
        j = step < 0 ? j - 1 : j + 1;
        if (step > 0 && fJump[j])
            return 0;
        if (IsSegment(j))
            return j;
    }
}

// The curves are flattened far finer than they are drawn, so that the points
// lie on the drawn path within its tolerance and the directions between them
// turn in small steps.
TPathWalker TextPathLine(TTextPathElement *tp, const TDrawData &state) {
    const double scale = std::max(1.0, MatGetAverageScale(state.matrix)) * 32;
    std::vector<TPathD> lines;
    auto addSubPaths = [&](const TSvgPath &path, const TAff &m) {
        for (const TSvgSubPath &sp : path.subPaths) {
            TPathD flat = sp.Flatten(scale);
            if (sp.isClosed && !flat.empty())
                flat.push_back(flat.front());
            for (TPointD &p : flat)
                p = m.Apply(p);
            if (flat.size() >= 2)
                lines.push_back(std::move(flat));
        }
    };
    if (const UTF8String *d = tp->fXmlEl ? tp->fXmlEl->FindAttribValue(H("path")) : nullptr) {
        TSvgPath own;
        own.Parse(*d);
        addSubPaths(own, TAff{});
    }
    if (lines.empty()) {
        TBaseElement *target = tp->ResolveRef(tp->pathName);
        auto *shapeEl = dynamic_cast<TShapeElement *>(target);
        auto *pathEl = dynamic_cast<TPathElement *>(target);
        if (!shapeEl || (pathEl && !pathEl->fSvgPaths) || !shapeEl->hasPaths ||
            dynamic_cast<TTextElement *>(target) || !shapeEl->fChilds.empty())
            return {};
        const TMatrixD &pm = shapeEl->fDrawData->matrix;
        const TAff m{pm[0][0], pm[0][1], pm[1][0], pm[1][1], pm[2][0], pm[2][1]};
        if (pathEl) {
            addSubPaths(*pathEl->fSvgPaths, m);
        } else {
            TDrawData st = state;
            st.matrix = IdentityMat;
            MatScale(st.matrix, scale);
            shapeEl->EnsurePaths(st);
            for (TPathD p : shapeEl->Geometry().closed) {
                if (!p.empty())
                    p.push_back(p.front());
                lines.push_back(std::move(p));
            }
            for (const TPathD &p : shapeEl->Geometry().open)
                lines.push_back(p);
            for (TPathD &line : lines)
                for (TPointD &p : line)
                    p = m.Apply(p);
        }
    }
    const UTF8String *side = tp->fXmlEl ? tp->fXmlEl->FindAttribValue(H("side")) : nullptr;
    if (side && GetHash(TrimmedView(*side)) == H("right")) {
        std::reverse(lines.begin(), lines.end());
        for (TPathD &line : lines)
            std::reverse(line.begin(), line.end());
    }
    TPathWalker w;
    for (const TPathD &line : lines)
        w.AddSubPath(line);
    return w;
}

} // namespace vexa
