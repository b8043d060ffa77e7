// Unit Vexa.Text: the TrueType font reader, the glyph cache that turns text
// into outlines at one font height, the process-wide font manager, and text
// laid along a polyline.
//
// The reader keeps the whole font file in memory. Every table it uses is
// checked against the file size when the font loads and every later read is
// bounds-checked, so damaged or hostile files load as invalid or give empty
// glyphs, never reads outside the data.
#pragma once

#include "platform/font_files.h"
#include "raster/vexa.h"
#include "raster/vexa_types.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace vexa {

/// UTF-16 text, as the SVG side hands it over.
using UnicodeString = std::u16string;
using TArrayOfCardinal = std::vector<uint32_t>;
using TArrayOfWord = std::vector<uint16_t>;

enum TFontFormat { ffInvalid, ffTrueType, ffCompact };
enum TFontFamily { tfUnknown, tfSerif, tfSansSerif, tfMonospace };
enum TLoadFontResult { lfrSuccess, lfrDuplicate, lfrInvalid };

/// Bits of TMacStyles (the low byte of the head table's macStyle).
enum TMacStyle { msBold, msItalic, msUnderline, msOutline, msShadow, msCondensed, msExtended };
using TMacStyles = uint8_t;
inline constexpr TMacStyles MacStyleBit(TMacStyle s) {
    return TMacStyles(1u << s);
}

/// A calendar date and time as the head table's dates give it.
struct TFontDateTime {
    int32_t year = 1904, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    friend bool operator==(const TFontDateTime &, const TFontDateTime &) = default;
};
/// Seconds since 1904-01-01 00:00:00 as a date; 0, negative counts and
/// counts of 200 years or more give 1904-01-01 00:00:00.
TFontDateTime FontDateFromSeconds(int64_t seconds);

// --- table records (big-endian in the file) --------------------------------

struct TFontTable {
    uint32_t tag = 0, checkSum = 0, offset = 0, length = 0;
};
using TFontTableArray = std::vector<TFontTable>;

struct TFontTable_Name {
    uint16_t format = 0, count = 0, stringOffset = 0;
};

struct TFontTable_Head {
    uint16_t majorVersion = 0, minorVersion = 0;
    float fontRevision = 0;
    uint32_t checkSumAdjust = 0, magicNumber = 0;
    uint16_t flags = 0, unitsPerEm = 0;
    uint64_t dateCreated = 0, dateModified = 0;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint16_t macStyle = 0, lowestRecPPEM = 0;
    int16_t fontDirHint = 0, indexToLocFmt = 0, glyphDataFmt = 0;
};

struct TFontTable_Hhea {
    float version = 0;
    int16_t ascent = 0, descent = 0, lineGap = 0;
    uint16_t advWidthMax = 0;
    int16_t minLSB = 0, minRSB = 0, xMaxExtent = 0, caretSlopeRise = 0, caretSlopeRun = 0,
            caretOffset = 0;
    uint64_t reserved = 0;
    int16_t metricDataFmt = 0;
    uint16_t numLongHorMets = 0;
};

struct TFontTable_Cmap {
    uint16_t version = 0, numTables = 0;
};

struct TCmapTblRec {
    uint16_t platformID = 0, encodingID = 0;
    uint32_t offset = 0;
};

struct TFormat4Rec {
    uint16_t startCode = 0, endCode = 0, idDelta = 0, rangeOffset = 0;
};

struct TFormat12Group {
    uint32_t startCharCode = 0, endCharCode = 0, startGlyphCode = 0;
};

struct TFontTable_Maxp {
    float version = 0;
    uint16_t numGlyphs = 0, maxPoints = 0, maxContours = 0;
};

struct TFontTable_Post {
    uint16_t majorVersion = 0, minorVersion = 0;
    float italicAngle = 0;
    int16_t underlinePos = 0, underlineWidth = 0;
    uint32_t isFixedPitch = 0;
};

