// Unit Vexa: TPictura, the byte tables, the blend functions and the
// resampler registry.
#include "raster/vexa.h"

#include "raster/vexa_transform.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <shared_mutex>

namespace vexa {

// ---------------------------------------------------------------------------
// Byte tables, computed at compile time so that they exist before any static
// initializer of another unit runs.
// ---------------------------------------------------------------------------

namespace {

// Holds 32-bit images with alpha in the top byte and the arithmetic that edits them. Two byte
// tables, filled at compile time, replace the divisions by 255 and by alpha in the blend
// functions, and the image's copy, opacity and background methods run on those functions. Resizing
// and free transforms go through a replaceable procedure; without one, resizing falls back to
// nearest neighbour and transforms do nothing. Edits that announce themselves end in DoChange or
// DoResize, which stay silent while an update or block counter is above zero, so compound
// operations raise a counter first and notify once at the end. The resampler registry is shared by
// the whole process and guarded by a reader-writer lock.
constexpr double kPi = std::numbers::pi;

/// Round to nearest, halves to even, for non-negative values (constexpr).
constexpr int RoundHalfEvenNonNeg(double v) {
    // The cast truncates toward zero, which equals the floor only for non-negative input; a
    // negative value would give a negative fraction and round the wrong way.
    const auto fl = static_cast<int64_t>(v);
    const double frac = v - static_cast<double>(fl);
    if (frac > 0.5)
        return static_cast<int>(fl + 1);
    if (frac < 0.5)
        return static_cast<int>(fl);
    // An exact half goes to the even neighbour: 42.5 becomes 42 and 127.5 becomes 128.
    return static_cast<int>(fl % 2 == 0 ? fl : fl + 1);
}

// Mul[a][b] is a * b / 255 rounded, so Mul[128][128] = 64.25 gives 64 and Mul[w][255] gives w
// itself. Div[a][b] is a * 255 / b, capped at 255 once a reaches b; Div[128][192] gives 170.
constexpr TByteTables MakeByteTables() {
    TByteTables t{};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            t.Mul[a][b] = static_cast<uint8_t>(
                RoundHalfEvenNonNeg(static_cast<double>(a * b) * 0.00392156862745098));
    // Both loops start at 1, so the zero row and column of Div keep the zeros of the initialiser
    // and no division by zero takes place.
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b)
            t.Div[a][b] = a < b ? static_cast<uint8_t>(RoundHalfEvenNonNeg(a * 255.0 / b)) : 255;
    return t;
}

} // namespace

// constinit makes the build fail if the tables ever stop being computable at compile time, instead
// of letting them slip into start-up initialisation.
alignas(64) constinit const TByteTables ByteTables = MakeByteTables();

