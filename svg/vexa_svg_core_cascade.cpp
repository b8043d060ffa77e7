// Style sheets with selectors and the cascade: the rules of every style
// element (and the local files they import), matched against the finished XML
// tree, are appended to each element's attribute list in cascade order, so
// that the attribute handlers, applying the list front to back, end with the
// winning declaration of every property.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "raster/vexa_chars.h"
#include "raster/vexa_limits.h"
#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_core_selectors.h"
#include "svg/vexa_svg_names.h"

namespace vexa {

namespace {

// Hashed at compile time; the matcher looks these three attributes up by hash, and the cascade
// also refuses to let a declaration set any of them.
constexpr uint32_t hClass = GetHash("class");
constexpr uint32_t hId = GetHash("id");
constexpr uint32_t hStyle = GetHash("style");

inline uint8_t U8(char c) {
    return static_cast<uint8_t>(c);
}
inline bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
           U8(c) >= 0x80;
}
inline bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// Skips blanks, comments and the "<!--" / "-->" markers a sheet may carry.
void SkipSheetBlanks(const char *&c, const char *end) {
    // Loops until none of the three kinds is found, because a marker may be followed by more
    // blanks or comments, and those by another marker.
    for (;;) {
        SkipBlanksAndComments(c, end);
        if (MatchesPrefix(c, end, "<!--")) {
            c += 4;
        } else if (MatchesPrefix(c, end, "-->")) {
            c += 3;
        } else {
            return;
        }
    }
}

// The end of a block that starts after "{": the matching "}", or end.
const char *BlockEnd(const char *c, const char *end) {
    return css::ClosingBracket(c, end, '{', '}');
}

} // namespace

// ---------------------------------------------------------------------------
// Declarations
// ---------------------------------------------------------------------------

std::vector<TCssDeclaration> ParseDeclarations(std::string_view text) {
    std::vector<TCssDeclaration> out;
    const char *c = text.data();
    const char *end = c + text.size();
    for (;;) {
        SkipBlanksAndComments(c, end);
        if (c >= end)
            break;
        const char *s = c;
        if (c < end && *c == '-')
            ++c;
        while (c < end && (IsIdentChar(*c)))
            ++c;
        const std::string_view name(s, size_t(c - s));
        SkipBlanksAndComments(c, end);
        if (name.empty() || c >= end || *c != ':') {
            // Not a declaration: skip to the next one.
            while (c < end && *c != ';')
                ++c;
            if (c < end)
                ++c;
            continue;
        }
        ++c;
        // The value runs to the next ";" outside quotes and brackets.
        const char *vs = c;
        char quote = 0;
        int depth = 0;
        while (c < end) {
            const char ch = *c;
            if (quote) {
                if (ch == quote)
                    quote = 0;
            } else if (ch == '"' || ch == '\'') {
                quote = ch;
            } else if (ch == '(') {
                ++depth;
            } else if (ch == ')') {
                if (depth > 0)
                    --depth;
            } else if (ch == ';' && depth == 0) {
                break;
            } else if (ch == '/' && c + 1 < end && c[1] == '*') {
                break;
            }
            ++c;
        }
        std::string_view value = TrimmedView(std::string_view(vs, size_t(c - vs)));
        if (c < end && *c == '/') {
            // A comment inside or after the value: drop it and read on.
            SkipBlanksAndComments(c, end);
            if (c < end && *c != ';') {
                const char *more = c;
                while (c < end && *c != ';')
                    ++c;
                std::string joined(value);
                joined += ' ';
                joined.append(more, c);
                TCssDeclaration d;
                d.name.assign(name);
                d.value = std::string(TrimmedView(joined));
                d.hash = CssNameId(name);
                out.push_back(std::move(d));
                if (c < end)
                    ++c;
                continue;
            }
        }
        if (c < end)
            ++c;
        TCssDeclaration d;
        // "!important" at the end of the value.
        const size_t bang = value.rfind('!');
        if (bang != std::string_view::npos &&
            SameIgnoringAsciiCase(TrimmedView(value.substr(bang + 1)), "important")) {
            d.important = true;
            value = TrimmedView(value.substr(0, bang));
        }
        if (value.empty())
            continue;
        d.name.assign(name);
        d.value.assign(value);
        d.hash = CssNameId(name);
        out.push_back(std::move(d));
    }
    return out;
}

// ---------------------------------------------------------------------------
// TCssStyleSheet
// ---------------------------------------------------------------------------

