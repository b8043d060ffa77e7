// The CSS filter functions (blur(), drop-shadow(), grayscale(), ...): their
// arguments read into the filter primitives they stand for.
#include <algorithm>
#include <cmath>

#include "svg/vexa_svg_reader_filter_prims.h"

namespace vexa {

namespace {

// Turns one CSS filter function into a single primitive of the kind the filter elements also
// produce. ReadFilterFunction first has ReadFilterArguments split the text into values in their
// written order plus a colour, then switches on the name's hash, where each case checks the count
// and units before it appends. Hashing at compile time is what lets the names stand as case
// labels.
constexpr uint32_t H(std::string_view name) {
    return GetHash(name);
}

/// Reads the arguments of a CSS filter function: lengths, numbers,
/// percentages and angles, and for drop-shadow a colour anywhere in the list
/// (`color`, the current colour without one). False when they do not read.
bool ReadFilterArguments(uint32_t name, std::string_view args, TColor32 currentColor,
                         std::vector<TValue> &values, TColor32 &color) {
    color = currentColor;
    bool hasColor = false;
    const char *c = args.data(), *end = c + args.size();
    while (c < end) {
        // The cast keeps bytes above 127 from comparing as negative and passing for blanks.
        while (c < end && uint8_t(*c) <= 32)
            ++c;
        if (c >= end)
            break;
        if (*c == ',')
            return false; // arguments are separated by blanks only
        const char *start = c;
        TValue v;
        // Text that starts like a number but does not read as one falls through to the colour
        // branch, which takes the word from `start`.
        if ((std::isdigit(uint8_t(*c)) || *c == '-' || *c == '+' || *c == '.') &&
            ReadNumberAndUnit(c, end, false, v) && c != start) {
            if (!v.IsValid())
                return false;
            // Units the reader does not know (turn, grad, rad) follow as letters.
            const char *u = c;
            while (c < end && std::isalpha(uint8_t(*c)))
                ++c;
            const std::string_view unit(u, size_t(c - u));
            // Angles are brought to degrees here, so 0.5turn is stored as 180 and 100grad as 90.
            if (unit == "turn")
                v.SetValue(v.rawVal * 360, utDegree);
            else if (unit == "grad")
                v.SetValue(v.rawVal * 0.9, utDegree);
            else if (unit == "rad")
                v.SetValue(v.rawVal * 180 / M_PI, utDegree);
            else if (!unit.empty())
                return false;
            values.push_back(v);
            continue;
        }
        // A colour: up to the next blank outside parentheses.
        int depth = 0;
        // Blanks and commas inside parentheses belong to the word, so "rgb(255, 0, 0)" stays
        // whole. A comma outside ends it and then fails the list on the next pass.
        while (c < end && (depth > 0 || (uint8_t(*c) > 32 && *c != ','))) {
            if (*c == '(')
                ++depth;
            else if (*c == ')')
                --depth;
            ++c;
        }
        const std::string_view word(start, size_t(c - start));
        if (name != H("drop-shadow") || hasColor)
            return false;
        if (GetHash(word) == H("currentColor")) {
            color = currentColor;
        } else {
            TColor32 parsed = 0xFF000000;
            if (!ParseColorValue(word, parsed))
                return false;
            color = parsed;
        }
        hasColor = true;
    }
    // An empty list also succeeds; with no values, each function falls back to its default.
    return true;
}

/// A colour matrix with the 3 x 3 colour rows `rgb` that keeps alpha.
TColorMatrix RgbMatrix(const std::array<double, 9> &rgb) {
    TColorMatrix m{};
    // The matrix has rows of five entries, so row r starts at r * 5: green's factors go to 5, 6
    // and 7.
    for (size_t r = 0; r < 3; ++r)
        for (size_t k = 0; k < 3; ++k)
            m[r * 5 + k] = rgb[r * 3 + k];
    // Entry 18 is row 3, column 3, alpha's factor on itself; left at zero, it would make the
    // result transparent.
    m[18] = 1;
    return m;
}

} // namespace

// `prims` grows only once every check has passed, so a false return leaves it as it was.
bool ReadFilterFunction(uint32_t name, std::string_view args, TColor32 currentColor,
                        const TSVGFontInfo &font, std::vector<TPrim> &prims) {
    std::vector<TValue> values;
    TColor32 color = currentColor;
    if (!ReadFilterArguments(name, args, currentColor, values, color))
        return false;
    // NAN reports a bad argument, so callers must test for it before using the result. 150% gives
    // 1.5, or 1 with `clampTo1`; a negative amount is refused, not clamped.
    auto amount = [&](double def, bool clampTo1) -> double {
        if (values.empty())
            return def;
        if (values.size() > 1)
            return NAN;
        const TValue &v = values[0];
        double a = v.unitType == utPercent ? v.rawVal / 100 : v.rawVal;
        if (v.unitType != utPercent && v.unitType != utNumber)
            return NAN;
        if (a < 0)
            return NAN;
        return clampTo1 ? std::min(a, 1.0) : a;
    };
    // Percentages give NAN, which the callers' range checks turn into a failure. Font units take
    // 16 as the size when the font has none.
    auto length = [&](const TValue &v) -> double {
        if (v.unitType == utPercent)
            return NAN;
        if (v.HasFontUnits())
            return v.GetValue(font.size > 0 ? font.size : 16, 0);
        return v.GetValue(0, 0);
    };
    auto matrixPrim = [&](const TColorMatrix &m) {
        TPrim p = FunctionPrim(pkColorMatrix);
        p.matrix = m;
        // Without this flag RunPrim passes the input through unchanged.
        p.hasMatrix = true;
        prims.push_back(p);
        return true;
    };
    auto linearTransfer = [&](double slope, double intercept, bool alphaOnly) {
        TPrim p = FunctionPrim(pkTransfer);
        for (size_t i = 0; i < 4; ++i) {
            // Index 3 is alpha: `alphaOnly` sets that function alone, otherwise only the three
            // colour ones are set.
            if ((i == 3) != alphaOnly)
                continue;
            p.funcs[i].type = ttLinear;
            p.funcs[i].slope = slope;
            p.funcs[i].intercept = intercept;
        }
        prims.push_back(p);
        return true;
    };
    switch (name) {
    case H("blur"): {
        double sd = 0;
        if (values.size() > 1)
            return false;
        if (values.size() == 1) {
            sd = length(values[0]);
            // Written as a negation so that NAN fails along with negative values.
            if (!(sd >= 0))
                return false;
        }
        TPrim p = FunctionPrim(pkBlur);
        p.stdDevX = p.stdDevY = sd;
        prims.push_back(p);
        return true;
    }
    case H("drop-shadow"): {
        // The colour is not counted in `values`: "red 2px 3px" has two, the offsets, and a third
        // would be the blur.
        if (values.size() != 0 && values.size() != 2 && values.size() != 3)
            return false;
        TPrim p = FunctionPrim(pkDropShadow);
        p.dx = values.size() >= 2 ? length(values[0]) : 0;
        p.dy = values.size() >= 2 ? length(values[1]) : 0;
        p.stdDevX = p.stdDevY = values.size() == 3 ? length(values[2]) : 0;
        if (!std::isfinite(p.dx) || !std::isfinite(p.dy) || !(p.stdDevX >= 0))
            return false;
        p.color = color;
        prims.push_back(p);
        return true;
    }
    case H("grayscale"): {
        const double a = amount(1, true);
        if (std::isnan(a))
            return false;
        // `s` is the share of the original colour kept: 1 gives the identity, 0 the plain
        // luminance weights. Each row sums to 1 for any `s`, so greys do not change.
        const double s = 1 - a;
        return matrixPrim(
            RgbMatrix({0.2126 + 0.7874 * s, 0.7152 - 0.7152 * s, 0.0722 - 0.0722 * s,
                       0.2126 - 0.2126 * s, 0.7152 + 0.2848 * s, 0.0722 - 0.0722 * s,
                       0.2126 - 0.2126 * s, 0.7152 - 0.7152 * s, 0.0722 + 0.9278 * s}));
    }
    case H("sepia"): {
        const double a = amount(1, true);
        if (std::isnan(a))
            return false;
        // As for grayscale, `s` = 1 gives the identity. These rows do not sum to 1, which is what
        // tints greys: at `s` = 0 white's red comes to 1.351 and its blue to 0.937.
        const double s = 1 - a;
        return matrixPrim(RgbMatrix({0.393 + 0.607 * s, 0.769 - 0.769 * s, 0.189 - 0.189 * s,
                                     0.349 - 0.349 * s, 0.686 + 0.314 * s, 0.168 - 0.168 * s,
                                     0.272 - 0.272 * s, 0.534 - 0.534 * s, 0.131 + 0.869 * s}));
    }
    case H("saturate"): {
        const double a = amount(1, false);
        // Amounts above 1 are kept, whereas ReadPrim clamps the saturate value of an feColorMatrix
        // to 1.
        return !std::isnan(a) && matrixPrim(SaturateMatrix(a));
    }
    case H("hue-rotate"): {
        double deg = 0;
        if (values.size() > 1)
            return false;
        if (values.size() == 1) {
            const TValue &v = values[0];
            if (v.unitType == utRadian)
                deg = v.rawVal * 180 / M_PI;
            else if (v.unitType == utDegree || (v.unitType == utNumber && v.rawVal == 0))
                deg = v.rawVal;
            else
                return false;
        }
        return matrixPrim(HueRotateMatrix(deg));
    }
    case H("invert"): {
        const double a = amount(1, true);
        if (std::isnan(a))
            return false;
        TPrim p = FunctionPrim(pkTransfer);
        for (size_t i = 0; i < 3; ++i) {
            p.funcs[i].type = ttTable;
            // The table runs from `a` at input 0 to 1 - `a` at input 1: 25% maps 0 to 0.25 and 1
            // to 0.75, and 50% makes every colour 0.5.
            p.funcs[i].tableValues = {a, 1 - a};
        }
        prims.push_back(p);
        return true;
    }
    case H("opacity"): {
        const double a = amount(1, true);
        return !std::isnan(a) && linearTransfer(a, 0, true);
    }
    case H("brightness"): {
        const double a = amount(1, false);
        return !std::isnan(a) && linearTransfer(a, 0, false);
    }
    case H("contrast"): {
        const double a = amount(1, false);
        // The intercept holds 0.5 in place: an amount of 2 gives slope 2 and intercept -0.5, so
        // 0.5 stays and 0.75 becomes 1.
        return !std::isnan(a) && linearTransfer(a, -0.5 * a + 0.5, false);
    }
    default:
        // An unknown name fails like a bad argument, and TFilterList then drops the whole list.
        return false;
    }
}

} // namespace vexa
