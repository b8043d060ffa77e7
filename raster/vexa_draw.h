// Unit Vexa.Draw: the anti-aliasing polygon scan
// converter, the fill entry points and the fill renderers.
//
// Contract between coverage and paint: the scan converter keeps signed
// coverage per cell until the one alpha function of the fill rule turns it
// into 8-bit alpha, and hands the renderer one horizontal run of alphas per
// row through RenderSpan (one virtual call per row, none per pixel).
#pragma once

#include "raster/vexa.h"
#include "raster/vexa_types.h"

#include <cstdint>
#include <vector>
#include "raster/vexa_limits.h"

namespace vexa {

// ---------------------------------------------------------------------------
// Index mapping of gradients and image brushes.
// ---------------------------------------------------------------------------

/// Maps a position to an index in 0..colorsCnt - 1.
using TBoundsProc = int32_t (*)(int32_t dist, int32_t colorsCnt);
using TBoundsProcD = int32_t (*)(double dist, int32_t colorsCnt);

int32_t ClampIndex(int32_t dist, int32_t colorsCnt);
int32_t MirrorIndex(int32_t dist, int32_t colorsCnt);
int32_t RepeatIndex(int32_t dist, int32_t colorsCnt);
int32_t ClampIndexD(double dist, int32_t colorsCnt);
int32_t MirrorIndexD(double dist, int32_t colorsCnt);
int32_t RepeatIndexD(double dist, int32_t colorsCnt);

enum TGradientFillStyle { gfsClamp, gfsMirror, gfsRepeat };
enum TTileFillStyle { tfsRepeat, tfsMirrorHorz, tfsMirrorVert, tfsRotate180 };

struct TGradientColor {
    double offset = 0; ///< 0..1
    TColor32 color = 0;
    bool operator==(const TGradientColor &) const = default;
};
using TArrayOfGradientColor = std::vector<TGradientColor>;

/// Fills `colors` with `count` entries interpolated between the stops.
/// Nothing happens when count is 0 or there are fewer than 2 stops.
void BuildColorTable(const TArrayOfGradientColor &stops, int32_t count, TArrayOfColor32 &colors);

// ---------------------------------------------------------------------------
// Renderers.
// ---------------------------------------------------------------------------

/// The paint of a fill: receives runs of coverage bytes and blends into the
/// attached image. Single-threaded: one renderer serves one fill at a time.
class TCustomRenderer {
public:
    TCustomRenderer() = default;
    virtual ~TCustomRenderer() = default;
    TCustomRenderer(const TCustomRenderer &) = delete;
    TCustomRenderer &operator=(const TCustomRenderer &) = delete;

    virtual bool AttachBuffer(TColor32 *imgBase, int32_t imgWidth, int32_t imgHeight,
                              int32_t pixelSize);
    /// Binds the change notification to `targetImage` and attaches its pixels.
    virtual bool AttachImage(TPictura &targetImage);
    /// x1..x2 inclusive columns of row y; `alpha` holds x2 - x1 + 1 bytes.
    virtual void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) = 0;
    /// Right and bottom inclusive (only the mask renderer does anything).
    virtual void ClearRect(const TRect &rect);
    virtual void SetClipRect(const TRect &rect);
    virtual bool ClearsOutside() const { return false; }

    /// Pointer to pixel (x, y); the row pointer is cached per row.
    TColor32 *PixelAt(int32_t x, int32_t y) {
        if (y != fCurrY) {
            fCurrY = y;
            fCurrLinePtr = fImgBase + static_cast<ptrdiff_t>(y) * fImgWidth;
        }
        return fCurrLinePtr + x;
    }
    /// Fires the change notification of the last attached image.
    void NotifyChange();

