// Style sheets: the selector table, the sheet reader and how rules join an
// element's attributes while tags are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "svg/vexa_svg_budget.h"
#include "svg/vexa_svg_core.h"
#include "tests/app/temp_dir.h"

using namespace vexa;

namespace {

// "selector{style}" for every rule, in insertion order.
std::vector<std::string> Rules(const TClassStylesList &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Item(i).Name + "{" + list.Item(i).Style + "}");
    return out;
}

// Lists duplicates and keeps the order, so comparing the whole list also checks where the cascade
// put an entry and that a losing entry is gone, not just hidden.
std::vector<std::string> AttribList(const TXmlEl &el) {
    std::vector<std::string> out;
    for (const auto &a : el.attribs)
        out.push_back(a.name + "=" + a.value);
    return out;
}

} // namespace

// Runs ParseStyleSheet, which fills the flat table of simple selectors. Names are folded to lower
// case, a selector met again joins its body to the entry it already has, and the reader stops at
// the first selector it does not take: in the row with "g rect", ".g" is kept but the valid ".h"
// after it is never reached.
TEST(SvgStyleSheet, SimpleSelectors) {
    using V = std::vector<std::string>;
    struct Case {
        const char *sheet;
        V rules;
    };
    // In the first join the reader supplies the ";" between "fill:red" and "stroke:blue". In the
    // second the body already ends in ";" and no other is added, so both rows give the same text.
    const Case cases[] = {
        {".a, .b { fill: red }", V{".a{fill: red}", ".b{fill: red}"}},
        {".a{fill:red} .a{stroke:blue}", V{".a{fill:red;stroke:blue}"}},
        {".a{fill:red;} .a{stroke:blue}", V{".a{fill:red;stroke:blue}"}},
        {".A{fill:red}", V{".a{fill:red}"}},
        {"#Id1 { opacity: .5 } Rect{fill:none}", V{"#id1{opacity: .5}", "rect{fill:none}"}},
        {"/* note */ circle { fill: blue }", V{"circle{fill: blue}"}},
        {"<![CDATA[ .c{fill:red} ]]>", V{".c{fill:red}"}},
        {".e { } .f{x:1}", V{".f{x:1}"}}, // an empty body adds nothing
        {".g{fill:red} g rect { fill: red } .h{x:1}", V{".g{fill:red}"}}, // combinator stops
        {"rect.big { fill: red }", V{}},                                  // a joined class stops
        {"* { fill: red }", V{}},
        {"@media print { .x{} }", V{}},
        {".i{fill:red} .j{stroke:blue", V{".i{fill:red}"}}, // unclosed rule dropped
        {".k{a:/* } */b}", V{".k{a:/*}"}},                  // the body runs to the first }
        {"", V{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheet);
        TClassStylesList list;
        // The rows that expect no rules depend on this entry: a sheet whose first selector is
        // refused must still drop ".old".
        list.AddAppendStyle(".old", "x:1"); // every sheet replaces earlier rules
        ParseStyleSheet(c.sheet, list);
        EXPECT_EQ(Rules(list), c.rules);
    }
}

// Fills the table far beyond what was asked for in advance, then looks names up again, so entries
// must survive each growth and still be found by name.
TEST(SvgStyleSheet, TableGrowsAndFindsEveryName) {
    TClassStylesList list;
    EXPECT_EQ(list.GetStyle(".a"), "");
    list.Preallocate(2); // below 3: nothing
    for (int i = 0; i < 300; ++i)
        list.AddAppendStyle(".c" + std::to_string(i), std::to_string(i));
    // Asks for less room than the 300 entries already take; the checks below fail if this drops or
    // moves any of them out of reach.
    list.Preallocate(50);
    // ".C0" folds to ".c0", so this second round adds no entries. It appends "x" to each existing
    // style, and ".c37" goes from "37" to "37;x".
    for (int i = 0; i < 300; ++i)
        list.AddAppendStyle(".C" + std::to_string(i), "x");
    EXPECT_EQ(list.Count(), 300);
    // Steps of 37 sample nine names from 0 to 296, spread over early and late insertions.
    for (int i = 0; i < 300; i += 37) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.GetStyle(".c" + std::to_string(i)), std::to_string(i) + ";x");
    }
    EXPECT_EQ(list.GetStyle(".c300"), "");
    // Clearing must also empty the lookup, not only the count; otherwise ".c1" would still be
    // found.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetStyle(".c1"), "");
}

