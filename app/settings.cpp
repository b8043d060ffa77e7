/*
 * Turns the command line, the environment and an INI file into the values the program starts with,
 * and writes the main window's settings back. The parsed TCommandLine feeds LanguageFileName,
 * whose result ChooseLanguage can open; MakeAppPaths separately settles the folders and the
 * settings file name. Loading and saving mirror each other: they use the same section and key
 * names, the same list descriptors and the same font family table, so a key changed on one side
 * must change on the other. The functions share no mutable state, and environment lookups go
 * through the TGetEnv passed in.
 */
#include "app/settings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/ini_file.h"
#include "app/path_utils.h"
#include "app/text_utils.h"
#include "app/conversion.h"

namespace rastrel {

namespace {

// Ignores case and accepts shortened keys: "l", "LA" and "lang" all match "lang", while "language"
// is too long and does not.
bool IsKeyPrefix(const std::string &text, const std::string &word) {
    return text.size() <= word.size() && SameTextAscii(text, word.substr(0, text.size()));
}

std::string FileNamePart(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The result is empty both for a bare name ("b.cfg") and for a file directly under the root
// ("/b.cfg"), so a caller that must tell them apart has to look at the path itself.
std::string DirPart(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Takes the first entry of a colon-separated list and keeps its first two characters: "pt_BR:pt"
// gives "pt" and "de_DE.UTF-8" gives "de". "C.UTF-8" counts as the plain C locale and gives "en".
std::string LanguageOfLocale(const std::string &value) {
    std::string v = value.substr(0, value.find(':')); // LANGUAGE lists several
    if (v.empty() || v == "C" || v == "POSIX" || v.compare(0, 2, "C.") == 0)
        return "en";
    return LowerAscii(v.substr(0, 2));
}

/// The lists kept as numbered keys of their own sections.
struct TListSection {
    const char *Section;
    const char *Prefix;
    int Max;
};
constexpr TListSection kAllowFilesSection = {"AllowFiles", "Dir", kAllowFilesMax};
constexpr TListSection kFontFilesSection = {"FontFiles", "File", kFontFilesMax};
// The key prefix "Dir" is also used by the AllowFiles list; only the section name keeps the two
// apart.
constexpr TListSection kFontDirsSection = {"FontDirs", "Dir", kFontFilesMax};

void LoadList(const TIniFile &ini, const TListSection &l, std::vector<std::string> &list) {
    LoadHistory(ini, l.Section, l.Prefix, false, l.Max, list);
}

void SaveList(TIniFile &ini, const TListSection &l, const std::vector<std::string> &list) {
    SaveHistory(ini, l.Section, l.Prefix, false, l.Max, list, true);
}

} // namespace

bool ParseBackgroundText(const std::string &text, uint32_t &argb) {
    // Blank text is a valid value here, not an error, because BackgroundText writes a transparent
    // colour as empty text.
    if (Trim(text).empty()) {
        argb = 0;
        return true;
    }
    return ParseColorText(text, argb);
}

// Moves alpha from the top byte to the end of the text: 0xff336699 becomes "#336699" and
// 0x80ff0000 becomes "#ff000080". With alpha 0 the colour bytes are dropped, so such a value loads
// back as plain 0.
std::string BackgroundText(uint32_t argb) {
    if ((argb >> 24) == 0)
        return {};
    static const char digits[] = "0123456789abcdef";
    std::string t = "#";
    // Emits only the low byte of its argument, so the calls below need a shift but no mask.
    auto hex = [&](uint32_t v) {
        t += digits[(v >> 4) & 15];
        t += digits[v & 15];
    };
    hex(argb >> 16);
    hex(argb >> 8);
    hex(argb);
    if ((argb >> 24) != 255)
        hex(argb >> 24);
    return t;
}

// Since '/' starts both options and absolute paths, an unmatched argument with '/' is kept as a
// path, while an unmatched one with '-' is dropped. "/l:DE" sets the language, "/p" sets portable
// mode and "/home/u/a.svg" is a file to open. When a key is repeated, the last one wins.
TCommandLine ParseCommandLine(const std::vector<std::string> &args) {
    TCommandLine cmd;
    for (const auto &arg : args) {
        if (arg.empty())
            continue;
        if (arg[0] != '/' && arg[0] != '-') {
            cmd.Paths.push_back(arg);
            continue;
        }
        std::string rest = arg.substr(1);
        // Splitting at the first colon lets the value contain further colons: "-ini:/a:b" yields
        // the path "/a:b".
        size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            std::string key = rest.substr(0, colon);
            std::string value = rest.substr(colon + 1);
            if (IsKeyPrefix(key, "lang"))
                cmd.LangCode = value.substr(0, 2);
            else if (IsKeyPrefix(key, "ini"))
                cmd.IniPath = value;
            else if (arg[0] == '/')
                cmd.Paths.push_back(arg);
        } else if (IsKeyPrefix(rest, "portable")) {
            cmd.Portable = true;
        } else if (arg[0] == '/') {
            // An absolute path ("/home/u/a.svg") that names no option.
            cmd.Paths.push_back(arg);
        }
    }
    return cmd;
}

// Inserted values go straight to the output and are not scanned again, so a '%' inside a value is
// never expanded. With A unknown and B set to "x", "%A%B%" gives "%Ax": the second '%' closes the
// failed reference and then opens the next one.
std::string ExpandEnvironment(const std::string &text, const TGetEnv &env) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string::npos)
            break;
        size_t close = text.find('%', open + 1);
        if (close == std::string::npos)
            break;
        out.append(text, i, open - i);
        std::string name = text.substr(open + 1, close - open - 1);
        // "%%" has an empty name, which is treated as unknown without asking the environment, so
        // both signs stay.
        auto v = name.empty() ? std::nullopt : env(name);
        if (v) {
            out += *v;
            i = close + 1;
        } else {
            // Keep the first '%' and look for a reference from the second on.
            out += '%';
            i = open + 1;
        }
    }
    // Copies what follows the last reference, including a lone '%' that has no partner.
    out.append(text, i, std::string::npos);
    return out;
}

