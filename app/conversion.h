// One SVG document turned into one picture: checked after loading, the area
// drawn chosen, sized, rendered and encoded as PNG, with the notes a
// conversion leaves. Every front end converts through these functions: the
// batch run (window and command line), the command line's single file and
// standard input, and the C library.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/png_writer.h"
#include "platform/bitmap.h"
#include "raster/vexa.h"
#include "raster/vexa_types.h"
#include "svgdoc/svg_interfaces.h"
#include "raster/vexa_limits.h"

namespace rastrel {

/// Which side the side length fixes (the index of the fixed-side choice).
enum TFixedSide : int { fsWidth = 0, fsHeight = 1, fsLongest = 2 };

using vexa::MulDiv;

using vexa::kMaxPictureSide;

/// Everything that decides the picture of one document. The defaults are
/// those of the command line, the library and the Python module.
struct TConversionOptions {
    // Size: one of the side length on a side, a box, or a zoom.
    int Size = 256;        ///< length of the fixed side in pixels
    int Fixed = fsLongest; ///< the side it fixes
    /// When both are above 0: exactly this many pixels, the picture fitted
    /// and centred (Size and Fixed are unused then).
    int BoxWidth = 0;
    int BoxHeight = 0;
    /// When above 0: the document's own size (GetNaturalSize at Dpi) times
    /// Zoom, in place of the side length and the box.
    double Zoom = 0;
    double Dpi = 96;

    // What is drawn.
    /// Only the element with this id (empty: the whole document), cropped to
    /// what it draws.
    std::string ElementId;
    /// Crops the picture to what the document draws.
    bool Crop = false;
    /// A part of the picture: RegionWidth x RegionHeight pixels from
    /// (RegionX, RegionY) of the picture the other options give (widths of
    /// 0: the whole picture). Tiles of a large picture are rendered this way.
    int RegionX = 0;
    int RegionY = 0;
    int RegionWidth = 0;
    int RegionHeight = 0;

    // How it is drawn (options of the document object).
    /// Straight ARGB colour under the picture (0: transparent).
    uint32_t Background = 0;
    vexa::TCoverageRule Coverage = vexa::crExact;
    /// How the PNG file is encoded (the pixels are the same whatever it says).
    TPngOptions Png;
    /// The picture's opacity, 0 to 1.
    float Opacity = 1;
    bool GrayScale = false;
    bool Invert = false;
    /// Every painted pixel in this colour (straight RGB; alpha kept), or with
    /// ColorRootOnly the root element's fill and stroke only.
    std::optional<uint32_t> Color;
    bool ColorRootOnly = false;

    // What the document may read (applied before it loads).
    /// A user style sheet (CSS's user origin) and the folder its @import
    /// rules read relative names from.
    std::string StyleSheet;
    std::string StyleSheetDir;
    /// Folders whose files every document may read besides its own folder.
    std::vector<std::string> AllowFiles;
};

/// Sets the options that belong to the document object (edge rule, display
/// options, trusted folders, the user's style sheet) on `svg`; they hold for
/// the documents it loads from now on.
void ApplyDocumentOptions(vexa::ISVG &svg, const TConversionOptions &options);
/// Copies those options from one document object to another.
void CopyDocumentOptions(const vexa::ISVG &from, vexa::ISVG &to);

/// Reads a user style sheet file (a regular file of at most 1 MB) into
/// `text`, with its folder; returns why it cannot, empty on success.
std::string ReadUserStyleSheet(const std::string &path, std::string &text, std::string &folder);

/// Reads a colour as SVG writes it (also "none" and "transparent", which
/// are 0) into straight ARGB; false when it is not a colour.
bool ParseColorText(const std::string &text, uint32_t &argb);

/// The message of an error for the log: "Out of memory" for every failed
/// allocation, else the translated text of the exception.
std::string ErrorText(const std::exception &e);

/// The language of the locale's messages, as SVG systemLanguage is matched
/// against it: the first of LC_ALL, LC_MESSAGES and LANG that is set,
/// without its encoding and modifier ("de_DE.UTF-8" gives "de-DE"); "en"
/// for "C", "POSIX" or none.
std::string LanguageOfEnvironment();

/// Sets the language SVG systemLanguage is matched against, for the
/// process (empty: LanguageOfEnvironment()).
void SetDocumentLanguage(const std::string &language);

/// Lets each document do `factor` times the default work before it fails as
/// too complex, for the process.
void SetWorkLimit(double factor);

/// Throws the reason when the last load of svg gave no usable document:
/// not SVG (an empty file, an HTML page, a PNG or other image are named as
/// such), truncated, damaged compressed data.
void CheckLoadedDocument(const vexa::ISVG &svg);

/// Loads the file into svg and checks it (CheckLoadedDocument).
void LoadDocumentFile(vexa::ISVG &svg, const std::string &path);

/// Chooses what of the loaded document is drawn: the element, or the area
/// the drawing covers (see ChooseDrawnArea). Throws when no element has the
/// id or nothing is drawn.
void ChooseArea(vexa::ISVG &svg, const TConversionOptions &options);

/// The size of the PNG for a document of width w and height h when the fixed
/// side has the given length: the other side is the exact proportion,
/// rounded half away from zero, at least 1. Returns false when the divisor
/// is zero or a size is not a finite number of at least 0.
bool ComputeTargetSize(double w, double h, int size, int fixedSide, int &outWidth, int &outHeight);

/// The pixel size of the PNG for the loaded document: boxWidth x boxHeight
/// when both are above 0, else from the side length and the fixed side.
/// Throws when the document's size gives none.
void TargetSizeOfDocument(const vexa::ISVG &svg, int size, int fixedSide, int boxWidth,
                          int boxHeight, int &outWidth, int &outHeight);

/// The pixel size of the loaded document at `zoom` times its own size
/// (GetNaturalSize at `dpi`), each side rounded and at least 1. Throws when
/// the document has no size or a side would pass kMaxPictureSide.
void ZoomedSizeOfDocument(vexa::ISVG &svg, double zoom, double dpi, int &outWidth, int &outHeight);

/// The pixel size of the whole picture of the loaded document (after
/// ChooseArea): by zoom, by the box, or by the side length on the fixed side.
void PictureSizeOf(vexa::ISVG &svg, const TConversionOptions &options, int &outWidth,
                   int &outHeight);

/// The pixels a render gives: the whole picture, or its region.
struct TPictureFrame {
    int Width = 0, Height = 0; ///< the whole picture
    int X = 0, Y = 0;          ///< where the rendered pixels start in it
    int OutWidth = 0, OutHeight = 0;
};

/// The frame of a render of the loaded document with these options. Throws
/// when the region does not lie inside the picture.
TPictureFrame FrameOf(vexa::ISVG &svg, const TConversionOptions &options);

/// Renders the frame into `bitmap` (premultiplied colour over the
/// background).
void RenderFrame(vexa::ISVG &svg, const TConversionOptions &options, const TPictureFrame &frame,
                 TBitmap32 &bitmap);

/// Renders the frame and hands its PNG file to `sink` piece by piece (a
/// poster row by row). Nothing reaches the sink when the render fails.
void WriteFramePng(vexa::ISVG &svg, const TConversionOptions &options, const TPictureFrame &frame,
                   const TByteSink &sink);

/// What a conversion of the document says besides its picture: characters
/// no installed font has, linked files not read; each once.
std::vector<std::string> ConversionNotes(const vexa::ISVG &svg);

/// The notes as the log line shows them ("a; b").
std::string JoinNotes(const std::vector<std::string> &notes);

} // namespace rastrel
