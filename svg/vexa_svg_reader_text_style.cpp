// Text properties: reading the attributes and style declarations that shape
// text (font selection beyond the basic font fields, spacing, baselines,
// decorations, writing mode, bidirectional order, white space), and
// resolving them along the element chain.
#include <algorithm>
#include <cmath>
#include <string>

#include "svg/vexa_svg_keywords.h"
#include "svg/vexa_svg_reader_text_style.h"

namespace vexa {

namespace {

// Being constexpr, the hash serves both as a case label and as a table key. Two words with equal
// hashes in one switch would not compile.
constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

// Skips leading blanks and stops at a blank, ';' or '!', so "bold !important" gives the hash of
// "bold". The casts keep UTF-8 bytes above 127 from counting as negative and so as blanks.
uint32_t FirstWordHash(std::string_view v) {
    const char *c = v.data();
    const char *end = c + v.size();
    while (c < end && static_cast<unsigned char>(*c) <= 32)
        ++c;
    const char *s = c;
    while (c<end &&static_cast<unsigned char>(*c)> 32 && *c != ';' && *c != '!')
        ++c;
    return GetHash(std::string_view(s, size_t(c - s)));
}

// Writes `out` only on success, so a caller may pass a style field directly and keep its old value
// when the text is no length. What follows the number and unit is not checked.
bool ReadLength(std::string_view v, TValue &out) {
    const char *c = v.data();
    const char *end = c + v.size();
    double val = 0;
    TUnitType unit = utNumber;
    if (!ReadNumberAndUnit(c, end, false, val, unit))
        return false;
    out.SetValue(val, unit);
    return true;
}

uint8_t BaselineCode(std::string_view v) {
    // 0 for a value that is none of these.
    static constexpr TKeyword<uint8_t> kBaselines[] = {{H("auto"), 1},
                                                       {H("baseline"), 2},
                                                       {H("before-edge"), 3},
                                                       {H("text-before-edge"), 4},
                                                       {H("text-top"), 4},
                                                       {H("middle"), 5},
                                                       {H("central"), 6},
                                                       {H("after-edge"), 7},
                                                       {H("text-after-edge"), 8},
                                                       {H("text-bottom"), 8},
                                                       {H("ideographic"), 9},
                                                       {H("alphabetic"), 10},
                                                       {H("hanging"), 11},
                                                       {H("mathematical"), 12}};
    // Both dominant-baseline and alignment-baseline store this code. Words that share a number,
    // such as "text-top" and "text-before-edge", can't be told apart afterwards.
    uint8_t code = 0;
    ReadKeyword(FirstWordHash(v), kBaselines, code);
    return code;
}

std::string TrimQuotes(std::string_view text) {
    std::string decoded(text);
    // The entity is decoded before the trimming below, so that an encoded quote counts as a quote:
    // &quot;Open Sans&quot; becomes Open Sans. Each pass shortens the text, so the loop ends.
    for (size_t pos; (pos = decoded.find("&quot;")) != std::string::npos;)
        decoded.replace(pos, 6, "\"");
    std::string_view s = decoded;
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    // Takes off one outer pair, and only when both ends carry the same quote. Blanks inside the
    // quotes stay, as the trimming is already done.
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    // `s` looks into the local `decoded`, so the result has to be a copy.
    return std::string(s);
}

/// The angle after "oblique" in degrees, between -90 and 90; `angle` stays
/// as it is when there is none. False for a value that is not an angle.
bool ReadObliqueAngle(std::string_view v, double &angle) {
    const size_t at = v.find("oblique");
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = v.substr(at + 7);
    while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 32)
        rest.remove_prefix(1);
    // "oblique" without an angle is valid: the caller's preset value stands.
    if (rest.empty() || rest.front() == ';' || rest.front() == '!')
        return true;
    const char *c = rest.data();
    const char *end = c + rest.size();
    double value = 0;
    TUnitType unitType = utNumber;
    if (!ReadNumberAndUnit(c, end, false, value, unitType))
        return false;
    // What the number reader did not take as a unit starts at `c`; "grad" and "turn" are
    // recognised from this rest.
    const std::string_view unit(c, size_t(end - c));
    double deg = value;
    // "50grad" gives 45 degrees and "0.1turn" gives 36. A bare number, as in "oblique 10", reaches
    // the last branch and is rejected.
    if (unitType == utRadian)
        deg = value * 180 / 3.14159265358979323846;
    else if (unitType == utNumber && unit.starts_with("grad"))
        deg = value * 0.9;
    else if (unitType == utNumber && unit.starts_with("turn"))
        deg = value * 360;
    else if (unitType != utDegree)
        return false;
    // An angle out of range is refused, not clamped, and `angle` keeps its value.
    if (deg < -90 || deg > 90)
        return false;
    angle = deg;
    return true;
}

/// A list of "'wght' 700, 'wdth' 75": a quoted tag of four letters and a
/// number each. False (and `out` unchanged) when any item is malformed.
bool ReadVariationSettings(std::string_view v, std::vector<std::pair<uint32_t, float>> &out) {
    // Items are gathered here and moved to `out` at the end, so a bad item late in the list can't
    // leave half of it behind.
    std::vector<std::pair<uint32_t, float>> list;
    for (const std::string &item : SplitOnCommas(v)) {
        std::string_view s = item;
        while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
            s.remove_prefix(1);
        // Six characters are the least an item can have: quote, four letters, the same quote. The
        // check must come before the fixed indices used below.
        if (s.size() < 6 || (s[0] != '\'' && s[0] != '"') || s[5] != s[0])
            return false;
        uint32_t tag = 0;
        for (size_t k = 1; k < 5; ++k) {
            if (s[k] < 0x20 || s[k] > 0x7E)
                return false;
            // Packs the letters with the first one in the highest byte: 'wght' becomes 0x77676874.
            tag = (tag << 8) | uint8_t(s[k]);
        }
        const char *c = s.data() + 6;
        const char *end = s.data() + s.size();
        double value = 0;
        if (!ReadNumber(c, end, false, value))
            return false;
        // Only blanks may follow the number; "'wght' 700 x" fails the whole list.
        while (c < end && static_cast<unsigned char>(*c) <= 32)
            ++c;
        if (c != end)
            return false;
        // A later value of the same axis wins.
        std::erase_if(list, [&](const auto &e) { return e.first == tag; });
        // A repeated axis moves to the end: 'wght' 400, 'wdth' 75, 'wght' 700 leaves wdth 75, then
        // wght 700.
        list.emplace_back(tag, float(value));
    }
    if (list.empty())
        return false;
    out = std::move(list);
    return true;
}

// Weight words other than "normal": bolder and lighter are resolved against
// the parent's weight later.
constexpr TKeyword<int32_t> kBoldness[] = {{H("bold"), 700}, {H("bolder"), -2}, {H("lighter"), -3}};

// Steps up from the parent's resolved weight: 300 gives 400, 400 gives 700 and 600 gives 900.
int32_t BolderWeight(int32_t w) {
    if (w < 350)
        return 400;
    if (w < 550)
        return 700;
    return 900;
}

// Steps down from the parent's resolved weight: 400 gives 100, 700 gives 400 and 800 gives 700.
int32_t LighterWeight(int32_t w) {
    if (w < 550)
        return 100;
    if (w < 750)
        return 400;
    return 700;
}

} // namespace

