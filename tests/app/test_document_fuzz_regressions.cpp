// Replays every document the document fuzz target has found worth keeping
// (reproducers of mended faults, and the committed seed corpus) through the
// same code the target runs; under the sanitizer build a regression shows up
// as a report here.
#include <gtest/gtest.h>

#include "tests/fuzz/replay_kept_inputs.h"
#include "tests/fuzz/svg_document_exercise.h"

TEST(DocumentFuzzRegressions, EveryKeptDocumentDrawsCleanly) {
    const std::filesystem::path src = RASTREL_SOURCE_DIR;
    EXPECT_GT(rastrel_fuzz::ReplayKeptInputs({src / "tests/svg/data/document_fuzz_regressions",
                                              src / "tests/fuzz/corpus_document"},
                                             rastrel_fuzz::ExerciseSvgDocument),
              0u);
}
