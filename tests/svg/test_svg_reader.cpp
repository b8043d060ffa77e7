// Element tree, id table and the attribute table of the SVG reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>

#include "raster/vexa_transform.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {
namespace {

// Wraps body in an svg root that declares the SVG namespace. rootAttrs goes inside the start tag,
// so it must be attribute text such as "width='100'", while body is markup. Callers quote with
// single quotes to spare escapes in the C++ strings.
std::string Doc(const std::string &body, const std::string &rootAttrs = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttrs + ">" + body + "</svg>";
}

/// Loads a document and returns the element with id "t".
TBaseElement *LoadTarget(TSvgReader &reader, const std::string &body) {
    // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning void.
    // A failed load or a missing id is therefore recorded but execution goes on and may return
    // null, so callers that dereference the result need their own check. The element is looked up
    // in the caller's reader, which has to stay alive while the pointer is used.
    EXPECT_TRUE(reader.LoadFromString(Doc(body)));
    TBaseElement *el = reader.FindElement("t");
    EXPECT_NE(el, nullptr);
    return el;
}

TEST(SvgReaderTree, ElementTableChoosesClassesByTheExactName) {
    // std::type_info cannot be copied, so the table holds a reference. Binding it to a typeid
    // expression is fine because those objects live until the program ends.
    struct Case {
        const char *name;
        const std::type_info &type;
    };
    const Case cases[] = {
        {"g", typeid(TGroupElement)},
        {"defs", typeid(TDefsElement)},
        {"path", typeid(TPathElement)},
        {"polygon", typeid(TPolyElement)},
        {"polyline", typeid(TPolyElement)},
        {"line", typeid(TLineElement)},
        {"LINE", typeid(TBaseElement)}, // names are exact
        {"circle", typeid(TCircleElement)},
        {"ellipse", typeid(TEllipseElement)},
        {"Ellipse", typeid(TBaseElement)},
        {"rect", typeid(TRectElement)},
        {"svg", typeid(TSvgElement)},
        {"use", typeid(TUseElement)},
        {"linearGradient", typeid(TLinGradElement)},
        {"radialGradient", typeid(TRadGradElement)},
        {"radialgradient", typeid(TBaseElement)},
        {"stop", typeid(TGradStopElement)},
        {"pattern", typeid(TPatternElement)},
        {"clipPath", typeid(TClipPathElement)},
        {"mask", typeid(TMaskElement)},
        {"filter", typeid(TFilterElement)},
        {"feDiffuseLighting", typeid(TFeDefuseLightElement)},
        {"feGaussianBlur", typeid(TFeGaussElement)},
        {"marker", typeid(TMarkerElement)},
        {"text", typeid(TTextElement)},
        {"tspan", typeid(TTSpanElement)},
        {"textPath", typeid(TTextPathElement)},
        {"symbol", typeid(TSymbolElement)},
        {"switch", typeid(TSwitchElement)},
        {"image", typeid(TImageElement)},
        {"title", typeid(TBaseElement)},
        {"a", typeid(TBaseElement)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSvgReader reader;
        const std::string tag = c.name;
        // Every case uses the same id "t", and a new reader for each row keeps an earlier element
        // from being found in place of the one under test.
        TBaseElement *el = LoadTarget(reader, "<" + tag + " id=\"t\"/>");
        ASSERT_NE(el, nullptr);
        // typeid on a dereferenced pointer gives the dynamic class and matches it exactly. A
        // dynamic_cast would be too weak for rows that expect plain TBaseElement, such as "LINE",
        // since it also succeeds for every subclass. The null check above comes first because
        // typeid(*el) throws on a null pointer.
        EXPECT_EQ(typeid(*el), c.type);
    }
}

TEST(SvgReaderTree, VisibilityAtCreationAndUnsetCapAndJoin) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        Doc("<defs id='d'/><style id='s'/><clipPath id='c'/><mask id='m'/><symbol id='y'/>"
            "<g id='g' stroke-linecap='round' stroke-linejoin='bevel'><path id='p'/></g>"
            "<rect id='r' display='inline'/><rect id='h' visibility='hidden'/>")));
    // None of these five elements carries a display or visibility attribute, so the false comes
    // from the kind of element alone. "r" and "h" below are plain shapes and start out visible.
    for (const char *id : {"d", "s", "c", "m", "y"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(reader.FindElement(id)->DrawData().visible);
    }
    EXPECT_TRUE(reader.FindElement("r")->DrawData().visible);
    // Hidden is not removed: it keeps its place (bounding boxes) and its
    // children may be visible again.
    EXPECT_TRUE(reader.FindElement("h")->DrawData().visible);
    // visibility is a separate field with three states in use: 0 is hidden by the attribute and -1
    // means the attribute was not given. "r" sets display only, which leaves visibility at -1.
    EXPECT_EQ(reader.FindElement("h")->DrawData().visibility, 0);
    EXPECT_EQ(reader.FindElement("r")->DrawData().visibility, -1);
    // Caps and joins the path does not set are not set: they are inherited
    // along the drawing path when it is drawn.
    const TDrawData &path = reader.FindElement("p")->DrawData();
    // The parent group sets both properties, so a value here would mean that the group's setting
    // had been copied into the path while reading. The group itself holds lesRound, which shows
    // that the attribute was read.
    EXPECT_FALSE(path.strokeCap.has_value());
    EXPECT_FALSE(path.strokeJoin.has_value());
    EXPECT_EQ(reader.FindElement("g")->DrawData().strokeCap, lesRound);
}

