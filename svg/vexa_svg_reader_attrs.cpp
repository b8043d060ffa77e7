// The attribute table, the drawing-state merge and the small value grammars
// (transform lists, the font shorthand, opacities kept in colours).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "raster/vexa_transform.h"
#include "svg/vexa_svg_path.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {

namespace {

constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

struct TCursor {
    const char *c;
    const char *end;
    explicit TCursor(std::string_view s) : c(s.data()), end(s.data() + s.size()) {}
};

/// A number, or 0 when the value does not read as one.
double NumberOrZero(std::string_view value) {
    TCursor t(value);
    double v = 0;
    return ReadNumber(t.c, t.end, false, v) ? v : 0;
}

bool ReadsAsNumber(std::string_view value, double &v) {
    TCursor t(value);
    return ReadNumber(t.c, t.end, false, v);
}

/// A length (font and viewport units in pixels), or 0 (plain number) when
/// it does not read.
TValue LengthOrZero(std::string_view value) {
    TValue v;
    if (!ReadLoadLength(value, v))
        v.SetValue(0, utNumber);
    return v;
}

/// A length with nothing after it, not negative; otherwise unset ("auto").
TValue NonNegativeLengthOrAuto(std::string_view value) {
    TValue v;
    if (!ReadLoadLength(TrimmedView(value), v, true) || v.rawVal < 0)
        v.Init();
    return v;
}

/// A length in pixels, percentages of the viewport along axis; false when
/// the value does not read.
bool PixelLength(std::string_view value, TLengthAxis axis, double &px) {
    TValue v;
    if (!ReadLoadLength(value, v))
        return false;
    px = LoadLengthPixels(v, axis);
    return true;
}

TArrayOfDouble NumberList(std::string_view value) {
    TCursor t(value);
    TArrayOfDouble list;
    double v;
    while (ReadNumber(t.c, t.end, true, v))
        list.push_back(v);
    return list;
}

uint32_t LeadingWordHash(std::string_view value) {
    TCursor t(value);
    uint32_t h = 0;
    return ReadWordHash(t.c, t.end, h) ? h : 0;
}

void ApplyTransformAttr(TMatrixD &matrix, std::string_view value) {
    const TMatrixD m = ParseTransform(value);
    MatPremultiply(m, matrix);
}

/// An opacity that multiplies an opacity set before.
void MultiplyOpacity(double &field, double x) {
    field = IsValid(field) ? field * x : x;
}

} // namespace

TRectWH ReadViewBox(std::string_view value) {
    TCursor t(value);
    double v[4];
    if (!ReadNumber(t.c, t.end, false, v[0]))
        return {};
    for (int i = 1; i < 4; ++i)
        if (!ReadNumber(t.c, t.end, true, v[i]))
            return {};
    return {v[0], v[1], v[2], v[3]};
}

// ---------------------------------------------------------------------------
// Small grammars
// ---------------------------------------------------------------------------

