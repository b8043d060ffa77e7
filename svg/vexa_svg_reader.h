// Unit Vexa.SVG.Reader: the SVG document (TSvgReader), its tree of typed
// elements with the id table, the inherited drawing state (TDrawData) with the
// attribute table that fills it, and the drawing of every element. The tree
// is built once when the document loads and is not changed by drawing: what a
// drawing works out is kept by its TDrawContext (vexa_svg_drawing.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raster/vexa.h"
#include "raster/vexa_draw.h"
#include "svg/vexa_svg_aspect.h"
#include "svg/vexa_svg_budget.h"
#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_drawing.h"
#include "raster/vexa_limits.h"

namespace vexa {

class TSvgReader;
class TBaseElement;
class TShapeElement;
class TSvgPath;

// ---------------------------------------------------------------------------
// Drawing state
// ---------------------------------------------------------------------------

enum TFontFamily { tfUnknown, tfSerif, tfSansSerif, tfMonospace };
enum TSpacesInText { sitUndefined, sitIgnore, sitPreserve };
enum TSvgItalicSyle { sfsUndefined, sfsNone, sfsItalic };
enum TSvgTextAlign { staUndefined, staLeft, staCenter, staRight, staJustify };
enum TFontDecoration { fdUndefined, fdNone, fdUnderline, fdStrikeThrough };

/// Text properties as an element writes them (not inherited here: the text
/// layout resolves inheritance along the element chain). Unset values are
/// -1, an invalid TValue or 0 for the enumerations.
struct TSvgTextStyle {
    TValue fontSize;
    double fontSizeFactor = 0; ///< "larger" / "smaller": times the parent size
    int32_t weight = -1;       ///< 100..900; -2 bolder, -3 lighter
    int32_t stretch = -1;      ///< percent
    int8_t italic = -1;
    int8_t smallCaps = -1;
    int8_t kerning = -1;
    int8_t vertical = -1;
    int8_t rtl = -1;
    /// unicode-bidi as a TBidiKind (not inherited: unset is "normal"), or
    /// kBidiInherit, taken from the parent when laid out.
    int8_t unicodeBidi = -1;
    static constexpr int8_t kBidiInherit = 100;
    int8_t preserveSpaces = -1; ///< xml:space / white-space
    int8_t lengthAdjustGlyphs = -1;
    int8_t displayNone = -1;
    int8_t optimizeSpeed = -1; ///< text-rendering: 1 "optimizeSpeed" (drawn aliased)
    bool letterSpacingSet = false, wordSpacingSet = false;
    TValue letterSpacing, wordSpacing;
    uint8_t decoration = 0;   ///< bits: 1 underline, 2 overline, 4 line-through
    uint8_t baselineKind = 0; ///< 1 baseline, 2 sub, 3 super, 4 length
    TValue baselineShift;
    /// Baseline codes (1 "auto" ...); alignment-baseline "inherit" is
    /// kBaselineInherit, taken from the parent when laid out.
    uint8_t dominantBaseline = 0, alignmentBaseline = 0;
    static constexpr uint8_t kBaselineInherit = 255;
    TValue textLength;
    UTF8Strings families;
    float obliqueAngle = 0;    ///< degrees of "oblique <angle>" (with italic = 1); 0 italic
    int8_t variationsSet = -1; ///< font-variation-settings: 0 "normal", 1 `variations`
    std::vector<std::pair<uint32_t, float>> variations; ///< axis tag, value
    friend bool operator==(const TSvgTextStyle &, const TSvgTextStyle &) = default;
};

/// Reads a text property into `style`; false for other attributes.
bool LoadTextStyleAttribute(uint32_t attrHash, std::string_view value, TSvgTextStyle &style);

struct TSVGFontInfo {
    TFontFamily family = tfUnknown;
    UTF8Strings familyNames;
    double size = 0;
    double spacing = 0;
    TSpacesInText spacesInText = sitUndefined;
    double textLength = 0;
    TSvgItalicSyle italic = sfsUndefined;
    int32_t weight = -1;
    TSvgTextAlign align = staUndefined;
    TFontDecoration decoration = fdUndefined;
    TValue baseShift;
    TSvgTextStyle text;
    friend bool operator==(const TSVGFontInfo &, const TSVGFontInfo &) = default;
};

/// shape-rendering: srAuto (also "geometricPrecision") draws with the
/// document's coverage rule, srAliased ("crispEdges", "optimizeSpeed")
/// without anti-aliasing; srUnset inherits.
enum TShapeRendering : uint8_t { srUnset, srAuto, srAliased };

/// The user space a paint server paints in when it is not that of the
/// element painted: the space of the context element of context-fill or
/// context-stroke (a use, or the shape whose markers are drawn), as that
/// element's bounding box and the matrix from its user space to the device
/// pixels of the drawing state that holds it.
struct TPaintSpace {
    TRectD bbox;
    TMatrixD matrix = IdentityMat;
};

/// What context-fill and context-stroke stand for in the content of a
/// context element: its fill and stroke, each with the space it paints in.
struct TContextPaint {
    TColor32 fillColor = 0, strokeColor = 0;
    UTF8String fillEl, strokeEl;
    std::shared_ptr<const TPaintSpace> fillSpace, strokeSpace;
};

/// The inherited drawing state of an element. The member initializers are
/// the defaults every element starts from; "not set" values are skipped by
/// MergeDrawData.
struct TDrawData {
    /// The `color` property: in an element's own data the colour it sets
    /// (clUnsetColor: inherited), in a merged state the computed colour
    /// (clUnsetColor: none on the way, black). Fills, strokes and context
    /// paint keep clCurrentColor as a keyword until they paint.
    TColor32 currentColor = clUnsetColor;
    TColor32 fillColor = clUnsetColor;
    double fillOpacity = UnsetD;
    /// Inherited properties that are not set are empty (nonzero, butt and
    /// miter when drawn): an element that sets the initial value sets it.
    std::optional<TFillRule> fillRule;
    UTF8String fillEl;
    TColor32 strokeColor = clUnsetColor;
    double strokeOpacity = UnsetD;
    /// The space fillEl and strokeEl paint in when it is not this element's
    /// own (a paint taken from a context element), else null.
    std::shared_ptr<const TPaintSpace> fillSpace, strokeSpace;
    /// What context-fill and context-stroke stand for here: null outside
    /// the content of a use or a marker.
    std::shared_ptr<const TContextPaint> context;
    TValue strokeWidth;
    std::optional<TLineEndStyle> strokeCap;
    std::optional<TJoinStyle> strokeJoin;
    double strokeMitLim = 0;
    UTF8String strokeEl;
    TArrayOfDouble dashArray;
    double dashOffset = 0;
    TSVGFontInfo fontInfo;
    UTF8String markerStart, markerMiddle, markerEnd;
    UTF8String filterElRef, maskElRef, clipElRef;
    TMatrixD matrix = IdentityMat;
    /// False for display="none" and for elements drawn only by reference:
    /// not drawn, no part of a bounding box.
    bool visible = true;
    /// visibility: 0 hidden or collapse, 1 visible, -1 inherited. A hidden
    /// element paints nothing but keeps its place in bounding boxes, and its
    /// children may be visible again.
    int8_t visibility = -1;
    TShapeRendering shapeRendering = srUnset;
    /// The fill and stroke of the state hold for everything below it
    /// (clip coverage): elements' own paints are not merged.
    bool paintFixed = false;
    TBaseElement *useEl = nullptr;
    TRectD bounds;
    /// Nesting depth of use elements on the current drawing path.
    int useDepth = 0;
    // Inherited: the rule of clip geometry, the order of fill, stroke and
    // markers (0 = normal, else PaintOrderSlot codes), the colour space of
    // mask luminance (0 = not set, 1 = sRGB, 2 = linearRGB).
    std::optional<TFillRule> clipRule;
    uint8_t paintOrder = 0;
    uint8_t colorInterpolation = 0;
    // The element's own compositing as a whole; MergeDrawData never passes
    // these on, the layer route reads them from the element itself.
    double opacity = UnsetD;
    uint8_t blendMode = 0; // TBlendMode
    bool isolate = false;
    friend bool operator==(const TDrawData &, const TDrawData &) = default;
};

/// An element's own drawing state. Most elements set little of it and many
/// set the same, so equal states are shared: elements start from one shared
/// default, Edit copies a shared state before changing it, and ShareEqual
/// lets an element take over an equal state another one already holds. A
/// document of a million plain rectangles holds one state, not a million.
class TSharedDrawData {
public:
    TSharedDrawData();
    const TDrawData &operator*() const { return *fData; }
    const TDrawData *operator->() const { return fData.get(); }
    /// The state to change, no longer shared with any other element.
    TDrawData &Edit();
    void Set(const TDrawData &value);
    /// Takes `other`'s state, or the default, in place of an equal one of
    /// its own; else makes `other` hold this one (the next element compares
    /// with it).
    void ShareEqual(TSharedDrawData &other);

private:
    std::shared_ptr<TDrawData> fData;
};

void MergeDrawData(TDrawData &state, const TBaseElement *element);
/// `color` with the currentColor keyword replaced by the computed colour of
/// the merged state `state`.
TColor32 ResolveCurrentColor(TColor32 color, const TDrawData &state);
/// The computed `color` of an element along the document tree: its own, else
/// the nearest ancestor's, else black. For what is not drawn with a state of
/// the tree being drawn: gradient stops, filter primitives.
TColor32 TreeCurrentColor(const TBaseElement &element);
/// What "inherit" on `element`'s property `attrHash` (one that is not
/// inherited by itself: stop-color, flood-color, lighting-color) takes: the
/// value its parent declares, or the one that parent inherits in turn when
/// it declares "inherit" too; null when none is declared (the initial value).
const UTF8String *InheritedDeclaration(const TBaseElement &element, uint32_t attrHash);

/// Draws an element's content (fill, stroke, markers, children: whatever
/// `content` paints) into `image`. When the element is composited as a whole
/// (opacity below 1, a clip path, a mask, a filter, a blend mode other than
/// normal, isolation) the content goes into a transparent layer of its own,
/// sized to the visible device bounds; the filter, the clip path and the mask
/// are applied to the layer in that order and it is blended back with the
/// opacity and blend mode. `state` is the element's merged drawing state; the
/// content sees it without the clip, mask and filter references (and, in a
/// layer, with its matrix moved to the layer's origin).
///
/// The layer is also cut to what the content can paint: `contentBounds`
/// when given, else the element's ContentBounds; an element whose layer
/// comes out empty is not drawn at all.
using TDrawContent = std::function<void(TPictura &target, const TDrawData &state)>;
using TContentBounds =
    std::function<bool(const TDrawData &state, const TRect &clip, TRect &bounds)>;
void DrawElementLayered(TBaseElement &element, TPictura &image, const TDrawData &state,
                        const TDrawContent &content, const TContentBounds &contentBounds = {});
/// The pixels of `clip` that DrawElementLayered with `state` (the element's
/// merged state) may change: the content's bounds (as `contentBounds` or
/// ContentBounds give them), cut and widened as its clip path, mask and
/// filter do. False when they are not known.
bool LayeredPaintBounds(TBaseElement &element, const TDrawData &state, const TRect &clip,
                        TRect &bounds, const TContentBounds &contentBounds = {});
/// False makes the layers of the current thread as large as their target
/// (clipped by clip paths, masks and filter regions only), to compare
/// drawings against; true (the default) cuts them to their content.
void SetLayersCutToContent(bool cut);
/// Texts whose runs hold more than `count` glyphs paint them in bands of at
/// least a quarter of that that share no row of pixels, each flattened only
/// while it is painted (1024 by default; for the current thread, so that
/// tests can compare).
void SetTextBatchGlyphs(size_t count);
/// The pixels, within `clip`, that `user` (user units) covers under
/// `matrix`, widened by `margin` pixels for anti-aliased edges; all of
/// `clip` when the coordinates are not finite.
TRect DevicePaintRect(const TRectD &user, const TMatrixD &matrix, double margin, const TRect &clip);
/// The bounding box of an element's geometry in its own user space (its
/// paths built from `state` when needed); children count with their own
/// transforms.
TRectD ElementBBox(TBaseElement &element, const TDrawData &state);
/// ElementBBox with the answer whether there is a box (a line has one of no
/// area; an empty group has none).
bool ElementGeometryBounds(TBaseElement &element, const TDrawData &state, TRectD &bounds);
/// Compositing and masking properties (clip-rule, paint-order, mix-blend-mode,
/// isolation, color-interpolation, the marker shorthand); false for other
/// attributes.
bool LoadCompositingAttribute(TDrawData &dd, uint32_t attrHash, std::string_view value);
/// The draw order packed in TDrawData::paintOrder: slot 0..2 gives 1 (fill),
/// 2 (stroke) or 3 (markers).
int PaintOrderSlot(uint8_t paintOrder, int slot);
/// "context-fill" and "context-stroke": the paint of the context element (the
/// shape a marker is drawn for, the use that draws an element), kept as
/// these two reserved colours until MergeDrawData resolves them through
/// ResolveContextPaint.
inline constexpr TColor32 clContextFill = 0x00010003;
inline constexpr TColor32 clContextStroke = 0x00010004;
bool ReadContextPaint(std::string_view value, TColor32 &color);
/// Replaces context paints in the state's fill and stroke by the paint of
/// state.context (none without one), with the space that paint draws in.
void ResolveContextPaint(TDrawData &state);
/// What context paint stands for in the content of the element drawn with
/// `state` (its merged state): its fill and stroke; a paint server it names
/// itself paints in its user space, with the bounding box `bbox` gives
/// (asked for only then).
std::shared_ptr<const TContextPaint> ContextPaintOf(const TDrawData &state,
                                                    const std::function<TRectD()> &bbox);
/// The bounding box a paint server with object-bounding-box units refers to
/// when it paints `shape` drawn with `drawState`; empty when such a server
/// cannot paint it.
TRectD PaintBox(TShapeElement &shape, const TDrawData &drawState);
/// Moves `state` to a target whose pixel (0, 0) is pixel (dx, dy) of its
/// current one (a layer): its matrix and the paint spaces it holds.
void TranslateDevice(TDrawData &state, double dx, double dy);
/// The same for a target whose pixels are those of the current one mapped by
/// `m` (an affine matrix).
void TransformDevice(TDrawData &state, const TMatrixD &m);
void MergeFontInfo(TDrawData &state, const TBaseElement *element);
/// A transform list ("translate(10) rotate(45 5 5) ..."); reading stops at
/// the first function it cannot use. Throws EVexaError for a two-factor
/// scale with a zero factor.
TMatrixD ParseTransform(std::string_view text);
/// "transform-origin": keywords (left, center, right, top, bottom) and
/// lengths, x before y unless the keywords say otherwise; a missing value is
/// the centre. `origin` is unchanged when the value does not read.
void ReadTransformOrigin(std::string_view text, TValuePt &origin);
/// A view box "x y width height"; all 0 when any of the four does not read.
TRectWH ReadViewBox(std::string_view value);
/// Whether a conditional attribute (systemLanguage, requiredExtensions,
/// requiredFeatures, by name hash) allows its element to be drawn.
bool ConditionHolds(uint32_t attrHash, std::string_view value);
/// An opacity kept in a colour's alpha byte (stop-opacity, flood-opacity).
void ApplyOpacityToColor(std::string_view text, TColor32 &color);
/// Every entry times scale; an odd count is repeated once.
TArrayOfDouble ScaleDashArray(const TArrayOfDouble &dashArray, double scale);
TPathsD TransformPathsCopy(const TPathsD &paths, const TMatrixD &matrix);
std::string NormalizeSpaces(std::string_view text, bool trimStart);
bool IsBlankText(std::string_view text);

bool HasFill(const TDrawData &state);
bool HasStroke(const TDrawData &state);
TColor32 ColorWithOpacity(TColor32 color, double opacity);
/// The byte opacity handed to paint-server renderers.
uint8_t OpacityByte(double opacity);

/// Standard Base64 (also the URL-safe alphabet); blanks are skipped and
/// "=" ends the data. False on any other character or an empty result.
bool DecodeBase64(std::string_view text, std::string &out);
/// "data:[media type][;base64],payload" into its lower-case media type and
/// decoded bytes (Base64 or percent-encoded). False when it does not read.
bool DecodeDataUrl(std::string_view href, std::string &mediaType, std::string &payload);

/// The user's language that "systemLanguage" is matched against ("en" until
/// set). Set at start-up and when the interface language changes; documents
/// on any thread read it (under a shared lock).
void SetSvgUserLanguage(const std::string &language);
std::string SvgUserLanguage();

// ---------------------------------------------------------------------------
// Lengths resolved while an element loads
// ---------------------------------------------------------------------------

/// Marks the element whose attributes are being loaded (per thread), so that
/// lengths in em, ex, rem, vw, vh, vmin, vmax and Q can be turned into pixels.
class TLoadingScope {
public:
    explicit TLoadingScope(const TBaseElement *element);
    ~TLoadingScope();
    TLoadingScope(const TLoadingScope &) = delete;
    TLoadingScope &operator=(const TLoadingScope &) = delete;

private:
    const TBaseElement *fPrevious;
};

enum TLengthAxis { laWidth, laHeight, laDiagonal };

/// A number with its unit, including Q. False when it does not read, and
/// with whole also when anything but blanks follows it.
bool ReadLengthValue(std::string_view text, TValue &value, bool whole = false);
/// ReadLengthValue with the font and viewport units of the loading element
/// turned into pixels (percentages stay).
bool ReadLoadLength(std::string_view text, TValue &value, bool whole = false);
/// Pixels of a loaded length; a percentage is of the root viewport's width,
/// height or normalised diagonal.
double LoadLengthPixels(const TValue &value, TLengthAxis axis);
/// The font size of the loading element (16 when none is set).
double LoadingFontSize();
/// The root viewport (view box, or width and height; 300 x 150 by default).
void LoadViewportSize(const TBaseElement *element, double &width, double &height);

// ---------------------------------------------------------------------------
// Id table
// ---------------------------------------------------------------------------

/// Id to element; the first registration of an id wins. Elements are not
/// owned.
class TSvgIdNameHashMap {
public:
    void AddOrIgnore(std::string_view idName, TBaseElement *element);
    TBaseElement *FindElement(std::string_view idName) const;
    void Clear();
    int Count() const { return FCount; }

private:
    struct TItem {
        uint32_t Hash = 0;
        int32_t Next = -1;
        UTF8String Name;
        TBaseElement *Element = nullptr;
    };
    int FindItemIndex(uint32_t hash, std::string_view name) const;
    void Grow();

