// One folder converted on several threads at once, each worker with its own
// document object, as a parallel run does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "../app/temp_dir.h"
#include "app/conversion_run.h"
#include "svgdoc/svg_interfaces.h"

using namespace rastrel;
using rastrel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A folder of documents: the examples, the reference-image cases and two
/// files that fail.
std::vector<std::string> FillFolder(const fs::path &dir) {
    fs::create_directories(dir);
    std::vector<std::string> names;
    const fs::path src = RASTREL_SOURCE_DIR;
    for (const auto &sub : {src / "examples", src / "tests/refimg/painting",
                            src / "tests/refimg/shapes", src / "tests/refimg/structure"})
        for (const auto &e : fs::directory_iterator(sub))
            if (e.path().extension() == ".svg") {
                const std::string name =
                    sub.filename().string() + "-" + e.path().filename().string();
                fs::copy_file(e.path(), dir / name);
                names.push_back(name);
            }
    std::ofstream(dir / "broken.svg") << "<svg viewBox='0 0 10 10'><rect";
    std::ofstream(dir / "empty.svg") << "";
    names.push_back("broken.svg");
    names.push_back("empty.svg");
    return names;
}

TConversionInput Input(const fs::path &imgDir, const std::vector<std::string> &names,
                       const std::string &pngDir) {
    TConversionInput in;
    in.ImageDir = imgDir.string();
    in.PngDir = pngDir;
    in.ImgSize = 48;
    in.FixedSide = [] { return int(fsLongest); };
    for (const auto &n : names)
        in.Items.push_back({n, true});
    return in;
}

/// Runs `in` on `workers` threads: worker k converts every workers-th
/// selected file with a document object of its own; all write into the same
/// PNG directory. Returns the files converted.
int ConvertInParallel(const TConversionInput &in, int workers) {
    std::vector<int> converted(size_t(workers), 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k)
        threads.emplace_back([&, k] {
            TConversionInput part = in;
            for (size_t i = 0; i < part.Items.size(); ++i)
                part.Items[i].Selected = part.Items[i].Selected && int(i % size_t(workers)) == k;
            auto svg = vexa::SharedSvgFactory()->NewSvg();
            TStringListLog log;
            converted[size_t(k)] = RunConversion(part, *svg, log);
        });
    for (auto &t : threads)
        t.join();
    int total = 0;
    for (int c : converted)
        total += c;
    return total;
}

} // namespace

TEST(ParallelConversion, SameFolderOnSeveralThreadsGivesTheSameFiles) {
    TempDir t;
    const fs::path img = fs::path(t.Path()) / "img";
    const std::vector<std::string> names = FillFolder(img);
    ASSERT_GE(names.size(), 10u);

    // One thread, one document: the reference.
    int good = 0;
    {
        auto svg = vexa::SharedSvgFactory()->NewSvg();
        TStringListLog log;
        good = RunConversion(Input(img, names, "ref"), *svg, log);
    }
    ASSERT_GE(good, int(names.size()) - 2);
    // The files split among four workers, and three workers that each
    // convert the whole folder at the same time.
    EXPECT_EQ(ConvertInParallel(Input(img, names, "split"), 4), good);
    std::vector<std::thread> whole;
    std::vector<int> counts(3, 0);
    for (int k = 0; k < 3; ++k)
        whole.emplace_back([&, k] {
            auto svg = vexa::SharedSvgFactory()->NewSvg();
            TStringListLog log;
            counts[size_t(k)] =
                RunConversion(Input(img, names, "all" + std::to_string(k)), *svg, log);
        });
    for (auto &th : whole)
        th.join();
    for (int c : counts)
        EXPECT_EQ(c, good);

    for (const auto &n : names) {
        const std::string png = fs::path(n).replace_extension(".png").string();
        if (!fs::exists(img / "ref" / png)) {
            EXPECT_FALSE(fs::exists(img / "split" / png)) << n;
            continue;
        }
        const std::string ref = ReadAll(img / "ref" / png);
        ASSERT_FALSE(ref.empty()) << n;
        EXPECT_EQ(ReadAll(img / "split" / png), ref) << n;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ReadAll(img / ("all" + std::to_string(k)) / png), ref) << n << " " << k;
    }
}