TMatrixD ParseTransform(std::string_view text) {
    TMatrixD result = IdentityMat;
    TCursor t(text);
    UTF8String word;
    for (;;) {
        if (!ReadWord(t.c, t.end, word) || word.size() < 5)
            break;
        if (NextNonBlank(t.c, t.end) != '(')
            break;
        double v[6] = {UnsetD, UnsetD, UnsetD, UnsetD, UnsetD, UnsetD};
        if (!ReadNumber(t.c, t.end, false, v[0]))
            break;
        int count = 1;
        while (count < 6 && IsNumberNext(t.c, t.end, true))
            if (!ReadNumber(t.c, t.end, true, v[count++]))
                break;
        if (NextNonBlank(t.c, t.end) != ')')
            break;
        const double a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5];

        TMatrixD m = IdentityMat;
        const char fifth = char(std::tolower(static_cast<unsigned char>(word[4])));
        switch (fifth) {
        case 'e': // scale; a zero factor gives a singular matrix
            m[0][0] = a;
            m[1][1] = IsValid(b) ? b : a;
            break;
        case 'i': // matrix
            if (IsValid(f))
                m = TMatrixD{{{a, b, 0}, {c, d, 0}, {e, f, 1}}};
            break;
        case 's': // translate, translateX, translateY
            if (word.size() == 10) {
                const char tenth = char(std::tolower(static_cast<unsigned char>(word[9])));
                if (tenth == 'x')
                    MatTranslate(m, a, 0);
                else if (tenth == 'y')
                    MatTranslate(m, 0, a);
            } else {
                MatTranslate(m, a, IsValid(b) ? b : 0);
            }
            break;
        case 't': { // rotate
            const double angle = a * std::numbers::pi / 180;
            if (IsValid(b))
                MatRotate(m, TPointD(b, IsValid(c) ? c : 0), angle);
            else
                MatRotate(m, TPointD(0, 0), angle);
            break;
        }
        case 'x':
            MatSkew(m, a * std::numbers::pi / 180, 0);
            break;
        case 'y':
            MatSkew(m, 0, a * std::numbers::pi / 180);
            break;
        default:
            break;
        }
        MatPremultiply(m, result);
    }
    return result;
}

void ParseFontShorthand(std::string_view text, TSVGFontInfo &fontInfo) {
    TCursor t(text);
    auto isNameByte = [](char ch) {
        return ch == '-' || (ch >= '0' && ch <= ':') || (ch >= 'A' && ch <= 'Z') || ch == '_' ||
               (ch >= 'a' && ch <= 'z');
    };
    while (SkipBlanks(t.c, t.end)) {
        if (t.end - t.c == 1 && *t.c == ';')
            break;
        if (IsNumberNext(t.c, t.end, true)) {
            double v;
            if (ReadNumber(t.c, t.end, true, v)) {
                fontInfo.size = v;
                continue;
            }
        }
        if (t.c >= t.end)
            break;
        const char *s = t.c++;
        while (t.c < t.end && isNameByte(*t.c))
            ++t.c;
        switch (WordHash(s, t.c)) {
        case H("monospace"):
            fontInfo.family = tfMonospace;
            break;
        case H("serif"):
            fontInfo.family = tfSerif;
            break;
        case H("sans-serif"):
            fontInfo.family = tfSansSerif;
            break;
        case H("bold"):
            fontInfo.weight = 600;
            break;
        case H("normal"):
            fontInfo.weight = 400;
            fontInfo.italic = sfsNone;
            break;
        case H("italic"):
            fontInfo.italic = sfsItalic;
            break;
        case H("start"):
            fontInfo.align = staLeft;
            break;
        case H("middle"):
            fontInfo.align = staCenter;
            break;
        case H("end"):
            fontInfo.align = staRight;
            break;
        case H("underline"):
            fontInfo.decoration = fdUnderline;
            break;
        case H("line-through"):
            fontInfo.decoration = fdStrikeThrough;
            break;
        default:
            break;
        }
    }
}

void ApplyOpacityToColor(std::string_view text, TColor32 &color) {
    if (color == 0) {
        color = 0x00010101;
        return;
    }
    if (color == clUnsetColor)
        color = 0;
    double x;
    if (!ReadsAsNumber(text, x))
        return;
    if (x <= 0) {
        if (color == 0)
            color = 0x00010101;
        else
            color &= 0x00FFFFFF;
    } else if (x < 1) {
        color = (color & 0x00FFFFFF) | TColor32(Round(x * 255)) << 24;
    } else {
        color |= 0xFF000000;
    }
}

TArrayOfDouble ScaleDashArray(const TArrayOfDouble &dashArray, double scale) {
    TArrayOfDouble result;
    result.reserve(dashArray.size() * 2);
    for (double d : dashArray)
        result.push_back(d * scale);
    if (result.size() % 2 == 1)
        result.insert(result.end(), result.begin(), result.end());
    return result;
}

