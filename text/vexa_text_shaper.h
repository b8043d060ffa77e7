// Fonts for SVG text and the shaping of text runs.
//
// TTextFonts finds installed faces through the font-file seam (fontconfig on
// this system), reads each file once, and hands out TTextFont objects: one
// face of a file (collections hold several) at one set of variation-axis
// values. HarfBuzz shapes runs (kerning from GPOS and kern, ligatures,
// complex scripts) and draws the outlines of every format (TrueType, CFF,
// CFF2, variable fonts); the outlines are cached in font units, so that text
// of any size is scaled from exact outlines. Everything here may be used from
// several threads at once.
#pragma once

#include "platform/font_files.h"
#include "raster/vexa.h"
#include "raster/vexa_types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace vexa {

/// One value of a font variation axis ("wght" 700).
struct TFontVariation {
    uint32_t tag = 0; ///< four letters, big-endian
    float value = 0;
    bool operator==(const TFontVariation &) const = default;
};

/// The tag of four letters; 0 unless `s` has exactly four printable ASCII
/// characters.
uint32_t FontTag(std::string_view s);

/// What a piece of text asks of its font.
struct TTextFontRequest {
    /// Family names in order of preference; generic names ("serif",
    /// "sans-serif", "monospace", "cursive", "fantasy") resolve through the
    /// font configuration.
    std::vector<std::string> families;
    int32_t weight = 400; ///< 100 .. 900
    bool italic = false;
    int32_t stretch = 100; ///< 50 .. 200, 100 = normal
    /// The angle of font-style "oblique <angle>" in degrees (with italic
    /// set); 0 for italic or normal.
    double obliqueAngle = 0;
    /// font-variation-settings, applied over the axes that weight, stretch
    /// and style set.
    std::vector<TFontVariation> variations;
};

/// Vertical metrics of a font in font units (y up; descent positive).
struct TTextFontMetrics {
    int32_t unitsPerEm = 1000;
    double ascent = 0, descent = 0, lineGap = 0;
    double xHeight = 0, capHeight = 0;
    double underlinePos = 0, underlineThickness = 0;
    double strikeoutPos = 0, strikeoutThickness = 0;
    double subscriptYOffset = 0, superscriptYOffset = 0;
};

/// One glyph of a shaped run, in font units. `cluster` is the index in the
/// shaped text of the first character the glyph belongs to.
struct TShapedGlyph {
    uint16_t glyphIdx = 0;
    uint32_t cluster = 0;
    double xAdvance = 0, yAdvance = 0, xOffset = 0, yOffset = 0;
};

/// One layer of a colour glyph (COLR version 0): the outline of `glyph`
/// painted in `color`, or in the text's own fill where `foreground` is set.
struct TColorGlyphLayer {
    uint16_t glyph = 0;
    bool foreground = false;
    TColor32 color = 0; ///< straight alpha
};

/// The picture of a bitmap glyph (CBDT or sbix) and the box it fills, in
/// font units with y up.
struct TGlyphBitmap {
    TPictura image{0, 0};
    double left = 0, top = 0, width = 0, height = 0;
};

/// Options of one shaping call.
struct TShapeOptions {
    bool rightToLeft = false;
    bool vertical = false;
    bool kerning = true;
    bool ligatures = true;
    bool smallCaps = false;
};

/// How an instance of a face is made from its file.
struct TTextFontInstance {
    std::vector<TFontVariation> variations; ///< axis values set
    double syntheticSlant = 0;              ///< horizontal shift per unit of height
    bool syntheticBold = false;             ///< outlines grown by a 48th of the em on every side
    bool operator==(const TTextFontInstance &) const = default;
};

/// One loaded face at one instance: shaping and outlines by HarfBuzz.
class TTextFont {
public:
    /// `blob` holds the whole file; the font keeps its own reference.
    TTextFont(hb_blob_t *blob, rastrel::FontFace face, TTextFontInstance instance = {});
    ~TTextFont();
    TTextFont(const TTextFont &) = delete;
    TTextFont &operator=(const TTextFont &) = delete;

