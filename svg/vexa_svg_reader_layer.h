// Shared by the layer route, clip paths, masks and markers: the guard that
// keeps references from looping, the drawing state that referenced content
// starts from, and the bounding-box matrix.
#pragma once

#include "svg/vexa_svg_reader.h"

namespace vexa {

/// Marks an element (clip path, mask, marker, pattern of content) as being
/// applied on the current thread for the guard's lifetime, so that a
/// reference reaching it again can be recognised and ignored.
class TLoopGuard {
public:
    explicit TLoopGuard(const TBaseElement *element);
    ~TLoopGuard();
    TLoopGuard(const TLoopGuard &) = delete;
    TLoopGuard &operator=(const TLoopGuard &) = delete;
    static bool IsActive(const TBaseElement *element);
};

/// The state content referenced by `element` (a clip path's or mask's
/// children) inherits: the presentation attributes of the element and its
/// ancestors, none of their transforms or references, with `matrix` and
/// `bounds` as given; context paint stands for `context` (none when null).
TDrawData ReferencedContentState(const TBaseElement &element, const TMatrixD &matrix,
                                 const TRectD &bounds,
                                 std::shared_ptr<const TContextPaint> context = nullptr);

/// The rectangle percentages of referenced content refer to: the root's
/// view box, else the state's bounds.
TRectD ViewportOf(const TBaseElement &element, const TDrawData &state);

/// The matrix that maps the unit square onto `bbox`, followed by `matrix`.
TMatrixD BoundingBoxMatrix(const TRectD &bbox, const TMatrixD &matrix);

} // namespace vexa