TPathsD TransformPathsCopy(const TPathsD &paths, const TMatrixD &matrix) {
    if (paths.empty())
        return {};
    TPathsD result = paths;
    if (MatIsIdentity(matrix))
        return result;
    for (TPathD &path : result)
        for (TPointD &pt : path) {
            const double x = pt.X * matrix[0][0] + pt.Y * matrix[1][0] + matrix[2][0];
            pt.Y = pt.X * matrix[0][1] + pt.Y * matrix[1][1] + matrix[2][1];
            pt.X = x;
        }
    return result;
}

std::string NormalizeSpaces(std::string_view text, bool trimStart) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    if (trimStart) {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32)
            ++i;
        if (i == text.size())
            return out;
        out.push_back(text[i++]);
    } else if (!text.empty()) {
        out.push_back(static_cast<unsigned char>(text[0]) > 32 ? text[0] : ' ');
        i = 1;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) > 32)
            out.push_back(text[i]);
        else if (out.empty() || out.back() != ' ')
            out.push_back(' ');
    }
    return out;
}

bool IsBlankText(std::string_view text) {
    // 160 is the no-break space; in UTF-8 text it arrives as C2 A0, whose
    // second byte is 160.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 32 || c == 160)
            continue;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 160)
            continue;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Drawing state
// ---------------------------------------------------------------------------

bool HasFill(const TDrawData &state) {
    return state.fillOpacity != 0 && (state.fillColor != 0 || !state.fillEl.empty());
}

bool HasStroke(const TDrawData &state) {
    if (state.strokeOpacity == 0)
        return false;
    if (state.strokeEl.empty() && (state.strokeColor == 0 || state.strokeColor == clUnsetColor))
        return false;
    const double w = state.strokeWidth.rawVal;
    return w == UnsetD || w > 0;
}

TColor32 ColorWithOpacity(TColor32 color, double opacity) {
    // The colour's own alpha (rgba(), #rrggbbaa) is a factor of the opacity;
    // colours written without alpha are opaque.
    const double alpha = (color >> 24) / 255.0;
    if (opacity < 0 || opacity >= 1)
        opacity = 1;
    if (opacity == 0 || alpha == 0)
        return 0;
    return (color & 0x00FFFFFF) | TColor32(Round(opacity * alpha * 255)) << 24;
}

uint8_t OpacityByte(double opacity) {
    if (!IsValid(opacity))
        return 255;
    return ClampToByte(opacity * 255);
}

void MergeDrawData(TDrawData &state, const TBaseElement *element) {
    const TDrawData &own = element->fDrawData;
    TSvgReader *reader = element->fSvgReader;
    const TColor32 readerColor = reader ? reader->currentColor : 0xFF000000;
    if (own.currentColor != clUnsetColor && reader)
        reader->currentColor = own.currentColor;
    if (own.fillRule != frNegative)
        state.fillRule = own.fillRule;
    if (own.shapeRendering != srUnset)
        state.shapeRendering = own.shapeRendering;
    if (own.visibility >= 0)
        state.visibility = own.visibility;
    // Fill and stroke are one property each: a paint server reference comes
    // with its fallback colour, and a colour replaces an inherited reference.
    auto mergePaint = [&](TColor32 ownColor, const UTF8String &ownEl, TColor32 &color,
                          UTF8String &el) {
        if (ownEl.empty() && ownColor == clUnsetColor)
            return;
        el = ownEl;
        if (ownColor == clCurrentColor)
            color = reader ? reader->currentColor : readerColor;
        else
            color = ownColor;
    };
    mergePaint(own.fillColor, own.fillEl, state.fillColor, state.fillEl);
    if (IsValid(own.fillOpacity))
        state.fillOpacity = own.fillOpacity;
    mergePaint(own.strokeColor, own.strokeEl, state.strokeColor, state.strokeEl);
    if (IsValid(own.strokeOpacity))
        state.strokeOpacity = own.strokeOpacity;
    ResolveContextPaint(state);
    if (own.strokeWidth.IsValid())
        state.strokeWidth = own.strokeWidth;
    if (own.strokeCap != lesClosed)
        state.strokeCap = own.strokeCap;
    if (own.strokeJoin != jsMiter)
        state.strokeJoin = own.strokeJoin;
    if (own.strokeMitLim > 0)
        state.strokeMitLim = own.strokeMitLim;
    if (!own.dashArray.empty())
        state.dashArray = own.dashArray;
    if (own.dashOffset != 0)
        state.dashOffset = own.dashOffset;
    if (!own.clipElRef.empty())
        state.clipElRef = own.clipElRef;
    if (!own.maskElRef.empty())
        state.maskElRef = own.maskElRef;
    if (!own.filterElRef.empty())
        state.filterElRef = own.filterElRef;
    if (!own.markerStart.empty())
        state.markerStart = own.markerStart;
    if (!own.markerMiddle.empty())
        state.markerMiddle = own.markerMiddle;
    if (!own.markerEnd.empty())
        state.markerEnd = own.markerEnd;
    if (own.clipRule != frNegative)
        state.clipRule = own.clipRule;
    if (own.paintOrder != 0)
        state.paintOrder = own.paintOrder;
    if (own.colorInterpolation != 0)
        state.colorInterpolation = own.colorInterpolation;
    if (!MatIsIdentity(own.matrix))
        MatPremultiply(own.matrix, state.matrix);
}

