// The attribute table, the drawing-state merge and the small value grammars
// (transform lists, the font shorthand, opacities kept in colours).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "raster/vexa_transform.h"
#include "svg/vexa_svg_keywords.h"
#include "svg/vexa_svg_path.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {

namespace {

// Being constexpr, this lets attribute names serve as case labels and as keys in constant tables.
// Two names with the same hash in one switch would fail to compile; in a table they would go
// unnoticed.
constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

// A read position over borrowed text: the readers move `c` towards `end`. The text need not end in
// a zero byte, so `c` must be compared with `end` before it is dereferenced, and the viewed string
// must outlive the cursor.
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

/// A number without a unit and with nothing after it (a CSS <number>).
bool ReadsAsPlainNumber(std::string_view value, double &v) {
    TCursor t(value);
    TValue x;
    // "4" and "4 " pass; "4px" fails on the unit and "4 5" on the text left after the blanks. `v`
    // is written on success alone, so a caller's earlier value survives a failure.
    if (!ReadNumberAndUnit(t.c, t.end, false, x) || x.unitType != utNumber ||
        SkipBlanks(t.c, t.end))
        return false;
    v = x.rawVal;
    return true;
}

/// A length (font and viewport units in pixels), or 0 (plain number) when
/// it does not read.
TValue LengthOrZero(std::string_view value) {
    TValue v;
    // The fallback is a valid zero, not an unset value, so code that asks IsValid() sees a length
    // that was given. Use NonNegativeLengthOrAuto where the two must stay apart.
    if (!ReadLoadLength(value, v))
        v.SetValue(0, utNumber);
    return v;
}

/// A length with nothing after it, not negative; otherwise unset ("auto").
TValue NonNegativeLengthOrAuto(std::string_view value) {
    TValue v;
    // The sign is tested on the raw number, before any unit conversion, so "-1em" is refused just
    // like "-1". Zero is kept as a real length.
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
    // Percentages become pixels here, at load time, so the result no longer carries a unit. On
    // failure `px` is left untouched and must not be used.
    px = LoadLengthPixels(v, axis);
    return true;
}

TArrayOfDouble NumberList(std::string_view value) {
    TCursor t(value);
    TArrayOfDouble list;
    double v;
    // Reading ends at the first thing that is not a number and keeps what came before: "10 20 x
    // 30" gives {10, 20}. Empty text gives an empty list.
    while (ReadNumber(t.c, t.end, true, v))
        list.push_back(v);
    return list;
}

uint32_t LeadingWordHash(std::string_view value) {
    TCursor t(value);
    uint32_t h = 0;
    // 0 stands for "no word". It is meant to match no keyword, so callers end up in their default
    // case or find nothing in their keyword table.
    return ReadWordHash(t.c, t.end, h) ? h : 0;
}

void ApplyTransformAttr(TMatrixD &matrix, std::string_view value) {
    const TMatrixD m = ParseTransform(value);
    // The new transform is multiplied in front of what the matrix already holds, so it acts on
    // points first. An attribute that reads as nothing yields the identity and changes nothing.
    MatPremultiply(m, matrix);
}

/// An opacity that multiplies an opacity set before.
void MultiplyOpacity(double &field, double x) {
    // The first value replaces the unset marker and later ones scale it: 0.5 followed by 0.4
    // leaves 0.2. Multiplying without the test would mix the marker into the result.
    field = IsValid(field) ? field * x : x;
}

} // namespace

// Left, top, width and height, or a default rectangle as soon as one of the four is missing. Text
// after the fourth number is not looked at, and the size is not checked for being positive.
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
    // Functions are folded into `result` one at a time. Malformed text ends the loop, but the
    // functions read before it keep their effect: "scale(2) rotate(" still scales by 2.
    TMatrixD result = IdentityMat;
    TCursor t(text);
    UTF8String word;
    for (;;) {
        // The function is told apart by its fifth letter below, so a word shorter than five
        // letters has to be refused before word[4] is read.
        if (!ReadWord(t.c, t.end, word) || word.size() < 5)
            break;
        if (NextNonBlank(t.c, t.end) != '(')
            break;
        // Slots that stay unset show which arguments were left out, which decides the defaults for
        // scale, translate and rotate.
        double v[6] = {UnsetD, UnsetD, UnsetD, UnsetD, UnsetD, UnsetD};
        if (!ReadNumber(t.c, t.end, false, v[0]))
            break;
        int count = 1;
        // The count is tested first, so at most six slots are written. With a seventh number the
        // cursor stops in front of it, the check for ')' fails and the function is dropped.
        while (count < 6 && IsNumberNext(t.c, t.end, true))
            if (!ReadNumber(t.c, t.end, true, v[count++]))
                break;
        if (NextNonBlank(t.c, t.end) != ')')
            break;
        const double a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5];

        TMatrixD m = IdentityMat;
        // The fifth letter is different in each supported name: scalE, matrIx, tranSlate, rotaTe,
        // skewX and skewY. Lower-casing it makes the choice independent of case; the other letters
        // are not checked, except the tenth of a ten-letter translate.
        const char fifth = char(std::tolower(static_cast<unsigned char>(word[4])));
        switch (fifth) {
        case 'e': // scale; a zero factor gives a singular matrix
            m[0][0] = a;
            // A single factor applies to both axes: scale(2) sets 2 and 2, scale(2 3) sets 2 and
            // 3.
            m[1][1] = IsValid(b) ? b : a;
            break;
        case 'i': // matrix
            // Slots are filled in order, so a valid sixth means that the first five were given
            // too. With fewer, `m` stays the identity and the function has no effect. The six
            // numbers fill the first two columns row by row, the translation lying in the last
            // row.
            if (IsValid(f))
                m = TMatrixD{{{a, b, 0}, {c, d, 0}, {e, f, 1}}};
            break;
        case 's': // translate, translateX, translateY
            // Ten letters mean translateX or translateY, which take one distance. The length has
            // to be tested before word[9] is read, as plain "translate" has nine letters.
            if (word.size() == 10) {
                const char tenth = char(std::tolower(static_cast<unsigned char>(word[9])));
                if (tenth == 'x')
                    MatTranslate(m, a, 0);
                else if (tenth == 'y')
                    MatTranslate(m, 0, a);
            } else {
                // A missing second distance is 0, unlike scale, where the missing factor copies
                // the first.
                MatTranslate(m, a, IsValid(b) ? b : 0);
            }
            break;
        case 't': { // rotate
            // Degrees in the text, radians for the matrix functions: 90 becomes about 1.571. With
            // two further numbers the rotation is about that point, so rotate(90 10 20) leaves
            // (10, 20) in place; if only the x is given, y counts as 0.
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
        // Points are row vectors here, so multiplying in front makes the function written last act
        // first, as SVG nests them. For "translate(10) scale(2)" x = 1 becomes 2 and then 12; the
        // reverse order of multiplication would give 22.
        MatPremultiply(m, result);
    }
    return result;
}

