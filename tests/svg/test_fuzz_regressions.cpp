// Replays every input the syntax fuzz target has found worth keeping (crash
// reproducers in data/fuzz_regressions, the seed corpus in tests/fuzz/corpus)
// through the same code the fuzz target runs; under the sanitizer build a
// regression shows up as a report here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/svg_syntax_exercise.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FilesIn(const fs::path &dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return files;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(SvgFuzzRegressions, EveryKeptInputRunsCleanly) {
    const fs::path dirs[] = {fs::path(RASTREL_TEST_DATA_DIR) / "fuzz_regressions",
                             fs::path(RASTREL_SOURCE_DIR) / "tests" / "fuzz" / "corpus"};
    size_t count = 0;
    for (const auto &dir : dirs) {
        for (const auto &file : FilesIn(dir)) {
            SCOPED_TRACE(file.string());
            const std::string bytes = ReadAll(file);
            rastrel_fuzz::ExerciseSvgSyntax(reinterpret_cast<const uint8_t *>(bytes.data()),
                                            bytes.size());
            ++count;
        }
    }
    EXPECT_GT(count, 0u) << "no kept inputs found";
}
