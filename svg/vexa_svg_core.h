// SVG syntax layer: the forgiving XML reader, style sheets, the name hash and
// the readers for numbers, lengths, colours and the small scanners that the
// attribute handlers use.
//
// All text is 8-bit (normally UTF-8). Scanners take a cursor that they move
// and the end of the text; they never read at or past the end. Nothing here
// throws for bad input: readers return false, stop at the first byte they
// cannot use and keep what they built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "raster/vexa_types.h"
#include "svg/vexa_svg_links.h"
#include "raster/vexa_limits.h"

namespace vexa {

using UTF8String = std::string;
using UTF8Strings = std::vector<std::string>;
using UnicodeString = std::u16string;

// ---------------------------------------------------------------------------
// Name hash
// ---------------------------------------------------------------------------

namespace detail {
constexpr uint8_t LowerAscii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c;
}

constexpr uint32_t HashFinish(uint32_t h) {
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}
} // namespace detail

/// One-at-a-time hash with ASCII letters folded to lower case; every table of
/// names (elements, attributes, keywords, colours, class styles, ids) is keyed
/// by it. The empty name hashes to 0.
constexpr uint32_t GetHash(std::string_view name) {
    if (name.empty())
        return 0;
    uint32_t h = 0;
    for (char ch : name) {
        h += detail::LowerAscii(static_cast<uint8_t>(ch));
        h += h << 10;
        h ^= h >> 6;
    }
    return detail::HashFinish(h);
}

/// The same hash without case folding (character-reference names).
constexpr uint32_t GetHashCaseSensitive(std::string_view name) {
    if (name.empty())
        return 0;
    uint32_t h = 0;
    for (char ch : name) {
        h += static_cast<uint8_t>(ch);
        h += h << 10;
        h ^= h >> 6;
    }
    return detail::HashFinish(h);
}

// ---------------------------------------------------------------------------
// Small scanners shared by the reader, the style sheets and the values
// ---------------------------------------------------------------------------

/// How ExtractText treats control bytes and blanks.
enum TXmlTextMode {
    /// Every byte below 32 becomes a space, then every run of spaces becomes one.
    tmCollapse,
    /// A line feed becomes a space, other bytes below 32 are removed.
    tmKeep,
};

/// Advances past bytes <= 32; true when text remains.
bool SkipBlanks(const char *&cursor, const char *end);
/// Advances past bytes <= 32 and /* */ comments; true when text remains.
bool SkipBlanksAndComments(const char *&cursor, const char *end);
/// True when the text at cursor, lower-cased byte by byte, starts with the
/// lower-case pattern. Never reads past end.
bool MatchesPrefix(const char *cursor, const char *end, std::string_view pattern);
/// Copies [from, to) in the given mode.
UTF8String ExtractText(const char *from, const char *to, TXmlTextMode mode);
/// Advances past the bytes '-', '0'..'9', ':', 'A'..'Z', '_', 'a'..'z'.
void ScanName(const char *&cursor, const char *end);

/// Expands character references (hexadecimal, decimal and the named ones).
/// Invalid or unknown references are kept as written.
UTF8String DecodeCharRefs(std::string_view text);
/// Decodes UTF-8 to UTF-16; a cut-off sequence or a stray byte ends decoding.
UnicodeString Utf8ToUnicode(std::string_view text);

// ---------------------------------------------------------------------------
// Style sheets
// ---------------------------------------------------------------------------

struct TClassStyleListItem {
    uint32_t Hash = 0;
    int32_t Next = -1;
    UTF8String Name;
    UTF8String Style;
};

