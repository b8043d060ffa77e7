// Style sheets with selectors and the cascade: the rules of every style
// element (and the local files they import), matched against the finished XML
// tree, are appended to each element's attribute list in cascade order, so
// that the attribute handlers, applying the list front to back, end with the
// winning declaration of every property.
#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_names.h"

namespace vexa {

namespace {

constexpr uint32_t hClass = GetHash("class");
constexpr uint32_t hId = GetHash("id");
constexpr uint32_t hStyle = GetHash("style");

inline uint8_t U8(char c) {
    return static_cast<uint8_t>(c);
}
inline char Lower(char c) {
    return static_cast<char>(detail::LowerAscii(U8(c)));
}
inline bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
           U8(c) >= 0x80;
}
inline bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

std::string LowerCopy(std::string_view s) {
    std::string out(s);
    for (char &ch : out)
        ch = Lower(ch);
    return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Skips blanks, comments and the "<!--" / "-->" markers a sheet may carry.
void SkipSheetBlanks(const char *&c, const char *end) {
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

// The end of a block that starts after "{": the matching "}" (nested blocks
// and quoted strings skipped), or end.
const char *BlockEnd(const char *c, const char *end) {
    int depth = 1;
    while (c < end) {
        const char ch = *c;
        if (ch == '"' || ch == '\'') {
            ++c;
            while (c < end && *c != ch)
                c += (*c == '\\' && c + 1 < end) ? 2 : 1;
        } else if (ch == '/' && c + 1 < end && c[1] == '*') {
            const size_t pos = std::string_view(c + 2, size_t(end - c - 2)).find("*/");
            c = pos == std::string_view::npos ? end : c + 3 + pos; // on the closing "/"
        } else if (ch == '{') {
            ++depth;
        } else if (ch == '}') {
            if (--depth == 0)
                return c;
        }
        if (c < end)
            ++c;
    }
    return end;
}

// --- selectors

enum TAttrOp { aoExists, aoEquals, aoIncludes, aoDashMatch, aoPrefix, aoSuffix, aoSubstring };

struct TAttrSel {
    uint32_t nameHash = 0;
    TAttrOp op = aoExists;
    std::string value;
    bool ignoreCase = false;
};

struct TCompound {
    uint32_t tagHash = 0;             // 0: any element
    std::vector<std::string> ids;     // lower case
    std::vector<std::string> classes; // lower case
    std::vector<TAttrSel> attrs;
    bool firstChild = false;
    bool root = false;
};

struct TComplex {
    std::vector<TCompound> parts; // left to right
    std::vector<char> combs;      // combs[i] joins parts[i] and parts[i + 1]: ' ', '>', '+', '~'
    uint32_t specificity = 0;
};

bool ReadIdent(const char *&c, const char *end, std::string &out) {
    const char *s = c;
    while (c < end && IsIdentChar(*c))
        ++c;
    out.assign(s, c);
    return c > s;
}

bool ReadAttrSel(const char *&c, const char *end, TAttrSel &sel) {
    // c is after "[".
    SkipBlanks(c, end);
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
    switch (*c) {
    case '=':
        sel.op = aoEquals;
        break;
    case '~':
        sel.op = aoIncludes;
        break;
    case '|':
        sel.op = aoDashMatch;
        break;
    case '^':
        sel.op = aoPrefix;
        break;
    case '$':
        sel.op = aoSuffix;
        break;
    case '*':
        sel.op = aoSubstring;
        break;
    default:
        return false;
    }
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
        const char *vs = c;
        while (c < end && *c != q)
            ++c;
        if (c >= end)
            return false;
        sel.value.assign(vs, c);
        ++c;
    } else if (!ReadIdent(c, end, sel.value)) {
        return false;
    }
    SkipBlanks(c, end);
    if (c < end && (*c == 'i' || *c == 'I' || *c == 's' || *c == 'S')) {
        sel.ignoreCase = Lower(*c) == 'i';
        ++c;
        SkipBlanks(c, end);
    }
    if (c >= end || *c != ']')
        return false;
    ++c;
    return true;
}

// One selector of a list; false for anything not understood (the whole rule
// is then dropped, as a style sheet must).
bool ParseComplex(std::string_view text, TComplex &out) {
    const char *c = text.data();
    const char *end = c + text.size();
    uint32_t a = 0, b = 0, t = 0;
    SkipBlanks(c, end);
    if (c >= end)
        return false;
    for (;;) {
        TCompound comp;
        bool any = false;
        if (c < end && *c == '*') {
            ++c;
            any = true;
        } else if (c < end && IsIdentStart(*c)) {
            std::string tag;
            ReadIdent(c, end, tag);
            if (c < end && *c == '|')
                return false; // namespaces are not supported
            comp.tagHash = NameId(tag);
            ++t;
            any = true;
        }
        while (c < end) {
            const char ch = *c;
            std::string word;
            if (ch == '#') {
                ++c;
                if (!ReadIdent(c, end, word))
                    return false;
                comp.ids.push_back(word); // ids are case-sensitive
                ++a;
            } else if (ch == '.') {
                ++c;
                if (!ReadIdent(c, end, word))
                    return false;
                comp.classes.push_back(LowerCopy(word));
                ++b;
            } else if (ch == '[') {
                ++c;
                TAttrSel sel;
                if (!ReadAttrSel(c, end, sel))
                    return false;
                comp.attrs.push_back(std::move(sel));
                ++b;
            } else if (ch == ':') {
                ++c;
                if (!ReadIdent(c, end, word))
                    return false; // also "::" pseudo-elements
                if (SameIgnoringCase(word, "first-child"))
                    comp.firstChild = true;
                else if (SameIgnoringCase(word, "root"))
                    comp.root = true;
                else
                    return false;
                ++b;
            } else {
                break;
            }
            any = true;
        }
        if (!any)
            return false;
        out.parts.push_back(std::move(comp));
        const char *before = c;
        SkipBlanksAndComments(c, end);
        if (c >= end)
            break;
        char comb = ' ';
        if (*c == '>' || *c == '+' || *c == '~') {
            comb = *c++;
            SkipBlanksAndComments(c, end);
        } else if (c == before) {
            return false; // an unknown byte inside a compound
        }
        out.combs.push_back(comb);
    }
    out.specificity = std::min(a, 255u) << 16 | std::min(b, 255u) << 8 | std::min(t, 255u);
    return true;
}

// Splits a selector list at top-level commas.
std::vector<std::string_view> SplitSelectorList(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quote) {
            if (ch == quote)
                quote = 0;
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
            SameIgnoringCase(TrimmedView(value.substr(bang + 1)), "important")) {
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
    TComplex selector;
    int block = 0;
    int order = 0;
};

TCssStyleSheet::TCssStyleSheet() = default;
TCssStyleSheet::~TCssStyleSheet() = default;

void TCssStyleSheet::Clear() {
    fRules.clear();
    fBlocks.clear();
    fById.clear();
    fByClass.clear();
    fByTag.clear();
    fUniversal.clear();
}

void TCssStyleSheet::AddRule(std::string_view prelude, std::string_view body) {
    std::vector<TComplex> selectors;
    for (std::string_view part : SplitSelectorList(prelude)) {
        TComplex sel;
        if (!ParseComplex(TrimmedView(part), sel))
            return;
        selectors.push_back(std::move(sel));
    }
    std::vector<TCssDeclaration> decls = ParseDeclarations(body);
    if (decls.empty() || selectors.empty())
        return;
    const int block = static_cast<int>(fBlocks.size());
    fBlocks.push_back(std::move(decls));
    for (TComplex &sel : selectors) {
        auto rule = std::make_unique<TRule>();
        rule->selector = std::move(sel);
        rule->block = block;
        rule->order = static_cast<int>(fRules.size());
        // Index by the most selective key of the rightmost compound.
        const TCompound &key = rule->selector.parts.back();
        const int index = static_cast<int>(fRules.size());
        if (!key.ids.empty())
            fById[key.ids.front()].push_back(index);
        else if (!key.classes.empty())
            fByClass[key.classes.front()].push_back(index);
        else if (key.tagHash != 0)
            fByTag[key.tagHash].push_back(index);
        else
            fUniversal.push_back(index);
        fRules.push_back(std::move(rule));
    }
}

void TCssStyleSheet::Parse(std::string_view text, const TImporter &importer, int depth) {
    const char *c = text.data();
    const char *end = c + text.size();
    SkipBlanks(c, end);
    if (MatchesPrefix(c, end, "<![cdata["))
        c += 9;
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
            std::string keyword;
            ReadIdent(c, end, keyword);
            // An at-rule ends at ";" or with its block, whichever comes first.
            const char *s = c;
            while (c < end && *c != ';' && *c != '{')
                ++c;
            const std::string_view prelude = TrimmedView(std::string_view(s, size_t(c - s)));
            if (c < end && *c == '{') {
                c = BlockEnd(c + 1, end);
            } else if (SameIgnoringCase(keyword, "import") && importer && depth < 4) {
                std::string imported;
                if (importer(ImportUrl(prelude), imported, depth))
                    Parse(imported, importer, depth + 1);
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

std::string TCssStyleSheet::ImportUrl(std::string_view prelude) {
    const char *c = prelude.data();
    const char *end = c + prelude.size();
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
        return std::string(s, c);
    }
    const char *s = c;
    while (c < end && *c != ')' && U8(*c) > 32)
        ++c;
    return isUrl ? std::string(s, c) : std::string();
}

// ---------------------------------------------------------------------------
// Matching
// ---------------------------------------------------------------------------

namespace {

// The element at nesting level k with index i among its parent's children;
// path[k] is the ancestor (or the element) at level k, idx[k] its index.
struct TMatchPath {
    std::vector<TXmlEl *> path;
    std::vector<size_t> idx;
    TXmlEl *At(size_t k, size_t i) const { return k == 0 ? path[0] : path[k - 1]->childs[i].get(); }
};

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
        if (!w.empty() && (ignoreCase ? SameIgnoringCase(w, word) : w == word))
            return true;
    }
    return false;
}

bool AttrMatches(const TAttrSel &sel, const std::string &value) {
    const bool ic = sel.ignoreCase;
    const std::string_view v = value, want = sel.value;
    auto eq = [ic](std::string_view x, std::string_view y) {
        return ic ? SameIgnoringCase(x, y) : x == y;
    };
    switch (sel.op) {
    case aoExists:
        return true;
    case aoEquals:
        return eq(v, want);
    case aoIncludes:
        return !want.empty() && WordListContains(v, want, ic);
    case aoDashMatch:
        return eq(v, want) || (v.size() > want.size() && v[want.size()] == '-' &&
                               eq(v.substr(0, want.size()), want));
    case aoPrefix:
        return !want.empty() && v.size() >= want.size() && eq(v.substr(0, want.size()), want);
    case aoSuffix:
        return !want.empty() && v.size() >= want.size() &&
               eq(v.substr(v.size() - want.size()), want);
    case aoSubstring:
        if (want.empty())
            return false;
        if (!ic)
            return v.find(want) != std::string_view::npos;
        return LowerCopy(v).find(LowerCopy(want)) != std::string::npos;
    }
    return false;
}

bool CompoundMatches(const TCompound &comp, const TXmlEl *el, size_t k, size_t i) {
    if (comp.tagHash != 0 && comp.tagHash != el->hash)
        return false;
    if (comp.firstChild && i != 0)
        return false;
    if (comp.root && k != 0)
        return false;
    if (!comp.ids.empty()) {
        const UTF8String *id = el->FindAttribValue(hId);
        if (!id)
            return false;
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
    return true;
}

bool MatchFrom(const TComplex &s, size_t p, const TMatchPath &mp, size_t k, size_t i) {
    if (!CompoundMatches(s.parts[p], mp.At(k, i), k, i))
        return false;
    if (p == 0)
        return true;
    switch (s.combs[p - 1]) {
    case '>':
        return k > 0 && MatchFrom(s, p - 1, mp, k - 1, mp.idx[k - 1]);
    case '+':
        return k > 0 && i > 0 && MatchFrom(s, p - 1, mp, k, i - 1);
    case '~':
        if (k == 0)
            return false;
        for (size_t j = i; j-- > 0;)
            if (MatchFrom(s, p - 1, mp, k, j))
                return true;
        return false;
    default:
        for (size_t a = k; a-- > 0;)
            if (MatchFrom(s, p - 1, mp, a, mp.idx[a]))
                return true;
        return false;
    }
}

} // namespace

void TCssStyleSheet::CollectMatches(const TXmlEl *el, const void *pathPtr,
                                    std::vector<std::pair<uint64_t, int>> &out) const {
    const TMatchPath &mp = *static_cast<const TMatchPath *>(pathPtr);
    const size_t k = mp.path.size() - 1;
    const size_t i = mp.idx[k];
    auto tryList = [&](const std::vector<int> &list) {
        for (int r : list) {
            const TRule &rule = *fRules[size_t(r)];
            if (MatchFrom(rule.selector, rule.selector.parts.size() - 1, mp, k, i))
                out.push_back(
                    {uint64_t(rule.selector.specificity) << 32 | uint32_t(rule.order), rule.block});
        }
    };
    if (!fById.empty()) {
        if (const UTF8String *id = el->FindAttribValue(hId)) {
            const auto it = fById.find(*id);
            if (it != fById.end())
                tryList(it->second);
        }
    }
    if (!fByClass.empty()) {
        if (const UTF8String *cls = el->FindAttribValue(hClass)) {
            // Each rule is filed under one class, so a class written twice
            // must not try its rules twice.
            std::vector<std::string> seen;
            for (const std::string &word : SplitOnBlanks(*cls)) {
                std::string lw = LowerCopy(word);
                if (std::find(seen.begin(), seen.end(), lw) != seen.end())
                    continue;
                const auto it = fByClass.find(lw);
                if (it != fByClass.end())
                    tryList(it->second);
                seen.push_back(std::move(lw));
            }
        }
    }
    if (!fByTag.empty()) {
        const auto it = fByTag.find(el->hash);
        if (it != fByTag.end())
            tryList(it->second);
    }
    tryList(fUniversal);
}

// ---------------------------------------------------------------------------
// The cascade over the tree
// ---------------------------------------------------------------------------

void TSvgParser::AddStyleSheetText(const TXmlEl &styleEl, std::string_view text) {
    if (const UTF8String *type = styleEl.FindAttribValue(GetHash("type"))) {
        const std::string_view t = TrimmedView(*type);
        if (!t.empty() && !SameIgnoringCase(t, "text/css"))
            return;
    }
    fStyleTexts.emplace_back(text);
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
    if (int(fImported.size()) >= kMaxImportedSheets) {
        fLinks.Note(url,
                    "more than " + std::to_string(kMaxImportedSheets) + " style sheets imported");
        return false;
    }
    fImported.push_back(path);
    if (!fLinks.ReadResolved(url, path, kMaxImportBytes, text))
        return false;
    fImportDirs.resize(size_t(depth) + 2);
    fImportDirs[size_t(depth) + 1] = std::filesystem::path(path).parent_path().string();
    return true;
}

void TSvgParser::ApplyStyles() {
    if (!svgTree)
        return;
    TCssStyleSheet sheet, user;
    fImported.clear();
    const TCssStyleSheet::TImporter importer = [this](const std::string &url, std::string &text,
                                                      int depth) {
        return ReadImport(url, text, depth);
    };
    if (!fStyleTexts.empty()) {
        fImportDirs.assign(1, std::string());
        for (const std::string &text : fStyleTexts)
            sheet.Parse(text, importer, 0);
    }
    if (!fUserSheet.empty()) {
        // Its relative imports start from its own folder (the document's
        // without one); what may be read is the document's rule.
        fImportDirs.assign(1, fUserSheetDir);
        user.Parse(fUserSheet, importer, 0);
    }
    const bool haveRules = !sheet.IsEmpty() || !user.IsEmpty();
    std::vector<std::pair<uint64_t, int>> userMatches;

    struct TPending {
        TXmlEl *el;
        std::vector<TSvgAttrib> decls;
    };
    std::vector<TPending> pending;
    std::vector<std::pair<uint64_t, int>> matches;

    TMatchPath mp;
    mp.path.push_back(svgTree.get());
    mp.idx.push_back(0);
    // Iterative pre-order walk; mp holds the chain of ancestors.
    std::vector<size_t> next{0};
    auto visit = [&](TXmlEl *el) {
        matches.clear();
        userMatches.clear();
        if (haveRules) {
            sheet.CollectMatches(el, &mp, matches);
            user.CollectMatches(el, &mp, userMatches);
        }
        const UTF8String *style = el->FindAttribValue(hStyle);
        if (matches.empty() && userMatches.empty() && !style)
            return;
        for (auto *list : {&matches, &userMatches})
            std::stable_sort(list->begin(), list->end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
        std::vector<TCssDeclaration> styleDecls;
        if (style)
            styleDecls = ParseDeclarations(*style);
        TPending p{el, {}};
        auto add = [&](const TCssDeclaration &d) {
            if (d.hash == hId || d.hash == hClass || d.hash == hStyle)
                return;
            TSvgAttrib at;
            at.name = d.name;
            at.value = d.value;
            at.hash = d.hash;
            at.fromStyle = true;
            p.decls.push_back(std::move(at));
        };
        auto addRules = [&](const TCssStyleSheet &from, const auto &list, bool important) {
            for (const auto &m : list)
                for (const TCssDeclaration &d : from.Block(m.second))
                    if (d.important == important)
                        add(d);
        };
        // Lowest first: the user's rules, the document's rules by specificity
        // and order, the style attribute; then the important declarations of
        // the document's rules and style attribute, and the user's last (the
        // origins of the CSS cascade).
        addRules(user, userMatches, false);
        for (int pass = 0; pass < 2; ++pass) {
            const bool important = pass == 1;
            addRules(sheet, matches, important);
            for (const TCssDeclaration &d : styleDecls)
                if (d.important == important)
                    add(d);
        }
        addRules(user, userMatches, true);
        if (!p.decls.empty())
            pending.push_back(std::move(p));
    };
    visit(svgTree.get());
    while (!next.empty()) {
        TXmlEl *parent = mp.path.back();
        size_t &i = next.back();
        if (i >= parent->childs.size()) {
            next.pop_back();
            mp.path.pop_back();
            mp.idx.pop_back();
            continue;
        }
        TXmlEl *child = parent->childs[i].get();
        mp.path.push_back(child);
        mp.idx.push_back(i);
        ++i;
        visit(child);
        if (child->childs.empty()) {
            mp.path.pop_back();
            mp.idx.pop_back();
        } else {
            next.push_back(0);
        }
    }

    // Append after matching, so that attribute selectors saw only what was
    // written. A property then keeps only its last (winning) entry: an
    // earlier presentation attribute must not add to it (dash lists and
    // opacities would otherwise accumulate).
    for (TPending &p : pending) {
        auto &attribs = p.el->attribs;
        attribs.reserve(attribs.size() + p.decls.size());
        for (auto &d : p.decls)
            attribs.push_back(std::move(d));
        std::vector<uint32_t> seen;
        seen.reserve(attribs.size());
        std::vector<bool> overridden(attribs.size());
        for (size_t j = attribs.size(); j-- > 0;) {
            const uint32_t h = attribs[j].hash;
            if (std::find(seen.begin(), seen.end(), h) != seen.end())
                overridden[j] = true;
            else
                seen.push_back(h);
        }
        size_t kept = 0;
        for (size_t j = 0; j < attribs.size(); ++j)
            if (!overridden[j]) {
                if (kept != j)
                    attribs[kept] = std::move(attribs[j]);
                ++kept;
            }
        attribs.resize(kept);
        attribs.shrink_to_fit();
    }
}

} // namespace vexa
