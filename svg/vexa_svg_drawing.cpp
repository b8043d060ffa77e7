/*
 * Keeps a per-thread chain of drawings: constructing one makes it current, and destroying it
 * restores the one before, so nested drawings must end in reverse order on the thread that began
 * them. Without a current drawing, Drawing() falls back to a per-thread one made on first use.
 */
#include "svg/vexa_svg_drawing.h"

#include "svg/vexa_svg_reader.h"

namespace vexa {

namespace {

thread_local TDrawContext *tCurrent = nullptr;
thread_local std::unique_ptr<TDrawContext> tOutside;

} // namespace

TDrawContext::TDrawContext(const TSvgReader *reader, TPictura *target)
    : fReader(reader), fTarget(target), fOuter(tCurrent), fPushed(true), fBudget(&fOwnBudget) {
    if (reader) {
        fOwnBudget = reader->fBudget;
        // A picture drawn as an image counts against the document that
        // draws it.
        if (reader->fParentReader && fOuter)
            fBudget = &fOuter->Budget();
    }
    if (target)
        coverageRule = target->CoverageRule();
    tCurrent = this;
}

TDrawContext::TDrawContext(TOutside)
    : fReader(nullptr), fTarget(nullptr), fOuter(nullptr), fPushed(false), fBudget(&fOwnBudget) {}

TShapeGeometry &TDrawContext::Geometry(const TShapeElement &shape) {
    if (fReader && shape.fSvgReader == fReader && shape.fIndex < fReader->fElementCount) {
        // Sized once for the whole document, so references handed out earlier stay valid while
        // other shapes are looked up.
        if (fTreeGeometry.empty())
            fTreeGeometry.resize(fReader->fElementCount);
        return fTreeGeometry[shape.fIndex];
    }
    return fGeometry[&shape];
}

TDrawContext::~TDrawContext() {
    // The fallback never became current, so it must not touch tCurrent.
    if (fPushed)
        tCurrent = fOuter;
}

TDrawContext &Drawing() {
    if (tCurrent)
        return *tCurrent;
    if (!tOutside)
        tOutside = std::make_unique<TDrawContext>(TDrawContext::TOutside{});
    return *tOutside;
}

void ForgetWorkOutsideDrawing() {
    tOutside.reset();
}

} // namespace vexa
