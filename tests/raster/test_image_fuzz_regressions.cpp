// Replays every input the image-decoder fuzz target has found worth keeping
// (reproducers of mended faults, and the committed seed corpus) through the
// same code the target runs.
#include <gtest/gtest.h>

#include "tests/fuzz/image_decode_exercise.h"
#include "tests/fuzz/replay_kept_inputs.h"

TEST(ImageFuzzRegressions, EveryKeptInputDecodesCleanly) {
    const std::filesystem::path src = RASTREL_SOURCE_DIR;
    EXPECT_GT(rastrel_fuzz::ReplayKeptInputs({src / "tests/raster/data/image_fuzz_regressions",
                                              src / "tests/fuzz/corpus_images"},
                                             rastrel_fuzz::ExerciseImageDecoders),
              0u);
}
