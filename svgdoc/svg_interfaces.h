// The document interface through which the application loads, measures and
// paints SVG documents, and the factory that creates document objects.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "raster/vexa_types.h"

namespace vexa {

/// Colour in the toolkit form 0x00BBGGRR; see clDefault, clNone and system
/// colours (top bit set, index in the low byte).
using TColor = uint32_t;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clNone = 0x1FFFFFFF;

/// Error of the document object, carrying a message.
class ESVGException : public std::runtime_error {
public:
    explicit ESVGException(const std::string &msg) : std::runtime_error(msg) {}
};

/// One SVG document. Shared ownership (std::shared_ptr) stands for the
/// reference counting of the interface.
class ISVG {
public:
    virtual ~ISVG() = default;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual float GetOpacity() const = 0;
    virtual void SetOpacity(float opacity) = 0;
    virtual bool GetGrayScale() const = 0;
    virtual void SetGrayScale(bool grayScale) = 0;
    virtual bool GetInvert() const = 0;
    virtual void SetInvert(bool invert) = 0;
    virtual TColor GetFixedColor() const = 0;
    virtual void SetFixedColor(TColor color) = 0;
    virtual bool GetApplyFixedColorToRootOnly() const = 0;
    virtual void SetApplyFixedColorToRootOnly(bool value) = 0;
    /// How edge coverage becomes alpha when painting (crFull by default;
    /// crExact as browsers draw edges). Takes effect at the next paint.
    virtual TCoverageRule GetCoverageRule() const { return crFull; }
    virtual void SetCoverageRule(TCoverageRule /*rule*/) {}
    virtual std::string GetSource() const = 0;
    virtual void SetSource(const std::string &source) = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Clear() = 0;
    virtual void SaveToStream(std::ostream &stream) const = 0;
    virtual void SaveToFile(const std::string &fileName) const = 0;
    virtual void LoadFromStream(std::istream &stream) = 0;
    /// Throws std::system_error (or ESVGException) when the file cannot be opened.
    virtual void LoadFromFile(const std::string &fileName) = 0;
    /// Why the last load gave no complete document (a truncated file, damaged
    /// compressed data); empty when it loaded or simply did not parse.
    virtual std::string GetLoadError() const { return {}; }
    /// Characters of the document's text that no installed font could draw
    /// in the paintings since it was loaded.
    virtual std::u32string GetMissingChars() const { return {}; }
    /// Folders whose files every document may link to, besides its own
    /// folder and those below it (resolved when set; kept across loads).
    virtual void SetTrustedFolders(const std::vector<std::string> & /*dirs*/) {}
    virtual std::vector<std::string> GetTrustedFolders() const { return {}; }
    /// Why linked files of the last loaded document were not read (refused
    /// or unreadable links draw nothing), each reason once; gathered while
    /// the document loads and paints.
    virtual std::vector<std::string> GetLinkNotes() const { return {}; }
    /// Limits the paintings since the document was loaded met where they
    /// left something out (patterns nested too deep and the like), each once.
    virtual std::vector<std::string> GetLimitNotes() const { return {}; }
    /// Draws only the element with this id from now on: its bounding box in
    /// the document's user space takes the place of the view box (GetWidth
    /// and GetHeight report the box's size). Empty draws the whole document
    /// again; loading another document does too. Throws ESVGException when no
    /// element has the id or its geometry has no area.
    virtual void SetElementId(const std::string & /*id*/) {
        throw ESVGException("Drawing a single element is not supported");
    }
    virtual std::string GetElementId() const { return {}; }
    /// Draws `area` of the root's user space in place of the view box (or of
    /// the chosen element's box): the whole document, or with a non-empty
    /// `elementId` only that element, as SetElementId draws it. GetWidth and
    /// GetHeight report the area's size. An empty area with an empty id draws
    /// the view box again; loading another document does too. Throws
    /// ESVGException when no element has the id, or an id comes with an empty
    /// area.
    virtual void SetDrawArea(const std::string & /*elementId*/, const TRectD & /*area*/) {
        throw ESVGException("Drawing a part of the document is not supported");
    }
    /// The bounds of the geometry of the element with this id (of the root's
    /// content when the id is empty) in the root's user space, through the
    /// element's and its ancestors' transforms. Strokes, markers and filter
    /// effects do not count; a straight line has a width or height of 0.
    /// False when the element has no geometry; throws ESVGException when no
    /// element has the id.
    virtual bool GetElementBounds(const std::string & /*elementId*/, TRectD & /*bounds*/) {
        return false;
    }
    /// The part of the root's user space the picture shows without an area
    /// (the view box); empty when the document has none.
    virtual TRectD GetViewBox() { return {}; }
    /// The document's own size in pixels: its width and height in CSS pixels,
    /// lengths in physical units (in, cm, mm, pt, pc, Q) taken at `dpi`
    /// pixels per inch, the view box's size where they are missing; with an
    /// area drawn (SetElementId, SetDrawArea) that area at the scale the
    /// document's size gives its view box. False when the document has none.
    virtual bool GetNaturalSize(double /*dpi*/, double & /*width*/, double & /*height*/) {
        return false;
    }
    /// A style sheet of the user's, applied to every document loaded from now
    /// on as CSS applies the user's style sheets: its declarations win over
    /// presentation attributes and lose to the document's own style sheets
    /// and style attributes, unless they are !important. Its @import rules
    /// read files by the document's rule, relative names from `folder`.
    virtual void SetUserStyleSheet(const std::string & /*text*/, const std::string & /*folder*/) {}
    virtual std::string GetUserStyleSheet() const { return {}; }
    virtual std::string GetUserStyleSheetFolder() const { return {}; }
    /// The document is drawn beside shares - 1 others at a time (the workers
    /// of a run): its layers and filters may hold that part of the memory
    /// budget the documents share.
    virtual void SetMemoryShares(int /*shares*/) {}
    /// The ids of the document's elements in document order, each once.
    virtual std::vector<std::string> GetElementIds() const { return {}; }
    /// Renders the document into the rectangle, centred, and composites it
    /// (premultiplied, source over) onto dc.
    virtual void PaintTo(rastrel::TBitmap32 &dc, float left, float top, float right, float bottom,
                         bool keepAspectRatio = true) = 0;
    /// Sizes dc to width x height pixels of `background` (premultiplied
    /// 0xAARRGGBB) and paints the document over it: the pixels of SetSize and
    /// PaintTo, but a document may hand its own image over instead of copying
    /// it when nothing shows beneath it, so that a poster is held once.
    /// With `straightAlpha` a document may hand its image over with straight
    /// colour (dc's alpha format says afStraight then), saving a
    /// premultiplication that a PNG file would undo again.
    virtual void RenderInto(rastrel::TBitmap32 &dc, int width, int height, uint32_t background,
                            bool keepAspectRatio = true, bool straightAlpha = false);
};

using ISVGPtr = std::shared_ptr<ISVG>;

class ISVGFactory {
public:
    virtual ~ISVGFactory() = default;
    virtual ISVGPtr NewSvg() = 0;
};

/// The process-wide factory, created on the first call.
std::shared_ptr<ISVGFactory> SharedSvgFactory();

/// A toolkit colour as a pixel colour: red and blue swap places, alpha 255.
uint32_t TColorToColor32(TColor c);

} // namespace vexa
