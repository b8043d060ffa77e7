// Lengths whose unit depends on where the element stands: em and ex (its
// font size), rem (the root's font size), vw, vh, vmin and vmax (the root
// viewport) and Q. The attribute handlers turn them into pixels while the
// element loads, when its ancestors' attributes are known.
#include <cmath>

#include "svg/vexa_svg_reader.h"

namespace vexa {

namespace {

constexpr uint32_t hFontSize = GetHash("font-size");
constexpr uint32_t hFont = GetHash("font");

thread_local const TBaseElement *tLoading = nullptr;

/// The font size `el` declares (font-size, or the size of the font
/// shorthand of its style), read by the text property reader in the order
/// given; false when it declares none.
bool DeclaredFontSize(const TBaseElement *el, TSvgTextStyle &style) {
    if (!el || !el->fXmlEl)
        return false;
    bool any = false;
    for (const auto &a : el->fXmlEl->attribs)
        if (a.hash == hFontSize || (a.hash == hFont && a.fromStyle)) {
            LoadTextStyleAttribute(a.hash, a.value, style);
            any = true;
        }
    return any;
}

const TBaseElement *RootOf(const TBaseElement *el) {
    while (el && el->fParent)
        el = el->fParent;
    return el;
}

double FontSizeOf(const TBaseElement *el);

// A length value in pixels with em, ex, rem and the viewport units resolved
// for el; percentages are left to the caller.
double ContextPixels(const TValue &v, const TBaseElement *el, double emBase) {
    switch (v.unitType) {
    case utEm:
        return v.rawVal * emBase;
    case utEx:
        return v.rawVal * emBase / 2;
    case utRem:
        return v.rawVal * FontSizeOf(RootOf(el));
    case utVw:
    case utVh:
    case utVmin:
    case utVmax: {
        double w = 0, h = 0;
        LoadViewportSize(el, w, h);
        const double ref = v.unitType == utVw     ? w
                           : v.unitType == utVh   ? h
                           : v.unitType == utVmin ? std::min(w, h)
                                                  : std::max(w, h);
        return v.rawVal * ref / 100;
    }
    default:
        return v.GetValue(0, 0);
    }
}

double FontSizeOf(const TBaseElement *el) {
    if (!el)
        return 16;
    TSvgTextStyle style;
    if (!DeclaredFontSize(el, style))
        return FontSizeOf(el->fParent);
    const double parent = FontSizeOf(el->fParent);
    if (style.fontSizeFactor > 0)
        return parent * style.fontSizeFactor;
    const TValue &len = style.fontSize;
    if (!len.IsValid() || len.rawVal < 0)
        return parent;
    if (len.unitType == utPercent)
        return parent * len.rawVal / 100;
    return ContextPixels(len, el->fParent ? el->fParent : el, parent);
}

} // namespace

TLoadingScope::TLoadingScope(const TBaseElement *element) : fPrevious(tLoading) {
    tLoading = element;
}

TLoadingScope::~TLoadingScope() {
    tLoading = fPrevious;
}

void LoadViewportSize(const TBaseElement *element, double &width, double &height) {
    width = 300;
    height = 150;
    const auto *root = dynamic_cast<const TSvgElement *>(RootOf(element));
    if (!root)
        return;
    if (!root->viewboxWH.IsEmpty()) {
        width = root->viewboxWH.Width;
        height = root->viewboxWH.Height;
        return;
    }
    const TValue w = root->elRectWH.width, h = root->elRectWH.height;
    if (w.IsValid() && w.unitType != utPercent)
        width = w.GetValue(300, 0);
    if (h.IsValid() && h.unitType != utPercent)
        height = h.GetValue(150, 0);
}

bool ReadLengthValue(std::string_view text, TValue &value, bool whole) {
    const char *c = text.data();
    const char *end = c + text.size();
    double v = 0;
    TUnitType unit = utNumber;
    if (!ReadNumberAndUnit(c, end, false, v, unit))
        return false;
    // The quarter-millimetre is read here rather than by the number reader,
    // where a "q" after a number is a path command.
    if (unit == utNumber && c < end && (*c == 'q' || *c == 'Q') &&
        (c + 1 == end || static_cast<unsigned char>(c[1]) <= 32)) {
        unit = utQ;
        ++c;
    }
    // Bytes after the length ("44mmx") make it invalid when it must stand alone.
    if (whole && SkipBlanks(c, end))
        return false;
    value.SetValue(v, unit);
    return true;
}

bool ReadLoadLength(std::string_view text, TValue &value, bool whole) {
    if (!ReadLengthValue(text, value, whole))
        return false;
    switch (value.unitType) {
    case utEm:
    case utEx:
    case utRem:
    case utVw:
    case utVh:
    case utVmin:
    case utVmax:
    case utQ:
        value.SetValue(ContextPixels(value, tLoading, FontSizeOf(tLoading)), utPixel);
        break;
    default:
        break;
    }
    return true;
}

double LoadLengthPixels(const TValue &value, TLengthAxis axis) {
    if (value.unitType != utPercent)
        return value.GetValue(0, 0);
    double w = 0, h = 0;
    LoadViewportSize(tLoading, w, h);
    const double ref = axis == laWidth    ? w
                       : axis == laHeight ? h
                                          : std::sqrt(w * w + h * h) / std::sqrt(2.0);
    return value.rawVal * ref / 100;
}

double LoadingFontSize() {
    return FontSizeOf(tLoading);
}

} // namespace vexa
