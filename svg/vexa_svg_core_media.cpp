// The conditions of @media and @supports rules, asked of a static picture.
#include <cmath>
#include <optional>

#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_core_selectors.h"

namespace vexa::css {

namespace {

// The byte goes through uint8_t because plain char may be signed, and a byte of 0x80 or more would
// otherwise reach LowerAscii as a negative number.
inline char Lower(char c) {
    return static_cast<char>(detail::LowerAscii(static_cast<uint8_t>(c)));
}
// Digits and "-" count as name characters, so "min-width" stays one word. Bytes from 0x80 up count
// too, which keeps a UTF-8 sequence whole.
inline bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<uint8_t>(c) >= 0x80;
}

// Three-valued logic of media queries: a feature not known is neither true
// nor false (and "not" of it is not true either).
enum TTruth { tFalse, tTrue, tUnknown };
// An unknown stays unknown when negated. Mapping it to true would let "not (some-new-feature)"
// match just because the feature is not recognised here.
TTruth Not(TTruth t) {
    return t == tUnknown ? tUnknown : t == tTrue ? tFalse : tTrue;
}

// One token of a condition. For kNumber the text holds the unit ("px", or empty for a bare
// number), and a kFunction token has already consumed its "(".
struct TToken {
    enum TKind { kEnd, kIdent, kNumber, kDelim, kOpen, kClose, kColon, kComma, kFunction } kind;
    std::string text; // lower case: idents, units, delimiters ("<=", "/")
    double number = 0;
};

// Reads tokens on demand straight from the caller's text, which must outlive this object because
// only pointers into it are kept. The cursor `c` is public so that TMediaEvaluator can save it and
// rewind after a failed attempt.
class TTokens {
public:
    explicit TTokens(std::string_view text) : c(text.data()), end(text.data() + text.size()) {}

    // Numbers are tried before names because digits and "-" are also name characters. At the end
    // of the text it returns kEnd, however often it is called.
    TToken Next() {
        SkipBlanksAndComments(c, end);
        TToken t{TToken::kEnd, {}};
        if (c >= end)
            return t;
        const char ch = *c;
        // A sign starts a number only when a digit or a point follows, so "-foo" is still read as
        // a name.
        if ((ch >= '0' && ch <= '9') || ch == '.' ||
            ((ch == '+' || ch == '-') && c + 1 < end &&
             ((c[1] >= '0' && c[1] <= '9') || c[1] == '.'))) {
            const char *s = c;
            double v = 0;
            TUnitType unit;
            if (ReadNumberAndUnit(c, end, false, v, unit)) {
                t.kind = TToken::kNumber;
                t.number = v;
                // The unit as written after the number.
                const char *u = s;
                // Steps over the number again to find where its unit starts. An "e" belongs to the
                // number only before a digit or "-": in "1e3px" it is an exponent and the unit is
                // "px", while in "2em" it starts the unit "em".
                while (u < c && ((*u >= '0' && *u <= '9') || *u == '.' || *u == '+' || *u == '-' ||
                                 ((*u == 'e' || *u == 'E') && u + 1 < c &&
                                  ((u[1] >= '0' && u[1] <= '9') || u[1] == '-'))))
                    ++u;
                // Takes in any name characters the number reader left behind, so that an
                // unfamiliar unit stays attached to its number and Canonical can turn it down.
                while (c < end && IsNameChar(*c))
                    ++c;
                for (const char *k = u; k < c; ++k)
                    t.text.push_back(Lower(*k));
                return t;
            }
            // What looked like a number did not read as one, so the cursor goes back and the
            // character is taken as a name or a delimiter.
            c = s;
        }
        if (IsNameChar(ch)) {
            while (c < end && IsNameChar(*c))
                t.text.push_back(Lower(*c++));
            t.kind = TToken::kIdent;
            // A bracket directly after a name makes it a function, so "and(" is not the keyword
            // "and". The blank in "and (" is what separates the two.
            if (c < end && *c == '(') {
                ++c;
                t.kind = TToken::kFunction;
            }
            return t;
        }
        ++c;
        switch (ch) {
        case '(':
            t.kind = TToken::kOpen;
            break;
        case ')':
            t.kind = TToken::kClose;
            break;
        case ':':
            t.kind = TToken::kColon;
            break;
        case ',':
            t.kind = TToken::kComma;
            break;
        default:
            t.kind = TToken::kDelim;
            t.text = ch;
            // "<=" and ">=" become one token only when written without a gap; other delimiters are
            // a single character.
            if ((ch == '<' || ch == '>') && c < end && *c == '=')
                t.text.push_back(*c++);
            break;
        }
        return t;
    }
    // Reads a token and puts the cursor back. Nothing is cached, so the token is read again by the
    // Next that consumes it.
    TToken Peek() {
        const char *s = c;
        TToken t = Next();
        c = s;
        return t;
    }
    /// The text up to the ")" that closes a bracket already read.
    std::string_view Rest() {
        const char *s = c;
        // Starts at one for the bracket the caller has already consumed. The matching ")" is
        // consumed but not returned; without one, the text runs to the end.
        int depth = 1;
        while (c < end) {
            if (*c == '(')
                ++depth;
            else if (*c == ')' && --depth == 0)
                return std::string_view(s, size_t(c++ - s));
            ++c;
        }
        return std::string_view(s, size_t(c - s));
    }

