// Filter primitives over premultiplied floating-point RGBA images: blur,
// offset, flood, blend, composite, colour matrix, component transfer,
// morphology, convolution, tile, displacement, turbulence and lighting, and
// the conversions between 8-bit pictures, sRGB and linear RGB.
//
// Every function works in the pixel grid of its images and knows nothing of
// the document that asks for it; callers convert lengths to pixels first.
// Pixels outside an image count as transparent black.
#pragma once

#include "raster/vexa.h"
#include "raster/vexa_composite.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vexa {

/// RGBA in 0..1, premultiplied unless a function says otherwise.
struct TRgbaF {
    float R = 0, G = 0, B = 0, A = 0;
};

/// Keeps the pixel storage of float images for reuse while it lives: the
/// images made and dropped on its thread take their pixels from it and give
/// them back, so a filter's intermediate images cost no fresh memory (and
/// none of the page faults fresh memory brings). The outermost pool of a
/// thread serves; pools made while it lives leave the work to it. Without a
/// pool images allocate as usual.
class TFloatImagePool {
public:
    TFloatImagePool();
    ~TFloatImagePool();
    TFloatImagePool(const TFloatImagePool &) = delete;
    TFloatImagePool &operator=(const TFloatImagePool &) = delete;

    /// Images whose storage came from the pool rather than fresh memory.
    size_t ReusedCount() const { return fReused; }
    /// Storage kept for the next images, in pixels.
    size_t KeptPixels() const;

private:
    friend class TFloatImage;
    /// Storage of room for at least `n` pixels (empty, its capacity reused
    /// where the pool has one).
    static std::vector<TRgbaF> Take(size_t n);
    static void Give(std::vector<TRgbaF> &&pixels);

    std::vector<std::vector<TRgbaF>> fFree;
    size_t fReused = 0;
    bool fServes = false;
};

/// A premultiplied floating-point image, row by row from the top.
class TFloatImage {
public:
    TFloatImage() = default;
    /// A transparent image.
    TFloatImage(int32_t width, int32_t height);
    TFloatImage(const TFloatImage &other);
    TFloatImage(TFloatImage &&other) noexcept;
    TFloatImage &operator=(const TFloatImage &other);
    TFloatImage &operator=(TFloatImage &&other) noexcept;
    ~TFloatImage();

    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }
    bool IsEmpty() const { return fPixels.empty(); }
    TRect Bounds() const { return {0, 0, fWidth, fHeight}; }

    TRgbaF &At(int32_t x, int32_t y) { return fPixels[size_t(y) * size_t(fWidth) + size_t(x)]; }
    const TRgbaF &At(int32_t x, int32_t y) const {
        return fPixels[size_t(y) * size_t(fWidth) + size_t(x)];
    }
    /// Transparent outside the image.
    TRgbaF Get(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
            return {};
        return At(x, y);
    }
    std::vector<TRgbaF> &Pixels() { return fPixels; }
    const std::vector<TRgbaF> &Pixels() const { return fPixels; }

    /// Sets every pixel outside `keep` to transparent.
    void ClearOutside(const TRect &keep);

private:
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    std::vector<TRgbaF> fPixels;
};

/// The part `rect` of a straight-alpha picture as a premultiplied float image
/// of the rectangle's size; parts of `rect` outside the picture are transparent.
TFloatImage PicturaToFloat(const TPictura &src, const TRect &rect);
/// Writes `src` into `rect` of `dst` (replacing, clipped to the picture),
/// with `src`'s pixel (0, 0) at the rectangle's top-left corner.
void FloatToPictura(const TFloatImage &src, TPictura &dst, const TRect &rect);

/// Colour-space conversion of the colour channels (alpha is kept).
void SrgbToLinearRgb(TFloatImage &img);
void LinearRgbToSrgb(TFloatImage &img);
/// One straight (not premultiplied) channel value.
float SrgbToLinear(float v);
float LinearToSrgb(float v);

// The functions with an `area` work on the pixels of that rectangle only
// (clipped to the image): the ones that change an image leave the rest as
// it was, the ones that make one leave the rest transparent. Without an
// area they work on the whole image.

/// Gaussian blur with separate deviations in pixels. Small deviations use a
/// sampled Gaussian kernel, larger ones three box passes; both run in time
/// linear in the pixels for any deviation. A deviation of 0 or less leaves
/// that direction alone. `painted` holds every pixel of `img` that is not
/// transparent; pixels outside `area` are left half blurred.
void GaussianBlur(TFloatImage &img, double stdDevX, double stdDevY, const TRect &painted,
                  const TRect &area);
inline void GaussianBlur(TFloatImage &img, double stdDevX, double stdDevY) {
    GaussianBlur(img, stdDevX, stdDevY, img.Bounds(), img.Bounds());
}
/// Whether the blur may use wider vector instructions (AVX) on processors
/// that have them; allowed unless a test compares the forms, which give the
/// same bits.
void SetBlurWideVectors(bool allowed);
/// `src` moved by (dx, dy) pixels, cut to whole pixels toward zero.
TFloatImage OffsetImage(const TFloatImage &src, double dx, double dy, const TRect &area);
inline TFloatImage OffsetImage(const TFloatImage &src, double dx, double dy) {
    return OffsetImage(src, dx, dy, src.Bounds());
}
/// Fills `rect` (clipped) with a premultiplied colour.
void FloodImage(TFloatImage &img, const TRect &rect, const TRgbaF &color);

