// The road of an embedded image's bytes: the image-format registry picks the
// decoder, the decoded image is then scaled as drawing does. Shared by the
// fuzz target and by the regression test that replays its findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "raster/vexa.h"
#include "raster/vexa_fmt_bmp.h"

namespace rastrel_fuzz {

inline constexpr size_t kMaxImageInput = 256 * 1024;

inline void ExerciseImageDecoders(const uint8_t *data, size_t size) {
    if (size > kMaxImageInput)
        return;
    vexa::TPictura img;
    try {
        if (!vexa::LoadPicturaFromBytes(img, data, size))
            return;
        if (img.Width() > 0 && img.Height() > 0 && img.Width() <= 4096 && img.Height() <= 4096) {
            img.Resize(17, 9);
            (void)img.IsBlank();
        }
    } catch (const std::exception &) {
        // an image beyond the size limit is an error the caller reports
    }
}

} // namespace rastrel_fuzz
