// One folder converted on several threads at once, each worker with its own
// document object, as a parallel run does it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "../app/temp_dir.h"
#include "app/conversion_run.h"
#include "svg/vexa_svg_reader.h"
#include "svgdoc/svg_interfaces.h"

using namespace rastrel;
using rastrel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path &p) {
    // A file that can't be opened reads as an empty string rather than an error, so two missing
    // files compare equal. Callers that must tell the cases apart check existence or emptiness
    // themselves.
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
                // The subfolder goes into the name because fs::copy_file throws when the target
                // exists, and two source folders may hold files of the same name. For example,
                // shapes/a.svg becomes "shapes-a.svg".
                const std::string name =
                    sub.filename().string() + "-" + e.path().filename().string();
                fs::copy_file(e.path(), dir / name);
                names.push_back(name);
            }
    // The temporary streams close at the end of their statements, so both files are complete
    // before a conversion reads them.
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
    // Sized before the threads start and not resized after, so each worker writes its own element
    // without a lock. The joins below make those writes visible to the sum.
    std::vector<int> converted(size_t(workers), 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k)
        threads.emplace_back([&, k] {
            TConversionInput part = in;
            // The list keeps its full length in each worker's copy; only the selection shrinks.
            // With 4 workers, item 5 stays selected for worker 1 alone (5 % 4 = 1), so no file is
            // converted twice and the counts can be added up.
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
    // Only the two files made to fail may be missing from the count. Without this bound the
    // comparisons below could pass on a run that converted little.
    ASSERT_GE(good, int(names.size()) - 2);
    // The files split among four workers, and three workers that each
    // convert the whole folder at the same time.
    EXPECT_EQ(ConvertInParallel(Input(img, names, "split"), 4), good);
    // Each of these threads writes to a directory of its own, all0 to all2, while all read the
    // same source files.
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
        // Without a reference PNG there are no bytes to compare, but the split run must not have
        // produced one either.
        if (!fs::exists(img / "ref" / png)) {
            EXPECT_FALSE(fs::exists(img / "split" / png)) << n;
            continue;
        }
        const std::string ref = ReadAll(img / "ref" / png);
        // ReadAll also returns an empty string for a missing file, so an empty reference would let
        // the comparisons below pass on output that was never written.
        ASSERT_FALSE(ref.empty()) << n;
        EXPECT_EQ(ReadAll(img / "split" / png), ref) << n;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ReadAll(img / ("all" + std::to_string(k)) / png), ref) << n << " " << k;
    }
}

TEST(ParallelConversion, RunWithSeveralJobsGivesTheSameFilesAndLogAsOneJob) {
    TempDir t;
    const fs::path img = fs::path(t.Path()) / "img";
    std::vector<std::string> names = FillFolder(img);
    // Documents that read linked files, style sheets and the user's language
    // on the workers.
    std::ofstream(img / "part.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='4' "
                                       "height='4'><circle cx='2' cy='2' r='2'/></svg>";
    std::ofstream(img / "style.css") << "rect { fill: teal }";
    std::ofstream(img / "linked.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 20'>"
           "<style>@import 'style.css';</style><rect width='10' height='10'/>"
           "<image x='10' width='10' height='10' href='part.svg'/>"
           "<image y='10' width='10' height='10' href='../outside.png'/>"
           "<switch><rect y='10' width='20' height='10' systemLanguage='en' fill='green'/>"
           "<rect y='10' width='20' height='10' fill='red'/></switch></svg>";
    names.push_back("linked.svg");

    auto run = [&](const std::string &pngDir, int jobs) {
        TConversionInput in = Input(img, names, pngDir);
        in.Jobs = jobs;
        auto svg = vexa::SharedSvgFactory()->NewSvg();
        TStringListLog log;
        EXPECT_GT(RunConversion(in, *svg, log), 0);
        // The output directory differs between the runs, so its first occurrence in a line is made
        // neutral: "one/a.png" and "three/a.png" both become "png/a.png".
        for (std::string &line : log.Lines)
            if (const size_t at = line.find(pngDir + "/"); at != std::string::npos)
                line.replace(at, pngDir.size(), "png");
        return log.Lines;
    };
    const std::vector<std::string> one = run("one", 1);
    // The interface language may change (here between two forms of English)
    // while workers read it.
    std::atomic<bool> stop{false};
    // Both values must choose the same branch of the switch in linked.svg as the first run did, or
    // the images would differ.
    std::thread language([&] {
        for (int i = 0; !stop; ++i)
            vexa::SetSvgUserLanguage(i % 2 ? "en-GB" : "en");
    });
    const std::vector<std::string> three = run("three", 3);
    // The thread has to end before the language is set again below, or its next round could
    // overwrite that value.
    stop = true;
    language.join();
    vexa::SetSvgUserLanguage({});
    // Vector equality covers the order too, so three jobs must log their lines in the same
    // sequence as one.
    EXPECT_EQ(three, one);
    for (const auto &n : names) {
        const std::string png = fs::path(n).replace_extension(".png").string();
        // A file that failed in both runs reads as empty twice and matches; a PNG with content
        // from just one run does not.
        EXPECT_EQ(ReadAll(img / "three" / png), ReadAll(img / "one" / png)) << n;
    }
}