TEST(SvgReaderTree, EqualStatesAreSharedAndCopiedBeforeAChange) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(Doc("<rect id='a' width='1'/><rect id='b' x='2'/>"
                                          "<rect id='c' fill='red'/><rect id='d' fill='red'/>"
                                          "<rect id='e'/><g id='g'><rect id='f'/></g>")));
    // Returns the address of the state, so the comparisons below test identity, not equal
    // contents. It looks the element up on each call because an edit can give the element a
    // different state object, and an address taken earlier would then describe the wrong one.
    auto state = [&](const char *id) { return &reader.FindElement(id)->DrawData(); };
    // Geometry and ids are not drawing state: a, b, e, f and g share one.
    for (const char *id : {"b", "e", "f", "g"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(state(id), state("a"));
    }
    EXPECT_EQ(state("c"), state("d"));
    EXPECT_NE(state("c"), state("a"));
    EXPECT_EQ(state("c")->fillColor, 0xFFFF0000u);

    // "c" and "d" share one red state at this point. Edit has to give "c" a copy of its own before
    // the write; writing through the shared object would turn "d" blue as well, which the check on
    // "d" would catch.
    reader.FindElement("c")->fDrawData.Edit().fillColor = 0xFF0000FFu;
    EXPECT_EQ(state("c")->fillColor, 0xFF0000FFu);
    EXPECT_EQ(state("d")->fillColor, 0xFFFF0000u);
    // The other way to change a state: copy it, change the copy and hand it back whole. "b" shared
    // the state of "a" until now and must still have no stroke width afterwards.
    TDrawData own = *state("a");
    own.strokeWidth.SetValue(3, utNumber);
    reader.FindElement("a")->SetDrawData(own);
    EXPECT_EQ(state("a")->strokeWidth.rawVal, 3);
    EXPECT_FALSE(state("b")->strokeWidth.IsValid());
}

