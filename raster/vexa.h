// Unit Vexa: the pixel image TPictura, the two byte blend tables,
// the pixel blend functions and the resampler registry.
#pragma once

#include "raster/vexa_types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "raster/vexa_limits.h"

namespace vexa {

// ---------------------------------------------------------------------------
// Small numeric helpers shared by the rasterizer, the images and the fonts.
// ---------------------------------------------------------------------------

/// Round to nearest, exact halves to the even neighbour (the engine's "round").
inline int32_t Round(double x) {
    // nearbyint honours the default rounding mode (nearest, ties to even).
    const double r = std::nearbyint(x);
    if (!(r > -2147483648.0))
        return r != r ? 0 : INT32_MIN;
    if (r >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

/// Truncation toward zero (0 for magnitudes below 1), as a plain conversion
/// for every value that fits an int32; values beyond that saturate instead of
/// wrapping (where a plain conversion is undefined), and NaN gives 0.
inline int32_t FastTrunc(double x) {
    if (x < 2147483648.0 && x > -2147483649.0)
        return static_cast<int32_t>(x);
    if (x != x)
        return 0;
    return x > 0 ? INT32_MAX : INT32_MIN;
}

/// x - m * FastTrunc(x / m).
inline double FloatMod(double x, double m) {
    return x - m * FastTrunc(x / m);
}

/// 0 for x <= 0, 255 for x >= 255, else round(x).
inline uint8_t ClampToByte(double x) {
    if (x <= 0)
        return 0;
    if (x >= 255)
        return 255;
    return static_cast<uint8_t>(Round(x));
}
inline uint8_t ClampToByte(int32_t x) {
    return x <= 0 ? 0 : (x >= 255 ? 255 : static_cast<uint8_t>(x));
}

/// a * b / c on a 64-bit product, halves rounded away from zero, saturated; -1 for c = 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// ---------------------------------------------------------------------------
// The byte tables. ByteMulTable[a][b] = round(a*b/255); ByteDivTable[a][b] =
// round(a*255/b) for a < b, else 255 (row and column 0 are 0). Both are laid
// out in one 128 KiB block, the division table directly after the
// multiplication table. They are constant-initialized, so they are usable from
// any static initializer.
// ---------------------------------------------------------------------------

struct TByteTables {
    uint8_t Mul[256][256];
    uint8_t Div[256][256];
};
extern const TByteTables ByteTables;
inline constexpr const uint8_t (&ByteMulTable)[256][256] = ByteTables.Mul;
inline constexpr const uint8_t (&ByteDivTable)[256][256] = ByteTables.Div;

// ---------------------------------------------------------------------------
// Pixel types and blend functions.
// ---------------------------------------------------------------------------

using PColor32 = TColor32 *;
using PARGB = TARGB *;

inline constexpr uint8_t GetAlpha(TColor32 c) {
    return static_cast<uint8_t>(c >> 24);
}

/// Per-pixel blend: returns the new destination from background and foreground.
using TBlendFunction = TColor32 (*)(TColor32 bgColor, TColor32 fgColor);
/// Per-run blend: combines `width` source pixels (fgColor) into as many
/// destination pixels (bgColor) in place.
using TBlendLineFunction = void (*)(TColor32 *bgColor, const TColor32 *fgColor, int32_t width);

TColor32 BlendOver(TColor32 bgColor, TColor32 fgColor);
TColor32 BlendOverMasked(TColor32 bgColor, TColor32 fgColor, uint8_t mask);
TColor32 BlendOverOpaque(TColor32 bgColor, TColor32 fgColor);
TColor32 BlendAlphaMask(TColor32 bgColor, TColor32 fgColor);
void BlendOverLine(TColor32 *bgColor, const TColor32 *fgColor, int32_t width);
void BlendAlphaMaskLine(TColor32 *bgColor, const TColor32 *fgColor, int32_t width);
void BlendInvertedAlphaMaskLine(TColor32 *bgColor, const TColor32 *fgColor, int32_t width);
void BlendBlueMaskLine(TColor32 *bgColor, const TColor32 *fgColor, int32_t width);
/// From c1 (weight 0) to c2 (weight 255); used for gradient tables.
TColor32 MixColors(TColor32 c1, TColor32 c2, uint8_t weight);
/// Premultiplies `count` pixels of src into dst (may be the same buffer).
void PremultiplyPixels(const TColor32 *src, TColor32 *dst, int32_t count);

/// Byte HSL packed in 32 bits: hue (low byte), saturation, luminance, alpha.
struct THsl {
    uint8_t hue = 0, sat = 0, lum = 0, alpha = 0;
};
static_assert(sizeof(THsl) == 4);
THsl RgbToHsl(TColor32 color);
TColor32 HslToRgb(THsl hsl);

// ---------------------------------------------------------------------------
// Interface support shared with the fonts: objects are owned
// and freed explicitly, recipients are raw, non-owning pointers.
// ---------------------------------------------------------------------------

enum TVexaNotification { inStateChange, inDestroy };

class INotifyRecipient {
public:
    virtual ~INotifyRecipient() = default;
    virtual void ReceiveNotification(void *Sender, TVexaNotification notify) = 0;
};

class INotifySender {
public:
    virtual ~INotifySender() = default;
    virtual void AddRecipient(INotifyRecipient *recipient) = 0;
    virtual void DeleteRecipient(INotifyRecipient *recipient) = 0;
};

using TRecipients = std::vector<INotifyRecipient *>;

/// Root class for objects implementing interfaces without reference counting.
class TInterfacedObj {
public:
    virtual ~TInterfacedObj() = default;
};

// ---------------------------------------------------------------------------
// Resampler registry.
// ---------------------------------------------------------------------------

class TPictura;

/// Samples `img` at (x, y); integer coordinates address pixel centres.
using TResamplerFunction = TColor32 (*)(const TPictura &img, double x, double y);

struct TResamplerObj {
    int32_t id = 0;
    std::string name;
    TResamplerFunction func = nullptr;
};

/// Ids the built-in resamplers get from their fixed registration order
/// (vexa_resamplers.cpp registers them in this order at start-up).
inline constexpr int32_t kNearestNeighborResamplerId = 1;
inline constexpr int32_t kBilinearResamplerId = 2;
inline constexpr int32_t kHermiteBicubicResamplerId = 3;
inline constexpr int32_t kWeightedBilinearResamplerId = 4;

/// Appends a resampler and returns its id (the new list length, so ids start
/// at 1). Safe to call from static initializers of other units.
int32_t RegisterResampler(TResamplerFunction func, const std::string &name);
/// The function registered under `id` (searched from the end), or nullptr.
TResamplerFunction GetResampler(int32_t id);
/// Id of the resampler registered under `name` (searched from the end), or 0.
int32_t GetResamplerIdByName(const std::string &name);
/// Number of registered resamplers.
int32_t ResamplerCount();
/// Id given to every new image: the id of "Bilinear". Before the built-in
/// resamplers are registered this is the id "Bilinear" will receive.
int32_t DefaultResampler();
/// Overrides the default resampler id for images created afterwards.
void SetDefaultResampler(int32_t id);

// ---------------------------------------------------------------------------
// Seam for the affine image transform (TransformImage, defined in
// vexa_transform_image.cpp with the resamplers). TPictura's resizing, rotation
// and skewing go through it; the transform unit installs itself here. Until it
// is installed, Resize falls back to nearest-neighbour index mapping and
// Rotate/Skew by other than quarter turns leave the image unchanged.
// ---------------------------------------------------------------------------

using TTransformImageProc = void (*)(const TPictura &img, TPictura &targetImg,
                                     const TMatrixD &matrix, TPoint &offset, bool halveScale);
void SetTransformImageProc(TTransformImageProc proc);
TTransformImageProc GetTransformImageProc();

// ---------------------------------------------------------------------------
// TPictura.
// ---------------------------------------------------------------------------

enum TGrayscaleMode { gsmSaturation, gsmLinear, gsmColorimetric };

/// ConvertToBoolMask's compare: true when `current` matches `master`.
using TCompareFunction = bool (*)(TColor32 master, TColor32 current, int32_t tolerance);
/// ConvertToAlphaMask's function: the mask byte for `current`.
using TCompareFunctionEx = uint8_t (*)(TColor32 master, TColor32 current);

/// Default compare: alpha >= 128 and every RGB channel within `tolerance`.
bool CompareRGB(TColor32 master, TColor32 current, int32_t tolerance);
/// Default alpha-mask function: the pixel's alpha.
uint8_t CompareAlpha(TColor32 master, TColor32 current);

/// Notify event: called with the sender.
using TNotifyEvent = std::function<void(TPictura *sender)>;

/// Makes `pixels` hold `count` pixels of `color`. The storage it has is kept
/// when the pixels fit and it is at most twice their size or 16 MiB, so that a
/// picture drawn after one of about its size takes no fresh memory (whose
/// page faults cost more than the fill); a count of 0 frees it.
void AssignPixels(TArrayOfColor32 &pixels, size_t count, TColor32 color);

/// The in-memory raster: fWidth * fHeight straight-alpha TColor32 pixels, row
/// by row from the top, no padding.
class TPictura {
public:
    explicit TPictura(int32_t width = 0, int32_t height = 0);
    /// Independent copy of `src` (Assign).
    TPictura(const TPictura &src);
    /// The part `srcRec` of `src` (clipped to its bounds), with its settings.
    TPictura(const TPictura &src, const TRect &srcRec);
    /// Adopts `pixels`; raises when its length is not width * height.
    TPictura(TArrayOfColor32 pixels, int32_t width, int32_t height);
    TPictura &operator=(const TPictura &src) {
        Assign(&src);
        return *this;
    }
    virtual ~TPictura() = default;

    // --- size
    void SetSize(int32_t newWidth, int32_t newHeight, TColor32 color = 0);
    /// Hands the pixels over (rows from the top, no padding) and leaves the
    /// image empty (0 x 0), so that a large picture need not be copied.
    TArrayOfColor32 TakePixels();
    /// Leaves the image empty (0 x 0) with `storage` as the room its next
    /// SetSize may fill: the pixels of the last picture handed over come back
    /// for the next one, and no fresh memory need be cleared by the system.
    void ReuseStorage(TArrayOfColor32 &&storage);
    void Resize(int32_t newWidth, int32_t newHeight);
    void ResizeTo(TPictura &targetImg, int32_t newWidth, int32_t newHeight);
    void Scale(double s);
    void Scale(double sx, double sy);
    void ScaleTo(TPictura &targetImg, double s);
    void ScaleTo(TPictura &targetImg, double sx, double sy);
    void ScaleToFit(int32_t width, int32_t height);
    void ScaleToFitCentered(int32_t width, int32_t height);
    void ScaleToFitCentered(const TRect &rect);
    void Crop(const TRect &rec);

    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }
    TRect GetBounds() const { return {0, 0, fWidth, fHeight}; }
    TRect Bounds() const { return GetBounds(); }
    TPointD MidPoint() const { return {fWidth * 0.5, fHeight * 0.5}; }

    // --- pixel access (no notification)
    TColor32 GetPixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, TColor32 color);
    TColor32 *PixelBase() { return fPixels.empty() ? nullptr : fPixels.data(); }
    const TColor32 *PixelBase() const { return fPixels.empty() ? nullptr : fPixels.data(); }
    /// First pixel of `row` (not range-checked), or nullptr when empty.
    TColor32 *PixelRow(int32_t row) {
        return fPixels.empty() ? nullptr : fPixels.data() + static_cast<ptrdiff_t>(row) * fWidth;
    }
    const TColor32 *PixelRow(int32_t row) const {
        return fPixels.empty() ? nullptr : fPixels.data() + static_cast<ptrdiff_t>(row) * fWidth;
    }
    TArrayOfColor32 &Pixels() { return fPixels; }
    const TArrayOfColor32 &Pixels() const { return fPixels; }
    bool IsEmpty() const { return fPixels.empty(); }
    bool IsBlank() const;
    bool HasTransparency() const;
    int32_t ColorCount();
    bool IsPreMultiplied() const { return fIsPremultiplied; }
    bool AntiAliased() const { return fAntiAliased; }
    void SetAntiAliased(bool value) { fAntiAliased = value; }
    /// The coverage rule of every fill into this image (copied with its
    /// settings, so scratch copies draw like their source).
    TCoverageRule CoverageRule() const { return fCoverageRule; }
    void SetCoverageRule(TCoverageRule value) { fCoverageRule = value; }
    int32_t Resampler() const { return fResampler; }
    void SetResampler(int32_t id) { fResampler = id; }

    // --- copying
    void Assign(const TPictura *src);
    void AssignTo(TPictura *dst) const;
    void AssignSettings(const TPictura &src);
    void AssignPixelArray(TArrayOfColor32 src, int32_t width, int32_t height,
                          bool forceCopy = true);
    bool Copy(const TPictura &src, TRect srcRec, TRect dstRec);
    bool CopyBlend(const TPictura &src, TRect srcRec, TRect dstRec, TBlendFunction blendFunc);
    bool CopyBlend(const TPictura &src, TRect srcRec, TRect dstRec,
                   TBlendLineFunction blendLineFunc);

    // --- pixel operations
    void Clear(TColor32 color = 0);
    void Clear(const TRect &rec, TColor32 color = 0);
    void FillRect(const TRect &rec, TColor32 color);
    void SetBackgroundColor(TColor32 bgColor);
    void PreMultiply();
    void SetRGB(TColor32 rgbColor);
    void SetRGB(TColor32 rgbColor, const TRect &rec);
    void SetAlpha(uint8_t alpha);
    void ReduceOpacity(uint8_t opacity);
    void ReduceOpacity(uint8_t opacity, TRect rec);
    void ScaleAlpha(double scale);
    void InvertColors();
    void InvertAlphas();
    void Grayscale(TGrayscaleMode mode = gsmSaturation, double linearAmountPercentage = 1.0);
    void AdjustHue(int32_t percent);
    void AdjustLuminance(int32_t percent);
    void AdjustSaturation(int32_t percent);
    void ConvertToBoolMask(TColor32 reference, int32_t tolerance,
                           TCompareFunction colorFunc = CompareRGB, TColor32 maskBg = 0,
                           TColor32 maskFg = clWhite32);
    void ConvertToAlphaMask(TColor32 reference, TCompareFunctionEx colorFunc = CompareAlpha);
    void FlipVertical();
    void FlipHorizontal();
    void Rotate(double angleRads);
    void RotateRect(const TRect &rec, double angleRads, TColor32 eraseColor = 0);
    void Skew(double dx, double dy);
    TRect GetOpaqueBounds() const;
    void CropTransparentPixels();

    // --- notifications
    void BeginUpdate();
    void EndUpdate();
    void BlockNotify();
    void UnblockNotify();
    TNotifyEvent OnChange;
    TNotifyEvent OnResize;

    /// The change notification. Public rather than protected because the
    /// renderers and filters of other units fire it after painting.
    virtual void DoChange();
    /// The resize notification.
    virtual void DoResize();

    int32_t UpdateCount() const { return fUpdateCnt; }

private:
    bool CopyInternal(const TPictura &src, TRect srcRec, TRect dstRec, TBlendFunction blendFunc,
                      TBlendLineFunction blendLineFunc);
    void ResetColorCount() { fColorCount = 0; }
    void NearestNeighborResize(TPictura &target, int32_t newWidth, int32_t newHeight) const;
    void RotateQuarter(bool clockwise);
    void Rotate180();
    void TransformSelf(const TMatrixD &matrix);

    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fResampler = 0;
    bool fIsPremultiplied = false;
    int32_t fColorCount = 0;
    TArrayOfColor32 fPixels;
    int32_t fUpdateCnt = 0;
    bool fAntiAliased = true;
    TCoverageRule fCoverageRule = crFull;
    int32_t fNotifyBlockCnt = 0;
};

/// Intersection of two integer rectangles (empty rectangles stay as computed).
inline TRect IntersectRect(const TRect &a, const TRect &b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
}

} // namespace vexa
