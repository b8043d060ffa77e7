// XML reader: name hash, tags, attributes, text content, entities, encodings,
// character references and the guards against hostile nesting.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_names.h"

using namespace vexa;

namespace {

// "name=value" for every attribute, in list order.
std::vector<std::string> AttribList(const TXmlEl &el) {
    std::vector<std::string> out;
    for (const auto &a : el.attribs)
        out.push_back(a.name + "=" + a.value);
    return out;
}

std::vector<std::string> ChildNames(const TXmlEl &el) {
    std::vector<std::string> out;
    for (const auto &c : el.childs)
        out.push_back(c->name);
    return out;
}

int TreeDepth(const TXmlEl &root) {
    int depth = 1;
    const TXmlEl *el = &root;
    while (!el->childs.empty()) {
        el = el->childs.front().get();
        ++depth;
    }
    return depth;
}

std::string Repeat(const std::string &s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

TEST(SvgNameHash, KnownValuesAndCaseFolding) {
    struct Case {
        const char *name;
        uint32_t hash;
    };
    const Case cases[] = {
        {"svg", 0xED67C37E},
        {"SVG", 0xED67C37E},
        {"style", 0xA9473AB4},
        {"text", 0x7F3B51AB},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetHash(c.name), c.hash);
    }
    EXPECT_EQ(GetHashCaseSensitive("&amp"), 0x037B88FAu);
    EXPECT_NE(GetHashCaseSensitive("&Amp"), GetHashCaseSensitive("&amp"));
    // Only ASCII letters fold: bytes above 127 keep their identity.
    EXPECT_NE(GetHash("\xC3\x84"), GetHash("\xC3\xA4"));
    static_assert(GetHash("textArea") == GetHash("textarea"));
}

TEST(SvgNames, EveryKnownNameHasAnIdOfItsOwn) {
    std::map<uint32_t, std::string_view> seen;
    for (std::string_view name : KnownNames()) {
        SCOPED_TRACE(std::string(name));
        const uint32_t id = NameId(name);
        EXPECT_EQ(id, GetHash(name));
        const auto [it, added] = seen.emplace(id, name);
        EXPECT_TRUE(added || it->second == name) << "shares its id with " << it->second;
    }
    // Other names, however they hash, have ids no known name has.
    for (std::string_view other : {"Fill", "RECT", "qeqykrfe", "qvrlrela", "data-x", "--var"}) {
        SCOPED_TRACE(std::string(other));
        EXPECT_FALSE(IsKnownNameId(NameId(other)));
        EXPECT_EQ(NameId(other), NameId(other));
    }
    EXPECT_EQ(GetHash("qeqykrfe"), GetHash("fill"));
    EXPECT_EQ(GetHash("qvrlrela"), GetHash("href"));
    // CSS property names take no notice of case; custom properties do.
    EXPECT_EQ(CssNameId("Stroke-Width"), NameId("stroke-width"));
    EXPECT_NE(CssNameId("--Var"), CssNameId("--var"));
}

TEST(SvgXmlReader, ElementAndAttributeNames) {
    TSvgParser p;
    // Names are exact: only a name written as the engine knows it has its
    // id; "Fill" and "RECT" are other names.
    ASSERT_TRUE(p.LoadFromString(
        "<svg><svg:rect xml:space='a' XML:space='b' Fill='c' fill='d'/><RECT/></svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(p.svgTree->name, "svg");
    EXPECT_EQ(p.svgTree->hash, GetHash("svg"));
    ASSERT_EQ(p.svgTree->childs.size(), 2u);
    const TXmlEl &rect = *p.svgTree->childs[0];
    EXPECT_EQ(rect.name, "rect");
    EXPECT_EQ(rect.hash, GetHash("rect"));
    EXPECT_TRUE(rect.selfClosed);
    EXPECT_EQ(AttribList(rect),
              (std::vector<std::string>{"space=a", "XML:space=b", "Fill=c", "fill=d"}));
    EXPECT_NE(rect.Attrib(2)->hash, GetHash("fill"));
    EXPECT_EQ(rect.Attrib(3)->hash, GetHash("fill"));
    EXPECT_EQ(p.svgTree->childs[1]->name, "RECT");
    EXPECT_NE(p.svgTree->childs[1]->hash, GetHash("rect"));
    EXPECT_THROW((void)rect.Attrib(4), EVexaError);
    EXPECT_THROW((void)rect.Attrib(-1), EVexaError);
}

TEST(SvgXmlReader, AttributeValues) {
    struct Case {
        const char *tag;
        const char *expected; // value of attribute "a"
    };
    const Case cases[] = {
        {"<svg a='1\t2'/>", "12"},         // tab removed
        {"<svg a='1\n2'/>", "1 2"},        // line feed becomes a space
        {"<svg a=\"  x  \"/>", "x"},       // blanks trimmed at both ends
        {"<svg a = \"it's\"/>", "it's"},   // the other quote is text
        {"<svg a='&amp;amp;'/>", "&amp;"}, // references are expanded once
        {"<svg a='M&#32;1&#x20;2 &lt;'/>", "M 1 2 <"},
        {"<svg a='&unknown; & &#xZZ;'/>", "&unknown; & &#xZZ;"}, // kept as written
        {"<svg a='x  y'/>", "x  y"},                             // inner spaces are kept
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromString(c.tag));
        ASSERT_TRUE(p.svgTree);
        ASSERT_EQ(p.svgTree->AttribCount(), 1);
        EXPECT_EQ(p.svgTree->Attrib(0)->value, c.expected);
    }
}

TEST(SvgXmlReader, MalformedStartTagsKeepWhatWasRead) {
    TSvgParser p;
    // An unquoted value fails the tag; nothing after it is read.
    ASSERT_TRUE(p.LoadFromString("<svg a='1' b=2 c='3'><g/></svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(AttribList(*p.svgTree), (std::vector<std::string>{"a=1"}));
    EXPECT_TRUE(p.svgTree->childs.empty());

    // A child whose start tag fails ends its parent; the grandparent goes on.
    ASSERT_TRUE(p.LoadFromString("<svg><g><rect / x='1'/><circle/></g></svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(ChildNames(*p.svgTree), (std::vector<std::string>{"g", "circle"}));
    EXPECT_EQ(ChildNames(*p.svgTree->childs[0]), (std::vector<std::string>{"rect"}));

    // The text may end anywhere.
    const char *cut[] = {"<svg",      "<svg a",         "<svg a=", "<svg a='x", "<svg><g",
                         "<svg><!--", "<svg><![CDATA[", "<svg>&",  "<svg></",   "<"};
    for (const char *text : cut) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(p.LoadFromString(text));
    }
}

TEST(SvgXmlReader, ContentRecovery) {
    TSvgParser p;
    // An unmatched end tag ends the current element; reading resumes in the parent.
    // Here the parent then meets "</g>", which ends it in turn.
    ASSERT_TRUE(p.LoadFromString("<svg><g><rect/></x><circle/></g><line/></svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(ChildNames(*p.svgTree), (std::vector<std::string>{"g", "circle"}));
    EXPECT_EQ(p.svgTree->text, "x>");

    // A stray ">" ends the current element as well.
    ASSERT_TRUE(p.LoadFromString("<svg><g> > <path/></svg>"));
    EXPECT_EQ(ChildNames(*p.svgTree), (std::vector<std::string>{"g", "path"}));

    // End tags may carry the "svg:" prefix their start tag lost.
    ASSERT_TRUE(p.LoadFromString("<svg:svg><svg:g><svg:rect/></svg:g><svg:circle/></svg:svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(ChildNames(*p.svgTree), (std::vector<std::string>{"g", "circle"}));
    EXPECT_TRUE(p.svgTree->text.empty());

    // Comments are skipped; only the last text run of an element survives.
    ASSERT_TRUE(p.LoadFromString("<svg><desc> one\n\ttwo <!-- x --> three </desc></svg>"));
    ASSERT_EQ(p.svgTree->childs.size(), 1u);
    EXPECT_EQ(p.svgTree->childs[0]->text, "three ");
}

TEST(SvgXmlReader, TextElementRunsBecomeTspans) {
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString("<svg><text>  A  <tspan>B</tspan> C</text></svg>"));
    ASSERT_TRUE(p.svgTree);
    const TXmlEl &text = *p.svgTree->childs.at(0);
    ASSERT_EQ(text.childs.size(), 3u);
    EXPECT_EQ(text.childs[0]->name, "tspan");
    EXPECT_EQ(text.childs[0]->hash, GetHash("tspan"));
    EXPECT_TRUE(text.childs[0]->selfClosed);
    EXPECT_EQ(text.childs[0]->text, "  A  ");
    ASSERT_EQ(text.childs[1]->childs.size(), 1u);
    EXPECT_EQ(text.childs[1]->childs[0]->text, "B");
    EXPECT_EQ(text.childs[2]->text, " C");

    // textArea keeps its line breaks inside one text.
    ASSERT_TRUE(p.LoadFromString("<svg><textArea>a\tb<tbreak/>c <g/></textArea></svg>"));
    const TXmlEl &area = *p.svgTree->childs.at(0);
    EXPECT_EQ(area.text, "ab<tbreak/>c ");
    EXPECT_EQ(ChildNames(area), (std::vector<std::string>{"g"}));
}

TEST(SvgXmlReader, CDataAndDeclarations) {
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString("<?xml version='1.0' encoding='UTF-8'?>\n"
                                 "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'x.dtd'>\n"
                                 "<svg><desc><![CDATA[a <b>\n c]]></desc></svg>"));
    EXPECT_EQ(p.xmlHeader->name, "xml");
    EXPECT_TRUE(p.xmlHeader->selfClosed);
    EXPECT_EQ(AttribList(*p.xmlHeader),
              (std::vector<std::string>{"version=1.0", "encoding=UTF-8"}));
    EXPECT_EQ(p.docType->name, "DOCTYPE");
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(p.svgTree->childs.at(0)->text, "<![CDATA[a <b> c");

    // The short document type form must not swallow the root.
    const char *shortForms[] = {"<!DOCTYPE svg><svg a='1'/>", "<!DOCTYPE svg>\n<svg a='1'/>",
                                "<!doctype svg[]><svg a='1'/>"};
    for (const char *text : shortForms) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(p.LoadFromString(text));
        ASSERT_TRUE(p.svgTree);
        EXPECT_EQ(AttribList(*p.svgTree), (std::vector<std::string>{"a=1"}));
    }

    // No root: success with an empty tree; a failed declaration: no tree.
    ASSERT_TRUE(p.LoadFromString("<html><body/></html>"));
    EXPECT_FALSE(p.svgTree);
    ASSERT_TRUE(p.LoadFromString("<?xml version='1.0' <svg/>"));
    EXPECT_FALSE(p.svgTree);
}

TEST(SvgXmlReader, InternalEntities) {
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString("<!DOCTYPE svg [\n"
                                 "  <!ENTITY Shape \"<rect id='r'/>\">\n"
                                 "  <!ENTITY word 'hello   world'>\n"
                                 "]>\n"
                                 "<svg>&Shape;<desc>&word;</desc><g>&unknown;</g></svg>"));
    ASSERT_EQ(p.docType->AttribCount(), 2);
    EXPECT_EQ(p.docType->Attrib(0)->name, "Shape");
    EXPECT_EQ(p.docType->Attrib(1)->value, "hello world");
    ASSERT_NE(p.FindEntity(NameId("Shape")), nullptr);
    EXPECT_EQ(p.FindEntity(NameId("shape")), nullptr); // names are exact
    EXPECT_EQ(p.FindEntity(NameId("nothing")), nullptr);
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(ChildNames(*p.svgTree), (std::vector<std::string>{"rect", "desc", "g"}));
    EXPECT_EQ(p.svgTree->childs[1]->text, "hello world");
    EXPECT_EQ(p.svgTree->childs[2]->text, "&unknown;");

    // The first declaration of a name owns it; names differing in case are
    // other names.
    ASSERT_TRUE(p.LoadFromString(
        "<!DOCTYPE svg [<!ENTITY e 'first'><!ENTITY e 'again'><!ENTITY E 'second'>]>"
        "<svg><desc>&e;</desc><desc>&E;</desc></svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(p.svgTree->childs.at(0)->text, "first");
    EXPECT_EQ(p.svgTree->childs.at(1)->text, "second");

    // A document starting with a byte-order mark passes its declarations by.
    ASSERT_TRUE(p.LoadFromString("\xEF\xBB\xBF<!DOCTYPE svg [<!ENTITY e 'x'>]><svg>&e;</svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(p.docType->AttribCount(), 0);
    EXPECT_EQ(p.svgTree->text, "&e;");
}

// Parameter entities, external entities, other declarations and comments
// in the internal subset are skipped; the entities with a value are kept.
TEST(SvgXmlReader, InternalSubsetDeclarationsAreSkipped) {
    const char *subsets[] = {
        "<!ENTITY % param 'x'> %param; <!ENTITY e 'kept'>",
        "<!ENTITY ext SYSTEM 'file:///etc/passwd'><!ENTITY e 'kept'>",
        "<!ENTITY pub PUBLIC '-//X//Y' 'y.dtd'><!ENTITY e 'kept'>",
        "<!-- <!ENTITY e 'from a comment'> ] > --><!ENTITY e 'kept'>",
        "<!ELEMENT svg ANY><!ATTLIST svg a CDATA '>'><?pi ] ?><!ENTITY e 'kept'>",
        "<!ENTITY e 'kept' ><!NOTATION n SYSTEM 'x'>",
    };
    for (const char *subset : subsets) {
        SCOPED_TRACE(subset);
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromString(std::string("<!DOCTYPE svg [") + subset +
                                     "]><svg><desc>&e;</desc><desc>&ext;</desc></svg>"));
        ASSERT_TRUE(p.svgTree);
        ASSERT_EQ(p.svgTree->childs.size(), 2u);
        EXPECT_EQ(p.svgTree->childs[0]->text, "kept");
        EXPECT_EQ(p.svgTree->childs[1]->text, "&ext;"); // never fetched
    }
}

// Elements of the SVG namespace under any prefix bound to it are SVG
// elements, the root included; other prefixes stay foreign.
TEST(SvgXmlReader, PrefixedSvgElements) {
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString("<ns0:svg xmlns:ns0='http://www.w3.org/2000/svg' "
                                 "xmlns:o='http://example.org/other'><ns0:g><ns0:rect/></ns0:g>"
                                 "<o:rect/><NS0:circle/></ns0:svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(p.svgTree->hash, GetHash("svg"));
    // Prefixes are exact too: "NS0" is not bound.
    EXPECT_EQ(ChildNames(*p.svgTree), (std::vector<std::string>{"g", "o:rect", "NS0:circle"}));
    EXPECT_EQ(ChildNames(*p.svgTree->childs[0]), (std::vector<std::string>{"rect"}));

    ASSERT_TRUE(p.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' "
                                 "xmlns:s='http://www.w3.org/2000/svg'><s:rect/></svg>"));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(ChildNames(*p.svgTree), (std::vector<std::string>{"rect"}));

    // A prefixed root of another namespace is not the document's root.
    ASSERT_TRUE(p.LoadFromString("<o:svg xmlns:o='http://example.org/other'/>"));
    EXPECT_FALSE(p.svgTree);
}

// The encoding of the XML declaration is converted to UTF-8.
TEST(SvgXmlReader, DeclaredEncodingsAreConverted) {
    struct Case {
        const char *encoding, *bytes, *utf8;
    };
    const Case cases[] = {
        {"windows-1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"no-such-encoding", "abc", "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromString(std::string("<?xml version='1.0' encoding='") + c.encoding +
                                     "'?><svg><desc id='" + c.bytes + "'>" + c.bytes +
                                     "</desc></svg>"));
        ASSERT_TRUE(p.svgTree);
        ASSERT_EQ(p.svgTree->childs.size(), 1u);
        EXPECT_EQ(p.svgTree->childs[0]->text, c.utf8);
        EXPECT_EQ(AttribList(*p.svgTree->childs[0]),
                  (std::vector<std::string>{std::string("id=") + c.utf8}));
    }
}

TEST(SvgXmlReader, HostileEntitiesStayBounded) {
    // Self reference, mutual reference and exponential growth: each finishes
    // with a bounded tree; references past the limits stay as text.
    std::string laughs = "<!DOCTYPE svg [<!ENTITY a0 '<g/>'>";
    for (int i = 1; i < 12; ++i) {
        const std::string prev = "&a" + std::to_string(i - 1) + ";";
        laughs += "<!ENTITY a" + std::to_string(i) + " '" + Repeat(prev, 10) + "'>";
    }
    laughs += "]><svg>&a11;</svg>";
    const std::string cases[] = {
        "<!DOCTYPE svg [<!ENTITY a '&a;'>]><svg>&a;</svg>",
        "<!DOCTYPE svg [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><svg><g>&a;</g></svg>",
        laughs,
    };
    for (const auto &text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromString(text));
        ASSERT_TRUE(p.svgTree);
        EXPECT_LE(p.svgTree->childs.size(), kMaxEntityBytes / 4);
    }
}

TEST(SvgXmlReader, DeepNestingRefusesTheDocument) {
    constexpr int kDepth = 100000;
    const std::string text =
        "<svg>" + Repeat("<g>", kDepth) + "<rect/>" + Repeat("</g>", kDepth) + "</svg>";
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromString(text));
    ASSERT_TRUE(p.svgTree);
    // The parse stops at the limit, and the document is refused rather than
    // drawn without the rest.
    EXPECT_EQ(TreeDepth(*p.svgTree), kMaxNestingDepth + 1);
    EXPECT_EQ(p.LimitError(), "too complex: elements nested more than " +
                                  std::to_string(kMaxNestingDepth) + " deep");

    // A fresh load reads normally again; nested entities count as nesting too.
    ASSERT_TRUE(p.LoadFromString("<svg><g><g/></g></svg>"));
    EXPECT_EQ(TreeDepth(*p.svgTree), 3);
}

TEST(SvgXmlReader, Utf16InputReadsLikeUtf8) {
    const std::string utf8 = "<svg width='10'><text>\xE4\xB8\xAD \xF0\x9F\x98\x80</text></svg>";
    const std::u16string units = u"\uFEFF<svg width='10'><text>\u4E2D \U0001F600</text></svg>";
    for (bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::string bytes;
        for (char16_t u : units) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }
        bytes += 'x'; // an odd last byte is dropped
        TSvgParser p;
        ASSERT_TRUE(p.LoadFromBuffer(bytes.data(), bytes.size()));
        EXPECT_EQ(p.Source(), "\xEF\xBB\xBF" + utf8);
        ASSERT_TRUE(p.svgTree);
        EXPECT_EQ(AttribList(*p.svgTree), (std::vector<std::string>{"width=10"}));
        EXPECT_EQ(p.svgTree->childs.at(0)->childs.at(0)->text, "\xE4\xB8\xAD \xF0\x9F\x98\x80");
    }
    // A lone surrogate becomes the replacement character.
    const char lone[] = {'\xFF', '\xFE', 'a', 0, '\x00', '\xD8', 'b', 0};
    TSvgParser p;
    ASSERT_TRUE(p.LoadFromBuffer(lone, sizeof lone));
    EXPECT_EQ(p.Source(), "\xEF\xBB\xBF"
                          "a\xEF\xBF\xBD"
                          "b");
}

TEST(SvgXmlReader, ByteOrderMarks) {
    struct Case {
        std::string bytes;
        TSvgEncoding enc;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF<", seUtf8},
        {std::string("\xFF\xFE<\0", 4), seUtf16LE},
        {std::string("\xFF\x00<\0", 4), seUtf16LE},
        {std::string("\xFE\xFF\0<", 4), seUtf16BE},
        {"\xFE\xFF", seNone},
        {"<svg", seNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(DetectByteOrderMark(c.bytes.data(), c.bytes.size()), c.enc);
    }
}

TEST(SvgXmlReader, LoadFromFile) {
    TSvgParser p;
    EXPECT_FALSE(p.LoadFromFile(RASTREL_TEST_DATA_DIR "/does-not-exist.svg"));
    const std::string path = testing::TempDir() + "rastrel_core_load.svg";
    {
        std::ofstream out(path, std::ios::binary);
        out << "<svg viewBox='0 0 4 4'><rect/></svg>";
    }
    ASSERT_TRUE(p.LoadFromFile(path));
    ASSERT_TRUE(p.svgTree);
    EXPECT_EQ(ChildNames(*p.svgTree), (std::vector<std::string>{"rect"}));
    p.Clear();
    EXPECT_FALSE(p.svgTree);
    EXPECT_TRUE(p.Source().empty());
}

TEST(SvgTextHelpers, ExtractTextModes) {
    const std::string raw = " a\t\tb\r\n  c  ";
    const char *b = raw.data();
    const char *e = b + raw.size();
    EXPECT_EQ(ExtractText(b, e, tmCollapse), " a b c ");
    EXPECT_EQ(ExtractText(b, e, tmKeep), " ab   c  ");
    EXPECT_EQ(ExtractText(e, b, tmKeep), "");
}

TEST(SvgTextHelpers, DecodeCharRefs) {
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"&#x4E2D;", "\xE4\xB8\xAD"},
        {"&#x4e2d;&#X41;", "\xE4\xB8\xAD"
                           "A"},
        {"&#x4G;", "&#x4G;"}, // not a hexadecimal digit
        {"&#65;&#0065;", "AA"},
        {"&#6a;", "&#6a;"}, // a decimal reference with a letter stays as written
        {"&#;&#x;", "&#;&#x;"},
        {"&#x110000;", "&#x110000;"}, // beyond the last code point
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&#xD800;", "&#xD800;"}, // surrogates have no UTF-8 form
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#x7FF;&#x800;", "\xDF\xBF\xE0\xA0\x80"},
        {"a&nbsp;b", "a b"},
        {"&Nbsp;", "&Nbsp;"}, // names are case-sensitive
        {"&euro;&amp;&lt;&Alpha;&diams;", "\xC2\x80&<\xCE\x91\xE2\x99\xA6"},
        {"&unknown; &amp", "&unknown; &amp"}, // no ";" after the last "&"
        {"x & y; &lt;", "x & y; <"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DecodeCharRefs(c.in), c.out);
    }
}

TEST(SvgTextHelpers, Utf8ToUnicode) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"Az", u"Az"},
        {"\xC3\xA4\xE4\xB8\xAD", u"\u00E4\u4E2D"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"ab\xE4\xB8", u"ab"},         // cut off by the end
        {"a\x80z", u"a"},              // a continuation byte cannot lead
        {"a\xED\xA0\x80z", u"az"},     // encoded surrogate dropped
        {"a\xF7\xBF\xBF\xBFz", u"az"}, // above the last code point dropped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(Utf8ToUnicode(c.in), c.out);
    }
}

TEST(SvgTextHelpers, ScannersStayInsideTheText) {
    const std::string s = "  /* c */ x";
    const char *c = s.data();
    const char *end = c + s.size();
    ASSERT_TRUE(SkipBlanksAndComments(c, end));
    EXPECT_EQ(*c, 'x');
    const std::string open = " /* never closed";
    c = open.data();
    EXPECT_FALSE(SkipBlanksAndComments(c, open.data() + open.size()));
    const std::string tag = "<SVG";
    EXPECT_TRUE(MatchesPrefix(tag.data(), tag.data() + 4, "<svg"));
    EXPECT_FALSE(MatchesPrefix(tag.data(), tag.data() + 3, "<svg"));
}