// Calls ParseStyleAttribute on a bare element, with no sheet and no cascade. At this stage
// "!important" is still part of the value text; the tests that load whole documents see it
// resolved.
TEST(SvgStyleSheet, StyleAttributeDeclarations) {
    struct Case {
        const char *style;
        std::vector<std::string> attribs;
    };
    // An empty value counts only when a ";" closes it: "a:;b:2" gives an empty "a", while "fill:"
    // at the end of the text gives nothing. Blanks and comments around the name and the colon are
    // dropped.
    const Case cases[] = {
        {"fill:red; stroke : blue ;", {"fill=red", "stroke=blue"}},
        {"/*a*/ fill /*b*/: url(#g) !important", {"fill=url(#g) !important"}},
        {"-inkscape-font:'A B';x:1", {"-inkscape-font='A B'", "x=1"}},
        {"fill:", {}},
        {"fill red; stroke:blue", {}}, // a missing colon ends the list
        {"1fill:red", {}},             // names start with a letter
        {"a:;b:2", {"a=", "b=2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        TXmlEl el(nullptr);
        el.ParseStyleAttribute(c.style);
        EXPECT_EQ(AttribList(el), c.attribs);
        // Lookups such as FindAttribValue go by hash, so an entry whose hash disagreed with its
        // name would be listed but never found.
        for (const auto &a : el.attribs)
            EXPECT_EQ(a.hash, GetHash(a.name));
    }
}

// Follows one property through the whole cascade. For "r1", fill is blue from the attribute, then
// red from the type rule, yellow from ".a", green from "#r1" and black from the style attribute.
// The class and id rules match although ".B" and class "A" differ in case from what they meet.
TEST(SvgStyleSheet, RulesJoinAttributesInCascadeOrder) {
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString(
        "<svg><style>rect{fill:red} .a{fill:yellow} .B{stroke:blue} #r1{fill:green}</style>"
        "<rect id='r1' style='fill:black' class=' b  a ' fill='blue'/>"
        "<rect class='A' fill='blue'/><circle/></svg>"));
    ASSERT_TRUE(p.svgTree);
    // The style element stays in the tree as child 0, so the two rects are children 1 and 2 and
    // the circle is child 3.
    ASSERT_EQ(p.svgTree->childs.size(), 4u);
    // Presentation attributes, then rules by specificity and order, then the
    // style attribute; a property keeps only its winning entry.
    EXPECT_EQ(AttribList(*p.svgTree->childs[1]),
              (std::vector<std::string>{"id=r1", "style=fill:black", "class=b  a", "stroke=blue",
                                        "fill=black"}));
    // Without an id or a style attribute the class rule is the strongest: yellow replaces both the
    // red of the type rule and the blue of the attribute.
    EXPECT_EQ(AttribList(*p.svgTree->childs[2]),
              (std::vector<std::string>{"class=A", "fill=yellow"}));
    EXPECT_TRUE(p.svgTree->childs[3]->attribs.empty());
}

// The first rect stands before any style element and must still turn red, so rules cannot be
// applied to an element for good at the moment its tag is read.
TEST(SvgStyleSheet, SheetsAddUpAndApplyToTheWholeDocument) {
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString("<svg><rect/>"
                                 "<style><![CDATA[ rect { fill: red } ]]></style><rect/>"
                                 "<style type='text/css'>circle{fill:blue}</style><rect/><circle/>"
                                 "<style type='text/other'>circle{fill:red}</style></svg>"));
    ASSERT_TRUE(p.svgTree);
    const auto &ch = p.svgTree->childs;
    // Style elements count as children: rects are at 0, 2 and 4, the circle at 5, and sheets at 1,
    // 3 and 6.
    ASSERT_EQ(ch.size(), 7u);
    EXPECT_EQ(AttribList(*ch[0]), (std::vector<std::string>{"fill=red"}));
    EXPECT_EQ(AttribList(*ch[2]), (std::vector<std::string>{"fill=red"}));
    EXPECT_EQ(AttribList(*ch[4]), (std::vector<std::string>{"fill=red"}));
    // The last sheet has the same selector as the second and comes later, so it would win with red
    // if its type were accepted. Blue shows that a sheet of another type is passed over.
    EXPECT_EQ(AttribList(*ch[5]), (std::vector<std::string>{"fill=blue"}));
    // Every load starts with an empty table.
    ASSERT_TRUE(p.LoadFromString("<svg><circle/></svg>"));
    EXPECT_TRUE(p.svgTree->childs.at(0)->attribs.empty());
}