// Computes a * b / c through a 64-bit product, so the intermediate cannot overflow. Halves move
// away from zero: MulDiv(7, 3, 2) is 10.5 and gives 11, MulDiv(-7, 3, 2) gives -11. A zero divisor
// yields -1, which a caller cannot tell from a true quotient of -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return -1;
    const int64_t p = static_cast<int64_t>(a) * b;
    // The sign is taken off first because adding half the divisor rounds correctly only for
    // non-negative operands; it is put back when the quotient is returned.
    const bool neg = (p < 0) != (c < 0);
    const int64_t ap = p < 0 ? -p : p;
    // Widened before negation, since the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const int64_t ac = c < 0 ? -static_cast<int64_t>(c) : c;
    const int64_t q = (ap + ac / 2) / ac; // halves away from zero
    // Quotients outside the 32-bit range saturate.
    return static_cast<int32_t>(std::clamp<int64_t>(neg ? -q : q, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------------------
// Blend functions.
// ---------------------------------------------------------------------------

namespace {
inline uint32_t R8(TColor32 c) {
    return (c >> 16) & 0xFF;
}
inline uint32_t G8(TColor32 c) {
    return (c >> 8) & 0xFF;
}
inline uint32_t B8(TColor32 c) {
    return c & 0xFF;
}

/// Rule 1's RGB mix for a given result alpha and foreground weight.
inline TColor32 MixRgb(TColor32 bg, TColor32 fg, uint32_t w, uint32_t ra) {
    // The weights w and 255 - w add up to 255, so two table entries sum to at most 255 and no
    // channel carries into its neighbour when the bytes are packed.
    const uint8_t *mw = ByteMulTable[w];
    const uint8_t *mi = ByteMulTable[255 - w];
    return ra << 24 | uint32_t(mw[R8(fg)] + mi[R8(bg)]) << 16 |
           uint32_t(mw[G8(fg)] + mi[G8(bg)]) << 8 | uint32_t(mw[B8(fg)] + mi[B8(bg)]);
}

// The result alpha is what remains after both layers' transparencies are multiplied, and the
// foreground weight is its share of that alpha. With both alphas 128, Mul[127][127] is 63, so the
// result alpha is 192 and the weight 128 * 255 / 192 = 170, two thirds. Callers must pass non-zero
// alphas, or the weight would come from the zero column of Div.
inline TColor32 BlendOverAlpha(TColor32 bg, TColor32 fg, uint32_t fa, uint32_t ba) {
    const uint32_t ra = 255 - ByteMulTable[255 - ba][255 - fa];
    const uint32_t w = ByteDivTable[fa][ra];
    return MixRgb(bg, fg, w, ra);
}
} // namespace

// Colours are not premultiplied here. The early exits are exact results: a transparent foreground
// changes nothing, and an opaque one, or a transparent background, gives the foreground as it is.
TColor32 BlendOver(TColor32 bgColor, TColor32 fgColor) {
    const uint32_t fa = fgColor >> 24;
    if (fa == 0)
        return bgColor;
    const uint32_t ba = bgColor >> 24;
    if (ba == 0 || fa == 255)
        return fgColor;
    return BlendOverAlpha(bgColor, fgColor, fa, ba);
}

// The mask scales the foreground's alpha first and the rest follows BlendOver with that product.
// The full-cover exit needs both mask and alpha at 255, since any smaller factor gives a product
// below 255.
TColor32 BlendOverMasked(TColor32 bgColor, TColor32 fgColor, uint8_t mask) {
    const uint32_t c = ByteMulTable[mask][fgColor >> 24];
    if (c == 0)
        return bgColor;
    const uint32_t ba = bgColor >> 24;
    if (ba == 0 || c == 255)
        return c << 24 | (fgColor & 0xFFFFFF);
    return BlendOverAlpha(bgColor, fgColor, c, ba);
}

// Assumes the background is opaque without looking at its alpha, which makes the foreground alpha
// itself the weight and avoids the Div lookup. With a transparent foreground the background comes
// back untouched, its alpha byte included, so callers that need an opaque result must pass an
// opaque background.
TColor32 BlendOverOpaque(TColor32 bgColor, TColor32 fgColor) {
    const uint32_t fa = fgColor >> 24;
    if (fa == 0)
        return bgColor;
    if (fa == 255)
        return fgColor;
    return MixRgb(bgColor, fgColor, fa, 255);
}

// Keeps the background's colour and multiplies the two alphas; the foreground's colour plays no
// part. A zero product clears the whole pixel, so no hidden colour stays behind a transparent one.
TColor32 BlendAlphaMask(TColor32 bgColor, TColor32 fgColor) {
    const uint32_t c = ByteMulTable[bgColor >> 24][fgColor >> 24];
    if (c == 0)
        return 0;
    return c << 24 | (bgColor & 0xFFFFFF);
}

// Gives the same pixels as BlendOver called on each pair. The pointers must each cover `width`
// pixels; a zero or negative width does nothing.
void BlendOverLine(TColor32 *bgColor, const TColor32 *fgColor, int32_t width) {
    // Weights are recomputed only when the (source, destination) alpha pair
    // changes, which is the common case along a run of one paint.
    uint32_t lastFa = 256, lastBa = 256, ra = 0, w = 0;
    for (int32_t i = 0; i < width; ++i) {
        const TColor32 fg = fgColor[i];
        const uint32_t fa = fg >> 24;
        if (fa == 0)
            continue;
        const TColor32 bg = bgColor[i];
        const uint32_t ba = bg >> 24;
        if (ba == 0 || fa == 255) {
            bgColor[i] = fg;
            continue;
        }
        // The starting value 256 matches no alpha byte, so the first pixel that needs mixing
        // always computes its weights.
        if (fa != lastFa || ba != lastBa) {
            lastFa = fa;
            lastBa = ba;
            ra = 255 - ByteMulTable[255 - ba][255 - fa];
            w = ByteDivTable[fa][ra];
        }
        bgColor[i] = MixRgb(bg, fg, w, ra);
    }
}

// Line form of BlendAlphaMask. Fully opaque mask pixels leave the destination alone, and a zero
// alpha on either side clears it to 0.
void BlendAlphaMaskLine(TColor32 *bgColor, const TColor32 *fgColor, int32_t width) {
    for (int32_t i = 0; i < width; ++i) {
        const TColor32 d = bgColor[i];
        if (d == 0)
            continue;
        const uint32_t da = d >> 24;
        const uint32_t sa = fgColor[i] >> 24;
        if (da == 0 || sa == 0) {
            bgColor[i] = 0;
            continue;
        }
        if (sa == 255)
            continue;
        const uint32_t a = ByteMulTable[sa][da];
        bgColor[i] = a == 0 ? 0 : (a << 24 | (d & 0xFFFFFF));
    }
}

// Multiplies by the complement of the mask's alpha, so an opaque mask pixel erases and a
// transparent one keeps the destination.
void BlendInvertedAlphaMaskLine(TColor32 *bgColor, const TColor32 *fgColor, int32_t width) {
    for (int32_t i = 0; i < width; ++i) {
        const TColor32 d = bgColor[i];
        const uint32_t a = ByteMulTable[d >> 24][255 - (fgColor[i] >> 24)];
        // A product of 1 is cleared along with 0, unlike in BlendAlphaMaskLine, which keeps an
        // alpha of 1.
        bgColor[i] = a < 2 ? 0 : (a << 24 | (d & 0xFFFFFF));
    }
}

// The mask value is the lowest byte of the foreground, its blue channel, and the foreground's
// alpha is ignored. The destination keeps its colour bits even when its alpha falls to 0.
void BlendBlueMaskLine(TColor32 *bgColor, const TColor32 *fgColor, int32_t width) {
    for (int32_t i = 0; i < width; ++i) {
        const TColor32 d = bgColor[i];
        const uint32_t a = ByteMulTable[d >> 24][fgColor[i] & 0xFF];
        bgColor[i] = a << 24 | (d & 0xFFFFFF);
    }
}

// Weight 0 gives c1 and 255 gives c2. When one colour is fully transparent its RGB means nothing,
// so the other colour's RGB is kept whole and only its alpha is scaled; mixing the channels would
// pull the visible colour toward an invisible one.
TColor32 MixColors(TColor32 c1, TColor32 c2, uint8_t weight) {
    const uint32_t a1 = c1 >> 24, a2 = c2 >> 24;
    if (a2 == 0)
        return uint32_t(ByteMulTable[255 - weight][a1]) << 24 | (c1 & 0xFFFFFF);
    if (a1 == 0)
        return uint32_t(ByteMulTable[weight][a2]) << 24 | (c2 & 0xFFFFFF);
    if (weight == 0)
        return c1;
    if (weight == 255)
        return c2;
    const uint8_t *m1 = ByteMulTable[255 - weight];
    const uint8_t *m2 = ByteMulTable[weight];
    TColor32 r = 0;
    // The loop covers all four bytes, alpha included. The weights sum to 255, so the two products
    // stay within a byte and cannot spill into the next one.
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t b1 = (c1 >> shift) & 0xFF, b2 = (c2 >> shift) & 0xFF;
        r |= uint32_t(m1[b1] + m2[b2]) << shift;
    }
    return r;
}

// Each source pixel is read before its destination is written, so src and dst may be the same
// array, as PreMultiply uses it.
void PremultiplyPixels(const TColor32 *src, TColor32 *dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const TColor32 c = src[i];
        const uint32_t a = c >> 24;
        if (a == 0)
            dst[i] = 0;
        else if (a == 255)
            dst[i] = c;
        else {
            const uint8_t *m = ByteMulTable[a];
            dst[i] = a << 24 | uint32_t(m[R8(c)]) << 16 | uint32_t(m[G8(c)]) << 8 | m[B8(c)];
        }
    }
}

// Hue runs over 0 to 254 with red at 0, green at 85 and blue at 170; the other channels use the
// full byte. For (255, 128, 0) the lightness is 255 >> 1 = 127, the saturation 255 and the hue 128
// * 255 / 1530 = 21.
THsl RgbToHsl(TColor32 color) {
    THsl hsl;
    const int r = R8(color), g = G8(color), b = B8(color);
    const int maxRGB = std::max(r, std::max(g, b));
    const int minRGB = std::min(r, std::min(g, b));
    const int mAdd = maxRGB + minRGB;
    hsl.lum = static_cast<uint8_t>(mAdd >> 1);
    hsl.alpha = static_cast<uint8_t>(color >> 24);
    if (maxRGB == minRGB)
        return hsl; // grey: hue undefined, saturation 0
    int mSub = maxRGB - minRGB;
    // The spread is divided by the largest spread possible at this lightness. That limit shrinks
    // again in the bright half, hence 511 - mAdd, which stays between 1 and 255 there and so never
    // indexes column 0 or leaves the table.
    hsl.sat = mAdd <= 255 ? ByteDivTable[mSub][mAdd] : ByteDivTable[mSub][511 - mAdd];
    // Six times the spread is the divisor because each side of a primary covers a sixth of the
    // circle, at most 255 / 6 = 42 steps.
    mSub *= 6;
    int hue;
    if (r == maxRGB)
        hue = g >= b ? (g - b) * 255 / mSub : 255 - (b - g) * 255 / mSub;
    else if (g == maxRGB)
        hue = b > r ? 85 + (b - r) * 255 / mSub : 85 - (r - b) * 255 / mSub;
    else
        hue = r > g ? 170 + (r - g) * 255 / mSub : 170 - (g - r) * 255 / mSub;
    // A red with slightly more blue than green can compute 255, which is the same angle as 0 and
    // is folded onto it.
    hsl.hue = static_cast<uint8_t>(hue % 255);
    return hsl;
}