/// `source` over `backdrop` mixed with the blend mode (both the same size).
TFloatImage BlendImages(const TFloatImage &source, const TFloatImage &backdrop, TBlendMode mode,
                        const TRect &area);
inline TFloatImage BlendImages(const TFloatImage &source, const TFloatImage &backdrop,
                               TBlendMode mode) {
    return BlendImages(source, backdrop, mode, source.Bounds());
}

enum TCompositeOperator { coOver, coIn, coOut, coAtop, coXor, coLighter, coArithmetic };
/// Porter-Duff compositing of `a` with `b`; arithmetic computes
/// k1*a*b + k2*a + k3*b + k4 per premultiplied channel, clamped to 0..1 and
/// the colours to the alpha.
TFloatImage CompositeImages(const TFloatImage &a, const TFloatImage &b, TCompositeOperator op,
                            const std::array<double, 4> &k, const TRect &area);
inline TFloatImage CompositeImages(const TFloatImage &a, const TFloatImage &b,
                                   TCompositeOperator op, const std::array<double, 4> &k = {}) {
    return CompositeImages(a, b, op, k, a.Bounds());
}

/// A 5x4 colour matrix (rows red, green, blue, alpha) applied to the
/// unpremultiplied colour, results clamped to 0..1.
using TColorMatrix = std::array<double, 20>;
void ApplyColorMatrix(TFloatImage &img, const TColorMatrix &matrix, const TRect &area);
inline void ApplyColorMatrix(TFloatImage &img, const TColorMatrix &matrix) {
    ApplyColorMatrix(img, matrix, img.Bounds());
}
TColorMatrix SaturateMatrix(double s);
TColorMatrix HueRotateMatrix(double degrees);
TColorMatrix LuminanceToAlphaMatrix();

enum TTransferType { ttIdentity, ttTable, ttDiscrete, ttLinear, ttGamma };
struct TTransferFunc {
    TTransferType type = ttIdentity;
    std::vector<double> tableValues;
    double slope = 1, intercept = 0, amplitude = 1, exponent = 1, offset = 0;
    /// The function of one channel value in 0..1 (result clamped to 0..1).
    double Apply(double c) const;
};
/// Red, green, blue and alpha transfer functions on the unpremultiplied colour.
void ApplyComponentTransfer(TFloatImage &img, const std::array<TTransferFunc, 4> &funcs,
                            const TRect &area);
inline void ApplyComponentTransfer(TFloatImage &img, const std::array<TTransferFunc, 4> &funcs) {
    ApplyComponentTransfer(img, funcs, img.Bounds());
}

/// Erodes (minimum) or dilates (maximum) each channel over a window of
/// (2rx + 1) x (2ry + 1) pixels.
TFloatImage MorphologyImage(const TFloatImage &src, int32_t rx, int32_t ry, bool dilate);

enum TEdgeMode { emDuplicate, emWrap, emNone };
struct TConvolveParams {
    int32_t orderX = 3, orderY = 3;
    std::vector<double> kernel; ///< orderX * orderY values, row by row
    double divisor = 1, bias = 0;
    int32_t targetX = 1, targetY = 1;
    TEdgeMode edgeMode = emDuplicate;
    bool preserveAlpha = false;
};
TFloatImage ConvolveImage(const TFloatImage &src, const TConvolveParams &params);

/// Repeats the part `tile` of `src` over the whole result (of `src`'s size).
TFloatImage TileImage(const TFloatImage &src, const TRect &tile);

/// Moves each pixel of `src` by scale * (channel - 0.5) of the map's
/// unpremultiplied channels (0 red, 1 green, 2 blue, 3 alpha).
TFloatImage DisplaceImage(const TFloatImage &src, const TFloatImage &map, double scaleX,
                          double scaleY, int32_t xChannel, int32_t yChannel);

struct TTurbulenceParams {
    double baseFreqX = 0, baseFreqY = 0;
    int32_t numOctaves = 1;
    int32_t seed = 0;
    bool fractalNoise = false;
    bool stitchTiles = false;
    /// The tile used for stitching, in the noise's own coordinates.
    TRectD tile;
};
/// Fills `rect` of `img` with Perlin turbulence; `pixelToNoise` maps a pixel
/// position to the noise's coordinates.
void TurbulenceImage(TFloatImage &img, const TRect &rect, const TTurbulenceParams &params,
                     const TMatrixD &pixelToNoise);

enum TLightKind { lkNone, lkDistant, lkPoint, lkSpot };
struct TLightSource {
    TLightKind kind = lkNone;
    double azimuth = 0, elevation = 0; ///< distant, in degrees
    double x = 0, y = 0, z = 0;        ///< point and spot, in pixels
    double pointsAtX = 0, pointsAtY = 0, pointsAtZ = 0;
    double specularExponent = 1;       ///< spot
    double limitingConeAngle = UnsetD; ///< spot, degrees; unset = none
};
struct TLightingParams {
    bool specular = false;
    double surfaceScale = 1;
    double constant = 1;      ///< diffuseConstant or specularConstant
    double exponent = 1;      ///< specularExponent
    TRgbaF color{1, 1, 1, 1}; ///< straight colour of the light
    TLightSource light;
};
/// Lights the alpha surface of `src`.
TFloatImage LightingImage(const TFloatImage &src, const TLightingParams &params);

} // namespace vexa