TEST(SvgReaderTree, IdTableAndReferences) {
    TSvgReader reader;
    // The two ids differ only in case and belong to elements of different classes, so a lookup
    // that ignored case would show up as the wrong type.
    std::string body = "<rect id='a' width='1'/><g><circle id='A' r='2'/></g>";
    // Enough ids to make the table grow several times.
    for (int i = 0; i < 200; ++i)
        body += "<path id='n" + std::to_string(i) + "'/>";
    ASSERT_TRUE(reader.LoadFromString(Doc(body)));
    TBaseElement *root = reader.RootElement();
    TBaseElement *first = reader.FindElement("a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(typeid(*first), typeid(TRectElement));
    // Ids are case-sensitive: "A" is another element.
    TBaseElement *second = reader.FindElement("A");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(typeid(*second), typeid(TCircleElement));
    // A kept id ("a") and a fragment as written name the element; a bare
    // name inside url() is another file's address.
    for (const char *ref : {"url(#a)", "#a", "a", "url( #a)"}) {
        // All four spellings must give the very same element, compared by address. The space after
        // the bracket in "url( #a)" is skipped.
        SCOPED_TRACE(ref);
        EXPECT_EQ(root->ResolveRef(ref), first);
    }
    for (const char *ref : {"URL(#A)", "#A", "A"}) {
        SCOPED_TRACE(ref);
        EXPECT_EQ(root->ResolveRef(ref), second);
    }
    EXPECT_EQ(root->ResolveRef("url(a)"), nullptr);
    EXPECT_EQ(root->ResolveRef("url(other.svg#a)"), nullptr);
    EXPECT_EQ(root->ResolveRef(""), nullptr);
    EXPECT_EQ(root->ResolveRef("#missing"), nullptr);
    // Every id is looked up again after all insertions, so an entry lost or misplaced while the
    // table grew is found. Checking Id() as well as null also catches a lookup that lands on a
    // neighbour.
    for (int i = 0; i < 200; ++i) {
        TBaseElement *el = root->ResolveRef("#n" + std::to_string(i));
        ASSERT_NE(el, nullptr) << i;
        EXPECT_EQ(el->Id(), "n" + std::to_string(i));
    }
    // ReBuild makes a new tree whose ids resolve to the new elements.
    ASSERT_TRUE(reader.ReBuild());
    // The root is fetched from the reader again because the pointers taken above (root, first,
    // second) belong to the tree before the rebuild. Comparing the two lookups shows that the id
    // table and the new tree agree.
    EXPECT_NE(reader.RootElement()->ResolveRef("#a"), nullptr);
    EXPECT_EQ(reader.RootElement()->ResolveRef("#a"), reader.FindElement("a"));
}

TEST(SvgReaderTree, LoadFailuresAndViewBox) {
    TSvgReader reader;
    // A well-formed document with another root element is refused just like empty text, and the
    // reader is left empty. The same reader then loads the cases below, so a failed load does not
    // spoil it for later use.
    EXPECT_FALSE(reader.LoadFromString("<html/>"));
    EXPECT_TRUE(reader.IsEmpty());
    EXPECT_FALSE(reader.LoadFromString(""));

    struct Case {
        const char *attrs;
        double w, h;
    };
    // Percentages are taken of a default size of 300 x 150: 10% of 300 is 30 and 50% of 150 is 75.
    // A view box wins over width and height, hence 24 rather than 100. A view box with three
    // numbers counts as absent, and with nothing drawn either the size stays 0.
    const Case cases[] = {{"width='10%' height='50'", 30, 50},
                          {"width='100' height='50%'", 100, 75},
                          {"", 0, 0},
                          {"viewBox='0 0 24 24' width='100' height='100'", 24, 24},
                          {"viewBox='1,2,3'", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attrs);
        ASSERT_TRUE(reader.LoadFromString(Doc("", c.attrs)));
        // The calculation is for roots that have no view box yet. Running it only when the box is
        // empty keeps the one given by the document.
        if (reader.RootElement()->viewboxWH.IsEmpty())
            reader.CalcViewBoxOfRootElement();
        EXPECT_DOUBLE_EQ(reader.RootElement()->viewboxWH.Width, c.w);
        EXPECT_DOUBLE_EQ(reader.RootElement()->viewboxWH.Height, c.h);
    }
}

TEST(SvgReaderTree, ADocumentWithoutASizeTakesTheBoxOfWhatItDrawsThroughUses) {
    // Neither width, height nor a view box: the box of the drawing, in which
    // a use counts with what it draws (moved by x and y, through the
    // transforms on the way, a symbol through its view box).
    struct Case {
        const char *name;
        std::string body;
        double x, y, w, h;
    };
    // Each level holds ten uses of the level below, so level 9 stands for 10 to the power 9
    // rectangles from a text of only about a hundred elements. Without a limit on the walk this
    // case would in practice not finish.
    std::string manyUses = "<defs><g id='g0'><rect width='1' height='1'/></g>";
    for (int level = 1; level <= 9; ++level) {
        manyUses += "<g id='g" + std::to_string(level) + "'>";
        for (int k = 0; k < 10; ++k)
            manyUses += "<use href='#g" + std::to_string(level - 1) + "'/>";
        manyUses += "</g>";
    }
    manyUses += "</defs><use href='#g9'/>";
    // Worked by hand: in "nested uses" the rectangles span x 1 to 5 and 10 to 14, y 0 to 2 and 3
    // to 5, so the union is 13 x 5, moved down by 100. In "symbol" the 10-unit view box fills 40,
    // a scale of 4, so the corner is 20 + 5 * 4 = 40 and the side 20. In the clipped case x 30 to
    // 40, y 30 to 80 joins x 20 to 25, y 90 to 95, giving 20 x 65 at (20,30); applying the clip
    // would shrink it.
    const Case cases[] = {
        {"group",
         "<defs><g id='g'><rect x='-1' y='-5' width='2' height='10'/></g></defs>"
         "<use href='#g' x='10' y='20'/>",
         9, 15, 2, 10},
        {"transforms",
         "<defs><g id='g' transform='scale(2)'><rect width='3' height='4'/></g>"
         "</defs><use href='#g' transform='translate(5,6)'/>",
         5, 6, 6, 8},
        {"nested uses",
         "<defs><rect id='r' width='4' height='2'/><g id='g'><use href='#r' "
         "x='1'/><use href='#r' x='10' y='3'/></g></defs><use href='#g' y='100'/>",
         1, 100, 13, 5},
        {"symbol",
         "<defs><symbol id='s' viewBox='0 0 10 10'><rect x='5' y='5' width='5' "
         "height='5'/></symbol></defs><use href='#s' x='20' y='20' width='40' "
         "height='40'/>",
         40, 40, 20, 20},
        {"a clipped group (its geometry, as getBBox)",
         "<defs><rect id='r' width='10' height='50'/><clipPath id='c'><rect width='5' "
         "height='5'/></clipPath></defs><g clip-path='url(#c)'><use href='#r' x='30' y='30'/>"
         "</g><rect x='20' y='90' width='5' height='5'/>",
         20, 30, 20, 65},
        // A use that draws itself draws nothing.
        {"cycle", "<g id='g'><rect width='1' height='1'/><use href='#g' x='5'/></g>", 0, 0, 1, 1},
        // A billion rectangles through uses: the walk stops early (on what it
        // has found by then: the first rectangles, all at the origin).
        {"many uses", manyUses, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSvgReader reader;
        ASSERT_TRUE(reader.LoadFromString(Doc(c.body)));
        reader.CalcViewBoxOfRootElement();
        const TRectWH &vb = reader.RootElement()->viewboxWH;
        EXPECT_NEAR(vb.Left, c.x, 1e-9);
        EXPECT_NEAR(vb.Top, c.y, 1e-9);
        EXPECT_NEAR(vb.Width, c.w, 1e-9);
        EXPECT_NEAR(vb.Height, c.h, 1e-9);
    }
}

// --- attributes

TEST(SvgReaderAttributes, OpacitiesAccumulateAndUnreadableOnesAreIgnored) {
    // "opacity" belongs to the element as a whole (its layer), not to the
    // fill and stroke opacities.
    struct Case {
        const char *attrs;
        double fill, stroke, opacity;
    };
    // Values above 1 are limited to 1, percentages are divided by 100, and "inherit" leaves the
    // field unset. A property given twice multiplies: 0.4 * 0.5 = 0.2. In the first row fill and
    // element opacity each stay 0.5; folding one into the other would give 0.25.
    const Case cases[] = {
        {"fill-opacity='0.5' opacity='0.5'", 0.5, UnsetD, 0.5},
        {"fill-opacity='inherit'", UnsetD, UnsetD, UnsetD},
        {"fill-opacity='2'", 1, UnsetD, UnsetD},
        {"opacity='inherit'", UnsetD, UnsetD, UnsetD},
        {"opacity='2'", UnsetD, UnsetD, 1},
        {"opacity='25%'", UnsetD, UnsetD, 0.25},
        {"stroke-opacity='0.4' stroke-opacity='0.5'", UnsetD, 0.2, UnsetD},
        {"style='fill-opacity:50%'", 0.5, UnsetD, UnsetD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attrs);
        TSvgReader reader;
        TBaseElement *el = LoadTarget(reader, std::string("<rect id='t' ") + c.attrs + "/>");
        ASSERT_NE(el, nullptr);
        // UnsetD is compared like an ordinary number here, so it must be a value that equals
        // itself. A NaN would fail these checks.
        EXPECT_DOUBLE_EQ(el->DrawData().fillOpacity, c.fill);
        EXPECT_DOUBLE_EQ(el->DrawData().strokeOpacity, c.stroke);
        EXPECT_DOUBLE_EQ(el->DrawData().opacity, c.opacity);
    }
}

TEST(SvgReaderAttributes, FloodPropertiesDoNotPaintShapes) {
    for (const char *attrs :
         {"flood-color='red'", "flood-opacity='0.3'", "style='flood-color:url(#g)'"}) {
        SCOPED_TRACE(attrs);
        TSvgReader reader;
        TBaseElement *el = LoadTarget(reader, std::string("<rect id='t' ") + attrs + "/>");
        ASSERT_NE(el, nullptr);
        // All three fields are checked because the inputs could leak in different ways: a colour
        // into fillColor, a url() reference into fillEl and an opacity into fillOpacity.
        EXPECT_EQ(el->DrawData().fillColor, clUnsetColor);
        EXPECT_TRUE(el->DrawData().fillEl.empty());
        EXPECT_DOUBLE_EQ(el->DrawData().fillOpacity, UnsetD);
    }
}

TEST(SvgReaderAttributes, DashArraysFromRulesReplaceAttributes) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        Doc("<style>.d { stroke-dasharray: 2 }</style>"
            "<path id='t' class='d' stroke-dasharray='5,3' stroke-dashoffset='4'/>")));
    const TDrawData &dd = reader.FindElement("t")->DrawData();
    // One entry, not three: the rule's list replaces "5,3" instead of being appended to it. The
    // offset is a separate property that the rule does not mention, so the attribute's 4 survives.
    EXPECT_EQ(dd.dashArray, (TArrayOfDouble{2}));
    EXPECT_DOUBLE_EQ(dd.dashOffset, 4);
    // Dashes and gaps alternate, so a list of odd length is written out twice to give every dash
    // its gap: 1,2,3 at scale 2 becomes 2,4,6,2,4,6. A list of even length is only scaled.
    EXPECT_EQ(ScaleDashArray({1, 2, 3}, 2), (TArrayOfDouble{2, 4, 6, 2, 4, 6}));
    EXPECT_EQ(ScaleDashArray({1, 2}, 3), (TArrayOfDouble{3, 6}));
}