/// The "font" shorthand: style, variant, weight and stretch keywords, the
/// size (with an optional line height) and the family list; what it does not
/// name returns to its initial value.
void ParseFontShorthandInto(std::string_view v, TSvgTextStyle &st) {
    // The reset comes before the first word is read, so each word only has to set what it names,
    // and "normal" needs no case of its own.
    st.italic = 0;
    st.obliqueAngle = 0;
    st.smallCaps = 0;
    st.weight = 400;
    st.stretch = 100;
    st.kerning = 1;
    st.fontSizeFactor = 0;
    st.fontSize.Init();
    st.families.clear();
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && static_cast<unsigned char>(v[i]) <= 32)
            ++i;
        size_t j = i;
        while (j < v.size() && static_cast<unsigned char>(v[j]) > 32)
            ++j;
        if (i >= v.size())
            break;
        const std::string_view word = v.substr(i, j - i);
        const char c0 = word[0];
        // A word that starts with a digit or a dot is either the weight or the size. In "700 16px
        // Arial", 700 is all digits, a multiple of 100 and not the last word, so it is the weight;
        // 16px then becomes the size and Arial the family. "700" alone is taken as the size.
        if ((c0 >= '0' && c0 <= '9') || c0 == '.') {
            double n = 0;
            const char *c = word.data();
            TUnitType unit = utNumber;
            ReadNumberAndUnit(c, c + word.size(), false, n, unit); // "size/line-height" too
            if (unit == utNumber &&
                word.find_first_not_of("0123456789") == std::string_view::npos && n >= 100 &&
                n <= 900 && int(n) % 100 == 0 && !st.fontSize.IsValid()) {
                // A bare number before the size is the weight; but a size
                // always carries a unit here unless nothing follows.
                const bool last = v.find_first_not_of(" \t", j) == std::string_view::npos;
                if (!last) {
                    st.weight = int32_t(n);
                    i = j;
                    continue;
                }
            }
            st.fontSize.SetValue(n, unit);
            i = j;
            // Everything after the size is the family list.
            for (const std::string &name : SplitOnCommas(v.substr(j))) {
                std::string f = TrimQuotes(name);
                if (!f.empty())
                    st.families.push_back(std::move(f));
            }
            // Family names may look like keywords, so the loop must not go on to read them as
            // words.
            return;
        }
        const uint32_t hash = GetHash(word);
        // Stores 700 for "bold", and the negative marks for "bolder" and "lighter" that
        // ResolveStyle turns into weights once the parent is known.
        if (ReadKeyword(hash, kBoldness, st.weight)) {
            i = j;
            continue;
        }
        switch (hash) {
        case H("italic"):
        case H("oblique"):
            st.italic = 1;
            break;
        case H("small-caps"):
            st.smallCaps = 1;
            break;
        case H("condensed"):
            st.stretch = 75;
            break;
        case H("expanded"):
            st.stretch = 125;
            break;
        // Unknown words are skipped, and the search for the size goes on.
        default:
            break;
        }
        i = j;
    }
}

