// rastrel-cli: converts SVG files to PNG files from the command line, through
// the same conversion run as the window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/conversion_run.h"
#include "app/graph_utils.h"
#include "app/path_utils.h"
#include "app/png_writer.h"
#include "svg/vexa_svg_budget.h"
#include "svg/vexa_svg_core.h"
#include "svgdoc/svg_file_bytes.h"
#include "svgdoc/svg_interfaces.h"

#ifndef RASTREL_VERSION
#define RASTREL_VERSION "0"
#endif

namespace fs = std::filesystem;
using namespace rastrel;

namespace {

constexpr int kMinSize = 1;
constexpr int kMaxSize = 20000;
constexpr int kMaxJobs = 256;

const char kUsage[] =
    "Usage: rastrel-cli [options] <directory | file.svg | file.svgz | ->...\n"
    "Converts SVG files (also gzip-compressed .svgz) to RGBA PNG files.\n"
    "\n"
    "Size of the pictures:\n"
    "  -s, --size N          length of the fixed side in pixels, 1 to 20000 (default 256)\n"
    "  -f, --fixed SIDE      the side the length fixes: width, height or longest\n"
    "                        (default longest)\n"
    "      --sizes N,N,...   every input at each of these lengths, written as\n"
    "                        <name>-<N>.png; each file is read once\n"
    "      --box WxH         exactly W x H pixels, the picture fitted and centred\n"
    "Drawing:\n"
    "  -b, --background COLOR  colour under the picture, in any form SVG reads\n"
    "                        (#rgb, #rrggbb, rgb(), rgba(), names; default transparent)\n"
    "      --antialias MODE  how edge pixels are covered: full (default: slightly\n"
    "                        heavier edges, no seams between touching shapes) or\n"
    "                        exact (coverage as browsers draw it)\n"
    "Where the PNG files go:\n"
    "  -o, --output DIR      PNG directory: absolute, or relative to each image\n"
    "                        directory (default \"png\"; empty means beside the SVG\n"
    "                        files); a name ending in .png with one input is the file\n"
    "      --output-file FILE  the PNG file of a single input; - writes the PNG to\n"
    "                        standard output\n"
    "  -r, --recursive       directories include their subdirectories; the tree is\n"
    "                        mirrored below the PNG directory\n"
    "Linked files:\n"
    "      --allow-files DIR  documents may also read images and style sheets in\n"
    "                        DIR and below it (repeatable); without it a document\n"
    "                        reads only files in its own folder and below it, and\n"
    "                        a document from standard input reads none\n"
    "Running:\n"
    "  -j, --jobs N          files converted at once (default: the number of cores)\n"
    "      --limits N        let each document do N times the default work before\n"
    "                        it fails as \"too complex\" (default 1; for trusted files)\n"
    "  -q, --quiet           print only errors, on standard error\n"
    "  -h, --help            show this text\n"
    "      --version         show the version\n"
    "\n"
    "An input of - reads the SVG text from standard input (and writes the PNG to\n"
    "standard output unless --output-file names a file). A directory converts\n"
    "every .svg and .svgz file in it, in any letter case, sorted by name.\n"
    "Option values that are words are read in any letter case; --size=N and -sN\n"
    "work as well as --size N.\n"
    "\n"
    "Examples:\n"
    "  rastrel-cli icons/                       icons/*.svg -> icons/png/*.png, 256 px\n"
    "  rastrel-cli -s 64 -f width -o /tmp/out a.svg b.svg\n"
    "  rastrel-cli --sizes 16,32,48 -o out logo.svg   out/logo-16.png ... logo-48.png\n"
    "  rastrel-cli --box 200x100 -b white --output-file card.png card.svg\n"
    "  rastrel-cli -r -j 4 -q --antialias exact -o /srv/png art/\n"
    "  gunzip -c pic.svgz | rastrel-cli -s 128 - > pic.png\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when some failed, 2 on bad usage.\n";

int Usage(const std::string &message) {
    std::cerr << "rastrel-cli: " << message << "\nTry 'rastrel-cli --help' for more.\n";
    return 2;
}

std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool ParseInt(const std::string &s, int lo, int hi, int &out) {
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

bool ParseSizes(const std::string &s, std::vector<int> &out) {
    out.clear();
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) {
        int n = 0;
        if (!ParseInt(item, kMinSize, kMaxSize, n))
            return false;
        if (std::find(out.begin(), out.end(), n) == out.end())
            out.push_back(n);
    }
    return !out.empty() && s.back() != ',';
}

bool ParseBox(const std::string &s, int &w, int &h) {
    const auto x = Lower(s).find('x');
    return x != std::string::npos && ParseInt(s.substr(0, x), kMinSize, kMaxSize, w) &&
           ParseInt(s.substr(x + 1), kMinSize, kMaxSize, h);
}

bool ParseBackground(const std::string &s, uint32_t &out) {
    const std::string v = Lower(s);
    if (v == "none" || v == "transparent") {
        out = 0;
        return true;
    }
    vexa::TColor32 c = vexa::clUnsetColor;
    if (!vexa::ParseColorValue(s, c) || c == vexa::clUnsetColor || c == vexa::clCurrentColor)
        return false;
    out = c;
    return true;
}

bool EndsWithPng(const std::string &s) {
    return s.size() > 4 && Lower(s.substr(s.size() - 4)) == ".png";
}

std::string AbsoluteDir(const std::string &dir) {
    std::error_code ec;
    const fs::path p = fs::absolute(dir.empty() ? "." : dir, ec);
    return ec ? dir : p.lexically_normal().string();
}

/// The SVG files of a directory, as paths relative to it, sorted; with
/// `recursive` those of its subdirectories too (links to directories are
/// not followed, so a loop cannot make the walk endless).
std::vector<std::string> ListSvgFiles(const fs::path &dir, bool recursive) {
    std::vector<std::string> names;
    std::error_code ec;
    auto take = [&](const fs::directory_entry &e) {
        std::error_code ec2;
        if (vexa::IsSvgFileName(e.path().filename().string()) && e.is_regular_file(ec2))
            names.push_back(e.path().lexically_relative(dir).generic_string());
    };
    if (recursive) {
        for (fs::recursive_directory_iterator
                 it(dir, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec))
            take(*it);
    } else {
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            take(*it);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Prints each line once it is final: a file's line is replaced by its result
/// before the next line is appended, so lines are printed when the next one
/// starts or the run ends. Quiet, it prints only the lines of files that
/// failed, on standard error.
class TConsoleLog : public TConversionLog {
public:
    explicit TConsoleLog(bool quiet) : fQuiet(quiet) {}
    ~TConsoleLog() override { Flush(); }
    void Clear() override {
        Flush();
        fCount = 0;
    }
    int Append(const std::string &line) override {
        Flush();
        fPending = line;
        fHasPending = true;
        return fCount++;
    }
    void Replace(int index, const std::string &line) override {
        if (index == fCount - 1 && fHasPending) {
            fPending = line;
            fFailed = line.size() >= 4 && line.compare(line.size() - 4, 4, " ***") == 0;
        }
    }
    void Progress(int, int) override {
        Flush();
        fFailed = false;
    }
    void Flush() {
        if (fHasPending) {
            if (!fQuiet)
                std::cout << fPending << '\n' << std::flush;
            else if (fFailed)
                std::cerr << fPending << '\n' << std::flush;
        }
        fHasPending = false;
    }

private:
    bool fQuiet;
    bool fFailed = false;
    std::string fPending;
    bool fHasPending = false;
    int fCount = 0;
};

struct TOptions {
    int Size = 256;
    int FixedSide = fsLongest;
    std::vector<int> Sizes;
    int BoxWidth = 0, BoxHeight = 0;
    uint32_t Background = 0;
    vexa::TCoverageRule Coverage = vexa::crFull;
    std::string Output = "png";
    bool OutputGiven = false;
    std::string OutputFile;
    bool Recursive = false;
    int Jobs = DefaultJobs();
    bool Quiet = false;
    std::vector<std::string> AllowFiles;
};

/// Converts one input (a file, or "-" for standard input) into one PNG file
/// (or "-" for standard output). Returns the exit status.
int ConvertSingle(const TOptions &o, const std::string &input, const std::string &output,
                  vexa::ISVG &svg) {
    const std::string shown = input == "-" ? "(standard input)" : input;
    try {
        if (input == "-") {
            std::ios::sync_with_stdio(false);
            svg.LoadFromStream(std::cin);
        } else {
            svg.LoadFromFile(input);
        }
        CheckLoadedDocument(svg);
        int w = 0, h = 0;
        TargetSizeOfDocument(svg, o.Size, o.FixedSide, o.BoxWidth, o.BoxHeight, w, h);
        const std::vector<uint8_t> png = RenderSvgToPng(w, h, svg, true, o.Background);
        if (output == "-") {
            std::cout.write(reinterpret_cast<const char *>(png.data()),
                            std::streamsize(png.size()));
            std::cout.flush();
            if (!std::cout)
                throw std::runtime_error("Cannot write to standard output");
        } else {
            WriteFileAtomically(output, png);
            if (!o.Quiet)
                std::cout << "Converting: " << shown << " -> " << output << " -> Done\n";
        }
        // Refused links go to standard error: standard output may hold the PNG.
        if (!o.Quiet)
            for (const std::string &note : svg.GetLinkNotes())
                std::cerr << "  " << note << '\n';
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "Converting: " << shown << " -> " << output << " -> *** Error ***\n"
                  << "  *** " << ErrorText(e) << '\n';
        return 1;
    }
}

} // namespace

int main(int argc, char **argv) {
    TOptions o;
    std::vector<std::string> inputs;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value", "-xVALUE" and "-x VALUE" forms.
        std::string name = arg, inlineValue;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2);
            inlineValue = arg.substr(2);
            hasInline = true;
        }
        bool missing = false;
        auto value = [&]() -> std::string {
            if (hasInline)
                return inlineValue;
            if (i + 1 >= argc) {
                missing = true;
                return {};
            }
            return argv[++i];
        };
        auto flag = [&]() { return !hasInline; };