    int32_t ImgWidth() const { return fImgWidth; }
    int32_t ImgHeight() const { return fImgHeight; }
    TColor32 *ImgBase() const { return fImgBase; }
    int32_t PixelSize() const { return fPixelSize; }
    uint8_t Opacity() const { return fOpacity; }
    void SetOpacity(uint8_t value) { fOpacity = value; }

protected:
    int32_t fImgWidth = 0;
    int32_t fImgHeight = 0;
    TColor32 *fImgBase = nullptr;
    int32_t fCurrY = -1;
    TColor32 *fCurrLinePtr = nullptr;
    int32_t fPixelSize = 4;
    TPictura *fChangeImg = nullptr; ///< fChangeProc: the image whose DoChange fires
    uint8_t fOpacity = 255;
};

class TCustomColorRenderer : public TCustomRenderer {
public:
    virtual void SetColor(TColor32 value) { fColor = value; }
    TColor32 Color() const { return fColor; }

protected:
    TColor32 fColor = 0;
};

/// Solid colour, anti-aliased.
class TColorRenderer : public TCustomColorRenderer {
public:
    explicit TColorRenderer(TColor32 color = 0);
    /// Keeps the RGB in fColor (alpha bits cleared) and the alpha in fAlpha.
    void SetColor(TColor32 value) override;
    bool AttachImage(TPictura &targetImage) override;
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;
    uint8_t Alpha() const { return fAlpha; }

protected:
    uint8_t fAlpha = 0;
};

/// Solid colour written unblended where the coverage is at least 128.
class TAliasedColorRenderer : public TCustomColorRenderer {
public:
    explicit TAliasedColorRenderer(TColor32 color = 0) { fColor = color; }
    bool AttachImage(TPictura &targetImage) override;
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;
};

/// Multiplies existing pixels by the coverage and clears the rest of its
/// clip rectangle (clip paths).
class TMaskRenderer : public TCustomRenderer {
public:
    void SetClipRect(const TRect &rect) override;
    bool ClearsOutside() const override { return true; }
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;
    void ClearRect(const TRect &rect) override;

protected:
    TRect fClipRect;
};

/// Image brush, tiled.
class TImageRenderer : public TCustomRenderer {
public:
    /// The brush is copied.
    explicit TImageRenderer(TTileFillStyle tileFillStyle = tfsRepeat,
                            const TPictura *brushImage = nullptr);
    void SetTileFillStyle(TTileFillStyle value);
    bool AttachImage(TPictura &targetImage) override;
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;
    TPictura &Image() { return fImage; }
    TPoint Offset() const { return fOffset; }
    void SetOffset(const TPoint &value) { fOffset = value; }

protected:
    TPictura fImage;
    TPoint fOffset;
    const TColor32 *fBrushPixel = nullptr;
    int32_t fLastYY = 0;
    bool fMirrorY = false;
    TBoundsProc fBoundsProc = RepeatIndex;
};

class TCustomGradientRenderer : public TCustomRenderer {
public:
    TCustomGradientRenderer() = default;
    virtual void SetGradientFillStyle(TGradientFillStyle value);
    /// Replaces the stops by (0, startColor) and (1, endColor).
    virtual void SetParameters(TColor32 startColor, TColor32 endColor,
                               TGradientFillStyle gradFillStyle = gfsClamp);
    void InsertColorStop(double offsetFrac, TColor32 color);
    /// Removes all stops and the colour table.
    void Clear();
    const TArrayOfGradientColor &GradientColors() const { return fGradientColors; }
    const TArrayOfColor32 &Colors() const { return fColors; }
    int32_t ColorsCnt() const { return fColorsCnt; }

protected:
    TBoundsProc fBoundsProc = ClampIndex;
    TArrayOfGradientColor fGradientColors;
    TArrayOfColor32 fColors;
    int32_t fColorsCnt = 0;
};

class TLinearGradientRenderer : public TCustomGradientRenderer {
public:
    using TCustomGradientRenderer::SetParameters;
    void SetParameters(const TPointD &startPt, const TPointD &endPt, TColor32 startColor,
                       TColor32 endColor, TGradientFillStyle gradFillStyle = gfsClamp);
    bool AttachImage(TPictura &targetImage) override;
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;

protected:
    TPointD fStartPt;
    TPointD fEndPt;
    TArrayOfInteger fPerpendicOffsets;
    bool fIsVert = false;
};

