// Text decorations across the fonts of one line. Uses the fonts the set-up
// installs (fonts-cantarell, fonts-wqy-microhei).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/font_files.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {
namespace {

TEST(TextDecorations, AVerticalUnderlineRunsOnWhereAFallbackFontTakesOver) {
    for (const char *family : {"Cantarell", "WenQuanYi Micro Hei"})
        if (rastrel::SystemFontFiles().FindFamilyFaces(family).empty())
            GTEST_SKIP() << family << " is not installed";
    // The underline is the text's red; the span's glyphs are not painted. The
    // CJK characters come from a fallback font whose central baseline lies
    // 0.033 em lower.
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='400'>"
        "<text x='50' y='10' font-family='Cantarell' font-size='60' writing-mode='tb' "
        "text-decoration='underline' fill='red'><tspan fill='none'>AB&#x4E2D;&#x6587;CD</tspan>"
        "</text></svg>"));
    TPictura img(100, 400);
    reader.DrawImage(img, true);
    // Every row the underline passes holds it in the same columns.
    int first = -1, last = -1;
    double left = 0, right = 0;
    for (int y = 0; y < img.Height(); ++y) {
        int lo = -1, hi = -1;
        for (int x = 0; x < img.Width(); ++x) {
            const TColor32 c = img.GetPixel(x, y);
            if ((c >> 24) > 200 && ((c >> 16) & 255) > 200 && (c & 255) < 60) {
                lo = lo < 0 ? x : lo;
                hi = x;
            }
        }
        if (lo < 0)
            continue;
        if (first < 0) {
            first = y;
            left = lo;
            right = hi;
        }
        SCOPED_TRACE(y);
        EXPECT_EQ(y, last < 0 ? first : last + 1); // no gap
        EXPECT_NEAR(lo, left, 0.5);
        EXPECT_NEAR(hi, right, 0.5);
        last = y;
    }
    // It runs the length of the six characters.
    EXPECT_GT(last - first, 250);
}

} // namespace
} // namespace vexa
