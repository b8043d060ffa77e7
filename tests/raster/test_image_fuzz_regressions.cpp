// Replays every input the image-decoder fuzz target has found worth keeping
// (reproducers of mended faults, and the committed seed corpus) through the
// same code the target runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/image_decode_exercise.h"

namespace fs = std::filesystem;

TEST(ImageFuzzRegressions, EveryKeptInputDecodesCleanly) {
    const fs::path src = RASTREL_SOURCE_DIR;
    size_t count = 0;
    for (const fs::path &dir :
         {src / "tests/raster/data/image_fuzz_regressions", src / "tests/fuzz/corpus_images"}) {
        std::vector<fs::path> files;
        for (const auto &e : fs::directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() != ".txt")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            SCOPED_TRACE(f.string());
            std::ifstream in(f, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            rastrel_fuzz::ExerciseImageDecoders(reinterpret_cast<const uint8_t *>(bytes.data()),
                                                bytes.size());
            ++count;
        }
    }
    EXPECT_GT(count, 0u);
}
