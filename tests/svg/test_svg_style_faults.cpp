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

// Every property is inherited one way, along the drawing path; a value
// that is set, also the initial one, is set.
const TFaultCase kInheritCases[] = {
    {"an em under the font shorthand is the size the text takes",
     "<g style='font: 10px serif'><rect width='2em' height='2em'/></g>",
     "<rect width='20' height='20'/>"},
    {"an em under a relative font shorthand follows the parent",
     "<g font-size='8'><g style='font: 150% serif'><rect width='2em' height='1em'/></g></g>",
     "<rect width='24' height='12'/>"},
    {"caps and joins on a use reach the shape it draws",
     "<defs><path id='p' d='M10 30 L20 10 L30 30' fill='none' stroke='black' "
     "stroke-width='6'/></defs><use href='#p' stroke-linecap='round' stroke-linejoin='round'/>",
     "<path d='M10 30 L20 10 L30 30' fill='none' stroke='black' stroke-width='6' "
     "stroke-linecap='round' stroke-linejoin='round'/>"},
    {"an explicit miter join wins over an inherited round one",
     "<g stroke-linejoin='round'><path d='M10 30 L20 10 L30 30' fill='none' stroke='black' "
     "stroke-width='6' stroke-linejoin='miter'/></g>",
     "<path d='M10 30 L20 10 L30 30' fill='none' stroke='black' stroke-width='6'/>"},
    {"an explicit butt cap wins over an inherited round one",
     "<g stroke-linecap='round'><path d='M10 20 L30 20' stroke='black' stroke-width='6' "
     "stroke-linecap='butt'/></g>",
     "<path d='M10 20 L30 20' stroke='black' stroke-width='6'/>"},
    {"inherit passes a stop colour down a chain of inherits",
     "<g stop-color='red'><linearGradient id='g' stop-color='inherit'>"
     "<stop stop-color='inherit'/></linearGradient></g>"
     "<rect width='20' height='20' fill='url(#g)'/>",
     "<rect width='20' height='20' fill='red'/>"},
    {"an explicit nonzero rule wins over an inherited evenodd one",
     "<g fill-rule='evenodd'><path d='M5 5 H35 V35 H5 Z M10 10 H30 V30 H10 Z' "
     "fill-rule='nonzero'/></g>",
     "<path d='M5 5 H35 V35 H5 Z M10 10 H30 V30 H10 Z'/>"},
};

// href wins over xlink:href for every element that links, whichever comes
// first.
const TFaultCase kLinkCases[] = {
    {"a tref takes href over xlink:href",
     "<defs><text id='a'>AB</text><text id='b'>WW</text></defs>"
     "<text x='2' y='30' font-size='20'><tref xlink:href='#b' href='#a'/></text>",
     "<text x='2' y='30' font-size='20'>AB</text>"},
    {"a use takes href over xlink:href",
     "<defs><rect id='a' width='20' height='20'/><circle id='b' cx='20' cy='20' r='20'/></defs>"
     "<use href='#a' xlink:href='#b'/>",
     "<rect width='20' height='20'/>"},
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
INSTANTIATE_TEST_SUITE_P(Inherit, StyleFaults, testing::ValuesIn(kInheritCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Links, StyleFaults, testing::ValuesIn(kLinkCases), CaseName);

} // namespace
