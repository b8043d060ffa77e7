// Unit Vexa.TextChunks: text held as measured chunks (words, runs of spaces,
// line breaks), broken into lines that fit a rectangle and returned as
// placed glyph outlines.
#pragma once

#include "raster/vexa_types.h"
#include "text/vexa_text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vexa {

class TChunkedText;

/// One word, run of spaces or line break, measured and outlined once.
class TTextChunk {
public:
    TFontCache *fFontCache = nullptr; ///< not owned
    UnicodeString fText;
    TChunkedText *owner = nullptr;
    int32_t index = 0;
    int32_t length = 0; ///< UTF-16 units
    double width = 0, height = 0, ascent = 0;
    TColor32 backColor = 0, fontColor = 0;
    void *userData = nullptr;
    /// Start of each glyph, then the end (glyph count + 1 entries).
    TArrayOfDouble glyphOffsets;
    /// One outline per glyph on a baseline at y = 0 from x = 0.
    TArrayOfPathsD arrayOfPaths;

    bool IsBlankSpaces() const { return !fText.empty() && fText[0] == 32; }
    bool IsNewline() const { return !fText.empty() && fText[0] == 10; }
    bool IsText() const { return !IsBlankSpaces() && !IsNewline(); }
    bool IsFirst() const { return index == 0; }
    bool IsLast() const;
    TTextChunk *Next() const;
    TTextChunk *Prev() const;
    /// Number of glyphs (code points) the chunk was measured as.
    int32_t GlyphCount() const {
        return glyphOffsets.empty() ? 0 : static_cast<int32_t>(glyphOffsets.size()) - 1;
    }
};

enum TTextAlign { taLeft, taRight, taCenter, taJustify };
enum TTextVAlign { tvaTop, tvaMiddle, tvaBottom };

/// Line breaking result. Chunk positions are (X = chunk index, Y = glyph
/// index within the chunk).
struct TPageTextMetrics {
    TRect bounds;
    int32_t totalLines = 0;
    int32_t visibleLines = 0;
    double lineHeight = 0;
    int32_t topLinePxOffset = 0;
    TPoint startPos, nextStartPos;
    /// Per line: index of its first chunk, or minus the glyph index when the
    /// line starts inside a chunk.
    TArrayOfInteger startOfLineIdx;
    /// Per line: extra width per space for justified text.
    TArrayOfDouble justifyDeltas;
    TArrayOfDouble lineWidths;
    /// Per line: the full chunk position where it starts (startOfLineIdx
    /// drops the chunk index of a line that starts inside a chunk).
    std::vector<TPoint> lineStarts;
};

using TDrawChunkEvent = std::function<void(TTextChunk *chunk, const TRectD &chunkRec)>;

/// A list of chunks with line layout.
class TChunkedText {
public:
    TChunkedText();
    TChunkedText(const UnicodeString &text, TColor32 backColor, TColor32 fontColor,
                 TFontCache *font);
    ~TChunkedText();
    TChunkedText(const TChunkedText &) = delete;
    TChunkedText &operator=(const TChunkedText &) = delete;

    /// Frees every chunk.
    void Clear();
    /// Replaces the content; nothing when font is null.
    void SetText(const UnicodeString &text, TFontCache *font, TColor32 backColor = 0,
                 TColor32 fontColor = clBlack32);

    TTextChunk *AddTextChunk(TFontCache *font, const UnicodeString &chunk, TColor32 backColor,
                             TColor32 fontColor);
    TTextChunk *InsertTextChunk(TFontCache *font, int32_t index, TColor32 backColor,
                                TColor32 fontColor, const UnicodeString &chunk);
    TTextChunk *AddSpaces(int32_t spaceCnt, TFontCache *font);
    TTextChunk *AddNewline(TFontCache *font);
    /// Re-measures and re-outlines every chunk with another cache.
    void ApplyNewFont(TFontCache *font);

    int32_t GetCount() const { return static_cast<int32_t>(fList.size()); }
    int32_t Count() const { return GetCount(); }
    /// Raises "TChunkedText: range error." outside the list.
    TTextChunk *GetChunk(int32_t index) const;
    TTextChunk *FirstChunk() const { return fList.empty() ? nullptr : fList.front().get(); }
    TTextChunk *LastChunk() const { return fList.empty() ? nullptr : fList.back().get(); }
    /// The chunks' text joined.
    UnicodeString GetText() const;
    void DeleteChunk(int32_t index);
    void DeleteChunkRange(int32_t startIdx, int32_t endIdx);

    TPageTextMetrics GetPageMetrics(const TRect &rec, double lineHeightOverride = 0) const;
    TPageTextMetrics GetPartialPageMetrics(const TRect &rec, TPoint startingChunkPos,
                                           double lineHeightOverride, TPoint endChunkPos) const;
    /// Outlines of the lines that fit `rec`, placed in it.
    TPathsD GetTextGlyphs(const TRect &rec, TTextAlign textAlign, TTextVAlign textAlignV,
                          double lineHeight, TPoint startChunkPos = {}) const;

    TDrawChunkEvent fDrawChunkEvent;

private:
    void Renumber(int32_t from);
    static void MeasureChunk(TTextChunk &chunk, TFontCache *font);

    std::vector<std::unique_ptr<TTextChunk>> fList;
};

} // namespace vexa
