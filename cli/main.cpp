// rastrel-cli: converts SVG files to PNG files from the command line, through
// the same conversion run as the window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/conversion_run.h"
#include "app/path_utils.h"
#include "svgdoc/svg_interfaces.h"

namespace fs = std::filesystem;
using namespace rastrel;

namespace {

const char kUsage[] =
    "Usage: rastrel-cli [options] <directory | file.svg>...\n"
    "Converts SVG files to RGBA PNG files.\n"
    "\n"
    "  -s, --size N       length of the fixed side in pixels, 16 to 1024 (default 256)\n"
    "  -f, --fixed SIDE   the side the length fixes: width, height or longest (default longest)\n"
    "  -o, --output DIR   PNG directory: absolute, or relative to each image directory\n"
    "                     (default \"png\"; empty means beside the SVG files)\n"
    "  -h, --help         show this text\n"
    "\n"
    "A directory converts every .svg file in it, sorted by name.\n"
    "Exit status: 0 when every file was converted, 1 when some failed, 2 on bad usage.\n";

/// Prints each line once it is final: a file's line is replaced by its result
/// before the next line is appended, so lines are printed when the next one
/// starts or the run ends.
class TStdoutLog : public TConversionLog {
public:
    ~TStdoutLog() override { Flush(); }
    void Clear() override {
        Flush();
        fCount = 0;
    }
    int Append(const std::string& line) override {
        Flush();
        fPending = line;
        fHasPending = true;
        return fCount++;
    }
    void Replace(int index, const std::string& line) override {
        if (index == fCount - 1 && fHasPending) fPending = line;
    }
    void Flush() {
        if (fHasPending) std::cout << fPending << '\n' << std::flush;
        fHasPending = false;
    }

private:
    std::string fPending;
    bool fHasPending = false;
    int fCount = 0;
};

bool ParseFixedSide(const std::string& s, int& out) {
    static const std::map<std::string, int> names = {
        {"width", fsWidth}, {"height", fsHeight}, {"longest", fsLongest}};
    const auto it = names.find(s);
    if (it == names.end()) return false;
    out = it->second;
    return true;
}

std::string AbsoluteDir(const std::string& dir) {
    std::error_code ec;
    const fs::path p = fs::absolute(dir.empty() ? "." : dir, ec);
    return ec ? dir : p.lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
    int size = 256;
    int fixedSide = fsLongest;
    std::string output = "png";
    std::vector<std::string> inputs;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "rastrel-cli: " << name << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "-s" || arg == "--size") {
            const std::string v = value("--size");
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 16 || n > 1024) {
                std::cerr << "rastrel-cli: the size must be a number from 16 to 1024\n";
                return 2;
            }
            size = int(n);
        } else if (arg == "-f" || arg == "--fixed") {
            if (!ParseFixedSide(value("--fixed"), fixedSide)) {
                std::cerr << "rastrel-cli: the fixed side must be width, height or longest\n";
                return 2;
            }
        } else if (arg == "-o" || arg == "--output") {
            output = value("--output");
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            std::cerr << "rastrel-cli: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else if (arg != "--") {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    // Group the inputs into runs, one per image directory, in the order given.
    std::vector<TConversionInput> runs;
    auto runFor = [&](const std::string& dir) -> TConversionInput& {
        for (auto& r : runs)
            if (r.ImageDir == dir) return r;
        TConversionInput r;
        r.ImageDir = dir;
        r.PngDir = output;
        r.ImgSize = size;
        r.FixedSide = [fixedSide] { return fixedSide; };
        runs.push_back(std::move(r));
        return runs.back();
    };
    for (const auto& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(in, ec)) {
                const std::string n = e.path().filename().string();
                if (e.is_regular_file(ec) && n.size() > 4 &&
                    n.compare(n.size() - 4, 4, ".svg") == 0)
                    names.push_back(n);
            }
            std::sort(names.begin(), names.end());
            auto& run = runFor(AbsoluteDir(in));
            for (const auto& n : names) run.Items.push_back({n, true});
        } else {
            const fs::path p(in);
            auto& run = runFor(AbsoluteDir(p.parent_path().string()));
            run.Items.push_back({p.filename().string(), true});
        }
    }

    const vexa::ISVGPtr svg = vexa::SharedSvgFactory()->NewSvg();
    int failed = 0;
    for (const auto& run : runs) {
        TStdoutLog log;
        int selected = 0;
        for (const auto& item : run.Items) selected += item.Selected ? 1 : 0;
        try {
            const int converted = RunConversion(run, *svg, log);
            failed += selected - converted;
        } catch (const std::exception& e) {
            log.Flush();
            std::cerr << "rastrel-cli: " << e.what() << "\n";
            return 1;
        }
    }
    return failed == 0 ? 0 : 1;
}