    std::vector<TItem> FItems;
    std::vector<int32_t> FBuckets;
    int FCount = 0;
    int FMod = 0;
};

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------

class TBaseElement {
public:
    TBaseElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    virtual ~TBaseElement();
    TBaseElement(const TBaseElement &) = delete;
    TBaseElement &operator=(const TBaseElement &) = delete;

    virtual bool LoadChildren();
    virtual void Draw(TPictura &image, const TDrawData &drawDat);
    /// The pixels of the target, within `clip`, that Draw with the parent's
    /// state `drawDat` may change (empty when it paints nothing). False when
    /// that cannot be known cheaply: the caller then takes all of `clip`.
    virtual bool PaintBounds(const TDrawData &drawDat, const TRect &clip, TRect &bounds);
    /// The same for what the element paints into its layer (see
    /// DrawElementLayered): its content under its merged state `state`.
    virtual bool ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds);
    /// PaintBounds of the children DrawChildren draws, united.
    bool ChildrenPaintBounds(const TDrawData &drawDat, const TRect &clip, TRect &bounds);

    /// Applies every attribute of the XML element in list order.
    void LoadAttributes();
    /// The attribute table: dispatches one attribute by its name hash.
    void LoadAttribute(const TSvgAttrib &attrib);
    void DrawChildren(TPictura &image, const TDrawData &drawDat);
    TBaseElement *ResolveRef(std::string_view ref) const;
    void SetId(std::string_view value);