struct TCssStyleSheet::TRule {
    std::shared_ptr<const css::TSelectorList> list;
    const css::TComplex *selector = nullptr;
    int block = 0;
    int order = 0;
};

// Defined here, where TRule is complete; the owning pointers in fRules could not be destroyed
// where it is only declared.
TCssStyleSheet::TCssStyleSheet() = default;
TCssStyleSheet::~TCssStyleSheet() = default;

void TCssStyleSheet::Clear() {
    fRules.clear();
    fBlocks.clear();
}

void TCssStyleSheet::AddRule(std::string_view prelude, std::string_view body) {
    auto list = std::make_shared<css::TSelectorList>();
    if (!css::ParseSelectorList(prelude, *list))
        return;
    std::vector<TCssDeclaration> decls = ParseDeclarations(body);
    if (decls.empty())
        return;
    const int block = static_cast<int>(fBlocks.size());
    fBlocks.push_back(std::move(decls));
    for (const css::TComplex &sel : list->selectors) {
        auto rule = std::make_unique<TRule>();
        rule->list = list;
        rule->selector = &sel;
        rule->block = block;
        rule->order = static_cast<int>(fRules.size());
        fRules.push_back(std::move(rule));
    }
}

void TCssStyleSheet::Parse(std::string_view text, const TImporter &importer, int depth) {
    const char *c = text.data();
    const char *end = c + text.size();
    SkipBlanks(c, end);
    if (MatchesPrefix(c, end, "<![cdata["))
        c += 9;
    const css::TMediaContext media{fMediaWidth, fMediaHeight};
    for (;;) {
        SkipSheetBlanks(c, end);
        if (c >= end)
            return;
        if (MatchesPrefix(c, end, "]]>")) {
            c += 3;
            continue;
        }
        if (*c == '@') {
            ++c;
            const char *k = c;
            while (c < end && (IsIdentChar(*c) || *c == '-'))
                ++c;
            const std::string keyword = AsciiLowerCopy(std::string_view(k, size_t(c - k)));
            // An at-rule ends at ";" or with its block, whichever comes first.
            const char *s = c;
            while (c < end && *c != ';' && *c != '{')
                ++c;
            const std::string_view prelude = TrimmedView(std::string_view(s, size_t(c - s)));
            if (c < end && *c == '{') {
                const char *bodyStart = c + 1;
                c = BlockEnd(bodyStart, end);
                const std::string_view body(bodyStart, size_t(c - bodyStart));
                // Conditional rules hold rules of their own; cascade layers
                // are read as if unlayered. Other blocks (@font-face,
                // @keyframes, @page) hold no rules for elements.
                const bool holds =
                    (keyword == "media" && css::MediaQueryListMatches(prelude, media)) ||
                    (keyword == "supports" && css::SupportsConditionMatches(prelude)) ||
                    keyword == "layer";
                if (holds && depth < kMaxRuleNesting)
                    Parse(body, importer, depth + 1);
            } else if (keyword == "import" && importer && depth < 4) {
                // "@import url(a.css) screen": the media list after the name.
                std::string_view media_list;
                const std::string url = ImportUrl(prelude, &media_list);
                if (css::MediaQueryListMatches(media_list, media)) {
                    std::string imported;
                    if (importer(url, imported, depth))
                        Parse(imported, importer, depth + 1);
                }
            }
            if (c < end)
                ++c;
            continue;
        }
        const char *s = c;
        while (c < end && *c != '{')
            ++c;
        if (c >= end)
            return; // a rule without a block
        const std::string_view prelude(s, size_t(c - s));
        const char *bodyStart = c + 1;
        const char *bodyEnd = BlockEnd(bodyStart, end);
        if (bodyEnd >= end)
            return; // a rule without its closing brace is dropped
        AddRule(prelude, std::string_view(bodyStart, size_t(bodyEnd - bodyStart)));
        c = bodyEnd + 1;
    }
}