// The opacity replaces the alpha byte instead of scaling it: "0.4" turns 0xFFFF0000 into
// 0x66FF0000, as 0.4 * 255 is 102. A value of 1 or more makes the colour opaque.
void ApplyOpacityToColor(std::string_view text, TColor32 &color) {
    // A colour of 0 is fully transparent whatever the opacity says, so the text is not even read.
    // The replacement also has zero alpha, but differs from 0, the value that HasFill and
    // HasStroke take as no colour.
    if (color == 0) {
        color = 0x00010101;
        return;
    }
    // An unset colour counts as black from here on, so an opacity of 0.4 alone gives 0x66000000.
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
        // `x` lies strictly between 0 and 1 here, so the rounded product fits in the alpha byte
        // and cannot spill out of the shift.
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
    // Dashes and gaps alternate, so an odd list is written twice to make the pattern repeat with
    // the same roles: {5, 3, 2} becomes {5, 3, 2, 5, 3, 2}. An empty list stays empty.
    if (result.size() % 2 == 1)
        result.insert(result.end(), result.begin(), result.end());
    return result;
}

TPathsD TransformPathsCopy(const TPathsD &paths, const TMatrixD &matrix) {
    if (paths.empty())
        return {};
    TPathsD result = paths;
    // The identity test saves the arithmetic but still hands back a copy, so the caller may change
    // the result without touching `paths`.
    if (MatIsIdentity(matrix))
        return result;
    for (TPathD &path : result)
        for (TPointD &pt : path) {
            // The new X waits in a local because the line for Y still needs the old one. The
            // translation sits in row 2: with factors 2 and 1 and a shift of 10 in x, (3, 4)
            // becomes (16, 4).
            const double x = pt.X * matrix[0][0] + pt.Y * matrix[1][0] + matrix[2][0];
            pt.Y = pt.X * matrix[0][1] + pt.Y * matrix[1][1] + matrix[2][1];
            pt.X = x;
        }
    return result;
}

// Each run of bytes up to 32 (blanks, tabs, line breaks) becomes one space. "  a \n b " gives "a b
// " with trimStart and " a b " without it; a trailing run is kept as one space in both cases.
// Bytes of multi-byte UTF-8 characters are above 127 and pass through unchanged.
std::string NormalizeSpaces(std::string_view text, bool trimStart) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    if (trimStart) {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32)
            ++i;
        // Text made of blanks alone trims to nothing. The test also guards the next line, which
        // reads text[i].
        if (i == text.size())
            return out;
        out.push_back(text[i++]);
    } else if (!text.empty()) {
        // Without trimming, a leading blank stays as one space, whatever blank character it was,
        // so that a word gap before this text is not lost.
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
        // A lone byte of 160 counts as blank as well. The two-byte form depends on this: the test
        // for C2 steps over one byte only, and its A0 is then accepted here on the next turn.
        if (c <= 32 || c == 160)
            continue;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 160)
            continue;
        return false;
    }
    // Empty text arrives here directly and counts as blank.
    return true;
}

// ---------------------------------------------------------------------------
// Drawing state
// ---------------------------------------------------------------------------

bool HasFill(const TDrawData &state) {
    // An unset opacity differs from 0 and an unset colour does too, so a shape that says nothing
    // about its fill still has one. Only an explicit zero opacity, or colour 0 without a paint
    // server, means no fill.
    return state.fillOpacity != 0 && (state.fillColor != 0 || !state.fillEl.empty());
}

bool HasStroke(const TDrawData &state) {
    if (state.strokeOpacity == 0)
        return false;
    // Unlike a fill, a stroke has to be asked for: an unset colour without a paint server means no
    // stroke.
    if (state.strokeEl.empty() && (state.strokeColor == 0 || state.strokeColor == clUnsetColor))
        return false;
    const double w = state.strokeWidth.rawVal;
    // An unset width counts as a stroke; a width of 0 or less does not.
    return w == UnsetD || w > 0;
}

TColor32 ColorWithOpacity(TColor32 color, double opacity) {
    // The colour's own alpha (rgba(), #rrggbbaa) is a factor of the opacity;
    // colours written without alpha are opaque.
    const double alpha = (color >> 24) / 255.0;
    // An opacity that is negative or at least 1 is taken as 1, so the colour's own alpha alone
    // decides.
    if (opacity < 0 || opacity >= 1)
        opacity = 1;
    // Full transparency collapses to 0, dropping the red, green and blue parts, which makes it
    // equal to "no colour".
    if (opacity == 0 || alpha == 0)
        return 0;
    // Both factors lie between 0 and 1, so the product fits the byte. For 0x80FF0000 at 0.5 the
    // alpha is 0.5 * 128 = 64 and the result 0x40FF0000.
    return (color & 0x00FFFFFF) | TColor32(Round(opacity * alpha * 255)) << 24;
}

