// The batch conversion: turns the selected SVG files of the image directory
// into PNG files and reports each file in the log. Plain C++, shared by the
// window and the command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "svgdoc/svg_interfaces.h"

namespace rastrel {

/// Which side the side length fixes (the index of the fixed-side choice).
enum TFixedSide : int { fsWidth = 0, fsHeight = 1, fsLongest = 2 };

/// Receives the log of a run. Lines are numbered from 0 in the order they
/// were appended; a file's line is appended first and replaced by its final
/// text when the file is done.
class TConversionLog {
public:
    virtual ~TConversionLog() = default;
    virtual void Clear() = 0;
    /// Appends a line and returns its index.
    virtual int Append(const std::string& line) = 0;
    virtual void Replace(int index, const std::string& line) = 0;
    /// Called after each selected file is finished (done counts files
    /// visited, not files converted), so front ends can show progress.
    virtual void Progress(int /*done*/, int /*total*/) {}
};

/// A log that keeps its lines in memory.
class TStringListLog : public TConversionLog {
public:
    void Clear() override { Lines.clear(); }
    int Append(const std::string& line) override;
    void Replace(int index, const std::string& line) override;
    std::vector<std::string> Lines;
};

/// One item of the file list.
struct TConversionItem {
    std::string Caption;  ///< file name without directory
    bool Selected = false;
};

struct TConversionInput {
    std::string ImageDir;  ///< directory holding the SVG files
    std::string PngDir;    ///< as typed: absolute, relative to ImageDir, or empty
    int ImgSize = 32;      ///< length of the fixed side in pixels
    /// Read anew for each file (0 width, 1 height, 2 longest; others = width).
    std::function<int()> FixedSide = [] { return int(fsWidth); };
    std::vector<TConversionItem> Items;
};

/// The size of the PNG for a document of width w and height h (already
/// rounded) when the fixed side has the given length. Returns false when the
/// divisor is zero (no meaningful size).
bool ComputeTargetSize(int w, int h, int size, int fixedSide, int& outWidth, int& outHeight);

/// a * b / c from the exact 64-bit product, rounded half away from zero;
/// -1 when c is 0.
int MulDiv(int a, int b, int c);

/// Runs a conversion. Returns the number of PNG files written. Throws (with
/// "Unable to create directory") when the resolved PNG directory is empty,
/// before the log is touched.
int RunConversion(const TConversionInput& input, vexa::ISVG& svg, TConversionLog& log);

/// Converts one file: loads source, computes the size for the fixed side and
/// writes target. On failure returns false and sets errorText (empty when the
/// source does not exist).
bool ConvertSvgFile(vexa::ISVG& svg, int size, int fixedSide, const std::string& source,
                    const std::string& target, std::string& errorText);

}  // namespace rastrel