void MergeFontInfo(TDrawData &state, const TBaseElement *element) {
    const TSVGFontInfo &own = element->fDrawData.fontInfo;
    TSVGFontInfo &fi = state.fontInfo;
    if (own.family != tfUnknown) {
        fi.family = own.family;
        fi.familyNames.clear();
    }
    if (!own.familyNames.empty())
        fi.familyNames = own.familyNames;
    if (own.size > 0)
        fi.size = own.size;
    if (own.spacing != 0)
        fi.spacing = own.spacing;
    if (own.textLength > 0)
        fi.textLength = own.textLength;
    if (own.italic != sfsUndefined)
        fi.italic = own.italic;
    if (own.weight != -1)
        fi.weight = own.weight;
    if (own.align != staUndefined)
        fi.align = own.align;
    if (own.spacesInText != sitUndefined)
        fi.spacesInText = own.spacesInText;
    if (dynamic_cast<const TTextElement *>(element) || own.decoration != fdUndefined)
        fi.decoration = own.decoration;
    if (own.baseShift.IsValid())
        fi.baseShift = own.baseShift;
}

// ---------------------------------------------------------------------------
// The attribute table
// ---------------------------------------------------------------------------

bool TBaseElement::LoadOwnAttribute(uint32_t, const UTF8String &) {
    return false;
}

