/*
 * Cuts a sequence of item boxes into bands with no pixel row in common. Add grows the last group
 * or opens a new one, comparing only with that group, so a later group may return to earlier rows.
 * Finish repairs this by joining such groups with a union-find, then lists each band's item
 * ranges.
 */
#include "svg/vexa_svg_reader_text_bands.h"

#include <algorithm>
#include <numeric>

#include "raster/vexa_vector.h"

namespace vexa {

namespace {

bool RowsMeet(const TRect &a, const TRect &b) {
    return a.Top < b.Bottom && b.Top < a.Bottom;
}

size_t Root(std::vector<size_t> &parent, size_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

} // namespace

void TRowBands::Add(const TRect &box, bool touches) {
    touches = touches && !box.IsEmpty();
    const bool open = !fGroups.empty() && fGroups.back().end == fCount;
    bool startNew = !open;
    if (open && touches) {
        const TGroup &g = fGroups.back();
        // With a limit of 2 and two items on rows 0 to 10, a third on 5 to 15 still joins, while
        // one on 10 to 20 opens a group, as bottoms are exclusive.
        startNew = g.end - g.first >= fSoftLimit && !(g.touches && RowsMeet(g.box, box));
    }
    if (startNew)
        fGroups.push_back({fCount, fCount, box, false});
    TGroup &g = fGroups.back();
    g.end = ++fCount;
    if (touches) {
        // Until an item touches pixels, the stored box is only a placeholder, so the first real
        // box replaces it.
        g.box = g.touches ? UnionRect(g.box, box) : box;
        g.touches = true;
    }
}

std::vector<std::vector<TRowBands::TRange>> TRowBands::Finish(std::vector<TRect> *boxes) {
    const size_t n = fGroups.size();
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), size_t(0));
    // Groups whose rows meet are joined: a sweep over the groups by top row.
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i)
        if (fGroups[i].touches)
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return fGroups[a].box.Top < fGroups[b].box.Top; });
    for (size_t k = 0; k < order.size(); ++k) {
        const TRect &a = fGroups[order[k]].box;
        // Tops are sorted, so the first group starting at or below a.Bottom ends the search.
        for (size_t m = k + 1; m < order.size() && fGroups[order[m]].box.Top < a.Bottom; ++m)
            parent[Root(parent, order[m])] = Root(parent, order[k]);
    }
    std::vector<std::vector<TRange>> bands;
    std::vector<size_t> bandOf(n, size_t(-1));
    if (boxes)
        boxes->clear();
    for (size_t i = 0; i < n; ++i) {
        const size_t root = Root(parent, i);
        // Numbering bands as their first group turns up keeps them in item order, whichever group
        // is the root.
        if (bandOf[root] == size_t(-1)) {
            bandOf[root] = bands.size();
            bands.emplace_back();
            if (boxes)
                boxes->push_back({});
        }
        const size_t b = bandOf[root];
        std::vector<TRange> &ranges = bands[b];
        if (!ranges.empty() && ranges.back().second == fGroups[i].first)
            ranges.back().second = fGroups[i].end;
        else
            ranges.emplace_back(fGroups[i].first, fGroups[i].end);
        if (boxes && fGroups[i].touches) {
            TRect &box = (*boxes)[b];
            box = UnionRect(box, fGroups[i].box);
        }
    }
    return bands;
}

} // namespace vexa