namespace {

// The ids of the elements a rule "<selector> { stroke-width: 7 }" reaches.
std::string MatchedIds(const std::string &selector) {
    TSvgParser p;
    // The style element is the root's first child, which shifts positions: "g1" is child 2 and
    // "r3" child 3 of the root. Inside "g1" come "r1", "c1" and "g2", and "r2" is the only child
    // of "g2".
    const std::string doc = "<svg id='root'><style>" + selector +
                            " { stroke-width: 7 }</style>"
                            "<g id='g1' class='grp Main'>"
                            "<rect id='r1' class='a' data-k='v'/>"
                            "<circle id='c1' class='b' lang='en-US' title='hello big world'/>"
                            "<g id='g2'><rect id='r2' title='hello'/></g>"
                            "</g>"
                            "<rect id='r3' class='a b'/></svg>";
    // A failed load gives "?", which no row expects, so it cannot pass for a selector that matches
    // nothing.
    if (!p.LoadFromString(doc) || !p.svgTree)
        return "?";
    std::string ids;
    // Walks the tree in document order with a stack of its own. Children are pushed last to first,
    // so for "g1" the stack gets "g2", "c1", "r1" and "r1" is popped first. The expected ids are
    // therefore in document order, whatever the order in a selector list.
    std::vector<const TXmlEl *> stack{p.svgTree.get()};
    while (!stack.empty()) {
        const TXmlEl *el = stack.back();
        stack.pop_back();
        // No element sets stroke-width itself, so finding it means the rule reached the element.
        // The style element has no id, so it is left out even where "*" matches it.
        const UTF8String *w = el->FindAttribValue(GetHash("stroke-width"));
        const UTF8String *id = el->FindAttribValue(GetHash("id"));
        if (w && id)
            ids += (ids.empty() ? "" : " ") + *id;
        for (auto it = el->childs.rbegin(); it != el->childs.rend(); ++it)
            stack.push_back(it->get());
    }
    return ids;
}

} // namespace