void TBaseElement::LoadAttribute(const TSvgAttrib &attrib) {
    const UTF8String &value = attrib.value;
    if (LoadOwnAttribute(attrib.hash, value))
        return;
    TDrawData &dd = fDrawData;
    TSVGFontInfo &fi = dd.fontInfo;
    const bool isShape = dynamic_cast<TShapeElement *>(this) != nullptr;
    const std::string_view v = value;
    LoadTextStyleAttribute(attrib.hash, v, fi.text);
    switch (attrib.hash) {
    case H("id"):
        SetId(value);
        break;
    case H("color"): {
        // An unreadable colour (and "inherit" or "currentColor") is ignored.
        TColor32 c = clUnsetColor;
        if (!ParseColorValue(v, c) || c == clCurrentColor)
            break;
        dd.currentColor = c;
        if (fSvgReader)
            fSvgReader->currentColor = c;
        break;
    }
    case H("fill"):
    case H("flood-color"):
        // A colour, or a paint server with its fallback colour; a value
        // that does not read leaves the inherited paint.
        if (TColor32 c = 0; ReadContextPaint(v, c)) {
            dd.fillEl.clear();
            dd.fillColor = c;
        } else {
            ParsePaintValue(v, dd.fillEl, dd.fillColor);
        }
        break;
    case H("fill-opacity"):
    case H("flood-opacity"): {
        double x;
        if (ReadsAsNumber(v, x))
            MultiplyOpacity(dd.fillOpacity, std::clamp(x, 0.0, 1.0));
        break;
    }
    case H("fill-rule"):
        dd.fillRule = (!v.empty() && (v[0] == 'e' || v[0] == 'E')) ? frEvenOdd : frNonZero;
        break;
    case H("opacity"): {
        TCursor t(v);
        TValue x;
        if (!ReadNumberAndUnit(t.c, t.end, false, x) ||
            (x.unitType != utNumber && x.unitType != utPercent))
            break;
        // The element as a whole, composited through a layer.
        dd.opacity = std::clamp(x.unitType == utPercent ? x.rawVal / 100 : x.rawVal, 0.0, 1.0);
        break;
    }
    case H("stroke"):
        if (TColor32 c = 0; ReadContextPaint(v, c)) {
            dd.strokeEl.clear();
            dd.strokeColor = c;
        } else {
            ParsePaintValue(v, dd.strokeEl, dd.strokeColor);
        }
        break;
    case H("stroke-opacity"): {
        double x;
        if (ReadsAsNumber(v, x))
            MultiplyOpacity(dd.strokeOpacity, std::clamp(x, 0.0, 1.0));
        break;
    }
    case H("stroke-width"): {
        // A width that does not read, or a negative one, is ignored.
        TValue w;
        if (!ReadLoadLength(v, w) || w.rawVal < 0)
            break;
        if (w.unitType == utPercent)
            w.SetValue(LoadLengthPixels(w, laDiagonal), utPixel);
        dd.strokeWidth = w;
        break;
    }
    case H("stroke-linecap"):
        switch (LeadingWordHash(v)) {
        case H("butt"):
            dd.strokeCap = lesButt;
            break;
        case H("square"):
            dd.strokeCap = lesSquare;
            break;
        case H("round"):
            dd.strokeCap = lesRound;
            break;
        default:
            break;
        }
        break;
    case H("stroke-linejoin"):
        switch (LeadingWordHash(v)) {
        case H("round"):
            dd.strokeJoin = jsRound;
            break;
        case H("miter"):
            dd.strokeJoin = jsMiter;
            break;
        case H("bevel"):
            dd.strokeJoin = jsSquare;
            break;
        default:
            break;
        }
        break;
    case H("stroke-miterlimit"):
        if (double x; ReadsAsNumber(v, x) && x >= 1)
            dd.strokeMitLim = x;
        break;
    case H("stroke-dasharray"): {
        // Lengths separated by commas and/or blanks; "none" (kept as a zero
        // pattern, which strokes solid) overrides an inherited pattern.
        if (GetHash(TrimmedView(v)) == H("none")) {
            dd.dashArray = {0};
            break;
        }
        TArrayOfDouble list;
        TCursor t(v);
        for (;;) {
            SkipBlanks(t.c, t.end);
            if (t.c < t.end && *t.c == ',')
                ++t.c;
            SkipBlanks(t.c, t.end);
            if (t.c >= t.end)
                break;
            const char *s = t.c;
            while (t.c < t.end && *t.c != ',' && static_cast<unsigned char>(*t.c) > 32)
                ++t.c;
            double px;
            if (!PixelLength(std::string_view(s, size_t(t.c - s)), laDiagonal, px)) {
                list.clear();
                break;
            }
            list.push_back(px);
        }
        if (!list.empty())
            dd.dashArray = std::move(list);
        break;
    }
    case H("stroke-dashoffset"): {
        double px;
        if (PixelLength(TrimmedView(v), laDiagonal, px))
            dd.dashOffset = px;
        break;
    }
    case H("clip-path"):
        dd.clipElRef = ReadUrlId(v);
        break;
    case H("shape-rendering"):
        switch (LeadingWordHash(v)) {
        case H("crispEdges"):
        case H("optimizeSpeed"):
            dd.shapeRendering = srAliased;
            break;
        case H("auto"):
        case H("geometricPrecision"):
            dd.shapeRendering = srAuto;
            break;
        default:
            break;
        }
        break;
    case H("marker-start"):
        if (isShape)
            dd.markerStart = ReadUrlId(v);
        break;
    case H("marker-mid"):
        if (isShape)
            dd.markerMiddle = ReadUrlId(v);
        break;
    case H("marker-end"):
        if (isShape)
            dd.markerEnd = ReadUrlId(v);
        break;
    case H("filter"):
        // The whole list: references and filter functions ("none" is none).
        if (isShape)
            dd.filterElRef = GetHash(v) == H("none") ? UTF8String() : UTF8String(v);
        break;
    case H("mask"): // shapes, containers and images
        dd.maskElRef = ReadUrlId(v);
        break;
    case H("display"):
        if (GetHash(v) == H("none"))
            dd.visible = false;
        break;
    case H("visibility"): {
        const uint32_t h = GetHash(v);
        if (h == H("collapse") || h == H("hidden"))
            dd.visibility = 0;
        else if (h == H("visible"))
            dd.visibility = 1;
        break;
    }
    case H("transform"):
    case H("patternTransform"):
        ApplyTransformAttr(dd.matrix, v);
        break;
    case H("font"):
        ParseFontShorthand(v, fi);
        break;
    case H("font-family"): {
        fi.family = tfUnknown;
        fi.familyNames = SplitOnCommas(v);
        TCursor t(v);
        uint32_t h;
        while (t.c < t.end && *t.c != '"' && ReadNameHash(t.c, t.end, h)) {
            if (h == H("monospace")) {
                fi.family = tfMonospace;
            } else if (h == H("sans-serif") || h == H("arial")) {
                fi.family = tfSansSerif;
            } else if (h == H("serif") || h == H("times")) {
                fi.family = tfSerif;
            } else {
                continue;
            }
            break;
        }
        break;
    }
    case H("font-size"):
        // Relative sizes (em, %, larger, rem, ...) resolve against the
        // ancestors' sizes.
        fi.size = LoadingFontSize();
        break;
    case H("font-style"):
        fi.italic = GetHash(v) == H("italic") ? sfsItalic : sfsNone;
        break;
    case H("font-weight"): {
        double x;
        if (ReadsAsNumber(v, x)) {
            fi.weight = Round(x);
            break;
        }
        switch (LeadingWordHash(v)) {
        case H("bolder"):
            fi.weight = fi.weight < 0 ? 600 : std::min(fi.weight + 200, 900);
            break;
        case H("lighter"):
            fi.weight = fi.weight < 0 ? 200 : std::max(fi.weight - 200, 0);
            break;
        case H("bold"):
            fi.weight = 600;
            break;
        case H("normal"):
            fi.weight = 400;
            break;
        default:
            break;
        }
        break;
    }
    case H("letter-spacing"):
        fi.spacing = NumberOrZero(v);
        break;
    case H("textLength"):
        fi.textLength = NumberOrZero(v);
        break;
    case H("text-anchor"):
        switch (GetHash(v)) {
        case H("justify"):
            fi.align = staJustify;
            break;
        case H("middle"):
            fi.align = staCenter;
            break;
        case H("end"):
            fi.align = staRight;
            break;
        default:
            fi.align = staLeft;
            break;
        }
        break;
    case H("text-decoration"):
        if (v.find("underline") != std::string_view::npos)
            fi.decoration = fdUnderline;
        else if (v.find("line-through") != std::string_view::npos)
            fi.decoration = fdStrikeThrough;
        else
            fi.decoration = fdNone;
        break;
    case H("baseline-shift"):
        switch (LeadingWordHash(v)) {
        case H("sub"):
            fi.baseShift.SetValue(-50, utPercent);
            break;
        case H("super"):
            fi.baseShift.SetValue(50, utPercent);
            break;
        case H("baseline"):
            fi.baseShift.SetValue(0, utPixel);
            break;
        default:
            fi.baseShift = LengthOrZero(v);
            break;
        }
        break;
    case H("space"):
        // xml:space, inherited by the text below the element.
        if (v == "preserve")
            fi.spacesInText = sitPreserve;
        else if (v == "default")
            fi.spacesInText = sitIgnore;
        break;
    case H("x"):
        elRectWH.left = LengthOrZero(v);
        break;
    case H("y"):
        elRectWH.top = LengthOrZero(v);
        break;
    case H("width"):
        elRectWH.width = LengthOrZero(v);
        break;
    case H("height"):
        elRectWH.height = LengthOrZero(v);
        break;
    case H("transform-origin"):
        ReadTransformOrigin(v, transformOrigin);
        break;
    case H("systemLanguage"):
    case H("requiredExtensions"):
    case H("requiredFeatures"):
        if (!ConditionHolds(attrib.hash, v))
            fConditionsPass = false;
        break;
    case H("stdDeviation"):
        // Read (and range-checked) by the blur primitives themselves.
        break;
    default:
        LoadCompositingAttribute(dd, attrib.hash, v, attrib.fromStyle);
        break;
    }
}

