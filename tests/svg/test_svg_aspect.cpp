// Fitting a view box into a viewport by "preserveAspectRatio".
#include <gtest/gtest.h>

#include "svg/vexa_svg_aspect.h"

namespace vexa {
namespace {

TEST(SvgAspect, ParsesAlignmentsAndFallsBackToTheDefault) {
    struct Case {
        const char *text;
        bool none, slice;
        TAspectAlign x, y;
    };
    // A text that is rejected loses all of its parts: "xMinYMid slice extra" yields neither xMin
    // nor slice, and "xMinYMin cover" drops its valid alignment too. With "none" the alignments
    // stay at aaMid.
    const Case cases[] = {
        {"", false, false, aaMid, aaMid},
        {"xMinYMax", false, false, aaMin, aaMax},
        {"xMaxYMin slice", false, true, aaMax, aaMin},
        {"  defer xMidYMin   meet ", false, false, aaMid, aaMin},
        {"none", true, false, aaMid, aaMid},
        {"xMinYMid slice extra", false, false, aaMid, aaMid}, // trailing junk: default
        {"xminymin", false, false, aaMid, aaMid},             // names are case-sensitive
        {"xMinYMin cover", false, false, aaMid, aaMid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const TPreserveAspect par = ParsePreserveAspectRatio(c.text);
        EXPECT_EQ(par.none, c.none);
        EXPECT_EQ(par.slice, c.slice);
        EXPECT_EQ(par.alignX, c.x);
        EXPECT_EQ(par.alignY, c.y);
    }
}

TEST(SvgAspect, FitsViewBoxIntoViewport) {
    // A 100 x 50 view box starting at (10, 20) into a 200 x 200 viewport at (5, 5).
    const TRectWH vb{10, 20, 100, 50};
    // Edges, not a size: TRectD takes left, top, right, bottom, while the view box above is given
    // as origin and size.
    const TRectD vp{5, 5, 205, 205};
    struct Case {
        const char *par;
        double sx, sy, tx, ty;
    };
    // The axis ratios are 200/100 = 2 and 200/50 = 4. Meet takes the smaller, leaving 200 - 100 =
    // 100 spare in height, so yMid adds 50. Slice takes the larger, overflowing the width by 400 -
    // 200 = 200, so xMid subtracts 100. The last term removes the scaled origin, 10 or 20 times
    // the scale.
    const Case cases[] = {
        {"xMinYMin", 2, 2, 5 - 20, 5 - 40},
        {"xMidYMid", 2, 2, 5 - 20, 5 + 50 - 40},
        {"xMaxYMax meet", 2, 2, 5 - 20, 5 + 100 - 40},
        {"xMinYMin slice", 4, 4, 5 - 40, 5 - 80},
        {"xMidYMid slice", 4, 4, 5 - 100 - 40, 5 - 80},
        {"xMaxYMax slice", 4, 4, 5 - 200 - 40, 5 - 80},
        {"none", 2, 4, 5 - 20, 5 - 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.par);
        const TMatrixD m = ViewBoxToViewportMatrix(vb, vp, ParsePreserveAspectRatio(c.par));
        EXPECT_DOUBLE_EQ(m[0][0], c.sx);
        EXPECT_DOUBLE_EQ(m[1][1], c.sy);
        // Translation applies after scaling: for "xMinYMin", x = 10 maps to 10 * 2 - 15 = 5, the
        // viewport's left edge.
        EXPECT_DOUBLE_EQ(m[2][0], c.tx);
        EXPECT_DOUBLE_EQ(m[2][1], c.ty);
        EXPECT_EQ(m[0][1], 0);
        EXPECT_EQ(m[1][0], 0);
    }
}

TEST(SvgAspect, EmptyViewBoxOrViewportOnlyTranslates) {
    // One zero width is enough, in the box here and in the viewport below (3 to 3); the scale
    // stays 1 on both axes.
    const TMatrixD a = ViewBoxToViewportMatrix({0, 0, 0, 10}, {3, 4, 13, 14}, {});
    const TMatrixD b = ViewBoxToViewportMatrix({0, 0, 10, 10}, {3, 4, 3, 14}, {});
    for (const TMatrixD &m : {a, b}) {
        EXPECT_EQ(m[0][0], 1);
        EXPECT_EQ(m[1][1], 1);
        EXPECT_EQ(m[2][0], 3);
        EXPECT_EQ(m[2][1], 4);
    }
}

} // namespace
} // namespace vexa