/// Selector ("name", ".class", "#id") to declaration text, looked up by the
/// name hash and an ASCII case-insensitive comparison.
class TClassStylesList {
public:
    void Preallocate(int AdditionalItemCount);
    void AddAppendStyle(std::string_view Name, std::string_view Style);
    /// The declarations of a selector, or empty.
    UTF8String GetStyle(std::string_view Name);
    /// Like GetStyle without copying; null when absent. Valid until the table changes.
    const UTF8String *FindStyle(std::string_view Name);
    void Clear();
    int Count() const { return FCount; }
    bool IsEmpty() const { return FCount == 0; }
    const TClassStyleListItem &Item(int index) const;

private:
    int FindItemIndex(std::string_view Name);
    void Grow(int NewCapacity = 0);

    uint32_t FNameHash = 0;
    std::vector<TClassStyleListItem> FItems;
    std::vector<int32_t> FBuckets;
    int FCount = 0;
    int FMod = 0;
};

/// Reads a style sheet into list, replacing every rule it held. Only simple
/// selectors (one name, one class or one id, comma lists) are understood;
/// reading stops at the first construct it does not understand.
void ParseStyleSheet(std::string_view text, TClassStylesList &list);

// ---------------------------------------------------------------------------
// Style sheets with selectors (the cascade)
// ---------------------------------------------------------------------------

/// One "name: value" of a declaration block; "!important" is taken off the
/// value and kept in important.
struct TCssDeclaration {
    UTF8String name;
    UTF8String value;
    uint32_t hash = 0;
    bool important = false;
};

/// Reads a declaration block (a style attribute or the body of a rule).
/// Comments are dropped; a part that is not "name: value" is skipped.
std::vector<TCssDeclaration> ParseDeclarations(std::string_view text);

class TXmlEl;

/// The rules of the style sheets of a document. Selectors are those of CSS
/// (combinators, attribute operators, structural and logical
/// pseudo-classes; dynamic ones such as :hover are valid and never match a
/// static picture); a rule with a selector it does not understand is
/// dropped. @media and @supports rules are evaluated (SetMedia: the size of
/// the picture media queries ask about), @layer blocks read as unlayered,
/// @import of local files; other at-rules are skipped.
class TCssStyleSheet {
public:
    /// Reads the text of an @import (url, text, nesting depth); false when
    /// it cannot or may not be read.
    using TImporter = std::function<bool(const std::string &, std::string &, int)>;
    struct TRule;
    /// Conditional rules nested deeper than this are skipped.
    static constexpr int kMaxRuleNesting = 16;

    TCssStyleSheet();
    ~TCssStyleSheet();
    TCssStyleSheet(const TCssStyleSheet &) = delete;
    TCssStyleSheet &operator=(const TCssStyleSheet &) = delete;

    /// The width and height in CSS pixels that media queries see.
    void SetMedia(double width, double height) {
        fMediaWidth = width;
        fMediaHeight = height;
    }
    /// Adds the rules of a sheet after those read before.
    void Parse(std::string_view text, const TImporter &importer = {}, int depth = 0);
    void Clear();
    bool IsEmpty() const { return fRules.empty(); }
    /// One rule for each selector of a list, in source order.
    int RuleCount() const { return static_cast<int>(fRules.size()); }
    const TRule &Rule(int index) const { return *fRules[static_cast<size_t>(index)]; }
    const std::vector<TCssDeclaration> &Block(int index) const {
        return fBlocks[static_cast<size_t>(index)];
    }
    /// The file name of an @import prelude ("url(a.css)", "'a.css'"); rest
    /// (when given) receives what follows it, the media query list.
    static std::string ImportUrl(std::string_view prelude, std::string_view *rest = nullptr);

private:
    void AddRule(std::string_view prelude, std::string_view body);

    std::vector<std::unique_ptr<TRule>> fRules;
    std::vector<std::vector<TCssDeclaration>> fBlocks;
    double fMediaWidth = 300;
    double fMediaHeight = 150;
};

// ---------------------------------------------------------------------------
// XML tree
// ---------------------------------------------------------------------------

struct TSvgAttrib {
    UTF8String name;
    UTF8String value;
    uint32_t hash = 0;
    /// From a style sheet or a style attribute (CSS-only properties count
    /// only there).
    bool fromStyle = false;
};
using PSvgAttrib = const TSvgAttrib *;

