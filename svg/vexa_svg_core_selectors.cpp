// Selectors: the reader of selector lists and the matcher over the XML tree.
#include "svg/vexa_svg_core_selectors.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "raster/vexa_chars.h"
#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_names.h"

namespace vexa::css {

namespace {

// Turns selector text into lists of compounds joined by combinators, then answers whether a given
// element of an XML tree matches one of them. Parsing recurses through nested arguments such as
// :is(...) and gives each compound a slot number. Matching needs the tree first flattened into an
// array of nodes holding parent, sibling and position numbers. BeginRule must then be called with
// a rule's slot count before its selectors are asked about, because it sizes and clears the memo
// indexed by element and slot. Steps are charged against a budget, and once that is spent the
// answers become false.
const uint32_t hClass = NameId("class");
const uint32_t hId = NameId("id");
const uint32_t hTspan = NameId("tspan");
const uint32_t hLang = NameId("lang");
const uint32_t hXmlLang = NameId("xml:lang");

/// Pseudo-class arguments nested deeper than this make a selector invalid.
constexpr int kMaxSelectorNesting = 8;

// Plain char may be signed, so bytes from 0x80 up would compare as negative; the tests against
// 0x80 and 32 rely on this cast.
inline uint8_t U8(char c) {
    return static_cast<uint8_t>(c);
}
// Bytes from 0x80 up are accepted whole, so UTF-8 names pass without decoding. The backslash
// counts because an escape may begin a name.
inline bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || U8(c) >= 0x80 ||
           c == '\\';
}
inline bool IsIdentChar(char c) {
    return IsIdentStart(c) || c == '-' || (c >= '0' && c <= '9');
}

/// An identifier with its escapes resolved ("\31 a", "\:"); false when none
/// starts at c. "-" may start one ("-webkit-x", "--x").
bool ReadIdent(const char *&c, const char *end, std::string &out) {
    out.clear();
    const char *s = c;
    if (c < end && *c == '-')
        ++c;
    // Two leading hyphens are enough for a name by themselves; after one hyphen or none, an
    // identifier start has to follow. On that failure c goes back to where it was, so the caller
    // can try something else there.
    if (c < end && *c == '-')
        ++c;
    else if (c >= end || !IsIdentStart(*c)) {
        c = s;
        return false;
    }
    out.assign(s, c);
    while (c < end && IsIdentChar(*c)) {
        if (*c != '\\') {
            out.push_back(*c++);
            continue;
        }
        ++c;
        if (c >= end)
            break;
        // Up to six hex digits form a code point, and one blank after them is swallowed as a
        // terminator. In "\31 a" the digits give 0x31, the blank is dropped, and the result is
        // "1a"; without the blank the "a" would be read as a third digit.
        if (HexDigitValue(*c) >= 0) {
            uint32_t cp = 0;
            for (int n = 0; n < 6 && c < end && HexDigitValue(*c) >= 0; ++n)
                cp = cp * 16 + uint32_t(HexDigitValue(*c++));
            if (c < end && U8(*c) <= 32)
                ++c;
            // Zero and values past the Unicode range become U+FFFD.
            AppendUtf8(out, cp == 0 || cp > 0x10FFFF ? 0xFFFD : cp);
        } else {
            // Other escaped bytes are kept literally. For a multi-byte character this copies the
            // lead byte, and the loop then takes the rest as ordinary identifier bytes.
            out.push_back(*c++);
        }
    }
    // A backslash at the very end adds nothing, so the result can still be empty or a lone hyphen
    // here.
    return out != "-" && out != "";
}

/// The text inside the brackets that start at c (after "("), up to the
/// matching ")"; c ends after it. False when it is not closed.
bool ReadArgument(const char *&c, const char *end, std::string_view &arg) {
    // ClosingBracket returns end when nothing closes the bracket, and c is then left unmoved.
    const char *close = ClosingBracket(c, end, '(', ')');
    if (close >= end)
        return false;
    arg = std::string_view(c, size_t(close - c));
    c = close + 1;
    return true;
}

// Reads name, operator, value and case flag up to and including "]". On failure sel may be half
// filled and c may have moved, so the caller has to drop the whole selector.
bool ReadAttrSel(const char *&c, const char *end, TAttrSel &sel) {
    // c is after "[".
    SkipBlanks(c, end);
    // A "*|" or "|" before the name is stepped over, and the name is then looked up by itself.
    if (MatchesPrefix(c, end, "*|"))
        c += 2;
    else if (c < end && *c == '|')
        ++c;
    const char *s = c;
    while (c < end && (IsIdentChar(*c) || *c == ':'))
        ++c;
    if (c == s)
        return false;
    std::string_view name(s, size_t(c - s));
    if (MatchesPrefix(name.data(), name.data() + name.size(), "xml:"))
        name.remove_prefix(4);
    sel.nameHash = NameId(name);
    SkipBlanks(c, end);
    if (c >= end)
        return false;
    if (*c == ']') {
        ++c;
        sel.op = aoExists;
        return true;
    }
    // The first byte of the operator picks the entry. All but "=" must be followed by "=", so "~="
    // passes and a bare "~" fails.
    static constexpr struct {
        char ch;
        TAttrOp op;
    } kOps[] = {{'=', aoEquals}, {'~', aoIncludes}, {'|', aoDashMatch},
                {'^', aoPrefix}, {'$', aoSuffix},   {'*', aoSubstring}};
    const auto op =
        std::find_if(std::begin(kOps), std::end(kOps), [&](const auto &o) { return o.ch == *c; });
    if (op == std::end(kOps))
        return false;
    sel.op = op->op;
    if (sel.op != aoEquals) {
        if (c + 1 >= end || c[1] != '=')
            return false;
        ++c;
    }
    ++c;
    SkipBlanks(c, end);
    if (c >= end)
        return false;
    if (*c == '"' || *c == '\'') {
        const char q = *c++;
        sel.value.clear();
        while (c < end && *c != q) {
            // The byte after a backslash is taken as it stands, so an escaped quote does not end
            // the string.
            if (*c == '\\' && c + 1 < end)
                ++c;
            sel.value.push_back(*c++);
        }
        if (c >= end)
            return false;
        ++c;
    } else if (!ReadIdent(c, end, sel.value)) {
        return false;
    }
    SkipBlanks(c, end);
    // A trailing letter sets how the value is compared: "i" ignores ASCII case, "s" keeps it
    // exact. In [a=b i] the unquoted value stops at the blank, which leaves the letter to be read
    // here.
    if (c < end && (*c == 'i' || *c == 'I' || *c == 's' || *c == 'S')) {
        sel.ignoreCase = AsciiLower(*c) == 'i';
        ++c;
        SkipBlanks(c, end);
    }
    if (c >= end || *c != ']')
        return false;
    ++c;
    return true;
}

/// Reads "an+b" ("odd", "even", "3", "-n+2", "2n - 1") from the start of
/// text; rest is what follows it.
bool ParseAnB(std::string_view text, int64_t &a, int64_t &b, std::string_view &rest) {
    const char *c = text.data();
    const char *end = c + text.size();
    SkipBlanks(c, end);
    // Takes the keyword only when no identifier byte follows, so "oddly" is not read as "odd".
    auto word = [&](std::string_view w) {
        if (!MatchesPrefix(c, end, w) || (c + w.size() < end && IsIdentChar(c[w.size()])))
            return false;
        c += w.size();
        return true;
    };
    // Accumulation stops once the value reaches 2^40, which keeps it below about 1.1e13, far from
    // overflowing 64 bits even after the later subtraction. Remaining digits are still consumed so
    // that they are not mistaken for trailing text. The result tells whether there was a digit at
    // all.
    auto digits = [&](int64_t &v) {
        const char *s = c;
        v = 0;
        while (c < end && *c >= '0' && *c <= '9' && v < (int64_t(1) << 40))
            v = v * 10 + (*c++ - '0');
        while (c < end && *c >= '0' && *c <= '9')
            ++c;
        return c > s;
    };
    if (word("odd")) {
        a = 2, b = 1;
    } else if (word("even")) {
        a = 2, b = 0;
    } else {
        int sign = 1;
        if (c < end && (*c == '+' || *c == '-'))
            sign = *c++ == '-' ? -1 : 1;
        int64_t n = 0;
        const bool hasDigits = digits(n);
        if (c < end && AsciiLower(*c) == 'n') {
            ++c;
            // A missing number before "n" means 1, so "-n+2" gives a = -1 and b = 2, which selects
            // positions 1 and 2.
            a = sign * (hasDigits ? n : 1);
            b = 0;
            // The blanks after "n" are given back when no sign follows. In "2n of .a" c would
            // otherwise stand on the "o", and the identifier check below would reject the text.
            const char *before = c;
            SkipBlanks(c, end);
            if (c < end && (*c == '+' || *c == '-')) {
                const int bsign = *c++ == '-' ? -1 : 1;
                SkipBlanks(c, end);
                int64_t v = 0;
                if (!digits(v))
                    return false;
                b = bsign * v;
            } else {
                c = before;
            }
        } else {
            if (!hasDigits)
                return false;
            a = 0;
            b = sign * n;
        }
        // Rejects text glued to the formula, such as "2nx" or "3of".
        if (c < end && IsIdentChar(*c))
            return false;
    }
    rest = std::string_view(c, size_t(end - c));
    return true;
}

// Counts of ids (a), of classes, attributes and pseudo-classes (b), and of tags and
// pseudo-elements (c).
struct TSpecificity {
    uint32_t a = 0, b = 0, c = 0;
    uint32_t Packed() const {
        // Each count gets one byte, with ids highest, so comparing two packed values as integers
        // compares ids first, then classes, then tags. "#a.b g" packs to 0x010101. Clamping to 255
        // keeps 256 classes from carrying into the id byte.
        return std::min(a, 255u) << 16 | std::min(b, 255u) << 8 | std::min(c, 255u);
    }
    static TSpecificity Unpack(uint32_t v) { return {v >> 16 & 255, v >> 8 & 255, v & 255}; }
    void Add(const TSpecificity &o) {
        a += o.a;
        b += o.b;
        c += o.c;
    }
};

// Recursive descent over one selector list. Nested lists go through the same object, so their
// compounds draw from the same slot counter and no two share a memo column.
class TSelectorParser {
public:
    explicit TSelectorParser(uint32_t &slots) : fSlots(slots) {}

