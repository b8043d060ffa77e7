// Every limit the engine and its front ends put on what a document may ask.
//
// A few hundred bytes of SVG can ask for hours of drawing or gigabytes of
// memory; a damaged image can claim any size. Each limit below says why it
// exists and what happens when a document meets it. There are three kinds:
//
//  * work: the document is refused with "too complex: more than N ...",
//    naming the limit. Counted per document while it is read and drawn (see
//    svg/vexa_svg_budget.h); `rastrel-cli --limits N` and the window's
//    `Limits` multiply them by N (WorkLimitFactor).
//  * size: a file or a picture larger than the limit is refused with its own
//    message (a document is not converted; a linked file or image is not
//    drawn and the file's log line says why). The limits on images and
//    style sheets a document reads are scaled by the same factor; the size
//    of the document's own file, of the text its entities make and the side
//    of a picture are not (the side keeps the arithmetic of pixel offsets
//    inside 32 bits).
//  * range: guards of the arithmetic (recursion depths, coordinates past
//    any picture, counts that only bound the fineness of a curve). They
//    change no picture that fits in kMaxPictureSide and are not scaled:
//    a deeper recursion would exhaust the stack, not draw more.
//
// The table in README.md ("Limits for untrusted files") lists the work and
// size limits of this file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

// ---------------------------------------------------------------------------
// The factor of every scaled limit
// ---------------------------------------------------------------------------

/// Widens (or narrows) every scaled limit by `factor` (kept from 1/64 to
/// 10^6). Set it at start-up, before documents are read; drawing threads only
/// read it.
void SetWorkLimitFactor(double factor);
double WorkLimitFactor();
/// `limit` times the factor, at least 1 (INT64_MAX when that overflows).
int64_t ScaledLimit(int64_t limit);
/// The same for a limit in bytes.
size_t ScaledLimitBytes(size_t limit);

// ---------------------------------------------------------------------------
// Work of one document (refused as "too complex: ...", scaled)
// ---------------------------------------------------------------------------

/// Elements drawn, counting each drawing through use, patterns and markers
/// again (10^5 uses of a full-picture rectangle are 10^5 draws).
inline constexpr int64_t kMaxElementDraws = 1000000;
/// Pixels of layers (opacity, clip, mask, filter, blend mode), filter
/// primitives, pattern tiles and placed images, and of the picture that
/// fills and strokes cover, summed over the drawing: this many, or
/// kMaxPixelsPerPicturePixel times the pixels of the picture drawn when that
/// is more. The work of a picture grows with its size, and so does the
/// limit: an emoji of a dozen blurred layers or a poster with drop shadows
/// draws at 4096 pixels a side as at 1024, while a file that draws its
/// picture thousands of times over is refused within seconds.
inline constexpr int64_t kMaxPixels = int64_t(1) << 28;
inline constexpr int64_t kMaxPixelsPerPicturePixel = 1024;
/// A pixel of a filter primitive counts as this many (filters work on float
/// images, copied from input to output); a convolution, which reads order x
/// order pixels for each, counts each read as a pixel more. (A morphology
/// costs the same whatever its radius.)
inline constexpr int64_t kFilterPixelWeight = 16;
/// A pixel a fill or stroke covers (its box, cut to the picture it paints)
/// counts, in quarters of a pixel, as this many with a colour, a gradient or
/// a pattern (a pattern's pixel is read through the tile's transform).
inline constexpr int64_t kColorPaintQuarters = 1;
inline constexpr int64_t kGradientPaintQuarters = 4;
inline constexpr int64_t kPatternPaintQuarters = 128;
/// A pixel a placed image or a bitmap glyph writes counts as this many: each
/// is resampled from the image through the placement's transform, some
/// fifty times the work of a plain fill.
inline constexpr int64_t kPlacedImagePixelWeight = 64;
/// Path points filled and stroked.
inline constexpr int64_t kMaxPathPoints = int64_t(1) << 26;
/// Points of path data (d, points) read while a document loads: each holds
/// some hundred bytes until the document is closed (a compressed file of
/// 75 KB can hold 20 million). Past it the document is refused.
inline constexpr int64_t kMaxPathPointsRead = int64_t(1) << 22;
/// Glyphs laid out.
inline constexpr int64_t kMaxGlyphs = 200000;
/// Linked files read (images, style sheets, fonts).
inline constexpr int64_t kMaxFileReads = 1000;
/// Steps the style rules of one document may take to find the elements they
/// match (a compound selector tried on an element, an ancestor or sibling
/// passed on the way, a match and its declarations). Matching runs from the
/// right and remembers every answer, so a rule costs a few steps for each
/// element its key names and each of its compounds however the selectors
/// nest; ordinary documents stay far below. Deep descendant or "~" chains
/// matched by backtracking would run for minutes on a few hundred bytes.
inline constexpr int64_t kMaxSelectorSteps = int64_t(1) << 27;
/// A match found counts as this many steps, and each of its declarations as
/// one more: matches are kept until the cascade is done (2^24 at most).
inline constexpr int64_t kSelectorMatchWeight = 8;
/// Declarations style rules may add to the elements of one document: this
/// many, and kStyleDeclarationsPerElement for each element (each is held in
/// the tree: a thousand rules of "*" would otherwise multiply the tree).
inline constexpr int64_t kMaxStyleDeclarations = int64_t(1) << 22;
inline constexpr int64_t kStyleDeclarationsPerElement = 16;
/// Bytes of layers, filter images and glyph outlines held at once by one
/// document: kMaxHeldBytes (scaled), or kHeldBytesPerPictureByte times the
/// bytes of the picture when that is more, and never more than its share of
/// the process's memory budget (half of the machine's memory, split between
/// the documents drawn at the same time: MemoryBudget). A filter works in
/// float images (16 bytes a pixel, three at once) over its region, and a
/// blur's region reaches three deviations past the picture: a drop shadow
/// over a picture of 4096 pixels a side holds 3 GB, 48 times the picture.
inline constexpr int64_t kMaxHeldBytes = int64_t(1) << 30;
inline constexpr int64_t kHeldBytesPerPictureByte = 64;