// ---------------------------------------------------------------------------
// Attributes of particular element classes
// ---------------------------------------------------------------------------

bool TPathElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    if (attrHash != H("d"))
        return false;
    fSvgPaths->Parse(value);
    return true;
}

bool TPolyElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    if (attrHash != H("points"))
        return false;
    ParsePoints(value);
    return true;
}

bool TLineElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    // Coordinates in any unit; percentages of the viewport.
    auto coord = [&](double &field, TLengthAxis axis) {
        double px;
        field = PixelLength(value, axis, px) ? px : 0;
        return true;
    };
    switch (attrHash) {
    case H("x"):
    case H("x1"):
        return coord(Path[0].X, laWidth);
    case H("y"):
    case H("y1"):
        return coord(Path[0].Y, laHeight);
    case H("x2"):
        return coord(Path[1].X, laWidth);
    case H("y2"):
        return coord(Path[1].Y, laHeight);
    default:
        return false;
    }
}

bool TCircleElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("cx"):
        centerPt.X = LengthOrZero(value);
        return true;
    case H("cy"):
        centerPt.Y = LengthOrZero(value);
        return true;
    case H("r"):
        radius = LengthOrZero(value);
        return true;
    default:
        return false;
    }
}

bool TEllipseElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("cx"):
        centerPt.X = LengthOrZero(value);
        return true;
    case H("cy"):
        centerPt.Y = LengthOrZero(value);
        return true;
    case H("rx"):
        radius.X = NonNegativeLengthOrAuto(value);
        return true;
    case H("ry"):
        radius.Y = NonNegativeLengthOrAuto(value);
        return true;
    default:
        return false;
    }
}

