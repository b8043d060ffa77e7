// Text properties resolved along the element chain: what the text layout
// and text areas take from an element and its ancestors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "svg/vexa_svg_reader.h"
#include "text/vexa_text_shaper.h"

namespace vexa {

/// Baselines (dominant-baseline, alignment-baseline) in the order of the
/// codes the style reader stores.
enum TBaselineCode : uint8_t {
    blNone,
    blAuto,
    blBaseline,
    blBeforeEdge,
    blTextBeforeEdge,
    blMiddle,
    blCentral,
    blAfterEdge,
    blTextAfterEdge,
    blIdeographic,
    blAlphabetic,
    blHanging,
    blMathematical
};

/// Inherited text properties resolved for one element.
struct TTextStyleCtx {
    double fontSize = 16;
    std::vector<std::string> families;
    int32_t weight = 400;
    int32_t stretch = 100;
    bool italic = false;
    double obliqueAngle = 0;
    std::vector<TFontVariation> variations;
    bool smallCaps = false;
    bool kerning = true;
    bool vertical = false;
    bool rtl = false;
    bool preserve = false;
    double letterSpacing = 0;
    double wordSpacing = 0;
    uint8_t dominantBaseline = blNone;
    bool optimizeSpeed = false; ///< text-rendering: drawn without anti-aliasing
};

/// A length in pixels: em and ex of `fontSize`, percentages of `percentOf`.
double LengthPx(const TValue &v, double fontSize, double percentOf);
/// The size percentages of text positions refer to: the root's view box,
/// else the drawing's user space.
void ViewportSize(const TBaseElement *el, double &w, double &h);
/// The properties of `el` over those it inherits from `parent`.
TTextStyleCtx ResolveStyle(const TTextStyleCtx &parent, const TBaseElement *el);
/// The axis values a text asks of a variable font: the optical size of its
/// font size (font-optical-sizing "auto", as browsers set it), then its
/// font-variation-settings, which win.
std::vector<TFontVariation> OpticalSizeAndSettings(const TTextStyleCtx &style);

} // namespace vexa
