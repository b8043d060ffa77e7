/*
 * Splits text into chunks (words, runs of spaces, single newlines), breaks them into lines for a
 * rectangle and returns the placed outlines. Each chunk is measured once, when it is inserted or
 * given a new font, and keeps its glyph offsets and outlines relative to its own start. Line
 * breaking and placement then work from these stored numbers without asking the font again.
 * Positions in the text are TPoint values with the chunk index in X and the glyph within that
 * chunk in Y. Chunks belong to the list and store their own index, so every insertion or deletion
 * must renumber what follows.
 */
#include "text/vexa_text_chunks.h"

#include "raster/vexa.h"
#include "raster/vexa_vector.h"

#include <algorithm>
#include <cmath>

namespace vexa {

// ---------------------------------------------------------------------------
// TTextChunk.
// ---------------------------------------------------------------------------

bool TTextChunk::IsLast() const {
    return owner && index == owner->GetCount() - 1;
}

TTextChunk *TTextChunk::Next() const {
    return (owner && index + 1 < owner->GetCount()) ? owner->GetChunk(index + 1) : nullptr;
}

TTextChunk *TTextChunk::Prev() const {
    return (owner && index > 0) ? owner->GetChunk(index - 1) : nullptr;
}

// ---------------------------------------------------------------------------
// TChunkedText: content.
// ---------------------------------------------------------------------------

TChunkedText::TChunkedText() = default;

TChunkedText::TChunkedText(const UnicodeString &text, TColor32 backColor, TColor32 fontColor,
                           TFontCache *font) {
    SetText(text, font, backColor, fontColor);
}

TChunkedText::~TChunkedText() = default;

void TChunkedText::Clear() {
    fList.clear();
}

void TChunkedText::SetText(const UnicodeString &text, TFontCache *font, TColor32 backColor,
                           TColor32 fontColor) {
    // Without a font the call does nothing, and the existing content stays.
    if (!font)
        return;
    Clear();
    int32_t spaces = 0;
    // Spaces are only counted until something else ends the run, so a run becomes one chunk: "ab
    // cd" gives three chunks, the middle one of length 2. A dropped tab does not end the run, so
    // spaces on both sides of it join.
    auto flushSpaces = [&]() {
        if (spaces > 0)
            AddTextChunk(font, UnicodeString(size_t(spaces), u' '), 0, 0);
        spaces = 0;
    };
    size_t i = 0;
    while (i < text.size()) {
        const char16_t u = text[i];
        if (u > 32) {
            size_t j = i;
            while (j < text.size() && text[j] > 32)
                ++j;
            flushSpaces();
            AddTextChunk(font, text.substr(i, j - i), backColor, fontColor);
            i = j;
            continue;
        }
        if (u == 32) {
            ++spaces;
        } else if (u == 10) {
            flushSpaces();
            AddNewline(font);
        }
        // Tabs, carriage returns and other controls are dropped.
        ++i;
    }
    // Trailing spaces have nothing after them to trigger the flush.
    flushSpaces();
}

void TChunkedText::MeasureChunk(TTextChunk &chunk, TFontCache *font) {
    chunk.fFontCache = font;
    chunk.glyphOffsets.clear();
    chunk.arrayOfPaths.clear();
    if (!font) {
        // Line breaking reads an offset even for a chunk without a font, so one zero entry has to
        // exist.
        chunk.glyphOffsets.assign(1, 0.0);
        chunk.width = chunk.height = chunk.ascent = 0;
        return;
    }
    chunk.height = font->LineHeight();
    chunk.ascent = font->Ascent();
    // Reading the first character relies on InsertTextChunk refusing empty text. The first
    // character decides for the whole chunk.
    if (chunk.fText[0] <= 32) {
        const double sw = font->GetSpaceWidth();
        // Blanks need no outlines, only evenly spaced offsets: three spaces of 5 give 0, 5, 10, 15
        // and a width of 15.
        chunk.width = chunk.length * sw;
        chunk.glyphOffsets.resize(size_t(chunk.length) + 1);
        for (int32_t i = 0; i <= chunk.length; ++i)
            chunk.glyphOffsets[size_t(i)] = i * sw;
    } else {
        double nextX = 0;
        // Built at the origin, so the offsets start at 0 and the outlines can be moved to any line
        // later without being rebuilt.
        font->BuildGlyphOutlines(chunk.fText, 0, 0, 0, nextX, chunk.glyphOffsets,
                                 chunk.arrayOfPaths);
        chunk.width = chunk.glyphOffsets.back();
    }
}

TTextChunk *TChunkedText::InsertTextChunk(TFontCache *font, int32_t index, TColor32 backColor,
                                          TColor32 fontColor, const UnicodeString &chunk) {
    if (chunk.empty())
        throw EVexaError("TChunkedText: invalid chunk");
    // An index outside the list is moved to the nearest end instead of being an error.
    index = std::clamp(index, 0, GetCount());
    auto c = std::make_unique<TTextChunk>();
    c->owner = this;
    c->fText = chunk;
    c->backColor = backColor;
    c->fontColor = fontColor;
    c->length = static_cast<int32_t>(chunk.size());
    MeasureChunk(*c, font);
    // Taken before the move below empties c. The list keeps ownership, and the pointer holds until
    // this chunk is deleted.
    TTextChunk *result = c.get();
    fList.insert(fList.begin() + index, std::move(c));
    Renumber(index);
    return result;
}

TTextChunk *TChunkedText::AddTextChunk(TFontCache *font, const UnicodeString &chunk,
                                       TColor32 backColor, TColor32 fontColor) {
    // Blank chunks carry no colours, whatever the caller passed.
    if (!chunk.empty() && chunk[0] <= 32)
        backColor = fontColor = 0;
    return InsertTextChunk(font, GetCount(), backColor, fontColor, chunk);
}

TTextChunk *TChunkedText::AddSpaces(int32_t spaceCnt, TFontCache *font) {
    if (!font || !font->IsValidFont())
        throw EVexaError("TChunkedText: invalid font error.");
    if (spaceCnt <= 0)
        throw EVexaError("TChunkedText: invalid chunk");
    return InsertTextChunk(font, GetCount(), 0, 0, UnicodeString(size_t(spaceCnt), u' '));
}

TTextChunk *TChunkedText::AddNewline(TFontCache *font) {
    return InsertTextChunk(font, GetCount(), 0, 0, u"\n");
}

// Measures every chunk again in place; text, colours and chunk borders stay. Page metrics computed
// earlier no longer match afterwards.
void TChunkedText::ApplyNewFont(TFontCache *font) {
    for (auto &c : fList)
        MeasureChunk(*c, font);
}

void TChunkedText::Renumber(int32_t from) {
    for (int32_t i = std::max(from, 0); i < GetCount(); ++i)
        fList[size_t(i)]->index = i;
}

TTextChunk *TChunkedText::GetChunk(int32_t index) const {
    if (index < 0 || index >= GetCount())
        throw EVexaError("TChunkedText: range error.");
    return fList[size_t(index)].get();
}

// Returns what the chunks hold, so control characters dropped by SetText do not come back.
UnicodeString TChunkedText::GetText() const {
    UnicodeString s;
    for (const auto &c : fList)
        s += c->fText;
    return s;
}

void TChunkedText::DeleteChunk(int32_t index) {
    GetChunk(index); // range check
    fList.erase(fList.begin() + index);
    Renumber(index);
}

void TChunkedText::DeleteChunkRange(int32_t startIdx, int32_t endIdx) {
    // Both ends are checked before the order, so a bad index throws even for a reversed range,
    // while a valid reversed range deletes nothing.
    GetChunk(startIdx);
    GetChunk(endIdx);
    if (endIdx < startIdx)
        return;
    // endIdx is included, hence the extra 1: 2 to 4 removes three chunks.
    fList.erase(fList.begin() + startIdx, fList.begin() + endIdx + 1);
    Renumber(startIdx);
}

// ---------------------------------------------------------------------------
// Line breaking.
// ---------------------------------------------------------------------------

TPageTextMetrics TChunkedText::GetPageMetrics(const TRect &rec, double lineHeightOverride) const {
    return GetPartialPageMetrics(rec, TPoint{0, 0}, lineHeightOverride, TPoint{GetCount(), 0});
}

// Lays out the text between two positions greedily, chunk by chunk. Lines beyond the rectangle's
// height are still measured and counted; visibleLines and nextStartPos tell where the page ends
// and where the next one starts.
TPageTextMetrics TChunkedText::GetPartialPageMetrics(const TRect &rec, TPoint start,
                                                     double lineHeightOverride, TPoint end) const {
    TPageTextMetrics m;
    m.bounds = rec;
    const int32_t count = GetCount();
    if (end.X > count || (end.X == count && end.Y != 0))
        end = {count, 0};
    if (start.X < 0 || start.Y < 0)
        start = {0, 0};
    // A start past the end of its chunk is the chunk's end; the glyph index
    // is later used to index the chunk's offsets.
    if (start.X < count)
        start.Y = std::min(start.Y, fList[size_t(start.X)]->GlyphCount());
    m.startPos = m.nextStartPos = start;
    if (count == 0 || start.X > end.X || (start.X == end.X && start.Y >= end.Y))
        return m;
    if (start.X >= count)
        return m;

    // Stays -1 until a line passes the bottom edge, so only the first such line sets the page end.
    int32_t visible = -1;
    double lh = lineHeightOverride;
    const double W = rec.Width(), H = rec.Height();

    // The line being built.
    TPoint lineStart = start;
    double lineWidth = 0;   // everything added, trailing blanks included
    int32_t lineSpaces = 0; // spaces in the added blank chunks
    double trailWidth = 0;  // blank chunks after the last text chunk
    int32_t trailSpaces = 0;
    bool lineHasChunks = false;

    // Closes the current line and resets the running totals; the caller must set lineStart for the
    // next one.
    auto endLine = [&](bool newlineEnded) {
        // Blanks at the end of a line count neither for its width nor as gaps to stretch.
        const double width = lineWidth - trailWidth;
        const int32_t spaces = lineSpaces - trailSpaces;
        // A line starting inside a chunk is stored as the negated glyph index: {3, 0} gives 3 and
        // {3, 5} gives -5. The chunk index is then found only in lineStarts.
        m.startOfLineIdx.push_back(lineStart.Y > 0 ? -lineStart.Y : lineStart.X);
        m.lineStarts.push_back(lineStart);
        m.lineWidths.push_back(width);
        // The free width is shared among the inner spaces: 100 available, 88 used and 4 spaces
        // give 3 each. A line ended by a newline is not stretched.
        m.justifyDeltas.push_back(!newlineEnded && spaces > 0 ? (W - width) / spaces : 0.0);
        m.lineHeight = lh;
        const int32_t lineNo = static_cast<int32_t>(m.lineWidths.size()) - 1;
        // With a line height of 20 and a height of 50, the third line would end at 60, so two
        // lines are visible and the next page starts with the third.
        if (visible < 0 && (lineNo + 1) * lh > H) {
            visible = lineNo;
            m.nextStartPos = lineStart;
        }
        lineWidth = trailWidth = 0;
        lineSpaces = trailSpaces = 0;
        lineHasChunks = false;
    };

    int32_t i = start.X;
    int32_t glyph = start.Y; // first glyph of chunk i still to place
    bool stopped = false;
    const int32_t last = std::min(end.X, count);
    while (i < last) {
        const TTextChunk &c = *fList[size_t(i)];
        // Without an override the line height grows to the tallest chunk met so far and does not
        // shrink again.
        if (lineHeightOverride == 0)
            lh = std::max(lh, c.height);
        if (c.IsNewline()) {
            endLine(true);
            ++i;
            glyph = 0;
            lineStart = {i, 0};
            continue;
        }
        const int32_t glyphs = c.GlyphCount();
        if (glyph > glyphs)
            glyph = glyphs;
        // When the chunk is entered partway, only the part from this glyph on counts for the line.
        const double startOff = c.glyphOffsets[size_t(glyph)];
        const double w = c.width - startOff;
        if (lineWidth + w <= W) {
            lineWidth += w;
            lineHasChunks = true;
            if (c.IsBlankSpaces()) {
                lineSpaces += glyphs - glyph;
                // Blanks are counted as trailing until a text chunk follows and clears these
                // totals, which turns them into inner gaps.
                trailWidth += w;
                trailSpaces += glyphs - glyph;
            } else {
                trailWidth = 0;
                trailSpaces = 0;
            }
            ++i;
            glyph = 0;
            continue;
        }
        if (!lineHasChunks) {
            // A chunk wider than the whole line is split between glyphs.
            int32_t fit = 0;
            // Offsets are compared relative to the first remaining glyph, so each further piece of
            // a long chunk can again use the full width.
            while (glyph + fit < glyphs && c.glyphOffsets[size_t(glyph + fit + 1)] - startOff <= W)
                ++fit;
            // Not even one glyph fits, so going on would loop forever without progress.
            if (fit == 0) {
                stopped = true;
                break;
            }
            lineWidth = c.glyphOffsets[size_t(glyph + fit)] - startOff;
            if (c.IsBlankSpaces()) {
                lineSpaces = trailSpaces = fit;
                trailWidth = lineWidth;
            }
            lineHasChunks = true;
            endLine(false);
            glyph += fit;
            // The same chunk is visited again from this glyph, and its remainder starts the new
            // line.
            lineStart = {i, glyph};
            continue;
        }
        // The chunk did not fit after others, so it is tried again on an empty line. Nothing of it
        // has been placed yet, as only a line's first chunk can be entered partway.
        endLine(false);
        // Blanks at the break are swallowed, so the next line begins with text instead of an
        // indent.
        while (i < last && fList[size_t(i)]->IsBlankSpaces())
            ++i;
        glyph = 0;
        lineStart = {i, 0};
    }
    // Text without a closing newline leaves its last line open.
    if (!stopped && lineHasChunks)
        endLine(false);

    m.totalLines = static_cast<int32_t>(m.lineWidths.size());
    if (visible < 0) {
        visible = m.totalLines;
        m.nextStartPos = {count, 0};
    }
    m.visibleLines = visible;
    // The last line of the text is not stretched. If the range ended earlier, the paragraph may go
    // on, so its delta is kept.
    if (!stopped && i >= count && m.totalLines > 0)
        m.justifyDeltas.back() = 0;
    return m;
}

// ---------------------------------------------------------------------------
// Placed outlines.
// ---------------------------------------------------------------------------

TPathsD TChunkedText::GetTextGlyphs(const TRect &rec, TTextAlign textAlign, TTextVAlign textAlignV,
                                    double lineHeight, TPoint startChunkPos) const {
    TPathsD result;
    if (fList.empty())
        return result;
    if (lineHeight == 0)
        lineHeight = fList.front()->height;
    TPageTextMetrics m =
        GetPartialPageMetrics(rec, startChunkPos, lineHeight, TPoint{GetCount(), 0});
    // Draws nothing when not even one line fits the height.
    if (m.totalLines == 0 || lineHeight > rec.Height())
        return result;

    const int32_t startIdx = std::clamp(m.startPos.X, 0, GetCount() - 1);
    const double ascent = fList[size_t(startIdx)]->ascent;
    const double H = rec.Height();
    // y is a baseline, not the top of a line, so the ascent is added to the rectangle's edge.
    double y = rec.Top + ascent;
    if (textAlignV == tvaMiddle)
        y = (H - lineHeight * m.visibleLines) / 2 + y - 1;
    else if (textAlignV == tvaBottom)
        y = rec.Bottom - lineHeight * m.visibleLines + ascent;
    m.topLinePxOffset = Round(y - (rec.Top + ascent));

    for (int32_t line = 0; line < m.visibleLines; ++line) {
        const TPoint from = m.lineStarts[size_t(line)];
        // A line runs up to the start of the next one, so blanks swallowed at the break belong to
        // the earlier line.
        const TPoint to =
            line + 1 < m.totalLines ? m.lineStarts[size_t(line) + 1] : TPoint{GetCount(), 0};
        const double delta = textAlign == taJustify ? m.justifyDeltas[size_t(line)] : 0.0;
        double x = 0;
        // Outlines are stored relative to the start of their chunk. If the line begins at offset
        // 40, x starts at -40, which puts that glyph at the left edge.
        if (from.Y > 0 && from.X < GetCount())
            x = -fList[size_t(from.X)]->glyphOffsets[size_t(from.Y)];
        for (int32_t ci = from.X; ci < GetCount(); ++ci) {
            // A chunk split between lines has to.Y above 0 and is still visited, for its first
            // glyphs.
            if (ci > to.X || (ci == to.X && to.Y == 0))
                break;
            const TTextChunk &c = *fList[size_t(ci)];
            if (c.IsNewline()) {
                x = 0;
                continue;
            }
            if (c.IsBlankSpaces()) {
                // The delta is added once for each space, so a run of three widens by three
                // deltas.
                x += c.width + c.length * delta;
                continue;
            }
            const int32_t g0 = ci == from.X ? from.Y : 0;
            const int32_t g1 = ci == to.X ? to.Y : c.GlyphCount();
            // The second bound matters when the font was not valid at measuring time: the offsets
            // exist then, but there are no outlines.
            for (int32_t g = g0; g < g1 && g < static_cast<int32_t>(c.arrayOfPaths.size()); ++g) {
                for (const TPathD &p : c.arrayOfPaths[size_t(g)])
                    result.push_back(TranslatePath(p, rec.Left + x, y));
            }
            x += c.width;
        }
        y += lineHeight;
    }
    return result;
}

} // namespace vexa