class TSvgParser;

/// An element of the XML tree. The base class serves for the XML declaration.
class TXmlEl {
public:
    explicit TXmlEl(TSvgParser *aOwner);
    virtual ~TXmlEl();
    TXmlEl(const TXmlEl &) = delete;
    TXmlEl &operator=(const TXmlEl &) = delete;

    /// Drops attributes, children and text.
    virtual void Clear();
    /// Reads the name and the attributes; the cursor is just after the "<".
    virtual bool ParseHeader(const char *&cursor, const char *end);
    /// Reads children and text up to and including the matching end tag.
    virtual bool ParseContent(const char *&cursor, const char *end);
    /// Reads attributes up to ">" or "/>".
    virtual bool ParseAttributes(const char *&cursor, const char *end);

    static bool ParseAttribName(const char *&cursor, const char *end, TSvgAttrib &attrib);
    static bool ParseAttribValue(const char *&cursor, const char *end, TSvgAttrib &attrib);
    static bool ParseAttribNameAndValue(const char *&cursor, const char *end, TSvgAttrib &attrib);
    /// Appends the declarations of a style text as attributes.
    void ParseStyleAttribute(std::string_view style);

    /// Throws EVexaError when index is out of range.
    PSvgAttrib GetAttrib(int index) const;
    PSvgAttrib Attrib(int index) const { return GetAttrib(index); }
    int AttribCount() const { return static_cast<int>(attribs.size()); }
    /// The value of the first attribute with that hash, or null.
    const UTF8String *FindAttribValue(uint32_t attribHash) const;
    /// The link of the element: its href, else its xlink:href (the last of
    /// each when given twice), else null. Every reader of links takes it.
    const UTF8String *Href() const;

    /// Held in place: a document's elements hold millions of them.
    std::vector<TSvgAttrib> attribs;
    std::vector<std::unique_ptr<TXmlEl>> childs;
    UTF8String name;
    /// The namespace prefix the name was written with ("s:"), when it was
    /// one bound to SVG and so taken off the name; empty otherwise.
    std::string_view Prefix() const;
    /// Which of the parser's SVG prefixes that is (-1: none).
    int32_t prefixIndex = -1;
    TSvgParser *owner = nullptr;
    uint32_t hash = 0;
    UTF8String text;
    bool selfClosed = true;
    /// Set on the children of text content (text, tspan, textPath, and a
    /// link inside them): a link there holds character data as runs.
    bool inTextContent = false;
    /// Set while the default namespace (`xmlns`, inherited from the parent
    /// element) is one other than SVG's: an element without a prefix there
    /// is no SVG element and hashes to 0, which the document leaves out.
    bool inForeignNamespace = false;

    /// Whether the element lays its character data out as text runs.
    bool HoldsTextRuns() const;

private:
    bool ParseContentInner(const char *&cursor, const char *end);
    void ParseTextRun(const char *&cursor, const char *end);
};

/// The document type declaration; its attribs are the internal entities.
class TDocTypeEl : public TXmlEl {
public:
    using TXmlEl::TXmlEl;
    bool ParseAttributes(const char *&cursor, const char *end) override;

private:
    /// Reads the declarations after "[" up to the closing "]" (false when
    /// the text ends first).
    bool ParseInternalSubset(const char *&cursor, const char *end);
};

/// An element of the SVG tree; hash is that of its name.
class TSvgXmlEl : public TXmlEl {
public:
    explicit TSvgXmlEl(TSvgParser *aOwner);
    void Clear() override;
    bool ParseHeader(const char *&cursor, const char *end) override;
};

/// Turns the bytes of an SVG document into the XML tree.
class TSvgParser {
public:
    TSvgParser();
    ~TSvgParser();
    TSvgParser(const TSvgParser &) = delete;
    TSvgParser &operator=(const TSvgParser &) = delete;