uint8_t OpacityByte(double opacity) {
    // No opacity given means opaque; otherwise 0.2 gives 51 and values beyond the range are
    // clamped to 0 or 255.
    if (!IsValid(opacity))
        return 255;
    return ClampToByte(opacity * 255);
}

void MergeDrawData(TDrawData &state, const TBaseElement *element) {
    // Folds the element's own values over the inherited ones already in `state`. Each field has a
    // marker for "not given" (an unset colour, a negative visibility, an empty string, 0) and such
    // fields leave the inherited value alone. A new field needs a marker of its own. The element's
    // `opacity` and `visible` are not merged here, and fonts are left to MergeFontInfo.
    const TDrawData &own = *element->fDrawData;
    // The colour passes down the tree being drawn: an element's own colour
    // holds for it and what it draws, not for the siblings drawn after it.
    if (own.currentColor != clUnsetColor)
        state.currentColor = own.currentColor;
    if (own.fillRule)
        state.fillRule = own.fillRule;
    if (own.shapeRendering != srUnset)
        state.shapeRendering = own.shapeRendering;
    if (own.visibility >= 0)
        state.visibility = own.visibility;
    // Fill and stroke are one property each: a paint server reference comes
    // with its fallback colour, and a colour replaces an inherited reference.
    // currentColor stays a keyword, so that it takes the colour of the
    // element that paints with it.
    auto mergePaint = [&](TColor32 ownColor, const UTF8String &ownEl, TColor32 &color,
                          UTF8String &el, std::shared_ptr<const TPaintSpace> &space) {
        // Both parts unset means the element does not mention this paint, so the inherited paint
        // stays together with the space it is painted in.
        if (ownEl.empty() && ownColor == clUnsetColor)
            return;
        // The reference is assigned even when it is empty: that is how a plain colour removes an
        // inherited paint server.
        el = ownEl;
        space.reset(); // the element's own paint paints in its own space
        color = ownColor;
    };
    // With paintFixed set, the paints and their opacities in `state` hold against the element's
    // own. Widths, dashes, markers and the rest below are still merged.
    if (!state.paintFixed) {
        mergePaint(own.fillColor, own.fillEl, state.fillColor, state.fillEl, state.fillSpace);
        if (IsValid(own.fillOpacity))
            state.fillOpacity = own.fillOpacity;
        mergePaint(own.strokeColor, own.strokeEl, state.strokeColor, state.strokeEl,
                   state.strokeSpace);
        if (IsValid(own.strokeOpacity))
            state.strokeOpacity = own.strokeOpacity;
    }
    // This has to follow the paint merge, since it works on the paint the state holds now,
    // including one the element has just brought in.
    ResolveContextPaint(state);
    if (own.strokeWidth.IsValid())
        state.strokeWidth = own.strokeWidth;
    if (own.strokeCap)
        state.strokeCap = own.strokeCap;
    if (own.strokeJoin)
        state.strokeJoin = own.strokeJoin;
    // The reader accepts limits of at least 1, so anything not above 0 means the limit was never
    // given.
    if (own.strokeMitLim > 0)
        state.strokeMitLim = own.strokeMitLim;
    // "none" is stored by ReadDashArray as the one-entry list {0}. It is therefore not empty and
    // replaces an inherited pattern, while an element without the attribute keeps it.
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
    if (own.clipRule)
        state.clipRule = own.clipRule;
    if (own.paintOrder != 0)
        state.paintOrder = own.paintOrder;
    if (own.colorInterpolation != 0)
        state.colorInterpolation = own.colorInterpolation;
    // The element's own transform goes in front, so points pass through it first and then through
    // those of the ancestors.
    if (!MatIsIdentity(own.matrix))
        MatPremultiply(own.matrix, state.matrix);
}

void MergeFontInfo(TDrawData &state, const TBaseElement *element) {
    const TSVGFontInfo &own = element->fDrawData->fontInfo;
    TSVGFontInfo &fi = state.fontInfo;
    // A generic family replaces the inherited one together with its names; otherwise the parent's
    // names would remain beside the child's family. The element's own names are put in afterwards,
    // so the clearing must come first.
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
    // -1 marks a weight that was not given; 0 is a real weight, which "lighter" can produce.
    if (own.weight != -1)
        fi.weight = own.weight;
    if (own.align != staUndefined)
        fi.align = own.align;
    if (own.spacesInText != sitUndefined)
        fi.spacesInText = own.spacesInText;
    // A text element takes its own decoration even when undefined, which drops what was inherited.
    // Other elements change it just when they set one.
    if (dynamic_cast<const TTextElement *>(element) || own.decoration != fdUndefined)
        fi.decoration = own.decoration;
    if (own.baseShift.IsValid())
        fi.baseShift = own.baseShift;
}

TColor32 ResolveCurrentColor(TColor32 color, const TDrawData &state) {
    // Any colour but the keyword passes through unchanged. The keyword becomes the colour in force
    // in `state`, or black if no element on the way set one, so MergeDrawData must have run for
    // the painting element first.
    if (color != clCurrentColor)
        return color;
    return state.currentColor == clUnsetColor ? clBlack32 : state.currentColor;
}

const UTF8String *InheritedDeclaration(const TBaseElement &element, uint32_t attrHash) {
    // The search begins at the parent, not at the element itself. It climbs further just while a
    // declaration says "inherit"; a parent that does not declare the attribute ends it with null.
    // This suits properties that do not inherit by themselves, such as stop-color.
    for (const TBaseElement *p = element.fParent; p; p = p->fParent) {
        const UTF8String *found = nullptr;
        if (p->fXmlEl)
            for (const auto &a : p->fXmlEl->attribs)
                if (a.hash == attrHash)
                    found = &a.value; // the last declaration wins
        // The result points into the ancestor's attribute list and is owned by it, so it is good
        // only while that list is kept unchanged.
        if (!found || GetHash(TrimmedView(*found)) != H("inherit"))
            return found;
    }
    return nullptr;
}