TEST(SvgReaderAttributes, TransformLists) {
    struct Case {
        const char *text;
        TPointD in, out;
    };
    // The rightmost transform acts on the point first: scale(2) takes (1,1) to (2,2), then the
    // translation gives (12,22). With y pointing down, rotate(90) takes (1,0) to (0,1), and
    // skewX(45) adds y * tan 45 = 2 to x. "scalex" scales both axes. A missing closing bracket
    // leaves the identity. Angle units become degrees even in a translate, so 1rad is 180 / pi.
    const Case cases[] = {
        {"translate(10,20) scale(2)", {1, 1}, {12, 22}},
        {"rotate(90 10 10)", {10, 10}, {10, 10}},
        {"rotate(90)", {1, 0}, {0, 1}},
        {"scalex(3)", {1, 2}, {3, 6}},
        {"translateY(5)", {1, 1}, {1, 6}},
        {"translateX(5)", {1, 1}, {6, 1}},
        {"matrix(1 0 0 1 7 8)", {0, 0}, {7, 8}},
        {"matrix(1 0 0 1 7)", {0, 0}, {0, 0}}, // five numbers: identity
        {"skewX(45)", {0, 2}, {2, 2}},
        {"translate(3) foo(1) scale(9)", {0, 0}, {3, 0}}, // stops at a short name
        {"translate(3) fooTs(1)", {0, 0}, {4, 0}},        // the fifth letter decides
        {"scale(2", {1, 1}, {1, 1}},
        {"translate(1rad)", {0, 0}, {57.29577951308232, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const TMatrixD m = ParseTransform(c.text);
        TPointD p = c.in;
        MatApply(m, p);
        EXPECT_NEAR(p.X, c.out.X, 1e-9);
        EXPECT_NEAR(p.Y, c.out.Y, 1e-9);
    }
    // A transform in the style attribute replaces the presentation attribute.
    TSvgReader reader;
    TBaseElement *el =
        LoadTarget(reader, "<rect id='t' transform='translate(10)' style='transform:scale(2)'/>");
    // With the style alone, (1,1) goes to (2,2). Had the two transforms been combined, x would
    // have come out as 12 or 22.
    TPointD p{1, 1};
    MatApply(el->DrawData().matrix, p);
    EXPECT_DOUBLE_EQ(p.X, 2);
    EXPECT_DOUBLE_EQ(p.Y, 2);
}

// A transform without an inverse draws its element and the element's content
// not at all; the rest of the document is drawn.
TEST(SvgReaderAttributes, SingularTransformsHideTheirElement) {
    // Each matrix has determinant 0, including the one without a zero scale: 1 * 4 - 2 * 2 = 0.
    // The rows cover the attribute, the style property, a group hiding its child and an element
    // reached through a use.
    const char *bodies[] = {
        "<rect width='10' height='10' fill='red' transform='scale(0)'/>",
        "<rect width='10' height='10' fill='red' transform='scale(2,0)'/>",
        "<rect width='10' height='10' fill='red' transform='scale(0 1)'/>",
        "<g transform='matrix(1 2 2 4 0 0)'><rect width='10' height='10' fill='red'/></g>",
        "<rect width='10' height='10' fill='red' style='transform: scale(0)'/>",
        "<defs><rect id='r' width='10' height='10' fill='red' transform='scale(0)'/></defs>"
        "<use href='#r'/>",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        TSvgReader reader;
        // The green rectangle is drawn first and fills the whole view box, which maps one to one
        // onto the 10 x 10 image. Any red left by the body would cover it, and a document
        // abandoned because of the bad transform would leave pixels that are not green.
        ASSERT_TRUE(reader.LoadFromString(
            std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                        "<rect width='10' height='10' fill='#00ff00'/>") +
            body + "</svg>"));
        TPictura img(10, 10);
        reader.DrawImage(img, true);
        // ASSERT ends the test at the first wrong pixel instead of reporting up to a hundred of
        // them.
        for (TColor32 c : img.Pixels())
            ASSERT_EQ(c, 0xFF00FF00u);
    }
}

TEST(SvgReaderAttributes, FontAttributes) {
    TSvgReader reader;
    struct Case {
        const char *attrs;
        TFontFamily family;
        int weight;
        TSvgItalicSyle italic;
        double size;
    };
    // -1, 0 and sfsUndefined mean not set. The family follows the first name alone: "Foo" is
    // unknown even though monospace comes later. "bolder" and "lighter" move the weight by 200
    // from what was read before, or from 400 if nothing was: 600 and 200. 800 + 200 is held at
    // 900, and 649.5 rounds to 650.
    const Case cases[] = {
        {"font-family=\"'Times New Roman', serif\"", tfSerif, -1, sfsUndefined, 0},
        {"font-family='Arial Black, monospace'", tfSansSerif, -1, sfsUndefined, 0},
        {"font-family='Foo, \"Bar\", monospace'", tfUnknown, -1, sfsUndefined, 0},
        {"font-weight='bolder'", tfUnknown, 600, sfsUndefined, 0},
        {"font-weight='800' font-weight='bolder'", tfUnknown, 900, sfsUndefined, 0},
        {"font-weight='lighter'", tfUnknown, 200, sfsUndefined, 0},
        {"font-weight='649.5'", tfUnknown, 650, sfsUndefined, 0},
        // The shorthand is read with the text properties (below); its size
        // is the font size.
        {"style='font: italic bold 12px serif'", tfUnknown, -1, sfsUndefined, 12},
        {"font-style='oblique' font-size='7'", tfUnknown, -1, sfsNone, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attrs);
        // One reader serves all rows, each load replacing the document before it. The element and
        // the reference to its font data are therefore used only within their own pass of the
        // loop.
        TBaseElement *el = LoadTarget(reader, std::string("<text id='t' ") + c.attrs + "/>");
        const TSVGFontInfo &fi = el->DrawData().fontInfo;
        EXPECT_EQ(fi.family, c.family);
        EXPECT_EQ(fi.weight, c.weight);
        EXPECT_EQ(fi.italic, c.italic);
        EXPECT_DOUBLE_EQ(fi.size, c.size);
    }
    // This reference points into the document just loaded, so its checks have to come before the
    // next LoadTarget call on the same reader. The shorthand's weight and slant are found in text,
    // not in the fontInfo fields that the table above expects to be unset.
    const TSvgTextStyle &shorthand =
        LoadTarget(reader, "<text id='t' style='font: italic bold 12px serif'/>")
            ->DrawData()
            .fontInfo.text;
    EXPECT_EQ(shorthand.italic, 1);
    EXPECT_EQ(shorthand.weight, 700);
    EXPECT_EQ(shorthand.families, (UTF8Strings{"serif"}));
    TBaseElement *el =
        LoadTarget(reader, "<text id='t' font-family=\"'Times New Roman', serif\"/>");
    // The names are split at the comma and lose their quotes, but the space after the comma stays
    // part of the second name.
    EXPECT_EQ(el->DrawData().fontInfo.familyNames, (UTF8Strings{"Times New Roman", " serif"}));
}

TEST(SvgReaderAttributes, ClassSpecificGeometry) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        Doc("<radialGradient id='rg' r='5' fx='1'/><circle id='c' r='3' refX='9' rx='8'/>"
            "<ellipse id='e' rx='4' ry='6'/><rect id='r' rx='2' x='1' width='9'/>"
            "<line id='l' x1='1' y1='2' x2='3' y2='4'/><linearGradient id='lg' x1='0.25' x2='50%'/>"
            "<marker id='m' refX='7' orient='auto-start-reverse'/>"
            "<polygon id='pg' points='1,2 3 4,5'/><polyline id='pl' points='1 2 3 x 4 5'/>")));
    auto *rg = dynamic_cast<TRadGradElement *>(reader.FindElement("rg"));
    // A single r fills both radii of a radial gradient, whereas rx on the rectangle below leaves Y
    // unset. An unset radius can so be told apart from one given as 0.
    EXPECT_DOUBLE_EQ(rg->radius.X.rawVal, 5);
    EXPECT_DOUBLE_EQ(rg->radius.Y.rawVal, 5);
    EXPECT_DOUBLE_EQ(rg->F.X.rawVal, 1);
    // The circle takes its radius from r alone; the rx and refX given with it do not disturb it.
    EXPECT_DOUBLE_EQ(dynamic_cast<TCircleElement *>(reader.FindElement("c"))->radius.rawVal, 3);
    auto *e = dynamic_cast<TEllipseElement *>(reader.FindElement("e"));
    EXPECT_DOUBLE_EQ(e->radius.X.rawVal, 4);
    EXPECT_DOUBLE_EQ(e->radius.Y.rawVal, 6);
    auto *r = dynamic_cast<TRectElement *>(reader.FindElement("r"));
    EXPECT_DOUBLE_EQ(r->radius.X.rawVal, 2);
    EXPECT_FALSE(r->radius.Y.IsValid());
    EXPECT_DOUBLE_EQ(r->elRectWH.left.rawVal, 1);
    EXPECT_FALSE(r->elRectWH.height.IsValid()); // no height: not drawn
    auto *l = dynamic_cast<TLineElement *>(reader.FindElement("l"));
    EXPECT_EQ(l->Path, (TPathD{{1, 2}, {3, 4}}));
    EXPECT_FALSE(l->elRectWH.left.IsValid());
    auto *lg = dynamic_cast<TLinGradElement *>(reader.FindElement("lg"));
    EXPECT_DOUBLE_EQ(lg->startPt.X.rawVal, 0.25);
    // The percentage is kept with its unit rather than turned into a number while reading, because
    // it can be resolved only once the size it refers to is known.
    EXPECT_EQ(lg->endPt.X.unitType, utPercent);
    auto *m = dynamic_cast<TMarkerElement *>(reader.FindElement("m"));
    EXPECT_DOUBLE_EQ(m->refPt.X.rawVal, 7);
    EXPECT_TRUE(m->autoStartReverse);
    // Points are taken in pairs. "1,2 3 4,5" yields (1,2) and (3,4), and the last 5 has no partner
    // and is dropped. In the polyline the "x" stops the reading after 3, so that half pair is
    // dropped as well and the later "4 5" is never reached.
    EXPECT_EQ(dynamic_cast<TPolyElement *>(reader.FindElement("pg"))->Path,
              (TPathD{{1, 2}, {3, 4}}));
    EXPECT_EQ(dynamic_cast<TPolyElement *>(reader.FindElement("pl"))->Path, (TPathD{{1, 2}}));
}