    void Clear();
    bool LoadFromFile(const std::string &filename);
    bool LoadFromStream(std::istream &stream);
    bool LoadFromString(std::string_view text);
    /// Loads bytes held in memory (the same as LoadFromStream over them).
    bool LoadFromBuffer(const void *data, size_t size);
    /// The first entity whose name hash matches, or null.
    PSvgAttrib FindEntity(uint32_t hash) const;
    /// The SVG prefix an element names by its prefixIndex.
    std::string_view SvgPrefix(int index) const { return fSvgPrefixes[size_t(index)]; }

    /// The document bytes after any UTF-16 conversion.
    const std::string &Source() const { return svgStream; }
    /// Frees those bytes once nothing more is to be learnt from them (the
    /// tree holds what was read).
    void ReleaseSource() {
        svgStream.clear();
        svgStream.shrink_to_fit();
    }
    /// Expands character references and the document's entities in an
    /// attribute value; unknown references stay as written.
    UTF8String DecodeValueRefs(std::string_view text, int depth);
    /// The files the document may read (@import here, images in the
    /// reader); LoadFromFile makes the file's folder readable. Set before a
    /// load: imports are read while the document is parsed.
    TLinkedFiles &Links() { return fLinks; }
    /// The user's style sheet (kept across loads; empty: none), matched with
    /// the document's own: user declarations rank below the document's rules
    /// and style attributes, !important ones above all. Relative @import
    /// names are taken from `folder` (the document's when empty); files are
    /// read by the document's rule.
    void SetUserStyleSheet(std::string text, std::string folder) {
        fUserSheet = std::move(text);
        fUserSheetDir = std::move(folder);
    }
    const std::string &UserStyleSheet() const { return fUserSheet; }
    const std::string &UserStyleSheetDir() const { return fUserSheetDir; }
    /// True when the last load found an svg element and its text ended
    /// before that element's end tag (a truncated file).
    bool EndedInsideRoot() const { return fEndedInsideRoot; }
    /// Why the last load stopped at a limit the document must not pass
    /// (the document is refused); empty otherwise.
    const std::string &LimitError() const { return fLimitError; }
    /// Refuses the document being loaded for `reason` (the first reason
    /// given is kept).
    void RefuseDocument(const std::string &reason) {
        if (fLimitError.empty())
            fLimitError = reason;
    }
    /// The steps the style rules took to match the last document's elements.
    int64_t StyleMatchSteps() const { return fStyleMatchSteps; }

private:
    friend class TXmlEl;
    void ConvertToUtf8();
    void ParseStream();
    /// Keeps the text of a style element (of type text/css) for the cascade.
    void AddStyleSheetText(const TXmlEl &styleEl, std::string_view text);
    bool ReadImport(const std::string &url, std::string &text, int depth);
    /// Takes a prefix bound to the SVG namespace off the element's name;
    /// the element's own namespace declarations count from here on.
    void TakeSvgPrefix(TXmlEl &el);
    /// Matches the style sheets against the finished tree and appends the
    /// winning declarations of rules and style attributes to the elements.
    void ApplyStyles();
    /// Counts the expansion of one entity reference; false (and the parse
    /// stops) when the document's entities expand past kMaxEntityBytes.
    bool CountEntityExpansion(size_t bytes);

    TLinkedFiles fLinks;
    /// The folder of the style sheet at each import depth (empty: the
    /// document's), and the files imported by the current load.
    std::vector<std::string> fImportDirs;
    std::vector<std::string> fImported;
    /// The text of each style element and its media attribute.
    std::vector<std::pair<std::string, std::string>> fStyleTexts;
    std::string fUserSheet;
    std::string fUserSheetDir;