std::string TCssStyleSheet::ImportUrl(std::string_view prelude, std::string_view *rest) {
    const char *c = prelude.data();
    const char *end = c + prelude.size();
    std::string url;
    const bool isUrl = MatchesPrefix(c, end, "url(");
    if (isUrl) {
        c += 4;
        SkipBlanks(c, end);
    }
    if (c < end && (*c == '"' || *c == '\'')) {
        const char q = *c++;
        const char *s = c;
        while (c < end && *c != q)
            ++c;
        url.assign(s, c);
        if (c < end)
            ++c;
    } else {
        const char *s = c;
        while (c < end && *c != ')' && U8(*c) > 32)
            ++c;
        if (isUrl)
            url.assign(s, c);
    }
    if (isUrl) {
        SkipBlanks(c, end);
        if (c < end && *c == ')')
            ++c;
    }
    if (rest)
        *rest = TrimmedView(std::string_view(c, size_t(end - c)));
    return url;
}

// ---------------------------------------------------------------------------
// The CSS-wide keywords
// ---------------------------------------------------------------------------

namespace {

// The properties an element takes from its parent when it has no value of
// its own, with the value they start with ("initial"). Other properties
// start afresh on every element: for them "initial" and "unset" are the
// same as no value, and "inherit" takes the parent's.
constexpr struct {
    std::string_view name;
    const char *initial;
} kInheritedProperties[] = {
    {"fill", "black"},
    {"fill-opacity", "1"},
    {"fill-rule", "nonzero"},
    {"stroke", "none"},
    {"stroke-width", "1"},
    {"stroke-opacity", "1"},
    {"stroke-linecap", "butt"},
    {"stroke-linejoin", "miter"},
    {"stroke-miterlimit", "4"},
    {"stroke-dasharray", "none"},
    {"stroke-dashoffset", "0"},
    {"color", "black"},
    {"font", "normal normal 400 16px serif"},
    {"font-family", "serif"},
    {"font-size", "medium"},
    {"font-style", "normal"},
    {"font-weight", "normal"},
    {"font-variant", "normal"},
    {"font-stretch", "normal"},
    {"font-size-adjust", "none"},
    {"font-kerning", "auto"},
    {"font-feature-settings", "normal"},
    {"font-variation-settings", "normal"},
    {"letter-spacing", "normal"},
    {"word-spacing", "normal"},
    {"text-anchor", "start"},
    {"direction", "ltr"},
    {"writing-mode", "horizontal-tb"},
    {"text-orientation", "mixed"},
    {"glyph-orientation-vertical", "auto"},
    {"dominant-baseline", "auto"},
    {"white-space", "normal"},
    {"visibility", "visible"},
    {"marker", "none"},
    {"marker-start", "none"},
    {"marker-mid", "none"},
    {"marker-end", "none"},
    {"paint-order", "normal"},
    {"clip-rule", "nonzero"},
    {"shape-rendering", "auto"},
    {"text-rendering", "auto"},
    {"image-rendering", "auto"},
    {"color-interpolation", "sRGB"},
    {"color-interpolation-filters", "linearRGB"},
    {"line-height", "normal"},
    {"pointer-events", "visiblePainted"},
    {"cursor", "auto"},
};

enum TCssWide { cwNone, cwInherit, cwInitial, cwUnset };

TCssWide CssWideKeyword(std::string_view value) {
    if (value.size() < 5 || value.size() > 7)
        return cwNone;
    if (SameIgnoringAsciiCase(value, "inherit"))
        return cwInherit;
    if (SameIgnoringAsciiCase(value, "initial"))
        return cwInitial;
    if (SameIgnoringAsciiCase(value, "unset"))
        return cwUnset;
    return cwNone;
}

/// Resolves the CSS-wide keywords of the declarations of `el` (from style
/// sheets and style attributes; each property holds its winning value
/// only). `parent`'s values are final. False where the declaration goes.
bool ResolveCssWide(TSvgAttrib &at, const TXmlEl *parent) {
    const TCssWide kw = CssWideKeyword(at.value);
    if (kw == cwNone)
        return true;
    const auto inherited =
        std::find_if(std::begin(kInheritedProperties), std::end(kInheritedProperties),
                     [&](const auto &p) { return CssNameId(p.name) == at.hash; });
    if (inherited != std::end(kInheritedProperties)) {
        // No value of its own: the parent's is taken where it is drawn.
        if (kw != cwInitial)
            return false;
        at.value = inherited->initial;
        return true;
    }
    if (kw != cwInherit)
        return false; // no value: the property starts afresh
    const UTF8String *value = parent ? parent->FindAttribValue(at.hash) : nullptr;
    if (!value || CssWideKeyword(TrimmedView(*value)) != cwNone)
        return false;
    at.value = *value;
    return true;
}

/// The document's size in CSS pixels, which media queries ask about: the
/// root's width and height, the view box's where they are missing (or
/// percentages), 300 by 150 without either.
css::TMediaContext DocumentMedia(const TXmlEl &root) {
    css::TMediaContext media;
    double vb[4] = {0, 0, 0, 0};
    bool haveViewBox = false;
    if (const UTF8String *v = root.FindAttribValue(NameId("viewBox"))) {
        const char *c = v->data();
        const char *end = c + v->size();
        haveViewBox = ReadNumber(c, end, false, vb[0]) && ReadNumber(c, end, true, vb[1]) &&
                      ReadNumber(c, end, true, vb[2]) && ReadNumber(c, end, true, vb[3]) &&
                      vb[2] > 0 && vb[3] > 0;
    }
    auto length = [&](uint32_t hash) {
        const UTF8String *v = root.FindAttribValue(hash);
        if (!v)
            return 0.0;
        const char *c = v->data();
        TValue val;
        if (!ReadNumberAndUnit(c, v->data() + v->size(), false, val) || val.unitType == utPercent)
            return 0.0;
        const double px = val.GetValue(1, 0);
        return std::isfinite(px) && px > 0 ? px : 0.0;
    };
    double w = length(NameId("width")), h = length(NameId("height"));
    if (haveViewBox) {
        if (w <= 0 && h <= 0) {
            w = vb[2];
            h = vb[3];
        } else if (w <= 0) {
            w = h * vb[2] / vb[3];
        } else if (h <= 0) {
            h = w * vb[3] / vb[2];
        }
    }
    if (w > 0)
        media.width = w;
    if (h > 0)
        media.height = h;
    return media;
}

} // namespace