// ---------------------------------------------------------------------------
// Reading (a document past these is refused; a style sheet past its limits is
// not read and the file's log line says so)
// ---------------------------------------------------------------------------

/// Text produced by entity references (<!ENTITY>): past it the document is
/// refused. Not scaled: real documents use a few short entities.
inline constexpr size_t kMaxEntityBytes = size_t(1) << 20;
/// Entities expanded within entities (range).
inline constexpr int kMaxEntityDepth = 8;
/// A document file, and a .svgz once inflated (not scaled: read before the
/// document is known).
inline constexpr size_t kMaxSvgFileBytes = size_t(256) << 20;
/// Elements nested in elements: deeper documents are refused (range: the
/// tree is walked recursively while it is drawn).
inline constexpr int kMaxNestingDepth = 512;
/// A style sheet read through @import or <?xml-stylesheet?>, and the sheets
/// one document imports (scaled).
inline constexpr size_t kMaxImportBytes = size_t(1) << 20;
inline constexpr int kMaxImportedSheets = 64;
/// A user style sheet given on the command line (not scaled: read before the
/// factor applies to documents).
inline constexpr std::uintmax_t kMaxStyleSheetBytes = std::uintmax_t(1) << 20;

// ---------------------------------------------------------------------------
// Images (a linked or embedded image past these is not drawn and the file's
// log line says so; the sizes are scaled)
// ---------------------------------------------------------------------------

/// An encoded image read from a file or a data URL.
inline constexpr size_t kMaxEncodedBytes = size_t(256) << 20;
/// A decoded image (width x height), 64 megapixels.
inline constexpr int64_t kMaxDecodedPixels = int64_t(1) << 26;
/// An SVG picture used as an image, its file or inflated text.
inline constexpr size_t kMaxSvgImageBytes = size_t(32) << 20;
/// SVG pictures inside SVG pictures (range); deeper ones are not drawn, and
/// the file's log line says so.
inline constexpr int kMaxImageDocumentDepth = 4;
/// Sides of a BMP image (its format's own range).
inline constexpr int32_t kMaxBmpSide = 16383;

// ---------------------------------------------------------------------------
// Pictures (refused before anything is drawn; not scaled)
// ---------------------------------------------------------------------------