// c is the chroma, x the middle channel and m the amount added to all three. The integer shifts
// lose a little, so a round trip is not exact: pure green becomes hue 85, saturation 255,
// lightness 127, which gives c = 253, x = 2, m = 1 and the colour (3, 254, 1).
TColor32 HslToRgb(THsl hsl) {
    const int c = ((255 - std::abs(2 * hsl.lum - 255)) * hsl.sat) >> 8;
    // Falls from 252 to -252 across each third of the circle, so 255 minus its absolute value
    // rises and falls again: the middle channel climbs in one sixth and descends in the next.
    const int a = 252 - (hsl.hue % 85) * 6;
    const int x = (c * (255 - std::abs(a))) >> 8;
    const int m = hsl.lum - (c >> 1);
    int r, g, b;
    // Selects one of six sectors, which decides the channel that gets the chroma and the one that
    // gets the middle value. Hue 85 gives 510 >> 8 = 1, where green leads.
    switch ((hsl.hue * 6) >> 8) {
    case 0:
        r = c + m, g = x + m, b = m;
        break;
    case 1:
        r = x + m, g = c + m, b = m;
        break;
    case 2:
        r = m, g = c + m, b = x + m;
        break;
    case 3:
        r = m, g = x + m, b = c + m;
        break;
    case 4:
        r = x + m, g = m, b = c + m;
        break;
    default:
        r = c + m, g = m, b = x + m;
        break;
    }
    return uint32_t(hsl.alpha) << 24 | uint32_t(ClampToByte(r)) << 16 |
           uint32_t(ClampToByte(g)) << 8 | ClampToByte(b);
}

// Pixels with alpha below 128 never match, whatever their colour; the master's alpha is ignored.
// The tolerance applies to each channel alone, so with 10 a pixel that is off by 10 in all three
// still matches, while one that is off by 11 in a single channel does not.
bool CompareRGB(TColor32 master, TColor32 current, int32_t tolerance) {
    if ((current >> 24) < 128)
        return false;
    if ((master & 0xFFFFFF) == (current & 0xFFFFFF))
        return true;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((master >> shift) & 0xFF) - int((current >> shift) & 0xFF);
        if (std::abs(d) > tolerance)
            return false;
    }
    return true;
}

uint8_t CompareAlpha(TColor32 /*master*/, TColor32 current) {
    return static_cast<uint8_t>(current >> 24);
}

// ---------------------------------------------------------------------------
// Resampler registry and the image-transform seam.
// ---------------------------------------------------------------------------

namespace {
std::vector<TResamplerObj> &ResamplerList() {
    // Function-local so that registrations from static initializers of other
    // units are safe whatever the initialization order.
    static std::vector<TResamplerObj> list;
    return list;
}
// Registrations happen at start-up; images on any thread look resamplers up.
std::shared_mutex &ResamplerMutex() {
    static std::shared_mutex m;
    return m;
}
// Zero means that no override is set, and DefaultResampler then looks for the bilinear one.
std::atomic<int32_t> gDefaultResamplerOverride{0};
// Null until SetTransformImageProc is called; ResizeTo and TransformSelf both test for that.
std::atomic<TTransformImageProc> gTransformImageProc{nullptr};

// Looked up by name at each call, so a later registration under that name takes effect; the
// built-in id serves when nothing is registered.
int32_t NearestNeighborId() {
    const int32_t id = GetResamplerIdByName("NearestNeighbor");
    return id > 0 ? id : kNearestNeighborResamplerId;
}
} // namespace

// Ids are the position in the list plus one. Entries are only ever appended here, so ids stay
// unique, and 0 is free to mean "not found". The exclusive lock covers both taking the id and the
// append; otherwise two threads could receive the same id.
int32_t RegisterResampler(TResamplerFunction func, const std::string &name) {
    std::unique_lock lock(ResamplerMutex());
    auto &list = ResamplerList();
    const auto id = static_cast<int32_t>(list.size() + 1);
    list.push_back({id, name, func});
    return id;
}

// Returns a copy of the function, so the caller runs it without holding the lock. An unknown id
// gives null.
TResamplerFunction GetResampler(int32_t id) {
    std::shared_lock lock(ResamplerMutex());
    const auto &list = ResamplerList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->id == id)
            return it->func;
    return nullptr;
}

// Searches from the back, so when a name was registered twice the later entry wins. The match is
// exact, letter case included.
int32_t GetResamplerIdByName(const std::string &name) {
    std::shared_lock lock(ResamplerMutex());
    const auto &list = ResamplerList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->name == name)
            return it->id;
    return 0;
}

int32_t ResamplerCount() {
    std::shared_lock lock(ResamplerMutex());
    return static_cast<int32_t>(ResamplerList().size());
}

// New images read this in their constructors, so a changed default does not reach images that
// already exist.
int32_t DefaultResampler() {
    if (const int32_t id = gDefaultResamplerOverride.load(); id > 0)
        return id;
    const int32_t id = GetResamplerIdByName("Bilinear");
    return id > 0 ? id : kBilinearResamplerId;
}

// The id is stored without a look in the registry. Zero or a negative value drops the override.
void SetDefaultResampler(int32_t id) {
    gDefaultResamplerOverride = id;
}

void SetTransformImageProc(TTransformImageProc proc) {
    gTransformImageProc = proc;
}
TTransformImageProc GetTransformImageProc() {
    return gTransformImageProc.load();
}

// ---------------------------------------------------------------------------
// TPictura: construction and size.
// ---------------------------------------------------------------------------

namespace {
const char *const kTooLarge = "Pictura error: the image is too large.";
const char *const kSizeMismatch =
    "Pictura error: the specified pixels array and the size does not match.";

/// RAII for BlockNotify / UnblockNotify, so an error cannot leave the image
/// blocked.
class TNotifyBlocker {
public:
    explicit TNotifyBlocker(TPictura &img) : fImg(img) { fImg.BlockNotify(); }
    ~TNotifyBlocker() { fImg.UnblockNotify(); }
    TNotifyBlocker(const TNotifyBlocker &) = delete;
    TNotifyBlocker &operator=(const TNotifyBlocker &) = delete;

private:
    TPictura &fImg;
};

// Groups changes the way TNotifyBlocker does, but its end is not silent: closing the outermost
// scope runs DoChange, while a blocker leaves the notification to the code that created it.
class TUpdateScope {
public:
    explicit TUpdateScope(TPictura &img) : fImg(img) { fImg.BeginUpdate(); }
    ~TUpdateScope() { fImg.EndUpdate(); }
    TUpdateScope(const TUpdateScope &) = delete;
    TUpdateScope &operator=(const TUpdateScope &) = delete;

private:
    TPictura &fImg;
};
} // namespace

TPictura::TPictura(int32_t width, int32_t height) : fResampler(DefaultResampler()) {
    // The size limit of SetSize holds here too, so that no path allocates
    // an unbounded array.
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        throw EVexaError(kTooLarge);
    // A negative side counts as zero and gives an empty image. The product is formed in size_t so
    // that it cannot overflow 32 bits.
    fWidth = std::max(0, width);
    fHeight = std::max(0, height);
    fPixels.assign(static_cast<size_t>(fWidth) * static_cast<size_t>(fHeight), 0);
}

// The default resampler is only a starting value; Assign replaces it with the source's along with
// the other settings.
TPictura::TPictura(const TPictura &src) : fResampler(DefaultResampler()) {
    Assign(&src);
}

// Copies just the part of srcRec that lies inside the source, so the new image can be smaller than
// the rectangle asked for, and is empty when the two do not meet.
TPictura::TPictura(const TPictura &src, const TRect &srcRec) : fResampler(DefaultResampler()) {
    fAntiAliased = src.fAntiAliased;
    fCoverageRule = src.fCoverageRule;
    fResampler = src.fResampler;
    const TRect r = IntersectRect(srcRec, src.GetBounds());
    if (r.IsEmpty())
        return;
    fWidth = r.Width();
    fHeight = r.Height();
    fPixels.resize(static_cast<size_t>(fWidth) * fHeight);
    for (int32_t y = 0; y < fHeight; ++y)
        std::memcpy(PixelRow(y), src.PixelRow(r.Top + y) + r.Left, sizeof(TColor32) * fWidth);
}

