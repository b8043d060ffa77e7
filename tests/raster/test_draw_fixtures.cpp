// Small fixtures with exact expected pixels (tests/raster/data), kept where a
// picture check showed something worth pinning down.
#include "raster/vexa_draw.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vexa;

namespace {

/// Reads "rule <name>" sections of whitespace-separated alpha rows; '#' lines
/// are comments.
std::map<std::string, std::vector<std::vector<int>>> ReadAlphaFixture(const std::string &file) {
    std::map<std::string, std::vector<std::vector<int>>> out;
    // A file that can't be opened yields no lines and so an empty map, which the caller's section
    // count then catches.
    std::ifstream in(std::string(RASTREL_TEST_DATA_DIR) + "/" + file);
    std::string line, rule;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("rule ", 0) == 0) {
            rule = line.substr(5);
            continue;
        }
        std::istringstream row(line);
        std::vector<int> values;
        for (int v; row >> v;)
            values.push_back(v);
        // The section is created by its first row, so a rule line with no rows below it leaves no
        // entry, and rows ahead of any rule line collect under the empty name.
        out[rule].push_back(values);
    }
    return out;
}

} // namespace

TEST(Fixtures, LeftBorderShallowEdge) {
    const auto fixture = ReadAlphaFixture("left_border_shallow_edge.txt");
    ASSERT_EQ(fixture.size(), 2u);
    // The top edge climbs 0.05 per column, from y = 5.5 at x = 0 to 5.9 at x = 8, so inside the
    // picture it crosses row 5 only, while both its ends lie far outside.
    const TPathsD poly{{{-100, 0.5}, {100, 10.5}, {100, 12}, {-100, 12}}};
    for (const auto &[name, rows] : fixture) {
        SCOPED_TRACE(name);
        TPictura img(8, 12);
        // Any section name other than "evenodd" is drawn as non-zero.
        FillPaths(img, poly, name == "evenodd" ? frEvenOdd : frNonZero, clBlack32);
        // The size checks must be fatal, since the loops index the rows by picture coordinates.
        ASSERT_EQ(rows.size(), 12u);
        for (int y = 0; y < 12; ++y) {
            ASSERT_EQ(rows[y].size(), 8u);
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(static_cast<int>(img.GetPixel(x, y) >> 24), rows[y][x]) << x << "," << y;
        }
    }
}