    /// A list of complex selectors; with `forgiving` (:is, :where) invalid
    /// ones are left out instead of making the list invalid.
    bool List(std::string_view text, std::vector<TComplex> &out, int depth, bool forgiving) {
        // Too deep a list fails even when it is forgiving. That invalidates the selector holding
        // it, which an enclosing forgiving list may in turn drop.
        if (depth > kMaxSelectorNesting)
            return false;
        for (std::string_view part : SplitList(text)) {
            TComplex sel;
            // An empty part, as in "a,,b", is invalid too: it fails a strict list and is skipped
            // in a forgiving one. Slots taken by a dropped selector are not given back, so slot
            // numbers may have gaps.
            if (Complex(TrimmedView(part), sel, depth))
                out.push_back(std::move(sel));
            else if (!forgiving)
                return false;
        }
        // A forgiving list may end up empty; ":is()" is then valid and matches no element.
        return forgiving || !out.empty();
    }

private:
    // Splits on commas outside quotes, brackets and escapes: "a,:is(b,c)" gives "a" and
    // ":is(b,c)". There is at least one part, even for empty text. The views point into the text
    // passed in, so they must not outlive it.
    static std::vector<std::string_view> SplitList(std::string_view text) {
        std::vector<std::string_view> out;
        size_t start = 0;
        int depth = 0;
        char quote = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char ch = text[i];
            if (quote) {
                if (ch == '\\')
                    ++i;
                else if (ch == quote)
                    quote = 0;
            } else if (ch == '\\') {
                ++i;
            } else if (ch == '"' || ch == '\'') {
                quote = ch;
            } else if (ch == '[' || ch == '(') {
                ++depth;
            } else if (ch == ']' || ch == ')') {
                --depth;
            } else if (ch == ',' && depth == 0) {
                out.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        out.push_back(text.substr(start));
        return out;
    }

    // A list weighs as much as its heaviest member, whichever member later matches. An empty list
    // weighs zero.
    static uint32_t MostSpecific(const std::vector<TComplex> &list) {
        uint32_t best = 0;
        for (const TComplex &s : list)
            best = std::max(best, s.specificity);
        return best;
    }

    // Fills parts from left to right, with combs[i] standing between parts[i] and parts[i + 1], so
    // there is one combinator fewer than parts. "g > .a text" gives three parts and the
    // combinators ">" and " ". A trailing ">" fails, because the next compound then finds no text.
    bool Complex(std::string_view text, TComplex &out, int depth) {
        const char *c = text.data();
        const char *end = c + text.size();
        TSpecificity spec;
        if (c >= end)
            return false;
        for (;;) {
            TCompound comp;
            if (!Compound(c, end, comp, spec, depth))
                return false;
            out.parts.push_back(std::move(comp));
            const char *before = c;
            SkipBlanksAndComments(c, end);
            if (c >= end)
                break;
            // Skipped blanks mean the descendant combinator unless an explicit sign follows them.
            // Blanks at the end of the text have already left the loop.
            char comb = ' ';
            if (*c == '>' || *c == '+' || *c == '~') {
                comb = *c++;
                SkipBlanksAndComments(c, end);
            } else if (c == before) {
                return false; // a byte no compound can hold
            }
            out.combs.push_back(comb);
        }
        out.specificity = spec.Packed();
        return true;
    }

    // Reads an optional tag or "*", then ids, classes, attributes and pseudo-classes until a byte
    // that starts none of them. The result is false when nothing was read, so a combinator cannot
    // stand next to nothing.
    bool Compound(const char *&c, const char *end, TCompound &comp, TSpecificity &spec, int depth) {
        comp.slot = fSlots++;
        bool any = false;
        std::string word;
        if (MatchesPrefix(c, end, "*|"))
            c += 2; // any namespace
        if (c < end && *c == '*') {
            ++c;
            any = true;
        } else if (ReadIdent(c, end, word)) {
            // A hash of zero means any tag to the matcher, so "*" stores nothing and adds no
            // weight.
            comp.tagHash = NameId(word);
            ++spec.c;
            any = true;
        }
        if (c < end && *c == '|')
            return false; // namespace prefixes are not declared
        while (c < end) {
            const char ch = *c;
            if (ch == '#') {
                ++c;
                if (!ReadIdent(c, end, word))
                    return false;
                comp.ids.push_back(word);
                ++spec.a;
            } else if (ch == '.') {
                ++c;
                if (!ReadIdent(c, end, word))
                    return false;
                // Classes are lowered here and compared without ASCII case, while ids above are
                // kept as written and compared exactly.
                comp.classes.push_back(AsciiLowerCopy(word));
                ++spec.b;
            } else if (ch == '[') {
                ++c;
                TAttrSel sel;
                if (!ReadAttrSel(c, end, sel))
                    return false;
                comp.attrs.push_back(std::move(sel));
                ++spec.b;
            } else if (ch == ':') {
                ++c;
                if (!Pseudo(c, end, comp, spec, depth))
                    return false;
            } else {
                break;
            }
            any = true;
        }
        return any;
    }

    // Called after the first colon. Names it knows either set flags, add position tests or are
    // accepted without a test; an unknown name invalidates the whole selector.
    bool Pseudo(const char *&c, const char *end, TCompound &comp, TSpecificity &spec, int depth) {
        std::string name;
        if (c < end && *c == ':') {
            // A pseudo-element: it stands for no element of the tree.
            ++c;
            if (!ReadIdent(c, end, name))
                return false;
            std::string_view arg;
            // The argument, as in "::part(x)", is read to move c past it and then ignored.
            if (c < end && *c == '(' && !ReadArgument(++c, end, arg))
                return false;
            static constexpr std::string_view kKnown[] = {"before",
                                                          "after",
                                                          "first-line",
                                                          "first-letter",
                                                          "selection",
                                                          "marker",
                                                          "placeholder",
                                                          "backdrop",
                                                          "cue",
                                                          "part",
                                                          "slotted",
                                                          "highlight",
                                                          "file-selector-button",
                                                          "grammar-error",
                                                          "spelling-error",
                                                          "target-text"};
            // Known but unmatched differs from unknown: "a, b::before" stays valid and still
            // selects "a", while an unlisted name makes the entire strict list fail.
            const std::string lower = AsciiLowerCopy(name);
            if (std::find(std::begin(kKnown), std::end(kKnown), lower) == std::end(kKnown) &&
                lower.rfind("-webkit-", 0) != 0)
                return false;
            comp.flags |= pfNever;
            ++spec.c;
            return true;
        }
        if (!ReadIdent(c, end, name))
            return false;
        const std::string lower = AsciiLowerCopy(name);
        if (c < end && *c == '(') {
            std::string_view arg;
            if (!ReadArgument(++c, end, arg))
                return false;
            return Function(lower, arg, comp, spec, depth);
        }
        // States that no element is taken to be in. They parse normally and fail the compound at
        // match time, so ":not(:hover)" matches every element.
        static constexpr std::string_view kNever[] = {"hover",
                                                      "active",
                                                      "focus",
                                                      "focus-visible",
                                                      "focus-within",
                                                      "visited",
                                                      "target",
                                                      "target-within",
                                                      "checked",
                                                      "indeterminate",
                                                      "default",
                                                      "valid",
                                                      "invalid",
                                                      "in-range",
                                                      "out-of-range",
                                                      "required",
                                                      "optional",
                                                      "read-write",
                                                      "placeholder-shown",
                                                      "autofill",
                                                      "fullscreen",
                                                      "modal",
                                                      "picture-in-picture",
                                                      "playing",
                                                      "paused",
                                                      "enabled",
                                                      "disabled",
                                                      "user-invalid",
                                                      "user-valid",
                                                      "popover-open",
                                                      "current",
                                                      "past",
                                                      "future",
                                                      "blank",
                                                      "open",
                                                      "closed",
                                                      "link",
                                                      "any-link"};
        // Legacy pseudo-elements written with one colon.
        static constexpr std::string_view kOldElements[] = {"before", "after", "first-line",
                                                            "first-letter"};
        // Tested before the class count is raised, because these weigh as much as a tag and not as
        // a pseudo-class.
        if (std::find(std::begin(kOldElements), std::end(kOldElements), lower) !=
            std::end(kOldElements)) {
            comp.flags |= pfNever;
            ++spec.c;
            return true;
        }
        ++spec.b;
        if (std::find(std::begin(kNever), std::end(kNever), lower) != std::end(kNever)) {
            comp.flags |= pfNever;
        } else if (lower == "root" || lower == "scope") {
            // Both names test for an element without a parent.
            comp.flags |= pfRoot;
        } else if (lower == "empty") {
            comp.flags |= pfEmpty;
        } else if (lower == "defined" || lower == "read-only") {
            // every element of a static picture
        } else {
            static constexpr struct {
                std::string_view name;
                bool first, last, ofType;
            } kPositions[] = {
                {"first-child", true, false, false}, {"last-child", false, true, false},
                {"only-child", true, true, false},   {"first-of-type", true, false, true},
                {"last-of-type", false, true, true}, {"only-of-type", true, true, true}};
            const auto pos = std::find_if(std::begin(kPositions), std::end(kPositions),
                                          [&](const auto &p) { return p.name == lower; });
            if (pos == std::end(kPositions))
                return false;
            // Position names become nth tests with a = 0 and b = 1, that is, position 1 from the
            // chosen end. "only-child" adds two tests, and both hold only when the element is
            // first from the front and first from the back.
            for (bool fromEnd : {false, true})
                if (fromEnd ? pos->last : pos->first) {
                    TNth nth;
                    nth.a = 0;
                    nth.b = 1;
                    nth.ofType = pos->ofType;
                    nth.fromEnd = fromEnd;
                    comp.nths.push_back(std::move(nth));
                }
        }
        return true;
    }

    // Handles pseudo-classes with an argument; arg excludes the brackets. An unknown name or a
    // malformed argument makes the selector invalid.
    bool Function(const std::string &name, std::string_view arg, TCompound &comp,
                  TSpecificity &spec, int depth) {
        if (name == "not" || name == "is" || name == "where" || name == "matches" ||
            name == "-webkit-any") {
            const bool isNot = name == "not";
            std::vector<TComplex> list;
            // Only :not is strict: one bad member invalidates it, while the other forms drop bad
            // members.
            if (!List(arg, list, depth + 1, !isNot))
                return false;
            // :where adds no weight; the others add that of their heaviest member.
            if (name != "where")
                spec.Add(TSpecificity::Unpack(MostSpecific(list)));
            (isNot ? comp.nots : comp.ises).push_back(std::move(list));
            return true;
        }
        if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
            name == "nth-last-of-type") {
            TNth nth;
            std::string_view rest;
            if (!ParseAnB(arg, nth.a, nth.b, rest))
                return false;
            nth.ofType = name.find("of-type") != std::string::npos;
            nth.fromEnd = name.find("last") != std::string::npos;
            const char *c = rest.data();
            const char *end = c + rest.size();
            SkipBlanks(c, end);
            if (c < end) {
                // "of S" (only for the child forms)
                if (nth.ofType || !MatchesPrefix(c, end, "of") || c + 2 >= end || U8(c[2]) > 32)
                    return false;
                if (!List(std::string_view(c + 3, size_t(end - c - 3)), nth.of, depth + 1, false))
                    return false;
                // The weight is the heaviest member of the nested list plus one for the
                // pseudo-class itself.
                spec.Add(TSpecificity::Unpack(MostSpecific(nth.of)));
            }
            ++spec.b;
            comp.nths.push_back(std::move(nth));
            return true;
        }
        if (name == "lang") {
            ++spec.b;
            for (const std::string &range : SplitOnCommas(arg)) {
                std::string_view r = TrimmedView(range);
                if (r.size() >= 2 && (r.front() == '"' || r.front() == '\''))
                    r = r.substr(1, r.size() - 2);
                if (r.empty())
                    return false;
                // Lowered once here, since the matcher compares against a lowered language value.
                comp.langs.push_back(AsciiLowerCopy(r));
            }
            return !comp.langs.empty();
        }
        if (name == "dir") {
            ++spec.b;
            const std::string_view d = TrimmedView(arg);
            if (SameIgnoringAsciiCase(d, "rtl"))
                comp.flags |= pfNever; // documents are read left to right
            // "ltr" sets no flag and so restricts nothing; values other than the two are invalid.
            return SameIgnoringAsciiCase(d, "ltr") || SameIgnoringAsciiCase(d, "rtl");
        }
        return false;
    }

