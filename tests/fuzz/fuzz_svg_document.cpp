// libFuzzer target over a whole document: bytes in, pixels and PNG bytes out
// (see svg_document_exercise.h). Run it with a per-input time limit
// (-timeout) so that a runaway document is reported rather than waited for.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/svg_document_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    rastrel_fuzz::ExerciseSvgDocument(data, size);
    return 0;
}