    const char *c;
    const char *end;
};

/// A value of a media feature: a number in canonical units (lengths in px,
/// resolutions in dppx), or a keyword.
struct TFeatureValue {
    // ReadValue fills either this or the keyword. Evaluate uses the empty one to notice a value of
    // the wrong kind for the feature.
    std::optional<double> number;
    std::string keyword;
};

// Converts a number to the units Evaluate compares in, by the unit in its text: "2in" gives 2 * 96
// = 192 and "192dpi" gives 192 / 96 = 2. Font-relative units use fixed factors, since no element
// is at hand. A unit outside the table gives no value.
std::optional<double> Canonical(const TToken &t) {
    static constexpr struct {
        std::string_view unit;
        double factor;
    } kUnits[] = {{"", 1},           {"px", 1},         {"em", 16},        {"rem", 16},
                  {"ex", 8},         {"ch", 8},         {"in", 96},        {"cm", 96 / 2.54},
                  {"mm", 96 / 25.4}, {"q", 96 / 101.6}, {"pt", 96 / 72.0}, {"pc", 16},
                  {"dppx", 1},       {"x", 1},          {"dpi", 1 / 96.0}, {"dpcm", 2.54 / 96}};
    for (const auto &u : kUnits)
        if (u.unit == t.text)
            return t.number * u.factor;
    return std::nullopt;
}

// A recursive descent evaluator that works out the truth value while it reads, with no tree in
// between. The bool results say whether the text could be read, and the truth value comes back
// through `out`. The media context is held by reference and must outlive the evaluator.
class TMediaEvaluator {
public:
    TMediaEvaluator(std::string_view text, const TMediaContext &media)
        : fTok(text), fMedia(media) {}

    /// One query of the list, up to its comma; false when it does not read.
    bool Query(TTruth &out) {
        TToken t = fTok.Peek();
        // A query that starts with a name other than "not" starts with a media type, optionally
        // after "only", which has no effect on the result.
        if (t.kind == TToken::kIdent && t.text != "not") {
            fTok.Next();
            if (t.text == "only") {
                t = fTok.Next();
                if (t.kind != TToken::kIdent)
                    return false;
            }
            TTruth type = MediaType(t.text);
            t = fTok.Peek();
            if (t.kind == TToken::kIdent && t.text == "and") {
                fTok.Next();
                TTruth cond;
                // After a media type "or" is not allowed, so "screen and (a) or (b)" does not read
                // as a query.
                if (!Condition(cond, false))
                    return false;
                type = And(type, cond);
            }
            out = type;
            return AtQueryEnd();
        }
        if (t.kind == TToken::kIdent && t.text == "not") {
            // "not screen and (…)" negates the whole query; "not (…)" is a
            // condition.
            fTok.Next();
            // The token after "not" decides its reach. A name means a media type, and the negation
            // covers the type and its condition together: on this screen "not print and (width >
            // 0)" is Not(And(false, true)), which is true.
            const TToken u = fTok.Peek();
            if (u.kind == TToken::kIdent) {
                fTok.Next();
                TTruth type = MediaType(u.text);
                if (fTok.Peek().kind == TToken::kIdent && fTok.Peek().text == "and") {
                    fTok.Next();
                    TTruth cond;
                    if (!Condition(cond, false))
                        return false;
                    type = And(type, cond);
                }
                out = type == tUnknown ? tFalse : Not(type);
                return AtQueryEnd();
            }
            TTruth inner;
            if (!InParens(inner))
                return false;
            out = Not(inner);
            return AtQueryEnd();
        }
        if (!Condition(out, true))
            return false;
        return AtQueryEnd();
    }

