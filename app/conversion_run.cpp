#include "app/conversion_run.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/graph_utils.h"
#include "app/lang_utils.h"
#include "app/path_utils.h"

namespace rastrel {

namespace fs = std::filesystem;

int TStringListLog::Append(const std::string& line) {
    Lines.push_back(line);
    return int(Lines.size()) - 1;
}

void TStringListLog::Replace(int index, const std::string& line) {
    if (index >= 0 && size_t(index) < Lines.size()) Lines[size_t(index)] = line;
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const int64_t num = int64_t(a) * int64_t(b);
    // Round half away from zero on the exact quotient.
    const int64_t absNum = num < 0 ? -num : num;
    const int64_t absC = c < 0 ? -int64_t(c) : int64_t(c);
    int64_t q = (2 * absNum + absC) / (2 * absC);
    if ((num < 0) != (c < 0)) q = -q;
    if (q > INT_MAX) return INT_MAX;
    if (q < INT_MIN) return INT_MIN;
    return int(q);
}

bool ComputeTargetSize(int w, int h, int size, int fixedSide, int& outWidth, int& outHeight) {
    switch (fixedSide) {
    case fsLongest:
        if (h < w) {
            if (w == 0) return false;
            outWidth = size;
            outHeight = MulDiv(h, size, w);
        } else {
            if (h == 0) return false;
            outWidth = MulDiv(w, size, h);
            outHeight = size;
        }
        return true;
    case fsHeight:
        if (h == 0) return false;
        outWidth = MulDiv(w, size, h);
        outHeight = size;
        return true;
    default:
        if (w == 0) return false;
        outWidth = size;
        outHeight = MulDiv(h, size, w);
        return true;
    }
}

namespace {

/// Rounds a document dimension half to even; false when it does not fit.
bool RoundDimension(float v, int& out) {
    const double d = std::nearbyint(double(v));
    if (!std::isfinite(d) || d < 0 || d > INT_MAX) return false;
    out = int(d);
    return true;
}

std::string FormatCount(const std::string& format, int count) {
    std::string result = format;
    for (const char* placeholder : {"%u", "%d"}) {
        const auto pos = result.find(placeholder);
        if (pos != std::string::npos) return result.replace(pos, 2, std::to_string(count));
    }
    return result;
}

}  // namespace

bool ConvertSvgFile(vexa::ISVG& svg, int size, int fixedSide, const std::string& source,
                    const std::string& target, std::string& errorText) {
    std::error_code ec;
    if (!fs::exists(source, ec)) return false;
    try {
        svg.LoadFromFile(source);
        // A document that does not parse must not be written as an empty
        // image of the previous document's size.
        if (svg.IsEmpty()) throw std::runtime_error(_("Not a valid SVG document"));
        int w = 0, h = 0;
        if (!RoundDimension(svg.GetWidth(), w) || !RoundDimension(svg.GetHeight(), h))
            throw std::runtime_error(_("The document's size is not valid"));
        int tw = 0, th = 0;
        if (!ComputeTargetSize(w, h, size, fixedSide, tw, th))
            throw std::runtime_error(_("The document has no width or height"));
        SaveSvgAsPng(tw, th, svg, true, target);
        return true;
    } catch (const std::exception& e) {
        errorText = e.what();
        return false;
    }
}

int RunConversion(const TConversionInput& input, vexa::ISVG& svg, TConversionLog& log) {
    const std::string& imageDir = input.ImageDir;
    std::string pngDir = input.PngDir;
    if (!ContainsFullPath(pngDir)) pngDir = JoinPath(imageDir, pngDir);
    if (pngDir.empty()) throw std::runtime_error(_("Unable to create directory"));
    {
        // A directory that cannot be created shows up as each file's save error.
        std::error_code ec;
        fs::create_directories(pngDir, ec);
    }
    log.Clear();

    int converted = 0;
    int total = 0;
    for (const auto& item : input.Items)
        if (item.Selected) ++total;
    int visited = 0;
    for (const auto& item : input.Items) {
        if (!item.Selected) continue;
        const std::string& name = item.Caption;
        const std::string pngName = ChangeExtension(name, "png");
        const std::string line =
            _("Converting") + ": " + name + " -> " + JoinPath(input.PngDir, pngName);
        const int lineIndex = log.Append(line);
        std::string errorText;
        const bool ok = ConvertSvgFile(svg, input.ImgSize, input.FixedSide(),
                                       JoinPath(imageDir, name), JoinPath(pngDir, pngName),
                                       errorText);
        std::string status;
        if (ok) {
            status = _("Done");
            ++converted;
        } else {
            status = "*** " + _("Error") + " ***";
        }
        log.Replace(lineIndex, line + " -> " + status);
        if (!errorText.empty()) log.Append("  *** " + errorText);
        log.Progress(++visited, total);
    }
    if (converted > 0)
        log.Append(" => " + FormatCount(_("%u png images were created"), converted));
    else
        log.Append("  *** " + _("No images selected"));
    log.Append(" => " + _("Done"));
    return converted;
}

}  // namespace rastrel
