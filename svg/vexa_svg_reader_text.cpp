// Text elements: text, tspan and textPath laid out into glyphs and their
// places (svg/vexa_svg_reader_text_paint.cpp paints them like shapes).
//
// A text element is laid out at every drawing from that drawing's state, so a
// text reused with another font size or transform is never drawn with an old
// layout. The layout follows SVG's model: the characters of all descendants
// form one string; absolutely positioned characters start text chunks; each
// chunk is split into bidirectional runs and font runs, shaped, spaced,
// positioned (x, y, dx, dy, rotate), anchored, and optionally set along a
// path. Every text node keeps its own fill and stroke.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_path.h"
#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_text_layout.h"
#include "text/vexa_text_shaper.h"

namespace vexa {

namespace textlayout {

namespace {

constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

bool IsWordSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F ||
           c == 0x1091F;
}

TArrayOfDouble LengthList(const TBaseElement *el, uint32_t attrHash, double fontSize,
                          double percentOf, bool &present) {
    TArrayOfDouble list;
    present = false;
    const UTF8String *value = el->fXmlEl ? el->fXmlEl->FindAttribValue(attrHash) : nullptr;
    if (!value)
        return list;
    present = true;
    const char *c = value->data();
    const char *end = c + value->size();
    double v = 0;
    TUnitType unit = utNumber;
    while (ReadNumberAndUnit(c, end, true, v, unit)) {
        TValue tv;
        tv.SetValue(v, unit);
        list.push_back(LengthPx(tv, fontSize, percentOf));
    }
    return list;
}

/// startOffset in user units: a length, or a percentage of the path.
double StartOffset(const TPathRef &ref) {
    const UTF8String *so =
        ref.el->fXmlEl ? ref.el->fXmlEl->FindAttribValue(H("startOffset")) : nullptr;
    if (!so)
        return 0;
    const char *c = so->data();
    double v = 0;
    TUnitType unit = utNumber;
    if (!ReadNumberAndUnit(c, c + so->size(), false, v, unit))
        return 0;
    TValue tv;
    tv.SetValue(v, unit);
    return LengthPx(tv, ref.fontSize, ref.walker.Length());
}

/// A list of plain numbers (rotate); empty when any item is not a plain
/// number: an angle with a unit makes the whole list invalid.
TArrayOfDouble PlainNumberList(std::string_view v) {
    const char *c = v.data();
    const char *end = c + v.size();
    TArrayOfDouble list;
    double value = 0;
    TUnitType unit = utNumber;
    while (ReadNumberAndUnit(c, end, true, value, unit)) {
        if (unit != utNumber)
            return {};
        list.push_back(value);
    }
    while (c < end && (static_cast<unsigned char>(*c) <= 32 || *c == ','))
        ++c;
    return c == end ? list : TArrayOfDouble{};
}

} // namespace

namespace {

thread_local size_t tLayoutsMade = 0;

/// The layouts of one text in the current drawing, with the states they were
/// made for.
struct TKeptLayouts {
    std::vector<std::pair<TDrawData, std::unique_ptr<TTextLayout>>> entries;
};

} // namespace

size_t LayoutsMade() {
    return tLayoutsMade;
}

TTextLayout &KeptLayout(TTextElement *text, const TDrawData &state) {
    std::shared_ptr<void> &slot = Drawing().TextLayouts(*text);
    if (!slot)
        slot = std::make_shared<TKeptLayouts>();
    auto &kept = *static_cast<TKeptLayouts *>(slot.get());
    for (auto &[key, layout] : kept.entries)
        if (key == state)
            return *layout;
    // The same state in a layer (the device moved by whole pixels): the
    // layout is moved, not made again. States that hold paint spaces are
    // made anew (their spaces move with the device).
    auto plain = [](const TDrawData &st) {
        return !st.fillSpace && !st.strokeSpace && !st.context;
    };
    if (plain(state))
        for (auto &[key, layout] : kept.entries) {
            TDrawData same = key;
            same.matrix = state.matrix;
            if (!plain(key) || !(same == state))
                continue;
            auto moved = std::make_unique<TTextLayout>(*layout);
            if (!moved->MoveDevice(key, state))
                continue;
            kept.entries.emplace_back(state, std::move(moved));
            return *kept.entries.back().second;
        }
    // The glyphs count as work once, as they are shaped: a text past the
    // glyph limit is refused before all of it is laid out.
    kept.entries.emplace_back(state, std::make_unique<TTextLayout>(text, state, true));
    return *kept.entries.back().second;
}

TTextLayout::TTextLayout(TTextElement *text, const TDrawData &state, bool forPainting)
    : fText(text), fCountGlyphs(forPainting) {
    ++tLayoutsMade;
    ViewportSize(text, fViewW, fViewH);
    TTextStyleCtx root;
    // The inherited font properties above the text element.
    // A text drawn through a use element inherits from the use element
    // and its ancestors, not from where the text is defined.
    std::vector<const TBaseElement *> above;
    for (const TBaseElement *p = state.useEl ? state.useEl : text->fParent; p; p = p->fParent)
        above.push_back(p);
    // Decorations declared above the text element reach it too. They
    // are painted in the fill and stroke of the text element, the
    // outermost text box they propagate to (a group is no text box of
    // its own); decorations declared on the text element or inside it
    // are painted in the declaring element's fill and stroke.
    TDrawData textState = state;
    textState.clipElRef.clear();
    textState.maskElRef.clear();
    textState.filterElRef.clear();
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        root = ResolveStyle(root, *it);
        InheritableBidi(*it);
        if (const uint8_t deco = (*it)->fDrawData->fontInfo.text.decoration) {
            fChain.push_back({const_cast<TBaseElement *>(*it), int32_t(fDecoStates.size()), deco,
                              root.fontSize});
            fDecoStates.push_back(textState);
        }
    }
    fRootStyle = root;
    fAncestorDecos = fChain.size();
    for (const TBaseElement *p : above) {
        fAboveAlignment = p->fDrawData->fontInfo.text.alignmentBaseline;
        if (fAboveAlignment != TSvgTextStyle::kBaselineInherit)
            break;
    }
    Collect(text, state, root, true);
    // A trailing collapsible space is dropped.
    if (!fChars.empty() && fChars.back().cp == U' ' && !fRuns[fChars.back().run].style.preserve)
        fChars.pop_back();
    for (TPosElement &p : fPosEls)
        p.end = std::min(p.end, fChars.size());
    for (TBidiSpan &b : fBidiSpans)
        b.end = std::min(b.end, fChars.size());
    ApplyPositions();
    ResolveRuns();
    LayoutChunks();
}

