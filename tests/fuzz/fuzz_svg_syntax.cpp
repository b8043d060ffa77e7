// libFuzzer target over the whole syntax path (see svg_syntax_exercise.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/svg_syntax_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    rastrel_fuzz::ExerciseSvgSyntax(data, size);
    return 0;
}