/// The side of any picture or image made, in pixels: the command line's
/// -s, --sizes and --box, the C library and the Python module, images
/// decoded and layers.
inline constexpr int32_t kMaxPictureSide = 20000;
/// Sides of a platform bitmap (the window's images).
inline constexpr int kMaxBitmapSide = 32767;
/// Files converted at once (-j).
inline constexpr int kMaxJobs = 256;
/// Pixels of the pictures the workers of a run draw and encode at once:
/// about kBytesPerPixelInFlight bytes a pixel are alive while a picture is
/// drawn and written, and together they may take a quarter of the machine's
/// memory; never fewer than kMinPixelsInFlight, and a larger picture waits
/// until it is the only one.
inline constexpr int64_t kBytesPerPixelInFlight = 24;
inline constexpr int64_t kMinPixelsInFlight = int64_t(32) << 20;
/// The largest factor --limits and the window's Limits accept.
inline constexpr int kMaxWorkLimits = 1000000;

// ---------------------------------------------------------------------------
// Drawing (range and resolution; what is left out is noted on the file's log
// line; the counts of tiles and of elements visited are scaled)
// ---------------------------------------------------------------------------

/// References followed through use, and href chains of gradients and
/// patterns: deeper ones are loops or hostile; the element is drawn as a
/// reference to nothing.
inline constexpr int kMaxUseDepth = 64;
inline constexpr int kMaxRefChain = 32;
/// Patterns whose content paints with further patterns: the deepest nesting
/// drawn, and the tiles drawn for one outermost pattern (content that uses
/// the next pattern many times over would grow exponentially). Past them the
/// inner pattern paints nothing, and the file's log line says so.
inline constexpr int kMaxPatternDepth = 8;
inline constexpr int kMaxNestedTiles = 4096;
/// Largest side and area of a pattern tile image; larger tiles are drawn at
/// a lower resolution (a tile larger than the picture only ever shows a part
/// of itself).
inline constexpr double kMaxTileSide = 4096;
inline constexpr double kMaxTileArea = 2048.0 * 2048.0;
/// An SVG picture used as an image is drawn at most this many pixels a side,
/// then scaled; kept for reuse when at most kMaxKeptPicturePixels.
inline constexpr int kMaxSvgImageSide = 4096;
inline constexpr int64_t kMaxKeptPicturePixels = int64_t(1) << 20;
/// Elements visited by one walk for a bounding box (uses of groups of uses
/// included), and by one walk for the bounds of a layer's content: past
/// them the box is unknown: the layer then covers the whole target, and a
/// bounding box is cut short (the file's log line says so).
inline constexpr int64_t kMaxBBoxVisits = 1000000;
inline constexpr int64_t kMaxBoundsVisits = 50000;
/// Filter images in the axes of a rotated user space past this many pixels
/// are made in the layer's axes instead.
inline constexpr int64_t kMaxUserAxesPixels = int64_t(1) << 23;
/// Dashes one stroke produces; a pattern finer than this leaves the path
/// undashed (its dashes would be finer than a pixel).
inline constexpr double kMaxDashPieces = 1 << 20;
/// Steps of a circle's polygon (finer than any picture shows), and the
/// halvings of a curve (only NaN or infinite input needs more).
inline constexpr double kMaxStepsPerCircle = 16384;
inline constexpr int kMaxCurveSplitDepth = 32;
/// Coordinates past any picture, and the span an arc is drawn over.
inline constexpr double kMaxCoord = 1e15;
inline constexpr double kMaxArcSpan = 1e8;
/// A blur's standard deviation past any picture's side changes nothing more.
inline constexpr double kMaxStdDev = 1e6;
/// Colours of a gradient's table (absurd coordinates only).
inline constexpr int32_t kMaxGradientColors = 1 << 24;

// ---------------------------------------------------------------------------
// Text (range)
// ---------------------------------------------------------------------------

/// Points of one glyph's outline; past them a glyph of a hostile font keeps
/// only the ends of its curves.
inline constexpr size_t kMaxOutlinePoints = size_t(1) << 18;
/// Characters without a font named on the log line.
inline constexpr size_t kMaxNotedChars = 32;

} // namespace vexa