void TTextLayout::Collect(TBaseElement *el, const TDrawData &parentState,
                          const TTextStyleCtx &parentStyle, bool isText) {
    TDrawData state = parentState;
    if (!isText) {
        MergeDrawData(state, el);
        MergeFontInfo(state, el);
        // A transform on a tspan, textPath or link inside text is ignored.
        state.matrix = parentState.matrix;
    }
    TTextStyleCtx style = ResolveStyle(parentStyle, el);
    // writing-mode applies to the text element as a whole.
    if (!isText)
        style.vertical = parentStyle.vertical;
    // The text element is the paragraph: its direction is the base one.
    const TBidiKind savedBidi = fCurBidi;
    size_t bidiSpan = size_t(-1);
    if (isText) {
        fParaRtl = style.rtl;
        fParaBidi = InheritableBidi(el);
    } else {
        bidiSpan = OpenBidi(el, style.rtl);
    }
    const uint8_t deco = el->fDrawData->fontInfo.text.decoration;
    int32_t decoState = -1;
    if (deco) {
        decoState = int32_t(fDecoStates.size());
        fDecoStates.push_back(state);
    }
    fChain.push_back({el, decoState, deco, style.fontSize});
    const size_t posIdx = fPosEls.size();
    fPosEls.push_back({el, fChars.size(), fChars.size(), style.fontSize});
    for (const auto &child : el->fChilds) {
        TBaseElement *c = child.get();
        // Conditions (systemLanguage, ...) and display="none" leave a child
        // out of the text with all its characters.
        if (!c->fConditionsPass || c->fDrawData->fontInfo.text.displayNone == 1)
            continue;
        if (auto *path = dynamic_cast<TTextPathElement *>(c)) {
            if (!isText)
                continue; // a text path only belongs directly in a text element
            TDrawData ps = state;
            MergeDrawData(ps, path);
            MergeFontInfo(ps, path);
            TPathRef ref{path, ps, ResolveStyle(style, path).fontSize, TextPathLine(path, state)};
            // Blanks do not collapse across the end of a textPath: a blank
            // after it stays even when its own text ends in one. A textPath
            // without a usable path draws nothing, and only its own
            // characters drop out.
            if (!ref.walker.Usable()) {
                fLastSpace = false;
                continue;
            }
            ref.startOffset = StartOffset(ref);
            const UTF8String *method =
                path->fXmlEl ? path->fXmlEl->FindAttribValue(H("method")) : nullptr;
            ref.stretch = method && GetHash(TrimmedView(*method)) == H("stretch");
            const int32_t saved = fCurPath;
            fCurPath = int32_t(fPaths.size());
            fPaths.push_back(std::move(ref));
            Collect(path, state, style, false);
            fCurPath = saved;
            fLastSpace = false;
            continue;
        }
        if (c->fXmlEl && c->fXmlEl->hash == H("tref")) {
            CollectTref(c, state, style);
            continue;
        }
        if (c->fXmlEl && c->fXmlEl->hash == H("a")) {
            // A link inside text holds text like a tspan.
            Collect(c, state, style, false);
            continue;
        }
        auto *span = dynamic_cast<TTSpanElement *>(c);
        if (!span)
            continue;
        const bool isRun = span->fXmlEl && !span->fXmlEl->text.empty() && span->fChilds.empty();
        if (isRun)
            AppendText(span, span->fXmlEl->text, state, style);
        else if (span->fDrawData->visible || true)
            Collect(span, state, style, false);
    }
    fPosEls[posIdx].end = fChars.size();
    fChain.pop_back();
    CloseBidi(bidiSpan, savedBidi);
}

TBidiKind TTextLayout::InheritableBidi(const TBaseElement *el) {
    const int8_t v = el->fDrawData->fontInfo.text.unicodeBidi;
    if (v != TSvgTextStyle::kBidiInherit)
        fCurBidi = v < 0 ? bkNormal : TBidiKind(v);
    return fCurBidi;
}

