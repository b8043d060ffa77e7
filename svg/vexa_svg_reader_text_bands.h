// Pieces of a long text painted one after another with the same pixels as
// one fill. The scan converter sums the coverage of a row of pixels from
// left to right over every edge in that row, so the glyphs may only be
// split where no row of pixels is reached by two pieces: rounding left over
// by the glyphs of one piece would otherwise move the sums of the other.
#pragma once

#include "raster/vexa_types.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace vexa {

/// Splits a sequence of items (glyphs), each touching only the pixels of a
/// box, into bands that share no row of pixels. Items are added in paint
/// order; a group of consecutive items closes once it holds `softLimit`
/// items and the next item's rows lie apart from it (a new line); groups
/// whose rows meet are joined into one band at the end.
class TRowBands {
public:
    /// A run of consecutive items [first, end).
    using TRange = std::pair<size_t, size_t>;

    explicit TRowBands(size_t softLimit) : fSoftLimit(softLimit < 1 ? 1 : softLimit) {}

    /// The next item, touching the pixels of `box` (right and bottom
    /// exclusive); `touches` false for an item that paints nothing.
    void Add(const TRect &box, bool touches = true);
    /// The bands, each its ranges of items in paint order, ordered by their
    /// first item; the box of what each band touches beside it.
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
