// Font files by family name. The text engine asks this seam which TrueType
// files make up an installed family and for their bytes; the system form
// answers through fontconfig, tests substitute their own fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rastrel {

/// One installed face of a family.
struct FontFace {
    std::string path;
    int index = 0;       ///< the face's index in a collection (.ttc, .otc)
    std::string family;  ///< the family name the face was found under
    std::string style;   ///< the style name, for messages only
    int weight = 400;    ///< OpenType weight, 100 (thin) .. 900 (black)
    bool italic = false; ///< italic or oblique
    int width = 100;     ///< 100 = normal; narrower faces are below, wider above
    /// A variable face covers the weights [weight, weightMax] and the widths
    /// [width, widthMax]; 0 for a face of one weight or width.
    int weightMax = 0;
    int widthMax = 0;
};

/// Finds the font files of a family and reads them.
class FontFiles {
public:
    virtual ~FontFiles() = default;
    /// The single-face TrueType (glyf outline) files of `family`; empty when
    /// the family is not installed. A generic name ("serif", "sans-serif",
    /// "monospace", ...) gives the family chosen for it (ChosenFamily), else
    /// the one the font configuration prefers.
    virtual std::vector<FontFace> FindFamily(const std::string &family) const = 0;
    /// The faces of `family` in every scalable format, TrueType, CFF and
    /// CFF2 outlines, faces in collections and variable fonts (FindFamily's
    /// files by default).
    virtual std::vector<FontFace> FindFamilyFaces(const std::string &family) const;
    /// The installed family that stands in for `family` when no name of a
    /// list is installed (the configuration's fallbacks included); empty
    /// when there is none.
    virtual std::string BestMatchFamily(const std::string &family) const;
    /// The whole file; false (and `bytes` empty) when it cannot be read.
    virtual bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes) const;
    /// Faces that have a glyph for `codepoint`, best first for a text in
    /// `family`; empty when no installed font has it.
    virtual std::vector<FontFace> FindFacesForChar(uint32_t codepoint,
                                                   const std::string &family) const;
};

/// The installed fonts as fontconfig sees them. A family name is followed
/// through the aliases fontconfig's configuration gives it (the metric
/// aliases that stand in "Liberation Serif" for "Times" and "Times New
/// Roman"), up to the generic fallbacks it would give any unknown name, so
/// that the next name of a font-family list gets its turn; BestMatchFamily
/// follows them all. The generic names that browsers set are first the
/// family chosen for them, then the configuration's preferences.
class FontconfigFontFiles : public FontFiles {
public:
    std::vector<FontFace> FindFamily(const std::string &family) const override;
    std::vector<FontFace> FindFamilyFaces(const std::string &family) const override;
    std::string BestMatchFamily(const std::string &family) const override;
    std::vector<FontFace> FindFacesForChar(uint32_t codepoint,
                                           const std::string &family) const override;
};

/// True for CSS's generic family names ("serif", "sans-serif", "monospace",
/// "cursive", "fantasy", "system-ui", ...), in any letter case.
bool IsGenericFamily(const std::string &family);

/// The families of every scalable font fontconfig lists (the fonts added for
/// the run included), sorted, each once.
std::vector<std::string> InstalledFamilies();

/// The process-wide system instance.
const FontFiles &SystemFontFiles();

/// Reads a whole file; false (and `bytes` empty) on any error.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes);

} // namespace rastrel
