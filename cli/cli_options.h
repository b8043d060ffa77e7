// The options of rastrel-cli and how its command line is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/conversion_run.h"
#include "platform/font_choices.h"
#include "raster/vexa_types.h"

namespace rastrel::cli {

/// The conversion's options (with their defaults) and those of the runs.
struct TOptions : TConversionOptions {
    std::vector<int> Sizes;
    std::string Output = "png";
    bool OutputGiven = false;
    std::string OutputFile;
    bool Recursive = false;
    int Jobs = DefaultJobs();
    bool Quiet = false;
    bool Json = false;
    bool Watch = false;
    /// The language systemLanguage matches (empty: the locale's).
    std::string Language;
    /// The standard and generic families and the fonts added for the run.
    TFontChoices Fonts;
    /// Print the families text draws in and the installed ones, and end.
    bool ListFonts = false;
    std::vector<std::string> Inputs;
};

/// The help text.
extern const char kUsage[];

/// Reads the command line into `o`. Returns -1 to go on converting, or the
/// exit status when the program ends here (help, version: 0; bad usage: 2,
/// with the message printed on standard error).
int ParseCommandLine(int argc, const char *const *argv, TOptions &o);

} // namespace rastrel::cli
