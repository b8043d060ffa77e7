// Path data: parsing of every command, reflection of S and T, flattening,
// vertex paths, bounds, scaling and the path text.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "raster/vexa_vector.h"
#include "svg/vexa_svg_path.h"

using namespace vexa;

namespace {

// A stream writes six significant digits by default, so rounding noise from arc calculations does
// not reach the expected texts: 19.9999999999 is written as 20.
std::string Pt(const TPointD &p) {
    std::ostringstream s;
    s << p.X << "," << p.Y;
    return s.str();
}

// The segment type is used as an index, so the letters must stay in the order of the enum's
// values, with "?" at 0. A type added or moved there needs the same change here.
char Letter(TSvgPathSegType t) {
    return "?MLHVAQCTSZ"[t];
}

// One line per path: "{L(0,0)[10,0 20,0] Z(20,0)[0,0]}z" where a trailing
// "z" marks a closed sub-path; arcs as "A(start)->(end)[l,t,r,b]cw|ccw".
std::string Dump(const TSvgPath &path) {
    // A path without sub-paths gives an empty text, a sub-path without segments gives "{}", and a
    // segment without points gives "[]". The expected texts below rely on these differences to
    // show how far a parse came.
    std::string out;
    for (int i = 0; i < path.Count(); ++i) {
        const TSvgSubPath *sp = path.GetPath(i);
        if (i)
            out += " ";
        out += "{";
        for (int k = 0; k < sp->Count(); ++k) {
            const TSvgPathSeg *seg = sp->GetSeg(k);
            if (k)
                out += " ";
            out += Letter(seg->SegType());
            out += "(" + Pt(seg->FirstPt()) + ")";
            if (seg->SegType() == stArc) {
                const TArcInfo &a = static_cast<const TSvgASegment *>(seg)->ArcInfo();
                // The rectangle bounds the whole ellipse, not the drawn part. The half circle from
                // (0,0) to (20,0) shows [0,-10,20,10] although its curve stays between y -10 and
                // 0.
                out += "->(" + Pt(a.endPos) + ")[" + Pt({a.rec.Left, a.rec.Top}) + "," +
                       Pt({a.rec.Right, a.rec.Bottom}) + "]" + (a.sweepClockW ? "cw" : "ccw");
                continue;
            }
            out += "[";
            for (size_t j = 0; j < seg->CtrlPts().size(); ++j)
                out += (j ? " " : "") + Pt(seg->CtrlPts()[j]);
            out += "]";
        }
        out += "}";
        if (sp->isClosed)
            out += "z";
    }
    return out;
}

std::string Parsed(const std::string &d) {
    TSvgPath p;
    p.Parse(d);
    return Dump(p);
}

void ExpectNear(const TRectD &a, const TRectD &b, double eps) {
    EXPECT_NEAR(a.Left, b.Left, eps);
    EXPECT_NEAR(a.Top, b.Top, eps);
    EXPECT_NEAR(a.Right, b.Right, eps);
    EXPECT_NEAR(a.Bottom, b.Bottom, eps);
}

} // namespace