// Checks full selectors through a loaded document. An empty result can mean an invalid selector or
// a valid one without a match; the rows that add ".a" to the list tell them apart, since an
// invalid member takes ".a" down with it and a valid one leaves "r1 r3".
TEST(SvgStyleSheet, SelectorMatching) {
    struct Case {
        const char *selector;
        const char *ids;
    };
    // Two counts worked out: ":nth-child(-n+2)" gives 2 for n=0 and 1 for n=1, so the first two
    // children of every parent match. ":nth-child(2 of .a)" finds nothing, because "r1" and "r3"
    // have different parents and each is the first ".a" there. "[title~=\"hello big\"]" cannot
    // match, as no single word contains a blank.
    const Case cases[] = {
        {"*", "root g1 r1 c1 g2 r2 r3"},
        {"rect", "r1 r2 r3"},
        {"RECT", ""}, // type selectors of XML names are exact
        {".a", "r1 r3"},
        {".a.b", "r3"},
        {"rect.b", "r3"},
        {"#c1", "c1"},
        {"circle#c1.b", "c1"},
        {"[data-k]", "r1"},
        {"[data-k=v]", "r1"},
        {"[data-k='w']", ""},
        {"[title~=big]", "c1"},
        {"[title~=hel]", ""},
        {"[lang|=en]", "c1"},
        {"[lang|=en-US]", "c1"},
        {"[lang|=e]", ""},
        {"[title^=hello]", "c1 r2"},
        {"[title$=world]", "c1"},
        {"[title*=\"big w\"]", "c1"},
        {"[class~=main i]", "g1"},
        {"g rect", "r1 r2"},
        {"g > rect", "r1 r2"},
        {"svg > rect", "r3"},
        {"#g1 > rect", "r1"},
        {"#g1 rect", "r1 r2"},
        {"svg g g rect", "r2"},
        {"rect + circle", "c1"},
        {"rect ~ g", "g2"},
        {"g ~ rect", "r3"},
        {":first-child", "root r1 r2"}, // the style element is the root's first child
        {"rect:first-child", "r1 r2"},
        {":root", "root"},
        {".a, #c1", "r1 c1 r3"},
        {".grp .a", "r1"},
        {"rect:hover", ""},            // valid, never matches a static picture
        {".a, rect::before", "r1 r3"}, // a pseudo-element is valid and stands for no element
        {"rect:hover, .b", "c1 r3"},   // the other selectors of the list still apply
        {"a:visited, #r2, :focus", "r2"},
        {":link, :any-link, #r1", "r1"}, // an image shows no links
        {".a, rect:unknown", ""},        // one bad selector drops the whole list
        {".a, svg|rect", ""},            // an undeclared namespace prefix
        {"rect:has(x)", ""},
        {"rect[", ""},
        {"*|rect", "r1 r2 r3"},
        {"g>rect", "r1 r2"},
        {"svg > g > g > rect", "r2"},
        {":root > g", "g1"},
        {"style + g", "g1"},
        {"circle + g", "g2"},
        {"rect + g", ""},
        {"#g1 ~ rect", "r3"},
        {"g g", "g2"},
        {":last-child", "root g2 r2 r3"},
        {":only-child", "root r2"},
        {"rect:first-of-type", "r1 r2 r3"},
        {"g:last-of-type", "g1 g2"},
        {"g rect:nth-last-of-type(1)", "r1 r2"},
        {":nth-child(2)", "g1 c1"},
        {":nth-child(odd)", "root r1 g2 r2 r3"},
        {":nth-child(even)", "g1 c1"},
        {":nth-child(-n+2)", "root g1 r1 c1 r2"},
        {":nth-child( 2n + 1 )", "root r1 g2 r2 r3"},
        {":nth-last-child(2)", "g1 c1"},
        {":nth-child(2n+1 of rect)", "r1 r2 r3"},
        {":nth-child(2 of .a)", ""},
        {":nth-last-child(1 of [id^=r])", "root r1 r2 r3"},
        {":nth-child(2n+)", ""},
        {":not(.a)", "root g1 c1 g2 r2"},
        {":not(rect, circle, svg)", "g1 g2"},
        {"g:not(.grp) > rect", "r2"},
        {".a:not(:first-child)", "r3"},
        {":is(#g2, #c1)", "c1 g2"},
        {":where(g) rect", "r1 r2"},
        {":is(rect:hover, #r3)", "r3"}, // a forgiving list keeps the rest
        {":empty", "r1 c1 r2 r3"},
        {":lang(en)", "c1"},
        {"[title*=BIG i]", "c1"},
        {"[title*=BIG]", ""},
        {"[data-k=\"v\" s]", "r1"},
        {"[title~=\"hello big\"]", ""},
        {"::before", ""},
        {".a:before", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(MatchedIds(c.selector), c.ids);
    }
}

// The tree is x, y, y nested, with the rect in the inner y after the siblings x, w, w. For ".x >
// .y rect" the nearest y has a y as parent and fails; only the outer y, whose parent is x, leads
// to a match.
TEST(SvgStyleSheet, CombinatorsThatNeedAnotherAncestor) {
    // The nearest ancestor that matches a compound need not be the one that
    // leads to a match: the matcher must try the others.
    struct Case {
        const char *selector;
        bool matches;
    };
    // The false rows guard against going too far the other way: ".x > .y > rect" ties the rect to
    // the inner y, whose parent is not x, and ".x .y .y .y rect" needs three y ancestors where
    // there are two.
    const Case cases[] = {
        {".x > .y rect", true},      {".x > .y > rect", false},         {".x .y > .y rect", true},
        {".z > .y rect", false},     {".x ~ .w + rect", true},          {".w ~ .w ~ rect", true},
        {".x .y .y .y rect", false}, {":not(.y) > .y .y > rect", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromString(std::string("<svg><style>") + c.selector +
                                     "{stroke-width:7}</style><g class='x'><g class='y'>"
                                     "<g class='y'><g class='x'/><g class='w'/><g class='w'/>"
                                     "<rect id='t'/></g></g></g></svg>"));
        // Child 1 of the root is the x group, as the style element is child 0. Then come the outer
        // y, the inner y, and the rect as fourth child behind the three empty groups.
        const TXmlEl *rect =
            p.svgTree->childs.at(1)->childs.at(0)->childs.at(0)->childs.at(3).get();
        EXPECT_EQ(rect->FindAttribValue(GetHash("stroke-width")) != nullptr, c.matches);
    }
}

// Bounds the matcher's work by its step count rather than by time, so the result does not depend
// on the machine.
TEST(SvgStyleSheet, DeepSelectorsOnDeepTreesCostStepsLinearInTheTree) {
    // 500 nested groups and selectors of 40 compounds that almost match
    // everywhere: a backtracking matcher takes longer than the age of the
    // universe, a remembering one a few steps per element and compound.
    struct Case {
        const char *compound;
        const char *combinator;
    };
    const Case cases[] = {{"g", " "}, {"g", " > "}, {"*", " "}, {"g", " ~ "}, {"*", " ~ "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.compound) + "'" + c.combinator + "'");
        const bool siblings = std::string(c.combinator) == " ~ ";
        // The leftmost compound "a" names an element the document does not have, so each attempt
        // can fail only at the far end of the chain, which is the costliest case for a matcher
        // that retries.
        std::string sel = "a";
        for (int i = 0; i < 40; ++i)
            sel += c.combinator + std::string(c.compound);
        std::string doc = "<svg><style>" + sel + " {fill:red} .hit{stroke-width:7}</style>";
        const int n = 500;
        // A descendant or child chain needs the groups inside one another, a "~" chain needs them
        // side by side. In the second form each group closes itself, so no end tags are added
        // below.
        std::string groups;
        for (int i = 0; i < n; ++i)
            groups += siblings ? "<g/>" : "<g>";
        doc += groups + "<g class='hit'/>";
        if (!siblings)
            for (int i = 0; i < n; ++i)
                doc += "</g>";
        doc += "</svg>";
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromString(doc));
        EXPECT_EQ(p.LimitError(), "");
        // The tree has n + 3 elements: the root, the style element, the groups and the last "g".
        // There are 42 compounds, 41 in the long selector and one in ".hit". With n = 500 the
        // bound of eight steps for each pair is 169008.
        EXPECT_LT(p.StyleMatchSteps(), 8 * 42 * (n + 3));
        // Nothing matched the leftmost compound, and the other rule still
        // applies.
        const TXmlEl *el = p.svgTree.get();
        // Following the last child reaches the "hit" element in both shapes: down through all the
        // nested groups, or straight from the root when they are siblings. The class attribute
        // ends the walk, as no group has one.
        while (!el->childs.empty() && el->FindAttribValue(GetHash("class")) == nullptr)
            el = el->childs.back().get();
        EXPECT_NE(el->FindAttribValue(GetHash("stroke-width")), nullptr);
        EXPECT_EQ(el->FindAttribValue(GetHash("fill")), nullptr);
    }
}