    std::string svgStream;
    // Parse-time guards, reset by every load.
    int fDepth = 0;
    int fEntityDepth = 0;
    size_t fEntityBytes = 0;
    bool fAborted = false;
    bool fEndedInsideRoot = false;
    std::string fLimitError;
    int64_t fStyleMatchSteps = 0;
    // Entity lookup by name hash (the first declaration of a hash wins), built
    // once the document type is read so that references cost O(1).
    std::unordered_map<uint32_t, PSvgAttrib> fEntityIndex;
    /// Prefixes declared for the SVG namespace ("s:"), lower case.
    /// The prefixes bound to the SVG namespace so far (and "svg:" once an
    /// element was written with it), which elements name by index.
    std::vector<std::string> fSvgPrefixes;

public:
    TClassStylesList classStyles;
    std::unique_ptr<TXmlEl> xmlHeader;
    std::unique_ptr<TDocTypeEl> docType;
    std::unique_ptr<TSvgXmlEl> svgTree;
};

enum TSvgEncoding { seNone, seUtf8, seUtf16LE, seUtf16BE };
/// Byte-order mark detection (needs at least 4 bytes).
TSvgEncoding DetectByteOrderMark(const char *data, size_t size);

// ---------------------------------------------------------------------------
// Attribute values
// ---------------------------------------------------------------------------

enum TUnitType {
    utUnknown,
    utNumber,
    utPercent,
    utEm,
    utEx,
    utPixel,
    utCm,
    utMm,
    utInch,
    utPt,
    utPica,
    utDegree,
    utRadian,
    // Units read relative to the root font size or the viewport; the
    // attribute handlers turn them into pixels while loading.
    utRem,
    utVw,
    utVh,
    utVmin,
    utVmax,
    utQ
};
/// Pixels per unit of an absolute length unit (px, in, cm, mm, Q, pt, pc;
/// 96 to the inch), 0 for the others: the one table every converter of
/// lengths uses.
double AbsoluteUnitPixels(TUnitType type);

/// An unresolved length: the number as written and its unit.
struct TValue {
    double rawVal = UnsetD;
    TUnitType unitType = utNumber;

    void Init() {
        rawVal = UnsetD;
        unitType = utNumber;
    }
    void SetValue(double val, TUnitType unitTyp) {
        rawVal = val;
        unitType = unitTyp;
    }
    /// Resolves against relSize; plain numbers with |value| <= assumeRelValBelow
    /// are fractions of relSize.
    double GetValue(double relSize, double assumeRelValBelow) const;
    /// GetValue against the diagonal of relSize divided by sqrt 2.
    double GetValueXY(const TRectD &relSize, double assumeRelValBelow) const;
    bool IsValid() const { return unitType != utUnknown && rawVal != UnsetD; }
    bool IsRelativeValue(double assumeRelValBelow) const;
    bool HasFontUnits() const { return unitType == utEm || unitType == utEx; }
    bool HasViewportUnits() const { return unitType >= utVw && unitType <= utVmax; }
    bool HasAngleUnits() const { return unitType == utDegree || unitType == utRadian; }
    friend bool operator==(const TValue &, const TValue &) = default;
};

struct TValuePt {
    TValue X;
    TValue Y;
    void Init() {
        X.Init();
        Y.Init();
    }
    TPointD GetPoint(double relSize, double assumeRelValBelow) const;
    TPointD GetPoint(const TRectD &relSize, double assumeRelValBelow) const;
    bool IsValid() const { return X.IsValid() && Y.IsValid(); }
};

struct TValueRecWH {
    TValue left;
    TValue top;
    TValue width;
    TValue height;
    void Init() {
        left.Init();
        top.Init();
        width.Init();
        height.Init();
    }
    TRectWH GetRectWH(const TRectD &relSize, double assumeRelValBelow) const;
    TRectD GetRectD(const TRectD &relSize, double assumeRelValBelow) const;
    TRectD GetRectD(double relSize, double assumeRelValBelow) const;
    TRectD GetRectD(double relSizeX, double relSizeY, double assumeRelValBelow) const;
    bool IsValid() const { return width.IsValid() && height.IsValid(); }
    bool IsEmpty() const { return width.rawVal <= 0 || height.rawVal <= 0; }
};

