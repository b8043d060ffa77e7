// Style sheets: the selector table, the sheet reader and how rules join an
// element's attributes while tags are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svg/vexa_svg_core.h"

using namespace vexa;

namespace {

// "selector{style}" for every rule, in insertion order.
std::vector<std::string> Rules(const TClassStylesList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Item(i).Name + "{" + list.Item(i).Style + "}");
    return out;
}

std::vector<std::string> AttribList(const TXmlEl& el) {
    std::vector<std::string> out;
    for (const auto& a : el.attribs) out.push_back(a->name + "=" + a->value);
    return out;
}

}  // namespace

TEST(SvgStyleSheet, SimpleSelectors) {
    using V = std::vector<std::string>;
    struct Case {
        const char* sheet;
        V rules;
    };
    const Case cases[] = {
        {".a, .b { fill: red }", V{".a{fill: red}", ".b{fill: red}"}},
        {".a{fill:red} .a{stroke:blue}", V{".a{fill:red;stroke:blue}"}},
        {".a{fill:red;} .a{stroke:blue}", V{".a{fill:red;stroke:blue}"}},
        {".A{fill:red}", V{".a{fill:red}"}},
        {"#Id1 { opacity: .5 } Rect{fill:none}", V{"#id1{opacity: .5}", "rect{fill:none}"}},
        {"/* note */ circle { fill: blue }", V{"circle{fill: blue}"}},
        {"<![CDATA[ .c{fill:red} ]]>", V{".c{fill:red}"}},
        {".e { } .f{x:1}", V{".f{x:1}"}},                     // an empty body adds nothing
        {".g{fill:red} g rect { fill: red } .h{x:1}", V{".g{fill:red}"}},  // combinator stops
        {"rect.big { fill: red }", V{}},                      // a joined class stops
        {"* { fill: red }", V{}},
        {"@media print { .x{} }", V{}},
        {".i{fill:red} .j{stroke:blue", V{".i{fill:red}"}},  // unclosed rule dropped
        {".k{a:/* } */b}", V{".k{a:/*}"}},                   // the body runs to the first }
        {"", V{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        TClassStylesList list;
        list.AddAppendStyle(".old", "x:1");  // every sheet replaces earlier rules
        ParseStyleSheet(c.sheet, list);
        EXPECT_EQ(Rules(list), c.rules);
    }
}

TEST(SvgStyleSheet, TableGrowsAndFindsEveryName) {
    TClassStylesList list;
    EXPECT_EQ(list.GetStyle(".a"), "");
    list.Preallocate(2);  // below 3: nothing
    for (int i = 0; i < 300; ++i) list.AddAppendStyle(".c" + std::to_string(i), std::to_string(i));
    list.Preallocate(50);
    for (int i = 0; i < 300; ++i) list.AddAppendStyle(".C" + std::to_string(i), "x");
    EXPECT_EQ(list.Count(), 300);
    for (int i = 0; i < 300; i += 37) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.GetStyle(".c" + std::to_string(i)), std::to_string(i) + ";x");
    }
    EXPECT_EQ(list.GetStyle(".c300"), "");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetStyle(".c1"), "");
}

TEST(SvgStyleSheet, StyleAttributeDeclarations) {
    struct Case {
        const char* style;
        std::vector<std::string> attribs;
    };
    const Case cases[] = {
        {"fill:red; stroke : blue ;", {"fill=red", "stroke=blue"}},
        {"/*a*/ fill /*b*/: url(#g) !important", {"fill=url(#g) !important"}},
        {"-inkscape-font:'A B';x:1", {"-inkscape-font='A B'", "x=1"}},
        {"fill:", {}},
        {"fill red; stroke:blue", {}},     // a missing colon ends the list
        {"1fill:red", {}},                 // names start with a letter
        {"a:;b:2", {"a=", "b=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        TXmlEl el(nullptr);
        el.ParseStyleAttribute(c.style);
        EXPECT_EQ(AttribList(el), c.attribs);
        for (const auto& a : el.attribs) EXPECT_EQ(a->hash, GetHash(a->name));
    }
}

TEST(SvgStyleSheet, RulesJoinAttributesInPrecedenceOrder) {
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString(
        "<svg><style>rect{fill:red} .a{fill:yellow} .B{stroke:blue} #r1{fill:green}</style>"
        "<rect id='r1' style='fill:black' class=' b  a ' fill='blue'/>"
        "<rect class='A' fill='blue'/><circle/></svg>"));
    ASSERT_TRUE(p.svgTree);
    ASSERT_EQ(p.svgTree->childs.size(), 4u);
    // Type rule, attributes, class rules (in the order of the class words),
    // the style attribute, the id rule.
    EXPECT_EQ(AttribList(*p.svgTree->childs[1]),
              (std::vector<std::string>{"fill=red", "id=r1", "style=fill:black", "class=b  a",
                                        "fill=blue", "stroke=blue", "fill=yellow", "fill=black",
                                        "fill=green"}));
    EXPECT_EQ(AttribList(*p.svgTree->childs[2]),
              (std::vector<std::string>{"fill=red", "class=A", "fill=blue", "fill=yellow"}));
    EXPECT_TRUE(p.svgTree->childs[3]->attribs.empty());
}

TEST(SvgStyleSheet, SheetsApplyToLaterTagsAndReplaceEachOther) {
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString("<svg><rect/>"
                                 "<style><![CDATA[ rect { fill: red } ]]></style><rect/>"
                                 "<style>circle{fill:blue}</style><rect/><circle/></svg>"));
    ASSERT_TRUE(p.svgTree);
    const auto& ch = p.svgTree->childs;
    ASSERT_EQ(ch.size(), 6u);
    EXPECT_TRUE(ch[0]->attribs.empty());
    EXPECT_EQ(AttribList(*ch[2]), (std::vector<std::string>{"fill=red"}));
    EXPECT_TRUE(ch[4]->attribs.empty());
    EXPECT_EQ(AttribList(*ch[5]), (std::vector<std::string>{"fill=blue"}));
    // Every load starts with an empty table.
    ASSERT_TRUE(p.LoadFromString("<svg><circle/></svg>"));
    EXPECT_TRUE(p.svgTree->childs.at(0)->attribs.empty());
}