TEST(SvgPathParse, Commands) {
    struct Case {
        const char *d;
        const char *dump;
    };
    // "L(0,0)[]" means that the command was accepted but none of its points could be read, whereas
    // an empty text means that no sub-path was made. In the case with two relative curves the
    // first ends at (4,4), and the second counts 1,0 2,0 3,0 from there, giving 5,4 6,4 7,4.
    const Case cases[] = {
        // Implicit commands after a move are lines.
        {"M10 10 20 20 30 30", "{L(10,10)[20,20 30,30]}"},
        {"m10 10 20 0", "{L(10,10)[30,10]}"},
        {"M0 0 L1 1 2 2", "{L(0,0)[1,1 2,2]}"},
        {"M0 0 L10 0 Z M5 5 L6 6", "{L(0,0)[10,0] Z(10,0)[0,0]}z {L(5,5)[6,6]}"},
        // After a close the next command starts at the first point.
        {"M1 1 L10 0 z l5 5", "{L(1,1)[10,0] Z(10,0)[1,1]}z {L(1,1)[6,6]}"},
        {"M10 10 Z", "{Z(10,10)[10,10]}z"},
        // Path data in error is read up to the error: it must start with a
        // moveto, and a command whose numbers do not read ends the path.
        {"Z", ""},
        {"L10 10 M0 0 L5 5", ""},
        {"M0 0 L1 1 2 x L5 5", "{L(0,0)[1,1]}"},
        {"M0 0 H1 2 V M4 4 L5 5", "{H(0,0)[1,0 2,0] V(2,0)[]}"},
        {"M10 10", ""},
        {"M1 2 H5 7 V3", "{H(1,2)[5,2 7,2] V(7,2)[7,3]}"},
        {"m1 2 h4 2 v-1", "{H(1,2)[5,2 7,2] V(7,2)[7,1]}"},
        {"M0 0 C1 1 2 2 3 3 4 4 5 5 6 6", "{C(0,0)[1,1 2,2 3,3 4,4 5,5 6,6]}"},
        // Relative points of one repetition share the current point at its start.
        {"m1 1 c1 1 2 2 3 3 1 0 2 0 3 0", "{C(1,1)[2,2 3,3 4,4 5,4 6,4 7,4]}"},
        {"M0 0 q1 1 2 0 s3 3 4 0 t1 1", "{Q(0,0)[1,1 2,0] S(2,0)[5,3 6,0] T(6,0)[7,1]}"},
        {"M0,0 L1e1,0", "{L(0,0)[10,0]}"},
        {"M0 0 L+5 0", "{L(0,0)[]}"},          // "+" ends the parse
        {"M1.5.5 L2-2", "{L(1.5,0.5)[2,-2]}"}, // numbers need no separators
        {"M0 0 C1 1 2 2 3", "{C(0,0)[]}"},     // a cut-off repetition is dropped
        {"M0 0 L1 1 X L2 2", "{L(0,0)[1,1]}"},
        {"M0 0,,1 1", ""},                        // at most one comma between numbers
        {"M 0 0 L 10em 5%", "{L(0,0)[10,0.05]}"}, // units are converted
        {"M0 0 L10 0 M", "{L(0,0)[10,0]}"},
        {"  ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(Parsed(c.d), c.dump);
    }
}

TEST(SvgPathParse, Arcs) {
    struct Case {
        const char *d;
        const char *dump;
    };
    // With a chord of 20 and radii of 10 the centre is (10,0), hence the rectangle [0,-10,20,10];
    // a radius of 1 grows to 10 and gives the same one. In "0120" the first two digits are the
    // flags 0 and 1, and 20 is the x of the end point.
    const Case cases[] = {
        {"M0,0 A10,10 0 0,1 20,0", "{A(0,0)->(20,0)[0,-10,20,10]cw}"},
        {"M0,0 A10,10 0 0,0 20,0", "{A(0,0)->(20,0)[0,-10,20,10]ccw}"},
        // Flags written without separators; a flag other than 0 or 1 is an
        // error that ends the path.
        {"M0 0a10 10 0 0120 0", "{A(0,0)->(20,0)[0,-10,20,10]cw}"},
        {"M0 0 A10 10 0 0 2 20 0", "{}"},
        {"M0 0 A10 10 0 0 1 20 0 10 10 0 2 1 40 0 L0 0", "{A(0,0)->(20,0)[0,-10,20,10]cw}"},
        // Radii too small for the chord grow until they span it.
        {"M0 0 A1 1 0 0 1 20 0", "{A(0,0)->(20,0)[0,-10,20,10]cw}"},
        {"M0 0 A-10 -10 0 0 1 20 0", "{A(0,0)->(20,0)[0,-10,20,10]cw}"},
        // One segment per repetition.
        {"M0 0 A10 10 0 0 1 20 0 10 10 0 0 1 40 0",
         "{A(0,0)->(20,0)[0,-10,20,10]cw A(20,0)->(40,0)[20,-10,40,10]cw}"},
        // No ellipse: no segment, the current point moves, the repetitions end.
        {"M0 0 A 0 10 0 0 1 20 0 L5 5", "{L(20,0)[5,5]}"},
        {"M0 0 A 10 10 0 0 1 0 0", "{}"},
        {"M0 0 A10 10 0 0 1", "{}"},
        {"M0 0 A10 10 0 0 x 20 0", "{}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(Parsed(c.d), c.dump);
    }
}

TEST(SvgPathSegments, ReflectedControlPoints) {
    TSvgPath p;
    p.Parse("M0 0 C0 10 10 10 10 0 S20 -10 20 0");
    TSvgSubPath *sp = p.GetPath(0);
    auto *s = static_cast<TSvgSSegment *>(sp->GetSeg(1));
    // The result is the point that is to be mirrored, here the last control point of the C
    // segment, and not its mirror image. Mirroring (10,10) at the start (10,0) gives (10,-10), the
    // first control point used below.
    EXPECT_EQ(s->ReflectedCtrlPt(), TPointD(10, 10));
    // The S piece is the cubic (10,0) (10,-10) (20,-10) (20,0).
    EXPECT_EQ(s->FlatPath(),
              FlattenCubicSpline(TPathD{{10, 0}, {10, -10}, {20, -10}, {20, 0}}, 0.25));

    p.Parse("M0 0 Q5 5 10 0 T20 0 T30 0");
    sp = p.GetPath(0);
    auto *t1 = static_cast<TSvgTSegment *>(sp->GetSeg(1));
    auto *t2 = static_cast<TSvgTSegment *>(sp->GetSeg(2));
    EXPECT_EQ(t1->ReflectedCtrlPt(), TPointD(5, 5));
    // Each T mirrors the control point before it at its own start: (5,5) at (10,0) gives (15,-5),
    // and that at (20,0) gives (25,5). An error in one link of the chain carries on into the next.
    EXPECT_EQ(t1->GetLastCtrlPt(), TPointD(15, -5));
    EXPECT_EQ(t2->ReflectedCtrlPt(), TPointD(15, -5));
    EXPECT_EQ(t2->GetLastCtrlPt(), TPointD(25, 5));

    // A chain inside one T segment follows every implicit control point.
    p.Parse("M0 0 Q5 5 10 0 T20 0 30 0");
    // Here both end points belong to one T segment, and the result must equal that of the two
    // separate T segments above.
    EXPECT_EQ(static_cast<TSvgCurvedSeg *>(p.GetPath(0)->GetSeg(1))->GetLastCtrlPt(),
              TPointD(25, 5));

    // After a segment of another kind there is nothing to reflect.
    p.Parse("M0 0 L10 0 S20 10 20 0 T30 0");
    sp = p.GetPath(0);
    // With nothing to mirror, the segment's own start is returned. That also holds for the T after
    // the S: a quadratic curve does not continue a cubic one.
    EXPECT_EQ(static_cast<TSvgSSegment *>(sp->GetSeg(1))->ReflectedCtrlPt(), TPointD(10, 0));
    EXPECT_EQ(static_cast<TSvgTSegment *>(sp->GetSeg(2))->ReflectedCtrlPt(), TPointD(20, 0));
}

TEST(SvgPathSegments, FlatteningFollowsTheLargestScale) {
    TSvgPath p;
    p.Parse("M0 0 L10 0 10 10 Z");
    // The closing segment adds the first point again at the end, so a closed triangle has four
    // points.
    EXPECT_EQ(p.GetPath(0)->GetFlattenedPath(1), (TPathD{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));

    p.Parse("M0,0 A10,10 0 0,1 20,0");
    TSvgSubPath *sp = p.GetPath(0);
    const TPathD coarse = sp->GetFlattenedPath(1);
    ASSERT_GE(coarse.size(), 3u);
    EXPECT_NEAR(coarse.front().X, 0, 1e-9);
    EXPECT_NEAR(coarse.back().X, 20, 1e-9);
    // Clockwise on screen from the left end: over the top (negative y).
    ExpectNear(BoundsOfPath(coarse), TRectD(0, -10, 20, 0), 1e-6);
    // A larger scale asks for more points. The sub-path keeps the largest scale it has been asked
    // for, so the later request for 0.5 returns the points made for 8.
    const TPathD fine = sp->GetFlattenedPath(8);
    EXPECT_GT(fine.size(), coarse.size());
    EXPECT_EQ(sp->GetFlattenedPath(0.5).size(), fine.size()); // never coarser again
    EXPECT_EQ(sp->PendingScale(), 8);
    ExpectNear(sp->GetBounds(), TRectD(0, -10, 20, 0), 1e-6);

    p.Parse("M0,0 A10,10 0 0,0 20,0");
    // Without the sweep flag the same chord takes the other half of the circle, below the chord
    // (positive y).
    ExpectNear(BoundsOfPath(p.GetPath(0)->GetFlattenedPath(1)), TRectD(0, 0, 20, 10), 1e-6);

    // Turned by 90 degrees, the long axis (rx 10) stands upright.
    p.Parse("M0 -10 A10 5 90 0 1 0 10");
    // The chord from (0,-10) to (0,10) is the full long axis, so the centre is (0,0). Clockwise
    // from the top, the curve passes on the right and reaches x = 5, the short radius.
    ExpectNear(BoundsOfPath(p.GetPath(0)->GetFlattenedPath(4)), TRectD(0, -10, 5, 10), 0.05);

    // Curves added later start at the sub-path's scale.
    p.Parse("M0 0 C0 10 10 10 10 0");
    sp = p.GetPath(0);
    // The small scale has to be asked for first. After a request for 16 both calls would return
    // the finer path, and the comparison below would fail.
    const size_t c1 = sp->GetFlattenedPath(1).size();
    const size_t c16 = sp->GetFlattenedPath(16).size();
    EXPECT_GT(c16, c1);
    auto *added =
        static_cast<TSvgCurvedSeg *>(sp->AddCSeg({10, 0}, {{10, -10}, {20, -10}, {20, 0}}));
    EXPECT_EQ(added->pendingScale, 16);
}

TEST(SvgPathSegments, AbsurdGeometryStaysBounded) {
    // Values near 1e308 are close to the largest double, so sums and differences of them can
    // overflow to infinity. Flattening must still end, with fewer than 200,000 points for a
    // sub-path.
    const char *cases[] = {
        "M0 0 C1e300 1e300 -1e300 1e300 1e300 -1e300 0 0",
        "M0 0 Q1e308 1e308 -1e308 0 T1e308 1e308",
        "M0 0 S1e200 -1e200 1e300 1e300",
        "M0 0 A1e14 1e14 0 0 1 1e14 0",
        "M0 0 A1e300 1e300 0 0 1 1e300 0",
        "M0 0 C0 1e9 1e9 1e9 1e9 0",
    };
    for (const char *d : cases) {
        SCOPED_TRACE(d);
        TSvgPath p;
        p.Parse(d);
        ASSERT_EQ(p.Count(), 1);
        // The scales rise because a sub-path does not return to a coarser one; in falling order
        // the smaller scales would not be tried.
        for (double scale : {1.0, 1e6, 1e300}) {
            EXPECT_LT(p.GetPath(0)->GetFlattenedPath(scale).size(), 200000u);
        }
        // Applied after the flattening, so the bound must also hold once the points have changed.
        // Coordinates of 1e300 times 1e10 exceed the range of a double.
        p.ScaleAndOffset(1e10, 7, 7);
        EXPECT_LT(p.GetPath(0)->GetFlattenedPath(1).size(), 200000u);
    }
}

TEST(SvgPathSegments, VertexPathsAndBounds) {
    TSvgPath p;
    p.Parse("M0 0 C1 1 2 2 3 3 L4 4 Q5 5 6 6");
    // The simple path keeps the start and the end point of each curve and drops the control
    // points: the C gives (3,3) and the Q gives (6,6).
    EXPECT_EQ(p.GetPath(0)->GetSimplePath(), (TPathD{{0, 0}, {3, 3}, {4, 4}, {6, 6}}));

    p.Parse("M0,0 A10,10 0 0,1 20,0");
    auto *arc = static_cast<TSvgASegment *>(p.GetPath(0)->GetSeg(0));
    // An arc's list holds its start, its end, the centre (10,0) and the points one radius below
    // and to the right of the centre. Unlike for curves, the simple path takes over the whole
    // list.
    EXPECT_EQ(arc->CtrlPts(), (TPathD{{0, 0}, {20, 0}, {10, 0}, {10, 10}, {20, 0}}));
    EXPECT_EQ(p.GetPath(0)->GetSimplePath(), (TPathD{{0, 0}, {20, 0}, {10, 0}, {10, 10}, {20, 0}}));
    // Angles are measured at the centre (10,0): the start lies to its left, at pi, and the end to
    // its right, at 0.
    EXPECT_NEAR(arc->GetStartAngle(), std::numbers::pi, 1e-12);
    EXPECT_NEAR(arc->GetEndAngle(), 0, 1e-12);

    struct Case {
        const char *d;
        TRectD ctrl;
    };
    // A straight line has no height or no width, so its bounds are widened by 0.5 on both sides: y
    // = 0 becomes -0.5 to 0.5. For curves the control points count, and several sub-paths are
    // joined into one rectangle.
    const Case cases[] = {
        {"M0 0 L10 0", {0, -0.5, 10, 0.5}},
        {"M5 1 V9", {4.5, 1, 5.5, 9}},
        {"M0 0 C0 10 10 10 10 0", {0, 0, 10, 10}},
        {"M1 1 L3 4 M-2 0 L0 0", {-2, 0, 3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        p.Parse(c.d);
        EXPECT_EQ(p.CtrlBounds(), c.ctrl);
    }
    p.Parse("M0 0 C0 10 10 10 10 0");
    // These bounds follow the curve itself. With both inner control points at y = 10 it peaks in
    // the middle at three quarters of that, 7.5, while the control bounds reach 10.
    ExpectNear(p.Bounds(), TRectD(0, 0, 10, 7.5), 0.05);
}

TEST(SvgPathText, StringDefinitions) {
    struct Case {
        const char *d;
        int prec;
        const char *absolute;
        const char *relative;
    };
    // A negative precision rounds to the left of the decimal point: at -2, 123 becomes 100 and
    // -456 becomes -500. A precision of 9 still writes four decimals. In the relative form the
    // moves stay absolute, and the points of a repetition count from that repetition's start.
    const Case cases[] = {
        {"M0 0 L10 0 Z M5 5 L6 6", 2, "M 0,0 L 10,0 Z M 5,5 L 6,6 ", "M 0,0 l 10,0 Z M 5,5 l 1,1 "},
        {"M1 2 H5 7 V3", 2, "M 1,2 H 5 7 V 3 ", "M 1,2 h 4 2 v 1 "},
        {"M1 1 C2 2 3 3 4 4 5 5 6 6 7 7", 2, "M 1,1 C 2,2 3,3 4,4 5,5 6,6 7,7 ",
         "M 1,1 c 1,1 2,2 3,3 1,1 2,2 3,3 "},
        {"M0 0 Q1 1 2 0 S3 3 4 0 T6 0", 2, "M 0,0 Q 1,1 2,0 S 3,3 4,0 T 6,0 ",
         "M 0,0 q 1,1 2,0 s 1,3 2,0 t 2,0 "},
        {"M10 0 A10 10 0 0 1 20 10", 2, "M 10,0 A 10,10 0 0 1 20,10 ",
         "M 10,0 a 10,10 0 0 1 10,10 "},
        {"M0.123456 -0.0001 L1.5 1", 2, "M 0.12,0 L 1.5,1 ", "M 0.12,0 l 1.38,1 "},
        {"M0.123456 0 L1 1", 9, "M 0.1235,0 L 1,1 ", "M 0.1235,0 l 0.8765,1 "},
        {"M123 -456 L1234 0", -2, "M 100,-500 L 1200,0 ", "M 100,-500 l 1100,500 "},
        {"M10", 2, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        TSvgPath p;
        p.Parse(c.d);
        EXPECT_EQ(p.GetStringDef(false, c.prec), c.absolute);
        EXPECT_EQ(p.GetStringDef(true, c.prec), c.relative);
    }
}

TEST(SvgPathText, WrittenPathsReadBackTheSame) {
    const char *cases[] = {
        "M0 0 C0 10 10 10 10 0 S20 -10 20 0 Z",
        "m5 5 q5 5 10 0 t10 0 10 0 h-30 v-10 z m40 0 l10 10",
        "M0 0 A10 5 1080 0 1 20 0", // rotation above 999 degrees
        "M10 0 A10 10 0 1 0 20 10",
        "M0 0 A30 50 -45 1 1 40 40",
    };
    for (const char *d : cases) {
        SCOPED_TRACE(d);
        for (bool relative : {false, true}) {
            TSvgPath a, b;
            a.Parse(d);
            const std::string text = a.GetStringDef(relative, 4);
            b.Parse(text);
            SCOPED_TRACE(text);
            // Writing the path that was read back must give the same text, so rounding to four
            // decimals does not drift when a path is saved again and again.
            EXPECT_EQ(b.GetStringDef(relative, 4), text);
            ASSERT_EQ(a.Count(), b.Count());
            for (int i = 0; i < a.Count(); ++i) {
                const TPathD pa = a.GetPath(i)->GetFlattenedPath(1);
                const TPathD pb = b.GetPath(i)->GetFlattenedPath(1);
                // Equal counts let the loop below index both paths with k. The points themselves
                // may differ by up to 1e-3, because the text holds rounded numbers.
                ASSERT_EQ(pa.size(), pb.size());
                for (size_t k = 0; k < pa.size(); ++k) {
                    EXPECT_NEAR(pa[k].X, pb[k].X, 1e-3);
                    EXPECT_NEAR(pa[k].Y, pb[k].Y, 1e-3);
                }
            }
        }
    }
}

TEST(SvgPathText, ScaleAndOffsetKeepsThePathText) {
    TSvgPath p;
    p.Parse("M1 2 L10 0 A5 5 0 0 1 20 0 H25 V5");
    const std::string before = p.GetStringDef(false, 3);
    p.ScaleAndOffset(2, 3, 4);
    // Points are scaled first and moved afterwards: (1,2) becomes (1 * 2 + 3, 2 * 2 + 4) = (5,8),
    // and the last point (25,5) becomes (53,14).
    EXPECT_EQ(p.GetPath(0)->GetFirstPt(), TPointD(5, 8));
    EXPECT_EQ(p.GetPath(0)->GetLastPt(), TPointD(53, 14));
    EXPECT_EQ(p.Scale(), 2);
    // The text is written in the original coordinates, so the scale and the offset must be taken
    // out again; the path remembers both for this.
    EXPECT_EQ(p.GetStringDef(false, 3), before);
    p.ScaleAndOffset(3, -1, 1);
    p.ScaleAndOffset(0, 2, 2); // a scale of 0 counts as 1
    EXPECT_EQ(p.Scale(), 6);
    // A later scale also multiplies the earlier offset. For x, 3 becomes 3 * 3 - 1 = 8, and the
    // last call adds 2, giving 10; y gives 15 in the same way.
    EXPECT_EQ(p.Offset(), TPointD(3 * 3 - 1 + 2, 4 * 3 + 1 + 2));
    EXPECT_EQ(p.GetStringDef(false, 3), before);
    const auto *arc = static_cast<const TSvgASegment *>(p.GetPath(0)->GetSeg(1));
    // An arc stores its start in its own data as well as in the segment, and scaling has to change
    // both alike.
    EXPECT_EQ(arc->ArcInfo().startPos, p.GetPath(0)->GetSeg(1)->FirstPt());
}

TEST(SvgPathObjects, MisuseRaisesTheDocumentedErrors) {
    TSvgPath p;
    p.Parse("M0 0 L1 1");
    // Fails when the call returns normally and compares the whole message, so changing the wording
    // of these errors breaks the test. An exception of another type is not caught here and fails
    // the test as well.
    auto expectMessage = [](auto &&call, const char *msg) {
        try {
            call();
            ADD_FAILURE() << "no error for " << msg;
        } catch (const EVexaError &e) {
            EXPECT_STREQ(e.what(), msg);
        }
    };
    expectMessage([&] { (void)p.GetPath(1); }, "TSvgPath.GetPath range error");
    expectMessage([&] { (void)p.GetPath(-1); }, "TSvgPath.GetPath range error");
    expectMessage([&] { (void)p.GetPath(0)->GetSeg(1); }, "TSvgSubPath.GetSeg range error");
    // Arcs and moves cannot be added through this general call, whatever the points.
    expectMessage([&] { (void)p.GetPath(0)->AddSeg(stArc, {}, {}); }, "TSvgSubPath.AddSeg error");
    expectMessage([&] { (void)p.GetPath(0)->AddSeg(stMove, {}, {}); }, "TSvgSubPath.AddSeg error");
}

TEST(SvgPathObjects, EditingSegmentsAndSubPaths) {
    TSvgPath p;
    p.Parse("M0 0 L1 1 C1 2 3 4 5 6 Z");
    TSvgSubPath *sp = p.GetPath(0);
    ASSERT_EQ(sp->Count(), 3);
    EXPECT_TRUE(sp->isClosed);
    EXPECT_TRUE(sp->DeleteLastSeg());
    // The closed state comes from the Z segment, so deleting that segment opens the sub-path
    // again.
    EXPECT_FALSE(sp->isClosed);
    TSvgPathSeg *c = sp->GetLastSeg();
    // A cubic repetition takes three points. One point is refused and leaves the segment as it
    // was, which the count of six after the next call confirms.
    EXPECT_FALSE(c->ExtendSeg({{7, 7}})); // not a whole repetition
    EXPECT_TRUE(c->ExtendSeg({{7, 7}, {8, 8}, {9, 9}}));
    EXPECT_EQ(c->CtrlPts().size(), 6u);
    EXPECT_EQ(sp->GetLastPt(), TPointD(9, 9));
    sp->Offset(1, -1);
    EXPECT_EQ(sp->GetFirstPt(), TPointD(1, -1));
    // The bounds include the segment's start: (1,1) moved by (1,-1) is (2,0), which sets the left
    // and the top edge, and the last point gives (10,8).
    EXPECT_EQ(c->GetCtrlBounds(), TRectD(2, 0, 10, 8));
    TSvgSubPath *extra = p.AddPath(4);
    EXPECT_EQ(p.Count(), 2);
    EXPECT_EQ(extra->GetFirstPt(), TPointD());
    EXPECT_EQ(extra->GetStringDef(false, 2), "");
    p.DeleteSubPath(extra);
    // A null pointer is accepted and removes nothing.
    p.DeleteSubPath(nullptr);
    EXPECT_EQ(p.Count(), 1);
    EXPECT_TRUE(sp->DeleteLastSeg());
    EXPECT_TRUE(sp->DeleteLastSeg());
    // The C and the L have just been removed, so the sub-path is empty, and deleting from it
    // reports false instead of raising an error.
    EXPECT_FALSE(sp->DeleteLastSeg());
}