    // Refers to the counter inside the list being filled, so its final value is the slot count
    // BeginRule needs. That list must outlive the parser.
    uint32_t &fSlots;
};

// Splits at bytes up to 32 and compares whole words, so "ab" is not found in "abc ab-c".
bool WordListContains(std::string_view list, std::string_view word, bool ignoreCase) {
    const char *c = list.data();
    const char *end = c + list.size();
    while (c < end) {
        while (c < end && U8(*c) <= 32)
            ++c;
        const char *s = c;
        while (c < end && U8(*c) > 32)
            ++c;
        const std::string_view w(s, size_t(c - s));
        if (!w.empty() && (ignoreCase ? SameIgnoringAsciiCase(w, word) : w == word))
            return true;
    }
    return false;
}

bool AttrMatches(const TAttrSel &sel, std::string_view v) {
    const bool ic = sel.ignoreCase;
    const std::string_view want = sel.value;
    auto eq = [ic](std::string_view x, std::string_view y) {
        return ic ? SameIgnoringAsciiCase(x, y) : x == y;
    };
    switch (sel.op) {
    case aoExists:
        return true;
    case aoEquals:
        return eq(v, want);
    case aoIncludes:
        // A wanted value that is empty or contains a blank can never equal a single word.
        return !want.empty() && want.find_first_of(" \t\r\n\f") == std::string_view::npos &&
               WordListContains(v, want, ic);
    case aoDashMatch:
        // Matches the value itself or the value followed by a hyphen: "en" accepts "en" and
        // "en-US" but not "english".
        return eq(v, want) || (v.size() > want.size() && v[want.size()] == '-' &&
                               eq(v.substr(0, want.size()), want));
    case aoPrefix:
        // An empty wanted value matches nothing here, nor for suffix and substring, although it
        // would be a part of any string.
        return !want.empty() && v.size() >= want.size() && eq(v.substr(0, want.size()), want);
    case aoSuffix:
        return !want.empty() && v.size() >= want.size() &&
               eq(v.substr(v.size() - want.size()), want);
    case aoSubstring:
        if (want.empty())
            return false;
        if (!ic)
            return v.find(want) != std::string_view::npos;
        return AsciiLowerCopy(v).find(AsciiLowerCopy(want)) != std::string::npos;
    }
    return false;
}

// Memo bits of one compound at one element.
constexpr uint8_t kMatchKnown = 1, kMatch = 2, kChainKnown = 4, kChain = 8;

} // namespace

