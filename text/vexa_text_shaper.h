// Fonts for SVG text and the shaping of text runs.
//
// TTextFonts finds installed faces through the font-file seam (fontconfig on
// this system), loads each file once into a TFontReader that serves the
// outlines, and hands out TTextFont objects that shape runs with HarfBuzz
// (kerning from GPOS and kern, ligatures, complex scripts) and cache glyph
// outlines in font units, so that text of any size is scaled from exact
// outlines. Everything here may be used from several threads at once.
#pragma once

#include "platform/font_files.h"
#include "raster/vexa_types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace vexa {

class TFontReader;

/// What a piece of text asks of its font.
struct TTextFontRequest {
    /// Family names in order of preference; generic names ("serif",
    /// "sans-serif", "monospace", "cursive", "fantasy") resolve through the
    /// font configuration.
    std::vector<std::string> families;
    int32_t weight = 400; ///< 100 .. 900
    bool italic = false;
    int32_t stretch = 100; ///< 50 .. 200, 100 = normal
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

/// Options of one shaping call.
struct TShapeOptions {
    bool rightToLeft = false;
    bool vertical = false;
    bool kerning = true;
    bool ligatures = true;
    bool smallCaps = false;
};

/// One loaded face: outlines from our reader, shaping by HarfBuzz.
class TTextFont {
public:
    TTextFont(std::unique_ptr<TFontReader> reader, rastrel::FontFace face);
    ~TTextFont();
    TTextFont(const TTextFont &) = delete;
    TTextFont &operator=(const TTextFont &) = delete;

    const rastrel::FontFace &Face() const { return fFace; }
    const TTextFontMetrics &Metrics() const { return fMetrics; }
    TFontReader &Reader() const { return *fReader; }
    bool HasGlyph(uint32_t codepoint) const;
    /// True when the font has the OpenType small-capitals feature.
    bool HasSmallCaps() const { return fHasSmallCaps; }

    /// Shapes text[start, start + length) with the whole text as context.
    std::vector<TShapedGlyph> Shape(const std::u32string &text, size_t start, size_t length,
                                    const TShapeOptions &options) const;
    /// The outline of a glyph in font units (y up), cached.
    const TPathsD &GlyphOutline(uint16_t glyphIdx) const;
    /// The vertical advance of a glyph in font units (the em height when the
    /// font has no vertical metrics).
    double VerticalAdvance(uint16_t glyphIdx) const;

private:
    std::unique_ptr<TFontReader> fReader;
    rastrel::FontFace fFace;
    TTextFontMetrics fMetrics;
    hb_blob_t *fBlob = nullptr;
    hb_face_t *fHbFace = nullptr;
    hb_font_t *fHbFont = nullptr;
    bool fHasSmallCaps = false;
    mutable std::mutex fOutlineLock;
    mutable std::unordered_map<uint16_t, std::unique_ptr<TPathsD>> fOutlines;
};

/// The process-wide set of fonts for SVG text.
class TTextFonts {
public:
    explicit TTextFonts(const rastrel::FontFiles &files = rastrel::SystemFontFiles());
    ~TTextFonts();
    TTextFonts(const TTextFonts &) = delete;
    TTextFonts &operator=(const TTextFonts &) = delete;

    /// The best face of the first requested family that is installed (or a
    /// generic name); else of the family the configuration matches to the
    /// first name; else of the sans-serif family; nullptr when no font loads.
    TTextFont *Match(const TTextFontRequest &request);
    /// A face that has `codepoint`, in the style of `base` where possible;
    /// nullptr when no installed font has it.
    TTextFont *FallbackFor(uint32_t codepoint, const TTextFont *base);
    /// Loads the faces of a family ahead of use; false when not installed.
    bool Preload(const std::string &family);

private:
    TTextFont *LoadFace(const rastrel::FontFace &face);
    TTextFont *MatchInFamily(const std::string &family, const TTextFontRequest &request);
    const std::vector<rastrel::FontFace> &FacesOf(const std::string &family);

    const rastrel::FontFiles &fFiles;
    std::mutex fLock;
    std::unordered_map<std::string, std::unique_ptr<TTextFont>> fByPath;
    std::unordered_map<std::string, bool> fBadPaths;
    std::unordered_map<std::string, std::vector<rastrel::FontFace>> fFamilies;
    std::unordered_map<uint64_t, TTextFont *> fFallbacks;
    std::unordered_map<std::string, std::string> fBestMatches; ///< first name -> stand-in
};

/// The program's fonts for SVG text.
TTextFonts &TextFonts();

/// Embedding level of every code point (odd = right to left) for a
/// paragraph of the given base direction.
std::vector<uint8_t> BidiLevels(const std::u32string &text, bool baseRtl);
/// Marks, joiners and variation selectors: they take the font of the
/// character before them.
bool IsCombiningChar(uint32_t codepoint);
/// Letters of cursive scripts (Arabic, Syriac, N'Ko, Mongolian, ...), which
/// letter spacing must not pull apart.
bool IsCursiveScriptChar(uint32_t codepoint);
/// Characters set upright in vertical text (CJK and full-width forms).
bool IsUprightInVerticalText(uint32_t codepoint);
/// The upper-case form of a code point (itself when it has none).
uint32_t ToUpperChar(uint32_t codepoint);

/// Index into `faces` of the face CSS font matching picks for the request
/// (style, then stretch, then weight); -1 for an empty list.
int32_t MatchFontFace(const std::vector<rastrel::FontFace> &faces, int32_t weight, bool italic,
                      int32_t stretch);

} // namespace vexa