TEST(SvgReaderAttributes, StopColorAndOpacityOrder) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        Doc("<linearGradient><stop id='a' stop-opacity='0.5' stop-color='red'/>"
            "<stop id='b' stop-color='red' stop-opacity='0.5'/>"
            "<stop id='c' offset='150%'/></linearGradient>")));
    // Attributes are applied in the order written. In "a" the colour comes last and brings its own
    // full alpha; in "b" the opacity comes last and sets alpha to 0.5 * 255, rounded up to 128, or
    // 0x80.
    EXPECT_EQ(dynamic_cast<TGradStopElement *>(reader.FindElement("a"))->color, 0xFFFF0000u);
    EXPECT_EQ(dynamic_cast<TGradStopElement *>(reader.FindElement("b"))->color, 0x80FF0000u);
    TColor32 c = 0;
    // Starting from 0 or from the unset colour gives 0x00010101 whatever the opacity: fully
    // transparent, yet not the value 0. Text that is not a number leaves the colour untouched, as
    // the last case shows.
    ApplyOpacityToColor("0.5", c);
    EXPECT_EQ(c, 0x00010101u);
    c = clUnsetColor;
    ApplyOpacityToColor("0", c);
    EXPECT_EQ(c, 0x00010101u);
    c = 0xFF123456;
    ApplyOpacityToColor("x", c);
    EXPECT_EQ(c, 0xFF123456u);
}