TColor32 TreeCurrentColor(const TBaseElement &element) {
    // Unlike InheritedDeclaration, this starts at the element itself and passes over elements that
    // set no colour, as `color` inherits by default.
    for (const TBaseElement *e = &element; e; e = e->fParent)
        if (e->fDrawData->currentColor != clUnsetColor)
            return e->fDrawData->currentColor;
    return clBlack32;
}

// ---------------------------------------------------------------------------
// The attribute table
// ---------------------------------------------------------------------------

bool TBaseElement::LoadOwnAttribute(uint32_t, const UTF8String &) {
    // False tells LoadAttribute that the class does not claim the attribute, which sends it on to
    // the shared table.
    return false;
}

namespace {

/// A colour, or a paint server with its fallback colour; a value that does
/// not read leaves the inherited paint.
void ReadPaint(std::string_view v, UTF8String &server, TColor32 &color) {
    // Context paint is tried first, as it is kept as a special colour value without a server.
    // Clearing `server` drops a reference left by an earlier declaration on the same element.
    if (TColor32 c = 0; ReadContextPaint(v, c)) {
        server.clear();
        color = c;
    } else {
        ParsePaintValue(v, server, color);
    }
}

/// An opacity multiplied into `field`; one that does not read is ignored.
void ReadOpacity(std::string_view v, double &field) {
    if (double x; ReadsAsNumber(v, x))
        MultiplyOpacity(field, std::clamp(x, 0.0, 1.0));
}

/// Lengths separated by commas and/or blanks; "none" (kept as a zero
/// pattern, which strokes solid) overrides an inherited pattern; a list with
/// a length that does not read is ignored.
void ReadDashArray(std::string_view v, TArrayOfDouble &dashArray) {
    if (GetHash(TrimmedView(v)) == H("none")) {
        // An empty list would read as "not given" in MergeDrawData, so "none" needs an entry.
        dashArray = {0};
        return;
    }
    // Lengths are gathered in a local list, so a bad one in the middle leaves `dashArray` exactly
    // as it was.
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
        // An item ends at a comma or at a byte up to 32, so "5,3 2" gives three items. Percentages
        // in an item are taken of the viewport's diagonal.
        while (t.c < t.end && *t.c != ',' && static_cast<unsigned char>(*t.c) > 32)
            ++t.c;
        double px;
        if (!PixelLength(std::string_view(s, size_t(t.c - s)), laDiagonal, px))
            return;
        list.push_back(px);
    }
    // A value without a single length is ignored, which lets the inherited pattern stay.
    if (!list.empty())
        dashArray = std::move(list);
}

/// The generic family a font-family list names first, before any quoted
/// name (unknown when it names none).
void ReadFontFamily(std::string_view v, TSVGFontInfo &fi) {
    // Resetting the family first keeps a generic name from an earlier declaration from surviving
    // next to the new list. The complete list goes into familyNames whether or not a generic
    // family is found.
    fi.family = tfUnknown;
    fi.familyNames = SplitOnCommas(v);
    TCursor t(v);
    uint32_t h;
    // The first known name decides: "Verdana, Arial, serif" gives sans-serif, because Verdana is
    // passed over and Arial is reached before serif. A double quote ends the search.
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
        return;
    }
}

void ReadFontWeight(std::string_view v, int32_t &weight) {
    // A number is tried before the words and is rounded to an integer; no range is applied to it.
    if (double x; ReadsAsNumber(v, x)) {
        weight = Round(x);
        return;
    }
    switch (LeadingWordHash(v)) {
    case H("bolder"):
        // The step starts from the weight already stored for this element, and a negative one
        // means none yet. 800 becomes 900 through the cap, and unset becomes 600.
        weight = weight < 0 ? 600 : std::min(weight + 200, 900);
        break;
    case H("lighter"):
        // The same in the other direction: 500 becomes 300, 100 stops at 0, and unset becomes 200.
        weight = weight < 0 ? 200 : std::max(weight - 200, 0);
        break;
    case H("bold"):
        weight = 600;
        break;
    case H("normal"):
        weight = 400;
        break;
    default:
        break;
    }
}

void ReadBaselineShift(std::string_view v, TValue &shift) {
    switch (LeadingWordHash(v)) {
    case H("sub"):
        // Below the baseline is negative, above it positive.
        shift.SetValue(-50, utPercent);
        break;
    case H("super"):
        shift.SetValue(50, utPercent);
        break;
    case H("baseline"):
        // A valid zero and not an unset value, so that "baseline" overrides a shift inherited from
        // the parent in MergeFontInfo.
        shift.SetValue(0, utPixel);
        break;
    default:
        shift = LengthOrZero(v);
        break;
    }
}

/// Reads one core or presentation attribute of any element: `v` is its
/// value, `hash` its name's hash.
using TAttrReader = void (*)(TBaseElement &e, std::string_view v, uint32_t hash);

bool IsShape(const TBaseElement &e) {
    return dynamic_cast<const TShapeElement *>(&e) != nullptr;
}

constexpr TKeyword<TLineEndStyle> kLineCaps[] = {
    {H("butt"), lesButt}, {H("square"), lesSquare}, {H("round"), lesRound}};
// "bevel" maps to the square join style; the sharp corner is "miter".
constexpr TKeyword<TJoinStyle> kLineJoins[] = {
    {H("round"), jsRound}, {H("miter"), jsMiter}, {H("bevel"), jsSquare}};
// Four keywords share two modes: the first two turn anti-aliasing off and the others leave it
// automatic.
constexpr TKeyword<TShapeRendering> kShapeRenderings[] = {{H("crispEdges"), srAliased},
                                                          {H("optimizeSpeed"), srAliased},
                                                          {H("auto"), srAuto},
                                                          {H("geometricPrecision"), srAuto}};