    // Only peeks, so the comma stays in place for MediaQueryListMatches, which consumes it to move
    // to the next query.
    bool AtQueryEnd() {
        const TToken t = fTok.Peek();
        return t.kind == TToken::kEnd || t.kind == TToken::kComma;
    }
    /// Skips the rest of a query that did not read.
    bool SkipToNextQuery() {
        // Counts from wherever the failed query stopped, which may be inside a bracket. Its
        // closing bracket then takes the depth below zero, hence the test for `depth <= 0` at a
        // comma.
        int depth = 0;
        for (;;) {
            const TToken t = fTok.Next();
            if (t.kind == TToken::kEnd)
                return false;
            if (t.kind == TToken::kOpen || t.kind == TToken::kFunction)
                ++depth;
            else if (t.kind == TToken::kClose)
                --depth;
            else if (t.kind == TToken::kComma && depth <= 0)
                return true;
        }
    }
    TTokens &Tokens() { return fTok; }

private:
    // A false side settles the result even if the other is unknown; otherwise an unknown side
    // makes it unknown. Or mirrors this with true.
    static TTruth And(TTruth a, TTruth b) {
        if (a == tFalse || b == tFalse)
            return tFalse;
        return a == tTrue && b == tTrue ? tTrue : tUnknown;
    }
    static TTruth Or(TTruth a, TTruth b) {
        if (a == tTrue || b == tTrue)
            return tTrue;
        return a == tFalse && b == tFalse ? tFalse : tUnknown;
    }
    // The picture counts as shown on a screen, so "print" and unrecognised types are false rather
    // than unknown.
    static TTruth MediaType(const std::string &type) {
        return type == "all" || type == "screen" ? tTrue : tFalse;
    }

    /// A condition: "not (…)", or "(…)" joined by "and" or by "or" (not
    /// both; `allowOr` false after a media type).
    bool Condition(TTruth &out, bool allowOr) {
        TToken t = fTok.Peek();
        if (t.kind == TToken::kIdent && t.text == "not") {
            fTok.Next();
            TTruth inner;
            if (!InParens(inner))
                return false;
            out = Not(inner);
            return true;
        }
        if (!InParens(out))
            return false;
        std::string joiner;
        for (;;) {
            t = fTok.Peek();
            if (t.kind != TToken::kIdent || (t.text != "and" && t.text != "or"))
                return true;
            // Mixing the joiners without brackets, as in "(a) and (b) or (c)", does not read,
            // because CSS gives them no precedence over each other.
            if ((!joiner.empty() && joiner != t.text) || (t.text == "or" && !allowOr))
                return false;
            joiner = t.text;
            fTok.Next();
            TTruth next;
            if (!InParens(next))
                return false;
            out = joiner == "and" ? And(out, next) : Or(out, next);
        }
    }