    int ChildCount() const { return int(fChilds.size()); }
    TBaseElement *GetChild(int index) const;
    const UTF8String &Id() const;
    const TDrawData &DrawData() const { return *fDrawData; }
    void SetDrawData(const TDrawData &value) { fDrawData.Set(value); }
    TBaseElement *Parent() const { return fParent; }
    TSvgXmlEl *XmlEl() const { return fXmlEl; }
    TSvgReader *SvgReader() const { return fSvgReader; }
    uint32_t NameHash() const;

    TBaseElement *fParent = nullptr;
    TSvgXmlEl *fXmlEl = nullptr;
    TSvgReader *fSvgReader = nullptr;
    std::vector<std::unique_ptr<TBaseElement>> fChilds;
    /// Null for the many elements without an id.
    std::unique_ptr<UTF8String> fId;
    TSharedDrawData fDrawData;
    TValueRecWH elRectWH;
    /// False when a conditional attribute (systemLanguage,
    /// requiredExtensions, requiredFeatures) rules the element out.
    bool fConditionsPass = true;
    /// The element's place in its document's tree (the root is 0): what a
    /// drawing keeps for the element is found by it.
    uint32_t fIndex = UINT32_MAX;
    /// Moves the transform read by LoadAttributes to the point its
    /// "transform-origin" names (unset: the origin of the user space).
    void ApplyTransformOrigin();

protected:
    /// Attributes only this class understands (geometry fields); returns
    /// true when it consumed the attribute.
    virtual bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value);
};

