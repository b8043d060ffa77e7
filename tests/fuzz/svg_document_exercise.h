// The whole road of one document over one input: bytes -> document object
// (XML, style sheets, element tree) -> drawing into a 64 x 64 bitmap and into
// one of a size taken from the input -> PNG bytes in memory. Shared by the
// fuzz target and by the regression test that replays its findings, so that
// both run exactly the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "app/graph_utils.h"
#include "platform/bitmap.h"
#include "svg/vexa_svg_budget.h"
#include "svgdoc/pictura_svg_factory.h"

namespace rastrel_fuzz {

/// Longer inputs are skipped: the fuzzer is to find documents that are
/// small and costly, not large ones.
inline constexpr size_t kMaxDocumentInput = 64 * 1024;

/// The second drawing size: 1..160 by 1..160 pixels from the last two bytes
/// (so the document text itself stays whole).
inline void SizeFromInput(const uint8_t *data, size_t size, int &width, int &height) {
    width = 1 + (size >= 2 ? data[size - 2] : 0) % 160;
    height = 1 + (size >= 1 ? data[size - 1] : 0) % 160;
}

/// Draws the document in the bitmap and turns the result into PNG bytes.
/// Returns the number of PNG bytes (0 when drawing raised an error).
inline size_t DrawToPng(vexa::TPicturaSVG &svg, int width, int height) {
    try {
        rastrel::TBitmap32 bmp(width, height);
        svg.PaintTo(bmp, 0, 0, float(width), float(height), true);
        return rastrel::BitmapToPng(bmp)->Encode().size();
    } catch (const std::exception &) {
        // The engine raises only for misuse it reports as an error (an image
        // beyond the size limit, a zero matrix scale); the conversion logs
        // those per file. A crash, a hang or a sanitizer report is a finding.
        return 0;
    }
}

/// The drawings here are at most 160 x 160 pixels, so the work budget is cut
/// to match: a document that stays within it ends far below the fuzzer's
/// per-input time limit, and one that runs past that limit does work the
/// budget does not count, which is a finding.
inline constexpr double kFuzzWorkLimitFactor = 1.0 / 64;

/// Sets the work limit factor for one run and restores it afterwards.
struct TScopedWorkLimitFactor {
    double saved = vexa::WorkLimitFactor();
    explicit TScopedWorkLimitFactor(double factor) { vexa::SetWorkLimitFactor(factor); }
    ~TScopedWorkLimitFactor() { vexa::SetWorkLimitFactor(saved); }
    TScopedWorkLimitFactor(const TScopedWorkLimitFactor &) = delete;
    TScopedWorkLimitFactor &operator=(const TScopedWorkLimitFactor &) = delete;
};

inline void ExerciseSvgDocument(const uint8_t *data, size_t size) {
    if (size > kMaxDocumentInput)
        return;
    const TScopedWorkLimitFactor limits(kFuzzWorkLimitFactor);
    vexa::TPicturaSVG svg;
    try {
        std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
        svg.LoadFromStream(in);
    } catch (const std::exception &) {
        return;
    }
    (void)svg.GetWidth();
    (void)svg.GetHeight();
    (void)DrawToPng(svg, 64, 64);
    int w = 1, h = 1;
    SizeFromInput(data, size, w, h);
    (void)DrawToPng(svg, w, h);
}

} // namespace rastrel_fuzz
