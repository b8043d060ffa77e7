#include <gtest/gtest.h>

#include <climits>

#include "platform/bitmap.h"

using namespace rastrel;

// Every rectangle is clipped to the bitmap; one that lies wholly outside, or
// is empty after clipping, writes nothing (it used to run std::fill past the
// row).
TEST(Bitmap32, FillRectClipsAndWritesNothingOutside) {
    struct {
        int l, t, r, b;
        int filled; // pixels of the 4 x 3 bitmap that take the colour
    } cases[] = {
        {1, 1, 3, 2, 2},
        {-5, -5, 100, 100, 12},
        {10, 0, 20, 3, 0},     // right of the bitmap
        {-10, -10, -5, -5, 0}, // above and left
        {0, 5, 4, 9, 0},       // below
        {3, 0, 1, 3, 0},       // reversed
        {2, 1, 2, 3, 0},       // empty
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 12},
        {INT_MAX, 0, INT_MIN, 3, 0},
    };
    for (const auto &c : cases) {
        TBitmap32 bmp(4, 3);
        bmp.FillRect(c.l, c.t, c.r, c.b, 0xFF112233);
        int filled = 0;
        for (uint32_t p : bmp.Pixels())
            filled += p == 0xFF112233;
        EXPECT_EQ(filled, c.filled) << c.l << "," << c.t << "," << c.r << "," << c.b;
        EXPECT_EQ(bmp.Pixels().size(), 12u);
    }
}
