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

/// `primitive` as the last of a filter over a 40 x 40 picture of a circle
/// and a square partly behind it; "%" in it stands for its subregion
/// attributes.
TPictura Cut(std::string primitive, const std::string &subregion) {
    primitive.replace(primitive.find('%'), 1, subregion);
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 40'>"
        "<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='40' height='40'>"
        "<feFlood flood-color='#3080FF' flood-opacity='0.6' x='4' y='20' width='30' height='16' "
        "result='flood'/>" +
        primitive +
        "</filter><g filter='url(#f)'><rect x='18' y='2' width='20' height='20' fill='#20A040'/>"
        "<circle cx='14' cy='16' r='10' fill='#E04010' opacity='0.8'/></g></svg>"));
    TPictura img(40, 40);
    reader.DrawImage(img, true);
    return img;
}

class SubregionCuts : public testing::TestWithParam<const char *> {};

// A subregion only cuts a primitive's result: inside it every pixel is the
// one the primitive makes over the whole region, outside everything is
// transparent; this holds for subregions that cut the input's rows or
// columns as well.
TEST_P(SubregionCuts, KeepsThePixelsInsideAndClearsTheRest) {
    const TPictura whole = Cut(GetParam(), " x='0' y='0' width='40' height='40' ");
    ASSERT_GT(whole.Width(), 0);
    for (const TRect &cut : {TRect{6, 3, 30, 19}, TRect{0, 14, 40, 27}, TRect{21, 0, 29, 40}}) {
        const std::string attrs =
            " x='" + std::to_string(cut.Left) + "' y='" + std::to_string(cut.Top) + "' width='" +
            std::to_string(cut.Width()) + "' height='" + std::to_string(cut.Height()) + "' ";
        const TPictura part = Cut(GetParam(), attrs);
        SCOPED_TRACE(attrs);
        int inside = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const bool in = x >= cut.Left && x < cut.Right && y >= cut.Top && y < cut.Bottom;
                ASSERT_EQ(part.GetPixel(x, y), in ? whole.GetPixel(x, y) : 0u)
                    << "at " << x << ", " << y;
                inside += in && whole.GetPixel(x, y) != 0;
            }
        EXPECT_GT(inside, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Primitives, SubregionCuts,
    testing::Values("<feGaussianBlur in='SourceGraphic' stdDeviation='3' % />",
                    "<feGaussianBlur in='SourceGraphic' stdDeviation='0 4' % />",
                    "<feGaussianBlur in='SourceGraphic' stdDeviation='5 0' % />",
                    "<feGaussianBlur in='flood' stdDeviation='1.5' % />",
                    "<feOffset in='SourceGraphic' dx='7' dy='-5' % />",
                    "<feDropShadow in='SourceGraphic' dx='3' dy='4' stdDeviation='2' % />",
                    "<feColorMatrix in='SourceGraphic' type='hueRotate' values='90' % />",
                    "<feColorMatrix in='SourceGraphic' type='matrix' "
                    "values='0 0 0 0 0.5 0 1 0 0 0 0 0 1 0 0 0 0 0 0.5 0.25' % />",
                    "<feComponentTransfer in='SourceGraphic' % ><feFuncA type='table' "
                    "tableValues='0.2 1'/><feFuncR type='discrete' tableValues='0 0.5 1'/>"
                    "</feComponentTransfer>",
                    "<feComposite in='SourceGraphic' in2='flood' operator='xor' % />",
                    "<feComposite in='SourceGraphic' in2='flood' operator='arithmetic' k1='0.5' "
                    "k2='0.3' k3='0.4' k4='0.1' % />",
                    "<feBlend in='SourceGraphic' in2='flood' mode='multiply' % />",
                    "<feMerge % ><feMergeNode in='flood'/><feMergeNode in='SourceGraphic'/>"
                    "</feMerge>",
                    "<feFlood flood-color='gold' % />",
                    "<feMorphology in='SourceGraphic' radius='2' operator='dilate' % />"));

} // namespace
} // namespace vexa