// CSS absolute font sizes in pixels, and the relative ones as factors.
constexpr TKeyword<double> kAbsoluteFontSizes[] = {
    {H("xx-small"), 9}, {H("x-small"), 10}, {H("small"), 13},   {H("medium"), 16},
    {H("large"), 18},   {H("x-large"), 24}, {H("xx-large"), 32}};
// The factors are reciprocal, so "smaller" inside "larger" leads back to the outer size: 16
// becomes 19.2, then 16 again.
constexpr TKeyword<double> kRelativeFontSizes[] = {{H("larger"), 1.2}, {H("smaller"), 1 / 1.2}};
// Writing modes of SVG 1.1 and of CSS: vertical or horizontal.
constexpr TKeyword<int8_t> kWritingModes[] = {
    {H("tb"), 1},    {H("tb-rl"), 1}, {H("vertical-rl"), 1}, {H("vertical-lr"), 1},  {H("lr"), 0},
    {H("lr-tb"), 0}, {H("rl"), 0},    {H("rl-tb"), 0},       {H("horizontal-tb"), 0}};
// text-rendering values: whether text is drawn without anti-aliasing.
constexpr TKeyword<int8_t> kTextRenderings[] = {{H("optimizeSpeed"), 1},
                                                {H("auto"), 0},
                                                {H("optimizeLegibility"), 0},
                                                {H("geometricPrecision"), 0}};
