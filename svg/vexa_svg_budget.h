// The work one document may cause while it is drawn.
//
// A few hundred bytes of SVG can ask for hours of drawing: uses of uses of a
// blurred group, a picture drawn a thousand times, a text of a million
// glyphs. Every route that does such work (use, patterns, markers, nested
// pictures, filters) counts it against one budget per document, so that a
// hostile file fails with a clear message instead of running for minutes.
// The limits live here and nowhere else.
#pragma once

#include <cstdint>

namespace vexa {

/// The most a document may do while it is drawn once.
struct TWorkLimits {
    /// Elements drawn, counting each drawing through use, patterns and
    /// markers again.
    int64_t elementDraws = 1000000;
    /// Pixels of layers (opacity, clip, mask, filter, blend mode), filter
    /// primitives and placed images, summed over the drawing: this many, or
    /// pixelsPerImagePixel times the size of the image drawn if that is more
    /// (a poster may do the work of an icon many times over).
    int64_t pixels = int64_t(1) << 28;
    int64_t pixelsPerImagePixel = 64;
    /// A pixel of a filter primitive counts as this many (filters work on
    /// float images, copied from input to output).
    int64_t filterPixelWeight = 16;
    /// Points of the paths filled and stroked.
    int64_t pathPoints = int64_t(1) << 26;
    /// Glyphs laid out.
    int64_t glyphs = 200000;
    /// Linked files read.
    int64_t fileReads = 1000;
};

/// The work counted so far.
struct TWorkUse {
    int64_t elementDraws = 0;
    int64_t pixels = 0;
    int64_t pathPoints = 0;
    int64_t glyphs = 0;
    int64_t fileReads = 0;
};

/// The limits every new budget starts with: the defaults times the factor
/// set at start-up (see SetWorkLimitFactor).
TWorkLimits DefaultWorkLimits();
/// Widens (or narrows) every limit by `factor` (at least 1/64; values above
/// 1 let trusted, very large documents through). Set it at start-up, before
/// documents are drawn; drawing threads only read it.
void SetWorkLimitFactor(double factor);
double WorkLimitFactor();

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
    }

    /// One element drawn. This is the check made between elements.
    void CountElementDraw();
    /// `count` pixels of a layer, a filter primitive or a placed image.
    void CountPixels(int64_t count);
    /// `count` pixels of one filter primitive.
    void CountFilterPixels(int64_t count) { CountPixels(count * fLimits.filterPixelWeight); }
    void CountPathPoints(int64_t count);
    void CountGlyphs(int64_t count);
    void CountFileRead();

private:
    TWorkLimits fLimits;
    TWorkUse fUse;
    int64_t fPixelLimit = fLimits.pixels;
};

} // namespace vexa
