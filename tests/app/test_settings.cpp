/*
 * Follows the program's start-up settings from raw text to typed values. Arguments are parsed into
 * a TCommandLine, which together with the start paths and the environment decides the language
 * file and the language. Settings pass between TMainSettings and a TIniFile, with a second
 * TMainSettings supplying the values for keys that are absent or do not read. A TIniFile is edited
 * in memory and reaches the disk through UpdateFile, so many tests give it a path that does not
 * exist and fill it with SetText. The last tests cover the INI text itself: quoting, damage and
 * replacement of the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/ini_file.h"
#include "app/settings.h"

#include "temp_dir.h"

using namespace rastrel;
using rastrel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Stands in for the real environment, so results do not depend on the machine. The map is captured
// by value because the returned function outlives the argument. An unknown name gives nullopt,
// which differs from a variable set to empty text.
TGetEnv FakeEnv(std::map<std::string, std::string> vars) {
    return [vars](const std::string &name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}

// Replaces the whole file with exactly these bytes, including NULs. The temporary stream is closed
// at the end of the statement, so the text can be read back right after the call.
void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// An option is '/' or '-' followed by a beginning of "lang", "ini" or "portable" in any letter
// case. The colon separates the cases: "/:de" is a language, while a bare "-" means portable. A
// key longer than its word, such as "/langx", matches nothing, and "en_US" is cut to "en".
TEST(CommandLine, KeysAreAnyBeginningOfTheirWord) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> lang, ini;
        bool portable;
    } cases[] = {
        {{"/lang:de"}, "de", std::nullopt, false},
        {{"-LANG:en_US"}, "en", std::nullopt, false},
        {{"/l:fr"}, "fr", std::nullopt, false},
        {{"/:de"}, "de", std::nullopt, false}, // the empty text begins "lang"
        {{"-i:/etc/x.cfg"}, std::nullopt, "/etc/x.cfg", false},
        {{"/INI:rel/x"}, std::nullopt, "rel/x", false},
        {{"/p"}, std::nullopt, std::nullopt, true},
        {{"-"}, std::nullopt, std::nullopt, true},
        {{"/portable", "/la:de", "-in:a"}, "de", "a", true},
        {{"lang:de", "/x:1", "/langx:de", "/portables"}, std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.front());
        TCommandLine cmd = ParseCommandLine(c.args);
        EXPECT_EQ(cmd.LangCode, c.lang);
        EXPECT_EQ(cmd.IniPath, c.ini);
        EXPECT_EQ(cmd.Portable, c.portable);
    }
}

// What names no option is a file or folder to open: relative names, and
// absolute paths (which begin with the option character '/').
TEST(CommandLine, OtherArgumentsArePathsToOpen) {
    // "/tmp/c:d.svg" has a colon like an option, but "tmp/c" begins no option word, so it stays a
    // path. The unknown "-x" and the empty argument are dropped, and the order of the paths is
    // kept.
    const TCommandLine cmd = ParseCommandLine(
        {"a.svg", "/lang:de", "/home/u/b.svg", "-x", "/p", "/tmp/c:d.svg", "icons/", ""});
    EXPECT_EQ(cmd.Paths,
              (std::vector<std::string>{"a.svg", "/home/u/b.svg", "/tmp/c:d.svg", "icons/"}));
    EXPECT_EQ(cmd.LangCode, "de");
    EXPECT_TRUE(cmd.Portable);
}

TEST(CommandLine, LanguageFileFollowsIniAndPortable) {
    // In order: the program's folder, its name, the configuration folder and the working
    // directory. The expected names below show which of them is used.
    TStartPaths p{"/opt/rastrel/", "Rastrel", "/home/u/.config", "/work"};
    auto env = FakeEnv({{"CFG", "/srv/cfg"}});
    // Without portable the INI path supplies just the folder, and a bare file name supplies
    // nothing, so the default remains. With portable its base name counts too: "/etc/my/other.ini"
    // gives "/etc/my/other.cfg". Relative paths start at the program's folder when portable and at
    // the working directory otherwise.
    const struct {
        std::vector<std::string> args;
        const char *file;
    } cases[] = {
        {{}, "/home/u/.config/Velmora/Rastrel.cfg"},
        {{"/p"}, "/opt/rastrel/Rastrel.cfg"},
        {{"/ini:/etc/my/"}, "/etc/my/Rastrel.cfg"},
        {{"/ini:%CFG%/"}, "/srv/cfg/Rastrel.cfg"},
        {{"/ini:/etc/my/other.ini"}, "/etc/my/Rastrel.cfg"},
        {{"/p", "/ini:/etc/my/other.ini"}, "/etc/my/other.cfg"},
        {{"/p", "/ini:sub/other.ini"}, "/opt/rastrel/sub/other.cfg"},
        {{"/p", "/ini:other.ini"}, "/opt/rastrel/other.cfg"},
        {{"/ini:other.ini"}, "/home/u/.config/Velmora/Rastrel.cfg"},
        {{"/ini:sub/other.ini"}, "/work/sub/Rastrel.cfg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(LanguageFileName(ParseCommandLine(c.args), p, env), c.file);
    }
}

TEST(CommandLine, ExpandsEnvironmentReferences) {
    auto env = FakeEnv({{"A", "x"}, {"HOME", "/h"}});
    EXPECT_EQ(ExpandEnvironment("%HOME%/%A%.ini", env), "/h/x.ini");
    // The first two percent signs enclose "/", which is no variable. The first sign is kept and
    // the second can still open "%A%", which gives "100%/x".
    EXPECT_EQ(ExpandEnvironment("100%/%A%", env), "100%/x");
    EXPECT_EQ(ExpandEnvironment("%NOPE%", env), "%NOPE%");
}

TEST(Language, CommandLineThenLanguageFileThenSystem) {
    TempDir t;
    const std::string cfg = t.Path() + "/Rastrel.cfg";
    auto env = FakeEnv({{"LANG", "fr_FR.UTF-8"}});
    // The language file does not exist yet, so the answer comes from LANG, shortened from
    // "fr_FR.UTF-8" to "fr".
    EXPECT_EQ(ChooseLanguage(ParseCommandLine({}), cfg, env), "fr");
    // The file holds a three-letter code, which is turned into the two-letter form used elsewhere.
    WriteFile(cfg, "[Language]\nLangID=DEU\n");
    EXPECT_EQ(ChooseLanguage(ParseCommandLine({}), cfg, env), "de");
    EXPECT_EQ(ChooseLanguage(ParseCommandLine({"-LANG:EN"}), cfg, env), "en");

    // Without a variable, or with the "C" locale, English is the fallback. LANGUAGE goes before
    // LANG and its first entry counts; LC_MESSAGES goes before LANG as well.
    EXPECT_EQ(SystemLanguage(FakeEnv({})), "en");
    EXPECT_EQ(SystemLanguage(FakeEnv({{"LANG", "C.UTF-8"}})), "en");
    EXPECT_EQ(SystemLanguage(FakeEnv({{"LANGUAGE", "de:en"}, {"LANG", "fr_FR"}})), "de");
    EXPECT_EQ(SystemLanguage(FakeEnv({{"LC_MESSAGES", "nl_NL"}, {"LANG", "fr_FR"}})), "nl");
}

TEST(AppPaths, SettingsInMakerFolderOfConfigDir) {
    TempDir t;
    const std::string home = t.Path() + "/home";
    fs::create_directories(home + "/Dokumente");
    fs::create_directories(home + "/.config");
    // The entry refers to $HOME, which has to be resolved through the given environment and not
    // the real one.
    WriteFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    auto env = FakeEnv({{"HOME", home}});
    TStartPaths sp{t.Path() + "/bin/", "Rastrel", home + "/.config", "/"};
    TAppPaths p = MakeAppPaths(sp, env);
    EXPECT_EQ(p.AppPath, home + "/.config/Velmora/");
    // The maker folder was not there before: MakeAppPaths creates it.
    EXPECT_TRUE(fs::is_directory(p.AppPath));
    EXPECT_EQ(p.IniName, home + "/.config/Velmora/Rastrel.ini");
    EXPECT_EQ(p.DefPath, home + "/Dokumente/");

    // A configuration directory that cannot be made: next to the program.
    WriteFile(t.Path() + "/file", "x");
    // No folder can be created below a regular file, so this failure does not depend on
    // permissions.
    sp.ConfigDir = t.Path() + "/file";
    EXPECT_EQ(MakeAppPaths(sp, env).AppPath, t.Path() + "/bin/");
}

TEST(MainSettings, DefaultsInvalidValuesAndHistories) {
    TIniFile ini("/nonexistent/x.ini");
    // Mixes the kinds of input a loader meets: a good number, text where a number belongs, blanks
    // around a value, a size that is not offered, an empty value and a history with a gap.
    ini.SetText("[Config]\nTop=12\nLeft=abc\nWidth= 700 \nPngSize=100\nPngFormat=2\nLastDest=\n"
                "[ImageDirs]\nHistory0=/a\nHistory2=/c\n");
    TMainSettings d;
    d.Left = 33;
    d.LastDir = "/docs/";
    TMainSettings s = LoadMainSettings(ini, d);
    EXPECT_EQ(s.Top, 12);
    EXPECT_EQ(s.Left, 33); // not an integer: default
    EXPECT_EQ(s.Width, 700);
    // Height and the status height are neither in the text nor set in d, so these are the built-in
    // defaults.
    EXPECT_EQ(s.Height, 613);
    EXPECT_EQ(s.StatusHeight, 158);
    EXPECT_EQ(s.PngSize, 256); // not offered
    EXPECT_EQ(kSideLengths[size_t(SideLengthIndex(s.PngSize))], 256);
    EXPECT_EQ(SideLengthIndex(s.PngSize), 6);
    EXPECT_EQ(s.PngFormat, 2);
    EXPECT_EQ(s.LastDir, "/docs/");
    EXPECT_EQ(s.LastDest, ""); // present but empty: the PNG files go next to the SVG files
    // The missing History1 is skipped and does not end the list.
    EXPECT_EQ(s.ImageDirs, (THistory{"/a", "/c"}));
    EXPECT_TRUE(s.PngDirs.empty());
}

TEST(MainSettings, WrittenFileReadsBackAndHistoriesAreReplaced) {
    TempDir t;
    const std::string name = t.Path() + "/Rastrel.ini";
    // History7 lies beyond the two entries saved below. It would come back as an extra entry if
    // saving wrote over the numbers without clearing the old ones first.
    WriteFile(name, "[PngDirs]\nHistory0=old\nHistory7=stale\n[Foreign]\nKey=kept\n");
    TMainSettings s;
    s.Top = 5;
    s.Left = -20;
    s.LastDir = "/img dir/";
    s.LastDest = "png";
    s.PngSize = 48;
    s.PngFormat = 1;
    for (int i = 0; i < 25; ++i)
        s.ImageDirs.push_back("/d" + std::to_string(i));
    s.PngDirs = {"out", "/abs"};
    {
        // The object that writes goes out of scope, and a new one loads the file, so the checks
        // see what is on disk and not what was kept in memory.
        TIniFile ini(name);
        SaveMainSettings(ini, s);
        std::string err;
        ASSERT_TRUE(ini.UpdateFile(err)) << err;
    }
    TIniFile ini(name);
    EXPECT_FALSE(ini.ValueExists("PngDirs", "History7"));
    EXPECT_EQ(ini.ReadString("Foreign", "Key", ""), "kept");
    TMainSettings back = LoadMainSettings(ini, TMainSettings{});
    EXPECT_EQ(back.Top, 5);
    EXPECT_EQ(back.Left, -20);
    EXPECT_EQ(back.LastDir, "/img dir/");
    EXPECT_EQ(back.PngSize, 48);
    EXPECT_EQ(back.PngFormat, 1);
    // Of the 25 entries 20 survive, starting with the first.
    EXPECT_EQ(back.ImageDirs.size(), 20u);
    EXPECT_EQ(back.ImageDirs.front(), "/d0");
    EXPECT_EQ(back.PngDirs, (THistory{"out", "/abs"}));
}

TEST(MainSettings, AntialiasKeyRoundTrip) {
    TempDir t;
    const std::string name = t.Path() + "/Rastrel.ini";
    // Both passes use the same file, so the second has to replace the "exact" left by the first
    // with "full".
    for (const bool exact : {true, false}) {
        TMainSettings s;
        s.ExactAntialias = exact;
        {
            TIniFile ini(name);
            SaveMainSettings(ini, s);
            std::string err;
            ASSERT_TRUE(ini.UpdateFile(err)) << err;
        }
        TIniFile ini(name);
        EXPECT_EQ(ini.ReadString("Config", "Antialias", ""), exact ? "exact" : "full");
        EXPECT_EQ(LoadMainSettings(ini, TMainSettings{}).ExactAntialias, exact);
    }
    // Any letter case reads; other values keep the default.
    for (const auto &[text, exact] : {std::pair{"EXACT", true}, {"Full", false}, {"fuzzy", true}}) {
        TIniFile ini("/nonexistent/x.ini");
        ini.SetText(std::string("[Config]\nAntialias=") + text + "\n");
        TMainSettings d;
        // Starting from true makes the cases distinct: "Full" must switch it off, while the
        // unknown "fuzzy" must leave it on.
        d.ExactAntialias = true;
        EXPECT_EQ(LoadMainSettings(ini, d).ExactAntialias, exact) << text;
    }
}

TEST(MainSettings, WorkLimitsKey) {
    TMainSettings s;
    // Neither this value nor the 3 used below equals the built-in default of 1, so a value that
    // was not carried over is noticed.
    s.Limits = 250;
    TIniFile out("/nonexistent/y.ini");
    SaveMainSettings(out, s);
    EXPECT_EQ(out.ReadString("Config", "Limits", ""), "250");
    EXPECT_EQ(LoadMainSettings(out, TMainSettings{}).Limits, 250);
    // Values --limits refuses keep the default.
    for (const auto &[text, limits] : std::vector<std::pair<std::string, int>>{
             {"1", 1}, {"1000000", 1000000}, {"0", 3}, {"-4", 3}, {"1000001", 3}, {"many", 3}}) {
        TIniFile ini("/nonexistent/x.ini");
        ini.SetText("[Config]\nLimits=" + text + "\n");
        TMainSettings d;
        d.Limits = 3;
        EXPECT_EQ(LoadMainSettings(ini, d).Limits, limits) << text;
    }
    EXPECT_EQ(LoadMainSettings(TIniFile("/nonexistent/z.ini"), TMainSettings{}).Limits, 1);
}

TEST(MainSettings, TrustedFoldersForLinkedFiles) {
    TIniFile ini("/nonexistent/x.ini");
    ini.SetText("[AllowFiles]\nDir0=/srv/art\nDir1=\nDir2=/home/me/shared files\n");
    const TMainSettings s = LoadMainSettings(ini, TMainSettings{});
    // The empty Dir1 is dropped, the entry after it is still read, and the blank inside a path is
    // kept.
    EXPECT_EQ(s.AllowFiles, (THistory{"/srv/art", "/home/me/shared files"}));
    TIniFile out("/nonexistent/y.ini");
    SaveMainSettings(out, s);
    EXPECT_EQ(LoadMainSettings(out, TMainSettings{}).AllowFiles, s.AllowFiles);
    EXPECT_TRUE(
        LoadMainSettings(TIniFile("/nonexistent/z.ini"), TMainSettings{}).AllowFiles.empty());
}

// What the window's options and its settings dialog keep: subfolders, the
// typed side lengths, the background, the preview width and the fonts.
TEST(MainSettings, WindowOptionsAndFontsReadAsWrittenByHand) {
    TIniFile ini("/nonexistent/x.ini");
    ini.SetText("[Config]\nSubfolders=1\nUseOtherSizes=true\nOtherSizes=16, 32,48\n"
                "Background=rgb(255 0 0 / 50%)\nPreviewWidth=300\n"
                "FontFamily= DejaVu Serif \nMonospaceFamily=Liberation Mono\n"
                "[FontFiles]\nFile0=/srv/fonts/a.ttf\nFile2=/srv/fonts/b.otf\n"
                "[FontDirs]\nDir0=/srv/fonts\n");
    const TMainSettings s = LoadMainSettings(ini, TMainSettings{});
    EXPECT_TRUE(s.Subfolders);
    EXPECT_TRUE(s.UseOtherSizes);
    // The typed text is stored as it stands, with its uneven blanks, and is not rebuilt from
    // parsed numbers.
    EXPECT_EQ(s.OtherSizes, "16, 32,48");
    // Held as 0xAARRGGBB: 50% of 255 is 127.5, rounded to 128, which puts 0x80 in front of the
    // red.
    EXPECT_EQ(s.Background, 0x80FF0000u);
    EXPECT_EQ(s.PreviewWidth, 300);
    EXPECT_EQ(s.Fonts.standardFamily, "DejaVu Serif");
    EXPECT_EQ(s.Fonts.monospaceFamily, "Liberation Mono");
    EXPECT_EQ(s.Fonts.serifFamily, "");
    EXPECT_EQ(s.Fonts.fontFiles,
              (std::vector<std::string>{"/srv/fonts/a.ttf", "/srv/fonts/b.otf"}));
    EXPECT_EQ(s.Fonts.fontDirs, std::vector<std::string>{"/srv/fonts"});

    TIniFile out("/nonexistent/y.ini");
    SaveMainSettings(out, s);
    // The text form has alpha last, so 0x80FF0000 is written as "#ff000080".
    EXPECT_EQ(out.ReadString("Config", "Background", ""), "#ff000080");
    // File2 was the second entry found, and saving numbers the list without gaps, so it becomes
    // File1.
    EXPECT_EQ(out.ReadString("FontFiles", "File1", ""), "/srv/fonts/b.otf");
    const TMainSettings back = LoadMainSettings(out, TMainSettings{});
    EXPECT_EQ(back.Fonts, s.Fonts);
    EXPECT_EQ(back.Background, s.Background);
    EXPECT_EQ(back.OtherSizes, s.OtherSizes);
    EXPECT_TRUE(back.UseOtherSizes && back.Subfolders);

    // Values that do not read keep the defaults; an absent file gives them.
    TIniFile bad("/nonexistent/z.ini");
    bad.SetText("[Config]\nBackground=not a colour\nPreviewWidth=-4\n");
    TMainSettings d;
    // These differ from the built-in defaults, so the test can tell that the caller's values are
    // kept and not those of a new TMainSettings.
    d.Background = 0xFF00FF00;
    d.PreviewWidth = 12;
    const TMainSettings kept = LoadMainSettings(bad, d);
    EXPECT_EQ(kept.Background, 0xFF00FF00u);
    EXPECT_EQ(kept.PreviewWidth, 12);
    const TMainSettings none = LoadMainSettings(TIniFile("/nonexistent/w.ini"), TMainSettings{});
    EXPECT_FALSE(none.Subfolders || none.UseOtherSizes);
    EXPECT_EQ(none.Background, 0u);
    EXPECT_EQ(none.Fonts, TFontChoices{});
}

TEST(MainSettings, BackgroundTexts) {
    // Text has alpha last and the number has it first: "#11223344" becomes 0x44112233. Three
    // digits are doubled and opaque, so "#036" is 0xFF003366. Empty text, "none" and "transparent"
    // are valid and mean 0, whereas "currentColor" names no fixed colour and is refused.
    const struct {
        const char *text;
        bool ok;
        uint32_t argb;
    } cases[] = {
        {"", true, 0},
        {" transparent ", true, 0},
        {"None", true, 0},
        {"white", true, 0xFFFFFFFF},
        {"#036", true, 0xFF003366},
        {"#11223344", true, 0x44112233},
        {"currentColor", false, 0},
        {"blurple", false, 0},
    };
    for (const auto &c : cases) {
        // A value that no case expects: where 0 is the right answer, the parser has to store it
        // and cannot just return true.
        uint32_t argb = 7;
        EXPECT_EQ(ParseBackgroundText(c.text, argb), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(argb, c.argb) << c.text;
        }
    }
    EXPECT_EQ(BackgroundText(0), "");
    EXPECT_EQ(BackgroundText(0x00FFFFFF), ""); // no alpha: nothing under the picture
    EXPECT_EQ(BackgroundText(0xFF003366), "#003366");
    EXPECT_EQ(BackgroundText(0x44112233), "#11223344");
}

TEST(IniFile, UnwritableFileReportsAndKeepsTheOldOne) {
    TempDir t;
    {
        TIniFile ini(t.Path() + "/missing_dir/x.ini");
        ini.WriteString("A", "b", "c");
        std::string err;
        EXPECT_FALSE(ini.UpdateFile(err));
        // The message has to name the file, so that a user can tell which one could not be saved.
        EXPECT_NE(err.find("x.ini"), std::string::npos);
    }
    // An old file whose name leaves no room for a temporary name beside it
    // (names are at most 255 bytes): the save fails even for root, and the
    // old file stays as it was.
    const std::string name = t.Path() + "/" + std::string(250, 'n') + ".ini";
    const std::string oldText = "[A]\nb=old\n";
    WriteFile(name, oldText);
    // 250 letters and ".ini" make 254 bytes, which still fits the limit; adding two more to the
    // name does not.
    ASSERT_TRUE(fs::exists(name));
    TIniFile ini(name);
    // This changes the copy in memory; the file is not touched before UpdateFile.
    ini.WriteString("A", "b", "new");
    std::string err;
    EXPECT_FALSE(ini.UpdateFile(err));
    EXPECT_FALSE(err.empty());
    std::ifstream in(name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), oldText);
    // The old file alone: the failed save leaves nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.Path()), fs::directory_iterator()), 1);
}

TEST(IniFile, QuotesAndOuterBlanksSurviveSaveAndReload) {
    TempDir t;
    const std::string name = t.Path() + "/q.ini";
    // Reading strips outer blanks and a matching pair of quotes, so values that have these
    // themselves must be protected when written. Half quotes, mixed quotes and a lone '=' check
    // that nothing else is stripped.
    const std::vector<std::string> values = {
        "plain", "",       " lead", "trail ",   "\tboth\t",     "\"quoted\"", "'single'", "\"",
        "\"\"",  "\"half", "half'", "\"mixed'", " \"spaced\" ", "a \"b\" c",  "=",        "  ",
    };
    {
        TIniFile ini(name);
        for (size_t i = 0; i < values.size(); ++i)
            ini.WriteString("V", "k" + std::to_string(i), values[i]);
        std::string err;
        ASSERT_TRUE(ini.UpdateFile(err)) << err;
    }
    TIniFile back(name);
    // The "?" is returned for a missing key, which tells a lost entry from one whose value is
    // empty.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(back.ReadString("V", "k" + std::to_string(i), "?"), values[i])
            << "[" << values[i] << "]";
    // Values that need no quotes are written as they are.
    EXPECT_NE(back.Text().find("k0=plain\n"), std::string::npos);
}

TEST(IniFile, SavesUseUniqueTemporaryNamesAndLeaveNoneBehind) {
    TempDir t;
    const std::string name = t.Path() + "/s.ini";
    // A stale file with the name a fixed-name scheme would use stays untouched.
    WriteFile(name + ".tmp", "stale");
    // Both objects are opened before the file exists. The second save must therefore succeed over
    // a file that appeared in the meantime, and its own value must be in the result.
    TIniFile a(name), b(name);
    a.WriteString("A", "k", "1");
    b.WriteString("B", "k", "2");
    std::string err;
    ASSERT_TRUE(a.UpdateFile(err)) << err;
    ASSERT_TRUE(b.UpdateFile(err)) << err;
    EXPECT_EQ(TIniFile(name).ReadString("B", "k", ""), "2");
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(t.Path()))
        names.push_back(e.path().filename().string());
    // Directory order is not specified, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"s.ini", "s.ini.tmp"}));
}

TEST(IniFile, DamagedFilesReadWhatIsUsable) {
    using namespace std::string_literals;
    TempDir t;
    // The texts with NUL bytes use the s suffix, since a plain literal would end at the first NUL.
    // Reading takes whole usable lines: garbage after "b=1" does no harm, but without a readable
    // section line the key belongs nowhere.
    struct {
        std::string text;
        std::string expectB; // value of [A] b, "?" when absent
    } cases[] = {
        {"[A]\nb=1\n\0\xff\xfe\x01garbage\x80\n"s, "1"},
        {"\0\0\0\0[A]\nb=2\n"s, "?"}, // the section line is unreadable
        {"[A]\nb=3", "3"},            // no final line break
        {"[A]\nb=\"4", "\"4"},        // cut inside quotes
        {"[A]\nb", "?"},              // cut before the '='
        {"[A", "?"},                  // cut inside the section name
        {"\xEF\xBB", "?"},            // cut inside the byte-order mark
        {std::string(4096, '\xff'), "?"},
    };
    for (const auto &c : cases) {
        const std::string name = t.Path() + "/damaged.ini";
        WriteFile(name, c.text);
        TIniFile ini(name);
        EXPECT_EQ(ini.ReadString("A", "b", "?"), c.expectB);
        // Loading settings from the same damage must work too and give the default side length.
        TMainSettings s = LoadMainSettings(ini, TMainSettings{});
        EXPECT_EQ(SideLengthIndex(s.PngSize), SideLengthIndex(TMainSettings{}.PngSize));
        // A damaged file is replaced by a good one on the next save.
        ini.WriteString("A", "b", "fixed");
        std::string err;
        ASSERT_TRUE(ini.UpdateFile(err)) << err;
        EXPECT_EQ(TIniFile(name).ReadString("A", "b", ""), "fixed");
    }
}

TEST(IniFile, ParsesLooseTextAndKeepsValuesOnOneLine) {
    TIniFile ini("/nonexistent/x.ini");
    // A byte-order mark, CRLF line ends, a key before any section, blanks inside the brackets, a
    // repeated key and a line without a key name are all accepted without an error.
    ini.SetText("\xEF\xBB\xBF; comment\r\nstray=1\r\n[ Config ]\r\nKEY = \"quoted value\" \r\n"
                "key=second\r\n=novalue\r\n");
    EXPECT_EQ(ini.ReadString("config", "Key", ""), "quoted value"); // first one counts
    EXPECT_FALSE(ini.ValueExists("Config", "stray"));
    // Written as it is, this value would add a key b and a section X. Each CR and LF becomes one
    // blank instead, which is why two blanks stand before "[X]" in the expected text.
    ini.WriteString("Config", "Multi", "a\nb=c\r\n[X]");
    TIniFile again("/nonexistent/y.ini");
    again.SetText(ini.Text());
    EXPECT_EQ(again.ReadString("Config", "Multi", ""), "a b=c  [X]");
    EXPECT_EQ(again.SectionNames(), (std::vector<std::string>{"Config"}));
}
