// Path data: parsing of every command, reflection of S and T, flattening at
// the scale asked for, and vertex paths.
#include <gtest/gtest.h>

#include <cmath>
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
    std::string out;
    for (size_t i = 0; i < path.subPaths.size(); ++i) {
        const TSvgSubPath *sp = &path.subPaths[i];
        if (i)
            out += " ";
        out += "{";
        for (size_t k = 0; k < sp->segs.size(); ++k) {
            const TSvgPathSeg *seg = &sp->segs[k];
            if (k)
                out += " ";
            out += Letter(seg->type);
            out += "(" + Pt(seg->firstPt) + ")";
            if (seg->type == stArc) {
                const TArcInfo &a = seg->arc;
                out += "->(" + Pt(a.endPos) + ")[" + Pt({a.rec.Left, a.rec.Top}) + "," +
                       Pt({a.rec.Right, a.rec.Bottom}) + "]" + (a.sweepClockW ? "cw" : "ccw");
                continue;
            }
            out += "[";
            for (size_t j = 0; j < seg->ctrlPts.size(); ++j)
                out += (j ? " " : "") + Pt(seg->ctrlPts[j]);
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
    const TSvgSubPath *sp = &p.subPaths[0];
    EXPECT_EQ(sp->ReflectedCtrlPt(1), TPointD(10, 10));
    // The S piece is the cubic (10,0) (10,-10) (20,-10) (20,0).
    EXPECT_EQ(sp->FlattenSeg(1, 1),
              FlattenCubicSpline(TPathD{{10, 0}, {10, -10}, {20, -10}, {20, 0}}, 0.25));

    p.Parse("M0 0 Q5 5 10 0 T20 0 T30 0");
    sp = &p.subPaths[0];
    EXPECT_EQ(sp->ReflectedCtrlPt(1), TPointD(5, 5));
    EXPECT_EQ(sp->LastCtrlPt(1), TPointD(15, -5));
    EXPECT_EQ(sp->ReflectedCtrlPt(2), TPointD(15, -5));
    EXPECT_EQ(sp->LastCtrlPt(2), TPointD(25, 5));

    // A chain inside one T segment follows every implicit control point.
    p.Parse("M0 0 Q5 5 10 0 T20 0 30 0");
    EXPECT_EQ(p.subPaths[0].LastCtrlPt(1), TPointD(25, 5));

    // After a segment of another kind there is nothing to reflect.
    p.Parse("M0 0 L10 0 S20 10 20 0 T30 0");
    sp = &p.subPaths[0];
    EXPECT_EQ(sp->ReflectedCtrlPt(1), TPointD(10, 0));
    EXPECT_EQ(sp->ReflectedCtrlPt(2), TPointD(20, 0));
}

TEST(SvgPathSegments, FlatteningFollowsTheScaleAskedForOnly) {
    TSvgPath p;
    p.Parse("M0 0 L10 0 10 10 Z");
    EXPECT_EQ(p.subPaths[0].Flatten(1), (TPathD{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));

    p.Parse("M0,0 A10,10 0 0,1 20,0");
    const TSvgSubPath &sp = p.subPaths[0];
    const TPathD coarse = sp.Flatten(1);
    ASSERT_GE(coarse.size(), 3u);
    EXPECT_NEAR(coarse.front().X, 0, 1e-9);
    EXPECT_NEAR(coarse.back().X, 20, 1e-9);
    // Clockwise on screen from the left end: over the top (negative y).
    ExpectNear(BoundsOfPath(coarse), TRectD(0, -10, 20, 0), 1e-6);
    const TPathD fine = sp.Flatten(8);
    EXPECT_GT(fine.size(), coarse.size());
    // A finer flattening asked for once leaves the next coarse one as it was.
    EXPECT_EQ(sp.Flatten(1), coarse);
    EXPECT_EQ(sp.Flatten(0), coarse); // no usable scale: 1

    p.Parse("M0,0 A10,10 0 0,0 20,0");
    ExpectNear(BoundsOfPath(p.subPaths[0].Flatten(1)), TRectD(0, 0, 20, 10), 1e-6);

    // Turned by 90 degrees, the long axis (rx 10) stands upright.
    p.Parse("M0 -10 A10 5 90 0 1 0 10");
    ExpectNear(BoundsOfPath(p.subPaths[0].Flatten(4)), TRectD(0, -10, 5, 10), 0.05);

    p.Parse("M0 0 C0 10 10 10 10 0");
    EXPECT_GT(p.subPaths[0].Flatten(16).size(), p.subPaths[0].Flatten(1).size());
}

TEST(SvgPathSegments, AbsurdGeometryStaysBounded) {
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
        for (double scale : {1.0, 1e6, 1e300})
            EXPECT_LT(p.subPaths[0].Flatten(scale).size(), 200000u);
    }
}

TEST(SvgPathSegments, VertexPaths) {
    TSvgPath p;
    p.Parse("M0 0 C1 1 2 2 3 3 L4 4 Q5 5 6 6");
    EXPECT_EQ(p.subPaths[0].VertexPath(), (TPathD{{0, 0}, {3, 3}, {4, 4}, {6, 6}}));

    p.Parse("M0,0 A10,10 0 0,1 20,0");
    EXPECT_EQ(p.subPaths[0].segs[0].ctrlPts, (TPathD{{0, 0}, {20, 0}, {10, 0}, {10, 10}, {20, 0}}));
    EXPECT_EQ(p.subPaths[0].VertexPath(), (TPathD{{0, 0}, {20, 0}, {10, 0}, {10, 10}, {20, 0}}));
}
