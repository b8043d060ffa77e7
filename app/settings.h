// Program start values: command-line keys, the choice of the interface
// language, where the settings and language files live, and the settings of
// the main window with their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/dir_utils.h"
#include "platform/font_choices.h"
#include "platform/xdg_dirs.h"
#include "raster/vexa_limits.h"

namespace rastrel {

using vexa::kMaxWorkLimits;

class TIniFile;

inline constexpr const char *kMakerFolder = "Velmora";
inline constexpr const char *kProgramName = "Rastrel";

/// What the command line asks for. Arguments start with '/' or '-'; a key is
/// any beginning of its word, ignoring case: "lang:<code>", "ini:<path>",
/// "portable".
struct TCommandLine {
    std::optional<std::string> LangCode; ///< first two characters after the colon
    std::optional<std::string> IniPath;  ///< as given, environment not yet expanded
    bool Portable = false;
    /// The other arguments: files and folders to open, as a file manager
    /// passes them (opened as if dropped on the window).
    std::vector<std::string> Paths;
};

TCommandLine ParseCommandLine(const std::vector<std::string> &args);

/// Replaces %NAME% by the value of NAME; unknown names stay as written.
std::string ExpandEnvironment(const std::string &text, const TGetEnv &env);

/// The two-letter language of the user's interface from LANGUAGE, LC_ALL,
/// LC_MESSAGES and LANG (first set one wins); "en" for "C", "POSIX" or none.
std::string SystemLanguage(const TGetEnv &env);

/// Where the program's files go.
struct TStartPaths {
    std::string ProgramDir;  ///< directory of the program file, with '/'
    std::string ProgramName; ///< "Rastrel"
    std::string ConfigDir;   ///< XDG configuration directory, without '/'
    std::string CurrentDir;  ///< for relative "ini" paths, without '/'
};

/// The full name of the language file for the command line.
std::string LanguageFileName(const TCommandLine &cmd, const TStartPaths &paths, const TGetEnv &env);

/// The language code: command line, else LangID of the language file, else
/// the system language; always lower case, at most two characters.
std::string ChooseLanguage(const TCommandLine &cmd, const std::string &languageFile,
                           const TGetEnv &env);

/// AppPath (XDG configuration directory + "/Velmora/", created with its
/// parents; the program directory when that fails), DefPath (the documents
/// directory with '/') and IniName.
struct TAppPaths {
    std::string AppPath;
    std::string DefPath;
    std::string IniName;
};

TAppPaths MakeAppPaths(const TStartPaths &start, const TGetEnv &env);

/// The side lengths offered, in item order.
inline constexpr std::array<int, 9> kSideLengths = {16, 24, 32, 48, 64, 128, 256, 512, 1024};
inline constexpr int kDefaultSideIndex = 6; // 256
/// Item index of a side length; the default item (256) for others.
int SideLengthIndex(int size);

inline constexpr int kImageDirHistoryMax = 20;
inline constexpr int kPngDirHistoryMax = 15;
inline constexpr int kAllowFilesMax = 50;
inline constexpr int kFontFilesMax = 100;

/// What the main window keeps in the settings file.
struct TMainSettings {
    int Top = 0;
    int Left = 0;
    int Height = 613;       ///< client height
    int Width = 531;        ///< client width
    int StatusHeight = 158; ///< height of the preview and log panel
    std::string LastDir;
    std::string LastDest = "png";
    int PngSize = 256; ///< always one of kSideLengths after loading
    int PngFormat = 0; ///< 0 width, 1 height, 2 longest
    /// Edge coverage as browsers draw it instead of the default heavier
    /// edges; key "Antialias" with the value "exact" or "full".
    bool ExactAntialias = false;
    THistory ImageDirs; ///< newest first
    THistory PngDirs;
    /// Folders whose files every document may link to besides its own
    /// folder; section "[AllowFiles]", keys "Dir0", "Dir1", ...
    THistory AllowFiles;
    /// How many times the default work each document may do before it fails
    /// as too complex (1 to kMaxWorkLimits); key "Limits" in "[Config]".
    int Limits = 1;
    /// The list shows the SVG files of the subfolders too ("Subfolders").
    bool Subfolders = false;
    /// The side lengths typed in place of the offered ones: one length, or
    /// several separated by commas ("OtherSizes"), used when UseOtherSizes.
    bool UseOtherSizes = false;
    std::string OtherSizes;
    /// Straight ARGB colour under the pictures, 0 transparent; key
    /// "Background" as an SVG colour (empty: transparent).
    uint32_t Background = 0;
    /// Width of the preview beside the log; 0: as wide as the panel is high.
    int PreviewWidth = 0;
    /// Families for the standard font and the generic names (keys
    /// "FontFamily", "SerifFamily", ...) and fonts added for the runs
    /// ("[FontFiles]" keys "File0", ...; "[FontDirs]" keys "Dir0", ...).
    TFontChoices Fonts;
};

/// A family of the font choices: its key in "[Config]", the caption of its
/// field in the settings dialog, and its member.
struct TFontFamilySetting {
    const char *Key;
    const char *Caption;
    std::string TFontChoices::*Field;
};
inline constexpr TFontFamilySetting kFontFamilySettings[] = {
    {"FontFamily", "Standard font:", &TFontChoices::standardFamily},
    {"SerifFamily", "serif:", &TFontChoices::serifFamily},
    {"SansSerifFamily", "sans-serif:", &TFontChoices::sansSerifFamily},
    {"MonospaceFamily", "monospace:", &TFontChoices::monospaceFamily},
    {"CursiveFamily", "cursive:", &TFontChoices::cursiveFamily},
    {"FantasyFamily", "fantasy:", &TFontChoices::fantasyFamily},
};
inline constexpr int kFontFamilyCount = int(std::size(kFontFamilySettings));

/// The colour of a "Background" text: any SVG colour, "none" and
/// "transparent" (and the empty text) for none. False for other texts.
bool ParseBackgroundText(const std::string &text, uint32_t &argb);
/// The colour as written to the settings: "#rrggbb", "#rrggbbaa" when not
/// opaque, empty for transparent.
std::string BackgroundText(uint32_t argb);

/// Reads the settings; each value not present (or not a valid integer) keeps
/// the value of defaults. A side length that is not offered becomes 256; a
/// work-limit factor outside its range keeps the default.
TMainSettings LoadMainSettings(const TIniFile &ini, const TMainSettings &defaults);
/// Writes every key; the history sections are erased first.
void SaveMainSettings(TIniFile &ini, const TMainSettings &s);

} // namespace rastrel