// Takes over the array without copying when the caller moves it in. Its length must equal width
// times height after negative sides are raised to zero, else the constructor throws.
TPictura::TPictura(TArrayOfColor32 pixels, int32_t width, int32_t height)
    : fResampler(DefaultResampler()) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw EVexaError(kSizeMismatch);
    fWidth = width;
    fHeight = height;
    fPixels = std::move(pixels);
}

// Sets `pixels` to `count` copies of `color` and keeps the old buffer only while that is not
// wasteful: it must be large enough and hold at most twice the need or 4194304 pixels, whichever
// is more. For 3 million pixels a buffer of 5 million is kept and one of 10 million is replaced. A
// count of 0 releases the buffer.
void AssignPixels(TArrayOfColor32 &pixels, size_t count, TColor32 color) {
    constexpr size_t kKeptPixels = size_t(4) << 20;
    if (count <= pixels.capacity() && pixels.capacity() <= std::max(2 * count, kKeptPixels) &&
        count > 0)
        pixels.assign(count, color);
    else
        TArrayOfColor32(count, color).swap(pixels);
}

// The old pixels are not preserved; all of them become `color`. Use Crop to change the size and
// keep the content.
void TPictura::SetSize(int32_t newWidth, int32_t newHeight, TColor32 color) {
    if (newWidth > kMaxPictureSide || newHeight > kMaxPictureSide)
        throw EVexaError(kTooLarge);
    fWidth = std::max(0, newWidth);
    fHeight = std::max(0, newHeight);
    AssignPixels(fPixels, static_cast<size_t>(fWidth) * static_cast<size_t>(fHeight), color);
    fIsPremultiplied = false;
    // Needed beside DoResize, which returns early during an update and, when an OnResize handler
    // is set, calls only that handler. The same pairing recurs after other size changes.
    ResetColorCount();
    DoResize();
}

// Swaps the buffer out, so the caller gets the pixels without a copy and the image is left empty
// but usable.
TArrayOfColor32 TPictura::TakePixels() {
    TArrayOfColor32 pixels;
    pixels.swap(fPixels);
    fWidth = 0;
    fHeight = 0;
    fIsPremultiplied = false;
    ResetColorCount();
    DoResize();
    return pixels;
}

// Takes the array for its capacity, not its content: clear() keeps the allocation, which lets a
// following SetSize fill it through AssignPixels without allocating.
void TPictura::ReuseStorage(TArrayOfColor32 &&storage) {
    fPixels = std::move(storage);
    fPixels.clear();
    fWidth = 0;
    fHeight = 0;
    fIsPremultiplied = false;
    ResetColorCount();
    DoResize();
}

void TPictura::Resize(int32_t newWidth, int32_t newHeight) {
    ResizeTo(*this, newWidth, newHeight);
}

// Column i reads source column i * fWidth / newWidth, rounded down; from 4 to 6 columns that is 0,
// 0, 1, 2, 2, 3. The last index is always below the source size. The new sides must be positive
// and the source not empty, which ResizeTo checks. It notifies nobody; that too is left to
// ResizeTo.
void TPictura::NearestNeighborResize(TPictura &target, int32_t newWidth, int32_t newHeight) const {
    TArrayOfColor32 tmp(static_cast<size_t>(newWidth) * newHeight);
    std::vector<int32_t> cols(newWidth);
    for (int32_t i = 0; i < newWidth; ++i)
        cols[i] = static_cast<int32_t>(static_cast<int64_t>(i) * fWidth / newWidth);
    TColor32 *d = tmp.data();
    for (int32_t j = 0; j < newHeight; ++j) {
        const auto sr = static_cast<int32_t>(static_cast<int64_t>(j) * fHeight / newHeight);
        const TColor32 *s = PixelRow(sr);
        for (int32_t i = 0; i < newWidth; ++i)
            *d++ = s[cols[i]];
    }
    // The target may be this image, so it is written only after the last source pixel was read.
    target.fPixels = std::move(tmp);
    target.fWidth = newWidth;
    target.fHeight = newHeight;
}

// A side of zero or less empties the target, and an empty source gives a blank target of the new
// size. With equal sizes the pixels are copied as they are, or nothing happens when the target is
// this image.
void TPictura::ResizeTo(TPictura &targetImg, int32_t newWidth, int32_t newHeight) {
    if (newWidth <= 0 || newHeight <= 0) {
        targetImg.SetSize(0, 0);
        return;
    }
    if (newWidth > kMaxPictureSide || newHeight > kMaxPictureSide)
        throw EVexaError(kTooLarge);
    if (newWidth != fWidth || newHeight != fHeight) {
        if (IsEmpty()) {
            targetImg.SetSize(newWidth, newHeight);
            return;
        }
        {
            // Keeps the target quiet while its pixels and size are being replaced; the single
            // DoResize after the block reports the finished state.
            TNotifyBlocker block(targetImg);
            const TTransformImageProc proc = GetTransformImageProc();
            // The target's resampler decides, not the source's. The test is by order of ids: the
            // nearest-neighbour id and those below it take the simple path, as does every resize
            // while no transform procedure is set.
            if (targetImg.fResampler > NearestNeighborId() && proc) {
                TMatrixD mat = IdentityMat;
                MatScale(mat, static_cast<double>(newWidth) / fWidth,
                         static_cast<double>(newHeight) / fHeight);
                TPoint offset;
                proc(*this, targetImg, mat, offset, false);
            } else {
                NearestNeighborResize(targetImg, newWidth, newHeight);
            }
        }
        targetImg.ResetColorCount();
        targetImg.DoResize();
    } else if (&targetImg != this) {
        targetImg.Assign(this);
    }
}

void TPictura::Scale(double s) {
    Scale(s, s);
}

// Factors of zero or less leave the image as it is rather than emptying it.
void TPictura::Scale(double sx, double sy) {
    if (sx <= 0 || sy <= 0)
        return;
    Resize(Round(sx * fWidth), Round(sy * fHeight));
}

void TPictura::ScaleTo(TPictura &targetImg, double s) {
    ScaleTo(targetImg, s, s);
}

void TPictura::ScaleTo(TPictura &targetImg, double sx, double sy) {
    if (sx <= 0 || sy <= 0)
        return;
    ResizeTo(targetImg, Round(sx * fWidth), Round(sy * fHeight));
}

// The smaller ratio is used for both axes, so the whole image fits and keeps its proportions: 200
// x 100 into 100 x 100 scales by 0.5 to 100 x 50. Smaller images are enlarged.
void TPictura::ScaleToFit(int32_t width, int32_t height) {
    if (IsEmpty() || width < 2 || height < 2)
        return;
    Scale(std::min(static_cast<double>(width) / fWidth, static_cast<double>(height) / fHeight));
}