size_t TTextLayout::OpenBidi(const TBaseElement *el, bool rtl) {
    if (InheritableBidi(el) == bkNormal)
        return size_t(-1);
    fBidiSpans.push_back({fChars.size(), fChars.size(), fCurBidi, rtl});
    return fBidiSpans.size() - 1;
}

void TTextLayout::CloseBidi(size_t span, TBidiKind saved) {
    if (span < fBidiSpans.size())
        fBidiSpans[span].end = fChars.size();
    fCurBidi = saved;
}

/// The character data of an element and its descendants (titles and
/// descriptions excepted), as a referencing tref takes it.
void GatherText(const TXmlEl *el, UTF8String &out) {
    if (el->hash == H("title") || el->hash == H("desc") || el->hash == H("tref"))
        return;
    if (!el->text.empty())
        out += el->text;
    for (const auto &child : el->childs)
        GatherText(child.get(), out);
}

void TTextLayout::CollectTref(TBaseElement *tref, const TDrawData &parentState,
                              const TTextStyleCtx &parentStyle) {
    const UTF8String *href = tref->fXmlEl->Href();
    TBaseElement *target = href ? tref->ResolveRef(ReadUrlId(*href)) : nullptr;
    // Only SVG elements lend their text: an element of another namespace
    // (which keeps its prefix in its name) or of a name SVG does not know
    // lends none.
    if (!target || !target->fXmlEl || !IsKnownElement(target->fXmlEl->hash))
        return;
    UTF8String text;
    GatherText(target->fXmlEl, text);
    if (text.empty())
        return;
    TDrawData state = parentState;
    MergeDrawData(state, tref);
    MergeFontInfo(state, tref);
    state.matrix = parentState.matrix;
    TTextStyleCtx style = ResolveStyle(parentStyle, tref);
    style.vertical = parentStyle.vertical;
    const uint8_t deco = tref->fDrawData->fontInfo.text.decoration;
    int32_t decoState = -1;
    if (deco) {
        decoState = int32_t(fDecoStates.size());
        fDecoStates.push_back(state);
    }
    fChain.push_back({tref, decoState, deco, style.fontSize});
    const size_t posIdx = fPosEls.size();
    fPosEls.push_back({tref, fChars.size(), fChars.size(), style.fontSize});
    const TBidiKind savedBidi = fCurBidi;
    const size_t bidiSpan = OpenBidi(tref, style.rtl);
    AppendText(tref, text, state, style);
    CloseBidi(bidiSpan, savedBidi);
    fPosEls[posIdx].end = fChars.size();
    fChain.pop_back();
}

void TTextLayout::AppendText(TBaseElement *runEl, const UTF8String &text, const TDrawData &state,
                             const TTextStyleCtx &style) {
    const UnicodeString u16 = Utf8ToUnicode(DecodeCharRefs(text));
    TRun run;
    run.el = runEl;
    run.state = state;
    run.style = style;
    run.textPath = fCurPath;
    // Baseline shifts and decorations come from the enclosing elements; the
    // text element itself takes part in decorations only.
    for (size_t i = 0; i < fChain.size(); ++i) {
        const TChainItem &item = fChain[i];
        const TSvgTextStyle &t = item.el->fDrawData->fontInfo.text;
        if (i > fAncestorDecos && t.baselineKind != 0) {
            const double amount =
                t.baselineKind == 4 ? LengthPx(t.baselineShift, item.fontSize, item.fontSize) : 0;
            run.shifts.emplace_back(t.baselineKind, amount);
        }
        for (int k = 0; k < 3; ++k)
            if (item.decoBits & (1 << k))
                run.decoOwner[k] = item.decoState;
    }
    // alignment-baseline is not inherited; "inherit" takes the parent's,
    // above the text element too.
    run.alignmentBaseline = TSvgTextStyle::kBaselineInherit;
    for (size_t i = fChain.size();
         i-- > fAncestorDecos && run.alignmentBaseline == TSvgTextStyle::kBaselineInherit;)
        run.alignmentBaseline = fChain[i].el->fDrawData->fontInfo.text.alignmentBaseline;
    if (run.alignmentBaseline == TSvgTextStyle::kBaselineInherit)
        run.alignmentBaseline = fAboveAlignment;
    if (run.alignmentBaseline == TSvgTextStyle::kBaselineInherit)
        run.alignmentBaseline = blNone;
    const int32_t runIdx = int32_t(fRuns.size());
    size_t added = 0;
    for (size_t i = 0; i < u16.size(); ++i) {
        char32_t cp = u16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 &&
            u16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        if (cp == U'\n' || cp == U'\r' || cp == U'\t')
            cp = U' ';
        if (!style.preserve && cp == U' ' && fLastSpace)
            continue;
        fLastSpace = cp == U' ';
        TCharRec rec;
        rec.cp = cp;
        rec.run = runIdx;
        fChars.push_back(rec);
        ++added;
    }
    fRuns.push_back(std::move(run));
}

