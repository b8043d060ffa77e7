// The decisions of the main window, kept apart from the toolkit: file list
// rows, the column sort comparison, status texts, the image size of a file,
// the control layout and the texts of the information box.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "svgdoc/svg_interfaces.h"

namespace rastrel {

struct TFileReport;

/// One row of the file list: the caption and the texts of the other columns
/// (date, size, image size).
struct TFileRow {
    std::string Caption;
    std::vector<std::string> SubItems;
};

/// Converts a date text of the list back to a number (0 when it does not
/// convert); the front end supplies it for the user's locale.
using TDateTextToNumber = std::function<double(const std::string &)>;

/// The list comparison for a column: 0 names ignoring ASCII case, 1 dates,
/// 2 and 3 file sizes (ParseSize of the size texts); negated with reverse.
int CompareFileRows(const TFileRow &a, const TFileRow &b, int column, bool reverse,
                    const TDateTextToNumber &dateToNumber, const TNumberFormat &fmt = {});

/// The column the list is sorted by and its direction. A new window counts as
/// sorted by name ascending.
struct TSortState {
    int FCol = 0;
    bool FReverse = false;
    /// A click on header c: the same column flips the direction, another one
    /// sorts ascending.
    void ColumnClick(int c) {
        FReverse = c == FCol ? !FReverse : false;
        FCol = c;
    }
};

/// The status bar text for the item count and the selected count.
std::string SelectionStatusText(int itemCount, int selectedCount, const TNumberFormat &fmt = {});

/// The progress text of a run ("3 of 120"; "3 of 120, 1 failed").
std::string ProgressText(int done, int total, int failed = 0);

/// Whether a finished file of a run failed: nothing tried, or a PNG file
/// not written for another reason than a stop.
bool FileFailed(const TFileReport &report);

/// The counts a run's progress bar shows.
struct TRunProgress {
    int Done = 0; ///< files finished (converted, failed or stopped)
    int Total = 0;
    int Failed = 0;
    void FileDone(const TFileReport &report) { Failed += FileFailed(report) ? 1 : 0; }
    void Progress(int done, int total) {
        Done = done;
        Total = total;
    }
};

/// The side lengths of a run: the chosen one of the offered lengths, or
/// those typed in place of them.
struct TSizeChoice {
    bool Ok = false;
    int ImgSize = 0;        ///< one length: written as "<name>.png"
    std::vector<int> Sizes; ///< several: written as "<name>-<N>.png"
};
inline constexpr int kMinTypedSide = 1;
inline constexpr int kMaxTypedSide = 20000;
/// Lengths from kMinTypedSide to kMaxTypedSide separated by commas,
/// semicolons or blanks; a length given twice counts once. False for an
/// empty text or anything else.
bool ParseSideLengths(const std::string &text, std::vector<int> &sizes);
/// With `typed` the lengths of typedText (one length: ImgSize; more: Sizes),
/// else the offered length `offered`. Ok false when the typed text does
/// not read.
TSizeChoice ChooseSideLengths(bool typed, const std::string &typedText, int offered);

/// From position p (0-based) the value between the double quotes that follow
/// the next '='; trailing blanks removed; empty when no closing quote follows.
std::string GetQuotedValue(const std::string &text, size_t p);

/// The leading decimal digits of value as a number (0 when none or too
/// large); value loses everything up to and including its first blank.
int CutLeadingNumber(std::string &value);

/// Width and height found by searching the text: the first "viewBox" (third
/// and fourth number) or else the first "width" and "height"; 0 x 0 when none.
struct TImageSize {
    int Width = 0;
    int Height = 0;
};
TImageSize ImageSizeFromText(const std::string &text);

/// "WxH" for positive sizes, else empty.
std::string ImageSizeText(const TImageSize &size);

/// The image size of a file: the view box size of the parsed document (its
/// width and height when it has no view box) when svg can load the file, and
/// the text search only for files that do not parse. svg may be null.
std::string FileImageSizeText(const std::string &path, vexa::ISVG *svg);

/// The file list row of a file without reading its size: size text from the
/// byte count.
std::string FileSizeText(int64_t bytes, const TNumberFormat &fmt = {});

/// The SVG files of a directory (names ending in ".svg" or ".svgz", ignoring case;
/// regular files and links to them), sorted by name as the list's name
/// column sorts (A to Z folded); names are the file system's bytes, which
/// need not be UTF-8. With `subfolders` the files below it too, as paths
/// relative to it ("icons/a.svg"), each folder once.
std::vector<std::string> ListSvgFileNames(const std::string &dir, bool subfolders = false);

/// The folder a run writes its PNG files to: pngDir when absolute, else
/// below imageDir.
std::string RunPngDir(const std::string &imageDir, const std::string &pngDir);

/// Size and last-write time of a file (following links) by its path's bytes,
/// which need not be UTF-8; Ok false when the file cannot be found.
struct TFileFacts {
    bool Ok = false;
    int64_t Size = 0;
    int64_t ModifiedSecs = 0; ///< seconds since 1970-01-01 UTC
};
TFileFacts StatFile(const std::string &path);

/// Whether the text of the image-folder field names the listed folder
/// (resolved as Enter resolves it), so that Convert may convert the list.
bool FieldShowsListedDir(const std::string &typed, const std::string &listedDir,
                         const std::string &home);

/// What dropping paths from a file manager on the window does: a folder
/// (the first dropped) becomes the image folder and is listed; SVG files are
/// listed with their folder (that of the first SVG file; files of other
/// folders are left out) and become the selection. Folder empty: nothing.
struct TDropChoice {
    std::string Folder;
    std::vector<std::string> Files; ///< names in Folder to select
};
TDropChoice ChooseDropped(const std::vector<std::string> &paths);

/// The lines of the information box: the caption with version and date, the
/// maker line.
std::string InfoText(const std::string &caption, const std::string &version,
                     const std::string &dateText);

// ---- Layout --------------------------------------------------------------

struct TRectI {
    int X = 0, Y = 0, W = 0, H = 0;
    bool operator==(const TRectI &) const = default;
};

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

/// Where a control sits at the designed size of its parent, and which parent
/// edges it keeps its distance to.
struct TAnchoredControl {
    TRectI Design;
    unsigned Anchors = akLeft | akTop;
};

/// The control's place when its parent (designed designW x designH) is w x h:
/// anchored to both opposite edges it stretches, to the far edge only it moves,
/// to neither it keeps its relative centre.
TRectI AnchorRect(const TAnchoredControl &c, int designW, int designH, int w, int h);

/// Controls above the splitter, in the order of TMainControl.
enum TMainControl {
    mcLabel1,
    mcSubfolders,
    mcImgDir,
    mcBtnImgDir,
    mcLabel2,
    mcPngDir,
    mcBtnPngDir,
    mcFiles,
    mcSelectAll,
    mcSelectNone,
    mcFormat,
    mcSize,
    mcConvert,
    mcInfo,
    mcSettings,
    mcExit,
    mcCount
};

inline constexpr int kMainDesignWidth = 531;
inline constexpr int kMainDesignHeight = 613;
inline constexpr int kStatusBarHeight = 19;
inline constexpr int kSplitterHeight = 3;
inline constexpr int kDefaultStatusHeight = 158;
/// Designed height of the panel above the splitter.
inline constexpr int kMainPanelDesignHeight =
    kMainDesignHeight - kStatusBarHeight - kDefaultStatusHeight - kSplitterHeight;

const TAnchoredControl &MainControlDesign(TMainControl c);
/// The controls of the upper panel when it is w x h. `convertExtra` widens
/// the convert button to the left for captions longer than it (a translated
/// "Stopping..."); the two choice groups beside it move left as far.
TRectI MainControlRect(TMainControl c, int w, int h, int convertExtra = 0);

/// How much wider than designed the convert button must be for the widest
/// of its captions (pixel widths) with a margin on each side; 0 when they fit.
int ConvertButtonExtra(const std::vector<int> &captionWidths);
inline constexpr int kConvertTextMargin = 8;

/// Column widths of the file list for a list width: Name, Date, Size, Image size.
/// Date, Size and Image size are as wide as their content (header included;
/// `contentWidths` in column order, missing entries count as 0) and never
/// narrower than designed; Name takes the rest, at least kMinNameColumnWidth
/// (the list scrolls when it is narrower than all columns together).
std::vector<int> FileColumnWidths(int listWidth, const std::vector<int> &contentWidths = {});
inline constexpr int kMinNameColumnWidth = 120;

/// Whether two controls of the upper panel overlap (or one has no room) when
/// the panel is w x h.
bool MainControlsOverlap(int w, int h, int convertExtra = 0);
/// The smallest panel size at which no controls overlap (found by shrinking
/// from the designed size, or growing from it when the convert button is
/// wider than designed).
TRectI MainPanelMinimumSize(int convertExtra = 0);

/// The controls whose width follows their text: they keep their far edge
/// (labels their left one, the subfolder box its right one) and take the
/// width `textWidth` when it is wider than designed.
TRectI WidenForText(TMainControl c, const TRectI &r, int textWidth);

// ---- Preview -------------------------------------------------------------

inline constexpr int kMinPreviewWidth = 40;
inline constexpr int kMinLogWidth = 120;
/// The preview's width beside the log in a panel of w x h: the width the
/// user chose by the splitter (`chosen` above 0), else square; the log keeps
/// at least kMinLogWidth while the panel has room for it.
int PreviewPaneWidth(int w, int h, int chosen);

/// Where a picture of docW x docH lands when fitted and centred into the
/// box of w x h less `margin` on each side (as the preview draws it); empty
/// when either has no size.
TRectI FitPictureRect(double docW, double docH, int w, int h, int margin);

// ---- Folder and file lists -------------------------------------------------

/// Adds an entry (blanks at its ends removed) at the end of a list of
/// folders or files: false, and the list unchanged, for an empty entry, one
/// already in it, or a list that holds max entries.
bool AddListEntry(std::vector<std::string> &list, const std::string &entry, int max);

/// What Enter in the image-folder field asks for: the typed text as a
/// directory ("~/" is the home directory, a relative text is taken below
/// currentDir), normalised, and whether it exists as a directory.
struct TTypedDir {
    std::string Dir;
    bool Exists = false;
};
TTypedDir ResolveTypedDir(const std::string &typed, const std::string &currentDir,
                          const std::string &home);

} // namespace rastrel