// ---------------------------------------------------------------------------
// The cascade over the tree
// ---------------------------------------------------------------------------

void TSvgParser::AddStyleSheetText(const TXmlEl &styleEl, std::string_view text) {
    if (const UTF8String *type = styleEl.FindAttribValue(NameId("type"))) {
        const std::string_view t = TrimmedView(*type);
        if (!t.empty() && !SameIgnoringAsciiCase(t, "text/css"))
            return;
    }
    if (const UTF8String *media = styleEl.FindAttribValue(NameId("media")))
        fStyleTexts.push_back({std::string(text), *media});
    else
        fStyleTexts.push_back({std::string(text), {}});
}

bool TSvgParser::ReadImport(const std::string &url, std::string &text, int depth) {
    // Relative names are taken from the folder of the style sheet that
    // imports them (the document's at the first level); each file is read
    // once per load, and the load reads only so many.
    const std::string base =
        depth < int(fImportDirs.size()) ? fImportDirs[size_t(depth)] : std::string();
    std::string path;
    if (!fLinks.Resolve(url, path, base))
        return false;
    if (std::find(fImported.begin(), fImported.end(), path) != fImported.end())
        return false;
    if (int(fImported.size()) >= ScaledLimit(kMaxImportedSheets)) {
        fLinks.Note(url, "more than " + std::to_string(ScaledLimit(kMaxImportedSheets)) +
                             " style sheets imported");
        return false;
    }
    fImported.push_back(path);
    if (!fLinks.ReadResolved(url, path, ScaledLimitBytes(kMaxImportBytes), text))
        return false;
    fImportDirs.resize(size_t(depth) + 2);
    fImportDirs[size_t(depth) + 1] = std::filesystem::path(path).parent_path().string();
    return true;
}

