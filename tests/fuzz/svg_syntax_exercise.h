// The whole syntax path over one input: bytes -> XML tree (style rules applied
// while tags are read) -> attribute values -> path data, flattened and written
// back. Shared by the fuzz target and by the regression tests that replay its
// findings, so that both run exactly the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_path.h"

namespace rastrel_fuzz {

using namespace vexa;

inline void ExerciseValue(const TSvgAttrib &at) {
    const std::string &v = at.value;
    const char *end = v.data() + v.size();

    TColor32 color = clUnsetColor;
    (void)ParseColorValue(v, color);
    color = 0x80000000;
    (void)ParseColorValue(TrimmedView(v), color);

    // A list of lengths, read the way attribute handlers read them.
    const char *c = v.data();
    TValue val;
    double sum = 0;
    for (int i = 0; i < 4096 && ReadNumberAndUnit(c, end, i > 0, val); ++i)
        sum += val.GetValue(100, 1) + val.GetValueXY(TRectD(0, 0, 30, 40), 0);
    (void)sum;

    c = v.data();
    uint32_t h = 0;
    while (ReadWordHash(c, end, h)) {
    }
    c = v.data();
    while (ReadNameHash(c, end, h)) {
    }
    c = v.data();
    double d = 0;
    while (IsNumberNext(c, end, true) && ReadNumber(c, end, true, d)) {
    }
    (void)ReadUrlId(v);
    (void)SplitOnCommas(v);
    (void)SplitOnBlanks(v);
    (void)DecodeCharRefs(v);
    (void)Utf8ToUnicode(v);

    if (at.name == "d" || at.name == "path" || (!v.empty() && (v[0] == 'M' || v[0] == 'm'))) {
        TSvgPath path;
        path.Parse(v);
        for (const TSvgSubPath &sp : path.subPaths) {
            (void)sp.Flatten(1);
            (void)sp.Flatten(3.5);
            (void)sp.VertexPath();
        }
    }
}

/// Runs every stage over the bytes; inputs above 1 MB are skipped.
inline void ExerciseSvgSyntax(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return;
    TSvgParser parser;
    (void)parser.LoadFromBuffer(data, size);

    // Style sheets and attribute values of every element, without recursion.
    std::vector<const TXmlEl *> stack;
    if (parser.svgTree)
        stack.push_back(parser.svgTree.get());
    for (const auto &a : parser.docType->attribs)
        ExerciseValue(a);
    while (!stack.empty()) {
        const TXmlEl *el = stack.back();
        stack.pop_back();
        for (const auto &a : el->attribs)
            ExerciseValue(a);
        if (!el->text.empty()) {
            (void)DecodeCharRefs(el->text);
            (void)Utf8ToUnicode(el->text);
            TClassStylesList styles;
            ParseStyleSheet(el->text, styles);
            for (int i = 0; i < styles.Count(); ++i)
                (void)styles.GetStyle(styles.Item(i).Name);
        }
        for (const auto &ch : el->childs)
            stack.push_back(ch.get());
    }
}

} // namespace rastrel_fuzz