TEST(SvgStyleSheet, NthChildOfCountsEachSiblingOnce) {
    // Counting the matching siblings afresh for each of 5000 siblings would
    // take 12.5 million questions; counted on from the sibling before, a few
    // per sibling.
    const int n = 5000;
    // Both rules carry an "of" list, so only siblings matching that list are counted. The style
    // element is not a "g" and takes no place in the first count; a plain ":nth-child" would count
    // it as number 1.
    std::string doc = "<svg><style>g:nth-child(2n of g) {fill:red}"
                      " g:nth-last-child(1 of :not(.q)) {stroke:blue}</style>";
    for (int i = 0; i < n; ++i)
        doc += "<g/>";
    doc += "</svg>";
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString(doc));
    // The bound is 200000 steps, well below the 12.5 million pairs that counting from the start
    // for every sibling would cost.
    EXPECT_LT(p.StyleMatchSteps(), 40 * n);
    const auto &g = p.svgTree->childs; // the style element first
    const uint32_t fill = GetHash("fill"), stroke = GetHash("stroke");
    // With the style element at index 0, an index is also the position among the groups: 1 is odd
    // and gets no fill, 2 and 5000 are even and do. The second rule counts from the end, so only
    // the last group has a stroke.
    EXPECT_EQ(g.at(1)->FindAttribValue(fill), nullptr);
    EXPECT_NE(g.at(2)->FindAttribValue(fill), nullptr);
    EXPECT_NE(g.at(n)->FindAttribValue(fill), nullptr);
    EXPECT_NE(g.at(n)->FindAttribValue(stroke), nullptr);
    EXPECT_EQ(g.at(n - 1)->FindAttribValue(stroke), nullptr);
}

TEST(SvgStyleSheet, TooMuchSelectorWorkRefusesTheDocument) {
    // Many rules that each must look at every element of a large tree: past
    // the limit the document is refused, with the limit named.
    SetWorkLimitFactor(1.0 / 64);
    // The small limit factor lets a document of moderate size go past the limit. Each of the 300
    // rules ends in "g" and so must be tried on over 20000 groups, about six million tries in all.
    std::string doc = "<svg><style>";
    for (int i = 0; i < 300; ++i)
        doc += ":not(.c" + std::to_string(i) + ") g {fill:red}\n";
    doc += "</style><g>";
    for (int i = 0; i < 20000; ++i)
        doc += "<g/>";
    doc += "</g></svg>";
    TSvgParser p;
    // The return value is left unchecked: what counts as refusal here is the text of LimitError.
    p.LoadFromString(doc);
    // The factor is set outside the parser and outlives it, so it must go back to 1 before the
    // test ends, or later tests in the same process would run with the small limits.
    SetWorkLimitFactor(1);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the message begins with that text. The number that follows is left out, as it depends on the
    // factor.
    EXPECT_EQ(p.LimitError().rfind("too complex: style rules take more than ", 0), 0u)
        << p.LimitError();
}

TEST(SvgStyleSheet, RulesThatAddTooManyDeclarationsRefuseTheDocument) {
    // A rule for every element with many properties would multiply the
    // tree; style attributes are the document's own and never count.
    SetWorkLimitFactor(1.0 / 64);
    // One block of 100 declarations serves three loads, and only its source changes: style
    // attributes alone, a rule repeating what the attributes already give, then a rule on bare
    // elements.
    std::string props;
    for (int i = 0; i < 100; ++i)
        props += "p" + std::to_string(i) + ":1;";
    std::string elements;
    for (int i = 0; i < 2000; ++i)
        elements += "<g style='" + props + "'/>";
    TSvgParser p;
    p.LoadFromString("<svg>" + elements + "</svg>");
    EXPECT_EQ(p.LimitError(), "");
    // Every group already holds each property from its own style attribute, so the rule leaves no
    // entry that was not there and the count of additions stays below the limit.
    p.LoadFromString("<svg><style>g{" + props + "}</style>" + elements + "</svg>");
    EXPECT_EQ(p.LimitError(), ""); // the same declarations again: nothing added
    std::string bare;
    for (int i = 0; i < 2000; ++i)
        bare += "<g/>";
    // Here the same rule has to bring all entries itself, 2000 groups times 100 properties, 200000
    // additions, and the document is refused.
    p.LoadFromString("<svg><style>g{" + props + "}</style>" + bare + "</svg>");
    SetWorkLimitFactor(1);
    EXPECT_EQ(p.LimitError().rfind("too complex: style rules add more than ", 0), 0u)
        << p.LimitError();
}