void TTextLayout::ApplyPositions() {
    for (const TPosElement &p : fPosEls) {
        if (p.start >= p.end || dynamic_cast<TTextPathElement *>(p.el))
            continue;
        bool has = false;
        const TArrayOfDouble xs = LengthList(p.el, H("x"), p.fontSize, fViewW, has);
        const TArrayOfDouble ys = LengthList(p.el, H("y"), p.fontSize, fViewH, has);
        const TArrayOfDouble dxs = LengthList(p.el, H("dx"), p.fontSize, fViewW, has);
        const TArrayOfDouble dys = LengthList(p.el, H("dy"), p.fontSize, fViewH, has);
        TArrayOfDouble rots;
        if (const UTF8String *r =
                p.el->fXmlEl ? p.el->fXmlEl->FindAttribValue(H("rotate")) : nullptr)
            rots = PlainNumberList(*r);
        const bool hasRot = !rots.empty();
        for (size_t k = 0; k < p.end - p.start; ++k) {
            TCharRec &ch = fChars[p.start + k];
            if (k < xs.size()) {
                ch.hasX = true;
                ch.x = xs[k];
            }
            if (k < ys.size()) {
                ch.hasY = true;
                ch.y = ys[k];
            }
            if (k < dxs.size()) {
                ch.hasDx = true;
                ch.dx = dxs[k];
            }
            if (k < dys.size()) {
                ch.hasDy = true;
                ch.dy = dys[k];
            }
            if (hasRot) {
                ch.hasRot = true;
                ch.rot = rots[std::min(k, rots.size() - 1)];
            }
        }
    }
}

void TTextLayout::ResolveRuns() {
    for (TRun &run : fRuns) {
        TTextFontRequest req;
        req.families = run.style.families;
        req.weight = run.style.weight;
        req.italic = run.style.italic;
        req.stretch = run.style.stretch;
        req.obliqueAngle = run.style.obliqueAngle;
        req.variations = OpticalSizeAndSettings(run.style);
        run.font = TextFonts().Match(req);
        if (!run.font)
            continue;
        const TTextFontMetrics &m = run.font->Metrics();
        const double s = run.style.fontSize / m.unitsPerEm;
        // Baseline shift: positive values raise the text.
        double shift = 0;
        for (const auto &[kind, amount] : run.shifts) {
            if (kind == 2)
                shift -= m.subscriptYOffset * s;
            else if (kind == 3)
                shift += m.superscriptYOffset * s;
            else if (kind == 4)
                shift += amount;
        }
        uint8_t base = run.alignmentBaseline;
        if (base == blNone || base == blAuto || base == blBaseline)
            base = run.style.dominantBaseline;
        double dy = 0;
        const double ascent = m.ascent * s, descent = m.descent * s;
        switch (base) {
        case blBeforeEdge:
        case blTextBeforeEdge:
            dy = ascent;
            break;
        case blMiddle:
            dy = m.xHeight * s / 2;
            break;
        case blCentral:
            dy = (ascent - descent) / 2;
            break;
        case blAfterEdge:
        case blTextAfterEdge:
        case blIdeographic:
            dy = -descent;
            break;
        case blHanging:
            dy = ascent * 0.8;
            break;
        case blMathematical:
            dy = ascent * 0.5;
            break;
        default:
            break;
        }
        run.alignDy = dy;
        run.shiftDy = -shift;
        run.alignSet = base != blNone && base != blAuto;
    }
}

