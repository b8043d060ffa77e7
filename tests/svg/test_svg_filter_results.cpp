// A filter's results as later primitives read them: named results read
// again after other primitives ran, inputs read twice, primitives that pass
// their input on, subregions that cut a result another primitive still
// reads, and colour-space copies. Each result must be what its primitive
// made, however the run shares, hands on or drops the images.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "svg/vexa_svg_reader.h"

namespace vexa {
namespace {

/// `primitives` as a filter over a 10 x 10 region on a red rectangle that
/// covers the left half; the picture is 10 x 10.
TPictura Filtered(const std::string &primitives) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
        "<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='10' height='10'>" +
        primitives +
        "</filter><rect width='5' height='10' fill='#FF0000' filter='url(#f)'/></svg>"));
    TPictura img(10, 10);
    reader.DrawImage(img, true);
    return img;
}

// A colour matrix that makes every pixel red, keeping alpha.
constexpr const char *kToRed = "type='matrix' values='0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0'";
constexpr const char *kLeftHalf = "x='0' y='0' width='5' height='10'";

struct ResultCase {
    const char *what;
    std::string primitives;
    TColor32 left, right; ///< the pixels at (2, 5) and (7, 5)
};

void PrintTo(const ResultCase &c, std::ostream *os) {
    *os << c.what;
}

class FilterResults : public testing::TestWithParam<ResultCase> {};

TEST_P(FilterResults, EachResultIsWhatItsPrimitiveMade) {
    const ResultCase &c = GetParam();
    const TPictura img = Filtered(c.primitives);
    EXPECT_EQ(img.GetPixel(2, 5), c.left) << std::hex << img.GetPixel(2, 5);
    EXPECT_EQ(img.GetPixel(7, 5), c.right) << std::hex << img.GetPixel(7, 5);
}

/// The cases of a primitive that passes its input on unchanged (`prim`, on
/// the input "blue") but cuts it to the left half: the result it shares
/// with "blue" must not cut "blue" itself.
ResultCase PassingOn(const char *what, const std::string &prim) {
    return {what,
            "<feFlood flood-color='#0000FF' result='blue'/>" + prim +
                "<feComposite in='blue' in2='cut' operator='out'/>",
            0, 0xFF0000FF};
}

INSTANTIATE_TEST_SUITE_P(
    Run, FilterResults,
    testing::Values(
        // The colour matrix reads the flood last but one: it changes a copy.
        ResultCase{"an in-place primitive on a result read again later",
                   std::string("<feFlood flood-color='#0000FF' result='blue'/><feColorMatrix ") +
                       kToRed + " " + kLeftHalf +
                       " result='red'/><feMerge><feMergeNode in='blue'/>"
                       "<feMergeNode in='red'/></feMerge>",
                   0xFFFF0000, 0xFF0000FF},
        ResultCase{"a result read twice by one primitive, then changed by its last reader",
                   std::string("<feFlood flood-color='#0000FF' ") + kLeftHalf +
                       " result='a'/><feComposite in='a' in2='a' operator='arithmetic' "
                       "k2='0.5' k3='0.5' result='same'/><feComponentTransfer in='a'>"
                       "<feFuncG type='linear' intercept='1'/></feComponentTransfer>"
                       "<feMerge><feMergeNode in='same'/><feMergeNode/></feMerge>",
                   0xFF00FFFF, 0},
        // The source's alpha is made after the source's last reader ran.
        ResultCase{"the source alpha read after the source",
                   std::string("<feColorMatrix in='SourceGraphic' type='matrix' "
                               "values='0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 1 0' result='green'/>"
                               "<feOffset in='SourceAlpha' dx='5'/>"
                               "<feMerge><feMergeNode in='green'/><feMergeNode/></feMerge>"),
                   0xFF00FF00, 0xFF000000},
        ResultCase{"a name given twice reads the later result",
                   std::string("<feFlood flood-color='#0000FF' result='x'/><feFlood "
                               "flood-color='#FF0000' ") +
                       kLeftHalf +
                       " result='x'/><feFlood flood-color='#00FF00' result='other'/>"
                       "<feMerge><feMergeNode in='x'/></feMerge>",
                   0xFFFF0000, 0},
        // Read in linear RGB by two primitives, the second taking the
        // converted image: the output is converted back once.
        ResultCase{"a colour-space copy read twice",
                   "<feFlood flood-color='#808080' result='a'/><feOffset in='a' dx='0' "
                   "result='o'/><feComponentTransfer in='a'><feFuncA type='identity'/>"
                   "</feComponentTransfer><feComposite in2='o' operator='in'/>",
                   0xFF808080, 0xFF808080},
        PassingOn("a colour matrix without values",
                  std::string("<feColorMatrix in='blue' ") + kLeftHalf + " result='cut'/>"),
        PassingOn("a blur of no deviation",
                  std::string("<feGaussianBlur in='blue' stdDeviation='0' ") + kLeftHalf +
                      " result='cut'/>"),
        PassingOn("a morphology of negative radius",
                  std::string("<feMorphology in='blue' radius='-1' ") + kLeftHalf +
                      " result='cut'/>"),
        // The last result is the output: shared with "blue", it is
        // converted to sRGB without changing "blue" for the merge before.
        ResultCase{"the output shared with a named result",
                   std::string("<feFlood flood-color='#808080' result='blue'/><feMerge "
                               "result='m'><feMergeNode in='blue'/></feMerge>"
                               "<feColorMatrix in='m' color-interpolation-filters='linearRGB'/>"),
                   0xFF808080, 0xFF808080}),
    [](const testing::TestParamInfo<ResultCase> &param) {
        std::string name;
        for (const char *p = param.param.what; *p; ++p)
            name += std::isalnum(uint8_t(*p)) ? *p : '_';
        return name;
    });

} // namespace
} // namespace vexa
