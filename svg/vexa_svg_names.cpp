/*
 * Turns element, attribute and property names into 32-bit ids. The list of names fills a hash
 * table once, on first use, and later calls only read it. NameId hashes the text and accepts the
 * hash only when the table holds exactly that text under it; other text gets a second, exact hash
 * that is moved clear of the ids in the table. CssNameId lowers ASCII letters and then goes the
 * same way, so both give one id for one property.
 */
#include "svg/vexa_svg_names.h"

#include <string>
#include <array>
#include <iterator>

#include "svg/vexa_svg_core.h"

namespace vexa {

namespace {

// Every element, attribute and property name the engine reads. A name the
// reader dispatches on must be here: any other name is unknown.
constexpr std::string_view kNames[] = {
    // elements
    "a",
    "circle",
    "clipPath",
    "defs",
    "desc",
    "ellipse",
    "feBlend",
    "feColorMatrix",
    "feComponentTransfer",
    "feComposite",
    "feConvolveMatrix",
    "feDiffuseLighting",
    "feDisplacementMap",
    "feDistantLight",
    "feDropShadow",
    "feFlood",
    "feFuncA",
    "feFuncB",
    "feFuncG",
    "feFuncR",
    "feGaussianBlur",
    "feImage",
    "feMerge",
    "feMergeNode",
    "feMorphology",
    "feOffset",
    "fePointLight",
    "feSpecularLighting",
    "feSpotLight",
    "feTile",
    "feTurbulence",
    "filter",
    "g",
    "image",
    "line",
    "linearGradient",
    "marker",
    "mask",
    "path",
    "pattern",
    "polygon",
    "polyline",
    "radialGradient",
    "rect",
    "stop",
    "style",
    "svg",
    "switch",
    "symbol",
    "text",
    "textArea",
    "textPath",
    "title",
    "tref",
    "tspan",
    "use",
    // attributes
    "amplitude",
    "azimuth",
    "baseFrequency",
    "bias",
    "class",
    "clipPathUnits",
    "cx",
    "cy",
    "d",
    "diffuseConstant",
    "divisor",
    "dx",
    "dy",
    "edgeMode",
    "elevation",
    "exponent",
    "filterUnits",
    "fr",
    "fx",
    "fy",
    "gradientTransform",
    "gradientUnits",
    "height",
    "href",
    "id",
    "in",
    "in2",
    "intercept",
    "k1",
    "k2",
    "k3",
    "k4",
    "kernelMatrix",
    "lengthAdjust",
    "limitingConeAngle",
    "markerHeight",
    "markerUnits",
    "markerWidth",
    "maskContentUnits",
    "maskUnits",
    "method",
    "mode",
    "numOctaves",
    "offset",
    "operator",
    "order",
    "orient",
    "path",
    "patternContentUnits",
    "patternTransform",
    "patternUnits",
    "points",
    "pointsAtX",
    "pointsAtY",
    "pointsAtZ",
    "preserveAlpha",
    "preserveAspectRatio",
    "primitiveUnits",
    "r",
    "radius",
    "refX",
    "refY",
    "requiredExtensions",
    "requiredFeatures",
    "result",
    "rotate",
    "rx",
    "ry",
    "scale",
    "seed",
    "side",
    "space",
    "slope",
    "specularConstant",
    "specularExponent",
    "spreadMethod",
    "startOffset",
    "stdDeviation",
    "stitchTiles",
    "style",
    "surfaceScale",
    "systemLanguage",
    "tableValues",
    "targetX",
    "targetY",
    "textLength",
    "transform",
    "type",
    "values",
    "viewBox",
    "width",
    "x",
    "x1",
    "x2",
    "xChannelSelector",
    "xlink:href",
    "xml:space",
    "y",
    "y1",
    "y2",
    "yChannelSelector",
    "z",
    // properties (attributes and CSS)
    "alignment-baseline",
    "baseline-shift",
    "clip-path",
    "clip-rule",
    "color",
    "color-interpolation",
    "color-interpolation-filters",
    "direction",
    "display",
    "dominant-baseline",
    "fill",
    "fill-opacity",
    "fill-rule",
    "flood-color",
    "flood-opacity",
    "font",
    "font-family",
    "font-kerning",
    "font-size",
    "font-stretch",
    "font-style",
    "font-variant",
    "font-variant-caps",
    "font-variation-settings",
    "font-weight",
    "image-rendering",
    "isolation",
    "kerning",
    "letter-spacing",
    "lighting-color",
    "marker",
    "marker-end",
    "marker-mid",
    "marker-start",
    "mask",
    "mask-type",
    "mix-blend-mode",
    "opacity",
    "overflow",
    "paint-order",
    "shape-rendering",
    "stop-color",
    "stop-opacity",
    "stroke",
    "stroke-dasharray",
    "stroke-dashoffset",
    "stroke-linecap",
    "stroke-linejoin",
    "stroke-miterlimit",
    "stroke-opacity",
    "stroke-width",
    "text-anchor",
    "text-decoration",
    "text-decoration-line",
    "text-rendering",
    "transform-origin",
    "unicode-bidi",
    "visibility",
    "white-space",
    "word-spacing",
    "writing-mode",
};

/// Id to the one name of the table it stands for: open addressing over a
/// power of two of slots, several times the names (every attribute that
/// loads asks).
class TNameTable {
public:
    // Linear probing: a taken slot with another id sends the name on to the next slot, wrapping at
    // the end. Names listed twice, such as "path" (element and attribute), stop at the slot that
    // already has their id and are not stored again.
    TNameTable() {
        for (std::string_view name : kNames) {
            const uint32_t id = GetHash(name);
            size_t i = id & kMask;
            while (!fSlots[i].name.empty() && fSlots[i].id != id)
                i = (i + 1) & kMask;
            if (fSlots[i].name.empty())
                fSlots[i] = {id, name};
        }
    }
    /// The name of `id`, or empty.
    std::string_view Find(uint32_t id) const {
        // Probes in the same order as the constructor. A free slot proves the id absent, and its
        // empty name is the answer then, so hit and miss share one return. The loop has no other
        // end: it relies on the table keeping free slots.
        for (size_t i = id & kMask;; i = (i + 1) & kMask) {
            if (fSlots[i].name.empty() || fSlots[i].id == id)
                return fSlots[i].name;
        }
    }

private:
    static constexpr size_t kSlots = 1024;
    // Works as a remainder only while kSlots is a power of two: 1024 gives the mask 1023, so slot
    // 1023 is followed by 0.
    static constexpr size_t kMask = kSlots - 1;
    // Keeps more than half of the slots free, which keeps probe runs short and ensures that Find
    // meets a free slot. Adding names past 511 stops the build until kSlots grows.
    static_assert(std::size(kNames) * 2 < kSlots);
    struct TSlot {
        uint32_t id = 0;
        std::string_view name;
    };
    // The empty name marks a free slot; the id cannot, as 0 is its default.
    std::array<TSlot, kSlots> fSlots{};
};

// A local static is built at the first call, once even with several threads, and is ready for
// callers that run during static initialisation.
const TNameTable &NameTable() {
    static const TNameTable table;
    return table;
}

} // namespace

// The list as written, so a name that stands in two groups, such as "mask", comes twice.
std::span<const std::string_view> KnownNames() {
    return kNames;
}

bool IsKnownNameId(uint32_t id) {
    return !NameTable().Find(id).empty();
}

uint32_t NameId(std::string_view name) {
    if (name.empty())
        return 0;
    // Equal hashes are not enough: the stored text must match too, or a misspelt name with the
    // hash of a known one would be dispatched as that one.
    const TNameTable &table = NameTable();
    const uint32_t known = GetHash(name);
    if (table.Find(known) == name)
        return known;
    // Any other name: its exact hash, moved off the ids of the table and 0.
    uint32_t id = GetHashCaseSensitive(name);
    // The step is fixed, so the same text ends on the same id each time. An id of 0 becomes 1 and
    // is tested again. With this multiplier and increment the sequence runs through all 32-bit
    // values before repeating, so it must reach a free one.
    while (id == 0 || !table.Find(id).empty())
        id = id * 0x9E3779B1u + 1;
    return id;
}

uint32_t CssNameId(std::string_view name) {
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-')
        return NameId(name);
    // The table writes property names in lower case, so "Fill-Opacity" must become "fill-opacity"
    // to pass the exact comparison in NameId.
    std::string lower(name);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return NameId(lower);
}

} // namespace vexa