TEST(SvgStyleSheet, ImportantSpecificityAndOrder) {
    struct Case {
        const char *sheet;
        const char *attrs;
        const char *fill;
    };
    // An important declaration beats even a normal style attribute. When both sides are important
    // the usual ranking holds again: the style attribute wins over a rule, and "#t" wins over
    // "rect" although it comes first. In the last row "svg > rect" would outrank "rect" and give
    // red if the reference were decoded inside CDATA.
    const Case cases[] = {
        {"#t{fill:green} rect{fill:red}", "", "green"},   // id beats type
        {"rect.c{fill:green} .c{fill:red}", "", "green"}, // more classes win
        {".c{fill:red} .c{fill:green}", "", "green"},     // later wins
        {"rect{fill:green}", "fill='red'", "green"},      // rules beat attributes
        {"#t{fill:red}", "style='fill:green'", "green"},  // style attribute beats rules
        {"rect{fill:green !important}", "style='fill:red'", "green"},
        {"rect{fill:red !important}", "style='fill:green ! important'", "green"},
        {"#t{fill:red !important} rect{fill:green !important}", "", "red"},
        {"/* c */ rect { fill : /* x */ green }", "", "green"},
        {"@media print { rect { fill: red } } rect{fill:green}", "", "green"},
        {"@font-face { font-family: x } rect{fill:green}", "", "green"},
        {"<![CDATA[<!-- rect{fill:green} -->]]>", "", "green"},
        {"svg &gt; rect { fill: green }", "", "green"}, // character references are decoded
        {"<![CDATA[svg &gt; rect { fill: red }]]> rect{fill:green}", "", "green"}, // not in CDATA
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheet);
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromString(std::string("<svg><style>") + c.sheet +
                                     "</style><rect id='t' class='c' " + c.attrs + "/></svg>"));
        ASSERT_TRUE(p.svgTree);
        const UTF8String *fill = p.svgTree->childs.at(1)->FindAttribValue(GetHash("fill"));
        ASSERT_NE(fill, nullptr);
        // The comparison is exact, so the stored value must have lost its "!important" mark and
        // any comment inside it.
        EXPECT_EQ(*fill, c.fill);
    }
}