namespace {

/// One rule matched on one element.
struct TMatch {
    int32_t node;
    int32_t rule; // its index << 1, | 1 for the user's sheet
};

/// The elements each rule's key names: the most selective test of its
/// rightmost compound that an index can answer.
class TKeyIndex {
public:
    explicit TKeyIndex(const css::TMatchTree &tree) {
        const auto &nodes = tree.Nodes();
        for (int32_t i = 0; i < int32_t(nodes.size()); ++i) {
            const TXmlEl *el = nodes[size_t(i)].el;
            fByTag[el->hash].push_back(i);
            if (const UTF8String *id = el->FindAttribValue(hId))
                fById[*id].push_back(i);
            if (const UTF8String *cls = el->FindAttribValue(hClass)) {
                std::vector<std::string> seen;
                for (const std::string &word : SplitOnBlanks(*cls)) {
                    std::string lw = AsciiLowerCopy(word);
                    if (std::find(seen.begin(), seen.end(), lw) != seen.end())
                        continue;
                    fByClass[lw].push_back(i);
                    seen.push_back(std::move(lw));
                }
            }
        }
        fAll.resize(nodes.size());
        for (size_t i = 0; i < fAll.size(); ++i)
            fAll[i] = int32_t(i);
    }
    const std::vector<int32_t> &Candidates(const css::TCompound &key) const {
        static const std::vector<int32_t> kNone;
        auto find = [](const auto &map, const auto &k) -> const std::vector<int32_t> & {
            const auto it = map.find(k);
            return it == map.end() ? kNone : it->second;
        };
        if (!key.ids.empty())
            return find(fById, key.ids.front());
        if (!key.classes.empty())
            return find(fByClass, key.classes.front());
        if (key.tagHash != 0)
            return find(fByTag, key.tagHash);
        return fAll;
    }

private:
    std::unordered_map<std::string, std::vector<int32_t>> fById, fByClass;
    std::unordered_map<uint32_t, std::vector<int32_t>> fByTag;
    std::vector<int32_t> fAll;
};

} // namespace