// An empty variable counts as unset. The first non-empty one decides even when it names the C
// locale: LC_ALL "C" with LANG "de_DE" gives "en".
std::string SystemLanguage(const TGetEnv &env) {
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto v = env(name);
        if (v && !v->empty())
            return LanguageOfLocale(*v);
    }
    return "en";
}

std::string LanguageFileName(const TCommandLine &cmd, const TStartPaths &paths,
                             const TGetEnv &env) {
    const std::string defaultName = paths.ProgramName + ".cfg";
    const std::string defaultDir = JoinPath(paths.ConfigDir, kMakerFolder);
    if (!cmd.IniPath) {
        if (cmd.Portable)
            return JoinPath(paths.ProgramDir, defaultName);
        return JoinPath(defaultDir, defaultName);
    }
    std::string p = ExpandEnvironment(*cmd.IniPath, env);
    // A trailing '/' marks a folder, which receives the default file name.
    if (!p.empty() && p.back() == '/')
        return p + defaultName;
    // The file name given by the user counts only in portable mode, with its extension changed to
    // "cfg"; otherwise only the folder of the path is used.
    std::string name = cmd.Portable ? ChangeExtension(FileNamePart(p), "cfg") : defaultName;
    if (name.empty())
        name = defaultName;
    std::string dir;
    // Relative paths start at the program directory in portable mode. Otherwise a bare name leads
    // to the configuration folder, and one with a '/' starts at the current directory. The "/"
    // case restores the root, which DirPart returns as empty.
    if (ContainsFullPath(p))
        dir = DirPart(p).empty() ? "/" : DirPart(p);
    else if (cmd.Portable)
        dir = p.find('/') != std::string::npos ? JoinPath(paths.ProgramDir, DirPart(p))
                                               : paths.ProgramDir;
    else if (p.find('/') == std::string::npos)
        dir = defaultDir;
    else
        dir = JoinPath(paths.CurrentDir, DirPart(p));
    return JoinPath(dir, name);
}

std::string ChooseLanguage(const TCommandLine &cmd, const std::string &languageFile,
                           const TGetEnv &env) {
    // A code from the command line settles the matter before the language file is opened.
    if (cmd.LangCode)
        return LowerAscii(*cmd.LangCode);
    TIniFile cfg(languageFile);
    std::string id = cfg.ReadString("Language", "LangID", "");
    if (!id.empty())
        return LowerAscii(id.substr(0, 2));
    return SystemLanguage(env);
}

TAppPaths MakeAppPaths(const TStartPaths &start, const TGetEnv &env) {
    TAppPaths p;
    std::error_code ec;
    if (!start.ConfigDir.empty()) {
        std::string dir = JoinPath(start.ConfigDir, kMakerFolder);
        // The error code overload reports failure without throwing for file system errors. Its
        // return value is not used because it is also false when the folder already exists; the
        // error code and the directory check decide.
        std::filesystem::create_directories(dir, ec);
        if (!ec && std::filesystem::is_directory(dir, ec))
            p.AppPath = DirWithDelimiter(dir);
    }
    // AppPath is still empty if any step above failed. This fallback must come before IniName is
    // built, since that name lies inside AppPath.
    if (p.AppPath.empty())
        p.AppPath = DirWithDelimiter(start.ProgramDir);
    p.DefPath = DirWithDelimiter(XdgUserDir(env, "DOCUMENTS", "Documents"));
    p.IniName = MakeFileName(p.AppPath, start.ProgramName, "ini");
    return p;
}

int SideLengthIndex(int size) {
    auto it = std::find(kSideLengths.begin(), kSideLengths.end(), size);
    return it == kSideLengths.end() ? kDefaultSideIndex : int(it - kSideLengths.begin());
}

