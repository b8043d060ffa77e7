// The work one document may cause while it is drawn.
//
// A few hundred bytes of SVG can ask for hours of drawing: uses of uses of a
// blurred group, a picture drawn a thousand times, a text of a million
// glyphs. Every route that does such work (use, patterns, markers, nested
// pictures, filters) counts it against one budget per document, so that a
// hostile file fails with a clear message instead of running for minutes.
// The values and their reasons are those of raster/vexa_limits.h.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "raster/vexa_limits.h"

namespace vexa {

/// The most a document may do while it is drawn once.
struct TWorkLimits {
    /// Elements drawn, counting each drawing through use, patterns and
    /// markers again.
    int64_t elementDraws = kMaxElementDraws;
    /// Pixels of layers, filter primitives and placed images, summed over
    /// the drawing: this many, or pixelsPerImagePixel times the size of the
    /// image drawn if that is more.
    int64_t pixels = kMaxPixels;
    int64_t pixelsPerImagePixel = kMaxPixelsPerPicturePixel;
    /// A pixel of a filter primitive counts as this many.
    int64_t filterPixelWeight = kFilterPixelWeight;
    /// Points of the paths filled and stroked.
    int64_t pathPoints = kMaxPathPoints;
    /// Glyphs laid out.
    int64_t glyphs = kMaxGlyphs;
    /// Linked files read.
    int64_t fileReads = kMaxFileReads;
    /// Bytes of layers and filter images held at once, and of the glyph
    /// outlines of the text being painted (the memory budget of the process
    /// shared by the documents drawn at the same time; see SetMemoryBudget
    /// and TWorkBudget::SetShares).
    int64_t heldBytes = INT64_MAX;
    /// The bytes one document may hold within that: this many, or
    /// heldBytesPerImageByte times the bytes of the image drawn if that is
    /// more.
    int64_t documentHeldBytes = kMaxHeldBytes;
    int64_t heldBytesPerImageByte = kHeldBytesPerPictureByte;
};

/// The work counted so far.
struct TWorkUse {
    int64_t elementDraws = 0;
    int64_t pixels = 0;
    int64_t pathPoints = 0;
    int64_t glyphs = 0;
    int64_t fileReads = 0;
    /// Bytes held now, and the most held at once.
    int64_t heldBytes = 0;
    int64_t peakHeldBytes = 0;
    /// Bytes of the images decoded (each once per document).
    int64_t decodedBytes = 0;
};

/// The limits every new budget starts with: the defaults times the factor
/// set at start-up (see SetWorkLimitFactor).
TWorkLimits DefaultWorkLimits();
/// The bytes of layers and filter images that all documents drawn at the
/// same time may hold together: by default half of the machine's memory.
/// Set it at start-up (tests narrow it; 0 brings the default back); drawing
/// threads only read it.
void SetMemoryBudget(int64_t bytes);
int64_t MemoryBudget();

/// One document's count of work against its limits (the defaults as they
/// are when the budget is made). Each Count* raises
/// EVexaError with a message that begins "too complex: " once a limit is
/// passed.
class TWorkBudget {
public:
    TWorkBudget() : fLimits(DefaultWorkLimits()) {}
    explicit TWorkBudget(const TWorkLimits &limits) : fLimits(limits) {}

    /// A fresh count for a drawing into an image of `imagePixels` pixels.
    void Reset(int64_t imagePixels);
    const TWorkUse &Use() const { return fUse; }
    const TWorkLimits &Limits() const { return fLimits; }
    void SetLimits(const TWorkLimits &limits) {
        fLimits = limits;
        fPixelLimit = limits.pixels;
        fHeldLimit = limits.documentHeldBytes;
    }

    /// One element drawn. This is the check made between elements.
    void CountElementDraw();
    /// `count` pixels of a layer, a filter primitive or a placed image.
    void CountPixels(int64_t count);
    /// `count` pixels of one filter primitive.
    void CountFilterPixels(int64_t count) { CountPixels(count * fLimits.filterPixelWeight); }
    /// `count` pixels of a primitive that reads `taps` pixels for each (a
    /// convolution, a morphology): each read counts as a pixel.
    void CountFilterTaps(int64_t count, int64_t taps);
    /// `quarters` quarters of a pixel of fills and strokes (see
    /// kColorPaintQuarters).
    void CountPaintedQuarters(int64_t quarters) { CountPixels(quarters / 4); }
    void CountPathPoints(int64_t count);
    void CountGlyphs(int64_t count);
    void CountFileRead();
    /// An image of `bytes` decoded and kept with the document: the images
    /// decoded share the bytes one document may hold.
    void CountDecodedBytes(int64_t bytes);

    /// Bytes of a layer, of filter images or of glyph outlines, held while
    /// the object lives.
    class THold {
    public:
        THold(TWorkBudget &budget, int64_t bytes);
        ~THold();
        THold(const THold &) = delete;
        THold &operator=(const THold &) = delete;

    private:
        TWorkBudget &fBudget;
        int64_t fBytes;
    };
    /// The document is one of `shares` drawn at the same time (the workers
    /// of a run): it may hold its part of the memory budget.
    void SetShares(int shares);

    /// Before `what` (an element drawn through a reference) is drawn again:
    /// raises as the Count* calls would when the work its last drawing in
    /// this count caused no longer fits, so that a fan-out of costly
    /// drawings ends before the work is done rather than after.
    void CheckRepeat(const void *what) const;
    /// After `what` was drawn: the work since `before` is what drawing it
    /// costs.
    void RememberCost(const void *what, const TWorkUse &before);

private:
    /// Raises the error of the first limit `use` passes.
    void CheckUse(const TWorkUse &use) const;
    /// The bytes this document may hold at once.
    int64_t HeldLimit() const;

    TWorkLimits fLimits;
    TWorkUse fUse;
    int fShares = 1;
    /// The work of the last drawing of each element drawn through a
    /// reference, in this count.
    std::unordered_map<const void *, TWorkUse> fCosts;
    int64_t fPixelLimit = fLimits.pixels;
    int64_t fHeldLimit = fLimits.documentHeldBytes;
};

} // namespace vexa