// "start" is not listed because the reader sets left alignment before it looks here.
constexpr TKeyword<TSvgTextAlign> kTextAnchors[] = {
    {H("justify"), staJustify}, {H("middle"), staCenter}, {H("end"), staRight}};

// Readers that several attribute names share.
void ReadFillAttr(TBaseElement &e, std::string_view v, uint32_t) {
    ReadPaint(v, e.fDrawData.Edit().fillEl, e.fDrawData.Edit().fillColor);
}

void ReadFillOpacityAttr(TBaseElement &e, std::string_view v, uint32_t) {
    ReadOpacity(v, e.fDrawData.Edit().fillOpacity);
}

void ReadTransformAttr(TBaseElement &e, std::string_view v, uint32_t) {
    // The result is multiplied into the element's matrix and does not replace it, so two such
    // attributes on one element would add up.
    ApplyTransformAttr(e.fDrawData.Edit().matrix, v);
}

/// A conditional processing attribute: the element is left out when the
/// condition fails.
void ReadConditionAttr(TBaseElement &e, std::string_view v, uint32_t hash) {
    // The flag is cleared and never set here, so one failed condition is enough and the order of
    // the attributes does not matter. `hash` tells ConditionHolds which of the three conditions to
    // test.
    if (!ConditionHolds(hash, v))
        e.fConditionsPass = false;
}

/// marker-start, marker-mid, marker-end: shapes only.
template <UTF8String TDrawData::*Field>
void ReadMarkerAttr(TBaseElement &e, std::string_view v, uint32_t) {
    // The field is a template argument, which gives each marker attribute its own plain function
    // for the table. On elements that are not shapes the value is dropped.
    if (IsShape(e))
        e.fDrawData.Edit().*Field = ReadUrlId(v);
}