// Starts from a copy of the defaults, so a value rejected below simply stays as it was.
TMainSettings LoadMainSettings(const TIniFile &ini, const TMainSettings &d) {
    TMainSettings s = d;
    s.Top = ini.ReadInteger("Config", "Top", d.Top);
    s.Left = ini.ReadInteger("Config", "Left", d.Left);
    s.Height = ini.ReadInteger("Config", "Height", d.Height);
    s.Width = ini.ReadInteger("Config", "Width", d.Width);
    s.StatusHeight = ini.ReadInteger("Config", "StatusHeight", d.StatusHeight);
    s.LastDir = ini.ReadString("Config", "LastDir", d.LastDir);
    s.LastDest = ini.ReadString("Config", "LastDest", d.LastDest);
    // Going through the index guarantees an offered length: 48 stays 48, but 100 becomes 256,
    // whatever the default is.
    s.PngSize =
        kSideLengths[size_t(SideLengthIndex(ini.ReadInteger("Config", "PngSize", d.PngSize)))];
    s.PngFormat = ini.ReadInteger("Config", "PngFormat", d.PngFormat);
    // A missing key reads as empty text, which matches neither word and keeps the default.
    const std::string antialias = ini.ReadString("Config", "Antialias", "");
    if (SameTextAscii(antialias, "exact"))
        s.ExactAntialias = true;
    else if (SameTextAscii(antialias, "full"))
        s.ExactAntialias = false;
    if (const int limits = ini.ReadInteger("Config", "Limits", d.Limits);
        limits >= 1 && limits <= kMaxWorkLimits)
        s.Limits = limits;
    s.Subfolders = ini.ReadBool("Config", "Subfolders", d.Subfolders);
    s.UseOtherSizes = ini.ReadBool("Config", "UseOtherSizes", d.UseOtherSizes);
    s.OtherSizes = ini.ReadString("Config", "OtherSizes", d.OtherSizes);
    // The existence check separates a missing key, which keeps the default, from an empty value,
    // which means transparent. Text that is not a colour also keeps the default.
    if (uint32_t c = 0; ini.ValueExists("Config", "Background") &&
                        ParseBackgroundText(ini.ReadString("Config", "Background", ""), c))
        s.Background = c;
    // Zero is accepted because it stands for the automatic width; only negative widths are
    // refused.
    if (const int w = ini.ReadInteger("Config", "PreviewWidth", d.PreviewWidth); w >= 0)
        s.PreviewWidth = w;
    // Each table entry pairs a key with a member pointer, so a family added to the table is loaded
    // and saved without further code here.
    for (const TFontFamilySetting &f : kFontFamilySettings)
        s.Fonts.*f.Field = Trim(ini.ReadString("Config", f.Key, d.Fonts.*f.Field));
    LoadHistory(ini, "ImageDirs", "History", false, kImageDirHistoryMax, s.ImageDirs);
    LoadHistory(ini, "PngDirs", "History", false, kPngDirHistoryMax, s.PngDirs);
    LoadList(ini, kAllowFilesSection, s.AllowFiles);
    LoadList(ini, kFontFilesSection, s.Fonts.fontFiles);
    LoadList(ini, kFontDirsSection, s.Fonts.fontDirs);
    return s;
}

void SaveMainSettings(TIniFile &ini, const TMainSettings &s) {
    ini.WriteInteger("Config", "Top", s.Top);
    ini.WriteInteger("Config", "Left", s.Left);
    ini.WriteInteger("Config", "Height", s.Height);
    ini.WriteInteger("Config", "Width", s.Width);
    ini.WriteInteger("Config", "StatusHeight", s.StatusHeight);
    ini.WriteString("Config", "LastDir", s.LastDir);
    ini.WriteString("Config", "LastDest", s.LastDest);
    ini.WriteInteger("Config", "PngSize", s.PngSize);
    ini.WriteInteger("Config", "PngFormat", s.PngFormat);
    // Both states are written as words, so a saved "full" overrides a default of exact coverage on
    // the next load.
    ini.WriteString("Config", "Antialias", s.ExactAntialias ? "exact" : "full");
    ini.WriteInteger("Config", "Limits", s.Limits);
    SaveHistory(ini, "ImageDirs", "History", false, kImageDirHistoryMax, s.ImageDirs, true);
    SaveHistory(ini, "PngDirs", "History", false, kPngDirHistoryMax, s.PngDirs, true);
    ini.WriteBool("Config", "Subfolders", s.Subfolders);
    ini.WriteBool("Config", "UseOtherSizes", s.UseOtherSizes);
    ini.WriteString("Config", "OtherSizes", s.OtherSizes);
    ini.WriteString("Config", "Background", BackgroundText(s.Background));
    ini.WriteInteger("Config", "PreviewWidth", s.PreviewWidth);
    for (const TFontFamilySetting &f : kFontFamilySettings)
        ini.WriteString("Config", f.Key, s.Fonts.*f.Field);
    SaveList(ini, kAllowFilesSection, s.AllowFiles);
    SaveList(ini, kFontFilesSection, s.Fonts.fontFiles);
    SaveList(ini, kFontDirsSection, s.Fonts.fontDirs);
}

} // namespace rastrel