// Like ScaleToFit, but the result has exactly the given size, with transparent borders where the
// proportions differ. 200 x 100 into 100 x 100 becomes 100 x 50 and is placed 25 rows down.
void TPictura::ScaleToFitCentered(int32_t width, int32_t height) {
    if (IsEmpty() || width <= 0 || height <= 0 || (width == fWidth && height == fHeight))
        return;
    const double sx = static_cast<double>(width) / fWidth;
    const double sy = static_cast<double>(height) / fHeight;
    {
        TNotifyBlocker block(*this);
        Scale(std::min(sx, sy));
        if (fWidth != width || fHeight != height) {
            // SetSize wipes the pixels, so the scaled picture is saved first and then copied back
            // into the middle.
            const TPictura tmp(*this);
            SetSize(width, height);
            TRect dst = tmp.GetBounds();
            const int32_t dx = (width - tmp.Width()) / 2;
            const int32_t dy = (height - tmp.Height()) / 2;
            dst.Left += dx;
            dst.Right += dx;
            dst.Top += dy;
            dst.Bottom += dy;
            Copy(tmp, tmp.GetBounds(), dst);
        }
    }
    // Scale, SetSize and Copy were all silenced by the blocker, so this is the one notification of
    // the operation.
    DoResize();
}

void TPictura::ScaleToFitCentered(const TRect &rect) {
    ScaleToFitCentered(rect.Width(), rect.Height());
}

// The rectangle may reach outside the image; the parts without source pixels stay transparent.
// With rec.Left = -10 the old column 0 lands in column 10.
void TPictura::Crop(const TRect &rec) {
    const int32_t w = std::max(0, rec.Width());
    const int32_t h = std::max(0, rec.Height());
    if (w == fWidth && h == fHeight)
        return;
    if (w > kMaxPictureSide || h > kMaxPictureSide)
        throw EVexaError(kTooLarge);
    TArrayOfColor32 tmp(static_cast<size_t>(w) * h, 0);
    const TRect r = IntersectRect(rec, GetBounds());
    if (!r.IsEmpty() && w > 0 && h > 0)
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::memcpy(tmp.data() + static_cast<size_t>(y - rec.Top) * w + (r.Left - rec.Left),
                        PixelRow(y) + r.Left, sizeof(TColor32) * r.Width());
    if (w == 0 || h == 0)
        tmp.clear();
    fPixels = std::move(tmp);
    fWidth = w;
    fHeight = h;
    ResetColorCount();
    DoResize();
}

// ---------------------------------------------------------------------------
// Pixel access and queries.
// ---------------------------------------------------------------------------

TColor32 TPictura::GetPixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || fPixels.empty())
        return 0;
    return fPixels[static_cast<size_t>(y) * fWidth + x];
}

// Coordinates outside the image are ignored. No notification is raised here, so that loops stay
// cheap; a BeginUpdate and EndUpdate pair around them sends one.
void TPictura::SetPixel(int32_t x, int32_t y, TColor32 color) {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || fPixels.empty())
        return;
    fPixels[static_cast<size_t>(y) * fWidth + x] = color;
}

// Looks at alpha only, so coloured but fully transparent pixels count as blank, and an empty image
// is blank.
bool TPictura::IsBlank() const {
    for (TColor32 c : fPixels)
        if (c >> 24)
            return false;
    return true;
}

// The threshold is half opacity: a pixel of alpha 200 does not count as transparent, one of 127
// does. An empty image reports true.
bool TPictura::HasTransparency() const {
    if (fPixels.empty())
        return true;
    for (TColor32 c : fPixels)
        if ((c >> 24) < 128)
            return true;
    return false;
}

// Counts distinct RGB values among pixels with alpha above 128, marking each in a table of 16 MB
// with one byte per possible colour. The result is cached, but a count of 0 is not taken as
// cached, so such an image is scanned again at each call.
int32_t TPictura::ColorCount() {
    if (fColorCount > 0)
        return fColorCount;
    std::vector<uint8_t> seen(16777216, 0);
    int32_t count = 0;
    for (TColor32 c : fPixels) {
        if ((c >> 24) <= 128)
            continue;
        uint8_t &s = seen[c & 0xFFFFFF];
        if (!s) {
            s = 1;
            ++count;
        }
    }
    fColorCount = count;
    return count;
}

// ---------------------------------------------------------------------------
// Copying.
// ---------------------------------------------------------------------------

void TPictura::Assign(const TPictura *src) {
    if (src)
        src->AssignTo(this);
}

void TPictura::AssignTo(TPictura *dst) const {
    if (!dst || dst == this)
        return;
    {
        TUpdateScope update(*dst);
        dst->AssignSettings(*this);
        try {
            dst->fPixels = fPixels;
            dst->fWidth = fWidth;
            dst->fHeight = fHeight;
            dst->DoResize();
        } catch (...) {
            // A copy that fails leaves the destination empty.
            TArrayOfColor32().swap(dst->fPixels);
            dst->fWidth = 0;
            dst->fHeight = 0;
        }
    }
    // Set after the scope has closed, because closing it can run DoChange, which discards the
    // count.
    dst->fColorCount = fColorCount;
}

// Copies the settings without the pixels, the premultiplied flag included, so a caller that does
// not also copy matching pixels must keep that flag true to its own.
void TPictura::AssignSettings(const TPictura &src) {
    TUpdateScope update(*this);
    fResampler = src.fResampler;
    fIsPremultiplied = src.fIsPremultiplied;
    fAntiAliased = src.fAntiAliased;
    fCoverageRule = src.fCoverageRule;
    ResetColorCount();
}

