// The options of rastrel-cli and how its command line is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/conversion_run.h"
#include "raster/vexa_types.h"

namespace rastrel::cli {

struct TOptions {
    int Size = 256;
    int FixedSide = fsLongest;
    std::vector<int> Sizes;
    int BoxWidth = 0, BoxHeight = 0;
    /// Above 0: the document's own size times this (see TConversionInput).
    double Zoom = 0;
    double Dpi = 96;
    uint32_t Background = 0;
    /// Edges as browsers draw them; the window keeps the full rule.
    vexa::TCoverageRule Coverage = vexa::crExact;
    std::string ElementId;
    bool Crop = false;
    /// The user's style sheet as read, and its folder.
    std::string StyleSheet;
    std::string StyleSheetDir;
    std::string Output = "png";
    bool OutputGiven = false;
    std::string OutputFile;
    bool Recursive = false;
    int Jobs = DefaultJobs();
    bool Quiet = false;
    bool Json = false;
    bool Watch = false;
    std::vector<std::string> AllowFiles;
    std::vector<std::string> Inputs;
};

/// The help text.
extern const char kUsage[];

/// Reads the command line into `o`. Returns -1 to go on converting, or the
/// exit status when the program ends here (help, version: 0; bad usage: 2,
/// with the message printed on standard error).
int ParseCommandLine(int argc, const char *const *argv, TOptions &o);

} // namespace rastrel::cli