/// Reads a number and a unit directly after it. Numbers whose value is not
/// finite (an exponent out of range) are refused.
bool ReadNumberAndUnit(const char *&cursor, const char *end, bool allowComma, double &val,
                       TUnitType &unitType);
bool ReadNumberAndUnit(const char *&cursor, const char *end, bool allowComma, TValue &value);
/// ReadNumberAndUnit resolved by GetValue(1, 1).
bool ReadNumber(const char *&cursor, const char *end, bool allowComma, double &val);
/// Skips blanks (and with allowComma one comma and blanks); true when a digit
/// follows, optionally after "-" and/or ".".
bool IsNumberNext(const char *&cursor, const char *end, bool allowComma);
/// The next byte after blanks (the cursor moves past it), 0 at the end.
char NextNonBlank(const char *&cursor, const char *end);
/// Skips blanks and one comma and reads a run of ASCII letters. False at the
/// end of the text and when no letter follows (so loops always progress).
bool ReadWord(const char *&cursor, const char *end, UTF8String &word);
bool ReadWordHash(const char *&cursor, const char *end, uint32_t &hash);
uint32_t WordHash(const char *start, const char *end);
/// A single-quoted string or a name of letters, "-" and "_", as a hash.
bool ReadNameHash(const char *&cursor, const char *end, uint32_t &hash);
/// The id of a reference written "url(#id)", "#id" or "id".
UTF8String ReadUrlId(std::string_view text);
UTF8Strings SplitOnBlanks(std::string_view text);
UTF8Strings SplitOnCommas(std::string_view text);
UTF8String TrimmedCopy(const char *start, const char *end);
std::string_view TrimmedView(std::string_view text);

inline constexpr TColor32 clUnsetColor = 0x00010001;
inline constexpr TColor32 clCurrentColor = 0x00010002;

/// Reads a colour: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb()"/"rgba()"
/// and "hsl()"/"hsla()" with commas or with blanks and "/ alpha", the colour
/// keywords, "transparent", "none" and "currentColor"; blanks around it are
/// allowed, anything else after it makes the value invalid. color is left unchanged on failure;
/// a colour without its own alpha keeps the alpha already stored in color.
bool ParseColorValue(std::string_view text, TColor32 &color);
/// Reads one colour at the cursor (after blanks) and moves past it; what
/// follows is left to the caller.
bool ReadColorValue(const char *&cursor, const char *end, TColor32 &color);
/// A fill or stroke value: a colour, or "url(#id)" with an optional fallback
/// colour (which may be followed by an ignored "icc-color(...)"). For a reference, ref is the id
/// and color the fallback (0 when there is none, so that a missing paint server paints nothing);
/// for a colour, ref is cleared. False, with both left unchanged, for a value that does not read
/// (the declaration is then to be ignored).
bool ParsePaintValue(std::string_view text, UTF8String &ref, TColor32 &color);

struct TColorConst {
    const char *ColorName;
    TColor32 ColorValue;
};
using PColorConst = const TColorConst *;

/// Hash table of colour names.
class TColorConstList {
public:
    TColorConstList(PColorConst Colors, int Count);
    bool GetColorValue(std::string_view ColorName, TColor32 &Color) const;
    int Count() const { return FCount; }

private:
    struct TColorConstMapItem {
        uint32_t Hash = 0;
        const TColorConstMapItem *Next = nullptr;
        PColorConst Data = nullptr;
    };
    std::vector<TColorConstMapItem> FItems;
    std::vector<const TColorConstMapItem *> FBuckets;
    int FCount = 0;
    int FMod = 0;
};

/// The built-in colour table ("currentcolor", "none" and the 147 keywords).
const TColorConstList &ColorConstList();

} // namespace vexa