using TElementFactory = std::unique_ptr<TBaseElement> (*)(TBaseElement *parent, TSvgXmlEl *svgEl);
/// The element table: the factory for an element name hash (the plain
/// TBaseElement for names it does not know).
TElementFactory ElementFactory(uint32_t nameHash);
/// Whether the name is one of an SVG element: those of the element table
/// and the others the document keeps without a class of their own.
bool IsKnownElement(uint32_t nameHash);
/// Path, polyline, polygon, line, circle, ellipse and rect.
bool IsBasicShape(const TBaseElement *el);

/// What a fill or stroke paints: a prepared renderer, else a solid colour
/// (straight alpha, opacity applied), else nothing (renderer null, colour 0).
struct TPaint {
    TCustomRenderer *renderer = nullptr;
    TColor32 color = 0;
};

/// The base of every element that can paint.
class TShapeElement : public TBaseElement {
public:
    TShapeElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    void Draw(TPictura &image, const TDrawData &drawState) override;
    bool PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) override;
    bool ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) override;
    /// The user-space rectangle the markers of this shape can paint (their
    /// viewports turned any way about their vertices); empty without
    /// markers, false when a marker's content may overflow its viewport.
    bool MarkerBounds(const TDrawData &drawState, TRectD &bounds);

    virtual TRectD ShapeBounds();
    virtual void BuildPaths(const TDrawData &drawState);
    virtual TPathsD VertexPaths(const TDrawData &drawState);
    /// BuildPaths for this drawing state, after dropping geometry stored for
    /// another one.
    void EnsurePaths(const TDrawData &drawState);

    /// Fill, stroke and markers of the element's own geometry in paint order.
    void PaintShape(TPictura &target, const TDrawData &drawState);
    void FillShape(TPictura &image, const TPathsD &paths, const TDrawData &drawState);
    void StrokeShape(TPictura &image, const TPathsD &paths, bool isClosed,
                     const TDrawData &drawState);
    /// The paint of this shape's fill or stroke under `drawState`: the paint
    /// server named, else the fallback or plain colour.
    TPaint ResolvePaint(const TDrawData &drawState, bool forStroke);
    bool MarkersWanted() const;
    /// How far a stroke of `state` reaches past the outline, in local units:
    /// joins by the miter limit (4 when not set), squares by half the
    /// diagonal; 0 without a stroke.
    double StrokeReach(const TDrawData &state) const;
    /// What a pixel painted with the paint server `paintRef` (none: a
    /// colour) costs, in quarters of a pixel of work.
    int64_t PaintQuarters(const UTF8String &paintRef);
    /// The device box, cut to `clip`, that the fill and stroke (as asked)
    /// of the element's own paths can cover; false when it is not known.
    bool FillAndStrokeBounds(const TDrawData &dd, const TRect &clip, bool fill, bool stroke,
                             TRect &own) const;
    /// Draws the markers of the shape's vertices (vexa_svg_reader_markers.cpp).
    virtual void PlaceMarkers(TPictura &image, const TDrawData &drawState);

    bool hasPaths = true;
    /// The geometry built for the current drawing (BuildPaths fills it).
    TShapeGeometry &Geometry() const { return Drawing().Geometry(*this); }
    /// Stroke width in local units (unset gives 1).
    double StrokeWidthOf(const TDrawData &state, const TRectD &reference) const;
};