std::vector<TCluster> TTextLayout::ShapeChunk(size_t start, size_t end, bool vertical,
                                              bool &baseRtl) {
    std::vector<TCluster> clusters;
    const size_t n = end - start;
    std::u32string text(n, U' ');
    for (size_t i = 0; i < n; ++i)
        text[i] = fChars[start + i].cp;
    // Every chunk is a paragraph of the text element's direction; the
    // elements inside with a unicode-bidi keep their spans within it.
    TBidiParagraph para;
    para.rtl = fParaRtl;
    para.firstStrong = fParaBidi == bkPlaintext;
    if (fParaBidi == bkOverride || fParaBidi == bkIsolateOverride)
        para.spans.push_back({0, n, bkOverride, fParaRtl});
    for (const TBidiSpan &b : fBidiSpans) {
        const size_t s = std::max(b.start, start), e = std::min(b.end, end);
        if (s < e)
            para.spans.push_back({s - start, e - start, b.kind, b.rtl});
    }
    const std::vector<uint8_t> levels = BidiLevels(text, para, &baseRtl);
    // Font of every character: the run's font, or a fallback that has it.
    std::vector<TTextFont *> fonts(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        const TRun &run = fRuns[fChars[start + i].run];
        TTextFont *f = run.font;
        const char32_t cp = text[i];
        if (f && i > 0 && IsCombiningChar(cp) && fonts[i - 1] &&
            fChars[start + i - 1].run == fChars[start + i].run)
            f = fonts[i - 1];
        else if (f && cp > 32 && !IsCombiningChar(cp) &&
                 (!f->HasGlyph(cp) || IsEmojiPresentation(cp))) {
            if (TTextFont *fb = TextFonts().FallbackFor(cp, f))
                f = fb;
            else if (cp != 0xA0 && cp != 0xFEFF && !(cp >= 0x2000 && cp <= 0x200F) &&
                     fText->fSvgReader)
                // Drawn as the font's missing-glyph box, and said in the
                // conversion's log.
                fText->fSvgReader->NoteMissingChar(cp);
        } else if (!f && cp > 32 && fText->fSvgReader)
            fText->fSvgReader->NoteMissingChar(cp);
        fonts[i] = f;
    }
    // In vertical text, characters stand upright (CJK, full-width forms, and
    // brackets and dashes the font has a vertical form of) or lie sideways.
    std::vector<uint8_t> upright(n, 0);
    if (vertical) {
        for (size_t i = 0; i < n; ++i) {
            const char32_t cp = text[i];
            if (IsUprightInVerticalText(cp)) {
                upright[i] = 1;
            } else if (fonts[i] && IsUprightWithVerticalForm(cp)) {
                TShapeOptions opt;
                opt.vertical = true;
                const std::vector<TShapedGlyph> g = fonts[i]->Shape(text, i, 1, opt);
                upright[i] = g.size() == 1 && g[0].glyphIdx != fonts[i]->NominalGlyph(cp);
            } else if (i > 0 && IsCombiningChar(cp)) {
                upright[i] = upright[i - 1];
            }
        }
    }
    // Items: same level, script, font and shaping options (an override
    // can put several scripts on one level).
    const std::vector<int32_t> scripts = ScriptRuns(text);
    struct TItem {
        size_t s, e;
        uint8_t level;
    };
    std::vector<TItem> items;
    auto sameShaping = [&](size_t a, size_t b) {
        const TTextStyleCtx &x = fRuns[fChars[start + a].run].style;
        const TTextStyleCtx &y = fRuns[fChars[start + b].run].style;
        return fonts[a] == fonts[b] && levels[a] == levels[b] && scripts[a] == scripts[b] &&
               upright[a] == upright[b] && x.smallCaps == y.smallCaps && x.kerning == y.kerning &&
               (x.letterSpacing == 0) == (y.letterSpacing == 0);
    };
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && sameShaping(i, j))
            ++j;
        items.push_back({i, j, levels[i]});
        i = j;
    }
    // Visual order of the items (reverse runs from the highest level down).
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    uint8_t maxLevel = 0, minOdd = 255;
    for (const TItem &it : items) {
        maxLevel = std::max(maxLevel, it.level);
        if (it.level & 1)
            minOdd = std::min(minOdd, it.level);
    }
    for (int lv = maxLevel; lv >= int(minOdd) && lv > 0; --lv) {
        for (size_t i = 0; i < order.size();) {
            if (items[order[i]].level < lv) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && items[order[j]].level >= lv)
                ++j;
            std::reverse(order.begin() + long(i), order.begin() + long(j));
            i = j;
        }
    }
    for (size_t oi : order) {
        const TItem &it = items[oi];
        TTextFont *font = fonts[it.s];
        if (!font)
            continue;
        const TTextStyleCtx &st = fRuns[fChars[start + it.s].run].style;
        TShapeOptions opt;
        opt.rightToLeft = it.level & 1;
        opt.kerning = st.kerning;
        opt.ligatures = st.letterSpacing == 0;
        opt.smallCaps = st.smallCaps && font->HasSmallCaps();
        opt.vertical = upright[it.s] != 0;
        std::u32string shapedText = text;
        if (st.smallCaps && !font->HasSmallCaps())
            for (size_t i = it.s; i < it.e; ++i)
                shapedText[i] = ToUpperChar(shapedText[i]);
        const std::vector<TShapedGlyph> glyphs = font->Shape(shapedText, it.s, it.e - it.s, opt);
        fShapedGlyphs += glyphs.size();
        if (fText->fSvgReader && fCountGlyphs)
            fText->fSvgReader->Budget().CountGlyphs(int64_t(glyphs.size()));
        for (const TShapedGlyph &g : glyphs) {
            if (clusters.empty() || clusters.back().charIdx != start + g.cluster ||
                clusters.back().font != font) {
                TCluster cl;
                cl.charIdx = start + g.cluster;
                cl.run = fChars[cl.charIdx].run;
                cl.font = font;
                double size = fRuns[cl.run].style.fontSize;
                if (st.smallCaps && !font->HasSmallCaps() &&
                    text[g.cluster] != shapedText[g.cluster])
                    size *= 0.7;
                cl.scale = size / font->Metrics().unitsPerEm;
                cl.upright = opt.vertical;
                clusters.push_back(std::move(cl));
            }
            TCluster &cl = clusters.back();
            cl.glyphs.push_back(g);
            cl.advance += (cl.upright ? -g.yAdvance : g.xAdvance) * cl.scale;
        }
    }
    for (TCluster &cl : clusters)
        cl.width = cl.advance;
    return clusters;
}

void TTextLayout::ApplySpacing(std::vector<TCluster> &clusters) {
    for (size_t i = 0; i < clusters.size(); ++i) {
        TCluster &cl = clusters[i];
        const TTextStyleCtx &st = fRuns[cl.run].style;
        const char32_t cp = fChars[cl.charIdx].cp;
        if (st.letterSpacing != 0 && !IsCursiveScriptChar(cp) && i + 1 < clusters.size())
            cl.advance += st.letterSpacing;
        if (st.wordSpacing != 0 && IsWordSeparator(cp))
            cl.advance += st.wordSpacing;
        if (cl.advance < 0) {
            cl.advance = 0;
            cl.width = 0;
            cl.glyphs.clear();
        }
    }
}