        if (name == "-h" || name == "--help") {
            if (!flag())
                return Usage("unknown option " + arg);
            std::cout << kUsage;
            return 0;
        } else if (name == "--version") {
            if (!flag())
                return Usage("unknown option " + arg);
            std::cout << "rastrel-cli " << RASTREL_VERSION << '\n';
            return 0;
        } else if (name == "-q" || name == "--quiet") {
            if (!flag())
                return Usage("unknown option " + arg);
            o.Quiet = true;
        } else if (name == "-r" || name == "--recursive") {
            if (!flag())
                return Usage("unknown option " + arg);
            o.Recursive = true;
        } else if (name == "-s" || name == "--size") {
            const std::string v = value();
            if (missing)
                return Usage(name + " needs a value");
            if (!ParseInt(v, kMinSize, kMaxSize, o.Size))
                return Usage("the size must be a number from 1 to 20000: " + v);
        } else if (name == "--sizes") {
            const std::string v = value();
            if (missing)
                return Usage(name + " needs a value");
            if (!ParseSizes(v, o.Sizes))
                return Usage("--sizes takes numbers from 1 to 20000 separated by commas: " + v);
        } else if (name == "--box") {
            const std::string v = value();
            if (missing)
                return Usage(name + " needs a value");
            if (!ParseBox(v, o.BoxWidth, o.BoxHeight))
                return Usage("--box takes WIDTHxHEIGHT, each from 1 to 20000: " + v);
        } else if (name == "-f" || name == "--fixed") {
            const std::string v = value();
            if (missing)
                return Usage(name + " needs a value");
            if (!ParseFixedSide(v, o.FixedSide))
                return Usage("the fixed side must be width, height or longest: " + v);
        } else if (name == "-b" || name == "--background") {
            const std::string v = value();
            if (missing)
                return Usage(name + " needs a value");
            if (!ParseBackground(v, o.Background))
                return Usage("not a colour: " + v);
        } else if (name == "--antialias") {
            const std::string v = Lower(value());
            if (missing)
                return Usage(name + " needs a value");
            if (v == "full")
                o.Coverage = vexa::crFull;
            else if (v == "exact")
                o.Coverage = vexa::crExact;
            else
                return Usage("--antialias must be full or exact: " + v);
        } else if (name == "-o" || name == "--output") {
            o.Output = value();
            if (missing)
                return Usage(name + " needs a value");
            o.OutputGiven = true;
        } else if (name == "--output-file") {
            o.OutputFile = value();
            if (missing)
                return Usage(name + " needs a value");
            if (o.OutputFile.empty())
                return Usage("--output-file needs a file name");
        } else if (name == "-j" || name == "--jobs") {
            const std::string v = value();
            if (missing)
                return Usage(name + " needs a value");
            if (!ParseInt(v, 1, kMaxJobs, o.Jobs))
                return Usage("the number of jobs must be from 1 to 256: " + v);
        } else if (name == "--allow-files") {
            const std::string v = value();
            if (missing)
                return Usage(name + " needs a value");
            std::error_code ec;
            if (!fs::is_directory(v, ec))
                return Usage("--allow-files takes a directory: " + v);
            o.AllowFiles.push_back(v);
        } else if (name == "--limits") {
            const std::string v = value();
            int factor = 0;
            if (missing)
                return Usage(name + " needs a value");
            if (!ParseInt(v, 1, 1000000, factor))
                return Usage("--limits takes a number from 1 to 1000000: " + v);
            vexa::SetWorkLimitFactor(factor);
        } else {
            return Usage("unknown option " + arg);
        }
    }
    if (inputs.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (o.BoxWidth > 0 && !o.Sizes.empty())
        return Usage("--box and --sizes exclude each other");

    // Users of other converters write "-o picture.png" for one input.
    if (o.OutputFile.empty() && o.OutputGiven && EndsWithPng(o.Output)) {
        if (inputs.size() != 1)
            return Usage("-o names one PNG file, but there are several inputs");
        std::error_code ec;
        if (!fs::is_directory(o.Output, ec))
            o.OutputFile = o.Output;
    }
    // Standard input goes to standard output unless a file is named.
    if (o.OutputFile.empty() && inputs.size() == 1 && inputs.front() == "-")
        o.OutputFile = "-";
    const long stdinInputs = std::count(inputs.begin(), inputs.end(), std::string("-"));
    if (stdinInputs > 0 && (inputs.size() != 1 || !o.Sizes.empty()))
        return Usage("standard input (-) must be the only input, without --sizes");

    const vexa::ISVGPtr svg = vexa::SharedSvgFactory()->NewSvg();
    svg->SetCoverageRule(o.Coverage);
    svg->SetTrustedFolders(o.AllowFiles);

    if (!o.OutputFile.empty()) {
        if (inputs.size() != 1)
            return Usage("--output-file takes exactly one input");
        if (!o.Sizes.empty())
            return Usage("--output-file and --sizes exclude each other");
        const std::string &in = inputs.front();
        std::error_code ec;
        if (in != "-") {
            if (!fs::exists(in, ec)) {
                std::cerr << "rastrel-cli: No such file: " << in << '\n';
                return 1;
            }
            if (fs::is_directory(in, ec))
                return Usage("--output-file takes a file, not a directory: " + in);
            // Refused before anything is read or written.
            TRunTargets targets;
            targets.AddInput(in);
            if (o.OutputFile != "-") {
                const std::string refusal = targets.Claim(o.OutputFile, in);
                if (!refusal.empty()) {
                    std::cerr << "rastrel-cli: " << refusal << '\n';
                    return 1;
                }
            }
        }
        return ConvertSingle(o, in, o.OutputFile, *svg);
    }

    // Group the inputs into runs, one per image directory, in the order given.
    std::vector<TConversionInput> runs;
    auto runFor = [&](const std::string &dir) -> TConversionInput & {
        for (auto &r : runs)
            if (r.ImageDir == dir)
                return r;
        TConversionInput r;
        r.ImageDir = dir;
        r.PngDir = o.Output;
        r.ImgSize = o.Size;
        r.FixedSide = [side = o.FixedSide] { return side; };
        r.Sizes = o.Sizes;
        r.BoxWidth = o.BoxWidth;
        r.BoxHeight = o.BoxHeight;
        r.Background = o.Background;
        r.Jobs = o.Jobs;
        runs.push_back(std::move(r));
        return runs.back();
    };
    int failed = 0;
    for (const auto &in : inputs) {
        std::error_code ec;
        if (!fs::exists(in, ec)) {
            // Reported before anything is created: a run of only missing
            // files leaves no PNG directory behind.
            std::cerr << "rastrel-cli: No such file: " << in << '\n';
            ++failed;
        } else if (fs::is_directory(in, ec)) {
            auto &run = runFor(AbsoluteDir(in));
            if (run.Items.empty())
                run.ShownDir = in;
            for (const auto &n : ListSvgFiles(in, o.Recursive))
                run.Items.push_back({n, true});
        } else {
            const fs::path p(in);
            auto &run = runFor(AbsoluteDir(p.parent_path().string()));
            if (run.Items.empty())
                run.ShownDir = p.parent_path().string();
            run.Items.push_back({p.filename().string(), true});
        }
    }
    // No run writes over an input of another, nor over a PNG file another
    // run wrote; with several folders the log names each file's folder.
    const auto targets = std::make_shared<TRunTargets>();
    for (auto &run : runs) {
        for (const auto &item : run.Items)
            targets->AddInput(JoinPath(run.ImageDir, item.Caption));
        run.Targets = targets;
        if (runs.size() == 1)
            run.ShownDir.clear();
    }

    for (const auto &run : runs) {
        TConsoleLog log(o.Quiet);
        int wanted = 0;
        for (const auto &item : run.Items)
            wanted += item.Selected ? 1 : 0;
        wanted *= run.Sizes.empty() ? 1 : int(run.Sizes.size());
        try {
            const int converted = RunConversion(run, *svg, log);
            failed += wanted - converted;
        } catch (const std::exception &e) {
            log.Flush();
            std::cerr << "rastrel-cli: " << e.what() << "\n";
            return 1;
        }
    }
    return failed == 0 ? 0 : 1;
}