/// The attribute table: every attribute any element reads by name. What it
/// does not list goes to the compositing attributes (blend modes, isolation,
/// colour interpolation, ...).
const std::pair<uint32_t, TAttrReader> kAttrReaders[] = {
    {H("id"), [](TBaseElement &e, std::string_view v, uint32_t) { e.SetId(v); }},
    {H("color"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // "inherit" and "currentColor" take the parent's colour; an
         // unreadable colour is ignored.
         TColor32 c = clUnsetColor;
         // The unset marker is enough for both keywords, since MergeDrawData and TreeCurrentColor
         // then take the colour from further up. Storing the keyword itself would make the colour
         // refer to itself.
         if (GetHash(TrimmedView(v)) == H("inherit"))
             e.fDrawData.Edit().currentColor = clUnsetColor;
         else if (ParseColorValue(v, c))
             e.fDrawData.Edit().currentColor = c == clCurrentColor ? clUnsetColor : c;
     }},
    {H("fill"), ReadFillAttr},
    {H("fill-opacity"), ReadFillOpacityAttr},
    // Read by the primitives that flood (feFlood, feDropShadow) themselves;
    // they paint nothing else.
    {H("flood-color"), [](TBaseElement &, std::string_view, uint32_t) {}},
    {H("flood-opacity"), [](TBaseElement &, std::string_view, uint32_t) {}},
    {H("fill-rule"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // The first letter alone decides; empty text and other words mean the non-zero rule.
         e.fDrawData.Edit().fillRule =
             (!v.empty() && (v[0] == 'e' || v[0] == 'E')) ? frEvenOdd : frNonZero;
     }},
    {H("opacity"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         TCursor t(v);
         TValue x;
         // "50%" gives 0.5 and "1.7" gives 1, while a length such as "1px" is ignored. The value
         // is assigned, not multiplied as fill-opacity and stroke-opacity are.
         if (!ReadNumberAndUnit(t.c, t.end, false, x) ||
             (x.unitType != utNumber && x.unitType != utPercent))
             return;
         // The element as a whole, composited through a layer.
         e.fDrawData.Edit().opacity =
             std::clamp(x.unitType == utPercent ? x.rawVal / 100 : x.rawVal, 0.0, 1.0);
     }},
    {H("stroke"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         ReadPaint(v, e.fDrawData.Edit().strokeEl, e.fDrawData.Edit().strokeColor);
     }},
    {H("stroke-opacity"), [](TBaseElement &e, std::string_view v,
                             uint32_t) { ReadOpacity(v, e.fDrawData.Edit().strokeOpacity); }},
    {H("stroke-width"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // A width that does not read, or a negative one, is ignored.
         TValue w;
         if (!ReadLoadLength(v, w) || w.rawVal < 0)
             return;
         // A percentage is turned into pixels of the viewport's diagonal right away; other units
         // are kept with the value. A width of 0 is accepted and makes HasStroke answer false.
         if (w.unitType == utPercent)
             w.SetValue(LoadLengthPixels(w, laDiagonal), utPixel);
         e.fDrawData.Edit().strokeWidth = w;
     }},
    {H("stroke-linecap"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // An unknown word leaves the field unset, so the inherited cap holds. The join below
         // works the same way.
         if (TLineEndStyle cap; ReadKeyword(LeadingWordHash(v), kLineCaps, cap))
             e.fDrawData.Edit().strokeCap = cap;
     }},
    {H("stroke-linejoin"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         if (TJoinStyle join; ReadKeyword(LeadingWordHash(v), kLineJoins, join))
             e.fDrawData.Edit().strokeJoin = join;
     }},
    {H("stroke-miterlimit"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // Limits below 1 and values with a unit are ignored, which keeps 0 free as the marker for
         // "not given".
         if (double x; ReadsAsPlainNumber(v, x) && x >= 1)
             e.fDrawData.Edit().strokeMitLim = x;
     }},
    {H("stroke-dasharray"), [](TBaseElement &e, std::string_view v,
                               uint32_t) { ReadDashArray(v, e.fDrawData.Edit().dashArray); }},
    {H("stroke-dashoffset"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         if (double px; PixelLength(TrimmedView(v), laDiagonal, px))
             e.fDrawData.Edit().dashOffset = px;
     }},
    {H("clip-path"), [](TBaseElement &e, std::string_view v,
                        uint32_t) { e.fDrawData.Edit().clipElRef = ReadUrlId(v); }},
    {H("shape-rendering"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         ReadKeyword(LeadingWordHash(v), kShapeRenderings, e.fDrawData.Edit().shapeRendering);
     }},
    {H("marker-start"), ReadMarkerAttr<&TDrawData::markerStart>},
    {H("marker-mid"), ReadMarkerAttr<&TDrawData::markerMiddle>},
    {H("marker-end"), ReadMarkerAttr<&TDrawData::markerEnd>},
    {H("filter"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // The whole list: references and filter functions ("none" is none).
         if (IsShape(e))
             e.fDrawData.Edit().filterElRef =
                 GetHash(v) == H("none") ? UTF8String() : UTF8String(v);
     }},
    {H("mask"), // shapes, containers and images
     [](TBaseElement &e, std::string_view v, uint32_t) {
         e.fDrawData.Edit().maskElRef = ReadUrlId(v);
     }},
    {H("display"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // "none" hides the element; another value does not switch a hidden one back on.
         if (GetHash(v) == H("none"))
             e.fDrawData.Edit().visible = false;
     }},
    {H("visibility"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // Three states are kept: 0, 1 and a negative "not given". An explicit "visible" can
         // therefore show a child inside a hidden parent.
         const uint32_t h = GetHash(v);
         if (h == H("collapse") || h == H("hidden"))
             e.fDrawData.Edit().visibility = 0;
         else if (h == H("visible"))
             e.fDrawData.Edit().visibility = 1;
     }},
    {H("transform"), ReadTransformAttr},
    {H("patternTransform"), ReadTransformAttr},
    // The shorthand's text properties are read with the other text
    // properties; its size is the element's font size as every length sees it.
    {H("font"),
     [](TBaseElement &e, std::string_view, uint32_t) {
         e.fDrawData.Edit().fontInfo.size = LoadingFontSize();
     }},
    {H("font-family"), [](TBaseElement &e, std::string_view v,
                          uint32_t) { ReadFontFamily(v, e.fDrawData.Edit().fontInfo); }},
    {H("font-size"),
     [](TBaseElement &e, std::string_view, uint32_t) {
         // Relative sizes (em, %, larger, rem, ...) resolve against the
         // ancestors' sizes.
         e.fDrawData.Edit().fontInfo.size = LoadingFontSize();
     }},
    {H("font-style"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         e.fDrawData.Edit().fontInfo.italic = GetHash(v) == H("italic") ? sfsItalic : sfsNone;
     }},
    {H("font-weight"), [](TBaseElement &e, std::string_view v,
                          uint32_t) { ReadFontWeight(v, e.fDrawData.Edit().fontInfo.weight); }},
    {H("letter-spacing"), [](TBaseElement &e, std::string_view v,
                             uint32_t) { e.fDrawData.Edit().fontInfo.spacing = NumberOrZero(v); }},
    {H("textLength"), [](TBaseElement &e, std::string_view v,
                         uint32_t) { e.fDrawData.Edit().fontInfo.textLength = NumberOrZero(v); }},
    {H("text-anchor"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // Left is set first and stays when the word is "start" or unknown, because a keyword that
         // is not found leaves the field alone.
         e.fDrawData.Edit().fontInfo.align = staLeft;
         ReadKeyword(GetHash(v), kTextAnchors, e.fDrawData.Edit().fontInfo.align);
     }},
    {H("text-decoration"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         TSVGFontInfo &fi = e.fDrawData.Edit().fontInfo;
         // Words are searched anywhere in the value and one decoration is kept, so "underline
         // line-through" gives an underline.
         if (v.find("underline") != std::string_view::npos)
             fi.decoration = fdUnderline;
         else if (v.find("line-through") != std::string_view::npos)
             fi.decoration = fdStrikeThrough;
         else
             fi.decoration = fdNone;
     }},
    {H("baseline-shift"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         ReadBaselineShift(v, e.fDrawData.Edit().fontInfo.baseShift);
     }},
    {H("space"),
     [](TBaseElement &e, std::string_view v, uint32_t) {
         // xml:space, inherited by the text below the element.
         if (v == "preserve")
             e.fDrawData.Edit().fontInfo.spacesInText = sitPreserve;
         else if (v == "default")
             e.fDrawData.Edit().fontInfo.spacesInText = sitIgnore;
     }},
    {H("x"),
     [](TBaseElement &e, std::string_view v, uint32_t) { e.elRectWH.left = LengthOrZero(v); }},
    {H("y"),
     [](TBaseElement &e, std::string_view v, uint32_t) { e.elRectWH.top = LengthOrZero(v); }},
    {H("width"),
     [](TBaseElement &e, std::string_view v, uint32_t) { e.elRectWH.width = LengthOrZero(v); }},
    {H("height"),
     [](TBaseElement &e, std::string_view v, uint32_t) { e.elRectWH.height = LengthOrZero(v); }},
    // Read once the transform is known, by ApplyTransformOrigin.
    {H("transform-origin"), [](TBaseElement &, std::string_view, uint32_t) {}},
    {H("systemLanguage"), ReadConditionAttr},
    {H("requiredExtensions"), ReadConditionAttr},
    {H("requiredFeatures"), ReadConditionAttr},
    // Read (and range-checked) by the blur primitives themselves.
    {H("stdDeviation"), [](TBaseElement &, std::string_view, uint32_t) {}},
};