// Starts at depth 1 because the opening bracket is already behind c. Brackets inside quotes,
// escapes and comments are not counted.
const char *ClosingBracket(const char *c, const char *end, char open, char close) {
    int depth = 1;
    while (c < end) {
        const char ch = *c;
        if (ch == '"' || ch == '\'') {
            ++c;
            // Leaves c on the closing quote, which the common step at the bottom of the loop
            // passes. The length check keeps a final backslash from stepping beyond end.
            while (c < end && *c != ch)
                c += (*c == '\\' && c + 1 < end) ? 2 : 1;
        } else if (ch == '\\') {
            ++c;
        } else if (ch == '/' && c + 1 < end && c[1] == '*') {
            const size_t pos = std::string_view(c + 2, size_t(end - c - 2)).find("*/");
            c = pos == std::string_view::npos ? end : c + 3 + pos; // on the closing "/"
        } else if (ch == open) {
            ++depth;
        } else if (ch == close && --depth == 0) {
            return c;
        }
        if (c < end)
            ++c;
    }
    return end;
}

// All or nothing: a failure leaves an empty list with no half-read selectors. The reset at the
// start matters as well, since selectors are appended and slots are counted on from the current
// value.
bool ParseSelectorList(std::string_view text, TSelectorList &out) {
    out = {};
    TSelectorParser parser(out.slots);
    if (parser.List(TrimmedView(text), out.selectors, 0, false))
        return true;
    out = {};
    return false;
}

