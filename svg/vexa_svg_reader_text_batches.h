// Pieces of a long text painted one after another with the same pixels as
// one fill: a fill's coverage adds up the edges of everything it paints, so
// the glyphs may only be split where no pixel is touched by two pieces.
#pragma once

#include "raster/vexa_types.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace vexa {

/// Splits a sequence of items (glyphs), each touching only the pixels of a
/// box, into batches that share no pixel. Items are added in paint order;
/// a group of consecutive items closes once it holds `softLimit` items and
/// the next item's box lies apart from it (a gap between words); groups
/// whose boxes meet are joined into one batch at the end.
class TPixelBatches {
public:
    /// A run of consecutive items [first, end).
    using TRange = std::pair<size_t, size_t>;

    explicit TPixelBatches(size_t softLimit) : fSoftLimit(softLimit < 1 ? 1 : softLimit) {}

    /// The next item, touching the pixels of `box` (right and bottom
    /// exclusive); `touches` false for an item that paints nothing.
    void Add(const TRect &box, bool touches = true);
    size_t Count() const { return fCount; }
    /// The batches, each its ranges of items in paint order, ordered by
    /// their first item; the box each batch touches beside it.
    std::vector<std::vector<TRange>> Finish(std::vector<TRect> *boxes = nullptr);

private:
    struct TGroup {
        size_t first = 0, end = 0;
        TRect box;
        bool touches = false;
    };
    size_t fSoftLimit;
    size_t fCount = 0;
    std::vector<TGroup> fGroups;
};

} // namespace vexa