TEST(SvgStyleSheet, MediaQueriesSeeAStaticPictureOfTheDocumentsSize) {
    struct Case {
        const char *root; // attributes of the root
        const char *media;
        bool holds;
    };
    // The size comes from the root: 25em is 400px at 16px per em. With width 10cm, about 378px,
    // the 100 by 50 viewBox gives a height near 189px, above 180. A percentage width falls back on
    // the viewBox width of 100, and a root with neither is 300 by 150. "not" turns the whole query
    // round, but an unknown feature stays false even behind it.
    const Case cases[] = {
        {"width='400' height='300'", "screen", true},
        {"width='400' height='300'", "print", false},
        {"width='400' height='300'", "all and (min-width: 400px)", true},
        {"width='400' height='300'", "(min-width: 401px)", false},
        {"width='400' height='300'", "(max-width: 25em)", true},
        {"width='400' height='300'", "(width > 399px) and (height <= 300px)", true},
        {"width='400' height='300'", "(300px < width < 400px)", false},
        {"width='400' height='300'", "(orientation: landscape)", true},
        {"width='400' height='300'", "(orientation: portrait)", false},
        {"viewBox='0 0 100 200'", "(orientation: portrait) and (height: 200px)", true},
        {"width='10cm' viewBox='0 0 100 50'", "(min-height: 180px)", true},
        {"width='50%' viewBox='0 0 100 50'", "(width: 100px)", true},
        {"", "(width: 300px) and (height: 150px)", true},
        {"width='400' height='300'", "(min-aspect-ratio: 4/3)", true},
        {"width='400' height='300'", "(prefers-color-scheme: dark)", false},
        {"width='400' height='300'", "(prefers-color-scheme: light)", true},
        {"width='400' height='300'", "not print", true},
        {"width='400' height='300'", "not screen and (min-width: 10px)", false},
        {"width='400' height='300'", "print, (max-width: 500px)", true},
        {"width='400' height='300'", "only screen and (color)", true},
        {"width='400' height='300'", "(monochrome)", false},
        {"width='400' height='300'", "(unknown-feature: 3)", false},
        {"width='400' height='300'", "not (unknown-feature)", false},
        {"width='400' height='300'", "(min-width: 10px) or (unknown-feature)", true},
        {"width='400' height='300'", "screen and (min-width: ", false},
        {"width='400' height='300'", "(min-width: 10px) and (max-width: 20px), screen", true},
        {"width='400' height='300'", "(prefers-reduced-motion: reduce)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.root) + " @media " + c.media);
        for (bool attribute : {false, true}) {
            // In a rule, and as the media attribute of the style element.
            std::string escaped;
            // Only the attribute form needs this: a "<" may not stand as it is in an attribute
            // value. The rule form puts the query in CDATA, where "&lt;" would not be decoded, and
            // so uses the raw text.
            for (const char *m = c.media; *m; ++m)
                escaped += *m == '<' ? std::string("&lt;") : std::string(1, *m);
            const std::string style =
                attribute ? "<style media='" + escaped + "'>rect{fill:green}</style>"
                          : std::string("<style><![CDATA[@media ") + c.media +
                                " { rect{fill:green} }]]></style>";
            TSvgParser p;
            ASSERT_TRUE(p.LoadFromString(std::string("<svg ") + c.root + ">" + style +
                                         "<rect fill='red'/></svg>"));
            ASSERT_EQ(p.svgTree->childs.size(), 2u);
            // The rect carries fill red itself, and any rule that applies beats an attribute.
            // Green therefore means the query held, red that the rule was left out.
            EXPECT_EQ(*p.svgTree->childs.at(1)->FindAttribValue(GetHash("fill")),
                      c.holds ? "green" : "red")
                << (attribute ? "media attribute" : "@media");
        }
    }
}

TEST(SvgStyleSheet, ConditionalAndLayerBlocksHoldRules) {
    struct Case {
        const char *sheet;
        const char *fill;
    };
    // Conditions that fail must skip exactly their own block: after the print block,
    // "rect:nth-child(2)" still applies, the rect being second behind the style element. The
    // "from" block inside "@keyframes" is no rule for elements, so the fill stays red.
    const Case cases[] = {
        {"@supports (fill: red) { rect { fill: green } }", "green"},
        {"@supports not (fill: red) { rect { fill: blue } }", "red"},
        {"@supports selector(a > b) { rect { fill: green } }", "green"},
        {"@supports (-webkit-x: y) { rect { fill: blue } }", "red"},
        {"@layer base { rect { fill: green } }", "green"},
        {"@media screen { @media (min-width: 1px) { rect { fill: green } } }", "green"},
        {"@media print { rect { fill: blue } } rect:nth-child(2) { fill: green }", "green"},
        {"@keyframes k { from { fill: blue } } @font-face { x: y }", "red"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheet);
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromString(std::string("<svg><style>") + c.sheet +
                                     "</style><rect fill='red'/></svg>"));
        EXPECT_EQ(*p.svgTree->childs.at(1)->FindAttribValue(GetHash("fill")), c.fill);
    }
}

TEST(SvgStyleSheet, CssWideKeywordsResolveInTheCascade) {
    // What the rect holds for each property once the cascade is done
    // (absent: no value of its own, so it inherits or starts afresh).
    struct Case {
        const char *declarations;
        const char *property;
        const char *value; // null: absent
    };
    // fill inherits by itself, so inherit and unset only have to remove the rect's red; the
    // group's blue then shows through. For the same reason initial must be written out as "black",
    // since an absent fill would inherit. opacity does not inherit, so it is the other way round:
    // inherit copies the group's 0.5, while initial and unset leave no entry.
    const Case cases[] = {
        {"fill: inherit", "fill", nullptr},
        {"fill: unset", "fill", nullptr},
        {"fill: initial", "fill", "black"},
        {"stroke: INITIAL", "stroke", "none"},
        {"opacity: inherit", "opacity", "0.5"},
        {"opacity: initial", "opacity", nullptr},
        {"opacity: unset", "opacity", nullptr},
        {"stop-color: inherit", "stop-color", nullptr}, // the group has none
        {"font-size: initial", "font-size", "medium"},
        {"fill: inherit !important", "fill", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.declarations);
        for (bool inSheet : {false, true}) {
            // From a style sheet and from the style attribute; either beats
            // the presentation attribute.
            const std::string sheet =
                inSheet ? std::string("<style>rect{") + c.declarations + "}</style>" : "";
            const std::string style = inSheet ? "" : std::string(" style='") + c.declarations + "'";
            TSvgParser p;
            ASSERT_TRUE(p.LoadFromString("<svg>" + sheet +
                                         "<g fill='blue' opacity='0.5'><rect fill='red' "
                                         "stroke='red' opacity='0.7' font-size='3'" +
                                         style + "/></g></svg>"));
            // The group is the last child of the root whether or not a style element stands before
            // it, so one lookup serves both forms.
            const TXmlEl &rect = *p.svgTree->childs.back()->childs.at(0);
            const UTF8String *v = rect.FindAttribValue(GetHash(c.property));
            if (c.value) {
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(*v, c.value);
            } else {
                // The message is built only when the check fails, and then the pointer is not
                // null, so reading through it is fine.
                EXPECT_EQ(v, nullptr) << *v;
            }
        }
    }
}