struct TFontTable_Glyf {
    int16_t numContours = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct TFontTable_Hmtx {
    uint16_t advanceWidth = 0;
    int16_t leftSideBearing = 0;
};

struct TFormat0KernRec {
    uint16_t left = 0, right = 0;
    int16_t value = 0;
};
using TArrayOfKernRecs = std::vector<TFormat0KernRec>;

/// A kerning pair seen from its left glyph.
struct TKern {
    int32_t rightGlyphIdx = 0, kernValue = 0;
};
using TArrayOfTKern = std::vector<TKern>;

/// A glyph point with its TrueType flag byte (bit 0 = on the curve).
struct TPointEx {
    TPointD pt;
    uint8_t flag = 0;
};
using TPathEx = std::vector<TPointEx>;
using TPathsEx = std::vector<TPathEx>;

/// Names and properties of a font, as the font manager matches them.
struct TFontInfo {
    TFontFormat fontFormat = ffInvalid;
    TFontFamily family = tfUnknown;
    std::vector<std::string> familyNames; ///< set by callers building a request
    std::string faceName;                 ///< name ID 1
    std::string fullFaceName;             ///< name ID 4
    std::string style;                    ///< name ID 2
    std::string copyright;                ///< name ID 0
    std::string manufacturer;             ///< name ID 8
    TFontDateTime dateCreated, dateModified;
    TMacStyles macStyles = 0;
    int32_t glyphCount = 0;
    int32_t unitsPerEm = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int32_t ascent = 0, descent = 0, lineGap = 0, advWidthMax = 0, minLSB = 0, minRSB = 0,
            xMaxExtent = 0;
};

/// One glyph: header, metrics, kerning pairs it starts, and its outline in
/// font units (y up) or, once in a glyph cache, in pixels.
struct TGlyphInfo {
    uint32_t codepoint = 0;
    uint16_t glyphIdx = 0;
    int32_t unitsPerEm = 0;
    TFontTable_Glyf glyf;
    TFontTable_Hmtx hmtx;
    TArrayOfTKern kernList; ///< sorted by rightGlyphIdx
    TPathsD paths;
    /// Taken from another font for a character this one lacks; such a glyph
    /// is never kerned against its neighbours (its index and pairs belong to
    /// the other font).
    bool borrowed = false;
};
using PGlyphInfo = TGlyphInfo *;

class TFontManager;

/// Index into `faces` of the face that best fills a style slot (bit 0 =
/// bold, bit 1 = italic): the right italic flag and weight class (bold is
/// above 500), then the width nearest to normal, then the weight nearest to
/// 400 or 700; -1 when no face has the style.
int32_t SelectFontFace(const std::vector<rastrel::FontFace> &faces, int32_t styleBits);

/// Registers embedded program data that LoadFromResource can find.
void RegisterFontResource(const std::string &name, const std::string &type,
                          std::vector<uint8_t> data);

// ---------------------------------------------------------------------------
// TFontReader.
// ---------------------------------------------------------------------------

/// Reads one TrueType (glyf) font.
class TFontReader : public TInterfacedObj, public INotifySender {
public:
    /// An empty reader.
    TFontReader();
    /// An installed font of that family (empty reader when there is none).
    explicit TFontReader(const std::string &fontName,
                         const rastrel::FontFiles &files = rastrel::SystemFontFiles());
    static std::unique_ptr<TFontReader> CreateFromResource(const std::string &resName,
                                                           const std::string &resType);
    ~TFontReader() override;
    TFontReader(const TFontReader &) = delete;
    TFontReader &operator=(const TFontReader &) = delete;

    /// Forgets the font.
    void Clear();
    void AddRecipient(INotifyRecipient *recipient) override;
    /// Removes the last matching entry.
    void DeleteRecipient(INotifyRecipient *recipient) override;

    bool IsValidFontFormat() const { return fFontInfo.fontFormat == ffTrueType; }
    /// The code point maps to a glyph other than 0.
    bool HasGlyph(uint32_t codepoint) const { return GetGlyphIdxFromCodePoint(codepoint) != 0; }

    /// Loads the whole stream from its beginning.
    bool LoadFromStream(std::istream &stream);
    /// Loads a copy of the bytes.
    bool LoadFromBytes(const uint8_t *data, size_t size);
    bool LoadFromResource(const std::string &resName, const std::string &resType);
    bool LoadFromFile(const std::string &fileName);
    /// The regular face of an installed family.
    bool Load(const std::string &fontName,
              const rastrel::FontFiles &files = rastrel::SystemFontFiles());
    /// One installed face.
    bool Load(const rastrel::FontFace &face, const rastrel::FontFiles &files);

    /// Glyph index for a code point, 0 when the font has none.
    uint16_t GetGlyphIdxFromCodePoint(uint32_t codepoint) const;
    /// The glyph of `codepoint` (glyph 0 for missing characters); nextX is
    /// its advance in font units. False without a valid font.
    bool GetGlyphInfo(uint32_t codepoint, int32_t &nextX, TGlyphInfo &info);

    /// The glyph with that index: outline in font units (y up), header and
    /// advance, without kerning pairs. An empty glyph without a valid font.
    TGlyphInfo GetGlyphByIndex(uint16_t glyphIdx) const;
    /// The font file as loaded (empty without a font).
    const std::vector<uint8_t> &FontData() const { return fStream; }

