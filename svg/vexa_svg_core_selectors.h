// Selectors of style sheets: reading them and matching them against the XML
// tree in time linear in the tree for each selector.
//
// Matching runs from the right, as browsers match: a rule's rightmost
// compound is tried on the elements its key (id, class or type) names, and
// the compounds to its left are looked for among ancestors and siblings.
// Every answer "does compound q of this rule match element x" and "does any
// ancestor (or earlier sibling) of x match it" is kept while the rule is
// matched, so that no element is asked the same question twice: descendant
// and sibling chains that a naive matcher would explore in exponentially
// many ways cost one step per element and compound. The steps are counted;
// past the document's limit matching stops and the document is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexa {

class TXmlEl;

namespace css {

enum TAttrOp : uint8_t {
    aoExists,
    aoEquals,
    aoIncludes,
    aoDashMatch,
    aoPrefix,
    aoSuffix,
    aoSubstring
};

struct TAttrSel {
    uint32_t nameHash = 0;
    TAttrOp op = aoExists;
    bool ignoreCase = false;
    std::string value;
};

struct TComplex;

/// :nth-child(an+b [of S]), :nth-last-child, :nth-of-type,
/// :nth-last-of-type (and the first/last/only forms, read as these).
struct TNth {
    int64_t a = 0;
    int64_t b = 1;
    bool ofType = false;
    bool fromEnd = false;
    /// The selector list after "of" (empty: every sibling counts).
    std::vector<TComplex> of;
};

/// Pseudo-classes without arguments that depend on the element alone.
enum TPseudoFlag : uint16_t {
    pfRoot = 1,
    pfEmpty = 2,
    /// Never matches in a static picture (:hover, :visited, :link, pseudo-
    /// elements: a picture shown as an image has no links to follow).
    pfNever = 4,
};

struct TCompound {
    uint32_t tagHash = 0; // 0: any element
    uint16_t flags = 0;
    std::vector<std::string> ids;     // as written: ids are case-sensitive
    std::vector<std::string> classes; // lower case
    std::vector<TAttrSel> attrs;
    std::vector<TNth> nths;
    /// :not(S): none of the list matches; :is(S), :where(S): one does.
    std::vector<std::vector<TComplex>> nots;
    std::vector<std::vector<TComplex>> ises;
    /// :lang(x): the language ranges, lower case.
    std::vector<std::string> langs;
    /// The first memo slot of this compound within its rule.
    uint32_t slot = 0;
};

/// A complex selector: compounds joined by combinators.
struct TComplex {
    std::vector<TCompound> parts; // left to right
    std::vector<char> combs;      // combs[i] joins parts[i] and parts[i + 1]: ' ', '>', '+', '~'
    uint32_t specificity = 0;
};

/// A selector list read from text; empty when any selector of the list is
/// not valid (the whole rule is then dropped, as CSS drops it). `slots` is
/// the number of compounds of the whole list, nested ones included.
struct TSelectorList {
    std::vector<TComplex> selectors;
    uint32_t slots = 0;
};
bool ParseSelectorList(std::string_view text, TSelectorList &out);
/// The bracket `close` that matches one opened just before c (strings,
/// escapes, comments and nested brackets skipped), or end.
const char *ClosingBracket(const char *c, const char *end, char open, char close);

/// The tree as the matcher walks it: every element after its parent, the
/// children of one parent next to each other in their order, each with its
/// parent, previous sibling and place among its siblings. Runs of
/// character data inside text elements are no elements and are left out.
class TMatchTree {
public:
    struct TNode {
        TXmlEl *el = nullptr;
        int32_t parent = -1;
        int32_t prev = -1;                     // previous element sibling
        uint32_t index = 0, count = 1;         // 0-based place among the siblings, their number
        uint32_t typeIndex = 0, typeCount = 1; // the same among siblings of the same type
        bool empty = true;
    };
    explicit TMatchTree(TXmlEl *root);
    const std::vector<TNode> &Nodes() const { return fNodes; }
    /// Whether a node is an anonymous run of character data.
    static bool IsTextRun(const TXmlEl &el);

private:
    std::vector<TNode> fNodes;
};

/// Matches the rules of one document against its tree, counting steps.
class TMatcher {
public:
    /// `maxSteps`: the steps all rules may take together.
    TMatcher(const TMatchTree &tree, int64_t maxSteps);
    ~TMatcher();
    TMatcher(const TMatcher &) = delete;
    TMatcher &operator=(const TMatcher &) = delete;

    /// Starts a rule: its memo is emptied and sized for `slots` compounds.
    void BeginRule(uint32_t slots);
    /// Whether `sel` (a selector of the rule begun last) matches node x.
    /// False once the steps run out (see Exhausted).
    bool Matches(const TComplex &sel, int32_t x);
    /// Counts work done outside matching (a match recorded, a declaration
    /// added); false once the steps run out.
    bool Count(int64_t steps);
    bool Exhausted() const { return fSteps > fMaxSteps; }
    int64_t Steps() const { return fSteps; }

private:
    bool CompoundMatches(const TCompound &c, int32_t x);
    bool ListMatches(const std::vector<TComplex> &list, int32_t x);
    bool NthMatches(const TNth &nth, int32_t x);
    /// The siblings before x (after it for the last forms) that match the
    /// "of S" list of `nth`.
    int64_t SiblingsMatching(const TNth &nth, int32_t x);
    size_t Index(uint32_t slot, int32_t x) const;
    /// Adds answer bits to a memo entry.
    void Set(size_t i, uint8_t bits);

    const TMatchTree &fTree;
    int64_t fMaxSteps;
    int64_t fSteps = 0;
    uint32_t fSlots = 0;
    struct TFree {
        void operator()(uint8_t *p) const;
    };
    std::unique_ptr<uint8_t, TFree> fMemo;
    size_t fMemoSize = 0;
    /// The memo entries set for the rule, to be cleared for the next.
    std::vector<uint32_t> fTouched;
    /// For each :nth-child(… of S) of the rule, the count of matching
    /// siblings before each element (-1: not counted yet).
    std::unordered_map<const TNth *, std::vector<int32_t>> fNthCounts;
};

} // namespace css
} // namespace vexa

namespace vexa::css {

/// What media queries are asked about: a static picture of the document's
/// size on a screen, in the light colour scheme, as a browser shows an SVG
/// image.
struct TMediaContext {
    double width = 300;
    double height = 150;
};
/// Whether a media query list ("screen and (min-width: 400px), print")
/// holds; an empty list holds, a query that does not read and a feature
/// not known do not.
bool MediaQueryListMatches(std::string_view text, const TMediaContext &media);
/// Whether the condition of an @supports rule holds: declarations of
/// properties without a vendor prefix, selector() of selectors that read.
bool SupportsConditionMatches(std::string_view text);

} // namespace vexa::css