void TSvgParser::ApplyStyles() {
    fStyleMatchSteps = 0;
    if (!svgTree)
        return;
    TCssStyleSheet sheet, user;
    const css::TMediaContext media = DocumentMedia(*svgTree);
    sheet.SetMedia(media.width, media.height);
    user.SetMedia(media.width, media.height);
    fImported.clear();
    const TCssStyleSheet::TImporter importer = [this](const std::string &url, std::string &text,
                                                      int depth) {
        return ReadImport(url, text, depth);
    };
    if (!fStyleTexts.empty()) {
        fImportDirs.assign(1, std::string());
        for (const auto &[text, mediaList] : fStyleTexts)
            if (css::MediaQueryListMatches(mediaList, media))
                sheet.Parse(text, importer, 0);
    }
    if (!fUserSheet.empty()) {
        // Its relative imports start from its own folder (the document's
        // without one); what may be read is the document's rule.
        fImportDirs.assign(1, fUserSheetDir);
        user.Parse(fUserSheet, importer, 0);
    }

    const bool haveRules = !sheet.IsEmpty() || !user.IsEmpty();
    // Without rules only style attributes count: no tree for the matcher.
    const css::TMatchTree tree(haveRules ? svgTree.get() : nullptr);
    const auto &nodes = tree.Nodes();
    const int64_t maxSteps = ScaledLimit(kMaxSelectorSteps);
    css::TMatcher matcher(tree, maxSteps);

    // Every rule, from the right, on the elements its key names.
    std::vector<TMatch> found;
    if (haveRules) {
        const TKeyIndex index(tree);
        for (const TCssStyleSheet *from : {&sheet, &user}) {
            for (int r = 0; r < from->RuleCount() && !matcher.Exhausted(); ++r) {
                const TCssStyleSheet::TRule &rule = from->Rule(r);
                matcher.BeginRule(rule.list->slots);
                const int32_t tag = r << 1 | (from == &user ? 1 : 0);
                // A match is kept until the cascade is done, and its
                // declarations are copied.
                const int64_t cost = kSelectorMatchWeight + int64_t(from->Block(rule.block).size());
                for (int32_t x : index.Candidates(rule.selector->parts.back())) {
                    if (!matcher.Matches(*rule.selector, x))
                        continue;
                    found.push_back({x, tag});
                    if (!matcher.Count(cost))
                        break;
                }
            }
        }
    }
    fStyleMatchSteps = matcher.Steps();
    if (matcher.Exhausted()) {
        RefuseDocument("too complex: style rules take more than " + std::to_string(maxSteps) +
                       " matching steps");
        return;
    }

    // The matches of each element together, in cascade order within each
    // sheet (the user's and the document's are taken apart below).
    auto ruleOf = [&](int32_t tag) -> const TCssStyleSheet::TRule & {
        return (tag & 1 ? user : sheet).Rule(tag >> 1);
    };
    auto rank = [&](int32_t tag) {
        const TCssStyleSheet::TRule &rule = ruleOf(tag);
        return uint64_t(rule.selector->specificity) << 32 | uint32_t(rule.order);
    };
    std::sort(found.begin(), found.end(), [&](const TMatch &a, const TMatch &b) {
        return a.node != b.node ? a.node < b.node : rank(a.rule) < rank(b.rule);
    });

    const int64_t maxDecls =
        ScaledLimit(kMaxStyleDeclarations + kStyleDeclarationsPerElement * int64_t(nodes.size()));
    int64_t decls = 0;
    std::vector<TSvgAttrib> pending;
    std::unordered_map<uint32_t, size_t> last;
    // The rules matched on el (found[first, end)) and its style attribute
    // join its attributes; false when the document is refused.
    auto apply = [&](TXmlEl *el, const TXmlEl *parent, size_t first, size_t end) {
        const UTF8String *style = el->FindAttribValue(hStyle);
        if (first == end && !style)
            return true;
        std::vector<TCssDeclaration> styleDecls;
        if (style)
            styleDecls = ParseDeclarations(*style);
        pending.clear();
        auto add = [&](const TCssDeclaration &d) {
            if (d.hash == hId || d.hash == hClass || d.hash == hStyle)
                return;
            TSvgAttrib a;
            a.name = d.name;
            a.value = d.value;
            a.hash = d.hash;
            a.fromStyle = true;
            pending.push_back(std::move(a));
        };
        auto addRules = [&](bool ofUser, bool important) {
            for (size_t m = first; m < end; ++m) {
                const int32_t tag = found[m].rule;
                if ((tag & 1) != int(ofUser))
                    continue;
                for (const TCssDeclaration &d : (ofUser ? user : sheet).Block(ruleOf(tag).block))
                    if (d.important == important)
                        add(d);
            }
        };
        // Lowest first: the user's rules, the document's rules by specificity
        // and order, the style attribute; then the important declarations of
        // the document's rules and style attribute, and the user's last (the
        // origins of the CSS cascade).
        addRules(true, false);
        for (int pass = 0; pass < 2; ++pass) {
            const bool important = pass == 1;
            addRules(false, important);
            for (const TCssDeclaration &d : styleDecls)
                if (d.important == important)
                    add(d);
        }
        addRules(true, true);
        if (pending.empty())
            return true;

        // Append after matching, so that attribute selectors saw only what
        // was written. A property then keeps only its last (winning) entry:
        // an earlier presentation attribute must not add to it (dash lists
        // and opacities would otherwise accumulate).
        auto &attribs = el->attribs;
        const size_t written = attribs.size();
        attribs.reserve(attribs.size() + pending.size());
        for (auto &d : pending)
            attribs.push_back(std::move(d));
        last.clear();
        for (size_t j = 0; j < attribs.size(); ++j)
            last[attribs[j].hash] = j;
        size_t kept = 0;
        for (size_t j = 0; j < attribs.size(); ++j) {
            if (last[attribs[j].hash] != j)
                continue;
            if (attribs[j].fromStyle && !ResolveCssWide(attribs[j], parent))
                continue;
            if (kept != j)
                attribs[kept] = std::move(attribs[j]);
            ++kept;
        }
        attribs.resize(kept);
        attribs.shrink_to_fit();
        // What the rules added (a style attribute is the document's own text).
        decls +=
            std::max<int64_t>(0, int64_t(kept) - int64_t(written) - int64_t(styleDecls.size()));
        if (decls <= maxDecls)
            return true;
        RefuseDocument("too complex: style rules add more than " + std::to_string(maxDecls) +
                       " declarations");
        return false;
    };

    if (!haveRules) {
        // Parents before their children, so that "inherit" sees final
        // values; the stack holds the chain of ancestors and the next child
        // of each.
        apply(svgTree.get(), nullptr, 0, 0);
        std::vector<std::pair<TXmlEl *, size_t>> stack{{svgTree.get(), 0}};
        while (!stack.empty()) {
            auto &[parent, next] = stack.back();
            if (next >= parent->childs.size()) {
                stack.pop_back();
                continue;
            }
            TXmlEl *child = parent->childs[next++].get();
            if (css::TMatchTree::IsTextRun(*child))
                continue;
            apply(child, parent, 0, 0);
            if (!child->childs.empty())
                stack.push_back({child, 0});
        }
        return;
    }
    size_t at = 0;
    for (int32_t x = 0; x < int32_t(nodes.size()); ++x) {
        const size_t first = at;
        while (at < found.size() && found[at].node == x)
            ++at;
        const int32_t parent = nodes[size_t(x)].parent;
        if (!apply(nodes[size_t(x)].el, parent >= 0 ? nodes[size_t(parent)].el : nullptr, first,
                   at))
            return;
    }
}

} // namespace vexa