    TFontInfo GetFontInfo() const;
    TFontInfo FontInfo() const { return GetFontInfo(); }
    TFontFamily FontFamily() const { return fFontInfo.family; }
    /// 100 .. 900 estimated from the ink of "G"; 0 without a valid font.
    int32_t GetWeight();
    int32_t Weight() { return GetWeight(); }

    // Book-keeping of the font manager that owns the reader.
    TFontManager *FontManager() const { return fFontManager; }
    bool Destroying() const { return fDestroying; }
    uint64_t LastUsedTime() const { return fLastUsedTime.load(std::memory_order_relaxed); }
    /// Whether a glyph cache (or other recipient) is subscribed.
    bool HasRecipients() const;
    /// Stamps the reader as used now (a process-wide use counter, so that
    /// uses within one clock tick still order).
    void MarkUsed();

private:
    friend class TFontManager;

    void BeginUpdate();
    void EndUpdate();
    void NotifyRecipients(TVexaNotification kind);
    bool LoadTables();
    bool GetTable_name();
    bool GetTable_head();
    bool GetTable_hhea();
    bool GetTable_maxp();
    bool GetTable_loca();
    bool GetTable_cmap();
    bool GetTable_kern();
    bool GetTable_post();
    void GetFontFamily();
    TFontTable_Hmtx GetGlyphHorzMetrics(uint16_t glyphIdx) const;
    TArrayOfTKern GetGlyphKernList(uint16_t glyphIdx) const;
    bool GetGlyphPaths(uint16_t glyphIdx, TPathsEx &paths, TFontTable_Glyf &glyf, int depth,
                       size_t &pointBudget) const;
    bool GetSimpleGlyph(size_t pos, size_t end, TPathsEx &paths, TFontTable_Glyf &glyf,
                        size_t &pointBudget) const;
    bool GetCompositeGlyph(size_t pos, size_t end, TPathsEx &paths, TFontTable_Glyf &glyf,
                           int depth, size_t &pointBudget) const;
    TGlyphInfo GetGlyphData(uint16_t glyphIdx) const;
    bool TableFits(int idx) const;
    const TFontTable *Table(int idx) const;

    TFontManager *fFontManager = nullptr;
    bool fDestroying = false;
    int32_t fUpdateCount = 0;
    // Readers of the program's font manager are shared by documents drawn on
    // several threads: the use stamp and the lazily measured weight are
    // atomic, and the recipient list has its own lock.
    mutable std::mutex fRecipientMutex;
    TRecipients fRecipientList;
    std::atomic<uint64_t> fLastUsedTime{0};
    std::vector<uint8_t> fStream;
    std::atomic<int32_t> fFontWeight{0};
    TFontInfo fFontInfo;
    TFontTableArray fTables;
    int32_t fTblIdxes[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    TFontTable_Name fTbl_name;
    TFontTable_Head fTbl_head;
    TFontTable_Hhea fTbl_hhea;
    TFontTable_Cmap fTbl_cmap;
    TFontTable_Maxp fTbl_maxp;
    TFontTable_Post fTbl_post;
    TArrayOfWord fTbl_loca2;
    TArrayOfCardinal fTbl_loca4;
    TArrayOfKernRecs fKernTable;
    std::vector<uint8_t> fFormat0CodeMap;
    std::vector<TFormat4Rec> fFormat4CodeMap;
    std::vector<TFormat12Group> fFormat12CodeMap;
    int32_t fFormat4Offset = 0;
};

/// Implied on-curve midpoints between consecutive off-curve points.
TPathsEx InsertImpliedPoints(const TPathsEx &paths);
/// Quadratic contours (after InsertImpliedPoints) as closed polygons.
TPathsD FlattenGlyphContours(const TPathsEx &paths);

/// The four styles of one family; members the family lacks are null.
struct TFontReaderFamily {
    TFontReader *regularFR = nullptr;
    TFontReader *boldFR = nullptr;
    TFontReader *italicFR = nullptr;
    TFontReader *boldItalicFR = nullptr;
};

// ---------------------------------------------------------------------------
// TFontCache.
// ---------------------------------------------------------------------------

/// Glyph outlines of one font reader at one em height, in pixels with y down
/// and the baseline at 0, cached by code point.
class TFontCache : public TInterfacedObj, public INotifyRecipient, public INotifySender {
public:
    explicit TFontCache(TFontReader *fontReader = nullptr, double fontHeight = 0);
    ~TFontCache() override;
    TFontCache(const TFontCache &) = delete;
    TFontCache &operator=(const TFontCache &) = delete;