// ---------------------------------------------------------------------------
// TMatchTree
// ---------------------------------------------------------------------------

bool TMatchTree::IsTextRun(const TXmlEl &el) {
    // The reader keeps character data inside text elements as tspan
    // children of their own; a written tspan holds its text in such runs.
    return el.hash == hTspan && !el.text.empty() && el.attribs.empty() && el.childs.empty();
}

TMatchTree::TMatchTree(TXmlEl *root) {
    if (!root)
        return;
    // Pre-order, iteratively; each parent's element children are numbered
    // when the parent is reached.
    std::vector<std::pair<TXmlEl *, int32_t>> stack{{root, -1}};
    // Counts children per tag hash, for one parent at a time.
    std::unordered_map<uint32_t, uint32_t> typeCounts;
    std::vector<int32_t> children;
    while (!stack.empty()) {
        auto [el, self] = stack.back();
        stack.pop_back();
        if (self < 0) {
            self = int32_t(fNodes.size());
            // Only the root arrives unnumbered. It is entered as a lone child, without parent or
            // previous sibling.
            fNodes.push_back({el, -1, -1, 0, 1, 0, 1, el->childs.empty() && el->text.empty()});
        }
        children.clear();
        typeCounts.clear();
        // All children of one parent are appended in this single loop, so siblings occupy
        // consecutive entries; SiblingsMatching depends on that to step forward. Text runs get no
        // node and so do not shift positions.
        for (const auto &child : el->childs) {
            if (IsTextRun(*child))
                continue;
            TNode n;
            n.el = child.get();
            n.parent = self;
            n.prev = children.empty() ? -1 : children.back();
            n.index = uint32_t(children.size());
            // Takes the count so far as a zero-based index and raises it. For children rect, g,
            // rect the indexes are 0, 0, 1, and the map ends with 2 for rect and 1 for g.
            n.typeIndex = typeCounts[child->hash]++;
            // Looks at the raw children, so an element holding just a text run is not empty even
            // though the run has no node.
            n.empty = child->childs.empty() && child->text.empty();
            children.push_back(int32_t(fNodes.size()));
            fNodes.push_back(n);
        }
        // Totals are known only after all siblings were seen, hence a second pass.
        for (int32_t c : children) {
            TNode &n = fNodes[size_t(c)];
            n.count = uint32_t(children.size());
            n.typeCount = typeCounts[n.el->hash];
        }
        // Children are numbered already; their own children come after them
        // in the list, in the order the walk reaches them.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (!fNodes[size_t(*it)].el->childs.empty())
                stack.push_back({fNodes[size_t(*it)].el, *it});
    }
}