    bool InParens(TTruth &out) {
        TToken t = fTok.Next();
        if (t.kind == TToken::kFunction) {
            fTok.Rest(); // a general enclosed function: not known
            out = tUnknown;
            return true;
        }
        if (t.kind != TToken::kOpen)
            return false;
        const TToken first = fTok.Peek();
        // A nested condition that fails makes the whole query unreadable. This differs from a
        // feature that fails below, which only becomes unknown.
        if ((first.kind == TToken::kIdent && first.text == "not") || first.kind == TToken::kOpen) {
            if (!Condition(out, true))
                return false;
            return fTok.Next().kind == TToken::kClose;
        }
        // A feature: "name", "name: value", or a range.
        const char *start = fTok.c;
        // Feature leaves the closing bracket unread, so extra tokens after a valid feature are
        // noticed here and the attempt is undone.
        if (Feature(out) && fTok.Next().kind == TToken::kClose)
            return true;
        // Anything else in brackets is a general enclosed condition.
        fTok.c = start;
        // The cursor is back just after the opening bracket, the position Rest expects, so the
        // whole bracket is skipped whatever Feature had consumed.
        fTok.Rest();
        out = tUnknown;
        return true;
    }

    // Takes a keyword or a number with an optional ratio tail. A function such as calc() or an
    // unlisted unit fails, and InParens then treats the bracket as unknown.
    bool ReadValue(TFeatureValue &v) {
        const TToken t = fTok.Next();
        if (t.kind == TToken::kIdent) {
            v.keyword = t.text;
            return true;
        }
        if (t.kind != TToken::kNumber)
            return false;
        v.number = Canonical(t);
        return v.number && RatioTail(*v.number);
    }

    /// The "/9" of a ratio "16/9" after its first number, if it follows.
    bool RatioTail(double &number) {
        const TToken slash = fTok.Peek();
        if (slash.kind != TToken::kDelim || slash.text != "/")
            return true;
        fTok.Next();
        const TToken d = fTok.Next();
        if (d.kind != TToken::kNumber || !d.text.empty())
            return false;
        // A zero divisor gives infinity instead of a division by zero, so "16/0" is larger than
        // any finite ratio.
        number = d.number == 0 ? INFINITY : number / d.number;
        return true;
    }

    static bool Compare(double a, const std::string &op, double b) {
        if (op == "<")
            return a < b;
        if (op == "<=")
            return a <= b;
        if (op == ">")
            return a > b;
        if (op == ">=")
            return a >= b;
        // Equality allows a small difference because ratios and unit conversions are rounded: 1920
        // / 1080 and 16 / 9 should compare equal. An unexpected operator compares as false.
        return op == "=" && std::fabs(a - b) < 1e-9;
    }
    // Turns the operator around for a value written on the left: "400px <= width" is evaluated as
    // width >= 400. The "=" of "<=" or ">=" is kept by the substr.
    static std::string Flipped(const std::string &op) {
        if (op[0] == '<')
            return ">" + op.substr(1);
        if (op[0] == '>')
            return "<" + op.substr(1);
        return op;
    }

    bool Feature(TTruth &out) {
        TToken t = fTok.Next();
        if (t.kind == TToken::kIdent) {
            const std::string name = t.text;
            t = fTok.Peek();
            if (t.kind == TToken::kClose) {
                // A name alone asks whether the feature is present at all, which Evaluate
                // recognises by the null value.
                out = Evaluate(name, "", nullptr);
                return true;
            }
            fTok.Next();
            TFeatureValue v;
            if (t.kind == TToken::kColon) {
                if (!ReadValue(v))
                    return false;
                std::string base = name, op = "=";
                // The prefix becomes an operator: "min-width: 600px" is evaluated as width >= 600
                // and "max-width: 600px" as width <= 600, so both bounds are inclusive.
                if (name.rfind("min-", 0) == 0)
                    base = name.substr(4), op = ">=";
                else if (name.rfind("max-", 0) == 0)
                    base = name.substr(4), op = "<=";
                out = Evaluate(base, op, &v);
                return true;
            }
            if (t.kind != TToken::kDelim || (t.text[0] != '<' && t.text[0] != '>' && t.text != "="))
                return false;
            if (!ReadValue(v))
                return false;
            out = Evaluate(name, t.text, &v);
            return true;
        }
        // "value op name" or "value op name op value".
        return RangeFromValue(t, out);
    }

