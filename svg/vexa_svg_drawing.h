// One drawing of a document: everything that drawing works out and keeps
// while it runs (geometry built for a scale, paint renderers, pictures of
// SVG images, text bounds, the filters and patterns in progress, the work
// budget), keyed by element. The document itself never changes while it is
// drawn, so that several threads may draw it at once, each with its own
// drawing, and a document drawn at one size and then another draws the
// first one again exactly as before.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "raster/vexa.h"
#include "raster/vexa_draw.h"
#include "svg/vexa_svg_budget.h"

namespace vexa {

class TBaseElement;
class TFilterList;
class TShapeElement;
class TSvgReader;

/// What a shape's geometry was built for: geometry built for one context is
/// built again when the element is drawn in another (a use of other size,
/// units, font size or scale).
struct TPathsKey {
    TRectD bounds;
    double fontSize = 0;
    double sx = 0, sy = 0;
    friend bool operator==(const TPathsKey &, const TPathsKey &) = default;
};

/// A shape's geometry in its own user units, built for `key`: closed and
/// open sub-paths, and the box of a circle or ellipse.
struct TShapeGeometry {
    TPathsD closed, open;
    TRectD roundBounds;
    TPathsKey key;
    bool built = false;
};

class TDrawContext {
public:
    /// A drawing of `reader` into `target` (null for work without pixels:
    /// bounding boxes). A drawing inside another one (an SVG image) counts
    /// its work against the outer drawing's budget.
    TDrawContext(const TSvgReader *reader, TPictura *target);
    /// Work outside any drawing: never the current drawing.
    struct TOutside {};
    explicit TDrawContext(TOutside);
    ~TDrawContext();
    TDrawContext(const TDrawContext &) = delete;
    TDrawContext &operator=(const TDrawContext &) = delete;

    TShapeGeometry &Geometry(const TShapeElement &shape);
    /// The renderer a paint server (or a pattern's tile) keeps for this
    /// drawing.
    std::unique_ptr<TCustomRenderer> &Renderer(const TBaseElement &server) {
        return fRenderers[&server];
    }
    /// The picture an SVG image was last drawn to in this drawing.
    std::unique_ptr<TPictura> &Picture(const TBaseElement &image) { return fPictures[&image]; }
    /// The bounds of a text's glyphs as last laid out (local units).
    TRectD &TextBounds(const TBaseElement &text) { return fTextBounds[&text]; }
    /// The layouts of a text made in this drawing, one for each state it
    /// was asked for (kept by the text unit, which knows their type).
    std::shared_ptr<void> &TextLayouts(const TBaseElement &text) { return fTextLayouts[&text]; }
    /// Elements in progress (a pattern painting its tile, a filter running)
    /// and the filters reached again while running.
    std::unordered_set<const TBaseElement *> &Active() { return fActive; }
    std::unordered_set<const TBaseElement *> &Reentered() { return fReentered; }
    /// The filter lists an element's `filter` value was read into in this
    /// drawing, with the colour its currentColor stood for.
    struct TKeptFilters {
        std::string value;
        TColor32 currentColor = 0;
        std::shared_ptr<const TFilterList> list;
    };
    std::vector<TKeptFilters> &FilterLists(const TBaseElement &el) { return fFilterLists[&el]; }
    /// Whether a use leads back to itself, found once per drawing.
    std::unordered_map<const TBaseElement *, bool> &UseCycles() { return fUseCycles; }

    TWorkBudget &Budget() { return *fBudget; }
    /// True for a picture drawn inside another document's drawing.
    bool SharesBudget() const { return fBudget != &fOwnBudget; }
    TCustomRendererCache &RendererCache() { return fRendererCache; }
    /// The image being drawn into (null without one).
    TPictura *Target() const { return fTarget; }
    /// Use elements on the current drawing path.
    std::vector<const TBaseElement *> activeUses;
    /// Above 0 while the element the document draws alone is being drawn.
    int drawOnlyDepth = 0;
    /// The coverage rule of the image being drawn, for elements whose
    /// shape-rendering asks for anti-aliasing inside an aliased group.
    TCoverageRule coverageRule = crFull;

private:
    const TSvgReader *fReader;
    TPictura *fTarget;
    TDrawContext *fOuter;
    bool fPushed;
    TWorkBudget fOwnBudget;
    TWorkBudget *fBudget;
    TCustomRendererCache fRendererCache;
    /// The geometry of the shapes of the document drawn, by fIndex; that of
    /// other shapes (work outside a drawing) by element.
    std::vector<TShapeGeometry> fTreeGeometry;
    std::unordered_map<const TShapeElement *, TShapeGeometry> fGeometry;
    std::unordered_map<const TBaseElement *, std::unique_ptr<TCustomRenderer>> fRenderers;
    std::unordered_map<const TBaseElement *, std::unique_ptr<TPictura>> fPictures;
    std::unordered_map<const TBaseElement *, TRectD> fTextBounds;
    std::unordered_map<const TBaseElement *, std::shared_ptr<void>> fTextLayouts;
    std::unordered_set<const TBaseElement *> fActive, fReentered;
    std::unordered_map<const TBaseElement *, bool> fUseCycles;
    std::unordered_map<const TBaseElement *, std::vector<TKeptFilters>> fFilterLists;
};

/// The drawing of the current thread. Work outside any drawing (a bounding
/// box asked for after loading) runs in a drawing of its own for the
/// thread, which forgets everything when a document is loaded or freed on
/// it.
TDrawContext &Drawing();
/// Forgets what the current thread's work outside a drawing kept.
void ForgetWorkOutsideDrawing();

} // namespace vexa