bool TRectElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    // A missing, unreadable or negative size leaves the rectangle undrawn; a
    // missing or negative radius takes the other one ("auto").
    switch (attrHash) {
    case H("width"):
        elRectWH.width = NonNegativeLengthOrAuto(value);
        return true;
    case H("height"):
        elRectWH.height = NonNegativeLengthOrAuto(value);
        return true;
    case H("rx"):
        radius.X = NonNegativeLengthOrAuto(value);
        return true;
    case H("ry"):
        radius.Y = NonNegativeLengthOrAuto(value);
        return true;
    default:
        return false;
    }
}

bool TFillElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("href"):
    case H("xlink:href"):
        refEl = ReadUrlId(value);
        return true;
    case H("gradientUnits"):
    case H("patternUnits"):
        units = GetHash(value);
        return true;
    default:
        return false;
    }
}

bool TGradientElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("gradientTransform"):
        ApplyTransformAttr(fDrawData.matrix, value);
        return true;
    case H("spreadMethod"):
        spreadSet = true;
        switch (LeadingWordHash(value)) {
        case H("pad"):
            spreadMethod = gfsClamp;
            break;
        case H("reflect"):
            spreadMethod = gfsMirror;
            break;
        case H("repeat"):
            spreadMethod = gfsRepeat;
            break;
        default:
            spreadSet = false;
            break;
        }
        return true;
    default:
        return TFillElement::LoadOwnAttribute(attrHash, value);
    }
}