TAttrReader FindAttrReader(uint32_t hash) {
    // The map is built from the table on the first call and shared by later ones. If a hash
    // occurred twice, the earlier row would be kept.
    static const std::unordered_map<uint32_t, TAttrReader> readers(std::begin(kAttrReaders),
                                                                   std::end(kAttrReaders));
    const auto it = readers.find(hash);
    // Null means "not listed" and sends the attribute to the compositing reader. Rows whose reader
    // does nothing are still found, so their attributes stop there.
    return it == readers.end() ? nullptr : it->second;
}

/// Properties that have no presentation attribute: only style sheets and
/// style attributes set them, an attribute of the name is no style.
bool IsPropertyOnly(uint32_t hash) {
    switch (hash) {
    case H("font"):
    case H("font-kerning"):
    case H("font-variant-caps"):
    case H("marker"):
    case H("mix-blend-mode"):
    case H("isolation"):
        return true;
    default:
        return false;
    }
}

} // namespace

// An attribute passes through the readers in a fixed order: the element class first, then the text
// style, then the shared table or, failing that, the compositing attributes. Values that apply to
// several classes belong in the table; a class claims a name in its LoadOwnAttribute when it needs
// another reading.
void TBaseElement::LoadAttribute(const TSvgAttrib &attrib) {
    const UTF8String &value = attrib.value;
    // `marker` in a style attribute passes, while marker="..." written directly on an element is
    // dropped here, before a class can claim it.
    if (!attrib.fromStyle && IsPropertyOnly(attrib.hash))
        return;
    // The class comes first so that it can replace the shared reading. For a rectangle, for
    // example, a negative width becomes "auto" here, where the table would store the number.
    if (LoadOwnAttribute(attrib.hash, value))
        return;
    const std::string_view v = value;
    // This reader does not end the search: the font shorthand, for one, is needed both here and by
    // the table, which takes its size.
    LoadTextStyleAttribute(attrib.hash, v, fDrawData.Edit().fontInfo.text);
    if (const TAttrReader read = FindAttrReader(attrib.hash))
        read(*this, v, attrib.hash);
    else
        LoadCompositingAttribute(fDrawData.Edit(), attrib.hash, v);
}

// ---------------------------------------------------------------------------
// Attributes of particular element classes
// ---------------------------------------------------------------------------

namespace {

/// A length attribute of an element class and the field it sets.
template <class E> struct TLengthAttr {
    uint32_t hash;
    // A function and not a pointer to member, because C++ pointers to members cannot name a nested
    // field such as centerPt.X.
    TValue &(*field)(E &);
    /// Negative or unreadable values leave the length unset ("auto")
    /// instead of 0.
    bool nonNegativeOrAuto = false;
};

/// Reads `value` into the field that `hash` names in `table`; false when the
/// table has no such attribute.
template <class E, size_t N>
bool ReadLengthAttr(E &e, uint32_t hash, const UTF8String &value,
                    const TLengthAttr<E> (&table)[N]) {
    for (const TLengthAttr<E> &a : table)
        if (a.hash == hash) {
            // A value that does not read still counts as handled: the field gets 0 or "auto" and
            // the shared table does not see the attribute.
            a.field(e) = a.nonNegativeOrAuto ? NonNegativeLengthOrAuto(value) : LengthOrZero(value);
            return true;
        }
    return false;
}

} // namespace

bool TPathElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    if (attrHash != H("d"))
        return false;
    // Read no further than the points the document may still read.
    const size_t left = fSvgReader ? fSvgReader->PathPointsLeftToRead() : SIZE_MAX;
    // Parse answers false when it stopped before the end of the data. Without a reader there is no
    // document budget and the limit is as good as none.
    const bool whole = fSvgPaths->Parse(value, left);
    // A path that was cut short is charged with the full remainder, a complete one with its real
    // number of points. If the reader refuses the charge, the path is emptied, not drawn in part.
    if (fSvgReader && !fSvgReader->CountPathPointsRead(whole ? fSvgPaths->PointCount() : left))
        fSvgPaths->Clear();
    return true;
}

bool TPolyElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    if (attrHash != H("points"))
        return false;
    ParsePoints(value);
    // Here the points are parsed first and counted afterwards; a refusal empties the shape.
    if (fSvgReader && !fSvgReader->CountPathPointsRead(Path.size()))
        Path = {};
    return true;
}

bool TLineElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    // Coordinates in any unit; percentages of the viewport.
    auto coord = [&](double &field, TLengthAxis axis) {
        double px;
        // Coordinates become pixels at once, so 50% in a viewport 200 wide gives 100. Unreadable
        // text gives 0, overwriting an earlier value.
        field = PixelLength(value, axis, px) ? px : 0;
        return true;
    };
    switch (attrHash) {
    // A line takes x and y as other names for x1 and y1, which keeps them out of elRectWH. `Path`
    // must already hold its two points, since they are written by index.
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
    static constexpr TLengthAttr<TCircleElement> kLengths[] = {
        {H("cx"), [](TCircleElement &e) -> TValue & { return e.centerPt.X; }},
        {H("cy"), [](TCircleElement &e) -> TValue & { return e.centerPt.Y; }},
        {H("r"), [](TCircleElement &e) -> TValue & { return e.radius; }},
    };
    // The values keep their units here, unlike those of a line, and are left to be resolved later.
    return ReadLengthAttr(*this, attrHash, value, kLengths);
}

bool TEllipseElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    // The radii carry the "auto" flag, so an unreadable or negative rx stays unset and can be told
    // from a real 0. The centre falls back to 0.
    static constexpr TLengthAttr<TEllipseElement> kLengths[] = {
        {H("cx"), [](TEllipseElement &e) -> TValue & { return e.centerPt.X; }},
        {H("cy"), [](TEllipseElement &e) -> TValue & { return e.centerPt.Y; }},
        {H("rx"), [](TEllipseElement &e) -> TValue & { return e.radius.X; }, true},
        {H("ry"), [](TEllipseElement &e) -> TValue & { return e.radius.Y; }, true},
    };
    return ReadLengthAttr(*this, attrHash, value, kLengths);
}