TEST(SvgReaderAttributes, MergeReplacesOnlyWhatTheElementSets) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(
        Doc("<g id='g' color='#00ff00'><rect id='t' fill='currentColor' stroke-width='3' "
            "stroke-miterlimit='0' transform='translate(5)' fill-opacity='0.5'/></g>")));
    // The state starts with values that differ from what the elements set, so each check below can
    // tell a replaced field from a kept one.
    TDrawData state;
    state.fillOpacity = 0.9;
    state.strokeColor = 0xFF0000FF;
    state.strokeMitLim = 7;
    state.matrix = ParseTransform("scale(2)");
    // Merging runs from the outer element to the inner one, as along the drawing path. Here the
    // group supplies the colour that the rectangle's currentColor refers to.
    MergeDrawData(state, reader.FindElement("g"));
    MergeDrawData(state, reader.FindElement("t"));
    // currentColor is kept as the keyword and stands for the group's colour.
    EXPECT_EQ(state.fillColor, clCurrentColor);
    EXPECT_EQ(ResolveCurrentColor(state.fillColor, state), 0xFF00FF00u);
    EXPECT_DOUBLE_EQ(state.fillOpacity, 0.5); // replaced, not multiplied
    EXPECT_EQ(state.strokeColor, 0xFF0000FFu);
    EXPECT_DOUBLE_EQ(state.strokeWidth.rawVal, 3);
    // A miter limit of 0 does not count as set, so the inherited 7 stays.
    EXPECT_DOUBLE_EQ(state.strokeMitLim, 7);
    TPointD p{1, 0};
    MatApply(state.matrix, p);
    // (1 + 5) * 2 = 12. With the matrices multiplied the other way round the result would be 1 * 2
    // + 5 = 7.
    EXPECT_DOUBLE_EQ(p.X, 12); // own translate first, then the inherited scale
}