void TPictura::AssignPixelArray(TArrayOfColor32 src, int32_t width, int32_t height,
                                bool /*forceCopy*/) {
    // `src` is taken by value: the caller chooses between a copy and a move,
    // which is forceCopy versus sharing.
    width = std::max(0, width);
    height = std::max(0, height);
    // Both checks come before any member changes, so a rejected array leaves the image as it was.
    if (src.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw EVexaError(kSizeMismatch);
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        throw EVexaError(kTooLarge);
    const bool resized = width != fWidth || height != fHeight;
    {
        TUpdateScope update(*this);
        fWidth = width;
        fHeight = height;
        fPixels = std::move(src);
        ResetColorCount();
    }
    if (resized)
        DoResize();
}

bool TPictura::Copy(const TPictura &src, TRect srcRec, TRect dstRec) {
    return CopyInternal(src, srcRec, dstRec, nullptr, nullptr);
}

bool TPictura::CopyBlend(const TPictura &src, TRect srcRec, TRect dstRec,
                         TBlendFunction blendFunc) {
    return CopyInternal(src, srcRec, dstRec, blendFunc, nullptr);
}

bool TPictura::CopyBlend(const TPictura &src, TRect srcRec, TRect dstRec,
                         TBlendLineFunction blendLineFunc) {
    return CopyInternal(src, srcRec, dstRec, nullptr, blendLineFunc);
}

namespace {
/// Keeps the origin, scales the size (rounded).
void ScaleRectSize(TRect &r, double sx, double sy) {
    r.Right = r.Left + Round(r.Width() * sx);
    r.Bottom = r.Top + Round(r.Height() * sy);
}
void TranslateRect(TRect &r, int32_t dx, int32_t dy) {
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
}
// Rectangles that only share an edge do not overlap, since right and bottom are exclusive.
bool RectsOverlap(const TRect &a, const TRect &b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}
} // namespace

// Serves all the copy forms: it scales when the sizes differ, clips both rectangles, then copies
// or blends. Recursion handles two cases, scaling and overlap within one image, each by going on
// with a temporary image as the source. False means that nothing was written.
bool TPictura::CopyInternal(const TPictura &src, TRect srcRec, TRect dstRec,
                            TBlendFunction blendFunc, TBlendLineFunction blendLineFunc) {
    if (srcRec.IsEmpty() || dstRec.IsEmpty())
        return false;
    const int32_t srcW = srcRec.Width(), srcH = srcRec.Height();
    const int32_t dstW = dstRec.Width(), dstH = dstRec.Height();
    // A difference of one pixel is taken as rounding and not as scaling, so 100 columns into 101
    // are copied unscaled and the smaller width decides how many are written.
    const double sx = std::abs(dstW - srcW) > 1 ? static_cast<double>(dstW) / srcW : 1.0;
    const double sy = std::abs(dstH - srcH) > 1 ? static_cast<double>(dstH) / srcH : 1.0;

    TRect srcClipped = IntersectRect(srcRec, src.GetBounds());
    if (srcClipped != srcRec) {
        if (srcClipped.IsEmpty())
            return false;
        ScaleRectSize(dstRec, static_cast<double>(srcClipped.Width()) / srcW,
                      static_cast<double>(srcClipped.Height()) / srcH);
        TranslateRect(dstRec, srcClipped.Left - srcRec.Left, srcClipped.Top - srcRec.Top);
    }

    if (sx != 1.0 || sy != 1.0) {
        TPictura tmp;
        // ResizeTo follows the target's resampler, so the temporary must first receive the
        // source's settings.
        tmp.AssignSettings(src);
        // ScaleTo is not const because its target may be the image itself; here the target is the
        // temporary. The entire source is resampled, not just the rectangle, which is costly for a
        // small part of a large image.
        const_cast<TPictura &>(src).ScaleTo(tmp, sx, sy);
        ScaleRectSize(srcClipped, sx, sy);
        // The scaled rectangle keeps its origin.
        return CopyInternal(tmp, srcClipped, dstRec, blendFunc, blendLineFunc);
    }

    const TRect dstClipped = IntersectRect(dstRec, GetBounds());
    if (dstClipped.IsEmpty())
        return false;
    if (dstClipped != dstRec) {
        // What the destination loses at its edges is taken from the source too. A destination 100
        // wide at -30 keeps 70 columns from 0, so the source narrows to 70 and moves 30 to the
        // right.
        ScaleRectSize(srcClipped, static_cast<double>(dstClipped.Width()) / dstRec.Width(),
                      static_cast<double>(dstClipped.Height()) / dstRec.Height());
        TranslateRect(srcClipped, dstClipped.Left - dstRec.Left, dstClipped.Top - dstRec.Top);
    }

    // Copying row by row inside one image could read pixels that were already overwritten, so an
    // overlapping source area is saved first. The temporary is a different image, so this branch
    // is not entered a second time.
    if (&src == this && RectsOverlap(srcClipped, dstClipped)) {
        const TPictura tmp(src, srcClipped);
        return CopyInternal(tmp, tmp.GetBounds(), dstClipped, blendFunc, blendLineFunc);
    }

    // Moving the source rectangle may have pushed it past the source bounds.
    srcClipped = IntersectRect(srcClipped, src.GetBounds());
    const int32_t w = std::min(srcClipped.Width(), dstClipped.Width());
    const int32_t h = std::min(srcClipped.Height(), dstClipped.Height());
    if (w <= 0 || h <= 0)
        return false;

    // When the copied width equals both image widths, the rows lie one after another in both
    // arrays and the whole block can be handled as a single run of w * h pixels.
    const bool fullWidth = w == fWidth && w == src.fWidth;
    if (blendLineFunc && fullWidth) {
        blendLineFunc(PixelRow(dstClipped.Top), src.PixelRow(srcClipped.Top), w * h);
    } else if (!blendFunc && !blendLineFunc && fullWidth) {
        std::memmove(PixelRow(dstClipped.Top), src.PixelRow(srcClipped.Top),
                     sizeof(TColor32) * static_cast<size_t>(w) * h);
    } else {
        for (int32_t j = 0; j < h; ++j) {
            TColor32 *d = PixelRow(dstClipped.Top + j) + dstClipped.Left;
            const TColor32 *s = src.PixelRow(srcClipped.Top + j) + srcClipped.Left;
            // The line function takes precedence over the pixel function; with neither, the pixels
            // are copied as they are, alpha included.
            if (blendLineFunc)
                blendLineFunc(d, s, w);
            else if (blendFunc)
                for (int32_t i = 0; i < w; ++i)
                    d[i] = blendFunc(d[i], s[i]);
            else
                std::memmove(d, s, sizeof(TColor32) * w);
        }
    }
    DoChange();
    return true;
}

// ---------------------------------------------------------------------------
// Pixel operations.
// ---------------------------------------------------------------------------

void TPictura::Clear(TColor32 color) {
    // The flag is reset even for an empty image, before the early return.
    fIsPremultiplied = false;
    if (IsEmpty())
        return;
    if (color == 0)
        std::memset(fPixels.data(), 0, fPixels.size() * sizeof(TColor32));
    else
        std::fill(fPixels.begin(), fPixels.end(), color);
    DoChange();
}

void TPictura::Clear(const TRect &rec, TColor32 color) {
    FillRect(rec, color);
}

void TPictura::FillRect(const TRect &rec, TColor32 color) {
    const TRect r = IntersectRect(rec, GetBounds());
    if (r.IsEmpty())
        return;
    // Full rows lie next to each other in memory, so clearing them to zero takes one memset for
    // the whole band.
    if (r.Width() == fWidth && color == 0) {
        std::memset(PixelRow(r.Top), 0,
                    sizeof(TColor32) * static_cast<size_t>(fWidth) * r.Height());
    } else {
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            TColor32 *p = PixelRow(y);
            std::fill(p + r.Left, p + r.Right, color);
        }
    }
    DoChange();
}

void TPictura::SetBackgroundColor(TColor32 bgColor) {
    // The alpha is forced to 255 because BlendOverOpaque hands the background back unchanged for
    // transparent pixels; this way the image ends up fully opaque.
    bgColor |= 0xFF000000;
    for (auto &c : fPixels)
        c = BlendOverOpaque(bgColor, c);
    DoChange();
}

void TPictura::PreMultiply() {
    // The flag prevents a second multiplication, which would darken the image: at alpha 128 a
    // channel of 200 becomes 100, and a second pass would make it 50.
    if (fIsPremultiplied || IsEmpty())
        return;
    fIsPremultiplied = true;
    PremultiplyPixels(fPixels.data(), fPixels.data(), static_cast<int32_t>(fPixels.size()));
}

// Recolours each visible pixel and keeps its alpha, while fully transparent pixels are set to 0.
// The form with a rectangle differs: it writes the colour into transparent pixels as well.
void TPictura::SetRGB(TColor32 rgbColor) {
    const TColor32 rgb = rgbColor & 0xFFFFFF;
    for (auto &c : fPixels)
        c = (c >> 24) ? ((c & 0xFF000000) | rgb) : 0;
    DoChange();
}

void TPictura::SetRGB(TColor32 rgbColor, const TRect &rec) {
    const TRect r = IntersectRect(rec, GetBounds());
    if (r.IsEmpty())
        return;
    const TColor32 rgb = rgbColor & 0xFFFFFF;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        TColor32 *p = PixelRow(y);
        for (int32_t x = r.Left; x < r.Right; ++x)
            p[x] = (p[x] & 0xFF000000) | rgb;
    }
    DoChange();
}