// ---------------------------------------------------------------------------
// TMatcher
// ---------------------------------------------------------------------------

void TMatcher::TFree::operator()(uint8_t *p) const {
    // The memo comes from calloc, so it has to be released with free.
    std::free(p);
}

TMatcher::TMatcher(const TMatchTree &tree, int64_t maxSteps) : fTree(tree), fMaxSteps(maxSteps) {}
TMatcher::~TMatcher() = default;

// Charges the budget and tells whether matching may go on. Callers that ignore the result rely on
// a later check of Exhausted.
bool TMatcher::Count(int64_t steps) {
    fSteps += steps;
    return !Exhausted();
}

// Clears just the memo bytes the previous rule wrote, so the cost follows the work done and not
// the full table of nodes times slots.
void TMatcher::BeginRule(uint32_t slots) {
    uint8_t *memo = fMemo.get();
    for (uint32_t i : fTouched)
        memo[i] = 0;
    fTouched.clear();
    // These counts are keyed by the address of a TNth, which another rule's selector could come to
    // occupy, so they must not survive a rule.
    fNthCounts.clear();
    fSlots = slots;
    const size_t need = fTree.Nodes().size() * size_t(slots);
    // The buffer only grows. A smaller rule reuses it, which works because the touched bytes were
    // zeroed above.
    if (need > fMemoSize) {
        // Zeroed lazily by the system: only the parts a rule touches cost.
        fMemo.reset(need <= (size_t(1) << 32) ? static_cast<uint8_t *>(std::calloc(need, 1))
                                              : nullptr);
        // After a refused or failed allocation the size is zero, and the budget is marked as spent
        // so that no lookup reaches the null memo.
        fMemoSize = fMemo ? need : 0;
        if (!fMemo)
            fSteps = fMaxSteps + 1; // too large a rule for this tree
    }
    Count(slots);
}

// One row of slots per element: with 3 slots, element 2 and slot 1 land at 2 * 3 + 1 = 7.
size_t TMatcher::Index(uint32_t slot, int32_t x) const {
    return size_t(x) * fSlots + slot;
}

// Bits are only added within a rule. An index is recorded when its byte first becomes nonzero, so
// it is listed once.
void TMatcher::Set(size_t i, uint8_t bits) {
    uint8_t &m = fMemo.get()[i];
    if (m == 0)
        fTouched.push_back(uint32_t(i)); // need <= 2^32 (BeginRule)
    m |= bits;
}

// True when one member matches, and false for an empty list. It is also false once the budget is
// spent, so callers that negate it must check for that.
bool TMatcher::ListMatches(const std::vector<TComplex> &list, int32_t x) {
    for (const TComplex &s : list)
        if (Matches(s, x))
            return true;
    return false;
}