class TSvgElement : public TShapeElement {
public:
    using TShapeElement::TShapeElement;
    void Draw(TPictura &image, const TDrawData &drawDat) override;
    /// Draws this nested svg as a viewport; a use referencing it passes its
    /// own size, whose set width and height win.
    void DrawAsViewport(TPictura &image, const TDrawData &drawDat, const TValueRecWH *sizeOverride);
    bool PaintBounds(const TDrawData &drawDat, const TRect &clip, TRect &bounds) override;
    /// PaintBounds of DrawAsViewport.
    bool ViewportPaintBounds(const TDrawData &drawDat, const TValueRecWH *sizeOverride,
                             const TRect &clip, TRect &bounds);
    TValue Width() const { return elRectWH.width; }
    TValue Height() const { return elRectWH.height; }
    TRectWH viewboxWH;
    TPreserveAspect aspect;
    bool overflowVisible = false;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

/// The size of the root's viewport from its width, height and view box as
/// written: a missing side (or a percentage) follows the view box's shape;
/// without a view box, percentages are of 300 x 150, the size by default.
TPointD RootViewportSize(const TSvgElement &root);

class TDefsElement : public TBaseElement {
public:
    TDefsElement(TBaseElement *parent, TSvgXmlEl *svgEl);
};

class TStyleElement : public TBaseElement {
public:
    TStyleElement(TBaseElement *parent, TSvgXmlEl *svgEl);
};

class TGroupElement : public TShapeElement {
public:
    using TShapeElement::TShapeElement;
    void Draw(TPictura &image, const TDrawData &drawState) override;
    bool PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) override;
    bool ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) override;
};

class TSwitchElement : public TShapeElement {
public:
    using TShapeElement::TShapeElement;
    void Draw(TPictura &image, const TDrawData &drawState) override;
    bool PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) override;
};

class TUseElement : public TShapeElement {
public:
    using TShapeElement::TShapeElement;
    void Draw(TPictura &image, const TDrawData &drawState) override;
    bool PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) override;
    bool ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) override;
    void BuildPaths(const TDrawData &drawState) override;
    /// The bounding box of what the use draws, in its own user space: its
    /// target's box moved by x and y (a symbol's through its view box);
    /// false when it draws nothing.
    bool TargetBounds(const TDrawData &drawState, TRectD &bounds);
    /// The referenced element, or null when it is missing or may not be
    /// drawn from here (this element itself or one of its ancestors).
    TBaseElement *Target() const;
    /// True when what this element draws contains this element again.
    bool LeadsBackToItself() const;
    UTF8String fRefEl;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TSymbolElement : public TShapeElement {
public:
    TSymbolElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    TRectWH viewboxWH;
    TPreserveAspect aspect;
    bool overflowVisible = false;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TImageElement : public TBaseElement {
public:
    using TBaseElement::TBaseElement;
    ~TImageElement() override;
    void Draw(TPictura &image, const TDrawData &drawState) override;
    bool PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) override;
    bool ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) override;
    /// The picture's size (`box`) and its viewport in user units under
    /// `state`; false when nothing is drawn.
    bool PlacedViewport(const TDrawData &state, TRectWH &box, TRectD &viewport) const;
    /// True when the image's viewport, given in full, lies outside `target`
    /// (drawn with `state`): it is then not decoded.
    bool OutOfSight(const TRect &target, const TDrawData &state) const;
    /// The parent's state with the image's own transform, clip path, mask
    /// and filter.
    TDrawData RoutedState(const TDrawData &drawState) const;
    UTF8String fRefEl;
    std::unique_ptr<TPictura> fImage;
    bool fTransparent = false;
    TPreserveAspect aspect;
    /// "image-rendering" asks for crisp pixels (pixelated, optimizeSpeed, ...).
    bool pixelated = false;
    bool renderingSet = false;
    /// An SVG image: its own document, drawn at each drawing's scale.
    std::unique_ptr<TSvgReader> fSvgImage;
    /// Reads and decodes the reference once, whichever drawing asks first.
    void EnsureLoaded();
    /// The picture itself; state.matrix already holds the element's transform.
    void DrawPicture(TPictura &image, const TDrawData &state);
    /// Draws the SVG image at width x height pixels, into the picture the
    /// drawing keeps for it when it is small enough to keep (a picture placed
    /// through many uses, patterns or markers is drawn once per drawing),
    /// else into `scratch`; null when nothing shows.
    const TPictura *DrawSvgPicture(TPictura &scratch, int width, int height);
    /// The SVG picture drawn as vectors: its box (the picture's viewport)
    /// placed by `fit`, shown inside `viewport`.
    void DrawSvgPictureAsVectors(TPictura &image, const TDrawData &state, const TRectWH &box,
                                 const TRectD &viewport, const TViewBoxFit &fit, double opacity);
    void LoadImage();
    std::once_flag fLoadOnce;
    /// image-rendering of the element or, when it sets none, of the nearest
    /// ancestor that does.
    bool Pixelated() const;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

// --- shapes