// Every pixel gets this alpha, so formerly transparent pixels show whatever colour they still
// carry.
void TPictura::SetAlpha(uint8_t alpha) {
    const TColor32 a = uint32_t(alpha) << 24;
    for (auto &c : fPixels)
        c = (c & 0xFFFFFF) | a;
    DoChange();
}

// Multiplies each alpha by opacity / 255, so 128 at opacity 128 becomes 64. Repeated calls
// compound.
void TPictura::ReduceOpacity(uint8_t opacity) {
    if (opacity == 255)
        return;
    const uint8_t *m = ByteMulTable[opacity];
    for (auto &c : fPixels) {
        const uint32_t a = c >> 24;
        if (a)
            c = uint32_t(m[a]) << 24 | (c & 0xFFFFFF);
    }
    DoChange();
}

void TPictura::ReduceOpacity(uint8_t opacity, TRect rec) {
    if (opacity == 255)
        return;
    rec = IntersectRect(rec, GetBounds());
    if (rec.IsEmpty())
        return;
    const uint8_t *m = ByteMulTable[opacity];
    for (int32_t y = rec.Top; y < rec.Bottom; ++y) {
        TColor32 *p = PixelRow(y);
        for (int32_t x = rec.Left; x < rec.Right; ++x) {
            const uint32_t a = p[x] >> 24;
            if (a)
                p[x] = uint32_t(m[a]) << 24 | (p[x] & 0xFFFFFF);
        }
    }
    DoChange();
}

// Factors above 1 raise the opacity, and the clamp holds it within a byte.
void TPictura::ScaleAlpha(double scale) {
    for (auto &c : fPixels)
        c = uint32_t(ClampToByte(scale * (c >> 24))) << 24 | (c & 0xFFFFFF);
    DoChange();
}

void TPictura::InvertColors() {
    for (auto &c : fPixels)
        c ^= 0x00FFFFFF;
    DoChange();
}

void TPictura::InvertAlphas() {
    for (auto &c : fPixels)
        c ^= 0xFF000000;
    DoChange();
}

// Despite its name, the amount is a fraction: 0.5 blends halfway and 1 or more gives full grey. It
// is ignored in the saturation mode. Pure red has a weighted sum of 54, which is the grey in
// linear mode, while the other mode passes it through the sRGB curve and gets 127.
void TPictura::Grayscale(TGrayscaleMode mode, double linearAmountPercentage) {
    if (mode == gsmSaturation) {
        AdjustSaturation(-100);
        return;
    }
    const double amount = linearAmountPercentage;
    if (amount <= 0 || IsEmpty())
        return;
    TColor32 lastIn = 0, lastOut = 0;
    bool haveLast = false;
    for (auto &c : fPixels) {
        // Black is its own grey, so it is skipped whatever its alpha.
        if ((c & 0xFFFFFF) == 0)
            continue;
        // Neighbouring pixels are often equal, so the last result is reused. The flag is needed
        // because lastIn starts as 0, which is also a possible pixel value.
        if (haveLast && c == lastIn) {
            c = lastOut;
            continue;
        }
        const double Y = 0.2126 * R8(c) + 0.7152 * G8(c) + 0.0722 * B8(c);
        double gray;
        if (mode == gsmLinear) {
            gray = ClampToByte(Y);
        } else if (Y <= 0.798354) {
            // sRGB transfer function: linear segment, then the power curve.
            gray = ClampToByte(Y * 12.92);
        } else {
            gray = ClampToByte(255.0 * (1.055 * std::pow(Y / 255.0, 1 / 2.4) - 0.055));
        }
        TColor32 out;
        if (amount < 1) {
            auto mix = [&](uint32_t ch) {
                return uint32_t(ClampToByte(amount * gray + (1 - amount) * ch));
            };
            out = (c & 0xFF000000) | mix(R8(c)) << 16 | mix(G8(c)) << 8 | mix(B8(c));
        } else {
            const auto g = static_cast<uint32_t>(gray);
            out = (c & 0xFF000000) | g << 16 | g << 8 | g;
        }
        lastIn = c;
        lastOut = out;
        haveLast = true;
        c = out;
    }
    DoChange();
}

// The percentage wraps round the colour circle: 20 and -80 both shift the hue by 51 of 255 steps.
// Greys keep their colour, as their saturation of 0 makes the hue irrelevant.
void TPictura::AdjustHue(int32_t percent) {
    int32_t p = percent % 100;
    if (p < 0)
        p += 100;
    const int32_t shift = Round(p * 255 / 100.0);
    if (shift == 0 || IsEmpty())
        return;
    TColor32 lastIn = 0, lastOut = 0;
    bool haveLast = false;
    for (auto &c : fPixels) {
        if (haveLast && c == lastIn) {
            c = lastOut;
            continue;
        }
        THsl hsl = RgbToHsl(c);
        hsl.hue = static_cast<uint8_t>((hsl.hue + shift) % 255);
        lastIn = c;
        lastOut = HslToRgb(hsl);
        haveLast = true;
        c = lastOut;
    }
    DoChange();
}

namespace {
enum class THslChannel { lum, sat };

// Changes one channel through a table built once for all 256 values, then converts each pixel to
// HSL and back. The remainder keeps the percentage between -100 and 100, so 150 acts as 49.
void AdjustHslChannel(TArrayOfColor32 &pixels, int32_t percent, THslChannel channel) {
    const double x = (percent % 101) / 100.0;
    uint8_t map[256];
    for (int v = 0; v < 256; ++v)
        map[v] = ClampToByte(x <= 0 ? v + x * v : v + x * (255 - v));
    TColor32 lastIn = 0, lastOut = 0;
    bool haveLast = false;
    for (auto &c : pixels) {
        // Black is left out, so it remains black even when the luminance is raised.
        if ((c & 0xFFFFFF) == 0)
            continue;
        if (haveLast && c == lastIn) {
            c = lastOut;
            continue;
        }
        THsl hsl = RgbToHsl(c);
        if (channel == THslChannel::lum)
            hsl.lum = map[hsl.lum];
        else
            hsl.sat = map[hsl.sat];
        lastIn = c;
        lastOut = HslToRgb(hsl);
        haveLast = true;
        c = lastOut;
    }
}
} // namespace

void TPictura::AdjustLuminance(int32_t percent) {
    // Multiples of 101 have a remainder of 0 and would change nothing but the rounding of the HSL
    // round trip, so they return without a notification.
    if (percent % 101 == 0 || IsEmpty())
        return;
    AdjustHslChannel(fPixels, percent, THslChannel::lum);
    DoChange();
}

void TPictura::AdjustSaturation(int32_t percent) {
    if (percent % 101 == 0 || IsEmpty())
        return;
    AdjustHslChannel(fPixels, percent, THslChannel::sat);
    DoChange();
}

// Each pixel becomes maskFg when the comparison accepts it and maskBg otherwise. CompareRGB is the
// default, so pixels below half opacity then go to maskBg.
void TPictura::ConvertToBoolMask(TColor32 reference, int32_t tolerance, TCompareFunction colorFunc,
                                 TColor32 maskBg, TColor32 maskFg) {
    if (IsEmpty())
        return;
    if (!colorFunc)
        colorFunc = CompareRGB;
    for (auto &c : fPixels)
        c = colorFunc(reference, c, tolerance) ? maskFg : maskBg;
    DoChange();
}