// Works out the 1-based position of x among the siblings that count, then tests whether it equals
// a * n + b for some n from zero up.
bool TMatcher::NthMatches(const TNth &nth, int32_t x) {
    const auto &nodes = fTree.Nodes();
    const TMatchTree::TNode &n = nodes[size_t(x)];
    int64_t pos; // 1-based
    if (!nth.of.empty()) {
        // With "of S" the element itself has to match S before its position matters.
        if (!ListMatches(nth.of, x))
            return false;
        pos = 1 + SiblingsMatching(nth, x);
    } else if (nth.ofType) {
        pos = nth.fromEnd ? int64_t(n.typeCount) - n.typeIndex : int64_t(n.typeIndex) + 1;
    } else {
        // For the last of 5 children the index is 4: position 5 from the front, and 5 - 4 = 1 from
        // the end.
        pos = nth.fromEnd ? int64_t(n.count) - n.index : int64_t(n.index) + 1;
    }
    // Handled apart because the general test divides by a.
    if (nth.a == 0)
        return pos == nth.b;
    const int64_t d = pos - nth.b;
    // For 2n+1 at position 5, d is 4 and 4 / 2 = 2, so it matches. For -n+2 at position 3, d is 1
    // and 1 / -1 is negative, so it does not.
    return d % nth.a == 0 && d / nth.a >= 0;
}

int64_t TMatcher::SiblingsMatching(const TNth &nth, int32_t x) {
    // counts[y]: the siblings before y (after it, from the end) that match;
    // counts[next] = counts[y] + (y matches). The walk goes back to a
    // sibling already counted (or the first), then fills in forward, so
    // each sibling is counted once for the rule.
    const auto &nodes = fTree.Nodes();
    std::vector<int32_t> &counts = fNthCounts[&nth];
    if (counts.empty()) {
        // Here -1 marks an element not yet counted. Filling the array costs time in proportion to
        // the tree, so a share of it is charged.
        counts.assign(nodes.size(), -1);
        Count(int64_t(nodes.size() / 64));
    }
    auto before = [&](int32_t y) {
        const TMatchTree::TNode &n = nodes[size_t(y)];
        if (!nth.fromEnd)
            return n.prev;
        // Siblings stand next to each other in the list.
        return n.index + 1 < n.count ? y + 1 : -1;
    };
    std::vector<int32_t> walk;
    int32_t y = x;
    while (y >= 0 && counts[size_t(y)] < 0 && Count(1)) {
        walk.push_back(y);
        y = before(y);
    }
    // Reversed, so the sibling each count builds on is already known. With A, B, C where A and C
    // match, asking for C gives A = 0, B = 1, C = 1, and NthMatches makes C the second.
    for (auto it = walk.rbegin(); it != walk.rend() && !Exhausted(); ++it) {
        const int32_t b = before(*it);
        counts[size_t(*it)] = b < 0 ? 0 : counts[size_t(b)] + (ListMatches(nth.of, b) ? 1 : 0);
    }
    // The count may still be -1 if the budget ran out; zero then stands in, and callers notice the
    // exhaustion themselves.
    return std::max(counts[size_t(x)], 0);
}

// Tests one compound against one element without regard to combinators. Checks on the element
// itself come first, and those that walk siblings or nested lists come last.
bool TMatcher::CompoundMatches(const TCompound &comp, int32_t x) {
    const TMatchTree::TNode &n = fTree.Nodes()[size_t(x)];
    const TXmlEl *el = n.el;
    if (comp.tagHash != 0 && comp.tagHash != el->hash)
        return false;
    if (comp.flags != 0) {
        if (comp.flags & pfNever)
            return false;
        if ((comp.flags & pfRoot) && n.parent >= 0)
            return false;
        if ((comp.flags & pfEmpty) && !n.empty)
            return false;
    }
    if (!comp.ids.empty()) {
        const UTF8String *id = el->FindAttribValue(hId);
        if (!id)
            return false;
        // Every listed id must equal the attribute, so "#a#b" matches nothing.
        for (const auto &want : comp.ids)
            if (*id != want)
                return false;
    }
    if (!comp.classes.empty()) {
        const UTF8String *cls = el->FindAttribValue(hClass);
        if (!cls)
            return false;
        for (const auto &want : comp.classes)
            if (!WordListContains(*cls, want, true))
                return false;
    }
    for (const TAttrSel &sel : comp.attrs) {
        const UTF8String *v = el->FindAttribValue(sel.nameHash);
        if (!v || !AttrMatches(sel, *v))
            return false;
    }
    if (!comp.langs.empty()) {
        const UTF8String *lang = nullptr;
        // Takes the language from the nearest element, starting at x and going up, that has the
        // attribute; on the same element xml:lang wins over lang.
        for (int32_t y = x; y >= 0 && !lang; y = fTree.Nodes()[size_t(y)].parent) {
            Count(1);
            const TXmlEl *e = fTree.Nodes()[size_t(y)].el;
            lang = e->FindAttribValue(hXmlLang);
            if (!lang)
                lang = e->FindAttribValue(hLang);
        }
        if (!lang)
            return false;
        const std::string l = AsciiLowerCopy(*lang);
        // One matching range is enough. "en" accepts "en" and "en-us" but not "eng", and "*"
        // accepts any language once an attribute was found.
        if (std::none_of(comp.langs.begin(), comp.langs.end(), [&](const std::string &r) {
                return r == "*" || l == r ||
                       (l.size() > r.size() && l.compare(0, r.size(), r) == 0 &&
                        l[r.size()] == '-');
            }))
            return false;
    }
    for (const TNth &nth : comp.nths)
        if (!NthMatches(nth, x))
            return false;
    // Each :is or :where is a list of its own, and all of those lists must have a match.
    for (const auto &list : comp.ises)
        if (!ListMatches(list, x))
            return false;
    for (const auto &list : comp.nots)
        if (ListMatches(list, x))
            return false;
    // A nested question cut short by the budget answers false, which would let a :not succeed, so
    // a spent budget turns the result to false.
    return !Exhausted();
}

