// Filters: the "filter" property (filter elements and filter functions), the
// filter region and primitive subregions, named results, colour spaces, and
// the reading of every primitive's attributes into the pixel operations of
// raster/vexa_filters.h.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "raster/vexa_filters.h"
#include "raster/vexa_fmt_bmp.h"
#include "raster/vexa_fmt_codecs.h"
#include "raster/vexa_transform.h"
#include "raster/vexa_vector.h"
#include "svg/vexa_svg_reader.h"
#include "svg/vexa_svg_reader_filter_prims.h"

namespace vexa {

namespace {

constexpr uint32_t H(std::string_view name) {
    return GetHash(name);
}

// ---------------------------------------------------------------------------
// Attribute reading
// ---------------------------------------------------------------------------

/// The last value of an attribute (style declarations follow the plain
/// attributes, so the last one wins).
const UTF8String *Attr(const TBaseElement *el, uint32_t hash) {
    if (!el || !el->fXmlEl)
        return nullptr;
    const auto &attribs = el->fXmlEl->attribs;
    for (auto it = attribs.rbegin(); it != attribs.rend(); ++it)
        if (it->hash == hash)
            return &it->value;
    return nullptr;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && uint8_t(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && uint8_t(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

/// All numbers of a list separated by blanks or commas; false when something
/// else is met.
bool ReadNumbers(std::string_view text, std::vector<double> &out) {
    out.clear();
    const char *c = text.data(), *end = c + text.size();
    for (;;) {
        while (c < end && (uint8_t(*c) <= 32 || *c == ','))
            ++c;
        if (c >= end)
            return true;
        // Plain numbers only: "1px" is not a number here.
        TValue v;
        const char *start = c;
        if (!ReadNumberAndUnit(c, end, true, v) || c == start || v.unitType != utNumber ||
            !std::isfinite(v.rawVal))
            return false;
        out.push_back(v.rawVal);
    }
}

bool AttrNumbers(const TBaseElement *el, uint32_t hash, std::vector<double> &out) {
    const UTF8String *v = Attr(el, hash);
    return v && ReadNumbers(*v, out);
}

/// One number, or `def` when absent or unreadable.
double AttrNumber(const TBaseElement *el, uint32_t hash, double def) {
    std::vector<double> list;
    if (!AttrNumbers(el, hash, list) || list.size() != 1)
        return def;
    return list[0];
}

bool AttrLength(const TBaseElement *el, uint32_t hash, TValue &out) {
    const UTF8String *v = Attr(el, hash);
    if (!v)
        return false;
    const std::string_view t = Trim(*v);
    const char *c = t.data(), *end = c + t.size();
    TValue val;
    if (!ReadNumberAndUnit(c, end, false, val) || !val.IsValid() || c != end)
        return false;
    out = val;
    return true;
}

uint32_t AttrHash(const TBaseElement *el, uint32_t hash) {
    const UTF8String *v = Attr(el, hash);
    return v ? GetHash(Trim(*v)) : 0;
}

/// A colour attribute with its opacity attribute; `def` when absent. Neither
/// is inherited, but "inherit" takes the parent element's value (its own
/// attribute, else `def`).
TColor32 AttrColor(const TBaseElement *el, uint32_t colorHash, uint32_t opacityHash, TColor32 def,
                   TColor32 currentColor) {
    TColor32 c = def;
    if (const UTF8String *v = colorHash ? Attr(el, colorHash) : nullptr) {
        const std::string_view t = Trim(*v);
        if (GetHash(t) == H("inherit")) {
            // The parent's colour with full opacity: its opacity attribute is
            // a property of its own and inherits only when asked for below.
            TColor32 parsed = 0xFF000000;
            if (const UTF8String *p = InheritedDeclaration(*el, colorHash))
                if (ParseColorValue(Trim(*p), parsed))
                    c = parsed == clCurrentColor ? currentColor : parsed;
        } else {
            TColor32 parsed = 0xFF000000;
            if (ParseColorValue(t, parsed))
                c = parsed == clCurrentColor ? currentColor : parsed;
        }
    }
    if (opacityHash) {
        if (const UTF8String *v = Attr(el, opacityHash)) {
            const std::string_view t = Trim(*v);
            const char *p = t.data(), *end = p + t.size();
            TValue val;
            if (GetHash(t) == H("inherit")) {
                if (el->fParent) {
                    const TColor32 parent =
                        AttrColor(el->fParent, 0, opacityHash, 0xFF000000, currentColor);
                    c = (c & 0x00FFFFFF) |
                        (TColor32(ClampToByte(GetAlpha(c) * (GetAlpha(parent) / 255.0))) << 24);
                }
            } else if (ReadNumberAndUnit(p, end, false, val) && val.IsValid()) {
                double o = val.unitType == utPercent ? val.rawVal / 100 : val.rawVal;
                o = std::clamp(o, 0.0, 1.0);
                c = (c & 0x00FFFFFF) | (TColor32(ClampToByte(GetAlpha(c) * o)) << 24);
            }
        }
    }
    return c;
}

/// The premultiplied float form of a straight colour, in linear RGB when
/// `linear`.
TRgbaF ColorToFloat(TColor32 c, bool linear) {
    const TARGB p(c);
    TRgbaF f{p.R / 255.0f, p.G / 255.0f, p.B / 255.0f, p.A / 255.0f};
    if (linear) {
        f.R = SrgbToLinear(f.R);
        f.G = SrgbToLinear(f.G);
        f.B = SrgbToLinear(f.B);
    }
    return {f.R * f.A, f.G * f.A, f.B * f.A, f.A};
}

/// color-interpolation-filters of a primitive: its own, else inherited from
/// the filter and its ancestors; linear RGB by default.
bool UsesLinearRgb(const TBaseElement *el) {
    for (; el; el = el->fParent) {
        switch (AttrHash(el, H("color-interpolation-filters"))) {
        case H("sRGB"):
        case H("auto"):
            return false;
        case H("linearRGB"):
            return true;
        default:
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The primitives, as read from elements or made by filter functions
// ---------------------------------------------------------------------------

TPrimKind KindOf(uint32_t hash) {
    switch (hash) {
    case H("feGaussianBlur"):
        return pkBlur;
    case H("feOffset"):
        return pkOffset;
    case H("feFlood"):
        return pkFlood;
    case H("feDropShadow"):
        return pkDropShadow;
    case H("feBlend"):
        return pkBlend;
    case H("feComposite"):
        return pkComposite;
    case H("feColorMatrix"):
        return pkColorMatrix;
    case H("feComponentTransfer"):
        return pkTransfer;
    case H("feMerge"):
        return pkMerge;
    case H("feImage"):
        return pkImage;
    case H("feMorphology"):
        return pkMorphology;
    case H("feConvolveMatrix"):
        return pkConvolve;
    case H("feTile"):
        return pkTile;
    case H("feDisplacementMap"):
        return pkDisplacement;
    case H("feTurbulence"):
        return pkTurbulence;
    case H("feDiffuseLighting"):
        return pkDiffuse;
    case H("feSpecularLighting"):
        return pkSpecular;
    default:
        return pkNone;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// One filter of the list
// ---------------------------------------------------------------------------

struct TFilterList::TItem {
    const TFilterElement *element = nullptr; ///< the element giving the region
    const TBaseElement *children = nullptr;  ///< the element holding the primitives
    std::vector<TPrim> functionPrims;        ///< a filter function's primitives
    bool isFunction = false;                 ///< filter functions reach as far as the canvas
    bool regionOBB = true, primitiveOBB = false;
    TValue x, y, width, height;
};

namespace {

/// Everything a run of one filter needs.
struct TRunContext {
    const TFilterList::TItem *item = nullptr;
    const TBaseElement *owner = nullptr;
    TSvgReader *reader = nullptr;
    TRectD bbox;
    TMatrixD matrix = IdentityMat;
    TDrawData state;
    TRect region;      ///< device pixels
    TRectD userRegion; ///< the region in user units, before clipping
    double sx = 1, sy = 1;
    TRectD viewport;
};

/// Images are shared between the results that hold them and the primitives
/// that read them; a primitive writes only into an image nobody else holds.
using TImageRef = std::shared_ptr<TFloatImage>;

TImageRef Own(TFloatImage &&img) {
    return std::make_shared<TFloatImage>(std::move(img));
}

struct TResult {
    TImageRef img;
    /// The image in the other colour space, made when a primitive first
    /// reads it there and kept for the next ones.
    TImageRef converted;
    TRect subregion; ///< relative to the region
    bool linear = false;
};

double Scale(const TMatrixD &m, bool yAxis) {
    return yAxis ? std::hypot(m[1][0], m[1][1]) : std::hypot(m[0][0], m[0][1]);
}

/// A length of the filter region or of a subregion in user units.
double ResolveCoord(const TValue &v, bool obb, double bboxStart, double bboxSize, double vpSize,
                    bool isPosition) {
    if (obb) {
        const double f = v.unitType == utPercent ? v.rawVal / 100 : v.GetValue(1, 0);
        return (isPosition ? bboxStart : 0) + f * bboxSize;
    }
    return v.GetValue(vpSize, 0);
}

TRect DeviceRect(const TRectD &user, const TMatrixD &m) {
    TRectD r = user;
    MatApply(m, r);
    // Guard the conversion to integers against absurd coordinates.
    const double lim = 1e8;
    r = TRectD(std::clamp(r.Left, -lim, lim), std::clamp(r.Top, -lim, lim),
               std::clamp(r.Right, -lim, lim), std::clamp(r.Bottom, -lim, lim));
    return r.ToRect();
}

/// The filter region in user units; empty when it is not valid.
TRectD UserRegion(const TFilterList::TItem &item, const TRectD &bbox, const TRectD &viewport) {
    if (item.isFunction) {
        // A shadow or blur may reach anywhere: the region is bounded by the
        // canvas alone (the caller clips the device rectangle to it).
        constexpr double kFar = 1e7;
        return {-kFar, -kFar, kFar, kFar};
    }
    if (item.regionOBB && bbox.IsEmpty())
        return {};
    const double x =
        ResolveCoord(item.x, item.regionOBB, bbox.Left, bbox.Width(), viewport.Width(), true);
    const double y =
        ResolveCoord(item.y, item.regionOBB, bbox.Top, bbox.Height(), viewport.Height(), true);
    const double w =
        ResolveCoord(item.width, item.regionOBB, 0, bbox.Width(), viewport.Width(), false);
    const double h =
        ResolveCoord(item.height, item.regionOBB, 0, bbox.Height(), viewport.Height(), false);
    if (!(w > 0 && h > 0) || !std::isfinite(x + y + w + h))
        return {};
    return {x, y, x + w, y + h};
}

class TFilterRun {
public:
    explicit TFilterRun(const TRunContext &ctx) : c(ctx) {}

    /// Runs the primitives over `source` (which the run only reads); false
    /// when the filter is in error.
    bool Run(TImageRef source, TFloatImage &output);
    /// The source when the filter falls back to it: kept only while an
    /// feImage could make it do so.
    const TImageRef &KeptSource() const { return fKeptSource; }

private:
    // Results by slot: the source graphic, its alpha, then one per primitive.
    static constexpr size_t kSourceSlot = 0, kAlphaSlot = 1, kFirstPrimSlot = 2;
    /// The slot the input `name` of primitive `index` reads.
    size_t Slot(size_t index, const UTF8String &name) const;
    /// The result of a slot (the source's alpha is made when first read).
    TResult &SlotResult(size_t slot);
    /// Notes in fLastUse the last primitive reading each slot.
    void FindLastUses();
    /// Drops the results no primitive after `index` reads.
    void ReleaseAfter(size_t index);
    /// The result the current primitive reads as `name`.
    TResult &Input(const UTF8String &name) { return SlotResult(Slot(fIndex, name)); }
    TRect Subregion(const TPrim &p, const TRect &def) const;
    /// The subregion of `p` in user units (empty when it has no area), `def`
    /// (device pixels of the region) giving what `p` leaves out; false when
    /// the matrix cannot be inverted.
    bool UserSubregion(const TPrim &p, const TRect &def, TRectD &user) const;
    double LenX(double v) const { return v * c.sx * (c.item->primitiveOBB ? c.bbox.Width() : 1); }
    double LenY(double v) const { return v * c.sy * (c.item->primitiveOBB ? c.bbox.Height() : 1); }
    bool RunPrim(const TPrim &p, TResult &out);
    /// The input `name` in the primitive's colour space, to read.
    const TFloatImage &UseInput(const UTF8String &name, bool linear);
    /// The same, shared: for primitives that pass their input unchanged.
    TImageRef ShareInput(const UTF8String &name, bool linear);
    /// The same, to change: the image itself when nothing else reads it any
    /// more, else a copy.
    TFloatImage TakeInput(const UTF8String &name, bool linear);
    /// The filter-space offset (dx, dy) as a device-space vector.
    TPointD DeviceOffset(double dx, double dy) const;
    // The primitives that take more than a call or two.
    void RunDropShadow(const TPrim &p, TResult &out);
    void RunComposite(const TPrim &p, TResult &out);
    void RunMerge(const TPrim &p, TResult &out);
    void RunMorphology(const TPrim &p, TResult &out);
    void RunDisplacement(const TPrim &p, TResult &out);
    void RunTurbulence(const TPrim &p, TResult &out);
    bool ReadPrim(const TBaseElement *el, TPrim &p) const;
    void RunLighting(const TPrim &p, const TFloatImage &in, TResult &out);
    void RunImage(const TPrim &p, TResult &out);

    const TRunContext &c;
    std::vector<TPrim> fReadPrims;
    const std::vector<TPrim> *fPrims = nullptr;
    std::vector<TResult> fSlots;
    std::vector<size_t> fLastUse;
    TImageRef fKeptSource;
    size_t fIndex = 0; ///< the primitive running
    TRect fArea;       ///< its subregion: the pixels it computes
};

/// Every input name a primitive reads (its feMergeNode children's for feMerge).
std::vector<const UTF8String *> InputNames(const TPrim &p) {
    static const UTF8String kNoName;
    switch (p.kind) {
    case pkFlood:
    case pkImage:
    case pkTurbulence:
    case pkNone:
        return {};
    case pkBlend:
    case pkComposite:
    case pkDisplacement:
        return {&p.in1, &p.in2};
    case pkMerge: {
        std::vector<const UTF8String *> names;
        for (const auto &child : p.el->fChilds)
            if (child->NameHash() == H("feMergeNode")) {
                const UTF8String *v = Attr(child.get(), H("in"));
                names.push_back(v ? v : &kNoName);
            }
        return names;
    }
    default:
        return {&p.in1};
    }
}

/// Widens `inputs` to hold `s`.
void AddRect(TRect &inputs, const TRect &s) {
    inputs = inputs.IsEmpty()
                 ? s
                 : TRect{std::min(inputs.Left, s.Left), std::min(inputs.Top, s.Top),
                         std::max(inputs.Right, s.Right), std::max(inputs.Bottom, s.Bottom)};
}

void ConvertSpace(TFloatImage &img, bool linear) {
    if (linear)
        SrgbToLinearRgb(img);
    else
        LinearRgbToSrgb(img);
}

size_t TFilterRun::Slot(size_t index, const UTF8String &name) const {
    const std::string_view n = Trim(name);
    switch (GetHash(n)) {
    case H("SourceGraphic"):
        return kSourceSlot;
    case H("SourceAlpha"):
        return kAlphaSlot;
    default:
        break;
    }
    // The latest earlier primitive of that result name.
    if (!n.empty())
        for (size_t j = index; j-- > 0;)
            if ((*fPrims)[j].result == n)
                return kFirstPrimSlot + j;
    // No name, or a name no earlier primitive gave: the previous result.
    return index > 0 ? kFirstPrimSlot + index - 1 : kSourceSlot;
}

TResult &TFilterRun::SlotResult(size_t slot) {
    TResult &r = fSlots[slot];
    if (slot == kAlphaSlot && !r.img) {
        const TResult &source = fSlots[kSourceSlot];
        r.img = Own(TFloatImage(*source.img));
        for (TRgbaF &px : r.img->Pixels())
            px = {0, 0, 0, px.A};
        r.subregion = source.subregion;
        r.linear = source.linear;
    }
    return r;
}

void TFilterRun::FindLastUses() {
    const size_t n = fPrims->size();
    fLastUse.assign(kFirstPrimSlot + n, 0);
    // A result nobody reads goes once made; the last one is the output.
    for (size_t i = 0; i < n; ++i)
        fLastUse[kFirstPrimSlot + i] = i;
    fLastUse.back() = n;
    for (size_t i = 0; i < n; ++i)
        for (const UTF8String *name : InputNames((*fPrims)[i])) {
            const size_t s = Slot(i, *name);
            fLastUse[s] = std::max(fLastUse[s], i);
            // The alpha is made from the source when first read.
            if (s == kAlphaSlot)
                fLastUse[kSourceSlot] = std::max(fLastUse[kSourceSlot], i);
        }
}

void TFilterRun::ReleaseAfter(size_t index) {
    for (size_t s = 0; s < fSlots.size(); ++s)
        if (fLastUse[s] == index)
            fSlots[s] = {};
}

const TFloatImage &TFilterRun::UseInput(const UTF8String &name, bool linear) {
    return *ShareInput(name, linear);
}

TImageRef TFilterRun::ShareInput(const UTF8String &name, bool linear) {
    TResult &r = Input(name);
    if (r.linear == linear)
        return r.img;
    if (!r.converted) {
        r.converted = Own(TFloatImage(*r.img));
        ConvertSpace(*r.converted, linear);
    }
    return r.converted;
}

TFloatImage TFilterRun::TakeInput(const UTF8String &name, bool linear) {
    const size_t slot = Slot(fIndex, name);
    if (fLastUse[slot] != fIndex)
        return TFloatImage(*ShareInput(name, linear));
    // No later primitive reads it: the slot gives its image up (converted in
    // place when it is in the other colour space).
    TResult r = std::move(SlotResult(slot));
    fSlots[slot] = {};
    const bool convert = r.linear != linear && !r.converted;
    TImageRef img = r.linear == linear || convert ? r.img : r.converted;
    r = {};
    TFloatImage result = img.use_count() == 1 ? std::move(*img) : TFloatImage(*img);
    if (convert)
        ConvertSpace(result, linear);
    return result;
}

TRect TFilterRun::Subregion(const TPrim &p, const TRect &def) const {
    if (!p.el)
        return def;
    if (!Attr(p.el, H("x")) && !Attr(p.el, H("y")) && !Attr(p.el, H("width")) &&
        !Attr(p.el, H("height")))
        return def;
    TRectD user;
    if (!UserSubregion(p, def, user))
        return def;
    if (user.IsEmpty())
        return {};
    TRect r = DeviceRect(user, c.matrix);
    r = {r.Left - c.region.Left, r.Top - c.region.Top, r.Right - c.region.Left,
         r.Bottom - c.region.Top};
    return r;
}

bool TFilterRun::UserSubregion(const TPrim &p, const TRect &def, TRectD &user) const {
    TValue vx, vy, vw, vh;
    const bool hx = AttrLength(p.el, H("x"), vx), hy = AttrLength(p.el, H("y"), vy);
    const bool hw = AttrLength(p.el, H("width"), vw), hh = AttrLength(p.el, H("height"), vh);
    // The default in user units, then the given coordinates replace its own.
    TMatrixD inv = c.matrix;
    if (!MatInvertAffine(inv))
        return false;
    TRectD d(def.Left + c.region.Left, def.Top + c.region.Top, def.Right + c.region.Left,
             def.Bottom + c.region.Top);
    MatApply(inv, d);
    // The whole region stands for the filter region as given, before the
    // canvas cut it.
    if (def == TRect{0, 0, c.region.Width(), c.region.Height()} && !c.userRegion.IsEmpty())
        d = c.userRegion;
    const bool obb = c.item->primitiveOBB;
    // What is not given keeps the default subregion's value, in box units as
    // in user units.
    double x = d.Left, y = d.Top, w = d.Width(), h = d.Height();
    if (hx)
        x = ResolveCoord(vx, obb, c.bbox.Left, c.bbox.Width(), c.viewport.Width(), true);
    if (hy)
        y = ResolveCoord(vy, obb, c.bbox.Top, c.bbox.Height(), c.viewport.Height(), true);
    if (hw)
        w = ResolveCoord(vw, obb, 0, c.bbox.Width(), c.viewport.Width(), false);
    if (hh)
        h = ResolveCoord(vh, obb, 0, c.bbox.Height(), c.viewport.Height(), false);
    user = w > 0 && h > 0 && std::isfinite(x + y + w + h) ? TRectD(x, y, x + w, y + h) : TRectD{};
    return true;
}

bool TFilterRun::ReadPrim(const TBaseElement *el, TPrim &p) const {
    p.el = el;
    p.kind = KindOf(el->NameHash());
    if (const UTF8String *v = Attr(el, H("in")))
        p.in1 = *v;
    if (const UTF8String *v = Attr(el, H("in2")))
        p.in2 = *v;
    if (const UTF8String *v = Attr(el, H("result")))
        p.result = UTF8String(Trim(*v));
    p.linear = UsesLinearRgb(el);
    std::vector<double> list;
    switch (p.kind) {
    case pkBlur:
    case pkDropShadow: {
        double sdx = p.kind == pkDropShadow ? 2 : 0, sdy = sdx;
        if (AttrNumbers(el, H("stdDeviation"), list)) {
            if (list.size() == 1) {
                sdx = sdy = list[0];
            } else if (list.size() == 2) {
                sdx = list[0];
                sdy = list[1];
            } else {
                sdx = sdy = 0;
            }
        }
        // A negative deviation disables the blur (the input passes).
        if (sdx < 0 || sdy < 0)
            sdx = sdy = 0;
        p.stdDevX = sdx;
        p.stdDevY = sdy;
        if (p.kind == pkDropShadow) {
            p.dx = AttrNumber(el, H("dx"), 2);
            p.dy = AttrNumber(el, H("dy"), 2);
            p.color = AttrColor(el, H("flood-color"), H("flood-opacity"), clBlack32,
                                TreeCurrentColor(*el));
        }
        break;
    }
    case pkOffset:
        p.dx = AttrNumber(el, H("dx"), 0);
        p.dy = AttrNumber(el, H("dy"), 0);
        break;
    case pkFlood:
        p.color =
            AttrColor(el, H("flood-color"), H("flood-opacity"), clBlack32, TreeCurrentColor(*el));
        break;
    case pkColorMatrix: {
        const uint32_t type = AttrHash(el, H("type"));
        const bool haveValues = AttrNumbers(el, H("values"), list);
        p.hasMatrix = true;
        switch (type) {
        case H("saturate"):
            p.matrix =
                SaturateMatrix(haveValues && list.size() == 1 ? std::clamp(list[0], 0.0, 1.0) : 1);
            break;
        case H("hueRotate"):
            p.matrix = HueRotateMatrix(haveValues && list.size() == 1 ? list[0] : 0);
            break;
        case H("luminanceToAlpha"):
            p.matrix = LuminanceToAlphaMatrix();
            break;
        default:
            if (haveValues && list.size() == 20)
                std::copy(list.begin(), list.end(), p.matrix.begin());
            else
                p.hasMatrix = false;
            break;
        }
        break;
    }
    case pkTransfer:
        for (const auto &child : el->fChilds) {
            int index;
            switch (child->NameHash()) {
            case H("feFuncR"):
                index = 0;
                break;
            case H("feFuncG"):
                index = 1;
                break;
            case H("feFuncB"):
                index = 2;
                break;
            case H("feFuncA"):
                index = 3;
                break;
            default:
                continue;
            }
            TTransferFunc f;
            switch (AttrHash(child.get(), H("type"))) {
            case H("table"):
                f.type = ttTable;
                break;
            case H("discrete"):
                f.type = ttDiscrete;
                break;
            case H("linear"):
                f.type = ttLinear;
                break;
            case H("gamma"):
                f.type = ttGamma;
                break;
            default:
                f.type = ttIdentity;
                break;
            }
            if (!AttrNumbers(child.get(), H("tableValues"), f.tableValues))
                f.tableValues.clear();
            f.slope = AttrNumber(child.get(), H("slope"), 1);
            f.intercept = AttrNumber(child.get(), H("intercept"), 0);
            f.amplitude = AttrNumber(child.get(), H("amplitude"), 1);
            f.exponent = AttrNumber(child.get(), H("exponent"), 1);
            f.offset = AttrNumber(child.get(), H("offset"), 0);
            if ((f.type == ttTable || f.type == ttDiscrete) && f.tableValues.empty())
                f.type = ttIdentity;
            p.funcs[size_t(index)] = f;
        }
        break;
    default:
        break;
    }
    return true;
}

void TFilterRun::RunLighting(const TPrim &p, const TFloatImage &in, TResult &out) {
    const TBaseElement *el = p.el;
    TLightingParams lp;
    lp.specular = p.kind == pkSpecular;
    lp.surfaceScale = AttrNumber(el, H("surfaceScale"), 1);
    lp.constant = AttrNumber(el, lp.specular ? H("specularConstant") : H("diffuseConstant"), 1);
    lp.exponent = AttrNumber(el, H("specularExponent"), 1);
    const TColor32 color = AttrColor(el, H("lighting-color"), 0, clWhite32, TreeCurrentColor(*el));
    const TRgbaF lc = ColorToFloat(color | 0xFF000000, p.linear);
    lp.color = {lc.R, lc.G, lc.B, 1};
    if (lp.specular && (lp.constant < 0 || lp.exponent < 1 || lp.exponent > 128)) {
        out.img = Own(TFloatImage(in.Width(), in.Height()));
        return;
    }
    // The first light source child counts.
    for (const auto &child : el->fChilds) {
        const TBaseElement *l = child.get();
        const uint32_t h = l->NameHash();
        if (h != H("feDistantLight") && h != H("fePointLight") && h != H("feSpotLight"))
            continue;
        TLightSource &ls = lp.light;
        if (h == H("feDistantLight")) {
            ls.kind = lkDistant;
            ls.azimuth = AttrNumber(l, H("azimuth"), 0);
            ls.elevation = AttrNumber(l, H("elevation"), 0);
            break;
        }
        ls.kind = h == H("fePointLight") ? lkPoint : lkSpot;
        auto point = [&](uint32_t hx, uint32_t hy, uint32_t hz, double &x, double &y, double &z) {
            TPointD pt{AttrNumber(l, hx, 0), AttrNumber(l, hy, 0)};
            double zz = AttrNumber(l, hz, 0);
            // Light positions stay in user units also with box primitive
            // units, as other renderers draw them.
            MatApply(c.matrix, pt);
            x = pt.X - c.region.Left;
            y = pt.Y - c.region.Top;
            z = zz * (c.sx + c.sy) / 2;
        };
        point(H("x"), H("y"), H("z"), ls.x, ls.y, ls.z);
        if (ls.kind == lkSpot) {
            point(H("pointsAtX"), H("pointsAtY"), H("pointsAtZ"), ls.pointsAtX, ls.pointsAtY,
                  ls.pointsAtZ);
            ls.specularExponent = AttrNumber(l, H("specularExponent"), 1);
            if (ls.specularExponent < 0)
                ls.specularExponent = 1;
            ls.limitingConeAngle = AttrNumber(l, H("limitingConeAngle"), UnsetD);
        }
        break;
    }
    out.img = Own(LightingImage(in, lp));
    out.linear = p.linear;
}

void TFilterRun::RunImage(const TPrim &p, TResult &out) {
    out.img = Own(TFloatImage(c.region.Width(), c.region.Height()));
    out.linear = false;
    // Draws into a picture of the filter region, in the filtered element's
    // user space moved to the region's corner; the result is the picture.
    auto drawInRegion = [&](const TRectD &bounds, const auto &draw) {
        TPictura layer(c.region.Width(), c.region.Height());
        layer.SetCoverageRule(Drawing().coverageRule);
        TDrawData st;
        st.matrix = c.matrix;
        MatTranslate(st.matrix, -c.region.Left, -c.region.Top);
        st.bounds = bounds;
        draw(layer, st);
        *out.img = PicturaToFloat(layer, layer.GetBounds());
    };
    const UTF8String *href = p.el && p.el->fXmlEl ? p.el->fXmlEl->Href() : nullptr;
    if (!href || !c.owner)
        return;
    const std::string_view ref = Trim(*href);
    if (!ref.empty() && ref.front() == '#') {
        TBaseElement *target = c.owner->ResolveRef(ref);
        if (!target || !c.reader || !Drawing().Target())
            return;
        if (target == c.owner) {
            // An image of the filtered element itself: the filter is in error.
            if (c.item->element)
                Drawing().Reentered().insert(c.item->element);
            return;
        }
        // The element is drawn like a "use" of it in the filtered element's
        // user space; a filter reached again on the way is left out there.
        // It is placed at the subregion's origin, in user units, from the
        // region as given (not as clipped to the canvas).
        TPointD origin{c.userRegion.Left, c.userRegion.Top};
        TValue v;
        if (AttrLength(p.el, H("x"), v))
            origin.X = ResolveCoord(v, c.item->primitiveOBB, c.bbox.Left, c.bbox.Width(),
                                    c.viewport.Width(), true);
        if (AttrLength(p.el, H("y"), v))
            origin.Y = ResolveCoord(v, c.item->primitiveOBB, c.bbox.Top, c.bbox.Height(),
                                    c.viewport.Height(), true);
        drawInRegion(c.bbox, [&](TPictura &layer, TDrawData &st) {
            st.currentColor = c.state.currentColor;
            TMatrixD t = IdentityMat;
            t[2][0] = origin.X;
            t[2][1] = origin.Y;
            MatPremultiply(t, st.matrix);
            target->Draw(layer, st);
        });
        return;
    }
    // An image file (raster or SVG) or a data URL: drawn as an image element
    // whose viewport is the subregion, with the primitive's
    // preserveAspectRatio and image-rendering.
    TImageElement *image = c.reader ? c.reader->FilterImage(*p.el, ref) : nullptr;
    TRectD place;
    if (!image || !UserSubregion(p, {0, 0, c.region.Width(), c.region.Height()}, place) ||
        place.IsEmpty())
        return;
    image->elRectWH.left.SetValue(place.Left, utNumber);
    image->elRectWH.top.SetValue(place.Top, utNumber);
    image->elRectWH.width.SetValue(place.Width(), utNumber);
    image->elRectWH.height.SetValue(place.Height(), utNumber);
    drawInRegion(c.viewport, [&](TPictura &layer, TDrawData &st) {
        st.fillOpacity = 1;
        image->DrawPicture(layer, st);
    });
}

TPointD TFilterRun::DeviceOffset(double dx, double dy) const {
    // A vector: the matrix without its translation.
    const double x = LenX(dx) / c.sx, y = LenY(dy) / c.sy;
    return {x * c.matrix[0][0] + y * c.matrix[1][0], x * c.matrix[0][1] + y * c.matrix[1][1]};
}

void TFilterRun::RunDropShadow(const TPrim &p, TResult &out) {
    const int32_t w = c.region.Width(), h = c.region.Height();
    const TFloatImage &src = UseInput(p.in1, p.linear);
    TFloatImage shadow = src;
    for (TRgbaF &px : shadow.Pixels())
        px = {0, 0, 0, px.A};
    GaussianBlur(shadow, LenX(p.stdDevX), LenY(p.stdDevY));
    const TPointD d = DeviceOffset(p.dx, p.dy);
    shadow = OffsetImage(shadow, d.X, d.Y);
    TFloatImage flood(w, h);
    FloodImage(flood, TRect{0, 0, w, h}, ColorToFloat(p.color, p.linear));
    shadow = CompositeImages(flood, shadow, coIn, {}, fArea);
    out.img = Own(CompositeImages(src, shadow, coOver, {}, fArea));
}

void TFilterRun::RunComposite(const TPrim &p, TResult &out) {
    static constexpr struct {
        uint32_t name;
        TCompositeOperator op;
    } kOperators[] = {{H("in"), coIn},           {H("out"), coOut},
                      {H("atop"), coAtop},       {H("xor"), coXor},
                      {H("lighter"), coLighter}, {H("arithmetic"), coArithmetic}};
    TCompositeOperator op = coOver;
    const uint32_t name = AttrHash(p.el, H("operator"));
    for (const auto &o : kOperators)
        if (o.name == name)
            op = o.op;
    const std::array<double, 4> k{AttrNumber(p.el, H("k1"), 0), AttrNumber(p.el, H("k2"), 0),
                                  AttrNumber(p.el, H("k3"), 0), AttrNumber(p.el, H("k4"), 0)};
    const TFloatImage &a = UseInput(p.in1, p.linear);
    const TFloatImage &b = UseInput(p.in2, p.linear);
    out.img = Own(CompositeImages(a, b, op, k, fArea));
}

void TFilterRun::RunMerge(const TPrim &p, TResult &out) {
    TFloatImage merged(c.region.Width(), c.region.Height());
    for (const auto &child : p.el->fChilds) {
        if (child->NameHash() != H("feMergeNode"))
            continue;
        UTF8String in;
        if (const UTF8String *v = Attr(child.get(), H("in")))
            in = *v;
        const TFloatImage &layer = UseInput(in, p.linear);
        merged = CompositeImages(layer, merged, coOver, {}, fArea);
    }
    out.img = Own(std::move(merged));
}

void TFilterRun::RunMorphology(const TPrim &p, TResult &out) {
    std::vector<double> r;
    // A radius that does not read, or is 0, counts as 1, as other renderers
    // draw it; a negative one disables the primitive (the input passes
    // unchanged).
    if (!AttrNumbers(p.el, H("radius"), r) || r.empty() || r.size() > 2)
        r = {1};
    double rx = r[0], ry = r.size() == 2 ? r[1] : r[0];
    if (rx < 0 || ry < 0) {
        out.img = ShareInput(p.in1, p.linear);
        return;
    }
    if (rx == 0 && ry == 0)
        rx = ry = 1;
    const bool dilate = AttrHash(p.el, H("operator")) == H("dilate");
    const TFloatImage &in = UseInput(p.in1, p.linear);
    out.img = Own(MorphologyImage(in, int32_t(std::lround(std::min(LenX(rx), 1e6))),
                                  int32_t(std::lround(std::min(LenY(ry), 1e6))), dilate));
}

namespace {

/// The kernel and its settings of an feConvolveMatrix; false when the
/// primitive is in error (it then draws transparent black).
bool ReadConvolveParams(const TBaseElement *el, TConvolveParams &cp) {
    std::vector<double> v;
    if (Attr(el, H("order"))) {
        if (!AttrNumbers(el, H("order"), v) || v.empty() || v.size() > 2)
            return false;
        const double ox = v[0], oy = v.size() == 2 ? v[1] : v[0];
        if (!(ox >= 1 && oy >= 1 && ox == std::floor(ox) && oy == std::floor(oy) && ox <= 64 &&
              oy <= 64))
            return false;
        cp.orderX = int32_t(ox);
        cp.orderY = int32_t(oy);
    }
    if (!AttrNumbers(el, H("kernelMatrix"), cp.kernel) ||
        cp.kernel.size() != size_t(cp.orderX) * size_t(cp.orderY))
        return false;
    double sum = 0, magnitude = 0;
    for (double k : cp.kernel) {
        sum += k;
        magnitude += std::fabs(k);
    }
    // A kernel that sums to zero leaves rounding residue in the
    // floating-point sum: such a sum counts as zero (divisor 1).
    if (std::fabs(sum) <= 1e-9 * magnitude)
        sum = 0;
    cp.divisor = AttrNumber(el, H("divisor"), sum == 0 ? 1 : sum);
    if (cp.divisor == 0)
        cp.divisor = 1;
    cp.bias = AttrNumber(el, H("bias"), 0);
    cp.targetX = int32_t(AttrNumber(el, H("targetX"), std::floor(cp.orderX / 2.0)));
    cp.targetY = int32_t(AttrNumber(el, H("targetY"), std::floor(cp.orderY / 2.0)));
    switch (AttrHash(el, H("edgeMode"))) {
    case H("wrap"):
        cp.edgeMode = emWrap;
        break;
    case H("none"):
        cp.edgeMode = emNone;
        break;
    default:
        cp.edgeMode = emDuplicate;
        break;
    }
    cp.preserveAlpha = AttrHash(el, H("preserveAlpha")) == H("true");
    return cp.targetX >= 0 && cp.targetX < cp.orderX && cp.targetY >= 0 && cp.targetY < cp.orderY;
}

/// The channel an feDisplacementMap selector names (alpha by default).
int ChannelOf(uint32_t selector) {
    switch (selector) {
    case H("R"):
        return 0;
    case H("G"):
        return 1;
    case H("B"):
        return 2;
    default:
        return 3;
    }
}

} // namespace

void TFilterRun::RunDisplacement(const TPrim &p, TResult &out) {
    // The displaced image keeps its colour space.
    const TResult &src = Input(p.in1);
    out.linear = src.linear;
    const TFloatImage &in = UseInput(p.in1, src.linear);
    const TFloatImage &map = UseInput(p.in2, p.linear);
    const double scale = AttrNumber(p.el, H("scale"), 0);
    out.img = Own(DisplaceImage(in, map, LenX(scale), LenY(scale),
                                ChannelOf(AttrHash(p.el, H("xChannelSelector"))),
                                ChannelOf(AttrHash(p.el, H("yChannelSelector")))));
}

void TFilterRun::RunTurbulence(const TPrim &p, TResult &out) {
    const TRect full{0, 0, c.region.Width(), c.region.Height()};
    out.img = Own(TFloatImage(full.Right, full.Bottom));
    TTurbulenceParams tp;
    std::vector<double> f;
    if (Attr(p.el, H("baseFrequency"))) {
        if (!AttrNumbers(p.el, H("baseFrequency"), f) || f.empty() || f.size() > 2)
            f = {0};
    } else {
        f = {0};
    }
    tp.baseFreqX = f[0];
    tp.baseFreqY = f.size() == 2 ? f[1] : f[0];
    if (tp.baseFreqX < 0 || tp.baseFreqY < 0)
        return;
    tp.numOctaves = int32_t(AttrNumber(p.el, H("numOctaves"), 1));
    const double seed = AttrNumber(p.el, H("seed"), 0);
    tp.seed = int32_t(std::clamp(std::trunc(seed), -2147483647.0, 2147483647.0));
    tp.fractalNoise = AttrHash(p.el, H("type")) == H("fractalNoise");
    tp.stitchTiles = AttrHash(p.el, H("stitchTiles")) == H("stitch");
    TMatrixD inv = c.matrix;
    if (!MatInvertAffine(inv))
        return;
    const TRect sub = Subregion(p, full);
    TRectD tile(sub.Left + c.region.Left, sub.Top + c.region.Top, sub.Right + c.region.Left,
                sub.Bottom + c.region.Top);
    MatApply(inv, tile);
    tp.tile = tile;
    // Pixel (x, y) of the region lies at (x + left, y + top) on the page.
    TMatrixD m = IdentityMat;
    m[2][0] = c.region.Left;
    m[2][1] = c.region.Top;
    MatMultiply(m, inv);
    TurbulenceImage(*out.img, sub, tp, m);
}

bool TFilterRun::RunPrim(const TPrim &p, TResult &out) {
    const int32_t w = c.region.Width(), h = c.region.Height();
    out.linear = p.linear;
    if (c.reader)
        c.reader->Budget().CountFilterPixels(int64_t(w) * h);
    switch (p.kind) {
    case pkBlur: {
        const double sdx = LenX(p.stdDevX), sdy = LenY(p.stdDevY);
        if (!(sdx > 0) && !(sdy > 0)) {
            out.img = ShareInput(p.in1, p.linear);
            break;
        }
        const TRect painted = Input(p.in1).subregion;
        out.img = Own(TakeInput(p.in1, p.linear));
        GaussianBlur(*out.img, sdx, sdy, painted, fArea);
        break;
    }
    case pkOffset: {
        const TFloatImage &in = UseInput(p.in1, p.linear);
        const TPointD d = DeviceOffset(p.dx, p.dy);
        out.img = Own(OffsetImage(in, d.X, d.Y, fArea));
        break;
    }
    case pkFlood:
        out.img = Own(TFloatImage(w, h));
        out.linear = false;
        FloodImage(*out.img, fArea, ColorToFloat(p.color, false));
        break;
    case pkDropShadow:
        RunDropShadow(p, out);
        break;
    case pkBlend: {
        TBlendMode mode = bmNormal;
        if (const UTF8String *v = Attr(p.el, H("mode")); !v || !BlendModeFromName(Trim(*v), mode))
            mode = bmNormal;
        const TFloatImage &a = UseInput(p.in1, p.linear);
        const TFloatImage &b = UseInput(p.in2, p.linear);
        out.img = Own(BlendImages(a, b, mode, fArea));
        break;
    }
    case pkComposite:
        RunComposite(p, out);
        break;
    case pkColorMatrix:
        if (!p.hasMatrix) {
            out.img = ShareInput(p.in1, p.linear);
            break;
        }
        out.img = Own(TakeInput(p.in1, p.linear));
        ApplyColorMatrix(*out.img, p.matrix, fArea);
        break;
    case pkTransfer:
        out.img = Own(TakeInput(p.in1, p.linear));
        ApplyComponentTransfer(*out.img, p.funcs, fArea);
        break;
    case pkMerge:
        RunMerge(p, out);
        break;
    case pkImage:
        RunImage(p, out);
        break;
    case pkMorphology:
        RunMorphology(p, out);
        break;
    case pkConvolve: {
        const TFloatImage &in = UseInput(p.in1, p.linear);
        TConvolveParams cp;
        const bool usable = ReadConvolveParams(p.el, cp);
        // Each pixel reads order x order pixels.
        if (usable && c.reader)
            c.reader->Budget().CountFilterTaps(int64_t(w) * h, int64_t(cp.orderX) * cp.orderY);
        out.img = Own(usable ? ConvolveImage(in, cp) : TFloatImage(w, h));
        break;
    }
    case pkTile: {
        // The input's subregion is the tile.
        const TFloatImage &in = UseInput(p.in1, p.linear);
        out.img = Own(TileImage(in, Input(p.in1).subregion));
        break;
    }
    case pkDisplacement:
        RunDisplacement(p, out);
        break;
    case pkTurbulence:
        RunTurbulence(p, out);
        break;
    case pkDiffuse:
    case pkSpecular:
        RunLighting(p, UseInput(p.in1, p.linear), out);
        break;
    case pkNone:
        return false;
    }
    return true;
}

bool TFilterRun::Run(TImageRef source, TFloatImage &output) {
    const int32_t w = c.region.Width(), h = c.region.Height();
    const TRect full{0, 0, w, h};
    fPrims = &c.item->functionPrims;
    if (c.item->children) {
        for (const auto &child : c.item->children->fChilds) {
            if (KindOf(child->NameHash()) == pkNone)
                continue;
            TPrim p;
            if (!ReadPrim(child.get(), p))
                return false;
            fReadPrims.push_back(std::move(p));
        }
        fPrims = &fReadPrims;
    }
    if (fPrims->empty())
        return false;
    fSlots.assign(kFirstPrimSlot + fPrims->size(), {});
    // Elsewhere the source goes after its last reader.
    if (std::any_of(fPrims->begin(), fPrims->end(),
                    [](const TPrim &p) { return p.kind == pkImage; }))
        fKeptSource = source;
    fSlots[kSourceSlot] = {std::move(source), nullptr, full, false};
    FindLastUses();
    for (fIndex = 0; fIndex < fPrims->size(); ++fIndex) {
        const TPrim &p = (*fPrims)[fIndex];
        TResult r;
        // The subregion defaults to the union of the inputs' subregions
        // (the whole region without inputs); only it is computed.
        TRect inputs;
        if (p.kind != pkTile)
            for (const UTF8String *name : InputNames(p))
                AddRect(inputs, SlotResult(Slot(fIndex, *name)).subregion);
        if (inputs.IsEmpty())
            inputs = full;
        fArea = IntersectRect(Subregion(p, inputs), full);
        if (fArea.IsEmpty())
            fArea = TRect{};
        if (!RunPrim(p, r))
            return false;
        r.subregion = fArea;
        if (!r.img || r.img->IsEmpty())
            r.img = Own(TFloatImage(w, h));
        if (r.subregion != full) {
            // An image shared with an input is that input's: clear a copy.
            if (r.img.use_count() > 1)
                r.img = Own(TFloatImage(*r.img));
            r.img->ClearOutside(r.subregion);
        }
        fSlots[kFirstPrimSlot + fIndex] = std::move(r);
        ReleaseAfter(fIndex);
    }
    TResult &last = fSlots.back();
    output = last.img.use_count() == 1 ? std::move(*last.img) : TFloatImage(*last.img);
    if (last.linear)
        LinearRgbToSrgb(output);
    fSlots.clear();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// TFilterList
// ---------------------------------------------------------------------------

TFilterList::TFilterList(const TBaseElement *owner, std::string_view value, TColor32 currentColor)
    : fOwner(owner) {
    value = Trim(value);
    if (value.empty() || GetHash(value) == H("none"))
        return;
    const char *c = value.data(), *end = c + value.size();
    while (c < end) {
        while (c < end && (uint8_t(*c) <= 32 || *c == ','))
            ++c;
        if (c >= end)
            break;
        const char *nameStart = c;
        while (c < end && *c != '(' && uint8_t(*c) > 32)
            ++c;
        const std::string_view name(nameStart, size_t(c - nameStart));
        if (c >= end || *c != '(') {
            fItems.clear();
            return;
        }
        const char *argStart = ++c;
        // Arguments may hold a colour function: match the parentheses.
        int depth = 0;
        while (c < end && (*c != ')' || depth > 0)) {
            depth += *c == '(' ? 1 : (*c == ')' ? -1 : 0);
            ++c;
        }
        if (c >= end) {
            fItems.clear();
            return;
        }
        const std::string_view args(argStart, size_t(c - argStart));
        ++c;
        auto item = std::make_unique<TItem>();
        item->x.SetValue(-10, utPercent);
        item->y.SetValue(-10, utPercent);
        item->width.SetValue(120, utPercent);
        item->height.SetValue(120, utPercent);
        if (GetHash(name) == H("url")) {
            auto *el = dynamic_cast<TFilterElement *>(
                owner ? owner->ResolveRef(UTF8String("url(") + UTF8String(args) + ")") : nullptr);
            // A reference to no filter element is left out: the element
            // draws through the rest of the list, as browsers draw it.
            if (!el)
                continue;
            item->element = el;
            // Attributes and primitives may come through a chain of
            // references; the first element that gives one wins.
            bool hx = false, hy = false, hw = false, hh = false, hfu = false, hpu = false;
            const TBaseElement *cur = el;
            for (int hops = 0; cur && hops < 16; ++hops) {
                if (!hx)
                    hx = AttrLength(cur, H("x"), item->x);
                if (!hy)
                    hy = AttrLength(cur, H("y"), item->y);
                if (!hw)
                    hw = AttrLength(cur, H("width"), item->width);
                if (!hh)
                    hh = AttrLength(cur, H("height"), item->height);
                if (!hfu) {
                    const uint32_t u = AttrHash(cur, H("filterUnits"));
                    if (u == H("userSpaceOnUse") || u == H("objectBoundingBox")) {
                        item->regionOBB = u == H("objectBoundingBox");
                        hfu = true;
                    }
                }
                if (!hpu) {
                    const uint32_t u = AttrHash(cur, H("primitiveUnits"));
                    if (u == H("userSpaceOnUse") || u == H("objectBoundingBox")) {
                        item->primitiveOBB = u == H("objectBoundingBox");
                        hpu = true;
                    }
                }
                if (!item->children && !cur->fChilds.empty())
                    item->children = cur;
                const UTF8String *href = cur->fXmlEl ? cur->fXmlEl->Href() : nullptr;
                const TBaseElement *next = href ? cur->ResolveRef(ReadUrlId(*href)) : nullptr;
                cur = dynamic_cast<const TFilterElement *>(next);
            }
            if (!item->children)
                item->children = el;
        } else {
            const TSVGFontInfo font = owner ? owner->fDrawData->fontInfo : TSVGFontInfo{};
            if (!ReadFilterFunction(GetHash(name), args, currentColor, font, item->functionPrims)) {
                // A list that does not read is ignored as a whole.
                fItems.clear();
                return;
            }
            item->isFunction = true;
        }
        fItems.push_back(std::move(item));
    }
}

TFilterList::~TFilterList() = default;

TRect TFilterList::FilterRect(const TRectD &bbox, const TMatrixD &matrix, const TRect &clip) const {
    TRect result;
    const TSvgReader *reader = fOwner ? fOwner->fSvgReader : nullptr;
    const TRectD viewport =
        reader && reader->RootElement() ? reader->RootElement()->viewboxWH.RectD() : TRectD{};
    for (const auto &item : fItems) {
        const TRectD user = UserRegion(*item, bbox, viewport);
        if (user.IsEmpty())
            return {};
        const TRect r = IntersectRect(DeviceRect(user, matrix), clip);
        if (r.IsEmpty())
            continue;
        result = result.IsEmpty()
                     ? r
                     : TRect{std::min(result.Left, r.Left), std::min(result.Top, r.Top),
                             std::max(result.Right, r.Right), std::max(result.Bottom, r.Bottom)};
    }
    return result;
}

double TFilterList::InputReach(const TRectD &bbox, const TMatrixD &matrix) const {
    const double scale = std::max(Scale(matrix, false), Scale(matrix, true));
    double reach = 0;
    // How far one primitive moves what it reads, in its own units.
    const auto primReach = [](TPrimKind kind, double sdx, double sdy, double dx, double dy) {
        switch (kind) {
        case pkBlur:
            return 3 * std::max(sdx, sdy);
        case pkDropShadow:
            return 3 * std::max(sdx, sdy) + std::max(std::fabs(dx), std::fabs(dy));
        case pkOffset:
            return std::max(std::fabs(dx), std::fabs(dy));
        case pkFlood:
        case pkBlend:
        case pkComposite:
        case pkColorMatrix:
        case pkTransfer:
        case pkMerge:
        case pkImage:
        case pkTurbulence:
        case pkNone:
            return 0.0;
        default:
            return -1.0; // reads its input from anywhere in the region
        }
    };
    for (const auto &item : fItems) {
        double units = item->primitiveOBB ? std::max(bbox.Width(), bbox.Height()) : 1;
        if (item->isFunction) {
            for (const TPrim &p : item->functionPrims) {
                const double r = primReach(p.kind, p.stdDevX, p.stdDevY, p.dx, p.dy);
                if (r < 0)
                    return -1;
                reach += r * scale;
            }
            continue;
        }
        if (!item->children)
            continue;
        for (const auto &child : item->children->fChilds) {
            const TPrimKind kind = KindOf(child->NameHash());
            std::vector<double> list;
            double sd = 0;
            if (AttrNumbers(child.get(), H("stdDeviation"), list) && !list.empty())
                for (double v : list)
                    sd = std::max(sd, std::fabs(v));
            else if (kind == pkDropShadow)
                sd = 2;
            const double d = kind == pkDropShadow ? 2 : 0;
            const double r = primReach(kind, sd, sd, AttrNumber(child.get(), H("dx"), d),
                                       AttrNumber(child.get(), H("dy"), d));
            if (r < 0 || !std::isfinite(r))
                return -1;
            reach += r * units * scale;
        }
    }
    return std::isfinite(reach) ? reach : -1;
}

bool TFilterList::Apply(TPictura &image, const TRect &rec, const TRectD &bbox,
                        const TDrawData &drawState) const {
    TSvgReader *reader = fOwner ? fOwner->fSvgReader : nullptr;
    TRunContext ctx;
    ctx.owner = fOwner;
    ctx.reader = reader;
    ctx.bbox = bbox;
    ctx.matrix = drawState.matrix;
    ctx.state = drawState;
    ctx.sx = Scale(drawState.matrix, false);
    ctx.sy = Scale(drawState.matrix, true);
    ctx.viewport =
        reader && reader->RootElement() ? reader->RootElement()->viewboxWH.RectD() : TRectD{};
    const TRect clip = IntersectRect(rec, image.GetBounds());
    // The images of this filter's primitives (and of filters it reaches
    // through feImage) reuse each other's storage.
    TFloatImagePool pool;
    bool ok = true;
    for (const auto &item : fItems) {
        const TRectD user = UserRegion(*item, bbox, ctx.viewport);
        // A filter reached again through its own feImage is in error: the
        // inner drawing is dropped and the outer element drawn unfiltered.
        if (item->element && Drawing().Active().count(item->element))
            continue;
        ctx.item = item.get();
        ctx.userRegion = user;
        ctx.region = user.IsEmpty() ? TRect{} : IntersectRect(DeviceRect(user, ctx.matrix), clip);
        TFloatImage output;
        if (!ctx.region.IsEmpty()) {
            // The filter is running for as long as this primitive chain runs.
            const TFilterElement *el = item->element;
            if (el)
                Drawing().Active().insert(el);
            struct TReset {
                const TFilterElement *e;
                ~TReset() {
                    if (e)
                        Drawing().Active().erase(e);
                }
            } reset{el};
            if (el)
                Drawing().Reentered().erase(el);
            // The source, the output and the result being made.
            std::optional<TWorkBudget::THold> held;
            if (reader)
                held.emplace(reader->Budget(), int64_t(ctx.region.Width()) * ctx.region.Height() *
                                                   int64_t(3 * sizeof(TRgbaF)));
            TFilterRun run(ctx);
            ok = run.Run(Own(PicturaToFloat(image, ctx.region)), output);
            if (el && Drawing().Reentered().count(el)) {
                // The element's drawing stays unfiltered (the filter
                // was reached again from inside its own run).
                ok = true;
                if (run.KeptSource())
                    output = *run.KeptSource();
            }
        }
        image.Clear(clip, 0);
        if (!ok)
            return false;
        if (!output.IsEmpty())
            FloatToPictura(output, image, ctx.region);
    }
    return true;
}

} // namespace vexa