// direction values: right to left.
constexpr TKeyword<int8_t> kDirections[] = {{H("ltr"), 0}, {H("rtl"), 1}};
// unicode-bidi values.
constexpr TKeyword<int8_t> kUnicodeBidis[] = {{H("normal"), bkNormal},
                                              {H("embed"), bkEmbed},
                                              {H("isolate"), bkIsolate},
                                              {H("bidi-override"), bkOverride},
                                              {H("isolate-override"), bkIsolateOverride},
                                              {H("plaintext"), bkPlaintext}};
// white-space values: whether blanks are kept as they are.
constexpr TKeyword<int8_t> kWhiteSpaces[] = {{H("pre"), 1},          {H("pre-wrap"), 1},
                                             {H("break-spaces"), 1}, {H("normal"), 0},
                                             {H("nowrap"), 0},       {H("pre-line"), 0}};

/// The font properties of LoadTextStyleAttribute: true when `attrHash` is
/// one, with LoadTextStyleAttribute's result in `result`.
bool LoadFontProperty(uint32_t attrHash, std::string_view v, TSvgTextStyle &st, bool &result) {
    // Two answers are given: the return value says whether the name was a font property, and
    // `result` is what LoadTextStyleAttribute then hands on. A property counts as handled even
    // when its value is malformed.
    result = true;
    switch (attrHash) {
    case H("font-family"): {
        // The new list replaces the old one. If no name is left, `families` stays empty and
        // ResolveStyle falls back to the basic font fields or the parent.
        st.families.clear();
        for (const std::string &name : SplitOnCommas(v)) {
            std::string n = TrimQuotes(name);
            if (!n.empty())
                st.families.push_back(std::move(n));
        }
        return true;
    }
    case H("font-size"): {
        // ResolveStyle prefers the factor to the size, so a factor left from an earlier "larger"
        // would hide a later "12px".
        st.fontSizeFactor = 0;
        const uint32_t word = FirstWordHash(v);
        double px = 0;
        if (ReadKeyword(word, kAbsoluteFontSizes, px)) {
            st.fontSize.SetValue(px, utPixel);
            return true;
        }
        if (ReadKeyword(word, kRelativeFontSizes, st.fontSizeFactor))
            return true;
        TValue size;
        // Read into a local first, since the sign can only be checked after reading; a negative
        // size leaves the stored one alone.
        if (ReadLength(v, size) && size.rawVal >= 0)
            st.fontSize = size;
        return true;
    }
    case H("font-weight"): {
        double w = 0;
        const char *c = v.data();
        if (ReadNumber(c, c + v.size(), false, w)) {
            // A number outside 1 to 1000 is dropped and the earlier weight stays. Fractions are
            // cut off: 350.7 is stored as 350.
            if (w >= 1 && w <= 1000)
                st.weight = static_cast<int32_t>(w);
            return true;
        }
        const uint32_t word = FirstWordHash(v);
        // "normal" is not in kBoldness and needs its own test. An unknown word leaves the weight
        // as it was.
        if (word == H("normal"))
            st.weight = 400;
        else
            ReadKeyword(word, kBoldness, st.weight);
        return true;
    }
    case H("font-style"):
        switch (FirstWordHash(v)) {
        case H("italic"):
            st.italic = 1;
            // Drops the angle of an earlier "oblique", which would otherwise be carried along with
            // the italic flag.
            st.obliqueAngle = 0;
            break;
        case H("oblique"): {
            // "oblique" alone is 14 degrees; "oblique 0deg" is upright.
            double angle = 14;
            // A bad angle leaves both the flag and the angle of an earlier declaration in place.
            if (!ReadObliqueAngle(v, angle))
                break;
            st.italic = angle != 0 ? 1 : 0;
            st.obliqueAngle = float(angle);
            break;
        }
        case H("normal"):
            st.italic = 0;
            st.obliqueAngle = 0;
            break;
        default:
            break;
        }
        return true;
    case H("font-variation-settings"):
        if (FirstWordHash(v) == H("normal")) {
            // Zero differs from unset: ResolveStyle takes it as an explicit empty list and drops
            // the parent's settings.
            st.variationsSet = 0;
            st.variations.clear();
        } else if (ReadVariationSettings(v, st.variations)) {
            st.variationsSet = 1;
        }
        return true;
    case H("font-stretch"): {
        static const struct {
            uint32_t hash;
            int32_t pct;
        } kStretch[] = {
            {H("ultra-condensed"), 50}, {H("extra-condensed"), 62}, {H("condensed"), 75},
            {H("semi-condensed"), 87},  {H("normal"), 100},         {H("semi-expanded"), 112},
            {H("expanded"), 125},       {H("extra-expanded"), 150}, {H("ultra-expanded"), 200}};
        const uint32_t h = FirstWordHash(v);
        for (const auto &s : kStretch)
            if (s.hash == h)
                st.stretch = s.pct;
        TValue pct;
        // A keyword does not read as a percentage, so the value found in the table survives; "80%"
        // stores 80.
        if (ReadLength(v, pct) && pct.unitType == utPercent && pct.rawVal > 0)
            st.stretch = static_cast<int32_t>(pct.rawVal);
        return true;
    }
    case H("font-variant"):
    case H("font-variant-caps"):
        st.smallCaps = FirstWordHash(v) == H("small-caps") ? 1 : 0;
        return true;
    case H("font-kerning"):
        st.kerning = FirstWordHash(v) == H("none") ? 0 : 1;
        return true;
    case H("kerning"): {
        TValue k;
        // Only a length of zero turns kerning off. Other lengths and words such as "auto" leave it
        // on, and the amount itself is not kept.
        st.kerning = (ReadLength(v, k) && k.rawVal == 0) ? 0 : 1;
        return true;
    }
    case H("font"):
        ParseFontShorthandInto(v, st);
        // The shorthand is stored, yet false is handed on, as for "display" and "textLength". The
        // true returned below only keeps the caller from trying its own switch.
        result = false;
        return true;
    default:
        return false;
    }
}