    /// False when the file holds no usable face at the face's index.
    bool IsValid() const { return fValid; }
    const rastrel::FontFace &Face() const { return fFace; }
    const TTextFontInstance &Instance() const { return fInstance; }
    const TTextFontMetrics &Metrics() const { return fMetrics; }
    bool HasGlyph(uint32_t codepoint) const;
    /// The glyph of a character without shaping (0 when the font lacks it).
    uint16_t NominalGlyph(uint32_t codepoint) const;
    /// The variation axes of the face (empty for a static font).
    const std::vector<uint32_t> &Axes() const { return fAxes; }
    /// True when the font has the OpenType small-capitals feature.
    bool HasSmallCaps() const { return fHasSmallCaps; }

    /// Shapes text[start, start + length) with the whole text as context.
    std::vector<TShapedGlyph> Shape(const std::u32string &text, size_t start, size_t length,
                                    const TShapeOptions &options) const;
    /// The outline of a glyph in font units (y up), cached: every text
    /// drawn with the glyph shares this one copy.
    const TPathsD &GlyphOutline(uint16_t glyphIdx) const;
    /// The box of a glyph's outline in font units (y up); false for a glyph
    /// without one (a space).
    bool GlyphBounds(uint16_t glyphIdx, TRectD &bounds) const;
    /// The vertical advance of a glyph in font units (the em height when the
    /// font has no vertical metrics).
    double VerticalAdvance(uint16_t glyphIdx) const;
    /// The colour layers of a glyph, bottom first; empty for a glyph drawn
    /// in the text's fill.
    std::vector<TColorGlyphLayer> ColorLayers(uint16_t glyphIdx) const;
    /// The picture of a bitmap glyph, cached; null for a glyph without one.
    const TGlyphBitmap *GlyphBitmap(uint16_t glyphIdx) const;
    /// The SVG document of a glyph's picture (OpenType `SVG ` table), as the
    /// font stores it (it may be gzip-compressed); empty for a glyph without
    /// one. The document draws the glyph as its element "glyph<index>", in
    /// font units with y down from the glyph's origin; it may hold other
    /// glyphs too. The text stays valid while the font does.
    std::string_view GlyphSvgDocument(uint16_t glyphIdx) const;

private:
    rastrel::FontFace fFace;
    TTextFontInstance fInstance;
    TTextFontMetrics fMetrics;
    bool fValid = false;
    std::vector<uint32_t> fAxes;
    hb_blob_t *fBlob = nullptr;
    hb_face_t *fHbFace = nullptr;
    hb_font_t *fHbFont = nullptr;
    bool fHasSmallCaps = false;
    /// A glyph's outline and the box of its points.
    struct TCachedOutline {
        TPathsD paths;
        TRectD bounds;
        bool hasPoints = false;
    };
    const TCachedOutline &CachedOutline(uint16_t glyphIdx) const;
    mutable std::mutex fOutlineLock;
    mutable std::unordered_map<uint16_t, std::unique_ptr<TCachedOutline>> fOutlines;
    bool fHasLayers = false, fHasBitmaps = false, fHasSvg = false;
    std::vector<TColor32> fPalette; ///< the first palette of CPAL
    mutable std::unordered_map<uint16_t, std::unique_ptr<TGlyphBitmap>> fBitmaps;
};

/// The process-wide set of fonts for SVG text.
class TTextFonts {
public:
    explicit TTextFonts(const rastrel::FontFiles &files = rastrel::SystemFontFiles());
    ~TTextFonts();
    TTextFonts(const TTextFonts &) = delete;
    TTextFonts &operator=(const TTextFonts &) = delete;

    /// The best face of the first requested family that is installed, an
    /// alias of one or a generic name; else of the standard font (the
    /// user's choice, else "Times New Roman"), of the family the
    /// configuration matches to it, of the sans-serif family; nullptr when
    /// no font loads. Look-ups are made afresh after the font choices change.
    TTextFont *Match(const TTextFontRequest &request);
    /// A face that has `codepoint`, in the style of `base` where possible;
    /// nullptr when no installed font has it. A character shown as emoji by
    /// default takes a colour font even where `base` has a plain form, and
    /// `base` itself when no colour font has it.
    TTextFont *FallbackFor(uint32_t codepoint, const TTextFont *base);
    /// Loads the faces of a family ahead of use; false when not installed.
    bool Preload(const std::string &family);

private:
    /// The face at its default instance; nullptr when it does not load.
    TTextFont *LoadFace(const rastrel::FontFace &face);
    /// The instance of a loaded face that a request asks for.
    TTextFont *InstanceFor(TTextFont *base, const TTextFontRequest &request);
    TTextFont *MatchInFamily(const std::string &family, const TTextFontRequest &request);
    const std::vector<rastrel::FontFace> &FacesOf(const std::string &family);
    hb_blob_t *BlobOf(const std::string &path);
    /// Drops the look-ups by name and character made under other font
    /// choices; called with the lock held.
    void ForgetLookupsIfChoicesChanged();