bool TLinGradElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("x1"):
        startPt.X = LengthOrZero(value);
        return true;
    case H("y1"):
        startPt.Y = LengthOrZero(value);
        return true;
    case H("x2"):
        endPt.X = LengthOrZero(value);
        return true;
    case H("y2"):
        endPt.Y = LengthOrZero(value);
        return true;
    default:
        return TGradientElement::LoadOwnAttribute(attrHash, value);
    }
}

bool TRadGradElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("cx"):
        C.X = LengthOrZero(value);
        return true;
    case H("cy"):
        C.Y = LengthOrZero(value);
        return true;
    case H("fx"):
        F.X = LengthOrZero(value);
        return true;
    case H("fy"):
        F.Y = LengthOrZero(value);
        return true;
    case H("fr"):
        focalRadius = LengthOrZero(value);
        return true;
    case H("r"):
        radius.X = radius.Y = LengthOrZero(value);
        return true;
    default:
        return TGradientElement::LoadOwnAttribute(attrHash, value);
    }
}

bool TGradStopElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("offset"): {
        // Numbers and percentages only.
        const TValue v = LengthOrZero(value);
        offset = v.unitType == utNumber || v.unitType == utPercent ? v.GetValue(1, 0) : 0;
        return true;
    }
    case H("stop-color"): {
        // "inherit" takes the stop-color written on the gradient (black if
        // none); a value that does not parse is black as well.
        std::string_view v = value;
        if (GetHash(v) == H("inherit")) {
            const UTF8String *p = fParent && fParent->fXmlEl
                                      ? fParent->fXmlEl->FindAttribValue(H("stop-color"))
                                      : nullptr;
            v = p && GetHash(*p) != H("inherit") ? std::string_view(*p) : "black";
        }
        TColor32 c = clUnsetColor;
        if (!ParseColorValue(v, c))
            c = 0xFF000000;
        if (c == clCurrentColor && fSvgReader)
            c = fSvgReader->currentColor;
        color = c;
        return true;
    }
    case H("stop-opacity"):
        ApplyOpacityToColor(value, color);
        return true;
    default:
        return false;
    }
}

bool TPatternElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("viewBox"):
        pattBoxWH = ReadViewBox(value);
        return true;
    case H("patternContentUnits"):
        contentUnits = GetHash(value);
        return true;
    case H("preserveAspectRatio"):
        aspectRatio = value;
        return true;
    default:
        return TFillElement::LoadOwnAttribute(attrHash, value);
    }
}

bool TTextElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("dx"):
        offset.X = LengthOrZero(value);
        return true;
    case H("dy"):
        offset.Y = LengthOrZero(value);
        return true;
    case H("rotate"):
        angle = NumberList(value);
        for (double &a : angle)
            a *= std::numbers::pi / 180;
        return true;
    default:
        return false;
    }
}

bool TTextSubElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("dx"):
        offset.X = LengthOrZero(value);
        return true;
    case H("dy"):
        offset.Y = LengthOrZero(value);
        return true;
    default:
        return false;
    }
}

bool TTSpanElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    if (attrHash == H("rotate")) {
        angle = NumberList(value);
        for (double &a : angle)
            a *= std::numbers::pi / 180;
        return true;
    }
    return TTextSubElement::LoadOwnAttribute(attrHash, value);
}

bool TTextPathElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("href"):
    case H("xlink:href"):
        pathName = ReadUrlId(value);
        return true;
    case H("startOffset"): {
        double x;
        if (ReadsAsNumber(value, x))
            offset.X.SetValue(x, utNumber);
        return true;
    }
    default:
        return TTextSubElement::LoadOwnAttribute(attrHash, value);
    }
}

bool TFeBaseElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("in"):
        in1 = value;
        return true;
    case H("in2"):
        in2 = value;
        return true;
    case H("result"):
        res = ReadUrlId(value);
        return true;
    default:
        return false;
    }
}

} // namespace vexa