bool LoadTextStyleAttribute(uint32_t attrHash, std::string_view v, TSvgTextStyle &st) {
    // "inherit" leaves an inherited property to the parent's value; a
    // property that is not inherited is told to take it.
    if (FirstWordHash(v) == H("inherit")) {
        if (attrHash == H("alignment-baseline"))
            st.alignmentBaseline = TSvgTextStyle::kBaselineInherit;
        else if (attrHash == H("unicode-bidi"))
            st.unicodeBidi = TSvgTextStyle::kBidiInherit;
        // "display" and "font" report false here just as they do with other values.
        return attrHash != H("display") && attrHash != H("font");
    }
    // Font properties go first; the switch below sees only names that LoadFontProperty does not
    // know.
    if (bool result; LoadFontProperty(attrHash, v, st, result))
        return result;
    switch (attrHash) {
    case H("display"):
        st.displayNone = FirstWordHash(v) == H("none") ? 1 : 0;
        return false;
    case H("letter-spacing"):
    case H("word-spacing"): {
        // The references pick the value and its flag together, so both spacings share the reading
        // below.
        TValue &target = attrHash == H("letter-spacing") ? st.letterSpacing : st.wordSpacing;
        bool &set = attrHash == H("letter-spacing") ? st.letterSpacingSet : st.wordSpacingSet;
        if (FirstWordHash(v) == H("normal")) {
            target.SetValue(0, utNumber);
            // The flag is needed because zero is a real value: "normal" must override a parent's
            // spacing, not pass for unset.
            set = true;
        } else if (ReadLength(v, target)) {
            set = true;
        }
        return true;
    }
    case H("text-decoration"):
    case H("text-decoration-line"): {
        // A space-separated list of line kinds; anything else (a comma
        // list, an unknown word) leaves the property unset.
        uint8_t bits = 0;
        // The bits are gathered apart and stored only when each word is known: "underline
        // overline" gives 3, while "underline wavy" changes nothing.
        for (const std::string &word : SplitOnBlanks(v)) {
            switch (GetHash(word)) {
            case H("underline"):
                bits |= 1;
                break;
            case H("overline"):
                bits |= 2;
                break;
            case H("line-through"):
                bits |= 4;
                break;
            // Valid words that add no line. "none" alone stores 0, an explicit absence of lines.
            case H("none"):
            case H("blink"):
                break;
            default:
                return true;
            }
        }
        st.decoration = bits;
        return true;
    }
    case H("baseline-shift"):
        switch (FirstWordHash(v)) {
        case H("baseline"):
            st.baselineKind = 1;
            break;
        case H("sub"):
            st.baselineKind = 2;
            break;
        case H("super"):
            st.baselineKind = 3;
            break;
        default:
            // The kind changes only together with a length that was read, so a malformed value
            // leaves the earlier shift intact.
            if (ReadLength(v, st.baselineShift))
                st.baselineKind = 4;
            break;
        }
        return true;
    case H("dominant-baseline"):
        // Here an unknown word does not keep the earlier value: BaselineCode returns 0 and that is
        // stored.
        st.dominantBaseline = BaselineCode(v);
        return true;
    case H("alignment-baseline"):
        st.alignmentBaseline = BaselineCode(v);
        return true;
    case H("writing-mode"):
        // Both vertical modes store 1, so the order of the columns is not kept.
        ReadKeyword(FirstWordHash(v), kWritingModes, st.vertical);
        return true;
    case H("text-rendering"):
        ReadKeyword(FirstWordHash(v), kTextRenderings, st.optimizeSpeed);
        return true;
    case H("direction"):
        // A wrong word leaves the parent's.
        ReadKeyword(FirstWordHash(v), kDirections, st.rtl);
        return true;
    case H("unicode-bidi"):
        ReadKeyword(FirstWordHash(v), kUnicodeBidis, st.unicodeBidi);
        return true;
    case H("space"):
    case H("xml:space"):
        // Words other than "preserve" switch preserving off, while an unknown "white-space" word
        // changes nothing. Both properties write the same field, so the one loaded later wins.
        st.preserveSpaces = FirstWordHash(v) == H("preserve") ? 1 : 0;
        return true;
    case H("white-space"):
        ReadKeyword(FirstWordHash(v), kWhiteSpaces, st.preserveSpaces);
        return true;
    case H("lengthAdjust"):
        st.lengthAdjustGlyphs = FirstWordHash(v) == H("spacingAndGlyphs") ? 1 : 0;
        return true;
    case H("textLength"): {
        TValue len;
        if (ReadLength(v, len) && len.rawVal >= 0)
            st.textLength = len;
        return false; // the plain number is kept as well
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Resolved along the element chain
// ---------------------------------------------------------------------------

double LengthPx(const TValue &v, double fontSize, double percentOf) {
    // Unset counts as 0 here, so a caller that must tell the two apart has to test IsValid first,
    // as ResolveStyle does for the font size.
    if (!v.IsValid())
        return 0;
    // With a font size of 16, 2em is 32 and 1ex is 8, an ex being taken as half an em. 50% of a
    // `percentOf` of 200 is 100.
    switch (v.unitType) {
    case utPercent:
        return percentOf * v.rawVal / 100;
    case utEm:
        return fontSize * v.rawVal;
    case utEx:
        return fontSize * v.rawVal / 2;
    case utNumber:
    case utPixel:
        return v.rawVal;
    default:
        return v.GetValue(1, 0);
    }
}

void ViewportSize(const TBaseElement *el, double &w, double &h) {
    // Set first, so both outputs hold a usable size on every way out, even without a reader.
    w = h = 100;
    TSvgReader *reader = el->fSvgReader;
    if (!reader)
        return;
    // The root's viewBox goes before the bounds, and counts only when both its sides are positive.
    if (TSvgElement *root = reader->RootElement();
        root && root->viewboxWH.Width > 0 && root->viewboxWH.Height > 0) {
        w = root->viewboxWH.Width;
        h = root->viewboxWH.Height;
        return;
    }
    const TRectD vp = reader->UserSpaceBounds();
    if (vp.Width() > 0 && vp.Height() > 0) {
        w = vp.Width();
        h = vp.Height();
    }
}

TTextStyleCtx ResolveStyle(const TTextStyleCtx &parent, const TBaseElement *el) {
    // Starts from the parent's result and overwrites only what the element sets. Styles must
    // therefore be resolved from the outermost element inwards, and the element needs its draw
    // data.
    TTextStyleCtx s = parent;
    const TSVGFontInfo &fi = el->fDrawData->fontInfo;
    const TSvgTextStyle &t = fi.text;
    // Relative sizes refer to the parent's font size: with 20, "larger" gives 24, 50% gives 10 and
    // 1.5em gives 30. The plain `size` field is used only when the text style holds neither a
    // factor nor a size.
    if (t.fontSizeFactor > 0)
        s.fontSize = parent.fontSize * t.fontSizeFactor;
    else if (t.fontSize.IsValid())
        s.fontSize = std::max(0.0, LengthPx(t.fontSize, parent.fontSize, parent.fontSize));
    else if (fi.size > 0)
        s.fontSize = fi.size;
    if (!t.families.empty())
        s.families = t.families;
    else if (!fi.familyNames.empty())
        s.families = fi.familyNames;
    // A weight that matches none of these branches leaves the parent's, copied above.
    if (t.weight > 0)
        s.weight = t.weight;
    else if (t.weight == -2)
        s.weight = BolderWeight(parent.weight);
    else if (t.weight == -3)
        s.weight = LighterWeight(parent.weight);
    if (t.stretch > 0)
        s.stretch = t.stretch;
    // Flag and angle are taken over together, so a plain italic also clears an inherited oblique
    // angle.
    if (t.italic >= 0) {
        s.italic = t.italic == 1;
        s.obliqueAngle = t.obliqueAngle;
    }
    if (t.variationsSet >= 0) {
        // The element's list replaces the parent's as a whole; axes are not merged.
        s.variations.clear();
        for (const auto &[tag, value] : t.variations)
            s.variations.push_back({tag, value});
    }
    if (t.smallCaps >= 0)
        s.smallCaps = t.smallCaps == 1;
    if (t.kerning >= 0)
        s.kerning = t.kerning == 1;
    if (t.vertical >= 0)
        s.vertical = t.vertical == 1;
    if (t.rtl >= 0)
        s.rtl = t.rtl == 1;
    if (t.preserveSpaces >= 0)
        s.preserve = t.preserveSpaces == 1;
    if (t.letterSpacingSet || t.wordSpacingSet) {
        // Percentages refer to the viewport's normalized diagonal.
        double w = 0, h = 0;
        ViewportSize(el, w, h);
        // For a viewport of 800 by 600 this is about 707, so a spacing of 1% is about 7.07. For a
        // square it equals the side.
        const double diag = std::sqrt((w * w + h * h) / 2);
        // Uses the element's own font size, which has to be settled before this point: 0.5em at
        // size 12 gives 6. Children inherit the computed 6, not the 0.5em.
        if (t.letterSpacingSet)
            s.letterSpacing = LengthPx(t.letterSpacing, s.fontSize, diag);
        if (t.wordSpacingSet)
            s.wordSpacing = LengthPx(t.wordSpacing, s.fontSize, diag);
    }
    if (t.dominantBaseline != blNone)
        s.dominantBaseline = t.dominantBaseline;
    // text-rendering applies to the text element as a whole: a value on an
    // element inside it (a tspan, a textPath) changes nothing.
    if (t.optimizeSpeed >= 0 && !(el->fXmlEl && el->fXmlEl->inTextContent))
        s.optimizeSpeed = t.optimizeSpeed == 1;
    return s;
}

std::vector<TFontVariation> OpticalSizeAndSettings(const TTextStyleCtx &style) {
    std::vector<TFontVariation> vars;
    // The optical size follows the font size and comes first. An "opsz" among the style's own
    // settings is kept too and stands later in the list.
    vars.push_back({FontTag("opsz"), float(style.fontSize)});
    vars.insert(vars.end(), style.variations.begin(), style.variations.end());
    return vars;
}

} // namespace vexa
