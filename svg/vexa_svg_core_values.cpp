// Attribute values: numbers with units, unresolved lengths, colours and the
// small scanners used by the attribute handlers.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>

#include "raster/vexa_chars.h"
#include "svg/vexa_svg_core.h"

namespace vexa {

namespace {

// Turns attribute text into numbers, lengths, words, ids and colours. The scanners take a cursor
// by reference and advance it over what they consume; the number readers may move it even when
// they fail, while ReadColorValue moves it only on success. ReadNumberAndUnit is the base for the
// other number readers and for colour components, and TValue::GetValue later resolves the stored
// unit against a reference size. Paint text passes from ParsePaintValue through ParseColorValue to
// ReadColorValue, which chooses between hex digits, a colour function and the name table.
inline uint8_t U8(char c) {
    return static_cast<uint8_t>(c);
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char Lower(char c) {
    return static_cast<char>(detail::LowerAscii(U8(c)));
}

// A second comma is left in place, so ", ,5" stops at that comma and the caller finds no value
// there.
void SkipBlanksAndOneComma(const char *&c, const char *end) {
    SkipBlanks(c, end);
    if (c < end && *c == ',') {
        ++c;
        SkipBlanks(c, end);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

namespace {

/// The units a number may carry, as the reader spells them (exact lower
/// case); `wholeWord` units count only when no letter follows them.
struct TUnitName {
    std::string_view name;
    TUnitType type;
    bool wholeWord;
};
constexpr TUnitName kUnitNames[] = {
    {"rem", utRem, true}, {"vmin", utVmin, true}, {"vmax", utVmax, true},   {"vw", utVw, true},
    {"vh", utVh, true},   {"cm", utCm, false},    {"deg", utDegree, false}, {"em", utEm, false},
    {"ex", utEx, false},  {"in", utInch, false},  {"mm", utMm, false},      {"pc", utPica, false},
    {"pt", utPt, false},  {"px", utPixel, false},
};

/// Pixels per unit of the absolute lengths (96 to the inch).
constexpr struct {
    TUnitType type;
    double pixels;
} kAbsoluteUnits[] = {
    {utPixel, 1},          {utInch, 96},    {utCm, 96 / 2.54}, {utMm, 9.6 / 2.54},
    {utQ, 96 / 2.54 / 40}, {utPt, 4.0 / 3}, {utPica, 16},
};

} // namespace

double AbsoluteUnitPixels(TUnitType type) {
    for (const auto &u : kAbsoluteUnits)
        if (u.type == type)
            return u.pixels;
    return 0;
}

bool ReadNumberAndUnit(const char *&cursor, const char *end, bool allowComma, double &val,
                       TUnitType &unitType) {
    unitType = utNumber;
    const char *c = cursor;
    if (allowComma) {
        SkipBlanks(c, end);
        if (c < end && *c == ',')
            ++c;
    }
    if (!SkipBlanks(c, end)) {
        cursor = c;
        return false;
    }
    const char *numStart = c;
    const bool negative = *c == '-';
    if (negative)
        ++c;
    const char *digitsStart = c;
    // Digits are collected into an integer as they are scanned; short
    // decimals are then converted with one exact division or product (one
    // rounding), longer ones by the library's correctly rounded reader.
    uint64_t mant = 0;
    int sigDigits = 0;  // digits collected in mant (leading zeros excluded)
    int fracDigits = 0; // digits after the point
    int intDigits = 0;  // significant integer digits, for the range check below
    int leadingFractionZeros = 0;
    while (c < end && *c == '0')
        ++c;
    while (c < end && IsDigit(*c)) {
        if (sigDigits < 19)
            mant = mant * 10 + static_cast<uint64_t>(*c - '0');
        ++sigDigits;
        ++intDigits;
        ++c;
    }
    bool anyDigit = c > digitsStart;
    if (c < end && *c == '.') {
        ++c;
        const char *f = c;
        while (c < end && IsDigit(*c)) {
            const int d = *c - '0';
            if (sigDigits == 0 && d == 0) {
                ++leadingFractionZeros;
            } else {
                if (sigDigits < 19)
                    mant = mant * 10 + static_cast<uint64_t>(d);
                ++sigDigits;
            }
            ++fracDigits;
            ++c;
        }
        anyDigit = anyDigit || c > f;
    }
    if (c == digitsStart) {
        // Neither a digit nor a point.
        cursor = c;
        return false;
    }
    const char *valueEnd = c;
    int64_t exponent = 0;
    if (c + 1 < end && (*c == 'e' || *c == 'E') && (c[1] == '-' || IsDigit(c[1]))) {
        ++c;
        const bool negExp = *c == '-';
        if (negExp)
            ++c;
        const char *expDigits = c;
        while (c < end && IsDigit(*c)) {
            if (exponent < 100000)
                exponent = exponent * 10 + (*c - '0');
            ++c;
        }
        if (negExp)
            exponent = -exponent;
        if (c > expDigits)
            valueEnd = c;
    }
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int64_t e10 = exponent - fracDigits;
    double v = 0;
    if (!anyDigit || mant == 0) {
        v = negative ? -0.0 : 0.0; // zero digits only, or a lone "."
    } else if (sigDigits <= 15 && e10 >= -22 && e10 <= 22) {
        const double m = static_cast<double>(mant);
        v = e10 < 0 ? m / kPow10[-e10] : m * kPow10[e10];
        if (negative)
            v = -v;
    } else {
        const auto res = std::from_chars(numStart, valueEnd, v, std::chars_format::general);
        if (res.ec == std::errc::result_out_of_range) {
            // Underflow reads as 0; overflow would be infinite and is refused.
            const int64_t magnitude =
                intDigits > 0 ? intDigits + exponent : exponent - leadingFractionZeros;
            if (magnitude > 0) {
                cursor = c;
                return false;
            }
            v = negative ? -0.0 : 0.0;
        } else if (res.ec != std::errc()) {
            v = 0;
        }
    }
    if (!std::isfinite(v)) {
        cursor = c;
        return false;
    }
    val = v;
    // Units: exact lower-case bytes, except the last two letters of "rad".
    const ptrdiff_t left = end - c;
    auto word = [&](std::string_view w) {
        return left >= ptrdiff_t(w.size()) && std::string_view(c, w.size()) == w &&
               (left == ptrdiff_t(w.size()) || !IsAsciiLetter(c[w.size()]));
    };
    if (left >= 1 && *c == '%') {
        unitType = utPercent;
        c += 1;
    } else if (left >= 3 && c[0] == 'r' && Lower(c[1]) == 'a' && Lower(c[2]) == 'd') {
        unitType = utRadian;
        c += 3;
    } else {
        for (const TUnitName &u : kUnitNames) {
            const bool found = u.wholeWord ? word(u.name)
                                           : left >= ptrdiff_t(u.name.size()) &&
                                                 std::string_view(c, u.name.size()) == u.name;
            if (found) {
                unitType = u.type;
                c += u.name.size();
                break;
            }
        }
    }
    cursor = c;
    return true;
}

// The value is assigned only after a successful read, so on failure the caller's TValue keeps what
// it held.
bool ReadNumberAndUnit(const char *&cursor, const char *end, bool allowComma, TValue &value) {
    double v = 0;
    TUnitType u = utNumber;
    if (!ReadNumberAndUnit(cursor, end, allowComma, v, u))
        return false;
    value.SetValue(v, u);
    return true;
}

bool ReadNumber(const char *&cursor, const char *end, bool allowComma, double &val) {
    TValue v;
    if (!ReadNumberAndUnit(cursor, end, allowComma, v))
        return false;
    // With both arguments 1, plain numbers come through unchanged, "50%" becomes 0.5 and "1in"
    // becomes 96. The unit is folded into the result and is not reported.
    val = v.GetValue(1, 1);
    return true;
}

// Only peeks at the number, yet moves the cursor past blanks and, if allowed, one comma, even when
// the answer is false. "-.5" counts as a number; "-" or "." alone does not.
bool IsNumberNext(const char *&cursor, const char *end, bool allowComma) {
    if (allowComma)
        SkipBlanksAndOneComma(cursor, end);
    else
        SkipBlanks(cursor, end);
    const char *c = cursor;
    if (c < end && *c == '-')
        ++c;
    if (c < end && *c == '.')
        ++c;
    return c < end && IsDigit(*c);
}

// Zero means that nothing but blanks was left; otherwise the returned character has been consumed.
char NextNonBlank(const char *&cursor, const char *end) {
    if (!SkipBlanks(cursor, end))
        return 0;
    return *cursor++;
}

// ---------------------------------------------------------------------------
// Lengths
// ---------------------------------------------------------------------------

bool TValue::IsRelativeValue(double assumeRelValBelow) const {
    // A bare number counts as a fraction when its size is within the limit: with a limit of 1, 0.5
    // is relative and 2 is absolute. Values with a unit are never relative in this sense.
    return unitType == utNumber && std::fabs(rawVal) <= assumeRelValBelow;
}

double TValue::GetValue(double relSize, double assumeRelValBelow) const {
    if (!IsValid() || rawVal == 0)
        return 0;
    if (IsRelativeValue(assumeRelValBelow))
        return rawVal * relSize;
    if (const double px = AbsoluteUnitPixels(unitType); px > 0)
        return rawVal * px;
    switch (unitType) {
    case utPercent:
        return relSize * rawVal * 0.01;
    case utEm:
        return relSize > 0 ? relSize * rawVal : 16 * rawVal;
    case utEx:
        return relSize > 0 ? relSize * rawVal * 0.5 : 8 * rawVal;
    case utRadian:
        return rawVal * 180 / std::numbers::pi;
    case utRem:
        return 16 * rawVal;
    case utVw:
    case utVh:
    case utVmin:
    case utVmax:
        return relSize * rawVal * 0.01;
    default:
        return rawVal;
    }
}

double TValue::GetValueXY(const TRectD &relSize, double assumeRelValBelow) const {
    const double w = relSize.Width(), h = relSize.Height();
    // A value bound to neither axis is measured against the diagonal divided by the square root of
    // two, so a 100 by 100 area gives 100 and a 30 by 40 area about 35.36.
    return GetValue(std::sqrt(w * w + h * h) / 1.4142135623731, assumeRelValBelow);
}

// Both coordinates are measured against the same length; the overload taking a rectangle uses its
// width for X and its height for Y.
TPointD TValuePt::GetPoint(double relSize, double assumeRelValBelow) const {
    return {X.GetValue(relSize, assumeRelValBelow), Y.GetValue(relSize, assumeRelValBelow)};
}

TPointD TValuePt::GetPoint(const TRectD &relSize, double assumeRelValBelow) const {
    return {X.GetValue(relSize.Width(), assumeRelValBelow),
            Y.GetValue(relSize.Height(), assumeRelValBelow)};
}

// A missing left or top counts as 0, and so do an invalid width and height by way of GetValue.
// Horizontal members use the reference width and vertical ones its height.
TRectWH TValueRecWH::GetRectWH(const TRectD &relSize, double assumeRelValBelow) const {
    TRectWH r;
    r.Left = left.IsValid() ? left.GetValue(relSize.Width(), assumeRelValBelow) : 0;
    r.Top = top.IsValid() ? top.GetValue(relSize.Height(), assumeRelValBelow) : 0;
    r.Width = width.GetValue(relSize.Width(), assumeRelValBelow);
    r.Height = height.GetValue(relSize.Height(), assumeRelValBelow);
    return r;
}

TRectD TValueRecWH::GetRectD(const TRectD &relSize, double assumeRelValBelow) const {
    return GetRectWH(relSize, assumeRelValBelow).RectD();
}

TRectD TValueRecWH::GetRectD(double relSize, double assumeRelValBelow) const {
    return GetRectD(relSize, relSize, assumeRelValBelow);
}

// Right and bottom are built from the resolved sizes: left 10, top 20, width 30 and height 40 give
// the corners 10, 20, 40, 60.
TRectD TValueRecWH::GetRectD(double relSizeX, double relSizeY, double assumeRelValBelow) const {
    const double l = left.IsValid() ? left.GetValue(relSizeX, assumeRelValBelow) : 0;
    const double t = top.IsValid() ? top.GetValue(relSizeY, assumeRelValBelow) : 0;
    return {l, t, l + width.GetValue(relSizeX, assumeRelValBelow),
            t + height.GetValue(relSizeY, assumeRelValBelow)};
}

// ---------------------------------------------------------------------------
// Words, names and lists
// ---------------------------------------------------------------------------

bool ReadWord(const char *&cursor, const char *end, UTF8String &word) {
    SkipBlanksAndOneComma(cursor, end);
    const char *s = cursor;
    // Only letters belong to a word here, so "sans-serif" yields "sans" and leaves the cursor on
    // the hyphen.
    while (cursor < end && IsAsciiLetter(*cursor))
        ++cursor;
    word = ExtractText(s, cursor, tmCollapse);
    return cursor > s;
}

// An empty range hashes to 0 without calling GetHash.
uint32_t WordHash(const char *start, const char *end) {
    return start < end ? GetHash(std::string_view(start, static_cast<size_t>(end - start))) : 0;
}

// Scans exactly as ReadWord does, but yields a hash for comparison instead of building a string.
bool ReadWordHash(const char *&cursor, const char *end, uint32_t &hash) {
    SkipBlanksAndOneComma(cursor, end);
    const char *s = cursor;
    while (cursor < end && IsAsciiLetter(*cursor))
        ++cursor;
    hash = WordHash(s, cursor);
    return cursor > s;
}

bool ReadNameHash(const char *&cursor, const char *end, uint32_t &hash) {
    SkipBlanksAndOneComma(cursor, end);
    if (cursor >= end)
        return false;
    // Between single quotes any byte is accepted, blanks and digits included. If the closing quote
    // is missing, the name runs to the end of the text.
    if (*cursor == '\'') {
        const char *s = ++cursor;
        while (cursor < end && *cursor != '\'')
            ++cursor;
        hash = WordHash(s, cursor);
        if (cursor < end)
            ++cursor;
        // An empty quoted name also succeeds, with hash 0, so the return value alone does not
        // prove that a name was present.
        return true;
    }
    // An unquoted name must start with a letter and may go on with letters, hyphens and
    // underscores; a digit ends it.
    if (!IsAsciiLetter(*cursor))
        return false;
    const char *s = cursor++;
    while (cursor < end && (IsAsciiLetter(*cursor) || *cursor == '-' || *cursor == '_'))
        ++cursor;
    hash = WordHash(s, cursor);
    return true;
}

UTF8String ReadUrlId(std::string_view text) {
    const char *c = text.data();
    const char *end = c + text.size();
    const bool isUrl = MatchesPrefix(c, end, "url(");
    if (isUrl) {
        c += 4;
        SkipBlanks(c, end);
    }
    // url('#id') and url("#id"): the quotes are not part of the id.
    char quote = 0;
    if (isUrl && c < end && (*c == '\'' || *c == '"'))
        quote = *c++;
    // Only a fragment ("#id") names an element of this document; a bare
    // name or another file's address names none here.
    if (c >= end || *c != '#')
        return {};
    ++c;
    const char *e = c;
    if (quote) {
        while (e < end && *e != quote)
            ++e;
    } else {
        while (e < end && *e != ')')
            ++e;
        if (e == end && isUrl)
            e = end - 1;
        if (e < c)
            e = c;
        if (isUrl)
            while (e > c && U8(e[-1]) <= 32)
                --e;
    }
    return ExtractText(c, e, tmCollapse);
}

// Every byte up to 32 separates, which covers tabs and line breaks. Runs of blanks produce no
// empty parts, and blank text gives an empty list.
UTF8Strings SplitOnBlanks(std::string_view text) {
    UTF8Strings out;
    size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && U8(text[i]) <= 32)
            ++i;
        const size_t s = i;
        while (i < n && U8(text[i]) > 32)
            ++i;
        if (i > s)
            out.emplace_back(text.substr(s, i - s));
    }
    return out;
}

// Empty parts are kept: "a,,b" gives three entries and empty text gives one.
UTF8Strings SplitOnCommas(std::string_view text) {
    UTF8Strings out;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string_view part = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        size_t first = 0, last = part.size();
        while (first < part.size() && U8(part[first]) <= 32)
            ++first;
        while (last > first && U8(part[last - 1]) <= 32)
            --last;
        // Quotes are removed only when both ends match and something lies between them, so "
        // 'Arial' " becomes "Arial" while "''" stays as written. Unquoted parts are stored with
        // their surrounding blanks.
        if (first < part.size() && (part[first] == '\'' || part[first] == '"') && last > 0 &&
            part[last - 1] == part[first] && last - 1 > first + 1)
            out.emplace_back(part.substr(first + 1, last - first - 2));
        else
            out.emplace_back(part);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// The result points into the caller's text and is valid only as long as that text is; text of
// blanks alone gives an empty view.
std::string_view TrimmedView(std::string_view text) {
    size_t s = 0, e = text.size();
    while (s < e && U8(text[s]) <= 32)
        ++s;
    while (e > s && U8(text[e - 1]) <= 32)
        --e;
    return text.substr(s, e - s);
}

// An empty or reversed range gives an empty string, which also keeps the subtraction from wrapping
// to a huge length.
UTF8String TrimmedCopy(const char *start, const char *end) {
    if (end <= start)
        return {};
    return UTF8String(TrimmedView(std::string_view(start, static_cast<size_t>(end - start))));
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

namespace {

// Values hold alpha in the top byte, then red, green and blue. Grey shades appear under both
// spellings with equal values, because the lookup knows no aliases.
constexpr TColorConst kColorConsts[] = {
    {"currentcolor", clCurrentColor},
    {"none", 0x00000000},
    {"aliceblue", 0xFFF0F8FF},
    {"antiquewhite", 0xFFFAEBD7},
    {"aqua", 0xFF00FFFF},
    {"aquamarine", 0xFF7FFFD4},
    {"azure", 0xFFF0FFFF},
    {"beige", 0xFFF5F5DC},
    {"bisque", 0xFFFFE4C4},
    {"black", 0xFF000000},
    {"blanchedalmond", 0xFFFFEBCD},
    {"blue", 0xFF0000FF},
    {"blueviolet", 0xFF8A2BE2},
    {"brown", 0xFFA52A2A},
    {"burlywood", 0xFFDEB887},
    {"cadetblue", 0xFF5F9EA0},
    {"chartreuse", 0xFF7FFF00},
    {"chocolate", 0xFFD2691E},
    {"coral", 0xFFFF7F50},
    {"cornflowerblue", 0xFF6495ED},
    {"cornsilk", 0xFFFFF8DC},
    {"crimson", 0xFFDC143C},
    {"cyan", 0xFF00FFFF},
    {"darkblue", 0xFF00008B},
    {"darkcyan", 0xFF008B8B},
    {"darkgoldenrod", 0xFFB8860B},
    {"darkgray", 0xFFA9A9A9},
    {"darkgreen", 0xFF006400},
    {"darkgrey", 0xFFA9A9A9},
    {"darkkhaki", 0xFFBDB76B},
    {"darkmagenta", 0xFF8B008B},
    {"darkolivegreen", 0xFF556B2F},
    {"darkorange", 0xFFFF8C00},
    {"darkorchid", 0xFF9932CC},
    {"darkred", 0xFF8B0000},
    {"darksalmon", 0xFFE9967A},
    {"darkseagreen", 0xFF8FBC8F},
    {"darkslateblue", 0xFF483D8B},
    {"darkslategray", 0xFF2F4F4F},
    {"darkslategrey", 0xFF2F4F4F},
    {"darkturquoise", 0xFF00CED1},
    {"darkviolet", 0xFF9400D3},
    {"deeppink", 0xFFFF1493},
    {"deepskyblue", 0xFF00BFFF},
    {"dimgray", 0xFF696969},
    {"dimgrey", 0xFF696969},
    {"dodgerblue", 0xFF1E90FF},
    {"firebrick", 0xFFB22222},
    {"floralwhite", 0xFFFFFAF0},
    {"forestgreen", 0xFF228B22},
    {"fuchsia", 0xFFFF00FF},
    {"gainsboro", 0xFFDCDCDC},
    {"ghostwhite", 0xFFF8F8FF},
    {"gold", 0xFFFFD700},
    {"goldenrod", 0xFFDAA520},
    {"gray", 0xFF808080},
    {"grey", 0xFF808080},
    {"green", 0xFF008000},
    {"greenyellow", 0xFFADFF2F},
    {"honeydew", 0xFFF0FFF0},
    {"hotpink", 0xFFFF69B4},
    {"indianred", 0xFFCD5C5C},
    {"indigo", 0xFF4B0082},
    {"ivory", 0xFFFFFFF0},
    {"khaki", 0xFFF0E68C},
    {"lavender", 0xFFE6E6FA},
    {"lavenderblush", 0xFFFFF0F5},
    {"lawngreen", 0xFF7CFC00},
    {"lemonchiffon", 0xFFFFFACD},
    {"lightblue", 0xFFADD8E6},
    {"lightcoral", 0xFFF08080},
    {"lightcyan", 0xFFE0FFFF},
    {"lightgoldenrodyellow", 0xFFFAFAD2},
    {"lightgray", 0xFFD3D3D3},
    {"lightgreen", 0xFF90EE90},
    {"lightgrey", 0xFFD3D3D3},
    {"lightpink", 0xFFFFB6C1},
    {"lightsalmon", 0xFFFFA07A},
    {"lightseagreen", 0xFF20B2AA},
    {"lightskyblue", 0xFF87CEFA},
    {"lightslategray", 0xFF778899},
    {"lightslategrey", 0xFF778899},
    {"lightsteelblue", 0xFFB0C4DE},
    {"lightyellow", 0xFFFFFFE0},
    {"lime", 0xFF00FF00},
    {"limegreen", 0xFF32CD32},
    {"linen", 0xFFFAF0E6},
    {"magenta", 0xFFFF00FF},
    {"maroon", 0xFF800000},
    {"mediumaquamarine", 0xFF66CDAA},
    {"mediumblue", 0xFF0000CD},
    {"mediumorchid", 0xFFBA55D3},
    {"mediumpurple", 0xFF9370DB},
    {"mediumseagreen", 0xFF3CB371},
    {"mediumslateblue", 0xFF7B68EE},
    {"mediumspringgreen", 0xFF00FA9A},
    {"mediumturquoise", 0xFF48D1CC},
    {"mediumvioletred", 0xFFC71585},
    {"midnightblue", 0xFF191970},
    {"mintcream", 0xFFF5FFFA},
    {"mistyrose", 0xFFFFE4E1},
    {"moccasin", 0xFFFFE4B5},
    {"navajowhite", 0xFFFFDEAD},
    {"navy", 0xFF000080},
    {"oldlace", 0xFFFDF5E6},
    {"olive", 0xFF808000},
    {"olivedrab", 0xFF6B8E23},
    {"orange", 0xFFFFA500},
    {"orangered", 0xFFFF4500},
    {"orchid", 0xFFDA70D6},
    {"palegoldenrod", 0xFFEEE8AA},
    {"palegreen", 0xFF98FB98},
    {"paleturquoise", 0xFFAFEEEE},
    {"palevioletred", 0xFFDB7093},
    {"papayawhip", 0xFFFFEFD5},
    {"peachpuff", 0xFFFFDAB9},
    {"peru", 0xFFCD853F},
    {"pink", 0xFFFFC0CB},
    {"plum", 0xFFDDA0DD},
    {"powderblue", 0xFFB0E0E6},
    {"purple", 0xFF800080},
    {"red", 0xFFFF0000},
    {"rosybrown", 0xFFBC8F8F},
    {"royalblue", 0xFF4169E1},
    {"saddlebrown", 0xFF8B4513},
    {"salmon", 0xFFFA8072},
    {"sandybrown", 0xFFF4A460},
    {"seagreen", 0xFF2E8B57},
    {"seashell", 0xFFFFF5EE},
    {"sienna", 0xFFA0522D},
    {"silver", 0xFFC0C0C0},
    {"skyblue", 0xFF87CEEB},
    {"slateblue", 0xFF6A5ACD},
    {"slategray", 0xFF708090},
    {"slategrey", 0xFF708090},
    {"snow", 0xFFFFFAFA},
    {"springgreen", 0xFF00FF7F},
    {"steelblue", 0xFF4682B4},
    {"tan", 0xFFD2B48C},
    {"teal", 0xFF008080},
    {"thistle", 0xFFD8BFD8},
    {"tomato", 0xFFFF6347},
    {"turquoise", 0xFF40E0D0},
    {"violet", 0xFFEE82EE},
    {"wheat", 0xFFF5DEB3},
    {"white", 0xFFFFFFFF},
    {"whitesmoke", 0xFFF5F5F5},
    {"yellow", 0xFFFFFF00},
    {"yellowgreen", 0xFF9ACD32},
    {"rebeccapurple", 0xFF663399},
};
// Adding or removing an entry stops the build until this count is changed as well.
static_assert(std::size(kColorConsts) == 150);

} // namespace

// Items are linked by pointer, so FItems gets its full size before the first address is taken and
// must not grow afterwards. The entries point at the Colors array, which therefore has to outlive
// the list. With 150 colours there are 301 buckets.
TColorConstList::TColorConstList(PColorConst Colors, int Count) : FCount(Count) {
    FMod = 2 * Count + 1;
    FItems.resize(static_cast<size_t>(Count));
    FBuckets.assign(static_cast<size_t>(FMod), nullptr);
    for (int i = 0; i < Count; ++i) {
        auto &item = FItems[static_cast<size_t>(i)];
        item.Data = &Colors[i];
        item.Hash = GetHash(Colors[i].ColorName);
        const size_t b = (item.Hash & 0x7FFFFFFFu) % static_cast<uint32_t>(FMod);
        item.Next = FBuckets[b];
        FBuckets[b] = &item;
    }
}

// Compares the names along one bucket chain and leaves Color alone when none fits. A different
// letter case is found only if GetHash sends both spellings to the same bucket.
bool TColorConstList::GetColorValue(std::string_view ColorName, TColor32 &Color) const {
    if (FMod == 0)
        return false;
    const uint32_t h = GetHash(ColorName);
    for (const TColorConstMapItem *it = FBuckets[(h & 0x7FFFFFFFu) % static_cast<uint32_t>(FMod)];
         it; it = it->Next) {
        if (SameIgnoringAsciiCase(it->Data->ColorName, ColorName)) {
            Color = it->Data->ColorValue;
            return true;
        }
    }
    return false;
}

const TColorConstList &ColorConstList() {
    // Built on the first call and shared from then on; the language makes this initialisation
    // happen once even with several threads.
    static const TColorConstList list(kColorConsts, static_cast<int>(std::size(kColorConsts)));
    return list;
}

namespace {

// CSS colour functions. Components are read as numbers with an optional "%"
// (and, for hues, an angle unit); separators are commas throughout (the
// legacy form) or blanks with an optional "/ alpha" (the modern form).
struct TColorArgs {
    double v[4] = {0, 0, 0, 1};
    bool pct[4] = {};
    TUnitType unit[4] = {};
    int count = 0;
    // Tells a written alpha from the default of 1, because only a written one replaces the alpha
    // that ReadColorValue would otherwise carry over.
    bool hasAlpha = false;
};

// Reads "( a, b, c [, d] )" or "( a b c [/ d] )"; the cursor is at the "(".
bool ReadColorArgs(const char *&c, const char *end, TColorArgs &args) {
    if (NextNonBlank(c, end) != '(')
        return false;
    bool commas = false;
    for (int i = 0; i < 4; ++i) {
        SkipBlanks(c, end);
        if (i > 0) {
            if (c >= end)
                return false;
            // A parenthesis may close the list early; the count check after the loop then refuses
            // fewer than three components.
            if (*c == ')')
                break;
            // The character after the first component settles the form for the whole list, so both
            // "(1, 2 3)" and "(1 2, 3)" are refused.
            if (i == 1)
                commas = *c == ',';
            if (commas) {
                if (*c != ',')
                    return false;
                ++c;
            } else if (i == 3) {
                // With blanks as separators the alpha must come after a slash: "(1 2 3 4)" fails,
                // "(1 2 3 / 0.5)" is read.
                if (*c != '/')
                    return false;
                ++c;
            } else if (*c == ',' || *c == '/') {
                return false;
            }
        }
        double val;
        TUnitType u;
        if (!ReadNumberAndUnit(c, end, false, val, u))
            return false;
        // A unit must end the number: "12px" is not a colour component.
        if (c < end && IsAsciiLetter(*c))
            return false;
        args.v[i] = val;
        args.pct[i] = u == utPercent;
        args.unit[i] = u;
        args.count = i + 1;
        args.hasAlpha = i == 3;
    }
    if (args.count < 3)
        return false;
    return NextNonBlank(c, end) == ')';
}

// The negated comparison sends NaN to 0 together with negative values. Limiting both ends first
// keeps the final conversion within a byte.
uint32_t ComponentByte(double v) {
    // Halves round up, as browsers round colour components.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<uint32_t>(std::floor(v + 0.5));
}

// "50%" and 0.5 both become 127.5 and so the byte 128; values outside 0 to 1 are limited before
// scaling.
uint32_t AlphaByte(const TColorArgs &args) {
    if (!args.hasAlpha)
        return 255;
    const double a = args.pct[3] ? args.v[3] / 100 : args.v[3];
    return ComponentByte(std::clamp(a, 0.0, 1.0) * 255);
}

bool RgbFromArgs(const TColorArgs &args, TColor32 &result) {
    // Numbers and percentages are not mixed among the three channels.
    if (args.pct[0] != args.pct[1] || args.pct[0] != args.pct[2])
        return false;
    uint32_t b[3];
    for (int i = 0; i < 3; ++i) {
        // Lengths and angles are refused as channels, so "10deg" does not pass as 10.
        if (args.unit[i] != utNumber && args.unit[i] != utPercent)
            return false;
        // Percentages scale to 255, so 50% gives 127.5 and is stored as 128.
        b[i] = ComponentByte(args.pct[i] ? args.v[i] * 255 / 100 : args.v[i]);
    }
    result = AlphaByte(args) << 24 | b[0] << 16 | b[1] << 8 | b[2];
    return true;
}

// Converts hue, saturation and lightness to the packed colour. The hue is brought to degrees and
// may not be a percentage.
bool HslFromArgs(const TColorArgs &args, TColor32 &result) {
    double hue = args.v[0];
    switch (args.unit[0]) {
    case utNumber:
    case utDegree:
        break;
    case utRadian:
        hue = hue * 180 / std::numbers::pi;
        break;
    default:
        return false;
    }
    if (args.unit[1] != utPercent && args.unit[1] != utNumber)
        return false;
    if (args.unit[2] != utPercent && args.unit[2] != utNumber)
        return false;
    // The remainder keeps the sign of its input, so -30 needs the correction to 330, while 750
    // becomes 30 directly.
    hue = std::fmod(hue, 360);
    if (hue < 0)
        hue += 360;
    // Saturation and lightness are divided by 100 with or without the percent sign, so "50" and
    // "50%" mean the same.
    const double s = std::clamp(args.v[1] / 100, 0.0, 1.0);
    const double l = std::clamp(args.v[2] / 100, 0.0, 1.0);
    // One formula serves all channels with offsets 0, 8 and 4 for red, green and blue. For hue
    // 120, full saturation and lightness 0.5, k is 4, 0 and 8, giving 0, 1 and 0: pure green.
    auto channel = [&](double n) {
        const double k = std::fmod(n + hue / 30, 12);
        const double a = s * std::min(l, 1 - l);
        return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    result = AlphaByte(args) << 24 | ComponentByte(channel(0) * 255) << 16 |
             ComponentByte(channel(8) * 255) << 8 | ComponentByte(channel(4) * 255);
    return true;
}

bool HexColor(std::string_view hex, TColor32 &result, bool &ownAlpha) {
    // All digits are checked first so that the shifts below work only on real hex values. Empty
    // text passes this loop and is refused by its length.
    for (char ch : hex)
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            return false;
    auto hx = [&](size_t i) { return static_cast<uint32_t>(HexDigitValue(hex[i])); };
    ownAlpha = false;
    switch (hex.size()) {
    case 8:
        ownAlpha = true;
        // The text has alpha last but the result has it first: "11223344" becomes 0x44112233.
        result = hx(6) << 28 | hx(7) << 24 | hx(0) << 20 | hx(1) << 16 | hx(2) << 12 | hx(3) << 8 |
                 hx(4) << 4 | hx(5);
        return true;
    case 6:
        result =
            0xFF000000u | hx(0) << 20 | hx(1) << 16 | hx(2) << 12 | hx(3) << 8 | hx(4) << 4 | hx(5);
        return true;
    case 4:
        ownAlpha = true;
        // Multiplying by 17 repeats a digit, turning A into AA, so "F00" means the same as
        // "FF0000".
        result = (hx(3) * 17) << 24 | (hx(0) * 17) << 16 | (hx(1) * 17) << 8 | hx(2) * 17;
        return true;
    case 3:
        result = 0xFF000000u | (hx(0) * 17) << 16 | (hx(1) * 17) << 8 | hx(2) * 17;
        return true;
    default:
        return false;
    }
}

// What may follow a colour: blanks and an ICC colour, which is ignored.
bool OnlyIccColorLeft(const char *c, const char *end) {
    if (!SkipBlanks(c, end))
        return true;
    if (!MatchesPrefix(c, end, "icc-color("))
        return false;
    const char *close = std::find(c, end, ')');
    if (close == end)
        return false;
    // Nothing but blanks may follow the closing parenthesis; any further text makes the whole
    // value invalid.
    c = close + 1;
    return !SkipBlanks(c, end);
}

} // namespace

// Requires the colour to fill the text apart from blanks. The incoming color is not just an
// output: its alpha can carry over into the result, and it stays unchanged on failure.
bool ParseColorValue(std::string_view text, TColor32 &color) {
    const char *c = text.data();
    const char *end = c + text.size();
    TColor32 result = color;
    if (!ReadColorValue(c, end, result) || SkipBlanks(c, end))
        return false;
    color = result;
    return true;
}

bool ReadColorValue(const char *&cursor, const char *end, TColor32 &color) {
    const char *c = cursor;
    if (!SkipBlanks(c, end))
        return false;
    uint32_t keepAlpha = 255;
    // An earlier real colour passes its alpha on: 0x80000000 followed by "red" gives 0x80FF0000.
    // The unset and current-colour markers and 0 have no usable alpha, so opaque is assumed.
    if (color != clUnsetColor && color != clCurrentColor && color != 0)
        keepAlpha = color >> 24;
    TColor32 result = 0;
    if (*c == '#') {
        const char *s = ++c;
        // All letters and digits are taken, not just hex ones, so "#12345g" fails as a whole
        // instead of being read as a shorter colour.
        while (c < end && (IsDigit(*c) || IsAsciiLetter(*c)))
            ++c;
        bool ownAlpha = false;
        if (!HexColor(std::string_view(s, static_cast<size_t>(c - s)), result, ownAlpha))
            return false;
        // Digits that include alpha override the carried-over one.
        if (ownAlpha)
            keepAlpha = result >> 24;
    } else {
        const char *s = c;
        // Hyphens are part of the word, so "red-x" is looked up whole and not accepted as "red".
        while (c < end && (IsAsciiLetter(*c) || *c == '-'))
            ++c;
        const std::string_view word(s, static_cast<size_t>(c - s));
        if (word.empty())
            return false;
        const bool rgb = SameIgnoringAsciiCase(word, "rgb") || SameIgnoringAsciiCase(word, "rgba");
        const bool hsl = SameIgnoringAsciiCase(word, "hsl") || SameIgnoringAsciiCase(word, "hsla");
        if (rgb || hsl) {
            TColorArgs args;
            if (!ReadColorArgs(c, end, args))
                return false;
            if (!(rgb ? RgbFromArgs(args, result) : HslFromArgs(args, result)))
                return false;
            if (args.hasAlpha)
                keepAlpha = result >> 24;
        } else if (SameIgnoringAsciiCase(word, "transparent")) {
            result = 0;
            // Setting 255 switches off the alpha step below; otherwise a carried alpha of 0x80
            // would turn this 0 into half-transparent black.
            keepAlpha = 255;
        } else if (!ColorConstList().GetColorValue(word, result)) {
            return false;
        }
    }
    // The current-colour marker must keep its exact value to be recognised later, so no alpha is
    // merged into it.
    if (keepAlpha != 255 && result != clCurrentColor)
        result = (result & 0x00FFFFFFu) | keepAlpha << 24;
    color = result;
    cursor = c;
    return true;
}

bool ParsePaintValue(std::string_view text, UTF8String &ref, TColor32 &color) {
    const std::string_view t = TrimmedView(text);
    const char *c = t.data();
    const char *end = c + t.size();
    if (MatchesPrefix(c, end, "url(")) {
        const char *close = std::find(c, end, ')');
        if (close == end)
            return false;
        // A reference that names no element here (another file's) paints
        // like one to a missing element: the fallback, else nothing.
        UTF8String id = ReadUrlId(std::string_view(c, static_cast<size_t>(close + 1 - c)));
        c = close + 1;
        TColor32 fallback = 0; // without a fallback a missing server paints nothing
        if (SkipBlanks(c, end)) {
            // A fallback may carry an ICC colour, which is not used.
            fallback = clUnsetColor;
            if (!ReadColorValue(c, end, fallback) || !OnlyIccColorLeft(c, end))
                return false;
        }
        ref = std::move(id);
        color = fallback;
        return true;
    }
    TColor32 v = clUnsetColor;
    if (!ParseColorValue(t, v))
        return false;
    ref.clear();
    color = v;
    return true;
}

} // namespace vexa
