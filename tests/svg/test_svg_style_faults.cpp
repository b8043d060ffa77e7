// Documents that once drew wrongly because names, units or inherited
// properties were resolved in more than one way; each is drawn beside a
// plain document that says what it must look like, and the pixels compared.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "raster/vexa.h"
#include "svg/vexa_svg_reader.h"

using namespace vexa;

namespace {

constexpr int kSize = 40;

TPictura Draw(const std::string &body) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' "
                                      "xmlns:xlink='http://www.w3.org/1999/xlink' "
                                      "width='40' height='40'>" +
                                      body + "</svg>"));
    TPictura img(kSize, kSize);
    reader.DrawImage(img, true);
    return img;
}

struct TFaultCase {
    const char *name;
    const char *document; ///< the body of the document that once drew wrongly
    const char *expected; ///< a body that draws what it must draw
};

// Attribute names that share the 32-bit name hash of "fill" and of "href"
// (found by search): unknown names, however they hash.
const TFaultCase kNameCases[] = {
    {"an element name in upper case is no element", "<RECT width='20' height='20' fill='red'/>",
     ""},
    {"an attribute name in upper case is no property", "<rect width='20' height='20' FILL='red'/>",
     "<rect width='20' height='20'/>"},
    {"a CSS property name is matched without case",
     "<rect width='20' height='20' style='FILL: red'/>",
     "<rect width='20' height='20' fill='red'/>"},
    {"a style sheet property name is matched without case",
     "<style>rect { Fill: red }</style><rect width='20' height='20'/>",
     "<rect width='20' height='20' fill='red'/>"},
    {"a name that hashes as fill does not paint", "<rect width='20' height='20' qeqykrfe='red'/>",
     "<rect width='20' height='20'/>"},
    {"a name that hashes as href links nothing",
     "<rect id='r' width='20' height='20' fill='red'/><use qvrlrela='#r' x='20' y='20'/>",
     "<rect id='r' width='20' height='20' fill='red'/>"},
    {"a name that hashes as href loads no picture",
     "<image width='20' height='20' qvrlrela='data:image/svg+xml,%3Csvg "
     "xmlns=%22http://www.w3.org/2000/svg%22 width=%2210%22 height=%2210%22%3E%3Crect "
     "width=%2210%22 height=%2210%22 fill=%22red%22/%3E%3C/svg%3E'/>",
     ""},
};

// Lengths are in the units of their element's content, never fractions
// guessed from the size of a number.
const TFaultCase kUnitCases[] = {
    {"a mask with its default region written out keeps its small content",
     "<mask id='m' x='-10%' y='-10%' width='120%' height='120%'>"
     "<rect width='1' height='1' fill='white'/></mask>"
     "<rect width='40' height='40' fill='red' mask='url(#m)'/>",
     "<rect width='1' height='1' fill='red'/>"},
    {"a symbol of a percentage size keeps small numbers as lengths",
     "<symbol id='s' width='50%' height='50%'><rect width='1' height='1' fill='red'/></symbol>"
     "<use href='#s'/>",
     "<rect width='1' height='1' fill='red'/>"},
};

void PrintTo(const TFaultCase &c, std::ostream *os) {
    *os << c.name;
}

class StyleFaults : public testing::TestWithParam<TFaultCase> {};

TEST_P(StyleFaults, DrawsAsThePlainDocument) {
    const TFaultCase &c = GetParam();
    const TPictura drawn = Draw(c.document);
    const TPictura expected = Draw(c.expected);
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            differing += drawn.GetPixel(x, y) != expected.GetPixel(x, y);
    EXPECT_EQ(differing, 0) << c.name;
}

std::string CaseName(const testing::TestParamInfo<TFaultCase> &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Names, StyleFaults, testing::ValuesIn(kNameCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Units, StyleFaults, testing::ValuesIn(kUnitCases), CaseName);

} // namespace