class TPathElement : public TShapeElement {
public:
    TPathElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    ~TPathElement() override;
    TRectD ShapeBounds() override;
    void BuildPaths(const TDrawData &drawState) override;
    TPathsD VertexPaths(const TDrawData &drawState) override;
    std::unique_ptr<TSvgPath> fSvgPaths;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TPolyElement : public TShapeElement {
public:
    using TShapeElement::TShapeElement;
    TRectD ShapeBounds() override;
    void BuildPaths(const TDrawData &drawState) override;
    TPathsD VertexPaths(const TDrawData &drawState) override;
    /// The "points" attribute: pairs of numbers until one does not read.
    void ParsePoints(std::string_view value);
    TPathD Path;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

/// A line is an open polyline of its two end points.
class TLineElement : public TPolyElement {
public:
    TLineElement(TBaseElement *parent, TSvgXmlEl *svgEl);

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

/// Circles and ellipses: a centre, and the bounds their outline was built in.
class TRoundShapeElement : public TShapeElement {
public:
    using TShapeElement::TShapeElement;
    TRectD ShapeBounds() override { return Geometry().roundBounds; }
    TValuePt centerPt;

protected:
    /// Sets the bounds from the centre and radii and adds the outline (a
    /// zero or negative radius leaves no shape: not even a stroke dot).
    void AddOutline(const TDrawData &drawState, TPointD c, TPointD r);
};

class TCircleElement : public TRoundShapeElement {
public:
    using TRoundShapeElement::TRoundShapeElement;
    void BuildPaths(const TDrawData &drawState) override;
    TValue radius; ///< resolved against the viewport's diagonal

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TEllipseElement : public TRoundShapeElement {
public:
    using TRoundShapeElement::TRoundShapeElement;
    void BuildPaths(const TDrawData &drawState) override;
    TValuePt radius; ///< each against its own axis

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TRectElement : public TShapeElement {
public:
    TRectElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    TRectD ShapeBounds() override;
    void BuildPaths(const TDrawData &drawState) override;
    TPathsD VertexPaths(const TDrawData &drawState) override;
    TValuePt radius;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

// --- paint servers (svg/vexa_svg_reader_paint.cpp)

class TFillElement : public TBaseElement {
public:
    using TBaseElement::TBaseElement;
    /// Prepares the element's renderer to paint in `space` (the bounding
    /// box object-bounding-box units refer to, the user space's matrix to
    /// device pixels), ems of `fontSize`; null leaves the fill or
    /// stroke to its fallback colour. `solid` receives the colour when the
    /// server paints one colour only (a single stop, a zero radius).
    virtual TCustomRenderer *PreparePaint(const TPaintSpace &space, double fontSize,
                                          uint8_t opacity, TColor32 &solid);
    UTF8String refEl;
    uint32_t units = 0;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

struct TSvgColorStop {
    double offset = 0;
    TColor32 color = 0;
};
using TSvgColorStops = std::vector<TSvgColorStop>;

class TGradientElement : public TFillElement {
public:
    TGradientElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    ~TGradientElement() override;
    /// Loads the children, then collects the stops among them.
    bool LoadChildren() override;
    /// Appends a stop; offsets never decrease and stay within 0..1.
    void AddStop(TColor32 color, double offset);
    TCustomRenderer *PreparePaint(const TPaintSpace &space, double fontSize, uint8_t opacity,
                                  TColor32 &solid) override;
    TSvgColorStops stops;
    TGradientFillStyle spreadMethod = gfsClamp;
    bool spreadSet = false;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TLinGradElement : public TGradientElement {
public:
    using TGradientElement::TGradientElement;
    TValuePt startPt, endPt;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TRadGradElement : public TGradientElement {
public:
    using TGradientElement::TGradientElement;
    TValuePt radius, F, C;
    TValue focalRadius;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TGradStopElement : public TBaseElement {
public:
    using TBaseElement::TBaseElement;
    double offset = 0;
    /// The stop's colour with its opacity; for stop-color="currentColor"
    /// black with the opacity, the colour taken when the gradient's stops
    /// are gathered (StopColor).
    TColor32 color = 0xFF000000;
    bool usesCurrentColor = false;
    /// The colour the stop paints with.
    TColor32 StopColor() const;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TPatternElement : public TFillElement {
public:
    TPatternElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    ~TPatternElement() override;
    TCustomRenderer *PreparePaint(const TPaintSpace &space, double fontSize, uint8_t opacity,
                                  TColor32 &solid) override;
    TRectWH pattBoxWH;
    /// Hash of "patternContentUnits" (0 when not given: user space).
    uint32_t contentUnits = 0;
    UTF8String aspectRatio; ///< "preserveAspectRatio" as written

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

// --- clip paths, masks, filters, markers (their own unit draws them)

class TClipPathElement : public TShapeElement {
public:
    TClipPathElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    /// Device bounds of the clip region for an element whose user space
    /// maps to device pixels through state.matrix and whose bounding box
    /// (user space) is `bbox`. Empty when nothing is kept.
    TRectD ClipBounds(const TDrawData &state, const TRectD &bbox);
    /// Multiplies the alpha of `layer` by the coverage of the clip region;
    /// state.matrix maps the clipped element's user space to layer pixels.
    void ApplyClip(TPictura &layer, const TDrawData &state, const TRectD &bbox);
    bool objectBoundingBox = false;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;

private:
    /// The clip region's coverage drawn in opaque black into `coverage`.
    void DrawCoverage(TPictura &coverage, const TDrawData &state, const TRectD &bbox);
    TMatrixD ContentMatrix(const TDrawData &state, const TRectD &bbox) const;
};

class TMaskElement : public TShapeElement {
public:
    TMaskElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    /// The mask region (x, y, width, height) in the masked element's user
    /// space; empty when the mask hides everything.
    TRectD MaskRegion(const TDrawData &state, const TRectD &bbox) const;
    /// Multiplies the alpha of `layer` by the mask (luminance or alpha of its
    /// content, limited to the mask region); state.matrix maps the masked
    /// element's user space to layer pixels.
    void ApplyMask(TPictura &layer, const TDrawData &state, const TRectD &bbox);
    bool userSpaceUnits = false;
    bool contentObjectBoundingBox = false;
    bool alphaType = false;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TFilterElement : public TBaseElement {
public:
    TFilterElement(TBaseElement *parent, TSvgXmlEl *svgEl);
};

/// The "filter" property of an element: filter elements and filter functions
/// applied one after the other (vexa_svg_reader_filters.cpp).
class TFilterList {
public:
    /// Reads `value` ("url(#id)", "blur(2px) url(#f) ...", "none"), resolving
    /// references from `owner`; `currentColor` is the owner's computed colour
    /// (the currentColor of filter functions).
    TFilterList(const TBaseElement *owner, std::string_view value, TColor32 currentColor);
    ~TFilterList();
    TFilterList(const TFilterList &) = delete;
    TFilterList &operator=(const TFilterList &) = delete;

    /// No filter (none, a list that does not read, references to no filter
    /// element only): the element draws as usual.
    bool IsEmpty() const { return fItems.empty(); }
    /// The device rectangle the filters can paint, clipped to `clip`, for an
    /// element whose bounding box (local units, without stroke) is `bbox` and
    /// whose drawing matrix is `matrix`. Empty when nothing can show.
    TRect FilterRect(const TRectD &bbox, const TMatrixD &matrix, const TRect &clip) const;
    /// How far (device pixels) outside an area the filters read to make the
    /// results inside it (a blur its deviations, an offset its distance);
    /// negative when a primitive may read from anywhere in its region.
    double InputReach(const TRectD &bbox, const TMatrixD &matrix) const;
    /// Runs the filters over the element's drawing in `image`; every pixel of
    /// `rec` is replaced by the result (transparent outside the filter region).
    /// Returns false when a filter failed, leaving `rec` cleared.
    bool Apply(TPictura &image, const TRect &rec, const TRectD &bbox,
               const TDrawData &drawState) const;

    struct TItem;

private:
    const TBaseElement *fOwner = nullptr;
    std::vector<std::unique_ptr<TItem>> fItems;
};

class TMarkerElement : public TShapeElement {
public:
    TMarkerElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    /// Draws the marker's content at `pt` turned by `angle` (radians, used
    /// when orient is auto); state.matrix is the shape's user space to
    /// device, `strokeWidth` the shape's stroke width in user units.
    /// `context` is what context paint stands for in the content.
    void DrawAt(TPictura &image, const TDrawData &state,
                const std::shared_ptr<const TContextPaint> &context, const TPointD &pt,
                double angle, double strokeWidth);
    TRectWH markerBoxWH;
    TValuePt refPt;
    bool autoStartReverse = false;
    bool autoOrient = false;
    double orientAngle = 0; // degrees, when not auto
    bool userSpaceUnits = false;
    bool overflowVisible = false;
    UTF8String aspectRatio; // preserveAspectRatio as written

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

/// Where one typographic character (a shaped cluster) of a text was placed,
/// in the text's user space: the start of its advance on its baseline (the
/// glyph origin) and the direction of that baseline, as SVG's text interface
/// gives them (getStartPositionOfChar, getRotationOfChar).
struct TTextCharPlacement {
    size_t charIndex = 0; ///< among the text's characters after white space handling
    char32_t codePoint = 0;
    TPointD origin;
    double angle = 0; ///< radians, +x toward +y
    double advance = 0;
};

class TTextElement : public TShapeElement {
public:
    TTextElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    /// Lays out the text for this drawing's state and paints every run.
    void Draw(TPictura &image, const TDrawData &drawState) override;
    /// The pixels of its glyphs' ink (widened by strokes) and decorations,
    /// laid out for the state given.
    bool PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) override;
    bool ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) override;
    /// The bounds of the glyphs of the last layout (local units).
    TRectD ShapeBounds() override;
    /// Lays the text out, without painting, for the bounds of its glyphs
    /// (local units): a group's bounding box may be needed before the text
    /// in it is drawn, or when it is hidden and never drawn. `state` is the
    /// parent's state with the text's own transform already applied.
    TRectD LayoutBounds(const TDrawData &state);
    /// Lays the text out without painting and says where each character
    /// that is drawn went (hidden ones, as off the end of a path, are left
    /// out); `state` as for LayoutBounds.
    std::vector<TTextCharPlacement> CharPlacements(const TDrawData &state);
    TValuePt offset;
    TArrayOfDouble angle;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TTextSubElement : public TShapeElement {
public:
    TTextSubElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    void Draw(TPictura &, const TDrawData &) override {}
    bool PaintBounds(const TDrawData &, const TRect &, TRect &bounds) override {
        bounds = {};
        return true;
    }
    TValuePt offset;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TTSpanElement : public TTextSubElement {
public:
    using TTextSubElement::TTextSubElement;
    TArrayOfDouble angle;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TTextPathElement : public TTextSubElement {
public:
    using TTextSubElement::TTextSubElement;
    UTF8String pathName;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

class TTextAreaElement : public TShapeElement {
public:
    TTextAreaElement(TBaseElement *parent, TSvgXmlEl *svgEl);
    /// Wraps the text into the area's rectangle and paints it.
    void Draw(TPictura &image, const TDrawData &drawState) override;
    bool PaintBounds(const TDrawData &, const TRect &, TRect &) override { return false; }
    bool ContentBounds(const TDrawData &, const TRect &, TRect &) override { return false; }
};

// --- filter primitives

class TFeBaseElement : public TBaseElement {
public:
    using TBaseElement::TBaseElement;
    UTF8String in1, in2, res;

protected:
    bool LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) override;
};

#define VEXA_FE_CLASS(Name)                                                                        \
    class Name : public TFeBaseElement {                                                           \
    public:                                                                                        \
        using TFeBaseElement::TFeBaseElement;                                                      \
    }
VEXA_FE_CLASS(TFeBlendElement);
VEXA_FE_CLASS(TFeColorMatrixElement);
VEXA_FE_CLASS(TFeComponentTransferElement);
VEXA_FE_CLASS(TFeCompositeElement);
VEXA_FE_CLASS(TFeDefuseLightElement);
VEXA_FE_CLASS(TFeDropShadowElement);
VEXA_FE_CLASS(TFeFloodElement);
VEXA_FE_CLASS(TFeGaussElement);
VEXA_FE_CLASS(TFeImageElement);
VEXA_FE_CLASS(TFeMergeElement);
VEXA_FE_CLASS(TFeMergeNodeElement);
VEXA_FE_CLASS(TFeOffsetElement);
VEXA_FE_CLASS(TFePointLightElement);
VEXA_FE_CLASS(TFeSpecLightElement);
#undef VEXA_FE_CLASS

class TFeComponentTransferChild : public TBaseElement {
public:
    using TBaseElement::TBaseElement;
};
class TFeFuncRElement : public TFeComponentTransferChild {
public:
    using TFeComponentTransferChild::TFeComponentTransferChild;
};
class TFeFuncGElement : public TFeComponentTransferChild {
public:
    using TFeComponentTransferChild::TFeComponentTransferChild;
};
class TFeFuncBElement : public TFeComponentTransferChild {
public:
    using TFeComponentTransferChild::TFeComponentTransferChild;
};
class TFeFuncAElement : public TFeComponentTransferChild {
public:
    using TFeComponentTransferChild::TFeComponentTransferChild;
};

// ---------------------------------------------------------------------------
// The document
// ---------------------------------------------------------------------------

class TSvgReader {
public:
    TSvgReader();
    ~TSvgReader();
    TSvgReader(const TSvgReader &) = delete;
    TSvgReader &operator=(const TSvgReader &) = delete;

    void Clear();
    bool LoadFromFile(const std::string &filename);
    bool LoadFromStream(std::istream &stream);
    bool LoadFromString(std::string_view str);
    /// Builds the element tree again from the parsed XML.
    bool ReBuild();
    /// Gives a root without a view box one: its width and height (percentages
    /// of 300 and 150), or the bounds of its content when it has neither.
    void CalcViewBoxOfRootElement();
    /// The size of the document's viewport: the root's width and height; with
    /// a view box, a missing one (or a percentage) follows the view box's
    /// shape. Without a view box, the size of the derived one.
    TPointD DocumentViewportSize();
    /// Draws into img; with scaleToImage the document's viewport is fitted
    /// into img's size (which shrinks to the viewport's aspect with
    /// KeepAspectRatio) and the view box into the viewport by the root's
    /// preserveAspectRatio.
    void DrawImage(TPictura &img, bool scaleToImage);
    /// Draws the document into img as it stands (no resizing): its view box
    /// placed in `viewport` by the root's preserveAspectRatio, and that
    /// mapped to img's pixels by `toDevice`. For documents drawn inside
    /// another (SVG images as vectors).
    void DrawDocumentAt(TPictura &img, const TRectD &viewport, const TMatrixD &toDevice);

private:
    /// True when the root may be drawn (display and conditions); derives a
    /// view box the root lacks.
    bool RootDrawable();
    /// Draws the root with `state` into img (the update bracket ends with
    /// it).
    void DrawRoot(TPictura &img, const TDrawData &state);

public:
    TBaseElement *FindElement(std::string_view idName) const;
    /// The files the document may read, and the notes about links it was
    /// refused (without a document file, none is read).
    TLinkedFiles &Links() { return fSvgParser->Links(); }
    /// The document's own file: its folder becomes the base of linked files,
    /// and images that lead back to it are not drawn.
    void SetDocumentFile(const std::string &fileName);
    /// Counts one element drawing against the budget; raises the engine's
    /// error when a document draws more elements than its limit (reference
    /// chains that multiply).
    void CountElementDraw() { Budget().CountElementDraw(); }
    /// The work budget of the drawing in progress: that of the outermost
    /// document, which pictures drawn as images share.
    TWorkBudget &Budget() { return Drawing().Budget(); }
    /// The work the last drawing of this document (by any thread) caused.
    TWorkUse LastDrawUse() const;
    /// The root's user space (its viewport), which percentages refer to.
    TRectD UserSpaceBounds() const;

    TSvgElement *RootElement() const { return fRootElement.get(); }
    bool IsEmpty() const { return !fRootElement; }
    TColor32 BackgroundColor() const { return fBkgndColor; }
    void SetBackgroundColor(TColor32 c) { fBkgndColor = c; }
    bool KeepAspectRatio() const { return fUsePropScale; }
    void SetKeepAspectRatio(bool value) { fUsePropScale = value; }
    TSvgParser &Parser() { return *fSvgParser; }
    /// Counts `count` points of path data read while the document loads
    /// (kMaxPathPointsRead); false once past it: the document is then
    /// refused (the parser's LimitError says why) and the points not kept.
    bool CountPathPointsRead(size_t count);
    size_t PathPointsLeftToRead();
    /// Draws only `element` (with everything it draws or references) and the
    /// elements that lead to it; null draws the whole document.
    void SetDrawOnly(const TBaseElement *element) { fDrawOnly = element; }
    /// The part of the root's user space that DrawImage fits into the image
    /// instead of the view box (empty: the view box). Lengths still resolve
    /// against the view box.
    void SetDrawArea(const TRectWH &area) { fDrawArea = area; }
    /// True when `parent` draws `child` under SetDrawOnly (always without it).
    bool DrawsElement(const TBaseElement &parent, const TBaseElement &child) const;
    /// Records a character of text that no installed font can draw, on the
    /// outermost document (an SVG image reports through its host).
    void NoteMissingChar(char32_t cp);
    /// The characters no font could draw since the document was loaded, in
    /// the order first met.
    std::u32string MissingChars() const;
    /// Notes the document's drawing met `limit` and left something out (each
    /// note once, a few at most); kept with the drawn document.
    void NoteLimit(const std::string &limit);
    std::vector<std::string> LimitNotes() const;

    std::unique_ptr<TSvgParser> fSvgParser;
    TColor32 fBkgndColor = 0;
    /// The image an feImage element shows from a file or data URL (`href`),
    /// read once and kept while the element tree lasts; it draws as an
    /// image element would. Null when it cannot be read or decoded.
    TImageElement *FilterImage(const TBaseElement &primitive, std::string_view href);
    TSvgIdNameHashMap fIdList;
    std::unique_ptr<TSvgElement> fRootElement;
    bool fUsePropScale = true;
    /// The root's view box was made by CalcViewBoxOfRootElement.
    bool fViewBoxDerived = false;
    /// The root's CSS background colour (transparent: none).
    TColor32 fRootBackground = 0;
    /// Documents that lead to this one through image references (their
    /// files), to refuse loops and to bound the depth.
    std::vector<std::string> fImageChain;
    /// The elements of the tree (each has its fIndex below it).
    uint32_t fElementCount = 1;
    /// The document that draws this one as an image (it keeps the count of
    /// element drawings), or null.
    TSvgReader *fParentReader = nullptr;
    /// The limits of the work a drawing may cause (each drawing counts its
    /// own work against a copy).
    TWorkBudget fBudget;
    const TBaseElement *fDrawOnly = nullptr;
    TRectWH fDrawArea;

private:
    /// Points of path data read, by this document and the pictures it loads
    /// (which may load while several threads draw it).
    std::atomic<int64_t> fPathPointsRead{0};
    // Reports and pictures read on first use: drawings on several threads
    // reach them under this lock.
    mutable std::mutex fSharedLock;
    std::vector<std::string> fLimitNotes;
    std::u32string fMissingChars;
    TWorkUse fLastUse;
    std::map<const TBaseElement *, std::unique_ptr<TImageElement>> fFilterImages;
    bool LoadRoot();
    void ResetTree();
};

} // namespace vexa
