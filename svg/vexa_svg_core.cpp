// The XML reader: scanners, elements, the document type with its entities,
// loading with UTF-16 conversion, and character references.
#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_names.h"

#include "raster/vexa_chars.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <istream>
#include <iterator>
#include <sstream>

namespace vexa {

namespace {

// Element kinds are told apart by comparing an element's hash with these compile-time values, not
// by comparing name strings. They steer the text handling in HoldsTextRuns, ParseTextRun and
// ParseContentInner.
constexpr uint32_t hText = GetHash("text");
constexpr uint32_t hTspan = GetHash("tspan");
constexpr uint32_t hTextArea = GetHash("textArea");
constexpr uint32_t hTextPath = GetHash("textPath");
constexpr uint32_t hStyle = GetHash("style");
constexpr uint32_t hLink = GetHash("a");

inline uint8_t U8(char c) {
    return static_cast<uint8_t>(c);
}
inline char Lower(char c) {
    return static_cast<char>(detail::LowerAscii(U8(c)));
}

// A lookup table filled at compile time and indexed by the unsigned byte value. A byte not set in
// the constructor ends a name, and that includes every byte from 128 up.
struct TNameCharTable {
    bool v[256] = {};
    constexpr TNameCharTable() {
        for (int c = '0'; c <= '9'; ++c)
            v[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c)
            v[c] = true;
        for (int c = 'a'; c <= 'z'; ++c)
            v[c] = true;
        v[int('-')] = v[int(':')] = v[int('_')] = true;
    }
};
constexpr TNameCharTable kNameChars{};

inline bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first occurrence of b in [c, end), or end.
inline const char *FindByte(const char *c, const char *end, char b) {
    // A start at or past the end returns end at once; a negative distance would turn into a huge
    // size_t. Callers rely on end meaning "not found" and test e < end before they step over the
    // match.
    if (c >= end)
        return end;
    const void *p = std::memchr(c, b, static_cast<size_t>(end - c));
    return p ? static_cast<const char *>(p) : end;
}

// The first occurrence of seq in [c, end), or end.
inline const char *FindSeq(const char *c, const char *end, std::string_view seq) {
    if (c >= end)
        return end;
    std::string_view hay(c, static_cast<size_t>(end - c));
    size_t pos = hay.find(seq);
    return pos == std::string_view::npos ? end : c + pos;
}

void LowerInPlace(std::string &s) {
    for (char &ch : s)
        ch = Lower(ch);
}

// An optional "-", a letter, then letters, digits and "-".
void ScanStyleName(const char *&c, const char *end) {
    const char *s = c;
    if (c < end && *c == '-')
        ++c;
    if (c >= end || !IsAsciiLetter(*c)) {
        // The cursor goes back to where it started, so "no name here" shows as an unmoved cursor.
        // "-5" and "--x" both end up here, because a letter must follow the one optional "-".
        c = s;
        return;
    }
    ++c;
    while (c < end && (IsAsciiLetter(*c) || IsDigit(*c) || *c == '-'))
        ++c;
}

} // namespace

// ---------------------------------------------------------------------------
// Scanners
// ---------------------------------------------------------------------------

bool SkipBlanks(const char *&cursor, const char *end) {
    // The cast to unsigned matters: where char is signed, UTF-8 bytes from 128 up would be
    // negative and would count as blanks. The result tells whether any text is left, so callers
    // may read *cursor right after a true result.
    while (cursor < end && U8(*cursor) <= 32)
        ++cursor;
    return cursor < end;
}

bool SkipBlanksAndComments(const char *&cursor, const char *end) {
    for (;;) {
        while (cursor < end && U8(*cursor) < '!')
            ++cursor;
        if (end - cursor >= 2 && cursor[0] == '/' && cursor[1] == '*') {
            const char *e = FindSeq(cursor + 2, end, "*/");
            cursor = (e < end) ? e + 2 : end;
            continue;
        }
        return cursor < end;
    }
}

// Only the text is lowered, so the pattern must be given in lower case or it cannot match: "<svg"
// accepts "<SVG", while a pattern "<SVG" accepts nothing. The length is checked first, so the loop
// does not read past end.
bool MatchesPrefix(const char *cursor, const char *end, std::string_view pattern) {
    if (end - cursor < static_cast<ptrdiff_t>(pattern.size()))
        return false;
    for (char p : pattern) {
        if (Lower(*cursor++) != p)
            return false;
    }
    return true;
}

void ScanName(const char *&cursor, const char *end) {
    while (cursor < end && kNameChars.v[U8(*cursor)])
        ++cursor;
}

// Turns raw bytes into stored text without trimming. With tmKeep a line feed becomes a space,
// other control bytes vanish and spaces stay, so "a", CR, LF, two spaces, "b" gives "a", three
// spaces, "b". With tmCollapse control bytes become spaces and each run shrinks to one, which
// gives "a b".
UTF8String ExtractText(const char *from, const char *to, TXmlTextMode mode) {
    UTF8String out;
    if (to <= from)
        return out;
    // Most texts need no change; copy them in one go.
    bool plain = true;
    for (const char *c = from; c < to; ++c) {
        // Any control byte forces the slow path in both modes. A pair of spaces does so only when
        // collapsing, since tmKeep leaves it as it is.
        if (U8(*c) < 32 || (mode == tmCollapse && *c == ' ' && c + 1 < to && c[1] == ' ')) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out.assign(from, to);
        return out;
    }
    out.reserve(static_cast<size_t>(to - from));
    if (mode == tmKeep) {
        for (const char *c = from; c < to; ++c) {
            if (*c == '\n')
                out += ' ';
            else if (U8(*c) >= 32)
                out += *c;
        }
    } else {
        // Starting with false lets one leading blank through, so the gap between a text and what
        // stood before it is not lost.
        bool lastSpace = false;
        for (const char *c = from; c < to; ++c) {
            char ch = U8(*c) < 32 ? ' ' : *c;
            if (ch == ' ') {
                if (!lastSpace)
                    out += ' ';
                lastSpace = true;
            } else {
                out += ch;
                lastSpace = false;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Character references and UTF-8 decoding
// ---------------------------------------------------------------------------

namespace {

struct TCharRef {
    const char *name;
    uint32_t cp;
};

// Named references, as HTML 4 gives them, except that "nbsp" is a plain
// space and "euro" the single byte 128.
constexpr TCharRef kCharRefs[] = {
    {"nbsp", 32},     {"quot", 34},    {"amp", 38},      {"apos", 39},    {"ast", 42},
    {"lt", 60},       {"gt", 62},      {"euro", 128},    {"iexcl", 161},  {"cent", 162},
    {"pound", 163},   {"curren", 164}, {"yen", 165},     {"brvbar", 166}, {"sect", 167},
    {"uml", 168},     {"copy", 169},   {"ordf", 170},    {"laquo", 171},  {"not", 172},
    {"shy", 173},     {"reg", 174},    {"macr", 175},    {"deg", 176},    {"plusmn", 177},
    {"sup2", 178},    {"sup3", 179},   {"acute", 180},   {"micro", 181},  {"para", 182},
    {"middot", 183},  {"cedil", 184},  {"sup1", 185},    {"ordm", 186},   {"raquo", 187},
    {"frac14", 188},  {"frac12", 189}, {"frac34", 190},  {"iquest", 191}, {"Agrave", 192},
    {"Aacute", 193},  {"Acirc", 194},  {"Atilde", 195},  {"Auml", 196},   {"Aring", 197},
    {"AElig", 198},   {"Egrave", 200}, {"Eacute", 201},  {"Ecirc", 202},  {"Euml", 203},
    {"Igrave", 204},  {"Iacute", 205}, {"Icirc", 206},   {"Iuml", 207},   {"Ograve", 210},
    {"Oacute", 211},  {"Ocirc", 212},  {"Otilde", 213},  {"Ouml", 214},   {"times", 215},
    {"Ugrave", 217},  {"Uacute", 218}, {"Ucirc", 219},   {"Uuml", 220},   {"szlig", 223},
    {"agrave", 224},  {"aacute", 225}, {"acirc", 226},   {"atilde", 227}, {"auml", 228},
    {"aring", 229},   {"aelig", 230},  {"ccedil", 231},  {"egrave", 232}, {"eacute", 233},
    {"ecirc", 234},   {"euml", 235},   {"igrave", 236},  {"iacute", 237}, {"icirc", 238},
    {"iuml", 239},    {"eth", 240},    {"ntilde", 241},  {"ograve", 242}, {"oacute", 243},
    {"ocirc", 244},   {"otilde", 245}, {"ouml", 246},    {"divide", 247}, {"oslash", 248},
    {"ugrave", 249},  {"uacute", 250}, {"ucirc", 251},   {"uuml", 252},   {"yacute", 253},
    {"thorn", 254},   {"Alpha", 913},  {"alpha", 945},   {"bull", 8226},  {"alefsym", 8501},
    {"cap", 8745},    {"cup", 8746},   {"int", 8747},    {"le", 8804},    {"ge", 8805},
    {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830},
};
static_assert(std::size(kCharRefs) == 109);

// Names are keyed by the case-sensitive hash of "&" and the name.
struct TCharRefHashes {
    // Entry i belongs to kCharRefs[i]; CharRefCodePoint walks both arrays with the same index.
    uint32_t h[std::size(kCharRefs)] = {};
    constexpr TCharRefHashes() {
        for (size_t i = 0; i < std::size(kCharRefs); ++i) {
            std::string_view n = kCharRefs[i].name;
            uint32_t v = 0;
            // GetHashCaseSensitive("&" + name), written out for constexpr use.
            v += '&';
            v += v << 10;
            v ^= v >> 6;
            for (char ch : n) {
                v += static_cast<uint8_t>(ch);
                v += v << 10;
                v ^= v >> 6;
            }
            // The steps above must give exactly what GetHashCaseSensitive gives at run time. If
            // the two drift apart, the hash test in CharRefCodePoint fails and named references
            // are no longer recognised.
            h[i] = detail::HashFinish(v);
        }
    }
};
constexpr TCharRefHashes kCharRefHashes{};

// The code point of a reference body ("#x4E2D", "#65", "amp"), or -1.
int64_t CharRefCodePoint(std::string_view body) {
    if (body.size() >= 2 && body[0] == '#' && (body[1] == 'x' || body[1] == 'X')) {
        // The lower-case "x" is the written form; an upper-case one is read too.
        std::string_view digits = body.substr(2);
        if (digits.empty())
            return -1;
        int64_t cp = 0;
        for (char ch : digits) {
            int d;
            if (ch >= '0' && ch <= '9')
                d = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                d = ch - 'A' + 10;
            else
                return -1;
            cp = cp * 16 + d;
            // Testing after every digit keeps cp small, so even a very long run of digits cannot
            // overflow the 64-bit value. Leading zeros do no harm.
            if (cp > 0x10FFFF)
                return -1;
        }
        return cp;
    }
    if (!body.empty() && body[0] == '#') {
        // Decimal: every byte must be a digit, otherwise the reference is invalid.
        std::string_view digits = body.substr(1);
        if (digits.empty())
            return -1;
        int64_t cp = 0;
        for (char ch : digits) {
            if (!IsDigit(ch))
                return -1;
            cp = cp * 10 + (ch - '0');
            if (cp > 0x10FFFF)
                return -1;
        }
        return cp;
    }
    // "&" + name hashed case-sensitively; the name is compared as well so that
    // a colliding hash cannot select the wrong character.
    std::string key;
    key.reserve(body.size() + 1);
    key += '&';
    key.append(body);
    uint32_t h = GetHashCaseSensitive(key);
    for (size_t i = 0; i < std::size(kCharRefs); ++i) {
        if (kCharRefHashes.h[i] == h && body == kCharRefs[i].name)
            return kCharRefs[i].cp;
    }
    return -1;
}

} // namespace

// Expands character references in a single pass: the output is not scanned again, so "&amp;lt;"
// becomes "&lt;" and stays that way. Declared entities are not looked up here; DecodeValueRefs
// does that.
UTF8String DecodeCharRefs(std::string_view text) {
    UTF8String out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t amp = text.find('&', i);
        if (amp == std::string_view::npos)
            break;
        size_t semi = text.find(';', amp + 1);
        // Without a ";" further on, no later "&" can be a reference either. The loop ends and the
        // rest is copied unchanged below it.
        if (semi == std::string_view::npos)
            break;
        out.append(text.substr(i, amp - i));
        std::string_view body = text.substr(amp + 1, semi - amp - 1);
        int64_t cp = CharRefCodePoint(body);
        // Surrogate code points have no UTF-8 form; keep such references as written.
        if (cp < 0 || (cp >= 0xD800 && cp <= 0xDFFF))
            out.append(text.substr(amp, semi - amp + 1));
        else
            AppendUtf8(out, static_cast<uint32_t>(cp));
        i = semi + 1;
    }
    if (i < text.size())
        out.append(text.substr(i));
    return out;
}

// Decodes UTF-8 into UTF-16 units. An invalid lead byte or a sequence cut off by the end stops the
// loop, and what was decoded so far is returned.
UnicodeString Utf8ToUnicode(std::string_view text) {
    UnicodeString out;
    out.reserve(text.size());
    size_t i = 0, n = text.size();
    while (i < n) {
        uint8_t b = U8(text[i]);
        uint32_t cp;
        size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else {
            break;
        }
        if (i + len > n)
            break;
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (U8(text[i + k]) & 0x3F);
        i += len;
        // One unit is enough below 0x10000. Values in the surrogate range or above 0x10FFFF match
        // neither branch and add nothing to the output.
        if (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFF)) {
            out += static_cast<char16_t>(cp);
        } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // For U+1F600 the difference is 0xF600; shifted by 10 it is 0x3D, which gives 0xD83D.
            // The low unit can take its ten bits straight from cp, because 0x10000 is a multiple
            // of 0x400: 0x200 gives 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// TXmlEl
// ---------------------------------------------------------------------------

TXmlEl::TXmlEl(TSvgParser *aOwner) : owner(aOwner) {}

TXmlEl::~TXmlEl() {
    // Deep trees are torn down without recursion so that no nesting depth can
    // exhaust the stack in the destructors.
    std::vector<std::unique_ptr<TXmlEl>> pending = std::move(childs);
    while (!pending.empty()) {
        std::unique_ptr<TXmlEl> el = std::move(pending.back());
        pending.pop_back();
        // The children move to the pending list before el goes out of scope, so its own destructor
        // finds childs empty and does not descend.
        for (auto &ch : el->childs)
            pending.push_back(std::move(ch));
        el->childs.clear();
    }
}

// The name, prefix index and flags stay as they are here; TSvgXmlEl::Clear resets hash and
// selfClosed on top of this.
void TXmlEl::Clear() {
    attribs.clear();
    childs.clear();
    text.clear();
}

// The pointer leads into the attribs vector and goes stale as soon as that vector grows or is
// cleared. An index out of range throws instead of returning null.
PSvgAttrib TXmlEl::GetAttrib(int index) const {
    if (index < 0 || index >= AttribCount())
        throw EVexaError("TXmlEl.GetAttrib range error");
    return &attribs[static_cast<size_t>(index)];
}

std::string_view TXmlEl::Prefix() const {
    return prefixIndex >= 0 && owner ? owner->SvgPrefix(prefixIndex) : std::string_view();
}

// The first entry with the hash wins when a name occurs more than once. Null means that the
// attribute is absent, which differs from a present but empty value.
const UTF8String *TXmlEl::FindAttribValue(uint32_t attribHash) const {
    for (const auto &a : attribs)
        if (a.hash == attribHash)
            return &a.value;
    return nullptr;
}

// A plain "href" beats "xlink:href" wherever the two stand, and among repeats the last one counts.
// The backward walk can therefore return at the first "href", but must remember an "xlink:href"
// and go on. With href="#a" xlink:href="#b" the result is "#a".
const UTF8String *TXmlEl::Href() const {
    static constexpr uint32_t kHref = GetHash("href"), kXlinkHref = GetHash("xlink:href");
    const UTF8String *xlink = nullptr;
    for (auto it = attribs.rbegin(); it != attribs.rend(); ++it) {
        if (it->hash == kHref)
            return &it->value;
        if (it->hash == kXlinkHref && !xlink)
            xlink = &it->value;
    }
    return xlink;
}

// Reads a tag from just behind its "<", "<?" or "<!" through its closing ">". False means that the
// header did not end properly.
bool TXmlEl::ParseHeader(const char *&cursor, const char *end) {
    if (!SkipBlanks(cursor, end))
        return false;
    // The first byte is taken as part of the name without a test, so the cursor moves on even if
    // that byte is not a name character.
    const char *s = cursor++;
    ScanName(cursor, end);
    name.assign(s, cursor);
    prefixIndex = -1;
    // Style rules are applied once the whole tree is read (TSvgParser::ApplyStyles).
    const bool result = ParseAttributes(cursor, end);
    // This has to follow ParseAttributes, because the xmlns declaration that binds the element's
    // prefix may stand on the element itself.
    if (owner)
        owner->TakeSvgPrefix(*this);
    else if (name.size() >= 4 && name.compare(0, 4, "svg:") == 0)
        name.erase(0, 4);
    return result;
}

// Also reads entity names in the document type, so an entity is found later by the same NameId
// hash that a reference computes. A false result means that no name character stood at the cursor.
bool TXmlEl::ParseAttribName(const char *&cursor, const char *end, TSvgAttrib &attrib) {
    SkipBlanks(cursor, end);
    const char *s = cursor;
    ScanName(cursor, end);
    attrib.name = ExtractText(s, cursor, tmCollapse);
    attrib.hash = NameId(attrib.name);
    return !attrib.name.empty();
}

bool TXmlEl::ParseAttribValue(const char *&cursor, const char *end, TSvgAttrib &attrib) {
    while (cursor < end && U8(*cursor) < '!')
        ++cursor;
    if (cursor >= end || *cursor != '=') {
        // Moving the cursor to the end is the failure signal that counts: ParseAttributes ignores
        // the returned value and stops when it finds the cursor at the end.
        cursor = end;
        return false;
    }
    ++cursor;
    if (!SkipBlanks(cursor, end) || (*cursor != '"' && *cursor != '\'')) {
        cursor = end;
        return false;
    }
    const char quote = *cursor++;
    // Blanks just inside the quotes are dropped on both sides, so " 10 " is stored as "10"; blanks
    // further in are kept by tmKeep. For a value of blanks only, the cursor stops on the closing
    // quote and the value is empty.
    SkipBlanks(cursor, end);
    const char *s = cursor;
    const char *e = FindByte(cursor, end, quote);
    const char *ve = e;
    while (ve > s && U8(ve[-1]) <= 32)
        --ve;
    attrib.value = ExtractText(s, ve, tmKeep);
    cursor = (e < end) ? e + 1 : end;
    return true;
}

bool TXmlEl::ParseAttribNameAndValue(const char *&cursor, const char *end, TSvgAttrib &attrib) {
    ParseAttribName(cursor, end, attrib);
    return ParseAttribValue(cursor, end, attrib);
}

// Splits a declaration list such as "fill:red; stroke : blue" into the pairs fill/red and
// stroke/blue and appends them to attribs. The first place where no name or no colon follows ends
// the reading, and the pairs already read stay.
void TXmlEl::ParseStyleAttribute(std::string_view style) {
    const char *c = style.data();
    const char *end = c + style.size();
    for (;;) {
        SkipBlanksAndComments(c, end);
        const char *s = c;
        ScanStyleName(c, end);
        if (c == s)
            break;
        TSvgAttrib at;
        at.name = ExtractText(s, c, tmCollapse);
        SkipBlanksAndComments(c, end);
        if (c >= end || *c != ':')
            break;
        ++c;
        if (!SkipBlanks(c, end))
            break;
        const char *e = FindByte(c, end, ';');
        at.value = TrimmedCopy(c, e);
        // Style names take their id from CssNameId, whereas ParseAttribName uses NameId for
        // attributes. The fromStyle mark lets the two origins be told apart although they share
        // one list.
        at.hash = CssNameId(at.name);
        at.fromStyle = true;
        attribs.push_back(std::move(at));
        c = (e < end) ? e + 1 : end;
    }
}

// The result is true only when the closing ">", "/>" or "?>" was read. Both two-byte forms set
// selfClosed, and the caller then reads no content for the element.
bool TXmlEl::ParseAttributes(const char *&cursor, const char *end) {
    bool result = false;
    while (SkipBlanks(cursor, end)) {
        const char ch = *cursor;
        if (ch == '/' || ch == '?') {
            if (cursor + 1 < end && cursor[1] == '>') {
                selfClosed = true;
                cursor += 2;
                result = true;
            } else {
                ++cursor;
            }
            break;
        }
        if (ch == '>') {
            ++cursor;
            result = true;
            break;
        }
        // The prefix is cut off, so "xml:space" is stored and hashed as "space". Names beginning
        // with "xmlns" do not match these four bytes and stay whole for TakeSvgPrefix.
        if (end - cursor >= 4 && std::string_view(cursor, 4) == "xml:")
            cursor += 4;
        TSvgAttrib at;
        ParseAttribNameAndValue(cursor, end, at);
        // A tag still needs its ">" after the last value, so reaching the end here means that the
        // header is cut off or a value was malformed. The attribute just read is not kept.
        if (cursor >= end)
            break;
        // Character and entity references in values are expanded.
        if (owner && at.value.find('&') != std::string::npos)
            at.value = owner->DecodeValueRefs(at.value, 0);
        attribs.push_back(std::move(at));
    }
    if (attribs.capacity() > attribs.size())
        attribs.shrink_to_fit();
    return result;
}

// Wraps ParseContentInner with the nesting count and the abort flag. Entity values are read
// through here as well, so each expansion in content uses up one level. The early returns come
// before the count is raised, which keeps raising and lowering in balance.
bool TXmlEl::ParseContent(const char *&cursor, const char *end) {
    TSvgParser *p = owner;
    if (!p)
        return ParseContentInner(cursor, end);
    if (p->fAborted) {
        cursor = end;
        return false;
    }
    if (p->fDepth >= kMaxNestingDepth) {
        // Too deep to be a real drawing (and to walk recursively): the
        // document is refused.
        p->RefuseDocument("too complex: elements nested more than " +
                          std::to_string(kMaxNestingDepth) + " deep");
        p->fAborted = true;
        cursor = end;
        return false;
    }
    ++p->fDepth;
    const bool result = ParseContentInner(cursor, end);
    --p->fDepth;
    // With the cursor at the end, the callers up the tree find nothing left to read and unwind
    // quickly.
    if (p->fAborted)
        cursor = end;
    return result;
}

// A link counts only inside text. ParseContentInner hands the flag down from parent to child, so a
// link within a link within a text still qualifies.
bool TXmlEl::HoldsTextRuns() const {
    return hash == hText || hash == hTspan || hash == hTextPath || (hash == hLink && inTextContent);
}

// Stores character data in one of three ways: a textArea keeps one string, text containers get a
// child for each run, and other elements put it in their text field. The byte under the cursor is
// not "<" here, so each call moves forward.
void TXmlEl::ParseTextRun(const char *&cursor, const char *end) {
    const char *s = cursor;
    if (hash == hTextArea) {
        // A "<tbreak/>" does not end the run but stays in the string as written, and the search
        // resumes behind its 9 bytes. Any other "<" ends the run.
        const char *e = FindByte(cursor, end, '<');
        while (e < end && MatchesPrefix(e, end, "<tbreak/>"))
            e = FindByte(e + 9, end, '<');
        text = ExtractText(s, e, tmKeep);
        cursor = e;
        return;
    }
    const char *e = FindByte(cursor + 1, end, '<');
    cursor = e;
    if (HoldsTextRuns()) {
        // Wrapping each run in a tspan of its own keeps the order of text and elements. In
        // "a<tspan>b</tspan>c" within a text, the childs are the run "a", the written tspan and
        // the run "c". References in the run are left as written.
        auto run = std::make_unique<TSvgXmlEl>(owner);
        run->name = "tspan";
        run->hash = hTspan;
        run->selfClosed = true;
        run->text = ExtractText(s, e, tmKeep);
        childs.push_back(std::move(run));
        return;
    }
    // This assigns and does not append, so of several runs the last one remains in text. Style
    // sheets do not depend on that, as each piece goes to AddStyleSheetText when it is read.
    text = ExtractText(s, e, tmCollapse);
    // Character data of a style sheet outside CDATA sections holds its ">"
    // and "<" as "&gt;" and "&lt;" (a plotting library writes its child
    // combinators so).
    if (hash == hStyle && owner)
        owner->AddStyleSheetText(
            *this, text.find('&') == std::string::npos ? text : owner->DecodeValueRefs(text, 0));
}

// Reads up to and including this element's own end tag and returns true only for that case.
// Running out of text, a foreign end tag or a stray ">" give false.
bool TXmlEl::ParseContentInner(const char *&cursor, const char *end) {
    // In text containers blanks are part of the content.
    const bool keepsBlanks = HoldsTextRuns() || hash == hTextArea;
    for (;;) {
        // The flag is tested on every pass because an entity value is read through a cursor of its
        // own. An abort in there does not move this cursor, and the loop would otherwise go on
        // with the rest of the text.
        if (owner && owner->fAborted) {
            cursor = end;
            return false;
        }
        if (keepsBlanks) {
            if (cursor >= end)
                break;
        } else if (!SkipBlanks(cursor, end)) {
            break;
        }
        const char ch = *cursor;
        if (ch == '<') {
            if (MatchesPrefix(cursor, end, "<!--")) {
                const char *e = FindSeq(cursor + 4, end, "-->");
                cursor = (e < end) ? e + 3 : end;
                continue;
            }
            // Comments and CDATA sections also begin with "<!", so both must be tested before the
            // general declaration branch below. The pattern is lower case because MatchesPrefix
            // lowers the text.
            if (MatchesPrefix(cursor, end, "<![cdata[")) {
                const char *e = FindSeq(cursor + 9, end, "]]>");
                text = ExtractText(cursor, e, tmCollapse);
                cursor = (e < end) ? e + 3 : end;
                // CDATA text goes to the style sheet as it is, without reference decoding: "&gt;"
                // in here is literal text, unlike in ParseTextRun.
                if (hash == hStyle && owner)
                    owner->AddStyleSheetText(*this, text);
                continue;
            }
            if (cursor + 1 < end && cursor[1] == '!') {
                const char *e = FindByte(cursor + 1, end, '<');
                text = ExtractText(cursor, e, tmCollapse);
                cursor = e;
                continue;
            }
            if (cursor + 1 < end && (cursor[1] == '/' || cursor[1] == '?')) {
                cursor += 2;
                // Names are exact: the end tag spells its start tag's name.
                auto startsWith = [end](const char *at, std::string_view pattern) {
                    return size_t(end - at) >= pattern.size() &&
                           std::string_view(at, pattern.size()) == pattern;
                };
                bool matches = startsWith(cursor, name);
                // An end tag carries the prefix that the start tag lost (and
                // "svg:" may stand on the end tag alone).
                for (std::string_view lost : {Prefix(), std::string_view("svg:")})
                    if (!matches && !lost.empty() && startsWith(cursor, lost) &&
                        startsWith(cursor + lost.size(), name)) {
                        cursor += lost.size();
                        matches = true;
                    }
                if (!matches)
                    return false;
                cursor += name.size();
                SkipBlanks(cursor, end);
                // The name test covers only a prefix, so "</gx>" passes it for an element "g".
                // Requiring ">" behind the name and optional blanks turns that case down.
                const bool ok = cursor < end && *cursor == '>';
                if (cursor < end)
                    ++cursor;
                return ok;
            }
            // The child is owned by childs before its header is read, so it stays in the tree even
            // if reading it fails. The raw pointer remains valid when childs grows, since only the
            // unique_ptr moves and not the element.
            auto child = std::make_unique<TSvgXmlEl>(owner);
            TSvgXmlEl *el = child.get();
            el->inTextContent = HoldsTextRuns();
            // The inherited value must be set before ParseHeader: TakeSvgPrefix replaces it if the
            // child has an xmlns of its own, and the child's hash depends on the outcome.
            el->inForeignNamespace = inForeignNamespace;
            childs.push_back(std::move(child));
            ++cursor;
            if (!el->ParseHeader(cursor, end))
                return false;
            // The result is not looked at; the parent simply goes on from wherever the child left
            // the cursor.
            if (!el->selfClosed)
                el->ParseContent(cursor, end);
            continue;
        }
        if (ch == '>') {
            ++cursor;
            return false;
        }
        if (ch == '&' && owner) {
            const char *s = cursor + 1;
            const char *e = s;
            ScanName(e, end);
            // In "&#65;" no name character follows the "&", so e stays at s and the reference
            // becomes part of a text run. The same goes for names that are not declared as
            // entities, and for references beyond the depth limit.
            if (e > s && e < end && *e == ';') {
                PSvgAttrib ent = owner->FindEntity(NameId(std::string_view(s, size_t(e - s))));
                if (ent && owner->fEntityDepth < kMaxEntityDepth) {
                    if (!owner->CountEntityExpansion(ent->value.size())) {
                        cursor = end;
                        return false;
                    }
                    ++owner->fEntityDepth;
                    // The value is read as if it stood here; it may hold markup.
                    const char *vc = ent->value.data();
                    // The call is made on this same element, so text and elements from the value
                    // become its own content. Reading then resumes behind the ";" of the
                    // reference.
                    ParseContent(vc, vc + ent->value.size());
                    --owner->fEntityDepth;
                    cursor = e + 1;
                    continue;
                }
            }
        }
        ParseTextRun(cursor, end);
    }
    return false;
}

// ---------------------------------------------------------------------------
// TDocTypeEl
// ---------------------------------------------------------------------------

namespace {

/// Moves past the ">" that ends a markup declaration, stepping over quoted
/// literals (which may hold ">").
void SkipDeclaration(const char *&cursor, const char *end) {
    while (cursor < end && *cursor != '>') {
        if (*cursor == '"' || *cursor == '\'') {
            const char *e = FindByte(cursor + 1, end, *cursor);
            cursor = e < end ? e + 1 : end;
            continue;
        }
        ++cursor;
    }
    if (cursor < end)
        ++cursor;
}

} // namespace

// Returns true with the cursor still on the "]", which the caller steps over. If the text ends
// before a "]" is found, the result is false.
bool TDocTypeEl::ParseInternalSubset(const char *&cursor, const char *end) {
    // Declarations between "[" and "]": general entities with a literal value
    // are kept; parameter entities, external entities (never fetched), other
    // declarations, comments and processing instructions are skipped.
    while (SkipBlanks(cursor, end)) {
        if (*cursor == ']')
            return true;
        if (MatchesPrefix(cursor, end, "<!--")) {
            const char *e = FindSeq(cursor + 4, end, "-->");
            cursor = e < end ? e + 3 : end;
            continue;
        }
        if (MatchesPrefix(cursor, end, "<?")) {
            const char *e = FindSeq(cursor + 2, end, "?>");
            cursor = e < end ? e + 2 : end;
            continue;
        }
        if (*cursor == '%') { // a parameter entity reference
            const char *e = FindByte(cursor + 1, end, ';');
            cursor = e < end ? e + 1 : end;
            continue;
        }
        if (!MatchesPrefix(cursor, end, "<!")) {
            ++cursor;
            continue;
        }
        if (!MatchesPrefix(cursor, end, "<!entity")) {
            SkipDeclaration(cursor, end);
            continue;
        }
        cursor += 8;
        if (!SkipBlanks(cursor, end))
            break;
        if (*cursor == '%') {
            // For a parameter entity the whole declaration is stepped over, including a quoted
            // value that may contain ">".
            SkipDeclaration(cursor, end);
            continue;
        }
        TSvgAttrib at;
        ParseAttribName(cursor, end, at);
        if (!SkipBlanks(cursor, end))
            break;
        if (at.name.empty() || (*cursor != '"' && *cursor != '\'')) {
            SkipDeclaration(cursor, end); // SYSTEM or PUBLIC: external
            continue;
        }
        const char quote = *cursor++;
        const char *e = FindByte(cursor, end, quote);
        // References inside the value are stored unexpanded and resolved when the entity is used.
        // An entity may therefore refer to another one that is declared after it.
        at.value = ExtractText(cursor, e, tmCollapse);
        cursor = (e < end) ? e + 1 : end;
        attribs.push_back(std::move(at));
        SkipDeclaration(cursor, end);
    }
    return false;
}

// Steps over the words and quoted identifiers of the document type and reads only the bracketed
// part. Quoted literals are skipped whole, so a ">" or "[" inside them does not end or open
// anything.
bool TDocTypeEl::ParseAttributes(const char *&cursor, const char *end) {
    while (SkipBlanks(cursor, end)) {
        const char ch = *cursor;
        if (ch == '"' || ch == '\'') {
            const char *e = FindByte(cursor + 1, end, ch);
            cursor = (e < end) ? e + 1 : end;
            continue;
        }
        if (ch == '>') {
            ++cursor;
            return true;
        }
        if (ch == '[') {
            ++cursor;
            if (!ParseInternalSubset(cursor, end))
                return false;
            ++cursor;
            continue;
        }
        // A word ends at a blank, and also before ">" or "[": otherwise
        // "<!DOCTYPE svg>" would swallow the root's start tag.
        while (cursor < end && U8(*cursor) > 32 && *cursor != '>' && *cursor != '[')
            ++cursor;
        if (cursor < end && U8(*cursor) <= 32)
            ++cursor;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TSvgXmlEl
// ---------------------------------------------------------------------------

TSvgXmlEl::TSvgXmlEl(TSvgParser *aOwner) : TXmlEl(aOwner) {
    selfClosed = false;
}

void TSvgXmlEl::Clear() {
    TXmlEl::Clear();
    hash = 0;
    selfClosed = false;
}

bool TSvgXmlEl::ParseHeader(const char *&cursor, const char *end) {
    const bool result = TXmlEl::ParseHeader(cursor, end);
    // An element without an SVG prefix inside a foreign namespace gets 0 instead of its name's
    // hash, so a foreign "text" is not handled as an SVG text. A prefix known to be bound to SVG
    // restores the normal hash even there. After a failed header the hash is left alone.
    if (result)
        hash = inForeignNamespace && prefixIndex < 0 ? 0 : NameId(name);
    return result;
}

// ---------------------------------------------------------------------------
// TSvgParser
// ---------------------------------------------------------------------------

TSvgEncoding DetectByteOrderMark(const char *data, size_t size) {
    // Fewer than four bytes cannot hold a document, so they count as having no mark, and the reads
    // below need no further checks.
    if (size < 4)
        return seNone;
    const uint8_t b0 = U8(data[0]), b1 = U8(data[1]), b2 = U8(data[2]);
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF)
        return seUtf8;
    if (b0 == 0xFF && (b1 == 0xFE || b1 == 0x00))
        return seUtf16LE;
    if (b0 == 0xFE && b1 == 0xFF)
        return seUtf16BE;
    return seNone;
}

// Both objects live as long as the parser and are only emptied between loads, whereas svgTree is
// built anew each time. They receive the parser as owner while it is still being constructed.
TSvgParser::TSvgParser()
    : xmlHeader(std::make_unique<TXmlEl>(this)), docType(std::make_unique<TDocTypeEl>(this)) {}

TSvgParser::~TSvgParser() {
    Clear();
}

// Every load starts here, so state left by a failed or aborted load, such as a depth count that
// was not lowered again after an exception, does not carry over. The link settings in fLinks are
// not touched; LoadFromFile depends on that.
void TSvgParser::Clear() {
    classStyles.Clear();
    svgStream.clear();
    svgStream.shrink_to_fit();
    xmlHeader->Clear();
    docType->Clear();
    svgTree.reset();
    fDepth = 0;
    fEntityDepth = 0;
    fEntityBytes = 0;
    fAborted = false;
    fEndedInsideRoot = false;
    fLimitError.clear();
    // The index holds pointers into docType's attribs, which were emptied above, so it has to be
    // emptied together with them.
    fEntityIndex.clear();
    fSvgPrefixes.clear();
    fStyleTexts.clear();
    fImportDirs.clear();
}

// First records the namespace declarations on the element, then strips a known SVG prefix from its
// name. For "ns0:svg" with ns0 bound to SVG, "ns0:" is recorded, the name becomes "svg" and
// prefixIndex points to the record. Any other prefix stays part of the name.
void TSvgParser::TakeSvgPrefix(TXmlEl &el) {
    constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
    for (const auto &a : el.attribs) {
        // The flag is set both ways: an SVG element nested in foreign content leaves the foreign
        // state again by declaring the SVG namespace.
        if (a.name == "xmlns")
            el.inForeignNamespace = TrimmedView(a.value) != kSvgNamespace;
        if (a.name.size() > 6 &&
            MatchesPrefix(a.name.data(), a.name.data() + a.name.size(), "xmlns:") &&
            TrimmedView(a.value) == kSvgNamespace) {
            std::string declared = a.name.substr(6) + ":";
            if (std::find(fSvgPrefixes.begin(), fSvgPrefixes.end(), declared) == fSvgPrefixes.end())
                fSvgPrefixes.push_back(std::move(declared));
        }
    }
    const size_t colon = el.name.find(':');
    if (colon == std::string::npos)
        return;
    const std::string_view written = std::string_view(el.name).substr(0, colon + 1);
    auto found = std::find(fSvgPrefixes.begin(), fSvgPrefixes.end(), written);
    if (found == fSvgPrefixes.end()) {
        // "svg:" is accepted without a declaration and recorded on first use.
        if (written != "svg:")
            return;
        fSvgPrefixes.emplace_back(written);
        found = fSvgPrefixes.end() - 1;
    }
    // An index is kept instead of a pointer because the list may grow, which would move its
    // strings.
    el.prefixIndex = int32_t(found - fSvgPrefixes.begin());
    el.name.erase(0, colon + 1);
}

// Expands character references and declared entities, nested ones included, in attribute values
// and style sheet text. Character references are tried first, so a declared entity cannot replace
// "amp" or "lt".
UTF8String TSvgParser::DecodeValueRefs(std::string_view text, int depth) {
    UTF8String out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos)
            break;
        out.append(text.substr(i, amp - i));
        // Only the "&" is consumed until a reference proves valid. In "a & b &lt; c" the first "&"
        // is copied alone and the scan resumes right behind it, so the "&lt;" is still found and
        // the result is "a & b < c".
        i = amp + 1;
        const size_t semi = text.find(';', amp + 1);
        if (semi == std::string_view::npos || semi - amp > 64) {
            out += '&';
            continue;
        }
        const std::string_view body = text.substr(amp + 1, semi - amp - 1);
        const int64_t cp = body.empty() ? -1 : CharRefCodePoint(body);
        // Unlike in DecodeCharRefs, a zero is refused here, so "&#0;" stays as written and no null
        // byte gets into a value.
        if (cp > 0 && (cp < 0xD800 || cp > 0xDFFF)) {
            AppendUtf8(out, static_cast<uint32_t>(cp));
            i = semi + 1;
            continue;
        }
        const PSvgAttrib ent = body.empty() ? nullptr : FindEntity(NameId(body));
        // The order of the tests matters: CountEntityExpansion adds to the document's total, so it
        // may run only when the expansion will take place. The depth test ends an entity that
        // refers to itself, whose innermost reference then stays as written.
        if (ent && depth < kMaxEntityDepth && CountEntityExpansion(ent->value.size())) {
            out += DecodeValueRefs(ent->value, depth + 1);
            i = semi + 1;
            continue;
        }
        out += '&';
    }
    if (i < text.size())
        out.append(text.substr(i));
    return out;
}

// Keeps one running total for the whole document, shared by content and attribute values. Once the
// limit is passed, the error text makes every later call fail as well, and fAborted stops the
// reader.
bool TSvgParser::CountEntityExpansion(size_t bytes) {
    if (fLimitError.empty() && fEntityBytes + bytes <= kMaxEntityBytes) {
        // The extra 1 charges for the expansion itself, so that large numbers of empty entities
        // also reach the limit.
        fEntityBytes += bytes + 1;
        return true;
    }
    if (fLimitError.empty())
        fLimitError = "too complex: entity references expand to more than " +
                      std::to_string(kMaxEntityBytes) + " bytes";
    fAborted = true;
    return false;
}

PSvgAttrib TSvgParser::FindEntity(uint32_t hash) const {
    // The index answers once ParseStream has filled it, or when there are no entities at all. The
    // linear scan below serves only while entities have been read but not yet indexed.
    if (!fEntityIndex.empty() || docType->attribs.empty()) {
        const auto it = fEntityIndex.find(hash);
        return it == fEntityIndex.end() ? nullptr : it->second;
    }
    for (const auto &a : docType->attribs)
        if (a.hash == hash)
            return &a;
    return nullptr;
}

namespace {

/// The encoding named by the XML declaration at the start of the text, in
/// lower case; empty when there is none.
std::string DeclaredEncoding(std::string_view text) {
    if (!MatchesPrefix(text.data(), text.data() + text.size(), "<?xml"))
        return {};
    // Without a "?>" the search yields npos, and the minimum then limits the view to 1024 bytes,
    // so a missing end does not lead to a search of the whole document.
    const std::string_view decl = text.substr(0, std::min(text.find("?>"), size_t(1024)));
    const size_t at = decl.find("encoding");
    if (at == std::string_view::npos)
        return {};
    const char *c = decl.data() + at + 8;
    const char *end = decl.data() + decl.size();
    if (!SkipBlanks(c, end) || *c != '=')
        return {};
    ++c;
    if (!SkipBlanks(c, end) || (*c != '"' && *c != '\''))
        return {};
    const char *e = FindByte(c + 1, end, *c);
    if (e >= end)
        return {};
    std::string name(c + 1, e);
    LowerInPlace(name);
    return name;
}

/// The text converted from `encoding` to UTF-8 by iconv; a byte that does
/// not convert becomes the replacement character. False when iconv does not
/// know the encoding.
bool ConvertWithIconv(const std::string &encoding, std::string &text) {
    const iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string out;
    out.reserve(text.size() * 2);
    char buffer[4096];
    char *in = text.data();
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char *o = buffer;
        size_t outLeft = sizeof buffer;
        // iconv advances the input pointer and count itself, so a full buffer (E2BIG) only means
        // another pass with an empty one.
        const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buffer, size_t(o - buffer));
        // Covers both an invalid sequence and one cut off at the end of the text. Skipping one
        // byte guarantees progress, and the call with null arguments puts the converter back into
        // its initial state before it goes on.
        if (r == size_t(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    text.swap(out);
    return true;
}

} // namespace

// Brings svgStream to UTF-8 before any parsing. A byte order mark takes precedence, and the
// declared encoding is consulted only without one.
void TSvgParser::ConvertToUtf8() {
    const TSvgEncoding enc = DetectByteOrderMark(svgStream.data(), svgStream.size());
    if (enc == seNone) {
        // A declared single- or multi-byte encoding other than UTF-8 (the
        // declaration itself reads as ASCII) is converted.
        const std::string declared = DeclaredEncoding(svgStream);
        // A declaration that could be read as plain bytes is itself not in UTF-16 or UTF-32, so a
        // claim to that effect is ignored and the text is left alone.
        const bool utf8 = declared.empty() || declared == "utf-8" || declared == "utf8" ||
                          declared == "us-ascii" || declared == "ascii" ||
                          declared.compare(0, 6, "utf-16") == 0 ||
                          declared.compare(0, 6, "utf-32") == 0;
        // If iconv does not know the encoding, the text stays unchanged and is parsed as it
        // stands.
        if (!utf8)
            (void)ConvertWithIconv(declared, svgStream);
        return;
    }
    if (enc != seUtf16LE && enc != seUtf16BE)
        return;
    // An odd last byte forms no unit and is ignored by the division.
    const size_t units = svgStream.size() / 2;
    const bool bigEndian = enc == seUtf16BE;
    auto unitAt = [&](size_t i) -> uint32_t {
        const uint8_t a = U8(svgStream[2 * i]), b = U8(svgStream[2 * i + 1]);
        return bigEndian ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a);
    };
    std::string out;
    out.reserve(units * 3 / 2 + 4);
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t lo = unitAt(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // The pair 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The index is
                // moved once more here, because the pair uses two units.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate has no UTF-8 form; it becomes the replacement character.
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        AppendUtf8(out, u);
    }
    svgStream.swap(out);
}

// Reads the XML declaration, the document type and the root element in that order, so entities are
// known before any content refers to them. If one of the first two has a broken header, reading
// ends without a tree.
void TSvgParser::ParseStream() {
    const char *c = svgStream.data();
    const char *end = c + svgStream.size();
    SkipBlanks(c, end);
    if (MatchesPrefix(c, end, "<?xml")) {
        c += 2;
        if (!xmlHeader->ParseHeader(c, end))
            return;
        SkipBlanks(c, end);
    }
    if (MatchesPrefix(c, end, "<!doctype")) {
        c += 2;
        if (!docType->ParseHeader(c, end))
            return;
        // The pointers are taken only after the document type is completely read, since a growing
        // attribs vector would move its entries. For an entity declared twice, emplace keeps the
        // first one, as the linear scan in FindEntity does.
        for (const auto &a : docType->attribs)
            fEntityIndex.emplace(a.hash, &a);
    }
    while (SkipBlanks(c, end)) {
        // The root may carry a prefix bound to the SVG namespace
        // ("<ns0:svg xmlns:ns0=...>"); it is the root only when it does.
        bool prefixedRoot = false;
        if (*c == '<' && !MatchesPrefix(c, end, "<svg")) {
            const char *n = c + 1;
            ScanName(n, end);
            const std::string_view written(c + 1, size_t(n - c - 1));
            const size_t colon = written.find(':');
            // Beyond the prefix the name must be exactly ":svg", four bytes: "ns0:svg" has its
            // colon at 3 and a size of 7.
            prefixedRoot = colon != std::string_view::npos && written.size() == colon + 4 &&
                           MatchesPrefix(written.data() + colon + 1, n, "svg");
        }
        if (prefixedRoot) {
            auto tree = std::make_unique<TSvgXmlEl>(this);
            // A separate cursor keeps c on the "<" if this turns out not to be the root, and the
            // search for the next tag then starts from there.
            const char *start = c + 1;
            if (tree->ParseHeader(start, end) && tree->hash == GetHash("svg") &&
                tree->prefixIndex >= 0) {
                svgTree = std::move(tree);
                c = start;
                const bool closed = svgTree->selfClosed || svgTree->ParseContent(c, end);
                fEndedInsideRoot = !closed && !fAborted && c >= end;
                return;
            }
        }
        if (*c == '<' && MatchesPrefix(c, end, "<svg")) {
            svgTree = std::make_unique<TSvgXmlEl>(this);
            ++c;
            const bool headerOk = svgTree->ParseHeader(c, end);
            const bool closed = headerOk && (svgTree->selfClosed || svgTree->ParseContent(c, end));
            // Content the reader gave up on early (too deep, stray markup) is
            // not a truncation; only running into the end of the text is.
            fEndedInsideRoot = !closed && !fAborted && c >= end;
            return;
        }
        // Starting one byte further on leaves the current "<" behind, so the loop always advances.
        // Tags that are not the root are passed over, which lets an svg inside some other markup
        // be found.
        const char *next = FindByte(c + 1, end, '<');
        c = next;
    }
}

// Parses a copy of the bytes, so the caller's buffer is not needed afterwards. True means only
// that no exception occurred; a text without an svg root also returns true and leaves svgTree
// empty.
bool TSvgParser::LoadFromBuffer(const void *data, size_t size) {
    try {
        Clear();
        svgStream.assign(static_cast<const char *>(data), size);
        ConvertToUtf8();
        ParseStream();
        // Styles come last because a style element may stand behind the elements it applies to.
        ApplyStyles();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TSvgParser::LoadFromStream(std::istream &stream) {
    try {
        Clear();
        std::ostringstream buf;
        // Takes everything from the stream's current position to its end; the steps after that are
        // the same as in LoadFromBuffer.
        buf << stream.rdbuf();
        svgStream = std::move(buf).str();
        ConvertToUtf8();
        ParseStream();
        ApplyStyles();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TSvgParser::LoadFromString(std::string_view text) {
    return LoadFromBuffer(text.data(), text.size());
}

bool TSvgParser::LoadFromFile(const std::string &filename) {
    std::error_code ec;
    // With the error code a missing path gives false instead of an exception, and directories are
    // refused too. These early returns happen before Clear, so a document loaded earlier is still
    // there afterwards.
    if (!std::filesystem::is_regular_file(filename, ec))
        return false;
    std::ifstream in(filename, std::ios::binary);
    if (!in)
        return false;
    // The file name is set before loading so that it is already known while the document is parsed
    // and styled. It survives the Clear at the start of LoadFromStream, which leaves fLinks alone.
    fLinks.SetDocumentFile(filename);
    const bool ok = LoadFromStream(in);
    return ok;
}

} // namespace vexa