TEST(SvgStyleSheet, ImportsReadLocalFilesOnly) {
    rastrel::testing::TempDir dir;
    const std::filesystem::path root = dir.Path();
    // Creates the folders on the way. The stream is a temporary that closes at the end of its
    // statement, so each file is complete before the parser opens it.
    auto write = [&](const std::string &name, const std::string &text) {
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    };
    write("sub/inner.css", "circle { fill: green }");
    write("sub/outer.css", "@import 'inner.css'; rect { fill: green }");
    write("print.css", "rect, circle { stroke: red }");
    // "outer.css" imports "inner.css" by bare name, which must resolve against "sub", the folder
    // of the importing sheet, not that of the document. The remote and the missing sheet are
    // passed over without failing the load.
    write("doc.svg",
          "<svg><style>@import url(sub/outer.css) screen; @import url(http://example.com/x.css);"
          "@import 'missing.css'; @import 'print.css' print;</style><rect/><circle/></svg>");
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromFile((root / "doc.svg").string()));
    ASSERT_TRUE(p.svgTree);
    // Comparing the full lists also proves that the print sheet was not applied: it would have
    // added a red stroke to both shapes.
    EXPECT_EQ(AttribList(*p.svgTree->childs.at(1)), (std::vector<std::string>{"fill=green"}));
    EXPECT_EQ(AttribList(*p.svgTree->childs.at(2)), (std::vector<std::string>{"fill=green"}));
    // Loaded from memory there is no directory to read from.
    TSvgParser q;
    ASSERT_TRUE(q.LoadFromString("<svg><style>@import 'x.css';</style><rect/></svg>"));
    EXPECT_TRUE(q.svgTree->childs.at(1)->attribs.empty());
}

TEST(SvgStyleSheet, TheUsersSheetRanksBelowTheDocumentsAndItsImportantAboveAll) {
    struct Case {
        const char *user;
        const char *sheet; ///< the document's
        const char *attrs;
        const char *fill;
    };
    // Normal declarations rank from attributes through the user's sheet and the document's rules
    // to the style attribute. Importance turns the two sheets round: in the fourth row the user's
    // plain "rect" beats the document's "#t", although both are important and the id is more
    // specific.
    const Case cases[] = {
        {"rect{fill:green}", "", "fill='red'", "green"},     // over attributes
        {"#t{fill:red}", "rect{fill:green}", "", "green"},   // the document's rule wins,
        {"#t{fill:red}", "", "style='fill:green'", "green"}, // and its style attribute
        {"rect{fill:green !important}", "#t{fill:red !important}", "style='fill:red'", "green"},
        {"rect{fill:red} .c{fill:green}", "", "", "green"},     // specificity among its own
        {"rect{fill:red} rect{fill:green}", "", "", "green"},   // and order
        {"rect{stroke:blue}", "rect{fill:green}", "", "green"}, // other properties join
        {"", "rect{fill:green}", "fill='red'", "green"},        // none: as before
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " | " + c.sheet + " | " + c.attrs);
        TSvgParser p;
        // Set before the load, since the sheet takes part in the cascade that runs while a
        // document is loaded.
        p.SetUserStyleSheet(c.user, {});
        ASSERT_TRUE(p.LoadFromString(std::string("<svg><style>") + c.sheet +
                                     "</style><rect id='t' class='c' " + c.attrs + "/></svg>"));
        ASSERT_TRUE(p.svgTree);
        const UTF8String *fill = p.svgTree->childs.at(1)->FindAttribValue(GetHash("fill"));
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(*fill, c.fill);
        // The sheet stays for the next load.
        ASSERT_TRUE(p.LoadFromString("<svg><rect/></svg>"));
        // The second document has no sheet and its rect no attributes, so a stroke can come only
        // from the user's sheet. It must be there exactly when that sheet's text names one, which
        // also shows that nothing from the first document's sheet stays behind.
        EXPECT_EQ(p.svgTree->childs.at(0)->FindAttribValue(GetHash("stroke")) != nullptr,
                  std::string(c.user).find("stroke") != std::string::npos);
    }
}