TEST(SvgReaderAttributes, TextHelpers) {
    // Each run of white space becomes one space. With true a leading run is removed altogether,
    // while a trailing one is still kept as a single space; text of nothing but white space then
    // comes out empty.
    EXPECT_EQ(NormalizeSpaces("  a \t\n b  ", true), "a b ");
    EXPECT_EQ(NormalizeSpaces("  a", false), " a");
    EXPECT_EQ(NormalizeSpaces(" \n ", true), "");
    // The two escaped bytes are a no-break space in UTF-8, which counts as blank here.
    EXPECT_TRUE(IsBlankText(" \t\xC2\xA0 "));
    EXPECT_FALSE(IsBlankText(" x "));
}

TEST(SvgReaderAttributes, LengthUnitsOnALine) {
    // x2 of a line in a 200 x 100 viewport whose root font size is 20.
    struct Case {
        const char *x2;
        double px;
    };
    // Absolute units go by 96 pixels to the inch, and 40Q is 10 mm. em and rem both give 2 * 20 =
    // 40, and ex is half an em. Percentages and vw use the width of 200, vh the height of 100,
    // vmin the smaller and vmax the larger of the two. Text that is not a length gives 0.
    const Case cases[] = {
        {"10", 10},     {"10px", 10}, {"1in", 96},    {"2.54cm", 96},
        {"25.4mm", 96}, {"72pt", 96}, {"6pc", 96},    {"40Q", 37.795275590551178},
        {"2em", 40},    {"2ex", 20},  {"2rem", 40},   {"10%", 20},
        {"10vw", 20},   {"10vh", 10}, {"10vmin", 10}, {"10vmax", 20},
        {"junk", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x2);
        TSvgReader reader;
        // The document is loaded directly instead of through LoadTarget, which has no way to pass
        // the view box and font size that the relative units need on the root.
        ASSERT_TRUE(reader.LoadFromString(Doc(std::string("<line id='t' x2='") + c.x2 + "'/>",
                                              "viewBox='0 0 200 100' font-size='20'")));
        auto *line = dynamic_cast<TLineElement *>(reader.FindElement("t"));
        ASSERT_NE(line, nullptr);
        // Path[1] is the end point (x2, y2). The line stores plain pixel numbers, so the units
        // have already been resolved by the time loading ends.
        EXPECT_NEAR(line->Path[1].X, c.px, 1e-9);
    }
}

} // namespace
} // namespace vexa