void TTextLayout::ApplyLengthAdjust(std::vector<TCluster> &clusters, size_t start, size_t end) {
    for (const TPosElement &p : fPosEls) {
        const TSvgTextStyle &t = p.el->fDrawData->fontInfo.text;
        if (!t.textLength.IsValid() || p.end <= start || p.start >= end)
            continue;
        const double target = LengthPx(t.textLength, p.fontSize, fViewW);
        std::vector<size_t> idx;
        double width = 0;
        for (size_t i = 0; i < clusters.size(); ++i)
            if (clusters[i].charIdx >= p.start && clusters[i].charIdx < p.end) {
                idx.push_back(i);
                width += clusters[i].width;
            }
        if (idx.empty())
            continue;
        if (t.lengthAdjustGlyphs == 1) {
            if (!(width > 0))
                continue;
            const double factor = target / width;
            if (factor < 0.001)
                continue;
            for (size_t i : idx) {
                clusters[i].stretchX = factor;
                clusters[i].advance = clusters[i].width * factor;
            }
        } else {
            const double extra = idx.size() > 1 ? (target - width) / double(idx.size() - 1) : 0;
            for (size_t k = 0; k < idx.size(); ++k)
                clusters[idx[k]].advance =
                    clusters[idx[k]].width + (k + 1 < idx.size() ? extra : 0);
        }
    }
}

const TTextFontMetrics &TTextLayout::LineMetrics(const TCluster &cl, double &scale) const {
    const TRun &run = fRuns[size_t(cl.run)];
    const TTextFont *font = run.font ? run.font : cl.font;
    scale = run.font ? run.style.fontSize / font->Metrics().unitsPerEm : cl.scale;
    return font->Metrics();
}

TAff TTextLayout::VerticalFrame(TCluster &cl) const {
    const TCharRec &ch = fChars[cl.charIdx];
    const TRun &run = fRuns[size_t(cl.run)];
    const TTextFontMetrics &m = cl.font->Metrics();
    // A vertical line runs through the central baseline of its glyphs (each
    // of its own font); a baseline the text asks for moves sideways glyphs
    // onto the line, and upright glyphs as far.
    const double central = (m.ascent - m.descent) * cl.scale / 2;
    const double base = run.alignSet ? run.alignDy : central;
    // Glyphs lie sideways turned clockwise: their baseline along the line.
    auto sidewaysAt = [&](double baseline) {
        return TAff::Scale(cl.stretchX, 1)
            .Then(TAff::Translate(0, baseline))
            .Then(TAff::Rotate(std::numbers::pi / 2));
    };
    TAff t = cl.upright ? TAff::Scale(1, cl.stretchX).Then(TAff::Translate(central - base, 0))
                        : sidewaysAt(base);
    // The line itself (its box and decorations) lies on the baseline of the
    // text's own font, whichever font draws the glyph, so that a decoration
    // runs on where a fallback font takes over.
    double lineScale = 0;
    const TTextFontMetrics &lm = LineMetrics(cl, lineScale);
    TAff frame = sidewaysAt(run.alignSet ? run.alignDy : (lm.ascent - lm.descent) * lineScale / 2);
    if (ch.hasRot && ch.rot != 0) {
        const TAff rotate = TAff::Rotate(ch.rot * std::numbers::pi / 180);
        t = t.Then(rotate);
        frame = frame.Then(rotate);
    }
    // A baseline shift moves across the line (the horizontal down is left).
    const TAff shift = TAff::Translate(-run.shiftDy, 0);
    t = t.Then(shift);
    cl.lineFrame = frame.Then(shift);
    return t;
}

TPointD TTextLayout::PlaceLinear(std::vector<TCluster> &clusters, TPointD pen, uint8_t anchor,
                                 bool vertical) {
    double total = 0;
    for (const TCluster &cl : clusters)
        total += cl.advance;
    double along = anchor == 1 ? -total / 2 : anchor == 2 ? -total : 0;
    double across = 0;
    for (TCluster &cl : clusters) {
        const TCharRec &ch = fChars[cl.charIdx];
        // dx and dy move along x and y whichever way the line runs.
        const double dx = ch.hasDx ? ch.dx : 0, dy = ch.hasDy ? ch.dy : 0;
        along += vertical ? dy : dx;
        across += vertical ? dx : dy;
        if (vertical) {
            const TAff at = TAff::Translate(pen.X + across, pen.Y + along);
            cl.transform = VerticalFrame(cl).Then(at);
            cl.lineFrame = cl.lineFrame.Then(at);
        } else {
            TAff t;
            if (cl.stretchX != 1)
                t = TAff::Scale(cl.stretchX, 1);
            t = t.Then(TAff::Translate(0, fRuns[cl.run].alignDy));
            if (ch.hasRot && ch.rot != 0)
                t = t.Then(TAff::Rotate(ch.rot * std::numbers::pi / 180));
            cl.transform =
                t.Then(TAff::Translate(pen.X + along, pen.Y + across + fRuns[cl.run].shiftDy));
            cl.lineFrame = cl.transform;
        }
        along += cl.advance;
    }
    return vertical ? TPointD{pen.X + across, pen.Y + along}
                    : TPointD{pen.X + along, pen.Y + across};
}

