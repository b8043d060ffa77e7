// Path data: parsing of every path command, segment flattening and vertex
// paths.
#include "svg/vexa_svg_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/vexa_vector.h"
#include "svg/vexa_svg_core.h"
#include "raster/vexa_limits.h"

namespace vexa {

namespace {
constexpr double kPi = std::numbers::pi;

// The tolerance never falls below this fraction of a curve's extent, which
// bounds the points per curve whatever scale is asked for.
constexpr double kMinRelTolerance = 1e-7;

// The gate before curve arithmetic: FlatTolerance and FlatArc fall back to straight lines when
// their bounds fail it.
bool UsableRect(const TRectD &r) {
    return std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) &&
           std::isfinite(r.Bottom) && std::fabs(r.Left) <= kMaxCoord &&
           std::fabs(r.Top) <= kMaxCoord && std::fabs(r.Right) <= kMaxCoord &&
           std::fabs(r.Bottom) <= kMaxCoord;
}

// The point opposite `pt` through `about`: (1,2) about (4,4) gives (7,6). Smooth curves get their
// implied control point this way.
TPointD Reflect(const TPointD &pt, const TPointD &about) {
    return {2 * about.X - pt.X, 2 * about.Y - pt.Y};
}

// The first count points of pts, count rounded down to a multiple of unit.
TPathD WholeRepetitions(const TPathD &pts, size_t unit) {
    // Seven points with a unit of 3 keep six. Parse stores complete repetitions only, so this
    // matters for segments filled in another way.
    const size_t n = pts.size() - pts.size() % unit;
    return TPathD(pts.begin(), pts.begin() + static_cast<ptrdiff_t>(n));
}

// Both cases of a letter give one type; Parse works out from the letter itself whether the numbers
// are relative. Digits and separators give stUnknown, which lets EstimateSegCount step over them.
TSvgPathSegType CommandType(char c) {
    switch (c) {
    case 'M':
    case 'm':
        return stMove;
    case 'L':
    case 'l':
        return stLine;
    case 'H':
    case 'h':
        return stHorz;
    case 'V':
    case 'v':
        return stVert;
    case 'A':
    case 'a':
        return stArc;
    case 'Q':
    case 'q':
        return stQBezier;
    case 'C':
    case 'c':
        return stCBezier;
    case 'T':
    case 't':
        return stQSpline;
    case 'S':
    case 's':
        return stCSpline;
    case 'Z':
    case 'z':
        return stClose;
    default:
        return stUnknown;
    }
}

// Segments expected in a sub-path that starts here: the command letters up to
// the next move, a close counted and ending the count.
int EstimateSegCount(const char *c, const char *end) {
    // "L1 2 H5 Z M9 9" gives 3. The result only sizes a reservation, so it may be off: repeated
    // arcs under one letter make a segment each but count once.
    int count = 0;
    for (; c < end; ++c) {
        const TSvgPathSegType t = CommandType(*c);
        if (t == stUnknown)
            continue;
        if (t == stMove)
            break;
        ++count;
        if (t == stClose)
            break;
    }
    return count;
}

// Number-like tokens up to the next other byte, halved: a first guess at the
// points of one command.
size_t EstimatePointCount(const char *c, const char *end) {
    // "10,20 30,40" has four tokens and gives 2. "10-20" is read as one token although it holds
    // two numbers, so the guess can be low; Parse grows its buffer when needed.
    size_t tokens = 0;
    bool inToken = false;
    for (; c < end; ++c) {
        const char ch = *c;
        const bool numeric =
            (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == 'e' || ch == 'E';
        if (numeric) {
            if (!inToken)
                ++tokens;
            inToken = true;
        } else if (static_cast<uint8_t>(ch) <= 32 || ch == ',') {
            inToken = false;
        } else {
            break;
        }
    }
    return tokens / 2;
}

// A null `base` means absolute coordinates. On failure `pt` is unchanged, but the cursor may
// already be past x, so a caller cannot retry from the same place and has to treat it as the end
// of the data.
bool ReadPt(const char *&c, const char *end, const TPointD *base, TPointD &pt) {
    double x = 0, y = 0;
    if (!ReadNumber(c, end, true, x) || !ReadNumber(c, end, true, y))
        return false;
    pt = base ? TPointD(base->X + x, base->Y + y) : TPointD(x, y);
    return true;
}

// An arc flag: "0" or "1" after blanks and at most one comma.
bool ReadFlag(const char *&c, const char *end, bool &flag) {
    // Takes exactly one character, because flags may be written without separators: in "0110" the
    // two flags are 0 and 1 and the next number is 10. ReadNumber would swallow all four digits.
    SkipBlanks(c, end);
    if (c < end && *c == ',') {
        ++c;
        SkipBlanks(c, end);
    }
    if (c >= end || (*c != '0' && *c != '1'))
        return false;
    flag = *c == '1';
    ++c;
    return true;
}

TPathD StraightThrough(const TPointD &first, const TPathD &pts) {
    TPathD out;
    out.reserve(pts.size() + 1);
    out.push_back(first);
    for (const auto &p : pts)
        PathAppendPoint(out, p);
    return out;
}

/// The points of a curve segment, cut to whole repetitions of its command.
size_t Unit(TSvgPathSegType type) {
    // A smooth cubic has two points per repetition, not three, because its first control point is
    // implied by the curve before it.
    switch (type) {
    case stCBezier:
        return 3;
    case stQBezier:
    case stCSpline:
        return 2;
    default:
        return 1;
    }
}

// Drops the control points that only shape a curve. Six points of a cubic leave indexes 2 and 5;
// four of a quadratic leave 1 and 3. Points of lines and smooth quadratics all lie on the path and
// are returned as they are.
TPathD OnPathCtrlPts(const TSvgPathSeg &seg) {
    size_t first = 0, step = 1;
    switch (seg.type) {
    case stCBezier:
        first = 2;
        step = 3;
        break;
    case stQBezier:
    case stCSpline:
        first = 1;
        step = 2;
        break;
    default:
        return seg.ctrlPts;
    }
    TPathD out;
    for (size_t i = first; i < seg.ctrlPts.size(); i += step)
        out.push_back(seg.ctrlPts[i]);
    return out;
}

/// 0.25 / scale, raised for absurdly large geometry so that the number of
/// points stays bounded; 0 when the geometry is unusable.
double FlatTolerance(const TSvgPathSeg &seg, double scale, const TPointD *extra = nullptr) {
    double minX = seg.firstPt.X, maxX = seg.firstPt.X, minY = seg.firstPt.Y, maxY = seg.firstPt.Y;
    auto add = [&](const TPointD &p) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    };
    for (const auto &p : seg.ctrlPts)
        add(p);
    // The implied first control point of a smooth curve is not among ctrlPts, yet it can stretch
    // the curve, so the caller hands it in here.
    if (extra)
        add(*extra);
    if (!UsableRect(TRectD(minX, minY, maxX, maxY)))
        return 0;
    const double extent = (maxX - minX) + (maxY - minY);
    // At scale 1000 the first term is 0.00025; an extent of 10000 gives 0.001 and wins, so the
    // curve is cut more coarsely than asked.
    return std::max(0.25 / scale, extent * kMinRelTolerance);
}

TPathD FlatArc(const TArcInfo &arc, double scale) {
    const TRectD &rec = arc.rec;
    if (!UsableRect(rec) ||
        !UsableRect(TRectD(arc.startPos.X, arc.startPos.Y, arc.endPos.X, arc.endPos.Y)) ||
        !std::isfinite(arc.rectAngle))
        return {arc.startPos, arc.endPos};
    const double halfSpan = (rec.Width() + rec.Height()) / 2;
    // Lowers the scale until halfSpan times scale equals kMaxArcSpan, which keeps the work in
    // ArcPath bounded for huge ellipses or zoom.
    if (halfSpan * scale > kMaxArcSpan)
        scale = kMaxArcSpan / halfSpan;
    const double a = RotatedEllipseAngleOfPoint(rec, arc.rectAngle, arc.startPos);
    const double b = RotatedEllipseAngleOfPoint(rec, arc.rectAngle, arc.endPos);
    // ArcPath is asked for the sweep from its first angle to its second. For the other direction
    // the arc is built from end to start and then reversed, so the points still run from startPos
    // to endPos. The rotation follows, since ArcPath works on the upright ellipse.
    TPathD path =
        arc.sweepClockW ? ArcPath(rec, a, b, scale) : PathReverse(ArcPath(rec, b, a, scale));
    if (arc.rectAngle != 0)
        path = RotatePath(path, rec.MidPoint(), arc.rectAngle);
    // The arc runs from its own start to its own end, however its angles
    // were rounded.
    if (path.size() >= 2) {
        path.front() = arc.startPos;
        path.back() = arc.endPos;
    }
    return path;
}

/// The five control points of an arc: its start, the ends of the axes of
/// its ellipse on the start's side, the centre, and its end.
TPathD ArcCtrlPts(const TArcInfo &arc) {
    const TRectD &rec = arc.rec;
    const TPointD c = rec.MidPoint();
    TPointD s = arc.startPos;
    // Turns the start back into the ellipse's upright frame, where the axis ends are simply the
    // middles of the rectangle's sides. The two chosen ends are rotated forward again below.
    RotatePoint(s, c, -arc.rectAngle);
    auto distSq = [](const TPointD &a, const TPointD &b) {
        return (a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y);
    };
    const TPointD left(rec.Left, c.Y), right(rec.Right, c.Y);
    const TPointD top(c.X, rec.Top), bottom(c.X, rec.Bottom);
    const double dl = distSq(s, left), dr = distSq(s, right);
    // Squared distances that differ by 0.01 or less count as a tie, which gives the right end here
    // and the bottom end below, so rounding noise does not decide between equal distances.
    const bool useLeft = std::fabs(dl - dr) > 0.01 && dl > dr;
    const double dt = distSq(s, top), db = distSq(s, bottom);
    const bool useTop = std::fabs(dt - db) > 0.01 && dt > db;
    TPointD p1 = useLeft ? left : right;
    TPointD p3 = useTop ? top : bottom;
    RotatePoint(p1, c, arc.rectAngle);
    RotatePoint(p3, c, arc.rectAngle);
    return {arc.startPos, p1, c, p3, arc.endPos};
}

// Zero, negative, infinite and NaN scales become 1, so that 0.25 / scale stays a positive finite
// tolerance.
double UsableScale(double scale) {
    return scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

} // namespace

// The control point that the next smooth curve reflects. With ReflectedCtrlPt it walks back
// through a run of stQSpline segments, one index at a time, until a segment of another type or the
// start of the sub-path ends the walk.
TPointD TSvgSubPath::LastCtrlPt(size_t index) const {
    const TSvgPathSeg &seg = segs[index];
    if (seg.type == stQSpline) {
        // Follow the chain of implicit control points to the one that shaped
        // the last piece.
        TPointD c = Reflect(ReflectedCtrlPt(index), seg.firstPt);
        // With previous control (5,5), start (10,0) and points (20,0) and (30,0), the first
        // control is (15,-5) and reflecting it about (20,0) gives (25,5). The last point is left
        // out, since reflecting about it would give the control of the following curve.
        for (size_t i = 0; i + 1 < seg.ctrlPts.size(); ++i)
            c = Reflect(c, seg.ctrlPts[i]);
        return c;
    }
    if (seg.ctrlPts.size() < 2)
        return seg.firstPt;
    return seg.ctrlPts[seg.ctrlPts.size() - 2];
}

// Returns the previous control point not yet reflected; callers reflect it about firstPt. When the
// previous segment is not of the same family, it returns firstPt, which is its own reflection, so
// the implied control point falls on the start of the curve.
TPointD TSvgSubPath::ReflectedCtrlPt(size_t index) const {
    const TSvgPathSeg &seg = segs[index];
    if (index == 0 || index > segs.size())
        return seg.firstPt;
    const TSvgPathSegType prev = segs[index - 1].type;
    const bool cubic = seg.type == stCSpline && (prev == stCBezier || prev == stCSpline);
    const bool quadratic = seg.type == stQSpline && (prev == stQBezier || prev == stQSpline);
    return cubic || quadratic ? LastCtrlPt(index - 1) : seg.firstPt;
}

TPathD TSvgSubPath::FlattenSeg(size_t index, double scale) const {
    const TSvgPathSeg &seg = segs[index];
    scale = UsableScale(scale);
    switch (seg.type) {
    case stArc:
        return FlatArc(seg.arc, scale);
    case stCBezier:
    case stQBezier:
    case stCSpline: {
        const TPathD pts = WholeRepetitions(seg.ctrlPts, Unit(seg.type));
        if (pts.empty())
            return {};
        if (seg.type == stCSpline) {
            const TPointD prevCtrl = ReflectedCtrlPt(index);
            // Used only to measure the tolerance; the flattening call gets the unreflected
            // prevCtrl.
            const TPointD firstCtrl = Reflect(prevCtrl, seg.firstPt);
            const double tol = FlatTolerance(seg, scale, &firstCtrl);
            return tol > 0 ? FlattenCubicSpline(prevCtrl, seg.firstPt, pts, tol)
                           : StraightThrough(seg.firstPt, OnPathCtrlPts(seg));
        }
        const double tol = FlatTolerance(seg, scale);
        if (!(tol > 0))
            return StraightThrough(seg.firstPt, OnPathCtrlPts(seg));
        return seg.type == stCBezier ? FlattenCubic(seg.firstPt, pts, tol)
                                     : FlattenQuadratic(seg.firstPt, pts, tol);
    }
    case stQSpline: {
        if (seg.ctrlPts.empty())
            return {};
        const TPointD prevCtrl = ReflectedCtrlPt(index);
        const TPointD firstCtrl = Reflect(prevCtrl, seg.firstPt);
        double tol = FlatTolerance(seg, scale, &firstCtrl);
        // Reflected control points can wander far beyond the end points.
        if (tol > 0 && !UsableRect(BoundsOfPath(TPathD{LastCtrlPt(index)})))
            tol = 0;
        return tol > 0 ? FlattenQuadraticSpline(prevCtrl, seg.firstPt, seg.ctrlPts, tol)
                       : StraightThrough(seg.firstPt, seg.ctrlPts);
    }
    default:
        // Lines and closes need no tolerance. A close holds the sub-path's first point as its one
        // control point, so this yields the closing edge.
        return PathPrependPoint(seg.firstPt, seg.ctrlPts);
    }
}

TPathD TSvgSubPath::Flatten(double scale) const {
    TPathD result;
    // Every segment carries its own start, equal to the end of the one before in parsed paths, so
    // neighbouring pieces meet at a shared point when PathConcat joins them.
    for (size_t i = 0; i < segs.size(); ++i)
        PathConcat(result, FlattenSeg(i, scale));
    return result;
}

TPathD TSvgSubPath::VertexPath() const {
    TPathD result;
    if (segs.empty())
        return result;
    result.push_back(FirstPt());
    for (const auto &s : segs)
        PathConcat(result, OnPathCtrlPts(s));
    return result;
}

// One pass over the path grammar: every command shares the cursor, the
// current point, the open sub-path and the previous command (for the smooth
// curves), so the cases stay together even though that makes it long.
size_t TSvgPath::PointCount() const {
    // One for the start of each segment plus its control points. Parse keeps the same sum in
    // `held` to compare with maxPoints, so the two must change together.
    size_t n = 0;
    for (const TSvgSubPath &sub : subPaths)
        for (const TSvgPathSeg &seg : sub.segs)
            n += 1 + seg.ctrlPts.size();
    return n;
}

// Replaces the old contents. False means only that maxPoints was exceeded; malformed data still
// returns true, and in both cases what was read before the stop is kept.
bool TSvgPath::Parse(std::string_view value, size_t maxPoints) {
    Clear();
    size_t held = 0;
    bool tooMany = false;
    const char *c = value.data();
    const char *end = c + value.size();
    TPointD currPt;
    // Points into subPaths. It is null whenever addPath runs, so no pointer to an older sub-path
    // is in use while the container grows.
    TSvgSubPath *sub = nullptr;
    auto finishSub = [&]() {
        if (sub)
            sub->segs.shrink_to_fit();
        sub = nullptr;
    };
    auto addPath = [&](int capacity) {
        subPaths.emplace_back();
        TSvgSubPath *added = &subPaths.back();
        // The cap keeps a long run of command letters from claiming a large block up front; segs
        // still grows past it.
        if (capacity > 0)
            added->segs.reserve(static_cast<size_t>(std::min(capacity, 1 << 16)));
        return added;
    };
    // Needs an open sub-path. The returned pointer is good only until the next segment is added.
    auto addSeg = [&](TSvgPathSegType type, const TPointD &startPt, TPathD pts) {
        held += 1 + pts.size();
        TSvgPathSeg &seg = sub->segs.emplace_back();
        seg.type = type;
        seg.firstPt = startPt;
        seg.ctrlPts = std::move(pts);
        return &seg;
    };

    // Path data in error is drawn up to the error: an unknown command, a
    // first command that is not a moveto, or a command whose numbers (or
    // arc flags) do not read ends the path there.
    bool inError = false;
    bool moved = false;
    while (!inError && SkipBlanks(c, end)) {
        const char letter = *c;
        TSvgPathSegType segType = CommandType(letter);
        if (segType == stUnknown || (!moved && segType != stMove))
            break;
        ++c;
        const bool relative = letter >= 'a';
        int capacity = 1;

        if (segType == stMove) {
            finishSub();
            TPointD pt;
            if (!ReadPt(c, end, relative ? &currPt : nullptr, pt))
                break;
            moved = true;
            currPt = pt;
            // A move without further pairs creates no sub-path; it only sets currPt, and the next
            // drawing command or close opens one there. So "M1 1 M5 5 L9 9" gives a single
            // sub-path starting at (5,5).
            if (!IsNumberNext(c, end, true))
                continue;
            // Further pairs are lines, in a sub-path created now.
            segType = stLine;
            // The implied line has no letter to be counted, hence the extra one.
            capacity = EstimateSegCount(c, end) + 1;
            sub = addPath(capacity);
        } else if (segType == stClose) {
            if (sub && !sub->segs.empty()) {
                const TPointD first = sub->FirstPt();
                addSeg(stClose, currPt, TPathD{first});
                // After a close the current point is the sub-path's start. A following command
                // other than a move opens a new sub-path from there, and a relative move counts
                // from it.
                currPt = first;
            } else {
                if (!sub)
                    sub = addPath(1);
                addSeg(stClose, currPt, TPathD{currPt});
            }
            sub->isClosed = true;
            finishSub();
            continue;
        }

        // Steps back one character so that the command letter just consumed is counted too.
        if (!sub)
            sub = addPath(std::max(1, EstimateSegCount(c - 1, end)));
        // currPt moves with each repetition below, while the segment must record where the whole
        // command began.
        const TPointD startPt = currPt;
        TPathD pts;
        pts.reserve(std::min<size_t>(EstimatePointCount(c, end), 1 << 16));
        int repetitions = 0;
        // Each pass reads one repetition, so "L1 1 2 2" becomes one line segment with two points.
        while (IsNumberNext(c, end, true)) {
            if (pts.size() == pts.capacity())
                pts.reserve(pts.size() * 2 + 8);
            // currPt changes only after a repetition has been read in full, so all its points are
            // measured from the same origin: "c1 1 2 2 3 3" from (10,10) gives (11,11), (12,12)
            // and (13,13), and the next repetition starts from (13,13).
            const TPointD *base = relative ? &currPt : nullptr;
            bool complete = false;
            bool lastRepetition = false;
            switch (segType) {
            case stLine:
            // A smooth quadratic stores only its end point, as a line does; its control point is
            // worked out when the path is flattened.
            case stQSpline: {
                TPointD p;
                if (!ReadPt(c, end, base, p))
                    break;
                pts.push_back(p);
                currPt = p;
                complete = true;
                break;
            }
            case stHorz: {
                double x = 0;
                if (!ReadNumber(c, end, true, x))
                    break;
                // Stored as a full point with the other coordinate carried over, so flattening
                // treats it like any line.
                currPt = TPointD(relative ? currPt.X + x : x, currPt.Y);
                pts.push_back(currPt);
                complete = true;
                break;
            }
            case stVert: {
                double y = 0;
                if (!ReadNumber(c, end, true, y))
                    break;
                currPt = TPointD(currPt.X, relative ? currPt.Y + y : y);
                pts.push_back(currPt);
                complete = true;
                break;
            }
            case stQBezier:
            case stCSpline: {
                TPointD p1, p2;
                if (!ReadPt(c, end, base, p1) || !ReadPt(c, end, base, p2))
                    break;
                pts.push_back(p1);
                pts.push_back(p2);
                currPt = p2;
                complete = true;
                break;
            }
            case stCBezier: {
                TPointD p1, p2, p3;
                if (!ReadPt(c, end, base, p1) || !ReadPt(c, end, base, p2) ||
                    !ReadPt(c, end, base, p3))
                    break;
                pts.push_back(p1);
                pts.push_back(p2);
                pts.push_back(p3);
                currPt = p3;
                complete = true;
                break;
            }
            case stArc: {
                double rx = 0, ry = 0, rot = 0;
                bool largeArc = false, sweep = false;
                TPointD endPt;
                if (!ReadNumber(c, end, true, rx) || !ReadNumber(c, end, true, ry) ||
                    !ReadNumber(c, end, true, rot) || !ReadFlag(c, end, largeArc) ||
                    !ReadFlag(c, end, sweep) || !ReadPt(c, end, base, endPt))
                    break;
                const double angle = rot * kPi / 180;
                const TRectD rect =
                    SvgArcEllipseRect(currPt, endPt, TPointD(rx, ry), largeArc, sweep, angle);
                const bool empty = rect.IsEmpty() || currPt == endPt;
                if (!empty) {
                    TArcInfo arc;
                    arc.rec = rect;
                    arc.startPos = currPt;
                    arc.endPos = endPt;
                    arc.rectAngle = angle;
                    arc.sweepClockW = sweep;
                    // An arc segment has room for one TArcInfo, so each repetition becomes a
                    // segment of its own, unlike the other commands.
                    addSeg(stArc, currPt, ArcCtrlPts(arc))->arc = arc;
                }
                currPt = endPt;
                // An arc without an ellipse ends the repetitions.
                complete = true;
                lastRepetition = empty;
                break;
            }
            default:
                break;
            }
            // Repetitions already read are kept: "L1 1 2" ends the path in error but still draws
            // the line to (1,1).
            if (!complete) {
                inError = true;
                break;
            }
            ++repetitions;
            // The points of the open command are not in `held` until addSeg runs, so they are
            // added here.
            if (held + pts.size() > maxPoints) {
                inError = tooMany = true;
                break;
            }
            if (lastRepetition)
                break;
        }
        if (repetitions == 0) // a command without its numbers
            inError = true;
        // Reached after an error as well, which is how the points read before it get into the
        // path. Arcs were added inside the loop.
        if (segType != stArc)
            addSeg(segType, startPt, std::move(pts));
    }
    finishSub();
    return !tooMany;
}

} // namespace vexa