class TSvgRadialGradientRenderer : public TCustomGradientRenderer {
public:
    using TCustomGradientRenderer::SetParameters;
    /// `ellipseRect` and `focus` in image coordinates.
    void SetParameters(const TRect &ellipseRect, const TPoint &focus, TColor32 innerColor,
                       TColor32 outerColor, TGradientFillStyle gradientFillStyle = gfsClamp);
    bool AttachImage(TPictura &targetImage) override;
    void RenderSpan(int32_t x1, int32_t x2, int32_t y, const uint8_t *alpha) override;

protected:
    double fA = 0, fB = 0, fAA = 0, fBB = 0;
    TPointD fCenterPt;
    TPointD fFocusPt; ///< relative to the centre
    TBoundsProcD fBoundsProcD = ClampIndexD;
};

/// One colour, aliased and mask renderer for a whole drawing pass.
class TCustomRendererCache {
public:
    TCustomRendererCache();
    TColorRenderer &ColorRenderer() { return fColorRenderer; }
    TAliasedColorRenderer &AliasedColorRenderer() { return fAliasedColorRenderer; }
    TMaskRenderer &MaskRenderer() { return fMaskRenderer; }
    /// Sets the colour renderer's colour and returns it.
    TColorRenderer &GetColorRenderer(TColor32 color);

private:
    TColorRenderer fColorRenderer;
    TAliasedColorRenderer fAliasedColorRenderer;
    TMaskRenderer fMaskRenderer;
};

// ---------------------------------------------------------------------------
// Scan converter.
// ---------------------------------------------------------------------------

/// One row of the work area.
struct TScanLine {
    int32_t Y = 0;
    int32_t minX = 0;
    int32_t maxX = 0;
    int32_t fragCnt = 0;
    int32_t fragOffset = -1;
};
using TArrayOfScanline = std::vector<TScanLine>;

/// The piece of one edge inside one pixel row.
struct TEdgeFragment {
    double xBottom = 0;
    double xTop = 0;
    double rowHeight = 0;
    double signedSlope = 0;
};
static_assert(sizeof(TEdgeFragment) == 32);

/// The fill rule's alpha function over cells[first..last]: running sum from 0,
/// each cell read is reset to 0, alpha written per cell (runs of +-0.0 cells
/// are written at once) under the coverage rule. Exposed for tests; the scan
/// converter uses it.
void CoverageToAlpha(TFillRule fillRule, double *cells, int32_t first, int32_t last, uint8_t *alpha,
                     TCoverageRule coverage = crFull);

/// Scan converts `polygons` (each implicitly closed) within `clipRect` into
/// runs of alpha handed to `renderer`, which must already be attached.
void ScanConvertPaths(const TPathsD &polygons, const TRect &clipRect, TFillRule fillRule,
                      TCustomRenderer &renderer, TCoverageRule coverage = crFull);
/// Attaches the renderer to `img`; when that succeeds, scan converts under the
/// image's coverage rule and fires the image's change notification once.
void RenderPaths(TPictura &img, const TPathsD &polygons, const TRect &clipRect,
                 TCustomRenderer &renderer, TFillRule fillRule);

/// Solid fill through a temporary TColorRenderer (TAliasedColorRenderer when
/// the image is not anti-aliased), clipped to the image.
void FillPaths(TPictura &img, const TPathsD &polygons, TFillRule fillRule, TColor32 color);
/// The same through the cache's renderers (the previous form when it is nil).
void FillPaths(TPictura &img, const TPathsD &polygons, TFillRule fillRule, TColor32 color,
               TCustomRendererCache *rendererCache);
/// Fill with a caller's renderer (gradients, images, masks).
void FillPaths(TPictura &img, const TPathsD &polygons, TFillRule fillRule,
               TCustomRenderer &renderer);

} // namespace vexa