bool TRectElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    // A missing, unreadable or negative size leaves the rectangle undrawn; a
    // missing or negative radius takes the other one ("auto").
    static constexpr TLengthAttr<TRectElement> kLengths[] = {
        {H("width"), [](TRectElement &e) -> TValue & { return e.elRectWH.width; }, true},
        {H("height"), [](TRectElement &e) -> TValue & { return e.elRectWH.height; }, true},
        {H("rx"), [](TRectElement &e) -> TValue & { return e.radius.X; }, true},
        {H("ry"), [](TRectElement &e) -> TValue & { return e.radius.Y; }, true},
    };
    // x and y are not in this table, so they return false here and are read by the shared one.
    return ReadLengthAttr(*this, attrHash, value, kLengths);
}

bool TFillElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("href"):
    case H("xlink:href"):
        refEl = ReadUrlId(value);
        return true;
    case H("gradientUnits"):
    case H("patternUnits"):
        // The keyword is kept as a hash, so code that tests `units` has to compare it with a hash
        // as well.
        units = GetHash(value);
        return true;
    default:
        return false;
    }
}

bool TGradientElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("gradientTransform"):
        // Multiplied into the same matrix that the shared transform reader uses.
        ApplyTransformAttr(fDrawData.Edit().matrix, value);
        return true;
    case H("spreadMethod"): {
        static constexpr TKeyword<TGradientFillStyle> kSpreadMethods[] = {
            {H("pad"), gfsClamp}, {H("reflect"), gfsMirror}, {H("repeat"), gfsRepeat}};
        // spreadSet records whether the keyword was recognised, so an unknown word counts as no
        // spread method at all.
        spreadSet = ReadKeyword(LeadingWordHash(value), kSpreadMethods, spreadMethod);
        return true;
    }
    default:
        return TFillElement::LoadOwnAttribute(attrHash, value);
    }
}

bool TLinGradElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    static constexpr TLengthAttr<TLinGradElement> kLengths[] = {
        {H("x1"), [](TLinGradElement &e) -> TValue & { return e.startPt.X; }},
        {H("y1"), [](TLinGradElement &e) -> TValue & { return e.startPt.Y; }},
        {H("x2"), [](TLinGradElement &e) -> TValue & { return e.endPt.X; }},
        {H("y2"), [](TLinGradElement &e) -> TValue & { return e.endPt.Y; }},
    };
    // Names are tried from the most derived class downwards: href is not a length, is not known to
    // the gradient either, and is taken by TFillElement.
    return ReadLengthAttr(*this, attrHash, value, kLengths) ||
           TGradientElement::LoadOwnAttribute(attrHash, value);
}

bool TRadGradElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    static constexpr TLengthAttr<TRadGradElement> kLengths[] = {
        {H("cx"), [](TRadGradElement &e) -> TValue & { return e.C.X; }},
        {H("cy"), [](TRadGradElement &e) -> TValue & { return e.C.Y; }},
        {H("fx"), [](TRadGradElement &e) -> TValue & { return e.F.X; }},
        {H("fy"), [](TRadGradElement &e) -> TValue & { return e.F.Y; }},
        {H("fr"), [](TRadGradElement &e) -> TValue & { return e.focalRadius; }},
    };
    // `r` sets both radii at once, which a table row cannot do, as each row returns a single
    // field.
    if (attrHash == H("r")) {
        radius.X = radius.Y = LengthOrZero(value);
        return true;
    }
    return ReadLengthAttr(*this, attrHash, value, kLengths) ||
           TGradientElement::LoadOwnAttribute(attrHash, value);
}

bool TGradStopElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("offset"): {
        // Numbers and percentages only.
        const TValue v = LengthOrZero(value);
        // Percentages are measured against 1, so "40%" and "0.4" both give 0.4. Lengths such as
        // "4px" give 0.
        offset = v.unitType == utNumber || v.unitType == utPercent ? v.GetValue(1, 0) : 0;
        return true;
    }
    case H("stop-color"): {
        // "inherit" takes the stop-color written on the gradient (black if
        // none); a value that does not parse is black as well.
        std::string_view v = value;
        if (GetHash(TrimmedView(v)) == H("inherit")) {
            // This finds a value just when the gradient declares stop-color itself, or says
            // "inherit" and its own parent declares it.
            const UTF8String *p = InheritedDeclaration(*this, H("stop-color"));
            v = p ? std::string_view(*p) : "black";
        }
        TColor32 c = clUnsetColor;
        // `c` is overwritten after a failure, so whatever the parser left in it does not matter.
        if (!ParseColorValue(v, c))
            c = 0xFF000000;
        // currentColor takes the stop's own colour, whichever attribute
        // comes first: it is kept as black carrying the opacity until then.
        usesCurrentColor = c == clCurrentColor;
        color = usesCurrentColor ? 0xFF000000 : c;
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
        // Kept as a hash, like the units in TFillElement.
        contentUnits = GetHash(value);
        return true;
    case H("preserveAspectRatio"):
        // The text is stored unread.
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
        // The file gives degrees and the drawing code gets radians: "90 45" becomes about {1.571,
        // 0.785}. An empty or unreadable list leaves no angles.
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
        // x, y and rotate are not claimed here; x and y go to the shared table, and TTSpanElement
        // adds rotate.
        return false;
    }
}

bool TTSpanElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    // The list replaces an earlier one, and the remaining names go to the base class for dx and
    // dy.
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
        // The offset shares offset.X with dx, so the attribute loaded later decides. A value that
        // does not read leaves the field as it was.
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
        // The result name is trimmed when it is stored, whereas `in` and `in2` are kept as
        // written.
        res = UTF8String(TrimmedView(value));
        return true;
    default:
        return false;
    }
}

} // namespace vexa
