// The batch conversion: turns the selected SVG files of the image directory
// into PNG files and reports each file in the log. Plain C++, shared by the
// window and the command line.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "app/run_targets.h"
#include "raster/vexa.h"
#include "svgdoc/svg_interfaces.h"

namespace rastrel {

struct TFileReport;

/// Receives the log of a run. Lines are numbered from 0 in the order they
/// were appended; a file's line is appended first and replaced by its final
/// text when the file is done.
class TConversionLog {
public:
    virtual ~TConversionLog() = default;
    virtual void Clear() = 0;
    /// Appends a line and returns its index.
    virtual int Append(const std::string &line) = 0;
    virtual void Replace(int index, const std::string &line) = 0;
    /// Called after each selected file is finished (done counts files
    /// visited, not files converted), so front ends can show progress.
    virtual void Progress(int /*done*/, int /*total*/) {}
    /// What became of one selected file, after its lines (for front ends
    /// that report files in a form of their own).
    virtual void FileDone(const TFileReport & /*report*/) {}
};

/// One PNG file of a selected file.
struct TOutputReport {
    std::string Path;
    int Width = 0, Height = 0; ///< 0 when the size was not reached
    bool Ok = false;
    bool Cancelled = false;
    std::string Error;              ///< why it was not written
    std::string Note;               ///< said about a file written (missing glyphs, refused links)
    std::vector<std::string> Notes; ///< the same, one by one
};

/// One selected file of a run and its PNG files.
struct TFileReport {
    std::string Input; ///< the SVG file's path
    std::vector<TOutputReport> Outputs;
    std::string Error;       ///< why nothing was tried (a missing input)
    double Milliseconds = 0; ///< reading, drawing and writing it
};

/// A log that keeps its lines in memory.
class TStringListLog : public TConversionLog {
public:
    void Clear() override { Lines.clear(); }
    int Append(const std::string &line) override;
    void Replace(int index, const std::string &line) override;
    std::vector<std::string> Lines;
};

/// One item of the file list.
struct TConversionItem {
    std::string Caption; ///< file name without directory
    bool Selected = false;
};

struct TConversionInput {
    std::string ImageDir; ///< directory holding the SVG files
    std::string PngDir;   ///< as typed: absolute, relative to ImageDir, or empty
    int ImgSize = 32;     ///< length of the fixed side in pixels
    /// Read anew for each file (0 width, 1 height, 2 longest; others = width).
    /// A parallel run reads it once, on the calling thread, before it starts.
    std::function<int()> FixedSide = [] { return int(fsWidth); };
    /// Captions are file names, or paths below ImageDir ("icons/a.svg"); the
    /// PNG of such a file goes to the same path below the PNG directory.
    std::vector<TConversionItem> Items;

    /// When not empty, every file at each of these side lengths (ImgSize is
    /// then unused), written as "<base>-<N>.png"; each file is parsed once.
    std::vector<int> Sizes;
    /// How each picture is made: the box or the zoom (which take the place of
    /// the side lengths), the element drawn, the crop, the background and the
    /// PNG encoding. Its Size and Fixed are set for each file from ImgSize or
    /// Sizes and FixedSide.
    TConversionOptions Picture;
    /// Files converted at once, each by a worker with its own document
    /// object. The log is written on the calling thread, in list order, and
    /// the PNG files are the same as those of a run with one job.
    int Jobs = 1;
    /// Asked on the calling thread before each file starts; when it answers
    /// true the run ends after the files in progress.
    std::function<bool()> StopRequested;
    /// Set (from any thread) to end the run at once: no file starts any more,
    /// and files in progress end within an element or a row of their drawing
    /// and write nothing. Null when the run cannot be cancelled this way.
    const std::atomic<bool> *Cancel = nullptr;
    /// How the image directory is shown before each caption in the log
    /// (empty: the caption alone). Runs over several folders set it, so that
    /// files of the same name in two folders can be told apart.
    std::string ShownDir;
    /// The inputs and PNG files of this run and of the runs before it that
    /// must not be written over; null: the run keeps its own.
    std::shared_ptr<TRunTargets> Targets;
};

/// The number of processor cores this process may run on (at least 1),
/// the default of Jobs.
int DefaultJobs();

/// Runs a conversion. Returns the number of PNG files written. Throws (with
/// "Unable to create directory") when the resolved PNG directory is empty,
/// before the log is touched. A PNG file is never written over an input of
/// the run, nor twice in one run: the later input fails, naming the earlier.
/// Folders are created only when a PNG file is about to be written in them. With one job `svg`
/// converts every file; with more, each worker gets a new document object with svg's display
/// options.
int RunConversion(const TConversionInput &input, vexa::ISVG &svg, TConversionLog &log);

/// Converts one file: loads source, computes the size for the fixed side and
/// writes target. On failure returns false and sets errorText (empty when the
/// source does not exist).
bool ConvertSvgFile(vexa::ISVG &svg, int size, int fixedSide, const std::string &source,
                    const std::string &target, std::string &errorText);

} // namespace rastrel
