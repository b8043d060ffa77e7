/*
 * Turns the command line into a filled TOptions and tells the caller whether to go on.
 * ParseCommandLine splits each argument into name and value, finds the name in the kOptionSpecs
 * table and calls that entry's apply function, which checks the value and stores it or returns an
 * error text. Facts that TOptions alone cannot show travel in TParseState beside it. Rules that
 * involve several options run only after the last argument is read, so the order of options does
 * not matter to them, but the order of those checks does: later ones rely on values that earlier
 * ones fill in.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "svg/vexa_svg_budget.h"
#include "svg/vexa_svg_core.h"

#ifndef RASTREL_VERSION
// Used when the build does not define the version itself; --version then prints "rastrel-cli 0".
#define RASTREL_VERSION "0"
#endif

namespace fs = std::filesystem;

namespace rastrel::cli {

namespace {

constexpr int kMinSize = 1;
// Upper bound for -s, --sizes and both sides of --box. The error messages and kUsage spell out
// 20000 as plain text, so a change of the constant has to be carried into them by hand.
constexpr int kMaxSize = kMaxPictureSide;
using vexa::kMaxJobs;

// Returns the exit status for bad usage, so that a failed check can print its message and leave in
// one statement: return Usage(...).
int Usage(const std::string &message) {
    std::cerr << "rastrel-cli: " << message << "\nTry 'rastrel-cli --help' for more.\n";
    return 2;
}

// Changes only the ASCII letters A to Z, whatever the locale. The length stays the same and other
// bytes, such as those of UTF-8 text, pass unchanged, so positions found in the result also hold
// in the original string.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Reads an unsigned decimal number; signs, spaces and any other character are refused, while
// leading zeros pass ("007" is 7). `out` is written only on success, so a refused value leaves the
// option as it was.
bool ParseInt(const std::string &s, int lo, int hi, int &out) {
    // Nine digits give at most 999999999, which fits a 32-bit int, so std::stoi below cannot throw
    // for overflow. The empty string has to go here as well, because the digit loop would let it
    // through and std::stoi would throw.
    if (s.empty() || s.size() > 9)
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    const int n = std::stoi(s);
    if (n < lo || n > hi)
        return false;
    out = n;
    return true;
}

/// A decimal number (digits, one point) within [lo, hi], lo above 0.
bool ParseNumber(const std::string &s, double lo, double hi, double &out) {
    // This filter comes before strtod because strtod alone would also take signs, exponents,
    // hexadecimal, "inf" and "nan", and would stop quietly at trailing text. What remains is such
    // as "2", "0.5", ".5" or "5."; "1.2.3" fails on its second point and "." for having no digit.
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(s.begin(), s.end(), '.') > 1 || s == ".")
        return false;
    const double v = std::strtod(s.c_str(), nullptr);
    // Both bounds are inclusive: with the --zoom range, "0.001" and "1000" pass and "0" does not.
    if (!(v >= lo && v <= hi))
        return false;
    out = v;
    return true;
}

// Reads the word in any letter case and leaves `out` alone when it is none of the three.
bool ParseFixedSide(const std::string &s, int &out) {
    const std::string v = Lower(s);
    if (v == "width")
        out = fsWidth;
    else if (v == "height")
        out = fsHeight;
    else if (v == "longest")
        out = fsLongest;
    else
        return false;
    return true;
}

// Splits at commas and keeps the order given, dropping repeats: "16,32,16" becomes 16, 32. One bad
// item fails the whole list, and `out` may then hold the items before it, which is harmless only
// while the caller stops on false.
bool ParseSizes(const std::string &s, std::vector<int> &out) {
    // Makes a second --sizes replace the first list instead of adding to it.
    out.clear();
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        int n = 0;
        if (!ParseInt(item, kMinSize, kMaxSize, n))
            return false;
        // A repeated length would produce the same <name>-<N>.png twice.
        if (std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    }
    // getline yields no empty item after a final comma, so "16,32," would pass without the look at
    // the last character. The empty test must stay first: for an empty string the list is empty
    // too, and back() is never called on it.
    return !out.empty() && s.back() != ',';
}

// Splits at the first x, in either case: "200X100" gives w 200 and h 100. A second x lands in the
// height part and fails there as a non-digit, and a missing number on either side fails as empty.
// `w` may already be written when the height is refused.
bool ParseBox(const std::string &s, int &w, int &h) {
    const auto x = Lower(s).find('x');
    return x != std::string::npos && ParseInt(s.substr(0, x), kMinSize, kMaxSize, w) &&
           ParseInt(s.substr(x + 1), kMinSize, kMaxSize, h);
}

// Needs at least one character before the extension, so "a.PNG" counts and a bare ".png" does not.
bool EndsWithPng(const std::string &s) {
    return s.size() > 4 && Lower(s.substr(s.size() - 4)) == ".png";
}

} // namespace

// Printed on standard output by --help and on standard error when there are no inputs. The ranges
// and option names in it are plain text, tied to nothing in the code: a new entry in kOptionSpecs
// or a changed limit needs its line here too.
const char kUsage[] =
    "Usage: rastrel-cli [options] <directory | file.svg | file.svgz | ->...\n"
    "Converts SVG files (also gzip-compressed .svgz) to RGBA PNG files.\n"
    "\n"
    "Size of the pictures (give one of -s, --sizes, --box and --zoom; -f goes\n"
    "with -s and --sizes; without any, -s 256):\n"
    "  -s, --size N          length of the fixed side in pixels, 1 to 20000 (default 256)\n"
    "  -f, --fixed SIDE      the side the length fixes: width, height or longest\n"
    "                        (default longest)\n"
    "      --sizes N,N,...   every input at each of these lengths, written as\n"
    "                        <name>-<N>.png; each file is read once\n"
    "      --box WxH         exactly W x H pixels, the picture fitted and centred\n"
    "      --zoom F          the document's own size (its width and height in CSS\n"
    "                        pixels, else its view box) times F, 0.001 to 1000\n"
    "      --dpi N           pixels per inch of documents sized in mm, cm, in, pt or\n"
    "                        pc (default 96); with --zoom, or alone for --zoom 1\n"
    "What is drawn:\n"
    "      --export-id ID    only the element with this id (with its ancestors'\n"
    "                        styles and transforms), cropped to what it draws\n"
    "      --crop            crop the picture to what the document draws (strokes,\n"
    "                        markers, filter effects and content outside the view\n"
    "                        box count); the size options then size that area\n"
    "      --stylesheet FILE  a user style sheet: its rules win over presentation\n"
    "                        attributes and lose to the document's own style sheets\n"
    "                        and style attributes, unless they are !important\n"
    "Drawing:\n"
    "  -b, --background COLOR  colour under the picture, in any form SVG reads\n"
    "                        (#rgb, #rrggbb, rgb(), rgba(), names; default transparent)\n"
    "      --antialias MODE  how edge pixels are covered: exact (default: coverage\n"
    "                        as browsers draw it) or full (the window's rule:\n"
    "                        slightly heavier edges, no seams between touching shapes)\n"
    "      --color COLOR     every painted pixel in this colour, its alpha kept (a\n"
    "                        symbolic icon in one colour)\n"
    "      --color-root-only with --color: only the root element's fill and stroke\n"
    "      --grayscale       the picture in shades of grey\n"
    "      --invert          the picture's colours inverted\n"
    "      --opacity F       the picture's opacity, 0 to 1 (default 1)\n"
    "      --language TAG    the language SVG systemLanguage is matched against\n"
    "                        (default: the locale's, from LC_ALL, LC_MESSAGES, LANG)\n"
    "PNG files:\n"
    "      --compression C   fast, default or best: how hard the encoder works for\n"
    "                        a smaller file (best is much slower); the pixels are\n"
    "                        the same\n"
    "      --optimize        the smallest lossless form instead of 8-bit RGBA (RGB,\n"
    "                        grey, a palette, fewer bits); decodes to the same pixels\n"
    "Where the PNG files go:\n"
    "  -o, --output DIR      PNG directory: absolute, or relative to each image\n"
    "                        directory (default \"png\"; empty means beside the SVG\n"
    "                        files); a name ending in .png with one input is the file\n"
    "      --output-file FILE  the PNG file of a single input; - writes the PNG to\n"
    "                        standard output\n"
    "  -r, --recursive       directories include their subdirectories; the tree is\n"
    "                        mirrored below the PNG directory. Links to directories\n"
    "                        are followed, each directory once: a link to one already\n"
    "                        converted (a loop) is skipped with a line that says so\n"
    "Fonts (text with no font-family, or none installed, takes the standard font;\n"
    "an empty name keeps the default):\n"
    "      --font-family NAME  the standard font (default \"Times New Roman\")\n"
    "      --serif-family NAME  the family of serif (default \"Times New Roman\")\n"
    "      --sans-serif-family NAME  the family of sans-serif (default \"Arial\")\n"
    "      --monospace-family NAME  the family of monospace (default \"Monospace\")\n"
    "      --cursive-family NAME  the family of cursive (default \"Comic Sans MS\")\n"
    "      --fantasy-family NAME  the family of fantasy (default \"Impact\")\n"
    "                        A name is looked up with the font configuration's\n"
    "                        aliases (\"Times New Roman\" is Liberation Serif where\n"
    "                        that is installed); one not installed gives way to the\n"
    "                        configuration's own choice, else the standard font\n"
    "      --font-file FILE  use this font file too (repeatable)\n"
    "      --fonts-dir DIR   use the fonts in DIR and below it too (repeatable)\n"
    "      --list-fonts      print the families each generic name and the standard\n"
    "                        font draw in, and every installed family, and end\n"
    "Linked files:\n"
    "      --allow-files DIR  documents may also read images and style sheets in\n"
    "                        DIR and below it (repeatable); without it a document\n"
    "                        reads only files in its own folder and below it, and\n"
    "                        a document from standard input reads none\n"
    "Running:\n"
    "  -j, --jobs N          files converted at once (default: the cores this process\n"
    "                        may run on)\n"
    "      --limits N        let each document do N times the default work before\n"
    "                        it fails as \"too complex\" (default 1; for trusted files)\n"
    "      --watch           after converting, watch the inputs and convert each SVG\n"
    "                        file again when it is written, created or renamed, until\n"
    "                        interrupted (Ctrl+C); a burst of saves converts once\n"
    "      --json            report on standard output one JSON object per file\n"
    "                        (input, outputs with their size, status, message,\n"
    "                        milliseconds) and a summary object, one per line\n"
    "  -q, --quiet           print only errors, on standard error\n"
    "  -h, --help            show this text\n"
    "  -V, -v, --version     show the version\n"
    "\n"
    "An input of - reads the SVG text from standard input (and writes the PNG to\n"
    "standard output unless --output-file names a file). A directory converts\n"
    "every .svg and .svgz file in it, in any letter case, sorted by name.\n"
    "Option values that are words are read in any letter case; --size=N and -sN\n"
    "work as well as --size N. On a terminal a progress bar stands for the lines\n"
    "of files converted; failures and the summary are printed as lines.\n"
    "\n"
    "Examples:\n"
    "  rastrel-cli icons/                       icons/*.svg -> icons/png/*.png, 256 px\n"
    "  rastrel-cli -s 64 -f width -o /tmp/out a.svg b.svg\n"
    "  rastrel-cli --sizes 16,32,48 -o out logo.svg   out/logo-16.png ... logo-48.png\n"
    "  rastrel-cli --box 200x100 -b white --output-file card.png card.svg\n"
    "  rastrel-cli --zoom 2 --dpi 300 -o out print.svg   twice its own size, mm at 300 dpi\n"
    "  rastrel-cli --export-id logo --output-file logo.png sprites.svg\n"
    "  rastrel-cli --crop --stylesheet dark.css -o out icons/\n"
    "  rastrel-cli -r -j 4 -q --antialias full -o /srv/png art/\n"
    "  rastrel-cli --watch --sizes 16,32 -o png icons/\n"
    "  rastrel-cli --json -q art/ > report.jsonl\n"
    "  gunzip -c pic.svgz | rastrel-cli -s 128 - > pic.png\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when some failed, 2 on bad usage.\n";

namespace {

/// What the options read so far add up to, beside the options themselves.
struct TParseState {
    // Refers to the caller's options, so each apply function writes straight into them; after a
    // failed parse they hold whatever was read up to the error.
    TOptions &o;
    // Kept apart because the value of Dpi does not tell whether the user gave it, and --dpi
    // changes how the pictures are sized.
    bool dpiGiven = false;
    std::vector<std::string> sizeOptions; ///< the size options given, in order
    // Stays -1 while parsing should continue; 0 or more ends the parse with that status.
    int exitCode = -1;                    ///< set by --help and --version

    // Records each size option once under one fixed name, so "-s 16 --size 32" is a single entry
    // and not a conflict; the later value simply wins. Two entries mean that two different ways of
    // sizing were asked for.
    void SizeOption(const std::string &shown) {
        if (std::find(sizeOptions.begin(), sizeOptions.end(), shown) == sizeOptions.end())
            sizeOptions.push_back(shown);
    }
};

/// Applies an option (with its value, when it takes one); returns the error
/// to report, empty when the option is sound.
using TApplyOption = std::string (*)(TParseState &st, const std::string &value);

// One row of the option table. A new option needs a row and an apply function; the parsing loop
// itself does not change.
struct TOptionSpec {
    std::string_view shortName; ///< "-x", or empty
    std::string_view longName;  ///< "--name"
    // Decides whether the parser takes the next argument as the value. For a switch it is false,
    // and apply then receives an empty string.
    bool takesValue;
    TApplyOption apply;
};

// Registers the option only after the value has been accepted, as the other size options do;
// ParseCommandLine depends on that list to find conflicts.
std::string SizeFrom(TParseState &st, const std::string &v) {
    if (!ParseInt(v, kMinSize, kMaxSize, st.o.Size))
        return "the size must be a number from 1 to 20000: " + v;
    st.SizeOption("-s");
    return {};
}

std::string SizesFrom(TParseState &st, const std::string &v) {
    if (!ParseSizes(v, st.o.Sizes))
        return "--sizes takes numbers from 1 to 20000 separated by commas: " + v;
    st.SizeOption("--sizes");
    return {};
}

std::string BoxFrom(TParseState &st, const std::string &v) {
    if (!ParseBox(v, st.o.BoxWidth, st.o.BoxHeight))
        return "--box takes WIDTHxHEIGHT, each from 1 to 20000: " + v;
    st.SizeOption("--box");
    return {};
}

// The lower bound keeps an accepted Zoom above 0, which lets ParseCommandLine read Zoom <= 0 as
// "--zoom not given".
std::string ZoomFrom(TParseState &st, const std::string &v) {
    if (!ParseNumber(v, 0.001, 1000, st.o.Zoom))
        return "--zoom takes a number from 0.001 to 1000: " + v;
    st.SizeOption("--zoom");
    return {};
}

// Does not register as a size option, because --dpi is meant to be combined with --zoom.
// ParseCommandLine settles what it means with the other options.
std::string DpiFrom(TParseState &st, const std::string &v) {
    if (!ParseNumber(v, 1, 100000, st.o.Dpi))
        return "--dpi takes a number from 1 to 100000: " + v;
    st.dpiGiven = true;
    return {};
}

// The value is lowered before the comparison, so "FULL" works; the error message shows the lowered
// form.
std::string AntialiasFrom(TParseState &st, const std::string &value) {
    const std::string v = Lower(value);
    if (v == "full")
        st.o.Coverage = vexa::crFull;
    else if (v == "exact")
        st.o.Coverage = vexa::crExact;
    else
        return "--antialias must be full or exact: " + v;
    return {};
}

std::string CompressionFrom(TParseState &st, const std::string &value) {
    const std::string v = Lower(value);
    if (v == "fast")
        st.o.Png.compression = TPngCompression::pcFast;
    else if (v == "default")
        st.o.Png.compression = TPngCompression::pcDefault;
    else if (v == "best")
        st.o.Png.compression = TPngCompression::pcBest;
    else
        return "--compression must be fast, default or best: " + v;
    return {};
}

std::string AllowFilesFrom(TParseState &st, const std::string &v) {
    // With an error_code, is_directory reports a missing or unreadable path as false instead of
    // throwing, so the user gets the usage message. The same pattern is used for the font and
    // style sheet paths.
    std::error_code ec;
    if (!fs::is_directory(v, ec))
        return "--allow-files takes a directory: " + v;
    st.o.AllowFiles.push_back(v);
    return {};
}

// Unlike its neighbours this stores nothing in TOptions: the factor goes to vexa at once, even if
// a later argument makes the parse fail.
std::string LimitsFrom(TParseState &, const std::string &v) {
    int factor = 0;
    if (!ParseInt(v, 1, 1000000, factor))
        return "--limits takes a number from 1 to 1000000: " + v;
    vexa::SetWorkLimitFactor(factor);
    return {};
}

/// An option that names the family of a generic name or the standard font.
template <std::string TFontChoices::*Field>
std::string FamilyFrom(TParseState &st, const std::string &v) {
    // Any text is stored, the empty name included, and nothing here looks the family up. The field
    // is a template argument because a table entry is a plain function pointer and cannot carry
    // data of its own.
    st.o.Fonts.*Field = v;
    return {};
}

/// --font-file (`Folder` false) and --fonts-dir: a font file or a folder of
/// fonts added for the run, kept as an absolute path.
template <bool Folder> std::string FontSourceFrom(TParseState &st, const std::string &v) {
    // The check and the error text depend on Folder, as does the list that is filled. The path is
    // made absolute against the current directory: "../fonts" given in /home/a/work is stored as
    // /home/a/fonts. Repeated options add to the list.
    std::error_code ec;
    if (Folder ? !fs::is_directory(v, ec) : !fs::is_regular_file(v, ec))
        return Folder ? "--fonts-dir takes a directory: " + v
                      : "--font-file takes a font file: " + v;
    (Folder ? st.o.Fonts.fontDirs : st.o.Fonts.fontFiles)
        .push_back(fs::absolute(v, ec).lexically_normal().string());
    return {};
}

/// An option that turns `Field` on.
template <auto Field> std::string Switch(TParseState &st, const std::string &) {
    // Switches only turn on: repeating one changes nothing, and no later argument turns it off
    // again.
    st.o.*Field = true;
    return {};
}

// Both ends are allowed, so "0" gives a fully transparent picture. The local double is there
// because ParseNumber writes a double.
std::string OpacityFrom(TParseState &st, const std::string &v) {
    double opacity = 0;
    if (!ParseNumber(v, 0, 1, opacity))
        return "--opacity takes a number from 0 to 1: " + v;
    st.o.Opacity = float(opacity);
    return {};
}

std::string ColorFrom(TParseState &st, const std::string &v) {
    uint32_t argb = 0;
    // The words none and transparent are refused separately, since they can be valid as a
    // background but give no colour to paint with. A local variable takes the result, so a refused
    // value never reaches Color.
    if (!ParseColorText(v, argb) || Lower(v) == "none" || Lower(v) == "transparent")
        return "--color takes a colour: " + v;
    st.o.Color = argb;
    return {};
}

// Checks only the length and the characters, not whether the tag exists. Underscores pass as well,
// so the locale spelling "pt_BR" is accepted.
std::string LanguageFrom(TParseState &st, const std::string &v) {
    // A language tag: letters, digits and hyphens ("de", "pt-BR").
    if (v.empty() || v.size() > 35 ||
        v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
            std::string::npos)
        return "--language takes a language tag such as de or pt-BR: " + v;
    st.o.Language = v;
    return {};
}

/// Every option: switches take no value, the others one (inline after "="
/// or glued to a short name, or the next argument).
const TOptionSpec kOptionSpecs[] = {
    {"-h", "--help", false,
     [](TParseState &st, const std::string &) -> std::string {
         // Takes effect where it stands: an error in an earlier argument is reported instead of
         // the help, while arguments after it are never read.
         std::cout << kUsage;
         st.exitCode = 0;
         return {};
     }},
    {"-V", "--version", false,
     [](TParseState &st, const std::string &) -> std::string {
         std::cout << "rastrel-cli " << RASTREL_VERSION << '\n';
         st.exitCode = 0;
         return {};
     }},
    {"-q", "--quiet", false, Switch<&TOptions::Quiet>},
    {"-r", "--recursive", false, Switch<&TOptions::Recursive>},
    {"", "--crop", false, Switch<&TOptions::Crop>},
    {"", "--grayscale", false, Switch<&TOptions::GrayScale>},
    {"", "--invert", false, Switch<&TOptions::Invert>},
    {"", "--color-root-only", false, Switch<&TOptions::ColorRootOnly>},
    {"", "--watch", false, Switch<&TOptions::Watch>},
    {"", "--json", false, Switch<&TOptions::Json>},
    {"", "--list-fonts", false, Switch<&TOptions::ListFonts>},
    {"-s", "--size", true, SizeFrom},
    {"", "--sizes", true, SizesFrom},
    {"", "--box", true, BoxFrom},
    {"", "--zoom", true, ZoomFrom},
    {"", "--dpi", true, DpiFrom},
    {"-f", "--fixed", true,
     [](TParseState &st, const std::string &v) -> std::string {
         if (!ParseFixedSide(v, st.o.Fixed))
             return "the fixed side must be width, height or longest: " + v;
         return {};
     }},
    {"-b", "--background", true,
     [](TParseState &st, const std::string &v) -> std::string {
         if (!ParseColorText(v, st.o.Background))
             return "not a colour: " + v;
         return {};
     }},
    {"", "--antialias", true, AntialiasFrom},
    {"", "--opacity", true, OpacityFrom},
    {"", "--color", true, ColorFrom},
    {"", "--language", true, LanguageFrom},
    {"", "--compression", true, CompressionFrom},
    {"", "--optimize", false,
     [](TParseState &st, const std::string &) -> std::string {
         st.o.Png.optimize = true;
         return {};
     }},
    {"", "--export-id", true,
     [](TParseState &st, const std::string &v) -> std::string {
         st.o.ElementId = v;
         // The empty id has already been stored, but the error text ends the parse, so it is not
         // used.
         return v.empty() ? "--export-id needs an id" : std::string();
     }},
    {"", "--stylesheet", true,
     [](TParseState &st, const std::string &v) -> std::string {
         std::error_code ec;
         if (!fs::is_regular_file(v, ec))
             return "--stylesheet takes a CSS file: " + v;
         // The style sheet is read during parsing, so an unreadable file stops the run with status
         // 2 before any conversion starts. An empty error means success and is passed on as it is;
         // otherwise the option name is put in front.
         const std::string error = ReadUserStyleSheet(v, st.o.StyleSheet, st.o.StyleSheetDir);
         return error.empty() ? error : "--stylesheet: " + error;
     }},
    {"-o", "--output", true,
     [](TParseState &st, const std::string &v) -> std::string {
         st.o.Output = v;
         // The empty string is a meaningful value for -o (beside the SVG files), so a separate
         // flag has to record that the option was given.
         st.o.OutputGiven = true;
         return {};
     }},
    {"", "--output-file", true,
     [](TParseState &st, const std::string &v) -> std::string {
         st.o.OutputFile = v;
         return v.empty() ? "--output-file needs a file name" : std::string();
     }},
    {"-j", "--jobs", true,
     [](TParseState &st, const std::string &v) -> std::string {
         // The bound comes from kMaxJobs, but the 256 in the message is typed by hand and must
         // follow it.
         if (!ParseInt(v, 1, kMaxJobs, st.o.Jobs))
             return "the number of jobs must be from 1 to 256: " + v;
         return {};
     }},
    {"", "--allow-files", true, AllowFilesFrom},
    {"", "--limits", true, LimitsFrom},
    {"", "--font-family", true, FamilyFrom<&TFontChoices::standardFamily>},
    {"", "--serif-family", true, FamilyFrom<&TFontChoices::serifFamily>},
    {"", "--sans-serif-family", true, FamilyFrom<&TFontChoices::sansSerifFamily>},
    {"", "--monospace-family", true, FamilyFrom<&TFontChoices::monospaceFamily>},
    {"", "--cursive-family", true, FamilyFrom<&TFontChoices::cursiveFamily>},
    {"", "--fantasy-family", true, FamilyFrom<&TFontChoices::fantasyFamily>},
    {"", "--font-file", true, FontSourceFrom<false>},
    {"", "--fonts-dir", true, FontSourceFrom<true>},
};

// Finds an option by its exact short or long name; abbreviations such as "--siz" are not matched.
// The argument is taken by value so that the alias can be rewritten. The result points into the
// static table, or is null for an unknown name.
const TOptionSpec *FindOption(std::string name) {
    // "-v" is the version too, as other converters answer it.
    if (name == "-v")
        name = "-V";
    // The test for an empty shortName keeps rows without a short form from matching an empty name.
    for (const TOptionSpec &spec : kOptionSpecs)
        if (name == spec.longName || (!spec.shortName.empty() && name == spec.shortName))
            return &spec;
    return nullptr;
}

} // namespace

// Returns -1 when the program should go on with `o`, 0 after --help or --version, and 2 after an
// error that has already been printed. The options are usable only when the result is -1.
int ParseCommandLine(int argc, const char *const *argv, TOptions &o) {
    bool optionsEnded = false;
    TParseState st{o, false, {}, -1};

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is an input, not an option. The empty test has to come before arg[0] is
        // looked at, and an empty argument is kept as an input. After "--" everything is an input,
        // so a file named "-x.svg" can be given.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            o.Inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value", "-xVALUE" and "-x VALUE" forms.
        std::string name = arg, value;
        // An empty inline value is still a value: "--output=" sets the empty directory and must
        // not swallow the next argument, so testing `value` for emptiness would not do.
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            // Only the first = splits, so "--font-family=a=b" has the value "a=b".
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                hasInline = true;
            }
        } else if (arg.size() > 2) {
            // "-s64" becomes "-s" with "64". Since everything after the second character is the
            // value, "-s=64" yields "=64", which is refused as a number, and switches cannot be
            // bundled: "-qr" is -q with a value and is reported as unknown.
            name = arg.substr(0, 2);
            value = arg.substr(2);
            hasInline = true;
        }
        const TOptionSpec *spec = FindOption(name);
        // A switch takes no value.
        if (!spec || (!spec->takesValue && hasInline))
            return Usage("unknown option " + arg);
        if (spec->takesValue && !hasInline) {
            if (i + 1 >= argc)
                return Usage(name + " needs a value");
            // Taken as it stands, even when it starts with a hyphen, which is what makes
            // "--output-file -" work. Moving i forward keeps the value from being read again as an
            // input or option.
            value = argv[++i];
        }
        if (const std::string error = spec->apply(st, value); !error.empty())
            return Usage(error);
        if (st.exitCode >= 0)
            return st.exitCode;
    }
    // Comes before the check for missing inputs, because listing fonts needs none. Returning here
    // also skips the conflict checks below, which concern conversions only.
    if (o.ListFonts) {
        if (!o.Inputs.empty())
            return Usage("--list-fonts takes no inputs");
        return -1;
    }
    if (o.Inputs.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    // One way to size the pictures: two would silently lose one.
    const std::vector<std::string> &sizeOptions = st.sizeOptions;
    // "--box 10x10 --zoom 2" is refused with both names in the message. After this block at most
    // one size option is left, which the --dpi check below relies on.
    if (sizeOptions.size() > 1) {
        std::string given;
        for (const std::string &s : sizeOptions)
            given += (given.empty() ? "" : " and ") + s;
        return Usage(given + " exclude each other: -s, --sizes, --box and --zoom each size "
                             "the pictures, give one of them");
    }
    if (st.dpiGiven) {
        // With at most one size option left, Zoom <= 0 means that option is not --zoom: "--dpi 300
        // -s 64" is refused and names -s.
        if (!sizeOptions.empty() && o.Zoom <= 0)
            return Usage("--dpi sizes documents at their own size: it goes with --zoom, not "
                         "with " +
                         sizeOptions.front());
        // --dpi alone means the document's own size, so "--dpi 300" sets Zoom to 1, while "--zoom
        // 2 --dpi 300" keeps its 2.
        if (o.Zoom <= 0)
            o.Zoom = 1;
    }

    // Users of other converters write "-o picture.png" for one input.
    if (o.OutputFile.empty() && o.OutputGiven && EndsWithPng(o.Output)) {
        if (o.Inputs.size() != 1)
            return Usage("-o names one PNG file, but there are several inputs");
        std::error_code ec;
        // An existing directory whose name ends in .png remains a directory for -o; any other such
        // name becomes the output file.
        if (!fs::is_directory(o.Output, ec))
            o.OutputFile = o.Output;
    }
    // Standard input goes to standard output unless a file is named.
    if (o.OutputFile.empty() && o.Inputs.size() == 1 && o.Inputs.front() == "-")
        o.OutputFile = "-";
    // Counts "-" wherever it appeared, also after "--", so a file really named "-" has to be given
    // as "./-".
    const long stdinInputs = std::count(o.Inputs.begin(), o.Inputs.end(), std::string("-"));
    if (stdinInputs > 0 && (o.Inputs.size() != 1 || !o.Sizes.empty()))
        return Usage("standard input (-) must be the only input, without --sizes");
    // OutputFile can come from --output-file, from "-o name.png" or from the standard input
    // default, so this check must stay below the steps that fill it in. One output file can hold
    // one picture, hence a single input and no list of sizes.
    if (!o.OutputFile.empty()) {
        if (o.Inputs.size() != 1)
            return Usage("--output-file takes exactly one input");
        if (!o.Sizes.empty())
            return Usage("--output-file and --sizes exclude each other");
    }
    if (o.GrayScale && o.Color)
        return Usage("--grayscale and --color exclude each other");
    if (o.ColorRootOnly && !o.Color)
        return Usage("--color-root-only goes with --color");
    if (o.Watch && stdinInputs > 0)
        return Usage("--watch watches files and folders, not standard input");
    // Also catches "--json -", where OutputFile became "-" by default; the PNG bytes would
    // otherwise mix with the JSON lines.
    if (o.Json && o.OutputFile == "-")
        return Usage("--json reports on standard output, where the PNG would go: name a file "
                     "with --output-file");
    return -1;
}

} // namespace rastrel::cli