// The memo keeps two answers per compound and element. The match bits tell whether the selector up
// to that compound ends at the element. The chain bits tell whether it ends there or at a further
// element along the combinator. For "g rect" with many rects under one parent, the first walks up
// the tree, and the others read the chain answer at the parent.
bool TMatcher::Matches(const TComplex &s, int32_t x) {
    // An explicit stack instead of recursion: frame f asks whether
    // compound f.q matches element f.x, walking the elements its
    // combinator leads to (f.y, from f.start on) and asking the same of the
    // compound to the left.
    struct TFrame {
        uint32_t q;
        int32_t x;
        int32_t y = -2; // -2: not begun
        int32_t start = -1;
    };
    const auto &nodes = fTree.Nodes();
    const uint8_t *memo = fMemo.get();
    auto next = [&](char comb, int32_t y) {
        // Child and descendant lead to the parent, the two sibling combinators to the previous
        // sibling; -1 ends the walk.
        return comb == '>' || comb == ' ' ? nodes[size_t(y)].parent : nodes[size_t(y)].prev;
    };
    // Sets the chain answer of compound q on the elements from `from` up to
    // (not including) `to`.
    auto fillChain = [&](uint32_t q, char comb, int32_t from, int32_t to, bool v) {
        for (int32_t w = from; w != to && w >= 0; w = next(comb, w))
            Set(Index(s.parts[q].slot, w), kChainKnown | (v ? kChain : 0));
    };
    // Every question costs a step, also one answered before.
    if (!Count(1))
        return false;
    if (memo[Index(s.parts.back().slot, x)] & kMatchKnown)
        return memo[Index(s.parts.back().slot, x)] & kMatch;
    // Begins with the rightmost compound, the one that must match x itself.
    std::vector<TFrame> stack{{uint32_t(s.parts.size() - 1), x}};
    while (!stack.empty()) {
        // This reference dies when the stack is pushed to or popped, so each such step must be
        // followed by leaving the inner loop or going round the outer one.
        TFrame &f = stack.back();
        const size_t mi = Index(s.parts[f.q].slot, f.x);
        auto finish = [&](bool v) {
            Set(mi, kMatchKnown | (v ? kMatch : 0));
            stack.pop_back();
        };
        if (f.y == -2) {
            if (memo[mi] & kMatchKnown) {
                stack.pop_back();
                continue;
            }
            if (!Count(1))
                return false;
            // The compound's own tests may match nested selectors (with
            // stacks of their own).
            const bool own = CompoundMatches(s.parts[f.q], f.x);
            // Must come before finish: a false caused by the budget would otherwise be stored as a
            // real answer.
            if (Exhausted())
                return false;
            // The answer is final when the compound's own tests fail or nothing stands to its
            // left.
            if (!own || f.q == 0) {
                finish(own);
                continue;
            }
            // Both are set to the nearest candidate. y moves along the walk, while start stays so
            // that the elements passed can be filled in afterwards.
            f.y = f.start = next(s.combs[f.q - 1], f.x);
            if (f.y < 0) {
                finish(false);
                continue;
            }
        }
        const char comb = s.combs[f.q - 1];
        const bool chain = comb == ' ' || comb == '~';
        const uint32_t left = f.q - 1;
        for (;;) {
            const uint8_t my = memo[Index(s.parts[left].slot, f.y)];
            // None of the elements from start up to y matched, so the known answer at y holds for
            // all of them and is copied back.
            if (chain && (my & kChainKnown)) {
                const bool v = my & kChain;
                fillChain(left, comb, f.start, f.y, v);
                finish(v);
                break;
            }
            // Unknown, so the question is pushed and this frame waits. When it is on top again, y
            // is unchanged and the answer stands in the memo.
            if (!(my & kMatchKnown)) {
                stack.push_back({left, f.y});
                break;
            }
            if (my & kMatch) {
                // The range filled ends after f.y, so the matching element gets the chain answer
                // too. Elements beyond it stay open, since nothing was learned about them.
                if (chain)
                    fillChain(left, comb, f.start, next(comb, f.y), true);
                finish(true);
                break;
            }
            // ">" and "+" lead to a single candidate, so its failure settles the question.
            if (!chain) {
                finish(false);
                break;
            }
            if (!Count(1))
                return false;
            f.y = next(comb, f.y);
            if (f.y < 0) {
                // The walk ran out without a match, which makes the answer false for every element
                // it passed.
                fillChain(left, comb, f.start, -1, false);
                finish(false);
                break;
            }
        }
    }
    // The stack empties only through a stored answer for the first question, so the bit read here
    // is set or cleared for good within this rule.
    return memo[Index(s.parts.back().slot, x)] & kMatch;
}

} // namespace vexa::css