    // For "400px <= width <= 700px" the first half becomes width >= 400 and the second is used as
    // written. With a width of 500 both hold; with 800 the second fails and And gives false.
    bool RangeFromValue(const TToken &firstTok, TTruth &out) {
        if (firstTok.kind != TToken::kNumber)
            return false;
        TFeatureValue left;
        left.number = Canonical(firstTok);
        if (!left.number || !RatioTail(*left.number))
            return false;
        const TToken op1 = fTok.Next();
        if (op1.kind != TToken::kDelim)
            return false;
        const TToken name = fTok.Next();
        if (name.kind != TToken::kIdent)
            return false;
        out = Evaluate(name.text, Flipped(op1.text), &left);
        const TToken op2 = fTok.Peek();
        if (op2.kind == TToken::kDelim) {
            fTok.Next();
            TFeatureValue right;
            if (!ReadValue(right))
                return false;
            out = And(out, Evaluate(name.text, op2.text, &right));
        }
        return true;
    }

    /// The feature `name` compared with `v` by `op` ("" with no value: the
    /// boolean context).
    TTruth Evaluate(const std::string &name, const std::string &op, const TFeatureValue *v) const {
        const double w = fMedia.width, h = fMedia.height;
        // Features with numbers.
        static constexpr std::string_view kLengths[] = {"width", "height", "device-width",
                                                        "device-height"};
        // Stays empty unless the name is one of the numeric features, and so also serves as the
        // switch to the keyword table. The device sizes are the document's own width and height.
        std::optional<double> actual;
        for (std::string_view n : kLengths)
            if (n == name)
                actual = name.find("width") != std::string::npos ? w : h;
        if (name == "aspect-ratio" || name == "device-aspect-ratio")
            actual = h > 0 ? w / h : INFINITY;
        else if (name == "resolution")
            actual = 1;
        else if (name == "color")
            actual = 8;
        else if (name == "color-index" || name == "monochrome" || name == "grid")
            actual = 0;
        if (actual) {
            // In the boolean context a numeric feature is true when it is not zero, so "(color)"
            // holds and "(monochrome)" does not.
            if (!v)
                return *actual != 0 ? tTrue : tFalse;
            if (!v->number)
                return tUnknown;
            return Compare(*actual, op, *v->number) ? tTrue : tFalse;
        }
        // Features with keywords: the value of a desktop screen showing a
        // picture, and what counts as false in a boolean context.
        static constexpr struct {
            std::string_view name, value, none;
        } kKeywords[] = {
            {"orientation", "", ""},
            {"prefers-color-scheme", "light", ""},
            {"prefers-reduced-motion", "no-preference", "no-preference"},
            {"prefers-reduced-transparency", "no-preference", "no-preference"},
            {"prefers-reduced-data", "no-preference", "no-preference"},
            {"prefers-contrast", "no-preference", "no-preference"},
            {"forced-colors", "none", "none"},
            {"inverted-colors", "none", "none"},
            {"hover", "hover", "none"},
            {"any-hover", "hover", "none"},
            {"pointer", "fine", "none"},
            {"any-pointer", "fine", "none"},
            {"update", "fast", "none"},
            {"scripting", "none", "none"},
            {"display-mode", "browser", ""},
            {"color-gamut", "srgb", ""},
            {"dynamic-range", "standard", ""},
            {"video-dynamic-range", "standard", ""},
            {"overflow-block", "scroll", "none"},
            {"overflow-inline", "scroll", "none"},
        };
        for (const auto &k : kKeywords) {
            if (k.name != name)
                continue;
            std::string value(k.value);
            // Orientation follows from the document's size, and a square counts as portrait.
            if (name == "orientation")
                value = h >= w ? "portrait" : "landscape";
            if (!v)
                return value != k.none ? tTrue : tFalse;
            // Keywords have no order, so a min- or max- prefix or a range operator gives unknown,
            // as does a number in place of a keyword.
            if (op != "=" || v->keyword.empty())
                return tUnknown;
            return v->keyword == value ? tTrue : tFalse;
        }
        return tUnknown;
    }