    const rastrel::FontFiles &fFiles;
    std::mutex fLock;
    std::unordered_map<std::string, hb_blob_t *> fBlobs; ///< by path; null: unreadable
    std::unordered_map<std::string, std::unique_ptr<TTextFont>> fByKey;
    /// The request each instance was made for, so that a fallback face
    /// takes the same style.
    std::unordered_map<const TTextFont *, TTextFontRequest> fRequests;
    std::unordered_map<std::string, std::vector<rastrel::FontFace>> fFamilies;
    std::unordered_map<uint64_t, TTextFont *> fFallbacks;
    std::unordered_map<std::string, std::string> fBestMatches; ///< standard font -> stand-in
    uint64_t fChoicesGeneration = 0; ///< the font choices the look-ups were made under
};

/// The program's fonts for SVG text.
TTextFonts &TextFonts();

/// How the characters of an inline element take part in the bidirectional
/// order (CSS unicode-bidi).
enum TBidiKind : uint8_t {
    bkNormal,
    bkEmbed,           ///< an embedding level of the element's direction
    bkIsolate,         ///< an isolated sequence of the element's direction
    bkOverride,        ///< every character takes the element's direction
    bkIsolateOverride, ///< isolated, and every character overridden
    bkPlaintext        ///< isolated, its direction found from its first strong character
};

/// The characters [start, end) of an element with a unicode-bidi other than
/// normal; `rtl` is the element's direction.
struct TBidiSpan {
    size_t start = 0, end = 0;
    TBidiKind kind = bkNormal;
    bool rtl = false;
};

/// A paragraph for the bidirectional algorithm.
struct TBidiParagraph {
    bool rtl = false; ///< base direction
    /// The first strong character sets the base direction (left to right
    /// when there is none) instead of `rtl`.
    bool firstStrong = false;
    /// Properly nested (an inner span lies within an outer one), ordered by
    /// start, outer spans before the spans they hold.
    std::vector<TBidiSpan> spans;
};

/// Embedding level of every code point (odd = right to left). `baseRtl`, if
/// given, receives the paragraph's resolved base direction.
std::vector<uint8_t> BidiLevels(const std::u32string &text, const TBidiParagraph &paragraph,
                                bool *baseRtl = nullptr);
/// The script of every code point (ICU's script code); characters common to
/// several scripts (blanks, punctuation, digits, marks) take the script of
/// the character before them, at the start that of the first one after.
std::vector<int32_t> ScriptRuns(const std::u32string &text);
/// Characters shown as emoji (in colour) by default.
bool IsEmojiPresentation(uint32_t codepoint);
/// Marks, joiners and variation selectors: they take the font of the
/// character before them.
bool IsCombiningChar(uint32_t codepoint);
/// Letters of cursive scripts (Arabic, Syriac, N'Ko, Mongolian, ...), which
/// letter spacing must not pull apart.
bool IsCursiveScriptChar(uint32_t codepoint);
/// Characters set upright in vertical text (CJK and full-width forms).
bool IsUprightInVerticalText(uint32_t codepoint);
/// Characters set upright in vertical text when the font has a vertical
/// form for them (brackets, dashes: vertical orientation "Tr"), else turned
/// sideways.
bool IsUprightWithVerticalForm(uint32_t codepoint);
/// The upper-case form of a code point (itself when it has none).
uint32_t ToUpperChar(uint32_t codepoint);

/// Moves every contour of a glyph outline (font units) away from its filled
/// side by `amount`, keeping corners mitred: the synthetic bold of a face.
void Embolden(TPathsD &paths, double amount);

/// Index into `faces` of the face CSS font matching picks for the request
/// (style, then stretch, then weight; a variable face matches every value of
/// its ranges); -1 for an empty list.
int32_t MatchFontFace(const std::vector<rastrel::FontFace> &faces, int32_t weight, bool italic,
                      int32_t stretch);

} // namespace vexa
