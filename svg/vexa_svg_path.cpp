// Path data: parsing of every path command, segment flattening, vertex paths
// and the path text output.
#include "svg/vexa_svg_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <numbers>
#include <type_traits>

#include "raster/vexa_vector.h"
#include "svg/vexa_svg_core.h"

namespace vexa {

namespace {

constexpr double kPi = std::numbers::pi;

// Coordinates beyond this are not drawing data; curves made of them are
// replaced by straight lines through their on-path points, which keeps the
// arithmetic of the flattening finite.
constexpr double kMaxCoord = 1e15;
// The tolerance never falls below this fraction of a curve's extent, which
// bounds the points per curve whatever scale is asked for.
constexpr double kMinRelTolerance = 1e-7;
// Largest (width + height) / 2 * scale handed to the arc flattening.
constexpr double kMaxArcSpan = 1e8;

// The comparison with kMaxCoord is inclusive on each side. Callers also pass rectangles made of
// two arbitrary points, so Left may exceed Right here; only the size of each value matters.
bool UsableRect(const TRectD &r) {
    return std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) &&
           std::isfinite(r.Bottom) && std::fabs(r.Left) <= kMaxCoord &&
           std::fabs(r.Top) <= kMaxCoord && std::fabs(r.Right) <= kMaxCoord &&
           std::fabs(r.Bottom) <= kMaxCoord;
}

// Point mirror: (1,2) about (5,5) gives (9,8). A point mirrored about itself stays put, which the
// smooth segments use when there is no earlier control point to continue.
TPointD Reflect(const TPointD &pt, const TPointD &about) {
    return {2 * about.X - pt.X, 2 * about.Y - pt.Y};
}

// The first count points of pts, count rounded down to a multiple of unit.
TPathD WholeRepetitions(const TPathD &pts, size_t unit) {
    // Seven points with unit 3 give n = 6; the incomplete tail is left out of the curve. A unit of
    // 0 would divide by zero, so callers pass the fixed 2 or 3 of their segment type.
    const size_t n = pts.size() - pts.size() % unit;
    return TPathD(pts.begin(), pts.begin() + static_cast<ptrdiff_t>(n));
}

// A number with decimalPrec digits after the point, trailing zeros and a
// trailing point removed. A negative precision rounds to tens, hundreds or
// thousands. Always a "." whatever the locale: this is path syntax.
std::string FormatNum(double v, int decimalPrec) {
    // Infinities and NaN have no spelling in path syntax, so they are written as 0.
    if (!std::isfinite(v))
        v = 0;
    int prec = decimalPrec;
    if (prec < 0) {
        // With precision -2 the unit is 100, so 1234 becomes round(12.34) * 100 = 1200, and the
        // digits after the point are then set to 0.
        const double unit = std::pow(10.0, -prec);
        v = std::round(v / unit) * unit;
        prec = 0;
    }
    // The largest double needs 309 digits in fixed notation, so 400 bytes leave room for the sign,
    // the point and the few decimals asked for. If the conversion fails all the same, the string
    // stays empty and becomes "0" below.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
    // Zeros are stripped only behind a decimal point; without the test, "100" at precision 0 would
    // shrink to "1". With a point, "12.3400" becomes "12.34" and "5.00" becomes "5".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // A tiny negative value such as -0.001 at precision 2 is printed as "-0.00" and stripped to
    // "-0", so the sign is dropped here.
    if (s == "-0" || s.empty())
        s = "0";
    return s;
}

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
    // For "10,20 30,40 L" the count is 4 tokens up to the L, hence 2 points. Numbers run together,
    // as in "10-5", count as one token; that is acceptable because the result only sizes a
    // reservation.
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

// With a base the pair is taken as an offset from it, otherwise as absolute. pt is written after
// both numbers have been read, so a failed call leaves it untouched.
bool ReadPt(const char *&c, const char *end, const TPointD *base, TPointD &pt) {
    double x = 0, y = 0;
    if (!ReadNumber(c, end, true, x) || !ReadNumber(c, end, true, y))
        return false;
    pt = base ? TPointD(base->X + x, base->Y + y) : TPointD(x, y);
    return true;
}

// An arc flag: "0" or "1" after blanks and at most one comma.
bool ReadFlag(const char *&c, const char *end, bool &flag) {
    SkipBlanks(c, end);
    if (c < end && *c == ',') {
        ++c;
        SkipBlanks(c, end);
    }
    if (c >= end || (*c != '0' && *c != '1'))
        return false;
    // Exactly one character is consumed, because flags may be written without separators: in
    // "0110,20" the flags are 0 and 1, and the x that follows is 10.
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

} // namespace

// ---------------------------------------------------------------------------
// TSvgPathSeg
// ---------------------------------------------------------------------------

TSvgPathSeg::TSvgPathSeg(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : fParent(parent), fOwner(parent ? parent->Parent() : nullptr), fIdx(idx), fFirstPt(firstPt) {}

// An empty fFlatPath means "not built yet". Any method that changes the points or the arc must
// therefore clear it, or the old outline would go on being returned.
void TSvgPathSeg::EnsureFlatPath() {
    if (fFlatPath.empty())
        BuildFlatPath();
}

const TPathD &TSvgPathSeg::FlatPath() {
    EnsureFlatPath();
    return fFlatPath;
}

void TSvgPathSeg::ApplyScale(double value) {
    // Factor 0 would collapse the segment beyond recovery and 1 changes nothing, so both leave the
    // points and the cached outline alone.
    if (value == 0 || value == 1)
        return;
    fFirstPt = ScalePoint(fFirstPt, value);
    for (auto &p : fCtrlPts)
        p = ScalePoint(p, value);
    fFlatPath.clear();
}

// The number of points is not checked against fExtend here; the Bezier builders ignore an
// incomplete tail through WholeRepetitions.
void TSvgPathSeg::AssignCtrlPts(TPathD value) {
    fCtrlPts = std::move(value);
    fFlatPath.clear();
}

TRectD TSvgPathSeg::GetCtrlBounds() const {
    // The start point is kept apart from fCtrlPts, so it has to be put in front for the bounds to
    // cover the whole segment.
    return BoundsOfPath(PathPrependPoint(fFirstPt, fCtrlPts));
}

// Default for segments whose stored points all count as on the path; the Bezier types that also
// store off-path control points override it to pick out the end points.
TPathD TSvgPathSeg::GetOnPathCtrlPts() const {
    return fCtrlPts;
}

void TSvgPathSeg::Offset(double dx, double dy) {
    fFirstPt = TranslatePoint(fFirstPt, dx, dy);
    for (auto &p : fCtrlPts)
        p = TranslatePoint(p, dx, dy);
    fFlatPath.clear();
}

std::string TSvgPathSeg::GetStringDef(bool, int) const {
    return {};
}

// fExtend is the number of points in one repetition of the command, 0 where a segment cannot be
// lengthened (arc and close). A cubic with fExtend 3 accepts 6 more points but refuses 4, and a
// refused call changes nothing.
bool TSvgPathSeg::ExtendSeg(const TPathD &pts) {
    if (pts.empty() || fExtend <= 0 || pts.size() % static_cast<size_t>(fExtend) != 0)
        return false;
    fCtrlPts.insert(fCtrlPts.end(), pts.begin(), pts.end());
    fFlatPath.clear();
    return true;
}

TSvgPathSeg *TSvgPathSeg::PrevSeg() const {
    // Null for the first segment or one without a parent. fIdx is the position given at
    // construction, so this holds as long as segments are added and removed at the end alone.
    if (!fParent || fIdx <= 0 || fIdx > fParent->Count())
        return nullptr;
    return fParent->fSegs[static_cast<size_t>(fIdx - 1)].get();
}

// Undoes ScaleAndOffset so that the text carries the original coordinates. With scale 2 and offset
// 10 a stored x of 30 is written as (30 - 10) / 2 = 10. Given a ref, the result is a difference in
// which the offsets cancel: 30 against a ref of 20 gives 5.
std::string TSvgPathSeg::PointStr(const TPointD &pt, const TPointD *ref, int decimalPrec) const {
    double scale = fOwner ? fOwner->fPathScale : 1.0;
    if (scale == 0)
        scale = 1;
    TPointD origin;
    if (ref) {
        origin = *ref;
    } else {
        if (fOwner)
            origin = fOwner->fPathOffs;
        // The sub-path's own offset is added to that of the path, and both are taken out of
        // absolute coordinates.
        if (fParent)
            origin = TranslatePoint(origin, fParent->PathOffset().X, fParent->PathOffset().Y);
    }
    // The trailing blank separates this pair from whatever the caller appends next.
    return FormatNum((pt.X - origin.X) / scale, decimalPrec) + "," +
           FormatNum((pt.Y - origin.Y) / scale, decimalPrec) + " ";
}

// ---------------------------------------------------------------------------
// Straight segments
// ---------------------------------------------------------------------------

void TSvgStraightSeg::BuildFlatPath() {
    // A straight segment is its own outline, so no scale or tolerance enters and the cache stays
    // valid at every zoom.
    fFlatPath = PathPrependPoint(fFirstPt, fCtrlPts);
}

TSvgLSegment::TSvgLSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgStraightSeg(parent, idx, firstPt) {
    fSegType = stLine;
    fExtend = 1;
}

std::string TSvgLSegment::GetStringDef(bool relative, int decimalPrec) const {
    std::string s = relative ? "l " : "L ";
    TPointD ref = fFirstPt;
    for (const auto &p : fCtrlPts) {
        s += PointStr(p, relative ? &ref : nullptr, decimalPrec);
        // Each relative pair counts from the point before it, as Parse reads it, so the reference
        // moves on after every point.
        ref = p;
    }
    return s;
}

TSvgHSegment::TSvgHSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgStraightSeg(parent, idx, firstPt) {
    fSegType = stHorz;
    fExtend = 1;
}

namespace {
// H and V write one coordinate per point.
std::string AxisValues(const TPathD &pts, double first, bool useY, bool relative, double scale,
                       double origin, int decimalPrec) {
    if (scale == 0)
        scale = 1;
    std::string s;
    double prev = first;
    for (const auto &p : pts) {
        const double v = useY ? p.Y : p.X;
        s += FormatNum((v - (relative ? prev : origin)) / scale, decimalPrec) + " ";
        prev = v;
    }
    return s;
}
} // namespace

std::string TSvgHSegment::GetStringDef(bool relative, int decimalPrec) const {
    const double scale = fOwner ? fOwner->Scale() : 1.0;
    // Same sum of path and sub-path offset as in PointStr, for the x axis alone.
    double origin = fOwner ? fOwner->Offset().X : 0;
    if (fParent)
        origin += fParent->PathOffset().X;
    return (relative ? "h " : "H ") +
           AxisValues(fCtrlPts, fFirstPt.X, false, relative, scale, origin, decimalPrec);
}

TSvgVSegment::TSvgVSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgStraightSeg(parent, idx, firstPt) {
    fSegType = stVert;
    fExtend = 1;
}

std::string TSvgVSegment::GetStringDef(bool relative, int decimalPrec) const {
    const double scale = fOwner ? fOwner->Scale() : 1.0;
    double origin = fOwner ? fOwner->Offset().Y : 0;
    if (fParent)
        origin += fParent->PathOffset().Y;
    return (relative ? "v " : "V ") +
           AxisValues(fCtrlPts, fFirstPt.Y, true, relative, scale, origin, decimalPrec);
}

TSvgZSegment::TSvgZSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgStraightSeg(parent, idx, firstPt) {
    fSegType = stClose;
    // A close holds a single point, the start of its sub-path, and takes no further ones.
    fExtend = 0;
}

std::string TSvgZSegment::GetStringDef(bool, int) const {
    return "Z ";
}

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

TSvgCurvedSeg::TSvgCurvedSeg(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgPathSeg(parent, idx, firstPt) {}

void TSvgCurvedSeg::EnsureFlatPath() {
    // The sub-path records the finest scale asked for so far. A curve flattened for a coarser one
    // drops its points and is rebuilt; a request for a coarser scale keeps the finer outline.
    if (fParent && pendingScale < fParent->fPendingScale) {
        pendingScale = fParent->fPendingScale;
        fFlatPath.clear();
    }
    if (fFlatPath.empty())
        BuildFlatPath();
}

// The last stored point is the end of the curve, so the one before it is the control point that
// shapes the tangent there. A following smooth segment mirrors it.
TPointD TSvgCurvedSeg::GetLastCtrlPt() const {
    if (fCtrlPts.size() < 2)
        return fFirstPt;
    return fCtrlPts[fCtrlPts.size() - 2];
}

// Largest distance allowed between curve and polyline, or 0 as a signal that the coordinates are
// too large to flatten. extra is a control point that is implied by the previous segment and so is
// missing from fCtrlPts.
double TSvgCurvedSeg::FlatTolerance(const TPointD *extra) const {
    double minX = fFirstPt.X, maxX = fFirstPt.X, minY = fFirstPt.Y, maxY = fFirstPt.Y;
    auto add = [&](const TPointD &p) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    };
    for (const auto &p : fCtrlPts)
        add(p);
    if (extra)
        add(*extra);
    if (!UsableRect(TRectD(minX, minY, maxX, maxY)))
        return 0;
    const double scale = pendingScale > 0 && std::isfinite(pendingScale) ? pendingScale : 1.0;
    const double extent = (maxX - minX) + (maxY - minY);
    // A quarter of a unit at the final scale: 0.25 at scale 1, 0.0625 at scale 4. For huge curves
    // the relative floor takes over: an extent of 1e7 gives 1e7 * 1e-7 = 1, which wins over 0.25.
    return std::max(0.25 / scale, extent * kMinRelTolerance);
}

TSvgCSegment::TSvgCSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgCurvedSeg(parent, idx, firstPt) {
    fSegType = stCBezier;
    fExtend = 3;
}

void TSvgCSegment::BuildFlatPath() {
    // Five stored points draw one cubic from the first three; the other two wait until the
    // repetition is complete.
    const TPathD pts = WholeRepetitions(fCtrlPts, 3);
    if (pts.empty()) {
        fFlatPath.clear();
        return;
    }
    const double tol = FlatTolerance();
    fFlatPath =
        tol > 0 ? FlattenCubic(fFirstPt, pts, tol) : StraightThrough(fFirstPt, GetOnPathCtrlPts());
}

TPathD TSvgCSegment::GetOnPathCtrlPts() const {
    TPathD out;
    // Each repetition is control, control, end, so the end points sit at indices 2, 5, 8 and so
    // on.
    for (size_t i = 2; i < fCtrlPts.size(); i += 3)
        out.push_back(fCtrlPts[i]);
    return out;
}

std::string TSvgCSegment::GetStringDef(bool relative, int decimalPrec) const {
    std::string s = relative ? "c " : "C ";
    TPointD ref = fFirstPt;
    for (size_t i = 0; i < fCtrlPts.size(); ++i) {
        s += PointStr(fCtrlPts[i], relative ? &ref : nullptr, decimalPrec);
        // All three points of a repetition are relative to the point where it begins, so the
        // reference moves only after the end point. Parse reads them back the same way.
        if (i % 3 == 2)
            ref = fCtrlPts[i];
    }
    return s;
}

TSvgQSegment::TSvgQSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgCurvedSeg(parent, idx, firstPt) {
    fSegType = stQBezier;
    fExtend = 2;
}

void TSvgQSegment::BuildFlatPath() {
    const TPathD pts = WholeRepetitions(fCtrlPts, 2);
    if (pts.empty()) {
        fFlatPath.clear();
        return;
    }
    const double tol = FlatTolerance();
    fFlatPath = tol > 0 ? FlattenQuadratic(fFirstPt, pts, tol)
                        : StraightThrough(fFirstPt, GetOnPathCtrlPts());
}

TPathD TSvgQSegment::GetOnPathCtrlPts() const {
    TPathD out;
    // Each repetition is control then end, so the odd indices are on the path.
    for (size_t i = 1; i < fCtrlPts.size(); i += 2)
        out.push_back(fCtrlPts[i]);
    return out;
}

namespace {
// Q and S: the reference moves after every second point.
std::string PairedPoints(const TSvgPathSeg &seg, const TPathD &pts, bool relative,
                         const std::string &letters,
                         const std::function<std::string(const TPointD &, const TPointD *)> &fmt) {
    std::string s = letters;
    TPointD ref = seg.FirstPt();
    for (size_t i = 0; i < pts.size(); ++i) {
        s += fmt(pts[i], relative ? &ref : nullptr);
        if (i % 2 == 1)
            ref = pts[i];
    }
    return s;
}
} // namespace

std::string TSvgQSegment::GetStringDef(bool relative, int decimalPrec) const {
    return PairedPoints(
        *this, fCtrlPts, relative, relative ? "q " : "Q ",
        [&](const TPointD &p, const TPointD *r) { return PointStr(p, r, decimalPrec); });
}

TSvgSSegment::TSvgSSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgCurvedSeg(parent, idx, firstPt) {
    fSegType = stCSpline;
    fExtend = 2;
}

// Returns the control point before mirroring, in spite of the name; callers mirror it about
// fFirstPt. When the previous segment is not a cubic, fFirstPt is returned, whose mirror image is
// itself, so the curve's first control point falls on its start.
TPointD TSvgSSegment::ReflectedCtrlPt() const {
    const TSvgPathSeg *prev = PrevSeg();
    // The type check makes the cast valid: these two types are set only by classes derived from
    // TSvgCurvedSeg.
    if (prev && (prev->SegType() == stCBezier || prev->SegType() == stCSpline))
        return static_cast<const TSvgCurvedSeg *>(prev)->GetLastCtrlPt();
    return fFirstPt;
}

void TSvgSSegment::BuildFlatPath() {
    const TPathD pts = WholeRepetitions(fCtrlPts, 2);
    if (pts.empty()) {
        fFlatPath.clear();
        return;
    }
    const TPointD prevCtrl = ReflectedCtrlPt();
    const TPointD firstCtrl = Reflect(prevCtrl, fFirstPt);
    // The mirrored point can lie outside the stored points, so it has to take part in both the
    // extent and the size check. The flattening call below still receives the unmirrored prevCtrl.
    const double tol = FlatTolerance(&firstCtrl);
    fFlatPath = tol > 0 ? FlattenCubicSpline(prevCtrl, fFirstPt, pts, tol)
                        : StraightThrough(fFirstPt, GetOnPathCtrlPts());
}

TPathD TSvgSSegment::GetOnPathCtrlPts() const {
    TPathD out;
    for (size_t i = 1; i < fCtrlPts.size(); i += 2)
        out.push_back(fCtrlPts[i]);
    return out;
}

std::string TSvgSSegment::GetStringDef(bool relative, int decimalPrec) const {
    return PairedPoints(
        *this, fCtrlPts, relative, relative ? "s " : "S ",
        [&](const TPointD &p, const TPointD *r) { return PointStr(p, r, decimalPrec); });
}

TSvgTSegment::TSvgTSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgCurvedSeg(parent, idx, firstPt) {
    fSegType = stQSpline;
    fExtend = 1;
}

TPointD TSvgTSegment::ReflectedCtrlPt() const {
    const TSvgPathSeg *prev = PrevSeg();
    // Only quadratic types are continued here; after a cubic or a line the implied control point
    // is the start point itself.
    if (prev && (prev->SegType() == stQBezier || prev->SegType() == stQSpline))
        return static_cast<const TSvgCurvedSeg *>(prev)->GetLastCtrlPt();
    return fFirstPt;
}

// fCtrlPts holds end points alone, so the second-last stored point is no control point and the
// inherited version would not serve.
TPointD TSvgTSegment::GetLastCtrlPt() const {
    // Follow the chain of implicit control points to the one that shaped the
    // last piece.
    TPointD c = Reflect(ReflectedCtrlPt(), fFirstPt);
    // Each on-path point except the last mirrors the control point of the piece before it. From a
    // start of (0,0) with previous control (-5,-5) the first is (5,5); with points (10,0) and
    // (20,0) the second is (15,-5).
    for (size_t i = 0; i + 1 < fCtrlPts.size(); ++i)
        c = Reflect(c, fCtrlPts[i]);
    return c;
}

void TSvgTSegment::BuildFlatPath() {
    if (fCtrlPts.empty()) {
        fFlatPath.clear();
        return;
    }
    const TPointD prevCtrl = ReflectedCtrlPt();
    const TPointD firstCtrl = Reflect(prevCtrl, fFirstPt);
    double tol = FlatTolerance(&firstCtrl);
    // Reflected control points can wander far beyond the end points.
    if (tol > 0 && !UsableRect(BoundsOfPath(TPathD{GetLastCtrlPt()})))
        tol = 0;
    fFlatPath = tol > 0 ? FlattenQuadraticSpline(prevCtrl, fFirstPt, fCtrlPts, tol)
                        : StraightThrough(fFirstPt, fCtrlPts);
}

std::string TSvgTSegment::GetStringDef(bool relative, int decimalPrec) const {
    std::string s = relative ? "t " : "T ";
    TPointD ref = fFirstPt;
    for (const auto &p : fCtrlPts) {
        s += PointStr(p, relative ? &ref : nullptr, decimalPrec);
        ref = p;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Arcs
// ---------------------------------------------------------------------------

TSvgASegment::TSvgASegment(TSvgSubPath *parent, int idx, const TPointD &firstPt)
    : TSvgCurvedSeg(parent, idx, firstPt) {
    fSegType = stArc;
    // Repeated arcs become separate segments, since each has an ellipse of its own.
    fExtend = 0;
}

void TSvgASegment::SetArcInfo(const TArcInfo &info) {
    fArcInfo = info;
    GetCtrlPtsFromArcInfo();
}

// Fills fCtrlPts with five points: start, a side point of the ellipse, its centre, a top or bottom
// point, and end. They are derived data; the outline and the path text come from fArcInfo.
void TSvgASegment::GetCtrlPtsFromArcInfo() {
    const TRectD &rec = fArcInfo.rec;
    const TPointD c = rec.MidPoint();
    TPointD s = fArcInfo.startPos;
    // The start is turned back by the ellipse's angle, so that it can be compared with the side
    // points of the unrotated rectangle.
    RotatePoint(s, c, -fArcInfo.rectAngle);
    auto distSq = [](const TPointD &a, const TPointD &b) {
        return (a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y);
    };
    const TPointD left(rec.Left, c.Y), right(rec.Right, c.Y);
    const TPointD top(c.X, rec.Top), bottom(c.X, rec.Bottom);
    const double dl = distSq(s, left), dr = distSq(s, right);
    // The side farther from the start is chosen. For a 10 by 10 ellipse centred on (5,5) starting
    // at (10,5), dl is 100 and dr is 0, so left is taken. Top and bottom are both 50 away in
    // squared distance, and within 0.01 of a tie the former choice stays, so the point does not
    // jump.
    if (std::fabs(dl - dr) > 0.01)
        fRectLeft = dl > dr;
    const double dt = distSq(s, top), db = distSq(s, bottom);
    if (std::fabs(dt - db) > 0.01)
        fRectTop = dt > db;
    TPointD p1 = fRectLeft ? left : right;
    TPointD p3 = fRectTop ? top : bottom;
    RotatePoint(p1, c, fArcInfo.rectAngle);
    RotatePoint(p3, c, fArcInfo.rectAngle);
    fCtrlPts = {fArcInfo.startPos, p1, c, p3, fArcInfo.endPos};
    fFlatPath.clear();
}

void TSvgASegment::AssignCtrlPts(TPathD) {
    // The points of an arc follow from its ellipse.
}

void TSvgASegment::ApplyScale(double value) {
    if (value == 0 || value == 1)
        return;
    // The inherited call handles the start point and fCtrlPts. The arc data needs the same change,
    // because the outline is built from it; the angle is unaffected.
    TSvgCurvedSeg::ApplyScale(value);
    fArcInfo.rec = ScaleRectD(fArcInfo.rec, value);
    fArcInfo.startPos = ScalePoint(fArcInfo.startPos, value);
    fArcInfo.endPos = ScalePoint(fArcInfo.endPos, value);
}

void TSvgASegment::Offset(double dx, double dy) {
    // fCtrlPts and fArcInfo describe the same arc and must move together, otherwise the outline
    // would part from its control points.
    TSvgCurvedSeg::Offset(dx, dy);
    OffsetRectD(fArcInfo.rec, dx, dy);
    fArcInfo.startPos = TranslatePoint(fArcInfo.startPos, dx, dy);
    fArcInfo.endPos = TranslatePoint(fArcInfo.endPos, dx, dy);
}

// Keeps the ellipse and both end points and takes the other way round it. The control points do
// not depend on the direction, so only the outline is dropped.
void TSvgASegment::ReverseArc() {
    fArcInfo.sweepClockW = !fArcInfo.sweepClockW;
    fFlatPath.clear();
}

double TSvgASegment::GetStartAngle() const {
    return RotatedEllipseAngleOfPoint(fArcInfo.rec, fArcInfo.rectAngle, fArcInfo.startPos);
}

double TSvgASegment::GetEndAngle() const {
    return RotatedEllipseAngleOfPoint(fArcInfo.rec, fArcInfo.rectAngle, fArcInfo.endPos);
}

void TSvgASegment::BuildFlatPath() {
    const TRectD &rec = fArcInfo.rec;
    if (!UsableRect(rec) ||
        !UsableRect(TRectD(fArcInfo.startPos.X, fArcInfo.startPos.Y, fArcInfo.endPos.X,
                           fArcInfo.endPos.Y)) ||
        !std::isfinite(fArcInfo.rectAngle)) {
        // Without a usable ellipse the arc is drawn as a straight line between its ends.
        fFlatPath = {fArcInfo.startPos, fArcInfo.endPos};
        return;
    }
    double scale = pendingScale > 0 && std::isfinite(pendingScale) ? pendingScale : 1.0;
    const double halfSpan = (rec.Width() + rec.Height()) / 2;
    // Caps the product of size and scale: a half span of 1e6 at scale 1000 gives 1e9, so the scale
    // drops to 100. The division is reached only with a positive half span.
    if (halfSpan * scale > kMaxArcSpan)
        scale = kMaxArcSpan / halfSpan;
    const double a = GetStartAngle(), b = GetEndAngle();
    // The counter-clockwise arc is built as the clockwise one from end to start and then reversed,
    // so that the points still run from startPos to endPos.
    TPathD path =
        fArcInfo.sweepClockW ? ArcPath(rec, a, b, scale) : PathReverse(ArcPath(rec, b, a, scale));
    // ArcPath works on the upright rectangle and is not given the angle, so the tilt is applied to
    // its points afterwards.
    if (fArcInfo.rectAngle != 0)
        path = RotatePath(path, rec.MidPoint(), fArcInfo.rectAngle);
    fFlatPath = std::move(path);
}

std::string TSvgASegment::GetStringDef(bool relative, int decimalPrec) const {
    double scale = fOwner ? fOwner->Scale() : 1.0;
    if (scale == 0)
        scale = 1;
    std::string s = relative ? "a " : "A ";
    s += FormatNum(fArcInfo.rec.Width() / 2 / scale, decimalPrec) + "," +
         FormatNum(fArcInfo.rec.Height() / 2 / scale, decimalPrec) + " ";
    // Whole degrees, written without grouping separators: a separator would
    // split the number when the text is read back.
    s += FormatNum(std::round(fArcInfo.rectAngle * 180 / kPi), 0) + " ";
    double span = GetEndAngle() - GetStartAngle();
    // Brings the clockwise sweep from start to end into the range from 0 to a full turn; from 350
    // to 20 degrees, -330 becomes 30.
    if (span < 0)
        span += 2 * kPi;
    // The flags are large-arc, then sweep. For a clockwise span of 90 degrees a clockwise arc
    // writes "0 1", while the counter-clockwise one covers the other 270 degrees and writes "1 0".
    if (fArcInfo.sweepClockW)
        s += span < kPi ? "0 1 " : "1 1 ";
    else
        s += span < kPi ? "1 0 " : "0 0 ";
    s += PointStr(fArcInfo.endPos, relative ? &fArcInfo.startPos : nullptr, decimalPrec);
    return s;
}

// ---------------------------------------------------------------------------
// TSvgSubPath
// ---------------------------------------------------------------------------

TSvgSubPath::TSvgSubPath(TSvgPath *parent) : fParent(parent) {}

TSvgSubPath::~TSvgSubPath() = default;

void TSvgSubPath::Clear() {
    fSegs.clear();
    fSegsCount = 0;
    fPathOffset = TPointD();
    isClosed = false;
}

void TSvgSubPath::Offset(double dx, double dy) {
    for (auto &s : fSegs)
        s->Offset(dx, dy);
}

TPointD TSvgSubPath::GetFirstPt() const {
    return fSegs.empty() ? TPointD() : fSegs.front()->fFirstPt;
}

TPointD TSvgSubPath::GetLastPt() const {
    // The origin is returned both for an empty sub-path and for a last segment without points, so
    // a caller cannot tell these from a real end at (0,0).
    if (fSegs.empty() || fSegs.back()->fCtrlPts.empty())
        return {};
    return fSegs.back()->fCtrlPts.back();
}

TRectD TSvgSubPath::GetBounds() const {
    TRectD r;
    bool any = false;
    for (const auto &s : fSegs) {
        // Reads the cached outlines without building them: segments not flattened yet are left
        // out. Call GetFlattenedPath first to have the whole sub-path measured.
        if (s->fFlatPath.empty())
            continue;
        const TRectD b = BoundsOfPath(s->fFlatPath);
        if (!any) {
            r = b;
            any = true;
        } else {
            r = TRectD(std::min(r.Left, b.Left), std::min(r.Top, b.Top), std::max(r.Right, b.Right),
                       std::max(r.Bottom, b.Bottom));
        }
    }
    return r;
}

void TSvgSubPath::Reserve(int segsCapacity) {
    // The capacity can come from an estimate over the input text, so it is capped at 65536; longer
    // sub-paths grow as segments arrive.
    if (segsCapacity > 0)
        fSegs.reserve(static_cast<size_t>(std::min(segsCapacity, 1 << 16)));
}

void TSvgSubPath::Trim() {
    fSegs.shrink_to_fit();
}

// Takes ownership and returns a plain pointer for the caller to work with. It stays valid when
// fSegs grows, since only the owning pointers move, and ends with DeleteLastSeg, Clear or the
// sub-path.
template <class T> T *TSvgSubPath::Append(std::unique_ptr<T> seg) {
    T *raw = seg.get();
    if constexpr (std::is_base_of_v<TSvgCurvedSeg, T>) {
        // A new curve starts at the finest scale this sub-path was drawn at.
        if (fPendingScale > 0)
            raw->pendingScale = fPendingScale;
    }
    if (fSegs.size() == fSegs.capacity())
        fSegs.reserve(fSegs.size() * 2 + 1);
    fSegs.push_back(std::move(seg));
    // The count is also the index handed to the next segment, so it has to follow fSegs at every
    // change; PrevSeg relies on those indices.
    fSegsCount = static_cast<int>(fSegs.size());
    return raw;
}

TSvgPathSeg *TSvgSubPath::AddSeg(TSvgPathSegType segType, const TPointD &startPt, TPathD pts) {
    // Taken before the append, when the count equals the new segment's position.
    const int idx = fSegsCount;
    TSvgPathSeg *seg = nullptr;
    switch (segType) {
    case stLine:
        seg = Append(std::make_unique<TSvgLSegment>(this, idx, startPt));
        break;
    case stHorz:
        seg = Append(std::make_unique<TSvgHSegment>(this, idx, startPt));
        break;
    case stVert:
        seg = Append(std::make_unique<TSvgVSegment>(this, idx, startPt));
        break;
    case stQBezier:
        seg = Append(std::make_unique<TSvgQSegment>(this, idx, startPt));
        break;
    case stCBezier:
        seg = Append(std::make_unique<TSvgCSegment>(this, idx, startPt));
        break;
    case stQSpline:
        seg = Append(std::make_unique<TSvgTSegment>(this, idx, startPt));
        break;
    case stCSpline:
        seg = Append(std::make_unique<TSvgSSegment>(this, idx, startPt));
        break;
    default:
        // Arcs and closes need other data and go through AddASeg and AddZSeg; a move is no segment
        // at all, as the start point lives in the first segment.
        throw EVexaError("TSvgSubPath.AddSeg error");
    }
    seg->AssignCtrlPts(std::move(pts));
    return seg;
}

TSvgPathSeg *TSvgSubPath::AddCSeg(const TPointD &startPt, const TPathD &pts) {
    return AddSeg(stCBezier, startPt, pts);
}
TSvgPathSeg *TSvgSubPath::AddHSeg(const TPointD &startPt, const TPathD &pts) {
    return AddSeg(stHorz, startPt, pts);
}
TSvgPathSeg *TSvgSubPath::AddLSeg(const TPointD &startPt, const TPathD &pts) {
    return AddSeg(stLine, startPt, pts);
}
TSvgPathSeg *TSvgSubPath::AddQSeg(const TPointD &startPt, const TPathD &pts) {
    return AddSeg(stQBezier, startPt, pts);
}
TSvgPathSeg *TSvgSubPath::AddSSeg(const TPointD &startPt, const TPathD &pts) {
    return AddSeg(stCSpline, startPt, pts);
}
TSvgPathSeg *TSvgSubPath::AddTSeg(const TPointD &startPt, const TPathD &pts) {
    return AddSeg(stQSpline, startPt, pts);
}
TSvgPathSeg *TSvgSubPath::AddVSeg(const TPointD &startPt, const TPathD &pts) {
    return AddSeg(stVert, startPt, pts);
}

// rect is the box of the ellipse before it is turned and angle is in radians. startPt goes into
// both the segment's first point and the arc data, which must agree.
TSvgASegment *TSvgSubPath::AddASeg(const TPointD &startPt, const TPointD &endPt, const TRectD &rect,
                                   double angle, bool isClockwise) {
    TSvgASegment *seg = Append(std::make_unique<TSvgASegment>(this, fSegsCount, startPt));
    TArcInfo info;
    info.rec = rect;
    info.startPos = startPt;
    info.endPos = endPt;
    info.rectAngle = angle;
    info.sweepClockW = isClockwise;
    seg->SetArcInfo(info);
    return seg;
}

// endPt is where the path stands now and becomes the start of the closing line; firstPt is the
// point it returns to.
TSvgPathSeg *TSvgSubPath::AddZSeg(const TPointD &endPt, const TPointD &firstPt) {
    TSvgPathSeg *seg = Append(std::make_unique<TSvgZSegment>(this, fSegsCount, endPt));
    seg->AssignCtrlPts(TPathD{firstPt});
    isClosed = true;
    return seg;
}

TSvgPathSeg *TSvgSubPath::GetLastSeg() const {
    return fSegs.empty() ? nullptr : fSegs.back().get();
}

bool TSvgSubPath::DeleteLastSeg() {
    if (fSegs.empty())
        return false;
    fSegs.pop_back();
    fSegsCount = static_cast<int>(fSegs.size());
    isClosed = false;
    return true;
}

TSvgPathSeg *TSvgSubPath::GetSeg(int index) const {
    // Throws on a bad index instead of returning null, so callers need no null check.
    if (index < 0 || index >= fSegsCount)
        throw EVexaError("TSvgSubPath.GetSeg range error");
    return fSegs[static_cast<size_t>(index)].get();
}

TPathD TSvgSubPath::GetFlattenedPath(double pendingScale) {
    // Written as a negation so that NaN fails the test too and falls back to 1.
    if (!(pendingScale > 0) || !std::isfinite(pendingScale))
        pendingScale = 1;
    // The scale only rises here: after a request at 8, one at 1 returns the finer points again. It
    // must be set before the loop, because the curves compare their own scale with it.
    fPendingScale = std::max(fPendingScale, pendingScale);
    TPathD result;
    for (auto &s : fSegs)
        PathConcat(result, s->FlatPath());
    return result;
}

// Joins the points reported by GetOnPathCtrlPts without flattening, so Bezier curves appear as
// chords between their end points.
TPathD TSvgSubPath::GetSimplePath() const {
    TPathD result;
    if (fSegs.empty())
        return result;
    result.push_back(GetFirstPt());
    for (const auto &s : fSegs)
        PathConcat(result, s->GetOnPathCtrlPts());
    return result;
}

// The move is absolute even in relative output, which pins each sub-path independently of where
// the one before it ended.
std::string TSvgSubPath::GetMoveStrDef(bool, int decimalPrec) const {
    if (fSegs.empty())
        return {};
    // Limits the output to between thousands and four decimals. The same clamp stands in
    // GetStringDef, as either method can be called directly.
    decimalPrec = std::clamp(decimalPrec, -3, 4);
    return "M " + fSegs.front()->PointStr(GetFirstPt(), nullptr, decimalPrec);
}

std::string TSvgSubPath::GetStringDef(bool relative, int decimalPrec) const {
    if (fSegs.empty())
        return {};
    decimalPrec = std::clamp(decimalPrec, -3, 4);
    std::string s = GetMoveStrDef(relative, decimalPrec);
    for (const auto &seg : fSegs)
        s += seg->GetStringDef(relative, decimalPrec);
    return s;
}

// ---------------------------------------------------------------------------
// TSvgPath
// ---------------------------------------------------------------------------

void TSvgPath::Clear() {
    fSubPaths.clear();
    fPathScale = 1.0;
    fPathOffs = TPointD();
}

TSvgSubPath *TSvgPath::GetPath(int index) const {
    if (index < 0 || index >= Count())
        throw EVexaError("TSvgPath.GetPath range error");
    return fSubPaths[static_cast<size_t>(index)].get();
}

// The path owns the new sub-path. The returned pointer survives later additions but not
// DeleteSubPath or Clear.
TSvgSubPath *TSvgPath::AddPath(int SegsCapacity) {
    fSubPaths.push_back(std::make_unique<TSvgSubPath>(this));
    TSvgSubPath *sp = fSubPaths.back().get();
    sp->Reserve(SegsCapacity);
    return sp;
}

void TSvgPath::DeleteSubPath(TSvgSubPath *subPath) {
    // Matches by address; a pointer that is not in this path changes nothing. After a match,
    // subPath must not be used again.
    auto it = std::find_if(fSubPaths.begin(), fSubPaths.end(),
                           [&](const auto &p) { return p.get() == subPath; });
    if (it != fSubPaths.end())
        fSubPaths.erase(it);
}

void TSvgPath::ScaleAndOffset(double scale, int dx, int dy) {
    // A scale of 0 could not be divided out again when the path text is written, so it counts as
    // 1, for the stored value and the argument alike.
    if (fPathScale == 0)
        fPathScale = 1;
    if (scale == 0)
        scale = 1;
    // Scale 2 with offset 10, then scale 3 with offset 5, gives a total scale of 6 and offset 10 *
    // 3 + 5 = 35. A point at 1 goes to 12 and then 41, and PointStr recovers (41 - 35) / 6 = 1.
    fPathScale *= scale;
    // The offset is kept as the total in current units, so that earlier
    // offsets scaled by this call stay accounted for.
    fPathOffs = TPointD(fPathOffs.X * scale + dx, fPathOffs.Y * scale + dy);
    for (auto &sp : fSubPaths) {
        // Scaling comes before the move, in the same order as in the offset formula; swapped, dx
        // and dy would be scaled as well.
        if (scale != 1)
            for (auto &seg : sp->fSegs)
                seg->ApplyScale(scale);
        sp->Offset(dx, dy);
    }
}

std::string TSvgPath::GetStringDef(bool relative, int decimalPrec) {
    if (fPathScale == 0)
        fPathScale = 1;
    std::string s;
    for (const auto &sp : fSubPaths)
        s += sp->GetStringDef(relative, decimalPrec);
    return s;
}

TRectD TSvgPath::Bounds() const {
    TPathD all;
    for (const auto &sp : fSubPaths) {
        // Flattening fills the segments' caches and may set the sub-path's scale, even though this
        // method is const. Gathering points instead of merging rectangles keeps an empty sub-path
        // from adding a box of its own.
        const TPathD p = sp->GetFlattenedPath(1);
        all.insert(all.end(), p.begin(), p.end());
    }
    return BoundsOfPath(all);
}

TRectD TSvgPath::CtrlBounds() const {
    TPathD all;
    for (const auto &sp : fSubPaths) {
        if (sp->Count() == 0)
            continue;
        all.push_back(sp->GetFirstPt());
        for (int i = 0; i < sp->Count(); ++i) {
            const TPathD &c = sp->GetSeg(i)->CtrlPts();
            all.insert(all.end(), c.begin(), c.end());
        }
    }
    TRectD r = BoundsOfPath(all);
    if (r.Width() == 0) {
        // Gives a vertical line a width of 1: at x = 10 it spans 9.5 to 10.5. Right has to be set
        // first, while Left still holds the original value.
        r.Right = r.Left + 0.5;
        r.Left -= 0.5;
    } else if (r.Height() == 0) {
        r.Bottom = r.Top + 0.5;
        r.Top -= 0.5;
    }
    return r;
}

// One pass over the path grammar: every command shares the cursor, the
// current point, the open sub-path and the previous command (for the smooth
// curves), so the cases stay together even though that makes it long.
void TSvgPath::Parse(std::string_view value) {
    Clear();
    const char *c = value.data();
    const char *end = c + value.size();
    // Starts at the origin, so a leading relative "m" acts as an absolute one.
    TPointD currPt;
    TSvgSubPath *sub = nullptr;
    auto finishSub = [&]() {
        if (sub)
            sub->Trim();
        sub = nullptr;
    };

    // Path data in error is drawn up to the error: an unknown command, a
    // first command that is not a moveto, or a command whose numbers (or
    // arc flags) do not read ends the path there.
    bool inError = false;
    bool moved = false;
    while (!inError && SkipBlanks(c, end)) {
        const char letter = *c;
        TSvgPathSegType segType = CommandType(letter);
        // Any character that is no command letter also ends the path here, including digits left
        // over after a finished command.
        if (segType == stUnknown || (!moved && segType != stMove))
            break;
        ++c;
        // In ASCII the lower-case letters follow the upper-case ones, and only command letters get
        // this far.
        const bool relative = letter >= 'a';
        int capacity = 1;

        if (segType == stMove) {
            finishSub();
            TPointD pt;
            if (!ReadPt(c, end, relative ? &currPt : nullptr, pt))
                break;
            moved = true;
            currPt = pt;
            // A move without further pairs creates no sub-path; the next drawing command opens one
            // at currPt. Consecutive moves thus leave no empty sub-paths behind.
            if (!IsNumberNext(c, end, true))
                continue;
            // Further pairs are lines, in a sub-path created now.
            segType = stLine;
            // The 1 stands for the implied line, which has no letter to count: with "10 0 L 5 5 Z"
            // left over, L and Z give 2, so the capacity is 3.
            capacity = EstimateSegCount(c, end) + 1;
            sub = AddPath(capacity);
        } else if (segType == stClose) {
            if (sub && sub->Count() > 0) {
                const TPointD first = sub->GetFirstPt();
                sub->AddZSeg(currPt, first);
                // The current point returns to the start of the closed sub-path, so a drawing
                // command that follows without a move begins there, in a new sub-path.
                currPt = first;
            } else {
                if (!sub)
                    sub = AddPath(1);
                // A close with nothing drawn before it still yields a closed sub-path, holding one
                // segment of zero length.
                sub->AddZSeg(currPt, currPt);
            }
            finishSub();
            continue;
        }

        // c already stands behind the letter, so the estimate starts one back to include the
        // current command.
        if (!sub)
            sub = AddPath(std::max(1, EstimateSegCount(c - 1, end)));
        // currPt moves on while the numbers are read, so the start is saved for the one segment
        // that takes all repetitions. Arcs use currPt directly, one segment for each.
        const TPointD startPt = currPt;
        TPathD pts;
        pts.reserve(std::min<size_t>(EstimatePointCount(c, end), 1 << 16));
        int repetitions = 0;
        while (IsNumberNext(c, end, true)) {
            if (pts.size() == pts.capacity())
                pts.reserve(pts.size() + 8);
            // Points to currPt, which the cases below change only after a whole repetition has
            // been read. All points of a relative curve therefore count from the start of that
            // repetition.
            const TPointD *base = relative ? &currPt : nullptr;
            bool complete = false;
            bool lastRepetition = false;
            switch (segType) {
            case stLine:
            case stQSpline: {
                TPointD p;
                // A break here leaves the switch alone, with complete still false; the check
                // behind the switch then ends the parse.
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
                // Equal end points or a rectangle without area leave nothing to draw: no segment
                // is added, but the current point still moves to the end.
                const bool empty = rect.IsEmpty() || currPt == endPt;
                if (!empty)
                    sub->AddASeg(currPt, endPt, rect, angle, sweep);
                currPt = endPt;
                // An arc without an ellipse ends the repetitions.
                complete = true;
                lastRepetition = empty;
                break;
            }
            default:
                break;
            }
            if (!complete) {
                // Points are stored only for whole repetitions, so what was read before the error
                // stays: "L 10 10 20" keeps the line to (10,10) and then stops.
                inError = true;
                break;
            }
            ++repetitions;
            if (lastRepetition)
                break;
        }
        if (repetitions == 0) // a command without its numbers
            inError = true;
        // Arcs were added one by one in the loop; every other command becomes a single segment
        // holding all its repetitions, also when the last one failed.
        if (segType != stArc)
            sub->AddSeg(segType, startPt, std::move(pts));
    }
    // Covers input that ends or fails in an open sub-path, which finishSub has not trimmed.
    if (sub)
        sub->Trim();
}

} // namespace vexa