    TFontReader *FontReader() const { return fFontReader; }
    void SetFontReader(TFontReader *reader);
    double FontHeight() const { return fFontHeight; }
    void SetFontHeight(double value);
    bool InvertY() const { return fFlipVert; }
    void SetInvertY(bool value);
    bool Kerning() const { return fUseKerning; }
    void SetKerning(bool value) { fUseKerning = value; }
    bool Underlined() const { return fUnderlined; }
    void SetUnderlined(bool value) { fUnderlined = value; }
    bool StrikeOut() const { return fStrikeOut; }
    void SetStrikeOut(bool value) { fStrikeOut = value; }
    /// Font units to pixels.
    double Scale() const { return fScale; }

    bool IsValidFont() const { return fFontReader && fFontReader->IsValidFontFormat(); }
    double Ascent() const;
    double Descent() const;
    double LineGap() const;
    double LineHeight() const { return Ascent() + Descent() + LineGap(); }
    double YyHeight();

    /// Frees every cached glyph.
    void Clear();
    void ReceiveNotification(void *sender, TVexaNotification notify) override;
    void AddRecipient(INotifyRecipient *recipient) override;
    void DeleteRecipient(INotifyRecipient *recipient) override;

    /// The cached glyph (loaded on first use); nullptr without a valid font.
    /// The pointer stays valid until the cache is cleared.
    PGlyphInfo GetGlyphInfo(uint32_t codepoint);
    /// UTF-16 to code points.
    static TArrayOfCardinal GetTextCodePoints(const UnicodeString &text);
    /// n + 1 pen positions for n code points, the last one the text width.
    TArrayOfDouble GetGlyphOffsets(const UnicodeString &text, double interCharSpace = 0);
    double GetTextWidth(const UnicodeString &text);
    double GetSpaceWidth();
    /// The outline of one string per glyph, placed with its baseline at y
    /// from x; false without a valid font. underlineIdx is 1-based, 0 = none.
    bool BuildGlyphOutlines(const UnicodeString &text, int32_t underlineIdx, double x, double y,
                            double &nextX, TArrayOfDouble &offsets, TArrayOfPathsD &glyphs);
    TPathsD GetTextOutline(double x, double y, const UnicodeString &text, int32_t underlineIdx,
                           double &nextX);
    TPathsD GetTextOutline(double x, double y, const UnicodeString &text) {
        double nextX = 0;
        return GetTextOutline(x, y, text, 0, nextX);
    }

private:
    void RecalcScale();
    void NotifyRecipients(TVexaNotification kind);
    void Sort();
    PGlyphInfo LoadGlyph(uint32_t codepoint);
    void PreloadGlyphs(const TArrayOfCardinal &codepoints);

    std::vector<std::unique_ptr<TGlyphInfo>> fGlyphInfoList;
    TFontReader *fFontReader = nullptr;
    TRecipients fRecipientList;
    bool fSorted = false;
    double fScale = 1;
    bool fUseKerning = true;
    double fFontHeight = 0;
    bool fFlipVert = true;
    bool fUnderlined = false;
    bool fStrikeOut = false;
    double fSpaceWidth = 0;
};

/// Lays `text` along the polyline `path` from distance x (align 1 = end,
/// 2 = centre), with the baseline y pixels across. charsDone counts the
/// UTF-16 units placed; the rest is left for a further path.
void TextAlongPath(const UnicodeString &text, const TPathD &path, TFontCache &cache,
                   double interCharSpace, double y, double x, int32_t align, TPathsD &paths,
                   double &nextX, int32_t &charsDone);

// ---------------------------------------------------------------------------
// TFontManager.
// ---------------------------------------------------------------------------

/// Owns font readers, loads installed families and matches requests to them.
class TFontManager {
public:
    explicit TFontManager(const rastrel::FontFiles &files = rastrel::SystemFontFiles());
    ~TFontManager();
    TFontManager(const TFontManager &) = delete;
    TFontManager &operator=(const TFontManager &) = delete;

    /// Frees every reader (nothing once the readers are frozen).
    void Clear();
    /// From now on no reader leaves the list or is freed until the manager
    /// itself goes: documents drawn on several threads hold glyph caches
    /// that point into these readers. Families can still be added. The
    /// program freezes its manager after the start-up fonts are loaded.
    void FreezeReaders();
    bool ReadersFrozen() const;
    int32_t MaxFonts() const { return fMaxFonts; }
    /// A negative value counts as 0; 0 clears the list.
    void SetMaxFonts(int32_t value);
    int32_t Count() const;
    TFontReader *Reader(int32_t index) const;

