// libFuzzer target over the image decoders: every registered format is
// reached through the registry, as an embedded image's bytes are (see
// image_decode_exercise.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/image_decode_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    rastrel_fuzz::ExerciseImageDecoders(data, size);
    return 0;
}