/// Lays a chunk along a path from the distance `along` (the start offset
/// and any absolute x already in it), `across` being the sum of the dy
/// values so far; both move on. Each glyph sits with the middle of its
/// advance on the path, turned to the path's direction there; glyphs whose
/// middle falls off the path are hidden. Gives the point after the last
/// glyph, where text after the path goes on.
TPointD TTextLayout::PlaceOnPath(std::vector<TCluster> &clusters, const TPathRef &ref,
                                 double &along, double &across, uint8_t anchor, bool vertical) {
    const TPathWalker &walker = ref.walker;
    double total = 0;
    for (const TCluster &cl : clusters)
        total += cl.advance;
    double advance = along + (anchor == 1 ? -total / 2 : anchor == 2 ? -total : 0);
    TPointD last;
    double lastAngle = 0;
    bool placed = false;
    for (TCluster &cl : clusters) {
        const TCharRec &ch = fChars[cl.charIdx];
        if (ch.hasDx)
            advance += ch.dx;
        if (ch.hasDy)
            across += ch.dy;
        const double half = cl.width * cl.stretchX / 2;
        TPointD pt;
        double angle = 0;
        if (!walker.At(advance + half, pt, angle)) {
            cl.visible = false;
            advance += cl.advance;
            continue;
        }
        // The glyph in the path's frame: x along the path from the glyph's
        // start, y across it. Vertical text runs along the path as it runs
        // down its line.
        TAff local, line;
        if (vertical) {
            const TAff toPath = TAff::Rotate(-std::numbers::pi / 2);
            local = VerticalFrame(cl).Then(toPath);
            line = cl.lineFrame.Then(toPath);
        } else {
            if (cl.stretchX != 1)
                local = TAff::Scale(cl.stretchX, 1);
            local = local.Then(TAff::Translate(0, fRuns[cl.run].alignDy));
            if (ch.hasRot && ch.rot != 0)
                local = local.Then(TAff::Rotate(ch.rot * std::numbers::pi / 180));
            local = local.Then(TAff::Translate(0, fRuns[cl.run].shiftDy));
        }
        local = local.Then(TAff::Translate(0, across));
        const TAff onPath =
            TAff::Translate(-half, 0).Then(TAff::Rotate(angle)).Then(TAff::Translate(pt.X, pt.Y));
        cl.transform = local.Then(onPath);
        cl.lineFrame = vertical ? line.Then(TAff::Translate(0, across)).Then(onPath) : cl.transform;
        if (ref.stretch) {
            cl.bend = &walker;
            cl.bendStart = advance;
            cl.bendLocal = local;
        }
        last = {pt.X + std::cos(angle) * (cl.advance - half),
                pt.Y + std::sin(angle) * (cl.advance - half)};
        lastAngle = angle;
        placed = true;
        advance += cl.advance;
    }
    along = advance;
    if (!placed) {
        double angle = 0;
        if (!walker.At(advance, last, angle, true))
            last = {};
    }
    (void)lastAngle;
    return last;
}

/// A path of a cluster's frame (x along its advance) in the text's space:
/// through the cluster's transform, or bent along its path
/// (method="stretch"): x runs along the path and y along the path's normal,
/// and edges are cut into short pieces first so that they bend too.
TPathD ClusterPath(const TCluster &cl, const TAff &t, const TPathD &local) {
    TPathD out;
    if (!cl.bend) {
        out.reserve(local.size());
        for (const TPointD &p : local)
            out.push_back(t.Apply(p));
        return out;
    }
    const double step = std::max(0.05, cl.advance / 24);
    auto bent = [&](const TPointD &p) {
        TPointD pt;
        double angle = 0;
        if (!cl.bend->At(cl.bendStart + p.X, pt, angle, true))
            return p;
        return TPointD{pt.X - std::sin(angle) * p.Y, pt.Y + std::cos(angle) * p.Y};
    };
    for (size_t k = 0; k < local.size(); ++k) {
        const TPointD a = cl.bendLocal.Apply(local[k]);
        const TPointD b = cl.bendLocal.Apply(local[(k + 1) % local.size()]);
        const int pieces = std::clamp(int(std::hypot(b.X - a.X, b.Y - a.Y) / step), 1, 256);
        for (int i = 0; i < pieces; ++i)
            out.push_back(bent({a.X + (b.X - a.X) * i / pieces, a.Y + (b.Y - a.Y) * i / pieces}));
    }
    return out;
}

TPathD TTextLayout::DecoPath(const TCluster &cl, int k) const {
    double lineScale = 0;
    const TTextFontMetrics &m = LineMetrics(cl, lineScale);
    double top = 0, thick = m.underlineThickness * lineScale;
    if (k == 0) {
        top = -m.underlinePos * lineScale - thick / 2;
    } else if (k == 1) {
        top = -m.ascent * lineScale - thick / 2;
    } else {
        thick = m.strikeoutThickness * lineScale;
        top = -m.strikeoutPos * lineScale - thick / 2;
    }
    const double w = cl.advance / cl.stretchX;
    const TPathD rect = {{0, top}, {w, top}, {w, top + thick}, {0, top + thick}};
    return ClusterPath(cl, cl.lineFrame, rect);
}