    TLoadFontResult LoadFontReaderFamily(const std::string &fontFamily, TFontReaderFamily &family);
    TLoadFontResult LoadFontReaderFamily(const std::string &fontFamily);
    /// Adds a loaded reader; see AddReader.
    TLoadFontResult AddFontReader(std::unique_ptr<TFontReader> reader, TFontReader *&listed);

    /// The reader that best fits the request; nullptr with no readers.
    TFontReader *GetBestMatchFont(const TFontInfo &fontInfo) const;
    /// The first reader with a glyph for the code point (of that family
    /// when both are known); nullptr and glyphIdx 0 when none has one.
    TFontReader *FindReaderContainingGlyph(uint32_t codepoint, TFontFamily fntFamily,
                                           uint16_t &glyphIdx) const;
    /// Removes a reader from the list and frees it unless it is already
    /// being destroyed. False when it is not listed, or when the readers are
    /// frozen and it is not being destroyed.
    bool Delete(TFontReader *fontReader);
    /// Most recently used first.
    void SortFontListOnLastUse();

private:
    TLoadFontResult AddReader(std::unique_ptr<TFontReader> reader, TFontReader *&listed);
    void DropLeastRecentlyUsed(int32_t keep);
    // Take the reader out of the list; the caller frees what it gets back
    // (after letting go of the lock). Caller holds fListMutex exclusively.
    std::unique_ptr<TFontReader> Unlist(TFontReader *fontReader);

    const rastrel::FontFiles &fFiles;
    std::atomic<int32_t> fMaxFonts{32};
    // Documents drawn on several threads match fonts at the same time: they
    // read the list under a shared lock; loading and dropping readers take it
    // alone.
    mutable std::shared_mutex fListMutex;
    std::vector<std::unique_ptr<TFontReader>> fFontList;
    bool fFrozen = false;
};

/// The program's single manager.
TFontManager &FontManager();

/// Score of reader info `r` for request `q` (lower is better; exposed so
/// the ranking can be checked directly).
int32_t MatchScore(const TFontInfo &q, const TFontInfo &r);

} // namespace vexa

// Internals shared by the reader's source files.
namespace vexa::text_detail {

/// A read position over [data, data + limit). A value is read only when all
/// of its bytes lie below the limit; otherwise the target keeps its previous
/// content. The position advances either way, so a caller that reads past
/// the end sees zeros (or stale values) but never touches foreign memory.
struct TCursor {
    const uint8_t *data = nullptr;
    uint64_t limit = 0;
    uint64_t pos = 0;

    TCursor(const uint8_t *d, uint64_t lim, uint64_t p) : data(d), limit(lim), pos(p) {}

    bool Fits(uint64_t n) const { return pos <= limit && limit - pos >= n; }
    bool AtEnd() const { return pos >= limit; }
    void Skip(uint64_t n) { pos += n; }

    template <typename T> bool Read(T &v) {
        static_assert(std::is_integral_v<T>);
        constexpr uint64_t n = sizeof(T);
        if (!Fits(n)) {
            pos += n;
            return false;
        }
        uint64_t acc = 0;
        for (uint64_t i = 0; i < n; ++i)
            acc = (acc << 8) | data[pos + i];
        pos += n;
        v = static_cast<T>(static_cast<std::make_unsigned_t<T>>(acc));
        return true;
    }
    /// Signed 16.16 fixed point.
    bool ReadFixed(float &v) {
        int32_t raw = 0;
        if (!Read(raw))
            return false;
        v = static_cast<float>(raw / 65536.0);
        return true;
    }
    /// Signed 2.14 fixed point.
    bool ReadF2Dot14(double &v) {
        int16_t raw = 0;
        if (!Read(raw))
            return false;
        v = raw / 16384.0;
        return true;
    }
};

/// Indexes of the tables the reader uses, in fTblIdxes order.
enum TTableIndex {
    tblName,
    tblHead,
    tblHhea,
    tblCmap,
    tblMaxp,
    tblLoca,
    tblGlyf,
    tblHmtx,
    tblKern,
    tblPost
};

/// Upper bounds on the work one glyph request may cause: nested composite
/// glyphs, their total component count and total points. Real fonts stay far
/// below them; hostile files that reference glyphs over and over stop here.
inline constexpr int kMaxCompositeDepth = 8;
inline constexpr size_t kMaxGlyphPoints = 1u << 16;
inline constexpr int kMaxComponents = 1024;

} // namespace vexa::text_detail