    TTokens fTok;
    const TMediaContext &fMedia;
};

} // namespace

// True as soon as one query of the comma-separated list is true; an unknown result does not count
// as a match. An empty list matches, which is how an @import or a style element without a media
// list applies everywhere.
bool MediaQueryListMatches(std::string_view text, const TMediaContext &media) {
    if (TrimmedView(text).empty())
        return true;
    TMediaEvaluator eval(text, media);
    for (;;) {
        TTruth t = tFalse;
        const bool read = eval.Query(t);
        if (read && t == tTrue)
            return true;
        // A query that does not read is "not all"; go on after its comma.
        if (read) {
            // Query has only peeked at what ended it. Consuming it here either moves past the
            // comma or shows that the list is finished without a match.
            if (eval.Tokens().Next().kind != TToken::kComma)
                return false;
        } else if (!eval.SkipToNextQuery()) {
            return false;
        }
    }
}

namespace {

/// One condition of @supports in brackets or "not", "and", "or".
bool SupportsIn(TTokens &tok, bool &ok);

// Returns whether the text could be read and puts the answer in `ok`. It calls SupportsIn for each
// bracket, which calls back here for nested conditions.
bool SupportsCondition(TTokens &tok, bool &ok) {
    TToken t = tok.Peek();
    if (t.kind == TToken::kIdent && t.text == "not") {
        tok.Next();
        bool inner = false;
        if (!SupportsIn(tok, inner))
            return false;
        ok = !inner;
        return true;
    }
    if (!SupportsIn(tok, ok))
        return false;
    std::string joiner;
    for (;;) {
        t = tok.Peek();
        if (t.kind != TToken::kIdent || (t.text != "and" && t.text != "or"))
            return true;
        if (!joiner.empty() && joiner != t.text)
            return false;
        joiner = t.text;
        tok.Next();
        bool next = false;
        if (!SupportsIn(tok, next))
            return false;
        // `next` has been read before this line, so the short-circuit of && and || skips no text.
        ok = joiner == "and" ? ok && next : ok || next;
    }
}

bool SupportsIn(TTokens &tok, bool &ok) {
    const TToken t = tok.Next();
    if (t.kind == TToken::kFunction) {
        const std::string_view arg = tok.Rest();
        TSelectorList list;
        // A selector() test holds if the selector parser accepts its argument; the parsed list is
        // discarded. Other functions read as false, not unknown, so "not" in front of one gives
        // true.
        ok = t.text == "selector" && ParseSelectorList(arg, list);
        return true;
    }
    if (t.kind != TToken::kOpen)
        return false;
    const TToken first = tok.Peek();
    if (first.kind == TToken::kOpen || (first.kind == TToken::kIdent && first.text == "not")) {
        if (!SupportsCondition(tok, ok))
            return false;
        return tok.Next().kind == TToken::kClose;
    }
    // "(property: value)"
    const TToken name = tok.Next();
    const TToken colon = tok.Next();
    // Rest follows nested brackets, so a value such as "rgb(0, 0, 0)" is taken whole and the
    // closing bracket of the test is consumed with it.
    const std::string_view value = tok.Rest();
    // Any property name that does not start with "-" counts as supported if some value follows:
    // "(display: grid)" holds, "(--x: 1)" does not. Neither the name nor the value is looked up.
    ok = name.kind == TToken::kIdent && colon.kind == TToken::kColon && !name.text.empty() &&
         name.text[0] != '-' && !TrimmedView(value).empty();
    return true;
}

} // namespace

bool SupportsConditionMatches(std::string_view text) {
    TTokens tok(text);
    bool ok = false;
    // The order matters: SupportsCondition sets `ok` and moves the cursor before the other two are
    // tested. Text left over after the condition makes the result false, and so does an empty
    // condition, unlike an empty media list.
    return SupportsCondition(tok, ok) && tok.Next().kind == TToken::kEnd && ok;
}

} // namespace vexa::css