void TTextLayout::EmitClusters(std::vector<TCluster> &clusters) {
    // The clusters are kept: all of the first chunk at once when every one
    // is shown (a text of one chunk is never held twice), else one by one.
    const bool whole =
        fClusters.empty() && std::all_of(clusters.begin(), clusters.end(),
                                         [](const TCluster &cl) { return cl.visible && cl.font; });
    if (!whole && fClusters.capacity() < fChars.size())
        fClusters.reserve(fChars.size());
    for (size_t i = 0; i < clusters.size(); ++i) {
        TCluster &cl = clusters[i];
        if (!cl.visible || !cl.font)
            continue;
        const TAff &t = cl.transform;
        fPlacements.push_back(
            {cl.charIdx, fChars[cl.charIdx].cp, t.Apply({0, 0}), std::atan2(t.b, t.a), cl.advance});
        const TRun &run = fRuns[size_t(cl.run)];
        double lineScale = 0;
        const TTextFontMetrics &m = LineMetrics(cl, lineScale);
        // The text's box is made of the cells of its clusters (advance by
        // ascent and descent), not of the ink of the glyphs; decorations
        // widen it.
        {
            const double w = cl.advance / cl.stretchX;
            const TPathD cell = {{0, -m.ascent * lineScale},
                                 {w, -m.ascent * lineScale},
                                 {w, m.descent * lineScale},
                                 {0, m.descent * lineScale}};
            fBounds = UnionRectD(fBounds, BoundsOfPath(ClusterPath(cl, cl.lineFrame, cell)));
        }
        for (int k = 0; k < 3; ++k)
            if (run.decoOwner[k] >= 0)
                fDecoBounds = UnionRectD(fDecoBounds, BoundsOfPath(DecoPath(cl, k)));
        if (whole) {
            fRunClusters[size_t(cl.run)].push_back(uint32_t(i));
        } else {
            fRunClusters[size_t(cl.run)].push_back(uint32_t(fClusters.size()));
            fClusters.push_back(std::move(cl));
        }
    }
    if (whole)
        fClusters = std::move(clusters);
}

void TTextLayout::LayoutChunks() {
    fRunClusters.assign(fRuns.size(), {});
    TPointD pen{0, 0};
    int32_t onPath = -1; // the path the chunk before was laid along
    double along = 0, across = 0;
    size_t i = 0;
    const size_t n = fChars.size();
    while (i < n) {
        size_t j = i + 1;
        const int32_t path = fRuns[fChars[i].run].textPath;
        while (j < n && !fChars[j].hasX && !fChars[j].hasY && fRuns[fChars[j].run].textPath == path)
            ++j;
        const TCharRec &first = fChars[i];
        const TRun &firstRun = fRuns[first.run];
        const bool vertical = firstRun.style.vertical;
        TPointD start = pen;
        if (first.hasX)
            start.X = first.x;
        if (first.hasY)
            start.Y = first.y;
        bool chunkRtl = false;
        std::vector<TCluster> clusters = ShapeChunk(i, j, vertical, chunkRtl);
        ApplySpacing(clusters);
        ApplyLengthAdjust(clusters, i, j);
        uint8_t anchor = 0;
        switch (firstRun.state.fontInfo.align) {
        case staCenter:
            anchor = 1;
            break;
        case staRight:
            anchor = 2;
            break;
        default:
            break;
        }
        // The start of a chunk is on the side its first character's
        // direction reads from; with unicode-bidi="plaintext" the text's
        // first strong character sets that direction.
        if ((fParaBidi == bkPlaintext ? chunkRtl : firstRun.style.rtl) && anchor != 1)
            anchor = anchor == 2 ? 0 : 2;
        if (path >= 0) {
            const TPathRef &ref = fPaths[size_t(path)];
            if (path != onPath) {
                along = ref.startOffset;
                across = 0;
            }
            // On a path an absolute x (y in vertical text) is a new distance
            // along it; the other has no meaning there.
            if (vertical ? first.hasY : first.hasX)
                along = (vertical ? first.y : first.x) + ref.startOffset;
            pen = PlaceOnPath(clusters, ref, along, across, anchor, vertical);
            EmitClusters(clusters);
        } else {
            pen = PlaceLinear(clusters, start, anchor, vertical);
            EmitClusters(clusters);
        }
        onPath = path;
        i = j;
    }
    fBounds = UnionRectD(fBounds, fDecoBounds);
}

} // namespace textlayout

using textlayout::TTextLayout;

// ---------------------------------------------------------------------------
// TTextElement
// ---------------------------------------------------------------------------

TRectD TTextElement::LayoutBounds(const TDrawData &state) {
    TDrawData dd = state;
    MergeDrawData(dd, this);
    MergeFontInfo(dd, this);
    dd.matrix = state.matrix;
    if (!dd.visible || dd.matrix[2][2] != 1)
        return {};
    return textlayout::KeptLayout(this, dd).Bounds();
}

std::vector<TTextCharPlacement> TTextElement::CharPlacements(const TDrawData &state) {
    TDrawData dd = state;
    MergeDrawData(dd, this);
    MergeFontInfo(dd, this);
    dd.matrix = state.matrix;
    return textlayout::KeptLayout(this, dd).Placements();
}

} // namespace vexa