// The comparison's result becomes the alpha and the colour is set to black. By default that is
// CompareAlpha, which ignores the reference and keeps the existing alpha.
void TPictura::ConvertToAlphaMask(TColor32 reference, TCompareFunctionEx colorFunc) {
    if (IsEmpty())
        return;
    if (!colorFunc)
        colorFunc = CompareAlpha;
    for (auto &c : fPixels)
        c = uint32_t(colorFunc(reference, c)) << 24;
    DoChange();
}

void TPictura::FlipVertical() {
    if (IsEmpty())
        return;
    // Rows are exchanged from both ends inward, so the middle row of an odd height stays where it
    // is.
    for (int32_t top = 0, bot = fHeight - 1; top < bot; ++top, --bot)
        std::swap_ranges(PixelRow(top), PixelRow(top) + fWidth, PixelRow(bot));
    DoChange();
}

void TPictura::FlipHorizontal() {
    if (IsEmpty())
        return;
    for (int32_t y = 0; y < fHeight; ++y)
        std::reverse(PixelRow(y), PixelRow(y) + fWidth);
    DoChange();
}

// Reversing the whole array mirrors rows and columns together, which is a half turn. No
// notification is sent; Rotate does that.
void TPictura::Rotate180() {
    std::reverse(fPixels.begin(), fPixels.end());
}

void TPictura::RotateQuarter(bool clockwise) {
    // A positive angle turns +x toward +y, clockwise on the screen.
    const int32_t w = fWidth, h = fHeight;
    TArrayOfColor32 tmp(fPixels.size());
    for (int32_t y = 0; y < h; ++y) {
        const TColor32 *s = PixelRow(y);
        for (int32_t x = 0; x < w; ++x) {
            // Destination is h wide and w high.
            const int32_t nx = clockwise ? h - 1 - y : y;
            const int32_t ny = clockwise ? x : w - 1 - x;
            tmp[static_cast<size_t>(ny) * h + nx] = s[x];
        }
    }
    // Width and height trade places together with the new array. The colour count and the
    // notification are left to Rotate.
    fPixels = std::move(tmp);
    fWidth = h;
    fHeight = w;
}

// Without a transform procedure the image stays unchanged and nobody is notified. The image is
// both source and target of the call, and the returned offset is not used.
void TPictura::TransformSelf(const TMatrixD &matrix) {
    const TTransformImageProc proc = GetTransformImageProc();
    if (!proc)
        return;
    TPoint offset;
    {
        TNotifyBlocker block(*this);
        proc(*this, *this, matrix, offset, false);
    }
    ResetColorCount();
    DoResize();
}

void TPictura::Rotate(double angleRads) {
    SnapAngle(angleRads, 0.008726646259971648);
    if (angleRads == 0 || IsEmpty())
        return;
    // Half and quarter turns only move pixels, so they lose nothing and need no transform
    // procedure; other angles are resampled around the image's midpoint.
    if (angleRads == kPi) {
        Rotate180();
        DoChange();
    } else if (angleRads == kPi / 2 || angleRads == -kPi / 2) {
        RotateQuarter(angleRads > 0);
        ResetColorCount();
        DoResize();
    } else {
        TMatrixD mat = IdentityMat;
        MatRotate(mat, MidPoint(), angleRads);
        TransformSelf(mat);
    }
}

// Turns the content of a rectangle about its centre and keeps the result within that rectangle.
// The area is first filled with eraseColor, which shows wherever the turned picture does not cover
// it.
void TPictura::RotateRect(const TRect &rec, double angleRads, TColor32 eraseColor) {
    const int32_t recW = rec.Width(), recH = rec.Height();
    if (recW <= 0 || recH <= 0)
        return;
    TPictura tmp(*this, rec);
    tmp.Rotate(angleRads);
    TRect rec2;
    // Centres a window of the old size on the turned picture; negative offsets are allowed, as
    // CopyInternal clips them. An area of 100 x 40 after a quarter turn is 40 x 100, so Left is
    // -30 and Top is 30, and the visible 40 columns land 30 columns into the rectangle.
    rec2.Left = (tmp.Width() - recW) / 2;
    rec2.Top = (tmp.Height() - recH) / 2;
    rec2.Right = rec2.Left + recW;
    rec2.Bottom = rec2.Top + recH;
    {
        TNotifyBlocker block(*this);
        FillRect(rec, eraseColor);
        CopyBlend(tmp, rec2, rec, BlendOver);
    }
    DoChange(); // one notification for the whole operation
}

// Both factors are limited to the range from -2 to 2, which bounds how far the result can grow.
void TPictura::Skew(double dx, double dy) {
    if (dx == 0 && dy == 0)
        return;
    dx = std::clamp(dx, -2.0, 2.0);
    dy = std::clamp(dy, -2.0, 2.0);
    TMatrixD mat = IdentityMat;
    mat[1][0] = dx;
    mat[0][1] = dy;
    TransformSelf(mat);
}

// Any alpha above 0 counts, not just full opacity. Right and bottom are exclusive, so a single
// visible pixel at (3, 5) gives {3, 5, 4, 6}; with no visible pixel the result is a default
// rectangle.
TRect TPictura::GetOpaqueBounds() const {
    // The start values are inverted, so the first visible pixel sets all four edges, and r stays
    // -1 when there is none.
    int32_t l = fWidth, t = fHeight, r = -1, b = -1;
    for (int32_t y = 0; y < fHeight; ++y) {
        const TColor32 *p = PixelRow(y);
        for (int32_t x = 0; x < fWidth; ++x) {
            if (!(p[x] >> 24))
                continue;
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            // Rows are visited from top to bottom, so the latest row with a visible pixel is the
            // lowest and needs no comparison.
            b = y;
        }
    }
    if (r < 0)
        return {};
    return {l, t, r + 1, b + 1};
}

void TPictura::CropTransparentPixels() {
    const TRect r = GetOpaqueBounds();
    if (r.IsEmpty())
        SetSize(0, 0);
    else
        Crop(r);
}

// ---------------------------------------------------------------------------
// Notifications.
// ---------------------------------------------------------------------------

void TPictura::BeginUpdate() {
    if (fNotifyBlockCnt > 0)
        return;
    ++fUpdateCnt;
}

void TPictura::EndUpdate() {
    if (fNotifyBlockCnt > 0)
        return;
    --fUpdateCnt;
    // Only the outermost EndUpdate notifies, and it does so whether or not anything has changed.
    if (fUpdateCnt == 0)
        DoChange();
}

// Raises both counters: the update counter silences DoChange and DoResize, and the block counter
// makes nested BeginUpdate and EndUpdate calls do nothing, so none of them can notify early.
void TPictura::BlockNotify() {
    ++fNotifyBlockCnt;
    ++fUpdateCnt;
}

// Stays silent even when the counter returns to zero, so the code that blocked must call DoChange
// or DoResize itself afterwards. Each call needs its matching BlockNotify.
void TPictura::UnblockNotify() {
    --fNotifyBlockCnt;
    --fUpdateCnt;
}

// Also discards the cached colour count, but not during an update; there the EndUpdate that brings
// the counter to zero does it.
void TPictura::DoChange() {
    if (fUpdateCnt != 0)
        return;
    ResetColorCount();
    if (OnChange)
        OnChange(this);
}

// A size change is reported through OnResize alone when that is set, and OnChange is not called as
// well; without it the change goes out through DoChange.
void TPictura::DoResize() {
    if (fUpdateCnt != 0)
        return;
    if (OnResize)
        OnResize(this);
    else
        DoChange();
}

} // namespace vexa
